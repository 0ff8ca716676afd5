// The mesh view test that the culler calls for each vertex, now that it reads the view
// matrix as a locked copy: vertices tested per second on one core. The baseline of the
// same run projects the same vertices through a matrix it already holds, the work of the
// test without the copy; the ratio is the price of the lock.
#include "mesh/WEMPolyMesh2.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t VertexCount = 1 << 16;

TWEMPolyMesh& Mesh()
{
    static TWEMPolyMesh* mesh = [] {
        auto* m = new TWEMPolyMesh();
        m->Create(VertexCount, 0, VertexCount, 0);
        std::vector<float> xyz(size_t(VertexCount) * 3);
        for (size_t i = 0; i < xyz.size(); ++i) xyz[i] = float(int(i * 7919 % 4001) - 2000) * 0.001f;
        m->SetBasePositions(xyz.data(), VertexCount);
        m->ResetWorkingVertices();
        return m;
    }();
    return *mesh;
}

TWEMMatrix4 View()
{
    TWEMMatrix4 view;
    view.SetScale(0.8f, 0.8f, 0.5f);
    view.Translate(0.1f, -0.2f, 0.3f);
    return view;
}

void BM_VertexViewTest(benchmark::State& state)
{
    TWEMPolyMesh& mesh = Mesh();
    const TWEMMatrix4 view = View();
    SetCurrentViewMatrix(view.m);
    int64_t culled = 0;
    for (auto _ : state)
        for (int32_t v = 0; v < VertexCount; ++v)
            culled += mesh.IsVertexCulled(v, 0, true, false, nullptr, nullptr, 0, false);
    SetCurrentViewMatrix(nullptr);
    benchmark::DoNotOptimize(culled);
    state.SetItemsProcessed(state.iterations() * VertexCount);
}
BENCHMARK(BM_VertexViewTest);

void BM_Baseline_ProjectWithHeldMatrix(benchmark::State& state)
{
    const float* p = Mesh().GetWorkingPositions().GetData();
    const TWEMMatrix4 view = View();
    const float* m = view.m;
    int64_t culled = 0;
    for (auto _ : state)
        for (int32_t v = 0; v < VertexCount; ++v) {
            const float* q = p + 3 * size_t(v);
            benchmark::DoNotOptimize(q);
            const float x = q[0] * m[0] + q[1] * m[4] + q[2] * m[8] + m[12];
            const float y = q[0] * m[1] + q[1] * m[5] + q[2] * m[9] + m[13];
            culled += (x < -1.0f || y < -1.0f || x > 1.0f || y > 1.0f);
        }
    benchmark::DoNotOptimize(culled);
    state.SetItemsProcessed(state.iterations() * VertexCount);
}
BENCHMARK(BM_Baseline_ProjectWithHeldMatrix);

} // namespace
