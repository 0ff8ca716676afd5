// The selection edit commands of KVX_SelectionManager: they change the live selection of
// every mesh at once, in the application's selection mode.
//
// Map of this file:
//   passes    the meshes a command covers, one loop over the usable elements, welds
//   commands  select all and none, clear, invert, harden, normalize, grow, shrink, soften
//   by lists  select by material or polygon group, (de)select the highlighted objects
//   mode      the switches between vertices and polygons
#include "scene/KVX_SelectionManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

// ==== passes ====

namespace {

// Status-line and undo texts of the commands.
constexpr int SelCmdSelectAllTextID = 17;
constexpr int SelCmdClearingTextID = 577;
constexpr int SelCmdClearAllTextID = 19;
constexpr int SelCmdInvertingTextID = 579;
constexpr int SelCmdInvertTextID = 21;
constexpr int SelCmdHardeningTextID = 1008;
constexpr int SelCmdHardenTextID = 33;
constexpr int SelCmdNormalizingTextID = 1009;
constexpr int SelCmdNormalizeTextID = 771;
constexpr int SelCmdGrowingTextID = 1172;
constexpr int SelCmdGrowTextID = 1174;
constexpr int SelCmdShrinkingTextID = 1173;
constexpr int SelCmdShrinkTextID = 1176;
constexpr int SelCmdSofteningTextID = 578;
constexpr int SelCmdSoftenTextID = 31;
constexpr int SelCmdToVertexSelectionTextID = 7;
constexpr int SelCmdToPolygonSelectionTextID = 8;
constexpr int SelCmdSelectByVerticesTextID = 1494;
constexpr int SelCmdSelectByPolygonsTextID = 1495;
constexpr int SelCmdSelectMaterialsTextID = 942;
constexpr int SelCmdSelectGroupsTextID = 986;
constexpr int SelCmdReadOnlyTextID = 1193;

// Objects a command covers: every object, or only those not completely locked that have a
// selected element.
enum class SelCmdObjects { All, WithSelection };

std::vector<KVX_Mesh*> SelCmdMeshes(SelCmdObjects which)
{
    std::vector<KVX_Mesh*> meshes;
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ObjectManager) return meshes;
    std::deque<KVX_Object*> objects;
    const int filter = which == SelCmdObjects::All ? 0 : KVX_ObjectManager::UnlockedWithSelection;
    for (KVX_Object* object : managers->ObjectManager->GetObjects(objects, filter))
        if (object->Mesh) meshes.push_back(object->Mesh.get());
    return meshes;
}

bool SelCmdPolygonMode()
{
    return KVX_Mesh::GetSelectionMode() == KVX_Selection::PolygonSelection;
}

// edit(value) on every vertex weight or polygon value of the current mode whose element is
// neither hidden nor locked. Weights are written in place, without the weld rule.
template <class Edit>
void SelCmdEachUsable(KVX_Mesh& mesh, bool polygonMode, Edit edit)
{
    if (polygonMode) {
        TWEMPolygon* polygons = mesh.GetPolygons();
        const int32_t* flags = mesh.GetPolygonFlags();
        if (!polygons || !flags) return;
        const int32_t n = mesh.GetPCount();
        for (int32_t p = 0; p < n; ++p)
            if (!(flags[p] & PolygonHiddenOrLocked)) edit(polygons[p].Selection);
        return;
    }
    int32_t count = 0;
    float* weights = mesh.GetEditableSelectionWeights(count);
    const TWEMVertexRecord* records = mesh.GetVertexRecords();
    if (!weights || !records) return;
    for (int32_t v = 0; v < count; ++v)
        if (!(records[v].Flags & VertexHiddenOrLocked)) edit(weights[v]);
}

