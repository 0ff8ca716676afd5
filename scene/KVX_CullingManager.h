#pragma once
// Hidden-surface removal for strokes: the culling method the user chose and the one in
// force. The polygon culler, its background passes and the per-vertex visibility come
// with the culler.
#include "foundation/KVX_Manager.h"
#include <cstdint>

class KVX_CullingManager : public KVX_Manager, public KVX_ToolManager_Aware, public KVX_ViewportManager_Aware {
public:
    // Methods: 0 None, 1 Backface, 2 Smart Culling, 3 Per Vertex, 4 Per Polygon.
    static constexpr int32_t MethodCount = 5;

    // The method in force: the current tool's choice, else the user's.
    int32_t GetCullingMethod() const { return EffectiveMethod; }
    // The user's choice, from which the tools derive theirs.
    int32_t GetRequestedCullingMethod() const { return RequestedMethod; }
    // Sets the user's method and marks every vertex weight stale. A value outside 0..4
    // (a bad preset or control value) is refused with false and changes nothing.
    bool SetCullingMethod(int32_t method);
    // Re-reads the current tool's override of the method; there are no tools yet, so the
    // method in force stays the user's.
    void UpdateCullingMethod();

    // Drops the culling results and stops the background pass.
    void Invalidate() override;
    bool InvalidatesOnViewChange() const override { return true; }
    // Times Invalidate ran; a culling pass started under an older count is stale.
    uint32_t GetInvalidationCount() const { return InvalidationCount; }

private:
    int32_t RequestedMethod = 2;
    int32_t EffectiveMethod = 2;
    uint32_t InvalidationCount = 0;
};
