// The commands of the layer manager that create and delete display groups and change which
// polygons belong to them, select by group, and hide, lock, show and unlock the selection.
// Each ends by letting the object manager turn memberships into hidden and locked bits.
//
// Map of this file:
//   helpers     the managers, the objects a command works on, the undo records
//   create      CreateNewDisplayGroup, DeleteDisplayGroups
//   selection   adding and removing the selection
//   objects     AddObjectsToLayer, RemoveObjectsFromLayer
//   select      SelectLayer, UnselectLayer
//   hide, lock  HideSelection, LockSelection, ShowAll, UnlockAll
#include "materials/KVX_LayerManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_MapManager.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_ViewportManager.h"

#include <cstdio>
#include <deque>
#include <string>

namespace {

// Some of these texts serve as formats, so their placeholders have to match the arguments at the
// call: DgcNoFreeSlotTextID gets one int, DgcAddedObjectsTextID two, DgcCreatedTextID a name.
constexpr int DgcShowAllQuestionTextID = 107;
constexpr int DgcUnlockAllQuestionTextID = 106;
constexpr int DgcSelectUndoTextID = 711;
constexpr int DgcUnselectUndoTextID = 713;
constexpr int DgcUnhidingTextID = 1002;
constexpr int DgcNoLockedTextID = 1003;
constexpr int DgcLockingTextID = 1004;
constexpr int DgcUnlockingTextID = 1005;
constexpr int DgcNoHiddenTextID = 1006;
constexpr int DgcHidingTextID = 1013;
constexpr int DgcChooseGroupTextID = 1086;
constexpr int DgcAddingToGroupTextID = 1103;
constexpr int DgcAddedToGroupTextID = 1183;
constexpr int DgcNothingSelectedTextID = 1184;
constexpr int DgcNothingRemovedTextID = 1185;
constexpr int DgcCreateUndoTextID = 1332;
constexpr int DgcDeleteUndoTextID = 1334;
constexpr int DgcNoFreeSlotTextID = 1336;
constexpr int DgcCreatedTextID = 1337;
constexpr int DgcCannotDeleteTextID = 1338;
constexpr int DgcAddingToHighlightedTextID = 1339;
constexpr int DgcAddedToHighlightedTextID = 1343;
constexpr int DgcRemovedFromGroupTextID = 1345;
constexpr int DgcRemovedFromHighlightedTextID = 1346;
constexpr int DgcAddedObjectsTextID = 1348;
constexpr int DgcRemovedObjectsTextID = 1349;
constexpr int DgcSelectedGroupsTextID = 1350;
constexpr int DgcUnselectedGroupsTextID = 1351;

constexpr int32_t DgcLayerWindowEvent = 12019;
constexpr int32_t DgcSelectAllEvent = 6008;
constexpr int32_t DgcSelectNoneEvent = 6009;
// Slots 0 to 29 are the groups a user sees and names.
constexpr int32_t DgcNamedSlots = KVX_LayerManager::HiddenGroup;
// Hiding and locking take only polygons selected above this; adding to a group takes every
// strongly selected one.
constexpr float DgcHideLockThreshold = 0.299f;

// ==== helpers ====

std::deque<KVX_Object*> DgcObjects(int flags)
{
    std::deque<KVX_Object*> objects;
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ObjectManager) managers->ObjectManager->GetObjects(objects, flags);
    return objects;
}

// The current object first, then the objects highlighted in the manager tree, each once.
std::deque<KVX_Object*> DgcCurrentAndHighlightedObjects()
{
    std::deque<KVX_Object*> objects;
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ObjectManager) return objects;
    KVX_Object* current = managers->ObjectManager->GetCurrentObject();
    if (current) objects.push_back(current);
    // The current object is left out here because it may be highlighted as well; taken twice, it
    // would be recorded and counted twice.
    for (KVX_Object* object : DgcObjects(KVX_ObjectManager::HighlightedObjects))
        if (object != current) objects.push_back(object);
    return objects;
}

