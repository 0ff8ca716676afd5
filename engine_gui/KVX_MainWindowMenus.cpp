// The engine window's menu bar (File, Edit, Viewports, Help) and the menus of the scene's
// kinds, behind the viewport panels. Every item posts a numbered event; the menus whose
// items depend on the scene are rebuilt by their pop-up events just before they open.
//
// Map of this file:
//   items
//   the bar and the fixed menus
//   rebuilt menus
//   shading options of a display layer
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/KVX_ViewportPanel.h"

#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_NavigationManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"
#include "tools/KVX_Navigator.h"

namespace {

// ==== items ====

// A caption and hint pair of the catalogue and the event the item posts.
struct Item {
    // Catalogue number handed to UIText. A negative caption is what marks a divider; the other two
    // members are then not read.
    int Caption;
    // Negative for an item without a hint: AddItem then passes null instead of looking up a text.
    int Hint;
    int32_t Event;
};
// Shared divider row for the item lists. Its event 0 is not posted, because AddItem returns on the
// negative caption before it makes an event.
constexpr Item Separator = {-1, -1, 0};

TGui_MenuText* AddItem(TGui_Menu* menu, int caption, int hint, std::unique_ptr<WEMEvent> event)
{
    // A null event is allowed and makes a row that posts nothing itself: submenu entries and the
    // axes check item are added that way.
    return menu->AddItem(UIText(caption), std::move(event), hint >= 0 ? UIText(hint) : nullptr);
}

TGui_MenuText* AddItem(TGui_Menu* menu, const Item& item)
{
    if (item.Caption < 0) return menu->AddItem("-", nullptr, nullptr);
    // Each row gets a newly made event, since the menu takes it over through the unique_ptr; one
    // event cannot serve two rows.
    return AddItem(menu, item.Caption, item.Hint, std::make_unique<WEMEvent>(item.Event));
}

void AddItems(TGui_Menu* menu, std::initializer_list<Item> items)
{
    for (const Item& item : items) AddItem(menu, item);
}

void EnableItem(TGui_Node* node, bool enabled)
{
    // Takes the result of AddItem directly, so a row can be added and greyed in one expression; a
    // null node is passed over.
    if (node) node->SetEnabled(enabled);
}

// A navigation entry: the navigators' handler with its code.
std::unique_ptr<WEMEvent> NavigationEvent(int32_t code)
{
    // Carries a handler as well as a code, unlike the plain numbered events, so these rows cannot
    // be written as an Item and go through the longer AddItem.
    return std::make_unique<WEMEvent>(HandleNavigationMenuEvent, 0, code);
}

TGui_MenuText* AddSubmenu(TGui_Menu* menu, int caption, int hint, TGui_Menu* submenu)
{
    // No event of its own: the row only leads to the submenu attached below.
    TGui_MenuText* entry = AddItem(menu, caption, hint, nullptr);
    entry->SetSubMenu(submenu);
    entry->SubMenuOnHover = true;
    entry->SubMenuPlacement = 4;
    // The link back is kept as an id, not a pointer. It is set again each time the parent menu is
    // refilled, because the entry is then a new node.
    if (submenu) submenu->ParentMenuID = menu->GetID();
    return entry;
}

// The selected unions and the selected folders of a union tree.
void CountSelected(const KVX_TreeGroup* tree, int& unions, int& folders)
{
    // The two flags pick what is counted, unions or folders, so the tree is counted once for each.
    // A null tree gives 0 for both, which greys the rows that depend on them.
    unions = tree ? KVX_TreeGroup::CountSelected(tree, true, false) : 0;
    folders = tree ? KVX_TreeGroup::CountSelected(tree, false, true) : 0;
}

// The menus whose items depend on the scene: the event each posts as it opens, and the
// builder that event runs (the Maps menu comes with the tool menus).
struct OpenedMenu {
    int32_t Event;
    // A pointer to member, so the constant table needs no window: the menu is looked up in the
    // window at the moment of use.
    TGui_Menu* KVX_MainWindow::*Menu;
    // A plain function pointer, filled by lambdas without captures. The wrapper lets a builder
    // with an argument, such as BuildSelectMenu(true), share the table with the others.
    void (*Build)(KVX_MainWindow&);
};
// Read from two sides: BuildMenus gives each menu its opening event from here, and
// RebuildOpenedMenu finds the builder by the same number. A new scene-dependent menu needs a row
// here and a place in the creation loop of BuildMenus. Event numbers must stay unique, as the
// first match wins.
const OpenedMenu OpenedMenus[] = {
    {1005, &KVX_MainWindow::EditMenu, [](KVX_MainWindow& w) { w.BuildEditMenu(); }},
    {12008, &KVX_MainWindow::ObjectsMenu, [](KVX_MainWindow& w) { w.BuildObjectsMenu(); }},
    {12007, &KVX_MainWindow::SelectMenu, [](KVX_MainWindow& w) { w.BuildSelectMenu(true); }},
    {12006, &KVX_MainWindow::MorphsMenu, [](KVX_MainWindow& w) { w.BuildMorphsMenu(); }},
    {12011, &KVX_MainWindow::MapsMenu, [](KVX_MainWindow& w) { w.RebuildMapsMenu(); }},
    {12012, &KVX_MainWindow::DisplayGroupsMenu, [](KVX_MainWindow& w) { w.BuildDisplayGroupsMenu(); }},
    {12010, &KVX_MainWindow::MaterialsMenu, [](KVX_MainWindow& w) { w.BuildMaterialsMenu(); }},
    {12009, &KVX_MainWindow::GroupsMenu, [](KVX_MainWindow& w) { w.BuildGroupsMenu(); }},
    {12013, &KVX_MainWindow::ViewportsMenu, [](KVX_MainWindow& w) { w.BuildViewportsMenu(); }},
};

} // namespace

