#include "foundation/ImageFiles.h"

#include "foundation/MemoryUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class ImageFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/vp-images-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        Folder = templ;
    }
    void TearDown() override { std::system(("rm -rf '" + Folder + "'").c_str()); }

    std::string Path(const char* name) const { return Folder + "/" + name; }

    void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // A bottom-up RGBA gradient whose every pixel differs.
    static std::vector<unsigned char> Gradient(int w, int h)
    {
        std::vector<unsigned char> px(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* p = &px[(size_t(y) * w + x) * 4];
                p[0] = (unsigned char)(x * 7);
                p[1] = (unsigned char)(y * 11);
                p[2] = (unsigned char)(x + y);
                p[3] = (unsigned char)(255 - y);
            }
        return px;
    }

    std::string Folder;
};

struct Loaded {
    unsigned char* Pixels = nullptr;
    int Width = 0, Height = 0;
    float Aspect = 0;
    ~Loaded() { MemFree(Pixels); }
};

} // namespace

TEST_F(ImageFilesTest, RGBARoundTripKeepsRowOrderAndAlpha)
{
    auto px = Gradient(13, 7);
    ASSERT_TRUE(SaveImageFile(Path("g.png"), px.data(), 13, 7, true));
    Loaded l;
    ASSERT_TRUE(LoadImageFile(Path("g.png"), l.Pixels, l.Width, l.Height, &l.Aspect, false, false));
    ASSERT_EQ(l.Width, 13);
    ASSERT_EQ(l.Height, 7);
    EXPECT_FLOAT_EQ(l.Aspect, 13.0f / 7.0f);
    EXPECT_EQ(0, std::memcmp(l.Pixels, px.data(), px.size()));

    Loaded rgb;
    ASSERT_TRUE(LoadImageFile(Path("g.png"), rgb.Pixels, rgb.Width, rgb.Height, nullptr, true, false));
    for (int i = 0; i < 13 * 7; ++i)
        ASSERT_EQ(0, std::memcmp(rgb.Pixels + i * 3, px.data() + i * 4, 3)) << "pixel " << i;
}

