// Map of this file:
//   sizes and buffers
//   colour depth
//   resizing and copies
//   RGBA edges
//   files
//   paging and the lock
//   preview texels
#include "materials/TWEMImageMap.h"

#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "tests/foundation/ScriptedSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Opens the protected state that tests look at.
class ImageProbe : public TWEMImageMap {
public:
    using TWEMImageMap::Pixels;
    // Writes the flag directly, so that a following IsChanged() can only report what the next call
    // did. Tests call it after their setup, because setting pixels or a size marks the image too.
    void ClearChanged() { Changed.store(0); }
};

// The warning callback is a plain function pointer without room for a context, so the texts go to
// a list at namespace level. SetUp empties it, which lets a test compare the whole list with what
// it expects itself.
std::vector<std::string> g_warnings;
void RecordWarning(const char* text) { g_warnings.emplace_back(text); }

class ImageMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing X's in place, so the template must be a writable array and
        // not a pointer to a literal. Each test gets a folder of its own, which lets a test count
        // the files in it.
        char templ[] = "/tmp/vp-imagemap-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        Folder = templ;
        g_warnings.clear();
        WEMSystem().SetWarningCallback(RecordWarning);
    }
    void TearDown() override
    {
        // The system outlives the fixture, so the callback is taken out here; otherwise warnings
        // of later tests would still be recorded.
        WEMSystem().SetWarningCallback(nullptr);
        std::filesystem::remove_all(Folder);
    }

    std::string Path(const char* name) const { return Folder + "/" + name; }

    // Asking for the pixels is not neutral: it makes a pending fill and brings a paged-out image
    // back. Tests that check those states must do so before they call this. An image without
    // pixels gives an empty vector, and the copy stays valid when the image changes its buffer
    // later.
    static Bytes Contents(TWEMImageMap& image)
    {
        const unsigned char* p = image.GetPixels();
        return p ? Bytes(p, p + image.GetByteCount()) : Bytes();
    }
    static void Set(TWEMImageMap& image, const Bytes& bytes, int w, int h, int depth)
    {
        // The final false makes the image copy the bytes, so callers may pass a temporary vector.
        // The cast is needed because the same parameter also accepts a buffer that the image takes
        // over.
        image.SetPixels(const_cast<unsigned char*>(bytes.data()), w, h, depth, false);
    }
    static Bytes Pattern(size_t n, unsigned seed)
    {
        Bytes b(n);
        // The bytes depend on index and seed alone, so a test can build the expected bytes again
        // instead of keeping them. Index 1 with seed 1 gives 2654435762 >> 13 = 324027, whose low
        // byte is 187.
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i * 2654435761u + seed) >> 13);
        return b;
    }

    // Built anew with the fixture for each test, so its log of message boxes starts without those
    // of earlier tests.
    foundation_test::ScriptedSystem System;
    std::string Folder;
};

// ==== sizes and buffers ====

TEST_F(ImageMapTest, SetSizeKeepsSameSizeAndGivesZeroedMarkedBuffersOtherwise)
{
    ImageProbe image;
    image.SetSize(5, 3, 3);
    // Rows are packed without padding: 5 x 3 x 3 = 45 bytes here, and 5 x 3 x 4 = 60 once the
    // depth is four.
    EXPECT_EQ(Contents(image), Bytes(45, 0));
    EXPECT_TRUE(image.IsChanged());

    image.Fill(9);
    // The fill has marked the image, so the mark is cleared to show that the repeated size does
    // not set it again.
    image.ClearChanged();
    image.SetSize(5, 3, 3);   // unchanged: pixels and flag stay
    EXPECT_EQ(Contents(image), Bytes(45, 9));
    EXPECT_FALSE(image.IsChanged());

    image.SetSize(5, 3, 4);   // depth differs: a new, zeroed buffer
    EXPECT_EQ(Contents(image), Bytes(60, 0));
    EXPECT_TRUE(image.IsChanged());

    // Zero sides are a valid size that leaves the image without a buffer, while a negative side is
    // refused with an exception.
    image.SetSize(0, 0, 3);
    EXPECT_EQ(image.GetPixels(), nullptr);
    EXPECT_THROW(image.SetSize(-1, 4, 3), std::logic_error);
}