// Callers push this before they alter the object's polygons, so that the record can hold the old
// memberships.
void DgcPushMembershipUndo(KVX_Object* object, const char* text)
{
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->UndoManager) managers->UndoManager->PushDisplayGroupMembershipUndo(object, text);
}

void DgcPushStatesUndo(const char* text)
{
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->UndoManager) managers->UndoManager->PushDisplayGroupStatesUndo(text);
}

void DgcPushSelectionUndo(const char* label)
{
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->SelectionManager) managers->SelectionManager->PushSelectionUndo(label);
}

// Walks the mesh's selected-polygon list after rebuilding it; pick says which polygons take
// the change. Returns how many did.
template <class Pick, class Change>
int32_t DgcForSelectedPolygons(KVX_Mesh& mesh, Pick pick, Change change)
{
    mesh.BuildSelectionLists();
    const int32_t count = mesh.GetSelectedPolygonCount();
    const int32_t* selected = mesh.GetSelectedPolygons();
    TWEMPolygon* polygons = mesh.GetPolygons();
    const int32_t* flags = mesh.GetPolygonFlags();
    int32_t changed = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t p = selected[i];
        // The index is tested before pick, which reads the polygon. The result counts the polygons
        // pick accepts, including those whose bits were already as wanted: adding the same five
        // polygons twice returns 5 both times.
        if (p < 0 || p >= mesh.GetPCount() || !pick(polygons[p], flags[p])) continue;
        change(polygons[p]);
        ++changed;
    }
    return changed;
}

// A catalogue text with its one "%d" filled.
std::string DgcCountText(int textID, int32_t count)
{
    char buffer[TWEMSystem::MaxTextLength + 1];
    std::snprintf(buffer, sizeof buffer, UIText(textID), int(count));
    return buffer;
}

void DgcSetAllPolygonBits(KVX_Mesh& mesh, uint32_t mask, bool set)
{
    TWEMPolygon* polygons = mesh.GetPolygons();
    for (int32_t p = 0; polygons && p < mesh.GetPCount(); ++p)
        polygons[p].DisplayGroups = set ? (polygons[p].DisplayGroups | mask) : (polygons[p].DisplayGroups & ~mask);
}

} // namespace

// ==== create ====

void KVX_LayerManager::CreateNewDisplayGroup(const char* name)
{
    // A given name is taken as it is; a null or empty one is replaced by a generated unique name
    // if the utility manager exists, and otherwise stays empty.
    std::string chosen = name ? name : "";
    KVX_WorkerManager* managers = GetManagers();
    if (chosen.empty() && managers && managers->UtilityManager)
        managers->UtilityManager->MakeUniqueDisplayGroupName("New Layer", chosen);

    // Slot 0 is passed over. With 1 and 2 in use the new group gets 3; with 1 to 29 in use slot
    // reaches 30, and the command stops before it has recorded or changed a group.
    int32_t slot = 1;
    while (slot < DgcNamedSlots && Groups[size_t(slot)]->IsEnabled()) ++slot;
    if (slot >= DgcNamedSlots) {
        WEMSystem().ShowWarningIfNew(UIText(DgcNoFreeSlotTextID), int(DgcNamedSlots));
        return;
    }

    // Both kinds of record come before Enable, so they capture the slot while it is still free.
    for (KVX_Object* object : DgcObjects(0)) DgcPushMembershipUndo(object, UIText(DgcCreateUndoTextID));
    DgcPushStatesUndo(nullptr);

    KVX_Layer& group = *Groups[size_t(slot)];
    group.Enable();
    // The closing call adds the selection to highlighted groups too, so old highlights have to go
    // first, or the selection would join those groups as well.
    for (int32_t k = 0; k < DgcNamedSlots; ++k) Groups[size_t(k)]->SetSelected(false);
    // The new group alone is highlighted, in the manager's trees too: the folder the command
    // came from lets go, so the manager shows the new group's own page.
    if (managers) managers->DeselectOtherTrees(nullptr);
    if (DisplayGroupTree) DisplayGroupTree->DeselectAll();
    SetCurrentDisplayGroup(slot, true);

    group.SetName("%s", chosen.c_str());
    // A reused slot can still carry the lock and hidden flag of an earlier group, because deleting
    // merely disables the last slot and drops its highlight.
    group.Locked = 0;
    group.DisplayFlags &= ~KVX_Layer::Hidden;
    PickDisplayGroupColor(group.Color);
    WEMSystem().ShowStatus(UIText(DgcCreatedTextID), group.GetName());

    // Reporting is off so that the status above remains; this call also flashes the groups and
    // refreshes the memberships, which is why neither is done here.
    AddSelectionToHighlightedDisplayGroups(&group, true, false, nullptr);
    PostEventID(DgcLayerWindowEvent);
}

