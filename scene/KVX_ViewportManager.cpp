// The viewport manager. Sections:
//   construction and reset   constructor, ResetViewports, ResetToDefaults, InitializeGL
//   current viewport         SetCurrentViewportIndex, SetCurrentViewport
//   redraws                  RedrawViewport, RedrawAllViewports, RequestRedrawAll
//   camera                   GetSceneBounds, UpdateCurrentViewport, ChangeViewportSetup
//   display modes            SetViewportDisplayMode, SetViewportDisplayTextureChannel
//   special views, flashes   Get/Set/ToggleSpecialViewMode, the flashes, OnIdle
//   colours                  background and wireframe colour commands
//   viewport drawing         DrawViewport: the cache, or a render by mode and special view
// The camera commands that follow the main viewport live in KVX_ViewportCamera.cpp.
//
// Map of this file:
//   construction and reset
//   current viewport
//   redraws
//   camera
//   display modes
//   special views, flashes
//   colours
//   viewport drawing
#include "scene/KVX_ViewportManager.h"

#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/DisplayListCounter.h"
#include "foundation/EventQueue.h"
#include "foundation/LatencyTrace.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMTiledImage.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <GL/gl.h>

#include <cmath>
#include <deque>
#include <initializer_list>

namespace {

// Owns the viewports and their renderer states, tracks which viewport is current, and decides how
// each one is drawn. Commands change a setting and then mark viewports stale; OnIdle turns the
// marks into a window repaint, and DrawViewport does the drawing. That shows a cached picture when
// nothing is pending, and otherwise fills the viewport's renderer state from its modes and flags
// and runs the shared renderer. A change of the current viewport must also move the culler's
// matrix and refit the projection.
constexpr int MainViewportTextID = 120;
constexpr int AuxViewportTextID = 121;
constexpr int DisplayModeStatusTextID = 1497;
// Display modes 1, 2 and 4 name themselves in the status line.
constexpr int DisplayModeNameTextIDs[5] = {0, 1133, 1134, 0, 1135};

// The mesh culling tests and the polygon culler read the current viewport's matrix
// through this one pointer.
void PointCullerAt(const KVX_Viewport* viewport)
{
    // The constructor and both setters of the current viewport call this after choosing an index;
    // otherwise culling would go on with the old view.
    SetCurrentViewMatrix(viewport ? viewport->ModelViewProjection.m : nullptr);
}

void InvalidateManagersOnViewChange()
{
    if (KVX_WorkerManager* managers = GetManagers()) managers->InvalidateViewDependent();
}

// With an object manager the whole job is handed to it. Without one, the viewports get a level 2
// request, hidden ones included, and the lists are invalidated directly.
void InvalidateMeshDisplayLists(KVX_ViewportManager& views)
{
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ObjectManager) {
        managers->ObjectManager->InvalidateDisplayLists();
        return;
    }
    views.RequestRedrawAll(2);
    InvalidateDisplayLists();
}

void RenderOverdrawMaps()
{
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->MapManager) managers->MapManager->RenderOverdrawMaps();
}

// The maps are composited over the background colours.
void MarkAllMapTilesChanged()
{
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->MapManager && managers->MapManager->GetLayerStack())
        managers->MapManager->GetLayerStack()->MarkAllLayersChanged();
}

bool IsObjectUpdatePending(const KVX_ViewportManager& views)
{
    const KVX_ToolManager* tools = views.GetToolManager();
    return tools && tools->IsObjectUpdatePending();
}

// A display-mode change ends any special view first.
void LeaveSpecialView(KVX_ViewportManager& views)
{
    // A pending object update or a flash also gets past this test, but with a stored mode of 0
    // nothing is invalidated and no event is posted.
    if (!IsObjectUpdatePending(views) && !views.FlashSelection && views.SpecialViewMode == 0) return;
    if (views.SpecialViewMode != 0) {
        InvalidateMeshDisplayLists(views);
        views.RedrawAllViewports();
        PostEventID(KVX_ViewportManager::EventPanelsChanged);
    }
    views.SpecialViewMode = 0;
}

void FitProjectionToScene(KVX_ViewportManager& views, KVX_Viewport* viewport)
{
    if (!viewport) return;
    float boxMin[3], boxMax[3];
    views.GetSceneBounds(viewport, boxMin, boxMax);
    viewport->SetupProjection(boxMin, boxMax);
}

