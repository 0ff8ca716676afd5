#pragma once
// The fixture of the launcher's in-process tests: a private folder per test holding an
// installation, HOME, the per-user and temporary folders (the environment points there for
// the test), the local HTTP server, and a host that answers the launcher's boxes from a
// script and records its boxes, program starts, log lines and progress.
#include "FolderSnapshot.h"
#include "TestServer.h"
#include "ZipWriter.h"
#include "launcher/LauncherApp.h"
#include "launcher/LauncherHost.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace launcher_test {

struct BoxSeen {
    std::string Text;
    std::string Caption;
    BoxButtons Buttons = BoxButtons::Ok;
};

class ScriptedHost : public LauncherHost {
public:
    // Answers taken one per box; with none left a box gets OK, No or Cancel.
    std::deque<BoxAnswer> Answers;
    std::vector<BoxSeen> Boxes;
    std::vector<std::vector<std::string>> Starts;
    bool StartsSucceed = true;
    bool SixtyFourBit = true;
    int64_t Clock = 1700000000;
    std::string Executable;
    int WindowsOpened = 0;
    std::vector<bool> WindowShown; // every ShowUpdateWindow call
    std::vector<std::string> Log;
    std::vector<int> Progress;
    std::function<void(int)> OnProgress;
    int Waits = 0; // WhileWaiting calls
    std::function<void()> OnWaiting;

    BoxAnswer ShowBox(const std::string& text, const std::string& caption, BoxButtons buttons, BoxIcon) override;
    bool StartProgram(const std::vector<std::string>& argv) override;
    bool Is64BitSystem() override { return SixtyFourBit; }
    int64_t Now() override { return Clock; }
    std::string ExecutablePath() override { return Executable; }
    bool OpenUpdateWindow(LauncherApp&) override;
    void ShowUpdateWindow(bool show) override { WindowShown.push_back(show); }
    void AppendLog(const std::string& text) override { Log.push_back(text); }
    void SetProgress(int percent) override;
    void WhileWaiting() override
    {
        ++Waits;
        if (OnWaiting) OnWaiting();
    }

    std::vector<std::string> Captions() const;
    bool SawText(const std::string& text) const;
};

std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text, unsigned mode = 0644);

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An installation of version (current.ini as given) with both programs in its folder,
    // the launcher, Data/ and Versions/updateServer.ini naming the test server.
    void MakeInstallation(const std::string& currentIni = "1.2.9.9", const std::string& version = "v1.2.9.9");
    // A fresh application on the scripted host, with these arguments after the program.
    LauncherApp& NewApp(std::vector<std::string> arguments = {});
    // updateTime.ini holding the time of a recent offer (none is due).
    void OfferedRecently();
    // The version reply announcing 1.3.0.2 and the archive at /update.zip, and what the
    // archive holds (both programs of v1.3.0.2 unless given).
    void ServeUpdate(const std::vector<ZipItem>& items = {}, const std::string& extraReplyLines = "");
    // Update mode up to the window, as the copy the launcher started runs (with these
    // arguments after its own): true once the window opened.
    bool RunUpdateModeToWindow(const std::vector<std::string>& extraArguments = {});
    static std::vector<ZipItem> NewVersionItems();
    // The update files left in the private temporary folder.
    std::vector<std::string> LeftInTemp() const;
    // Runs body in a child process of this one (a real process, which a signal may end)
    // and waits for it: its wait status. The boxes, log lines and starts the child's host
    // saw replace the host's own here.
    int InChild(const std::function<int()>& body);

    std::string Root, Install, Config, Temp, Outside;
    ScriptedHost Host;
    TestServer Server;
    std::unique_ptr<LauncherApp> App;

private:
    std::map<std::string, std::string> SavedEnvironment;
    std::filesystem::path WorkingFolder;
};

} // namespace launcher_test