// Deletes the current group, then the remaining highlighted ones, one in each pass. A pass closes
// the gap by moving the higher slots down and renumbers the bits in the polygons to match, so that
// a slot and its bit go on meaning the same group.
void KVX_LayerManager::DeleteDisplayGroups()
{
    // A current index outside the slots counts as group 0, which is never deleted.
    int32_t d = (CurrentGroup >= 0 && CurrentGroup < DisplayGroupCount) ? CurrentGroup : 0;
    if (d == 0 || d == HiddenGroup || d == LockedGroup) {
        WEMSystem().ShowWarning("%s", UIText(DgcCannotDeleteTextID));
        return;
    }

    const std::deque<KVX_Object*> objects = DgcObjects(0);
    for (KVX_Object* object : objects) DgcPushMembershipUndo(object, UIText(DgcDeleteUndoTextID));
    DgcPushStatesUndo(nullptr);

    const int32_t lastUser = DgcNamedSlots - 1; // 29
    while (d >= 1 && d <= lastUser) {
        // Deleting 3 copies 4 into 3, 5 into 4 and so on up to 29 into 28. The highlight travels
        // with the rest, since the search at the end of the pass depends on it.
        for (int32_t k = d; k < lastUser; ++k) {
            KVX_Layer& to = *Groups[size_t(k)];
            const KVX_Layer& from = *Groups[size_t(k + 1)];
            to.SetEnabled(from.IsEnabled());
            to.SetSelected(from.IsSelected());
            to.SetName("%s", from.GetName());
            to.DisplayFlags = from.DisplayFlags;
            to.Locked = from.Locked;
            for (int c = 0; c < 3; ++c) to.Color[c] = from.Color[c];
        }
        // Slot 29 now duplicates slot 28, so it is freed; dropping its highlight too leaves no
        // second trace of a group that has moved down.
        Groups[size_t(lastUser)]->Disable();
        Groups[size_t(lastUser)]->SetSelected(false);

        // Bit d - 1 goes and the bits of the user groups above it move down one; the bits
        // of groups 30, 31 and 0 stay.
        const uint32_t userBits = (GroupBit(lastUser) << 1) - 1u;
        const uint32_t below = GroupBit(d) - 1u;
        const uint32_t above = userBits & ~(below | GroupBit(d));
        for (KVX_Object* object : objects) {
            if (!object->Mesh) continue;
            TWEMPolygon* polygons = object->Mesh->GetPolygons();
            for (int32_t p = 0; polygons && p < object->Mesh->GetPCount(); ++p) {
                const uint32_t word = polygons[p].DisplayGroups;
                // With d = 3, a word with bits 0, 2 and 3 (groups 1, 3 and 4) ends with bits 0 and
                // 2: group 1 stays, the membership in 3 is lost, and the former group 4 is now 3.
                polygons[p].DisplayGroups = (word & ~userBits) | (word & below) | ((word & above) >> 1);
            }
        }

        // The search restarts at 1 because the numbers have shifted. With 5 current and 2, 5 and 7
        // highlighted, 5 goes first and 7 becomes 6; then 2 goes and 6 becomes 5; then 5 goes.
        // Finding none leaves d at 0 and ends the loop.
        d = 0;
        for (int32_t k = 1; k <= lastUser && d == 0; ++k)
            if (Groups[size_t(k)]->IsEnabled() && Groups[size_t(k)]->IsSelected()) d = k;
    }

    RefreshMembership();
    FlashGroups();
    // The old index may now mean another group or a free slot, so group 0 becomes the current one.
    CurrentGroup = 0;
    Groups[0]->SetSelected(true);
    InvalidateDisplays();
    PostEventID(DgcLayerWindowEvent);
}

