// A user's first hour, steps 3 and 4, end to end: the paint brush chosen by its hotkey, red
// chosen in the colour dialog, a stroke dragged across the torso's front seam in the large
// viewport; the map read back through saves after the stroke, after Ctrl+Z and after redo.
// A failing test leaves its screenshot and the program's log in tests/e2e/e2e/<test>/.
#include "EngineText.h"
#include "FirstHourFixture.h"

#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace first_hour;
namespace fs = std::filesystem;

// Keys the user assigned (there are none for these commands by default).
constexpr int PaintBrushKey = 'B', ColourMapsKey = 'T', BrushColourKey = 'C';

class FirstHourPaint : public FirstHourTest {
protected:
    void SetUp() override
    {
        FirstHourTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(WriteUserHotkeys(UserFolder(), {{PaintBrushKey, 0, "SetCurrentTool", "Paint Brush"},
                                                    {ColourMapsKey, 0, "SetViewportDisplayTextureChannel", "Color"},
                                                    {BrushColourKey, 0, "PrimaryBrushColorChanged"}}));
        // The save dialog opens in the user's projects folder: a bare name is typed.
        std::ofstream(SettingsPath(), std::ios::app) << "ProjectsPath\t" << Home << "/project/\n";
    }

    // The colour dialog, as the fixture answers it; while it is open the canvas keeps its
    // picture outside the dialog when another window passes over it.
    bool ChooseColour(const std::string& name, const e2e::WindowInfo& frame)
    {
        e2e::WindowInfo dialog;
        if (!e2e::WaitUntil(10s, [&] { return (dialog = X.Find("Choose colour", Program.Pid())).Viewable; }))
            return false;
        WaitUntilStill(frame, 10s);
        // The canvas every 16 pixels, outside the dialog: what a blank canvas would change.
        const Rect canvas = Canvas(frame);
        std::vector<std::pair<int, int>> points;
        for (int y = canvas.Y + 8; y < canvas.Y + canvas.Height; y += 16)
            for (int x = canvas.X + 8; x < canvas.X + canvas.Width; x += 16)
                if (x < dialog.X - 4 || x >= dialog.X + dialog.Width + 4 || y < dialog.Y - 4 ||
                    y >= dialog.Y + dialog.Height + 4)
                    points.emplace_back(x, y);
        const std::vector<e2e::Colour> before = X.ColoursAt(points);
        auto changed = [&] { return Differing(X.ColoursAt(points), before, 40); };
        // Another window passes over the canvas left of the dialog: the canvas draws itself.
        X.CoverBriefly(canvas.X, canvas.Y, std::max(dialog.X - canvas.X - 8, 0), canvas.Height);
        // A slow build takes a while to draw the uncovered part again; a lost picture never comes back.
        int blanked = 0;
        e2e::WaitUntil(10s, [&] { return (blanked = changed()) < 10; });
        EXPECT_LT(blanked, 10) << "the canvas lost its picture while the colour dialog is open";
        if (blanked >= 10) KeepScreen("colour-dialog");
        return FirstHourTest::ChooseColour(name);
    }

    // The figure on the screen; its large viewport shows the colour map, the paint brush is
    // the tool, red its colour.
    void ReadyToPaintRed(const e2e::WindowInfo& frame, Rect& main)
    {
        ASSERT_TRUE(frame.Viewable) << "no frame";
        main = MainViewport(frame);
        ASSERT_GE(FigureSamples(FigureSettled(main, ShowBudget)), 12);
        ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(main.CentreX()), std::to_string(main.Y + 5)}));
        ASSERT_TRUE(Keys("t b"));
        FigureSettled(main, ShowBudget);
        ASSERT_TRUE(Keys("c"));
        ASSERT_TRUE(ChooseColour("#FF0000", frame)) << "the colour dialog did not take red";
    }

    // A stroke on row y across the front seam on the torso: the figure is framed in the
    // viewport, its torso there about a third of the viewport's height wide; the stroke
    // covers half of it.
    bool StrokeAcross(const Rect& main, int y)
    {
        const int reach = main.Height * 8 / 100;
        const bool dragged = Drag(main.CentreX() - reach, y, main.CentreX() + reach, y, 24);
        std::this_thread::sleep_for(500ms);
        return dragged;
    }

    // Edit > Undo as a user who does not know the key: Alt+E opens the menu with Undo
    // enabled (black, not grey), a click on it undoes; then Ctrl+S and the map read back.
    std::vector<unsigned char> SaveAfterEditUndo(const e2e::WindowInfo& frame, const std::string& path)
    {
        const auto before = fs::last_write_time(path);
        EXPECT_TRUE(Keys("alt+e"));
        const ScreenText undo = WaitForMenuText(frame, "Undo", [](const ScreenText& t) {
            return t.Ink == e2e::Colour{0, 0, 0};
        });
        if (!undo.Found || undo.Ink != e2e::Colour{0, 0, 0}) {
            ADD_FAILURE() << "the Edit menu shows no enabled Undo (" << (undo.Found ? "grey" : "none") << ")";
            return {};
        }
        EXPECT_TRUE(e2e::Xdo(
            {"mousemove", "--sync", std::to_string(undo.CentreX()), std::to_string(undo.CentreY()), "click", "1"}));
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(Keys("ctrl+s"));
        EXPECT_TRUE(e2e::WaitUntil(20s, [&] { return fs::last_write_time(path) != before; })) << "Ctrl+S saved nothing";
        return ReadProjectMapBytes(path);
    }

};

