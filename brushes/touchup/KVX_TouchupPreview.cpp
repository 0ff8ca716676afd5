// The overlay preview: while a touch-up stroke is held, the blend mode's effect on the
// view's unlit colour, re-lit, wherever the rendered mesh covers the view and the overlay
// is set. The colours are computed on the processor into one viewport-sized image and
// drawn over the view at once; pixels not drawn are fully transparent there.
//
// Map of this file:
//   byte maths         the blend table's mix, lit
//   the checkerboard   the preview's backdrop of the view's two background colours
//   mode results       R of the masked and amount modes
//   colours            BuildPreviewColours
//   drawing            DrawOverlayPreview
#include "brushes/touchup/KVX_TouchupBrush.h"

#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/touchup/KVX_TouchupCapture.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/TWEMSystem.h"
#include "materials/LayerBlendModes.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "tools/KVX_ToolDrawList.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

// ==== byte maths ====

// T[k] for k in -65025..65025: k / 255 truncated, as a byte that wraps.
inline uint8_t PreviewT(int32_t k)
{
    // The offset moves a negative k up to a valid index. A difference of two bytes times a byte
    // weight stays within 255 * 255 = 65025 either way, so callers must keep both factors in byte
    // range.
    return Div255Table[k + Div255TableOffset];
}

// x moved toward y by weight w / 255.
inline uint8_t PreviewMix(uint8_t x, uint8_t y, int32_t w)
{
    // A negative step relies on byte wrap: x 200, y 100, w 128 gives -12800 / 255 = -50, stored as
    // 206, and 200 + 206 wraps to 150. Weight 0 returns x and weight 255 returns y exactly.
    return static_cast<uint8_t>(x + PreviewT((int32_t(y) - int32_t(x)) * w));
}

// The shift divides by 256, not 255, so at light 255 a non-zero byte comes out one lower: 255
// becomes 254.
inline uint8_t Lit(uint8_t v, int32_t light)
{
    return static_cast<uint8_t>((int32_t(v) * light) >> 8);
}

// ==== the checkerboard ====

TWEMImageMap& PreviewCheckerboard()
{
    // Allocated on the first call and never deleted, so no destructor runs on it at exit.
    static auto* image = new TWEMImageMap;
    return *image;
}

// A board that already has this size, four bytes a pixel and pixels is handed back as it is, which
// spares refilling it on each preview build.
TWEMImageMap& CheckerboardFor(int32_t width, int32_t height)
{
    TWEMImageMap& board = PreviewCheckerboard();
    if (board.GetWidth() == width && board.GetHeight() == height && board.GetBytesPerPixel() == 4 && board.HasPixels())
        return board;
    board.SetSize(width, height, 4);
    unsigned char first[3] = {0, 0, 0}, second[3] = {0, 0, 0};
    // Without an application both colours stay black and the board is plain opaque black.
    if (const KVX_Application* app = GetApplication()) app->GetBackgroundColorBytes(first, second);
    unsigned char* p = board.GetPixels();
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c, p += 4) {
            // Squares are 4 x 4 pixels: columns 0 to 3 of row 0 sum to 0 and take the second
            // colour, columns 4 to 7 sum to 1 and take the first.
            const unsigned char* colour = ((r / 4) + (c / 4)) % 2 ? first : second;
            std::memcpy(p, colour, 3);
            p[3] = 255;
        }
    return board;
}

// ==== mode results ====

enum class PreviewKind { Plain, Smudge, Masked, Amount, Erase };

// Picks the mixing formula BuildPreviewColours uses for a mode. A mode listed as Masked or Amount
// also needs its case in ModeResult, or it falls to the default there and shows the paint colour
// itself, as 37 does on purpose.
PreviewKind KindOf(int32_t mode)
{
    switch (mode) {
    case 3: return PreviewKind::Smudge;
    case 7:
    case 8:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 17:
    case 18:
    case 19:
    case 23:
    case 24:
    case 25:
    case 32:
    case 33:
    case 37: return PreviewKind::Masked;
    case 21:
    case 30: return PreviewKind::Amount;
    case 43: return PreviewKind::Erase;
    default: return PreviewKind::Plain;
    }
}

