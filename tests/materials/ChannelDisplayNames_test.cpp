/*
 * Runs one table of names through the full and the short display-name lookup; the two texts differ
 * only for Transparency and Displacement.
 */
#include "materials/ChannelDisplayNames.h"

#include <gtest/gtest.h>

namespace {

TEST(ChannelDisplayNames, SixChannelsHaveBothTextsOthersKeepTheirName)
{
    struct Case {
        const char* Name;
        const char* Display;
        const char* Short;
    };
    // The near misses differ by case, a trailing space or a cut-off end, so a lookup that ignored
    // any of these would fail.
    const Case cases[] = {
        {"Color", "Color", "Color"},
        {"Bump", "Bump", "Bump"},
        {"Transparency", "Transparency", "Transp."},
        {"Displacement", "Displacement", "Displ."},
        {"Specular", "Specular", "Specular"},
        {"Ambient", "Ambient", "Ambient"},
        // Exact, whole-string comparison: anything else is shown as it is.
        {"color", "color", "color"},
        {"Transparency ", "Transparency ", "Transparency "},
        {"Displ", "Displ", "Displ"},
        {"Glossy", "Glossy", "Glossy"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(GetChannelDisplayName(c.Name), c.Display);
        EXPECT_EQ(GetChannelShortDisplayName(c.Name), c.Short);
    }
}

} // namespace
