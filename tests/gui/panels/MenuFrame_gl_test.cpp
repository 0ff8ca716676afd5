// The menu frame on the display with a headless engine: its columns, the main menu and its
// highlight, which column a change rebuilds, the page tables, the hidden frame, the
// locator's lines, the deferred destruction of discarded pages and the event filter's rules
// for the float spin's field.
//
// Map of this file:
//   fixture
//   columns and main menu
//   page tables
//   discarding
//   event filter
#include "PanelsFixture.h"
#include "core/EventPump.h"
#include "core/HotkeyInfo.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_ShellOptions.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ErrorReporting.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "gui/ControlLocator.h"
#include "gui/KVX_WX_App.h"
#include "gui/MainWindow.h"
#include "gui/MenuFrame.h"
#include "gui/ShellHosts.h"
#include "gui/WindowProperties.h"
#include "gui/controls/KVXwxStaticText.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "gui/panels/PageTable.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "materials/TWEMMaterialChannel.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "tests/support/QueuedEvents.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include <unistd.h>

namespace {

using namespace panels_test;
using namespace KVX::GUI;

// ==== fixture ====

class MenuFrameTest : public PanelsTest {
protected:
    // The frame shown and built as Space shows it, its picture on the screen.
    void ShowMenu()
    {
        App->ShowMenuFrame();
        ASSERT_TRUE(PumpUntilPlaced(*Menu()));
        App->ThawWindows();
        Pump(200ms);
    }
    std::vector<LocatedControl> Controls() { return LocateMenuFrameControls(*Menu()); }
    std::vector<LocatedControl> Entries(const char* state = nullptr)
    {
        std::vector<LocatedControl> out;
        for (const LocatedControl& c : Controls())
            if (c.Kind == "entry" && c.Page == "MenuFrame" && (!state || c.State == state)) out.push_back(c);
        return out;
    }
    KVX_Object* AddObject()
    {
        auto* object = new KVX_Object();
        object->CreateMesh();
        Managers().ObjectManager->AddObject(object);
        Managers().ObjectManager->SetCurrentObject(object);
        return object;
    }
};

// ==== columns and main menu ====

TEST_F(MenuFrameTest, TheFrameHasItsTitleThreeColumnsInTheirColoursAndItsCloseBoxHides)
{
    MenuFrame* menu = Menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(WxToCString(menu->GetTitle()), "velvoraPrism Menu");
    EXPECT_EQ(menu->GetTransparency(), 255);
    {
        App->semiTransparentMenu = true;
        MenuFrame see(Frame, wxPoint(0, 0));
        EXPECT_EQ(see.GetTransparency(), 230);
        App->semiTransparentMenu = false;
    }
    ShowMenu();
    struct Column {
        wxPanel* Panel;
        int X, Width;
        wxColour Colour;
    } columns[] = {
        {menu->GetMainMenuPanel(), 0, 190, wxColour(174, 254, 204)},
        {menu->GetSecondaryMenuPanel(), 190, 266, wxColour(234, 253, 175)},
        {menu->GetActionPanel(), 456, 304, wxColour(253, 230, 177)},
    };
    // The frame fitted to its content: no content below 478 gives 488.
    EXPECT_EQ(menu->GetClientSize().GetHeight(), 488);
    const e2e::Screenshot shot = e2e::Display().Grab();
    for (const Column& c : columns) {
        SCOPED_TRACE(c.X);
        EXPECT_EQ(c.Panel->GetPosition(), wxPoint(c.X, 0));
        EXPECT_EQ(c.Panel->GetSize(), wxSize(c.Width, 488));
        EXPECT_EQ(c.Panel->GetBackgroundColour(), c.Colour);
        // An empty stretch near the column's bottom, on the screen.
        const wxPoint at = c.Panel->GetScreenPosition() + wxPoint(c.Width / 2, 470);
        const e2e::Colour seen = shot.At(at.x, at.y);
        EXPECT_EQ(seen, (e2e::Colour{c.Colour.Red(), c.Colour.Green(), c.Colour.Blue()}));
    }

    // The close box: hidden, not destroyed; shown again with the same columns.
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, menu->GetId());
    close.SetCanVeto(true);
    close.SetEventObject(menu);
    menu->GetEventHandler()->ProcessEvent(close);
    EXPECT_TRUE(close.GetVeto());
    EXPECT_FALSE(menu->IsShown());
    EXPECT_EQ(App->GetMenuFrame(), menu);
    App->ToggleMenuFrame();
    EXPECT_TRUE(menu->IsShown());
    EXPECT_EQ(menu->GetActionPanel(), columns[2].Panel);
}

