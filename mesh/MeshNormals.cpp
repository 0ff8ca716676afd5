// Derived geometry of a mesh: polygon and vertex normals on the thread cruncher, the
// dirty region with the per-node marks of the octree, and the displacement of vertices
// along their normals by each material's displacement image.
//
// Map of this file:
//   normals       ComputePolygonNormal(s), ComputeVertexNormal(s)
//   dirty region  AddDirtyRegion, MarkAllDirty, InvalidateDisplayLists
//   displacement  sampling, UpdateDisplacement, UpdateMaxDisplacement
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/DisplacementSource.h"
#include "mesh/KVX_MeshRoot.h"
#include "mesh/NormalFormulas.h"
#include "mesh/TWEMOctreeNode.h"
#include "mesh/WEMPolyMesh2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using OctreeNode = TWEMOctreeNode<int>;
using mesh_normals::StoreFanNormal;
using mesh_normals::StoreVertexNormal;

// ==== normals ====

namespace {

// Sizes a per-element map to count, keeping what it holds.
void Fit(KVX_VertexMap3D& map, int32_t count)
{
    // A parked map keeps its count but reads null, so the count test below could match and skip
    // Resize while the data is still away. Bringing it back first means the callers' workers find
    // an array.
    map.PopFromVirtualMemory();
    // Elements below the new count keep their old normals, and new ones start at zero. A
    // visible-only pass therefore leaves the normals of hidden polygons as they were.
    if (map.GetCount() != static_cast<size_t>(count)) map.Resize(static_cast<size_t>(count));
}

} // namespace

// Writes element p and nothing else, so workers can run it at the same time for different
// polygons. It neither sizes nor unparks a map: ComputePolygonNormals does both before it hands
// out ranges.
void KVX_MeshRoot::ComputePolygonNormal(int32_t p)
{
    // The count alone is not enough of a test, because a parked normals map still reports its full
    // count while its data is null.
    if (p < 0 || p >= PolygonCount || static_cast<size_t>(p) >= PolygonNormals.GetCount() || !PolygonNormals.GetData())
        return;
    const float* positions = WorkingPositions.GetData();
    StoreFanNormal(
        PolygonNormals.GetElement(static_cast<size_t>(p)), GetPolygonCornerCount(p),
        [&](int32_t c) { return GetPolygonVertex(p, c); }, positions,
        positions ? static_cast<int32_t>(WorkingPositions.GetCount()) : 0);
}

// The same from the records, without a virtual call per corner: the normals pass runs over
// every polygon of the mesh.
void TWEMPolyMesh::ComputePolygonNormal(int32_t p)
{
    if (p < 0 || p >= PolygonCount || static_cast<size_t>(p) >= PolygonNormals.GetCount() || !PolygonNormals.GetData())
        return;
    const TWEMPolygon& polygon = Polygons[p];
    const float* positions = WorkingPositions.GetData();
    const bool welded = Welded != 0;
    StoreFanNormal(
        PolygonNormals.GetElement(static_cast<size_t>(p)), polygon.Corners ? polygon.CornerCount : 0,
        [&](int32_t c) {
            const int32_t stored = polygon.Corners[c].Vertex;
            // On a welded mesh the corner's vertex is replaced by its WeldMaster, so the normal is
            // taken from the master's position. An index outside the records is passed on
            // unchanged rather than used to read them.
            return (welded && stored >= 0 && stored < VertexRecordCount) ? VertexRecords[stored].WeldMaster : stored;
        },
        positions, positions ? static_cast<int32_t>(WorkingPositions.GetCount()) : 0);
}

// Combines normals already stored in PolygonNormals, so those of the polygons around v must be
// current first. The vertex's polygon list must be built as well, since nothing here builds it.
void KVX_MeshRoot::ComputeVertexNormal(int32_t v)
{
    if (v < 0 || static_cast<size_t>(v) >= VertexNormals.GetCount() || !VertexNormals.GetData()) return;
    const float* normals = PolygonNormals.GetData();
    const int32_t normalCount = normals ? static_cast<int32_t>(PolygonNormals.GetCount()) : 0;
    StoreVertexNormal(VertexNormals.GetElement(static_cast<size_t>(v)), GetVertexPolygons(v), normals, normalCount);
}

