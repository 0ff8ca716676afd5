// The deformers on a 1M-vertex figure (the symmetric capsule of bench/scene/, 1,000 rings of
// 1,000) with a current morph, selections of the first 10k, 100k and 1M vertices, at 1 and 8
// workers:
//   - drag events of the move, rotate, scale, flatten, smooth (amounts 0.5 and 3) and bulge
//     hammers, whole and split into their stages: revert, compute, apply, normals;
//   - the press (undo record, display-list walk, frozen normals for the bulge) and the
//     release (bake, normals, octree).
// Baselines in the same run: plain loops computing the same deltas for the same vertices and
// adding them, a plain neighbour mean over the selection (one smoothing pass), the revert of
// only the selected vertices and of the whole mesh, memcpy of the bytes a press copies (the
// morph, and the normals for the bulge), and the mesh's RecomputeNormals.
// Goals: each stage within 1.5 x its plain loop; a 10k drag event under 1 ms; a 100k event
// under 16 ms at 8 workers; a smoothing pass within 1.5 x the plain mean; the press within
// 2 x memcpy of what it copies; the release within 1.5 x RecomputeNormals at 8 workers.
//
// Map of this file:
//   1. Scene
//   2. Baselines
//   3. Drag events and their stages
//   4. Press and release
#include <benchmark/benchmark.h>

#include "bench/scene/SymmetricMeshes.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/HeldScene.h"
#include "tests/support/ScopedPool.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_Navigator.h"
#include "tools/KVX_ToolInputDriver.h"
#include "tools/KVX_ToolManager.h"
#include "tools/ToolDragMaths.h"
#include "tools/deformers/KVX_Bulge.h"
#include "tools/deformers/KVX_MoveInPlane.h"
#include "tools/deformers/KVX_Rotate.h"
#include "tools/deformers/KVX_Scale.h"
#include "tools/deformers/KVX_TouchupDeformer.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// ==== 1. Scene ====

constexpr int32_t CapsuleRings = 1000, CapsuleAround = 1000;

enum DeformKind { Move, Rotate, Scale, Flatten, SmoothHalf, SmoothThree, Bulge, KindCount };
const char* const KindNames[KindCount] = {"move", "rotate", "scale", "flatten", "smooth0.5", "smooth3", "bulge"};

// The registry, the capsule as the current object and a current morph union; the main
// viewport 800 x 600 framed on it.
struct DeformScene {
    KVX_Object* Object = nullptr;
    KVX_Mesh* Mesh = nullptr;
    int32_t Selected = -1;
    std::unique_ptr<KVX_ToolInputDriver> Driver;

    DeformScene()
    {
        TestEngine& engine = held_scene::SharedEngine<TestEngine>();
        VirtualMemoryInit();
        KVX_WorkerManager& m = *engine.Managers;
        KVX_Viewport& view = *m.ViewportManager->GetViewport(0);
        view.SetViewportRect(0, 0, 800, 600);
        m.ViewportManager->SetCurrentViewportIndex(0);
        m.ViewportManager->ToolViewportIndex2 = 0;
        Object = new KVX_Object();
        Object->Mesh = MakeSymmetricCapsule(CapsuleRings, CapsuleAround, 0.002f, Object);
        Mesh = Object->Mesh.get();
        m.ObjectManager->AddObject(Object);
        m.ObjectManager->SetCurrentObject(Object);
        Mesh->UpdateBounds();
        Mesh->ResetWorkingVertices();
        Mesh->BuildOctree();
        m.ObjectManager->ObjectChanged(Object, false, true);
        m.ObjectManager->ComputeBounds();
        RefitViewToScene(&view);
        m.MorphManager->CreateNewMorph("Bench");
        Driver = std::make_unique<KVX_ToolInputDriver>(&view);
    }
    ~DeformScene() { Driver.reset(); }

    KVX_WorkerManager& Managers() { return *GetManagers(); }
    KVX_Viewport& View() { return *Managers().ViewportManager->GetViewport(0); }

