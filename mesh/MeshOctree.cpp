// The vertex octree of a mesh: building, ordering the visible lists so that every node
// covers one contiguous range of each, pruning, leaf numbers, node bounds and the
// back-face test of a node.
//
// Map of this file:
//   helpers     boxes, vertex placement
//   build       BuildOctree
//   ordering    OrderVisibleListsByOctree, pruning, leaf list, leaf numbers
//   bounds      RecomputeNodeBounds
//   node tests  NormalBoxMayFace
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/KVX_MeshRoot.h"
#include "mesh/TWEMOctreeNode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using OctreeNode = TWEMOctreeNode<int>;

// ==== helpers ====

namespace {

struct Box {
    float Min[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::max()};
    float Max[3] = {-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                    -std::numeric_limits<float>::max()};
    bool Empty = true;

    void Add(const float* p)
    {
        for (int i = 0; i < 3; ++i) {
            Min[i] = std::min(Min[i], p[i]);
            Max[i] = std::max(Max[i], p[i]);
        }
        Empty = false;
    }
};

// Which halves of a split cell hold x on one axis: bit 0 low, bit 1 high.
inline unsigned HalvesHolding(float x, float min, float centre, float max)
{
    unsigned halves = 0;
    if (x >= min - OctreeBoxTolerance && x <= centre + OctreeBoxTolerance) halves |= 1u;
    if (x >= centre - OctreeBoxTolerance && x <= max + OctreeBoxTolerance) halves |= 2u;
    return halves;
}

// The half of each child on x, y and z (0 low, 1 high), in child order.
constexpr unsigned ChildHalf[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// For the halves (2 bits per axis, x lowest) that hold a point, the first child in child
// order whose cell is made of them; -1 when an axis has none.
constexpr std::array<int8_t, 64> FirstChildHolding = [] {
    std::array<int8_t, 64> table{};
    for (unsigned halves = 0; halves < 64; ++halves) {
        table[halves] = -1;
        for (int i = 7; i >= 0; --i)
            if ((halves >> ChildHalf[i][0] & 1u) && (halves >> (2 + ChildHalf[i][1]) & 1u) &&
                (halves >> (4 + ChildHalf[i][2]) & 1u))
                table[halves] = static_cast<int8_t>(i);
    }
    return table;
}();

// The child of a split node that takes point p: the first in child order whose cell holds
// it, else the one with the nearest centre (the earlier on a tie).
int ChildFor(const OctreeNode& node, const float* p)
{
    unsigned halves[3];
    for (int a = 0; a < 3; ++a) {
        const float c = (node.CellMin[a] + node.CellMax[a]) * 0.5f;
        halves[a] = HalvesHolding(p[a], node.CellMin[a], c, node.CellMax[a]);
    }
    const int first = FirstChildHolding[halves[0] | halves[1] << 2 | halves[2] << 4];
    if (first >= 0) return first;
    int best = 0;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 8; ++i) {
        const OctreeNode* child = node.Children[i];
        float d = 0.0f;
        for (int a = 0; a < 3; ++a) {
            const float delta = (child->CellMin[a] + child->CellMax[a]) * 0.5f - p[a];
            d += delta * delta;
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

template <class Fn>
void ForEachNode(OctreeNode* node, Fn&& fn)
{
    if (!node) return;
    fn(node);
    for (OctreeNode* child : node->Children) ForEachNode(child, fn);
}

void CollectLeaves(OctreeNode* node, std::vector<OctreeNode*>& leaves)
{
    if (!node) return;
    if (!node->HasChildren()) {
        leaves.push_back(node);
        return;
    }
    for (OctreeNode* child : node->Children) CollectLeaves(child, leaves);
}

// Fewer vertices than this and a node keeps no children.
constexpr int32_t PruneVertexCount = 10;

void Prune(OctreeNode* node)
{
    if (!node->HasChildren()) return;
    if (node->GetVertexRangeCount() < PruneVertexCount) {
        node->DeleteChildren();
        return;
    }
    for (OctreeNode* child : node->Children) Prune(child);
}

inline void Widen(int32_t& start, int32_t& end, int32_t leafStart, int32_t leafEnd)
{
    start = start < 0 ? leafStart : std::min(start, leafStart);
    end = end < 0 ? leafEnd : std::max(end, leafEnd);
}

// The octree build's polygon collection on the workers, with the tags as one pass in leaf
// order sets them; false, with nothing changed, where that pass must run instead.
bool CollectLeafPolygonsOnWorkers(const KVX_MeshRoot& mesh, const std::vector<OctreeNode*>& leaves,
                                  const TWEMPolygonRecordView& view)
{
    TWEMThreadCruncher& pool = GetThreadCruncher();
    const int32_t polygonCount = mesh.GetPCount();
    const int32_t leafCount = static_cast<int32_t>(leaves.size());
    if (pool.GetConfiguredWorkers() <= 1 || polygonCount <= 0) return false;

    // Every visit of a polygon is (position of the vertex in leaf order, place in the
    // vertex's list); a polygon goes to the leaf of its earliest visit, which the first pass
    // finds as a minimum and the second pass, walking each leaf as one thread would,
    // recognises. Both walk slices of the leaves' vertices, so that a tree of few leaves
    // still keeps every worker busy; each slice collects its polygons in visit order, and
    // a leaf takes them slice after slice.
    struct Slice {
        int32_t Leaf;
        size_t Begin, End, At; // into the leaf's vertices; At: the position of Begin
        std::vector<int32_t> Polygons;
    };
    constexpr size_t SliceVertices = 4096;
    std::vector<Slice> slices;
    size_t position = 0;
    for (int32_t n = 0; n < leafCount; ++n) {
        const size_t count = leaves[static_cast<size_t>(n)]->Vertices.GetCount();
        for (size_t i = 0; i < count; i += SliceVertices)
            slices.push_back({n, i, std::min(i + SliceVertices, count), position + i, {}});
        position += count;
    }
    if (slices.size() < 2) return false;
    const int32_t sliceCount = static_cast<int32_t>(slices.size());
    auto visit = [](size_t at, int32_t k) { return static_cast<uint64_t>(at) << 32 | static_cast<uint32_t>(k); };
    constexpr uint64_t NoVisit = ~uint64_t{0};
    std::unique_ptr<uint64_t[], MemFreeDeleter> first(
        static_cast<uint64_t*>(MemAllocOrThrow(static_cast<size_t>(polygonCount) * sizeof(uint64_t))));
    pool.ParallelFor(polygonCount, [&](int32_t begin, int32_t end) { std::fill(first.get() + begin, first.get() + end, NoVisit); });

    // A polygon outside the count is added at every visit: left to the single pass.
    std::atomic<bool> outside{false};
    const int32_t* flags = view.PolygonFlags;
    const auto vertexOf = [&](const Slice& slice, size_t i) {
        return leaves[static_cast<size_t>(slice.Leaf)]->Vertices[i];
    };
    pool.ParallelFor(sliceCount, [&](int32_t begin, int32_t end) {
        for (int32_t n = begin; n < end; ++n) {
            const Slice& slice = slices[static_cast<size_t>(n)];
            size_t at = slice.At;
            for (size_t i = slice.Begin; i < slice.End; ++i, ++at) {
                const int32_t* list = mesh.GetVertexPolygons(vertexOf(slice, i));
                for (int32_t k = 1; list && k <= list[0]; ++k) {
                    const int32_t q = list[k];
                    if (q < 0 || q >= polygonCount) {
                        outside.store(true, std::memory_order_relaxed);
                        continue;
                    }
                    if (flags[q] & (PolygonHidden | PolygonTagged)) continue;
                    std::atomic_ref<uint64_t> slot(first[static_cast<size_t>(q)]);
                    const uint64_t mine = visit(at, k);
                    uint64_t seen = slot.load(std::memory_order_relaxed);
                    while (mine < seen && !slot.compare_exchange_weak(seen, mine, std::memory_order_relaxed)) {
                    }
                }
            }
        }
    });
    if (outside.load()) return false;

    int32_t* tags = view.PolygonFlags;
    pool.ParallelFor(sliceCount, [&](int32_t begin, int32_t end) {
        for (int32_t n = begin; n < end; ++n) {
            Slice& slice = slices[static_cast<size_t>(n)];
            size_t at = slice.At;
            for (size_t i = slice.Begin; i < slice.End; ++i, ++at) {
                const int32_t* list = mesh.GetVertexPolygons(vertexOf(slice, i));
                for (int32_t k = 1; list && k <= list[0]; ++k) {
                    const int32_t q = list[k];
                    if (first[static_cast<size_t>(q)] != visit(at, k)) continue;
                    tags[q] |= PolygonTagged;
                    slice.Polygons.push_back(q);
                }
            }
        }
    });
    for (Slice& slice : slices) {
        OctreeNode* leaf = leaves[static_cast<size_t>(slice.Leaf)];
        for (const int32_t q : slice.Polygons) leaf->Polygons.Add(q);
    }
    return true;
}

} // namespace

// ==== build ====

void KVX_MeshRoot::BuildOctree()
{
    const int32_t vertexCount = GetVCount();
    if (VertexPolygons.KeyCount != vertexCount || !VertexPolygons.Lists) BuildVertexPolygonTable();

    InvalidateViewDependentManagers();
    delete Octree;
    Octree = nullptr;
    Leaves.clear();
    MemFree(PolygonLeafNumbers);
    PolygonLeafNumbers = nullptr;

    Octree = new OctreeNode(nullptr, this, BaseBoxMin, BaseBoxMax);
    const int32_t visibleVertices = GetVisibleVertexCount();
    const int32_t visiblePolygons = VisiblePolygonCount;

    // The root's cell is the box of the visible vertices; entries outside the positions
    // (a list left from a larger mesh) are not placed.
    BasePositions.PopFromVirtualMemory();
    const float* base = BasePositions.GetData();
    const int32_t positionCount = base ? static_cast<int32_t>(BasePositions.GetCount()) : 0;
    Box box;
    for (int32_t i = 0; i < visibleVertices; ++i) {
        const int32_t v = VisibleVertices[i];
        if (v >= 0 && v < positionCount) box.Add(base + 3 * static_cast<size_t>(v));
    }
    if (box.Empty) {
        const float zero[3] = {};
        Octree->SetCell(zero, zero);
    } else {
        Octree->SetCell(box.Min, box.Max);
    }

    TWEMPolygonRecordView view;
    const bool records = GetPolygonRecordView(view);
    const int32_t polygonCount = PolygonCount;
    if (records) {
        for (int32_t i = 0; i < visiblePolygons; ++i) {
            const int32_t q = VisiblePolygons[i];
            if (q >= 0 && q < polygonCount) view.PolygonFlags[q] &= ~PolygonTagged;
        }
    } else {
        for (int32_t i = 0; i < visiblePolygons; ++i) UntagPolygon(VisiblePolygons[i]);
    }

    Octree->Split(std::min(OctreeDepth, MaxOctreeDepth));
    RebuildLeafList();

    // The leaf of every visible vertex is found on the workers (the tree only read), then
    // the leaves take their vertices in list order, each sized once.
    std::unique_ptr<int32_t[], MemFreeDeleter> leafOf(
        static_cast<int32_t*>(MemAllocOrThrow(static_cast<size_t>(std::max(visibleVertices, 1)) * sizeof(int32_t))));
    GetThreadCruncher().ParallelFor(visibleVertices, [&](int32_t begin, int32_t end) {
        for (int32_t i = begin; i < end; ++i) {
            const int32_t v = VisibleVertices[i];
            if (v < 0 || v >= positionCount) {
                leafOf[i] = -1;
                continue;
            }
            const float* p = base + 3 * static_cast<size_t>(v);
            // The split tree is full: the leaf number is the child path read in base 8.
            int32_t leaf = 0;
            const OctreeNode* node = Octree;
            while (node->HasChildren()) {
                const int child = ChildFor(*node, p);
                leaf = leaf * 8 + child;
                node = node->Children[child];
            }
            leafOf[i] = leaf;
        }
    });
    const int32_t leafCount = static_cast<int32_t>(Leaves.size());
    std::vector<int32_t> perLeaf(static_cast<size_t>(leafCount), 0);
    for (int32_t i = 0; i < visibleVertices; ++i)
        if (leafOf[i] >= 0) ++perLeaf[static_cast<size_t>(leafOf[i])];
    for (int32_t n = 0; n < leafCount; ++n)
        if (perLeaf[static_cast<size_t>(n)] > 0) Leaves[static_cast<size_t>(n)]->Vertices.Resize(static_cast<size_t>(perLeaf[static_cast<size_t>(n)]));
    for (int32_t i = 0; i < visibleVertices; ++i)
        if (leafOf[i] >= 0) Leaves[static_cast<size_t>(leafOf[i])]->Vertices.Add(VisibleVertices[i]);
    leafOf.reset();

    // Each polygon goes to the first leaf, in leaf order, that reaches it through a vertex.
    // A polygon outside the polygon count can be neither hidden nor tagged: every visit adds it.
    auto collect = [&](auto&& taken, auto&& take) {
        for (OctreeNode* leaf : Leaves) {
            for (const int v : leaf->Vertices) {
                const int32_t* list = GetVertexPolygons(v);
                if (!list) continue;
                for (int32_t k = 1; k <= list[0]; ++k) {
                    const int32_t q = list[k];
                    if (taken(q)) continue;
                    take(q);
                    leaf->Polygons.Add(q);
                }
            }
        }
    };
    if (records && !CollectLeafPolygonsOnWorkers(*this, Leaves, view)) {
        int32_t* flags = view.PolygonFlags;
        collect([&](int32_t q) { return q >= 0 && q < polygonCount && (flags[q] & (PolygonHidden | PolygonTagged)) != 0; },
                [&](int32_t q) {
                    if (q >= 0 && q < polygonCount) flags[q] |= PolygonTagged;
                });
    } else if (!records) {
        collect([&](int32_t q) { return IsPolygonHidden(q) || IsPolygonTagged(q); }, [&](int32_t q) { TagPolygon(q); });
    }

    if (PolygonCount > 0)
        PolygonLeafNumbers = static_cast<int32_t*>(MemAllocOrThrow(static_cast<size_t>(PolygonCount) * sizeof(int32_t)));

    OrderVisibleListsByOctree();
    RecomputeNodeBounds();
}


// ==== ordering ====

void KVX_MeshRoot::RebuildLeafList()
{
    Leaves.clear();
    CollectLeaves(Octree, Leaves);
}

void KVX_MeshRoot::OrderVisibleListsByOctree()
{
    if (!Octree) {
        if (GetVCount() == 0) return;
        // The build orders the lists itself.
        BuildOctree();
        return;
    }
    if (!VisibleListsValid || PolygonCount < VisiblePolygonCount || GetVCount() < VisibleVertexCount) {
        // New lists: the tree's ranges name nothing in them.
        BuildVisiblePolygons(false);
        BuildOctree();
        return;
    }
    // Called alone on an ordered tree, the leaves hold their ranges instead of their
    // arrays: they get them back reversed, so that ordering again keeps the order.
    bool collected = false;
    for (const OctreeNode* leaf : Leaves) collected |= leaf->Vertices.GetCount() + leaf->Polygons.GetCount() > 0;
    if (!collected && Octree->VertexStart >= 0) {
        for (OctreeNode* leaf : Leaves) {
            for (int32_t i = std::min(leaf->PolygonEnd, VisiblePolygonCount); i-- > std::max(leaf->PolygonStart, 0);)
                leaf->Polygons.Add(VisiblePolygons[i]);
            for (int32_t i = std::min(leaf->VertexEnd, VisibleVertexCount); i-- > std::max(leaf->VertexStart, 0);)
                leaf->Vertices.Add(VisibleVertices[i]);
        }
    }

    const int32_t polygonCapacity = VisiblePolygonCount;
    const int32_t vertexCapacity = VisibleVertexCount;
    std::vector<int32_t> polygons;
    std::vector<int32_t> vertices;
    polygons.reserve(static_cast<size_t>(polygonCapacity));
    vertices.reserve(static_cast<size_t>(vertexCapacity));

    ForEachNode(Octree, [](OctreeNode* node) {
        node->PolygonStart = node->PolygonEnd = -1;
        node->VertexStart = node->VertexEnd = -1;
    });
    // Every leaf's ranges first, each list cut at its capacity, then the copies on the
    // workers: the leaves write disjoint ranges.
    size_t polygonTotal = 0, vertexTotal = 0;
    for (OctreeNode* leaf : Leaves) {
        leaf->PolygonStart = static_cast<int32_t>(polygonTotal);
        leaf->VertexStart = static_cast<int32_t>(vertexTotal);
        polygonTotal += std::min(leaf->Polygons.GetCount(), static_cast<size_t>(polygonCapacity) - polygonTotal);
        vertexTotal += std::min(leaf->Vertices.GetCount(), static_cast<size_t>(vertexCapacity) - vertexTotal);
        leaf->PolygonEnd = static_cast<int32_t>(polygonTotal);
        leaf->VertexEnd = static_cast<int32_t>(vertexTotal);
        for (OctreeNode* up = leaf->Parent; up; up = up->Parent) {
            Widen(up->PolygonStart, up->PolygonEnd, leaf->PolygonStart, leaf->PolygonEnd);
            Widen(up->VertexStart, up->VertexEnd, leaf->VertexStart, leaf->VertexEnd);
        }
    }
    polygons.resize(polygonTotal);
    vertices.resize(vertexTotal);
    GetThreadCruncher().ParallelFor(static_cast<int32_t>(Leaves.size()), [&](int32_t begin, int32_t end) {
        for (int32_t n = begin; n < end; ++n) {
            const OctreeNode* leaf = Leaves[static_cast<size_t>(n)];
            // Reversed: the last polygon collected is drawn first.
            const size_t polygonCount = static_cast<size_t>(leaf->PolygonEnd - leaf->PolygonStart);
            const size_t collectedPolygons = leaf->Polygons.GetCount();
            for (size_t i = 0; i < polygonCount; ++i)
                polygons[static_cast<size_t>(leaf->PolygonStart) + i] = leaf->Polygons[collectedPolygons - 1 - i];
            const size_t vertexCount = static_cast<size_t>(leaf->VertexEnd - leaf->VertexStart);
            const size_t collectedVertices = leaf->Vertices.GetCount();
            for (size_t i = 0; i < vertexCount; ++i)
                vertices[static_cast<size_t>(leaf->VertexStart) + i] = leaf->Vertices[collectedVertices - 1 - i];
        }
    });

    // Entries no leaf took (a polygon none of whose vertices is visible, a vertex outside
    // the positions) stay after every range rather than leave stale duplicates behind.
    auto keepUnplaced = [](std::vector<int32_t>& ordered, const int32_t* old, int32_t count, int32_t limit) {
        if (ordered.size() == static_cast<size_t>(count)) return;
        std::vector<unsigned char> placed(static_cast<size_t>(std::max(limit, 0)), 0);
        for (const int32_t x : ordered)
            if (x >= 0 && x < limit) placed[static_cast<size_t>(x)] = 1;
        for (int32_t i = 0; i < count && ordered.size() < static_cast<size_t>(count); ++i) {
            const int32_t x = old[i];
            if (x >= 0 && x < limit && placed[static_cast<size_t>(x)]) continue;
            if (x >= 0 && x < limit) placed[static_cast<size_t>(x)] = 1;
            ordered.push_back(x);
        }
    };
    keepUnplaced(polygons, VisiblePolygons, polygonCapacity, PolygonCount);
    keepUnplaced(vertices, VisibleVertices, vertexCapacity, GetVCount());
    if (!polygons.empty()) std::memcpy(VisiblePolygons, polygons.data(), polygons.size() * sizeof(int32_t));
    if (!vertices.empty()) std::memcpy(VisibleVertices, vertices.data(), vertices.size() * sizeof(int32_t));

    ForEachNode(Octree, [](OctreeNode* node) {
        node->Vertices.Resize(0);
        node->Polygons.Resize(0);
    });

    Prune(Octree);
    RebuildLeafList();
    ComputePolygonLeafNumbers();
}

void KVX_MeshRoot::ComputePolygonLeafNumbers()
{
    if (!Octree || PolygonCount <= 0) return;
    if (!PolygonLeafNumbers)
        PolygonLeafNumbers = static_cast<int32_t*>(MemAllocOrThrow(static_cast<size_t>(PolygonCount) * sizeof(int32_t)));
    std::fill(PolygonLeafNumbers, PolygonLeafNumbers + PolygonCount, -1);
    // A polygon listed in several leaf ranges keeps the last of those leaves, as one pass
    // in leaf order leaves it; the workers get there by keeping the larger number.
    GetThreadCruncher().ParallelFor(static_cast<int32_t>(Leaves.size()), [&](int32_t begin, int32_t end) {
        for (int32_t n = begin; n < end; ++n) {
            const OctreeNode* leaf = Leaves[static_cast<size_t>(n)];
            const int32_t last = std::min(leaf->PolygonEnd, VisiblePolygonCount);
            for (int32_t i = std::max(leaf->PolygonStart, 0); i < last; ++i) {
                const int32_t p = VisiblePolygons[i];
                if (p < 0 || p >= PolygonCount) continue;
                std::atomic_ref<int32_t> slot(PolygonLeafNumbers[p]);
                int32_t seen = slot.load(std::memory_order_relaxed);
                while (seen < n && !slot.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
                }
            }
        }
    });
}

// ==== bounds ====

void KVX_MeshRoot::RecomputeNodeBounds()
{
    if (!Octree) {
        // The build ends with the bounds.
        BuildOctree();
        return;
    }
    EnsureVertexPolygonTable();
    ForEachNode(Octree, [](OctreeNode* node) { node->BoundsSet = false; });

    WorkingPositions.PopFromVirtualMemory();
    PolygonNormals.PopFromVirtualMemory();
    const float* positions = WorkingPositions.GetData();
    const int32_t positionCount = positions ? static_cast<int32_t>(WorkingPositions.GetCount()) : 0;
    const float* normals = PolygonNormals.GetData();
    const int32_t normalCount = normals ? static_cast<int32_t>(PolygonNormals.GetCount()) : 0;
    const float growBase = std::isfinite(Size) ? Size * 0.0001f : 0.0f;

    // A leaf's tight box holds its vertices and the corners of every polygon that has one of
    // them as a corner; its normal box the normals of those polygons. The vertices are boxed
    // leaf by leaf; the polygons are walked once, in pieces of a size that does not depend on
    // the workers, each piece merging every polygon's box into boxes of its own for the
    // leaves of the polygon's corners. A minimum or maximum does not depend on the order, so
    // the pieces merge into the leaf boxes the walk of each leaf's vertices would give.
    std::vector<OctreeNode*> filled;
    for (OctreeNode* leaf : Leaves)
        if (leaf->GetVertexRangeCount() > 0) filled.push_back(leaf);
    const int32_t filledCount = static_cast<int32_t>(filled.size());
    // The polygons around a vertex are those of the vertex-polygon table: keys below the
    // vertex count.
    const int32_t vertexCount = std::max(VertexPolygons.KeyCount, 0);
    std::unique_ptr<int32_t[], MemFreeDeleter> leafOfVertex(
        static_cast<int32_t*>(MemAllocOrThrow(static_cast<size_t>(std::max(vertexCount, 1)) * sizeof(int32_t))));
    GetThreadCruncher().ParallelFor(vertexCount, [&](int32_t begin, int32_t end) {
        std::fill(leafOfVertex.get() + begin, leafOfVertex.get() + end, -1);
    });
    struct LeafBoxes {
        Box Tight, Normal;
    };
    std::vector<LeafBoxes> own(static_cast<size_t>(filledCount));
    GetThreadCruncher().ParallelFor(filledCount, [&](int32_t begin, int32_t end) {
        for (int32_t n = begin; n < end; ++n) {
            const OctreeNode* leaf = filled[static_cast<size_t>(n)];
            Box& tight = own[static_cast<size_t>(n)].Tight;
            for (int32_t i = leaf->VertexStart, last = std::min(leaf->VertexEnd, VisibleVertexCount); i < last; ++i) {
                const int32_t v = VisibleVertices[i];
                if (v >= 0 && v < vertexCount) leafOfVertex[v] = n;
                if (v >= 0 && v < positionCount) tight.Add(positions + 3 * static_cast<size_t>(v));
            }
        }
    });
    // A fixed number of pieces, so that the merge does not depend on the workers, and as
    // many as the most workers; fewer when the tree has so many leaves that their boxes
    // would pass about 16 MB.
    const int32_t polygonCount = PolygonCount;
    const size_t piecesBytes = std::max<size_t>(static_cast<size_t>(filledCount) * sizeof(LeafBoxes), 1);
    const int64_t pieceLimit =
        std::clamp<int64_t>(static_cast<int64_t>((size_t(16) << 20) / piecesBytes), 1, MaxCruncherWorkers);
    const int64_t piecePolygons = std::max<int64_t>(1024, (int64_t(polygonCount) + pieceLimit - 1) / pieceLimit);
    const int32_t pieces =
        filledCount > 0 ? static_cast<int32_t>((int64_t(polygonCount) + piecePolygons - 1) / piecePolygons) : 0;
    std::vector<LeafBoxes> pieceBoxes(static_cast<size_t>(pieces) * static_cast<size_t>(filledCount));
    const auto merge = [](Box& into, const Box& from) {
        if (from.Empty) return;
        for (int a = 0; a < 3; ++a) {
            into.Min[a] = std::min(into.Min[a], from.Min[a]);
            into.Max[a] = std::max(into.Max[a], from.Max[a]);
        }
        into.Empty = false;
    };
    WithCornerReader([&](const auto& reader) {
        // The loop runs over the polygons: a range takes the pieces that start in it.
        GetThreadCruncher().ParallelFor(polygonCount, [&](int32_t begin, int32_t end) {
            const int32_t from = static_cast<int32_t>((begin + piecePolygons - 1) / piecePolygons);
            const int32_t to =
                static_cast<int32_t>(std::min<int64_t>(pieces, (end + piecePolygons - 1) / piecePolygons));
            for (int32_t piece = from; piece < to; ++piece) {
                LeafBoxes* boxes = pieceBoxes.data() + static_cast<size_t>(piece) * static_cast<size_t>(filledCount);
                const int32_t first = static_cast<int32_t>(piece * piecePolygons);
                const int32_t last = static_cast<int32_t>(std::min<int64_t>(polygonCount, first + piecePolygons));
                for (int32_t q = first; q < last; ++q) {
                    const int32_t count = reader.CornerCount(q);
                    Box corners;
                    for (int32_t c = 0; c < count; ++c) {
                        const int32_t w = reader.Vertex(q, c);
                        if (w >= 0 && w < positionCount) corners.Add(positions + 3 * static_cast<size_t>(w));
                    }
                    for (int32_t c = 0; c < count; ++c) {
                        const int32_t w = reader.Vertex(q, c);
                        const int32_t n = w >= 0 && w < vertexCount ? leafOfVertex[w] : -1;
                        if (n < 0) continue;
                        merge(boxes[n].Tight, corners);
                        if (q < normalCount) boxes[n].Normal.Add(normals + 3 * static_cast<size_t>(q));
                    }
                }
            }
        });
    });
    leafOfVertex.reset();
    GetThreadCruncher().ParallelFor(filledCount, [&](int32_t begin, int32_t end) {
        for (int32_t n = begin; n < end; ++n) {
            OctreeNode* leaf = filled[static_cast<size_t>(n)];
            Box tight = own[static_cast<size_t>(n)].Tight, normal;
            for (int32_t piece = 0; piece < pieces; ++piece) {
                const LeafBoxes& from = pieceBoxes[static_cast<size_t>(piece) * static_cast<size_t>(filledCount) + n];
                merge(tight, from.Tight);
                merge(normal, from.Normal);
            }
            const float e = std::ldexp(growBase, -leaf->Depth);
            for (int a = 0; a < 3; ++a) {
                // A leaf whose vertices have no positions keeps its cell.
                leaf->TightMin[a] = tight.Empty ? leaf->CellMin[a] : tight.Min[a] - e;
                leaf->TightMax[a] = tight.Empty ? leaf->CellMax[a] : tight.Max[a] + e;
                leaf->NormalMin[a] = normal.Empty ? 0.0f : normal.Min[a];
                leaf->NormalMax[a] = normal.Empty ? 0.0f : normal.Max[a];
            }
        }
    });
    for (OctreeNode* leaf : filled) {
        for (OctreeNode* up = leaf->Parent; up; up = up->Parent) {
            for (int a = 0; a < 3; ++a) {
                if (up->BoundsSet) {
                    up->TightMin[a] = std::min(up->TightMin[a], leaf->TightMin[a]);
                    up->TightMax[a] = std::max(up->TightMax[a], leaf->TightMax[a]);
                    up->NormalMin[a] = std::min(up->NormalMin[a], leaf->NormalMin[a]);
                    up->NormalMax[a] = std::max(up->NormalMax[a], leaf->NormalMax[a]);
                } else {
                    up->TightMin[a] = leaf->TightMin[a];
                    up->TightMax[a] = leaf->TightMax[a];
                    up->NormalMin[a] = leaf->NormalMin[a];
                    up->NormalMax[a] = leaf->NormalMax[a];
                }
            }
            up->BoundsSet = true;
        }
    }
}

// ==== node tests ====

bool KVX_MeshRoot::NormalBoxMayFace(const float* min, const float* max, const float* direction)
{
    if (!min || !max || !direction) return true;
    const double maxLength = std::sqrt(double(max[0]) * max[0] + double(max[1]) * max[1] + double(max[2]) * max[2]);
    if (!(maxLength >= 1e-30)) return true;
    double best = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < 8; ++i) {
        const double corner[3] = {(i & 1) ? max[0] : min[0], (i & 2) ? max[1] : min[1], (i & 4) ? max[2] : min[2]};
        const double lengthSquared = corner[0] * corner[0] + corner[1] * corner[1] + corner[2] * corner[2];
        const double scale = (lengthSquared > 0.0 && std::isfinite(lengthSquared)) ? 1.0 / std::sqrt(lengthSquared) : 0.0;
        const double dot = (corner[0] * direction[0] + corner[1] * direction[1] + corner[2] * direction[2]) * scale;
        best = std::max(best, dot);
    }
    return best > -1e-30;
}
