/*
 * Brings the engine GUI up in stages and owns its main window. The constructor sets the starting
 * state of panels and folders and hooks up the window requests; CreateMainWindow then builds the
 * widget tree and routes messages to it. Activate comes last: it connects the host's input, or
 * just idle and close when there is no window, and runs the start-up event. PlaceEngineWindow
 * stands apart and works from the two global sizes, which must be set before it is called.
 */
#include "engine_gui/KVX_Gui.h"

#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_MainWindow.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_Thingy.h"
#include "foundation/VirtualMemory.h"
#include "host/KVX_WindowHost.h"
#include "platform/Sync.h"

#include <algorithm>

int EngineWindowWidth = 0;
int EngineWindowHeight = 0;

namespace {

constexpr int32_t StartupCompleteEvent = 1011;

std::unique_ptr<KVX_Thingy> MakeCollapsedFolderState()
{
    auto state = std::make_unique<KVX_Thingy>();
    state->SetCollapsed(true);
    return state;
}

} // namespace

KVX_Gui::KVX_Gui(KVX_Application* application)
    : MaterialsFolderState(MakeCollapsedFolderState()), GroupsFolderState(MakeCollapsedFolderState())
{
    SetApplication(application);
    ResetPanelStates();
    // Called for its side effect: the function's static lock is built here, at a known moment,
    // instead of at its first use by a sink.
    MessageLock();
    // It answers from the application's GUI object at each request, so it stays installed.
    SetEngineWindow(&EngineWindowRequests());
}

KVX_Gui::~KVX_Gui()
{
    // The sinks are installed along with the window, so without one there is nothing to take back.
    if (MainWindow) RemoveMessageSinks();
}

void KVX_Gui::ResetPanelStates()
{
    PanelStates[PanelPaintChannels] = 1;
    PanelStates[PanelTablet] = 1;
    PanelStates[PanelMouseWheel] = 1;
    PanelStates[PanelBrushControl] = 0;
    PanelStates[PanelFifth] = 1;
    PanelStates[PanelSixth] = 1;
    PanelStates[PanelMirrorAndSymmetry] = 1;
}

platform::CriticalSection& MessageLock()
{
    static platform::CriticalSection lock;
    return lock;
}

void KVX_Gui::CreateMainWindow()
{
    KVX_WorkerManager* managers = GetManagers();
    MainWindow = std::make_unique<KVX_MainWindow>(
        managers ? managers->ToolManager : nullptr, managers ? managers->ViewportManager : nullptr,
        managers ? managers->CullingManager : nullptr, managers ? managers->SymmetryManager : nullptr);
    MainWindow->BuildSplashWindow();
    InstallMessageSinks();
}

void KVX_Gui::Activate()
{
    if (MainWindow) {
        MainWindow->InstallCallbacks();
    } else {
        // No window to route input to: the engine's idle work and its close question only.
        KVX_HostCallbacks callbacks;
        callbacks.Idle = EngineIdleCB;
        callbacks.Close = EngineCloseCB;
        GetWindowHost().InstallCallbacks(callbacks);
    }
    RequestRedraw();
    // Posted before the pump runs, so that its one pass can handle it.
    PostEventID(StartupCompleteEvent);
    KVX_ProcessEvents();
}

void PlaceEngineWindow(KVX_Gui*, const char* title)
{
    KVX_WindowHost& host = GetWindowHost();
    // A 1280 wide window on a 1920 wide screen starts at 320; one wider than the screen starts at
    // 0.
    const int x = std::max(0, (host.GetScreenWidth() - EngineWindowWidth) / 2);
    const int y = std::max(0, (host.GetScreenHeight() - EngineWindowHeight) / 2);
    host.PlaceWindow(x, y, EngineWindowWidth, EngineWindowHeight, title);
}

void KVX_Gui::OnPointerLeftCanvas()
{
    // The tip outline follows the hovered viewport: it goes with the pointer.
    if (KVX_MainWindow* window = GetActiveMainWindow(); window && window->GetHoverNode()) {
        window->ClearHover();
        RequestRedraw();
    }
    ShowArrowCursor();
}
