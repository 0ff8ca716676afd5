// The deformers' vertex pipeline below the stroke protocol: the press's camera, the weight
// of a vertex, the per-vertex deformation with symmetry and axis locks, how the deltas move
// the working positions and their mirror partners, how a drag takes them back out and the
// release bakes them, and the selection statistics that fix the pivot.
//
// Map of this file:
//   camera and helpers
//   weights
//   deform             DeformSelectedVertices, DeformAllVertices
//   apply, revert, bake
//   pivots             selection statistics, ComputeMeanPivot, ComputePivotByDepth
#include "tools/deformers/KVX_Deformer.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_Viewport.h"
#include "tools/KVX_ToolManager.h"
#include "tools/ToolDragMaths.h"
#include "tools/deformers/DeformerPass.h"

#include <algorithm>
#include <cmath>

// ==== camera and helpers ====

namespace {

// The row vector (x, y, z, 1) through m, divided by its w when that is usable.
void PipelineThrough(const TWEMMatrix4& m, const float* in, float* out)
{
    const float* e = m.m;
    // With row vectors the translation sits in e[12..14] and w comes from the fourth column. An
    // affine matrix gives w = 1, so the division changes nothing; a projection gives a w that
    // varies with depth. A w of zero or a non-finite one is replaced by 1, which avoids dividing
    // by it.
    float w = in[0] * e[3] + in[1] * e[7] + in[2] * e[11] + e[15];
    if (!std::isfinite(w) || w == 0.0f) w = 1.0f;
    // The result is gathered in p first, so in and out may be the same array.
    float p[3];
    for (int a = 0; a < 3; ++a) p[a] = (in[0] * e[a] + in[1] * e[4 + a] + in[2] * e[8 + a] + e[12 + a]) / w;
    std::copy_n(p, 3, out);
}

bool PipelineAllFinite(const float* v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool PipelineSymmetryActive(const KVX_Mesh* mesh)
{
    // Without a worker manager or symmetry manager the answer is false, which turns the plane rule
    // of PreparePass off.
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->SymmetryManager && managers->SymmetryManager->IsSymmetryActive(mesh);
}

// The master of v by the active map; v itself without one or for an entry outside the mesh.
int32_t PipelineMasterOf(const int32_t* masters, int32_t v, int32_t n)
{
    if (!masters) return v;
    // The map is read without a range check on v, so callers must test 0 <= v < n first, as the
    // loops below do in the same condition.
    const int32_t r = masters[v];
    return r >= 0 && r < n ? r : v;
}

} // namespace

// Keeps copies, so a whole stroke works with one camera even if the viewport's matrices change
// during it. It has to run before ComputeMeanPivot, ComputePivotByDepth and ViewToWorld, which
// read only these copies.
void KVX_Deformer::KeepPressCamera(const KVX_Viewport& viewport)
{
    ViewMatrix = viewport.ModelViewMatrix;
    ProjectionMatrix = viewport.ProjectionMatrix;
    InverseViewMatrix = viewport.InverseModelViewMatrix;
    Camera.Rotation = viewport.RotationMatrix;
    // The transpose equals the inverse only for a pure rotation; a scale in this matrix would make
    // ViewToWorld return wrong lengths. It must be filled before TowardViewer, which is rotated
    // through it below.
    TWEMMatrix4::Transpose(Camera.RotationInverse, viewport.RotationMatrix);
    Camera.Combined = viewport.ModelViewProjection;
    Camera.CombinedInverse = viewport.InverseViewProjectionMatrix;
    Camera.InverseProjection = viewport.InverseProjectionMatrix;
    const float towardViewer[3] = {0.0f, 0.0f, 1.0f};
    RotateRow(towardViewer, Camera.RotationInverse, Camera.TowardViewer);
}

void KVX_Deformer::ViewToWorld(const float* view, float* world) const
{
    RotateRow(view, Camera.RotationInverse, world);
}

// The returned reference points into the StrokeMeshes vector. A call for a mesh without a record
// may reallocate that vector, so do not hold one mesh's record across a call for another.
KVX_DeformerStrokeMesh& KVX_Deformer::StrokeOf(KVX_Mesh& mesh)
{
    auto found = std::find_if(StrokeMeshes.begin(), StrokeMeshes.end(),
                              [&](const KVX_DeformerStrokeMesh& record) { return record.MeshID == mesh.GetID(); });
    if (found == StrokeMeshes.end()) {
        StrokeMeshes.emplace_back();
        found = StrokeMeshes.end() - 1;
        found->MeshID = mesh.GetID();
    }
    const size_t n = static_cast<size_t>(std::max(mesh.GetVCount(), 0));
    // Also true for a new record of a non-empty mesh, which gets its zeroed listing here. For an
    // existing record a different vertex count means the stored indices no longer name the same
    // vertices, so the listing, the saved positions and the polygon list are all given up.
    if (found->Listed.size() != n) {
        found->Listed.assign(n, 0);
        found->Touched.clear();
        found->Before.clear();
        found->Complete = false;
        found->NormalPolygonsListed = false;
    }
    return *found;
}

void KVX_Deformer::GetAxisLocks(bool locks[3])
{
    // Set before the early return, so the caller gets three unlocked axes whenever there is no
    // current tool or the tool does not offer locks.
    locks[0] = locks[1] = locks[2] = false;
    KVX_WorkerManager* managers = GetManagers();
    const KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    const KVX_Tool* current = tools ? tools->GetCurrentTool() : nullptr;
    if (!current || !(current->BehaviourFlags & OffersAxisLocks)) return;
    locks[0] = tools->LockX != 0;
    locks[1] = tools->LockY != 0;
    locks[2] = tools->LockZ != 0;
}

// ==== weights ====

// Core: only the most strongly selected vertices, at the largest weight. Soft: every vertex
// by its weight. Full: every vertex above 0.01 fully. Compared in double precision.
float KVX_Deformer::BlendedWeight(float f) const
{
    // With a largest weight of 0.8 and core and soft factors of 0.5 each, a vertex of weight 0.795
    // lies above 0.79 and gets 0.5 x 0.8 + 0.5 x 0.795 = 0.7975, while one of weight 0.5 has no
    // core share and gets 0.25. Core contributes the largest weight, full contributes 1 whatever
    // that largest weight is.
    const double max = MaxSelectionWeight, weight = f;
    const double core = weight > max - 0.01 ? max : 0.0;
    const double full = weight > 0.01 ? 1.0 : 0.0;
    return static_cast<float>(double(CoreWeightFactor) * core + double(SoftWeightFactor) * weight +
                              double(FullWeightFactor) * full);
}

// ==== deform ====

bool KVX_Deformer::PreparePass(KVX_Mesh* mesh, bool keepOnPlane, KVX_DeformerPass& pass) const
{
    if (!mesh) return false;
    pass.VertexCount = mesh->GetVCount();
    pass.Count = mesh->GetSelectedVertexCount();
    pass.List = mesh->GetSelectedVertices();
    KVX_VertexMap3D& deltaMap = mesh->GetToolDeltas();
    KVX_VertexMap3D& positionMap = mesh->GetWorkingPositions();
    KVX_VertexMap1D& weightMap = mesh->GetSelectionWeights();
    // The counts and data pointers below are read only after these calls; keep that order when
    // adding another map.
    deltaMap.PopFromVirtualMemory();
    positionMap.PopFromVirtualMemory();
    weightMap.PopFromVirtualMemory();
    const size_t n = static_cast<size_t>(std::max(pass.VertexCount, 0));
    // Deltas and positions must cover every vertex, because they are indexed by vertex without a
    // further check. Selection weights may be shorter: their usable length goes into pass.Weighted
    // instead, and a reader has to compare the vertex against it.
    if (!pass.List || pass.Count <= 0 || deltaMap.GetCount() < n || positionMap.GetCount() < n) return false;
    pass.Deltas = deltaMap.GetData();
    pass.Positions = positionMap.GetData();
    pass.Weights = weightMap.GetData();
    pass.Weighted = static_cast<int32_t>(std::min(weightMap.GetCount(), n));
    pass.Records = mesh->GetVertexRecords();
    pass.RecordCount = mesh->GetVertexRecordCount();
    pass.Masters = mesh->GetActiveVertexMirrorMap1();
    // Clamped because the axis is used as an index into three coordinates.
    pass.Axis = std::clamp(mesh->SymmetryAxis, 0, 2);
    // Symmetry is queried only when the caller asks for the plane rule.
    pass.KeepOnPlane = keepOnPlane && PipelineSymmetryActive(mesh);
    pass.Mesh = mesh;
    GetAxisLocks(pass.Locks);
    return pass.Deltas && pass.Positions;
}

// Unknown subclasses may keep state per vertex: their DeformVertex runs on this thread only.
void KVX_Deformer::DeformSelectedVertices(KVX_Mesh* mesh, KVX_Viewport* viewport, const float* parameters,
                                          const float* pivot, const float* extra, bool /*includeMirrored*/,
                                          bool keepOnPlane)
{
    // The lambda binds the drag's parameters around the virtual DeformVertex, so a subclass that
    // overrides only that function still gets the selection walk and the plane and lock rules.
    DeformSelectedWith(mesh, keepOnPlane, false, [&](int32_t v, float w, float* d) {
        DeformVertex(mesh, viewport, v, parameters, w, pivot, extra, d, -1);
    });
}

// Ignores selection, weights, mirror maps and the symmetry plane, and writes only the delta array.
// The working positions stay as they are until something applies the deltas.
void KVX_Deformer::DeformAllVertices(KVX_Mesh* mesh, KVX_Viewport* viewport, const float* parameters,
                                     const float* pivot, const float* extra)
{
    if (!mesh) return;
    const int32_t n = mesh->GetVCount();
    KVX_VertexMap3D& deltaMap = mesh->GetToolDeltas();
    deltaMap.PopFromVirtualMemory();
    float* deltas = deltaMap.GetData();
    if (!deltas || deltaMap.GetCount() < static_cast<size_t>(n)) return;
    bool locks[3];
    GetAxisLocks(locks);
    for (int32_t v = 0; v < n; ++v) {
        float* d = deltas + 3 * static_cast<size_t>(v);
        DeformVertex(mesh, viewport, v, parameters, 1.0f, pivot, extra, d, -1);
        // One bad displacement is dropped here, before it can reach a working position, the
        // deformed box or the morph, where a later drag could not remove it. The locks follow, so
        // with y locked a delta of (1, 2, 3) ends as (1, 0, 3).
        if (!PipelineAllFinite(d)) d[0] = d[1] = d[2] = 0.0f;
        for (int a = 0; a < 3; ++a)
            if (locks[a]) d[a] = 0.0f;
    }
}

// ==== apply, revert, bake ====

void KVX_Deformer::ApplyDeltas(KVX_Mesh* mesh)
{
    if (!mesh) return;
    KVX_Morph* morph = mesh->GetCurrentMorph();
    const int32_t n = mesh->GetVCount();
    const int32_t count = mesh->GetSelectedVertexCount();
    const int32_t* list = mesh->GetSelectedVertices();
    KVX_VertexMap3D& positionMap = mesh->GetWorkingPositions();
    KVX_VertexMap3D& deltaMap = mesh->GetToolDeltas();
    positionMap.PopFromVirtualMemory();
    deltaMap.PopFromVirtualMemory();
    float* positions = positionMap.GetData();
    float* deltas = deltaMap.GetData();
    // Without a current morph there is no strength to scale by, and with maps that are too short
    // the indexing below would leave them; in either case the mesh stays unchanged.
    if (!morph || !list || !positions || !deltas || positionMap.GetCount() < size_t(n) ||
        deltaMap.GetCount() < size_t(n))
        return;
    KVX_DeformerStrokeMesh& record = StrokeOf(*mesh);
    // The strength scales only what is shown. At strength 0.5 a delta of 2 moves the vertex by 1,
    // while BakeStroke adds the full 2 to the morph.
    const float s = morph->Strength;
    const int32_t* masters = mesh->GetActiveVertexMirrorMap1();
    const int32_t* partners = mesh->GetActiveVertexMirrorMap2();
    const int axis = std::clamp(mesh->SymmetryAxis, 0, 2);
    // Starting from the mesh's present box means it can only grow. Dragging back does not shrink
    // it, and RevertStroke leaves it alone.
    float lo[3], hi[3];
    std::copy_n(mesh->DeformedBoxMin, 3, lo);
    std::copy_n(mesh->DeformedBoxMax, 3, hi);

    // position = its place before the stroke + s x delta: the same as adding s x delta after
    // the revert, and a vertex reached twice (maps that are not one-to-one) holds one delta.
    const auto place = [&](int32_t u) {
        // Slots count from 1 so that 0 can mean "not listed". The third vertex reached gets slot 3
        // and its old position is at Before[6..8].
        uint32_t& slot = record.Listed[size_t(u)];
        float* p = positions + 3 * static_cast<size_t>(u);
        // The saved position is whatever the vertex holds at its first reach, so no delta of this
        // stroke may have been added to it by then.
        if (slot == 0) {
            record.Touched.push_back(u);
            record.Before.insert(record.Before.end(), p, p + 3);
            slot = static_cast<uint32_t>(record.Touched.size());
        }
        // Fetched only after the insert above, which may have moved the vector's storage.
        const float* before = record.Before.data() + 3 * static_cast<size_t>(slot - 1);
        const float* d = deltas + 3 * static_cast<size_t>(u);
        for (int a = 0; a < 3; ++a) {
            // PlaceListed uses the same formula for later drags. Change both together, or a vertex
            // jumps between the first drag and the second.
            p[a] = s == 1.0f ? before[a] + d[a] : before[a] + s * d[a];
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    };
    const auto mirror = [&](int32_t v) {
        const int32_t p = partners ? partners[v] : v;
        // A result of -1 means there is nothing to mirror: no partner map, an entry outside the
        // mesh, or a vertex that is its own partner, which keeps its delta unmirrored.
        if (p < 0 || p >= n || p == v) return -1;
        float* dp = deltas + 3 * static_cast<size_t>(p);
        // The partner's delta is overwritten, not added to, so anything the deformation wrote
        // there is replaced by the mirrored step of v.
        std::copy_n(deltas + 3 * static_cast<size_t>(v), 3, dp);
        MirrorStepInMeshFrame(mesh->Inverse, mesh->Direction, mesh->DirectionIsIdentity != 0, axis, false, dp);
        return p;
    };
    // This path relies on the selection and the mirror maps staying the same during the stroke. A
    // vertex selected after the first drag would not be in the listing and would not move. The
    // partners' deltas must all be written before PlaceListed, because it reads them from several
    // threads.
    if (record.Complete) {
        // The same vertices as the stroke's first drag: the partners' deltas first, then every
        // listed vertex from its place before the stroke, in list order, over the cruncher.
        for (int32_t k = 0; partners && k < count; ++k)
            if (const int32_t v = list[k]; v >= 0 && v < n && PipelineMasterOf(masters, v, n) == v) mirror(v);
        PlaceListed(record, positions, deltas, s, lo, hi);
    } else {
        for (int32_t k = 0; k < count; ++k) {
            const int32_t v = list[k];
            if (v < 0 || v >= n || PipelineMasterOf(masters, v, n) != v) continue;
            place(v);
            if (const int32_t p = mirror(v); p >= 0) place(p);
        }
        record.Complete = true;
    }
    std::copy_n(lo, 3, mesh->DeformedBoxMin);
    std::copy_n(hi, 3, mesh->DeformedBoxMax);
}

void KVX_Deformer::PlaceListed(const KVX_DeformerStrokeMesh& record, float* positions, const float* deltas, float s,
                               float* lo, float* hi)
{
    // Fixed runs, each with its own box, merged in run order: the same box at any worker count.
    constexpr int32_t Run = 4096;
    const int32_t listed = static_cast<int32_t>(record.Touched.size());
    // Rounded up: 10000 listed vertices make 14095 / 4096 = 3 runs, the last covering entries 8192
    // to 9999. An empty listing gives no runs and leaves lo and hi as they came.
    const int32_t runs = (listed + Run - 1) / Run;
    std::vector<float> boxes(6 * static_cast<size_t>(runs));
    const int32_t* touched = record.Touched.data();
    const float* before = record.Before.data();
    // The workers share no written memory: Touched names each vertex once, and each run has its
    // own six floats in boxes. lo and hi are only read until the merge after the loop.
    GetThreadCruncher().ParallelFor(runs, [&](int32_t first, int32_t last) {
        for (int32_t r = first; r < last; ++r) {
            float* box = boxes.data() + 6 * static_cast<size_t>(r);
            std::copy_n(lo, 3, box);
            std::copy_n(hi, 3, box + 3);
            const int32_t end = std::min(listed, (r + 1) * Run);
            for (int32_t i = r * Run; i < end; ++i) {
                const size_t at = 3 * static_cast<size_t>(touched[i]);
                const float* b = before + 3 * static_cast<size_t>(i);
                for (int a = 0; a < 3; ++a) {
                    const float p = s == 1.0f ? b[a] + deltas[at + a] : b[a] + s * deltas[at + a];
                    positions[at + a] = p;
                    box[a] = std::min(box[a], p);
                    box[3 + a] = std::max(box[3 + a], p);
                }
            }
        }
    });
    for (int32_t r = 0; r < runs; ++r)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], boxes[6 * static_cast<size_t>(r) + a]);
            hi[a] = std::max(hi[a], boxes[6 * static_cast<size_t>(r) + 3 + a]);
        }
}

