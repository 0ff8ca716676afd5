// The selection manager's commands on a 1000 x 1000 quad grid (a million quads), end to
// end: status line, the undo record, the mesh pass and SelectionChanged with its recount.
// Arguments: command, mode (0 vertices, 1 polygons), then the pool's workers (1: everything
// on the calling thread, the one-core figure). Baseline in the same run: a plain
// loop over the vertex-polygon table into scratch (one ring of largest values). Before
// timing, each command's result is checked against a plain reference on copies of the
// values; the counter "checksum" is the sum of the values after the command.
//
// Map of this file:
//   plain references on copies of the values
#include "scene/KVX_SelectionManager.h"

#include "bench/scene/QuadGridMesh.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/VirtualMemory.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "tests/support/HeldScene.h"
#include "tests/support/ScopedPool.h"
#include "tests/support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int32_t SelCmdBenchSide = 1000; // quads per row

struct SelCmdBenchWorld {
    SelCmdBenchWorld()
    {
        Engine = std::make_unique<TestEngine>();
        VirtualMemoryInit();
        auto* object = new KVX_Object();
        object->Mesh = MakeQuadGridMesh(SelCmdBenchSide, object);
        Mesh = object->Mesh.get();
        Mesh->RebuildTopology();
        Mesh->ResetWorkingVertices();
        Mesh->BuildOctree();
        Mesh->GetSelectionWeights().Resize(size_t(Mesh->GetVCount()));
        Engine->Managers->ObjectManager->AddObject(object);
    }
    ~SelCmdBenchWorld()
    {
        Engine->TearDown();
        VirtualMemoryShutdown();
    }
    KVX_SelectionManager& Manager() { return *Engine->Managers->SelectionManager; }
    std::unique_ptr<TestEngine> Engine;
    KVX_Mesh* Mesh = nullptr;
};

SelCmdBenchWorld& SelCmdWorld()
{
    return held_scene::Held<SelCmdBenchWorld>([] { return std::make_shared<SelCmdBenchWorld>(); });
}

// Bands of three rows of 0.6 and one of 0.2 in every ten rows, in both kinds.
void SelCmdResetBands(KVX_Mesh& mesh)
{
    const int32_t rowV = SelCmdBenchSide + 1;
    float* w = mesh.GetSelectionWeights().GetData();
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
        const int32_t row = v / rowV;
        w[v] = row % 10 < 3 ? 0.6f : (row % 10 == 3 ? 0.2f : 0.0f);
    }
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        const int32_t row = p / SelCmdBenchSide;
        mesh.GetPolygon(p).Selection = row % 10 < 3 ? 0.6f : (row % 10 == 3 ? 0.2f : 0.0f);
    }
}

std::vector<float> SelCmdValues(KVX_Mesh& mesh, int mode)
{
    std::vector<float> out;
    if (mode == 0) {
        const float* w = mesh.GetSelectionWeights().GetData();
        out.assign(w, w + mesh.GetVCount());
    } else {
        for (int32_t p = 0; p < mesh.GetPCount(); ++p) out.push_back(mesh.GetPolygon(p).Selection);
    }
    return out;
}

double SelCmdSum(const std::vector<float>& values)
{
    double sum = 0.0;
    for (float v : values) sum += v;
    return sum;
}

// ==== plain references on copies of the values ====

// One ring of the largest (or smallest, open borders reading 0) value.
void SelCmdPlainRing(KVX_Mesh& mesh, std::vector<float>& values, int mode, bool shrink)
{
    int32_t* const* around = mesh.GetVertexPolygonTable().Lists;
    const TWEMPolygon* polygons = mesh.GetPolygons();
    const TWEMVertexRecord* records = mesh.GetVertexRecords();
    auto pick = [shrink](float a, float b) { return shrink ? std::min(a, b) : std::max(a, b); };
    std::vector<float> next(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        float value = values[i];
        if (mode == 0) {
            if (shrink && (records[i].Flags & VertexBorder)) value = 0.0f;
            for (int32_t k = 1; k <= around[i][0]; ++k) {
                const TWEMPolygon& polygon = polygons[around[i][k]];
                for (int32_t c = 0; c < polygon.CornerCount; ++c) value = pick(value, values[size_t(polygon.Corners[c].Vertex)]);
            }
        } else {
            const TWEMPolygon& polygon = polygons[i];
            for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                const int32_t v = polygon.Corners[c].Vertex;
                if (shrink && (records[v].Flags & VertexBorder)) value = 0.0f;
                for (int32_t k = 1; k <= around[v][0]; ++k) value = pick(value, values[size_t(around[v][k])]);
            }
        }
        next[i] = value;
    }
    values.swap(next);
}

// The command's effect on the values of the leading kind; false for a command without one
// here (softening, whose mesh pass has its own benchmark and check).
bool SelCmdPlainReference(KVX_Mesh& mesh, int command, int mode, std::vector<float>& values)
{
    float largest = 0.0f;
    switch (command) {
    case 0: std::fill(values.begin(), values.end(), 1.0f); return true;
    case 1: std::fill(values.begin(), values.end(), 0.0f); return true;
    case 2:
        for (float& v : values) v = mode == 0 ? 1.0f - v : std::clamp(1.0f - v, 0.0f, 1.0f);
        return true;
    case 3:
        for (float& v : values) v = v >= (mode == 0 ? 0.299f : 0.0499f) ? 1.0f : 0.0f;
        return true;
    case 4:
        for (float v : values) largest = std::max(largest, v);
        for (float& v : values) v = mode == 0 ? v / largest : std::clamp(v / largest, 0.0f, 1.0f);
        return true;
    case 5: SelCmdPlainRing(mesh, values, mode, false); return true;
    case 6: SelCmdPlainRing(mesh, values, mode, true); return true;
    default: return false;
    }
}

