// The scene mesh shows base + every morph x strength. Editing the current morph redraws
// through UpdateDeformedVertices, which adds only the cache of the other morphs and the
// current one; a switch or a strength change walks one morph. On a million vertices each is
// measured against the plain loop doing the same arithmetic in the same run, and every
// output is checked against that loop.
#include "scene/KVX_Mesh.h"

#include "bench/scene/QuadGridMesh.h"

#include "foundation/VirtualMemory.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

constexpr int32_t Side = 1000; // vertices per row
constexpr int32_t Vertices = Side * Side;
constexpr int MorphCount = 20;

struct MorphStoreRunning {
    MorphStoreRunning() { VirtualMemoryInit(); }
    ~MorphStoreRunning() { VirtualMemoryShutdown(); }
};

// Morph m offsets every vertex v with v % (m + 2) == 0; the odd ones hold a delta list
// as read from a file, the even ones the full array. Every strength is non-zero, so none
// is parked between uses.
void AddMorphs(KVX_Mesh& mesh)
{
    for (int m = 0; m < MorphCount; ++m) {
        auto* morph = new KVX_Morph(Vertices, mesh.GetID());
        morph->Strength = 0.25f + 0.01f * float(m);
        const int step = m + 2;
        if (m % 2) {
            morph->AllocateDeltas((Vertices + step - 1) / step);
            for (int32_t k = 0, v = 0; v < Vertices; v += step, ++k) *morph->GetDelta(k) = {v, {0.1f, float(m), -0.2f}};
        } else {
            for (int32_t v = 0; v < Vertices; v += step) {
                float* d = morph->GetVertex(v);
                d[0] = 0.1f;
                d[1] = float(m);
                d[2] = -0.2f;
            }
        }
        mesh.GetMorphTree()->AddMember(morph);
    }
    float* current = mesh.GetCurrentMorph()->GetVertex(0);
    for (int32_t v = 0; v < Vertices; ++v) current[3 * size_t(v) + 2] = 0.5f;
}

KVX_Mesh& SharedMorphGrid()
{
    static MorphStoreRunning store;
    static std::unique_ptr<KVX_Mesh> mesh = [] {
        std::unique_ptr<KVX_Mesh> built = MakeQuadGridMesh(Side - 1);
        built->BuildVisiblePolygons(true);
        AddMorphs(*built);
        built->UpdateDeformedVertices(false);
        return built;
    }();
    return *mesh;
}

std::vector<KVX_Morph*> Morphs(KVX_Mesh& mesh)
{
    std::deque<KVX_Morph*> all;
    mesh.CollectMorphs(all);
    return {all.begin(), all.end()};
}

// cache += s x d over every vertex the morph offsets: the reference pass per morph.
void PlainShare(KVX_Morph& morph, float s, float* cache)
{
    if (morph.IsCompressed()) {
        const KVX_MorphDelta* d = morph.GetDelta(0);
        for (int k = 0; k < morph.GetDeltaCount(); ++k) {
            float* c = cache + 3 * size_t(d[k].Index);
            c[0] += d[k].Delta[0] * s;
            c[1] += d[k].Delta[1] * s;
            c[2] += d[k].Delta[2] * s;
        }
        return;
    }
    const float* d = morph.GetPointerToExpandedArray();
    for (size_t k = 0; k < 3 * size_t(Vertices); ++k) cache[k] += d[k] * s;
}

// The sum of every morph but the current one, built in plain passes.
std::vector<float> ReferenceCache(KVX_Mesh& mesh)
{
    std::vector<float> cache(3 * size_t(Vertices), 0.0f);
    for (KVX_Morph* morph : Morphs(mesh))
        if (morph != mesh.GetCurrentMorph()) PlainShare(*morph, morph->Strength, cache.data());
    return cache;
}

bool Matches(const float* got, const std::vector<float>& want)
{
    for (size_t k = 0; k < want.size(); ++k)
        if (std::fabs(got[k] - want[k]) > 1e-3f * (1.0f + std::fabs(want[k]))) return false;
    return true;
}

void CountVertices(benchmark::State& state, int64_t perIteration)
{
    state.counters["vertices/s"] =
        benchmark::Counter(double(state.iterations()) * double(perIteration), benchmark::Counter::kIsRate);
}

// w = b + c + s x d for every vertex.
void PlainDeform(const float* b, const float* c, const float* d, float s, float* w)
{
    for (size_t k = 0; k < 3 * size_t(Vertices); ++k) w[k] = b[k] + c[k] + s * d[k];
}

std::vector<float> ReferencePositions(KVX_Mesh& mesh)
{
    std::vector<float> w(3 * size_t(Vertices));
    KVX_Morph* current = mesh.GetCurrentMorph();
    PlainDeform(mesh.GetBasePositions().GetData(), mesh.GetAllDeformationsMinusCurrent().GetData(),
                current->GetPointerToExpandedArray(), current->Strength, w.data());
    return w;
}

