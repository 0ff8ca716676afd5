// Map of this file:
//   array growth
#include "foundation/ArrayGrowth.h"

#include "foundation/MemoryUtils.h"
#include "platform/TempFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// ==== array growth ====

namespace {

constexpr size_t MiB = 1024 * 1024;

// A pattern whose period does not divide the block sizes, so shifted content shows.
const std::vector<uint8_t>& Pattern()
{
    static const std::vector<uint8_t> pattern = [] {
        std::vector<uint8_t> p(MiB + 7);
        for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
        return p;
    }();
    return pattern;
}

// Lays copies of the pattern end to end and cuts the last one to fit: 3000 bytes take one short
// copy, 150 MiB take 149 full ones and a rest.
void FillPattern(void* block, size_t bytes)
{
    const auto& p = Pattern();
    for (size_t done = 0; done < bytes; done += p.size())
        std::memcpy(static_cast<uint8_t*>(block) + done, p.data(), std::min(p.size(), bytes - done));
}

bool HasPattern(const void* block, size_t bytes)
{
    const auto& p = Pattern();
    for (size_t done = 0; done < bytes; done += p.size())
        if (std::memcmp(static_cast<const uint8_t*>(block) + done, p.data(), std::min(p.size(), bytes - done)) != 0)
            return false;
    return true;
}

// Allocation hook state: which size fails, and whether (and where) a spill file existed
// when asked.
size_t FailSize = 0;
bool SawSpillFile = false;
// Written only when a file is found, so it keeps the last folder seen after the file is gone.
fs::path SpillFileFolder;
fs::path SpillDir;   // $TMPDIR of the test

// Anywhere below $TMPDIR: the file goes in a private folder inside it.
size_t CountSpillFiles()
{
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(SpillDir))
        if (e.path().extension() == ".DAT") {
            SpillFileFolder = e.path().parent_path();
            ++n;
        }
    return n;
}

bool Hook(size_t size)
{
    if (CountSpillFiles() > 0) SawSpillFile = true;
    return size == FailSize;
}

// An existing folder whose private temporary folder would have a path too long to make,
// so no spill file can be created (also when the tests run as root).
fs::path MakeFolderTooDeepForTempFiles(const fs::path& base)
{
    const size_t length = PATH_MAX - 6;   // short enough itself, too long with a subfolder
    std::string path = base.string();
    while (path.size() + 201 <= length) path += "/" + std::string(200, 'd');
    // Fills up to exactly the wanted length. With PATH_MAX 4096 that is 4090: a base of 19
    // characters grows by 20 parts of 201 to 4039, then a slash and 50 letters complete it. The
    // parts stay at 200 letters because file systems commonly limit one name to 255 bytes.
    path += "/" + std::string(length - path.size() - 1, 'e');
    fs::create_directories(path);
    return path;
}

// Blocks in these tests come from MemAlloc and are released with MemFree; keep to that pair, since
// TearDown releases whatever Block still holds.
class GrowArrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vp-grow-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        SpillDir = tmpl;
        const char* old = std::getenv("TMPDIR");
        HadTmpDir = old != nullptr;
        if (old) OldTmpDir = old;
        setenv("TMPDIR", SpillDir.c_str(), 1);
        FailSize = 0;
        SawSpillFile = false;
        SpillFileFolder.clear();
        SetGrowArrayAllocFailHook(&Hook);
    }
    void TearDown() override
    {
        SetGrowArrayAllocFailHook(nullptr);
        MemFree(Block);
        if (HadTmpDir) setenv("TMPDIR", OldTmpDir.c_str(), 1);
        else unsetenv("TMPDIR");
        fs::remove_all(SpillDir);
    }

    void* Block = nullptr;
    bool HadTmpDir = false;
    std::string OldTmpDir;
};

} // namespace

TEST_F(GrowArrayTest, SmallBlocksResizeInMemoryKeepingContent)
{
    struct Step {
        size_t from, to;
    };
    // Each step starts at the size where the last one ended, so a single block goes through
    // allocation from null, growth, shrinking, an unchanged size and a shrink to one byte.
    const Step steps[] = {{0, 1000}, {1000, 5000}, {5000, 3000}, {3000, 3000}, {3000, 1}};
    for (const Step& s : steps) {
        if (s.from) FillPattern(Block, s.from);
        ASSERT_TRUE(GrowArrayWithDiskSpill(Block, s.from, s.to, false));
        ASSERT_NE(Block, nullptr);
        EXPECT_TRUE(HasPattern(Block, std::min(s.from, s.to))) << s.from << " -> " << s.to;
    }
    // Size 0 releases the block, nulls the caller's pointer and counts as success.
    EXPECT_TRUE(GrowArrayWithDiskSpill(Block, 1, 0, false));
    EXPECT_EQ(Block, nullptr);
    EXPECT_FALSE(SawSpillFile);
}