// Values fixed for one build and read at each pixel. Ramp and Window are borrowed tables indexed
// by a byte, so they must have 256 entries and outlive the pixel loop.
struct PreviewInputs {
    int32_t Mode = 0;
    // Kept in 0..255 by the builder, since it is multiplied by bytes and looked up through
    // PreviewT.
    int32_t Strength = 0; // s
    bool Texture = false;
    const uint8_t* Ramp = nullptr;
    const uint8_t* Window = nullptr;
};

// The mode's result from the unlit colour U and the paint source P (RGBA); d is the amount
// of modes 21 and 30.
void ModeResult(const PreviewInputs& in, const uint8_t* U, const uint8_t* P, int32_t d, uint8_t* R)
{
    const int32_t sum = int32_t(P[0]) + int32_t(P[1]) + int32_t(P[2]);
    const int32_t avg = sum / 3;
    const int32_t s = in.Strength;
    uint8_t hsl[3], hslP[3];
    // Byte order is hue, lightness, saturation, so index 1 of hsl and hslP is lightness and index
    // 2 is saturation.
    const auto toRGB = [&](uint8_t h, uint8_t l, uint8_t sat) {
        const uint8_t v[3] = {h, l, sat};
        HSLToRGB(R, v);
    };
    switch (in.Mode) {
    case 7:
        RGBToHSL(hsl, U);
        RGBToHSL(hslP, P);
        // Hue and saturation come from the paint, lightness from the view, so the shading of the
        // surface colour survives.
        toRGB(hslP[0], hsl[1], hslP[2]);
        return;
    case 8:
        // Multiplies the two: white paint leaves U unchanged and black paint gives black.
        for (int c = 0; c < 3; ++c) R[c] = PreviewT(int32_t(U[c]) * int32_t(P[c]));
        return;
    case 11:
        for (int c = 0; c < 3; ++c) R[c] = static_cast<uint8_t>(std::min(int32_t(U[c]) + int32_t(P[c]), 255));
        return;
    case 17:
        for (int c = 0; c < 3; ++c) R[c] = static_cast<uint8_t>(std::max(int32_t(U[c]) - int32_t(P[c]), 0));
        return;
    case 12: {
        RGBToHSL(hsl, U);
        // The pixel's own saturation picks the weight. With a texture the paint's mean scales it:
        // ramp 60 and mean 128 add 7680 / 255 = 30. The sum is capped at 255, as a wrap would turn
        // a vivid colour grey.
        const int32_t ramp = in.Ramp[hsl[2]];
        const int32_t add = in.Texture ? PreviewT(avg * ramp) : ramp;
        toRGB(hsl[0], hsl[1], static_cast<uint8_t>(std::min(int32_t(hsl[2]) + add, 255)));
        return;
    }
    case 13: {
        RGBToHSL(hsl, U);
        // The turn is at most 85, a third of the 256-step hue circle: white paint gives 765 / 9 =
        // 85, then scaled by s. The cast wraps on purpose, so hue 200 + 85 = 285 becomes 29.
        const int32_t turn = in.Texture ? PreviewT((sum / 9) * s) : s / 3;
        toRGB(static_cast<uint8_t>(hsl[0] + turn), hsl[1], hsl[2]);
        return;
    }
    case 14:
        RGBToHSL(hsl, U);
        RGBToHSL(hslP, P);
        // Saturation moves toward the paint's by the ramp weight at the pixel's own saturation;
        // hue and lightness stay.
        toRGB(hsl[0], hsl[1],
              static_cast<uint8_t>(hsl[2] + PreviewT((int32_t(hslP[2]) - int32_t(hsl[2])) * in.Ramp[hsl[2]])));
        return;
    case 15:
        RGBToHSL(hsl, U);
        RGBToHSL(hslP, P);
        toRGB(hslP[0], hsl[1], hsl[2]);
        return;
    case 18:
        RGBToHSL(hsl, U);
        // Without a texture the result is fully grey; with one, the paint's mean is taken off the
        // saturation, stopping at 0.
        toRGB(hsl[0], hsl[1], in.Texture ? static_cast<uint8_t>(std::max(int32_t(hsl[2]) - avg, 0)) : 0);
        return;
    case 19: {
        RGBToHSL(hsl, U);
        // Turns hue the opposite way to mode 13 and ignores the strength: a fixed 85 steps, or up
        // to 85 from the texture.
        const int32_t turn = in.Texture ? sum / 9 : 85;
        toRGB(static_cast<uint8_t>(hsl[0] - turn), hsl[1], hsl[2]);
        return;
    }
    case 21:
        // Here d already carries overlay, opacity and paint alpha, so the caller does not mix the
        // result with U again.
        for (int c = 0; c < 3; ++c) R[c] = static_cast<uint8_t>(std::min(int32_t(U[c]) + d, 255));
        return;
    case 30:
        for (int c = 0; c < 3; ++c) R[c] = static_cast<uint8_t>(std::max(int32_t(U[c]) - d, 0));
        return;
    case 23:
        RGBToHSL(hsl, U);
        RGBToHSL(hslP, P);
        // Lightness comes from the paint, and the pixel's saturation is scaled by the window value
        // at its old lightness.
        toRGB(hsl[0], hslP[1], PreviewT(int32_t(in.Window[hsl[1]]) * int32_t(hsl[2])));
        return;
    case 24:
        // Paint 255 is answered first because it would divide by zero. Otherwise U 50 with P 155
        // gives 12750 / 100 = 127, and larger quotients stop at 255.
        for (int c = 0; c < 3; ++c)
            R[c] = P[c] == 255 ? 255 : static_cast<uint8_t>(std::min(int32_t(U[c]) * 255 / (255 - int32_t(P[c])), 255));
        return;
    case 32:
        for (int c = 0; c < 3; ++c) {
            // Paint 0 would divide by zero, so it takes the largest quotient and gives black. U
            // 200 with P 128 gives 55 * 255 / 128 = 109, hence 146.
            const int32_t q = P[c] == 0 ? 255 : (255 - int32_t(U[c])) * 255 / int32_t(P[c]);
            R[c] = static_cast<uint8_t>(255 - std::min(q, 255));
        }
        return;
    case 25:
    case 33: {
        const int32_t amount = in.Texture ? PreviewT(avg * s) : s;
        // Both modes meet at row 127 when the amount is 0. At 255, mode 25 reaches row 254 and
        // mode 33 reaches row 0.
        const int32_t row = in.Mode == 25 ? amount / 2 + 127 : 127 - amount / 2;
        const uint8_t* curve = ContrastCurveTable[std::clamp(row, 0, 255)];
        for (int c = 0; c < 3; ++c) R[c] = curve[U[c]];
        return;
    }
    default: std::memcpy(R, P, 3); return; // 37, the noise image
    }
}

