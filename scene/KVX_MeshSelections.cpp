// The live selection of the scene mesh: vertex weights and polygon values, the conversion
// from the leading kind to the other, the selected lists with their flags, and the ring,
// soften, mirror and swap edits.
//
// Map of this file:
//   access    weights sized to the mesh, usable tests, the vertex-polygon table
//   mode      GetSelectionMode, CopySelectionTo, the two conversions
//   lists     BuildSelectionLists, SelectionChanged, leaf marks, painted marks
//   edits     set, clear, grow and shrink, soften, mirror, swap, use counts
//   measures  softened values, selected edges, base normals and artifacts
#include "scene/KVX_Mesh.h"

#include "core/KVX_Application.h"
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_Selection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// ==== access ====

namespace {

// The three thresholds are compared with a strict greater-than nearly everywhere, so 0.05 counts
// as strong, 0.0499 does not, and 0.0001 itself is not yet selected.
constexpr float MeshSelStrongWeight = 0.0499f;
constexpr float MeshSelSelectedWeight = 0.0001f;
// Tells zero from anything above it. Polygon values and leaf marks use this test, so a polygon at
// 0.00005 counts as selected where a vertex of that weight does not.
constexpr float MeshSelAnyWeight = 1e-30f;

// A NaN fails both comparisons and comes back unchanged.
float MeshSelClamp01(float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// What every pass reads. Vertices beyond Vertices (a borrowed weight array shorter than
// the mesh) count as unusable, so no pass reads or writes past an array.
struct MeshSelView {
    int32_t Vertices = 0;
    int32_t Polygons = 0;
    TWEMVertexRecord* Records = nullptr;
    int32_t* PolygonFlags = nullptr;
    TWEMPolygon* PolygonRecords = nullptr;
    float* Weights = nullptr;
    int32_t* const* PolygonsAround = nullptr; // vertex-polygon lists: count, then polygons

    bool HasVertex(int32_t v) const { return v >= 0 && v < Vertices; }
    // The range test has to come first, because it is what keeps Records[v] from being read out of
    // bounds.
    bool VertexUsable(int32_t v) const { return HasVertex(v) && !(Records[v].Flags & VertexHiddenOrLocked); }
    // Unlike VertexUsable this makes no range check, so p must already lie in 0..Polygons-1.
    bool PolygonUsable(int32_t p) const { return !(PolygonFlags[p] & PolygonHiddenOrLocked); }
    // Null means there is no table, and callers test for it. The index is not checked here, so v
    // must have passed HasVertex or come from a loop over the view.
    const int32_t* Around(int32_t v) const { return PolygonsAround ? PolygonsAround[v] : nullptr; }
};

// Brings the weights into memory, fits them to the mesh and refreshes the vertex-polygon table
// before taking raw pointers. The view owns nothing, so it must be taken again after anything that
// resizes the mesh or its weights or rebuilds the table.
MeshSelView MeshSelAccess(KVX_Mesh& mesh)
{
    MeshSelView view;
    KVX_VertexMap1D& weights = mesh.GetSelectionWeights();
    weights.PopFromVirtualMemory();
    const int32_t vertices = std::min(mesh.GetVCount(), mesh.GetVertexRecordCount());
    // A borrowed array is resized only when its capacity covers the mesh; otherwise its count
    // stays and the view shrinks instead. With 100 vertices and a borrowed array of count and
    // capacity 80, nothing is resized and Vertices becomes 80.
    if (weights.GetCount() != size_t(vertices) &&
        (!weights.IsExternal() || weights.GetExternalCapacity() >= size_t(vertices)))
        weights.Resize(size_t(vertices));
    view.Vertices = static_cast<int32_t>(std::min<size_t>(weights.GetCount(), size_t(vertices)));
    view.Polygons = mesh.GetPCount();
    view.Records = mesh.GetVertexRecords();
    view.PolygonFlags = mesh.GetPolygonFlags();
    view.PolygonRecords = mesh.GetPolygons();
    view.Weights = weights.GetData();
    // With no weight array every HasVertex test fails, so the vertex loops do nothing while
    // polygons stay reachable.
    if (!view.Weights) view.Vertices = 0;
    const TWEMBucketTable& table = mesh.GetVertexPolygonTable();
    // A key count that differs from the vertex count marks the table as stale. The table is held
    // by reference, so the test below reads its state after the build and accepts the lists only
    // if they cover every vertex in the view.
    if (table.KeyCount != mesh.GetVCount() || !table.Lists) mesh.BuildVertexPolygonTable();
    if (table.KeyCount >= view.Vertices) view.PolygonsAround = table.Lists;
    return view;
}

} // namespace

// ==== mode ====

int KVX_Mesh::GetSelectionMode()
{
    const KVX_Application* app = GetApplication();
    // Vertex mode is the fallback, both without an application and for any mode other than polygon
    // selection.
    return (app && app->SelectionMode == KVX_Selection::PolygonSelection) ? KVX_Selection::PolygonSelection
                                                                         : KVX_Selection::VertexSelection;
}

void KVX_Mesh::CopySelectionTo(KVX_Selection& selection)
{
    CopySelectionTo(selection, GetSelectionMode());
}

// Gives each polygon the smallest weight among its usable corners, so one unselected corner holds
// it at 0. Corners of 1, 0.5 and a locked 0.2 give 0.5, since the locked one is passed over. An
// unusable polygon, or one without usable corners, gets 0.
void KVX_Mesh::VertexToPolygonSelection()
{
    const MeshSelView view = MeshSelAccess(*this);
    for (int32_t p = 0; p < view.Polygons; ++p) {
        TWEMPolygon& polygon = view.PolygonRecords[p];
        float value = 0.0f;
        if (view.PolygonUsable(p)) {
            bool any = false;
            float lowest = 0.0f;
            for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c) {
                const int32_t v = CornerVertex(polygon, c);
                if (!view.VertexUsable(v)) continue;
                // The first usable corner seeds the minimum. Starting from the initial 0 instead
                // would pin every result at or below 0.
                lowest = any ? std::min(lowest, view.Weights[v]) : view.Weights[v];
                any = true;
            }
            if (any) value = MeshSelClamp01(lowest);
        }
        polygon.Selection = value;
    }
}

