// Overdraw maps on one core: the whole rebuild (KVX_MapManager::RenderOverdrawMaps) for a
// mesh of a million quads painting one 4096² map, and the fringe dilation alone on 4096².
// Baselines in the same run: memcpy of the overdraw map's bytes (one a texel), and the
// plain-colour rasterizer instance over the same two million fan triangles into a 4096²
// RGBA image. Goals: the rebuild within 1.5 x (plain rasterization + one dilation) and
// under 1 s; the dilation under 60 ms.
//
// The UV layout is 8 x 8 islands of 125 x 125 quads with 20-texel gaps, so the fringe has
// edges to grow from. Each result is first checked against a one-loop reference written
// below (the traversal as one plain loop, the dilation as its two passes read literally):
// the checksums must match.
//
// Map of this file:
//   1. Scene
//   2. Reference
//   3. Benchmarks
#include <benchmark/benchmark.h>

#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "bench/scene/QuadGridMesh.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/HeldScene.h"
#include "tests/support/ScopedPool.h"
#include "tests/support/TestEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// ==== 1. Scene ====

constexpr int32_t OverdrawBenchSide = 4096;
constexpr int32_t OverdrawQuadSide = 1000;  // quads per row of the mesh
constexpr int32_t OverdrawIslands = 8;      // islands per row of the UV layout
constexpr int32_t OverdrawIslandQuads = OverdrawQuadSide / OverdrawIslands;
constexpr size_t OverdrawTexels = size_t(OverdrawBenchSide) * OverdrawBenchSide;

struct OverdrawTriangle {
    float x[3], y[3]; // texels
};

uint64_t OverdrawChecksum(const uint8_t* bytes, size_t count)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

void DilateByTheTwoPasses(std::vector<uint8_t>& image, int32_t w, int32_t h);
void CoverByReference(std::vector<uint8_t>& image, int32_t w, int32_t h, const OverdrawTriangle& t);

// The shared headless engine holds one object whose mesh paints the map through "Color",
// the channel the current viewport shows. Built once, on one core.
struct OverdrawScene {
    TWEMMaterialMapSource* Map = nullptr;
    uint32_t MapID = 0;
    std::vector<OverdrawTriangle> Triangles; // every fan triangle, in drawing order
    std::vector<uint8_t> Covered;            // the reference before the dilation
    uint64_t CoveredSum = 0, DilatedSum = 0;

    OverdrawScene()
    {
        WEMSystem();
        TestEngine& engine = held_scene::SharedEngine<TestEngine>();
        if (!Div255Table) BuildBlendTables();
        if (!GammaTable) BuildGammaTable();
        KVX_MapManager& maps = *engine.Managers->MapManager;
        // As a scene reset does: other figures of this program may have left maps behind.
        maps.DeleteAllMapLayers();
        maps.DeleteAllMaps();

        auto* object = new KVX_Object();
        object->SetName("islands");
        object->Mesh = MakeQuadGridMesh(OverdrawQuadSide, object);
        KVX_Mesh& mesh = *object->Mesh;
        auto* material = new TWEMMaterial();
        material->SetName("Skin");
        mesh.GetMaterialList().AddMember(material);
        LayOutIslands(mesh);
        engine.Managers->ObjectManager->AddObject(object);

        Map = maps.AddMap(std::make_unique<TWEMMaterialMapSource>());
        const float white[3] = {1.0f, 1.0f, 1.0f};
        Map->CreateFilled(OverdrawBenchSide, OverdrawBenchSide, white);
        MapID = Map->GetID();
        maps.AssignMapToMaterialChannel(&mesh, Map, material, "Color");
        engine.Managers->ViewportManager->GetCurrentViewport()->SetMaterialChannelName("Color");

        Covered.assign(OverdrawTexels, 0);
        for (const OverdrawTriangle& t : Triangles) CoverByReference(Covered, OverdrawBenchSide, OverdrawBenchSide, t);
        CoveredSum = OverdrawChecksum(Covered.data(), Covered.size());
        std::vector<uint8_t> dilated = Covered;
        DilateByTheTwoPasses(dilated, OverdrawBenchSide, OverdrawBenchSide);
        DilatedSum = OverdrawChecksum(dilated.data(), dilated.size());
    }

