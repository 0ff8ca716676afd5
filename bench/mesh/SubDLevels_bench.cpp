// Subdivision levels of a figure-like mesh of about 100000 quads (FigureLikeMesh.h):
// levels 1 and 2 by the full and the texel-limited builder.
//
// Both benchmarks take a last argument, fresh: the allocator is set so that a build and its
// baseline meet the same kind of pages. fresh:1 maps every large block anew and gives it
// back when freed, so every page written is faulted in (a first build); fresh:0 never maps
// apart nor gives back, and one untimed round goes first, so blocks reuse pages that were
// touched before (a rebuild). Left to itself the allocator switches between the two as
// earlier blocks went, so either side could be timed on warm pages and the other not.
//
// Both also start every timed part with the level's memory out of the caches. A build
// never finds its output there (the rebuild between two builds, or whatever the program
// did before, has pushed it out), while back-to-back writes of the same blocks find them
// there whenever the last-level cache holds them: the level-1 write then ran two to three
// times faster from one run to the next, and the ratio measured the cache, not the build.
//
// BM_SubDLevelBuild times one builder call on a fresh level; the level's RebuildAfterLoad
// (normals, vertex-polygon table, octree), which every builder ends with, is timed by the
// level itself and taken out, so the reported time is the split itself. Counters:
//   faces          faces of the level
//   rebuild_ms     the RebuildAfterLoad taken out
//   kept_B/face    heap bytes the level holds after the build (mallinfo2: arena bytes in
//                  use plus mapped blocks), per face
//   raw_B/face     bytes of the level's raw output arrays (faces, texture corners,
//                  positions, texture coordinates, parent lookup), per face
//   kept_x_raw     the two divided: the memory goal is under 3
//   faults         minor page faults in the timed part, per iteration (fresh pages the
//                  build touched; the octree and normals of the rebuild not counted)
// BM_SubDRawOutputWrite, the baseline of the same run, allocates the same raw output
// arrays in the timed part (through the same allocator) as a build must, and writes every
// byte once, one memset per array. The time goal is a build under 6 times this, in the
// same page and cache state.
#include "bench/mesh/FigureLikeMesh.h"
#include "foundation/MemoryUtils.h"
#include "scene/KVX_SubDMesh.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using SubDBenchClock = std::chrono::steady_clock;

double SubDSecondsSince(SubDBenchClock::time_point start)
{
    return std::chrono::duration<double>(SubDBenchClock::now() - start).count();
}

void SubDSetPageState(bool fresh)
{
    if (fresh) {
        mallopt(M_MMAP_MAX, 65536);
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        // Free heap kept from the warm state would be handed out again: its pages go back.
        malloc_trim(0);
    } else {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    }
}

// Writes a block larger than any last-level cache, so that what the timed part touches
// next comes from memory, on both sides alike.
void SubDEvictCaches()
{
    static std::vector<unsigned char> block(size_t{256} << 20);
    std::memset(block.data(), block[0] + 1, block.size());
    benchmark::ClobberMemory();
}

int64_t SubDMinorFaults()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

size_t SubDHeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The mesh and its levels 0 and 1 (both builders), made once.
struct SubDBenchChain {
    FigureLikeMesh Figure = MakeFigureLikeMesh(1.0f);
    std::unique_ptr<KVX_SubDMesh> Zero, FullOne, LimitedOne;

    SubDBenchChain()
    {
        Zero = std::make_unique<KVX_SubDMesh>();
        Zero->BuildFromBaseMesh(Figure.Mesh.get());
        FullOne = std::make_unique<KVX_SubDMesh>();
        FullOne->SubdivideFrom(*Zero);
        LimitedOne = std::make_unique<KVX_SubDMesh>();
        LimitedOne->SubdivideFromWithLimit(*Zero, 1 << 30);
    }
};

SubDBenchChain& Chain()
{
    static SubDBenchChain chain;
    return chain;
}

const KVX_SubDMesh& SourceOf(int level, bool limited)
{
    SubDBenchChain& chain = Chain();
    if (level == 1) return *chain.Zero;
    return limited ? *chain.LimitedOne : *chain.FullOne;
}

size_t RawOutputBytes(const KVX_SubDMesh& level)
{
    return static_cast<size_t>(level.GetPCount()) * (sizeof(KVX_SubDFace) + sizeof(KVX_SubDFaceUV)) +
           static_cast<size_t>(level.GetVCount()) * (3 * sizeof(float) + 4 * sizeof(int32_t)) +
           static_cast<size_t>(level.GetTVCount()) * 2 * sizeof(float);
}

// A level that times its own RebuildAfterLoad, which the builders call last.
class SubDTimedLevel : public KVX_SubDMesh {
public:
    void RebuildAfterLoad() override
    {
        const int64_t faults = SubDMinorFaults();
        const auto start = SubDBenchClock::now();
        KVX_SubDMesh::RebuildAfterLoad();
        RebuildSeconds += SubDSecondsSince(start);
        RebuildFaults += SubDMinorFaults() - faults;
    }
    double RebuildSeconds = 0.0;
    int64_t RebuildFaults = 0;
};

