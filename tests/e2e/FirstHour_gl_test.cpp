// A user's first hour on the real program, end to end: opening the fixture project, looking
// at the figure, saving and reopening it, quitting. Each test starts the program of the build
// on the fixture with private folders; a failing one leaves its screenshot and the program's
// log in tests/e2e/e2e/<test>/.
#include "FirstHourFixture.h"
#include "LocatedControls.h"

#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <tuple>

namespace {

using namespace first_hour;

// Lines of the log that the message strip showed as warnings, and the boxes shown.
std::string Complaints(const std::string& log)
{
    std::string found;
    size_t at = 0;
    while (at < log.size()) {
        const size_t end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at);
        if (line.rfind("! ", 0) == 0 || line.rfind("box: ", 0) == 0) found += line + "\n";
        at = end + 1;
    }
    return found;
}

// The samples of the area under one of the program's overlay windows (the viewport boxes and
// the maximize button) as its log places them last.
std::vector<bool> UnderOverlays(const Rect& area, const std::string& logPath)
{
    std::vector<bool> under(16 * 12, false);
    for (const e2e::Control& c : e2e::ControlLog(logPath, "overlay").Newest()) {
        if (c.Page == "BottomBar") continue;
        // The overlay frame holds its boxes with a pixel to spare.
        const int x0 = c.X - 1, y0 = c.Y, x1 = c.X + c.Width + 1, y1 = c.Y + c.Height + 1;
        for (size_t k = 0; k < under.size(); ++k) {
            int x = 0, y = 0;
            SamplePoint(area, int(k), x, y);
            if (x >= x0 && x < x1 && y >= y0 && y < y1) under[k] = true;
        }
    }
    return under;
}

// The main viewport's samples against the reference kept in tests/data/e2e/ (written anew
// from the settled picture with VP_WRITE_REFERENCES): the samples that differ by more than
// the tolerance, -1 when the reference cannot be read. Samples under the overlays are left
// out (none are at the program's first size) and never written.
int OffReference(std::vector<e2e::Colour> samples, const std::string& name, bool write = false,
                 const std::vector<bool>& under = {})
{
    const std::string path = std::string(VP_E2E_REFERENCE_DIR) + "/" + name;
    constexpr int W = 16, H = 12;
    if (write) {
        std::vector<unsigned char> rgba;
        for (const e2e::Colour& c : samples)
            rgba.insert(rgba.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255});
        if (!SaveImageFile(path, rgba.data(), W, H, true)) return -1;
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    if (!LoadImageFile(path, pixels, w, h, nullptr, false, false)) return -1;
    std::vector<e2e::Colour> reference;
    for (int k = 0; k < w * h; ++k) reference.push_back({pixels[4 * k], pixels[4 * k + 1], pixels[4 * k + 2]});
    MemFree(pixels);
    if (w != W || h != H) return -1;
    for (size_t k = 0; k < under.size() && k < samples.size(); ++k)
        if (under[k]) samples[k] = reference[k];
    return Differing(samples, reference);
}

class FirstHour : public FirstHourTest {};

