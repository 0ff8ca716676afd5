/*
 * Builds a pop-up that shows a brush library as folder rows with grids of picture buttons, plus a
 * block of texture options when that is visible. Rebuild sizes the parts, UpdateBrushLibrary turns
 * LibraryID into a tree group, and AddLibraryFolders walks that tree recursively. For each open
 * folder the missing file pictures are decoded together on the pool before its cells are made.
 * Clicks leave as WEMEvents addressed by ID. PickEventID and LoadEventID must be set before
 * Rebuild, because the cells copy them into their events.
 */
#include "engine_gui/KVX_BrushTextureManagerNode.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_BrushImageLibrary.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/PoolItems.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "io/KVX_IOManager.h"
#include "materials/TWEMImageMap.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace {
namespace brush_library {

constexpr int32_t TileSetupEvent = 1030;

struct OptionBox {
    const char* Text;
    const char* Hint;
    int32_t Event;
};

// The order matters to Rebuild: it takes the first box for the mix setting and hangs the Setup
// button on the last one.
constexpr OptionBox OptionBoxes[5] = {
    {"Mix Color and Texture",
     "Mix Color and Texture\n- The texture colors will be multiplied by the primary color.\n- If the primary color is "
     "white, then the texture will be unchanged.\n- If the primary color is black, then the resulting color will "
     "always be black.",
     2007},
    {"Use Brush Image As Stencil",
     "Use Brush Image As Stencil\n- Brush image is converted into a stencil\n- Alpha values are derived from "
     "greyscale brightness\n- Color is derived from the 'Primary Color' of the Brush Tip",
     2008},
    {"Flip Texture Horizontally", "Flip Texture Horizontally\n- Flips the Brush Image horizontally.", 2009},
    {"Flip Texture Vertically", "Flip Texture Vertically\n- Flips the Brush Image vertically.", 2010},
    {"Tile Brush Image",
     "Tile Brush Image\n- Brush Image will be tiled in the viewport.\n- To change the tile settings, press the "
     "\"Setup\" button, or press SHIFT-V\n- If the source image is not designed to be tile-able, then a seam may "
     "appear where the texture repeats.",
     2011},
};

// A GUI picture as a 32 x 32 RGB thumbnail; an unknown name leaves it empty.
void FromGuiTexture(TWEMImageMap& thumbnail, const char* name)
{
    // Without a texture or its pixels the thumbnail keeps no picture, and AddLibraryFolders then
    // gives the cell no icon.
    KVX_GL_Texture* texture = FindTexture(name);
    if (!texture || !texture->Pixels) return;
    thumbnail.SetPixels(texture->Pixels, texture->Width, texture->Height, texture->GetBytesPerPixel(), false);
    thumbnail.SetColorDepth(3);
    thumbnail.Resample(KVX_BrushTextureManagerNode::Cell, KVX_BrushTextureManagerNode::Cell, 0);
}

// A file's picture as a 32 x 32 RGB thumbnail, white when the file will not load or is
// larger than a brush picture may be (it is not decoded then). Touches nothing shared, so
// it runs on any thread; the GL upload waits for the first display.
std::unique_ptr<TWEMImageMap> ThumbnailFromFile(const std::string& path, bool invert)
{
    auto thumbnail = std::make_unique<TWEMImageMap>();
    int width = 0, height = 0;
    // The size is read before the decode, and a side exactly at the limit still passes.
    const bool usable = ReadImageFileSize(path, width, height) && width <= KVX_IOManager::MaxBrushPictureSide &&
                        height <= KVX_IOManager::MaxBrushPictureSide;
    if (usable && thumbnail->LoadFromFile(path)) {
        thumbnail->SetColorDepth(3);
        thumbnail->Resample(KVX_BrushTextureManagerNode::Cell, KVX_BrushTextureManagerNode::Cell, 0);
        // Inverting after the resample touches only 32 x 32 pixels. The white fallback below is
        // not inverted, so it is white in a shape library too.
        if (invert) thumbnail->InvertColors();
        return thumbnail;
    }
    // A failed file still yields a real thumbnail. The entry then counts as done, and later
    // rebuilds do not try the file again.
    thumbnail->SetSize(KVX_BrushTextureManagerNode::Cell, KVX_BrushTextureManagerNode::Cell, 3);
    thumbnail->Fill(255);
    return thumbnail;
}

// These two entries take their pictures from the GUI textures instead of a file, so MakeThumbnails
// leaves them to MakeThumbnail.
bool IsSpecialEntry(const TBrushImageLibraryEntry& entry)
{
    return std::strcmp(entry.GetName(), TBrushImageLibraryEntry::NoTextureName) == 0 ||
           std::strcmp(entry.GetName(), TBrushImageLibraryEntry::LoadTextureName) == 0;
}

} // namespace brush_library
} // namespace