// Steps 3 and 4: after the release the texels under the stroke are red on both sides of the
// seam and untouched elsewhere; Edit > Undo gives the map back byte for byte, redo repaints
// it; the Edit menu's Morphs... lists what can be done with morphs, and its Create New
// Morph... asks the name in a box and the saved project holds the morph by that name.
TEST_F(FirstHourPaint, AStrokeAcrossTheSeamPaintsBothSidesRedAndUndoAndRedoTakeItBackAndRepaintIt)
{
    const std::vector<unsigned char> original = ReadProjectMapBytes(ProjectPath);
    ASSERT_EQ(original.size(), size_t(MapSide) * MapSide * 3);
    const e2e::WindowInfo frame = StartAndShow(ProjectPath);
    Rect main;
    ReadyToPaintRed(frame, main);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(StrokeAcross(main, main.CentreY()));

    const std::string saved = Home + "/project/painted.velvoraPrism";
    ASSERT_TRUE(Keys("ctrl+s"));
    ASSERT_TRUE(TypeIntoDialog("Save", "painted.velvoraPrism")) << "no save dialog took the name";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(saved); })) << "Ctrl+S saved nothing";
    const std::vector<unsigned char> painted = ReadProjectMapBytes(saved);
    ASSERT_EQ(painted.size(), original.size());
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(main.CentreX()), std::to_string(main.Y + 5)}));
    const std::vector<unsigned char> undone = SaveAfterEditUndo(frame, saved);
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(main.CentreX()), std::to_string(main.Y + 5)}));
    const std::vector<unsigned char> redone = SaveAfter("ctrl+shift+z", saved);

    // Edit > Morphs... opens the Morphs menu, filled as it opens.
    ASSERT_TRUE(Keys("alt+e"));
    const ScreenText morphs = WaitForMenuText(frame, "Morphs...", [](const ScreenText&) { return true; });
    ASSERT_TRUE(morphs.Found) << "the Edit menu shows no Morphs...";
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(morphs.CentreX()), std::to_string(morphs.CentreY())}));
    const ScreenText create = WaitForMenuText(
        frame, "Create New Morph...", [](const ScreenText&) { return true; },
        morphs.X + morphs.Width - Canvas(frame).X);
    ASSERT_TRUE(create.Found) << "the Morphs menu does not list Create New Morph...";
    // Its entry closes the menus and asks the new morph's name in a box of the shell.
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(create.CentreX()), std::to_string(create.CentreY())}));
    ASSERT_TRUE(e2e::Xdo({"click", "1"}));
    ASSERT_TRUE(TypeIntoDialog("Create New Morph...", "Chest Bulge")) << "no box asked the new morph's name";
    EXPECT_TRUE(e2e::WaitUntil(10s, [&] {
        const Rect canvas = Canvas(frame);
        return !FindEngineText(X, canvas.X, canvas.Y, 500, 420, "Morphs...").Found;
    })) << "the entry left the Edit menu open";
    ASSERT_TRUE(Keys("ctrl+s"));
    EXPECT_TRUE(e2e::WaitUntil(20s, [&] { return e2e::ReadFile(saved).find("Chest Bulge") != std::string::npos; }))
        << "the saved project holds no morph of the typed name";
    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);

    // Where the stroke changed the map: a band of rows on the torso, reaching over the seam.
    int changed = 0, top = MapSide, bottom = -1, first = MapSide, last = -1;
    std::vector<int> perRow(MapSide, 0);
    for (int ty = 0; ty < MapSide; ++ty)
        for (int tx = 0; tx < MapSide; ++tx)
            if (std::memcmp(Texel(painted, tx, ty), Texel(original, tx, ty), 3) != 0) {
                ++changed, ++perRow[size_t(ty)];
                top = std::min(top, ty), bottom = std::max(bottom, ty);
                first = std::min(first, tx), last = std::max(last, tx);
            }
    ASSERT_GT(changed, 0) << "the stroke painted nothing";
    const int seamLeft = int(FrontSeamLeftU * MapSide), seamRight = int(FrontSeamRightU * MapSide);
    EXPECT_LT(first, seamLeft - 20);
    EXPECT_GT(last, seamRight + 20);
    // Nothing else changed: the stroke is a short horizontal band, nowhere near the back
    // seam at the islands' outer edges.
    EXPECT_LT(bottom - top, MapSide / 6) << "rows " << top << " to " << bottom;
    EXPECT_LT(changed, MapSide * MapSide / 20);
    EXPECT_GT(first, int(0.1 * MapSide));
    EXPECT_LT(last, int(0.9 * MapSide));
    // The stroke's middle row is red on both sides of the seam, up to its edges.
    const int row = int(std::max_element(perRow.begin(), perRow.end()) - perRow.begin());
    for (const int tx : {seamLeft - 40, seamLeft - 3, seamRight + 2, seamRight + 40}) {
        const unsigned char* t = Texel(painted, tx, row);
        EXPECT_TRUE(IsRed(t)) << "texel " << tx << ", " << row << ": " << int(t[0]) << " " << int(t[1]) << " "
                              << int(t[2]);
    }
    EXPECT_TRUE(undone == original) << "Ctrl+Z did not give back the map byte for byte";
    EXPECT_TRUE(redone == painted) << "redo did not repaint the stroke";
}