// ==== selection ====

void KVX_LayerManager::AddSelectionToCurrentDisplayGroup()
{
    KVX_Layer* group = GetCurrentDisplayGroup();
    if (group->IsSystemGroup()) {
        WEMSystem().ShowStatus("%s", UIText(DgcChooseGroupTextID));
        return;
    }
    AddSelectionToHighlightedDisplayGroups(group, true, true, nullptr);
}

// Adds the strongly selected polygons to group and, for a user group, to the highlighted ones as
// well. A non-empty label replaces the undo text and silences the closing message, even with
// report set.
void KVX_LayerManager::AddSelectionToHighlightedDisplayGroups(KVX_Layer* group, bool pushUndo, bool report,
                                                              const char* label)
{
    if (!group) return;
    const bool labelled = label && *label;
    if (pushUndo) DgcPushSelectionUndo("");

    uint32_t mask = GroupBit(group->Number);
    int32_t highlighted = 0;
    // Highlighted groups join just when group is one of 1 to 29, so a call with group 0, 30 or 31
    // touches that group alone and highlighted stays 0.
    if (group->Number >= 1 && group->Number < DgcNamedSlots) mask |= HighlightedUserGroupBits(&highlighted);

    std::string text;
    if (labelled) text = label;
    else if (highlighted < 2) text = FillTextSlot(DgcAddingToGroupTextID, group->GetName());
    else text = DgcCountText(DgcAddingToHighlightedTextID, highlighted);

    int32_t changed = 0;
    for (KVX_Object* object : DgcObjects(KVX_ObjectManager::UnlockedWithSelection)) {
        if (!object->Mesh) continue;
        if (pushUndo) DgcPushMembershipUndo(object, text.c_str());
        changed += DgcForSelectedPolygons(
            *object->Mesh, [](const TWEMPolygon&, int32_t flags) { return (flags & PolygonStronglySelected) != 0; },
            [mask](TWEMPolygon& polygon) { polygon.DisplayGroups |= mask; });
    }

    if (report && !labelled) {
        if (changed == 0) WEMSystem().ShowWarningIfNew("%s", UIText(DgcNothingSelectedTextID));
        else if (highlighted < 2) WEMSystem().ShowStatus(UIText(DgcAddedToGroupTextID), group->GetName());
        else WEMSystem().ShowStatus(UIText(DgcAddedToHighlightedTextID), int(highlighted));
    }
    FlashGroups();
    RefreshMembership();
}

// Unlike the method above, this takes one group by number and ignores highlighting. With force a
// system group is accepted too; an index without a group fails even so. True means the group was
// accepted, not that a polygon changed.
bool KVX_LayerManager::AddSelectionToDisplayGroup(int32_t index, bool force, const char* label, bool report)
{
    KVX_Layer* group = GetDisplayGroup(index);
    if (!group || (group->IsSystemGroup() && !force)) {
        if (report) {
            if (!group) WEMSystem().ShowStatusIfNew("%s", UIText(DgcChooseGroupTextID));
            else WEMSystem().ShowStatus("%s", UIText(DgcChooseGroupTextID));
        }
        return false;
    }
    // A label counts only together with report; it then becomes the undo text and suppresses the
    // closing message. Without report the undo text names the group.
    const bool labelled = report && label && *label;
    const std::string text = labelled ? std::string(label) : FillTextSlot(DgcAddingToGroupTextID, group->GetName());
    const uint32_t bit = GroupBit(index);

    bool undoPushed = false;
    int32_t changed = 0;
    for (KVX_Object* object : DgcObjects(KVX_ObjectManager::UnlockedWithSelection)) {
        if (!object->Mesh) continue;
        // Pushed once, at the first object that has a mesh, so a call that finds no such object
        // leaves no undo record.
        if (!undoPushed) DgcPushSelectionUndo("");
        undoPushed = true;
        DgcPushMembershipUndo(object, text.c_str());
        // This looks at the selection value and not at the strong-selection flag: a polygon at
        // 0.25 stays out, one at 0.5 goes in.
        changed += DgcForSelectedPolygons(
            *object->Mesh, [](const TWEMPolygon& polygon, int32_t) { return polygon.Selection > DgcHideLockThreshold; },
            [bit](TWEMPolygon& polygon) { polygon.DisplayGroups |= bit; });
    }

    if (report && !labelled) {
        if (changed > 0) WEMSystem().ShowStatus(UIText(DgcAddedToGroupTextID), group->GetName());
        else WEMSystem().ShowWarningIfNew("%s", UIText(DgcNothingSelectedTextID));
    }
    RefreshMembership();
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->MapManager) managers->MapManager->RenderOverdrawMaps();
    return true;
}

