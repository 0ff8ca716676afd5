/*
 * Runs image maps against a real GL context and reads the textures back to compare sizes and
 * bytes. It covers three routes from pixels to GL: the preview texture, the reduced texture for
 * colour or alpha, and the texture object that borrows the image's buffer. Both helpers that query
 * GL look at whichever texture is bound, so each check depends on the binding left by the call
 * before it.
 */
#include "materials/TWEMImageMap.h"

#include "foundation/KVX_GL_Texture.h"
#include "foundation/VirtualMemory.h"
#include "tests/foundation/GLTestContext.h"

#include <GL/gl.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

GLint Level0(GLenum what)
{
    // Starting at -1 keeps a failed query from passing as a real size.
    GLint value = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &value);
    return value;
}

// The bound texture's level 0, read back tightly packed.
Bytes TextureBytes(int width, int height, int components)
{
    Bytes out(static_cast<size_t>(width) * height * components);
    // With GL's default alignment of 4, the 6-byte rows of a 2 x 2 RGB texture would be padded to
    // 8, and the read would run past the 12-byte buffer. The default is restored afterwards
    // because this is context state.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, components == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return out;
}

Bytes Pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 29 + 7);
    return b;
}

void Set(TWEMImageMap& image, const Bytes& bytes, int w, int h, int depth)
{
    // The cast only satisfies the non-const parameter. Several callers pass a temporary vector, so
    // the image must have its own copy once this returns.
    image.SetPixels(const_cast<unsigned char*>(bytes.data()), w, h, depth, false);
}

class ImageMapTextureGLTest : public GLTest {};

TEST_F(ImageMapTextureGLTest, PreviewsArePowersOfTwoOfAtMost1024)
{
    struct Case {
        int w, h, pw, ph;
    };
    // The cases cover the limit and both directions of rounding: 2048 is capped at 1024, 300 and
    // 700 go down to 256 and 512, while 3, 5 and 800 go up to 4, 8 and 1024.
    for (const Case& c : {Case{2048, 300, 1024, 256}, Case{3, 5, 4, 8}, Case{700, 800, 512, 1024}}) {
        TWEMImageMap image;
        const Bytes rgb = Pattern(size_t(c.w) * c.h * 3);
        Set(image, rgb, c.w, c.h, 3);
        image.UploadPreviewTexture();
        ASSERT_NE(image.GetPreviewTextureName(), 0u);
        EXPECT_FALSE(image.IsChanged());
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(GLuint(bound), image.GetPreviewTextureName());   // left bound
        EXPECT_EQ(image.GetPreviewTextureWidth(), c.pw);
        EXPECT_EQ(Level0(GL_TEXTURE_WIDTH), c.pw);
        EXPECT_EQ(Level0(GL_TEXTURE_HEIGHT), c.ph);

        Bytes expected(size_t(c.pw) * c.ph * 3);
        unsigned char first[3], second[3];
        GetBackgroundColorBytes(first, second);
        // The expected bytes come from the same scaling routine, fed with the current background
        // colours. This checks that its output reaches GL unaltered, not that the scaling itself
        // is right.
        BuildPreviewTexels(expected.data(), c.pw, c.ph, rgb.data(), c.w, c.h, 3, first, second);
        EXPECT_EQ(TextureBytes(c.pw, c.ph, 3), expected);
        GLint wrap = 0, filter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
        EXPECT_EQ(filter, GL_NEAREST);
    }
}

TEST_F(ImageMapTextureGLTest, TwoUploadsWithoutAChangeUploadOnce)
{
    TWEMImageMap image;
    Set(image, Pattern(4 * 4 * 3), 4, 4, 3);
    image.UploadPreviewTexture();
    const GLuint name = image.GetPreviewTextureName();

    // Overwrite the texture behind the image's back: only a new upload would undo it.
    const Bytes marker(4 * 4 * 3, 33);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGB, GL_UNSIGNED_BYTE, marker.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

    image.UploadPreviewTexture();
    glBindTexture(GL_TEXTURE_2D, name);
    EXPECT_EQ(TextureBytes(4, 4, 3), marker);

    // The mark is what allows the next upload, which must replace the marker bytes with the
    // image's own pixels.
    image.MarkChanged();
    image.UploadPreviewTexture();
    EXPECT_EQ(image.GetPreviewTextureName(), name);   // the name is kept
    EXPECT_EQ(TextureBytes(4, 4, 3), Pattern(4 * 4 * 3));

    // Nothing to show: no upload, and the mark stays for later.
    TWEMImageMap empty;
    empty.UploadPreviewTexture();
    EXPECT_EQ(empty.GetPreviewTextureName(), 0u);
    EXPECT_TRUE(empty.IsChanged());
}

