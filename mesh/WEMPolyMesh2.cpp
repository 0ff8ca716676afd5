// Map of this file:
//   polygon records  TWEMPolygon: init, corner arrays, copies
//   life             constructor, destructor
//   sizing           Create, SetVertexCount, SetTextureVertexCount, SetPolygonCount
//   bulk copies      positions and texture coordinates in and out
//   rebuilds         RebuildAfterLoad, RebuildTopology, SanitizeGeometry, derived data
//   welding          CopyWeldedPositions, Unweld, ApplyWeldToCorners
//   operation table  the per-polygon answers
//   small helpers    FreeAndNull, StripPathToFileName
#include "mesh/WEMPolyMesh2.h"

#include "foundation/ArrayGrowth.h"
#include "foundation/MemoryUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/TWEMGroup.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

namespace {

// Bytes of count records, refused as out of memory when they do not fit in size_t.
size_t ArrayBytes(int32_t count, size_t recordSize)
{
    // The division tests for overflow without causing it, and n != 0 keeps it from dividing by
    // zero.
    const size_t n = static_cast<size_t>(count);
    if (n != 0 && recordSize > SIZE_MAX / n) throw std::bad_alloc();
    return n * recordSize;
}

// Grows or shrinks an array as raw bytes. The local void pointer is needed because a T* cannot
// bind to the void*& that the grow call takes. Records past oldCount are not initialised here, so
// the callers fill them.
template <class T>
void ResizeRecords(T*& records, int32_t oldCount, int32_t newCount)
{
    void* block = records;
    GrowArrayWithDiskSpill(block, ArrayBytes(oldCount, sizeof(T)), ArrayBytes(newCount, sizeof(T)), false);
    records = static_cast<T*>(block);
}

void ZeroNonFinite(float* values, size_t count)
{
    // Split in runs of 4096 values so that any count fits the pool's int32 ranges.
    constexpr size_t Run = 4096;
    // Rounds up so that a partial last run is covered: 5000 values give (5000 + 4095) / 4096 = 2
    // runs, and the min below stops the second at 5000 instead of 8192.
    const size_t runs = (count + Run - 1) / Run;
    GetThreadCruncher().ParallelFor(static_cast<int32_t>(runs), [values, count](int32_t begin, int32_t end) {
        const size_t last = std::min(count, static_cast<size_t>(end) * Run);
        for (size_t i = static_cast<size_t>(begin) * Run; i < last; ++i)
            if (!std::isfinite(values[i])) values[i] = 0.0f;
    });
}

} // namespace

// ==== polygon records ====

void TWEMPolygon::Init()
{
    // Meant for raw memory, such as the records SetPolygonCount has just added. Corners is
    // overwritten without being released, so a polygon that holds a block needs ReleaseCorners
    // instead.
    MaterialIndex = -1;
    GroupIndex = -1;
    CornerCount = 0;
    AllocatedCorners = 0;
    Corners = nullptr;
    Selection = 0.0f;
    DisplayGroups = 0;
}

bool TWEMPolygon::SetCornerCount(int32_t n)
{
    // Only pools 0..999 exist: a larger polygon must be cut or dropped by whoever reads it.
    if (n < 0 || n > PolygonCornerPool::MaxCorners) return false;
    // The old corners go back to their pool and are not carried over. The range test comes first,
    // so a refused count leaves the polygon as it was.
    ReleaseCorners();
    if (n == 0) return true;
    TWEMPolygonCorner* block = GetPolygonCornerPool(n)->Allocate();
    for (int32_t c = 0; c < n; ++c) block[c] = {-1, -1};
    Corners = block;
    CornerCount = static_cast<int16_t>(n);
    // Remembers which pool the block came from. CornerCount may drop later while the block stays
    // the same size.
    AllocatedCorners = static_cast<int16_t>(n);
    return true;
}

