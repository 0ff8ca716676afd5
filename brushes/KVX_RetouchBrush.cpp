/*
 * Supplies the picture that a retouch stroke paints from, in one of three modes. In Blur,
 * InstallRenderCallback hooks a callback into the touch-up renderer's state, and the finished
 * render is blurred in place by BlurCoveredPixels. In Smudge, PrepareViewportRender waits for the
 * render and BuildSmudgeSource copies it, first the part under the brush tip, then the whole.
 * Pixel Blur hands out no picture. Both paths read the renderer's shared pixels and depth, where a
 * depth of 0 means background, so they must run only once the render thread has finished drawing.
 */
#include "brushes/KVX_RetouchBrush.h"

#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "Renderer/Renderer4/KVX_TouchupRenderManager.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/touchup/KVX_TouchupCapture.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_DepthBuffer.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMSystem.h"
#include "scene/KVX_Viewport.h"
#include "tools/KVX_Parameter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr const char* RetouchText = "Retouch Brush";
constexpr float SmudgeSpacing = 0.01f;
constexpr int32_t BlurMode = KVX_PaintBrush_BaseV3::BlendBlur;
constexpr int32_t SmudgeMode = KVX_PaintBrush_BaseV3::BlendSmudge;
constexpr int32_t PixelBlurMode = KVX_PaintBrush_BaseV3::BlendPixelBlur;

KVX_BrushShapeManager* RetouchShapes()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->BrushShapeManager : nullptr;
}

// One pass from `from` into `to`: each covered pixel the rounded mean of the covered
// pixels of its 3 x 3 neighbourhood, clipped to the picture; background the colour given.
void BlurPass(const uint8_t* from, uint8_t* to, const uint8_t* covered, int32_t w, int32_t h, int32_t bytes,
              const uint8_t background[4])
{
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            const size_t at = size_t(r) * size_t(w) + size_t(c);
            uint8_t* out = to + at * size_t(bytes);
            if (!covered[at]) {
                std::memcpy(out, background, size_t(bytes));
                continue;
            }
            // Nine neighbours of 255 add up to 2295, far inside the range. At a corner of the
            // picture the clipped loops below visit four pixels, not nine.
            int32_t sum[4] = {0, 0, 0, 0}, count = 0;
            for (int32_t rr = std::max(r - 1, 0); rr <= std::min(r + 1, h - 1); ++rr)
                for (int32_t cc = std::max(c - 1, 0); cc <= std::min(c + 1, w - 1); ++cc) {
                    const size_t n = size_t(rr) * size_t(w) + size_t(cc);
                    // Background is left out of both the sum and the count, so its colour does not
                    // bleed into the edge of the model.
                    if (!covered[n]) continue;
                    const uint8_t* p = from + n * size_t(bytes);
                    for (int32_t k = 0; k < bytes; ++k) sum[k] += p[k];
                    ++count;
                }
            // The pixel itself is covered, so count is at least 1; half up: (2s + n) / 2n.
            for (int32_t k = 0; k < bytes; ++k) out[k] = static_cast<uint8_t>((2 * sum[k] + count) / (2 * count));
        }
}

} // namespace

KVX_RetouchBrush::KVX_RetouchBrush()
{
    SetName("%s", RetouchText);
    SetDescription("%s", RetouchText);
    SetFirstType(BlurMode);
    SetLastType(PixelBlurMode);
    SetTypeIndex(BlurMode);
    IconTexture = FindTexture("Retouch");
}

// The renderer's state holds a bare pointer to this brush. The render is stopped before the
// callback is cleared, because a render still running could otherwise call into a destroyed brush.
// If the state now names another argument, that render and its callback are left alone.
KVX_RetouchBrush::~KVX_RetouchBrush()
{
    KVX_Renderer4State* state = TouchupRendererSetup();
    if (!state || state->CompletionArgument != this) return;
    if (KVX_Renderer4* renderer = GetTouchupRenderer()) renderer->StopRender();
    state->CompletionCallback = nullptr;
    state->CompletionArgument = nullptr;
}

void KVX_RetouchBrush::CreateParameters()
{
    KVX_TouchupBrush::CreateParameters();
    if (KVX_Parameter* spacing = GetSpacingParameter()) spacing->SetEnabled(GetBlendMode() != SmudgeMode);
}

float KVX_RetouchBrush::GetSpacing() const
{
    return GetBlendMode() == SmudgeMode ? SmudgeSpacing : KVX_TouchupBrush::GetSpacing();
}