TEST_F(GrowArrayTest, LargeBlockPassesThroughDiskAndKeepsEveryByte)
{
    Block = MemAlloc(150 * MiB);
    ASSERT_NE(Block, nullptr);
    FillPattern(Block, 150 * MiB);
    ASSERT_TRUE(GrowArrayWithDiskSpill(Block, 150 * MiB, 200 * MiB, false));
    EXPECT_TRUE(SawSpillFile);
    // Compares the folder the hook noted during the call, and so must come after the growth; the
    // file itself no longer exists.
    EXPECT_EQ(SpillFileFolder, fs::path(platform::UserTempFolder()).parent_path());
    EXPECT_TRUE(HasPattern(Block, 150 * MiB));
    EXPECT_EQ(CountSpillFiles(), 0u);
}

TEST_F(GrowArrayTest, ThresholdIsOneHundredMiB)
{
    struct Case {
        size_t to;
        bool spills;
    };
    for (const Case c : {Case{DiskSpillThreshold - 1, false}, Case{DiskSpillThreshold, true}}) {
        Block = MemAlloc(MiB);
        FillPattern(Block, MiB);
        SawSpillFile = false;
        ASSERT_TRUE(GrowArrayWithDiskSpill(Block, MiB, c.to, false));
        EXPECT_EQ(SawSpillFile, c.spills) << c.to;
        EXPECT_TRUE(HasPattern(Block, MiB));
        EXPECT_EQ(CountSpillFiles(), 0u);
        MemFree(Block);
        Block = nullptr;
    }
}

TEST_F(GrowArrayTest, FailedSpillGrowthGivesTheOldContentBack)
{
    for (bool mayFail : {true, false}) {
        Block = MemAlloc(MiB);
        FillPattern(Block, MiB);
        // The hook refuses just this size, so the spill happens, the large allocation fails and
        // the old 1 MiB can still be allocated for the way back.
        FailSize = DiskSpillThreshold + 5;
        if (mayFail) {
            EXPECT_FALSE(GrowArrayWithDiskSpill(Block, MiB, FailSize, true));
        } else {
            EXPECT_THROW(GrowArrayWithDiskSpill(Block, MiB, FailSize, false), std::bad_alloc);
        }
        EXPECT_TRUE(SawSpillFile);
        // The content may return at another address, so the pointer is checked for null only and
        // the bytes are compared.
        ASSERT_NE(Block, nullptr);
        EXPECT_TRUE(HasPattern(Block, MiB));
        EXPECT_EQ(CountSpillFiles(), 0u);
        MemFree(Block);
        Block = nullptr;
    }
}

TEST_F(GrowArrayTest, FailedInMemoryGrowthLeavesTheBlockUntouched)
{
    Block = MemAlloc(4096);
    FillPattern(Block, 4096);
    void* before = Block;
    FailSize = 8192;
    EXPECT_FALSE(GrowArrayWithDiskSpill(Block, 4096, 8192, false));
    // Unlike after a failed spill, the very same pointer is expected, as the content never left
    // memory.
    EXPECT_EQ(Block, before);
    EXPECT_TRUE(HasPattern(Block, 4096));
}

TEST_F(GrowArrayTest, WithoutATemporaryFileItGrowsInMemory)
{
    // The folder exists, but a private folder inside it would exceed the path limit. Permissions
    // would not do, as root passes them.
    setenv("TMPDIR", MakeFolderTooDeepForTempFiles(SpillDir).c_str(), 1);
    Block = MemAlloc(MiB);
    FillPattern(Block, MiB);
    ASSERT_TRUE(GrowArrayWithDiskSpill(Block, MiB, DiskSpillThreshold, false));
    EXPECT_TRUE(HasPattern(Block, MiB));

    // Taken after the first growth, which may have moved the block.
    void* before = Block;
    FailSize = DiskSpillThreshold + 1;
    EXPECT_FALSE(GrowArrayWithDiskSpill(Block, DiskSpillThreshold, FailSize, true));
    EXPECT_EQ(Block, before);
    // Without a spill file the failure is a logic_error, not bad_alloc, when the last argument is
    // false. Any other exception type would escape this handler and fail the test.
    try {
        GrowArrayWithDiskSpill(Block, DiskSpillThreshold, FailSize, false);
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Critical error... cannot create the temporary file ", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(Block, before);
    // Only the first MiB was ever filled, so no more can be compared although the block is now
    // DiskSpillThreshold bytes long.
    EXPECT_TRUE(HasPattern(Block, MiB));
}
