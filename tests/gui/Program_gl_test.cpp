// End to end: the real program under the display, started as a user starts it (./run.sh,
// given the build folder so that nothing is built again) or as the build made it. Each test
// gives the program a private settings, temporary and lock folder, closes it the way a
// window manager does and reads what it shows back from the X server. A failing test
// leaves the screenshot and the program's log (VP_LOG_FILE) in tests/gui/e2e/<test>/.
#include "DisplayHelpers.h"
#include "ProgramFixture.h"
#include "core/SelfTests.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace program_fixture;

} // namespace

// The user sees the frame within ten seconds; a program under ThreadSanitizer runs several
// times slower (and CI runs many of them at once), so its budget is stretched.
#if defined(__SANITIZE_THREAD__)
constexpr std::chrono::seconds StartBudget{60};
#else
constexpr std::chrono::seconds StartBudget{10};
#endif

TEST_F(ProgramTest, RunShowsTheMainFrameWithTheSplashWithinTenSeconds)
{
    e2e::Child program;
    // The build folder given, run.sh starts that build's program and builds nothing.
    std::vector<std::string> env = Environment();
    env.push_back(std::string("VP_BUILD_DIR=") + VP_BUILD_DIR);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.Start({std::string(VP_SOURCE_DIR) + "/run.sh"}, env));
    e2e::WindowInfo frame;
    const bool shown = e2e::WaitUntil(StartBudget, [&] {
        frame = X.Find(Title, program.Pid());
        return (frame.Viewable && SplashShare(frame) > 0.7) || !program.Running();
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(program.Running()) << "the program ended during its start";
    ASSERT_TRUE(frame.Viewable) << "no main frame on the screen after " << seconds << " s";
    EXPECT_TRUE(shown) << "the canvas does not show the splash (" << SplashShare(frame) * 100 << "% of the points)";
    EXPECT_GT(frame.Width, 800);
    std::cout << "main frame with the splash after " << seconds << " s\n";

    // The title label, white on the top bar, is drawn whole: its letters keep clear of the
    // bar's top and bottom rows.
    int letters = 0, atTheEdges = 0;
    e2e::WaitUntil(10s, [&] {
        const e2e::Screenshot shot = X.Grab();
        letters = atTheEdges = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 260; ++x)
                if (const e2e::Colour c = shot.At(frame.X + x, frame.Y + y);
                    c[0] >= 250 && c[1] >= 250 && c[2] >= 250) {
                    ++letters;
                    atTheEdges += y == 0 || y == 29;
                }
        return letters > 200;
    });
    EXPECT_GT(letters, 200) << "no title label on the top bar";
    EXPECT_EQ(atTheEdges, 0) << "the title label is cut at the top bar's edge";
    if (HasFailure()) X.SaveScreenshot(Home + "/title.png");
}

TEST_F(ProgramTest, CloseAsksNoKeepsRunningYesEndsWithTheSettingsWritten)
{
    e2e::Child program;
    ASSERT_TRUE(StartProgram(program));
    e2e::WindowInfo frame = WaitForFrame(program, 30s);
    ASSERT_TRUE(frame.Viewable) << "no main frame";
    fs::remove(SettingsPath());

    X.RequestClose(frame.Id);
    ASSERT_TRUE(AnswerBox("Confirm...", program.Pid(), "Return")) << "no question on close";
    // No (the preselected answer) keeps the program and its frame.
    EXPECT_TRUE(e2e::WaitUntil(5s, [&] { return !X.Find("Confirm...", program.Pid()).Viewable; }));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(program.Running()) << "No ended the program";
    EXPECT_TRUE(X.Find(Title, program.Pid()).Viewable);
    EXPECT_FALSE(fs::exists(SettingsPath()));
    EXPECT_NE(e2e::ReadFile(LogPath()).find("box: Confirm... "), std::string::npos);

    X.RequestClose(frame.Id);
    ASSERT_TRUE(AnswerBox("Confirm...", program.Pid(), "alt+y")) << "no question on the second close";
    int status = -1;
    ASSERT_TRUE(program.WaitForExit(20s, status)) << "Yes did not end the program";
    EXPECT_EQ(status, 0);
    const std::string settings = e2e::ReadFile(SettingsPath());
    EXPECT_NE(settings.find("RunCount"), std::string::npos) << "the settings were not written: " << settings;
}

TEST_F(ProgramTest, ASecondStartIsRefusedAndLeavesTheFirstRunning)
{
    e2e::Child first, second;
    ASSERT_TRUE(StartProgram(first));
    ASSERT_TRUE(WaitForFrame(first, 30s).Viewable) << "the first start shows no frame";

    ASSERT_TRUE(StartProgram(second));
    e2e::WindowInfo box;
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return (box = X.Find("Message...", second.Pid())).Viewable; }))
        << "the second start shows no message";
    EXPECT_FALSE(X.Find(Title, second.Pid()).Viewable) << "the second start made a main frame";
    EXPECT_NE(e2e::ReadFile(LogPath()).find("Only one instance"), std::string::npos);
    ASSERT_TRUE(AnswerBox("Message...", second.Pid(), "Return"));
    int status = 0;
    ASSERT_TRUE(second.WaitForExit(10s, status));
    EXPECT_EQ(status, 255) << "exit code -1";

    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(X.Find(Title, first.Pid()).Viewable);
}

TEST_F(ProgramTest, AProjectNamedOnTheCommandLineIsOpenedAtTheEndOfTheStart)
{
    // A broken project: its refusal box, naming the file, shows that the start opened it.
    const std::string project = std::string(VP_SOURCE_DIR) + "/tests/data/bad/project_wrong_header.velvoraPrism";
    e2e::Child program;
    ASSERT_TRUE(program.Start({VP_PROGRAM_PATH, project}, Environment()));
    ASSERT_TRUE(WaitForFrame(program, 30s).Viewable) << "no main frame";
    std::string box;
    EXPECT_TRUE(e2e::WaitUntil(20s, [&] {
        const std::string log = e2e::ReadFile(LogPath());
        const size_t at = log.find("box: ");
        if (at == std::string::npos) return false;
        box = log.substr(at, log.find('\n', at) - at);
        return true;
    })) << "the named project was never opened";
    EXPECT_NE(box.find("project_wrong_header.velvoraPrism"), std::string::npos) << box;
    EXPECT_TRUE(program.Running()) << "a refused project ended the program";
}

TEST_F(ProgramTest, TheTabletTestChildEndsBeforeTheToolkitStarts)
{
    // The self tests' child: without a display, a toolkit start would fail.
    e2e::Child child;
    std::vector<std::string> env = Environment();
    env.push_back("DISPLAY=");
    ASSERT_TRUE(child.Start({VP_PROGRAM_PATH, TabletTestArgument}, env));
    int status = -1;
    ASSERT_TRUE(child.WaitForExit(20s, status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(e2e::ReadFile(LogPath()), "") << "the child started the program";
}
