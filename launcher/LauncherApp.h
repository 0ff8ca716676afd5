#pragma once
// The launcher's application object: it starts the build of the main program that matches
// the system, offers at most once a week to look for an update, and installs an accepted one
// through a private copy of itself in update mode. Its members carry all the state between
// the start-up (LauncherApp.cpp), the update check (UpdateCheck.cpp), the download and
// installation (UpdateInstall.cpp) and the update window (LauncherWindow.cpp).
#include "launcher/LauncherHost.h"

#include <wx/app.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class NamedInstanceLock;
}
class HttpSession;
enum class HttpError : int;
class LauncherWindow;
struct InstallJournal;

// Major, minor, release, build.
using LauncherVersion = std::array<int32_t, 4>;

// A host the launcher may fetch from: the update server, or a download server listed
// beside it in Versions/updateServer.ini.
struct UpdateServer {
    std::string Host;
    int Port = 80;
};

// The built-in update server, used without Versions/updateServer.ini.
extern const UpdateServer DefaultUpdateServer;

// An offer is due when now lies more than a week after the last one.
bool UpdateOfferDue(int64_t now, int64_t lastOffer);
// Negative, zero or positive as a is older than, equal to or newer than b; the first
// component that differs decides.
int CompareVersions(const LauncherVersion& a, const LauncherVersion& b);
// "v1.2.0.7"
std::string VersionFolderName(const LauncherVersion& version);
// What a box or the log says of a request that brought no reply, by the client's last error.
const char* NoReplyText(HttpError error);
// "host[:port]": a host name or address and a port (80 when none is given).
bool ParseServer(const std::string& text, UpdateServer& out);
// One line of the version reply from at on: up to a line feed, a tab or a zero byte (not
// kept), at most 9999 bytes, the bytes above 127 dropped.
std::string ReadReplyLine(const std::string& reply, size_t& at);

class LauncherApp : public wxApp {
public:
    LauncherApp();
    ~LauncherApp() override;

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

    // Where the start-up ends: the process ends, or the event loop runs the update window.
    enum class FlowEnd { EndProcess, RunWindow };
    // The flow of OnInit after the toolkit's set-up, on the arguments in Arguments.
    FlowEnd RunLauncher();

    // ==== start-up and flow ====
    void InitLauncher();
    void ParseCommandLine();
    bool CheckSingleInstance();
    // False when MAIN_PATH names no installation (a box said so).
    bool ResolvePaths();
    void CreateUserFolder();
    // Versions/updateServer.ini, else the built-in server.
    void ReadUpdateServers();
    // False when the copy could not be made or started, or the installation folder cannot be
    // written (a box said so): the main program then starts as after No.
    bool RelaunchElevated(const std::string& launcherPath);
    bool StartMainProgram();
    // The private copy in the temporary folder, when this process runs it, goes as it ends
    // (a file that replaced it since stays).
    void RemoveOwnCopy();
    bool ShellOpenFile(const std::string& path);
    void ReplaceLauncher();
    void ShowErrorBox(const std::string& text);
    // Every box goes through here: the log file sees it too.
    BoxAnswer ShowBox(const std::string& text, const std::string& caption, BoxButtons buttons,
                      BoxIcon icon = BoxIcon::None);

    // ==== update check and version files ====
    void ReadCurrentVersion();
    bool WriteCurrentVersion();
    bool ReadUpdateTime();
    bool WriteUpdateTime();
    bool OfferUpdate();
    bool CheckForUpdate();
    // One line of the version reply into the members it names.
    void ApplyReplyLine(const std::string& line);

    // ==== download and installation ====
    bool DownloadAndInstall();
    void LogVersionBanner();
    bool DownloadUpdate(const UpdateServer& server, const std::string& path, const std::string& file);
    // Unpacks the archive whole into a staging folder inside destination (the main folder),
    // checking every entry; nothing outside the staging folder changes.
    bool ExtractZipFile(const std::string& archive, const std::string& destination);
    // Moves the staged update into place under a journal and writes current.ini last; on a
    // failure every step done is undone.
    bool InstallStagedUpdate();
    // At the start, before anything else runs: an installation a stop interrupted is
    // finished (current.ini names the new version already) or undone, as its journal says.
    void FinishStoppedInstall();
    void DeleteLegacyFolder();
    // The update window's log and status line (and the log file).
    void AppendLog(const std::string& text);
    void SetProgress(int percent);
    // The download server the reply named, when it is one we may fetch from.
    bool AcceptedDownloadServer(const std::string& named, UpdateServer& out) const;
    std::string StagingFolder() const;

