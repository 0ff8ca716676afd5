/*
 * Builds a material as a list of channels that it owns, starting with a fixed set of defaults, and
 * looks them up by name without regard to case. ResolveChannels stores the results of such lookups
 * in separate pointers; these are a snapshot that does not follow later changes to the list, so it
 * has to run after the list is filled. Copying a material duplicates its channels, so no two
 * materials share one.
 */
#include "materials/TWEMMaterial.h"

#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/WEMList.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "mesh/TWEMMaterialList.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of starting values for the constructor. Color is a single number written to every colour
// component, so 1 means white and 0 black.
struct NewChannel {
    const char* Name;
    float StrengthMin;
    float Strength;
    float Offset;
    float Color;
    bool UsesColor;
    bool UseStrength;
    bool UseOffset;
    bool IsStandard; // standard channels are also shown
};

// Glossy exists in every material but is neither standard nor shown.
constexpr NewChannel NewChannels[] = {
    {"Color", 0.0f, 1.0f, 0.0f, 1.0f, true, false, false, true},
    {"Transparency", 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, true},
    {"Bump", -1.0f, 1.0f, 0.5f, 1.0f, false, true, true, true},
    {"Displacement", -1.0f, 0.1f, 0.5f, 1.0f, false, true, true, true},
    {"Specular", 0.0f, 1.0f, 0.0f, 0.0f, true, false, false, true},
    {"Ambient", 0.0f, 1.0f, 0.0f, 0.0f, true, false, false, true},
    {"Glossy", 0.0f, 0.1f, 0.0f, 1.0f, false, true, false, false},
};

constexpr int SpecularHintText = 596;

} // namespace

TWEMMaterial::TWEMMaterial() : Channels(std::make_unique<WEMList<TWEMMaterialChannel*>>())
{
    // The mesh below this library holds its materials as engine objects only: every
    // material that exists leaves behind the way to recognise one.
    TWEMMaterialList::SetMaterialCast([](KVX_Thingy* member) { return dynamic_cast<TWEMMaterial*>(member); });
    SetBoolProperty("EXPANDABLE_ITEM", true);
    // Table order becomes list order, which also decides which channel a lookup meets first.
    for (const NewChannel& entry : NewChannels) {
        auto* channel = new TWEMMaterialChannel;
        channel->SetName("%s", entry.Name);
        channel->StrengthMin = entry.StrengthMin;
        channel->Strength = entry.Strength;
        channel->Offset = entry.Offset;
        std::fill(std::begin(channel->Color), std::end(channel->Color), entry.Color);
        channel->UsesColor = entry.UsesColor;
        channel->UseStrength = entry.UseStrength;
        channel->UseOffset = entry.UseOffset;
        channel->IsStandard = entry.IsStandard;
        channel->Shown = entry.IsStandard;
        // The string_view compares the text; comparing the two char pointers would not.
        if (std::string_view(entry.Name) == "Specular")
            channel->SetDescription("%s", WEMLanguage().GetText(SpecularHintText));
        Channels->Add(channel);
    }
}

// The list holds plain pointers, so its own destruction would not free the channels.
TWEMMaterial::~TWEMMaterial()
{
    for (TWEMMaterialChannel* channel : *Channels) delete channel;
}

// Takes ownership; null is ignored. A channel must not be added twice or to two materials, as each
// entry is deleted. Names are not checked for duplicates.
void TWEMMaterial::AddChannel(TWEMMaterialChannel* channel)
{
    if (channel) Channels->Add(channel);
}

// Returns the first match in list order, or null; the channel stays owned by the material.
TWEMMaterialChannel* TWEMMaterial::GetChannel(std::string_view name) const
{
    for (TWEMMaterialChannel* channel : *Channels)
        if (channel && CompareNoCase(channel->GetName(), name) == 0) return channel;
    return nullptr;
}

void TWEMMaterial::ClearResolvedChannels()
{
    ColorChannel = BumpChannel = TransparencyChannel = DisplacementChannel = nullptr;
    SpecularChannel = GlossyChannel = AmbientChannel = nullptr;
}

// A name that is not in the list leaves its pointer null, so users must test it. All seven are
// overwritten, so no clearing is needed beforehand.
void TWEMMaterial::ResolveChannels()
{
    ColorChannel = GetChannel("Color");
    BumpChannel = GetChannel("Bump");
    TransparencyChannel = GetChannel("Transparency");
    DisplacementChannel = GetChannel("Displacement");
    SpecularChannel = GetChannel("Specular");
    GlossyChannel = GetChannel("Glossy");
    AmbientChannel = GetChannel("Ambient");
}

bool TWEMMaterial::UsesMap(const TWEMMaterialMap* map) const
{
    if (!map) return false;
    // Channels refer to maps by ID, so the match is on the number and not on the object's address.
    const uint32_t id = map->GetID();
    return std::any_of(Channels->begin(), Channels->end(),
                       [id](const TWEMMaterialChannel* c) { return c && c->GetMapID() == id; });
}

void TWEMMaterial::CopyFrom(const TWEMMaterial& other)
{
    // Copying onto itself would delete the very channels it is about to copy.
    if (&other == this) return;
    // The qualified call runs the base version directly, even if SetName is overridden.
    TWEMThingy::SetName("%s", other.GetName());
    std::copy(std::begin(other.SpareInts), std::end(other.SpareInts), SpareInts);
    std::copy(std::begin(other.SpareFlags), std::end(other.SpareFlags), SpareFlags);
    SpareText = other.SpareText;

    // Channel pointers taken from this material earlier are dead after this loop.
    for (TWEMMaterialChannel* channel : *Channels) delete channel;
    Channels->Clear();
    for (const TWEMMaterialChannel* source : *other.Channels) {
        // Null entries are dropped, so the copy can have fewer entries than the source.
        if (!source) continue;
        auto* channel = new TWEMMaterialChannel;
        channel->CopyFrom(*source);
        Channels->Add(channel);
    }
}
