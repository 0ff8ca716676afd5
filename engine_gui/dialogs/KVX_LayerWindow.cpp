// Map of this file:
//   the window and its rebuild
//   display-group rows
//   map-layer rows
//   map-layer menu
//   display-group selection and handlers
#include "engine_gui/dialogs/KVX_LayerWindow.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_MainWindow.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The window event is posted after a change of selection and by the panels' toggles. The two group
// events have no handler attached here and are known by number alone.
constexpr int32_t LayerWindowEvent = 12019, CycleGroupStateEvent = 8015, GroupColourEvent = 8016;
constexpr int WindowTitleTextID = 524, WindowHintTextID = 525;
constexpr int StateHintTextID = 698, NameHintTextID = 699, ColourHintTextID = 700, StrengthHintTextID = 408;
constexpr int EmptyStackTextID = 1640, EmptyStackHintTextID = 1641;
constexpr int CurrentLayerTextID = 1331, CreateTextID = 1332, RenameTextID = 222, DeleteTextID = 1334,
              DeleteHintTextID = 1335, MergeTextID = 1638, MergeHintTextID = 1639;
constexpr int32_t UserGroupSlots = 30; // 0..29; slots 30 and 31 never get rows
// Yellow, used as the face of a selected row. The current group or layer is marked separately by a
// red strip, so a row can show both.
constexpr float Highlight[3] = {1.0f, 1.0f, 0.0f};

KVX_LayerManager* LayerManager()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->LayerManager : nullptr;
}

// Null when the managers or the map manager are missing; the image map panel then shows its
// empty-stack hint.
KVX_LayerGroup* SceneLayerStack()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->MapManager ? managers->MapManager->GetLayerStack() : nullptr;
}

// The row's frame: no border, no face unless highlighted.
TGui_Button* MakeRow(TGui_Node* panel, bool selected)
{
    // The size is fixed because the children sit at fixed offsets: marker from 0 to 4, state
    // button from 4 to 24, name from 24 on. Changing one of these widths means moving its
    // neighbours.
    auto* row = new TGui_Button(panel);
    row->SetText("", false);
    row->AutoSize = false;
    row->Width = KVX_LayerWindow::RowWidth;
    row->Height = KVX_LayerWindow::RowHeight;
    row->Border = 0;
    row->GradientFill = false;
    row->DrawsBackground = selected;
    if (selected)
        for (int c = 0; c < 3; ++c) row->FaceColour[c] = Highlight[c];
    row->HintFromParent = true;
    return row;
}

void AddCurrentMarker(TGui_Node* row)
{
    auto* marker = new TGui_Node(row);
    marker->SetText("", false);
    marker->SetPosition(0, 0);
    marker->Width = 4;
    marker->Height = KVX_LayerWindow::RowHeight;
    marker->Border = 0;
    marker->GradientFill = false;
    // Without this the strip would take the clicks that land on the row's left edge.
    marker->IgnoresMouse = true;
    marker->FaceColour[0] = 1.0f;
    marker->FaceColour[1] = marker->FaceColour[2] = 0.0f;
}

// state: 0 visible, 1 locked, 2 hidden.
TGui_Button* AddStateButton(TGui_Node* row, int32_t state)
{
    auto* button = new TGui_Button(row);
    button->AutoSize = false;
    button->SetText(state == 1 ? "L" : " ", false);
    button->SetPosition(4, 1);
    button->Width = button->Height = 20;
    // State 1 gives the lock and 2 the crossed-out view; any other value falls back to the visible
    // icon. Display groups and map layers share this button, so both state index functions must
    // use the same numbering.
    button->SetIcon(FindTexture(state == 1 ? "Lock_icon" : state == 2 ? "noVis" : "Vis"));
    button->SetDescription("%s", UIText(StateHintTextID));
    return button;
}

TGui_Text* AddName(TGui_Node* row, const char* name, int width, bool selected)
{
    auto* text = new TGui_Text(row);
    text->SetText(name, true);
    text->AutoSize = false;
    text->SetPosition(24, 4);
    text->Width = width;
    // The name covers much of the row and receives the mouse itself, so the callers give it the
    // same click events as the row beneath.
    text->Clickable = true;
    // On the highlighted row a highlight-coloured name could not be read: it goes dark there.
    if (selected)
        for (float& c : text->TextColour) c = 0.0f;
    text->SetDescription("%s", UIText(NameHintTextID));
    return text;
}