void KVX_RetouchBrush::PrepareViewportRender(KVX_Viewport* viewport)
{
    KVX_TouchupBrush::PrepareViewportRender(viewport);
    if (GetBlendMode() != SmudgeMode) return;
    // BuildSmudgeSource reads on this thread what the render thread writes, so it has to wait.
    // Blur needs no wait here, as its work runs from the completion callback.
    if (KVX_Renderer4* renderer = GetTouchupRenderer()) renderer->WaitForRenderThread();
    BuildSmudgeSource(viewport);
}

bool KVX_RetouchBrush::ShowsMaskPreview() const
{
    const int32_t mode = GetBlendMode();
    return mode == BlurMode || mode == PixelBlurMode;
}

// Blur hands out the renderer's own picture, which the completion callback has blurred in place;
// Smudge hands out the copy that BuildSmudgeSource made.
TWEMImageMap* KVX_RetouchBrush::GetBrushImage()
{
    switch (GetBlendMode()) {
    case BlurMode: return GetRenderedPixels();
    case SmudgeMode: return &TouchupImage;
    default: return nullptr;
    }
}

bool KVX_RetouchBrush::UsesTouchupImage() const
{
    return GetBlendMode() == SmudgeMode;
}

// Truncates: strength 0 gives 1 pass, 0.5 gives 10 (from 10.5) and 1 gives 20. The clamp keeps the
// result at 1 or more, and BlurCoveredPixels refuses anything less.
int32_t KVX_RetouchBrush::GetBlurPasses() const
{
    return static_cast<int32_t>(std::clamp(GetStrength(), 0.0f, 1.0f) * 19.0f + 1.0f);
}

void KVX_RetouchBrush::InstallRenderCallback()
{
    // The base call goes first, so that in Blur the callback set below replaces whatever it left
    // in the state, while in the other modes its set-up stands.
    KVX_TouchupBrush::InstallRenderCallback();
    if (GetBlendMode() != BlurMode) return;
    KVX_Renderer4State* state = TouchupRendererSetup();
    if (!state) return;
    BlurState = state;
    BlurPasses = GetBlurPasses();
    // Each component is clamped and then truncated, so 0.5 becomes 127. Without a secondary colour
    // the background is black.
    for (int c = 0; c < 3; ++c)
        BlurBackground[c] =
            static_cast<uint8_t>(std::clamp(SecondaryColour ? SecondaryColour[c] : 0.0f, 0.0f, 1.0f) * 255.0f);
    state->CompletionCallback = &KVX_RetouchBrush::BlurRenderCallback;
    state->CompletionArgument = this;
}

void KVX_RetouchBrush::BlurRenderCallback(void* argument)
{
    auto* brush = static_cast<KVX_RetouchBrush*>(argument);
    if (!brush || !brush->BlurState) return;
    // The result is ignored: when the blur is refused, the render simply stays as it was drawn.
    BlurCoveredPixels(brush->BlurState->RenderedPixels, brush->BlurState->DepthBuffer, brush->BlurPasses,
                      brush->BlurBackground);
}

