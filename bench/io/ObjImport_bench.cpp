// Importing a big scan: a grid of a million quads written as an OBJ file with v, vt and vn
// lines and v/vt/vn faces (about 115 MB, warm in the page cache), imported into the scene
// until the mesh is ready to draw (topology, octree, normals) at 1 and 8 workers.
//
//   BM_ImportObjectFile   the whole import as the command runs it, by phase: read (parse
//                         and the mesh's rebuild), options (scene entry and the import
//                         options), finish (the scene's fix-up) and draw (what a viewport
//                         would still have to build); "kept_B/poly" is what the scene holds
//                         afterwards per polygon, "peak_B/poly" the resident peak during the
//                         import, "peak_x_kept" their ratio
//   BM_ParseThenRebuild   the read taken apart: the OBJ text parsed into a scene mesh
//                         ("parse_ms", no rebuild) and the mesh's rebuild after loading
//                         ("rebuild_ms")
//   BM_TinyObjParse       the baseline: the tinyobjloader library parsing the same file
//                         without triangulation (when the build found it)
//
// VP_BENCH_OBJ_SIDE=<quads per side> makes the grid smaller for a quick look.
//
// Map of this file:
//   memory
//   the file
//   the engine
//   benchmarks
#include "tests/support/HeldScene.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"
#include "io/KVX_IOManager.h"
#include "io/KVX_OBJReader.h"
#include "platform/TempFiles.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"

#include <benchmark/benchmark.h>

#if VP_HAVE_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif

#include <malloc.h>

#include <chrono>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

int GridSide()
{
    const char* side = std::getenv("VP_BENCH_OBJ_SIDE");
    const int value = side ? std::atoi(side) : 1000;
    return value >= 2 && value <= 4000 ? value : 1000;
}

// ==== memory ====

bool ResetPeakMemory()
{
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

double StatusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key(field);
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) * 1024.0;
    return 0.0;
}

// ==== the file ====

void AppendNumber(std::string& out, float value)
{
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    out.append(digits, result.ptr);
}

void AppendIndex(std::string& out, int64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// A side x side grid of quads in the xz plane with a gentle wave, its UVs and normals.
std::string WriteGridFile(int side)
{
    const std::string path = platform::UserTempFolder() + "bench-grid.obj";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    const int n = side + 1;
    std::string text;
    text.reserve(1 << 22);
    auto flush = [&] {
        if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) std::abort();
        text.clear();
    };
    text += "# grid\ng grid\n";
    for (int kind = 0; kind < 3; ++kind)
        for (int z = 0; z < n; ++z) {
            for (int x = 0; x < n; ++x) {
                const float u = float(x) / float(side), w = float(z) / float(side);
                if (kind == 0) {
                    text += "v ";
                    AppendNumber(text, u * 2.0f - 1.0f);
                    text += ' ';
                    AppendNumber(text, 0.05f * float((x * 7 + z * 3) % 11) / 11.0f);
                    text += ' ';
                    AppendNumber(text, w * 2.0f - 1.0f);
                } else if (kind == 1) {
                    text += "vt ";
                    AppendNumber(text, u);
                    text += ' ';
                    AppendNumber(text, w);
                } else {
                    text += "vn 0.000000 1.000000 0.000000";
                }
                text += '\n';
            }
            if (text.size() > (1 << 21)) flush();
        }
    for (int z = 0; z < side; ++z) {
        for (int x = 0; x < side; ++x) {
            const int64_t a = int64_t(z) * n + x + 1;
            const int64_t corners[4] = {a, a + n, a + n + 1, a + 1};
            text += 'f';
            for (int64_t c : corners) {
                text += ' ';
                for (int k = 0; k < 3; ++k) {
                    if (k) text += '/';
                    AppendIndex(text, c);
                }
            }
            text += '\n';
        }
        if (text.size() > (1 << 21)) flush();
    }
    flush();
    if (std::fclose(file) != 0) std::abort();
    return path;
}

// ==== the engine ====

class ImportScene {
public:
    ImportScene()
    {
        WEMSystem().SetGuiThread();
        WEMSystem().SetWarningCallback([](const char*) {});
        WEMSystem().SetStatusCallback([](const char*) {});
        VirtualMemoryInit();
        App = std::make_unique<KVX_Application>("velvoraPrism");
        Managers = new KVX_WorkerManager();
        App->Managers = Managers;
        Managers->InitializeAll();
        // Big blocks go back to the system when freed, so every run (the baseline's too)
        // starts from fresh memory, as a first import does, and its peak is its own.
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024);
        Side = GridSide();
        Path = WriteGridFile(Side);
        Quads = double(Side) * double(Side);
        std::ifstream in(Path, std::ios::binary | std::ios::ate);
        FileBytes = double(in.tellg());
    }
    ~ImportScene()
    {
        Managers->ObjectManager->DeleteAllObjects();
        App->Managers = nullptr;
        delete Managers;
        App.reset();
        std::remove(Path.c_str());
    }

    KVX_IOManager& Files() { return *Managers->IOManager; }
    void Clear() { Managers->ObjectManager->DeleteAllObjects(); }

    std::unique_ptr<KVX_Application> App;
    KVX_WorkerManager* Managers = nullptr;
    std::string Path;
    int Side = 0;
    double Quads = 0.0;
    double FileBytes = 0.0;
};

