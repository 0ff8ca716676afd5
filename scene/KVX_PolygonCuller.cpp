// Map of this file:
//   helpers      projection, cell positions, the node test, symmetry of a mesh
//   pass meshes  what StartPass copies
//   corners      projected corners for queries, read live
//   lifecycle    construction, Finish, StartPass, IsUpToDate, WaitForGrid
//   grid         FreeGrid, ResetGrid, PrepareGrid, BuildGrid (bands of rows)
//   grid layout  LayOutGrid in its phases: the drawables and the box, the cells, the rows of
//                tiles, the placing, the band counts, the block of entries
//   passes       marking the walked vertices, storing batches, RunBackfacePass,
//                RunOcclusionPass (vertices sorted into buckets of grid cells first, then
//                tested polygon by polygon; the occlusion routine fills the grid beside the
//                test)
//   occlusion    the triangle test, the pass's polygon test, IsPointOccluded
#include "scene/KVX_PolygonCuller.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/LatencyTrace.h"
#include "foundation/TWEMThingy.h"
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMOctreeNode.h"
#include "platform/LargePages.h"
#include "platform/Thread.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ==== helpers ====

namespace {

// Row vector times m, no division: the viewports are orthographic.
inline void CullerProject(const float* m, const float* p, float* out)
{
    const float x = p[0], y = p[1], z = p[2];
    out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
    out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
    out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
}

inline bool CullerFinite3(const float* p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Where value falls along one grid axis in cells, clamped to [0, n - 1] in float so that
// NaN, huge values and a box of zero width never reach the integer conversion.
inline float CullerCellCoordinate(float value, float min, float scale, int32_t n)
{
    float t = (value - min) * scale;
    if (!(t >= 0.0f)) t = 0.0f;
    const float last = static_cast<float>(n - 1);
    if (t > last) t = last;
    return t;
}

// n / extent of one axis; 0 for a box without width, which puts everything in cell 0.
inline float CullerAxisScale(float min, float max, int32_t n)
{
    const float extent = max - min;
    if (!(extent > 0.0f) || !std::isfinite(extent)) return 0.0f;
    const float scale = static_cast<float>(n) / extent;
    return std::isfinite(scale) ? scale : 0.0f;
}

// The grid cell of a projected point, its scales worked out once for many points: -1
// outside the grid, for a point with no place on the screen, or without a grid. An
// empty box or one of zero width holds only its own edge.
struct CullerCellFinder {
    int32_t N = 0;
    bool Ready = false;
    float Min[2] = {}, Extent[2] = {}, Scale[2] = {};

    CullerCellFinder() = default;
    CullerCellFinder(const float* gridMin, const float* gridMax, int32_t n, bool ready) : N(n), Ready(ready && n > 0)
    {
        for (int a = 0; a < 2; ++a) {
            Min[a] = gridMin[a];
            Extent[a] = gridMax[a] - gridMin[a];
            Scale[a] = CullerAxisScale(gridMin[a], gridMax[a], n);
        }
    }
    int32_t Axis(int a, float value) const
    {
        if (!(Extent[a] > 0.0f)) return (Extent[a] == 0.0f && value == Min[a]) ? 0 : -1;
        const float t = (value - Min[a]) * Scale[a];
        if (!(t >= 0.0f) || !(t < static_cast<float>(N))) return -1;
        return std::min(static_cast<int32_t>(t), N - 1);
    }
    int64_t operator()(const float* point) const
    {
        if (!Ready || !CullerFinite3(point)) return -1;
        const int32_t i = Axis(0, point[0]);
        const int32_t j = Axis(1, point[1]);
        if (i < 0 || j < 0) return -1;
        return int64_t(j) * N + i;
    }
};

// The projected box of a node's tight box meets the cube [-1, 1] in x, y and depth.
bool CullerNodeOnScreen(const float* m, const TWEMOctreeNode<int>& node)
{
    float lo[3] = {}, hi[3] = {};
    for (int i = 0; i < 8; ++i) {
        const float corner[3] = {(i & 1) ? node.TightMax[0] : node.TightMin[0],
                                 (i & 2) ? node.TightMax[1] : node.TightMin[1],
                                 (i & 4) ? node.TightMax[2] : node.TightMin[2]};
        float q[3];
        CullerProject(m, corner, q);
        for (int a = 0; a < 3; ++a) {
            lo[a] = i == 0 ? q[a] : std::min(lo[a], q[a]);
            hi[a] = i == 0 ? q[a] : std::max(hi[a], q[a]);
        }
    }
    for (int a = 0; a < 3; ++a)
        if (!(hi[a] >= -1.0f && lo[a] <= 1.0f)) return false;
    return true;
}

// Whether mirror pairs apply to the mesh: a current tool that supports symmetry, the
// user's switch, and the object's own.
bool CullerSymmetryActive(const KVX_Mesh& mesh)
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->SymmetryManager && managers->SymmetryManager->IsSymmetryActive(&mesh);
}

constexpr int32_t CullerBatch = 256;
// Vertices whose values are stored under one hold of the lock, nearly all of them computed.
constexpr int32_t CullerStoreRange = 512;

inline void CullerPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Pauses a worker spends waiting for another before it yields its processor instead.
constexpr int32_t CullerWaitPauses = 4096;

// Waits on this worker until ready() answers true.
template <class Ready>
void CullerWaitUntil(Ready&& ready)
{
    for (int32_t spin = 0; !ready(); ++spin) {
        if (spin < CullerWaitPauses) CullerPause();
        else platform::YieldThread();
    }
}

// Sizes v to n elements, keeping nothing when it has to grow: the new block is backed by
// large pages where the system has them, as the build writes and reads it all over.
template <class T>
void CullerResize(std::vector<T>& v, size_t n)
{
    if (n > v.capacity()) {
        std::vector<T>().swap(v);
        v.reserve(n);
        platform::AdviseLargePages(v.data(), n * sizeof(T));
    }
    v.resize(n);
}

// Rows of tiles a polygon may reach over and still be found by the bands from where it
// begins; taller ones are listed apart.
constexpr int32_t CullerShortRows = 4;

// Whether a drawable's cells reach over more rows of tiles than that.
template <class Rect>
inline bool CullerTall(const Rect& r, int32_t shift)
{
    return (r.Y1 >> shift) - (r.Y0 >> shift) > CullerShortRows;
}

// Points of the occlusion pass whose boxes are tested together.
constexpr uint32_t CullerPointLanes = 4;
constexpr uint32_t CullerAllLanes = (1u << CullerPointLanes) - 1;

// Drawables of the occlusion pass a worker tests at a time.
constexpr int64_t CullerPolygonRun = 1024;

// The occlusion pass's buckets of points are 1 << shift cells wide and high.
constexpr int32_t CullerBucketShiftX = 1;
constexpr int32_t CullerBucketShiftY = 1;
// A point's band and bucket while the occlusion pass sorts its points, in one int32.
constexpr int32_t CullerBandShift = 24;
constexpr int32_t CullerBucketMask = (1 << CullerBandShift) - 1;
// Most parts of the polygon list the occlusion test's workers start apart in.
constexpr int32_t CullerTestSpread = 8;

// How wide a tile is against the side of an average polygon's cells.
constexpr double CullerTileFit = 1.0;

// Bands of tile rows the grid is counted and filled in, at most.
constexpr int32_t CullerGridBands = 64;

} // namespace

// ==== pass meshes ====

// [Begin, End) of a leaf in a mesh's visible polygon or vertex list.
struct KVX_PolygonCuller::NodeRange {
    int32_t Begin, End;
};

struct KVX_PolygonCuller::PassMesh {
    KVX_Mesh* Mesh = nullptr;
    uint32_t ID = 0;
    bool SingleSided = true;
    bool Symmetric = false;
    const int32_t* Master = nullptr; // with Symmetric: the active master and mirror maps
    const int32_t* Mirror = nullptr;
    const float* Positions = nullptr;
    int32_t PositionCount = 0;
    const float* Normals = nullptr;
    int32_t NormalCount = 0;
    const int32_t* VisiblePolygons = nullptr;
    int32_t VisiblePolygonCount = 0;
    const int32_t* VisibleVertices = nullptr;
    int32_t VisibleVertexCount = 0;
    float* Visibility = nullptr;
    int32_t VertexCount = 0; // vertices with a position and a visibility value
    int32_t PolygonCount = 0;
    const TWEMOctreeNode<int>* Octree = nullptr;
    int32_t* const* VertexPolygons = nullptr; // the vertex-polygon lists, count first
    int32_t VertexPolygonKeys = 0;
    KVX_VertexPolygonTableHold TableHold; // let go when the pass's thread ends
    // The working positions projected with the pass's matrix; filled by BuildGrid.
    std::vector<float> Projected;
    std::vector<NodeRange> PolygonRanges; // the leaves the grid takes polygons from
    std::vector<NodeRange> VertexRanges;  // and those the pass takes vertices from,
    bool VertexRangesCollected = false;   // once collected
    size_t CellOffset = 0; // where its vertices' places in PassCells begin
};

// ==== corners ====

// Projected corners of one polygon, with their vertices.
struct KVX_PolygonCuller::CornerBuffer {
    std::vector<float> Points;
    std::vector<int32_t> Vertices;
    int32_t Count = 0;
};

// Queries: meshes from the registry (the last lookup reused), corners projected now with
// the pass's matrix.
struct KVX_PolygonCuller::LiveCorners {
    const float* Matrix;
    uint32_t ID = 0;
    KVX_Mesh* Mesh = nullptr;

    const void* Resolve(uint32_t id)
    {
        if (id != ID || !Mesh) {
            ID = id;
            Mesh = KVX_PolygonCuller::GetMeshByID(id);
        }
        return Mesh;
    }
    // False when p or one of its corners is not part of the mesh, or a corner is not finite.
    bool Load(int32_t p, CornerBuffer& out) const
    {
        if (p < 0 || p >= Mesh->GetPCount()) return false;
        const TWEMPolygon& polygon = Mesh->GetPolygon(p);
        const int32_t n = polygon.Corners ? polygon.CornerCount : 0;
        const float* positions = Mesh->GetWorkingPositions().GetData();
        const auto count = static_cast<int32_t>(std::min<size_t>(Mesh->GetWorkingPositions().GetCount(), INT32_MAX));
        out.Points.resize(3 * static_cast<size_t>(n));
        out.Vertices.resize(static_cast<size_t>(n));
        out.Count = n;
        for (int32_t c = 0; c < n; ++c) {
            const int32_t v = Mesh->CornerVertex(polygon, c);
            if (v < 0 || v >= count || !positions) return false;
            CullerProject(Matrix, positions + 3 * static_cast<size_t>(v), &out.Points[3 * static_cast<size_t>(c)]);
            if (!CullerFinite3(&out.Points[3 * static_cast<size_t>(c)])) return false;
            out.Vertices[static_cast<size_t>(c)] = v;
        }
        return true;
    }
};

// ==== lifecycle ====

// A drawable polygon of the bounds phase; Mesh is its mesh's index in PassMeshes.
struct KVX_PolygonCuller::Drawable {
    static constexpr int32_t InlineCorners = 4;
    int32_t Mesh;
    int32_t Polygon;
    int32_t CornerCount;
    // The corners' vertices when there are no more than InlineCorners, so that the pass
    // reads the polygon itself only for larger ones.
    int32_t Corners[InlineCorners];
};

// The projected box of a drawable alone, for the test most entries end at, widened by
// the box tolerance once: a point outside it in x or y, or nearer than LoD, is not hidden.
struct KVX_PolygonCuller::DrawableBox {
    float LoX, HiX, LoY, HiY, LoD;
};

// A drawable as a tile lists it: its index in Drawables.
struct KVX_PolygonCuller::TileEntry {
    int32_t Item;
};

// The cells a drawable is registered in: columns X0 .. X1 of rows Y0 .. Y1 (a grid has
// no more than MaxGridSize of either).
struct KVX_PolygonCuller::CellRect {
    int16_t X0, X1, Y0, Y1;
};
static_assert(KVX_PolygonCuller::MaxGridSize <= INT16_MAX);

// A point of the occlusion pass while it is sorted: its place in PassCells and its
// projection, so that the buckets are filled from runs read in order. Its bucket is kept
// apart, for the count of the buckets that reads nothing else.
struct KVX_PolygonCuller::PassPoint {
    int32_t Place;
    float X, Y, D;
};

// Points k .. k + 3 of the occlusion pass (k a multiple of four) in one cache line: a
// polygon's box test reads a line per group rather than one from each of four arrays.
struct alignas(64) KVX_PolygonCuller::PassGroup {
    float X[CullerPointLanes], Y[CullerPointLanes], D[CullerPointLanes];
    int32_t Place[CullerPointLanes];
};

// The point sort as it goes. The points go first into bands of bucket rows, each then
// sorted into its buckets by one worker while its points are in the cache; band Bands
// holds those outside the grid. Each chunk sorts its own points into bands while they
// are in the cache, in its own part of PassOrder; a band's points are then read from
// every chunk's part in turn, which keeps them in vertex order within each bucket.
struct KVX_PolygonCuller::PointSort {
    CullerCellFinder Finder;
    int32_t PerRow = 1, Rows = 1, Bands = 1, Chunks = 1;
    size_t Total = 0;
    // Each bucket row's band, by a table: two divisions per point and pass cost more
    // than the rest of the sort.
    std::vector<int32_t> RowBand;
    // Per chunk, where each band's points begin in its part, and its part's end.
    std::vector<uint32_t> Segments;

