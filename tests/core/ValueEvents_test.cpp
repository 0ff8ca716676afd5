// The value commands 2000-2082: the culling choices of the option panels, then every
// kind of control through the pump.
//
// Map of this file:
//   the value commands through the pump
#include "core/CommandHandlers.h"

#include "CommandTestScene.h"
#include "Renderer/Renderer4/KVX_QuickRender.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_StateVariableManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Union.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_Brush.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace culling_value_commands_test {

// The event and warning hooks are lambdas without captures, so what they record has to live
// outside the tests. The vectors keep their contents from one test to the next, which is why they
// are cleared before anything is compared with them.
std::vector<int32_t> PostedIDs;
std::vector<std::string> ShownWarnings;

TEST(CullingValueCommands, EachNumberSetsItsMethodAndAsksForNewToolOptions)
{
    TestEngine engine;
    // The user's method as it is: the picker, current at the start, turns Smart Culling into
    // per vertex.
    KVX_Brush brush;
    // The brush is a local declared after the engine, so it is destroyed first. The pointer has to
    // go back to null at the end of the test, or the tool manager would still point at a dead
    // brush while the engine shuts down.
    engine.Managers->ToolManager->CurrentTool = &brush;
    KVX_CullingManager& culling = *engine.Managers->CullingManager;
    SetEventPostHook([](WEMEvent* event) { PostedIDs.push_back(event->ID); });
    WEMSystem().SetWarningCallback([](const char* text) { ShownWarnings.push_back(text); });
    const std::string backfaceWarning = WEMLanguage().GetText(1670);
    // Searching backwards from position 0 can match only at position 0, so this is a "starts with"
    // test. It pins text 1670 to the backface warning before the cases compare against it.
    ASSERT_EQ(backfaceWarning.rfind("Backface culling is a simplistic method", 0), 0u);

    // Numbers 2068 to 2072 select methods 0 to 4, so 2071 gives 3. The rows share one engine and
    // build on each other: 2000 is not handled here, and its expected method 4 is simply what 2072
    // left behind.
    const struct {
        int32_t Number;
        bool Handled;
        int32_t Method; // in force afterwards
        bool Warns;
    } cases[] = {
        {2071, true, 3, false}, {2068, true, 0, false}, {2069, true, 1, true},
        {2070, true, 2, false}, {2072, true, 4, false}, {2000, false, 4, false},
    };
    for (const auto& c : cases) {
        PostedIDs.clear();
        ShownWarnings.clear();
        WEMEvent event(c.Number);
        EXPECT_EQ(HandleValueCommand(&event), c.Handled) << c.Number;
        EXPECT_EQ(culling.GetCullingMethod(), c.Method) << c.Number;
        // The requested method and the one in force are separate values, and a tool such as the
        // picker can make them differ. With the brush current they must agree.
        EXPECT_EQ(culling.GetRequestedCullingMethod(), c.Method) << c.Number;
        EXPECT_EQ(PostedIDs, c.Handled ? std::vector<int32_t>{KVX_CullingManager::EventCullingMethodChanged}
                                       : std::vector<int32_t>{})
            << c.Number;
        EXPECT_EQ(ShownWarnings, c.Warns ? std::vector<std::string>{backfaceWarning} : std::vector<std::string>{})
            << c.Number;
    }
    // Both hooks are installed outside the engine, so they are removed by hand. Left in place,
    // they would go on recording whatever later code in this process posts or warns about.
    SetEventPostHook(nullptr);
    WEMSystem().SetWarningCallback(nullptr);
    engine.Managers->ToolManager->CurrentTool = nullptr;
}