// Shared loop of both ComputePolygonNormalsOf overloads, run on the calling thread. cornersOf(p,
// corners) sets the corner count and returns a function from corner index to stored vertex;
// welding is applied here, so both overloads treat it alike. The normals map is not resized:
// entries outside it are skipped, and a parked map makes the whole call do nothing.
template <class CornersOf>
void TWEMPolyMesh::ComputeListedPolygonNormals(const int32_t* list, int32_t count, CornersOf&& cornersOf)
{
    float* out = PolygonNormals.GetData();
    if (!out) return;
    const int32_t limit =
        static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(PolygonCount), PolygonNormals.GetCount()));
    const float* positions = WorkingPositions.GetData();
    const int32_t positionCount = positions ? static_cast<int32_t>(WorkingPositions.GetCount()) : 0;
    const TWEMVertexRecord* weld = Welded ? VertexRecords : nullptr;
    const int32_t weldCount = VertexRecordCount;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t p = list[i];
        if (p < 0 || p >= limit) continue;
        int32_t corners = 0;
        // This call fills in corners, so it has to come before StoreFanNormal reads the count.
        const auto storedVertex = cornersOf(p, corners);
        StoreFanNormal(
            out + 3 * static_cast<size_t>(p), corners,
            [&](int32_t c) {
            const int32_t stored = storedVertex(c);
            return (weld && stored >= 0 && stored < weldCount) ? weld[stored].WeldMaster : stored;
            },
            positions, positionCount);
    }
}

void TWEMPolyMesh::ComputePolygonNormalsOf(const int32_t* list, int32_t count)
{
    ComputeListedPolygonNormals(list, count, [&](int32_t p, int32_t& corners) {
        const TWEMPolygonCorner* stored = Polygons[p].Corners;
        corners = stored ? Polygons[p].CornerCount : 0;
        return [stored](int32_t c) { return stored[c].Vertex; };
    });
}

// Takes the corners from a flat table instead of the polygon records. cornerStarts needs one entry
// past the last listed polygon: with starts 0, 4, 7, polygon 1 has 7 - 4 = 3 corners, at
// cornerVertices[4] to [6].
void TWEMPolyMesh::ComputePolygonNormalsOf(const int32_t* list, int32_t count, const int32_t* cornerStarts,
                                           const int32_t* cornerVertices)
{
    ComputeListedPolygonNormals(list, count, [&](int32_t p, int32_t& corners) {
        const int32_t* stored = cornerVertices + cornerStarts[p];
        corners = cornerStarts[p + 1] - cornerStarts[p];
        return [stored](int32_t c) { return stored[c]; };
    });
}

void KVX_MeshRoot::ComputeVertexNormalsOf(const int32_t* list, int32_t count)
{
    float* out = VertexNormals.GetData();
    if (!out) return;
    const size_t limit = VertexNormals.GetCount();
    const float* normals = PolygonNormals.GetData();
    const int32_t normalCount = normals ? static_cast<int32_t>(PolygonNormals.GetCount()) : 0;
    // The table is read as it stands and never rebuilt here. A vertex beyond its keys is given a
    // null list, so the loop cannot read past the table.
    int32_t* const* polygons = VertexPolygons.Lists;
    const int32_t keys = polygons ? VertexPolygons.KeyCount : 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = list[i];
        if (v < 0 || static_cast<size_t>(v) >= limit) continue;
        StoreVertexNormal(out + 3 * static_cast<size_t>(v), v < keys ? polygons[v] : nullptr, normals, normalCount);
    }
}

