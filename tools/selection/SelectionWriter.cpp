/*
 * Caches one mesh's arrays in Bind, then reads and writes through those raw pointers, so Bind must
 * come first and be repeated once the mesh's arrays move or change size. Write stores a weight
 * and, in polygon mode, carries it to the surrounding polygons, but requests no redraw. That takes
 * a separate MarkChanged, which walks the same vertex-polygon lists and marks octree nodes from
 * leaf to root.
 */
#include "tools/selection/SelectionWriter.h"

#include "mesh/MeshFlags.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Selection.h"

#include <algorithm>

void KVX_SelectionWriter::Bind(KVX_Mesh& mesh)
{
    Mesh = &mesh;
    // Built before any list is read: building reorders the visible lists.
    if (!mesh.HasOctree()) mesh.BuildOctree();
    // Sized to the mesh and back from virtual memory; the vertex-polygon table is built.
    Weights = mesh.GetEditableSelectionWeights(Count);
    Records = mesh.GetVertexRecords();
    RecordCount = mesh.GetVertexRecordCount();
    // HasVertex tests against Count alone, so the smaller size keeps both Weights[v] and
    // Records[v] in range.
    Count = std::min(Count, RecordCount);
    Polygons = mesh.GetPolygons();
    PolygonFlags = mesh.GetPolygonFlags();
    PolygonCount = mesh.GetPCount();
    Welded = mesh.IsWelded();
    const TWEMBucketTable& table = mesh.GetVertexPolygonTable();
    // A table with too few keys is dropped whole: Around then returns null, Write changes only the
    // weight and MarkChanged does nothing.
    VertexPolygons = table.Lists && table.KeyCount >= Count ? table.Lists : nullptr;
    PolygonMode = KVX_Mesh::GetSelectionMode() == KVX_Selection::PolygonSelection;
    LeafOf = mesh.GetPolygonLeafNumbers();
    Leaves = &mesh.GetLeaves();
}

bool KVX_SelectionWriter::IsUsableVertex(int32_t v) const
{
    return HasVertex(v) && !(Records[v].Flags & VertexHiddenOrLocked);
}

bool KVX_SelectionWriter::IsUsablePolygon(int32_t p) const
{
    return p >= 0 && p < PolygonCount && !(PolygonFlags[p] & PolygonHiddenOrLocked);
}

int32_t KVX_SelectionWriter::CornerCount(int32_t p) const
{
    return p >= 0 && p < PolygonCount && Polygons[p].Corners ? Polygons[p].CornerCount : 0;
}

// Checks neither p nor c; c must lie below CornerCount(p), which is 0 for a bad polygon.
int32_t KVX_SelectionWriter::Corner(int32_t p, int32_t c) const
{
    const int32_t stored = Polygons[p].Corners[c].Vertex;
    const int32_t v = Welded && stored >= 0 && stored < RecordCount ? Records[stored].WeldMaster : stored;
    return HasVertex(v) ? v : -1;
}

void KVX_SelectionWriter::Write(int32_t v, float w, bool lowering)
{
    if (!HasVertex(v)) return;
    Weights[v] = w;
    if (!PolygonMode) return;
    const int32_t* around = Around(v);
    for (int32_t k = 1; around && k <= around[0]; ++k) {
        const int32_t p = around[k];
        if (!IsUsablePolygon(p)) continue;
        const float value = Polygons[p].Selection;
        // With value 0.6 and w 0.3, lowering gives 0.3, while raising keeps 0.6.
        Polygons[p].Selection = std::clamp(lowering ? std::min(w, value) : std::max(value, w), 0.0f, 1.0f);
    }
}

void KVX_SelectionWriter::MarkPolygonNodes(int32_t p)
{
    if (!LeafOf || !Leaves || p < 0 || p >= PolygonCount) return;
    const int32_t leaf = LeafOf[p];
    if (leaf < 0 || size_t(leaf) >= Leaves->size()) return;
    TWEMOctreeNode<int>* node = (*Leaves)[size_t(leaf)];
    // A leaf marked since it was last drawn had its chain marked with it.
    if ((node->LoadFlags() & OctreeNodePaintMarkA) && !node->DisplayList) return;
    // Must run up to the root, because the early return above takes a marked leaf as proof that
    // its ancestors are marked.
    for (; node; node = node->Parent) {
        node->SetFlags(OctreeNodePaintMarkA);
        node->DeleteDisplayList();
    }
}

void KVX_SelectionWriter::MarkChanged(int32_t v)
{
    const int32_t* around = Around(v);
    for (int32_t k = 1; around && k <= around[0]; ++k) {
        const int32_t p = around[k];
        // Locked polygons are marked too, although Write leaves their values alone.
        if (p < 0 || p >= PolygonCount || (PolygonFlags[p] & PolygonHidden)) continue;
        PolygonFlags[p] |= PolygonPainted;
        Mesh->PaintedPolygonsPresent = true;
        MarkPolygonNodes(p);
    }
}
