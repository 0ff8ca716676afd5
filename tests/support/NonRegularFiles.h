#pragma once
// Things in a test's own folder that are not regular files, for checking that a writer
// refuses them: a FIFO, a character device with the numbers of the null device (made only
// where the test runs as root), a folder, and links to the first two. Nothing outside the
// test's folder is named: a writer that wrongly goes through replaces or fills only what
// the test made, never a device of the machine.
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace non_regular_files {

enum class Kind { Fifo, Device, Folder, LinkToFifo, LinkToDevice };

inline const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Fifo: return "FIFO";
    case Kind::Device: return "device";
    case Kind::Folder: return "folder";
    case Kind::LinkToFifo: return "link to a FIFO";
    case Kind::LinkToDevice: return "link to a device";
    }
    return "?";
}

inline std::vector<Kind> AllKinds()
{
    return {Kind::Fifo, Kind::Device, Kind::Folder, Kind::LinkToFifo, Kind::LinkToDevice};
}

// Where a link made at path points: beside it.
inline std::string LinkTarget(const std::string& path)
{
    return path + ".target";
}

inline bool MakeNode(Kind kind, const std::string& path)
{
    if (kind == Kind::Fifo) return ::mkfifo(path.c_str(), 0600) == 0;
    if (kind == Kind::Folder) return ::mkdir(path.c_str(), 0700) == 0;
    return ::geteuid() == 0 && ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

// False when it cannot be made here (a device needs root and the right to make one).
inline bool Make(Kind kind, const std::string& path)
{
    if (kind == Kind::LinkToFifo || kind == Kind::LinkToDevice) {
        const std::string target = LinkTarget(path);
        return MakeNode(kind == Kind::LinkToFifo ? Kind::Fifo : Kind::Device, target) &&
               ::symlink(target.c_str(), path.c_str()) == 0;
    }
    return MakeNode(kind, path);
}

// Whether path (and a link's target) is still what Make made.
inline bool StillThere(Kind kind, const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    switch (kind) {
    case Kind::Fifo: return S_ISFIFO(st.st_mode);
    case Kind::Device: return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
    case Kind::Folder: return S_ISDIR(st.st_mode);
    case Kind::LinkToFifo:
    case Kind::LinkToDevice:
        return S_ISLNK(st.st_mode) &&
               StillThere(kind == Kind::LinkToFifo ? Kind::Fifo : Kind::Device, LinkTarget(path));
    }
    return false;
}

// The refusal the writers give for it, as platform::ReplacementRefusal words it.
inline std::string Refusal(Kind kind, const std::string& path)
{
    if (kind == Kind::LinkToFifo || kind == Kind::LinkToDevice) {
        std::string target = LinkTarget(path);
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
        return "it links to " + target + ", which is not a regular file";
    }
    return "it is not a regular file";
}

} // namespace non_regular_files
