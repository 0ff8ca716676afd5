// An update of an installation on the real program, one start for both checks: the test lays
// out an installation (the build's launcher, data and program in its version's folder) whose
// update server is a local one on 127.0.0.1; the launcher starts the program, whose splash
// names the installed version. The engine window's Help > "Check for updates..." first meets
// an archive with an entry leaving the installation: the launcher says so and changes
// nothing; then the menu frame's Help page gets the real archive, which the launcher
// installs, and the next start reports the new version.
// A failing test leaves its screenshot and the program's log (the launcher writes there too)
// in tests/e2e/e2e/<test>/.
#include "MenuFramePages.h"
#include "TestServer.h"
#include "ZipWriter.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace first_hour;
namespace fs = std::filesystem;
using launcher_test::MakeZip;
using launcher_test::Reply;

const std::string Updater = "velvoraPrism-Updater";

// The build's version with its last number one higher.
std::string NextVersion(const std::string& version)
{
    const size_t dot = version.rfind('.');
    return version.substr(0, dot + 1) + std::to_string(std::stoi(version.substr(dot + 1)) + 1);
}

// What a folder holds: each path below it with its size and time (a folder's size is -1).
std::map<std::string, std::pair<intmax_t, fs::file_time_type>> Listing(const std::string& folder)
{
    std::map<std::string, std::pair<intmax_t, fs::file_time_type>> listing;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const intmax_t size = entry.is_regular_file() ? intmax_t(entry.file_size()) : -1;
        listing[fs::relative(entry.path(), folder).string()] = {size, entry.last_write_time()};
    }
    return listing;
}

