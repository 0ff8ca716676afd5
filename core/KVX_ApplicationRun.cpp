// The application's run after the engine start: the tool defaults and the scene reset, the
// idle work and the quit.
//
// Map of this file:
//   scene  InitialiseToolDefaults, ResetScene, RestoreSceneDefaults
//   idle   OnIdle, IdleCleanup
//   quit   RequestExit
#include "core/KVX_Application.h"

#include "brushes/TOverlay_Workhorse.h"
#include "core/EngineEvents.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_SearchPaths.h"
#include "core/KVX_StateVariableManager.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/Random.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TabletInput.h"
#include "foundation/VirtualMemory.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMImageMap.h"
#include "mesh/PolygonCornerPool.h"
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

#include <ctime>
#include <deque>

namespace {

// Handed to UIText in RequestExit for the question put to the user before anything is shut down.
constexpr int ConfirmExitTextID = 186;
constexpr int32_t ViewportLayoutEvent = 7036;

} // namespace

// ==== scene ====

void KVX_Application::InitialiseToolDefaults()
{
    SetToolMode(3);
    // The two brushes start out alike except for the last value, 0.1 for geometry and 0 for paint.
    GeometryBrushValues = {0.1f, 1.0f, 1.0f, 0.1f};
    PaintBrushValues = {0.1f, 1.0f, 1.0f, 0.0f};
    // Both calls empty their tree and fill it again from the folders on disk. With no data root
    // set, just the special entries remain.
    UpdateBrushImageLibrary();
    UpdateBrushShapeLibrary();
}

// Empties the scene first and puts defaults back afterwards, so the defaults are applied to
// managers that no longer hold the old content. It needs the registry and throws without it,
// before anything has been changed.
void KVX_Application::ResetScene()
{
    if (!Managers) ThrowError("KVX_Application::ResetScene() needs the registry");
    KVX_WorkerManager& managers = *Managers;
    managers.InvalidateAll();
    // Drops just the folders that belong to the scene. The user's own SearchPaths, kept in the
    // settings file, stay, and FindFileInSearchPaths asks those first.
    SceneSearchPaths->DeleteAll();
    SaveReminderStopwatch.Start();
    SinceSaveStopwatch.Start();
    // Both lists go along with the objects, so no step recorded in the old scene can be undone or
    // redone in the new one.
    managers.UndoManager->ClearUndoList();
    managers.UndoManager->ClearRedoList();
    managers.ObjectManager->DeleteAllObjects();
    managers.PresetManager->GetBrushTilePresetTree()->DeleteContents();
    managers.PresetManager->GetToolPresetTree()->DeleteContents();
    managers.PresetManager->GetViewportPresetTree()->DeleteContents();
    managers.MapManager->DeleteAllMapLayers();
    managers.MapManager->DeleteAllMaps();
    managers.MorphManager->DeleteAllUnions();
    managers.SelectionManager->DeleteAllUnions();
    managers.LayerManager->ResetDisplayGroups();
    PostEventID(RefreshAllEvent);
    RestoreSceneDefaults();
    // Runs after RestoreSceneDefaults, so where both set the same value, the managers' own default
    // stands.
    managers.ResetAllToDefaults();
    VirtualMemoryResetIfEmpty();
}

// Resets the application's own view and snapping state first, then the viewports. Unlike
// ResetScene it accepts a missing registry.
void KVX_Application::RestoreSceneDefaults()
{
    NavShowOrigin = false;
    BrushImageSymmetry = 1;
    AutoCenter = 1;
    SnapToClosestVertex = 0;
    ResetAngleFadeValues();
    // One pass per colour component keeps the interface's default background and the application's
    // current one equal, for both colours.
    for (int i = 0; i < 3; ++i) {
        TGuiDefaultBackground1[i] = BackgroundColor1b[i] = DefaultBackgroundColor1[i];
        TGuiDefaultBackground2[i] = BackgroundColor2b[i] = DefaultBackgroundColor2[i];
    }
    if (!Managers) return;
    KVX_ViewportManager* viewports = Managers->ViewportManager;
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        KVX_Viewport* viewport = viewports->GetViewport(i);
        viewport->SetMaterialChannelName("Color");
        viewport->DisplayMode = 3;
    }
    // The layout event is held back while the first viewport is maximized.
    if (!viewports->GetViewport(0)->Maximized) PostEventID(ViewportLayoutEvent);
}

