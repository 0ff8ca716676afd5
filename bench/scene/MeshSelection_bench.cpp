// The selection commands on a million-vertex grid: one ring of grow and shrink, softening
// and the list rebuild, in vertex mode (argument 0) and polygon mode (1). Baseline in the
// same run: plain loops doing the same work straight over the vertex-polygon table and the
// corner records, without visible lists, usable tests or weld resolution. Each benchmark
// first checks the mesh's result against its plain loop.
//
// Map of this file:
//   plain loops
//   benchmarks
#include "scene/KVX_Mesh.h"

#include "bench/scene/QuadGridMesh.h"
#include "core/KVX_Application.h"
#include "foundation/VirtualMemory.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_Selection.h"
#include "tests/support/HeldScene.h"
#include "tests/support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Rows and columns both hold Side vertices, which leaves Side - 1 = 999 quads a row. Vertex v
// therefore lies in row v / Side and polygon p in row p / (Side - 1); mixing the two divisors
// would shear the bands.
constexpr int32_t Side = 1000; // vertices per row
constexpr int64_t Vertices = int64_t(Side) * Side;

struct SelectionBenchWorld {
    SelectionBenchWorld()
    {
        Engine = std::make_unique<TestEngine>();
        VirtualMemoryInit();
        Mesh = MakeQuadGridMesh(Side - 1);
        Mesh->RebuildTopology();
        Mesh->ResetWorkingVertices();
        Mesh->BuildOctree();
        Mesh->GetSelectionWeights().Resize(size_t(Vertices));
    }
    ~SelectionBenchWorld()
    {
        // Members are destroyed only after this body has run, so the mesh is released by hand
        // while the virtual memory is still up. The engine, declared first, goes last.
        Mesh.reset();
        VirtualMemoryShutdown();
    }
    std::unique_ptr<TestEngine> Engine;
    std::unique_ptr<KVX_Mesh> Mesh;
};

SelectionBenchWorld& World()
{
    return held_scene::Held<SelectionBenchWorld>([] { return std::make_shared<SelectionBenchWorld>(); });
}

// The mode of the run; false when polygon mode cannot be set (no application).
bool UseMode(int mode)
{
    if (KVX_Application* app = GetApplication()) app->SelectionMode = mode;
    // The mode is read back through the mesh, since without an application the assignment above
    // never happens.
    return KVX_Mesh::GetSelectionMode() == mode;
}

// A band of every tenth row, in weights and polygon values alike.
void ResetBands(KVX_Mesh& mesh)
{
    // Vertex 10500 is in row 10 and gets 1, vertex 11500 in row 11 gets 0; polygon 9990 is in
    // polygon row 9990 / 999 = 10 and gets 1. Both arrays are filled whatever the mode, because
    // Matches compares both.
    float* w = mesh.GetSelectionWeights().GetData();
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) w[v] = (v / Side) % 10 == 0 ? 1.0f : 0.0f;
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).Selection = (p / (Side - 1)) % 10 == 0 ? 1.0f : 0.0f;
}

// The plain loops' own copy of the selection: Weights by vertex, Values by polygon. Next takes
// results while the old values are still being read.
struct PlainArrays {
    std::vector<float> Weights;
    std::vector<float> Values;
    std::vector<float> Next;
};

PlainArrays CopyOut(KVX_Mesh& mesh)
{
    PlainArrays a;
    const float* w = mesh.GetSelectionWeights().GetData();
    a.Weights.assign(w, w + mesh.GetVCount());
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) a.Values.push_back(mesh.GetPolygon(p).Selection);
    // One scratch array serves both passes, so it takes the larger size; each pass uses only its
    // first n entries.
    a.Next.resize(std::max(a.Weights.size(), a.Values.size()));
    return a;
}

// Equality is exact, with no tolerance, so a plain loop must round just as the mesh does. The
// array that an operation leaves alone is compared too.
bool Matches(KVX_Mesh& mesh, const PlainArrays& a)
{
    const float* w = mesh.GetSelectionWeights().GetData();
    if (!std::equal(a.Weights.begin(), a.Weights.end(), w)) return false;
    for (int32_t p = 0; p < mesh.GetPCount(); ++p)
        if (mesh.GetPolygon(p).Selection != a.Values[size_t(p)]) return false;
    return true;
}

