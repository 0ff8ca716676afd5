// Spawning and baking morphs on a 1000 x 1000 vertex grid (999 x 999 quads) carrying 20
// highlighted unions, one morph each; the odd ones hold a delta list as read from a file,
// the even ones the full array. Each command runs end to end (the questions answered by
// the scripted host), against a baseline in the same run: a plain loop adding the same
// weighted offsets into a plain float array. Before timing, the command's result is
// compared with the baseline's value by value and the program stops when they differ; the
// counter "checksum" is the sum of the result, equal in both rows. A last row times the
// derived-data rebuild that ends every bake.
//
// Map of this file:
//   the plain loop
#include "scene/KVX_MorphManager.h"

#include "bench/scene/QuadGridMesh.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/VirtualMemory.h"
#include "host/TWEMHost.h"
#include "scene/KVX_ManagerTreeServices.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Union.h"
#include "tests/support/HeldScene.h"
#include "tests/support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t MorphBakeSide = 999; // quads per row: 1000 x 1000 vertices
constexpr int MorphBakeCount = 20;

// One source morph as first made: its strength and its offsets in the form it was given.
struct MorphBakeSource {
    std::string Name;
    float Strength = 0.0f;
    bool Compressed = false;
    std::vector<float> Full;               // 3 floats a vertex, full form
    std::vector<KVX_MorphDelta> Deltas;    // the delta list, compressed form
};

struct MorphBakeWorld {
    MorphBakeWorld()
    {
        Engine = std::make_unique<TestEngine>();
        VirtualMemoryInit();
        auto* object = new KVX_Object();
        object->SetName("%s", "grid");
        object->Mesh = MakeQuadGridMesh(MorphBakeSide, object);
        Mesh = object->Mesh.get();
        Mesh->RebuildTopology();
        Mesh->ResetWorkingVertices();
        Engine->Managers->ObjectManager->AddObject(object);
        const float* base = Mesh->GetBasePositions().GetData();
        Base.assign(base, base + 3 * size_t(Mesh->GetVCount()));

        const int32_t vertices = Mesh->GetVCount();
        for (int m = 0; m < MorphBakeCount; ++m) {
            MorphBakeSource source;
            char name[32];
            std::snprintf(name, sizeof name, "Shape %02d", m);
            source.Name = name;
            source.Strength = 0.25f + 0.03f * float(m);
            source.Compressed = m % 2 == 1;
            // Every (m + 2)-th vertex moves; offsets vary with the vertex so that a
            // misplaced one shows in the sum.
            const int32_t step = m + 2;
            if (!source.Compressed) source.Full.assign(3 * size_t(vertices), 0.0f);
            for (int32_t v = 0; v < vertices; v += step) {
                const float d[3] = {0.001f * float(v % 7), 0.01f * float(m + 1), -0.002f * float(v % 5)};
                if (source.Compressed)
                    source.Deltas.push_back({v, {d[0], d[1], d[2]}});
                else
                    std::memcpy(&source.Full[3 * size_t(v)], d, sizeof d);
            }
            auto* morph = new KVX_Morph(vertices, Mesh->GetID());
            morph->SetName("%s", name);
            Mesh->GetMorphTree()->AddMember(morph);
            Sources.push_back(std::move(source));
        }
        Manager().SynchronizeMorphUnions();
        for (const MorphBakeSource& source : Sources) {
            auto* u = dynamic_cast<KVX_MorphUnion*>(
                KVX_ManagerTreeServices::FindMemberByName(Manager().GetMorphTree(), source.Name.c_str()));
            if (!u) Fail("a union was not made");
            u->RemoveInvalidMembers();
            if (u->GetMemberCount() != 1) Fail("a union does not hold its one morph");
            Unions.push_back(u);
            Morphs.push_back(u->GetMember(0));
        }
        Reset();
    }
    ~MorphBakeWorld()
    {
        Engine->TearDown();
        VirtualMemoryShutdown();
    }

    [[noreturn]] static void Fail(const char* what)
    {
        std::fprintf(stderr, "MorphBake_bench: %s\n", what);
        std::abort();
    }

    KVX_MorphManager& Manager() { return *Engine->Managers->MorphManager; }

