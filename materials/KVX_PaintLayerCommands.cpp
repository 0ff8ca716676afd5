// The layer manager's commands on the paint-layer stack the image maps share, and the
// handler of the layer window's layer entries.
//
// Map of this file:
//   helpers        the managers, refresh, highlighted layers, destroying a layer
//   names          MakeUniqueLayerName, ValidateLayerName
//   creating       CreateNewImageLayer, CreateImageLayer
//   settings       blend type, strength, state
//   delete, merge  DeleteImageMapLayers, MergeVisibleImageLayers
//   layer events   HandleLayerItemEvent, the drop
#include "materials/KVX_LayerManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "foundation/WordList.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_ViewportManager.h"

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {
namespace paint_layer_commands {

// Posted whenever what the layer window lists may have changed. It is also the OK event of a
// layer's rename window, so a finished rename needs no handler of its own here.
constexpr int32_t LayerWindowRebuildEvent = 12019;
constexpr const char* NewLayerName = "New Layer";
constexpr const char* MergedLayerName = "Merged Layers";
constexpr const char* DeleteLayersQuestion =
    "Are you sure that you want to delete the layer(s)? This cannot be undone.";
constexpr int MergeQuestionTextID = 1708;
constexpr int NewLayerTitleTextID = 1332;

// The numbers the layer window's entries send.
enum LayerItemEvent : int32_t {
    ClickEvent = 0,
    SelectEvent = 1,
    BlendTypeEvent = 2,
    CycleStateEvent = 3,
    StrengthEvent = 4,
    ContextMenuEvent = 5,
    NewLayerEvent = 7,
    CreateLayerEvent = 8,
    RenameEvent = 9,
    DeleteEvent = 10,
    DropEvent = 11,
    MergeVisibleEvent = 15,
};

// ==== helpers ====

KVX_MapManager* SceneMapManager()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->MapManager : nullptr;
}

KVX_MapLayerGroup* SceneLayerStack()
{
    KVX_MapManager* maps = SceneMapManager();
    return maps ? maps->GetLayerStack() : nullptr;
}

std::vector<TWEMMaterialMapSource*> SceneMaps()
{
    KVX_MapManager* maps = SceneMapManager();
    return maps ? maps->GetMaps() : std::vector<TWEMMaterialMapSource*>();
}

void DeselectTreesExcept(KVX_TopTreeGroup* keep)
{
    if (KVX_WorkerManager* managers = GetManagers()) managers->DeselectOtherTrees(keep);
}

// The current layers settle, then the viewports show the change.
void RefreshLayerStack()
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers) return;
    if (managers->MapManager) managers->MapManager->RefreshCurrentMapLayers();
    if (managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
}

void PostLayerWindowRebuild()
{
    PostEventID(LayerWindowRebuildEvent);
}

void EmptyUndoHistory()
{
    // Undo and redo go together. Callers run this before they destroy layers and after the user
    // has agreed, so a refused question costs no history.
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->UndoManager) return;
    managers->UndoManager->ClearUndoList();
    managers->UndoManager->ClearRedoList();
}

// As a click with the current modifiers would, without making the layer current.
void SelectLayerNow(const KVX_LayerDefinition& layer)
{
    // Runs ClickLayerEntry before returning, so a caller can read the highlighted layers on its
    // next line and find this one's selection already applied. A queued event would come too late
    // for that.
    SendEventNow(&KVX_LayerManager::HandleLayerItemEvent, layer.GetID(), SelectEvent);
}

// Returns a list of its own in the stack's order, so callers may destroy the layers while they
// walk it. Only the group's direct members are looked at; members that are no layers are skipped.
std::vector<KVX_LayerDefinition*> HighlightedLayersOf(KVX_LayerGroup& group)
{
    std::vector<KVX_LayerDefinition*> layers;
    for (KVX_Thingy* member : group.GetMembers())
        if (auto* layer = dynamic_cast<KVX_LayerDefinition*>(member); layer && layer->IsSelected())
            layers.push_back(layer);
    return layers;
}

// State 1 locks and 2 hides; any other number counts as 0, which makes the layer both visible and
// unlocked. GetMapLayerStateIndex reports the same numbers.
void SetLayerState(KVX_LayerDefinition& layer, int32_t state)
{
    if (state == 1) {
        layer.Lock();
    } else if (state == 2) {
        layer.Hide();
    } else {
        layer.Show();
        layer.Unlock();
    }
}

