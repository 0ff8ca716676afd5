// From the pen's release to the changed texture: the stages of a touch-up stroke on a
// figure of about 100000 (and 1000000) quads with a 4096 x 4096 colour map, for a brush
// of size 0.1 and one of size 0.5 (its tip half the view wide), each against a baseline
// measured in the same run:
//   the paint bracket         BeforePaint, AfterPaint
//   the polygon collection    against a plain loop doing the same view test on the same
//                             candidate polygons, a plain visit of them, and the same loop
//                             over the whole mesh
//   the brush tile projection MapMeshTriangle per triangle and style, against a plain
//                             row-vector transform of the same corners
//   the kernels' stand-in     the plain-colour rasterizer instance filling the collected
//                             triangles through the row locks on 8 workers
//   the undo blocks           against memcpy of the same bytes, per marked tile
//   the whole road            every stage in turn, against the 16 ms of a frame
// The pre-stroke snapshot of the map, which the stroke application takes before painting,
// is timed on its own.
//
// Map of this file:
//   scene           the engine, the figure, the viewport, the collected triangles and tiles
//   baselines       the plain loops, memcpy and new blocks the stages are measured against
//   stages          one benchmark per stage
//   the whole road  every stage in turn, and the registration
#include <benchmark/benchmark.h>

#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "bench/mesh/FigureLikeMesh.h"
#include "bench/scene/FigureView.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/KVX_StrokeTileGrid.h"
#include "brushes/PaintSnapshots.h"
#include "core/KVX_Application.h"
#include "core/KVX_Undo.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_Undo_Node_Paint.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/brushes/TestPaintBrush.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// ==== scene ====

constexpr int32_t kMapSide = 4096;
constexpr int32_t kWorkers = 8;
constexpr float kCentre[2] = {0.0f, 0.3f}; // the torso, in viewport coordinates
constexpr float kRadius[2] = {0.1f, 0.5f};
// The stroke application's tile grid: cells of 20000 / 512 texels.
constexpr int32_t kTileEdge = 20000 / 512;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

struct Triangle {
    int32_t Vertex[3];
    float UV[3][2];
};

// One figure in the one headless engine of the program.
class PaintBenchScene {
public:
    PaintBenchScene(TestEngine& engine, float scale) : Engine(engine)
    {
        KVX_WorkerManager& managers = *Engine.Managers;
        View = &ShowFigureInMainViewport(*managers.ViewportManager, 800);

        Object = new KVX_Object();
        Figure = MakeFigureLikeMesh(scale, Object);
        Object->Mesh = std::move(Figure.Mesh);
        Mesh = Object->Mesh.get();
        // The colour map of the body's materials becomes one of 4096 x 4096.
        Map = figure_like_mesh::MakeImage(Figure, kMapSide, false);
        Mesh->GetMaterialMaps()[0]->MapSourceID = Map->GetID();
        managers.ObjectManager->AddObject(Object);
        managers.ObjectManager->SetCurrentObject(Object);
        Mesh->RebuildTopology();
        Mesh->ResetWorkingVertices();
        Mesh->RecomputeNormals(false);
        Mesh->BuildOctree();
        managers.ToolManager->CurrentTool = &Brush;
        managers.CullingManager->SetCullingMethod(0);
        TakePaintSnapshots(*Map);
        Locks.Resize(kMapSide);
        for (int b = 0; b < 2; ++b) {
            Collect(b);
            const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
            Collected[b].assign(lists.Polygons, lists.Polygons + lists.PolygonCount);
            Triangles[b] = FanTriangles(Collected[b]);
            MarkTiles(b);
            Candidates[b] = CandidatesUnder(b);
        }
    }

    ~PaintBenchScene()
    {
        KVX_WorkerManager& managers = *Engine.Managers;
        managers.UndoManager->ClearUndoList();
        managers.UndoManager->ClearRedoList();
        managers.ToolManager->CurrentTool = nullptr;
        managers.ObjectManager->DeleteAllObjects();
    }

    KVX_UndoManager& Undo() { return *Engine.Managers->UndoManager; }
    KVX_ToolManager& Tools() { return *Engine.Managers->ToolManager; }
    KVX_BrushTileManager& Tiles() { return *Engine.Managers->BrushTileManager; }