// Only the fixed structure is made here; widths, heights and rows come with Rebuild. Options is
// created even without options and merely hidden, so Rebuild can use the pointer unchecked and go
// by its Visible flag.
KVX_BrushTextureManagerNode::KVX_BrushTextureManagerNode(TGui_Node* parent, uint32_t libraryID, bool withOptions)
    : TGui_Node(parent), LibraryID(libraryID)
{
    using namespace brush_library;
    SetText("", false);
    AutoSize = false;
    ColumnLayout = true;
    HorizontalPadding = 0;
    VerticalSpacing = 0;
    Frame = new TGui_Node(this);
    Frame->SetText("", false);
    Frame->AutoSize = false;
    List = new KVX_ManagerNode(Frame);
    // One pixel in from the frame on each side, which is why Rebuild makes the list 2 smaller than
    // the frame both ways.
    List->SetPosition(1, 1);
    List->Border = 0;
    List->AddVerticalScrollBar();
    Options = new TGui_Node(this);
    Options->SetText("", false);
    Options->AutoSize = false;
    Options->ColumnLayout = true;
    Options->Border = 0;
    Options->VerticalSpacing = 1;
    if (!withOptions) Options->Hide();
}

// Decides whether file thumbnails are inverted. False while there is no application or no shape
// tree.
bool KVX_BrushTextureManagerNode::IsShapeLibrary() const
{
    using namespace brush_library;
    KVX_Application* app = GetApplication();
    return app && app->BrushShapeTree && app->BrushShapeTree->GetID() == LibraryID;
}

std::string KVX_BrushTextureManagerNode::StripSortPrefix(const std::string& name)
{
    using namespace brush_library;
    // "01-Leaves" gives "Leaves" and "3D" gives "D". "12" and "007_" come back whole, since i
    // reaches the end of the name. Only one separator is dropped, so "01--x" gives "-x". The cast
    // keeps isdigit defined for characters above 127.
    size_t i = 0;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
    if (i > 0 && i < name.size() && std::strchr("-._", name[i])) ++i;
    if (i == 0 || i >= name.size()) return name;
    return name.substr(i);
}

void KVX_BrushTextureManagerNode::MakeThumbnail(TBrushImageLibraryEntry& entry) const
{
    using namespace brush_library;
    if (entry.Thumbnail) return;
    const std::string name = entry.GetName();
    if (name == TBrushImageLibraryEntry::NoTextureName || name == TBrushImageLibraryEntry::LoadTextureName) {
        entry.Thumbnail = std::make_unique<TWEMImageMap>();
        return FromGuiTexture(*entry.Thumbnail,
                              name == TBrushImageLibraryEntry::NoTextureName ? "NoTexture" : "FileFolder");
    }
    // The name on disk: the entry's own name may have lost characters.
    entry.Thumbnail = ThumbnailFromFile(entry.GetFilePath(), IsShapeLibrary());
}