// Takes the layer out of the group's list and deletes it with the images the maps keep for
// it; a stack whose current layer it was has none afterwards.
void DestroyLayer(KVX_LayerGroup& group, KVX_LayerDefinition* layer)
{
    // The loop walks a copy of the table, so detaching an image may change the layer's own table
    // without upsetting the iteration.
    const std::map<int32_t, int32_t> sets = layer->GetDataSetIDs();
    for (const auto& entry : sets) layer->DetachFromDataSet(static_cast<uint32_t>(entry.first));
    group.GetMembers().Remove(layer);
    // The comparison reads the layer's ID and so has to come before the delete; the stack must not
    // go on naming a layer that no longer exists.
    if (group.GetCurrentLayerID() == layer->GetID()) group.SetCurrentLayer(nullptr);
    delete layer;
}

// The entry the rename window edits while a new layer is named; lives to the process end.
KVX_Thingy& NewLayerScratchEntry()
{
    // Made at the first call and shared by all later ones, so the entry keeps one ID and its name
    // has to be reset each time a new layer is started.
    static KVX_Thingy* entry = new KVX_Thingy();
    return *entry;
}

KVX_LayerManager* SceneLayerManager()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->LayerManager : nullptr;
}

// The rename window's test: the manager answers for the edited entry while it exists.
std::function<bool(const std::string&)> LayerNameCheck(uint32_t editedID)
{
    // The check holds an ID instead of a pointer because the window may outlive the edited entry.
    // The manager too is looked up at each call; without one, every text passes.
    return [editedID](const std::string& text) {
        const KVX_LayerManager* manager = SceneLayerManager();
        return !manager || manager->ValidateLayerName(text, GetThingyAs<KVX_Thingy>(editedID));
    };
}

// Click (0) and select (1).
bool ClickLayerEntry(KVX_LayerDefinition* layer, bool makeCurrent)
{
    // A click without a layer counts as handled, while a layer outside any stack does not.
    if (!layer) return true;
    KVX_LayerGroup* group = layer->GetLayerGroup();
    if (!group) return false;
    // The modifier keys are read here and not taken from the event, so a selection sent by
    // SelectLayerNow also follows whatever the user holds down at that moment.
    const bool range = WEMSystem().IsShiftDown();
    const bool toggle = WEMSystem().IsAltDown();
    DeselectTreesExcept(group);
    group->Select(layer->GetID(), range, toggle);
    // Only a plain click changes the current layer. Extending or toggling the highlight leaves the
    // layer being worked on as it was.
    if (makeCurrent && !range && !toggle) group->SetCurrentLayer(layer);
    PostLayerWindowRebuild();
    return true;
}

bool AnswerStrength(WEMEvent& event, KVX_LayerManager& manager, KVX_LayerDefinition* layer)
{
    if (!layer) return false;
    // The window works in percent and the layer in fractions: a strength of 0.35 is answered as
    // 35, and a 35 typed in is stored as 0.35. Modes other than query and set change nothing but
    // still count as handled.
    if (event.Mode == WEMEvent::ModeQuery) event.FloatParameters[0] = layer->GetStrength() * 100.0f;
    else if (event.Mode == WEMEvent::ModeSet) manager.MapLayerStrengthChanged(layer, event.FloatParameters[0] / 100.0f);
    return true;
}

bool OpenContextMenu(const WEMEvent& event, KVX_LayerDefinition* layer)
{
    // The stack comes by ID in the event and not from the layer, since an empty stack has no layer
    // to ask.
    KVX_LayerGroup* group = FindLayerGroupByID(static_cast<uint32_t>(event.IntParameters[0]));
    if (!group) return false;
    // Without a layer (the empty stack's panel) the menu offers creation only.
    if (layer && (KVX_TreeGroup::CountSelected(group, true, true) == 0 || !layer->IsSelected()))
        SendEventNow(&KVX_LayerManager::HandleLayerItemEvent, layer->GetID(), ClickEvent);
    // By now the layer has been clicked if it was not highlighted, so the menu acts on it; a layer
    // already in the highlight keeps the others highlighted with it. An ID of 0 tells the window
    // that there is no layer.
    GetWindowHost().OpenLayerContextMenu(group->GetID(), layer ? layer->GetID() : 0);
    return true;
}

