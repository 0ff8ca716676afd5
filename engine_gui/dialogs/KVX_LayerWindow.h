#pragma once
// The panel window at the foot of the side panel that lists the display groups and the paint
// layers of the scene's layer stack, one row each: a current marker, a state button
// (visible, hidden, locked), the name and a colour button (groups) or a blend box and a
// strength gauge (layers). It keeps no state: every click ends in 12019, whose handler
// rebuilds it from the managers. Not closed at construction and not closable by the user.
#include "engine_gui/dialogs/KVX_EngineDialog.h"

#include <cstdint>
#include <memory>

class KVX_LayerDefinition;
class KVX_LayerGroup;
class TGui_CollapsiblePanel;
class TGui_Menu;

class KVX_LayerWindow : public KVX_EngineDialog {
public:
    static constexpr int RowWidth = 230, RowHeight = 22;
    // Actions of the layer manager's map-layer events the rows send.
    static constexpr int32_t ClickAction = 0, BlendAction = 2, StateAction = 3, StrengthAction = 4, ContextAction = 5,
                             NewLayerAction = 7, RenameAction = 9, DeleteAction = 10, DropAction = 11,
                             MergeVisibleAction = 15;

    explicit KVX_LayerWindow(TGui_Node* parent);

    // The panels (made on the first call) refilled from the layer and map managers; an
    // expanded panel fits its rows, a collapsed one keeps its 20 px.
    void Rebuild();
    static TGui_CollapsiblePanel* CreatePanel(const char* title, TGui_Node* window);
    static void FillDisplayGroupPanel(TGui_Node* panel);
    static void FillImageMapLayerPanel(TGui_Node* panel, KVX_LayerGroup* group);
    // The layer manager's map-layer event: the layer (may be null) as target, the group's id
    // in IntParameters[0].
    static std::unique_ptr<WEMEvent> MakeMapLayerEvent(KVX_LayerDefinition* layer, int32_t action,
                                                       KVX_LayerGroup* group);
    // The open event of a layer's blend box: its entries, one per blend type (long names).
    static bool FillBlendMenu(WEMEvent* event);
    // The context menu of a stack's layers: the current layer's line, create, rename and
    // delete (the last two only while a layer of the group is highlighted).
    static void BuildMapLayerMenu(KVX_LayerGroup* group, TGui_Menu* menu);
    static void AddMergeVisibleLayersItem(KVX_LayerGroup* group, TGui_Menu* menu);
    // The map-layer menu of that stack popped up at the pointer (the window host's request).
    void OpenLayerMenu(uint32_t layerGroupID);

    // Display-group selection by a click on slot IntParameter (Shift range, Alt toggle);
    // makeCurrent lets a single selected group become current. False, changing nothing,
    // for an event naming no group or a slot outside 0..29.
    static bool ClickDisplayGroup(WEMEvent* event, bool makeCurrent);
    static bool OnDisplayGroupClick(WEMEvent* event);
    // Selects an unselected group first, then cycles the selected groups' state (8015).
    static bool OnDisplayGroupStateClick(WEMEvent* event);
    // Selects without making current, then the display-group menu at the clicked node.
    static bool OnDisplayGroupRightClick(WEMEvent* event);
    using TGui_Node::OnRightClick;
    // The window's background: the display-group menu at the pointer.
    static bool OnRightClick(WEMEvent* event);

    TGui_CollapsiblePanel* DisplayGroupPanel = nullptr;
    TGui_CollapsiblePanel* MapLayerPanel = nullptr;
    TGui_Menu* MapLayerMenu = nullptr;
};
