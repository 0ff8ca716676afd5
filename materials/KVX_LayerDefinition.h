#pragma once
// A paint layer: strength, blend type and the locked and hidden flags. It holds no pixels;
// each image map keeps its own image per layer, and the layer only remembers which layer
// data sets (image maps, vertex maps) hold data for it.
#include "foundation/KVX_Thingy.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>

template <class T>
class WEMList;
class KVX_LayerData;
class KVX_LayerDataSet;
class KVX_LayerGroup;

class KVX_LayerDefinition : public virtual KVX_Thingy {
public:
    KVX_LayerDefinition() = default;

    // Strength and its bounds, blend type, Locked, Hidden and the name; not the stack id,
    // the data sets or anything a derived layer adds.
    virtual void CopyFrom(const KVX_LayerDefinition& other);
    // Lock and Hide exclude each other: locking shows the layer, hiding unlocks it.
    virtual void Lock();
    virtual void Unlock();
    virtual void Hide();
    virtual void Show();
    virtual bool IsLocked() const { return Locked != 0; }
    virtual bool IsHidden() const { return Hidden != 0; }
    // Asks every image map that keeps an image for the layer to composite it again.
    // A plain layer definition has no images.
    virtual void MarkDataChanged() {}
    // Stored as given; a value without a mode composites as Normal.
    virtual void SetBlendType(int32_t type) { BlendType = type; }
    virtual int32_t GetBlendType() const { return BlendType; }
    virtual int32_t GetBlendTypeCount() const { return 0; }
    // "undef" for every type.
    virtual void GetBlendTypeName(int32_t type, std::string& out) const;
    virtual void GetOwnBlendTypeName(std::string& out) const { GetBlendTypeName(BlendType, out); }
    virtual void GetBlendTypeShortName(int32_t type, std::string& out) const;
    virtual void GetOwnBlendTypeShortName(std::string& out) const { GetBlendTypeShortName(BlendType, out); }

    float GetStrength() const { return Strength; }
    float GetMinStrength() const { return MinStrength; }
    float GetMaxStrength() const { return MaxStrength; }
    // Clamped to the bounds; not a number stores the lowest strength.
    void SetStrength(float strength);

    // Id of the root layer stack that made the layer, 0 for none.
    uint32_t GetStackID() const { return StackID; }
    void SetStackID(uint32_t id) { StackID = id; }
    // The stack the layer belongs to; null when it has none or the stack is gone.
    KVX_LayerGroup* GetLayerGroup() const;

    // Records that the set holds data for this layer, replacing what the set held for it
    // before (which is not deleted). A null set or data does nothing.
    virtual void AttachData(KVX_LayerDataSet* set, KVX_LayerData* data);
    // Forgets one set of the layer and deletes the layer's data in it.
    void DetachFromDataSet(uint32_t setID);

    // Ids of the layer data sets holding data for this layer (key and value are the same id).
    // The layer stack code attaches and detaches data through these.
    const std::map<int32_t, int32_t>& GetDataSetIDs() const { return DataSetIDs; }
    void AddDataSetID(int32_t id) { DataSetIDs[id] = id; }
    void RemoveDataSetID(int32_t id) { DataSetIDs.erase(id); }

protected:
    // The block reader sets the flags directly, so a file can make a layer locked and hidden.
    void SetLockedFlag(bool locked) { Locked = locked ? 1 : 0; }
    void SetHiddenFlag(bool hidden) { Hidden = hidden ? 1 : 0; }

private:
    std::map<int32_t, int32_t> DataSetIDs;
    float Strength = 1.0f;
    float MinStrength = 0.0f;
    float MaxStrength = 1.0f;
    uint32_t StackID = 0;
    int32_t BlendType = 0;
    uint8_t Locked = 0;
    uint8_t Hidden = 0;
};

// What a layer asks of an image map that keeps an image for it. The scene image maps
// implement it; the layer finds them by the ids of its data sets.
class KVX_LayerChangeTarget {
public:
    virtual ~KVX_LayerChangeTarget() = default;
    // Lists every tile as changed so that the next composite redoes the whole map.
    virtual void MarkAllTilesChanged() = 0;
};

// Registry lookup and type check: null for 0, a gone id or another type.
KVX_LayerDefinition* FindLayerDefinitionByID(uint32_t id);

class KVX_MapLayer;
// The entries of an object list that are layer definitions (map layers), in list order;
// out is emptied first.
void CollectLayerDefinitions(const WEMList<KVX_Thingy*>& list, std::deque<KVX_LayerDefinition*>& out);
void CollectMapLayers(const WEMList<KVX_Thingy*>& list, std::deque<KVX_MapLayer*>& out);
