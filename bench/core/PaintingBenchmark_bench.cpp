// The program's own painting benchmark (command 1033), one run per iteration: a dab of the
// current touch-up brush (Size 0.05) at a random point of an 800 x 800 view of the figure
// of about 100000 quads with a 2048 x 2048 colour map, inside the paint bracket. Baseline
// in the same run: the same command with no paint brush current, which times the bracket
// alone. Each reports the command's own figure (the average the main frame's title shows,
// whole milliseconds per run) beside the wall time per iteration.
//
// Map of this file:
//   scene       the engine, the figure, the view and the brush
//   the runs    the dab and its baseline
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "bench/core/BenchEngine.h"
#include "bench/mesh/FigureLikeMesh.h"
#include "bench/scene/FigureView.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "brushes/TOverlay_Workhorse.h"
#include "core/CommandHandlers.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/EventQueue.h"
#include "foundation/Random.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_ToolManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

// Named: the program's files share units.
namespace painting_benchmark {

// ==== scene ====

constexpr int32_t kMapSide = 2048;
constexpr int32_t kViewSide = 800;
constexpr int32_t kPaintBenchmarkEvent = 1033;

class BenchDabBrush : public KVX_TouchupBrush {
public:
    BenchDabBrush()
    {
        SetFirstType(0);
        SetLastType(43);
        SetTypeIndex(0);
    }
};

class DabWorld {
public:
    DabWorld()
    {
        VirtualMemoryInit();
        KVX_Mesh::GetAffectedLists();
        BuildBlendTables();
        BuildGammaTable();
        KVX_WorkerManager& managers = Managers();
        View = &ShowFigureInMainViewport(*managers.ViewportManager, kViewSide);
        View->DisplayMode = 3;
        SetCurrentViewMatrix(View->ModelViewProjection.m);

        Object = new KVX_Object();
        Figure = MakeFigureLikeMesh(1.0f, Object);
        Object->Mesh = std::move(Figure.Mesh);
        Map = figure_like_mesh::MakeImage(Figure, kMapSide, false);
        KVX_Mesh& mesh = *Object->Mesh;
        mesh.GetMaterialMaps()[0]->MapSourceID = Map->GetID();
        managers.ObjectManager->AddObject(Object);
        managers.ObjectManager->SetCurrentObject(Object);
        mesh.RebuildTopology();
        mesh.ResetWorkingVertices();
        mesh.RecomputeNormals(false);
        mesh.BuildOctree();
        managers.CullingManager->SetCullingMethod(0);
        managers.BrushShapeManager->LoadDefaultShape(false);
        StartOverlayPainter();
        Brush.SetSize(0.05f);
        Brush.SetStrength(1.0f);
        Brush.SetHardness(0.0f);
        Brush.SetDensity(1.0f);
        // The dabs' view, as the software renderer draws it.
        KVX_Renderer4 renderer;
        KVX_Renderer4State& state = *View->r4s;
        state.Reset(View);
        state.RendererKind = KVX_Renderer4State::SoftwareKind;
        state.DisplayMode = 4;
        state.MakeUnlitCopy = true;
        renderer.RenderViewport(&state);
        renderer.WaitForRenderThread();
        SeedRandom(1033);
    }
    ~DabWorld()
    {
        KVX_WorkerManager& managers = Managers();
        managers.UndoManager->ClearUndoList();
        managers.ToolManager->CurrentTool = nullptr;
        StopOverlayPainter();
        managers.ObjectManager->DeleteAllObjects();
        Figure = FigureLikeMesh();
        VirtualMemoryShutdown();
    }
    KVX_WorkerManager& Managers() { return *Engine.Managers; }

    // One run of the command, as the pump runs it; the repost a first request makes is
    // dropped (the runs are past the first hundred).
    void Run()
    {
        WEMEvent run(kPaintBenchmarkEvent);
        HandleSceneCommand(&run);
        while (PopEvent()) {
        }
    }
    // The map's bytes that differ from the untouched grey.
    int64_t PaintedBytes()
    {
        const unsigned char* p = Map->GetPixels();
        return std::count_if(p, p + size_t(kMapSide) * kMapSide * 3, [](unsigned char b) { return b != 128; });
    }

    // First: the brush takes the application's colours when it is made.
    TestEngine& Engine = BenchEngine();
    KVX_Viewport* View = nullptr;
    KVX_Object* Object = nullptr;
    FigureLikeMesh Figure;
    TWEMMaterialMapSource* Map = nullptr;
    BenchDabBrush Brush;
};

// Made after the engine, so it goes first at the end.
DabWorld& World()
{
    static DabWorld world;
    return world;
}

// ==== the runs ====

void RunCommand(benchmark::State& state, bool dab)
{
    DabWorld& world = World();
    KVX_WorkerManager& managers = world.Managers();
    managers.ToolManager->CurrentTool = dab ? &world.Brush : nullptr;
    PaintBenchmark = PaintBenchmarkTotals{0, 100};
    int32_t runs = 0;
    for (auto _ : state) {
        world.Run();
        if (++runs % 50 == 0) {
            state.PauseTiming();
            managers.UndoManager->ClearUndoList();
            state.ResumeTiming();
        }
    }
    const int32_t measured = PaintBenchmark.Runs - 100;
    state.counters["command_ms"] = measured > 0 ? double(PaintBenchmark.TotalMilliseconds) / measured : 0.0;
    if (dab && world.PaintedBytes() == 0) state.SkipWithError("no dab reached the map");
    managers.UndoManager->ClearUndoList();
    managers.ToolManager->CurrentTool = nullptr;
}

void BM_PaintingBenchmarkDab(benchmark::State& state)
{
    RunCommand(state, true);
}
void BM_PaintingBenchmarkBracketBaseline(benchmark::State& state)
{
    RunCommand(state, false);
}

} // namespace painting_benchmark

using painting_benchmark::BM_PaintingBenchmarkBracketBaseline;
using painting_benchmark::BM_PaintingBenchmarkDab;

BENCHMARK(BM_PaintingBenchmarkBracketBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintingBenchmarkDab)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);