void KVX_Mesh::PolygonToVertexSelection()
{
    const MeshSelView view = MeshSelAccess(*this);
    // The maximum below builds on these zeros. Without the reset an old higher weight would
    // survive, and hidden or locked vertices, which the loop skips, would keep theirs.
    std::fill_n(view.Weights, view.Vertices, 0.0f);
    for (int32_t p = 0; p < view.Polygons; ++p) {
        if (!view.PolygonUsable(p)) continue;
        const TWEMPolygon& polygon = view.PolygonRecords[p];
        for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c) {
            const int32_t v = CornerVertex(polygon, c);
            if (view.VertexUsable(v)) view.Weights[v] = std::max(view.Weights[v], polygon.Selection);
        }
    }
}

// ==== lists ====

// Three passes keep the memory walks sequential: what each element's value says, in index
// order; which elements the leaves reach, in leaf order, touching one byte per element;
// then the flags and lists, in index order.
void KVX_Mesh::BuildSelectionLists()
{
    // The mode decides which kind is the source. In polygon mode the weights are derived before
    // the first pass reads them; in vertex mode the polygon values are rewritten from the weights.
    const bool polygonMode = GetSelectionMode() == KVX_Selection::PolygonSelection;
    // Vertex mode derives the polygon values in the polygon pass below, which walks the
    // same corners.
    if (polygonMode) PolygonToVertexSelection();

    SelectedVertices.clear();
    SelectedPolygons.clear();
    const MeshSelView view = MeshSelAccess(*this);
    // This can exceed view.Vertices when the weight array is short. The extra vertices still get
    // their flags refreshed, with a weight of 0.
    const int32_t vertices = std::min(GetVCount(), GetVertexRecordCount());
    const int32_t polygons = view.Polygons;
    TWEMVertexRecord* records = view.Records;
    int32_t* polygonFlags = view.PolygonFlags;
    LargestVertexWeight = 0.0f;

    const float* weights = view.Weights;
    const int32_t weighted = view.Vertices;
    // With a symmetry side set, flags and lists follow the mirrored weight of a vertex while the
    // stored weights stay as they are.
    const int32_t* mirror = GetSymmetrySide() != 0 ? GetActiveVertexMirrorMap1() : nullptr;
    auto weightOf = [&](int32_t v) {
        // A partner outside the weight array is ignored and the vertex falls back to its own
        // weight.
        if (mirror && mirror[v] >= 0 && mirror[v] < weighted) v = mirror[v];
        return (v >= 0 && v < weighted) ? weights[v] : 0.0f;
    };

    enum : uint8_t { MarkSelected = 1, MarkStrong = 2, MarkInLeaf = 4, MarkUsable = 8 };
    std::vector<uint8_t> vertexMarks(size_t(std::max(vertices, 0)));
    std::vector<uint8_t> polygonMarks(size_t(std::max(polygons, 0)));
    // In vertex mode, what each vertex, hidden and locked ones too, gives the polygons it is
    // a corner of, and whether its own weight counts for their values: read per corner
    // instead of its weight and record.
    std::vector<uint8_t> cornerMarks(polygonMode ? 0 : size_t(std::max(vertices, 0)));
    for (int32_t v = 0; v < vertices; ++v) {
        // The magnitude is tested, so a weight of -0.5 marks the vertex as selected and strong
        // just as 0.5 does.
        const float a = std::fabs(weightOf(v));
        const bool usable = !(records[v].Flags & VertexHiddenOrLocked);
        // Corner marks are looser than vertex marks: the threshold is 1e-30 instead of 0.0001, and
        // hidden vertices mark their polygons too. MarkUsable also asks for v < weighted, because
        // the polygon pass then reads weights[v] directly.
        if (!polygonMode)
            cornerMarks[size_t(v)] =
                uint8_t((a >= MeshSelAnyWeight ? MarkSelected : 0) | (a > MeshSelStrongWeight ? MarkStrong : 0) |
                        (usable && v < weighted ? MarkUsable : 0));
        // Unusable vertices keep a mark of 0, so they can neither enter the list nor make a leaf
        // hold selection.
        if (!usable) continue;
        vertexMarks[size_t(v)] = uint8_t((a > MeshSelSelectedWeight ? MarkSelected : 0) | (a > MeshSelStrongWeight ? MarkStrong : 0));
    }
    for (int32_t p = 0; p < polygons; ++p) {
        TWEMPolygon& polygon = view.PolygonRecords[p];
        uint8_t marks = 0;
        if (polygonMode) {
            marks = uint8_t((polygon.Selection > MeshSelAnyWeight ? MarkSelected : 0) |
                            (polygon.Selection > MeshSelStrongWeight ? MarkStrong : 0));
        } else {
            // As VertexToPolygonSelection: the smallest weight of the usable corners.
            const bool usable = view.PolygonUsable(p);
            bool any = false;
            float lowest = 0.0f;
            for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c) {
                const int32_t v = CornerVertex(polygon, c);
                if (v < 0 || v >= vertices) continue;
                const uint8_t corner = cornerMarks[size_t(v)];
                // Marks are joined over the corners while the value takes the minimum. A triangle
                // with weights 1, 0 and 0 is therefore marked selected and strong, yet its
                // Selection is 0.
                marks |= corner;
                if (!usable || !(corner & MarkUsable)) continue;
                // The value uses the corner's own stored weight, whereas the marks above came
                // through weightOf and may be the partner's.
                lowest = any ? std::min(lowest, weights[v]) : weights[v];
                any = true;
            }
            // Drops MarkUsable, which describes a corner and has no meaning for the polygon.
            marks &= MarkSelected | MarkStrong;
            polygon.Selection = any ? MeshSelClamp01(lowest) : 0.0f;
        }
        polygonMarks[size_t(p)] = marks;
    }

    std::vector<TWEMOctreeNode<int>*> leaves;
    GetLeafNodes(leaves);
    const int32_t visibleVertexCount = GetVisibleVertexCount();
    const int32_t* visibleVertices = GetVisibleVertices();
    const int32_t visiblePolygonCount = GetVisiblePolygonCount();
    const int32_t* visiblePolygons = GetVisiblePolygons();
    // Polygon mode marks a leaf for strong polygons only; vertex mode for any selected one.
    const uint8_t polygonLeafMark = polygonMode ? MarkStrong : MarkSelected;
    // Leaves hold ranges into the visible lists, clamped here to the list lengths. The loops run
    // to the end even once holds is true, because each element reached must get MarkInLeaf for the
    // last pass.
    for (TWEMOctreeNode<int>* leaf : leaves) {
        bool holds = false;
        for (int32_t i = std::max(leaf->VertexStart, 0); i < std::min(leaf->VertexEnd, visibleVertexCount); ++i) {
            const int32_t v = visibleVertices[i];
            if (v < 0 || v >= vertices) continue;
            vertexMarks[size_t(v)] |= MarkInLeaf;
            holds = holds || (vertexMarks[size_t(v)] & MarkSelected);
        }
        for (int32_t i = std::max(leaf->PolygonStart, 0); i < std::min(leaf->PolygonEnd, visiblePolygonCount); ++i) {
            const int32_t p = visiblePolygons[i];
            if (p < 0 || p >= polygons) continue;
            polygonMarks[size_t(p)] |= MarkInLeaf;
            holds = holds || (polygonMarks[size_t(p)] & polygonLeafMark);
        }
        // Both branches are needed: a leaf that held selection before the edit must lose the flag
        // once nothing in it qualifies.
        if (holds) leaf->SetFlags(OctreeNodeHoldsSelection);
        else leaf->ClearFlags(OctreeNodeHoldsSelection);
    }

    // Old selection flags are removed from every vertex, including those no leaf reaches, and set
    // again only where the marks allow. Walking by index gives an ascending list without
    // duplicates, even if two leaves contain the same vertex.
    for (int32_t v = 0; v < vertices; ++v) {
        int32_t flags = records[v].Flags & ~(VertexSelected | VertexSelectedKept | VertexStronglySelected);
        const uint8_t marks = vertexMarks[size_t(v)];
        // The usable test still matters although unusable vertices carry no selection marks: a
        // leaf may contain them, and their weight must not raise LargestVertexWeight.
        if ((marks & MarkInLeaf) && !(flags & VertexHiddenOrLocked)) {
            if (marks & MarkStrong) flags |= VertexStronglySelected;
            if (marks & MarkSelected) {
                flags |= VertexSelected | VertexSelectedKept;
                SelectedVertices.push_back(v);
            }
            LargestVertexWeight = std::max(LargestVertexWeight, weightOf(v));
        }
        records[v].Flags = flags;
    }
    // In polygon mode a value of 0.03 only tags and lists the polygon, while 0.5 also sets the
    // in-selection, touching and strong flags. In vertex mode one corner above the lowest
    // threshold is enough for tagged, touching and in-selection, and a strong corner adds the
    // strong flag.
    for (int32_t p = 0; p < polygons; ++p) {
        int32_t flags =
            polygonFlags[p] & ~(PolygonTagged | PolygonInSelection | PolygonTouchesSelection | PolygonStronglySelected);
        const uint8_t marks = polygonMarks[size_t(p)];
        if (marks & MarkInLeaf) {
            if (polygonMode) {
                if (marks & MarkStrong) flags |= PolygonInSelection | PolygonTouchesSelection | PolygonStronglySelected;
            } else if (marks & MarkStrong) {
                flags |= PolygonStronglySelected;
            }
            if (marks & MarkSelected) {
                flags |= PolygonTagged | (polygonMode ? 0 : PolygonTouchesSelection | PolygonInSelection);
                SelectedPolygons.push_back(p);
            }
        }
        polygonFlags[p] = flags;
    }
    // Set last, once flags, lists and leaves agree. ClearSelection relies on it to decide whether
    // an empty list can be believed.
    SelectionListsValid = true;
}