void TWEMPolygon::ReleaseCorners()
{
    if (Corners) {
        // The pool is chosen by AllocatedCorners, not CornerCount: a polygon allocated with 5
        // corners and cut to 3 by SanitizeGeometry must still return its block to pool 5. A second
        // call finds Corners null and releases nothing.
        if (PolygonCornerPool* pool = GetPolygonCornerPool(AllocatedCorners)) pool->Release(Corners);
    }
    Corners = nullptr;
    CornerCount = 0;
    AllocatedCorners = 0;
}

bool TWEMPolygon::CopyFrom(const TWEMPolygon& other)
{
    // Without this test a self-copy would release the very corners it is about to read.
    if (&other == this) return true;
    const int32_t n = other.Corners ? other.CornerCount : 0;
    // The new block is sized to the corners in use, so a source with 3 corners in a block of 5
    // yields a block of 3. On failure nothing of this polygon has changed yet.
    if (!SetCornerCount(n)) return false;
    CopyAttributes(other);
    if (n > 0) std::memcpy(Corners, other.Corners, static_cast<size_t>(n) * sizeof(TWEMPolygonCorner));
    return true;
}

void TWEMPolygon::CopyAttributes(const TWEMPolygon& other)
{
    MaterialIndex = other.MaterialIndex;
    GroupIndex = other.GroupIndex;
    Selection = other.Selection;
    DisplayGroups = other.DisplayGroups;
}

// ==== life ====

TWEMPolyMesh::TWEMPolyMesh()
{
    SymmetrySide = 0;
    SymmetryAxis = 0;
    SymmetryOffset = 0.0f;
    SymmetryPrecision = 6.0f;
    // The lists exist from construction on, and methods such as RebuildAfterLoad and the
    // destructor use them without a null test.
    MaterialMaps = std::make_unique<TWEMMaterialMapList>();
    Groups = std::make_unique<TWEMGroup2List>();
    ImportedParts = std::make_unique<TWEMGroupList>();
    Materials = std::make_unique<TWEMMaterialList>();
    for (TWEMMatrix4* m :
         {&Forward, &Rotation, &Direction, &Inverse, &RotationTranspose, &DirectionInverse, &TransformStartRotation})
        m->SetIdentity();
}

TWEMPolyMesh::~TWEMPolyMesh()
{
    // Corner blocks belong to the pools, not to the polygon array, so they must go back while the
    // records that point to them still exist. The pools are compacted further down, after this.
    for (int32_t p = 0; p < PolygonCount; ++p) Polygons[p].ReleaseCorners();
    MemFree(Polygons);
    MemFree(VertexRecords);
    MemFree(PolygonFlags);
    Polygons = nullptr;
    VertexRecords = nullptr;
    PolygonFlags = nullptr;
    ReleaseDerivedData();
    FreeEdgeBuckets();
    CompactPolygonCornerPools();
    TextureVertexPolygons.Free();
    // The tree-group lists delete their members themselves.
    MaterialMaps->DeleteMembers();
    ImportedParts->DeleteMembers();
}

// ==== sizing ====

bool TWEMPolyMesh::Create(int32_t v, int32_t t, int32_t vn, int32_t p)
{
    // All four counts are tested before any is applied, so a refused call leaves the mesh
    // unchanged. A normal count that differs from the vertex count is only reported, and the
    // result is still true.
    if (v < 0 || t < 0 || vn < 0 || p < 0) return false;
    SetVertexCount(v);
    SetPolygonCount(p);
    SetTextureVertexCount(t);
    NormalCount = vn;
    if (GetVNCount() != GetVCount()) WEMSystem().ShowError("%s", "GetVNCount() != GetVCount() in TWEMPolyMesh::Create()");
    return true;
}

void TWEMPolyMesh::ResizeVertexRecords(int32_t n)
{
    if (n == VertexRecordCount) return;
    ResizeRecords(VertexRecords, VertexRecordCount, n);
    // A new vertex has no flags and is its own master, which is how an unwelded vertex is stored.
    for (int32_t i = VertexRecordCount; i < n; ++i) VertexRecords[i] = {0, i};
    // A master beyond the new count would resolve corners outside the mesh.
    for (int32_t i = 0; i < n && n < VertexRecordCount; ++i)
        if (VertexRecords[i].WeldMaster >= n) VertexRecords[i].WeldMaster = i;
    // Set last, because the steps above still need the old count.
    VertexRecordCount = n;
}

