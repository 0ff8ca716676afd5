#pragma once
// A headless engine with grid objects in front of the current viewport, and a node routine
// that fills an unbuilt row of the draw routine table: it counts what the walk hands it and
// can block, cancel or throw on request.
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "bench/scene/QuadGridMesh.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/VirtualMemory.h"
#include "mesh/TWEMOctreeNode.h"
#include "mesh/WEMPolyMesh2.h"
#include "platform/Thread.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

// What the routine saw, and what it is asked to do.
struct NodeDrawLog {
    std::mutex Lock;
    std::map<const TWEMOctreeNode<int>*, int> Draws;
    std::set<platform::ThreadId> Threads;
    std::atomic<int> Calls{0};
    std::atomic<int> CallsAfterCancel{0}; // begun when the render was already cancelled

    std::atomic<bool> Block{false}; // wait until the render is cancelled (or Release)
    std::atomic<bool> Release{false};
    std::atomic<int> Waiting{0};    // calls now blocked
    std::atomic<int> ThrowFrom{-1}; // calls from this number on throw
    std::atomic<int> CancelAt{-1};  // this call cancels the render itself
    // Written into RenderedPixels' first byte of pixel (call number) and the depth buffer.
    std::atomic<int> PaintValue{-1};

    int DrawsOf(const TWEMOctreeNode<int>* node)
    {
        std::lock_guard<std::mutex> lock(Lock);
        auto found = Draws.find(node);
        return found == Draws.end() ? 0 : found->second;
    }
    // Draws of the nodes of one mesh.
    int DrawsOn(const KVX_MeshRoot* mesh)
    {
        std::lock_guard<std::mutex> lock(Lock);
        int draws = 0;
        for (const auto& [node, count] : Draws) draws += node->Mesh == mesh ? count : 0;
        return draws;
    }
};

inline NodeDrawLog*& CurrentDrawLog()
{
    static NodeDrawLog* log = nullptr;
    return log;
}

inline void LoggingNodeRoutine(KVX_Renderer4* renderer, TWEMOctreeNode<int>* node)
{
    NodeDrawLog& log = *CurrentDrawLog();
    const int call = log.Calls.fetch_add(1);
    if (renderer->GetState()->CancelRender.load()) ++log.CallsAfterCancel;
    {
        std::lock_guard<std::mutex> lock(log.Lock);
        ++log.Draws[node];
        log.Threads.insert(platform::CurrentThreadId());
    }
    KVX_Renderer4State& state = *renderer->GetState();
    if (log.PaintValue.load() >= 0) {
        // One pixel per call, under its row's lock as a real routine writes.
        const KVX_Renderer4::SoftwareTarget& target = renderer->GetTarget();
        const int32_t pixel = call % (target.Width * target.Height);
        platform::CriticalSectionLock row(renderer->GetRowLocks().Sections()[pixel / target.Width]);
        target.Pixels[size_t(pixel) * 4] = static_cast<unsigned char>(log.PaintValue.load());
        target.Depth[pixel] = 0.5f;
    }
    if (call == log.CancelAt.load()) state.CancelRender.store(true);
    if (log.ThrowFrom.load() >= 0 && call >= log.ThrowFrom.load()) throw std::runtime_error("node routine failed");
    if (log.Block.load()) {
        ++log.Waiting;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!state.CancelRender.load() && !log.Release.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --log.Waiting;
    }
}

// Fills one row of the table with the logging routine for its lifetime.
class LoggedRow {
public:
    LoggedRow(int32_t kind, int32_t mode) : Row(KVX_Renderer4::FindDrawRoutineRow(kind, mode))
    {
        Saved = Row->Routine;
        Row->Routine = &LoggingNodeRoutine;
        CurrentDrawLog() = &Log;
    }
    ~LoggedRow()
    {
        Row->Routine = Saved;
        CurrentDrawLog() = nullptr;
    }
    LoggedRow(const LoggedRow&) = delete;
    LoggedRow& operator=(const LoggedRow&) = delete;

    NodeDrawLog Log;

private:
    KVX_Renderer4::DrawRoutineRow* Row;
    KVX_Renderer4::NodeRoutine Saved = nullptr;
};

// Threads of this process now.
inline int ProcessThreadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        closedir(tasks);
    }
    return count;
}