    // Each island has its own texture vertices, shrunk to 96 % about its centre.
    void LayOutIslands(KVX_Mesh& mesh)
    {
        const int32_t islandVertices = OverdrawIslandQuads + 1;
        const int32_t perIsland = islandVertices * islandVertices;
        const int32_t count = perIsland * OverdrawIslands * OverdrawIslands;
        std::vector<float> uv(size_t(count) * 2);
        for (int32_t by = 0; by < OverdrawIslands; ++by)
            for (int32_t bx = 0; bx < OverdrawIslands; ++bx)
                for (int32_t ly = 0; ly < islandVertices; ++ly)
                    for (int32_t lx = 0; lx < islandVertices; ++lx) {
                        const size_t t = size_t((by * OverdrawIslands + bx) * perIsland + ly * islandVertices + lx);
                        uv[2 * t] = (float(bx) + 0.02f + 0.96f * float(lx) / float(OverdrawIslandQuads)) / OverdrawIslands;
                        uv[2 * t + 1] = (float(by) + 0.02f + 0.96f * float(ly) / float(OverdrawIslandQuads)) / OverdrawIslands;
                    }
        mesh.SetTextureVertexCount(count);
        mesh.SetTextureVertices(uv.data(), count);
        const float side = float(OverdrawBenchSide);
        for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
            TWEMPolygon& quad = mesh.GetPolygon(p);
            quad.MaterialIndex = 0;
            const int32_t qx = p % OverdrawQuadSide, qy = p / OverdrawQuadSide;
            const int32_t bx = qx / OverdrawIslandQuads, by = qy / OverdrawIslandQuads;
            const int32_t lx = qx % OverdrawIslandQuads, ly = qy % OverdrawIslandQuads;
            const int32_t base = (by * OverdrawIslands + bx) * perIsland + ly * islandVertices + lx;
            const int32_t corners[4] = {base, base + 1, base + 1 + islandVertices, base + islandVertices};
            for (int32_t c = 0; c < 4; ++c) quad.Corners[c].TVertex = corners[c];
            for (int32_t k = 0; k < 2; ++k) {
                OverdrawTriangle tri;
                const int32_t fan[3] = {corners[0], corners[k + 1], corners[k + 2]};
                for (int32_t c = 0; c < 3; ++c) {
                    tri.x[c] = uv[2 * size_t(fan[c])] * side;
                    tri.y[c] = uv[2 * size_t(fan[c]) + 1] * side;
                }
                Triangles.push_back(tri);
            }
        }
    }

    // Null when another figure's scene reset deleted the map.
    const uint8_t* Overdraw() const
    {
        KVX_WorkerManager* managers = GetManagers();
        if (!managers || managers->MapManager->FindMap(MapID) != Map) return nullptr;
        return Map->GetOverdrawPixelsForPainting();
    }
};

OverdrawScene& SharedOverdrawScene()
{
    static OverdrawScene scene;
    return scene;
}

// ==== 2. Reference ====

float OverdrawClamp(float v, float lo, float hi)
{
    if (!(v > lo)) return lo;
    return v < hi ? v : hi;
}

// The rasterizer's traversal of one triangle as a plain loop: texel centres at integers
// after the half-texel shift, the row-start weights from the corners, then one step per
// column, inside when all three weights lie in -0.0001..1.0001 (compared in double).
void CoverByReference(std::vector<uint8_t>& image, int32_t w, int32_t h, const OverdrawTriangle& t)
{
    float x[3], y[3];
    int32_t ix[3], iy[3];
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(t.x[k]) || !std::isfinite(t.y[k])) return;
        x[k] = OverdrawClamp(t.x[k] - 0.5f, -16777216.0f, 16777216.0f);
        y[k] = OverdrawClamp(t.y[k] - 0.5f, -16777216.0f, 16777216.0f);
        ix[k] = int32_t(x[k]);
        iy[k] = int32_t(y[k]);
    }
    const int32_t xmin = std::min({ix[0], ix[1], ix[2]}), xend = std::max({ix[0], ix[1], ix[2]}) + 1;
    const int32_t ymin = std::min({iy[0], iy[1], iy[2]}), yend = std::max({iy[0], iy[1], iy[2]}) + 1;
    if (ymin >= h || yend < 0) return;
    const float D = (y[1] - y[2]) * (x[0] - x[2]) - (y[0] - y[2]) * (x[1] - x[2]);
    if (!(std::fabs(D) > 1e-30f)) return;
    const float R0 = 1.0f / D, R1 = 1.0f / -D;
    const float g0 = R0 * (y[1] - y[2]), g1 = R1 * (y[0] - y[2]), g2 = -g0 - g1;
    for (int32_t r = std::max(ymin, 0); r <= std::min(yend, h - 1); ++r) {
        const int32_t c0 = std::max(xmin, 0), c1 = std::min(xend, w - 1);
        const float px = float(c0 - 1), py = float(r);
        float l0 = ((px - x[2]) * (y[1] - y[2]) + (y[2] - py) * (x[1] - x[2])) * R0;
        float l1 = ((y[2] - py) * (x[0] - x[2]) + (px - x[2]) * (y[0] - y[2])) * R1;
        float l2 = 1.0f - l0 - l1;
        bool seen = false;
        for (int32_t c = c0; c <= c1; ++c) {
            l0 += g0;
            l1 += g1;
            l2 += g2;
            bool inside = true;
            for (const double v : {double(l0), double(l1), double(l2)})
                if (!(v >= -0.0001 && v <= 1.0001)) inside = false;
            if (inside) {
                seen = true;
                image[size_t(r) * size_t(w) + size_t(c)] = 255;
            } else if (seen) {
                break;
            }
        }
    }
}

