// The shell in this process: its real frames, canvas, event filter and timers on the
// display, driven by real X input (xdotool), with recording callbacks in the table. The
// toolkit starts once for the program; each test gets a laid-out, shown main frame.
#include "DisplayHelpers.h"
#include "InProcessShell.h"
#include "RecordingCallbacks.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TabletInput.h"
#include "foundation/WordList.h"
#include "gui/BaseWindowUtilitiesPanel.h"
#include "gui/EventDispatch.h"
#include "gui/KVX_WX_App.h"
#include "gui/KVX_WX_GL_Canvas.h"
#include "gui/KeyboardFunctions.h"
#include "gui/MainWindow.h"
#include "gui/ShellHosts.h"
#include "gui/WindowProperties.h"
#include "host/KVX_WindowHost.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

// Last: the X headers' macros would reach the headers above.
#include "gui/XInputTablet.h"
#include "tests/gui/XInputDevices.h"

namespace {

using namespace std::chrono_literals;
using KVX::GUI::MainWindow;

TestShellApp* g_app = nullptr;

bool StartToolkit()
{
    g_app = StartTestShell();
    return g_app != nullptr;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (const std::string skip = e2e::SkipReason(); !skip.empty()) GTEST_SKIP() << skip;
        ASSERT_TRUE(e2e::HaveProgram("xdotool")) << "xdotool is missing: scripts/deps.sh installs it";
        ASSERT_TRUE(StartToolkit()) << "the toolkit did not start on " << (display ? display : "(unset)");
        if (!g_app->GetMainWindow()) g_app->MakeFrames();
        Frame = g_app->GetMainWindow();
        ASSERT_NE(Frame, nullptr);
        Frame->ReadyToDraw = [] { return true; };
        Frame->Move(0, 0);
        Frame->Show();
        Frame->Raise();
        ASSERT_TRUE(PumpUntil(10s, [&] { return Frame->GetGLCanvas()->IsShownOnScreen(); }));
        Pump(300ms);
        Calls = std::make_unique<RecordingCallbacks>();
    }

    void TearDown() override
    {
        if (HasFailure()) {
            const std::string dir = std::string(VP_GUI_ARTEFACT_DIR);
            std::filesystem::create_directories(dir);
            const std::string shot =
                dir + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
            e2e::Display().SaveScreenshot(shot);
            std::cerr << "The in-process shell test failed: the screenshot is " << shot << "\n";
        }
        Calls.reset();
        if (g_app && g_app->GetMainWindow()) {
            g_app->GetMainWindow()->Hide();
            Pump(50ms);
        }
    }

    // A canvas point in root-window pixels.
    wxPoint OnCanvas(int x, int y) const { return Frame->GetGLCanvas()->GetScreenPosition() + wxPoint(x, y); }
    void MoveTo(const wxPoint& p)
    {
        ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)}));
        Pump(50ms);
    }
    static std::vector<RecordedCall> Input()
    {
        std::vector<RecordedCall> out;
        for (const RecordedCall& c : RecordedCalls())
            if (c.Slot != "passive" && c.Slot != "reshape") out.push_back(c);
        return out;
    }

    MainWindow* Frame = nullptr;
    std::unique_ptr<RecordingCallbacks> Calls;
};

} // namespace

TEST_F(ShellTest, KeysOverTheCanvasReachTheEngineOnceEachKeypadDigitsAsDigitsLettersAsTyped)
{
    MoveTo(OnCanvas(200, 200));
    ASSERT_TRUE(e2e::Xdo({"click", "1"}));
    Pump(300ms);
    RecordedCalls().clear();
    // Num Lock on: the keypad types digits.
    ASSERT_TRUE(e2e::Xdo({"key", "Num_Lock"}));
    ASSERT_TRUE(e2e::Xdo({"key", "--delay", "40", "a", "KP_0", "KP_7", "F5", "Left", "Delete", "shift+b"}));
    ASSERT_TRUE(e2e::Xdo({"key", "Num_Lock"}));
    PumpUntil(5s, [] { return RecordingCallbacks::Of("key").size() + RecordingCallbacks::Of("special").size() >= 7; });
    Pump(200ms);
    const std::vector<RecordedCall> keys = {
        {"key", 'a', 0, 0}, {"key", '0', 0, 0}, {"key", '7', 0, 0}, {"key", 127, 0, 0}, {"key", 'B', 0, 0}};
    EXPECT_EQ(RecordingCallbacks::Of("key"), keys);
    const std::vector<RecordedCall> special = {{"special", WXK_F5, 0, 0}, {"special", WXK_LEFT, 0, 0}};
    EXPECT_EQ(RecordingCallbacks::Of("special"), special);
    EXPECT_TRUE(RecordingCallbacks::Of("mouse").empty());
}