// ==== the bar and the fixed menus ====

void KVX_MainWindow::BuildMenus()
{
    // The master's own bar, so that its titles' hotkeys (Alt+F, ...) open their menus.
    EngineMenuBar = GetMenuBar();
    EngineMenuBar->DropShadow = false;
    // Every menu is created before the first row is added. The title buttons, the submenu entries
    // and the table loop below use these pointers, and that loop dereferences them without a test.
    for (TGui_Menu** menu : {&FileMenu, &EditMenu, &ViewportsMenu, &HelpMenu, &ObjectsMenu, &SelectMenu, &MorphsMenu,
                             &MapsMenu, &DisplayGroupsMenu, &MaterialsMenu, &GroupsMenu, &DisplayGroupOperationsMenu,
                             &ConfigurationMenu, &DisplayModeMenu, &ShadingOptionsMenu, &FramingMenu, &GeneralMenu})
        *menu = TGui_CreateMenu(this);
    for (const OpenedMenu& opened : OpenedMenus)
        (this->*opened.Menu)->OpenEvent = std::make_unique<WEMEvent>(opened.Event);

    struct Title {
        int Caption, Hint;
        char Key;
        TGui_Menu* Menu;
    };
    // Left edge of the next title; the buttons are placed side by side from 0.
    int x = 0;
    for (const Title& title : {Title{1, 787, 'f', FileMenu}, Title{13, 14, 'e', EditMenu},
                               Title{51, 52, 'v', ViewportsMenu}, Title{69, 70, 'h', HelpMenu}}) {
        TGui_Button* button =
            TGui_CreateMenuButton(EngineMenuBar, title.Menu, UIText(title.Caption), x, 0, UIText(title.Hint));
        // The key is given in lower case and combined with the Alt bit alone.
        button->HotkeyChar = title.Key;
        button->HotkeyModifiers = TGuiAltBit;
        // Uses the width the button has right after its creation, so with widths of 40 and 45 the
        // titles start at 0, 40 and 85.
        x += button->Width;
    }

    // File and Help have no row in OpenedMenus: they are filled once here and keep these items.
    AddItems(FileMenu, {{386, 387, 11008},
                        {268, 269, 11003},
                        {270, 271, 11012},
                        {281, 282, 11013},
                        Separator,
                        {3, 4, 11032},
                        {5, 6, 11033},
                        Separator,
                        {9, 10, 12027},
                        Separator,
                        {11, 12, 3001}});
    AddItems(HelpMenu, {{252, 253, 3002}, {1692, 1693, 3003}, {496, 497, 3005}, Separator, {550, 551, 12023}});
    // Has to follow the creation loop, since BuildEditMenu leaves out submenus that are still
    // null. Table menus not filled here get their rows when their opening event runs.
    BuildEditMenu();
    BuildObjectsMenu();
    BuildViewportsMenu();
    // Without the texture CloseIconID keeps the value it had.
    if (KVX_GL_Texture* close = FindTexture("CloseWindowButton")) CloseIconID = close->GetID();
}