    // The scene as first made: base vertices, offsets in their form, strengths, the 20
    // unions alone highlighted, a valid deformation cache and empty undo lists.
    void Reset()
    {
        Engine->Managers->UndoManager->ClearUndoList();
        Engine->Managers->UndoManager->ClearRedoList();
        Engine->Host.ClearLog();
        Mesh->SetBasePositions(Base.data(), Mesh->GetVCount());
        for (size_t i = 0; i < Sources.size(); ++i) {
            const MorphBakeSource& source = Sources[i];
            KVX_Morph& morph = *Morphs[i];
            morph.BeginUsing("MorphBakeWorld::Reset");
            if (source.Compressed) {
                morph.AllocateDeltas(int(source.Deltas.size()));
                std::memcpy(morph.GetDelta(0), source.Deltas.data(), source.Deltas.size() * sizeof(KVX_MorphDelta));
            } else {
                std::memcpy(morph.GetVertex(0), source.Full.data(), source.Full.size() * sizeof(float));
            }
            morph.Strength = source.Strength;
            Unions[i]->Strength = source.Strength;
        }
        Engine->Managers->DeselectOtherTrees(nullptr);
        for (KVX_MorphUnion* u : Unions) u->SetSelected(true);
        Mesh->SetBoolProperty("AllDeformationsMinusCurrent_Valid", false);
        Mesh->UpdateDeformedVertices(false);
    }

    std::unique_ptr<TestEngine> Engine;
    KVX_Mesh* Mesh = nullptr;
    std::vector<float> Base;
    std::vector<MorphBakeSource> Sources; // in the unions' tree order
    std::vector<KVX_MorphUnion*> Unions;
    std::vector<KVX_Morph*> Morphs;
};

MorphBakeWorld& MorphBakeScene()
{
    return held_scene::Held<MorphBakeWorld>([] { return std::make_shared<MorphBakeWorld>(); });
}

// ==== the plain loop ====

// out += s x offsets of every source, in tree order: the full form over every float, the
// compressed form over its records. Kept out of line so that an instruction profile
// counts it apart from its callers.
[[gnu::noinline]] void MorphBakePlainSum(const std::vector<MorphBakeSource>& sources, float* out, size_t floats)
{
    for (const MorphBakeSource& source : sources) {
        const float s = source.Strength;
        if (source.Compressed) {
            for (const KVX_MorphDelta& d : source.Deltas) {
                float* o = out + 3 * size_t(d.Index);
                o[0] += d.Delta[0] * s;
                o[1] += d.Delta[1] * s;
                o[2] += d.Delta[2] * s;
            }
        } else {
            const float* d = source.Full.data();
            for (size_t k = 0; k < floats; ++k) out[k] += d[k] * s;
        }
    }
}

double MorphBakeChecksum(const float* values, size_t floats)
{
    double sum = 0.0;
    for (size_t k = 0; k < floats; ++k) sum += double(values[k]);
    return sum;
}

// Spawning adds to zero offsets, baking to the base vertices.
std::vector<float> MorphBakeExpected(MorphBakeWorld& world, bool bake)
{
    std::vector<float> out = bake ? world.Base : std::vector<float>(world.Base.size(), 0.0f);
    MorphBakePlainSum(world.Sources, out.data(), out.size());
    return out;
}

void MorphBakeCheck(const float* got, const std::vector<float>& want, const char* what)
{
    if (!got) MorphBakeWorld::Fail(what);
    for (size_t k = 0; k < want.size(); ++k)
        if (got[k] != want[k]) {
            std::fprintf(stderr, "float %zu: %.9g where the plain loop has %.9g\n", k, double(got[k]), double(want[k]));
            MorphBakeWorld::Fail(what);
        }
}

void MorphBakeCountVertices(benchmark::State& state, MorphBakeWorld& world)
{
    state.counters["vertices/s"] =
        benchmark::Counter(double(state.iterations()) * double(world.Mesh->GetVCount()), benchmark::Counter::kIsRate);
}