// To be called after values of the leading kind were edited. With lists, everything is rebuilt;
// without them, only the other kind and the leaf flags are brought up to date, and the lists are
// declared stale.
void KVX_Mesh::SelectionChanged(bool withLists)
{
    InvalidateDisplayLists();
    // The rebuild converts and marks the leaves itself.
    if (withLists) {
        BuildSelectionLists();
        return;
    }
    SelectionListsValid = false;
    if (GetSelectionMode() == KVX_Selection::PolygonSelection)
        PolygonToVertexSelection();
    else
        VertexToPolygonSelection();
    // Must follow the conversion, because it looks at both weights and polygon values and would
    // otherwise mark leaves by the old values of the derived kind.
    MarkSelectedOctreeNodes();
}

// The lighter counterpart of the leaf pass in BuildSelectionLists: it reads stored values
// directly, without mirroring or a usable test, and leaves element flags and lists alone. A leaf
// is settled by its first value above 1e-30, so both scans stop there.
void KVX_Mesh::MarkSelectedOctreeNodes()
{
    const MeshSelView view = MeshSelAccess(*this);
    std::vector<TWEMOctreeNode<int>*> leaves;
    GetLeafNodes(leaves);
    if (leaves.empty()) return;
    const int32_t visibleVertexCount = GetVisibleVertexCount();
    const int32_t* visibleVertices = GetVisibleVertices();
    const int32_t visiblePolygonCount = GetVisiblePolygonCount();
    const int32_t* visiblePolygons = GetVisiblePolygons();
    for (TWEMOctreeNode<int>* leaf : leaves) {
        bool holds = false;
        for (int32_t i = std::max(leaf->PolygonStart, 0); !holds && i < std::min(leaf->PolygonEnd, visiblePolygonCount); ++i) {
            const int32_t p = visiblePolygons[i];
            holds = p >= 0 && p < view.Polygons && view.PolygonRecords[p].Selection > MeshSelAnyWeight;
        }
        for (int32_t i = std::max(leaf->VertexStart, 0); !holds && i < std::min(leaf->VertexEnd, visibleVertexCount); ++i) {
            const int32_t v = visibleVertices[i];
            holds = view.HasVertex(v) && view.Weights[v] > MeshSelAnyWeight;
        }
        if (holds) leaf->SetFlags(OctreeNodeHoldsSelection);
        else leaf->ClearFlags(OctreeNodeHoldsSelection);
    }
}