// Step 1: ./run.sh on the fixture shows the figure in the four viewports within 15 s, the
// large one as the reference picture has it, and nothing in the message strip complains.
// Then the brush tiling goes to a preset and back by its keys: Shift+Ctrl+Alt and a digit
// asks first (No keeps the preset empty), Shift+Ctrl and the digit recalls it as one undo
// step, which Edit > Undo takes back.
TEST_F(FirstHour, OpenShowsTheFigureWithoutAComplaintAndTheTilePresetKeysStoreAndRecall)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> env = Environment();
    env.push_back(std::string("VP_BUILD_DIR=") + VP_BUILD_DIR);
    ASSERT_TRUE(Program.Start({std::string(VP_SOURCE_DIR) + "/run.sh", ProjectPath}, env));
    const e2e::WindowInfo frame = WaitForFrame(Program, ShowBudget);
    ASSERT_TRUE(frame.Viewable && Program.Running()) << "no frame";
    ASSERT_TRUE(DismissSplash(frame, ShowBudget))
        << "the splash does not show, or a double click does not take it away";

    const Rect views[4] = {MainViewport(frame), AuxViewport(frame, 0), AuxViewport(frame, 1), AuxViewport(frame, 2)};
    int shown[4] = {};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(ShowBudget - (std::chrono::steady_clock::now() - start));
    std::vector<std::pair<int, int>> points;
    for (const Rect& view : views)
        for (const auto& point : SamplePoints(view)) points.push_back(point);
    const bool all = e2e::WaitUntil(left, [&] {
        const e2e::Screenshot shot = X.GrabPoints(points);
        bool each = true;
        // The top view (the first small one) shows the figure end on, a few samples wide.
        for (int i = 0; i < 4; ++i) each = (shown[i] = FigureSamples(Sample(shot, views[i]))) >= (i ? 3 : 12) && each;
        return each;
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(all) << "after " << seconds << " s the figure fills " << shown[0] << ", " << shown[1] << ", "
                     << shown[2] << ", " << shown[3] << " samples of the four viewports";
    std::cout << "the four viewports show the figure after " << seconds << " s\n";

    if (std::getenv("VP_WRITE_REFERENCES")) {
        const std::vector<bool> under = UnderOverlays(views[0], LogPath());
        ASSERT_EQ(std::count(under.begin(), under.end(), true), 0) << "a reference would keep an overlay";
        ASSERT_EQ(OffReference(SettledSamples(views[0], 10s), "open_main_viewport.png", true), 0);
    }
    int off = -1;
    const auto rest =
        std::chrono::duration_cast<std::chrono::milliseconds>(ShowBudget - (std::chrono::steady_clock::now() - start));
    const bool matches = e2e::WaitUntil(std::max(rest, std::chrono::milliseconds(500)), [&] {
        off = OffReference(Sample(X, views[0]), "open_main_viewport.png", false, UnderOverlays(views[0], LogPath()));
        return off >= 0 && off <= 16 * 12 / 10;
    });
    EXPECT_TRUE(matches) << off << " samples differ from the reference (-1: it cannot be read)";
    EXPECT_EQ(Complaints(e2e::ReadFile(LogPath())), "");

    const std::string question = "box: Confirm... Are you sure that you want to save the tiling settings to preset 3?";
    ASSERT_FALSE(EditUndoEnabled(frame, false)) << "the history is not empty at the start";
    ASSERT_TRUE(Keys("shift+ctrl+alt+3"));
    ASSERT_TRUE(e2e::WaitUntil(10s, [&] { return LogHas(question); })) << "Shift+Ctrl+Alt+3 asks nothing";
    ASSERT_TRUE(AnswerBox("Confirm...", Program.Pid(), "alt+n"));
    ASSERT_TRUE(Keys("shift+ctrl+alt+3"));
    ASSERT_TRUE(e2e::WaitUntil(10s, [&] {
        const std::string log = e2e::ReadFile(LogPath());
        return log.find(question) != log.rfind(question);
    })) << "the second Shift+Ctrl+Alt+3 asks nothing";
    EXPECT_FALSE(LogHas("Set Tile Preset 3")) << "No stored the preset";
    ASSERT_TRUE(AnswerBox("Confirm...", Program.Pid(), "alt+y"));
    EXPECT_TRUE(e2e::WaitUntil(10s, [&] { return LogHas("Set Tile Preset 3"); })) << "Yes did not store the preset";
    ASSERT_TRUE(Keys("shift+ctrl+3"));
    EXPECT_TRUE(e2e::WaitUntil(10s, [&] { return LogHas("Get Tile Preset 3"); })) << "Shift+Ctrl+3 recalled nothing";
    // One "Tiling Setup" step: Undo is enabled, and once it ran the history is empty again.
    ASSERT_TRUE(EditUndoEnabled(frame, true)) << "the recall left no undo step";
    ASSERT_TRUE(Keys("alt+e"));
    const ScreenText undo = WaitForMenuText(frame, "Undo", [](const ScreenText&) { return true; });
    ASSERT_TRUE(undo.Found);
    ASSERT_TRUE(e2e::Xdo(
        {"mousemove", "--sync", std::to_string(undo.CentreX()), std::to_string(undo.CentreY()), "click", "1"}));
    EXPECT_FALSE(EditUndoEnabled(frame, false)) << "the recall left more than one undo step";

    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);
}

} // namespace

