// Map of this file:
//   building   points, box, rows, the tree of edge boxes
//   queries    Contains, LeastSquaredDistance
#include "foundation/TWEMOutline2D.h"

#include <algorithm>
#include <cmath>

namespace {

// Edges per leaf of the tree.
constexpr int32_t LeafEdges = 4;
// Rows per point of the outline, and at most.
constexpr int32_t MaxRows = 4096;

float BoxSquaredDistance(const float* min, const float* max, float x, float y)
{
    // Each axis adds the gap to the nearer side, or 0 between the sides, so a point inside the box
    // has distance 0.
    const float dx = x < min[0] ? min[0] - x : (x > max[0] ? x - max[0] : 0.0f);
    const float dy = y < min[1] ? min[1] - y : (y > max[1] ? y - max[1] : 0.0f);
    return dx * dx + dy * dy;
}

} // namespace

// ==== building ====

void TWEMOutline2D::Clear()
{
    // Bounds and RowScale keep old values; the queries test Count before they use either.
    Count = 0;
    Points.clear();
    Inverses.clear();
    RowCount = 0;
    RowStart.clear();
    RowEdges.clear();
    Nodes.clear();
}

int32_t TWEMOutline2D::RowOf(float y) const
{
    // Edges and query points go through this same rounding, which never decreases as y grows. An
    // edge whose y range holds a point's y is therefore listed in that point's row. With Min 0,
    // height 10 and 5 rows, y = 3.9 gives 1.95, row 1, and y = 10 is held to row 4.
    const float row = (y - Bounds.Min[1]) * RowScale;
    // NaN also ends here. Both limits are tested as floats, so no value outside the rows is cast
    // to an integer.
    if (!(row > 0.0f)) return 0;
    return row >= float(RowCount - 1) ? RowCount - 1 : int32_t(row);
}

void TWEMOutline2D::Build(const float* outline, int count)
{
    Clear();
    if (!outline || count < 1) return;
    Count = count;
    Points.assign(outline, outline + 2 * size_t(count));
    Inverses.resize(size_t(count));
    // Edge e runs from point e to the next one; the modulo makes the last edge return to point 0.
    for (int32_t e = 0; e < count; ++e)
        Inverses[size_t(e)] =
            SegmentInverseSquaredLength2D(&Points[2 * size_t(e)], &Points[2 * size_t((e + 1) % count)]);
    Bounds = {{Points[0], Points[1]}, {Points[0], Points[1]}};
    for (int i = 1; i < count; ++i)
        for (int a = 0; a < 2; ++a) {
            Bounds.Min[a] = std::min(Bounds.Min[a], Points[2 * size_t(i) + a]);
            Bounds.Max[a] = std::max(Bounds.Max[a], Points[2 * size_t(i) + a]);
        }

    RowCount = std::clamp(count / 2, 1, MaxRows);
    const float height = Bounds.Max[1] - Bounds.Min[1];
    // A flat outline gets scale 0, which puts everything in row 0.
    RowScale = height > 0.0f && std::isfinite(height) ? float(RowCount) / height : 0.0f;
    // Counts are kept one slot late so that the running sum turns them into starts: rows with 2, 1
    // and 3 edges give 0, 2, 1, 3 and then 0, 2, 3, 6. Row r owns RowStart[r] up to, not
    // including, RowStart[r + 1].
    RowStart.assign(size_t(RowCount) + 1, 0);
    const auto rowsOf = [&](int32_t edge, int32_t& first, int32_t& last) {
        const float* a = &Points[2 * size_t(edge)];
        const float* b = &Points[2 * size_t((edge + 1) % count)];
        first = RowOf(std::min(a[1], b[1]));
        last = RowOf(std::max(a[1], b[1]));
    };
    for (int32_t e = 0; e < count; ++e) {
        int32_t first, last;
        rowsOf(e, first, last);
        for (int32_t r = first; r <= last; ++r) ++RowStart[size_t(r) + 1];
    }
    for (int32_t r = 0; r < RowCount; ++r) RowStart[size_t(r) + 1] += RowStart[size_t(r)];
    RowEdges.resize(size_t(RowStart[size_t(RowCount)]));
    // A moving copy of the starts, since RowStart itself must stay as it is for the queries.
    std::vector<int32_t> fill(RowStart.begin(), RowStart.end() - 1);
    for (int32_t e = 0; e < count; ++e) {
        int32_t first, last;
        rowsOf(e, first, last);
        // An edge crossing several rows is entered in each of them.
        for (int32_t r = first; r <= last; ++r) RowEdges[size_t(fill[size_t(r)]++)] = e;
    }

    Nodes.reserve(size_t(2 * (count / LeafEdges + 1)));
    BuildNode(0, count);
}

