// The application of a released touch-up stroke: the stroke box, the objects and maps it
// paints, the pre-stroke snapshots of each layer image, the bands of rows into which the
// stroke's polygons are sorted (KVX_StrokeBands.h), the apply workers that take the bands
// one at a time and paint their polygons as triangle fans through the blend-mode dispatch,
// the merge of what they found, and the undo blocks of the tiles they changed.
//
// Map of this file:
//   process state      row locks, tile grid, bands, thread start, the workers' crew
//   tile grid          InitTileGrid, MarkTiles, FreeTileGrid
//   finish             FinishStroke and the scope that closes the paint bracket
//   per mesh           PrepareStroke, ApplyStroke
//   per map            ApplyPaint, the bands, the workers' start and join, the merge, the undo
//                      blocks
//   worker             the material decision, the bands' plan, the worker body
//   polygon            PaintPolygon: corners, the fan; MarkPaintedPolygon: the bookkeeping
#include "brushes/touchup/KVX_TouchupStroke.h"

#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/KVX_ColorBrush.h"
#include "brushes/KVX_StrokeBands.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "brushes/KVX_TouchupVariants.h"
#include "brushes/PaintSnapshots.h"
#include "brushes/TOverlay_Workhorse.h"
#include "brushes/touchup/kernels/TouchupWindowSums.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ErrorReporting.h"
#include "foundation/KVX_DepthBuffer.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <memory>

namespace {

// ==== process state ====

// The polygon stack is the mesh's affected-polygon list, in stroke order from its top.
constexpr int32_t RemovedStackEntry = -2;

KVX_TouchupThreadStart ThreadStart = nullptr;

bool StartTouchupThread(platform::Thread& thread, std::function<void()> body)
{
    if (ThreadStart) return ThreadStart(thread, std::move(body));
    return thread.Start(std::move(body), platform::Thread::Priority::Normal);
}

// Reused from stroke to stroke, so the workers' grids keep their memory.
KVX_TouchupJob* TouchupJobs()
{
    static auto* jobs = new KVX_TouchupJob[MaxTouchupWorkers];
    return jobs;
}

void RunTouchupJob(KVX_TouchupJob& job);

// The apply workers' threads, kept between maps: thread i runs job i of every round that
// has one. A round is published as one word, its number and its job count together, so a
// thread that wakes late never pairs one round's number with another's count. Threads wait
// on the word without spinning: a map's painting is long beside a wake-up.
class TouchupCrew {
public:
    // Runs jobs 0 .. count - 1 and returns when all are done; the jobs no thread could be
    // started for run on this thread, and their number is the answer.
    int32_t Run(int32_t count)
    {
        KVX_TouchupJob* jobs = TouchupJobs();
        std::vector<int32_t> inline_;
        const uint64_t word = Word.load(std::memory_order_acquire);
        int32_t running = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (!Threads[size_t(i)].IsRunning() &&
                !StartTouchupThread(Threads[size_t(i)], [this, i, word] { Loop(i, word >> CountBits); })) {
                inline_.push_back(i);
                continue;
            }
            ++running;
        }
        Pending.store(running, std::memory_order_relaxed);
        Word.store(((word >> CountBits) + 1) << CountBits | uint64_t(count), std::memory_order_release);
        Word.notify_all();
        for (const int32_t i : inline_) RunTouchupJob(jobs[i]);
        for (int32_t left = Pending.load(std::memory_order_acquire); left != 0;
             left = Pending.load(std::memory_order_acquire))
            Pending.wait(left, std::memory_order_acquire);
        return int32_t(inline_.size());
    }

    // Ends and joins every thread; the next round starts them again.
    void Stop()
    {
        Quit.store(true, std::memory_order_release);
        Word.fetch_add(uint64_t(1) << CountBits, std::memory_order_acq_rel);
        Word.notify_all();
        for (platform::Thread& thread : Threads) thread.Join();
        Quit.store(false, std::memory_order_release);
    }

private:
    static constexpr int CountBits = 8;

    void Loop(int32_t index, uint64_t seen)
    {
        KVX_TouchupJob& job = TouchupJobs()[index];
        for (;;) {
            uint64_t word = Word.load(std::memory_order_acquire);
            for (; word >> CountBits == seen; word = Word.load(std::memory_order_acquire))
                Word.wait(word, std::memory_order_acquire);
            seen = word >> CountBits;
            if (Quit.load(std::memory_order_acquire)) return;
            if (index >= int32_t(word & 0xFF)) continue;
            RunTouchupJob(job);
            if (Pending.fetch_sub(1, std::memory_order_acq_rel) == 1) Pending.notify_one();
        }
    }

    std::array<platform::Thread, MaxTouchupWorkers> Threads;
    std::atomic<uint64_t> Word{0};
    std::atomic<int32_t> Pending{0};
    std::atomic<bool> Quit{false};
};

// Process-wide, as the jobs; never destroyed: its threads wait until the process ends.
TouchupCrew& GetTouchupCrew()
{
    static auto* crew = new TouchupCrew;
    return *crew;
}

KVX_StrokeTileGrid* ProcessTileGrid = nullptr;
KVX_RowLockArray* ProcessRowLocks = nullptr;
KVX_StrokeBands* ProcessBands = nullptr;

// Bands per worker: enough that the workers finish together, few enough that the polygons
// a cut crosses (set up once for each band) cost little.
constexpr int32_t BandsPerWorker = 8;
// The seam band reaches two texels beyond a triangle (a kernel may ask for it whatever the
// polygon's flag), and the last row is one beyond the largest corner's.
constexpr int32_t BandMarginRows = 2;
// Beyond any map: keeps the corner-to-row conversion defined (as the rasterizer clamps).
constexpr float CornerRowLimit = 16777216.0f;

// The largest map side there is; cells of the grid are this / 512 texels.
constexpr int32_t TileGridMapDimension = 20000;
constexpr int32_t TileGridMaxSide = 512;
constexpr int32_t TileGridMinSide = 4;
constexpr float TileMarkNudge = 0.001f;
// Polygon flags that keep a polygon from being painted.
constexpr int32_t UnpaintedPolygonFlags = PolygonHidden | PolygonLocked | PolygonStrokeMark;
// A texture box narrower than this is empty.
constexpr float TextureBoxEpsilon = 0.0000001f;