// The engine runs under a modal box: what is typed into the box's field is the box's alone.
TEST_F(ShellTest, KeysTypedIntoABoxReachItsFieldAndNeverTheEngine)
{
    auto* box = new wxTextEntryDialog(Frame, wxEmptyString, "Name the item", wxEmptyString);
    box->Show();
    ASSERT_TRUE(PumpUntil(10s, [&] { return box->IsShownOnScreen(); }));
    Pump(200ms);
    e2e::Display x;
    const e2e::WindowInfo shown = x.Find("Name the item", getpid());
    ASSERT_TRUE(shown.Viewable);
    ASSERT_TRUE(PumpUntil(10s, [&] {
        if (x.Focused() != shown.Id) x.GiveFocus(shown.Id);
        Pump(100ms);
        return x.Focused() == shown.Id;
    }));
    Pump(200ms);
    RecordedCalls().clear();
    ASSERT_TRUE(e2e::Xdo({"key", "--delay", "40", "a", "b", "F5", "Left"}));
    // The box's own value follows its field only on OK: the field is read.
    wxTextCtrl* field = nullptr;
    for (wxWindow* child : box->GetChildren())
        if (!field) field = dynamic_cast<wxTextCtrl*>(child);
    ASSERT_NE(field, nullptr);
    PumpUntil(5s, [&] { return field->GetValue() == "ab"; });
    Pump(200ms);
    EXPECT_EQ(KVX::GUI::WxToCString(field->GetValue()), "ab");
    EXPECT_TRUE(RecordingCallbacks::Of("key").empty());
    EXPECT_TRUE(RecordingCallbacks::Of("special").empty());
    box->Destroy();
    Pump(50ms);
}

TEST_F(ShellTest, ControlLeftIsARightPressAndADoubleClickIsPressReleaseDoubleClick)
{
    const wxPoint p = OnCanvas(300, 150);
    MoveTo(p);
    RecordedCalls().clear();
    ASSERT_TRUE(e2e::Xdo({"keydown", "ctrl"}));
    ASSERT_TRUE(e2e::Xdo({"click", "1"}));
    ASSERT_TRUE(e2e::Xdo({"keyup", "ctrl"}));
    Pump(300ms);
    MoveTo(p + wxPoint(6, 4)); // the motion after the dropped release delivers it
    PumpUntil(3s, [] { return RecordingCallbacks::Of("mouse").size() >= 2; });
    const std::vector<RecordedCall> right = {{"mouse", 2, 0, 300, 150}, {"mouse", 2, 1, 306, 154}};
    EXPECT_EQ(Input(), right);

    RecordedCalls().clear();
    ASSERT_TRUE(e2e::Xdo({"click", "--repeat", "2", "--delay", "60", "1"}));
    PumpUntil(3s, [] { return RecordingCallbacks::Of("double").size() >= 1; });
    Pump(300ms);
    const std::vector<RecordedCall> twice = {
        {"mouse", 0, 0, 306, 154}, {"mouse", 0, 1, 306, 154}, {"double", 0, 306, 154}};
    EXPECT_EQ(Input(), twice);

    // A right click opens the tool menu over the canvas and never reaches the engine.
    RecordedCalls().clear();
    KVX::GUI::EventDispatch* dispatch = g_app->GetCommandDispatcher();
    ASSERT_NE(dispatch, nullptr);
    bool menu = false;
    dispatch->ShowContextMenu = [&](wxWindow* control, wxMenu&) { menu = control == Frame->GetGLCanvas(); };
    ASSERT_TRUE(e2e::Xdo({"click", "3"}));
    PumpUntil(3s, [&] { return menu; });
    Pump(300ms);
    dispatch->ShowContextMenu = nullptr;
    EXPECT_TRUE(menu) << "no tool menu";
    EXPECT_TRUE(Input().empty());
}