// The stack's own menu offers it too, without a layer: an empty stack gets its first one.
bool StartNewLayer(const WEMEvent& event, KVX_LayerManager& manager)
{
    KVX_LayerGroup* group = FindLayerGroupByID(static_cast<uint32_t>(event.IntParameters[0]));
    if (!group) return false;
    // Remembered on the manager because the layer is made later, when the rename window sends
    // CreateLayerEvent. Until then ValidateLayerName compares names within this stack, and
    // CreateImageLayer then adds the layer to it.
    manager.TargetLayerGroupID = group->GetID();
    // The window needs an entry to edit, and no layer exists yet. With the scratch entry standing
    // in, the stack stays untouched until the name is confirmed.
    KVX_Thingy& scratch = NewLayerScratchEntry();
    scratch.SetName("%s", NewLayerName);
    KVX_RenameRequest request;
    request.TargetID = scratch.GetID();
    request.Text = NewLayerName;
    request.OkEvent = CreateLayerEvent;
    request.Handler = &KVX_LayerManager::HandleLayerItemEvent;
    request.Check = LayerNameCheck(scratch.GetID());
    request.Title = UIText(NewLayerTitleTextID);
    GetWindowHost().OpenRenameWindow(request);
    return true;
}

bool StartRename(KVX_LayerManager& manager, KVX_LayerDefinition* layer)
{
    KVX_LayerGroup* group = layer ? layer->GetLayerGroup() : nullptr;
    if (!group) return false;
    // Set for ValidateLayerName, which looks for clashes in the stack stored here; a stack left
    // from an earlier request would give wrong answers.
    manager.TargetLayerGroupID = group->GetID();
    KVX_RenameRequest request;
    request.TargetID = layer->GetID();
    request.Text = layer->GetName();
    request.OkEvent = LayerWindowRebuildEvent;
    // The layer's own ID goes along so that its present name does not count as a clash with
    // itself.
    request.Check = LayerNameCheck(layer->GetID());
    GetWindowHost().OpenRenameWindow(request);
    return true;
}

// The dragged layer swaps with a target right below it; otherwise it goes right above the
// target. Both must sit in the same list of the same stack.
bool DropLayer(const WEMEvent& event, KVX_LayerDefinition* target)
{
    KVX_LayerGroup* group = target ? target->GetLayerGroup() : nullptr;
    const char* text = event.GetStringParameter(0);
    TWEMTokenList words(text ? text : "");
    // The text holds a kind word and an ID, as in "GenericLayer 42". Fewer than two words, or a
    // target without a stack, refuses the drop.
    if (words.Count() < 2 || !group) return false;
    // A drag of some other kind is accepted without doing anything.
    if (CompareNoCase(words.Get(0), "GenericLayer") != 0) return true;
    const std::optional<uint32_t> draggedID = ParseEntryID(words.Get(1));
    KVX_LayerDefinition* dragged = draggedID ? FindLayerDefinitionByID(*draggedID) : nullptr;
    if (!dragged || dragged == target || dragged->GetLayerGroup() != group) return false;
    KVX_TreeGroup* owner = KVX_TreeGroup::FindGroupOfMember(group, target);
    // Both layers may belong to the same stack yet sit in different subgroups; the index
    // arithmetic below holds only within one list.
    if (!owner || owner != KVX_TreeGroup::FindGroupOfMember(group, dragged)) return false;

    WEMList<KVX_Thingy*>& members = owner->GetMembers();
    const std::ptrdiff_t from = members.IndexOf(dragged);
    // Decided before the removal, which shifts the indices. In A, B, C, D, dropping C on B finds 2
    // == 1 + 1, a swap: C is taken out and goes in at B's index 1, giving A, C, B, D.
    const bool swap = from == members.IndexOf(target) + 1;
    members.RemoveAt(static_cast<size_t>(from));
    // Looked up again because taking out a layer from before the target moves the target down by
    // one. Dropping A on C in A, B, C, D leaves C at index 1, so A goes in at 2: B, C, A, D.
    const std::ptrdiff_t at = members.IndexOf(target);
    members.Insert(static_cast<size_t>(swap ? at : at + 1), dragged);

    DeselectTreesExcept(nullptr);
    group->Select(dragged->GetID(), false, false);
    // A new order changes how the layers cover one another, so the change is not confined to the
    // dragged layer.
    group->MarkAllLayersChanged();
    dragged->MarkDataChanged();
    RefreshLayerStack();
    PostLayerWindowRebuild();
    return true;
}

} // namespace paint_layer_commands
} // namespace

// The event carries an ID, not a pointer, and the layer is searched for at every call. An ID of 0
// means that the event has no layer.
KVX_LayerDefinition* WEMEvent::GetLayer() const
{
    return TargetObjectID ? FindLayerDefinitionByID(TargetObjectID) : nullptr;
}

