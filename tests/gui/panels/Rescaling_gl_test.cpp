// The main frame's rescaling of the menu frame: each window at its unscaled geometry times
// the scale by its flag words, the frame fitted to its content or scaled with the main frame,
// and the tree icon size.
#include "PanelsFixture.h"
#include "gui/KVX_WX_App.h"
#include "gui/MainWindow.h"
#include "gui/MenuFrame.h"
#include "gui/WindowProperties.h"

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/statusbr.h>

namespace {

using namespace panels_test;
using namespace KVX::GUI;

class RescalingTest : public PanelsTest {
protected:
    wxPanel* Child(wxWindow* parent, int x, int y, int w, int h, const char* flag = nullptr)
    {
        auto* window = new wxPanel(parent, wxID_ANY, wxPoint(x, y), wxSize(w, h));
        if (flag) AddWindowFlag(window, flag);
        return window;
    }
    void Fitted()
    {
        App->rescaleMenuFrame = false;
        Frame->RescaleMenuFrame();
    }
};

// 12.124's cases as one table: each window is made, scaled once (its record is made then)
// and its new rectangle compared.
TEST_F(RescalingTest, EachWindowTakesItsRecordedGeometryTimesTheScaleByItsFlags)
{
    BaseWindowUtilitiesPanel* panel = MakePanel(300, 400);
    struct Case {
        const char* What;
        wxRect Recorded;
        const char* Flag;
        float Sx, Sy;
        wxRect Want;
    } cases[] = {
        {"x 10, width 101 at 1.5", {10, 0, 101, 20}, nullptr, 1.5f, 1.5f, {15, 0, 151, 30}},
        {"its right neighbour stays flush", {111, 0, 50, 20}, nullptr, 1.5f, 1.5f, {166, 0, 75, 30}},
        {"ratio kept by the new height", {0, 0, 64, 32}, "PRESERVE_RATIO", 1.0f, 1.5f, {0, 0, 24, 48}},
        {"a square stays square", {0, 0, 32, 32}, "PRESERVE_RATIO", 2.0f, 1.5f, {0, 0, 48, 48}},
        {"no width recorded: no ratio", {0, 10, 0, 32}, "PRESERVE_RATIO", 1.5f, 1.5f, {0, 15, 0, 48}},
        {"no height recorded: no ratio", {0, 10, 40, 0}, "PRESERVE_RATIO", 1.5f, 1.5f, {0, 15, 60, 0}},
        {"a line keeps its height", {0, 100, 200, 2}, "NO_SCALE_HEIGHT", 1.5f, 2.0f, {0, 200, 300, 2}},
        {"centred after the resize", {0, 50, 100, 20}, "CENTRE_X_AFTER_RESIZING", 1.0f, 1.0f, {100, 50, 100, 20}},
        {"shrunk", {10, 10, 100, 100}, nullptr, 0.5f, 0.25f, {5, 2, 50, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        wxPanel* window = Child(panel, c.Recorded.x, c.Recorded.y, std::max(c.Recorded.width, 1),
                                std::max(c.Recorded.height, 1), c.Flag);
        // A size of 0 cannot be made: the record says 0.
        if (c.Recorded.width == 0 || c.Recorded.height == 0)
            UnscaledGeometryMap()[GetReshapeID(window)] = {
                window, c.Recorded.x, c.Recorded.y, c.Recorded.width, c.Recorded.height, 0, "panel"};
        Frame->ScaleWindow(window, c.Sx, c.Sy);
        const wxRect got = window->GetRect();
        EXPECT_EQ(got.GetPosition(), c.Want.GetPosition());
        if (c.Want.width > 0) {
            EXPECT_EQ(got.width, c.Want.width);
        }
        if (c.Want.height > 0) {
            EXPECT_EQ(got.height, c.Want.height);
        }
        // The record is kept: scaling back gives the recorded geometry.
        Frame->ScaleWindow(window, 1.0f, 1.0f);
        if (c.Recorded.width > 0 && c.Recorded.height > 0 && !c.Flag) {
            EXPECT_EQ(window->GetRect(), c.Recorded);
        }
        window->Destroy();
    }
}

TEST_F(RescalingTest, TheSecondHalfOfASeparatorFollowsItsPreviousSibling)
{
    BaseWindowUtilitiesPanel* panel = MakePanel(300, 400);
    wxWindow* first = Child(panel, 40, 10, 100, 2, "SECOND_HALF_OF_SEPARATOR");
    wxWindow* title = Child(panel, 10, 30, 60, 15);
    wxWindow* second = Child(panel, 72, 35, 230, 2, "SECOND_HALF_OF_SEPARATOR");
    Frame->ScaleChildren(panel, 1.0f, 1.0f);
    EXPECT_EQ(first->GetRect(), wxRect(40, 10, 100, 2)) << "as its parent's first child: the plain rule";
    EXPECT_EQ(second->GetPosition().x, title->GetRect().GetRight() + 1 + 2);
    EXPECT_EQ(second->GetRect().GetRight() + 1, 300);

    // Fonts follow the smaller scale; a status bar keeps its geometry.
    auto* statusBar = new wxStatusBar(PageFrame, wxID_ANY);
    const wxRect bar = statusBar->GetRect();
    Frame->ScaleWindow(statusBar, 2.0f, 2.0f);
    EXPECT_EQ(statusBar->GetRect(), bar);
    wxWindow* text = Child(panel, 0, 0, 50, 20);
    SetControlFontSize(text, 15);
    Frame->ScaleWindow(text, 2.0f, 1.0f);
    EXPECT_EQ(text->GetFont().GetPixelSize().GetHeight(), 15);
    Frame->ScaleWindow(text, 2.0f, 2.0f);
    EXPECT_EQ(text->GetFont().GetPixelSize().GetHeight(), 30);
}

// With rescaleMenuFrame off the frame's height follows its content (at least 488); windows
// waiting for their release count for nothing.
TEST_F(RescalingTest, TheFittedFrameEndsTenPixelsBelowItsLowestContent)
{
    MenuFrame* menu = Menu();
    wxPanel* column = menu->GetActionPanel();
    struct Case {
        int Bottom;
        int Want;
    } cases[] = {{400, 488}, {520, 530}, {478, 488}, {479, 489}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bottom);
        wxWindow* content = Child(column, 10, c.Bottom - 30, 50, 30);
        Fitted();
        EXPECT_EQ(menu->GetClientSize().GetHeight(), c.Want);
        EXPECT_EQ(column->GetSize().GetHeight(), c.Want);
        App->DiscardWindow(content);
        Fitted();
        EXPECT_EQ(menu->GetClientSize().GetHeight(), 488) << "a discarded window still counted";
        App->ReleaseDiscarded();
    }
    // A page made in a stretched column keeps the column's unscaled height, so rebuilds do
    // not push the frame lower each time.
    for (int i = 0; i < 3; ++i) {
        App->DiscardChildren(column);
        new BaseWindowUtilitiesPanel(column);
        Fitted();
    }
    EXPECT_EQ(menu->GetClientSize().GetHeight(), 488);
}

// With rescaleMenuFrame on the frame follows the main frame (800 x 600 is scale 1); content
// overflowing a column is laid out again shorter.
TEST_F(RescalingTest, WithRescalingOnTheFrameScalesWithTheMainFrame)
{
    MenuFrame* menu = Menu();
    App->rescaleMenuFrame = true;
    Frame->SetClientSize(1200, 900);
    ASSERT_TRUE(PumpUntil(5s, [&] { return Frame->GetClientSize() == wxSize(1200, 900); }));
    EXPECT_FLOAT_EQ(App->GetUIScaleX(), 1.5f);
    Frame->RescaleMenuFrame();
    EXPECT_EQ(menu->GetActionPanel()->GetRect(), wxRect(684, 0, 456, 702));
    // Content to 520 in a 468-high column: its bottom pulled inside the column.
    wxWindow* content = Child(menu->GetActionPanel(), 0, 490, 50, 30);
    Frame->RescaleMenuFrame();
    const int columnHeight = menu->GetActionPanel()->GetSize().GetHeight();
    EXPECT_LE(content->GetRect().GetBottom() + 1, columnHeight);
    EXPECT_GE(content->GetRect().GetBottom() + 1, int(columnHeight * 0.95));
    content->Destroy();
    App->rescaleMenuFrame = false;
    Frame->SetClientSize(800, 600);
    PumpUntil(5s, [&] { return Frame->GetClientSize() == wxSize(800, 600); });
    // Off, the scale follows the menu frame's own width.
    Fitted();
    EXPECT_EQ(menu->GetActionPanel()->GetRect(), wxRect(684, 0, 456, 712));
    menu->SetClientSize(760, 468);
    Fitted();
    EXPECT_EQ(menu->GetActionPanel()->GetRect(), wxRect(456, 0, 304, 488));
}

TEST_F(RescalingTest, TreeIconsGrowByWholeStepsOfTheScale)
{
    MenuFrame* menu = Menu();
    App->rescaleMenuFrame = false;
    struct Case {
        int Height; // of the menu frame's client area: the scale is it / 468
        int Want;
    } cases[] = {{468, 16}, {655, 16}, {702, 32}, {188, 4}, {936, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Height);
        menu->SetClientSize(760, c.Height);
        EXPECT_EQ(MainWindow::GetTreeIconSize(), c.Want);
    }
    menu->SetClientSize(760, 468);
}

} // namespace
