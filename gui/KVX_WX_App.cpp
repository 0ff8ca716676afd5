// Map of this file:
//   start-up           OnInit and its steps, OnExit, the hosts
//   event filter       FilterEvent, hotkeys, keys for the engine, pressed labels
//   window operations  freeze and thaw, refresh, layout, the menu frame, scale, discarding
#include "gui/KVX_WX_App.h"

#include "engine_gui/EngineStart.h"
#include "core/KVX_Application.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_WorkerManager.h"
#include "core/SelfTests.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "gui/ControlHints.h"
#include "gui/ControlLocator.h"
#include "gui/EventDispatch.h"
#include "gui/FrameLog.h"
#include "gui/HostCallbackTable.h"
#include "gui/KVX_WX_GL_Canvas.h"
#include "gui/KeyboardFunctions.h"
#include "gui/MainWindow.h"
#include "gui/MenuFrame.h"
#include "gui/ShellHosts.h"
#include "gui/WindowProperties.h"
#include "gui/controls/KVXwxStaticText.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "platform/InstanceLock.h"

#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <exception>

namespace KVX::GUI {

namespace {

constexpr int32_t RelayoutEvent = 15007;
constexpr int32_t StartProjectEvent = 11004;
constexpr int32_t HideSplashEvent = 12024;
constexpr int HotkeyCancelledTextID = 1770;
constexpr const char* ProductName = "velvoraPrism";

bool g_pressAnimation = false;

// The focus window is the main frame's canvas or another window below the menu frame.
bool IsInside(const wxWindow* window, const wxWindow* ancestor)
{
    for (const wxWindow* w = window; w; w = w->GetParent())
        if (w == ancestor) return true;
    return false;
}

// The window a key came to: the toolkit sends it to the control that holds the windowing
// system's keyboard focus, while its own idea of the focus window lags behind (a frame a
// window manager activated after a box, a field made anew), and a key typed into a field
// must be judged by the field.
const wxWindow* KeyWindow(const wxKeyEvent& key)
{
    if (const auto* window = dynamic_cast<const wxWindow*>(key.GetEventObject())) return window;
    return wxWindow::FindFocus();
}

// A navigation or edit key while a tree control holds the keyboard.
bool TreeTakesKey(const wxKeyEvent& key)
{
    if (!dynamic_cast<const wxTreeCtrl*>(KeyWindow(key))) return false;
    switch (key.GetKeyCode()) {
    case WXK_UP:
    case WXK_DOWN:
    case WXK_LEFT:
    case WXK_RIGHT:
    case WXK_HOME:
    case WXK_END:
    case WXK_PAGEUP:
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_UP:
    case WXK_NUMPAD_DOWN:
    case WXK_NUMPAD_LEFT:
    case WXK_NUMPAD_RIGHT:
    case WXK_NUMPAD_HOME:
    case WXK_NUMPAD_END:
    case WXK_NUMPAD_PAGEUP:
    case WXK_NUMPAD_PAGEDOWN:
    case WXK_F2:
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: return true;
    default: return false;
    }
}

} // namespace

namespace {

int g_nestedLoops = 0;

} // namespace

NestedLoopScope::NestedLoopScope()
{
    ++g_nestedLoops;
}

NestedLoopScope::~NestedLoopScope()
{
    --g_nestedLoops;
}

bool InNestedLoop()
{
    return g_nestedLoops > 0 || IsModalDialogOpen();
}

KVX_WX_App* GetApp()
{
    return dynamic_cast<KVX_WX_App*>(wxApp::GetInstance());
}

KVX_WX_App::KVX_WX_App() : Dispatcher(std::make_unique<EventDispatch>()) {}

KVX_WX_App::~KVX_WX_App()
{
    // The queued windows belong to the toolkit, which has destroyed them with their parents.
    Discarded.clear();
    DiscardedSet.clear();
    SetWindowHost(nullptr);
    SetShellHost(nullptr);
    WEMSystem().SetHost(nullptr);
    platform::SetKeyStateSource(nullptr);
}

// ==== start-up ====

void KVX_WX_App::InstallHosts()
{
    WEMSystem().SetGuiThread();
    WindowHost = std::make_unique<WxWindowHost>();
    DesktopHost = std::make_unique<WxDesktopHost>();
    ShellHost = std::make_unique<WxShellHost>();
    KeyStates = std::make_unique<LiveKeyStates>();
    SetWindowHost(WindowHost.get());
    SetShellHost(ShellHost.get());
    WEMSystem().SetHost(DesktopHost.get());
    platform::SetKeyStateSource(KeyStates.get());
}

void KVX_WX_App::CreateFrames()
{
    // No window of the shell handles idle or update-UI events: sent to every window of the
    // menu frame's pages after each timer and input event, their handler searches took
    // several percent of the window thread between frames.
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
    Frame = new MainWindow();
    SetControlFontSize(Frame, 15);
    SetTopWindow(Frame);
    CreateMenuFrame();
    Frame->LayoutWindows();
    // Waits in the engine's queue for its first pump run.
    PostEventID(RelayoutEvent);
}

void KVX_WX_App::ForgetFrames(const MainWindow* frame)
{
    if (frame != Frame) return;
    Frame = nullptr;
    Menu = nullptr; // a child of the main frame
    Discarded.clear();
    DiscardedSet.clear();
}

bool KVX_WX_App::OnInit()
{
    try {
        return Start();
    } catch (const std::exception& e) {
        WEMSystem().ShowError("Caught the exception following exception in bool KVX_WX_App::OnInit()\n\n%s", e.what());
    } catch (...) {
        WEMSystem().ShowError("%s", "Caught an unknown exception in bool KVX_WX_App::OnInit()");
    }
    return false;
}

void KVX_WX_App::UseProgramLocale()
{
    std::setlocale(LC_NUMERIC, "C");
}

bool KVX_WX_App::Start()
{
    UseProgramLocale();
    new wxLogNull; // the toolkit's own log stays silent for the whole run
    InstallHosts();
    if (!RunSelfTests()) return false;
    wxInitAllImageHandlers();
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);

