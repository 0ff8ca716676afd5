// The dab of the path selection brushes over every object and the weight of one vertex
// against the path.
//
// Map of this file:
//   SelectionPath
//   KVX_DefaultBrush        construction, the normalised dab, the octree dab, write-back
//   KVX_PathSelectionBrush  options, the mesh in hand, weighing a vertex, the path weight
#include "tools/selection/KVX_DefaultBrush.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_GL_Texture.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Brush_V4.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>

// Shared state: WeightAt reads it for each vertex, so the path has to be set before
// ApplyNormalisedDab and may be freed only once that has returned, mirrored dabs included.
KVX_SelectionPath SelectionPath;

namespace default_brush {

constexpr float Pi = 3.14159265358979f;
// Weights below this count as none, and the peak has to exceed it before Strength is divided by
// it.
constexpr float NoWeight = 1e-30f;

KVX_WorkerManager* Managers()
{
    return GetManagers();
}

} // namespace default_brush

// ==== SelectionPath ====

void KVX_SelectionPath::Set(std::vector<float> points)
{
    Points = std::move(points);
    Outline.Build(Points.data(), Count());
}

// Flipping a float's sign loses nothing, so a second call with the same flags restores the points
// exactly. The outline is a prepared copy and has to be rebuilt after the points change.
void KVX_SelectionPath::Negate(bool x, bool y)
{
    for (size_t i = 0; i + 1 < Points.size(); i += 2) {
        if (x) Points[i] = -Points[i];
        if (y) Points[i + 1] = -Points[i + 1];
    }
    Outline.Build(Points.data(), Count());
}

void KVX_SelectionPath::Free()
{
    Points.clear();
    Points.shrink_to_fit();
    Outline.Clear();
}

// ==== KVX_DefaultBrush ====

KVX_DefaultBrush::KVX_DefaultBrush()
{
    SetName("%s", "");
    SetDescription("%s", "");
    IconTexture = FindTexture("Selection");
    PeakWeight = WeightScale = 0.0f;
}

KVX_DefaultBrush::~KVX_DefaultBrush() = default;

// Runs ApplyDab twice, with MeasuringPass telling ApplyToVertex whether to record or to write.
// With Strength 0.5 and a strongest weight of 0.25, WeightScale becomes 2, and a vertex that
// weighed 0.1 is applied as 0.2.
bool KVX_DefaultBrush::ApplyNormalisedDab(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    PeakWeight = 0.0f;
    WeightScale = 0.0f;
    MeasuringPass = 1;
    ApplyDab(mesh, viewport, x, y);
    MeasuringPass = 0;
    if (!(PeakWeight > default_brush::NoWeight)) return false;
    WeightScale = GetStrength() / PeakWeight;
    ApplyDab(mesh, viewport, x, y);
    return true;
}

std::vector<TWEMOctreeNode<int>*>& KVX_DefaultBrush::CollectRegionNodes(KVX_Mesh& mesh, KVX_Viewport* viewport)
{
    KVX_WorkerManager* managers = default_brush::Managers();
    // Without a culling manager the method counts as 0, which leaves back-facing leaves in the
    // list.
    const int32_t method = managers && managers->CullingManager ? managers->CullingManager->GetCullingMethod() : 0;
    const bool cull = !mesh.IsRenderDoubleSided() && method >= 1;
    if (!mesh.HasOctree()) mesh.BuildOctree();
    const float min[2] = {Region[0], Region[1]}, max[2] = {Region[2], Region[3]};
    return KVX_ViewportManager::CollectOctreeNodes(RegionNodes, &mesh, viewport, mesh.GetOctree(), false, cull, true,
                                                   min, max);
}

// For each mesh the order is BeginMesh, the vertex loop, EndMesh, Writer.Release: the loop and
// EndMesh both work through the writer, so it is released last. The path brushes match the two
// passes by visiting order, so objects, leaves and vertices have to come in the same sequence both
// times.
bool KVX_DefaultBrush::ApplyDab(KVX_Mesh*, KVX_Viewport* viewport, float x, float y)
{
    KVX_WorkerManager* managers = default_brush::Managers();
    if (!managers || !managers->ObjectManager) return true;
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : managers->ObjectManager->GetObjects(objects, 0)) {
        KVX_Mesh* mesh = object->Mesh.get();
        if (!mesh) continue;
        // The writer BeginMesh binds builds the octree a mesh lacks: the dab always walks it.
        BeginMesh(mesh, viewport);
        const int32_t visibleCount = mesh->GetVisibleVertexCount();
        const int32_t* visible = mesh->GetVisibleVertices();
        const TWEMVertexRecord* records = mesh->GetVertexRecords();
        const int32_t recordCount = mesh->GetVertexRecordCount();
        for (TWEMOctreeNode<int>* node : CollectRegionNodes(*mesh, viewport)) {
            bool changed = false;
            // A leaf's range indexes the visible vertex list, not the mesh's vertices: VertexStart
            // 10 and VertexEnd 14 cover visible[10] to visible[13]. The range is clipped to the
            // list's length before it is read.
            for (int32_t i = std::max(node->VertexStart, 0); i < std::min(node->VertexEnd, visibleCount); ++i) {
                const int32_t v = visible[i];
                if (v < 0 || v >= recordCount || (records[v].Flags & VertexHiddenOrLocked)) continue;
                // A true result from ApplyToVertex does not mean a change: the measuring pass
                // returns true without writing, and a clamped weight can come out as it was.
                // Comparing with the old weight keeps such vertices from being marked.
                const float old = Writer.Weight(v);
                if (ApplyToVertex(mesh, viewport, v, x, y, 0) && Writer.Weight(v) != old) {
                    Writer.MarkChanged(v);
                    changed = true;
                }
            }
            if (changed) node->SetFlags(OctreeNodePaintMarkA);
        }
        EndMesh(mesh, viewport);
        Writer.Release();
    }
    return true;
}

