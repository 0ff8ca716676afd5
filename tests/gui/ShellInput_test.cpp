// The canvas' button rules, the keyboard functions and the key states other threads read,
// without a display: the real rules and tables, with the canvas' capture and repaint
// requests counted.
#include "RecordingCallbacks.h"
#include "foundation/TWEMSystem.h"
#include "gui/CanvasInput.h"
#include "gui/KeyboardFunctions.h"
#include "gui/ShellHosts.h"

#include <gtest/gtest.h>

#include <wx/defs.h>

#include <thread>

using namespace KVX::GUI;

namespace {

class CountingPort : public CanvasPort {
public:
    void TakeCapture() override { Captured = true; }
    void DropCapture() override { Captured = false; }
    bool HoldsCapture() const override { return Captured; }
    void RequestRepaint() override { ++Repaints; }
    bool Captured = false;
    int Repaints = 0;
};

class CanvasInputTest : public ::testing::Test {
protected:
    RecordingCallbacks Calls;
    CountingPort Port;
    CanvasInput Input{Port};
};

} // namespace

TEST_F(CanvasInputTest, EveryPressReachesTheEngineWithExactlyOneRelease)
{
    Input.LeftPress(10, 20, false);
    EXPECT_TRUE(Port.Captured);
    Input.LeftPress(11, 21, false); // a second press while one is held
    Input.LeftRelease(12, 22);
    Input.LeftRelease(13, 23); // a release in the idle state
    const std::vector<RecordedCall> want = {{"mouse", 0, 0, 10, 20}, {"mouse", 0, 1, 12, 22}};
    EXPECT_EQ(RecordingCallbacks::Of("mouse"), want);
    EXPECT_FALSE(Port.Captured);
    EXPECT_EQ(Input.ButtonState(), CanvasInput::Idle);
    EXPECT_GE(Port.Repaints, 1);
}

TEST_F(CanvasInputTest, ControlLeftIsARightPressReleasedByTheNextMotion)
{
    Input.LeftPress(5, 6, true);
    Input.LeftRelease(5, 6); // dropped: the button held is the right one
    EXPECT_EQ(RecordingCallbacks::Of("mouse"), (std::vector<RecordedCall>{{"mouse", 2, 0, 5, 6}}));
    Input.Motion(7, 8, false);
    const std::vector<RecordedCall> want = {{"mouse", 2, 0, 5, 6}, {"mouse", 2, 1, 7, 8}};
    EXPECT_EQ(RecordingCallbacks::Of("mouse"), want);
    EXPECT_TRUE(RecordingCallbacks::Of("passive").empty()) << "the resync motion is no hover";
    EXPECT_FALSE(Port.Captured);
}

TEST_F(CanvasInputTest, ADoubleClickGivesPressReleaseDoubleClick)
{
    // The toolkit's order: down, up, double click (the second down), up.
    Input.LeftPress(30, 40, false);
    Input.LeftRelease(30, 40);
    Input.DoubleClick(30, 40);
    Input.LeftRelease(30, 40);
    const std::vector<RecordedCall> want = {{"mouse", 0, 0, 30, 40}, {"mouse", 0, 1, 30, 40}, {"double", 0, 30, 40}};
    EXPECT_EQ(RecordedCalls(), want);
}

TEST_F(CanvasInputTest, ALostCaptureReleasesAtTheLastPosition)
{
    for (bool control : {false, true}) {
        RecordedCalls().clear();
        Input.LeftPress(1, 2, control);
        Input.Motion(50, 60, true);
        Input.ReleaseResync();
        const int button = control ? 2 : 0;
        const std::vector<RecordedCall> want = {
            {"mouse", button, 0, 1, 2}, {"motion", 50, 60}, {"mouse", button, 1, 50, 60}};
        EXPECT_EQ(RecordedCalls(), want) << "control " << control;
        Input.ReleaseResync(); // idle: nothing more
        EXPECT_EQ(RecordedCalls().size(), want.size());
    }
    // Before a made-up release after a drag the engine sees the place where a motion found
    // the button up: a drop lands there.
    RecordedCalls().clear();
    Input.LeftPress(1, 2, false);
    Input.Motion(30, 40, true);
    Input.Motion(35, 45, false);
    const std::vector<RecordedCall> want = {
        {"mouse", 0, 0, 1, 2}, {"motion", 30, 40}, {"motion", 35, 45}, {"mouse", 0, 1, 35, 45}};
    EXPECT_EQ(RecordedCalls(), want);
}