class AnUpdate : public MenuFrameTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The launcher ends after starting the program, and the program starts the launcher's
        // copy: as orphans both become children of ours, and are reaped and ended by us.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ASSERT_GT(Server.Port(), 0);
        // The installation as an install lays it out. The program is linked, not copied:
        // it is large, and an update only ever renames over it.
        Install = Home + "/install/";
        const std::string build = std::string(VP_BUILD_DIR) + "/";
        fs::create_directories(Install + "Versions/v" + Old);
        for (const char* folder : {"Data", "BrushShapes", "Images"})
            fs::copy(build + folder, Install + folder, fs::copy_options::recursive);
        fs::copy_file(VP_LAUNCHER_PATH, Install + "velvoraPrism-Launcher");
        std::error_code error;
        fs::create_hard_link(VP_PROGRAM_PATH, OldProgram(), error);
        if (error) fs::copy_file(VP_PROGRAM_PATH, OldProgram());
        std::ofstream(Install + "Versions/current.ini") << Old;
        std::ofstream(Install + "Versions/updateServer.ini") << Server.Address() << "\n";
        // The weekly offer was just made: the launcher starts the program without a question.
        std::ofstream(UserFolder() + "updateTime.ini") << int32_t(uint32_t(std::time(nullptr))) << "\n";
    }

    void TearDown() override
    {
        // The screenshot first, while the program still shows.
        ProgramTest::TearDown();
        for (pid_t pid; (pid = RunningFrom(Home)) > 0;) {
            kill(pid, SIGKILL);
            WaitForEnd(pid, 10s);
        }
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        // The new version's program is a copy of the build's: not kept after a pass.
        std::error_code error;
        if (!HasFailure()) fs::remove_all(Install, error);
    }

    // The build the launcher starts is the system's (64 or 32 bits), whichever this one is.
    static std::string Program(const std::string& version)
    {
        return "Versions/v" + version + "/velvoraPrism-" + (platform::Is64BitSystem() ? "64" : "32");
    }
    std::string OldProgram() const { return Install + Program(Old); }
    std::string Copy() const
    {
        return Home + "/tmp/velvoraPrism-" + std::to_string(getuid()) + "/velvoraPrism-Launcher";
    }
    std::string LogText() const { return e2e::ReadFile(LogPath()); }

    // A process whose program lies below the folder; 0 when none runs.
    static pid_t RunningFrom(const std::string& folder)
    {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string exe = fs::read_symlink(entry.path() / "exe", error).string();
            if (!error && exe.compare(0, folder.size(), folder) == 0) return std::stoi(name);
        }
        return 0;
    }

    // The end of a process of ours that another started: its exit status, or -1.
    static int WaitForEnd(pid_t pid, std::chrono::milliseconds timeout)
    {
        int status = -1;
        const bool ended = e2e::WaitUntil(timeout, [&] {
            const pid_t got = waitpid(pid, &status, WNOHANG);
            return got == pid || (got < 0 && kill(pid, 0) != 0);
        });
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The installed launcher started as from the desktop, and the program it starts: its
    // frame once the splash named that version and was taken away.
    e2e::WindowInfo StartInstalled(const std::string& version)
    {
        e2e::Child launcher;
        int status = -1;
        if (!launcher.Start({Install + "velvoraPrism-Launcher"}, Environment()) || !launcher.WaitForExit(30s, status) ||
            status != 0) {
            ADD_FAILURE() << "the launcher did not start the program: " << status;
            return {};
        }
        const e2e::WindowInfo frame = e2e::WaitForMainFrame(X, program_fixture::Title, 0, ShowBudget);
        if (!frame.Viewable) {
            ADD_FAILURE() << "no program started";
            return {};
        }
        // The splash names the version in its title bar, above the middle of the canvas.
        const Rect canvas = Canvas(frame);
        const int left = canvas.CentreX() - 260, top = canvas.CentreY() - 200;
        const std::string line = "velvoraPrism, version " + version;
        if (!e2e::WaitUntil(ShowBudget, [&] { return FindEngineText(X, left, top, 420, 100, line).Found; })) {
            ADD_FAILURE() << "the splash does not say " << line;
            return {};
        }
        if (!DismissSplash(frame, ShowBudget)) {
            ADD_FAILURE() << "a double click does not take the splash away";
            return {};
        }
        return frame;
    }

    // The menu frame stays after a check, below the program's frame (there is no window
    // manager to raise it): Space hides it.
    bool MenuHidden(const e2e::WindowInfo& frame)
    {
        return !Menu().Viewable ||
               (Focus(frame) && Keys("space") && e2e::WaitUntil(ShowBudget, [&] { return !Menu().Viewable; }));
    }

    // The engine window's Help menu (Alt+H) and its "Check for updates...": the launcher
    // beside the data folder checks at once and, on Yes, hands over to its private copy,
    // which asks again.
    bool CheckFromTheHelpMenu(const e2e::WindowInfo& frame)
    {
        if (!MenuHidden(frame) || !Focus(frame) || !Keys("alt+h")) return false;
        const ScreenText item = WaitForMenuText(frame, "Check for updates...", [](const ScreenText& t) {
            return t.Ink == e2e::Colour{0, 0, 0};
        });
        if (!item.Found || !e2e::ClickAt(item.CentreX(), item.CentreY())) return false;
        pid_t launcher = 0, copy = 0;
        return e2e::WaitUntil(30s, [&] { return (launcher = RunningFrom(Install + "velvoraPrism-Launcher")) > 0; }) &&
               AnswerBox("Download Update...", launcher, "alt+y") &&
               e2e::WaitUntil(30s, [&] { return (copy = RunningFrom(Copy())) > 0; }) &&
               AnswerBox("Download Update...", copy, "alt+y");
    }

    // Help's "Check for updates..." on the menu frame, and the copy's question answered Yes.
    bool CheckForUpdates(const e2e::WindowInfo& frame)
    {
        if (!MenuHidden(frame) || !ShowMenu(frame)) return false;
        // It opens again on the page it showed last.
        const std::vector<e2e::Control> shown = Log().Newest();
        const e2e::Control* again = e2e::FindControl(shown, "HelpMenuPanel", "Check for updates...");
        const e2e::Control check =
            again ? *again : ChooseAndWait("MenuFrame", "Help", "HelpMenuPanel", "Check for updates...");
        if (check.Label.empty() || !e2e::ClickAt(check.CentreX(), check.CentreY())) return false;
        return AnswerBox("Download Update...", 0, "alt+y");
    }

    // The update window's Exit, pressed until the copy has ended: it does nothing until the
    // installation has returned. The pointer stays on it (xdotool's synchronous move to where
    // the pointer already is waits for long).
    // The update window's Exit button, from the top left of its client area: it is laid out
    // from the top, and a window manager's frame takes its decorations off the outer 500 x 400.
    static constexpr int ExitX = 500 - 62, ExitY = 400 - 93;
    bool ExitTheUpdate()
    {
        e2e::WindowInfo window;
        if (!e2e::WaitUntil(20s, [&] { return (window = X.Find(Updater)).Viewable; }) ||
            !e2e::ClickAt(window.X + ExitX, window.Y + ExitY))
            return false;
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (e2e::WaitUntil(1s, [&] { return RunningFrom(Copy()) == 0; })) return true;
            if (X.Find(Updater).Viewable) e2e::Xdo({"click", "1"});
        }
        return e2e::WaitUntil(20s, [&] { return RunningFrom(Copy()) == 0; });
    }

    bool LogShows(const std::string& line)
    {
        return e2e::WaitUntil(60s, [&] { return LogText().find(line) != std::string::npos; });
    }

    // The archive of the new version, its program the build's own.
    std::string NewArchive() { return MakeZip({{Program(New), e2e::ReadFile(VP_PROGRAM_PATH), false}}); }

    void Offer(const std::string& path, std::string archive)
    {
        const std::vector<std::string> v = [&] {
            std::vector<std::string> parts;
            std::stringstream in(New);
            for (std::string part; std::getline(in, part, '.');) parts.push_back(part);
            return parts;
        }();
        Server.Serve("/SoftwareInterface/Version-Check-B.php",
                     {Reply::Kind::Normal, "VersionMajor=" + v[0] + "\r\nVersionMinor=" + v[1] +
                                               "\r\nVersionRelease=" + v[2] + "\r\nVersionBuild=" + v[3] +
                                               "\r\nVersionDownloadServer=127.0.0.1\r\nVersionDownloadURLWin=" + path +
                                               "\r\n"});
        Server.Serve(path, {Reply::Kind::Normal, std::move(archive)});
    }

    launcher_test::TestServer Server;
    const std::string Old = VP_PROGRAM_VERSION, New = NextVersion(Old);
    std::string Install;
};