// args: level (1 or 2), limited (0 or 1)
void BM_SubDLevelBuild(benchmark::State& state)
{
    const int levelNumber = static_cast<int>(state.range(0));
    const bool limited = state.range(1) != 0;
    const bool fresh = state.range(2) != 0;
    const KVX_SubDMesh& source = SourceOf(levelNumber, limited);
    SubDSetPageState(fresh);
    if (!fresh) {
        auto warmUp = std::make_unique<KVX_SubDMesh>();
        if (limited)
            warmUp->SubdivideFromWithLimit(source, 1 << 30);
        else
            warmUp->SubdivideFrom(source);
    }
    double rebuildSeconds = 0.0;
    size_t kept = 0, raw = 0;
    int32_t faces = 0;
    int64_t faults = 0;
    for (auto _ : state) {
        SubDEvictCaches();
        const size_t before = SubDHeapInUse();
        auto level = std::make_unique<SubDTimedLevel>();
        const int64_t faultsBefore = SubDMinorFaults();
        const auto start = SubDBenchClock::now();
        const bool built = limited ? level->SubdivideFromWithLimit(source, 1 << 30) : level->SubdivideFrom(source);
        const double total = SubDSecondsSince(start);
        faults += SubDMinorFaults() - faultsBefore - level->RebuildFaults;
        if (!built) {
            state.SkipWithError("the level was refused");
            return;
        }
        kept = SubDHeapInUse() - before;
        rebuildSeconds += level->RebuildSeconds;
        state.SetIterationTime(std::max(total - level->RebuildSeconds, 1e-9));
        raw = RawOutputBytes(*level);
        faces = level->GetPCount();
        benchmark::DoNotOptimize(level->GetFaces());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * faces);
    state.counters["faces"] = faces;
    state.counters["rebuild_ms"] = 1000.0 * rebuildSeconds / static_cast<double>(state.iterations());
    state.counters["kept_B/face"] = static_cast<double>(kept) / faces;
    state.counters["raw_B/face"] = static_cast<double>(raw) / faces;
    state.counters["kept_x_raw"] = static_cast<double>(kept) / static_cast<double>(raw);
    state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SubDLevelBuild)
    ->ArgsProduct({{1, 2}, {0, 1}, {0, 1}})
    ->ArgNames({"level", "limited", "fresh"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// args: level (1 or 2), limited (0 or 1), fresh (0 or 1): the raw arrays of that level,
// allocated and written once.
void BM_SubDRawOutputWrite(benchmark::State& state)
{
    const int levelNumber = static_cast<int>(state.range(0));
    const bool limited = state.range(1) != 0;
    const bool fresh = state.range(2) != 0;
    // The sizes of the level the builder makes, taken from one build outside the timing.
    static std::unique_ptr<KVX_SubDMesh> sized[3][2];
    std::unique_ptr<KVX_SubDMesh>& level = sized[levelNumber][limited ? 1 : 0];
    if (!level) {
        level = std::make_unique<KVX_SubDMesh>();
        const KVX_SubDMesh& source = SourceOf(levelNumber, limited);
        if (limited)
            level->SubdivideFromWithLimit(source, 1 << 30);
        else
            level->SubdivideFrom(source);
    }
    const size_t sizes[5] = {
        static_cast<size_t>(level->GetPCount()) * sizeof(KVX_SubDFace),
        static_cast<size_t>(level->GetPCount()) * sizeof(KVX_SubDFaceUV),
        static_cast<size_t>(level->GetVCount()) * 3 * sizeof(float),
        static_cast<size_t>(level->GetTVCount()) * 2 * sizeof(float),
        static_cast<size_t>(level->GetVCount()) * 4 * sizeof(int32_t),
    };
    // Held together and from the level's allocator, as a level holds its arrays.
    auto writeOnce = [&sizes] {
        void* blocks[5];
        for (int i = 0; i < 5; ++i) {
            blocks[i] = MemAllocOrThrow(sizes[i]);
            std::memset(blocks[i], 0x5A, sizes[i]);
            benchmark::DoNotOptimize(blocks[i]);
        }
        benchmark::ClobberMemory();
        return std::to_array(blocks);
    };
    SubDSetPageState(fresh);
    if (!fresh)
        for (void* block : writeOnce()) MemFree(block);
    int64_t faults = 0;
    for (auto _ : state) {
        SubDEvictCaches();
        const int64_t faultsBefore = SubDMinorFaults();
        const auto start = SubDBenchClock::now();
        const auto blocks = writeOnce();
        state.SetIterationTime(SubDSecondsSince(start));
        faults += SubDMinorFaults() - faultsBefore;
        for (void* block : blocks) MemFree(block);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * level->GetPCount());
    state.counters["faces"] = level->GetPCount();
    state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SubDRawOutputWrite)
    ->ArgsProduct({{1, 2}, {0, 1}, {0, 1}})
    ->ArgNames({"level", "limited", "fresh"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