// Each drag motion the toolkit delivers reaches the engine in its order, each place once.
TEST_F(ShellTest, ADragReachesTheEngineAsItsMotionsArrive)
{
    const wxPoint p = OnCanvas(100, 100);
    MoveTo(p);
    RecordedCalls().clear();
    ASSERT_TRUE(e2e::Xdo({"mousedown", "1"}));
    Pump(100ms);
    for (int i = 1; i <= 20; ++i)
        ASSERT_TRUE(e2e::Xdo({"mousemove", std::to_string(p.x + i * 5), std::to_string(p.y)}));
    Pump(200ms);
    const std::vector<RecordedCall> drags = RecordingCallbacks::Of("motion");
    ASSERT_GE(drags.size(), 1u);
    EXPECT_LE(drags.size(), 20u);
    for (size_t i = 1; i < drags.size(); ++i) EXPECT_GT(drags[i].A, drags[i - 1].A) << "motion " << i;
    EXPECT_EQ(drags.back(), (RecordedCall{"motion", 200, 100}));
    ASSERT_TRUE(e2e::Xdo({"mouseup", "1"}));
    Pump(200ms);
    const std::vector<RecordedCall> mouse = RecordingCallbacks::Of("mouse");
    ASSERT_EQ(mouse.size(), 2u);
    EXPECT_EQ(mouse[0], (RecordedCall{"mouse", 0, 0, 100, 100}));
    EXPECT_EQ(mouse[1], (RecordedCall{"mouse", 0, 1, 200, 100}));
    // The release brings the engine to where the drag ended, just before it.
    const std::vector<RecordedCall>& all = RecordedCalls();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], (RecordedCall{"motion", 200, 100}));
}

// A busy program handles input late: each motion counts with the buttons it was made with,
// not with those held when it is handled.
TEST_F(ShellTest, MotionsThatWaitedInTheQueueKeepTheirOwnButtons)
{
    const wxPoint a = OnCanvas(100, 100), b = OnCanvas(140, 120), c = OnCanvas(220, 160);
    MoveTo(OnCanvas(60, 60));
    RecordedCalls().clear();
    // The move to a is handled while the button is already down: still no drag.
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(a.x), std::to_string(a.y)}));
    ASSERT_TRUE(e2e::Xdo({"mousedown", "1"}));
    Pump(200ms);
    const std::vector<RecordedCall> pressed = {{"mouse", 0, 0, 100, 100}};
    EXPECT_EQ(Input(), pressed);
    // The drag is handled after the button went up: it still ends where the button went up,
    // with its one release.
    RecordedCalls().clear();
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(b.x), std::to_string(b.y)}));
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(c.x), std::to_string(c.y)}));
    ASSERT_TRUE(e2e::Xdo({"mouseup", "1"}));
    Pump(300ms);
    const std::vector<RecordedCall> input = Input();
    const std::vector<RecordedCall> mouse = RecordingCallbacks::Of("mouse");
    const std::vector<RecordedCall> released = {{"mouse", 0, 1, 220, 160}};
    EXPECT_EQ(mouse, released);
    ASSERT_GE(input.size(), 2u);
    EXPECT_EQ(input[input.size() - 2], (RecordedCall{"motion", 220, 160}));
}