// Each drag motion reaches the engine as it comes, the same place once; no paint is waited for.
TEST_F(CanvasInputTest, ADragForwardsEachMotionAsItArrives)
{
    Input.LeftPress(0, 0, false);
    for (int i = 1; i <= 3; ++i) Input.Motion(i, i, true);
    Input.Motion(3, 3, true);
    EXPECT_EQ(RecordingCallbacks::Of("motion"),
              (std::vector<RecordedCall>{{"motion", 1, 1}, {"motion", 2, 2}, {"motion", 3, 3}}));
    // Released where the engine saw the pointer last, the release comes alone.
    const size_t before = RecordedCalls().size();
    Input.LeftRelease(3, 3);
    EXPECT_EQ(RecordedCalls().size(), before + 1);
    // The system may fold the last motion into the release: the release brings it.
    Input.LeftPress(0, 0, false);
    Input.LeftRelease(9, 0);
    const std::vector<RecordedCall> folded(RecordedCalls().end() - 3, RecordedCalls().end());
    EXPECT_EQ(folded, (std::vector<RecordedCall>{{"mouse", 0, 0, 0, 0}, {"motion", 9, 0}, {"mouse", 0, 1, 9, 0}}));
    // A made-up release without a drag brings no motion.
    Input.LeftPress(4, 4, true);
    Input.ReleaseResync();
    const std::vector<RecordedCall> still(RecordedCalls().end() - 2, RecordedCalls().end());
    EXPECT_EQ(still, (std::vector<RecordedCall>{{"mouse", 2, 0, 4, 4}, {"mouse", 2, 1, 4, 4}}));
}

// The repaint tick reads the pointer while the button is held: a place the toolkit's motions
// never brought becomes the drag's newest motion; the same place, or no held button, nothing.
TEST_F(CanvasInputTest, APointerReadWhileTheButtonIsHeldMovesTheDragOn)
{
    Input.HeldPointer(7, 7);
    EXPECT_TRUE(RecordingCallbacks::Of("motion").empty()) << "no button held";
    Input.LeftPress(0, 0, false);
    Input.Motion(4, 4, true);
    Input.HeldPointer(4, 4);
    EXPECT_EQ(RecordingCallbacks::Of("motion"), (std::vector<RecordedCall>{{"motion", 4, 4}}));
    Input.HeldPointer(9, 6);
    EXPECT_EQ(RecordingCallbacks::Of("motion").back(), (RecordedCall{"motion", 9, 6}));
    // The motions the toolkit held back come after the read: up to the one at the place
    // read they would take the drag back; those after it go on. The one at the place read
    // is the motion the read found done (the latency log marks it).
    EXPECT_TRUE(Input.PlaceSentByRead(9, 6));
    EXPECT_FALSE(Input.PlaceSentByRead(5, 5));
    for (const auto& [x, y] : {std::pair{5, 5}, {7, 5}, {9, 6}, {12, 8}}) Input.Motion(x, y, true);
    EXPECT_EQ(RecordingCallbacks::Of("motion"),
              (std::vector<RecordedCall>{{"motion", 4, 4}, {"motion", 9, 6}, {"motion", 12, 8}}));
    EXPECT_FALSE(Input.PlaceSentByRead(12, 8)) << "sent by its own motion";
    // A read that finds the held motions' last place moved on again skips to it anew.
    Input.HeldPointer(15, 9);
    Input.Motion(13, 8, true);
    Input.LeftRelease(15, 9);
    EXPECT_EQ(RecordingCallbacks::Of("motion").size(), 4u) << "the release comes where the drag was";
    EXPECT_EQ(RecordingCallbacks::Of("motion").back(), (RecordedCall{"motion", 15, 9}));
}

