#pragma once
// Figure files may name a body part, camera, prop, light, channel, texture or hand pose
// by "GetStringRes(table,index)" instead of by its text: these are the built-in tables
// of those names. Unknown tables and indices give the empty text, and callers then keep
// the reference as written.
#include <cstdint>
#include <string>
#include <string_view>

std::string LookupPoserString(int32_t table, int32_t index);
// Replaces text by the table's text, cut to 255 characters; an unknown one leaves it.
void GetPoserStringResource(std::string& text, int32_t table, int32_t index);
// Reads "GetStringRes(<table>,<index>)" at the start of text.
bool ParsePoserStringReference(std::string_view text, int32_t& table, int32_t& index);
// A reference in text becomes its table's text; anything else stays.
void ResolvePoserStringReference(std::string& text);

std::string PoserBodyPartName(int32_t index); // table 1024
std::string PoserCameraName(int32_t index);   // 1025
std::string PoserPropName(int32_t index);     // 1026
std::string PoserLightName(int32_t index);    // 1027
std::string PoserChannelName(int32_t index);  // 1028
std::string PoserTextureName(int32_t index);  // 1029
std::string PoserHandPoseName(int32_t index); // 1037
std::string PoserGeometryPath(int32_t index); // 1052
