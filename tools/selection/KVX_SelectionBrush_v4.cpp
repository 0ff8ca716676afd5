// Map of this file:
//   helpers
//   KVX_SelectionBrush_v4        stroke start, mirror entries, release
//   KVX_BasicSelectionBrush_v4   painting the weights
//   KVX_EraserSelectionBrush_v4
#include "tools/selection/KVX_SelectionBrush_v4.h"

#include "core/KVX_Application.h"
#include "core/KVX_StateVariableManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_ToolManager.h"
#include "tools/selection/SelectionWriter.h"

#include <algorithm>
#include <deque>

// ==== helpers ====

namespace selection_v4 {

// Carries selection painting through a v4 stroke. OnStrokeStart records undo, leaves polygon mode
// for tools that need vertices, and lets BeginSelection fix the mode that later iterations read.
// ApplyAffected then adds mirror partners to the shared affected list and passes the mesh to
// ApplySelection, where the basic brush turns tip weights into weight changes. FinishMesh
// refreshes and counts meshes, and OnStrokeEnd uses that count to choose between a recount and a
// full refresh. The eraser reuses the painting and differs only in its mode and labels.
constexpr int VertexOnlyTextID = 1671;
constexpr int BrushNameTextID = 885, BrushHelpTextID = 886;
constexpr int EraserNameTextID = 902, EraserHelpTextID = 903;

KVX_WorkerManager* Managers()
{
    return GetManagers();
}

void SetObjectUpdatePending(bool pending)
{
    KVX_WorkerManager* managers = Managers();
    if (managers && managers->ToolManager) managers->ToolManager->SetObjectUpdatePending(pending ? 1 : 0);
}

KVX_Viewport* CurrentViewport()
{
    KVX_WorkerManager* managers = Managers();
    return managers && managers->ViewportManager ? managers->ViewportManager->GetCurrentViewport() : nullptr;
}

} // namespace selection_v4

// ==== KVX_SelectionBrush_v4 ====

KVX_SelectionBrush_v4::KVX_SelectionBrush_v4() = default;
KVX_SelectionBrush_v4::~KVX_SelectionBrush_v4() = default;

void KVX_SelectionBrush_v4::OnStrokeStart()
{
    namespace s = selection_v4;
    WEMSystem().ShowToolText("%s", "FFF- BeforeFirstIteration");
    KVX_WorkerManager* managers = s::Managers();
    // Must precede both the mode switch and the clearing in BeginSelection, since one undo step
    // has to bring back the state before either.
    if (managers && managers->SelectionManager) managers->SelectionManager->PushSelectionUndo(GetName());
    KVX_Application* app = GetApplication();
    if (!WorksOnPolygonSelections() && app && app->SelectionMode == KVX_Selection::PolygonSelection) {
        // The vertex weights already follow the polygons; the undo record above holds the
        // polygons and switches back to polygon mode when applied.
        app->SelectionMode = KVX_Selection::VertexSelection;
        // The mode belongs to the application, so the meshes of the whole object list are told,
        // not only the one under the tip.
        if (managers && managers->ObjectManager) {
            std::deque<KVX_Object*> objects;
            for (KVX_Object* object : managers->ObjectManager->GetObjects(objects, 0))
                if (object->Mesh) object->Mesh->SelectionChanged(true);
        }
        WEMSystem().ShowWarningIfNew("%s", UIText(s::VertexOnlyTextID));
    }
    // Comes last, so any clearing already runs in the mode the stroke will use.
    BeginSelection();
}

void KVX_SelectionBrush_v4::BeginSelection()
{
    SelectionMode = PressModifiers.Shift ? Add : PressModifiers.Alt ? Subtract : Replace;
    // Adding and subtracting keep the present selection, so there is nothing to clear or redraw
    // yet.
    if (SelectionMode != Replace) return;
    KVX_WorkerManager* managers = selection_v4::Managers();
    if (!managers || !managers->ObjectManager) return;
    if (ClearsOnReplace()) {
        std::deque<KVX_Object*> objects;
        for (KVX_Object* object : managers->ObjectManager->GetObjects(objects, 0))
            if (object->Mesh) object->Mesh->ClearSelection();
    }
    // Done for replace even when ClearsOnReplace is false and no weight was touched.
    managers->ObjectManager->InvalidateDisplayLists();
}

