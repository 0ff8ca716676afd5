// Saving and loading projects: a figure of a million quads with one morph and one selection,
// alone and with four maps of 4096 x 4096 pixels holding three paint layers each. Rates
// are the file's bytes per second; "peak_MB" is the process's peak resident memory during
// the run (reset before it), "scene_MB" what the loaded scene holds. Baselines of the same
// run: the same bytes written (with fsync) and read raw, and the sixteen images coded as
// PNG files on 8 workers. Each save is checked byte for byte (ids aside) against the first
// one, each load by saving what it loaded. The mesh-only project's load is also taken
// apart: the mesh's rebuild after its block, the fix-up pass and the scene reset alone.
//
// VP_BENCH_MAP_SIDE=<pixels> makes the maps smaller for a quick look on a busy machine.
//
// Map of this file:
//   memory
//   files
//   the scenes
//   project save and load
//   where a load's time goes
//   baselines: the same bytes raw
//   baselines
#include "tests/support/HeldScene.h"
#include "bench/scene/QuadGridMesh.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "platform/TempFiles.h"
#include "platform/Thread.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "tests/foundation/KeyedTextTestUtils.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t GridSide = 1000; // a million quads
constexpr int MapCount = 4;
constexpr int LayersPerMap = 3;
constexpr int PngWorkers = 8;

int MapSide()
{
    const char* side = std::getenv("VP_BENCH_MAP_SIDE");
    const int value = side ? std::atoi(side) : 4096;
    return value >= 16 && value <= 8192 ? value : 4096;
}

// ==== memory ====

void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double MemoryMB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::string(field).size()) / 1024.0;
    return 0.0;
}

// ==== files ====

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Smooth shapes with a little grain, as painted maps have, so PNG has work to do.
void FillPattern(unsigned char* pixels, int side, int channels, int seed)
{
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            unsigned char* p = pixels + (size_t(y) * size_t(side) + size_t(x)) * size_t(channels);
            const unsigned grain = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u ^ unsigned(seed)) >> 29;
            for (int c = 0; c < channels; ++c)
                p[c] = static_cast<unsigned char>((x * (c + 1) + y * (seed + 2) + ((x * y) >> 9)) / 8 + grain);
        }
}

// ==== the scenes ====

class ProjectScene {
public:
    explicit ProjectScene(bool withMaps)
    {
        WEMSystem().SetGuiThread();
        WEMSystem().SetWarningCallback([](const char*) {});
        VirtualMemoryInit();
        App = std::make_unique<KVX_Application>("velvoraPrism");
        Managers = new KVX_WorkerManager();
        App->Managers = Managers;
        Managers->InitializeAll();
        Folder = platform::UserTempFolder();
        Path = Folder + (withMaps ? "bench-full.velvoraPrism" : "bench-mesh.velvoraPrism");

        auto* object = new KVX_Object();
        object->SetName("%s", "figure");
        object->Mesh = MakeQuadGridMesh(GridSide, object);
        object->Mesh->RebuildAfterLoad();
        KVX_Mesh& mesh = *object->Mesh;
        auto* morph = new KVX_Morph(mesh.GetVCount(), mesh.GetID());
        morph->SetName("%s", "Smile");
        mesh.GetMorphTree()->AddMember(morph);
        auto* selection = new KVX_Selection(mesh.GetVCount(), mesh.GetID());
        selection->SetName("%s", "Lips");
        mesh.GetSelectionTree()->AddMember(selection);
        Managers->ObjectManager->AddObject(object);
        // As after any load: the object and the first morph union are current.
        Managers->ObjectManager->SetCurrentObject(object);
        object->SetCurrent(true);
        Managers->MorphManager->SynchronizeMorphUnions();
        std::unique_ptr<WEMList<KVX_MorphUnion*>> unions(Managers->MorphManager->CollectMorphUnions());
        if (unions->Count() > 0) Managers->MorphManager->SetCurrentMorph((*unions)[0]);

        if (withMaps) {
            const int side = MapSide();
            KVX_MapLayerGroup* stack = Managers->MapManager->GetLayerStack();
            std::vector<KVX_LayerDefinition*> layers;
            for (int i = 0; i < LayersPerMap; ++i) {
                layers.push_back(stack->CreateLayer());
                layers.back()->SetName("Layer %d", i);
            }
            const float grey[3] = {0.5f, 0.5f, 0.5f};
            for (int m = 0; m < MapCount; ++m) {
                TWEMMaterialMapSource* map = Managers->MapManager->CreateMap();
                map->SetName("map%d.PNG", m);
                map->CreateFilled(side, side, grey);
                FillPattern(map->GetPixels(), side, 3, m);
                for (int i = 0; i < LayersPerMap; ++i) {
                    TWEMMaterialMapSource* image = map->GetLayerImage(layers[size_t(i)], true);
                    if (!image) continue;
                    image->CreateFilled(side, side, grey);
                    FillPattern(image->GetPixels(), side, 3, m * 8 + i);
                    Images.push_back(image);
                }
                Images.push_back(map);
            }
        }
        if (!Managers->IOManager->SaveProjectFile(Path, false)) std::abort();
        Reference = ReadWhole(Path);
        // Materials and channels are written through fresh copies with ids of their own.
        ReferenceWithoutIDs = WithoutIDLines(Reference);
        SceneMB = MemoryMB("VmRSS:");
    }
    ~ProjectScene()
    {
        App->Managers = nullptr;
        delete Managers;
        App.reset();
        std::remove(Path.c_str());
    }