ImportScene& Scene()
{
    return held_scene::Held<ImportScene>([] { return std::make_shared<ImportScene>(); });
}

// What the import leaves for drawing that a viewport would otherwise build on first use.
void MakeDisplayReady(KVX_Mesh& mesh)
{
    if (!mesh.HasOctree()) mesh.BuildOctree();
}

double Milliseconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

void ReportFile(benchmark::State& state, const ImportScene& scene)
{
    state.SetItemsProcessed(int64_t(double(state.iterations()) * scene.Quads));
    state.SetBytesProcessed(int64_t(double(state.iterations()) * scene.FileBytes));
    state.counters["file_MB"] = scene.FileBytes / 1e6;
}

// ==== benchmarks ====

void BM_ImportObjectFile(benchmark::State& state)
{
    ImportScene& scene = Scene();
    ResetThreadCruncher(int32_t(state.range(0)));
    double kept = 0.0, peak = 0.0, read = 0.0, options = 0.0, finish = 0.0, draw = 0.0;
    for (auto _ : state) {
        const double before = StatusBytes("VmRSS:");
        const bool peakValid = ResetPeakMemory();
        if (!scene.Files().ImportObjectFile(scene.Path)) state.SkipWithError("import failed");
        const auto t = std::chrono::steady_clock::now();
        KVX_Mesh* mesh = scene.Managers->ObjectManager->GetCurrentMesh();
        if (mesh) MakeDisplayReady(*mesh);
        draw += Milliseconds(t);
        state.PauseTiming();
        read += scene.Files().LastImportTimes.Read;
        options += scene.Files().LastImportTimes.Options;
        finish += scene.Files().LastImportTimes.Finish;
        const double after = StatusBytes("VmRSS:");
        const double high = peakValid ? StatusBytes("VmHWM:") : after;
        kept = after - before;
        peak = std::max(peak, high - before);
        scene.Clear();
        state.ResumeTiming();
    }
    ReportFile(state, scene);
    state.counters["kept_B/poly"] = kept / scene.Quads;
    state.counters["peak_B/poly"] = peak / scene.Quads;
    state.counters["peak_x_kept"] = kept > 0.0 ? peak / kept : 0.0;
    const double n = double(state.iterations());
    state.counters["read_ms"] = read / n;
    state.counters["options_ms"] = options / n;
    state.counters["finish_ms"] = finish / n;
    state.counters["draw_ms"] = draw / n;
    ResetThreadCruncher(0);
}
BENCHMARK(BM_ImportObjectFile)->ArgName("workers")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ParseThenRebuild(benchmark::State& state)
{
    ImportScene& scene = Scene();
    ResetThreadCruncher(int32_t(state.range(0)));
    double parse = 0.0, rebuild = 0.0;
    for (auto _ : state) {
        auto mesh = std::make_unique<KVX_Mesh>();
        KVX_IOManager::OBJReadOptions options;
        options.Quiet = true;
        KVX_IOManager::ReadError error;
        auto t = std::chrono::steady_clock::now();
        std::FILE* file = std::fopen(scene.Path.c_str(), "rb");
        const bool parsed = file && ParseOBJStream(file, scene.Path, *mesh, options, &error);
        if (file) std::fclose(file);
        if (!parsed) state.SkipWithError("parse failed");
        parse += Milliseconds(t);
        t = std::chrono::steady_clock::now();
        mesh->RebuildAfterLoad();
        rebuild += Milliseconds(t);
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["parse_ms"] = parse / n;
    state.counters["rebuild_ms"] = rebuild / n;
    ReportFile(state, scene);
    ResetThreadCruncher(0);
}
BENCHMARK(BM_ParseThenRebuild)->ArgName("workers")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#if VP_HAVE_TINYOBJLOADER
void BM_TinyObjParse(benchmark::State& state)
{
    ImportScene& scene = Scene();
    for (auto _ : state) {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warning, error;
        if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, scene.Path.c_str(), nullptr, false))
            state.SkipWithError("tinyobjloader failed");
        benchmark::DoNotOptimize(attrib.vertices.data());
    }
    ReportFile(state, scene);
}
BENCHMARK(BM_TinyObjParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

} // namespace