// Works in three steps: collect the entries and paths here, decode on the pool, then hand the
// results over here. The paths are copied first so that no worker has to read an entry.
void KVX_BrushTextureManagerNode::MakeThumbnails(const std::vector<TBrushImageLibraryEntry*>& entries) const
{
    using namespace brush_library;
    std::vector<TBrushImageLibraryEntry*> files;
    std::vector<std::string> paths;
    for (TBrushImageLibraryEntry* entry : entries) {
        if (entry->Thumbnail || IsSpecialEntry(*entry)) continue;
        files.push_back(entry);
        paths.push_back(entry->GetFilePath());
    }
    if (files.empty()) return;
    std::vector<std::unique_ptr<TWEMImageMap>> made(paths.size());
    // Asked once before the pool starts, because the answer comes from the shared application
    // object.
    const bool invert = IsShapeLibrary();
    // Each item writes only its own slot of made, so no lock is needed. The loop after it relies
    // on every item being finished when this call returns.
    ForEachItemOnPool(paths.size(), [&](size_t i) { made[i] = ThumbnailFromFile(paths[i], invert); });
    for (size_t i = 0; i < files.size(); ++i) files[i]->Thumbnail = std::move(made[i]);
}

void KVX_BrushTextureManagerNode::Rebuild()
{
    using namespace brush_library;
    List->Rebuild();
    Frame->Width = Width;
    // With Height 400 and the options visible, the frame gets 400 - 2 - 90 = 308 and the list 306;
    // with them hidden, 398 and 396.
    Frame->Height = Height - 2 - (Options->Visible ? OptionsHeight : 0);
    List->Width = Frame->Width - 2;
    List->Height = Frame->Height - 2;
    UpdateBrushLibrary();
    List->UpdateLayout();

    // The boxes are remade on each rebuild, so their enabled state follows the brush image in use
    // at that moment.
    Options->DeleteChildren();
    if (!Options->Visible) return;
    Options->Width = Width - 10;
    Options->Height = OptionsHeight;
    const char* hint = "Texture Options\n- This section contains additional options to control how the Brush Image "
                       "behaves.";
    Options->SetDescription("%s", hint);
    TGui_CreateSeparator(Options, "Texture Options", 0, 0)->SetDescription("%s", hint);
    KVX_WorkerManager* managers = GetManagers();
    KVX_BrushTileManager* tiles = managers ? managers->BrushTileManager : nullptr;
    KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    // True only with a tile manager, so the later test of tiles->TileBrushTexture behind inUse
    // cannot meet a null pointer.
    const bool inUse = tiles && tiles->HasBrushImage;
    TGui_CheckBox* last = nullptr;
    for (const OptionBox& option : OptionBoxes) {
        last = TGui_CreateCheckBox(Options, option.Text, 0, 0, option.Hint);
        last->BoolBinding = std::make_unique<WEMEvent>(option.Event);
        last->SetEnabled(inUse);
    }
    // The separator is the first child, so its next sibling is the first box of the table. Any
    // nonzero MixColorAndTexture shows as checked.
    if (auto* first = dynamic_cast<TGui_CheckBox*>(Options->FirstChild->NextSibling); first && tiles)
        first->Down = tiles->MixColorAndTexture != 0;
    // The last box is widened to the options area because the Setup button sits inside it, from x
    // = 140 to 200.
    last->AutoSize = false;
    last->Width = Width - 10;
    if (tools && tools->TileSetupTool) {
        TGui_Button* setup = TGui_CreateButton(last, "Setup", 140, 0,
                                               "Brush Tile Setup\n- This tool contains setting that determine how the "
                                               "Brush Image is applied");
        setup->AutoSize = false;
        setup->Width = 60;
        setup->Height = last->Height;
        setup->SetEnabled(inUse && tiles->TileBrushTexture);
        // The click is addressed to the tool itself by its ID, so the button exists only when
        // there is such a tool.
        setup->ClickTemplate = std::make_unique<WEMEvent>(tools->TileSetupTool->GetID(), TileSetupEvent);
    }
    Options->UpdateLayout();
}