    void SetStrokeBox(int brush)
    {
        Brush.StrokeBoundsMin = {kCentre[0] - kRadius[brush], kCentre[1] - kRadius[brush]};
        Brush.StrokeBoundsMax = {kCentre[0] + kRadius[brush], kCentre[1] + kRadius[brush]};
    }
    KVX_StrokeCollection Collect(int brush)
    {
        SetStrokeBox(brush);
        Mesh->PrepareAffectedBuffers();
        return Brush.CollectStrokePolygons(Mesh, View);
    }

    // The polygons of the octree nodes under the brush's box, in collection order.
    std::vector<int32_t> CandidatesUnder(int brush)
    {
        SetStrokeBox(brush);
        const float boxMin[2] = {Brush.StrokeBoundsMin.x, Brush.StrokeBoundsMin.y};
        const float boxMax[2] = {Brush.StrokeBoundsMax.x, Brush.StrokeBoundsMax.y};
        std::vector<TWEMOctreeNode<int>*> nodes;
        KVX_ViewportManager::CollectOctreeNodes(nodes, Mesh, View, Mesh->GetOctree(), false, false, true, boxMin,
                                                boxMax, false);
        const int32_t* visible = Mesh->GetVisiblePolygons();
        const int32_t count = Mesh->GetVisiblePolygonCount();
        std::vector<int32_t> out;
        for (const TWEMOctreeNode<int>* node : nodes)
            for (int32_t i = std::max(node->PolygonStart, 0); i < std::min(node->PolygonEnd, count); ++i)
                out.push_back(visible[i]);
        return out;
    }

    std::vector<Triangle> FanTriangles(const std::vector<int32_t>& polygons) const
    {
        std::vector<Triangle> out;
        const float* uv = Mesh->GetTextureCoordinates().GetData();
        for (const int32_t p : polygons) {
            const TWEMPolygon& polygon = Mesh->GetPolygon(p);
            for (int32_t k = 2; k < polygon.CornerCount; ++k) {
                Triangle t;
                const int32_t corners[3] = {0, k - 1, k};
                for (int c = 0; c < 3; ++c) {
                    const TWEMPolygonCorner& corner = polygon.Corners[corners[c]];
                    t.Vertex[c] = corner.Vertex;
                    t.UV[c][0] = uv[2 * size_t(corner.TVertex)];
                    t.UV[c][1] = uv[2 * size_t(corner.TVertex) + 1];
                }
                out.push_back(t);
            }
        }
        return out;
    }

    // As the stroke application marks them: every polygon's texture rectangle, widened by
    // two texels.
    void MarkTiles(int brush)
    {
        const int32_t columns = std::clamp(kMapSide / kTileEdge, 4, 512);
        Grid[brush].Reset(columns, columns);
        const float* uv = Mesh->GetTextureCoordinates().GetData();
        const float pad = 2.0f / float(kMapSide);
        for (const int32_t p : Collected[brush]) {
            const TWEMPolygon& polygon = Mesh->GetPolygon(p);
            float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
            for (int32_t c = 0; c < polygon.CornerCount; ++c)
                for (int a = 0; a < 2; ++a) {
                    lo[a] = std::min(lo[a], uv[2 * size_t(polygon.Corners[c].TVertex) + a] - pad);
                    hi[a] = std::max(hi[a], uv[2 * size_t(polygon.Corners[c].TVertex) + a] + pad);
                }
            const auto cell = [columns](float t, float nudge, int32_t extra) {
                return std::clamp(int32_t((t + nudge) * float(columns)) + extra, 0, columns);
            };
            for (int32_t y = cell(lo[1], -0.001f, 0); y < cell(hi[1], 0.001f, 1); ++y)
                for (int32_t x = cell(lo[0], -0.001f, 0); x < cell(hi[0], 0.001f, 1); ++x) Grid[brush].Mark(x, y);
        }
    }

