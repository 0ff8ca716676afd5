// Map of this file:
//   channel
//   material
//   polygon group
#include "scene/KVX_MeshMaterials.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/KeyedText.h"
#include "foundation/StringUtils.h"
#include "foundation/WEMList.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Mesh.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

bool MaterialBlockNameIsOneOf(std::string_view name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names)
        if (CompareNoCase(name, candidate) == 0) return true;
    return false;
}

// A number that is not finite would reach the renderer and the paint code: the old value
// stays.
void MaterialBlockTakeFinite(float& field, const char* value)
{
    const float number = ParseKeyFloat(value);
    if (std::isfinite(number)) field = number;
}

// Position of the channel's image map in the map manager's list; -1 when any step fails.
int32_t MaterialChannelTextureIndex(const TWEMMaterialChannel& channel)
{
    const TWEMMaterialMap* map = GetMaterialMapByID(channel.GetMapID());
    TWEMMaterialMapSource* source = map ? map->GetSource() : nullptr;
    KVX_WorkerManager* managers = GetManagers();
    if (!source || !managers || !managers->MapManager || !managers->MapManager->GetMapTree()) return -1;
    const std::ptrdiff_t index =
        managers->MapManager->GetMapTree()->GetMembers().IndexOf(static_cast<KVX_Thingy*>(source));
    return static_cast<int32_t>(index);
}

} // namespace

// ==== channel ====

std::string_view KVX_MaterialChannel::ChannelNameFor(std::string_view name)
{
    return CompareNoCase(name, "Diffuse") == 0 ? std::string_view("Color") : name;
}

void KVX_MaterialChannel::TakeName(std::string_view name)
{
    // A string_view need not end in a zero byte, which "%s" relies on, so the name is copied into
    // a string first. Passing it as an argument also keeps a percent sign in a name from being
    // read as a format.
    const std::string taken(ChannelNameFor(name));
    TWEMThingy::SetName("%s", taken.c_str());
    if (MaterialBlockNameIsOneOf(name, {"Bump", "Displacement"})) Offset = 0.5f;
}

bool KVX_MaterialChannel::SaveToStream_Text(std::FILE* stream, bool enabled)
{
    TStartTextFileBlock block("channel", GetName(), stream, enabled);
    if (!WriteBaseKeys(stream)) return false;
    WriteKeyString(stream, "MapFileName", GetMapFileName());
    WriteKeyFloat(stream, "Strength", Strength);
    WriteKeyFloat(stream, "Offset", Offset);
    WriteKeyFloat3(stream, "Color", Color[0], Color[1], Color[2]);
    // The index is looked up afresh from the channel's map ID and not taken from the TextureIndex
    // member that loading fills, so it fits the map manager's list as it stands at this save.
    WriteKeyInt(stream, "TextureIndex", MaterialChannelTextureIndex(*this));
    WriteKeyBool(stream, "UseStrength", UseStrength);
    WriteKeyBool(stream, "UseOffset", UseOffset);
    return true;
}

// "Name" matches in any case, the other keys only exactly as written by SaveToStream_Text. A key
// that no branch knows changes nothing but still returns true.
bool KVX_MaterialChannel::LoadFromStream_Text_ConsiderCommand(std::FILE*, const char* key, const char* value)
{
    if (CompareNoCase(key, "Name") == 0) {
        TakeName(value);
    } else if (std::strcmp(key, "MapFileName") == 0) {
        SetMapFileName(value);
    } else if (std::strcmp(key, "Strength") == 0) {
        MaterialBlockTakeFinite(Strength, value);
    } else if (std::strcmp(key, "Offset") == 0) {
        MaterialBlockTakeFinite(Offset, value);
    } else if (std::strcmp(key, "Color") == 0) {
        float read[3];
        // Components beyond count were never filled in and must not be read: with two numbers
        // parsed, Color[2] keeps its old value.
        const int count = ParseKeyFloats(value, read, 3);
        for (int i = 0; i < count; ++i)
            if (std::isfinite(read[i])) Color[i] = read[i];
    } else if (std::strcmp(key, "TextureIndex") == 0) {
        TextureIndex = ParseKeyInt(value);
    } else if (std::strcmp(key, "UseStrength") == 0) {
        UseStrength = ParseKeyInt(value) != 0;
    } else if (std::strcmp(key, "UseOffset") == 0) {
        UseOffset = ParseKeyInt(value) != 0;
    }
    return true;
}

