#include "gui/FrameLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace KVX::GUI::FrameLog {

namespace {

std::FILE* Open()
{
    const char* path = std::getenv("VP_FRAME_LOG");
    return path && *path ? std::fopen(path, "w") : nullptr;
}

std::FILE* File()
{
    static std::FILE* file = Open();
    return file;
}

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long long g_frameBegun = 0;

} // namespace

bool Enabled()
{
    return File() != nullptr;
}

void Motion(unsigned long xTime)
{
    if (std::FILE* file = File()) std::fprintf(file, "m %lu\n", xTime);
}

void DragSent()
{
    if (std::FILE* file = File()) std::fprintf(file, "f %lld\n", NowMs());
}

void Hotkey(unsigned long xTime)
{
    if (std::FILE* file = File()) std::fprintf(file, "k %lu\n", xTime);
}

void FrameBegun()
{
    if (File()) g_frameBegun = NowMs();
}

void Swapped(unsigned maximizedPanel)
{
    std::FILE* file = File();
    if (!file) return;
    std::fprintf(file, "s %lld %lld %u\n", g_frameBegun, NowMs(), maximizedPanel);
    // The reader follows the file while the program runs.
    std::fflush(file);
}

} // namespace KVX::GUI::FrameLog
