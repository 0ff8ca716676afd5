// Files written by one build read the same in the other: these images are committed, and the
// 64- and 32-bit builds must both write them byte for byte.
#include "foundation/KeyedText.h"
#include "foundation/MemoryUtils.h"
#include "foundation/VirtualMemory.h"
#include "tests/foundation/ByteDigest.h"
#include "tests/foundation/KeyedTextTestUtils.h"
#include "tests/foundation/ScriptedSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The same bytes for the same size and seed on 32 and 64 bits, since only the low byte is kept.
// Seed 3 gives 51 at index 0 and 52 at index 256; without the i >> 8 term the bytes would repeat
// every 256.
std::string Pattern(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return bytes;
}

// Turns a quit into an exception, so it fails the test instead of ending the process.
[[noreturn]] void ThrowQuit(int)
{
    throw std::runtime_error("quit");
}

} // namespace

TEST(FileBytesTest, KeyedTextDocument)
{
    SetTextBlockDepth(0);
    const std::string payload = Pattern(1000, 3);
    const float matrix[16] = {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -1, 0, 1e-3f, 2e6f, -3.75f, 1};
    const std::string text = Written([&](std::FILE* f) {
        // Destroyed when the lambda returns, after the last key is written; the depth must then be
        // back at 0.
        TStartTextFileBlock object("object", "Figure 1", f);
        WriteKeyInt(f, "Bytes", 6000000000ll);   // past 32 bits
        // One below the smallest 32-bit integer.
        WriteKeyInt(f, "Low", -2147483649ll);
        WriteKeyBool(f, "Hidden", false);
        WriteKeyFloat(f, "Scale", 0.1f);
        WriteKeyFloat3(f, "Pos", -1e-9, 1e9, 1.0 / 7);
        WriteKeyMatrix16(f, "Matrix", matrix);
        WriteKeyString(f, "Name", "R\xc3\xa9sum\xc3\xa9 \"left\"");
        WriteBase64Block(f, payload.data(), int64_t(payload.size()), "data");
    });
    EXPECT_EQ(text.size(), 1724u);
    EXPECT_EQ(ByteDigest(text), 12169948231316608423ull) << text;
    EXPECT_EQ(GetTextBlockDepth(), 0);
}

TEST(FileBytesTest, VirtualMemoryFile)
{
    foundation_test::ScriptedSystem system;
    WEMSystem().SetQuitFunction(ThrowQuit);
    VirtualMemoryInit();
    // The header, then each slot in the order stored; a freed slot takes a smaller block.
    const std::string blocks[] = {Pattern(1000, 5), Pattern(333, 9), Pattern(4096, 1), Pattern(700, 2)};
    uint32_t ids[4] = {};
    std::string path;
    for (int i = 0; i < 4; ++i) {
        void* block = MemAlloc(blocks[i].size());
        std::memcpy(block, blocks[i].data(), blocks[i].size());
        VirtualMemoryStore(block, blocks[i].size(), ids[i], __FILE__, __LINE__);
        // Each block reaches the file before the next is stored, so the layout does not depend on
        // thread timing.
        ASSERT_TRUE(VirtualMemoryWaitForWriter());
        // Frees the 1000 bytes at offset 256 before the 700-byte block arrives. That block goes
        // into the gap, so the file does not grow, and the digest also covers the 300 bytes behind
        // it.
        if (i == 2) VirtualMemoryFree(ids[0]);
    }
    VirtualMemoryItemInfo info;
    ASSERT_TRUE(VirtualMemoryGetItemInfo(ids[3], info));
    EXPECT_EQ(info.Position, 256);
    // Read while the items are still stored, ahead of the frees and the shutdown.
    std::ifstream in(info.FilePath, std::ios::binary);
    std::ostringstream file;
    file << in.rdbuf();
    EXPECT_EQ(file.str().size(), 256u + 1000 + 333 + 4096);
    EXPECT_EQ(ByteDigest(file.str()), 16779122315422181133ull);
    // Starts at 1 because the first item was freed in the loop.
    for (int i = 1; i < 4; ++i) VirtualMemoryFree(ids[i]);
    VirtualMemoryShutdown();
}
