#pragma once
// Brush weights per mesh vertex for the current view (0 culled .. 1 full), cached per mesh
// and computed lazily. The per-mesh weight maps come with the meshes.
#include "foundation/KVX_Manager.h"
#include <cstdint>

class KVX_VertexWeightManager : public KVX_Manager, public KVX_CullingManager_Aware, public KVX_SymmetryManager_Aware, public KVX_ViewportManager_Aware {
public:
    // Marks the weights of every mesh stale; the next use recomputes them.
    virtual void InvalidateAll();
    // Times the weights were marked stale; a weight computed under an older count is stale.
    uint32_t GetInvalidationCount() const { return InvalidationCount; }

    void Invalidate() override { InvalidateAll(); }
    bool InvalidatesOnViewChange() const override { return true; }

private:
    uint32_t InvalidationCount = 0;
};
