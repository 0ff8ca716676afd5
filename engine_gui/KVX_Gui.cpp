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

#include <algorithm>

bool NavShowOrigin = false;
int EngineWindowWidth = 0;
int EngineWindowHeight = 0;

namespace {

constexpr int32_t StartupCompleteEvent = 1011;

// A host callback must not let an exception into the windowing toolkit: report it and
// drop this call; the next tick tries again.
template <class F>
void Guarded(const char* functionName, F&& body)
{
    try {
        body();
    } catch (...) {
        ReportCaughtException(functionName);
    }
}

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
}

KVX_Gui::~KVX_Gui() = default;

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

// The main window with its splash screen; there are no panels or message-centre callbacks
// to make.
void KVX_Gui::CreateMainWindow()
{
    MainWindow = std::make_unique<KVX_MainWindow>();
    MainWindow->BuildSplashWindow();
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
    PostEventID(StartupCompleteEvent);
    KVX_ProcessEvents();
}

void PlaceEngineWindow(KVX_Gui*, const char* title)
{
    KVX_WindowHost& host = GetWindowHost();
    const int x = std::max(0, (host.GetScreenWidth() - EngineWindowWidth) / 2);
    const int y = std::max(0, (host.GetScreenHeight() - EngineWindowHeight) / 2);
    host.PlaceWindow(x, y, EngineWindowWidth, EngineWindowHeight, title);
}

void EngineIdleCB()
{
    Guarded("KVX_MainWindow::IdleCB()", [] {
        // A full-disk question of the paging store waits for the GUI thread, engine ready or not.
        VirtualMemoryHandlePendingQuestions();
        KVX_Application* app = GetApplication();
        if (!app || !app->EngineReady) return;
        app->OnIdle();
        app->IdleCleanup();
        // The history's time-boxed pass, 16.5 ms for each list.
        if (KVX_WorkerManager* managers = app->Managers) {
            managers->UndoManager->OptimizeUndoList(0.0165);
            managers->UndoManager->OptimizeRedoList(0.0165);
        }
    });
    // The widgets' own idle work (animations, hints), and what it posted.
    Guarded("KVX_MainWindow::IdleCB()", [] {
        KVX_MainWindow* window = GetActiveMainWindow();
        if (!window) return;
        window->Idle();
        if (PeekEvent()) {
            RequestRedraw();
            KVX_ProcessEvents();
        }
    });
}

bool EngineCloseCB()
{
    // A failing question keeps the frame: closing would lose the user's work.
    bool allow = false;
    Guarded("KVX_MainWindow::CloseCB()", [&] {
        // Yes ends the process inside RequestExit; what returns is the user's No.
        KVX_Application* app = GetApplication();
        allow = app ? app->RequestExit() : true;
    });
    return allow;
}

void KVX_Gui::OnPointerLeftCanvas()
{
    if (KVX_MainWindow* window = GetActiveMainWindow()) window->ClearHover();
    ShowArrowCursor();
}