// Leaf marks are cleared on each call, but the walk over all polygons is skipped unless
// PaintedPolygonsPresent is set. Code that sets PolygonPainted must therefore set that member too,
// or the flags stay behind.
void KVX_Mesh::ClearPaintedMarks()
{
    std::vector<TWEMOctreeNode<int>*> leaves;
    GetLeafNodes(leaves);
    for (TWEMOctreeNode<int>* leaf : leaves) leaf->ClearFlags(OctreeNodePaintMarkA | OctreeNodePaintMarkB);
    if (!PaintedPolygonsPresent) return;
    int32_t* flags = GetPolygonFlags();
    for (int32_t p = 0; p < GetPCount(); ++p) flags[p] &= ~PolygonPainted;
    PaintedPolygonsPresent = false;
}

// ==== edits ====

void KVX_Mesh::SetVertexSelection(int32_t v, float w)
{
    const MeshSelView view = MeshSelAccess(*this);
    if (!view.HasVertex(v)) return;
    const int32_t master = view.Records[v].WeldMaster;
    // On a welded mesh a vertex that is not its own master takes the master's current weight and w
    // is ignored, so the master has to be set first. If master 4 holds 0.2, setting vertex 9
    // welded to it to 1 stores 0.2. The weight is not clamped, and lists and polygon values do not
    // follow.
    view.Weights[v] = (IsWelded() && master != v && view.HasVertex(master)) ? view.Weights[master] : w;
}

// Hands out the live array, with count as the number of weights that may be written; it can be
// below the mesh's vertex count, or 0. After writing, the caller must run SelectionChanged to
// bring polygon values, flags and leaves into line.
float* KVX_Mesh::GetEditableSelectionWeights(int32_t& count)
{
    const MeshSelView view = MeshSelAccess(*this);
    count = view.Vertices;
    return view.Weights;
}

void KVX_Mesh::ClearSelection()
{
    InvalidateDisplayLists();
    const MeshSelView view = MeshSelAccess(*this);
    // A valid empty list lets the walk be skipped; a stale one proves nothing, so everything is
    // zeroed. Only values change here: the lists, element flags and leaf marks stay until the next
    // rebuild.
    if (!SelectionListsValid || !SelectedVertices.empty()) std::fill_n(view.Weights, view.Vertices, 0.0f);
    if (!SelectionListsValid || !SelectedPolygons.empty())
        for (int32_t p = 0; p < view.Polygons; ++p) view.PolygonRecords[p].Selection = 0.0f;
}

