// Brush tile projection: where a point of the painted surface lands in the brush image,
// so that a tiled image lies on the mesh the same way in every stroke and viewport. Per
// painted triangle a few multiply-adds, and square roots and arc cosines for the round
// styles; the stroke transform and the aspect factors were set up at the stroke start.
//
// Map of this file:
//   helpers       row-vector transform, angles
//   styles        planar, cylindrical, spherical
//   mapping       MapTriangle, MapPoint, MapMeshTriangle
#include "brushes/KVX_BrushTileManager.h"

#include "core/KVX_Application.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Viewport.h"

#include <algorithm>
#include <cmath>

namespace {

// ==== helpers ====

constexpr float TilePi = 3.14159265358979f;
constexpr float TileTwoPi = 2.0f * TilePi;
constexpr float TileAxisFloor = 1e-30f;

// q = p x M, points as row vectors.
inline void TileTransform(const TWEMMatrix4& matrix, const float* p, float* q)
{
    const float* m = matrix.m;
    q[0] = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    q[1] = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    q[2] = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
}

// The arc cosine of a quotient that rounding can carry past +-1 (coordinates whose
// squares fall into the subnormal range): clamped, so that no angle is NaN.
inline float TileAcos(float quotient)
{
    return std::fabs(std::acos(std::clamp(quotient, -1.0f, 1.0f)));
}

// The angle about the y axis of (x, z) at distance d > 0 from it: 0 toward -z, growing
// toward -x, in [0, 2 pi].
inline float TileAzimuth(float x, float z, float d)
{
    const float a = TileAcos(-z / d);
    return x > 0.0f ? TileTwoPi - a : a;
}

// a moved by a whole turn toward reference when the two lie more than half a turn apart.
inline float TileUnwrap(float a, float reference)
{
    if (std::fabs(reference - a) > TilePi) return reference > a ? a + TileTwoPi : a - TileTwoPi;
    return a;
}

} // namespace

// ==== styles ====

void KVX_BrushTileManager::ProjectPlanar(const KVX_Viewport& viewport, float* out, const float* in) const
{
    float q[3];
    TileTransform(viewport.ModelViewProjection, in, q);
    out[0] = (q[0] * TileRepeat * AspectScaleX + 1.0f) * 0.5f;
    out[1] = (q[1] * TileRepeat * AspectScaleY + 1.0f) * 0.5f;
    out[2] = 0.5f;
}

void KVX_BrushTileManager::ProjectCylindrical(float* out, const float* in, const float* reference,
                                              float* distance) const
{
    const float d = std::sqrt(in[0] * in[0] + in[2] * in[2]);
    float a = 0.0f;
    if (d > TileAxisFloor) {
        a = TileAzimuth(in[0], in[2], d);
        const float rd = std::sqrt(reference[0] * reference[0] + reference[2] * reference[2]);
        if (rd > TileAxisFloor) a = TileUnwrap(a, TileAzimuth(reference[0], reference[2], rd));
    }
    const float h = in[1] - TileHeight * 0.5f;
    out[0] = TileRepeat * a / TileTwoPi;
    // By the reciprocal, as the box style: 0 for a tile of no height.
    out[1] = TileRepeat * h * TileHeightReciprocal;
    out[2] = 0.0f;
    if (distance) *distance = d;
}

bool KVX_BrushTileManager::SphericalAngles(float& azimuth, float& polar, float& radius, const float* p)
{
    radius = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    azimuth = polar = 0.0f;
    if (radius <= TileAxisFloor) return false;
    const float d = std::sqrt(p[0] * p[0] + p[2] * p[2]);
    if (d > TileAxisFloor) azimuth = TileAzimuth(p[0], p[2], d);
    polar = TileAcos(-p[1] / radius);
    return true;
}

