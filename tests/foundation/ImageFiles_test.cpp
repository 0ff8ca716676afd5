/*
 * Exercises loading, saving, measuring and resizing of images, in files and in memory. Inputs are
 * hand-made bytes, TIFFs written through libtiff, fixtures that hold one small picture in many
 * encodings, and the output of the saver itself. Pixel buffers run bottom row first, with four
 * channels or, on request, three, so comparisons with top-first data flip the row. Tests on the
 * ImageFilesTest fixture write into a temporary folder of their own, and Loaded frees the pixels a
 * load returns.
 */
#include "foundation/ImageFiles.h"

#include "foundation/MemoryUtils.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class ImageFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/vp-images-XXXXXX";
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // Folder can only be taken from it afterwards.
        ASSERT_NE(mkdtemp(templ), nullptr);
        Folder = templ;
    }
    void TearDown() override { std::system(("rm -rf '" + Folder + "'").c_str()); }

    std::string Path(const char* name) const { return Folder + "/" + name; }

    void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // An ASSERT in a helper leaves only the helper; the calling test carries on and fails
        // where it uses the file.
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
                // Red follows the column and green the row, so a swapped or mirrored axis shows.
                // With w = 13, the pixel at x = 2, y = 1 starts at byte (13 + 2) * 4 = 60.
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

// Owns the pixels of one load. It must not be copied, since both destructors would free the same
// block, and the tests use a fresh one for each load.
struct Loaded {
    unsigned char* Pixels = nullptr;
    int Width = 0, Height = 0;
    float Aspect = 0;
    ~Loaded() { MemFree(Pixels); }
};

// A PNG signature and IHDR (8-bit RGB) with its CRC: a header libpng accepts.
std::vector<unsigned char> Png(uint32_t w, uint32_t h)
{
    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // PNG stores numbers with the high byte first: 50000 is 0xC350 and becomes 0, 0, 0xC3, 0x50.
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b.push_back((unsigned char)(v >> s));
    b.insert(b.end(), {8, 2, 0, 0, 0});
    uint32_t crc = 0xFFFFFFFFu;
    // The checksum covers the chunk type and data but not the length before them, hence the start
    // at byte 12, the 'I' of IHDR.
    for (size_t i = 12; i < b.size(); ++i) {
        crc ^= b[i];
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int s = 24; s >= 0; s -= 8) b.push_back((unsigned char)(crc >> s));
    return b;
}

void PutLE(std::vector<unsigned char>& b, uint32_t v, int bytes)
{
    // Low byte first, as GIF and BMP store numbers: 300 in two bytes is 0x2C, 0x01. A negative
    // height passed as uint32_t keeps its two's complement bytes.
    for (int i = 0; i < bytes; ++i) b.push_back((unsigned char)(v >> (8 * i)));
}

// A GIF89a logical screen descriptor without a colour table.
std::vector<unsigned char> Gif(int w, int h)
{
    std::vector<unsigned char> b = {'G', 'I', 'F', '8', '9', 'a'};
    PutLE(b, uint32_t(w), 2);
    PutLE(b, uint32_t(h), 2);
    b.insert(b.end(), {0, 0, 0});
    return b;
}

// A BMP file header and 40-byte DIB header, no pixels.
std::vector<unsigned char> BmpHeader(int w, int h, int bpp)
{
    std::vector<unsigned char> b = {'B', 'M'};
    // 54 is the 14-byte file header plus the 40-byte DIB header. It serves here as the file size
    // and two fields later as the offset of the pixels.
    PutLE(b, 54, 4);
    PutLE(b, 0, 4);
    PutLE(b, 54, 4);
    PutLE(b, 40, 4);
    PutLE(b, uint32_t(w), 4);
    PutLE(b, uint32_t(h), 4);
    PutLE(b, 1, 2);
    PutLE(b, uint32_t(bpp), 2);
    for (int i = 0; i < 6; ++i) PutLE(b, 0, 4);
    return b;
}

} // namespace

