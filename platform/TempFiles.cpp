/*
 * Gives the process a private temporary folder, creates files in it and clears out those left by
 * dead processes. File creation and cleanup both go through UserTempFolder, which claims the
 * folder anew on each call. The process id written into each file name is what cleanup later
 * parses to decide whether the owner is gone. Fallback folders are remembered in a map guarded by
 * a mutex.
 */
#include "platform/TempFiles.h"

#include "platform/FileSystem.h"
#include "platform/Process.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Opens path only when it is a real folder (not a link) owned by us, and
// makes it private to us. False leaves nothing open.
bool ClaimPrivateFolder(const std::string& path)
{
    // Owner and mode are checked and changed through this descriptor, so they concern the very
    // folder opened even if the path is swapped meanwhile.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
    if (ok && (st.st_mode & 07777) != 0700) ok = fchmod(fd, 0700) == 0;
    close(fd);
    return ok;
}

std::mutex g_fallbackMutex;
// Preferred folder -> private folder made instead, so one process keeps using one folder.
std::map<std::string, std::string> g_fallbacks;

bool HasUnsafeChars(const std::string& s)
{
    return s.find('/') != std::string::npos || s.find('\0') != std::string::npos;
}

} // namespace

std::string SystemTempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && tmp[0] == '/' && FolderExists(tmp)) {
        std::string folder = tmp;
        if (folder.back() != '/') folder += '/';
        return folder;
    }
    return "/tmp/";
}

std::string UserTempFolder()
{
    const std::string base = SystemTempFolder();
    const std::string preferred = base + "velvoraPrism-" + std::to_string(getuid());
    if (mkdir(preferred.c_str(), 0700) != 0 && errno != EEXIST) return "";
    // Checked after creation too: someone may have put a link or folder in its place first.
    if (ClaimPrivateFolder(preferred)) return preferred + "/";

    // Held until the new folder is recorded, so two threads failing on the preferred one cannot
    // each make a fallback.
    std::lock_guard<std::mutex> lock(g_fallbackMutex);
    auto it = g_fallbacks.find(preferred);
    // A remembered folder may have been deleted or replaced since, so it is claimed again; if that
    // fails, a new one takes its place in the map.
    if (it != g_fallbacks.end() && ClaimPrivateFolder(it->second)) return it->second + "/";
    std::string pattern = preferred + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return "";
    std::string fresh(buf.data());
    g_fallbacks[preferred] = fresh;
    return fresh + "/";
}

int CreateTempFile(const std::string& prefix, const std::string& extension, std::string& pathOut)
{
    pathOut.clear();
    if (HasUnsafeChars(prefix) || HasUnsafeChars(extension)) return -1;
    std::string folder = UserTempFolder();
    if (folder.empty()) return -1;
    const std::string mark = TempFileOwnerMark();
    // mkostemps wants the six X's directly before the suffix and is told the suffix length, so
    // mark and extension survive unchanged: for pid 345 and "png" that is "~345.png", 8
    // characters.
    std::string suffix = mark + (extension.empty() ? std::string() : "." + extension);
    std::string pattern = folder + prefix + "XXXXXX" + suffix;
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // mkostemps opens with O_CREAT|O_EXCL and mode 0600.
    int fd = mkostemps(buf.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) return -1;
    pathOut.assign(buf.data());
    return fd;
}

std::string TempFileOwnerMark()
{
    return "~" + std::to_string(getpid());
}

bool TempFileOwner(const std::string& name, int& pid)
{
    // The last '~' counts, so a prefix may contain one. In "ab12~345.png" tilde is 4 and end is 8,
    // which gives pid 345.
    const size_t tilde = name.rfind('~');
    if (tilde == std::string::npos) return false;
    size_t end = name.find('.', tilde);
    if (end == std::string::npos) end = name.size();
    // Needs one to nine digits, which keeps value within even a 32-bit long while it is built up.
    if (end == tilde + 1 || end - tilde > 10) return false;
    long value = 0;
    for (size_t i = tilde + 1; i < end; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        value = value * 10 + (name[i] - '0');
    }
    // Only an extension may follow the mark.
    if (end < name.size() && name.find_first_of("~.", end + 1) != std::string::npos) return false;
    if (value <= 0 || value > 0x7fffffff) return false;
    pid = int(value);
    return true;
}

int RemoveStaleTempFiles()
{
    const std::string folder = UserTempFolder();
    if (folder.empty()) return 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        int owner = 0;
        // The order matters: owner is only filled in once the name has parsed. If a dead owner's
        // id has been taken by a new process, the file stays until that one ends too.
        if (!TempFileOwner(name, owner) || owner == getpid() || ProcessIsRunning(owner)) continue;
        struct stat st;
        const std::string path = folder + name;
        // lstat looks at the entry itself, so a link to a regular file is skipped.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (unlink(path.c_str()) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

} // namespace platform
