// The Maps menu (Edit > Maps... and the maps panel's right click). Inside the shell the
// entries that act on the maps run the shell's commands of the same work, which refresh its
// pages; the window and text requests of the others reach the shell through the hosts.
#include "engine_gui/KVX_MainWindow.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "tgui/TGui_Menu.h"
#include "tgui/TGui_Window.h"

#include <deque>

namespace {

// Sent along as IntParameters[0] of the Rename entry's event, and of no other entry.
constexpr int32_t RenamedMapRefreshEvent = 12017;
// Takes the place of an entry's own event inside the shell; the command's name travels as string
// parameter 0.
constexpr int32_t ShellCommandEvent = 15006;

// The table below fills these fields by position, so their order matters. ShellCommand comes last
// with a default, which lets an entry leave it out.
struct MapsItem {
    const char* Text; // null: a separator
    const char* Hint;
    int32_t Event;
    bool NeedsHighlightedMap;
    // The shell's command of the same work, which refreshes the shell's pages after it; null
    // where the window host's request already reaches the shell.
    const char* ShellCommand = nullptr;
};

// The table order is the menu order, and RebuildMapsMenu reads everything about an entry from here
// except the extra parameter for Rename, which it recognises by event 13012. Changing that number
// here means changing it there as well.
const MapsItem MapsItems[] = {
    {"Create New Map...", "Create New Map\n- Creates a new texture map.", 13011, false},
    {"Import...", "Import\n- Import an image file to be used as a texture map.", 11009, false, "ImportImageMap"},
    {"Export...", "Export\n- Exports the highlighted maps as image files.", 11014, true, "ExportImageMap"},
    {nullptr, nullptr, 0, false},
    {"Import Into Current Layer", "Import Into Current Layer", 11016, false, "ImportMapIntoCurrentLayer"},
    {"Export Current Layer", "Export Current Layer", 11015, true, "ExportMapFromCurrentLayer"},
    {nullptr, nullptr, 0, false},
    {"Resize...", "Resize\n- Resizes the highlighted image map to the specified dimensions.", 13006, true},
    {"Rename", "Rename\n- Rename the highlighted image map.", 13012, true},
    {"Clear",
     "Clear\n- Clear the highlighted image maps to the secondary color, and sets the alpha to 0 if available.\n- Hold "
     "the ALT key to clear so Alpha is fully opaque.",
     13005, true, "ClearImageMaps"},
    {"Delete", "Delete\n- Deletes the highlighted image maps from the project.\n- Warning, this cannot be undone.",
     13009, true, "DeleteImageMaps"},
    {nullptr, nullptr, 0, false},
    {"Copy",
     "Copy\n- Copies the image map to the clipboard.\n- Can be pasted into another map, as a new map, or into another "
     "software package.",
     11017, true, "CopyImageMap"},
    {"Paste",
     "Paste\n- Pastes the contents of the clipboard into the selected map (if possible).\n- If an existing map is "
     "selected, it will be replaced.",
     11018, true, "PasteImageMap"},
    {"Paste New",
     "Paste New Map\n- Pastes the contents of the clipboard to create a new texture map.\n- The resulting texture map "
     "will appear in the 'Maps' window, but will not be assigned to any objects or materials until manually assigned.",
     11019, false, "PasteNewImageMap"},
    {nullptr, nullptr, 0, false},
    {"Invert Colors",
     "Invert Colors\n- Inverts the colors in the map, such that black becomes white and white becomes black.", 13003,
     true, "InvertImageMaps"},
    {"Normalize",
     "Normalize Map\n- This option is only recommended for greyscale images.\n- Rescales the image in such a way that "
     "the darkest color in the image becomes black, and the lightest color becomes white, and the intermediate shades "
     "are adjusted accordingly.\n- Useful for editing bump or displacement maps.",
     13002, true, "NormalizeImageMaps"},
    {"Convert To Greyscale",
     "Convert To Greyscale\n- The selected maps will be converted to greyscale\n- Pixel intensity is determined by "
     "averaging the RGB values.",
     13004, true, "ConvertImageMapsToGreyscale"},
};

KVX_MapManager* Maps()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->MapManager : nullptr;
}

