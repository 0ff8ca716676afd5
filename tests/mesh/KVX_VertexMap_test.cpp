// Map of this file:
//   sizing
//   borrowing
//   text block
//   virtual memory
#include "mesh/KVX_VertexMap.h"

#include "foundation/ArrayGrowth.h"
#include "foundation/KeyedText.h"
#include "foundation/VirtualMemory.h"
#include "tests/foundation/KeyedTextTestUtils.h"
#include "tests/foundation/ScriptedSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Compared in full with the text of the thrown error and of the message box, so the wording here
// must match the map's exactly.
const std::string GrowError = "Cannot grow and external array to be larger than the original";

// Element i of a 3D map holds (10i, 10i + 1, 10i + 2).
void Fill(KVX_VertexMap3D& map, size_t count)
{
    map.Reallocate(count);
    // Float 7 gets 10 * 2 + 1 = 21, the second float of element 2, so a misplaced value shows
    // where it came from.
    for (size_t i = 0; i < count * 3; ++i) map.GetData()[i] = float(10 * (i / 3) + i % 3);
}

std::vector<float> Values(const KVX_VertexMap3D& map)
{
    // Not for a parked map, whose data pointer is null while its count is not.
    return std::vector<float>(map.GetData(), map.GetData() + map.GetCount() * 3);
}

// The logic error text of a call that must fail.
std::string ErrorOf(const std::function<void()>& call)
{
    // Only logic errors are caught. A std::bad_alloc is not one and passes through to the caller.
    try {
        call();
    } catch (const std::logic_error& e) {
        // The text is copied into the returned string before the exception object goes away.
        return e.what();
    }
    return "(no error)";
}

// A map's keys inside a "map" block, as an owner writes them.
std::string BlockText(KVX_VertexMap3D& map)
{
    // The block object outlives the WriteBlock call, so the closing brace is written after the
    // map's keys.
    return Written([&](std::FILE* f) {
        TStartTextFileBlock block("map", "", f);
        map.WriteBlock(f);
    });
}

void Load(KVX_VertexMap3D& map, const std::string& text)
{
    FilePtr f = StreamWith(text);
    map.LoadFromStream_Text(f.get());
}

class VertexMapTest : public ::testing::Test {
protected:
    // The block depth is shared by all tests in the process. Starting from 0 keeps an earlier
    // test, such as one whose read threw part way, from affecting the exact text expected here.
    void SetUp() override { SetTextBlockDepth(0); }
};

} // namespace

// ==== sizing ====

TEST_F(VertexMapTest, ResizeKeepsTheCommonElementsAndZeroFillsNewOnes)
{
    KVX_VertexMap3D map;
    Fill(map, 3);
    map.Resize(5);
    EXPECT_EQ(Values(map), (std::vector<float>{0, 1, 2, 10, 11, 12, 20, 21, 22, 0, 0, 0, 0, 0, 0}));

    Fill(map, 5);
    map.Resize(3);
    EXPECT_EQ(Values(map), (std::vector<float>{0, 1, 2, 10, 11, 12, 20, 21, 22}));

    // Resizing to the present count must keep the same array, so pointers held by callers stay
    // valid.
    const float* before = map.GetData();
    map.Resize(3);
    EXPECT_EQ(map.GetData(), before);
    EXPECT_EQ(map.GetCount(), 3u);

    // An emptied map has a null data pointer, not an array of no elements.
    map.Resize(0);
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_EQ(map.GetData(), nullptr);
}

TEST_F(VertexMapTest, AGrowthThatRunsOutOfMemoryThrowsAndKeepsTheMap)
{
    KVX_VertexMap3D map;
    Fill(map, 3);
    const float* before = map.GetData();
    // The hook answers true for every size, so whichever allocation the growth asks for fails.
    SetGrowArrayAllocFailHook([](size_t) { return true; });
    EXPECT_THROW(map.Resize(1000), std::bad_alloc);
    // The hook is global and must be taken out again, or growths in later tests would fail too.
    // The check above is an EXPECT so that this line is reached even when it fails.
    SetGrowArrayAllocFailHook(nullptr);
    EXPECT_EQ(map.GetCount(), 3u);
    EXPECT_EQ(map.GetData(), before);
    EXPECT_EQ(Values(map), (std::vector<float>{0, 1, 2, 10, 11, 12, 20, 21, 22}));
}

