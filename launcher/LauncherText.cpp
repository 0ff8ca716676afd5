/*
 * Small string helpers that return new texts, and a log that appends to one file kept open between
 * calls.
 */
#include "launcher/LauncherText.h"

#include "platform/FileSystem.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses args up, so the writing pass needs this copy; a negative length, a
    // format error, gives an empty text.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(size_t(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), size_t(length));
    }
    va_end(again);
    return text;
}

std::string ToForwardSlashes(std::string text)
{
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

std::string TrimEnd(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

void WriteLauncherLog(const char* mark, const std::string& text)
{
    // Opened at the first call only: a later change of the variable has no effect, and a failed
    // open is not retried.
    static FILE* log = [] {
        const char* path = std::getenv("VP_LOG_FILE");
        return path && *path ? platform::OpenRegularFileForWriting(path, true) : nullptr;
    }();
    if (!log) return;
    std::fprintf(log, "%s%s\n", mark, text.c_str());
    std::fflush(log);
}