int32_t TWEMOutline2D::BuildNode(int32_t first, int32_t last)
{
    const int32_t index = int32_t(Nodes.size());
    // The slot is taken before the children are built, so the root is node 0, where the search
    // begins. The node is filled in a local copy because the recursion may move the vector's
    // storage.
    Nodes.push_back({});
    Node node{};
    node.First = first;
    node.Last = last;
    node.Children[0] = node.Children[1] = -1;
    if (last - first > LeafEdges) {
        // Ten edges split into 5 and 5, and each 5 into leaves of 2 and 3.
        const int32_t middle = first + (last - first) / 2;
        node.Children[0] = BuildNode(first, middle);
        node.Children[1] = BuildNode(middle, last);
        // These references are taken after both children exist; an earlier one could dangle.
        const Box& a = Nodes[size_t(node.Children[0])].Bounds;
        const Box& b = Nodes[size_t(node.Children[1])].Bounds;
        for (int k = 0; k < 2; ++k) {
            node.Bounds.Min[k] = std::min(a.Min[k], b.Min[k]);
            node.Bounds.Max[k] = std::max(a.Max[k], b.Max[k]);
        }
    } else {
        const float* p = &Points[2 * size_t(first)];
        node.Bounds = {{p[0], p[1]}, {p[0], p[1]}};
        // Both ends of each edge count, so a leaf's box also reaches the first point of the edge
        // after its range.
        for (int32_t e = first; e < last; ++e)
            for (int32_t end = e; end <= e + 1; ++end) {
                const float* q = &Points[2 * size_t(end % Count)];
                for (int k = 0; k < 2; ++k) {
                    node.Bounds.Min[k] = std::min(node.Bounds.Min[k], q[k]);
                    node.Bounds.Max[k] = std::max(node.Bounds.Max[k], q[k]);
                }
            }
    }
    Nodes[size_t(index)] = node;
    return index;
}

// ==== queries ====

bool TWEMOutline2D::Contains(float x, float y) const
{
    if (Count < 3) return false;
    // The negated form also turns away NaN coordinates.
    if (!(x >= Bounds.Min[0] && x <= Bounds.Max[0] && y >= Bounds.Min[1] && y <= Bounds.Max[1])) return false;
    const float p[2] = {x, y};
    const int32_t row = RowOf(y);
    int winding = 0;
    // One row lists an edge once, so no crossing is counted twice.
    for (int32_t i = RowStart[size_t(row)]; i < RowStart[size_t(row) + 1]; ++i) {
        const int32_t e = RowEdges[size_t(i)];
        winding += EdgeCrossing2D(&Points[2 * size_t(e)], &Points[2 * size_t((e + 1) % Count)], p);
    }
    return winding != 0;
}

float TWEMOutline2D::EdgeDistance(int32_t edge, float x, float y) const
{
    const float p[2] = {x, y};
    return SegmentSquaredDistance2D(&Points[2 * size_t(edge)], &Points[2 * size_t((edge + 1) % Count)], p,
                                    Inverses[size_t(edge)]);
}

float TWEMOutline2D::LeastSquaredDistance(float x, float y, int32_t& hint) const
{
    float best = 1.0e30f;
    if (Count < 1 || Nodes.empty()) return best;
    const int32_t hinted = hint >= 0 && hint < Count ? hint : -1;
    // Measuring the hinted edge first gives a small bound at once, which lets most far boxes be
    // skipped when the hint is good.
    if (hinted >= 0) best = EdgeDistance(hinted, x, y);
    // A node is passed over only when its box lies clearly beyond the best edge: the
    // computed distance to an edge may round a hair below the distance to its box.
    constexpr float Margin = 0.9999f;
    // Each pop pushes at most two children, so the stack grows by one per level, and halving a
    // 32-bit count takes about 30 levels.
    int32_t stack[64];
    int depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const Node& node = Nodes[size_t(stack[--depth])];
        // Tested on popping, because best may have shrunk since the node was pushed.
        if (BoxSquaredDistance(node.Bounds.Min, node.Bounds.Max, x, y) * Margin > best) continue;
        if (node.Children[0] < 0) {
            for (int32_t e = node.First; e < node.Last; ++e) {
                if (e == hinted) continue;
                const float d = EdgeDistance(e, x, y);
                // On a tie the earlier find stays, and hint changes only when a nearer edge turns
                // up.
                if (d < best) {
                    best = d;
                    hint = e;
                }
            }
            continue;
        }
        const Node& a = Nodes[size_t(node.Children[0])];
        const Node& b = Nodes[size_t(node.Children[1])];
        const float da = BoxSquaredDistance(a.Bounds.Min, a.Bounds.Max, x, y);
        const float db = BoxSquaredDistance(b.Bounds.Min, b.Bounds.Max, x, y);
        // The nearer child is searched first (pushed last).
        if (da <= db) {
            stack[depth++] = node.Children[1];
            stack[depth++] = node.Children[0];
        } else {
            stack[depth++] = node.Children[0];
            stack[depth++] = node.Children[1];
        }
    }
    return best;
}
