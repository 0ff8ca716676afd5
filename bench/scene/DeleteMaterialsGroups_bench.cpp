// Deleting materials or polygon groups rewrites the index of every polygon of a figure:
// one object of a million quads in eight materials and eight groups, three of each
// deleted. The baseline of the same run is the least such a deletion can do: one pass
// rewriting every index through the remap table. The commands also push their undo
// records (a copy of every index) and, for groups, rebuild the groups' vertex lists; the
// list-and-remap step is timed apart so the figure reads against the baseline directly.
// Every run ends with a checksum of the indices, which must equal the baseline's.
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "materials/KVX_MaterialManager.h"
#include "materials/TWEMMaterial.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "bench/scene/QuadGridMesh.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/PolygonListEdits.h"
#include "tests/support/HeldScene.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace delete_lists_bench {

constexpr int32_t GridSide = 1000;
constexpr int32_t PolygonTotal = GridSide * GridSide;
constexpr int ListLength = 8;
constexpr bool Deleted[ListLength] = {false, true, false, false, true, false, true, false};

// Bands of rows with a stripe across them, so neighbouring polygons differ.
int16_t StartingIndex(int32_t p)
{
    return static_cast<int16_t>(((p / GridSide) * ListLength / GridSide + p % 3) % ListLength);
}

std::vector<int16_t> DeletionRemap()
{
    std::vector<int16_t> remap(ListLength, 0);
    int16_t kept = 0;
    for (int i = 0; i < ListLength; ++i)
        if (!Deleted[i]) remap[size_t(i)] = kept++;
    return remap;
}

uint64_t IndexChecksum(const KVX_Mesh& mesh, int16_t TWEMPolygon::*field)
{
    uint64_t sum = 1469598103934665603ull;
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) sum = (sum ^ uint16_t(mesh.GetPolygon(p).*field)) * 1099511628211ull;
    return sum;
}

class DeleteScene {
public:
    DeleteScene()
    {
        App = std::make_unique<KVX_Application>("velvoraPrism");
        Managers = new KVX_WorkerManager();
        App->Managers = Managers;
        Managers->InitializeAll();
        auto* object = new KVX_Object();
        object->SetName("%s", "figure");
        object->Mesh = MakeQuadGridMesh(GridSide, object);
        object->Mesh->RebuildAfterLoad();
        Managers->ObjectManager->AddObject(object);
        Mesh = object->Mesh.get();
        Object = object;
        Reset();
        // What every run must end with: the baseline's rewrite of the starting indices.
        const std::vector<int16_t> remap = DeletionRemap();
        for (int32_t p = 0; p < PolygonTotal; ++p) {
            TWEMPolygon& polygon = Mesh->GetPolygon(p);
            polygon.MaterialIndex = remap[size_t(polygon.MaterialIndex)];
        }
        Expected = IndexChecksum(*Mesh, &TWEMPolygon::MaterialIndex);
        Reset();
    }
    ~DeleteScene()
    {
        ClearEventQueues();
        App->Managers = nullptr;
        delete Managers;
    }

    // Both lists back to eight entries, three of them highlighted, and every index to its start.
    void Reset()
    {
        TWEMMaterialList& materials = Mesh->GetMaterialList();
        TWEMGroup2List& groups = Mesh->GetGroupList();
        materials.DeleteContents();
        groups.DeleteContents();
        for (int i = 0; i < ListLength; ++i) {
            auto* material = new TWEMMaterial();
            material->SetName("material %d", i);
            material->SetSelected(Deleted[i]);
            materials.AddMember(material);
            auto* group = new TWEMGroup2();
            group->SetName("group%d", i);
            group->SetSelected(Deleted[i]);
            group->ListIndex = i;
            groups.AddMember(group);
        }
        TWEMPolygon* polygons = Mesh->GetPolygons();
        for (int32_t p = 0; p < PolygonTotal; ++p) polygons[p].MaterialIndex = polygons[p].GroupIndex = StartingIndex(p);
        // A loaded figure's groups know their vertices.
        Mesh->BuildGroupVertexLists();
        Managers->UndoManager->ClearUndoList();
        Managers->UndoManager->ClearRedoList();
        ClearEventQueues();
    }

