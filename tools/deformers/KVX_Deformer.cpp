// The deformer base: construction, options, the objects a stroke works on, the press in
// its steps, the drag's first step, the release, the status texts and the frozen normals.
//
// Map of this file:
//   helpers          managers, texts, events
//   construction
//   options          Strength, the depth options, the depth choice
//   objects          affected objects, union morphs, weights
//   press            the steps of an accepted press and its refusals
//   drag and release
//   status           ShowDeformationValues, ShowStatus
//   initial normals
#include "tools/deformers/KVX_Deformer.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/MemoryUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_WindowHost.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

// ==== helpers ====

namespace {

constexpr int DeformerStrengthTextID = 112, DeformerStrengthHelpTextID = 113;
constexpr int DeformerDepthChoiceTextID = 144, DeformerDepthChoiceHelpTextID = 145;
constexpr int DeformerDepthTextID = 146, DeformerDepthHelpTextID = 147;
constexpr int DeformerOneObjectTextID = 949, DeformerSeveralObjectsTextID = 1171;
constexpr int DeformerNoMorphsTextID = 447, DeformerNoObjectsTextID = 448, DeformerMultipleMorphsTextID = 672;
constexpr int DeformerNoVertexTextID = 1538;
constexpr int DeformerNoUnionTextID = 1245;
constexpr int DeformerMorphTooWeakTextID = 1080, DeformerMorphNotFullTextID = 1079;
constexpr int DeformerZeroStrengthTextID = 1081;
constexpr int DeformerAllLockedTextID = 796;

constexpr int32_t DeformerShowPanelEvent = 1007;
constexpr int32_t DeformerRefreshOptionsEvent = 12015;
constexpr int32_t DeformerRefreshPanelsEvent = 12022;

// The behaviour bits every deformer clears and sets on the tool base's.
constexpr uint32_t DeformerClearedBits = KVX_Tool::DeformerSwitch | 0x4000u | 0x2000u;
constexpr uint32_t DeformerSetBits = KVX_Tool::OffersAxisLocks | 0x10000u | KVX_Tool::SymmetryAware;

// The position in this table is the value kept in DepthMethod. The option code tests for 4,
// Variable, so reordering the names changes behaviour, and the count below must follow the table's
// length.
const char* const DeformerDepthMethodNames[] = {"Center", "Surface", "Closest", "Farthest", "Variable"};
constexpr int32_t DeformerDepthMethodCount = 5;

// This accessor and the four after it give null when the registry is missing, so callers need one
// test on the manager they want and none on the registry.
KVX_WorkerManager* DeformerRegistry()
{
    return GetManagers();
}

KVX_ToolManager* DeformerTools()
{
    KVX_WorkerManager* managers = DeformerRegistry();
    return managers ? managers->ToolManager : nullptr;
}

KVX_MorphManager* DeformerMorphs()
{
    KVX_WorkerManager* managers = DeformerRegistry();
    return managers ? managers->MorphManager : nullptr;
}

KVX_ViewportManager* DeformerViews()
{
    KVX_WorkerManager* managers = DeformerRegistry();
    return managers ? managers->ViewportManager : nullptr;
}

KVX_ObjectManager* DeformerObjects()
{
    KVX_WorkerManager* managers = DeformerRegistry();
    return managers ? managers->ObjectManager : nullptr;
}

// Rounds halves away from zero, in double precision.
double DeformerRoundAway(double value)
{
    return std::round(value);
}

} // namespace

// ==== construction ====

KVX_Deformer::KVX_Deformer()
{
    // Clearing comes before setting, and bits named in neither mask keep the value that the tool
    // base gave them.
    BehaviourFlags = (BehaviourFlags & ~DeformerClearedBits) | DeformerSetBits;
    IconTexture = FindTexture("Deformer");
}

KVX_Deformer::~KVX_Deformer() = default;

