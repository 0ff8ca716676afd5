// The morph panel's numbered commands through the pump: naming a new morph through the
// rename window with the name check, swapping the sides of the current morph, and the
// strength limit fields.
#include "core/CommandHandlers.h"

#include "CommandTestScene.h"
#include "core/KVX_Undo.h"
#include "core/KVX_UndoManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/WEMList.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace morph_commands_test {

// Runs the morph commands on the shared scene. Post sends a command through the pump, while Send
// is used where the handler's return value matters.
class MorphCommandTest : public CommandTestScene {
protected:
    KVX_MorphManager& Morphs() { return *M().MorphManager; }
    std::vector<std::string> UnionNames()
    {
        // The collected list belongs to the caller, so the unique_ptr frees it once the names are
        // copied out.
        std::unique_ptr<WEMList<KVX_MorphUnion*>> unions(Morphs().CollectMorphUnions());
        std::vector<std::string> names;
        for (KVX_MorphUnion* u : *unions) names.push_back(u->GetName());
        return names;
    }
    // The actions on the undo list: records of one action share a sequence number.
    std::set<int32_t> UndoActions() const
    {
        std::set<int32_t> actions;
        for (const KVX_Undo_Node* node = Engine.Managers->UndoManager->UndoList; node; node = node->Next)
            actions.insert(node->SequenceNumber);
        return actions;
    }
    // The morph is sized to the mesh's vertex count and tied to its id, so it fits this mesh only.
    // It joins the mesh's tree but no union; the caller has to add it to one.
    KVX_Morph* AddMorph(KVX_Mesh& mesh, const char* name)
    {
        auto* morph = new KVX_Morph(mesh.GetVCount(), mesh.GetID());
        morph->SetName("%s", name);
        mesh.GetMorphTree()->AddMember(morph);
        return morph;
    }
};

TEST_F(MorphCommandTest, ANewMorphIsNamedInTheRenameWindowAndItsNameChecked)
{
    Post(5001);
    ASSERT_EQ(Window.RenameRequests.size(), 1u);
    // A copy rather than a reference, because a second request is added further down and could
    // move the vector's elements while the first one is still in use.
    const KVX_RenameRequest request = Window.RenameRequests[0];
    EXPECT_EQ(request.Text, "New Morph");
    EXPECT_EQ(request.Title, "Create New Morph...");
    EXPECT_EQ(request.OkEvent, 5003);
    ASSERT_TRUE(request.Check);

    Window.RenameText = "Smile";
    Post(5003);
    EXPECT_EQ(UnionNames(), std::vector<std::string>{"Smile"});
    // The same name again, in any case, is refused by the window and by the OK command.
    EXPECT_FALSE(request.Check("SMILE"));
    EXPECT_TRUE(request.Check("Frown"));
    Window.RenameText = "smile";
    // Sent directly, since the refusal shows in the return value. The OK command repeats the check
    // itself and does not rely on the window having done so.
    WEMEvent again(0, 5003);
    EXPECT_FALSE(Send(again));
    EXPECT_EQ(UnionNames(), std::vector<std::string>{"Smile"});

    Post(5002);
    ASSERT_EQ(Window.RenameRequests.size(), 2u);
    EXPECT_EQ(Window.RenameRequests[1].Title, "Create Morph Folder...");
    EXPECT_EQ(Window.RenameRequests[1].OkEvent, 5004);
    Window.RenameText = "Faces";
    // Removes ids left by the earlier commands, so the list compared below holds only what
    // creating the folder posted.
    TakeQueuedEventIDs();
    Post(5004);
    KVX_TreeGroup* folder = Morphs().GetMorphTree()->GetFirstChildGroup();
    ASSERT_NE(folder, nullptr);
    EXPECT_STREQ(folder->GetName(), "Faces");
    EXPECT_TRUE(folder->IsSelected());
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{1007, 12022}));

    // Without an object nothing is named.
    Engine.Managers->ObjectManager->DeleteAllObjects();
    WEMEvent none(0, 5001);
    EXPECT_FALSE(Send(none));
    EXPECT_EQ(Window.RenameRequests.size(), 2u);
}

