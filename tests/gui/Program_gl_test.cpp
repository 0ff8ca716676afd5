// End to end: the real program under the display, started as a user starts it (./run.sh,
// given the build folder so that nothing is built again) or as the build made it. Each test
// gives the program a private settings, temporary and lock folder, closes it the way a
// window manager does and reads what it shows back from the X server. A failing test
// leaves the screenshot and the program's log (VP_LOG_FILE) in tests/gui/e2e/<test>/.
#include "DisplayHelpers.h"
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

constexpr const char* Title = "velvoraPrism";
const e2e::Colour SplashViolet = {48, 36, 140};

bool Near(const e2e::Colour& a, const e2e::Colour& b)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 24) return false;
    return true;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (const std::string skip = e2e::SkipReason(); !skip.empty()) GTEST_SKIP() << skip;
        ASSERT_TRUE(X.IsOpen()) << "cannot open the display " << (display ? display : "(unset)");
        ASSERT_TRUE(e2e::HaveProgram("xdotool")) << "xdotool is missing: scripts/deps.sh installs it";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        Home = std::string(VP_GUI_ARTEFACT_DIR) + "/" + info->name();
        fs::remove_all(Home);
        for (const char* sub : {"config/velvoraPrism", "tmp", "run"}) fs::create_directories(Home + "/" + sub);
        fs::permissions(Home + "/run", fs::perms::owner_all, fs::perm_options::replace);
        fs::permissions(Home + "/tmp", fs::perms::owner_all, fs::perm_options::replace);
        // A user who has started the program before: no first-start notice.
        std::ofstream(SettingsPath()) << "RunCount\t1\n";
    }

    void TearDown() override
    {
        if (HasFailure()) {
            const std::string shot = Home + "/failure.png";
            X.SaveScreenshot(shot);
            std::cerr << "The end-to-end test failed: the screenshot is " << shot << ", the program's log " << LogPath()
                      << "\n";
        }
    }

    std::string SettingsPath() const { return Home + "/config/velvoraPrism/velvoraPrism_v1.ini"; }
    std::string LogPath() const { return Home + "/program.log"; }

    std::vector<std::string> Environment() const
    {
        const char* asan = std::getenv("ASAN_OPTIONS");
        return {"XDG_CONFIG_HOME=" + Home + "/config", "TMPDIR=" + Home + "/tmp", "XDG_RUNTIME_DIR=" + Home + "/run",
                "VP_LOG_FILE=" + LogPath(),
                // The windowing libraries keep their blocks to the end of the process.
                std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0"};
    }

    bool StartProgram(e2e::Child& child) { return child.Start({VP_PROGRAM_PATH}, Environment()); }

    // The main frame of that process, once it is on the screen.
    e2e::WindowInfo WaitForFrame(e2e::Child& child, std::chrono::milliseconds timeout)
    {
        e2e::WindowInfo frame;
        e2e::WaitUntil(timeout, [&] {
            frame = X.Find(Title, child.Pid());
            return frame.Viewable || !child.Running();
        });
        return frame;
    }

    // The share of points around the canvas' centre that show the splash picture.
    double SplashShare(const e2e::WindowInfo& frame)
    {
        const e2e::Screenshot shot = X.Grab();
        const int canvasHeight = (frame.Height - 100 - 30) / 16 * 16;
        const int cx = frame.X + frame.Width / 16 * 16 / 2, cy = frame.Y + 30 + canvasHeight / 2;
        int violet = 0, all = 0;
        for (int dy = -50; dy <= 70; dy += 10)
            for (int dx = -150; dx <= 150; dx += 15, ++all) violet += Near(shot.At(cx + dx, cy + dy), SplashViolet);
        return double(violet) / all;
    }

    // A box of the program, found by its title, answered with keys; keys go to the window
    // under the pointer. A loaded machine may map the box before it takes keys: the keys
    // are sent again until the box goes.
    bool AnswerBox(const std::string& title, pid_t pid, const std::string& keys)
    {
        e2e::WindowInfo box;
        if (!e2e::WaitUntil(10s, [&] { return (box = X.Find(title, pid)).Viewable; })) return false;
        for (int attempt = 0; attempt < 5; ++attempt) {
            e2e::Xdo(
                {"mousemove", "--sync", std::to_string(box.X + box.Width / 2), std::to_string(box.Y + box.Height / 2)});
            std::this_thread::sleep_for(200ms);
            if (!e2e::Xdo({"key", keys})) return false;
            if (e2e::WaitUntil(3s, [&] { return !X.Find(title, pid).Viewable; })) return true;
        }
        return false;
    }

    e2e::Display X;
    std::string Home;
};

} // namespace

TEST_F(ProgramTest, RunShowsTheMainFrameWithTheSplashWithinTenSeconds)
{
    e2e::Child program;
    // The build folder given, run.sh starts that build's program and builds nothing.
    std::vector<std::string> env = Environment();
    env.push_back(std::string("VP_BUILD_DIR=") + VP_BUILD_DIR);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.Start({std::string(VP_SOURCE_DIR) + "/run.sh"}, env));
    e2e::WindowInfo frame;
    const bool shown = e2e::WaitUntil(10s, [&] {
        frame = X.Find(Title, program.Pid());
        return (frame.Viewable && SplashShare(frame) > 0.7) || !program.Running();
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(program.Running()) << "the program ended during its start";
    ASSERT_TRUE(frame.Viewable) << "no main frame on the screen after " << seconds << " s";
    EXPECT_TRUE(shown) << "the canvas does not show the splash (" << SplashShare(frame) * 100 << "% of the points)";
    EXPECT_GT(frame.Width, 800);
    std::cout << "main frame with the splash after " << seconds << " s\n";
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