KVX_WorkerManager* StrokeManagers()
{
    return GetManagers();
}

void GrowBox(float* lo, float* hi, const float* p, int n)
{
    for (int a = 0; a < n; ++a) {
        lo[a] = std::min(lo[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
    }
}

// Closes what FinishStroke opened, however it is left: the points go, the keyboard is
// released and the paint bracket ends.
class StrokeEndScope {
public:
    explicit StrokeEndScope(KVX_TouchupBrush& brush) : Brush(brush) {}
    ~StrokeEndScope()
    {
        try {
            Brush.ClearBrushPoints();
            KVX_WorkerManager* managers = StrokeManagers();
            if (KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr) {
                tools->SetToolKeyCapture(0);
                tools->AfterPaint();
            }
        } catch (...) {
            // Nothing may leave a destructor; the bracket's flag is cleared either way.
            KVX_WorkerManager* managers = StrokeManagers();
            if (managers && managers->ToolManager) managers->ToolManager->StrokeActive = 0;
        }
    }
    StrokeEndScope(const StrokeEndScope&) = delete;
    StrokeEndScope& operator=(const StrokeEndScope&) = delete;

private:
    KVX_TouchupBrush& Brush;
};

// The first error a worker let out, after every worker was joined.
void RethrowFirstJobError(KVX_TouchupJob* jobs, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (jobs[i].Error) std::rethrow_exception(std::exchange(jobs[i].Error, nullptr));
}

void PlanStrokeBands(KVX_StrokeBands& bands, KVX_Mesh& mesh, KVX_Viewport* viewport, const TWEMMaterialMap* map,
                     int32_t width, int32_t height, int32_t workers, bool seeds);
bool StrokeDrawsRandomNumbers(const KVX_TouchupBrush& brush);
bool CornersPaintable(KVX_Mesh& mesh, const TWEMPolygon& polygon);

} // namespace

void SetTouchupThreadStart(KVX_TouchupThreadStart start)
{
    // Threads started the old way are ended: the next map starts its own.
    GetTouchupCrew().Stop();
    ThreadStart = start;
}

KVX_RowLockArray& PaintRowLocks()
{
    if (!ProcessRowLocks) ProcessRowLocks = new KVX_RowLockArray;
    return *ProcessRowLocks;
}

KVX_StrokeBands& GetStrokeBands()
{
    if (!ProcessBands) ProcessBands = new KVX_StrokeBands;
    return *ProcessBands;
}

void KVX_TouchupJob::Reset(int32_t columns, int32_t rows, size_t leafCount)
{
    Tiles.Reset(columns, rows);
    TextureMin[0] = TextureMin[1] = 1.0f;
    TextureMax[0] = TextureMax[1] = 0.0f;
    ModelEmpty = true;
    LeafSeen.assign(leafCount, 0);
    Leaves.clear();
    PaintedPolygons = 0;
    Triangles = 0;
    NeighbourRefresh = false;
    Error = nullptr;
    RowBegin = 0;
    RowEnd = INT32_MAX;
    Draws = nullptr;
}

// ==== tile grid ====

KVX_StrokeTileGrid& GetStrokeTileGrid()
{
    if (!ProcessTileGrid) ProcessTileGrid = new KVX_StrokeTileGrid;
    return *ProcessTileGrid;
}

void InitTileGrid(int32_t width, int32_t height)
{
    constexpr int32_t edge = TileGridMapDimension / TileGridMaxSide;
    const int32_t columns = std::clamp(width / edge, TileGridMinSide, TileGridMaxSide);
    const int32_t rows = std::clamp(height / edge, TileGridMinSide, TileGridMaxSide);
    GetStrokeTileGrid().Reset(columns, rows);
}

void MarkTiles(KVX_StrokeTileGrid& grid, const float min[2], const float max[2])
{
    if (!std::isfinite(min[0]) || !std::isfinite(min[1]) || !std::isfinite(max[0]) || !std::isfinite(max[1])) return;
    // Clamped as floats first, so that the conversions to int are always defined.
    const auto first = [](float t, int32_t cells) {
        const float f = std::clamp((t - TileMarkNudge) * float(cells), 0.0f, float(cells));
        return static_cast<int32_t>(f);
    };
    const auto end = [](float t, int32_t cells) {
        const float f = std::clamp((t + TileMarkNudge) * float(cells), -1.0f, float(cells));
        return std::clamp(static_cast<int32_t>(f) + 1, 0, cells);
    };
    const int32_t x0 = first(min[0], grid.Columns), x1 = end(max[0], grid.Columns);
    const int32_t y0 = first(min[1], grid.Rows), y1 = end(max[1], grid.Rows);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) grid.Mark(x, y);
}

void FreeTileGrid()
{
    if (ProcessTileGrid) {
        KVX_StrokeTileGrid empty;
        std::swap(*ProcessTileGrid, empty);
    }
    if (ProcessRowLocks) ProcessRowLocks->Resize(0);
    if (ProcessBands) ProcessBands->Release();
    KVX_TouchupJob* jobs = TouchupJobs();
    for (int32_t i = 0; i < MaxTouchupWorkers; ++i) {
        jobs[i].Tiles = KVX_StrokeTileGrid();
        jobs[i].LeafSeen = std::vector<uint8_t>();
        jobs[i].Leaves = std::vector<int32_t>();
        jobs[i].DrawStore = std::vector<TWEMRandom>();
    }
}

// ==== finish ====

