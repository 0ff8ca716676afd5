// The Maps page of the side panel without a display: its thumbnails from the map manager,
// presses that select maps, the Maps menu, and files dropped on it.
#include "EngineWindowScene.h"

#include "core/KVX_UndoManager.h"
#include "engine_gui/KVX_MapsNode.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_TreeGroup.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "tgui/TGui_Menu.h"

#include <fstream>

namespace {

// Opens the Maps page before each test. The tests change maps through the manager, call Refresh to
// have the panel rebuilt, and then press or drop on the thumbnails. Node pointers hold only until
// the next rebuild, so the tests fetch them again afterwards.
class MapsPanelTest : public OffPathScene {
protected:
    MapsPanelTest()
    {
        // Drops what the start left queued, so that only the page change runs here.
        ClearEventQueues();
        auto tab = std::make_unique<WEMEvent>(1006);
        tab->IntParameters[0] = KVX_MainWindow::MapsPage;
        PostEvent(std::move(tab));
        KVX_ProcessEvents();
    }
    KVX_MapManager& Maps() { return *Engine.Managers->MapManager; }
    KVX_MapsNode& Panel() { return *Window().MapsPanel; }
    // Makes a square map and returns it from the end of the manager's list, where new maps are
    // added.
    TWEMMaterialMapSource* AddMap(const std::string& name, int side = 8)
    {
        EXPECT_TRUE(Maps().CreateImageMap(name, side, side));
        return Maps().GetMaps().back();
    }
    // Walks the panel's direct children in order, so index i belongs to the manager's map i. The
    // cast skips children that are not thumbnails, such as the line shown when there are no maps.
    std::vector<KVX_MapNode*> Thumbnails()
    {
        std::vector<KVX_MapNode*> nodes;
        for (TGui_Node* child = Panel().FirstChild; child; child = child->NextSibling)
            if (auto* node = dynamic_cast<KVX_MapNode*>(child)) nodes.push_back(node);
        return nodes;
    }
    // The event rebuilds the panel from the manager. Preparing a frame afterwards places the new
    // nodes before a test reads their positions.
    void Refresh()
    {
        PostEventID(12018);
        KVX_ProcessEvents();
        Window().PrepareFrame();
    }
    // Names come in the manager's order, not in the order of the presses.
    std::vector<std::string> Selected()
    {
        std::vector<std::string> names;
        for (TWEMMaterialMapSource* map : Maps().GetMaps())
            if (map->IsSelected()) names.push_back(map->GetName());
        return names;
    }
    // The modifier flags are shared by the whole system, so they are cleared after the click;
    // otherwise they would act on the next one.
    void PressWith(KVX_MapNode& node, bool shift, bool alt)
    {
        WEMSystem().SetShiftDown(shift);
        WEMSystem().SetAltDown(alt);
        ClickNode(node);
        WEMSystem().SetShiftDown(0);
        WEMSystem().SetAltDown(0);
    }
    // Reading empties the log, so a second call returns only newer boxes. A test may also call it
    // just to discard the old ones.
    std::vector<std::string> BoxTexts()
    {
        std::vector<std::string> texts;
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes) texts.push_back(box.Text);
        Engine.Host.ClearLog();
        return texts;
    }
};

TEST_F(MapsPanelTest, ThumbnailsWrapBeforeThePanelsWidthAndNameTheirMaps)
{
    // No maps: the one line that says so.
    ASSERT_NE(Panel().FirstChild, nullptr);
    EXPECT_EQ(std::string(Panel().FirstChild->GetName()), UIText(258));
    for (const char* name : {"A.png", "B.png", "C.png", "D.png", "E.png"}) AddMap(name);
    Refresh();
    const std::vector<KVX_MapNode*> nodes = Thumbnails();
    ASSERT_EQ(nodes.size(), 5u);
    const int pad = Panel().HorizontalPadding, gap = Panel().VerticalSpacing, side = KVX_MapNode::Side;
    // The first column is always there; each further one takes a gap and a side. Were the gap 5,
    // the side 64 and the width 220, that would be (220 - 64 - 5) / 69 + 1 = 3 columns, the last
    // ending at 5 + 2 * 69 + 64 = 207. A fourth would end at 276.
    const int perRow = std::max(1, (Panel().Width - side - pad) / (pad + side) + 1);
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(i);
        // Five maps at three per row, for example, put index 4 in column 1 of row 1.
        const int column = int(i) % perRow, row = int(i) / perRow;
        EXPECT_EQ(nodes[i]->X, pad + column * (pad + side));
        EXPECT_EQ(nodes[i]->Y, gap + row * (gap + side));
        EXPECT_LE(nodes[i]->X + side, Panel().Width);
        EXPECT_EQ(nodes[i]->MapID, Maps().GetMaps()[i]->GetID());
        EXPECT_EQ(nodes[i]->DragText, "Map " + std::to_string(nodes[i]->MapID));
    }
    EXPECT_EQ(std::string(nodes[0]->GetDescription()), "[b]Name: A.png[/b]\nSize: 8 x 8");
    // Reads the first node of the second row, so the panel has to be narrower than five columns.
    EXPECT_GT(nodes[perRow]->Y, nodes[0]->Y); // a second row
}

