// Map of this file:
//   hooks                 view-dependent invalidation
//   life                  constructor, destructor
//   marking passes        BeginMarkPass and the per-element marks
//   vertex-polygon table  BuildVertexPolygonTable, EnsureVertexPolygonTable, FreeVertexPolygonTable
//   octree & lists        deletion, depth, visible lists
//   mirror maps           sizing, switching, freeing
//   operation table       the base answers, slot by slot
//   sizing                SetVertexCount, SetTextureVertexCount, SetPolygonCount,
//                         RebuildAfterLoad
#include "mesh/KVX_MeshRoot.h"

#include "foundation/ArrayGrowth.h"
#include "foundation/ErrorReporting.h"
#include "foundation/MemoryUtils.h"
#include "mesh/PolygonBucketFill.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/TWEMOctreeNode.h"

#include <cstring>
#include <type_traits>

// ==== hooks ====

namespace {

MeshViewInvalidationFn ViewInvalidationHook = nullptr;

unsigned char* AllocZeroedBytes(size_t count)
{
    auto* block = static_cast<unsigned char*>(MemAllocOrThrow(count));
    if (block) std::memset(block, 0, count);
    return block;
}

void CheckPass(int n, const char* function)
{
    if (n < 0 || n >= KVX_MeshRoot::MarkPassCount) ThrowError("Marking pass %d out of range in %s", n, function);
}

} // namespace

void SetMeshViewInvalidationHook(MeshViewInvalidationFn hook)
{
    ViewInvalidationHook = hook;
}

void InvalidateViewDependentManagers()
{
    if (ViewInvalidationHook) ViewInvalidationHook();
}

// ==== life ====

KVX_MeshRoot::KVX_MeshRoot() = default;

KVX_MeshRoot::~KVX_MeshRoot()
{
    DeleteOctree();
    DropMirrorMaps(VertexMirrorA, VertexMirrorB);
    DropMirrorMaps(PolygonMirrorA, PolygonMirrorB);
    FreeVisibleLists();
    FreeMarkArrays();
}

// ==== marking passes ====

void KVX_MeshRoot::BeginMarkPass(int n)
{
    CheckPass(n, "KVX_MeshRoot::BeginMarkPass()");
    const size_t v = static_cast<size_t>(GetVCount());
    const size_t p = static_cast<size_t>(PolygonCount);
    if (!VertexMarks[n] && v > 0) {
        VertexMarks[n] = AllocZeroedBytes(v);
        VertexMarkCount[n] = v;
    }
    if (!PolygonMarks[n] && p > 0) {
        PolygonMarks[n] = AllocZeroedBytes(p);
        PolygonMarkCount[n] = p;
    }
    // A byte holds 255 stamps besides 0; then the arrays are cleared once.
    if (MarkStamps[n] >= 255) {
        if (VertexMarks[n]) std::memset(VertexMarks[n], 0, VertexMarkCount[n]);
        if (PolygonMarks[n]) std::memset(PolygonMarks[n], 0, PolygonMarkCount[n]);
        MarkStamps[n] = 1;
    } else {
        ++MarkStamps[n];
    }
}

void KVX_MeshRoot::MarkVertex(int n, int32_t v)
{
    if (n < 0 || n >= MarkPassCount || v < 0 || static_cast<size_t>(v) >= VertexMarkCount[n]) return;
    VertexMarks[n][v] = static_cast<unsigned char>(MarkStamps[n]);
}

void KVX_MeshRoot::MarkPolygon(int n, int32_t p)
{
    if (n < 0 || n >= MarkPassCount || p < 0 || static_cast<size_t>(p) >= PolygonMarkCount[n]) return;
    PolygonMarks[n][p] = static_cast<unsigned char>(MarkStamps[n]);
}

bool KVX_MeshRoot::IsVertexMarked(int n, int32_t v) const
{
    if (n < 0 || n >= MarkPassCount || v < 0 || static_cast<size_t>(v) >= VertexMarkCount[n]) return false;
    return MarkStamps[n] != 0 && VertexMarks[n][v] == static_cast<unsigned char>(MarkStamps[n]);
}