// The engine makes the frame anew once it has read the settings file: the user's interface
// preferences apply to it.
TEST_F(MenuFrameTest, TheFrameTheEngineAsksForTakesTheSavedInterfacePreferences)
{
    const KVX_ShellOptions saved = ShellOptions;
    ShellOptions.semiTransparentMenu = 1;
    ShellOptions.doPromptforHotkeyAssignment = 0;
    WxShellHost shell;
    shell.CreateMenuFrame();
    EXPECT_TRUE(App->semiTransparentMenu);
    EXPECT_FALSE(App->doPromptforHotkeyAssignment);
    EXPECT_EQ(Menu()->GetTransparency(), 230);
    ShellOptions = saved;
    ShellOptions.semiTransparentMenu = 0;
    shell.CreateMenuFrame();
    EXPECT_EQ(Menu()->GetTransparency(), 255);
    ShellOptions = saved;
    App->ReleaseDiscarded();
}

TEST_F(MenuFrameTest, TheMainMenuHighlightsExactlyTheChosenSecondaryMenu)
{
    ShowMenu();
    const std::vector<std::string> rows = [&] {
        std::vector<std::string> labels;
        for (const LocatedControl& c : Entries()) labels.push_back(c.Label);
        return labels;
    }();
    EXPECT_EQ(rows,
              (std::vector<std::string>{"File", "Edit", "Viewports", "Help", "Manager", "Navigate & Transform Tools",
                                        "Selection Tools", "Paint Tools", "Deformation Tools", "Utility Tools",
                                        "Brush Tip", "Tool Control", "Preferences"}));
    EXPECT_TRUE(Entries("enabled highlighted").empty()) << "menu 1000 highlights none";
    struct Case {
        int Menu;
        const char* Highlighted; // null: none
    } cases[] = {{1007, "Paint Tools"}, {1001, "File"}, {1006, nullptr}, {1013, "Tool Control"}, {4242, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Menu);
        Menu()->SelectSecondaryMenu(c.Menu);
        EXPECT_EQ(MenuFrame::CurrentSecondaryMenu, c.Menu);
        const std::vector<LocatedControl> lit = Entries("enabled highlighted");
        if (!c.Highlighted) {
            EXPECT_TRUE(lit.empty());
            continue;
        }
        ASSERT_EQ(lit.size(), 1u);
        EXPECT_EQ(lit[0].Label, c.Highlighted);
    }
    // The highlight is drawn in the middle column's colour; the others on the main menu's.
    Menu()->SelectSecondaryMenu(1007);
    App->ThawWindows();
    Pump(200ms);
    const e2e::Screenshot shot = e2e::Display().Grab();
    for (const LocatedControl& c : Entries()) {
        SCOPED_TRACE(c.Label);
        const e2e::Colour seen = shot.At(c.X + c.Width - 8, c.Y + c.Height / 2);
        EXPECT_EQ(seen, c.Label == "Paint Tools" ? (e2e::Colour{234, 253, 175}) : (e2e::Colour{174, 254, 204}));
    }
}

TEST_F(MenuFrameTest, AModeChangeRebuildsTheMiddleColumnUnlessItShowsTheManager)
{
    ShowMenu();
    MenuFrame* menu = Menu();
    struct Case {
        int Secondary;
        int MiddleRebuilds;
    } cases[] = {{1011, 0}, {1001, 1}, {1000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Secondary);
        menu->SelectSecondaryMenu(c.Secondary);
        const int main = menu->Rebuilds[0], middle = menu->Rebuilds[1], right = menu->Rebuilds[2];
        menu->SetActionPanelMode(14);
        EXPECT_EQ(MenuFrame::ActionPanelMode, 14);
        EXPECT_EQ(menu->Rebuilds[0], main);
        EXPECT_EQ(menu->Rebuilds[1], middle + c.MiddleRebuilds);
        EXPECT_EQ(menu->Rebuilds[2], right + 1);
    }
}