    size_t Slots() const { return size_t(Bands) + 1; }
    uint32_t* ChunkSegments(int32_t c) { return &Segments[size_t(c) * (Slots() + 1)]; }
    const uint32_t* ChunkSegments(int32_t c) const { return &Segments[size_t(c) * (Slots() + 1)]; }
    // Chunk c's points of band b are first .. last - 1.
    std::pair<uint32_t, uint32_t> Segment(int32_t c, int32_t b) const
    {
        const uint32_t* s = ChunkSegments(c);
        return {s[b], s[b + 1]};
    }
};

KVX_PolygonCuller::KVX_PolygonCuller() : GridDone(true, true) {}

KVX_PolygonCuller::~KVX_PolygonCuller()
{
    // The routine uses this class's members, which are gone once the base stops it.
    StopIfRunning();
    FreeGrid();
}

bool KVX_PolygonCuller::Finish()
{
    const bool result = KVX_Workhorse::Finish();
    FreeGrid();
    return result;
}

KVX_Mesh* KVX_PolygonCuller::GetMeshByID(uint32_t id)
{
    return GetThingyAs<KVX_Mesh>(id);
}

TWEMThreadCruncher& KVX_PolygonCuller::GetCruncher() const
{
    return Cruncher ? *Cruncher : GetThreadCruncher();
}

bool KVX_PolygonCuller::TakeSnapshot()
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    KVX_Viewport* viewport = views ? views->GetCurrentViewport() : nullptr;
    float matrix[16];
    // The culler's matrix is the current viewport's; copied under its lock.
    if (!viewport || !CopyCurrentViewMatrix(matrix)) return false;

    std::deque<KVX_Object*> objects;
    if (managers->ObjectManager) managers->ObjectManager->GetObjects(objects, 0);
    std::vector<PassMesh> meshes;
    for (KVX_Object* object : objects) {
        KVX_Mesh* mesh = object ? object->Mesh.get() : nullptr;
        if (!mesh) continue;
        // Everything the thread reads is made ready here, on the GUI thread.
        if (!mesh->HasOctree()) mesh->BuildOctree();
        mesh->EnsureVertexPolygonTable();
        PassMesh m;
        m.Mesh = mesh;
        m.ID = mesh->GetID();
        m.SingleSided = object->RenderDoubleSided == 0;
        m.VisiblePolygonCount = mesh->GetVisiblePolygonCount();
        m.VisiblePolygons = mesh->GetVisiblePolygons();
        m.VisibleVertexCount = mesh->GetVisibleVertexCount();
        m.VisibleVertices = mesh->GetVisibleVertices();
        m.Octree = mesh->GetOctree();
        mesh->GetWorkingPositions().PopFromVirtualMemory();
        mesh->GetPolygonNormals().PopFromVirtualMemory();
        m.Positions = mesh->GetWorkingPositions().GetData();
        m.Visibility = mesh->GetVertexVisibilityCache();
        const size_t positions = m.Positions ? mesh->GetWorkingPositions().GetCount() : 0;
        const size_t vertices = m.Visibility ? std::min<size_t>(size_t(mesh->GetVCount()), positions) : 0;
        m.PositionCount = static_cast<int32_t>(std::min<size_t>(positions, INT32_MAX));
        m.VertexCount = static_cast<int32_t>(vertices);
        m.Normals = mesh->GetPolygonNormals().GetData();
        m.NormalCount = m.Normals ? static_cast<int32_t>(std::min<size_t>(mesh->GetPolygonNormals().GetCount(), INT32_MAX)) : 0;
        m.PolygonCount = mesh->GetPCount();
        m.VertexPolygons = mesh->GetVertexPolygonTable().Lists;
        m.VertexPolygonKeys = m.VertexPolygons ? mesh->GetVertexPolygonTable().KeyCount : 0;
        m.TableHold = KVX_VertexPolygonTableHold(*mesh);
        m.Symmetric = CullerSymmetryActive(*mesh);
        if (m.Symmetric && mesh->GetActiveVertexMirrorMap1() && mesh->GetActiveVertexMirrorMap2()) {
            m.Master = mesh->GetActiveVertexMirrorMap1();
            m.Mirror = mesh->GetActiveVertexMirrorMap2();
        } else {
            m.Symmetric = false;
        }
        meshes.push_back(std::move(m));
    }

    platform::CriticalSectionLock hold(ResultLock);
    std::memcpy(PassMatrix, matrix, sizeof PassMatrix);
    std::memcpy(PassEye, viewport->EyeDirection, sizeof PassEye);
    PassCullMask = viewport->PolygonCullMask;
    HasPassView = true;
    // Their buffers keep serving the meshes in the same places.
    for (size_t i = 0; i < std::min(meshes.size(), PassMeshes.size()); ++i) {
        meshes[i].Projected.swap(PassMeshes[i].Projected);
        meshes[i].PolygonRanges.swap(PassMeshes[i].PolygonRanges);
        meshes[i].VertexRanges.swap(PassMeshes[i].VertexRanges);
    }
    PassMeshes = std::move(meshes);
    Viewport = viewport;
    return true;
}

void KVX_PolygonCuller::StartPass(int32_t method)
{
    Method = method;
    StopIfRunning();
    if (method != 1 && method != 3 && method != 4) return;

    // The octrees are built before the count is taken: building one invalidates the
    // view-dependent managers, which would mark this pass stale before it began.
    if (!TakeSnapshot()) {
        PassViewChangeCount.store(-1);
        return;
    }
    PassViewChangeCount.store(static_cast<int32_t>(Viewport->GetViewChangeCount()));

    if (method == 1) {
        MarkValuesUnknown();
        if (!StartThread(&KVX_PolygonCuller::BackfaceRoutine)) {
            ReleaseTableHolds();
            PassViewChangeCount.store(-1);
        }
        return;
    }
    // The thread sets the values to unknown while it projects the vertices, before the
    // grid is done: no reader looks at them until then.
    SizeGrid();
    UnknownValuesPending = true;
    // Readers wait for this grid from now on, even before the thread has run.
    GridDone.Reset();
    if (!StartThread(&KVX_PolygonCuller::OcclusionRoutine)) {
        ReleaseTableHolds();
        MarkValuesUnknown();
        PassViewChangeCount.store(-1);
        GridDone.Set();
    }
}

bool KVX_PolygonCuller::IsUpToDate()
{
    if (IsStopRequested()) return false;
    const int32_t count = PassViewChangeCount.load();
    if (count < 0 || !Viewport) return false;
    KVX_WorkerManager* managers = GetManagers();
    KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    if (!views || views->GetCurrentViewport() != Viewport) return false;
    return static_cast<int32_t>(Viewport->GetViewChangeCount()) == count;
}

void KVX_PolygonCuller::ReleaseTableHolds()
{
    for (PassMesh& m : PassMeshes) m.TableHold.Release();
}

void KVX_PolygonCuller::InvalidateResult()
{
    PassViewChangeCount.store(-1);
}

void KVX_PolygonCuller::WaitForGrid()
{
    GridDone.Wait();
}

bool KVX_PolygonCuller::StopOnViewChange()
{
    if (IsStopRequested()) return true;
    // The current viewport is the one whose matrix the culler's pointer names.
    const bool changed = !Viewport || static_cast<int32_t>(Viewport->GetViewChangeCount()) != PassViewChangeCount.load() ||
                         !IsCurrentViewMatrix(Viewport->ModelViewProjection.m);
    if (!changed) return false;
    RequestStop(false);
    return true;
}

bool KVX_PolygonCuller::ProjectWithPassView(const float* position, float* out) const
{
    if (!HasPassView) return false;
    CullerProject(PassMatrix, position, out);
    return true;
}

bool KVX_PolygonCuller::GetPassEyeDirection(float* out) const
{
    if (!HasPassView) return false;
    std::memcpy(out, PassEye, sizeof PassEye);
    return true;
}

namespace {

// The pass's time for the latency trace, when one listens; reported before the thread
// says it finished, so that a waiter sees the report.
class TracedPass {
public:
    TracedPass()
    {
        if (const LatencyTrace* t = GetLatencyTrace(); t && t->CullingPass) {
            Trace = t;
            Begun = LatencyTraceNowMs();
        }
    }
    void Ended() const
    {
        if (Trace) Trace->CullingPass(Begun, LatencyTraceNowMs());
    }
    TracedPass(const TracedPass&) = delete;
    TracedPass& operator=(const TracedPass&) = delete;

private:
    const LatencyTrace* Trace = nullptr;
    int64_t Begun = 0;
};

} // namespace

void KVX_PolygonCuller::BackfaceRoutine(KVX_Workhorse* self)
{
    auto* culler = static_cast<KVX_PolygonCuller*>(self);
    const TracedPass traced;
    try {
        culler->RunBackfacePass();
    } catch (const std::bad_alloc&) {
        // What was stored stays; the rest is unknown and the result stale.
        culler->PassViewChangeCount.store(-1);
    }
    culler->ReleaseTableHolds();
    traced.Ended();
    culler->ThreadFinished();
}

void KVX_PolygonCuller::OcclusionRoutine(KVX_Workhorse* self)
{
    auto* culler = static_cast<KVX_PolygonCuller*>(self);
    const TracedPass traced;
    bool tested = false;
    try {
        tested = culler->BuildGridAndTest();
    } catch (const std::bad_alloc&) {
        // The values stay unknown and the result stale; the next pass tries again.
        if (culler->UnknownValuesPending) culler->MarkValuesUnknown();
        culler->EmptyGrid();
        culler->PassViewChangeCount.store(-1);
    }
    culler->GridDone.Set();
    if (tested && !culler->IsStopRequested()) culler->StorePassValues();
    culler->ReleaseTableHolds();
    traced.Ended();
    culler->ThreadFinished();
}

// ==== grid ====

void KVX_PolygonCuller::FreeGrid()
{
    platform::CriticalSectionLock hold(ResultLock);
    GridReady = false;
    TileCounts.reset();
    TileStart.reset();
    TileEntries.reset();
    TileEntryCapacity = 0;
    CellEntryTotal = 0;
    GridSize = 0;
    Drawables = {};
    DrawableBoxes = {};
    DrawableCells = {};
    IndexedDrawables.reset();
    IndexedBoxes.reset();
    IndexedCells.reset();
    IndexedCapacity = 0;
    RowCounts = {};
    PolygonMarks = {};
    PolygonMarksLeft = false;
    Ranges = {};
    TallItems = {};
    VertexMarks = {};
    PassMarksReady = false;
    PassGroups = {};
    PassHidden = {};
    BucketStart = {};
    PassOrder = {};
    PassOrderBuckets = {};
    PassCells = {};
    PassMeshes.clear();
}

void KVX_PolygonCuller::ResetGrid(int32_t n)
{
    n = std::clamp(n, 1, MaxGridSize);
    platform::CriticalSectionLock hold(ResultLock);
    const size_t cells = size_t(n) * size_t(n);
    // Room for tiles of one cell each, the most there can be.
    if (n != GridSize || !TileCounts || !TileStart) {
        TileCounts.reset();
        TileStart.reset();
        TileCounts.reset(new uint32_t[cells]);
        TileStart.reset(new uint32_t[cells + 1]);
        GridSize = n;
    }
    // No cell has entries until the build has set every count; the build clears the
    // cells band by band, where it counts them. The entry block stays for reuse.
    GridReady = false;
    CellEntryTotal = 0;
    for (int a = 0; a < 3; ++a) {
        GridMin[a] = 2.0f;
        GridMax[a] = -2.0f;
    }
}

void KVX_PolygonCuller::EmptyGrid()
{
    platform::CriticalSectionLock hold(ResultLock);
    GridReady = false;
    CellEntryTotal = 0;
    for (int a = 0; a < 3; ++a) {
        GridMin[a] = 2.0f;
        GridMax[a] = -2.0f;
    }
}

void KVX_PolygonCuller::MarkValuesUnknown()
{
    for (PassMesh& m : PassMeshes)
        if (m.Visibility) ParallelFillFloat(m.Visibility, -1.0f, static_cast<size_t>(m.VertexCount));
    UnknownValuesPending = false;
}

void KVX_PolygonCuller::PrepareGrid()
{
    if (!Viewport) return;
    MarkValuesUnknown();
    SizeGrid();
}

void KVX_PolygonCuller::SizeGrid()
{
    int64_t total = 0;
    for (const PassMesh& m : PassMeshes) total += m.PolygonCount;
    const auto s = static_cast<int64_t>(std::sqrt(static_cast<double>(total)));
    ResetGrid(static_cast<int32_t>(std::clamp<int64_t>(4 * s, MinGridSize, MaxGridSize)));
}

// Depth-first over the octree: a node off screen (or, with facingTest, facing away) is
// dropped with its subtree; a split node hands on to its children; a leaf with polygons
// (with vertexRanges: vertices) is taken.
void KVX_PolygonCuller::CollectNodes(const PassMesh& mesh, bool facingTest, bool vertexRanges,
                                     std::vector<NodeRange>& out) const
{
    out.clear();
    const int32_t limit = vertexRanges ? mesh.VisibleVertexCount : mesh.VisiblePolygonCount;
    if (!(vertexRanges ? mesh.VisibleVertices : mesh.VisiblePolygons)) return;
    std::vector<const TWEMOctreeNode<int>*> stack;
    if (mesh.Octree) stack.push_back(mesh.Octree);
    while (!stack.empty()) {
        const TWEMOctreeNode<int>* node = stack.back();
        stack.pop_back();
        if (!node || !CullerNodeOnScreen(PassMatrix, *node)) continue;
        if (facingTest && !KVX_MeshRoot::NormalBoxMayFace(node->NormalMin, node->NormalMax, PassEye)) continue;
        const bool hasRange = vertexRanges ? node->GetVertexRangeCount() > 0 : node->GetPolygonRangeCount() > 0;
        if (node->IsSplit() && node->HasChildren()) {
            for (int i = 7; i >= 0; --i) stack.push_back(node->Children[i]);
        } else if (hasRange) {
            const int32_t begin = std::max(vertexRanges ? node->VertexStart : node->PolygonStart, 0);
            const int32_t end = std::min(vertexRanges ? node->VertexEnd : node->PolygonEnd, limit);
            if (begin < end) out.push_back({begin, end});
        } else if (node->HasChildren()) {
            for (int i = 7; i >= 0; --i) stack.push_back(node->Children[i]);
        }
    }
}

