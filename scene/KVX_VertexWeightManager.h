#pragma once
// Brush weights per mesh vertex for the current view (0 culled .. 1 full), cached per mesh
// and computed lazily. The per-mesh weight maps come with the meshes.
#include "foundation/KVX_Manager.h"
#include <cstdint>

class KVX_MeshRoot;

class KVX_VertexWeightManager : public KVX_Manager, public KVX_CullingManager_Aware, public KVX_SymmetryManager_Aware, public KVX_ViewportManager_Aware {
public:
    // Marks the weights of every mesh stale; the next use recomputes them.
    virtual void InvalidateAll();
    // Times the weights were marked stale; a weight computed under an older count is stale.
    uint32_t GetInvalidationCount() const { return InvalidationCount; }

    // Makes the mesh's brush-weight map fit its vertex count. The per-mesh weight maps are
    // not kept yet: until they are, this only counts the request.
    void Validate(KVX_MeshRoot* mesh);
    // Times Validate was asked for a mesh; lets callers see that the mesh asked.
    uint32_t GetValidationRequests() const { return ValidationRequests; }

    void Invalidate() override { InvalidateAll(); }
    bool InvalidatesOnViewChange() const override { return true; }

private:
    uint32_t InvalidationCount = 0;
    uint32_t ValidationRequests = 0;
};