// Some painted material map's image holds a layer mask of its size: the eraser shows the
// checkerboard through the overlay.
bool ErasesThroughMask()
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ObjectManager) return false;
    std::deque<KVX_Object*> all;
    for (KVX_Object* object : managers->ObjectManager->GetObjects(all, 0)) {
        if (!object || !object->Mesh) continue;
        for (const TWEMMaterialMap* map : object->Mesh->GetMaterialMaps()) {
            // Maps without a paint target are skipped, so a mask on one of them does not change
            // what the eraser shows.
            if (!map || !map->PaintTarget) continue;
            if (TWEMMaterialMapSource* source = map->GetSource(); source && source->IsMaskSizeValid()) return true;
        }
    }
    return false;
}

// A one-byte plane read at its own size; pixels outside it give the fallback.
struct BytePlane {
    const uint8_t* Pixels = nullptr;
    int32_t Width = 0, Height = 0, Stride = 1;
    uint8_t At(int32_t c, int32_t r, uint8_t fallback) const
    {
        // Checks the upper bounds alone, so column and row must not be negative.
        if (!Pixels || c >= Width || r >= Height) return fallback;
        return Pixels[(size_t(r) * size_t(Width) + size_t(c)) * size_t(Stride)];
    }
};

// A wrong pixel size or an empty image yields an empty plane, which At answers with the fallback.
// The plane points into the image's own pixels and must not be kept past a resize. Stride stays 1
// whatever wantedBytes is.
BytePlane PlaneOf(TWEMImageMap& image, int32_t wantedBytes)
{
    BytePlane plane;
    if (image.GetBytesPerPixel() != wantedBytes || image.GetWidth() <= 0 || image.GetHeight() <= 0) return plane;
    plane.Pixels = image.GetPixels();
    plane.Width = plane.Pixels ? image.GetWidth() : 0;
    plane.Height = plane.Pixels ? image.GetHeight() : 0;
    return plane;
}

} // namespace