// The plain loop with the command's start: zeroed offsets to spawn into, or the base
// copied to bake into.
void BM_MorphBakeBaselinePlainLoop(benchmark::State& state)
{
    MorphBakeWorld& world = MorphBakeScene();
    const bool bake = state.range(0) != 0;
    state.SetLabel(bake ? "into the base" : "into zero offsets");
    std::vector<float> out(world.Base.size());
    for (auto _ : state) {
        if (bake)
            std::memcpy(out.data(), world.Base.data(), out.size() * sizeof(float));
        else
            std::memset(out.data(), 0, out.size() * sizeof(float));
        MorphBakePlainSum(world.Sources, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    MorphBakeCheck(out.data(), MorphBakeExpected(world, bake), "the plain loop is not repeatable");
    state.counters["checksum"] = MorphBakeChecksum(out.data(), out.size());
    MorphBakeCountVertices(state, world);
}
BENCHMARK(BM_MorphBakeBaselinePlainLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The spawned morph's offsets, brought back from the store.
std::vector<float> MorphBakeSpawned(MorphBakeWorld& world)
{
    auto* u = dynamic_cast<KVX_MorphUnion*>(
        KVX_ManagerTreeServices::FindMemberByName(world.Manager().GetMorphTree(), "Spawned Morph"));
    if (u) u->RemoveInvalidMembers();
    KVX_Morph* spawned = u && u->GetMemberCount() == 1 ? u->GetMember(0) : nullptr;
    if (!spawned) MorphBakeWorld::Fail("no spawned morph");
    spawned->BeginUsing("MorphBakeSpawned");
    const float* d = spawned->GetPointerToExpandedArray();
    std::vector<float> out(d, d + 3 * size_t(world.Mesh->GetVCount()));
    world.Mesh->EndUsingMorph(spawned);
    return out;
}

// The spawned union (selected alone after the spawn) and its morph go.
void MorphBakeDropSpawned(MorphBakeWorld& world)
{
    world.Engine->Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    if (!world.Manager().DeleteMorph()) MorphBakeWorld::Fail("the spawned union could not be deleted");
    world.Reset();
}

void BM_SpawnMorph(benchmark::State& state)
{
    MorphBakeWorld& world = MorphBakeScene();
    world.Reset();
    world.Manager().SpawnMorph();
    const std::vector<float> spawned = MorphBakeSpawned(world);
    MorphBakeCheck(spawned.data(), MorphBakeExpected(world, false), "the spawned morph differs from the plain loop");
    state.counters["checksum"] = MorphBakeChecksum(spawned.data(), spawned.size());
    MorphBakeDropSpawned(world);
    for (auto _ : state) {
        world.Manager().SpawnMorph();
        state.PauseTiming();
        MorphBakeDropSpawned(world);
        state.ResumeTiming();
    }
    MorphBakeCountVertices(state, world);
}
BENCHMARK(BM_SpawnMorph)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: 1 empties the morphs, 0 sets their strengths to zero.
void MorphBakeRun(MorphBakeWorld& world, bool clear)
{
    world.Engine->Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    world.Engine->Host.QueueBoxAnswer(clear ? TWEMBoxAnswer::Yes : TWEMBoxAnswer::No);
    world.Manager().BakeMorphs();
}

void BM_BakeMorphs(benchmark::State& state)
{
    MorphBakeWorld& world = MorphBakeScene();
    const bool clear = state.range(0) != 0;
    state.SetLabel(clear ? "clear" : "zero strengths");
    world.Reset();
    MorphBakeRun(world, clear);
    const float* base = world.Mesh->GetBasePositions().GetData();
    MorphBakeCheck(base, MorphBakeExpected(world, true), "the baked base differs from the plain loop");
    state.counters["checksum"] = MorphBakeChecksum(base, world.Base.size());
    for (auto _ : state) {
        state.PauseTiming();
        world.Reset();
        state.ResumeTiming();
        MorphBakeRun(world, clear);
    }
    world.Reset();
    MorphBakeCountVertices(state, world);
}
BENCHMARK(BM_BakeMorphs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What every bake ends with whatever the morphs hold: the mesh's derived data rebuilt
// (topology, symmetry pairs) and the object marked changed (normals, octree). The part of
// BM_BakeMorphs above this row is the baking itself.
void BM_MorphBakeDerivedData(benchmark::State& state)
{
    MorphBakeWorld& world = MorphBakeScene();
    world.Reset();
    KVX_ObjectManager& objects = *world.Engine->Managers->ObjectManager;
    for (auto _ : state) {
        world.Mesh->RebuildTopology();
        objects.ObjectChanged(world.Mesh->GetObject(), true, true);
    }
    MorphBakeCountVertices(state, world);
}
BENCHMARK(BM_MorphBakeDerivedData)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
