/*
 * Runs the clone brush as a small state machine kept in file-wide variables: an Alt press stores a
 * reference point and clears the offset, the next plain press derives the offset from it, and
 * later presses go straight to the touch-up base with that offset. OnIdle and DrawCursor read the
 * Alt key live to show the hint and the cross. Before a viewport is drawn, the base prepares its
 * render, then a shifted copy of the view's picture is built in TouchupImage for the preview.
 */
#include "brushes/KVX_CloneBrush.h"

#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/touchup/KVX_TouchupCapture.h"
#include "brushes/KVX_TouchupVariants.h"
#include "brushes/TouchupTypeChoice.h"
#include "foundation/KVX_DepthBuffer.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "host/KVX_WindowHost.h"
#include "scene/KVX_Viewport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

unsigned char CloneReferenceSet = 0;
unsigned char CloneOffsetSet = 0;
unsigned char CloneReferenceClick = 0;
float CloneReferencePoint[2] = {0.0f, 0.0f};
unsigned char CloneAltHeld = 0;

namespace {

constexpr int HoldAltTextID = 410;
constexpr int CloneTextID = 411, CloneHelpTextID = 412;
constexpr int ResolutionTextID = 1651, ResolutionHelpTextID = 1652;
constexpr int32_t CloneMode = KVX_PaintBrush_BaseV3::BlendClone;

// Alt alone, read live from the keyboard.
bool AltAlone()
{
    const TWEMSystem& system = WEMSystem();
    return system.IsAltKeyDown() && !system.IsControlKeyDown() && !system.IsShiftKeyDown();
}

// The offset as a fraction of the view, in [0, 1).
float ViewFraction(float offset)
{
    // View coordinates span 2 units, so half the offset is the fraction: 0.5 gives 0.25, and -0.5
    // gives -0.25, wrapped to 0.75. A NaN or infinite offset counts as no shift.
    if (!std::isfinite(offset)) return 0.0f;
    const float f = offset * 0.5f;
    return f < 0.0f ? f + 1.0f : f;
}

// Needs size of at least 1, or the clamp bounds cross. 800 pixels at 0.75 give 600; a tiny
// negative offset can round to a fraction of exactly 1, which the clamp holds at the last pixel.
int32_t PixelOfFraction(int32_t size, float fraction)
{
    const float pixel = std::clamp(float(size) * fraction, 0.0f, float(size - 1));
    return static_cast<int32_t>(pixel);
}

} // namespace

KVX_CloneBrush::KVX_CloneBrush()
{
    SetName("%s", UIText(CloneTextID));
    SetDescription("%s", UIText(CloneHelpTextID));
    SetFirstType(CloneMode);
    SetLastType(CloneMode);
    SetTypeIndex(CloneMode);
    IconTexture = FindTexture("Clone");
}

void KVX_CloneBrush::CreateParameters()
{
    // No stored Type index can make the clone paint in another mode.
    SetTypeIndex(CloneMode);
    KVX_TouchupBrush::CreateParameters();
    // Has to follow the base call, which fills the list this takes the entry from.
    RemoveTypeChoice(Parameters);
    AddPercentParameter(UIText(ResolutionTextID), UIText(ResolutionHelpTextID), &TouchupResolution, 1.0f, 10.0f);
}

bool KVX_CloneBrush::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y)
{
    if (state == 0) {
        CloneReferenceClick = 0;
        if (WEMSystem().IsAltDown()) {
            CloneReferenceSet = 1;
            // Dropping the old offset makes the next plain press measure a new one from this
            // point.
            CloneOffsetSet = 0;
            CloneReferencePoint[0] = x;
            CloneReferencePoint[1] = y;
            WEMSystem().ShowToolText("Reference point is {%.3f, %.3f}", x, y);
            CloneReferenceClick = 1;
            return false;
        }
        if (!CloneReferenceSet) {
            WEMSystem().ShowWarningIfNew("%s", UIText(HoldAltTextID));
            return false;
        }
        if (!CloneOffsetSet) {
            // Reference minus press: a reference at x 0.5 and a press at 0.2 give 0.3, so a later
            // press at 0.4 reads from 0.7. It then stays fixed over all strokes until another Alt
            // press.
            SourceOffsetX = CloneReferencePoint[0] - x;
            SourceOffsetY = CloneReferencePoint[1] - y;
            WEMSystem().ShowToolText("Offset is {%.3f, %.3f}", SourceOffsetX, SourceOffsetY);
            CloneOffsetSet = 1;
        }
    } else if (state == 1 && CloneReferenceClick) {
        // The base never received this press, so it must not get the release either; the flag
        // lasts until the next press clears it.
        return false;
    }
    return KVX_TouchupBrush::OnMouse(mesh, viewport, button, state, x, y);
}

