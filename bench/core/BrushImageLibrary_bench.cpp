// The brush image library is rebuilt at every start: 10,000 images in 400 folders (20
// folders of 20 subfolders, 25 images in each subfolder) become the "Images" tree. The
// baseline in the same run is a plain recursive std::filesystem walk of the same tree
// that counts its files. Both report files per second; a third case rebuilds one folder
// of 8,000 subfolders, entries per second.
#include "bench/core/BenchEngine.h"
#include "core/KVX_Application.h"
#include "foundation/TWEMSystem.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int LibraryTopFolders = 20;
constexpr int LibrarySubFolders = 20;
constexpr int LibraryImagesPerFolder = 25;
constexpr int64_t LibraryImageCount = int64_t(LibraryTopFolders) * LibrarySubFolders * LibraryImagesPerFolder;

// The engine and the folder tree, made once for the whole program.
struct LibraryBenchWorld {
    LibraryBenchWorld()
    {
        Root = Engine->Root + "library/";
        const char* extensions[] = {"png", "JPG", "tif", "bmp", "tga"};
        for (int a = 0; a < LibraryTopFolders; ++a)
            for (int b = 0; b < LibrarySubFolders; ++b) {
                const std::string folder =
                    Root + "Images/" + std::to_string(a) + "-Set/Sub " + std::to_string(b) + ".v2/";
                fs::create_directories(folder);
                for (int i = 0; i < LibraryImagesPerFolder; ++i)
                    std::ofstream(folder + (i % 2 ? "Stone " : "grain ") + std::to_string(i) + "." + extensions[i % 5]);
            }
        WEMSystem().DataRoot = Root;
    }
    TestEngine* Engine = &BenchEngine();
    std::string Root;
};

LibraryBenchWorld& LibraryWorld()
{
    static LibraryBenchWorld world;
    return world;
}

void BM_BrushImageLibraryRebuild(benchmark::State& state)
{
    LibraryBenchWorld& world = LibraryWorld();
    WEMSystem().DataRoot = world.Root;
    for (auto _ : state) world.Engine->App->UpdateBrushImageLibrary();
    state.SetItemsProcessed(int64_t(state.iterations()) * LibraryImageCount);
}
BENCHMARK(BM_BrushImageLibraryRebuild)->Unit(benchmark::kMillisecond);

// Baseline: the same tree walked by the standard library, each file counted.
void BM_FilesystemRecursiveWalk(benchmark::State& state)
{
    LibraryBenchWorld& world = LibraryWorld();
    for (auto _ : state) {
        int64_t files = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(world.Root + "Images/"))
            files += entry.is_regular_file() ? 1 : 0;
        benchmark::DoNotOptimize(files);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * LibraryImageCount);
}
BENCHMARK(BM_FilesystemRecursiveWalk)->Unit(benchmark::kMillisecond);

// One folder of 8,000 subfolders whose names sort one way whole and another way before
// their last dot (the library names a folder without its extension): the rebuild sorts each
// folder once after its walk, so the time grows with the entries, not with their square.
constexpr int WideFolderEntries = 8000;

struct WideFolderWorld {
    WideFolderWorld()
    {
        Root = Engine->Root + "wide/";
        for (int i = 0; i < WideFolderEntries; ++i)
            fs::create_directories(Root + "Images/Set " + std::to_string(WideFolderEntries - i) + "." +
                                   std::to_string(i));
    }
    TestEngine* Engine = &BenchEngine();
    std::string Root;
};

void BM_BrushImageLibraryWideFolder(benchmark::State& state)
{
    static WideFolderWorld world;
    WEMSystem().DataRoot = world.Root;
    for (auto _ : state) world.Engine->App->UpdateBrushImageLibrary();
    state.SetItemsProcessed(int64_t(state.iterations()) * WideFolderEntries);
}
BENCHMARK(BM_BrushImageLibraryWideFolder)->Unit(benchmark::kMillisecond);

} // namespace
