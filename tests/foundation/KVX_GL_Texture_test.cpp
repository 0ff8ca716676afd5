/*
 * Checks the texture registry, which finds textures by name, and how a texture treats pixels it
 * owns and pixels it only borrows, all without a GL context. Blocks from NewPixels pass to
 * AddTexture or to a KVX_GL_Texture constructor, and the tests never free them themselves.
 * AddTexture and FindTexture work on one registry shared by the whole program, so RegistryScope
 * creates and destroys it around the code that needs it.
 */
#include "foundation/KVX_GL_Texture.h"

#include "foundation/MemoryUtils.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Byte i holds first + i, narrowed to 8 bits, so NewPixels(8, 1) yields 1 to 8. The block comes
// from MemAlloc because the receiver takes it over and frees it.
unsigned char* NewPixels(size_t bytes, unsigned char first = 0)
{
    auto* pixels = static_cast<unsigned char*>(MemAlloc(bytes));
    for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<unsigned char>(first + i);
    return pixels;
}

struct RegistryScope {
    RegistryScope() { CreateTextureRegistry(); }
    ~RegistryScope() { DestroyTextureRegistry(); }
};

} // namespace

// No GL context exists in this program: registering and finding must not need one.
TEST(KVX_GL_TextureTest, RegistryFindsNamesIgnoringCaseWithoutAContext)
{
    EXPECT_EQ(FindTexture("BrushTileTool"), nullptr);
    AddTexture("Lost", NewPixels(12), 2, 2, false);   // no registry yet: pixels freed, nothing kept

    RegistryScope registry;
    AddTexture("", NewPixels(3), 1, 1, false);
    AddTexture("BrushTileTool", NewPixels(2 * 2 * 4), 2, 2, true);
    AddTexture("Images/Lock:Closed", NewPixels(3), 1, 1, false);
    // Matches the 2x2 RGBA entry except for case; being 1x1 RGB, it would fail the width and alpha
    // checks if it were found instead.
    AddTexture("brushtiletool", NewPixels(3), 1, 1, false);

    KVX_GL_Texture* tile = FindTexture("brushtiletool");
    ASSERT_NE(tile, nullptr);
    EXPECT_STREQ(tile->GetName(), "BrushTileTool");   // the first of the two matches
    EXPECT_EQ(FindTexture("BRUSHTILETOOL"), tile);
    EXPECT_EQ(tile->GLName, 0u);                       // uploaded only on first bind
    EXPECT_EQ(tile->Width, 2);
    EXPECT_TRUE(tile->HasAlpha);
    EXPECT_TRUE(tile->BlendAlpha);
    EXPECT_FALSE(tile->PixelsBorrowed);
    EXPECT_EQ(tile->GetBytesPerPixel(), 4);

    KVX_GL_Texture* lock = FindTexture("images/lock:closed");   // names are kept as given
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->BlendAlpha);
    EXPECT_EQ(lock->GetBytesPerPixel(), 3);

    EXPECT_EQ(FindTexture(""), nullptr);   // the unnamed texture is never found
    EXPECT_EQ(FindTexture(nullptr), nullptr);
    EXPECT_EQ(FindTexture("BrushTile"), nullptr);
    EXPECT_EQ(FindTexture("Lost"), nullptr);
}

TEST(KVX_GL_TextureTest, RegistryIsGoneAfterDestroy)
{
    {
        RegistryScope registry;
        AddTexture("Icon", NewPixels(3), 1, 1, false);
        EXPECT_NE(FindTexture("icon"), nullptr);
    }
    EXPECT_EQ(FindTexture("icon"), nullptr);
}

TEST(KVX_GL_TextureTest, DropAlphaConvertsOwnedPixelsAndLeavesBorrowedOnesAlone)
{
    const unsigned char rgba[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // One row of two RGBA pixels, 1 2 3 4 and 5 6 7 8; dropping the alpha bytes 4 and 8 packs the
    // rest to 1 2 3 5 6 7.
    KVX_GL_Texture owned(NewPixels(8, 1), 2, 1, true);
    owned.DropAlpha();
    EXPECT_FALSE(owned.HasAlpha);
    EXPECT_FALSE(owned.BlendAlpha);
    const unsigned char rgb[] = {1, 2, 3, 5, 6, 7};
    EXPECT_EQ(std::memcmp(owned.Pixels, rgb, sizeof rgb), 0);
    owned.DropAlpha();   // already RGB: nothing
    EXPECT_EQ(std::memcmp(owned.Pixels, rgb, sizeof rgb), 0);

    unsigned char buffer[8];
    std::memcpy(buffer, rgba, sizeof rgba);
    KVX_GL_Texture shown;
    shown.SetImage(buffer, 2, 1, true);
    EXPECT_TRUE(shown.PixelsBorrowed);
    // The buffer belongs to the caller, so nothing may be packed in place and the texture must go
    // on calling it RGBA.
    shown.DropAlpha();
    EXPECT_TRUE(shown.HasAlpha);
    EXPECT_EQ(shown.Pixels, buffer);
    EXPECT_EQ(std::memcmp(buffer, rgba, sizeof rgba), 0);
}

TEST(KVX_GL_TextureTest, SetImageReplacesAnOwnedImageWithoutLeakingIt)
{
    unsigned char buffer[3] = {9, 9, 9};
    KVX_GL_Texture texture(NewPixels(12), 2, 2, false);
    // These three values differ from what SetImage leaves behind, so the checks below prove that
    // it resets them.
    texture.Filter = 0x2601;
    texture.Scale = 3.0f;
    texture.BlendAlpha = 0;
    texture.SetImage(buffer, 1, 1, false);   // the owned block is freed (the leak checker sees it)
    EXPECT_EQ(texture.Pixels, buffer);
    EXPECT_EQ(texture.Width, 1);
    EXPECT_EQ(texture.Filter, 0x2600);
    EXPECT_EQ(texture.Scale, 1.0f);
    EXPECT_TRUE(texture.BlendAlpha);
}
