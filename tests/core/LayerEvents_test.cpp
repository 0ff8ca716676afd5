// The display-group events 8000-8016: targets, refusals, the rename window requests and the
// viewport overlay switches.
#include "core/CommandHandlers.h"

#include "foundation/WEMEvent.h"
#include "scene/KVX_Viewport.h"
#include "tests/materials/DisplayGroupScene.h"

#include <gtest/gtest.h>

namespace layer_commands_test {

// Each event goes straight to the layer command handler, without a queue or window in between. The
// handler's return value is the test's first evidence: false means the command was refused.
class LayerCommandsTest : public DisplayGroupScene {
protected:
    // The defaults describe an event with no index, no flags and no target. A test passes only
    // what its command reads, for example Run(8005, 31, 1) for slot 31 with the system check
    // skipped.
    bool Run(int32_t id, int32_t intParameter = -1, int32_t flag0 = 0, int32_t flag1 = 0, uint32_t target = 0)
    {
        WEMEvent event(target, id);
        event.IntParameter = intParameter;
        event.IntParameters[0] = flag0;
        event.IntParameters[1] = flag1;
        return HandleLayerCommand(&event);
    }
};

TEST_F(LayerCommandsTest, AddingTheSelectionRefusesSystemGroupsUnlessForcedAndSlotsOutsideTheRange)
{
    UseGroups(2);
    KVX_Object* object = AddGrid("grid");
    // Only the first quad has weight, so quad 0 is the one whose group word is read back below.
    SelectPolygons(object, {1.0f, 0.0f, 0.0f, 0.0f});
    struct Case {
        int32_t Index;
        int32_t SkipSystemCheck;
        bool Accepted;
        uint32_t Word; // of quad 0 afterwards
    };
    // The cases share one object, so the words build up and the order matters: the refusals come
    // first and leave 0, slot 2 adds its bit, and slot 31 adds to that. Slot 31 is refused without
    // the skip and accepted with it, while 32 and -1 are refused even with it, because the range
    // check cannot be waived.
    const Case cases[] = {
        {31, 0, false, 0}, {32, 1, false, 0}, {-1, 1, false, 0}, {2, 0, true, Bit(2)}, {31, 1, true, Bit(2) | Bit(31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Index);
        // Cleared for each case so that a refusal must leave exactly one message, not one among
        // older ones.
        Statuses().clear();
        EXPECT_EQ(Run(8005, c.Index, c.SkipSystemCheck), c.Accepted);
        if (!c.Accepted) {
            EXPECT_EQ(Statuses(), std::vector<std::string>{"Please choose a current Display Group before proceeding"});
        }
        EXPECT_EQ(Word(object, 0), c.Word);
    }
}

// The mask is treated as a whole, not bit by bit. With mask 0x3, flags of 0x1 become 0, where a
// plain exclusive-or would give 0x2; a second run finds neither bit set and turns on both.
TEST_F(LayerCommandsTest, ToggledFlagBitsAreClearedWhenAnyIsSetAndSetWhenNoneIs)
{
    UseGroups(3);
    Group(1).DisplayFlags = 0x1;
    Group(2).DisplayFlags = 0x40;
    Group(3).DisplayFlags = 0x40;
    // The target group alone.
    EXPECT_TRUE(Run(8011, -1, 0x3, 1, Group(1).GetID()));
    EXPECT_EQ(Group(1).DisplayFlags, 0);
    EXPECT_TRUE(Run(8011, -1, 0x3, 1, Group(1).GetID()));
    EXPECT_EQ(Group(1).DisplayFlags, 0x3);
    // Without IntParameters[1]: every highlighted user group in use, the target ignored.
    Group(2).SetSelected(true);
    // Group 30 takes the toggle although renaming passes it over. Its 0x463 is 0x460 with both
    // mask bits added, while group 3, in use but not highlighted, keeps 0x40.
    Group(30).SetSelected(true);
    EXPECT_TRUE(Run(8011, -1, 0x3, 0, Group(1).GetID()));
    EXPECT_EQ(Group(1).DisplayFlags, 0x3);
    EXPECT_EQ(Group(2).DisplayFlags, 0x43);
    EXPECT_EQ(Group(3).DisplayFlags, 0x40);
    EXPECT_EQ(Group(30).DisplayFlags, 0x463);
    // One refresh for each of the three commands, however many groups a command changed.
    EXPECT_EQ(Windows.DisplayGroupPanelRefreshes, 3);
}

TEST_F(LayerCommandsTest, NamingANewGroupGoesThroughTheRenameWindow)
{
    UseGroups(1);
    Group(1).SetName("Face");
    EXPECT_TRUE(Run(8003));
    ASSERT_EQ(Windows.RenameRequests.size(), 1u);
    // A copy, so the request stays usable whatever later events do to the list.
    const KVX_RenameRequest request = Windows.RenameRequests[0];
    EXPECT_EQ(request.Text, "New Layer");
    EXPECT_EQ(request.Title, "Create Display Group");
    EXPECT_EQ(request.OkEvent, 8001);
    ASSERT_TRUE(request.Check);
    // The check ignores case: "FACE" collides with the existing "Face".
    EXPECT_FALSE(request.Check("all polygons"));
    EXPECT_FALSE(request.Check("FACE"));
    EXPECT_TRUE(request.Check("Display Group 5")); // not in use
    EXPECT_TRUE(request.Check("Eyes"));

    // The OK event carries no text of its own; the handler reads the name from the window. Group 2
    // is the first slot free after UseGroups(1), and it also becomes the current group.
    Windows.RenameText = "Eyes";
    EXPECT_TRUE(Run(request.OkEvent));
    EXPECT_EQ(Group(2).GetName(), std::string("Eyes"));
    EXPECT_TRUE(Group(2).IsEnabled());
    EXPECT_EQ(Layers.CurrentGroup, 2);
}

// With only groups 0, 30 and 31 highlighted the command still returns true, but it opens no
// window.
TEST_F(LayerCommandsTest, RenamingTakesTheFirstHighlightedUserGroupOnly)
{
    UseGroups(3);
    Group(30).SetSelected(true);
    Group(31).SetSelected(true);
    Group(0).SetSelected(true);
    EXPECT_TRUE(Run(8002));
    EXPECT_TRUE(Windows.RenameRequests.empty());

    Group(3).SetSelected(true);
    // Group 3 was highlighted before group 2, yet 2 is chosen: slot order decides, not the order
    // of highlighting. Groups 0, 30 and 31 are still highlighted and must still be skipped.
    Group(2).SetSelected(true);
    EXPECT_TRUE(Run(8002));
    ASSERT_EQ(Windows.RenameRequests.size(), 1u);
    EXPECT_EQ(Windows.RenameRequests[0].TargetID, Group(2).GetID());
    EXPECT_EQ(Windows.RenameRequests[0].Text, "Display Group 2");
    EXPECT_EQ(Windows.RenameRequests[0].OkEvent, 12019);
}

TEST_F(LayerCommandsTest, OverlaySwitchesFlipOneBitOfTheViewportAndSayWhichWay)
{
    struct Case {
        int32_t Event;
        int32_t Bit;
        bool Targeted;
        const char* First;
    };
    // First is the message after the first switch. It depends on the viewport's starting state, so
    // lighting reports OFF first where the two overlays report ON. 8012 is sent without a target
    // and acts on the current viewport.
    const Case cases[] = {
        {8012, 0x100, false, "Wireframe Overlay - ON"},
        {8013, 0x200, true, "Vertex Overlay - ON"},
        {8014, 0x400, true, "Use Lighting - OFF"},
    };
    KVX_Viewport* target = M.ViewportManager->GetViewport(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Event);
        KVX_Viewport* viewport = c.Targeted ? target : M.ViewportManager->GetCurrentViewport();
        const int32_t before = viewport->GetDisplaySettings().DisplayFlags;
        EXPECT_TRUE(Run(c.Event, -1, 0, 0, c.Targeted ? target->GetID() : 0));
        EXPECT_EQ(viewport->GetDisplaySettings().DisplayFlags, before ^ c.Bit);
        EXPECT_EQ(Statuses().back(), c.First);
        // Switching again must restore the flags exactly, which shows that no other bit was
        // touched.
        EXPECT_TRUE(Run(c.Event, -1, 0, 0, c.Targeted ? target->GetID() : 0));
        EXPECT_EQ(viewport->GetDisplaySettings().DisplayFlags, before);
    }
}

TEST_F(LayerCommandsTest, TheCurrentGroupsStateAndColourAreReachedByEvent)
{
    UseGroups(2);
    EXPECT_FALSE(Run(8000));
    Layers.CurrentGroup = 2;
    EXPECT_TRUE(Run(8015));
    EXPECT_TRUE(Group(2).IsLocked());
    EXPECT_EQ(Windows.DisplayGroupPanelRefreshes, 1);

    // The answer has to be queued before the event, since the dialog opens while the event is
    // handled. Its green value of 0 is what Color[1] is compared with afterwards.
    Engine.Host.QueueColourAnswer({255, 0, 255});
    EXPECT_TRUE(Run(8016, 1));
    // The index in the event moves the current group from 2 to 1, and the colour goes to that new
    // current group.
    EXPECT_EQ(Layers.CurrentGroup, 1);
    EXPECT_EQ(Group(1).Color[1], 0.0f);
    EXPECT_EQ(Engine.Host.GetLog().ColourDialogs.size(), 1u);
}

} // namespace layer_commands_test
