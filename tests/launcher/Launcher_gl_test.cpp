// The real launcher under an Xvfb of its own, driven as a user drives it: its boxes answered
// with keys, its update window clicked, checked through its log file and the files it leaves.
// A failing test leaves its screenshot and the launcher's log in tests/launcher/e2e/<test>/.
#include "FolderSnapshot.h"
#include "ProgramFixture.h"
#include "TestServer.h"
#include "ZipWriter.h"
#include "platform/SystemInfo.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace launcher_test;

namespace {

const std::string Updater = "velvoraPrism-Updater";

// A build of the main program: it records its version in the marker file and ends.
std::string StandIn(const std::string& version, const std::string& marker)
{
    return "#!/bin/sh\necho " + version + " >> '" + marker + "'\n";
}

void Write(const std::string& path, const std::string& bytes, fs::perms mode = fs::perms(0644))
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(path, mode, fs::perm_options::replace);
}

// The centre of the update window's Exit button from the top left of its client area: the
// window is laid out from its top, and under a window manager its client area is the outer
// 500 x 400 less the manager's decorations.
constexpr int ExitX = 500 - 62, ExitY = 400 - 93;

// The window's size hints as the toolkit gave them to the display.
bool FixedSize(unsigned long window, int width, int height)
{
    ::Display* x = XOpenDisplay(nullptr);
    if (!x) return false;
    XSizeHints hints{};
    long supplied = 0;
    const bool got = XGetWMNormalHints(x, window, &hints, &supplied) != 0;
    XCloseDisplay(x);
    return got && (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == width &&
           hints.max_width == width && hints.min_height == height && hints.max_height == height;
}

class LauncherProgram : public program_fixture::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The copy the launcher starts is no child of ours: orphaned, it becomes one, and its
        // exit status can be read.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ASSERT_GT(Server.Port(), 0);
        Install = Home + "/inst/";
        Marker = Home + "/started";
        fs::create_directories(Install);
        fs::copy_file(VP_LAUNCHER_PATH, Install + "velvoraPrism-Launcher");
        Write(Install + "Versions/current.ini", "1.2.9.9");
        Write(Install + "Versions/updateServer.ini", Server.Address() + "\n");
        for (const char* bits : {"64", "32"})
            Write(Install + "Versions/v1.2.9.9/velvoraPrism-" + bits, StandIn("1.2.9.9", Marker), fs::perms(0755));
        for (const char* bits : {"64", "32"})
            Items.push_back({std::string("Versions/v1.3.0.2/velvoraPrism-") + bits, StandIn("1.3.0.2", Marker)});
        // Enough to arrive in pieces.
        Items.push_back({"Data/Padding.bin", std::string(400000, 'p'), false});
        Archive = MakeZip(Items);
        Server.Serve("/SoftwareInterface/Version-Check-B.php",
                     {Reply::Kind::Normal, "VersionMajor=1\r\nVersionMinor=3\r\nVersionRelease=0\r\nVersionBuild=2\r\n"
                                           "VersionDownloadServer=127.0.0.1\r\nVersionDownloadURLWin=/update.zip\r\n"});
        // Held until the window has been looked at, then stalled at half until released again.
        Server.Serve("/update.zip", {Reply::Kind::HoldThenStall, Archive});
    }

    void TearDown() override
    {
        if (Copy == 0) Copy = ScanForCopy();
        if (Copy > 0 && kill(Copy, 0) == 0) kill(Copy, SIGKILL);
        Server.Release();
        ProgramTest::TearDown();
        // The programs the launchers started ended as orphans of ours.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    std::string LogText() const { return e2e::ReadFile(LogPath()); }

    bool StartLauncher(e2e::Child& child) { return child.Start({Install + "velvoraPrism-Launcher"}, Environment()); }

    std::string CopyPath() const
    {
        return Home + "/tmp/velvoraPrism-" + std::to_string(getuid()) + "/velvoraPrism-Launcher";
    }

    // The lock files left in the lock folder (the private runtime folder).
    std::vector<std::string> LockFiles() const
    {
        std::vector<std::string> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(Home + "/run", error))
            if (entry.path().extension() == ".lock") found.push_back(entry.path().filename().string());
        return found;
    }

    // The private copy in update mode, by the file it runs; 0 when none runs.
    pid_t ScanForCopy() const
    {
        const std::string copy = CopyPath();
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            if (fs::read_symlink(entry.path() / "exe", error).string() == copy) return std::stoi(name);
        }
        return 0;
    }

    pid_t FindCopy()
    {
        pid_t found = 0;
        e2e::WaitUntil(20s, [&] { return (found = ScanForCopy()) > 0; });
        return found;
    }

    // Waits for the end of a process of ours that another started: its exit status, or -1.
    int WaitForEnd(pid_t pid, std::chrono::milliseconds timeout)
    {
        int status = 0;
        if (!e2e::WaitUntil(timeout, [&] { return waitpid(pid, &status, WNOHANG) == pid; })) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The Exit button's label drawn in the dark of a usable button (a disabled one is grey).
    bool ExitLooksUsable(const e2e::WindowInfo& window)
    {
        const e2e::Screenshot shot = X.Grab();
        int dark = 0;
        for (int y = window.Y + ExitY - 13; y < window.Y + ExitY + 13; ++y)
            for (int x = window.X + ExitX - 38; x < window.X + ExitX + 38; ++x) {
                const e2e::Colour c = shot.At(x, y);
                dark += c[0] >= 0 && c[0] < 90 && c[1] < 90 && c[2] < 90;
            }
        return dark >= 10;
    }

    bool StillRunning(pid_t pid)
    {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == 0;
    }

    // A normal start through the offer and the download question, up to the copy's window
    // (and the archive's request, when the server holds it); onCopy runs once the copy is
    // found.
    void AcceptTheUpdateUpToTheWindow(bool held = true, const std::function<void()>& onCopy = nullptr)
    {
        e2e::Child launcher;
        ASSERT_TRUE(StartLauncher(launcher));
        ASSERT_TRUE(AnswerBox("Check for updates...", launcher.Pid(), "alt+y")) << "no offer to check";
        // The copy's box of the same title may come before this one has gone: by process.
        ASSERT_TRUE(AnswerBox("Download Update...", launcher.Pid(), "alt+y")) << "no update offered";
        int status = -1;
        ASSERT_TRUE(launcher.WaitForExit(30s, status));
        EXPECT_EQ(status, 0);
        // The copy in update mode asks again.
        Copy = FindCopy();
        ASSERT_GT(Copy, 0) << "no copy runs";
        if (onCopy) onCopy();
        ASSERT_TRUE(AnswerBox("Download Update...", Copy, "alt+y")) << "the copy asked nothing";
        if (held) {
            ASSERT_TRUE(Server.WaitForWaits(1, 30000)) << "the archive was not asked for";
        }
    }

    // A second normal start within the week: no box, the build of current.ini.
    void ExpectAQuietStartOf(const std::string& version)
    {
        fs::remove(Marker);
        e2e::Child launcher;
        ASSERT_TRUE(StartLauncher(launcher));
        int status = -1;
        ASSERT_TRUE(launcher.WaitForExit(30s, status)) << "the launcher waits for something";
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(e2e::WaitUntil(10s, [&] { return e2e::ReadFile(Marker) == version + "\n"; }))
            << e2e::ReadFile(Marker);
        EXPECT_TRUE(LockFiles().empty()) << "the launcher's lock file stayed";
    }

    TestServer Server;
    std::string Install, Marker, Archive;
    std::vector<ZipItem> Items;
    pid_t Copy = 0;
};

} // namespace