// Every way the pixels change counts, marked or not; reading them does not.
TEST_F(ImageMapTest, EveryChangeOfThePixelsCountsAndReadingThemDoesNot)
{
    ImageProbe image;
    Set(image, Pattern(4 * 4 * 4, 1), 4, 4, 4);
    // Same size and depth as the first image, because the resampled copy does nothing when the
    // depths differ.
    ImageProbe other;
    Set(other, Pattern(4 * 4 * 4, 2), 4, 4, 4);
    // The steps share one image and run in this order, each on what the last one left. Bleeding
    // and the alpha blur need four bytes per pixel, so they come before the new size; the tint
    // leaves RGBA alone, so it comes after the size has become 8 x 8 x 3.
    const struct {
        const char* What;
        std::function<void()> Step;
        bool Counts;
    } cases[] = {
        {"reading the pixels", [&] { (void)image.GetPixels(); }, false},
        {"a mark", [&] { image.MarkChanged(); }, true},
        {"a region mark", [&] { image.MarkRegionChanged(0.0f, 0.0f, 0.5f, 0.5f); }, true},
        {"a fill", [&] { image.Fill(3); }, true},
        {"a colour fill", [&] { image.FillWithColor(0.5f, 0.5f, 0.5f); }, true},
        {"inverting", [&] { image.InvertColors(); }, true},
        {"a copy of the same size", [&] { image.CopyPixelsFrom(other); }, true},
        {"a resampled copy", [&] { image.ResampleFrom(other, true); }, true},
        {"bleeding", [&] { image.BleedColorsIntoTransparency(1); }, true},
        {"an alpha blur", [&] { image.BlurAlpha(1); }, true},
        {"a painter's pointer", [&] { (void)image.GetPaintPixels(); }, true},
        {"a new size", [&] { image.SetSize(8, 8, 3); }, true},
        {"a tint", [&] { image.TintRGB(10, 20, 30); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Taken again before each step, so a step is judged by its own effect. A counting step
        // must raise the number but may raise it by more than one.
        const uint32_t before = image.GetChangeCount();
        c.Step();
        if (c.Counts) EXPECT_GT(image.GetChangeCount(), before);
        else EXPECT_EQ(image.GetChangeCount(), before);
    }
}

TEST_F(ImageMapTest, AFillLaterTakesNoMemoryUntilThePixelsAreAskedFor)
{
    ImageProbe image;
    const unsigned char rgb[3] = {10, 20, 30};
    image.FillLater(4, 2, 3, rgb);
    EXPECT_TRUE(image.IsChanged());
    EXPECT_TRUE(image.IsFillPending());
    EXPECT_TRUE(image.HasPixels());
    // Looks at the member itself, since GetPixels() would make the buffer and end the pending
    // state. The byte count is already known from the size: 4 x 2 x 3 = 24.
    EXPECT_EQ(image.Pixels, nullptr);
    EXPECT_EQ(image.GetByteCount(), 24u);
    image.PushPixelsToVirtualMemory(); // nothing to park
    EXPECT_FALSE(image.IsPagedOut());
    Bytes expected;
    for (int i = 0; i < 8; ++i) expected.insert(expected.end(), rgb, rgb + 3);
    // This read makes the fill: eight pixels of the three colour bytes. The pending state is over
    // afterwards.
    EXPECT_EQ(Contents(image), expected);
    EXPECT_FALSE(image.IsFillPending());

    // A new size or new pixels replace a fill that is still pending.
    image.FillLater(4, 2, 3, rgb);
    // The result must be the zeroes of a new buffer, 2 x 2 x 1 = 4 bytes, and not the colour that
    // was waiting.
    image.SetSize(2, 2, 1);
    EXPECT_FALSE(image.IsFillPending());
    EXPECT_EQ(Contents(image), Bytes(4, 0));
    image.FillLater(4, 2, 3, rgb);
    Set(image, Bytes(3, 7), 1, 1, 3);
    EXPECT_FALSE(image.IsFillPending());
    EXPECT_EQ(Contents(image), Bytes(3, 7));
    // With a side of zero there is nothing to fill, so the image reports no pixels, unlike the
    // pending fill above.
    image.FillLater(0, 5, 3, rgb);
    EXPECT_FALSE(image.HasPixels());
    EXPECT_EQ(image.GetPixels(), nullptr);
}

TEST_F(ImageMapTest, ByteCountsAreFormedInSizeT)
{
    // 50000 x 50000 x 3 wraps a 32-bit product: exact where size_t holds it, refused where not.
    if constexpr (sizeof(size_t) >= 8)
        EXPECT_EQ(TWEMImageMap::ByteCount(50000, 50000, 3), size_t(7500000000ull));
    else
        EXPECT_THROW(TWEMImageMap::ByteCount(50000, 50000, 3), std::bad_alloc);
    // The product 1600000000 still fits in 32 bits, so it must be exact on every platform.
    EXPECT_EQ(TWEMImageMap::ByteCount(40000, 40000, 1), size_t(1600000000u));
    // A negative side or a depth of zero counts as no bytes here, whereas SetSize throws for a
    // negative side.
    EXPECT_EQ(TWEMImageMap::ByteCount(-2, 10, 3), 0u);
    EXPECT_EQ(TWEMImageMap::ByteCount(10, 10, 0), 0u);
}

TEST_F(ImageMapTest, SetPixelsCopiesOrAdoptsAndMarks)
{
    ImageProbe image;
    const Bytes src = Pattern(24, 1);
    Set(image, src, 4, 2, 3);
    EXPECT_EQ(Contents(image), src);
    // A different address shows that the bytes were copied, so the image does not depend on the
    // life of the source vector.
    EXPECT_NE(image.Pixels, src.data());

    // The image takes this block over, so it comes from MemAlloc and the test does not free it.
    // Its 8 bytes match the size passed below, 2 x 1 x 4.
    auto* owned = static_cast<unsigned char*>(MemAlloc(8));
    std::memset(owned, 7, 8);
    image.ClearChanged();
    image.SetPixels(owned, 2, 1, 4, true);
    // The same address shows that the buffer was adopted and not copied.
    EXPECT_EQ(image.Pixels, owned);
    EXPECT_TRUE(image.IsChanged());

    image.SetPixels(nullptr, 3, 1, 1, false);   // no source: zeroed
    EXPECT_EQ(Contents(image), Bytes(3, 0));
}

TEST_F(ImageMapTest, FillsAndColourOperations)
{
    TWEMImageMap image;
    image.SetSize(2, 1, 4);
    // Components are clamped and then truncated: 0.5 x 255 = 127.5 becomes 127, and -3 becomes 0.
    image.FillWithColor(1.0f, 0.5f, -3.0f);   // four bytes even for RGBA: alpha 255
    EXPECT_EQ(Contents(image), (Bytes{255, 127, 0, 255, 255, 127, 0, 255}));
    // Alpha is inverted like the colours: 255 - 127 = 128 in green, and the opaque 255 becomes 0.
    image.InvertColors();
    EXPECT_EQ(Contents(image), (Bytes{0, 128, 255, 0, 0, 128, 255, 0}));

    const unsigned char px[3] = {200, 100, 255};
    image.SetSize(2, 1, 3);
    image.FillWithPixel(px);
    // Red is 200 x 128 / 255 = 100.4, so 100; green is multiplied by 255 / 255 and stays 100; blue
    // is multiplied by 0.
    image.TintRGB(128, 255, 0);   // c x k / 255, truncated
    EXPECT_EQ(Contents(image), (Bytes{100, 100, 0, 100, 100, 0}));

    image.SetSize(1, 1, 4);
    image.Fill(50);
    image.TintRGB(0, 0, 0);   // RGBA: untouched
    EXPECT_EQ(Contents(image), Bytes(4, 50));
}

// ==== colour depth ====

TEST_F(ImageMapTest, SetColorDepthConvertsEveryPair)
{
    struct Case {
        int from, to;
        Bytes in, out;
    };
    // Colour becomes grey as the truncated mean of the three: (10 + 20 + 31) / 3 = 20 and (255 +
    // 255 + 254) / 3 = 254. The second pixel tells the mean from plain green, which would give
    // 255. Alpha has no part in it, and where alpha is added it is 255.
    const Case cases[] = {
        {1, 3, {77, 200}, {77, 77, 77, 200, 200, 200}},
        {1, 4, {77, 200}, {77, 77, 77, 255, 200, 200, 200, 255}},
        {3, 1, {10, 20, 31, 255, 255, 254}, {20, 254}},
        {3, 4, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {4, 3, {1, 2, 3, 9, 4, 5, 6, 0}, {1, 2, 3, 4, 5, 6}},
        {4, 1, {10, 20, 31, 0, 3, 3, 3, 99}, {20, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        ImageProbe image;
        Set(image, c.in, 2, 1, c.from);
        // Setting the pixels marked the image, so without this the check below would pass even if
        // the conversion marked nothing.
        image.ClearChanged();
        image.SetColorDepth(c.to);
        EXPECT_EQ(image.GetBytesPerPixel(), c.to);
        EXPECT_EQ(Contents(image), c.out);
        EXPECT_TRUE(image.IsChanged());
    }
    EXPECT_TRUE(g_warnings.empty());
}

TEST_F(ImageMapTest, SetColorDepthLeavesTheImageAloneForSameOrUnknownDepth)
{
    ImageProbe image;
    const Bytes rgb = Pattern(12, 3);
    Set(image, rgb, 2, 2, 3);
    image.ClearChanged();
    // The depth it already has is accepted silently; the unknown depth 2 in the next call gives
    // the one warning. Its text names the wanted depth first and then the present one.
    image.SetColorDepth(3);
    image.SetColorDepth(2);
    EXPECT_EQ(Contents(image), rgb);
    EXPECT_EQ(image.GetBytesPerPixel(), 3);
    EXPECT_FALSE(image.IsChanged());
    // Fatal on a mismatch, because the next line reads the first element.
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0], "Case not yet supported in SetColorDepth, 2 3");
}

// ==== resizing and copies ====

TEST_F(ImageMapTest, ResizeImageClosestPicksPixelsByIntegerDivision)
{
    const Bytes two = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes wide(16, 0);
    // The source column is x * 2 / 4, which gives 0, 0, 1, 1, so each pixel is doubled with its
    // four bytes kept together.
    ASSERT_TRUE(TWEMImageMap::ResizeImageClosest(wide.data(), 4, 1, two.data(), 2, 1, 4));
    EXPECT_EQ(wide, (Bytes{1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8}));

    // 3 x 3 grey to 2 x 2: rows and columns 0 and 1 (1 x 3 / 2 = 1).
    const Bytes grid = {0, 1, 2, 10, 11, 12, 20, 21, 22};
    Bytes small(4, 0);
    ASSERT_TRUE(TWEMImageMap::ResizeImageClosest(small.data(), 2, 2, grid.data(), 3, 3, 1));
    // The last row and column of the grid are not picked, as integer division rounds the source
    // position down.
    EXPECT_EQ(small, (Bytes{0, 1, 10, 11}));

    Bytes untouched(8, 42);
    // An unsupported depth returns false before anything is written, and the user is told in a
    // message box instead of through the warning callback.
    EXPECT_FALSE(TWEMImageMap::ResizeImageClosest(untouched.data(), 2, 2, grid.data(), 3, 3, 2));
    EXPECT_EQ(untouched, Bytes(8, 42));
    const TWEMHostLog log = System.Host.GetLog();
    ASSERT_EQ(log.Boxes.size(), 1u);
    EXPECT_EQ(log.Boxes[0].Text, "The color depth 2 is not supported by ResizeImageClosest()");
}

TEST_F(ImageMapTest, CopyPixelsFromMarksOnlyWhenTheSizeChanges)
{
    ImageProbe a, b;
    const Bytes src = Pattern(12, 5);
    Set(a, src, 2, 2, 3);
    b.SetSize(2, 2, 3);
    b.ClearChanged();
    // The size and depth match, so the pixels are replaced without setting the mark. The change
    // count still goes up, as the table of changes above checks, so the two must not be taken for
    // one another.
    b.CopyPixelsFrom(a);
    EXPECT_EQ(Contents(b), src);
    EXPECT_FALSE(b.IsChanged());

    ImageProbe c;
    c.SetSize(7, 1, 1);
    c.ClearChanged();
    // Here the target takes width, height and depth from the source, and the new buffer brings the
    // mark with it.
    c.CopyPixelsFrom(a);
    EXPECT_EQ(c.GetWidth(), 2);
    EXPECT_EQ(c.GetBytesPerPixel(), 3);
    EXPECT_EQ(Contents(c), src);
    EXPECT_TRUE(c.IsChanged());
}

TEST_F(ImageMapTest, ResampleAndResampleFromKeepTheDepth)
{
    TWEMImageMap image, target;
    Set(image, {0, 10, 20, 30}, 2, 2, 1);
    target.SetSize(4, 4, 3);
    target.Fill(5);
    target.ResampleFrom(image, true);   // depths differ: nothing
    EXPECT_EQ(Contents(target), Bytes(48, 5));

    target.SetSize(4, 1, 1);
    // One target row over two source rows picks row 0, and the columns 0, 0, 1, 1 give 0, 0, 10,
    // 10.
    target.ResampleFrom(image, true);
    EXPECT_EQ(Contents(target), (Bytes{0, 0, 10, 10}));

    image.Resample(4, 2, 1);
    EXPECT_EQ(image.GetBytesPerPixel(), 1);
    EXPECT_EQ(Contents(image), (Bytes{0, 0, 10, 10, 20, 20, 30, 30}));
}

TEST_F(ImageMapTest, ScaledCopiesOfGreyImagesShowAsRootLiftedInk)
{
    TWEMImageMap image;
    Set(image, {255, 0, 64}, 3, 1, 1);
    // With false the call only looks for an existing copy: none is made and the count stays 0.
    // With true it makes one, and a second request for the same size returns the same object.
    EXPECT_EQ(image.GetScaledCopy(3, 1, false), nullptr);
    EXPECT_EQ(image.GetScaledCopyCount(), 0u);

    TWEMImageMap* copy = image.GetScaledCopy(3, 1, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(image.GetScaledCopy(3, 1, true), copy);
    EXPECT_EQ(image.GetScaledCopyCount(), 1u);
    EXPECT_EQ(copy->GetBytesPerPixel(), 3);
    // Grey is shown as ink, so 255 becomes black and 0 white. The middle value fits a square root
    // taken first: sqrt(64 / 255) x 255 = 127.7, and 255 - 127 = 128. The copy has three bytes per
    // pixel although its source has one.
    EXPECT_EQ(Contents(*copy), (Bytes{0, 0, 0, 255, 255, 255, 128, 128, 128}));

    TWEMImageMap rgba;
    Set(rgba, Pattern(16, 2), 2, 2, 4);
    TWEMImageMap* same = rgba.CreateScaledCopy(2, 2);
    // An RGBA copy of the same size keeps depth and bytes. It is read before the scaled copies are
    // cleared, and the pointer is not used after that.
    EXPECT_EQ(Contents(*same), Pattern(16, 2));
    rgba.ClearScaledCopies();
    EXPECT_EQ(rgba.GetScaledCopyCount(), 0u);
}

// ==== RGBA edges ====

TEST_F(ImageMapTest, BleedMovesHiddenColoursAndKeepsAlpha)
{
    TWEMImageMap image;
    Set(image, {200, 100, 50, 255, 0, 0, 0, 0}, 2, 1, 4);
    // The pixel with alpha 0 does not count in the mean; otherwise red would come out as 100 and
    // not 200. Its colour is replaced whole while its alpha stays 0, and the opaque pixel keeps
    // its own colour.
    image.BleedColorsIntoTransparency(1);
    EXPECT_EQ(Contents(image), (Bytes{200, 100, 50, 255, 200, 100, 50, 0}));

    const Bytes clear = {9, 8, 7, 0, 6, 5, 4, 0, 3, 2, 1, 0};
    Set(image, clear, 3, 1, 4);
    // No pixel is visible, so there is no colour to spread and the hidden ones must stay as they
    // are.
    image.BleedColorsIntoTransparency(3);
    EXPECT_EQ(Contents(image), clear);

    // Half-transparent: the own colour keeps a / 255 of its distance from the mean.
    Set(image, {100, 0, 0, 255, 0, 0, 0, 128}, 2, 1, 4);
    image.BleedColorsIntoTransparency(1);
    // mean of both = (50, 0, 0, 191): 50 + (0 - 50) x 128 / 255 = 50 - 25 = 25
    EXPECT_EQ(Contents(image), (Bytes{100, 0, 0, 255, 25, 0, 0, 128}));
}

TEST_F(ImageMapTest, BlurAlphaDividesTheClippedWindowByNine)
{
    TWEMImageMap image;
    Set(image, {1, 2, 3, 90}, 1, 1, 4);
    // Neighbours outside the image add nothing, but the divisor stays nine: 90 / 9 = 10. Edges
    // therefore lose alpha with each pass.
    image.BlurAlpha(1);
    EXPECT_EQ(Contents(image), (Bytes{1, 2, 3, 10}));

    Set(image, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}, 3, 1, 4);
    // The end pixels see two opaque pixels, 510 / 9 = 56, and the middle one three, 765 / 9 = 85.
    image.BlurAlpha(1);
    EXPECT_EQ(Contents(image), (Bytes{0, 0, 0, 56, 0, 0, 0, 85, 0, 0, 0, 56}));

    TWEMImageMap rgb;
    Set(rgb, {1, 2, 3}, 1, 1, 3);
    // Without an alpha channel both operations must leave the pixels alone.
    rgb.BlurAlpha(2);
    rgb.BleedColorsIntoTransparency(2);
    EXPECT_EQ(Contents(rgb), (Bytes{1, 2, 3}));
}

TEST_F(ImageMapTest, BlurAlphaGivesTheWindowSumsOnEveryShape)
{
    // The plain 3 x 3 window over the clipped neighbourhood, pass after pass.
    const auto reference = [](Bytes p, int32_t w, int32_t h, int passes) {
        for (int pass = 0; pass < passes; ++pass) {
            // Sums are read from p and written to next, so a pixel never sees a value of its own
            // pass. Starting from a copy also carries the colour bytes over unchanged.
            Bytes next = p;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    unsigned sum = 0;
                    for (int32_t yy = std::max(y - 1, 0); yy <= std::min(y + 1, h - 1); ++yy)
                        for (int32_t xx = std::max(x - 1, 0); xx <= std::min(x + 1, w - 1); ++xx)
                            sum += p[(size_t(yy) * size_t(w) + size_t(xx)) * 4 + 3];
                    next[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] = uint8_t(sum / 9);
                }
            p = next;
        }
        return p;
    };
    // These cover a single pixel, a single column and row, sides shorter than the window, and
    // larger images where some windows are not clipped.
    const int32_t shapes[][2] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}, {7, 3}, {33, 17}};
    for (const auto& shape : shapes) {
        const int32_t w = shape[0], h = shape[1];
        Bytes pixels(size_t(w) * size_t(h) * 4);
        // The i / 7 term breaks a cycle: alpha lies four bytes apart, so i * 37 alone would repeat
        // its alpha values every 64 pixels.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 + i / 7);
        // Three passes also show that each one starts from the finished result of the one before,
        // with its rounding.
        for (const int passes : {1, 3}) {
            TWEMImageMap image;
            Set(image, pixels, w, h, 4);
            image.BlurAlpha(passes);
            EXPECT_EQ(Contents(image), reference(pixels, w, h, passes)) << w << " x " << h << ", " << passes;
        }
    }
}

