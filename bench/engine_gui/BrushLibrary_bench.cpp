// The brush image library's first display of a folder of 200 pictures of 2048 x 2048: the
// pop-up's rebuild and the next frame's layout with no thumbnail made yet; baseline: the same
// files decoded on all workers of the pool in the same run. Then the second display, with
// every thumbnail kept. The pictures are made once per run in a temporary folder.
#include "BenchWindowScene.h"

#include "core/KVX_BrushImageLibrary.h"
#include "engine_gui/KVX_BrushTextureManagerNode.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/MemoryUtils.h"
#include "foundation/PoolItems.h"
#include "foundation/TWEMSystem.h"
#include "materials/TWEMImageMap.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {
namespace brush_library_bench {

// Times the brush library's display against plain decoding of the same files. The benchmarks share
// one lazily made picture folder, created before their timed loops. A scene points the engine's
// data root at that folder just long enough to fill the library, then collects the entries whose
// thumbnails the first-display case drops before each pass. One timed display is a rebuild
// followed by a frame's layout, in that order.
constexpr int Pictures = 200, Side = 2048;

// Smooth gradients with a little noise, each picture its own: about what a photo costs to
// decode, unlike a flat picture that inflates for nothing.
struct PictureFolder {
    PictureFolder()
    {
        // The process id keeps runs at the same time in separate folders. The closing slash
        // matters, since paths are built by plain concatenation.
        Root = (std::filesystem::temp_directory_path() / ("vp-brush-bench-" + std::to_string(getpid()))).string() + "/";
        const std::string folder = Root + "Images/01_Large/";
        std::filesystem::create_directories(folder);
        for (int i = 0; i < Pictures; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Picture%03d.png", i);
            Paths.push_back(folder + name);
        }
        // Paths is complete before the pool starts and only read by it; each item has its own
        // pixels, noise state and output file.
        ForEachItemOnPool(Paths.size(), [&](size_t i) {
            std::vector<unsigned char> pixels(size_t(Side) * Side * 3);
            // The xorshift state must not be zero, or it would stay zero. An odd factor times 1 to
            // 200 is never zero modulo 2^32.
            uint32_t noise = 0x9E3779B9u * uint32_t(i + 1);
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x) {
                    noise ^= noise << 13;
                    noise ^= noise >> 17;
                    noise ^= noise << 5;
                    unsigned char* p = &pixels[(size_t(y) * Side + x) * 3];
                    // The sums wrap at 256: with i = 10, x = 2047 and no noise, 255 + 10 = 265 is
                    // stored as 9.
                    p[0] = static_cast<unsigned char>((x >> 3) + i + (noise & 7));
                    p[1] = static_cast<unsigned char>((y >> 3) + ((noise >> 3) & 7));
                    p[2] = static_cast<unsigned char>(((x + y) >> 4) * (1 + i % 3) + ((noise >> 6) & 7));
                }
            SaveImageFile(Paths[i], pixels.data(), Side, Side, false);
        });
    }
    ~PictureFolder()
    {
        // The error_code overload reports a failed removal here instead of throwing out of a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }
    std::string Root;
    std::vector<std::string> Paths;
};

PictureFolder& Folder()
{
    // Built on the first call and destroyed at program exit, so the files outlast every scene.
    static PictureFolder folder;
    return folder;
}

struct LibraryScene : BenchWindowScene {
    LibraryScene()
    {
        const std::string dataRoot = WEMSystem().DataRoot;
        // The root is changed only for the scan and put back at once, so later lookups use the
        // engine's own data.
        WEMSystem().DataRoot = Folder().Root;
        Engine->App->UpdateBrushImageLibrary();
        WEMSystem().DataRoot = dataRoot;
        Large = Engine->App->BrushImageTree->GetFirstChildGroup();
        Large->SetCollapsed(false);
        // Members of other types are skipped, so the "pictures" counter counts image entries only.
        for (KVX_Thingy* member : Large->GetMembers())
            if (auto* entry = dynamic_cast<TBrushImageLibraryEntry*>(member)) Entries.push_back(entry);
        Library().Width = 300;
        Library().Height = 400;
    }
    KVX_BrushTextureManagerNode& Library() { return *Window().BrushImageLibrary; }
    void Display()
    {
        Library().Rebuild();
        Window().PrepareFrame();
    }
    KVX_TreeGroup* Large = nullptr;
    std::vector<TBrushImageLibraryEntry*> Entries;
};

void BrushLibraryFirstDisplay(benchmark::State& state)
{
    Folder();
    LibraryScene scene;
    for (auto _ : state) {
        state.PauseTiming();
        // Dropped with the clock stopped; otherwise the second and third passes would find
        // thumbnails left by the first.
        for (TBrushImageLibraryEntry* entry : scene.Entries) entry->Thumbnail.reset();
        state.ResumeTiming();
        scene.Display();
    }
    state.counters["pictures"] = double(scene.Entries.size());
    state.counters["workers"] = double(GetThreadCruncher().GetConfiguredWorkers());
}

void DecodeOnAllWorkersBaseline(benchmark::State& state)
{
    const std::vector<std::string>& paths = Folder().Paths;
    // Atomic because pool workers increment it at the same time.
    std::atomic<int> decoded{0};
    for (auto _ : state) {
        ForEachItemOnPool(paths.size(), [&](size_t i) {
            unsigned char* pixels = nullptr;
            int width = 0, height = 0;
            if (LoadImageFile(paths[i], pixels, width, height, nullptr, true, false)) ++decoded;
            MemFree(pixels);
        });
    }
    // The count runs over all passes: 3 passes of 200 give 600 / 3 = 200. A lower figure means
    // some files failed to load.
    state.counters["pictures"] = double(decoded.load()) / double(state.iterations());
}

void BrushLibrarySecondDisplay(benchmark::State& state)
{
    Folder();
    LibraryScene scene;
    // This untimed pass takes the first-display cost, so the loop starts with the library already
    // shown once.
    scene.Display();
    for (auto _ : state) scene.Display();
    state.counters["pictures"] = double(scene.Entries.size());
}

} // namespace brush_library_bench

BENCHMARK(brush_library_bench::BrushLibraryFirstDisplay)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(brush_library_bench::DecodeOnAllWorkersBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(brush_library_bench::BrushLibrarySecondDisplay)->Unit(benchmark::kMillisecond);

} // namespace
