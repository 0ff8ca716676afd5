// Undo records of scene state: selections, mesh deformations, object transforms, morph
// strengths, per-polygon values (display groups, materials, polygon groups), the
// display-group states, material lists and polygon-group lists. Each type number has its
// kind here, which captures, restores and parks its records; the undo list reaches them,
// and the objects records belong to, through core/KVX_UndoRecordKind.h.
//
// Map of this file:
//   payloads        the owned copies the records keep
//   helpers         managers, status messages, morph strengths, polygon values
//   objects         the objects records belong to, as the undo list asks for them
//   selection       1001
//   deformation     1002, and the entry of a morph bake
//   transform       1004
//   strengths       1010, its entry and the drop of an unchanged drag
//   polygon values  1011, 1013, 1015 and their entries
//   lists           1012 display-group states, 1014 materials, 1016 polygon groups
//
// Records hold ids, never pointers: whatever a restore writes into is looked up again with
// its class checked, and a stored array whose count no longer fits the mesh is not written.
#include "scene/KVX_UndoRecordsScene.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_UndoRecordKind.h"
#include "core/KVX_WorkerManager.h"
#include "core/TreeMoves.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_LayerManager.h"
#include "materials/TWEMMaterial.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_ViewportManager.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

// ==== payloads ====

KVX_MaterialStateUndoNode::KVX_MaterialStateUndoNode() = default;
KVX_MaterialStateUndoNode::~KVX_MaterialStateUndoNode() = default;

// ==== helpers ====

namespace {

using UndoSceneOwner = KVX_UndoRecordKind::Owner;

// Display groups changed: the group panel rebuilds.
constexpr int32_t UndoSceneDisplayGroupsEvent = 12019;
// Strengths closer than this count as unchanged.
constexpr double UndoSceneStrengthTolerance = 1e-30;

KVX_ObjectManager* UndoSceneObjects()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ObjectManager : nullptr;
}

KVX_Mesh* UndoSceneMeshOf(KVX_Object* object)
{
    return object ? object->Mesh.get() : nullptr;
}

void UndoSceneRedrawAll()
{
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
}

// The type's own status line: "Undoing ..." or "Redoing ..." by the step's direction.
void UndoSceneShowOwnMessage(const KVX_UndoStep& step, int undoText, int redoText)
{
    if (step.ShowOwnMessage) WEMSystem().ShowStatusIfNew("%s", UIText(step.Undoing ? undoText : redoText));
}

// The manager trees list a mesh's materials and groups without owning them: their entries
// go before a restore destroys the list's members.
void UndoSceneDropTreeEntries(const KVX_TreeGroup& list)
{
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->UtilityManager) managers->UtilityManager->DropTreeEntriesOf(list);
}

// Display flags and hidden or locked polygons follow the groups, then every object redraws.
void UndoSceneRefreshDisplayGroups()
{
    KVX_ObjectManager* objects = UndoSceneObjects();
    if (!objects) return;
    objects->UpdateLockedPolygons();
    objects->UpdateHiddenPolygons();
    objects->ObjectsChanged(true, true);
}

// The morph manager's unions in tree order: a group's own unions before its child groups'.
std::deque<KVX_MorphUnion*> UndoSceneMorphUnions()
{
    std::deque<KVX_MorphUnion*> unions;
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->MorphManager) CollectMorphUnionsInTree(managers->MorphManager->GetMorphTree(), unions, 0);
    return unions;
}

// The morph's mesh, when it still has the morph's vertex count: only then does its
// deformation cache share the morph's offsets.
KVX_Mesh* UndoSceneCacheMesh(const KVX_Morph& morph)
{
    KVX_Mesh* mesh = GetThingyAs<KVX_Mesh>(morph.GetOwnerMeshID());
    return mesh && mesh->GetVCount() == morph.GetVCount() ? mesh : nullptr;
}

// The morph at a new strength, its share of the mesh's deformation cache moved along.
void UndoSceneSetMorphStrength(KVX_Morph& morph, float oldStrength, float strength)
{
    if (KVX_Mesh* mesh = UndoSceneCacheMesh(morph))
        mesh->ChangeMorphStrength_AllDeformationsMinusCurrent(&morph, oldStrength, strength);
    morph.Strength = strength;
}

// The stored values of a per-polygon record, from the polygon records.
int32_t UndoScenePolygonValue(int32_t type, const TWEMPolygon& polygon)
{
    switch (type) {
    case UndoTypeDisplayGroupFlags: return static_cast<int32_t>(polygon.DisplayGroups);
    case UndoTypePolygonMaterials: return polygon.MaterialIndex;
    default: return polygon.GroupIndex;
    }
}

