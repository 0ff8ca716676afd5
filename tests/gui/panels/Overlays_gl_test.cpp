// The main frame's windows that follow the engine, on a real engine: the viewport overlays
// with their orientation and display boxes, the maximize button, the bottom bar's layer box
// and the tool menu of a right press.
//
// Map of this file:
//   the fixture
//   overlay geometry
//   orientation box
//   display box
//   refreshing
//   layer box
//   tool menu
#include "PanelsFixture.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/WEMEvent.h"
#include "gui/EventDispatch.h"
#include "gui/KVX_WX_App.h"
#include "gui/KVX_WX_GL_Canvas.h"
#include "gui/MainWindow.h"
#include "gui/MenuFrame.h"
#include "gui/TransparentOverlayWindow.h"
#include "gui/WindowProperties.h"
#include "gui/controls/KVXwxComboBox.h"
#include "host/KVX_ShellHost.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Navigator.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <wx/button.h>
#include <wx/menu.h>

#include <functional>
#include <memory>

namespace {

using namespace panels_test;
using namespace KVX::GUI;

// ==== the fixture ====

// Configuration 5 on an 800 x 464 canvas: the main viewport right of a column of three.
struct ViewRect {
    int X, Y, Width, Height;
};
constexpr ViewRect Arrangement[4] = {{152, 0, 648, 464}, {0, 0, 152, 154}, {0, 154, 152, 154}, {0, 308, 152, 156}};

class OverlaysTest : public PanelsTest {
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Views = Managers().ViewportManager;
        for (int i = 0; i < 4; ++i) {
            const ViewRect& r = Arrangement[i];
            View(i).SetViewportRect(r.X, r.Y, r.Width, r.Height);
            View(i).Shown = 1;
            View(i).UnlockView();
        }
        Views->SetCurrentViewportIndex(0);
    }
    void TearDown() override
    {
        // Out of the way of the pixels the other tests read.
        if (Frame) {
            for (int i = 0; i < MainWindow::ViewportCount; ++i) Frame->GetViewportOverlay(i)->Hide();
            Frame->GetMaximizeOverlay()->Hide();
            Frame->ReadyToDraw = [] { return true; };
        }
        PanelsTest::TearDown();
    }

    KVX_Viewport& View(int i) { return *Views->GetViewport(i); }
    wxPoint CanvasOrigin() { return Frame->GetGLCanvas()->ClientToScreen(wxPoint(0, 0)); }

    static std::vector<std::string> Items(const KVXwxComboBox* box)
    {
        std::vector<std::string> items;
        for (unsigned i = 0; i < box->GetCount(); ++i) items.push_back(WxToCString(box->GetString(i)));
        return items;
    }
    // The item of that text chosen in the box's popup, as a click on it does.
    static bool Choose(KVXwxComboBox* box, const std::string& text)
    {
        wxMenu menu;
        box->FillPopupMenu(menu);
        for (const auto& [id, item] : box->GetMenuItems())
            if (item == text) {
                box->OnMenuChoice(id);
                return true;
            }
        return false;
    }
    // The events waiting, in order, as (number, target, first integer).
    struct Posted {
        int32_t ID;
        uint32_t Target;
        int32_t Automatic;
        bool operator==(const Posted&) const = default;
    };
    static std::vector<Posted> TakePosted()
    {
        std::vector<Posted> out;
        while (std::unique_ptr<WEMEvent> e = PopEvent())
            out.push_back({e->ID, e->GetTargetObjectID(), e->IntParameters[0]});
        return out;
    }

    KVX_ViewportManager* Views = nullptr;
};

// ==== overlay geometry ====

// The display box takes what is left of the viewport's right edge after the orientation
// box, at most 150; the overlay is as large as its two boxes and a pixel.
TEST_F(OverlaysTest, TheDisplayBoxWidthAndTheOverlaySizeFollowTheViewportsRightEdge)
{
    struct Case {
        int X, Width, Expected;
    } cases[] = {{0, 300, 150}, {0, 200, 114}, {400, 200, 150}, {0, 60, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.X << " width " << c.Width);
        View(1).SetViewportRect(c.X, 20, c.Width, 100);
        Frame->PlaceViewportOverlays();
        KVXwxComboBox* orientation = Frame->GetOrientationBox(1);
        KVXwxComboBox* display = Frame->GetDisplayBox(1);
        EXPECT_EQ(orientation->GetPosition(), wxPoint(1, 0));
        EXPECT_EQ(orientation->GetSize(), wxSize(85, 26));
        EXPECT_EQ(display->GetPosition(), wxPoint(86, 0));
        EXPECT_EQ(display->GetSize(), wxSize(c.Expected, 26));
        TransparentOverlayWindow* overlay = Frame->GetViewportOverlay(1);
        EXPECT_EQ(overlay->GetSize(), wxSize(86 + c.Expected + 1, 27));
        EXPECT_EQ(overlay->GetPosition(), CanvasOrigin() + wxPoint(c.X + 2, 22));
        EXPECT_TRUE(overlay->IsShown());
    }
}

