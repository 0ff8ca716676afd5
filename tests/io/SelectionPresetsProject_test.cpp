// Selection presets kept by a project file: the presets, their folders (of names of any
// length) and their members in every mesh come back after a save and a load.
#include "io/KVX_IOManager.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "tests/scene/TwoQuadMesh.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace selection_presets_project_test {

// Two grid objects get different selection weights, and two presets are made from them, one at the
// top of the tree and one in a folder with a long name. PresetSummary turns that tree into one
// string, which must be the same after a save and a load. The loaded weights are then cleared and
// one preset applied, to show that its members still lead to the right vertices.
class SelectionPresetsProjectTest : public ::testing::Test {
protected:
    void SetUp() override { VirtualMemoryInit(); }
    void TearDown() override
    {
        Engine.TearDown();
        VirtualMemoryShutdown();
    }

    KVX_Mesh& AddGrid(const char* name)
    {
        auto* object = new KVX_Object();
        object->SetName("%s", name);
        MakeTwoQuadGrid(object->CreateMesh());
        M.ObjectManager->AddObject(object);
        // The mesh belongs to the object, so the reference is for use before a load only;
        // afterwards the test fetches the objects again.
        return *object->Mesh;
    }
    // "name:members" of each preset in tree order, with its folder path.
    std::string PresetSummary()
    {
        std::string out;
        std::unique_ptr<WEMList<KVX_SelectionUnion*>> presets(M.SelectionManager->CollectSelectionUnions());
        for (KVX_SelectionUnion* preset : *presets) {
            // Drops members that are no longer valid, so the count below covers only usable ones.
            preset->RemoveInvalidMembers();
            KVX_TreeGroup* folder = KVX_TreeGroup::FindGroupOfMember(M.SelectionManager->GetSelectionTree(), preset);
            out += std::string(out.empty() ? "" : " ") + (folder ? folder->GetName() : "?") + "/" + preset->GetName() +
                   ":" + std::to_string(preset->GetMemberCount());
        }
        return out;
    }

    TestEngine Engine;
    KVX_WorkerManager& M = *Engine.Managers;
};

TEST_F(SelectionPresetsProjectTest, PresetsFoldersAndMembersSurviveSaveAndLoad)
{
    KVX_Mesh& head = AddGrid("Head");
    KVX_Mesh& body = AddGrid("Body");
    KVX_SelectionManager& selections = *M.SelectionManager;
    // Vertex 0 at 1 in one mesh and vertex 1 at 0.5 in the other: members swapped between the
    // meshes would show at the end.
    head.GetSelectionWeights().GetData()[0] = 1.0f;
    body.GetSelectionWeights().GetData()[1] = 0.5f;
    selections.SelectionChanged(false);

    selections.CreateSelectionPreset("Brow");
    const std::string longName(300, 'F');
    auto* folder = new KVX_SelectionUnionGroup();
    folder->SetName("%s", longName.c_str());
    selections.GetSelectionTree()->AddChild(folder);
    // With the folder selected, the next preset is expected inside it rather than beside "Brow".
    selections.GetSelectionTree()->Select(folder->GetID(), false, false);
    selections.CreateSelectionPreset("Lips");
    // Each preset counts 2, one member for each mesh with a selection.
    const std::string before = "Selection Presets/Brow:2 " + longName + "/Lips:2";
    ASSERT_EQ(PresetSummary(), before);

    const std::string path = Engine.Root + "presets.velvoraPrism";
    ASSERT_TRUE(M.IOManager->SaveProjectFile(path, true));
    ASSERT_TRUE(M.IOManager->LoadProjectFile(path));
    EXPECT_EQ(PresetSummary(), before);

    // The loaded preset brings both meshes' selections back.
    std::deque<KVX_Object*> objects;
    M.ObjectManager->GetObjects(objects, 0);
    ASSERT_EQ(objects.size(), 2u);
    for (KVX_Object* object : objects) {
        float* weights = object->Mesh->GetSelectionWeights().GetData();
        // Cleared so that the weights checked below can come only from applying the preset, not
        // from the load.
        std::fill(weights, weights + object->Mesh->GetVCount(), 0.0f);
    }
    selections.SelectionChanged(false);
    std::unique_ptr<WEMList<KVX_SelectionUnion*>> presets(selections.CollectSelectionUnions());
    ASSERT_EQ(presets->Count(), 2u);
    // Index 1 is "Lips", the second in the summary's order, so this also tries the preset inside
    // the folder.
    selections.GetSelectionTree()->Select((*presets)[1]->GetID(), false, false);
    selections.ApplySelectionPresets();
    EXPECT_EQ(objects[0]->Mesh->GetSelectionWeights().GetData()[0], 1.0f);
    EXPECT_EQ(objects[1]->Mesh->GetSelectionWeights().GetData()[1], 0.5f);
}

} // namespace selection_presets_project_test
