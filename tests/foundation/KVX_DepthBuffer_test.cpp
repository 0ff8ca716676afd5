/*
 * Checks how a depth buffer ties its size, element type and memory block together, and what it
 * does when a call is refused. Most tests size a buffer, go through the accessor that fits its
 * type and compare addresses, byte counts and contents. Refused calls are run through a helper
 * that turns the raised logic error into text, with a snapshot of the buffer taken before and
 * compared after. The last test swaps in a fake clock to follow the watch that data access
 * restarts.
 */
#include "foundation/KVX_DepthBuffer.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/TWEMThingy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Runs call and returns the internal error's text, or "" when it did not raise one.
std::string ErrorOf(const std::function<void()>& call)
{
    // Only logic errors become text. Another exception, such as a failed allocation, passes
    // through and fails the test instead of looking like a refusal.
    try {
        call();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "";
}

// Data holds the block's address, not its contents, so a test that cares about the bytes has to
// check them separately.
struct Snapshot {
    const void* Data;
    size_t Width, Height, Bytes;
    int32_t Type;
};

Snapshot Take(KVX_DepthBuffer& b)
{
    // The accessor has to fit the type, since GetData() raises an error on a byte buffer and
    // GetDataUC() on a float one. The casts give both branches one common type.
    const void* data = b.GetType() == KVX_DepthBuffer::TypeFloat ? static_cast<const void*>(b.GetData())
                                                                 : static_cast<const void*>(b.GetDataUC());
    return {data, b.GetWidth(), b.GetHeight(), b.GetByteSize(), b.GetType()};
}

void ExpectSame(const Snapshot& a, const Snapshot& b)
{
    EXPECT_EQ(a.Data, b.Data);
    EXPECT_EQ(a.Width, b.Width);
    EXPECT_EQ(a.Height, b.Height);
    EXPECT_EQ(a.Bytes, b.Bytes);
    EXPECT_EQ(a.Type, b.Type);
}

} // namespace

TEST(KVX_DepthBufferTest, NewBufferIsAnEmptyRegisteredFloatBuffer)
{
    KVX_DepthBuffer b;
    EXPECT_EQ(b.GetType(), KVX_DepthBuffer::TypeFloat);
    EXPECT_EQ(b.GetWidth(), 0u);
    EXPECT_EQ(b.GetHeight(), 0u);
    EXPECT_EQ(b.GetData(), nullptr);
    // Looking the ID up must lead back to this very object, which shows that construction alone
    // registers it.
    EXPECT_EQ(GetThingyAs<KVX_DepthBuffer>(b.GetID()), &b);
}

TEST(KVX_DepthBufferTest, SizeInBytesFollowsTheType)
{
    struct Case {
        size_t Width, Height;
        int32_t Type;
        size_t Bytes;
    };
    const Case cases[] = {
        {640, 480, KVX_DepthBuffer::TypeByte, 640 * 480},
        {640, 480, KVX_DepthBuffer::TypeFloat, 640 * 480 * 4},
        {1, 1, KVX_DepthBuffer::TypeFloat, 4},
        {0, 480, KVX_DepthBuffer::TypeByte, 0},
        {640, 0, KVX_DepthBuffer::TypeFloat, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " type " + std::to_string(c.Type));
        KVX_DepthBuffer b;
        b.SetSizeAndType(c.Width, c.Height, c.Type);
        EXPECT_EQ(b.GetWidth(), c.Width);
        EXPECT_EQ(b.GetHeight(), c.Height);
        EXPECT_EQ(b.GetByteSize(), c.Bytes);
        // Clear() runs for the empty sizes too, where there is no block to zero. For the others it
        // gives the reads below a known value.
        b.Clear();
        if (c.Type == KVX_DepthBuffer::TypeByte) {
            unsigned char* data = b.GetDataUC();
            EXPECT_EQ(data == nullptr, c.Bytes == 0);
            // Touch the last byte: the sanitizer catches a short block.
            if (data) {
                EXPECT_EQ(data[c.Bytes - 1], 0);
            }
        } else {
            float* data = b.GetDataFloat();
            EXPECT_EQ(data == nullptr, c.Bytes == 0);
            if (data) {
                // The index counts floats, not bytes: 640 x 480 has 1228800 bytes, so the last
                // element is 1228800 / 4 - 1 = 307199.
                EXPECT_EQ(data[c.Bytes / 4 - 1], 0.0f);
            }
        }
    }
}

TEST(KVX_DepthBufferTest, SameSizeKeepsContentsClearZeroesAndEmptySizeFreesTheBlock)
{
    KVX_DepthBuffer b;
    b.SetSizeAndType(8, 4, KVX_DepthBuffer::TypeByte);
    unsigned char* data = b.GetDataUC();
    std::memset(data, 0xAB, b.GetByteSize());

    // All three calls ask for what the buffer already has, so the block must neither move nor lose
    // its fill. Byte 31 is the last of 8 x 4.
    b.SetSize(8, 4);
    b.SetType(KVX_DepthBuffer::TypeByte);
    b.SetSizeAndType(8, 4, KVX_DepthBuffer::TypeByte);
    ASSERT_EQ(b.GetDataUC(), data);
    EXPECT_EQ(data[31], 0xAB);

    b.Clear();
    for (size_t i = 0; i < b.GetByteSize(); ++i) ASSERT_EQ(data[i], 0) << i;

    // The same 32 elements now need 128 bytes instead of 32, so data must not be used from here
    // on.
    b.SetType(KVX_DepthBuffer::TypeFloat);
    EXPECT_EQ(b.GetByteSize(), 8u * 4u * 4u);
    EXPECT_NE(b.GetDataFloat(), nullptr);

    b.SetSize(0, 0);
    // GetData() is allowed here because the buffer is still of float type; an empty one returns
    // null rather than raising an error.
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.GetByteSize(), 0u);

    // A type change of an empty buffer allocates nothing.
    b.SetType(KVX_DepthBuffer::TypeByte);
    EXPECT_EQ(b.GetType(), KVX_DepthBuffer::TypeByte);
    EXPECT_EQ(b.GetDataUC(), nullptr);
}

