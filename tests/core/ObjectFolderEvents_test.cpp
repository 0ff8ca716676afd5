// The object folder commands through the pump: a new folder named through the rename window
// (Cancel deletes it), renaming, and stepping through the objects of a folder.
#include "core/CommandHandlers.h"

#include "CommandTestScene.h"
#include "foundation/KVX_TreeGroup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace object_folder_commands_test {

// Adds access to the object tree to the base scene. Posting, pumping and the collected lines all
// come from CommandTestScene.
class ObjectFolderCommandTest : public CommandTestScene {
protected:
    KVX_TopTreeGroup& Tree() { return *M().ObjectManager->GetObjectTree(); }
    // Walks the sibling links of the root's first child, so only folders directly under the root
    // count. A folder nested in another leaves the number as it was.
    int FolderCount()
    {
        int n = 0;
        for (KVX_TreeGroup* g = Tree().GetFirstChildGroup(); g; g = g->GetNextSiblingGroup()) ++n;
        return n;
    }
};

TEST_F(ObjectFolderCommandTest, ANewFolderOpensTheRenameWindowWhoseCancelDeletesIt)
{
    Post(4001);
    ASSERT_EQ(FolderCount(), 1);
    KVX_TreeGroup* folder = Tree().GetFirstChildGroup();
    EXPECT_STREQ(folder->GetName(), "New Folder");
    EXPECT_TRUE(folder->IsSelected());
    EXPECT_FALSE(folder->IsCollapsed());
    // Taking the follow-ups also empties the queue. If the first folder's 1023 stayed in it, the
    // Pump below would record two rename requests instead of one.
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{1023, 1007, 12022}));

    // The next folder goes into the highlighted one.
    Post(4001);
    Pump(); // 1023 opens the window on the folder
    ASSERT_EQ(Window.RenameRequests.size(), 1u);
    // A copy, so later requests that grow the vector cannot invalidate it.
    const KVX_RenameRequest request = Window.RenameRequests[0];
    EXPECT_EQ(request.Title, "Create Object Folder...");
    EXPECT_EQ(request.Text, "New Folder");
    EXPECT_EQ(request.OkEvent, 12022);
    EXPECT_EQ(request.CancelEvent, 1010);
    ASSERT_NE(folder->GetFirstChildGroup(), nullptr);
    EXPECT_EQ(folder->GetFirstChildGroup()->GetID(), request.TargetID);

    // The window's Cancel posts its event on the folder.
    Post(request.CancelEvent, [&](WEMEvent& e) { e.TargetObjectID = request.TargetID; });
    // Only the nested folder named by the request goes; its parent still counts.
    EXPECT_EQ(folder->GetFirstChildGroup(), nullptr);
    EXPECT_EQ(FolderCount(), 1);
}

TEST_F(ObjectFolderCommandTest, RenamingRefusesTheRootAndTakesTheAnchorElseTheCurrentObject)
{
    // No target is given and nothing is selected in the tree yet, so the command falls back to the
    // current object, Figure.
    Post(4002);
    ASSERT_EQ(Window.RenameRequests.size(), 1u);
    EXPECT_EQ(Window.RenameRequests[0].TargetID, Figure->GetID());
    EXPECT_EQ(Window.RenameRequests[0].OkEvent, 12022);

    // Selecting the root makes it the anchor, which goes before the current object. The refusal
    // adds no request, so the count stays at 1.
    Tree().Select(Tree().GetID(), false, false);
    WEMEvent root(0, 4002);
    EXPECT_FALSE(Send(root));
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"! The main folder cannot be renamed."});
    EXPECT_EQ(Window.RenameRequests.size(), 1u);
}

TEST_F(ObjectFolderCommandTest, TheNextObjectWrapsAroundItsFolderAndShiftGoesBack)
{
    KVX_Object* second = AddObject("Second");
    KVX_Object* third = AddObject("Third");
    // The folder's order is Figure, Second, Third: forward from Third wraps to Figure, and Shift
    // from Figure wraps to Third.
    const struct {
        KVX_Object* From;
        bool Shift;
        KVX_Object* To;
    } cases[] = {
        {Figure, false, second},
        {third, false, Figure},
        {Figure, true, third},
        {second, true, Figure},
    };
    for (const auto& c : cases) {
        M().ObjectManager->SetCurrentObject(c.From);
        WEMSystem().SetShiftDown(c.Shift ? 1 : 0);
        // Lines and events left from the set-up must go, because the first line and the last event
        // are checked below.
        TakeLines();
        ClearEventQueues();
        Post(4003);
        EXPECT_EQ(M().ObjectManager->GetCurrentObject(), c.To) << c.From->GetName() << " " << c.Shift;
        EXPECT_EQ(TakeLines().front(), "> Switching to the object \"" + std::string(c.To->GetName()) + "\"");
        EXPECT_EQ(TakeQueuedEventIDs().back(), 12016);
    }
    // The Shift state lives in the shared system object, so a later test would otherwise start
    // with it held down.
    WEMSystem().SetShiftDown(0);
}

TEST_F(ObjectFolderCommandTest, AnObjectsCheckBoxesAnswerAndSet)
{
    const struct {
        int32_t Number;
        unsigned char* Flag;
    } cases[] = {{4005, &Figure->RenderDoubleSided}, {4006, &Figure->SymmetryEnabled}};
    for (const auto& c : cases) {
        *c.Flag = 0;
        Post(c.Number, [&](WEMEvent& e) {
            e.TargetObjectID = Figure->GetID();
            e.Mode = WEMEvent::ModeSet;
            e.IntParameters[0] = 1;
        });
        EXPECT_EQ(*c.Flag, 1) << c.Number;
    }
    // Kept out of the table because this flag sits on the mesh and not on the object.
    Post(4007, [&](WEMEvent& e) {
        e.TargetObjectID = Figure->GetID();
        e.Mode = WEMEvent::ModeSet;
        e.IntParameters[0] = 1;
    });
    EXPECT_TRUE(Mesh().ForceColorTextureDisplay);
    // Sent without a set mode, the same command reports the flag in the first integer parameter.
    WEMEvent asked(Figure->GetID(), 4007);
    EXPECT_TRUE(Send(asked));
    EXPECT_EQ(asked.IntParameters[0], 1);
    // Unlike renaming, the check boxes do not fall back to the current object when the target is
    // 0.
    WEMEvent noObject(0, 4005);
    EXPECT_FALSE(Send(noObject));
}

} // namespace object_folder_commands_test