// A display-group event of slot i: the group as target, the slot as IntParameter.
std::unique_ptr<WEMEvent> GroupEvent(WEMEventHandler handler, const KVX_Layer& group, int32_t slot)
{
    // The event holds the group's ID, not its address, and the handler looks it up on arrival.
    // ClickDisplayGroup depends on the slot too, since that is what it makes current.
    auto event = std::make_unique<WEMEvent>(handler, group.GetID(), -1);
    event->IntParameter = slot;
    return event;
}

// Fits an expanded panel to its rows and keeps it the window's width.
void FitPanel(TGui_CollapsiblePanel* panel, int width)
{
    panel->Width = width;
    // A collapsed panel keeps its height and only follows the window's width. Its toggle posts the
    // window event, so it is fitted once it has been expanded.
    if (panel->Collapsed) return;
    panel->AutoSize = true;
    panel->UpdateLayout();
    // The layout pass measures the rows, then 20 is added: a measured height of 100 becomes 120.
    // The width is set again in case the pass changed it, and AutoSize goes off so that later
    // layouts keep this size.
    panel->Height += 20;
    panel->Width = width;
    panel->AutoSize = false;
}

} // namespace

// ==== the window and its rebuild ====

KVX_LayerWindow::KVX_LayerWindow(TGui_Node* parent) : KVX_EngineDialog(parent, UIText(WindowTitleTextID), true)
{
    SetDescription("%s", UIText(WindowHintTextID));
    if (TitleBar) {
        TitleBar->SetDescription("%s", UIText(WindowHintTextID));
        if (TitleBar->CloseButton) TitleBar->CloseButton->Hide();
    }
    AddVerticalScrollBar();
    ColumnLayout = true;
    VerticalSpacing = 0;
    // The window's top is placed three quarters down the master: at a height of 1080 that is 810.
    // X stays as it was.
    if (TGui_Master* master = GetMaster()) SetPosition(X, master->Height * 3 / 4);
    RightClickTemplate = DialogEvent(&KVX_LayerWindow::OnRightClick);
    // The menu hangs on the master when there is one, outside both panels, so it survives the
    // deletion of their rows in Rebuild.
    MapLayerMenu = TGui_CreateMenu(GetMaster() ? static_cast<TGui_Node*>(GetMaster()) : parent);
    MapLayerMenu->Hide();
}

TGui_CollapsiblePanel* KVX_LayerWindow::CreatePanel(const char* title, TGui_Node* window)
{
    auto* panel = new TGui_CollapsiblePanel(window);
    panel->SetText(title, true);
    panel->VerticalSpacing = 1;
    panel->Height = 20;
    panel->AutoSize = false;
    panel->ColumnLayout = true;
    // Opening or closing a panel changes the height it needs, hence the event that has the window
    // rebuilt.
    if (panel->ToggleButton) panel->ToggleButton->ClickTemplate = std::make_unique<WEMEvent>(LayerWindowEvent);
    panel->Collapse();
    return panel;
}

void KVX_LayerWindow::Rebuild()
{
    // The panels are made on the first rebuild and then kept, so whether each is collapsed carries
    // over from one rebuild to the next; only their rows are replaced.
    if (!DisplayGroupPanel) {
        DisplayGroupPanel = CreatePanel("Display Groups", this);
        MapLayerPanel = CreatePanel("Image Maps", this);
    }
    // The window's inside: the scroll bar must not cover the panels' toggles.
    const int width =
        std::max(Width - 2 * HorizontalPadding - (VerticalScrollBar ? VerticalScrollBar->Width : 0), RowWidth);
    // The width never drops below RowWidth, however narrow the window. With a Width of 260,
    // padding of 5 and a 16 wide scroll bar, the panels get 234 if RowWidth is no larger.
    DisplayGroupPanel->Width = width;
    // This destroys the row widgets along with their events, so no pointer to a row may be kept
    // across a rebuild.
    DisplayGroupPanel->DeleteChildren();
    FillDisplayGroupPanel(DisplayGroupPanel);
    FitPanel(DisplayGroupPanel, width);
    MapLayerPanel->Width = width;
    MapLayerPanel->DeleteChildren();
    FillImageMapLayerPanel(MapLayerPanel, SceneLayerStack());
    FitPanel(MapLayerPanel, width);
    // Comes last because the window can only place the second panel once the first one's height is
    // final.
    UpdateLayout();
}

