// Undo and redo of paint records on a 4096 x 4096 RGB map (48 MiB): a stroke of 20 tiles
// of 64 x 64 and the whole map in 256 x 256 blocks, with the blocks in memory and parked
// in the virtual-memory store. Baselines in the same run: memcpy of the bytes a paint undo
// moves (the stored rectangles into the map and the map's rectangles out again) and the
// store's own read rate. Then PushNode on a list of 10,000 records and the idle pass over
// hundreds of unparked paint blocks against its 16.5 ms budget.
//
// The paint restore fills in the map; until it is built the undo figures time only the
// step around it.
//
// Map of this file:
//   baselines
//   undo and redo of paint records
//   the list
//   the idle pass
#include "bench/core/BenchEngine.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/MemoryUtils.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_Undo_Node_Paint.h"
#include "materials/TWEMMaterialMapSource.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kMapSide = 4096;
constexpr double kIdleBudget = 0.0165;

struct UndoBenchRect {
    int32_t X, Y, W, H;
};

// range(0): 0 the stroke of 20 tiles of 64 x 64, 1 the whole map in 256 x 256 blocks.
std::vector<UndoBenchRect> UndoBenchRects(int64_t shape)
{
    std::vector<UndoBenchRect> rects;
    if (shape == 0) {
        for (int32_t i = 0; i < 20; ++i) rects.push_back({1024 + i * 64, 2048 + (i % 3) * 64, 64, 64});
    } else {
        for (int32_t y = 0; y < kMapSide; y += 256)
            for (int32_t x = 0; x < kMapSide; x += 256) rects.push_back({x, y, 256, 256});
    }
    return rects;
}

int64_t UndoBenchBytes(const std::vector<UndoBenchRect>& rects)
{
    int64_t bytes = 0;
    for (const UndoBenchRect& r : rects) bytes += int64_t(r.W) * r.H * 3;
    return bytes;
}

// The engine, its store and the map, made once for the whole program.
struct UndoBenchWorld {
    UndoBenchWorld()
    {
        VirtualMemoryInit();
        Engine->App->UndoLimit = 1 << 20; // a terabyte: nothing is dropped
        Map = std::make_unique<TWEMMaterialMapSource>();
        Map->SetSize(kMapSide, kMapSide, 3);
        unsigned char* p = Map->GetPixels();
        const size_t bytes = Map->GetByteCount();
        for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
    }
    ~UndoBenchWorld()
    {
        Map.reset();
        // The shared engine outlives the store: its records go first.
        Undo().ClearUndoList();
        Undo().ClearRedoList();
        VirtualMemoryShutdown();
    }
    KVX_UndoManager& Undo() { return *Engine->Managers->UndoManager; }

    TestEngine* Engine = &BenchEngine();
    std::unique_ptr<TWEMMaterialMapSource> Map;
};

UndoBenchWorld& World()
{
    static UndoBenchWorld* world = new UndoBenchWorld(); // kept to the process end
    return *world;
}

// A paint record of the map's current pixels in the rectangles; parked: every block
// written out to the store before it returns.
KVX_Undo_Node* MakeUndoBenchStroke(const std::vector<UndoBenchRect>& rects, bool parked, int32_t sequence)
{
    TWEMMaterialMapSource& map = *World().Map;
    auto* node = new KVX_Undo_Node;
    node->Type = UndoTypePaint;
    node->SubType = 3;
    node->SequenceNumber = sequence;
    auto paint = std::make_unique<KVX_Undo_Node_Paint>();
    KVX_Undo_Node_Paint_Map* part = paint->GetMapRecord(&map, true);
    for (const UndoBenchRect& r : rects) {
        KVX_Undo_Node_Paint_SparceBlock* block =
            part->AddBlockFromSnapshot({map.GetPixels(), nullptr, kMapSide, kMapSide, r.X, r.Y, r.W, r.H});
        if (parked && block) block->Pixels.PushPixelsToVirtualMemory();
    }
    if (parked) VirtualMemoryWaitForWriter();
    node->Payload = std::move(paint);
    return node;
}

void ClearUndoBenchLists(KVX_UndoManager& undo)
{
    undo.ClearUndoList();
    undo.ClearRedoList();
}

// Both lists emptied, then one fresh stroke as the newest action of the undo list.
void PushFreshUndoBenchStroke(const std::vector<UndoBenchRect>& rects, bool parked, int32_t& sequence)
{
    KVX_UndoManager& undo = World().Undo();
    ClearUndoBenchLists(undo);
    World().Engine->App->RepaintCount = ++sequence;
    undo.PushNode(undo.UndoList, MakeUndoBenchStroke(rects, parked, sequence));
}

// ==== baselines ====