// ==== colours ====

bool KVX_TouchupBrush::BuildPreviewColours(KVX_Viewport* viewport, int32_t top, int32_t bottom, bool whole)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_BrushShapeManager* shapes = managers ? managers->BrushShapeManager : nullptr;
    // These early returns come before PreviewImage is touched, so a refused build leaves the
    // previous picture in place.
    if (!viewport || !viewport->r4s || !shapes || !BlendTablesReady()) return false;
    KVX_Renderer4State& render = *viewport->r4s;
    const int32_t W = render.RenderedPixels.GetWidth(), H = render.RenderedPixels.GetHeight();
    TWEMImageMap& overlay = shapes->StrokeMask;
    if (W <= 0 || H <= 0 || overlay.GetWidth() != W || overlay.GetHeight() != H || overlay.GetBytesPerPixel() != 1)
        return false;
    const uint8_t* a = overlay.GetPixels();
    // Every picture is read at its own size: what one does not hold is not drawn (depth,
    // unlit colour) or has a neutral value (light 255, mask 255, paint the paint colour).
    KVX_DepthBuffer& depthBuffer = render.DepthBuffer;
    const float* depth =
        depthBuffer.GetWidth() > 0 && depthBuffer.GetHeight() > 0 ? depthBuffer.GetDataFloat() : nullptr;
    // A missing depth buffer gives 0 here, which empties the pixel loop, so the null pointer is
    // never read.
    const int32_t dw = depth ? int32_t(std::min<size_t>(depthBuffer.GetWidth(), size_t(W))) : 0;
    const int32_t dh = depth ? int32_t(std::min<size_t>(depthBuffer.GetHeight(), size_t(H))) : 0;
    // Rows are stepped by the buffer's own width, not the clipped dw, since the buffer may be
    // wider than the view.
    const size_t dstride = depthBuffer.GetWidth();
    TWEMImageMap& unlitImage = render.UnlitRenderedPixels;
    const uint8_t* unlit = unlitImage.GetBytesPerPixel() == 3 ? unlitImage.GetPixels() : nullptr;
    const int32_t uw = unlit ? std::min(unlitImage.GetWidth(), W) : 0;
    const int32_t uh = unlit ? std::min(unlitImage.GetHeight(), H) : 0;
    const size_t ustride = size_t(unlitImage.GetWidth()) * 3;
    const BytePlane light = PlaneOf(render.ShadingPixels, 1);
    BytePlane mask = PlaneOf(TouchupAlphaMaskImage, 1);
    // Without a usable one-byte touch-up mask, the rendered alpha serves as the mask.
    if (!mask.Pixels) {
        mask = PlaneOf(render.RenderedAlpha, 3);
        mask.Stride = 1; // its first width x height bytes hold the alphas
    }
    const uint8_t* paint = TouchupImage.GetBytesPerPixel() == 4 ? TouchupImage.GetPixels() : nullptr;
    const int32_t pw = paint ? TouchupImage.GetWidth() : 0, ph = paint ? TouchupImage.GetHeight() : 0;
    const uint8_t* board = CheckerboardFor(W, H).GetPixels();

    float colour[4];
    GetPaintColour(colour);
    // The paint colour's alpha is the stroke's opacity, 0..255.
    const int32_t o = static_cast<int32_t>(std::clamp(colour[3], 0.0f, 1.0f) * 255.0f);
    uint8_t paintFallback[4];
    for (int c = 0; c < 3; ++c) paintFallback[c] = static_cast<uint8_t>(std::clamp(colour[c], 0.0f, 1.0f) * 255.0f);
    // Full alpha, so pixels beyond the touch-up image are painted with the plain paint colour
    // instead of being left out.
    paintFallback[3] = 255;
    PreviewInputs in;
    in.Mode = GetBlendMode();
    in.Strength = std::clamp(static_cast<int32_t>(GetStrength() * 255.0f), 0, 255);
    in.Texture = UsesBrushImage();
    // Must come before in.Window is taken below, which would otherwise be null for mode 23.
    if (!FalloffTable) BuildFalloffTable();
    // The saturation weights of the stroke's own, as its kernels will read them: the shared
    // ramp is the compositor's, which every composite rebuilds for its own cutoff.
    if (in.Mode == 12 || in.Mode == 14) PrepareSaturationRamp(LowSaturationCutoff);
    in.Ramp = SaturationRamp;
    in.Window = FalloffTable;
    const PreviewKind kind = KindOf(in.Mode);
    // Settled once per build; the walk over the scene's objects runs for the erase mode alone.
    const bool erase = kind == PreviewKind::Erase && ErasesThroughMask();
    // Stays black when there is no secondary colour.
    uint8_t secondary[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c)
        secondary[c] =
            static_cast<uint8_t>(std::clamp(SecondaryColour ? SecondaryColour[c] : 0.0f, 0.0f, 1.0f) * 255.0f);
    if (kind == PreviewKind::Plain && in.Mode != BlendClone) WEMSystem().ShowToolText("%s", "EEE- C");

    // Has to be decided before SetSize, after which the sizes would match. An image of another
    // size holds no earlier rows worth keeping, so a partial build becomes a whole one.
    whole =
        whole || PreviewImage.GetWidth() != W || PreviewImage.GetHeight() != H || PreviewImage.GetBytesPerPixel() != 4;
    PreviewImage.SetSize(W, H, 4);
    uint8_t* out = PreviewImage.GetPixels();
    if (!out || !a) return false;
    // The lower bound r0 on bottom turns a reversed range into an empty one: top 500 and bottom
    // 400 give 500 to 500, so the clear below gets length 0 and not a negative one.
    const int32_t r0 = whole ? 0 : std::clamp(top, 0, H), r1 = whole ? H : std::clamp(bottom, r0, H);
    // Pixels the loop skips rely on this clear for their transparency, including those painted by
    // an earlier build of the same rows.
    std::memset(out + size_t(r0) * size_t(W) * 4, 0, size_t(r1 - r0) * size_t(W) * 4);
    for (int32_t r = r0; r < std::min({dh, uh, r1}); ++r) {
        const float* zrow = depth + size_t(r) * dstride;
        const uint8_t* arow = a + size_t(r) * size_t(W);
        for (int32_t c = 0; c < std::min(dw, uw); ++c) {
            const int32_t av = arow[c];
            if (av == 0 || zrow[c] == 0.0f) continue;
            const uint8_t* U = unlit + size_t(r) * ustride + size_t(c) * 3;
            const uint8_t* P = c < pw && r < ph ? paint + (size_t(r) * size_t(pw) + size_t(c)) * 4 : paintFallback;
            const uint8_t* K = board + (size_t(r) * size_t(W) + size_t(c)) * 4;
            const int32_t level = light.At(c, r, 255);
            const int32_t m = mask.At(c, r, 255);
            // Overlay and opacity combine into one weight: 128 and 128 give 16384 / 255 = 64.
            const int32_t ao = PreviewT(av * o);
            uint8_t* px = out + (size_t(r) * size_t(W) + size_t(c)) * 4;
            uint8_t R[3];
            switch (kind) {
            case PreviewKind::Plain: {
                const int32_t t = PreviewT(ao * P[3]);
                for (int k = 0; k < 3; ++k) px[k] = Lit(PreviewMix(U[k], P[k], t), level);
                break;
            }
            case PreviewKind::Smudge:
                // The paint is first laid over the checkerboard by its own alpha, so see-through
                // paint shows the board, and that mix then covers the view's colour.
                for (int k = 0; k < 3; ++k) px[k] = Lit(PreviewMix(U[k], PreviewMix(K[k], P[k], P[3]), ao), level);
                break;
            case PreviewKind::Masked: {
                const int32_t t = PreviewT(ao * P[3]);
                ModeResult(in, U, P, 0, R);
                // Two mixes in this order: the mode's result over U by the stroke weight, then
                // that over the checkerboard by the mask. Mask 0 shows the board alone, even where
                // the stroke is weak.
                for (int k = 0; k < 3; ++k) px[k] = Lit(PreviewMix(K[k], PreviewMix(U[k], R[k], t), m), level);
                break;
            }
            case PreviewKind::Amount: {
                const int32_t t = PreviewT(ao * P[3]);
                // The weight scales the amount added or taken away instead of mixing afterwards:
                // white paint at t 64 gives d 64. Weight 0 leaves U as it was.
                const int32_t d = in.Texture ? PreviewT(((int32_t(P[0]) + P[1] + P[2]) / 3) * t) : t;
                ModeResult(in, U, P, d, R);
                for (int k = 0; k < 3; ++k) px[k] = Lit(PreviewMix(K[k], R[k], m), level);
                break;
            }
            case PreviewKind::Erase:
                if (erase) {
                    // The eraser uncovers the board by overlay and opacity alone; the paint's
                    // alpha plays no part here, unlike in the branch below.
                    const int32_t t = PreviewT(ao * 255);
                    for (int k = 0; k < 3; ++k) px[k] = Lit(PreviewMix(U[k], K[k], t), level);
                } else {
                    const int32_t t = PreviewT(ao * P[3]);
                    for (int k = 0; k < 3; ++k) px[k] = Lit(PreviewMix(U[k], secondary[k], t), level);
                }
                break;
            }
            // The mixing with the view's colour is already done above, so the pixel is opaque and
            // replaces the view when drawn.
            px[3] = 255;
        }
    }
    PreviewImage.MarkChanged();
    return true;
}

