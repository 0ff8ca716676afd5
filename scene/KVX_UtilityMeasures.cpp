// The utility manager's geometric services for tools: the corner or edge of a polygon
// under the pointer, a surface point under the pointer, and the centre, mean normal and
// box of the selection, optionally read through the mirror pairs.
//
// Map of this file:
//   closest corner or edge
//   surface point
//   selection centre and normal
//   selection box
#include "scene/KVX_UtilityManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/HitTests.h"
#include "foundation/TWEMMatrix4.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

// p x m for the row vector (x, y, z, 1), without division.
void MeasureTransform(const float* m, const float* p, float* out)
{
    // Element a of the result reads m[a], m[4 + a], m[8 + a] and the translation m[12 + a]. out is
    // written while p is still being read, so the two must not be the same array.
    for (int a = 0; a < 3; ++a) out[a] = p[0] * m[a] + p[1] * m[4 + a] + p[2] * m[8 + a] + m[12 + a];
}

// The element across the mirror plane from i: its master when it is on the mirror side,
// else the partner the mirror map gives it. Without active maps, and for a partner outside
// [0, count), i itself.
struct MirrorPartners {
    // Either map may be null. Neither is bounds-checked before it is read, so the caller keeps i
    // within the mesh's own counts.
    const int32_t* Master = nullptr;
    const int32_t* Mirror = nullptr;
    int32_t Count = 0;

    int32_t operator()(int32_t i) const
    {
        // The mirror map is asked only when the master map leaves i where it is. With Master[7] =
        // 3, vertex 7 gives 3 at once; with Master[3] = 3 and Mirror[3] = 7, vertex 3 gives 7.
        int32_t partner = i;
        if (Master) partner = Master[i];
        if (partner == i && Mirror) partner = Mirror[i];
        return (partner >= 0 && partner < Count) ? partner : i;
    }
};

// The pointers belong to the mesh, so take them after SelectionMeasureMeshes has refreshed its
// symmetry. With mirroring off, the null maps and zero count make every element its own partner.
MirrorPartners VertexPartners(const KVX_Mesh& mesh, bool mirroring)
{
    if (!mirroring) return {nullptr, nullptr, 0};
    return {mesh.GetActiveVertexMirrorMap1(), mesh.GetActiveVertexMirrorMap2(), mesh.GetVCount()};
}

MirrorPartners PolygonPartners(const KVX_Mesh& mesh, bool mirroring)
{
    if (!mirroring) return {nullptr, nullptr, 0};
    return {mesh.GetActivePolygonMirrorMap1(), mesh.GetActivePolygonMirrorMap2(), mesh.GetPCount()};
}

// The meshes the selection measures read, in tree order, their symmetry refreshed when
// mirroring. mirroring comes back false when symmetry is off.
std::deque<KVX_Mesh*> SelectionMeasureMeshes(bool useSymmetry, bool& mirroring)
{
    std::deque<KVX_Mesh*> meshes;
    KVX_WorkerManager* managers = GetManagers();
    KVX_SymmetryManager* symmetry = managers ? managers->SymmetryManager : nullptr;
    // Asking for symmetry is not enough: the manager must exist and have it switched on, otherwise
    // the callers measure the plain selection.
    mirroring = useSymmetry && symmetry && symmetry->UseSymmetry;
    if (!managers || !managers->ObjectManager) return meshes;
    std::deque<KVX_Object*> objects;
    managers->ObjectManager->GetObjects(objects, KVX_ObjectManager::UnlockedWithSelection);
    for (KVX_Object* object : objects) {
        KVX_Mesh* mesh = object->Mesh.get();
        if (!mesh) continue;
        // This has to come before the callers fetch the mirror maps, or they would pair elements
        // by stale maps.
        if (mirroring) symmetry->UpdateMeshSymmetry(mesh);
        meshes.push_back(mesh);
    }
    return meshes;
}