// The colour dialog starts from start; true with target set when the user confirmed.
bool PickColourInto(float* target, const float* start)
{
    // The dialog fills a local array because callers pass the same colour as target and start; a
    // cancelled dialog leaves the target as it was.
    float picked[3];
    if (!WEMSystem().PickColour(picked, start)) return false;
    for (int c = 0; c < 3; ++c) target[c] = picked[c];
    return true;
}

} // namespace

// ==== construction and reset ====

KVX_ViewportManager::KVX_ViewportManager()
{
    for (int i = 0; i < ViewportCount; ++i) {
        Viewports[i] = std::make_unique<KVX_Viewport>();
        States[i] = std::make_unique<KVX_Renderer4State>();
        // The viewport borrows the state, which the States array owns. DrawViewport refuses a
        // viewport whose r4s is null.
        Viewports[i]->r4s = States[i].get();
    }
    Viewports[0]->Maximized = 1;
    PointCullerAt(Viewports[CurrentIndex].get());
    ResetViewports();
}

// Each viewport takes itself out of the culler's view as it goes; the states go first.
KVX_ViewportManager::~KVX_ViewportManager() = default;

KVX_Viewport* KVX_ViewportManager::GetViewport(int index) const
{
    if (index < 0 || index >= ViewportCount) return nullptr;
    return Viewports[index].get();
}

bool KVX_ViewportManager::IsHeightMapChannel(const TWEMMaterialChannel* channel)
{
    if (!channel) return false;
    const char* name = channel->GetName();
    return CompareNoCase(name, "Bump") == 0 || CompareNoCase(name, "Displacement") == 0;
}

void KVX_ViewportManager::ResetViewports()
{
    for (int i = 0; i < ViewportCount; ++i) {
        KVX_Viewport& viewport = *Viewports[i];
        KVX_Layer& settings = viewport.GetDisplaySettings();
        // The reset comes before the flag changes, so that the UseViewportDefault set further down
        // stays.
        settings.ResetDisplaySettings();
        if (i == 0)
            viewport.SetName("%s", WEMLanguage().GetText(MainViewportTextID));
        else
            viewport.SetName("%s %d", WEMLanguage().GetText(AuxViewportTextID), i);
        viewport.ViewportIndex = i;
        // One cull bit per viewport, from bit 20 up: index 0 has 0x100000 and index 3 has
        // 0x800000. The masks are 32 bits wide and signed, so 20 + i has to stay below 31.
        viewport.PolygonCullMask = viewport.VertexCullMask = int32_t(1) << (20 + i);
        settings.DisplayFlags |= KVX_Layer::UseViewportDefault;
    }
    // The aux viewports draw with the main viewport's settings.
    Viewports[0]->GetDisplaySettings().DisplayFlags &= ~KVX_Layer::UseViewportDefault;
    Configuration = 5;
    Viewports[0]->SetFrontView(false);
    Viewports[1]->SetTopView(true);
    Viewports[2]->SetLeftView(true);
    Viewports[3]->SetBackView(true);
    // Locking comes last, once the directions are set. The main viewport is left out of the loop
    // and is not locked here.
    for (int i = 1; i < ViewportCount; ++i) Viewports[i]->LockView();
}

void KVX_ViewportManager::ResetToDefaults()
{
    SpecialViewMode = 0;
    WireframeColor[0] = WireframeColor[1] = WireframeColor[2] = 0.0f;
    ResetViewports();
}

void KVX_ViewportManager::InitializeGL()
{
    for (const std::unique_ptr<KVX_Viewport>& viewport : Viewports)
        viewport->SetPictureDrawMode(TWEMTiledImage::ModeTiles);
    // The flag keeps the request alive: when the call below finds no context, DrawViewport tries
    // again before it draws.
    GLHintsPending = true;
    SetPendingGLHints();
}

void KVX_ViewportManager::SetPendingGLHints()
{
    // Without a current context there is nothing to set the hints on.
    if (!GLHintsPending || !glGetString(GL_VERSION)) return;
    glHint(GL_POLYGON_SMOOTH_HINT, GL_FASTEST);
    glHint(GL_POINT_SMOOTH_HINT, GL_FASTEST);
    GLHintsPending = false;
}

// ==== current viewport ====

namespace {

void TellCurrentTool(KVX_ViewportManager& views, KVX_Viewport* oldViewport, KVX_Viewport* newViewport)
{
    KVX_ToolManager* tools = views.GetToolManager();
    // The tool is told even when both viewports are the same or the new one is null, so
    // OnViewportChanged has to cope with both. The overdraw maps are rendered again only on a
    // difference.
    if (tools && tools->GetCurrentTool()) tools->GetCurrentTool()->OnViewportChanged(oldViewport, newViewport);
    if (oldViewport != newViewport) RenderOverdrawMaps();
}

} // namespace

