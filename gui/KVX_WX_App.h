#pragma once
// The one application object of the program. OnInit starts everything: locale, self tests,
// image handlers, the per-user instance check, the main frame and the menu frame, then the
// engine. Its event filter sees every event first: it animates pressed labels, tells the
// engine when the pointer leaves the canvas, runs hotkeys and hands key presses to the
// engine wherever the focus is, except inside the menu frame. Its window operations freeze,
// thaw, lay out, show and discard the frames and panels.
//
// Map of this file:
//   window operations
//   keys
#include <wx/app.h>
#include <wx/apptrait.h>

#include <memory>
#include <unordered_set>
#include <vector>

class wxKeyEvent;
namespace platform {
class NamedInstanceLock;
}
class wxWindow;

namespace KVX::GUI {

class EventDispatch;
class MainWindow;
class MenuFrame;
class WxDesktopHost;
class WxShellHost;
class WxWindowHost;
class LiveKeyStates;

class KVX_WX_AppTraits : public wxGUIAppTraits {};

class KVX_WX_App : public wxApp {
public:
    KVX_WX_App();
    ~KVX_WX_App() override;

    bool OnInit() override;
    int OnExit() override;
    wxAppTraits* CreateTraits() override { return new KVX_WX_AppTraits; }
    int FilterEvent(wxEvent& event) override;

    // OnInit's first step: numbers are formatted and read as in the "C" locale whatever the
    // user's is; the other categories stay as the toolkit set them.
    static void UseProgramLocale();

    // ==== window operations ====
    // The menu frame frozen until the next tick thaws it; the main frame's bars and viewport
    // boxes too, but only by FreezeMainFrameWindows, just before one of them changes: a thaw
    // redraws every window it thaws, and a showing of the menu frame that changes nothing in
    // the main frame must not redraw it.
    void FreezeWindows();
    void FreezeMainFrameWindows();
    void ThawWindows();
    void RefreshAll();
    void RelayoutWindows();
    void ApplyUIScale();
    void SetActionPanelMode(int mode);
    void RefreshActionPanel();
    void ShowMenuFrame();
    void ToggleMenuFrame();
    void CreateMenuFrame();
    void SelectSecondaryMenu(int menu);
    // The secondary menu of the current tool's list (none: left as it is), its options page,
    // everything refreshed. The end of the start. The maximised viewport is not applied again
    // here: the fresh scene marks the main viewport maximised while the window shows four,
    // and a start project's load never takes a maximised panel back.
    void ShowCurrentToolMenu();
    float GetUIScaleX() const;
    float GetUIScaleY() const;
    // Hidden now, destroyed by the first release from the main loop; queued once.
    void DiscardWindow(wxWindow* window);
    void DiscardChildren(wxWindow* panel);
    // Destroys the queued windows, unless a popup, drag, box or dialog is open: a handler
    // waiting below that loop may belong to one of them, so they wait for a later tick.
    void ReleaseDiscarded();
    bool IsDiscarded(wxWindow* window) const;
    bool IsFrozen() const { return Frozen; }
    bool IsMainFrameFrozen() const { return MainFrameFrozen; }

    // ==== keys ====
    // True when the key was used as a hotkey (or ended a hotkey assignment).
    bool HandleHotkeyKey(wxKeyEvent& event);
    // A key down goes to the engine's keyboard or special slot; a key up sends nothing.
    void ForwardKeyToEngine(wxKeyEvent& event);

    MainWindow* GetMainWindow() const { return Frame; }
    // The command dispatcher, made with the application object.
    EventDispatch* GetCommandDispatcher() const { return Dispatcher.get(); }
    MenuFrame* GetMenuFrame() const { return Menu; }
    // The main frame is being destroyed: the frames are gone.
    void ForgetFrames(const MainWindow* frame);

    bool rescaleMenuFrame = false;
    bool MenuFramePlaced = false;
    bool semiTransparentMenu = true;
    bool doPromptforHotkeyAssignment = true;

protected:
    // The shell's hosts in the engine's seams; the calling thread is the GUI thread.
    void InstallHosts();
    // The main frame (laid out) and the menu frame, without the engine: OnInit's step
    // before the engine start, and all the widget gallery and the shell's tests need.
    void CreateFrames();

private:
    bool Start();

    std::unique_ptr<EventDispatch> Dispatcher;
    std::unique_ptr<platform::NamedInstanceLock> InstanceLock;
    MainWindow* Frame = nullptr;
    MenuFrame* Menu = nullptr;
    bool Frozen = false;
    bool MainFrameFrozen = false;
    // In the order discarded; the set answers IsDiscarded at once.
    std::vector<wxWindow*> Discarded;
    std::unordered_set<const wxWindow*> DiscardedSet;
    std::unique_ptr<WxWindowHost> WindowHost;
    std::unique_ptr<WxDesktopHost> DesktopHost;
    std::unique_ptr<WxShellHost> ShellHost;
    std::unique_ptr<LiveKeyStates> KeyStates;
};

// While one lives, a popup menu or drag of the shell runs a nested event loop. Its ticks
// keep the discarded windows queued: a handler waiting below the loop may belong to one.
// (Boxes and dialogs are marked by the message centre's own modal scope.)
class NestedLoopScope {
public:
    NestedLoopScope();
    ~NestedLoopScope();
    NestedLoopScope(const NestedLoopScope&) = delete;
    NestedLoopScope& operator=(const NestedLoopScope&) = delete;
};
// A popup, drag, box or dialog of the shell is open.
bool InNestedLoop();

// The application object; null outside the program (and before the toolkit made it).
KVX_WX_App* GetApp();

// Restores every pressed ANIMATE_CLICK label below the window to its place before the press.
void RestoreAnimatedClicks(wxWindow* window);

} // namespace KVX::GUI