void KVX_Deformer::UpdateStrokeNormals(KVX_Mesh& mesh)
{
    KVX_DeformerStrokeMesh& record = StrokeOf(mesh);
    const int32_t count = mesh.GetSelectedVertexCount();
    const int32_t* list = mesh.GetSelectedVertices();
    if (count <= 0 || !list) return;
    // A table built for another vertex count cannot be indexed by this mesh's vertices. After
    // rebuilding it, the polygon list taken from the old one has to be collected again too.
    if (mesh.GetVertexPolygonTable().KeyCount != mesh.GetVCount()) {
        mesh.BuildVertexPolygonTable();
        record.NormalPolygonsListed = false;
    }
    if (!record.NormalPolygonsListed) {
        record.NormalPolygons.clear();
        mesh.BeginMarkPass(1);
        // Entry 0 of a vertex's polygon list is its length and the polygons follow, so {3, 10, 11,
        // 14} names three polygons. A vertex without a list is skipped.
        for (int32_t k = count - 1; k >= 0; --k) {
            const int32_t* around = mesh.GetVertexPolygons(list[k]);
            for (int32_t j = 1; around && j <= around[0]; ++j) {
                // Neighbouring vertices share polygons. Without the mark a polygon would be listed
                // several times, and two ranges of the parallel loop below could write the same
                // normal.
                if (mesh.IsPolygonMarked(1, around[j])) continue;
                mesh.MarkPolygon(1, around[j]);
                record.NormalPolygons.push_back(around[j]);
            }
        }
        record.NormalPolygonsListed = true;
    }
    // Each polygon and each vertex is written by one range; the vertices read the polygons
    // only after all of them are done.
    const int32_t* polygons = record.NormalPolygons.data();
    GetThreadCruncher().ParallelFor(static_cast<int32_t>(record.NormalPolygons.size()),
                                    [&](int32_t begin, int32_t end) {
        for (int32_t i = begin; i < end; ++i) mesh.ComputePolygonNormal(polygons[i]);
    });
    GetThreadCruncher().ParallelFor(count, [&](int32_t begin, int32_t end) {
        for (int32_t k = begin; k < end; ++k) mesh.ComputeVertexNormal(list[k]);
    });
}