bool KVX_Deformer::SnapsToClosestVertex() const
{
    // Both the deformer and the application's setting must agree. A deformer such as the bulge,
    // which answers false to SupportsSnapToClosestVertex, starts at the pointer whatever the
    // setting.
    const KVX_Application* app = GetApplication();
    return SupportsSnapToClosestVertex() && app && app->SnapToClosestVertex;
}

// The base leaves the output array untouched; a deformer with maths per vertex must write all
// three components itself, zeros included.
void KVX_Deformer::DeformVertex(KVX_Mesh*, KVX_Viewport*, int32_t, const float*, float, const float*, const float*,
                                float*, int32_t)
{}

// ==== options ====

void KVX_Deformer::CreateParameters()
{
    // The range stops short of zero, a strength for which Press shows a warning.
    AddPercentParameter(UIText(DeformerStrengthTextID), UIText(DeformerStrengthHelpTextID), GetStrengthPtr(), 0.01f,
                        10.0f);
}

void KVX_Deformer::AddDepthParameters()
{
    // Both options are added whatever the current method is, because only their enabled state
    // depends on it. IsParameterDisabled applies the same conditions later, so the two places must
    // be changed together.
    AddHeading(nullptr, nullptr);
    KVX_Parameter* choice = AddChoiceParameter(UIText(DeformerDepthChoiceTextID), UIText(DeformerDepthChoiceHelpTextID),
                                               &KVX_Deformer::DepthMethodChoice, false);
    choice->Enabled = UsesDepthChoice() ? 1 : 0;
    KVX_Parameter* depth =
        AddPercentParameter(UIText(DeformerDepthTextID), UIText(DeformerDepthHelpTextID), &VariableDepth, 0.0f, 1.0f);
    depth->Enabled = UsesDepthChoice() && DepthMethod == 4 ? 1 : 0;
}

bool KVX_Deformer::IsParameterDisabled(const KVX_Parameter* parameter)
{
    // Both follow the type, the toggles and the method as they change, without a rebuild.
    if (parameter && parameter->Kind == KVX_Parameter::Choice && parameter->Handler == &KVX_Deformer::DepthMethodChoice)
        return !UsesDepthChoice();
    // The slider is recognised by the address of the value it edits, so it must stay bound to
    // VariableDepth itself and not to a copy.
    if (parameter && parameter->Value == &VariableDepth) return !UsesDepthChoice() || DepthMethod != 4;
    return KVX_Tool::IsParameterDisabled(parameter);
}

bool KVX_Deformer::DepthMethodChoice(WEMEvent* event)
{
    // The handler is static, so it finds its deformer through the event: target ID to parameter,
    // parameter to owner, owner cast to this class. If a link is missing the event is left
    // unanswered.
    if (!event) return false;
    auto* parameter = GetThingyAs<KVX_Parameter>(event->GetTargetObjectID());
    auto* deformer = parameter ? dynamic_cast<KVX_Deformer*>(parameter->Owner) : nullptr;
    if (!deformer) return false;
    const int32_t n = event->IntParameter;
    switch (event->GetID()) {
    case KVX_Parameter::RequestItemName:
    case KVX_Parameter::RequestItemHelp:
        event->AddStringParameter(n >= 0 && n < DeformerDepthMethodCount ? DeformerDepthMethodNames[n] : "ERROR", 0);
        return true;
    case KVX_Parameter::RequestSelected: event->IntParameter = deformer->DepthMethod; return true;
    case KVX_Parameter::RequestChoose:
        // An index outside the table is refused here, so DepthMethod keeps its old value, whereas
        // the name and help requests answer such an index with a placeholder text.
        if (n < 0 || n >= DeformerDepthMethodCount) return false;
        deformer->DepthMethod = n;
        PostEventID(DeformerRefreshOptionsEvent);
        return true;
    case KVX_Parameter::RequestCount: event->IntParameters[0] = DeformerDepthMethodCount; return true;
    default: return false;
    }
}

// ==== objects ====

