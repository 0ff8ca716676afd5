// Map of this file:
//   draw routine table  kind and mode to routine, kind routines
//   render requests     RenderViewport, waiting, stopping, the state link
//   set-up              scene preparation, picture sizes, the selector
//   render body         objects, meshes, node collection, DrawNode
//   render thread       one for the renderer's life, a job per software render
//   node workers        the renderer's crew, claims
//   errors              first error kept, reported by the waiting thread
#include "Renderer/Renderer4/KVX_Renderer4.h"

#include "Renderer/Renderer4/KVX_QuickRender.h"
#include "Renderer/Renderer4/KVX_RenderManager.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "Renderer/Renderer4/KVX_SoftwareScene.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/DisplayListCounter.h"
#include "foundation/ErrorReporting.h"
#include "foundation/TWEM3DViewport.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <new>

namespace {

// The renderer whose render thread or worker the calling thread is; such a thread never
// waits for its own render.
thread_local const KVX_Renderer4* tRenderingRenderer = nullptr;

struct RenderingThreadMark {
    explicit RenderingThreadMark(const KVX_Renderer4* renderer) : Outer(tRenderingRenderer)
    {
        tRenderingRenderer = renderer;
    }
    ~RenderingThreadMark() { tRenderingRenderer = Outer; }
    RenderingThreadMark(const RenderingThreadMark&) = delete;
    RenderingThreadMark& operator=(const RenderingThreadMark&) = delete;
    const KVX_Renderer4* Outer; // an inline render inside another renderer's callback
};

constexpr float NodeFrustumMargin = 1e-30f;
// OpenGL renders take a node of fewer polygons whole, so one display list covers its subtree.
constexpr int32_t WholeNodePolygons = 1000;
constexpr int32_t QuickRenderMode = 8;
constexpr int32_t QuickRenderSpecialView = 3;

// A few microseconds of polling before a crew thread sleeps: long enough for a job that
// follows at once, short enough not to take a core from a busy machine.
constexpr int32_t CrewSpins = 100;

void CrewPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The box lies inside every frustum plane by more than the rounding of the test.
bool BoxWhollyInFrustum(const TWEM3DViewport& view, const float* min, const float* max)
{
    for (const float* p : view.FrustumPlanes) {
        const float x = p[0] >= 0.0f ? min[0] : max[0];
        const float y = p[1] >= 0.0f ? min[1] : max[1];
        const float z = p[2] >= 0.0f ? min[2] : max[2];
        const float value = p[0] * x + p[1] * y + p[2] * z + p[3];
        const float scale = std::fabs(p[0] * x) + std::fabs(p[1] * y) + std::fabs(p[2] * z) + std::fabs(p[3]);
        if (!(value > 1e-5f * scale)) return false;
    }
    return true;
}

// Every normal in the box points towards direction (the least dot over a box is at the
// corner picked axis by axis), by more than the rounding of the node test.
bool NormalBoxWhollyFaces(const float* min, const float* max, const float* direction)
{
    const float x = direction[0] >= 0.0f ? min[0] : max[0];
    const float y = direction[1] >= 0.0f ? min[1] : max[1];
    const float z = direction[2] >= 0.0f ? min[2] : max[2];
    return x * direction[0] + y * direction[1] + z * direction[2] > 1e-4f;
}

// Some normal of the box points towards direction by more than rounding: the node test
// (which normalises the corners) would say so too, without its square roots.
bool NormalBoxPartlyFaces(const float* min, const float* max, const float* direction)
{
    const float x = direction[0] >= 0.0f ? max[0] : min[0];
    const float y = direction[1] >= 0.0f ? max[1] : min[1];
    const float z = direction[2] >= 0.0f ? max[2] : min[2];
    return x * direction[0] + y * direction[1] + z * direction[2] > 1e-4f;
}

void ClearImage(TWEMImageMap& image)
{
    if (unsigned char* pixels = image.GetPixels()) std::memset(pixels, 0, image.GetByteCount());
    image.MarkChanged();
}

int32_t ClampWorkers(int32_t requested)
{
    return std::clamp(requested, int32_t(1), KVX_Renderer4::MaxWorkers);
}

} // namespace

// ==== draw routine table ====

