#pragma once
// Payloads of the scene-state undo records: the 32 display-group states, a mesh's material
// list, the names of its polygon groups and the strengths of the morph unions. Each owns
// what it holds; the per-polygon values (KVX_LayerUndoNode) live beside the record itself.
#include "foundation/KVX_Thingy.h"
#include "foundation/WEMList.h"
#include "materials/KVX_Layer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TWEMMaterial;

// Every display-group slot as it was, slot for slot.
class KVX_LayerStateUndoNode : public virtual KVX_Thingy {
public:
    static constexpr int32_t SlotCount = 32;

    KVX_LayerStateUndoNode() = default;

    std::array<KVX_Layer, SlotCount> Layers;
};

// Copies of a mesh's materials in list order.
class KVX_MaterialStateUndoNode : public virtual KVX_Thingy {
public:
    KVX_MaterialStateUndoNode();
    ~KVX_MaterialStateUndoNode() override;

    int32_t GetCount() const { return static_cast<int32_t>(Materials.size()); }

    std::vector<std::unique_ptr<TWEMMaterial>> Materials;
};

// One thingy per polygon group of a mesh, in list order, named as the group was.
class KVX_GroupStateUndoNode : public virtual KVX_Thingy {
public:
    KVX_GroupStateUndoNode() = default;

    int32_t GetCount() const { return static_cast<int32_t>(Groups.size()); }

    std::vector<std::unique_ptr<KVX_Thingy>> Groups;
};

// One strength of a morph union or a morph, and the id that names it.
struct KVX_MorphStrengthUndoNode {
    float Strength = 0.0f;
    uint32_t ID = 0;
};

class KVX_MorphStrengthUndoNodeList : public virtual KVX_Thingy {
public:
    KVX_MorphStrengthUndoNodeList() = default;

    WEMList<KVX_MorphStrengthUndoNode> Entries;
};