// The wheel gives one step a notch: two notches the toolkit sent as one event are two steps,
// so that two notches back undo them; parts of a notch add up in one direction only.
TEST_F(CanvasInputTest, HoverIsPassiveAndTheWheelGivesAStepANotch)
{
    Input.Motion(3, 4, false);
    for (int rotation : {240, -120, 0, 60, 59, 1, 100, -30, -90}) Input.Wheel(3, 4, rotation, 120);
    EXPECT_EQ(RecordingCallbacks::Of("passive"), (std::vector<RecordedCall>{{"passive", 3, 4}}));
    const std::vector<RecordedCall> want = {{"wheel", 1, 3, 4}, {"wheel", 1, 3, 4}, {"wheel", -1, 3, 4},
                                            {"wheel", 0, 3, 4}, {"wheel", 1, 3, 4}, {"wheel", -1, 3, 4}};
    EXPECT_EQ(RecordingCallbacks::Of("wheel"), want);
}

TEST_F(CanvasInputTest, AToolStrokeKeepsTheCaptureUntilItEndsAndTheButtonsCaptureUntilTheRelease)
{
    // A stroke applied with Enter: after the release the canvas still takes the pointer,
    // hovering goes to the engine, and the capture ends with the stroke.
    Input.LeftPress(1, 2, false);
    Input.SetToolHold(true);
    Input.LeftRelease(3, 4);
    EXPECT_TRUE(Port.Captured);
    Input.Motion(-40, 5, false);
    EXPECT_EQ(RecordingCallbacks::Of("passive"), (std::vector<RecordedCall>{{"passive", -40, 5}}));
    Input.SetToolHold(false);
    EXPECT_FALSE(Port.Captured);
    // A stroke that ends while the button is still down leaves the button's capture to
    // its release.
    Input.LeftPress(5, 6, false);
    Input.SetToolHold(true);
    Input.SetToolHold(false);
    EXPECT_TRUE(Port.Captured);
    Input.LeftRelease(7, 8);
    EXPECT_FALSE(Port.Captured);
    EXPECT_EQ(RecordingCallbacks::Of("mouse").size(), 4u);
}

TEST(KeyboardFunctionsTest, SpecialAndModifierCodes)
{
    struct Case {
        int Code;
        bool Special, Modifier;
    };
    const Case cases[] = {
        {WXK_END, true, false},   {WXK_DOWN, true, false},    {WXK_INSERT, true, false},   {WXK_F1, true, false},
        {WXK_F12, true, false},   {WXK_F13, false, false},    {WXK_PAGEUP, true, false},   {WXK_PAGEDOWN, true, false},
        {WXK_HELP, false, false}, {WXK_DELETE, false, false}, {WXK_NUMPAD0, false, false}, {WXK_SHIFT, false, true},
        {WXK_ALT, false, true},   {WXK_CONTROL, false, true}, {WXK_MENU, false, true},     {'A', false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSpecialKeyCode(c.Code), c.Special) << c.Code;
        EXPECT_EQ(IsModifierKeyCode(c.Code), c.Modifier) << c.Code;
    }
    EXPECT_EQ(WXK_F1, 340);
    EXPECT_EQ(WXK_F12, 351);
}

// The hotkeys file numbers SPECIAL1 to SPECIAL20 193 to 212; the toolkit has them elsewhere,
// and its own 193 to 212 are letters that would read back as those keys.
TEST(KeyboardFunctionsTest, HotkeysKnowTheSpecialKeysByTheFilesNumbers)
{
    const struct {
        int Toolkit, Hotkey;
    } cases[] = {
        {WXK_SPECIAL1, 193}, {WXK_SPECIAL1 + 7, 200}, {WXK_SPECIAL20, 212}, {193, 0}, {212, 0}, {192, 192}, {213, 213},
        {'Z', 'Z'},          {WXK_F3, WXK_F3}};
    for (const auto& c : cases) EXPECT_EQ(HotkeyKeyCode(c.Toolkit), c.Hotkey) << c.Toolkit;
}

