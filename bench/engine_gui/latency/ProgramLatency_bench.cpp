// The real program's input-to-picture latencies, in one run of it on a generated
// 1M-polygon figure (a torus the engine's writer saved as a project), under the X display
// (Xvfb with Mesa's software renderer), real X input from xdotool:
//   DragLatency/Program: the rotate navigator (F3) dragged over the main viewport for 5 s,
//     a relative motion every 8 ms. While the button is held the program reads the pointer
//     at each repaint tick, so each motion (the X input extension's raw events, which the
//     toolkit does not fold; RawMotions.h) runs from its X event time to the return of the
//     first swap whose frame began after a drag position that holds it (a pointer read
//     after it, or its own event's) went to the engine. Counters: median_ms,
//     p99_ms, first_second_ms and last_second_ms (the drag's first and last second: the
//     latency must not grow), samples; frame_median_ms and frame_p99_ms, a drag frame (its
//     drawing begun to its swap's return); bare_draw_ms, the baseline: the same triangles
//     (indices into the shared vertices, from buffer objects) drawn whole into the four
//     viewports' rectangles with their cameras, lit and depth-tested, in a GL window of
//     this process on the same display, each ended by glFinish: the median of draws right
//     before the press and right after the drag came to rest (bare_before_ms and
//     bare_after_ms, each side's), since one thread's speed on a shared machine drifts
//     by half for seconds at a time and a baseline taken long after the drag can miss the
//     drag's state; frame_goal_ms = 1.2 x bare_draw_ms;
//     shown_median_ms, of each swap the newest motion it shows (input to picture), and
//     goal_ms = frame_median_ms + 16 (within one tick of its frame); that motion's way:
//     to_read_ms (its X event to the pointer read that sent it), read_to_draw_ms and
//     read_to_draw_p99_ms (that read to its frame's drawing begun), then the frame;
//     threads_started between the drag's first and last swap (none is the goal).
//     median_ms counts every motion: one that comes while a frame is drawn waits for the
//     rest of that frame and the whole next one, about 1.5 frames for any program that
//     draws one frame at a time, so goal_ms bounds shown_median_ms, not median_ms.
//   HotkeyLatency/Program: Ctrl+Space, from the key's X event time to the first swap that
//     shows the maximised viewport, eight times (restored in between). Counters: median_ms,
//     max_ms; drag_median_ms of the same run and goal_ms, one 16 ms tick more than that.
// The program writes what it sees into VP_FRAME_LOG (ProgramRun.h). Needs DISPLAY with the
// X input extension 2.1 and xdotool; skipped without them. Built, not run, in CI.
//
// Map of this file:
//   the bare draw
//   the run
//   the figures
#include "ProgramRun.h"
#include "RawMotions.h"

#include "bench/scene/QuadGridMesh.h"
#include "core/KVX_WorkerManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Last: the X headers' macros (None, Bool, ...) must not meet the engine's headers.
#include "bench/foundation/GLBenchWindow.h"
#include "bench/foundation/LitTriangleBuffers.h"

namespace {

using namespace latency;

constexpr int DragSteps = 625, DragStepMs = 8; // 5 s
constexpr int HotkeyPresses = 8;
constexpr int BareDrawsEachSide = 5;

// ==== the bare draw ====

// The torus's vertices as the engine holds them, with its quads as two triangles each.
void TorusTriangles(KVX_Mesh& mesh, std::vector<float>& positions, std::vector<float>& normals,
                    std::vector<uint32_t>& indices)
{
    const size_t vertices = size_t(mesh.GetVCount());
    const float* p = mesh.GetWorkingPositions().GetData();
    const float* n = mesh.GetVertexNormals().GetData();
    positions.assign(p, p + 3 * vertices);
    normals.assign(n, n + 3 * vertices);
    indices.clear();
    for (int32_t q = 0; q < mesh.GetPCount(); ++q)
        for (const int32_t c : {0, 1, 2, 0, 2, 3}) indices.push_back(uint32_t(mesh.GetPolygonVertex(q, c)));
}

// The four viewports of configuration 5 on the program's canvas, framed on the torus as the
// saved project frames them, in a GL window of this process (never mapped, so the program's
// window is never exposed by it).
class BareDraw {
public:
    explicit BareDraw(const Program& program) : W(program.CanvasW()), H(program.CanvasH()), Window(W, H)
    {
        KVX_WorkerManager& m = *Engine.Managers;
        Object = m.ObjectManager->NewObject();
        FillMillionQuadTorus(Object->CreateMesh());
        m.ObjectManager->SetCurrentObject(Object);
        if (!Window.Ready) return;
        std::vector<float> positions, normals;
        std::vector<uint32_t> indices;
        TorusTriangles(*Object->Mesh, positions, normals, indices);
        Triangles = std::make_unique<LitTriangleBuffers>(positions, normals, indices);
    }
    bool Ready() const { return Triangles != nullptr; }

    // Each draw's time, the torus drawn whole into each rectangle, ended by glFinish.
    void Draw(int draws, std::vector<long>& times)
    {
        KVX_WorkerManager& m = *Engine.Managers;
        const int column = std::min(W / 4, H / 3) / 8 * 8;
        // Canvas rectangles, y from the top: the main viewport right of the column of three.
        const int rects[4][4] = {{column, 0, W - column, H},
                                 {0, 0, column, column},
                                 {0, column, column, column},
                                 {0, 2 * column, column, column}};
        for (int draw = 0; draw < draws; ++draw) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glFinish();
            const auto begun = std::chrono::steady_clock::now();
            for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
                KVX_Viewport& v = *m.ViewportManager->GetViewport(i);
                const int* r = rects[i];
                v.SetViewportRect(r[0], r[1], r[2], r[3]);
                v.FrameView(Object, 2);
                float boxMin[3], boxMax[3];
                m.ViewportManager->GetSceneBounds(&v, boxMin, boxMax);
                v.SetupProjection(boxMin, boxMax);
                DrawLitTriangles(r[0], H - r[1] - r[3], r[2], r[3], v.ProjectionMatrix.m, v.ModelViewMatrix.m,
                                 *Triangles);
            }
            glFinish();
            times.push_back(long(
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun).count()));
            glXSwapBuffers(Window.Dpy, Window.Win);
        }
    }

