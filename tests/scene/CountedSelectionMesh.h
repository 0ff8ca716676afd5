#pragma once
// The polygon mesh does not count its selected vertices yet; this one reports a fixed
// count, so the scene tests can choose which objects have a selection.
#include "mesh/WEMPolyMesh2.h"

#include <cstdint>

class CountedSelectionMesh : public TWEMPolyMesh {
public:
    explicit CountedSelectionMesh(int32_t selected) : Selected(selected) {}
    int32_t GetSelectedVertexCount() override { return Selected; }

private:
    int32_t Selected;
};
