#include "materials/KVX_LayerDataSet.h"

#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/KVX_LayerData.h"

#include <vector>

KVX_LayerDataSet::~KVX_LayerDataSet()
{
    // Copied first: a dying data object may be a set of its own that looks at nothing here,
    // but the table must not change under the walk either way.
    std::vector<uint32_t> doomed;
    doomed.reserve(DataByLayer.size());
    for (const auto& entry : DataByLayer) doomed.push_back(entry.second);
    DataByLayer.clear();
    DataByPosition.clear();
    for (uint32_t id : doomed) DeleteData(id);
}

void KVX_LayerDataSet::DeleteData(uint32_t dataID)
{
    if (dataID == 0 || dataID == GetID()) return;
    delete GetThingyAs<KVX_LayerData>(dataID);
}

void KVX_LayerDataSet::SetLayerStack(KVX_LayerGroup* stack) { StackID = stack ? stack->GetID() : 0; }

KVX_LayerGroup* KVX_LayerDataSet::GetLayerStack() const { return FindLayerGroupByID(StackID); }

uint32_t KVX_LayerDataSet::GetCurrentLayerDataID()
{
    KVX_LayerGroup* stack = GetLayerStack();
    if (!stack) return 0;
    KVX_LayerDefinition* layer = stack->GetCurrentLayer();
    return layer ? GetLayerDataID(layer->GetID()) : 0;
}

uint32_t KVX_LayerDataSet::GetLayerDataID(uint32_t layerID) const
{
    auto it = DataByLayer.find(layerID);
    return it == DataByLayer.end() ? 0 : it->second;
}

TWEMMaterialMapSource* KVX_LayerDataSet::FindMapSourceForLayer(uint32_t layerID) const
{
    return GetMapSourceByID(GetLayerDataID(layerID));
}

void KVX_LayerDataSet::SetLayerData(uint32_t layerID, uint32_t dataID) { DataByLayer[layerID] = dataID; }

void KVX_LayerDataSet::RemoveLayerData(uint32_t layerID)
{
    auto it = DataByLayer.find(layerID);
    if (it == DataByLayer.end()) return;
    const uint32_t dataID = it->second;
    DataByLayer.erase(it);
    DeleteData(dataID);
}

void KVX_LayerDataSet::PurgeDeadLayers()
{
    std::vector<uint32_t> doomed;
    for (auto it = DataByLayer.begin(); it != DataByLayer.end();) {
        if (it->first != 0 && FindLayerDefinitionByID(it->first)) {
            ++it;
            continue;
        }
        doomed.push_back(it->second);
        it = DataByLayer.erase(it);
    }
    DataByPosition.clear();
    for (uint32_t id : doomed) DeleteData(id);
}

const KVX_LayerDataSet::OrderedLayerData& KVX_LayerDataSet::GetOrderedLayerData()
{
    PurgeDeadLayers();
    // Keyed by order number and layer id together: two layers that share a number (a stack
    // not renumbered yet) must both stay in the composite and the saved file.
    for (const auto& [layerID, dataID] : DataByLayer)
        if (KVX_LayerDefinition* layer = FindLayerDefinitionByID(layerID))
            DataByPosition[{layer->GetOrderNumber(), layerID}] = dataID;
    return DataByPosition;
}