bool KVX_MeshRoot::IsPolygonMarked(int n, int32_t p) const
{
    if (n < 0 || n >= MarkPassCount || p < 0 || static_cast<size_t>(p) >= PolygonMarkCount[n]) return false;
    return MarkStamps[n] != 0 && PolygonMarks[n][p] == static_cast<unsigned char>(MarkStamps[n]);
}

void KVX_MeshRoot::FreeMarkArrays()
{
    for (int n = 0; n < MarkPassCount; ++n) {
        MemFree(VertexMarks[n]);
        MemFree(PolygonMarks[n]);
        VertexMarks[n] = nullptr;
        PolygonMarks[n] = nullptr;
        VertexMarkCount[n] = 0;
        PolygonMarkCount[n] = 0;
        MarkStamps[n] = 0;
    }
}

// ==== vertex-polygon table ====

void KVX_MeshRoot::BuildVertexPolygonTable()
{
    WithCornerReader([&](const auto& reader) {
        // Records are read on the workers; other meshes answer on this thread only.
        constexpr bool records = std::is_same_v<std::decay_t<decltype(reader)>, TWEMPolygonRecordView>;
        FillPolygonBuckets(
            VertexPolygons, GetVCount(), PolygonCount, records, [&](int32_t p) { return reader.CornerCount(p); },
            [&](int32_t p, int32_t c) { return reader.Vertex(p, c); });
    });
}

void KVX_MeshRoot::EnsureVertexPolygonTable()
{
    if (VertexPolygons.KeyCount != GetVCount() || !VertexPolygons.Lists) BuildVertexPolygonTable();
}

bool KVX_MeshRoot::FreeVertexPolygonTable()
{
    if (IsVertexPolygonTableHeld()) return false;
    VertexPolygons.Free();
    return true;
}

const int32_t* KVX_MeshRoot::GetVertexPolygons(int32_t v) const
{
    if (v < 0 || v >= VertexPolygons.KeyCount || !VertexPolygons.Lists) return nullptr;
    return VertexPolygons.Lists[v];
}

// ==== octree & lists ====

void KVX_MeshRoot::SetOctreeDepth(int32_t depth)
{
    if (depth == OctreeDepth) return;
    OctreeDepth = depth;
    DeleteOctree();
}

void KVX_MeshRoot::DeleteOctree()
{
    if (Octree) {
        InvalidateViewDependentManagers();
        delete Octree;
        Octree = nullptr;
    }
    MemFree(PolygonLeafNumbers);
    PolygonLeafNumbers = nullptr;
    Leaves.clear();
}

void KVX_MeshRoot::DeleteOctreeAndLists()
{
    DeleteOctree();
    VisibleListsValid = false;
}

void KVX_MeshRoot::FreeVisibleLists()
{
    MemFree(VisibleVertices);
    MemFree(VisiblePolygons);
    VisibleVertices = nullptr;
    VisiblePolygons = nullptr;
    VisibleVertexCount = 0;
    VisiblePolygonCount = 0;
}

int32_t KVX_MeshRoot::GetVisibleVertexCount()
{
    if (!VisibleListsValid || PolygonCount < VisiblePolygonCount || GetVCount() < VisibleVertexCount)
        BuildVisiblePolygons(false);
    return VisibleVertexCount;
}

const int32_t* KVX_MeshRoot::GetVisibleVertices()
{
    GetVisibleVertexCount();
    return VisibleVertices;
}

int32_t KVX_MeshRoot::GetVisiblePolygonCount()
{
    GetVisibleVertexCount();
    return VisiblePolygonCount;
}

const int32_t* KVX_MeshRoot::GetVisiblePolygons()
{
    GetVisibleVertexCount();
    return VisiblePolygons;
}

// ==== mirror maps ====

void KVX_MeshRoot::SetSymmetrySide(bool flip, bool off)
{
    if (off) {
        SymmetrySide = 0;
        ActiveVertexMirror1 = ActiveVertexMirror2 = nullptr;
        ActivePolygonMirror1 = ActivePolygonMirror2 = nullptr;
        return;
    }
    SymmetrySide = flip ? 1 : 2;
    ActiveVertexMirror1 = flip ? VertexMirrorB : VertexMirrorA;
    ActiveVertexMirror2 = flip ? VertexMirrorA : VertexMirrorB;
    ActivePolygonMirror1 = flip ? PolygonMirrorB : PolygonMirrorA;
    ActivePolygonMirror2 = flip ? PolygonMirrorA : PolygonMirrorB;
}