bool TWEMPolyMesh::SetVertexCount(int32_t n)
{
    if (n < 0) return false;
    // Grow the records before the count so that the count never exceeds them.
    if (n > VertexRecordCount) ResizeVertexRecords(n);
    KVX_MeshRoot::SetVertexCount(n);
    // After growth this returns at once, as the records already have n entries. When shrinking it
    // does the work, after the count has dropped, so here too the count does not exceed the
    // records.
    ResizeVertexRecords(n);
    return true;
}

bool TWEMPolyMesh::SetTextureVertexCount(int32_t n)
{
    // The map zero-fills the new texture vertices.
    return KVX_MeshRoot::SetTextureVertexCount(n);
}

bool TWEMPolyMesh::SetPolygonCount(int32_t n)
{
    if (n < 0) return false;
    const int32_t old = PolygonCount;
    if (n > old) {
        // Both arrays grow before the count does, so the count never exceeds them.
        ResizeRecords(Polygons, old, n);
        ResizeRecords(PolygonFlags, old, n);
        for (int32_t p = old; p < n; ++p) {
            // The added memory holds no valid records yet; without Init a later ReleaseCorners
            // would act on a garbage pointer.
            Polygons[p].Init();
            PolygonFlags[p] = 0;
        }
        KVX_MeshRoot::SetPolygonCount(n);
    } else if (n < old) {
        // The dropped polygons give back their corners while their records can still be reached;
        // then the count falls, and only after it do the arrays shrink.
        for (int32_t p = n; p < old; ++p) Polygons[p].ReleaseCorners();
        KVX_MeshRoot::SetPolygonCount(n);
        ResizeRecords(Polygons, old, n);
        ResizeRecords(PolygonFlags, old, n);
    } else {
        KVX_MeshRoot::SetPolygonCount(n);
    }
    // Runs for every accepted n, even one equal to the old count.
    SetOctreeDepth(4);
    return true;
}

// ==== bulk copies ====

void TWEMPolyMesh::ResetWorkingVertices()
{
    WorkingPositions.CopyFrom(BasePositions);
}

bool TWEMPolyMesh::CopyWorkingPositionsTo(float* buffer, int32_t n) const
{
    // n counts vertices, not floats. This const method does not page the positions back in; it
    // refuses while they are paged out, and also while the working copy differs in size from the
    // base.
    if (n != GetVCount() || WorkingPositions.GetCount() != BasePositions.GetCount() || WorkingPositions.IsPagedOut())
        return false;
    ParallelMemCopy(buffer, WorkingPositions.GetData(), WorkingPositions.GetByteCount());
    return true;
}

bool TWEMPolyMesh::SetBasePositions(const float* data, int32_t n)
{
    if (n != GetVCount()) return false;
    // The data must be back in memory before its pointer is taken. The working positions are not
    // touched; ResetWorkingVertices brings them in line.
    BasePositions.PopFromVirtualMemory();
    ParallelMemCopy(BasePositions.GetData(), data, BasePositions.GetByteCount());
    return true;
}

bool TWEMPolyMesh::SetTextureVertices(const float* data, int32_t n)
{
    // n counts texture vertices of two floats each.
    if (n != GetTVCount()) return false;
    TextureCoordinates.PopFromVirtualMemory();
    ParallelMemCopy(TextureCoordinates.GetData(), data, TextureCoordinates.GetByteCount());
    return true;
}

void TWEMPolyMesh::CopyBaseMapToWorkingMap()
{
    WorkingPositions.CopyFrom(BasePositions);
}

// ==== rebuilds ====