// How many vertices have a record, a weight slot and a working position.
int32_t MeasurableVertexCount(KVX_Mesh& mesh)
{
    // The pop comes before GetData, and callers fetch their own position pointer only after this
    // call for the same reason.
    mesh.GetWorkingPositions().PopFromVirtualMemory();
    if (!mesh.GetWorkingPositions().GetData() || !mesh.GetVertexRecords()) return 0;
    // Negative counts are raised to 0 before the cast, which would otherwise turn them into huge
    // sizes. The smallest count wins: 100 vertices and 100 records with 96 positions give 96, so
    // an index below the result is good for all three arrays.
    return static_cast<int32_t>(std::min({static_cast<size_t>(std::max(mesh.GetVCount(), 0)),
                                          static_cast<size_t>(std::max(mesh.GetVertexRecordCount(), 0)),
                                          mesh.GetWorkingPositions().GetCount()}));
}

} // namespace

// ==== closest corner or edge ====

void KVX_UtilityManager::FindClosestPolygonElement(KVX_Mesh* mesh, const KVX_Viewport* viewport, int32_t polygon,
                                                   float x, float y, int32_t& vertex, int32_t& secondVertex,
                                                   float* point, float* secondPoint, bool preferVertex, bool forceEdge)
{
    // A vertex of -1 is how the caller learns that nothing was found; point and secondPoint are
    // left unwritten then.
    vertex = secondVertex = -1;
    if (!mesh || !viewport || polygon < 0 || polygon >= mesh->GetPCount()) return;
    const int32_t usable = MeasurableVertexCount(*mesh);
    const float* positions = mesh->GetWorkingPositions().GetData();
    const TWEMVertexRecord* records = mesh->GetVertexRecords();
    const float* m = viewport->ModelViewProjection.m;
    const int32_t n = mesh->GetPolygonCornerCount(polygon);

    // Corner c's vertex and its projection; false for a hidden, locked or missing vertex.
    auto corner = [&](int32_t c, int32_t& v, float* q) {
        v = mesh->GetPolygonVertex(polygon, c);
        // The range test must stay ahead of the record read. With a usable count of 0 it rejects
        // every corner, so null records or positions are never touched.
        if (v < 0 || v >= usable || (records[v].Flags & VertexHiddenOrLocked)) return false;
        MeasureTransform(m, positions + 3 * static_cast<size_t>(v), q);
        return true;
    };

    int32_t nearVertex = -1;
    float nearPoint[3] = {};
    float nearDistance = 1e30f;
    for (int32_t c = 0; c < n; ++c) {
        int32_t v;
        float q[3];
        if (!corner(c, v, q)) continue;
        const float d = std::hypot(q[0] - x, q[1] - y);
        // The strict comparison keeps the first of several equally near corners.
        if (d < nearDistance) {
            nearDistance = d;
            nearVertex = v;
            std::copy(q, q + 3, nearPoint);
        }
    }

    int32_t edgeA = -1, edgeB = -1;
    float edgePointA[3] = {}, edgePointB[3] = {};
    float edgeDistance = 1e30f;
    const float pointer[3] = {x, y, 0.0f};
    for (int32_t c = 0; c < n; ++c) {
        int32_t a, b;
        float qa[3], qb[3];
        // The modulo closes the outline: in a quad, corner 3 pairs with corner 0. One unusable
        // corner drops both edges that meet there.
        if (!corner(c, a, qa) || !corner((c + 1) % n, b, qb)) continue;
        // Depth is flattened so that the distance is measured in the screen plane. The edge points
        // therefore come back with z = 0, while a corner's point keeps its projected depth.
        qa[2] = qb[2] = 0.0f;
        const float d = PointSegmentDistance(pointer, qa, qb);
        if (d < edgeDistance) {
            edgeDistance = d;
            edgeA = a;
            edgeB = b;
            std::copy(qa, qa + 3, edgePointA);
            std::copy(qb, qb + 3, edgePointB);
        }
    }

    // A quarter of the edge, but never less than two pixels.
    const float edgeLength = edgeA >= 0 ? std::hypot(edgePointB[0] - edgePointA[0], edgePointB[1] - edgePointA[1]) : 0.0f;
    // Projected x spans 2 units over the viewport, so 4 / Width is two pixels. At width 800 that
    // is 0.005: an edge 0.1 long gives 0.025, one 0.01 long would give 0.0025 and is raised to
    // 0.005. A width of 0 counts as 1 to avoid dividing by zero.
    const float threshold = std::max(0.25f * edgeLength, 4.0f / static_cast<float>(std::max(viewport->Width, 1)));
    // forceEdge beats preferVertex, and without a usable edge it yields nothing. Otherwise a
    // missing edge falls back to the nearest corner.
    const bool wantVertex = (preferVertex || nearDistance < threshold || edgeA < 0) && !forceEdge;
    if (wantVertex) {
        if (nearVertex < 0) return;
        vertex = nearVertex;
        if (point) std::copy(nearPoint, nearPoint + 3, point);
        return;
    }
    if (edgeA < 0) return;
    vertex = edgeA;
    secondVertex = edgeB;
    if (point) std::copy(edgePointA, edgePointA + 3, point);
    if (secondPoint) std::copy(edgePointB, edgePointB + 3, secondPoint);
}