void KVX_BrushTileManager::ProjectSpherical(float* out, const float* in, const float* reference) const
{
    float a, t, radius, ar, tr, rr;
    const bool angles = SphericalAngles(a, t, radius, in);
    if (SphericalAngles(ar, tr, rr, reference) && angles) {
        a = TileUnwrap(a, ar);
        t = TileUnwrap(t, tr);
    }
    out[0] = TileRepeat * a / TileTwoPi;
    out[1] = TileRepeat * t / TilePi;
    out[2] = 0.0f;
}

// ==== mapping ====

namespace {

// One mapping rule for n points.
void TileMapPoints(const KVX_BrushTileManager& tiles, const KVX_Viewport* viewport, float* const* out,
                   const float* const* in, int n, const float* reference)
{
    if (tiles.CustomMapping) {
        for (int i = 0; i < n; ++i) TileTransform(tiles.CustomMappingMatrix, in[i], out[i]);
        return;
    }
    float q[3], r[3];
    switch (tiles.BrushTilingStyle) {
    case 0:
        if (!viewport) return;
        for (int i = 0; i < n; ++i) tiles.ProjectPlanar(*viewport, out[i], in[i]);
        return;
    case 1: {
        const float rw = tiles.GetTileWidthReciprocal(), rh = tiles.GetTileHeightReciprocal();
        for (int i = 0; i < n; ++i) {
            TileTransform(tiles.StrokeTransform, in[i], q);
            out[i][0] = (q[0] * rw + 0.5f) * tiles.TileRepeat;
            out[i][1] = (q[1] * rh + 0.5f) * tiles.TileRepeat;
            out[i][2] = 0.0f;
        }
        return;
    }
    case 2:
    case 3:
        TileTransform(tiles.StrokeTransform, reference, r);
        for (int i = 0; i < n; ++i) {
            TileTransform(tiles.StrokeTransform, in[i], q);
            if (tiles.BrushTilingStyle == 2)
                tiles.ProjectCylindrical(out[i], q, r, nullptr);
            else
                tiles.ProjectSpherical(out[i], q, r);
        }
        return;
    default:
        return;
    }
}

} // namespace

void KVX_BrushTileManager::MapTriangle(const KVX_Viewport* viewport, float* outA, float* outB, float* outC,
                                       const float* inA, const float* inB, const float* inC,
                                       const float* reference) const
{
    float* out[3] = {outA, outB, outC};
    const float* in[3] = {inA, inB, inC};
    TileMapPoints(*this, viewport, out, in, 3, reference);
}

void KVX_BrushTileManager::MapPoint(const KVX_Viewport* viewport, float* out, const float* in,
                                    const float* reference) const
{
    TileMapPoints(*this, viewport, &out, &in, 1, reference);
}

bool KVX_BrushTileManager::MapMeshTriangle(const KVX_Mesh* mesh, const KVX_Viewport* viewport, int32_t a, int32_t b,
                                           int32_t c, float* outA, float* outB, float* outC,
                                           const float* reference) const
{
    if (!mesh) return false;
    const KVX_VertexMap3D& positions = mesh->GetWorkingPositions();
    const float* data = positions.GetData();
    const int32_t count = data ? static_cast<int32_t>(std::min<size_t>(positions.GetCount(), size_t(mesh->GetVCount())))
                               : 0;
    int32_t vertex[3] = {a, b, c};
    const KVX_Application* app = GetApplication();
    const KVX_SymmetryManager* symmetry = GetSymmetryManager();
    if (app && app->BrushImageSymmetry && symmetry && symmetry->IsSymmetryActive(mesh))
        if (const int32_t* master = mesh->GetActiveVertexMirrorMap1())
            for (int32_t& v : vertex)
                // A vertex without a partner (-1) stands for itself.
                if (v >= 0 && v < count && master[v] >= 0 && master[v] < count) v = master[v];
    for (const int32_t v : vertex)
        if (v < 0 || v >= count) return false;
    MapTriangle(viewport, outA, outB, outC, data + 3 * size_t(vertex[0]), data + 3 * size_t(vertex[1]),
                data + 3 * size_t(vertex[2]), reference);
    return true;
}