// Hidden, the frame only notes what to rebuild; showing it rebuilds those columns first.
TEST_F(MenuFrameTest, AHiddenFrameRebuildsItsColumnsWhenItShows)
{
    ShowMenu();
    MenuFrame* menu = Menu();
    menu->Hide();
    const int main = menu->Rebuilds[0], right = menu->Rebuilds[2];
    for (int i = 0; i < 5; ++i) App->RefreshAll();
    menu->SelectSecondaryMenu(1007);
    EXPECT_EQ(menu->Rebuilds[0], main);
    EXPECT_EQ(menu->Rebuilds[2], right);
    EXPECT_TRUE(menu->HasColumnsToRebuild());
    menu->Show();
    EXPECT_EQ(menu->Rebuilds[0], main + 1);
    EXPECT_EQ(menu->Rebuilds[2], right + 1);
    EXPECT_FALSE(menu->HasColumnsToRebuild());
    const std::vector<LocatedControl> lit = Entries("enabled highlighted");
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_EQ(lit[0].Label, "Paint Tools");
}

// Freezing holds back the drawing of a shown frame only: a hidden one has none, and a
// showing need not go through all its windows twice.
TEST_F(MenuFrameTest, OnlyAShownFrameIsFrozen)
{
    ShowMenu();
    MenuFrame* menu = Menu();
    App->ThawWindows();
    menu->Hide();
    App->FreezeWindows();
    EXPECT_TRUE(App->IsFrozen());
    EXPECT_FALSE(menu->IsFrozen());
    menu->Show();
    EXPECT_FALSE(menu->IsFrozen());
    App->FreezeWindows();
    EXPECT_TRUE(menu->IsFrozen());
    App->FreezeWindows();
    App->ThawWindows();
    EXPECT_FALSE(menu->IsFrozen());
    EXPECT_FALSE(App->IsFrozen());
}

TEST_F(MenuFrameTest, TheLocatorListsEachControlWithItsPageKindRectangleAndState)
{
    ShowMenu();
    const std::vector<LocatedControl> controls = Controls();
    ASSERT_FALSE(controls.empty());
    EXPECT_EQ(controls[0].Kind, "label");
    EXPECT_EQ(controls[0].Label, "Action Center");
    const auto file = std::find_if(controls.begin(), controls.end(), [](const auto& c) { return c.Label == "File"; });
    ASSERT_NE(file, controls.end());
    const wxPoint origin = Menu()->GetMainMenuPanel()->GetScreenPosition();
    EXPECT_EQ(file->X, origin.x);
    EXPECT_EQ(file->Width, 190);
    EXPECT_GT(file->Y, origin.y);
    EXPECT_EQ(ControlLine(*file), "MenuFrame\tentry\tFile\t" + std::to_string(file->X) + " " + std::to_string(file->Y) +
                                      " 190 " + std::to_string(file->Height) + "\tenabled\t");
    // Discarded controls are not listed: a rebuild lists each entry once.
    App->RefreshAll();
    const std::vector<LocatedControl> after = Controls();
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const auto& c) { return c.Label == "File"; }), 1);
}

