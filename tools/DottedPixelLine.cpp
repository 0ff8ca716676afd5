/*
 * Draws lines as points that alternate between black and white, written to the current
 * KVX_ToolDrawList target. DrawDottedViewportPath sets up pixel matrices, opens a batch of points
 * and hands each segment to DrawDottedPixelLine, which clips it and only adds colours and
 * vertices. A direct caller of the latter must therefore have the batch and the matrices ready.
 */
#include "tools/DottedPixelLine.h"

#include "foundation/Random.h"
#include "tools/KVX_ToolDrawList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

struct DotPoint {
    float x, y;
};

// Cuts the segment to the side of the bound where inside holds (axis 0 x, 1 y; keepAbove
// true keeps coordinates >= bound). False when nothing of it is left. A segment parallel to
// the bound lies wholly on one side, so no division by a zero extent happens.
bool ClipToBound(DotPoint& a, DotPoint& b, int axis, float bound, bool keepAbove)
{
    const auto inside = [&](const DotPoint& p) {
        const float v = axis == 0 ? p.x : p.y;
        return keepAbove ? v >= bound : v <= bound;
    };
    const bool aIn = inside(a), bIn = inside(b);
    if (!aIn && !bIn) return false;
    if (aIn && bIn) return true;
    DotPoint& outside = aIn ? b : a;
    const DotPoint& in = aIn ? a : b;
    const float from = axis == 0 ? in.x : in.y;
    const float to = axis == 0 ? outside.x : outside.y;
    // The share of the way from the inner to the outer end: from x 5 to -3 with bound 1 it is -4 /
    // -8 = 0.5.
    const float t = (bound - from) / (to - from);
    if (axis == 0) {
        outside.y = in.y + t * (outside.y - in.y);
        // Takes the bound itself rather than an interpolated value, so rounding cannot leave the
        // point outside.
        outside.x = bound;
    } else {
        outside.x = in.x + t * (outside.x - in.x);
        outside.y = bound;
    }
    return true;
}

} // namespace

void DrawDottedPixelLine(const float* pa, const float* pb, int32_t width, int32_t height, unsigned char alpha)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    // The usable pixels run from 1 to size - 2, a range that is empty below a size of 3 and would
    // break the clamp.
    if (!list || !pa || !pb || width < 3 || height < 3) return;
    DotPoint a{pa[0], pa[1]}, b{pb[0], pb[1]};
    // Infinite or NaN coordinates would spoil the clipping and have no valid conversion to int.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
    const float left = 1.0f, right = static_cast<float>(width - 2);
    const float bottom = 1.0f, top = static_cast<float>(height - 2);
    if (!ClipToBound(a, b, 0, left, true) || !ClipToBound(a, b, 0, right, false) ||
        !ClipToBound(a, b, 1, bottom, true) || !ClipToBound(a, b, 1, top, false))
        return;
    for (DotPoint* p : {&a, &b}) {
        p->x = std::clamp(p->x, left, right);
        p->y = std::clamp(p->y, bottom, top);
    }

    const float dx = b.x - a.x, dy = b.y - a.y;
    // Steps along the longer axis, so no pixel gap appears: dx 10 and dy 4 from whole pixels give
    // 11 points, both ends included.
    const bool alongX = std::fabs(dx) > std::fabs(dy);
    const int start = static_cast<int>(alongX ? a.x : a.y);
    const int end = static_cast<int>(alongX ? b.x : b.y);
    const int step = end >= start ? 1 : -1;
    const float a8 = alpha / 255.0f;
    // The starting colour is random, so the pattern can swap black and white between draws.
    int phase = RandomBelow(2);
    for (int s = start;; s += step) {
        // A segment within one pixel would divide 0 by 0; it gives a single point.
        const float t = end == start ? 0.0f : static_cast<float>(s - start) / static_cast<float>(end - start);
        phase ^= 1;
        const float grey = phase ? 1.0f : 0.0f;
        list->Colour(grey, grey, grey, a8);
        if (alongX)
            list->Vertex(static_cast<float>(s), static_cast<float>(static_cast<int>(a.y + t * dy)));
        else
            list->Vertex(static_cast<float>(static_cast<int>(a.x + t * dx)), static_cast<float>(s));
        if (s == end) break;
    }
}

void DrawDottedViewportPath(const float* points, int count, bool closed, int32_t width, int32_t height)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    if (!list || !points || count < 1) return;
    list->MatrixMode(KVX_DrawMatrix::Projection);
    list->PushMatrix();
    list->LoadIdentity();
    list->Ortho(0.0f, float(width), 0.0f, float(height), -1.0f, 1.0f);
    list->MatrixMode(KVX_DrawMatrix::ModelView);
    list->PushMatrix();
    list->LoadIdentity();
    const auto pixel = [&](int i, float* out) {
        // Maps -1..1 to the width: 0.5 in a width of 200 becomes 150.
        out[0] = (points[2 * i] + 1.0f) * 0.5f * float(width);
        out[1] = (points[2 * i + 1] + 1.0f) * 0.5f * float(height);
    };
    list->Begin(KVX_DrawPrimitive::Points);
    // A closed path also joins the last point to the first, through the modulo below. A single
    // point gives one dot when closed and nothing when open.
    const int segments = closed ? count : count - 1;
    for (int i = 0; i < segments; ++i) {
        float a[2], b[2];
        pixel(i, a);
        pixel((i + 1) % count, b);
        DrawDottedPixelLine(a, b, width, height, 255);
    }
    list->End();
    // Each pop acts on the selected matrix, so the mode is chosen again before it; model-view
    // stays selected at the end.
    list->MatrixMode(KVX_DrawMatrix::Projection);
    list->PopMatrix();
    list->MatrixMode(KVX_DrawMatrix::ModelView);
    list->PopMatrix();
}
