#pragma once
// A closed outline of (x, y) points prepared for many point queries, as PointInPolygon2D
// answers one: inside by the winding number, and the least squared distance to an edge.
// The lasso and the texture grabber test every vertex or pixel of a box against paths of
// thousands of points, where one pass over every edge per point is what made them slow.
//
// Inside: the edges are bucketed by rows of the outline's box, and a point counts the
// signed crossings of the edges in its row only. Distance: the edges, in path order, form
// a tree of boxes searched nearest first; a caller passing the same hint from point to
// point starts each search from the last nearest edge, which neighbouring points share.
// Both give PointInPolygon2D's answers (the same distances to the bit), but for points on
// an edge, where either test may fall on either side.
//
// Build and the queries allocate nothing per point; the queries only read, so one outline
// may serve several threads, each with hints of its own.
#include <cstdint>
#include <vector>

class TWEMOutline2D {
public:
    TWEMOutline2D() = default;
    // Copies count points (2 floats each); fewer than 3 points enclose nothing.
    void Build(const float* outline, int count);
    void Clear();
    int GetCount() const { return Count; }

    // Nonzero winding number about (x, y).
    bool Contains(float x, float y) const;
    // The least squared distance from (x, y) to an edge of the closed outline, 1e30 without
    // edges. hint: the edge found last (any value; it only speeds the search).
    float LeastSquaredDistance(float x, float y, int32_t& hint) const;

private:
    struct Box {
        float Min[2], Max[2];
    };
    struct Node {
        Box Bounds;
        int32_t First, Last; // the edges [First, Last) of the node, or
        int32_t Children[2]; // -1 for a leaf
    };
    float EdgeDistance(int32_t edge, float x, float y) const;
    int32_t BuildNode(int32_t first, int32_t last);
    int32_t RowOf(float y) const;

    int Count = 0;
    std::vector<float> Points;
    // Per edge, so that a query divides by no edge's length.
    std::vector<float> Inverses;
    Box Bounds{};
    // Rows: the edges whose y extent meets each row, row after row.
    int32_t RowCount = 0;
    float RowScale = 0.0f;
    std::vector<int32_t> RowStart, RowEdges;
    std::vector<Node> Nodes;
};

// The squared distance from p to the segment a-b, as PointInPolygon2D computes it for
// each edge (one formula, so both give the same bits).
inline float SegmentInverseSquaredLength2D(const float* a, const float* b)
{
    const float abx = b[0] - a[0], aby = b[1] - a[1];
    const float lengthSquared = abx * abx + aby * aby;
    return lengthSquared > 1e-30f ? 1.0f / lengthSquared : 0.0f;
}
// The same with the edge's SegmentInverseSquaredLength2D known.
inline float SegmentSquaredDistance2D(const float* a, const float* b, const float* p, float inverse)
{
    const float abx = b[0] - a[0], aby = b[1] - a[1];
    const float t = ((p[0] - a[0]) * abx + (p[1] - a[1]) * aby) * inverse;
    float qx = a[0], qy = a[1];
    if (t >= 1.0f) {
        qx = b[0];
        qy = b[1];
    } else if (t > 0.0f) {
        qx = a[0] + t * abx;
        qy = a[1] + t * aby;
    }
    const float dx = p[0] - qx, dy = p[1] - qy;
    return dx * dx + dy * dy;
}
inline float SegmentSquaredDistance2D(const float* a, const float* b, const float* p)
{
    return SegmentSquaredDistance2D(a, b, p, SegmentInverseSquaredLength2D(a, b));
}

// The signed crossing of the edge a-b by the ray from p towards +x: +1 upwards with p on
// its left, -1 downwards with p on its right, else 0 (edges closed below, open above).
inline int EdgeCrossing2D(const float* a, const float* b, const float* p)
{
    const float side = (b[0] - a[0]) * (p[1] - a[1]) - (p[0] - a[0]) * (b[1] - a[1]);
    if (a[1] <= p[1]) return (b[1] > p[1] && side > 0.0f) ? 1 : 0;
    return (b[1] <= p[1] && side < 0.0f) ? -1 : 0;
}
