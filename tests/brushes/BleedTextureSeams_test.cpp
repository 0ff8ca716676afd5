// Whole-image seam bleeding, and its window-by-window fallback, against the plain window
// loop of KernelReference.h: every texel, on random islands, for reaches and inner radii
// around the rounding and tie rules, on images wider than high and higher than wide;
// Escape keeping the texels processed.
#include "brushes/BleedTextureSeams.h"
#include "foundation/TWEMSystem.h"
#include "platform/KeyStates.h"
#include "tests/brushes/KernelReference.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace bleed_seams_test {

// Blobs of covered texels (255) on other values below 255, and distinct texel bytes.
struct SeamImage {
    int W, H;
    std::vector<uint8_t> Overdraw, RGB, Alpha;
    SeamImage(int w, int h, uint32_t seed)
        : W(w), H(h), Overdraw(size_t(w) * h), RGB(size_t(w) * h * 3), Alpha(size_t(w) * h)
    {
        std::mt19937 random(seed);
        for (auto& b : Overdraw) b = uint8_t(random() % 200);
        for (int blob = 0; blob < 6; ++blob) {
            const int cx = int(random() % uint32_t(w)), cy = int(random() % uint32_t(h)), r = 1 + int(random() % 4);
            for (int y = std::max(0, cy - r); y <= std::min(h - 1, cy + r); ++y)
                for (int x = std::max(0, cx - r); x <= std::min(w - 1, cx + r); ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) Overdraw[size_t(y) * w + x] = 255;
        }
        // Single covered texels make exact ties between rows and columns.
        for (int k = 0; k < 10; ++k) Overdraw[random() % Overdraw.size()] = 255;
        for (auto& b : RGB) b = uint8_t(random());
        for (auto& b : Alpha) b = uint8_t(random());
    }
};

} // namespace bleed_seams_test
using namespace bleed_seams_test;

TEST(BleedTextureSeams, EveryTexelMatchesThePlainWindowLoop)
{
    TestEngine engine;
    struct Size {
        int W, H;
    };
    const Size sizes[] = {{37, 23}, {19, 41}, {1, 9}, {9, 1}};
    const float outers[] = {0.0f, 0.4f, 0.5f, 1.0f, 2.0f, 2.4f, 2.5f, 5.0f, 16.0f, 1e6f};
    const float inners[] = {0.0f, 1.0f, 1.5f, 3.0f};
    for (const Size& size : sizes)
        for (const float outer : outers)
            for (const float inner : inners)
                for (int buffers = 0; buffers < 3; ++buffers) {
                    SCOPED_TRACE(testing::Message() << size.W << "x" << size.H << " outer " << outer << " inner "
                                                    << inner << " buffers " << buffers);
                    const SeamImage start(size.W, size.H, uint32_t(size.W * 131 + size.H));
                    SeamImage plain = start, fast = start;
                    const bool rgb = buffers != 2, alpha = buffers != 1;
                    kernel_reference::PlainSeamBleed(plain.Overdraw.data(), rgb ? plain.RGB.data() : nullptr,
                                                     alpha ? plain.Alpha.data() : nullptr, size.W, size.H, inner,
                                                     outer);
                    EXPECT_TRUE(BleedTextureSeams(fast.Overdraw.data(), rgb ? fast.RGB.data() : nullptr,
                                                  alpha ? fast.Alpha.data() : nullptr, size.W, size.H, inner, outer,
                                                  true));
                    ASSERT_EQ(fast.RGB, plain.RGB);
                    ASSERT_EQ(fast.Alpha, plain.Alpha);
                    SeamImage window = start;
                    EXPECT_TRUE(BleedTextureSeamsByWindow(window.Overdraw.data(), rgb ? window.RGB.data() : nullptr,
                                                          alpha ? window.Alpha.data() : nullptr, size.W, size.H, inner,
                                                          outer, true));
                    ASSERT_EQ(window.RGB, plain.RGB);
                    ASSERT_EQ(window.Alpha, plain.Alpha);
                }
}

TEST(BleedTextureSeams, TiesTakeTheLowerRowThenTheLeftColumn)
{
    TestEngine engine;
    // 3 x 3, centre uncovered. Covered above and below: the row before wins; left and
    // right in its own row: the left one.
    struct Case {
        std::vector<int> Covered;
        int Expected;
    };
    const Case cases[] = {{{1, 7}, 1}, {{3, 5}, 3}, {{5, 7}, 5}, {{0, 2, 6, 8}, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> overdraw(9, 0), alpha(9);
        for (int i = 0; i < 9; ++i) alpha[size_t(i)] = uint8_t(10 + i);
        for (int i : c.Covered) overdraw[size_t(i)] = 255;
        ASSERT_TRUE(BleedTextureSeams(overdraw.data(), nullptr, alpha.data(), 3, 3, 0.0f, 1.0f, false));
        EXPECT_EQ(alpha[4], 10 + c.Expected);
    }
}

TEST(BleedTextureSeams, EscapeStopsTheRunAndKeepsTheTexelsProcessed)
{
    TestEngine engine;
    const int w = 64, h = 64;
    SeamImage image(w, h, 7);
    const SeamImage start = image;
    platform::ScriptedKeyStates keys;
    platform::SetKeyStateSource(&keys);
    keys.Press(platform::Key::Escape);
    const bool done =
        BleedTextureSeams(image.Overdraw.data(), image.RGB.data(), image.Alpha.data(), w, h, 0.0f, 16.0f, true);
    // Without abortable the key is ignored.
    SeamImage whole = start;
    EXPECT_TRUE(
        BleedTextureSeams(whole.Overdraw.data(), whole.RGB.data(), whole.Alpha.data(), w, h, 0.0f, 16.0f, false));
    platform::SetKeyStateSource(nullptr);
    EXPECT_FALSE(done);
    // A prefix of the texels in scan order took their bled values, the rest kept theirs.
    size_t firstOld = 0;
    while (firstOld < image.Alpha.size() && image.Alpha[firstOld] == whole.Alpha[firstOld]) ++firstOld;
    EXPECT_LT(firstOld, image.Alpha.size()) << "the run went to the end";
    for (size_t i = firstOld; i < image.Alpha.size(); ++i) ASSERT_EQ(image.Alpha[i], start.Alpha[i]) << i;
}
