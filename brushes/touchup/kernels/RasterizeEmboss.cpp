// The Emboss kernel (mode 40): each texel moves toward a grey that is 127 where the brush
// image (the render of the view) is flat round the texel, lighter where it is brighter
// than its surroundings and darker where it is darker.
#include "brushes/touchup/kernels/TouchupWindowRule.h"

#include <algorithm>

namespace {

// M, C: the window's mean and centre of R + G + B; v = trunc((M - C) x 4P / -255), P the
// opacity byte; the target of every byte is the grey clamp(127 + v, 0, 255).
struct EmbossTarget {
    EmbossTarget(const KVX_TouchupWindowReading& window, int opacity)
        : Grey(std::clamp(127 + static_cast<int>(((window.Mean - float(window.Centre)) * float(4 * opacity)) / -255.0f),
                          0, 255))
    {}
    int operator()(int) const { return Grey; }
    int Grey;
};

} // namespace

bool KVX_TouchupBrush::RasterizeEmboss(KVX_RasterSetup& setup)
{
    return RunTouchupWindowKernel<EmbossTarget>(*this, setup);
}