// After a pass written as through KVX_Mesh::SetVertexSelection: every usable welded vertex
// takes its weld master's new value. A second pass, so that the result does not depend on
// whether the master comes before or after it.
void SelCmdFollowWeldMasters(KVX_Mesh& mesh)
{
    if (!mesh.IsWelded()) return;
    int32_t count = 0;
    float* weights = mesh.GetEditableSelectionWeights(count);
    const TWEMVertexRecord* records = mesh.GetVertexRecords();
    if (!weights || !records) return;
    for (int32_t v = 0; v < count; ++v) {
        const int32_t master = records[v].WeldMaster;
        if (master != v && master >= 0 && master < count && !(records[v].Flags & VertexHiddenOrLocked))
            weights[v] = weights[master];
    }
}

// The values of the hidden and locked elements of a mesh, taken before a mesh pass that
// would write them and put back after it: softening zeroes them, and no command but
// clearing may change them.
class SelCmdHeldValues {
public:
    explicit SelCmdHeldValues(KVX_Mesh& mesh)
        : Mesh(mesh)
    {
        int32_t count = 0;
        const float* weights = mesh.GetEditableSelectionWeights(count);
        const TWEMVertexRecord* records = mesh.GetVertexRecords();
        for (int32_t v = 0; weights && records && v < count; ++v)
            if (records[v].Flags & VertexHiddenOrLocked) Vertices.push_back({v, weights[v]});
        const TWEMPolygon* polygons = mesh.GetPolygons();
        const int32_t* flags = mesh.GetPolygonFlags();
        for (int32_t p = 0; polygons && flags && p < mesh.GetPCount(); ++p)
            if (flags[p] & PolygonHiddenOrLocked) Polygons.push_back({p, polygons[p].Selection});
    }
    void Restore()
    {
        int32_t count = 0;
        float* weights = Mesh.GetEditableSelectionWeights(count);
        for (const Held& held : Vertices)
            if (weights && held.Index < count) weights[held.Index] = held.Value;
        TWEMPolygon* polygons = Mesh.GetPolygons();
        for (const Held& held : Polygons)
            if (polygons && held.Index < Mesh.GetPCount()) polygons[held.Index].Selection = held.Value;
    }

private:
    struct Held {
        int32_t Index;
        float Value;
    };
    KVX_Mesh& Mesh;
    std::vector<Held> Vertices;
    std::vector<Held> Polygons;
};

float SelCmdClamp01(float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

KVX_ViewportManager* SelCmdViewports()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ViewportManager : nullptr;
}

void SelCmdFlashAgain()
{
    if (KVX_ViewportManager* viewports = SelCmdViewports()) viewports->StartFlashSelection();
}

} // namespace

// ==== commands ====

void KVX_SelectionManager::SelectAll()
{
    WEMSystem().ShowStatus("%s", UIText(SelCmdSelectAllTextID));
    PushSelectionUndo(UIText(SelCmdSelectAllTextID));
    const bool polygonMode = SelCmdPolygonMode();
    for (KVX_Mesh* mesh : SelCmdMeshes(SelCmdObjects::All)) {
        SelCmdEachUsable(*mesh, polygonMode, [](float& value) { value = 1.0f; });
        mesh->InvalidateSelectionLists();
    }
    SelectionChanged(true);
}

void KVX_SelectionManager::SelectNone()
{
    WEMSystem().ShowStatusIfNew("%s", UIText(SelCmdClearingTextID));
    ClearAllSelections(true);
    // A flash left running would show the cleared selection as if it were still there.
    if (KVX_ViewportManager* viewports = SelCmdViewports()) viewports->StopFlashSelection();
}

void KVX_SelectionManager::ClearAllSelections(bool withUndo)
{
    if (withUndo) PushSelectionUndo(UIText(SelCmdClearAllTextID));
    for (KVX_Mesh* mesh : SelCmdMeshes(SelCmdObjects::All)) {
        // Stale lists make the mesh clear everything: the lists know only what is visible
        // and unlocked, and hidden and locked values go too.
        mesh->InvalidateSelectionLists();
        mesh->ClearSelection();
    }
    SelectionChanged(true);
}