// A temporary disk that fills up: the stroke's undo data cannot be paged out, the question
// asks to free space, and Cancel keeps the project with the stroke in the per-user folder
// (a project opened from the command line has no file of its own to save beside), says
// where in a box and ends the program with status 1.
// A suite of its own: CI's ThreadSanitizer run takes only FirstHourPaint's stroke, and the
// paging writer's threads meet the question in the base library's tests there.
using FirstHourFullDisk = FirstHourPaint;

TEST_F(FirstHourFullDisk, WhenTemporarySpaceRunsOutCancelKeepsTheStrokeInARecoveredProject)
{
    const std::vector<unsigned char> original = ReadProjectMapBytes(ProjectPath);
    // The project fits, with a little room for the strokes; the paging file, which gets
    // each stroke's undo tiles (about the project's size), takes one stroke, not two.
    const auto projectBytes = fs::file_size(ProjectPath);
    e2e::WindowInfo frame;
    {
        FileSizeLimit limit(projectBytes + 96 * 1024);
        ASSERT_TRUE(limit.IsActive());
        // Cancel ends the program at once, as a fatal end does: its workers' threads are not
        // joined, which ThreadSanitizer would report as leaked.
        const char* own = std::getenv("TSAN_OPTIONS");
        const std::string kept = own ? own : "";
        setenv("TSAN_OPTIONS", (kept + (kept.empty() ? "" : ":") + "report_thread_leaks=0").c_str(), 1);
        frame = StartAndShow(ProjectPath);
        if (own) setenv("TSAN_OPTIONS", kept.c_str(), 1);
        else unsetenv("TSAN_OPTIONS");
    }
    Rect main;
    ReadyToPaintRed(frame, main);
    ASSERT_FALSE(HasFatalFailure());
    for (const int row : {main.CentreY(), main.CentreY() + main.Height / 10}) ASSERT_TRUE(StrokeAcross(main, row));
    // The question waits for the program's idle time, which an active program has (once it
    // shows, the window manager gives the keyboard to it instead of the frame).
    X.GiveFocus(frame.Id);

    ASSERT_TRUE(e2e::WaitUntil(ShowBudget, [&] {
        return LogHas("box: Confirm... You have run out temporary file space");
    })) << "no question about the temporary space";
    ASSERT_TRUE(AnswerBox("Confirm...", Program.Pid(), "Escape")) << "Cancel did not take the question away";
    const std::string recovered = UserFolder() + "Project.recovered.velvoraPrism";
    ASSERT_TRUE(e2e::WaitUntil(ShowBudget, [&] {
        return LogHas("box: Message... The project was saved to " + recovered);
    })) << "no box saying where the project went";
    ASSERT_TRUE(AnswerBox("Message...", Program.Pid(), "Return"));
    int status = -1;
    // A sanitized program's leak check at exit takes long on a loaded machine.
    ASSERT_TRUE(Program.WaitForExit(std::max<std::chrono::seconds>(ShowBudget, 20s), status));
    EXPECT_EQ(status, 1);

    const std::vector<unsigned char> kept = ReadProjectMapBytes(recovered);
    ASSERT_EQ(kept.size(), original.size()) << "the recovered project holds no map";
    int red = 0;
    for (size_t k = 0; k < kept.size(); k += 3) red += IsRed(&kept[k]);
    EXPECT_GT(red, 100) << "the stroke is not in the recovered project";
    EXPECT_TRUE(ReadProjectMapBytes(ProjectPath) == original) << "the project's own file changed";
}

} // namespace
