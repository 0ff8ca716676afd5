// Map of this file:
//   start  StartEngine, RunEngine, CreateGuiAndStart
//   hooks  instance lock, screen check, modal-box hooks, internal-error prompt
//   quit   the teardown for tests
#include "engine_gui/EngineStart.h"

#include "Renderer/Renderer4/KVX_QuickTileViewRenderer.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/TOverlay_Workhorse.h"
#include "core/EngineEvents.h"
#include "core/EventPump.h"
#include "core/GuiImageArchive.h"
#include "core/KVX_Application.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_SearchPaths.h"
#include "core/KVX_StateVariableManager.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_Gui.h"
#include "foundation/BlendTables.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/FileServices.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/Random.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThingy.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/TabletInput.h"
#include "foundation/VirtualMemory.h"
#include "host/KVX_WindowHost.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMImageMap.h"
#include "mesh/PolygonCornerPool.h"
#include "platform/InstanceLock.h"
#include "platform/TempFiles.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tgui/TGui.h"
#include "tools/KVX_SharedBrushValues.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MinScreenWidth = 800;
constexpr int MinScreenHeight = 600;

constexpr int ScreenTooSmallTextID = 476;
constexpr int AlreadyRunningTextID = 614;

// The registry and the GUI stay reachable to the process end: the application does not
// own them, and the quit does not free them.
KVX_WorkerManager* g_registry = nullptr;
KVX_Gui* g_gui = nullptr;

platform::NamedInstanceLock& InstanceLock()
{
    static platform::NamedInstanceLock lock;
    return lock;
}

// The idle callback taken away while boxes are up; the depth counts nested boxes, so the
// callback comes back only when the last one closes.
KVX_IdleFn g_savedIdle = nullptr;
int g_modalDepth = 0;

// Library warnings must not land in whatever file is opened next: descriptor 2 stays
// open, pointing at the null device.
void SilenceStandardError()
{
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    if (null != STDERR_FILENO) {
        dup2(null, STDERR_FILENO);
        close(null);
    }
}

void ErrorHook(const char* text)
{
    InternalErrorPrompt(text);
}

// Previews and the display composite lay transparent texels over the user's viewport
// colours at the interface brightness, read at each use so that a change shows at the
// next rebuild. Installed only while the application lives.
void ApplicationBackgroundColors(unsigned char first[3], unsigned char second[3])
{
    if (const KVX_Application* app = GetApplication()) {
        app->GetBackgroundColorBytes(first, second);
        return;
    }
    // The application went without the quit: back to the built-in colours for good.
    SetBackgroundColorSource(nullptr);
    GetBackgroundColorBytes(first, second);
}

} // namespace

// ==== start ====

bool StartEngine(const char* productName)
{
    RegisterCommandHandlers();
    SilenceStandardError();
    CreateThreadCruncher();
    StartOverlayPainter();
    BuildBlendTables();
    BuildFalloffTable();
    BuildGammaTable();
    if (!CheckScreenSize()) return false;
    CreateTextureRegistry();
    LoadGuiImageArchive();
    VirtualMemoryInit();
    WEMSystem().BeforeDialogHook = OnBeforeModalBox;
    WEMSystem().AfterDialogHook = OnAfterModalBox;
    SetErrorHook(ErrorHook);
    ClaimSingleInstanceMutex(productName);
    // The constructor makes itself the one application.
    KVX_Application* app = new KVX_Application(productName);
    SetBackgroundColorSource(ApplicationBackgroundColors);
    // A full temporary disk may end the program: the project is kept first.
    VirtualMemorySetFullDiskRescue(SaveProjectBeforeTheProgramEnds);
    RunEngine(app);
    return true;
}

void RunEngine(KVX_Application* app)
{
    CreateThreadCruncher();
    try {
        g_registry = new KVX_WorkerManager();
        app->Managers = g_registry;
        g_registry->InitializeAll();
        // The tile preview shows the brush tile view as the quick renderer draws it.
        g_registry->BrushTileManager->InstallTileViewRenderer(std::make_unique<KVX_QuickTileViewRenderer>());
        CreateGuiAndStart(app);
    } catch (...) {
        ReportCaughtException("main()");
        WEMSystem().QuitProgram(-1);
    }
}