void KVX_BrushTextureManagerNode::UpdateBrushLibrary()
{
    using namespace brush_library;
    auto* library = LibraryID ? GetThingyAs<KVX_TreeGroup>(LibraryID) : nullptr;
    if (library) return AddLibraryFolders(library, 0);
    if (!LibraryID) return;
    // Clearing the ID makes the message appear once; later rebuilds return silently at the test
    // above.
    LibraryID = 0;
    WEMSystem().ShowMessage("%s", "Please update the Image library ID in UpdateBrushLibrary()");
}

void KVX_BrushTextureManagerNode::AddLibraryFolders(KVX_TreeGroup* folder, int depth)
{
    using namespace brush_library;
    // Handles the given folder and all siblings after it. A null folder ends the recursion, so a
    // folder without child groups needs no test by the caller.
    for (; folder; folder = folder->GetNextSiblingGroup()) {
        KVX_ManagerRow spec;
        // Only folders below the top level lose their sort prefix. The label is a named local
        // because spec.Text points into it until AddItem has run.
        const std::string label = depth == 0 ? folder->GetName() : StripSortPrefix(folder->GetName());
        spec.Text = label.c_str();
        spec.Depth = depth;
        spec.Collapsible = depth > 0;
        spec.Collapsed = folder->IsCollapsed();
        spec.Handler = &KVX_ManagerNode::ToggleCollapsed;
        spec.TargetID = folder->GetID();
        KVX_ManagerListItem* row = List->AddItem(spec);
        row->ItemID = folder->GetID();
        if (row->CollapseButton) {
            UseFolderIcons(row->CollapseButton);
            row->Text->SetPosition(row->CollapseButton->X + 16, row->Text->Y);
            // A click anywhere on the row does what the collapse button does. The event is copied
            // because each widget owns its own template.
            row->ClickTemplate = std::make_unique<WEMEvent>(*row->CollapseButton->ClickTemplate);
        }
        // Top-level folders have no way to collapse, so they are shown open whatever their flag
        // says. A closed folder costs no decoding.
        if (!folder->IsCollapsed() || depth == 0) {
            std::vector<TBrushImageLibraryEntry*> entries;
            for (KVX_Thingy* member : folder->GetMembers())
                if (auto* entry = dynamic_cast<TBrushImageLibraryEntry*>(member)) entries.push_back(entry);
            MakeThumbnails(entries);
            KVX_ManagerListItem* grid = nullptr;
            int x = 0;
            for (KVX_Thingy* member : folder->GetMembers()) {
                auto* entry = dynamic_cast<TBrushImageLibraryEntry*>(member);
                if (!entry) continue;
                // Starts a new grid row when the next cell would pass the right edge. With Width
                // 200, padding 0 and a first x of 20, cells go at 20, 52, 84, 116 and 148; the
                // next would end at 212 and wraps. The first picture always opens a row, so a
                // folder without pictures gets none.
                if (!grid || Width < List->HorizontalPadding + x + Cell) {
                    KVX_ManagerRow plain;
                    plain.Depth = depth + 1;
                    plain.Guides = false;
                    grid = List->AddItem(plain);
                    grid->Height = Cell;
                    x = grid->Text->X;
                }
                // File entries already have their thumbnail from MakeThumbnails, so this does work
                // only for the two special entries.
                MakeThumbnail(*entry);
                auto* cell = new TGui_Button(grid);
                cell->SetText("", false);
                cell->AutoSize = false;
                cell->SetPosition(x, 0);
                cell->Width = cell->Height = Cell;
                cell->Border = 0;
                cell->SetDescription("%s", entry->GetName());
                if (entry->Thumbnail && entry->Thumbnail->HasPixels())
                    cell->SetIcon(entry->Thumbnail->GetTextureObject());
                const bool load = std::strcmp(entry->GetName(), TBrushImageLibraryEntry::LoadTextureName) == 0;
                cell->ClickTemplate = std::make_unique<WEMEvent>(entry->GetID(), load ? LoadEventID : PickEventID);
                x += Cell;
            }
        }
        if (!folder->IsCollapsed() || depth == 0) AddLibraryFolders(folder->GetFirstChildGroup(), depth + 1);
    }
}