TEST_F(LauncherProgram, AnAcceptedUpdateIsInstalledInItsWindowAndStartedNextTime)
{
    AcceptTheUpdateUpToTheWindow();
    if (HasFatalFailure()) return;

    // The window while the archive is asked for: its size, fixed, and its first log lines.
    e2e::WindowInfo window;
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return (window = X.Find(Updater)).Viewable; })) << "no update window";
    // 500 x 400 with the window manager's frame: the toolkit takes the frame's extents off
    // the size it asks for, as the manager announced them before the window showed; a manager
    // may then leave out the grip below a window of fixed size, a few pixels of its height.
    EXPECT_EQ(window.FrameWidth, 500);
    EXPECT_LE(window.FrameHeight, 400);
    EXPECT_GE(window.FrameHeight, 390);
    EXPECT_TRUE(FixedSize(window.Id, window.Width, window.Height));
    const std::string log = LogText();
    const std::string system = platform::Is64BitSystem() ? "64" : "32";
    const size_t first = log.find("log: ");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.substr(first), "log: velvoraPrism-Updater\nlog: " + system +
                                     " bit operating system detected\nlog: "
                                     "______________________________________________________\n\n"
                                     "log: Launcher Version: v1.0.2.0\n"
                                     "log: velvoraPrism Version: v1.2.9.9\n"
                                     "log: Updating to Version: v1.3.0.2\n"
                                     "log: ______________________________________________________\n\n"
                                     "log: Hold the ESC key to abort the download.\n"
                                     "log: Connecting to server...\n");
    // The window draws itself before the download holds its loop; its Exit button looks
    // disabled and does nothing until the installation has returned.
    WaitUntilStill(window);
    EXPECT_FALSE(ExitLooksUsable(window));
    const std::string exitX = std::to_string(window.X + ExitX);
    const std::string exitY = std::to_string(window.Y + ExitY);
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", exitX, exitY}));
    ASSERT_TRUE(e2e::Xdo({"click", "1"}));

    // While the archive arrives the window is hidden; it shows again after it.
    Server.Release();
    ASSERT_TRUE(Server.WaitForWaits(2, 30000));
    EXPECT_TRUE(e2e::WaitUntil(20s, [&] { return !X.Find(Updater).Viewable; })) << "the window stayed";
    Server.Release();
    ASSERT_TRUE(e2e::WaitUntil(60s, [&] { return LogText().find("log: Update Complete!") != std::string::npos; }))
        << LogText();
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return (window = X.Find(Updater)).Viewable; }));
    EXPECT_TRUE(e2e::WaitUntil(20s, [&] { return ExitLooksUsable(window); }));
    EXPECT_TRUE(StillRunning(Copy)) << "the click on the disabled Exit button ended the update";
    EXPECT_EQ(Server.Count("/update.zip"), 1);

    // Exit, now usable, ends the update with status 0 (the pointer rests on it still); the
    // copy and its lock file go with it.
    ASSERT_TRUE(e2e::Xdo({"click", "1"}));
    EXPECT_EQ(WaitForEnd(Copy, 30s), 0);
    Copy = 0;
    EXPECT_FALSE(fs::exists(CopyPath()));
    EXPECT_TRUE(LockFiles().empty());

    EXPECT_EQ(e2e::ReadFile(Install + "Versions/v1.3.0.2/velvoraPrism-64"), Items[0].Data);
    EXPECT_EQ(e2e::ReadFile(Install + "Versions/current.ini"), "1.3.0.2");
    EXPECT_EQ(Server.Count("/update.zip"), 1);
    ExpectAQuietStartOf("1.3.0.2");
}

