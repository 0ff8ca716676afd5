// A paint stroke's input-to-picture latency in the real program, under the X display (Xvfb
// with Mesa's software renderer) with real X input from xdotool: a figure of about 100000
// quads (bench/mesh/FigureLikeMesh.h) whose body paints on a 4096 x 4096 colour map, shown
// in the colour channel; the paint brush chosen by a user hotkey ('B'), then 20-motion
// vertical drags over the torso in the main viewport, a motion every StrokeStepMs. Each
// motion's sample runs from its X event time to the return of the first swap whose frame
// copied the overlay holding its stroke point's dabs (gui/FrameLog.h: 'p', 'a', 'c').
//   StrokeLatency/Program: strokes on a view whose culling is done.
//   StrokeLatency/AfterViewChange: each stroke straight after a view change (Down or Up,
//     the front and back views), while the culling pass it starts runs.
// Counters: median_ms, p99_ms; apply_median_ms, the painter's stamping time of a motion's
// dabs in the same run; goal_median_ms, one 16 ms tick plus that; goal_p99_ms, two ticks;
// the parts of a sample's way: to_point_ms (X event to the brush), to_stamp_ms (to the
// painter's stamp), to_copy_ms (to the frame's overlay copy); samples, unshown (motions
// whose dabs no overlay copy held before the release), shared_index (motions whose overlay
// point carried the previous motion's stroke point: the pointer sampler added none
// between them, so they are not timed), dabs_per_stroke; passes, the culling passes that
// ended after a press, and in_pass, the samples whose way overlapped one (FrameLog's 'u');
// threads_started, the threads the program started between each stroke's first and last
// swap (none is the goal); release_threads_started, those it started from the last swap
// before each release to the stroke's rest, where the release paints the maps.
// Needs DISPLAY and xdotool; skipped without them. Built, not run, in CI.
//
// Map of this file:
//   the figure
//   the strokes
//   the figures
#include "ProgramRun.h"

#include "bench/mesh/FigureLikeMesh.h"
#include "core/HotkeyInfo.h"
#include "core/KVX_Application.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_WorkerManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace latency;

constexpr int StrokeMapSide = 4096;
constexpr int StrokeMotions = 20, StrokeStepMs = 10;
constexpr int StrokesPerRun = 12;
constexpr int PaintBrushKey = 'B';
constexpr int TextureChannelDisplayMode = 3;

// ==== the figure ====

// The figure with its maps in the map manager (the body's colour map grown to 4096 x 4096),
// every viewport showing the colour channel; the user's hotkey for the paint brush saved
// into the user folder with the program's own writer.
bool FillStrokeFigure(KVX_WorkerManager& m, KVX_Object& object, const std::string& userFolder)
{
    const bool filled = FillFigureLikeMesh(m, object, [](FigureLikeMesh& figure) {
        TWEMMaterialMapSource* colour = figure.Images.front().get();
        colour->SetSize(StrokeMapSide, StrokeMapSide, 3);
        unsigned char* texels = colour->GetPixels();
        if (!texels) return false;
        for (size_t i = 0; i < size_t(StrokeMapSide) * StrokeMapSide * 3; ++i) texels[i] = 128;
        return true;
    });
    if (!filled) return false;
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        KVX_Viewport* viewport = m.ViewportManager->GetViewport(i);
        viewport->UnlockView();
        viewport->SetMaterialChannelName("Color");
        viewport->DisplayMode = TextureChannelDisplayMode;
    }

    KVX_Application* app = GetApplication();
    if (!app || !m.HotkeyManager) return false;
    const std::string engineFolder = app->UserFolder;
    app->UserFolder = userFolder;
    HotkeyInfo* key = m.HotkeyManager->GetHotkey(PaintBrushKey, 0, true);
    key->Desc = "SetCurrentTool";
    key->EventCommand = "SetCurrentTool";
    key->AuxName01 = "Paint Brush";
    key->BuildDisplayText();
    m.HotkeyManager->SaveHotkeys();
    app->UserFolder = engineFolder;
    return std::filesystem::exists(userFolder + "Hotkeys.ini");
}

// ==== the strokes ====

struct StrokeRun {
    std::vector<long> Latency, Apply, ToPoint, ToStamp, ToCopy;
    int Unshown = 0, SharedIndex = 0, Dabs = 0, Strokes = 0, InPass = 0, Passes = 0;
    long long ThreadsStarted = 0;
    long long ReleaseThreadsStarted = 0;
};