    std::unique_ptr<KVX_Application> App;
    KVX_WorkerManager* Managers = nullptr;
    KVX_Object* Object = nullptr;
    KVX_Mesh* Mesh = nullptr;
    uint64_t Expected = 0;
};

DeleteScene& SharedDeleteScene()
{
    return held_scene::Held<DeleteScene>([] { return std::make_shared<DeleteScene>(); });
}

// Runs step once per iteration from a fresh scene and checks the indices it leaves. The
// benchmarks run a fixed count: each fresh scene costs far more than the step.
template <class Step>
void TimeDeletion(benchmark::State& state, int16_t TWEMPolygon::*field, Step step)
{
    DeleteScene& scene = SharedDeleteScene();
    for (auto _ : state) {
        state.PauseTiming();
        scene.Reset();
        state.ResumeTiming();
        step(scene);
        benchmark::ClobberMemory();
    }
    const uint64_t checksum = IndexChecksum(*scene.Mesh, field);
    if (checksum != scene.Expected) state.SkipWithError("the indices differ from the baseline's");
    state.counters["checksum_matches"] = checksum == scene.Expected ? 1 : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * PolygonTotal);
}

void BM_BaselineRemapThroughTable(benchmark::State& state)
{
    const std::vector<int16_t> remap = DeletionRemap();
    TimeDeletion(state, &TWEMPolygon::MaterialIndex, [&remap](DeleteScene& scene) {
        TWEMPolygon* polygons = scene.Mesh->GetPolygons();
        for (int32_t p = 0; p < PolygonTotal; ++p) polygons[p].MaterialIndex = remap[size_t(polygons[p].MaterialIndex)];
    });
}
BENCHMARK(BM_BaselineRemapThroughTable)->Unit(benchmark::kMillisecond)->Iterations(20);

// The list edit and the index rewrite that both commands share, without undo or rebuilds.
void BM_RemoveEntriesAndRemap(benchmark::State& state)
{
    TimeDeletion(state, &TWEMPolygon::MaterialIndex, [](DeleteScene& scene) {
        TWEMMaterialList& list = scene.Mesh->GetMaterialList();
        const ListRemoval removal =
            RemoveListEntries(list.GetMembers(), [&list](size_t i) { return list.GetMaterial(int64_t(i))->IsSelected(); });
        for (KVX_Thingy* removed : removal.Removed) delete removed;
        RemapPolygonIndices(scene.Mesh->GetPolygons(), PolygonTotal, &TWEMPolygon::MaterialIndex, removal.Remap);
    });
}
BENCHMARK(BM_RemoveEntriesAndRemap)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DeleteMaterials(benchmark::State& state)
{
    TimeDeletion(state, &TWEMPolygon::MaterialIndex,
                 [](DeleteScene& scene) { scene.Managers->MaterialManager->DeleteMaterials(); });
}
BENCHMARK(BM_DeleteMaterials)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DeleteGroups(benchmark::State& state)
{
    TimeDeletion(state, &TWEMPolygon::GroupIndex,
                 [](DeleteScene& scene) { scene.Managers->UtilityManager->DeleteGroups(); });
}
BENCHMARK(BM_DeleteGroups)->Unit(benchmark::kMillisecond)->Iterations(20);

// What DeleteGroups spends rebuilding the groups' vertex lists after the remap.
void BM_BuildGroupVertexLists(benchmark::State& state)
{
    DeleteScene& scene = SharedDeleteScene();
    scene.Reset();
    for (auto _ : state) scene.Mesh->BuildGroupVertexLists();
    state.SetItemsProcessed(int64_t(state.iterations()) * PolygonTotal);
}
BENCHMARK(BM_BuildGroupVertexLists)->Unit(benchmark::kMillisecond);

} // namespace delete_lists_bench
} // namespace