// ==== names ====

void KVX_LayerManager::MakeUniqueLayerName(const std::string& base, std::string& out) const
{
    using namespace paint_layer_commands;
    // These views borrow the layers' own name storage, so they must be used up before any layer is
    // renamed or deleted. Without a stack the list stays empty and nothing can clash.
    std::vector<std::string_view> names;
    if (KVX_MapLayerGroup* stack = SceneLayerStack())
        for (KVX_Thingy* member : stack->GetMembers())
            if (auto* layer = dynamic_cast<KVX_MapLayer*>(member)) names.push_back(layer->GetName());
    out = MakeUniqueNameAmong(base, names, {}, TWEMThingy::MaxNameLength);
}

bool KVX_LayerManager::ValidateLayerName(const std::string& name, const KVX_Thingy* edited) const
{
    using namespace paint_layer_commands;
    // Without a target stack there is nothing to clash with, so any name passes.
    KVX_LayerGroup* group = FindLayerGroupByID(TargetLayerGroupID);
    if (!group) return true;
    // The name as SetName would store it may clash where the typed one does not.
    const std::string stored = KVX_Thingy::CleanName(name);
    for (KVX_Thingy* member : group->GetMembers()) {
        // The edited entry may keep its name, and disabled members do not reserve theirs. For the
        // rest case is ignored, so "Base" clashes with "base".
        if (!member || member == edited || !member->IsEnabled()) continue;
        if (CompareNoCase(member->GetName(), name.c_str()) == 0 || CompareNoCase(member->GetName(), stored.c_str()) == 0)
            return false;
    }
    return true;
}

// ==== creating ====

void KVX_LayerManager::CreateNewImageLayer()
{
    using namespace paint_layer_commands;
    KVX_MapLayerGroup* stack = SceneLayerStack();
    // CreateImageLayer takes its stack from this member and not from a parameter, so it has to be
    // set first, replacing any stack left by an earlier menu request.
    TargetLayerGroupID = stack ? stack->GetID() : 0;
    std::string name;
    MakeUniqueLayerName(NewLayerName, name);
    CreateImageLayer(name.c_str());
}

// The name is used as given and not made unique: CreateNewImageLayer and the rename window's check
// see to that beforehand. Returns null when the target stack is gone or makes no layer.
KVX_LayerDefinition* KVX_LayerManager::CreateImageLayer(const char* name)
{
    using namespace paint_layer_commands;
    KVX_LayerGroup* group = FindLayerGroupByID(TargetLayerGroupID);
    if (!group) return nullptr;
    KVX_LayerDefinition* layer = group->CreateLayer();
    if (!layer) return nullptr;
    // The name goes in as an argument and not as the format, so a percent sign typed by the user
    // stays plain text.
    layer->SetName("%s", name ? name : NewLayerName);
    DeselectTreesExcept(nullptr);
    group->SetCurrentLayer(layer);
    group->Select(layer->GetID(), false, false);
    RefreshLayerStack();
    PostLayerWindowRebuild();
    return layer;
}

// ==== settings ====

void KVX_LayerManager::ImageMapLayerBlendTypeSelected(KVX_LayerDefinition* layer, int32_t type)
{
    using namespace paint_layer_commands;
    KVX_LayerGroup* group = layer ? layer->GetLayerGroup() : nullptr;
    if (!group) return;
    // A layer outside the highlight is selected first, so the change follows the entry the user
    // touched and not an unrelated older highlight. If it is already highlighted, all highlighted
    // layers change together.
    if (!layer->IsSelected()) SelectLayerNow(*layer);
    for (KVX_LayerDefinition* target : HighlightedLayersOf(*group)) {
        target->SetBlendType(type);
        target->MarkDataChanged();
    }
    RefreshLayerStack();
    PostLayerWindowRebuild();
}

bool KVX_LayerManager::MapLayerStrengthChanged(KVX_LayerDefinition* layer, float strength)
{
    using namespace paint_layer_commands;
    // The clamp lets infinities through as a bound and NaN as the lowest strength.
    if (!layer || !std::isfinite(strength)) return false;
    // Set directly as well as in the loop below, so the layer gets its strength even without a
    // stack, or when toggling or nesting keeps it out of the highlighted list.
    layer->SetStrength(strength);
    if (KVX_LayerGroup* group = layer->GetLayerGroup()) {
        if (!layer->IsSelected()) SelectLayerNow(*layer);
        for (KVX_LayerDefinition* target : HighlightedLayersOf(*group)) target->SetStrength(strength);
        group->MarkAllLayersChanged();
    } else {
        layer->MarkDataChanged();
    }
    RefreshLayerStack();
    return true;
}

