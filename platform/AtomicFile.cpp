#include "platform/AtomicFile.h"

#include "platform/Process.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<unsigned> Serial{0};

// File systems that cannot sync (some FUSE and special ones) say so with EINVAL; their
// data is as safe as they can make it.
bool Synced(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

// The rename itself lives in the folder's entry list.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The temporary files ".<name>.<pid>-<n>.tmp" beside the target that a process which no
// longer runs left behind (it was killed during a write); nothing else is touched.
void RemoveStaleTempFiles(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const std::string head = "." + name + ".";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view file = entry->d_name;
        if (file.size() <= head.size() + 4 || file.substr(0, head.size()) != head ||
            file.substr(file.size() - 4) != ".tmp")
            continue;
        const std::string_view middle = file.substr(head.size(), file.size() - head.size() - 4);
        const size_t dash = middle.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size() || dash > 9 ||
            middle.find_first_not_of("0123456789-") != std::string_view::npos ||
            middle.find('-', dash + 1) != std::string_view::npos)
            continue;
        int pid = 0;
        for (char c : middle.substr(0, dash)) pid = pid * 10 + (c - '0');
        if (pid == ::getpid() || platform::ProcessIsRunning(pid)) continue;
        const std::string path = folder + std::string(file);
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    }
    ::closedir(dir);
}

} // namespace

namespace platform {

std::string ReplacementRefusal(const std::string& path)
{
    struct stat entry;
    // Nothing there yet, or nothing we may look at: the create itself then says what it can.
    if (::lstat(path.c_str(), &entry) != 0 || S_ISREG(entry.st_mode)) return {};
    if (!S_ISLNK(entry.st_mode)) return "it is not a regular file";
    struct stat target;
    // A link to nothing is replaced itself, as a new file would be.
    if (::stat(path.c_str(), &target) != 0 || S_ISREG(target.st_mode)) return {};
    std::string name = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        name = real;
        std::free(real);
    }
    return "it links to " + name + ", which is not a regular file";
}

std::string WithReplacementRefusal(std::string message, const std::string& path)
{
    if (const std::string refusal = ReplacementRefusal(path); !refusal.empty()) message += ": " + refusal;
    return message;
}

AtomicFile::AtomicFile(std::string_view target) : Target(target)
{
    if (Target.empty() || Target.back() == '/') return;
    Refusal = ReplacementRefusal(Target);
    if (!Refusal.empty()) return;
    struct stat link;
    if (::lstat(Target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(Target.c_str(), nullptr)) {
            Target = real;
            std::free(real);
        }
    }
    const std::string folder = FolderOf(Target);
    // Cut so that a target name near the length limit still leaves room for the suffix.
    const std::string name = Target.substr(folder.size(), 200);
    RemoveStaleTempFiles(folder, name);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        TempPath = folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(Serial++) + ".tmp";
        fd = ::open(TempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        TempPath.clear();
        return;
    }
    // What the umask made of 0666 is what a new file gets; until the rename it stays private.
    struct stat created;
    if (::fstat(fd, &created) == 0) NewFileMode = static_cast<int>(created.st_mode & 0777);
    ::fchmod(fd, 0600);
    File = ::fdopen(fd, "wb");
    if (!File) {
        ::close(fd);
        ::unlink(TempPath.c_str());
        TempPath.clear();
    }
}

AtomicFile::~AtomicFile()
{
    Abandon();
}

bool AtomicFile::ReleaseFile()
{
    if (!File) return false;
    if (std::ferror(File)) Failed = true;
    if (std::fclose(File) != 0) Failed = true;
    File = nullptr;
    return !Failed;
}

void AtomicFile::Abandon()
{
    if (File) std::fclose(File);
    File = nullptr;
    if (!TempPath.empty()) ::unlink(TempPath.c_str());
    TempPath.clear();
}

bool AtomicFile::Commit()
{
    if (TempPath.empty()) return false;
    int mode = Mode;
    struct stat old;
    if (mode < 0) mode = ::stat(Target.c_str(), &old) == 0 ? static_cast<int>(old.st_mode & 07777) : NewFileMode;

    bool ok = !Failed;
    if (File) {
        ok = !std::ferror(File) && ok;
        ok = std::fflush(File) == 0 && ok;
        const int fd = ::fileno(File);
        ok = ok && Synced(fd) && ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
        ok = std::fclose(File) == 0 && ok;
        File = nullptr;
    } else if (ok) {
        const int fd = ::open(TempPath.c_str(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && Synced(fd) && ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
        if (fd >= 0) ::close(fd);
    }
    // What the target became while the new content was written is looked at again.
    if (ok) {
        Refusal = ReplacementRefusal(Target);
        ok = Refusal.empty();
    }
    ok = ok && std::rename(TempPath.c_str(), Target.c_str()) == 0;
    if (!ok) {
        Abandon();
        return false;
    }
    TempPath.clear();
    SyncFolder(FolderOf(Target));
    return true;
}

} // namespace platform
