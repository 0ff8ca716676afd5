// Culling a closed million-polygon torus that reaches off the right of the screen: the
// back-face pass and the occlusion pass, each on 1 and 8 workers, timed from StartPass to
// the end of the pass. Baseline in the same run: a plain loop that projects each vertex
// and reads its polygons' normals. Before timing, each pass's values are checked against a
// plain reference: back faces on the torus itself, occlusion by brute force (every vertex
// against every polygon) on a small torus; a mismatch fails the benchmark.
#include "bench/scene/QuadGridMesh.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMMatrix4.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_PolygonCuller.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/HeldScene.h"
#include "tests/support/OcclusionReference.h"
#include "tests/support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A view turned 0.6 rad about x: depth = s y + c z; normals towards smaller depth face it.
struct CullingView {
    TWEMMatrix4 M;
    float Eye[3];
    CullingView()
    {
        const float c = std::cos(0.6f), s = std::sin(0.6f);
        M.SetIdentity();
        M.m[5] = c;
        M.m[9] = -s;
        M.m[6] = s;
        M.m[10] = c;
        Eye[0] = 0.0f;
        Eye[1] = -s;
        Eye[2] = -c;
    }
};

// An engine with one torus object, seen through the current viewport.
struct CullingScene {
    CullingScene(int32_t around, int32_t across, bool doubleSided)
    {
        VirtualMemoryInit();
        Engine = std::make_unique<TestEngine>();
        KVX_Object* object = Engine->Managers->ObjectManager->NewObject();
        object->RenderDoubleSided = doubleSided ? 1 : 0;
        Mesh = &object->CreateMesh();
        const float centre[3] = {0.5f, 0.0f, 0.0f};
        FillTorusMesh(*Mesh, around, across, 0.6f, 0.25f, centre);
        Mesh->RebuildTopology();
        Mesh->ResetWorkingVertices();
        Mesh->RecomputeNormals(false);
        Mesh->BuildOctree();
        KVX_Viewport* viewport = Engine->Managers->ViewportManager->GetCurrentViewport();
        StoreViewMatrix(viewport->ModelViewProjection.m, View.M.m);
        std::copy(View.Eye, View.Eye + 3, viewport->EyeDirection);
        Culler = Engine->Managers->CullingManager->GetCuller();
    }
    ~CullingScene()
    {
        Engine->Managers->CullingManager->Invalidate();
        Engine.reset();
        VirtualMemoryShutdown();
    }

    std::vector<float> Run(int32_t method)
    {
        std::vector<float> values;
        Run(method, values);
        return values;
    }
    void Run(int32_t method, std::vector<float>& values)
    {
        Pass(method);
        const float* visibility = Mesh->GetVertexVisibilityCache();
        values.assign(visibility, visibility + Mesh->GetVCount());
    }
    // The pass alone, from its start to its end.
    void Pass(int32_t method)
    {
        Culler->StartPass(method);
        Culler->WaitForThread();
    }

    CullingView View;
    std::unique_ptr<TestEngine> Engine;
    KVX_Mesh* Mesh = nullptr;
    KVX_PolygonCuller* Culler = nullptr;
};

void CullingProject(const float* m, const float* p, float* q)
{
    q[0] = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    q[1] = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    q[2] = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
}

// The plain back-face value of every vertex.
std::vector<float> PlainBackfaces(KVX_Mesh& mesh, const float* eye)
{
    std::vector<float> values(size_t(mesh.GetVCount()), 0.0f);
    const float* normals = mesh.GetPolygonNormals().GetData();
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
        const int32_t* list = mesh.GetVertexPolygons(v);
        for (int32_t k = 1; list && k <= list[0]; ++k) {
            const float* n = normals + 3 * size_t(list[k]);
            if (n[0] * eye[0] + n[1] * eye[1] + n[2] * eye[2] > 0.0f) values[size_t(v)] = 1.0f;
        }
    }
    return values;
}

// Brute force: v is hidden when a polygon that does not use it, with no corner off the
// screen box, covers its projection from in front (the culler's tolerances).
std::vector<float> PlainOcclusion(KVX_Mesh& mesh, const float* m)
{
    const int32_t vc = mesh.GetVCount(), pc = mesh.GetPCount();
    std::vector<float> q(size_t(vc) * 3);
    const float* w = mesh.GetWorkingPositions().GetData();
    for (int32_t v = 0; v < vc; ++v) CullingProject(m, w + 3 * size_t(v), &q[3 * size_t(v)]);
    std::vector<float> values(size_t(vc), 1.0f);
    for (int32_t v = 0; v < vc; ++v) {
        const float* p = &q[3 * size_t(v)];
        for (int32_t poly = 0; poly < pc && values[size_t(v)] == 1.0f; ++poly) {
            const TWEMPolygon& polygon = mesh.GetPolygon(poly);
            float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
            bool own = false;
            for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                const float* r = &q[3 * size_t(polygon.Corners[c].Vertex)];
                own = own || polygon.Corners[c].Vertex == v;
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], r[a]);
                    hi[a] = std::max(hi[a], r[a]);
                }
            }
            if (own || hi[0] < -1.01f || hi[1] < -1.01f || lo[0] > 1.01f || lo[1] > 1.01f) continue;
            if (ReferenceOutsideBox(p, lo, hi)) continue;
            const float* a = &q[3 * size_t(polygon.Corners[0].Vertex)];
            for (int32_t k = 0; k + 2 < polygon.CornerCount; ++k) {
                const float* b = &q[3 * size_t(polygon.Corners[k + 1].Vertex)];
                const float* c = &q[3 * size_t(polygon.Corners[k + 2].Vertex)];
                if (ReferenceTriangleHides(a, b, c, p)) values[size_t(v)] = 0.0f;
            }
        }
    }
    return values;
}