// w -> 1 - w (vertices through the weld rule); polygons v -> clamp(1 - v, 0, 1).
void KVX_SelectionManager::InvertSelection()
{
    WEMSystem().ShowStatusIfNew("%s", UIText(SelCmdInvertingTextID));
    PushSelectionUndo(UIText(SelCmdInvertTextID));
    const bool polygonMode = SelCmdPolygonMode();
    for (KVX_Mesh* mesh : SelCmdMeshes(SelCmdObjects::All)) {
        if (polygonMode) {
            SelCmdEachUsable(*mesh, true, [](float& v) { v = SelCmdClamp01(1.0f - v); });
        } else {
            SelCmdEachUsable(*mesh, false, [](float& w) { w = 1.0f - w; });
            SelCmdFollowWeldMasters(*mesh);
        }
        mesh->InvalidateSelectionLists();
    }
    SelectionChanged(true);
    SelCmdFlashAgain();
}

// Vertices: step = (w >= 0.299); w -> step, with Alt w x 0.9 + step x 0.1.
// Polygons: v -> (v >= 0.0499); with Alt t = (v - 0.0499) / 0.9501, v -> clamp(t^0.8, 0, 1)
// for t > 0, else 0.
void KVX_SelectionManager::HardenSelection()
{
    const bool partial = WEMSystem().IsAltDown();
    WEMSystem().ShowStatusIfNew("%s", UIText(SelCmdHardeningTextID));
    PushSelectionUndo(UIText(SelCmdHardenTextID));
    const bool polygonMode = SelCmdPolygonMode();
    for (KVX_Mesh* mesh : SelCmdMeshes(SelCmdObjects::WithSelection)) {
        if (polygonMode) {
            SelCmdEachUsable(*mesh, true, [partial](float& v) {
                constexpr float threshold = 0.0499f;
                if (!partial) {
                    v = v >= threshold ? 1.0f : 0.0f;
                    return;
                }
                const float t = (v - threshold) / 0.9501f;
                v = t > 0.0f ? SelCmdClamp01(std::pow(t, 0.8f)) : 0.0f;
            });
        } else {
            SelCmdEachUsable(*mesh, false, [partial](float& w) {
                const float step = w >= 0.299f ? 1.0f : 0.0f;
                w = partial ? w * 0.9f + step * 0.1f : step;
            });
            SelCmdFollowWeldMasters(*mesh);
        }
        mesh->InvalidateSelectionLists();
    }
    SelectionChanged(true);
    SelCmdFlashAgain();
}

// m = the largest usable value over all objects with a selection; w -> w / m (vertices,
// unclamped), v -> clamp(v / m, 0, 1) (polygons). Nothing when m <= 1e-30.
void KVX_SelectionManager::NormalizeSelection()
{
    WEMSystem().ShowStatusIfNew("%s", UIText(SelCmdNormalizingTextID));
    PushSelectionUndo(UIText(SelCmdNormalizeTextID));
    const bool polygonMode = SelCmdPolygonMode();
    const std::vector<KVX_Mesh*> meshes = SelCmdMeshes(SelCmdObjects::WithSelection);
    float largest = 0.0f;
    for (KVX_Mesh* mesh : meshes)
        SelCmdEachUsable(*mesh, polygonMode, [&largest](float& value) { largest = std::max(largest, value); });
    if (largest <= 1e-30f) return;
    for (KVX_Mesh* mesh : meshes) {
        if (polygonMode)
            SelCmdEachUsable(*mesh, true, [largest](float& v) { v = SelCmdClamp01(v / largest); });
        else
            SelCmdEachUsable(*mesh, false, [largest](float& w) { w = w / largest; });
        mesh->InvalidateSelectionLists();
    }
    SelectionChanged(true);
    SelCmdFlashAgain();
}

namespace {

// Grow and shrink: one ring of the mesh's own pass on every mesh.
void SelCmdRing(KVX_SelectionManager& manager, int statusText, int undoText, void (KVX_Mesh::*ring)())
{
    WEMSystem().ShowStatusIfNew("%s", UIText(statusText));
    manager.PushSelectionUndo(UIText(undoText));
    for (KVX_Mesh* mesh : SelCmdMeshes(SelCmdObjects::All)) (mesh->*ring)();
    manager.SelectionChanged(true);
    SelCmdFlashAgain();
}

} // namespace

