// Map of this file:
//   command rows      the clickable commands of the two item pages, as tables
//   image map page
//   map layer page
//   new and resized map
#include "gui/panels/MapPanels.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "gui/KVX_WX_App.h"
#include "gui/WindowProperties.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "gui/controls/wxImagePanel.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_UtilityManager.h"

#include <wx/font.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace KVX::GUI {

namespace {

// Action panel mode that the size page goes back to: OnOK sets it once the size is accepted,
// OnCancel sets it without touching a map.
constexpr int SelectedItemMode = 2;
constexpr int NewMapNameTextID = 1065;
constexpr const char* LayerStrengthHint =
    "Layer Strength\n- Sets how strongly the layer covers the layers below it, in percent, 0 to 100.";

KVX_WorkerManager* Managers()
{
    // The result can be null, so each caller here tests it, and then the single manager it needs,
    // before use.
    return GetManagers();
}

// ==== command rows ====

// A clickable command; Needs: only while the page's condition holds. Text 0: a separator.
struct CommandRow {
    int Text;
    int Hint;
    const char* Command;
    bool Needs;
};

// Turns a table into buttons, top to bottom. The condition is one answer for the whole page,
// worked out by the caller before the first button exists; a row's Needs flag decides whether that
// answer counts for it.
void AddCommandRows(BaseWindowUtilitiesPanel& page, std::initializer_list<CommandRow> rows, bool condition)
{
    page.SetTargetPanel(&page);
    for (const CommandRow& row : rows) {
        // An empty {} row has Text 0 and a null Command, so it has to leave the loop here, before
        // CommandFor is handed the null.
        if (!row.Text) {
            page.AddSeparator();
            continue;
        }
        // A row without Needs is enabled whatever the condition: with nothing highlighted,
        // ImportImageMap (false) stays usable while ExportImageMap (true) is greyed.
        page.AddButton(UIText(row.Text), UIText(row.Hint), CommandFor(row.Command), !row.Needs || condition);
    }
    page.ClearTargetPanel();
}

// The format must take exactly two ints. Longer output is cut to 63 characters, which the one
// format used here cannot reach: "Size: %dx%d" with 512 and 256 gives "Size: 512x256".
std::string Format(const char* format, int a, int b)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

// ==== image map page ====

void ImageMapPanel::AddItemControls(KVX_Thingy* item, int count)
{
    AddItemHeader(item, count);
    auto* map = dynamic_cast<TWEMMaterialMapSource*>(item);
    // Leaves before SetTargetPanel, so there is no target to clear; a return further down would
    // have to call ClearTargetPanel first.
    if (!map) return;
    SetTargetPanel(this);
    // The layers are composited before the resample below reads the map; in the other order the
    // thumbnail could show the state before the latest change to a layer.
    map->CompositeLayers(false);
    TWEMImageMap thumbnail;
    // The thumbnail is a square of ThumbnailSide whatever the shape of the map, so the true width
    // and height are given by the label below it.
    thumbnail.SetSize(ThumbnailSide, ThumbnailSide, 3);
    thumbnail.ResampleFrom(*map, false);
    const unsigned char* pixels = thumbnail.GetPixels();
    // Without pixels only the picture is left out; the size label still follows.
    if (pixels) {
        auto* image = new wxImagePanel(this, pixels, ThumbnailSide, ThumbnailSide);
        // The image is created directly and not through one of the page's Add helpers, so it has
        // to be placed at the cursor by hand, and the cursor then moved past it, or the size label
        // would land on top of it.
        image->Move(Cursor.GetPosition());
        AddWindowFlag(image, "PRESERVE_RATIO");
        AddWindowFlag(image, "CENTRE_X_AFTER_RESIZING");
        Cursor.Advance(image);
        Cursor.NewLine();
    }
    const std::string size = Format("Size: %dx%d", map->GetWidth(), map->GetHeight());
    AddLabel(size.c_str(), nullptr, wxFONTWEIGHT_BOLD, 0);
    AddSeparator();
    ClearTargetPanel();
}

bool ImageMapPanel::AnyImageMapHighlighted()
{
    KVX_WorkerManager* m = Managers();
    // Without a map manager the answer is no, which disables the rows that need a highlighted map.
    if (!m || !m->MapManager) return false;
    std::deque<TWEMMaterialMapSource*> highlighted;
    CollectMapSourcesInTree(m->MapManager->GetMapTree(), highlighted, true);
    return !highlighted.empty();
}

void ImageMapPanel::AddActionControls()
{
    // AnyImageMapHighlighted is asked once, while the rows are built, so the buttons show the
    // highlighting of that moment.
    AddCommandRows(*this,
                   {
                       {688, 689, "ShowNewImageMapDialog", false},
                       {730, 731, "ImportImageMap", false},
                       {732, 733, "ExportImageMap", true},
                       {},
                       {1634, 1635, "ImportMapIntoCurrentLayer", false},
                       {1636, 1637, "ExportMapFromCurrentLayer", true},
                       {},
                       {736, 737, "ShowResizeImageMapDialog", true},
                       {740, 741, "ClearImageMaps", true},
                       {742, 743, "DeleteImageMaps", true},
                       {},
                       {744, 745, "CopyImageMap", true},
                       {746, 747, "PasteImageMap", true},
                       {316, 317, "PasteNewImageMap", false},
                       {},
                       {763, 764, "InvertImageMaps", true},
                       {260, 261, "NormalizeImageMaps", true},
                       {233, 234, "ConvertImageMapsToGreyscale", true},
                       {},
                   },
                   AnyImageMapHighlighted());
}

// ==== map layer page ====

namespace {

// Which maps the layers belong to. Every map keeps an image for each layer of the one stack,
// so the stack's page names all maps; a layer's page names the maps it holds paint for.
std::string LayerMapsText(KVX_MapLayer* layer)
{
    KVX_WorkerManager* m = Managers();
    // An empty text makes the caller leave the label out, unlike a manager without maps, which
    // gets a sentence of its own below.
    if (!m || !m->MapManager) return {};
    std::vector<std::string> names;
    // A null layer stands for the whole stack and skips the image test, so each map is named; a
    // map without a name still counts, as an empty entry.
    for (TWEMMaterialMapSource* map : m->MapManager->GetMaps())
        if (map && (!layer || map->GetLayerImage(layer, false))) names.push_back(map->GetName() ? map->GetName() : "");
    if (names.empty()) return layer ? "In no image map yet" : "No image map yet";
    // Only the first three names are written out: five maps A to E give "In: A, B, C and 2 more",
    // while exactly three get no ending.
    constexpr size_t Shown = 3;
    std::string text = layer ? "In: " : "Layers of every map: ";
    for (size_t i = 0; i < names.size() && i < Shown; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > Shown) text += " and " + std::to_string(names.size() - Shown) + " more";
    return text;
}

} // namespace

void ImageMapLayerPanel::AddItemControls(KVX_Thingy* item, int count)
{
    AddItemHeader(item, count);
    // Null when the item is not a single layer, such as the stack itself; the page then ends after
    // the label that names the maps.
    auto* layer = dynamic_cast<KVX_MapLayer*>(item);
    SetTargetPanel(this);
    if (const std::string maps = LayerMapsText(layer); !maps.empty())
        AddLabel(maps.c_str(), "The image maps these layers paint into", wxFONTWEIGHT_NORMAL, 0);
    if (!layer) {
        ClearTargetPanel();
        return;
    }
    const int id = int(layer->GetID());
    // The order of the choices is the state number: GetMapLayerStateIndex picks the entry to show
    // and OnStateChanged passes the chosen index on as the state. Reordering the texts alone would
    // set the wrong state.
    CreateLabeledComboBox(
        this, UIText(1749), UIText(1750), -1, [this](wxCommandEvent& event) { OnStateChanged(event); },
        {"Visible", "Locked", "Hidden"}, KVX_LayerManager::GetMapLayerStateIndex(layer), true);
    std::vector<std::string> blends;
    // Each type adds exactly one entry, even if its name stays empty, so that an entry's position
    // equals its type number and GetBlendType can serve as the selection.
    for (int32_t type = 0; type < layer->GetBlendTypeCount(); ++type) {
        std::string name;
        layer->GetBlendTypeName(type, name);
        blends.push_back(name);
    }
    CreateLabeledComboBox(this, "Blend Type", "", id, CommandHandlerFor(CommandFor("ImageMapLayerBlendTypeSelected")),
                          blends, layer->GetBlendType(), true);
    // The layer keeps its strength as a fraction and the field shows percent, so 0.25 appears as
    // 25. Unlike the state choice, this control and the blend choice carry the layer's id for
    // their shared handlers.
    CreateLabeledFloatSpin(this, "Strength", LayerStrengthHint, id,
                           CommandHandlerFor(HandlerCommand(&EventDispatch::ImageMapLayerStrengthChanged)),
                           layer->GetStrength() * 100.0f, 0.0f, 100.0f, true, -1);
    AddSeparator();
    ClearTargetPanel();
}

void ImageMapLayerPanel::AddActionControls()
{
    KVX_WorkerManager* m = Managers();
    KVX_MapLayerGroup* stack = m && m->MapManager ? m->MapManager->GetLayerStack() : nullptr;
    // Both stay false without a stack, which leaves only the create button enabled.
    bool highlighted = false, anyShown = false;
    if (stack) {
        WEMList<KVX_Thingy*> all;
        KVX_TreeGroup::CollectAllMembers(stack, all);
        for (const KVX_Thingy* member : all)
            if (dynamic_cast<const KVX_MapLayer*>(member) && member->IsSelected()) highlighted = true;
        // Merging asks only the stack's direct members, whereas the highlight test above goes
        // through everything CollectAllMembers returns.
        for (const KVX_Thingy* member : stack->GetMembers())
            if (const auto* layer = dynamic_cast<const KVX_MapLayer*>(member); layer && !layer->IsHidden())
                anyShown = true;
    }
    SetTargetPanel(this);
    AddButton(UIText(1744), UIText(1745), CommandFor("CreateNewImageLayer"), true);
    AddButton(UIText(1746), UIText(1747), CommandFor("DeleteImageMapLayers"), highlighted);
    AddSeparator();
    AddButton(UIText(1638), UIText(1639), CommandFor("MergeVisibleImageLayers"), anyShown);
    AddSeparator();
    ClearTargetPanel();
}

void ImageMapLayerPanel::OnStateChanged(wxCommandEvent& event)
{
    // The layer is looked up again by id at each event instead of being kept as a pointer, so one
    // deleted since the page was built is not touched.
    if (ItemID == 0) return;
    auto* layer = GetThingyAs<KVX_MapLayer>(ItemID);
    KVX_WorkerManager* m = Managers();
    const int state = event.GetInt();
    // Also turns away the -1 that a choice without a selection reports.
    if (!layer || !m || !m->LayerManager || state < 0 || state > 2) return;
    m->LayerManager->MapLayerStateChanged(layer, state, true);
    if (KVX_WX_App* app = GetApp()) app->RefreshAll();
}

// ==== new and resized map ====

void ResizeImageMapPanel::AddItemControls(KVX_Thingy* item, int count)
{
    // A new map has no item yet, so only the resize page gets an item header.
    if (Mode == ResizeMaps) AddItemHeader(item, count);
    int w = DefaultMapSize, h = DefaultMapSize;
    SetTargetPanel(this);
    if (Mode == NewMap) {
        AddLabel("Create New Image Map", "Create New Image Map", wxFONTWEIGHT_BOLD, 0);
        std::string name = UIText(NewMapNameTextID);
        KVX_WorkerManager* m = Managers();
        // The plain text is the base for a unique name and also the name offered when there is no
        // utility manager.
        if (m && m->UtilityManager) m->UtilityManager->MakeUniqueMapFileName(UIText(NewMapNameTextID), name);
        NameField = CreateLabeledTextField(this, "Name", -1, {}, name.c_str(), true);
    } else if (Mode == ResizeMaps) {
        const auto* map = dynamic_cast<const TWEMMaterialMapSource*>(item);
        if (!map) {
            ClearTargetPanel();
            return;
        }
        AddLabel("Resize Image Map(s)", "Resize Image Map(s)", wxFONTWEIGHT_BOLD, 0);
        // The fields start from the size of this one item, though OK applies what they hold to all
        // highlighted maps.
        w = map->GetWidth();
        h = map->GetHeight();
    }
    AddSeparator();
    // No handler is attached to either spin; OnOK reads the values when it is pressed.
    WidthSpin = CreateLabeledFloatSpin(this, "Width", "", -1, {}, float(w), 2.0f, float(MaxMapSize), true, -1);
    HeightSpin = CreateLabeledFloatSpin(this, "Height", "", -1, {}, float(h), 2.0f, float(MaxMapSize), true, -1);
    AddSeparator();
    CreateButtonPair(
        this, "OK", "", "Cancel", "", -1, -1, [this](wxCommandEvent& event) { OnOK(event); },
        [this](wxCommandEvent& event) { OnCancel(event); });
    AddSeparator();
    ClearTargetPanel();
}

void ResizeImageMapPanel::OnOK(wxCommandEvent&)
{
    KVX_WX_App* app = GetApp();
    KVX_WorkerManager* m = Managers();
    KVX_MapManager* maps = m ? m->MapManager : nullptr;
    // Drops the fraction, so 64.9 becomes 64; a missing spin counts as 0.
    const auto side = [](const wxFloatSpinCtrl* spin) { return spin ? int32_t(spin->GetValue()) : 0; };
    const int32_t width = side(WidthSpin), height = side(HeightSpin);
    bool ok = false;
    if (Mode == ResizeMaps) {
        ok = maps && maps->ResizeImageMaps(width, height);
    } else if (Mode == NewMap) {
        const std::string name = NameField ? WxToCString(NameField->GetValue()) : std::string();
        ok = maps && maps->CreateImageMap(name, width, height);
    } else {
        // A mode that is neither of the two has nothing to apply, so OK simply closes the page.
        ok = true;
    }
    // A refusal returns before the mode changes, which keeps the page open with the typed values.
    if (!ok || !app) return;
    app->SetActionPanelMode(SelectedItemMode);
    app->RefreshAll();
}

void ResizeImageMapPanel::OnCancel(wxCommandEvent&)
{
    // No map was changed, so no refresh is needed.
    if (KVX_WX_App* app = GetApp()) app->SetActionPanelMode(SelectedItemMode);
}

} // namespace KVX::GUI
