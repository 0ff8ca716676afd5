// End to end on a desktop with a window manager, the windows the shell puts over and around
// the canvas: the engine's own menus lie above the viewports' boxes and take the clicks on
// their entries; the brush tip outline goes when the pointer leaves the canvas for a box or
// the menu frame; no hint comes up under a pointer that has not moved since a click; the
// boxes stay after the question of "Merge Visible Layers" and say what their viewports show,
// as the details list does; and, on a maximised frame, the canvas shows no stripe of the
// window beside it and "Fixed Menu Overlay" keeps the menu frame on the screen. On a bare
// display too the boxes stay after the question. Three program starts; the controls are
// found through the program's log (LocatedControls.h). A failing test leaves its screenshot
// and the program's log in tests/e2e/e2e/<test>/.
//
// Map of this file:
//   fixture
//   one walk over the canvas
//   the maximised frame
//   the question on a bare display
#include "MenuFramePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace first_hour;

// ==== fixture ====

class WindowsOverTheCanvas : public MenuFrameTest {
protected:
    void SetUp() override
    {
        FirstHourTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // An opaque menu frame: what lies below it does not show through.
        std::ofstream(SettingsPath(), std::ios::app) << "semiTransparentMenu\t0\n";
    }

    std::vector<e2e::Control> Overlays() const { return e2e::ControlLog(LogPath(), "overlay").Newest(); }
    size_t ProgramWindows() { return X.Windows(Program.Pid()).size(); }
    std::set<e2e::XWindow> ProgramWindowIds()
    {
        std::set<e2e::XWindow> ids;
        for (const e2e::WindowInfo& w : X.Windows(Program.Pid())) ids.insert(w.Id);
        return ids;
    }

    // The pointer there through the pixel beside it, so that the program sees it move.
    static bool PointAt(int x, int y)
    {
        return e2e::Xdo({"mousemove", "--sync", std::to_string(x - 1), std::to_string(y)}) &&
               e2e::Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    }

    // Pixels of the square of side 2 reach + 1 around (x, y) that differ clearly from the
    // picture taken before.
    int ChangedAround(const e2e::Screenshot& before, int x, int y, int reach)
    {
        const e2e::Screenshot now = X.GrabArea(x - reach, y - reach, 2 * reach + 1, 2 * reach + 1);
        int changed = 0;
        for (int j = y - reach; j <= y + reach; ++j)
            for (int i = x - reach; i <= x + reach; ++i) {
                const e2e::Colour a = before.At(i, j), b = now.At(i, j);
                changed += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60;
            }
        return changed;
    }

    // The first two lines of the details list as the program last filled it (a warning may
    // come before the viewport's line).
    std::string LastDetails() const
    {
        const std::string log = e2e::ReadFile(LogPath());
        const size_t at = log.rfind("\ndetails: ");
        if (at == std::string::npos) return {};
        const size_t first = log.find('\n', at + 1);
        return log.substr(at + 10,
                          first == std::string::npos ? std::string::npos : log.find('\n', first + 1) - at - 10);
    }

    // The viewports' boxes as the program last placed them, with their pixels on the screen.
    struct BoxPictures {
        std::vector<e2e::Control> Boxes;
        std::vector<e2e::Screenshot> Shots;
    };
    BoxPictures GrabBoxes()
    {
        BoxPictures pictures;
        for (const e2e::Control& c : Overlays())
            if (c.Page != "BottomBar") pictures.Boxes.push_back(c);
        for (const e2e::Control& c : pictures.Boxes) pictures.Shots.push_back(X.GrabArea(c.X, c.Y, c.Width, c.Height));
        return pictures;
    }
    // Whether the screen shows those boxes' pixels still.
    bool SameBoxes(const BoxPictures& before)
    {
        for (size_t k = 0; k < before.Boxes.size(); ++k) {
            const e2e::Control& c = before.Boxes[k];
            const e2e::Screenshot now = X.GrabArea(c.X, c.Y, c.Width, c.Height);
            for (int y = c.Y; y < c.Y + c.Height; ++y)
                for (int x = c.X; x < c.X + c.Width; ++x)
                    if (now.At(x, y) != before.Shots[k].At(x, y)) return false;
        }
        return true;
    }