// ==== surface point ====

bool KVX_UtilityManager::PickSurfacePoint(float* point, KVX_Viewport* viewport, float x, float y, bool snapToVertex)
{
    KVX_WorkerManager* managers = GetManagers();
    if (!point || !viewport || !managers || !managers->ViewportManager) return false;
    KVX_MeshRoot* hitMesh = nullptr;
    int32_t polygon = -1;
    if (!managers->ViewportManager->FindClosestPolygon(viewport, hitMesh, polygon, x, y, 0, 1, point)) return false;
    // The cast also gives null for a null hitMesh. point was already handed to the search, so its
    // content means nothing after a false return.
    auto* mesh = dynamic_cast<KVX_Mesh*>(hitMesh);
    if (!mesh) return false;

    if (snapToVertex) {
        int32_t vertex = -1, second = -1;
        float vertexPoint[3], secondPoint[3];
        // With preferVertex set and forceEdge clear the answer is a corner or nothing, so second
        // stays -1. Only the index is used; the projected vertexPoint is dropped for the stored
        // position.
        FindClosestPolygonElement(mesh, viewport, polygon, x, y, vertex, second, vertexPoint, secondPoint, true, false);
        if (vertex < 0 || vertex >= MeasurableVertexCount(*mesh)) return false;
        std::copy_n(mesh->GetWorkingPositions().GetData() + 3 * static_cast<size_t>(vertex), 3, point);
        return true;
    }
    // The copy is needed because MeasureTransform may not read and write the same array.
    const float hit[3] = {point[0], point[1], point[2]};
    MeasureTransform(viewport->InverseViewProjectionMatrix.m, hit, point);
    return true;
}

// ==== selection centre and normal ====

