// Locking or hiding display groups rewrites the lock or hidden bit of every polygon of a
// figure: one object of a million quads whose polygons fall into ten groups, five of which
// disagree with the "all" group. The baseline of the same run is the least such an update
// can do: read each polygon's membership word and write its flag word once. The hidden
// update also rebuilds the visible lists and the scene box and recomputes the normals of
// what stays visible; the normals are timed apart, as they cost what any refresh costs.
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "mesh/MeshFlags.h"
#include "mesh/WEMPolyMesh2.h"
#include "bench/scene/QuadGridMesh.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/support/HeldScene.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t Side = 1000;
constexpr int32_t VertexSide = Side + 1;
constexpr int32_t VertexCount = VertexSide * VertexSide;
constexpr int32_t QuadCount = Side * Side;
constexpr int32_t GroupsInUse = 10;

std::unique_ptr<KVX_Mesh> BuildGroupedGrid(KVX_Object* object)
{
    std::unique_ptr<KVX_Mesh> mesh = MakeQuadGridMesh(Side, object);
    // Bands of rows, as body parts fall into groups.
    for (int32_t y = 0; y < Side; ++y)
        for (int32_t x = 0; x < Side; ++x)
            mesh->GetPolygon(y * Side + x).DisplayGroups = 1u << ((y * GroupsInUse / Side) % GroupsInUse);
    mesh->RebuildAfterLoad();
    mesh->GetSelectionWeights().Resize(VertexCount);
    return mesh;
}

// The engine with its managers and the one grouped object; groups 1..10 are in use and
// the odd ones are locked and hidden while group 0 ("all") is neither.
class Scene {
public:
    Scene()
    {
        App = std::make_unique<KVX_Application>("velvoraPrism");
        Managers = new KVX_WorkerManager();
        App->Managers = Managers;
        Managers->InitializeAll();
        KVX_LayerManager& layers = *Managers->LayerManager;
        for (int32_t k = 1; k <= GroupsInUse; ++k) {
            KVX_Layer& group = *layers.GetDisplayGroup(k);
            group.SetEnabled(true);
            const bool odd = (k % 2) == 1;
            group.Locked = odd ? 1 : 0;
            group.DisplayFlags = odd ? (group.DisplayFlags | KVX_Layer::Hidden) : (group.DisplayFlags & ~KVX_Layer::Hidden);
        }
        auto* object = new KVX_Object();
        object->SetName("%s", "figure");
        object->Mesh = BuildGroupedGrid(object);
        Managers->ObjectManager->AddObject(object);
        Mesh = object->Mesh.get();
    }
    ~Scene()
    {
        App->Managers = nullptr;
        delete Managers;
    }

    std::unique_ptr<KVX_Application> App;
    KVX_WorkerManager* Managers = nullptr;
    TWEMPolyMesh* Mesh = nullptr;
};

Scene& SharedScene()
{
    return held_scene::Held<Scene>([] { return std::make_shared<Scene>(); });
}

void BM_BaselineOneFlagPass(benchmark::State& state)
{
    TWEMPolyMesh& mesh = *SharedScene().Mesh;
    const uint32_t disagreeing = 0x155; // the odd groups 1..9
    for (auto _ : state) {
        int32_t* flags = mesh.GetPolygonFlags();
        const TWEMPolygon* polygons = mesh.GetPolygons();
        for (int32_t p = 0; p < QuadCount; ++p)
            flags[p] = (polygons[p].DisplayGroups & disagreeing) ? (flags[p] | PolygonLocked) : (flags[p] & ~PolygonLocked);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * QuadCount);
}
BENCHMARK(BM_BaselineOneFlagPass)->Unit(benchmark::kMillisecond);

void BM_UpdateLockedPolygons(benchmark::State& state)
{
    Scene& scene = SharedScene();
    for (auto _ : state) scene.Managers->ObjectManager->UpdateLockedPolygons();
    state.SetItemsProcessed(int64_t(state.iterations()) * QuadCount);
}
BENCHMARK(BM_UpdateLockedPolygons)->Unit(benchmark::kMillisecond);

void BM_UpdateHiddenPolygons(benchmark::State& state)
{
    Scene& scene = SharedScene();
    for (auto _ : state) scene.Managers->ObjectManager->UpdateHiddenPolygons();
    state.SetItemsProcessed(int64_t(state.iterations()) * QuadCount);
}
BENCHMARK(BM_UpdateHiddenPolygons)->Unit(benchmark::kMillisecond);

// What the hidden update spends on the normals of the visible half.
void BM_RecomputeVisibleNormals(benchmark::State& state)
{
    Scene& scene = SharedScene();
    scene.Managers->ObjectManager->UpdateHiddenPolygons();
    for (auto _ : state) scene.Mesh->RecomputeNormals(true);
    state.SetItemsProcessed(int64_t(state.iterations()) * QuadCount);
}
BENCHMARK(BM_RecomputeVisibleNormals)->Unit(benchmark::kMillisecond);

} // namespace