void KVX_LayerManager::RemoveSelectionFromCurrentDisplayGroup()
{
    KVX_Layer* group = GetCurrentDisplayGroup();
    if (group->IsSystemGroup()) WEMSystem().ShowStatus("%s", UIText(DgcChooseGroupTextID));

    uint32_t mask = GroupBit(group->Number);
    int32_t highlighted = 0;
    if (group->Number >= 1 && group->Number < DgcNamedSlots) mask |= HighlightedUserGroupBits(&highlighted);

    int64_t selectedVertices = 0;
    int32_t changed = 0;
    for (KVX_Object* object : DgcObjects(KVX_ObjectManager::UnlockedWithSelection)) {
        if (!object->Mesh) continue;
        DgcPushMembershipUndo(object, nullptr);
        // The sum serves the choice of warning below: with no polygon affected, selected vertices
        // and Shift held down give the one about nothing removed, otherwise it is the one about
        // nothing selected.
        selectedVertices += object->Mesh->GetSelectedVertexCount();
        // Removal reaches wider than adding: a polygon that merely touches the selection loses its
        // membership, while adding asks for strong selection. The count includes polygons that
        // were in none of the groups.
        changed += DgcForSelectedPolygons(
            *object->Mesh, [](const TWEMPolygon&, int32_t flags) { return (flags & PolygonTouchesSelection) != 0; },
            [mask](TWEMPolygon& polygon) { polygon.DisplayGroups &= ~mask; });
    }

    if (changed == 0) {
        const bool nothingRemoved = selectedVertices > 0 && WEMSystem().IsShiftDown();
        WEMSystem().ShowWarningIfNew("%s", UIText(nothingRemoved ? DgcNothingRemovedTextID : DgcNothingSelectedTextID));
    } else if (highlighted < 2) {
        WEMSystem().ShowStatus(UIText(DgcRemovedFromGroupTextID), group->GetName());
    } else {
        WEMSystem().ShowStatus(UIText(DgcRemovedFromHighlightedTextID), int(highlighted));
    }
    FlashGroups();
    RefreshMembership();
}

// ==== objects ====

void KVX_LayerManager::AddObjectsToLayer()
{
    KVX_Layer* group = GetCurrentDisplayGroup();
    uint32_t mask = GroupBit(group->Number);
    int32_t highlighted = 0;
    if (group->Number >= 1 && group->Number < DgcNamedSlots) mask |= HighlightedUserGroupBits(&highlighted);

    int32_t objects = 0;
    for (KVX_Object* object : DgcCurrentAndHighlightedObjects()) {
        if (!object->Mesh) continue;
        DgcPushMembershipUndo(object, nullptr);
        // Whole meshes join here: the selection plays no part, so unselected polygons get the bits
        // as well.
        DgcSetAllPolygonBits(*object->Mesh, mask, true);
        ++objects;
    }
    WEMSystem().ShowStatusIfNew(UIText(DgcAddedObjectsTextID), int(objects), int(highlighted));
    FlashGroups();
    RefreshMembership();
}

