// End to end, in this process: the engine window laid out as it is without the shell's
// pages, driven with real X input on the canvas. The strips, the menu bar, the side panel
// and the message window frame smaller viewports; a tool is picked from the strip, its
// Size typed into the Tool page and the wider stroke read back from the saved map; the
// Morph tab changes the strip's rows; a collapsed panel stays collapsed; the swapped
// colour is the one the next stroke paints.
#include "OffPathWindow.h"

#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_ColorSelectionNode.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/KVX_ToolButton.h"
#include "engine_gui/KVX_ToolWindow.h"
#include "engine_gui/KVX_ViewportPanel.h"
#include "foundation/EventQueue.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <iostream>

namespace {

using namespace std::chrono_literals;

class OffPathToolWindow : public OffPathWindowTest {
protected:
    KVX_ToolButton* StripButton(const KVX_Tool* tool)
    {
        for (TGui_Node* child = Window().ToolStrip->FirstChild; child; child = child->NextSibling)
            if (auto* button = dynamic_cast<KVX_ToolButton*>(child); button && tool && button->ToolID == tool->GetID())
                return button;
        return nullptr;
    }
    TGui_TextAndGauge* Option(const char* name)
    {
        for (TGui_Node* child = Window().ToolWindow->FirstChild; child; child = child->NextSibling)
            if (auto* slider = dynamic_cast<TGui_TextAndGauge*>(child);
                slider && std::string(slider->GetName()) == name)
                return slider;
        return nullptr;
    }
    TGui_CollapsiblePanel* FirstPanel()
    {
        for (TGui_Node* child = Window().ToolWindow->FirstChild; child; child = child->NextSibling)
            if (auto* panel = dynamic_cast<TGui_CollapsiblePanel*>(child)) return panel;
        return nullptr;
    }
    // Where the pointer rests while pictures are compared: over the message window.
    std::pair<int, int> Away() { return OnNode(*Window().GetMessageWindow(), 40, 40); }

    // The width of what the pointer's presence changes along its row, around it.
    int OutlineWidth(std::pair<int, int> at)
    {
        MoveTo(Away());
        Settle();
        const e2e::Screenshot without = Grab();
        MoveTo(at);
        Settle();
        const e2e::Screenshot with = Grab();
        const KVX_ViewportPanel& main = Panel(0);
        const int left = OnNode(main, 0, 0).first, right = left + main.Width;
        int first = -1, last = -1;
        for (int x = left; x < right; ++x)
            if (with.At(x, at.second) != without.At(x, at.second)) {
                if (first < 0) first = x;
                last = x;
            }
        return first < 0 ? 0 : last - first + 1;
    }

    // The same stroke across the figure's middle.
    void Stroke() { Drag(OnPanel(0, 0.42f, 0.5f), OnPanel(0, 0.58f, 0.5f), 12); }

