// The chisel base: the morph requirement of a stroke, its morphs and undo records, the
// application of the displacements (mirror side, axis locks, the morph and the shown
// positions), the weighted stroke frame, and the refresh after each step (post smooth,
// normals, octree bounds and display lists).
//
// Map of this file:
//   helpers
//   construction and options
//   pointer
//   the stroke's morphs and undo
//   application
//   stroke frame
//   refresh
#include "tools/chisels/KVX_Chisel.h"

#include "core/KVX_Application.h"
#include "core/KVX_Undo.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/LatencyTrace.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThingy.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolManager.h"
#include "tools/StrokeMaths.h"
#include "tools/StrokeMeshWalks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

// ==== helpers ====

namespace chisel_base {

constexpr int MorphTooWeakTextID = 1080;
constexpr const char* PostSmoothName = "Post Smooth";

KVX_ToolManager* Tools()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ToolManager : nullptr;
}

KVX_MorphManager* Morphs()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->MorphManager : nullptr;
}

// The displacement buffer's memory: 3 floats per vertex of the largest mesh met so far,
// shared by the chisels (one strokes at a time), grown but never given back.
float* Scratch(size_t vertices)
{
    static std::vector<float> scratch;
    if (scratch.size() < 3 * vertices) scratch.resize(3 * vertices);
    return scratch.data();
}

// The axis locks of the tool manager, read once for a pass over many steps.
struct AxisLocks {
    AxisLocks()
    {
        if (const KVX_ToolManager* tools = Tools())
            Locked[0] = tools->LockX, Locked[1] = tools->LockY, Locked[2] = tools->LockZ;
    }
    // The locked components of d made 0.
    void Apply(float* d) const
    {
        for (int a = 0; a < 3; ++a)
            if (Locked[a]) d[a] = 0.0f;
    }
    bool Locked[3] = {false, false, false};
};

int32_t AxisOf(const KVX_Mesh& mesh)
{
    return std::clamp(mesh.SymmetryAxis, 0, 2);
}

// Whether the affected list holds each vertex once, every one of them below n.
bool EachListedOnce(KVX_Mesh& mesh, const KVX_Mesh::AffectedLists& lists, int32_t n)
{
    constexpr int pass = 2;
    mesh.BeginMarkPass(pass);
    const KVX_MeshRoot::VertexMarkView seen = mesh.GetVertexMarkView(pass);
    if (seen.Count < size_t(n)) return false;
    for (int32_t i = 0; i < lists.VertexCount; ++i) {
        const int32_t v = lists.Vertices[i].Vertex;
        if (v < 0 || v >= n || seen.Marks[v] == seen.Stamp) return false;
        seen.Marks[v] = seen.Stamp;
    }
    return true;
}

void MirrorSceneStep(const KVX_Mesh& mesh, int32_t axis, bool onPlane, float* d)
{
    MirrorStepInMeshFrame(mesh.Inverse, mesh.Direction, mesh.DirectionIsIdentity != 0, axis, onPlane, d);
}

} // namespace chisel_base

// ==== construction and options ====

KVX_Chisel::KVX_Chisel()
{
    BehaviourFlags |= SymmetryAware | UsesCullingSettings | OffersAxisLocks;
}

KVX_Chisel::~KVX_Chisel() = default;

float KVX_Chisel::GetChiselStrength() const
{
    const KVX_Application* app = GetApplication();
    return app && app->TabletPressureVariesStrength ? GetStrength() * PenPressure : GetStrength();
}

int32_t KVX_Chisel::GetCullingMethod() const
{
    KVX_WorkerManager* managers = GetManagers();
    const int32_t r = managers && managers->CullingManager ? managers->CullingManager->GetRequestedCullingMethod() : 0;
    return std::clamp(r, 0, 2);
}

void KVX_Chisel::CreateParameters()
{
    KVX_Brush_V4::CreateParameters();
    // Greyed by IsParameterDisabled while the chisel's mode has no post smooth.
    AddPercentParameter(chisel_base::PostSmoothName, chisel_base::PostSmoothName, &ChiselPostSmooth, 0.0f, 1.0f);
}

bool KVX_Chisel::IsParameterDisabled(const KVX_Parameter* parameter)
{
    if (parameter && parameter->Value == &ChiselPostSmooth && !IsPostSmoothEnabled()) return true;
    return KVX_Brush_V4::IsParameterDisabled(parameter);
}

// ==== pointer ====