    // The first count vertices (whole rings) at weight 1.
    void Select(int32_t count)
    {
        if (count == Selected) return;
        int32_t n = 0;
        float* weights = Mesh->GetEditableSelectionWeights(n);
        for (int32_t v = 0; v < n; ++v) weights[v] = v < count ? 1.0f : 0.0f;
        Mesh->SelectionChanged(true);
        Selected = count;
    }

    // The hammer of kind made current, with its type and strength.
    KVX_Deformer& Use(int kind)
    {
        KVX_Deformer* tool = nullptr;
        for (KVX_Tool* t : *Managers().ToolManager->DeformationTools) {
            const bool match = (kind == Move && dynamic_cast<KVX_MoveInPlane*>(t)) ||
                               (kind == Rotate && dynamic_cast<KVX_Rotate*>(t)) ||
                               (kind == Scale && dynamic_cast<KVX_Scale*>(t)) ||
                               (kind == Bulge && dynamic_cast<KVX_Bulge*>(t)) ||
                               ((kind == Flatten || kind == SmoothHalf || kind == SmoothThree) &&
                                dynamic_cast<KVX_TouchupDeformer*>(t));
            if (match) tool = static_cast<KVX_Deformer*>(t);
        }
        Managers().ToolManager->SetCurrentTool(Mesh, tool);
        if (auto* touchup = dynamic_cast<KVX_TouchupDeformer*>(tool)) {
            touchup->TouchupType = kind == Flatten ? KVX_TouchupDeformer::Flatten : KVX_TouchupDeformer::Smooth;
            // The smoothing amount is the vertical travel x Strength; drags go up by 0.5.
            touchup->SetStrength(kind == SmoothThree ? 6.0f : kind == SmoothHalf ? 1.0f : 1.5f);
        }
        return *tool;
    }

    // Where a drag event goes: alternating, so that every event computes anew.
    static void DragPoint(int64_t i, float& x, float& y)
    {
        x = 0.1f + (i & 1 ? 0.02f : 0.0f);
        y = 0.5f - (i & 1 ? 0.01f : 0.0f);
    }

    void EndStroke(float x, float y)
    {
        Driver->Release(0, x, y);
        Managers().UndoManager->ClearUndoList();
        Managers().UndoManager->ClearRedoList();
    }
};

DeformScene& Scene()
{
    return held_scene::Held<DeformScene>([] { return std::make_shared<DeformScene>(); });
}

// Arguments: selected vertices, workers.
void DeformArguments(benchmark::internal::Benchmark* b)
{
    for (int64_t selected : {10000, 100000, 1000002})
        for (int64_t workers : {1, 8}) b->Args({selected, workers});
    b->Unit(benchmark::kMillisecond);
}

void DeformKindArguments(benchmark::internal::Benchmark* b)
{
    for (int64_t kind = 0; kind < KindCount; ++kind)
        for (int64_t selected : {10000, 100000, 1000002})
            for (int64_t workers : {1, 8}) b->Args({kind, selected, workers});
    b->Unit(benchmark::kMillisecond);
}

void Label(benchmark::State& state, int kind)
{
    state.SetLabel(KindNames[kind]);
}

// ==== 2. Baselines ====

