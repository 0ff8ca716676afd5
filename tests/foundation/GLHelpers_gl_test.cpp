/*
 * Checks the OpenGL helpers against a live context: a test draws or changes state through a
 * helper, then reads pixels or state back with plain GL calls. The fixture adds nothing to GLTest,
 * whose SetUp clears the canvas and sets both pixel alignments to 4. All tests share one context,
 * so state that the canvas reset leaves alone carries over from one test to the next. Source
 * images come from OffsetBuffer, which keeps the expected bytes at hand for comparison.
 */
#include "foundation/GLHelpers.h"

#include "GLTestContext.h"
#include "foundation/TWEMSystem.h"

#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

unsigned char PatternByte(size_t i)
{
    // Since 37 is odd, 256 neighbouring indices give 256 different bytes (11, 48, 85, ...), so an
    // image shifted by a byte or a row cannot match by chance.
    return static_cast<unsigned char>(i * 37 + 11);
}

// A buffer whose data starts at a chosen distance from an 8-aligned address.
struct OffsetBuffer {
    std::vector<unsigned char> Storage;
    // Points into Storage, so a copied OffsetBuffer would still refer to the first one's memory.
    unsigned char* Data;
    OffsetBuffer(size_t bytes, size_t offsetFrom8)
        : Storage(bytes + 16)
    {
        auto address = reinterpret_cast<std::uintptr_t>(Storage.data());
        // Rounds up to a multiple of 8, then adds the offset: an address ending in 3 modulo 8
        // moves by 5, an aligned one by 0 thanks to the outer modulo. The 16 spare bytes cover
        // this.
        Data = Storage.data() + ((8 - address % 8) % 8) + offsetFrom8;
        for (size_t i = 0; i < bytes; ++i) Data[i] = PatternByte(i);
    }
};

int Components(uint32_t format)
{
    return format == GL_RGBA ? 4 : format == GL_RGB ? 3 : 1;
}

GLint Integer(GLenum name)
{
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

std::vector<std::string> Warnings;
void CollectWarning(const char* text)
{
    Warnings.push_back(text);
}

} // namespace

class GLHelpersTest : public GLTest {};

