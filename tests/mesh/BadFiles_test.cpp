// Every bad vertex-map block through the map's reader: no crash, the documented error, and
// the map's data as it was.
#include "foundation/KeyedText.h"
#include "mesh/KVX_VertexMap.h"
#include "tests/foundation/BadFilesSupport.h"
#include "tests/foundation/KeyedTextTestUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace badfiles;

namespace {

struct BadFile {
    const char* File;
    Outcome Expected;
    const char* Fragment;
};

const BadFile Corpus[] = {
    {"vmap_count_minus1.txt", Outcome::Error, "Invalid data in file: vertex map \"Count\""},
    {"vmap_count_2p40.txt", Outcome::Error, "Invalid data in file: vertex map \"Count\""},
    {"vmap_data_bad_char.txt", Outcome::Error, "Invalid data in file"},
    {"vmap_data_absurd_size.txt", Outcome::Error, "Invalid data in file"},
    // An empty map read from the block's start must not survive the error further on.
    {"vmap_count0_then_bad_data.txt", Outcome::Error, "Invalid data in file"},
    // Data whose length does not fit the count is passed over.
    {"vmap_data_short.txt", Outcome::Unchanged, ""},
    {"vmap_data_truncated.txt", Outcome::Unchanged, ""},
    {"empty.txt", Outcome::Unchanged, ""},
    {"nul_bytes.txt", Outcome::Unchanged, ""},
    {"thingy_long_line.txt", Outcome::Unchanged, ""},
    {"b64_bad_char.txt", Outcome::Unchanged, ""},
};

std::vector<float> Values(const KVX_VertexMap3D& map)
{
    return std::vector<float>(map.GetData(), map.GetData() + map.GetCount() * 3);
}

} // namespace

TEST(BadFilesTest, EveryBadVertexMapBlockGivesItsDocumentedOutcome)
{
    for (const BadFile& bad : Corpus) {
        SetTextBlockDepth(0);
        const std::string path = BadFilePath(bad.File);
        ASSERT_TRUE(std::filesystem::exists(path)) << path;

        KVX_VertexMap3D map;
        map.Reallocate(2);
        for (size_t i = 0; i < 6; ++i) map.GetData()[i] = float(i);
        const std::vector<float> before = Values(map);
        const float* data = map.GetData();

        Result r = Catching([&](Result& out) {
            FilePtr f(std::fopen(path.c_str(), "rb"));
            out.Returned = map.LoadFromStream_Text(f.get());
        });
        r.Changed = map.GetData() != data || Values(map) != before;
        ExpectOutcome(bad.File, bad.Expected, bad.Fragment, r);
    }
}
