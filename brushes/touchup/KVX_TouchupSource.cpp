// The touch-up brush's source images, built at the press from what the viewport shows:
// a fresh touch-up render for the modes that read one, TouchupImage from the unlit render
// with its background filled from covered neighbours, the paint colour or the brush
// texture stretched over the view, and the noise image.
//
// Map of this file:
//   helpers            managers, an image's pixel by its own size and depth
//   the touch-up render  GetTouchupRenderer, PrepareViewportRender, GetRenderedPixels
//   the press's image    PrepareSourceImage, the noise image
//   from the render      BuildTouchupImageFromRender
//   the colour image     BuildOverlayColourImage
#include "brushes/touchup/KVX_TouchupBrush.h"

#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "Renderer/Renderer4/KVX_TouchupRenderManager.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/KVX_ProjectionBrush.h"
#include "brushes/touchup/KVX_TouchupCapture.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/Random.h"
#include "foundation/TWEMSystem.h"
#include "scene/KVX_Viewport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// ==== helpers ====

constexpr int32_t TouchupRenderDisplayMode = 9;
constexpr int32_t NoiseMode = 37;

// Process-wide, so one setting serves each brush. While it is null, BuildNoiseImage takes its seed
// from SharedNoiseSeed instead.
KVX_TouchupBrush::SeedSourceFn NoiseSeedSource = nullptr;

uint32_t SharedNoiseSeed()
{
    return static_cast<uint32_t>(RandomBelow(100000) + 100000);
}

// Null while the managers do not exist; both builders that use it test the result and leave
// without painting an image.
KVX_BrushShapeManager* SourceShapes()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->BrushShapeManager : nullptr;
}

KVX_BrushTileManager* SourceTiles()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->BrushTileManager : nullptr;
}

bool IsModeIn(int32_t mode, std::initializer_list<int32_t> modes)
{
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// The paint colour as bytes, alpha 255.
void PaintColourBytes(const KVX_TouchupBrush& brush, unsigned char out[4])
{
    float colour[4];
    brush.GetPaintColour(colour);
    // The clamp comes before the scaling, so a colour above 1 cannot wrap round in the byte. The
    // conversion truncates: 0.5 gives 127.5 and is stored as 127.
    for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>(std::clamp(colour[c], 0.0f, 1.0f) * 255.0f);
    out[3] = 255;
}

// A picture read at its own size and depth (1, 3 or 4 bytes): pixels outside it, and a
// picture of another depth, give the fallback colour.
struct PictureReader {
    // Borrowed from the image, never freed here, so the reader must not outlive it or a resize of
    // it. When Pixels is set, Width and Height are positive and Bytes is 1, 3 or 4; RGB relies on
    // that, and code that fills the fields by hand must keep it.
    const unsigned char* Pixels = nullptr;
    int32_t Width = 0, Height = 0, Bytes = 0;

    explicit PictureReader(TWEMImageMap* image)
    {
        // Each early return leaves the reader empty, so Has() is false and RGB answers the
        // fallback for any pixel.
        if (!image || image->GetWidth() <= 0 || image->GetHeight() <= 0) return;
        const int32_t bytes = image->GetBytesPerPixel();
        if (bytes != 1 && bytes != 3 && bytes != 4) return;
        Pixels = image->GetPixels();
        if (!Pixels) return;
        Width = image->GetWidth();
        Height = image->GetHeight();
        Bytes = bytes;
    }
    bool Has() const { return Pixels != nullptr; }
    // R, G, B of pixel (c, r), or the fallback.
    void RGB(int32_t c, int32_t r, const unsigned char* fallback, unsigned char* out) const
    {
        if (!Pixels || c < 0 || r < 0 || c >= Width || r >= Height) {
            std::memcpy(out, fallback, 3);
            return;
        }
        // Widened to size_t before multiplying, so a large picture cannot overflow 32 bits. With
        // Width 100 and 3 bytes, pixel (5, 2) starts at (2 * 100 + 5) * 3 = 615.
        const unsigned char* p = Pixels + (size_t(r) * size_t(Width) + size_t(c)) * size_t(Bytes);
        // A grey picture repeats its one byte in all three channels; the fourth byte of a
        // four-byte picture is not passed on.
        if (Bytes == 1) out[0] = out[1] = out[2] = p[0];
        else std::memcpy(out, p, 3);
    }
};

} // namespace

// ==== the touch-up render ====

KVX_Renderer4* KVX_TouchupBrush::GetTouchupRenderer()
{
    return TouchupRenderer();
}

