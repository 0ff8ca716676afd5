/*
 * Copies a rectangle of the frame buffer into texture tiles, a single texture or a pixel buffer,
 * and later draws it back at the same place. Capture records the rectangle, from which LowerEdge
 * and SetupRectView derive the GL position, then fills the storage that Mode selects; Draw sets up
 * the same view and reads that storage. Storage is reused while the size stays the same and
 * dropped through Destroy when it changes.
 */
#include "foundation/TWEMTiledImage.h"

#include "foundation/GLHelpers.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMMatrix4.h"

#include <GL/gl.h>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<TWEMCanvasHeightFn> CanvasHeightSource{nullptr};

// The floor of 32 is applied last, so it wins over a smaller limit: size 64 with limit 16 gives
// 16, then 32.
int32_t TileSide(int32_t size, int32_t limit)
{
    int64_t side = RoundToPowerOfTwo(size);
    if (limit > 0) side = std::min(side, RoundToPowerOfTwo(limit));
    return static_cast<int32_t>(std::max<int64_t>(side, 32));
}

void SetTileParameters()
{
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Only level 0 is ever filled, while GL's default minifying filter expects mipmaps; without
    // this the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
}

// Copies a frame-buffer region into a texture: a new one the first time, in place afterwards.
void CopyIntoTexture(uint32_t& texture, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (texture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        // Overwrites the existing storage, so the size must still fit it; Capture ensures that by
        // destroying the textures when the size changes.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
        return;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    texture = name;
    glBindTexture(GL_TEXTURE_2D, texture);
    SetTileParameters();
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, x, y, width, height, 0);
}

void DeleteTexture(uint32_t& texture)
{
    if (texture) {
        const GLuint name = texture;
        glDeleteTextures(1, &name);
    }
    // Zero makes CopyIntoTexture create a new texture next time and turns a repeated delete into a
    // no-op.
    texture = 0;
}

} // namespace

void SetCanvasHeightSource(TWEMCanvasHeightFn source)
{
    CanvasHeightSource.store(source);
}

void SubDivRectToPowerOf2(TWEMTileList& tiles, int32_t x, int32_t y, int32_t w, int32_t h,
                          int32_t maxWidth, int32_t maxHeight)
{
    // Each round lays one tile in the lower-left corner, hands the strips to its right and
    // above to their own subdivision, and carries on with the corner between them.
    while (w > 0 && h > 0) {
        // For a 512 x 512 rectangle with limits of 256, the first tile lands at (0, 0), the two
        // calls below add (256, 0) and (0, 256), and the next round adds (256, 256).
        const int32_t tw = TileSide(w, maxWidth);
        const int32_t th = TileSide(h, maxHeight);
        auto* tile = new TWEM_SubDiv_Rect_To_Power_Of_2_Node;
        tile->X = x;
        tile->Y = y;
        tile->Width = tw;
        tile->Height = th;
        tiles.Add(tile);
        const int32_t restW = w - tw;
        const int32_t restH = h - th;
        // This strip is only th high and the one above only tw wide; with the full h or w they
        // would cover the corner as well.
        if (restW > 0) SubDivRectToPowerOf2(tiles, x + tw, y, restW, th, maxWidth, maxHeight);
        if (restH > 0) SubDivRectToPowerOf2(tiles, x, y + th, tw, restH, maxWidth, maxHeight);
        if (restW <= 0 || restH <= 0) break;
        x += tw;
        y += th;
        w = restW;
        h = restH;
    }
}

TWEMTiledImage::~TWEMTiledImage()
{
    Destroy();
}

int32_t GetCanvasHeightFromSource()
{
    // Loaded once, so the pointer tested is the one called even if another thread replaces the
    // source in between.
    const TWEMCanvasHeightFn source = CanvasHeightSource.load();
    return source ? source() : 0;
}

int32_t TWEMTiledImage::LowerEdge() const
{
    // GL counts rows from the bottom, RectY from the top: canvas 600, RectY 100 and RectHeight 200
    // give 300.
    return GetCanvasHeightFromSource() - RectY - RectHeight;
}

