// Which polygon lies under a point of a viewport, nearest to the viewer, found through
// the meshes' octrees; and the octree walk with the mesh's own node test that fills the
// node lists of the culler and the selection brushes.
#include "scene/KVX_ViewportManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/HitTests.h"
#include "foundation/TWEMMatrix4.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/TWEMSystem.h"
#include "mesh/KVX_MeshRoot.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SubDMesh.h"
#include "scene/KVX_Viewport.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace {

using PickNode = TWEMOctreeNode<int>;

// Half the side of the square the pick looks at, in normalised units across the viewport.
constexpr float PickHalfWidth = 0.001f;
// Barycentric slack around a triangle's edges: 1 % of the triangle.
constexpr float PickEdgeMargin = 0.01f;

// A leaf with something in it is taken; anything else is opened, so that a leaf without
// children adds nothing.
bool TakesPickNode(const PickNode& node)
{
    // Callers descend into Children whenever this answers false. An unsplit node with both ranges
    // empty therefore ends the walk through its null children, not here.
    return !node.IsSplit() && (node.GetPolygonRangeCount() > 0 || node.GetVertexRangeCount() > 0);
}

// Leaves in v's frustum whose projected box meets the query rectangle, depth-first.
void CollectPickLeaves(PickNode* node, const KVX_Viewport& v, const float* queryMin, const float* queryMax,
                       std::vector<PickNode*>& out)
{
    // The recursion relies on this check: child slots are passed on without a test, so an empty
    // slot ends here.
    if (!node) return;
    // A rejected node drops its whole subtree. The test relies on frustum planes that match the
    // current camera, which is why FindClosestPolygon updates them before the walk.
    if (!v.BoxInFrustum(node->TightMin, node->TightMax, 1e-30f)) return;
    float screenMin[3], screenMax[3];
    TransformBoxBounds(screenMin, screenMax, v.ModelViewProjection, true, node->TightMin, node->TightMax);
    if (!RectsOverlap(screenMin, screenMax, queryMin, queryMax)) return;
    if (TakesPickNode(*node)) {
        out.push_back(node);
        return;
    }
    for (PickNode* child : node->Children) CollectPickLeaves(child, v, queryMin, queryMax, out);
}

// Same walk as CollectPickLeaves, but the mesh decides what is dropped. A culled node is not
// opened, so its test must hold for everything below it.
void CollectCulledNodes(PickNode* node, KVX_Mesh& mesh, const KVX_Viewport& v, bool view, bool facing, bool rect,
                        const float* rmin, const float* rmax, bool mirror, std::vector<PickNode*>& out)
{
    if (!node) return;
    if (mesh.IsOctreeNodeCulled(v, *node, view, facing, rect, rmin, rmax, mirror)) return;
    if (TakesPickNode(*node)) {
        out.push_back(node);
        return;
    }
    for (PickNode* child : node->Children)
        CollectCulledNodes(child, mesh, v, view, facing, rect, rmin, rmax, mirror, out);
}

// The best hit so far of one pick.
struct PickBest {
    // Also the far limit of a pick: a triangle at depth 10000 or beyond is never recorded.
    float Depth = 10000.0f;
    KVX_MeshRoot* Mesh = nullptr;
    int32_t Polygon = -1;
    float Hit[3] = {};
};

