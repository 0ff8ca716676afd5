// The shape brush's masks.
//
// Map of this file:
//   helpers     texel positions, conversions that stay defined, the tip's stretch
//   sampler     SampleGreyBilinear
//   rule        IsInsidePolygon, the per-texel rule the polygon fill keeps
//   rectangle   BuildRectangleMask
//   ellipse     BuildEllipseMask
//   polygon     BuildPolygonMask: the same rule row by row
#include "brushes/shapes/ShapeMasks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// ==== helpers ====

// A viewport coordinate to a texel position along a side of size texels.
inline float ShapeTexelPosition(float v, int32_t size)
{
    return (v + 1.0f) * 0.5f * float(size);
}

// trunc(v) as an int, v first held inside [low, high] (NaN goes to low).
inline int32_t ShapeClampedTrunc(float v, int32_t low, int32_t high)
{
    if (!(v > float(low))) return low;
    if (v >= float(high)) return high;
    return static_cast<int32_t>(v);
}

void ClearShapeMask(const KVX_ShapeMask& mask)
{
    if (mask.Pixels && mask.Width > 0 && mask.Height > 0)
        std::memset(mask.Pixels, 0, size_t(mask.Width) * size_t(mask.Height));
}

bool ShapeMaskUsable(const KVX_ShapeMask& mask)
{
    return mask.Pixels && mask.Width > 0 && mask.Height > 0;
}

// Half the box of two points, 1.1 times their distance per axis, taken in double.
inline float ShapeHalfExtent(float a, float b)
{
    return static_cast<float>(static_cast<double>(std::fabs(a - b)) * 1.1);
}

// The tip stretched over the box [left, right) x [top, bottom): the sample for texel (i, j).
struct ShapeTipStretch {
    const KVX_ShapeMask& Mask;
    int32_t Left, Top;
    float StepX, StepY; // 1 / width, 1 / height; infinite across an empty box

    ShapeTipStretch(const KVX_ShapeMask& mask, int32_t left, int32_t right, int32_t top, int32_t bottom)
        : Mask(mask), Left(left), Top(top), StepX(1.0f / float(right - left)), StepY(1.0f / float(bottom - top))
    {}
    uint8_t At(int32_t i, int32_t j) const
    {
        return SampleGreyBilinear(Mask.Tip, Mask.TipWidth, Mask.TipHeight,
                                  float(i - Left) * StepX * float(Mask.TipWidth),
                                  float(j - Top) * StepY * float(Mask.TipHeight));
    }
};

} // namespace

// ==== sampler ====

uint8_t SampleGreyBilinear(const uint8_t* image, int32_t w, int32_t h, float x, float y)
{
    if (!image || w <= 0 || h <= 0) return 0;
    // The maximum first: it also sends NaN to 0.
    float fx = x - 0.5f, fy = y - 0.5f;
    fx = fx > 0.0f ? fx : 0.0f;
    fy = fy > 0.0f ? fy : 0.0f;
    fx = std::min(fx, float(w - 1));
    fy = std::min(fy, float(h - 1));
    const int32_t x0 = int32_t(fx), y0 = int32_t(fy);
    const int32_t x1 = std::min(int32_t(fx + 1.0f), w - 1), y1 = std::min(int32_t(fy + 1.0f), h - 1);
    const float tx = fx - float(x0), ty = fy - float(y0);
    const auto at = [&](int32_t c, int32_t r) { return float(image[size_t(r) * size_t(w) + size_t(c)]); };
    const float v =
        (at(x1, y0) * tx + at(x0, y0) * (1.0f - tx)) * (1.0f - ty) + (at(x1, y1) * tx + at(x0, y1) * (1.0f - tx)) * ty;
    return static_cast<uint8_t>(static_cast<int32_t>(v));
}

// ==== rule ====

uint8_t IsInsidePolygon(const float* q, int32_t count, int32_t i, int32_t j)
{
    if (count < 1 || !q) return 0;
    const float y = float(j);
    int32_t crossings = 0;
    for (int32_t k = 1; k <= count; ++k) {
        const float* a = q + 2 * (k - 1);
        const float* b = q + 2 * (k % count);
        if (!(y > std::min(a[1], b[1]) && y <= std::max(a[1], b[1]))) continue;
        if (!(std::max(a[0], b[0]) >= float(i))) continue;
        if (a[1] == b[1]) continue;
        if (a[0] == b[0]) {
            ++crossings;
            continue;
        }
        const float xi = (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]) + a[0];
        if (double(xi) >= double(i)) ++crossings;
    }
    return (crossings & 1) ? 255 : 0;
}

// ==== rectangle ====