// Waits up to 20 s for the condition.
template <class Condition>
bool WaitUntil(Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The engine with its managers; the current viewport is width x height pixels.
class RenderScene {
public:
    explicit RenderScene(int32_t width = 64, int32_t height = 48)
    {
        VirtualMemoryInit();
        Engine = std::make_unique<TestEngine>();
        View().SetViewportRect(0, 0, width, height);
    }
    ~RenderScene()
    {
        Engine.reset();
        VirtualMemoryShutdown();
    }
    RenderScene(const RenderScene&) = delete;
    RenderScene& operator=(const RenderScene&) = delete;

    KVX_WorkerManager& Managers() { return *Engine->Managers; }
    KVX_Viewport& View() { return *Engine->Managers->ViewportManager->GetCurrentViewport(); }

    // side x side quads over [x0, x0 + size] x [y0, y0 + size], rising a little in z with x,
    // counter-clockwise seen from +z (clockwise with flip); an octree of the given depth.
    KVX_Mesh& AddGrid(int32_t side, float x0, float y0, float size, bool doubleSided = true, int32_t depth = 3,
                      bool flip = false)
    {
        KVX_Object* object = Managers().ObjectManager->NewObject();
        object->RenderDoubleSided = doubleSided ? 1 : 0;
        object->Mesh = MakeQuadGridMesh(side, object);
        KVX_Mesh& mesh = *object->Mesh;
        std::vector<float> xyz(mesh.GetBasePositions().GetData(),
                               mesh.GetBasePositions().GetData() + 3 * size_t(mesh.GetVCount()));
        for (size_t v = 0; v < xyz.size(); v += 3) {
            xyz[v + 2] = 0.05f * xyz[v];
            xyz[v] = x0 + size * xyz[v];
            xyz[v + 1] = y0 + size * xyz[v + 1];
        }
        EXPECT_TRUE(mesh.SetBasePositions(xyz.data(), mesh.GetVCount()));
        for (int32_t p = 0; flip && p < mesh.GetPCount(); ++p) {
            TWEMPolygon& quad = mesh.GetPolygon(p);
            std::reverse(quad.Corners, quad.Corners + quad.CornerCount);
        }
        mesh.SetOctreeDepth(depth);
        mesh.RebuildTopology();
        mesh.ResetWorkingVertices();
        mesh.RecomputeNormals(false);
        mesh.BuildOctree();
        return mesh;
    }

    // One texture vertex per vertex, (x, y) of the square [x0, x0 + size] x [y0, y0 + size]
    // laid over the unit square.
    static void LayPlanarUV(KVX_Mesh& mesh, float x0, float y0, float size)
    {
        std::vector<float> uv;
        const float* xyz = mesh.GetBasePositions().GetData();
        for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
            uv.push_back((xyz[3 * v] - x0) / size);
            uv.push_back((xyz[3 * v + 1] - y0) / size);
        }
        EXPECT_TRUE(mesh.SetTextureVertexCount(mesh.GetVCount()));
        EXPECT_TRUE(mesh.SetTextureVertices(uv.data(), mesh.GetVCount()));
        for (int32_t p = 0; p < mesh.GetPCount(); ++p)
            for (int32_t c = 0; c < mesh.GetPolygon(p).CornerCount; ++c)
                mesh.GetPolygon(p).Corners[c].TVertex = mesh.GetPolygon(p).Corners[c].Vertex;
    }

    // The octree leaves of mesh that hold polygons.
    static std::vector<TWEMOctreeNode<int>*> LeavesWithPolygons(KVX_Mesh& mesh)
    {
        std::vector<TWEMOctreeNode<int>*> leaves, kept;
        mesh.GetLeafNodes(leaves);
        for (TWEMOctreeNode<int>* leaf : leaves)
            if (leaf->GetPolygonRangeCount() > 0) kept.push_back(leaf);
        return kept;
    }

    // Resets the state with the current viewport for a software render of mode.
    void PrepareSoftware(KVX_Renderer4State& state, int32_t mode, int32_t threads)
    {
        state.Reset(&View());
        state.RendererKind = KVX_Renderer4State::SoftwareKind;
        state.DisplayMode = mode;
        state.ThreadCount = threads;
    }

    // A software render of mode on threads, waited for.
    void RenderSoftware(KVX_Renderer4& renderer, KVX_Renderer4State& state, int32_t mode, int32_t threads)
    {
        PrepareSoftware(state, mode, threads);
        renderer.RenderViewport(&state);
        renderer.WaitForRenderThread();
    }

    std::unique_ptr<TestEngine> Engine;
};
