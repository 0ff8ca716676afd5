// The Manager page on a real engine: its sections and pictures, selection by real presses
// and keys, icon clicks, renames with the name tests of every kind, drags and drops, the
// item checks, and a tree deeper than the toolkit shows.
//
// Map of this file:
//   the scene
//   sections and pictures
//   selection, keys and icons
//   renames and item checks
//   drags and drops
//   deep trees
#include "PanelsFixture.h"
#include "core/EventPump.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "gui/KVX_WX_App.h"
#include "gui/KVX_WX_GL_Canvas.h"
#include "gui/MainWindow.h"
#include "gui/ManagerItemChecks.h"
#include "gui/MenuFrame.h"
#include "gui/panels/ManagerTreeIcons.h"
#include "gui/panels/ManagerTreePanel.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/KVX_MaterialManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/QueuedEvents.h"

#include <wx/listbox.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace panels_test;
using namespace KVX::GUI;

constexpr const char* Separator = "______________________________________";

// ==== the scene ====

// Two objects from one small OBJ with the materials "skin" and "scalp", a map with layers
// A (bottom) to D (top), and display groups 0, 5 and 29 in use.
class ManagerTreeTest : public PanelsTest {
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ManagerTreePanel::ForgetDepthWarning();
        ASSERT_TRUE(ImportTwoMaterialObject());
        ASSERT_TRUE(ImportTwoMaterialObject());
        KVX_WorkerManager& m = Managers();
        std::deque<KVX_Object*> objects;
        m.ObjectManager->GetObjects(objects, 0);
        ASSERT_EQ(objects.size(), 2u);
        First = objects[0];
        Second = objects[1];
        Map = m.MapManager->CreateMap();
        ASSERT_NE(Map, nullptr);
        Map->SetName("%s", "skin.PNG");
        const float grey[3] = {0.5f, 0.5f, 0.5f};
        Map->CreateFilled(64, 64, grey);
        KVX_MapLayerGroup* stack = m.MapManager->GetLayerStack();
        m.LayerManager->TargetLayerGroupID = stack->GetID();
        for (const char* name : {"A", "B", "C", "D"})
            Layers.push_back(dynamic_cast<KVX_MapLayer*>(m.LayerManager->CreateImageLayer(name)));
        for (int slot : {5, 29, 30, 31}) {
            KVX_Layer* group = m.LayerManager->GetDisplayGroup(slot);
            group->SetName("Group %d", slot);
            group->Enable();
        }
        m.DeselectOtherTrees(nullptr);
        // Every section open, so its items are on the screen.
        for (KVX_TopTreeGroup* tree : m.GetManagerTrees()) {
            std::unique_ptr<WEMList<KVX_Thingy*>> groups = KVX_TreeGroup::CollectThingies(tree, true, false, false);
            for (KVX_Thingy* group : *groups) group->SetCollapsed(false);
        }
        m.LayerManager->GetDisplayGroupTree()->SetCollapsed(false);
        ClearEventQueues();
    }

    // The Manager page built in the page frame, as the menu frame builds it.
    ManagerTreePanel* BuildTree()
    {
        Build<ManagerTreePanel>(266);
        Page = static_cast<ManagerTreePanel*>(Built);
        Page->GetTree()->Show();
        return Page;
    }
    // The Manager page in the shown menu frame, on the screen.
    ManagerTreePanel* ShowTree()
    {
        App->ShowMenuFrame();
        Menu()->SelectSecondaryMenu(MenuFrame::ManagerMenu);
        App->ThawWindows();
        EXPECT_TRUE(PumpUntilPlaced(*Menu()));
        Page = dynamic_cast<ManagerTreePanel*>(Menu()->GetSecondaryPage());
        EXPECT_NE(Page, nullptr);
        Pump(200ms);
        return Page;
    }
    wxTreeCtrl& Tree() { return *Page->GetTree(); }
    std::string ClassNameOfActionPage()
    {
        wxWindow* page = Menu()->GetActionPage();
        if (!page) return "none";
        const std::vector<LocatedControl> controls = LocatePageControls(page);
        return controls.empty() ? "empty" : controls.front().Page;
    }
    std::vector<wxTreeItemId> Children(const wxTreeItemId& item)
    {
        std::vector<wxTreeItemId> out;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = Tree().GetFirstChild(item, cookie); c.IsOk(); c = Tree().GetNextChild(item, cookie))
            out.push_back(c);
        return out;
    }
    std::vector<std::string> Labels(const wxTreeItemId& item)
    {
        std::vector<std::string> out;
        for (const wxTreeItemId& c : Children(item)) out.push_back(WxToCString(Tree().GetItemText(c)));
        return out;
    }
    wxTreeItemId ItemOf(const KVX_Thingy* thingy) { return Page->FindItem(thingy->GetID()); }
    int ImageOf(const KVX_Thingy* thingy) { return Tree().GetItemImage(ItemOf(thingy)); }
    std::vector<std::string> LayerOrder()
    {
        std::vector<std::string> out;
        for (const KVX_Thingy* member : Managers().MapManager->GetLayerStack()->GetMembers())
            out.push_back(member->GetName());
        return out;
    }
    // The screen point inside the item's label, or on its icon.
    wxPoint LabelPoint(const wxTreeItemId& item)
    {
        wxRect r;
        Tree().GetBoundingRect(item, r, true);
        return Tree().ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    }
    wxPoint IconPoint(const wxTreeItemId& item)
    {
        wxRect r;
        Tree().GetBoundingRect(item, r, true);
        for (int x = r.x; x > 0; --x) {
            int flags = 0;
            if (Tree().HitTest(wxPoint(x, r.y + r.height / 2), flags) == item && (flags & wxTREE_HITTEST_ONITEMICON))
                return Tree().ClientToScreen(wxPoint(x - 2, r.y + r.height / 2));
        }
        ADD_FAILURE() << "no icon found";
        return {};
    }
    // A move to where the pointer is already would wait for a motion that never comes.
    void Click(const wxPoint& at)
    {
        if (at != Pointer) e2e::Xdo({"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y)});
        Pointer = at;
        e2e::Xdo({"click", "1"});
        Pump(300ms);
    }
    std::vector<uint32_t> Highlighted()
    {
        std::vector<uint32_t> ids;
        KVX_UtilityManager& u = *Managers().UtilityManager;
        for (size_t i = 0; i < u.GetHighlightedIDCount(); ++i) ids.push_back(u.GetHighlightedID(i));
        return ids;
    }
    // Selects exactly these items as the program does, the engine told.
    void SelectOnly(std::initializer_list<const KVX_Thingy*> items)
    {
        Tree().UnselectAll();
        for (const KVX_Thingy* item : items) Tree().SelectItem(ItemOf(item));
        Page->SyncSelectionToEngine();
    }
    void DropOn(const KVX_Thingy* target)
    {
        wxRect r;
        Tree().GetBoundingRect(ItemOf(target), r, true);
        Page->HandleDrop(r.x + 2, r.y + r.height / 2, ManagerTreePanel::DragText);
        Page->Rebuild();
    }

    KVX_Object* First = nullptr;
    KVX_Object* Second = nullptr;
    TWEMMaterialMapSource* Map = nullptr;
    std::vector<KVX_MapLayer*> Layers;
    ManagerTreePanel* Page = nullptr;
    wxPoint Pointer{-1, -1};
};

// ==== sections and pictures ====

TEST_F(ManagerTreeTest, TheTreeShowsEverySectionInOrderWithItsSeparatorsAndEmptyGroups)
{
    BuildTree();
    const wxTreeItemId root = Tree().GetRootItem();
    const std::vector<std::string> expected = {
        "Objects",          "Materials",    "Image Maps", Separator, "Image Map Layers",  "Display Groups",
        Separator,          "Morphs",       "Groups",     Separator, "Selection Presets", "Brush Tile Presets",
        "Viewport Presets", "Tool Presets", Separator,    "Hotkeys", Separator,           "",
    };
    ASSERT_EQ(Labels(root), expected);
    int separators = 0;
    for (const wxTreeItemId& item : Children(root)) {
        if (Tree().GetItemText(item) != Separator) continue;
        EXPECT_EQ(Tree().IsBold(item), ++separators <= 4) << "separator " << separators;
        EXPECT_EQ(Tree().GetItemImage(item), -1);
    }
    EXPECT_EQ(separators, 5);
    // An empty group shows one line.
    EXPECT_EQ(Labels(Children(root)[11]), std::vector<std::string>{UIText(1748)});
    // A material lists its channels, in channel order.
    const std::vector<std::string> channels = Labels(ItemOf(FindMaterial("skin")));
    ASSERT_FALSE(channels.empty());
    EXPECT_EQ(channels.front(), "Color");
}

TEST_F(ManagerTreeTest, TheLayersAreListedTopFirstAndTheDisplayGroupsUpToSlot29)
{
    BuildTree();
    const wxTreeItemId root = Tree().GetRootItem();
    EXPECT_EQ(Labels(Children(root)[4]), (std::vector<std::string>{"D", "C", "B", "A"}));
    EXPECT_EQ(
        Labels(Children(root)[5]),
        (std::vector<std::string>{Managers().LayerManager->GetDisplayGroup(0)->GetName(), "Group 5", "Group 29"}));
    EXPECT_TRUE(Managers().LayerManager->GetDisplayGroup(0)->GetBoolProperty("NO_RENAME"));
    EXPECT_FALSE(Managers().LayerManager->GetDisplayGroup(5)->GetBoolProperty("NO_RENAME"));
}

TEST_F(ManagerTreeTest, EachItemShowsThePictureOfItsKindAndState)
{
    KVX_WorkerManager& m = Managers();
    m.ObjectManager->SetCurrentObject(First);
    Layers[1]->Lock();
    Layers[2]->Hide();
    m.MapManager->GetLayerStack()->SetCurrentLayer(Layers[3]);
    m.LayerManager->SetCurrentDisplayGroup(5, false);
    m.LayerManager->GetDisplayGroup(29)->Locked = 1;
    FindMaterial("scalp")->SetCollapsed(false);
    FindMaterial("skin")->SetCollapsed(true);
    m.MapManager->GetMapTree()->SetCollapsed(true);
    BuildTree();
    struct Case {
        const KVX_Thingy* Item;
        int Image;
    } cases[] = {
        {First, IconCurrent},
        {Second, IconSheet},
        {Layers[0], IconVisible},
        {Layers[1], IconLocked},
        {Layers[2], IconHidden},
        {Layers[3], IconVisible + IconCurrentOffset},
        {m.LayerManager->GetDisplayGroup(0), IconVisible},
        {m.LayerManager->GetDisplayGroup(5), IconVisible + IconCurrentOffset},
        {m.LayerManager->GetDisplayGroup(29), IconLocked},
        {FindMaterial("skin"), IconCollapsed},
        {FindMaterial("scalp"), IconExpanded},
        {FindMaterial("skin")->GetChannels()[0], IconSheet},
        {m.MapManager->GetMapTree(), IconFolderClosed},
        {m.ObjectManager->GetObjectTree(), IconFolderOpen},
        {Map, IconSheet},
    };
    for (const Case& c : cases) EXPECT_EQ(ImageOf(c.Item), c.Image) << c.Item->GetName();
    EXPECT_FALSE(Tree().IsExpanded(ItemOf(FindMaterial("skin"))));
    EXPECT_TRUE(Tree().IsExpanded(ItemOf(FindMaterial("scalp"))));
    EXPECT_FALSE(Tree().IsExpanded(ItemOf(m.MapManager->GetMapTree())));
    // The empty line at the end has none; "( empty )" lines have the sheet.
    const std::vector<wxTreeItemId> top = Children(Tree().GetRootItem());
    EXPECT_EQ(Tree().GetItemImage(top.back()), -1);
    EXPECT_EQ(Tree().GetItemImage(Children(top[11]).front()), IconSheet);
    EXPECT_EQ(Tree().GetImageList()->GetImageCount(), TreeIconCount);
}

// ==== selection, keys and icons ====

// Real presses: a press selects in its own section only and tells the engine; keys move the
// tree's selection alone, without reaching the viewports' hotkeys; F2 starts a rename.
class ManagerTreeInputTest : public ManagerTreeTest {
protected:
    void SetUp() override
    {
        ManagerTreeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(e2e::HaveProgram("xdotool"));
        RegisterCommandHandlers();
        Managers().HotkeyManager->RegisterReservedHotkeys();
        ASSERT_NE(ShowTree(), nullptr);
        e2e::WindowInfo frame;
        ASSERT_TRUE(PumpUntil(10s, [&] { return (frame = X.Find("velvoraPrism Menu", getpid())).Viewable; }));
        ASSERT_TRUE(e2e::WaitUntil(10s, [&] {
            X.GiveFocus(frame.Id);
            Pump(100ms);
            return X.Focused() == frame.Id;
        }));
        ClearEventQueues();
    }
    void Key(const char* key)
    {
        e2e::Xdo({"key", key});
        Pump(300ms);
    }
    // The page was rebuilt by the action panel's mode change: the tree stays.
    void Refind() { Page = dynamic_cast<ManagerTreePanel*>(Menu()->GetSecondaryPage()); }

    e2e::Display X;
};

TEST_F(ManagerTreeInputTest, APressSelectsInItsOwnSectionOnlyAndTellsTheEngine)
{
    Click(LabelPoint(ItemOf(First)));
    Refind();
    EXPECT_EQ(Highlighted(), std::vector<uint32_t>{First->GetID()});
    EXPECT_TRUE(First->IsSelected());
    EXPECT_EQ(Managers().ObjectManager->GetCurrentObjectID(), First->GetID());
    EXPECT_EQ(MenuFrame::ActionPanelMode, 2);
    EXPECT_EQ(Managers().ObjectManager->GetObjectTree()->GetAnchorID(), First->GetID());
    // A press in another section takes the selection there.
    TWEMMaterial* skin = FindMaterial("skin");
    Click(LabelPoint(ItemOf(skin)));
    EXPECT_EQ(Highlighted(), std::vector<uint32_t>{skin->GetID()});
    EXPECT_FALSE(First->IsSelected());
    EXPECT_FALSE(Tree().IsSelected(ItemOf(First)));
    EXPECT_EQ(ClassNameOfActionPage(), "MaterialPanel");
    // The current layer follows a pressed layer.
    Click(LabelPoint(ItemOf(Layers[1])));
    EXPECT_EQ(TWEMMaterialMapSource::GetCurrentLayer(Managers().MapManager->GetLayerStack()), Layers[1]);
    EXPECT_EQ(ImageOf(Layers[1]), IconVisible + IconCurrentOffset);
    EXPECT_EQ(ImageOf(Layers[3]), IconVisible);
    // Separators and the empty line select nothing.
    const std::vector<wxTreeItemId> top = Children(Tree().GetRootItem());
    Click(LabelPoint(top[3]));
    EXPECT_FALSE(Tree().IsSelected(top[3]));
    EXPECT_EQ(Highlighted(), std::vector<uint32_t>{Layers[1]->GetID()});
}

TEST_F(ManagerTreeInputTest, KeysMoveTheTreeAloneAndF2StartsARename)
{
    Click(LabelPoint(ItemOf(First)));
    ClearEventQueues();
    const std::vector<uint32_t> before = Highlighted();
    Key("Down");
    EXPECT_TRUE(Tree().IsSelected(ItemOf(Second))) << "Down did not reach the tree";
    EXPECT_EQ(Highlighted(), before);
    Key("Up");
    Key("Left");
    Key("Right");
    EXPECT_TRUE(TakeQueuedEventIDs().empty()) << "an arrow ran a viewport hotkey";
    Key("F2");
    EXPECT_TRUE(Page->IsEditingLabel());
    Key("Escape");
    EXPECT_FALSE(Page->IsEditingLabel());
    // Outside the tree the arrows are the viewports' hotkeys still: the main frame activated
    // (a window manager gives it the keyboard), its canvas focused.
    Frame->Raise();
    ASSERT_TRUE(PumpUntil(5s, [&] { return Frame->IsActive(); }));
    Frame->GetGLCanvas()->SetFocus();
    ASSERT_TRUE(PumpUntil(5s, [&] { return wxWindow::FindFocus() == Frame->GetGLCanvas(); }));
    Key("Down");
    const std::vector<int32_t> events = TakeQueuedEventIDs();
    EXPECT_NE(std::find(events.begin(), events.end(), 7008), events.end());
}

TEST_F(ManagerTreeInputTest, AnIconPressCyclesTheStateWithoutSelecting)
{
    KVX_MapLayer* top = Layers[3];
    Click(IconPoint(ItemOf(top)));
    EXPECT_TRUE(top->IsLocked());
    EXPECT_FALSE(Tree().IsSelected(ItemOf(top)));
    EXPECT_EQ(ImageOf(top), IconLocked + IconCurrentOffset);
    Click(IconPoint(ItemOf(top)));
    EXPECT_TRUE(top->IsHidden());
    Click(IconPoint(ItemOf(top)));
    EXPECT_FALSE(top->IsHidden() || top->IsLocked());
    KVX_Layer* group = Managers().LayerManager->GetDisplayGroup(5);
    Click(IconPoint(ItemOf(group)));
    EXPECT_TRUE(group->IsLocked());
    EXPECT_EQ(ImageOf(group), IconLocked);
    EXPECT_TRUE(Highlighted().empty());
}

// The locator lists the items on the screen: a press at the left of an item's rectangle
// lands on its picture, and the value is the picture's number.
TEST_F(ManagerTreeInputTest, TheLocatorListsTheShownItemsWithTheirPictures)
{
    Click(LabelPoint(ItemOf(Layers[1])));
    Refind();
    const std::vector<LocatedControl> controls = LocatePageControls(Page);
    const LocatedControl* top = Find(controls, "D", "item");
    const LocatedControl* pressed = Find(controls, "B", "item");
    ASSERT_NE(top, nullptr);
    ASSERT_NE(pressed, nullptr);
    EXPECT_EQ(top->Value, std::to_string(IconVisible));
    EXPECT_EQ(top->State, "enabled");
    EXPECT_EQ(pressed->State, "enabled highlighted");
    EXPECT_EQ(pressed->Value, std::to_string(IconVisible + IconCurrentOffset));
    int flags = 0;
    const wxPoint icon = Tree().ScreenToClient(wxPoint(top->X + 8, top->Y + top->Height / 2));
    EXPECT_EQ(Tree().HitTest(icon, flags), ItemOf(Layers[3]));
    EXPECT_TRUE(flags & wxTREE_HITTEST_ONITEMICON);
    EXPECT_NE(Find(controls, "Objects", "item"), nullptr);
}

// A rebuild destroys the focused tree (after a drop, or any command's refresh): the frame
// keeps the keyboard, and the next key reaches it.
TEST_F(ManagerTreeInputTest, ARebuildOfTheFocusedTreeLeavesTheKeyboardInTheFrame)
{
    Click(LabelPoint(ItemOf(First)));
    ASSERT_TRUE(PumpUntil(5s, [&] { return wxWindow::FindFocus() == &Tree(); }));
    App->RefreshAll();
    App->ThawWindows();
    Pump(300ms);
    Refind();
    wxWindow* focus = wxWindow::FindFocus();
    ASSERT_NE(focus, nullptr) << "no window of the frame holds the keyboard";
    EXPECT_EQ(wxGetTopLevelParent(focus), static_cast<wxWindow*>(Menu()));
    ClearEventQueues();
    Key("F5");
    EXPECT_FALSE(TakeQueuedEventIDs().empty()) << "the key after the rebuild ran no hotkey";
}

// The main frame's "Layers" button, pressed while the menu frame is away on another menu: it
// shows the Manager page with the layer stack open and the current layer selected.
TEST_F(ManagerTreeInputTest, TheLayersButtonOpensTheManagerOnTheCurrentLayer)
{
    KVX_MapLayerGroup* stack = Managers().MapManager->GetLayerStack();
    stack->SetCurrentLayer(Layers[2]);
    stack->SetCollapsed(true);
    Menu()->SelectSecondaryMenu(MenuFrame::NoSecondaryMenu);
    App->ThawWindows();
    Pump(200ms);
    ASSERT_EQ(Menu()->GetSecondaryPage(), nullptr);
    // Put away, as it would cover the button in this small frame.
    App->ToggleMenuFrame();
    ASSERT_TRUE(PumpUntil(5s, [&] { return !Menu()->IsShown(); }));
    wxWindow* layers = wxWindow::FindWindowByLabel("Layers", Frame);
    ASSERT_NE(layers, nullptr);
    const wxRect button = layers->GetScreenRect();
    Click(wxPoint(button.x + button.width / 2, button.y + button.height / 2));
    ASSERT_TRUE(PumpUntil(5s, [&] { return dynamic_cast<ManagerTreePanel*>(Menu()->GetSecondaryPage()); }));
    Refind();
    EXPECT_EQ(MenuFrame::CurrentSecondaryMenu, MenuFrame::ManagerMenu);
    EXPECT_TRUE(Menu()->IsShown());
    EXPECT_TRUE(Tree().IsExpanded(ItemOf(stack)));
    EXPECT_TRUE(Tree().IsSelected(ItemOf(Layers[2])));
    EXPECT_EQ(Highlighted(), std::vector<uint32_t>{Layers[2]->GetID()});
}

// ==== renames and item checks ====

TEST_F(ManagerTreeTest, RenamesAreRefusedByTheTestOfTheirKindWithTheRefusedLabel)
{
    BuildTree();
    KVX_WorkerManager& m = Managers();
    const std::string first = First->GetName();
    std::string upper = first;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        KVX_Thingy* Item;
        std::string Label;
        bool Allowed;
    } cases[] = {
        {Second, upper, false},
        {FindMaterial("scalp"), "SKIN", false},
        {Layers[0], "b", false},
        {Layers[0], "Bottom", true},
        {m.LayerManager->GetDisplayGroup(5), "GROUP 29", false},
        {m.LayerManager->GetDisplayGroup(5), "group 30", true},
        {m.LayerManager->GetDisplayGroup(5), "Group 5", true},
        {Map, "skin.xyz", false},
        {Map, "face.png", true},
        {Second, "", false},
        {Second, "torso", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        const std::string before = c.Item->GetName();
        const size_t boxes = Engine->Host.GetLog().Boxes.size();
        wxTreeEvent end(wxEVT_TREE_END_LABEL_EDIT, &Tree(), ItemOf(c.Item));
        end.SetLabel(wxString::FromUTF8(c.Label));
        Tree().GetEventHandler()->ProcessEvent(end);
        EXPECT_EQ(end.IsAllowed(), c.Allowed);
        EXPECT_EQ(std::string(c.Item->GetName()), c.Allowed ? c.Label : before);
        const std::vector<TWEMBoxRequest> shown = Engine->Host.GetLog().Boxes;
        if (c.Allowed || c.Label.empty()) {
            EXPECT_EQ(shown.size(), boxes);
        } else {
            ASSERT_EQ(shown.size(), boxes + 1);
            EXPECT_EQ(shown.back().Caption, "Message...");
            EXPECT_EQ(shown.back().Text, FillTextSlot(1215, c.Label));
        }
    }
    // A cancelled edit keeps the name; display group 0 and the section tops refuse the edit.
    wxTreeEvent cancelled(wxEVT_TREE_END_LABEL_EDIT, &Tree(), ItemOf(Second));
    cancelled.SetLabel("other");
    cancelled.SetEditCanceled(true);
    Tree().GetEventHandler()->ProcessEvent(cancelled);
    EXPECT_STREQ(Second->GetName(), "torso");
    for (const KVX_Thingy* item : {static_cast<const KVX_Thingy*>(m.LayerManager->GetDisplayGroup(0)),
                                   static_cast<const KVX_Thingy*>(m.ObjectManager->GetObjectTree())}) {
        wxTreeEvent begin(wxEVT_TREE_BEGIN_LABEL_EDIT, &Tree(), ItemOf(item));
        Tree().GetEventHandler()->ProcessEvent(begin);
        EXPECT_FALSE(begin.IsAllowed()) << item->GetName();
    }
}

TEST_F(ManagerTreeTest, TheItemChecksKnowTheDropTreesLayersAndFreeGroupNames)
{
    KVX_WorkerManager& m = Managers();
    auto* selection = new KVX_SelectionUnion();
    m.SelectionManager->GetSelectionTree()->AddMember(selection);
    const KVX_Thingy* morph = m.MorphManager->GetMorphTree()->GetMembers()[0];
    struct Case {
        const KVX_Thingy* Item;
        bool TreeItem, Layer;
    } cases[] = {
        {First, true, false},
        {selection, true, false},
        {morph, true, false},
        {Layers[2], true, true},
        {FindMaterial("skin"), false, false},
        {Map, false, false},
        {m.LayerManager->GetDisplayGroup(5), false, false},
        {nullptr, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsManagerTreeItem(c.Item), c.TreeItem) << (c.Item ? c.Item->GetName() : "null");
        EXPECT_EQ(IsMapLayerThingy(c.Item), c.Layer) << (c.Item ? c.Item->GetName() : "null");
    }
    KVX_Layer* five = m.LayerManager->GetDisplayGroup(5);
    KVX_Layer* seven = m.LayerManager->GetDisplayGroup(7);
    seven->SetName("%s", "Spare");
    seven->Disable();
    EXPECT_FALSE(IsDisplayGroupNameFree("group 29", five));
    EXPECT_TRUE(IsDisplayGroupNameFree("Group 5", five));
    EXPECT_FALSE(IsDisplayGroupNameFree("Group 5", nullptr));
    EXPECT_TRUE(IsDisplayGroupNameFree("GROUP 30", five));
    EXPECT_TRUE(IsDisplayGroupNameFree("group 31", five));
    EXPECT_TRUE(IsDisplayGroupNameFree("spare", five));
}

// ==== drags and drops ====

// Drops on the real tree: into a group, before a layer, refused as a whole.
TEST_F(ManagerTreeTest, DropsMoveTheSelectionBeforeTheTargetOrChangeNothingAtAll)
{
    KVX_WorkerManager& m = Managers();
    KVX_TopTreeGroup* objects = m.ObjectManager->GetObjectTree();
    const auto folder = [](KVX_TreeGroup* parent, const char* name) {
        auto* made = new KVX_TreeGroup();
        made->SetName("%s", name);
        made->SetCollapsed(false);
        parent->AddChild(made);
        return made;
    };
    KVX_TreeGroup* alpha = folder(objects, "Alpha");
    KVX_TreeGroup* beta = folder(objects, "Beta");
    KVX_TreeGroup* gamma = folder(beta, "Gamma");
    objects->GetMembers().Remove(Second);
    alpha->AddMember(Second);
    BuildTree();
    Pump(100ms);
    using Order = std::vector<std::string>;
    // Layers from below the target, then from above it, keep their order in front of it.
    SelectOnly({Layers[0], Layers[1]});
    DropOn(Layers[3]);
    EXPECT_EQ(LayerOrder(), (Order{"C", "A", "B", "D"}));
    SelectOnly({Layers[2], Layers[3]});
    DropOn(Layers[0]);
    EXPECT_EQ(LayerOrder(), (Order{"C", "D", "A", "B"}));
    const auto refreshed = [] {
        const std::vector<int32_t> posted = TakeQueuedEventIDs();
        return std::find(posted.begin(), posted.end(), 15001) != posted.end();
    };
    EXPECT_TRUE(refreshed());
    // Across sections: a beep, nothing moves.
    const int bells = Engine->Host.GetLog().Bells;
    SelectOnly({Layers[1]});
    DropOn(First);
    EXPECT_EQ(Engine->Host.GetLog().Bells, bells + 1);
    EXPECT_EQ(LayerOrder(), (Order{"C", "D", "A", "B"}));
    EXPECT_FALSE(refreshed());
    // A group into its own child, with an object that would have moved first: nothing at all.
    SelectOnly({Second, beta});
    DropOn(gamma);
    EXPECT_EQ(Engine->Host.GetLog().Bells, bells + 2);
    EXPECT_TRUE(alpha->GetMembers().Contains(Second));
    EXPECT_TRUE(gamma->GetMembers().IsEmpty());
    EXPECT_EQ(gamma->GetParentGroup(), beta);
    // A group, with what it holds, and an object into another group.
    SelectOnly({First, Second, alpha});
    DropOn(gamma);
    EXPECT_EQ(alpha->GetParentGroup(), gamma);
    EXPECT_TRUE(alpha->GetMembers().Contains(Second));
    EXPECT_TRUE(gamma->GetMembers().Contains(First));
    EXPECT_FALSE(objects->GetMembers().Contains(First));

    // The same text dropped from outside, with no drag of the tree's own under way.
    SelectOnly({Layers[0]});
    wxRect r;
    Tree().GetBoundingRect(ItemOf(Layers[2]), r, true);
    ManagerDropTarget target(Page);
    EXPECT_FALSE(target.OnDropText(r.x + 2, r.y + r.height / 2, ManagerTreePanel::DragText));
    Page->Rebuild();
    EXPECT_EQ(LayerOrder(), (Order{"C", "D", "A", "B"})) << "a drop from another program moved layers";
}

TEST_F(ManagerTreeInputTest, NoDragStartsSoonAfterThePressWithAModifierOrFromASectionTop)
{
    const auto press = [&](const KVX_Thingy* item) {
        Click(LabelPoint(ItemOf(item)));
        Refind();
    };
    press(Second);
    // The press restarted the drag stopwatch: a drag now would start too soon.
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetPosition(Tree().ScreenToClient(LabelPoint(ItemOf(Second))));
    down.SetEventObject(&Tree());
    Tree().GetEventHandler()->ProcessEvent(down);
    EXPECT_FALSE(Page->MayStartDrag());
    Pump(150ms);
    EXPECT_TRUE(Page->MayStartDrag());
    e2e::Xdo({"keydown", "shift"});
    Pump(100ms);
    EXPECT_FALSE(Page->MayStartDrag());
    e2e::Xdo({"keyup", "shift"});
    Pump(100ms);
    EXPECT_TRUE(Page->MayStartDrag());
    press(Managers().ObjectManager->GetObjectTree());
    Pump(150ms);
    EXPECT_FALSE(Page->MayStartDrag());
}

// ==== deep trees ====

// A folder chain far deeper than the toolkit's tree shows: its first levels, one warning,
// and the checks walk it without running out of stack.
TEST_F(ManagerTreeTest, ADeepTreeShowsItsFirstLevelsAndWarnsOnce)
{
    constexpr int Depth = 100000;
    KVX_TopTreeGroup* objects = Managers().ObjectManager->GetObjectTree();
    std::vector<KVX_TreeGroup*> chain;
    for (int i = 0; i < Depth; ++i) {
        chain.push_back(new KVX_TreeGroup());
        chain.back()->SetName("Level %d", i + 1);
        chain.back()->SetCollapsed(false);
    }
    // Linked from the bottom up: each link looks up from the parent, which has none yet.
    for (size_t i = chain.size() - 1; i > 0; --i) chain[i - 1]->AddChild(chain[i]);
    objects->AddChild(chain.front());
    Layers[1]->SetSelected(true);
    BuildTree();
    EXPECT_TRUE(IsManagerTreeItem(Layers[1]));
    EXPECT_TRUE(Page->FindItem(chain[ManagerTreePanel::MaxShownDepth - 2]->GetID()).IsOk());
    EXPECT_FALSE(Page->FindItem(chain[ManagerTreePanel::MaxShownDepth - 1]->GetID()).IsOk());
    const auto warnings = [&] {
        int n = 0;
        wxListBox* list = Frame->GetStatusList();
        for (unsigned i = 0; i < list->GetCount(); ++i)
            n += WxToCString(list->GetString(i)).find("nested deeper than 256 levels") != std::string::npos;
        return n;
    };
    Frame->ShowQueuedMessages();
    EXPECT_EQ(warnings(), 1);
    Page->Rebuild();
    Frame->ShowQueuedMessages();
    EXPECT_EQ(warnings(), 1);
    // Taken down from the bottom, one folder at a time.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) delete *it;
}

} // namespace