void TWEMPolyMesh::RebuildAfterLoad()
{
    // A reader may have set the positions' count directly; the weld records follow it.
    ResizeVertexRecords(GetVCount());
    // Repaired before the base copies the positions, so that the working positions do
    // not keep what was repaired.
    SanitizeGeometry();
    KVX_MeshRoot::RebuildAfterLoad();
    // The first material becomes current by index only: a pointer into the list would
    // dangle as soon as the list grows.
    WEMList<KVX_Thingy*>& materials = Materials->GetMembers();
    // An empty list keeps its cursor, since index 0 would name no member.
    if (!materials.IsEmpty()) materials.CursorIndex = 0;
    MaterialsLoaded(&materials);
    // Visible lists, edges and octree from before the load go first; the table, flags, normals and
    // bounds that follow are then made from the sanitized geometry.
    ReleaseDerivedData();
    BuildVertexPolygonTable();
    UpdateVertexEdgeFlags();
    RecomputeNormals(true);
    UpdateBounds();
    MakeImportedPartNamesUnique();
    InvalidateEdges();
    CompactPolygonCornerPools();
}

void TWEMPolyMesh::RebuildTopology()
{
    // Unlike RebuildAfterLoad, this makes no call to SanitizeGeometry or RecomputeNormals, so a
    // caller that needs either runs it itself.
    DeleteOctree();
    BuildVertexPolygonTable();
    ReleaseTopologyCaches();
    UpdateVertexEdgeFlags();
    InvalidateEdges();
    UpdateBounds();
    BuildGroupVertexLists();
    DeleteOctreeAndLists();
}

void TWEMPolyMesh::SanitizeGeometry()
{
    BasePositions.PopFromVirtualMemory();
    TextureCoordinates.PopFromVirtualMemory();
    // Three floats for each position and two for each texture vertex.
    ZeroNonFinite(BasePositions.GetData(), BasePositions.GetCount() * 3);
    ZeroNonFinite(TextureCoordinates.GetData(), TextureCoordinates.GetCount() * 2);

    const int32_t v = GetVCount();
    const int32_t t = GetTVCount();
    // A corner with a bad texture index falls back to texture vertex 0, or to -1 when the mesh has
    // none: with t = 100 an index of 250 becomes 0, with t = 0 it becomes -1.
    const int32_t missingTexture = t > 0 ? 0 : -1;
    // Each polygon writes only its own record and corner block, so the ranges can run in parallel.
    GetThreadCruncher().ParallelFor(PolygonCount, [&](int32_t begin, int32_t end) {
        for (int32_t p = begin; p < end; ++p) {
            TWEMPolygon& polygon = Polygons[p];
            if (!polygon.Corners) {
                polygon.CornerCount = 0;
                continue;
            }
            // Bad corners are dropped in place; the block keeps its size and its pool.
            int32_t kept = 0;
            // With v = 8, corners on vertices 4, 9, 2 become 4, 2 and kept ends at 2. kept never
            // passes c, so no unread corner is overwritten. A polygon left with few or no corners
            // stays in the array, which keeps the other polygon indices valid.
            for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                TWEMPolygonCorner corner = polygon.Corners[c];
                if (corner.Vertex < 0 || corner.Vertex >= v) continue;
                if (corner.TVertex < 0 || corner.TVertex >= t) corner.TVertex = missingTexture;
                polygon.Corners[kept++] = corner;
            }
            polygon.CornerCount = static_cast<int16_t>(kept);
        }
    });
}

void TWEMPolyMesh::ReleaseDerivedData()
{
    // Octree nodes store [start, end) ranges into the visible lists, so the lists and the tree are
    // dropped together.
    FreeVisibleLists();
    FreeEdgeArray();
    DeleteOctree();
}

void TWEMPolyMesh::ReleaseTopologyCaches()
{
    TextureVertexPolygons.Free();
}


// ==== welding ====

void TWEMPolyMesh::CopyWeldedPositions()
{
    if (Welded) {
        const int32_t v = GetVCount() < VertexRecordCount ? GetVCount() : VertexRecordCount;
        float* positions = BasePositions.GetData();
        for (int32_t i = 0; i < v; ++i) {
            const int32_t master = VertexRecords[i].WeldMaster;
            // Only one master step is followed, as in GetPolygonVertex. If vertex 7 has master 3,
            // floats 21 to 23 are overwritten with floats 9 to 11.
            if (master == i || master < 0 || master >= v) continue;
            std::memcpy(positions + 3 * static_cast<size_t>(i), positions + 3 * static_cast<size_t>(master),
                        3 * sizeof(float));
        }
    }
    CopyWeldedVertexFlags();
}

