// The launcher's start: its command line, the one instance per user, the build it starts
// and replace mode.
#include "LauncherFixture.h"

#include "launcher/HttpSession.h"
#include "platform/InstanceLock.h"
#include "platform/TempFiles.h"

#include <wx/utils.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

class LauncherStart : public LauncherTest {};

} // namespace

TEST_F(LauncherStart, TheCommandLineChoosesTheModeTheFolderAndWhatStarts)
{
    MakeInstallation("1.2.0.7", "v1.2.0.7");
    OfferedRecently();
    // A second installation the arguments may name, and a folder that is none.
    const std::string other = Root + "other/";
    WriteText(other + "Versions/current.ini", "2.0.0.0");
    WriteText(other + "Versions/v2.0.0.0/velvoraPrism-64", "#!/bin/sh\n", 0755);
    fs::create_directories(Root + "plain");
    const std::string own = Install + "Versions/v1.2.0.7/velvoraPrism-64";
    const std::string others = other + "Versions/v2.0.0.0/velvoraPrism-64";
    // The update server refuses: update mode checks at once and starts nothing.
    const std::string refused = "127.0.0.1:" + std::to_string(TestServer::RefusedPort());
    WriteText(Install + "Versions/updateServer.ini", refused);
    WriteText(other + "Versions/updateServer.ini", refused);

    struct Case {
        std::vector<std::string> Arguments;
        bool UpdateMode;
        bool Launches;       // may start the main program
        std::string Started; // "" for none
        std::vector<std::string> Captions;
    };
    const std::string connectionFailed = "Error...";
    const Case cases[] = {
        {{}, false, true, own, {}},
        // From the main program's Help: the check at once, whatever the week, and the
        // running program is not started again.
        {{"-FROM_MAIN_APP"}, false, false, "", {connectionFailed}},
        {{"do_update"}, false, true, own, {}},
        {{"DO_UPDATE=1"}, false, true, own, {}},
        {{"MAIN_PATH", other}, false, true, others, {}},
        {{"MAIN_PATH", "\"" + other + "\""}, false, true, others, {}},
        // Backslashes become the native separator.
        {{"MAIN_PATH", "\"" + Root + "other\\\""}, false, true, others, {}},
        // The last argument: nothing follows, the launcher's own folder stays.
        {{"MAIN_PATH"}, false, true, own, {}},
        // Arguments after the folder are examined again.
        {{"MAIN_PATH", other, "-FROM_MAIN_APP"}, false, false, "", {connectionFailed}},
        // A folder that is no installation is refused: nothing runs there.
        {{"MAIN_PATH", Root + "plain/"}, false, true, "", {"Error..."}},
        {{"MAIN_PATH", "relative/"}, false, true, "", {"Error..."}},
        // Update mode: no weekly rule, the check at once, never the main program.
        {{"DO_UPDATE", "MAIN_PATH", "\"" + Install + "\""}, true, false, "", {connectionFailed}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.Arguments) shown += "[" + a + "] ";
        SCOPED_TRACE(shown);
        Host.Boxes.clear();
        Host.Starts.clear();
        LauncherApp& app = NewApp(c.Arguments);
        EXPECT_EQ(app.RunLauncher(), LauncherApp::FlowEnd::EndProcess);
        EXPECT_EQ(app.UpdateMode, c.UpdateMode);
        EXPECT_EQ(app.LaunchMainProgram, c.Launches);
        EXPECT_FALSE(app.ReplaceMode);
        EXPECT_EQ(Host.Captions(), c.Captions);
        if (c.Started.empty()) {
            EXPECT_TRUE(Host.Starts.empty());
        } else {
            ASSERT_EQ(Host.Starts.size(), 1u);
            // The build by itself, without arguments.
            EXPECT_EQ(Host.Starts[0], std::vector<std::string>{c.Started});
        }
    }
    EXPECT_EQ(App->MainFolder, Install);
    EXPECT_EQ(App->CurrentIniPath, Install + "Versions/current.ini");
}