namespace {

using RoutineRow = KVX_Renderer4::DrawRoutineRow;
constexpr int32_t SoftKind = KVX_Renderer4State::SoftwareKind;
constexpr int32_t GLKind = KVX_Renderer4State::OpenGLKind;

// A null row draws nothing. One forwarder per member routine: the table holds plain functions.
template <void (KVX_Renderer4::*Routine)(TWEMOctreeNode<int>*)>
void Forward(KVX_Renderer4* renderer, TWEMOctreeNode<int>* node)
{
    (renderer->*Routine)(node);
}

RoutineRow DrawRoutineRows[] = {
    {GLKind, 1, &Forward<&KVX_Renderer4::DrawNodeGroupColors>, false, nullptr},
    {GLKind, 2, &Forward<&KVX_Renderer4::DrawNodeMaterialColors>, false, nullptr},
    {GLKind, 5, &Forward<&KVX_Renderer4::DrawNodeHotSelection>, false, nullptr},
    {GLKind, 6, &Forward<&KVX_Renderer4::DrawNodeBrushTile>, false, nullptr},
    {GLKind, 7, &Forward<&KVX_Renderer4::DrawNodeResolutionGL>, false, nullptr},
    {GLKind, 8, &Forward<&KVX_Renderer4::DrawNodeQuickRender>, false, nullptr},
    {GLKind, 10, &Forward<&KVX_Renderer4::DrawNodeColorMaps>, false, "CCC- Current map channel, GL - B"},
    // Shiny grey: 3, 4, 9 and any other.
    {GLKind, 0, &Forward<&KVX_Renderer4::DrawNodeShinyGrey>, false, nullptr},
    {SoftKind, 6, &BrushTileNodeCB, false, nullptr},
    {SoftKind, 7, &ResolutionGridNodeCB, false, nullptr},
    {SoftKind, 9, &MapChannelLayerNodeCB, true, nullptr}, // the current layer's image
    {SoftKind, 10, &MapChannelNodeCB, false, nullptr},    // the map's image
    {SoftKind, 0, nullptr, false, nullptr},               // no polygons
};

KVX_Renderer4::KindRoutines SoftwareKindRoutines = {
    &ColorTextureNodeCB,
    &Forward<&KVX_Renderer4::DrawWireframeOverlaySoftware>,
    &Forward<&KVX_Renderer4::DrawVertexOverlaySoftware>,
};
KVX_Renderer4::KindRoutines OpenGLKindRoutines = {
    &Forward<&KVX_Renderer4::DrawNodeReferenceObject>,
    &Forward<&KVX_Renderer4::DrawWireframeOverlayGL>,
    &Forward<&KVX_Renderer4::DrawVertexOverlayGL>,
};

} // namespace

KVX_Renderer4::DrawRoutineRow* KVX_Renderer4::FindDrawRoutineRow(int32_t kind, int32_t mode)
{
    if (kind != SoftKind && kind != GLKind) return nullptr;
    RoutineRow* fallback = nullptr;
    for (RoutineRow& row : DrawRoutineRows) {
        if (row.Kind != kind) continue;
        if (row.Mode == mode && mode != 0) return &row;
        if (row.Mode == 0) fallback = &row;
    }
    return fallback;
}

KVX_Renderer4::KindRoutines* KVX_Renderer4::FindKindRoutines(int32_t kind)
{
    if (kind == SoftKind) return &SoftwareKindRoutines;
    if (kind == GLKind) return &OpenGLKindRoutines;
    return nullptr;
}

// ==== render requests ====

KVX_Renderer4::KVX_Renderer4() : Scene(std::make_unique<KVX_SoftwareScene>()) {}

KVX_Renderer4::~KVX_Renderer4()
{
    StopRender();
    StopRenderThread();
    StopWorkers();
    // A render that was never waited for may still hold an error.
    ReportError();
    ReleaseSoftwareScene();
    if (State) Detach(State);
}

// On the set-up thread, after the draw routine is chosen: the routines' map lookups, the
// current layer and the image pins, so that the workers read plain pointers.
void KVX_Renderer4::PrepareSoftwareScene()
{
    Scene->Prepare(Objects, *State, DrawLayerImage);
    SoftwareSceneReady = true;
}

// Once no routine of the render reads an image any more.
void KVX_Renderer4::ReleaseSoftwareScene()
{
    SoftwareSceneReady = false;
    Scene->Release();
}

void KVX_Renderer4::Detach(KVX_Renderer4State* state)
{
    if (state->Renderer == this) state->Renderer = nullptr;
    if (State == state) State = nullptr;
}

