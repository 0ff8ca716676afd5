// Picking the polygon under the pointer on a closed million-polygon torus seen at a slant,
// so that most points have polygons in front of and behind them. Baseline in the same run:
// every fan triangle of the mesh tested for the same points. Before timing, the pick's
// answers for all points are checked against that plain loop; a mismatch fails the
// benchmark.
#include "bench/scene/PlainPick.h"
#include "bench/scene/QuadGridMesh.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMMatrix4.h"
#include "foundation/VirtualMemory.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/HeldScene.h"
#include "tests/support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t PickAround = 1000, PickAcross = 1000; // a million quads
constexpr int PickPointCount = 64;

// An engine with one torus object, seen through the current viewport turned 0.6 rad about x.
struct PickingScene {
    PickingScene()
    {
        VirtualMemoryInit();
        Engine = std::make_unique<TestEngine>();
        Mesh = &Engine->Managers->ObjectManager->NewObject()->CreateMesh();
        const float centre[3] = {0.0f, 0.0f, 0.0f};
        FillTorusMesh(*Mesh, PickAround, PickAcross, 0.6f, 0.25f, centre);
        Mesh->RebuildTopology();
        Mesh->ResetWorkingVertices();
        Mesh->RecomputeNormals(false);
        Mesh->BuildOctree();

        View = Engine->Managers->ViewportManager->GetCurrentViewport();
        View->SetViewportRect(0, 0, 1000, 800);
        TWEMMatrix4 m;
        m.SetIdentity();
        const float c = std::cos(0.6f), s = std::sin(0.6f);
        m.m[5] = c;
        m.m[9] = -s;
        m.m[6] = s;
        m.m[10] = c;
        View->ModelViewMatrix = m;
        View->ProjectionMatrix.SetIdentity();
        StoreViewMatrix(View->ModelViewProjection.m, m.m);

        // Points over the whole torus, on and off it, from a fixed sequence.
        uint32_t state = 99u;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return float(state >> 8) / float(1u << 24) * 2.0f - 1.0f;
        };
        for (int i = 0; i < PickPointCount; ++i) Points.push_back({next() * 0.9f, next() * 0.7f});
    }
    ~PickingScene()
    {
        Engine.reset();
        VirtualMemoryShutdown();
    }

    PlainPickResult Pick(int i)
    {
        PlainPickResult result;
        result.Found = Engine->Managers->ViewportManager->FindClosestPolygon(
            View, result.Mesh, result.Polygon, Points[size_t(i)][0], Points[size_t(i)][1], 1, 0, result.Hit);
        return result;
    }
    PlainPickResult PlainPickAt(int i)
    {
        return PlainPick({Mesh}, View->ModelViewProjection.m, View->Aspect, Points[size_t(i)][0], Points[size_t(i)][1]);
    }

    std::unique_ptr<TestEngine> Engine;
    KVX_Mesh* Mesh = nullptr;
    KVX_Viewport* View = nullptr;
    std::vector<std::array<float, 2>> Points;
};

// Found count, polygon sum and hit sum over the points, as one comparable number each.
struct PickChecksum {
    int64_t Found = 0;
    int64_t Polygons = 0;
    double Hits = 0.0;
    bool operator==(const PickChecksum&) const = default;
    void Add(const PlainPickResult& r)
    {
        if (!r.Found) return;
        ++Found;
        Polygons += r.Polygon;
        Hits += double(r.Hit[0]) + double(r.Hit[1]) + double(r.Hit[2]);
    }
};

PickingScene& PickScene()
{
    return held_scene::Held<PickingScene>([] { return std::make_shared<PickingScene>(); });
}

// Empty when the pick agrees with the plain loop at every point.
const std::string& PickCheck()
{
    static const std::string result = [] {
        PickingScene& scene = PickScene();
        PickChecksum pick, plain;
        for (int i = 0; i < PickPointCount; ++i) {
            pick.Add(scene.Pick(i));
            plain.Add(scene.PlainPickAt(i));
        }
        if (plain.Found == 0) return std::string("no point hits the torus");
        if (!(pick == plain))
            return "the pick differs from the plain loop: " + std::to_string(pick.Found) + " hits against " +
                   std::to_string(plain.Found);
        return std::string();
    }();
    return result;
}

// Picks the points in turn with pick (scene, point index); the rate counts the mesh's
// polygons once a pick.
template <class PickFn>
void TimePicks(benchmark::State& state, PickFn pick)
{
    if (!PickCheck().empty()) {
        state.SkipWithError(PickCheck().c_str());
        return;
    }
    PickingScene& scene = PickScene();
    int i = 0;
    PickChecksum sum;
    for (auto _ : state) {
        const PlainPickResult r = pick(scene, i);
        benchmark::DoNotOptimize(r.Polygon);
        sum.Add(r);
        i = (i + 1) % PickPointCount;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.Mesh->GetPCount()));
    state.counters["hits"] = double(sum.Found);
}

void BM_FindClosestPolygon(benchmark::State& state)
{
    TimePicks(state, [](PickingScene& scene, int i) { return scene.Pick(i); });
}
BENCHMARK(BM_FindClosestPolygon)->Unit(benchmark::kMicrosecond);

// Baseline: every triangle of the mesh for each point.
void BM_FindClosestPolygon_PlainLoop(benchmark::State& state)
{
    TimePicks(state, [](PickingScene& scene, int i) { return scene.PlainPickAt(i); });
}
BENCHMARK(BM_FindClosestPolygon_PlainLoop)->Unit(benchmark::kMicrosecond);

} // namespace
