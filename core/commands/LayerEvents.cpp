// The display-group commands 8000-8016 and the three viewport overlay switches: they pick
// the target, open the rename window for new and renamed groups, and hand the rest to the
// layer manager.
#include "core/CommandHandlers.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_Thingy.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <string>

namespace layer_commands {

// HandleLayerCommand needs a layer manager before it does anything, then calls that manager
// directly or goes through one of the helpers. Creating a group takes two requests: 8003 opens the
// rename window with a free name and 8001 as its OK event, and 8001 reads the window's text and
// makes the group. The rename and flag helpers walk the slots and act on groups that are both
// enabled and selected. The overlay switches change the display settings of one viewport instead
// of a group.
constexpr int ChooseGroupTextID = 1086;
constexpr int CreateGroupTitleTextID = 1332;
constexpr int WireframeOverlayTextID = 724;
constexpr int VertexOverlayTextID = 726;
constexpr int UseLightingTextID = 1216;
constexpr int32_t CreateGroupEvent = 8001;
constexpr int32_t LayerWindowEvent = 12019;
// Exclusive upper bound of the slot loops, tied to the hidden group's slot so that the scans stop
// just before it.
constexpr int32_t NamedSlots = KVX_LayerManager::HiddenGroup;

// The thingy whose name the rename window edits while a new group is being named.
KVX_Thingy& NewDisplayGroupEntry()
{
    // Made on first use and kept, so the ID handed to the rename window still names a live entry
    // after the command has returned.
    static KVX_Thingy* entry = new KVX_Thingy();
    return *entry;
}

// No group in use among slots 0-29 bears the name, as typed or as a group would store it.
bool IsDisplayGroupNameUnused(const std::string& text)
{
    KVX_WorkerManager* managers = GetManagers();
    // With no layer manager there is no group to clash with, so the name passes.
    if (!managers || !managers->LayerManager) return true;
    const std::string stored = KVX_Thingy::CleanName(text);
    for (int32_t slot = 0; slot < NamedSlots; ++slot) {
        const KVX_Layer* group = managers->LayerManager->GetDisplayGroup(slot);
        // A disabled group does not reserve its name.
        if (!group || !group->IsEnabled()) continue;
        // Both forms are compared because a text can be unique as typed and still collide once it
        // is cleaned. Case does not count: "new layer" clashes with "New Layer".
        if (CompareNoCase(group->GetName(), text) == 0 || CompareNoCase(group->GetName(), stored) == 0) return false;
    }
    return true;
}

// No group is made here. The scratch entry gets a free name and the window opens on it; cancelling
// therefore leaves the display groups as they were.
bool StartNewDisplayGroup(KVX_WorkerManager& managers)
{
    if (!managers.UtilityManager) return false;
    std::string name;
    managers.UtilityManager->MakeUniqueDisplayGroupName("New Layer", name);
    KVX_Thingy& entry = NewDisplayGroupEntry();
    // The name goes in as an argument, so a percent sign in it is not read as a format.
    entry.SetName("%s", name.c_str());

    KVX_RenameRequest request;
    request.TargetID = entry.GetID();
    request.Text = entry.GetName();
    request.OkEvent = CreateGroupEvent;
    request.Check = IsDisplayGroupNameUnused;
    request.Title = UIText(CreateGroupTitleTextID);
    GetWindowHost().OpenRenameWindow(request);
    return true;
}

// The first user group in use and highlighted; slots 30 and 31 are never renamed.
bool RenameHighlightedDisplayGroup(KVX_LayerManager& layers)
{
    // Slot 0 is left out of renaming, although its name still counts in the duplicate check, which
    // starts at 0.
    for (int32_t slot = 1; slot < NamedSlots; ++slot) {
        const KVX_Layer* group = layers.GetDisplayGroup(slot);
        if (!group->IsEnabled() || !group->IsSelected()) continue;
        KVX_RenameRequest request;
        request.TargetID = group->GetID();
        request.Text = group->GetName();
        request.OkEvent = LayerWindowEvent;
        GetWindowHost().OpenRenameWindow(request);
        break;
    }
    // True also when no group was highlighted: the command then ends without a window.
    return true;
}

bool AddSelectionToGroup(KVX_LayerManager& layers, const WEMEvent& event)
{
    KVX_Layer* group = layers.GetDisplayGroup(event.IntParameter);
    // A system group is accepted only when the event carries 1 in its first integer parameter. A
    // slot without a group gets the same message as a refused system group.
    if (!group || (group->IsSystemGroup() && event.IntParameters[0] != 1)) {
        WEMSystem().ShowStatus("%s", UIText(ChooseGroupTextID));
        return false;
    }
    layers.AddSelectionToHighlightedDisplayGroups(group, true, true, event.GetStringParameter(0));
    return true;
}

// Clears the bits of b that the flags share, or sets b when they share none.
void ToggleFlags(KVX_Layer& group, int32_t b)
{
    // Not an XOR: with flags 2 and b 6 the first call gives 0 and the next gives 6, where an XOR
    // would have given 4. A partly set group of bits is thus switched off as a whole first.
    if (group.DisplayFlags & b) group.DisplayFlags &= ~b;
    else group.DisplayFlags |= b;
}

bool ToggleGroupFlags(KVX_WorkerManager& managers, const WEMEvent& event)
{
    KVX_LayerManager& layers = *managers.LayerManager;
    const int32_t bits = event.IntParameters[0];
    KVX_Layer* target = GetThingyAs<KVX_Layer>(event.TargetObjectID);
    // A target in the event is used only with a non-zero second parameter, and then it need not be
    // enabled or selected. Otherwise the highlighted groups change, each by its own current flags.
    if (target && event.IntParameters[1] != 0) {
        ToggleFlags(*target, bits);
    } else {
        for (int32_t slot = 1; slot < NamedSlots; ++slot) {
            KVX_Layer* group = layers.GetDisplayGroup(slot);
            if (group->IsEnabled() && group->IsSelected()) ToggleFlags(*group, bits);
        }
    }
    // Runs after the loop, so one update covers every group that changed.
    if (managers.ObjectManager) managers.ObjectManager->UpdateHiddenPolygons();
    GetWindowHost().RefreshDisplayGroupPanel();
    return true;
}

// Flips one overlay bit of a viewport's own display settings and says which way it went.
bool ToggleViewportOverlay(KVX_WorkerManager& managers, const WEMEvent& event, int32_t bit, int textID,
                           bool redrawAll)
{
    KVX_ViewportManager* viewports = managers.ViewportManager;
    if (!viewports) return false;
    KVX_Viewport* viewport = GetThingyAs<KVX_Viewport>(event.TargetObjectID);
    // A target that is no viewport falls back to the current one.
    if (!viewport) viewport = viewports->GetCurrentViewport();
    if (!viewport) return false;
    // A reference, so the flip below is written into the viewport's own settings.
    int32_t& flags = viewport->GetDisplaySettings().DisplayFlags;
    flags ^= bit;
    WEMSystem().ShowStatus("%s - %s", UIText(textID), (flags & bit) ? "ON" : "OFF");
    // The wireframe and vertex switches ask for all viewports to be redrawn, the lighting switch
    // only for the one that changed.
    if (redrawAll) viewports->RedrawAllViewports();
    else viewports->RedrawViewport(viewport);
    return true;
}

} // namespace layer_commands

