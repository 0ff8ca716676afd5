// Map of this file:
//   helpers   weighted sums and baking of one morph
//   spawning  SpawnMorph: a new union holding the weighted sum of the highlighted ones
//   baking    BakeMorphs: highlighted morphs moved into the base vertices
#include "scene/KVX_MorphManager.h"

#include "core/EngineEvents.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "scene/KVX_UtilityManager.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// ==== helpers ====

namespace {

constexpr int32_t BakeAllObjectsChangedEvent = 1004;
constexpr int NoMorphHighlightedText = 1056;
constexpr int SpawnedNameText = 338;
constexpr int SpawnedEmptyText = 1237;
constexpr int SpawnedText = 1238;
constexpr int BakeConfirmText = 950;
constexpr int BakeClearQuestionText = 1326;
constexpr int BakedClearedText = 1243;
constexpr int BakedZeroedText = 1059;
const char* const BakeMarker = "BAKE_MORPHS_MESH_UNDO";
const char* const SilentUndo = "NO_UNDO_MESSAGE";

const char* BakeText(int number)
{
    return WEMLanguage().GetText(number);
}

KVX_Mesh* BakeOwnerMesh(const KVX_Morph* morph)
{
    return morph ? GetThingyAs<KVX_Mesh>(morph->GetOwnerMeshID()) : nullptr;
}

std::vector<KVX_MorphUnion*> SelectedUnionsOf(KVX_TreeGroup* tree)
{
    std::vector<KVX_MorphUnion*> out;
    std::unique_ptr<WEMList<KVX_Thingy*>> selected = KVX_TreeGroup::CollectThingies(tree, false, true, true);
    for (KVX_Thingy* entry : *selected)
        if (auto* u = dynamic_cast<KVX_MorphUnion*>(entry)) out.push_back(u);
    return out;
}

// The live members of u; stale ids are dropped first.
std::vector<KVX_Morph*> LiveMembersOf(KVX_MorphUnion* u)
{
    u->RemoveInvalidMembers();
    std::vector<KVX_Morph*> out;
    for (size_t i = 0; i < u->GetMemberCount(); ++i)
        if (KVX_Morph* morph = u->GetMember(static_cast<int>(i))) out.push_back(morph);
    return out;
}

// target[k] += source[k] x strength, float by float.
void AddWeightedFloats(float* target, const float* source, float strength, size_t floats)
{
    for (size_t k = 0; k < floats; ++k) target[k] += source[k] * strength;
}

// Whether some weighted offset is longer than 1e-30. Its squared length, taken in float,
// is then above zero: the smallest positive float square is already longer; a NaN counts
// as no offset.
bool HasSignificantOffset(const float* source, float strength, size_t vertices)
{
    for (size_t v = 0; v < vertices; ++v) {
        const float x = source[3 * v] * strength;
        const float y = source[3 * v + 1] * strength;
        const float z = source[3 * v + 2] * strength;
        if (x * x + y * y + z * z > 0.0f) return true;
    }
    return false;
}

// Whether the delta list reads as its expanded form when walked record by record: every
// record inside [0, vertices) names a later vertex than the one before (expanding keeps
// only the last of repeated records; those outside are dropped by both).
bool IsRisingDeltaList(const KVX_MorphDelta* deltas, int count, int32_t vertices)
{
    int32_t last = -1;
    for (int k = 0; k < count; ++k) {
        const int32_t i = deltas[k].Index;
        if (i < 0 || i >= vertices) continue;
        if (i <= last) return false;
        last = i;
    }
    return true;
}

// target += source x strength over every vertex of source, which has the target's vertex
// count; significant becomes true once a weighted offset is longer than 1e-30. A compressed
// source with a rising delta list is walked as it stands: its unlisted vertices would add
// 0 x strength, which changes no offset of a sum begun at +0 (such a sum is never -0), so
// the source keeps its compact form. Any other source is expanded and added in full.
void AddWeightedMorph(float* target, KVX_Morph& source, float strength, size_t vertices, bool& significant)
{
    if (source.IsCompressed() && std::isfinite(strength)) {
        const KVX_MorphDelta* deltas = source.GetDelta(0);
        const int count = deltas ? source.GetDeltaCount() : 0;
        const int32_t bound = source.GetVCount();
        if (IsRisingDeltaList(deltas, count, bound)) {
            for (int k = 0; k < count; ++k) {
                const int32_t i = deltas[k].Index;
                if (i < 0 || i >= bound) continue;
                float* t = target + 3 * static_cast<size_t>(i);
                const float x = deltas[k].Delta[0] * strength;
                const float y = deltas[k].Delta[1] * strength;
                const float z = deltas[k].Delta[2] * strength;
                t[0] += x;
                t[1] += y;
                t[2] += z;
                significant = significant || x * x + y * y + z * z > 0.0f;
            }
            return;
        }
    }
    const float* offsets = source.GetPointerToExpandedArray();
    if (!offsets) return;
    AddWeightedFloats(target, offsets, strength, 3 * vertices);
    significant = significant || HasSignificantOffset(offsets, strength, vertices);
}

// Every offset zero. A delta list keeps its records with zero offsets: expanding it
// first would give the morph a full array of zeros.
void ClearBakedMorph(KVX_Morph& morph)
{
    if (!morph.IsCompressed()) {
        morph.Clear();
        return;
    }
    KVX_MorphDelta* deltas = morph.GetDelta(0);
    const int count = deltas ? morph.GetDeltaCount() : 0;
    for (int k = 0; k < count; ++k) deltas[k].Delta[0] = deltas[k].Delta[1] = deltas[k].Delta[2] = 0.0f;
}

// Moves strength x the morph's offsets into the mesh's base vertices, then empties the
// morph (clear) or zeroes its strength. A morph of another vertex count than the mesh, or
// a record naming a vertex outside it, would write past the base array: such a morph is
// left alone (false) and such a record is passed over.
bool BakeOneMorph(KVX_Mesh& mesh, KVX_Morph& morph, bool clear)
{
    const int32_t vertices = mesh.GetVCount();
    if (morph.GetVCount() != vertices) return false;
    mesh.BeginUsingMorph(&morph);
    // The morph's new share is zero (empty offsets or strength 0): the cache gives back
    // what the base takes over, and adding zeros to it would change none of its values.
    mesh.MoveMorphShareIntoBase(&morph);
    if (clear)
        ClearBakedMorph(morph);
    else
        morph.Strength = 0.0f;
    mesh.EndUsingMorph(&morph);
    return true;
}

void ClearBakeMarkers(const std::deque<KVX_Object*>& objects)
{
    for (KVX_Object* object : objects) object->SetBoolProperty(BakeMarker, false);
}

} // namespace