// A tree lists the items one can click: not those of a collapsed group, nor those scrolled
// out of its window; a selected one is highlighted.
TEST_F(MenuFrameTest, TheLocatorListsATreesItemsOnScreenByTheirTextAfterTheTree)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "tree", wxPoint(40, 40), wxSize(300, 200));
    auto* page = new wxPanel(frame);
    auto* tree = new wxTreeCtrl(page, wxID_ANY, wxPoint(0, 0), wxSize(280, 160),
                                wxTR_HIDE_ROOT | wxTR_HAS_BUTTONS | wxTR_MULTIPLE);
    const wxTreeItemId root = tree->AddRoot("root");
    const wxTreeItemId open = tree->AppendItem(root, "Open");
    tree->AppendItem(open, "  inside");
    const wxTreeItemId shut = tree->AppendItem(root, "Shut");
    tree->AppendItem(shut, "unseen");
    for (int i = 0; i < 40; ++i) tree->AppendItem(root, "row " + std::to_string(i));
    tree->Expand(open);
    frame->Show();
    ASSERT_TRUE(PumpUntil(10s, [&] { return tree->IsShownOnScreen(); }));
    tree->SelectItem(shut);
    Pump(100ms);

    const std::vector<LocatedControl> controls = LocatePageControls(page);
    ASSERT_GE(controls.size(), 4u);
    EXPECT_EQ(controls[0].Kind, "tree");
    std::vector<std::string> labels;
    for (size_t i = 1; i < controls.size(); ++i) {
        EXPECT_EQ(controls[i].Kind, "item");
        labels.push_back(controls[i].Label);
    }
    ASSERT_GE(labels.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 4),
              (std::vector<std::string>{"Open", "inside", "Shut", "row 0"}));
    EXPECT_LT(labels.size(), 44u) << "items out of the window are listed";
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "unseen"), 0);
    EXPECT_EQ(controls[3].State, "enabled highlighted");
    EXPECT_EQ(controls[1].State, "enabled");

    // Each rectangle is its item's: the tree finds that item at its centre.
    const wxRect area = tree->GetScreenRect();
    for (size_t i = 1; i < controls.size(); ++i) {
        const LocatedControl& c = controls[i];
        SCOPED_TRACE(c.Label);
        EXPECT_TRUE(area.Contains(c.X + c.Width / 2, c.Y + c.Height / 2));
        int flags = 0;
        const wxTreeItemId hit =
            tree->HitTest(tree->ScreenToClient(wxPoint(c.X + c.Width / 2, c.Y + c.Height / 2)), flags);
        ASSERT_TRUE(hit.IsOk());
        EXPECT_EQ(tree->GetItemText(hit).Trim(false), c.Label);
    }
    frame->Destroy();
    Pump(50ms);
}

// ==== page tables ====

TEST_F(MenuFrameTest, NumbersOutsideTheTablesLeaveTheirColumnEmpty)
{
    ShowMenu();
    MenuFrame* menu = Menu();
    // A column keeps the tool pages it made, hidden: what it shows counts.
    const auto liveChildren = [&](wxWindow* column) {
        int n = 0;
        for (wxWindow* child : column->GetChildren()) n += !App->IsDiscarded(child) && child->IsShown();
        return n;
    };
    for (const int secondary : {4242, -1, 1000}) {
        SCOPED_TRACE(secondary);
        menu->SelectSecondaryMenu(secondary);
        EXPECT_EQ(liveChildren(menu->GetSecondaryMenuPanel()), 0);
    }
    for (const int mode : {77, -3, 0, 18, 25}) {
        SCOPED_TRACE(mode);
        menu->SetActionPanelMode(mode);
        EXPECT_EQ(liveChildren(menu->GetActionPanel()), 0);
    }
}

// A row that names a page has its factory; a row without a page has none.
TEST(PageTables, EveryPageTheTablesNameHasItsFactory)
{
    for (const SecondaryMenuPage& row : SecondaryMenuPages())
        EXPECT_EQ(row.Make != nullptr, row.Page != nullptr) << "menu " << row.Menu;
    for (const ActionPanelPage& row : ActionPanelPages())
        if (row.From == ModePage::Page) EXPECT_EQ(row.Make != nullptr, row.Page != nullptr) << "mode " << row.Mode;
    for (const ItemPageTest& row : ItemPageTests()) EXPECT_NE(row.Make, nullptr) << row.Page;
    for (const FilePage& row : ImportPages()) EXPECT_NE(row.Make, nullptr) << "import " << row.Page;
    for (const FilePage& row : ExportPages()) EXPECT_NE(row.Make, nullptr) << "export " << row.Page;
}