TEST(KeyboardFunctionsTest, KeypadKeysBecomeTheirCharactersAndOtherWideCodesAreDropped)
{
    struct Case {
        int Code;
        EngineKey::Kind What;
        int Engine;
    };
    const Case cases[] = {
        {'a', EngineKey::Character, 'a'},
        {WXK_NUMPAD0, EngineKey::Character, '0'},
        {WXK_NUMPAD9, EngineKey::Character, '9'},
        {WXK_NUMPAD_DECIMAL, EngineKey::Character, '.'},
        {WXK_NUMPAD_ADD, EngineKey::Character, '+'},
        {WXK_NUMPAD_ENTER, EngineKey::Character, '\r'},
        {WXK_NUMPAD_DELETE, EngineKey::Character, WXK_DELETE},
        {WXK_NUMPAD_LEFT, EngineKey::Special, WXK_LEFT},
        {WXK_NUMPAD_PAGEDOWN, EngineKey::Special, WXK_PAGEDOWN},
        {WXK_F5, EngineKey::Special, WXK_F5},
        {WXK_SHIFT, EngineKey::Modifier, WXK_SHIFT},
        // Once forwarded as its low byte: keypad 0 (324) read as 'D'.
        {WXK_HELP, EngineKey::None, 0},
        {WXK_F13, EngineKey::None, 0},
        {WXK_PRINT, EngineKey::None, 0},
    };
    for (const Case& c : cases) {
        const EngineKey key = ClassifyKey(c.Code);
        EXPECT_EQ(key.What, c.What) << c.Code;
        if (c.What != EngineKey::None) {
            EXPECT_EQ(key.Code, c.Engine) << c.Code;
        }
    }
}

TEST(KeyboardFunctionsTest, ForwardSpecialKeyCallsTheSlotOrSwallowsWithoutOne)
{
    ClearHostCallbacks();
    EXPECT_TRUE(ForwardSpecialKey('x')) << "no slot: every key counts as handled";
    RecordingCallbacks calls;
    EXPECT_TRUE(ForwardSpecialKey(WXK_HOME));
    EXPECT_FALSE(ForwardSpecialKey('x'));
    EXPECT_EQ(RecordedCalls(), (std::vector<RecordedCall>{{"special", WXK_HOME, 0, 0}}));
}

TEST(KeyboardFunctionsTest, ModifierBitsFollowTheToolkitFlagsIntoTheMessageCentre)
{
    EXPECT_EQ(SetModifierKeys(wxMOD_SHIFT | wxMOD_META), ShiftBit);
    EXPECT_TRUE(WEMSystem().IsShiftDown());
    EXPECT_FALSE(WEMSystem().IsControlDown());
    EXPECT_EQ(SetModifierKeys(wxMOD_CONTROL | wxMOD_ALT), ControlBit | AltBit);
    EXPECT_EQ(GetModifierKeys(), ControlBit | AltBit);
    EXPECT_FALSE(WEMSystem().IsShiftDown());
    EXPECT_TRUE(WEMSystem().IsAltDown());
    SetModifierKeys(0);
    EXPECT_FALSE(WEMSystem().IsControlDown());
}

// Other threads read the modifiers as the last key event had them, asking the server
// nothing; a modifier's own press or release counts whatever the event's modifiers say.
TEST(LiveKeyStatesTest, OtherThreadsReadTheLastKeyEventsModifiersWithAModifiersOwnMove)
{
    struct Case {
        int Code;
        bool Down;
        int Modifiers;
        bool Alt, Control, Shift;
    } cases[] = {
        {'A', true, wxMOD_SHIFT, false, false, true},
        {WXK_SHIFT, false, wxMOD_SHIFT, false, false, false},
        {WXK_CONTROL, true, 0, false, true, false},
        {WXK_ALT, true, wxMOD_CONTROL, true, true, false},
        {WXK_CONTROL, false, wxMOD_CONTROL | wxMOD_ALT, true, false, false},
        {WXK_SHIFT, true, wxMOD_ALT, true, false, true},
        {'B', false, 0, false, false, false},
    };
    LiveKeyStates keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.Code << (c.Down ? " down" : " up") << " modifiers " << c.Modifiers);
        keys.FromKeyEvent(c.Code, c.Down, c.Modifiers);
        bool alt = false, control = false, shift = false;
        std::thread([&] {
            alt = keys.IsDown(platform::Key::Alt);
            control = keys.IsDown(platform::Key::Control);
            shift = keys.IsDown(platform::Key::Shift);
        }).join();
        EXPECT_EQ(alt, c.Alt);
        EXPECT_EQ(control, c.Control);
        EXPECT_EQ(shift, c.Shift);
    }
}