void KVX_LayerManager::RemoveObjectsFromLayer()
{
    if (CurrentGroup == 0) return;
    // Only the highlighted groups: the current one counts when it is highlighted itself.
    int32_t highlighted = 0;
    const uint32_t mask = HighlightedUserGroupBits(&highlighted);

    int32_t objects = 0;
    for (KVX_Object* object : DgcCurrentAndHighlightedObjects()) {
        if (!object->Mesh) continue;
        DgcPushMembershipUndo(object, nullptr);
        DgcSetAllPolygonBits(*object->Mesh, mask, false);
        object->Mesh->InvalidateSelectionLists();
        ++objects;
    }
    WEMSystem().ShowStatusIfNew(UIText(DgcRemovedObjectsTextID), int(objects), int(highlighted));
    FlashGroups();
    RefreshMembership();
}

// ==== select ====

namespace {

// The visible polygons of the groups in mask become selected or not; highlighted is the
// count the status line gives.
void DgcSelectGroupPolygons(uint32_t mask, int32_t highlighted, bool select)
{
    const float value = select ? 1.0f : 0.0f;
    // In polygon mode the value goes straight to the polygon. In the other modes it goes to the
    // corner vertices, so a neighbour outside the groups that shares those vertices is affected
    // too.
    const bool polygonMode = KVX_Mesh::GetSelectionMode() == KVX_Selection::PolygonSelection;
    for (KVX_Object* object : DgcObjects(0)) {
        KVX_Mesh* mesh = object->Mesh.get();
        if (!mesh) continue;
        const int32_t count = mesh->GetVisiblePolygonCount();
        const int32_t* visible = mesh->GetVisiblePolygons();
        TWEMPolygon* polygons = mesh->GetPolygons();
        for (int32_t i = 0; visible && i < count; ++i) {
            const int32_t p = visible[i];
            if (p < 0 || p >= mesh->GetPCount() || !(polygons[p].DisplayGroups & mask)) continue;
            if (polygonMode) {
                polygons[p].Selection = value;
                continue;
            }
            for (int32_t c = 0; polygons[p].Corners && c < polygons[p].CornerCount; ++c)
                mesh->SetVertexSelection(mesh->CornerVertex(polygons[p], c), value);
        }
    }
    WEMSystem().ShowStatusIfNew(UIText(select ? DgcSelectedGroupsTextID : DgcUnselectedGroupsTextID), int(highlighted));
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->SelectionManager) managers->SelectionManager->SelectionChanged(false, true);
}

} // namespace

void KVX_LayerManager::SelectLayer()
{
    DgcPushSelectionUndo(UIText(DgcSelectUndoTextID));
    const KVX_Layer* group = GetCurrentDisplayGroup();
    // Group 0 hands the work to the select-all event and returns, so no polygon is changed
    // directly on this path.
    if (group->Number == 0) {
        PostEventID(DgcSelectAllEvent);
        return;
    }
    int32_t highlighted = 0;
    const uint32_t mask = GroupBit(group->Number) | HighlightedUserGroupBits(&highlighted);
    DgcSelectGroupPolygons(mask, highlighted, true);
    FlashGroups();
}

void KVX_LayerManager::UnselectLayer()
{
    const KVX_Layer* group = GetCurrentDisplayGroup();
    if (group->Number == 0) {
        PostEventID(DgcSelectNoneEvent);
        return;
    }
    DgcPushSelectionUndo(UIText(DgcUnselectUndoTextID));
    int32_t highlighted = 0;
    const uint32_t mask = GroupBit(group->Number) | HighlightedUserGroupBits(&highlighted);
    DgcSelectGroupPolygons(mask, highlighted, false);
    FlashGroups();
}

// ==== hide, lock ====

void KVX_LayerManager::HideSelection()
{
    // Hiding has to precede the clearing, since it works on the selection that is then dropped.
    // The force argument gets the hidden group past the system-group test; the label gives the
    // undo text and keeps the adding message quiet.
    AddSelectionToDisplayGroup(HiddenGroup, true, UIText(DgcHidingTextID), true);
    KVX_WorkerManager* managers = GetManagers();
    if (!managers) return;
    if (managers->SelectionManager) managers->SelectionManager->ClearAllSelections(true);
    if (managers->ViewportManager) managers->ViewportManager->StopFlashSelection();
}