namespace {

// Sets the flags in marks of the items, count of them, that ranges begin .. end - 1 of
// list name.
template <class Ranges>
void CullerMarkRanges(const int32_t* list, const Ranges& ranges, size_t begin, size_t end, int32_t count,
                      unsigned char* marks)
{
    // An item that two leaves list is marked twice, so the marks are atomic.
    for (size_t r = begin; r < end; ++r)
        for (int32_t k = ranges[r].Begin; k < ranges[r].End; ++k) {
            const int32_t item = list[k];
            if (item >= 0 && item < count)
                std::atomic_ref<unsigned char>(marks[item]).store(1, std::memory_order_relaxed);
        }
}

// Sets count flags in marks, those of the items that the ranges of list name.
template <class Ranges>
void CullerMarkListed(TWEMThreadCruncher& pool, const int32_t* list, const Ranges& ranges, int32_t count,
                      unsigned char* marks)
{
    pool.ParallelFor(count, [marks](int32_t begin, int32_t end) { std::memset(marks + begin, 0, size_t(end - begin)); });
    pool.ParallelFor(static_cast<int32_t>(ranges.size()), [&](int32_t begin, int32_t end) {
        CullerMarkRanges(list, ranges, size_t(begin), size_t(end), count, marks);
    });
}

// Splits count items into chunks of at least minimum, at most limit chunks.
int32_t CullerChunks(int64_t count, int64_t minimum, int32_t limit)
{
    return static_cast<int32_t>(std::clamp<int64_t>(count / std::max<int64_t>(minimum, 1), 1, limit));
}

// Runs fn() on every worker of the pool, each taking its work from what fn shares out.
template <class Fn>
void CullerOnEveryWorker(TWEMThreadCruncher& pool, Fn&& fn)
{
    // One range per worker: fewer items than that would run on the caller alone.
    pool.ParallelFor(std::max(1, pool.GetConfiguredWorkers()) * MinCrunchShare, [&](int32_t, int32_t) { fn(); });
}

// Runs fn(chunk) for chunk 0 .. chunks - 1 on the pool, each worker taking the next
// chunk not yet taken: the chunks' costs differ too much for one fixed share each.
template <class Fn>
void CullerForEachTaken(TWEMThreadCruncher& pool, int32_t chunks, Fn&& fn)
{
    if (chunks <= 0) return;
    std::atomic<int32_t> next{0};
    CullerOnEveryWorker(pool, [&] {
        for (int32_t c = next.fetch_add(1, std::memory_order_relaxed); c < chunks;
             c = next.fetch_add(1, std::memory_order_relaxed))
            fn(c);
    });
}

// Runs fn(chunk, begin, end) for each of chunks equal parts of [0, count) on the pool.
template <class Fn>
void CullerForEachChunk(TWEMThreadCruncher& pool, int64_t count, int32_t chunks, Fn&& fn)
{
    CullerForEachTaken(pool, chunks, [&](int32_t c) { fn(c, count * c / chunks, count * (c + 1) / chunks); });
}

// One stage of CullerRunStages: its tasks, what the worker that ends its last task
// does then, and the stages its tasks wait for (bit s for stage s). Run and Finish
// answer false on a stop.
struct CullerStage {
    int32_t Tasks = 0;
    std::function<bool(int32_t)> Run;
    std::function<bool()> Finish;
    uint32_t After = 0;
};

// Runs the stages' tasks in one fork-join, the workers taking them in order as they
// free up, so that steps that do not depend on each other overlap and no worker waits
// at a join between them: a task waits only for the stages it follows, which the
// tasks taken in between nearly always leave done. A stage without tasks is done at
// once, its Finish not run. Once a task or a Finish stops (or throws, which the pool
// hands on after the join), or stop() answers true before a task, the tasks and
// Finishes not yet begun do nothing: answers false then.
bool CullerRunStages(TWEMThreadCruncher& pool, const std::vector<CullerStage>& stages, const std::function<bool()>& stop)
{
    const size_t count = stages.size();
    std::vector<int32_t> first(count + 1, 0);
    for (size_t s = 0; s < count; ++s) first[s + 1] = first[s] + stages[s].Tasks;
    std::unique_ptr<std::atomic<int32_t>[]> left(new std::atomic<int32_t>[count]);
    uint32_t empty = 0;
    for (size_t s = 0; s < count; ++s) {
        left[s].store(stages[s].Tasks, std::memory_order_relaxed);
        if (stages[s].Tasks == 0) empty |= 1u << s;
    }
    std::atomic<uint32_t> done{empty};
    std::atomic<bool> abandoned{false};
    // Ends a task of stage s, and the stage with its last; the stage counts as done also
    // when its Finish throws, so that no worker waits for ever.
    auto end = [&](size_t s) {
        if (left[s].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        struct Done {
            std::atomic<uint32_t>& Stages;
            uint32_t Bit;
            ~Done() { Stages.fetch_or(Bit, std::memory_order_acq_rel); }
        } mark{done, 1u << s};
        if (!stages[s].Finish || abandoned.load(std::memory_order_acquire)) return;
        try {
            if (!stages[s].Finish()) abandoned.store(true, std::memory_order_release);
        } catch (...) {
            abandoned.store(true, std::memory_order_release);
            throw;
        }
    };
    CullerForEachTaken(pool, first[count], [&](int32_t task) {
        const auto s = size_t(std::upper_bound(first.begin(), first.end(), task) - first.begin()) - 1;
        const CullerStage& stage = stages[s];
        CullerWaitUntil([&] { return (done.load(std::memory_order_acquire) & stage.After) == stage.After; });
        try {
            if (abandoned.load(std::memory_order_acquire) || stop() || !stage.Run(task - first[s]))
                abandoned.store(true, std::memory_order_release);
        } catch (...) {
            abandoned.store(true, std::memory_order_release);
            end(s);
            throw;
        }
        end(s);
    });
    return !abandoned.load(std::memory_order_acquire);
}

} // namespace

// Projects the vertices, setting their values to unknown on the way when that is
// pending, while one worker collects the leaves of every mesh that the grid takes and
// another those the pass takes vertices from; their polygons are marked in PolygonMarks
// at the end, each mesh's from its first place on, and their vertices in VertexMarks at
// their places in PassCells.
void KVX_PolygonCuller::ProjectPassMeshes()
{
    TWEMThreadCruncher& pool = GetCruncher();
    // Chunk 0 collects the leaves the grid takes, chunk 1 those the pass takes vertices
    // from; each mesh's vertices follow in runs from its first chunk on, their marks
    // cleared; the marking chunks come last, by when the collecting is nearly always done.
    constexpr int64_t run = 16384;
    constexpr int32_t markChunks = 16;
    PassMarksReady = false;
    VertexMarks.resize(PlacePassPoints());
    std::vector<int32_t> firstChunk;
    std::vector<size_t> firstPlace;
    int32_t chunks = 2;
    size_t places = 0;
    for (PassMesh& m : PassMeshes) {
        CullerResize(m.Projected, 3 * static_cast<size_t>(m.PositionCount));
        firstChunk.push_back(chunks);
        chunks += static_cast<int32_t>((int64_t(m.PositionCount) + run - 1) / run);
        firstPlace.push_back(places);
        places += size_t(m.PolygonCount);
    }
    firstChunk.push_back(chunks);
    if (places > size_t(INT32_MAX)) throw std::bad_alloc();
    // Marks that a build left behind when it ended early are cleared first.
    if (PolygonMarksLeft) std::memset(PolygonMarks.data(), 0, PolygonMarks.size());
    PolygonMarksLeft = false;
    if (PolygonMarks.size() < places) PolygonMarks.resize(places);
    PolygonMarksLeft = true;
    // A vertex with a value has a position.
    const bool unknown = UnknownValuesPending;
    const float* matrix = PassMatrix;
    // Also when collecting throws: the markers must not wait for ever.
    struct Collected {
        std::atomic<bool>& Flag;
        ~Collected() { Flag.store(true, std::memory_order_release); }
    };
    std::atomic<bool> collected{false}, vertexCollected{false};
    std::atomic<int32_t> projecting{chunks - 2};
    CullerForEachTaken(pool, chunks + 2 * markChunks, [&](int32_t chunk) {
        if (chunk == 0) {
            Collected done{collected};
            for (PassMesh& m : PassMeshes) CollectNodes(m, m.SingleSided, false, m.PolygonRanges);
            return;
        }
        if (chunk == 1) {
            Collected done{vertexCollected};
            for (PassMesh& m : PassMeshes) {
                CollectNodes(m, false, true, m.VertexRanges);
                m.VertexRangesCollected = true;
            }
            return;
        }
        if (chunk >= chunks + markChunks) {
            // Once every mark is cleared.
            CullerWaitUntil([&] {
                return vertexCollected.load(std::memory_order_acquire) &&
                       projecting.load(std::memory_order_acquire) == 0;
            });
            const auto part = size_t(chunk - chunks - markChunks);
            for (const int32_t owner : PassMeshOwners) {
                const PassMesh& m = PassMeshes[size_t(owner)];
                const size_t count = m.VertexRanges.size();
                if (!m.VisibleVertices) continue;
                CullerMarkRanges(m.VisibleVertices, m.VertexRanges, count * part / markChunks,
                                 count * (part + 1) / markChunks, m.VertexCount, VertexMarks.data() + m.CellOffset);
            }
            return;
        }
        if (chunk >= chunks) {
            CullerWaitUntil([&] { return collected.load(std::memory_order_acquire); });
            const auto part = size_t(chunk - chunks);
            for (size_t mi = 0; mi < PassMeshes.size(); ++mi) {
                const PassMesh& m = PassMeshes[mi];
                const size_t count = m.PolygonRanges.size();
                if (!m.VisiblePolygons) continue;
                CullerMarkRanges(m.VisiblePolygons, m.PolygonRanges, count * part / markChunks,
                                 count * (part + 1) / markChunks, m.PolygonCount, PolygonMarks.data() + firstPlace[mi]);
            }
            return;
        }
        const auto after = std::upper_bound(firstChunk.begin(), firstChunk.end(), chunk);
        PassMesh& m = PassMeshes[size_t(after - firstChunk.begin()) - 1];
        const auto begin = static_cast<int32_t>(run * (chunk - *(after - 1)));
        const auto end = static_cast<int32_t>(std::min<int64_t>(begin + run, m.PositionCount));
        // The matrix in locals: the stores could otherwise alias it, and it would be read
        // again for every vertex.
        float local[16];
        std::memcpy(local, matrix, sizeof local);
        const float* from = m.Positions + 3 * static_cast<size_t>(begin);
        float* to = m.Projected.data() + 3 * static_cast<size_t>(begin);
        for (int32_t v = begin; v < end; ++v, from += 3, to += 3) CullerProject(local, from, to);
        if (m.Visibility && begin < m.VertexCount) {
            if (unknown) std::fill(m.Visibility + begin, m.Visibility + std::min(end, m.VertexCount), -1.0f);
            std::memset(VertexMarks.data() + m.CellOffset + size_t(begin), 0, size_t(std::min(end, m.VertexCount) - begin));
        }
        projecting.fetch_sub(1, std::memory_order_acq_rel);
    });
    UnknownValuesPending = false;
    PassMarksReady = true;
}

// The places in PassCells of every pass mesh with values to compute, mesh after mesh;
// answers their count.
size_t KVX_PolygonCuller::PlacePassPoints()
{
    PassMeshStarts.clear();
    PassMeshOwners.clear();
    size_t total = 0;
    for (size_t mi = 0; mi < PassMeshes.size(); ++mi) {
        PassMesh& m = PassMeshes[mi];
        m.CellOffset = total;
        if (!m.Visibility || m.VertexCount == 0) continue;
        PassMeshStarts.push_back(total);
        PassMeshOwners.push_back(static_cast<int32_t>(mi));
        total += size_t(m.VertexCount);
    }
    // A point names its vertex by its place in PassCells.
    if (total > size_t(INT32_MAX)) throw std::bad_alloc();
    PassMeshStarts.push_back(total);
    return total;
}

// ==== grid layout ====

// What the phases of LayOutGrid share.
struct KVX_PolygonCuller::GridLayout {
    // A run of drawables in the places.
    struct Run {
        size_t Begin;
        int64_t Count;
    };
    int32_t N = 0; // the grid's side in cells
    // The runs of drawables in the places, in order.
    std::vector<Run> Runs;
    // Chunks of whole runs, in order.
    int32_t Chunks = 0;
    // The cell of a coordinate: its truncation after the grid's offset and scale.
    float Sx = 0.0f, Sy = 0.0f, Gx = 0.0f, Gy = 0.0f;
    std::vector<int64_t> ChunkCells;
    int32_t Shift = 0, Tiles = 1;
    std::vector<std::vector<int32_t>> ChunkTall;
    std::vector<int32_t> ChunkReach;
    std::atomic<bool> Stopped{false};