void KVX_MeshRoot::ComputePolygonNormals(bool visibleOnly)
{
    // Must happen before the workers start: ComputePolygonNormal only reads the pointer, and would
    // find null positions if the map were still parked.
    WorkingPositions.PopFromVirtualMemory();
    Fit(PolygonNormals, PolygonCount);
    if (visibleOnly) {
        const int32_t count = GetVisiblePolygonCount();
        const int32_t* list = VisiblePolygons;
        GetThreadCruncher().ParallelFor(count, [this, list](int32_t begin, int32_t end) {
            for (int32_t i = begin; i < end; ++i) ComputePolygonNormal(list[i]);
        });
    } else {
        GetThreadCruncher().ParallelFor(PolygonCount, [this](int32_t begin, int32_t end) {
            for (int32_t p = begin; p < end; ++p) ComputePolygonNormal(p);
        });
    }
}

void KVX_MeshRoot::ComputeVertexNormals(bool visibleOnly)
{
    const int32_t vertexCount = GetVCount();
    // The workers only look lists up, so the table has to exist before they start. This test
    // notices a missing table or a changed vertex count, not a change of connectivity that keeps
    // the same count.
    if (VertexPolygons.KeyCount != vertexCount || !VertexPolygons.Lists) BuildVertexPolygonTable();
    // Brings the polygon normals back but does not compute them. After positions change,
    // ComputePolygonNormals has to run before this method.
    PolygonNormals.PopFromVirtualMemory();
    Fit(VertexNormals, vertexCount);
    if (visibleOnly) {
        const int32_t count = GetVisibleVertexCount();
        const int32_t* list = VisibleVertices;
        GetThreadCruncher().ParallelFor(count, [this, list](int32_t begin, int32_t end) {
            for (int32_t i = begin; i < end; ++i) ComputeVertexNormal(list[i]);
        });
    } else {
        GetThreadCruncher().ParallelFor(vertexCount, [this](int32_t begin, int32_t end) {
            for (int32_t v = begin; v < end; ++v) KVX_MeshRoot::ComputeVertexNormal(v);
        });
    }
}

// Computes normals for positions the caller supplies, into the caller's arrays, leaving the mesh's
// own normal maps untouched. polygonNormals needs 3 floats per polygon and vertexNormals 3 per
// vertex; count is the number of positions.
void TWEMPolyMesh::ComputeNormalsOf(const float* positions, int32_t count, float* polygonNormals, float* vertexNormals)
{
    const int32_t vertexCount = GetVCount();
    if (VertexPolygons.KeyCount != vertexCount || !VertexPolygons.Lists) BuildVertexPolygonTable();
    const bool welded = Welded != 0;
    TWEMThreadCruncher& pool = GetThreadCruncher();
    pool.ParallelFor(PolygonCount, [&](int32_t begin, int32_t end) {
        for (int32_t p = begin; p < end; ++p) {
            const TWEMPolygon& polygon = Polygons[p];
            StoreFanNormal(
                polygonNormals + 3 * static_cast<size_t>(p), polygon.Corners ? polygon.CornerCount : 0,
                [&](int32_t c) {
                const int32_t stored = polygon.Corners[c].Vertex;
                return (welded && stored >= 0 && stored < VertexRecordCount) ? VertexRecords[stored].WeldMaster
                                                                             : stored;
                },
                positions, positions ? count : 0);
        }
    });
    // This pass reads polygon normals written by any worker of the first one, so the two loops
    // cannot be merged into one.
    pool.ParallelFor(vertexCount, [&](int32_t begin, int32_t end) {
        for (int32_t v = begin; v < end; ++v)
            StoreVertexNormal(vertexNormals + 3 * static_cast<size_t>(v), GetVertexPolygons(v), polygonNormals,
                              PolygonCount);
    });
}

// ==== dirty region ====

float KVX_MeshRoot::DirtyExtent() const
{
    // Half-width of the box that stands for everything: Size 2 gives 2000000. A zero, negative,
    // NaN or overflowing result falls back to the largest float. With an extent of 0, the empty
    // region would be the point 0..0, which IsDirtyRegionEmpty counts as not empty.
    const float s = 1000000.0f * Size;
    return (s > 0.0f && std::isfinite(s)) ? s : std::numeric_limits<float>::max();
}

