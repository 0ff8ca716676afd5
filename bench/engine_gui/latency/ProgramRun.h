#pragma once
// What the latency benchmarks share: the real program started on a generated project with
// private folders and VP_FRAME_LOG set, found on the X display, driven through xdotool, and
// its frame log (gui/FrameLog.h) read back while it runs. The X server's event times are
// its monotonic clock in milliseconds, the clock the log's times read. VP_LATENCY_PROGRAM=
// <path> starts another build of the program; VP_LATENCY_KEEP_LOG=<file> keeps a copy of
// the frame log.
#include "RawMotions.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

class KVX_Object;
class KVX_WorkerManager;
struct FigureLikeMesh;

namespace latency {

using namespace std::chrono_literals;

long long NowMs();
// Milliseconds from a to b on the X server's 32-bit clock.
long Since(unsigned long a, long long b);
double Percentile(std::vector<long> v, double p);

// A headless engine: a new current object, filled by fill, every viewport framed on it,
// then saved as a project at path. False when fill or the save fails.
bool SaveProject(const std::string& path, const std::function<bool(KVX_WorkerManager&, KVX_Object&)>& fill);
// The object made the figure of about 100000 quads (bench/mesh/FigureLikeMesh.h) with its
// maps, ready to draw; adjust changes the figure first (false: the fill fails).
bool FillFigureLikeMesh(KVX_WorkerManager& m, KVX_Object& object,
                        const std::function<bool(FigureLikeMesh&)>& adjust = {});

// A fresh home folder under the temporary folder: config/velvoraPrism (with a settings
// file past the first run), tmp, run and project. Its path, or "" without a display and
// xdotool (error says why).
std::string PrepareHome(const std::string& name, std::string& error);

bool Xdo(const std::string& arguments);
// A drag with the left button straight down from (x, top) to (x, bottom), one motion every
// stepMs, sent by one xdotool; pressed and released get the times of its press and release.
void SendVerticalDrag(int x, int top, int bottom, int motions, int stepMs, long long& pressed, long long& released);

struct Program {
    pid_t Pid = 0;
    std::string Home;
    int FrameX = 0, FrameY = 0, FrameW = 0, FrameH = 0;

    bool Start(const std::string& home, const std::string& project);
    std::string FrameLogPath() const { return Home + "/frames.log"; }
    // The main frame on the screen, found by the program's process id.
    bool FindFrame(std::chrono::seconds timeout);
    // The canvas' rectangle in root pixels (between the bars).
    int CanvasX() const;
    int CanvasY() const;
    int CanvasW() const;
    int CanvasH() const;
    // The large viewport of configuration 5 (right of the column of three): its centre and
    // width in root pixels.
    int MainX() const;
    int MainY() const;
    int MainW() const;
    // Started, shown, the splash double-clicked away and the pointer left over the main
    // viewport, then at rest; error says what failed.
    bool StartAndSettle(const std::string& home, const std::string& project, std::string& error);

    void Stop();
    ~Program() { Stop(); }
};

struct LogLine {
    char Kind = 0;           // 'm', 'f', 'k', 's', 'p', 'a', 'c', 'u', 'd', 'o'
    unsigned long XTime = 0; // m, k
    long long Time = 0;      // f, p, a, c, d; u: the pass's end; o: shown
    bool Polled = false;     // f: the pointer read then (else a motion's own place); m: the
                             // last pointer read sent the motion's place before its event
    long long Begun = 0;     // s, u, o
    long long Swapped = 0;   // s
    long long Rebuilt = 0;   // o
    unsigned Maximized = 0;  // s
    long long Threads = 0;   // s: the threads the program had started by then
    int Index = 0;           // p, a, c
    long long Micros = 0;    // a, d
};

// The lines written so far; a line still being written is left out.
std::vector<LogLine> ReadFrameLog(const std::string& path);

// The latencies of the motions of a drag between pressed and released, from line `from`
// on: each motion from its X event time to the return of the first swap after a drag
// position that followed it went to the engine.
std::vector<long> MotionToSwapLatencies(const std::vector<LogLine>& lines, size_t from, long long pressed,
                                        long long released);

// The threads the program started between a drag's first frame (the first swap after a drag
// position of the span from pressed to released went to the engine) and its last swap
// before released, from line `from` on.
long long ThreadsStartedWhileHeld(const std::vector<LogLine>& lines, size_t from, long long pressed,
                                  long long released);
// The threads the program started from the last swap up to released to the last swap of
// the log, from line `from` on: what the release's own work started.
long long ThreadsStartedAfterRelease(const std::vector<LogLine>& lines, size_t from, long long released);

// Each drag position sent ('f') from line `from` on: its line, and the X time up to which
// it holds the motions: a pointer read holds every motion before its own millisecond (one
// in the same millisecond may have come after it) and those whose events came later at
// the place it read; a motion's own place those up to the motion logged last before it.
struct DragSend {
    size_t Line = 0;
    long long Through = 0;
};
std::vector<DragSend> DragSends(const std::vector<LogLine>& lines, size_t from);
// Whether a motion at X time xTime is held by the send.
bool Holds(const DragSend& send, unsigned long xTime);

// A raw X motion of a drag and the swap that showed it: the first swap whose frame began
// after a drag position that holds it went to the engine.
struct MotionShown {
    unsigned long XTime = 0;
    long Latency = 0;   // ms, to the swap's return
    size_t Swap = 0;    // the swap's line
    long long Sent = 0; // when the send that holds it went to the engine
};
// Each raw motion between a raw press and its release, shown by a swap of the lines from
// `from` on. While the button is held the program reads the pointer at each tick (so the
// motions queued meanwhile speak through the newest place) and logs an "f" line when the
// place changed: a motion is shown by the first swap whose frame began after the first
// send that holds it (DragSends). A motion no swap showed is left out.
std::vector<MotionShown> EachRawMotionShown(const std::vector<raw_motions::RawEvent>& raw,
                                            const std::vector<LogLine>& lines, size_t from);
std::vector<long> EachRawMotionToSwap(const std::vector<raw_motions::RawEvent>& raw, const std::vector<LogLine>& lines,
                                      size_t from);

// Waits until no swap came for quietMs (the program idles), up to timeout; false on timeout.
bool WaitForQuiet(const Program& program, long quietMs, std::chrono::seconds timeout);

// Waits for the first line from line `from` on that matches; its index, or -1.
long WaitForLine(const Program& program, size_t from, const std::function<bool(const LogLine&)>& matches,
                 std::chrono::seconds timeout);

// Waits for the first swap after line `from` with the maximised panel set (or cleared); its
// index, or -1.
long WaitForSwap(const Program& program, size_t from, bool maximized, std::chrono::seconds timeout);

} // namespace latency
