// Map of this file:
//   helpers        projection, cell positions, the node test, symmetry of a mesh
//   pass meshes    what StartPass copies
//   corners        the two sources of projected corners: live (queries), cached (passes)
//   lifecycle      construction, Finish, StartPass, IsUpToDate, WaitForGrid
//   grid           FreeGrid, ResetGrid, PrepareGrid, BuildGrid
//   passes         the vertex walk, RunBackfacePass, RunOcclusionPass
//   occlusion      IsPointOccluded
#include "scene/KVX_PolygonCuller.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMThingy.h"
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <new>

// ============================================================================
// helpers
// ============================================================================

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

// The projected box of a node's tight box meets the cube [-1, 1] in x, y and depth.
bool CullerNodeOnScreen(const float* m, const TWEMOctreeNode<int>& node)
{
    float lo[3], hi[3];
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

} // namespace

// ============================================================================
// pass meshes
// ============================================================================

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
    // The working positions projected with the pass's matrix, and per drawable polygon
    // its box (min x, max x, min y, max y, min depth); filled by BuildGrid.
    std::vector<float> Projected;
    std::vector<float> Boxes;
};

// ============================================================================
// corners
// ============================================================================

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
    // Nothing is known before the corners are read.
    static bool Misses(int32_t, const float*) { return false; }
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

// Passes: meshes from the pass's list, corners from the projection cache.
struct KVX_PolygonCuller::PassCorners {
    const std::vector<PassMesh>& Meshes;
    const PassMesh* Mesh = nullptr;

    const void* Resolve(uint32_t id)
    {
        if (Mesh && Mesh->ID == id) return Mesh->Mesh;
        Mesh = nullptr;
        for (const PassMesh& m : Meshes)
            if (m.ID == id) Mesh = &m;
        return Mesh ? Mesh->Mesh : nullptr;
    }
    // The box the build stored for p rules the point out before any corner is read.
    bool Misses(int32_t p, const float* point) const
    {
        if (p < 0 || static_cast<size_t>(p) >= Mesh->Boxes.size() / 5) return false;
        const float* box = &Mesh->Boxes[5 * static_cast<size_t>(p)];
        const float t = KVX_PolygonCuller::BoxTolerance;
        return point[0] < box[0] - t || point[0] > box[1] + t || point[1] < box[2] - t || point[1] > box[3] + t ||
               box[4] - t > point[2];
    }
    bool Load(int32_t p, CornerBuffer& out) const
    {
        if (p < 0 || p >= Mesh->PolygonCount) return false;
        const TWEMPolygon& polygon = Mesh->Mesh->GetPolygon(p);
        const int32_t n = polygon.Corners ? polygon.CornerCount : 0;
        out.Points.resize(3 * static_cast<size_t>(n));
        out.Vertices.resize(static_cast<size_t>(n));
        out.Count = n;
        const int32_t count = static_cast<int32_t>(Mesh->Projected.size() / 3);
        for (int32_t c = 0; c < n; ++c) {
            const int32_t v = Mesh->Mesh->CornerVertex(polygon, c);
            if (v < 0 || v >= count) return false;
            const float* q = &Mesh->Projected[3 * static_cast<size_t>(v)];
            if (!CullerFinite3(q)) return false;
            std::memcpy(&out.Points[3 * static_cast<size_t>(c)], q, 3 * sizeof(float));
            out.Vertices[static_cast<size_t>(c)] = v;
        }
        return true;
    }
};

// ============================================================================
// lifecycle
// ============================================================================