// An index out of range leaves the current viewport alone, but the renderer textures are still
// released and the tool is told of a null new viewport. Passing the current index again runs the
// full update.
void KVX_ViewportManager::SetCurrentViewportIndex(int index)
{
    ReleaseRendererTextures();
    KVX_Viewport* oldViewport = GetViewport(CurrentIndex);
    KVX_Viewport* newViewport = GetViewport(index);
    if (newViewport) {
        CurrentIndex = index;
        PointCullerAt(newViewport);
        UpdateCurrentViewport(0);
        PostEventID(EventCurrentViewportChanged);
    }
    TellCurrentTool(*this, oldViewport, newViewport);
}

// Looks the viewport up by address. A null or foreign pointer matches nothing and so selects
// viewport 0. Unlike SetCurrentViewportIndex, it returns at once when the index would not change.
void KVX_ViewportManager::SetCurrentViewport(KVX_Viewport* viewport)
{
    int index = 0;
    for (int i = 0; i < ViewportCount; ++i)
        if (Viewports[i].get() == viewport) index = i;
    if (index == CurrentIndex) return;

    ReleaseRendererTextures();
    KVX_Viewport* oldViewport = GetViewport(CurrentIndex);
    KVX_Viewport* newViewport = Viewports[index].get();
    CurrentIndex = index;
    PointCullerAt(newViewport);
    InvalidateManagersOnViewChange();
    FitProjectionToScene(*this, newViewport);
    UpdateLinkedViewports();
    PostEventID(EventPanelsChanged);
    PostEventID(EventCurrentViewportChanged);
    TellCurrentTool(*this, oldViewport, newViewport);
}

// ==== redraws ====

void KVX_ViewportManager::RedrawViewport(KVX_Viewport* viewport)
{
    if (!viewport) return;
    // Level 2 asks for a whole picture, while DrawViewport turns level 1 into a partial redraw.
    // The cached picture is dropped as well, so that it cannot be shown again.
    viewport->RequestRedraw(2);
    viewport->InvalidateCachedPicture();
    KVX_WorkerManager* managers = GetManagers();
    // The brush tile preview shows the current viewport as it was.
    if (managers && managers->BrushTileManager) managers->BrushTileManager->TilePrepared = 0;
    FitProjectionToScene(*this, viewport);
    // The frustum depends on the projection, so its planes are updated after the fit.
    viewport->UpdateFrustumPlanes();
}

void KVX_ViewportManager::RedrawAllViewports()
{
    for (const std::unique_ptr<KVX_Viewport>& viewport : Viewports)
        if (viewport->Shown) RedrawViewport(viewport.get());
}

// Marks hidden viewports too and, unlike RedrawAllViewports, does not itself drop cached pictures
// or refit projections.
void KVX_ViewportManager::RequestRedrawAll(int32_t level)
{
    for (const std::unique_ptr<KVX_Viewport>& viewport : Viewports)
        viewport->RequestRedraw(level);
}

void KVX_ViewportManager::StopRenders()
{
    for (const std::unique_ptr<KVX_Renderer4State>& state : States)
        if (KVX_Renderer4* renderer = state->GetRenderer()) renderer->StopRender();
}

void KVX_ViewportManager::ReleaseRendererTextures()
{
    for (const std::unique_ptr<KVX_Renderer4State>& state : States) state->Invalidate();
    // Both deletes are called on the class, not on an instance, so they do not depend on
    // DrawViewport having created Renderer.
    KVX_Renderer4::DeleteMapTexture();
    KVX_Renderer4::DeleteBackgroundTexture();
}

// ==== camera ====