    // fn(k) for the place k of every drawable of the chunk's runs, in order.
    template <class Fn>
    void ForEachDrawable(int32_t chunk, Fn&& fn) const
    {
        const size_t end = Runs.size() * size_t(chunk + 1) / size_t(Chunks);
        for (size_t u = Runs.size() * size_t(chunk) / size_t(Chunks); u < end; ++u)
            for (size_t k = Runs[u].Begin; k < Runs[u].Begin + size_t(Runs[u].Count); ++k) fn(k);
    }
};

bool KVX_PolygonCuller::GatherDrawables(GridLayout& g)
{
    TWEMThreadCruncher& pool = GetCruncher();
    // Bounds phase: the drawable polygons, gathered once so that counting and filling
    // see exactly the same ones. Each mesh's polygons have places from an offset on; each
    // chunk of them writes its drawables' records one after the other from its first
    // place on, a run that later passes read without looking at the others. Buffers are
    // kept from pass to pass: fresh pages cost more than the work, and only what they
    // grow by is initialised.
    size_t places = 0;
    for (const PassMesh& m : PassMeshes) places += size_t(m.PolygonCount);
    if (IndexedCapacity < places) {
        IndexedDrawables.reset();
        IndexedBoxes.reset();
        IndexedCells.reset();
        IndexedCapacity = 0;
        // Left uninitialised: only the drawables' runs are written, and only they are read.
        IndexedDrawables = std::make_unique_for_overwrite<Drawable[]>(places);
        IndexedBoxes = std::make_unique_for_overwrite<DrawableBox[]>(places);
        IndexedCells = std::make_unique_for_overwrite<CellRect[]>(places);
        platform::AdviseLargePages(IndexedDrawables.get(), places * sizeof(Drawable));
        platform::AdviseLargePages(IndexedBoxes.get(), places * sizeof(DrawableBox));
        platform::AdviseLargePages(IndexedCells.get(), places * sizeof(CellRect));
        IndexedCapacity = places;
    }
    // The bounds phase clears the marks it reads.
    unsigned char* marks = PolygonMarks.data();

    float lo[3] = {2.0f, 2.0f, 2.0f}, hi[3] = {-2.0f, -2.0f, -2.0f};
    bool any = false;
    struct Reach {
        float Lo[3] = {2.0f, 2.0f, 2.0f}, Hi[3] = {-2.0f, -2.0f, -2.0f};
        bool Any = false;
    };
    std::vector<Reach> reach;
    std::vector<GridLayout::Run>& runs = g.Runs;
    size_t first = 0;
    for (size_t mi = 0; mi < PassMeshes.size(); first += size_t(PassMeshes[mi].PolygonCount), ++mi) {
        if (StopOnViewChange()) return false;
        PassMesh& m = PassMeshes[mi];
        // The leaves' polygons are taken in index order: their records, corners and
        // positions are then read one after the other rather than all over the mesh. The
        // grid lists are ordered later, so the order they are found in does not matter.
        const int32_t count = m.PolygonCount;
        unsigned char* meshMarks = marks + first;
        const int32_t* flags = m.Mesh->GetPolygonFlags();
        const int32_t mask = PassCullMask;
        const auto projectedCount = static_cast<int32_t>(m.Projected.size() / 3);
        const float* projected = m.Projected.data();
        const TWEMPolygon* polygons = m.Mesh->GetPolygons();
        const KVX_Mesh& mesh = *m.Mesh;
        const int32_t chunks = CullerChunks(count, 4096, 64);
        reach.assign(static_cast<size_t>(chunks), Reach());
        const size_t firstRun = runs.size();
        runs.resize(firstRun + size_t(chunks));
        CullerForEachChunk(pool, count, chunks, [&](int32_t chunk, int64_t begin, int64_t end) {
            // Kept local: neighbouring chunks' records share cache lines. A stopped chunk's
            // record is never read.
            Reach r;
            int64_t written = 0;
            for (int64_t k = begin; k < end; ++k) {
                if ((k & 1023) == 0 && IsStopRequested()) return;
                if (!meshMarks[k]) continue;
                meshMarks[k] = 0;
                const auto p = static_cast<int32_t>(k);
                if (m.SingleSided && flags && (flags[p] & mask) != 0) continue;
                const TWEMPolygon& polygon = polygons[p];
                const int32_t corners = polygon.Corners ? polygon.CornerCount : 0;
                float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f, minD = 0.0f, maxD = 0.0f;
                int32_t inlined[Drawable::InlineCorners] = {};
                if (corners > 0 && corners <= Drawable::InlineCorners) {
                    // Straight through, the missing corners of a smaller polygon standing in
                    // for the first, which leaves its box as it is.
                    for (int32_t c = 0; c < corners; ++c) inlined[c] = mesh.CornerVertex(polygon, c);
                    const float* q[Drawable::InlineCorners];
                    bool inside = true;
                    for (int32_t c = 0; c < Drawable::InlineCorners; ++c) {
                        const int32_t v = inlined[c < corners ? c : 0];
                        // A corner outside the mesh has no place on the screen.
                        inside &= uint32_t(v) < uint32_t(projectedCount);
                        q[c] = projected + 3 * static_cast<size_t>(inside ? v : 0);
                    }
                    if (!inside) continue;
                    float finite = 0.0f;
                    for (int32_t c = 0; c < Drawable::InlineCorners; ++c)
                        finite += (q[c][0] - q[c][0]) + (q[c][1] - q[c][1]) + (q[c][2] - q[c][2]);
                    // Not finite: no place on the screen either.
                    if (finite != 0.0f) continue;
                    minX = std::min(std::min(q[0][0], q[1][0]), std::min(q[2][0], q[3][0]));
                    maxX = std::max(std::max(q[0][0], q[1][0]), std::max(q[2][0], q[3][0]));
                    minY = std::min(std::min(q[0][1], q[1][1]), std::min(q[2][1], q[3][1]));
                    maxY = std::max(std::max(q[0][1], q[1][1]), std::max(q[2][1], q[3][1]));
                    minD = std::min(std::min(q[0][2], q[1][2]), std::min(q[2][2], q[3][2]));
                    maxD = std::max(std::max(q[0][2], q[1][2]), std::max(q[2][2], q[3][2]));
                } else {
                    bool usable = true;
                    float lo[3] = {}, hi[3] = {};
                    for (int32_t c = 0; c < corners && usable; ++c) {
                        const int32_t v = mesh.CornerVertex(polygon, c);
                        // A corner outside the mesh or not finite has no place on the screen.
                        const float* q =
                            v >= 0 && v < projectedCount ? projected + 3 * static_cast<size_t>(v) : nullptr;
                        usable = q && CullerFinite3(q);
                        for (int a = 0; a < 3 && usable; ++a) {
                            lo[a] = c ? std::min(lo[a], q[a]) : q[a];
                            hi[a] = c ? std::max(hi[a], q[a]) : q[a];
                        }
                    }
                    if (!usable) continue;
                    minX = lo[0], minY = lo[1], minD = lo[2];
                    maxX = hi[0], maxY = hi[1], maxD = hi[2];
                    for (int32_t c = 0; c < std::min(corners, Drawable::InlineCorners); ++c)
                        inlined[c] = mesh.CornerVertex(polygon, c);
                }
                if (corners > 0 && (maxX < -1.01f || maxY < -1.01f || minX > 1.01f || minY > 1.01f)) continue;
                const size_t place = first + static_cast<size_t>(begin + written++);
                IndexedDrawables[place] = {static_cast<int32_t>(mi), p, corners,
                                           {inlined[0], inlined[1], inlined[2], inlined[3]}};
                const float t = BoxTolerance;
                IndexedBoxes[place] = {minX - t, maxX + t, minY - t, maxY + t, minD - t};
                if (corners == 0) continue;
                const float qlo[3] = {minX, minY, minD}, qhi[3] = {maxX, maxY, maxD};
                for (int a = 0; a < 3; ++a) {
                    r.Lo[a] = r.Any ? std::min(r.Lo[a], qlo[a]) : qlo[a];
                    r.Hi[a] = r.Any ? std::max(r.Hi[a], qhi[a]) : qhi[a];
                }
                r.Any = true;
            }
            reach[static_cast<size_t>(chunk)] = r;
            runs[firstRun + size_t(chunk)] = {first + static_cast<size_t>(begin), written};
        });
        if (IsStopRequested()) return false;
        for (const Reach& r : reach) {
            if (!r.Any) continue;
            for (int a = 0; a < 3; ++a) {
                lo[a] = any ? std::min(lo[a], r.Lo[a]) : r.Lo[a];
                hi[a] = any ? std::max(hi[a], r.Hi[a]) : r.Hi[a];
            }
            any = true;
        }
    }
    PolygonMarksLeft = false;
    if (any) {
        for (int a = 0; a < 3; ++a) {
            const auto e = static_cast<float>((static_cast<double>(hi[a]) - static_cast<double>(lo[a])) * 0.001);
            GridMin[a] = lo[a] - e;
            GridMax[a] = hi[a] + e;
        }
    }
    return !StopOnViewChange();
}

// The cells of a polygon: those of every point its box test lets through, tolerance
// included; a point's cell is the truncation of the same coordinate. Worked out once
// per drawable, with the drawables counted by the row of cells they begin in and the
// cells' entries counted on the way, in 64 bits.
bool KVX_PolygonCuller::CountDrawableCells(GridLayout& g, int32_t chunk)
{
    const int32_t n = g.N;
    const float sx = g.Sx, sy = g.Sy, gx = g.Gx, gy = g.Gy;
    int32_t* rows = RowCounts.data() + size_t(chunk) * size_t(n);
    std::fill(rows, rows + n, 0);
    int64_t cells = 0;
    g.ForEachDrawable(chunk, [&](size_t k) {
        const DrawableBox& d = IndexedBoxes[size_t(k)];
        CellRect& r = IndexedCells[size_t(k)];
        r.X0 = static_cast<int16_t>(CullerCellCoordinate(d.LoX, gx, sx, n));
        r.X1 = static_cast<int16_t>(CullerCellCoordinate(d.HiX, gx, sx, n));
        r.Y0 = static_cast<int16_t>(CullerCellCoordinate(d.LoY, gy, sy, n));
        r.Y1 = static_cast<int16_t>(CullerCellCoordinate(d.HiY, gy, sy, n));
        cells += int64_t(r.X1 - r.X0 + 1) * int64_t(r.Y1 - r.Y0 + 1);
        ++rows[r.Y0];
    });
    g.ChunkCells[size_t(chunk)] = cells;
    return true;
}

// The cells are stored in square tiles about as wide as an average polygon: a polygon
// then lands in a few tiles instead of dozens of cells, and the vertices of one tile,
// tested one after the other, find its list in the cache.
bool KVX_PolygonCuller::LayOutTileRows(GridLayout& g)
{
    const int32_t n = g.N, chunks = g.Chunks;
    int32_t& shift = g.Shift;
    int32_t& tiles = g.Tiles;
    int64_t cellEntries = 0, drawn = 0;
    for (int32_t c = 0; c < chunks; ++c) cellEntries += g.ChunkCells[size_t(c)];
    for (const GridLayout::Run& run : g.Runs) drawn += run.Count;
    if (StopOnViewChange()) return false;
    if (drawn > 0) {
        const double side = std::sqrt(static_cast<double>(cellEntries) / static_cast<double>(drawn));
        while (shift < MaxTileShift && double(int64_t(1) << (shift + 1)) <= side * CullerTileFit) ++shift;
    }
    tiles = ((n - 1) >> shift) + 1;
    TileShift = shift;
    TilesPerSide = tiles;
    GridBands = std::min(tiles, CullerGridBands);
    GridCellEntries = cellEntries;

    // The drawables alone, by the row of tiles they begin in, in their order within a
    // row: the lists of one row then name records that lie together, for the fill and
    // for the vertices of that row. A chunk's count of a row of cells becomes where its
    // drawables of that row of tiles go, its first row of cells holding the place.
    // Chunk by chunk, so that the counts are read one after the other: each chunk's
    // rows of cells are summed into its rows of tiles, then the rows' totals give where
    // each row begins, and each chunk takes its part of a row after the chunks before it.
    RowFirst.assign(size_t(tiles) + 1, 0);
    for (int32_t c = 0; c < chunks; ++c) {
        int32_t* rows = RowCounts.data() + size_t(c) * size_t(n);
        for (int32_t row = 0; row < tiles; ++row) {
            const int32_t cellBegin = row << shift, cellEnd = std::min(n, (row + 1) << shift);
            int32_t here = 0;
            for (int32_t y = cellBegin; y < cellEnd; ++y) here += rows[y];
            rows[cellBegin] = here;
            RowFirst[size_t(row) + 1] += here;
        }
    }
    for (int32_t row = 0; row < tiles; ++row) RowFirst[size_t(row) + 1] += RowFirst[size_t(row)];
    std::vector<int64_t> rowNext(RowFirst.begin(), RowFirst.end() - 1);
    for (int32_t c = 0; c < chunks; ++c) {
        int32_t* rows = RowCounts.data() + size_t(c) * size_t(n);
        for (int32_t row = 0; row < tiles; ++row) {
            const int32_t here = rows[size_t(row << shift)];
            rows[size_t(row << shift)] = static_cast<int32_t>(rowNext[size_t(row)]);
            rowNext[size_t(row)] += here;
        }
    }
    CullerResize(Drawables, size_t(drawn));
    CullerResize(DrawableBoxes, size_t(drawn));
    CullerResize(DrawableCells, size_t(drawn));
    return true;
}

// Bands of tile rows, each counted and filled by one worker without atomics. A band
// takes the drawables that begin in its rows or at most ShortReach rows above them
// (the most any reaches over, up to CullerShortRows), which lie together in the
// list, and those that reach over more rows, listed apart (TallItems).
bool KVX_PolygonCuller::PlaceDrawables(GridLayout& g, int32_t chunk)
{
    const int32_t n = g.N, shift = g.Shift;
    int32_t* next = RowCounts.data() + size_t(chunk) * size_t(n);
    int32_t reach = 0;
    g.ForEachDrawable(chunk, [&](size_t k) {
        const CellRect& r = IndexedCells[size_t(k)];
        const auto at = size_t(next[(r.Y0 >> shift) << shift]++);
        Drawables[at] = IndexedDrawables[size_t(k)];
        DrawableBoxes[at] = IndexedBoxes[size_t(k)];
        DrawableCells[at] = r;
        if (CullerTall(r, shift)) g.ChunkTall[size_t(chunk)].push_back(static_cast<int32_t>(at));
        else reach = std::max(reach, (r.Y1 >> shift) - (r.Y0 >> shift));
    });
    g.ChunkReach[size_t(chunk)] = reach;
    return true;
}

bool KVX_PolygonCuller::ListTallDrawables(GridLayout& g)
{
    ShortReach = *std::max_element(g.ChunkReach.begin(), g.ChunkReach.end());
    TallItems.clear();
    for (const std::vector<int32_t>& tall : g.ChunkTall) TallItems.insert(TallItems.end(), tall.begin(), tall.end());
    std::sort(TallItems.begin(), TallItems.end());
    return !StopOnViewChange();
}

// Count pass: each band clears its tiles and counts them.
bool KVX_PolygonCuller::CountBandTiles(GridLayout& g, int32_t b)
{
    const int32_t tiles = g.Tiles;
    uint32_t* counts = TileCounts.get();
    std::atomic<bool>& stopped = g.Stopped;
    // The bands are known once the rows are laid out.
    if (b >= GridBands) return true;
    const size_t tileBegin = size_t(GridBandRow(b)) * size_t(tiles);
    const size_t tileEnd = size_t(GridBandRow(b + 1)) * size_t(tiles);
    // A drawable's run of tiles in a row is counted at its two ends, as +1 and -1
    // after it, and the sums along the band give the counts: no loop over the run,
    // whose length varies too much for the branches to guess.
    thread_local std::vector<int32_t> ends;
    ends.assign(tileEnd - tileBegin + 1, 0);
    int32_t* edge = ends.data() - tileBegin;
    SweepBand(b, stopped, [edge](int32_t, size_t first, int32_t width) {
        ++edge[first];
        --edge[first + size_t(width)];
    });
    int64_t total = 0;
    int32_t running = 0;
    for (size_t c = tileBegin; c < tileEnd; ++c) {
        running += edge[c];
        counts[c] = static_cast<uint32_t>(running);
        total += running;
    }
    BandEntries[size_t(b)] = total;
    return !stopped.load(std::memory_order_relaxed);
}

// One block for all entries and each band's run of it; each band lays out its tiles'
// runs when it is filled.
bool KVX_PolygonCuller::SizeTileEntries(int32_t tiles)
{
    int64_t total = 0;
    for (int32_t b = 0; b < GridBands; ++b) {
        const int64_t here = BandEntries[size_t(b)];
        BandEntries[size_t(b)] = total;
        total += here;
    }
    BandEntries[size_t(GridBands)] = total;
    // Beyond this a tile's start could have wrapped; treated as memory that is not there.
    if (total > int64_t(INT32_MAX)) throw std::bad_alloc();
    {
        platform::CriticalSectionLock hold(ResultLock);
        if (!TileEntries || total > TileEntryCapacity) {
            TileEntries.reset();
            TileEntryCapacity = 0;
            TileEntries.reset(new TileEntry[size_t(std::max<int64_t>(total, 1))]);
            TileEntryCapacity = std::max<int64_t>(total, 1);
        }
    }
    TileStart[size_t(tiles) * size_t(tiles)] = static_cast<uint32_t>(total);
    return !IsStopRequested();
}

// The phases, each a function above: the bounds, then in one fork-join the cells, the
// rows of tiles, the placing and the count of every band, then the block of entries.
bool KVX_PolygonCuller::LayOutGrid(PointSort* points)
{
    TWEMThreadCruncher& pool = GetCruncher();
    const int32_t n = GridSize;
    if (n <= 0 || !TileCounts || !TileStart) return false;
    GridLayout g;
    g.N = n;
    if (!GatherDrawables(g)) return false;

    g.Sx = CullerAxisScale(GridMin[0], GridMax[0], n);
    g.Sy = CullerAxisScale(GridMin[1], GridMax[1], n);
    g.Gx = GridMin[0], g.Gy = GridMin[1];
    g.Chunks = CullerChunks(static_cast<int64_t>(g.Runs.size()), 1, 64);
    RowCounts.resize(size_t(g.Chunks) * size_t(n));
    g.ChunkCells.assign(size_t(g.Chunks), 0);
    g.ChunkTall.resize(static_cast<size_t>(g.Chunks));
    g.ChunkReach.assign(static_cast<size_t>(g.Chunks), 0);
    BandEntries.assign(size_t(CullerGridBands) + 1, 0);

    // All in one fork-join, each step starting as soon as what it reads is done; with
    // points, their sort goes beside, the grid's box being known.
    if (points) SetPointGrid(*points, true);
    enum : uint32_t { Cells, PointChunks, Placing, PointBands, Counting }; // the stages in order
    const std::vector<CullerStage> stages = {
        {g.Chunks, [&](int32_t chunk) { return CountDrawableCells(g, chunk); }, [&] { return LayOutTileRows(g); }, 0},
        {points ? points->Chunks : 0,
         [&](int32_t chunk) {
             SortPointChunk(*points, chunk);
             return true;
         },
         [&] {
             SumPointBands(*points);
             return true;
         },
         0},
        {g.Chunks, [&](int32_t chunk) { return PlaceDrawables(g, chunk); }, [&] { return ListTallDrawables(g); },
         1u << Cells},
        {points ? points->Bands + 1 : 0,
         [&](int32_t band) {
             SortPointBand(*points, band);
             return true;
         },
         nullptr, 1u << PointChunks},
        {CullerGridBands, [&](int32_t b) { return CountBandTiles(g, b); }, nullptr, 1u << Placing},
    };
    const bool laidOut = CullerRunStages(pool, stages, [this] { return IsStopRequested(); });
    if (!laidOut || IsStopRequested()) return false;
    return SizeTileEntries(g.Tiles);
}

int32_t KVX_PolygonCuller::GridBandRow(int32_t band) const
{
    return static_cast<int32_t>((int64_t(TilesPerSide) * band + GridBands - 1) / GridBands);
}

// Visits the runs of tiles in the band's rows that each of its drawables reaches, in
// order: visit(item, first tile, tiles). Ends early, setting stopped, on a stop.
template <class Visit>
void KVX_PolygonCuller::SweepBand(int32_t band, std::atomic<bool>& stopped, Visit&& visit)
{
    const int32_t shift = TileShift, tiles = TilesPerSide;
    const int32_t rowBegin = GridBandRow(band), rowEnd = GridBandRow(band + 1) - 1;
    auto one = [&](int32_t item) {
        const CellRect r = DrawableCells[size_t(item)];
        const int32_t y0 = std::max<int32_t>(r.Y0 >> shift, rowBegin), y1 = std::min<int32_t>(r.Y1 >> shift, rowEnd);
        const int32_t x0 = r.X0 >> shift, width = (r.X1 >> shift) - x0 + 1;
        for (int32_t j = y0; j <= y1; ++j) visit(item, size_t(j) * size_t(tiles) + size_t(x0), width);
    };
    auto stop = [&](int64_t k) {
        if ((k & 4095) != 0 || !(stopped.load(std::memory_order_relaxed) || StopOnViewChange())) return false;
        stopped.store(true, std::memory_order_relaxed);
        return true;
    };
    const int64_t from = RowFirst[size_t(std::max(0, rowBegin - ShortReach))];
    for (int64_t k = from; k < RowFirst[size_t(rowEnd) + 1]; ++k) {
        if (stop(k)) return;
        if (!CullerTall(DrawableCells[size_t(k)], shift)) one(static_cast<int32_t>(k));
    }
    for (size_t k = 0; k < TallItems.size(); ++k) {
        if (stop(int64_t(k))) return;
        one(TallItems[k]);
    }
}

// Fill pass of one band: its tiles' runs follow each other from the band's, each as long
// as the tile's count, and are never written beyond. The order within a tile does not
// matter: a query asks whether any of its entries hides the point.
void KVX_PolygonCuller::FillGridBand(int32_t band, std::atomic<bool>& stopped)
{
    uint32_t* counts = TileCounts.get();
    uint32_t* start = TileStart.get();
    TileEntry* entries = TileEntries.get();
    const size_t tileBegin = size_t(GridBandRow(band)) * size_t(TilesPerSide);
    const size_t tileEnd = size_t(GridBandRow(band + 1)) * size_t(TilesPerSide);
    auto at = static_cast<uint32_t>(BandEntries[size_t(band)]);
    for (size_t c = tileBegin; c < tileEnd; ++c) {
        start[c] = at;
        at += counts[c];
    }
    thread_local std::vector<uint32_t> written;
    written.assign(tileEnd - tileBegin, 0);
    uint32_t* used = written.data() - tileBegin;
    SweepBand(band, stopped, [&](int32_t item, size_t first, int32_t width) {
        for (size_t tile = first; tile < first + size_t(width); ++tile) {
            const uint32_t here = used[tile];
            if (here >= counts[tile]) continue;
            used[tile] = here + 1;
            entries[start[tile] + here] = {item};
        }
    });
    for (size_t c = tileBegin; c < tileEnd; ++c) counts[c] = used[c];
}

void KVX_PolygonCuller::CompleteGrid()
{
    platform::CriticalSectionLock hold(ResultLock);
    CellEntryTotal = GridCellEntries;
    GridReady = true;
}

void KVX_PolygonCuller::BuildGrid()
{
    ProjectPassMeshes();
    bool filled = false;
    if (!IsStopRequested() && LayOutGrid()) {
        std::atomic<bool> stopped{false};
        CullerForEachTaken(GetCruncher(), GridBands, [&](int32_t b) { FillGridBand(b, stopped); });
        filled = !stopped.load() && !IsStopRequested();
    }
    if (filled) CompleteGrid();
    else EmptyGrid();
}

int32_t KVX_PolygonCuller::GetCellEntryCount(int32_t i, int32_t j) const
{
    if (!GridReady || !TileCounts || i < 0 || j < 0 || i >= GridSize || j >= GridSize) return 0;
    const size_t tile = size_t(j >> TileShift) * size_t(TilesPerSide) + size_t(i >> TileShift);
    const TileEntry* entry = TileEntries.get() + TileStart[tile];
    int32_t count = 0;
    for (uint32_t e = 0; e < TileCounts[tile]; ++e) {
        const CellRect& r = DrawableCells[size_t(entry[e].Item)];
        count += i >= r.X0 && i <= r.X1 && j >= r.Y0 && j <= r.Y1 ? 1 : 0;
    }
    return count;
}

int64_t KVX_PolygonCuller::GetGridEntryTotal() const
{
    return CellEntryTotal;
}

// ==== passes ====

void KVX_PolygonCuller::MarkWalkedVertices(const PassMesh& m, unsigned char* marks)
{
    TWEMThreadCruncher& pool = GetCruncher();
    if (!m.VertexRangesCollected) CollectNodes(m, false, true, Ranges);
    CullerMarkListed(pool, m.VisibleVertices, m.VertexRangesCollected ? m.VertexRanges : Ranges, m.VertexCount, marks);
}

bool KVX_PolygonCuller::EnterForStore(std::atomic<bool>& stopped)
{
    if (stopped.load(std::memory_order_relaxed)) return false;
    // The pass's workers hold the lock only briefly: waiting a moment for it costs less
    // than sleeping until it is handed on.
    bool held = false;
    for (int spin = 0; spin < 512 && !(held = ResultLock.TryEnter()); ++spin) CullerPause();
    if (!held) ResultLock.Enter();
    if (!IsStopRequested()) return true;
    ResultLock.Leave();
    stopped.store(true, std::memory_order_relaxed);
    return false;
}

// Where the value is not known yet, also on the mirror partner. Hold ResultLock.
inline void KVX_PolygonCuller::StoreValue(const PassMesh& m, int32_t v, float value)
{
    if (m.Visibility[v] > -0.1f) return;
    m.Visibility[v] = value;
    if (m.Symmetric) {
        const int32_t partner = m.Mirror[v];
        if (partner != v && partner >= 0 && partner < m.VertexCount) m.Visibility[partner] = value;
    }
}

bool KVX_PolygonCuller::StoreBatch(const PassMesh& m, std::atomic<bool>& stopped, const int32_t* index,
                                   const float* value, int32_t count)
{
    if (!EnterForStore(stopped)) return false;
    for (int32_t k = 0; k < count; ++k) StoreValue(m, index[k], value[k]);
    ResultLock.Leave();
    return true;
}

bool KVX_PolygonCuller::StoreRange(const PassMesh& m, std::atomic<bool>& stopped, const int32_t* values,
                                   int32_t begin, int32_t end)
{
    if (!EnterForStore(stopped)) return false;
    int32_t v = begin;
#if defined(__SSE2__)
    if (!m.Symmetric) {
        // Without mirror pairs, four values at a time by a select: the lock is held for less.
        float* visibility = m.Visibility;
        const __m128 unknownBelow = _mm_set1_ps(-0.1f);
        const __m128i computedAbove = _mm_set1_epi32(-1);
        for (; v + 4 <= end; v += 4) {
            const __m128 known = _mm_loadu_ps(visibility + v);
            const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + v));
            const __m128 take = _mm_and_ps(_mm_cmpngt_ps(known, unknownBelow),
                                           _mm_castsi128_ps(_mm_cmpgt_epi32(value, computedAbove)));
            _mm_storeu_ps(visibility + v,
                          _mm_or_ps(_mm_and_ps(take, _mm_cvtepi32_ps(value)), _mm_andnot_ps(take, known)));
        }
    }