void UndoSceneSetPolygonValue(int32_t type, TWEMPolygon& polygon, int32_t value)
{
    switch (type) {
    case UndoTypeDisplayGroupFlags: polygon.DisplayGroups = static_cast<uint32_t>(value); break;
    // Indices are kept in 16 bits.
    case UndoTypePolygonMaterials: polygon.MaterialIndex = static_cast<int16_t>(value); break;
    default: polygon.GroupIndex = static_cast<int16_t>(value); break;
    }
}

// Whether a stored selection's count fits the mesh as it is now, by its kind.
bool UndoSceneSelectionFits(const KVX_Selection& selection, const KVX_Mesh& mesh)
{
    switch (selection.GetSelectionType()) {
    case KVX_Selection::VertexSelection: return selection.GetVCount() == mesh.GetVCount();
    case KVX_Selection::PolygonSelection: return selection.GetVCount() == mesh.GetPCount();
    default: return false;
    }
}

// ==== objects ====

// A record's object is found by id with its class checked: an id reused by something
// other than an object does not count as the object.
class UndoSceneRecordObjects final : public KVX_UndoObjects {
public:
    uint32_t GetObjectID(const KVX_Object& object) const override { return object.GetID(); }

    bool IsObject(uint32_t id) const override { return GetThingyAs<KVX_Object>(id) != nullptr; }

    void EnterObject(uint32_t id, KVX_UndoStep& step) const override
    {
        step.Object = GetThingyAs<KVX_Object>(id);
        if (!step.Object) return;
        KVX_ObjectManager* objects = UndoSceneObjects();
        if (objects && objects->GetCurrentObjectID() != step.Object->GetID()) objects->SetCurrentObject(step.Object);
        step.Mesh = step.Object->Mesh.get();
    }
};

const UndoSceneRecordObjects UndoSceneObjectsOfRecords;

// ==== selection ====

// The mesh's selection as a selection object. The idle pass leaves it alone on its first
// visit and parks it on the next.
class UndoSceneSelectionKind final : public KVX_UndoRecordKind {
public:
    UndoSceneSelectionKind() : KVX_UndoRecordKind(UndoTypeSelection, UndoSceneOwner::Object) {}

    bool Capture(KVX_Undo_Node& node, KVX_Object* object) const override
    {
        KVX_Mesh* mesh = UndoSceneMeshOf(object);
        if (!mesh) return true;
        auto selection = std::make_unique<KVX_Selection>(mesh->GetVCount(), mesh->GetID());
        mesh->CopySelectionTo(*selection);
        selection->EndUsing("Undo-Redo");
        node.Payload = std::move(selection);
        return true;
    }

    void Restore(KVX_UndoManager& undo, KVX_Undo_Node& node, const KVX_UndoStep& step) const override
    {
        auto* selection = dynamic_cast<KVX_Selection*>(node.Payload.get());
        KVX_WorkerManager* managers = GetManagers();
        KVX_SelectionManager* selections = managers ? managers->SelectionManager : nullptr;
        if (selection && step.Mesh) {
            UndoSceneShowOwnMessage(step, 824, 977);
            undo.CreateAndPushNode(*step.OtherList, step.Object, UndoTypeSelection, 0, node.Description.c_str());
            // A selection of a mesh rebuilt since would be cut or padded to fit: left alone.
            // Every element is written back: clearing also takes hidden and locked values.
            if (selections && UndoSceneSelectionFits(*selection, *step.Mesh))
                selections->ApplySelectionToMesh(step.Mesh, selection, false, true);
        }
        if (selections) selections->SelectionChanged(false, true);
    }

    bool Park(KVX_Undo_Node& node, const KVX_UndoBudget&) const override
    {
        if (!node.Visited) {
            node.Visited = 1;
            return true;
        }
        if (auto* selection = dynamic_cast<KVX_Selection*>(node.Payload.get())) selection->EndUsing("OptimizeUndoNodes");
        node.Parked = 1;
        return true;
    }
};

const UndoSceneSelectionKind UndoSceneSelectionRecords;

// ==== deformation ====

// A copy of the mesh's current morph, written back into the morph it was copied from.
class UndoSceneDeformationKind final : public KVX_UndoRecordKind {
public:
    UndoSceneDeformationKind() : KVX_UndoRecordKind(UndoTypeDeformation, UndoSceneOwner::Object) {}