TEST_F(LauncherProgram, AnUpdateKilledDuringTheDownloadLeavesTheOldVersionToStart)
{
    AcceptTheUpdateUpToTheWindow();
    if (HasFatalFailure()) return;
    Server.Release();
    ASSERT_TRUE(Server.WaitForWaits(2, 30000));
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return !X.Find(Updater).Viewable; }));
    ASSERT_EQ(kill(Copy, SIGKILL), 0);
    EXPECT_EQ(WaitForEnd(Copy, 30s), -1);
    Copy = 0;

    EXPECT_EQ(e2e::ReadFile(Install + "Versions/current.ini"), "1.2.9.9");
    EXPECT_FALSE(fs::exists(Install + "Versions/v1.3.0.2"));
    EXPECT_EQ(e2e::ReadFile(Install + "Versions/v1.2.9.9/velvoraPrism-64"), StandIn("1.2.9.9", Marker));
    ExpectAQuietStartOf("1.2.9.9");
}

TEST_F(LauncherProgram, AWaitingCheckLetsItsBoxGoAndTheWindowsCloseBoxCancelsTheDownload)
{
    // The version reply comes a byte at a time: the check waits for seconds.
    const std::string check = "/SoftwareInterface/Version-Check-B.php";
    const std::string reply = "VersionMajor=1\r\nVersionMinor=3\r\nVersionRelease=0\r\nVersionBuild=2\r\n"
                              "VersionDownloadServer=127.0.0.1\r\nVersionDownloadURLWin=/update.zip\r\n";
    Server.Serve(check, {Reply::Kind::Drip, reply, 200, 0, 30});
    Server.Serve("/update.zip", {Reply::Kind::HoldThenNormal, Archive});
    const auto before = Snapshot(Install);
    e2e::Child launcher;
    ASSERT_TRUE(StartLauncher(launcher));
    e2e::WindowInfo box;
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return (box = X.Find("Check for updates...", launcher.Pid())).Viewable; }));
    ASSERT_TRUE(Focus(box));
    ASSERT_TRUE(e2e::Xdo({"key", "alt+y"}));
    // The answered box goes while the reply is still coming.
    EXPECT_TRUE(e2e::WaitUntil(4s, [&] { return !X.Find("Check for updates...", launcher.Pid()).Viewable; }))
        << "the box stayed while the check waited";
    EXPECT_EQ(LogText().find("box: Download Update..."), std::string::npos) << "the check was over already";

    // The copy's check gets its reply at once; its download is held: the window waits.
    Server.Serve(check, {Reply::Kind::Normal, reply});
    ASSERT_TRUE(AnswerBox("Download Update...", launcher.Pid(), "alt+y")) << "no update offered";
    int status = -1;
    ASSERT_TRUE(launcher.WaitForExit(30s, status));
    Copy = FindCopy();
    ASSERT_GT(Copy, 0) << "no copy runs";
    ASSERT_TRUE(AnswerBox("Download Update...", Copy, "alt+y")) << "the copy asked nothing";
    ASSERT_TRUE(Server.WaitForWaits(1, 30000)) << "the archive was not asked for";
    e2e::WindowInfo window;
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return (window = X.Find(Updater, Copy)).Viewable; })) << "no update window";

    // The close box while the server holds the archive back: the download ends, nothing
    // changed, and the program the user started starts as it was.
    fs::remove(Marker);
    X.RequestClose(window.Id);
    EXPECT_EQ(WaitForEnd(Copy, 30s), 0) << "the copy did not end";
    Copy = 0;
    EXPECT_NE(LogText().find("log: The download was cancelled: nothing was changed."), std::string::npos);
    EXPECT_TRUE(e2e::WaitUntil(10s, [&] { return e2e::ReadFile(Marker) == "1.2.9.9\n"; })) << e2e::ReadFile(Marker);
    EXPECT_EQ(SnapshotDifference(Snapshot(Install), before), "");
    EXPECT_FALSE(fs::exists(CopyPath()));
    EXPECT_TRUE(LockFiles().empty());
}