// The brush control panel's angle fade: the switch asks for new panels (its gauges follow
// it), the two gauges are percentages within the state-variable manager's limits.
TEST(AngleFadeValueCommands, TheSwitchAndItsTwoNumbersBindTheProcessWideValues)
{
    TestEngine engine;
    PostedIDs.clear();
    SetEventPostHook([](WEMEvent* event) { PostedIDs.push_back(event->ID); });
    // One helper serves the switch and the gauges, because the value goes into both the integer
    // and the float slot. The event is returned so that a query's answer, which the handler writes
    // into it, can be read.
    auto send = [](int32_t number, int32_t mode, float value) {
        WEMEvent event(number);
        event.Mode = mode;
        event.IntParameters[0] = int32_t(value);
        event.FloatParameters[0] = value;
        EXPECT_TRUE(HandleValueCommand(&event)) << number;
        return event;
    };
    send(2031, WEMEvent::ModeSet, 1);
    EXPECT_TRUE(AngleFade.load());
    // Checked before any further command is sent, so the list proves that switching the fade on
    // posts exactly one event.
    EXPECT_EQ(PostedIDs, std::vector<int32_t>{12015});
    EXPECT_EQ(send(2031, WEMEvent::ModeQuery, 0).IntParameters[0], 1);
    // Typed percentages are divided by 100 and then clamped, with a different upper limit for each
    // gauge: 150 becomes 1.5 and is stored as 1.0 for 2032 but as 0.99 for 2033. The query must
    // then report 99, the stored value, and not the 150 that was typed.
    const struct {
        int32_t Number;
        float Typed, Stored;
    } cases[] = {
        {2032, 50.0f, 0.5f}, {2032, 150.0f, 1.0f}, {2033, 20.0f, 0.2f}, {2033, 150.0f, 0.99f}, {2033, -5.0f, 0.0f}};
    for (const auto& c : cases) {
        send(c.Number, WEMEvent::ModeSet, c.Typed);
        EXPECT_FLOAT_EQ((c.Number == 2032 ? FadeFalloff : FadeCutoff).load(), c.Stored) << c.Typed;
        EXPECT_FLOAT_EQ(send(c.Number, WEMEvent::ModeQuery, 0).FloatParameters[0], c.Stored * 100.0f) << c.Typed;
    }
    SetEventPostHook(nullptr);
    // The fade values belong to the process and not to the engine, so without this reset they
    // would carry over into other tests.
    ResetAngleFadeValues();
}

} // namespace culling_value_commands_test

// ==== the value commands through the pump ====