// ==== plain loops ====

template <bool Shrink>
void PlainRing(KVX_Mesh& mesh, PlainArrays& a, int mode)
{
    // Entry 0 of a vertex's list is its polygon count and the indices follow from 1, hence the
    // loops from 1 to around[v][0] inclusive.
    int32_t* const* around = mesh.GetVertexPolygonTable().Lists;
    const TWEMPolygon* polygons = mesh.GetPolygons();
    const TWEMVertexRecord* records = mesh.GetVertexRecords();
    auto pick = [](float x, float y) { return Shrink ? std::min(x, y) : std::max(x, y); };
    if (mode == 0) {
        const int32_t n = int32_t(a.Weights.size());
        for (int32_t v = 0; v < n; ++v) {
            // A border vertex starts a shrink at 0, and the minimum then keeps it there for
            // weights of 0 to 1. Without this a selection reaching the rim would not shrink from
            // that side.
            float value = (Shrink && (records[v].Flags & VertexBorder)) ? 0.0f : a.Weights[size_t(v)];
            for (int32_t k = 1; k <= around[v][0]; ++k) {
                const TWEMPolygon& polygon = polygons[around[v][k]];
                // The corners include v itself and are read from the old weights, so a call moves
                // the edge by exactly one ring: band row 10 grows to rows 9 to 11, and shrinks to
                // nothing.
                for (int32_t c = 0; c < polygon.CornerCount; ++c) value = pick(value, a.Weights[size_t(polygon.Corners[c].Vertex)]);
            }
            a.Next[size_t(v)] = value;
        }
        std::copy_n(a.Next.begin(), n, a.Weights.begin());
        return;
    }
    const int32_t n = int32_t(a.Values.size());
    for (int32_t p = 0; p < n; ++p) {
        float value = a.Values[size_t(p)];
        const TWEMPolygon& polygon = polygons[p];
        for (int32_t c = 0; c < polygon.CornerCount; ++c) {
            const int32_t v = polygon.Corners[c].Vertex;
            // One border corner is enough to zero the whole polygon.
            if (Shrink && (records[v].Flags & VertexBorder)) value = 0.0f;
        }
        for (int32_t c = 0; c < polygon.CornerCount; ++c) {
            const int32_t v = polygon.Corners[c].Vertex;
            // This reaches each polygon sharing a corner, diagonal ones included. Some come up
            // several times, which a minimum or maximum does not notice.
            for (int32_t k = 1; k <= around[v][0]; ++k) value = pick(value, a.Values[size_t(around[v][k])]);
        }
        a.Next[size_t(p)] = value;
    }
    for (int32_t p = 0; p < n; ++p) a.Values[size_t(p)] = std::clamp(a.Next[size_t(p)], 0.0f, 1.0f);
}

// Averages both arrays whatever the mode. The two passes are independent, so Next can be reused
// once the weights are copied back.
void PlainSoften(KVX_Mesh& mesh, PlainArrays& a)
{
    int32_t* const* around = mesh.GetVertexPolygonTable().Lists;
    const TWEMPolygon* polygons = mesh.GetPolygons();
    const int32_t vn = int32_t(a.Weights.size());
    for (int32_t v = 0; v < vn; ++v) {
        float sum = 0.0f;
        int32_t count = 0;
        for (int32_t k = 1; k <= around[v][0]; ++k) {
            const TWEMPolygon& polygon = polygons[around[v][k]];
            // Shared corners count once per polygon, which weights the average. An inner vertex
            // takes 4 x 4 = 16 samples: itself 4 times, its edge neighbours twice, the diagonals
            // once. In band row 10 that gives 8 / 16 = 0.5, in row 9 it gives 4 / 16 = 0.25.
            for (int32_t c = 0; c < polygon.CornerCount; ++c, ++count) sum += a.Weights[size_t(polygon.Corners[c].Vertex)];
        }
        a.Next[size_t(v)] = count ? sum / float(count) : 0.0f;
    }
    std::copy_n(a.Next.begin(), vn, a.Weights.begin());
    const int32_t pn = int32_t(a.Values.size());
    for (int32_t p = 0; p < pn; ++p) {
        float sum = 0.0f;
        int32_t count = 0;
        const TWEMPolygon& polygon = polygons[p];
        for (int32_t c = 0; c < polygon.CornerCount; ++c) {
            const int32_t v = polygon.Corners[c].Vertex;
            for (int32_t k = 1; k <= around[v][0]; ++k, ++count) sum += a.Values[size_t(around[v][k])];
        }
        const float own = a.Values[size_t(p)];
        const float average = count ? sum / float(count) : 0.0f;
        // At factor 1 this lands on the average, apart from rounding.
        a.Next[size_t(p)] = std::clamp(own + (average - own) * 1.0f, 0.0f, 1.0f);
    }
    std::copy_n(a.Next.begin(), pn, a.Values.begin());
}

