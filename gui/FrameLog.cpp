/*
 * Opens the log on first use and turns each call into a short text line; when no file opens, the
 * calls return without writing. Opening it also hands the engine's latency trace a table of the
 * local functions here, so engine points and shell calls share one file. Frame stages gather in
 * memory between FrameBegun and Swapped, and menu times between MenuOpening and MenuOpened, so
 * those calls must come in that order.
 */
#include "gui/FrameLog.h"

#include "foundation/LatencyTrace.h"
#include "platform/FileSystem.h"
#include "platform/Thread.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace KVX::GUI::FrameLog {

namespace {

long long NowMs();
std::FILE* File();

long long NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long long g_frameBegunUs = 0;
// The frame's "t" line so far; the "s" line's swap writes it.
std::string g_stages;

void PointQueued(int32_t index)
{
    // Not flushed here: these lines may sit in the stream's buffer until the next swap or menu
    // opening flushes it.
    if (std::FILE* file = File()) std::fprintf(file, "p %d %lld\n", int(index), NowMs());
}

void Stamped(int32_t index, int64_t microseconds)
{
    if (std::FILE* file = File()) std::fprintf(file, "a %d %lld %lld\n", int(index), (long long)microseconds, NowMs());
}

void Copied(int32_t index)
{
    if (std::FILE* file = File()) std::fprintf(file, "c %d %lld\n", int(index), NowMs());
}

void CullingPass(int64_t begun, int64_t ended)
{
    if (std::FILE* file = File()) std::fprintf(file, "u %lld %lld\n", (long long)begun, (long long)ended);
}

void ChiselDab(int64_t microseconds)
{
    if (std::FILE* file = File()) std::fprintf(file, "d %lld %lld\n", (long long)microseconds, NowMs());
}

constexpr LatencyTrace LoggedTrace{PointQueued, Stamped, Copied, CullingPass, ChiselDab, Stage};

std::FILE* Open()
{
    const char* path = std::getenv("VP_FRAME_LOG");
    std::FILE* file = path && *path ? platform::OpenRegularFileForWriting(path, false) : nullptr;
    // Installed only once a file is open, so the trace functions are not registered for a run
    // without a log.
    if (file) SetLatencyTrace(&LoggedTrace);
    return file;
}

std::FILE* File()
{
    // The static makes the environment count once: a failed open stays null for the whole run and
    // is not tried again.
    static std::FILE* file = Open();
    return file;
}

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long long g_frameBegun = 0;
long long g_menuOpening = 0, g_menuRebuilt = 0;

} // namespace

bool Enabled()
{
    return File() != nullptr;
}

void Motion(unsigned long xTime, bool sentByRead)
{
    if (std::FILE* file = File()) std::fprintf(file, "m %lu %d\n", xTime, sentByRead ? 1 : 0);
}

void DragSent(bool polled)
{
    if (std::FILE* file = File()) std::fprintf(file, "f %lld %d\n", NowMs(), polled ? 1 : 0);
}

void Hotkey(unsigned long xTime)
{
    if (std::FILE* file = File()) std::fprintf(file, "k %lu\n", xTime);
}

void FrameBegun()
{
    if (!File()) return;
    g_frameBegun = NowMs();
    g_frameBegunUs = NowUs();
    // Drops stages left by a frame that never reached its swap.
    g_stages.clear();
}

void Stage(char stage)
{
    if (!File()) return;
    g_stages += ' ';
    g_stages += stage;
    // With the frame begun at 5000000 us, stage r at 5000120 appends " r120"; the leading space
    // separates it from the "t".
    g_stages += std::to_string(NowUs() - g_frameBegunUs);
}

void Swapped(unsigned maximizedPanel)
{
    std::FILE* file = File();
    if (!file) return;
    if (!g_stages.empty()) std::fprintf(file, "t%s\n", g_stages.c_str());
    // A second swap without a new frame then writes no stale "t" line.
    g_stages.clear();
    std::fprintf(file, "s %lld %lld %u %llu\n", g_frameBegun, NowMs(), maximizedPanel, platform::StartedThreadCount());
    // The reader follows the file while the program runs.
    std::fflush(file);
}

void MenuOpening()
{
    // Both marks start equal, so an opening without MenuRebuilt shows no rebuild time.
    if (File()) g_menuOpening = g_menuRebuilt = NowMs();
}

void MenuRebuilt()
{
    if (File()) g_menuRebuilt = NowMs();
}

void MenuOpened()
{
    std::FILE* file = File();
    if (!file) return;
    std::fprintf(file, "o %lld %lld %lld\n", g_menuOpening, g_menuRebuilt, NowMs());
    std::fflush(file);
}

} // namespace KVX::GUI::FrameLog