TEST_F(ImageFilesTest, RGBARoundTripKeepsRowOrderAndAlpha)
{
    auto px = Gradient(13, 7);
    ASSERT_TRUE(SaveImageFile(Path("g.png"), px.data(), 13, 7, true));
    Loaded l;
    // The last two arguments ask for three channels without alpha and for sides that are powers of
    // two.
    ASSERT_TRUE(LoadImageFile(Path("g.png"), l.Pixels, l.Width, l.Height, &l.Aspect, false, false));
    ASSERT_EQ(l.Width, 13);
    ASSERT_EQ(l.Height, 7);
    EXPECT_FLOAT_EQ(l.Aspect, 13.0f / 7.0f);
    EXPECT_EQ(0, std::memcmp(l.Pixels, px.data(), px.size()));

    Loaded rgb;
    // Colours must come back as stored, not blended by alpha, which runs from 255 in row 0 down to
    // 249 in row 6.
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
    // Sides below 2 grow to 2 and sides above 20000 shrink to it, each side on its own, so the
    // height of 3 stays. With the power-of-two flag sides go up to the next power: 300 to 512 and
    // 200 to 256.
    for (const Case& c : cases) {
        std::vector<unsigned char> px(size_t(c.w) * c.h * 3, 90);
        ASSERT_TRUE(SaveImageFile(Path("s.png"), px.data(), c.w, c.h, false));
        Loaded l;
        ASSERT_TRUE(LoadImageFile(Path("s.png"), l.Pixels, l.Width, l.Height, nullptr, false, c.pow2));
        EXPECT_EQ(l.Width, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(l.Height, c.eh) << c.w << "x" << c.h;
        // A picture of one value keeps that value through any resampling, so this holds for the
        // resized cases too.
        EXPECT_EQ(l.Pixels[0], 90);
    }
}

TEST_F(ImageFilesTest, HugeOrBrokenFilesAreRefusedWithoutTouchingTheOutputs)
{
    // Headers claiming more pixels than the budget: the size is reported, the image refused.
    struct Case { const char* name; std::vector<unsigned char> bytes; int w, h; } huge[] = {
        {"huge.png", Png(50000, 50000), 50000, 50000},
        {"huge.gif", Gif(20001, 20000), 20001, 20000},
        {"huge.bmp", BmpHeader(40000, 10001, 24), 40000, 10001},
    };
    // The GIF claims 400,020,000 pixels and the BMP 400,040,000, while the PNG claims
    // 2,500,000,000. Reading the size needs only the header, so it must succeed and give the
    // numbers unclamped.
    for (const Case& c : huge) {
        WriteBytes(Path(c.name), c.bytes);
        int w = 0, h = 0;
        ASSERT_TRUE(ReadImageFileSize(Path(c.name), w, h)) << c.name;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
    }

    WriteBytes(Path("junk.png"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    for (const char* name : {"huge.png", "huge.gif", "huge.bmp", "junk.png", "missing.png"}) {
        // Values that no load would return. A refused load must neither write to the outputs nor
        // free the pointer it was given, so a caller can keep its earlier image.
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
        {"a.gif", Gif(300, 200), 300, 200},
        {"a.bmp", BmpHeader(16, -10, 24), 16, 10},
        {"a.pgm", {'P', '5', '\n', '#', ' ', 'c', '\n', '4', '0', ' ', '3', '0', '\n', '2', '5', '5', '\n'}, 40, 30},
        {"a.png", Png(70000, 3), 70000, 3},
    };
    // The BMP stores a height of -10, which marks rows stored top first, and the reported size
    // drops the sign. A width of 70000 is reported as it stands, although loading would limit it.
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
    // The step is 2 / 4 = 0.5 source pixels. Target 1 samples at 0.5 and gives 127.5, cut to 127;
    // target 2 samples at 1; target 3 at 1.5 has no right neighbour and takes the edge pixel.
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
    // Target j reads source pixel j * 3 / 5 cut to a whole number: 0, 0.6, 1.2, 1.8 and 2.4 become
    // 0, 0, 1, 1 and 2.
    ASSERT_TRUE(ResizeImageNearest(dst, 5, 1, src, 3, 1, 3));
    const unsigned char expected[5] = {1, 1, 2, 2, 3};
    for (int j = 0; j < 5; ++j) EXPECT_EQ(dst[j * 3], expected[j]) << j;
}

TEST(ImageResizeTest, UnsupportedChannelCountIsRefused)
{
    unsigned char src[8] = {}, dst[8] = {};
    EXPECT_FALSE(ResizeImage(dst, 2, 2, src, 2, 2, 2));
    // Five channels would need 20 bytes and the buffers have 8, so the refusal must come before
    // any pixel is touched.
    EXPECT_FALSE(ResizeImageNearest(dst, 2, 2, src, 2, 2, 5));
}

TEST_F(ImageFilesTest, MaskColourBecomesTransparentUnlessRGBOnly)
{
    // An XPM with a transparent colour loads with a mask, as a paletted GIF does.
    const char* xpm =
        "/* XPM */\nstatic const char* t[] = {\n\"3 2 2 1\",\n\"  c None\",\n\"r c #FF0000\",\n"
        "\"r r\",\n\" rr\"};\n";
    // The first string of the XPM gives width, height, number of colours and characters per pixel,
    // so a blank in a row is a transparent pixel and r a red one.
    std::vector<unsigned char> bytes(xpm, xpm + std::strlen(xpm));
    WriteBytes(Path("m.xpm"), bytes);
    Loaded l;
    ASSERT_TRUE(LoadImageFile(Path("m.xpm"), l.Pixels, l.Width, l.Height, nullptr, false, false));
    ASSERT_EQ(l.Width, 3);
    ASSERT_EQ(l.Height, 2);
    // Bottom-up: buffer row 0 is the file's last row " rr".
    const int expectedAlpha[6] = {0, 255, 255, 255, 0, 255};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(l.Pixels[i * 4 + 3], expectedAlpha[i]) << i;
    // Pixel 1 is the first opaque one in buffer row 0; its full red shows that the mask affects
    // alpha alone.
    EXPECT_EQ(l.Pixels[1 * 4 + 0], 255);
}

TEST_F(ImageFilesTest, CleanNetpbmFilesStillLoad)
{
    auto px = Gradient(5, 3);
    std::vector<unsigned char> rgb;
    // PPM has no alpha, so every fourth byte is dropped and the 45 remaining bytes can be compared
    // directly with a three-channel load.
    for (size_t i = 0; i < px.size(); i += 4) rgb.insert(rgb.end(), px.begin() + long(i), px.begin() + long(i) + 3);
    ASSERT_TRUE(SaveImageFile(Path("g.ppm"), rgb.data(), 5, 3, false));
    Loaded l;
    ASSERT_TRUE(LoadImageFile(Path("g.ppm"), l.Pixels, l.Width, l.Height, nullptr, true, false));
    ASSERT_EQ(l.Width, 5);
    EXPECT_EQ(0, std::memcmp(l.Pixels, rgb.data(), rgb.size()));

    // A comment between the fields is part of a clean header.
    const char text[] = "P5\n# made by hand\n2 2\n255\n\x01\x02\x03\x04";
    // The - 1 drops the string's closing zero, so the file ends exactly with its four pixels.
    WriteBytes(Path("c.pgm"), std::vector<unsigned char>(text, text + sizeof text - 1));
    Loaded grey;
    ASSERT_TRUE(LoadImageFile(Path("c.pgm"), grey.Pixels, grey.Width, grey.Height, nullptr, true, false));
    EXPECT_EQ(grey.Width, 2);
}

namespace {

// The 5 x 4 picture every file in tests/data/images/ was made from, top row first.
const unsigned char Picture[4][5][3] = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {10, 20, 30}},
    {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {1, 2, 3}, {200, 100, 50}},
    {{9, 9, 9}, {80, 90, 100}, {0, 128, 255}, {255, 0, 255}, {33, 66, 99}},
    {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}},
};

std::string ImageFixture(const char* name)
{
    std::string path = VP_TEST_DATA_DIR;
    return path.append("/images/").append(name);
}

// The largest and the mean difference of any channel from the picture (grey: from its luma
// as netpbm computes it); alpha must be 255.
struct Difference { int Largest = 0; double Mean = 0; };

// Expects a 5 x 4 buffer with four channels and does not check this, so callers test the size
// first.
Difference DifferenceFromPicture(const Loaded& l, bool grey)
{
    Difference d;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            // Flips the row: the picture's top row, y = 0, is buffer row 3 and starts at byte 60.
            const unsigned char* p = l.Pixels + ((3 - y) * 5 + x) * 4;
            const unsigned char* e = Picture[y][x];
            const int luma = int(0.299 * e[0] + 0.587 * e[1] + 0.114 * e[2] + 0.5);
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(p[c] - (grey ? luma : e[c]));
                d.Largest = std::max(d.Largest, diff);
                // Divided by the 60 samples (20 pixels of three channels) as it adds up, so Mean
                // needs no final step.
                d.Mean += diff / 60.0;
            }
            // Missing alpha counts as a colour error, so a limit of 0 also demands that every
            // pixel is opaque.
            d.Largest = std::max(d.Largest, 255 - p[3]);
        }
    return d;
}

} // namespace