// The conversion, the thresholds and both lists over every element.
void PlainLists(KVX_Mesh& mesh, PlainArrays& a, int mode, std::vector<int32_t>& selectedVertices,
                std::vector<int32_t>& selectedPolygons)
{
    const TWEMPolygon* polygons = mesh.GetPolygons();
    const int32_t vn = int32_t(a.Weights.size());
    const int32_t pn = int32_t(a.Values.size());
    if (mode == 0) {
        for (int32_t p = 0; p < pn; ++p) {
            // The lowest corner decides, so a band one vertex row wide gives each polygon the
            // value 0; those polygons are still listed through the corner test further down.
            float low = 1.0f;
            for (int32_t c = 0; c < polygons[p].CornerCount; ++c)
                low = std::min(low, a.Weights[size_t(polygons[p].Corners[c].Vertex)]);
            a.Values[size_t(p)] = std::clamp(low, 0.0f, 1.0f);
        }
    } else {
        // The weights are gathered as a maximum, so old ones must be cleared first. Polygon row 10
        // then sets vertex rows 10 and 11.
        std::fill(a.Weights.begin(), a.Weights.end(), 0.0f);
        for (int32_t p = 0; p < pn; ++p)
            for (int32_t c = 0; c < polygons[p].CornerCount; ++c) {
                float& w = a.Weights[size_t(polygons[p].Corners[c].Vertex)];
                w = std::max(w, a.Values[size_t(p)]);
            }
    }
    selectedVertices.clear();
    selectedPolygons.clear();
    for (int32_t v = 0; v < vn; ++v)
        if (std::fabs(a.Weights[size_t(v)]) > 0.0001f) selectedVertices.push_back(v);
    for (int32_t p = 0; p < pn; ++p) {
        bool selected = a.Values[size_t(p)] > 1e-30f;
        // In polygon mode the corners are not consulted, since their weights were spread from
        // neighbouring polygons and would list unselected ones.
        for (int32_t c = 0; mode == 0 && c < polygons[p].CornerCount; ++c)
            selected = selected || std::fabs(a.Weights[size_t(polygons[p].Corners[c].Vertex)]) >= 1e-30f;
        if (selected) selectedPolygons.push_back(p);
    }
}

// ==== benchmarks ====

void Report(benchmark::State& state)
{
    // Vertices are the unit in polygon mode too, so the rates of both modes compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * Vertices);
    state.counters["vertices/s"] = benchmark::Counter(double(state.iterations()) * double(Vertices), benchmark::Counter::kIsRate);
}

enum class SelectionOp { Grow, Shrink, Soften };

void RunMeshOp(KVX_Mesh& mesh, SelectionOp op)
{
    // The mode is not passed on here: the mesh works in the one UseMode set, while the plain loops
    // get it as an argument.
    if (op == SelectionOp::Grow) mesh.GrowSelection();
    if (op == SelectionOp::Shrink) mesh.ShrinkSelection();
    if (op == SelectionOp::Soften) mesh.SoftenSelection(0);
}

void RunPlainOp(KVX_Mesh& mesh, PlainArrays& a, SelectionOp op, int mode)
{
    if (op == SelectionOp::Grow) PlainRing<false>(mesh, a, mode);
    if (op == SelectionOp::Shrink) PlainRing<true>(mesh, a, mode);
    if (op == SelectionOp::Soften) PlainSoften(mesh, a);
}