void KVX_Deformer::CollectAffectedObjects(std::deque<KVX_Object*>& out) const
{
    // Objects pass only with a mesh and a current morph that can be written, so callers use
    // object->Mesh without testing it. The list is built anew on each call and follows changes of
    // selection, locks and morphs, which means that Press and Release may see different objects.
    out.clear();
    KVX_ObjectManager* objects = DeformerObjects();
    if (!objects) return;
    std::deque<KVX_Object*> candidates;
    objects->GetObjects(candidates, KVX_ObjectManager::UnlockedWithSelection);
    KVX_MorphManager* morphs = DeformerMorphs();
    for (KVX_Object* object : candidates) {
        KVX_Mesh* mesh = object->Mesh.get();
        if (!mesh) continue;
        // The morph is ensured before it is read; otherwise a mesh that has no current morph yet
        // would drop out of the list.
        if (morphs) morphs->EnsureCurrentMorphForMesh(mesh);
        KVX_Morph* morph = mesh->GetCurrentMorph();
        if (morph && !morph->IsReadOnly()) out.push_back(object);
    }
}

std::deque<KVX_Object*> KVX_Deformer::AffectedObjects() const
{
    std::deque<KVX_Object*> out;
    CollectAffectedObjects(out);
    return out;
}

void KVX_Deformer::ActivateUnionMorphs()
{
    // Makes each member of the current union the current morph of its own mesh. Press does this
    // before it calls AffectedObjects, since that list and the stroke itself go by each mesh's
    // current morph. If two members share a mesh, the later one wins.
    KVX_MorphManager* morphs = DeformerMorphs();
    KVX_MorphUnion* u = morphs ? morphs->GetCurrentMorphUnion() : nullptr;
    if (!u) return;
    u->ApplyStrengthsToMembers();
    u->RemoveInvalidMembers();
    for (size_t i = 0; i < u->GetMemberCount(); ++i) {
        KVX_Morph* morph = u->GetMember(static_cast<int>(i));
        KVX_Mesh* mesh = morph ? GetThingyAs<KVX_Mesh>(morph->GetOwnerMeshID()) : nullptr;
        if (mesh) mesh->SetCurrentMorph(morph);
    }
}

void KVX_Deformer::PrepareWeights(const std::deque<KVX_Object*>& objects)
{
    // Starts from zero so that an earlier stroke's larger weight does not survive; with no objects
    // it stays zero.
    MaxSelectionWeight = 0.0f;
    for (KVX_Object* object : objects)
        if (KVX_Mesh* mesh = object->Mesh.get()) {
            mesh->PrepareSelectionLists();
            MaxSelectionWeight = std::max(MaxSelectionWeight, mesh->LargestVertexWeight);
        }
    // The blend slides from core to soft to full weights, and the three factors add up to 1. A
    // blend of 0.25 gives 0.5, 0.5 and 0; 0.5 gives soft alone; 0.75 gives 0, 0.5 and 0.5.
    const float b = GetWeightBlend();
    if (b < 0.5f) {
        CoreWeightFactor = 1.0f - 2.0f * b;
        SoftWeightFactor = 2.0f * b;
        FullWeightFactor = 0.0f;
    } else {
        const float c = (b - 0.5f) * 2.0f;
        CoreWeightFactor = 0.0f;
        SoftWeightFactor = 1.0f - c;
        FullWeightFactor = c;
    }
}

// ==== press ====