TEST(ImageFileVariantsTest, EveryVariantDecodesToThePicture)
{
    // Lossless files give the picture exactly (grey ones its luma, within rounding); lossy
    // ones (JPEG, and CMYK through netpbm's conversion) come near it on average.
    struct Case { const char* file; bool grey; int largest; double mean; } cases[] = {
        {"rgb.png", false, 0, 0}, {"interlace.png", false, 0, 0}, {"rgb16.png", false, 0, 0},
        {"grey.png", true, 1, 1}, {"rgb.tif", false, 0, 0}, {"lzw.tif", false, 0, 0}, {"lzwpred.tif", false, 0, 0},
        {"zip.tif", false, 0, 0}, {"tiled.tif", false, 0, 0}, {"packbits.tif", false, 0, 0},
        {"separate.tif", false, 0, 0}, {"grey.tif", true, 1, 1}, {"rgb.bmp", false, 0, 0}, {"os2.bmp", false, 0, 0},
        {"rgb.tga", false, 0, 0}, {"rle.tga", false, 0, 0}, {"greyrle.tga", true, 1, 1}, {"rgb.pcx", false, 0, 0},
        {"plain.ppm", false, 0, 0}, {"raw.ppm", false, 0, 0}, {"grey.pgm", true, 1, 1}, {"plain.pgm", true, 1, 1},
        {"rgb.jpg", false, 255, 50}, {"grey.jpg", true, 255, 10}, {"jpeg.tif", false, 255, 50},
        {"cmyk.tif", false, 64, 20},
    };
    // A largest difference of 255 rules nothing out, so for the JPEG cases the mean is the real
    // limit.
    for (const Case& c : cases) {
        Loaded l;
        ASSERT_TRUE(LoadImageFile(ImageFixture(c.file), l.Pixels, l.Width, l.Height, nullptr, false, false)) << c.file;
        ASSERT_EQ(l.Width, 5) << c.file;
        ASSERT_EQ(l.Height, 4) << c.file;
        const Difference d = DifferenceFromPicture(l, c.grey);
        EXPECT_LE(d.Largest, c.largest) << c.file;
        EXPECT_LE(d.Mean, c.mean) << c.file;
        int w = 0, h = 0;
        // The header reader and the full decoder must agree on the size of each variant.
        EXPECT_TRUE(ReadImageFileSize(ImageFixture(c.file), w, h) && w == 5 && h == 4) << c.file;
    }
}