TEST_F(VertexMapTest, ResizeUninitialisedKeepsTheCommonElementsAndFailsAsResizeDoes)
{
    KVX_VertexMap3D map;
    Fill(map, 2);
    map.ResizeUninitialised(4);
    ASSERT_EQ(map.GetCount(), 4u);
    // The new elements have no defined contents until they are written, so the test fills them
    // before reading.
    for (size_t i = 2; i < 4; ++i)
        for (int k = 0; k < 3; ++k) map.GetElement(i)[k] = static_cast<float>(100 * i + k);
    EXPECT_EQ(Values(map), (std::vector<float>{0, 1, 2, 10, 11, 12, 200, 201, 202, 300, 301, 302}));
    map.ResizeUninitialised(1);
    EXPECT_EQ(Values(map), (std::vector<float>{0, 1, 2}));

    const float* before = map.GetData();
    SetGrowArrayAllocFailHook([](size_t) { return true; });
    EXPECT_THROW(map.ResizeUninitialised(1000), std::bad_alloc);
    SetGrowArrayAllocFailHook(nullptr);
    EXPECT_EQ(map.GetData(), before);
    EXPECT_EQ(Values(map), (std::vector<float>{0, 1, 2}));
}

TEST_F(VertexMapTest, ReallocateZeroesOnlyWhenTheCountChanges)
{
    KVX_VertexMap3D map;
    Fill(map, 2);
    map.Reallocate(2);
    EXPECT_EQ(Values(map), (std::vector<float>{0, 1, 2, 10, 11, 12}));
    // A changed count zeroes the old elements as well, where Resize would have kept them; with an
    // unchanged count the call leaves the values alone.
    map.Reallocate(3);
    EXPECT_EQ(Values(map), std::vector<float>(9, 0.0f));
}

TEST_F(VertexMapTest, CopyFromMakesAnExactCopyOfAnyCount)
{
    KVX_VertexMap3D source, copy;
    Fill(source, 4);
    // Negative zero equals zero under ==, so only the byte comparison below would notice a lost
    // sign. Its 48 bytes are four elements of 12.
    source.GetData()[5] = -0.0f;
    // The target starts empty, smaller, of equal size and larger.
    for (size_t start : {0, 2, 4, 7}) {
        Fill(copy, start);
        copy.CopyFrom(source);
        ASSERT_EQ(copy.GetCount(), 4u);
        EXPECT_EQ(std::memcmp(copy.GetData(), source.GetData(), 48), 0) << "from " << start;
        EXPECT_NE(copy.GetData(), source.GetData());
    }
    KVX_VertexMap3D empty;
    copy.CopyFrom(empty);
    EXPECT_EQ(copy.GetCount(), 0u);
}

TEST_F(VertexMapTest, FourFloatMapsKeepTheirLayout)
{
    KVX_VertexMap<float, 4> map;
    map.Resize(2);
    // With four floats per element, this one is at index 1 * 4 + 3 = 7.
    map.GetElement(1)[3] = 7.0f;
    map.Resize(3);
    EXPECT_EQ(map.GetData()[7], 7.0f);
    EXPECT_EQ(map.GetEnd() - map.GetData(), 12);
}

// ==== borrowing ====

