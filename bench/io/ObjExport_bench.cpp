// Exporting an OBJ file: a grid of a million quads with a texture vertex and a normal per
// vertex and v/vt/vn corners, written by WriteOBJFile (with its MTL file) on 1 and 8
// workers. Baseline of the same run: the same bytes written from memory through the same
// safe replace (temporary beside the target, fsync, rename). Rates are the OBJ file's bytes
// per second; every export is checked byte for byte against the first one.
#include "bench/scene/QuadGridMesh.h"
#include "foundation/TWEMAtomicFile.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "io/KVX_IOManager.h"
#include "platform/TempFiles.h"
#include "scene/KVX_Mesh.h"
#include "tests/support/ScopedPool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t ObjGridSide = 1000; // a million quads

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct ObjExportScene {
    ObjExportScene()
    {
        WEMSystem().SetGuiThread();
        WEMSystem().SetWarningCallback([](const char*) {});
        VirtualMemoryInit();
        Files = std::make_unique<KVX_IOManager>();
        Mesh = MakeQuadGridMesh(ObjGridSide);
        const int32_t vertices = Mesh->GetVCount();
        // Positions with a full set of digits, a texture vertex and a normal per vertex.
        std::vector<float> positions(size_t(vertices) * 3), uvs(size_t(vertices) * 2);
        const float* flat = Mesh->GetBasePositions().GetData();
        for (int32_t v = 0; v < vertices; ++v) {
            positions[3 * size_t(v)] = flat[3 * v] * 1.7f - 0.85f;
            positions[3 * size_t(v) + 1] = flat[3 * v + 1] * 1.3f + 0.05f;
            positions[3 * size_t(v) + 2] = 0.1f * std::sin(13.0f * flat[3 * v]) * std::cos(7.0f * flat[3 * v + 1]);
            uvs[2 * size_t(v)] = flat[3 * v];
            uvs[2 * size_t(v) + 1] = flat[3 * v + 1];
        }
        Mesh->SetBasePositions(positions.data(), vertices);
        Mesh->SetTextureVertexCount(vertices);
        Mesh->SetTextureVertices(uvs.data(), vertices);
        for (int32_t p = 0; p < Mesh->GetPCount(); ++p) {
            TWEMPolygon& quad = Mesh->GetPolygon(p);
            for (int32_t c = 0; c < quad.CornerCount; ++c) quad.Corners[c].TVertex = quad.Corners[c].Vertex;
        }
        Mesh->RebuildAfterLoad();
        Folder = platform::UserTempFolder();
        Path = Folder + "bench-export.obj";
        {
            // The reference is written by one worker.
            const ScopedPool onePool(1);
            Files->WriteOBJFile(Mesh.get(), Path, false, true);
        }
        Reference = ReadWholeFile(Path);
    }
    ~ObjExportScene()
    {
        std::remove(Path.c_str());
        std::remove((Folder + "bench-export.mtl").c_str());
        std::remove((Folder + "bench-raw.obj").c_str());
    }

    std::unique_ptr<KVX_IOManager> Files;
    std::unique_ptr<KVX_Mesh> Mesh;
    std::string Folder;
    std::string Path;
    std::string Reference;
};

ObjExportScene& Scene()
{
    static ObjExportScene scene;
    return scene;
}

void BM_ObjRawWrite(benchmark::State& state)
{
    ObjExportScene& scene = Scene();
    const std::string path = scene.Folder + "bench-raw.obj";
    for (auto _ : state) {
        TWEMAtomicFile out(path);
        const bool ok = out.IsOpen() &&
                        std::fwrite(scene.Reference.data(), 1, scene.Reference.size(), out.GetFile()) ==
                            scene.Reference.size() &&
                        out.Commit();
        if (!ok) state.SkipWithError("the raw write failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene.Reference.size()));
    state.counters["file_MB"] = double(scene.Reference.size()) / (1024.0 * 1024.0);
}

void BM_WriteOBJFile(benchmark::State& state)
{
    ObjExportScene& scene = Scene();
    const ScopedPool pool(int32_t(state.range(0)));
    for (auto _ : state) {
        if (!scene.Files->WriteOBJFile(scene.Mesh.get(), scene.Path, false, true)) state.SkipWithError("the export failed");
    }
    if (ReadWholeFile(scene.Path) != scene.Reference) state.SkipWithError("the file differs from the first export");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene.Reference.size()));
    state.counters["workers"] = double(state.range(0));
}

} // namespace

BENCHMARK(BM_ObjRawWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteOBJFile)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