void KVX_MeshRoot::CreateMirrorMaps()
{
    if (NoMirrorMaps) return;
    auto identity = [](int32_t*& map, int32_t count) {
        if (map) return;
        map = static_cast<int32_t*>(MemAllocOrThrow(static_cast<size_t>(count) * sizeof(int32_t)));
        for (int32_t i = 0; i < count; ++i) map[i] = i;
    };
    identity(VertexMirrorA, GetVCount());
    identity(VertexMirrorB, GetVCount());
    identity(PolygonMirrorA, PolygonCount);
    identity(PolygonMirrorB, PolygonCount);
}

void KVX_MeshRoot::DropMirrorMaps(int32_t*& a, int32_t*& b)
{
    // Borrowed maps belong to another level, which frees them.
    if (!BorrowedArrays) {
        MemFree(a);
        MemFree(b);
    }
    a = b = nullptr;
}

void KVX_MeshRoot::ResizeMirrorMaps(int32_t*& a, int32_t*& b, int32_t oldCount, int32_t newCount)
{
    // Maps never computed stay absent; grown ones give every new element itself as
    // partner rather than uninitialised indices. Shrunk ones drop the pairs with a cut
    // element from both maps, so no partner lies outside and A and B stay inverse.
    for (int32_t** map : {&a, &b}) {
        if (!*map) continue;
        void* block = *map;
        GrowArrayWithDiskSpill(block, static_cast<size_t>(oldCount) * sizeof(int32_t),
                               static_cast<size_t>(newCount) * sizeof(int32_t), false);
        *map = static_cast<int32_t*>(block);
        for (int32_t i = oldCount; i < newCount; ++i) (*map)[i] = i;
        for (int32_t i = 0; i < newCount && newCount < oldCount; ++i)
            if ((*map)[i] < 0 || (*map)[i] >= newCount) (*map)[i] = i;
    }
}

// ==== operation table ====

// Slots 0 to 3, 9 and 15 to 18 are in MeshNormals.cpp.

TWEMMaterialMapSource* KVX_MeshRoot::GetPolygonViewMapSource(KVX_Viewport*, int32_t)
{
    return nullptr;
}

TWEMMaterialMapSource* KVX_MeshRoot::GetPolygonColorMapSource(int32_t)
{
    return nullptr;
}

void KVX_MeshRoot::SetNoMirrorMaps(bool flag)
{
    NoMirrorMaps = flag;
    if (!flag) return;
    DropMirrorMaps(VertexMirrorA, VertexMirrorB);
    DropMirrorMaps(PolygonMirrorA, PolygonMirrorB);
    ActiveVertexMirror1 = ActiveVertexMirror2 = nullptr;
    ActivePolygonMirror1 = ActivePolygonMirror2 = nullptr;
}

bool KVX_MeshRoot::GetNoMirrorMaps() const
{
    return NoMirrorMaps;
}

bool KVX_MeshRoot::HasMirrorMaps() const
{
    return !GetNoMirrorMaps();
}

uint32_t KVX_MeshRoot::GetPolygonLayerFlags(int32_t) const
{
    return 0;
}

bool KVX_MeshRoot::IsPolygonInLayers(int32_t, uint32_t) const
{
    return false;
}

// Materials come from the base mesh's list, so a subdivision level sees those of the mesh
// it subdivides; a polygon mesh answers from its own list, which for a scene mesh is the
// same one.
int32_t KVX_MeshRoot::GetMaterialCount() const
{
    return BaseMaterials ? BaseMaterials->GetCount() : 0;
}

TWEMMaterial* KVX_MeshRoot::GetMaterial(int32_t i) const
{
    return BaseMaterials ? BaseMaterials->GetMaterial(i) : nullptr;
}

float* KVX_MeshRoot::GetCurrentDeltas()
{
    return nullptr;
}

void KVX_MeshRoot::RecomputeNormals(bool visibleOnly)
{
    // Polygon normals first: the vertex normals are sums of them.
    ComputePolygonNormals(visibleOnly);
    ComputeVertexNormals(visibleOnly);
}

void KVX_MeshRoot::UpdateDisplacementDirections()
{
    DisplacementDirections.CopyFrom(VertexNormals);
}

