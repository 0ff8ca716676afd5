// The software map-channel views and the quick render view on a generated 100k-quad figure
// (two materials, a UV seam, a 4096 x 4096 colour map) at 1024 x 768.
//   Frames: modes 10 (bilinear, lit, unlit copy, alpha split) and 9 on 1 to 8 workers; the
//   partial redraw of the nodes a stroke over 2 % of the figure marks.
//   Quick render: the CPU side through a counting sink with colour, bump and displacement
//   maps, at the default quality and in real-time drawing: quads and time per frame.
// Baselines in the same run: the same projected triangles through the bilinear instance in
// one plain loop on one thread; memcpy of the picture; the fan quads shaded once, unsplit.
//
// Map of this file:
//   1. the figure
//   2. baselines
//   3. frames
//   4. quick render
#include "bench/scene/QuadGridMesh.h"

#include "Renderer/Renderer4/KVX_QuickRender.h"
#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_RenderManager.h"
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/HeldScene.h"
#include "tests/support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The viewport, the plain loop's buffers and the memcpy all take their size from these two, so
// every figure refers to the same 786,432 pixels.
constexpr int32_t Width = 1024, Height = 768;
// Quads around and across the torus: 500 x 200 = 100,000 polygons, while the texture lattice has
// 501 x 201 = 100,701 vertices.
constexpr int32_t Around = 500, Across = 200;

// ==== 1. the figure ====

struct Figure {
    // The order matters: tables and virtual memory come before the engine, the engine before the
    // object and maps it holds, and the derived mesh data last, when positions, texture corners
    // and materials are final.
    Figure()
    {
        if (!Div255Table) BuildBlendTables();
        BuildGammaTable();
        VirtualMemoryInit();
        Engine = std::make_unique<TestEngine>();
        KVX_WorkerManager& m = *Engine->Managers;
        m.ViewportManager->GetCurrentViewport()->SetViewportRect(0, 0, Width, Height);
        KVX_Object* object = m.ObjectManager->NewObject();
        Mesh = &object->CreateMesh();
        const float centre[3] = {0.0f, 0.0f, 0.0f};
        FillTorusMesh(*Mesh, Around, Across, 0.6f, 0.25f, centre);
        std::vector<float> p(Mesh->GetBasePositions().GetData(),
                             Mesh->GetBasePositions().GetData() + 3 * size_t(Mesh->GetVCount()));
        // Turns the torus about the x axis. As 0.8 and 0.6 are the cosine and sine of one angle,
        // lengths are kept: (0, 1, 0) becomes (0, 0.8, 0.6). Both old values are read before
        // either is overwritten.
        for (size_t v = 0; v < p.size(); v += 3) {
            const float py = p[v + 1], pz = p[v + 2];
            p[v + 1] = py * 0.8f - pz * 0.6f;
            p[v + 2] = py * 0.6f + pz * 0.8f;
        }
        Mesh->SetBasePositions(p.data(), Mesh->GetVCount());
        // Texture vertices on a (Around + 1) x (Across + 1) lattice: the wrap is a UV seam.
        std::vector<float> uv;
        // The inner loop runs over j, so vertex (i, j) lands at index i * (Across + 1) + j, the
        // formula the quad corners use below.
        for (int32_t i = 0; i <= Around; ++i)
            for (int32_t j = 0; j <= Across; ++j) {
                uv.push_back(float(i) / float(Around));
                uv.push_back(float(j) / float(Across));
            }
        const int32_t tvCount = int32_t(uv.size() / 2);
        Mesh->SetTextureVertexCount(tvCount);
        Mesh->SetTextureVertices(uv.data(), tvCount);
        for (int32_t i = 0; i < Around; ++i)
            for (int32_t j = 0; j < Across; ++j) {
                // Relies on FillTorusMesh numbering its quads with j running fastest. Quad (1, 0)
                // is polygon 200 and gets the texture vertices 201, 402, 403 and 202.
                TWEMPolygon& quad = Mesh->GetPolygon(i * Across + j);
                const int32_t t[4] = {i * (Across + 1) + j, (i + 1) * (Across + 1) + j, (i + 1) * (Across + 1) + j + 1,
                                      i * (Across + 1) + j + 1};
                for (int c = 0; c < 4; ++c) quad.Corners[c].TVertex = t[c];
                // The first 250 steps around take material 0 and the rest material 1, which makes
                // 50,000 quads each.
                quad.MaterialIndex = i < Around / 2 ? 0 : 1;
            }
        for (int k = 0; k < 2; ++k) {
            auto* material = new TWEMMaterial();
            // The list receives the raw pointer; Materials only remembers it, and the figure does
            // not delete it.
            Mesh->GetMaterialList().AddMember(material);
            material->ResolveChannels();
            Materials[k] = material;
        }
        // One source of 4096 x 4096 x 3 = 50,331,648 bytes serves both materials, which lets the
        // baselines sample a single map for the whole figure.
        TWEMMaterialMapSource& colour = AddMap(4096, 3, 17);
        Attach(colour, *Materials[0]->ColorChannel);
        Attach(colour, *Materials[1]->ColorChannel);
        // Runs after the last change to corners and base positions, because nothing later in the
        // constructor rebuilds these. The octree made at the end supplies the leaves that the
        // partial redraw and the quick render walk.
        Mesh->RebuildTopology();
        Mesh->ResetWorkingVertices();
        Mesh->RecomputeNormals(false);
        Mesh->BuildOctree();
    }
    ~Figure()
    {
        // Members are destroyed only after a destructor's body has run, which would be after
        // VirtualMemoryShutdown. The explicit resets release renderer, state and engine while
        // virtual memory is still up.
        Renderer.reset();
        State.reset();
        Engine.reset();
        VirtualMemoryShutdown();
    }