TEST_F(VertexMapTest, ABorrowedArrayIsSharedShrinksAndRegrowsWithinItsCapacityAndOutlivesTheBorrower)
{
    KVX_VertexMap3D lender;
    Fill(lender, 4);
    {
        KVX_VertexMap3D borrower;
        Fill(borrower, 2); // its own array is freed by borrowing (the leak checker sees it)
        borrower.BorrowArray(lender);
        EXPECT_TRUE(borrower.IsExternal());
        EXPECT_EQ(borrower.GetData(), lender.GetData());
        EXPECT_EQ(borrower.GetExternalCapacity(), 4u);

        // Both maps use one array, so a write through the borrower shows in the lender.
        borrower.GetElement(1)[0] = 99;
        EXPECT_EQ(lender.GetElement(1)[0], 99);

        // Shrinking lowers the borrower's count but not its capacity of 4, so it can grow back to
        // 4 in the same memory.
        borrower.Resize(1);
        // The count changes from 1 to 3, yet nothing is zeroed: on a borrowed array that would
        // wipe the lender's values.
        borrower.Reallocate(3);
        borrower.Resize(4);
        EXPECT_EQ(borrower.GetData(), lender.GetData());
        EXPECT_EQ(borrower.GetCount(), 4u);
        EXPECT_EQ(borrower.GetElement(3)[2], 32); // the lender's values, not zeroed

        KVX_VertexMap3D two;
        Fill(two, 2);
        borrower.CopyFrom(two); // fits: only the count moves and the values are copied in
        EXPECT_EQ(borrower.GetCount(), 2u);
        // The 99 written earlier is 10 again, because CopyFrom wrote into the shared array.
        EXPECT_EQ(lender.GetElement(1)[0], 10);
    }
    // The borrower's count had dropped to 2, but each map keeps its own count and the lender still
    // has 4.
    EXPECT_EQ(lender.GetCount(), 4u);
    EXPECT_EQ(lender.GetElement(3)[2], 32); // borrower gone, array intact
}

TEST_F(VertexMapTest, GrowingABorrowedArrayPastItsCapacityRaisesTheErrorAndChangesNothing)
{
    KVX_VertexMap3D lender, bigger;
    Fill(lender, 3);
    Fill(bigger, 4);
    KVX_VertexMap3D borrower;
    borrower.BorrowArray(lender);
    // The count is now 2 but the capacity is still 3, so the calls below fail for exceeding the
    // capacity and not the count.
    borrower.Resize(2);

    const std::function<void()> growers[] = {
        [&] { borrower.Resize(4); },
        [&] { borrower.Reallocate(4); },
        [&] { borrower.CopyFrom(bigger); },
    };
    // All three calls use the same borrower, so each failure must leave it intact for the next
    // one.
    for (const auto& grow : growers) {
        EXPECT_EQ(ErrorOf(grow), GrowError);
        EXPECT_EQ(borrower.GetCount(), 2u);
        EXPECT_EQ(borrower.GetData(), lender.GetData());
        EXPECT_TRUE(borrower.IsExternal());
    }
    EXPECT_EQ(Values(lender), (std::vector<float>{0, 1, 2, 10, 11, 12, 20, 21, 22}));
}

TEST_F(VertexMapTest, ABorrowedArrayShowsTheErrorBoxOnTheGuiThread)
{
    foundation_test::ScriptedSystem system;
    std::vector<float> storage(6, 1.0f);
    KVX_VertexMap3D borrower;
    // The size is given in elements, so six floats are a capacity of 2 and the resize to 3 goes
    // past it.
    borrower.BorrowArray(storage.data(), 2);
    EXPECT_THROW(borrower.Resize(3), std::logic_error);
    const auto log = system.Host.GetLog();
    ASSERT_EQ(log.Boxes.size(), 1u);
    EXPECT_EQ(log.Boxes[0].Text, GrowError);
}

// ==== text block ====

TEST_F(VertexMapTest, BlockBytesAreExactLittleEndianFloats)
{
    KVX_VertexMap3D map;
    map.Reallocate(2);
    const float values[6] = {1.0f, -2.5f, 0.0f, -0.0f, std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::denorm_min()};
    std::memcpy(map.GetData(), values, sizeof values);
    // 0000803f 000020c0 00000000 00000080 ffff7f7f 01000000
    EXPECT_EQ(BlockText(map), "map\t\n{\n"
                              "\tCount\t2\n"
                              "\tdim\t3\n"
                              "\tdata\t\n\t{\n\t\tSize\t32\n"
                              "AACAPwAAIMAAAAAAAAAAgP//f38BAAAA\n"
                              "\t}\n"
                              "}\n");
}

