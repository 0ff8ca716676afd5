#include "gui/panels/ViewportChannels.h"

#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/WEMList.h"
#include "materials/ChannelDisplayNames.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"

namespace KVX::GUI {

namespace {
constexpr int MapsTextID = 1126;
} // namespace

std::vector<std::string> ViewportChannelNames()
{
    // Read once: the list of a fresh material does not change while the program runs.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        const TWEMMaterial material;
        for (const TWEMMaterialChannel* channel : material.GetChannels())
            if (channel && CompareNoCase(channel->GetName(), "Glossy") != 0) out.push_back(channel->GetName());
        return out;
    }();
    return names;
}

std::string ChannelMapsLabel(const std::string& channel)
{
    return GetChannelDisplayName(channel) + " " + UIText(MapsTextID);
}

} // namespace KVX::GUI
