// The polygons a paint stroke paints on one mesh: those of the octree nodes under the
// stroke's box that pass the view, visibility, culling, selection and material rules, and
// which of the mesh's material maps the stroke writes.
#include "brushes/KVX_PaintBrush_BaseV3.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace {

constexpr float StrokeSelectionFloor = 1e-30f;
constexpr int StrokeSmartCullingPass = 2;

// Whether the stroke paints some but not all of what can be selected in the selection
// mode, over every object not completely locked. Selected polygons count against the
// visible polygons, selected vertices against the visible vertices.
bool StrokeSelectionIsPartial(int selectionMode)
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ObjectManager) return false;
    std::deque<KVX_Object*> objects;
    managers->ObjectManager->GetObjects(objects, KVX_ObjectManager::NotCompletelyLocked);
    int64_t selected = 0, total = 0;
    const bool byPolygons = selectionMode == KVX_Selection::PolygonSelection;
    for (KVX_Object* object : objects) {
        KVX_Mesh* mesh = object->Mesh.get();
        if (!mesh) continue;
        selected += byPolygons ? mesh->GetSelectedPolygonCount() : mesh->GetSelectedVertexCount();
        total += byPolygons ? mesh->GetVisiblePolygonCount() : mesh->GetVisibleVertexCount();
    }
    return selected > 0 && selected < total;
}

// The corner rules of one polygon, on arrays taken once per collection. Corners whose
// vertex is none (-1) or outside the mesh are passed over, and so are vertices whose
// mirror entry is.
struct StrokeCorners {
    const KVX_Mesh* Mesh = nullptr;
    int32_t VertexCount = 0;
    const TWEMVertexRecord* Records = nullptr;
    const int32_t* Mirror = nullptr; // the active master map, null without one
    KVX_MeshRoot::VertexMarkView SmartMarks;
    const float* Weights = nullptr;
    int32_t WeightCount = 0;

    static int32_t Count(const TWEMPolygon& polygon) { return polygon.Corners ? polygon.CornerCount : 0; }
    int32_t Vertex(const TWEMPolygon& polygon, int32_t c) const
    {
        const int32_t v = Mesh->CornerVertex(polygon, c);
        return v >= 0 && v < VertexCount ? v : -1;
    }
    // A corner visible to the smart culling: marked in its pass, through the mirror map.
    bool AnySmartVisible(const TWEMPolygon& polygon) const
    {
        for (int32_t c = 0, n = Count(polygon); c < n; ++c) {
            int32_t v = Vertex(polygon, c);
            if (v < 0) continue;
            if (Mirror) {
                v = Mirror[v];
                if (v < 0 || v >= VertexCount) continue;
            }
            if (size_t(v) < SmartMarks.Count && SmartMarks.Marks[v] == SmartMarks.Stamp) return true;
        }
        return false;
    }
    // A corner not culled in the viewport.
    bool AnyUnculled(const TWEMPolygon& polygon, int32_t vertexMask) const
    {
        for (int32_t c = 0, n = Count(polygon); c < n; ++c) {
            const int32_t v = Vertex(polygon, c);
            if (v >= 0 && (Records[v].Flags & vertexMask) == 0) return true;
        }
        return false;
    }
    bool AnySelected(const TWEMPolygon& polygon) const
    {
        for (int32_t c = 0, n = Count(polygon); c < n; ++c) {
            const int32_t v = Vertex(polygon, c);
            if (v >= 0 && v < WeightCount && Weights[v] > StrokeSelectionFloor) return true;
        }
        return false;
    }
};

} // namespace