    const std::string instanceName = std::string(ProductName) + "-" + WxToCString(wxGetUserId());
    InstanceLock = std::make_unique<platform::NamedInstanceLock>();
    errno = 0;
    if (!InstanceLock->Acquire(instanceName) && errno == EWOULDBLOCK) {
        // A lock that cannot be made at all never blocks the start; another holder does.
        const char* text = "Only one instance of velvoraPrism can run at a time.";
        WriteShellLog("box: Message... ", text);
        wxMessageBox(wxGetTranslation(text), "Message...", wxOK | wxICON_EXCLAMATION);
        return false;
    }

    CreateFrames();
    if (!StartEngine(ProductName)) return false;
    // The start project opens a few pump runs later, once the window has been shown.
    auto open = std::make_unique<WEMEvent>(0u, StartProjectEvent);
    open->IntParameters[0] = 0;
    PostEvent(std::move(open));
    return true;
}

int KVX_WX_App::OnExit()
{
    InstanceLock.reset();
    return 0;
}

// ==== event filter ====

int KVX_WX_App::FilterEvent(wxEvent& event)
{
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN || type == wxEVT_LEFT_DCLICK ||
        type == wxEVT_MOUSEWHEEL || type == wxEVT_KEY_DOWN || type == wxEVT_COMBOBOX_DROPDOWN)
        ControlHints::Get().Dismiss();
    if (type == wxEVT_LEAVE_WINDOW || type == wxEVT_ENTER_WINDOW) {
        // The canvas hears of no leave when the pointer goes onto a window over it (an
        // overlay, the menu frame): entering any other window of the program but the ones
        // around the canvas says so.
        const wxWindow* canvas = Frame ? Frame->GetGLCanvas() : nullptr;
        const auto* window = dynamic_cast<const wxWindow*>(event.GetEventObject());
        if (canvas && window &&
            (type == wxEVT_LEAVE_WINDOW ? window == canvas : window != canvas && !IsInside(canvas, window)))
            KVX_Gui::OnPointerLeftCanvas();
    } else if (type == wxEVT_LEFT_UP) {
        if (g_pressAnimation) {
            if (Menu) RestoreAnimatedClicks(Menu);
            if (Frame) RestoreAnimatedClicks(Frame);
            g_pressAnimation = false;
        }
    } else if (type == wxEVT_LEFT_DOWN) {
        wxPoint pointer;
        wxWindow* under = wxFindWindowAtPointer(pointer);
        if (dynamic_cast<KVXwxStaticText*>(under) && HasWindowFlag(under, "ANIMATE_CLICK")) {
            const wxPoint at = under->GetPosition();
            under->Move(at.x + 1, at.y + 1);
            SetIntWindowProperty(under, "MOUSE_DOWN_OFFSET_X", at.x);
            SetIntWindowProperty(under, "MOUSE_DOWN_OFFSET_Y", at.y);
            g_pressAnimation = true;
        }
        // A press elsewhere takes the keyboard from a float spin's field: a new field.
        wxWindow* focus = wxWindow::FindFocus();
        if (under && dynamic_cast<wxTextCtrl*>(focus) && under != focus)
            if (auto* spin = dynamic_cast<wxFloatSpinCtrl*>(focus->GetParent())) spin->RecreateTextControl();
    } else if (type == wxEVT_KEY_DOWN || type == wxEVT_KEY_UP || type == wxEVT_CHAR) {
        auto& key = static_cast<wxKeyEvent&>(event);
        if (KeyStates && type != wxEVT_CHAR) {
            // Each question to the server would wait behind whatever it is doing.
            KeyStates->FromKeyEvent(key.GetKeyCode(), type == wxEVT_KEY_DOWN, key.GetModifiers());
            if (key.GetKeyCode() == WXK_ESCAPE) KeyStates->SetEscapeDown(type == wxEVT_KEY_DOWN);
        }
        // The tree's own keys go to it first: its arrows are the viewports' hotkeys, and F2
        // would never start a rename.
        if (TreeTakesKey(key)) return Event_Skip;
        if (HandleHotkeyKey(key)) return Event_Processed;
        const wxWindow* focus = KeyWindow(key);
        if (!focus) return Event_Skip;
        if (Menu && focus->GetParent() && IsInside(focus->GetParent(), Menu)) return Event_Skip;
        // A box's keys are its own: the engine runs under a modal box and would take them too.
        if (dynamic_cast<wxDialog*>(wxGetTopLevelParent(const_cast<wxWindow*>(focus)))) return Event_Skip;
        ForwardKeyToEngine(key);
        return Event_Skip;
    }
    return Event_Skip;
}