using SelCmdRun = void (*)(KVX_SelectionManager&);
const SelCmdRun SelCmdCommands[] = {
    [](KVX_SelectionManager& m) { m.SelectAll(); },
    [](KVX_SelectionManager& m) { m.SelectNone(); },
    [](KVX_SelectionManager& m) { m.InvertSelection(); },
    [](KVX_SelectionManager& m) { m.HardenSelection(); },
    [](KVX_SelectionManager& m) { m.NormalizeSelection(); },
    [](KVX_SelectionManager& m) { m.GrowSelection(); },
    [](KVX_SelectionManager& m) { m.ShrinkSelection(); },
    [](KVX_SelectionManager& m) { m.SoftenSelection(); },
    // The switch to the other mode (argument mode is the one switched from).
    [](KVX_SelectionManager& m) {
        if (KVX_Mesh::GetSelectionMode() == KVX_Selection::VertexSelection)
            m.SetSelectionModeToPolygon();
        else
            m.SetSelectionModeToVertex();
    },
};
const char* const SelCmdNames[] = {"SelectAll", "SelectNone", "Invert", "Harden", "Normalize",
                                   "Grow",      "Shrink",     "Soften", "SwitchMode"};

// Fresh bands in the mode, the lists and the derived kind in step, no undo records.
void SelCmdPrepare(SelCmdBenchWorld& world, int mode)
{
    GetApplication()->SelectionMode = mode;
    SelCmdResetBands(*world.Mesh);
    world.Manager().SelectionChanged(false);
    world.Engine->Managers->UndoManager->ClearUndoList();
    world.Engine->Managers->UndoManager->ClearRedoList();
    ++world.Engine->App->RepaintCount;
}

void BM_SelectionCommandsBaselinePlainRing(benchmark::State& state)
{
    KVX_Mesh& mesh = *SelCmdWorld().Mesh;
    SelCmdResetBands(mesh);
    const int32_t n = mesh.GetVCount();
    int32_t* const* around = mesh.GetVertexPolygonTable().Lists;
    const TWEMPolygon* polygons = mesh.GetPolygons();
    const float* w = mesh.GetSelectionWeights().GetData();
    std::vector<float> scratch(static_cast<size_t>(n));
    for (auto _ : state) {
        for (int32_t v = 0; v < n; ++v) {
            float value = w[v];
            for (int32_t k = 1; k <= around[v][0]; ++k) {
                const TWEMPolygon& polygon = polygons[around[v][k]];
                for (int32_t c = 0; c < polygon.CornerCount; ++c) value = std::max(value, w[polygon.Corners[c].Vertex]);
            }
            scratch[size_t(v)] = value;
        }
        benchmark::DoNotOptimize(scratch.data());
        benchmark::ClobberMemory();
    }
    state.counters["checksum"] = SelCmdSum(scratch);
    state.SetItemsProcessed(int64_t(state.iterations()) * mesh.GetPCount());
}
BENCHMARK(BM_SelectionCommandsBaselinePlainRing)->Unit(benchmark::kMillisecond);

void BM_SelectionCommand(benchmark::State& state)
{
    SelCmdBenchWorld& world = SelCmdWorld();
    const int command = int(state.range(0));
    const int mode = int(state.range(1));
    state.SetLabel(std::string(SelCmdNames[command]) + (mode ? " polygons" : " vertices"));
    const ScopedPool pool(int32_t(state.range(2)));
    KVX_SelectionManager& manager = world.Manager();

    SelCmdPrepare(world, mode);
    std::vector<float> expected = SelCmdValues(*world.Mesh, mode);
    const bool checked = SelCmdPlainReference(*world.Mesh, command, mode, expected);
    SelCmdCommands[command](manager);
    const std::vector<float> first = SelCmdValues(*world.Mesh, mode);
    if (checked && first != expected) {
        state.SkipWithError("the command differs from its plain reference");
        return;
    }
    // Undone, the first run gives the bands back.
    ++world.Engine->App->RepaintCount;
    world.Engine->Managers->UndoManager->Undo();
    GetApplication()->SelectionMode = mode;
    std::vector<float> bands = SelCmdValues(*world.Mesh, mode);
    SelCmdResetBands(*world.Mesh);
    if (bands != SelCmdValues(*world.Mesh, mode)) {
        state.SkipWithError("undo did not give the selection back");
        return;
    }

    for (auto _ : state) {
        state.PauseTiming();
        SelCmdPrepare(world, mode);
        state.ResumeTiming();
        SelCmdCommands[command](manager);
    }
    state.counters["checksum"] = SelCmdSum(SelCmdValues(*world.Mesh, KVX_Mesh::GetSelectionMode()));
    state.counters["selected"] = double(manager.GetSelectedCount());
    state.SetItemsProcessed(int64_t(state.iterations()) * world.Mesh->GetPCount());
    SelCmdPrepare(world, 0);
}
BENCHMARK(BM_SelectionCommand)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 8, 1), {0, 1}, {1, 8}})
    ->ArgNames({"command", "mode", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