// Each overlay follows its viewport's shown flag; the maximize overlay sits over the
// current viewport's top right corner whether or not the others show.
TEST_F(OverlaysTest, OverlaysFollowTheShownFlagsAndTheMaximizeButtonTheCurrentViewport)
{
    Frame->ReadyToDraw = [] { return false; };
    Frame->RefreshViewportOverlays();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(Frame->GetViewportOverlay(i)->IsShown()) << "before the engine is ready";
    EXPECT_FALSE(Frame->GetMaximizeOverlay()->IsShown());

    Frame->ReadyToDraw = [] { return true; };
    View(2).Shown = 0;
    Frame->RefreshViewportOverlays();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Frame->GetViewportOverlay(i)->IsShown(), i != 2) << i;
    TransparentOverlayWindow* max = Frame->GetMaximizeOverlay();
    EXPECT_TRUE(max->IsShown());
    EXPECT_EQ(max->GetSize(), wxSize(40, 22));
    EXPECT_EQ(max->GetPosition(), CanvasOrigin() + wxPoint(152 + 648 - 42, 2));
    // The fresh scene marks the main viewport maximised while the window shows four: the
    // button offers to maximise.
    ASSERT_TRUE(View(0).Maximized);
    EXPECT_EQ(WxToCString(Frame->GetMaximizeButton()->GetLabel()), "Max");
    EXPECT_EQ(GetStringWindowProperty(Frame->GetMaximizeButton(), "CALLBACK_NAME"), "ToggleMaximizeViewport");

    // Another current viewport takes the button; a viewport shown again its overlay.
    Views->SetCurrentViewportIndex(3);
    View(2).Shown = 1;
    GetShellHost().LayoutViewports();
    EXPECT_TRUE(Frame->GetViewportOverlay(2)->IsShown());
    EXPECT_EQ(max->GetPosition(), CanvasOrigin() + wxPoint(0 + 152 - 42, 308 + 2));
}

// ==== orientation box ====

TEST_F(OverlaysTest, TheOrientationBoxOffersCopiesOnlyBesideTheMainViewportAndOnlyUnlockWhenLocked)
{
    const std::vector<std::string> main = {"Orientation", "-",     "Lock", "-",      "Front", "Back",
                                           "Left",        "Right", "Top",  "Bottom", "-",     "User"};
    const std::vector<std::string> other = {"Orientation",
                                            "-",
                                            "Lock",
                                            "-",
                                            "Front",
                                            "Back",
                                            "Left",
                                            "Right",
                                            "Top",
                                            "Bottom",
                                            "Copy Main",
                                            "-",
                                            "Copy Main (Auto)",
                                            "Front (Auto)",
                                            "Back (Auto)",
                                            "Left (Auto)",
                                            "Right (Auto)",
                                            "Top (Auto)",
                                            "Bottom (Auto)",
                                            "-",
                                            "User"};
    View(0).SetFrontView(false);
    View(1).SetTopView(false);
    View(2).SetLeftView(false);
    View(2).LockView();
    Frame->RefreshViewportOverlays();
    EXPECT_EQ(Items(Frame->GetOrientationBox(0)), main);
    EXPECT_EQ(Items(Frame->GetOrientationBox(1)), other);
    EXPECT_EQ(Items(Frame->GetOrientationBox(2)),
              (std::vector<std::string>{"Orientation", "-", "Unlock", "-", "Left"}));
    EXPECT_EQ(WxToCString(Frame->GetOrientationBox(0)->GetValue()), "Front");
    EXPECT_EQ(WxToCString(Frame->GetOrientationBox(1)->GetValue()), "Top");
    EXPECT_EQ(GetWindowIDProperty(Frame->GetOrientationBox(1)), int(View(1).GetID()));
    // A locked view's display box is disabled.
    EXPECT_FALSE(Frame->GetDisplayBox(2)->IsEnabled());
    EXPECT_TRUE(Frame->GetDisplayBox(1)->IsEnabled());
}

