/*
 * Copies channels value by value, reduces map paths to bare file names and turns standard channel
 * names into display labels. A channel refers to its map only by id and file name, so a copied
 * channel names the same map as its source and duplicates no image.
 */
#include "materials/TWEMMaterialChannel.h"

#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"

#include <algorithm>
#include <iterator>

TWEMMaterialChannel::TWEMMaterialChannel()
{
    SetBoolProperty("NO_RENAME", true);
}

void TWEMMaterialChannel::SetMapFileName(std::string_view path)
{
    GetPlainFileNameOfPath(MapFileName, path);
}

void TWEMMaterialChannel::CopyFrom(const TWEMMaterialChannel& other)
{
    if (&other == this) return;
    // The name goes in as an argument of "%s", so a percent sign inside it is not read as a format
    // directive.
    TWEMThingy::SetName("%s", other.GetName());
    SetMapFileName(other.MapFileName);
    MapID = other.MapID;
    StrengthMin = other.StrengthMin;
    StrengthMax = other.StrengthMax;
    Strength = other.Strength;
    Offset = other.Offset;
    std::copy(std::begin(other.Color), std::end(other.Color), Color);
    UsesColor = other.UsesColor;
    UseStrength = other.UseStrength;
    UseOffset = other.UseOffset;
    IsStandard = other.IsStandard;
    Shown = other.Shown;
    Unavailable = other.Unavailable;
    TextureIndex = other.TextureIndex;
    SpareFlag = other.SpareFlag;
    std::copy(std::begin(other.SpareInts), std::end(other.SpareInts), SpareInts);
    std::copy(std::begin(other.SpareFloats), std::end(other.SpareFloats), SpareFloats);
}

std::string TWEMMaterialChannel::GetShortDisplayName() const
{
    struct Label {
        const char* Name;
        int Text;
    };
    static constexpr Label Labels[] = {
        {"Color", 1129},    {"Bump", 1130},     {"Transparency", 1127},
        {"Displacement", 1128}, {"Specular", 1131}, {"Ambient", 1132},
    };
    const std::string_view name = GetName();
    // The match is case-sensitive, so "color" misses the table. "Glossy" has no entry and is
    // returned unchanged too.
    for (const Label& label : Labels)
        if (name == label.Name) return WEMLanguage().GetText(label.Text);
    return std::string(name);
}