namespace value_commands_test {

// Helpers for sending a value command. A query needs its event back, so it is sent directly and
// returned; a set goes through Post, which takes a function that fills in the event. Switches
// travel in the first integer slot and numbers in the first float slot. The mode can be overridden
// to check that unknown modes are ignored.
class ValueCommandTest : public CommandTestScene {
protected:
    // Mode 0 of number into a fresh event, answered at once.
    WEMEvent Query(int32_t number, uint32_t target = 0)
    {
        // With two arguments the target object comes first and the command number second; the form
        // with one argument takes the command number alone.
        WEMEvent event(target, number);
        event.Mode = WEMEvent::ModeQuery;
        Send(event);
        return event;
    }
    void SetFlag(int32_t number, int32_t value, int32_t mode = WEMEvent::ModeSet)
    {
        Post(number, [&](WEMEvent& e) {
            e.Mode = mode;
            e.IntParameters[0] = value;
        });
    }
    void SetNumber(int32_t number, float value, int32_t mode = WEMEvent::ModeSet)
    {
        Post(number, [&](WEMEvent& e) {
            e.Mode = mode;
            e.FloatParameters[0] = value;
        });
    }
    // Writes the three flags directly, so a case can start from a combination without going
    // through the direction commands under test.
    void SetDirections(KVX_Tool& tool, unsigned char h, unsigned char v, unsigned char d)
    {
        tool.Horizontal = h;
        tool.Vertical = v;
        tool.Depth = d;
    }
    std::vector<unsigned char> Directions(const KVX_Tool& tool) const
    {
        return {tool.Horizontal, tool.Vertical, tool.Depth};
    }
};

TEST_F(ValueCommandTest, AQueryFillsTheEventASetStoresAndOtherModesChangeNothing)
{
    KVX_ToolManager& tools = Tools();
    const struct {
        int32_t Number;
        unsigned char* Flag;
    } flags[] = {
        {2016, &tools.AntiAlias},
        {2017, &tools.LockAlphaMask},
        {2023, &App().AutoCenter},
        {2034, &tools.MirrorX},
        {2047, &App().TabletPressureVariesDensity},
    };
    // The order gives each step something to disprove. The flag starts at 1, so a mode 2 event
    // carrying 0 would show if it were stored. The final 7 must come out as 1, which means the
    // flag is normalised and not copied.
    for (const auto& c : flags) {
        *c.Flag = 1;
        EXPECT_EQ(Query(c.Number).IntParameters[0], 1) << c.Number;
        SetFlag(c.Number, 0, 2);
        EXPECT_EQ(*c.Flag, 1) << c.Number << ": mode 2 changes nothing";
        SetFlag(c.Number, 0);
        EXPECT_EQ(*c.Flag, 0) << c.Number;
        SetFlag(c.Number, 7);
        EXPECT_EQ(*c.Flag, 1) << c.Number << ": any non-zero value sets";
    }

    // Numbers; percent settings travel as value x 100 both ways and keep to 0..1.
    const struct {
        // Three values per row because clamping makes them differ: 250 sent to 2062 is 2.5, is
        // stored as 1.0 and is queried as 100. The tile repeat in the last row is not a
        // percentage, so its 3.5 passes through unchanged.
        int32_t Number;
        float* Value;
        float Sent, Stored, Queried;
    } numbers[] = {
        {2062, &App().MouseWheelSensitivity, 75.0f, 0.75f, 75.0f},
        {2062, &App().MouseWheelSensitivity, 250.0f, 1.0f, 100.0f},
        {2062, &App().MouseWheelSensitivity, -20.0f, 0.0f, 0.0f},
        {2063, &App().TabletSensitivity, 40.0f, 0.4f, 40.0f},
        {2064, &App().TabletCutoff, 150.0f, 1.0f, 100.0f},
        {2039, &InterfaceBrightness, 50.0f, 0.5f, 50.0f},
        {2006, &M().BrushTileManager->TileRepeat, 3.5f, 3.5f, 3.5f},
    };
    for (const auto& c : numbers) {
        SetNumber(c.Number, c.Sent);
        EXPECT_FLOAT_EQ(*c.Value, c.Stored) << c.Number << " " << c.Sent;
        EXPECT_FLOAT_EQ(Query(c.Number).FloatParameters[0], c.Queried) << c.Number;
        SetNumber(c.Number, std::nanf(""));
        EXPECT_FLOAT_EQ(*c.Value, c.Stored) << c.Number << ": not a number is refused";
        // The 1.0 sent here would be stored as 0.01 by a percentage setting and as 1.0 by the tile
        // repeat. Neither equals the stored value of its row, so a wrongly accepted mode 5 would
        // be noticed.
        SetNumber(c.Number, 1.0f, 5);
        EXPECT_FLOAT_EQ(*c.Value, c.Stored) << c.Number << ": mode 5 changes nothing";
    }
    // The tile repeat row runs after the brightness row, yet the brightness line is still the last
    // one. Setting the tile repeat therefore writes no status line.
    EXPECT_EQ(TakeLines().back(), "> Interface Brightness - 50");

    // After-set actions: the stencil prepares the tile and redraws; a layout redraw.
    Viewport(0).ClearRedrawRequest();
    SetFlag(2008, 1);
    EXPECT_EQ(tools.UseBrushImageAsStencil, 1);
    EXPECT_EQ(Viewport(0).PendingRedraw, 2);
    SetFlag(2024, 1);
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12015});
}

