/*
 * Checks the lookups from an ID to an object and the event methods that tie an event to a byte
 * flag. In set mode the event's first integer parameter goes into the flag, in query mode the flag
 * comes back in that parameter, so the tests look at both afterwards. Follow-up events land in the
 * global queue, which the flag test empties first and drains after each case. The wheel option and
 * paint channel tests use the flags of a running test engine.
 */
#include "core/CommandHandlers.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "scene/KVX_Union.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

WEMEvent SetEvent(int32_t value)
{
    WEMEvent event(2000);
    event.Mode = WEMEvent::ModeSet;
    event.IntParameters[0] = value;
    return event;
}

WEMEvent QueryEvent()
{
    WEMEvent event(2000);
    event.Mode = WEMEvent::ModeQuery;
    // No flag here holds this value, so a query that fails to write its answer shows up.
    event.IntParameters[0] = -7;
    return event;
}

TEST(CommandLookups, ResolveOnlyObjectsOfTheirClass)
{
    TWEMMaterial material;
    TWEMMaterialChannel channel;
    KVX_MorphUnion morphUnion;
    KVX_TreeGroup group;
    KVX_Thingy plain;
    const uint32_t unknown = 0x7FFFFFF0u;

    EXPECT_EQ(GetMaterialByID(material.GetID()), &material);
    EXPECT_EQ(GetMaterialChannelByID(channel.GetID()), &channel);
    EXPECT_EQ(GetMorphUnionByID(morphUnion.GetID()), &morphUnion);
    // Zero, an unused ID and live objects of other classes all give null, so callers can test the
    // result instead of the ID.
    for (uint32_t id : {0u, unknown, plain.GetID(), group.GetID()}) {
        EXPECT_EQ(GetMaterialByID(id), nullptr) << id;
        EXPECT_EQ(GetMaterialChannelByID(id), nullptr) << id;
        EXPECT_EQ(GetMorphUnionByID(id), nullptr) << id;
    }
    // The ID of a live object is not enough: a channel is not returned as a material, nor the
    // other way round.
    EXPECT_EQ(GetMaterialByID(channel.GetID()), nullptr);
    EXPECT_EQ(GetMaterialChannelByID(material.GetID()), nullptr);

    WEMEvent event(4000);
    event.SetTargetObject(&group);
    EXPECT_EQ(event.GetTargetTreeGroup(), &group);
    EXPECT_EQ(event.GetTargetThingy(), static_cast<KVX_Thingy*>(&group));
    event.SetTargetObject(&plain);
    EXPECT_EQ(event.GetTargetTreeGroup(), nullptr);
    EXPECT_EQ(event.GetTargetThingy(), &plain);
    // Writing the ID directly leaves the event pointing at no object; the getters resolve it when
    // asked and return null.
    for (uint32_t id : {0u, unknown}) {
        event.TargetObjectID = id;
        EXPECT_EQ(event.GetTargetTreeGroup(), nullptr);
        EXPECT_EQ(event.GetTargetThingy(), nullptr);
    }
}

TEST(BindFlag, QueriesSetsAndPostsTheFollowUp)
{
    ClearEventQueues();
    struct Case {
        int32_t Mode;
        int32_t Value;
        unsigned char FlagBefore;
        int32_t FollowUp;
        unsigned char FlagAfter;
        int32_t ValueAfter;
        bool Posted;
    };
    // Each non-zero value sets the flag to exactly 1, so 5 and -1 both give 1 while the parameter
    // keeps its value. A follow-up of 0 posts nothing, and neither does a query, even with a
    // follow-up given. Mode 2 is neither set nor query and leaves flag and parameter alone.
    const Case cases[] = {
        {WEMEvent::ModeSet, 5, 0, 0, 1, 5, false},
        {WEMEvent::ModeSet, -1, 0, 12022, 1, -1, true},
        {WEMEvent::ModeSet, 0, 1, 12022, 0, 0, true},
        {WEMEvent::ModeQuery, -7, 1, 12022, 1, 1, false},
        {WEMEvent::ModeQuery, -7, 0, 12022, 0, 0, false},
        {2, 9, 0, 12022, 0, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " value " << c.Value << " flag " << int(c.FlagBefore));
        WEMEvent event(2000);
        event.Mode = c.Mode;
        event.IntParameters[0] = c.Value;
        unsigned char flag = c.FlagBefore;
        event.BindFlag(flag, c.FollowUp);
        EXPECT_EQ(flag, c.FlagAfter);
        EXPECT_EQ(event.IntParameters[0], c.ValueAfter);
        std::unique_ptr<WEMEvent> posted = PopEvent();
        // An empty queue counts as ID 0, so one comparison covers both outcomes; the next pop
        // shows that no second event was posted.
        EXPECT_EQ(posted ? posted->ID : 0, c.Posted ? c.FollowUp : 0);
        EXPECT_EQ(PopEvent(), nullptr);
    }
}