    bool Capture(KVX_Undo_Node& node, KVX_Object* object) const override
    {
        KVX_Mesh* mesh = UndoSceneMeshOf(object);
        if (!mesh) return true;
        KVX_Morph* current = mesh->GetCurrentMorph();
        if (!current) return false;
        // Sized by the copy, which then writes every offset once.
        auto copy = std::make_unique<KVX_Morph>(0, mesh->GetID());
        mesh->BeginUsingMorph(current);
        copy->CopyFrom(*current);
        mesh->EndUsingMorph(current);
        copy->EndUsing("Undo-Redo");
        node.Payload = std::move(copy);
        return true;
    }

    void Restore(KVX_UndoManager& undo, KVX_Undo_Node& node, const KVX_UndoStep& step) const override
    {
        auto* stored = dynamic_cast<KVX_Morph*>(node.Payload.get());
        KVX_Morph* target = stored ? GetMorphByID(static_cast<uint32_t>(stored->GetCopiedFromID())) : nullptr;
        KVX_Mesh* mesh = step.Mesh;
        if (stored && target && mesh) {
            UndoSceneShowOwnMessage(step, 826, 979);
            // Offsets of another vertex count would not fit the mesh they are added to.
            const bool fits = stored->GetVCount() == mesh->GetVCount() && target->GetVCount() == mesh->GetVCount();
            // The target is made current before the opposite record copies the current morph,
            // so that redoing gives back the target even when another morph was current. The
            // current morph has no share in the deformation cache, so the cache stays true
            // while the target's offsets change.
            if (fits) mesh->SetCurrentMorph(target);
            undo.CreateAndPushNode(*step.OtherList, step.Object, UndoTypeDeformation, 0, node.Description.c_str());
            if (fits) {
                mesh->BeginUsingMorph(target);
                mesh->BeginUsingMorph(stored);
                target->CopyFrom(*stored);
                mesh->EndUsingMorph(stored);
                mesh->EndUsingMorph(target);
            }
        }
        if (mesh && UndoSceneObjects()) UndoSceneObjects()->ObjectChanged(mesh->GetObject(), true, true);
    }
};

const UndoSceneDeformationKind UndoSceneDeformationRecords;

} // namespace

void KVX_UndoManager::PushMorphBakeUndo(KVX_Object* object, KVX_Morph* morph, const char* text)
{
    KVX_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    if (!mesh || !morph) return;
    // The record copies the current morph, so the baked morph is current while it is made.
    KVX_Morph* previous = mesh->GetCurrentMorph();
    mesh->SetCurrentMorph(morph);
    ClearRedoList();
    CreateAndPushNode(UndoList, object, UndoTypeDeformation, 1, text);
    mesh->SetCurrentMorph(previous);
}

// ==== transform ====

namespace {

// The placement of the object's mesh, kept in the record itself. Undone, it records no
// opposite: a transform cannot be redone.
class UndoSceneTransformKind final : public KVX_UndoRecordKind {
public:
    UndoSceneTransformKind() : KVX_UndoRecordKind(UndoTypeObjectTransform, UndoSceneOwner::Object) {}

    bool Capture(KVX_Undo_Node& node, KVX_Object* object) const override
    {
        KVX_Mesh* mesh = UndoSceneMeshOf(object);
        if (!mesh) return true;
        std::memcpy(node.Position, mesh->Position, sizeof node.Position);
        std::memcpy(node.Scale, mesh->Scale, sizeof node.Scale);
        std::memcpy(node.RotationMatrix, mesh->Rotation.m, sizeof node.RotationMatrix);
        return true;
    }

    void Restore(KVX_UndoManager&, KVX_Undo_Node& node, const KVX_UndoStep& step) const override
    {
        KVX_Mesh* mesh = step.Mesh;
        if (!step.Object || !mesh) return;
        std::memcpy(mesh->Position, node.Position, sizeof node.Position);
        std::memcpy(mesh->Scale, node.Scale, sizeof node.Scale);
        std::memcpy(mesh->Rotation.m, node.RotationMatrix, sizeof node.RotationMatrix);
        mesh->UpdateTransform();
        if (KVX_ObjectManager* objects = UndoSceneObjects()) objects->ObjectChanged(step.Object, true, true);
    }
};

const UndoSceneTransformKind UndoSceneTransformRecords;

// ==== strengths ====

// The strength of every morph union, by id. Put back, a union passes its strength on to
// its members, and every morph moves its share of its mesh's deformation cache along.
class UndoSceneStrengthsKind final : public KVX_UndoRecordKind {
public:
    UndoSceneStrengthsKind() : KVX_UndoRecordKind(UndoTypeMorphStrengths, UndoSceneOwner::None) {}