void KVX_Deformer::InvalidateSelectedNodes(KVX_Mesh& mesh)
{
    // Deletes the display lists of the octree nodes that hold polygons around the selected
    // vertices, from the leaf up to the root, because the drag is about to change what those lists
    // draw. A mesh with nothing selected returns before any table is built.
    const int32_t count = mesh.GetSelectedVertexCount();
    const int32_t* selected = mesh.GetSelectedVertices();
    if (count <= 0 || !selected) return;
    if (!mesh.HasOctree()) mesh.BuildOctree();
    // A polygon table whose key count differs from the vertex count belongs to another state of
    // the mesh and would give wrong neighbours, so it is rebuilt before the walk.
    if (mesh.GetVertexPolygonTable().KeyCount != mesh.GetVCount()) mesh.BuildVertexPolygonTable();
    std::vector<TWEMOctreeNode<int>*> leaves;
    mesh.GetLeafNodes(leaves);
    const int32_t* leafOf = mesh.GetPolygonLeafNumbers();
    // A node walked once stops every later walk that reaches it.
    std::vector<TWEMOctreeNode<int>*> marked;
    // Stopping at a marked node loses nothing: the walk that marked it went on to the root or to a
    // node marked before, so its ancestors are done already.
    const auto walk = [&](TWEMOctreeNode<int>* node) {
        for (; node && !(node->LoadFlags() & OctreeNodeDeformerMark); node = node->Parent) {
            node->SetFlags(OctreeNodeDeformerMark);
            node->DeleteDisplayList();
            marked.push_back(node);
        }
    };
    // Polygon marks are separate from the node marks. They make a polygon shared by several
    // selected vertices count once.
    mesh.BeginMarkPass(1);
    for (int32_t k = 0; k < count; ++k) {
        const int32_t* around = mesh.GetVertexPolygons(selected[k]);
        // Entry 0 of the list is its length and the polygons follow from entry 1: {3, 10, 11, 12}
        // names three polygons. That is why the loop starts at 1 and includes the count.
        for (int32_t j = 1; around && j <= around[0]; ++j) {
            const int32_t p = around[j];
            if (mesh.IsPolygonMarked(1, p) || mesh.IsPolygonHiddenOrLocked(p)) continue;
            mesh.MarkPolygon(1, p);
            const int32_t leaf = leafOf ? leafOf[p] : -1;
            if (leaf >= 0 && static_cast<size_t>(leaf) < leaves.size()) walk(leaves[size_t(leaf)]);
        }
    }
    // The marks live for this walk only, so the next press of any deformer walks afresh.
    for (TWEMOctreeNode<int>* node : marked) node->ClearFlags(OctreeNodeDeformerMark);
}