// ==== display-group rows ====

void KVX_LayerWindow::FillDisplayGroupPanel(TGui_Node* panel)
{
    panel->HorizontalPadding = 0;
    KVX_LayerManager* layers = LayerManager();
    if (!layers) return;
    const int32_t current = layers->CurrentGroup;
    for (int32_t i = 0; i < UserGroupSlots; ++i) {
        const KVX_Layer* group = layers->GetDisplayGroup(i);
        // The rows stop at the first empty or disabled slot. With 0, 1 and 2 enabled and 3 not,
        // there are three rows, whatever the later slots hold.
        if (!group || !group->IsEnabled()) break;
        const bool selected = group->IsSelected();
        TGui_Button* row = MakeRow(panel, selected);
        row->ClickTemplate = GroupEvent(&KVX_LayerWindow::OnDisplayGroupClick, *group, i);
        row->RightClickTemplate = GroupEvent(&KVX_LayerWindow::OnDisplayGroupRightClick, *group, i);
        // Current and selected are different things: several groups may be highlighted, but only
        // one slot gets the marker.
        if (i == current) AddCurrentMarker(row);
        TGui_Button* state = AddStateButton(row, KVX_LayerManager::GetDisplayGroupStateIndex(group));
        state->ClickTemplate = GroupEvent(&KVX_LayerWindow::OnDisplayGroupStateClick, *group, i);
        TGui_Text* name = AddName(row, group->GetName(), 158, selected);
        name->ClickTemplate = GroupEvent(&KVX_LayerWindow::OnDisplayGroupClick, *group, i);
        name->RightClickTemplate = GroupEvent(&KVX_LayerWindow::OnDisplayGroupRightClick, *group, i);
        auto* colour = new TGui_Button(row);
        colour->SetText("", false);
        colour->AutoSize = false;
        // Placed right after the name: 158 + 24 puts the swatch at 182, up to 202.
        colour->SetPosition(name->Width + 24, 0);
        colour->Width = colour->Height = 20;
        colour->Border = 0;
        colour->GradientFill = false;
        for (int c = 0; c < 3; ++c) colour->FaceColour[c] = group->Color[c];
        colour->SetDescription("%s", UIText(ColourHintTextID));
        auto pick = std::make_unique<WEMEvent>(GroupColourEvent);
        // The slot is the only thing that tells the receiver which group's colour is meant; the
        // event names no target.
        pick->IntParameter = i;
        colour->ClickTemplate = std::move(pick);
    }
}

// ==== map-layer rows ====

std::unique_ptr<WEMEvent> KVX_LayerWindow::MakeMapLayerEvent(KVX_LayerDefinition* layer, int32_t action,
                                                             KVX_LayerGroup* group)
{
    // All map-layer controls go through this one manager handler, which tells them apart by the
    // action. The layer is the target, 0 for none, and the group's ID travels in IntParameters[0],
    // again 0 for none.
    auto event =
        std::make_unique<WEMEvent>(&KVX_LayerManager::HandleLayerItemEvent, layer ? layer->GetID() : 0, action);
    event->IntParameters[0] = group ? int32_t(group->GetID()) : 0;
    return event;
}

