// The layer window without a display: display-group selection by clicks on its rows, the
// map-layer rows and their menu, the state buttons, and a layer renamed through the menu.
#include "EngineWindowScene.h"

#include "foundation/KVX_TreeGroup.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"

namespace {

// Exercises the layer window by clicking its widget nodes directly and reading back both the
// widgets and the layer manager. The helpers expand a panel, find a row by its name and collect
// selections, menu entries and box texts in forms that compare easily. Changes made straight
// through the managers become visible in the rows after Rebuild, which posts an event, processes
// the queue and prepares a frame. Rows are looked up afresh for each click, since an update may
// replace them. Shift, Alt and Control are global state, so the tests set them around a click and
// reset them at once.
class LayerWindowTest : public OffPathScene {
protected:
    KVX_LayerWindow& Layers() { return *Window().LayerWindow; }
    KVX_LayerManager& Groups() { return *Engine.Managers->LayerManager; }
    KVX_LayerGroup& Stack() { return *Engine.Managers->MapManager->GetLayerStack(); }

    void Rebuild()
    {
        // Posting just queues the event; it is handled by the processing call, and the frame is
        // prepared from the result.
        PostEventID(12019);
        KVX_ProcessEvents();
        Window().PrepareFrame();
    }
    void Expand(TGui_CollapsiblePanel* panel)
    {
        // The button toggles, so clicking it on an open panel would close the panel.
        if (panel->Collapsed) ClickNode(*panel->ToggleButton);
        Rebuild();
    }
    std::vector<TGui_Node*> Rows(TGui_Node* panel)
    {
        std::vector<TGui_Node*> rows;
        for (TGui_Node* child = panel->FirstChild; child; child = child->NextSibling) rows.push_back(child);
        return rows;
    }
    // A row's name, its second text child.
    static std::string RowName(TGui_Node* row)
    {
        for (TGui_Node* child = row->FirstChild; child; child = child->NextSibling)
            if (auto* text = dynamic_cast<TGui_Text*>(child)) return text->GetName();
        // A row without a text child gets the empty name, so a search for a real name passes over
        // it.
        return "";
    }
    TGui_Node* RowNamed(TGui_Node* panel, const std::string& name)
    {
        for (TGui_Node* row : Rows(panel))
            if (RowName(row) == name) return row;
        // Records which row is missing, as the null result alone would not tell.
        ADD_FAILURE() << "no row " << name;
        return nullptr;
    }
    // The button is recognised by its place in the row, x 4 and width 20, so a change to the row
    // layout has to be followed here.
    static TGui_Button* StateButton(TGui_Node* row)
    {
        for (TGui_Node* child = row->FirstChild; child; child = child->NextSibling)
            if (child->X == 4 && child->Width == 20) return dynamic_cast<TGui_Button*>(child);
        return nullptr;
    }
    std::string SelectedGroups()
    {
        // Slot numbers are joined in ascending order without a separator: slots 1 and 3 give "13".
        // This stays unambiguous while the tests use slots below 10.
        std::string out;
        for (int32_t i = 0; i < 30; ++i)
            if (const KVX_Layer* g = Groups().GetDisplayGroup(i); g->IsEnabled() && g->IsSelected())
                out += std::to_string(i);
        return out;
    }
    std::vector<KVX_LayerDefinition*> MakeLayers(std::initializer_list<const char*> names)
    {
        std::vector<KVX_LayerDefinition*> made;
        // The target has to be set before the layers are created, so that they go into the stack
        // the window shows.
        Groups().TargetLayerGroupID = Stack().GetID();
        for (const char* name : names) made.push_back(Groups().CreateImageLayer(name));
        // Drops whatever creation queued. Callers get the layers in creation order, which is the
        // reverse of the row order.
        ClearEventQueues();
        return made;
    }
    std::vector<std::string> BoxTexts()
    {
        std::vector<std::string> texts;
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes) texts.push_back(box.Text);
        // Emptying the log makes each call return just the boxes shown since the previous one.
        Engine.Host.ClearLog();
        return texts;
    }
    std::vector<std::pair<std::string, bool>> MenuItems(TGui_Menu* menu)
    {
        std::vector<std::pair<std::string, bool>> items;
        for (TGui_Node* child = menu->FirstChild; child; child = child->NextSibling)
            items.emplace_back(child->GetName(), child->IsEnabled());
        return items;
    }
};

