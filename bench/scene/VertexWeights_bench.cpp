// Brush weights of every vertex of a closed million-polygon torus, per-vertex occlusion
// culling and the angle fade on, selection weights in use, on 1 and 8 workers: each
// iteration starts a new stamp (as a stroke after a view change does) and the workers ask
// GetVertexWeight for every vertex once, so each weight is computed. Baseline in the same
// run, on the same workers: a plain loop of the weight formula over the visibility,
// selection and normal arrays. Before timing, the weights are checked against that loop;
// a mismatch fails the benchmark. A third run reads weights already computed.
#include "bench/scene/QuadGridMesh.h"

#include "core/KVX_StateVariableManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMMatrix4.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"
#include "mesh/KVX_VertexMap.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/HeldScene.h"
#include "tests/support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// An engine with one torus, wholly on screen, seen turned 0.6 rad about x, culled per
// vertex with its pass complete.
struct WeightScene {
    WeightScene()
    {
        VirtualMemoryInit();
        Engine = std::make_unique<TestEngine>();
        KVX_Object* object = Engine->Managers->ObjectManager->NewObject();
        Mesh = &object->CreateMesh();
        const float centre[3] = {0.0f, 0.0f, 0.0f};
        FillTorusMesh(*Mesh, 1000, 1000, 0.6f, 0.25f, centre);
        Mesh->RebuildTopology();
        Mesh->ResetWorkingVertices();
        Mesh->RecomputeNormals(false);
        Mesh->BuildOctree();
        float* selection = Mesh->GetSelectionWeights().GetData();
        for (int32_t v = 0; v < Mesh->GetVCount(); ++v) selection[v] = float(v % 5) * 0.25f;

        const float c = std::cos(0.6f), s = std::sin(0.6f);
        TWEMMatrix4 m;
        m.SetIdentity();
        m.m[5] = c;
        m.m[9] = -s;
        m.m[6] = s;
        m.m[10] = c;
        KVX_Viewport* viewport = Engine->Managers->ViewportManager->GetCurrentViewport();
        StoreViewMatrix(viewport->ModelViewProjection.m, m.m);
        viewport->EyeDirection[0] = 0.0f;
        viewport->EyeDirection[1] = -s;
        viewport->EyeDirection[2] = -c;
        for (int a = 0; a < 3; ++a) Eye[a] = viewport->EyeDirection[a];

        Engine->Managers->StateVariableManager->SetAngleFade(true);
        KVX_CullingManager& culling = *Engine->Managers->CullingManager;
        culling.SetCullingMethod(3);
        culling.EnsureCullingDone();
        culling.WaitForCuller();
        // Values the pass left unknown are filled in once, as the first stroke would.
        for (int32_t v = 0; v < Mesh->GetVCount(); ++v) culling.GetVertexVisibility(Mesh, v);
        Weights = Engine->Managers->VertexWeightManager;
        Weights->SetUseSelectionWeights(true);
    }
    ~WeightScene()
    {
        Engine->Managers->CullingManager->Invalidate();
        ResetAngleFadeValues();
        Engine.reset();
        VirtualMemoryShutdown();
    }

    std::unique_ptr<TestEngine> Engine;
    KVX_Mesh* Mesh = nullptr;
    KVX_VertexWeightManager* Weights = nullptr;
    float Eye[3] = {};
};

WeightScene& SharedWeightScene()
{
    return held_scene::Held<WeightScene>([] { return std::make_shared<WeightScene>(); });
}

// w = 0 when culled, else selection x ComputeAngleFade (cutoff, falloff, eye, normal).
void PlainWeights(WeightScene& scene, TWEMThreadCruncher& pool, std::vector<float>& out)
{
    KVX_Mesh& mesh = *scene.Mesh;
    const float* visibility = mesh.GetVertexVisibilityCache();
    const float* selection = mesh.GetSelectionWeights().GetData();
    const float* normals = mesh.GetVertexNormals().GetData();
    const float cutoff = FadeCutoff.load(), falloff = FadeFalloff.load();
    const float* eye = scene.Eye;
    float* weights = out.data();
    pool.ParallelFor(mesh.GetVCount(), [&](int32_t begin, int32_t end) {
        for (int32_t v = begin; v < end; ++v)
            weights[v] = visibility[v] < 1e-30f
                             ? 0.0f
                             : selection[v] * ComputeAngleFade(cutoff, falloff, eye, normals + 3 * size_t(v));
    });
}

// fresh: a new stamp first, so every weight is computed.
void ManagerWeights(WeightScene& scene, TWEMThreadCruncher& pool, std::vector<float>& out, bool fresh)
{
    KVX_Mesh* mesh = scene.Mesh;
    KVX_VertexWeightManager* weights = scene.Weights;
    if (fresh) weights->InvalidateAll();
    weights->SelectMesh(mesh);
    float* values = out.data();
    pool.ParallelFor(mesh->GetVCount(), [&](int32_t begin, int32_t end) {
        for (int32_t v = begin; v < end; ++v) values[v] = weights->GetVertexWeight(mesh, v);
    });
}

double WeightChecksum(const std::vector<float>& values)
{
    double sum = 0;
    for (float w : values) sum += w;
    return sum;
}

// Argument: workers.
void BM_VertexWeightsBaselinePlainLoop(benchmark::State& state)
{
    WeightScene& scene = SharedWeightScene();
    TWEMThreadCruncher pool(int32_t(state.range(0)));
    std::vector<float> out(size_t(scene.Mesh->GetVCount()));
    for (auto _ : state) {
        PlainWeights(scene, pool, out);
        benchmark::ClobberMemory();
    }
    state.counters["checksum"] = WeightChecksum(out);
    state.SetItemsProcessed(int64_t(state.iterations()) * scene.Mesh->GetVCount());
}
BENCHMARK(BM_VertexWeightsBaselinePlainLoop)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void RunManagerWeights(benchmark::State& state, bool fresh)
{
    WeightScene& scene = SharedWeightScene();
    TWEMThreadCruncher pool(int32_t(state.range(0)));
    std::vector<float> reference(size_t(scene.Mesh->GetVCount()));
    std::vector<float> out(reference.size());
    PlainWeights(scene, pool, reference);
    ManagerWeights(scene, pool, out, true);
    if (out != reference) {
        state.SkipWithError("the weights differ from the plain formula");
        return;
    }
    for (auto _ : state) {
        ManagerWeights(scene, pool, out, fresh);
        benchmark::ClobberMemory();
    }
    if (out != reference) {
        state.SkipWithError("the weights of the timed runs differ from the plain formula");
        return;
    }
    state.counters["checksum"] = WeightChecksum(out);
    state.SetItemsProcessed(int64_t(state.iterations()) * scene.Mesh->GetVCount());
}

void BM_VertexWeightsComputed(benchmark::State& state)
{
    RunManagerWeights(state, true);
}
BENCHMARK(BM_VertexWeightsComputed)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VertexWeightsCached(benchmark::State& state)
{
    RunManagerWeights(state, false);
}
BENCHMARK(BM_VertexWeightsCached)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