    // Fills a new source with repeatable noise and hands it to the map tree. Each byte is the top
    // byte of a 32-bit state that wraps on overflow: seed 5 gives the state 1,022,226,848 and the
    // first byte 60.
    TWEMMaterialMapSource& AddMap(int32_t side, int32_t depth, unsigned seed)
    {
        auto source = std::make_unique<TWEMMaterialMapSource>();
        source->SetSize(side, side, depth);
        unsigned char* p = source->GetPixels();
        uint32_t x = seed;
        for (size_t i = 0; i < size_t(side) * size_t(side) * size_t(depth); ++i) {
            x = x * 1664525u + 1013904223u;
            p[i] = static_cast<unsigned char>(x >> 24);
        }
        // Taken before release() gives the object away, so the caller can still refer to it
        // without owning it.
        TWEMMaterialMapSource& made = *source;
        Engine->Managers->MapManager->GetMapTree()->AddMember(source.release());
        return made;
    }
    // Links in two steps by ID: a new map record in the mesh names the source, and the channel
    // names the record. Several channels can thus share one source, each through its own record.
    void Attach(TWEMMaterialMapSource& source, TWEMMaterialChannel& channel)
    {
        auto* map = new TWEMMaterialMap();
        map->MapSourceID = source.GetID();
        Mesh->GetMaterialMaps().Add(map);
        channel.SetMapID(map->GetID());
    }
    // Bump and displacement maps for the quick render, once.
    void AddReliefMaps()
    {
        // QuickRenderState calls this at the start of each quick render bench; without the flag
        // each call would add another source and four more map records.
        if (ReliefMaps) return;
        ReliefMaps = true;
        TWEMMaterialMapSource& relief = AddMap(1024, 3, 5);
        for (TWEMMaterial* material : Materials) {
            Attach(relief, *material->GetChannel("Bump"));
            Attach(relief, *material->GetChannel("Displacement"));
            material->GetChannel("Displacement")->Strength = 0.01f;
        }
    }

    KVX_Viewport& View() { return *Engine->Managers->ViewportManager->GetCurrentViewport(); }

    // Draws one complete frame. Reset comes first and the options are set on top of it. The wait
    // at the end makes the call synchronous, so a caller may time it or read State->Viewport as
    // soon as it returns.
    void Render(int32_t mode, int32_t workers, uint32_t flags = 0)
    {
        KVX_Renderer4State& s = *State;
        s.Reset(&View());
        s.RendererKind = KVX_Renderer4State::SoftwareKind;
        s.DisplayMode = mode;
        s.ThreadCount = workers;
        s.UseLighting = true;
        s.MakeUnlitCopy = true;
        s.SplitAlpha = true;
        s.RenderFlags = flags;
        Renderer->RenderViewport(&s);
        Renderer->WaitForRenderThread();
    }

    std::unique_ptr<TestEngine> Engine;
    KVX_Mesh* Mesh = nullptr;
    TWEMMaterial* Materials[2] = {};
    bool ReliefMaps = false;
    // Created by its initialiser, that is before the constructor's body builds the tables and the
    // engine.
    std::unique_ptr<KVX_Renderer4> Renderer = std::make_unique<KVX_Renderer4>();
    std::unique_ptr<KVX_Renderer4State> State = std::make_unique<KVX_Renderer4State>();
};