// ==== idle ====

void KVX_Application::OnIdle()
{
    TWEMSystem& system = WEMSystem();
    if (system.IsBusy()) system.EndBusy();
    if (Managers) {
        Managers->CullingManager->UpdateCullingMethod();
        if (Managers->ToolManager->IsObjectUpdatePending()) {
            // Cleared before the work, so a request raised during it stays pending for the next
            // idle pass. Several requests between two passes cost one rebuild.
            Managers->ToolManager->SetObjectUpdatePending(0);
            Managers->ObjectManager->InvalidateDisplayLists();
            RequestRedraw();
        }
    }
    // The clock counts whole seconds, so passes within the same second use the same seed.
    SeedRandom(static_cast<uint32_t>(std::time(nullptr)));
    // The view counts as changing until input has paused: at 0.3 on the stopwatch the flag stays,
    // at 0.6 it is cleared and the tools are refreshed once.
    if (Managers && Managers->ViewportManager->ViewChanging && LastInputStopwatch.Elapsed() > 0.5) {
        Managers->ViewportManager->ViewChanging = 0;
        PostEventID(RefreshToolsEvent);
        RequestRedraw();
    }
    ResetProgressText();
    if (!Managers) return;
    // With no current mesh, or a mesh lacking one of the trees, that reordering is skipped and the
    // managers still get their idle call.
    if (KVX_Mesh* mesh = Managers->ObjectManager->GetCurrentMesh()) {
        if (KVX_MorphTreeGroup* morphs = mesh->GetMorphTree()) morphs->MoveHiddenGroupsLast();
        if (KVX_SelectionTreeGroup* selections = mesh->GetSelectionTree()) selections->MoveHiddenGroupsLast();
    }
    Managers->IdleAll();
}

void KVX_Application::IdleCleanup()
{
    if (!Managers) return;
    if (Managers->ObjectManager) {
        // Declared outside the loop because GetObjects fills it and the loop walks the result.
        std::deque<KVX_Object*> objects;
        for (KVX_Object* object : Managers->ObjectManager->GetObjects(objects, 0))
            if (object && object->Mesh) object->Mesh->FreeBucketTables();
    }
    KVX_ToolManager* tools = Managers->ToolManager;
    // A stroke still marked active after the user has left the paint brush is ended here.
    if (!tools->IsPaintBrushCurrent() && tools->IsStrokeActive()) tools->SetStrokeActive(0);
}

// ==== quit ====

bool KVX_Application::RequestExit()
{
    // Declining returns before any teardown, so the program carries on unchanged. The text is
    // passed as an argument to "%s", so a percent sign in it is printed as it stands.
    if (!WEMSystem().Confirm(false, "%s", UIText(ConfirmExitTextID))) return false;
    CloseTablet();
    StopOverlayPainter();
    // A pass started by the hover pick may still be running, or finished and unjoined.
    if (Managers && Managers->CullingManager) Managers->CullingManager->StopCuller();
    // Must come before the delete below, as it reads the application's members. A failed write
    // does not stop the exit.
    WriteSettings();
    // Events still waiting are dropped, so none is left to be handled once the application is
    // gone.
    ClearEventQueues();
    TGui_Shutdown();
    SetBackgroundColorSource(nullptr);
    // No member, Managers included, may be used from here on; the remaining steps work on state
    // held outside this object.
    delete this; // writes the settings once more; clears the application pointer
    FreeBlendTables();
    VirtualMemoryShutdown();
    DestroyTextureRegistry();
    // The text catalogue is built in: nothing to free.
    WEMSystem().FreeArguments();
    // No pixel repack buffer to free: pixel rows are drawn in place through the unpack
    // alignment (WEMglDrawPixels).
    CompactPolygonCornerPools();
    WEMSystem().QuitProgram();
}