namespace {

namespace fs = std::filesystem;

// Keys the user assigned (there are none for these commands by default).
constexpr int FrameSelectionKey = 'F', UndoNavigationKey = 'K', GreyKey = 'J', MaterialColoursKey = 'M',
              WheelZoomKey = 'W';

class FirstHourLook : public FirstHourTest {
protected:
    void SetUp() override
    {
        FirstHourTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(WriteUserHotkeys(UserFolder(), {{FrameSelectionKey, 0, "FrameViewport_Selection"},
                                                    {UndoNavigationKey, 0, "UndoNavigation"},
                                                    {GreyKey, 0, "SetViewportDisplayMode_SimpleGrey"},
                                                    {MaterialColoursKey, 0, "SetViewportDisplayMode_MaterialColors"},
                                                    {WheelZoomKey, 0, "SetMouseWheelNavZoom"}}));
    }
};

// Step 2: each way of looking changes the main viewport's picture, and undoing the
// navigation brings the first view back.
TEST_F(FirstHourLook, RotateZoomFrameAndDisplayModeChangeThePictureAndNavigationUndoReturnsTheFirstView)
{
    const e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    const Rect main = MainViewport(frame);
    const std::vector<e2e::Colour> first = FigureSettled(main, ShowBudget);
    ASSERT_GE(FigureSamples(first), 12);
    KeepScreen("first view");

    struct Step {
        const char* What;
        std::function<bool()> Do;
    };
    const Step steps[] =
        {
            {"rotate (F3, then a drag)",
             [&] {
        return Keys("F3") && Drag(main.CentreX() - 80, main.CentreY() - 120, main.CentreX() + 60, main.CentreY() + 40);
             }},
            // The wheel zooms once the user has switched its zoom on (off at the start).
            {"zoom (the wheel)", [&] { return Keys("w") && Wheel(main.CentreX(), main.CentreY(), true, 3); }},
            {"frame the selection (Ctrl+A, then F)", [&] { return Keys("ctrl+a f"); }},
    };
    std::vector<e2e::Colour> before = first;
    for (const Step& step : steps) {
        ASSERT_TRUE(step.Do()) << step.What;
        const std::vector<e2e::Colour> after = SettledSamples(main, 10s);
        EXPECT_GE(Differing(after, before), 8) << step.What << " left the picture as it was";
        EXPECT_GE(FigureSamples(after), 4) << step.What << " lost the figure";
        // While the program still runs: the screenshot of the end shows it gone.
        if (HasFailure()) X.SaveScreenshot(Home + "/after " + step.What + ".png");
        before = after;
    }

    // The display mode: simple grey has none of the material colours; material colours again
    // shows the same view as before.
    e2e::Xdo({"mousemove", "--sync", std::to_string(main.CentreX()), std::to_string(main.Y + 5)});
    ASSERT_TRUE(Keys("j"));
    const std::vector<e2e::Colour> grey = SettledSamples(main, 10s);
    EXPECT_EQ(FigureSamples(grey), 0) << "simple grey still shows material colours";
    EXPECT_GE(Differing(grey, before), 4);
    ASSERT_TRUE(Keys("m"));
    EXPECT_LE(Differing(SettledSamples(main, 10s), before), 4);

    // Navigation undo, more often than there were steps: the first view again.
    ASSERT_TRUE(Keys("k k k k k k"));
    const std::vector<e2e::Colour> undone = SettledSamples(main, 10s);
    if (Differing(undone, first) > 4) KeepScreen("undone view");
    EXPECT_LE(Differing(undone, first), 4) << "navigation undo did not return the first view\n"
                                           << DifferingSamples(first, undone);

    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);
}