void KVX_ViewportManager::GetSceneBounds(KVX_Viewport* /*viewport*/, float* min, float* max)
{
    // This box, -1 to 1 on each axis, is the answer when there is no mesh.
    for (int a = 0; a < 3; ++a) {
        min[a] = -1.0f;
        max[a] = 1.0f;
    }
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ObjectManager) {
        bool first = true;
        std::deque<KVX_Object*> objects;
        for (KVX_Object* object : managers->ObjectManager->GetObjects(objects, 0)) {
            if (!object->Mesh) continue;
            // All eight corners: a rotated box reaches beyond the images of two of them.
            float boxMin[3], boxMax[3];
            TransformBoxBounds(boxMin, boxMax, object->ObjectToWorldMatrix, false, object->Mesh->DeformedBoxMin,
                               object->Mesh->DeformedBoxMax);
            for (int a = 0; a < 3; ++a) {
                // The first mesh replaces the default box instead of widening it: a mesh from 3 to
                // 5 gives 3 to 5, not -1 to 5.
                if (first || boxMin[a] < min[a]) min[a] = boxMin[a];
                if (first || boxMax[a] > max[a]) max[a] = boxMax[a];
            }
            first = false;
        }
    }
    // Doubles are needed for the squares: at the limit of 1e-30 the square is 1e-60, which a float
    // would round to 0.
    double squared = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double d = static_cast<double>(max[a]) - min[a];
        squared += d * d;
    }
    if (std::sqrt(squared) < 1e-30) {
        // A box shrunk to a point would leave the projection without any size, so a point at 2
        // becomes 1.5 to 2.5. The test takes the diagonal, so a flat box with one long side is
        // left as it is.
        for (int a = 0; a < 3; ++a) {
            min[a] -= 0.5f;
            max[a] += 0.5f;
        }
    }
}

// The projection is fitted before the autofocus runs, and the linked viewports are updated after
// both, so they follow the camera as those steps leave it. Without a current viewport the other
// steps still run.
void KVX_ViewportManager::UpdateCurrentViewport(unsigned char autoFocus)
{
    InvalidateManagersOnViewChange();
    if (KVX_Viewport* viewport = GetCurrentViewport()) {
        FitProjectionToScene(*this, viewport);
        RunAutoFocus(autoFocus);
    }
    UpdateLinkedViewports();
    PostEventID(EventPanelsChanged);
}

bool KVX_ViewportManager::ChangeViewportSetup(int configuration)
{
    // A value outside 0 to LayoutCount - 1 changes nothing and posts no event.
    if (configuration < 0 || static_cast<uint32_t>(configuration) >= LayoutCount) return false;
    Configuration = static_cast<uint32_t>(configuration);
    ForgetMaximizedPanel();
    // Configuration 5 is the one ResetViewports starts with. It points the viewports again, though
    // the main one goes through SetAutoView here instead of SetFrontView; other configurations
    // skip this step.
    if (configuration == 5) {
        Viewports[0]->SetAutoView(false);
        Viewports[1]->SetTopView(true);
        Viewports[2]->SetLeftView(true);
        Viewports[3]->SetBackView(true);
    }
    InvalidateManagersOnViewChange();
    FitProjectionToScene(*this, GetCurrentViewport());
    UpdateLinkedViewports();
    PostEventID(EventPanelsChanged);
    PostEventID(EventLayoutChanged);
    return true;
}

// ==== display modes ====

bool KVX_ViewportManager::SetViewportDisplayMode(KVX_Viewport* viewport, int32_t mode)
{
    if (!viewport || !IsViewportDisplayMode(mode)) return false;
    LeaveSpecialView(*this);
    // The status text is a format that takes the mode's name. The test also keeps mode within the
    // table entries that hold a name. Choosing the mode already set shows no message, yet the
    // lists and the picture are renewed.
    if (mode != viewport->DisplayMode && (mode == 1 || mode == 2 || mode == 4))
        WEMSystem().ShowStatusIfNew(WEMLanguage().GetText(DisplayModeStatusTextID),
                                    WEMLanguage().GetText(DisplayModeNameTextIDs[mode]));
    viewport->DisplayMode = mode;
    InvalidateMeshDisplayLists(*this);
    RedrawViewport(viewport);
    return true;
}

void KVX_ViewportManager::SetViewportDisplayTextureChannel(KVX_Viewport* viewport, const char* channelName)
{
    if (!viewport) return;
    LeaveSpecialView(*this);
    // The channels a new material offers maps for.
    const TWEMMaterial defaults;
    // A match needs a standard channel, compared without regard to case. A null or unknown name
    // matches none, so the viewport keeps its channel and mode but is redrawn all the same.
    for (const TWEMMaterialChannel* channel : defaults.GetChannels()) {
        if (!channel->IsStandard || !channelName || CompareNoCase(channel->GetName(), channelName) != 0) continue;
        viewport->SetMaterialChannelName(channel->GetName());
        // Mode 3 is the one DrawViewport turns into MapChannelMode.
        viewport->DisplayMode = 3;
        WEMSystem().ShowStatus(WEMLanguage().GetText(DisplayModeStatusTextID), channel->GetName());
        break;
    }
    if (IsObjectUpdatePending(*this) || FlashSelection || SpecialViewMode == 1) {
        SpecialViewMode = SpecialViewMode == 1 ? 0 : 1;
        InvalidateMeshDisplayLists(*this);
        RedrawAllViewports();
    }
    RenderOverdrawMaps();
    RedrawViewport(viewport);
}