void KVX_Deformer::RevertStroke(KVX_Mesh& mesh)
{
    KVX_DeformerStrokeMesh& record = StrokeOf(mesh);
    // Nothing is listed before the first drag, so the first revert of a stroke ends here.
    if (record.Touched.empty()) return;
    KVX_VertexMap3D& positionMap = mesh.GetWorkingPositions();
    KVX_VertexMap3D& deltaMap = mesh.GetToolDeltas();
    positionMap.PopFromVirtualMemory();
    deltaMap.PopFromVirtualMemory();
    float* positions = positionMap.GetData();
    float* deltas = deltaMap.GetData();
    if (!positions || !deltas) return;
    const int32_t* touched = record.Touched.data();
    const float* before = record.Before.data();
    // Each listed vertex once: the ranges write disjoint vertices.
    GetThreadCruncher().ParallelFor(static_cast<int32_t>(record.Touched.size()), [&](int32_t begin, int32_t end) {
        for (int32_t i = begin; i < end; ++i) {
            const size_t at = 3 * static_cast<size_t>(touched[i]);
            // Copying the saved position instead of subtracting the scaled delta keeps the revert
            // correct even if the morph's strength has changed since the deltas were applied.
            std::copy_n(before + 3 * static_cast<size_t>(i), 3, positions + at);
            // The next pass may skip a vertex that this one wrote. A delta left over would then be
            // applied again, since ApplyDeltas places every listed vertex.
            deltas[at] = deltas[at + 1] = deltas[at + 2] = 0.0f;
        }
    });
    // The listing stays: the next ApplyDeltas of the stroke reaches the same vertices.
}

