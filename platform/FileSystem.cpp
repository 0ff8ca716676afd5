#include "platform/FileSystem.h"

#include <cerrno>
#include <sys/stat.h>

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

} // namespace platform
