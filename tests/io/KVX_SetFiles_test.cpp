#include "io/KVX_IOManager.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace set_files_test {

namespace fs = std::filesystem;

std::vector<std::string>& SetWarnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

std::string SetFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SetFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        SetWarnings().clear();
        WEMSystem().SetWarningCallback([](const char* text) { SetWarnings().push_back(text); });
        fs::create_directories(Out);
    }
    void TearDown() override
    {
        WEMSystem().SetWarningCallback(nullptr);
        VirtualMemoryShutdown();
    }

    // A strip of quads: 2 x (quads + 1) vertices; made current.
    KVX_Mesh& AddStrip(const char* name, int32_t quads)
    {
        auto* object = new KVX_Object();
        object->SetName("%s", name);
        KVX_Mesh& mesh = object->CreateMesh();
        const int32_t vertices = 2 * (quads + 1);
        EXPECT_TRUE(mesh.Create(vertices, 0, 0, quads));
        std::vector<float> positions(size_t(vertices) * 3);
        for (int32_t i = 0; i <= quads; ++i) {
            positions[6 * size_t(i)] = float(i);
            positions[6 * size_t(i) + 3] = float(i);
            positions[6 * size_t(i) + 4] = 1.0f;
        }
        EXPECT_TRUE(mesh.SetBasePositions(positions.data(), vertices));
        for (int32_t q = 0; q < quads; ++q) {
            TWEMPolygon& quad = mesh.GetPolygon(q);
            EXPECT_TRUE(quad.SetCornerCount(4));
            const int32_t corners[4] = {2 * q, 2 * q + 2, 2 * q + 3, 2 * q + 1};
            for (int c = 0; c < 4; ++c) {
                quad.Corners[c].Vertex = corners[c];
                quad.Corners[c].TVertex = -1;
            }
            quad.MaterialIndex = quad.GroupIndex = -1;
        }
        mesh.RebuildTopology();
        M.ObjectManager->AddObject(object);
        M.ObjectManager->SetCurrentObject(object);
        return mesh;
    }
    static KVX_Morph* AddMorph(KVX_Mesh& mesh, const char* name, float dy)
    {
        KVX_Morph* morph = mesh.CreateMorph(mesh.GetMorphTree());
        morph->SetName("%s", name);
        morph->GetPointerToExpandedArray()[1] = dy;
        return morph;
    }
    static std::vector<std::string> MorphNames(KVX_Mesh& mesh)
    {
        std::deque<KVX_Morph*> morphs;
        mesh.CollectMorphs(morphs);
        std::vector<std::string> names;
        for (KVX_Morph* morph : morphs) names.push_back(morph->GetName());
        return names;
    }

    TestEngine Engine;
    KVX_WorkerManager& M = *Engine.Managers;
    KVX_IOManager& Files = *M.IOManager;
    const std::string Out = Engine.Root + "out/";
};