// ==== drawing ====

void KVX_TouchupBrush::DrawOverlayPreview(KVX_Viewport* viewport, float x, float y)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_BrushShapeManager* shapes = managers ? managers->BrushShapeManager : nullptr;
    if (!viewport || !shapes) return;
    int32_t W = 0, H = 0;
    viewport->GetRenderBuffers(&W, &H, nullptr, nullptr, nullptr);
    // The overlay is indexed pixel for pixel with the view, so a mismatch is reported and nothing
    // is drawn.
    if (shapes->StrokeMask.GetWidth() != W || shapes->StrokeMask.GetHeight() != H) {
        WEMSystem().ShowToolText("%s", "The overlay is not the same size as the viewport");
        return;
    }
    RefreshOverlayCopy(true);
    // With no touch-up pixels to preview, or in blur mode, the stroke's mask is drawn instead of
    // computed colours.
    if (!TouchupImage.HasPixels() || GetBlendMode() == BlendBlur) {
        DrawOverlayMask(viewport, x, y);
        return;
    }
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    // Bit 2 of WholePreviewBuilds asks for a whole build. It is cleared only after a build
    // succeeds, so a failed build or a missing draw list leaves the request standing for the next
    // draw.
    if (list && BuildPreviewColours(viewport, PreviewRowTop, PreviewRowBottom, WholePreviewBuilds & 2)) {
        WholePreviewBuilds &= ~2;
        DrawOverView(*list, PreviewImage, PreviewRowTop, PreviewRowBottom);
    }
}