bool KVX_Deformer::Press(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, float x, float y)
{
    // Stays 0 until the refusals below are passed, so motion that follows a refused press is
    // turned away by OnMotion.
    DragReady = 0;
    // A stroke whose release never came is taken back first; its half-finished deltas would
    // otherwise mix with the new one.
    DropUnfinishedStroke();
    KVX_WorkerManager* managers = DeformerRegistry();
    KVX_MorphManager* morphs = DeformerMorphs();
    KVX_ToolManager* tools = DeformerTools();
    TWEMSystem& system = WEMSystem();
    if (!managers || !morphs || !tools || !viewport) return false;

    morphs->EnsureCurrentMorph();
    if (!morphs->GetCurrentMorphUnion()) {
        if (KVX_Application* app = GetApplication()) app->WarnNoCurrentMorph(true);
        return false;
    }
    ActivateUnionMorphs();
    if (mesh) {
        if (!mesh->HasOctree()) mesh->BuildOctree();
    }
    system.ShowToolText("%s", "BBB- invalidating display lists for selected vertices");
    // The list is taken after ActivateUnionMorphs, which decides the current morphs it is filtered
    // by. The same list then serves the whole press.
    const std::deque<KVX_Object*> objects = AffectedObjects();
    for (KVX_Object* object : objects) InvalidateSelectedNodes(*object->Mesh);
    // The normals are copied before the first motion can bend the surface, so a deformer that sets
    // UsesInitNormals keeps its directions through the drag.
    if (UsesInitNormals) StoreAllInitNormals();
    KeepPressCamera(*viewport);

    int64_t selected = 0;
    // The sum is 64 bits wide, so the counts of several large meshes cannot overflow it. An empty
    // object list also ends at zero and is refused with the same text.
    for (KVX_Object* object : objects) selected += object->Mesh->GetSelectedVertexCount();
    if (selected == 0) {
        system.ShowWarningIfNew("%s", UIText(DeformerNoVertexTextID));
        return false;
    }
    KVX_MorphUnion* u = morphs->GetCurrentMorphUnion();
    if (!u) {
        system.ShowWarningIfNew("%s", UIText(DeformerNoUnionTextID));
        if (KVX_TopTreeGroup* tree = morphs->GetMorphTree()) tree->SetCollapsed(false);
        PostEventID(DeformerShowPanelEvent);
        PostEventID(DeformerRefreshPanelsEvent);
        return false;
    }
    // Below 0.1 the press is refused; from 0.1 up to 0.99 it only warns. A union at 0.5 therefore
    // shows the second message and the stroke goes on.
    if (u->Strength < 0.1f) {
        system.ShowWarningIfNew("%s", UIText(DeformerMorphTooWeakTextID));
        return false;
    }
    if (u->Strength < 0.99f) system.ShowWarningIfNew("%s", UIText(DeformerMorphNotFullTextID));

    if (!KVX_Tool::OnMouse(mesh, viewport, button, 0, x, y)) return false;
    // From here on a refusal must set the busy state back to 0, as the one inside the snapping
    // does. In an accepted stroke Release does it.
    tools->SetInputBusy(1);
    StrokeStart = {x, y};
    if (SnapsToClosestVertex()) {
        KVX_ViewportManager* views = DeformerViews();
        KVX_MeshRoot* picked = nullptr;
        int32_t polygon = -1;
        // The base mesh's polygon: a subdivided object shows a level, but its base corners move.
        if (views && views->FindClosestPolygon(viewport, picked, polygon, x, y, 0, 1, nullptr)) {
            // The picker reports a mesh root, but the element search needs a KVX_Mesh. A hit of
            // another kind refuses the press, while no hit at all leaves the stroke starting at
            // the pointer.
            auto* hit = dynamic_cast<KVX_Mesh*>(picked);
            if (!hit) {
                tools->SetInputBusy(0);
                return false;
            }
            int32_t vertex = -1, second = -1;
            float point[3] = {0.0f, 0.0f, 0.0f}, secondPoint[3] = {0.0f, 0.0f, 0.0f};
            if (managers->UtilityManager)
                managers->UtilityManager->FindClosestPolygonElement(hit, viewport, polygon, x, y, vertex, second, point,
                                                                    secondPoint, true, false);
            // Only the first two coordinates of the point replace the start, and only if a vertex
            // was found.
            if (vertex >= 0) StrokeStart = {point[0], point[1]};
        }
    }

    // Locks count only when the current tool offers them. Having all three set gives a warning and
    // not a refusal: the drag runs, but locked axes move nothing.
    const bool allLocked = (tools->GetCurrentTool() && (tools->GetCurrentTool()->BehaviourFlags & OffersAxisLocks)) &&
                           tools->LockX && tools->LockY && tools->LockZ;
    for (KVX_Object* object : objects) {
        if (GetStrength() < 1e-30f)
            system.ShowWarning("%s", FillTextSlot(DeformerZeroStrengthTextID, GetName()).c_str());
        KVX_Mesh* m = object->Mesh.get();
        KVX_Morph* morph = m->GetCurrentMorph();
        if (!morph) continue;
        // The test uses the magnitude, so a morph at -0.5 takes part. A morph that is too weak is
        // passed over, and its mesh's tool deltas are neither resized nor cleared here.
        if (std::fabs(morph->Strength) < 0.1f) {
            system.ShowWarning("%s", UIText(DeformerMorphTooWeakTextID));
            continue;
        }
        if (allLocked) system.ShowWarningIfNew("%s", UIText(DeformerAllLockedTextID));
        KVX_VertexMap3D& deltas = m->GetToolDeltas();
        // The map gets one delta per vertex, is brought back into memory and is then zeroed. The
        // pointer is read only after the first two steps, since either may change where the data
        // lies.
        if (deltas.GetCount() != static_cast<size_t>(m->GetVCount())) deltas.Resize(size_t(m->GetVCount()));
        deltas.PopFromVirtualMemory();
        if (deltas.GetData()) ParallelMemSet(deltas.GetData(), 0, deltas.GetByteCount());
    }

    // The undo step is recorded only once every refusal is behind, so a refused press adds no
    // entry, and before DragReady lets the first motion change a vertex.
    tools->RecordDeformationUndo(GetName(), false);
    PrepareWeights(objects);
    DragReady = 1;
    // The depth pivot takes StrokeStart and not x and y, so it follows the vertex that snapping
    // chose.
    if (PivotFromDepthChoice()) ComputePivotByDepth(mesh, viewport, StrokeStart.x, StrokeStart.y);
    else ComputeMeanPivot(mesh, viewport);
    return true;
}