// Turns the box inside out, so the first box added replaces it entirely. With s = 2000000 and a
// box from 1 to 3 on an axis, min(2000000, 1) = 1 and max(-2000000, 3) = 3.
void KVX_MeshRoot::EmptyDirtyRegion()
{
    const float s = DirtyExtent();
    for (int a = 0; a < 3; ++a) {
        DirtyMin[a] = s;
        DirtyMax[a] = -s;
    }
}

bool KVX_MeshRoot::IsDirtyRegionEmpty() const
{
    // One inverted axis is enough to be empty. The comparison is strict, so a flat box with equal
    // minimum and maximum still counts as a region.
    return DirtyMin[0] > DirtyMax[0] || DirtyMin[1] > DirtyMax[1] || DirtyMin[2] > DirtyMax[2];
}

void KVX_MeshRoot::InvalidateNodes(const float* min, const float* max)
{
    auto walk = [&](auto&& self, OctreeNode* node) -> void {
        // A node whose cell misses the box ends the descent for its whole subtree, which relies on
        // child cells lying inside their parent's cell.
        if (!node || !OctreeBoxesOverlap(node->CellMin, node->CellMax, min, max)) return;
        node->DeleteDisplayList();
        // Clearing this bit is what makes the next UpdateDisplacement recompute the leaf's
        // vertices.
        node->ClearFlags(OctreeNodeDisplacementValid);
        for (OctreeNode* child : node->Children) self(self, child);
    };
    walk(walk, Octree);
}

void KVX_MeshRoot::AddDirtyRegion(const float* min, const float* max)
{
    if (!min || !max) return;
    for (int a = 0; a < 3; ++a) {
        DirtyMin[a] = std::min(DirtyMin[a], min[a]);
        DirtyMax[a] = std::max(DirtyMax[a], max[a]);
    }
    // Passing only the new box is enough, since the nodes under earlier boxes were invalidated
    // when those were added.
    InvalidateNodes(min, max);
}

void KVX_MeshRoot::MarkAllDirty()
{
    const float s = DirtyExtent();
    for (int a = 0; a < 3; ++a) {
        DirtyMin[a] = -s;
        DirtyMax[a] = s;
    }
    InvalidateNodes(DirtyMin, DirtyMax);
}

// Unlike MarkAllDirty, this visits every node without a box test and leaves the dirty region as it
// is.
void KVX_MeshRoot::InvalidateDisplayLists()
{
    auto walk = [](auto&& self, OctreeNode* node) -> void {
        if (!node) return;
        node->DeleteDisplayList();
        node->ClearFlags(OctreeNodeDisplacementValid);
        for (OctreeNode* child : node->Children) self(self, child);
    };
    walk(walk, Octree);
}

// ==== displacement ====

int32_t SampleDisplacementImage(const DisplacementImage& image, float u, float w)
{
    if (!image.IsUsable()) return 0;
    const int32_t width = image.Width;
    const int32_t height = image.Height;
    auto clampTo = [](float x, int32_t last) {
        // NaN has to be caught here: std::clamp would hand it back, and converting it to an
        // integer is undefined. Infinities also become 0 rather than the nearest edge.
        if (!std::isfinite(x)) x = 0.0f;
        return std::clamp(x, 0.0f, static_cast<float>(last));
    };
    // Texel centres lie at half steps. With width 4, u = 0.5 gives x = 1.5, an even blend of
    // columns 1 and 2; u = 0 gives -0.5, clamped to column 0. Coordinates outside the image take
    // the edge texel and do not wrap.
    const float x = clampTo(u * static_cast<float>(width) - 0.5f, width - 1);
    const float y = clampTo(w * static_cast<float>(height) - 0.5f, height - 1);
    const int32_t x0 = static_cast<int32_t>(x);
    const int32_t y0 = static_cast<int32_t>(y);
    // In the last column or row the neighbour is the texel itself, so the blend never reads beyond
    // the image.
    const int32_t x1 = std::min(x0 + 1, width - 1);
    const int32_t y1 = std::min(y0 + 1, height - 1);
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    auto b = [&](int32_t tx, int32_t ty) {
        // Texels take three bytes each, and only the first is used as the height.
        return static_cast<float>(image.Texels[(static_cast<size_t>(ty) * static_cast<size_t>(width) + static_cast<size_t>(tx)) * 3]);
    };
    const float value = (b(x1, y0) * fx + b(x0, y0) * (1.0f - fx)) * (1.0f - fy) + (b(x1, y1) * fx + b(x0, y1) * (1.0f - fx)) * fy;
    return std::clamp(static_cast<int32_t>(value), 0, 255);
}