namespace {

// One ring of grow (Shrink false: the largest value) or shrink (the smallest, open borders
// reading 0) over the visible elements of the leading kind. Every new value comes from a
// copy of the old ones in which unusable elements read as a value pick never chooses, and
// the elements are visited in index order, so the walks stay sequential.
template <bool Shrink>
void MeshSelRing(KVX_Mesh& mesh)
{
    const MeshSelView view = MeshSelAccess(mesh);
    // The neutral value for pick: minus infinity never wins a maximum and plus infinity never wins
    // a minimum. It cannot end up as a result, since each written element starts from its own
    // finite value or 0.
    constexpr float Never = Shrink ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    auto pick = [](float a, float b) { return Shrink ? std::min(a, b) : std::max(a, b); };
    if (KVX_Mesh::GetSelectionMode() == KVX_Selection::VertexSelection) {
        const int32_t n = mesh.GetVisibleVertexCount();
        const int32_t* list = mesh.GetVisibleVertices();
        // Marking the visible vertices first lets the main loop run in index order instead of the
        // order of the visible list.
        std::vector<uint8_t> listed(size_t(view.Vertices));
        for (int32_t i = 0; i < n; ++i)
            if (view.HasVertex(list[i])) listed[size_t(list[i])] = 1;
        std::vector<float> old(size_t(view.Vertices));
        // Reading from this copy keeps the step to one ring. With in-place reads a value just
        // written would spread on to vertices with higher indices in the same call.
        for (int32_t v = 0; v < view.Vertices; ++v) old[size_t(v)] = view.VertexUsable(v) ? view.Weights[v] : Never;
        for (int32_t v = 0; v < view.Vertices; ++v) {
            if (!listed[size_t(v)] || !view.VertexUsable(v)) continue;
            // Starting a border vertex at 0 makes a shrink eat in from open edges even when the
            // whole mesh is selected.
            float value = (Shrink && (view.Records[v].Flags & VertexBorder)) ? 0.0f : old[size_t(v)];
            if (const int32_t* around = view.Around(v))
                for (int32_t k = 1; k <= around[0]; ++k) {
                    const TWEMPolygon& polygon = view.PolygonRecords[around[k]];
                    // All corners of the surrounding polygons are neighbours, diagonals included.
                    // On a grid of quads, growing a single vertex of weight 1 gives a 3 by 3 block
                    // of ones.
                    for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                        const int32_t u = mesh.CornerVertex(polygon, c);
                        if (view.HasVertex(u)) value = pick(value, old[size_t(u)]);
                    }
                }
            view.Weights[v] = value;
        }
        return;
    }
    const int32_t n = mesh.GetVisiblePolygonCount();
    const int32_t* list = mesh.GetVisiblePolygons();
    std::vector<uint8_t> listed(size_t(view.Polygons));
    for (int32_t i = 0; i < n; ++i)
        if (list[i] >= 0 && list[i] < view.Polygons) listed[size_t(list[i])] = 1;
    std::vector<float> old(size_t(view.Polygons));
    for (int32_t p = 0; p < view.Polygons; ++p)
        old[size_t(p)] = view.PolygonUsable(p) ? view.PolygonRecords[p].Selection : Never;
    for (int32_t p = 0; p < view.Polygons; ++p) {
        if (!listed[size_t(p)] || !view.PolygonUsable(p)) continue;
        TWEMPolygon& polygon = view.PolygonRecords[p];
        float value = old[size_t(p)];
        // A single corner on an open border is enough to start the polygon at 0 when shrinking.
        // For growing, the loop condition is false at once.
        for (int32_t c = 0; Shrink && c < polygon.CornerCount; ++c) {
            const int32_t v = mesh.CornerVertex(polygon, c);
            if (view.HasVertex(v) && (view.Records[v].Flags & VertexBorder)) value = 0.0f;
        }
        for (int32_t c = 0; c < polygon.CornerCount; ++c) {
            const int32_t v = mesh.CornerVertex(polygon, c);
            const int32_t* around = view.HasVertex(v) ? view.Around(v) : nullptr;
            if (!around) continue;
            // Neighbours are the polygons sharing at least one corner, not just an edge. The
            // polygon finds itself in these lists too, which changes nothing for a minimum or
            // maximum.
            for (int32_t k = 1; k <= around[0]; ++k) value = pick(value, old[size_t(around[k])]);
        }
        polygon.Selection = MeshSelClamp01(value);
    }
}

// kind 1 keeps at least own, kind 2 at most own.
float MeshSelByKind(float own, float value, int kind)
{
    if (kind == 1) return std::max(own, value);
    if (kind == 2) return std::min(own, value);
    // Any other kind takes the new value as it is. With own 0.6 and value 0.4, kind 1 gives 0.6,
    // while kind 2 and the rest give 0.4.
    return value;
}

