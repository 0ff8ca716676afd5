// The download of an accepted update and its installation. Nothing the archive brings
// replaces a file before all of it has been checked: the bytes received against the
// announced size (and the reply's SHA-256 when it gives one), every entry's name, type,
// size and CRC-32 while it is unpacked whole into a staging folder inside the installation.
// Then the version folder moves into Versions/ by one rename, the other files by a rename
// each (the files they replace kept aside), and current.ini is written last, all of it
// under a journal: a failure on the way undoes every step, and the start after a process
// was stopped halfway finishes the installation or puts back what it replaced.
//
// Map of this file:
//   ==== helpers ====
//   ==== the whole installation ====
//   ==== the download ====
//   ==== unpacking into the staging folder ====
//   ==== moving into place ====
//   ==== a stopped installation ====
//   ==== the legacy folder ====
#include "launcher/HttpSession.h"
#include "launcher/InstallJournal.h"
#include "launcher/LauncherApp.h"
#include "launcher/LauncherFiles.h"
#include "launcher/LauncherHost.h"
#include "launcher/LauncherText.h"
#include "launcher/Sha256.h"
#include "launcher/ZipArchive.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/InstanceLock.h"
#include "platform/KeyStates.h"
#include "platform/TempFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// ==== helpers ====

namespace {

constexpr int64_t MaxArchiveBytes = int64_t(4) << 30;
// Left free on the disk after the update has been unpacked (the journal, current.ini, the
// log).
constexpr uint64_t FreeSpaceMargin = 16 << 20;
constexpr const char* StagingName = ".velvoraPrism-update";
constexpr const char* JournalName = "journal";
constexpr const char* SeparatorLine = "______________________________________________________\n";
constexpr const char* DownloadFailedText = "An error occured downloading the update. Please try again later";
constexpr const char* UnzipFailedText = "An error occured unzipping the downloaded update file";
constexpr size_t ChunkBytes = 1 << 16;
// How long one wait for the next bytes lasts: the Escape key is looked at between waits.
constexpr int ReadSliceMs = 200;

// The components of a name, its trailing '/' (a folder) left off.
std::vector<std::string> Components(const std::string& name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    const size_t end = !name.empty() && name.back() == '/' ? name.size() - 1 : name.size();
    while (start <= end) {
        const size_t slash = std::min(name.find('/', start), end);
        parts.push_back(name.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Why the entry may not be installed; "" when it may. Only plain relative names of files and
// folders are taken, and under Versions/ only the new version's own folder.
std::string RefusedEntry(const ZipEntry& entry, const std::string& versionFolder)
{
    const std::string& name = entry.Name;
    if (entry.Special) return "a link or special file";
    if (name.empty()) return "an empty name";
    if (name.front() == '/') return "an absolute path";
    if (name.find('\\') != std::string::npos) return "a backslash";
    if (name.find(':') != std::string::npos) return "a drive";
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "a control character";
    const std::vector<std::string> parts = Components(name);
    for (const std::string& part : parts)
        if (part.empty() || part == "." || part == "..") return "an empty, . or .. folder";
    if (parts[0] == "Versions" && !(parts.size() == 1 && entry.Directory) &&
        (parts.size() < 2 || parts[1] != versionFolder))
        return "a file under Versions outside the new version's folder";
    return "";
}

bool IsProgramName(const std::string& name)
{
    return name == "velvoraPrism-64" || name == "velvoraPrism-32" || name == "velvoraPrism-Launcher";
}

// The path names an existing place inside root, or one that would be made there: no link
// on the way leads out.
bool StaysInside(const std::string& root, const std::string& path)
{
    std::error_code error;
    const fs::path base = fs::canonical(root, error);
    if (error) return false;
    const fs::path resolved = fs::weakly_canonical(fs::path(path).parent_path(), error);
    if (error) return false;
    const std::string b = base.string(), r = resolved.string();
    return r == b || (r.size() > b.size() && r.compare(0, b.size(), b) == 0 && (b == "/" || r[b.size()] == '/'));
}

bool IsRealFolder(const std::string& path)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return !error && fs::is_directory(status);
}

bool SameDigest(const std::string& announced, const std::string& received)
{
    if (announced.size() != received.size()) return false;
    for (size_t i = 0; i < announced.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(announced[i])) != received[i]) return false;
    return true;
}

// A request path on the server: '/' first, then no blank or control character.
bool IsRequestPath(const std::string& path)
{
    if (path.empty() || path.front() != '/') return false;
    return std::none_of(path.begin(), path.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

} // namespace

std::string LauncherApp::StagingFolder() const
{
    return MainFolder + StagingName + "/";
}

// ==== the whole installation ====

bool LauncherApp::DownloadAndInstall()
{
    LogVersionBanner();
    // The archive goes on every way out.
    struct RemoveArchive {
        std::string& Path;
        ~RemoveArchive()
        {
            if (!Path.empty()) unlink(Path.c_str());
            Path.clear();
        }
    } removeArchive{ArchivePath};
    const int fd = platform::CreateTempFile("velvoraPrism-update-", "zip", ArchivePath);
    if (fd < 0) {
        ArchivePath.clear();
        AppendLog("Error: Cannot save the update file");
        ShowErrorBox(DownloadFailedText);
        return false;
    }
    close(fd);

    UpdateServer server;
    if (!AcceptedDownloadServer(DownloadServer, server)) {
        AppendLog(Format("Error: The download server %s is not the update server.", DownloadServer.c_str()));
        ShowErrorBox(DownloadFailedText);
        return false;
    }
    if (!IsRequestPath(DownloadPath)) {
        AppendLog(Format("Error: The download path %s is not a path on the server.", DownloadPath.c_str()));
        ShowErrorBox(DownloadFailedText);
        return false;
    }
    DownloadCancelled = false;
    if (!DownloadUpdate(server, DownloadPath, ArchivePath)) {
        if (DownloadCancelled) {
            // As if the update had not been accepted.
            if (StartOnCancel) {
                LaunchMainProgram = true;
                StartMainProgram();
            }
            return false;
        }
        ShowErrorBox(DownloadFailedText);
        return false;
    }
    if (!DownloadSha256.empty() && !SameDigest(DownloadSha256, ReceivedSha256)) {
        AppendLog("Error: The downloaded file's SHA-256 differs from the one the server announced.");
        ShowErrorBox(DownloadFailedText);
        return false;
    }
    UnzipProblem.clear();
    if (!ExtractZipFile(ArchivePath, MainFolder)) {
        // The disk or the sizes are to blame, not the archive: the box says so.
        ShowErrorBox(UnzipProblem.empty()
                         ? UnzipFailedText
                         : Format("%s\n\n%s Nothing was changed.", UnzipFailedText, UnzipProblem.c_str()));
        return false;
    }
    if (!InstallStagedUpdate()) return false;
    DeleteLegacyFolder();
    AppendLog(SeparatorLine);
    AppendLog("Update Complete!\n\nPlease exit and relaunch the software to run the latest version.");
    return true;
}

void LauncherApp::LogVersionBanner()
{
    const LauncherVersion& c = CurrentVersion;
    const LauncherVersion& a = AvailableVersion;
    AppendLog(Format("Launcher Version: v%d.%d.%d.%d", 1, 0, 2, 0));
    AppendLog(Format("velvoraPrism Version: v%d.%d.%d.%d", c[0], c[1], c[2], c[3]));
    AppendLog(Format("Updating to Version: v%d.%d.%d.%d", a[0], a[1], a[2], a[3]));
    AppendLog(SeparatorLine);
}

// ==== the download ====

bool LauncherApp::DownloadUpdate(const UpdateServer& server, const std::string& path, const std::string& file)
{
    AppendLog("Hold the ESC key to abort the download.");
    HttpSession& client = *HttpClient;
    client.ClearHeaders();
    client.SetHeader("Content-type", "application/octet-stream");
    client.SetHeader("Content-disposition", "attachment; filename=Test.zip");
    client.SetHeader("User-Agent", "velvoraPrism");
    client.SetTimeout(DownloadTimeoutSeconds);
    client.SetDeadline(DownloadDeadlineSeconds);
    // The window stays responsive while the server is waited for; its close box, or Escape,
    // gives the download up.
    CancelRequested = false;
    client.SetWaitHook([this] {
        Host().WhileWaiting();
        return !CancelRequested && !platform::IsKeyDown(platform::Key::Escape);
    });
    // Why the exchange stopped, when neither the server nor the network is to blame.
    auto stopped = [&]() -> std::string {
        DownloadCancelled = CancelRequested && client.LastError() == HttpError::Aborted;
        if (DownloadCancelled) return "The download was cancelled: nothing was changed.";
        if (client.LastError() == HttpError::Aborted) return "Error: The download was stopped with the ESC key.";
        if (client.DeadlinePassed())
            return Format("Error: The download did not end within the %g seconds it may take.",
                          DownloadDeadlineSeconds);
        return "";
    };
    auto end = [&](bool result) {
        client.Close();
        client.SetWaitHook(nullptr);
        return result;
    };
    if (!client.Connect(server.Host, server.Port)) {
        const std::string why = stopped();
        AppendLog(!why.empty() ? why
                               : "Error: Connection failed. Please check your network connectivity and try again.");
        return end(false);
    }
    AppendLog("Connecting to server...");
    if (!client.Get(path)) {
        const std::string why = stopped();
        AppendLog(!why.empty() ? why : std::string("Error: ") + NoReplyText(client.LastError()));
        return end(false);
    }
    std::FILE* out = platform::OpenRegularFileForWriting(file, false);
    if (!out) {
        AppendLog("Error: Cannot save the update file");
        AppendLog("Cannot save the downloaded update file to the application's folder.\n\nPlease run this program "
                  "from an administrator account so it has permission download and install the appropriate updates.");
        return end(false);
    }
    AppendLog("Downloading update...");
    const int64_t size = client.ContentLength();
    int64_t received = 0;
    bool result = false;
    if (size == 0) {
        AppendLog("Error: download size appears to be 0");
    } else if (size > MaxArchiveBytes) {
        AppendLog(Format("Error: The update announces %lld bytes, more than an update may have.", (long long)size));
    } else {
        // Streamed to the file: the archive is never held in memory.
        Sha256 digest;
        int writeError = 0;
        if (size > 0) {
            Host().ShowUpdateWindow(false);
            std::vector<char> buffer(ChunkBytes);
            using Clock = std::chrono::steady_clock;
            Clock::time_point lastBytes = Clock::now();
            int shown = -1;
            while (!client.AtEnd() && size - received > 0) {
                if (platform::IsKeyDown(platform::Key::Escape)) {
                    client.SetLastError(HttpError::Aborted);
                    break;
                }
                const size_t want = size_t(std::min<int64_t>(int64_t(buffer.size()), size - received));
                const int64_t got = client.Read(buffer.data(), want, ReadSliceMs);
                if (got == HttpSession::TimedOut) {
                    if (Clock::now() - lastBytes > std::chrono::seconds(DownloadTimeoutSeconds)) {
                        client.SetLastError(HttpError::Network);
                        break;
                    }
                    continue;
                }
                if (got <= 0) break;
                lastBytes = Clock::now();
                received += got;
                const int percent = int(received * 100 / size);
                if (percent != shown) SetProgress(shown = percent);
                digest.Update(buffer.data(), size_t(got));
                if (std::fwrite(buffer.data(), 1, size_t(got), out) != size_t(got)) {
                    writeError = errno ? errno : EIO;
                    break;
                }
            }
        }
        SetProgress(100);
        AppendLog("Download Complete");
        Host().ShowUpdateWindow(true);
        if (!writeError && std::fflush(out) != 0) writeError = errno ? errno : EIO;
        if (writeError) {
            AppendLog(Format("Error: Cannot save the update file %s: %s.", file.c_str(), std::strerror(writeError)));
        } else if (received == size) {
            AppendLog("Success!");
            ReceivedSha256 = digest.HexDigest();
            result = true;
        } else if (const std::string why = stopped(); DownloadCancelled) {
            AppendLog(why);
        } else {
            if (!why.empty()) AppendLog(why);
            AppendLog(Format("Size %lld/%lld", (long long)received, (long long)size));
            AppendLog(Format("Error code %d", int(client.LastError())));
            AppendLog("Error: Downloaded file has been corrupted or interrupted. Please try again later");
        }
    }
    if (std::fclose(out) != 0) result = false;
    return end(result);
}

// ==== unpacking into the staging folder ====

bool LauncherApp::ExtractZipFile(const std::string& archive, const std::string& destination)
{
    AppendLog("Decompressing files...");
    ZipArchive zip;
    if (!zip.Open(archive)) {
        AppendLog("Error: The update file cannot be unpacked: " + zip.Error() + ".");
        return false;
    }
    if (zip.Entries().empty()) {
        AppendLog("Error: The update file holds no files");
        return false;
    }
    // Every name is looked at before anything is written.
    const std::string versionFolder = VersionFolderName(AvailableVersion);
    std::set<std::string> names;
    for (const ZipEntry& entry : zip.Entries()) {
        const std::string why = RefusedEntry(entry, versionFolder);
        if (!why.empty()) {
            AppendLog(Format("Error: The update holds an entry that cannot be installed (%s): %s", why.c_str(),
                             entry.Name.c_str()));
            return false;
        }
        std::string name = entry.Name;
        if (name.back() == '/') name.pop_back();
        if (!names.insert(name).second) {
            AppendLog("Error: The update holds an entry twice: " + entry.Name);
            return false;
        }
    }

    // The sizes the archive declares, before anything is written: each entry is stopped at
    // its own, so together they bound what is written.
    uint64_t unpacked = 0;
    for (const ZipEntry& entry : zip.Entries())
        if (!entry.Directory) unpacked = entry.Size > UINT64_MAX - unpacked ? UINT64_MAX : unpacked + entry.Size;
    const int64_t freeBytes = platform::FreeBytes(destination);
    if (unpacked > MaxUnpackedBytes) {
        UnzipProblem = Format("The update unpacks to %llu bytes, more than the %llu bytes an update may hold.",
                              (unsigned long long)unpacked, (unsigned long long)MaxUnpackedBytes);
    } else if (freeBytes >= 0 &&
               unpacked > (uint64_t(freeBytes) > FreeSpaceMargin ? uint64_t(freeBytes) - FreeSpaceMargin : 0)) {
        UnzipProblem = Format("The update unpacks to %llu bytes, and only %lld bytes are free on the disk of %s.",
                              (unsigned long long)unpacked, (long long)freeBytes, destination.c_str());
    }
    if (!UnzipProblem.empty()) {
        AppendLog("Error: " + UnzipProblem);
        return false;
    }

    const std::string staging = destination + StagingName + "/";
    std::error_code error;
    // What a stopped unpacking left goes first; a stopped installation must be undone first.
    if (fs::exists(fs::symlink_status(staging + JournalName, error))) {
        UnzipProblem = "An earlier update was stopped before it was complete and is not undone yet.";
        AppendLog("Error: " + UnzipProblem);
        return false;
    }
    fs::remove_all(staging, error);
    bool staged = !error && fs::create_directories(staging + "files", error) && !error;
    // A file of the staging folder that cannot be written: the disk is full, or a size limit
    // was reached.
    auto cannotWrite = [&](const std::string& target, int why) {
        UnzipProblem = Format("%s cannot be written: %s.", target.c_str(), std::strerror(why ? why : EIO));
        AppendLog("Error: " + UnzipProblem);
        staged = false;
    };
    for (size_t i = 0; staged && i < zip.Entries().size(); ++i) {
        const ZipEntry& entry = zip.Entries()[i];
        const std::string target = staging + "files/" + entry.Name;
        if (entry.Directory) {
            fs::create_directories(target, error);
            staged = !error;
            continue;
        }
        AppendLog(destination + entry.Name);
        const fs::path parent = fs::path(target).parent_path();
        fs::create_directories(parent, error);
        const mode_t mode = IsProgramName(fs::path(target).filename().string()) ? 0755 : 0644;
        const int fd = error ? -1 : open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        std::FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (!out) {
            const int why = error ? error.value() : errno;
            if (fd >= 0) close(fd);
            cannotWrite(target, why);
            break;
        }
        staged = zip.Extract(entry, out);
        if (!staged && zip.WriteError()) cannotWrite(target, zip.WriteError());
        else if (!staged) AppendLog("Error: The update file cannot be unpacked: " + zip.Error() + ".");
        // On the disk before anything is renamed over the installation.
        const bool flushed = std::fflush(out) == 0 && fchmod(fd, mode) == 0 && fsync(fd) == 0;
        const int why = errno;
        if ((std::fclose(out) != 0 || !flushed) && staged) cannotWrite(target, flushed ? errno : why);
    }
    // The build this system starts must be there, or the next start would find none.
    const std::string program = std::string("velvoraPrism-") + (Is64BitSystem ? "64" : "32");
    if (staged && !fs::is_regular_file(staging + "files/Versions/" + versionFolder + "/" + program, error)) {
        AppendLog("Error: The update holds no " + program + " in Versions/" + versionFolder);
        staged = false;
    }
    if (!staged) fs::remove_all(staging, error);
    return staged;
}

// ==== moving into place ====

bool LauncherApp::RunInstallStep(int step, const std::string& name, const std::function<bool()>& action)
{
    for (;;) {
        if ((!InstallStepCheck || InstallStepCheck(step)) && action()) return true;
        if (ShowBox("Error updating the file...\n\n" + name + "\n\nPlease close velvoraPrism and try again",
                    "File in use...", BoxButtons::OkCancel) != BoxAnswer::Ok)
            return false;
    }
}

bool LauncherApp::WriteJournal(const InstallJournal& journal)
{
    const std::string path = StagingFolder() + JournalName, text = journal.Text();
    platform::AtomicFile out(path);
    out.SetMode(0644);
    if (out.IsOpen() && std::fwrite(text.data(), 1, text.size(), out.GetFile()) == text.size() && out.Commit())
        return true;
    AppendLog(platform::WithReplacementRefusal("Error: Cannot write the installation's journal " + path, path) + ".");
    return false;
}

bool LauncherApp::InstallStagedUpdate()
{
    const std::string staging = StagingFolder(), files = staging + "files/", backup = staging + "backup/";
    const std::string versionPath = "Versions/" + VersionFolderName(AvailableVersion);
    auto fail = [&](InstallJournal* journal) {
        UndoProblem.clear();
        if (journal && !UndoInstall(*journal)) {
            // The journal stays: the next start tries again.
            ShowErrorBox(Format("The installation could not be put back as it was: %s.\n\nThe launcher tries again "
                                "at its next start.",
                                UndoProblem.c_str()));
            return false;
        }
        RemoveStagingFolder();
        return false;
    };

    // The plan, before anything changes: the version folder by one rename, then every other
    // staged file by a rename each, the folders they need made first.
    InstallJournal journal;
    journal.Version =
        Format("%d.%d.%d.%d", AvailableVersion[0], AvailableVersion[1], AvailableVersion[2], AvailableVersion[3]);
    auto standing = [&](const std::string& relative) {
        std::error_code e;
        return fs::exists(fs::symlink_status(MainFolder + relative, e));
    };
    journal.Moves.push_back({versionPath, standing(versionPath)});
    if (!IsRealFolder(MainFolder + "Versions")) journal.Folders.push_back("Versions");
    std::vector<fs::path> staged;
    std::error_code error;
    for (fs::recursive_directory_iterator it(files, error), end; !error && it != end; it.increment(error)) {
        // The version folder moves whole.
        if (fs::relative(it->path(), files, error).string() == versionPath) it.disable_recursion_pending();
        else staged.push_back(it->path());
    }
    std::sort(staged.begin(), staged.end());
    for (const fs::path& from : staged) {
        const std::string relative = fs::relative(from, files, error).string();
        const std::string target = MainFolder + relative;
        if (!IsInstallationName(relative) || !StaysInside(MainFolder, target)) {
            AppendLog("Error: Cannot install outside the installation: " + target);
            ShowErrorBox(UnzipFailedText);
            return fail(nullptr);
        }
        if (!IsRealFolder(from.string())) journal.Moves.push_back({relative, standing(relative)});
        else if (!IsRealFolder(target) && relative != "Versions") journal.Folders.push_back(relative);
    }
    // On the disk before the first change: from here on a stop is finished or undone.
    if (!WriteJournal(journal)) {
        ShowErrorBox(UnzipFailedText);
        return fail(nullptr);
    }
    for (const std::string& folder : journal.Folders) {
        const std::string target = MainFolder + folder;
        if (!fs::create_directory(target, error) || error) {
            AppendLog("Error: Cannot make the folder " + target);
            ShowErrorBox(UnzipFailedText);
            return fail(&journal);
        }
        fs::permissions(target, fs::perms(0755), fs::perm_options::replace, error);
    }

    // Each move puts what it replaces aside in backup/ first; a failed move puts it back.
    int step = 0;
    for (const InstallJournal::Move& move : journal.Moves) {
        const std::string& relative = move.Name;
        const std::string from = files + relative, target = MainFolder + relative, aside = backup + relative;
        const bool versionFolder = relative == versionPath;
        const bool moved = RunInstallStep(step++, relative, [&] {
            std::error_code e;
            // A folder where a file goes is not replaced.
            if (!versionFolder && IsRealFolder(target)) return false;
            bool linked = false, renamed = false;
            if (fs::exists(fs::symlink_status(target, e))) {
                fs::create_directories(fs::path(aside).parent_path(), e);
                // A second name for the old file keeps it in place until the new one replaces it.
                linked = !versionFolder && link(target.c_str(), aside.c_str()) == 0;
                if (!linked) fs::rename(target, aside, e);
                renamed = !linked && !e;
                if (!linked && !renamed) return false;
            }
            fs::rename(from, target, e);
            if (!e) return true;
            std::error_code back;
            if (linked) fs::remove(aside, back);
            if (renamed) fs::rename(aside, target, back);
            return false;
        });
        if (!moved) {
            ShowErrorBox(UnzipFailedText);
            return fail(&journal);
        }
    }

    // current.ini last: from its rename on the new version is the one started.
    const bool iniAllowed = !InstallStepCheck || InstallStepCheck(step);
    if (!iniAllowed) ShowErrorBox("Cannot overwrite the Versions/current.ini file.");
    if (!iniAllowed || !WriteCurrentVersion()) return fail(&journal);
    if (const int folder = open((MainFolder + "Versions").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        fsync(folder);
        close(folder);
    }
    // The installation is whole; what it replaced goes once the journal says so (else the
    // next start finishes this).
    ++step;
    journal.Phase = InstallJournal::State::Done;
    if ((!InstallStepCheck || InstallStepCheck(step)) && WriteJournal(journal)) RemoveStagingFolder();
    return true;
}

// ==== a stopped installation ====

bool LauncherApp::UndoInstall(const InstallJournal& journal)
{
    const std::string staging = StagingFolder(), files = staging + "files/", backup = staging + "backup/";
    // Where a moved file went is told by its absence from files/: without that folder
    // nothing can be told.
    if (!IsRealFolder(files)) {
        AppendLog("Error: The staging folder " + files + " is missing: the installation cannot be put back.");
        UndoProblem = files + " is missing";
        return false;
    }
    bool whole = true;
    auto failed = [&](const std::string& path, const std::string& why) {
        AppendLog(Format("Error: Cannot put back %s: %s.", path.c_str(), why.c_str()));
        if (whole) UndoProblem = path + " cannot be put back (" + why + ")";
        whole = false;
    };
    // Each move undone by the renames that reverse it, latest first: the new one back to
    // files/, the old one back from backup/. A stop halfway through this leaves a state the
    // next start undoes alike.
    for (auto move = journal.Moves.rbegin(); move != journal.Moves.rend(); ++move) {
        const std::string from = files + move->Name, target = MainFolder + move->Name, aside = backup + move->Name;
        if (!StaysInside(MainFolder, target)) continue;
        std::error_code e;
        const bool kept = fs::exists(fs::symlink_status(aside, e));
        if (!fs::exists(fs::symlink_status(from, e)) && fs::exists(fs::symlink_status(target, e))) {
            // What replaced a file was moved in after that file went aside: without it kept,
            // what stands there is the old one (the staging folder was damaged) and stays.
            if (move->Replaces && !kept) {
                failed(target, "the file it replaced is not in " + backup);
                continue;
            }
            fs::create_directories(fs::path(from).parent_path(), e);
            fs::rename(target, from, e);
            if (e) {
                failed(target, e.message());
                continue;
            }
        }
        if (kept) {
            fs::rename(aside, target, e);
            if (e) failed(target, e.message());
        }
    }
    // The folders it made, deepest first, when they hold nothing (anything else is not ours).
    for (auto folder = journal.Folders.rbegin(); folder != journal.Folders.rend(); ++folder) {
        std::error_code e;
        const std::string target = MainFolder + *folder;
        if (IsRealFolder(target) && StaysInside(MainFolder, target) && fs::is_empty(target, e)) fs::remove(target, e);
    }
    return whole;
}

void LauncherApp::RemoveStagingFolder()
{
    // The journal last: while it is there, the next start knows what the rest is.
    const std::string staging = StagingFolder();
    std::error_code error;
    for (const char* part : {"files", "backup"}) fs::remove_all(staging + part, error);
    fs::remove_all(staging, error);
}

void LauncherApp::FinishStoppedInstall()
{
    // Another launcher of the user may be installing: only the holder of the lock looks.
    const std::string staging = StagingFolder();
    if (!InstanceChecker || !InstanceChecker->IsHeld() || !IsRealFolder(staging)) return;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(staging + JournalName, error))) {
        // Unpacked, never begun: nothing of the installation changed.
        RemoveStagingFolder();
        return;
    }
    std::string text, why;
    InstallJournal journal;
    if (!ReadLauncherFile(staging + JournalName, text) || !journal.Parse(text, why)) {
        if (why.empty()) why = "it cannot be read";
        ShowBox(Format("An update was stopped before it was complete, and its journal %s%s cannot be used (%s): the "
                       "installation may hold files of two versions.\n\nPlease install velvoraPrism again.",
                       staging.c_str(), JournalName, why.c_str()),
                "Message...", BoxButtons::Ok);
        return;
    }
    std::string current;
    ReadLauncherFile(CurrentIniPath, current);
    if (journal.Phase == InstallJournal::State::Done || current == journal.Version) {
        // current.ini names the new version, which was whole before it did.
        journal.Phase = InstallJournal::State::Done;
        if (WriteJournal(journal)) RemoveStagingFolder();
        WriteLauncherLog("log: ", "The update to version " + journal.Version + " was finished.");
        DeleteLegacyFolder();
        return;
    }
    UndoProblem.clear();
    if (UndoInstall(journal)) {
        RemoveStagingFolder();
        ShowBox(Format("The update to version %s was stopped before it was complete: the installation was put back as "
                       "it was.",
                       journal.Version.c_str()),
                "Message...", BoxButtons::Ok);
        return;
    }
    ShowBox(Format("The update to version %s was stopped before it was complete, and the installation could not be "
                   "put back as it was: %s.\n\nThe launcher tries again at its next start.",
                   journal.Version.c_str(), UndoProblem.c_str()),
            "Message...", BoxButtons::Ok);
}

// ==== the legacy folder ====

void LauncherApp::DeleteLegacyFolder()
{
    const std::string folder = MainFolder + "Versions" + PathSeparator + "Current";
    // Only a real folder inside the installation, never through a link.
    if (!IsRealFolder(folder) || !StaysInside(MainFolder, folder)) return;
    std::error_code error;
    fs::remove_all(folder, error);
    if (error)
        ShowBox("Could not delete the folder...\n\n" + folder +
                    "\n\nPlease delete this folder manually since it is "
                    "no longer required",
                "Message...", BoxButtons::Ok);
}