TEST(KVX_DepthBufferTest, WrongAccessorRaisesItsErrorAndChangesNothing)
{
    KVX_DepthBuffer floats;
    floats.SetSizeAndType(4, 4, KVX_DepthBuffer::TypeFloat);
    KVX_DepthBuffer bytes;
    bytes.SetSizeAndType(4, 4, KVX_DepthBuffer::TypeByte);

    // The snapshots are taken before the wrong calls, so a changed address, size or type shows up
    // in the comparison at the end.
    const Snapshot floatsBefore = Take(floats);
    const Snapshot bytesBefore = Take(bytes);
    EXPECT_EQ(ErrorOf([&] { floats.GetDataUC(); }), "Wrong type in KVX_DepthBuffer::GetDataUC()");
    EXPECT_EQ(ErrorOf([&] { bytes.GetData(); }), "Wrong type in KVX_DepthBuffer::GetData()");
    EXPECT_EQ(ErrorOf([&] { bytes.GetDataFloat(); }), "Wrong type in KVX_DepthBuffer::GetDataFloat()");
    ExpectSame(Take(floats), floatsBefore);
    ExpectSame(Take(bytes), bytesBefore);
}

TEST(KVX_DepthBufferTest, RefusedResizeLeavesTheBufferUntouched)
{
    // Doubling huge wraps around to a large but wrong size. The negative width is paired with
    // height 0, whose product is 0, so only a check of the side itself can refuse it. widestSide
    // is 2^31, one more than an int32_t holds, though 2^31 x 1 does not overflow size_t.
    const size_t huge = std::numeric_limits<size_t>::max();
    const size_t fromNegativeInt = static_cast<size_t>(-1);
    const size_t widestSide = static_cast<size_t>(std::numeric_limits<int32_t>::max()) + 1;
    struct Case {
        const char* What;
        std::function<void(KVX_DepthBuffer&)> Call;
        const char* Error;
    };
    const Case cases[] = {
        {"unknown type", [](KVX_DepthBuffer& b) { b.SetSizeAndType(16, 16, 2); }, "Unknown depth buffer type"},
        {"negative type", [](KVX_DepthBuffer& b) { b.SetType(-1); }, "Unknown depth buffer type"},
        {"unknown type, empty size", [](KVX_DepthBuffer& b) { b.SetSizeAndType(0, 0, 7); }, "Unknown depth buffer type"},
        {"product overflows", [&](KVX_DepthBuffer& b) { b.SetSize(huge, 2); }, "Size out of range in KVX_DepthBuffer::SetSizeAndType()"},
        {"negative width", [&](KVX_DepthBuffer& b) { b.SetSize(fromNegativeInt, 0); }, "Size out of range in KVX_DepthBuffer::SetSizeAndType()"},
        {"side past 32 bits", [&](KVX_DepthBuffer& b) { b.SetSize(1, widestSide); }, "Size out of range in KVX_DepthBuffer::SetSizeAndType()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        KVX_DepthBuffer b;
        // A filled 8 x 8 byte buffer gives each refused call something to damage; byte 63 is its
        // last.
        b.SetSizeAndType(8, 8, KVX_DepthBuffer::TypeByte);
        std::memset(b.GetDataUC(), 0x5A, b.GetByteSize());
        const Snapshot before = Take(b);

        EXPECT_EQ(ErrorOf([&] { c.Call(b); }), c.Error);
        ExpectSame(Take(b), before);
        EXPECT_EQ(b.GetDataUC()[63], 0x5A);
    }

    // An empty buffer refuses an unknown type as well, instead of keeping it for later.
    KVX_DepthBuffer empty;
    EXPECT_EQ(ErrorOf([&] { empty.SetType(3); }), "Unknown depth buffer type");
    EXPECT_EQ(empty.GetType(), KVX_DepthBuffer::TypeFloat);
    EXPECT_EQ(ErrorOf([&] { empty.Clear(); }), "");
}

namespace {
// The clock is a plain function without arguments, so the time it reports has to live outside the
// test body.
double FakeNow = 0.0;
double FakeClock() { return FakeNow; }
} // namespace

TEST(KVX_DepthBufferTest, DataAccessRestartsTheLastUseWatch)
{
    SetTimeSource(&FakeClock);
    FakeNow = 10.0;
    KVX_DepthBuffer b;
    EXPECT_FALSE(b.GetLastUse().IsRunning());
    b.SetSizeAndType(2, 2, KVX_DepthBuffer::TypeFloat);
    EXPECT_FALSE(b.GetLastUse().IsRunning()); // a resize is not a use
    // This access starts the watch at 10, so at 25 it shows 15. GetDataFloat() then starts it anew
    // and it shows 0. Whole numbers this small are exact in a double, so plain equality works.
    b.GetData();
    FakeNow = 25.0;
    EXPECT_EQ(b.GetLastUse().Elapsed(), 15.0);
    b.GetDataFloat();
    EXPECT_EQ(b.GetLastUse().Elapsed(), 0.0);
    // The time source is not tied to one buffer, so the fake clock must not stay installed for
    // later tests. The checks above are EXPECTs, which do not return early, so a failed one still
    // leads here.
    SetTimeSource(nullptr);
}
