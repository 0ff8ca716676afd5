#pragma once
// A node of a mesh's vertex octree. A node owns its eight children (all or none) and its
// display-list record, and deletes them with itself; flags are TWEMOctreeNodeFlag bits.
//
// Child order: the cell splits at its centre; with "low" = [min, c] and "high" = [c, max]
// on an axis, children 0..7 are (x, y, z) lll, hll, hhl, lhl, llh, hlh, hhh, lhh: the
// lower z half counter-clockwise from the minimum corner, then the upper half.
#include "foundation/KeptGLPictures.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMSimpleArray.h"

#include <atomic>
#include <cstdint>

class KVX_MeshRoot;

// The renderer's compiled drawing of one node. The renderer derives from it; the node
// only owns and deletes it.
class TWEMNodeDisplayList {
public:
    virtual ~TWEMNodeDisplayList() = default;
};

// Containment and overlap tolerance of the node tests.
constexpr float OctreeBoxTolerance = 1e-30f;

// Closed intervals on every axis.
inline bool OctreeBoxesOverlap(const float* minA, const float* maxA, const float* minB, const float* maxB)
{
    for (int i = 0; i < 3; ++i)
        if (maxA[i] < minB[i] || maxB[i] < minA[i]) return false;
    return true;
}

inline bool OctreePointInBox(const float* p, const float* min, const float* max)
{
    for (int i = 0; i < 3; ++i)
        if (!(p[i] >= min[i] - OctreeBoxTolerance && p[i] <= max[i] + OctreeBoxTolerance)) return false;
    return true;
}

template <class T>
class TWEMOctreeNode {
public:
    using DestroyCallback = void (*)(TWEMOctreeNode* node);

    TWEMOctreeNode() = default;
    // A child of parent (null for a root) over the given cell; mesh and destroy callback
    // come from the parent, the tight box starts as the cell.
    TWEMOctreeNode(TWEMOctreeNode* parent, KVX_MeshRoot* mesh, const float* cellMin, const float* cellMax)
        : Parent(parent), Mesh(parent ? parent->Mesh : mesh)
    {
        if (parent) {
            Depth = parent->Depth + 1;
            OnDestroy = parent->OnDestroy;
        }
        SetCell(cellMin, cellMax);
    }
    TWEMOctreeNode(const TWEMOctreeNode&) = delete;
    TWEMOctreeNode& operator=(const TWEMOctreeNode&) = delete;
    virtual ~TWEMOctreeNode()
    {
        DeleteDisplayList();
        if (OnDestroy) OnDestroy(this);
        DeleteChildren();
    }

    bool IsSplit() const { return (LoadFlags() & OctreeNodeSplit) != 0; }

    // Marks change while render workers read and clear them: no update may be lost.
    uint32_t LoadFlags() const
    {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(Flags)).load(std::memory_order_relaxed);
    }
    void SetFlags(uint32_t bits) { std::atomic_ref<uint32_t>(Flags).fetch_or(bits, std::memory_order_relaxed); }
    void ClearFlags(uint32_t bits) { std::atomic_ref<uint32_t>(Flags).fetch_and(~bits, std::memory_order_relaxed); }
    bool HasChildren() const { return Children[0] != nullptr; }

    // Cell and tight box both become [min, max].
    void SetCell(const float* min, const float* max)
    {
        for (int i = 0; i < 3; ++i) {
            CellMin[i] = TightMin[i] = min[i];
            CellMax[i] = TightMax[i] = max[i];
        }
    }

    // The cell of child i (child order above).
    void GetChildCell(int i, float* min, float* max) const
    {
        const int high[3] = {(i == 1 || i == 2 || i == 5 || i == 6) ? 1 : 0, (i & 2) ? 1 : 0, (i & 4) ? 1 : 0};
        for (int a = 0; a < 3; ++a) {
            const float c = (CellMin[a] + CellMax[a]) * 0.5f;
            min[a] = high[a] ? c : CellMin[a];
            max[a] = high[a] ? CellMax[a] : c;
        }
    }

    // Splits down to depth: a node at depth or deeper is a leaf.
    void Split(int32_t depth)
    {
        if (Depth >= depth) {
            Flags &= ~static_cast<uint32_t>(OctreeNodeSplit);
            return;
        }
        DeleteChildren();
        for (int i = 0; i < 8; ++i) {
            float min[3], max[3];
            GetChildCell(i, min, max);
            Children[i] = new TWEMOctreeNode(this, Mesh, min, max);
        }
        Flags |= OctreeNodeSplit;
        for (TWEMOctreeNode* child : Children) child->Split(depth);
    }

    // The node becomes a leaf: children (with their display lists) are deleted.
    void DeleteChildren()
    {
        for (TWEMOctreeNode*& child : Children) {
            delete child;
            child = nullptr;
        }
        Flags &= ~static_cast<uint32_t>(OctreeNodeSplit);
    }

    void DeleteDisplayList()
    {
        if (DisplayList) CountPlainListDrop();
        DropDisplayListForDamage();
    }
    // As DeleteDisplayList, for a change whose box the caller notes (NoteKeptGLPictureDamage).
    void DropDisplayListForDamage()
    {
        delete DisplayList;
        DisplayList = nullptr;
    }

    int32_t GetPolygonRangeCount() const { return PolygonStart < 0 ? 0 : PolygonEnd - PolygonStart; }
    int32_t GetVertexRangeCount() const { return VertexStart < 0 ? 0 : VertexEnd - VertexStart; }

    TWEMNodeDisplayList* DisplayList = nullptr; // owned
    bool BoundsSet = false;                     // boxes initialised in the current bounds pass
    TWEMSimpleArray<T> Vertices;                // collected while building, then emptied
    TWEMSimpleArray<T> Polygons;
    DestroyCallback OnDestroy = nullptr;
    int32_t Depth = 0;                 // 0 for the root
    int32_t Reserved0 = -1;
    uint32_t Flags = 0;
    TWEMOctreeNode* Parent = nullptr;  // null for the root
    TWEMOctreeNode* Children[8] = {};
    KVX_MeshRoot* Mesh = nullptr;
    float TightMin[3] = {}, TightMax[3] = {};   // what the node's polygons reach
    float CellMin[3] = {}, CellMax[3] = {};     // the node's cell of space
    float NormalMin[3] = {}, NormalMax[3] = {}; // range of its polygons' normals
    int32_t Reserved1 = 0;
    int32_t PolygonStart = -1, PolygonEnd = -1; // [start, end) of the visible polygon list
    int32_t VertexStart = -1, VertexEnd = -1;   // [start, end) of the visible vertex list
};