TEST_F(ImageFilesTest, LoadedSizesFollowTheClampAndPowerOfTwoRules)
{
    struct Case { int w, h; bool pow2; int ew, eh; } cases[] = {
        {1, 1, false, 2, 2},
        {300, 200, true, 512, 256},
        {300, 200, false, 300, 200},
        {20010, 3, false, 20000, 3},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> px(size_t(c.w) * c.h * 3, 90);
        ASSERT_TRUE(SaveImageFile(Path("s.png"), px.data(), c.w, c.h, false));
        Loaded l;
        ASSERT_TRUE(LoadImageFile(Path("s.png"), l.Pixels, l.Width, l.Height, nullptr, false, c.pow2));
        EXPECT_EQ(l.Width, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(l.Height, c.eh) << c.w << "x" << c.h;
        EXPECT_EQ(l.Pixels[0], 90);
    }
}

TEST_F(ImageFilesTest, HugeOrBrokenFilesAreRefusedWithoutTouchingTheOutputs)
{
    // A PNG signature and IHDR claiming 50000 x 50000: refused before decoding.
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13,
                                      'I', 'H', 'D', 'R', 0, 0, 0xC3, 0x50, 0, 0, 0xC3, 0x50,
                                      8, 6, 0, 0, 0, 0, 0, 0, 0};
    WriteBytes(Path("huge.png"), png);
    int w = 0, h = 0;
    ASSERT_TRUE(ReadImageFileSize(Path("huge.png"), w, h));
    EXPECT_EQ(w, 50000);

    WriteBytes(Path("junk.png"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    for (const char* name : {"huge.png", "junk.png", "missing.png"}) {
        unsigned char* pixels = reinterpret_cast<unsigned char*>(0x1);
        int lw = 77, lh = 88;
        EXPECT_FALSE(LoadImageFile(Path(name), pixels, lw, lh, nullptr, false, false)) << name;
        EXPECT_EQ(pixels, reinterpret_cast<unsigned char*>(0x1));
        EXPECT_EQ(lw, 77);
        EXPECT_EQ(lh, 88);
    }
}

TEST_F(ImageFilesTest, HeaderSizesOfSeveralFormats)
{
    struct Case { const char* name; std::vector<unsigned char> bytes; int w, h; } cases[] = {
        {"a.gif", {'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0xC8, 0x00}, 300, 200},
        {"a.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0x10, 0, 0, 0, 0xF6, 0xFF, 0xFF, 0xFF}, 16, 10},
        {"a.pgm", {'P', '5', '\n', '#', ' ', 'c', '\n', '4', '0', ' ', '3', '0', '\n'}, 40, 30},
        {"a.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0, 0x20, 0, 0x40}, 64, 32},
    };
    for (const Case& c : cases) {
        WriteBytes(Path(c.name), c.bytes);
        int w = 0, h = 0;
        ASSERT_TRUE(ReadImageFileSize(Path(c.name), w, h)) << c.name;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
    }
}

TEST(ImageResizeTest, BilinearSamplesFromTheCornerWithoutHalfPixelOffset)
{
    const unsigned char src[2] = {0, 255};
    unsigned char dst[4] = {};
    ASSERT_TRUE(ResizeImage(dst, 4, 1, src, 2, 1, 1));
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], 127);
    EXPECT_EQ(dst[2], 255);
    EXPECT_EQ(dst[3], 255);
}

TEST(ImageResizeTest, NearestPicksTruncatedSourcePixels)
{
    const unsigned char src[3 * 3] = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    unsigned char dst[5 * 3] = {};
    ASSERT_TRUE(ResizeImageNearest(dst, 5, 1, src, 3, 1, 3));
    const unsigned char expected[5] = {1, 1, 2, 2, 3};
    for (int j = 0; j < 5; ++j) EXPECT_EQ(dst[j * 3], expected[j]) << j;
}

TEST(ImageResizeTest, UnsupportedChannelCountIsRefused)
{
    unsigned char src[8] = {}, dst[8] = {};
    EXPECT_FALSE(ResizeImage(dst, 2, 2, src, 2, 2, 2));
    EXPECT_FALSE(ResizeImageNearest(dst, 2, 2, src, 2, 2, 5));
}

TEST_F(ImageFilesTest, MaskColourBecomesTransparentUnlessRGBOnly)
{
    // An XPM with a transparent colour loads with a mask, as a paletted GIF does.
    const char* xpm =
        "/* XPM */\nstatic const char* t[] = {\n\"3 2 2 1\",\n\"  c None\",\n\"r c #FF0000\",\n"
        "\"r r\",\n\" rr\"};\n";
    std::vector<unsigned char> bytes(xpm, xpm + std::strlen(xpm));
    WriteBytes(Path("m.xpm"), bytes);
    Loaded l;
    ASSERT_TRUE(LoadImageFile(Path("m.xpm"), l.Pixels, l.Width, l.Height, nullptr, false, false));
    ASSERT_EQ(l.Width, 3);
    ASSERT_EQ(l.Height, 2);
    // Bottom-up: buffer row 0 is the file's last row " rr".
    const int expectedAlpha[6] = {0, 255, 255, 255, 0, 255};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(l.Pixels[i * 4 + 3], expectedAlpha[i]) << i;
    EXPECT_EQ(l.Pixels[1 * 4 + 0], 255);
}

TEST_F(ImageFilesTest, CleanNetpbmFilesStillLoad)
{
    auto px = Gradient(5, 3);
    std::vector<unsigned char> rgb;
    for (size_t i = 0; i < px.size(); i += 4) rgb.insert(rgb.end(), px.begin() + long(i), px.begin() + long(i) + 3);
    ASSERT_TRUE(SaveImageFile(Path("g.ppm"), rgb.data(), 5, 3, false));
    Loaded l;
    ASSERT_TRUE(LoadImageFile(Path("g.ppm"), l.Pixels, l.Width, l.Height, nullptr, true, false));
    ASSERT_EQ(l.Width, 5);
    EXPECT_EQ(0, std::memcmp(l.Pixels, rgb.data(), rgb.size()));

    // A comment between the fields is part of a clean header.
    const char text[] = "P5\n# made by hand\n2 2\n255\n\x01\x02\x03\x04";
    WriteBytes(Path("c.pgm"), std::vector<unsigned char>(text, text + sizeof text - 1));
    Loaded grey;
    ASSERT_TRUE(LoadImageFile(Path("c.pgm"), grey.Pixels, grey.Width, grey.Height, nullptr, true, false));
    EXPECT_EQ(grey.Width, 2);
}
