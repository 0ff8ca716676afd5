/*
 * Turns material channel names into UI texts and picks the image maps out of lists and trees. Both
 * name lookups go through one table and fall back to the name they were given. The tree version
 * flattens the tree into a list, hands that to the list version and then filters by selection.
 */
#include "core/AppUtilities.h"

#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "materials/TWEMMaterialMapSource.h"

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

// The result points into the constant table, so it stays valid; null means an unknown name.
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
    return entry ? WEMLanguage().GetText(entry->DisplayText) : std::string(channelName);
}

std::string GetChannelShortDisplayName(std::string_view channelName)
{
    const ChannelTexts* entry = FindChannel(channelName);
    // "Bump" gives text 1130, while "bump" matches no entry and comes back as "bump".
    return entry ? WEMLanguage().GetText(entry->ShortText) : std::string(channelName);
}

void CollectMapSources(const WEMList<KVX_Thingy*>& list, std::deque<TWEMMaterialMapSource*>& out)
{
    out.clear();
    // The cast gives null for other types and for null entries, so both are skipped; order and
    // duplicates are kept.
    for (KVX_Thingy* entry : list)
        if (auto* map = dynamic_cast<TWEMMaterialMapSource*>(entry)) out.push_back(map);
}

void CollectMapSourcesInTree(KVX_TreeGroup* top, std::deque<TWEMMaterialMapSource*>& out, bool onlySelected)
{
    WEMList<KVX_Thingy*> members;
    KVX_TreeGroup::CollectAllMembers(top, members);
    CollectMapSources(members, out);
    if (onlySelected) std::erase_if(out, [](TWEMMaterialMapSource* map) { return !map->IsSelected(); });
}