void TWEMPolyMesh::CopyWeldedVertexFlags()
{
    if (!Welded) return;
    for (int32_t i = 0; i < VertexRecordCount; ++i) {
        const int32_t master = VertexRecords[i].WeldMaster;
        if (master == i || master < 0 || master >= VertexRecordCount) continue;
        // The welded vertex takes over its master's flags, and its own are lost.
        VertexRecords[i].Flags = VertexRecords[master].Flags;
    }
}

void TWEMPolyMesh::Unweld()
{
    // Must come before the masters are reset: the copy finds its source through them, and without
    // it the freed vertices would fall back to their own stored positions.
    CopyWeldedPositions();
    for (int32_t i = 0; i < VertexRecordCount; ++i) VertexRecords[i].WeldMaster = i;
    Welded = 0;
    // From here GetPolygonVertex answers with the stored indices again, so the table, edges and
    // octree made under the weld are renewed.
    BuildVertexPolygonTable();
    InvalidateEdges();
    DeleteOctreeAndLists();
}

// Makes the weld permanent, where Unweld undoes it. A corner storing 7 with master 3 now stores 3,
// so GetPolygonVertex gives the same answer before and after. Vertices and texture indices stay,
// and two corners that share a master both remain.
void TWEMPolyMesh::ApplyWeldToCorners()
{
    if (!Welded) return;
    const int32_t v = GetVCount() < VertexRecordCount ? GetVCount() : VertexRecordCount;
    for (int32_t p = 0; p < PolygonCount; ++p) {
        TWEMPolygon& polygon = Polygons[p];
        if (!polygon.Corners) continue;
        for (int32_t c = 0; c < polygon.CornerCount; ++c) {
            const int32_t stored = polygon.Corners[c].Vertex;
            if (stored < 0 || stored >= v) continue;
            const int32_t master = VertexRecords[stored].WeldMaster;
            if (master >= 0 && master < v) polygon.Corners[c].Vertex = master;
        }
    }
    // The corners now say what the masters said; stale masters would come back into
    // force with the next reversible weld.
    for (int32_t i = 0; i < VertexRecordCount; ++i) VertexRecords[i].WeldMaster = i;
    Welded = 0;
}

// ==== operation table ====

void TWEMPolyMesh::MaterialsLoaded(WEMList<KVX_Thingy*>*) {}

void TWEMPolyMesh::PrepareSelectionLists() {}

uint32_t TWEMPolyMesh::GetPolygonLayerFlags(int32_t p) const
{
    if (p < 0 || p >= PolygonCount) return 0;
    return Polygons[p].DisplayGroups;
}

bool TWEMPolyMesh::IsPolygonInLayers(int32_t p, uint32_t mask) const
{
    // One common bit is enough: flags 5 match mask 4 but not mask 2. A mask of 0 matches nothing.
    return (GetPolygonLayerFlags(p) & mask) != 0;
}

int32_t TWEMPolyMesh::GetPolygonStoredVertex(int32_t p, int32_t c) const
{
    if (p < 0 || p >= PolygonCount) return -1;
    const TWEMPolygon& polygon = Polygons[p];
    if (c < 0 || c >= polygon.CornerCount || !polygon.Corners) return -1;
    return polygon.Corners[c].Vertex;
}

int32_t TWEMPolyMesh::GetPolygonVertex(int32_t p, int32_t c) const
{
    const int32_t stored = GetPolygonStoredVertex(p, c);
    // The -1 of a failed lookup passes straight through, as does an index that has no weld record.
    if (!Welded || stored < 0 || stored >= VertexRecordCount) return stored;
    return VertexRecords[stored].WeldMaster;
}

int32_t TWEMPolyMesh::GetPolygonTVertex(int32_t p, int32_t c) const
{
    if (p < 0 || p >= PolygonCount) return -1;
    const TWEMPolygon& polygon = Polygons[p];
    if (c < 0 || c >= polygon.CornerCount || !polygon.Corners) return -1;
    // Welding does not apply to texture vertices, so corners that meet in one welded vertex can
    // keep different texture coordinates.
    return polygon.Corners[c].TVertex;
}