TEST_F(ImageMapTextureGLTest, PagedOutImagesPageInForTheirPreview)
{
    VirtualMemoryInit();
    {
        TWEMImageMap image;
        Bytes clear(8 * 8 * 4, 0);
        Set(image, clear, 8, 8, 4);
        image.PushPixelsToVirtualMemory();
        ASSERT_TRUE(image.IsPagedOut());
        image.UploadPreviewTexture();
        EXPECT_FALSE(image.IsPagedOut());
        // Fully transparent: the checker of the two background colours.
        unsigned char first[3], second[3];
        GetBackgroundColorBytes(first, second);
        const Bytes texels = TextureBytes(8, 8, 3);
        EXPECT_EQ(Bytes(texels.begin(), texels.begin() + 3), Bytes(second, second + 3));
        // Byte 12 is texel 4 of the first row, where the next 4-texel square begins and the colour
        // changes from second to first.
        EXPECT_EQ(Bytes(texels.begin() + 12, texels.begin() + 15), Bytes(first, first + 3));
    }
    VirtualMemoryShutdown();
}

TEST_F(ImageMapTextureGLTest, ReducedTexturesAreBoundedPowersOfTwo)
{
    TWEMImageMap image;
    Set(image, Pattern(300 * 20 * 3), 300, 20, 3);
    // The width of 300 is held to the bound of 64, while the height of 20 is rounded up to 32.
    image.BuildPreview(64, 64);
    EXPECT_EQ(image.GetReducedWidth(), 64);
    EXPECT_EQ(image.GetReducedHeight(), 32);
    const GLuint name = image.GetReducedTextureName();
    ASSERT_NE(name, 0u);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Unlike the preview upload, this build leaves no texture bound, so the test binds the name
    // itself before reading level 0.
    EXPECT_EQ(bound, 0);
    glBindTexture(GL_TEXTURE_2D, name);
    EXPECT_EQ(Level0(GL_TEXTURE_WIDTH), 64);
    EXPECT_EQ(Level0(GL_TEXTURE_HEIGHT), 32);
    EXPECT_EQ(TextureBytes(64, 32, 3), Bytes(image.GetReducedPixels(), image.GetReducedPixels() + 64 * 32 * 3));

    image.BuildPreview(64, 64);   // a rebuild reuses the name
    EXPECT_EQ(image.GetReducedTextureName(), name);
    image.BuildAlphaPreview(64, 64);   // RGB: nothing
    EXPECT_EQ(image.GetReducedWidth(), 64);
    EXPECT_EQ(image.GetReducedHeight(), 32);
    image.DeleteReducedTexture();
    EXPECT_EQ(image.GetReducedTextureName(), 0u);
    EXPECT_FALSE(glIsTexture(name));

    TWEMImageMap grey;
    Set(grey, {0, 100, 200, 255}, 2, 2, 1);
    grey.BuildAlphaPreview(16, 16);
    EXPECT_EQ(grey.GetReducedWidth(), 2);
    glBindTexture(GL_TEXTURE_2D, grey.GetReducedTextureName());
    // The alpha preview is white with the grey value as alpha, so grey 100 becomes 255, 255, 255,
    // 100. The 2 x 2 size is kept because it is already within the bound of 16.
    EXPECT_EQ(TextureBytes(2, 2, 4), (Bytes{255, 255, 255, 0, 255, 255, 255, 100, 255, 255, 255, 200, 255, 255, 255, 255}));
    grey.BuildPreview(16, 16);   // grey as RGB
    glBindTexture(GL_TEXTURE_2D, grey.GetReducedTextureName());
    EXPECT_EQ(TextureBytes(2, 2, 3), (Bytes{0, 0, 0, 100, 100, 100, 200, 200, 200, 255, 255, 255}));
}

TEST_F(ImageMapTextureGLTest, TheTextureObjectNeverReadsAReplacedBuffer)
{
    TWEMImageMap image;
    Set(image, Pattern(4 * 2 * 4), 4, 2, 4);
    KVX_GL_Texture* texture = image.GetTextureObject();
    ASSERT_NE(texture, nullptr);
    // The object points into the image's own buffer rather than at a copy, so it must let go
    // whenever that buffer is replaced.
    EXPECT_EQ(texture->Pixels, image.GetPixels());
    EXPECT_TRUE(texture->HasAlpha);
    EXPECT_EQ(image.GetTextureObject(), texture);

    image.SetSize(2, 2, 3);   // the borrowed buffer is freed here
    EXPECT_EQ(texture->Pixels, nullptr);
    // Asking again refreshes the same object with the new buffer, size and alpha flag. The pointer
    // fetched at the start therefore stays usable throughout this test.
    EXPECT_EQ(image.GetTextureObject(), texture);
    EXPECT_EQ(texture->Pixels, image.GetPixels());
    EXPECT_EQ(texture->Width, 2);
    EXPECT_FALSE(texture->HasAlpha);
    texture->Bind();
    EXPECT_EQ(Level0(GL_TEXTURE_WIDTH), 2);
    texture->Unbind();

    // A grey image shows through an RGB copy the object owns.
    image.SetPixels(nullptr, 2, 1, 1, false);
    image.Fill(77);
    // Called for its effect: it rebuilds the RGB copy after the fill. Two grey texels of 77 become
    // six bytes of 77.
    image.GetTextureObject();
    EXPECT_FALSE(texture->PixelsBorrowed);
    EXPECT_EQ(Bytes(texture->Pixels, texture->Pixels + 6), Bytes(6, 77));
}

} // namespace