namespace {

// i / 255 for every byte value.
const std::array<float, 256>& ByteFractions()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<float>(i) / 255.0f;
        return t;
    }();
    return table;
}

// The displacement images of one update, asked of the source once per material.
class DisplacementImages {
public:
    DisplacementImages(DisplacementSource* source, int32_t materialCount, float size)
        : Source(source), Size(size), Images(static_cast<size_t>(std::max(materialCount, 0))),
          Asked(static_cast<size_t>(std::max(materialCount, 0)), 0)
    {
    }

    // The image of material m, or null when it has none.
    const DisplacementImage* Get(int32_t m)
    {
        if (!Source || m < 0 || static_cast<size_t>(m) >= Images.size()) return nullptr;
        const size_t i = static_cast<size_t>(m);
        if (!Asked[i]) {
            // A refusal is stored as 2, so a material without an image is not asked about again.
            // The cache is filled without a lock, so one object must stay on one thread.
            Asked[i] = Source->GetDisplacementImage(m, Images[i]) && Images[i].IsUsable() ? 1 : 2;
        }
        // The pointer stays good for the life of this object, because Images is never resized
        // after construction.
        return Asked[i] == 1 ? &Images[i] : nullptr;
    }

    float Scale(const DisplacementImage& image) const { return Size * image.Strength; }

private:
    DisplacementSource* Source;
    float Size;
    std::vector<DisplacementImage> Images;
    std::vector<unsigned char> Asked; // 0 not yet, 1 has an image, 2 has none
};

} // namespace