// ==== files ====

TEST_F(ImageMapTest, SaveAndLoadKeepRowsColoursAndGreyRules)
{
    TWEMImageMap image;
    // Width and height differ and the bytes vary, so swapped sides, flipped rows or exchanged
    // channels would show in the comparison.
    const Bytes rgb = Pattern(4 * 3 * 3, 7);
    Set(image, rgb, 4, 3, 3);
    ASSERT_TRUE(image.SaveToFile(Path("a.png")));
    TWEMImageMap back;
    ASSERT_TRUE(back.LoadFromFile(Path("a.png")));
    EXPECT_EQ(back.GetWidth(), 4);
    EXPECT_EQ(back.GetHeight(), 3);
    EXPECT_EQ(Contents(back), rgb);

    // RGBA saves its alpha; a load is RGB and drops it. (Loaded images have at least two
    // pixels a side, so these are 2 x 2.)
    TWEMImageMap rgba;
    Set(rgba, {10, 20, 31, 7, 1, 2, 3, 255, 10, 20, 31, 7, 1, 2, 3, 255}, 2, 2, 4);
    ASSERT_TRUE(rgba.SaveToFile(Path("b.png")));
    ASSERT_TRUE(back.LoadFromFile(Path("b.png")));
    EXPECT_EQ(back.GetBytesPerPixel(), 3);
    EXPECT_EQ(Contents(back), (Bytes{10, 20, 31, 1, 2, 3, 10, 20, 31, 1, 2, 3}));
    // Grey is again the truncated mean, (10 + 20 + 31) / 3 = 20 and (1 + 2 + 3) / 3 = 2. The same
    // object is loaded repeatedly, so a load must also replace the depth left by the last one.
    ASSERT_TRUE(back.LoadGreyscale(Path("b.png")));
    EXPECT_EQ(back.GetBytesPerPixel(), 1);
    EXPECT_EQ(Contents(back), (Bytes{20, 2, 20, 2}));

    // Grey goes out as R = G = B.
    TWEMImageMap grey;
    Set(grey, {5, 250, 5, 250}, 2, 2, 1);
    ASSERT_TRUE(grey.SaveToFile(Path("c.png")));
    ASSERT_TRUE(back.LoadFromFile(Path("c.png")));
    EXPECT_EQ(Contents(back), (Bytes{5, 5, 5, 250, 250, 250, 5, 5, 5, 250, 250, 250}));
}