// ==== spawning ====

void KVX_MorphManager::SpawnMorph()
{
    std::vector<KVX_MorphUnion*> sources = SelectedUnionsOf(MorphTree.get());
    if (sources.empty()) {
        WEMSystem().ShowWarningIfNew("%s", BakeText(NoMorphHighlightedText));
        return;
    }
    KVX_WorkerManager* registry = GetManagers();
    std::string name = BakeText(SpawnedNameText);
    if (registry && registry->UtilityManager) registry->UtilityManager->MakeUniqueMorphName(BakeText(SpawnedNameText), name);

    auto* spawned = new KVX_MorphUnion();
    spawned->KVX_Thingy::SetName("%s", name.c_str());
    spawned->Strength = 0.0f;
    spawned->MinStrength = 0.0f;
    spawned->MaxStrength = 1.0f;
    MorphTree->AddMember(spawned);

    bool significant = false;
    std::deque<KVX_Object*> objects;
    if (registry && registry->ObjectManager) registry->ObjectManager->GetObjects(objects, 0);
    for (KVX_Object* object : objects) {
        KVX_Mesh* mesh = object->Mesh.get();
        if (!mesh || !mesh->GetMorphTree()) continue;
        std::vector<KVX_Morph*> onMesh;
        for (KVX_MorphUnion* u : sources)
            for (KVX_Morph* morph : LiveMembersOf(u))
                if (morph->GetOwnerMeshID() == mesh->GetID()) onMesh.push_back(morph);
        if (onMesh.empty()) continue;

        KVX_Morph* target = mesh->CreateMorph(mesh->GetMorphTree());
        mesh->BeginUsingMorph(target);
        target->Strength = 0.0f;
        target->SetName("%s", name.c_str());
        target->SetCollapsed(false);
        spawned->AddMember(target);
        const size_t vertices = static_cast<size_t>(std::max(0, mesh->GetVCount()));
        float* sum = vertices ? target->GetPointerToExpandedArray() : nullptr;
        for (KVX_Morph* source : onMesh) {
            mesh->BeginUsingMorph(source);
            if (sum && source->GetVCount() == target->GetVCount())
                AddWeightedMorph(sum, *source, source->Strength, vertices, significant);
            mesh->EndUsingMorph(source);
        }
        mesh->EndUsingMorph(target);
    }

    MorphTree->SetCollapsed(false);
    if (registry) registry->DeselectOtherTrees(nullptr);
    MorphTree->Select(spawned->GetID(), false, false);
    if (!significant) WEMSystem().ShowWarningIfNew("%s", BakeText(SpawnedEmptyText));
    WEMSystem().ShowStatus("%s", BakeText(SpawnedText));
    PostEventID(ShowManagerPanelEvent);
    PostEventID(RefreshManagerPanelsEvent);
}

// ==== baking ====