bool KVX_WX_App::HandleHotkeyKey(wxKeyEvent& event)
{
    if (event.GetEventType() != wxEVT_KEY_DOWN || IsModifierKeyCode(event.GetKeyCode())) return false;
    // The modifiers the key came with: a quick Ctrl+Space may find Control up by the time the
    // key is read, and would run Space's command.
    SetModifierKeys(unsigned(event.GetModifiers()));
    KVX_WorkerManager* managers = GetManagers();
    KVX_HotkeyManager* hotkeys = managers ? managers->HotkeyManager : nullptr;
    const bool armed = hotkeys && hotkeys->AssignmentArmed();
    // Typing in a text field (the shell's or the engine window's) never runs a hotkey, but
    // Space in a float spin's field does.
    const wxWindow* focus = KeyWindow(event);
    const bool spaceInSpin =
        event.GetKeyCode() == WXK_SPACE && focus && dynamic_cast<wxFloatSpinCtrl*>(focus->GetParent());
    if (!armed && ((dynamic_cast<const wxTextCtrl*>(focus) && !spaceInSpin) || EngineEditFieldFocused())) {
        if (hotkeys) hotkeys->DisarmAssignment();
        return false;
    }
    if (armed && event.GetKeyCode() == WXK_ESCAPE) {
        WEMSystem().ShowMessage("%s", UIText(HotkeyCancelledTextID));
        WEMSystem().ShowWarning("%s", UIText(HotkeyCancelledTextID));
        hotkeys->DisarmAssignment();
        return true;
    }
    if (!hotkeys) return false;
    const int code = HotkeyKeyCode(event.GetKeyCode());
    if (code == 0 || !hotkeys->OnKey(code, static_cast<int32_t>(GetModifierKeys()), doPromptforHotkeyAssignment))
        return false;
    FrameLog::Hotkey(static_cast<unsigned long>(event.GetTimestamp()));
    return true;
}

