// The engine-window commands 12000-12030: rebuild, refresh, open and highlight requests.
// Windows and nodes that do not exist are skipped.
#include "core/CommandHandlers.h"

#include "core/KVX_Application.h"
#include "foundation/EventQueue.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_ShellHost.h"
#include "host/KVX_WindowHost.h"
#include "tgui/TGui_Window.h"

namespace {
namespace window_commands {

constexpr int32_t RefreshEverythingRequest = 15001;
constexpr int32_t RefreshActionPanelRequest = 15002;

void SetToolMode(int mode)
{
    if (KVX_Application* app = GetApplication()) app->SetToolMode(mode);
}

// The refreshes of the shell run now, inside the current pump call.
void SendShellRequest(int32_t request)
{
    SendEventNow(HandleHostCommand, 0, request);
}

// 12016. The strip, the tabs and the tool menus follow the work mode and the tool lists in
// both layouts; the tool window is rebuilt here only when the engine shows its own panels,
// else the shell refreshes its pages (the tool window follows 12015 there).
void RefreshEngineInterface()
{
    if (KVX_EngineWindow& window = GetEngineWindow(); window.IsBuilt()) {
        window.BuildToolStrip();
        window.BuildWorkModeTabs();
        window.RebuildToolMenus();
        if (!EmbeddedInShell) window.RefreshToolWindow();
        window.RefreshMaterialEditors();
        window.RebuildSceneTree(true);
    }
    if (EmbeddedInShell) SendShellRequest(RefreshEverythingRequest);
    RequestRedraw();
}

// 12026: for the event's node, else the current viewport panel; with neither nothing opens.
// Inside the shell nobody would see the window: the viewport menu's quick-render page shows.
bool OpenRenderOptions(const WEMEvent& event)
{
    if (EmbeddedInShell) {
        GetShellHost().ShowPage(KVX_ShellHost::ViewportMenu, KVX_ShellHost::RenderOptionsPanel);
        return true;
    }
    return GetEngineWindow().OpenRenderOptionsWindow(event.TargetObjectID);
}

// 12028-12030: a swatch or the brush image beside them draws the eye (behind the viewport
// panels inside the shell).
void FlashBrushColours(int32_t number)
{
    using Control = KVX_EngineWindow::BrushControl;
    GetEngineWindow().FlashBrushControl(number == 12029   ? Control::BrushImage
                                        : number == 12028 ? Control::PrimarySwatch
                                                          : Control::SecondarySwatch);
}

} // namespace window_commands
} // namespace

// The menus of the engine window's bar are rebuilt as they open, the tool window by 12015,
// the strip, the tabs and the tool menus by 12016, the import, export, wizard and options
// windows follow 12020, 12021 and 12025-12027 (inside the shell 12026 and 12027 show its
// pages).
bool HandleWindowCommand(WEMEvent* event)
{
    using namespace window_commands;
    RequestRedraw();
    if (!event) return false;
    KVX_EngineWindow& window = GetEngineWindow();
    switch (event->ID) {
    case 12001:
        window.FlashMessageWindow();
        GetShellHost().HighlightMessages();
        return true;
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
    case 12013: window.RebuildOpenedMenu(event->ID); return true;
    case 12014:
        window.RebuildToolMenus();
        RequestRedraw();
        return true;
    case 12015:
        window.RefreshToolWindow();
        SendShellRequest(RefreshActionPanelRequest);
        RequestRedraw();
        return true;
    case 12016: RefreshEngineInterface(); return true;
    case 12019: GetWindowHost().RebuildLayerWindow(); return true;
    case 12017:
    case 12018:
        window.RebuildMapsPanel();
        if (event->ID == 12017) {
            window.RebuildSceneTree(false);
            window.RefreshMaterialEditors();
        }
        return true;
    case 12020: window.ExportFormatChanged(); return true;
    case 12021: window.ImportOptionsChanged(); return true;
    case 12022:
        SendShellRequest(RefreshEverythingRequest);
        window.RebuildSceneTree(true);
        RequestRedraw();
        return true;
    case 12023: window.ShowSplashWindow(); return true;
    case 12024:
        if (KVX_Application* app = GetApplication()) app->SplashStopwatch.Stop();
        window.HideSplashWindow();
        return true;
    case 12025: window.OpenCR2ExportWindow(); return true;
    case 12026: return OpenRenderOptions(*event);
    case 12027:
        if (EmbeddedInShell) GetShellHost().ShowPage(KVX_ShellHost::FileMenu, KVX_ShellHost::GeneralOptionsPanel);
        else window.OpenOptionsWindow();
        return true;
    case 12028:
    case 12029:
    case 12030: FlashBrushColours(event->ID); return true;
    default: return false;
    }
}
