/*
 * Answers questions about paths, opens regular files while refusing other kinds, and creates
 * folders. Both open functions judge the descriptor they got, not just the name, since the name
 * may lead elsewhere by then, and return a blocking stdio stream that owns the descriptor.
 * MakeFolders walks a path through MakeFolder, which uses FolderExists to accept a folder that is
 * already there. Nothing is kept between calls.
 */
#include "platform/FileSystem.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

bool FileExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::FILE* OpenRegularFileForReading(const std::string& path)
{
    if (path.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // Non-blocking, so that a FIFO without a writer is refused instead of waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // Set after close, which may itself change errno.
        errno = EINVAL;
        return nullptr;
    }
    // Only the open had to be non-blocking; the caller gets an ordinary blocking descriptor.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "rb");
    // fdopen takes over the descriptor only on success, so after a failure it must be closed here.
    if (!file) close(fd);
    return file;
}

std::FILE* OpenRegularFileForWriting(const std::string& path, bool append)
{
    if (path.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // Looked at before the open, since opening some devices already does something; and
    // again after it, on what was opened.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    // No O_TRUNC here: ftruncate drops the old content below, once the descriptor is known to be a
    // regular file.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0), 0644);
    if (fd < 0) return nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (!append && ftruncate(fd, 0) != 0)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, append ? "a" : "w");
    if (!file) close(fd);
    return file;
}

bool FolderExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadFolder(const std::string& path, std::vector<FolderEntry>& out)
{
    DIR* folder = opendir(path.empty() ? "." : path.c_str());
    if (!folder) return false;
    const int descriptor = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        FolderEntry item;
        item.Name = name;
        item.Link = entry->d_type == DT_LNK;
        item.Folder = entry->d_type == DT_DIR;
        item.Regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            // Follows the link, so a link to a folder counts as a folder; a dangling link fails
            // here and keeps both flags false.
            if (fstatat(descriptor, name, &st, 0) == 0) {
                item.Folder = S_ISDIR(st.st_mode);
                item.Regular = S_ISREG(st.st_mode);
            }
            if (entry->d_type == DT_UNKNOWN && fstatat(descriptor, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                item.Link = S_ISLNK(st.st_mode);
        }
        out.push_back(std::move(item));
    }
    closedir(folder);
    return true;
}

bool MakeFolder(const std::string& path, unsigned mode)
{
    if (path.empty()) return false;
    if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
    // Another process may create the folder between a caller's check and mkdir. That counts as
    // success; a plain file of that name does not.
    return errno == EEXIST && FolderExists(path);
}

bool MakeFolders(const std::string& path, unsigned mode)
{
    if (path.empty()) return false;
    // Starting at 1 keeps a leading slash from yielding an empty part: "/a/b" is tried as "/a",
    // then "/a/b".
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (!FolderExists(part) && !MakeFolder(part, mode)) return false;
        }
    }
    return true;
}

std::string PathOfOpenFile(std::FILE* stream)
{
    const int fd = stream ? ::fileno(stream) : -1;
    if (fd < 0) return {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string path(4096, '\0');
    const ssize_t n = readlink(link.c_str(), path.data(), path.size());
    // readlink does not report truncation, so a result that fills the buffer counts as unknown.
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
    path.resize(static_cast<size_t>(n));
    return path;
}

int64_t FreeBytes(const std::string& path)
{
    struct statvfs info;
    if (path.empty() || statvfs(path.c_str(), &info) != 0) return -1;
    const uint64_t blocks = info.f_bavail, size = info.f_frsize ? info.f_frsize : info.f_bsize;
    // Dividing first keeps the product from overflowing; 1000 blocks of 4096 bytes give 4096000,
    // and anything past the int64_t range is capped.
    if (size != 0 && blocks > uint64_t(INT64_MAX) / size) return INT64_MAX;
    return int64_t(blocks * size);
}

} // namespace platform
