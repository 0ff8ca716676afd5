// The display-group slots: reset, current group, states, colours and the purge after a
// project load. The commands that edit memberships are in DisplayGroupCommands.cpp.
//
// Map of this file:
//   slots         construction, reset, purge, slot access
//   current       GetCurrentDisplayGroup, SetCurrentDisplayGroup
//   states        SetDisplayGroupState, ToggleDisplayGroupState
//   colours       DisplayGroupColorChanged, PickDisplayGroupColor
//   shared steps  the refresh, flash and invalidation the commands end with
#include "materials/KVX_LayerManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/Random.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_Layer.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_ViewportManager.h"

#include <cmath>

namespace {

constexpr int AllPolygonsTextID = 544;
constexpr int DisplayGroupTextID = 545;
constexpr int GroupColorUndoTextID = 658;
constexpr int GroupStateUndoTextID = 1322;
constexpr int DarkGroupColorTextID = 1330;
constexpr int32_t LayerWindowEvent = 12019;
// Below this length of (r, g, b) a colour is too dark to show a group by.
constexpr float DarkColorLength = 0.6f;
constexpr int ColorCandidates = 1000;
// Enough draws for 1000 light candidates with any sane source; a source that gives only
// dark colours ends here instead of never.
constexpr int MaxColorDraws = 1000000;

// Plain Euclidean length, from 0 for black to about 1.73 for white, not perceived brightness: pure
// blue has length 1 and counts as light, while a grey of 0.34 per channel gives about 0.589 and
// counts as dark.
float ColorLength(const float c[3])
{
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

float ColorDistance(const float a[3], const float b[3])
{
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return ColorLength(d);
}

// Slots 1 to 7; the others keep the record's default colour.
constexpr float DefaultGroupColors[7][3] = {
    {1.0f, 0.5f, 0.5f}, {0.5f, 1.0f, 0.5f}, {0.5f, 0.5f, 1.0f}, {1.0f, 0.5f, 1.0f},
    {0.5f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f},
};

} // namespace

// ==== slots ====

KVX_LayerManager::KVX_LayerManager()
    : DisplayGroupTree(std::make_unique<KVX_TopTreeGroup>())
{
    // The tree must exist before ResetDisplayGroups runs, because that begins by clearing the
    // tree's members.
    DisplayGroupTree->SetName("Display Groups");
    DisplayGroupTree->SetBoolProperty("NO_RENAME", true);
    ResetDisplayGroups();
}

KVX_LayerManager::~KVX_LayerManager()
{
    // The tree lists the groups for the manager panel; the slots own them.
    DisplayGroupTree->ClearMembersEverywhere();
    for (std::unique_ptr<KVX_Layer>& group : Groups) group.reset();
    DisplayGroupTree.reset();
}

void KVX_LayerManager::ResetToDefaults()
{
    CurrentGroup = 0;
}

void KVX_LayerManager::ResetDisplayGroups()
{
    // New objects rather than reset ones: ids held by selections and undo records of the old
    // scene must not resolve to the new groups. The tree lists the old ones until the manager
    // panel lists the new.
    DisplayGroupTree->ClearMembersEverywhere();
    for (int32_t slot = 0; slot < DisplayGroupCount; ++slot) {
        Groups[size_t(slot)].reset();
        Groups[size_t(slot)] = std::make_unique<KVX_Layer>();
        KVX_Layer& group = *Groups[size_t(slot)];
        group.Number = slot;
        if (slot == 0) {
            group.SetName("%s", WEMLanguage().GetText(AllPolygonsTextID));
            group.System = 1;
            group.Enable();
            continue;
        }
        group.SetName("%s %d", WEMLanguage().GetText(DisplayGroupTextID), int(slot));
        group.Disable();
    }

    // The loop above has already given slots 30 and 31 a numbered name and disabled them; the
    // lines from here on override that.
    KVX_Layer& hidden = *Groups[size_t(HiddenGroup)];
    hidden.DisplayFlags |= KVX_Layer::Hidden;
    hidden.System = 1;
    hidden.SetName("Hidden Layer");
    hidden.Enable();

    KVX_Layer& locked = *Groups[size_t(LockedGroup)];
    locked.Locked = 1;
    locked.System = 1;
    locked.SetName("Locked Layer");
    locked.Enable();

    for (int32_t slot = 1; slot <= 7; ++slot)
        for (int c = 0; c < 3; ++c) Groups[size_t(slot)]->Color[c] = DefaultGroupColors[slot - 1][c];
}

void KVX_LayerManager::PurgeUnusedGroupBits()
{
    Groups[0]->Enable();
    Groups[0]->DisplayFlags |= KVX_Layer::UseViewportDefault;
    // Bit k of a polygon's word is slot k + 1; slots 30 and 31 (bits 29, 30) are kept.
    uint32_t keep = ~uint32_t(0);
    // With only slots 1 and 2 in use, bits 2 to 28 are cleared and keep ends as 0xE0000003.
    for (int32_t slot = 1; slot < HiddenGroup; ++slot)
        if (!Groups[size_t(slot)]->IsEnabled()) keep &= ~(uint32_t(1) << (slot - 1));
    // When all 29 user slots are in use there is nothing to strip, and no mesh is visited.
    if (keep == ~uint32_t(0)) return;
    for (KVX_Mesh* mesh : CollectSceneMeshes()) {
        TWEMPolygon* polygons = mesh->GetPolygons();
        if (!polygons) continue;
        for (int32_t p = 0; p < mesh->GetPCount(); ++p) polygons[p].DisplayGroups &= keep;
    }
}

KVX_Layer* KVX_LayerManager::GetDisplayGroup(int32_t slot) const
{
    if (slot < 0 || slot >= DisplayGroupCount) return nullptr;
    return Groups[size_t(slot)].get();
}

int32_t KVX_LayerManager::GetDisplayGroupStateIndex(const KVX_Layer* group)
{
    if (!group) return 0;
    // Locked is tested first, so a group carrying both flags counts as locked.
    if (group->IsLocked()) return 1;
    return group->IsHidden() ? 2 : 0;
}

// ==== current ====

KVX_Layer* KVX_LayerManager::GetCurrentDisplayGroup()
{
    // CurrentGroup is public and can hold any number. A value out of range is put back to 0
    // quietly, without the flash and the event used below.
    if (CurrentGroup < 0 || CurrentGroup >= DisplayGroupCount) {
        CurrentGroup = 0;
        return Groups[0].get();
    }
    KVX_Layer* group = Groups[size_t(CurrentGroup)].get();
    // Group 0 is accepted even when it is not enabled, so there is always a group to fall back on.
    if (group->IsEnabled() || CurrentGroup == 0) return group;
    // The flash is requested while CurrentGroup still names the old slot; SetCurrentDisplayGroup
    // keeps the same order.
    FlashGroups();
    CurrentGroup = 0;
    Groups[0]->SetSelected(true);
    InvalidateDisplays();
    PostEventID(LayerWindowEvent);
    return Groups[0].get();
}

bool KVX_LayerManager::SetCurrentDisplayGroup(int32_t index, bool post)
{
    if (index < 0 || index >= DisplayGroupCount) index = 0;
    if (index == CurrentGroup) {
        // Asks GetCurrentDisplayGroup instead of using the slot directly, so that if the slot has
        // fallen out of use, group 0 becomes current and gets the highlight.
        GetCurrentDisplayGroup()->SetSelected(true);
        return false;
    }
    FlashGroups();
    CurrentGroup = index;
    Groups[size_t(index)]->SetSelected(true);
    InvalidateDisplays();
    if (post) PostEventID(LayerWindowEvent);
    return true;
}

// ==== states ====

void KVX_LayerManager::SetDisplayGroupState(KVX_Layer* group, int32_t state, bool applyToHighlighted)
{
    if (!group) return;
    KVX_WorkerManager* managers = GetManagers();
    // Recorded before the first flag changes; pushed any later, the undo step would meet the new
    // states instead of the old ones.
    if (managers && managers->UndoManager) managers->UndoManager->PushDisplayGroupStatesUndo(UIText(GroupStateUndoTextID));

    // Both flags are cleared first, so at most one is set afterwards, and any state other than 1
    // or 2 means visible.
    group->DisplayFlags &= ~KVX_Layer::Hidden;
    group->Locked = 0;
    if (state == 2) group->DisplayFlags |= KVX_Layer::Hidden;
    else if (state == 1) group->Locked = 1;

    const bool allPolygons = group == Groups[0].get();
    if (allPolygons || applyToHighlighted) {
        for (int32_t slot = 1; slot < HiddenGroup; ++slot) {
            KVX_Layer& other = *Groups[size_t(slot)];
            // Group 0 reaches slots 1-29 whether or not they are in use or highlighted. For
            // another group, say slot 4 with slots 2 and 6 highlighted, only 2 and 6 follow.
            if (&other == group || !(allPolygons || other.IsSelected())) continue;
            other.DisplayFlags &= ~KVX_Layer::Hidden;
            other.Locked = group->Locked;
            if (!group->IsLocked() && group->IsHidden()) other.DisplayFlags |= KVX_Layer::Hidden;
        }
    }
    // Runs once all flags are final, because it derives the polygons' locked and hidden bits from
    // them.
    RefreshMembership();
    if (GetDisplayGroupStateIndex(group) != 2) FlashGroups();
}

void KVX_LayerManager::ToggleDisplayGroupState(KVX_Layer* group, bool applyToHighlighted)
{
    if (!group) return;
    // Locked (1) -> hidden (2) -> visible (0) -> locked.
    static constexpr int32_t NextState[3] = {1, 2, 0};
    // The highlighted groups take this group's new state rather than each advancing its own: with
    // this group visible and another one hidden, both end up locked.
    SetDisplayGroupState(group, NextState[GetDisplayGroupStateIndex(group)], applyToHighlighted);
}

// ==== colours ====

void KVX_LayerManager::DisplayGroupColorChanged()
{
    KVX_Layer* group = GetCurrentDisplayGroup();
    // The dialog works on a copy, so a cancelled choice leaves the group alone and the undo step
    // is pushed while the old colour is still in place.
    float chosen[3] = {group->Color[0], group->Color[1], group->Color[2]};
    if (WEMSystem().PickColour(chosen, group->Color)) {
        KVX_WorkerManager* managers = GetManagers();
        if (managers && managers->UndoManager)
            managers->UndoManager->PushDisplayGroupStatesUndo(UIText(GroupColorUndoTextID));
        for (int c = 0; c < 3; ++c) group->Color[c] = chosen[c];
        GetWindowHost().RebuildLayerWindow();
        // Only a warning; the dark colour is kept. A grey of 0.3 per channel has length 0.52 and
        // triggers it.
        if (ColorLength(chosen) < DarkColorLength) WEMSystem().ShowWarning("%s", UIText(DarkGroupColorTextID));
        // Starts at slot 0, so a highlighted group 0 takes the colour too, while slots 30 and 31
        // never follow.
        for (int32_t slot = 0; slot < HiddenGroup; ++slot) {
            KVX_Layer& other = *Groups[size_t(slot)];
            if (other.IsEnabled() && other.IsSelected())
                for (int c = 0; c < 3; ++c) other.Color[c] = chosen[c];
        }
    }
    FlashGroups();
    InvalidateDisplays();
}

void KVX_LayerManager::PickDisplayGroupColor(float out[3])
{
    static constexpr float Avoided[3][3] = {{1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
    // This mid grey is the answer when no candidate scores above 0, for instance when the random
    // source yields nothing but dark colours.
    float best[3] = {0.5f, 0.5f, 0.5f};
    float bestScore = 0.0f;
    int counted = 0;
    for (int draw = 0; counted < ColorCandidates && draw < MaxColorDraws; ++draw) {
        float candidate[3];
        // 256 steps divided by 255 make both ends reachable: 0 gives 0.0 and 255 gives 1.0.
        for (float& channel : candidate) channel = float(NextRandom(256)) / 255.0f;
        // Dark draws are not counted as candidates; only MaxColorDraws limits how many of them
        // there can be.
        if (ColorLength(candidate) <= DarkColorLength) continue;
        ++counted;
        // Larger than any distance within the colour cube (at most about 1.73), so the first
        // comparison replaces it.
        float score = 100.0f;
        for (int32_t slot = 0; slot < HiddenGroup; ++slot) {
            const KVX_Layer& group = *Groups[size_t(slot)];
            if (group.IsEnabled()) score = std::fmin(score, ColorDistance(candidate, group.Color));
        }
        // The score is the distance to the nearest colour to keep away from, and the highest score
        // wins. Pure blue is 1.414 from white and red and 1.732 from yellow, so it scores at most
        // 1.414; a group in use with (0.5, 0.5, 1) pulls it down to 0.707 or less.
        for (const float* avoided : Avoided) score = std::fmin(score, ColorDistance(candidate, avoided));
        // Strictly greater, so of equal candidates the earliest stays.
        if (score > bestScore) {
            bestScore = score;
            for (int c = 0; c < 3; ++c) best[c] = candidate[c];
        }
    }
    for (int c = 0; c < 3; ++c) out[c] = best[c];
}

int KVX_LayerManager::NextRandom(int n) const
{
    const int value = Random ? Random(n) : RandomBelow(n);
    // A source set from outside may break its range. With n = 256, -3 becomes 0 and 256 becomes
    // 255, which keeps colour channels within 0 to 1.
    return value < 0 ? 0 : (value >= n ? n - 1 : value);
}

// ==== shared steps ====

uint32_t KVX_LayerManager::HighlightedUserGroupBits(int32_t* count) const
{
    uint32_t bits = 0;
    int32_t n = 0;
    for (int32_t slot = 1; slot < HiddenGroup; ++slot) {
        const KVX_Layer& group = *Groups[size_t(slot)];
        // A highlighted slot that is not in use adds nothing. Slots 2 and 5 highlighted and in use
        // give bits 1 and 4, so 0x12, and a count of 2.
        if (!group.IsEnabled() || !group.IsSelected()) continue;
        bits |= GroupBit(slot);
        ++n;
    }
    if (count) *count = n;
    return bits;
}

void KVX_LayerManager::RefreshMembership()
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ObjectManager) return;
    // Locked and hidden bits are both brought up to date before ObjectsChanged, so whatever that
    // call sets off finds them current.
    managers->ObjectManager->UpdateLockedPolygons();
    managers->ObjectManager->UpdateHiddenPolygons();
    managers->ObjectManager->ObjectsChanged(true, true);
}

void KVX_LayerManager::FlashGroups()
{
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ViewportManager) managers->ViewportManager->FlashDisplayGroups();
}

void KVX_LayerManager::InvalidateDisplays()
{
    KVX_WorkerManager* managers = GetManagers();
    // Does nothing without an object manager, so a change of the current group still takes effect
    // then.
    if (managers && managers->ObjectManager) managers->ObjectManager->InvalidateDisplayLists();
}