// What a paint undo copies: each stored rectangle into the map and the map's rectangle
// out into a new block, row by row.
void BM_UndoBaseline_MemcpyOfBytesMoved(benchmark::State& state)
{
    const std::vector<UndoBenchRect> rects = UndoBenchRects(state.range(0));
    std::vector<unsigned char> map(size_t(kMapSide) * kMapSide * 3, 1);
    std::vector<std::vector<unsigned char>> stored, taken;
    for (const UndoBenchRect& r : rects) {
        stored.emplace_back(size_t(r.W) * r.H * 3, 2);
        taken.emplace_back(size_t(r.W) * r.H * 3, 3);
    }
    const size_t stride = size_t(kMapSide) * 3;
    for (auto _ : state) {
        for (size_t b = 0; b < rects.size(); ++b) {
            const UndoBenchRect& r = rects[b];
            const size_t row = size_t(r.W) * 3;
            for (int32_t y = 0; y < r.H; ++y) {
                unsigned char* at = map.data() + size_t(r.Y + y) * stride + size_t(r.X) * 3;
                std::memcpy(taken[b].data() + size_t(y) * row, at, row);
                std::memcpy(at, stored[b].data() + size_t(y) * row, row);
            }
        }
        benchmark::DoNotOptimize(map.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * UndoBenchBytes(rects) * 2);
}
BENCHMARK(BM_UndoBaseline_MemcpyOfBytesMoved)->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Taking the blocks back from the store's files: what a parked undo must read.
void BM_UndoBaseline_StoreRead(benchmark::State& state)
{
    World();
    const std::vector<UndoBenchRect> rects = UndoBenchRects(state.range(0));
    std::vector<uint32_t> ids(rects.size());
    auto storeAll = [&] {
        for (size_t b = 0; b < rects.size(); ++b) {
            const size_t bytes = size_t(rects[b].W) * rects[b].H * 3;
            void* block = MemAllocOrThrow(bytes);
            std::memset(block, int(b), bytes);
            VirtualMemoryStore(block, bytes, ids[b], __FILE__, __LINE__);
        }
        VirtualMemoryWaitForWriter();
    };
    storeAll();
    for (auto _ : state) {
        for (uint32_t& id : ids) {
            void* block = nullptr;
            size_t size = 0;
            VirtualMemoryLoad(block, size, id);
            benchmark::DoNotOptimize(block);
            MemFree(block);
        }
        state.PauseTiming();
        storeAll();
        state.ResumeTiming();
    }
    for (uint32_t id : ids) VirtualMemoryFree(id);
    state.SetBytesProcessed(int64_t(state.iterations()) * UndoBenchBytes(rects));
}
BENCHMARK(BM_UndoBaseline_StoreRead)->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ==== undo and redo of paint records ====

// range(0): stroke or whole map; range(1): 1 when the blocks are parked; range(2): 1 for
// Undo, then Redo of what the undo recorded (without a paint restore the redo list stays
// empty and the Redo shows its warning). From a fresh record each time.
void BM_UndoPaint(benchmark::State& state)
{
    KVX_UndoManager& undo = World().Undo();
    const std::vector<UndoBenchRect> rects = UndoBenchRects(state.range(0));
    const bool parked = state.range(1) != 0;
    const bool redo = state.range(2) != 0;
    int32_t sequence = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PushFreshUndoBenchStroke(rects, parked, sequence);
        state.ResumeTiming();
        World().Engine->App->RepaintCount = ++sequence;
        undo.Undo();
        if (!redo) continue;
        World().Engine->App->RepaintCount = ++sequence;
        undo.Redo();
    }
    ClearUndoBenchLists(undo);
    state.SetBytesProcessed(int64_t(state.iterations()) * UndoBenchBytes(rects) * (redo ? 4 : 2));
    state.counters["goal_ms"] = state.range(0) == 0 && !redo ? 16.0 : 0.0;
}
BENCHMARK(BM_UndoPaint)
    ->ArgNames({"whole", "parked", "redo"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ==== the list ====

// One push onto a list of 10,000 paint records of one 8 x 8 block each: the push sums
// every record's size again.
void BM_PushNodeOnto10000(benchmark::State& state)
{
    KVX_UndoManager& undo = World().Undo();
    undo.ClearUndoList();
    const std::vector<UndoBenchRect> tile = {{0, 0, 8, 8}};
    constexpr int Records = 10000;
    for (int i = 0; i < Records; ++i) undo.PushNode(undo.UndoList, MakeUndoBenchStroke(tile, false, i));
    for (auto _ : state) {
        undo.PushNode(undo.UndoList, MakeUndoBenchStroke(tile, false, Records));
        state.PauseTiming();
        undo.DropNewestUndoNode();
        state.ResumeTiming();
    }
    undo.ClearUndoList();
    state.counters["records"] = Records;
}
BENCHMARK(BM_PushNodeOnto10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ==== the idle pass ====

// One pass over a record of range(0) unparked 64 x 64 blocks; blocks_parked says how far
// a pass gets within its budget.
void BM_OptimizeUndoList(benchmark::State& state)
{
    KVX_UndoManager& undo = World().Undo();
    const int64_t blocks = state.range(0);
    std::vector<UndoBenchRect> rects;
    for (int64_t i = 0; i < blocks; ++i) rects.push_back({int32_t(i % 64) * 64, int32_t(i / 64 % 64) * 64, 64, 64});
    int64_t parked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        undo.ClearUndoList();
        VirtualMemoryWaitForWriter();
        KVX_Undo_Node* stroke = MakeUndoBenchStroke(rects, false, 1);
        undo.PushNode(undo.UndoList, stroke);
        state.ResumeTiming();
        undo.OptimizeUndoList(kIdleBudget);
        state.PauseTiming();
        for (KVX_Undo_Node_Paint_Map* map : *dynamic_cast<KVX_Undo_Node_Paint&>(*stroke->Payload).Maps)
            for (KVX_Undo_Node_Paint_SparceBlock* block : *map->Blocks) parked += block->Pixels.IsPagedOut();
        state.ResumeTiming();
    }
    undo.ClearUndoList();
    VirtualMemoryWaitForWriter();
    state.counters["budget_ms"] = kIdleBudget * 1000.0;
    state.counters["blocks_parked"] = benchmark::Counter(double(parked), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OptimizeUndoList)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
