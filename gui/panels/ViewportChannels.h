#pragma once
// The material channels a viewport can show, for the display box over each viewport and
// the display page: those of a fresh material, in its order, without Glossy.
#include <string>
#include <vector>

namespace KVX::GUI {

std::vector<std::string> ViewportChannelNames();
// "Color Maps", "Bump Maps", ...: the channel's display name and the word for maps.
std::string ChannelMapsLabel(const std::string& channel);

} // namespace KVX::GUI
