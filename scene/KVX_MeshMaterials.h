#pragma once
// The text blocks of a mesh's materials ("material"), their channels ("channel") and its
// polygon groups ("polygroup"). The mesh keeps plain TWEMMaterial, TWEMMaterialChannel
// and TWEMGroup2 objects; it writes each through a temporary copy of these classes and
// reads each block into a temporary that a new plain object then copies.
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "mesh/TWEMGroup2.h"

#include <cstdio>
#include <string_view>

class KVX_MaterialChannel : public TWEMMaterialChannel {
public:
    // Names are kept as written: the cleaning of KVX_Thingy::SetName would change a name
    // on every save and load.
    bool SaveToStream_Text(std::FILE* stream, bool enabled) override;
    // Takes every key. "Name" (any case): "Diffuse" becomes "Color", and "Bump" and
    // "Displacement" get the offset 0.5 unless an "Offset" key follows.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;

    // The name rule of the "Name" key.
    void TakeName(std::string_view name);
    // "Color" for "Diffuse" (any case), otherwise the name itself.
    static std::string_view ChannelNameFor(std::string_view name);
};

class KVX_Material : public TWEMMaterial {
public:
    // Base keys, then one "channel" block per channel.
    bool SaveToStream_Text(std::FILE* stream, bool enabled) override;
    // "Name" and "channel" blocks; a channel of a name the material lacks is appended.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;

    // What the material panel shows of a channel, from its name alone.
    static void SetChannelPresentation(TWEMMaterialChannel& channel);
};

class KVX_Group : public TWEMGroup2 {
public:
    // The base keys only: the name is all a group keeps.
    bool SaveToStream_Text(std::FILE* stream, bool enabled) override;
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;
};