TEST_F(OverlaysTest, TheOrientationLabelNamesTheCopyTheMatchingViewOrUser)
{
    KVX_Viewport& v = View(1);
    float front[16], left[16];
    Engine->App->GetFrontViewMatrix(front);
    Engine->App->GetLeftViewMatrix(left);
    const auto rotation = [&](const float* m, float nudge) {
        for (int k = 0; k < 16; ++k) v.RotationMatrix.m[k] = m[k];
        v.RotationMatrix.m[1] += nudge;
    };
    v.SetAutoView(true);
    v.CopyViewportIndex = 2;
    EXPECT_EQ(MainWindow::GetViewportOrientationLabel(v), "Copy Main (Auto)");
    v.CopyViewportIndex = -1;
    for (int k = 0; k < 16; ++k) v.DefaultRotationMatrix.m[k] = left[k];
    EXPECT_EQ(MainWindow::GetViewportOrientationLabel(v), "Left (Auto)");
    v.SetAutoView(false);
    rotation(front, 1e-31f);
    EXPECT_EQ(MainWindow::GetViewportOrientationLabel(v), "Front") << "within 1e-30 is the same matrix";
    rotation(front, 1e-6f);
    EXPECT_EQ(MainWindow::GetViewportOrientationLabel(v), "User");
}