// The item tests run in their order: a type test or the tree the folder belongs to.
TEST_F(MenuFrameTest, TheItemPageIsPickedByTheFirstTestThatHolds)
{
    KVX_TreeGroup* groups = Managers().UtilityManager->GetGroupTree();
    ASSERT_NE(groups, nullptr);
    auto* folder = new KVX_TreeGroup();
    groups->AddChild(folder);
    TWEMMaterialChannel channel;
    HotkeyInfo hotkey('H', 0, "ToggleMenuFrame");
    KVX_Object* object = AddObject();
    struct Case {
        const KVX_Thingy* Item;
        const char* Page;
    } cases[] = {
        {nullptr, nullptr},       {groups, "GroupPanel"},
        {folder, "GroupPanel"},   {&channel, "MaterialChannelPanel"},
        {&hotkey, "HotkeyPanel"}, {Managers().HotkeyManager->GetHotkeyTree(), "HotkeyPanel"},
        {object, "ObjectPanel"},  {Managers().LayerManager->GetDisplayGroupTree(), "DisplayGroupPanel"},
    };
    for (const Case& c : cases) {
        const ItemPageTest* row = FindItemPage(c.Item);
        EXPECT_EQ(row ? std::string(row->Page) : std::string("none"), c.Page ? c.Page : "none");
    }
    // Mode 2 with nothing highlighted: an empty column.
    ShowMenu();
    Managers().UtilityManager->ClearHighlightedIDs();
    Menu()->SetActionPanelMode(2);
    EXPECT_EQ(Menu()->GetActionPage(), nullptr);
}

// Mode 11 for a display-group set imports it when the action panel is built: once, then
// the mode goes back to blank, however often everything is refreshed after.
TEST_F(MenuFrameTest, ADisplayGroupSetIsImportedOnceAndTheModeGoesBlank)
{
    AddObject();
    const std::string path = Engine->Root + "once.DisplayGroupSet";
    const auto write = [&](const char* name) {
        std::ofstream(path) << "layer\t" << name << "\n{\n\tName\t" << name << "\n\tLocked\t0\n}\n";
    };
    write("Once");
    Managers().IOManager->SetCurrentFileName(path);
    ASSERT_EQ(Managers().IOManager->GetImportType(path), ImportedAtOnceType);
    KVX_LayerManager& groups = *Managers().LayerManager;
    ShowMenu();
    Menu()->SetActionPanelMode(11);
    EXPECT_EQ(MenuFrame::ActionPanelMode, 0);
    EXPECT_STREQ(groups.GetDisplayGroup(0)->GetName(), "Once");
    // A later rebuild would read the file again and take what it now holds.
    write("Again");
    for (int i = 0; i < 3; ++i) App->RefreshAll();
    EXPECT_STREQ(groups.GetDisplayGroup(0)->GetName(), "Once") << "imported again";
    // Hidden, the frame still imports at once.
    Menu()->Hide();
    Menu()->SetActionPanelMode(11);
    EXPECT_EQ(MenuFrame::ActionPanelMode, 0);
    EXPECT_STREQ(groups.GetDisplayGroup(0)->GetName(), "Again");
}

// ==== discarding ====

// A page whose button discards its own page and then opens a box; the box's loop runs the
// main frame's ticks, as a modal dialog's does.
class SelfDiscardingPage : public BaseWindowUtilitiesPanel {
public:
    explicit SelfDiscardingPage(wxWindow* column) : BaseWindowUtilitiesPanel(column) {}
    void OnButton(wxCommandEvent&)
    {
        GetApp()->DiscardChildren(GetParent());
        WEMSystem().ShowMessage("%s", "A box over a discarded page");
        // Still alive: its own members after the box.
        Label = WxToCString(GetName());
        ++Clicks;
    }
    std::string Label;
    int Clicks = 0;
};