int32_t TWEMPolyMesh::GetPolygonMaterialIndex(int32_t p) const
{
    // -1 is also what Init stores, so the result does not tell a bad index from a polygon without
    // a material.
    if (p < 0 || p >= PolygonCount) return -1;
    return Polygons[p].MaterialIndex;
}

int32_t TWEMPolyMesh::GetPolygonCornerCount(int32_t p) const
{
    // -1 marks a bad index and 0 a polygon without corners; a loop up to the result runs zero
    // times for both.
    if (p < 0 || p >= PolygonCount) return -1;
    return Polygons[p].Corners ? Polygons[p].CornerCount : 0;
}

bool TWEMPolyMesh::IsPolygonHidden(int32_t p) const
{
    return p >= 0 && p < PolygonCount && (PolygonFlags[p] & PolygonHidden) != 0;
}

bool TWEMPolyMesh::IsPolygonLocked(int32_t p) const
{
    return p >= 0 && p < PolygonCount && (PolygonFlags[p] & PolygonLocked) != 0;
}

bool TWEMPolyMesh::IsPolygonHiddenOrLocked(int32_t p) const
{
    return p >= 0 && p < PolygonCount && (PolygonFlags[p] & PolygonHiddenOrLocked) != 0;
}

void TWEMPolyMesh::TagPolygon(int32_t p)
{
    if (p >= 0 && p < PolygonCount) PolygonFlags[p] |= PolygonTagged;
}

void TWEMPolyMesh::UntagPolygon(int32_t p)
{
    if (p >= 0 && p < PolygonCount) PolygonFlags[p] &= ~PolygonTagged;
}

bool TWEMPolyMesh::IsPolygonTagged(int32_t p) const
{
    return p >= 0 && p < PolygonCount && (PolygonFlags[p] & PolygonTagged) != 0;
}

float TWEMPolyMesh::GetPolygonSelection(int32_t p) const
{
    if (p < 0 || p >= PolygonCount) return 0.0f;
    return Polygons[p].Selection;
}

float TWEMPolyMesh::GetVertexSelection(int32_t v) const
{
    // The weights may be absent or fewer than the vertices; a vertex without one counts as
    // unselected.
    if (v < 0 || static_cast<size_t>(v) >= SelectionWeights.GetCount() || !SelectionWeights.GetData()) return 0.0f;
    return SelectionWeights.GetData()[v];
}

bool TWEMPolyMesh::GetPolygonRecordView(TWEMPolygonRecordView& view) const
{
    // The view borrows the mesh's arrays. Resizing polygons or vertices can move them, so fetch
    // the view again afterwards. Vertex indices in it are the stored ones: when Welded is set, the
    // reader resolves masters itself.
    view.Polygons = Polygons;
    view.PolygonFlags = PolygonFlags;
    view.VertexRecords = VertexRecords;
    view.VertexRecordCount = VertexRecordCount;
    view.Welded = Welded != 0;
    return true;
}

void TWEMPolyMesh::UpdateOctree()
{
    if (!HasOctree()) {
        BuildOctree();
        return;
    }
    // An existing tree is kept and only its bounds are recomputed. After a change of topology it
    // has to be deleted first, as RebuildTopology does, for this method to build a new one.
    InvalidateViewDependentManagers();
    RecomputeNodeBounds();
}

// ==== small helpers ====

void FreeAndNull(void*& block)
{
    // Taken by reference, so the caller's own pointer becomes null and cannot be freed twice.
    MemFree(block);
    block = nullptr;
}

void StripPathToFileName(char* text)
{
    if (!text) return;
    std::string name;
    GetFileNameOfPath(name, text, false);
    // Written back into the caller's buffer, whose size is unknown here, so the name must not be
    // longer than the text it came from. The + 1 carries the terminating zero.
    std::memcpy(text, name.c_str(), name.size() + 1);
}
