/*
 * Copies, resets, saves and loads the display state of a polygon group. One table ties flag bits
 * to their text keys, and both the writer and the reader walk it, so a flag added there is saved
 * and loaded alike. LiveRefresh, System and Number are not among the keys written here.
 */
#include "materials/KVX_Layer.h"

#include "foundation/KeyedText.h"

#include <cstring>

namespace {

struct FlagKey {
    const char* Key;
    int32_t Bit;
};

// In the order the block writes them.
constexpr FlagKey FlagKeys[] = {
    {"UseViewportDefault", KVX_Layer::UseViewportDefault},
    {"Textured", KVX_Layer::Textured},
    {"Stippled", KVX_Layer::Stippled},
    {"WireFrame", KVX_Layer::WireFrame},
    {"WireFrameOverlay", KVX_Layer::WireFrameOverlay},
    {"VertexOverlay", KVX_Layer::VertexOverlay},
    {"Hidden", KVX_Layer::Hidden},
    {"Smooth", KVX_Layer::Smooth},
    {"Filter", KVX_Layer::Filter},
    {"UseLighting", KVX_Layer::UseLighting},
};

} // namespace

void KVX_Layer::CopyFrom(const KVX_Layer& other)
{
    DisplayFlags = other.DisplayFlags;
    Locked = other.Locked;
    LiveRefresh = other.LiveRefresh;
    for (int i = 0; i < 3; ++i) Color[i] = other.Color[i];
    // The name goes through "%s" so that a percent sign in it stays plain text; a self-copy skips
    // the call, which would format the name from itself.
    if (&other != this) SetName("%s", other.GetName());
    SetEnabled(other.IsEnabled());
}

void KVX_Layer::ResetDisplaySettings()
{
    DisplayFlags = DefaultDisplayFlags;
    Locked = 0;
    LiveRefresh = 0;
    Color[0] = 0.7f;
    Color[1] = 0.7f;
    Color[2] = 0.8f;
    // The system mark and slot number are cleared too, so a manager's group needs both set again
    // after a reset.
    System = 0;
    Number = 0;
}

bool KVX_Layer::SaveToStream_Text(std::FILE* stream, bool withBlock)
{
    TStartTextFileBlock block("layer", GetName(), stream, withBlock);
    if (!WriteBaseKeys(stream)) return false;
    WriteKeyFloat3(stream, "Color", Color[0], Color[1], Color[2]);
    for (const FlagKey& flag : FlagKeys) WriteKeyBool(stream, flag.Key, (DisplayFlags & flag.Bit) != 0);
    WriteKeyInt(stream, "Locked", Locked);
    return true;
}

bool KVX_Layer::LoadFromStream_Text_ConsiderCommand(std::FILE*, const char* key, const char* value)
{
    if (std::strcmp(key, "Color") == 0) {
        // Components that do not parse keep their value.
        float read[3];
        const int count = ParseKeyFloats(value, read, 3);
        for (int i = 0; i < count; ++i) Color[i] = read[i];
        return true;
    }
    if (std::strcmp(key, "Locked") == 0) {
        Locked = ParseKeyInt(value) != 0 ? 1 : 0;
        return true;
    }
    for (const FlagKey& flag : FlagKeys) {
        if (std::strcmp(key, flag.Key) != 0) continue;
        // Only the named bit changes, so flags without a key in the block keep their state: 1091
        // with Textured 0 becomes 1089.
        if (ParseKeyInt(value) != 0) DisplayFlags |= flag.Bit;
        else DisplayFlags &= ~flag.Bit;
        return true;
    }
    return false;
}