bool KVX_Chisel::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y)
{
    if (button == 0 && (state == 0 || state == 1)) {
        KVX_ToolManager* tools = chisel_base::Tools();
        // Every release ends the busy state: after a stroke that touched nothing too, so
        // that hover picking and the cached pictures come back.
        if (state == 1 && !MirrorPassActive && tools) tools->SetInputBusy(0);
        if (state == 0) {
            ClearStrokeFrame();
            if (!MirrorPassActive) {
                StrokeMeshes.clear();
                const KVX_Application* app = GetApplication();
                StrokeSequence = app ? app->RepaintCount : 0;
            }
        }
        KVX_MorphManager* morphs = chisel_base::Morphs();
        if (morphs) morphs->EnsureCurrentMorph();
        if (!morphs || morphs->GetCurrentMorphUnionID() == 0) {
            if (KVX_Application* app = GetApplication()) app->WarnNoCurrentMorph(true);
            return false;
        }
    }
    return KVX_Brush_V4::OnMouse(mesh, viewport, button, state, x, y);
}

bool KVX_Chisel::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_MorphManager* morphs = chisel_base::Morphs();
    if (!morphs || morphs->GetCurrentMorphUnionID() == 0) return false;
    return KVX_Brush_V4::OnMotion(mesh, viewport, x, y);
}

void KVX_Chisel::FinishMesh(KVX_Mesh*)
{
    if (KVX_ToolManager* tools = chisel_base::Tools()) tools->SetInputBusy(0);
}

void KVX_Chisel::OnStrokeEnd(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    KVX_Brush_V4::OnStrokeEnd(mesh, viewport);
    if (KVX_ToolManager* tools = chisel_base::Tools()) tools->SetInputBusy(0);
}

void KVX_Chisel::Iterate(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    if (KVX_ToolManager* tools = chisel_base::Tools()) tools->SetInputBusy(1);
    const LatencyTrace* trace = GetLatencyTrace();
    if (!trace || !trace->ChiselDab) {
        KVX_Brush_V4::Iterate(mesh, viewport);
        return;
    }
    const auto begun = std::chrono::steady_clock::now();
    KVX_Brush_V4::Iterate(mesh, viewport);
    trace->ChiselDab(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun).count());
}

void KVX_Chisel::PrepareMesh(KVX_Mesh* mesh)
{
    KVX_WorkerManager* managers = GetManagers();
    if (mesh && managers && managers->VertexWeightManager) managers->VertexWeightManager->Validate(mesh);
}

// ==== the stroke's morphs and undo ====

KVX_Morph* KVX_Chisel::EnsureStrokeMorph(KVX_Mesh* base)
{
    const uint32_t id = base->GetID();
    const auto known =
        std::find_if(StrokeMeshes.begin(), StrokeMeshes.end(), [id](const StrokeMesh& m) { return m.MeshID == id; });
    if (known == StrokeMeshes.end()) {
        StrokeMeshes.push_back({id, false});
        KVX_MorphManager* morphs = chisel_base::Morphs();
        if (morphs) morphs->EnsureCurrentMorphForMesh(base);
        // The union's morph on the mesh is the one the stroke writes, whichever the mesh
        // showed as current before.
        if (KVX_MorphUnion* u = morphs ? morphs->GetCurrentMorphUnion() : nullptr)
            for (size_t i = 0; i < u->GetMemberCount(); ++i) {
                KVX_Morph* morph = u->GetMember(static_cast<int>(i));
                if (morph && morph->GetOwnerMeshID() == id) {
                    if (base->GetCurrentMorph() != morph) base->SetCurrentMorph(morph);
                    break;
                }
            }
    }
    return base->GetCurrentMorph();
}

void KVX_Chisel::RecordStrokeUndo(KVX_Mesh* base)
{
    const uint32_t id = base->GetID();
    auto known =
        std::find_if(StrokeMeshes.begin(), StrokeMeshes.end(), [id](const StrokeMesh& m) { return m.MeshID == id; });
    if (known == StrokeMeshes.end() || known->Recorded) return;
    known->Recorded = true;
    KVX_WorkerManager* managers = GetManagers();
    KVX_UndoManager* undo = managers ? managers->UndoManager : nullptr;
    if (!undo) return;
    // A record made after the press joins the press's undo step: one Ctrl+Z takes the
    // whole stroke back, however many meshes it reached.
    if (KVX_Undo_Node* node = undo->AddUndoNode(base->GetObject(), UndoTypeDeformation, 1, GetName(), false))
        node->SequenceNumber = StrokeSequence;
}

// ==== application ====