#endif
    for (; v < end; ++v)
        if (values[v] >= 0) StoreValue(m, v, static_cast<float>(values[v]));
    ResultLock.Leave();
    return true;
}

namespace {

// Collects values and hands them on batch by batch; false once storing refused.
struct CullerBatchWriter {
    int32_t Index[CullerBatch];
    float Value[CullerBatch];
    int32_t Filled = 0;

    template <class Store>
    bool Add(int32_t v, float value, Store& store)
    {
        Index[Filled] = v;
        Value[Filled] = value;
        if (++Filled < CullerBatch) return true;
        Filled = 0;
        return store(Index, Value, CullerBatch);
    }
    template <class Store>
    bool Flush(Store& store)
    {
        const int32_t filled = Filled;
        Filled = 0;
        return filled == 0 || store(Index, Value, filled);
    }
};

} // namespace

template <class Fn>
void KVX_PolygonCuller::ForEachWalkedMesh(Fn&& fn)
{
    for (PassMesh& m : PassMeshes) {
        if (IsStopRequested()) return;
        SymmetryActive = m.Symmetric;
        if (!m.Visibility || m.VertexCount == 0) continue;
        VertexMarks.resize(size_t(m.VertexCount));
        PassMarksReady = false;
        MarkWalkedVertices(m, VertexMarks.data());
        std::atomic<bool> stopped{false};
        fn(m, VertexMarks.data(), stopped);
        if (stopped.load()) return;
    }
}

