// Every bad "mapLayer" block through the layer's reader: no crash, the documented outcome,
// and values from the file kept inside their ranges.
#include "foundation/KeyedText.h"
#include "materials/KVX_MapLayer.h"
#include "tests/foundation/BadFilesSupport.h"
#include "tests/foundation/KeyedTextTestUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace badfiles;

namespace {

// Fragment is worded like the text Summary builds, and is empty for the files that must leave the
// layer unchanged.
struct BadFile {
    const char* File;
    Outcome Expected;
    const char* Fragment;
};

const BadFile Corpus[] = {
    {"maplayer_no_open.txt", Outcome::Unchanged, ""},
    {"maplayer_bad_values.txt", Outcome::Read, "type 2147483647, strength 0, base 1"},
    {"maplayer_huge_strength.txt", Outcome::Read, "type -5, strength 1, base 0"},
    {"thingy_missing_close.txt", Outcome::Read, "name B"},
    {"thingy_long_line.txt", Outcome::Unchanged, ""},
    {"empty.txt", Outcome::Unchanged, ""},
    {"nul_bytes.txt", Outcome::Unchanged, ""},
};

// The layer as its own writer saves it. Comparing two of these texts shows a change in any value
// the writer puts out, beyond the four in Summary.
std::string State(KVX_MapLayer& layer)
{
    std::string text = Written([&](std::FILE* f) { layer.SaveToStream_Text(f, true); });
    return text;
}

std::string Summary(const KVX_MapLayer& layer)
{
    char strength[32];
    // %g prints a strength of 1 as "1", the way the table spells it, where std::to_string would
    // give "1.000000".
    std::snprintf(strength, sizeof strength, "%g", double(layer.GetStrength()));
    return std::string("name ") + layer.GetName() + ", type " + std::to_string(layer.GetBlendType()) +
           ", strength " + strength + ", base " + (layer.IsBase() ? "1" : "0");
}

} // namespace

TEST(BadFilesTest, EveryBadMapLayerBlockGivesItsDocumentedOutcome)
{
    for (const BadFile& bad : Corpus) {
        // The depth outlives a single load, so each file starts from zero whatever the one before
        // it left behind.
        SetTextBlockDepth(0);
        const std::string path = BadFilePath(bad.File);
        // Stops at a missing file, before fopen could hand the reader a null one.
        ASSERT_TRUE(std::filesystem::exists(path)) << path;

        KVX_MapLayer layer;
        layer.SetName("Before");
        const std::string before = State(layer);
        Result r = Catching([&](Result& out) {
            FilePtr f(std::fopen(path.c_str(), "rb"));
            out.Returned = layer.LoadFromStream_Text(f.get());
        });
        r.Summary = Summary(layer);
        // Compared with the state taken after SetName, so the naming itself does not count as a
        // change.
        r.Changed = State(layer) != before;
        ExpectOutcome(bad.File, bad.Expected, bad.Fragment, r);

        // Whatever the file held, the layer blends with a real kernel at a strength in range.
        EXPECT_NE(layer.GetBlendKernel(), nullptr) << bad.File;
        // A NaN strength would fail here too, since it compares false with any limit.
        EXPECT_GE(layer.GetStrength(), layer.GetMinStrength()) << bad.File;
        EXPECT_LE(layer.GetStrength(), layer.GetMaxStrength()) << bad.File;
    }
}