void KVX_TouchupBrush::FinishStroke(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    StrokeTimes = Timings();
    const VirtualMemoryWriterPause pause(false);
    const StrokeEndScope end(*this);
    KVX_WorkerManager* managers = StrokeManagers();
    if (!managers) return;
    KVX_ToolManager* tools = managers->ToolManager;
    KVX_BrushShapeManager* shapes = managers->BrushShapeManager;

    StrokeOpen = 0;
    if (ShapeMaskStroke) ApplyShapeStroke(mesh, viewport);
    else QueueOverlayPoint(viewport, false);

    if (UsesOverlayPainter() && OverlayPainter) {
        OverlayPainter->Stop();
        // The copy makes the stroke mask mirror-symmetric where mirror painting is on.
        if (shapes)
            OverlayPainter->CopyOut(&shapes->StrokeMask, &AlphaMaskBrushImage,
                                    UsesTouchupImage() ? &TouchupImage : nullptr,
                                    UsesTouchupImage() ? &TouchupAlphaMaskImage : nullptr, nullptr);
        OverlayPainter->GetStampedBounds(StrokeBoundsMin.x, StrokeBoundsMin.y, StrokeBoundsMax.x, StrokeBoundsMax.y);
    }
    // The touch-up render reads the scene's octree marks, which the application rewrites.
    if (KVX_Renderer4* renderer = GetTouchupRenderer()) renderer->WaitForRenderThread();

    BrushRadiusX = GetSize();
    BrushRadiusY = viewport && viewport->Aspect > 1e-30f ? GetSize() / viewport->Aspect : GetSize();
    StrokeBoundsMin.x -= BrushRadiusX;
    StrokeBoundsMin.y -= BrushRadiusY;
    StrokeBoundsMax.x += BrushRadiusX;
    StrokeBoundsMax.y += BrushRadiusY;
    if (tools && tools->GetMirrorX()) {
        const float m = std::max(std::fabs(StrokeBoundsMin.x), std::fabs(StrokeBoundsMax.x));
        StrokeBoundsMin.x = -m;
        StrokeBoundsMax.x = m;
    }
    if (tools && tools->GetMirrorY()) {
        const float m = std::max(std::fabs(StrokeBoundsMin.y), std::fabs(StrokeBoundsMax.y));
        StrokeBoundsMin.y = -m;
        StrokeBoundsMax.y = m;
    }

    if (PaintedPointCount == 0 && !ShapeMaskStroke) return;
    // A mode that cannot paint says so rather than leave the map as it was without a word.
    const int32_t mode = GetBlendMode();
    if (!BlendModePaints(FindBlendMode(mode))) {
        const std::string name = GetBlendModeText(mode, false);
        if (name == "ERROR") {
            WEMSystem().ShowWarningIfNew("The blend mode %d is not available in this build", int(mode));
        } else {
            WEMSystem().ShowWarningIfNew("The blend mode \"%s\" is not available in this build", name.c_str());
        }
        return;
    }
    KVX_MapManager* maps = managers->MapManager;
    KVX_ObjectManager* objects = managers->ObjectManager;
    if (!maps || !objects) return;
    maps->PreparePaintTargets(viewport);

    // A map that several material maps show changes in places no one object redraws.
    std::deque<KVX_Object*> all;
    std::map<uint32_t, int32_t> users;
    bool shared = false;
    for (KVX_Object* object : objects->GetObjects(all, 0)) {
        if (!object->Mesh || shared) continue;
        for (const TWEMMaterialMap* map : object->Mesh->GetMaterialMaps())
            if (map && map->MapSourceID && ++users[map->MapSourceID] > 1) shared = true;
    }

    std::deque<KVX_Object*> unlocked;
    StrokePaintedPolygons = 0;
    for (KVX_Object* object : objects->GetObjects(unlocked, KVX_ObjectManager::NotCompletelyLocked)) {
        KVX_Mesh* target = object->Mesh.get();
        if (!target || target->GetTVCount() <= 0) continue;
        std::vector<TWEMOctreeNode<int>*> leaves;
        target->GetLeafNodes(leaves);
        for (TWEMOctreeNode<int>* leaf : leaves)
            if (leaf) leaf->Flags &= ~static_cast<uint32_t>(OctreeNodePaintMarkA | OctreeNodePaintMarkB);
        TexturePass = 0;
        ApplyStroke(target, viewport);
        if (NeedsTexturePass()) {
            TexturePass = 1;
            ApplyStroke(target, viewport);
        }
        TexturePass = 0;
    }
    if (StrokePaintedPolygons > 0) objects->PropagatePaintedNodes();
    if (shared && managers->ViewportManager) managers->ViewportManager->RequestRedrawAll(2);
}

// ==== per mesh ====

bool KVX_TouchupBrush::PrepareStroke(KVX_Mesh* mesh, KVX_Viewport*)
{
    KVX_WorkerManager* managers = StrokeManagers();
    if (!mesh || !managers) return true;
    mesh->PrepareAffectedBuffersAllLevels(false);
    if (KVX_VertexWeightManager* weights = managers->VertexWeightManager) {
        weights->SetUseSelectionWeights(mesh->GetSelectedVertexCount() > 0);
        weights->SelectMesh(mesh);
    }
    KVX_UndoManager* undo = managers->UndoManager;
    UndoNode = undo ? undo->GetCurrentPaintUndo() : nullptr;
    if (!UndoNode && undo && managers->ToolManager) {
        managers->ToolManager->BeforePaint(GetName());
        UndoNode = undo->GetCurrentPaintUndo();
    }
    return true;
}

void KVX_TouchupBrush::ApplyStroke(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    KVX_WorkerManager* managers = StrokeManagers();
    if (!mesh || !viewport || !managers || !managers->MapManager) return;
    if (managers->ObjectManager) managers->ObjectManager->InvalidateDisplayLists();
    // The Blur kernel reads it on the workers.
    BuildSqrtTable();
    PrepareStroke(mesh, viewport);
    CollectStrokePolygons(mesh, viewport);

    TextureBoundsMin[0] = TextureBoundsMin[1] = 1.0f;
    TextureBoundsMax[0] = TextureBoundsMax[1] = 0.0f;
    ModelBoundsEmpty = true;
    KVX_MapManager* maps = managers->MapManager;
    KVX_MapLayer* layer = TWEMMaterialMapSource::GetCurrentLayer(maps->GetLayerStack());
    std::exception_ptr error;
    for (TWEMMaterialMap* map : mesh->GetMaterialMaps()) {
        if (!map || map->PaintSkip || map->Polygons.empty()) continue;
        TWEMMaterialMapSource* source = map->GetSource();
        if (!source || !source->IsEnabled()) continue;
        TWEMMaterialMapSource* image = source->GetLayerImage(layer, true);
        if (!image) continue;
        try {
            PaintMap(mesh, viewport, map, image);
        } catch (...) {
            // The maps already painted keep their undo; the first error goes on after.
            if (!error) error = std::current_exception();
            break;
        }
    }
    if (!ModelBoundsEmpty) mesh->AddDirtyRegion(ModelBoundsMin, ModelBoundsMax);
    WEMSystem().ClearDrawing();
    // The quick render draws the displaced surface: the painted region is brought up to
    // date now, while the painted polygons still carry their marks.
    if (managers->ViewportManager && managers->ViewportManager->GetSpecialViewMode() == QuickRenderSpecialView)
        mesh->UpdateDisplacement(true);
    if (error) std::rethrow_exception(error);
}