// A busy program handles a click late, maybe while the user already holds Control for a
// shortcut: the click stays the plain one it was, with the keys of its own moment.
TEST_F(ShellTest, AClickHandledWhileControlIsHeldKeepsTheKeysItWasMadeWith)
{
    const wxPoint p = OnCanvas(300, 150);
    MoveTo(p);
    RecordedCalls().clear();
    KVX::GUI::HostCallbackTable().Mouse = [](int b, int s, int x, int y) {
        RecordedCalls().push_back({"mouse", b, s, x, y});
        RecordedCalls().push_back({"modifiers", int(KVX::GUI::GetModifierKeys())});
    };
    ASSERT_TRUE(e2e::Xdo({"click", "1"}));
    ASSERT_TRUE(e2e::Xdo({"keydown", "ctrl"}));
    Pump(300ms); // the click's events, with Control down now
    ASSERT_TRUE(e2e::Xdo({"keyup", "ctrl"}));
    Pump(100ms);
    const std::vector<RecordedCall> plain = {
        {"mouse", 0, 0, 300, 150}, {"modifiers", 0}, {"mouse", 0, 1, 300, 150}, {"modifiers", 0}};
    std::vector<RecordedCall> input;
    for (const RecordedCall& c : Input())
        if (c.Slot == "mouse" || c.Slot == "modifiers") input.push_back(c);
    EXPECT_EQ(input, plain);
}

TEST_F(ShellTest, RequestsBetweenTwoTicksGiveOneRepaint)
{
    Pump(200ms);
    int before = DisplayCalls();
    Pump(150ms);
    EXPECT_EQ(DisplayCalls(), before) << "repaints without a request";
    for (int i = 0; i < 30; ++i) RequestRedraw();
    EXPECT_TRUE(Frame->IsRedrawPending());
    PumpUntil(2s, [&] { return DisplayCalls() > before; });
    Pump(150ms);
    EXPECT_EQ(DisplayCalls(), before + 1);
    EXPECT_FALSE(Frame->IsRedrawPending());
}

// An idle pass sends idle and update-UI events only to a window that asked for them: the
// menu frame's pages hold too many windows to search each one's handlers after every event.
TEST_F(ShellTest, IdlePassesReachOnlyTheWindowsThatAskForThem)
{
    wxWindow* canvas = Frame->GetGLCanvas();
    int idles = 0, updates = 0;
    const auto countIdle = [&idles](wxIdleEvent& event) {
        ++idles;
        event.Skip();
    };
    const auto countUpdate = [&updates](wxUpdateUIEvent& event) {
        ++updates;
        event.Skip();
    };
    canvas->Bind(wxEVT_IDLE, countIdle);
    canvas->Bind(wxEVT_UPDATE_UI, countUpdate);
    const long style = canvas->GetExtraStyle();
    for (int i = 0; i < 3; ++i) wxTheApp->ProcessIdle();
    EXPECT_EQ(idles, 0);
    EXPECT_EQ(updates, 0);
    canvas->SetExtraStyle(style | wxWS_EX_PROCESS_IDLE | wxWS_EX_PROCESS_UI_UPDATES);
    for (int i = 0; i < 3; ++i) wxTheApp->ProcessIdle();
    EXPECT_GT(idles, 0) << "a window that asks gets them";
    EXPECT_GT(updates, 0);
    canvas->SetExtraStyle(style);
    canvas->Unbind(wxEVT_IDLE, countIdle);
    canvas->Unbind(wxEVT_UPDATE_UI, countUpdate);
}