TEST_F(SetFilesTest, MorphSetsMergeOrReplaceAndCheckTheCounts)
{
    KVX_Mesh& source = AddStrip("source", 4);
    AddMorph(source, "Lift", 0.5f);
    const std::string path = Out + "lift.MorSet";
    ASSERT_TRUE(Files.ExportMorphSet(path));
    const std::string text = SetFileText(path);
    EXPECT_EQ(text.rfind("verify_vcount 10\nverify_pcount 4\nmorphs", 0), 0u) << text.substr(0, 60);

    KVX_Mesh& target = AddStrip("target", 4);
    AddMorph(target, "Own", 0.25f);
    ASSERT_TRUE(Files.ImportMorphSet(path, true));
    ASSERT_TRUE(Files.ImportMorphSet(path, true));
    // Every new mesh starts with its default morph, which the set carries as well.
    EXPECT_EQ(MorphNames(target), (std::vector<std::string>{"Default Morph", "Own", "Default Morph", "Lift",
                                                            "Default Morph", "Lift"}));
    std::deque<KVX_Morph*> morphs;
    target.CollectMorphs(morphs);
    morphs.back()->BeginUsing("test");
    EXPECT_EQ(morphs.back()->GetPointerToExpandedArray()[1], 0.5f);
    morphs.back()->EndUsing("test");
    EXPECT_EQ(morphs.back()->GetOwnerMeshID(), target.GetID());
    ASSERT_TRUE(Files.ImportMorphSet(path, false));
    EXPECT_EQ(MorphNames(target), (std::vector<std::string>{"Default Morph", "Lift"}));

    // Another vertex count: refused with its warning, nothing changes even without merging.
    KVX_Mesh& wider = AddStrip("wider", 5);
    AddMorph(wider, "Kept", 0.1f);
    ASSERT_TRUE(Files.ImportMorphSet(path, false));
    EXPECT_EQ(MorphNames(wider), (std::vector<std::string>{"Default Morph", "Kept"}));
    ASSERT_FALSE(SetWarnings().empty());
    EXPECT_EQ(SetWarnings().back(), "The vertex count used in this morph set does not match the current object.");

    // Same vertices, other polygons: warned, imported.
    KVX_Mesh& fewer = AddStrip("fewer", 4);
    fewer.GetPolygon(3).ReleaseCorners();
    const std::string changed = Out + "changed.MorSet";
    std::string edited = text;
    edited.replace(edited.find("verify_pcount 4"), 15, "verify_pcount 9");
    std::ofstream(changed, std::ios::binary) << edited;
    SetWarnings().clear();
    ASSERT_TRUE(Files.ImportMorphSet(changed, true));
    EXPECT_EQ(MorphNames(fewer).back(), "Lift");
    ASSERT_EQ(SetWarnings().size(), 1u);
    EXPECT_NE(SetWarnings()[0].find("polygon count used in this morph set"), std::string::npos);
}

// A file that breaks midway changes nothing, not even with merging off.
TEST_F(SetFilesTest, ABrokenSetLeavesTheTreeAsItWas)
{
    KVX_Mesh& mesh = AddStrip("mesh", 4);
    AddMorph(mesh, "Lift", 0.5f);
    const std::string path = Out + "broken.MorSet";
    ASSERT_TRUE(Files.ExportMorphSet(path));
    std::string text = SetFileText(path);
    const size_t data = text.find("Size");
    ASSERT_NE(data, std::string::npos);
    const size_t line = text.find('\n', data) + 1;
    text.replace(line, 4, "!!!!"); // outside the Base64 alphabet
    std::ofstream(path, std::ios::binary) << text;
    AddMorph(mesh, "Own", 0.25f);
    EXPECT_FALSE(Files.ImportMorphSet(path, false));
    EXPECT_EQ(MorphNames(mesh), (std::vector<std::string>{"Default Morph", "Lift", "Own"}));
    EXPECT_FALSE(Files.ImportMorphSet(Out + "missing.MorSet", false));
    EXPECT_EQ(SetWarnings().back(), "Cannot open the file " + Out + "missing.MorSet");
}

TEST_F(SetFilesTest, SelectionSetsRoundTripAndRefuseAnotherVertexCount)
{
    KVX_Mesh& source = AddStrip("source", 3);
    auto* selection = new KVX_Selection(source.GetVCount(), source.GetID());
    selection->SetName("%s", "Left");
    source.GetSelectionTree()->AddMember(selection);
    const std::string path = Out + "left.SelSet";
    ASSERT_TRUE(Files.ExportSelectionSet(path));

    KVX_Mesh& target = AddStrip("target", 3);
    ASSERT_TRUE(Files.ImportSelectionSet(path, true));
    std::unique_ptr<WEMList<KVX_Selection*>> read(target.CreateSelectionList());
    ASSERT_EQ(read->Count(), 1u);
    EXPECT_STREQ((*read)[0]->GetName(), "Left");

    AddStrip("other", 2);
    ASSERT_TRUE(Files.ImportSelectionSet(path, true));
    EXPECT_EQ(SetWarnings().back(), "The vertex count used in this selection set does not match the current object.");
}

