// Bilinear resampling against the plain formula, texel by texel, computed here the slow way.
#include "foundation/ImageFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Bilinear from the corner, single precision, each value truncated to a byte.
std::vector<unsigned char> ReferenceBilinear(const std::vector<unsigned char>& src, int sw, int sh, int dw,
                                             int dh, int channels)
{
    std::vector<unsigned char> dst(size_t(dw) * size_t(dh) * size_t(channels));
    // Texels are interleaved and row-major: with sw = 5 and 3 channels, x = 2, y = 1, c = 1 reads
    // index (5 + 2) * 3 + 1 = 22.
    auto s = [&](int x, int y, int c) { return float(src[(size_t(y) * size_t(sw) + size_t(x)) * size_t(channels) + size_t(c)]); };
    for (int i = 0; i < dh; ++i) {
        for (int j = 0; j < dw; ++j) {
            // There is no half-texel offset. Stretching 2 columns to 4 gives u = 0, 0.25, 0.5,
            // 0.75 and x = 0, 0.5, 1, 1.5; the clamp below pulls the last back to 1.
            const float u = float(j) / float(dw);
            const float v = float(i) / float(dh);
            const float x = std::clamp(u * float(sw), 0.0f, float(sw - 1));
            const float y = std::clamp(v * float(sh), 0.0f, float(sh - 1));
            const int x0 = int(std::floor(x));
            const int y0 = int(std::floor(y));
            // On the last column or row the neighbour is the texel itself, so nothing past the
            // source is read. The clamp makes fx or fy 0 there, so the doubled texel does not
            // alter the result.
            const int x1 = x0 == sw - 1 ? x0 : x0 + 1;
            const int y1 = y0 == sh - 1 ? y0 : y0 + 1;
            const float fx = x - float(x0);
            const float fy = y - float(y0);
            for (int c = 0; c < channels; ++c) {
                // Keep the order of these float operations. The cast below truncates, so a sum
                // that rounds to just under a whole number loses a full step, and the tests
                // compare bytes exactly.
                const float top = s(x1, y0, c) * fx + s(x0, y0, c) * (1.0f - fx);
                const float bottom = s(x1, y1, c) * fx + s(x0, y1, c) * (1.0f - fx);
                const float value = top * (1.0f - fy) + bottom * fy;
                dst[(size_t(i) * size_t(dw) + size_t(j)) * size_t(channels) + size_t(c)] = (unsigned char)value;
            }
        }
    }
    return dst;
}

// Random bytes with plenty of the extremes, where truncation and overflow show.
std::vector<unsigned char> Noise(size_t count, uint32_t seed)
{
    std::vector<unsigned char> bytes(count);
    uint32_t state = seed;
    for (unsigned char& b : bytes) {
        // The multiplication wraps modulo 2^32, which unsigned arithmetic defines. The top byte is
        // used because the low bits of such a generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        const uint32_t r = state >> 24;
        // 40 of the 256 values of r become 0 (0 to 39) and another 40 become 255 (216 to 255).
        b = r < 40 ? 0 : r > 215 ? 255 : (unsigned char)r;
    }
    return bytes;
}

struct SizeCase {
    int sw, sh, dw, dh;
};

// Besides plain growing and shrinking, the list has single texels, single rows and columns, an
// unchanged size, and cases that grow along one axis while shrinking along the other.
const SizeCase Sizes[] = {
    {2, 1, 4, 1},       {1, 1, 1, 1},     {1, 1, 5, 3},     {5, 3, 1, 1},   {1, 7, 4, 13},
    {7, 1, 13, 1},      {3, 3, 7, 7},     {7, 7, 3, 3},     {17, 9, 31, 5}, {31, 5, 17, 9},
    {16, 16, 32, 32},   {64, 48, 17, 11}, {5, 5, 5, 5},     {13, 2, 2, 13}, {1003, 3, 2047, 4},
    {2047, 2, 1003, 3}, {3, 1001, 2, 2999}, {640, 1, 3001, 1},
};

