#include "foundation/TWEMTiledImage.h"

#include "GLTestContext.h"
#include "foundation/GLHelpers.h"

#include <GL/gl.h>

#include <vector>

namespace {

int32_t TestCanvasHeight()
{
    return GLTestContext::Height;
}

// Fills the window with a pattern that differs at every pixel, and returns it.
std::vector<unsigned char> PaintPattern()
{
    std::vector<unsigned char> rgb(GLTestContext::Width * GLTestContext::Height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>((i * 7) ^ (i >> 9));
    glRasterPos2i(0, 0);
    WEMglDrawPixels(GLTestContext::Width, GLTestContext::Height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

} // namespace

class TWEMTiledImageGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        SetCanvasHeightSource(&TestCanvasHeight);
    }
    void TearDown() override { SetCanvasHeightSource(nullptr); }

    // Captures the rectangle (y from the top), clears the window, draws the snapshot back and
    // checks it pixel for pixel against the pattern, and that nothing landed outside it.
    void ExpectRoundTrip(TWEMTiledImage& image, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        SCOPED_TRACE(testing::Message() << "mode " << image.Mode << " rect " << x << ", " << y << " " << w << " x " << h);
        ResetTestCanvas();
        const std::vector<unsigned char> pattern = PaintPattern();
        image.Capture(x, y, w, h);
        const int32_t yb = GLTestContext::Height - y - h;
        if (image.Mode == TWEMTiledImage::ModePixels) {
            // The read-back buffer holds tight rows (the canvas's rows are not the image's).
            ASSERT_NE(image.Pixels, nullptr);
            for (int32_t row = 0; row < h; ++row)
                for (int32_t i = 0; i < w * 3; ++i)
                    ASSERT_EQ(image.Pixels[static_cast<size_t>(row) * w * 3 + i],
                              pattern[(static_cast<size_t>(yb + row) * GLTestContext::Width + x) * 3 + i])
                        << "row " << row << " byte " << i;
        }
        ResetTestCanvas();
        image.Draw();
        const std::vector<unsigned char> shown = ReadBackRGBA(0, 0, GLTestContext::Width, GLTestContext::Height);
        for (int32_t py = 0; py < GLTestContext::Height; ++py)
            for (int32_t px = 0; px < GLTestContext::Width; ++px) {
                const bool inside = px >= x && px < x + w && py >= yb && py < yb + h;
                const size_t p = static_cast<size_t>(py) * GLTestContext::Width + px;
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(shown[p * 4 + k], inside ? pattern[p * 3 + k] : 0) << "pixel " << px << ", " << py;
            }
    }
};

TEST_F(TWEMTiledImageGLTest, TilesCaptureAndRedrawTheRectangleExactly)
{
    TWEMTiledImage image;
    image.Draw();   // nothing before the first capture
    for (unsigned char byte : ReadBackRGBA(0, 0, 8, 8)) ASSERT_EQ(byte, 0);

    ExpectRoundTrip(image, 20, 30, 150, 70);
    EXPECT_EQ(image.Captured, 1);
    EXPECT_EQ(image.Mode, TWEMTiledImage::ModeTiles);
    ASSERT_FALSE(image.Tiles.IsEmpty());
    std::vector<uint32_t> names;
    for (const auto* tile : image.Tiles) names.push_back(tile->Texture);

    // Same size elsewhere: the tile textures are updated in place.
    ExpectRoundTrip(image, 60, 10, 150, 70);
    std::vector<uint32_t> again;
    for (const auto* tile : image.Tiles) again.push_back(tile->Texture);
    EXPECT_EQ(again, names);

    // A new size rebuilds them.
    ExpectRoundTrip(image, 0, 0, 20, 20);
    ASSERT_EQ(image.Tiles.Count(), 1u);
    EXPECT_EQ(image.Tiles[0]->Width, 32);   // drawn cropped to 20 x 20
    for (uint32_t name : names) EXPECT_FALSE(glIsTexture(name)) << name;

    image.Destroy();
    EXPECT_TRUE(image.Tiles.IsEmpty());
    EXPECT_EQ(image.Captured, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TWEMTiledImageGLTest, ReadBackModeKeepsTightRowsOfAnyWidth)
{
    TWEMTiledImage image;
    image.Mode = TWEMTiledImage::ModePixels;
    // 10 RGB pixels a row: the default pack alignment would write past the buffer.
    ExpectRoundTrip(image, 5, 9, 10, 7);
    ExpectRoundTrip(image, 40, 40, 33, 21);
}

TEST_F(TWEMTiledImageGLTest, SingleTextureModeRedrawsTheRectangle)
{
    TWEMTiledImage image;
    image.Mode = TWEMTiledImage::ModeTexture;
    ExpectRoundTrip(image, 12, 40, 64, 32);
    EXPECT_NE(image.Texture, 0u);
}