// ==== per map ====

bool KVX_TouchupBrush::ApplyPaint(KVX_Mesh*, KVX_Viewport*, TWEMMaterialMap* map, TWEMMaterialMapSource* image)
{
    KVX_WorkerManager* managers = StrokeManagers();
    KVX_Application* app = GetApplication();
    TWEMMaterialMapSource* source = map ? map->GetSource() : nullptr;
    if (!managers || !app || !source || !image) return false;
    const int32_t w = image->GetWidth(), h = image->GetHeight();
    // The snapshots, the coverage and the undo blocks are laid out as an RGB image of the
    // map's size.
    if (image->GetBytesPerPixel() != 3 || w <= 0 || h <= 0) {
        WEMSystem().ShowWarningIfNew("The image of the map '%s' is not an RGB image: it was not painted",
                                     source->GetName());
        return false;
    }
    if (w != source->GetWidth() || h != source->GetHeight()) {
        WEMSystem().ShowWarningIfNew("The layer image of the map '%s' is %d x %d, not the map's %d x %d: it was "
                                     "not painted",
                                     source->GetName(), w, h, source->GetWidth(), source->GetHeight());
        return false;
    }

    PaintRowLocks().Resize(h);
    InitTileGrid(w, h);
    Paint = PaintInputs();
    Paint.Source = source;
    Paint.Image = image;

    KVX_BrushShapeManager* shapes = managers->BrushShapeManager;
    // The texture pass stamps through the tip as sampled, not its hardness-boosted form.
    TWEMImageMap* tip = shapes ? (TexturePass ? &shapes->TipMask : &shapes->StrokeMask) : nullptr;
    if (tip && tip->GetBytesPerPixel() == 1 && tip->GetWidth() > 0 && tip->GetHeight() > 0) {
        Paint.Mask = tip->GetPixels();
        Paint.MaskWidth = tip->GetWidth();
        Paint.MaskHeight = tip->GetHeight();
    }

    TWEMImageMap* brush = nullptr;
    if (TexturePass) {
        KVX_BrushTileManager* tiles = managers->BrushTileManager;
        brush = tiles ? tiles->GetCurrentColorizeTextureBrushImage() : nullptr;
        if (!brush) ThrowError("%s", "GetCurrentColorizeTextureBrushImage() returned NULL in ApplyPaint()");
    } else {
        brush = GetBrushImage();
    }
    // The kernels sample the brush image as four bytes a pixel.
    if (brush && brush->GetBytesPerPixel() == 4 && brush->GetWidth() > 0 && brush->GetHeight() > 0) {
        Paint.Brush = brush->GetPixels();
        if (Paint.Brush) {
            Paint.BrushWidth = brush->GetWidth();
            Paint.BrushHeight = brush->GetHeight();
            Paint.BrushBytesPerPixel = 4;
        }
    }

    // EdgeEnhance and Emboss read a window of the brush image round every texel.
    const int32_t mode = GetBlendMode();
    if (mode == 39 || mode == 40) PrepareBrushWindows(Paint.Brush, Paint.BrushWidth, Paint.BrushHeight);
    // Neutralize keeps the means of the windows it reads in this pass; the saturation modes
    // read weights of the stroke's own, which no compositing can rebuild under them.
    if (mode == 28)
        PrepareWindowMeans(Paint.Brush, Paint.BrushWidth, Paint.BrushHeight, TouchupWindowRadius(TouchupSampleRadius));
    if (mode == 12 || mode == 14) PrepareSaturationRamp(LowSaturationCutoff);

    Paint.Dest = image->GetPixels();
    Paint.DestWidth = w;
    Paint.DestHeight = h;
    Paint.DestBytesPerPixel = 3;
    Paint.DestAlpha = HasPaintAlphaPlane(*image) ? image->GetMaskPixels() : nullptr;
    Paint.OverdrawPixels = source->GetOverdrawPixelsForPainting();
    // One not yet rendered is skipped without a word, as the bleed button skips it.
    if (!Paint.OverdrawPixels && NeedsOverdrawMap()) {
        const TWEMImageMap& overdraw = source->GetOverdrawMap();
        if (overdraw.GetWidth() > 0 && overdraw.GetHeight() > 0)
            WEMSystem().ShowWarningIfNew("The overdraw map of the map '%s' is not the map's size: its seams were not "
                                         "bled",
                                         source->GetName());
        return false;
    }
    GetPaintColour(Paint.Colour);
    Paint.Tiled = UsesTiledBrushImage();
    if (!Paint.Dest) return false;

    const auto snapshotStart = std::chrono::steady_clock::now();
    if (!TakePaintSnapshots(*image) || !PaintSnapshotsHold(*image, Paint.DestAlpha != nullptr)) {
        WEMSystem().ShowWarningIfNew("The map '%s' could not be copied before painting: it was not painted",
                                     source->GetName());
        return false;
    }
    Paint.SnapshotRGB = app->PaintSnapshotRGB;
    Paint.SnapshotAlpha = Paint.DestAlpha ? app->PaintSnapshotAlpha : nullptr;

    if (!app->PaintMaskBuffer) app->PaintMaskBuffer = std::make_unique<KVX_DepthBuffer>();
    KVX_DepthBuffer& coverage = *app->PaintMaskBuffer;
    coverage.SetSizeAndType(size_t(w), size_t(h), KVX_DepthBuffer::TypeByte);
    if (coverage.GetWidth() != size_t(w) || coverage.GetHeight() != size_t(h) ||
        coverage.GetType() != KVX_DepthBuffer::TypeByte || !coverage.GetDataUC()) {
        WEMSystem().ShowWarningIfNew("The map '%s' is too large to paint", source->GetName());
        return false;
    }
    coverage.Clear();
    Paint.Coverage = coverage.GetDataUC();
    StrokeTimes.Snapshot += std::chrono::duration<double>(std::chrono::steady_clock::now() - snapshotStart).count();
    return true;
}