// ==== material ====

void KVX_Material::SetChannelPresentation(TWEMMaterialChannel& channel)
{
    // The tests go by the stored name, so "Diffuse" must have become "Color" before this runs or
    // it counts as non-standard. "Glossy" ends up hidden but available; another unknown name is
    // hidden and unavailable. StrengthMin and UsesColor are only changed for the names listed,
    // never set back for the rest.
    const std::string_view name = channel.GetName();
    channel.Shown = true;
    if (MaterialBlockNameIsOneOf(name, {"Bump", "Displacement"})) channel.StrengthMin = -1.0f;
    if (MaterialBlockNameIsOneOf(name, {"Bump", "Transparency", "Displacement"})) channel.UsesColor = false;
    if (MaterialBlockNameIsOneOf(name, {"Color", "Bump", "Transparency", "Displacement", "Ambient", "Specular"})) {
        channel.IsStandard = true;
        channel.Shown = true;
    } else {
        channel.IsStandard = false;
        channel.Shown = false;
        channel.Unavailable = CompareNoCase(name, "Glossy") != 0;
    }
}

// The channel blocks are written while block is still alive, which nests them in the material's
// block. Each goes through a copy on the stack, so the material's own channels stay unchanged.
bool KVX_Material::SaveToStream_Text(std::FILE* stream, bool enabled)
{
    TStartTextFileBlock block("material", "", stream, enabled);
    if (!WriteBaseKeys(stream)) return false;
    for (const TWEMMaterialChannel* channel : GetChannels()) {
        if (!channel) continue;
        KVX_MaterialChannel copy;
        copy.CopyFrom(*channel);
        copy.SaveToStream_Text(stream, true);
    }
    return true;
}

// Unlike the channel's reader, this one returns false for a key it does not take. For "channel"
// the value is the name in the block header, and the nested block is read from the same stream
// before returning.
bool KVX_Material::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    if (CompareNoCase(key, "Name") == 0) {
        TWEMThingy::SetName("%s", value);
        return true;
    }
    if (CompareNoCase(key, "channel") != 0) return false;

    // The lookup uses the translated name, so a block headed "Diffuse" fills the material's
    // existing "Color" channel and does not append a second one.
    const std::string name(KVX_MaterialChannel::ChannelNameFor(value));
    TWEMMaterialChannel* channel = GetChannel(name);
    // The header names the channel even when the block has no "Name" line.
    KVX_MaterialChannel read;
    read.TakeName(value);
    read.LoadFromStream_Text(stream);
    // The channel the header chose keeps its name: a "Name" line that differs would give
    // the material two channels of one name or take a standard channel away.
    const std::string kept = channel ? std::string(channel->GetName()) : name;
    if (!channel) {
        channel = new TWEMMaterialChannel;
        AddChannel(channel);
    }
    channel->CopyFrom(read);
    // CopyFrom may bring the name read from the block along, so the kept name goes back in after
    // it. SetChannelPresentation has to come last because it decides by that name.
    channel->TWEMThingy::SetName("%s", kept.c_str());
    SetChannelPresentation(*channel);
    return true;
}

// ==== polygon group ====

bool KVX_Group::SaveToStream_Text(std::FILE* stream, bool enabled)
{
    TStartTextFileBlock block("polygroup", "", stream, enabled);
    return WriteBaseKeys(stream);
}

bool KVX_Group::LoadFromStream_Text_ConsiderCommand(std::FILE*, const char* key, const char* value)
{
    if (CompareNoCase(key, "Name") != 0) return false;
    TWEMThingy::SetName("%s", value);
    return true;
}