void KVX_Chisel::ApplyAffected(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    Applied = false;
    if (!mesh) return;
    KVX_Mesh* base = mesh->GetBaseMesh() ? mesh->GetBaseMesh() : mesh;
    KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    if (lists.VertexCount == 0) {
        WEMSystem().ShowToolText("%s", "No vertices were affected");
        return;
    }
    // The morph and the undo record come with the first vertex the stroke affects on this
    // mesh, not with the stroke's first iteration: a press that misses, or a mesh the box
    // does not reach, makes neither.
    KVX_Morph* morph = EnsureStrokeMorph(base);
    const float amount = GetAmount();
    StrokeFactor = GetStrokeFactor();
    if (!morph) return;
    const float s = morph->Strength;
    if (!(std::fabs(s) >= 0.1f)) {
        WEMSystem().ShowWarningIfNew("%s", UIText(chisel_base::MorphTooWeakTextID));
        return;
    }
    const int32_t n = base->GetVCount();
    if (morph->GetVCount() != n || base->GetWorkingPositions().GetCount() != size_t(n)) return;
    RecordStrokeUndo(base);
    float* deltas = morph->GetVertices().GetData();
    float* positions = base->GetWorkingPositions().GetData();
    if (!deltas || !positions) return;
    NoteAffectedPlacesBeforeMove(*base);

    if (WantsFreshNormals()) RefreshNormals(*base);
    DisplacementBuffer.BorrowArray(chisel_base::Scratch(size_t(n)), size_t(n));
    float* buffer = DisplacementBuffer.GetData();
    GatheredCount = lists.VertexCount;
    const chisel_base::AxisLocks locks;
    // Without a mirror side and with each vertex listed once, a step can be applied as it
    // is made: nothing else adds to its vertex's entry.
    StepApplication apply{base, deltas, positions, s, {locks.Locked[0], locks.Locked[1], locks.Locked[2]}};
    const bool once = !SymmetryActive && (ListIsTheFloodOf(*base) || chisel_base::EachListedOnce(*base, lists, n));
    if (!once)
        for (int32_t i = 0; i < lists.VertexCount; ++i) {
            if (i + StrokePrefetchDistance < lists.VertexCount)
                StrokePrefetchVertex(lists.Vertices[i + StrokePrefetchDistance].Vertex, buffer);
            std::memset(buffer + 3 * size_t(lists.Vertices[i].Vertex), 0, 12);
        }
    BeginIteration(base, viewport);
    ComputeDisplacements({base, viewport, lists.Vertices, lists.VertexCount, amount, StrokeNormal, positions, deltas,
                          buffer, once ? &apply : nullptr});
    if (apply.Applied) {
        morph->EndEdit();
        Applied = true;
        return;
    }
    if (SymmetryActive) MirrorDisplacements(*base, buffer);
    for (int32_t i = lists.VertexCount - 1; i >= 0; --i) {
        if (i >= StrokePrefetchDistance)
            StrokePrefetchVertex(lists.Vertices[i - StrokePrefetchDistance].Vertex, buffer, deltas, positions);
        const size_t at = 3 * size_t(lists.Vertices[i].Vertex);
        ApplyStep(apply, at, buffer + at);
    }
    morph->EndEdit();
    Applied = true;
}

// The mirror side gets each master's displacement with the axis component negated; a vertex
// on the plane keeps its coordinate on the axis.
void KVX_Chisel::MirrorDisplacements(KVX_Mesh& base, float* buffer)
{
    const int32_t* partner = base.GetActiveVertexMirrorMap2();
    const int32_t* master = base.GetActiveVertexMirrorMap1();
    if (!partner || !master) return;
    const int32_t n = base.GetVCount();
    const int32_t axis = chisel_base::AxisOf(base);
    KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    for (int32_t i = GatheredCount - 1; i >= 0; --i) {
        const int32_t t = lists.Vertices[i].Vertex;
        const int32_t m = partner[t], k = master[t];
        if (m < 0 || m >= n || k < 0 || k >= n) continue;
        float* own = buffer + 3 * size_t(t);
        if (m == k) {
            chisel_base::MirrorSceneStep(base, axis, true, own);
            continue;
        }
        if (m == t) continue;
        float* mirrored = buffer + 3 * size_t(m);
        std::memcpy(mirrored, own, 12);
        chisel_base::MirrorSceneStep(base, axis, false, mirrored);
        if (!lists.AddVertex(m, lists.Vertices[i].Weight)) break;
    }
}

void KVX_Chisel::BeginIteration(KVX_Mesh*, KVX_Viewport*)
{
    ClearStrokeFrame();
}

void KVX_Chisel::ComputeDisplacement(const KVX_ChiselVertex&, float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
}

void KVX_Chisel::ComputeDisplacements(const DisplacementPass& pass)
{
    ForEachDisplacement(pass, [this](const KVX_ChiselVertex& vertex, float out[3]) { ComputeDisplacement(vertex, out); });
}

