#pragma once
// Payloads of the map-assignment and brush-tiling records. Both keep names and ids only:
// the restore finds materials, channels and maps again and skips what is gone.
#include "foundation/KVX_Thingy.h"
#include "foundation/TWEMMatrix4.h"
#include "foundation/WEMList.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// One channel of one material and the map it showed.
class KVX_MapAssignmentNode : public virtual KVX_Thingy {
public:
    uint32_t MapSourceID = 0; // 0: the channel showed no map
    uint32_t TargetID = 0;    // the map source the channel is to show again
    std::optional<std::string> MaterialName;
    std::optional<std::string> ChannelName;
};

// Every channel of every material of one mesh, in list order.
class KVX_MapAssignments : public virtual KVX_Thingy {
public:
    KVX_MapAssignments();
    ~KVX_MapAssignments() override;

    KVX_MapAssignmentNode& AddEntry();

    std::unique_ptr<WEMList<KVX_MapAssignmentNode*>> Entries; // owned entries
};

// The tiling values of the brush tile manager.
class KVX_Tiling_UndoNode : public virtual KVX_Thingy {
public:
    KVX_Tiling_UndoNode() { TileRotationMatrix.SetIdentity(); }

    int32_t BrushTilingStyle = 0;
    TWEMMatrix4 TileRotationMatrix;
    float TileCentre[3] = {0.0f, 0.0f, 0.0f};
    float TileWidth = 1.0f;
    float TileHeight = 1.0f;
};