TEST_F(VertexMapTest, WriteThenReadGivesTheSameBytes)
{
    KVX_VertexMap3D source;
    const size_t count = 1000; // several Base64 lines
    source.Reallocate(count);
    for (size_t i = 0; i < count * 3; ++i) {
        // Only the low 32 bits of the product are kept, so the patterns are the same whether
        // size_t has 32 or 64 bits. They are copied in as bytes because a NaN might not survive a
        // float conversion.
        const uint32_t bits = uint32_t(i * 2654435761u); // NaNs, infinities, denormals included
        std::memcpy(source.GetData() + i, &bits, 4);
    }
    const std::string text = BlockText(source);

    // The target starts empty, smaller than the block's map and of equal size.
    for (size_t start : {0, 5, 1000}) {
        KVX_VertexMap3D copy;
        Fill(copy, start);
        Load(copy, text);
        ASSERT_EQ(copy.GetCount(), count);
        // NaN is not equal to itself, so comparing floats would fail here even on a perfect copy.
        EXPECT_EQ(std::memcmp(copy.GetData(), source.GetData(), count * 12), 0);
        EXPECT_EQ(BlockText(copy), text);
    }

    KVX_VertexMap3D empty, target;
    Fill(target, 2);
    Load(target, BlockText(empty));
    EXPECT_EQ(target.GetCount(), 0u);
    EXPECT_EQ(target.GetData(), nullptr);
}

TEST_F(VertexMapTest, DataThatDoesNotMatchItsCountLeavesTheMapAsItWas)
{
    const std::string elevenBytes = "\tdata\t\n\t{\n\t\tSize\t16\nAAECAwQFBgcICQo=\n\t}\n";
    const std::string twelveBytes = "\tdata\t\n\t{\n\t\tSize\t16\nAACAPwAAAEAAAEBA\n\t}\n";
    // None of these raises an error; the data is passed over. In the last case 1073741825 * 12 is
    // 12884901900, which wraps to 12 in 32 bits, just the size of the data given, so the sizes
    // have to be compared in a wider type. Data ahead of its count is measured against the map's
    // two elements, 24 bytes, and does not fit.
    const struct {
        const char* Name;
        std::string Body;
    } cases[] = {
        {"11 bytes for one element", "\tCount\t1\n\tdim\t3\n" + elevenBytes},
        {"one element for a count of 3", "\tCount\t3\n\tdim\t3\n" + twelveBytes},
        {"count without data", "\tCount\t7\n\tdim\t3\n"},
        {"data before its count", twelveBytes + "\tCount\t1\n"},
        {"a count whose byte size wraps 32 bits", "\tCount\t1073741825\n\tdim\t3\n" + twelveBytes},
    };
    for (const auto& c : cases) {
        KVX_VertexMap3D map;
        Fill(map, 2);
        Load(map, "map\t\n{\n" + c.Body + "}\n");
        EXPECT_EQ(Values(map), (std::vector<float>{0, 1, 2, 10, 11, 12})) << c.Name;
    }

    // Data without a count of its own is measured against the map's count.
    KVX_VertexMap3D one;
    one.Reallocate(1);
    Load(one, "map\t\n{\n" + twelveBytes + "}\n");
    EXPECT_EQ(Values(one), (std::vector<float>{1, 2, 3}));
}