private:
    const int W, H;
    TestEngine Engine;
    KVX_Object* Object = nullptr;
    GLBenchWindow Window;
    std::unique_ptr<LitTriangleBuffers> Triangles;
};

// ==== the run ====

struct Figures {
    std::string Error;
    std::vector<long> Drag, Shown, Frames, FirstSecond, LastSecond, Hotkey, ToRead, ReadToDraw;
    std::vector<long> BareBefore, BareAfter; // microseconds
    long long ThreadsStarted = 0;
};

// The drag's samples: each raw motion shown by its swap; each swap's frame and the newest
// motion it shows.
void CollectDrag(const std::vector<raw_motions::RawEvent>& raw, const std::vector<LogLine>& lines, size_t from,
                 long long pressed, long long released, Figures& f)
{
    const std::vector<MotionShown> motions = EachRawMotionShown(raw, lines, from);
    if (motions.empty()) return;
    const unsigned long first = motions.front().XTime, last = motions.back().XTime;
    size_t swap = lines.size();
    for (auto m = motions.begin(); m != motions.end(); ++m) {
        f.Drag.push_back(m->Latency);
        if (Since(first, (long long)m->XTime) < 1000) f.FirstSecond.push_back(m->Latency);
        if (Since(m->XTime, (long long)last) < 1000) f.LastSecond.push_back(m->Latency);
        // The newest motion of each swap: the last one that swap shows.
        if (std::next(m) == motions.end() || std::next(m)->Swap != m->Swap) {
            f.Shown.push_back(m->Latency);
            f.ToRead.push_back(Since(m->XTime, m->Sent));
            f.ReadToDraw.push_back(long(lines[m->Swap].Begun - m->Sent));
            if (m->Swap != swap) f.Frames.push_back(long(lines[m->Swap].Swapped - lines[m->Swap].Begun));
            swap = m->Swap;
        }
    }
    f.ThreadsStarted += ThreadsStartedWhileHeld(lines, from, pressed, released);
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
    BareDraw bare(program);
    if (!bare.Ready()) {
        f.Error = "no GL window for the bare draw";
        return f;
    }

    // The drag: F3 makes the rotate navigator current, then one xdotool sends the motions,
    // relative ones (the test device's warps to a place make no raw motion).
    raw_motions::RawMotions raw;
    if (!raw.IsOpen()) {
        f.Error = "the display has no X input extension";
        return f;
    }
    Xdo("key F3");
    Xdo("mousemove --sync " + std::to_string(mx) + " " + std::to_string(my));
    WaitForQuiet(program, 1000, 30s);
    bare.Draw(BareDrawsEachSide, f.BareBefore);
    const size_t dragFrom = ReadFrameLog(program.FrameLogPath()).size();
    raw.Take();
    std::string moves = "mousedown 1";
    int x = mx, y = my;
    for (int i = 1; i <= DragSteps; ++i) {
        const double a = 2.0 * M_PI * i / 250.0, b = 2.0 * M_PI * i / 400.0;
        const int nx = mx + int(std::lround(150.0 * std::sin(a))), ny = my + int(std::lround(60.0 * std::sin(b)));
        moves += " mousemove_relative -- " + std::to_string(nx - x) + " " + std::to_string(ny - y) + " sleep " +
                 std::to_string(DragStepMs / 1000.0);
        x = nx, y = ny;
    }
    const long long pressed = NowMs();
    Xdo(moves);
    const long long released = NowMs();
    Xdo("mouseup 1");
    WaitForQuiet(program, 2000, 120s);
    bare.Draw(BareDrawsEachSide, f.BareAfter);
    CollectDrag(raw.Take(), ReadFrameLog(program.FrameLogPath()), dragFrom, pressed, released, f);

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
    state.counters["first_second_ms"] = Percentile(f.FirstSecond, 0.5);
    state.counters["last_second_ms"] = Percentile(f.LastSecond, 0.5);
    state.counters["samples"] = double(f.Drag.size());
    state.counters["frame_median_ms"] = frame;
    state.counters["frame_p99_ms"] = Percentile(f.Frames, 0.99);
    std::vector<long> bare = f.BareBefore;
    bare.insert(bare.end(), f.BareAfter.begin(), f.BareAfter.end());
    const double bareMs = Percentile(bare, 0.5) / 1000.0;
    state.counters["bare_draw_ms"] = bareMs;
    state.counters["bare_before_ms"] = Percentile(f.BareBefore, 0.5) / 1000.0;
    state.counters["bare_after_ms"] = Percentile(f.BareAfter, 0.5) / 1000.0;
    state.counters["frame_goal_ms"] = 1.2 * bareMs;
    state.counters["shown_median_ms"] = Percentile(f.Shown, 0.5);
    state.counters["goal_ms"] = frame + 16.0;
    state.counters["to_read_ms"] = Percentile(f.ToRead, 0.5);
    state.counters["read_to_draw_ms"] = Percentile(f.ReadToDraw, 0.5);
    state.counters["read_to_draw_p99_ms"] = Percentile(f.ReadToDraw, 0.99);
    state.counters["threads_started"] = double(f.ThreadsStarted);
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
