// Map of this file:
//   item tests      which manager item asks for which page
//   the tables      secondary menus, action panel modes, item, import and export pages
//   look-ups
#include "gui/panels/PageTable.h"

#include "gui/panels/BrushPanels.h"
#include "gui/panels/ExportPanels.h"
#include "gui/panels/GroupPanels.h"
#include "gui/panels/ImportPanels.h"
#include "gui/panels/ManagerTreePanel.h"
#include "gui/panels/MapPanels.h"
#include "gui/panels/MaterialPanels.h"
#include "gui/panels/MenuPanels.h"
#include "gui/panels/PreferencesPanels.h"
#include "gui/panels/ScenePanels.h"
#include "gui/panels/ToolControlPanels.h"
#include "gui/panels/ToolPanels.h"
#include "gui/panels/ViewportPanels.h"
#include "tools/KVX_ToolManager.h"

#include "core/HotkeyInfo.h"
#include "core/KVX_Application.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_Preset.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/KVX_MaterialManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMGroup2.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UtilityManager.h"

#include <algorithm>

namespace KVX::GUI {

namespace {

// ==== item tests ====

template <class T>
bool Is(const KVX_Thingy* item)
{
    // The cast gives null for a null item, so the test is then false. It also accepts classes
    // derived from T, which is why the order of the item page rows can matter.
    return dynamic_cast<const T*>(item) != nullptr;
}

// The manager tree an item's top tree group must be; null without the engine.
template <class Manager, class Tree>
const KVX_Thingy* TreeOf(Manager* KVX_WorkerManager::*manager, Tree* (Manager::*tree)() const)
{
    // The two member pointers let one function serve the different managers: the first picks the
    // manager, the second is the getter called on it. The root is fetched on each call and not
    // kept, so a tree replaced since the last look-up is compared by its new pointer.
    const KVX_WorkerManager* managers = GetManagers();
    const Manager* m = managers ? managers->*manager : nullptr;
    return m ? (m->*tree)() : nullptr;
}

// Compares identity, not type: the item's top group must be the very object the manager returns.
// The null check on tree is needed because TreeOf also gives null without the engine; two nulls
// would otherwise match, and an item that is no tree group would pass the first test that asks.
template <class Manager, class Tree>
bool IsTree(const KVX_Thingy* tree, Manager* KVX_WorkerManager::*manager, Tree* (Manager::*of)() const)
{
    return tree && tree == TreeOf(manager, of);
}

// The pattern of these tests: an item passes by its own type, or as a tree group whose top is the
// manager's root. The root and the folders at any depth below it thus get the same page as the
// entries they hold.
bool ShowsHotkey(const KVX_Thingy* item, const KVX_Thingy* tree)
{
    return Is<HotkeyInfo>(item) || IsTree(tree, &KVX_WorkerManager::HotkeyManager, &KVX_HotkeyManager::GetHotkeyTree);
}

bool ShowsObject(const KVX_Thingy* item, const KVX_Thingy* tree)
{
    return Is<KVX_Object>(item) || IsTree(tree, &KVX_WorkerManager::ObjectManager, &KVX_ObjectManager::GetObjectTree);
}

// The three preset tests ask the same manager and differ in the tree they compare with, so a
// preset folder gets its page from the tree it hangs in.
bool ShowsBrushTilePreset(const KVX_Thingy* item, const KVX_Thingy* tree)
{
    return Is<KVX_BrushTilePreset>(item) ||
           IsTree(tree, &KVX_WorkerManager::PresetManager, &KVX_PresetManager::GetBrushTilePresetTree);
}

bool ShowsViewportPreset(const KVX_Thingy* item, const KVX_Thingy* tree)
{
    return Is<KVX_ViewportPresetB>(item) ||
           IsTree(tree, &KVX_WorkerManager::PresetManager, &KVX_PresetManager::GetViewportPresetTree);
}

bool ShowsToolPreset(const KVX_Thingy* item, const KVX_Thingy* tree)
{
    return Is<KVX_ToolPreset>(item) ||
           IsTree(tree, &KVX_WorkerManager::PresetManager, &KVX_PresetManager::GetToolPresetTree);
}

bool ShowsMorph(const KVX_Thingy* item, const KVX_Thingy* tree)
{
    return Is<KVX_MorphUnion>(item) || IsTree(tree, &KVX_WorkerManager::MorphManager, &KVX_MorphManager::GetMorphTree);
}

bool ShowsSelection(const KVX_Thingy* item, const KVX_Thingy* tree)
{
    return Is<KVX_SelectionUnion>(item) ||
           IsTree(tree, &KVX_WorkerManager::SelectionManager, &KVX_SelectionManager::GetSelectionTree);
}

bool ShowsMaterial(const KVX_Thingy* item, const KVX_Thingy* tree)
{
    return Is<TWEMMaterial>(item) ||
           IsTree(tree, &KVX_WorkerManager::MaterialManager, &KVX_MaterialManager::GetMaterialTree);
}

// A channel is known by its type alone. The unused second parameter stays so that the function
// fits the Shows pointer of the table; a folder of the material tree is caught by ShowsMaterial.
bool ShowsMaterialChannel(const KVX_Thingy* item, const KVX_Thingy*)
{
    return Is<TWEMMaterialChannel>(item);
}

bool ShowsDisplayGroup(const KVX_Thingy* item, const KVX_Thingy* tree)
{
    return Is<KVX_Layer>(item) ||
           IsTree(tree, &KVX_WorkerManager::LayerManager, &KVX_LayerManager::GetDisplayGroupTree);
}

// This test and ShowsMapLayer both go to the map manager but compare with different roots, the map
// tree here and the layer stack there. Swapping the getters would send folders to the wrong page
// while single maps and layers still worked.
bool ShowsImageMap(const KVX_Thingy* item, const KVX_Thingy* tree)
{
    return Is<TWEMMaterialMapSource>(item) || IsTree(tree, &KVX_WorkerManager::MapManager, &KVX_MapManager::GetMapTree);
}

bool ShowsMapLayer(const KVX_Thingy* item, const KVX_Thingy* tree)
{
    return Is<KVX_MapLayer>(item) || IsTree(tree, &KVX_WorkerManager::MapManager, &KVX_MapManager::GetLayerStack);
}

// The root of the polygon groups belongs to the utility manager, not to a manager of their own.
bool ShowsPolygonGroup(const KVX_Thingy* item, const KVX_Thingy* tree)
{
    return Is<TWEMGroup2>(item) || IsTree(tree, &KVX_WorkerManager::UtilityManager, &KVX_UtilityManager::GetGroupTree);
}

// The top of a tree group's tree (the manager's root); null for anything else.
const KVX_Thingy* TopTreeGroupOf(const KVX_Thingy* item)
{
    // An item that is no tree group has no top here and can be recognised by its type only.
    const auto* group = dynamic_cast<const KVX_TreeGroup*>(item);
    // Climbs until a group has no parent. For a root holding A, which holds B, both A and B give
    // the root, and the root gives itself. The walk ends only if the parent chain has no cycle.
    if (!group) return nullptr;
    while (const KVX_TreeGroup* parent = group->GetParentGroup()) group = parent;
    return group;
}

// ==== page factories ====

template <class Page>
BaseWindowUtilitiesPanel* Make(wxWindow* column)
{
    // The column is the wxWidgets parent and destroys the page with itself, so nobody deletes the
    // returned pointer while the column lives. The page class needs a constructor that takes just
    // the parent.
    return new Page(column);
}

// The selection page in its item form or as the "Select..." menu.
template <bool Menu>
BaseWindowUtilitiesPanel* MakeSelectionPage(wxWindow* column)
{
    // A plain function pointer carries no extra argument, so the form is fixed as a template
    // parameter and each form becomes a factory of its own.
    return new SelectionPanel(column, Menu);
}

// The tool manager's list of that member; no page without the engine.
template <KVX_ToolList* KVX_ToolManager::*List>
BaseWindowUtilitiesPanel* MakeToolList(wxWindow* column)
{
    // The table row holds only a member pointer; the list itself is looked up when the page is
    // made. The table can therefore exist before the engine does.
    const KVX_WorkerManager* managers = GetManagers();
    KVX_ToolList* list = managers && managers->ToolManager ? managers->ToolManager->*List : nullptr;
    // A row with a factory can still yield no page, so callers must accept null from Make as well
    // as a null Make.
    return list ? new ToolListPanel(column, list) : nullptr;
}

// The new-map page (mode 0) or the resize page (mode 1).
template <int Mode>
BaseWindowUtilitiesPanel* MakeResizeMap(wxWindow* column)
{
    auto* page = new ResizeImageMapPanel(column);
    // The mode is set before the page is handed back, so it is in place when the caller goes on to
    // fill the page.
    page->SetMode(Mode);
    return page;
}

// ==== the tables ====
// To add a page: its class under gui/panels/, and a row naming it and its factory in the
// table of the place it shows in (a secondary menu, an action panel mode, a manager item
// with the test that picks it, an import type or export format); a mode or menu number
// also needs the command that selects it (gui/CommandTable.cpp).

const SecondaryMenuPage SecondaryMenus[] = {
    {1000, "OnSelectSecondaryMenu_None", nullptr, nullptr},
    {1001, "OnSelectSecondaryMenu_File", "FileMenuPanel", Make<FileMenuPanel>},
    {1002, "OnSelectSecondaryMenu_Edit", "EditMenuPanel", Make<EditMenuPanel>},
    {1003, "OnSelectSecondaryMenu_Viewport", "ViewportMenuPanel", Make<ViewportMenuPanel>},
    {1004, "OnSelectSecondaryMenu_Help", "HelpMenuPanel", Make<HelpMenuPanel>},
    {1005, "OnSelectSecondaryMenu_Navigation", "ToolListPanel", MakeToolList<&KVX_ToolManager::NavigateTransformTools>},
    {1006, "OnSelectSecondaryMenu_Transforms", "ToolListPanel", MakeToolList<&KVX_ToolManager::TransformationTools>},
    {1007, "OnSelectSecondaryMenu_PaintBrushes", "ToolListPanel", MakeToolList<&KVX_ToolManager::PaintTools>},
    {1008, "OnSelectSecondaryMenu_Deformers", "ToolListPanel", MakeToolList<&KVX_ToolManager::DeformationTools>},
    {1009, "OnSelectSecondaryMenu_Selection", "ToolListPanel", MakeToolList<&KVX_ToolManager::SelectionTools>},
    {1010, "OnSelectSecondaryMenu_MoreTools", "ToolListPanel", MakeToolList<&KVX_ToolManager::UtilityTools>},
    {1011, "OnSelectSecondaryMenu_Manager", "ManagerTreePanel", Make<ManagerTreePanel>},
    {1012, "OnSelectSecondaryMenu_BrushControl", "BrushControlPanel", Make<BrushControlPanel>},
    {1013, "OnSelectSecondaryMenu_AdditionalToolOptions", "AdditionalToolOptionsPanel",
     Make<AdditionalToolOptionsPanel>},
    {1014, "OnSelectSecondaryMenu_Preferences", "PreferencesPanel", Make<PreferencesPanel>},
};

// Rows that leave out the last field take their own page. Modes 2, 11 and 12 carry a text in Page
// but no factory, so a caller must look at From before it calls Make. Modes 0, 18 and 20 to 25
// have neither page nor factory.
const ActionPanelPage ActionPanelModes[] = {
    {0, "SetActionPanelMode_Blank", nullptr, nullptr},
    {1, "SetActionPanelMode_CurrentTool", "ToolPanel", Make<ToolPanel>},
    {2, "SetActionPanelMode_SelectedManagerItem", "(the item page table)", nullptr, ModePage::Item},
    {3, "SetActionPanelMode_NewImageMapDialog", "ResizeImageMapPanel", MakeResizeMap<ResizeImageMapPanel::NewMap>},
    {4, "SetActionPanelMode_ResizeImageMapDialog", "ResizeImageMapPanel",
     MakeResizeMap<ResizeImageMapPanel::ResizeMaps>},
    {5, "SetActionPanelMode_ViewportConfiguration", "ViewportConfigurationMenuPanel",
     Make<ViewportConfigurationMenuPanel>},
    {6, "SetActionPanelMode_ViewportDisplayMode", "ViewportDisplayMenuPanel", Make<ViewportDisplayMenuPanel>},
    {7, "SetActionPanelMode_ViewportShadingOptions", "ViewportShadingMenuPanel", Make<ViewportShadingMenuPanel>},
    {8, "SetActionPanelMode_ViewportFramingOptions", "ViewportFramingMenuPanel", Make<ViewportFramingMenuPanel>},
    {9, "SetActionPanelMode_ViewportGeneralOptions", "ViewportGeneralMenuPanel", Make<ViewportGeneralMenuPanel>},
    {10, "SetActionPanelMode_ViewportRenderOptions", "ViewportRenderMenuPanel", Make<ViewportRenderMenuPanel>},
    {11, "SetActionPanelMode_ImportOptions", "(the import page table)", nullptr, ModePage::Import},
    {12, "SetActionPanelMode_ExportOptions", "(the export page table)", nullptr, ModePage::Export},
    {13, "SetActionPanelMode_Control", "ControlToolPanel", Make<ControlToolPanel>},
    {14, "SetActionPanelMode_Symmetry", "SymmetryPanel", Make<SymmetryPanel>},
    {15, "SetActionPanelMode_Tablet", "TabletPanel", Make<TabletPanel>},
    {16, "SetActionPanelMode_MouseWheel", "MouseWheelPanel", Make<MouseWheelPanel>},
    {17, "SetActionPanelMode_PaintChannels", "PaintChannelsPanel", Make<PaintChannelsPanel>},
    {18, "EditSubmenuObjects", nullptr, nullptr},
    {19, "EditSubmenuSelect", "SelectionPanel (menu form)", MakeSelectionPage<true>},
    {20, "EditSubmenuMorphs", nullptr, nullptr},
    {21, "EditSubmenuMaps", nullptr, nullptr},
    {22, "EditSubmenuMapLayers", nullptr, nullptr},
    {23, "EditSubmenuDisplayGroups", nullptr, nullptr},
    {24, "EditSubmenuMaterials", nullptr, nullptr},
    {25, "EditSubmenuGroups", nullptr, nullptr},
    {26, "GeneralOptions", "GeneralOptionsPanel", Make<GeneralOptionsPanel>},
};

// Row order decides when several tests would pass. A row for a derived class belongs above the row
// of its base, or the base's page would take its items.
constexpr ItemPageTest ItemPages[] = {
    {"HotkeyPanel", ShowsHotkey, Make<HotkeyPanel>},
    {"ObjectPanel", ShowsObject, Make<ObjectPanel>},
    {"BrushTilePresetPanel", ShowsBrushTilePreset, Make<BrushTilePresetPanel>},
    {"ViewportPresetPanel", ShowsViewportPreset, Make<ViewportPresetPanel>},
    {"ToolPresetPanel", ShowsToolPreset, Make<ToolPresetPanel>},
    {"MorphPanel", ShowsMorph, Make<MorphPanel>},
    {"SelectionPanel (item form)", ShowsSelection, MakeSelectionPage<false>},
    {"MaterialPanel", ShowsMaterial, Make<MaterialPanel>},
    {"MaterialChannelPanel", ShowsMaterialChannel, Make<MaterialChannelPanel>},
    {"DisplayGroupPanel", ShowsDisplayGroup, Make<DisplayGroupPanel>},
    {"ImageMapPanel", ShowsImageMap, Make<ImageMapPanel>},
    {"ImageMapLayerPanel", ShowsMapLayer, Make<ImageMapLayerPanel>},
    {"GroupPanel", ShowsPolygonGroup, Make<GroupPanel>},
};

// Import type 4 (a display-group set) has no page: the menu frame imports it at once.
constexpr FilePage Imports[] = {
    {0, "ImportPanel_ImageMap", Make<ImportPanel_ImageMap>}, {1, "ImportPanel_OBJ", Make<ImportPanel_OBJ>},
    {2, "ImportPanel_SelSet", Make<ImportPanel_SelSet>},     {3, "ImportPanel_MorSet", Make<ImportPanel_MorSet>},
    {5, "ImportPanel_CR2", Make<ImportPanel_CR2>},
};

// Types 0 to 5 stand for the same kinds as the import types, and 6 to 8 exist for export alone.
// Unlike the import table this one has a row for type 4.
constexpr FilePage Exports[] = {
    {0, "ExportPanel_ImageMaps", Make<ExportPanel_ImageMaps>},
    {1, "ExportPanel_OBJ", Make<ExportPanel_OBJ>},
    {2, "ExportPanel_SelectionSet", Make<ExportPanel_SelectionSet>},
    {3, "ExportPanel_MorphSet", Make<ExportPanel_MorphSet>},
    {4, "ExportPanel_DisplayGroupSet", Make<ExportPanel_DisplayGroupSet>},
    {5, "ExportPanel_CR2", Make<ExportPanel_CR2>},
    {6, "ExportPanel_SculptedPrim", Make<ExportPanel_SculptedPrim>},
    {7, "ExportPanel_MOR", Make<ExportPanel_MOR>},
    {8, "ExportPanel_MAT", Make<ExportPanel_MAT>},
};

} // namespace

// ==== look-ups ====

std::span<const SecondaryMenuPage> SecondaryMenuPages()
{
    // The five spans view tables with static storage: nothing is copied, and the rows stay valid
    // for the whole run of the program.
    return SecondaryMenus;
}

std::span<const ActionPanelPage> ActionPanelPages()
{
    return ActionPanelModes;
}

std::span<const ItemPageTest> ItemPageTests()
{
    return ItemPages;
}

std::span<const FilePage> ImportPages()
{
    return Imports;
}

std::span<const FilePage> ExportPages()
{
    return Exports;
}

const SecondaryMenuPage* FindSecondaryMenuPage(int menu)
{
    // The number is compared with each row and not used as an index, so rows may be reordered or
    // left out. The result points into the table; callers neither own nor free it.
    for (const SecondaryMenuPage& row : SecondaryMenus)
        if (row.Menu == menu) return &row;
    return nullptr;
}

// A row found is not yet a page: mode 18 gives a row whose Make is null, while mode 27 gives no
// row at all.
const ActionPanelPage* FindActionPanelPage(int mode)
{
    for (const ActionPanelPage& row : ActionPanelModes)
        if (row.Mode == mode) return &row;
    return nullptr;
}

// The caller chooses the table, and the same number can differ between them: type 4 gives null
// with ImportPages() and the display group row with ExportPages(). The returned pointer lives as
// long as the array behind the span.
const FilePage* FindFilePage(std::span<const FilePage> pages, int type)
{
    for (const FilePage& row : pages)
        if (row.Type == type) return &row;
    return nullptr;
}

const ItemPageTest* FindItemPage(const KVX_Thingy* item)
{
    if (!item) return nullptr;
    // The climb to the top is done once and its result handed to each test. A plain folder two
    // levels below the morph tree fails the type tests, but its top equals the morph root, so
    // MorphPanel is chosen.
    const KVX_Thingy* tree = TopTreeGroupOf(item);
    for (const ItemPageTest& row : ItemPages)
        if (row.Shows(item, tree)) return &row;
    // Reached for types without a row, and for plain tree groups when the engine is absent, since
    // no root can then match.
    return nullptr;
}

} // namespace KVX::GUI