TEST_F(ShellTest, SizeEventsRelayOutOnceAQuarterSecondAfterTheLast)
{
    using Clock = std::chrono::steady_clock;
    // The server's size events reach the frame when they reach it, on a loaded machine with
    // pauses of their own: each is stamped with its time and the layouts made before it.
    struct SizeEvent {
        Clock::time_point At;
        int Layouts;
    };
    std::vector<SizeEvent> events;
    const auto record = [&](wxSizeEvent& event) {
        events.push_back({Clock::now(), Frame->LayoutCount});
        event.Skip();
    };
    Frame->Bind(wxEVT_SIZE, record);
    for (int i = 1; i <= 5; ++i) {
        Frame->SetSize(820 + 20 * i, 640 + 10 * i);
        Pump(40ms);
    }
    // A layout seen within 0.2 s of the last size event came too early.
    bool early = false;
    const auto quiet = [&] {
        if (events.empty()) return false;
        const auto since = Clock::now() - events.back().At;
        if (since < 200ms && Frame->LayoutCount > events.back().Layouts) early = true;
        return since > 1s;
    };
    PumpUntil(5s, quiet);
    Frame->Unbind(wxEVT_SIZE, record);
    ASSERT_FALSE(events.empty()) << "no size event";
    for (size_t i = 1; i < events.size(); ++i) {
        if (events[i].At - events[i - 1].At < 240ms) {
            EXPECT_EQ(events[i].Layouts, events[i - 1].Layouts) << "laid out while the size was still changing";
        }
    }
    EXPECT_FALSE(early) << "laid out less than a quarter second after the last size event";
    PumpUntil(3s, [&] { return Frame->LayoutCount > events.back().Layouts; });
    // The canvas takes its new size, and the engine hears of it, when the toolkit gets to it.
    const auto reshapedToCanvas = [&] {
        const wxSize canvas = Frame->GetGLCanvas()->GetSize();
        const std::vector<RecordedCall> reshapes = RecordingCallbacks::Of("reshape");
        return !reshapes.empty() && reshapes.back() == RecordedCall{"reshape", canvas.GetWidth(), canvas.GetHeight()};
    };
    PumpUntil(5s, reshapedToCanvas);
    Pump(300ms);
    EXPECT_EQ(Frame->LayoutCount, events.back().Layouts + 1);
    const wxSize canvas = Frame->GetGLCanvas()->GetSize();
    const wxSize client = Frame->GetClientSize();
    EXPECT_EQ(canvas.GetWidth(), client.GetWidth() / 16 * 16);
    EXPECT_EQ(canvas.GetHeight(), (client.GetHeight() - 130) / 16 * 16);
    EXPECT_TRUE(reshapedToCanvas()) << "the engine was not told the canvas's size";
}

TEST_F(ShellTest, TheStripMarksFlashesKeepsFortyAndWraps)
{
    wxListBox* status = Frame->GetStatusList();
    wxListBox* details = Frame->GetDetailsList();
    status->Clear();
    WEMSystem().ShowStatus("%s", "Saved [b]map[2].png[/b]");
    ASSERT_GE(status->GetCount(), 1u);
    EXPECT_EQ(status->GetString(0), "> Saved map[2].png");
    const unsigned count = status->GetCount();
    WEMSystem().ShowStatusIfNew("%s", "Saved [b]map[2].png[/b]");
    EXPECT_EQ(status->GetCount(), count) << "a repeat is not added again";
    EXPECT_TRUE(Frame->IsStatusListFlashing());
    WEMSystem().ShowWarning("%s", "Saved [b]map[2].png[/b]");
    EXPECT_EQ(status->GetString(0), "! Saved map[2].png") << "a warning is no repeat of a status line";

    for (int i = 0; i < 45; ++i) WEMSystem().ShowStatus("line %d", i);
    EXPECT_EQ(status->GetCount(), 40u);
    EXPECT_EQ(status->GetString(0), "> line 44");

    const std::string wide(300, 'w');
    WEMSystem().ShowStatus("%s", wide.c_str());
    unsigned parts = 0;
    std::string joined;
    while (parts < status->GetCount() && joined.size() < wide.size() + 2)
        joined += KVX::GUI::WxToCString(status->GetString(parts++));
    EXPECT_GT(parts, 1u) << "a line wider than the list is not wrapped";
    EXPECT_EQ(joined, "> " + wide) << "the first part is on top, the rest below in order";

    WEMSystem().ShowDetails("%s", "first\n\nthird");
    ASSERT_EQ(details->GetCount(), 3u);
    EXPECT_EQ(details->GetString(1), "");

    // Lines of a worker thread reach the list on this thread, in their order.
    std::thread worker([] {
        for (int i = 0; i < 20; ++i) WEMSystem().ShowStatus("worker %d", i);
    });
    worker.join();
    PumpUntil(2s, [&] { return status->GetString(0) == "> worker 19"; });
    for (int i = 0; i < 20; ++i) EXPECT_EQ(status->GetString(unsigned(i)), wxString::Format("> worker %d", 19 - i));
}