// Every vertex of the on-screen leaves, its value computed outside the lock and stored
// under it batch by batch, in index order so that the mesh's arrays are read in order.
void KVX_PolygonCuller::RunBackfacePass()
{
    TWEMThreadCruncher& pool = GetCruncher();
    const float eye[3] = {PassEye[0], PassEye[1], PassEye[2]};
    ForEachWalkedMesh([&](PassMesh& m, const unsigned char* marks, std::atomic<bool>& stopped) {
        pool.ParallelFor(m.VertexCount, [&](int32_t begin, int32_t end) {
            CullerBatchWriter batch;
            auto store = [&](const int32_t* index, const float* value, int32_t count) {
                return StoreBatch(m, stopped, index, value, count);
            };
            for (int32_t v = begin; v < end; ++v) {
                // With mirror pairs, each pair once: the master side.
                if (!marks[v] || (m.Symmetric && m.Master[v] != v)) continue;
                const int32_t* list = v < m.VertexPolygonKeys ? m.VertexPolygons[v] : nullptr;
                float value = 0.0f;
                for (int32_t k = 1; list && k <= list[0]; ++k) {
                    const int32_t p = list[k];
                    if (p < 0 || p >= m.NormalCount) continue;
                    const float* normal = m.Normals + 3 * static_cast<size_t>(p);
                    if (normal[0] * eye[0] + normal[1] * eye[1] + normal[2] * eye[2] > 0.0f) {
                        value = 1.0f;
                        break;
                    }
                }
                if (!batch.Add(v, value, store)) return;
            }
            batch.Flush(store);
        });
    });
}

// The walked vertices of every mesh with values to compute, sorted by bucket of grid
// cells (mesh after mesh, in index order, within a bucket), each with its projection, so
// that a polygon finds the points its box may let through in a few runs that lie
// together. The buckets of a row follow each other. Each vertex's band and bucket go to
// its place in PassCells (-1 for a vertex not taken), where its value takes their place
// later; the points outside the grid come last. False on a stop.
bool KVX_PolygonCuller::PreparePassPoints(bool withGrid)
{
    TWEMThreadCruncher& pool = GetCruncher();
    PointSort sort;
    if (!BeginPassPoints(sort)) return false;
    SetPointGrid(sort, withGrid);
    CullerForEachTaken(pool, sort.Chunks, [&](int32_t chunk) { SortPointChunk(sort, chunk); });
    if (IsStopRequested()) return false;
    SumPointBands(sort);
    CullerForEachTaken(pool, sort.Bands + 1, [&](int32_t band) { SortPointBand(sort, band); });
    return !IsStopRequested();
}

bool KVX_PolygonCuller::BeginPassPoints(PointSort& sort)
{
    const int32_t n = std::max(GridSize, 1);
    sort.PerRow = ((n - 1) >> CullerBucketShiftX) + 1;
    sort.Rows = ((n - 1) >> CullerBucketShiftY) + 1;
    BucketsPerRow = sort.PerRow;
    const size_t total = PlacePassPoints();
    sort.Total = total;
    // The marks ProjectPassMeshes made serve one sort.
    if (!PassMarksReady) {
        VertexMarks.resize(total);
        for (size_t o = 0; o + 1 < PassMeshStarts.size(); ++o) {
            if (IsStopRequested()) return false;
            MarkWalkedVertices(PassMeshes[size_t(PassMeshOwners[o])], VertexMarks.data() + PassMeshStarts[o]);
        }
    }
    PassMarksReady = false;
    PassCells.resize(total);
    sort.Bands = std::min(sort.Rows, CullerGridBands);
    static_assert(int64_t(CullerGridBands + 1) << CullerBandShift <= int64_t(INT32_MAX) + 1);
    static_assert((int64_t(KVX_PolygonCuller::MaxGridSize) * KVX_PolygonCuller::MaxGridSize) <= CullerBucketMask);
    sort.RowBand.resize(size_t(sort.Rows));
    for (int32_t row = 0; row < sort.Rows; ++row)
        sort.RowBand[size_t(row)] = static_cast<int32_t>(int64_t(row) * sort.Bands / sort.Rows);
    sort.Chunks = CullerChunks(static_cast<int64_t>(total), 16384, 64);
    CullerResize(PassOrder, total);
    CullerResize(PassOrderBuckets, total);
    sort.Segments.assign(size_t(sort.Chunks) * (sort.Slots() + 1), 0);
    return true;
}

void KVX_PolygonCuller::SetPointGrid(PointSort& sort, bool withGrid)
{
    sort.Finder = CullerCellFinder(GridMin, GridMax, GridSize, withGrid && TileCounts && TileStart);
}

void KVX_PolygonCuller::SortPointChunk(PointSort& sort, int32_t chunk)
{
    const size_t begin = sort.Total * size_t(chunk) / size_t(sort.Chunks);
    const size_t end = sort.Total * size_t(chunk + 1) / size_t(sort.Chunks);
    const CullerCellFinder finder = sort.Finder;
    const int32_t bands = sort.Bands, perRow = sort.PerRow;
    const int32_t* bandOfRow = sort.RowBand.data();
    const unsigned char* marks = VertexMarks.data();
    int32_t* cells = PassCells.data();
    // fn(mesh, first, last) for the chunk's places, mesh by mesh.
    auto forEachMesh = [&](auto&& fn) {
        auto o = size_t(std::upper_bound(PassMeshStarts.begin(), PassMeshStarts.end(), begin) - PassMeshStarts.begin());
        for (size_t from = begin; from < end; ++o) {
            const size_t to = std::min(end, PassMeshStarts[o]);
            fn(PassMeshes[size_t(PassMeshOwners[o - 1])], from, to);
            from = to;
        }
    };
    uint32_t counts[CullerGridBands + 1] = {};
    forEachMesh([&](const PassMesh& m, size_t from, size_t to) {
        const float* projected = m.Projected.data();
        for (size_t k = from; k < to; ++k) {
            const auto v = static_cast<int32_t>(k - m.CellOffset);
            int32_t key = -1;
            // With mirror pairs, each pair once: the master side.
            if (marks[k] && !(m.Symmetric && m.Master[v] != v)) {
                // The cell's column and row as the finder has them, without dividing.
                const float* p = projected + 3 * static_cast<size_t>(v);
                const int32_t i = finder.Ready && CullerFinite3(p) ? finder.Axis(0, p[0]) : -1;
                const int32_t j = i < 0 ? -1 : finder.Axis(1, p[1]);
                // Outside the grid: the last band, bucket 0 (never read).
                key = j < 0 ? bands << CullerBandShift
                            : bandOfRow[j >> CullerBucketShiftY] << CullerBandShift |
                                  ((j >> CullerBucketShiftY) * perRow + (i >> CullerBucketShiftX));
                ++counts[key >> CullerBandShift];
            }
            cells[k] = key;
        }
    });
    const size_t slots = sort.Slots();
    uint32_t* segment = sort.ChunkSegments(chunk);
    auto at = static_cast<uint32_t>(begin);
    for (size_t b = 0; b < slots; ++b) {
        segment[b] = at;
        at += counts[b];
    }
    segment[slots] = at;
    uint32_t next[CullerGridBands + 1];
    std::copy(segment, segment + slots, next);
    PassPoint* order = PassOrder.data();
    uint32_t* buckets = PassOrderBuckets.data();
    forEachMesh([&](const PassMesh& m, size_t from, size_t to) {
        const float* projected = m.Projected.data();
        for (size_t k = from; k < to; ++k) {
            const int32_t key = cells[k];
            if (key < 0) continue;
            const float* p = projected + 3 * (k - m.CellOffset);
            const uint32_t at = next[key >> CullerBandShift]++;
            order[at] = {static_cast<int32_t>(k), p[0], p[1], p[2]};
            buckets[at] = uint32_t(key & CullerBucketMask);
        }
    });
}

void KVX_PolygonCuller::SumPointBands(PointSort& sort)
{
    const size_t slots = sort.Slots();
    PassBandFirst.assign(slots + 1, 0);
    for (int32_t b = 0; b < int32_t(slots); ++b) {
        int64_t here = 0;
        for (int32_t c = 0; c < sort.Chunks; ++c) {
            const auto [first, last] = sort.Segment(c, b);
            here += last - first;
        }
        PassBandFirst[size_t(b) + 1] = PassBandFirst[size_t(b)] + here;
    }
    const auto points = static_cast<size_t>(PassBandFirst.back());
    CullerResize(PassGroups, (points + CullerPointLanes - 1) / CullerPointLanes);
    // The lanes after the last point are read with its group but never let through.
    if (points % CullerPointLanes != 0) PassGroups.back() = PassGroup{};
    PassHidden.assign(points, 0);
    BucketStart.resize(size_t(sort.Rows) * size_t(sort.PerRow) + 1);
    BucketStart.back() = static_cast<uint32_t>(PassBandFirst[size_t(sort.Bands)]);
}

void KVX_PolygonCuller::SortPointBand(PointSort& sort, int32_t b)
{
    const int32_t bands = sort.Bands, rows = sort.Rows, chunks = sort.Chunks;
    const PassPoint* order = PassOrder.data();
    const uint32_t* buckets = PassOrderBuckets.data();
    auto put = [&](int64_t at, uint32_t k) {
        const PassPoint& point = order[k];
        PassGroup& group = PassGroups[size_t(at) / CullerPointLanes];
        const size_t lane = size_t(at) % CullerPointLanes;
        group.X[lane] = point.X;
        group.Y[lane] = point.Y;
        group.D[lane] = point.D;
        group.Place[lane] = point.Place;
    };
    if (b == bands) {
        int64_t at = PassBandFirst[size_t(b)];
        for (int32_t c = 0; c < chunks; ++c) {
            const auto [first, last] = sort.Segment(c, b);
            for (uint32_t k = first; k < last; ++k) put(at++, k);
        }
        return;
    }
    const int32_t perRow = sort.PerRow;
    const int32_t rowBegin = static_cast<int32_t>((int64_t(rows) * b + bands - 1) / bands);
    const int32_t rowEnd = static_cast<int32_t>((int64_t(rows) * (b + 1) + bands - 1) / bands);
    const size_t bucketBegin = size_t(rowBegin) * size_t(perRow), bucketEnd = size_t(rowEnd) * size_t(perRow);
    std::vector<uint32_t> next(bucketEnd - bucketBegin, 0);
    for (int32_t c = 0; c < chunks; ++c) {
        const auto [first, last] = sort.Segment(c, b);
        for (uint32_t k = first; k < last; ++k) ++next[size_t(buckets[k]) - bucketBegin];
    }
    auto at = static_cast<uint32_t>(PassBandFirst[size_t(b)]);
    for (size_t c = 0; c < next.size(); ++c) {
        BucketStart[bucketBegin + c] = at;
        const uint32_t here = next[c];
        next[c] = at;
        at += here;
    }
    for (int32_t c = 0; c < chunks; ++c) {
        const auto [first, last] = sort.Segment(c, b);
        for (uint32_t k = first; k < last; ++k) put(next[size_t(buckets[k]) - bucketBegin]++, k);
    }
}