// Fills the touch-up renderer's state from the viewport and hands it to the renderer. The pixels
// are not to be read straight afterwards: GetRenderedPixels waits for a render that is still
// running.
void KVX_TouchupBrush::PrepareViewportRender(KVX_Viewport* viewport)
{
    KVX_Renderer4State* state = TouchupRendererSetup();
    KVX_Renderer4* renderer = GetTouchupRenderer();
    if (!state || !renderer || !viewport) return;
    // Reset comes first, so that the settings below override what it leaves in the state.
    state->Reset(viewport);
    // IncludeLighting counts only for a brush that has it among its parameters; for the others the
    // state keeps the lighting it has after Reset.
    if (FindParameterByValuePtr(&IncludeLighting)) state->UseLighting = IncludeLighting != 0;
    int32_t w = 0, h = 0;
    GetRenderSize(viewport, &w, &h);
    state->Viewport.SetViewportRect(viewport->X, viewport->Y, std::max(w, 1), std::max(h, 1));
    state->RendererKind = KVX_Renderer4State::SoftwareKind;
    state->DisplayMode = TouchupRenderDisplayMode;
    // Cleared before InstallRenderCallback, since clearing afterwards would drop a callback
    // installed there.
    state->CompletionCallback = nullptr;
    state->CompletionArgument = nullptr;
    InstallRenderCallback();
    renderer->RenderViewport(state);
}

TWEMImageMap* KVX_TouchupBrush::GetRenderedPixels()
{
    KVX_Renderer4State* state = TouchupRendererSetup();
    KVX_Renderer4* renderer = GetTouchupRenderer();
    if (!state || !renderer) return nullptr;
    // Without the wait the caller could read an image the render thread is still writing. The
    // pointer returned belongs to the state, so a later touch-up render writes into the same
    // image.
    if (renderer->IsRendering()) renderer->WaitForRenderThread();
    return &state->RenderedPixels;
}

// ==== the press's image ====

void KVX_TouchupBrush::SetNoiseSeedSource(SeedSourceFn source)
{
    NoiseSeedSource = source;
}

// Chooses by blend mode how TouchupImage is made for this press. The order of the tests matters:
// the first branch that matches returns, and the modes handled at the end rely on the image having
// been sized just before.
void KVX_TouchupBrush::PrepareSourceImage(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    if (!viewport) return;
    int32_t w = 0, h = 0;
    GetRenderSize(viewport, &w, &h);
    w = std::max(w, 0);
    h = std::max(h, 0);
    const int32_t mode = GetBlendMode();
    if (mode == BlendAltShift) {
        TouchupImage.SetSize(w, h, 4);
        TouchupImage.Fill(255);
        return;
    }
    // Started ahead of the return for Blur and Smudge, so that a mode which leaves TouchupImage
    // alone still gets its render when it needs one.
    if (NeedsViewportRender()) PrepareViewportRender(viewport);
    if (mode == BlendBlur || mode == BlendSmudge) return;
    if (UsesTouchupImage()) {
        BuildTouchupImageFromRender(mesh, viewport);
        return;
    }
    // Read by the noise branch below. Without a renderer state on the viewport it stays null, and
    // the noise is then laid over the paint colour.
    TWEMImageMap* source = viewport->r4s ? &viewport->r4s->UnlitRenderedPixels : nullptr;
    if (!source || !source->HasPixels()) {
        WEMSystem().ShowWarning("%s", "UnlitRenderedPixels == NULL, using R4 normal pixels instead...");
        source = viewport->r4s ? &viewport->r4s->RenderedPixels : nullptr;
    }
    // The image is reallocated only when its size or depth is wrong. A mode that matches neither
    // branch below gets an image of the right size, but no new content is written here.
    if (TouchupImage.GetWidth() != w || TouchupImage.GetHeight() != h || TouchupImage.GetBytesPerPixel() != 4 ||
        !TouchupImage.HasPixels())
        TouchupImage.SetSize(w, h, 4);
    if (IsModeIn(mode, {0, 7, 8, 11, 12, 13, 14, 15, 17, 18, 19, 21, 23, 24, 25, 26, 27, 30, 32, 33, 34, 35})) {
        BuildOverlayColourImage(viewport);
    } else if (mode == NoiseMode) {
        const PictureReader picture(source);
        if (picture.Has()) BuildNoiseImage(picture.Pixels, picture.Width, picture.Height, picture.Bytes);
        else BuildNoiseImage(nullptr, 0, 0, 0);
    }
}

