// The Paint Eraser kernel (mode 43, the eraser's mode and any touch-up stroke begun with
// Alt and Shift): on a layer image with an alpha mask it lowers the mask under the brush
// and leaves the colour alone; without one it paints the secondary colour as Replace
// paints the primary (the brush's paint colour is the secondary one in this mode).
#include "brushes/touchup/kernels/TouchupKernelFrame.h"

namespace {

struct EraseMaskRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Caller;
    static constexpr bool WhiteWithoutImage = false;
    static constexpr bool ReadsSourceColour = false;

    // A record that asks for the colour alone has nothing to erase.
    void Plain(KVX_RasterTexel&) const {}

    // w = T(a x S.A), the erase amount; s the pre-stroke mask byte: mask = s - T(s x w),
    // unless the alpha is locked. The colour is never written.
    void AlphaBuilding(KVX_RasterTexel& t) const
    {
        const KVX_RasterSetup& s = t.Setup;
        if (s.LockAlphaMask) return;
        const int a = *s.AlphaInPtr;
        *s.AlphaOutPtr = static_cast<uint8_t>(a - TouchupScale(a, t.TexelWeight));
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeErase(KVX_RasterSetup& setup)
{
    if (!setup.AlphaPixels) return RasterizeReplace(setup);
    return RunTouchupKernel(*this, setup, EraseMaskRule{});
}