// ==== drag and release ====

bool KVX_Deformer::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y)
{
    // State 0 is the press and 1 the release; other states go to the tool base unchanged.
    if (state == 0) return Press(mesh, viewport, button, x, y);
    if (state == 1) return Release(mesh, viewport, button, x, y);
    return KVX_Tool::OnMouse(mesh, viewport, button, state, x, y);
}

bool KVX_Deformer::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    // The base is asked first, even when no press was accepted. Derived deformers must stop when
    // this returns false, because the stroke has then not been reverted for them.
    if (!KVX_Tool::OnMotion(mesh, viewport, x, y) || !DragReady) return false;
    // Each motion goes back to the shape of the press, and the derived class then applies the
    // whole drag again. Without this, drags of 10 and then 12 would add up to 22.
    for (KVX_Object* object : AffectedObjects())
        if (object->Mesh->GetSelectedVertexCount() > 0) RevertStroke(*object->Mesh);
    return true;
}

bool KVX_Deformer::Release(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, float x, float y)
{
    if (!KVX_Tool::OnMouse(mesh, viewport, button, 1, x, y)) return false;
    KVX_ToolManager* tools = DeformerTools();
    if (tools) tools->SetInputBusy(0);
    // ClearInitNormals works on the object manager's list and not on one mesh, so one call is
    // enough for the whole release.
    bool initNormalsCleared = false;
    for (KVX_Object* object : AffectedObjects()) {
        KVX_Mesh& m = *object->Mesh;
        KVX_Morph* morph = m.GetCurrentMorph();
        if (!morph) continue;
        // Baking comes before the strength test, so a weak morph is baked too and misses only the
        // refresh of normals, octree and views.
        BakeStroke(m);
        if (std::fabs(morph->Strength) < 0.1f) continue;
        if (UsesInitNormals && !initNormalsCleared) {
            ClearInitNormals();
            initNormalsCleared = true;
        }
        m.RecomputeNormals(true);
        m.UpdateOctree();
        if (KVX_ViewportManager* views = DeformerViews()) views->RedrawAllViewports();
        ::RequestRedraw();
    }
    // Meshes the release did not reach (no morph any more) keep no stroke of their own.
    DropUnfinishedStroke();
    DragReady = 0;
    return true;
}

void KVX_Deformer::EndStroke()
{
    KVX_Tool::EndStroke();
    // The bounds and the linked views are brought up to date once, at the end of the stroke, and
    // not for each motion.
    if (KVX_ObjectManager* objects = DeformerObjects()) objects->ComputeBounds();
    if (KVX_ViewportManager* views = DeformerViews()) views->UpdateLinkedViewports();
}

void KVX_Deformer::DropUnfinishedStroke()
{
    for (KVX_DeformerStrokeMesh& record : StrokeMeshes) {
        // Touched vertices mark a stroke that is still open. The mesh is looked up by ID because
        // it may have been deleted since the record was made.
        if (auto* m = GetThingyAs<KVX_Mesh>(record.MeshID); m && !record.Touched.empty()) RevertStroke(*m);
        // Only the flags of touched vertices are reset, which costs time by the size of the stroke
        // and not of the mesh. It has to happen before Touched is emptied below.
        for (const int32_t u : record.Touched)
            if (static_cast<size_t>(u) < record.Listed.size()) record.Listed[size_t(u)] = 0;
        // Clearing keeps the capacity for the next stroke, whereas the swap with an empty vector
        // below releases the memory.
        record.Touched.clear();
        record.Before.clear();
        record.Complete = false;
        record.NormalPolygonsListed = false;
        // The smoothing's copies are made once per stroke and given back after it.
        for (std::vector<float>& scratch : record.Scratch) std::vector<float>().swap(scratch);
    }
    // Records of meshes that are gone are dropped; the others keep their buffers.
    std::erase_if(StrokeMeshes,
                  [](const KVX_DeformerStrokeMesh& record) { return !GetThingyAs<KVX_Mesh>(record.MeshID); });
}

