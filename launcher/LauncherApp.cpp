// The launcher's start-up and flow: the command line, the one instance per user, the
// folders, the start of the matching main-program build, the private copy that installs an
// update, and replace mode.
//
// Map of this file:
//   ==== helpers ====
//   ==== the application object ====
//   ==== the flow ====
//   ==== command line and folders ====
//   ==== program starts ====
//   ==== boxes and the log file ====
#include "launcher/LauncherApp.h"

#include "launcher/HttpSession.h"
#include "launcher/LauncherHost.h"
#include "launcher/LauncherText.h"
#include "platform/FileSystem.h"
#include "platform/Folders.h"
#include "platform/InstanceLock.h"
#include "platform/TempFiles.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// ==== helpers ====

namespace {

constexpr const char* LauncherName = "velvoraPrism-Launcher";

// The value after MAIN_PATH as an argument vector brings it: one pair of surrounding
// quotes (which a Windows command line would have removed) goes.
std::string WithoutQuotes(const std::string& text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

bool SameBytes(const std::string& a, const std::string& b)
{
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    if (!first || !second) return false;
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

std::array<int64_t, 4> Identity(const struct stat& file)
{
    return {int64_t(file.st_dev), int64_t(file.st_ino), int64_t(file.st_ctim.tv_sec), int64_t(file.st_ctim.tv_nsec)};
}

// A file copied over another through a temporary file beside it and a rename, so that the
// target is never half written.
bool CopyOver(const std::string& source, const std::string& target)
{
    std::error_code error;
    if (source.empty() || target.empty() || !fs::is_regular_file(source, error)) return false;
    const std::string temporary = target + ".new";
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
    if (!error) fs::permissions(temporary, fs::perms(0755), fs::perm_options::replace, error);
    if (!error) fs::rename(temporary, target, error);
    if (error) fs::remove(temporary, error);
    return !error && SameBytes(source, target);
}

} // namespace

// ==== the application object ====

LauncherApp::LauncherApp() : HostUsed(&SystemLauncherHost()) {}

LauncherApp::~LauncherApp() = default;

void LauncherApp::SetHost(LauncherHost* host)
{
    HostUsed = host ? host : &SystemLauncherHost();
}

bool LauncherApp::OnInit()
{
    wxInitAllImageHandlers();
    // The user sees only the launcher's own boxes and the update window's log.
    wxLog::EnableLogging(false);
    Arguments.clear();
    for (int i = 0; i < argc; ++i) Arguments.push_back(argv[i].utf8_string());
    InstallToolkitKeyStates();
    EndAtOnce = RunLauncher() == FlowEnd::EndProcess;
    return true;
}

// Every end of the process has status 0: a flow that ended in OnInit runs no event loop.
int LauncherApp::OnRun()
{
    if (EndAtOnce) return 0;
    wxApp::OnRun();
    return 0;
}

int LauncherApp::OnExit()
{
    HttpClient.reset();
    // The lock's file goes with it.
    InstanceChecker.reset();
    RemoveOwnCopy();
    RemoveToolkitKeyStates();
    return 0;
}

// ==== the flow ====

LauncherApp::FlowEnd LauncherApp::RunLauncher()
{
    // Under a file-size limit a write past it fails (EFBIG), as on a full disk, instead of
    // ending the process unseen halfway through an installation.
    std::signal(SIGXFSZ, SIG_IGN);
    InitLauncher();
    ParseCommandLine();
    if (ReplaceMode) {
        ReplaceLauncher();
        return FlowEnd::EndProcess;
    }
    if (!CheckSingleInstance()) return FlowEnd::EndProcess;
    if (!ResolvePaths()) return FlowEnd::EndProcess;
    FinishStoppedInstall();
    ReadCurrentVersion();
    ReadUpdateTime();
    if (UpdateMode || FromMainProgram || UpdateOfferDue(Host().Now(), LastCheckTime)) {
        if (OfferUpdate()) return FlowEnd::RunWindow;
        if (Relaunched) return FlowEnd::EndProcess;
    }
    StartMainProgram();
    return FlowEnd::EndProcess;
}

void LauncherApp::InitLauncher()
{
    HttpClient = std::make_unique<HttpSession>();
    UpdateWindow = nullptr;
    CurrentVersion = {};
    AvailableVersion = {};
    ReplaceMode = false;
    LaunchMainProgram = true;
    UpdateMode = false;
    FromMainProgram = false;
    StartOnCancel = false;
    CancelRequested = false;
    DownloadCancelled = false;
    LastCheckTime = 0;
    PathSeparator = "/";
    Is64BitSystem = Host().Is64BitSystem();
    InstanceChecker.reset();
    MainFolder.clear();
    ReplaceSource.clear();
    ReplaceTarget.clear();
    Relaunched = false;
}

// ==== command line and folders ====

void LauncherApp::ParseCommandLine()
{
    for (size_t i = 0; i < Arguments.size(); ++i) {
        const std::string& argument = Arguments[i];
        if (argument == "DO_UPDATE") {
            UpdateMode = true;
            LaunchMainProgram = false;
        } else if (argument == "MAIN_PATH") {
            if (i + 1 < Arguments.size()) MainFolder = ToForwardSlashes(WithoutQuotes(Arguments[++i]));
        } else if (argument == "-FROM_MAIN_APP") {
            // The running program's Help asks: the check now, and that program is not
            // started a second time.
            FromMainProgram = true;
            LaunchMainProgram = false;
        } else if (argument == "START_ON_CANCEL") {
            StartOnCancel = true;
        } else if (argument == "REPLACE_LAUNCHER") {
            ReplaceMode = true;
        } else if (ReplaceMode) {
            if (i == 2) ReplaceSource = argument;
            if (i == 3) ReplaceTarget = argument;
        }
    }
}

bool LauncherApp::CheckSingleInstance()
{
    InstanceChecker = std::make_unique<platform::NamedInstanceLock>();
    if (InstanceChecker->Acquire("velvoraPrism-Launcher-" + wxGetUserId().utf8_string())) return true;
    // A lock file that cannot be made keeps nobody out; only another holder does.
    if (errno != EWOULDBLOCK) return true;
    ShowBox("Only one instance of velvoraPrism-Launcher can run at a time.", "Message...", BoxButtons::Ok,
            BoxIcon::Exclamation);
    return false;
}

void LauncherApp::CreateUserFolder()
{
    // Failures are not reported: updateTime.ini then can be neither written nor read.
    UserFolder = platform::UserFolder("velvoraPrism");
}

bool LauncherApp::ResolvePaths()
{
    CreateUserFolder();
    LauncherPath = Host().ExecutablePath();
    struct stat file;
    if (stat(LauncherPath.c_str(), &file) == 0) LauncherFileIdentity = Identity(file);
    if (MainFolder.empty()) {
        MainFolder = WithSlash(fs::path(LauncherPath).parent_path().string());
    } else {
        // The folder decides where an update writes and what it removes: only an
        // installation is taken.
        MainFolder = WithSlash(MainFolder);
        std::error_code error;
        const bool installation =
            fs::is_directory(MainFolder + "Versions", error) || fs::is_regular_file(MainFolder + LauncherName, error);
        if (MainFolder.front() != '/' || !installation) {
            ShowErrorBox(Format("The folder %s is not an installation of velvoraPrism: it holds neither Versions "
                                "nor velvoraPrism-Launcher.",
                                MainFolder.c_str()));
            return false;
        }
    }
    if (chdir(MainFolder.c_str()) != 0) {
        // Not reported; every path below is absolute.
    }
    CurrentIniPath = MainFolder + "Versions" + PathSeparator + "current.ini";
    ReadUpdateServers();
    return true;
}

// ==== program starts ====

bool LauncherApp::RelaunchElevated(const std::string& launcherPath)
{
    // The copy runs as the user: an installation the user cannot change cannot be updated.
    if (access(MainFolder.c_str(), W_OK) != 0) {
        ShowErrorBox(Format("The installation folder %s cannot be written by this user, so the update cannot be "
                            "installed.\n\nPlease update from an account that may change it.",
                            MainFolder.c_str()));
        return false;
    }
    const std::string temp = platform::UserTempFolder();
    if (temp.empty()) {
        ShowErrorBox("No private temporary folder for the launcher: the update was not started.");
        return false;
    }
    // The private temporary folder: nobody else can plant or replace the copy there, and
    // the copy is checked against the running launcher before it runs.
    const std::string copy = temp + LauncherName;
    std::error_code error;
    if (!fs::equivalent(launcherPath, copy, error)) {
        error.clear();
        fs::copy_file(launcherPath, copy, fs::copy_options::overwrite_existing, error);
    }
    if (!error) fs::permissions(copy, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error || !SameBytes(launcherPath, copy)) {
        ShowErrorBox(Format("Cannot copy the launcher to %s: the update was not started.", copy.c_str()));
        return false;
    }
    // The copy takes the lock of the one instance.
    InstanceChecker.reset();
    std::vector<std::string> arguments = {copy, "DO_UPDATE", "MAIN_PATH", "\"" + ToForwardSlashes(MainFolder) + "\""};
    // The user started the program: a download the user cancels starts it after all.
    if (LaunchMainProgram) arguments.push_back("START_ON_CANCEL");
    if (!Host().StartProgram(arguments)) {
        fs::remove(copy, error);
        ShowErrorBox(Format("Cannot start the launcher %s: the update was not started.", copy.c_str()));
        return false;
    }
    return true;
}

void LauncherApp::RemoveOwnCopy()
{
    const std::string temp = LauncherPath.empty() ? "" : platform::UserTempFolder();
    if (temp.empty()) return;
    const std::string copy = temp + LauncherName;
    struct stat file;
    if (lstat(copy.c_str(), &file) == 0 && S_ISREG(file.st_mode) && LauncherFileIdentity == Identity(file))
        unlink(copy.c_str());
}

bool LauncherApp::StartMainProgram()
{
    if (!LaunchMainProgram) return true;
    const std::string file = std::string("velvoraPrism-") + (Is64BitSystem ? "64" : "32");
    const std::string path =
        MainFolder + "Versions" + PathSeparator + VersionFolderName(CurrentVersion) + PathSeparator + file;
    if (ShellOpenFile(path)) return true;
    ShowBox("Could not launch the file\n\n" + path, "Error", BoxButtons::Ok);
    return false;
}

bool LauncherApp::ShellOpenFile(const std::string& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return false;
    return Host().StartProgram({path});
}

void LauncherApp::ReplaceLauncher()
{
    while (!CopyOver(ReplaceSource, ReplaceTarget)) {
        const std::string text =
            "Error updating the file...\n\n" + ReplaceTarget + "\n\nPlease close velvoraPrism-Launcher and try again";
        if (ShowBox(text, "File in use...", BoxButtons::OkCancel) != BoxAnswer::Ok) return;
    }
}

// ==== boxes and the log file ====

void LauncherApp::ShowErrorBox(const std::string& text)
{
    ShowBox(text, "Error...", BoxButtons::Ok);
}

BoxAnswer LauncherApp::ShowBox(const std::string& text, const std::string& caption, BoxButtons buttons, BoxIcon icon)
{
    WriteLauncherLog("box: ", caption + " " + text);
    return Host().ShowBox(text, caption, buttons, icon);
}

void LauncherApp::AppendLog(const std::string& text)
{
    LogLines.push_back(text);
    WriteLauncherLog("log: ", text);
    Host().AppendLog(text);
}

void LauncherApp::SetProgress(int percent)
{
    Host().SetProgress(percent);
}