    bool Capture(KVX_Undo_Node& node, KVX_Object*) const override
    {
        auto strengths = std::make_unique<KVX_MorphStrengthUndoNodeList>();
        for (KVX_MorphUnion* u : UndoSceneMorphUnions()) strengths->Entries.Add({u->Strength, u->GetID()});
        node.Payload = std::move(strengths);
        return true;
    }

    void Restore(KVX_UndoManager& undo, KVX_Undo_Node& node, const KVX_UndoStep& step) const override
    {
        undo.CreateAndPushNode(*step.OtherList, step.Object, UndoTypeMorphStrengths, 0, node.Description.c_str());
        if (auto* strengths = dynamic_cast<KVX_MorphStrengthUndoNodeList*>(node.Payload.get())) {
            for (const KVX_MorphStrengthUndoNode& entry : strengths->Entries) {
                if (KVX_Morph* morph = GetMorphByID(entry.ID)) {
                    UndoSceneSetMorphStrength(*morph, morph->Strength, entry.Strength);
                    continue;
                }
                auto* u = entry.ID != 0 ? GetThingyAs<KVX_MorphUnion>(entry.ID) : nullptr;
                if (!u) continue; // neither a morph nor a union: gone, or another kind now
                u->Strength = entry.Strength;
                u->RemoveInvalidMembers();
                std::vector<std::pair<KVX_Morph*, float>> members;
                for (size_t i = 0; i < u->GetMemberCount(); ++i)
                    if (KVX_Morph* member = u->GetMember(static_cast<int>(i)))
                        members.emplace_back(member, member->Strength);
                u->ApplyStrengthsToMembers();
                for (auto& [member, before] : members) UndoSceneSetMorphStrength(*member, before, member->Strength);
            }
        }
        if (KVX_ObjectManager* objects = UndoSceneObjects()) objects->ObjectsChanged(true, true);
    }
};

const UndoSceneStrengthsKind UndoSceneStrengthsRecords;

} // namespace

void KVX_UndoManager::PushMorphStrengthsUndo(KVX_Object* object, const char* text)
{
    ClearRedoList();
    CreateAndPushNode(UndoList, object, UndoTypeMorphStrengths, -1, text);
}

void KVX_UndoManager::DiscardUnchangedMorphStrengths()
{
    KVX_Undo_Node* newest = UndoList ? UndoList->FindLast() : nullptr;
    auto* strengths = newest ? dynamic_cast<KVX_MorphStrengthUndoNodeList*>(newest->Payload.get()) : nullptr;
    if (!strengths) return;
    for (KVX_MorphUnion* u : UndoSceneMorphUnions())
        for (const KVX_MorphStrengthUndoNode& entry : strengths->Entries)
            if (entry.ID == u->GetID() &&
                std::fabs(double(entry.Strength) - double(u->Strength)) > UndoSceneStrengthTolerance)
                return;
    DropNewestUndoNode();
}

// ==== polygon values ====

namespace {

// One value of every polygon (its display groups, material or group), in an array the
// idle pass stores away. A mesh rebuilt since the record was made keeps its own values.
template <int32_t Type>
class UndoScenePolygonValuesKind final : public KVX_UndoRecordKind {
public:
    UndoScenePolygonValuesKind() : KVX_UndoRecordKind(Type, UndoSceneOwner::Object) {}

    bool Capture(KVX_Undo_Node& node, KVX_Object* object) const override
    {
        KVX_Mesh* mesh = UndoSceneMeshOf(object);
        if (!mesh) return true;
        auto payload = std::make_unique<KVX_LayerUndoNode>();
        int32_t* values = payload->AllocateValues(mesh->GetPCount());
        const TWEMPolygon* polygons = mesh->GetPolygons();
        // The type is fixed, so the loop holds no switch.
        for (int32_t p = 0; p < payload->GetCount(); ++p) values[p] = UndoScenePolygonValue(Type, polygons[p]);
        node.Payload = std::move(payload);
        return true;
    }