bool KVX_CloneBrush::OnIdle(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    if (!KVX_TouchupBrush::OnIdle(mesh, viewport)) return false;
    const unsigned char altOnly = AltAlone() ? 1 : 0;
    // Acts only on a change, so holding Alt does not ask for a redraw at every idle call. When the
    // base returns false the stored state stays old, and the change is noticed at a later call.
    if (altOnly != CloneAltHeld) {
        if (altOnly) WEMSystem().ShowStatusIfNew("%s", UIText(HoldAltTextID));
        RequestRedraw();
    }
    CloneAltHeld = altOnly;
    return true;
}

void KVX_CloneBrush::PrepareViewportRender(KVX_Viewport* viewport)
{
    KVX_TouchupBrush::PrepareViewportRender(viewport);
    BuildCloneSourceImage(viewport);
}

TWEMImageMap* KVX_CloneBrush::GetBrushImage()
{
    // The unshifted render; TouchupImage already has the offset worked in.
    return GetRenderedPixels();
}

bool KVX_CloneBrush::ShowsReferenceMark() const
{
    return WEMSystem().IsAltKeyDown() || CloneOffsetSet;
}

void KVX_CloneBrush::DrawCursor(KVX_Viewport* viewport, float x, float y)
{
    const bool altOnly = AltAlone();
    float mx = 0.0f, my = 0.0f;
    if (altOnly) {
        mx = x;
        my = y;
    } else if (CloneOffsetSet) {
        mx = x + SourceOffsetX;
        my = y + SourceOffsetY;
    }
    // The cross can also show with Alt plus Ctrl or Shift; without a fixed offset it then sits at
    // 0, 0.
    if (ShowsReferenceMark()) DrawReferenceCross(viewport, mx, my, !altOnly);
    if (!altOnly) KVX_TouchupBrush::DrawCursor(viewport, x, y);
}

void KVX_CloneBrush::BuildCloneSourceImage(KVX_Viewport* viewport)
{
    if (!viewport) return;
    int32_t W = 0, H = 0;
    GetRenderSize(viewport, &W, &H);
    if (W <= 0 || H <= 0) return;
    TouchupImage.SetSize(W, H, 4);
    const float fx = ViewFraction(SourceOffsetX), fy = ViewFraction(SourceOffsetY);
    const int32_t sx = PixelOfFraction(W, fx), sy = PixelOfFraction(H, fy);
    WEMSystem().ShowToolText("Offset = %d,%d, %.3f, %.3f", sx, sy, fx, fy);
    unsigned char* out = TouchupImage.GetPixels();
    if (!out) return;
    // Clearing first leaves a wholly transparent image when picture or depth is missing, and black
    // where the picture holds no pixel.
    std::memset(out, 0, TouchupImage.GetByteCount());

    // The picture, or its RGB copy when only that is left.
    TWEMImageMap* picture = nullptr;
    if (KVX_Renderer4State* render = viewport->r4s)
        for (TWEMImageMap* candidate : {&render->RenderedPixels, &render->RenderedRGB})
            if (candidate->GetPixels() && candidate->GetBytesPerPixel() >= 3 && candidate->GetWidth() > 0 &&
                candidate->GetHeight() > 0) {
                picture = candidate;
                break;
            }
    KVX_DepthBuffer* depth = viewport->GetDepthBuffer();
    const float* z = depth && depth->GetType() == KVX_DepthBuffer::TypeFloat ? depth->GetDataFloat() : nullptr;
    if (!picture || !z) {
        TouchupImage.MarkChanged();
        return;
    }
    const unsigned char* pixels = picture->GetPixels();
    const int64_t pw = picture->GetWidth(), ph = picture->GetHeight(), bytes = picture->GetBytesPerPixel();
    const int64_t dw = int64_t(depth->GetWidth()), dh = int64_t(depth->GetHeight());
    // A depth of exactly 0 is background. The bounds test comes first, so z is never read outside
    // the buffer.
    const auto covered = [&](int64_t c, int64_t r) { return c < dw && r < dh && z[r * dw + c] != 0.0f; };
    for (int64_t i = 0; i < H; ++i) {
        const int64_t row = (i + sy) % H;
        for (int64_t x = 0; x < W; ++x) {
            // The modulo wraps round the view: with W 800 and sx 200, x 700 reads column 100.
            const int64_t column = (x + sx) % W;
            unsigned char* p = out + (i * W + x) * 4;
            if (column < pw && row < ph) std::memcpy(p, pixels + (row * pw + column) * bytes, 3);
            // Requires a surface at both target and source, so the preview neither spills off the
            // model nor shows background as paint.
            p[3] = covered(x, i) && covered(column, row) ? 255 : 0;
        }
    }
    TouchupImage.MarkChanged();
}