// The two tools follow different rules. The brush can have several directions on at once, while
// the shaper holds exactly one, so turning on a new direction turns the old one off. Numbers 2012
// to 2014 toggle horizontal, vertical and depth; 2028 to 2030 set them in the same order.
TEST_F(ValueCommandTest, DirectionTogglesAndSetsFollowTheToolsRules)
{
    const struct {
        KVX_Tool* Tool;
        unsigned char Before[3];
        int32_t Number;
        int32_t Value; // for the sets
        unsigned char After[3];
        const char* Status; // null: none
    } cases[] = {
        // The only direction on stays on and still reports ON.
        {&Brush, {1, 0, 0}, 2012, 0, {1, 0, 0}, "> Horiz - ON"},
        {&Brush, {1, 1, 0}, 2013, 0, {1, 0, 0}, "> Vert - OFF"},
        // Depth excludes the others: only Depth goes off; with all off Horizontal comes on.
        {&Brush, {0, 1, 1}, 2012, 0, {0, 1, 0}, "> Horiz - OFF"},
        {&Brush, {0, 0, 1}, 2012, 0, {1, 0, 0}, "> Horiz - ON"},
        {&Brush, {1, 0, 0}, 2014, 0, {1, 0, 1}, "> Depth - ON"},
        {&Shaper, {1, 0, 0}, 2013, 0, {0, 1, 0}, "> Vert - ON"},
        {&Shaper, {1, 0, 0}, 2014, 0, {0, 0, 1}, "> Depth - ON"},
        // Sets: an exclusive tool takes the named direction whatever the value.
        {&Shaper, {0, 1, 0}, 2028, 0, {1, 0, 0}, nullptr},
        {&Brush, {0, 1, 0}, 2029, 0, {0, 1, 0}, nullptr},
        {&Brush, {0, 1, 0}, 2030, 1, {0, 1, 1}, nullptr},
    };
    for (const auto& c : cases) {
        Use(*c.Tool);
        SetDirections(*c.Tool, c.Before[0], c.Before[1], c.Before[2]);
        // Discards the lines and events that selecting the tool may have left, so that the checks
        // below see just this command's output.
        TakeLines();
        TakeQueuedEventIDs();
        SetFlag(c.Number, c.Value);
        EXPECT_EQ(Directions(*c.Tool), std::vector<unsigned char>(c.After, c.After + 3))
            << c.Tool->GetName() << " " << c.Number;
        const std::vector<std::string> lines = TakeLines();
        // The emptiness check must come before back(), which is undefined on an empty vector. Rows
        // with a null status skip the comparison; they do not assert that no line was written.
        if (c.Status) {
            ASSERT_FALSE(lines.empty()) << c.Number;
            EXPECT_EQ(lines.back(), c.Status) << c.Number;
        }
        const std::vector<int32_t> posted = TakeQueuedEventIDs();
        // The event must be among those posted, and others may accompany it. It is expected even
        // in rows where the directions stay as they were, such as the first.
        EXPECT_NE(std::find(posted.begin(), posted.end(), 12015), posted.end()) << c.Number;
    }
    // A tool whose directions are not offered ignores the toggles.
    Use(Shaper);
    // There is no current tool from here on, so the toggle has nothing to act on and must not post
    // even the 12015 expected in the rows above.
    Tools().SetCurrentTool(nullptr, nullptr);
    SetFlag(2012, 0);
    EXPECT_TRUE(TakeQueuedEventIDs().empty());
}

// Numbers 2025, 2026 and 2027 lock X, Y and Z. In the order 2027, 2025, 2026 the locks on Z and X
// are accepted, then Y would be the third, so Z is released and the flags end as 1, 1, 0.
TEST_F(ValueCommandTest, AtMostTwoAxesStayLockedKeepingTheOneJustSet)
{
    KVX_ToolManager& tools = Tools();
    const struct {
        std::vector<int32_t> Order;
        unsigned char X, Y, Z;
    } cases[] = {
        {{2025, 2026, 2027}, 0, 1, 1}, // Z last: X goes
        {{2027, 2025, 2026}, 1, 1, 0}, // Y last: Z goes
        {{2027, 2026, 2025}, 1, 1, 0}, // X last: Z goes
        {{2025, 2027}, 1, 0, 1},
    };
    for (const auto& c : cases) {
        // Locks left from the previous row would count towards the limit of two. After the first
        // row Y and Z are still on, so the second row's 2025 would already be a third lock.
        tools.LockX = tools.LockY = tools.LockZ = 0;
        for (int32_t number : c.Order) SetFlag(number, 1);
        EXPECT_EQ((std::vector<int>{tools.LockX, tools.LockY, tools.LockZ}), (std::vector<int>{c.X, c.Y, c.Z}))
            << c.Order.back();
    }
}