TEST_F(ImageFilesTest, JpegCodingsOfTheSameDataDecodeAlike)
{
    // rgb.jpg.ppm holds what libjpeg's own tool decodes from rgb.jpg, top row first; the
    // progressive, arithmetic and restart-marker copies hold the same coefficients.
    std::FILE* f = std::fopen(ImageFixture("rgb.jpg.ppm").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char reference[60];
    // The samples are the last 5 * 4 * 3 = 60 bytes, so seeking from the end avoids parsing the
    // header. The result is kept and checked only after fclose, so a failure does not leave the
    // file open.
    const bool read = std::fseek(f, -60, SEEK_END) == 0 && std::fread(reference, 1, 60, f) == 60;
    std::fclose(f);
    ASSERT_TRUE(read);
    // Also a copy without its end marker, as some writers leave it.
    std::vector<unsigned char> jpeg(1 << 12);
    f = std::fopen(ImageFixture("rgb.jpg").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The end marker of a JPEG is two bytes long, and cutting them leaves all the image data in
    // place.
    jpeg.resize(std::fread(jpeg.data(), 1, jpeg.size(), f) - 2);
    std::fclose(f);
    const std::string noEnd = Path("no-end-marker.jpg");
    f = std::fopen(noEnd.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(jpeg.data(), 1, jpeg.size(), f);
    std::fclose(f);
    for (const std::string& file : {ImageFixture("rgb.jpg"), ImageFixture("prog.jpg"), ImageFixture("arith.jpg"),
                                    ImageFixture("restart.jpg"), noEnd}) {
        Loaded l;
        ASSERT_TRUE(LoadImageFile(file, l.Pixels, l.Width, l.Height, nullptr, true, false)) << file;
        // The reference is top row first and the buffer bottom row first, with 15 bytes to a row.
        // Equality is exact because the same coefficients go through the same decoding steps,
        // whatever coding carried them.
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(0, std::memcmp(l.Pixels + (3 - y) * 15, reference + y * 15, 15)) << file << " row " << y;
    }
}

TEST(ImageFileVariantsTest, PalettedVariantsAgreeWithThePng)
{
    Loaded png;
    ASSERT_TRUE(LoadImageFile(ImageFixture("palette.png"), png.Pixels, png.Width, png.Height, nullptr, false, false));
    for (const char* file : {"p8.bmp", "p4.bmp", "p8.pcx", "cmap.tga", "cmaprle.tga", "rgb.gif", "interlace.gif",
                             "rgb.xpm", "rgb.ico", "old.ico"}) {
        Loaded l;
        ASSERT_TRUE(LoadImageFile(ImageFixture(file), l.Pixels, l.Width, l.Height, nullptr, false, false)) << file;
        ASSERT_EQ(l.Width, 5) << file;
        ASSERT_EQ(l.Height, 4) << file;
        // Compares all 80 bytes, alpha included, so each variant must match the PNG in opacity as
        // well as colour.
        EXPECT_EQ(0, std::memcmp(l.Pixels, png.Pixels, 5 * 4 * 4)) << file;
    }
}

TEST(ImageFileVariantsTest, TransparencyBecomesAlpha)
{
    // Each file marks the colour of the top-left pixel (red, or what quantising made of it)
    // transparent; grey+alpha and RGBA carry alpha 128 everywhere.
    struct Case { const char* file; bool keyed; } cases[] = {
        {"trns.png", true}, {"palette_trns.png", true}, {"trans.gif", true}, {"rgba.png", false},
        {"greyalpha.png", false},
    };
    for (const Case& c : cases) {
        Loaded l;
        ASSERT_TRUE(LoadImageFile(ImageFixture(c.file), l.Pixels, l.Width, l.Height, nullptr, false, false)) << c.file;
        // Pixel 15 is column 0 of buffer row 3, the top-left corner of the picture.
        const unsigned char* key = l.Pixels + 15 * 4;
        for (int i = 0; i < 20; ++i) {
            const unsigned char* p = l.Pixels + i * 4;
            const bool keyed = std::memcmp(p, key, 3) == 0;
            // In a keyed file, transparency goes by colour: every pixel with the key's colour gets
            // alpha 0, not the corner alone, and the others get 255.
            EXPECT_EQ(p[3], c.keyed ? (keyed ? 0 : 255) : 128) << c.file << " pixel " << i;
        }
        Loaded rgb;
        ASSERT_TRUE(LoadImageFile(ImageFixture(c.file), rgb.Pixels, rgb.Width, rgb.Height, nullptr, true, false));
        // Dropping alpha must leave the colours alone, also those under transparent pixels.
        for (int i = 0; i < 20; ++i) ASSERT_EQ(0, std::memcmp(rgb.Pixels + i * 3, l.Pixels + i * 4, 3)) << c.file;
    }
}

namespace {

// One-row RGBA TIFF written by libtiff directly, its fourth sample marked as given.
void WriteRgbaTiff(const std::string& path, const std::vector<unsigned char>& texels, uint16_t extra)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    // The width follows from the data, four bytes to a texel: 12 bytes make a row of 3.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(texels.size() / 4));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(1));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    // TIFFWriteScanline takes a pointer to non-const data, so it gets a copy of the row.
    std::vector<unsigned char> row = texels;
    ASSERT_EQ(TIFFWriteScanline(t, row.data(), 0, 0), 1);
    // Closing writes the directory; before that the file cannot be read back.
    TIFFClose(t);
}

} // namespace

TEST_F(ImageFilesTest, TiffAlphaKeepsStraightColourBothWays)
{
    // Written by another program: unassociated alpha keeps its colour; associated alpha is
    // divided out; a fourth sample marked unspecified (as older saves did) is alpha too.
    struct Case { uint16_t extra; std::vector<unsigned char> stored, loaded; } cases[] = {
        {EXTRASAMPLE_UNASSALPHA, {14, 0, 0, 10, 200, 100, 50, 0, 1, 2, 3, 255}, {14, 0, 0, 10, 200, 100, 50, 0, 1, 2, 3, 255}},
        {EXTRASAMPLE_ASSOCALPHA, {7, 0, 64, 128, 0, 0, 0, 0, 1, 2, 3, 255}, {14, 0, 128, 128, 0, 0, 0, 0, 1, 2, 3, 255}},
        {EXTRASAMPLE_UNSPECIFIED, {14, 0, 0, 10, 9, 9, 9, 200, 1, 2, 3, 255}, {14, 0, 0, 10, 9, 9, 9, 200, 1, 2, 3, 255}},
    };
    // In the associated case 7 * 255 / 128 = 13.9 becomes 14 and 64 * 255 / 128 = 127.5 becomes
    // 128. A texel with alpha 0 cannot be divided and stays 0.
    for (const Case& c : cases) {
        WriteRgbaTiff(Path("other.tif"), c.stored, c.extra);
        Loaded l;
        ASSERT_TRUE(LoadImageFile(Path("other.tif"), l.Pixels, l.Width, l.Height, nullptr, false, false));
        ASSERT_EQ(l.Width, 3);
        // Resampled to two rows of the same texels.
        EXPECT_EQ(0, std::memcmp(l.Pixels, c.loaded.data(), 12)) << "extra samples " << c.extra;
    }

    // Written by us: the fourth sample is declared unassociated alpha and reads back exactly.
    const std::vector<unsigned char> px = {14, 0, 0, 10, 255, 255, 255, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    // At 2 x 2 the picture already meets the smallest loaded size, so no resampling blurs the
    // exact comparison at the end.
    ASSERT_TRUE(SaveImageFile(Path("ours.tif"), px.data(), 2, 2, true));
    // The tag is read through libtiff because the loader accepts an unspecified fourth sample as
    // alpha too, so loading alone could not show which kind was written.
    TIFF* t = TIFFOpen(Path("ours.tif").c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint16_t count = 0, *info = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &info));
    ASSERT_EQ(count, 1);
    // The array behind info belongs to the open TIFF, so it must be read before TIFFClose.
    EXPECT_EQ(info[0], EXTRASAMPLE_UNASSALPHA);
    TIFFClose(t);
    Loaded back;
    ASSERT_TRUE(LoadImageFile(Path("ours.tif"), back.Pixels, back.Width, back.Height, nullptr, false, false));
    EXPECT_EQ(0, std::memcmp(back.Pixels, px.data(), px.size()));
}

TEST_F(ImageFilesTest, GifFrameSitsInTheScreenAndItsTransparentIndexBecomesAlpha)
{
    // A 4 x 3 screen, a 2 x 1 frame at (1, 1) of indices 3 (transparent) and 1.
    const std::vector<unsigned char> gif = {
        'G', 'I', 'F', '8', '9', 'a', 4, 0, 3, 0, 0x81, 0, 0,
        0, 0, 0, 200, 10, 20, 0, 0, 255, 50, 60, 70,            // colours 0..3
        0x21, 0xF9, 4, 1, 0, 0, 3, 0,                           // transparent index 3
        0x2C, 1, 0, 1, 0, 2, 0, 1, 0, 0,                        // frame
        2, 2, 0x5C, 0x0A, 0, 0x3B};                             // LZW: clear, 3, 1, end
    WriteBytes(Path("f.gif"), gif);
    Loaded l;
    ASSERT_TRUE(LoadImageFile(Path("f.gif"), l.Pixels, l.Width, l.Height, nullptr, false, false));
    ASSERT_EQ(l.Width, 4);
    ASSERT_EQ(l.Height, 3);
    // Buffer row 1 is the screen's middle row; the rest of the screen is transparent.
    for (int i = 0; i < 12; ++i) {
        // Pixel i is column i % 4 of buffer row i / 4, so the frame's two pixels are 5, the
        // transparent one, and 6, the only opaque one.
        const unsigned char* p = l.Pixels + i * 4;
        if (i == 6) EXPECT_EQ(std::vector<unsigned char>(p, p + 4), (std::vector<unsigned char>{200, 10, 20, 255}));
        else EXPECT_EQ(p[3], 0) << i;
    }
    // A transparent pixel keeps the colour of its palette entry; only its alpha changes.
    EXPECT_EQ(std::vector<unsigned char>(l.Pixels + 5 * 4, l.Pixels + 5 * 4 + 3), (std::vector<unsigned char>{50, 60, 70}));
}

TEST_F(ImageFilesTest, TruncatedFilesAreRefusedWithoutTouchingTheOutputs)
{
    // Each fixture cut inside its pixel data (or its directory) and inside its header.
    for (const char* file : {"rgb.png", "interlace.png", "rgb.jpg", "prog.jpg", "rgb.tif", "lzw.tif", "rgb.gif",
                             "rgb.bmp", "rle8.bmp", "rgb.tga", "rle.tga", "rgb.pcx", "p8.pcx", "raw.ppm",
                             "plain.pgm", "rgb.xpm", "rgb.ico"}) {
        std::FILE* f = std::fopen(ImageFixture(file).c_str(), "rb");
        ASSERT_NE(f, nullptr) << file;
        // Must hold a whole fixture, since the cut lengths below are fractions of what was read.
        std::vector<unsigned char> bytes(1 << 16);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        const std::string name = std::string("cut-") + file;
        // A JPEG that lacks only its end marker has to load, as tested above, while one cut inside
        // its data has to fail. Refusing or accepting by the marker alone would break one of the
        // two tests.
        for (size_t keep : {bytes.size() / 2, bytes.size() / 4, size_t(10)}) {
            WriteBytes(Path(name.c_str()), std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(keep)));
            unsigned char* pixels = reinterpret_cast<unsigned char*>(0x1);
            int w = 77, h = 88;
            EXPECT_FALSE(LoadImageFile(Path(name.c_str()), pixels, w, h, nullptr, false, false)) << file << " " << keep;
            EXPECT_EQ(pixels, reinterpret_cast<unsigned char*>(0x1));
            EXPECT_EQ(w, 77);
        }
    }
}

TEST_F(ImageFilesTest, EveryWrittenFormatReadsBack)
{
    std::vector<unsigned char> rgb;
    // Rows are added from the last to the first because the saver takes its pixels bottom row
    // first.
    for (int y = 3; y >= 0; --y)
        for (int x = 0; x < 5; ++x) rgb.insert(rgb.end(), Picture[y][x], Picture[y][x] + 3);
    // Lossless formats give the picture back exactly (GIF too: it has few colours); the
    // toolkit's icon writer moves dark colours a little; JPEG within its loss.
    struct Case { const char* name; int largest; } cases[] = {
        {"w.png", 0}, {"w.tif", 0}, {"w.bmp", 0}, {"w.tga", 0}, {"w.pcx", 0}, {"w.ppm", 0},
        {"w.xpm", 0}, {"w.gif", 0}, {"w.ico", 4}, {"w.jpg", 255},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SaveImageFile(Path(c.name), rgb.data(), 5, 4, false)) << c.name;
        int w = 0, h = 0;
        EXPECT_TRUE(ReadImageFileSize(Path(c.name), w, h) && w == 5 && h == 4) << c.name;
        Loaded l;
        ASSERT_TRUE(LoadImageFile(Path(c.name), l.Pixels, l.Width, l.Height, nullptr, false, false)) << c.name;
        ASSERT_EQ(l.Width, 5) << c.name;
        ASSERT_EQ(l.Height, 4) << c.name;
        const Difference d = DifferenceFromPicture(l, false);
        EXPECT_LE(d.Largest, c.largest) << c.name;
        // This only matters for the JPEG: the other cases already have a largest difference of 4
        // or less.
        EXPECT_LE(d.Mean, 50) << c.name;
    }
}