// ==== stroke frame ====

void KVX_Chisel::ClearStrokeFrame()
{
    std::fill(StrokeCentre, StrokeCentre + 3, 0.0f);
    std::fill(StrokeNormal, StrokeNormal + 3, 0.0f);
}

void KVX_Chisel::ComputeWeightedFrame(KVX_Mesh* mesh)
{
    ClearStrokeFrame();
    if (!mesh) return;
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    const KVX_VertexMap3D& normals = mesh->GetVertexNormals();
    const float* positions = mesh->GetWorkingPositions().GetData();
    const size_t normalCount = normals.GetData() ? normals.GetCount() : 0;
    float sum = 0.0f;
    const float* normalData = normalCount ? normals.GetData() : nullptr;
    // The sums in locals: the members could alias the arrays read, and would be stored at
    // every step.
    float normal[3] = {0.0f, 0.0f, 0.0f}, centre[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t i = lists.VertexCount - 1; i >= 0; --i) {
        if (i >= StrokePrefetchDistance) {
            const int32_t ahead = lists.Vertices[i - StrokePrefetchDistance].Vertex;
            if (size_t(ahead) < normalCount) StrokePrefetchVertex(ahead, normalData);
            StrokePrefetchVertex(ahead, positions);
        }
        const int32_t v = lists.Vertices[i].Vertex;
        const float w = lists.Vertices[i].Weight;
        if (size_t(v) < normalCount) {
            const float* nv = normalData + 3 * size_t(v);
            for (int a = 0; a < 3; ++a) normal[a] += w * nv[a];
        }
        if (positions)
            for (int a = 0; a < 3; ++a) centre[a] += w * positions[3 * size_t(v) + a];
        sum += w;
    }
    std::copy(normal, normal + 3, StrokeNormal);
    std::copy(centre, centre + 3, StrokeCentre);
    StrokeNormalise(StrokeNormal);
    if (sum > 1e-30f)
        for (float& c : StrokeCentre) c /= sum;
}

float KVX_Chisel::WorldBrushSize()
{
    KVX_WorkerManager* managers = GetManagers();
    const KVX_Viewport* viewport =
        managers && managers->ViewportManager ? managers->ViewportManager->GetCurrentViewport() : nullptr;
    if (!viewport) return 0.0f;
    const float tip[3] = {GeometryBrushValues.Size, 0.0f, 0.0f}, origin[3] = {0.0f, 0.0f, 0.0f};
    float a[3], b[3];
    viewport->ViewportToWorld(tip, a);
    viewport->ViewportToWorld(origin, b);
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    const float length = std::sqrt(StrokeDot(d, d));
    return std::isfinite(length) ? length : 0.0f;
}

bool KVX_Chisel::NeighbourMean(KVX_Mesh& mesh, int32_t v, float* out)
{
    const float* positions = mesh.GetWorkingPositions().GetData();
    if (!positions) return false;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    int32_t count = 0;
    ForEachCornerAround(mesh, v, [&](int32_t corner) {
        if (corner < 0) return;
        for (int a = 0; a < 3; ++a) sum[a] += positions[3 * size_t(corner) + a];
        ++count;
    });
    if (count == 0) return false;
    for (int a = 0; a < 3; ++a) out[a] = sum[a] / float(count);
    return true;
}

// ==== refresh ====

void KVX_Chisel::RefreshAffected(KVX_Mesh* mesh, KVX_Viewport*)
{
    if (!mesh) return;
    // Nothing applied (no morph, too weak a morph): nothing is smoothed either.
    if (Applied) PostSmooth(*mesh);
    const std::vector<int32_t>& vertices = AffectedVerticesAscending();
    // One walk round the vertices for the tree and the normals.
    if (RefreshOctreeAndNormals(*mesh, vertices, StrokeCornersOf(*mesh))) return;
    RefreshNormals(*mesh, vertices);
    RefreshAffectedOctreeNodes(*mesh, true, vertices);
}