void KVX_DefaultBrush::EndMesh(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    // In other selection modes the polygon values are left alone.
    if (!mesh || KVX_Mesh::GetSelectionMode() != KVX_Selection::PolygonSelection) return;
    KVX_SelectionWriter& writer = WriterFor(*mesh);
    const int32_t visibleCount = mesh->GetVisiblePolygonCount();
    const int32_t* visible = mesh->GetVisiblePolygons();
    for (TWEMOctreeNode<int>* node : CollectRegionNodes(*mesh, viewport)) {
        bool holds = false;
        for (int32_t i = std::max(node->PolygonStart, 0); i < std::min(node->PolygonEnd, visibleCount); ++i) {
            const int32_t p = visible[i];
            if (!writer.IsUsablePolygon(p)) continue;
            float& value = writer.Polygons[p].Selection;
            // Testing before the clamp gives the same answer as testing after it: a value above
            // the threshold stays above it, and a negative one fails either way.
            holds = holds || value > default_brush::NoWeight;
            value = std::clamp(value, 0.0f, 1.0f);
        }
        if (holds) node->SetFlags(OctreeNodeHoldsSelection);
    }
}

// ==== KVX_PathSelectionBrush ====

KVX_PathSelectionBrush::KVX_PathSelectionBrush() = default;
KVX_PathSelectionBrush::~KVX_PathSelectionBrush() = default;

void KVX_PathSelectionBrush::CreateParameters()
{
    // The base has to run first, so that the Size parameter exists when it is taken out again; it
    // is identified by the address of its value.
    KVX_Brush::CreateParameters();
    RemoveParameter(GetSizePtr());
}

// The matrix is copied once, ahead of the measuring pass, so the vertices of all objects in a dab
// are projected through the same view.
void KVX_PathSelectionBrush::TakeViewMatrix(KVX_Viewport* viewport)
{
    KVX_WorkerManager* managers = default_brush::Managers();
    KVX_Viewport* current =
        managers && managers->ViewportManager ? managers->ViewportManager->GetCurrentViewport() : nullptr;
    if (!current) current = viewport;
    if (current) std::memcpy(ViewMatrix, current->ModelViewProjection.m, sizeof ViewMatrix);
}

// The cursor needs no reset between the two passes, because the measuring pass appends weights
// without moving it. The list is emptied again at the end, so no mesh pointer is kept beyond the
// dab.
bool KVX_PathSelectionBrush::ApplyNormalisedDab(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    TakeViewMatrix(viewport);
    MeasuredWeights.clear();
    MeasuredCursor = 0;
    // The path may differ from that of the previous dab, as it does between mirrored dabs, so an
    // edge remembered from there is dropped.
    NearestEdgeHint = -1;
    const bool applied = KVX_DefaultBrush::ApplyNormalisedDab(mesh, viewport, x, y);
    MeasuredWeights.clear();
    return applied;
}

void KVX_PathSelectionBrush::BeginMesh(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    KVX_DefaultBrush::BeginMesh(mesh, viewport);
    // Cleared before the null check, so nothing of the previous mesh remains in use: with a count
    // of 0, Project refuses every vertex.
    Positions = nullptr;
    PositionCount = 0;
    Masters = nullptr;
    if (!mesh) return;
    KVX_VertexMap3D& working = mesh->GetWorkingPositions();
    working.PopFromVirtualMemory();
    Positions = working.GetData();
    // The smaller of the two counts bounds the indices Project may read; without data it is 0.
    PositionCount = Positions ? int32_t(std::min<size_t>(working.GetCount(), size_t(mesh->GetVCount()))) : 0;
    if (KVX_Brush_V4::IsMirrorInForce(mesh)) Masters = mesh->GetActiveVertexMirrorMap1();
}