void KVX_LayerManager::LockSelection()
{
    // The order is that of HideSelection, for the same reason: once the selection is cleared there
    // is nothing left to lock.
    AddSelectionToDisplayGroup(LockedGroup, true, UIText(DgcLockingTextID), true);
    KVX_WorkerManager* managers = GetManagers();
    if (!managers) return;
    if (managers->SelectionManager) managers->SelectionManager->ClearAllSelections(true);
    if (managers->ViewportManager) managers->ViewportManager->StopFlashSelection();
    FlashGroups();
}

// Only polygons whose word holds some group count as hidden (locked) by a group, so a bare
// polygon under a hidden group 0 finds nothing, as it always has.
void KVX_LayerManager::ReleaseSystemGroup(bool locks)
{
    // The work has two parts: the system group's bit is taken off the polygons, then, if named
    // groups are in the same state and the user agrees, that state is lifted from them as well.
    // The locks argument chooses between the lock side and the hide side.
    auto inState = [locks](const KVX_Layer& g) { return locks ? g.IsLocked() : g.IsHidden(); };
    const int undoAndStatus = locks ? DgcUnlockingTextID : DgcUnhidingTextID;

    bool groupsInState = false;
    for (int32_t slot = 0; slot < DgcNamedSlots; ++slot) {
        const KVX_Layer& group = *Groups[size_t(slot)];
        // Disabled slots are skipped, since they can keep the state of a deleted group.
        if (group.IsEnabled() && inState(group)) groupsInState = true;
    }

    const uint32_t bit = GroupBit(locks ? LockedGroup : HiddenGroup);
    bool found = false;
    bool groupsFound = false;
    for (KVX_Object* object : DgcObjects(0)) {
        if (!object->Mesh) continue;
        TWEMPolygon* polygons = object->Mesh->GetPolygons();
        bool recorded = false;
        for (int32_t p = 0; polygons && p < object->Mesh->GetPCount(); ++p) {
            // One record per object, pushed at its first polygon with the bit. Earlier polygons
            // had no such bit to lose, so the object is still unchanged when the record is made.
            if (!recorded && (polygons[p].DisplayGroups & bit)) {
                DgcPushMembershipUndo(object, UIText(undoAndStatus));
                recorded = found = true;
            }
            // Tested before the bit is cleared, so a polygon whose sole group is the system group
            // counts here as well. Without a named group in the state, just the system bit can
            // make found true.
            if (polygons[p].DisplayGroups != 0 && groupsInState) found = groupsFound = true;
            polygons[p].DisplayGroups &= ~bit;
        }
    }
    // With found false no polygon held the bit, so nothing has been altered and no refresh is
    // needed.
    if (!found) {
        WEMSystem().ShowWarning("%s", UIText(locks ? DgcNoLockedTextID : DgcNoHiddenTextID));
        return;
    }
    // The question appears just when a polygon belongs to some group and a named group is in the
    // state. A refusal keeps the groups' states, but the bits already cleared stay cleared.
    if (groupsFound &&
        WEMSystem().Confirm(true, "%s", UIText(locks ? DgcUnlockAllQuestionTextID : DgcShowAllQuestionTextID))) {
        DgcPushStatesUndo(nullptr);
        for (int32_t slot = 0; slot < DgcNamedSlots; ++slot) {
            KVX_Layer& group = *Groups[size_t(slot)];
            if (!group.IsEnabled()) continue;
            if (locks) group.Locked = 0;
            else group.DisplayFlags &= ~KVX_Layer::Hidden;
        }
        if (!locks) FlashGroups();
    }
    WEMSystem().ShowStatus("%s", UIText(undoAndStatus));
    if (locks) FlashGroups();
    // The refresh waits until the polygon bits and the group states have both changed, so that it
    // works from the final values.
    RefreshMembership();
    PostEventID(DgcLayerWindowEvent);
}

void KVX_LayerManager::ShowAll()
{
    // False picks the hidden group's bit and the groups' hidden flags; UnlockAll passes true for
    // the locked group's bit and the groups' locks.
    ReleaseSystemGroup(false);
}

void KVX_LayerManager::UnlockAll()
{
    ReleaseSystemGroup(true);
}
