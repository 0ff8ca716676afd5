// The settings file read at every start, with 100,000 search folders (a user's or a tool's
// long list): every "SearchPath" line joins the list unless it names a folder already
// there. The baseline in the same run reads the same file's lines alone. Both report
// lines per second.
#include "bench/core/BenchEngine.h"
#include "core/KVX_Application.h"
#include "core/KVX_SearchPaths.h"
#include "foundation/FileServices.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int SearchPathLines = 100000;

struct SearchPathsWorld {
    SearchPathsWorld()
    {
        Path = Engine->App->GetSettingsFilePath();
        std::ofstream out(Path, std::ios::binary);
        for (int i = 0; i < SearchPathLines; ++i) out << "SearchPath\t/maps/set " << i << "/\n";
    }
    TestEngine* Engine = &BenchEngine();
    std::string Path;
};

SearchPathsWorld& PathsWorld()
{
    static SearchPathsWorld world;
    return world;
}

void BM_SettingsWithManySearchPaths(benchmark::State& state)
{
    SearchPathsWorld& world = PathsWorld();
    for (auto _ : state) {
        world.Engine->App->ReadSettings();
        benchmark::DoNotOptimize(world.Engine->App->SearchPaths->Count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SearchPathLines);
}
BENCHMARK(BM_SettingsWithManySearchPaths)->Unit(benchmark::kMillisecond);

// Baseline: the same lines read and counted.
void BM_SettingsLinesAlone(benchmark::State& state)
{
    SearchPathsWorld& world = PathsWorld();
    for (auto _ : state) {
        std::FILE* file = std::fopen(world.Path.c_str(), "rb");
        std::string line;
        int64_t lines = 0;
        while (file && ReadTextLine(file, line)) ++lines;
        if (file) std::fclose(file);
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SearchPathLines);
}
BENCHMARK(BM_SettingsLinesAlone)->Unit(benchmark::kMillisecond);

} // namespace