void KVX_Deformer::RedrawDuringDrag()
{
    if (KVX_ViewportManager* views = DeformerViews()) views->RedrawAllViewports();
    // The window paints the moved selection now, and the next drag waits for that paint.
    ::RequestRedraw();
}

void KVX_Deformer::FinishMesh(KVX_Mesh* mesh)
{
    if (!mesh) return;
    // The order matters: the deltas move the vertices, the normals are then updated for the new
    // shape, the welded vertices get their copies, and the morph's edit is closed last. Without a
    // current morph only the first step is done.
    ApplyDeltas(mesh);
    KVX_Morph* morph = mesh->GetCurrentMorph();
    if (!morph) return;
    UpdateStrokeNormals(*mesh);
    mesh->CopyWeldedValues(mesh->GetToolDeltas());
    morph->EndEdit();
}

// ==== status ====

void KVX_Deformer::ShowDeformationValues(KVX_Mesh*, const char* label, float t, const float* values, int n, float dHigh,
                                         float dLow)
{
    // The text has room for one to three values; any other count shows nothing.
    if (n < 1 || n > 3 || !values) return;
    t = std::clamp(t, 0.0f, 1.0f);
    // The decimals are blended between the two limits: dLow 2 and dHigh 4 with t = 0.5 give 3.
    const int c = static_cast<int>(DeformerRoundAway((1.0 - t) * double(dLow) + double(t) * double(dHigh)));
    // Values are rounded as fractions and then shown as percentages. With c = 3, k is 1000, so
    // 0.12345 becomes 0.123 and shows as 12.3. A negative c rounds k down to 0; the value is then
    // left unrounded, which also avoids dividing by zero.
    const double k = DeformerRoundAway(std::pow(10.0, double(c)));
    double shown[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < n; ++i)
        shown[i] = (k > 0.0 ? DeformerRoundAway(double(values[i]) * k) / k : double(values[i])) * 100.0;
    // Multiplying by 100 uses up two of the decimals, so c = 3 leaves one, and c of 2 or less
    // leaves none.
    const int decimals = c > 2 ? c - 2 : 0;
    std::string format = label ? label : "";
    format += " = {";
    for (int i = 0; i < n; ++i) {
        if (i > 0) format += ", ";
        // The percent sign is passed as a character, so one decimal yields the text "%.1f", a
        // format for ShowStatus to fill in.
        format += FormatLimited(16, "%c.%df", '%', decimals);
    }
    format += "}";
    // The number of variadic arguments is fixed in the source, so each count needs its own call,
    // and it must match the placeholders built above.
    if (n == 1) ShowStatus(format.c_str(), shown[0]);
    if (n == 2) ShowStatus(format.c_str(), shown[0], shown[1]);
    if (n == 3) ShowStatus(format.c_str(), shown[0], shown[1], shown[2]);
}