TEST_F(MapsPanelTest, PressesSelectWithShiftRangeAndAltToggle)
{
    for (const char* name : {"A.png", "B.png", "C.png", "D.png"}) AddMap(name);
    Refresh();
    std::vector<KVX_MapNode*> nodes = Thumbnails();
    ASSERT_EQ(nodes.size(), 4u);
    PressWith(*nodes[1], false, false);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"B.png"}));
    // The press rebuilt the panel: the thumbnails are new nodes.
    nodes = Thumbnails();
    // Shift extends the selection from B, the map pressed before, to D, taking in C between them.
    PressWith(*nodes[3], true, false);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"B.png", "C.png", "D.png"}));
    nodes = Thumbnails();
    // Alt takes C out and leaves the others selected, which also breaks up the range.
    PressWith(*nodes[2], false, true);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"B.png", "D.png"}));
    nodes = Thumbnails();
    // A plain press replaces the whole selection, however many maps it held.
    PressWith(*nodes[0], false, false);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"A.png"}));
}

TEST_F(MapsPanelTest, ARightClickKeepsTheThumbnailsMapAndOpensTheMapsMenu)
{
    TWEMMaterialMapSource* map = AddMap("A.png");
    AddMap("B.png");
    Refresh();
    KVX_MapNode* node = Thumbnails()[0];
    TWEMMaterialMapList& list = Mesh()->GetMaterialMaps();
    // Set to a valid index first, so that the -1 expected below can only come from the click.
    list.CursorIndex = 0;
    // A left click with Control held counts as a right click, which is what opens the menu here.
    WEMSystem().SetControlDown(1);
    ClickNode(*node);
    WEMSystem().SetControlDown(0);
    // The panel was refreshed; its first thumbnail still names that map.
    ASSERT_FALSE(Thumbnails().empty());
    EXPECT_EQ(Thumbnails()[0]->MapID, map->GetID());
    EXPECT_EQ(list.CursorIndex, -1);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"A.png"}));
    EXPECT_TRUE(Window().MapsMenu->Visible);
}

TEST_F(MapsPanelTest, TheMapsMenuEnablesTheMapItemsOnlyWhileAMapIsHighlighted)
{
    const std::vector<std::string> always = {"Create New Map...", "Import...", "Import Into Current Layer",
                                             "Paste New"};
    // Rebuilds the menu, then counts its entries without the separators, which are named "-". The
    // total must be 15 each time: entries are disabled when no map is highlighted, not left out.
    const auto enabledItems = [&] {
        Window().RebuildMapsMenu();
        std::vector<std::string> names;
        int items = 0;
        for (TGui_Node* child = Window().MapsMenu->FirstChild; child; child = child->NextSibling) {
            if (std::string_view(child->GetName()) == "-") continue;
            ++items;
            if (child->IsEnabled()) names.push_back(child->GetName());
        }
        EXPECT_EQ(items, 15);
        return names;
    };
    EXPECT_EQ(enabledItems(), always);
    AddMap("A.png"); // a new map is highlighted
    EXPECT_EQ(enabledItems().size(), 15u);
    // The menu's open event rebuilds it from the scene.
    Maps().GetMapTree()->DeselectAll();
    // The menu still has 15 enabled entries from the last rebuild, so finding 4 afterwards shows
    // that the event rebuilt it.
    PostEventID(12011);
    KVX_ProcessEvents();
    int enabled = 0;
    // The condition adds 1 for an enabled entry and 0 for a separator or a disabled one.
    for (TGui_Node* child = Window().MapsMenu->FirstChild; child; child = child->NextSibling)
        enabled += std::string_view(child->GetName()) != "-" && child->IsEnabled();
    EXPECT_EQ(enabled, 4);
}

