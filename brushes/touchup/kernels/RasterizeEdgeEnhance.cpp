// The EdgeEnhance kernel (mode 39): each texel is pushed away from the mean brightness of
// its surroundings in the brush image (the render of the view), by the strength.
#include "brushes/touchup/kernels/TouchupWindowRule.h"

#include <algorithm>

namespace {

// M, C: the window's mean and centre of R + G + B; d = trunc((M - C) x P / 255), P the
// opacity byte; the target of a byte X is clamp(X - d, 0, 255).
struct EdgeEnhanceTarget {
    EdgeEnhanceTarget(const KVX_TouchupWindowReading& window, int opacity)
        : Shift(static_cast<int>(((window.Mean - float(window.Centre)) * float(opacity)) / 255.0f))
    {}
    int operator()(int x) const { return std::clamp(x - Shift, 0, 255); }
    int Shift;
};

} // namespace

bool KVX_TouchupBrush::RasterizeEdgeEnhance(KVX_RasterSetup& setup)
{
    return RunTouchupWindowKernel<EdgeEnhanceTarget>(*this, setup);
}