// Tests the fan triangles of every polygon in the leaves' ranges against (px, py);
// projected holds scratch space for one polygon's corners.
void PickInLeaves(KVX_MeshRoot& m, const std::vector<PickNode*>& leaves, const float* mvp, float px, float py,
                  const float* queryMin, const float* queryMax, std::vector<float>& projected, PickBest& best)
{
    // This comes before GetData, so that the pointer is taken from positions that are back in
    // memory.
    m.GetWorkingPositions().PopFromVirtualMemory();
    const float* positions = m.GetWorkingPositions().GetData();
    // The smaller of the two counts bounds the corner indices below, so neither a short position
    // array nor a surplus of positions is read past the mesh's vertices.
    const auto positionCount = static_cast<int32_t>(std::min<size_t>(
        m.GetWorkingPositions().GetCount(), static_cast<size_t>(m.GetVCount())));
    const int32_t* order = m.GetVisiblePolygons();
    const int32_t orderCount = m.GetVisiblePolygonCount();
    const int32_t polygonCount = m.GetPCount();
    if (!positions || !order) return;

    for (const PickNode* leaf : leaves) {
        // A leaf's range counts positions in the visible polygon order, not polygon numbers. Both
        // ends are clamped: a range of -2 to 120 over 100 visible polygons visits positions 0 to
        // 99.
        const int32_t end = std::min(leaf->PolygonEnd, orderCount);
        for (int32_t i = std::max(leaf->PolygonStart, 0); i < end; ++i) {
            const int32_t p = order[i];
            if (p < 0 || p >= polygonCount) continue;
            const int32_t n = m.GetPolygonCornerCount(p);
            if (n < 3) continue;
            // The vector is shared by all meshes of a pick, so memory is allocated only when a
            // polygon has more corners than those before it.
            projected.resize(3 * static_cast<size_t>(n));
            bool usable = true;
            for (int32_t c = 0; c < n; ++c) {
                const int32_t w = m.GetPolygonVertex(p, c);
                if (w < 0 || w >= positionCount) {
                    // One bad corner index drops the whole polygon, since the fan would otherwise
                    // use a corner that was not projected.
                    usable = false;
                    break;
                }
                const float* s = positions + 3 * static_cast<size_t>(w);
                float* q = projected.data() + 3 * static_cast<size_t>(c);
                // The point is a row vector, with the translation in elements 12 to 14. The fourth
                // component is not computed, so the result relies on a matrix that leaves it at 1.
                for (int a = 0; a < 3; ++a) q[a] = s[0] * mvp[a] + s[1] * mvp[4 + a] + s[2] * mvp[8 + a] + mvp[12 + a];
            }
            if (!usable) continue;

            const float* q0 = projected.data();
            const float x0 = q0[0], y0 = q0[1], z0 = q0[2];
            // Each triangle joins corner 0 to two neighbouring corners: five corners give 0-1-2,
            // 0-2-3 and 0-3-4.
            for (int32_t k = 2; k < n; ++k) {
                const float* q1 = projected.data() + 3 * static_cast<size_t>(k - 1);
                const float* q2 = projected.data() + 3 * static_cast<size_t>(k);
                const float x1 = q1[0], y1 = q1[1], x2 = q2[0], y2 = q2[1];
                // Clockwise, degenerate and non-finite triangles never hit.
                if (!((x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0) >= 1e-30f)) continue;
                // A cheap box test that spares most triangles of a leaf the divisions below.
                if (std::max({x0, x1, x2}) < queryMin[0] || std::min({x0, x1, x2}) > queryMax[0] ||
                    std::max({y0, y1, y2}) < queryMin[1] || std::min({y0, y1, y2}) > queryMax[1])
                    continue;
                // Apart from rounding, d is the doubled area already tested above, so it is
                // positive here. For corners (0,0), (1,0), (0,1) and the point (0.25,0.25), d is 1
                // and the weights are 0.5, 0.25 and 0.25.
                const float d = (x0 - x2) * (y1 - y2) - (x1 - x2) * (y0 - y2);
                const float l0 = ((y1 - y2) * (px - x2) - (x1 - x2) * (py - y2)) / d;
                const float l1 = ((x0 - x2) * (py - y2) - (y0 - y2) * (px - x2)) / d;
                const float l2 = 1.0f - l0 - l1;
                constexpr float lo = -PickEdgeMargin, hi = 1.0f + PickEdgeMargin;
                // The slack lets a point on an edge shared by two triangles hit despite rounding.
                // The negated form also rejects weights that are not numbers.
                if (!(l0 >= lo && l0 <= hi && l1 >= lo && l1 <= hi && l2 >= lo && l2 <= hi)) continue;
                // Brings a hit in the slack back towards the triangle: weights -0.005, 0.5 and
                // 0.505 become 0, 0.5 and 0.5. The third takes the rest, so the sum stays 1.
                const float c0 = std::clamp(l0, 0.0f, 1.0f);
                const float c1 = std::clamp(l1, 0.0f, 1.0f);
                const float c2 = 1.0f - c0 - c1;
                const float depth = c0 * z0 + c1 * q1[2] + c2 * q2[2];
                // Only a strictly nearer triangle replaces the best: ties keep the first.
                if (!(depth < best.Depth)) continue;
                best.Depth = depth;
                best.Mesh = &m;
                best.Polygon = p;
                // Built from the clamped weights, so the point can differ slightly from (px, py).
                best.Hit[0] = c0 * x0 + c1 * x1 + c2 * x2;
                best.Hit[1] = c0 * y0 + c1 * y1 + c2 * y2;
                best.Hit[2] = depth;
            }
        }
    }
}

} // namespace