void KVX_Deformer::BakeStroke(KVX_Mesh& mesh)
{
    KVX_DeformerStrokeMesh& record = StrokeOf(mesh);
    KVX_VertexMap3D& deltaMap = mesh.GetToolDeltas();
    deltaMap.PopFromVirtualMemory();
    float* deltas = deltaMap.GetData();
    KVX_Morph* morph = mesh.GetCurrentMorph();
    // The offsets are requested only when there is something to add, and EndEdit below is called
    // only if they were obtained. Without them the deltas and the listing are still cleared, and
    // the morph gets nothing.
    float* offsets = morph && !record.Touched.empty() ? mesh.GetCurrentDeltas() : nullptr;
    // World to object directions: the linear part of the world-to-object matrix, which is
    // the inverse of the rotation-and-scale matrix also when the scale is not uniform.
    const bool toObject = BakesInObjectSpace() && !mesh.DirectionIsIdentity;
    const float* e = mesh.Inverse.m;
    // The listing includes the mirror partners with their own deltas, so both sides are baked here
    // without mirroring again.
    for (const int32_t u : record.Touched) {
        float* d = deltas ? deltas + 3 * static_cast<size_t>(u) : nullptr;
        if (d && offsets) {
            float* o = offsets + 3 * static_cast<size_t>(u);
            if (toObject) {
                // The translation in e[12..14] is left out because a displacement has no position.
                // For an object scaled by 2 the inverse has 0.5 on its diagonal, so a world step
                // of (2, 0, 0) adds 1 to the x offset.
                for (int c = 0; c < 3; ++c) o[c] += d[0] * e[c] + d[1] * e[4 + c] + d[2] * e[8 + c];
            } else {
                for (int c = 0; c < 3; ++c) o[c] += d[c];
            }
        }
        if (d) d[0] = d[1] = d[2] = 0.0f;
        record.Listed[size_t(u)] = 0;
    }
    if (offsets) morph->EndEdit();
    // Cleared only after the loop, since Touched is what leads to the Listed entries to reset. A
    // slot left non-zero would make the next stroke's ApplyDeltas read from an emptied Before. The
    // record itself stays for reuse.
    record.Touched.clear();
    record.Before.clear();
    record.Complete = false;
    record.NormalPolygonsListed = false;
}