// Inside the shell the entries that act on the maps ask the shell to run its command of the
// same work (which refreshes its pages); the new-map, resize and rename entries keep their
// events, whose window requests the shell's hosts answer.
TEST_F(MapsPanelTest, InsideTheShellTheMapsMenuRunsTheShellsMapCommands)
{
    // A new map is highlighted, so the entries that need a map are enabled and can be clicked.
    AddMap("A.png");
    // The flag is set only around the rebuild. The clicks below come after it is off again, so the
    // entries must have received their events when the menu was built.
    EmbeddedInShell = true;
    Window().RebuildMapsMenu();
    EmbeddedInShell = false;
    struct Case {
        const char* Entry;
        int32_t Event;
        const char* Command;
    } cases[] = {{"Create New Map...", 13011, ""},
                 {"Resize...", 13006, ""},
                 {"Rename", 13012, ""},
                 {"Import...", 15006, "ImportImageMap"},
                 {"Invert Colors", 15006, "InvertImageMaps"},
                 {"Delete", 15006, "DeleteImageMaps"},
                 {"Export Current Layer", 15006, "ExportMapFromCurrentLayer"}};
    // Removes what adding the map may have queued; the first event popped must be the one the
    // click posted.
    ClearEventQueues();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Entry);
        TGui_Node* entry = Window().MapsMenu->FirstChild;
        while (entry && std::string_view(entry->GetName()) != c.Entry) entry = entry->NextSibling;
        ASSERT_NE(entry, nullptr);
        entry->OnClick(2, 2);
        std::unique_ptr<WEMEvent> posted = PopEvent();
        ASSERT_NE(posted, nullptr);
        EXPECT_EQ(posted->ID, c.Event);
        // An event without a command may return null here, which is compared as the empty string
        // of the table.
        const char* command = posted->GetStringParameter(0);
        EXPECT_EQ(std::string(command ? command : ""), c.Command);
        if (c.Event == 15006) EXPECT_EQ(posted->IntParameters[0], -1);
        // Whatever else the click queued must not be taken for the next entry's event.
        ClearEventQueues();
    }
}

// A file dropped on a thumbnail loads into its map (one undo step); elsewhere on the panel it
// becomes a new map; a thumbnail whose map is gone says so.
TEST_F(MapsPanelTest, AFileDroppedOnAThumbnailLoadsIntoItsMap)
{
    // The map is 8 x 8 and the picture 4 x 2, so the new size alone shows that the file was loaded
    // into it.
    TWEMMaterialMapSource* target = AddMap("Target.png", 8);
    AddMap("Other.png", 8);
    Refresh();
    const std::string picture = Engine.Root + "red.png";
    {
        std::vector<unsigned char> rgb(4 * 2 * 3, 0);
        // Three bytes per pixel; setting the first of each gives pure red, which the pixel checks
        // below look for.
        for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 255;
        ASSERT_TRUE(SaveImageFile(picture, rgb.data(), 4, 2, false));
    }
    KVX_UndoManager& undo = *Engine.Managers->UndoManager;
    // Read before the drop and expected to be false, so the undo step found afterwards comes from
    // the drop.
    const bool couldUndo = undo.CanUndo();
    KVX_MapNode* node = Thumbnails()[0];
    // Ten pixels inside the thumbnail's corner, in screen coordinates as the host reports them.
    Host.Callbacks.DroppedFile(picture.c_str(), node->ScreenX + 10, node->ScreenY + 10);
    KVX_ProcessEvents();
    EXPECT_EQ(target->GetWidth(), 4);
    EXPECT_EQ(target->GetHeight(), 2);
    EXPECT_EQ(target->GetPixels()[0], 255);
    EXPECT_EQ(target->GetPixels()[1], 0);
    EXPECT_TRUE(undo.CanUndo());
    EXPECT_FALSE(couldUndo);
    // Still two maps: the file replaced the content of one and added none.
    EXPECT_EQ(Maps().GetMaps().size(), 2u);

    // Below the thumbnails: a new map.
    Window().PrepareFrame();
    // Same picture, but 200 pixels below the top of the first thumbnail, where the panel itself is
    // hit.
    Host.Callbacks.DroppedFile(picture.c_str(), Panel().ScreenX + 10, Thumbnails()[0]->ScreenY + 200);
    KVX_ProcessEvents();
    EXPECT_EQ(Maps().GetMaps().size(), 3u);

    // A thumbnail left over from a map that is gone.
    Window().PrepareFrame();
    node = Thumbnails()[1];
    // Copied before the deletion, to prove afterwards that no map has this ID any more.
    const uint32_t goneID = node->MapID;
    Maps().GetMapTree()->Select(goneID, false, false);
    // Deleting maps asks first; the queued Yes answers it.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Maps().DeleteImageMaps();
    // Throws away the events of the deletion before they run, so the panel is not rebuilt and the
    // old thumbnail stays in place with an ID that names nothing.
    ClearEventQueues();
    // Discards the deletion's question, so that the last check sees only the box from the drop.
    BoxTexts();
    ASSERT_EQ(GetMapSourceByID(goneID), nullptr);
    Host.Callbacks.DroppedFile(picture.c_str(), node->ScreenX + 10, node->ScreenY + 10);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Map is NULL"});
}

} // namespace