// Step 5: Ctrl+S on a project opened at the start asks for its name (the start project is
// never overwritten unasked); after the close question the program ends, and started again
// on the saved file it shows the same picture with the same map bytes.
TEST_F(FirstHourTest, SaveCloseAndReopenGiveTheSamePictureAndTheSameMapBytes)
{
    int width = 0, height = 0;
    const std::vector<unsigned char> original = ReadProjectMapBytes(ProjectPath, width, height);
    ASSERT_EQ(original.size(), size_t(MapSide) * MapSide * 3);
    ASSERT_EQ(width, MapSide);
    const std::string saved = Home + "/project/saved.velvoraPrism";
    // The dialogs open in the user's projects folder, so a bare name is typed: the dialog
    // completes typed folder names as it goes and would eat keys of a whole path.
    std::ofstream(SettingsPath(), std::ios::app) << "ProjectsPath\t" << Home << "/project/\n";

    e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    const std::vector<e2e::Colour> before = FigureSettled(MainViewport(frame), ShowBudget);
    ASSERT_GE(FigureSamples(before), 12);
    KeepScreen("first picture");
    ASSERT_TRUE(Keys("ctrl+s"));
    ASSERT_TRUE(TypeIntoDialog("Save", "saved.velvoraPrism")) << "no save dialog took the name";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(saved); })) << "Ctrl+S saved nothing";
    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Complaints(e2e::ReadFile(LogPath())).find("! "), std::string::npos) << e2e::ReadFile(LogPath());
    EXPECT_TRUE(ReadProjectMapBytes(saved) == original) << "the saved map differs from the one opened";

    frame = StartAndShow(saved);
    ASSERT_TRUE(frame.Viewable) << "no frame on the second start";
    std::vector<e2e::Colour> again;
    const bool same =
        e2e::WaitUntil(ShowBudget, [&] { return Differing(again = Sample(X, MainViewport(frame)), before) <= 4; });
    if (!same) KeepScreen("reopened picture");
    EXPECT_TRUE(same) << "the reopened project shows another picture: " << Differing(again, before)
                      << " samples differ\n"
                      << DifferingSamples(before, again);
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(ReadProjectMapBytes(saved) == original);
}

} // namespace

namespace {

// Step 8: the close request, answered Yes, writes the settings and ends with status 0; the
// next start reads them (the run count goes on) and lays the viewports out as before.
TEST_F(FirstHourTest, QuitWritesTheSettingsAndEndsWithStatusZero)
{
    e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    ASSERT_GE(FigureSamples(FigureSettled(MainViewport(frame), ShowBudget)), 12);
    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);
    const std::string settings = e2e::ReadFile(SettingsPath());
    EXPECT_NE(settings.find("RunCount\t2\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("ProjectsPath\t"), std::string::npos) << settings;

    const e2e::WindowInfo second = StartAndShow(ProjectPath);
    ASSERT_TRUE(second.Viewable) << "no frame on the second start";
    EXPECT_EQ(std::make_tuple(second.X, second.Y, second.Width, second.Height),
              std::make_tuple(frame.X, frame.Y, frame.Width, frame.Height));
    EXPECT_GE(FigureSamples(FigureSettled(MainViewport(second), ShowBudget)), 12) << "another viewport layout";
    ASSERT_TRUE(CloseAnswering(second, "alt+y", status));
    EXPECT_EQ(status, 0);
    EXPECT_NE(e2e::ReadFile(SettingsPath()).find("RunCount\t3\n"), std::string::npos);
}

} // namespace