TEST_F(SetFilesTest, DisplayGroupSetsFillSlotsInOrderKeepMembershipAndNeverTheSystemSlots)
{
    KVX_LayerManager& groups = *M.LayerManager;
    KVX_Mesh& mesh = AddStrip("mesh", 3);
    for (int32_t slot : {3, 7}) {
        groups.GetDisplayGroup(slot)->Enable();
        groups.GetDisplayGroup(slot)->SetName("Group %d", slot);
    }
    mesh.GetPolygon(0).DisplayGroups = 0x44;
    mesh.GetPolygon(2).DisplayGroups = 0x60000004;
    const std::string path = Out + "groups.DisplayGroupSet";
    ASSERT_TRUE(Files.ExportDisplayGroupSet(path));

    // A new scene's groups: only 0, 30 and 31 in use.
    groups.ResetDisplayGroups();
    for (int32_t p = 0; p < 3; ++p) mesh.GetPolygon(p).DisplayGroups = 0;
    ASSERT_TRUE(Files.ImportDisplayGroupSet(path));
    EXPECT_STREQ(groups.GetDisplayGroup(1)->GetName(), "Group 3");
    EXPECT_STREQ(groups.GetDisplayGroup(2)->GetName(), "Group 7");
    EXPECT_TRUE(groups.GetDisplayGroup(2)->IsEnabled());
    EXPECT_FALSE(groups.GetDisplayGroup(3)->IsEnabled());
    EXPECT_EQ(mesh.GetPolygon(0).DisplayGroups, 0x44u);
    EXPECT_EQ(mesh.GetPolygon(2).DisplayGroups, 0x60000004u);

    // A file with more groups than user slots: the system slots keep their own.
    std::string many = "verify_vcount 8\nverify_pcount 3\n";
    for (int i = 0; i < 32; ++i) many += "layer\tExtra " + std::to_string(i) + "\n{\n\tName\tExtra " + std::to_string(i) + "\n\tLocked\t0\n}\n";
    std::ofstream(Out + "many.DisplayGroupSet", std::ios::binary) << many;
    ASSERT_TRUE(Files.ImportDisplayGroupSet(Out + "many.DisplayGroupSet"));
    EXPECT_STREQ(groups.GetDisplayGroup(29)->GetName(), "Extra 29");
    EXPECT_STREQ(groups.GetDisplayGroup(30)->GetName(), "Hidden Layer");
    EXPECT_STREQ(groups.GetDisplayGroup(31)->GetName(), "Locked Layer");
    EXPECT_TRUE(groups.GetDisplayGroup(31)->IsLocked());

    // Another polygon count stops the read: nothing is taken.
    AddStrip("bigger", 4);
    groups.ResetDisplayGroups();
    ASSERT_TRUE(Files.ImportDisplayGroupSet(path));
    EXPECT_FALSE(groups.GetDisplayGroup(1)->IsEnabled());
    EXPECT_EQ(SetWarnings().back(), "The polygon count used in this Display Group set does not match the current object.");

    // A mesh without polygons writes no membership block.
    KVX_Mesh& empty = AddStrip("empty", 0);
    ASSERT_EQ(empty.GetPCount(), 0);
    ASSERT_TRUE(Files.ExportDisplayGroupSet(Out + "empty.DisplayGroupSet"));
    EXPECT_EQ(SetFileText(Out + "empty.DisplayGroupSet").find("PolygonLayerFlags"), std::string::npos);
}

TEST_F(SetFilesTest, EveryOperationNeedsACurrentObject)
{
    EXPECT_FALSE(Files.ExportSelectionSet(Out + "a"));
    EXPECT_FALSE(Files.ImportMorphSet(Out + "a", true));
    EXPECT_FALSE(Files.ImportDisplayGroupSet(Out + "a"));
    EXPECT_FALSE(fs::exists(Out + "a"));
}

} // namespace set_files_test
