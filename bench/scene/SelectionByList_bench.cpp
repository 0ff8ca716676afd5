// The selection commands 6023-6026 (by material, by polygon group, the highlighted objects
// selected and cleared) on a 1000 x 1000 quad grid (a million quads) in eight materials and
// eight groups, three of each highlighted, through the command handler as the panels post
// them: status line, undo record, mesh pass, SelectionChanged and the flash. Baseline in the
// same run and on the same scene: the selection manager's SelectAll in the same mode. Before
// timing, each command's leading values are checked against a plain reference; the counter
// "checksum" is their sum after the command.
#include "core/CommandHandlers.h"

#include "bench/scene/QuadGridMesh.h"
#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/VirtualMemory.h"
#include "materials/TWEMMaterial.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "tests/support/HeldScene.h"
#include "tests/support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t ByListSide = 1000; // quads per row
constexpr int32_t ByListKinds = 8;   // materials and groups

// The entry of polygon p: eight bands of rows, each its own material and group.
int32_t ByListEntryOf(int32_t p)
{
    return (p / ByListSide) * ByListKinds / ByListSide;
}

bool ByListHighlighted(int32_t entry)
{
    return entry == 1 || entry == 4 || entry == 6;
}

struct ByListWorld {
    ByListWorld()
    {
        Engine = std::make_unique<TestEngine>();
        VirtualMemoryInit();
        RegisterCommandHandlers();
        auto* object = new KVX_Object();
        object->Mesh = MakeQuadGridMesh(ByListSide, object);
        Mesh = object->Mesh.get();
        for (int32_t k = 0; k < ByListKinds; ++k) {
            auto* material = new TWEMMaterial();
            material->SetName("Material %d", int(k));
            material->SetSelected(ByListHighlighted(k));
            Mesh->GetMaterialList().AddMember(material);
            auto* group = new TWEMGroup2();
            group->SetName("Group %d", int(k));
            group->SetSelected(ByListHighlighted(k));
            Mesh->GetGroupList().AddMember(group);
        }
        for (int32_t p = 0; p < Mesh->GetPCount(); ++p) {
            Mesh->GetPolygon(p).MaterialIndex = static_cast<int16_t>(ByListEntryOf(p));
            Mesh->GetPolygon(p).GroupIndex = static_cast<int16_t>(ByListEntryOf(p));
        }
        Mesh->RebuildTopology();
        Mesh->ResetWorkingVertices();
        Mesh->BuildOctree();
        Mesh->GetSelectionWeights().Resize(size_t(Mesh->GetVCount()));
        Engine->Managers->ObjectManager->AddObject(object);
        object->SetSelected(true);
    }
    ~ByListWorld()
    {
        ClearEventQueues();
        Engine->TearDown();
        VirtualMemoryShutdown();
    }
    KVX_SelectionManager& Manager() { return *Engine->Managers->SelectionManager; }
    std::unique_ptr<TestEngine> Engine;
    KVX_Mesh* Mesh = nullptr;
};

ByListWorld& World()
{
    return held_scene::Held<ByListWorld>([] { return std::make_shared<ByListWorld>(); });
}

// Every value 0.25, the lists and the derived kind in step, no undo records.
void ByListPrepare(ByListWorld& world, int mode)
{
    GetApplication()->SelectionMode = mode;
    float* w = world.Mesh->GetSelectionWeights().GetData();
    std::fill(w, w + world.Mesh->GetVCount(), 0.25f);
    for (int32_t p = 0; p < world.Mesh->GetPCount(); ++p) world.Mesh->GetPolygon(p).Selection = 0.25f;
    world.Manager().SelectionChanged(false);
    world.Engine->Managers->UndoManager->ClearUndoList();
    world.Engine->Managers->UndoManager->ClearRedoList();
    ClearEventQueues();
    ++world.Engine->App->RepaintCount;
}

std::vector<float> ByListValues(KVX_Mesh& mesh, int mode)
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

// What the command leaves in the values of the leading kind, from 0.25 everywhere.
std::vector<float> ByListReference(KVX_Mesh& mesh, int32_t number, int mode)
{
    std::vector<float> values(size_t(mode == 0 ? mesh.GetVCount() : mesh.GetPCount()), 0.25f);
    if (number == 6025) std::fill(values.begin(), values.end(), 1.0f);
    if (number == 6026) std::fill(values.begin(), values.end(), 0.0f);
    if (number == 6025 || number == 6026) return values;
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        const bool on = ByListHighlighted(ByListEntryOf(p));
        if (number == 6023 && !on) continue;
        const float value = on ? 1.0f : 0.0f;
        if (mode == 1) {
            values[size_t(p)] = value;
            continue;
        }
        const TWEMPolygon& polygon = mesh.GetPolygon(p);
        for (int32_t c = 0; c < polygon.CornerCount; ++c) values[size_t(polygon.Corners[c].Vertex)] = value;
    }
    return values;
}

double ByListSum(const std::vector<float>& values)
{
    double sum = 0.0;
    for (float v : values) sum += v;
    return sum;
}

void BM_SelectByListBaselineSelectAll(benchmark::State& state)
{
    ByListWorld& world = World();
    const int mode = int(state.range(0));
    state.SetLabel(mode ? "polygons" : "vertices");
    for (auto _ : state) {
        state.PauseTiming();
        ByListPrepare(world, mode);
        state.ResumeTiming();
        world.Manager().SelectAll();
    }
    state.counters["checksum"] = ByListSum(ByListValues(*world.Mesh, mode));
    state.SetItemsProcessed(int64_t(state.iterations()) * world.Mesh->GetPCount());
    ByListPrepare(world, 0);
}
BENCHMARK(BM_SelectByListBaselineSelectAll)->Arg(0)->Arg(1)->ArgName("mode")->Unit(benchmark::kMillisecond);

void BM_SelectByListCommand(benchmark::State& state)
{
    ByListWorld& world = World();
    const int32_t number = int32_t(state.range(0));
    const int mode = int(state.range(1));
    state.SetLabel(std::to_string(number) + (mode ? " polygons" : " vertices"));

    ByListPrepare(world, mode);
    const std::vector<float> expected = ByListReference(*world.Mesh, number, mode);
    SendEventNow(nullptr, 0, number);
    if (ByListValues(*world.Mesh, mode) != expected) {
        state.SkipWithError("the command differs from its plain reference");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        ByListPrepare(world, mode);
        state.ResumeTiming();
        SendEventNow(nullptr, 0, number);
    }
    state.counters["checksum"] = ByListSum(ByListValues(*world.Mesh, mode));
    state.SetItemsProcessed(int64_t(state.iterations()) * world.Mesh->GetPCount());
    ByListPrepare(world, 0);
}
BENCHMARK(BM_SelectByListCommand)
    ->ArgsProduct({{6023, 6024, 6025, 6026}, {0, 1}})
    ->ArgNames({"command", "mode"})
    ->Unit(benchmark::kMillisecond);

} // namespace