void KVX_LayerManager::MapLayerStateChanged(KVX_LayerDefinition* layer, int32_t state, bool applyToHighlighted)
{
    using namespace paint_layer_commands;
    if (!layer) return;
    // With applyToHighlighted off, only this layer changes, the highlight stays as it is and no
    // stack is needed.
    std::vector<KVX_LayerDefinition*> targets{layer};
    if (applyToHighlighted) {
        KVX_LayerGroup* group = layer->GetLayerGroup();
        if (!group) return;
        if (!layer->IsSelected()) SelectLayerNow(*layer);
        targets = HighlightedLayersOf(*group);
    }
    for (KVX_LayerDefinition* target : targets) {
        SetLayerState(*target, state);
        target->MarkDataChanged();
    }
    RefreshLayerStack();
    PostLayerWindowRebuild();
}

void KVX_LayerManager::ApplyMapLayerState(KVX_LayerDefinition* layer, bool applyToHighlighted)
{
    if (!layer) return;
    // One step of the cycle 0, 1, 2, 0: an open layer becomes locked, a locked one hidden, a
    // hidden one open again. The step is worked out from this layer alone, and all highlighted
    // layers then get that same state whatever theirs was.
    const int32_t next = layer->IsLocked() ? 2 : layer->IsHidden() ? 0 : 1;
    MapLayerStateChanged(layer, next, applyToHighlighted);
}

int32_t KVX_LayerManager::GetMapLayerStateIndex(const KVX_LayerDefinition* layer)
{
    if (!layer) return 0;
    // Locked is tested first, as in ApplyMapLayerState, so a layer that is both locked and hidden
    // counts as locked in both places.
    if (layer->IsLocked()) return 1;
    return layer->IsHidden() ? 2 : 0;
}

// ==== delete, merge ====

void KVX_LayerManager::DeleteImageMapLayers(KVX_LayerGroup* group)
{
    using namespace paint_layer_commands;
    if (!group) return;
    // Collected before the question, so that nothing is asked when no layer is highlighted.
    const std::vector<KVX_LayerDefinition*> doomed = HighlightedLayersOf(*group);
    if (doomed.empty()) return;
    if (!WEMSystem().Confirm(false, "%s", DeleteLayersQuestion)) return;
    // The records may hold images of these layers.
    EmptyUndoHistory();

    bool mapLayerGone = false;
    for (KVX_LayerDefinition* layer : doomed) {
        // The type has to be noted before DestroyLayer, since the pointer is dead after it.
        if (dynamic_cast<KVX_MapLayer*>(layer)) mapLayerGone = true;
        DestroyLayer(*group, layer);
    }

    const std::vector<TWEMMaterialMapSource*> maps = SceneMaps();
    if (mapLayerGone && group->GetMembers().IsEmpty())
        for (TWEMMaterialMapSource* map : maps) map->GetMask().SetSize(0, 0, 1);
    // The deleted layers may have contributed anywhere on the maps, so every tile is due for
    // compositing and not only those recently painted.
    for (TWEMMaterialMapSource* map : maps) map->MarkAllTilesChanged();
    if (KVX_MapManager* mapManager = SceneMapManager()) mapManager->MapChanged(nullptr);

    // The stack is fetched anew because the group passed in need not be the one the image maps
    // share.
    KVX_MapLayerGroup* stack = SceneLayerStack();
    if (stack && stack->GetMembers().IsEmpty()) {
        const KVX_Application* app = GetApplication();
        const float white[3] = {1.0f, 1.0f, 1.0f};
        // With no layer left to supply pixels, the maps become one plain colour: the application's
        // secondary colour, or white when there is no application.
        const float* colour = app ? app->SecondaryColor : white;
        for (TWEMMaterialMapSource* map : maps) {
            map->FillWithColor(colour[0], colour[1], colour[2]);
            map->GetMask().SetSize(0, 0, 1);
            map->MarkChanged();
        }
    }
    RefreshLayerStack();
    PostLayerWindowRebuild();
    PostLayerWindowRebuild();
}