void KVX_SelectionBrush_v4::ApplyAffected(KVX_Mesh* mesh, KVX_Viewport*)
{
    if (!mesh || mesh->GetBaseMesh() != mesh) return;
    KVX_WorkerManager* managers = selection_v4::Managers();
    // Raised by the first iteration that finds it down; FinishMesh and OnStrokeEnd lower it again.
    if (managers && managers->ToolManager && !managers->ToolManager->IsObjectUpdatePending())
        managers->ToolManager->SetObjectUpdatePending(1);
    // Both maps are needed to mirror. Without symmetry, or with one map missing, the list is used
    // as it was gathered.
    const int32_t* partners = SymmetryActive ? mesh->GetActiveVertexMirrorMap2() : nullptr;
    const int32_t* masters = SymmetryActive ? mesh->GetActiveVertexMirrorMap1() : nullptr;
    if (partners && masters) {
        KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
        const int32_t n = mesh->GetVCount();
        // Starts from the count before any append and runs down, so partners added at the end are
        // not visited and mirrored a second time.
        for (int32_t i = lists.VertexCount - 1; i >= 0; --i) {
            const int32_t v = lists.Vertices[i].Vertex;
            if (v < 0 || v >= n) continue;
            const int32_t p = partners[v], m = masters[v];
            // Skips vertices that are their own partner, which would otherwise get the change
            // twice, and those whose partner is their master. With partners[7] = 12 and masters[7]
            // = 7, vertex 12 is appended with the weight of 7; for vertex 12 partner and master
            // are both 7, so nothing is added back.
            if (p < 0 || p >= n || p == m || p == v) continue;
            // When the list takes no more entries the mirroring stops, but everything already
            // listed is still applied below.
            if (!lists.AddVertex(p, lists.Vertices[i].Weight)) break;
        }
    }
    ApplySelection(mesh);
}

void KVX_SelectionBrush_v4::FinishMesh(KVX_Mesh* mesh)
{
    ++FinishedMeshes;
    selection_v4::SetObjectUpdatePending(false);
    // The refresh goes to the base mesh, whichever level was passed in, because ApplyAffected
    // changes only base meshes.
    if (KVX_Mesh* base = mesh ? mesh->GetBaseMesh() : nullptr) base->SelectionChanged();
}

void KVX_SelectionBrush_v4::OnStrokeEnd(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    namespace s = selection_v4;
    // Zeroed before the engine's release and read after it, so it counts just the FinishMesh calls
    // made in between.
    FinishedMeshes = 0;
    KVX_Brush_V4::OnStrokeEnd(mesh, viewport);
    KVX_WorkerManager* managers = s::Managers();
    if (!managers) return;
    // With no finished mesh nothing has been refreshed yet, so the whole selection is; otherwise
    // FinishMesh did that per mesh and only the count is due.
    if (FinishedMeshes == 0) {
        s::SetObjectUpdatePending(false);
        if (managers->SelectionManager) managers->SelectionManager->SelectionChanged(true);
        if (managers->ViewportManager) managers->ViewportManager->StopFlashSelection();
        if (managers->ObjectManager) managers->ObjectManager->InvalidateDisplayLists();
    } else if (managers->SelectionManager) {
        managers->SelectionManager->RecountSelection();
    }
    s::SetObjectUpdatePending(false);
    if (managers->VertexWeightManager) managers->VertexWeightManager->InvalidateAll();
}

// ==== KVX_BasicSelectionBrush_v4 ====

KVX_BasicSelectionBrush_v4::KVX_BasicSelectionBrush_v4()
{
    SetName("%s", UIText(selection_v4::BrushNameTextID));
    SetDescription("%s", UIText(selection_v4::BrushHelpTextID));
    IconTexture = FindTexture("Selection");
    BehaviourFlags |= UsesCullingSettings;
}

KVX_BasicSelectionBrush_v4::~KVX_BasicSelectionBrush_v4() = default;

