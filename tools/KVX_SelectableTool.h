#pragma once
// The mix-in of tools that weigh single vertices against the pointer: the selection
// brushes, the v4 stroke engine and the deformers.
#include <cstdint>

class KVX_Mesh;
class KVX_Viewport;

class KVX_SelectableTool {
public:
    virtual ~KVX_SelectableTool() = default;
    // Weighs the vertex against the pointer at (x, y) and changes its selection weight;
    // true when the vertex was taken. The base takes none.
    virtual bool ApplyToVertex(KVX_Mesh*, KVX_Viewport*, int32_t /*vertex*/, float /*x*/, float /*y*/, int32_t /*flag*/)
    {
        return false;
    }

    // The brush region in viewport coordinates: min x, min y, max x, max y; empty at first.
    float Region[4] = {1.0f, 1.0f, -1.0f, -1.0f};
};