// ==== pivots ====

template <class Real>
void KVX_Deformer::MeasureSelection(Real* mean, float* depthMin, float* depthMax)
{
    // One walk gathers the weighted sums for mean and normal together with the clip-space box.
    // Besides its three outputs it sets MeanNormal, ViewBoxMin and ViewBoxMax.
    Real sumNormal[3] = {0, 0, 0}, sumPosition[3] = {0, 0, 0}, sumWeight = 0;
    float clipMin[3] = {0.0f, 0.0f, 0.0f}, clipMax[3] = {0.0f, 0.0f, 0.0f};
    bool boxStarted = false;
    KVX_WorkerManager* managers = GetManagers();
    std::deque<KVX_Object*> objects;
    if (managers && managers->ObjectManager)
        managers->ObjectManager->GetObjects(objects, KVX_ObjectManager::UnlockedWithSelection);
    // The statistics span every unlocked object with a selection, not just the mesh under the
    // press, so all of them share one pivot.
    for (KVX_Object* object : objects) {
        KVX_Mesh* mesh = object->Mesh.get();
        if (!mesh) continue;
        const int32_t n = mesh->GetVCount();
        const int32_t count = mesh->GetSelectedVertexCount();
        const int32_t* list = mesh->GetSelectedVertices();
        KVX_VertexMap3D& positionMap = mesh->GetWorkingPositions();
        KVX_VertexMap3D& normalMap = mesh->GetVertexNormals();
        KVX_VertexMap1D& weightMap = mesh->GetSelectionWeights();
        positionMap.PopFromVirtualMemory();
        normalMap.PopFromVirtualMemory();
        weightMap.PopFromVirtualMemory();
        const float* positions = positionMap.GetData();
        // A normal map that is too short only drops this mesh from the mean normal; its positions
        // still count.
        const float* normals = normalMap.GetCount() >= size_t(n) ? normalMap.GetData() : nullptr;
        const float* weights = weightMap.GetData();
        const int32_t weighted = static_cast<int32_t>(std::min<size_t>(weightMap.GetCount(), size_t(n)));
        const TWEMVertexRecord* records = mesh->GetVertexRecords();
        const int32_t recordCount = mesh->GetVertexRecordCount();
        const int32_t* masters = mesh->GetActiveVertexMirrorMap1();
        if (!list || !positions || positionMap.GetCount() < size_t(n)) continue;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t v = list[k];
            // Only masters count, otherwise the passive side of a symmetric selection would pull
            // the mean towards the symmetry plane.
            if (v < 0 || v >= n || PipelineMasterOf(masters, v, n) != v) continue;
            if (records && v < recordCount && (records[v].Flags & VertexHiddenOrLocked)) continue;
            const Real u = weights && v < weighted ? Real(weights[v]) : Real(0);
            const float* p = positions + 3 * static_cast<size_t>(v);
            for (int a = 0; a < 3; ++a) {
                if (normals) sumNormal[a] += u * Real(normals[3 * static_cast<size_t>(v) + a]);
                sumPosition[a] += u * Real(p[a]);
            }
            sumWeight += u;
            // Weakly selected vertices count towards the means but not the box: one of weight 0.03
            // shifts the mean a little without setting the closest or farthest depth. The negated
            // form also turns away a NaN weight.
            if (!(u > Real(0.0499))) continue;
            float c[3];
            PipelineThrough(Camera.Combined, p, c);
            for (int a = 0; a < 3; ++a) {
                // The first accepted vertex sets the box outright; otherwise the initial zeros
                // would be part of it. If none is accepted, the box and both depths stay zero.
                clipMin[a] = boxStarted ? std::min(clipMin[a], c[a]) : c[a];
                clipMax[a] = boxStarted ? std::max(clipMax[a], c[a]) : c[a];
            }
            boxStarted = true;
        }
    }
    // Weights 1 at x = 0 and 0.5 at x = 4 give 2 / 1.5 = 1.33. A selection without weight yields
    // the origin instead of a division by zero.
    for (int a = 0; a < 3; ++a) mean[a] = sumWeight > Real(1e-30) ? sumPosition[a] / sumWeight : Real(0);
    const double length =
        std::sqrt(double(sumNormal[0]) * double(sumNormal[0]) + double(sumNormal[1]) * double(sumNormal[1]) +
                  double(sumNormal[2]) * double(sumNormal[2]));
    // Normals that cancel each other out, or a sum that is not finite, leave a zero vector, so
    // users of MeanNormal cannot count on unit length.
    for (int a = 0; a < 3; ++a)
        MeanNormal[a] = length > 0.0 && std::isfinite(length) ? float(double(sumNormal[a]) / length) : 0.0f;
    // The inverse projection alone takes the corners back to eye space, whereas the two returned
    // depths remain in clip space after the division by w.
    PipelineThrough(Camera.InverseProjection, clipMin, ViewBoxMin);
    PipelineThrough(Camera.InverseProjection, clipMax, ViewBoxMax);
    *depthMin = clipMin[2];
    *depthMax = clipMax[2];
}