// Leaves each pixel as it is, brightens it or darkens it, by the same amount in all three
// channels. The source is read at its own size without scaling, so pixels of TouchupImage beyond
// its edge start from the paint colour.
void KVX_TouchupBrush::BuildNoiseImage(const unsigned char* source, int32_t width, int32_t height,
                                       int32_t bytesPerPixel)
{
    const int32_t w = TouchupImage.GetWidth(), h = TouchupImage.GetHeight();
    unsigned char* out = TouchupImage.GetBytesPerPixel() == 4 ? TouchupImage.GetPixels() : nullptr;
    if (!out || w <= 0 || h <= 0) return;
    // The step in byte levels, at least 1: strength 0.5 gives 10, and strength 0 still gives 1.
    const int32_t a = static_cast<int32_t>(std::max(1.0f, GetStrength() * 20.0f));
    // A generator of its own: the program's shared sequence is only drawn from once.
    TWEMRandom random(NoiseSeedSource ? NoiseSeedSource() : SharedNoiseSeed());
    unsigned char fallback[4];
    PaintColourBytes(*this, fallback);
    PictureReader picture(nullptr);
    if (source && width > 0 && height > 0 && (bytesPerPixel == 1 || bytesPerPixel == 3 || bytesPerPixel == 4)) {
        picture.Pixels = source;
        picture.Width = width;
        picture.Height = height;
        picture.Bytes = bytesPerPixel;
    }
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            // Now and then the generator reseeds itself from its own draws. The result for a given
            // seed depends on the row-by-row order of the pixels and on the order of the draws, so
            // neither can change without changing the noise.
            if (random.Uniform(100) == 0) random.Seed(static_cast<uint32_t>(random.Uniform(100000) + 100000));
            const int k = random.Uniform(3);
            unsigned char rgb[3];
            picture.RGB(c, r, fallback, rgb);
            unsigned char* p = out + (size_t(r) * size_t(w) + size_t(c)) * 4;
            for (int ch = 0; ch < 3; ++ch) {
                const int v = rgb[ch];
                // Held at the ends of the byte range: with a = 10, a value of 250 becomes 255 for
                // k = 1, 240 for k = 2 and stays 250 for k = 0.
                p[ch] = static_cast<unsigned char>(k == 1 ? std::min(v + a, 255) : k == 2 ? std::max(v - a, 0) : v);
            }
            p[3] = 255;
        }
    TouchupImage.MarkChanged();
}

// ==== from the render ====

void KVX_TouchupBrush::BuildTouchupImageFromRender(KVX_Mesh*, KVX_Viewport* viewport)
{
    KVX_BrushShapeManager* shapes = SourceShapes();
    if (!viewport || !shapes) return;
    // The tip must be sampled before its size is read, because the two brush images below are laid
    // out to match TipMask.
    if (!shapes->IsShapeCurrent()) shapes->SampleShape(viewport, GetSize(), GetHardness());
    const int32_t tw = shapes->TipMask.GetWidth(), th = shapes->TipMask.GetHeight();
    BrushColourImage.SetSize(tw, th, 4);
    AlphaMaskBrushImage.SetSize(tw, th, 1);
    TWEMImageMap* unlit = viewport->r4s ? &viewport->r4s->UnlitRenderedPixels : nullptr;
    if (!unlit || !unlit->HasPixels() || unlit->GetBytesPerPixel() < 3) {
        WEMSystem().ShowMessage("%s", "Viewport->r4s->UnlitRenderedPixels.GetPixels() == NULL");
        return;
    }
    KVX_BrushTileManager* tiles = SourceTiles();
    KVX_TextureBrushImage* texture = tiles ? tiles->GetCurrentColorizeTextureBrushImage() : nullptr;
    if (texture && texture->HasPixels() && texture->GetBytesPerPixel() == 4 && tw > 0 && th > 0) {
        // The copy brings the texture in at its own size; the resample then fits it to the tip.
        BrushColourImage.CopyPixelsFrom(*texture);
        BrushColourImage.Resample(tw, th, 0);
    } else {
        const float* rgb = PrimaryColour;
        BrushColourImage.FillWithColor(rgb ? rgb[0] : 0.0f, rgb ? rgb[1] : 0.0f, rgb ? rgb[2] : 0.0f);
    }

    // The images take the size of the unlit render itself, not of GetRenderSize, so the copy below
    // can run through both with a single pixel index.
    const int32_t W = unlit->GetWidth(), H = unlit->GetHeight(), bytes = unlit->GetBytesPerPixel();
    TouchupImage.SetSize(W, H, 4);
    TouchupAlphaMaskImage.SetSize(W, H, 1);
    TouchupAlphaMaskImage.Fill(255);
    const unsigned char* from = unlit->GetPixels();
    unsigned char* to = TouchupImage.GetPixels();
    if (!from || !to) return;
    const size_t n = size_t(W) * size_t(H);
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(to + i * 4, from + i * size_t(bytes), 3);
        to[i * 4 + 3] = 255;
    }
    // The fill reads the render and writes the copy, so a pixel it has filled never counts as a
    // neighbour of the next. Surface colour therefore spreads by one pixel only.
    FillBackgroundFromCoveredNeighbours(from, bytes, W, H, viewport->r4s->DepthBuffer, to);
}