    // The collected triangles into the map's RGBA stand-in, on 8 workers; each corner's
    // brush-image place from the tile projection.
    void Fill(int brush)
    {
        const std::vector<Triangle>& triangles = Triangles[brush];
        if (Dest.empty()) {
            Dest.assign(size_t(kMapSide) * kMapSide * 4, 0);
            Depth.assign(size_t(kMapSide) * kMapSide, 1.0f);
        }
        const float reference[3] = {0.0f, 0.3f, 0.0f};
        Pool.ParallelFor(int32_t(triangles.size()), [&](int32_t begin, int32_t end) {
            for (int32_t i = begin; i < end; ++i) {
                const Triangle& t = triangles[size_t(i)];
                KVX_RasterSetup s;
                float brushCorners[3][3];
                Tiles().MapMeshTriangle(Mesh, View, t.Vertex[0], t.Vertex[1], t.Vertex[2], brushCorners[0],
                                        brushCorners[1], brushCorners[2], reference);
                for (int k = 0; k < 3; ++k) {
                    s.DestCorners[k] = {t.UV[k][0] * kMapSide, t.UV[k][1] * kMapSide, 0.5f};
                    s.SourceCorners[k] = {brushCorners[k][0], brushCorners[k][1], brushCorners[k][2]};
                    s.CornerColors[k] = {0.8f, 0.3f, 0.2f, 1.0f};
                }
                s.DestWidth = s.DestRowWidth = s.DestHeight = kMapSide;
                s.DestPixels = s.SnapshotPixels = Dest.data();
                s.DestBytesPerPixel = 4;
                s.RowLocks = Locks.Sections();
                s.DepthCoverage = Depth.data();
                KVX_Renderer4::RasterizePlainColor(s);
            }
        });
    }

    TestEngine& Engine;
    FigureLikeMesh Figure; // its images outlive the object, deleted first
    TestPaintBrush Brush;
    KVX_Object* Object = nullptr;
    KVX_Mesh* Mesh = nullptr;
    KVX_Viewport* View = nullptr;
    TWEMMaterialMapSource* Map = nullptr;
    std::vector<int32_t> Collected[2], Candidates[2];
    std::vector<Triangle> Triangles[2];
    KVX_StrokeTileGrid Grid[2];
    TWEMThreadCruncher Pool{kWorkers};
    KVX_RowLockArray Locks;
    std::vector<uint8_t> Dest;
    std::vector<float> Depth;
};

// The engine and the figure in it; one figure at a time (the benchmarks of one size run
// together), the figure gone before the engine.
struct PaintBenchWorld {
    // Made in full here, so that everything it uses outlives it.
    PaintBenchWorld()
    {
        VirtualMemoryInit();
        // The affected lists the application frees at its end are process-wide.
        KVX_Mesh::GetAffectedLists();
        Engine = std::make_unique<TestEngine>();
        BuildBlendTables();
        BuildGammaTable();
    }
    ~PaintBenchWorld()
    {
        Scene.reset();
        Engine.reset();
        VirtualMemoryShutdown();
    }
    std::unique_ptr<TestEngine> Engine;
    std::unique_ptr<PaintBenchScene> Scene;
    int64_t Quads = 0;
};

// Scale 1: about 100000 quads; sqrt(10): about 1000000.
PaintBenchScene& SceneOf(int64_t quads)
{
    static PaintBenchWorld world;
    if (!world.Scene || world.Quads != quads) {
        world.Scene.reset();
        world.Scene = std::make_unique<PaintBenchScene>(*world.Engine, quads >= 1000000 ? std::sqrt(10.0f) : 1.0f);
        world.Quads = quads;
    }
    return *world.Scene;
}

// ==== baselines ====

// The view and visibility tests of the collection written as one plain loop: hidden and
// locked polygons out, and those whose projected corners lie wholly off the view.
int32_t PlainViewLoop(const KVX_Mesh& mesh, const int32_t* polygons, size_t count, const float* mvp, int32_t* out)
{
    const TWEMPolygon* records = mesh.GetPolygons();
    const int32_t* flags = mesh.GetPolygonFlags();
    const float* xyz = mesh.GetWorkingPositions().GetData();
    int32_t taken = 0;
    for (size_t i = 0; i < count; ++i) {
        const int32_t p = polygons[i];
        if (flags[p] & PolygonHiddenOrLocked) continue;
        const TWEMPolygon& polygon = records[p];
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (int32_t c = 0; c < polygon.CornerCount; ++c) {
            const float* q = xyz + 3 * size_t(polygon.Corners[c].Vertex);
            const float x = q[0] * mvp[0] + q[1] * mvp[4] + q[2] * mvp[8] + mvp[12];
            const float y = q[0] * mvp[1] + q[1] * mvp[5] + q[2] * mvp[9] + mvp[13];
            lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
            lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
        }
        if (hi[0] < -1.01f || hi[1] < -1.01f || lo[0] > 1.01f || lo[1] > 1.01f) continue;
        out[taken++] = p;
    }
    return taken;
}