void KVX_MorphManager::BakeMorphs()
{
    if (KVX_TreeGroup::CountSelected(MorphTree.get(), true, false) > 0)
        BakeSelectedUnions();
    else
        BakeSelectedMeshMorphs();
}

void KVX_MorphManager::BakeSelectedUnions()
{
    if (!WEMSystem().Confirm(false, "%s", BakeText(BakeConfirmText))) return;
    const bool clear = WEMSystem().Confirm(false, "%s", BakeText(BakeClearQuestionText));
    KVX_WorkerManager* registry = GetManagers();
    if (!registry || !registry->ObjectManager) return;
    KVX_ObjectManager& objectManager = *registry->ObjectManager;
    if (KVX_UndoManager* undo = registry->UndoManager) {
        undo->ClearUndoList();
        undo->ClearRedoList();
        undo->PushMorphStrengthsUndo(nullptr, SilentUndo);
    }
    std::deque<KVX_Object*> objects;
    objectManager.GetObjects(objects, 0);
    const std::vector<KVX_MorphUnion*> unions = SelectedUnionsOf(MorphTree.get());
    // The members that may be baked: on a mesh of a writable object.
    auto bakeable = [](KVX_Morph* morph) -> KVX_Object* {
        KVX_Mesh* mesh = BakeOwnerMesh(morph);
        KVX_Object* object = mesh ? mesh->GetObject() : nullptr;
        return object && !object->IsReadOnly() ? object : nullptr;
    };

    if (clear) {
        ClearBakeMarkers(objects);
        for (KVX_MorphUnion* u : unions)
            for (KVX_Morph* morph : LiveMembersOf(u))
                if (KVX_Object* object = bakeable(morph)) {
                    object->SetBoolProperty(BakeMarker, true);
                    if (registry->UndoManager) registry->UndoManager->PushMorphBakeUndo(object, morph, SilentUndo);
                }
    }

    bool baked = false;
    ClearBakeMarkers(objects);
    for (KVX_MorphUnion* u : unions)
        for (KVX_Morph* morph : LiveMembersOf(u))
            if (KVX_Object* object = bakeable(morph)) {
                object->SetBoolProperty(BakeMarker, true);
                baked = BakeOneMorph(*object->Mesh, *morph, clear) || baked;
            }

    ClearBakeMarkers(objects);
    for (KVX_MorphUnion* u : unions)
        for (KVX_Morph* morph : LiveMembersOf(u))
            if (KVX_Object* object = bakeable(morph)) {
                const bool done = object->GetBoolProperty(BakeMarker);
                object->SetBoolProperty(BakeMarker, true);
                if (!clear) u->Strength = 0.0f;
                if (!done) object->Mesh->RebuildTopology();
            }

    if (baked) WEMSystem().ShowStatusIfNew("%s", BakeText(clear ? BakedClearedText : BakedZeroedText));
    PostEventID(RefreshManagerPanelsEvent);
    for (KVX_Object* object : objects) objectManager.ObjectChanged(object, true, true);
}

void KVX_MorphManager::BakeSelectedMeshMorphs()
{
    KVX_WorkerManager* registry = GetManagers();
    KVX_Object* object = registry && registry->ObjectManager ? registry->ObjectManager->GetActiveObject() : nullptr;
    KVX_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    KVX_MorphTreeGroup* tree = mesh ? mesh->GetMorphTree() : nullptr;
    if (!tree) return;
    auto noneHighlighted = [this] {
        WEMSystem().ShowWarningIfNew("%s", BakeText(NoMorphHighlightedText));
        MorphTree->SetCollapsed(false);
        PostEventID(ShowManagerPanelEvent);
        PostEventID(RefreshManagerPanelsEvent);
    };
    std::vector<KVX_Morph*> selected;
    std::unique_ptr<WEMList<KVX_Thingy*>> entries = KVX_TreeGroup::CollectThingies(tree, false, true, true);
    for (KVX_Thingy* entry : *entries)
        if (auto* morph = dynamic_cast<KVX_Morph*>(entry)) selected.push_back(morph);
    if (selected.empty()) {
        noneHighlighted();
        return;
    }
    if (!WEMSystem().Confirm(false, "%s", BakeText(BakeConfirmText))) return;
    if (!mesh->GetCurrentMorph()) {
        noneHighlighted();
        return;
    }
    if (registry->UndoManager) registry->UndoManager->PushMorphStrengthsUndo(object, nullptr);
    const bool clear = WEMSystem().Confirm(false, "%s", BakeText(BakeClearQuestionText));
    for (KVX_Morph* morph : selected)
        if (BakeOneMorph(*mesh, *morph, clear)) mesh->RebuildTopology();
    PostEventID(BakeAllObjectsChangedEvent);
    PostEventID(RefreshManagerPanelsEvent);
    WEMSystem().ShowStatus("%s", BakeText(clear ? BakedClearedText : BakedZeroedText));
}