    // Waits until the map differs from before (the stroke is applied when the workers end).
    std::vector<unsigned char> MapAfterStroke(const std::vector<unsigned char>& before, const std::string& name)
    {
        std::vector<unsigned char> after;
        PumpUntil(10s, [&] {
            after = SavedMap(name);
            return Changed(before, after) > 0;
        });
        return after;
    }
};

TEST_F(OffPathToolWindow, ThePanelsFrameTheViewportsAndAToolPickedFromTheStripPaintsWithTheSizeTypedInTheToolPage)
{
    KVX_MainWindow& w = Window();
    const auto started = std::chrono::steady_clock::now();

    // 1. The strip, the mode tabs, the menu bar, the tab bar with the Tool page and the
    // message window around smaller viewports; the figure in the main one.
    const KVX_ViewportPanel& main = Panel(0);
    const int menu = w.GetEngineMenuBar()->Height;
    EXPECT_GE(main.X, w.ToolStrip->X + w.ToolStrip->Width - 1);
    EXPECT_GE(main.Y, menu + w.WorkModeStrip->Height);
    EXPECT_LE(main.X + main.Width, w.RightPanel->X);
    EXPECT_LE(main.Y + main.Height, w.GetMessageWindow()->Y);
    EXPECT_TRUE(w.ToolWindow->Visible);
    EXPECT_EQ(w.CurrentTab, KVX_MainWindow::ToolWindowPage);
    MoveTo(Away());
    Settle();
    int off = -1;
    const bool matches =
        PumpUntil(10s, [&] { return (off = OffReference("off_path_layout.png", 32, 24)) >= 0 && off <= 32 * 24 / 10; });
    if (!matches) X.SaveScreenshot(ArtefactPath("layout.png"));
    EXPECT_TRUE(matches) << off << " samples differ from the reference picture (-1: it cannot be read)";

    // 2. The Paint Brush's strip button: down, and the Tool page lists its options.
    KVX_Tool* brush = (*Tools().PaintTools)[0];
    KVX_ToolButton* button = StripButton(brush);
    ASSERT_NE(button, nullptr);
    const auto corner = OnNode(*button, 0, 0);
    const e2e::Colour up = At(Grab(), corner);
    ClickNode(*button);
    MoveTo(Away());
    Settle();
    EXPECT_EQ(Tools().GetCurrentTool(), brush);
    EXPECT_TRUE(button->Down);
    EXPECT_NE(At(Grab(), corner), up) << "the button does not show down";
    TGui_TextAndGauge* size = Option("Size");
    ASSERT_NE(size, nullptr) << "the Tool page lists no Size";

    const auto figure = OnPanel(0, 0.5f, 0.5f);
    const int narrow = OutlineWidth(figure);
    const std::vector<unsigned char> original = SavedMap("original");
    ASSERT_EQ(original.size(), size_t(MapSide) * MapSide * 3);
    Stroke();
    const std::vector<unsigned char> first = MapAfterStroke(original, "first");
    const int firstTexels = Changed(original, first);
    ASSERT_GT(firstTexels, 0) << "the stroke painted nothing";
    PostEventID(1028);
    Settle();
    ASSERT_EQ(Changed(original, SavedMap("undone")), 0) << "the stroke was not taken back";

    // Size typed as 30 into its field.
    TGui_Node& field = *Option("Size")->Gauge->EditField;
    MoveTo(CentreOf(field));
    ASSERT_TRUE(e2e::Xdo({"click", "--repeat", "2", "--delay", "80", "1"}));
    Settle();
    Type("30");
    Keys("Return");
    EXPECT_TRUE(PumpUntil(5s, [&] { return Logged("Paint Brush - Size - 30"); })) << "the log lacks the new Size";
    EXPECT_FLOAT_EQ(brush->GetSize(), 0.3f);
    const int wide = OutlineWidth(figure);
    EXPECT_GT(wide, narrow) << "the outline at the pointer is no wider";
    Stroke();
    const std::vector<unsigned char> second = MapAfterStroke(original, "second");
    const int secondTexels = Changed(original, second);
    EXPECT_GE(secondTexels, 2 * firstTexels) << "first stroke " << firstTexels << " texels, then " << secondTexels;
    std::cout << "outline " << narrow << " then " << wide << " pixels; stroke " << firstTexels << " then "
              << secondTexels << " texels\n";

    // 3. The Morph tab: the strip's paint rows give way to the deformation rows.
    const KVX_ToolButton* paintRow = StripButton((*Tools().PaintTools)[1]);
    ASSERT_NE(paintRow, nullptr);
    const auto row = OnNode(*paintRow, paintRow->Width / 2, paintRow->Height / 2);
    const e2e::Colour painting = At(Grab(), row);
    auto tab = [&](int i) {
        TGui_Node* node = w.WorkModeStrip->FirstChild;
        for (; i > 0 && node; --i) node = node->NextSibling;
        return node;
    };
    ClickNode(*tab(1));
    MoveTo(Away());
    ASSERT_TRUE(
        PumpUntil(5s, [&] { return Engine->App->ToolMode == 1 && StripButton((*Tools().DeformationTools)[0]); }));
    Settle();
    EXPECT_EQ(StripButton((*Tools().PaintTools)[1]), nullptr);
    EXPECT_NE(At(Grab(), row), painting) << "the strip still shows the paint row";
    ClickNode(*tab(0));
    MoveTo(Away());
    ASSERT_TRUE(PumpUntil(5s, [&] { return Engine->App->ToolMode == 3 && StripButton((*Tools().PaintTools)[1]); }));
    Settle();
    EXPECT_EQ(At(Grab(), row), painting) << "the Paint tab does not bring the paint row back";

    // The Brush Control panel collapsed by its title bar stays collapsed for another tool.
    TGui_CollapsiblePanel* brushControl = FirstPanel();
    ASSERT_NE(brushControl, nullptr);
    ASSERT_FALSE(brushControl->Collapsed);
    ClickNode(*brushControl->ToggleButton);
    EXPECT_TRUE(brushControl->Collapsed);
    ClickNode(*StripButton(Tools().RotateView));
    ASSERT_TRUE(PumpUntil(5s, [&] { return Tools().GetCurrentTool() == Tools().RotateView; }));
    Settle();
    ASSERT_NE(FirstPanel(), nullptr);
    EXPECT_NE(FirstPanel(), brushControl) << "the panel was not built anew for the navigator";
    EXPECT_TRUE(FirstPanel()->Collapsed);

    // 4. The colour node's swap button: the primary swatch shows the former secondary
    // colour, and the next stroke paints it.
    ClickNode(*StripButton(brush));
    KVX_ColorSelectionNode& colours = *w.ColorSelection;
    ClickNode(*colours.SwapButton);
    MoveTo(Away());
    Settle();
    const e2e::Colour swatch = At(Grab(), OnNode(*colours.PrimarySwatch, 5, 5));
    EXPECT_GT(std::min({swatch[0], swatch[1], swatch[2]}), 230) << "the primary swatch is not white";
    const std::vector<unsigned char> before = SavedMap("before_white");
    Stroke();
    const std::vector<unsigned char> white = MapAfterStroke(before, "white");
    int whiter = 0;
    for (size_t t = 0; t + 2 < white.size(); t += 3) whiter += white[t] > before[t] + 40;
    EXPECT_GT(whiter, firstTexels / 2) << "the stroke did not paint the swapped colour";
    std::cout << "steps took " << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
              << " s\n";
}

} // namespace