TEST_F(LauncherStart, TheBuildStartedFollowsCurrentIniAndTheWordSizeOfTheSystem)
{
    struct Case {
        const char* CurrentIni; // nullptr: no current.ini
        bool SixtyFour;
        const char* Program;
    };
    const Case cases[] = {
        {"1.2.0.7", true, "Versions/v1.2.0.7/velvoraPrism-64"},
        {"1.2.0.7", false, "Versions/v1.2.0.7/velvoraPrism-32"},
        {"1.2", true, "Versions/v1.2.0.0/velvoraPrism-64"},
        {"1.2.x.9", true, "Versions/v1.2.0.0/velvoraPrism-64"},
        {" 3.-1.0.2\n", true, "Versions/v3.-1.0.2/velvoraPrism-64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Program);
        fs::remove_all(Install);
        MakeInstallation(c.CurrentIni, fs::path(c.Program).parent_path().filename().string());
        OfferedRecently();
        Host.SixtyFourBit = c.SixtyFour;
        Host.Starts.clear();
        Host.Boxes.clear();
        NewApp().RunLauncher();
        ASSERT_EQ(Host.Starts.size(), 1u);
        EXPECT_EQ(Host.Starts[0], std::vector<std::string>{Install + c.Program});
        EXPECT_TRUE(Host.Boxes.empty());
    }

    // Without current.ini the version is 0.0.0.0, whose folder holds nothing.
    fs::remove(Install + "Versions/current.ini");
    Host.SixtyFourBit = true;
    Host.Starts.clear();
    NewApp().RunLauncher();
    EXPECT_TRUE(Host.Starts.empty());
    ASSERT_EQ(Host.Boxes.size(), 1u);
    EXPECT_EQ(Host.Boxes[0].Caption, "Error");
    EXPECT_EQ(Host.Boxes[0].Text, "Could not launch the file\n\n" + Install + "Versions/v0.0.0.0/velvoraPrism-64");

    // A program the system cannot start is reported the same way.
    MakeInstallation("1.2.9.9");
    Host.StartsSucceed = false;
    Host.Boxes.clear();
    NewApp().RunLauncher();
    ASSERT_EQ(Host.Boxes.size(), 1u);
    EXPECT_EQ(Host.Boxes[0].Text, "Could not launch the file\n\n" + Install + "Versions/v1.2.9.9/velvoraPrism-64");
}

TEST_F(LauncherStart, ASecondLauncherOfTheUserSaysSoAndStartsNothing)
{
    MakeInstallation();
    OfferedRecently();
    platform::NamedInstanceLock other;
    ASSERT_TRUE(other.Acquire("velvoraPrism-Launcher-" + wxGetUserId().utf8_string()));
    EXPECT_EQ(NewApp().RunLauncher(), LauncherApp::FlowEnd::EndProcess);
    ASSERT_EQ(Host.Boxes.size(), 1u);
    EXPECT_EQ(Host.Boxes[0].Text, "Only one instance of velvoraPrism-Launcher can run at a time.");
    EXPECT_EQ(Host.Boxes[0].Caption, "Message...");
    EXPECT_TRUE(Host.Starts.empty());

    // Once the other has gone, the launcher holds the lock while it runs.
    other.Release();
    Host.Boxes.clear();
    LauncherApp& app = NewApp();
    app.RunLauncher();
    EXPECT_TRUE(Host.Boxes.empty());
    EXPECT_EQ(Host.Starts.size(), 1u);
    EXPECT_FALSE(other.Acquire("velvoraPrism-Launcher-" + wxGetUserId().utf8_string()));
}

TEST_F(LauncherStart, ReplaceModeCopiesOverTheTargetBeforeAnyLockOrFolder)
{
    const std::string source = Root + "new-launcher", target = Install + "velvoraPrism-Launcher";
    WriteText(source, "new bytes");
    WriteText(target, "old bytes", 0755);
    // Another launcher of the user runs: replace mode goes on all the same.
    platform::NamedInstanceLock other;
    ASSERT_TRUE(other.Acquire("velvoraPrism-Launcher-" + wxGetUserId().utf8_string()));

    LauncherApp& app = NewApp({"REPLACE_LAUNCHER", source, target});
    EXPECT_EQ(app.RunLauncher(), LauncherApp::FlowEnd::EndProcess);
    EXPECT_TRUE(app.ReplaceMode);
    EXPECT_EQ(ReadText(target), "new bytes");
    EXPECT_TRUE(Host.Boxes.empty());
    EXPECT_TRUE(Host.Starts.empty());
    EXPECT_FALSE(fs::exists(Config + "velvoraPrism"));

    // "REPLACE_LAUNCHER" as argument 2 takes argument 3 as the target and has no source: the
    // retry box comes until Cancel, and the target keeps its bytes.
    Host.Answers = {BoxAnswer::Ok, BoxAnswer::Cancel};
    LauncherApp& retry = NewApp({"-FROM_MAIN_APP", "REPLACE_LAUNCHER", target});
    retry.RunLauncher();
    EXPECT_EQ(retry.ReplaceSource, "");
    EXPECT_EQ(retry.ReplaceTarget, target);
    ASSERT_EQ(Host.Boxes.size(), 2u);
    for (const BoxSeen& box : Host.Boxes) {
        EXPECT_EQ(box.Caption, "File in use...");
        EXPECT_EQ(box.Text,
                  "Error updating the file...\n\n" + target + "\n\nPlease close velvoraPrism-Launcher and try again");
        EXPECT_EQ(box.Buttons, BoxButtons::OkCancel);
    }
    EXPECT_EQ(ReadText(target), "new bytes");
}

TEST_F(LauncherStart, AnAcceptedUpdateStartsACheckedPrivateCopyInUpdateModeAndNothingElse)
{
    MakeInstallation();
    ServeUpdate();
    // A file planted where the copy goes is replaced by the launcher's own bytes.
    const std::string copy = platform::UserTempFolder() + "velvoraPrism-Launcher";
    WriteText(copy, "#!/bin/sh\n# planted\n", 0755);
    Host.Answers = {BoxAnswer::Yes, BoxAnswer::Yes};
    LauncherApp& app = NewApp();
    EXPECT_EQ(app.RunLauncher(), LauncherApp::FlowEnd::EndProcess);
    EXPECT_EQ(Host.Captions(), (std::vector<std::string>{"Check for updates...", "Download Update..."}));
    ASSERT_EQ(Host.Starts.size(), 1u);
    // Started to run the program: a cancelled download runs it after all.
    EXPECT_EQ(Host.Starts[0],
              (std::vector<std::string>{copy, "DO_UPDATE", "MAIN_PATH", "\"" + Install + "\"", "START_ON_CANCEL"}));
    EXPECT_EQ(ReadText(copy), ReadText(Install + "velvoraPrism-Launcher"));
    EXPECT_EQ(fs::status(copy).permissions(), fs::perms::owner_all);
    // The lock is free for the copy.
    EXPECT_EQ(app.InstanceChecker, nullptr);
    EXPECT_EQ(Server.Count("/update.zip"), 0);

    // A copy that cannot be started: a box, then the main program as after No.
    fs::remove(Config + "velvoraPrism/updateTime.ini");
    Host.Answers = {BoxAnswer::Yes, BoxAnswer::Yes};
    Host.Boxes.clear();
    Host.Starts.clear();
    Host.StartsSucceed = false;
    NewApp().RunLauncher();
    ASSERT_EQ(Host.Starts.size(), 2u);
    EXPECT_EQ(Host.Starts[1], std::vector<std::string>{Install + "Versions/v1.2.9.9/velvoraPrism-64"});
    // (which the scripted system cannot start either)
    EXPECT_EQ(Host.Captions(),
              (std::vector<std::string>{"Check for updates...", "Download Update...", "Error...", "Error"}));

    // From the main program's Help within the week: no question whether to check, the same
    // copy, and the running program is not started again, neither after the copy nor after No.
    for (const BoxAnswer download : {BoxAnswer::Yes, BoxAnswer::No}) {
        OfferedRecently();
        Host.StartsSucceed = true;
        Host.Answers = {download};
        Host.Boxes.clear();
        Host.Starts.clear();
        EXPECT_EQ(NewApp({"-FROM_MAIN_APP"}).RunLauncher(), LauncherApp::FlowEnd::EndProcess);
        EXPECT_EQ(Host.Captions(), std::vector<std::string>{"Download Update..."});
        if (download == BoxAnswer::Yes) {
            ASSERT_EQ(Host.Starts.size(), 1u);
            EXPECT_EQ(Host.Starts[0],
                      (std::vector<std::string>{copy, "DO_UPDATE", "MAIN_PATH", "\"" + Install + "\""}));
        } else {
            EXPECT_TRUE(Host.Starts.empty());
        }
    }
}

TEST_F(LauncherStart, AVersionFileThatIsAFifoOrTooLargeIsReadAsMissingWithoutWaiting)
{
    const std::string own = Install + "Versions/v1.2.9.9/velvoraPrism-64";
    const std::string timeFile = Config + "velvoraPrism/updateTime.ini";
    struct Case {
        const char* Name;
        std::string Path;
        bool Fifo; // else a regular file too large to read, beginning with what it would say
        std::string Start;
        std::vector<std::string> Captions;
        bool Starts;
    };
    const Case cases[] = {
        // No offer was made as far as the launcher can tell: it asks (No), then starts; the
        // time of the offer is not written over the FIFO (a box says so).
        {"updateTime.ini, a FIFO",
         timeFile,
         true,
         "",
         {"Check for updates...", "Check for updates...", "Error..."},
         true},
        {"updateTime.ini, too large",
         timeFile,
         false,
         std::to_string(Host.Clock - 3600),
         {"Check for updates...", "Check for updates..."},
         true},
        // No version: the folder v0.0.0.0 holds no program.
        {"current.ini, a FIFO", Install + "Versions/current.ini", true, "", {"Error"}, false},
        {"current.ini, too large", Install + "Versions/current.ini", false, "1.2.9.9", {"Error"}, false},
        // The built-in server, not asked within the week.
        {"updateServer.ini, a FIFO", Install + "Versions/updateServer.ini", true, "", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Install);
        MakeInstallation();
        fs::remove(timeFile);
        OfferedRecently();
        fs::remove(c.Path);
        if (c.Fifo) ASSERT_EQ(mkfifo(c.Path.c_str(), 0600), 0);
        else WriteText(c.Path, c.Start + std::string(100000, ' '));
        // A launcher that waits on the FIFO is let go after a while, and the test says so.
        std::atomic<bool> done{false}, released{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            while (c.Fifo && !done) {
                const int fd = open(c.Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    released = true;
                    close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        Host.Boxes.clear();
        Host.Starts.clear();
        Host.Answers = {BoxAnswer::No};
        NewApp().RunLauncher();
        done = true;
        watchdog.join();
        EXPECT_FALSE(released) << "the launcher waited on the FIFO";
        EXPECT_EQ(Host.Captions(), c.Captions);
        EXPECT_EQ(Host.Starts,
                  c.Starts ? std::vector<std::vector<std::string>>{{own}} : std::vector<std::vector<std::string>>{});
        // Nothing the launcher wrote replaced the FIFO.
        if (c.Fifo) {
            EXPECT_TRUE(fs::is_fifo(c.Path)) << "the FIFO was replaced";
        }
    }
}

TEST_F(LauncherStart, TheCopyInTheTemporaryFolderAndTheLockFileGoWhenTheLauncherEnds)
{
    MakeInstallation();
    // The server refuses: the copy in update mode ends at once.
    WriteText(Install + "Versions/updateServer.ini", "127.0.0.1:" + std::to_string(TestServer::RefusedPort()));
    const std::string copy = platform::UserTempFolder() + "velvoraPrism-Launcher";
    const std::string lock =
        platform::NamedInstanceLock::LockFolder() +
        platform::NamedInstanceLock::LockFileName("velvoraPrism-Launcher-" + wxGetUserId().utf8_string());
    struct Case {
        const char* Name;
        bool RunsTheCopy; // else the installation's launcher
        bool CopyReplaced;
        bool CopyGoes;
    };
    const Case cases[] = {
        {"the copy in update mode", true, false, true},
        // A copy made again while this one ran (a file of its own) is not this one's.
        {"the copy, replaced while it ran", true, true, false},
        // Another launcher's copy, left in the temporary folder, stays.
        {"the installation's launcher", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OfferedRecently();
        WriteText(copy, ReadText(Install + "velvoraPrism-Launcher"), 0700);
        Host.Executable = c.RunsTheCopy ? copy : Install + "velvoraPrism-Launcher";
        LauncherApp& app = NewApp(c.RunsTheCopy ? std::vector<std::string>{"DO_UPDATE", "MAIN_PATH", Install}
                                                : std::vector<std::string>{});
        EXPECT_EQ(app.RunLauncher(), LauncherApp::FlowEnd::EndProcess);
        EXPECT_TRUE(fs::exists(lock)) << "held while the launcher runs";
        if (c.CopyReplaced) {
            // (Kept under another name, so that the new file cannot get its inode.)
            fs::rename(copy, copy + ".old");
            WriteText(copy, "another copy", 0700);
        }
        app.OnExit();
        EXPECT_EQ(fs::exists(copy), !c.CopyGoes);
        EXPECT_FALSE(fs::exists(lock));
        EXPECT_TRUE(fs::exists(Install + "velvoraPrism-Launcher"));
    }
}