    // The viewport made current by a press in it, the way a user picks one: the press in a
    // viewport that is not current only makes it current.
    bool MakeCurrent(const Rect& view)
    {
        const size_t blocks = e2e::ControlLog(LogPath(), "overlay").Blocks();
        return PointAt(view.CentreX(), view.Y + view.Height * 3 / 4) && e2e::Xdo({"click", "1"}) &&
               e2e::WaitUntil(ShowBudget, [&] { return e2e::ControlLog(LogPath(), "overlay").Blocks() > blocks; });
    }
};

// ==== one walk over the canvas ====

TEST_F(WindowsOverTheCanvas, MenusLieAboveTheBoxesTheOutlineAndHintsGoAndTheBoxesFollowTheirViewports)
{
    const e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    const Rect canvas = Canvas(frame), main = MainViewport(frame);
    ASSERT_FALSE(e2e::ControlLog(LogPath(), "overlay").Newest().empty()) << "the boxes were not placed";
    ASSERT_TRUE(Focus(frame));

    // The engine's menus over the boxes: every entry shows, and a click on one lying where a
    // box was runs the entry instead of opening the box's list.
    struct MenuCase {
        const char* Keys;
        const char* Entry;
        bool Click;
    };
    for (const MenuCase& m :
         {MenuCase{"alt+f", "New Project", false}, MenuCase{"alt+e", "Hide Selected Surface", false},
          MenuCase{"alt+v", "Paste All", true}}) {
        SCOPED_TRACE(m.Keys);
        const std::set<e2e::XWindow> windows = ProgramWindowIds();
        ASSERT_TRUE(PointAt(main.CentreX(), main.CentreY()) && Keys(m.Keys));
        ScreenText entry;
        EXPECT_TRUE(e2e::WaitUntil(
            10s, [&] { return (entry = FindEngineText(X, canvas.X, canvas.Y, 500, 500, m.Entry)).Found; }))
            << "the menu's entry " << m.Entry << " does not show";
        const auto menuGone = [&] { return !FindEngineText(X, canvas.X, canvas.Y, 500, 500, m.Entry).Found; };
        if (m.Click && entry.Found) {
            ASSERT_TRUE(PointAt(entry.CentreX(), entry.CentreY()) && e2e::Xdo({"click", "1"}));
            const bool ran = e2e::WaitUntil(10s, menuGone);
            if (!ran) KeepScreen("menu-after-entry-click");
            EXPECT_TRUE(ran) << "the click on the entry did not run it: the menu stayed open";
        }
        // Closed by a press in the viewport away from the menu, tried again while it stays.
        for (int attempt = 0; attempt < 3 && !menuGone(); ++attempt) {
            ASSERT_TRUE(PointAt(main.X + main.Width * 3 / 4, main.Y + main.Height * 3 / 4) && e2e::Xdo({"click", "1"}));
            e2e::WaitUntil(3s, menuGone);
        }
        ASSERT_TRUE(menuGone()) << "the menu does not close";
        // Closed, the menu gives the boxes back, and no other window (a box's list) came.
        EXPECT_TRUE(e2e::WaitUntil(10s, [&] { return ProgramWindowIds() == windows; }))
            << "the windows of the program are not those before the menu: " << ProgramWindowIds().size() << " against "
            << windows.size();
    }

    // The paint brush from its page; its outline at the pointer over the canvas goes when the
    // pointer moves onto a box, and onto the menu frame.
    ASSERT_TRUE(ShowMenu(frame));
    ChooseAndWait("MenuFrame", "Paint Tools", "ToolListPanel", "Paint Brush");
    ChooseAndWait("ToolListPanel", "Paint Brush", "ToolPanel", "Size", "spin");
    ASSERT_TRUE(HideMenu());
    const int px = main.X + main.Width - 90, py = main.Y + main.Height - 90, reach = 60;
    ASSERT_TRUE(PointAt(frame.X + frame.Width / 4, frame.Y + 5));
    SettledSamples(main, 10s);
    const e2e::Screenshot away = X.GrabArea(px - reach, py - reach, 2 * reach + 1, 2 * reach + 1);
    const auto outlineShows = [&] { return ChangedAround(away, px, py, reach) > 30; };
    const auto outlineGone = [&] { return ChangedAround(away, px, py, reach) < 5; };
    ASSERT_TRUE(PointAt(px, py));
    ASSERT_TRUE(e2e::WaitUntil(10s, outlineShows)) << "no outline under the pointer";
    const std::vector<e2e::Control> overlays = Overlays();
    const e2e::Control* box = e2e::FindControl(overlays, "Viewport0", "Display");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(PointAt(box->CentreX(), box->CentreY()));
    EXPECT_TRUE(e2e::WaitUntil(10s, outlineGone)) << "the outline stayed when the pointer went onto a box";
    ASSERT_TRUE(PointAt(px, py));
    ASSERT_TRUE(e2e::WaitUntil(10s, outlineShows)) << "no outline under the pointer again";
    ASSERT_TRUE(ShowMenu(frame));
    const e2e::WindowInfo menu = Menu();
    ASSERT_TRUE(px >= menu.X + menu.Width || py >= menu.Y + menu.Height) << "the menu frame lies over the outline";
    ASSERT_TRUE(PointAt(menu.X + menu.Width / 2, menu.Y + menu.Height - 20));
    EXPECT_TRUE(e2e::WaitUntil(10s, outlineGone)) << "the outline stayed when the pointer went onto the menu frame";

    // The layer page: the click on "Create New Layer" rebuilds the page with the layer's State
    // under the pointer; its hint waits until the pointer moves, and goes when it leaves.
    ChooseAndWait("MenuFrame", "Manager", "ManagerTreePanel", "Image Map Layers", "item");
    ClickAndWait(Item("Image Map Layers"), "ImageMapLayerPanel", "Create New Layer");
    const size_t windows = ProgramWindows();
    const e2e::Control state = ChooseAndWait("ImageMapLayerPanel", "Create New Layer", "ImageMapLayerPanel", "State");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(ProgramWindows(), windows) << "a hint came up under the pointer after the click";
    ASSERT_TRUE(PointAt(state.X + 10, state.CentreY()));
    EXPECT_TRUE(e2e::WaitUntil(5s, [&] { return ProgramWindows() == windows + 1; }))
        << "no hint when the pointer rests on a control";
    ASSERT_TRUE(PointAt(menu.X + menu.Width - 20, menu.Y + menu.Height - 20));
    EXPECT_TRUE(e2e::WaitUntil(5s, [&] { return ProgramWindows() == windows; }))
        << "the hint stayed when the pointer left its control";

    // The question of "Merge Visible Layers" answered: the boxes are where they were.
    ASSERT_TRUE(PointAt(menu.X + menu.Width - 20, menu.Y + menu.Height - 20));
    const BoxPictures boxesBefore = GrabBoxes();
    ASSERT_EQ(boxesBefore.Boxes.size(), 9u) << "not every viewport has its boxes";
    bool asked = false;
    for (int attempt = 0; attempt < 3 && !asked; ++attempt)
        asked = Choose("ImageMapLayerPanel", "Merge Visible Layers") &&
                e2e::WaitUntil(5s, [&] { return X.Find("Confirm...", Program.Pid()).Viewable; });
    ASSERT_TRUE(asked) << "no question before merging";
    ASSERT_TRUE(AnswerBox("Confirm...", Program.Pid(), "alt+y"));
    ASSERT_TRUE(PointAt(menu.X + menu.Width - 20, menu.Y + menu.Height - 20));
    EXPECT_TRUE(e2e::WaitUntil(10s, [&] { return SameBoxes(boxesBefore); }))
        << "the viewports' boxes changed after the question";

    // Shiny Grey for every viewport: the main one's from the display page, the small ones'
    // from the engine's View menu, which the shell hears nothing of; every display box says
    // so. Back to Material Colors, the details list says that too.
    ChooseAndWait("MenuFrame", "Viewports", "ViewportMenuPanel", "Display Mode...");
    ChooseAndWait("ViewportMenuPanel", "Display Mode...", "ViewportDisplayMenuPanel", "Shiny Grey", "check");
    ChooseAndWait("ViewportDisplayMenuPanel", "Shiny Grey", "ViewportDisplayMenuPanel", "Shiny Grey", "check",
                  [](const e2e::Control& c) { return c.Value == "1"; });
    ASSERT_TRUE(HideMenu());
    const Rect views[] = {main, AuxViewport(frame, 0), AuxViewport(frame, 1), AuxViewport(frame, 2)};
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(MakeCurrent(views[i]));
        ASSERT_TRUE(Keys("alt+v"));
        const ScreenText mode = WaitForMenuText(frame, "Display Mode...", [](const ScreenText&) { return true; });
        ASSERT_TRUE(mode.Found) << "the View menu shows no Display Mode...";
        ASSERT_TRUE(PointAt(mode.CentreX(), mode.CentreY()));
        ScreenText grey;
        ASSERT_TRUE(e2e::WaitUntil(10s, [&] {
            return (grey = FindEngineText(X, mode.X + mode.Width, canvas.Y, 400, canvas.Height, "Shiny Grey")).Found;
        })) << "the Display Mode menu shows no Shiny Grey";
        ASSERT_TRUE(PointAt(grey.CentreX(), grey.CentreY()) && e2e::Xdo({"click", "1"}));
        ASSERT_TRUE(e2e::WaitUntil(10s, [&] {
            return !FindEngineText(X, canvas.X, canvas.Y, 500, 500, "Display Mode...").Found;
        })) << "the menus stayed open";
    }
    for (int i = 0; i < 4; ++i) {
        const std::string page = "Viewport" + std::to_string(i);
        e2e::Control display;
        EXPECT_TRUE(e2e::ControlLog(LogPath(), "overlay")
                        .WaitFor(page, "Display", display, 10s, 0, "",
                                 [](const e2e::Control& c) { return c.Value == "Shiny Grey"; }))
            << page << "'s display box does not say Shiny Grey: " << display.Value;
    }
    const Rect& last = views[3];
    ASSERT_TRUE(PointAt(last.CentreX(), last.Y + last.Height * 3 / 4));
    ASSERT_TRUE(e2e::WaitUntil(10s, [&] { return LastDetails().find("Shiny Grey") != std::string::npos; }))
        << "the details do not name the viewport's Shiny Grey: " << LastDetails();
    ASSERT_TRUE(ShowMenu(frame));
    ChooseAndWait("ViewportDisplayMenuPanel", "Material Colors", "ViewportDisplayMenuPanel", "Material Colors", "check",
                  [](const e2e::Control& c) { return c.Value == "1"; });
    EXPECT_TRUE(e2e::WaitUntil(
        10s, [&] { return LastDetails().find("Display Mode:[/b] Material Colors") != std::string::npos; }))
        << "the details still say " << LastDetails();
}

