// A chisel drag's input-to-picture latency in the real program, under the X display (Xvfb
// with Mesa's software renderer) with real X input from xdotool, against the rotate
// navigator's drag in the same run: the figure of about 100000 quads (bench/mesh/
// FigureLikeMesh.h), and the symmetric capsule of a million quads stood upright (bench/
// scene/SymmetricMeshes.h). A new morph and the bulge chisel are chosen by user hotkeys
// ('M', 'K'), then vertical drags over the middle of the main viewport, a motion every
// ChiselStepMs; then the same drags with the rotate navigator (F3). Each motion's sample
// runs from its X event time to the return of the first swap after the drag position it
// belongs to reached the engine (gui/FrameLog.h).
//   ChiselLatency/Figure100k, ChiselLatency/Capsule1M. Counters: median_ms, p99_ms;
//   navigator_median_ms, navigator_p99_ms; goal_median_ms and goal_p99_ms, 1.25 x the
//   navigator's; samples, navigator_samples.
// Needs DISPLAY and xdotool; skipped without them. Built, not run, in CI.
//
// Map of this file:
//   the figures
//   the drags
//   the numbers
#include "ProgramRun.h"

#include "bench/scene/SymmetricMeshes.h"
#include "core/HotkeyInfo.h"
#include "core/KVX_Application.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_WorkerManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_SymmetryManager.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace latency;

constexpr int ChiselMotions = 40, ChiselStepMs = 10;
constexpr int DragsPerTool = 8;
constexpr int NewMorphKey = 'M', ChiselKey = 'K';

// ==== the figures ====

// The user's hotkeys for a new morph and the bulge chisel, saved into the user folder with
// the program's own writer.
bool SaveSculptingHotkeys(KVX_WorkerManager& m, const std::string& userFolder)
{
    KVX_Application* app = GetApplication();
    if (!app || !m.HotkeyManager) return false;
    const std::string engineFolder = app->UserFolder;
    app->UserFolder = userFolder;
    HotkeyInfo* morph = m.HotkeyManager->GetHotkey(NewMorphKey, 0, true);
    morph->Desc = morph->EventCommand = "CreateNewMorph";
    morph->BuildDisplayText();
    HotkeyInfo* chisel = m.HotkeyManager->GetHotkey(ChiselKey, 0, true);
    chisel->Desc = chisel->EventCommand = "SetCurrentTool";
    chisel->AuxName01 = "Bulge Chisel";
    chisel->BuildDisplayText();
    m.HotkeyManager->SaveHotkeys();
    app->UserFolder = engineFolder;
    return std::filesystem::exists(userFolder + "Hotkeys.ini");
}

bool FillFigure(KVX_WorkerManager& m, KVX_Object& object, const std::string& userFolder)
{
    return FillFigureLikeMesh(m, object) && SaveSculptingHotkeys(m, userFolder);
}

// The capsule's axis turned from z to y and its polygons facing out: its side shows.
bool FillCapsule(KVX_WorkerManager& m, KVX_Object& object, const std::string& userFolder)
{
    object.Mesh = MakeSymmetricCapsule(1001, 1000, 0.0f, &object);
    KVX_Mesh& mesh = *object.Mesh;
    if (m.SymmetryManager) m.SymmetryManager->CreateCalculator(&mesh);
    float* p = mesh.GetBasePositions().GetData();
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
        const float y = p[3 * v + 1];
        p[3 * v + 1] = p[3 * v + 2];
        p[3 * v + 2] = -y;
    }
    ReverseWinding(mesh);
    mesh.ResetWorkingVertices();
    mesh.RecomputeNormals(false);
    mesh.BuildOctree();
    return SaveSculptingHotkeys(m, userFolder);
}

// ==== the drags ====