void KVX_Renderer4::RenderViewport(KVX_Renderer4State* state)
{
    if (!state) return;
    // One render at a time: row locks and the worker crew are this renderer's, the
    // pictures the state's.
    StopRender();
    if (state->Renderer && state->Renderer != this) state->Renderer->StopRender();
    if (State && State != state) Detach(State);
    if (state->Renderer && state->Renderer != this) state->Renderer->Detach(state);
    State = state;
    state->Renderer = this;

    // Before the render counts as started: building a missing octree stops the
    // view-dependent renders, this one among them.
    PrepareScene();
    if (InQuickRenderView()) {
        // The bins are this frame's; the corners need current displacement offsets. The
        // view samples the maps' own pixels, so a painted layer shows once composited.
        ResetQuadFragments();
        if (KVX_WorkerManager* m = GetManagers(); m && m->MapManager) m->MapManager->CompositeAllMaps();
        for (KVX_Object* object : Objects) object->Mesh->UpdateDisplacement();
    }

    KVX_Renderer4State& s = *state;
    s.CancelRender.store(false);
    s.Busy.store(true);
    WorkerCount.store(0);
    Target = SoftwareTarget{};

    // A viewport without pixels has nothing to draw into, and its picture no buffers.
    if (s.Viewport.Width <= 0 || s.Viewport.Height <= 0) {
        RenderThreadRunning = false;
        s.Busy.store(false);
        return;
    }
    if (s.RendererKind == KVX_Renderer4State::SoftwareKind) {
        // The key reads the view as this render projects it.
        SetupViewportProjection();
        if (SoftwarePictureCurrent()) {
            RenderThreadRunning = false;
            s.Busy.store(false);
            return;
        }
    }
    if (s.RendererKind == KVX_Renderer4State::SoftwareKind && !SizeSoftwarePicture()) {
        RenderThreadRunning = false;
        s.Busy.store(false);
        return;
    }

    SetupViewportProjection();
    // The quick render view's translucent quads are sorted over the whole picture.
    if (s.KeepGLPicture && s.RendererKind == KVX_Renderer4State::OpenGLKind && s.DisplayMode != QuickRenderMode) {
        RenderKeptPicture();
        return;
    }
    // The background leaves identity matrices loaded: the projection is set up again.
    if (!(s.RenderFlags & KVX_Renderer4State::PartialRedraw)) DrawBackground();
    SetupViewportProjection();
    SetupLighting();

    // A list compiled for another mode must not be replayed.
    if (s.UseDisplayLists && s.LastRendererKind == KVX_Renderer4State::OpenGLKind && s.LastDisplayMode != s.DisplayMode)
        InvalidateDisplayLists();

    SelectDrawRoutine();

    RenderThreadRunning = s.RendererKind == KVX_Renderer4State::SoftwareKind;
    if (RenderThreadRunning) PrepareSoftwareScene();
    if (!RenderThreadRunning) {
        PrepareGLTextures();
        BeginMeshState();
        RunRenderThread(); // inline: the OpenGL kind draws on this thread
        // A cancelled frame skips FinishFrame; the widgets still need their state back.
        if (s.CancelRender.load()) EndMeshState();
        ReportError();
        return;
    }
    if (!StartRenderThread()) {
        ReleaseSoftwareScene();
        RenderThreadRunning = false;
        s.Busy.store(false);
        WEMSystem().ShowWarning("The software render could not start a thread; nothing is rendered");
        return;
    }
    RenderThreadId = RenderThread.GetId();
    RenderJobsPosted.fetch_add(1, std::memory_order_release);
    RenderJobsPosted.notify_one();
}

void KVX_Renderer4::WaitForRenderThread()
{
    if (!RenderThreadRunning || tRenderingRenderer == this || RenderThread.IsCurrent()) return;
    const uint32_t posted = RenderJobsPosted.load(std::memory_order_acquire);
    for (uint32_t done = RenderJobsDone.load(std::memory_order_acquire); done != posted;
         done = RenderJobsDone.load(std::memory_order_acquire))
        RenderJobsDone.wait(done, std::memory_order_acquire);
    ReportError();
}

bool KVX_Renderer4::IsRendering() const
{
    return State && State->Busy.load();
}

void KVX_Renderer4::StopRender()
{
    if (!State || !RenderThreadRunning) return;
    // A finished render keeps its outcome: only a running one is told to stop.
    if (RenderJobPending()) State->CancelRender.store(true);
    WaitForRenderThread();
}

