// The real program's input-to-picture latencies, in one run of it on a generated
// 1M-polygon figure (a torus the engine's writer saved as a project), under the X display
// (Xvfb with Mesa's software renderer), real X input from xdotool:
//   DragLatency/Program: the rotate navigator (F3) dragged over the main viewport for 5 s,
//     a motion every 8 ms: from each motion's X event time to the return of the buffer swap
//     that shows it (the first swap after the drag position it belongs to reached the
//     engine). Counters: median_ms, p99_ms; frame_median_ms, the plain frame (its drawing
//     begun to its swap's return); goal_ms, one 16 ms tick plus the plain frame;
//     first_second_ms and last_second_ms, the medians of the drag's first and last second
//     (the latency must not grow); motions_sent and motions_seen (the toolkit folds
//     motions that queue up into the newest); every_median_ms and every_p99_ms, over every
//     motion sent, the folded ones at their scheduled times. The parts, per swap, of its
//     newest motion's way: queue_median_ms (X event to the engine), motion_median_ms (the
//     engine's motion handling, to the frame's start), frame_median_ms; newest_median_ms
//     is about their sum. The drag's first frame also records the display lists.
//   HotkeyLatency/Program: Ctrl+Space, from the key's X event time to the first swap that
//     shows the maximised viewport, eight times (restored in between). Counters: median_ms,
//     max_ms; drag_median_ms of the same run and goal_ms, one 16 ms tick more than that.
// The program writes what it sees into VP_FRAME_LOG (ProgramRun.h). Needs DISPLAY and
// xdotool; skipped without them. Built, not run, in CI.
//
// Map of this file:
//   the run
//   the figures
#include "ProgramRun.h"

#include "bench/scene/QuadGridMesh.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace latency;

constexpr int DragSteps = 625, DragStepMs = 8; // 5 s
constexpr int HotkeyPresses = 8;

// ==== the run ====

struct Figures {
    std::string Error;
    std::vector<long> Drag, Every, Newest, Queue, Handling, Frames, FirstSecond, LastSecond, Hotkey;
    int MotionsSeen = 0;
};

// The drag's samples from the log: the motions from the press on, each shown by the first
// swap after a drag position that followed it went to the engine. Every: all the motions
// xdotool sent, those the toolkit folded away at their scheduled times (the press and
// release span them evenly).
void CollectDrag(const std::vector<LogLine>& lines, size_t from, long long pressed, long long released, Figures& f)
{
    struct Shown {
        unsigned long Newest;
        long long Swapped;
    };
    std::vector<Shown> shown;
    std::vector<unsigned long> waiting, sent;
    long long sentAt = 0;
    for (size_t i = from; i < lines.size(); ++i) {
        const LogLine& l = lines[i];
        if (l.Kind == 'm' && Since((unsigned long)pressed, (long long)l.XTime) >= 0 &&
            Since(l.XTime, released + 100) >= 0) {
            waiting.push_back(l.XTime);
            ++f.MotionsSeen;
        } else if (l.Kind == 'f' && !waiting.empty()) {
            sent.insert(sent.end(), waiting.begin(), waiting.end());
            waiting.clear();
            sentAt = l.Time;
        } else if (l.Kind == 's' && !sent.empty()) {
            for (unsigned long t : sent) {
                const long latency = Since(t, l.Swapped);
                f.Drag.push_back(latency);
                if (Since((unsigned long)pressed, (long long)t) < 1000) f.FirstSecond.push_back(latency);
                if (Since(t, released) < 1000) f.LastSecond.push_back(latency);
            }
            f.Newest.push_back(Since(sent.back(), l.Swapped));
            f.Queue.push_back(Since(sent.back(), sentAt));
            f.Handling.push_back(long(l.Begun - sentAt));
            f.Frames.push_back(long(l.Swapped - l.Begun));
            shown.push_back({sent.back(), l.Swapped});
            sent.clear();
        }
    }
    size_t next = 0;
    for (int i = 1; i <= DragSteps; ++i) {
        const long long at = pressed + (released - pressed) * i / DragSteps;
        while (next < shown.size() && Since((unsigned long)at, (long long)shown[next].Newest) < 0) ++next;
        if (next < shown.size()) f.Every.push_back(Since((unsigned long)at, shown[next].Swapped));
    }
}