// The drawables are tested in chunks the workers take one after the other, each
// marking the points its polygons hide; then every point's value goes to its place in
// PassCells. With fill, the workers fill the grid's bands first, which the test does not
// read. filled tells whether every band was filled. False on a stop.
bool KVX_PolygonCuller::RunPassPoints(bool fill, bool& filled)
{
    TWEMThreadCruncher& pool = GetCruncher();
    const int32_t bands = fill ? GridBands : 0;
    // Without points in the grid (nor a grid) no polygon has anything to hide.
    const auto drawables = BucketStart.back() > 0 ? static_cast<int64_t>(Drawables.size()) : 0;
    // A multiple of the spread, so that taking them spread out reaches every one.
    const int32_t spread = std::clamp(pool.GetConfiguredWorkers(), 1, CullerTestSpread);
    const int32_t chunks =
        drawables > 0 ? (CullerChunks(drawables, CullerPolygonRun, INT32_MAX - spread) + spread - 1) / spread * spread
                      : 0;
    std::atomic<int32_t> bandsFilled{0};
    std::atomic<bool> stopped{false};
    CullerForEachTaken(pool, bands + chunks, [&](int32_t task) {
        if (stopped.load(std::memory_order_relaxed)) return;
        if (task < bands) {
            FillGridBand(task, stopped);
            if (!stopped.load(std::memory_order_relaxed)) bandsFilled.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (IsStopRequested()) {
            stopped.store(true, std::memory_order_relaxed);
            return;
        }
        // Workers that take chunks together work apart on the screen: neighbouring polygons
        // mark the same points, and their cache lines would go back and forth between them.
        const int64_t taken = task - bands, per = chunks / spread;
        const int64_t c = (taken % spread) * per + taken / spread;
        TestPassPolygons(drawables * c / chunks, drawables * (c + 1) / chunks);
    });
    filled = bandsFilled.load() == bands;
    if (stopped.load() || IsStopRequested()) return false;
    int32_t* cells = PassCells.data();
    const PassGroup* groups = PassGroups.data();
    const unsigned char* hidden = PassHidden.data();
    const auto count = static_cast<int64_t>(PassHidden.size());
    CullerForEachChunk(pool, count, CullerChunks(count, 16384, 64), [&](int32_t, int64_t begin, int64_t end) {
        for (int64_t k = begin; k < end; ++k)
            cells[groups[k / CullerPointLanes].Place[k % CullerPointLanes]] = hidden[k] ? 0 : 1;
    });
    return !IsStopRequested();
}

// Stored in index order, so that the lock is held over neighbouring values rather than
// over misses all over the array, and on this thread alone: the stores all wait for the
// one lock, and workers would only queue for it.
void KVX_PolygonCuller::StorePassValues()
{
    for (PassMesh& m : PassMeshes) {
        if (IsStopRequested()) return;
        SymmetryActive = m.Symmetric;
        if (!m.Visibility || m.VertexCount == 0) continue;
        std::atomic<bool> stopped{false};
        const int32_t* values = PassCells.data() + m.CellOffset;
        for (int32_t v = 0; v < m.VertexCount; v += CullerStoreRange)
            if (!StoreRange(m, stopped, values, v, std::min(m.VertexCount, v + CullerStoreRange))) break;
        if (stopped.load()) return;
    }
}

void KVX_PolygonCuller::RunOcclusionPass()
{
    bool filled = false;
    if (!PreparePassPoints(GridReady)) return;
    if (!RunPassPoints(false, filled)) return;
    StorePassValues();
}

// The occlusion routine's grid and test in one: the grid is laid out, then its bands are
// filled while the points are tested, which does not read them. The grid counts as built
// once its last band is filled; a stop before that leaves the empty grid. False when the
// pass ended early.
bool KVX_PolygonCuller::BuildGridAndTest()
{
    ProjectPassMeshes();
    PointSort points;
    if (IsStopRequested() || !BeginPassPoints(points) || !LayOutGrid(&points)) {
        EmptyGrid();
        return false;
    }
    bool filled = false;
    const bool tested = RunPassPoints(true, filled);
    if (filled) CompleteGrid();
    else EmptyGrid();
    return tested;
}

// ==== occlusion ====

namespace {

// Whether a projected point lies behind the fan triangle a, b, c (beyond the plane
// tolerance) and within it in x and y (the barycentric weights' tolerance included).
// What depends on the triangle alone is worked out once, so that a polygon tests many
// points with it. Most points that reach it lie behind the planes of their neighbours
// and outside them in x and y, so the cheaper test in x and y comes first.
struct CullerFanTriangle {
    double A[3], E1[3], E2[3];
    double Aa, Bb, Cc, Det;
    double Normal[3];
    bool Usable;

    CullerFanTriangle() = default;
    CullerFanTriangle(const float* a, const float* b, const float* c)
        : A{a[0], a[1], a[2]}, E1{double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]},
          E2{double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]}
    {
        Aa = E1[0] * E1[0] + E1[1] * E1[1];
        Bb = E1[0] * E2[0] + E1[1] * E2[1];
        Cc = E2[0] * E2[0] + E2[1] * E2[1];
        Det = Aa * Cc - Bb * Bb;
        Usable = std::fabs(Det) >= 1e-30;
        Normal[0] = E1[1] * E2[2] - E1[2] * E2[1];
        Normal[1] = E1[2] * E2[0] - E1[0] * E2[2];
        Normal[2] = E1[0] * E2[1] - E1[1] * E2[0];
        if (Normal[2] < 0.0) {
            for (double& x : Normal) x = -x;
        }
    }

    bool Hides(const float* point) const
    {
        if (!Usable) return false;
        const double d[3] = {double(point[0]) - A[0], double(point[1]) - A[1], double(point[2]) - A[2]};
        const double d1 = d[0] * E1[0] + d[1] * E1[1];
        const double d2 = d[0] * E2[0] + d[1] * E2[1];
        if (!Within(Det, d2 * Aa - d1 * Bb, d1 * Cc - d2 * Bb)) return false;
        return d[0] * Normal[0] + d[1] * Normal[1] + d[2] * Normal[2] > KVX_PolygonCuller::PlaneTolerance;
    }

    // Whether the barycentric weights' numerators put a point within the triangle in x
    // and y, the weights' tolerance included.
    static bool Within(double det, double numeratorU, double numeratorW)
    {
        // Most points are far enough inside or outside that the weights' signs and sizes
        // decide without dividing; the margins are far beyond the rounding of the division,
        // so the answer is the one the division gives.
        if (det > 0.0) {
            if (numeratorU < -2e-5 * det || numeratorW < -2e-5 * det) return false;
            if (numeratorU >= 0.0 && numeratorW >= 0.0) {
                if (numeratorU + numeratorW <= 0.99 * det) return true;
                if (numeratorU + numeratorW >= 1.0001 * det) return false;
            }
        }
        const double u = numeratorU / det;
        const double w = numeratorW / det;
        return u > -1e-5 && w > -1e-5 && u + w < 1.00001;
    }
};

#if defined(__SSE2__)
// The two fan triangles of a quad side by side, lane t being triangle t: the same
// arithmetic as CullerFanTriangle, operation for operation, so the answers are its own.
// Most points are decided in both lanes at once; only those near an edge go through
// Within lane by lane.
struct CullerFanPair {
    double A[3];
    __m128d E1x, E1y, E2x, E2y, Aa, Bb, Cc, Det, Nx, Ny, Nz;
    // Within's bounds for the numerators, and masks: det > 0, and usable.
    __m128d Margin, InsideSum, OutsideSum, Positive, Usable;

    CullerFanPair() = default;
    // The quad of the corners projected at q[0] .. q[3].
    explicit CullerFanPair(const float* const* q)
    {
        for (int a = 0; a < 3; ++a) A[a] = q[0][a];
        // Lane 0: corners 1 and 2; lane 1: corners 2 and 3.
        auto edge = [&](int first, int axis) {
            return _mm_sub_pd(_mm_set_pd(double(q[first + 1][axis]), double(q[first][axis])), _mm_set1_pd(A[axis]));
        };
        E1x = edge(1, 0), E1y = edge(1, 1);
        const __m128d e1z = edge(1, 2);
        E2x = edge(2, 0), E2y = edge(2, 1);
        const __m128d e2z = edge(2, 2);
        Aa = _mm_add_pd(_mm_mul_pd(E1x, E1x), _mm_mul_pd(E1y, E1y));
        Bb = _mm_add_pd(_mm_mul_pd(E1x, E2x), _mm_mul_pd(E1y, E2y));
        Cc = _mm_add_pd(_mm_mul_pd(E2x, E2x), _mm_mul_pd(E2y, E2y));
        Det = _mm_sub_pd(_mm_mul_pd(Aa, Cc), _mm_mul_pd(Bb, Bb));
        Nx = _mm_sub_pd(_mm_mul_pd(E1y, e2z), _mm_mul_pd(e1z, E2y));
        Ny = _mm_sub_pd(_mm_mul_pd(e1z, E2x), _mm_mul_pd(E1x, e2z));
        Nz = _mm_sub_pd(_mm_mul_pd(E1x, E2y), _mm_mul_pd(E1y, E2x));
        // Negating is exact: the normal faces away from the viewer in both lanes.
        const __m128d flip = _mm_and_pd(_mm_cmplt_pd(Nz, _mm_setzero_pd()), _mm_set1_pd(-0.0));
        Nx = _mm_xor_pd(Nx, flip), Ny = _mm_xor_pd(Ny, flip), Nz = _mm_xor_pd(Nz, flip);
        Margin = _mm_mul_pd(_mm_set1_pd(-2e-5), Det);
        InsideSum = _mm_mul_pd(_mm_set1_pd(0.99), Det);
        OutsideSum = _mm_mul_pd(_mm_set1_pd(1.0001), Det);
        Positive = _mm_cmpgt_pd(Det, _mm_setzero_pd());
        Usable = _mm_cmpge_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), Det), _mm_set1_pd(1e-30));
    }

    bool Hides(const float* point) const
    {
        const double dx = double(point[0]) - A[0], dy = double(point[1]) - A[1], dz = double(point[2]) - A[2];
        const __m128d x = _mm_set1_pd(dx), y = _mm_set1_pd(dy);
        const __m128d d1 = _mm_add_pd(_mm_mul_pd(x, E1x), _mm_mul_pd(y, E1y));
        const __m128d d2 = _mm_add_pd(_mm_mul_pd(x, E2x), _mm_mul_pd(y, E2y));
        const __m128d u = _mm_sub_pd(_mm_mul_pd(d2, Aa), _mm_mul_pd(d1, Bb));
        const __m128d w = _mm_sub_pd(_mm_mul_pd(d1, Cc), _mm_mul_pd(d2, Bb));
        // Most points lie clearly outside both triangles, past an edge of each.
        const __m128d outside = _mm_and_pd(Positive, _mm_or_pd(_mm_cmplt_pd(u, Margin), _mm_cmplt_pd(w, Margin)));
        const int out = _mm_movemask_pd(outside);
        if (out == 3) return false;
        const __m128d plane =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, Nx), _mm_mul_pd(y, Ny)), _mm_mul_pd(_mm_set1_pd(dz), Nz));
        const int behind = _mm_movemask_pd(
            _mm_and_pd(Usable, _mm_cmpgt_pd(plane, _mm_set1_pd(KVX_PolygonCuller::PlaneTolerance))));
        const __m128d zero = _mm_setzero_pd();
        const __m128d signs = _mm_and_pd(Positive, _mm_and_pd(_mm_cmpge_pd(u, zero), _mm_cmpge_pd(w, zero)));
        const __m128d sum = _mm_add_pd(u, w);
        const int inside = _mm_movemask_pd(_mm_and_pd(signs, _mm_cmple_pd(sum, InsideSum)));
        if (inside & behind) return true;
        const int beyond = _mm_movemask_pd(_mm_and_pd(signs, _mm_cmpge_pd(sum, OutsideSum)));
        // The lanes that need the division: near an edge, or with det not above 0.
        const int open = behind & ~(out | inside | beyond);
        if (!open) return false;
        alignas(16) double det[2], nu[2], nw[2];
        _mm_store_pd(det, Det), _mm_store_pd(nu, u), _mm_store_pd(nw, w);
        for (int t = 0; t < 2; ++t)
            if ((open >> t & 1) && CullerFanTriangle::Within(det[t], nu[t], nw[t])) return true;
        return false;
    }
};
#endif

inline bool CullerTriangleHides(const float* a, const float* b, const float* c, const float* point)
{
    return CullerFanTriangle(a, b, c).Hides(point);
}

inline bool CullerOutsideBox(const float* point, float minX, float maxX, float minY, float maxY, float minD)
{
    const float t = KVX_PolygonCuller::BoxTolerance;
    return point[0] < minX - t || point[0] > maxX + t || point[1] < minY - t || point[1] > maxY + t ||
           minD - t > point[2];
}

} // namespace

int64_t KVX_PolygonCuller::CellOfPoint(const float* point) const
{
    return CullerCellFinder(GridMin, GridMax, GridSize, GridReady && TileCounts && TileStart)(point);
}