// ==== render thread ====

bool KVX_Renderer4::RenderJobPending() const
{
    return RenderJobsDone.load(std::memory_order_acquire) != RenderJobsPosted.load(std::memory_order_acquire);
}

bool KVX_Renderer4::StartRenderThread()
{
    if (RenderThread.IsRunning()) return true;
    RenderThreadQuit.store(false);
    // A job posted before the thread looks is still seen: the thread starts from the count
    // of jobs before this one.
    return RenderThread.Start([this, seen = RenderJobsPosted.load()] { RenderThreadLoop(seen); },
                              platform::Thread::Priority::Normal);
}

void KVX_Renderer4::StopRenderThread()
{
    if (!RenderThread.IsRunning()) return;
    RenderThreadQuit.store(true);
    RenderJobsPosted.fetch_add(1, std::memory_order_release);
    RenderJobsPosted.notify_one();
    RenderThread.Join();
    RenderJobsDone.store(RenderJobsPosted.load());
}

void KVX_Renderer4::RenderThreadLoop(uint32_t seen)
{
    for (;;) {
        uint32_t posted = RenderJobsPosted.load(std::memory_order_acquire);
        for (; posted == seen; posted = RenderJobsPosted.load(std::memory_order_acquire))
            RenderJobsPosted.wait(seen, std::memory_order_acquire);
        seen = posted;
        if (RenderThreadQuit.load()) return;
        RunRenderThread();
        RenderJobsDone.store(seen, std::memory_order_release);
        RenderJobsDone.notify_all();
    }
}

// ==== set-up ====

// The scene data the render reads, made current on this thread: the render thread and the
// workers must only read what the GUI thread may read at the same time.
void KVX_Renderer4::PrepareScene()
{
    Objects.clear();
    DoubleSidedAll = false;
    KVX_WorkerManager* managers = GetManagers();
    if (!managers) return;
    if (managers->RenderManager) DoubleSidedAll = managers->RenderManager->RenderDoubleSided;
    if (!managers->ObjectManager) return;
    std::deque<KVX_Object*> objects;
    managers->ObjectManager->GetObjects(objects, 0);
    for (KVX_Object* object : objects) {
        KVX_Mesh* mesh = object ? object->Mesh.get() : nullptr;
        if (!mesh) continue;
        for (int32_t m = 0; m < mesh->GetMaterialCount(); ++m)
            if (TWEMMaterial* material = mesh->GetMaterial(m)) {
                material->ClearResolvedChannels();
                material->ResolveChannels();
            }
        mesh->PrepareSelectionLists();
        mesh->GetVisibleVertexCount();
        if (!mesh->HasOctree()) mesh->BuildOctree();
        Objects.push_back(object);
    }
}

// Sizes the picture, its side images and the depth buffer to the viewport. A full render
// starts from zero everywhere (alpha 0): the background, when drawn, covers that.
bool KVX_Renderer4::SizeSoftwarePicture()
{
    KVX_Renderer4State& s = *State;
    const int32_t w = s.Viewport.Width, h = s.Viewport.Height;
    try {
        RowLocks.Resize(h);
        // True when the image was made anew (and so is zero already).
        auto size = [&](TWEMImageMap& image, int32_t bytesPerPixel) {
            if (image.GetWidth() == w && image.GetHeight() == h && image.GetBytesPerPixel() == bytesPerPixel)
                return false;
            image.SetSize(w, h, bytesPerPixel);
            s.RenderFlags &= ~KVX_Renderer4State::PartialRedraw;
            return true;
        };
        const bool freshPicture = size(s.RenderedPixels, 4);
        if (s.DepthBuffer.GetWidth() != size_t(w) || s.DepthBuffer.GetHeight() != size_t(h) ||
            s.DepthBuffer.GetType() != KVX_DepthBuffer::TypeFloat) {
            s.DepthBuffer.SetSizeAndType(size_t(w), size_t(h), KVX_DepthBuffer::TypeFloat);
            s.RenderFlags &= ~KVX_Renderer4State::PartialRedraw;
        }
        const bool freshUnlit = s.MakeUnlitCopy && size(s.UnlitRenderedPixels, 3);
        const bool freshShading = s.MakeUnlitCopy && size(s.ShadingPixels, 1);
        if (!(s.RenderFlags & KVX_Renderer4State::PartialRedraw)) {
            // On this thread alone: cleared by the pool, the lines would sit in the other
            // cores' caches, and the render would fetch every one of them from there.
            std::memset(s.DepthBuffer.GetDataFloat(), 0, s.DepthBuffer.GetByteSize());
            if (!freshPicture) ClearImage(s.RenderedPixels);
            if (s.MakeUnlitCopy && !freshUnlit) ClearImage(s.UnlitRenderedPixels);
            if (s.MakeUnlitCopy && !freshShading) ClearImage(s.ShadingPixels);
        }
        Target.Width = w;
        Target.Height = h;
        Target.Pixels = s.RenderedPixels.GetPixels();
        Target.Depth = s.DepthBuffer.GetDataFloat();
        Target.Unlit = s.MakeUnlitCopy ? s.UnlitRenderedPixels.GetPixels() : nullptr;
        Target.Shading = s.MakeUnlitCopy ? s.ShadingPixels.GetPixels() : nullptr;
    } catch (const std::bad_alloc&) {
        WEMSystem().ShowWarning("A picture of %d x %d pixels needs more memory than there is; nothing is rendered", w,
                                h);
        return false;
    }
    return true;
}

