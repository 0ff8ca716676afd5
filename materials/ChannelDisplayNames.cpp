/*
 * Both lookups run through one table that pairs a channel's name with the catalogue numbers of its
 * full and its short text, and they fetch the text anew on each call.
 */
#include "materials/ChannelDisplayNames.h"

#include "foundation/TWEMLanguage.h"

namespace {

struct ChannelTexts {
    const char* Name;
    int DisplayText;
    int ShortText;
};

// Searched in this order; the names are compared whole and case-sensitive.
constexpr ChannelTexts ChannelTable[] = {
    {"Color", 587, 1129},    {"Bump", 589, 1130},     {"Transparency", 593, 1127},
    {"Displacement", 603, 1128}, {"Specular", 595, 1131}, {"Ambient", 601, 1132},
};

const ChannelTexts* FindChannel(std::string_view name)
{
    for (const ChannelTexts& entry : ChannelTable)
        if (name == entry.Name) return &entry;
    return nullptr;
}

} // namespace

std::string GetChannelDisplayName(std::string_view channelName)
{
    const ChannelTexts* entry = FindChannel(channelName);
    // "Color" asks the catalogue for text 587, while "color" finds no row, so the null entry sends
    // back a copy of the name.
    return entry ? WEMLanguage().GetText(entry->DisplayText) : std::string(channelName);
}

std::string GetChannelShortDisplayName(std::string_view channelName)
{
    const ChannelTexts* entry = FindChannel(channelName);
    return entry ? WEMLanguage().GetText(entry->ShortText) : std::string(channelName);
}
