// The commands that connect the engine to the windows around it: the application
// commands 3000-3006 (quit, web pages, the launcher), the engine-window commands
// 12000-12030 (rebuild, refresh, open, highlight) and the shell requests 15000-15010.
// Windows and nodes that do not exist (not built yet, or closed) are skipped.
#include "core/CommandHandlers.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_ShellHost.h"
#include "host/KVX_WindowHost.h"
#include "io/KVX_IOManager.h"
#include "platform/Folders.h"

#include <string>
#include <vector>

namespace {
namespace window_commands {

constexpr int32_t RefreshEverythingRequest = 15001;
constexpr int32_t RefreshActionPanelRequest = 15002;

constexpr int HelpStatusTextID = 169;
constexpr int HelpPageTextID = 251;
constexpr int HomePageTextID = 556;
constexpr int TutorialStatusTextID = 1110;
constexpr int TutorialPageTextID = 498;
constexpr int UpdatesPageTextID = 1112;

#ifdef _WIN32
constexpr const char* LauncherFileName = "velvoraPrism-Launcher.exe";
#else
constexpr const char* LauncherFileName = "velvoraPrism-Launcher";
#endif
constexpr const char* LauncherArgument = "-FROM_MAIN_APP";

void OpenPage(int addressTextID, int statusTextID)
{
    const char* address = UIText(addressTextID);
    if (statusTextID >= 0) WEMSystem().ShowStatus("%s", FillTextSlot(statusTextID, address).c_str());
    WEMSystem().OpenURL(address);
}

// The launcher lives beside the program; its path may be of any length and is never
// seen by a shell.
void StartLauncher()
{
    const std::vector<std::string> argv{platform::ExecutableFolder() + LauncherFileName, LauncherArgument};
    WEMSystem().RunProgram(argv);
}

void SetToolMode(int mode)
{
    if (KVX_Application* app = GetApplication()) app->SetToolMode(mode);
}

// The refreshes of the shell run now, inside the current pump call.
void SendShellRequest(int32_t request)
{
    SendEventNow(HandleHostCommand, 0, request);
}

void OpenImportPage()
{
    KVX_ShellHost& shell = GetShellHost();
    shell.SelectSecondaryMenu(KVX_ShellHost::FileMenu);
    shell.SetActionPanelMode(KVX_ShellHost::ImportPanel);
    shell.ShowMenuFrame();
}

} // namespace window_commands
} // namespace

// ============================================================================
// application commands
// ============================================================================

bool HandleApplicationCommand(WEMEvent* event)
{
    using namespace window_commands;
    if (!event) return false;
    switch (event->ID) {
    case 3001:
        if (KVX_Application* app = GetApplication()) app->RequestExit();
        return true;
    case 3002: OpenPage(HelpPageTextID, HelpStatusTextID); return true;
    case 3003: StartLauncher(); return true;
    case 3004: OpenPage(HomePageTextID, -1); return true;
    case 3005: OpenPage(TutorialPageTextID, TutorialStatusTextID); return true;
    // Hiding the splash window afterwards comes with the engine windows.
    case 3006: OpenPage(UpdatesPageTextID, -1); return true;
    default: return false;
    }
}

// ============================================================================
// engine-window commands
// ============================================================================

// The menus, nodes and dialogs these commands rebuild, open or flash come with the engine
// windows; until then only the repaint requests, the tool modes, the shell's part and the
// splash stopwatch remain.
bool HandleWindowCommand(WEMEvent* event)
{
    using namespace window_commands;
    RequestRedraw();
    if (!event) return false;
    switch (event->ID) {
    case 12001: GetShellHost().HighlightMessages(); return true;
    case 12002: SetToolMode(event->IntParameters[0]); return true;
    case 12003: SetToolMode(3); return true;
    case 12004: SetToolMode(1); return true;
    case 12005: SetToolMode(2); return true;
    case 12006:
    case 12007:
    case 12008:
    case 12009:
    case 12010:
    case 12011:
    case 12012:
    case 12013: return true;
    case 12014: RequestRedraw(); return true;
    case 12015:
        SendShellRequest(RefreshActionPanelRequest);
        RequestRedraw();
        return true;
    case 12016:
        SendShellRequest(RefreshEverythingRequest);
        RequestRedraw();
        return true;
    case 12019: GetWindowHost().RebuildLayerWindow(); return true;
    case 12017:
    case 12018:
    case 12020:
    case 12021: return true;
    case 12022:
        SendShellRequest(RefreshEverythingRequest);
        RequestRedraw();
        return true;
    case 12023: return true;
    case 12024:
        if (KVX_Application* app = GetApplication()) app->SplashStopwatch.Stop();
        return true;
    case 12025: return true;
    // No viewport panel exists yet, neither a target nor the current one.
    case 12026: return false;
    case 12027: return true;
    case 12028:
    case 12029:
    case 12030: RequestRedraw(); return true;
    default: return false;
    }
}

// ============================================================================
// shell requests
// ============================================================================

bool HandleHostCommand(WEMEvent* event)
{
    using namespace window_commands;
    if (!event) return false;
    KVX_ShellHost& shell = GetShellHost();
    switch (event->ID) {
    case 15000: return true;
    case 15001: shell.RefreshAll(); return true;
    case 15002: shell.RefreshActionPanel(); return true;
    case 15003: OpenImportPage(); return true;
    case 15004: shell.ToggleMenuFrame(); return true;
    case 15005: {
        KVX_WorkerManager* managers = GetManagers();
        const char* name = event->GetStringParameter(0);
        if (managers && managers->IOManager) managers->IOManager->SetCurrentFileName(name ? name : "");
        OpenImportPage();
        return true;
    }
    case 15006: {
        const char* name = event->GetStringParameter(0);
        return name && shell.ExecuteCommand(name, event->IntParameters[0]);
    }
    // The engine window's own relayout comes with the engine windows.
    case 15007: shell.LayoutViewports(); return true;
    case 15008: shell.ShowMenuFrame(); return true;
    case 15009: shell.SelectSecondaryMenu(KVX_ShellHost::ManagerMenu); return true;
    case 15010:
        shell.SetActionPanelMode(KVX_ShellHost::SelectedItemPanel);
        shell.RefreshActionPanel();
        return true;
    default: return false;
    }
}