// Sums in double and passes the mean through the press's camera and back, so Pivot is the
// world-space mean apart from rounding. The viewport is only tested for null.
void KVX_Deformer::ComputeMeanPivot(KVX_Mesh*, KVX_Viewport* viewport)
{
    if (!viewport) return;
    double mean[3];
    float depthMin = 0.0f, depthMax = 0.0f;
    MeasureSelection<double>(mean, &depthMin, &depthMax);
    const float world[3] = {float(mean[0]), float(mean[1]), float(mean[2])};
    float clip[3];
    PipelineThrough(Camera.Combined, world, clip);
    PipelineThrough(Camera.CombinedInverse, clip, Pivot);
}

// Joins the press point's x and y to a depth chosen by the rules below and takes the three back to
// world space. x and y must therefore be in the same space as the combined matrix's result after
// its division by w.
void KVX_Deformer::ComputePivotByDepth(KVX_Mesh*, KVX_Viewport* viewport, float x, float y)
{
    if (!viewport) return;
    float mean[3];
    float zmin = 0.0f, zmax = 0.0f;
    MeasureSelection<float>(mean, &zmin, &zmax);
    float clip[3];
    PipelineThrough(Camera.Combined, mean, clip);
    // The depth of the weighted mean is the starting value, and it stays when the tool has no
    // depth choice.
    const float zc = clip[2];
    float z = zc;
    if (UsesDepthChoice()) {
        int32_t m = DepthMethod;
        const bool snapping = SnapsToClosestVertex();
        if (m == 1 || snapping) {
            KVX_WorkerManager* managers = GetManagers();
            float point[3];
            if (managers && managers->UtilityManager &&
                managers->UtilityManager->PickSurfacePoint(point, viewport, x, y, snapping)) {
                float picked[3];
                PipelineThrough(Camera.Combined, point, picked);
                z = picked[2];
            } else if (m == 1) {
                // A surface pick that finds nothing falls back to Center.
                m = 0;
            }
        }
        const float v = VariableDepth;
        // Method 1 has no case of its own: it reaches the default and keeps the picked depth set
        // above.
        switch (m) {
        case 0: z = zc; break;
        case 2: z = zmin; break;
        case 3: z = zmax; break;
        case 4:
            // Two straight pieces meet at the mean depth: 0 gives zmax, 0.5 gives zc and 1 gives
            // zmin. With zmax = 0.9, zc = 0.6 and zmin = 0.5, a value of 0.25 gives 0.45 + 0.3 =
            // 0.75 and 0.75 gives 0.3 + 0.25 = 0.55.
            z = v < 0.5f ? (1.0f - 2.0f * v) * zmax + 2.0f * v * zc
                         : (1.0f - 2.0f * (v - 0.5f)) * zc + 2.0f * (v - 0.5f) * zmin;
            break;
        default: break;
        }
    }
    const float at[3] = {x, y, z};
    PipelineThrough(Camera.CombinedInverse, at, Pivot);
}