TEST_F(LayerWindowTest, DisplayGroupClicksSelectWithShiftRangeAndAltToggle)
{
    for (const char* name : {"Arms", "Legs", "Head", "Back"}) Groups().CreateNewDisplayGroup(name);
    Groups().SetCurrentDisplayGroup(0, false);
    Expand(Layers().DisplayGroupPanel);
    // The four new groups plus group 0, which exists from the start.
    ASSERT_EQ(Rows(Layers().DisplayGroupPanel).size(), 5u);

    struct Step {
        int slot;
        bool shift, alt;
        const char* selected; // slots, in order
        int current;
    };
    // The steps build on each other. After the third, group 1 is selected and current, so Shift on
    // slot 3 selects the range 1 to 3, "123"; Alt on slot 2 then takes it out and leaves "13".
    const Step steps[] = {
        {0, false, false, "0", 0},
        // "All Polygons" current: Shift selects the clicked group alone, which becomes current.
        {3, true, false, "3", 3},
        {1, false, false, "1", 1},
        {3, true, false, "123", 1},
        {2, false, true, "13", 1},
        // The toggle deselects the current group, which is marked selected again.
        {1, false, true, "13", 1},
        {4, false, true, "134", 1},
        // Group 0 clears the others; with Alt it may leave itself unselected.
        {0, false, false, "0", 0},
        {0, false, true, "", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.slot);
        const std::string name = Groups().GetDisplayGroup(s.slot)->GetName();
        WEMSystem().SetShiftDown(s.shift);
        WEMSystem().SetAltDown(s.alt);
        ClickNode(*RowNamed(Layers().DisplayGroupPanel, name));
        WEMSystem().SetShiftDown(0);
        WEMSystem().SetAltDown(0);
        Window().PrepareFrame();
        EXPECT_EQ(SelectedGroups(), s.selected);
        EXPECT_EQ(Groups().CurrentGroup, s.current);
    }
    // A right click selects by the same rules but never makes current (which stays marked).
    WEMSystem().SetControlDown(1);
    // With Control the click counts as a right click: slot 2 joins slot 0, which stays selected as
    // the current group, hence "02".
    ClickNode(*RowNamed(Layers().DisplayGroupPanel, "Legs"));
    WEMSystem().SetControlDown(0);
    EXPECT_EQ(SelectedGroups(), "02");
    EXPECT_EQ(Groups().CurrentGroup, 0);
    EXPECT_TRUE(Window().DisplayGroupsMenu->Visible);
    Window().CloseMenus();

    // An event whose slot is outside 0..29 changes nothing.
    for (int32_t slot : {-1, 30, 31, 1000}) {
        // The event carries the ID of a real group, so the slot number is what gets it refused.
        // The values sit just outside both ends of the range and far beyond it.
        WEMEvent event(Groups().GetDisplayGroup(1)->GetID(), -1);
        event.IntParameter = slot;
        EXPECT_FALSE(KVX_LayerWindow::ClickDisplayGroup(&event, true)) << slot;
        EXPECT_EQ(Groups().CurrentGroup, 0);
        EXPECT_EQ(SelectedGroups(), "02");
    }
}

TEST_F(LayerWindowTest, TheStateButtonSelectsItsGroupThenCyclesLockHideShow)
{
    Groups().CreateNewDisplayGroup("Arms");
    Groups().CreateNewDisplayGroup("Legs");
    Expand(Layers().DisplayGroupPanel);
    // Another group is selected first, so that the first click on the state button has a selection
    // to change.
    ClickNode(*RowNamed(Layers().DisplayGroupPanel, Groups().GetDisplayGroup(0)->GetName()));
    ASSERT_EQ(SelectedGroups(), "0");
    KVX_Layer* legs = Groups().GetDisplayGroup(2);
    // The first click already moves the state to 1 as well as selecting the group; the third
    // brings it back to 0.
    const int32_t states[] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ClickNode(*StateButton(RowNamed(Layers().DisplayGroupPanel, "Legs")));
        Window().PrepareFrame();
        EXPECT_EQ(SelectedGroups(), "2");
        EXPECT_EQ(KVX_LayerManager::GetDisplayGroupStateIndex(legs), states[i]);
        EXPECT_EQ(KVX_LayerManager::GetDisplayGroupStateIndex(Groups().GetDisplayGroup(1)), 0);
        // Fetched again because preparing the frame may have replaced the row.
        TGui_Button* state = StateButton(RowNamed(Layers().DisplayGroupPanel, "Legs"));
        EXPECT_EQ(std::string(state->GetName()), i == 0 ? "L" : " ");
    }
}