TEST_F(VertexMapTest, ACountNeverCarriesIntoTheNextBlock)
{
    KVX_VertexMap3D map;
    // The map has one element, so the second block's 12 bytes fit it. Had the first block's count
    // of 2 lingered, 24 bytes would be needed and the data passed over.
    map.Reallocate(1);
    Load(map, "map\t\n{\n\tCount\t2\n}\n");
    Load(map, "map\t\n{\n\tdata\t\n\t{\n\t\tSize\t16\nAACAPwAAAEAAAEBA\n\t}\n}\n");
    EXPECT_EQ(Values(map), (std::vector<float>{1, 2, 3}));
}

TEST_F(VertexMapTest, AnImpossibleCountIsRefusedWithAClearErrorAndNothingChanges)
{
    // 1099511627776 is 2^40, whose low 32 bits are 0, so a careless narrowing would read it as an
    // empty map. 2147483648 is one more than a signed 32-bit integer holds, and the twenty nines
    // do not fit 64 bits. Text that is not wholly a number is refused as well.
    const char* counts[] = {"-1", "1099511627776", "2147483648", "99999999999999999999", "abc", "", "3x"};
    for (const char* count : counts) {
        KVX_VertexMap3D map;
        Fill(map, 2);
        const float* before = map.GetData();
        const std::string error = ErrorOf([&] { Load(map, std::string("map\t\n{\n\tCount\t") + count + "\n}\n"); });
        // Searching backwards from position 0 can match only at the start, so this tests the
        // beginning of the message and leaves its ending free.
        EXPECT_EQ(error.rfind("Invalid data in file: vertex map \"Count\"", 0), 0u) << count << ": " << error;
        EXPECT_EQ(map.GetData(), before);
        EXPECT_EQ(Values(map), (std::vector<float>{0, 1, 2, 10, 11, 12})) << count;
    }
    KVX_VertexMap3D big;
    // The same limit holds for sizing by a direct call, not just for counts read from a file.
    EXPECT_NE(ErrorOf([&] { big.Resize(MaxVertexMapCount + 1); }), "(no error)");
    EXPECT_EQ(big.GetCount(), 0u);
}

TEST_F(VertexMapTest, ABlockThatFailsPartWayLeavesTheMapAsItWas)
{
    const std::string oneElement = "\tdata\t\n\t{\n\t\tSize\t16\nAACAPwAAAEAAAEBA\n\t}\n";
    // The exclamation mark is not in the Base64 alphabet, so this data raises an error and is not
    // merely passed over.
    const std::string badData = "\tdata\t\n\t{\n\t\tSize\t4\n!!!!\n\t}\n";
    const struct {
        const char* Name;
        std::string Body;
    } cases[] = {
        {"empty map, then bad data", "\tCount\t0\n\tdata\t\n\t{\n\t}\n" + badData},
        {"one element, then a bad count", "\tCount\t1\n" + oneElement + "\tCount\t-1\n"},
        {"renamed, then bad data", "\tName\tOther\n\tReadOnly\t1\n" + badData},
    };
    // Each case has something acceptable ahead of its error. None of it may reach the map, so what
    // a block holds must be kept aside until the block has been read to its end.
    for (const auto& c : cases) {
        KVX_VertexMap3D map;
        map.SetName("%s", "Kept");
        Fill(map, 2);
        const float* before = map.GetData();
        EXPECT_NE(ErrorOf([&] { Load(map, "map\t\n{\n" + c.Body + "}\n"); }), "(no error)") << c.Name;
        EXPECT_EQ(map.GetData(), before) << c.Name;
        EXPECT_EQ(Values(map), (std::vector<float>{0, 1, 2, 10, 11, 12})) << c.Name;
        EXPECT_STREQ(map.GetName(), "Kept") << c.Name;
        EXPECT_FALSE(map.IsReadOnly()) << c.Name;
    }

    // Read to its end, the block's last accepted data wins, and data without a count of
    // its own is measured against what the block has accepted so far.
    KVX_VertexMap3D map;
    Fill(map, 2);
    // The empty data is accepted for count 0, then one element for count 1. The second copy has no
    // count of its own and is measured against the one element accepted just before, not against
    // the map's two.
    Load(map, "map\t\n{\n\tCount\t0\n\tdata\t\n\t{\n\t}\n\tCount\t1\n" + oneElement + oneElement + "}\n");
    EXPECT_EQ(Values(map), (std::vector<float>{1, 2, 3}));
}