// ==== rebuilt menus ====

bool KVX_MainWindow::RebuildOpenedMenu(int32_t openEvent)
{
    for (const OpenedMenu& opened : OpenedMenus) {
        if (opened.Event != openEvent) continue;
        // Runs before the layout below, so that the menu is measured with its new rows.
        if (opened.Build) opened.Build(*this);
        // Opened before its event ran: laid out again for what it holds now.
        if (TGui_Menu* menu = this->*opened.Menu; menu && menu->Visible) menu->UpdateLayout();
        // True means the event belongs to a menu of the table, not that rows were added: a builder
        // may have returned early for want of a manager or a current object.
        return true;
    }
    return false;
}

void KVX_MainWindow::BuildEditMenu()
{
    TGui_Menu* menu = EditMenu;
    if (!menu) return;
    // Removes the old rows, including the entries that lead to submenus. The submenus were created
    // on the window, so the new entries can point at the same ones again.
    menu->DeleteChildren();
    // The managers may be null. The rows are added all the same, and the undo and redo rows are
    // then greyed.
    KVX_WorkerManager* managers = GetManagers();
    const KVX_UndoManager* undo = managers ? managers->UndoManager : nullptr;
    const KVX_NavigationManager* navigation = managers ? managers->NavigationManager : nullptr;
    EnableItem(AddItem(menu, {15, 16, 1028}), undo && undo->CanUndo());
    EnableItem(AddItem(menu, {327, 328, 1029}), undo && undo->CanRedo());
    AddItem(menu, Separator);
    // Navigation steps have a history apart from the scene's undo list, so these two rows can be
    // live while the two above are greyed, and the reverse.
    EnableItem(AddItem(menu, 961, 962, NavigationEvent(536261)), navigation && navigation->CanUndoNavigation());
    EnableItem(AddItem(menu, 963, 964, NavigationEvent(536262)), navigation && navigation->CanRedoNavigation());
    AddItem(menu, Separator);
    struct Sub {
        int Caption, Hint;
        TGui_Menu* Menu;
    };
    // Only the entries are made here. What each submenu holds is left to its own builder, run by
    // the event the submenu posts when it opens.
    for (const Sub& sub :
         {Sub{165, 166, ObjectsMenu}, Sub{167, 168, SelectMenu}, Sub{199, 200, MorphsMenu}, Sub{254, 255, MapsMenu},
          Sub{124, 125, DisplayGroupsMenu}, Sub{1371, 1372, MaterialsMenu}, Sub{1373, 1374, GroupsMenu}})
        if (sub.Menu) AddSubmenu(menu, sub.Caption, sub.Hint, sub.Menu);
    AddItems(menu, {Separator, {23, 24, 6011}, {25, 26, 6012}, Separator, {27, 28, 6013}, {29, 30, 6014}});
}

void KVX_MainWindow::BuildObjectsMenu()
{
    if (!ObjectsMenu) return;
    ObjectsMenu->DeleteChildren();
    AddItems(ObjectsMenu, {{321, 322, 4001}, {563, 564, 4002}, {314, 315, 4004}});
}

