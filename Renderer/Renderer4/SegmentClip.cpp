#include "Renderer/Renderer4/SegmentClip.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float ClipEpsilon = 1e-30f;

} // namespace

bool ClipSegmentToPlane(int32_t axis, const float* a, const float* b, float& tA, float& tB, float plane,
                        unsigned char keepAbove)
{
    tA = 0.0f;
    tB = 1.0f;
    if (axis < 0 || axis > 2) return false;
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    if (std::sqrt(dx * dx + dy * dy) < ClipEpsilon) return false;
    const float ca = a[axis], cb = b[axis];
    // Kept side, ends on the plane included.
    auto wrongSide = [&](float c) { return keepAbove ? c < plane : c > plane; };
    if (wrongSide(ca) && wrongSide(cb)) return false;
    if (std::fabs(cb - ca) < ClipEpsilon) return !wrongSide(ca);
    float l = (plane - ca) / (cb - ca);
    if ((l < 0.0f || l > 1.0f) && (wrongSide(ca) || wrongSide(cb))) return false;
    l = std::clamp(l, 0.0f, 1.0f);
    if (wrongSide(ca)) tA = l;
    if (wrongSide(cb)) tB = l;
    return true;
}

bool ClipSegment(int32_t axis, float* a, float* b, float plane, unsigned char keepAbove)
{
    float tA = 0.0f, tB = 1.0f;
    if (!ClipSegmentToPlane(axis, a, b, tA, tB, plane, keepAbove)) return false;
    // B is taken from the moved A, as the range describes the original segment only when
    // one end moves; at most one does.
    for (int i = 0; i < 3; ++i) {
        const float na = a[i] + (b[i] - a[i]) * tA;
        const float nb = na + (b[i] - na) * tB;
        a[i] = na;
        b[i] = nb;
    }
    return true;
}
