#include "brushes/shapes/LineSegmentQuads.h"

#include <algorithm>
#include <cmath>

namespace {

// v scaled to unit length; a zero vector stays zero. The exact reciprocal of the exact
// square root: a processor's approximate one differs between makers.
KVX_ToolPoint LineUnit(KVX_ToolPoint v)
{
    const float length2 = v.x * v.x + v.y * v.y;
    if (!(length2 > 0.0f)) return v;
    const float r = 1.0f / std::sqrt(length2);
    return {v.x * r, v.y * r};
}

KVX_LineSegmentQuad SegmentQuad(const KVX_Brush_Point& from, const KVX_Brush_Point& to, float halfWidth, float aspect)
{
    const KVX_ToolPoint d = LineUnit({to.X - from.X, to.Y - from.Y});
    KVX_ToolPoint m = LineUnit({d.y * aspect, -d.x});
    m = {m.x * halfWidth, m.y * halfWidth};
    KVX_LineSegmentQuad q;
    q.C[0] = {from.X - m.x, from.Y - m.y};
    q.C[1] = {from.X + m.x, from.Y + m.y};
    q.C[2] = {to.X + m.x, to.Y + m.y};
    q.C[3] = {to.X - m.x, to.Y - m.y};
    return q;
}

// The quad on the outer side of the turn from incoming to outgoing at their shared point.
KVX_LineSegmentQuad JoinQuad(const KVX_LineSegmentQuad& in, const KVX_LineSegmentQuad& out)
{
    const KVX_ToolPoint* i = in.C;
    const KVX_ToolPoint* o = out.C;
    const float s = (i[3].x - i[0].x) * (o[3].y - o[0].y) - (o[3].x - o[0].x) * (i[3].y - i[0].y);
    const bool minusSide = s < 0.0f;
    // The outer edges: incoming p -> q, outgoing r -> t.
    const KVX_ToolPoint p = minusSide ? i[0] : i[1], q = minusSide ? i[3] : i[2];
    const KVX_ToolPoint r = minusSide ? o[0] : o[1], t = minusSide ? o[3] : o[2];
    const float H = (q.x - p.x) * (t.y - r.y) - (q.y - p.y) * (t.x - r.x);
    const float u = std::fabs(H) > 1e-30f ? ((p.y - r.y) * (t.x - r.x) - (p.x - r.x) * (t.y - r.y)) / H : 0.0f;
    const KVX_ToolPoint miter = {p.x + u * (q.x - p.x), p.y + u * (q.y - p.y)};
    const KVX_ToolPoint bevel = {(q.x + r.x) * 0.5f, (q.y + r.y) * 0.5f};
    // Sharper than a right angle the outer point moves from the miter towards the bevel.
    const KVX_ToolPoint e = LineUnit({t.x - r.x, t.y - r.y}), f = LineUnit({p.x - q.x, p.y - q.y});
    const float w = std::pow(std::max(f.x * e.x + f.y * e.y, 0.0f), 4.0f);
    const KVX_ToolPoint k = {bevel.x * w + miter.x * (1.0f - w), bevel.y * w + miter.y * (1.0f - w)};
    const KVX_ToolPoint v = {(o[0].x + o[1].x) * 0.5f, (o[0].y + o[1].y) * 0.5f};
    KVX_LineSegmentQuad join;
    join.IsJoin = 1;
    if (minusSide) {
        join.C[0] = o[0], join.C[1] = k, join.C[2] = i[3], join.C[3] = v;
    } else {
        join.C[0] = i[2], join.C[1] = k, join.C[2] = o[1], join.C[3] = v;
    }
    return join;
}

} // namespace

void BuildLineSegmentQuads(const std::vector<std::unique_ptr<KVX_Brush_Point>>& points,
                           std::vector<KVX_LineSegmentQuad>& out, bool close, float halfWidth, float aspect)
{
    const size_t n = points.size();
    if (n < 2) return;
    // The closing segment first when there are three points or more.
    std::vector<KVX_LineSegmentQuad> segments;
    segments.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        if (k == 0 && n < 3) continue;
        const KVX_Brush_Point& from = *points[k == 0 ? n - 1 : k - 1];
        segments.push_back(SegmentQuad(from, *points[k], halfWidth, aspect));
    }
    if (segments.size() == 1) {
        out.push_back(segments[0]);
        return;
    }
    const size_t m = segments.size();
    for (size_t j = 0; j < m; ++j) {
        if (!close && j == m - 1) break;
        const size_t k = (j + 1) % m;
        out.push_back(segments[k]);
        if (close || j > 0) out.push_back(JoinQuad(segments[j], segments[k]));
    }
}