Figures MeasureProgram()
{
    Figures f;
    const std::string home = PrepareHome("vp_latency_bench", f.Error);
    if (home.empty()) return f;
    const std::string project = home + "/project/torus.velvoraPrism";
    const bool saved = SaveProject(project, [](KVX_WorkerManager&, KVX_Object& object) {
        FillMillionQuadTorus(object.CreateMesh());
        return true;
    });
    if (!saved) {
        f.Error = "the figure's project was not saved";
        return f;
    }

    Program program;
    if (!program.StartAndSettle(home, project, f.Error)) return f;
    const int mx = program.MainX(), my = program.MainY();

    // The drag: F3 makes the rotate navigator current, then one xdotool sends the motions.
    Xdo("key F3");
    WaitForQuiet(program, 1000, 30s);
    const size_t dragFrom = ReadFrameLog(program.FrameLogPath()).size();
    Xdo("mousedown 1");
    const long long pressed = NowMs();
    std::string moves;
    for (int i = 1; i <= DragSteps; ++i) {
        const double a = 2.0 * M_PI * i / 250.0, b = 2.0 * M_PI * i / 400.0;
        moves += " mousemove " + std::to_string(mx + int(std::lround(150.0 * std::sin(a)))) + " " +
                 std::to_string(my + int(std::lround(60.0 * std::sin(b)))) + " sleep " +
                 std::to_string(DragStepMs / 1000.0);
    }
    Xdo(moves.substr(1));
    const long long released = NowMs();
    Xdo("mouseup 1");
    WaitForQuiet(program, 2000, 120s);
    CollectDrag(ReadFrameLog(program.FrameLogPath()), dragFrom, pressed, released, f);

    // Ctrl+Space: maximise, measured; restore, not measured; rest between.
    for (int press = 0; press < HotkeyPresses; ++press) {
        WaitForQuiet(program, 1500, 120s);
        const size_t from = ReadFrameLog(program.FrameLogPath()).size();
        Xdo("key ctrl+space");
        const long shown = WaitForSwap(program, from, true, 60s);
        if (shown < 0) {
            f.Error = "Ctrl+Space showed no maximised viewport";
            return f;
        }
        const std::vector<LogLine> lines = ReadFrameLog(program.FrameLogPath());
        for (size_t i = size_t(shown); i-- > from;)
            if (lines[i].Kind == 'k') {
                f.Hotkey.push_back(Since(lines[i].XTime, lines[size_t(shown)].Swapped));
                break;
            }
        WaitForQuiet(program, 1500, 120s);
        const size_t back = ReadFrameLog(program.FrameLogPath()).size();
        Xdo("key ctrl+space");
        if (WaitForSwap(program, back, false, 60s) < 0) {
            f.Error = "the second Ctrl+Space did not restore the four viewports";
            return f;
        }
    }
    program.Stop();
    std::filesystem::remove_all(home);
    if (f.Drag.empty()) f.Error = "no drag motion reached a swap";
    return f;
}

const Figures& Measured()
{
    static const Figures figures = MeasureProgram();
    return figures;
}

// ==== the figures ====

void BM_DragLatency(benchmark::State& state)
{
    const Figures& f = Measured();
    for (auto _ : state) {
    }
    if (!f.Error.empty()) {
        state.SkipWithError(f.Error.c_str());
        return;
    }
    const double frame = Percentile(f.Frames, 0.5);
    state.counters["median_ms"] = Percentile(f.Drag, 0.5);
    state.counters["p99_ms"] = Percentile(f.Drag, 0.99);
    state.counters["frame_median_ms"] = frame;
    state.counters["goal_ms"] = 16.0 + frame;
    state.counters["first_second_ms"] = Percentile(f.FirstSecond, 0.5);
    state.counters["last_second_ms"] = Percentile(f.LastSecond, 0.5);
    state.counters["newest_median_ms"] = Percentile(f.Newest, 0.5);
    state.counters["queue_median_ms"] = Percentile(f.Queue, 0.5);
    state.counters["motion_median_ms"] = Percentile(f.Handling, 0.5);
    state.counters["every_median_ms"] = Percentile(f.Every, 0.5);
    state.counters["every_p99_ms"] = Percentile(f.Every, 0.99);
    state.counters["motions_sent"] = DragSteps;
    state.counters["motions_seen"] = f.MotionsSeen;
}
BENCHMARK(BM_DragLatency)->Name("DragLatency/Program")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HotkeyLatency(benchmark::State& state)
{
    const Figures& f = Measured();
    for (auto _ : state) {
    }
    if (!f.Error.empty() || f.Hotkey.empty()) {
        state.SkipWithError(f.Error.empty() ? "no hotkey sample" : f.Error.c_str());
        return;
    }
    const double drag = Percentile(f.Drag, 0.5);
    state.counters["median_ms"] = Percentile(f.Hotkey, 0.5);
    state.counters["max_ms"] = *std::max_element(f.Hotkey.begin(), f.Hotkey.end());
    state.counters["drag_median_ms"] = drag;
    state.counters["goal_ms"] = drag + 16.0;
    state.counters["samples"] = double(f.Hotkey.size());
}
BENCHMARK(BM_HotkeyLatency)->Name("HotkeyLatency/Program")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