// Without withEditItems the menu ends after the preset rows; the opening event asks for the full
// form.
void KVX_MainWindow::BuildSelectMenu(bool withEditItems)
{
    if (!SelectMenu) return;
    SelectMenu->DeleteChildren();
    KVX_WorkerManager* managers = GetManagers();
    int presets = 0, folders = 0;
    if (managers && managers->SelectionManager)
        CountSelected(managers->SelectionManager->GetSelectionTree(), presets, folders);
    // Rows that also work on folders test this, the others need a preset. With one folder and no
    // preset selected, 6005 and 6007 are enabled while 6022 and 6020 are greyed.
    const bool any = presets || folders;
    AddItems(SelectMenu, {{310, 311, 6002}, {312, 313, 6003}, Separator});
    EnableItem(AddItem(SelectMenu, {940, 941, 6022}), presets > 0);
    EnableItem(AddItem(SelectMenu, {563, 564, 6005}), any);
    AddItem(SelectMenu, {276, 277, 6021});
    EnableItem(AddItem(SelectMenu, {314, 315, 6007}), any);
    EnableItem(AddItem(SelectMenu, {334, 335, 6020}), presets > 0);
    if (!withEditItems) return;
    AddItems(SelectMenu, {Separator,
                          {17, 18, 6008},
                          {19, 20, 6009},
                          Separator,
                          {31, 32, 6015},
                          {33, 34, 6016},
                          {1174, 1175, 6018},
                          {1176, 1177, 6019},
                          {771, 772, 6017},
                          {21, 22, 6010}});
}

void KVX_MainWindow::BuildMorphsMenu()
{
    if (!MorphsMenu) return;
    MorphsMenu->DeleteChildren();
    KVX_WorkerManager* managers = GetManagers();
    int morphs = 0, folders = 0;
    if (managers && managers->MorphManager) CountSelected(managers->MorphManager->GetMorphTree(), morphs, folders);
    AddItems(MorphsMenu, {{306, 307, 5001}, {308, 309, 5002}, Separator});
    // A selected folder is enough for this row and the next, but 5008 needs a morph: with 0 morphs
    // and 2 folders selected it is greyed and the other two are enabled.
    EnableItem(AddItem(MorphsMenu, {563, 564, 5005}), morphs || folders);
    EnableItem(AddItem(MorphsMenu, {314, 315, 5007}), morphs || folders);
    EnableItem(AddItem(MorphsMenu, {331, 332, 5008}), morphs > 0);
    AddItems(MorphsMenu, {{336, 337, 5009}, {951, 952, 5010}});
}

void KVX_MainWindow::BuildMaterialsMenu()
{
    if (!MaterialsMenu) return;
    MaterialsMenu->DeleteChildren();
    // These rows do not look at the scene, so they stay enabled whatever is selected.
    AddItems(MaterialsMenu, {{220, 221, 9001},
                             Separator,
                             {1367, 1368, 9003},
                             {222, 223, 9005},
                             {224, 225, 9004},
                             Separator,
                             {300, 301, 9006},
                             {302, 303, 9007}});
}

void KVX_MainWindow::BuildGroupsMenu()
{
    if (!GroupsMenu) return;
    GroupsMenu->DeleteChildren();
    AddItems(GroupsMenu,
             {{1359, 1360, 10001}, Separator, {1369, 1370, 10003}, {1361, 1362, 10005}, {1363, 1364, 10004}});
}

