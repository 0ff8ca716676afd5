#pragma once
// Small routines the engine's subsystems share: the display names of the material
// channels and the collection of image maps from lists and trees.
#include "foundation/WEMList.h"

#include <deque>
#include <string>
#include <string_view>

class KVX_Thingy;
class KVX_TreeGroup;
class TWEMMaterialMapSource;

// The UI text of one of the six material channels ("Color", "Bump", ...); any other name,
// whatever its case, comes back as it is.
std::string GetChannelDisplayName(std::string_view channelName);
// The short UI text ("Transp.", "Displ.", ...), or the name itself.
std::string GetChannelShortDisplayName(std::string_view channelName);

// The entries of list that are image maps, in list order; out is emptied first.
void CollectMapSources(const WEMList<KVX_Thingy*>& list, std::deque<TWEMMaterialMapSource*>& out);
// The image maps among the members of top and of its child groups, depth first, each
// group's members before its children; with onlySelected, only selected members.
// out is emptied first.
void CollectMapSourcesInTree(KVX_TreeGroup* top, std::deque<TWEMMaterialMapSource*>& out, bool onlySelected);