struct StrokeFigures {
    std::string Error;
    StrokeRun Settled, AfterViewChange;
};

// One stroke's samples from the log lines from `from` on: the motions between the press and
// the release, each tied to the stroke point made by the first drag position sent that
// holds it (DragSends: a pointer read may come before the motion's own event), shown by
// the swap after the first overlay copy holding that point.
void CollectStroke(const std::vector<LogLine>& lines, size_t from, long long pressed, long long released,
                   StrokeRun& run)
{
    struct Motion {
        unsigned long XTime;
        int Index = -1;
        long long Queued = 0, Stamped = 0, Copied = 0;
    };
    std::vector<Motion> waiting, sent, awaiting;
    std::map<int, long long> applyMicros, stampedAt;
    int copied = -1, lastIndex = 0; // the press queued point 0
    long long copiedAt = 0;
    std::vector<std::pair<long long, long long>> passes;
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].Kind == 'u' && lines[i].Time >= pressed) passes.emplace_back(lines[i].Begun, lines[i].Time);
    run.Passes += int(passes.size());
    for (size_t i = from; i < lines.size(); ++i) {
        const LogLine& l = lines[i];
        if (l.Kind == 'm' && Since((unsigned long)pressed, (long long)l.XTime) >= 0 &&
            Since(l.XTime, released + 100) >= 0)
            waiting.push_back({l.XTime});
    }
    const std::vector<DragSend> sends = DragSends(lines, from);
    size_t nextSend = 0;
    for (size_t i = from; i < lines.size(); ++i) {
        const LogLine& l = lines[i];
        if (nextSend < sends.size() && sends[nextSend].Line == i) {
            const DragSend& send = sends[nextSend++];
            // The motions come in X time order: those the send holds lead the list.
            auto held = waiting.begin();
            while (held != waiting.end() && Holds(send, held->XTime)) ++held;
            sent.insert(sent.end(), waiting.begin(), held);
            waiting.erase(waiting.begin(), held);
        } else if (l.Kind == 'p') {
            // A point the previous motion's overlay point already carried says nothing of
            // this motion's own dab: those motions are counted, not timed.
            if (l.Index <= lastIndex) run.SharedIndex += int(sent.size());
            else
                for (Motion& m : sent) {
                    m.Index = l.Index;
                    m.Queued = l.Time;
                    awaiting.push_back(m);
                }
            lastIndex = std::max(lastIndex, l.Index);
            sent.clear();
        } else if (l.Kind == 'a') {
            applyMicros[l.Index] += l.Micros;
            stampedAt[l.Index] = l.Time;
            ++run.Dabs;
        } else if (l.Kind == 'c') {
            copied = std::max(copied, l.Index);
            copiedAt = l.Time;
        } else if (l.Kind == 's') {
            for (auto m = awaiting.begin(); m != awaiting.end();) {
                if (m->Index > copied) {
                    ++m;
                    continue;
                }
                run.Latency.push_back(Since(m->XTime, l.Swapped));
                const long long shownAt = l.Swapped, movedAt = shownAt - run.Latency.back();
                for (const auto& [begun, ended] : passes)
                    if (begun <= shownAt && ended >= movedAt) {
                        ++run.InPass;
                        break;
                    }
                run.ToPoint.push_back(Since(m->XTime, m->Queued));
                // A point whose own dabs were spaced out is shown by a later point's.
                auto stamped = stampedAt.lower_bound(m->Index);
                if (stamped != stampedAt.end()) {
                    run.ToStamp.push_back(Since(m->XTime, stamped->second));
                    run.Apply.push_back(long(applyMicros[stamped->first]));
                }
                run.ToCopy.push_back(Since(m->XTime, copiedAt));
                m = awaiting.erase(m);
            }
        }
    }
    run.Unshown += int(awaiting.size() + sent.size() + waiting.size());
    run.ThreadsStarted += ThreadsStartedWhileHeld(lines, from, pressed, released);
    run.ReleaseThreadsStarted += ThreadsStartedAfterRelease(lines, from, released);
    ++run.Strokes;
}

