#pragma once
// What a layer holds in one owner: the per-vertex maps and the per-layer images are layer
// data. It lives here, below the materials, because the vertex maps derive from it; the
// layer stacks and data sets that look these ids up are built on top.
#include "foundation/KVX_Thingy.h"

#include <cstdint>

class KVX_LayerData : public virtual KVX_Thingy {
public:
    // The layer whose data this is, 0 when none.
    uint32_t GetLayerID() const { return LayerID; }
    void SetLayerID(uint32_t id) { LayerID = id; }
    // The data set that holds this data, 0 when none.
    uint32_t GetDataSetID() const { return DataSetID; }
    void SetDataSetID(uint32_t id) { DataSetID = id; }

private:
    uint32_t LayerID = 0;
    uint32_t DataSetID = 0;
};
