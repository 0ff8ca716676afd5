#include "launcher/LauncherFiles.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

bool ReadLauncherFile(const std::string& path, std::string& text)
{
    text.clear();
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenRegularFileForReading(path), std::fclose);
    if (!file) return false;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
        if (text.size() + got > LauncherFileLimit) {
            text.clear();
            return false;
        }
        text.append(buffer, got);
    }
    if (std::ferror(file.get())) text.clear();
    return !std::ferror(file.get());
}

bool WriteLauncherFile(const std::string& path, const std::string& text, unsigned mode)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    bool written =
        write(fd, text.data(), text.size()) == ssize_t(text.size()) && fchmod(fd, mode_t(mode)) == 0 && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && written) {
        error = errno;
        written = false;
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
        written = false;
    }
    if (!written) {
        unlink(temporary.c_str());
        errno = error;
    }
    return written;
}