void KVX_LayerWindow::FillImageMapLayerPanel(TGui_Node* panel, KVX_LayerGroup* group)
{
    panel->HorizontalPadding = 0;
    panel->Clickable = true;
    // A right click beside the rows still reaches the manager, with the group but no layer.
    panel->RightClickTemplate = MakeMapLayerEvent(nullptr, ContextAction, group);
    std::vector<KVX_LayerDefinition*> layers;
    // Members of other types are passed over, so a group holding none of these layers counts as
    // empty below.
    if (group)
        for (KVX_Thingy* member : group->GetMembers())
            if (auto* layer = dynamic_cast<KVX_LayerDefinition*>(member)) layers.push_back(layer);
    // Covers a missing group as well as an empty one. Past this block group cannot be null, since
    // layers were found in it.
    if (layers.empty()) {
        auto* hint = new TGui_Text(panel);
        hint->SetText(UIText(EmptyStackTextID), true);
        hint->SetDescription("%s", UIText(EmptyStackHintTextID));
        hint->HintFromParent = true;
        hint->IgnoresMouse = true; // its right click is the panel's
        panel->SetDescription("%s", UIText(EmptyStackHintTextID));
        return;
    }
    const uint32_t current = group->GetCurrentLayerID();
    // Walked backwards, so the last member gets the top row: members A, B, C are listed as C, B,
    // A.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        KVX_LayerDefinition* layer = *it;
        const bool selected = layer->IsSelected();
        TGui_Button* row = MakeRow(panel, selected);
        row->ClickTemplate = MakeMapLayerEvent(layer, ClickAction, group);
        row->RightClickTemplate = MakeMapLayerEvent(layer, ContextAction, group);
        row->DropTemplate = MakeMapLayerEvent(layer, DropAction, group);
        row->DragTextSource = true;
        // The dragged text identifies the layer by ID: layer 57 gives "GenericLayer 57". Whatever
        // accepts the drop depends on this exact form.
        row->DragText = "GenericLayer " + std::to_string(layer->GetID());
        if (layer->GetID() == current) AddCurrentMarker(row);
        TGui_Button* state = AddStateButton(row, KVX_LayerManager::GetMapLayerStateIndex(layer));
        state->ClickTemplate = MakeMapLayerEvent(layer, StateAction, group);
        TGui_Text* name = AddName(row, layer->GetName(), 100, selected);
        name->ClickTemplate = MakeMapLayerEvent(layer, ClickAction, group);
        name->RightClickTemplate = MakeMapLayerEvent(layer, ContextAction, group);
        // A layer without blend types gets no box. The gauge keeps its fixed place at 174, so the
        // columns still line up.
        if (const int32_t types = layer->GetBlendTypeCount(); types > 0) {
            auto* box = new TGui_DropDownBox(row);
            box->SetPosition(124, 0);
            box->Width = 50;
            box->Height = 16;
            box->ValueWidth = 50;
            // The entries are made as the box opens: 12019 rebuilds every row after each click.
            if (TGui_Menu* menu = box->GetMenu()) {
                menu->OpenEvent = std::make_unique<WEMEvent>(&KVX_LayerWindow::FillBlendMenu, box->GetID(), -1);
                // The box is the event's target, so layer and group have to travel as parameters;
                // FillBlendMenu reads them from these same two places.
                menu->OpenEvent->IDParameters[0] = layer->GetID();
                menu->OpenEvent->IntParameters[0] = int32_t(group->GetID());
            }
            std::string text;
            layer->GetOwnBlendTypeShortName(text);
            // With the entries not made yet, the button's text is set by hand to show the present
            // blend type.
            if (box->ValueButton) box->ValueButton->SetText(text.c_str(), false);
            box->LinkItems = false;
        }
        auto* strength = new TGui_Gauge(row);
        strength->SetPosition(174, 0);
        strength->Width = 45;
        // Strength is shown in percent: a range of 0 to 1 becomes 0 to 100, without decimals.
        strength->Minimum = layer->GetMinStrength() * 100.0f;
        strength->Maximum = layer->GetMaxStrength() * 100.0f;
        strength->Decimals = 0;
        strength->ShowValue = true;
        strength->SetDescription("%s", UIText(StrengthHintTextID));
        // No value is set on the gauge here; it is tied to the layer's strength through this
        // event.
        strength->FloatBinding = MakeMapLayerEvent(layer, StrengthAction, group);
    }
}

bool KVX_LayerWindow::FillBlendMenu(WEMEvent* event)
{
    // Box and layer are looked up by ID when the menu opens, as either may have gone since the row
    // was built. A missing group is tolerated and is passed on as 0.
    auto* box = event ? GetThingyAs<TGui_DropDownBox>(event->GetTargetObjectID()) : nullptr;
    auto* layer = event ? GetThingyAs<KVX_LayerDefinition>(event->IDParameters[0]) : nullptr;
    KVX_LayerGroup* group = event ? FindLayerGroupByID(uint32_t(event->IntParameters[0])) : nullptr;
    if (!box || !layer) return false;
    // Emptied first, or each opening would add the same entries again.
    box->ClearItems();
    std::string text;
    for (int32_t k = 0; k < layer->GetBlendTypeCount(); ++k) {
        layer->GetBlendTypeName(k, text);
        auto choose = MakeMapLayerEvent(layer, BlendAction, group);
        // The entry's index is the blend type's number, so entries must stay in the layer's own
        // order.
        choose->IntParameter = k;
        box->AddItem(text.c_str(), std::move(choose), nullptr);
    }
    // Open before its entries came: laid out again for them.
    if (TGui_Menu* menu = box->GetMenu(); menu && menu->Visible) menu->UpdateLayout();
    return true;
}