void KVX_TouchupBrush::PaintMap(KVX_Mesh* mesh, KVX_Viewport* viewport, TWEMMaterialMap* map,
                                TWEMMaterialMapSource* image)
{
    using Clock = std::chrono::steady_clock;
    const KVX_Mesh::AffectedLists& stack = KVX_Mesh::GetAffectedLists();
    const int32_t count = stack.PolygonCount;
    if (count <= 0) return;
    const Clock::time_point start = Clock::now();
    // The brush image's window sums live for this pass only.
    struct WindowsOfThePass {
        KVX_TouchupBrush& Brush;
        ~WindowsOfThePass()
        {
            Brush.PrepareBrushWindows(nullptr, 0, 0);
            Brush.PrepareWindowMeans(nullptr, 0, 0, 0);
        }
    } windows{*this};
    if (!ApplyPaint(mesh, viewport, map, image)) return;

    const int32_t configured = std::clamp(WEMSystem().GetThreadCount(), 1, MaxTouchupWorkers);
    KVX_StrokeBands& bands = GetStrokeBands();
    PlanStrokeBands(bands, *mesh, viewport, map, Paint.DestWidth, Paint.DestHeight, configured,
                    StrokeDrawsRandomNumbers(*this));
    const int32_t threads = std::min(bands.BandCount(), configured);
    KVX_TouchupJob* jobs = TouchupJobs();
    const KVX_StrokeTileGrid& grid = GetStrokeTileGrid();
    std::vector<TWEMOctreeNode<int>*> leaves;
    mesh->GetLeafNodes(leaves);
    float view[16];
    const bool hasView = CopyCurrentViewMatrix(view);
    const KVX_ToolPoint pointer = LastPoint;
    for (int32_t i = 0; i < threads; ++i) {
        KVX_TouchupJob& job = jobs[i];
        job.Reset(grid.Columns, grid.Rows, leaves.size());
        job.Index = i;
        job.Workers = threads;
        job.Brush = this;
        job.Mesh = mesh;
        job.Viewport = viewport;
        job.Map = map;
        job.Image = image;
        job.DestAlpha = Paint.DestAlpha;
        std::copy(view, view + 16, job.View);
        job.HasView = hasView;
        job.PointerX = pointer.x;
        job.PointerY = pointer.y;
    }
    const Clock::time_point painting = Clock::now();
    // What no thread could take, the GUI thread paints itself.
    const int32_t inlineJobs = GetTouchupCrew().Run(threads);
    // After an error the polygons some band painted are marked all the same, so that undo
    // takes back what the stroke changed.
    if (std::any_of(jobs, jobs + threads, [](const KVX_TouchupJob& job) { return job.Error != nullptr; }))
        for (const int32_t i : bands.TouchedUnfinished()) MarkPaintedPolygon(jobs[0], bands.Polygon(i).Polygon);
    const Clock::time_point painted = Clock::now();
    StrokeTimes.Paint += std::chrono::duration<double>(painted - painting).count();
    StrokeTimes.Workers = threads;
    StrokeTimes.InlineJobs += inlineJobs;

    MergeJobs(mesh, map, jobs, threads, leaves);
    const Clock::time_point merged = Clock::now();
    StrokeTimes.Merge += std::chrono::duration<double>(merged - painted).count();

    // The per-map finish: the undo blocks of the marked tiles.
    if (TextureBoundsMin[0] < TextureBoundsMax[0] + TextureBoxEpsilon) {
        const float du = 4.0f / float(image->GetWidth()), dv = 4.0f / float(image->GetHeight());
        TextureBoundsMin[0] -= du;
        TextureBoundsMin[1] -= dv;
        TextureBoundsMax[0] += du;
        TextureBoundsMax[1] += dv;
        const float spanU = std::clamp(TextureBoundsMax[0] - TextureBoundsMin[0], 0.0f, 1.0f);
        const float spanV = std::clamp(TextureBoundsMax[1] - TextureBoundsMin[1], 0.0f, 1.0f);
        if (double(spanU) * spanV * double(image->GetWidth()) * double(image->GetHeight()) >= 0.5)
            StrokeTimes.UndoBlocks += RecordStrokeUndoBlocks(UndoNode, image, GetStrokeTileGrid());
    }
    StrokeTimes.Undo += std::chrono::duration<double>(Clock::now() - merged).count();
    StrokeTimes.Total += std::chrono::duration<double>(Clock::now() - start).count();
    RethrowFirstJobError(jobs, threads);
}