// usable(u) for a vertex u in the view, value(q) for a polygon q: the tests and values
// the passes read, from the records or from compact copies of them.
template <class Usable>
float MeshSelSoftenedVertexWith(const KVX_Mesh& mesh, const MeshSelView& view, int32_t v, int kind, Usable usable)
{
    // Averages the usable corners of each polygon around v, so a neighbour shared by two polygons
    // weighs double. On a quad grid with v at 1 and the rest at 0, four quads give 16 corners,
    // four of them v itself, and the average is 4/16 = 0.25.
    float sum = 0.0f;
    int32_t count = 0;
    if (const int32_t* around = view.Around(v)) {
        int32_t previous = -1;
        for (int32_t k = 1; k <= around[0]; ++k) {
            const int32_t p = around[k];
            // Comparing with the previous entry alone is enough only while repeats of a polygon
            // stand next to each other in the list.
            if (p == previous) continue; // listed once per corner on v
            previous = p;
            const TWEMPolygon& polygon = view.PolygonRecords[p];
            bool selfSeen = false;
            for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                const int32_t u = mesh.CornerVertex(polygon, c);
                if (!view.HasVertex(u) || !usable(u)) continue;
                // A polygon that uses v on several corners still counts v's own weight once.
                if (u == v) {
                    if (selfSeen) continue;
                    selfSeen = true;
                }
                sum += view.Weights[u];
                ++count;
            }
        }
    }
    // Without any usable corner the average is 0, so kind 1 keeps the old weight and the others
    // drop to 0, or lower if own is negative under kind 2.
    return MeshSelByKind(view.Weights[v], count ? sum / float(count) : 0.0f, kind);
}

float MeshSelSoftenedVertex(const KVX_Mesh& mesh, const MeshSelView& view, int32_t v, int kind)
{
    if (!view.HasVertex(v)) return 0.0f;
    return MeshSelSoftenedVertexWith(mesh, view, v, kind, [&view](int32_t u) { return view.VertexUsable(u); });
}

template <class Usable, class Value>
float MeshSelSoftenedPolygonWith(const KVX_Mesh& mesh, const MeshSelView& view, int32_t p, float amount, int kind,
                                 Usable usable, Value value)
{
    // Averages the usable polygons around each corner, so p counts once per corner and an edge
    // neighbour twice. In a quad grid with p at 1 and the rest at 0 the average is 4/16 = 0.25;
    // amount 0.5 then gives 1 + (0.25 - 1) * 0.5 = 0.625. The result is not clamped here.
    const TWEMPolygon& polygon = view.PolygonRecords[p];
    float sum = 0.0f;
    int32_t count = 0;
    for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c) {
        const int32_t v = mesh.CornerVertex(polygon, c);
        const int32_t* around = view.HasVertex(v) ? view.Around(v) : nullptr;
        if (!around) continue;
        int32_t previous = -1;
        for (int32_t k = 1; k <= around[0]; ++k) {
            const int32_t q = around[k];
            if (q == previous || !usable(q)) continue;
            previous = q;
            sum += value(q);
            ++count;
        }
    }
    const float own = value(p);
    const float average = count ? sum / float(count) : 0.0f;
    return MeshSelByKind(own, own + (average - own) * amount, kind);
}

float MeshSelSoftenedPolygon(const KVX_Mesh& mesh, const MeshSelView& view, int32_t p, float amount, int kind)
{
    if (p < 0 || p >= view.Polygons) return 0.0f;
    // Reads the live records, which suits a single query; SoftenSelection passes its own copies
    // because it replaces all values.
    return MeshSelSoftenedPolygonWith(
        mesh, view, p, amount, kind, [&view](int32_t q) { return view.PolygonUsable(q); },
        [&view](int32_t q) { return view.PolygonRecords[q].Selection; });
}

// pair (t, p) for every usable visible polygon t whose partner p exists and is not t;
// -1 means no partner.
template <class Pair>
void MeshSelPolygonPartners(KVX_Mesh& mesh, const MeshSelView& view, const int32_t* partners, Pair pair)
{
    const int32_t n = mesh.GetVisiblePolygonCount();
    const int32_t* list = mesh.GetVisiblePolygons();
    for (int32_t i = 0; partners && i < n; ++i) {
        const int32_t t = list[i];
        // Only t has to be visible and usable. The partner needs just a valid index, so the
        // callback may meet a hidden or locked p.
        if (t < 0 || t >= view.Polygons || !view.PolygonUsable(t)) continue;
        const int32_t p = partners[t];
        if (p == t || p < 0 || p >= view.Polygons) continue;
        pair(view.PolygonRecords[t], view.PolygonRecords[p]);
    }
}

} // namespace

// Changes only the values of the leading kind. The other kind, the lists and the flags stay as
// they were until SelectionChanged or BuildSelectionLists runs; the same holds for
// ShrinkSelection.
void KVX_Mesh::GrowSelection()
{
    MeshSelRing<false>(*this);
}

void KVX_Mesh::ShrinkSelection()
{
    MeshSelRing<true>(*this);
}