bool KVX_PathSelectionBrush::Project(int32_t v, int32_t& master, float& x, float& y) const
{
    master = v;
    // With Masters[7] = 3, vertex 7 is projected from the position of vertex 3, and ApplyToVertex
    // looks up its brush weight there too, so 7 is weighed just as 3's position is. A master
    // outside the positions is ignored and the vertex stands for itself.
    if (Masters && v >= 0 && v < PositionCount && Masters[v] >= 0 && Masters[v] < PositionCount) master = Masters[v];
    if (master < 0 || master >= PositionCount) return false;
    const float* p = Positions + 3 * size_t(master);
    const float* m = ViewMatrix;
    // The matrix is stored by columns, so x takes elements 0, 4, 8 and 12, the last being the
    // translation.
    x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    return true;
}

bool KVX_PathSelectionBrush::ApplyToVertex(KVX_Mesh* mesh, KVX_Viewport*, int32_t v, float, float, int32_t)
{
    if (!mesh) return false;
    KVX_SelectionWriter& writer = WriterFor(*mesh);
    float w;
    if (!MeasuringPass && !MeasuredWeights.empty()) {
        // The applying pass visits what the measuring pass visited, in the same order: a
        // vertex it kept no weight for lay outside the region or was locked.
        if (MeasuredCursor >= MeasuredWeights.size()) return false;
        const Measured& measured = MeasuredWeights[MeasuredCursor];
        // On a mismatch the cursor stays put and waits for its vertex. If 4, 5 and 6 are visited
        // but only 4 and 6 were kept, the cursor stands on 6 when 5 arrives: 5 is refused and 6
        // then matches.
        if (measured.Vertex != v || measured.Mesh != mesh) return false;
        w = measured.Weight;
        ++MeasuredCursor;
    } else {
        int32_t master = v;
        float X = 0.0f, Y = 0.0f;
        if (!Project(v, master, X, Y)) return false;
        // This cheap box test comes ahead of the path test and its distance search; points exactly
        // on the region's border stay in.
        if (X > Region[2] || X < Region[0] || Y > Region[3] || Y < Region[1]) return false;
        if (!writer.HasVertex(v) || (mesh->GetVertexRecords()[v].Flags & VertexLocked)) return false;
        KVX_WorkerManager* managers = default_brush::Managers();
        KVX_VertexWeightManager* weights = managers ? managers->VertexWeightManager : nullptr;
        w = WeightAt(X, Y);
        // Points outside the path skip the lookup. Without a weight manager each weight becomes 0,
        // so the dab finds no peak and changes nothing.
        if (w > 0.0f) w *= weights ? weights->GetVertexWeight(mesh, master) : 0.0f;
        if (MeasuringPass) MeasuredWeights.push_back({mesh, v, w});
    }
    if (w < default_brush::NoWeight) return false;
    if (MeasuringPass) {
        PeakWeight = std::max(PeakWeight, w);
        return true;
    }
    if (!(PeakWeight > default_brush::NoWeight)) return false;
    // The strongest vertex gets Strength exactly, which Peak x (Strength / Peak) may miss by
    // a rounding.
    w = w == PeakWeight ? GetStrength() : w * WeightScale;
    const float old = writer.Weight(v);
    // From an old weight of 0.7, a w of 0.5 gives 0.2 when subtracting and 1.0, clamped from 1.2,
    // when adding. The min keeps a rounding in the scaled weight from adding more than Strength.
    const float weight = SelectionMode == Subtract ? std::clamp(old - w, 0.0f, 1.0f)
                                                   : std::clamp(old + std::min(w, GetStrength()), 0.0f, 1.0f);
    writer.Write(v, weight, SelectionMode == Subtract);
    return true;
}

// With Hardness 0 and a region of 0.8 by 0.6, h is 0.5: a point on the edge weighs 0, one at d =
// 0.25 the full Strength, and the centre of a box path, at d = 0.3, about 0.95 of it. A higher
// Hardness lowers the exponent and so flattens the curve towards Strength.
float KVX_PathSelectionBrush::WeightAt(float x, float y)
{
    if (!SelectionPath.Outline.Contains(x, y)) return 0.0f;
    float w = GetStrength();
    const float exponent = 1.0f - GetHardness();
    // x^0 is 1 wherever the edge lies: full hardness needs no distance.
    if (exponent != 0.0f) {
        const float d = std::sqrt(SelectionPath.Outline.LeastSquaredDistance(x, y, NearestEdgeHint));
        const float dx = Region[2] - Region[0], dy = Region[3] - Region[1];
        // Where d reaches h the weight stays at Strength; the same test keeps an empty region,
        // with h = 0, out of the division.
        const float h = 0.5f * std::sqrt(dx * dx + dy * dy);
        // The float pi lies a hair above pi: the sine is kept from turning negative.
        if (h > d) w = w * std::pow(std::max(0.0f, std::sin(default_brush::Pi * d / h)), exponent);
    }
    return std::clamp(w, 0.0f, 1.0f);
}
