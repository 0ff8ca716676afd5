// A vertex-map block written by one build reads the same in the other: the image is
// committed, and the 64- and 32-bit builds must both write it byte for byte.
#include "mesh/KVX_VertexMap.h"

#include "foundation/KeyedText.h"
#include "tests/foundation/ByteDigest.h"
#include "tests/foundation/KeyedTextTestUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(FileBytesTest, VertexMapBlock)
{
    SetTextBlockDepth(0);
    KVX_VertexMap3D map;
    const size_t count = 700; // several Base64 lines
    map.Reallocate(count);
    for (size_t i = 0; i < count * 3; ++i) {
        const uint32_t bits = uint32_t(i * 2654435761u); // NaNs, infinities, denormals included
        std::memcpy(map.GetData() + i, &bits, 4);
    }
    const std::string text = Written([&](std::FILE* f) {
        TStartTextFileBlock block("map", "", f);
        map.WriteBlock(f);
    });
    EXPECT_EQ(text.size(), 11393u);
    EXPECT_EQ(ByteDigest(text), 6069928276262180848ull);

    KVX_VertexMap3D copy;
    FilePtr in = StreamWith(text);
    copy.LoadFromStream_Text(in.get());
    ASSERT_EQ(copy.GetCount(), count);
    EXPECT_EQ(std::memcmp(copy.GetData(), map.GetData(), count * 12), 0);
}