// d = (mean of the neighbours - P) x min(10 w, 1) x PostSmooth x strength, locked
// components 0; the offset moves by d, the shown position by the morph's strength times d.
void KVX_Chisel::PostSmooth(KVX_Mesh& mesh)
{
    const float a = GetPostSmooth(), b = GetChiselStrength();
    if (!(a * b >= 1e-30f)) return;
    KVX_Mesh* base = mesh.GetBaseMesh() ? mesh.GetBaseMesh() : &mesh;
    float* deltas = base->GetCurrentDeltas();
    KVX_Morph* morph = base->GetCurrentMorph();
    float* positions = base->GetWorkingPositions().GetData();
    const int32_t n = base->GetVCount();
    if (!deltas || !morph || !positions || base->GetWorkingPositions().GetCount() != size_t(n)) return;
    const float s = morph->Strength;
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    // With symmetry the master side is smoothed and its steps mirrored, so both sides stay
    // mirror images to the bit.
    const int32_t* partner = SymmetryActive ? base->GetActiveVertexMirrorMap2() : nullptr;
    const int32_t* master = SymmetryActive ? base->GetActiveVertexMirrorMap1() : nullptr;
    const bool mirrored = partner && master;
    const int32_t count = mirrored ? std::min(GatheredCount, lists.VertexCount) : lists.VertexCount;
    const int32_t axis = chisel_base::AxisOf(*base);
    const chisel_base::AxisLocks locks;
    // Every mean from the positions before the step.
    SmoothMeans.resize(3 * size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = lists.Vertices[i].Vertex;
        float* mean = SmoothMeans.data() + 3 * size_t(i);
        if (!NeighbourMean(*base, v, mean)) std::memcpy(mean, positions + 3 * size_t(v), 12);
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = lists.Vertices[i].Vertex;
        const float f = std::min(10.0f * lists.Vertices[i].Weight, 1.0f) * a * b;
        const float* mean = SmoothMeans.data() + 3 * size_t(i);
        float* p = positions + 3 * size_t(v);
        float d[3] = {(mean[0] - p[0]) * f, (mean[1] - p[1]) * f, (mean[2] - p[2]) * f};
        locks.Apply(d);
        if (!StrokeIsFinite(d)) continue;
        int32_t m = -1;
        if (mirrored) {
            const int32_t pm = partner[v], km = master[v];
            if (pm >= 0 && pm < n && km >= 0 && km < n) {
                if (pm == km) chisel_base::MirrorSceneStep(*base, axis, true, d);
                else if (pm != v) m = pm;
            }
        }
        float step[3];
        SceneStepToMesh(*base, d, step);
        for (int c = 0; c < 3; ++c) {
            deltas[3 * size_t(v) + c] += step[c];
            p[c] += s * d[c];
        }
        if (m >= 0) {
            chisel_base::MirrorSceneStep(*base, axis, false, d);
            SceneStepToMesh(*base, d, step);
            for (int c = 0; c < 3; ++c) {
                deltas[3 * size_t(m) + c] += step[c];
                positions[3 * size_t(m) + c] += s * d[c];
            }
        }
    }
    morph->EndEdit();
}

// The polygons around the affected vertices, each once, then the vertices' own normals.
void KVX_Chisel::RefreshNormals(KVX_Mesh& mesh)
{
    RefreshNormals(mesh, AffectedVerticesAscending());
}

void KVX_Chisel::RefreshNormals(KVX_Mesh& mesh, const std::vector<int32_t>& vertices)
{
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    if (lists.VertexCount == 0) return;
    const TWEMBucketTable& table = mesh.GetVertexPolygonTable();
    if (table.KeyCount != mesh.GetVCount() || !table.Lists) mesh.BuildVertexPolygonTable();
    if (!table.Lists) return;
    mesh.BeginMarkPass(1);
    const KVX_MeshRoot::VertexMarkView seen = mesh.GetPolygonMarkView(1);
    if (seen.Count < size_t(mesh.GetPCount())) return;
    RefreshPolygons.clear();
    // Each normal is its own: in vertex order the passes read the mesh front to back.
    for (const int32_t v : vertices) {
        const int32_t* around = v < table.KeyCount ? table.Lists[v] : nullptr;
        if (!around) continue;
        for (int32_t k = 1, n = around[0]; k <= n; ++k) {
            const int32_t p = around[k];
            if (seen.Marks[p] == seen.Stamp) continue;
            seen.Marks[p] = seen.Stamp;
            RefreshPolygons.push_back(p);
        }
    }
    ComputeRefreshNormals(mesh, vertices);
}

void KVX_Chisel::ComputeRefreshNormals(KVX_Mesh& mesh, const std::vector<int32_t>& vertices)
{
    if (const StrokeFloodCorners* flat = StrokeCornersOf(mesh))
        mesh.ComputePolygonNormalsOf(RefreshPolygons.data(), int32_t(RefreshPolygons.size()), flat->Starts(),
                                     flat->Vertices());
    else mesh.ComputePolygonNormalsOf(RefreshPolygons.data(), int32_t(RefreshPolygons.size()));
    mesh.ComputeVertexNormalsOf(vertices.data(), int32_t(vertices.size()));
}