// The same deltas as the hammer's DeformVertex, plainly, for the selected list, added to
// the positions: one loop over the list with the maths written out.
void BM_PlainDeltas(benchmark::State& state)
{
    DeformScene& scene = Scene();
    const int kind = int(state.range(0));
    scene.Select(int32_t(state.range(1)));
    KVX_Mesh& mesh = *scene.Mesh;
    const int32_t count = mesh.GetSelectedVertexCount();
    const int32_t* list = mesh.GetSelectedVertices();
    float* positions = mesh.GetWorkingPositions().GetData();
    float* deltas = mesh.GetToolDeltas().GetData();
    const float* weights = mesh.GetSelectionWeights().GetData();
    const float* normals = mesh.GetVertexNormals().GetData();
    const float move[3] = {0.01f, 0.02f, 0.0f}, pivot[3] = {0.0f, 0.1f, 0.0f}, factors[3] = {1.01f, 0.99f, 1.0f};
    const float axis[3] = {0.0f, 1.0f, 0.0f};
    TWEMMatrix4 a[RotationTableSize], b[RotationTableSize];
    BuildRotationTable(a, 3.0f, axis, pivot);
    BuildRotationTable(b, -2.0f, axis, pivot);
    TWEMMatrix4 ra, rb, rotation;
    InterpolateRotationTable(a, ra, 1.0f);
    InterpolateRotationTable(b, rb, 1.0f);
    ra.Multiply(rotation, rb);
    for (auto _ : state) {
        for (int32_t k = 0; k < count; ++k) {
            const int32_t v = list[k];
            const float w = weights[v];
            float* p = positions + 3 * size_t(v);
            float* d = deltas + 3 * size_t(v);
            switch (kind) {
            case Move:
                for (int c = 0; c < 3; ++c) d[c] = w * move[c];
                break;
            case Rotate: {
                // Every selected weight is 1: one rotation serves them all.
                const float* e = rotation.m;
                for (int c = 0; c < 3; ++c) d[c] = p[0] * e[c] + p[1] * e[4 + c] + p[2] * e[8 + c] + e[12 + c] - p[c];
                break;
            }
            case Scale:
                for (int c = 0; c < 3; ++c) d[c] = w * (pivot[c] + (p[c] - pivot[c]) * factors[c] - p[c]);
                break;
            case Flatten: {
                const float h = axis[0] * (pivot[0] - p[0]) + axis[1] * (pivot[1] - p[1]) + axis[2] * (pivot[2] - p[2]);
                for (int c = 0; c < 3; ++c) d[c] = 0.5f * w * h * axis[c];
                break;
            }
            default:
                for (int c = 0; c < 3; ++c) d[c] = w * 0.01f * normals[3 * size_t(v) + c];
                break;
            }
            for (int c = 0; c < 3; ++c) p[c] += d[c];
        }
        benchmark::ClobberMemory();
        // Back where they were, untimed.
        state.PauseTiming();
        for (int32_t k = 0; k < count; ++k)
            for (int c = 0; c < 3; ++c) {
                positions[3 * size_t(list[k]) + c] -= deltas[3 * size_t(list[k]) + c];
                deltas[3 * size_t(list[k]) + c] = 0.0f;
            }
        state.ResumeTiming();
    }
    Label(state, kind);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PlainDeltas)->Apply([](benchmark::internal::Benchmark* b) {
    for (int64_t kind : {int64_t(Move), int64_t(Rotate), int64_t(Scale), int64_t(Flatten), int64_t(Bulge)})
        for (int64_t selected : {10000, 100000, 1000002}) b->Args({kind, selected});
    b->Unit(benchmark::kMillisecond);
});