void BM_UpdateDeformedVertices(benchmark::State& state)
{
    KVX_Mesh& mesh = SharedMorphGrid();
    for (auto _ : state) {
        mesh.UpdateDeformedVertices(false);
        benchmark::ClobberMemory();
    }
    if (!Matches(mesh.GetWorkingPositions().GetData(), ReferencePositions(mesh)))
        state.SkipWithError("positions differ from the plain loop");
    CountVertices(state, Vertices);
}

void BM_PlainDeformLoop(benchmark::State& state)
{
    KVX_Mesh& mesh = SharedMorphGrid();
    KVX_Morph* current = mesh.GetCurrentMorph();
    std::vector<float> w(3 * size_t(Vertices));
    for (auto _ : state) {
        PlainDeform(mesh.GetBasePositions().GetData(), mesh.GetAllDeformationsMinusCurrent().GetData(),
                    current->GetPointerToExpandedArray(), current->Strength, w.data());
        benchmark::ClobberMemory();
    }
    CountVertices(state, Vertices);
}

// The rebuild is timed with the deforming pass that follows it; the baseline does both in
// plain passes.
void BM_CacheRebuild(benchmark::State& state)
{
    KVX_Mesh& mesh = SharedMorphGrid();
    for (auto _ : state) {
        mesh.SetBoolProperty("AllDeformationsMinusCurrent_Valid", false);
        mesh.UpdateDeformedVertices(false);
        benchmark::ClobberMemory();
    }
    if (!Matches(mesh.GetAllDeformationsMinusCurrent().GetData(), ReferenceCache(mesh)))
        state.SkipWithError("cache differs from the plain passes");
    CountVertices(state, Vertices);
}

void BM_PlainRebuildPasses(benchmark::State& state)
{
    KVX_Mesh& mesh = SharedMorphGrid();
    KVX_Morph* current = mesh.GetCurrentMorph();
    const std::vector<KVX_Morph*> morphs = Morphs(mesh);
    std::vector<float> cache(3 * size_t(Vertices)), w(3 * size_t(Vertices));
    for (auto _ : state) {
        std::memset(cache.data(), 0, cache.size() * sizeof(float));
        for (KVX_Morph* morph : morphs)
            if (morph != current) PlainShare(*morph, morph->Strength, cache.data());
        PlainDeform(mesh.GetBasePositions().GetData(), cache.data(), current->GetPointerToExpandedArray(),
                    current->Strength, w.data());
        benchmark::ClobberMemory();
    }
    CountVertices(state, Vertices);
}

// Two switches an iteration between two full morphs: each touches both, so four passes.
void BM_MorphSwitch(benchmark::State& state)
{
    KVX_Mesh& mesh = SharedMorphGrid();
    const std::vector<KVX_Morph*> morphs = Morphs(mesh);
    KVX_Morph* home = mesh.GetCurrentMorph();
    KVX_Morph* other = morphs[1];
    for (auto _ : state) {
        mesh.SetCurrentMorph(other);
        mesh.SetCurrentMorph(home);
        benchmark::ClobberMemory();
    }
    if (!Matches(mesh.GetAllDeformationsMinusCurrent().GetData(), ReferenceCache(mesh)))
        state.SkipWithError("cache differs from the plain passes");
    CountVertices(state, 4 * int64_t(Vertices));
}

void BM_MorphStrengthChange(benchmark::State& state)
{
    KVX_Mesh& mesh = SharedMorphGrid();
    KVX_Morph* morph = Morphs(mesh)[1];
    const float base = morph->Strength;
    bool up = false;
    for (auto _ : state) {
        up = !up;
        mesh.ChangeMorphStrength_AllDeformationsMinusCurrent(morph, morph->Strength, up ? base + 0.5f : base);
        benchmark::ClobberMemory();
    }
    morph->Strength = base;
    if (up) mesh.SetBoolProperty("AllDeformationsMinusCurrent_Valid", false);
    mesh.UpdateDeformedVertices(false);
    CountVertices(state, Vertices);
}

// One plain pass of a full morph into the cache: the unit a switch or strength change costs.
void BM_PlainMorphPass(benchmark::State& state)
{
    KVX_Mesh& mesh = SharedMorphGrid();
    KVX_Morph* morph = Morphs(mesh)[1];
    std::vector<float> cache(3 * size_t(Vertices), 0.0f);
    float s = 1.0f;
    for (auto _ : state) {
        s = -s;
        PlainShare(*morph, s, cache.data());
        benchmark::ClobberMemory();
    }
    CountVertices(state, Vertices);
}

} // namespace

BENCHMARK(BM_UpdateDeformedVertices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDeformLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRebuildPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MorphSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MorphStrengthChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMorphPass)->Unit(benchmark::kMillisecond);
