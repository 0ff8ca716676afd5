/*
 * Reads a file in pieces of up to 4096 bytes, testing the size before each append.
 */
#include "launcher/LauncherFiles.h"

#include "platform/FileSystem.h"

#include <cstdio>
#include <memory>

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
    // A read error also ends the loop; ferror tells it from the end, and the partial text goes.
    if (std::ferror(file.get())) text.clear();
    return !std::ferror(file.get());
}