TEST_F(LayerWindowTest, LayerRowsRunTopDownWithTheirGaugesAndTheEmptyStackHasItsLine)
{
    Expand(Layers().MapLayerPanel);
    std::vector<TGui_Node*> rows = Rows(Layers().MapLayerPanel);
    // The single row is the line of text that stands in for the missing layers.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::string(rows[0]->GetName()), UIText(1640));
    // The empty stack's right click: create only.
    WEMSystem().SetControlDown(1);
    ClickNode(*Layers().MapLayerPanel);
    WEMSystem().SetControlDown(0);
    ASSERT_TRUE(Layers().MapLayerMenu->Visible);
    EXPECT_EQ(
        MenuItems(Layers().MapLayerMenu),
        (std::vector<std::pair<std::string, bool>>{
            {UIText(1332), true}, {UIText(222), false}, {UIText(1334), false}, {"-", true}, {UIText(1638), false}}));
    Window().CloseMenus();

    std::vector<KVX_LayerDefinition*> layers = MakeLayers({"Bottom", "Middle", "Top"});
    Rebuild();
    rows = Rows(Layers().MapLayerPanel);
    ASSERT_EQ(rows.size(), 3u);
    const char* order[] = {"Top", "Middle", "Bottom"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(RowName(rows[size_t(i)]), order[i]);
        // Each row must lie above the next one; the last has no successor and is compared with a
        // number far larger than a real position.
        EXPECT_LT(rows[size_t(i)]->Y, i + 1 < 3 ? rows[size_t(i) + 1]->Y : 1 << 20);
        TGui_Gauge* gauge = nullptr;
        for (TGui_Node* child = rows[size_t(i)]->FirstChild; child; child = child->NextSibling)
            if (auto* g = dynamic_cast<TGui_Gauge*>(child)) gauge = g;
        ASSERT_NE(gauge, nullptr);
        EXPECT_EQ(gauge->Minimum, 0.0f);
        EXPECT_EQ(gauge->Maximum, 100.0f); // the strength 0..1 shown in percent
        // Rows run against creation order, so row 0, "Top", belongs to layers[2] and carries that
        // layer's ID in its drag text.
        EXPECT_EQ(rows[size_t(i)]->DragText, "GenericLayer " + std::to_string(layers[size_t(2 - i)]->GetID()));
    }

    // The blend box gets its entries as it opens; an entry sets the layer's blend type.
    TGui_DropDownBox* box = nullptr;
    for (TGui_Node* child = rows[0]->FirstChild; child; child = child->NextSibling)
        if (auto* b = dynamic_cast<TGui_DropDownBox*>(child)) box = b;
    ASSERT_NE(box, nullptr);
    // The test picks the second entry, so the layer must offer at least two blend types.
    ASSERT_GT(layers[2]->GetBlendTypeCount(), 1);
    // Checked before the arrow is clicked, to show that the entries come with the opening.
    EXPECT_EQ(box->GetMenu()->CountChildren(), 0);
    ClickNode(*box->ArrowButton);
    TGui_Menu* menu = box->GetMenu();
    ASSERT_TRUE(menu && menu->Visible);
    ASSERT_EQ(menu->CountChildren(), layers[2]->GetBlendTypeCount());
    std::string second;
    layers[2]->GetBlendTypeName(1, second);
    EXPECT_EQ(std::string(menu->FirstChild->NextSibling->GetName()), second);
    ClickNode(*menu->FirstChild->NextSibling);
    EXPECT_EQ(layers[2]->GetBlendType(), 1);
}

TEST_F(LayerWindowTest, ALayerStateButtonLocksHidesShowsAndTheMenuRenamesIt)
{
    std::vector<KVX_LayerDefinition*> layers = MakeLayers({"White", "Red"});
    Expand(Layers().MapLayerPanel);
    KVX_LayerDefinition* red = layers[1];
    for (int32_t state : {1, 2, 0}) {
        ClickNode(*StateButton(RowNamed(Layers().MapLayerPanel, "Red")));
        EXPECT_EQ(KVX_LayerManager::GetMapLayerStateIndex(red), state);
        // The layer below must keep its state while the clicked one goes through the cycle.
        EXPECT_EQ(KVX_LayerManager::GetMapLayerStateIndex(layers[0]), 0);
    }

    WEMSystem().SetControlDown(1);
    ClickNode(*RowNamed(Layers().MapLayerPanel, "Red"));
    WEMSystem().SetControlDown(0);
    ASSERT_TRUE(Layers().MapLayerMenu->Visible);
    std::vector<std::pair<std::string, bool>> items = MenuItems(Layers().MapLayerMenu);
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items[0].first, FillTextSlot(1331, "Red"));
    // Found by its text, so the test does not depend on the entry's position in the menu.
    TGui_Node* rename = nullptr;
    for (TGui_Node* child = Layers().MapLayerMenu->FirstChild; child; child = child->NextSibling)
        if (std::string(child->GetName()) == UIText(222)) rename = child;
    ASSERT_NE(rename, nullptr);
    ASSERT_TRUE(rename->IsEnabled());
    ClickNode(*rename);
    KVX_RenameWindow& window = *Window().RenameWindow;
    ASSERT_TRUE(window.IsOpen());
    EXPECT_EQ(window.GetText(), "Red");
    // Typing replaces the old name. "White" already belongs to the other layer, so the window
    // shows a box and stays open for another try.
    Type("White\r");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{FillTextSlot(1215, "White")});
    EXPECT_TRUE(window.IsOpen());
    Type("Base Coat\r");
    EXPECT_FALSE(window.IsOpen());
    EXPECT_EQ(std::string(red->GetName()), "Base Coat");
    Rebuild();
    // The rebuilt list must show the new name too, not just the layer object.
    EXPECT_NE(RowNamed(Layers().MapLayerPanel, "Base Coat"), nullptr);
}

} // namespace