void KVX_MainWindow::BuildDisplayGroupsMenu()
{
    TGui_Menu* menu = DisplayGroupsMenu;
    if (!menu) return;
    menu->DeleteChildren();
    KVX_WorkerManager* managers = GetManagers();
    KVX_LayerManager* layers = managers ? managers->LayerManager : nullptr;
    // The menu is already cleared at this point, so without a layer manager or a current group it
    // opens empty instead of showing old rows.
    if (!layers) return;
    KVX_Layer* current = layers->GetCurrentDisplayGroup();
    if (!current) return;
    // Group number 0 is treated apart: while it is current, 8002, 8004 and the four operations are
    // greyed.
    const int k = current->Number;
    int highlighted = 0;
    // Walks the 30 group slots; a slot without a group gives null and is skipped.
    for (int g = 0; g < 30; ++g)
        if (const KVX_Layer* group = layers->GetDisplayGroup(g); group && group->IsSelected()) ++highlighted;
    // Text 1331 serves for none or one highlighted group, 1347 for two or more. The current
    // group's name is filled in first, the count after it.
    std::string line = FillTextSlot(highlighted < 2 ? 1331 : 1347, current->GetName());
    // The count is put in by text replacement, not by a format call, so a text without "%d" is
    // left as it is. With three groups highlighted, "%d" becomes "3".
    if (const size_t count = line.find("%d"); count != std::string::npos)
        line.replace(count, 2, std::to_string(highlighted));
    menu->AddItem(line.c_str(), nullptr, nullptr);
    AddItem(menu, Separator);
    AddItem(menu, {1332, 1333, 8003});
    EnableItem(AddItem(menu, {222, 223, 8002}), k != 0);
    EnableItem(AddItem(menu, {1334, 1335, 8004}), k != 0);
    AddItem(menu, Separator);
    TGui_Menu* operations = DisplayGroupOperationsMenu;
    // Cleared separately, because emptying the parent menu removes only the entry that leads here.
    operations->DeleteChildren();
    AddSubmenu(menu, 1375, 1376, operations);
    for (const Item& item :
         {Item{703, 704, 8005}, Item{705, 706, 8006}, Separator, Item{707, 708, 8007}, Item{709, 710, 8008}}) {
        if (item.Caption < 0) {
            AddItem(operations, item);
            continue;
        }
        auto event = std::make_unique<WEMEvent>(item.Event);
        // The operations carry the number of the group that was current when the menu was built,
        // so the event must be made here instead of through the plain Item form.
        event->IntParameters[0] = k;
        EnableItem(AddItem(operations, item.Caption, item.Hint, std::move(event)), k != 0);
    }
    AddItems(menu, {Separator, {711, 712, 8009}, {713, 714, 8010}});
}

void KVX_MainWindow::BuildViewportsMenu()
{
    TGui_Menu* menu = ViewportsMenu;
    if (!menu) return;
    menu->DeleteChildren();
    KVX_ViewportManager* views = GetViewportManager();
    KVX_Viewport* viewport = views ? views->GetCurrentViewport() : nullptr;
    // Returns with the menu cleared but its submenus untouched; they cannot be reached until the
    // entries are added again.
    if (!viewport) return;
    menu->AddItem(FillTextSlot(119, viewport->GetName()).c_str(), nullptr, nullptr);
    AddItem(menu, Separator);

    ConfigurationMenu->DeleteChildren();
    AddSubmenu(menu, 506, 507, ConfigurationMenu);
    struct Layout {
        int Caption, Hint, Number;
    };
    // Number is what the event carries and does not follow the order of the rows: layout 5 comes
    // first, then a divider, then 0 to 4.
    for (const Layout& layout : {Layout{510, 511, 5}, Layout{-1, -1, -1}, Layout{512, 513, 0}, Layout{514, 515, 1},
                                 Layout{516, 517, 2}, Layout{518, 519, 3}, Layout{520, 521, 4}}) {
        if (layout.Caption < 0) {
            AddItem(ConfigurationMenu, Separator);
            continue;
        }
        auto event = std::make_unique<WEMEvent>(7035);
        event->SetIntParameter(layout.Number);
        AddItem(ConfigurationMenu, layout.Caption, layout.Hint, std::move(event));
    }

    AddSubmenu(menu, 137, 139, DisplayModeMenu);
    const KVX_ViewportPanel* panel = GetCurrentViewportPanel();
    // Passes the panel's id when the current viewport has a panel, otherwise the viewport's own
    // id.
    FillViewportDisplayModeMenu(DisplayModeMenu, viewport, panel ? panel->GetID() : viewport->GetID(), nullptr);

    AddSubmenu(menu, 667, 668, ShadingOptionsMenu);
    // Passes the address of the viewport's own settings. LayerDisplayMenu recognises the main
    // viewport by comparing that address, so a copy would not be recognised.
    LayerDisplayMenu(ShadingOptionsMenu, &viewport->GetDisplaySettings(), true);

    FramingMenu->DeleteChildren();
    AddSubmenu(menu, 1377, 1378, FramingMenu);
    AddItems(FramingMenu, {{45, 46, 7024},
                           {47, 48, 7023},
                           {49, 50, 7025},
                           Separator,
                           {126, 988, 7026},
                           {127, 988, 7027},
                           {128, 988, 7028},
                           Separator,
                           {129, 990, 7029},
                           {130, 990, 7030},
                           {131, 990, 7031}});

    GeneralMenu->DeleteChildren();
    AddSubmenu(menu, 1379, 1380, GeneralMenu);
    AddItems(
        GeneralMenu,
        {{1218, 1219, 1035}, {1273, 1219, 1036}, {1698, 1699, 1037}, {1700, 1701, 1038}, {759, 760, 1039}, Separator});
    TGui_MenuText* axes = AddItem(GeneralMenu, 981, 982, nullptr);
    // The check mark is tied to event 2022 through BoolBinding, so no state is set here, unlike
    // the toggles of LayerDisplayMenu, which set Down themselves.
    axes->ShowsCheck = true;
    axes->BoolBinding = std::make_unique<WEMEvent>(2022);

    AddItems(menu, {Separator, {136, 509, 12026}, Separator});
    AddItem(menu, 965, 966, NavigationEvent(536259));
    AddItem(menu, 967, 968, NavigationEvent(536260));
    AddItem(menu, 969, 970, NavigationEvent(536257));
    AddItem(menu, 971, 972, NavigationEvent(536258));
    AddItem(menu, Separator);
    // The test for a panel is needed: GetMaximizedPanel gives null while the panels are arranged,
    // and two nulls would compare equal and count as maximised.
    const bool maximized = panel && panel == GetMaximizedPanel();
    auto toggle = std::make_unique<WEMEvent>(7036);
    toggle->IntParameters[0] = 0;
    // One row serves both directions with the same event; only the caption changes, and the one
    // for maximising names the viewport.
    const std::string caption = maximized ? std::string(UIText(157)) : FillTextSlot(156, viewport->GetName());
    menu->AddItem(caption.c_str(), std::move(toggle), UIText(786));
}