void KVX_LayerManager::MergeVisibleImageLayers()
{
    using namespace paint_layer_commands;
    KVX_MapLayerGroup* stack = SceneLayerStack();
    if (!stack) return;
    std::vector<KVX_LayerDefinition*> visible;
    // Hidden layers are left out here, so they neither go into the merge nor get destroyed by it.
    for (KVX_Thingy* member : stack->GetMembers())
        if (auto* layer = dynamic_cast<KVX_LayerDefinition*>(member); layer && !layer->IsHidden())
            visible.push_back(layer);
    if (visible.empty()) return;
    if (!WEMSystem().Confirm(false, "%s", UIText(MergeQuestionTextID))) return;
    EmptyUndoHistory();

    // Every stroke so far reaches the maps' pixels, as plain colour with the coverage in the
    // mask: the display composite would bake the checkerboard into the merged layer.
    const std::vector<TWEMMaterialMapSource*> maps = SceneMaps();
    for (TWEMMaterialMapSource* map : maps) {
        // Marks everything first so that the composite covers the whole map and not just the tiles
        // changed since the last one.
        map->MarkAllTilesChanged();
        map->CompositeLayers(true);
    }

    // Only possible after the composites above: from here on the maps' own pixels are the sole
    // copy of what these layers showed.
    for (KVX_LayerDefinition* layer : visible) DestroyLayer(*stack, layer);
    KVX_LayerDefinition* merged = stack->CreateLayer();
    if (merged) {
        merged->SetName("%s", MergedLayerName);
        DeselectTreesExcept(nullptr);
        stack->SetCurrentLayer(merged);
        stack->Select(merged->GetID(), false, false);
        for (TWEMMaterialMapSource* map : maps) {
            TWEMMaterialMapSource* image = map->GetLayerImage(merged, true);
            // An image that is the map itself would be copied onto itself, so it is skipped, as is
            // a map that yields no image for the new layer.
            if (!image || image == map) continue;
            image->CopyFrom(*map);
            const float* colour = map->GetDefaultColor();
            image->SetDefaultColor(colour[0], colour[1], colour[2]);
            // The copy leaves the image an opaque mask of the map's size.
            if (map->GetMaskPixels() && map->IsMaskSizeValid()) image->GetMask().CopyPixelsFrom(map->GetMask());
        }
    }
    for (TWEMMaterialMapSource* map : maps) map->MarkAllTilesChanged();
    RefreshLayerStack();
    PostLayerWindowRebuild();
}

// ==== layer events ====

bool KVX_LayerManager::HandleLayerItemEvent(WEMEvent* event)
{
    using namespace paint_layer_commands;
    // Passed around as a plain handler, so it works through the scene's manager and reads no
    // members of its own.
    KVX_LayerManager* manager = SceneLayerManager();
    if (!event || !manager) return false;
    KVX_LayerDefinition* layer = event->GetLayer();
    // Every row but the two clicks and the creation needs the layer and its stack.
    KVX_LayerGroup* group = layer ? layer->GetLayerGroup() : nullptr;
    switch (event->ID) {
    case ClickEvent: return ClickLayerEntry(layer, true);
    case SelectEvent: return ClickLayerEntry(layer, false);
    case BlendTypeEvent:
        if (!group) return false;
        // For this event the integer parameter is the blend type chosen.
        manager->ImageMapLayerBlendTypeSelected(layer, event->IntParameter);
        return true;
    case CycleStateEvent:
        if (!group) return false;
        manager->ApplyMapLayerState(layer, true);
        return true;
    case StrengthEvent: return AnswerStrength(*event, *manager, layer);
    case ContextMenuEvent: return OpenContextMenu(*event, layer);
    case NewLayerEvent: return StartNewLayer(*event, *manager);
    // Sent by the rename window for its scratch entry, which is no layer.
    case CreateLayerEvent:
        // The name is read from the window now and not from the event or the scratch entry; the
        // stack is the one StartNewLayer remembered.
        manager->CreateImageLayer(GetWindowHost().GetRenameWindowText().c_str());
        return true;
    case RenameEvent: return StartRename(*manager, layer);
    case DeleteEvent:
        if (!group) return false;
        manager->DeleteImageMapLayers(group);
        return true;
    case DropEvent: return DropLayer(*event, layer);
    case MergeVisibleEvent:
        // The layer only has to exist. The merge takes in all visible layers of the shared stack,
        // whichever entry sent the event.
        if (!layer) return false;
        manager->MergeVisibleImageLayers();
        return true;
    // Numbers without a row here count as handled and change nothing.
    default: return true;
    }
}