void KVX_TouchupBrush::MergeJobs(KVX_Mesh* mesh, TWEMMaterialMap* map, KVX_TouchupJob* jobs, int32_t count,
                                 const std::vector<TWEMOctreeNode<int>*>& leaves)
{
    KVX_StrokeTileGrid& grid = GetStrokeTileGrid();
    bool neighbours = false;
    int32_t painted = 0;
    const auto markLeaf = [&](int32_t leaf) {
        if (leaf >= 0 && size_t(leaf) < leaves.size() && leaves[size_t(leaf)])
            leaves[size_t(leaf)]->Flags |= OctreeNodePaintMarkA;
    };
    for (int32_t i = 0; i < count; ++i) {
        const KVX_TouchupJob& job = jobs[i];
        for (const int32_t cell : job.Tiles.Marked) grid.Mark(cell % grid.Columns, cell / grid.Columns);
        if (job.TextureMin[0] < job.TextureMax[0] + TextureBoxEpsilon) {
            GrowBox(TextureBoundsMin, TextureBoundsMax, job.TextureMin, 2);
            GrowBox(TextureBoundsMin, TextureBoundsMax, job.TextureMax, 2);
        }
        if (!job.ModelEmpty) {
            if (ModelBoundsEmpty) {
                std::copy(job.ModelMin, job.ModelMin + 3, ModelBoundsMin);
                std::copy(job.ModelMax, job.ModelMax + 3, ModelBoundsMax);
                ModelBoundsEmpty = false;
            } else {
                GrowBox(ModelBoundsMin, ModelBoundsMax, job.ModelMin, 3);
                GrowBox(ModelBoundsMin, ModelBoundsMax, job.ModelMax, 3);
            }
        }
        for (const int32_t leaf : job.Leaves) markLeaf(leaf);
        painted += job.PaintedPolygons;
        neighbours = neighbours || job.NeighbourRefresh;
    }
    // Marking order depends on which worker took which polygons: in index order the undo
    // blocks come out the same for any number of workers.
    std::sort(grid.Marked.begin(), grid.Marked.end());

    // Polygons that share texels with painted ones show the new texels too.
    if (neighbours && TextureBoundsMin[0] < TextureBoundsMax[0] + TextureBoxEpsilon) {
        int32_t* flags = mesh->GetPolygonFlags();
        const int32_t* leafOf = mesh->GetPolygonLeafNumbers();
        const float* uv = mesh->GetTextureCoordinates().GetData();
        const int64_t tvCount = mesh->GetTVCount();
        for (const int32_t p : map->Polygons) {
            if (p < 0 || p >= mesh->GetPCount() || (flags[p] & UnpaintedPolygonFlags)) continue;
            const TWEMPolygon& polygon = mesh->GetPolygon(p);
            float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
            bool valid = polygon.Corners && polygon.CornerCount > 0;
            for (int32_t c = 0; valid && c < polygon.CornerCount; ++c) {
                const int64_t tv = polygon.Corners[c].TVertex;
                if (tv < 0 || tv >= tvCount) valid = false;
                else GrowBox(lo, hi, uv + 2 * tv, 2);
            }
            if (!valid || hi[0] < TextureBoundsMin[0] || lo[0] > TextureBoundsMax[0] || hi[1] < TextureBoundsMin[1] ||
                lo[1] > TextureBoundsMax[1])
                continue;
            flags[p] |= PolygonPainted;
            if (leafOf) markLeaf(leafOf[p]);
            ++painted;
        }
    }
    if (painted > 0) {
        mesh->PaintedPolygonsPresent = true;
        if (!mesh->HasOctree()) mesh->BuildOctree();
        StrokePaintedPolygons += painted;
    }

    // The map recomposites the cells the stroke marked, one run of a cell row at a time.
    TWEMMaterialMapSource* source = map->GetSource();
    if (source && grid.Columns > 0 && grid.Rows > 0) {
        const float cw = 1.0f / float(grid.Columns), ch = 1.0f / float(grid.Rows);
        for (size_t i = 0; i < grid.Marked.size();) {
            const int32_t first = grid.Marked[i];
            const int32_t row = first / grid.Columns;
            int32_t last = first;
            size_t j = i + 1;
            while (j < grid.Marked.size() && grid.Marked[j] == last + 1 && grid.Marked[j] / grid.Columns == row)
                last = grid.Marked[j++];
            source->MarkRegionChanged(float(first % grid.Columns) * cw, float(row) * ch,
                                      float(last % grid.Columns + 1) * cw, float(row + 1) * ch);
            i = j;
        }
    }
}

// ==== worker ====