// The benches share the figure by reference, so a change made by one can reach the next. That is
// why the partial redraw clears its marks and the quick render puts RealTimeDrawing back to 0.
Figure& TheFigure()
{
    return held_scene::Held<Figure>([] { return std::make_shared<Figure>(); });
}

// ==== 2. baselines ====

double LoopSeconds = 0.0;       // the plain loop's frame
// Zero in these stores means not measured yet, and the readers then leave out the counter that
// would divide by it.
double FullFrameAtEight = 0.0;  // mode 10 on 8 workers
// Eleven entries so that the mode itself, up to 10, can be the index.
double OneWorkerFrame[11] = {}; // by mode

// Every polygon's front-facing fan triangles through the bilinear instance, one thread,
// no row locks, the projection of the last render.
void BM_PlainBilinearLoop(benchmark::State& bench)
{
    Figure& f = TheFigure();
    // An untimed frame that leaves its projection in State->Viewport, from where the loop below
    // takes the matrix.
    f.Render(10, 1);
    std::vector<unsigned char> pixels(size_t(Width) * Height * 4);
    std::vector<float> depth(size_t(Width) * Height);
    // Polygon 0 can stand for all of them because both materials use the same colour source.
    TWEMMaterialMapSource* map = f.Mesh->GetPolygonViewMapSource(&f.View(), 0);
    const float* m = f.State->Viewport.ModelViewProjection.m;
    const float* xyz = f.Mesh->GetWorkingPositions().GetData();
    const float* uv = f.Mesh->GetTextureCoordinates().GetData();
    KVX_RasterSetup s;
    s.DestWidth = s.DestRowWidth = Width;
    s.DestHeight = Height;
    s.DestPixels = s.SnapshotPixels = pixels.data();
    s.DestBytesPerPixel = 4;
    s.DepthCoverage = depth.data();
    // With one thread no other writer can touch a row, so the locks would only add cost.
    s.LockRows = false;
    s.SourceImage = map->GetPixels();
    s.SourceWidth = map->GetWidth();
    s.SourceHeight = map->GetHeight();
    s.SourceBytesPerPixel = 3;
    for (KVX_RasterColor& c : s.CornerColors) c = {1.0f, 1.0f, 1.0f, 1.0f};
    // Maps a vertex to pixels and depth with the column-major matrix. There is no division by w,
    // so this fits a projection that leaves w at 1. A clip position of x = 0, y = 0 lands on pixel
    // (512, 384); z = -1 becomes depth 1 and z = 1 becomes depth 0.
    auto project = [&](int32_t v) {
        const float* p = xyz + 3 * size_t(v);
        const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
        const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
        const float z = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
        return KVX_RasterPoint{(x + 1.0f) * 0.5f * Width, (y + 1.0f) * 0.5f * Height, (1.0f - z) * 0.5f};
    };
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : bench) {
        // Zero is the farthest depth. If the last frame's depths stayed, triangles that a fresh
        // frame paints and later covers would be rejected, and the following frames would cost
        // less.
        std::memset(depth.data(), 0, depth.size() * sizeof(float));
        for (int32_t p = 0; p < f.Mesh->GetPCount(); ++p) {
            const int32_t corners = f.Mesh->GetPolygonCornerCount(p);
            // A fan around corner 0: a quad gives the triangles (0, 1, 2) and (0, 2, 3).
            for (int32_t k = 2; k < corners; ++k) {
                const int32_t c[3] = {0, k - 1, k};
                for (int j = 0; j < 3; ++j) {
                    s.DestCorners[j] = project(f.Mesh->GetPolygonVertex(p, c[j]));
                    const float* t = uv + 2 * size_t(f.Mesh->GetPolygonTVertex(p, c[j]));
                    s.SourceCorners[j] = {t[0], t[1], 0.0f};
                }
                const KVX_RasterPoint* d = s.DestCorners;
                // Twice the signed area. (0,0), (4,0), (0,3) gives 12 and is drawn; with two
                // corners swapped it gives -12 and is skipped, as is a triangle without area.
                if ((d[1].x - d[0].x) * (d[2].y - d[0].y) - (d[2].x - d[0].x) * (d[1].y - d[0].y) < 1e-30f) continue;
                KVX_Renderer4::RasterizeTexturedBilinear(s);
            }
        }
        benchmark::DoNotOptimize(pixels.data());
        ++frames;
    }
    LoopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(frames);
}