// Vertices the pass computed whose value differs from the reference.
int64_t Mismatches(const std::vector<float>& pass, const std::vector<float>& reference, int64_t* computed)
{
    int64_t wrong = 0;
    *computed = 0;
    for (size_t v = 0; v < pass.size(); ++v) {
        if (pass[v] < -0.1f) continue;
        ++*computed;
        wrong += pass[v] != reference[v] ? 1 : 0;
    }
    return wrong;
}

// The small torus, checked once: an empty text when the occlusion pass agrees.
const std::string& OcclusionCheck()
{
    static const std::string result = [] {
        CullingScene small(96, 48, true);
        const std::vector<float> pass = small.Run(3);
        int64_t computed = 0;
        const int64_t wrong = Mismatches(pass, PlainOcclusion(*small.Mesh, small.View.M.m), &computed);
        if (computed == 0) return std::string("the occlusion pass computed nothing");
        return wrong ? "occlusion differs from brute force at " + std::to_string(wrong) + " vertices" : std::string();
    }();
    return result;
}

constexpr int32_t Around = 1000, Across = 1000; // a million quads

CullingScene& Scene()
{
    return held_scene::Held<CullingScene>([] {
        // The small check has the engine to itself first.
        (void)OcclusionCheck();
        return std::make_shared<CullingScene>(Around, Across, false);
    });
}

void BM_CullingBaselinePlainLoop(benchmark::State& state)
{
    KVX_Mesh& mesh = *Scene().Mesh;
    const float* m = Scene().View.M.m;
    const float* eye = Scene().View.Eye;
    const float* w = mesh.GetWorkingPositions().GetData();
    const float* normals = mesh.GetPolygonNormals().GetData();
    double checksum = 0;
    for (auto _ : state) {
        int64_t facing = 0;
        float sum = 0;
        for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
            float q[3];
            CullingProject(m, w + 3 * size_t(v), q);
            sum += q[0];
            const int32_t* list = mesh.GetVertexPolygons(v);
            for (int32_t k = 1; k <= list[0]; ++k) {
                const float* n = normals + 3 * size_t(list[k]);
                facing += n[0] * eye[0] + n[1] * eye[1] + n[2] * eye[2] > 0.0f ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(sum);
        checksum = double(facing);
    }
    state.counters["facing_corners"] = checksum;
    state.SetItemsProcessed(int64_t(state.iterations()) * mesh.GetPCount());
}
BENCHMARK(BM_CullingBaselinePlainLoop)->Unit(benchmark::kMillisecond);

// Argument: workers.
void RunCullingPass(benchmark::State& state, int32_t method)
{
    CullingScene& scene = Scene();
    TWEMThreadCruncher pool(int32_t(state.range(0)));
    scene.Culler->SetCruncher(&pool);
    const std::vector<float> first = scene.Run(method);
    int64_t computed = 0;
    int64_t wrong = 0;
    if (method == 1) {
        wrong = Mismatches(first, PlainBackfaces(*scene.Mesh, scene.View.Eye), &computed);
    } else if (!OcclusionCheck().empty()) {
        scene.Culler->SetCruncher(nullptr);
        state.SkipWithError(OcclusionCheck().c_str());
        return;
    }
    if (wrong != 0) {
        scene.Culler->SetCruncher(nullptr);
        state.SkipWithError("the back-face pass differs from the plain reference");
        return;
    }
    for (auto _ : state) scene.Pass(method);
    std::vector<float> last;
    scene.Run(method, last);
    scene.Culler->SetCruncher(nullptr);
    if (last != first) {
        state.SkipWithError("the passes of one run differ");
        return;
    }
    int64_t visible = 0, indexSum = 0;
    for (size_t v = 0; v < last.size(); ++v) {
        visible += last[v] > 0.5f ? 1 : 0;
        indexSum += last[v] > 0.5f ? int64_t(v) : 0;
    }
    state.counters["visible"] = double(visible);
    // Which vertices are seen, in one figure to compare between builds.
    state.counters["visible_index_sum"] = double(indexSum);
    state.counters["grid_entries"] = double(scene.Culler->GetGridEntryTotal());
    state.counters["computed"] = double(std::count_if(last.begin(), last.end(), [](float v) { return v > -0.1f; }));
    state.SetItemsProcessed(int64_t(state.iterations()) * scene.Mesh->GetPCount());
}

void BM_CullingBackfacePass(benchmark::State& state)
{
    RunCullingPass(state, 1);
}
BENCHMARK(BM_CullingBackfacePass)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CullingOcclusionPass(benchmark::State& state)
{
    RunCullingPass(state, 3);
}
BENCHMARK(BM_CullingOcclusionPass)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