namespace {

// Bit k set when point first + k of a group lies within the drawable's box, not nearer
// than its LoD: the comparisons of the box test, CullerPointLanes points at a time.
struct CullerBoxLanes {
#if defined(__SSE2__)
    __m128 LoX, HiX, LoY, HiY, LoD;
    CullerBoxLanes(float loX, float hiX, float loY, float hiY, float loD)
        : LoX(_mm_set1_ps(loX)), HiX(_mm_set1_ps(hiX)), LoY(_mm_set1_ps(loY)), HiY(_mm_set1_ps(hiY)), LoD(_mm_set1_ps(loD))
    {
    }
    uint32_t operator()(const float* x, const float* y, const float* d) const
    {
        const __m128 px = _mm_load_ps(x), py = _mm_load_ps(y), pd = _mm_load_ps(d);
        const __m128 inX = _mm_and_ps(_mm_cmpge_ps(px, LoX), _mm_cmple_ps(px, HiX));
        const __m128 inY = _mm_and_ps(_mm_cmpge_ps(py, LoY), _mm_cmple_ps(py, HiY));
        return uint32_t(_mm_movemask_ps(_mm_and_ps(_mm_and_ps(inX, inY), _mm_cmpge_ps(pd, LoD))));
    }
#else
    float LoX, HiX, LoY, HiY, LoD;
    CullerBoxLanes(float loX, float hiX, float loY, float hiY, float loD)
        : LoX(loX), HiX(hiX), LoY(loY), HiY(hiY), LoD(loD)
    {
    }
    uint32_t operator()(const float* x, const float* y, const float* d) const
    {
        uint32_t in = 0;
        for (uint32_t k = 0; k < CullerPointLanes; ++k)
            in |= uint32_t(x[k] >= LoX && x[k] <= HiX && y[k] >= LoY && y[k] <= HiY && d[k] >= LoD) << k;
        return in;
    }
#endif
};

// The points of a polygon's groups that passed its box test and are not its own corners,
// tested against its fan triangles, marking those they hide.
template <class Group>
struct CullerGroupTest {
    const Group* Groups;
    unsigned char* Hidden;
    const int32_t* Places;   // the polygon's corners as points name them
    const float* Projected;  // the projections of its mesh's vertices
    const int32_t* Vertices; // its corners' vertices
    CullerFanTriangle* Triangles;
    int32_t Count;
    bool CheckOwn; // own corners not yet dropped by the scan
    int32_t Prepared = 0;

    // hides(point) for each point of the groups' lanes that is not hidden yet, marking it
    // when that says so.
    template <class Hides>
    void ForEachOpen(const uint32_t* groupAt, const uint32_t* groupLanes, int32_t groups, Hides&& hides)
    {
        for (int32_t g = 0; g < groups; ++g) {
            for (uint32_t lanes = groupLanes[g]; lanes; lanes &= lanes - 1) {
                const uint32_t at = groupAt[g] + uint32_t(__builtin_ctz(lanes));
                std::atomic_ref<unsigned char> mark(Hidden[at]);
                if (mark.load(std::memory_order_relaxed)) continue;
                const Group& group = Groups[at / CullerPointLanes];
                const uint32_t lane = at % CullerPointLanes;
                if (CheckOwn && std::find(Places, Places + Count, group.Place[lane]) != Places + Count) continue;
                const float point[3] = {group.X[lane], group.Y[lane], group.D[lane]};
                if (hides(point)) mark.store(1, std::memory_order_relaxed);
            }
        }
    }

    __attribute__((noinline)) void operator()(const uint32_t* groupAt, const uint32_t* groupLanes, int32_t groups)
    {
#if defined(__SSE2__)
        if (Count == 4) {
            CullerFanPair pair;
            bool ready = false;
            ForEachOpen(groupAt, groupLanes, groups, [&](const float* point) {
                if (!ready) {
                    const float* q[4];
                    for (int32_t c = 0; c < 4; ++c) q[c] = Projected + 3 * static_cast<size_t>(Vertices[c]);
                    pair = CullerFanPair(q), ready = true;
                }
                return pair.Hides(point);
            });
            return;
        }
#endif
        ForEachOpen(groupAt, groupLanes, groups, [&](const float* point) {
            for (int32_t t = 0; t + 2 < Count; ++t) {
                if (t == Prepared)
                    Triangles[Prepared++] = CullerFanTriangle(Projected + 3 * static_cast<size_t>(Vertices[0]),
                                                              Projected + 3 * static_cast<size_t>(Vertices[t + 1]),
                                                              Projected + 3 * static_cast<size_t>(Vertices[t + 2]));
                if (Triangles[t].Hides(point)) return true;
            }
            return false;
        });
    }
};

} // namespace

// A point is hidden when some drawable passes its box test, is not one of its own
// polygons and hides it with a fan triangle; which one does not matter, so the test goes
// polygon by polygon over the points its box may let through. A polygon's box test lets
// a point through only in the cells registered for it, and those lie in its buckets.
void KVX_PolygonCuller::TestPassPolygons(int64_t begin, int64_t end)
{
    const PassGroup* groups = PassGroups.data();
    unsigned char* hidden = PassHidden.data();
    const uint32_t* bucketStart = BucketStart.data();
    const int32_t perRow = BucketsPerRow;
    constexpr int32_t inlineCorners = Drawable::InlineCorners;
    std::vector<int32_t> spillVertices, spillPlaces;
    std::vector<CullerFanTriangle> spillTriangles;
    int32_t inlinePlaces[inlineCorners];
    CullerFanTriangle inlineTriangles[inlineCorners - 2];
    // Each worked out when a point first needs it: most polygons let few points through,
    // and most hidden points are hidden by the first triangle tested. Apart from the scan,
    // so that the scan keeps its box and corners in registers.
    CullerGroupTest<PassGroup> test{groups, hidden, nullptr, nullptr, nullptr, nullptr, 0, false};
    for (int64_t k = begin; k < end; ++k) {
        // The corners' projections are far apart: the next polygon's are fetched early. The
        // inline corners a smaller polygon does not have are vertex 0.
        if (k + 2 < end) {
            const Drawable& ahead = Drawables[size_t(k + 2)];
            const float* projected = PassMeshes[size_t(ahead.Mesh)].Projected.data();
            for (int32_t c = 0; c < inlineCorners; ++c) __builtin_prefetch(projected + 3 * size_t(ahead.Corners[c]));
        }
        const Drawable& d = Drawables[size_t(k)];
        const int32_t count = d.CornerCount;
        if (count < 3) continue;
        const PassMesh& m = PassMeshes[size_t(d.Mesh)];
        // A corner is a point when its mesh has values and it is one of the vertices with
        // them; its point is named by its place.
        const int32_t pointLimit = m.Visibility ? m.VertexCount : 0;
        const auto firstPlace = static_cast<int32_t>(m.CellOffset);
        const int32_t* vertices = d.Corners;
        int32_t* places = inlinePlaces;
        CullerFanTriangle* triangles = inlineTriangles;
        if (count > inlineCorners) {
            const TWEMPolygon& polygon = m.Mesh->GetPolygon(d.Polygon);
            spillVertices.resize(size_t(count));
            spillPlaces.resize(size_t(count));
            spillTriangles.resize(size_t(count - 2));
            vertices = spillVertices.data();
            places = spillPlaces.data();
            triangles = spillTriangles.data();
            for (int32_t c = 0; c < count; ++c) {
                const int32_t v = m.Mesh->CornerVertex(polygon, c);
                spillVertices[size_t(c)] = v;
                places[c] = v < pointLimit ? firstPlace + v : -1;
            }
        }
#if !defined(__SSE2__)
        else {
            for (int32_t c = 0; c < count; ++c) places[c] = d.Corners[c] < pointLimit ? firstPlace + d.Corners[c] : -1;
        }
#endif
#if defined(__SSE2__)
        // The inline corners' places, side by side, -1 for those that are no point or missing;
        // a larger polygon's first corners are inline.
        const __m128i inlined = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d.Corners));
        const __m128i named = _mm_and_si128(_mm_cmpgt_epi32(_mm_set1_epi32(pointLimit), inlined),
                                            _mm_cmpgt_epi32(_mm_set1_epi32(count), _mm_setr_epi32(0, 1, 2, 3)));
        const __m128i placed = _mm_or_si128(_mm_and_si128(named, _mm_add_epi32(inlined, _mm_set1_epi32(firstPlace))),
                                            _mm_andnot_si128(named, _mm_set1_epi32(-1)));
        const __m128i own[inlineCorners] = {_mm_shuffle_epi32(placed, 0x00), _mm_shuffle_epi32(placed, 0x55),
                                            _mm_shuffle_epi32(placed, 0xAA), _mm_shuffle_epi32(placed, 0xFF)};
#endif
        test.Places = places;
        test.Projected = m.Projected.data();
        test.Vertices = vertices;
        test.Triangles = triangles;
        test.Count = count;
#if defined(__SSE2__)
        test.CheckOwn = count > inlineCorners;
#else
        test.CheckOwn = true;
#endif
        test.Prepared = 0;
        // The groups that let points through are gathered without a branch per group (half
        // of them do, too many for the branches to guess) and their points tested after.
        constexpr int32_t gather = 32;
        uint32_t groupAt[gather], groupLanes[gather];
        int32_t found = 0;
        const DrawableBox& box = DrawableBoxes[size_t(k)];
        const CullerBoxLanes inBox(box.LoX, box.HiX, box.LoY, box.HiY, box.LoD);
        const CellRect r = DrawableCells[size_t(k)];
        const int32_t x0 = r.X0 >> CullerBucketShiftX, x1 = r.X1 >> CullerBucketShiftX;
        for (int32_t row = r.Y0 >> CullerBucketShiftY; row <= (r.Y1 >> CullerBucketShiftY); ++row) {
            const size_t bucket = size_t(row) * size_t(perRow);
            const uint32_t first = bucketStart[bucket + size_t(x0)], last = bucketStart[bucket + size_t(x1) + 1];
            if (first >= last) continue;
            // Whole groups, the lanes before first and from last on left out.
            const uint32_t lastGroup = (last - 1) / CullerPointLanes;
            const uint32_t tail = CullerAllLanes >> (CullerPointLanes - 1 - (last - 1) % CullerPointLanes);
            uint32_t keep = CullerAllLanes << (first % CullerPointLanes) & CullerAllLanes;
            for (uint32_t g = first / CullerPointLanes; g <= lastGroup; ++g, keep = CullerAllLanes) {
                const PassGroup& group = groups[g];
                uint32_t lanes = inBox(group.X, group.Y, group.D) & keep & (g == lastGroup ? tail : CullerAllLanes);
                const uint32_t e = g * CullerPointLanes;
                // A polygon never hides its own corners.
#if defined(__SSE2__)
                const __m128i at = _mm_load_si128(reinterpret_cast<const __m128i*>(group.Place));
                const __m128i mine = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(at, own[0]), _mm_cmpeq_epi32(at, own[1])),
                                                  _mm_or_si128(_mm_cmpeq_epi32(at, own[2]), _mm_cmpeq_epi32(at, own[3])));
                // Larger polygons check the rest of their own corners point by point.
                lanes &= ~uint32_t(_mm_movemask_ps(_mm_castsi128_ps(mine)));
#endif
                groupAt[found] = e;
                groupLanes[found] = lanes;
                found += lanes != 0 ? 1 : 0;
                if (found == gather) {
                    test(groupAt, groupLanes, found);
                    found = 0;
                }
            }
        }
        if (found) test(groupAt, groupLanes, found);
    }
}

bool KVX_PolygonCuller::IsPointOccluded(KVX_Mesh* mesh, int32_t v, const float* point, bool outsideIsVisible)
{
    // A point with no place on the screen is outside everything.
    if (!HasPassView || !CullerFinite3(point)) return !outsideIsVisible;
    if (!outsideIsVisible && (point[0] < -1.0f || point[0] > 1.0f || point[1] < -1.0f || point[1] > 1.0f)) return true;
    const int64_t cell = CellOfPoint(point);
    if (cell < 0) return !outsideIsVisible;
    LiveCorners corners{PassMatrix};
    return OccludedBy(corners, mesh, v, point, cell);
}

bool KVX_PolygonCuller::OccludedBy(LiveCorners& source, const void* queried, int32_t v, const float* point,
                                   int64_t cell) const
{
    const auto i = static_cast<int32_t>(cell % GridSize), j = static_cast<int32_t>(cell / GridSize);
    const size_t tile = size_t(j >> TileShift) * size_t(TilesPerSide) + size_t(i >> TileShift);
    const uint32_t first = TileStart[tile];
    const uint32_t used = std::min(TileCounts[tile], TileStart[tile + 1] - first);
    const TileEntry* entry = TileEntries.get() + first;
    thread_local CornerBuffer corners;
    for (uint32_t e = 0; e < used; ++e) {
        // The cell's own entries only: corners read now may have moved since the build.
        const int32_t item = entry[e].Item;
        const CellRect& r = DrawableCells[size_t(item)];
        if (i < r.X0 || i > r.X1 || j < r.Y0 || j > r.Y1) continue;
        const Drawable& d = Drawables[size_t(item)];
        if (d.Mesh < 0 || size_t(d.Mesh) >= PassMeshes.size()) continue;
        const void* mesh = source.Resolve(PassMeshes[size_t(d.Mesh)].ID);
        if (!mesh || !source.Load(d.Polygon, corners)) continue;
        const int32_t count = corners.Count;
        const float* q = corners.Points.data();
        float minX = 0, maxX = 0, minY = 0, maxY = 0, minD = 0;
        for (int32_t c = 0; c < count; ++c) {
            const float* r = q + 3 * static_cast<size_t>(c);
            minX = c ? std::min(minX, r[0]) : r[0];
            maxX = c ? std::max(maxX, r[0]) : r[0];
            minY = c ? std::min(minY, r[1]) : r[1];
            maxY = c ? std::max(maxY, r[1]) : r[1];
            minD = c ? std::min(minD, r[2]) : r[2];
        }
        if (CullerOutsideBox(point, minX, maxX, minY, maxY, minD)) continue;
        if (mesh == queried &&
            std::find(corners.Vertices.begin(), corners.Vertices.begin() + count, v) != corners.Vertices.begin() + count)
            continue;
        for (int32_t k = 0; k + 2 < count; ++k)
            if (CullerTriangleHides(q, q + 3 * static_cast<size_t>(k + 1), q + 3 * static_cast<size_t>(k + 2), point))
                return true;
    }
    return false;
}