    void Restore(KVX_UndoManager& undo, KVX_Undo_Node& node, const KVX_UndoStep& step) const override
    {
        undo.CreateAndPushNode(*step.OtherList, step.Object, Type, 0, node.Description.c_str());
        auto* values = dynamic_cast<KVX_LayerUndoNode*>(node.Payload.get());
        KVX_Mesh* mesh = step.Mesh;
        if (!values || !mesh) return;
        values->PopFromVirtualMemory();
        if (values->GetCount() == mesh->GetPCount() && values->GetValues()) {
            const int32_t* stored = values->GetValues();
            TWEMPolygon* polygons = mesh->GetPolygons();
            for (int32_t p = 0; p < values->GetCount(); ++p) UndoSceneSetPolygonValue(Type, polygons[p], stored[p]);
        }
        if constexpr (Type == UndoTypeDisplayGroupFlags)
            UndoSceneRefreshDisplayGroups();
        else
            UndoSceneRedrawAll();
    }

    // Not marked parked: a later pass finds the array stored already.
    bool Park(KVX_Undo_Node& node, const KVX_UndoBudget&) const override
    {
        if (auto* values = dynamic_cast<KVX_LayerUndoNode*>(node.Payload.get())) values->PushToVirtualMemory();
        return true;
    }
};

const UndoScenePolygonValuesKind<UndoTypeDisplayGroupFlags> UndoSceneDisplayGroupFlagRecords;
const UndoScenePolygonValuesKind<UndoTypePolygonMaterials> UndoScenePolygonMaterialRecords;
const UndoScenePolygonValuesKind<UndoTypePolygonGroups> UndoScenePolygonGroupRecords;

} // namespace

void KVX_UndoManager::PushDisplayGroupMembershipUndo(KVX_Object* object, const char* text)
{
    ClearRedoList();
    CreateAndPushNode(UndoList, object, UndoTypeDisplayGroupFlags, -1, text);
}

void KVX_UndoManager::PushPolygonMaterialUndo(KVX_Object* object, const char* text)
{
    ClearRedoList();
    CreateAndPushNode(UndoList, object, UndoTypePolygonMaterials, -1, text);
}

void KVX_UndoManager::PushPolygonGroupUndo(KVX_Object* object, const char* text)
{
    ClearRedoList();
    CreateAndPushNode(UndoList, object, UndoTypePolygonGroups, -1, text);
}

// ==== lists ====

namespace {

// Every display-group slot of the layer manager, slot for slot.
class UndoSceneDisplayGroupStatesKind final : public KVX_UndoRecordKind {
public:
    UndoSceneDisplayGroupStatesKind() : KVX_UndoRecordKind(UndoTypeDisplayGroupStates, UndoSceneOwner::None) {}

    bool Capture(KVX_Undo_Node& node, KVX_Object*) const override
    {
        KVX_WorkerManager* managers = GetManagers();
        auto states = std::make_unique<KVX_LayerStateUndoNode>();
        if (managers && managers->LayerManager)
            for (int32_t slot = 0; slot < KVX_LayerStateUndoNode::SlotCount; ++slot)
                if (const KVX_Layer* group = managers->LayerManager->GetDisplayGroup(slot))
                    states->Layers[size_t(slot)].CopyFrom(*group);
        node.Payload = std::move(states);
        return true;
    }

    void Restore(KVX_UndoManager& undo, KVX_Undo_Node& node, const KVX_UndoStep& step) const override
    {
        undo.CreateAndPushNode(*step.OtherList, nullptr, UndoTypeDisplayGroupStates, 0, node.Description.c_str());
        auto* states = dynamic_cast<KVX_LayerStateUndoNode*>(node.Payload.get());
        if (!states) return;
        KVX_WorkerManager* managers = GetManagers();
        if (managers && managers->LayerManager)
            for (int32_t slot = 0; slot < KVX_LayerStateUndoNode::SlotCount; ++slot)
                if (KVX_Layer* group = managers->LayerManager->GetDisplayGroup(slot))
                    group->CopyFrom(states->Layers[size_t(slot)]);
        PostEventID(UndoSceneDisplayGroupsEvent);
        UndoSceneRefreshDisplayGroups();
    }
};

// Copies of the mesh's materials in list order; put back, they replace the list.
class UndoSceneMaterialStatesKind final : public KVX_UndoRecordKind {
public:
    UndoSceneMaterialStatesKind() : KVX_UndoRecordKind(UndoTypeMaterialStates, UndoSceneOwner::Object) {}

