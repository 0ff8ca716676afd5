// The engine-window commands 12000-12030: rebuild, refresh, open and highlight requests.
// Windows and nodes that do not exist are skipped.
#include "core/CommandHandlers.h"

#include "core/KVX_Application.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/KVX_MapsNode.h"
#include "engine_gui/KVX_ViewportPanel.h"
#include "engine_gui/dialogs/KVX_CR2ExportWindow.h"
#include "engine_gui/dialogs/KVX_ExportWindow.h"
#include "engine_gui/dialogs/KVX_ImportWindow.h"
#include "engine_gui/dialogs/KVX_OptionsWindow.h"
#include "engine_gui/dialogs/KVX_RenderOptionsWindow.h"
#include "foundation/EventQueue.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_ShellHost.h"
#include "host/KVX_WindowHost.h"
#include "tgui/TGui_Window.h"

namespace {
namespace window_commands {

constexpr int32_t RefreshEverythingRequest = 15001;
constexpr int32_t RefreshActionPanelRequest = 15002;

KVX_MainWindow* EngineWindow()
{
    KVX_Application* app = GetApplication();
    return app && app->Gui ? app->Gui->GetMainWindow() : nullptr;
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

// 12016. The strip, the tabs and the tool menus follow the work mode and the tool lists in
// both layouts; the tool window is rebuilt here only when the engine shows its own panels,
// else the shell refreshes its pages (the tool window follows 12015 there).
void RefreshEngineInterface()
{
    if (KVX_MainWindow* window = EngineWindow()) {
        window->BuildToolStrip();
        window->BuildWorkModeTabs();
        window->RebuildToolMenus();
        if (!EmbeddedInShell) window->RefreshToolWindow();
        window->RefreshMaterialEditors();
        window->RebuildSceneTree(true);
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
    KVX_MainWindow* window = EngineWindow();
    if (!window || !window->RenderOptionsWindow) return false;
    TGui_Node* node = GetThingyAs<TGui_Node>(event.TargetObjectID);
    if (!node) node = window->GetCurrentViewportPanel();
    return node && window->RenderOptionsWindow->Open(node);
}

} // namespace window_commands
} // namespace

// The menus of the engine window's bar are rebuilt as they open, the tool window by 12015,
// the strip, the tabs and the tool menus by 12016, the import, export, wizard and options
// windows follow 12020, 12021 and 12025-12027 (inside the shell 12026 and 12027 show its
// pages); the nodes the other commands would rebuild, open or flash do not exist: only the
// repaint requests, the tool modes, the shell's part and the splash window act.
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
    case 12013:
        if (KVX_MainWindow* window = EngineWindow()) window->RebuildOpenedMenu(event->ID);
        return true;
    case 12014: RequestRedraw(); return true;
    case 12015:
        if (KVX_MainWindow* window = EngineWindow()) window->RefreshToolWindow();
        SendShellRequest(RefreshActionPanelRequest);
        RequestRedraw();
        return true;
    case 12016: RefreshEngineInterface(); return true;
    case 12019: GetWindowHost().RebuildLayerWindow(); return true;
    case 12017:
    case 12018:
        if (KVX_MainWindow* window = EngineWindow()) {
            if (window->MapsPanel) window->MapsPanel->Rebuild();
            if (event->ID == 12017) {
                window->RebuildSceneTree(false);
                window->RefreshMaterialEditors();
            }
        }
        return true;
    case 12020:
        if (KVX_MainWindow* window = EngineWindow(); window && window->ExportWindow)
            window->ExportWindow->OnFormatClicked();
        return true;
    case 12021:
        if (KVX_MainWindow* window = EngineWindow(); window && window->ImportWindow)
            window->ImportWindow->UpdateOptions();
        return true;
    case 12022:
        SendShellRequest(RefreshEverythingRequest);
        if (KVX_MainWindow* window = EngineWindow()) window->RebuildSceneTree(true);
        RequestRedraw();
        return true;
    case 12023:
        if (KVX_MainWindow* window = EngineWindow()) window->ShowSplashWindow();
        return true;
    case 12024:
        if (KVX_Application* app = GetApplication()) app->SplashStopwatch.Stop();
        if (KVX_MainWindow* window = EngineWindow()) window->HideSplashWindow();
        return true;
    case 12025:
        if (KVX_MainWindow* window = EngineWindow(); window && window->CR2ExportWindow) window->CR2ExportWindow->Open();
        return true;
    case 12026: return OpenRenderOptions(*event);
    case 12027:
        if (EmbeddedInShell) GetShellHost().ShowPage(KVX_ShellHost::FileMenu, KVX_ShellHost::GeneralOptionsPanel);
        else if (KVX_MainWindow* window = EngineWindow(); window && window->OptionsWindow)
            window->OptionsWindow->Open();
        return true;
    case 12028:
    case 12029:
    case 12030: RequestRedraw(); return true;
    default: return false;
    }
}