TEST_F(ImageFilesTest, GifWritingQuantisesManyColoursAndKeepsTransparency)
{
    // 300 colours: quantised, near the original; alpha below half becomes transparent.
    const int w = 20, h = 15;
    std::vector<unsigned char> px(size_t(w) * h * 4);
    // Every seventh pixel is transparent, 43 in all, which leaves 257 opaque ones. Their colours
    // all differ: red repeats only after 256 pixels, where green has moved by 128. A GIF table
    // holds 256 colours, so some must be merged.
    for (int i = 0; i < w * h; ++i) {
        unsigned char* p = &px[size_t(i) * 4];
        p[0] = (unsigned char)(i * 37);
        p[1] = (unsigned char)(i / 2);
        p[2] = (unsigned char)(255 - i / 3);
        p[3] = i % 7 == 0 ? 0 : 255;
    }
    ASSERT_TRUE(SaveImageFile(Path("q.gif"), px.data(), w, h, true));
    Loaded l;
    ASSERT_TRUE(LoadImageFile(Path("q.gif"), l.Pixels, l.Width, l.Height, nullptr, false, false));
    ASSERT_EQ(l.Width, w);
    ASSERT_EQ(l.Height, h);
    for (int i = 0; i < w * h; ++i) {
        const unsigned char* p = &px[size_t(i) * 4];
        const unsigned char* q = l.Pixels + size_t(i) * 4;
        ASSERT_EQ(q[3], p[3]) << i;
        // Colours are compared for opaque pixels only, since a GIF marks transparency with one
        // palette index and the colour beneath is lost.
        if (p[3]) {
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(q[c], p[c], 64) << i;
        }
    }
}

