/*
 * Answers whether a thing belongs to one of the managers' trees, whether it is a map layer, and
 * whether a display group name is still unused. The tree check compares ids, not pointers, and the
 * name check goes through the layer manager's slots.
 */
#include "gui/ManagerItemChecks.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"

namespace KVX::GUI {

namespace {

// A group or member of top's subtree bears the id. The walk follows the tree's links, so a
// tree read from a file may be of any depth.
bool TreeHolds(KVX_TreeGroup* top, uint32_t id)
{
    // Depth first without recursion: if top holds A and B, and A holds A1, the order is top, A,
    // A1, B.
    for (KVX_TreeGroup* g = top; g;) {
        if (g->GetID() == id) return true;
        for (const KVX_Thingy* member : g->GetMembers())
            if (member && member->GetID() == id) return true;
        if (KVX_TreeGroup* child = g->GetFirstChildGroup()) {
            g = child;
            continue;
        }
        while (g && g != top && !g->GetNextSiblingGroup()) g = g->GetParentGroup();
        // Back at top the subtree is done; going on would stray into top's own siblings.
        if (!g || g == top) break;
        g = g->GetNextSiblingGroup();
    }
    return false;
}

} // namespace

bool IsManagerTreeItem(const KVX_Thingy* thingy)
{
    const KVX_WorkerManager* m = GetManagers();
    if (!thingy || !m) return false;
    // A missing manager leaves a null here, which the loop skips.
    KVX_TreeGroup* trees[] = {
        m->ObjectManager ? m->ObjectManager->GetObjectTree() : nullptr,
        m->SelectionManager ? m->SelectionManager->GetSelectionTree() : nullptr,
        m->MorphManager ? m->MorphManager->GetMorphTree() : nullptr,
        m->MapManager ? m->MapManager->GetLayerStack() : nullptr,
    };
    const uint32_t id = thingy->GetID();
    for (KVX_TreeGroup* tree : trees)
        if (tree && TreeHolds(tree, id)) return true;
    return false;
}

bool IsMapLayerThingy(const KVX_Thingy* thingy)
{
    return dynamic_cast<const KVX_MapLayer*>(thingy) != nullptr;
}

bool IsDisplayGroupNameFree(const char* name, const TWEMThingy* group)
{
    const KVX_WorkerManager* m = GetManagers();
    const KVX_LayerManager* layers = m ? m->LayerManager : nullptr;
    // Without a layer manager nothing can clash; a null name also counts as free.
    if (!layers || !name) return true;
    for (int32_t slot = 0; slot < KVX_LayerManager::HiddenGroup; ++slot) {
        const KVX_Layer* other = layers->GetDisplayGroup(slot);
        // A disabled group does not reserve its name, and the group being named may keep its own.
        if (!other || !other->IsEnabled() || static_cast<const TWEMThingy*>(other) == group) continue;
        // Case is ignored, so "Skin" clashes with "skin"; a nameless group clashes with an empty
        // name.
        if (CompareNoCase(other->GetName() ? other->GetName() : "", name) == 0) return false;
    }
    return true;
}

} // namespace KVX::GUI