// ==== special views, flashes ====

int32_t KVX_ViewportManager::GetSpecialViewMode() const
{
    // The override is not stored: with ResolutionView set, a flash reports 1 while it lasts, and
    // afterwards the stored 4 is reported again.
    if (IsObjectUpdatePending(*this) || FlashSelection) return 1;
    return SpecialViewMode;
}

void KVX_ViewportManager::SetSpecialViewMode(int32_t mode)
{
    // Setting the mode already stored drops no lists and posts no event.
    if (mode != SpecialViewMode) {
        InvalidateMeshDisplayLists(*this);
        RedrawAllViewports();
        PostEventID(EventPanelsChanged);
    }
    SpecialViewMode = mode;
}

void KVX_ViewportManager::ToggleSpecialViewMode(int32_t mode)
{
    // Asking for 4 while 4 is stored gives 0; asking for 3 while 4 is stored goes straight to 3.
    SpecialViewMode = SpecialViewMode == mode ? 0 : mode;
    InvalidateMeshDisplayLists(*this);
    RedrawAllViewports();
}

bool KVX_ViewportManager::StartFlashSelection()
{
    // The Hot Selection View shows the selection already.
    FlashSelection = SpecialViewMode != 1 ? 1 : 0;
    // False tells the caller that no flash was started. After true the flag stays set until
    // StopFlashSelection or FinishFlashes clears it.
    return FlashSelection != 0;
}

void KVX_ViewportManager::StopFlashSelection()
{
    // With no selection flash running there is nothing to take off the screen, so no repaint is
    // requested.
    if (!FlashSelection) return;
    ::RequestRedraw();
    FlashSelection = 0;
}

void KVX_ViewportManager::FlashDisplayGroups()
{
    // The selection flash has to end first: while it runs GetSpecialViewMode reports the Hot
    // Selection View, and DrawViewport handles the group flash only in the branch for no special
    // view.
    StopFlashSelection();
    FlashDisplayGroupsPending = 1;
}

// The frame just drawn showed the flash and the viewports cached it; OnIdle ends it.
void KVX_ViewportManager::FinishFlashes()
{
    for (unsigned char* flash : {&FlashDisplayGroupsPending, &FlashSelection}) {
        if (!*flash) continue;
        FlashStopwatch.Start();
        ::RequestRedraw();
        *flash = 0;
    }
}

void KVX_ViewportManager::OnIdle()
{
    // The first call just starts the clock, so a live refresh comes LiveRefreshSeconds later at
    // the earliest. Viewports due for one are marked before the loop below, which then asks for
    // their repaint in the same call.
    if (!LiveRefreshStopwatch.IsRunning()) {
        LiveRefreshStopwatch.Start();
    } else if (LiveRefreshStopwatch.Elapsed() >= LiveRefreshSeconds) {
        LiveRefreshStopwatch.Start();
        for (const std::unique_ptr<KVX_Viewport>& viewport : Viewports)
            if (viewport->Shown && viewport->GetDisplaySettings().LiveRefresh) {
                viewport->RequestRedraw(2);
                viewport->InvalidateCachedPicture();
            }
    }
    for (const std::unique_ptr<KVX_Viewport>& viewport : Viewports)
        if (viewport->Shown && viewport->PendingRedraw != 0) {
            // Requests before the next repaint tick are one repaint.
            ::RequestRedraw();
            break;
        }
    // RedrawAllViewports drops the cached pictures that still show the flash. The loop above has
    // already run by now, so it finds these new requests on a later call.
    if (FlashStopwatch.IsRunning() && FlashStopwatch.Elapsed() > 0.5) {
        FlashStopwatch.Stop();
        RedrawAllViewports();
    }
}

// ==== colours ====

void KVX_ViewportManager::ChangeBackgroundColor1()
{
    KVX_Application* app = GetApplication();
    // The map tiles are marked only after a confirmed choice; the textures are released and the
    // viewports redrawn even after a cancel.
    if (app && PickColourInto(app->BackgroundColor1b, app->BackgroundColor1b)) MarkAllMapTilesChanged();
    ReleaseRendererTextures();
    RedrawAllViewports();
}