TEST_F(ImageFilesTest, AFailedSaveLeavesTheOldFileAndNoLitter)
{
    const std::vector<unsigned char> px(4 * 3, 7);
    // Saved as a PNG and then renamed, so the file has known content under a name that selects the
    // icon writer.
    ASSERT_TRUE(SaveImageFile(Path("keep.png"), px.data(), 2, 2, false));
    std::FILE* f = std::fopen(Path("keep.png").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<unsigned char> before(4096);
    before.resize(std::fread(before.data(), 1, before.size(), f));
    std::fclose(f);
    // The toolkit's icon writer opens the file, then refuses an icon wider than 256.
    ASSERT_TRUE(std::rename(Path("keep.png").c_str(), Path("keep.ico").c_str()) == 0);
    std::vector<unsigned char> wide(size_t(300) * 3);
    EXPECT_FALSE(SaveImageFile(Path("keep.ico"), wide.data(), 300, 1, false));
    // An unknown extension must be refused too, without leaving an empty keep.zzz behind.
    EXPECT_FALSE(SaveImageFile(Path("keep.zzz"), px.data(), 2, 2, false));

    f = std::fopen(Path("keep.ico").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<unsigned char> after(4096);
    after.resize(std::fread(after.data(), 1, after.size(), f));
    std::fclose(f);
    EXPECT_EQ(after, before);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
        (void)entry;
        ++files;
    }
    // Only keep.ico may remain, which also rules out a leftover temporary file from either failed
    // save.
    EXPECT_EQ(files, 1);
}

namespace {

std::vector<unsigned char> InMemoryFileBytes(const std::string& path)
{
    std::vector<unsigned char> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives an empty vector, which then fails the caller's
    // comparison.
    if (!f) return bytes;
    // An int, so that EOF stays distinct from a byte of 255.
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back((unsigned char)c);
    std::fclose(f);
    return bytes;
}

} // namespace

TEST_F(ImageFilesTest, ImagesInMemoryDecodeAtTheirOwnSizeAndPngEncodesAsTheFileWould)
{
    // One pixel wide and one pixel tall: a file loads at least 2 x 2, memory keeps the size.
    for (const auto& [w, h] : {std::pair{1, 3}, std::pair{3, 1}}) {
        std::vector<unsigned char> rgb(size_t(w) * h * 3);
        // The nine bytes run 10, 50, 90 up to 250, then wrap to 34 and 74. All differ, so a
        // swapped channel or pixel shows.
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (unsigned char)(i * 40 + 10);
        std::vector<unsigned char> png;
        ASSERT_TRUE(EncodePngInMemory(png, rgb.data(), w, h, false));
        ASSERT_TRUE(SaveImageFile(Path("m.png"), rgb.data(), w, h, false));
        EXPECT_EQ(png, InMemoryFileBytes(Path("m.png")));
        for (const char* name : {"m.png", "m.tif", "m.bmp", "m.gif", "m.ppm"}) {
            ASSERT_TRUE(SaveImageFile(Path(name), rgb.data(), w, h, false)) << name;
            const std::vector<unsigned char> bytes = InMemoryFileBytes(Path(name));
            Loaded l;
            // No file name is passed, so the format has to be recognised from the bytes
            // themselves.
            ASSERT_TRUE(DecodeImageInMemory(bytes.data(), bytes.size(), l.Pixels, l.Width, l.Height, true, MaxMapSize))
                << name;
            EXPECT_EQ(l.Width, w) << name;
            EXPECT_EQ(l.Height, h) << name;
            EXPECT_EQ(std::vector<unsigned char>(l.Pixels, l.Pixels + rgb.size()), rgb) << name;
        }
    }
}

TEST_F(ImageFilesTest, ImagesInMemoryBeyondTheSideLimitOrDamagedAreRefusedUntouched)
{
    std::vector<unsigned char> rgb(size_t(40) * 30 * 3, 77);
    std::vector<unsigned char> png;
    ASSERT_TRUE(EncodePngInMemory(png, rgb.data(), 40, 30, false));
    // As long as the real PNG, so it cannot be refused merely for being short.
    std::vector<unsigned char> garbage(png.size());
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = (unsigned char)(i * 73 + 5);
    const struct {
        const char* What;
        std::vector<unsigned char> Bytes;
        int MaxSide;
    } table[] = {
        {"wider than the limit", png, 39},
        {"truncated", std::vector<unsigned char>(png.begin(), png.begin() + png.size() / 2), 100},
        {"only the signature", std::vector<unsigned char>(png.begin(), png.begin() + 8), 100},
        {"garbage", garbage, 100},
        {"empty", {}, 100},
    };
    for (const auto& row : table) {
        // The address of a local variable: a decoder that freed or replaced the pointer on failure
        // would be caught here.
        unsigned char sentinel = 0;
        unsigned char* pixels = &sentinel;
        int w = -1, h = -1;
        EXPECT_FALSE(DecodeImageInMemory(row.Bytes.data(), row.Bytes.size(), pixels, w, h, true, row.MaxSide))
            << row.What;
        EXPECT_EQ(pixels, &sentinel) << row.What;
        EXPECT_EQ(w, -1) << row.What;
        EXPECT_EQ(h, -1) << row.What;
    }
    Loaded l;
    // The limit is inclusive: a side of 40 passes with a limit of 40, whereas 39 refused the same
    // bytes above.
    EXPECT_TRUE(DecodeImageInMemory(png.data(), png.size(), l.Pixels, l.Width, l.Height, false, 40));
    EXPECT_EQ(l.Width, 40);
}
