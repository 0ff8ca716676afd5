#pragma once
// What one owner keeps per paint layer: a table from layer id to the id of the layer data
// (for an image map, its per-layer images), and the id of the layer stack it follows.
// The set owns the data it lists, except an entry that names the set itself.
#include "foundation/KVX_Thingy.h"

#include <cstdint>
#include <map>
#include <utility>

class KVX_LayerData;
class KVX_LayerDefinition;
class KVX_LayerGroup;
class TWEMMaterialMapSource;

class KVX_LayerDataSet : public virtual KVX_Thingy {
public:
    // (layer order number, layer id) -> data id: bottom layer first; layers that share an
    // order number keep their place by id.
    using OrderedLayerData = std::map<std::pair<int32_t, uint32_t>, uint32_t>;

    KVX_LayerDataSet() = default;
    // Deletes every listed data object that still exists, except the set itself.
    ~KVX_LayerDataSet() override;

    void SetLayerStack(KVX_LayerGroup* stack);
    // Null when none was set or the stack is gone.
    KVX_LayerGroup* GetLayerStack() const;

    // The data id held for the stack's current layer (which may pick and set the default
    // layer); 0 without a stack, a current layer or an entry.
    uint32_t GetCurrentLayerDataID();
    // 0 when the set holds nothing for the layer.
    uint32_t GetLayerDataID(uint32_t layerID) const;
    // The data held for the layer when it is an image map; null otherwise.
    TWEMMaterialMapSource* FindMapSourceForLayer(uint32_t layerID) const;
    // Ascending layer id.
    const std::map<uint32_t, uint32_t>& GetDataByLayer() const { return DataByLayer; }

    // Records data for the layer, replacing (not deleting) an earlier entry. The layer side
    // of the link is KVX_LayerDefinition::AttachData, which calls this.
    void SetLayerData(uint32_t layerID, uint32_t dataID);
    // Deletes the data held for the layer (unless it is the set itself) and drops the entry.
    void RemoveLayerData(uint32_t layerID);
    // Drops the entries whose layer is gone, deleting their data; empties the ordered table.
    void PurgeDeadLayers();
    // Purges, then orders the remaining entries by their layer's order number (then id).
    // Entries whose layer cannot be found are left out. Valid until the next call.
    const OrderedLayerData& GetOrderedLayerData();

private:
    void DeleteData(uint32_t dataID);

    std::map<uint32_t, uint32_t> DataByLayer;
    OrderedLayerData DataByPosition;
    uint32_t StackID = 0;
};