void KVX_ViewportManager::ChangeBackgroundColor2()
{
    KVX_Application* app = GetApplication();
    if (app && PickColourInto(app->BackgroundColor2b, app->BackgroundColor2b)) MarkAllMapTilesChanged();
    ReleaseRendererTextures();
    RedrawAllViewports();
}

void KVX_ViewportManager::ChangeBothBackgroundColors()
{
    KVX_Application* app = GetApplication();
    // The dialog starts from the second colour. A confirmed choice is written there and then
    // copied to the first; after a cancel two different colours stay different.
    if (app && PickColourInto(app->BackgroundColor2b, app->BackgroundColor2b)) {
        for (int c = 0; c < 3; ++c) app->BackgroundColor1b[c] = app->BackgroundColor2b[c];
        MarkAllMapTilesChanged();
    }
    ReleaseRendererTextures();
    RedrawAllViewports();
}

void KVX_ViewportManager::RevertBackgroundColors()
{
    // Without an application there are no colours to restore, but the tiles, textures and
    // viewports are renewed just the same.
    if (KVX_Application* app = GetApplication()) {
        for (int c = 0; c < 3; ++c) {
            app->BackgroundColor1b[c] = KVX_Application::DefaultBackgroundColor1[c];
            app->BackgroundColor2b[c] = KVX_Application::DefaultBackgroundColor2[c];
        }
    }
    MarkAllMapTilesChanged();
    ReleaseRendererTextures();
    RedrawAllViewports();
}

void KVX_ViewportManager::ChangeWireframeColor()
{
    // The answer is not tested: after a cancel the colour is unchanged and the lists are simply
    // invalidated once more.
    PickColourInto(WireframeColor, WireframeColor);
    InvalidateMeshDisplayLists(*this);
    RedrawAllViewports();
}

// ==== viewport drawing ====

namespace {

// Render modes of the special views and display modes.
constexpr int32_t GroupColoursMode = 1;
constexpr int32_t MaterialColoursMode = 2;
constexpr int32_t ShinyGreyRenderMode = 4;
constexpr int32_t HotSelectionMode = 5;
constexpr int32_t BrushTileRenderMode = 6;
constexpr int32_t ResolutionRenderMode = 7;
constexpr int32_t QuickRenderViewMode = 8;
constexpr int32_t MapChannelMode = 10;

// These are the values SpecialViewMode holds, while the constants above go into the renderer
// state. The two numberings differ: HotSelectionView is 1 here, but its render mode is 5.
enum SpecialView : int32_t {
    NoSpecialView = 0,
    HotSelectionView = 1,
    BrushTileView = 2,
    QuickRenderView = 3,
    ResolutionView = 4
};

// The brush tile view needs a loaded texture with pixels, and a projection of the tile.
bool BrushTileViewUsable(KVX_BrushTileManager* tiles, bool& textureUsable)
{
    // textureUsable is reported apart from the result, so that DrawViewport can tell a missing
    // texture from a tile that cannot be mapped. A null tiles makes it false, and the && then
    // stops before tiles is used.
    KVX_TextureBrushImage* texture = tiles ? tiles->GetSourceTextureImage() : nullptr;
    textureUsable = texture && texture->GetWidth() > 0 && texture->GetHeight() > 0 && texture->GetPixels();
    return textureUsable && tiles->CanMapTileTexCoords();
}

} // namespace

// The picture may be reused while no input is under way, no object update is pending and no redraw
// is requested. A missing manager or tool manager counts as idle.
bool KVX_ViewportManager::DrawsCachedPicture(const KVX_Viewport* v) const
{
    if (!v || !v->r4s) return false;
    const KVX_WorkerManager* managers = GetManagers();
    const KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    const bool busy = tools && tools->IsInputBusy();
    const bool pending = tools && tools->IsObjectUpdatePending();
    // A view change redraws the viewports it moves: the others keep showing their pictures,
    // though none is captured until it ends.
    return !busy && !pending && v->PendingRedraw == 0 && v->HasCachedPicture();
}

void KVX_ViewportManager::NoteDrawnOver(KVX_Viewport* v, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (v && v->r4s) v->r4s->NoteDrawnOver(x, y, width, height);
}

void KVX_ViewportManager::CompleteKeptPictures()
{
    // While the user drags, every viewport shown draws its kept picture again in the frame,
    // which leaves what it lacks in the back buffer: copies now would cost every frame. One
    // that is not drawn draws that again the next time.
    const KVX_WorkerManager* managers = GetManagers();
    const KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    if (tools && tools->IsInputBusy()) return;
    for (int i = 0; i < ViewportCount; ++i)
        if (KVX_Viewport* v = GetViewport(i); v && v->r4s) v->r4s->CompleteKeptGLPicture();
}

