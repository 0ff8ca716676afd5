#pragma once
// A scene mesh counts its selected vertices from its octree's leaves; this one reports a
// fixed count, so the manager tests can choose which objects have a selection without
// building octrees.
#include "scene/KVX_Mesh.h"

#include <cstdint>

class CountedSelectionMesh : public KVX_Mesh {
public:
    explicit CountedSelectionMesh(int32_t selected) : Selected(selected) {}
    int32_t GetSelectedVertexCount() override { return Selected; }

private:
    int32_t Selected;
};
