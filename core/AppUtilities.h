#pragma once
// Small routines the engine's subsystems share: the display names of the material
// channels, the id word of a drag text. The collection of image maps from lists and trees is in
// materials/KVX_MapManager.h.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The UI text of one of the six material channels ("Color", "Bump", ...); any other name,
// whatever its case, comes back as it is.
std::string GetChannelDisplayName(std::string_view channelName);
// The short UI text ("Transp.", "Displ.", ...), or the name itself.
std::string GetChannelShortDisplayName(std::string_view channelName);

// A whole word of decimal digits that fits in 32 bits; anything else (signs, junk, trailing
// characters, too many digits) is no id.
std::optional<uint32_t> ParseEntryID(std::string_view word);
