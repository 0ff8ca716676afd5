#pragma once
// The fixture of the end-to-end tests of the real program: a private settings, temporary
// and lock folder per test, the program started with them, its frame and boxes found on
// the display and answered with keys. A failing test leaves the screenshot and the
// program's log (VP_LOG_FILE) in tests/gui/e2e/<test>/.
#include "DisplayHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace program_fixture {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* Title = "velvoraPrism";
const e2e::Colour SplashViolet = {48, 36, 140};

inline bool Near(const e2e::Colour& a, const e2e::Colour& b)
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
        Home = std::string(VP_GUI_ARTEFACT_DIR) + "/" + HomeName();
        if (!FreshHome()) return;
        fs::remove_all(Home);
        for (const char* sub : {"config/velvoraPrism", "tmp", "run"}) fs::create_directories(Home + "/" + sub);
        fs::permissions(Home + "/run", fs::perms::owner_all, fs::perm_options::replace);
        fs::permissions(Home + "/tmp", fs::perms::owner_all, fs::perm_options::replace);
        // A user who has started the program before: no first-start notice.
        std::ofstream(SettingsPath()) << "RunCount\t1\n";
    }

    // The test's private folder. Tests that share one program start share one folder, and
    // only the first of them starts it empty.
    virtual std::string HomeName() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
    virtual bool FreshHome() const { return true; }

    void TearDown() override
    {
        if (HasFailure()) {
            const std::string shot = Home + "/failure.png";
            X.SaveScreenshot(shot);
            std::cerr << "The end-to-end test failed: the screenshot is " << shot << ", the program's log " << LogPath()
                      << "\n";
        }
        e2e::PrintSanitizerReports(Home);
    }

    std::string SettingsPath() const { return Home + "/config/velvoraPrism/velvoraPrism_v1.ini"; }
    std::string LogPath() const { return Home + "/program.log"; }

    virtual std::vector<std::string> Environment() const
    {
        std::vector<std::string> env = {"XDG_CONFIG_HOME=" + Home + "/config", "TMPDIR=" + Home + "/tmp",
                                        "XDG_RUNTIME_DIR=" + Home + "/run", "VP_LOG_FILE=" + LogPath()};
        for (std::string& word : e2e::SanitizerReportEnvironment(Home)) env.push_back(std::move(word));
        return env;
    }

    bool StartProgram(e2e::Child& child) { return child.Start({VP_PROGRAM_PATH}, Environment()); }

    // The main frame of that process, once it is on the screen where it stays.
    e2e::WindowInfo WaitForFrame(e2e::Child& child, std::chrono::milliseconds timeout)
    {
        return e2e::WaitForMainFrame(X, Title, child.Pid(), timeout, [&] { return !child.Running(); });
    }

    // The share of points around the canvas' centre that show the splash picture.
    double SplashShare(const e2e::WindowInfo& frame)
    {
        const int canvasHeight = (frame.Height - 100 - 30) / 16 * 16;
        const int cx = frame.X + frame.Width / 16 * 16 / 2, cy = frame.Y + 30 + canvasHeight / 2;
        std::vector<std::pair<int, int>> points;
        for (int dy = -50; dy <= 70; dy += 10)
            for (int dx = -150; dx <= 150; dx += 15) points.emplace_back(cx + dx, cy + dy);
        int violet = 0;
        for (const e2e::Colour& c : X.ColoursAt(points)) violet += Near(c, SplashViolet);
        return double(violet) / double(points.size());
    }

    // The keyboard to the window as a user gives it; true once the server says the window
    // holds it.
    bool Focus(const e2e::WindowInfo& window)
    {
        return e2e::WaitUntil(10s, [&] {
            if (X.Focused() == window.Id) return true;
            X.GiveFocus(window.Id);
            std::this_thread::sleep_for(100ms);
            return X.Focused() == window.Id;
        });
    }

    // Waits until the window's picture stops changing (three grabs 400 ms apart alike, on a
    // 16 x 12 grid), up to timeout: the toolkit has drawn what the last keys did.
    void WaitUntilStill(const e2e::WindowInfo& window, std::chrono::milliseconds timeout = 20s)
    {
        std::vector<std::pair<int, int>> points;
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 16; ++i)
                points.emplace_back(window.X + (2 * i + 1) * window.Width / 32,
                                    window.Y + (2 * j + 1) * window.Height / 24);
        auto sample = [&] { return X.ColoursAt(points); };
        std::vector<e2e::Colour> last = sample();
        int alike = 0;
        e2e::WaitUntil(timeout, [&] {
            std::this_thread::sleep_for(400ms);
            const std::vector<e2e::Colour> now = sample();
            alike = now == last ? alike + 1 : 0;
            last = now;
            return alike >= 2;
        });
    }

    // Return to the program's dialog of this title, typed into, until it goes: a file dialog
    // drops a Return that comes while it still works on the typed text, and shows nothing
    // of that work, so Return waits until its picture is still and goes again only while
    // the dialog stays and holds the keyboard. True once it went.
    bool ReturnUntilGone(const e2e::WindowInfo& dialog, const std::string& title, pid_t pid)
    {
        auto gone = [&] { return !X.Find(title, pid).Viewable; };
        for (int attempt = 0; attempt < 3; ++attempt) {
            WaitUntilStill(dialog);
            if (gone()) return true;
            if (X.Focused() != dialog.Id || !e2e::Xdo({"key", "Return"})) return false;
            if (e2e::WaitUntil(5s, gone)) return true;
        }
        return e2e::WaitUntil(20s, gone);
    }

    // A double click on the splash, once it shows, until it has gone; false when it stays.
    // On a loaded machine the two clicks may reach the program too far apart to make a
    // double click, and a splash left up covers part of every picture taken after it.
    bool DismissSplash(const e2e::WindowInfo& frame, std::chrono::milliseconds showTimeout)
    {
        const int canvasHeight = frame.Height - 100 - 30;
        const std::string x = std::to_string(frame.X + frame.Width / 2),
                          y = std::to_string(frame.Y + 30 + canvasHeight / 2);
        if (!e2e::WaitUntil(showTimeout, [&] { return SplashShare(frame) > 0.5; })) return false;
        for (int attempt = 0; attempt < 4; ++attempt) {
            e2e::Xdo({"mousemove", "--sync", x, y});
            e2e::Xdo({"click", "--repeat", "2", "--delay", "60", "1"});
            if (e2e::WaitUntil(3s, [&] { return SplashShare(frame) < 0.05; })) {
                // The pointer then rests on an empty stretch of the top bar: over the Menu
                // button its tooltip would cover the top of the main viewport a moment later.
                e2e::Xdo(
                    {"mousemove", "--sync", std::to_string(frame.X + frame.Width / 4), std::to_string(frame.Y + 5)});
                return true;
            }
            std::cerr << "the splash stayed after double click " << attempt + 1 << "\n";
        }
        return false;
    }

    // A box of the program, found by its title, answered with keys once it holds the
    // keyboard; true once it went. The keys go once: sent again to a box a loaded machine
    // is slow to take away, they would reach the window below it.
    bool AnswerBox(const std::string& title, pid_t pid, const std::string& keys)
    {
        e2e::WindowInfo box;
        if (!e2e::WaitUntil(20s, [&] { return (box = X.Find(title, pid)).Viewable; })) return false;
        if (!Focus(box) || !e2e::Xdo({"key", keys})) return false;
        return e2e::WaitUntil(20s, [&] { return !X.Find(title, pid).Viewable; });
    }

    e2e::Display X;
    std::string Home;
};

} // namespace program_fixture