TEST_F(ShellTest, WindowNamesCarryPropertiesAsWords)
{
    using namespace KVX::GUI;
    auto* button =
        new wxButton(Frame, wxID_ANY, "B", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    SetWindowID(button, 69999);
    EXPECT_EQ(button->GetId(), 69999);
    EXPECT_EQ(GetWindowIDProperty(button), -1);
    SetWindowID(button, 70123);
    AddWindowFlag(button, "ANIMATE_CLICK");
    SetStringWindowProperty(button, "ToggleMenuFrame", "CALLBACK_NAME");
    EXPECT_EQ(button->GetName(), "button KVX_ID=70123 ANIMATE_CLICK CALLBACK_NAME=ToggleMenuFrame");
    EXPECT_TRUE(HasWindowFlag(button, "kvx_id"));
    EXPECT_EQ(GetStringWindowProperty(button, "CALLBACK_NAME"), "ToggleMenuFrame");
    SetIntWindowProperty(button, "KVX_ID", -3);
    wxCommandEvent click(wxEVT_BUTTON, 4242);
    click.SetEventObject(button);
    EXPECT_EQ(GetWindowID(click), 4242) << "a negative KVX_ID gives the event's id";
    EXPECT_FALSE(HasWindowFlag(nullptr, "KVX_ID"));

    const int id = GetReshapeID(button);
    EXPECT_EQ(GetReshapeID(button), id);
    EXPECT_NE(GetReshapeID(Frame->GetGLCanvas()), id);
    button->SetSize(50, 20);
    int w = 0, h = 0;
    GetUnscaledSize(button, w, h);
    EXPECT_EQ(w, 50);
    UnscaledGeometryMap()[id] = {button, 0, 0, 40, 10, 15, "button"};
    GetUnscaledSize(button, w, h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 10);
    UnscaledGeometryMap().erase(id);
    EXPECT_EQ(WxToCString(wxString::FromUTF8("M\xc3\xbcller")), "M\xc3\xbcller");
    button->Destroy();

    // The panel base's columns come from its unscaled width.
    auto* panel = new BaseWindowUtilitiesPanel(Frame, wxPoint(0, 0), wxSize(400, 50));
    panel->ComputeColumnWidths();
    EXPECT_EQ(panel->ControlWidthHalf, 180);
    EXPECT_EQ(panel->ControlWidthThird, 120);
    EXPECT_EQ(panel->LabelledWidthThird, 85);
    EXPECT_EQ(panel->LabelledWidthHalf, 128);
    panel->Destroy();
}

// A flag is a word that begins with the key, in any case: the quick answer for a name that
// lacks the key's letters agrees with a reading of every word.
TEST_F(ShellTest, AWindowFlagIsAWordBeginningWithTheKeyInAnyCase)
{
    using namespace KVX::GUI;
    auto* panel = new wxPanel(Frame, wxID_ANY);
    const struct {
        const char* Name;
        const char* Key;
        bool Has;
    } cases[] = {
        {"panel KEPT_PAGE", "KEPT_PAGE", true},
        {"panel kept_page", "KEPT_PAGE", true},
        {"panel KEPT_PAGES", "KEPT_PAGE", true},
        {"panel NOT_KEPT_PAGE", "KEPT_PAGE", false},
        {"panel KEPT_PAG", "KEPT_PAGE", false},
        {"panel uniqueReshapeID=12 NO_SCALE_HEIGHT", "no_scale_height", true},
        {"panel CALLBACK_NAME=PRESERVE_RATIO", "PRESERVE_RATIO", false},
        {"panel \"two words\" PRESERVE_RATIO", "PRESERVE_RATIO", true},
        {"", "KEPT_PAGE", false},
        {"panel", "", true},
    };
    for (const auto& c : cases) {
        panel->SetName(c.Name);
        EXPECT_EQ(HasWindowFlag(panel, c.Key), c.Has) << c.Name << " / " << c.Key;
        EXPECT_EQ(HasWindowFlag(panel, c.Key), TWEMPropertyList(c.Name).Has(c.Key)) << c.Name << " / " << c.Key;
    }
    panel->Destroy();
}

TEST_F(ShellTest, ThePointerPositionIsReadFromAnyThread)
{
    MoveTo(OnCanvas(123, 45));
    PumpUntil(2s, [] { return !RecordingCallbacks::Of("passive").empty(); });
    int x = -1, y = -1;
    bool known = false;
    std::thread sampler([&] { known = GetPointerPosition(x, y); });
    sampler.join();
    EXPECT_TRUE(known);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 45);
}