template <SelectionOp Op, bool Plain>
void BM_SelectionOp(benchmark::State& state)
{
    const int mode = int(state.range(0));
    KVX_Mesh& mesh = *World().Mesh;
    if (!UseMode(mode)) {
        state.SkipWithError("polygon mode needs the test engine (configure with VP_BUILD_TESTS=ON)");
        return;
    }
    // Mesh and copy start from the same bands, and one untimed operation on each must agree before
    // anything is timed.
    ResetBands(mesh);
    PlainArrays expected = CopyOut(mesh);
    RunMeshOp(mesh, Op);
    RunPlainOp(mesh, expected, Op, mode);
    if (!Matches(mesh, expected)) {
        state.SkipWithError("the mesh and the plain loop disagree");
        return;
    }
    // The check has altered the selection, so the timed runs start from fresh bands.
    ResetBands(mesh);
    PlainArrays arrays = CopyOut(mesh);
    // Nothing is reset between iterations: each works on the result of the last, for the mesh and
    // the plain loop alike.
    for (auto _ : state) {
        if (Plain)
            RunPlainOp(mesh, arrays, Op, mode);
        else
            RunMeshOp(mesh, Op);
        benchmark::ClobberMemory();
    }
    Report(state);
}

template <bool Plain>
void BM_SelectionLists(benchmark::State& state)
{
    const int mode = int(state.range(0));
    KVX_Mesh& mesh = *World().Mesh;
    if (!UseMode(mode)) {
        state.SkipWithError("polygon mode needs the test engine (configure with VP_BUILD_TESTS=ON)");
        return;
    }
    ResetBands(mesh);
    PlainArrays arrays = CopyOut(mesh);
    std::vector<int32_t> vertices, polygons;
    PlainLists(mesh, arrays, mode, vertices, polygons);
    // ResetBands writes the weights and polygon values directly, so the lists are invalidated
    // before their counts are asked for.
    mesh.InvalidateSelectionLists();
    const int32_t vertexCount = mesh.GetSelectedVertexCount();
    const int32_t polygonCount = mesh.GetSelectedPolygonCount();
    // Sizes are compared first so that std::equal never runs past the mesh's lists. Order counts
    // as well: the plain lists are ascending.
    if (size_t(vertexCount) != vertices.size() || size_t(polygonCount) != polygons.size() ||
        !std::equal(vertices.begin(), vertices.end(), mesh.GetSelectedVertices()) ||
        !std::equal(polygons.begin(), polygons.end(), mesh.GetSelectedPolygons())) {
        state.SkipWithError("the mesh and the plain loop disagree");
        return;
    }
    for (auto _ : state) {
        if (Plain) {
            PlainLists(mesh, arrays, mode, vertices, polygons);
        } else {
            // Invalidating belongs to the timed work, so that each iteration has lists to rebuild.
            mesh.InvalidateSelectionLists();
            mesh.PrepareSelectionLists();
        }
        benchmark::ClobberMemory();
    }
    Report(state);
}

// One table names every run; each runs in vertex mode (0) and polygon mode (1).
const bool SelectionBenchmarksRegistered = [] {
    struct Entry {
        const char* Name;
        void (*Run)(benchmark::State&);
    };
    const Entry entries[] = {
        {"BM_MeshGrow", BM_SelectionOp<SelectionOp::Grow, false>},
        {"BM_PlainGrow", BM_SelectionOp<SelectionOp::Grow, true>},
        {"BM_MeshShrink", BM_SelectionOp<SelectionOp::Shrink, false>},
        {"BM_PlainShrink", BM_SelectionOp<SelectionOp::Shrink, true>},
        {"BM_MeshSoften", BM_SelectionOp<SelectionOp::Soften, false>},
        {"BM_PlainSoften", BM_SelectionOp<SelectionOp::Soften, true>},
        {"BM_MeshBuildSelectionLists", BM_SelectionLists<false>},
        {"BM_PlainSelectionLists", BM_SelectionLists<true>},
    };
    // Registration runs while the constant is initialised, before main; Arg(0) and Arg(1) arrive
    // as state.range(0), the mode.
    for (const Entry& entry : entries)
        benchmark::RegisterBenchmark(entry.Name, entry.Run)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