    bool Capture(KVX_Undo_Node& node, KVX_Object* object) const override
    {
        KVX_Mesh* mesh = UndoSceneMeshOf(object);
        if (!mesh) return true;
        std::deque<TWEMMaterial*> materials;
        CollectMaterials(mesh->GetMaterialList(), materials);
        auto states = std::make_unique<KVX_MaterialStateUndoNode>();
        for (const TWEMMaterial* material : materials) {
            auto copy = std::make_unique<TWEMMaterial>();
            copy->CopyFrom(*material);
            states->Materials.push_back(std::move(copy));
        }
        node.Payload = std::move(states);
        return true;
    }

    void Restore(KVX_UndoManager& undo, KVX_Undo_Node& node, const KVX_UndoStep& step) const override
    {
        KVX_Mesh* mesh = step.Mesh;
        if (!step.Object || !mesh) return;
        undo.CreateAndPushNode(*step.OtherList, step.Object, UndoTypeMaterialStates, 0, node.Description.c_str());
        auto* states = dynamic_cast<KVX_MaterialStateUndoNode*>(node.Payload.get());
        if (!states) return;
        TWEMMaterialList& list = mesh->GetMaterialList();
        UndoSceneDropTreeEntries(list);
        list.DeleteContents();
        for (const std::unique_ptr<TWEMMaterial>& stored : states->Materials) {
            auto material = std::make_unique<TWEMMaterial>();
            material->CopyFrom(*stored);
            material->ResolveChannels();
            list.AddMember(material.release());
        }
        PostEventID(RefreshManagerPanelsEvent);
        UndoSceneRedrawAll();
    }
};

// The names of the mesh's polygon groups in list order; put back, they replace the list.
class UndoSceneGroupStatesKind final : public KVX_UndoRecordKind {
public:
    UndoSceneGroupStatesKind() : KVX_UndoRecordKind(UndoTypePolygonGroupStates, UndoSceneOwner::Object) {}

    bool Capture(KVX_Undo_Node& node, KVX_Object* object) const override
    {
        KVX_Mesh* mesh = UndoSceneMeshOf(object);
        if (!mesh) return true;
        const TWEMGroup2List& list = mesh->GetGroupList();
        auto states = std::make_unique<KVX_GroupStateUndoNode>();
        for (int32_t g = 0; g < list.GetCount(); ++g) {
            const TWEMGroup2* group = list.GetItem(g);
            auto name = std::make_unique<KVX_Thingy>();
            // Kept as written: the cleaning setter would change names on every undo.
            if (group) name->TWEMThingy::SetName("%s", group->GetName());
            states->Groups.push_back(std::move(name));
        }
        node.Payload = std::move(states);
        return true;
    }

    void Restore(KVX_UndoManager& undo, KVX_Undo_Node& node, const KVX_UndoStep& step) const override
    {
        KVX_Mesh* mesh = step.Mesh;
        if (!step.Object || !mesh) return;
        undo.CreateAndPushNode(*step.OtherList, step.Object, UndoTypePolygonGroupStates, 0, node.Description.c_str());
        auto* states = dynamic_cast<KVX_GroupStateUndoNode*>(node.Payload.get());
        if (!states) return;
        TWEMGroup2List& list = mesh->GetGroupList();
        UndoSceneDropTreeEntries(list);
        list.DeleteContents();
        for (const std::unique_ptr<KVX_Thingy>& stored : states->Groups) {
            auto group = std::make_unique<TWEMGroup2>();
            group->TWEMThingy::SetName("%s", stored->GetName());
            group->ListIndex = list.GetCount();
            list.AddMember(group.release());
        }
        mesh->BuildGroupVertexLists();
        PostEventID(RefreshManagerPanelsEvent);
        UndoSceneRedrawAll();
    }
};

const UndoSceneDisplayGroupStatesKind UndoSceneDisplayGroupStateRecords;
const UndoSceneMaterialStatesKind UndoSceneMaterialStateRecords;
const UndoSceneGroupStatesKind UndoSceneGroupStateRecords;

} // namespace

void KVX_UndoManager::PushDisplayGroupStatesUndo(const char* text)
{
    ClearRedoList();
    CreateAndPushNode(UndoList, nullptr, UndoTypeDisplayGroupStates, -1, text);
}

void KVX_UndoManager::PushMaterialStateUndo(KVX_Object* object, const char* text)
{
    ClearRedoList();
    CreateAndPushNode(UndoList, object, UndoTypeMaterialStates, -1, text);
}

void KVX_UndoManager::PushGroupStateUndo(KVX_Object* object, const char* text)
{
    ClearRedoList();
    CreateAndPushNode(UndoList, object, UndoTypePolygonGroupStates, -1, text);
}