// Every entry posts its event for the box's viewport (the automatic ones with the flag),
// and every choice asks for the relayout that shows the viewport's label again.
TEST_F(OverlaysTest, OrientationChoicesPostTheirViewportEventsAndAlwaysTheRelayout)
{
    Frame->RefreshViewportOverlays();
    KVXwxComboBox* box = Frame->GetOrientationBox(1);
    const uint32_t id = View(1).GetID();
    struct Case {
        const char* Text;
        int32_t Event; // 0: none
        int32_t Automatic;
    } cases[] = {{"Lock", 7006, 0},
                 {"Copy Main", 7007, 0},
                 {"Copy Main (Auto)", 7007, 1},
                 {"Front", 7008, 0},
                 {"Right", 7011, 0},
                 {"Top", 7012, 0},
                 {"Top (Auto)", 7012, 1},
                 {"Bottom (Auto)", 7013, 1},
                 {"Back (Auto)", 7009, 1},
                 {"Orientation", 0, 0},
                 {"User", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        ClearEventQueues();
        ASSERT_TRUE(Choose(box, c.Text));
        std::vector<Posted> expected;
        if (c.Event) expected.push_back({c.Event, id, c.Automatic});
        expected.push_back({15007, 0, 0});
        EXPECT_EQ(TakePosted(), expected);
    }
    // The locked view's one entry posts the lock event as "Lock" does.
    View(1).LockView();
    Frame->RefreshViewportOverlays();
    ClearEventQueues();
    ASSERT_TRUE(Choose(box, "Unlock"));
    EXPECT_EQ(TakePosted(), (std::vector<Posted>{{7006, id, 0}, {15007, 0, 0}}));
}

// ==== display box ====

TEST_F(OverlaysTest, TheDisplayBoxShowsTheLastItemThatMatchesTheViewportsState)
{
    const std::vector<std::string> items = {"Hot Selection View",
                                            "Brush Tile View",
                                            "Resolution Visualizer",
                                            "Quick Render View",
                                            "-",
                                            "Color Maps",
                                            "Transparency Maps",
                                            "Bump Maps",
                                            "Displacement Maps",
                                            "Specular Maps",
                                            "Ambient Maps",
                                            "-",
                                            "Display Group Colors",
                                            "Material Colors",
                                            "Shiny Grey"};
    struct Case {
        int Mode;
        const char* Channel;
        int Special;
        const char* Shown;
    } cases[] = {
        {3, "Color", 0, "Color Maps"},
        {3, "bump", 0, "Bump Maps"},
        {1, "Color", 0, "Display Group Colors"},
        {2, "Color", 0, "Material Colors"},
        {4, "Color", 0, "Shiny Grey"},
        {3, "Color", 2, "Brush Tile View"},
        {3, "Color", 4, "Resolution Visualizer"},
        {2, "Color", 3, "Material Colors"},
        {3, "Glossy", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Mode << " " << c.Channel << " " << c.Special);
        View(0).DisplayMode = c.Mode;
        View(0).SetMaterialChannelName(c.Channel);
        Views->SpecialViewMode = c.Special;
        Frame->RefreshViewportOverlays();
        EXPECT_EQ(Items(Frame->GetDisplayBox(0)), items);
        EXPECT_EQ(WxToCString(Frame->GetDisplayBox(0)->GetValue()), c.Shown);
    }
    Views->SpecialViewMode = 0;
}

// Display modes and channels are set on the box's viewport; a special view is toggled by its
// command as a hotkey runs it.
TEST_F(OverlaysTest, DisplayChoicesSetTheBoxsViewportOrToggleTheSpecialView)
{
    Frame->RefreshViewportOverlays();
    KVXwxComboBox* box = Frame->GetDisplayBox(2);
    ClearEventQueues();
    ASSERT_TRUE(Choose(box, "Shiny Grey"));
    EXPECT_EQ(View(2).DisplayMode, 4);
    EXPECT_EQ(View(0).DisplayMode, 3) << "another viewport changed";
    ASSERT_TRUE(Choose(box, "Bump Maps"));
    EXPECT_EQ(View(2).DisplayMode, 3);
    EXPECT_EQ(View(2).MaterialChannelName, "Bump");
    ASSERT_TRUE(Choose(box, "Hot Selection View"));
    EXPECT_EQ(Views->GetSpecialViewMode(), 1);
    ASSERT_TRUE(Choose(box, "Hot Selection View"));
    EXPECT_EQ(Views->GetSpecialViewMode(), 0);
    // Every choice asks for the relayout.
    int relayouts = 0;
    for (const Posted& p : TakePosted()) relayouts += p.ID == 15007;
    EXPECT_EQ(relayouts, 4);
}

// ==== refreshing ====

// Refreshing with nothing changed touches no box; a change refills only the box whose items
// changed.
TEST_F(OverlaysTest, RefreshingTenTimesWithNothingChangedRefillsNoBox)
{
    App->RefreshAll();
    const auto refills = [&] {
        std::vector<int> n;
        for (int i = 0; i < 4; ++i)
            n.insert(n.end(), {Frame->GetOrientationBox(i)->Refills, Frame->GetDisplayBox(i)->Refills});
        n.push_back(Frame->GetLayerBox()->Refills);
        return n;
    };
    const std::vector<int> before = refills();
    for (int k = 0; k < 10; ++k) App->RefreshAll();
    EXPECT_EQ(refills(), before);

    View(2).LockView();
    View(3).DisplayMode = 4;
    App->RefreshAll();
    std::vector<int> expected = before;
    ++expected[4]; // viewport 2's orientation box: its items change
    EXPECT_EQ(refills(), expected);
    EXPECT_EQ(WxToCString(Frame->GetDisplayBox(3)->GetValue()), "Shiny Grey");
}

// A thaw redraws every window it thaws: the main frame's bars and boxes are frozen only
// when one of them changes, never by a refresh that leaves them as they were.
TEST_F(OverlaysTest, OnlyAChangeOfTheMainFramesBoxesFreezesThem)
{
    App->RefreshAll();
    App->ThawWindows();
    const auto frozen = [&] {
        int n = 0;
        for (int i = 0; i < 4; ++i) n += Frame->GetOrientationBox(i)->IsFrozen() + Frame->GetDisplayBox(i)->IsFrozen();
        return n;
    };
    struct Step {
        const char* What;
        std::function<void()> Change;
        bool Freezes;
    };
    const Step steps[] = {
        {"nothing changed", [] {}, false},
        {"a display mode", [&] { View(3).DisplayMode = 4; }, true},
        {"a locked view", [&] { View(2).LockView(); }, true},
        {"the same again", [] {}, false},
    };
    for (const Step& step : steps) {
        step.Change();
        App->FreezeWindows();
        App->RefreshAll();
        EXPECT_EQ(App->IsMainFrameFrozen(), step.Freezes) << step.What;
        EXPECT_EQ(frozen(), step.Freezes ? 8 : 0) << step.What;
        App->ThawWindows();
        EXPECT_FALSE(App->IsMainFrameFrozen()) << step.What;
        EXPECT_EQ(frozen(), 0) << step.What;
    }
    EXPECT_EQ(WxToCString(Frame->GetDisplayBox(3)->GetValue()), "Shiny Grey");
}

// ==== layer box ====

TEST_F(OverlaysTest, TheLayerBoxListsTheTopLayerFirstAndAChoiceMakesThatLayerCurrent)
{
    KVX_MapLayerGroup* stack = Managers().MapManager->GetLayerStack();
    Frame->RefreshLayerBox();
    EXPECT_EQ(Items(Frame->GetLayerBox()), std::vector<std::string>{"( empty )"});
    EXPECT_EQ(WxToCString(Frame->GetLayerBox()->GetValue()), "( empty )");
    EXPECT_TRUE(Choose(Frame->GetLayerBox(), "( empty )")) << "choosing it does nothing";

    KVX_LayerDefinition* layers[3];
    const char* names[] = {"Bottom", "Middle", "Top & Coat"};
    for (int k = 0; k < 3; ++k) {
        layers[k] = stack->CreateLayer();
        ASSERT_NE(layers[k], nullptr);
        layers[k]->SetName("%s", names[k]);
    }
    layers[1]->Lock();
    layers[0]->Hide();
    stack->SetCurrentLayer(layers[2]);
    Frame->RefreshLayerBox();
    EXPECT_EQ(Items(Frame->GetLayerBox()),
              (std::vector<std::string>{"Top & Coat", "Middle (locked)", "Bottom (hidden)"}));
    EXPECT_EQ(WxToCString(Frame->GetLayerBox()->GetValue()), "Top & Coat");
    // The popup shows the "&" as it is, not as a mnemonic.
    wxMenu popup;
    Frame->GetLayerBox()->FillPopupMenu(popup);
    EXPECT_EQ(WxToCString(popup.FindItemByPosition(0)->GetItemLabelText()), "Top & Coat");

    // The last entry is the bottom layer (n - 1 - k); the box then shows it.
    ASSERT_TRUE(Choose(Frame->GetLayerBox(), "Bottom (hidden)"));
    EXPECT_EQ(TWEMMaterialMapSource::GetCurrentLayer(stack), layers[0]);
    EXPECT_EQ(WxToCString(Frame->GetLayerBox()->GetValue()), "Bottom (hidden)");
    ASSERT_TRUE(Choose(Frame->GetLayerBox(), "Middle (locked)"));
    EXPECT_EQ(TWEMMaterialMapSource::GetCurrentLayer(stack), layers[1]);
}

// ==== tool menu ====

class ToolMenuTest : public OverlaysTest {
protected:
    // One row per item of the popup and its submenus: "id label" ("-" for a separator,
    // "+" before a disabled item, "> name" for a submenu followed by its rows indented).
    static void Describe(wxMenu& menu, std::vector<std::string>& out, const std::string& indent = "")
    {
        for (wxMenuItem* item : menu.GetMenuItems()) {
            if (item->IsSeparator()) {
                out.push_back(indent + "-");
            } else if (wxMenu* sub = item->GetSubMenu()) {
                out.push_back(indent + "> " + WxToCString(item->GetItemLabelText()));
                Describe(*sub, out, indent + "  ");
            } else {
                out.push_back(indent + (item->IsEnabled() ? "" : "+") + std::to_string(item->GetId()) + " " +
                              WxToCString(item->GetItemLabelText()));
            }
        }
    }
    // The popup opened by a right press on the canvas; with pick, that item chosen in it.
    std::vector<std::string> Open(const std::string& pick = "", const std::string& submenu = "")
    {
        std::vector<std::string> rows;
        Dispatch->ShowContextMenu = [&](wxWindow* control, wxMenu& menu) {
            EXPECT_EQ(control, Frame->GetGLCanvas());
            Describe(menu, rows);
            wxMenu* in = &menu;
            if (!submenu.empty())
                for (wxMenuItem* item : menu.GetMenuItems())
                    if (item->GetSubMenu() && WxToCString(item->GetItemLabelText()) == submenu) in = item->GetSubMenu();
            for (wxMenuItem* item : in->GetMenuItems())
                if (!pick.empty() && !item->IsSeparator() && WxToCString(item->GetItemLabelText()) == pick) {
                    in->SendEvent(item->GetId());
                    break;
                }
        };
        wxMouseEvent press(wxEVT_RIGHT_DOWN);
        press.SetEventObject(Frame->GetGLCanvas());
        Frame->GetGLCanvas()->GetEventHandler()->ProcessEvent(press);
        Dispatch->ShowContextMenu = [](wxWindow*, wxMenu&) {};
        return rows;
    }
    std::string Name(KVX_Tool* tool) { return tool->GetName(); }
    // A tool the manager refuses to make current: the selection list's first, disabled
    // (each test has an engine of its own).
    KVX_Tool* DisabledTool()
    {
        KVX_Tool* tool = (*Tools().SelectionTools)[0];
        tool->Disable();
        return tool;
    }
};

// Headings take id 1, the tools 2, 3, ... in order over the whole menu and its submenus; a
// null recent entry is a separator; tools that cannot be chosen are disabled entries.
TEST_F(ToolMenuTest, TheMenuNumbersItsToolsWithOneCounterAndGreysDisabledTools)
{
    KVX_ToolManager& tools = Tools();
    KVX_Tool* brush = tools.FindToolByName("Paint Brush");
    ASSERT_NE(brush, nullptr);
    tools.RecentTools.Clear();
    tools.RecentTools.Add(brush);
    tools.RecentTools.Add(nullptr);
    KVX_Tool* disabled = DisabledTool();
    tools.RecentTools.Add(disabled);

    const std::vector<std::string> rows = Open();
    std::vector<std::string> expected = {"1 - Navigation Tools -"};
    int id = 2;
    for (KVX_Tool* tool : *tools.NavigateTransformTools)
        if (dynamic_cast<KVX_Navigator*>(tool)) expected.push_back(std::to_string(id++) + " " + Name(tool));
    ASSERT_EQ(expected.size(), 4u) << "move, zoom and rotate";
    expected.insert(expected.end(),
                    {"-", "1 - Recent Tools -", "-", std::to_string(id++) + " Paint Brush", "-",
                     "+" + std::to_string(id++) + " " + Name(disabled), "-", "1 - Tool Categories -", "-"});
    for (KVX_ToolList* list : {tools.NavigateTransformTools, tools.SelectionTools, tools.PaintTools,
                               tools.DeformationTools, tools.UtilityTools}) {
        expected.push_back(std::string("> ") + list->GetName());
        for (KVX_Tool* tool : *list)
            expected.push_back(!tool               ? "  -"
                               : tool->IsEnabled() ? "  " + std::to_string(id++) + " " + Name(tool)
                                                   : "  +" + std::to_string(id++) + " " + Name(tool));
    }
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(ToolMenuItemMap().size(), size_t(id - 2));
    // A second popup numbers from 2 again.
    EXPECT_EQ(Open(), rows);
    EXPECT_EQ(ToolMenuItemMap().begin()->first, 2);
}

// A recent tool that is also in its list works from both entries; a heading does nothing.
TEST_F(ToolMenuTest, ChoosingAToolMakesItCurrentFromEitherEntryAndAHeadingDoesNothing)
{
    KVX_ToolManager& tools = Tools();
    KVX_Tool* brush = tools.FindToolByName("Paint Brush");
    KVX_Tool* rotate = tools.RotateView;
    ASSERT_TRUE(brush && rotate);
    tools.SetCurrentTool(nullptr, rotate);
    tools.RecentTools.Clear();
    tools.RecentTools.Add(brush);

    Open("- Navigation Tools -");
    EXPECT_EQ(tools.GetCurrentTool(), rotate);
    Open("Paint Brush");
    EXPECT_EQ(tools.GetCurrentTool(), brush) << "from the recent tools";
    Open(Name(rotate));
    EXPECT_EQ(tools.GetCurrentTool(), rotate);
    Open("Paint Brush", "Paint Tools");
    EXPECT_EQ(tools.GetCurrentTool(), brush) << "from the list";
    EXPECT_FALSE(Menu()->IsShown()) << "without Shift only the tool changes";
    // A disabled tool stays unchosen, whichever entry sends it.
    KVX_Tool* disabled = DisabledTool();
    Open(Name(disabled), "Selection Tools");
    EXPECT_EQ(tools.GetCurrentTool(), brush);
}

// Shift held while choosing: the tool's options page in the menu frame.
TEST_F(ToolMenuTest, ShiftWhileChoosingAPaintToolOpensItsOptions)
{
    ASSERT_TRUE(e2e::Xdo({"keydown", "shift"}));
    struct Release {
        ~Release() { e2e::Xdo({"keyup", "shift"}); }
    } release;
    ASSERT_TRUE(PumpUntil(5s, [] { return wxGetKeyState(WXK_SHIFT); })) << "the server holds no Shift";
    MenuFrame::ActionPanelMode = 0;
    Open("Paint Brush", "Paint Tools");
    EXPECT_EQ(Name(Tools().GetCurrentTool()), "Paint Brush");
    EXPECT_TRUE(Menu()->IsShown());
    EXPECT_EQ(MenuFrame::ActionPanelMode, 1);
    EXPECT_EQ(MenuFrame::CurrentSecondaryMenu, 1007);
}

} // namespace
