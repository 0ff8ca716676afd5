// The material-map refresh runs before every overdraw refresh, so it must stay linear in
// the polygons: a grid of side x side quads in eight material bands of rows, four of
// which paint on a map each. The baseline of the same run is the vertex-polygon table
// build, one pass over every corner that any neighbourhood question about the polygons
// costs at least. Sizes 250, 500 and 1000 show the rate stays flat as the mesh grows.
#include "bench/scene/QuadGridMesh.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace material_maps_bench {

constexpr int32_t MaterialBands = 8;
constexpr int32_t PaintedBands = 4;

int32_t BandOfRow(int32_t y, int32_t side) { return y * MaterialBands / side; }

struct BandedGrid {
    std::unique_ptr<KVX_Mesh> Mesh;
    std::vector<std::unique_ptr<TWEMMaterialMapSource>> Images;
};

BandedGrid& GridOfSide(int32_t side)
{
    static std::map<int32_t, BandedGrid> grids;
    BandedGrid& grid = grids[side];
    if (grid.Mesh) return grid;
    grid.Mesh = MakeQuadGridMesh(side);
    KVX_Mesh& mesh = *grid.Mesh;
    for (int32_t b = 0; b < MaterialBands; ++b) {
        auto* material = new TWEMMaterial();
        mesh.GetMaterialList().AddMember(material);
        if (b >= PaintedBands) continue;
        grid.Images.push_back(std::make_unique<TWEMMaterialMapSource>());
        auto* map = new TWEMMaterialMap();
        map->MapSourceID = grid.Images.back()->GetID();
        mesh.GetMaterialMaps().Add(map);
        material->GetChannel("Color")->SetMapID(map->GetID());
    }
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x)
            mesh.GetPolygon(y * side + x).MaterialIndex = static_cast<int16_t>(BandOfRow(y, side));
    mesh.BuildVertexPolygonTable();
    mesh.UpdateVertexEdgeFlags();
    return grid;
}

// Polygons on the grid's rim or in a row next to another band carry the edge band; each
// map lists the rows of its band.
void CheckAgainstReference(KVX_Mesh& mesh, int32_t side)
{
    const int32_t* flags = mesh.GetPolygonFlags();
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const int32_t band = BandOfRow(y, side);
            const bool expected = x == 0 || y == 0 || x == side - 1 || y == side - 1 ||
                                  BandOfRow(y - 1, side) != band || BandOfRow(y + 1, side) != band;
            if (((flags[y * side + x] & PolygonEdgeBand) != 0) != expected)
                throw std::runtime_error("edge band differs from the reference");
        }
    for (int32_t k = 0; k < PaintedBands; ++k) {
        int32_t rows = 0;
        for (int32_t y = 0; y < side; ++y) rows += BandOfRow(y, side) == k ? 1 : 0;
        const TWEMMaterialMap* map = mesh.GetMaterialMaps()[size_t(k)];
        if (map->MapIndex != k || map->Polygons.size() != size_t(rows) * size_t(side))
            throw std::runtime_error("map polygon list differs from the reference");
    }
}

void BM_BaselineVertexPolygonTable(benchmark::State& state)
{
    const auto side = static_cast<int32_t>(state.range(0));
    KVX_Mesh& mesh = *GridOfSide(side).Mesh;
    for (auto _ : state) {
        mesh.BuildVertexPolygonTable();
        benchmark::DoNotOptimize(mesh.GetVertexPolygons(0));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}
BENCHMARK(BM_BaselineVertexPolygonTable)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_RefreshMaterialMaps(benchmark::State& state)
{
    const auto side = static_cast<int32_t>(state.range(0));
    KVX_Mesh& mesh = *GridOfSide(side).Mesh;
    mesh.RefreshMaterialMaps();
    CheckAgainstReference(mesh, side);
    for (auto _ : state) mesh.RefreshMaterialMaps();
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}
BENCHMARK(BM_RefreshMaterialMaps)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace material_maps_bench
