#pragma once
// The names the interface shows for the six material channels.
#include <string>
#include <string_view>

// The UI text of one of the six material channels ("Color", "Bump", ...); any other name,
// whatever its case, comes back as it is.
std::string GetChannelDisplayName(std::string_view channelName);
// The short UI text ("Transp.", "Displ.", ...), or the name itself.
std::string GetChannelShortDisplayName(std::string_view channelName);