TEST_F(ValueCommandTest, TheMorphStrengthGaugeSnapsWithinAPixelAndClampsTheOtherSelectedUnions)
{
    KVX_MorphManager& morphs = *M().MorphManager;
    KVX_MorphUnion* dragged = morphs.CreateNewMorph("Smile");
    KVX_MorphUnion* other = morphs.CreateNewMorph("Frown");
    ASSERT_NE(dragged, nullptr);
    ASSERT_NE(other, nullptr);
    auto* morph = new KVX_Morph(Mesh().GetVCount(), Mesh().GetID());
    morph->SetName("%s", "Smile");
    Mesh().GetMorphTree()->AddMember(morph);
    dragged->AddMember(morph);
    // The narrower range makes the second union clamp on its own: 100 % on the dragged union gives
    // 1.0 there but 0.5 here, while 20 % fits both and gives 0.2 twice.
    other->MinStrength = 0.0f;
    other->MaxStrength = 0.5f;
    dragged->SetSelected(true);
    other->SetSelected(true);
    // A range of 100 over 200 pixels makes one pixel worth 0.5. A value of 99.6 is 0.4 from the
    // end and snaps, while 99.0 is 1.0 away and does not. The second gauge has a width of 0.
    const uint32_t gauge = Window.AddGauge(0.0f, 100.0f, 200);
    const uint32_t hidden = Window.AddGauge(0.0f, 100.0f, 0);

    const struct {
        uint32_t Gauge;
        float Sent;
        float Strength, Other;
    } cases[] = {
        {gauge, 99.6f, 1.0f, 0.5f},    // within the pixel of 0.5 %: snaps to 100 %
        {gauge, 99.0f, 0.99f, 0.5f},   // two pixels away: stays
        {hidden, 99.6f, 0.996f, 0.5f}, // a hidden gauge has no pixel to snap within
        {gauge, 20.0f, 0.2f, 0.2f},
    };
    for (const auto& c : cases) {
        TakeQueuedEventIDs();
        Post(2040, [&](WEMEvent& e) {
            e.Mode = WEMEvent::ModeSet;
            // For this command the first integer slot names the union and does not carry a value.
            // The strength travels as a percentage in the float slot, and the source object tells
            // the handler which gauge's pixel size to use.
            e.IntParameters[0] = static_cast<int32_t>(dragged->GetID());
            e.SourceObjectID = c.Gauge;
            e.FloatParameters[0] = c.Sent;
        });
        EXPECT_FLOAT_EQ(dragged->Strength, c.Strength) << c.Sent;
        // The morph is a member of the dragged union and must take on the same strength.
        EXPECT_FLOAT_EQ(morph->Strength, c.Strength) << c.Sent;
        EXPECT_FLOAT_EQ(other->Strength, c.Other) << c.Sent;
        EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{1004});
    }
    EXPECT_EQ(Window.Gauges[gauge].Text, "20");
    // The mode is left at its default, which is answered as a query: the stored 0.2 comes back as
    // 20.
    WEMEvent asked(0, 2040);
    asked.IntParameters[0] = static_cast<int32_t>(dragged->GetID());
    Send(asked);
    EXPECT_FLOAT_EQ(asked.FloatParameters[0], 20.0f);

    Post(2040, [&](WEMEvent& e) {
        e.Mode = WEMEvent::ModeSet;
        e.IntParameters[0] = static_cast<int32_t>(dragged->GetID());
        e.FloatParameters[0] = std::numeric_limits<float>::infinity();
    });
    EXPECT_FLOAT_EQ(dragged->Strength, 0.2f) << "infinity is refused";
}