void KVX_Deformer::ShowStatus(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatLimitedArgs(MaxStatusLength, format, args);
    va_end(args);
    const std::deque<KVX_Object*> objects = AffectedObjects();
    // These texts stand when no object is affected; the message then takes the form for several
    // objects, with a count of 0.
    std::string morphText = UIText(DeformerNoMorphsTextID), objectText = UIText(DeformerNoObjectsTextID);
    for (size_t i = 0; i < objects.size(); ++i) {
        const KVX_Morph* morph = objects[i]->Mesh->GetCurrentMorph();
        const char* name = morph ? morph->GetName() : "";
        if (i == 0) {
            morphText = name;
            objectText = objects[i]->GetName();
        } else if (CompareNoCase(name, morphText.c_str()) != 0) {
            morphText = UIText(DeformerMultipleMorphsTextID);
            break;
        }
    }
    const std::string message = objects.size() == 1
                                    ? FormatLimited(TWEMSystem::MaxLongTextLength, UIText(DeformerOneObjectTextID),
                                                    morphText.c_str(), objectText.c_str(), text.c_str())
                                    : FormatLimited(TWEMSystem::MaxLongTextLength, UIText(DeformerSeveralObjectsTextID),
                                                    morphText.c_str(), static_cast<int>(objects.size()), text.c_str());
    WEMSystem().ShowDetails("%s", message.c_str());
}

// ==== initial normals ====

void KVX_Deformer::StoreInitNormals(KVX_Object* object)
{
    KVX_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    if (!mesh) return;
    const int32_t n = mesh->GetVCount();
    int32_t size = 0;
    // The size kept with the property counts vertices, not floats or bytes: 100 vertices mean size
    // 100 and a buffer of 300 floats. A buffer of the right size is reused by later presses.
    auto* buffer = static_cast<float*>(object->GetDataProperty(InitNormalsProperty, size));
    if (!buffer || size != n) {
        MemFree(buffer);
        buffer = n > 0 ? static_cast<float*>(MemAlloc(3 * static_cast<size_t>(n) * sizeof(float))) : nullptr;
    }
    KVX_VertexMap3D& normals = mesh->GetVertexNormals();
    normals.PopFromVirtualMemory();
    if (buffer) {
        // If the mesh has fewer normals than vertices, the rest are filled with zeros. The bulge
        // then leaves those vertices in place instead of reading uninitialised memory.
        const size_t have = std::min(normals.GetCount(), static_cast<size_t>(n));
        if (normals.GetData() && have > 0) std::memcpy(buffer, normals.GetData(), 3 * have * sizeof(float));
        if (have < static_cast<size_t>(n)) std::fill(buffer + 3 * have, buffer + 3 * static_cast<size_t>(n), 0.0f);
    }
    object->SetDataProperty(InitNormalsProperty, buffer, buffer ? n : 0);
}

void KVX_Deformer::StoreAllInitNormals()
{
    for (KVX_Object* object : AffectedObjects()) StoreInitNormals(object);
}

void KVX_Deformer::FetchInitNormals(KVX_Object* object)
{
    if (!object || !object->Mesh) return;
    int32_t size = 0;
    // The pointer refers to the object's own buffer and is not a copy, so it holds only until that
    // buffer is replaced or ClearInitNormals frees it.
    TempInitNormals = static_cast<float*>(object->GetDataProperty(InitNormalsProperty, size));
    // A missing buffer, or one made for another vertex count, would be read past its end, so it is
    // made again from the mesh's present normals.
    if (!TempInitNormals || size != object->Mesh->GetVCount()) {
        StoreInitNormals(object);
        TempInitNormals = static_cast<float*>(object->GetDataProperty(InitNormalsProperty, size));
    }
    if (!TempInitNormals) WEMSystem().ShowWarningIfNew("%s", "TempInitNormals is NULL");
}

void KVX_Deformer::ClearInitNormals()
{
    KVX_ObjectManager* objects = DeformerObjects();
    if (!objects) return;
    std::deque<KVX_Object*> all;
    // The objects come from the manager and not from AffectedObjects, because one that has been
    // deselected since the press may still hold a buffer.
    for (KVX_Object* object : objects->GetObjects(all, 0)) {
        int32_t size = 0;
        MemFree(object->GetDataProperty(InitNormalsProperty, size));
        object->SetDataProperty(InitNormalsProperty, nullptr, 0);
    }
    // The buffer it may point to has just been freed, so it must not outlive the loop.
    TempInitNormals = nullptr;
}