// ==== map-layer menu ====

void KVX_LayerWindow::BuildMapLayerMenu(KVX_LayerGroup* group, TGui_Menu* menu)
{
    if (!menu) return;
    // Emptied before the group is tested, so a call without a group leaves no entries of an
    // earlier one behind.
    menu->DeleteChildren();
    if (!group) return;
    KVX_LayerDefinition* current = group->GetCurrentLayer();
    if (current) {
        // A heading showing the current layer's name; it has no event and so does nothing when
        // clicked.
        menu->AddItem(FillTextSlot(CurrentLayerTextID, current->GetName()).c_str(), nullptr, nullptr);
        menu->AddItem("-", nullptr, nullptr);
    }
    const bool anySelected = KVX_TreeGroup::CountSelected(group, true, false) > 0;
    // Offered even without a current layer, in which case the event's target is 0; this is how the
    // first layer of an empty group can be made.
    menu->AddItem(UIText(CreateTextID), MakeMapLayerEvent(current, NewLayerAction, group), nullptr);
    TGui_Node* rename = menu->AddItem(UIText(RenameTextID), MakeMapLayerEvent(current, RenameAction, group), nullptr);
    TGui_Node* remove =
        menu->AddItem(UIText(DeleteTextID), MakeMapLayerEvent(current, DeleteAction, group), UIText(DeleteHintTextID));
    // Both items need something selected in the group, although their events name the current
    // layer.
    if (rename) rename->SetEnabled(anySelected);
    if (remove) remove->SetEnabled(anySelected);
    menu->AddItem("-", nullptr, nullptr);
}

void KVX_LayerWindow::AddMergeVisibleLayersItem(KVX_LayerGroup* group, TGui_Menu* menu)
{
    if (!menu || !group) return;
    // A single layer that is not hidden is enough to enable the item; with none, it is still
    // listed but greyed.
    bool anyShown = false;
    for (KVX_Thingy* member : group->GetMembers())
        if (auto* layer = dynamic_cast<KVX_LayerDefinition*>(member); layer && !layer->IsHidden()) anyShown = true;
    TGui_Node* merge =
        menu->AddItem(UIText(MergeTextID), MakeMapLayerEvent(group->GetCurrentLayer(), MergeVisibleAction, group),
                      UIText(MergeHintTextID));
    if (merge) merge->SetEnabled(anyShown);
}

void KVX_LayerWindow::OpenLayerMenu(uint32_t layerGroupID)
{
    KVX_LayerGroup* group = FindLayerGroupByID(layerGroupID);
    if (!group || !MapLayerMenu) return;
    BuildMapLayerMenu(group, MapLayerMenu);
    // Merging is offered for the scene's own stack alone. It has to be added after
    // BuildMapLayerMenu, which empties the menu.
    if (group == SceneLayerStack()) AddMergeVisibleLayersItem(group, MapLayerMenu);
    TGui_Master* master = GetMaster();
    // Without a master the menu opens at 0, 0; otherwise at the last known pointer position.
    int x = 0, y = 0;
    if (master) {
        x = master->LastPointerX;
        y = master->LastPointerY;
    }
    MapLayerMenu->Popup(x, y, this);
}

// ==== display-group selection and handlers ====