TEST_F(MorphCommandTest, SwappingSidesIsRefusedBeforeAnyChangeAndIsOneUndoStep)
{
    KVX_Object* second = AddObject("Second");
    for (KVX_Object* object : {Figure, second})
        for (int32_t v = 0; v < object->Mesh->GetVCount(); ++v) object->Mesh->SetVertexSelection(v, 1.0f);
    for (KVX_Object* object : {Figure, second}) object->Mesh->SelectionChanged();
    // Each mesh is told first and the manager last, so the manager works from selections that are
    // already up to date.
    M().SelectionManager->SelectionChanged(false);

    WEMEvent swap(0, 5006);
    EXPECT_FALSE(Send(swap));
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"! Please choose a 'current' morph target."});

    KVX_MorphUnion* u = Morphs().CreateNewMorph("Smile");
    ASSERT_NE(u, nullptr);
    KVX_Morph* first = AddMorph(Mesh(), "Smile");
    u->AddMember(first);
    Mesh().SetCurrentMorph(first);
    second->Mesh->SetCurrentMorph(nullptr);
    // A nonzero offset on one vertex, so a swap that ran before the refusal would show as a
    // changed value.
    first->GetVertex(0)[0] = 0.5f;
    // The second object has no current morph: nothing changes, no undo record.
    EXPECT_FALSE(Send(swap));
    EXPECT_TRUE(UndoActions().empty());
    EXPECT_FLOAT_EQ(first->GetVertex(0)[0], 0.5f);

    KVX_Morph* other = AddMorph(*second->Mesh, "Smile");
    u->AddMember(other);
    second->Mesh->SetCurrentMorph(other);
    // Discards the lines of the refused attempts, so front() below is the first line of the
    // successful swap.
    TakeLines();
    Post(5006);
    // Two meshes change, but both records share one sequence number, so a single undo restores
    // them together.
    EXPECT_EQ(UndoActions().size(), 1u);
    int deformationRecords = 0;
    for (const KVX_Undo_Node* node = M().UndoManager->UndoList; node; node = node->Next)
        deformationRecords += node->Type == 1002 ? 1 : 0;
    EXPECT_EQ(deformationRecords, 2) << "one deformation record per mesh, in one action";
    EXPECT_EQ(TakeLines().front(), "> Swap Left and Right for morphs");
}

TEST_F(MorphCommandTest, TheStrengthFieldsKeepTheMinimumAtOrBelowTheMaximum)
{
    KVX_MorphUnion* u = Morphs().CreateNewMorph("Smile");
    KVX_Morph* morph = AddMorph(Mesh(), "Smile");
    u->AddMember(morph);
    const uint32_t gauge = Window.AddGauge(0.0f, 100.0f, 200);
    const uint32_t field = Window.AddEditField(0.0);
    // Types a value into the field and posts the command with the field as source, the morph or
    // union as target and the gauge as first id. Typed values are percentages, so 80 means a
    // strength of 0.8. The text is emptied first, so text found afterwards was written by the
    // command.
    auto Enter = [&](int32_t number, uint32_t target, double typed) {
        Window.EditFields[field].Value = typed;
        Window.EditFields[field].Text.clear();
        Post(number, [&](WEMEvent& e) {
            e.SourceObjectID = field;
            e.TargetObjectID = target;
            e.IDParameters[0] = gauge;
        });
    };

    // A morph's minimum above its maximum becomes the maximum, shown in the field.
    morph->MinStrength = 0.0f;
    morph->MaxStrength = 0.6f;
    // 80 asks for 0.8, above the maximum of 0.6, so the minimum stops at 0.6. The field and the
    // gauge show the corrected 60, not the typed value.
    Enter(5011, morph->GetID(), 80.0);
    EXPECT_FLOAT_EQ(morph->MinStrength, 0.6f);
    EXPECT_EQ(Window.EditFields[field].Text, "60");
    EXPECT_FLOAT_EQ(Window.Gauges[gauge].Info.Min, 60.0f);
    // 0.3 lies below the minimum, now 0.6, so the maximum stays at 0.6.
    Enter(5012, morph->GetID(), 30.0);
    EXPECT_FLOAT_EQ(morph->MaxStrength, 0.6f) << "the maximum keeps above the minimum";
    EXPECT_FLOAT_EQ(Window.Gauges[gauge].Info.Max, 60.0f);

    // A union's maximum below a member's minimum lowers that minimum too.
    morph->MinStrength = 0.5f;
    morph->MaxStrength = 1.0f;
    // The union passes 0.2 on to its member, whose minimum of 0.5 has to come down to 0.2 as well.
    Enter(5012, u->GetID(), 20.0);
    EXPECT_FLOAT_EQ(morph->MaxStrength, 0.2f);
    EXPECT_FLOAT_EQ(morph->MinStrength, 0.2f);
    EXPECT_FLOAT_EQ(u->MaxStrength, 0.2f);
    EXPECT_LE(u->MinStrength, u->MaxStrength);
    // 0.4 is above the maximum of 0.2, and here the maximum is raised to meet it. On a single
    // morph the typed value gives way; on a union the opposite limit does.
    Enter(5011, u->GetID(), 40.0);
    EXPECT_FLOAT_EQ(morph->MinStrength, 0.4f);
    EXPECT_FLOAT_EQ(morph->MaxStrength, 0.4f);
    EXPECT_EQ(Window.EditFields[field].Colour[0], 0.7f);
    // Four edits were posted, yet only one 12022 is waiting at the end.
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12022});

    // Not a number changes nothing.
    Window.EditFields[field].Value = std::nan("");
    WEMEvent refused(u->GetID(), 5011);
    refused.SourceObjectID = field;
    EXPECT_FALSE(Send(refused));
    // Still the 0.4 from the last accepted edit.
    EXPECT_FLOAT_EQ(u->MinStrength, 0.4f);
}

} // namespace morph_commands_test