void BM_MapPictureMemcpy(benchmark::State& bench)
{
    std::vector<unsigned char> from(size_t(Width) * Height * 4, 7), to(from.size());
    for (auto _ : bench) {
        std::memcpy(to.data(), from.data(), from.size());
        // Forces the copied bytes to count as observed, so the compiler cannot drop the copy.
        benchmark::ClobberMemory();
    }
    bench.SetBytesProcessed(int64_t(bench.iterations()) * int64_t(from.size()));
}

// ==== 3. frames ====

void BM_MapChannelFrame(benchmark::State& bench)
{
    Figure& f = TheFigure();
    const int32_t mode = int32_t(bench.range(0)), workers = int32_t(bench.range(1));
    // One untimed frame with the same settings keeps one-off setup out of the mean.
    f.Render(mode, workers);
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : bench) {
        f.Render(mode, workers);
        ++frames;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(frames);
    // The worker list starts with 1, so each mode has its reference before the larger counts run.
    // A mean of 12 ms alone and 3 ms on four workers reports a speedup of 4.
    if (workers == 1) OneWorkerFrame[mode] = seconds;
    if (mode == 10 && workers == 8) FullFrameAtEight = seconds;
    if (LoopSeconds > 0.0) bench.counters["x_plain_loop"] = seconds / LoopSeconds;
    if (OneWorkerFrame[mode] > 0.0) bench.counters["speedup_vs_1"] = OneWorkerFrame[mode] / seconds;
    bench.counters["workers"] = double(f.Renderer->GetWorkerCount());
}

// The leaves holding the first 2 % of the figure's polygons in octree order, a compact
// region as a stroke marks it, redrawn over the last picture on 8 workers.
void BM_PartialRedraw(benchmark::State& bench)
{
    Figure& f = TheFigure();
    // Paints the full picture that the partial redraws then draw over.
    f.Render(10, 8);
    std::vector<TWEMOctreeNode<int>*> leaves;
    f.Mesh->GetLeafNodes(leaves);
    const int32_t wanted = f.Mesh->GetPCount() / 50;
    int32_t marked = 0;
    for (TWEMOctreeNode<int>* leaf : leaves) {
        // Tested before a leaf is added and leaves are taken whole, so the total can pass the
        // 2,000 wanted: 1,990 plus a leaf of 40 gives 2,030. The counter reports the real number.
        if (marked >= wanted) break;
        if (leaf->GetPolygonRangeCount() <= 0) continue;
        leaf->SetFlags(OctreeNodePaintMarkA);
        marked += leaf->GetPolygonRangeCount();
    }
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : bench) {
        // The marks are set once, before the loop, so each pass relies on the previous redraw
        // leaving them in place.
        f.Render(10, 8, KVX_Renderer4State::PartialRedraw);
        ++frames;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(frames);
    // Clears all leaves, marked or not, so that no mark from this bench remains on the shared
    // figure.
    for (TWEMOctreeNode<int>* leaf : leaves) leaf->ClearFlags(OctreeNodePaintMarkA);
    bench.counters["marked_polygons"] = double(marked);
    if (FullFrameAtEight > 0.0) bench.counters["share_of_full_8"] = seconds / FullFrameAtEight;
}

// ==== 4. quick render ====

class CountingSink : public KVX_QuadSink {
public:
    // Reads a colour byte and a corner coordinate into Sum, which the benches later pass to
    // DoNotOptimize, so the shading results have a consumer.
    void OpaqueQuad(const uint8_t rgb[3], const float (*corners)[3]) override
    {
        Sum += rgb[0] + int64_t(corners[0][0] > 0.0f);
        ++Quads;
    }
    void TranslucentQuad(const KVX_QuadFragment&) override { ++Quads; }
    int64_t Quads = 0, Sum = 0;
};

double BaselinePerQuad = 0.0;

// Prepares the shared state by hand, without RenderViewport. The bounds must be known before the
// projection is set up, and the relief maps must be attached before UpdateDisplacement. The
// returned state is the one Figure::Render resets.
KVX_Renderer4State& QuickRenderState(Figure& f)
{
    f.AddReliefMaps();
    KVX_Renderer4State& s = *f.State;
    s.Reset(&f.View());
    s.RendererKind = KVX_Renderer4State::OpenGLKind;
    s.DisplayMode = 8;
    s.UseLighting = true;
    s.CullBackFaces = true;
    f.Engine->Managers->ViewportManager->GetSceneBounds(&s.Viewport, s.SceneBoundsMin, s.SceneBoundsMax);
    s.Viewport.SetupProjection(s.SceneBoundsMin, s.SceneBoundsMax);
    f.Mesh->UpdateDisplacement();
    return s;
}

