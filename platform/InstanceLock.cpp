#include "platform/InstanceLock.h"

#include "platform/TempFiles.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool IsPrivateFolderOfOurs(const char* path)
{
    struct stat st;
    return path && path[0] == '/' && lstat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == getuid() && (st.st_mode & 022) == 0 && access(path, W_OK | X_OK) == 0;
}

// The open file is the one the name leads to now (not one removed or replaced since).
bool IsTheFileNamed(int fd, const std::string& path)
{
    struct stat held, named;
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

uint64_t Fnv1a(const std::string& s)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

NamedInstanceLock::~NamedInstanceLock()
{
    Release();
}

std::string NamedInstanceLock::LockFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (IsPrivateFolderOfOurs(runtime)) {
        std::string folder = runtime;
        if (folder.back() != '/') folder += '/';
        return folder;
    }
    return UserTempFolder();
}

std::string NamedInstanceLock::LockFileName(const std::string& name)
{
    std::string safe;
    safe.reserve(name.size());
    for (unsigned char c : name) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
        safe += keep ? static_cast<char>(c) : '_';
    }
    if (!safe.empty() && safe[0] == '.') safe[0] = '_'; // no hidden files, no "." or ".."
    // Shortened names keep a hash of the whole name so that they stay distinct.
    const size_t maxKept = 200;
    if (safe.size() > maxKept) {
        char hash[17];
        std::snprintf(hash, sizeof(hash), "%016llx", static_cast<unsigned long long>(Fnv1a(name)));
        safe = safe.substr(0, maxKept) + "-" + hash;
    }
    return safe + ".lock";
}

bool NamedInstanceLock::Acquire(const std::string& name)
{
    if (name.empty()) return false;
    std::string folder = LockFolder();
    if (folder.empty()) return false;
    std::string path = folder + LockFileName(name);
    if (IsHeld()) {
        if (path == path_) return true;
        Release();
    }
    // A holder removes the file as it lets go (below): a lock taken on a file that is no
    // longer the one under the name holds nothing, and the name is tried again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Close-on-exec, so programs we start do not keep the lock alive after we end.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        int rc;
        do {
            rc = flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int lockError = errno; // callers tell "held elsewhere" by it
            close(fd);
            errno = lockError;
            return false;
        }
        if (IsTheFileNamed(fd, path)) {
            fd_ = fd;
            path_ = path;
            return true;
        }
        close(fd);
    }
    // Holders come and go faster than we can look: as good as held.
    errno = EWOULDBLOCK;
    return false;
}

void NamedInstanceLock::Release()
{
    if (fd_ < 0) return;
    // The file goes while it is still locked, and only when the name still leads to it: a
    // process that opened it meanwhile finds its lock on a removed file and tries again, and
    // a file another holder made under the name stays.
    if (IsTheFileNamed(fd_, path_)) unlink(path_.c_str());
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
    path_.clear();
}

} // namespace platform