KVX_StrokeCollection KVX_PaintBrush_BaseV3::CollectStrokePolygons(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    KVX_StrokeCollection result;
    if (!mesh) return result;
    for (TWEMMaterialMap* map : mesh->GetMaterialMaps()) {
        if (!map) continue;
        map->PaintSkip = 1;
        map->PaintBoxMin[0] = map->PaintBoxMin[1] = 2.0f;
        map->PaintBoxMax[0] = map->PaintBoxMax[1] = -2.0f;
    }
    KVX_WorkerManager* managers = GetManagers();
    if (!viewport || !managers) return result;

    const bool doubleSided = mesh->IsRenderDoubleSided();
    const bool listsValid = mesh->AreVisibleListsValid();
    mesh->GetVisiblePolygonCount();
    const bool symmetry = managers->SymmetryManager && managers->SymmetryManager->IsSymmetryActive(mesh);
    const bool visibleVerticesOnly = CullsPerVertex() && !doubleSided && !symmetry;
    const KVX_Application* app = GetApplication();
    const int selectionMode = app ? app->SelectionMode : KVX_Selection::VertexSelection;
    const bool partial = StrokeSelectionIsPartial(selectionMode);
    const int32_t culling = managers->CullingManager ? managers->CullingManager->GetCullingMethod() : 0;
    const int32_t vertexMask = viewport->VertexCullMask;
    const int32_t polygonMask = viewport->PolygonCullMask;

    // Lists rebuilt just now no longer follow the octree's ranges.
    if (!mesh->HasOctree() || !listsValid) mesh->BuildOctree();
    const float boxMin[2] = {StrokeBoundsMin.x, StrokeBoundsMin.y};
    const float boxMax[2] = {StrokeBoundsMax.x, StrokeBoundsMax.y};
    std::vector<TWEMOctreeNode<int>*> nodes;
    KVX_ViewportManager::CollectOctreeNodes(nodes, mesh, viewport, mesh->GetOctree(), false, false, true, boxMin,
                                            boxMax, symmetry);
    if (nodes.empty()) return result;

    StrokeCorners corners;
    corners.Mesh = mesh;
    corners.VertexCount = std::min(mesh->GetVCount(), mesh->GetVertexRecordCount());
    corners.Records = mesh->GetVertexRecords();
    corners.Mirror = mesh->GetActiveVertexMirrorMap1();
    if (culling == 2) corners.SmartMarks = mesh->GetVertexMarkView(StrokeSmartCullingPass);
    if (partial && selectionMode == KVX_Selection::VertexSelection) {
        KVX_VertexMap1D& weights = mesh->GetSelectionWeights();
        weights.PopFromVirtualMemory();
        corners.Weights = weights.GetData();
        corners.WeightCount =
            corners.Weights ? static_cast<int32_t>(std::min<size_t>(weights.GetCount(), INT32_MAX)) : 0;
    }

    const TWEMPolygon* polygons = mesh->GetPolygons();
    int32_t* flags = mesh->GetPolygonFlags();
    const int32_t polygonCount = mesh->GetPCount();
    const int32_t* visible = mesh->GetVisiblePolygons();
    const int32_t visibleCount = mesh->GetVisiblePolygonCount();
    const int32_t materialCount = mesh->GetMaterialCount();
    KVX_MapManager* maps = managers->MapManager;
    // The culler's view, taken once for the whole pass.
    float view[16];
    const bool hasView = CopyCurrentViewMatrix(view);
    KVX_Mesh::AffectedLists& affected = KVX_Mesh::GetAffectedLists();
    if (affected.PolygonCapacity < polygonCount) mesh->PrepareAffectedBuffers();

    int32_t previousMaterial = -1;
    bool previousPaints = false;
    for (const TWEMOctreeNode<int>* node : nodes) {
        const int32_t end = std::min(node->PolygonEnd, visibleCount);
        for (int32_t i = std::max(node->PolygonStart, 0); i < end; ++i) {
            const int32_t p = visible[i];
            if (p < 0 || p >= polygonCount) continue;
            // Culled in this viewport, off the view, hidden or locked.
            if (flags[p] & (polygonMask | PolygonHiddenOrLocked)) continue;
            if (hasView && mesh->IsPolygonOffView(p, view)) continue;
            const TWEMPolygon& polygon = polygons[p];
            if (culling == 2 && !corners.AnySmartVisible(polygon)) continue;
            if (visibleVerticesOnly && !corners.AnyUnculled(polygon, vertexMask)) continue;
            if (partial) {
                if (selectionMode == KVX_Selection::VertexSelection) {
                    if (!corners.AnySelected(polygon)) continue;
                } else if (selectionMode == KVX_Selection::PolygonSelection) {
                    if (!(polygon.Selection > StrokeSelectionFloor)) continue;
                } else {
                    continue;
                }
            }
            // A run of polygons of one material asks the map manager once.
            const int32_t material = polygon.MaterialIndex;
            if (material != previousMaterial) {
                previousMaterial = material;
                previousPaints = false;
                const TWEMMaterial* m =
                    material >= 0 && material < materialCount ? mesh->GetMaterial(material) : nullptr;
                if (m && maps) {
                    for (const TWEMMaterialChannel* channel : m->GetChannels()) {
                        auto* map = channel ? GetThingyAs<TWEMMaterialMap>(channel->GetMapID()) : nullptr;
                        if (!map) continue;
                        ++result.MapQuestions;
                        if (!maps->GetPaintChannels(map, mesh, viewport)) continue;
                        map->PaintSkip = 0;
                        previousPaints = true;
                    }
                }
            }
            if (!previousPaints) continue;
            flags[p] &= ~PolygonStrokeMark;
            if (affected.AddPolygon(p)) ++result.Polygons;
        }
    }
    return result;
}