void KVX_SelectionManager::GrowSelection()
{
    SelCmdRing(*this, SelCmdGrowingTextID, SelCmdGrowTextID, &KVX_Mesh::GrowSelection);
}

void KVX_SelectionManager::ShrinkSelection()
{
    SelCmdRing(*this, SelCmdShrinkingTextID, SelCmdShrinkTextID, &KVX_Mesh::ShrinkSelection);
}

void KVX_SelectionManager::SoftenSelection()
{
    // Shift wins when both are held.
    const int kind = WEMSystem().IsShiftDown() ? 1 : (WEMSystem().IsAltDown() ? 2 : 0);
    WEMSystem().ShowStatusIfNew("%s", UIText(SelCmdSofteningTextID));
    PushSelectionUndo(UIText(SelCmdSoftenTextID));
    for (KVX_Mesh* mesh : SelCmdMeshes(SelCmdObjects::WithSelection)) {
        SelCmdHeldValues held(*mesh);
        // The other mode's values are derived afresh by SelectionChanged below.
        mesh->SoftenSelection(kind, false);
        held.Restore();
        mesh->InvalidateSelectionLists();
    }
    SelectionChanged(true);
    SelCmdFlashAgain();
}

// ==== by lists ====

namespace {

// Which entries of a mesh's material or polygon-group list are highlighted, by index.
template <class List>
std::vector<unsigned char> SelCmdHighlightedEntries(const List& list)
{
    std::vector<unsigned char> flagged(static_cast<size_t>(std::max(list.GetCount(), 0)), 0);
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (const auto* entry = list.GetItem(i); entry && entry->IsSelected()) flagged[size_t(i)] = 1;
    return flagged;
}

// The vertex a weight is written to: the weld master stands for its copies.
int32_t SelCmdWeldMaster(const TWEMVertexRecord* records, bool welded, int32_t v, int32_t count)
{
    const int32_t master = welded ? records[v].WeldMaster : v;
    return master >= 0 && master < count ? master : v;
}

} // namespace

void KVX_SelectionManager::SelectPolygonsOfHighlightedEntries(bool groups)
{
    const char* text = UIText(groups ? SelCmdSelectGroupsTextID : SelCmdSelectMaterialsTextID);
    WEMSystem().ShowStatus("%s", text);
    PushSelectionUndo(text);
    const bool polygonMode = SelCmdPolygonMode();
    for (KVX_Mesh* mesh : SelCmdMeshes(SelCmdObjects::All)) {
        const std::vector<unsigned char> flagged =
            groups ? SelCmdHighlightedEntries(mesh->GetGroupList()) : SelCmdHighlightedEntries(mesh->GetMaterialList());
        TWEMPolygon* polygons = mesh->GetPolygons();
        const int32_t* flags = mesh->GetPolygonFlags();
        int32_t vertexCount = 0;
        float* weights = mesh->GetEditableSelectionWeights(vertexCount);
        const TWEMVertexRecord* records = mesh->GetVertexRecords();
        if (!polygons || !flags || (!polygonMode && (!weights || !records))) continue;
        const bool welded = mesh->IsWelded();
        const int32_t n = mesh->GetPCount();
        for (int32_t p = 0; p < n; ++p) {
            if (flags[p] & PolygonHiddenOrLocked) continue;
            const int32_t index = groups ? polygons[p].GroupIndex : polygons[p].MaterialIndex;
            const bool known = index >= 0 && static_cast<size_t>(index) < flagged.size();
            // A group pass replaces the selection; a material pass only adds to it. An index
            // outside the list says nothing about the polygon.
            if (!known || (!groups && !flagged[size_t(index)])) continue;
            const float value = flagged[size_t(index)] ? 1.0f : 0.0f;
            if (polygonMode) {
                polygons[p].Selection = value;
                continue;
            }
            const TWEMPolygonCorner* corners = polygons[p].Corners;
            for (int32_t c = 0; corners && c < polygons[p].CornerCount; ++c) {
                const int32_t v = corners[c].Vertex;
                if (v >= 0 && v < vertexCount) weights[SelCmdWeldMaster(records, welded, v, vertexCount)] = value;
            }
        }
        if (!polygonMode) SelCmdFollowWeldMasters(*mesh);
        mesh->InvalidateSelectionLists();
    }
    SelectionChanged(true);
}

