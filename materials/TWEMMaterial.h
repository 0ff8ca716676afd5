#pragma once
// A material of a mesh: its name and its channels. A new material has the seven channels
// every material offers; readers may append channels of other names.
//
// Map of this file:
//   resolved channels
#include "foundation/KVX_Thingy.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TWEMMaterialChannel;
class TWEMMaterialMap;
template <class T>
class WEMList;

class TWEMCR2TreeNode;

class TWEMMaterial : public virtual KVX_Thingy {
public:
    // Empty name, "EXPANDABLE_ITEM" set, and the channels Color, Transparency, Bump,
    // Displacement, Specular, Ambient and Glossy, in this order.
    TWEMMaterial();
    // Deletes its channels.
    ~TWEMMaterial() override;

    // The first channel, in list order, of that name ignoring case; null when none.
    TWEMMaterialChannel* GetChannel(std::string_view name) const;
    // The shortcut pointers below follow the channel list only when refreshed: they go stale
    // when the channels are replaced (CopyFrom), so users clear and resolve before reading.
    void ClearResolvedChannels();
    void ResolveChannels();
    // The channel's map (as a figure-file path), colour and strengths into the children of a
    // figure file's material node (written with the figure export); false without the channel.
    bool WriteChannelToCR2(const char* channelName, const char* mapKeyword, TWEMCR2TreeNode* material) const;
    // True when some channel names the map; false for no map.
    bool UsesMap(const TWEMMaterialMap* map) const;
    // Name, the kept values and a copy of every channel (the old channels are deleted). The
    // shortcuts and WhollySelected are not touched.
    void CopyFrom(const TWEMMaterial& other);

    WEMList<TWEMMaterialChannel*>& GetChannels() { return *Channels; }
    const WEMList<TWEMMaterialChannel*>& GetChannels() const { return *Channels; }
    // Ownership passes to the material.
    void AddChannel(TWEMMaterialChannel* channel);

    // ==== resolved channels (not owned; null until ResolveChannels) ====

    TWEMMaterialChannel* ColorChannel = nullptr;
    TWEMMaterialChannel* BumpChannel = nullptr;
    TWEMMaterialChannel* TransparencyChannel = nullptr;
    TWEMMaterialChannel* DisplacementChannel = nullptr;
    TWEMMaterialChannel* SpecularChannel = nullptr;
    TWEMMaterialChannel* GlossyChannel = nullptr;
    TWEMMaterialChannel* AmbientChannel = nullptr;

    // Set by the automatic UV layout for the materials whose polygons it lays out.
    bool WhollySelected = false;

    // Kept for other code; CopyFrom copies SpareInts, SpareFlags and SpareText only.
    int32_t SpareIndex = -1;
    uint8_t SpareByte = 0;
    int32_t SpareInts[3] = {0, 0, 0};
    uint8_t SpareFlags[3] = {1, 1, 1};
    int32_t SpareIndex2 = -1;
    std::string SpareText;

private:
    std::unique_ptr<WEMList<TWEMMaterialChannel*>> Channels;
};