void KVX_WX_App::ForwardKeyToEngine(wxKeyEvent& event)
{
    if (event.GetEventType() != wxEVT_KEY_DOWN) return;
    SetModifierKeys(unsigned(event.GetModifiers()));
    const EngineKey key = ClassifyKey(event.GetKeyCode());
    switch (key.What) {
    case EngineKey::Special: ForwardSpecialKey(key.Code); break;
    case EngineKey::Character: {
        int code = key.Code & 0xFF;
        // A key-down code names the key, always in capitals: the engine's text fields get
        // the letter the user typed.
        if (code >= 'A' && code <= 'Z' && event.ShiftDown() == wxGetKeyState(WXK_CAPITAL)) code += 'a' - 'A';
        if (auto keyboard = HostCallbackTable().Keyboard) keyboard(code, 0, 0);
        break;
    }
    case EngineKey::Modifier:
    case EngineKey::None: break;
    }
}

void RestoreAnimatedClicks(wxWindow* window)
{
    if (!window) return;
    int x = 0, y = 0;
    if (GetIntWindowProperty(window, "MOUSE_DOWN_OFFSET_X", x) &&
        GetIntWindowProperty(window, "MOUSE_DOWN_OFFSET_Y", y)) {
        window->Move(x, y);
        RemoveWindowProperty(window, "MOUSE_DOWN_OFFSET_X");
        RemoveWindowProperty(window, "MOUSE_DOWN_OFFSET_Y");
    }
    for (wxWindow* child : window->GetChildren()) RestoreAnimatedClicks(child);
}

// ==== window operations ====

void KVX_WX_App::FreezeWindows()
{
    Frozen = true;
    // A hidden frame draws nothing to hold back (and freezing goes through every window of
    // it, the hidden kept pages too): the first call that finds it shown freezes it.
    if (Menu && Menu->IsShown() && !Menu->IsFrozen()) Menu->Freeze();
}

void KVX_WX_App::FreezeMainFrameWindows()
{
    FreezeWindows();
    if (MainFrameFrozen || !Frame) return;
    MainFrameFrozen = true;
    Frame->FreezeBars();
    Frame->FreezeViewportBoxes();
}

void KVX_WX_App::ThawWindows()
{
    if (!Frozen) return;
    Frozen = false;
    const bool mainFrame = MainFrameFrozen;
    MainFrameFrozen = false;
    if (Frame && mainFrame) Frame->ThawBars();
    if (Menu && Menu->IsFrozen()) Menu->Thaw();
    if (Frame && mainFrame) Frame->ThawViewportBoxes();
    // A rebuild that destroyed the focused control, or hid the kept page it lies on, leaves
    // the keyboard to no window of the shown frame, and its keys (Space among them) would
    // reach nothing.
    if (Menu && Menu->IsShown()) {
        wxWindow* focus = wxWindow::FindFocus();
        if (!focus || (wxGetTopLevelParent(focus) == Menu && !focus->IsShownOnScreen())) Menu->SetFocus();
    }
    // The rebuilt frame as the user now sees it, for the end-to-end tests.
    if (Menu && Menu->ControlsChanged && Menu->IsShown() && ControlLogEnabled()) {
        Menu->ControlsChanged = false;
        // Once the frame has drawn: the log asks the server for every control's place, and
        // would hold the drawing that long.
        Menu->CallAfter([menu = Menu] {
            if (menu->IsShown()) LogMenuFrameControls(*menu);
        });
    }
}

void KVX_WX_App::RefreshAll()
{
    FreezeWindows();
    if (Menu) {
        Menu->RebuildMainMenu();
        Menu->RebuildActionPanel();
    }
    if (Frame) {
        Frame->RefreshViewportOverlays();
        Frame->RefreshLayerBox();
        Frame->RefreshBrushTipArea();
    }
}

void KVX_WX_App::RelayoutWindows()
{
    if (!Frame) return;
    Frame->LayoutWindows();
    PostEventID(RelayoutEvent);
}

void KVX_WX_App::ApplyUIScale()
{
    if (Frame) Frame->RescaleMenuFrame();
}

void KVX_WX_App::SetActionPanelMode(int mode)
{
    if (Menu) Menu->SetActionPanelMode(mode);
}

void KVX_WX_App::SelectSecondaryMenu(int menu)
{
    if (Menu) Menu->SelectSecondaryMenu(menu);
}

