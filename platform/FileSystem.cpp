#include "platform/FileSystem.h"

#include <cerrno>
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

bool FolderExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(const std::string& path, unsigned mode)
{
    if (path.empty()) return false;
    if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
    return errno == EEXIST && FolderExists(path);
}

bool MakeFolders(const std::string& path, unsigned mode)
{
    if (path.empty()) return false;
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
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
    path.resize(static_cast<size_t>(n));
    return path;
}

int64_t FreeBytes(const std::string& path)
{
    struct statvfs info;
    if (path.empty() || statvfs(path.c_str(), &info) != 0) return -1;
    const uint64_t blocks = info.f_bavail, size = info.f_frsize ? info.f_frsize : info.f_bsize;
    if (size != 0 && blocks > uint64_t(INT64_MAX) / size) return INT64_MAX;
    return int64_t(blocks * size);
}

} // namespace platform