void KVX_BasicSelectionBrush_v4::ApplySelection(KVX_Mesh* mesh)
{
    if (!mesh) return;
    const KVX_Application* app = GetApplication();
    // Pen pressure counts only while the application option is on; otherwise every dab has full
    // pressure.
    const float b = app && app->TabletPressureVariesStrength ? PenPressure : 1.0f;
    const float c = GetStrength();
    KVX_SelectionWriter writer;
    writer.Bind(*mesh);
    const bool polygonMode = writer.IsPolygonMode();
    KVX_Viewport* viewport = selection_v4::CurrentViewport();

    // Stays -1 outside polygon mode or when the closest polygon belongs to another mesh, which
    // switches off the fallback after the loop.
    int32_t under = -1;
    if (polygonMode && viewport) {
        KVX_WorkerManager* managers = selection_v4::Managers();
        KVX_MeshRoot* root = nullptr;
        int32_t polygon = -1;
        if (managers && managers->ViewportManager &&
            managers->ViewportManager->FindClosestPolygon(viewport, root, polygon, LastPoint.x, LastPoint.y, 1, 1,
                                                          nullptr) &&
            root == mesh)
            under = polygon;
    }

    const bool subtract = SelectionMode == Subtract;
    // Subtracting ignores the angle fade. The fade settings are atomic and are read once here, so
    // a change during the loop cannot split one pass between two settings.
    const bool fade = !subtract && viewport && UsesAngleFade() && AngleFade.load(std::memory_order_relaxed);
    const AngleFadeFactors fadeFactors(FadeCutoff.load(std::memory_order_relaxed),
                                       FadeFalloff.load(std::memory_order_relaxed));
    const KVX_VertexMap3D& normals = mesh->GetVertexNormals();
    const int32_t* masters = SymmetryActive ? mesh->GetActiveVertexMirrorMap1() : nullptr;

    bool underReached = false;
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    for (int32_t i = lists.VertexCount - 1; i >= 0; --i) {
        const int32_t v = lists.Vertices[i].Vertex;
        if (!writer.HasVertex(v)) continue;
        float l = b * lists.Vertices[i].Weight;
        if (fade) {
            // With symmetry the fade is judged by the master's normal, so both sides get the same
            // change although the copy faces another way.
            const int32_t m = masters && writer.HasVertex(masters[v]) ? masters[v] : v;
            // A missing normal gives 0, and the curve turns that into no change at all.
            l *= size_t(m) < normals.GetCount() && normals.GetData()
                     ? fadeFactors.Apply(viewport->EyeDirection, normals.GetElement(size_t(m)))
                     : 0.0f;
        }
        // At l = 1 and strength 0.5, t is 0.25 and the change 0.0625, so 16 iterations take a
        // weight from 0 to 1. At l = 0.5 and strength 1 it is 0.15625.
        const float change = SelectionStrengthCurve(l, c);
        const float weight =
            subtract ? std::max(writer.Weights[v] - change, 0.0f) : std::min(writer.Weights[v] + change, 1.0f);
        writer.Write(v, weight, subtract);
        if (!polygonMode || under < 0 || underReached) continue;
        // Element 0 holds the number of polygons and the indices follow from 1. The search ends
        // for good once the polygon under the pointer has been met.
        const int32_t* around = writer.Around(v);
        for (int32_t k = 1; around && k <= around[0]; ++k) underReached = underReached || around[k] == under;
    }

    // A click between the tip's vertices still reaches the polygon under the pointer.
    if (!polygonMode || under < 0 || underReached || !writer.IsUsablePolygon(under)) return;
    const int32_t* polygonMasters = SymmetryActive ? mesh->GetActivePolygonMirrorMap1() : nullptr;
    // With symmetry only a polygon that is its own master is changed here; a mirror copy is left
    // alone.
    if (polygonMasters && polygonMasters[under] != under) return;
    writer.MarkPolygonNodes(under);
    // No tip weight exists for this polygon, so pressure alone stands in for l. Full pressure at
    // strength 1 gives 1 and selects it in one iteration.
    const float u = SelectionStrengthCurve(b, c);
    float& value = writer.Polygons[under].Selection;
    value = std::clamp(subtract ? value - u : value + u, 0.0f, 1.0f);
    // Corners are only pulled as far as the polygon's value: raised to 0.45, it lifts a corner at
    // 0.3 to 0.45 and leaves one at 0.8. They are set directly because Write would also pass the
    // value on to neighbouring polygons.
    for (int32_t k = 0; k < writer.CornerCount(under); ++k) {
        const int32_t v = writer.Corner(under, k);
        if (v >= 0)
            writer.Weights[v] = subtract ? std::min(value, writer.Weights[v]) : std::max(value, writer.Weights[v]);
    }
}

// ==== KVX_EraserSelectionBrush_v4 ====

KVX_EraserSelectionBrush_v4::KVX_EraserSelectionBrush_v4()
{
    // The basic brush's constructor has already run, so this replaces its name, help and icon
    // while its culling flag stays set.
    SetName("%s", UIText(selection_v4::EraserNameTextID));
    SetDescription("%s", UIText(selection_v4::EraserHelpTextID));
    IconTexture = FindTexture("SelectionEraser");
}

KVX_EraserSelectionBrush_v4::~KVX_EraserSelectionBrush_v4() = default;