    LauncherHost& Host() const { return *HostUsed; }
    // Tests give a scripted host (not owned); null restores the system's.
    void SetHost(LauncherHost* host);

    // ==== members ====
    LauncherWindow* UpdateWindow = nullptr;
    std::unique_ptr<platform::NamedInstanceLock> InstanceChecker;
    std::unique_ptr<HttpSession> HttpClient;
    std::string DownloadServer;
    std::string NotesUrl;
    std::string DownloadPath;
    std::string PathSeparator;
    std::string LauncherPath;
    // LauncherPath's file at the start: its device, inode and change time (an inode
    // number is soon given to a new file).
    std::array<int64_t, 4> LauncherFileIdentity{};
    std::string UserFolder;
    bool Is64BitSystem = false;
    bool LaunchMainProgram = true;
    bool UpdateMode = false;
    // Started by the main program's Help command: the user asked for the check.
    bool FromMainProgram = false;
    LauncherVersion CurrentVersion{};
    LauncherVersion AvailableVersion{};
    bool ReplaceMode = false;
    std::string ReplaceSource;
    std::string ReplaceTarget;
    std::string MainFolder;
    std::string CurrentIniPath;
    int64_t LastCheckTime = 0;

    // The command line, the program first.
    std::vector<std::string> Arguments;
    // The reply's "VersionDownloadSHA256": the archive's digest in hex, when the server gives it.
    std::string DownloadSha256;
    // The update server (first) and the download servers beside it.
    std::vector<UpdateServer> UpdateServers;
    // The downloaded archive; removed on every way out of DownloadAndInstall.
    std::string ArchivePath;
    // Seconds a silent server is waited for: the check, the download.
    int CheckTimeoutSeconds = 30;
    int DownloadTimeoutSeconds = 3600;
    // Seconds the whole exchange may take, however the server sends: the check (the user
    // waits for it before anything shows), the download (the user may cancel it sooner).
    double CheckDeadlineSeconds = 30;
    double DownloadDeadlineSeconds = 4 * 3600;
    // "START_ON_CANCEL": the copy was started from a start of the program, which a cancelled
    // download then makes as if no update had been accepted.
    bool StartOnCancel = false;
    // The user asked to stop the download (the update window's close box while it runs).
    bool CancelRequested = false;
    // The last download ended because the user asked so: nothing was changed.
    bool DownloadCancelled = false;
    // Every line the log was given.
    std::vector<std::string> LogLines;
    // Called before each step of moving the staged update into place (0 is the version
    // folder, then the other files in order, then current.ini, last the end that marks the
    // journal done and removes what was replaced); false makes that step fail. Tests stop
    // an installation halfway with it.
    std::function<bool(int step)> InstallStepCheck;
    // The archive's digest as it arrived (hex).
    std::string ReceivedSha256;
    // What the archive's entries may unpack to in all; the free space on the installation's
    // disk bounds it too.
    uint64_t MaxUnpackedBytes = uint64_t(16) << 30;
    // Why the unpacking failed, when not for a fault of the archive (the sizes it declares, a
    // full disk, a file-size limit); "" otherwise.
    std::string UnzipProblem;
    // What an undone installation could not put back.
    std::string UndoProblem;

private:
    bool RunInstallStep(int step, const std::string& name, const std::function<bool()>& action);
    // The staging folder's journal; false (logged) when it cannot be written.
    bool WriteJournal(const InstallJournal& journal);
    // Puts back what the journal's installation replaced and removes what it brought; false
    // when something could not be put back (UndoProblem says what).
    bool UndoInstall(const InstallJournal& journal);
    void RemoveStagingFolder();

    LauncherHost* HostUsed;
    bool EndAtOnce = false;
    // Set by OfferUpdate when the copy in update mode was started: nothing else runs.
    bool Relaunched = false;
};