bool KVX_Renderer4::InQuickRenderView()
{
    const KVX_WorkerManager* m = GetManagers();
    return m && m->ViewportManager && m->ViewportManager->GetSpecialViewMode() == QuickRenderSpecialView;
}

void KVX_Renderer4::SelectDrawRoutine()
{
    const DrawRoutineRow* row = FindDrawRoutineRow(State->RendererKind, State->DisplayMode);
    if (!row) return; // an unknown kind keeps the routine it had
    if (row->Trace) WEMSystem().ShowToolText("%s", row->Trace);
    DrawRoutine = row->Routine;
    DrawLayerImage = row->LayerImage;
}

// ==== render body ====

// The render thread's entry, and the inline OpenGL render: an error ends the render as
// cancelled and is kept for the waiting thread.
void KVX_Renderer4::RunRenderThread()
{
    RenderingThreadMark mark(this);
    try {
        RenderObjects();
    } catch (...) {
        RecordError(std::current_exception());
        StopWorkers();
        ReleaseSoftwareScene();
        State->CancelRender.store(true);
        State->Busy.store(false);
    }
}

void KVX_Renderer4::RenderObjects()
{
    KVX_Renderer4State& s = *State;
    for (KVX_Object* object : Objects) {
        if (s.CancelRender.load()) {
            ReleaseSoftwareScene();
            s.Busy.store(false);
            return;
        }
        RenderObject(object);
    }
    // Before the finish and the callback, which may replace or page the images.
    ReleaseSoftwareScene();
    if (!s.CancelRender.load()) FinishFrame();
    if (s.CancelRender.load()) {
        s.Busy.store(false);
        return;
    }
    if (s.RendererKind == KVX_Renderer4State::SoftwareKind) s.SoftwarePictureKey = std::move(PendingSoftwareKey);
    if (s.CompletionCallback) s.CompletionCallback(s.CompletionArgument);
    s.Busy.store(false);
}

void KVX_Renderer4::RenderObject(KVX_Object* object)
{
    if (KVX_MeshRoot* mesh = PrepareObjectCulling(object)) RenderMeshNodes(mesh);
}

KVX_MeshRoot* KVX_Renderer4::PrepareObjectCulling(KVX_Object* object)
{
    KVX_Renderer4State& s = *State;
    KVX_Mesh* mesh = object->Mesh.get();
    if (!mesh) return nullptr;
    s.CullBackFaces = !mesh->IsRenderDoubleSided();
    if (s.DisplayMode == QuickRenderMode && DoubleSidedAll) s.CullBackFaces = false;
    s.CullBackFacingNodes = s.CullBackFaces && s.DisplayMode != QuickRenderMode;
    return mesh;
}

void KVX_Renderer4::RenderMeshNodes(KVX_MeshRoot* mesh)
{
    // The octree was built at set-up; one dropped since then cannot be rebuilt here, where
    // the GUI thread may read the mesh.
    if (!mesh->HasOctree() || !DrawRoutine) return;
    CollectVisibleNodes(mesh);
    KVX_Renderer4State& s = *State;
    const int32_t workers = ClampWorkers(s.ThreadCount);
    if (s.RendererKind == KVX_Renderer4State::SoftwareKind && workers > 1) {
        DrawNodesOnWorkers(mesh, workers);
        return;
    }
    for (TWEMOctreeNode<int>* node : s.VisibleNodes) {
        if (s.CancelRender.load()) break;
        if (KeptRectActive && NodeOutsideKeptRect(node)) continue;
        DrawNode(mesh, node);
    }
}

