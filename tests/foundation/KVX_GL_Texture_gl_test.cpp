/*
 * Runs textures through a real GL context and compares what GL holds or draws with the pixels in
 * memory. Each test fills a block with a byte pattern, gives it to a texture directly or through
 * the registry, and binds it, which is when the GL texture comes into being. Level 0 or the frame
 * is then read back byte by byte. The size queries and texture read-back work on whatever texture
 * is bound, so they have to come between Bind() and Unbind().
 */
#include "foundation/KVX_GL_Texture.h"

#include "GLTestContext.h"
#include "foundation/MemoryUtils.h"

#include <GL/gl.h>

#include <vector>

namespace {

unsigned char* NewPattern(size_t bytes)
{
    auto* pixels = static_cast<unsigned char*>(MemAlloc(bytes));
    // Since 29 is odd, the pattern takes 256 bytes to repeat (7, 36, 65, ...), so shifted rows or
    // swapped channels show up.
    for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<unsigned char>(i * 29 + 7);
    return pixels;
}

GLint Level0(GLenum what)
{
    // Starting at -1 keeps a query that writes nothing from passing as a size.
    GLint value = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &value);
    return value;
}

// The bound texture's level 0, read back tightly packed.
std::vector<unsigned char> TextureBytes(int width, int height, int components)
{
    std::vector<unsigned char> out(static_cast<size_t>(width) * height * components);
    // With the default alignment of 4, rows of 30 bytes would be written 32 apart and run past the
    // end of a 90-byte vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, components == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return out;
}

} // namespace

class KVX_GL_TextureGLTest : public GLTest {};

TEST_F(KVX_GL_TextureGLTest, TextureRegisteredBeforeUseIsUploadedOnFirstBind)
{
    CreateTextureRegistry();
    // 10 RGB pixels a row: 30 bytes, not a multiple of the default unpack alignment.
    AddTexture("StatusIcon", NewPattern(10 * 3 * 3), 10, 3, false);
    // The lookup uses another case than the registration, so names must match regardless of case.
    KVX_GL_Texture* icon = FindTexture("statusicon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GLName, 0u);

    icon->Bind();
    const uint32_t name = icon->GLName;
    ASSERT_NE(name, 0u);
    EXPECT_TRUE(glIsTexture(name));
    EXPECT_TRUE(icon->Bound);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(Level0(GL_TEXTURE_WIDTH), 10);
    EXPECT_EQ(Level0(GL_TEXTURE_HEIGHT), 3);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);   // put back after the upload

    const std::vector<unsigned char> uploaded = TextureBytes(10, 3, 3);
    for (size_t i = 0; i < uploaded.size(); ++i) ASSERT_EQ(uploaded[i], icon->Pixels[i]) << "byte " << i;

    icon->Unbind();
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    icon->Bind();   // later binds reuse the texture
    EXPECT_EQ(icon->GLName, name);
    icon->Unbind();

    // This deletes the GL texture as well, so the check below uses the name saved earlier and not
    // icon.
    DestroyTextureRegistry();
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(KVX_GL_TextureGLTest, PaddedTextureKeepsTheImageInTheLowerLeftCorner)
{
    KVX_GL_Texture texture(NewPattern(100 * 60 * 4), 100, 60, true);
    // Each side grows to the next power of two: 100 to 128 and 60 to 64.
    texture.PadToPowerOfTwo = 1;
    texture.Bind();
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Level0(GL_TEXTURE_WIDTH), 128);
    EXPECT_EQ(Level0(GL_TEXTURE_HEIGHT), 64);
    const std::vector<unsigned char> all = TextureBytes(128, 64, 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            for (int k = 0; k < 4; ++k) {
                // The two row lengths differ: x = 99, y = 1 is byte 796 in the source but 908 in
                // the texture. Everything outside the image must be zero.
                const unsigned char expected = (x < 100 && y < 60) ? texture.Pixels[(y * 100 + x) * 4 + k] : 0;
                ASSERT_EQ(all[(y * 128 + x) * 4 + k], expected) << x << ", " << y;
            }
    texture.Unbind();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // DropAlpha() resets GLName to 0, so the old name is saved first to check that its texture is
    // gone.
    const uint32_t name = texture.GLName;
    texture.DropAlpha();   // the RGB texture is uploaded anew
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(texture.GLName, 0u);
}

TEST_F(KVX_GL_TextureGLTest, BoundTextureDrawsItsPixels)
{
    KVX_GL_Texture texture(NewPattern(2 * 2 * 3), 2, 2, false);
    texture.Bind();
    // The quad puts one texel on each pixel, provided a vertex unit is one window pixel: the first
    // pixel's centre samples at 0.5 / 2 = 0.25, the centre of texel 0.
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2i(0, 0);
    glTexCoord2f(1, 0);
    glVertex2i(2, 0);
    glTexCoord2f(1, 1);
    glVertex2i(2, 2);
    glTexCoord2f(0, 1);
    glVertex2i(0, 2);
    glEnd();
    texture.Unbind();
    const std::vector<unsigned char> shown = ReadBackRGBA(0, 0, 2, 2);
    // The read-back has 4 bytes a pixel and the source 3, hence the two strides; alpha is not
    // compared.
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(shown[p * 4 + k], texture.Pixels[p * 3 + k]) << "pixel " << p;
}