// ==== the maximised frame ====

TEST_F(WindowsOverTheCanvas, MaximisedTheCanvasShowsNoStripeAndTheFixedMenuFrameStaysOnTheScreen)
{
    const e2e::WindowInfo before = StartAndShow(ProjectPath);
    ASSERT_TRUE(before.Viewable) << "no frame";
    const e2e::Screenshot screen = X.Grab();
    ASSERT_LT(before.Width, screen.Width) << "the frame fills the screen already";
    // A double click on the title bar, as a user maximises a window.
    const std::string titleX = std::to_string(before.X + before.Width / 2), titleY = std::to_string(before.Y - 8);
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", titleX, titleY}) &&
                e2e::Xdo({"click", "--repeat", "2", "--delay", "80", "1"}));
    e2e::WindowInfo frame;
    ASSERT_TRUE(e2e::WaitUntil(
        10s,
        [&] {
        frame = X.Find(program_fixture::Title, Program.Pid());
        return frame.Width >= screen.Width - 4;
        }))
        << "the frame was not maximised: " << frame.Width << " wide";
    ASSERT_TRUE(PointAt(frame.X + frame.Width / 4, frame.Y + 5));
    const Rect main = MainViewport(frame);
    SettledSamples(main, 10s);

    // Where the window right of the old canvas was (in the frame's own pixels), the viewport's
    // picture: no column down the old canvas' height in one colour.
    const int top = main.Y + 40, bottom = Canvas(frame).Y + Canvas(before).Height - 40;
    std::vector<std::pair<int, int>> points;
    for (int x = before.Width / 16 * 16 - 4; x < before.Width + 4; ++x)
        for (int y = top; y < bottom; y += 3) points.emplace_back(frame.X + x, y);
    const std::vector<e2e::Colour> colours = X.ColoursAt(points);
    const size_t perColumn = size_t((bottom - top + 2) / 3);
    for (size_t c = 0; c + perColumn <= colours.size(); c += perColumn) {
        const bool uniform = std::all_of(colours.begin() + c, colours.begin() + c + perColumn,
                                         [&](const e2e::Colour& k) { return k == colours[c]; });
        EXPECT_FALSE(uniform) << "a stripe of one colour at x " << points[c].first;
    }

    // "Fixed Menu Overlay" on the preferences page: the menu frame grows with the main frame
    // and stays within the screen, every control in reach.
    ASSERT_TRUE(ShowMenu(frame));
    ChooseAndWait("MenuFrame", "Preferences", "PreferencesPanel", "Fixed Menu Overlay", "check");
    const size_t blocks = Log().Blocks();
    ASSERT_TRUE(Choose("PreferencesPanel", "Fixed Menu Overlay"));
    e2e::WindowInfo menu;
    ASSERT_TRUE(e2e::WaitUntil(ShowBudget, [&] { return (menu = Menu()).Viewable && menu.Width > 760 * 3 / 2; }))
        << "the menu frame did not grow: " << menu.Width << " wide";
    e2e::Control fixed;
    ASSERT_TRUE(Log().WaitFor("PreferencesPanel", "Fixed Menu Overlay", fixed, ShowBudget, blocks));
    WaitUntilStill(Menu(), 10s);
    menu = Menu();
    EXPECT_GE(menu.X, 0);
    EXPECT_GE(menu.Y, 0);
    EXPECT_LE(menu.X + menu.Width, screen.Width) << "the menu frame reaches past the screen's right edge";
    EXPECT_LE(menu.Y + menu.Height, screen.Height) << "the menu frame reaches past the screen's bottom edge";
    for (const e2e::Control& c : Log().Newest())
        EXPECT_TRUE(c.X >= 0 && c.Y >= 0 && c.X + c.Width <= screen.Width && c.Y + c.Height <= screen.Height)
            << c.Page << " " << c.Label << " lies off the screen at " << c.X << ", " << c.Y;
}