// Runs the passes back and forth between the picture and a scratch buffer of the same size. All
// checks and both allocations come before the first write, which is what leaves the picture
// unchanged on false.
bool KVX_RetouchBrush::BlurCoveredPixels(TWEMImageMap& picture, KVX_DepthBuffer& depth, int32_t passes,
                                         const uint8_t background[3])
{
    const int32_t w = picture.GetWidth(), h = picture.GetHeight(), bytes = picture.GetBytesPerPixel();
    uint8_t* pixels = picture.GetPixels();
    if (!pixels || w <= 0 || h <= 0 || (bytes != 3 && bytes != 4) || passes <= 0) return false;
    // Without a depth of the picture's own size the surface cannot be told from the
    // background.
    if (depth.GetWidth() != size_t(w) || depth.GetHeight() != size_t(h) ||
        depth.GetType() != KVX_DepthBuffer::TypeFloat)
        return false;
    const float* z = depth.GetDataFloat();
    if (!z) return false;
    const size_t count = size_t(w) * size_t(h);
    std::vector<uint8_t> scratch, covered;
    try {
        scratch.resize(count * size_t(bytes));
        covered.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Coverage is taken once and holds for every pass, so the outline of the surface does not
    // creep outwards however many passes run.
    for (size_t i = 0; i < count; ++i) covered[i] = z[i] != 0.0f;
    const uint8_t fill[4] = {background[0], background[1], background[2], 0};
    uint8_t* from = pixels;
    uint8_t* to = scratch.data();
    for (int32_t pass = 0; pass < passes; ++pass) {
        BlurPass(from, to, covered.data(), w, h, bytes, fill);
        std::swap(from, to);
    }
    // The pool is the GUI thread's: this thread copies on its own.
    if (from != pixels) std::memcpy(pixels, from, count * size_t(bytes));
    picture.MarkChanged();
    return true;
}

void KVX_RetouchBrush::BuildSmudgeSource(KVX_Viewport* viewport)
{
    KVX_BrushShapeManager* shapes = RetouchShapes();
    if (!viewport || !shapes) return;
    // The tip mask's size sets the size of both tip images, so an outdated shape is sampled again
    // before that size is read.
    if (!shapes->IsShapeCurrent()) shapes->SampleShape(viewport, GetSize(), GetHardness());
    const int32_t tw = shapes->TipMask.GetWidth(), th = shapes->TipMask.GetHeight();
    BrushColourImage.SetSize(tw, th, 4);
    AlphaMaskBrushImage.SetSize(tw, th, 1);
    KVX_Renderer4State* state = TouchupRendererSetup();
    TWEMImageMap* render = state ? &state->RenderedPixels : nullptr;
    const unsigned char* pixels = render && render->GetBytesPerPixel() == 4 ? render->GetPixels() : nullptr;
    if (!pixels) {
        WEMSystem().ShowMessage("%s", "TouchupRendererSetup()->RenderedPixels.GetPixels() == NULL");
        return;
    }
    const int32_t W = render->GetWidth(), H = render->GetHeight();
    KVX_DepthBuffer& depth = state->DepthBuffer;
    // A depth of another size or type counts as none, and every tip pixel then gets a fourth byte
    // of 0.
    const float* z =
        depth.GetWidth() == size_t(W) && depth.GetHeight() == size_t(H) && depth.GetType() == KVX_DepthBuffer::TypeFloat
            ? depth.GetDataFloat()
            : nullptr;

    // The shape's rectangle round the pointer, in stroke-mask pixels, clipped to the render.
    const float mw = float(shapes->StrokeMask.GetWidth()), mh = float(shapes->StrokeMask.GetHeight());
    // The pointer's -1 to 1 is mapped to mask pixels: with x = 0, a mask 800 wide and a tip 64
    // wide, left is 400 - 32 = 368. Near a border left and top can be negative; the loops skip
    // those columns and rows.
    const int32_t left = static_cast<int32_t>((LastPoint.x + 1.0f) / 2.0f * mw - float(tw) / 2.0f);
    const int32_t top = static_cast<int32_t>((LastPoint.y + 1.0f) / 2.0f * mh - float(th) / 2.0f);
    unsigned char* colour = BrushColourImage.GetPixels();
    unsigned char* alpha = AlphaMaskBrushImage.GetPixels();
    // What the render does not hold under the shape stays clear.
    BrushColourImage.Fill(0);
    AlphaMaskBrushImage.Fill(0);
    if (colour && alpha)
        for (int32_t j = 0; j < th; ++j) {
            const int64_t r = int64_t(top) + j;
            if (r < 0 || r >= H) continue;
            for (int32_t i = 0; i < tw; ++i) {
                const int64_t c = int64_t(left) + i;
                if (c < 0 || c >= W) continue;
                const size_t at = size_t(r) * size_t(W) + size_t(c);
                const unsigned char* p = pixels + at * 4;
                unsigned char* q = colour + (size_t(j) * size_t(tw) + size_t(i)) * 4;
                std::memcpy(q, p, 3);
                // The fourth byte only tells surface from background. The render's own fourth byte
                // goes into the alpha mask instead.
                q[3] = z && z[at] != 0.0f ? 255 : 0;
                alpha[size_t(j) * size_t(tw) + size_t(i)] = p[3];
            }
        }
    BrushColourImage.MarkChanged();
    AlphaMaskBrushImage.MarkChanged();

    TouchupImage.SetSize(W, H, 4);
    TouchupAlphaMaskImage.SetSize(W, H, 1);
    unsigned char* to = TouchupImage.GetPixels();
    unsigned char* toAlpha = TouchupAlphaMaskImage.GetPixels();
    if (!to || !toAlpha) return;
    const size_t count = size_t(W) * size_t(H);
    // The whole render is copied first, then the background in the copy is filled, with the
    // untouched render as the source.
    std::memcpy(to, pixels, count * 4);
    for (size_t i = 0; i < count; ++i) toAlpha[i] = pixels[i * 4 + 3];
    FillBackgroundFromCoveredNeighbours(pixels, 4, W, H, depth, to);
    TouchupImage.MarkChanged();
    TouchupAlphaMaskImage.MarkChanged();
}
