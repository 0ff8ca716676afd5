// Parsing a big OBJ file: a grid of 1000 x 1000 quads with "v", "vt" and "vn" lines and
// v/vt/vn faces (about 130 MB), warm in the page cache, read into a polygon mesh without
// the rebuild that follows (that is the mesh's own cost), on 1 and on 8 workers. Baselines
// of the same run: the same file parsed by tinyobjloader (no triangulation) and its bytes
// read alone. Rates are the file's bytes per second, items are polygons.
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "io/KVX_OBJReader.h"
#include "mesh/WEMPolyMesh2.h"
#include "platform/TempFiles.h"

#include <benchmark/benchmark.h>
#if VP_HAVE_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Generates one temporary grid file on first use and shares it between the benchmarks, which time
// different ways of consuming those same bytes. BigOBJFile builds the text, writes it out in
// chunks and records the byte count, and each benchmark divides its rate from that count. The file
// is built before the timing loop is entered, so generation never shows up in a result. The side
// length also fixes the expected polygon count, so the generator and the check in BM_OBJParse must
// keep using the same constant.
constexpr int32_t ObjBenchSide = 1000;

struct ObjBenchFile {
    std::string Path;
    size_t Bytes = 0;
    // The one instance lives in a function static, so the file stays on disk for every benchmark
    // and goes when static objects are destroyed at exit. An empty Path means no file was made.
    ~ObjBenchFile()
    {
        if (!Path.empty()) std::remove(Path.c_str());
    }
};

// Writes the separating space first, so callers append right after the keyword. Without a format
// argument to_chars gives the shortest text that reads back to the same float, and as it adds no
// terminating zero, the end pointer sets the length.
void ObjBenchAppend(std::string& out, float value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out += ' ';
    out.append(text, end);
}

// Written once per process.
const ObjBenchFile& BigOBJFile()
{
    static ObjBenchFile file = [] {
        ObjBenchFile f;
        const int fd = platform::CreateTempFile("objbench", "obj", f.Path);
        if (fd < 0) std::abort();
        ::close(fd);
        std::FILE* out = std::fopen(f.Path.c_str(), "wb");
        // 1000 quads per side need 1001 vertices per side, so n is also the index step from one
        // row to the next.
        const int32_t n = ObjBenchSide + 1;
        std::string text;
        // Bytes adds up what fwrite reports as written, and it is the figure the rates are based
        // on.
        auto flush = [&] {
            f.Bytes += std::fwrite(text.data(), 1, text.size(), out);
            text.clear();
        };
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x) {
                text += "v";
                ObjBenchAppend(text, float(x) / ObjBenchSide);
                ObjBenchAppend(text, float(y) / ObjBenchSide);
                // The remainder runs from 0 to 10, so heights stay below 0.25; x = 1, y = 0 gives
                // 0.25 * 7 / 11, about 0.159.
                ObjBenchAppend(text, 0.25f * float((x * 7 + y * 3) % 11) / 11.0f);
                text += "\nvt";
                ObjBenchAppend(text, float(x) / ObjBenchSide);
                ObjBenchAppend(text, float(y) / ObjBenchSide);
                text += "\nvn 0 0 1\n";
                // Flushing past 1 MiB keeps the buffer small instead of holding the whole file.
                if (text.size() > (1u << 20)) flush();
            }
        text += "g grid\nusemtl surface\n";
        for (int32_t y = 0; y < ObjBenchSide; ++y)
            for (int32_t x = 0; x < ObjBenchSide; ++x) {
                // OBJ indices start at 1. The first quad is 1, 2, 1003, 1002, and the last has a =
                // 1000999, whose opposite corner 1002001 is exactly the last vertex.
                const int32_t a = y * n + x + 1;
                const int32_t corners[4] = {a, a + 1, a + n + 1, a + n};
                text += 'f';
                for (int32_t c : corners) {
                    const std::string number = std::to_string(c);
                    // One number serves all three indices because each grid point wrote its v, vt
                    // and vn together.
                    text += ' ' + number + '/' + number + '/' + number;
                }
                text += '\n';
                if (text.size() > (1u << 20)) flush();
            }
        // Writes the remainder that never reached the threshold.
        flush();
        std::fclose(out);
        return f;
    }();
    return file;
}

void ObjBenchSetUp()
{
    // The benchmark library may call a benchmark function several times; the static initializer
    // runs this setup only on the first call.
    static const bool ready = [] {
        WEMSystem().SetGuiThread();
        WEMSystem().SetWarningCallback([](const char*) {});
        VirtualMemoryInit();
        return true;
    }();
    (void)ready;
}

void BM_OBJParse(benchmark::State& state)
{
    ObjBenchSetUp();
    const ObjBenchFile& file = BigOBJFile();
    KVX_IOManager::OBJReadOptions options;
    options.Quiet = true;
    options.Workers = int32_t(state.range(0));
    for (auto _ : state) {
        auto mesh = std::make_unique<TWEMPolyMesh>();
        std::FILE* stream = std::fopen(file.Path.c_str(), "rb");
        KVX_IOManager::ReadError error;
        // SkipWithError does not leave the loop body, so the stream below is still closed.
        if (!ParseOBJStream(stream, file.Path, *mesh, options, &error)) state.SkipWithError(error.Describe().c_str());
        std::fclose(stream);
        benchmark::DoNotOptimize(mesh->GetPolygons());
        // The count check and the freeing of the mesh stay off the clock.
        state.PauseTiming();
        if (mesh->GetPCount() != ObjBenchSide * ObjBenchSide) state.SkipWithError("wrong polygon count");
        mesh.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.Bytes));
    state.SetItemsProcessed(int64_t(state.iterations()) * ObjBenchSide * ObjBenchSide);
    state.counters["file_MB"] = double(file.Bytes) / 1e6;
}
// Wall time is used because CPU time of the main thread would miss work done on other threads.
BENCHMARK(BM_OBJParse)->ArgName("workers")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

#if VP_HAVE_TINYOBJLOADER
void BM_OBJParseTinyObjLoader(benchmark::State& state)
{
    const ObjBenchFile& file = BigOBJFile();
    for (auto _ : state) {
        auto attrib = std::make_unique<tinyobj::attrib_t>();
        auto shapes = std::make_unique<std::vector<tinyobj::shape_t>>();
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        // The final false turns triangulation off, so quads stay quads and the item count matches.
        if (!tinyobj::LoadObj(attrib.get(), shapes.get(), &materials, &warn, &err, file.Path.c_str(), nullptr, false))
            state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(attrib->vertices.data());
        state.PauseTiming();
        attrib.reset();
        shapes.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.Bytes));
    state.SetItemsProcessed(int64_t(state.iterations()) * ObjBenchSide * ObjBenchSide);
}
BENCHMARK(BM_OBJParseTinyObjLoader)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_OBJReadBytesOnly(benchmark::State& state)
{
    const ObjBenchFile& file = BigOBJFile();
    // One 4 MiB buffer is allocated ahead of the loop and reused, so its allocation is not timed.
    std::vector<char> buffer(size_t(4) << 20);
    for (auto _ : state) {
        std::FILE* stream = std::fopen(file.Path.c_str(), "rb");
        size_t total = 0;
        for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), stream)) > 0;) total += got;
        std::fclose(stream);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.Bytes));
}
BENCHMARK(BM_OBJReadBytesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