// Softens the kind of the current mode, or both when derived is set. The two parts are
// independent: polygons are averaged from their own old values, not from the vertex weights just
// softened.
void KVX_Mesh::SoftenSelection(int kind, bool derived)
{
    const MeshSelView view = MeshSelAccess(*this);
    TWEMThreadCruncher& pool = GetThreadCruncher();
    const bool polygonMode = GetSelectionMode() == KVX_Selection::PolygonSelection;
    // The neighbours' usability and values are read from compact copies, one byte and
    // one float per element, instead of from their whole records all over the mesh.
    const bool vertices = derived || !polygonMode, polygons = derived || polygonMode;
    // Both parts share the usable and next buffers one after the other, so the buffers are sized
    // for the larger of the kinds in use.
    const size_t elements = size_t(std::max(vertices ? view.Vertices : 0, polygons ? view.Polygons : 0));
    // Every element is written before it is read: left uninitialised.
    std::unique_ptr<unsigned char[]> usable(new unsigned char[elements]);
    std::unique_ptr<float[]> next(new float[elements]);
    if (vertices) {
        pool.ParallelFor(view.Vertices, [&](int32_t begin, int32_t end) {
            for (int32_t v = begin; v < end; ++v) usable[size_t(v)] = view.VertexUsable(v) ? 1 : 0;
        });
        // Has no range check of its own; the averaging tests HasVertex before calling it.
        auto vertexUsable = [&usable](int32_t u) { return usable[size_t(u)] != 0; };
        // Threads read the old weights and write only to next, so the result does not depend on
        // how the range is split. Hidden and locked vertices come out as 0, not with their former
        // weight.
        pool.ParallelFor(view.Vertices, [&](int32_t begin, int32_t end) {
            for (int32_t v = begin; v < end; ++v)
                next[size_t(v)] = usable[size_t(v)] ? MeshSelSoftenedVertexWith(*this, view, v, kind, vertexUsable) : 0.0f;
        });
        // Must wait until all averages are done, because the loop above still reads view.Weights.
        std::copy_n(next.get(), view.Vertices, view.Weights);
    }
    if (!polygons) return;

    // Here the old values get a copy of their own, and usable is refilled, since it may still
    // describe vertices.
    std::unique_ptr<float[]> values(new float[size_t(view.Polygons)]);
    pool.ParallelFor(view.Polygons, [&](int32_t begin, int32_t end) {
        for (int32_t p = begin; p < end; ++p) {
            usable[size_t(p)] = view.PolygonUsable(p) ? 1 : 0;
            values[size_t(p)] = view.PolygonRecords[p].Selection;
        }
    });
    auto polygonUsable = [&usable](int32_t q) { return usable[size_t(q)] != 0; };
    auto polygonValue = [&values](int32_t q) { return values[size_t(q)]; };
    // An amount of 1 makes the blend the full average, which kind may then limit against the old
    // value before the clamp.
    pool.ParallelFor(view.Polygons, [&](int32_t begin, int32_t end) {
        for (int32_t p = begin; p < end; ++p)
            next[size_t(p)] = usable[size_t(p)] ? MeshSelClamp01(MeshSelSoftenedPolygonWith(*this, view, p, 1.0f, kind,
                                                                                             polygonUsable, polygonValue))
                                                : 0.0f;
    });
    pool.ParallelFor(view.Polygons, [&](int32_t begin, int32_t end) {
        for (int32_t p = begin; p < end; ++p) view.PolygonRecords[p].Selection = next[size_t(p)];
    });
}

void KVX_Mesh::MirrorSelection(bool useB)
{
    // The maps must be built before their pointers are fetched below.
    EnsureMirrorMaps();
    const MeshSelView view = MeshSelAccess(*this);
    if (GetSelectionMode() == KVX_Selection::VertexSelection) {
        const int32_t* a = GetVertexMirrorMapA();
        const int32_t* b = GetVertexMirrorMapB();
        const int32_t* partners = useB ? b : a;
        const int32_t n = GetVisibleVertexCount();
        const int32_t* list = GetVisibleVertices();
        for (int32_t i = 0; a && b && i < n; ++i) {
            const int32_t t = list[i];
            if (!view.VertexUsable(t)) continue;
            const int32_t p = partners[t];
            // Where both maps name the same partner, t keeps its weight. The copy is made in
            // place, so a partner already written earlier in this loop passes on its new weight.
            if (p == t || !view.HasVertex(p) || a[t] == b[t]) continue;
            view.Weights[t] = view.Weights[p];
        }
    } else {
        MeshSelPolygonPartners(*this, view, useB ? GetPolygonMirrorMapB() : GetPolygonMirrorMapA(),
                               [](TWEMPolygon& t, TWEMPolygon& p) { t.Selection = MeshSelClamp01(p.Selection); });
    }
    // Derives the other kind from the mirrored values and refreshes lists, flags and leaves, so
    // callers need no separate SelectionChanged for those.
    BuildSelectionLists();
}

void KVX_Mesh::SwapSelectionSides()
{
    EnsureMirrorMaps();
    const MeshSelView view = MeshSelAccess(*this);
    const int32_t vn = GetVisibleVertexCount();
    const int32_t* visible = GetVisibleVertices();
    for (int32_t i = 0; i < vn; ++i)
        if (view.HasVertex(visible[i])) view.Records[visible[i]].Flags &= ~VertexSelected;
    if (GetSelectionMode() == KVX_Selection::VertexSelection) {
        const int32_t* partners = GetVertexMirrorMapB();
        for (int32_t i = 0; partners && i < vn; ++i) {
            const int32_t t = visible[i];
            if (!view.VertexUsable(t)) continue;
            const int32_t p = partners[t];
            if (p == t || !view.HasVertex(p)) continue;
            // The exchange takes effect at once, so a pair that map B names from both ends would
            // be swapped back when its second vertex is visited. The partner may be hidden or
            // locked.
            std::swap(view.Weights[t], view.Weights[p]);
        }
    } else {
        MeshSelPolygonPartners(*this, view, GetPolygonMirrorMapB(), [](TWEMPolygon& t, TWEMPolygon& p) {
            // The old value is kept because the next line overwrites it before the partner can
            // take it.
            const float old = t.Selection;
            t.Selection = MeshSelClamp01(p.Selection);
            p.Selection = MeshSelClamp01(old);
        });
    }
    BuildSelectionLists();
}

