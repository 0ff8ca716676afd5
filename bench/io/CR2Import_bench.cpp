// Importing the generated figure file (about 50 MB, 400 actor morphs, 40 dials over
// several actors) with its geometry file (one 9000-vertex group per actor, so every morph
// fits), against reading the same figure file line by line (the baseline of the same run).
//
//   BM_CR2LoadFile        LoadCR2File into a new object: both passes over the figure, the
//                         geometry, the actor morphs and their joining per dial
//   BM_CR2ReadLinesBaseline  ReadTextLine over the figure file
#include "bench/io/CR2Figure.h"
#include "tests/support/HeldScene.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/FileServices.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "io/KVX_IOManager.h"
#include "platform/TempFiles.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Nine groups named after the figure's actors (BODY has none), 100 x 90 vertices each.
std::string MakeCR2BenchOBJ()
{
    const char* const groups[] = {"hip", "abdomen", "chest", "neck", "head", "lShldr", "rShldr", "lThigh", "rThigh"};
    std::string out, faces;
    char line[128];
    // OBJ vertex numbers start at 1 and run on through the whole file, so base moves up by each
    // group's 9000 vertices: the second group starts at 9001.
    int32_t base = 1;
    for (int32_t g = 0; g < 9; ++g) {
        for (int32_t y = 0; y < 90; ++y)
            for (int32_t x = 0; x < 100; ++x) {
                std::snprintf(line, sizeof line, "v %d %d %d\n", x, y, g * 10);
                out += line;
            }
        faces += std::string("g ") + groups[g] + "\n";
        // Stops one row and one column short, since each quad reaches to the next of both: 99 x 89
        // = 8811 quads a group. The first is 1 2 102 101, going round the cell's edge.
        for (int32_t y = 0; y + 1 < 90; ++y)
            for (int32_t x = 0; x + 1 < 100; ++x) {
                const int32_t v = base + y * 100 + x;
                std::snprintf(line, sizeof line, "f %d %d %d %d\n", v, v + 1, v + 101, v + 100);
                faces += line;
            }
        base += 9000;
    }
    // Every vertex line comes before the first group line, so the faces are gathered apart and
    // joined on here.
    return out + faces;
}

// Holds the application, its managers and a temporary folder with both input files, so the
// benchmarks share one setup. Managers is a raw pointer that this class deletes; App only borrows
// it.
class CR2ImportScene {
public:
    CR2ImportScene()
    {
        WEMSystem().SetGuiThread();
        WEMSystem().SetWarningCallback([](const char*) {});
        WEMSystem().SetStatusCallback([](const char*) {});
        VirtualMemoryInit();
        App = std::make_unique<KVX_Application>("velvoraPrism");
        Managers = new KVX_WorkerManager();
        App->Managers = Managers;
        Managers->InitializeAll();
        Managers->IOManager->ImportMorphs = true;
        // The process id keeps two runs at the same time out of each other's folder, which the
        // destructor deletes whole.
        Folder = platform::UserTempFolder() + "cr2importbench-" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(Folder + "Runtime/Libraries/Bench");
        // Must match the figure's figureResFile entry, :Runtime:Geometries:Bench:figure.obj, under
        // the same Runtime folder as the figure.
        std::filesystem::create_directories(Folder + "Runtime/Geometries/Bench");
        Figure = Folder + "Runtime/Libraries/Bench/figure.cr2";
        const std::string text = MakeCR2FigureText();
        FileBytes = double(text.size());
        // The unnamed stream closes at the end of the statement, so the file is fully written
        // before a benchmark opens it.
        std::ofstream(Figure, std::ios::binary) << text;
        std::ofstream(Folder + "Runtime/Geometries/Bench/figure.obj", std::ios::binary) << MakeCR2BenchOBJ();
    }
    ~CR2ImportScene()
    {
        // Objects go first, while their manager still exists; App's pointer is then cleared so
        // that it does not dangle when App is destroyed after the managers.
        Managers->ObjectManager->DeleteAllObjects();
        App->Managers = nullptr;
        delete Managers;
        App.reset();
        std::error_code ignored;
        // The error code overload reports a failed removal without throwing out of the destructor.
        std::filesystem::remove_all(Folder, ignored);
    }

    std::unique_ptr<KVX_Application> App;
    KVX_WorkerManager* Managers = nullptr;
    std::string Folder, Figure;
    double FileBytes = 0.0;
};

CR2ImportScene& CR2Scene()
{
    return held_scene::Held<CR2ImportScene>([] { return std::make_shared<CR2ImportScene>(); });
}

// Each pass times the making of the object, the load, the morph count and the object's destruction
// at the end of the loop body.
void BM_CR2LoadFile(benchmark::State& state)
{
    CR2ImportScene& scene = CR2Scene();
    size_t morphs = 0;
    for (auto _ : state) {
        auto object = std::make_unique<KVX_Object>();
        if (!scene.Managers->IOManager->LoadCR2File(scene.Figure, object.get())) {
            state.SkipWithError("the figure was not loaded");
            // After SkipWithError the loop has to be left by hand.
            break;
        }
        std::deque<KVX_Morph*> all;
        object->Mesh->CollectMorphs(all);
        morphs = all.size();
    }
    state.counters["morphs"] = double(morphs);
    // Counts the figure's bytes only, not the geometry's, so the rate compares directly with the
    // baseline's.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene.FileBytes));
}

void BM_CR2ReadLinesBaseline(benchmark::State& state)
{
    CR2ImportScene& scene = CR2Scene();
    std::string line;
    for (auto _ : state) {
        std::FILE* in = std::fopen(scene.Figure.c_str(), "rb");
        size_t bytes = 0;
        while (ReadTextLine(in, line)) bytes += line.size();
        std::fclose(in);
        // Keeps the sum in use, so the compiler cannot drop it as unused work.
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene.FileBytes));
}

} // namespace

BENCHMARK(BM_CR2ReadLinesBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CR2LoadFile)->Unit(benchmark::kMillisecond);