// Each fan quad shaded once as it stands: the per-quad cost without any split.
void BM_QuickRenderUnsplitBaseline(benchmark::State& bench)
{
    Figure& f = TheFigure();
    KVX_Renderer4State& s = QuickRenderState(f);
    CountingSink sink;
    KVX_RenderMaterial r;
    r.Sink = &sink;
    std::copy(s.Viewport.ModelViewProjection.m, s.Viewport.ModelViewProjection.m + 16, r.Transform);
    std::copy(s.Viewport.EyeDirection, s.Viewport.EyeDirection + 3, r.LightDirection);
    QuickRenderLighting = 1;
    // Material 0's samplers serve all polygons, also those of material 1, since both materials
    // share the colour and relief sources.
    FillChannelSampler(r.Color, f.Materials[0], f.Materials[0]->ColorChannel, 0.36f);
    FillChannelSampler(r.Bump, f.Materials[0], f.Materials[0]->GetChannel("Bump"), 0.36f);
    r.Bump.ScaledStrength = 0.05f;
    const float* xyz = f.Mesh->GetWorkingPositions().GetData();
    const float* uv = f.Mesh->GetTextureCoordinates().GetData();
    int64_t quads = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : bench) {
        // Done once per frame as in BM_QuickRenderFrame, so both timings include it.
        ResetQuadFragments();
        for (int32_t p = 0; p < f.Mesh->GetPCount(); ++p) {
            // Takes exactly four corners from each polygon, which holds because the figure
            // consists of quads only.
            float P[4][3], T[4][2], C[4][3] = {};
            for (int j = 0; j < 4; ++j) {
                const float* q = xyz + 3 * size_t(f.Mesh->GetPolygonVertex(p, j));
                std::copy(q, q + 3, P[j]);
                const float* t = uv + 2 * size_t(f.Mesh->GetPolygonTVertex(p, j));
                T[j][0] = t[0];
                T[j][1] = t[1];
            }
            r.ShadeQuad(P, nullptr, T, C);
            ++quads;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    BaselinePerQuad = seconds / double(quads);
    bench.counters["ns_per_quad"] = BaselinePerQuad * 1e9;
    benchmark::DoNotOptimize(sink.Sum);
}

void BM_QuickRenderFrame(benchmark::State& bench)
{
    Figure& f = TheFigure();
    const bool realTime = bench.range(0) != 0;
    KVX_Renderer4State& s = QuickRenderState(f);
    f.Engine->Managers->ViewportManager->RealTimeDrawing = realTime ? 1 : 0;
    std::vector<TWEMOctreeNode<int>*> leaves;
    f.Mesh->GetLeafNodes(leaves);
    CountingSink sink;
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : bench) {
        ResetQuadFragments();
        for (TWEMOctreeNode<int>* leaf : leaves)
            if (leaf->GetPolygonRangeCount() > 0) QuickRenderNode(s, leaf, sink);
        // Runs after the last leaf, so the translucent quads follow all opaque ones. They go to
        // the same sink and are part of the quad count.
        DrawTranslucentQuads(sink);
        ++frames;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(frames);
    f.Engine->Managers->ViewportManager->RealTimeDrawing = 0;
    // The sink adds up over all iterations, hence the division by frames.
    const double quads = double(sink.Quads) / double(frames);
    bench.counters["quads"] = quads;
    bench.counters["ms"] = seconds * 1e3;
    // Time per emitted quad against the unsplit cost: 50 ms for 200,000 quads is 250 ns, which
    // over a baseline of 100 ns reports 2.5.
    if (BaselinePerQuad > 0.0 && quads > 0.0) bench.counters["x_unsplit_per_quad"] = seconds / quads / BaselinePerQuad;
    benchmark::DoNotOptimize(sink.Sum);
}

// Registration order is run order: the baselines before what reads them.
BENCHMARK(BM_MapPictureMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainBilinearLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time is the measure because the drawing happens on worker threads, whose work the calling
// thread's CPU time would miss.
BENCHMARK(BM_MapChannelFrame)
    ->ArgNames({"mode", "workers"})
    ->ArgsProduct({{10, 9}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PartialRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuickRenderUnsplitBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuickRenderFrame)->ArgName("realtime")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