TEST_F(ValueCommandTest, ToolOptionsStoreWithinTheirRangeAndRunTheRequestedFollowUps)
{
    Use(Brush);
    KVX_Parameter* size = Brush.GetSizeParameter();
    KVX_Parameter* steps = Brush.FindParameterByName("Steps");
    KVX_Parameter* wet = Brush.FindParameterByName("Wet");
    ASSERT_TRUE(size && steps && wet);
    // The rows depend on their order. A refused value must leave the option as the row before it
    // did, so not a number expects the 0.001 stored for -3, and minus infinity expects the 10
    // stored for 12. The status shows rounded percentages, which is why 0.001 reads as 0.
    const struct {
        int32_t Number;
        KVX_Parameter* Option;
        float Sent;
        bool Stored;
        float Value;
        const char* Status;
    } cases[] = {
        {2042, size, 50.0f, true, 0.5f, "> Test Brush - Size - 50"},
        {2042, size, 150.0f, true, 1.0f, "> Test Brush - Size - 100"},
        {2042, size, -3.0f, true, 0.001f, "> Test Brush - Size - 0"},
        {2042, size, std::nanf(""), false, 0.001f, nullptr},
        {2043, steps, 3.5f, true, 4.0f, "> Test Brush - Steps - 4"},
        {2043, steps, -2.5f, true, 1.0f, "> Test Brush - Steps - 1"}, // the whole numbers of 0.5..10
        {2043, steps, 12.0f, true, 10.0f, "> Test Brush - Steps - 10"},
        {2043, steps, -std::numeric_limits<float>::infinity(), false, 10.0f, nullptr},
    };
    for (const auto& c : cases) {
        TakeLines();
        // The target ID picks the option, while the command number picks how the value is read:
        // 2042 as a percentage, 2043 as a whole number and 2044 as a switch.
        WEMEvent event(c.Option->GetID(), c.Number);
        event.Mode = WEMEvent::ModeSet;
        event.FloatParameters[0] = c.Sent;
        // Send reports whether the command was carried out. A value out of range is clamped and
        // still counts as handled; one that is not finite is refused.
        EXPECT_EQ(Send(event), c.Stored) << c.Sent;
        EXPECT_FLOAT_EQ(*static_cast<float*>(c.Option->Value), c.Value) << c.Sent;
        const std::vector<std::string> lines = TakeLines();
        if (c.Status) EXPECT_EQ(lines, std::vector<std::string>{c.Status}) << c.Sent;
        else EXPECT_TRUE(lines.empty()) << c.Sent;
    }
    EXPECT_FLOAT_EQ(Query(2042, size->GetID()).FloatParameters[0], 0.1f);

    // The after-change requests: 1004, a redraw, the brush tip resampled.
    ClearEventQueues();
    // The third integer slot selects the follow-up: 1 asks for event 1004 here, and 2 asks for a
    // redraw in the next command. This step checks the queued event and not the stored value.
    Post(2042, [&](WEMEvent& e) {
        e.TargetObjectID = steps->GetID();
        e.Mode = WEMEvent::ModeSet;
        e.FloatParameters[0] = 2.0f;
        e.IntParameters[2] = 1;
    });
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{1004});
    Viewport(0).ClearRedrawRequest();
    Post(2044, [&](WEMEvent& e) {
        e.TargetObjectID = wet->GetID();
        e.Mode = WEMEvent::ModeSet;
        e.IntParameters[0] = 1;
        e.IntParameters[2] = 2;
    });
    EXPECT_EQ(Brush.Wet, 1);
    EXPECT_EQ(Viewport(0).PendingRedraw, 2);
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12015}) << "the panel is rebuilt";
    EXPECT_EQ(TakeLines().back(), "> Test Brush - Wet - ON");
    // A missing option ends the command.
    Post(2042, [&](WEMEvent& e) { e.Mode = WEMEvent::ModeSet; });
    EXPECT_TRUE(TakeQueuedEventIDs().empty());
}