// One candidate polygon of the bounds phase; Mesh is -1 when it is not drawable.
struct KVX_PolygonCuller::Drawable {
    int32_t Mesh;
    int32_t Polygon;
    float MinX, MaxX, MinY, MaxY;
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
        meshes[i].Boxes.swap(PassMeshes[i].Boxes);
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
        for (PassMesh& m : PassMeshes)
            if (m.Visibility) ParallelFillFloat(m.Visibility, -1.0f, static_cast<size_t>(m.VertexCount));
        if (!StartThread(&KVX_PolygonCuller::BackfaceRoutine)) PassViewChangeCount.store(-1);
        return;
    }
    PrepareGrid();
    // Readers wait for this grid from now on, even before the thread has run.
    GridDone.Reset();
    if (!StartThread(&KVX_PolygonCuller::OcclusionRoutine)) {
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

void KVX_PolygonCuller::BackfaceRoutine(KVX_Workhorse* self)
{
    auto* culler = static_cast<KVX_PolygonCuller*>(self);
    culler->RunBackfacePass();
    culler->ThreadFinished();
}

void KVX_PolygonCuller::OcclusionRoutine(KVX_Workhorse* self)
{
    auto* culler = static_cast<KVX_PolygonCuller*>(self);
    bool built = false;
    try {
        culler->BuildGrid();
        built = true;
    } catch (const std::bad_alloc&) {
        // The values stay unknown and the result stale; the next pass tries again.
        culler->EmptyGrid();
        culler->PassViewChangeCount.store(-1);
    }
    culler->GridDone.Set();
    if (built && !culler->IsStopRequested()) culler->RunOcclusionPass();
    culler->ThreadFinished();
}

// ============================================================================
// grid
// ============================================================================

void KVX_PolygonCuller::FreeGrid()
{
    platform::CriticalSectionLock hold(ResultLock);
    CellCounts.reset();
    CellStart.reset();
    CellEntries.reset();
    CellEntryCapacity = 0;
    CellEntryTotal = 0;
    GridSize = 0;
    Drawables = {};
    WalkList = {};
    PassMeshes.clear();
}

void KVX_PolygonCuller::ResetGrid(int32_t n)
{
    n = std::clamp(n, 1, MaxGridSize);
    platform::CriticalSectionLock hold(ResultLock);
    const size_t cells = size_t(n) * size_t(n);
    if (n != GridSize || !CellCounts || !CellStart) {
        CellCounts.reset();
        CellStart.reset();
        CellCounts.reset(new uint32_t[cells]);
        CellStart.reset(new int64_t[cells + 1]);
        GridSize = n;
    }
    // The entry block stays for the next build to reuse; no cell has entries.
    CellEntryTotal = 0;
    ParallelMemSet(CellCounts.get(), 0, cells * sizeof(uint32_t));
    ParallelMemSet(CellStart.get(), 0, (cells + 1) * sizeof(int64_t));
    for (int a = 0; a < 3; ++a) {
        GridMin[a] = 2.0f;
        GridMax[a] = -2.0f;
    }
}

void KVX_PolygonCuller::EmptyGrid()
{
    platform::CriticalSectionLock hold(ResultLock);
    CellEntryTotal = 0;
    if (CellCounts && CellStart && GridSize > 0) {
        const size_t cells = size_t(GridSize) * size_t(GridSize);
        std::memset(CellCounts.get(), 0, cells * sizeof(uint32_t));
        std::memset(CellStart.get(), 0, (cells + 1) * sizeof(int64_t));
    }
    for (int a = 0; a < 3; ++a) {
        GridMin[a] = 2.0f;
        GridMax[a] = -2.0f;
    }
}

void KVX_PolygonCuller::PrepareGrid()
{
    if (!Viewport) return;
    int64_t total = 0;
    for (PassMesh& m : PassMeshes) {
        if (m.Visibility) ParallelFillFloat(m.Visibility, -1.0f, static_cast<size_t>(m.VertexCount));
        total += m.PolygonCount;
    }
    const auto s = static_cast<int64_t>(std::sqrt(static_cast<double>(total)));
    ResetGrid(static_cast<int32_t>(std::clamp<int64_t>(4 * s, MinGridSize, MaxGridSize)));
}

// Depth-first over the octree: a node off screen (or, with facingTest, facing away) is
// dropped with its subtree; a split node hands on to its children; a leaf with polygons
// (with vertexRanges: vertices) is taken.
void KVX_PolygonCuller::CollectNodes(const PassMesh& mesh, bool facingTest, bool vertexRanges,
                                     std::vector<int32_t>& out) const
{
    std::vector<const TWEMOctreeNode<int>*> stack;
    if (mesh.Octree) stack.push_back(mesh.Octree);
    std::vector<const TWEMOctreeNode<int>*> taken;
    while (!stack.empty()) {
        const TWEMOctreeNode<int>* node = stack.back();
        stack.pop_back();
        if (!node || !CullerNodeOnScreen(PassMatrix, *node)) continue;
        if (facingTest && !KVX_MeshRoot::NormalBoxMayFace(node->NormalMin, node->NormalMax, PassEye)) continue;
        const bool hasRange = vertexRanges ? node->GetVertexRangeCount() > 0 : node->GetPolygonRangeCount() > 0;
        if (node->IsSplit() && node->HasChildren()) {
            for (int i = 7; i >= 0; --i) stack.push_back(node->Children[i]);
        } else if (hasRange) {
            taken.push_back(node);
        } else if (node->HasChildren()) {
            for (int i = 7; i >= 0; --i) stack.push_back(node->Children[i]);
        }
    }
    // The ranges as index lists, node by node in walk order.
    out.clear();
    for (const TWEMOctreeNode<int>* node : taken) {
        const int32_t begin = vertexRanges ? node->VertexStart : node->PolygonStart;
        const int32_t end = vertexRanges ? node->VertexEnd : node->PolygonEnd;
        const int32_t limit = vertexRanges ? mesh.VisibleVertexCount : mesh.VisiblePolygonCount;
        const int32_t* list = vertexRanges ? mesh.VisibleVertices : mesh.VisiblePolygons;
        if (!list) continue;
        for (int32_t k = std::max(begin, 0); k < std::min(end, limit); ++k) out.push_back(list[k]);
    }
}

void KVX_PolygonCuller::ProjectPassMeshes()
{
    TWEMThreadCruncher& pool = GetCruncher();
    for (PassMesh& m : PassMeshes) {
        m.Projected.resize(3 * static_cast<size_t>(m.PositionCount));
        const float* matrix = PassMatrix;
        pool.ParallelFor(m.PositionCount, [&m, matrix](int32_t begin, int32_t end) {
            for (int32_t v = begin; v < end; ++v)
                CullerProject(matrix, m.Positions + 3 * static_cast<size_t>(v), &m.Projected[3 * static_cast<size_t>(v)]);
        });
    }
}

void KVX_PolygonCuller::BuildGrid()
{
    ProjectPassMeshes();
    if (IsStopRequested()) {
        EmptyGrid();
        return;
    }
    BuildGridCells();
    if (IsStopRequested()) EmptyGrid();
}

namespace {

// Runs band (b, bands) for every b, one band per worker, at most rows bands. Through
// ParallelFor, so that a pool held elsewhere (paint workers waiting for this grid) runs
// the bands here instead of waiting for the pool.
template <class Band>
void RunBands(TWEMThreadCruncher& pool, int32_t rows, Band& band)
{
    const int32_t bands = std::max(1, std::min(pool.GetConfiguredWorkers(), rows));
    // Band b starts at item b x MinCrunchShare, so that each share of the split is a band;
    // a band runs in the range that holds its first item.
    pool.ParallelFor(bands * MinCrunchShare, [&](int32_t begin, int32_t end) {
        for (int32_t b = (begin + MinCrunchShare - 1) / MinCrunchShare; b * MinCrunchShare < end; ++b) band(b, bands);
    });
}

} // namespace

void KVX_PolygonCuller::BuildGridCells()
{
    TWEMThreadCruncher& pool = GetCruncher();
    const int32_t n = GridSize;
    if (n <= 0 || !CellCounts || !CellStart) return;

    // Bounds phase: the drawable polygons, gathered once so that counting and filling
    // see exactly the same ones. Buffers are kept from pass to pass: fresh pages cost
    // more than the work.
    float lo[3] = {2.0f, 2.0f, 2.0f}, hi[3] = {-2.0f, -2.0f, -2.0f};
    bool any = false;
    Drawables.clear();
    for (size_t mi = 0; mi < PassMeshes.size(); ++mi) {
        if (StopOnViewChange()) return;
        PassMesh& m = PassMeshes[mi];
        CollectNodes(m, m.SingleSided, false, WalkList);
        const auto count = static_cast<int32_t>(WalkList.size());
        const size_t first = Drawables.size();
        Drawables.resize(first + WalkList.size());
        m.Boxes.resize(5 * static_cast<size_t>(m.PolygonCount));
        const int32_t* flags = m.Mesh->GetPolygonFlags();
        const int32_t mask = PassCullMask;
        const auto projectedCount = static_cast<int32_t>(m.Projected.size() / 3);
        struct Reach {
            float Lo[3] = {2.0f, 2.0f, 2.0f}, Hi[3] = {-2.0f, -2.0f, -2.0f};
            bool Any = false;
        };
        const int32_t chunks = std::max<int32_t>(1, std::min<int32_t>(64, count / 4096));
        std::vector<Reach> reach(static_cast<size_t>(chunks));
        pool.ParallelFor(chunks, [&](int32_t cb, int32_t ce) {
            for (int32_t chunk = cb; chunk < ce; ++chunk) {
                Reach& r = reach[static_cast<size_t>(chunk)];
                const int32_t begin = static_cast<int32_t>(int64_t(count) * chunk / chunks);
                const int32_t end = static_cast<int32_t>(int64_t(count) * (chunk + 1) / chunks);
                for (int32_t k = begin; k < end; ++k) {
                    Drawable& box = Drawables[first + static_cast<size_t>(k)];
                    box.Mesh = -1;
                    if ((k & 1023) == 0 && IsStopRequested()) return;
                    const int32_t p = WalkList[static_cast<size_t>(k)];
                    if (p < 0 || p >= m.PolygonCount) continue;
                    if (m.SingleSided && flags && (flags[p] & mask) != 0) continue;
                    const TWEMPolygon& polygon = m.Mesh->GetPolygon(p);
                    const int32_t corners = polygon.Corners ? polygon.CornerCount : 0;
                    float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f, minD = 0.0f, maxD = 0.0f;
                    bool usable = true;
                    for (int32_t c = 0; c < corners; ++c) {
                        const int32_t v = m.Mesh->CornerVertex(polygon, c);
                        // A corner outside the mesh or not finite has no place on the screen.
                        if (v < 0 || v >= projectedCount || !CullerFinite3(&m.Projected[3 * static_cast<size_t>(v)])) {
                            usable = false;
                            break;
                        }
                        const float* q = &m.Projected[3 * static_cast<size_t>(v)];
                        minX = c ? std::min(minX, q[0]) : q[0];
                        maxX = c ? std::max(maxX, q[0]) : q[0];
                        minY = c ? std::min(minY, q[1]) : q[1];
                        maxY = c ? std::max(maxY, q[1]) : q[1];
                        minD = c ? std::min(minD, q[2]) : q[2];
                        maxD = c ? std::max(maxD, q[2]) : q[2];
                    }
                    if (!usable) continue;
                    if (corners > 0 && (maxX < -1.01f || maxY < -1.01f || minX > 1.01f || minY > 1.01f)) continue;
                    box = {static_cast<int32_t>(mi), p, minX, maxX, minY, maxY};
                    float* stored = &m.Boxes[5 * static_cast<size_t>(p)];
                    stored[0] = minX;
                    stored[1] = maxX;
                    stored[2] = minY;
                    stored[3] = maxY;
                    stored[4] = minD;
                    if (corners == 0) continue;
                    const float qlo[3] = {minX, minY, minD}, qhi[3] = {maxX, maxY, maxD};
                    for (int a = 0; a < 3; ++a) {
                        r.Lo[a] = r.Any ? std::min(r.Lo[a], qlo[a]) : qlo[a];
                        r.Hi[a] = r.Any ? std::max(r.Hi[a], qhi[a]) : qhi[a];
                    }
                    r.Any = true;
                }
            }
        });
        if (IsStopRequested()) return;
        for (const Reach& r : reach) {
            if (!r.Any) continue;
            for (int a = 0; a < 3; ++a) {
                lo[a] = any ? std::min(lo[a], r.Lo[a]) : r.Lo[a];
                hi[a] = any ? std::max(hi[a], r.Hi[a]) : r.Hi[a];
            }
            any = true;
        }
    }
    if (any) {
        for (int a = 0; a < 3; ++a) {
            const auto e = static_cast<float>((static_cast<double>(hi[a]) - static_cast<double>(lo[a])) * 0.001);
            GridMin[a] = lo[a] - e;
            GridMax[a] = hi[a] + e;
        }
    }
    if (StopOnViewChange()) return;

    // Count pass.
    const float sx = CullerAxisScale(GridMin[0], GridMax[0], n);
    const float sy = CullerAxisScale(GridMin[1], GridMax[1], n);
    const float gx = GridMin[0], gy = GridMin[1];
    uint32_t* counts = CellCounts.get();
    std::atomic<bool> stopped{false};
    // Each worker owns a band of grid rows and walks every drawable polygon for it, so
    // that cells are counted and filled without atomics and in polygon order.
    auto sweep = [&](auto&& visit) {
        auto band = [&](int32_t b, int32_t bands) {
            const int32_t rowBegin = static_cast<int32_t>(int64_t(n) * b / bands);
            const int32_t rowEnd = static_cast<int32_t>(int64_t(n) * (b + 1) / bands) - 1;
            for (size_t k = 0; k < Drawables.size(); ++k) {
                if ((k & 4095) == 0 && (stopped.load(std::memory_order_relaxed) || StopOnViewChange())) {
                    stopped.store(true, std::memory_order_relaxed);
                    return;
                }
                const Drawable& d = Drawables[k];
                if (d.Mesh < 0) continue;
                // The cells of every point the box test lets through, its tolerance included;
                // a point's cell is the truncation of the same coordinate.
                const float t = BoxTolerance;
                const auto y0 = std::max(rowBegin, static_cast<int32_t>(CullerCellCoordinate(d.MinY - t, gy, sy, n)));
                const auto y1 = std::min(rowEnd, static_cast<int32_t>(CullerCellCoordinate(d.MaxY + t, gy, sy, n)));
                if (y0 > y1) continue;
                const auto x0 = static_cast<int32_t>(CullerCellCoordinate(d.MinX - t, gx, sx, n));
                const auto x1 = static_cast<int32_t>(CullerCellCoordinate(d.MaxX + t, gx, sx, n));
                for (int32_t j = y0; j <= y1; ++j)
                    for (int32_t i = x0; i <= x1; ++i) visit(d, size_t(j) * size_t(n) + size_t(i));
            }
        };
        RunBands(pool, n, band);
    };
    sweep([counts](const Drawable&, size_t cell) { counts[cell] += 2; });
    if (stopped.load() || IsStopRequested()) return;

    // Between the passes: one block for all entries, each cell's run of it.
    const size_t cells = size_t(n) * size_t(n);
    int64_t* start = CellStart.get();
    int64_t total = 0;
    for (size_t c = 0; c < cells; ++c) {
        start[c] = total;
        total += counts[c];
    }
    start[cells] = total;
    // Beyond this a cell's count could have wrapped; treated as memory that is not there.
    if (total > int64_t(INT32_MAX)) throw std::bad_alloc();
    {
        platform::CriticalSectionLock hold(ResultLock);
        if (!CellEntries || total > CellEntryCapacity) {
            CellEntries.reset();
            CellEntryCapacity = 0;
            CellEntries.reset(new int32_t[size_t(std::max<int64_t>(total, 1))]);
            CellEntryCapacity = std::max<int64_t>(total, 1);
        }
        CellEntryTotal = total;
    }
    ParallelMemSet(counts, 0, cells * sizeof(uint32_t));

    // Fill pass: never beyond a cell's counted run.
    int32_t* entries = CellEntries.get();
    std::vector<uint32_t> meshIDs;
    for (const PassMesh& m : PassMeshes) meshIDs.push_back(m.ID);
    sweep([&](const Drawable& d, size_t cell) {
        const uint32_t at = counts[cell];
        if (int64_t(at) + 2 > start[cell + 1] - start[cell]) return;
        counts[cell] = at + 2;
        int32_t* slot = entries + start[cell] + at;
        slot[0] = static_cast<int32_t>(meshIDs[static_cast<size_t>(d.Mesh)]);
        slot[1] = d.Polygon;
    });
}

int32_t KVX_PolygonCuller::GetCellEntryCount(int32_t i, int32_t j) const
{
    if (!CellCounts || i < 0 || j < 0 || i >= GridSize || j >= GridSize) return 0;
    return static_cast<int32_t>(CellCounts[size_t(j) * size_t(GridSize) + size_t(i)] / 2);
}

int64_t KVX_PolygonCuller::GetGridEntryTotal() const
{
    return CellEntryTotal / 2;
}

// ============================================================================
// passes
// ============================================================================

// Every vertex of the on-screen leaves of every mesh, its value computed outside the lock
// and stored under it, batch by batch, where it is not known yet.
template <class Compute>
void KVX_PolygonCuller::RunVertexPass(Compute&& compute)
{
    TWEMThreadCruncher& pool = GetCruncher();
    std::vector<int32_t>& vertices = WalkList;
    for (PassMesh& m : PassMeshes) {
        if (IsStopRequested()) return;
        SymmetryActive = m.Symmetric;
        if (!m.Visibility || m.VertexCount == 0) continue;
        CollectNodes(m, false, true, vertices);
        // In index order: each value stands alone, and the mesh's arrays are read in order.
        VertexMarks.assign(static_cast<size_t>(m.VertexCount), 0);
        for (int32_t v : vertices)
            if (v >= 0 && v < m.VertexCount) VertexMarks[static_cast<size_t>(v)] = 1;
        vertices.clear();
        for (int32_t v = 0; v < m.VertexCount; ++v)
            if (VertexMarks[static_cast<size_t>(v)]) vertices.push_back(v);
        const auto count = static_cast<int32_t>(vertices.size());
        std::atomic<bool> stopped{false};
        pool.ParallelFor(count, [&](int32_t begin, int32_t end) {
            int32_t index[CullerBatch];
            float value[CullerBatch];
            for (int32_t b = begin; b < end; b += CullerBatch) {
                if (stopped.load(std::memory_order_relaxed)) return;
                int32_t filled = 0;
                for (int32_t k = b; k < std::min(end, b + CullerBatch); ++k) {
                    const int32_t v = vertices[static_cast<size_t>(k)];
                    if (v < 0 || v >= m.VertexCount) continue;
                    // With mirror pairs, each pair once: the master side.
                    if (m.Symmetric && m.Master[v] != v) continue;
                    index[filled] = v;
                    value[filled] = compute(m, v);
                    ++filled;
                }
                platform::CriticalSectionLock hold(ResultLock);
                if (IsStopRequested()) {
                    stopped.store(true, std::memory_order_relaxed);
                    return;
                }
                for (int32_t k = 0; k < filled; ++k) {
                    const int32_t v = index[k];
                    if (m.Visibility[v] > -0.1f) continue;
                    m.Visibility[v] = value[k];
                    if (m.Symmetric) {
                        const int32_t partner = m.Mirror[v];
                        if (partner != v && partner >= 0 && partner < m.VertexCount) m.Visibility[partner] = value[k];
                    }
                }
            }
        });
        if (stopped.load()) return;
    }
}

void KVX_PolygonCuller::RunBackfacePass()
{
    const float eye[3] = {PassEye[0], PassEye[1], PassEye[2]};
    RunVertexPass([eye](const PassMesh& m, int32_t v) -> float {
        const int32_t* list = m.Mesh->GetVertexPolygons(v);
        if (!list || list[0] <= 0) return 0.0f;
        for (int32_t k = 1; k <= list[0]; ++k) {
            const int32_t p = list[k];
            if (p < 0 || p >= m.NormalCount) continue;
            const float* normal = m.Normals + 3 * static_cast<size_t>(p);
            if (normal[0] * eye[0] + normal[1] * eye[1] + normal[2] * eye[2] > 0.0f) return 1.0f;
        }
        return 0.0f;
    });
}

void KVX_PolygonCuller::RunOcclusionPass()
{
    RunVertexPass([this](const PassMesh& m, int32_t v) -> float {
        const float* point = &m.Projected[3 * static_cast<size_t>(v)];
        PassCorners corners{PassMeshes};
        return OccludedBy(corners, m.Mesh, v, point, true) ? 0.0f : 1.0f;
    });
}

// ============================================================================
// occlusion
// ============================================================================

bool KVX_PolygonCuller::IsPointOccluded(KVX_Mesh* mesh, int32_t v, const float* point, bool outsideIsVisible)
{
    if (!HasPassView) return !outsideIsVisible;
    LiveCorners corners{PassMatrix};
    return OccludedBy(corners, mesh, v, point, outsideIsVisible);
}

template <class Corners>
bool KVX_PolygonCuller::OccludedBy(Corners& source, const void* queried, int32_t v, const float* point,
                                   bool outsideIsVisible) const
{
    const float px = point[0], py = point[1], pd = point[2];
    // A point with no place on the screen is outside everything.
    if (!CullerFinite3(point)) return !outsideIsVisible;
    if (!outsideIsVisible && (px < -1.0f || px > 1.0f || py < -1.0f || py > 1.0f)) return true;
    const int32_t n = GridSize;
    if (n <= 0 || !CellCounts || !CellStart) return !outsideIsVisible;
    // Cell of the point; an empty box or one of zero width holds only its own edge.
    auto cellOf = [n](float value, float min, float max) -> int32_t {
        const float extent = max - min;
        if (!(extent > 0.0f)) return (extent == 0.0f && value == min) ? 0 : -1;
        const float t = (value - min) * CullerAxisScale(min, max, n);
        if (!(t >= 0.0f) || !(t < static_cast<float>(n))) return -1;
        return std::min(static_cast<int32_t>(t), n - 1);
    };
    const int32_t i = cellOf(px, GridMin[0], GridMax[0]);
    const int32_t j = cellOf(py, GridMin[1], GridMax[1]);
    if (i < 0 || j < 0) return !outsideIsVisible;

    const size_t cell = size_t(j) * size_t(n) + size_t(i);
    const int64_t capacity = CellStart[cell + 1] - CellStart[cell];
    const int64_t used = std::min<int64_t>(CellCounts[cell], capacity);
    if (used <= 0 || !CellEntries) return false;
    const int32_t* entry = CellEntries.get() + CellStart[cell];

    thread_local CornerBuffer corners;
    for (int64_t e = 0; e + 1 < used; e += 2) {
        const void* mesh = source.Resolve(static_cast<uint32_t>(entry[e]));
        if (!mesh || source.Misses(entry[e + 1], point)) continue;
        if (!source.Load(entry[e + 1], corners)) continue;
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
        if (px < minX - BoxTolerance || px > maxX + BoxTolerance || py < minY - BoxTolerance ||
            py > maxY + BoxTolerance || minD - BoxTolerance > pd)
            continue;
        if (mesh == queried &&
            std::find(corners.Vertices.begin(), corners.Vertices.begin() + count, v) != corners.Vertices.begin() + count)
            continue;
        if (count < 3) continue;
        const float* a = q;
        for (int32_t k = 0; k + 2 < count; ++k) {
            const float* b = q + 3 * static_cast<size_t>(k + 1);
            const float* c = q + 3 * static_cast<size_t>(k + 2);
            const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
            const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
            double normal[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            if (normal[2] < 0.0) {
                for (double& x : normal) x = -x;
            }
            const double d[3] = {double(px) - a[0], double(py) - a[1], double(pd) - a[2]};
            if (!(d[0] * normal[0] + d[1] * normal[1] + d[2] * normal[2] > PlaneTolerance)) continue;
            const double aa = e1[0] * e1[0] + e1[1] * e1[1];
            const double bb = e1[0] * e2[0] + e1[1] * e2[1];
            const double cc = e2[0] * e2[0] + e2[1] * e2[1];
            const double det = aa * cc - bb * bb;
            if (!(std::fabs(det) >= 1e-30)) continue;
            const double d1 = d[0] * e1[0] + d[1] * e1[1];
            const double d2 = d[0] * e2[0] + d[1] * e2[1];
            const double u = (d2 * aa - d1 * bb) / det;
            const double w = (d1 * cc - d2 * bb) / det;
            if (u > -1e-5 && w > -1e-5 && u + w < 1.00001) return true;
        }
    }
    return false;
}