void KVX_WX_App::ShowCurrentToolMenu()
{
    if (!Menu) return;
    const int menu = GetToolSecondaryMenu();
    if (menu != MenuFrame::NoSecondaryMenu) Menu->SelectSecondaryMenu(menu);
    Menu->SetActionPanelMode(1);
    RefreshAll();
}

void KVX_WX_App::RefreshActionPanel()
{
    FreezeWindows();
    if (Menu) Menu->RebuildActionPanel();
}

void KVX_WX_App::ShowMenuFrame()
{
    if (!Menu || !Frame) return;
    FreezeWindows();
    PostEventID(HideSplashEvent);
    RefreshAll();
    const bool place = !MenuFramePlaced || rescaleMenuFrame;
    MenuFramePlaced = true;
    if (place) {
        const wxPoint frame = Frame->GetPosition();
        const wxPoint client = Frame->GetClientAreaOrigin();
        const wxSize frameSize = Frame->GetSize();
        const wxSize menuSize = Menu->GetSize();
        Menu->Move(frame.x + client.x + (frameSize.GetWidth() - menuSize.GetWidth()) / 2,
                   frame.y + client.y + (frameSize.GetHeight() - menuSize.GetHeight()) / 2);
    }
    Menu->Show();
    // Drawn now rather than at the next tick.
    if (!Frame->HoldsFrozenWindows()) ThawWindows();
}

void KVX_WX_App::ToggleMenuFrame()
{
    FreezeWindows();
    if (Menu && Menu->IsShown()) Menu->Hide();
    else ShowMenuFrame();
}

void KVX_WX_App::CreateMenuFrame()
{
    if (!Frame) return;
    // The frame's place, not ClientToScreen: the frame may not be on the screen yet.
    const wxPoint origin = Frame->GetPosition() + Frame->GetClientAreaOrigin();
    const wxPoint at(origin.x + 20, origin.y + 36);
    bool wasFrozen = false, wasShown = false;
    if (Menu) {
        wasFrozen = Menu->IsFrozen();
        wasShown = Menu->IsShown();
        DiscardWindow(Menu);
    }
    Menu = new MenuFrame(Frame, at);
    SetControlFontSize(Menu, 15);
    if (wasFrozen) Menu->Freeze();
    if (wasShown) ShowMenuFrame();
}

float KVX_WX_App::GetUIScaleX() const
{
    if (!Frame || !GetApplication()) return 1.0f;
    if (rescaleMenuFrame) return float(Frame->GetClientSize().GetWidth()) / 800.0f;
    return Menu ? float(Menu->GetClientSize().GetWidth()) / float(MenuFrame::DefaultWidth) : 1.0f;
}

float KVX_WX_App::GetUIScaleY() const
{
    if (!Frame || !GetApplication()) return 1.0f;
    if (rescaleMenuFrame) return float(Frame->GetClientSize().GetHeight()) / 600.0f;
    return Menu ? float(Menu->GetClientSize().GetHeight()) / float(MenuFrame::DefaultHeight) : 1.0f;
}

bool KVX_WX_App::IsDiscarded(wxWindow* window) const
{
    return DiscardedSet.count(window) != 0;
}

void KVX_WX_App::DiscardWindow(wxWindow* window)
{
    if (!window || IsDiscarded(window)) return;
    window->Hide();
    Discarded.push_back(window);
    DiscardedSet.insert(window);
    // Gone with its parent before its release (or released with it): out of the queue.
    window->Bind(wxEVT_DESTROY, [this, window](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() != window || !DiscardedSet.erase(window)) return;
        std::erase(Discarded, window);
    });
}

void KVX_WX_App::DiscardChildren(wxWindow* panel)
{
    if (!panel) return;
    const wxWindowList children = panel->GetChildren(); // a copy: discarding does not unlink
    for (wxWindow* child : children) DiscardWindow(child);
}

void KVX_WX_App::ReleaseDiscarded()
{
    if (InNestedLoop()) return;
    // One at a time from the queue: a queued window below one destroyed here leaves the
    // queue as it goes.
    while (!Discarded.empty()) {
        wxWindow* window = Discarded.front();
        Discarded.erase(Discarded.begin());
        DiscardedSet.erase(window);
        window->Destroy();
    }
}

} // namespace KVX::GUI