// One PickBest is carried through all objects, so depths compete across the whole scene. The
// octree only narrows the candidates; PickInLeaves makes the exact test.
bool KVX_ViewportManager::FindClosestPolygon(KVX_Viewport* v, KVX_MeshRoot*& mesh, int32_t& polygon, float px,
                                             float py, unsigned char pickOnBaseMesh, unsigned char reportBaseMesh,
                                             float* hit)
{
    TWEMStopwatch stopwatch;
    stopwatch.Start();
    mesh = nullptr;
    polygon = -1;
    PickBest best;

    KVX_WorkerManager* managers = GetManagers();
    if (v && managers && managers->ObjectManager) {
        v->UpdateFrustumPlanes();
        // The height is scaled by the aspect so that the area is square on the screen: with an
        // aspect of 2 it reaches 0.001 sideways and 0.002 up and down.
        const float queryMin[2] = {px - PickHalfWidth, py - PickHalfWidth * v->Aspect};
        const float queryMax[2] = {px + PickHalfWidth, py + PickHalfWidth * v->Aspect};
        std::deque<KVX_Object*> objects;
        managers->ObjectManager->GetObjects(objects, 0);
        std::vector<PickNode*> leaves;
        std::vector<float> projected;
        for (KVX_Object* object : objects) {
            KVX_MeshRoot* m = object->Mesh.get();
            if (!m) continue;
            // What is displayed: the shown subdivision level where the mesh has one.
            if (pickOnBaseMesh == 0)
                if (KVX_SubDMesh* level = object->Mesh->GetSubDLevelMesh()) m = level;
            // The tree must belong to the mesh chosen above, as a subdivision level has its own
            // polygon order. Building it here makes the first pick on a mesh slower.
            if (!m->HasOctree()) m->BuildOctree();
            // Leaves left from the previous mesh would be read as ranges in this one's polygon
            // order.
            leaves.clear();
            CollectPickLeaves(m->GetOctree(), *v, queryMin, queryMax, leaves);
            PickInLeaves(*m, leaves, v->ModelViewProjection.m, px, py, queryMin, queryMax, projected, best);
        }
    }

    stopwatch.Stop();
    WEMSystem().ShowToolText("Time to find closest polygon is %.4f", stopwatch.Elapsed());
    // On a miss, hit keeps whatever the caller had in it.
    if (!best.Mesh || best.Polygon < 0) return false;

    mesh = best.Mesh;
    polygon = best.Polygon;
    if (hit) std::copy(best.Hit, best.Hit + 3, hit);
    // The polygon is translated by the mesh that was hit, not by its base. Without a base mesh,
    // the hit mesh is reported with the translated number.
    if (reportBaseMesh == 1) {
        polygon = best.Mesh->GetSourcePolygon(best.Polygon);
        if (KVX_Mesh* base = best.Mesh->GetBaseMesh()) mesh = base;
    }
    return true;
}

std::vector<TWEMOctreeNode<int>*>& KVX_ViewportManager::CollectOctreeNodes(std::vector<TWEMOctreeNode<int>*>& out,
                                                                          KVX_Mesh* mesh, KVX_Viewport* v,
                                                                          TWEMOctreeNode<int>* node, bool view,
                                                                          bool facing, bool rect, const float* rmin,
                                                                          const float* rmax, bool mirror)
{
    // Clearing comes before the null check, so nodes from an earlier call never remain. The list
    // holds plain pointers into the tree and owns nothing.
    out.clear();
    if (mesh && v) CollectCulledNodes(node, *mesh, *v, view, facing, rect, rmin, rmax, mirror, out);
    return out;
}
