#pragma once
// Hidden-surface removal for strokes: the culling method the user chose, the one in force
// for the current tool, the one polygon culler, and per mesh vertex whether the current
// view sees it.
#include "foundation/KVX_Manager.h"

#include <atomic>
#include <cstdint>
#include <memory>

class KVX_Mesh;
class KVX_PolygonCuller;
class KVX_StrokeContext;

class KVX_CullingManager : public KVX_Manager, public KVX_ToolManager_Aware, public KVX_ViewportManager_Aware {
public:
    // Methods: 0 None, 1 Backface, 2 Smart Culling, 3 Per Vertex, 4 Per Polygon.
    static constexpr int32_t MethodCount = 5;
    // Posted when the method in force differs from the one just set.
    static constexpr int32_t EventCullingMethodChanged = 12015;

    KVX_CullingManager();
    // Stops and joins the culler's pass.
    ~KVX_CullingManager() override;

    // The method in force: the current tool's choice, else the user's.
    int32_t GetCullingMethod() const { return EffectiveMethod; }
    // The user's choice, from which the tools derive theirs.
    int32_t GetRequestedCullingMethod() const { return RequestedMethod; }
    // Sets the user's method and marks every vertex weight stale. A value outside 0..4
    // (a bad preset or control value) is refused with false and changes nothing.
    bool SetCullingMethod(int32_t method);
    // Re-reads the current tool's choice; a change invalidates and posts the event.
    void UpdateCullingMethod();

    void InvalidateCuller();
    bool IsCullingUpToDate();
    void RunCuller();
    void WaitForCuller();
    // Stops a running pass and joins its thread: at quit no pass may outlive the scene.
    void StopCuller();
    // Start a pass when the result is stale; PrepareCulling waits for the grid only when
    // asked, EnsureCullingDone always.
    void PrepareCulling(bool wait);
    void EnsureCullingDone();

    // 1 visible, 0 hidden; values the pass has not reached yet are computed here. Also
    // called from paint workers while the GUI thread waits for the stroke.
    float GetVertexVisibility(KVX_Mesh* mesh, int32_t v);
    bool IsVertexCulled(KVX_Mesh* mesh, int32_t v) { return GetVertexVisibility(mesh, v) < 1e-30f; }
    // For a run of vertices first .. first + count - 1 (all within the mesh), what
    // GetVertexVisibility would answer, where that needs neither the lock nor a
    // computation; NeedsQuery where it does. Lets brush workers take whole runs of known
    // values in one call.
    static constexpr float NeedsQuery = -3.0f;
    void PeekVertexVisibility(KVX_Mesh* mesh, int32_t first, int32_t count, float* out);
    // Stored values at or above this are known; below it a query computes them.
    static constexpr float KnownVisibility = -0.9f;
    // The mesh's stored visibility values when, under the method in force, a vertex's
    // answer is its own known value (after the mirror master is taken) and no pass writes
    // them any more: workers then read them directly (atomically) instead of peeking run
    // by run. Null otherwise, and for the methods that see everything.
    const float* GetSettledVisibility(KVX_Mesh* mesh);

    // The named commands "SetCullingMethod" (with the control's value) and
    // "SetCullingMethod_<name>"; each refreshes the frame. False for any other name.
    bool HandleCommand(const char* name, int32_t value);
    // The numbered culling choices of the option panels: 2068 + method (None, Backface,
    // Smart Culling, Per Vertex, Per Polygon). Each sets the method and asks for the tool
    // options to be rebuilt; Backface also warns. False for any other number.
    static constexpr int32_t FirstMethodCommand = 2068;
    bool HandleValueCommand(int32_t number);

    // Null until Initialize.
    KVX_PolygonCuller* GetCuller() const { return Culler.get(); }
    // The one stroke context of the v4 tools, made beside the culler and kept for the
    // whole run; null until Initialize.
    KVX_StrokeContext* GetStrokeContext() const { return StrokeContext.get(); }

    void Initialize() override;
    // Drops the culling results and stops the background pass.
    void Invalidate() override;
    bool InvalidatesOnViewChange() const override { return true; }
    // Times Invalidate ran; a culling pass started under an older count is stale.
    uint32_t GetInvalidationCount() const { return InvalidationCount; }

private:
    // The method the current tool asks for, or EffectiveMethod without a tool.
    int32_t ToolMethod() const;

    std::unique_ptr<KVX_PolygonCuller> Culler;
    std::unique_ptr<KVX_StrokeContext> StrokeContext;
    int32_t RequestedMethod = 2;
    int32_t EffectiveMethod = 2;
    uint32_t InvalidationCount = 0;
    // The culler's job count at which a query last found no pass running; while the count
    // stays there, known visibility values are read without the lock.
    std::atomic<uint32_t> SettledJobs{UINT32_MAX};
};
