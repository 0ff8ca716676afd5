#pragma once
// The reference of the chisel benchmarks' check: one bulge step (the Normal tip) as a plain
// loop over the mesh's arrays. It floods the surface from the stroke context's seed with the
// engine's rules (hidden polygons and, with the back-face test, those facing away are not
// crossed), projects each vertex it reaches onto the tip, samples the tip and weighs the
// depth, then moves the weighed vertices along their weighted normal into the offsets and
// the shown positions and recomputes the normals of their polygons and of themselves. The
// same arithmetic in the same order as the chisel, so that a scripted stroke gives the same
// bytes; none of the chisel's bookkeeping (undo, morph, touched marks, octree, vertex
// weights, trace).
#include "scene/KVX_Mesh.h"
#include "tools/KVX_StrokeContext.h"
#include "tools/StrokeMaths.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

struct PlainChiselScratch {
    std::vector<int32_t> Stack;
    std::vector<uint32_t> Visited, PolygonSeen;
    uint32_t Stamp = 0;
    std::vector<std::pair<int32_t, float>> Weighed;
    std::vector<float> Step;
};

// The tip's weight at (x, y) around the stroke point, as the context samples it (no
// flips); false off the coverage.
inline bool PlainTipWeight(const KVX_StrokeContext& c, float x, float y, float& alpha)
{
    alpha = 0.0f;
    if (!c.TipAlpha || c.TipWidth <= 0 || c.TipHeight <= 0) return false;
    const float fx = (x + c.HalfWidth) * c.PixelScaleX, fy = (y + c.HalfHeight) * c.PixelScaleY;
    if (!(fx > -1.0f && fx < float(c.TipWidth)) || !(fy > -1.0f && fy < float(c.TipHeight))) return false;
    const size_t at = size_t(c.TipWidth) * size_t(int32_t(fy)) + size_t(int32_t(fx));
    const int32_t a = c.TipAlpha[at];
    alpha = float(std::min(255, a + int32_t(c.Boost) * a)) / 255.0f;
    return c.TipCoverage[at] != 0;
}

// One step of amount (0.1 x world brush size x strength) with the morph at strength s;
// deltas are the morph's offsets. The number of vertices moved.
inline size_t PlainBulgeStep(KVX_Mesh& mesh, const KVX_StrokeContext& c, float amount, float s, float* deltas,
                             PlainChiselScratch& scratch)
{
    const int32_t n = mesh.GetVCount(), polygons = mesh.GetPCount();
    float* positions = mesh.GetWorkingPositions().GetData();
    float* vertexNormals = mesh.GetVertexNormals().GetData();
    const float* polygonNormals = mesh.GetPolygonNormals().GetData();
    const int32_t* flags = mesh.GetPolygonFlags();
    const TWEMVertexRecord* records = mesh.GetVertexRecords();
    const TWEMBucketTable& table = mesh.GetVertexPolygonTable();
    if (scratch.Visited.size() < size_t(n)) scratch.Visited.assign(size_t(n), 0);
    if (scratch.PolygonSeen.size() < size_t(polygons)) scratch.PolygonSeen.assign(size_t(polygons), 0);
    if (scratch.Step.size() < 3 * size_t(n)) scratch.Step.resize(3 * size_t(n));
    ++scratch.Stamp;
    const uint32_t stamp = scratch.Stamp;
    scratch.Stack.clear();
    scratch.Weighed.clear();

    // ==== flood, projection, tip and depth ====
    const auto weigh = [&](int32_t v) {
        if (records[v].Flags & VertexHiddenOrLocked) return false;
        const float* p = positions + 3 * size_t(v);
        float q[3];
        StrokeTransformPoint(c.StrokeProjection, p, q);
        float alpha;
        if (!PlainTipWeight(c, q[0], q[1], alpha)) return false;
        const float depth[3] = {p[0] - c.HitPoint[0], p[1] - c.HitPoint[1], p[2] - c.HitPoint[2]};
        const float d = std::clamp(std::fabs(StrokeDot(depth, c.ViewDirection)) * c.InverseWorldRadius, 0.0f, 1.0f);
        const float f = 1.0f - d;
        const float g = f < 1e-30f ? 0.0f : f + (1.0f - f) * c.Hardness;
        if (g > 1e-30f) scratch.Weighed.push_back({v, g * alpha});
        return true;
    };
    if (c.SeedPolygon < 0 || c.SeedPolygon >= polygons) return 0;
    const TWEMPolygon& seed = mesh.GetPolygon(c.SeedPolygon);
    for (int32_t k = 0; k < seed.CornerCount; ++k) scratch.Stack.push_back(mesh.CornerVertex(seed, k));
    while (!scratch.Stack.empty()) {
        const int32_t v = scratch.Stack.back();
        scratch.Stack.pop_back();
        const int32_t* around = table.Lists[v];
        for (int32_t k = 1; around && k <= around[0]; ++k) {
            const int32_t p = around[k];
            if (flags[p] & PolygonHidden) continue;
            if (c.FloodBackfaceTest && StrokeDot(polygonNormals + 3 * size_t(p), c.ViewDirection) < 0.0f) continue;
            const TWEMPolygon& polygon = mesh.GetPolygon(p);
            for (int32_t k2 = 0; k2 < polygon.CornerCount; ++k2) {
                const int32_t corner = mesh.CornerVertex(polygon, k2);
                if (scratch.Visited[size_t(corner)] == stamp) continue;
                scratch.Visited[size_t(corner)] = stamp;
                if (weigh(corner)) scratch.Stack.push_back(corner);
            }
        }
    }

    // ==== the weighted normal, the step ====
    float normal[3] = {0.0f, 0.0f, 0.0f};
    for (size_t i = scratch.Weighed.size(); i-- > 0;) {
        const auto [v, w] = scratch.Weighed[i];
        for (int a = 0; a < 3; ++a) normal[a] += w * vertexNormals[3 * size_t(v) + a];
    }
    StrokeNormalise(normal);
    float* step = scratch.Step.data();
    for (const auto& [v, w] : scratch.Weighed) std::memset(step + 3 * size_t(v), 0, 12);
    for (size_t i = scratch.Weighed.size(); i-- > 0;) {
        const auto [v, w] = scratch.Weighed[i];
        const float b = amount * w;
        for (int a = 0; a < 3; ++a) step[3 * size_t(v) + a] += normal[a] * b;
    }
    for (size_t i = scratch.Weighed.size(); i-- > 0;) {
        const size_t at = 3 * size_t(scratch.Weighed[i].first);
        for (int a = 0; a < 3; ++a) {
            deltas[at + a] += step[at + a];
            positions[at + a] += s * step[at + a];
        }
    }

    // ==== normals of the polygons around the moved vertices, then of the vertices ====
    for (size_t i = scratch.Weighed.size(); i-- > 0;) {
        const int32_t* around = table.Lists[scratch.Weighed[i].first];
        for (int32_t k = 1; around && k <= around[0]; ++k)
            if (scratch.PolygonSeen[size_t(around[k])] != stamp) {
                scratch.PolygonSeen[size_t(around[k])] = stamp;
                mesh.ComputePolygonNormal(around[k]);
            }
    }
    for (size_t i = scratch.Weighed.size(); i-- > 0;) mesh.ComputeVertexNormal(scratch.Weighed[i].first);
    return scratch.Weighed.size();
}