void KVX_SelectionManager::SetHighlightedObjectsSelected(bool selected)
{
    PushSelectionUndo(UIText(SelCmdSelectAllTextID));
    KVX_WorkerManager* managers = GetManagers();
    std::deque<KVX_Object*> objects;
    if (managers && managers->ObjectManager) managers->ObjectManager->GetObjects(objects, 0);
    const bool polygonMode = SelCmdPolygonMode();
    for (KVX_Object* object : objects) {
        if (!object->IsSelected() || !object->Mesh) continue;
        KVX_Mesh& mesh = *object->Mesh;
        if (!selected) {
            // Every vertex, whatever the mode and the display groups; and every polygon value,
            // which would give the vertices their weights back in polygon mode.
            int32_t count = 0;
            if (float* weights = mesh.GetEditableSelectionWeights(count)) std::fill_n(weights, count, 0.0f);
            TWEMPolygon* polygons = mesh.GetPolygons();
            for (int32_t p = 0; polygons && p < mesh.GetPCount(); ++p) polygons[p].Selection = 0.0f;
        } else if (object->IsReadOnly()) {
            WEMSystem().ShowWarning("%s", FillTextSlot(SelCmdReadOnlyTextID, object->GetName()).c_str());
            continue;
        } else {
            SelCmdEachUsable(mesh, polygonMode, [](float& value) { value = 1.0f; });
            if (!polygonMode) SelCmdFollowWeldMasters(mesh);
        }
        mesh.InvalidateSelectionLists();
    }
    SelectionChanged(true);
}

// ==== mode ====

void KVX_SelectionManager::SetSelectionModeToVertex()
{
    SetSelectionMode(KVX_Selection::VertexSelection);
}

void KVX_SelectionManager::SetSelectionModeToPolygon()
{
    SetSelectionMode(KVX_Selection::PolygonSelection);
}

// The record holds each mesh's selection in the old mode, and applying it on undo switches
// back to that mode. Nothing selected: nothing worth undoing, so no record.
void KVX_SelectionManager::SetSelectionMode(int mode)
{
    const bool toPolygons = mode == KVX_Selection::PolygonSelection;
    const std::vector<KVX_Mesh*> meshes = SelCmdMeshes(SelCmdObjects::All);
    int64_t selected = 0;
    for (KVX_Mesh* mesh : meshes) selected += mesh->GetSelectedVertexCount();
    if (selected > 0)
        PushSelectionUndo(UIText(toPolygons ? SelCmdToPolygonSelectionTextID : SelCmdToVertexSelectionTextID));
    if (KVX_Application* app = GetApplication()) app->SelectionMode = mode;
    // The lists are rebuilt in the new mode, which derives the new mode's values from the old.
    for (KVX_Mesh* mesh : meshes) {
        mesh->InvalidateSelectionLists();
        mesh->GetSelectedVertexCount();
    }
    WEMSystem().ShowStatusIfNew("%s", UIText(toPolygons ? SelCmdSelectByPolygonsTextID : SelCmdSelectByVerticesTextID));
    KVX_WorkerManager* managers = GetManagers();
    if (!managers) return;
    if (managers->ViewportManager) {
        managers->ViewportManager->StartFlashSelection();
        managers->ViewportManager->RedrawAllViewports();
    }
    if (managers->ObjectManager) managers->ObjectManager->InvalidateDisplayLists();
}