    std::unique_ptr<KVX_Application> App;
    KVX_WorkerManager* Managers = nullptr;
    std::string Folder;
    std::string Path;
    std::string Reference;
    std::string ReferenceWithoutIDs;
    double SceneMB = 0.0;
    std::vector<TWEMMaterialMapSource*> Images; // the sixteen images the maps hold
};

ProjectScene& SceneOf(bool withMaps)
{
    // One at a time: the full scene holds a gigabyte of pixels.
    if (withMaps) return held_scene::Held<ProjectScene>([] { return std::make_shared<ProjectScene>(true); });
    return held_scene::Held<ProjectScene>([] { return std::make_shared<ProjectScene>(false); });
}

void Report(benchmark::State& state, const ProjectScene& scene, double peakMB)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene.Reference.size()));
    state.counters["file_MB"] = double(scene.Reference.size()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = peakMB;
    state.counters["scene_MB"] = scene.SceneMB;
}

// ==== project save and load ====

void BM_ProjectSave(benchmark::State& state)
{
    ProjectScene& scene = SceneOf(state.range(0) != 0);
    const std::string path = scene.Folder + "bench-save.velvoraPrism";
    ResetPeakMemory();
    for (auto _ : state) {
        if (!scene.Managers->IOManager->SaveProjectFile(path, false)) state.SkipWithError("the save failed");
    }
    const double peak = MemoryMB("VmHWM:");
    if (WithoutIDLines(ReadWhole(path)) != scene.ReferenceWithoutIDs)
        state.SkipWithError("the saved bytes differ from the reference");
    std::remove(path.c_str());
    Report(state, scene, peak);
}

void BM_ProjectLoad(benchmark::State& state)
{
    ProjectScene& scene = SceneOf(state.range(0) != 0);
    const size_t maps = scene.Managers->MapManager->GetMaps().size();
    ResetPeakMemory();
    for (auto _ : state) {
        if (!scene.Managers->IOManager->LoadProjectFile(scene.Path)) state.SkipWithError("the load failed");
    }
    const double peak = MemoryMB("VmHWM:");
    // What was loaded saves as the reference did.
    const std::string check = scene.Folder + "bench-check.velvoraPrism";
    if (scene.Managers->MapManager->GetMaps().size() != maps || !scene.Managers->IOManager->SaveProjectFile(check, false)
        || WithoutIDLines(ReadWhole(check)) != scene.ReferenceWithoutIDs)
        state.SkipWithError("the loaded scene differs");
    scene.Images.clear(); // the loaded scene has images of its own
    std::remove(check.c_str());
    Report(state, scene, peak);
}

// ==== where a load's time goes: the parts it cannot leave out ====

// The mesh's rebuild after its block is read (topology, edges, normals, bounds), as the
// object's reader runs it, on the scene the last load left.
void BM_LoadPartMeshRebuild(benchmark::State& state)
{
    ProjectScene& scene = SceneOf(state.range(0) != 0);
    KVX_Object* object = scene.Managers->ObjectManager->GetCurrentObject();
    if (!object || !object->Mesh) {
        state.SkipWithError("no mesh");
        return;
    }
    for (auto _ : state) {
        object->Mesh->RebuildAfterLoad();
        object->Mesh->FinishLoad();
    }
    Report(state, scene, MemoryMB("VmHWM:"));
}