void KVX_Renderer4::CollectVisibleNodes(KVX_MeshRoot* mesh)
{
    State->VisibleNodes.clear();
    CollectNode(mesh, mesh->GetOctree());
}

// A node inside every plane, or whose normals all face the eye, passes that test for all
// its subtree (a child's boxes lie within its parent's), so the test is not made again.
void KVX_Renderer4::CollectNode(KVX_MeshRoot* mesh, TWEMOctreeNode<int>* node, bool inside, bool facing)
{
    // A node without polygons has none in its subtree either: nothing to draw.
    if (!node || node->GetPolygonRangeCount() == 0) return;
    KVX_Renderer4State& s = *State;
    if (!inside) {
        const float margin = s.DisplayMode == QuickRenderMode ? mesh->MaxDisplacement : NodeFrustumMargin;
        if (!s.Viewport.BoxInFrustum(node->TightMin, node->TightMax, margin)) return;
        inside = BoxWhollyInFrustum(s.Viewport, node->TightMin, node->TightMax);
    }
    if (s.CullBackFacingNodes && !facing) {
        const float* eye = s.Viewport.EyeDirection;
        if (!NormalBoxPartlyFaces(node->NormalMin, node->NormalMax, eye) &&
            !KVX_MeshRoot::NormalBoxMayFace(node->NormalMin, node->NormalMax, eye))
            return;
        facing = NormalBoxWhollyFaces(node->NormalMin, node->NormalMax, eye);
    }
    const bool leaf = !(node->LoadFlags() & OctreeNodeSplit);
    const int32_t polygons = node->GetPolygonRangeCount();
    if ((leaf && polygons > 0) || (s.RendererKind == KVX_Renderer4State::OpenGLKind &&
                                   s.DisplayMode != QuickRenderMode && polygons < WholeNodePolygons)) {
        s.VisibleNodes.push_back(node);
        return;
    }
    for (TWEMOctreeNode<int>* child : node->Children) CollectNode(mesh, child, inside, facing);
}

void KVX_Renderer4::DrawNode(KVX_MeshRoot* mesh, TWEMOctreeNode<int>* node)
{
    KVX_Renderer4State& s = *State;
    if (s.CancelRender.load()) return;
    if ((s.RenderFlags & KVX_Renderer4State::PartialRedraw) && !(node->LoadFlags() & OctreeNodePaintMarkA)) return;
    if (s.RenderFlags & KVX_Renderer4State::ClearChangeMarks) node->ClearFlags(OctreeNodePaintMarkA);

    const NodeListAnswer list = PrepareNodeDisplayList(node);
    // Several workers draw at once in the software kind; only the OpenGL kind, drawing on
    // one thread, hands the answer on through the state.
    if (s.RendererKind == KVX_Renderer4State::OpenGLKind) {
        s.DrawCurrentNode = list.DrawCurrentNode;
        s.RecordingDisplayList = list.RecordingDisplayList;
    }
    if (!list.DrawCurrentNode) return;
    const KindRoutines* kind = FindKindRoutines(s.RendererKind);
    const KVX_Mesh* base = mesh->GetBaseMesh();
    try {
        if (base && base->ForceColorTextureDisplay) {
            if (kind && kind->ReferenceObject) kind->ReferenceObject(this, node);
        } else {
            DrawRoutine(this, node);
        }
        if (kind && s.WireFrameOverlay && kind->WireframeOverlay) kind->WireframeOverlay(this, node);
        if (kind && s.VertexOverlay && kind->VertexOverlay) kind->VertexOverlay(this, node);
    } catch (...) {
        // A list left open would swallow every later OpenGL command.
        if (list.RecordingDisplayList) FinishNodeDisplayList(node, false);
        throw;
    }
    // The list just compiled also draws this frame.
    if (list.RecordingDisplayList) FinishNodeDisplayList(node, true);
}

// ==== node workers ====