void KVX_Mesh::BeginUsingSelection(KVX_Selection& selection)
{
    selection.BeginUsing("BeginUsingSelection");
}

void KVX_Mesh::EndUsingSelection(KVX_Selection& selection)
{
    selection.EndUsing("EndUsingSelection");
}

// ==== measures ====

float KVX_Mesh::GetSoftenedVertexWeight(int32_t v, float /*amount*/, int kind)
{
    // The amount has no effect for vertices: they always get the full average, subject to kind.
    // Nothing is stored, and a hidden or locked v is still measured.
    return MeshSelSoftenedVertex(*this, MeshSelAccess(*this), v, kind);
}

float KVX_Mesh::GetSoftenedPolygonSelection(int32_t p, float amount, int kind)
{
    return MeshSelSoftenedPolygon(*this, MeshSelAccess(*this), p, amount, kind);
}

// Measures from each selected vertex to the other corners of its polygons, whether those are
// selected or not. Diagonals count as well: a unit square with a selected corner gives a shortest
// of 1 and a longest of about 1.414. With nothing selected both stay 0.
void KVX_Mesh::MeasureSelectedEdges()
{
    LongestSelectedEdge = ShortestSelectedEdge = 0.0f;
    PrepareSelectionLists();
    const MeshSelView view = MeshSelAccess(*this);
    KVX_VertexMap3D& working = GetWorkingPositions();
    working.PopFromVirtualMemory();
    const float* positions = working.GetData();
    // Vertices without a working position are left out, which keeps every index below inside the
    // position array.
    const int32_t placed = positions ? static_cast<int32_t>(std::min<size_t>(working.GetCount(), size_t(view.Vertices)))
                                     : 0;
    bool first = true;
    for (const int32_t b : SelectedVertices) {
        const int32_t* around = b < placed ? view.Around(b) : nullptr;
        if (!around) continue;
        for (int32_t k = 1; k <= around[0]; ++k) {
            const TWEMPolygon& polygon = view.PolygonRecords[around[k]];
            for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                const int32_t d = CornerVertex(polygon, c);
                if (d == b || d < 0 || d >= placed) continue;
                const float dx = positions[3 * size_t(d)] - positions[3 * size_t(b)];
                const float dy = positions[3 * size_t(d) + 1] - positions[3 * size_t(b) + 1];
                const float dz = positions[3 * size_t(d) + 2] - positions[3 * size_t(b) + 2];
                const float e = std::sqrt(dx * dx + dy * dy + dz * dz);
                LongestSelectedEdge = std::max(LongestSelectedEdge, e);
                // The first length replaces the initial 0, which would otherwise win every
                // minimum.
                ShortestSelectedEdge = first ? e : std::min(ShortestSelectedEdge, e);
                first = false;
            }
        }
    }
}

void KVX_Mesh::ComputeBaseNormals(float* vertexNormals, float* polygonNormals)
{
    KVX_VertexMap3D& base = GetBasePositions();
    base.PopFromVirtualMemory();
    // ComputeNormalsOf takes the polygon array before the vertex array, the reverse of this
    // method's own parameters.
    ComputeNormalsOf(base.GetData(), static_cast<int32_t>(base.GetCount()), polygonNormals, vertexNormals);
}

// Compares how far the vertex normal leans from the surrounding polygon normals now and in the
// base shape, taking the widest angle of each. Widest angles of 0.2 before and 0.9 now give 0.7.
// The current normals are read as they stand, so they must be up to date.
float KVX_Mesh::ArtifactMeasure(int32_t v, const float* baseVertexNormals, const float* basePolygonNormals)
{
    const int32_t* around = GetVertexPolygons(v);
    KVX_VertexMap3D& vertexNormals = GetVertexNormals();
    KVX_VertexMap3D& polygonNormals = GetPolygonNormals();
    // The base arrays carry no length, so they must hold three floats for v and for each polygon
    // around it.
    if (!around || !baseVertexNormals || !basePolygonNormals || size_t(v) >= vertexNormals.GetCount()) return 0.0f;
    // The angle of two unit normals, their dot product held to 0..1 against rounding.
    const auto angle = [](const float* a, const float* b) {
        // Taking the absolute value makes opposite normals count as parallel, so angles run from 0
        // to a quarter turn, about 1.571 radians.
        const float d = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
        return std::acos(std::min(d, 1.0f));
    };
    float before = 0.0f, now = 0.0f;
    for (int32_t k = 1; k <= around[0]; ++k) {
        const int32_t p = around[k];
        if (p < 0 || p >= GetPCount() || size_t(p) >= polygonNormals.GetCount()) continue;
        before = std::max(before, angle(baseVertexNormals + 3 * size_t(v), basePolygonNormals + 3 * size_t(p)));
        now = std::max(now, angle(vertexNormals.GetElement(size_t(v)), polygonNormals.GetElement(size_t(p))));
    }
    // Angles are in radians, so a change of more than 1 is cut to 1. If no polygon passed the
    // tests, both maxima are 0 and so is the result.
    return std::clamp(std::fabs(now - before), 0.0f, 1.0f);
}