KVX_ShapeBounds BuildRectangleMask(const KVX_ShapeMask& mask, KVX_ToolPoint S, KVX_ToolPoint C, bool fromCentre)
{
    ClearShapeMask(mask);
    KVX_ToolPoint A = S, B = C;
    if (fromCentre) {
        A = {S.x - (C.x - S.x), S.y - (C.y - S.y)};
        B = {S.x + (C.x - S.x), S.y + (C.y - S.y)};
    }
    const float hx = ShapeHalfExtent(A.x, B.x), hy = ShapeHalfExtent(A.y, B.y);
    const KVX_ShapeBounds bounds{A.x - hx, A.y - hy, A.x + hx, A.y + hy};
    if (!ShapeMaskUsable(mask)) return bounds;

    const int32_t W = mask.Width, H = mask.Height;
    const float XA = ShapeTexelPosition(A.x, W), XB = ShapeTexelPosition(B.x, W);
    const float YA = ShapeTexelPosition(A.y, H), YB = ShapeTexelPosition(B.y, H);
    if (!(std::fabs(XA - XB) >= 0.9f) || !(std::fabs(YA - YB) >= 0.9f)) return bounds;
    // The box keeps its own corners for the tip's stretch; the fill is held to the mask,
    // which a drag past the viewport's edge or a centre near it would leave.
    constexpr int32_t far = 1 << 30;
    const int32_t x0 = ShapeClampedTrunc(std::min(XA, XB), -far, far),
                  x1 = ShapeClampedTrunc(std::max(XA, XB), -far, far);
    const int32_t y0 = ShapeClampedTrunc(std::min(YA, YB), -far, far),
                  y1 = ShapeClampedTrunc(std::max(YA, YB), -far, far);
    const int32_t i0 = std::max(x0, 0), i1 = std::min(x1, W), j0 = std::max(y0, 0), j1 = std::min(y1, H);
    const ShapeTipStretch tip(mask, x0, x1, y0, y1);
    for (int32_t j = j0; j < j1; ++j) {
        uint8_t* row = mask.Pixels + size_t(j) * size_t(W);
        if (!mask.UseBrushShape) {
            if (i1 > i0) std::memset(row + i0, 255, size_t(i1 - i0));
            continue;
        }
        for (int32_t i = i0; i < i1; ++i) row[i] = tip.At(i, j);
    }
    return bounds;
}

// ==== ellipse ====

KVX_ShapeBounds BuildEllipseMask(const KVX_ShapeMask& mask, KVX_ToolPoint S, KVX_ToolPoint C, bool fromCentre)
{
    ClearShapeMask(mask);
    KVX_ToolPoint O = S, R = C;
    if (!fromCentre) {
        O = {(S.x + C.x) * 0.5f, (S.y + C.y) * 0.5f};
        R = {O.x + static_cast<float>(double(C.x - S.x) * 0.5), O.y + static_cast<float>(double(C.y - S.y) * 0.5)};
    }
    const float hx = ShapeHalfExtent(O.x, R.x), hy = ShapeHalfExtent(O.y, R.y);
    const KVX_ShapeBounds bounds{O.x - hx, O.y - hy, O.x + hx, O.y + hy};
    if (!ShapeMaskUsable(mask)) return bounds;

    const int32_t W = mask.Width, H = mask.Height;
    const float CX = ShapeTexelPosition(O.x, W), CY = ShapeTexelPosition(O.y, H);
    const float RX = std::fabs(CX - ShapeTexelPosition(R.x, W)), RY = std::fabs(CY - ShapeTexelPosition(R.y, H));
    if (!(RX * RX >= 1.0f) || !(RY * RY >= 1.0f) || !std::isfinite(CX) || !std::isfinite(CY) ||
        !std::isfinite(RX * RX) || !std::isfinite(RY * RY))
        return bounds;
    // Texels farther from the centre than a radius on either axis fail the test however it
    // rounds: only the box around the ellipse is visited.
    const int32_t i0 = ShapeClampedTrunc(CX - RX - 1.0f, 0, W), i1 = ShapeClampedTrunc(CX + RX + 2.0f, 0, W);
    const int32_t j0 = ShapeClampedTrunc(CY - RY - 1.0f, 0, H), j1 = ShapeClampedTrunc(CY + RY + 2.0f, 0, H);
    constexpr int32_t far = 1 << 30;
    const ShapeTipStretch tip(mask, ShapeClampedTrunc(CX - RX, -far, far), ShapeClampedTrunc(CX + RX, -far, far),
                              ShapeClampedTrunc(CY - RY, -far, far), ShapeClampedTrunc(CY + RY, -far, far));
    const float rx2 = RX * RX, ry2 = RY * RY;
    for (int32_t j = j0; j < j1; ++j) {
        uint8_t* row = mask.Pixels + size_t(j) * size_t(W);
        const float dy = float(j) - CY;
        const float ty = dy * dy / ry2;
        for (int32_t i = i0; i < i1; ++i) {
            const float dx = float(i) - CX;
            if (!(dx * dx / rx2 + ty < 1.0f)) continue;
            row[i] = mask.UseBrushShape ? tip.At(i, j) : 255;
        }
    }
    return bounds;
}

// ==== polygon ====

namespace {

// One polygon edge for the row fill, its rows first..last (those where it counts).
struct ShapePolygonEdge {
    float Ax, Ay, Bx, By;
    int32_t First, Last;
};

} // namespace