bool HandleLayerCommand(WEMEvent* event)
{
    using namespace layer_commands;
    KVX_WorkerManager* managers = GetManagers();
    if (!event || !managers || !managers->LayerManager) return false;
    KVX_LayerManager& layers = *managers->LayerManager;
    switch (event->ID) {
    // The OK event of the window that 8003 opened; the name is read from the window, not from the
    // event.
    case 8001: layers.CreateNewDisplayGroup(GetWindowHost().GetRenameWindowText().c_str()); return true;
    case 8002: return RenameHighlightedDisplayGroup(layers);
    case 8003: return StartNewDisplayGroup(*managers);
    case 8004: layers.DeleteDisplayGroups(); return true;
    case 8005: return AddSelectionToGroup(layers, *event);
    case 8006: layers.RemoveSelectionFromCurrentDisplayGroup(); return true;
    case 8007: layers.AddObjectsToLayer(); return true;
    case 8008: layers.RemoveObjectsFromLayer(); return true;
    case 8009: layers.SelectLayer(); return true;
    case 8010: layers.UnselectLayer(); return true;
    case 8011: return ToggleGroupFlags(*managers, *event);
    case 8012: return ToggleViewportOverlay(*managers, *event, KVX_Layer::WireFrameOverlay, WireframeOverlayTextID, true);
    case 8013: return ToggleViewportOverlay(*managers, *event, KVX_Layer::VertexOverlay, VertexOverlayTextID, true);
    case 8014: return ToggleViewportOverlay(*managers, *event, KVX_Layer::UseLighting, UseLightingTextID, false);
    case 8015:
        layers.ToggleDisplayGroupState(layers.GetCurrentDisplayGroup(), true);
        GetWindowHost().RefreshDisplayGroupPanel();
        return true;
    case 8016:
        layers.SetCurrentDisplayGroup(event->IntParameter, true);
        layers.DisplayGroupColorChanged();
        return true;
    // False also comes from known commands that could not run, so it does not tell an unknown
    // number from a refusal.
    default: return false;
    }
}