namespace {

// Whether the material's channels show the map where this stroke paints.
bool MaterialPaintsMap(KVX_Mesh& mesh, KVX_Viewport* viewport, const TWEMMaterialMap* target,
                       const KVX_MapManager* maps, int32_t material)
{
    if (material < 0 || material >= mesh.GetMaterialCount() || !maps) return false;
    const TWEMMaterial* m = mesh.GetMaterial(material);
    if (!m) return false;
    for (const TWEMMaterialChannel* channel : m->GetChannels()) {
        auto* map = channel ? GetThingyAs<TWEMMaterialMap>(channel->GetMapID()) : nullptr;
        if (map == target && maps->GetPaintChannels(map, &mesh, viewport)) return true;
    }
    return false;
}

// Every corner names a position and a texture vertex.
bool CornersPaintable(KVX_Mesh& mesh, const TWEMPolygon& polygon)
{
    const int64_t tvCount = mesh.GetTVCount();
    const int64_t vertexCount = std::min<int64_t>(mesh.GetVCount(), int64_t(mesh.GetWorkingPositions().GetCount()));
    for (int32_t c = 0; c < polygon.CornerCount; ++c) {
        const int64_t v = mesh.CornerVertex(polygon, c), tv = polygon.Corners[c].TVertex;
        if (v < 0 || v >= vertexCount || tv < 0 || tv >= tvCount) return false;
    }
    return true;
}

// The texel index of a destination coordinate as the rasterizer takes a corner's: the
// centre shifted to 0, held inside the limit (NaN at its low end), truncated.
int32_t CornerTexel(float t)
{
    const float v = t - 0.5f;
    const float held = v > -CornerRowLimit ? (v < CornerRowLimit ? v : CornerRowLimit) : -CornerRowLimit;
    return static_cast<int32_t>(held);
}

// The polygons a worker alone would paint, in its order (the stack from the top down),
// with the rows and columns of the map their fans can reach; cut into bands.
void PlanStrokeBands(KVX_StrokeBands& bands, KVX_Mesh& mesh, KVX_Viewport* viewport, const TWEMMaterialMap* map,
                     int32_t width, int32_t height, int32_t workers, bool seeds)
{
    bands.Clear();
    KVX_WorkerManager* managers = GetManagers();
    const KVX_MapManager* maps = managers ? managers->MapManager : nullptr;
    const KVX_Mesh::AffectedLists& stack = KVX_Mesh::GetAffectedLists();
    const int32_t* flags = mesh.GetPolygonFlags();
    const int32_t polygonCount = mesh.GetPCount();
    const float* uv = mesh.GetTextureCoordinates().GetData();
    const auto within = [](int64_t v, int32_t size) { return int32_t(std::clamp<int64_t>(v, 0, size - 1)); };
    int32_t previousMaterial = INT32_MIN;
    bool accepted = false;
    for (int32_t i = stack.PolygonCount - 1; i >= 0; --i) {
        const int32_t p = stack.Polygons[i];
        if (p == RemovedStackEntry || p < 0 || p >= polygonCount) continue;
        const TWEMPolygon& polygon = mesh.GetPolygon(p);
        if (polygon.MaterialIndex != previousMaterial) {
            previousMaterial = polygon.MaterialIndex;
            accepted = MaterialPaintsMap(mesh, viewport, map, maps, previousMaterial);
        }
        if (!accepted || (flags[p] & UnpaintedPolygonFlags)) continue;
        const int32_t n = polygon.Corners ? polygon.CornerCount : 0;
        if (n <= 0 || !CornersPaintable(mesh, polygon)) continue;

        KVX_StrokePolygon entry;
        entry.Polygon = p;
        entry.Seam = (flags[p] & PolygonEdgeBand) != 0;
        entry.Triangles = n >= 3 ? n - 2 : 0;
        int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
        for (int32_t c = 0; c < n; ++c) {
            const int64_t tv = polygon.Corners[c].TVertex;
            const int32_t x = CornerTexel(uv[2 * tv] * float(width)), y = CornerTexel(uv[2 * tv + 1] * float(height));
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
        // A polygon wholly off the map keeps a row at its edge: it paints nothing there,
        // and its first corner's place under the tip still decides its mark.
        entry.FirstRow = within(int64_t(y0) - BandMarginRows, height);
        entry.LastRow = std::max(entry.FirstRow, within(int64_t(y1) + 1 + BandMarginRows, height));
        const int32_t firstColumn = within(int64_t(x0) - BandMarginRows, width);
        entry.Columns = std::max(firstColumn, within(int64_t(x1) + 1 + BandMarginRows, width)) - firstColumn + 1;
        bands.Add(entry);
    }
    bands.Cut(workers <= 1 ? 1 : workers * BandsPerWorker, seeds);
}

// The Noise kernel draws a number per texel from generators the stroke seeds.
bool StrokeDrawsRandomNumbers(const KVX_TouchupBrush& brush)
{
    const KVX_BlendModeEntry* entry = FindBlendMode(brush.GetBlendMode());
    return entry && entry->Kernel == &KVX_TouchupBrush::RasterizeNoise;
}

void RunTouchupJob(KVX_TouchupJob& job)
{
    KVX_StrokeBands& bands = GetStrokeBands();
    int32_t current = -1;
    try {
        for (int32_t band; (band = bands.ClaimBand()) >= 0;) {
            job.RowBegin = bands.BandBegin(band);
            job.RowEnd = bands.BandEnd(band);
            for (const int32_t* m = bands.MembersBegin(band); m != bands.MembersEnd(band); ++m) {
                if (bands.Stopped()) return;
                const int32_t i = *m;
                const KVX_StrokePolygon& entry = bands.Polygon(i);
                current = i;
                job.Draws = nullptr;
                if (bands.HasSeeds() && entry.Triangles > 0) {
                    job.DrawStore.resize(size_t(entry.Triangles));
                    if (!bands.TakeDraws(i, band, job.DrawStore.data())) return;
                    job.Draws = job.DrawStore.data();
                }
                const bool touched =
                    job.Brush->PaintPolygon(job, entry.Polygon, entry.Seam, job.PointerX, job.PointerY);
                if (job.Draws) bands.LeaveDraws(i, band, job.Draws);
                current = -1;
                if (bands.FinishInBand(i, touched)) job.Brush->MarkPaintedPolygon(job, entry.Polygon);
            }
        }
    } catch (...) {
        job.Error = std::current_exception();
        // It may have painted texels before it failed.
        if (current >= 0) bands.MarkTouched(current);
        // The others stop taking bands: the stroke ends with the error.
        bands.Stop();
    }
}

} // namespace

// ==== polygon ====

bool KVX_TouchupBrush::PaintPolygon(KVX_TouchupJob& job, int32_t p, bool seam, float a, float b)
{
    KVX_Mesh* mesh = job.Mesh;
    const TWEMPolygon& polygon = mesh->GetPolygon(p);
    const int32_t n = polygon.Corners ? polygon.CornerCount : 0;
    if (n <= 0 || !CornersPaintable(*mesh, polygon)) return false;
    const float* uv = mesh->GetTextureCoordinates().GetData();
    const float* xyz = mesh->GetWorkingPositions().GetData();

    KVX_WorkerManager* managers = GetManagers();
    KVX_BrushTileManager* tiles = managers ? managers->BrushTileManager : nullptr;
    KVX_VertexWeightManager* weights = managers ? managers->VertexWeightManager : nullptr;
    const bool custom = tiles && tiles->CustomMapping;
    const bool tiled = Paint.Brush && (Paint.Tiled || custom) && tiles;
    float centre[3] = {0.0f, 0.0f, 0.0f};
    if (!custom) {
        for (int32_t c = 0; c < n; ++c)
            for (int k = 0; k < 3; ++k) centre[k] += xyz[3 * size_t(mesh->CornerVertex(polygon, c)) + k];
        for (float& k : centre) k /= float(n);
    }

    KVX_RasterSetup s;
    s.Viewport = job.Viewport;
    s.PolygonIndex = p;
    s.DestWidth = s.DestRowWidth = Paint.DestWidth;
    s.DestHeight = Paint.DestHeight;
    s.RowBegin = job.RowBegin;
    s.RowEnd = job.RowEnd;
    s.DestPixels = Paint.Dest;
    s.DestBytesPerPixel = Paint.DestBytesPerPixel;
    s.SnapshotPixels = Paint.SnapshotRGB;
    s.AlphaPixels = job.DestAlpha;
    s.SnapshotAlpha = job.DestAlpha ? Paint.SnapshotAlpha : nullptr;
    s.SourceImage = Paint.Brush;
    s.SourceWidth = Paint.BrushWidth;
    s.SourceHeight = Paint.BrushHeight;
    s.SourceBytesPerPixel = Paint.BrushBytesPerPixel;
    s.MaskImage = Paint.Mask;
    s.MaskWidth = Paint.MaskWidth;
    s.MaskHeight = Paint.MaskHeight;
    s.SeamBand = seam;
    s.MapSourcePixels = Paint.OverdrawPixels;
    s.DepthCoverage = Paint.Coverage;
    s.StepPointers = true;
    s.LockRows = true;

    const float mw = float(Paint.MaskWidth), mh = float(Paint.MaskHeight);
    const bool T = TexturePass != 0;
    int32_t vertexOf[3] = {0, 0, 0};
    // Corner slot k from polygon corner c.
    const auto build = [&](int k, int32_t c) {
        const int32_t v = mesh->CornerVertex(polygon, c);
        const int64_t tv = polygon.Corners[c].TVertex;
        vertexOf[k] = v;
        s.DestCorners[k] = {uv[2 * tv] * float(Paint.DestWidth), uv[2 * tv + 1] * float(Paint.DestHeight), 1.0f};
        const float* q = xyz + 3 * size_t(v);
        float X = q[0], Y = q[1], Z = q[2];
        if (job.HasView) {
            const float* m = job.View;
            X = q[0] * m[0] + q[1] * m[4] + q[2] * m[8] + m[12];
            Y = q[0] * m[1] + q[1] * m[5] + q[2] * m[9] + m[13];
            Z = q[0] * m[2] + q[1] * m[6] + q[2] * m[10] + m[14];
        }
        const float depth = (1.0f - Z) / 2.0f;
        if (tiled) {
            s.MaskCorners[k] = {(X + 1.0f) / 2.0f * mw, (Y + 1.0f) / 2.0f * mh, depth};
        } else {
            const float sx = T ? (X + SourceOffsetX - a) / BrushRadiusX : X + SourceOffsetX;
            const float sy = T ? (Y + SourceOffsetY - b) / BrushRadiusY : Y + SourceOffsetY;
            s.SourceCorners[k] = {(sx + 1.0f) / 2.0f, (sy + 1.0f) / 2.0f, depth};
            const float mx = T ? (X - a) / BrushRadiusX : X, my = T ? (Y - b) / BrushRadiusY : Y;
            s.MaskCorners[k] = {(mx + 1.0f) / 2.0f * mw, (my + 1.0f) / 2.0f * mh, depth};
        }
        const float weight = weights ? weights->GetVertexWeight(mesh, v) : 1.0f;
        s.CornerColors[k] = {Paint.Colour[0], Paint.Colour[1], Paint.Colour[2], Paint.Colour[3] * weight};
    };

    bool any = false;
    if (n >= 3) {
        build(0, 0);
        build(1, 1);
        build(2, 2);
        for (int32_t i = 0; i + 3 <= n; ++i) {
            if (tiled) {
                float out[3][3];
                if (tiles->MapMeshTriangle(mesh, job.Viewport, vertexOf[0], vertexOf[1], vertexOf[2], out[0], out[1],
                                           out[2], centre))
                    for (int k = 0; k < 3; ++k) s.SourceCorners[k] = {out[k][0], out[k][1], out[k][2]};
            }
            ++job.Triangles;
            s.RandomDraws = job.Draws ? job.Draws + i : nullptr;
            any = RasterizeTriangle(s) || any;
            if (i + 3 < n) {
                s.DestCorners[1] = s.DestCorners[2];
                s.SourceCorners[1] = s.SourceCorners[2];
                s.MaskCorners[1] = s.MaskCorners[2];
                s.CornerColors[1] = s.CornerColors[2];
                vertexOf[1] = vertexOf[2];
                build(2, i + 3);
            }
        }
    } else {
        build(0, 0);
    }
    if (!any) {
        // A polygon that painted nothing is still marked where the tip covers its first
        // corner; an empty tip covers nothing.
        if (!Paint.Mask || Paint.MaskWidth <= 0 || Paint.MaskHeight <= 0) return false;
        const auto clampIndex = [](float t, int32_t size) {
            return static_cast<int32_t>(std::clamp(t, 0.0f, float(size - 1)));
        };
        const int32_t x = clampIndex(s.MaskCorners[0].x, Paint.MaskWidth);
        const int32_t y = clampIndex(s.MaskCorners[0].y, Paint.MaskHeight);
        return Paint.Mask[int64_t(y) * Paint.MaskWidth + x] != 0;
    }
    return true;
}

void KVX_TouchupBrush::MarkPaintedPolygon(KVX_TouchupJob& job, int32_t p)
{
    KVX_Mesh* mesh = job.Mesh;
    const TWEMPolygon& polygon = mesh->GetPolygon(p);
    const int32_t n = polygon.Corners ? polygon.CornerCount : 0;
    const float* uv = mesh->GetTextureCoordinates().GetData();
    const float* xyz = mesh->GetWorkingPositions().GetData();
    // The bookkeeping goes into the job; the GUI thread merges it after the join.
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (int32_t c = 0; c < n; ++c) {
        GrowBox(lo, hi, uv + 2 * int64_t(polygon.Corners[c].TVertex), 2);
        const float* q = xyz + 3 * size_t(mesh->CornerVertex(polygon, c));
        if (job.ModelEmpty) {
            std::copy(q, q + 3, job.ModelMin);
            std::copy(q, q + 3, job.ModelMax);
            job.ModelEmpty = false;
        } else {
            GrowBox(job.ModelMin, job.ModelMax, q, 3);
        }
    }
    const float du = 2.0f / float(Paint.DestWidth), dv = 2.0f / float(Paint.DestHeight);
    lo[0] -= du;
    lo[1] -= dv;
    hi[0] += du;
    hi[1] += dv;
    MarkTiles(job.Tiles, lo, hi);
    GrowBox(job.TextureMin, job.TextureMax, lo, 2);
    GrowBox(job.TextureMin, job.TextureMax, hi, 2);
    int32_t* flags = mesh->GetPolygonFlags();
    flags[p] |= PolygonPainted;
    if (const int32_t* leafOf = mesh->GetPolygonLeafNumbers()) {
        const int32_t leaf = leafOf[p];
        if (leaf >= 0 && size_t(leaf) < job.LeafSeen.size() && !job.LeafSeen[size_t(leaf)]) {
            job.LeafSeen[size_t(leaf)] = 1;
            job.Leaves.push_back(leaf);
        }
    }
    if (flags[p] & PolygonUVOverlap) job.NeighbourRefresh = true;
    ++job.PaintedPolygons;
}