bool AnyMapHighlighted(KVX_MapManager* maps)
{
    // Without a map manager the answer is false, so the entries that need a highlighted map come
    // out disabled instead of the menu failing.
    if (!maps) return false;
    std::deque<TWEMMaterialMapSource*> highlighted;
    CollectMapSourcesInTree(maps->GetMapTree(), highlighted, true);
    return !highlighted.empty();
}

} // namespace

// Fills the menu from scratch. Whether an entry is enabled is decided here once and does not
// follow later selection changes, so the menu has to be rebuilt after the selection changes and
// before it pops up.
void KVX_MainWindow::RebuildMapsMenu()
{
    TGui_Menu* menu = MapsMenu;
    if (!menu) return;
    menu->DeleteChildren();
    const bool highlighted = AnyMapHighlighted(Maps());
    for (const MapsItem& item : MapsItems) {
        if (!item.Text) {
            menu->AddItem("-", nullptr, nullptr);
            continue;
        }
        auto click = std::make_unique<WEMEvent>(item.Event);
        // This and the Rename parameter belong to the entry's own event. The shell event that may
        // replace it below starts fresh and carries neither; Rename has no shell command, so its
        // parameter is not lost.
        click->IDParameters[2] = menu->GetID();
        if (item.Event == 13012) click->IntParameters[0] = RenamedMapRefreshEvent;
        // Delete, for example, sends 13009 in a standalone window but 15006 with "DeleteImageMaps"
        // inside the shell, while Resize has no command and sends 13006 in both.
        if (EmbeddedInShell && item.ShellCommand) {
            click = std::make_unique<WEMEvent>(ShellCommandEvent);
            click->AddStringParameter(item.ShellCommand, 0);
            click->IntParameters[0] = -1;
        }
        TGui_Node* entry = menu->AddItem(item.Text, std::move(click), item.Hint);
        // With nothing highlighted, Import stays enabled and Export is disabled. The event was
        // moved into AddItem above, so click must not be used after that call.
        if (entry) entry->SetEnabled(!item.NeedsHighlightedMap || highlighted);
    }
}

bool KVX_MainWindow::ShowMapsMenuAtPointer(WEMEvent* event)
{
    KVX_MainWindow* window = GetActiveMainWindow();
    KVX_MapManager* maps = Maps();
    // Checked before anything is touched: a false from here leaves the selection and the menu as
    // they were.
    if (!event || !window || !maps) return false;
    KVX_TopTreeGroup* tree = maps->GetMapTree();
    TWEMMaterialMapSource* clicked = GetMapSourceByID(event->IDParameters[1]);
    // A right click on a map that is already selected keeps the whole selection, so the menu can
    // act on several maps. With A and B selected, a click on B changes nothing, while a click on C
    // goes through Select with the same Shift and Alt rules as a left click.
    if (clicked && (!clicked->IsSelected() || KVX_TreeGroup::CountSelected(tree, true, false) == 0))
        tree->Select(clicked->GetID(), WEMSystem().IsShiftDown(), WEMSystem().IsAltDown());
    auto* source = GetThingyAs<TGui_Node>(event->GetSourceObjectID());
    // By now the selection may already have changed, so false here means only that no menu was
    // shown.
    if (!source || !window->MapsMenu) return false;
    // Must follow the Select above, because the rebuild reads the selection to enable the entries.
    window->RebuildMapsMenu();
    // The event's position is relative to the node that was clicked: a click at 25 in a node whose
    // ScreenX is 400 opens the menu at 425.
    window->MapsMenu->Popup(source->ScreenX + event->GetX(), source->ScreenY + event->GetY(), source);
    return true;
}