TEST_F(MenuFrameTest, APageDiscardedUnderItsOwnHandlerLivesUntilTheNextTickOfTheMainLoop)
{
    ShowMenu();
    wxPanel* column = Menu()->GetActionPanel();
    auto* page = new SelfDiscardingPage(column);
    bool destroyed = false;
    page->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == page) destroyed = true;
        e.Skip();
    });
    page->SetTargetPanel(page);
    wxButton* button = page->CreateButton(
        page, "Go", nullptr, -1, [page](wxCommandEvent& e) { page->OnButton(e); }, true);
    int ticksInside = 0;
    Engine->Host.OnBox = [&](const TWEMBoxRequest&) {
        EXPECT_TRUE(InNestedLoop());
        for (int i = 0; i < 3; ++i, ++ticksInside) {
            Frame->OnIdleTick();
            App->ReleaseDiscarded();
        }
        EXPECT_FALSE(destroyed) << "released inside the box's loop";
    };
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
    Engine->Host.OnBox = nullptr;
    EXPECT_EQ(ticksInside, 3);
    ASSERT_FALSE(destroyed);
    EXPECT_EQ(page->Clicks, 1);
    EXPECT_TRUE(App->IsDiscarded(page));
    // Popups of the shell hold the queue too.
    Dispatch->ShowContextMenu = [&](wxWindow*, wxMenu&) {
        App->ReleaseDiscarded();
        EXPECT_FALSE(destroyed);
    };
    wxMenu menu;
    PopupShellMenu(Menu(), menu);
    // The next release from the main loop destroys it.
    App->ReleaseDiscarded();
    EXPECT_TRUE(destroyed);
}

// A window below another queued one goes with it; releasing both must not destroy it twice.
TEST_F(MenuFrameTest, ReleasingAWindowAndItsQueuedParentDestroysEachOnce)
{
    BaseWindowUtilitiesPanel* panel = MakePanel(300, 300);
    auto* outer = new wxPanel(panel, wxID_ANY);
    auto* inner = new wxPanel(outer, wxID_ANY);
    App->DiscardWindow(outer);
    App->DiscardWindow(inner);
    App->DiscardWindow(inner);
    EXPECT_TRUE(App->IsDiscarded(inner));
    App->ReleaseDiscarded();
    EXPECT_FALSE(App->IsDiscarded(outer));
    EXPECT_TRUE(panel->GetChildren().empty());
}

// ==== event filter ====