// Makes one unit equal one pixel with the origin at the rectangle's lower-left, so tile positions
// serve directly as vertices. The caller's viewport, projection and modelview are overwritten, not
// saved.
void TWEMTiledImage::SetupRectView() const
{
    glViewport(RectX, LowerEdge(), RectWidth, RectHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, RectWidth, 0.0, RectHeight, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

int32_t TWEMTiledImage::Capture(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return Mode;
    // Has to precede the assignments below, because Destroy zeroes Width and Height.
    if (width != Width || height != Height) Destroy();
    RectX = x;
    RectY = y;
    RectWidth = width;
    RectHeight = height;
    Width = width;
    Height = height;
    const int32_t yb = LowerEdge();

    if (Mode == ModePixels) {
        if (!Pixels) {
            // Widened before multiplying, since three bytes per pixel of a large rectangle could
            // overflow 32-bit arithmetic.
            const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3u;
            Pixels = static_cast<unsigned char*>(MemAlloc(bytes));
            // Pixels stays null here, so the next capture of the same size tries the allocation
            // again.
            if (!Pixels) return Mode;
        }
        ReadPixels(x, yb, width, height, GL_RGB, GL_UNSIGNED_BYTE, Pixels);
    } else if (Mode == ModeTexture) {
        SetupRectView();
        CopyIntoTexture(Texture, x, yb, width, height);
    } else {
        SetupRectView();
        // The layout depends only on the size and the texture limit, so it is built once and kept
        // until Destroy empties the list.
        if (Tiles.IsEmpty()) {
            GLint limit = 0;
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
            SubDivRectToPowerOf2(Tiles, 0, 0, width, height, limit, limit);
        }
        for (TWEM_SubDiv_Rect_To_Power_Of_2_Node* tile : Tiles)
            CopyIntoTexture(tile->Texture, x + tile->X, yb + tile->Y, tile->Width, tile->Height);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    Captured = 1;
    ++Captures;
    return Mode;
}

void TWEMTiledImage::Draw()
{
    if (!Captured) return;
    // While colour material is enabled, glColor also sets the front diffuse material, so both
    // become white. The textures are modulated by the colour, and white leaves their texels
    // unchanged.
    glColorMaterial(GL_FRONT, GL_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glColor3f(1.0f, 1.0f, 1.0f);
    glDisable(GL_COLOR_MATERIAL);
    SetupRectView();

    if (Mode == ModeTiles) {
        glEnable(GL_TEXTURE_2D);
        for (const TWEM_SubDiv_Rect_To_Power_Of_2_Node* tile : Tiles) {
            // A tile at X 256 that is 64 wide, in an image 300 wide, ends at 300 instead of 320
            // and uses u = 44 / 64 = 0.6875, so texels still match pixels one to one.
            const int32_t right = std::min(tile->X + tile->Width, Width);
            const int32_t top = std::min(tile->Y + tile->Height, Height);
            // Tiles sticking out past the edges are cropped, texture and quad alike.
            const float u = tile->X + tile->Width > Width
                                ? static_cast<float>(Width - tile->X) / static_cast<float>(tile->Width)
                                : 1.0f;
            const float v = tile->Y + tile->Height > Height
                                ? static_cast<float>(Height - tile->Y) / static_cast<float>(tile->Height)
                                : 1.0f;
            glBindTexture(GL_TEXTURE_2D, tile->Texture);
            glBegin(GL_QUADS);
            glTexCoord2f(0.0f, 0.0f);
            glVertex2i(tile->X, tile->Y);
            glTexCoord2f(u, 0.0f);
            glVertex2i(right, tile->Y);
            glTexCoord2f(u, v);
            glVertex2i(right, top);
            glTexCoord2f(0.0f, v);
            glVertex2i(tile->X, top);
            glEnd();
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    } else if (Mode == ModeTexture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, Texture);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2i(0, 0);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2i(Width, 0);
        glTexCoord2f(1.0f, 1.0f);
        glVertex2i(Width, Height);
        glTexCoord2f(0.0f, 1.0f);
        glVertex2i(0, Height);
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    } else {
        SetRasterPosOffset(0.0f, 0.0f);
        WEMglDrawPixels(Width, Height, GL_RGB, GL_UNSIGNED_BYTE, Pixels);
    }
}

void TWEMTiledImage::Destroy()
{
    DeleteTexture(Texture);
    for (TWEM_SubDiv_Rect_To_Power_Of_2_Node* tile : Tiles) {
        DeleteTexture(tile->Texture);
        delete tile;
    }
    Tiles.Clear();
    MemFree(Pixels);
    Pixels = nullptr;
    // Nothing is left to draw; the next capture starts afresh.
    Captured = 0;
    // A zero size never matches a valid request, so the next Capture takes the changed-size path.
    Width = Height = 0;
}