// The fix-up pass after reading (normals again, trees, bounds) on the loaded scene.
void BM_LoadPartFixUp(benchmark::State& state)
{
    ProjectScene& scene = SceneOf(state.range(0) != 0);
    for (auto _ : state) scene.Managers->IOManager->FinishLoading();
    Report(state, scene, MemoryMB("VmHWM:"));
}

// Emptying the scene the previous load left, which every load does first.
void BM_LoadPartSceneReset(benchmark::State& state)
{
    ProjectScene& scene = SceneOf(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        if (!scene.Managers->IOManager->LoadProjectFile(scene.Path)) state.SkipWithError("the load failed");
        state.ResumeTiming();
        scene.App->ResetScene();
    }
    if (!scene.Managers->IOManager->LoadProjectFile(scene.Path)) state.SkipWithError("the load failed");
    Report(state, scene, MemoryMB("VmHWM:"));
}

// ==== baselines: the same bytes raw ====

void BM_RawWriteWithFsync(benchmark::State& state)
{
    ProjectScene& scene = SceneOf(state.range(0) != 0);
    const std::string path = scene.Folder + "bench-raw.bin";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) state.SkipWithError("no file");
        size_t done = 0;
        while (done < scene.Reference.size()) {
            const ssize_t n = ::write(fd, scene.Reference.data() + done, scene.Reference.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        if (done != scene.Reference.size() || ::fsync(fd) != 0) state.SkipWithError("the write failed");
        ::close(fd);
    }
    std::remove(path.c_str());
    Report(state, scene, MemoryMB("VmHWM:"));
}

void BM_RawRead(benchmark::State& state)
{
    ProjectScene& scene = SceneOf(state.range(0) != 0);
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        std::FILE* file = std::fopen(scene.Path.c_str(), "rb");
        size_t total = 0, n;
        while (file && (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) total += n;
        if (file) std::fclose(file);
        if (total != scene.Reference.size()) state.SkipWithError("the read was short");
    }
    Report(state, scene, MemoryMB("VmHWM:"));
}

// ==== baselines: the sixteen images as PNG files on 8 workers ====

template <class Job>
void RunOnWorkers(int count, Job job)
{
    std::atomic<int> next{0};
    std::vector<std::unique_ptr<platform::Thread>> workers;
    for (int w = 0; w < PngWorkers; ++w) {
        workers.push_back(std::make_unique<platform::Thread>());
        workers.back()->Start([&] {
            for (int i; (i = next.fetch_add(1)) < count;) job(i);
        });
    }
    for (auto& worker : workers) worker->Join();
}

void BM_PngEncodeSixteen(benchmark::State& state)
{
    ProjectScene& scene = SceneOf(true);
    std::vector<TWEMMaterialMapSource*> images = scene.Images;
    if (images.empty()) {
        state.SkipWithError("run before the load benchmarks, which replace the images");
        return;
    }
    const int side = MapSide();
    std::atomic<int> failed{0};
    for (auto _ : state) {
        RunOnWorkers(int(images.size()), [&](int i) {
            const std::string path = scene.Folder + "bench-png-" + std::to_string(i) + ".png";
            if (!SaveImageFile(path, images[size_t(i)]->GetPixels(), side, side, false)) ++failed;
        });
    }
    if (failed) state.SkipWithError("an image was not written");
    state.counters["images"] = double(images.size());
}

void BM_PngDecodeSixteen(benchmark::State& state)
{
    ProjectScene& scene = SceneOf(true);
    const int count = MapCount * (LayersPerMap + 1);
    std::atomic<int> failed{0};
    for (auto _ : state) {
        RunOnWorkers(count, [&](int i) {
            const std::string path = scene.Folder + "bench-png-" + std::to_string(i) + ".png";
            unsigned char* pixels = nullptr;
            int width = 0, height = 0;
            if (!LoadImageFile(path, pixels, width, height, nullptr, true, false) || width != MapSide()) ++failed;
            MemFree(pixels);
        });
    }
    if (failed) state.SkipWithError("an image was not read (run the encode first)");
    state.counters["images"] = double(count);
}

} // namespace

// The encode writes the files the decode reads; the full scene's runs come before the
// mesh-only ones, so each scene is built once, and the loads come after the encode, as
// they replace the scene's images.
BENCHMARK(BM_PngEncodeSixteen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngDecodeSixteen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawWriteWithFsync)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawRead)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProjectSave)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProjectLoad)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawWriteWithFsync)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawRead)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProjectSave)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProjectLoad)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPartMeshRebuild)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPartFixUp)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPartSceneReset)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