// Xvfb has no pen: the tablet backend reads the display's devices and finds no pressure
// device, no tablet is present, and a click passes the hook to the engine at full pressure.
// With a pen described beside the display's own pointers, the context opens on the canvas
// and a real motion of the virtual pointer sets full pressure after the pen's light touch.
TEST_F(ShellTest, TheTabletBackendFindsNoPenHereAndFollowsTheDeviceThatMovesThePointer)
{
    using namespace xinput_test;
    KVX::GUI::XInputTablet* tablet = KVX::GUI::AttachedXInputTablet();
    ASSERT_NE(tablet, nullptr) << "the tablet backend did not start on the canvas";
    EXPECT_TRUE(tablet->IsConnected());
    const std::vector<int> pointers = tablet->GetPointers();
    EXPECT_FALSE(pointers.empty()); // the virtual pointer that xdotool moves
    EXPECT_FALSE(tablet->HasPressureDevice());
    EXPECT_FALSE(tablet->IsContextOpen());
    EXPECT_FALSE(IsTabletAvailable());
    MoveTo(OnCanvas(250, 120));
    RecordedCalls().clear();
    ASSERT_TRUE(e2e::Xdo({"click", "1"}));
    PumpUntil(3s, [] { return RecordingCallbacks::Of("mouse").size() >= 2; });
    const std::vector<RecordedCall> click = {{"mouse", 0, 0, 250, 120}, {"mouse", 0, 1, 250, 120}};
    EXPECT_EQ(RecordingCallbacks::Of("mouse"), click);
    EXPECT_EQ(GetTabletPressure(), 1.0f);

    constexpr int Pen = 90;
    constexpr Atom Pressure = 301;
    const auto describe = [&](bool withPen) {
        DeviceList list;
        for (const int id : pointers) list.Add(id, XISlavePointer, {});
        if (withPen) list.Add(Pen, XISlavePointer, {{2, Pressure, 0, 1023}});
        tablet->SetDevices(list.Data(), list.Count(), Pressure);
        tablet->Deliver();
    };
    describe(true);
    ASSERT_TRUE(IsTabletAvailable());
    ASSERT_TRUE(tablet->IsContextOpen());
    tablet->HandEvent(*Event(XI_Motion, Pen, Pen, {{2, 256}}));
    EXPECT_NEAR(GetTabletPressure(), 0.25f, 0.01f); // the default curve's small cutoff
    MoveTo(OnCanvas(300, 140));
    EXPECT_TRUE(PumpUntil(3s, [] { return GetTabletPressure() == 1.0f; })) << "the pointer's motion was not read";
    describe(false);
    EXPECT_FALSE(IsTabletAvailable());
    EXPECT_FALSE(tablet->IsContextOpen());
}

// Last: an allowed close destroys the frame (the next test would make new frames).
TEST_F(ShellTest, OnlyTheCallbacksAllowClosesTheFrameAndThenEmptiesTheTable)
{
    KVX::GUI::ClearHostCallbacks();
    Frame->Close();
    Pump(200ms);
    ASSERT_EQ(g_app->GetMainWindow(), Frame) << "closed without a close callback";

    Calls.reset(); // the old recorder empties the table as it goes
    Calls = std::make_unique<RecordingCallbacks>();
    CloseAnswer() = false;
    Frame->Close();
    Pump(200ms);
    ASSERT_EQ(g_app->GetMainWindow(), Frame) << "closed against the callback's veto";
    EXPECT_EQ(RecordingCallbacks::Of("close").size(), 1u);

    CloseAnswer() = true;
    Frame->Close();
    PumpUntil(3s, [] { return g_app->GetMainWindow() == nullptr; });
    EXPECT_EQ(g_app->GetMainWindow(), nullptr);
    EXPECT_EQ(KVX::GUI::AttachedXInputTablet(), nullptr) << "the tablet outlived its canvas";
    const KVX_HostCallbacks& table = KVX::GUI::HostCallbackTable();
    EXPECT_EQ(table.Display, nullptr);
    EXPECT_EQ(table.Mouse, nullptr);
    EXPECT_EQ(table.Close, nullptr);
}