bool KVX_UtilityManager::GetSelectionCenterAndNormal(float* normal, float* centre, bool useSymmetry)
{
    // These defaults are what the caller keeps when the function returns false. Both pointers are
    // written unconditionally and must not be null.
    normal[0] = normal[1] = 0.0f;
    normal[2] = 1.0f;
    centre[0] = centre[1] = centre[2] = 0.0f;

    bool mirroring = false;
    const std::deque<KVX_Mesh*> meshes = SelectionMeasureMeshes(useSymmetry, mirroring);
    const int mode = KVX_Mesh::GetSelectionMode();
    double normalSum[3] = {}, positionSum[3] = {}, total = 0.0;
    for (KVX_Mesh* mesh : meshes) {
        if (mode != 0 && mode != 1) continue;
        const int32_t vertices = MeasurableVertexCount(*mesh);
        const float* positions = mesh->GetWorkingPositions().GetData();
        const TWEMVertexRecord* records = mesh->GetVertexRecords();
        mesh->GetVertexNormals().PopFromVirtualMemory();
        const float* vertexNormals = mesh->GetVertexNormals().GetData();
        const auto vertexNormalCount = static_cast<int32_t>(vertexNormals ? mesh->GetVertexNormals().GetCount() : 0);
        const MirrorPartners vertexPartner = VertexPartners(*mesh, mirroring);

        for (int32_t i = 0; i < vertices; ++i) {
            if (records[i].Flags & VertexHiddenOrLocked) continue;
            // The partner supplies only the weight; position, normal and flags are those of i. If
            // 3 is selected and 7 is its mirror vertex, 7's position is summed with 3's weight.
            const float w = mesh->GetVertexSelection(vertexPartner(i));
            // Written as a negated comparison so that a NaN weight is skipped too.
            if (!(w > 1e-30f)) continue;
            const float* p = positions + 3 * static_cast<size_t>(i);
            for (int a = 0; a < 3; ++a) positionSum[a] += static_cast<double>(w) * p[a];
            total += w;
            // In mode 0 the normals come from the vertices, and a vertex beyond the normal array
            // still counts towards the centre. In mode 1 they come from the polygon loop below.
            if (mode == 0 && i < vertexNormalCount)
                for (int a = 0; a < 3; ++a) normalSum[a] += static_cast<double>(w) * vertexNormals[3 * static_cast<size_t>(i) + a];
        }
        if (mode != 1) continue;

        mesh->GetPolygonNormals().PopFromVirtualMemory();
        const float* polygonNormals = mesh->GetPolygonNormals().GetData();
        const int32_t polygons = std::min(mesh->GetPCount(), static_cast<int32_t>(polygonNormals ? mesh->GetPolygonNormals().GetCount() : 0));
        const MirrorPartners polygonPartner = PolygonPartners(*mesh, mirroring);
        for (int32_t p = 0; p < polygons; ++p) {
            if (mesh->IsPolygonHiddenOrLocked(p)) continue;
            const float w = mesh->GetPolygonSelection(polygonPartner(p));
            if (!(w > 1e-30f)) continue;
            for (int a = 0; a < 3; ++a) normalSum[a] += static_cast<double>(w) * polygonNormals[3 * static_cast<size_t>(p) + a];
        }
    }
    // total holds vertex weights only, so in mode 1 selected polygons without any weighted vertex
    // still give false.
    if (!(total > 0.0)) return false;

    const double length = std::sqrt(normalSum[0] * normalSum[0] + normalSum[1] * normalSum[1] + normalSum[2] * normalSum[2]);
    for (int a = 0; a < 3; ++a) {
        // Opposing normals can cancel out. The sum is then returned undivided, so a true result
        // may carry a normal of practically zero length. The centre is a weighted mean: weights 1
        // and 0.5 at x = 0 and 3 give 1.5 / 1.5 = 1.
        normal[a] = static_cast<float>(length > 1e-30 ? normalSum[a] / length : normalSum[a]);
        centre[a] = static_cast<float>(positionSum[a] / total);
    }
    return true;
}

// ==== selection box ====

bool KVX_UtilityManager::GetSelectionBounds(float* min, float* max, bool useSymmetry, const TWEMMatrix4* matrix)
{
    bool mirroring = false;
    const std::deque<KVX_Mesh*> meshes = SelectionMeasureMeshes(useSymmetry, mirroring);
    // While this is false, min and max hold nothing usable; if it stays false they are never
    // written.
    bool any = false;
    for (KVX_Mesh* mesh : meshes) {
        const int32_t vertices = MeasurableVertexCount(*mesh);
        const float* positions = mesh->GetWorkingPositions().GetData();
        const TWEMVertexRecord* records = mesh->GetVertexRecords();
        const MirrorPartners partner = VertexPartners(*mesh, mirroring);
        for (int32_t i = 0; i < vertices; ++i) {
            const int32_t e = partner(i);
            // The partner is only known to lie below the mesh's vertex count, which can exceed the
            // measurable count, so it is checked again before its record is read.
            if (e >= vertices || (records[e].Flags & VertexHiddenOrLocked)) continue;
            // Unlike the centre, the box ignores faint selection: a weight of 0.05 counts, 0.04
            // does not.
            if (!(mesh->GetVertexSelection(e) > 0.0499f)) continue;
            float p[3];
            const float* position = positions + 3 * static_cast<size_t>(i);
            // Each point is transformed before it is compared, so the box is aligned to the axes
            // of the matrix's target space and fits tighter than a transformed box could.
            if (matrix)
                MeasureTransform(matrix->m, position, p);
            else
                std::copy(position, position + 3, p);
            for (int a = 0; a < 3; ++a) {
                min[a] = any ? std::min(min[a], p[a]) : p[a];
                max[a] = any ? std::max(max[a], p[a]) : p[a];
            }
            // Set only after all three axes are done; setting it inside the loop would compare y
            // and z of the first point with the caller's old values.
            any = true;
        }
    }
    return any;
}