void FillBackgroundFromCoveredNeighbours(const unsigned char* from, int32_t bytes, int32_t width, int32_t height,
                                         KVX_DepthBuffer& depth, unsigned char* to)
{
    const int32_t W = width, H = height;
    // The depth buffer is read at its own size: a pixel it does not hold counts neither as
    // background nor as a surface.
    const float* z = depth.GetWidth() > 0 && depth.GetHeight() > 0 && depth.GetType() == KVX_DepthBuffer::TypeFloat
                         ? depth.GetDataFloat()
                         : nullptr;
    if (!z || !from || !to || bytes < 3) return;
    // Only the area that both the picture and the depth buffer hold is visited. Each keeps its own
    // row stride, dstride for depth and W for colour, because their widths may differ.
    const int32_t dw = int32_t(std::min<size_t>(depth.GetWidth(), size_t(W)));
    const int32_t dh = int32_t(std::min<size_t>(depth.GetHeight(), size_t(H)));
    const size_t dstride = depth.GetWidth();
    for (int32_t r = 0; r < dh; ++r)
        for (int32_t c = 0; c < dw; ++c) {
            // A depth of exactly 0 is background. Everything else keeps the colour copied from the
            // render.
            if (z[size_t(r) * dstride + size_t(c)] != 0.0f) continue;
            int sum[3] = {0, 0, 0}, count = 0;
            for (int32_t rr = std::max(r - 1, 0); rr <= std::min(r + 1, dh - 1); ++rr)
                for (int32_t cc = std::max(c - 1, 0); cc <= std::min(c + 1, dw - 1); ++cc) {
                    // Written as a negated comparison so that a NaN depth is skipped too.
                    if (!(z[size_t(rr) * dstride + size_t(cc)] > 0.0f)) continue;
                    const unsigned char* p = from + (size_t(rr) * size_t(W) + size_t(cc)) * size_t(bytes);
                    for (int k = 0; k < 3; ++k) sum[k] += p[k];
                    ++count;
                }
            // Background with no covered pixel around it keeps its rendered colour, and the
            // division below never meets a zero count.
            if (!count) continue;
            unsigned char* p = to + (size_t(r) * size_t(W) + size_t(c)) * 4;
            // The mean is truncated: neighbours of 200, 100 and 101 add up to 401 and give 133.
            for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>(sum[k] / count);
        }
}

// ==== the colour image ====

void KVX_TouchupBrush::BuildOverlayColourImage(KVX_Viewport* viewport)
{
    KVX_BrushShapeManager* shapes = SourceShapes();
    if (!viewport || !shapes) return;
    int32_t W = 0, H = 0;
    GetRenderSize(viewport, &W, &H);
    // The stroke mask must match the render size exactly; otherwise the image is left without new
    // colours and the user is told.
    if (shapes->StrokeMask.GetWidth() != W || shapes->StrokeMask.GetHeight() != H || W <= 0 || H <= 0) {
        WEMSystem().ShowToolText("%s", "Overlay is not the same size as the viewport");
        return;
    }
    KVX_BrushTileManager* tiles = SourceTiles();
    TWEMImageMap* texture = nullptr;
    if (tiles)
        texture = UsesTiledBrushImage() ? tiles->GetTilePreviewImage() : tiles->GetCurrentColorizeTextureBrushImage();
    // The sampler reads four bytes per pixel.
    if (texture && (texture->GetBytesPerPixel() != 4 || texture->GetWidth() <= 0 || texture->GetHeight() <= 0 ||
                    !texture->GetPixels()))
        texture = nullptr;
    if (TouchupImage.GetWidth() != W || TouchupImage.GetHeight() != H || TouchupImage.GetBytesPerPixel() != 4 ||
        !TouchupImage.HasPixels())
        TouchupImage.SetSize(W, H, 4);
    unsigned char* out = TouchupImage.GetPixels();
    if (!out) return;
    if (texture) {
        const int32_t tw = texture->GetWidth(), th = texture->GetHeight();
        const unsigned char* pixels = texture->GetPixels();
        // Pixel centres are mapped to texture positions, each axis scaled on its own, so the
        // texture fills the view whatever its proportions. With W = 800 and tw = 200, column 0
        // samples at 0.125 and column 799 at 199.875.
        for (int32_t r = 0; r < H; ++r)
            for (int32_t c = 0; c < W; ++c)
                SampleBilinearRGBA(out + (size_t(r) * size_t(W) + size_t(c)) * 4, pixels, tw, th,
                                   (float(c) + 0.5f) * float(tw) / float(W), (float(r) + 0.5f) * float(th) / float(H));
    } else {
        unsigned char colour[4];
        PaintColourBytes(*this, colour);
        TouchupImage.FillWithPixel(colour);
    }
    TouchupImage.MarkChanged();
}
