#pragma once
// The rule of the window kernels (EdgeEnhance, Emboss): the window of the brush image round
// the texel's pixel in it gives a target for each of the texel's pre-stroke bytes X, and
// D = X + T((target - X) x a). Without a brush image (a render without pixels) nothing is
// written; the texel still counts.
#include "brushes/KVX_TouchupVariants.h"
#include "brushes/touchup/kernels/TouchupKernelFrame.h"
#include "brushes/touchup/kernels/TouchupWindowSums.h"

// Target: constructed from the window's reading and the opacity byte; int operator()(int X).
template <class Target>
struct TouchupWindowRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = false;
    static constexpr bool ReadsSourceColour = false;

    int32_t Radius = 1;
    const KVX_TouchupWindowSums* Sums = nullptr; // of the record's brush image, or none

    void Plain(KVX_RasterTexel& t) const
    {
        const KVX_RasterSetup& s = t.Setup;
        if (!s.SourceImage) return;
        if (t.TexelWeight == 0) {
            for (int c = 0; c < 3; ++c) t.Dest[c] = t.Snapshot[c];
            return;
        }
        const Target target(ReadTouchupWindow(s.SourceImage, s.SourceWidth, s.SourceHeight, Sums, s.SourceTexel.x,
                                              s.SourceTexel.y, Radius),
                            s.OpacityByte);
        for (int c = 0; c < 3; ++c) t.Dest[c] = TouchupMove(t.Snapshot[c], target(t.Snapshot[c]), t.TexelWeight);
    }
};

// The radius from Edge Thickness and the pass's window sums, read once per call.
template <class Target>
bool RunTouchupWindowKernel(const KVX_TouchupBrush& brush, const KVX_RasterSetup& setup)
{
    return RunTouchupKernel(
        brush, setup,
        TouchupWindowRule<Target>{TouchupWindowRadius(TouchupEdgeThickness), brush.BrushWindowsFor(setup)});
}
