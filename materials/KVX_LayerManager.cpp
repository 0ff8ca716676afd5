#include "materials/KVX_LayerManager.h"

#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "materials/KVX_Layer.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_UtilityManager.h"

namespace {

constexpr int AllPolygonsTextID = 544;
constexpr int DisplayGroupTextID = 545;

// Slots 1 to 7; the others keep the record's default colour.
constexpr float DefaultGroupColors[7][3] = {
    {1.0f, 0.5f, 0.5f}, {0.5f, 1.0f, 0.5f}, {0.5f, 0.5f, 1.0f}, {1.0f, 0.5f, 1.0f},
    {0.5f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f},
};

} // namespace

KVX_LayerManager::KVX_LayerManager()
    : DisplayGroupTree(std::make_unique<KVX_TopTreeGroup>())
{
    DisplayGroupTree->SetName("Display Groups");
    DisplayGroupTree->SetBoolProperty("NO_RENAME", true);
    ResetDisplayGroups();
}

KVX_LayerManager::~KVX_LayerManager()
{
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
    // scene must not resolve to the new groups.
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

void KVX_LayerManager::DropUnusedGroupMemberships()
{
    Groups[0]->Enable();
    // Bit k of a polygon's word is slot k + 1; slots 30 and 31 (bits 29, 30) are kept.
    uint32_t keep = ~uint32_t(0);
    for (int32_t slot = 1; slot < HiddenGroup; ++slot)
        if (!Groups[size_t(slot)]->IsEnabled()) keep &= ~(uint32_t(1) << (slot - 1));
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
    if (group->IsLocked()) return 1;
    return group->IsHidden() ? 2 : 0;
}