namespace {

// The file named on the command line, resolved against the working folder the program was
// started in, so that later saves and dialogs do not depend on that folder.
void TakeStartArgument(KVX_Application& app, const std::string& argument)
{
    std::error_code error;
    std::string named = std::filesystem::absolute(argument, error).lexically_normal().string();
    if (error) named = argument;
    if (FileExists(named)) {
        app.StartProjectPath = named;
        return;
    }
    struct stat st;
    const char* why = stat(named.c_str(), &st) == 0 ? "is not a file that can be read" : "does not exist";
    app.StartArgumentRefusal =
        FormatLimited(10000, "The file %s named at the start %s; the program starts without it.", named.c_str(), why);
}

} // namespace

void CreateGuiAndStart(KVX_Application* app)
{
    g_gui = new KVX_Gui(app);
    app->Gui = g_gui;
    PlaceEngineWindow(g_gui, app->ProductName.c_str());
    app->Managers->ViewportManager->InitializeGL();
    app->InitialiseToolDefaults();
    app->ResetScene();
    app->Managers->BrushShapeManager->LoadDefaultShape(false);
    g_gui->CreateMainWindow();

    TWEMSystem& system = WEMSystem();
    app->StartProjectPath = system.DataRoot + "Data/Default." + app->ProductName;
    if (system.ArgumentCount > 1 && system.Arguments.size() > 1 && !system.Arguments[1].empty())
        TakeStartArgument(*app, system.Arguments[1]);

    g_gui->Activate();
}

// ==== hooks ====

void ClaimSingleInstanceMutex(const char* productName)
{
    const std::string name = FormatLimited(255, "%s_RUNNING", productName ? productName : "");
    errno = 0;
    if (InstanceLock().Acquire(name)) {
        // What killed runs left in the private folder goes (running processes keep theirs).
        platform::RemoveStaleTempFiles();
        return;
    }
    // A lock that cannot be made at all: run on without the guard.
    if (errno != EWOULDBLOCK) return;
    WEMSystem().ShowError("%s", UIText(AlreadyRunningTextID));
    WEMSystem().QuitProgram();
}

bool CheckScreenSize()
{
    const int width = GetScreenWidth();
    const int height = GetScreenHeight();
    if (width < MinScreenWidth || height < MinScreenHeight) {
        WEMSystem().ShowError(UIText(ScreenTooSmallTextID), MinScreenWidth, MinScreenHeight);
        return false;
    }
    // In 64 bits: a host may report any size.
    EngineWindowWidth = static_cast<int>(int64_t{width} * 8 / 10);
    EngineWindowHeight = std::min(EngineWindowWidth, static_cast<int>(int64_t{height} * 8 / 10));
    return true;
}

void OnBeforeModalBox()
{
    if (g_modalDepth++ == 0) {
        g_savedIdle = GetIdleCB();
        SetIdleCB(nullptr);
    }
    ShowArrowCursor();
}

void OnAfterModalBox()
{
    if (g_modalDepth == 0) return; // an after without a before
    if (--g_modalDepth > 0) return;
    if (g_savedIdle) {
        SetIdleCB(g_savedIdle);
        g_savedIdle = nullptr;
        RequestRedraw();
    }
}

bool InternalErrorPrompt(const char* text)
{
    TWEMSystem& system = WEMSystem();
    system.ShowError("%s", text ? text : "");
    if (!system.ConfirmOkCancel("An error has occured. In most cases, you can skip past the error by "
                                "clicking OK.\nTo exit the program immediately, please press cancel"))
        system.QuitProgram();
    return true;
}

// ==== quit ====

void ShutdownEngineForTests()
{
    ClearEventQueues();
    if (KVX_Application* app = GetApplication()) {
        app->Managers = nullptr;
        app->Gui = nullptr;
    }
    delete g_gui;
    g_gui = nullptr;
    delete g_registry;
    g_registry = nullptr;
    SetBackgroundColorSource(nullptr);
    delete GetApplication();
    WEMSystem().BeforeDialogHook = nullptr;
    WEMSystem().AfterDialogHook = nullptr;
    SetErrorHook(nullptr);
    g_savedIdle = nullptr;
    g_modalDepth = 0;
    StopOverlayPainter();
    FreeBlendTables();
    VirtualMemoryShutdown();
    DestroyTextureRegistry();
    InstanceLock().Release();
}
