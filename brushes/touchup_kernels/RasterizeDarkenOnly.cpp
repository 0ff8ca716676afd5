// The Darken Only kernel (mode 31, "Lighten-Darken Only" with Alt): each channel moves
// toward the source channel only where that is darker than the pre-stroke channel.
#include "brushes/touchup_kernels/TouchupChannelRule.h"

#include <algorithm>

namespace {

// min(p, s): D = P + T((min(P, S) - P) x a) per channel.
struct DarkenOnlyTarget {
    static int Of(int p, int s) { return std::min(p, s); }
};

} // namespace

bool KVX_TouchupBrush::RasterizeDarkenOnly(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupChannelRule<DarkenOnlyTarget>{});
}