// The crew lives as long as the renderer: starting threads for every mesh or every render
// would cost more than drawing a small mesh, and the kernel's share of a stroke with them.
void KVX_Renderer4::DrawNodesOnWorkers(KVX_MeshRoot* mesh, int32_t workers)
{
    if (int32_t(Workers.size()) != workers) {
        StopWorkers();
        StartWorkers(workers);
    }
    WorkerCount.store(int32_t(Workers.size()));
    if (Workers.empty()) {
        // No thread could be started: this thread draws.
        for (TWEMOctreeNode<int>* node : State->VisibleNodes) {
            if (State->CancelRender.load()) break;
            DrawNode(mesh, node);
        }
        return;
    }
    WorkerMesh = mesh;
    NextNode.store(0, std::memory_order_relaxed);
    WorkersBusy.store(int32_t(Workers.size()), std::memory_order_relaxed);
    JobGeneration.fetch_add(1, std::memory_order_release);
    JobGeneration.notify_all();
    for (int32_t spin = 0;; ++spin) {
        const int32_t busy = WorkersBusy.load(std::memory_order_acquire);
        if (busy == 0) break;
        if (spin < CrewSpins) CrewPause();
        else WorkersBusy.wait(busy, std::memory_order_acquire);
    }
    WorkerMesh = nullptr;
}

void KVX_Renderer4::StartWorkers(int32_t workers)
{
    WorkersQuit.store(false);
    Workers.reserve(size_t(workers));
    for (int32_t k = 0; k < workers; ++k) {
        platform::Thread worker;
        if (!worker.Start([this, seen = JobGeneration.load()] { NodeWorker(seen); },
                          platform::Thread::Priority::Highest))
            break;
        Workers.push_back(std::move(worker));
    }
    WorkerCount.store(int32_t(Workers.size()));
}

void KVX_Renderer4::StopWorkers()
{
    if (Workers.empty()) return;
    WorkersQuit.store(true);
    JobGeneration.fetch_add(1, std::memory_order_release);
    JobGeneration.notify_all();
    for (platform::Thread& worker : Workers) worker.Join();
    Workers.clear();
}

// Between two meshes a worker spins a little before it sleeps: the next job usually comes
// sooner than a sleeping thread wakes.
void KVX_Renderer4::NodeWorker(uint32_t seen)
{
    RenderingThreadMark mark(this);
    for (;;) {
        uint32_t generation = JobGeneration.load(std::memory_order_acquire);
        for (int32_t spin = 0; generation == seen; ++spin) {
            if (spin < CrewSpins) CrewPause();
            else JobGeneration.wait(seen, std::memory_order_acquire);
            generation = JobGeneration.load(std::memory_order_acquire);
        }
        seen = generation;
        if (WorkersQuit.load()) return;
        DrawClaimedNodes();
        if (WorkersBusy.fetch_sub(1, std::memory_order_acq_rel) == 1) WorkersBusy.notify_one();
    }
}

// Each claim takes the next free node, so every node goes to exactly one worker and large
// and small nodes balance themselves.
void KVX_Renderer4::DrawClaimedNodes()
{
    KVX_Renderer4State& s = *State;
    const std::vector<TWEMOctreeNode<int>*>& nodes = s.VisibleNodes;
    const int32_t count = int32_t(nodes.size());
    // Claim k takes the node (k / bands) of band (k % bands): the list is in octree order, so
    // the nodes drawn at the same moment lie far apart on the screen and their workers seldom
    // meet on a row lock or a cache line. Every node still goes to exactly one claim.
    const int32_t bands = int32_t(Workers.size());
    const int32_t bandLength = (count + bands - 1) / bands;
    for (;;) {
        const int32_t claim = NextNode.fetch_add(1, std::memory_order_relaxed);
        if (claim >= bands * bandLength || s.CancelRender.load()) return;
        const int32_t i = (claim % bands) * bandLength + claim / bands;
        if (i >= count) continue;
        try {
            DrawNode(WorkerMesh, nodes[size_t(i)]);
        } catch (...) {
            RecordError(std::current_exception());
            s.CancelRender.store(true);
            return;
        }
    }
}

// ==== errors ====

void KVX_Renderer4::RecordError(std::exception_ptr error)
{
    platform::CriticalSectionLock lock(ErrorLock);
    if (!RenderError) RenderError = error;
}

void KVX_Renderer4::ReportError()
{
    std::exception_ptr error;
    {
        platform::CriticalSectionLock lock(ErrorLock);
        error = std::exchange(RenderError, nullptr);
    }
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (...) {
        ReportCaughtException("KVX_Renderer4::RenderViewport");
    }
}