TEST(ImageResizeTest, BilinearMatchesTheFormulaForEverySizeAndChannelCount)
{
    // The seed advances with every size and channel count, so each case has its own noise and a
    // failing one repeats identically on the next run.
    uint32_t seed = 1;
    for (const SizeCase& s : Sizes) {
        for (int channels : {1, 3, 4}) {
            const auto src = Noise(size_t(s.sw) * size_t(s.sh) * size_t(channels), seed++);
            const auto expected = ReferenceBilinear(src, s.sw, s.sh, s.dw, s.dh, channels);
            // The 0xA5 fill makes a byte that ResizeImage leaves unwritten differ from the
            // expected one, barring a chance match.
            std::vector<unsigned char> dst(expected.size(), 0xA5);
            ASSERT_TRUE(ResizeImage(dst.data(), s.dw, s.dh, src.data(), s.sw, s.sh, channels));
            // The message below dereferences both iterators. That is fine because gtest evaluates
            // it only on failure, when neither iterator is at its end.
            const auto diff = std::mismatch(dst.begin(), dst.end(), expected.begin());
            EXPECT_TRUE(diff.first == dst.end())
                << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " x" << channels << ": byte "
                << (diff.first - dst.begin()) << " is " << int(*diff.first) << ", expected " << int(*diff.second);
        }
    }
}

TEST(ImageResizeTest, BilinearOfFlatWhiteStaysInRange)
{
    // 255 * fx + 255 * (1 - fx) may round just below 255; the bytes must still follow the formula.
    for (int channels : {1, 3, 4}) {
        const std::vector<unsigned char> src(size_t(9) * 7 * size_t(channels), 255);
        const auto expected = ReferenceBilinear(src, 9, 7, 23, 19, channels);
        std::vector<unsigned char> dst(expected.size());
        ASSERT_TRUE(ResizeImage(dst.data(), 23, 19, src.data(), 9, 7, channels));
        EXPECT_EQ(dst, expected) << channels;
    }
}

} // namespace

TEST(ImageResizeTest, SampleRGBBilinearCases)
{
    // 3 x 2 image, bottom row first: channel 0 holds 10 x (column + 1) + 100 x row.
    uint8_t image[2 * 3 * 3];
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            // Channel 0 comes to 10, 20, 30 in row 0 and 110, 120, 130 in row 1. Channel 1 is 21
            // in the middle column only, and channel 2 is constant.
            uint8_t* p = image + (r * 3 + c) * 3;
            p[0] = static_cast<uint8_t>(10 * (c + 1) + 100 * r);
            p[1] = static_cast<uint8_t>(c == 1 ? 21 : 0);
            p[2] = 255;
        }
    struct Case {
        float x, y;
        uint8_t r, g, b;
    };
    // Here pixel centres lie at halves, unlike in the resize formula above. So x = 1.0 weighs
    // columns 0 and 1 equally: (10 + 20) / 2 = 15, and 21 / 2 = 10.5 is cut to 10. A NaN
    // coordinate is expected to give the first column.
    const Case cases[] = {
        {0.5f, 0.5f, 10, 0, 255},     // first pixel centre
        {3.0f, 2.0f, 130, 0, 255},    // the far corner is the last pixel
        {1.0f, 0.5f, 15, 10, 255},    // half way between columns 0 and 1, truncated
        {1.5f, 1.0f, 70, 21, 255},    // half way between the rows
        {-50.0f, -9.0f, 10, 0, 255},  // clamped to the first pixel
        {1e9f, 1e9f, 130, 0, 255},    // far outside: clamped, no overflow
        {NAN, 0.5f, 10, 0, 255},
    };
    for (const Case& c : cases) {
        // The preset 1, 2, 3 matches none of the expected values, so a channel that is not written
        // fails.
        uint8_t out[3] = {1, 2, 3};
        SampleRGBBilinear(out, image, 3, 2, c.x, c.y);
        EXPECT_EQ(out[0], c.r) << c.x << "," << c.y;
        EXPECT_EQ(out[1], c.g) << c.x << "," << c.y;
        EXPECT_EQ(out[2], c.b) << c.x << "," << c.y;
    }
}