TEST_F(LauncherProgram, AnUpdateKilledDuringItsInstallationIsUndoneAtTheNextStart)
{
    // A folder of the user's where the archive brings a file: the installation stops at that
    // file's retry box, after the version folder and Data/Graphics.dat have moved in.
    Write(Install + "Data/Graphics.dat", "old pictures");
    Write(Install + "Data/Zblocked.bin/inside.txt", "the user's");
    Items.push_back({"Data/Graphics.dat", "new pictures"});
    Items.push_back({"Data/Zblocked.bin", "new bytes"});
    Server.Serve("/update.zip", {Reply::Kind::Normal, MakeZip(Items)});
    const auto before = Snapshot(Install);
    AcceptTheUpdateUpToTheWindow(false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(e2e::WaitUntil(60s, [&] { return X.Find("File in use...", Copy).Viewable; })) << LogText();
    EXPECT_EQ(e2e::ReadFile(Install + "Data/Graphics.dat"), "new pictures");
    ASSERT_EQ(kill(Copy, SIGKILL), 0);
    EXPECT_EQ(WaitForEnd(Copy, 30s), -1);
    Copy = 0;

    // The next start puts the old version back whole before it starts it, and says so.
    fs::remove(Marker);
    e2e::Child launcher;
    ASSERT_TRUE(StartLauncher(launcher));
    ASSERT_TRUE(AnswerBox("Message...", launcher.Pid(), "Return")) << "no word of the stopped update";
    EXPECT_NE(LogText().find("box: Message... The update to version 1.3.0.2 was stopped before it was complete: the "
                             "installation was put back as it was."),
              std::string::npos);
    int status = -1;
    ASSERT_TRUE(launcher.WaitForExit(30s, status));
    EXPECT_TRUE(e2e::WaitUntil(10s, [&] { return e2e::ReadFile(Marker) == "1.2.9.9\n"; })) << e2e::ReadFile(Marker);
    EXPECT_EQ(SnapshotDifference(Snapshot(Install), before), "");
}

TEST_F(LauncherProgram, AFileSizeLimitFailsTheUnpackingWithABoxThatSaysSo)
{
    // 4 MB of zeros pack into a few kilobytes; the copy's limit of 1 MB lets the archive
    // arrive but not that file.
    Items.push_back({"Data/Big.bin", std::string(4 << 20, '\0')});
    Server.Serve("/update.zip", {Reply::Kind::Normal, MakeZip(Items)});
    const auto before = Snapshot(Install);
    AcceptTheUpdateUpToTheWindow(false, [&] {
        const rlimit limit{1 << 20, RLIM_INFINITY};
        ASSERT_EQ(prlimit(Copy, RLIMIT_FSIZE, &limit, nullptr), 0);
    });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(AnswerBox("Error...", Copy, "Return")) << "no box came: " << LogText();
    EXPECT_NE(LogText().find("box: Error... An error occured unzipping the downloaded update file\n\n" + Install +
                             ".velvoraPrism-update/files/Data/Big.bin cannot be written: File too large. Nothing "
                             "was changed."),
              std::string::npos)
        << LogText();
    EXPECT_TRUE(StillRunning(Copy)) << "the copy ended";
    EXPECT_EQ(SnapshotDifference(Snapshot(Install), before), "");
}