TEST_F(ImageMapTest, NewBuffersSaveAsBlackNotHeapBytes)
{
    // Let the allocator hand back a block that held other bytes.
    void* used = MemAlloc(8 * 8 * 3);
    std::memset(used, 0xAB, 8 * 8 * 3);
    MemFree(used);

    TWEMImageMap image;
    image.SetSize(8, 8, 3);
    // Nothing is painted between sizing and saving, so the file shows the buffer exactly as
    // SetSize made it.
    ASSERT_TRUE(image.SaveToFile(Path("new.png")));
    TWEMImageMap back;
    ASSERT_TRUE(back.LoadFromFile(Path("new.png")));
    EXPECT_EQ(Contents(back), Bytes(8 * 8 * 3, 0));
}

TEST_F(ImageMapTest, FailedLoadsAndSavesChangeNothing)
{
    TWEMImageMap image;
    const Bytes rgb = Pattern(12, 9);
    Set(image, rgb, 2, 2, 3);

    // A PNG header claiming 50000 x 50000 pixels: refused before anything is sized.
    Bytes header = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                    0, 0, 0xC3, 0x50, 0, 0, 0xC3, 0x50, 8, 2, 0, 0, 0, 0, 0, 0, 0};
    {
        // PNG stores its sides with the high byte first: C3 50 is 195 x 256 + 80 = 50000. The file
        // ends after the 33 bytes of signature and header chunk.
        std::FILE* f = std::fopen(Path("huge.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(header.data(), 1, header.size(), f);
        // Closed before the load, so that the buffered bytes are on disk when the reader opens the
        // file.
        std::fclose(f);
    }
    EXPECT_FALSE(image.LoadFromFile(Path("huge.png")));
    EXPECT_FALSE(image.LoadGreyscale(Path("missing.png")));
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(Contents(image), rgb);

    // A save that fails leaves the old file and no stray file behind.
    ASSERT_TRUE(image.SaveToFile(Path("keep.png")));
    const auto before = std::filesystem::file_size(Path("keep.png"));
    TWEMImageMap other;
    Set(other, Pattern(300, 1), 10, 10, 3);
    EXPECT_FALSE(other.SaveToFile(Path("keep.notaformat")));
    EXPECT_FALSE(other.SaveToFile(Path("no/such/folder/x.png")));
    TWEMImageMap empty;
    // An image without pixels aims at the existing file, so the size check below shows that the
    // save fails without emptying it.
    EXPECT_FALSE(empty.SaveToFile(Path("keep.png")));
    EXPECT_EQ(std::filesystem::file_size(Path("keep.png")), before);
    size_t files = 0;
    // Counts every entry, so a temporary file left by one of the failed saves would raise the
    // number.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Folder)) ++files;
    EXPECT_EQ(files, 2u);   // huge.png and keep.png
}

TEST_F(ImageMapTest, WideFilesAreClampedToTheLargestMapSide)
{
    const int w = MaxMapSize + 10000, h = 2;
    // One uniform value, so whichever source columns are picked, the expected bytes stay 100.
    // SaveImageFile writes it directly, without an image map holding the oversized width first.
    Bytes wide(size_t(w) * h * 3, 100);
    ASSERT_TRUE(SaveImageFile(Path("wide.png"), wide.data(), w, h, false));
    TWEMImageMap image;
    ASSERT_TRUE(image.LoadFromFile(Path("wide.png")));
    EXPECT_EQ(image.GetWidth(), MaxMapSize);
    // Just the side that is too long is cut down; the proportions are not kept.
    EXPECT_EQ(image.GetHeight(), h);
    EXPECT_EQ(Contents(image), Bytes(size_t(MaxMapSize) * h * 3, 100));
}

// ==== paging and the lock ====

class ImagePagingTest : public ImageMapTest {
protected:
    void SetUp() override
    {
        // The base comes up first and goes down last, with virtual memory started and stopped
        // inside it. Tests on the base fixture alone run without that service.
        ImageMapTest::SetUp();
        VirtualMemoryInit();
    }
    void TearDown() override
    {
        VirtualMemoryShutdown();
        ImageMapTest::TearDown();
    }
};

TEST_F(ImagePagingTest, PagedOutImagesComeBackByteIdentical)
{
    ImageProbe image;
    const Bytes rgba = Pattern(300 * 200 * 4, 11);
    Set(image, rgba, 300, 200, 4);
    image.PushPixelsToVirtualMemory();
    EXPECT_TRUE(image.IsPagedOut());
    EXPECT_EQ(image.Pixels, nullptr);
    // Kept to show that a second push makes no second item, and to ask for the item's state below.
    const uint32_t id = image.GetVirtualMemoryID();
    image.PushPixelsToVirtualMemory();   // already out: nothing
    EXPECT_EQ(image.GetVirtualMemoryID(), id);
    // Pushing hands the bytes to a background writer, so whether they have left memory can be
    // judged only after it has finished.
    ASSERT_TRUE(VirtualMemoryWaitForWriter());
    VirtualMemoryItemInfo info;
    ASSERT_TRUE(VirtualMemoryGetItemInfo(id, info));
    EXPECT_FALSE(info.InMemory);

    // Reading brings the bytes back and gives up the stored item, which is why the ID is 0 and no
    // item is left.
    EXPECT_EQ(Contents(image), rgba);
    EXPECT_EQ(image.GetVirtualMemoryID(), 0u);
    EXPECT_EQ(VirtualMemoryItemCount(), 0u);

    // Resizing a paged-out image drops its item.
    image.PushPixelsToVirtualMemory();
    EXPECT_EQ(VirtualMemoryItemCount(), 1u);
    image.SetSize(3, 3, 1);
    EXPECT_EQ(VirtualMemoryItemCount(), 0u);
    EXPECT_FALSE(image.IsPagedOut());

    TWEMImageMap empty;
    empty.PushPixelsToVirtualMemory();
    EXPECT_FALSE(empty.IsPagedOut());
}

TEST_F(ImagePagingTest, AnotherThreadWaitsForTheLockAndNestedUseTakesNothing)
{
    TWEMImageMap image;
    image.SetSize(4, 4, 3);
    // Held by this thread for the first half of the test, so the other thread has to wait in
    // GetPixels().
    ASSERT_TRUE(image.GetLock().TryLock());
    image.Fill(3);   // nested: runs under the held lock
    image.PushPixelsToVirtualMemory();

    // 0 means not started, 1 about to read, 2 read the filled value, and 3 read something else or
    // nothing.
    std::atomic<int> state{0};
    std::thread other([&] {
        state = 1;
        const unsigned char* p = image.GetPixels();
        state = p && p[0] == 3 ? 2 : 3;
    });
    while (state.load() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(state.load(), 1);
    EXPECT_TRUE(image.GetLock().IsHeldByCurrentThread());
    // The lock must be given back before the join, because the other thread cannot finish while it
    // waits for it.
    image.GetLock().Unlock();
    other.join();
    EXPECT_EQ(state.load(), 2);
    EXPECT_FALSE(image.IsPagedOut());
}

// ==== preview texels ====

TEST(ImageMapPreviewTest, PreviewSidesArePowersOfTwoUpTo1024)
{
    // Not plain rounding up: 300 gives 256 and 700 gives 512, while 384, halfway between 256 and
    // 512, gives 512. The small side 5 gives 8 although 4 is nearer. From 1024 on the result stays
    // 1024.
    const int32_t cases[][2] = {{1, 1},     {3, 4},     {5, 8},      {100, 128},  {255, 256},
                                {300, 256}, {384, 512}, {700, 512},  {800, 1024}, {2048, 1024},
                                {4096, 1024}, {20000, 1024}};
    for (const auto& c : cases) EXPECT_EQ(PreviewTextureSide(c[0]), c[1]) << c[0];
}

TEST(ImageMapPreviewTest, TransparencyShowsTheCheckerOfTheBackgroundColours)
{
    unsigned char first[3], second[3];
    GetBackgroundColorBytes(first, second);
    EXPECT_EQ(Bytes(first, first + 3), (Bytes{206, 206, 222}));
    EXPECT_EQ(Bytes(second, second + 3), (Bytes{222, 222, 229}));

    const unsigned char a[3] = {10, 20, 30}, b[3] = {200, 210, 220};
    // All zero means alpha 0 everywhere, so the preview shows nothing but the background.
    Bytes clear(8 * 8 * 4, 0);
    Bytes out(8 * 8 * 3);
    BuildPreviewTexels(out.data(), 8, 8, clear.data(), 8, 8, 4, a, b);
    auto texel = [&](int x, int y) { return Bytes(&out[size_t(y * 8 + x) * 3], &out[size_t(y * 8 + x) * 3] + 3); };
    EXPECT_EQ(texel(0, 0), Bytes(b, b + 3));   // the square of pixel (0, 0): second colour
    EXPECT_EQ(texel(3, 3), Bytes(b, b + 3));
    EXPECT_EQ(texel(4, 0), Bytes(a, a + 3));
    // Squares are four texels wide, and the colour follows whether x / 4 + y / 4 is even. Here 0 +
    // 1 is odd, giving the first colour; at (7, 7) the sum 1 + 1 is even, giving the second.
    EXPECT_EQ(texel(0, 7), Bytes(a, a + 3));
    EXPECT_EQ(texel(7, 7), Bytes(b, b + 3));

    // Opaque and half-covered pixels: bg + (c - bg) x a / 255.
    const Bytes px = {100, 0, 255, 255, 100, 0, 255, 128};
    Bytes two(2 * 3);
    BuildPreviewTexels(two.data(), 2, 1, px.data(), 2, 1, 4, a, b);
    // Both texels lie in the first square, so the background is b. The half-covered one comes out
    // as 200 - 50 = 150, 210 - 105 = 105 and 220 + 17 = 237.
    EXPECT_EQ(two, (Bytes{100, 0, 255, 200 + (100 - 200) * 128 / 255, 210 - 210 * 128 / 255,
                          220 + 35 * 128 / 255}));

    // Grey images preview white; RGB is sampled by integer division.
    Bytes white(4 * 3, 0);
    const Bytes grey = {1, 2, 3, 4};
    BuildPreviewTexels(white.data(), 2, 2, grey.data(), 2, 2, 1, a, b);
    EXPECT_EQ(white, Bytes(12, 255));
    const Bytes rgb = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    Bytes four(4 * 3);
    BuildPreviewTexels(four.data(), 4, 1, rgb.data(), 3, 1, 3, a, b);
    // The source column is x * 3 / 4, which gives 0, 0, 1, 2, so the first pixel appears twice.
    EXPECT_EQ(four, (Bytes{1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3}));
}

} // namespace

// A pinned image stays in memory, and a new buffer waits for the last pin to go, so that
// readers holding the pixel pointer without the lock never read freed memory.
TEST_F(ImagePagingTest, APinnedImageIsNotPagedOutAndItsBufferIsReplacedOnlyAfterTheLastUnpin)
{
    ImageProbe image;
    image.SetSize(4, 4, 3);
    image.Fill(7);
    const unsigned char* held = image.GetPixels();
    // Pinned twice, because pins are counted: a single unpin must not release the buffer.
    image.Pin();
    image.Pin();
    // The push returns without effect and does not wait, and the held pointer stays the image's
    // buffer.
    image.PushPixelsToVirtualMemory();
    EXPECT_FALSE(image.IsPagedOut());
    EXPECT_EQ(image.Pixels, held);

    std::atomic<bool> resized{false};
    // The resize needs a new buffer, so this thread waits inside SetSize until no pin is left, and
    // the flag stays false until then.
    std::thread other([&] {
        image.SetSize(8, 8, 3);
        resized = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(resized.load());
    EXPECT_EQ(held[0], 7);
    image.Unpin();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(resized.load()) << "one pin is left";
    // The last pin has to go before the join, or the resize and this thread would wait for each
    // other.
    image.Unpin();
    other.join();
    EXPECT_TRUE(resized.load());
    EXPECT_EQ(image.GetWidth(), 8);
    // With no pins left the image can be paged out again, so the earlier refusal was not lasting.
    image.PushPixelsToVirtualMemory();
    EXPECT_TRUE(image.IsPagedOut());
}