KVX_ShapeBounds BuildPolygonMask(const KVX_ShapeMask& mask, const float* points, int32_t count)
{
    ClearShapeMask(mask);
    KVX_ShapeBounds bounds;
    if (!points || count < 0) count = 0;
    for (int32_t k = 0; k < count; ++k) {
        bounds.MinX = std::min(bounds.MinX, points[2 * k]);
        bounds.MinY = std::min(bounds.MinY, points[2 * k + 1]);
        bounds.MaxX = std::max(bounds.MaxX, points[2 * k]);
        bounds.MaxY = std::max(bounds.MaxY, points[2 * k + 1]);
    }
    // Fewer than three corners enclose nothing.
    if (!ShapeMaskUsable(mask) || count < 3) return bounds;
    const int32_t W = mask.Width, H = mask.Height;
    std::vector<float> q(size_t(count) * 2);
    for (int32_t k = 0; k < count; ++k) {
        q[2 * size_t(k)] = std::trunc(ShapeTexelPosition(points[2 * k], W));
        q[2 * size_t(k) + 1] = std::trunc(ShapeTexelPosition(points[2 * k + 1], H));
    }
    const int32_t left = ShapeClampedTrunc(ShapeTexelPosition(bounds.MinX, W), 0, W - 1);
    const int32_t right = ShapeClampedTrunc(ShapeTexelPosition(bounds.MaxX, W), 0, W - 1);
    const int32_t top = ShapeClampedTrunc(ShapeTexelPosition(bounds.MinY, H), 0, H - 1);
    const int32_t bottom = ShapeClampedTrunc(ShapeTexelPosition(bounds.MaxY, H), 0, H - 1);
    // Without the tip only the box is filled, its last column and row left out; with it
    // the whole mask.
    const int32_t lo = mask.UseBrushShape ? 0 : left, hi = mask.UseBrushShape ? W : right;
    const int32_t rowLo = mask.UseBrushShape ? 0 : top, rowHi = mask.UseBrushShape ? H : bottom;
    if (lo >= hi || rowLo >= rowHi) return bounds;
    const ShapeTipStretch tip(mask, left, right, top, bottom);

    // The rule's row test, y in (lower y, upper y], holds for whole-valued corners exactly on
    // the rows lower + 1 .. upper; horizontal edges have none.
    std::vector<ShapePolygonEdge> edges;
    edges.reserve(size_t(count));
    for (int32_t k = 1; k <= count; ++k) {
        const float* a = &q[2 * size_t(k - 1)];
        const float* b = &q[2 * size_t(k % count)];
        const float low = std::min(a[1], b[1]), high = std::max(a[1], b[1]);
        if (!(low < high)) continue;
        const int32_t first = ShapeClampedTrunc(low + 1.0f, rowLo, rowHi),
                      last = ShapeClampedTrunc(high, rowLo - 1, rowHi - 1);
        if (first > last) continue;
        edges.push_back({a[0], a[1], b[0], b[1], first, last});
    }
    std::sort(edges.begin(), edges.end(),
              [](const ShapePolygonEdge& a, const ShapePolygonEdge& b) { return a.First < b.First; });

    std::vector<const ShapePolygonEdge*> active;
    std::vector<int32_t> reach; // per active edge: the last column it counts for
    size_t next = 0;
    for (int32_t j = rowLo; j < rowHi; ++j) {
        std::erase_if(active, [j](const ShapePolygonEdge* e) { return e->Last < j; });
        while (next < edges.size() && edges[next].First <= j) active.push_back(&edges[next++]);
        if (active.empty()) {
            if (next == edges.size()) break;
            continue;
        }
        const float y = float(j);
        reach.clear();
        for (const ShapePolygonEdge* e : active) {
            // The rule's tests, in its arithmetic: the edge counts for every column i up to
            // the smaller of its right end and its crossing.
            if (!(y > std::min(e->Ay, e->By) && y <= std::max(e->Ay, e->By))) continue;
            float limit = std::max(e->Ax, e->Bx);
            if (e->Ax != e->Bx) {
                const float xi = (y - e->Ay) * (e->Bx - e->Ax) / (e->By - e->Ay) + e->Ax;
                if (std::isnan(xi)) continue; // compares false: never counts
                limit = std::min(limit, std::floor(xi));
            }
            reach.push_back(ShapeClampedTrunc(std::floor(limit), lo - 1, hi - 1));
        }
        std::sort(reach.begin(), reach.end());
        // Columns up to reach[0] cross every edge, each later span one edge fewer.
        uint8_t* row = mask.Pixels + size_t(j) * size_t(W);
        const size_t n = reach.size();
        int32_t from = lo;
        for (size_t m = 0; m < n; ++m) {
            const int32_t to = reach[m] + 1;
            if ((n - m) & 1) {
                if (!mask.UseBrushShape) {
                    if (to > from) std::memset(row + from, 255, size_t(to - from));
                } else {
                    for (int32_t i = from; i < to; ++i) row[i] = tip.At(i, j);
                }
            }
            from = std::max(from, to);
        }
    }
    return bounds;
}
