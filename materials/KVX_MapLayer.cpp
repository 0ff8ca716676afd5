/*
 * Resolves a paint layer's blend type to names and a kernel, passes the layer's changes on to its
 * data sets, and writes and reads the layer's block of the project file. The three lookups go
 * through FindLayerBlendMode and each has a fallback, so a type number without a mode still gives
 * a result. Saving and loading share only the key strings, which must match on both sides.
 */
#include "materials/KVX_MapLayer.h"

#include "foundation/KeyedText.h"
#include "materials/LayerBlendModes.h"

#include <cstring>

void KVX_MapLayer::MarkDataChanged()
{
    // Copy first: marking may run code that attaches or detaches data.
    const std::map<int32_t, int32_t> sets = GetDataSetIDs();
    // The key of an entry is the data set's id; a set that cannot be found or takes no layer
    // changes is skipped.
    for (const auto& entry : sets)
        if (auto* target = dynamic_cast<KVX_LayerChangeTarget*>(GetThingyByID(static_cast<uint32_t>(entry.first))))
            target->MarkAllTilesChanged();
}

int32_t KVX_MapLayer::GetBlendTypeCount() const
{
    return LayerBlendModeCount;
}

void KVX_MapLayer::GetBlendTypeName(int32_t type, std::string& out) const
{
    const LayerBlendMode* mode = FindLayerBlendMode(type);
    out = mode ? mode->Name : "undef";
}

void KVX_MapLayer::GetBlendTypeShortName(int32_t type, std::string& out) const
{
    const LayerBlendMode* mode = FindLayerBlendMode(type);
    out = mode ? mode->ShortName : "undef";
}

LayerBlendKernel KVX_MapLayer::GetBlendKernel() const
{
    const LayerBlendMode* mode = FindLayerBlendMode(GetBlendType());
    return mode ? mode->Kernel : GetLayerBlendModes()[0].Kernel;
}

bool KVX_MapLayer::SaveToStream_Text(std::FILE* stream, bool withBlock)
{
    TStartTextFileBlock block("mapLayer", GetName(), stream, withBlock);
    if (!WriteBaseKeys(stream)) return false;
    WriteKeyInt(stream, "BlendType", GetBlendType());
    WriteKeyInt(stream, "IsBase", Base);
    WriteKeyInt(stream, "Locked", IsLocked() ? 1 : 0);
    WriteKeyInt(stream, "Hidden", IsHidden() ? 1 : 0);
    WriteKeyFloat(stream, "Strength", GetStrength());
    return true;
}

bool KVX_MapLayer::LoadFromStream_Text_ConsiderCommand(std::FILE*, const char* key, const char* value)
{
    // Each key sets one field, so their order does not matter. IsBase takes any nonzero number: 5
    // loads as 1 and is saved as 1.
    if (std::strcmp(key, "BlendType") == 0) SetBlendType(ParseKeyInt(value));
    else if (std::strcmp(key, "IsBase") == 0) Base = ParseKeyInt(value) != 0 ? 1 : 0;
    else if (std::strcmp(key, "Locked") == 0) SetLockedFlag(ParseKeyInt(value) != 0);
    else if (std::strcmp(key, "Hidden") == 0) SetHiddenFlag(ParseKeyInt(value) != 0);
    else if (std::strcmp(key, "Strength") == 0) SetStrength(ParseKeyFloat(value));
    return true;
}