TEST_F(ValueCommandTest, BrushStepsByKeyAndWheelStayInsideTheirLimits)
{
    Use(Brush);
    // In these rows the odd numbers step up and the even ones step down. Wheel sensitivity scales
    // the step: density moves by 0.01 at 1.0, while hardness moves by 0.25 at 0.0. Steps that
    // would pass a limit stop at it, so 0.02 ends at 0 for density.
    const struct {
        int32_t Number;
        bool Wheel;
        float Sensitivity;
        float Before, After;
        const char* Option;
    } cases[] = {
        // Size: f = 4 x 0.1 x 0.1 = 0.04, step = 0.96 x 0.005 + 0.04 x 0.1 = 0.0088.
        {2073, false, 0.5f, 0.1f, 0.1088f, "Size"},
        {2073, false, 0.5f, 1.0f, 1.0f, "Size"},
        // From the least sensitive wheel f becomes 1: a step of 0.1.
        {2074, true, 0.0f, 0.5f, 0.4f, "Size"},
        // Strength keeps to its option's 0.2..0.8, not to 0..1.
        {2075, false, 0.5f, 0.78f, 0.8f, "Strength"},
        {2076, true, 0.0f, 0.3f, 0.2f, "Strength"},
        {2077, true, 1.0f, 0.5f, 0.51f, "Density"},
        {2078, false, 0.5f, 0.02f, 0.0f, "Density"},
        {2079, true, 0.0f, 0.5f, 0.75f, "Hardness"},
        {2082, false, 0.5f, 0.5f, 0.45f, "Spacing"},
    };
    for (const auto& c : cases) {
        App().MouseWheelSensitivity = c.Sensitivity;
        float* value = c.Option == std::string("Size")       ? Brush.GetSizePtr()
                       : c.Option == std::string("Strength") ? Brush.GetStrengthPtr()
                       : c.Option == std::string("Density")  ? Brush.GetDensityPtr()
                       : c.Option == std::string("Hardness") ? Brush.GetHardnessPtr()
                                                             : Brush.GetSpacingPtr();
        *value = c.Before;
        TakeLines();
        // The integer slot tells the command where the step came from, 1 for the wheel and 0 for a
        // key; it is not the new value.
        SetFlag(c.Number, c.Wheel ? 1 : 0);
        EXPECT_NEAR(*value, c.After, 1e-6) << c.Number << " " << c.Before;
        // The line shows the rounded percentage, so a size of 0.1088 is reported as 11.
        EXPECT_EQ(TakeLines().back(), "> Test Brush - " + std::string(c.Option) + " - " +
                                          std::to_string(static_cast<int>(std::lround(c.After * 100.0f))))
            << c.Number;
    }
    // Without the option the step does nothing.
    Use(Shaper);
    TakeLines();
    SetFlag(2073, 0);
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(ValueCommandTest, OneWheelModeAtATimeAndTheChannelNoteOnceInABox)
{
    unsigned char* modes[] = {&App().MouseWheelNavZoom, &App().MouseWheelVaryStrength, &App().MouseWheelVarySize,
                              &App().MouseWheelVaryDensity, &App().MouseWheelVaryHardness};
    // The array follows the order of numbers 2057 to 2061. Modes are not reset between rounds, so
    // from the second round on the previous mode is still on and must be switched off by the new
    // one.
    for (int32_t i = 0; i < 5; ++i) {
        SetFlag(2057 + i, 1);
        for (int32_t j = 0; j < 5; ++j) EXPECT_EQ(*modes[j], i == j ? 1 : 0) << 2057 + i;
    }
    // 2061 is the mode left on by the loop. Switching it off must not bring another one back.
    SetFlag(2061, 0);
    for (unsigned char* mode : modes) EXPECT_EQ(*mode, 0);

    // The note about channels the viewport may not show: a box the first time, then the
    // warning line; the shown channel alone says nothing.
    PaintChannelNoteShown = 0;
    SetFlag(2049, 1);
    EXPECT_TRUE(BoxTexts().empty());
    SetFlag(2051, 1);
    EXPECT_EQ(Tools().PaintChannelBump, 1);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0].rfind("These settings will cause the paint", 0), 0u);
    TakeLines();
    SetFlag(2055, 1);
    EXPECT_EQ(Tools().PaintChannelAmbient, 1);
    // The box list keeps the earlier box, so a count that is still 1 means no second box was
    // opened; the single line below takes its place.
    EXPECT_EQ(BoxTexts().size(), 1u);
    ASSERT_EQ(TakeLines().size(), 1u);
}