TEST_F(VertexMapTest, DataHandedOnByAnOwnersReaderTakesEffectAtOnce)
{
    KVX_VertexMap3D map;
    Fill(map, 2);
    // The stream starts at the opening brace because the owner has already read the line with the
    // key.
    FilePtr f = StreamWith("\t{\n\t\tSize\t16\nAACAPwAAAEAAAEBA\n\t}\n");
    // Outside a block read by the map itself, the count is held only until the data arrives.
    // Without it the 12 bytes would be measured against the map's two elements and would not fit.
    map.ReadBlockKey(f.get(), "Count", "1");
    map.ReadBlockKey(f.get(), "data", "");
    EXPECT_EQ(Values(map), (std::vector<float>{1, 2, 3}));
}

TEST_F(VertexMapTest, ReadingDataIntoABorrowedMapLetsTheLenderGo)
{
    KVX_VertexMap3D lender, borrower;
    Fill(lender, 2);
    borrower.BorrowArray(lender);
    // Unlike CopyFrom, which writes into the borrowed array, a read gives the map an array of its
    // own, so the lender's values stay as they were.
    Load(borrower, "map\t\n{\n\tCount\t1\n\tdata\t\n\t{\n\t\tSize\t16\nAACAPwAAAEAAAEBA\n\t}\n}\n");
    EXPECT_FALSE(borrower.IsExternal());
    EXPECT_EQ(Values(borrower), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(Values(lender), (std::vector<float>{0, 1, 2, 10, 11, 12}));
}

TEST_F(VertexMapTest, SetFromBytesReadsLittleEndianFloats)
{
    const unsigned char bytes[] = {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x20, 0xc0, 0x00, 0x00, 0x00, 0x80};
    KVX_VertexMap3D map;
    // The second argument counts elements, so 1 stands for all 12 bytes.
    map.SetFromBytes(bytes, 1);
    ASSERT_EQ(map.GetCount(), 1u);
    EXPECT_EQ(map.GetData()[0], 1.0f);
    EXPECT_EQ(map.GetData()[1], -2.5f);
    // Negative zero compares equal to zero, so the sign bit is tested directly.
    EXPECT_TRUE(std::signbit(map.GetData()[2]));
}

// ==== virtual memory ====

TEST_F(VertexMapTest, AParkedArrayComesBackForSizingAndWriting)
{
    foundation_test::ScriptedSystem system;
    // Comes before the first map is parked. The maps live in the inner scope so that they are
    // destroyed before the item count is checked and the virtual memory is shut down.
    VirtualMemoryInit();
    {
        KVX_VertexMap3D map, parkedAtEnd;
        Fill(map, 3);
        const std::string text = BlockText(map);
        map.PushToVirtualMemory();
        EXPECT_TRUE(map.IsPagedOut());
        EXPECT_EQ(map.GetData(), nullptr);
        // A parked map still knows its count, so a null data pointer does not by itself mean an
        // empty map.
        EXPECT_EQ(map.GetCount(), 3u);
        // Writing the block brings the array back first, which is why the map is no longer paged
        // out afterwards.
        EXPECT_EQ(BlockText(map), text);
        EXPECT_FALSE(map.IsPagedOut());

        map.PushToVirtualMemory();
        // The resize has to fetch the parked values before growing, or the first three elements
        // would be lost.
        map.Resize(4);
        EXPECT_EQ(Values(map), (std::vector<float>{0, 1, 2, 10, 11, 12, 20, 21, 22, 0, 0, 0}));

        Fill(parkedAtEnd, 2);
        parkedAtEnd.PushToVirtualMemory(); // freed with the map
    }
    EXPECT_EQ(VirtualMemoryItemCount(), 0u);
    VirtualMemoryShutdown();
}