TEST_F(GLHelpersTest, DisplayListGoesStaleOnceAfterInvalidation)
{
    TWEMDisplayList list;
    EXPECT_FALSE(list.Call());   // nothing recorded yet
    list.Begin();
    glColor3f(0.5f, 0.5f, 0.5f);
    list.End();
    // Kept apart because List is zeroed once the list is found stale, and glIsList below needs the
    // old name.
    const uint32_t recorded = list.List;
    ASSERT_NE(recorded, 0u);
    EXPECT_TRUE(glIsList(recorded));
    EXPECT_TRUE(list.IsValid());
    EXPECT_TRUE(list.Call());

    InvalidateDisplayLists();
    EXPECT_FALSE(list.Call());
    EXPECT_EQ(list.List, 0u);
    EXPECT_FALSE(glIsList(recorded));
    EXPECT_FALSE(list.Call());

    list.Begin();
    glColor3f(1.0f, 1.0f, 1.0f);
    list.End();
    EXPECT_TRUE(list.Call());
    list.Delete();
    EXPECT_EQ(list.List, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLHelpersTest, DrawPixelsLandsUnskewedForAnyRowLengthAndRestoresTheUnpackState)
{
    struct Case {
        int32_t Width, Height;
        uint32_t Format;
        size_t OffsetFrom8;
    };
    const Case cases[] = {
        {10, 10, GL_RGB, 0},        // 30-byte rows: skewed with the default alignment of 4
        {16, 10, GL_RGB, 0},        // the aligned path
        {10, 7, GL_RGBA, 0},
        {13, 5, GL_RGB, 1},         // odd address
        {16, 16, GL_LUMINANCE, 4},  // luminance is fine off the aligned path
        {7, 3, GL_LUMINANCE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height << " format " << std::hex << c.Format
                                        << std::dec << " offset " << c.OffsetFrom8);
        ResetTestCanvas();
        // If the helper let this through, GL would step 3 pixels per source row instead of the
        // image width.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);   // stray state a caller may have left behind
        const int n = Components(c.Format);
        OffsetBuffer image(static_cast<size_t>(c.Width) * c.Height * n, c.OffsetFrom8);
        glRasterPos2i(0, 0);
        WEMglDrawPixels(c.Width, c.Height, c.Format, GL_UNSIGNED_BYTE, image.Data);
        EXPECT_EQ(Integer(GL_UNPACK_ALIGNMENT), 4);
        EXPECT_EQ(Integer(GL_UNPACK_ROW_LENGTH), 3);
        // ResetTestCanvas does not touch the row length, so leaving 3 here would skew later draws
        // in the shared context.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);

        const std::vector<unsigned char> shown = ReadBackRGBA(0, 0, c.Width, c.Height);
        for (int32_t p = 0; p < c.Width * c.Height; ++p) {
            for (int k = 0; k < 3; ++k) {
                // Both buffers run bottom row first, so p names the same pixel in each. Luminance
                // repeats its one byte in red, green and blue; for RGB, p = 2 and k = 1 gives byte
                // 7.
                const unsigned char expected = image.Data[p * n + (n == 1 ? 0 : k)];
                ASSERT_EQ(shown[p * 4 + k], expected) << "pixel " << p % c.Width << ", " << p / c.Width;
            }
            if (n == 4) {
                ASSERT_EQ(shown[p * 4 + 3], image.Data[p * 4 + 3]);
            }
        }
    }
}

TEST_F(GLHelpersTest, AlignedDrawOfAFormatOtherThanRGBIsRefusedWithAWarning)
{
    WEMSystem().SetWarningCallback(&CollectWarning);
    Warnings.clear();
    OffsetBuffer image(16 * 16, 0);
    glRasterPos2i(0, 0);
    // The same size and format draws correctly in the test above at offset 4; only the 8-aligned
    // address makes the difference.
    WEMglDrawPixels(16, 16, GL_LUMINANCE, GL_UNSIGNED_BYTE, image.Data);
    // Removed before the assertions, because a failing ASSERT leaves the test at once and would
    // leave the callback installed.
    WEMSystem().SetWarningCallback(nullptr);
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_EQ(Warnings[0], "Only RGB and RGBA are supported by WEMglDrawPixels");
    for (unsigned char byte : ReadBackRGBA(0, 0, 16, 16)) ASSERT_EQ(byte, 0);
}

TEST_F(GLHelpersTest, ReadPixelsFillsATightBufferAndNothingBeyondIt)
{
    OffsetBuffer image(10 * 5 * 3, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glRasterPos2i(0, 0);
    glDrawPixels(10, 5, GL_RGB, GL_UNSIGNED_BYTE, image.Data);
    // With alignment 8 the 30-byte rows would be padded to 32, and the last row would end at byte
    // 158 of a 150-byte image. The 0xEE guard bytes would show that.
    glPixelStorei(GL_PACK_ALIGNMENT, 8);

    const size_t bytes = 10 * 5 * 3;
    std::vector<unsigned char> out(bytes + 64, 0xEE);
    ReadPixels(0, 0, 10, 5, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    EXPECT_EQ(Integer(GL_PACK_ALIGNMENT), 8);
    for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(out[i], image.Data[i]) << "byte " << i;
    for (size_t i = bytes; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "written past the buffer at " << i;
}

TEST_F(GLHelpersTest, RasterOffsetMayPlaceImagesOutsideTheViewport)
{
    OffsetBuffer image(12 * 3, 0);
    // Source pixels 10 and 11 land on x = 0 and 1, and x = 2 stays black. A plain glRasterPos to a
    // clipped point makes the position invalid, and nothing would be drawn.
    SetRasterPosOffset(10.0f, 0.0f);   // position (-10, 0): left of the window
    WEMglDrawPixels(12, 1, GL_RGB, GL_UNSIGNED_BYTE, image.Data);
    const std::vector<unsigned char> row = ReadBackRGBA(0, 0, 3, 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(row[k], image.Data[10 * 3 + k]);
        EXPECT_EQ(row[4 + k], image.Data[11 * 3 + k]);
        EXPECT_EQ(row[8 + k], 0);
    }

    // Clears the pixels drawn above, or the check that the origin stays black would fail.
    ResetTestCanvas();
    SetRasterPosOffset(int32_t{-5}, int32_t{-3});
    WEMglDrawPixels(1, 1, GL_RGB, GL_UNSIGNED_BYTE, image.Data);
    const std::vector<unsigned char> at = ReadBackRGBA(5, 3, 1, 1);
    EXPECT_EQ(at[0], image.Data[0]);
    EXPECT_EQ(ReadBackRGBA(0, 0, 1, 1)[0], 0);
}

TEST_F(GLHelpersTest, ResetGLStateRestoresTheProgramDefaults)
{
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_LIGHTING, GL_TEXTURE_2D, GL_CULL_FACE, GL_FOG})
        glEnable(cap);
    glMatrixMode(GL_PROJECTION);
    glTranslatef(1.0f, 2.0f, 3.0f);
    glMatrixMode(GL_TEXTURE);
    glScalef(2.0f, 2.0f, 2.0f);
    glLineWidth(3.0f);
    glPixelTransferf(GL_RED_SCALE, 0.5f);
    glColor3f(0.2f, 0.3f, 0.4f);

    ResetGLState();
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_LIGHTING, GL_TEXTURE_2D, GL_CULL_FACE, GL_FOG, GL_COLOR_MATERIAL})
        EXPECT_FALSE(glIsEnabled(cap)) << std::hex << cap;
    EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
    GLfloat m[16];
    for (GLenum which : {GL_PROJECTION_MATRIX, GL_TEXTURE_MATRIX, GL_MODELVIEW_MATRIX}) {
        glGetFloatv(which, m);
        // Multiples of 5 are the diagonal of a 4 x 4 matrix stored as 16 values, so this expects
        // the identity.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << std::hex << which;
    }
    GLfloat value[4];
    glGetFloatv(GL_LINE_WIDTH, value);
    EXPECT_EQ(value[0], 1.0f);
    glGetFloatv(GL_RED_SCALE, value);
    EXPECT_EQ(value[0], 1.0f);
    glGetFloatv(GL_CURRENT_COLOR, value);
    EXPECT_EQ(value[0], 1.0f);
    EXPECT_EQ(value[2], 1.0f);
}