TEST_F(ValueCommandTest, SpecialViewsAndTilingNeedABrushImage)
{
    KVX_BrushTileManager& tiles = *M().BrushTileManager;
    tiles.HasBrushImage = 0;
    tiles.TileBrushTexture = 1;
    Views().SpecialViewMode = 1;
    // Without an image the request is refused, but the special view that was on is still switched
    // off. The next command is refused too, yet it leaves its own flag alone.
    Post(2019);
    EXPECT_EQ(Views().SpecialViewMode, 0);
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{15007, 12029}));
    Post(2015);
    EXPECT_EQ(tiles.TileBrushTexture, 1);
    EXPECT_EQ(TakeLines(), (std::vector<std::string>{
                               "! Please specify a brush image before using this feature (Brush Tile View)",
                               "! Please specify a brush image before using this feature (Tile Brush Image)"}));

    tiles.HasBrushImage = 1;
    Post(2019);
    EXPECT_EQ(Views().SpecialViewMode, 2);
    EXPECT_EQ(TakeLines().back(), "> Brush Tile View - ON");
    Post(2015);
    EXPECT_EQ(tiles.TileBrushTexture, 0);
    EXPECT_EQ(TakeLines().back(), "> Tile Brush Image - OFF");
    // Brush Tile View is still on at this point, so this also checks that one special view
    // replaces another directly, going from 2 to 1.
    Post(2018);
    EXPECT_EQ(Views().SpecialViewMode, 1);
    EXPECT_EQ(TakeLines().back(), "> Hot Selection View -  ON");
    tiles.HasBrushImage = 0;
}

// The quick render view's fragments outlive its frames; leaving the view frees them.
TEST_F(ValueCommandTest, LeavingTheQuickRenderViewFreesItsFragmentPools)
{
    Views().SpecialViewMode = 0;
    Post(2020);
    EXPECT_EQ(Views().SpecialViewMode, 3);
    ResetQuadFragments();
    // At least one fragment must be allocated first, so that the pools hold a block. Otherwise the
    // count of 0 after leaving the view would prove nothing.
    ASSERT_NE(AllocQuadFragment(), nullptr);
    EXPECT_GT(GetQuadFragmentBlockCount(), 0);
    Post(2020);
    EXPECT_EQ(Views().SpecialViewMode, 0);
    EXPECT_EQ(GetQuadFragmentBlockCount(), 0);
    EXPECT_EQ(AllocQuadFragment(), nullptr) << "a fragment needs a reset after the pools were freed";
}

TEST_F(ValueCommandTest, TheSymmetryOffsetComesFromTheSelectedVertices)
{
    Mesh().SymmetryAxis = 0;
    // A starting offset that the vertices would not produce, so the refused command can be seen to
    // leave it alone.
    Mesh().SymmetryOffset = 0.25f;
    // Vertices 1 and 4 (x = 1) weigh enough; vertex 2 only 0.0499.
    float* weights = Mesh().GetSelectionWeights().GetData();
    weights[2] = 0.0499f;
    WEMEvent event(Figure->GetID(), 2002);
    EXPECT_FALSE(Send(event));
    EXPECT_EQ(TakeLines(), std::vector<std::string>{
                               "! Please select at least one vertex on the center line of the object 'Figure'"});
    EXPECT_FLOAT_EQ(Mesh().SymmetryOffset, 0.25f);
    weights[1] = weights[4] = 1.0f;
    weights[2] = 0.5f;
    // The same event now succeeds, because a weight of 0.5 counts as selected while 0.0499 did
    // not. With vertex 2 at x = 2, the plain mean (1 + 1 + 2) / 3 gives the expected 4/3, whereas
    // weighting by 1, 1 and 0.5 would give 1.2.
    EXPECT_TRUE(Send(event));
    EXPECT_NEAR(Mesh().SymmetryOffset, 4.0f / 3.0f, 1e-6);
    // Target 0 names no object, so the command is refused even though vertices are still selected.
    WEMEvent none(0, 2002);
    EXPECT_FALSE(Send(none));
}

} // namespace value_commands_test