TEST(BindExclusiveFlag, LeavesAtMostOneWheelOptionOn)
{
    TestEngine engine(false);
    KVX_Application& app = *engine.App;
    // One option starts switched on, so that the query can be seen to leave it alone and the set
    // to clear it.
    app.MouseWheelNavZoom = 1;

    WEMEvent query = QueryEvent();
    query.BindExclusiveFlag(app.MouseWheelVarySize);
    EXPECT_EQ(query.IntParameters[0], 0);
    EXPECT_EQ(app.MouseWheelNavZoom, 1);

    WEMEvent on = SetEvent(3);
    on.BindExclusiveFlag(app.MouseWheelVarySize);
    EXPECT_EQ(app.MouseWheelVarySize, 1);
    // The flags are unsigned, so a sum of 0 means that each of them is off.
    EXPECT_EQ(app.MouseWheelNavZoom + app.MouseWheelVaryStrength + app.MouseWheelVaryDensity + app.MouseWheelVaryHardness, 0);

    WEMEvent off = SetEvent(0);
    off.BindExclusiveFlag(app.MouseWheelVarySize);
    // Switching the option off does not bring the zoom option back: all five off is a valid state.
    EXPECT_EQ(app.MouseWheelNavZoom + app.MouseWheelVaryStrength + app.MouseWheelVarySize + app.MouseWheelVaryDensity +
                  app.MouseWheelVaryHardness,
              0);
}

// Kept outside the test because the warning callback captures nothing and could not reach a local.
std::vector<std::string> Warnings;

TEST(SetPaintChannelFlag, ExplainsExtraChannelsInABoxOnceThenOnTheWarningLine)
{
    TestEngine engine;
    engine.Host.ClearLog();
    KVX_ToolManager& tools = *engine.Managers->ToolManager;
    Warnings.clear();
    WEMSystem().SetWarningCallback([](const char* text) { Warnings.push_back(text); });
    // A warning equal to the last one may not be shown again, so another text goes first in case
    // an earlier test left the note there.
    WEMSystem().ShowWarning("%s", "something else");
    Warnings.clear();
    // This global outlives a test; at 0 the next note comes as a box, later ones go to the warning
    // line.
    PaintChannelNoteShown = 0;
    const std::string note = WEMLanguage().GetText(1157);

    // Only the channel shown: no note, but the paint bracket may warn again.
    PaintChannelWarningShown = 1;
    WEMEvent current = SetEvent(1);
    current.SetPaintChannelFlag(tools.PaintChannelCurrent);
    EXPECT_EQ(PaintChannelWarningShown, 0);
    EXPECT_TRUE(engine.Host.GetLog().Boxes.empty());
    EXPECT_TRUE(Warnings.empty());

    // A query changes nothing and shows nothing.
    WEMEvent query = QueryEvent();
    query.SetPaintChannelFlag(tools.PaintChannelBump);
    EXPECT_EQ(query.IntParameters[0], 0);
    EXPECT_TRUE(engine.Host.GetLog().Boxes.empty());

    WEMEvent bump = SetEvent(1);
    bump.SetPaintChannelFlag(tools.PaintChannelBump);
    EXPECT_EQ(tools.PaintChannelBump, 1);
    std::vector<TWEMBoxRequest> boxes = engine.Host.GetLog().Boxes;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, "Message...");
    EXPECT_EQ(boxes[0].Text, note);
    EXPECT_TRUE(Warnings.empty());

    // Set again by hand, so that the 0 expected below must come from these two events.
    PaintChannelWarningShown = 1;
    WEMEvent specular = SetEvent(1);
    specular.SetPaintChannelFlag(tools.PaintChannelSpecular);
    WEMEvent bumpOff = SetEvent(0); // Specular still on: the note stands
    bumpOff.SetPaintChannelFlag(tools.PaintChannelBump);
    EXPECT_EQ(PaintChannelWarningShown, 0);
    EXPECT_EQ(engine.Host.GetLog().Boxes.size(), 1u);
    EXPECT_EQ(Warnings, (std::vector<std::string>{note}));

    // With Specular off too, no extra channel remains, so neither a box nor a line is added.
    WEMEvent specularOff = SetEvent(0);
    specularOff.SetPaintChannelFlag(tools.PaintChannelSpecular);
    EXPECT_EQ(Warnings.size(), 1u);
    EXPECT_EQ(engine.Host.GetLog().Boxes.size(), 1u);
    // Later tests would otherwise go on adding their warnings to the list here.
    WEMSystem().SetWarningCallback(nullptr);
}

} // namespace