// One smoothing pass written plainly: each selected vertex moves to the mean of the corners
// of its polygons (itself once a polygon), read from one copy into another.
void BM_PlainNeighbourMean(benchmark::State& state)
{
    DeformScene& scene = Scene();
    scene.Select(int32_t(state.range(0)));
    KVX_Mesh& mesh = *scene.Mesh;
    if (mesh.GetVertexPolygonTable().KeyCount != mesh.GetVCount()) mesh.BuildVertexPolygonTable();
    const int32_t count = mesh.GetSelectedVertexCount();
    const int32_t* list = mesh.GetSelectedVertices();
    const float* positions = mesh.GetWorkingPositions().GetData();
    std::vector<float> source(positions, positions + 3 * size_t(mesh.GetVCount())), target = source;
    for (auto _ : state) {
        for (int32_t k = 0; k < count; ++k) {
            const int32_t v = list[k];
            const int32_t* around = mesh.GetVertexPolygons(v);
            float sum[3] = {0.0f, 0.0f, 0.0f}, total = 0.0f;
            for (int32_t j = 1; around && j <= around[0]; ++j) {
                const TWEMPolygon& polygon = mesh.GetPolygon(around[j]);
                for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                    const float* s = source.data() + 3 * size_t(polygon.Corners[c].Vertex);
                    sum[0] += s[0], sum[1] += s[1], sum[2] += s[2];
                    total += 1.0f;
                }
            }
            float* t = target.data() + 3 * size_t(v);
            for (int c = 0; c < 3; ++c) t[c] = total > 0.0f ? sum[c] / total : t[c];
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PlainNeighbourMean)->Arg(10000)->Arg(100000)->Arg(1000002)->Unit(benchmark::kMillisecond);

// Positions minus deltas and the deltas cleared: over the selected list, or the whole mesh
// as every float of the two arrays.
void BM_PlainRevert(benchmark::State& state)
{
    DeformScene& scene = Scene();
    scene.Select(int32_t(state.range(0)));
    const bool whole = state.range(1) != 0;
    KVX_Mesh& mesh = *scene.Mesh;
    const int32_t count = mesh.GetSelectedVertexCount();
    const int32_t* list = mesh.GetSelectedVertices();
    float* positions = mesh.GetWorkingPositions().GetData();
    float* deltas = mesh.GetToolDeltas().GetData();
    const size_t floats = 3 * size_t(mesh.GetVCount());
    for (auto _ : state) {
        if (whole) {
            for (size_t i = 0; i < floats; ++i) {
                positions[i] -= deltas[i];
                deltas[i] = 0.0f;
            }
        } else {
            for (int32_t k = 0; k < count; ++k)
                for (int c = 0; c < 3; ++c) {
                    const size_t at = 3 * size_t(list[k]) + size_t(c);
                    positions[at] -= deltas[at];
                    deltas[at] = 0.0f;
                }
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel(whole ? "whole mesh" : "selection");
}
BENCHMARK(BM_PlainRevert)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000002, 0})
    ->Args({1000002, 1})
    ->Unit(benchmark::kMillisecond);

// The bytes a press copies: the current morph into the undo record (12 per vertex), and for
// the bulge the vertex normals as well (24).
void BM_PressMemcpy(benchmark::State& state)
{
    DeformScene& scene = Scene();
    const size_t bytes = 12 * size_t(scene.Mesh->GetVCount()) * size_t(state.range(0));
    std::vector<unsigned char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_PressMemcpy)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_RecomputeNormals(benchmark::State& state)
{
    DeformScene& scene = Scene();
    ScopedPool pool(int32_t(state.range(0)));
    for (auto _ : state) scene.Mesh->RecomputeNormals(true);
}
BENCHMARK(BM_RecomputeNormals)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// ==== 3. Drag events and their stages ====

// Whole drag events of a stroke that goes on for the whole benchmark.
void BM_DragEvent(benchmark::State& state)
{
    DeformScene& scene = Scene();
    const int kind = int(state.range(0));
    scene.Select(int32_t(state.range(1)));
    ScopedPool pool(int32_t(state.range(2)));
    KVX_Deformer& tool = scene.Use(kind);
    scene.Driver->Press(0, 0.1f, 0.0f);
    int64_t i = 0;
    float x = 0.0f, y = 0.0f;
    for (auto _ : state) {
        DeformScene::DragPoint(i++, x, y);
        scene.Driver->Drag(x, y);
    }
    scene.EndStroke(x, y);
    Label(state, kind);
    state.SetItemsProcessed(state.iterations() * state.range(1));
    benchmark::DoNotOptimize(tool.DragReady);
}
BENCHMARK(BM_DragEvent)->Apply(DeformKindArguments);

// The stages of a drag event, each alone, after one real drag filled the stroke's records.
enum DragStage { Revert, Compute, Apply, Normals, StageCount };
const char* const StageNames[StageCount] = {"revert", "compute", "apply", "normals"};

void RunCompute(DeformScene& scene, KVX_Deformer& tool, int kind)
{
    KVX_Mesh* mesh = scene.Mesh;
    KVX_Viewport* view = &scene.View();
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    switch (kind) {
    case Move: {
        const float move[3] = {0.01f, 0.02f, 0.0f};
        tool.DeformSelectedVertices(mesh, view, move, zero, zero, false, true);
        break;
    }
    case Rotate: {
        const float angles[3] = {3.0f, -2.0f, 0.0f};
        tool.DeformSelectedVertices(mesh, view, angles, static_cast<KVX_Rotate&>(tool).RotatePivot, zero, false, true);
        break;
    }
    case Scale: {
        const float factors[3] = {1.01f, 0.99f, 1.0f};
        tool.DeformSelectedVertices(mesh, view, factors, tool.Pivot, zero, false, true);
        break;
    }
    case Flatten: {
        const float amount[3] = {0.5f, 0.0f, 0.0f};
        tool.DeformSelectedVertices(mesh, view, amount, tool.Pivot, tool.MeanNormal, true, true);
        break;
    }
    case SmoothHalf:
    case SmoothThree:
        static_cast<KVX_TouchupDeformer&>(tool).SmoothSelectedVertices(mesh, kind == SmoothThree ? 3.0f : 0.5f, false,
                                                                       false);
        break;
    case Bulge: {
        const float amount[3] = {0.01f, 0.0f, 0.0f};
        tool.FetchInitNormals(scene.Object);
        tool.DeformSelectedVertices(mesh, view, amount, zero, zero, false, true);
        break;
    }
    default: break;
    }
}

void BM_DragStage(benchmark::State& state)
{
    DeformScene& scene = Scene();
    const int kind = int(state.range(0)), stage = int(state.range(3));
    scene.Select(int32_t(state.range(1)));
    ScopedPool pool(int32_t(state.range(2)));
    KVX_Deformer& tool = scene.Use(kind);
    KVX_Mesh* mesh = scene.Mesh;
    KVX_Viewport* view = &scene.View();
    scene.Driver->Press(0, 0.1f, 0.0f);
    scene.Driver->Drag(0.12f, 0.5f);
    for (auto _ : state) {
        switch (stage) {
        case Revert: tool.KVX_Deformer::OnMotion(mesh, view, 0.12f, 0.5f); break;
        case Compute: RunCompute(scene, tool, kind); break;
        case Apply: tool.ApplyDeltas(mesh); break;
        default: mesh->UpdateCurrentMorphNormals(); break;
        }
    }
    scene.EndStroke(0.12f, 0.5f);
    state.SetLabel(std::string(KindNames[kind]) + " " + StageNames[stage]);
    state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_DragStage)->Apply([](benchmark::internal::Benchmark* b) {
    for (int64_t kind = 0; kind < KindCount; ++kind)
        for (int64_t selected : {10000, 100000, 1000002})
            for (int64_t workers : {1, 8})
                for (int64_t stage = 0; stage < StageCount; ++stage) b->Args({kind, selected, workers, stage});
    b->Unit(benchmark::kMillisecond);
});

// ==== 4. Press and release ====

// The press alone: the undo record, the display-list walk, the delta arrays cleared, the
// weights and the pivot (and the bulge's frozen normals). The release follows untimed.
void BM_Press(benchmark::State& state)
{
    DeformScene& scene = Scene();
    const int kind = int(state.range(0));
    scene.Select(int32_t(state.range(1)));
    ScopedPool pool(int32_t(state.range(2)));
    scene.Use(kind);
    for (auto _ : state) {
        scene.Driver->Press(0, 0.1f, 0.0f);
        state.PauseTiming();
        scene.EndStroke(0.1f, 0.0f);
        state.ResumeTiming();
    }
    Label(state, kind);
}
BENCHMARK(BM_Press)->Apply([](benchmark::internal::Benchmark* b) {
    for (int64_t kind : {int64_t(Move), int64_t(Bulge)})
        for (int64_t selected : {10000, 100000, 1000002})
            for (int64_t workers : {1, 8}) b->Args({kind, selected, workers});
    b->Unit(benchmark::kMillisecond);
});

// The release alone after a press and one drag: the bake into the morph, the normals of the
// visible mesh and the octree's refit.
void BM_Release(benchmark::State& state)
{
    DeformScene& scene = Scene();
    scene.Select(int32_t(state.range(0)));
    ScopedPool pool(int32_t(state.range(1)));
    scene.Use(Move);
    for (auto _ : state) {
        state.PauseTiming();
        scene.Driver->Press(0, 0.1f, 0.0f);
        scene.Driver->Drag(0.12f, 0.01f);
        state.ResumeTiming();
        scene.Driver->Release(0, 0.12f, 0.01f);
        state.PauseTiming();
        scene.Managers().UndoManager->ClearUndoList();
        // The morph back to zero, so that every release bakes the same.
        if (KVX_Morph* morph = scene.Mesh->GetCurrentMorph()) morph->Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Release)->Apply(DeformArguments);

} // namespace