class FilterTest : public MenuFrameTest {
protected:
    void SetUp() override
    {
        MenuFrameTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(e2e::HaveProgram("xdotool"));
        RegisterCommandHandlers();
        Managers().HotkeyManager->RegisterReservedHotkeys();
        BaseWindowUtilitiesPanel* panel = MakePanel(300, 300);
        Spin = panel->CreateLabeledFloatSpin(panel, "Size", nullptr, -1, {}, 5, 0, 100, true, -1);
        panel->SetTargetPanel(panel);
        Box = panel->AddCommandCheckBox("Horizontally", nullptr, CommandFor("SetMirrorX"), false, true, -1);
        Field = panel->CreateLabeledTextField(panel, "Name", -1, {}, "", true);
        ASSERT_TRUE(PumpUntil(10s, [&] { return Spin->IsShownOnScreen(); }));
        e2e::WindowInfo frame;
        ASSERT_TRUE(PumpUntil(10s, [&] { return (frame = X.Find("page frame", getpid())).Viewable; }));
        ASSERT_TRUE(e2e::WaitUntil(10s, [&] {
            X.GiveFocus(frame.Id);
            Pump(100ms);
            return X.Focused() == frame.Id;
        }));
    }
    bool FocusOn(wxWindow* window)
    {
        window->SetFocus();
        return PumpUntil(5s, [&] { return wxWindow::FindFocus() == window; });
    }
    void ClickOn(wxWindow* window)
    {
        const wxPoint at = window->GetScreenPosition() + wxPoint(4, window->GetSize().GetHeight() / 2);
        e2e::Xdo({"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y)});
        e2e::Xdo({"click", "1"});
        Pump(300ms);
    }
    void Key(const char* key)
    {
        e2e::Xdo({"key", key});
        Pump(300ms);
    }

    e2e::Display X;
    wxFloatSpinCtrl* Spin = nullptr;
    wxCheckBox* Box = nullptr;
    wxTextCtrl* Field = nullptr;
};

TEST_F(FilterTest, APressOutsideAFocusedFloatFieldGivesItANewFieldWithoutTheFocus)
{
    // Whether the field goes; the flag outlives the test, as a field may.
    const auto watch = [](wxWindow* field) {
        auto gone = std::make_shared<bool>(false);
        field->Bind(wxEVT_DESTROY, [gone](wxWindowDestroyEvent& e) {
            *gone = true;
            e.Skip();
        });
        return gone;
    };
    ASSERT_TRUE(FocusOn(Spin->GetTextControl()));
    const auto first = watch(Spin->GetTextControl());
    ClickOn(Box);
    EXPECT_TRUE(*first);
    EXPECT_NE(wxWindow::FindFocus(), Spin->GetTextControl());
    // A press in the field itself keeps it.
    ASSERT_TRUE(FocusOn(Spin->GetTextControl()));
    const auto kept = watch(Spin->GetTextControl());
    ClickOn(Spin->GetTextControl());
    EXPECT_FALSE(*kept);
}

// Space typed into a float spin's field is the Space hotkey; a letter types. In any other
// field both type.
TEST_F(FilterTest, SpaceInAFloatFieldRunsItsHotkeyWhileOtherFieldsTypeIt)
{
    ASSERT_TRUE(FocusOn(Spin->GetTextControl()));
    Spin->GetTextControl()->ChangeValue("");
    ASSERT_FALSE(Menu()->IsShown());
    Key("space");
    EXPECT_TRUE(Menu()->IsShown()) << "Space did not run ToggleMenuFrame";
    ASSERT_TRUE(FocusOn(Spin->GetTextControl()));
    Key("g");
    EXPECT_EQ(WxToCString(Spin->GetTextControl()->GetValue()), "g");
    Menu()->Hide();
    ASSERT_TRUE(FocusOn(Field));
    Key("space");
    Key("g");
    EXPECT_FALSE(Menu()->IsShown());
    EXPECT_EQ(WxToCString(Field->GetValue()), " g");
}

// A key is judged by the window it came to: while the toolkit still takes another window for
// the focus (the keyboard moved with a window manager's activation it has not handled yet),
// Space that came to a text field types, and the same key at the check box runs its hotkey.
TEST_F(FilterTest, AKeyThatCameToAFieldTypesWhateverTheToolkitTakesForTheFocus)
{
    ASSERT_TRUE(FocusOn(Box));
    ASSERT_FALSE(Menu()->IsShown());
    const auto space = [&](wxWindow* to) {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = WXK_SPACE;
        key.SetEventObject(to);
        return App->FilterEvent(key);
    };
    EXPECT_EQ(space(Field), wxEventFilter::Event_Skip);
    EXPECT_FALSE(Menu()->IsShown()) << "Space that came to the field ran its hotkey";
    EXPECT_EQ(space(Box), wxEventFilter::Event_Processed);
    EXPECT_TRUE(Menu()->IsShown()) << "Space at the check box did not run its hotkey";
    Menu()->Hide();
}

TEST_F(FilterTest, APressedMenuTextMovesOnePixelUntilTheRelease)
{
    // The release puts back the pressed texts of the menu frame and the main frame.
    ShowMenu();
    auto* panel = new BaseWindowUtilitiesPanel(Menu()->GetActionPanel());
    panel->Cursor.SetY(200);
    panel->SetTargetPanel(panel);
    KVXwxStaticText* text = panel->AddButton("Pressed", nullptr, CommandFor("DummyEvent"), true);
    Pump(200ms);
    const wxPoint before = text->GetPosition();
    const wxPoint at = text->GetScreenPosition() + wxPoint(5, text->GetSize().GetHeight() / 2);
    e2e::Xdo({"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y)});
    e2e::Xdo({"mousedown", "1"});
    ASSERT_TRUE(PumpUntil(5s, [&] { return text->GetPosition() != before; }));
    EXPECT_EQ(text->GetPosition(), before + wxPoint(1, 1));
    e2e::Xdo({"mouseup", "1"});
    ASSERT_TRUE(PumpUntil(5s, [&] { return text->GetPosition() == before; }));
    int x = 0;
    EXPECT_FALSE(GetIntWindowProperty(text, "MOUSE_DOWN_OFFSET_X", x));
}

} // namespace