// Fills the renderer state in layers, where later ones override earlier ones: defaults, special
// view or display mode, redraw flags, then the corrections for a quick render. Moving a step can
// therefore change the picture.
void KVX_ViewportManager::DrawViewport(KVX_Viewport* v)
{
    if (!v || !v->r4s) return;
    SetPendingGLHints();
    TWEMSystem& system = WEMSystem();
    system.ShowToolText("FFF- DrawViewport");
    if (DrawsCachedPicture(v)) {
        // The cached picture covers whatever a drag left in the back buffer, so the state is told
        // that its whole area is drawn over.
        v->r4s->NoteDrawnOverWhole();
        v->DrawCachedPicture();
        return;
    }
    KVX_WorkerManager* managers = GetManagers();
    KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    const bool busy = tools && tools->IsInputBusy();
    const bool pending = tools && tools->IsObjectUpdatePending();
    // Used twice: to choose the renderer for the modes that can use the software one, and at the
    // end to decide whether the picture is captured.
    const bool cacheable = !busy && !pending && ViewChanging == 0;

    KVX_Viewport* main = GetViewport(0);
    const int32_t ownFlags = v->GetDisplaySettings().DisplayFlags;
    const int32_t mainFlags = main->GetDisplaySettings().DisplayFlags;
    const bool followsMain = (ownFlags & KVX_Layer::UseViewportDefault) != 0;
    // A follower takes mode and flags together from the main viewport: with its own mode at 1 and
    // the main one at 3, d is 3.
    int32_t d = followsMain ? main->DisplayMode : v->DisplayMode;
    const int32_t flags = followsMain ? mainFlags : ownFlags;

    if (!Renderer) Renderer = std::make_unique<KVX_Renderer4>();
    KVX_Renderer4& renderer = *Renderer;
    KVX_Renderer4State& s = *v->r4s;
    // The reset has to precede the assignments below, which build on it.
    s.Reset(v);
    s.ShowPlaceholders = true;
    s.ViewportRender = true;
    s.ThreadCount = system.GetThreadCount();
    s.RendererKind = KVX_Renderer4State::OpenGLKind;
    s.DisplayMode = ShinyGreyRenderMode;
    s.ShowBackground = true;
    const KVX_Tool* tool = tools ? tools->GetCurrentTool() : nullptr;
    // A deformer moves vertices during the drag, so lists created now would soon be out of date.
    if (busy && tool && tool->IsDeformer()) s.CreateDisplayLists = false;
    // Idle views get the software picture, which is cached; while busy OpenGL is faster.
    const int32_t idleKind = cacheable ? KVX_Renderer4State::SoftwareKind : KVX_Renderer4State::OpenGLKind;

    int32_t special = GetSpecialViewMode();
    // The quick render belongs to the main viewport; the others go on with their display modes.
    if (special == QuickRenderView && v != main) special = NoSpecialView;
    if (special == BrushTileView) {
        KVX_BrushTileManager* tiles = managers ? managers->BrushTileManager : nullptr;
        bool textureUsable = false;
        // A brush tile view that cannot be drawn is ended for the whole manager, not just for this
        // viewport. SetSpecialViewMode also marks the shown viewports for redraw, and special is
        // read again so that this frame continues with the mode now in force.
        if (!BrushTileViewUsable(tiles, textureUsable)) {
            if (tiles && !textureUsable) tiles->HasBrushImage = 0;
            SetSpecialViewMode(NoSpecialView);
            special = GetSpecialViewMode();
        }
    }

    switch (special) {
    case HotSelectionView: s.DisplayMode = HotSelectionMode; break;
    case BrushTileView:
        s.DisplayMode = BrushTileRenderMode;
        s.RendererKind = idleKind;
        break;
    case QuickRenderView:
        s.DisplayMode = QuickRenderViewMode;
        s.UseDisplayLists = false;
        break;
    case ResolutionView:
        s.DisplayMode = ResolutionRenderMode;
        s.RendererKind = idleKind;
        break;
    default:
        // The node lists are shared by the viewports: one drawn otherwise than the main
        // viewport must not replay or replace them.
        if (v != main) {
            if (main->DisplayMode != v->DisplayMode) s.UseDisplayLists = false;
            // A follower draws with the main viewport's flags anyway, so its own are not compared.
            if (!followsMain && ownFlags != mainFlags) s.UseDisplayLists = false;
        }
        // The flash changes d for this frame and leaves the stored DisplayMode alone. A viewport
        // already set to group colours needs no change.
        if (FlashDisplayGroupsPending && v->DisplayMode != GroupColoursMode) {
            s.UseDisplayLists = false;
            d = GroupColoursMode;
        }
        if (d == 1) {
            s.DisplayMode = GroupColoursMode;
        } else if (d == 2) {
            s.DisplayMode = MaterialColoursMode;
        } else if (d == 3) {
            s.DisplayMode = MapChannelMode;
            s.RendererKind = idleKind;
            // Composited before the render, so that the picture shows the maps as they are now.
            if (managers && managers->MapManager) managers->MapManager->CompositeAllMaps();
        } else {
            s.DisplayMode = ShinyGreyRenderMode;
        }
        break;
    }

    KVX_Application* app = GetApplication();
    const int32_t frame = app ? app->RepaintCount : 0;
    // The change marks serve all viewports, so they are cleared only when no other shown viewport
    // is behind. At repaint 42, one last drawn at 41 still needs them; once it has been drawn at
    // 42, it no longer holds them back.
    if (v->PendingRedraw == 1) {
        s.RenderFlags |= KVX_Renderer4State::PartialRedraw;
        bool othersStale = false;
        for (int i = 0; i < ViewportCount; ++i) {
            const KVX_Viewport* other = GetViewport(i);
            if (other != v && other->Shown && other->LastDrawnFrame < frame) othersStale = true;
        }
        if (!othersStale) s.RenderFlags |= KVX_Renderer4State::ClearChangeMarks;
    }
    if (s.RendererKind == KVX_Renderer4State::SoftwareKind) {
        s.MakeUnlitCopy = true;
        s.SplitAlpha = true;
    }
    s.UseLighting = (flags & KVX_Layer::UseLighting) != 0;
    s.FlatShading = (flags & KVX_Layer::Smooth) == 0;
    s.Filter = (flags & KVX_Layer::Filter) != 0;
    // The shared lists would otherwise carry a flash or a brush tile picture into later frames, or
    // replay the ordinary look in this one.
    if (FlashSelection || FlashDisplayGroupsPending || special == BrushTileView) s.UseDisplayLists = false;
    system.ShowToolText("FFF- Rendering..., FlashSelection = %d, UseDisplayLists = %d", int(FlashSelection),
                        int(s.UseDisplayLists));
    v->LastDrawnFrame = frame;
    // Has to follow the redraw flags, because it takes PartialRedraw away again: a quick render is
    // drawn whole.
    if (s.DisplayMode == QuickRenderViewMode) {
        s.RendererKind = KVX_Renderer4State::OpenGLKind;
        s.UseDisplayLists = false;
        s.RenderFlags &= ~KVX_Renderer4State::PartialRedraw;
    }
    // While the user drags, a picture drawn from display lists stays in the back buffer and
    // the next frame redraws only what changed; any other drawing of the viewport covers it,
    // and the next drag puts it back from its clean copy when nothing else changed.
    s.KeepGLPicture = busy && s.RendererKind == KVX_Renderer4State::OpenGLKind && s.UseDisplayLists &&
                      s.CreateDisplayLists && s.ReuseDisplayLists &&
                      !(s.RenderFlags & KVX_Renderer4State::PartialRedraw);
    // A picture that is not kept covers one left by a drag, and this is noted before the render
    // starts.
    if (!s.KeepGLPicture) s.NoteDrawnOverWhole();
    const int32_t copyFlags = s.Viewport.GetDisplaySettings().DisplayFlags;
    // The same follower rule as for flags above, applied to the settings of the viewport held in
    // the state.
    const int32_t overlayFlags = (copyFlags & KVX_Layer::UseViewportDefault) ? mainFlags : copyFlags;
    s.WireFrameOverlay = (overlayFlags & KVX_Layer::WireFrameOverlay) != 0;
    s.VertexOverlay = (overlayFlags & KVX_Layer::VertexOverlay) != 0;

    TraceFrameStage('r');
    renderer.RenderViewport(&s);
    // The software picture can be presented only after the render thread has finished it.
    renderer.WaitForRenderThread();
    if (s.RendererKind == KVX_Renderer4State::SoftwareKind) renderer.PresentSoftwarePicture();
    TraceFrameStage('e');
    // Otherwise the request is not cleared here, so while it stands OnIdle keeps asking for
    // repaints, until a quiet frame can be captured.
    if (cacheable) {
        v->CapturePicture();
        v->ClearRedrawRequest();
    }
}