// Two passes, each into a scratch image: a zero texel with a non-zero one in its clipped
// 3 x 3 window becomes 255 >> (pass + 1).
void DilateByTheTwoPasses(std::vector<uint8_t>& image, int32_t w, int32_t h)
{
    std::vector<uint8_t> scratch(image.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                uint8_t v = image[i];
                for (int32_t dy = -1; dy <= 1 && v == 0; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t cx = x + dx, cy = y + dy;
                        if (cx >= 0 && cy >= 0 && cx < w && cy < h && image[size_t(cy) * size_t(w) + size_t(cx)]) {
                            v = uint8_t(255 >> (pass + 1));
                            break;
                        }
                    }
                scratch[i] = v;
            }
        image.swap(scratch);
    }
}

// ==== 3. Benchmarks ====

void ReportOverdrawTexels(benchmark::State& state)
{
    state.counters["texels/s"] =
        benchmark::Counter(double(OverdrawTexels) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RenderOverdrawMaps(benchmark::State& state)
{
    const ScopedPool pool(1); // the figures are for one core
    OverdrawScene& scene = SharedOverdrawScene();
    KVX_MapManager& maps = *GetManagers()->MapManager;
    for (auto _ : state) {
        maps.RenderOverdrawMaps();
        benchmark::ClobberMemory();
    }
    const uint8_t* overdraw = scene.Overdraw();
    if (!overdraw || OverdrawChecksum(overdraw, OverdrawTexels) != scene.DilatedSum) {
        state.SkipWithError("the overdraw map differs from the reference");
        return;
    }
    ReportOverdrawTexels(state);
    state.counters["polygons/s"] =
        benchmark::Counter(double(OverdrawQuadSide) * OverdrawQuadSide * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderOverdrawMaps)->Unit(benchmark::kMillisecond);

void BM_DilateOverdrawMap(benchmark::State& state)
{
    const ScopedPool pool(1); // the figures are for one core
    OverdrawScene& scene = SharedOverdrawScene();
    std::vector<uint8_t> image(OverdrawTexels);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image.data(), scene.Covered.data(), OverdrawTexels);
        state.ResumeTiming();
        DilateOverdrawMap(image.data(), OverdrawBenchSide, OverdrawBenchSide);
        benchmark::ClobberMemory();
    }
    if (OverdrawChecksum(image.data(), image.size()) != scene.DilatedSum) {
        state.SkipWithError("the dilation differs from the reference");
        return;
    }
    ReportOverdrawTexels(state);
}
BENCHMARK(BM_DilateOverdrawMap)->Unit(benchmark::kMillisecond);

// Baseline: the plain-colour instance over the same fan triangles. Its alpha bytes, 255
// wherever it drew, must cover exactly the reference's texels.
void BM_PlainRasterizerSameTriangles(benchmark::State& state)
{
    const ScopedPool pool(1); // the figures are for one core
    OverdrawScene& scene = SharedOverdrawScene();
    std::vector<uint8_t> rgba(OverdrawTexels * 4, 0);
    std::vector<float> depth(OverdrawTexels, 0.0f);
    KVX_RowLockArray locks;
    locks.Resize(OverdrawBenchSide);
    KVX_RasterSetup s;
    for (int k = 0; k < 3; ++k) s.CornerColors[k] = {1.0f, 1.0f, 1.0f, 1.0f};
    s.DestWidth = s.DestRowWidth = s.DestHeight = OverdrawBenchSide;
    s.DestPixels = s.SnapshotPixels = rgba.data();
    s.DestBytesPerPixel = 4;
    s.RowLocks = locks.Sections();
    s.DepthCoverage = depth.data();
    for (auto _ : state) {
        for (const OverdrawTriangle& t : scene.Triangles) {
            for (int k = 0; k < 3; ++k) s.DestCorners[k] = {t.x[k], t.y[k], 0.5f};
            KVX_Renderer4::RasterizePlainColor(s);
        }
        benchmark::ClobberMemory();
    }
    std::vector<uint8_t> drawn(OverdrawTexels);
    for (size_t i = 0; i < OverdrawTexels; ++i) drawn[i] = rgba[4 * i + 3] ? 255 : 0;
    if (OverdrawChecksum(drawn.data(), drawn.size()) != scene.CoveredSum) {
        state.SkipWithError("the plain instance covers other texels than the reference");
        return;
    }
    ReportOverdrawTexels(state);
    state.counters["triangles/s"] =
        benchmark::Counter(double(scene.Triangles.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainRasterizerSameTriangles)->Unit(benchmark::kMillisecond);

// Baseline: copying the overdraw map's bytes.
void BM_OverdrawMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> from(OverdrawTexels, 1), to(OverdrawTexels, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), OverdrawTexels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(OverdrawTexels) * state.iterations());
    ReportOverdrawTexels(state);
}
BENCHMARK(BM_OverdrawMemcpy)->Unit(benchmark::kMillisecond);

} // namespace