// A vertical drag over the main viewport's middle; its motions' latencies are appended.
bool MeasuredDrag(const Program& program, std::vector<long>& samples)
{
    const int x = program.MainX(), top = program.MainY() - program.CanvasH() / 6,
              bottom = program.MainY() + program.CanvasH() / 6;
    Xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(top));
    if (!WaitForQuiet(program, 1500, 120s)) return false;
    const size_t from = ReadFrameLog(program.FrameLogPath()).size();
    long long pressed = 0, released = 0;
    SendVerticalDrag(x, top, bottom, ChiselMotions, ChiselStepMs, pressed, released);
    if (!WaitForQuiet(program, 1500, 120s)) return false;
    const std::vector<long> shown =
        MotionToSwapLatencies(ReadFrameLog(program.FrameLogPath()), from, pressed, released);
    samples.insert(samples.end(), shown.begin(), shown.end());
    return true;
}

struct ChiselFigures {
    std::string Error;
    std::vector<long> Chisel, Navigator;
};

ChiselFigures MeasureChisel(const std::string& name, bool (*fill)(KVX_WorkerManager&, KVX_Object&, const std::string&))
{
    ChiselFigures f;
    const std::string home = PrepareHome(name, f.Error);
    if (home.empty()) return f;
    const std::string project = home + "/project/sculpt.velvoraPrism";
    const std::string userFolder = home + "/config/velvoraPrism/";
    if (!SaveProject(project, [&](KVX_WorkerManager& m, KVX_Object& object) { return fill(m, object, userFolder); })) {
        f.Error = "the figure's project was not saved";
        return f;
    }
    Program program;
    if (!program.StartAndSettle(home, project, f.Error)) return f;
    Xdo("key m k");
    // The first drag warms the caches and compiles the display lists: not measured.
    std::vector<long> warm;
    if (!MeasuredDrag(program, warm)) {
        f.Error = "the first chisel drag did not come to rest";
        return f;
    }
    for (int i = 0; i < DragsPerTool; ++i)
        if (!MeasuredDrag(program, f.Chisel)) {
            f.Error = "a chisel drag did not come to rest";
            return f;
        }
    Xdo("key F3");
    warm.clear();
    MeasuredDrag(program, warm);
    for (int i = 0; i < DragsPerTool; ++i)
        if (!MeasuredDrag(program, f.Navigator)) {
            f.Error = "a navigator drag did not come to rest";
            return f;
        }
    program.Stop();
    std::filesystem::remove_all(home);
    if (f.Chisel.empty()) f.Error = "no chisel motion reached a swap";
    else if (f.Navigator.empty()) f.Error = "no navigator motion reached a swap";
    return f;
}

// ==== the numbers ====

void ReportChisel(benchmark::State& state, const ChiselFigures& f)
{
    for (auto _ : state) {
    }
    if (!f.Error.empty()) {
        state.SkipWithError(f.Error.c_str());
        return;
    }
    const double navigatorMedian = Percentile(f.Navigator, 0.5), navigatorP99 = Percentile(f.Navigator, 0.99);
    state.counters["median_ms"] = Percentile(f.Chisel, 0.5);
    state.counters["p99_ms"] = Percentile(f.Chisel, 0.99);
    state.counters["navigator_median_ms"] = navigatorMedian;
    state.counters["navigator_p99_ms"] = navigatorP99;
    state.counters["goal_median_ms"] = 1.25 * navigatorMedian;
    state.counters["goal_p99_ms"] = 1.25 * navigatorP99;
    state.counters["samples"] = double(f.Chisel.size());
    state.counters["navigator_samples"] = double(f.Navigator.size());
}

void BM_ChiselLatencyFigure(benchmark::State& state)
{
    static const ChiselFigures f = MeasureChisel("vp_chisel_latency_figure", FillFigure);
    ReportChisel(state, f);
}
BENCHMARK(BM_ChiselLatencyFigure)->Name("ChiselLatency/Figure100k")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChiselLatencyCapsule(benchmark::State& state)
{
    static const ChiselFigures f = MeasureChisel("vp_chisel_latency_capsule", FillCapsule);
    ReportChisel(state, f);
}
BENCHMARK(BM_ChiselLatencyCapsule)->Name("ChiselLatency/Capsule1M")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