void BM_PlainCandidateLoop(benchmark::State& state)
{
    PaintBenchScene& scene = SceneOf(state.range(0));
    const std::vector<int32_t>& candidates = scene.Candidates[state.range(1)];
    std::vector<int32_t> out(candidates.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainViewLoop(*scene.Mesh, candidates.data(), candidates.size(),
                                               scene.View->ModelViewProjection.m, out.data()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(candidates.size()));
    state.counters["candidates"] = double(candidates.size());
}

void BM_PlainCandidateVisit(benchmark::State& state)
{
    PaintBenchScene& scene = SceneOf(state.range(0));
    const std::vector<int32_t>& candidates = scene.Candidates[state.range(1)];
    const int32_t* flags = scene.Mesh->GetPolygonFlags();
    std::vector<int32_t> out(candidates.size());
    for (auto _ : state) {
        int32_t taken = 0;
        for (const int32_t p : candidates)
            if (!(flags[p] & PolygonHiddenOrLocked)) out[size_t(taken++)] = p;
        benchmark::DoNotOptimize(taken);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(candidates.size()));
}

void BM_WholeMeshLoop(benchmark::State& state)
{
    PaintBenchScene& scene = SceneOf(state.range(0));
    const int32_t* visible = scene.Mesh->GetVisiblePolygons();
    const size_t count = size_t(scene.Mesh->GetVisiblePolygonCount());
    std::vector<int32_t> out(count);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            PlainViewLoop(*scene.Mesh, visible, count, scene.View->ModelViewProjection.m, out.data()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}

void BM_PlainRowTransform(benchmark::State& state)
{
    PaintBenchScene& scene = SceneOf(state.range(0));
    const std::vector<Triangle>& triangles = scene.Triangles[1];
    const float* xyz = scene.Mesh->GetWorkingPositions().GetData();
    const float* m = scene.View->ModelViewProjection.m;
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Triangle& t : triangles) {
            float out[3][3];
            for (int c = 0; c < 3; ++c) {
                const float* p = xyz + 3 * size_t(t.Vertex[c]);
                for (int a = 0; a < 3; ++a) out[c][a] = p[0] * m[a] + p[1] * m[4 + a] + p[2] * m[8 + a] + m[12 + a];
            }
            benchmark::DoNotOptimize(out);
            sum += out[0][0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(triangles.size()));
}

// The rectangles the undo blocks of the brush cover, found once.
std::vector<KVX_PaintSnapshotRect> UndoRectsOf(PaintBenchScene& scene, int brush)
{
    KVX_StrokeTileGrid grid = scene.Grid[brush];
    KVX_Undo_Node_Paint undo;
    scene.Brush.RecordStrokeUndoBlocks(&undo, scene.Map, grid);
    std::vector<KVX_PaintSnapshotRect> rects;
    if (KVX_Undo_Node_Paint_Map* record = undo.GetMapRecord(scene.Map, false))
        for (const KVX_Undo_Node_Paint_SparceBlock* block : *record->Blocks)
            rects.push_back(
                {nullptr, nullptr, kMapSide, kMapSide, block->X, block->Y, block->GetWidth(), block->GetHeight()});
    return rects;
}

// What every store of the blocks does: a new buffer per rectangle and its rows copied.
void BM_NewBlocksCopy(benchmark::State& state)
{
    PaintBenchScene& scene = SceneOf(state.range(0));
    const std::vector<KVX_PaintSnapshotRect> rects = UndoRectsOf(scene, int(state.range(1)));
    const uint8_t* from = GetApplication()->PaintSnapshotRGB;
    int64_t bytes = 0;
    for (const KVX_PaintSnapshotRect& r : rects) bytes += int64_t(r.Width) * r.Height * 3;
    std::vector<uint8_t*> blocks(rects.size());
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (size_t i = 0; i < rects.size(); ++i) {
            const KVX_PaintSnapshotRect& r = rects[i];
            const size_t row = size_t(r.Width) * 3;
            blocks[i] = static_cast<uint8_t*>(MemAlloc(row * size_t(r.Height)));
            for (int32_t y = 0; y < r.Height; ++y)
                std::memcpy(blocks[i] + row * size_t(y), from + (size_t(r.Y + y) * kMapSide + size_t(r.X)) * 3, row);
        }
        state.SetIterationTime(Seconds(start));
        for (uint8_t* block : blocks) MemFree(block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["blocks"] = double(rects.size());
}

void BM_MemcpyBlockBytes(benchmark::State& state)
{
    PaintBenchScene& scene = SceneOf(state.range(0));
    // The bytes the undo blocks of the brush hold, measured once.
    KVX_StrokeTileGrid grid = scene.Grid[state.range(1)];
    KVX_Undo_Node_Paint undo;
    scene.Brush.RecordStrokeUndoBlocks(&undo, scene.Map, grid);
    const size_t bytes = std::min<size_t>(size_t(undo.GetMemorySize()), size_t(kMapSide) * kMapSide * 3);
    std::vector<uint8_t> to(bytes);
    const uint8_t* from = GetApplication()->PaintSnapshotRGB;
    for (auto _ : state) {
        std::memcpy(to.data(), from, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// ==== stages ====

void BM_BeforePaint(benchmark::State& state)
{
    PaintBenchScene& scene = SceneOf(state.range(0));
    int strokes = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        scene.Tools().BeforePaint("Paint");
        state.SetIterationTime(Seconds(start));
        scene.Tools().AfterPaint();
        if (++strokes % 1000 == 0) scene.Undo().ClearUndoList();
    }
    scene.Undo().ClearUndoList();
}

void BM_AfterPaint(benchmark::State& state)
{
    PaintBenchScene& scene = SceneOf(state.range(0));
    for (auto _ : state) scene.Tools().AfterPaint();
}

void BM_CollectStrokePolygons(benchmark::State& state)
{
    PaintBenchScene& scene = SceneOf(state.range(0));
    const int brush = int(state.range(1));
    int32_t taken = 0;
    for (auto _ : state) taken = scene.Collect(brush).Polygons;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.Candidates[brush].size()));
    state.counters["candidates"] = double(scene.Candidates[brush].size());
    state.counters["collected"] = double(taken);
}

void BM_MapMeshTriangle(benchmark::State& state)
{
    PaintBenchScene& scene = SceneOf(state.range(0));
    KVX_BrushTileManager& tiles = scene.Tiles();
    tiles.BrushTilingStyle = int(state.range(1));
    tiles.SetTileWidth(0.5f);
    tiles.SetTileHeight(0.5f);
    tiles.UpdateTileTransform(scene.View);
    const std::vector<Triangle>& triangles = scene.Triangles[1];
    const float reference[3] = {0.0f, 0.3f, 0.0f};
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Triangle& t : triangles) {
            float a[3], b[3], c[3];
            tiles.MapMeshTriangle(scene.Mesh, scene.View, t.Vertex[0], t.Vertex[1], t.Vertex[2], a, b, c, reference);
            benchmark::DoNotOptimize(a);
            benchmark::DoNotOptimize(b);
            benchmark::DoNotOptimize(c);
            sum += a[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    tiles.BrushTilingStyle = 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(triangles.size()));
}

void BM_PlainColourFill(benchmark::State& state)
{
    PaintBenchScene& scene = SceneOf(state.range(0));
    const int brush = int(state.range(1));
    for (auto _ : state) scene.Fill(brush);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.Triangles[brush].size()));
    state.counters["triangles"] = double(scene.Triangles[brush].size());
}

void BM_RecordStrokeUndoBlocks(benchmark::State& state)
{
    PaintBenchScene& scene = SceneOf(state.range(0));
    const int brush = int(state.range(1));
    uint64_t bytes = 0;
    for (auto _ : state) {
        KVX_StrokeTileGrid grid = scene.Grid[brush];
        auto undo = std::make_unique<KVX_Undo_Node_Paint>();
        const Clock::time_point start = Clock::now();
        scene.Brush.RecordStrokeUndoBlocks(undo.get(), scene.Map, grid);
        state.SetIterationTime(Seconds(start));
        bytes = undo->GetMemorySize();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["tiles"] = double(scene.Grid[brush].Marked.size());
    state.counters["ns_per_tile"] =
        benchmark::Counter(double(scene.Grid[brush].Marked.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PaintSnapshot(benchmark::State& state)
{
    PaintBenchScene& scene = SceneOf(state.range(0));
    for (auto _ : state) TakePaintSnapshots(*scene.Map);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMapSide) * kMapSide * 3);
}

// ==== the whole road ====

// Bracket, collection, projection and fill, tiles, undo blocks, bracket's end.
void BM_ReleaseToTexture(benchmark::State& state)
{
    PaintBenchScene& scene = SceneOf(state.range(0));
    const int brush = int(state.range(1));
    double frames = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        scene.Tools().BeforePaint("Paint");
        scene.Collect(brush);
        scene.Fill(brush);
        scene.MarkTiles(brush);
        scene.Brush.RecordStrokeUndoBlocks(scene.Undo().GetCurrentPaintUndo(), scene.Map, scene.Grid[brush]);
        scene.Tools().AfterPaint();
        const double seconds = Seconds(start);
        state.SetIterationTime(seconds);
        frames += seconds / 0.016;
        scene.Undo().ClearUndoList();
    }
    // The share of a 16 ms frame one stroke takes.
    state.counters["frame_share"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}

// Every benchmark of the smaller figure first, then of the larger: the figure is built once
// per size.
void QuadsAndBrushes(benchmark::internal::Benchmark* b, int64_t quads)
{
    b->ArgNames({"quads", "brush"});
    for (int brush = 0; brush < 2; ++brush) b->Args({quads, brush});
}

void QuadsAndStyles(benchmark::internal::Benchmark* b, int64_t quads)
{
    b->ArgNames({"quads", "style"});
    for (int style = 0; style < 4; ++style) b->Args({quads, style});
}

void Quads(benchmark::internal::Benchmark* b, int64_t quads)
{
    b->ArgName("quads")->Arg(quads);
}

void RegisterPaintBenchmarks(int64_t q)
{
    const auto add = [](const char* name, void (*fn)(benchmark::State&)) {
        return benchmark::RegisterBenchmark(name, fn);
    };
    Quads(add("BM_BeforePaint", BM_BeforePaint)->UseManualTime()->Unit(benchmark::kMicrosecond), q);
    Quads(add("BM_AfterPaint", BM_AfterPaint)->Unit(benchmark::kNanosecond), q);
    QuadsAndBrushes(add("BM_CollectStrokePolygons", BM_CollectStrokePolygons)->Unit(benchmark::kMicrosecond), q);
    QuadsAndBrushes(add("BM_PlainCandidateLoop", BM_PlainCandidateLoop)->Unit(benchmark::kMicrosecond), q);
    QuadsAndBrushes(add("BM_PlainCandidateVisit", BM_PlainCandidateVisit)->Unit(benchmark::kMicrosecond), q);
    Quads(add("BM_WholeMeshLoop", BM_WholeMeshLoop)->Unit(benchmark::kMicrosecond), q);
    QuadsAndStyles(add("BM_MapMeshTriangle", BM_MapMeshTriangle)->Unit(benchmark::kMicrosecond), q);
    Quads(add("BM_PlainRowTransform", BM_PlainRowTransform)->Unit(benchmark::kMicrosecond), q);
    QuadsAndBrushes(add("BM_PlainColourFill", BM_PlainColourFill)->Unit(benchmark::kMicrosecond)->UseRealTime(), q);
    QuadsAndBrushes(
        add("BM_RecordStrokeUndoBlocks", BM_RecordStrokeUndoBlocks)->UseManualTime()->Unit(benchmark::kMicrosecond), q);
    QuadsAndBrushes(add("BM_MemcpyBlockBytes", BM_MemcpyBlockBytes)->Unit(benchmark::kMicrosecond), q);
    QuadsAndBrushes(add("BM_NewBlocksCopy", BM_NewBlocksCopy)->UseManualTime()->Unit(benchmark::kMicrosecond), q);
    Quads(add("BM_PaintSnapshot", BM_PaintSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime(), q);
    QuadsAndBrushes(add("BM_ReleaseToTexture", BM_ReleaseToTexture)->UseManualTime()->Unit(benchmark::kMicrosecond), q);
}

[[maybe_unused]] const bool PaintBenchmarksRegistered =
    (RegisterPaintBenchmarks(100000), RegisterPaintBenchmarks(1000000), true);

} // namespace