KVX_Mesh* KVX_MeshRoot::GetBaseMesh() const
{
    return BaseMesh;
}

// Slots 22 to 32: a bare root has no polygons.
int32_t KVX_MeshRoot::GetPolygonVertex(int32_t, int32_t) const { return -1; }
int32_t KVX_MeshRoot::GetPolygonTVertex(int32_t, int32_t) const { return -1; }
int32_t KVX_MeshRoot::GetPolygonStoredVertex(int32_t, int32_t) const { return -1; }
int32_t KVX_MeshRoot::GetPolygonMaterialIndex(int32_t) const { return -1; }
int32_t KVX_MeshRoot::GetPolygonCornerCount(int32_t) const { return -1; }
bool KVX_MeshRoot::IsPolygonHidden(int32_t) const { return false; }
bool KVX_MeshRoot::IsPolygonLocked(int32_t) const { return false; }
bool KVX_MeshRoot::IsPolygonHiddenOrLocked(int32_t) const { return false; }
void KVX_MeshRoot::TagPolygon(int32_t) {}
void KVX_MeshRoot::UntagPolygon(int32_t) {}
bool KVX_MeshRoot::IsPolygonTagged(int32_t) const { return false; }

void KVX_MeshRoot::BuildVisiblePolygons(bool)
{
    VisibleListsValid = true;
}

int32_t KVX_MeshRoot::GetSourcePolygon(int32_t p) const
{
    return p;
}

int32_t KVX_MeshRoot::GetSelectedVertexCount()
{
    return 0;
}

KVX_Object* KVX_MeshRoot::GetObject() const
{
    return nullptr;
}

float KVX_MeshRoot::GetPolygonSelection(int32_t) const
{
    return 0.0f;
}

float KVX_MeshRoot::GetVertexSelection(int32_t) const
{
    return 1.0f;
}

bool KVX_MeshRoot::IsRenderDoubleSided() const
{
    // A mesh without a scene object is not double-sided; the scene mesh answers with its
    // object's "RenderDoubleSided" flag.
    return false;
}

bool KVX_MeshRoot::GetPolygonRecordView(TWEMPolygonRecordView&) const
{
    return false;
}

// Slot 40: a polygon mesh refreshes its bounds; the root keeps what it has.
void KVX_MeshRoot::UpdateOctree() {}
// Slots 41 to 43 are in MeshOctree.cpp.

// ==== sizing ====

void KVX_MeshRoot::RebuildAfterLoad()
{
    DeleteOctree();
    VisibleListsValid = false;
    WorkingPositions.CopyFrom(BasePositions);
}

bool KVX_MeshRoot::SetVertexCount(int32_t n)
{
    if (n < 0) return false;
    const int32_t old = GetVCount();
    const size_t count = static_cast<size_t>(n);
    // The base positions carry the vertex count, so they change last: should memory run
    // out on the way, the count still fits every other map.
    WorkingPositions.Resize(count);
    SelectionWeights.Resize(count);
    VertexNormals.Resize(count);
    BasePositions.Resize(count);
    DisplacementOffsets.Resize(0);
    DisplacementDirections.Resize(0);

    ActiveVertexMirror1 = ActiveVertexMirror2 = nullptr;
    if (GetNoMirrorMaps() || BorrowedArrays)
        DropMirrorMaps(VertexMirrorA, VertexMirrorB);
    else
        ResizeMirrorMaps(VertexMirrorA, VertexMirrorB, old, n);
    FreeMarkArrays();
    return true;
}

bool KVX_MeshRoot::SetTextureVertexCount(int32_t n)
{
    if (n < 0) return false;
    TextureCoordinates.Resize(static_cast<size_t>(n));
    return true;
}

bool KVX_MeshRoot::SetPolygonCount(int32_t n)
{
    if (n < 0) return false;
    PolygonNormals.Resize(static_cast<size_t>(n));
    ActivePolygonMirror1 = ActivePolygonMirror2 = nullptr;
    if (GetNoMirrorMaps() || BorrowedArrays)
        DropMirrorMaps(PolygonMirrorA, PolygonMirrorB);
    else
        ResizeMirrorMaps(PolygonMirrorA, PolygonMirrorB, PolygonCount, n);
    PolygonCount = n;
    FreeMarkArrays();
    return true;
}