// A vertical drag over the torso in the main viewport, one motion every StrokeStepMs.
bool Stroke(const Program& program, StrokeRun* run, const std::string& keyBefore)
{
    const int x = program.MainX(), top = program.MainY() - program.CanvasH() / 4, bottom = program.MainY();
    Xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(top));
    if (!WaitForQuiet(program, 1500, 120s)) return false;
    const size_t from = ReadFrameLog(program.FrameLogPath()).size();
    if (!keyBefore.empty()) {
        // The view change lands before the press: a press first would hold the camera and
        // the posted preset view would find it held.
        Xdo("key " + keyBefore);
        const long key = WaitForLine(
            program, from, [](const LogLine& l) { return l.Kind == 'k'; }, 30s);
        if (key < 0 || WaitForLine(
                           program, size_t(key), [](const LogLine& l) { return l.Kind == 's'; }, 30s) < 0)
            return false;
    }
    long long pressed = 0, released = 0;
    SendVerticalDrag(x, top, bottom, StrokeMotions, StrokeStepMs, pressed, released);
    if (!WaitForQuiet(program, 1500, 120s)) return false;
    if (run) CollectStroke(ReadFrameLog(program.FrameLogPath()), from, pressed, released, *run);
    return true;
}

StrokeFigures MeasureStrokes()
{
    StrokeFigures f;
    const std::string home = PrepareHome("vp_stroke_latency_bench", f.Error);
    if (home.empty()) return f;
    const std::string project = home + "/project/figure.velvoraPrism";
    const std::string userFolder = home + "/config/velvoraPrism/";
    if (!SaveProject(project, [&](KVX_WorkerManager& m, KVX_Object& object) {
            return FillStrokeFigure(m, object, userFolder);
        })) {
        f.Error = "the figure's project was not saved";
        return f;
    }
    Program program;
    if (!program.StartAndSettle(home, project, f.Error)) return f;
    Xdo("key b");
    // The first stroke runs the first culling pass and warms the caches: not measured.
    if (!Stroke(program, nullptr, "")) {
        f.Error = "the first stroke did not come to rest";
        return f;
    }
    for (int i = 0; i < StrokesPerRun; ++i)
        if (!Stroke(program, &f.Settled, "")) {
            f.Error = "a stroke did not come to rest";
            return f;
        }
    for (int i = 0; i < StrokesPerRun; ++i)
        if (!Stroke(program, &f.AfterViewChange, i % 2 ? "Down" : "Up")) {
            f.Error = "a stroke after a view change did not come to rest";
            return f;
        }
    program.Stop();
    std::filesystem::remove_all(home);
    if (f.Settled.Latency.empty() || f.AfterViewChange.Latency.empty()) f.Error = "no stroke's dab reached a swap";
    return f;
}

const StrokeFigures& StrokesMeasured()
{
    static const StrokeFigures figures = MeasureStrokes();
    return figures;
}

// ==== the figures ====

void ReportStrokes(benchmark::State& state, const StrokeRun StrokeFigures::*which)
{
    const StrokeFigures& f = StrokesMeasured();
    for (auto _ : state) {
    }
    if (!f.Error.empty()) {
        state.SkipWithError(f.Error.c_str());
        return;
    }
    const StrokeRun& run = f.*which;
    const double apply = Percentile(run.Apply, 0.5) / 1000.0;
    state.counters["median_ms"] = Percentile(run.Latency, 0.5);
    state.counters["p99_ms"] = Percentile(run.Latency, 0.99);
    state.counters["apply_median_ms"] = apply;
    state.counters["goal_median_ms"] = 16.0 + apply;
    state.counters["goal_p99_ms"] = 32.0;
    state.counters["to_point_ms"] = Percentile(run.ToPoint, 0.5);
    state.counters["to_stamp_ms"] = Percentile(run.ToStamp, 0.5);
    state.counters["to_copy_ms"] = Percentile(run.ToCopy, 0.5);
    state.counters["samples"] = double(run.Latency.size());
    state.counters["unshown"] = run.Unshown;
    state.counters["shared_index"] = run.SharedIndex;
    state.counters["in_pass"] = run.InPass;
    state.counters["passes"] = run.Passes;
    state.counters["dabs_per_stroke"] = run.Strokes ? double(run.Dabs) / run.Strokes : 0.0;
    state.counters["threads_started"] = double(run.ThreadsStarted);
    state.counters["release_threads_started"] = double(run.ReleaseThreadsStarted);
}

void BM_StrokeLatency(benchmark::State& state)
{
    ReportStrokes(state, &StrokeFigures::Settled);
}
BENCHMARK(BM_StrokeLatency)->Name("StrokeLatency/Program")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StrokeLatencyAfterViewChange(benchmark::State& state)
{
    ReportStrokes(state, &StrokeFigures::AfterViewChange);
}
BENCHMARK(BM_StrokeLatencyAfterViewChange)
    ->Name("StrokeLatency/AfterViewChange")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