bool KVX_LayerWindow::ClickDisplayGroup(WEMEvent* event, bool makeCurrent)
{
    KVX_LayerManager* layers = LayerManager();
    auto* clicked = event ? GetThingyAs<KVX_Thingy>(event->GetTargetObjectID()) : nullptr;
    if (!layers || !clicked) return false;
    // The slot becomes the current group: one outside the rows' range names no group.
    const int32_t slot = event->IntParameter;
    if (slot < 0 || slot >= UserGroupSlots) return false;
    // Shift extends the selection and Alt toggles the clicked group; the keys are read now, not
    // taken from the event.
    const bool range = WEMSystem().IsShiftDown(), toggle = WEMSystem().IsAltDown();
    // Group 0 is kept out of the tree because it is never selected together with the others by a
    // click: choosing it clears them, and choosing another clears it unless it is still current.
    KVX_Layer* all = layers->GetDisplayGroup(0);

    // The groups 1-29 in use, in slot order, as a tree the click selection walks. It does not
    // own them: they are taken out again before it goes.
    KVX_TopTreeGroup users;
    for (int32_t i = 1; i < UserGroupSlots; ++i)
        if (KVX_Layer* group = layers->GetDisplayGroup(i); group && group->IsEnabled()) users.AddMember(group);

    if (clicked == all) {
        for (KVX_Thingy* member : users.GetMembers()) member->SetSelected(false);
        // Worked out before group 0 becomes current, since that call changes its highlight, and
        // applied afterwards. This way an Alt click can leave it current but not highlighted.
        const bool selected = toggle ? !all->IsSelected() : true;
        layers->SetCurrentDisplayGroup(slot, false); // highlights what it makes current
        all->SetSelected(selected);
    } else {
        all->SetSelected(false);
        KVX_Layer* current = layers->GetDisplayGroup(layers->CurrentGroup);
        // The current group is the starting point: with group 3 current, a Shift click on 6 is
        // anchored at 3.
        if (toggle || (range && layers->CurrentGroup != 0)) users.SetAnchorID(current ? current->GetID() : 0);
        // While group 0 is current there is no starting point inside the tree, so Shift and Alt
        // are ignored and the click is a plain selection.
        if (layers->CurrentGroup == 0) users.Select(clicked->GetID(), false, false);
        else users.Select(clicked->GetID(), range, toggle);
        int selected = 0;
        for (KVX_Thingy* member : users.GetMembers()) selected += member->IsSelected() ? 1 : 0;
        // The current group moves only on a single selection that includes the clicked group. If a
        // Shift click leaves 3 to 6 selected, 3 stays current; an Alt click that deselects a group
        // does not make it current either.
        if (makeCurrent && selected <= 1 && clicked->IsSelected()) layers->SetCurrentDisplayGroup(slot, false);
        // The current group is highlighted again in any case, so toggling it off with Alt has no
        // lasting effect.
        if (KVX_Layer* now = layers->GetDisplayGroup(layers->CurrentGroup)) now->SetSelected(true);
    }
    users.ClearMembersEverywhere();
    PostEventID(LayerWindowEvent);
    return true;
}

bool KVX_LayerWindow::OnDisplayGroupClick(WEMEvent* event)
{
    return ClickDisplayGroup(event, true);
}

bool KVX_LayerWindow::OnDisplayGroupStateClick(WEMEvent* event)
{
    auto* group = event ? GetThingyAs<KVX_Thingy>(event->GetTargetObjectID()) : nullptr;
    if (!group) return false;
    // The command posted below names no group, so the clicked one must be in the selection first.
    // One already selected skips the click, which keeps a multiple selection whole.
    if (!group->IsSelected() && !ClickDisplayGroup(event, true)) return false;
    PostEventID(CycleGroupStateEvent);
    return true;
}

namespace {

bool PopDisplayGroupMenu(WEMEvent* event)
{
    KVX_MainWindow* window = GetActiveMainWindow();
    auto* source = event ? GetThingyAs<TGui_Node>(event->GetSourceObjectID()) : nullptr;
    if (!window || !source || !window->DisplayGroupsMenu) return false;
    // Built anew at each opening, so its entries can follow the selection just made.
    window->BuildDisplayGroupsMenu();
    // The event's position is relative to the clicked widget: a widget at ScreenX 300 clicked at
    // 12 opens the menu at 312.
    window->DisplayGroupsMenu->Popup(source->ScreenX + event->GetX(), source->ScreenY + event->GetY(), source);
    return true;
}

} // namespace

bool KVX_LayerWindow::OnDisplayGroupRightClick(WEMEvent* event)
{
    // The selection is brought up to date before the menu is built. With false, right-clicking one
    // of the groups 1 to 29 selects it without making it current.
    if (!ClickDisplayGroup(event, false)) return false;
    PopDisplayGroupMenu(event);
    return true;
}

bool KVX_LayerWindow::OnRightClick(WEMEvent* event)
{
    // A right click on the window's background opens the same menu and leaves the selection alone;
    // false when the window is gone or the menu could not be opened.
    return Resolve<KVX_LayerWindow>(event) && PopDisplayGroupMenu(event);
}