// ==== shading options of a display layer ====

void LayerDisplayMenu(TGui_Menu* menu, KVX_Layer* layer, bool clear)
{
    // Tested before the menu, so a missing layer is reported even when there is no menu to fill.
    if (!layer) {
        WEMSystem().ShowError("%s", "Layer == NULL in LayerDisplayMenu()");
        return;
    }
    if (!menu) return;
    // With clear false the toggles are appended to the rows the menu already holds.
    if (clear) menu->DeleteChildren();
    KVX_WorkerManager* managers = GetManagers();
    const KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    // Viewport 0 is the main one. If it cannot be found, the layer counts as an ordinary one and
    // its toggles are not greyed on that account.
    const KVX_Viewport* mainViewport = views ? views->GetViewport(0) : nullptr;
    // The main viewport's settings are what the others follow.
    const bool isMain = mainViewport && &mainViewport->GetDisplaySettings() == layer;
    auto toggle = [&](int caption, int hint, int32_t bit, bool enabled) {
        // The layer travels in the event by its id, and the flag to change as a bit mask in the
        // first parameter.
        auto event = std::make_unique<WEMEvent>(layer->GetID(), 8011);
        event->IntParameters[0] = bit;
        event->IntParameters[1] = 1;
        TGui_MenuText* item = AddItem(menu, caption, hint, std::move(event));
        item->ShowsCheck = true;
        // The check shows the flag as it was when the menu was filled; a later change shows after
        // the next fill.
        item->Down = (layer->DisplayFlags & bit) != 0;
        item->SetEnabled(enabled);
    };
    // Stays enabled while the layer follows the main viewport, as it is the row that ends the
    // following. For the main viewport it is greyed like the rest.
    toggle(39, 40, KVX_Layer::UseViewportDefault, !isMain);
    AddItem(menu, Separator);
    // With UseViewportDefault set this is false and the five toggles below are greyed, yet their
    // checks still show the layer's own bits, not those of the main viewport.
    const bool own = !(layer->DisplayFlags & KVX_Layer::UseViewportDefault);
    toggle(718, 719, KVX_Layer::Smooth, own && !isMain);
    toggle(724, 725, KVX_Layer::WireFrameOverlay, own && !isMain);
    toggle(726, 727, KVX_Layer::VertexOverlay, own && !isMain);
    toggle(1216, 1217, KVX_Layer::UseLighting, own && !isMain);
    toggle(728, 729, KVX_Layer::Filter, own && !isMain);
}