// ==== the question on a bare display ====

// With no window manager to keep the boxes above the frame, the frame given back the keyboard
// after a box must not cover them.
class BoxesOnABareDisplay : public WindowsOverTheCanvas {
    e2e::BareDisplay Bare;
};

TEST_F(BoxesOnABareDisplay, TheViewportBoxesStayAfterTheMergeQuestionAndWithTheMenuFrameHidden)
{
    const e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    ASSERT_TRUE(ShowMenu(frame));
    ChooseAndWait("MenuFrame", "Manager", "ManagerTreePanel", "Image Map Layers", "item");
    ClickAndWait(Item("Image Map Layers"), "ImageMapLayerPanel", "Create New Layer");
    ChooseAndWait("ImageMapLayerPanel", "Create New Layer", "ImageMapLayerPanel", "State");
    const e2e::WindowInfo menu = Menu();
    ASSERT_TRUE(PointAt(menu.X + menu.Width - 20, menu.Y + menu.Height - 20));
    const BoxPictures before = GrabBoxes();
    ASSERT_EQ(before.Boxes.size(), 9u) << "not every viewport has its boxes";
    ASSERT_TRUE(Choose("ImageMapLayerPanel", "Merge Visible Layers"));
    ASSERT_TRUE(e2e::WaitUntil(10s, [&] { return X.Find("Confirm...", Program.Pid()).Viewable; }))
        << "no question before merging";
    ASSERT_TRUE(AnswerBox("Confirm...", Program.Pid(), "alt+y"));
    ASSERT_TRUE(PointAt(menu.X + menu.Width - 20, menu.Y + menu.Height - 20));
    EXPECT_TRUE(e2e::WaitUntil(10s, [&] { return SameBoxes(before); })) << "the boxes changed after the question";
    ASSERT_TRUE(HideMenu());
    EXPECT_TRUE(e2e::WaitUntil(10s, [&] { return SameBoxes(before); }))
        << "the boxes changed when the menu frame went";
}

} // namespace