// Recomputes offsets only for the vertices of leaves whose valid bit is clear, then sets the bit.
// It reads the vertex normals as they are, so they must be brought up to date beforehand.
void KVX_MeshRoot::UpdateDisplacement()
{
    const int32_t vertexCount = GetVCount();
    DisplacementOffsets.PopFromVirtualMemory();
    if (DisplacementOffsets.GetCount() == 0 || DisplacementOffsets.GetCount() != static_cast<size_t>(vertexCount)) {
        // Reallocate zeroes the offsets when the count changes, so each leaf must lose its valid
        // bit too; one still marked valid would be skipped and keep zeros.
        MarkAllDirty();
        DisplacementOffsets.Reallocate(static_cast<size_t>(vertexCount));
    }
    // The marks let a vertex shared by several polygons or leaves be computed once per update.
    BeginMarkPass(1);
    if (!Octree) BuildOctree();
    if (VertexPolygons.KeyCount != vertexCount || !VertexPolygons.Lists) BuildVertexPolygonTable();

    WorkingPositions.PopFromVirtualMemory();
    VertexNormals.PopFromVirtualMemory();
    TextureCoordinates.PopFromVirtualMemory();
    float* offsets = DisplacementOffsets.GetData();
    const float* vertexNormals = VertexNormals.GetData();
    const int32_t normalCount = vertexNormals ? static_cast<int32_t>(VertexNormals.GetCount()) : 0;
    const float* uv = TextureCoordinates.GetData();
    const int32_t uvCount = uv ? GetTVCount() : 0;
    const std::array<float, 256>& fractions = ByteFractions();

    // Every corner is sampled with its own polygon's material, so a vertex between two
    // materials gets the same offset whichever of its polygons is reached first.
    DisplacementImages images(Displacement, GetMaterialCount(), Size);

    auto displaceVertex = [&](int32_t v) {
        float* offset = offsets + 3 * static_cast<size_t>(v);
        // Cleared first, so that each early return below leaves the vertex undisplaced instead of
        // keeping an old offset.
        offset[0] = offset[1] = offset[2] = 0.0f;
        if (v >= normalCount) return;
        const float* normal = vertexNormals + 3 * static_cast<size_t>(v);
        const int32_t* list = GetVertexPolygons(v);
        if (!list) return;
        int32_t k = 0;
        // The list holds its length in entry 0 and the polygons from entry 1 on.
        for (int32_t i = 1; i <= list[0]; ++i) {
            const int32_t q = list[i];
            const DisplacementImage* image = images.Get(GetPolygonMaterialIndex(q));
            if (!image) continue;
            const float scale = images.Scale(*image);
            const int32_t corners = GetPolygonCornerCount(q);
            for (int32_t c = 0; c < corners; ++c) {
                if (GetPolygonVertex(q, c) != v) continue;
                const int32_t t = GetPolygonTVertex(q, c);
                if (t < 0 || t >= uvCount) continue;
                const float* tc = uv + 2 * static_cast<size_t>(t);
                const int32_t sample = SampleDisplacementImage(*image, tc[0], tc[1]);
                // With Size 2, Strength 0.1 and Offset 0.5, a sample of 255 gives (1 - 0.5) * 0.2
                // = 0.1 along the normal, and a sample of 0 gives -0.1.
                const float amount = (fractions[static_cast<size_t>(sample)] - image->Offset) * scale;
                offset[0] += amount * normal[0];
                offset[1] += amount * normal[1];
                offset[2] += amount * normal[2];
                ++k;
            }
        }
        // Only corners that were sampled count, so a neighbour without an image does not weaken
        // the average: amounts 0.1 and 0.3 give 0.2. With none, the offset stays zero and the
        // division is avoided.
        if (k > 0) {
            const float inverse = 1.0f / static_cast<float>(k);
            offset[0] *= inverse;
            offset[1] *= inverse;
            offset[2] *= inverse;
        }
    };

    auto walk = [&](auto&& self, OctreeNode* node) -> void {
        if (!node) return;
        // Only a leaf that has polygons and is not yet valid is worked on below. A valid bit on a
        // split node does not stop the descent, so its children are still checked.
        if (node->IsSplit() || node->HasChildren() || node->GetPolygonRangeCount() == 0 ||
            (node->LoadFlags() & OctreeNodeDisplacementValid)) {
            for (OctreeNode* child : node->Children) self(self, child);
            return;
        }
        node->SetFlags(OctreeNodeDisplacementValid);
        // Keeps a leaf's range inside the visible list: a range of 10 to 25 with 20 visible
        // polygons covers 10 to 19.
        const int32_t end = std::min(node->PolygonEnd, VisiblePolygonCount);
        for (int32_t i = std::max(node->PolygonStart, 0); i < end; ++i) {
            const int32_t p = VisiblePolygons[i];
            const int32_t corners = GetPolygonCornerCount(p);
            for (int32_t c = 0; c < corners; ++c) {
                const int32_t v = GetPolygonVertex(p, c);
                if (v < 0 || v >= vertexCount || IsVertexMarked(1, v)) continue;
                MarkVertex(1, v);
                displaceVertex(v);
            }
        }
    };
    if (offsets) walk(walk, Octree);
    // Clears the region only after the walk, so boxes added later start a fresh one.
    EmptyDirtyRegion();
}

// The result bounds the offset length for unit normals while each image's Offset lies between 0
// and 1, since the sampled fraction minus Offset then stays within -1 to 1. Size 2 with Strength
// -0.1 gives 0.2.
void KVX_MeshRoot::UpdateMaxDisplacement()
{
    MaxDisplacement = 0.0f;
    DisplacementImages images(Displacement, GetMaterialCount(), Size);
    for (int32_t m = 0; m < GetMaterialCount(); ++m) {
        // A negative strength pushes inwards by as much: the bound is its magnitude.
        if (const DisplacementImage* image = images.Get(m))
            MaxDisplacement = std::max(MaxDisplacement, std::fabs(images.Scale(*image)));
    }
}