TEST_F(AnUpdate, HelpInstallsTheNewVersionAndRefusesATamperedOne)
{
    const e2e::WindowInfo frame = StartInstalled(Old);
    ASSERT_TRUE(frame.Viewable);
    EXPECT_EQ(RunningFrom(Install), RunningFrom(OldProgram()));

    // An archive with an entry that would land beside the installation: refused whole, the
    // launcher says why, and nothing inside or outside changes.
    const auto before = Listing(Install);
    Offer("/tampered.zip", MakeZip({{Program(New), "#!/bin/sh\n"}, {"../x", "outside"}}));
    ASSERT_TRUE(CheckFromTheHelpMenu(frame)) << "the launcher asked nothing";
    EXPECT_TRUE(LogShows("log: Error: The update holds an entry that cannot be installed (an empty, . or .. "
                         "folder): ../x\n"))
        << LogText();
    EXPECT_TRUE(AnswerBox("Error...", 0, "Return")) << "no box said the update failed";
    EXPECT_NE(LogText().find("box: Error... An error occured unzipping the downloaded update file"), std::string::npos);
    ASSERT_TRUE(ExitTheUpdate()) << "the update window does not end";
    EXPECT_EQ(Server.Count("/tampered.zip"), 1);
    EXPECT_FALSE(fs::exists(Home + "/x"));
    EXPECT_EQ(Listing(Install), before);
    EXPECT_EQ(e2e::ReadFile(Install + "Versions/current.ini"), Old);
    // The old version still runs, and the launcher's temporary archive went.
    EXPECT_TRUE(X.Find(program_fixture::Title).Viewable);
    EXPECT_GT(RunningFrom(OldProgram()), 0);
    for (const auto& entry : fs::directory_iterator(fs::path(Copy()).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find("velvoraPrism-update-"), std::string::npos) << entry.path();

    // The real archive: installed beside the old version, current.ini naming it.
    Offer("/update.zip", NewArchive());
    ASSERT_TRUE(CheckForUpdates(frame)) << "the launcher asked nothing";
    ASSERT_TRUE(LogShows("log: Update Complete!")) << LogText();
    ASSERT_TRUE(ExitTheUpdate()) << "the update window does not end";
    EXPECT_EQ(e2e::ReadFile(Install + "Versions/current.ini"), New);
    const std::string newProgram = Install + Program(New);
    EXPECT_EQ(fs::file_size(newProgram), fs::file_size(VP_PROGRAM_PATH));
    EXPECT_TRUE(fs::exists(OldProgram()));
    EXPECT_FALSE(fs::exists(Install + ".velvoraPrism-update"));

    // Closed, and started again from the installation: the new version.
    const pid_t old = RunningFrom(OldProgram());
    X.RequestClose(frame.Id);
    ASSERT_TRUE(AnswerBox("Confirm...", 0, "alt+y"));
    EXPECT_EQ(WaitForEnd(old, 30s), 0);
    const e2e::WindowInfo again = StartInstalled(New);
    ASSERT_TRUE(again.Viewable);
    EXPECT_EQ(RunningFrom(Install), RunningFrom(newProgram));
}

} // namespace
