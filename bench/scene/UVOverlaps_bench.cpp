// UV overlap marking of a million quads on a 4096 x 4096 painted map, as the overdraw
// refresh runs it for every mesh. The UVs are mirrored at the middle column, the common
// layout of symmetric models, so every quad shares its texels with its mirror and must end
// marked. Baseline in the same run: one pass over the same fan triangles reading each
// corner's texture coordinates. Both report time per fan triangle and pass.
#include "scene/KVX_Mesh.h"

#include "bench/scene/QuadGridMesh.h"
#include "core/KVX_Application.h"
#include "foundation/VirtualMemory.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMMaterialList.h"
#include "tests/support/HeldScene.h"
#include "tests/support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int32_t UVBenchSide = 1000; // quads per row
constexpr int32_t UVBenchMapSize = 4096;
constexpr int64_t UVBenchTriangles = int64_t(UVBenchSide) * UVBenchSide * 2;

struct UVOverlapBenchWorld {
    UVOverlapBenchWorld()
    {
        Engine = std::make_unique<TestEngine>();
        VirtualMemoryInit();
        Mesh = MakeQuadGridMesh(UVBenchSide);
        const int32_t vertexSide = UVBenchSide + 1;
        const int32_t vertices = vertexSide * vertexSide;
        Mesh->SetTextureVertexCount(vertices);
        std::vector<float> uv(size_t(vertices) * 2);
        const float half = float(UVBenchSide / 2);
        for (int32_t y = 0; y < vertexSide; ++y)
            for (int32_t x = 0; x < vertexSide; ++x) {
                float* t = &uv[(size_t(y) * vertexSide + x) * 2];
                t[0] = 1.0f - std::fabs(float(x) - half) / half;
                t[1] = float(y) / float(UVBenchSide);
            }
        Mesh->SetTextureVertices(uv.data(), vertices);
        auto* map = new TWEMMaterialMap();
        for (int32_t p = 0; p < Mesh->GetPCount(); ++p) {
            TWEMPolygon& quad = Mesh->GetPolygon(p);
            for (int32_t c = 0; c < quad.CornerCount; ++c) quad.Corners[c].TVertex = quad.Corners[c].Vertex;
            map->Polygons.push_back(p);
        }
        Source = std::make_unique<TWEMMaterialMapSource>();
        Source->SetSize(UVBenchMapSize, UVBenchMapSize, 1);
        map->MapSourceID = Source->GetID();
        map->PaintTarget = true;
        Mesh->GetMaterialMaps().Add(map);
    }
    ~UVOverlapBenchWorld()
    {
        Mesh.reset();
        Source.reset();
        VirtualMemoryShutdown();
    }
    std::unique_ptr<TestEngine> Engine;
    std::unique_ptr<KVX_Mesh> Mesh;
    std::unique_ptr<TWEMMaterialMapSource> Source;
};

UVOverlapBenchWorld& UVWorld()
{
    return held_scene::Held<UVOverlapBenchWorld>([] { return std::make_shared<UVOverlapBenchWorld>(); });
}

void ReportPerTrianglePass(benchmark::State& state, int passes)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * UVBenchTriangles * passes);
    state.counters["per-triangle-pass"] = benchmark::Counter(double(state.iterations()) * double(UVBenchTriangles * passes),
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MarkUVOverlaps(benchmark::State& state)
{
    KVX_Mesh& mesh = *UVWorld().Mesh;
    if (!GetApplication()) {
        state.SkipWithError("needs the headless engine of the tests (build with VP_BUILD_TESTS)");
        return;
    }
    for (auto _ : state) {
        mesh.MarkUVOverlaps();
        benchmark::ClobberMemory();
    }
    const int32_t* flags = mesh.GetPolygonFlags();
    for (int32_t p = 0; p < mesh.GetPCount(); ++p)
        if (!(flags[p] & PolygonUVOverlap)) {
            state.SkipWithError("a quad that shares its texels with its mirror is not marked");
            break;
        }
    ReportPerTrianglePass(state, 2);
}
BENCHMARK(BM_MarkUVOverlaps)->Unit(benchmark::kMillisecond);

// The same fan triangles of the same polygon list, each corner's coordinates read once.
void BM_ReadFanTriangleUVs(benchmark::State& state)
{
    KVX_Mesh& mesh = *UVWorld().Mesh;
    const float* uv = mesh.GetTextureCoordinates().GetData();
    const TWEMMaterialMap& map = *mesh.GetMaterialMaps()[0];
    const double expected = double(UVBenchSide) * UVBenchSide * 2 * 3; // every u + v sums to 1 on average
    double total = 0.0;
    for (auto _ : state) {
        double sum = 0.0;
        for (const int32_t p : map.Polygons) {
            const TWEMPolygon& polygon = mesh.GetPolygon(p);
            const float* first = &uv[2 * size_t(polygon.Corners[0].TVertex)];
            for (int32_t k = 0; k + 2 < polygon.CornerCount; ++k) {
                const float* b = &uv[2 * size_t(polygon.Corners[k + 1].TVertex)];
                const float* c = &uv[2 * size_t(polygon.Corners[k + 2].TVertex)];
                sum += first[0] + first[1] + b[0] + b[1] + c[0] + c[1];
            }
        }
        benchmark::DoNotOptimize(sum);
        total = sum;
    }
    if (std::fabs(total - expected) > expected * 0.01) state.SkipWithError("wrong coordinate sum");
    ReportPerTrianglePass(state, 1);
}
BENCHMARK(BM_ReadFanTriangleUVs)->Unit(benchmark::kMillisecond);

} // namespace
