// The commands of the windowing layer itself: action panel modes, secondary menus, the
// menu frame, splash screen and messages, "CancelEverything", exit, the interface
// preferences and the hotkey commands; and the web links.
#include "core/CommandHandlers.h"
#include "core/KVX_Application.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_ShellOptions.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "gui/CommandOps.h"
#include "gui/EventDispatch.h"
#include "gui/HostCallbackTable.h"
#include "gui/KVX_WX_App.h"
#include "gui/MainWindow.h"
#include "gui/MenuFrame.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cmath>

namespace KVX::GUI {

namespace {

constexpr int32_t OpenHomePageEvent = 3004;
constexpr int32_t ShowSplashEvent = 12023;
constexpr int32_t HideSplashEvent = 12024;
constexpr int HelpPageTextID = 251;
constexpr int TutorialPageTextID = 498;
constexpr int LaunchingHelpTextID = 169;
constexpr int LaunchingTutorialTextID = 1110;
constexpr int BrushControlMenu = 1012;
constexpr int32_t InterfaceBrightnessEvent = 2039;

void HideMenu()
{
    if (KVX_WX_App* app = GetApp())
        if (MenuFrame* menu = app->GetMenuFrame()) menu->Hide();
}

bool MenuShown()
{
    // False as well when there is no app or no menu frame yet, so callers need no check of their
    // own.
    KVX_WX_App* app = GetApp();
    MenuFrame* menu = app ? app->GetMenuFrame() : nullptr;
    return menu && menu->IsShown();
}

// A preference of the shell: the application's copy and the settings file's byte.
void SetPreference(bool& appValue, unsigned char& stored, bool value)
{
    // Changes both copies in memory only. Callers must follow with WriteSettings, directly or
    // through RebuildMenuFrame, for the choice to reach the settings file.
    appValue = value;
    stored = value ? 1 : 0;
}

void WriteSettings()
{
    if (KVX_Application* application = Application()) application->WriteSettings();
}

void RebuildMenuFrame(KVX_WX_App& app)
{
    // The flag is cleared before CreateMenuFrame so that the new frame starts out as not yet
    // placed. Callers store their changed preference before coming here, as the settings are
    // written at the end.
    app.MenuFramePlaced = false;
    app.CreateMenuFrame();
    if (MainWindow* frame = app.GetMainWindow()) frame->ScheduleRelayout();
    WriteSettings();
}

} // namespace

void EventDispatch::SetActionPanelMode(wxCommandEvent&)
{
    // The mode comes from the command's table row, not from the event, so one handler serves
    // several rows.
    if (KVX_WX_App* app = GetApp()) app->SetActionPanelMode(RowArgument());
}

void EventDispatch::SetActionPanelModeAndRefresh(wxCommandEvent&)
{
    const int mode = RowArgument();
    if (KVX_WX_App* app = GetApp()) {
        // The mode is set before RefreshAll so that the refresh already works from the new one.
        app->SetActionPanelMode(mode);
        app->RefreshAll();
    }
}

void EventDispatch::SetActionPanelMode_CurrentToolShowPanel(wxCommandEvent&)
{
    KVX_WX_App* app = GetApp();
    if (!app) return;
    const int menu = GetToolSecondaryMenu();
    // A tool without a menu of its own leaves the selected secondary menu as it is; the panel mode
    // still changes and the frame still shows.
    if (menu != NoSecondaryMenu) app->SelectSecondaryMenu(menu);
    app->SetActionPanelMode(CurrentToolPanelMode);
    app->ShowMenuFrame();
}

void EventDispatch::OnSelectSecondaryMenu(wxCommandEvent&)
{
    const int menu = RowArgument();
    KVX_WX_App* app = GetApp();
    if (!app) return;
    // Read before anything is frozen or selected, so the choice below rests on how the frame stood
    // when the command arrived.
    const bool shown = MenuShown();
    app->FreezeWindows();
    app->SelectSecondaryMenu(menu);
    if (menu == BrushControlMenu) {
        if (!shown) app->ShowMenuFrame();
    } else if (menu > BrushControlMenu) {
        if (shown) app->RefreshAll();
        else app->ShowMenuFrame();
    }
}

void EventDispatch::CancelEverything(wxCommandEvent&)
{
    // The steps stand alone: a missing menu frame, keyboard callback or manager skips only its own
    // step, and the rest still run.
    HideMenu();
    // Escape runs this command as its hotkey and so never reaches the engine window: it
    // gets its Escape here, which closes its open menus and dialogs.
    if (auto keyboard = HostCallbackTable().Keyboard) keyboard(27, 0, 0);
    PostEventID(HideSplashEvent);
    if (KVX_WorkerManager* managers = Managers()) {
        if (managers->ToolManager) managers->ToolManager->SetBrushAdjustmentMode(0);
        if (managers->ViewportManager) managers->ViewportManager->SetSpecialViewMode(0);
    }
    PostEventID(RefreshViewportDisplaysEvent);
    PostEventID(RefreshViewportDisplaysEvent);
    RefreshAll();
}

void EventDispatch::ExitRequested(wxCommandEvent&)
{
    // Only passes the request on; no window is closed here.
    if (KVX_Application* application = Application()) application->RequestExit();
}

void EventDispatch::ShowSplashScreen(wxCommandEvent&)
{
    PostEventID(ShowSplashEvent);
    HideMenu();
}

void EventDispatch::HideMenuFrame(wxCommandEvent&)
{
    HideMenu();
}

void EventDispatch::ToggleMenuFrame(wxCommandEvent&)
{
    if (KVX_WX_App* app = GetApp()) app->ToggleMenuFrame();
}

void EventDispatch::ToggleMessagesExpanded(wxCommandEvent&)
{
    if (MainWindow* frame = GetMainFrame()) frame->ToggleMessagesExpanded();
}

void EventDispatch::SetRescaleMenuFrame(wxCommandEvent& event)
{
    KVX_WX_App* app = GetApp();
    if (!app) return;
    // ToggledValue gets the current setting along with the event. The result must be stored before
    // RebuildMenuFrame, which creates the new frame and writes the settings.
    SetPreference(app->rescaleMenuFrame, ShellOptions.rescaleMenuFrame, ToggledValue(event, app->rescaleMenuFrame));
    RebuildMenuFrame(*app);
}

void EventDispatch::SetSemiTransparentMenu(wxCommandEvent& event)
{
    KVX_WX_App* app = GetApp();
    if (!app) return;
    SetPreference(app->semiTransparentMenu, ShellOptions.semiTransparentMenu,
                  ToggledValue(event, app->semiTransparentMenu));
    RebuildMenuFrame(*app);
}

void EventDispatch::SetDoPromptforHotkeyAssignment(wxCommandEvent& event)
{
    KVX_WX_App* app = GetApp();
    if (!app) return;
    SetPreference(app->doPromptforHotkeyAssignment, ShellOptions.doPromptforHotkeyAssignment,
                  ToggledValue(event, app->doPromptforHotkeyAssignment));
    // No window is rebuilt for this preference, so saving it is enough.
    WriteSettings();
}

// ==== general options ====

void EventDispatch::UndoLimitChanged(wxCommandEvent& event)
{
    const float value = FloatOf(event);
    KVX_Application* application = Application();
    // The finite test has to come before the conversion below: a NaN would pass through the clamp,
    // and casting it to an integer is undefined.
    if (!commandsEnabled || !application || !std::isfinite(value)) return;
    // Rounds to the nearest whole number, then clamps before the cast so that no negative reaches
    // the unsigned type. 99.6 becomes floor(100.1) = 100, -3 becomes 0 and 5000 becomes 2048.
    application->UndoLimit = uint64_t(std::clamp(std::floor(value + 0.5f), 0.0f, 2048.0f));
    WriteSettings();
}

// The engine's brightness command does it, as the options window's gauge does, with its status line.
void EventDispatch::InterfaceBrightnessChanged(wxCommandEvent& event)
{
    const float value = FloatOf(event);
    if (!commandsEnabled || !std::isfinite(value)) return;
    // The event lives on the stack and goes straight to the handler instead of being posted, so
    // the redraw and the saving below come after the handler has returned. The value is passed on
    // without a clamp.
    WEMEvent set(InterfaceBrightnessEvent);
    set.Mode = WEMEvent::ModeSet;
    set.FloatParameters[0] = value;
    HandleValueCommand(&set);
    if (KVX_WorkerManager* managers = Managers(); managers && managers->ViewportManager)
        managers->ViewportManager->RedrawAllViewports();
    WriteSettings();
}

void EventDispatch::LoadDefaultProjectChanged(wxCommandEvent& event)
{
    KVX_Application* application = Application();
    if (!commandsEnabled || !application) return;
    // Takes the state from the event instead of toggling, so repeating the same event changes
    // nothing; any nonzero integer is stored as 1.
    application->LoadDefaultProject = event.GetInt() != 0 ? 1 : 0;
    WriteSettings();
}

void EventDispatch::DeleteHotkeys(wxCommandEvent&)
{
    KVX_WorkerManager* managers = Managers();
    // Without a hotkey manager nothing is deleted, but the refresh below still runs.
    if (managers && managers->HotkeyManager) managers->HotkeyManager->DeleteSelectedHotkeys();
    RefreshAll();
}

void EventDispatch::ResetAllHotkeys(wxCommandEvent&)
{
    KVX_WorkerManager* managers = Managers();
    if (managers && managers->HotkeyManager) managers->HotkeyManager->ResetAllHotkeys();
    RefreshAll();
}

void EventDispatch::ClickWebLink(wxCommandEvent&)
{
    // The home page goes through an engine event, while the other links are opened here. Any value
    // other than LinkHome and LinkHelp is treated as the tutorials link.
    const int link = RowArgument();
    if (link == LinkHome) {
        PostEventID(OpenHomePageEvent);
        return;
    }
    // The address is itself an entry of the UI texts, looked up by number. The same string is
    // shown in the status line and then opened.
    const char* address = UIText(link == LinkHelp ? HelpPageTextID : TutorialPageTextID);
    WEMSystem().ShowStatus(UIText(link == LinkHelp ? LaunchingHelpTextID : LaunchingTutorialTextID), address);
    WEMSystem().OpenURL(address);
}

} // namespace KVX::GUI
