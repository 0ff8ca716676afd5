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

// The planar style: through the view-projection matrix m, flat on the screen.
inline void TilePlanar(const float* m, float repeat, float ax, float ay, const float* p, float* out)
{
    const float x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    const float y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    out[0] = (x * repeat * ax + 1.0f) * 0.5f;
    out[1] = (y * repeat * ay + 1.0f) * 0.5f;
    out[2] = 0.5f;
}

} // namespace

// ==== styles ====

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

// One mapping rule for N points, inlined into each caller so that the triangle's
// corners go through it without a call. The settings are read into locals first: an
// output could alias them, and the compiler would read them again after every store.
template <int N>
__attribute__((always_inline)) inline void TileMapPoints(const KVX_BrushTileManager& tiles,
                                                         const KVX_Viewport* viewport, float* const* out,
                                                         const float* const* in, const float* reference)
{
    constexpr int n = N;
    if (tiles.CustomMapping) {
        const TWEMMatrix4 matrix = tiles.CustomMappingMatrix;
        for (int i = 0; i < n; ++i) TileTransform(matrix, in[i], out[i]);
        return;
    }
    const float repeat = tiles.TileRepeat;
    switch (tiles.BrushTilingStyle) {
    case 0: {
        if (!viewport) return;
        const TWEMMatrix4 view = viewport->ModelViewProjection;
        const float* m = view.m;
        const float ax = tiles.AspectScaleX, ay = tiles.AspectScaleY;
        for (int i = 0; i < n; ++i) TilePlanar(m, repeat, ax, ay, in[i], out[i]);
        return;
    }
    case 1: {
        const TWEMMatrix4 stroke = tiles.StrokeTransform;
        const float* m = stroke.m;
        const float rw = tiles.GetTileWidthReciprocal(), rh = tiles.GetTileHeightReciprocal();
        for (int i = 0; i < n; ++i) {
            const float* p = in[i];
            const float x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
            const float y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
            float* o = out[i];
            o[0] = (x * rw + 0.5f) * repeat;
            o[1] = (y * rh + 0.5f) * repeat;
            o[2] = 0.0f;
        }
        return;
    }
    case 2:
    case 3: {
        const TWEMMatrix4 stroke = tiles.StrokeTransform;
        const bool cylinder = tiles.BrushTilingStyle == 2;
        float q[3], r[3];
        TileTransform(stroke, reference, r);
        for (int i = 0; i < n; ++i) {
            TileTransform(stroke, in[i], q);
            if (cylinder) tiles.ProjectCylindrical(out[i], q, r, nullptr);
            else tiles.ProjectSpherical(out[i], q, r);
        }
        return;
    }
    default: return;
    }
}

} // namespace

void KVX_BrushTileManager::MapTriangle(const KVX_Viewport* viewport, float* outA, float* outB, float* outC,
                                       const float* inA, const float* inB, const float* inC,
                                       const float* reference) const
{
    float* out[3] = {outA, outB, outC};
    const float* in[3] = {inA, inB, inC};
    TileMapPoints<3>(*this, viewport, out, in, reference);
}

void KVX_BrushTileManager::MapPoint(const KVX_Viewport* viewport, float* out, const float* in,
                                    const float* reference) const
{
    TileMapPoints<1>(*this, viewport, &out, &in, reference);
}

bool KVX_BrushTileManager::MapMeshTriangle(const KVX_Mesh* mesh, const KVX_Viewport* viewport, int32_t a, int32_t b,
                                           int32_t c, float* outA, float* outB, float* outC,
                                           const float* reference) const
{
    if (!mesh) return false;
    const KVX_VertexMap3D& positions = mesh->GetWorkingPositions();
    const float* data = positions.GetData();
    const int32_t count =
        data ? static_cast<int32_t>(std::min<size_t>(positions.GetCount(), size_t(mesh->GetVCount()))) : 0;
    int32_t vertex[3] = {a, b, c};
    // The mesh has an active master map only while its symmetry is in force; asked
    // first, it spares the other questions to the triangles of meshes without one.
    if (const int32_t* master = mesh->GetActiveVertexMirrorMap1()) {
        const KVX_Application* app = GetApplication();
        const KVX_SymmetryManager* symmetry = GetSymmetryManager();
        if (app && app->BrushImageSymmetry && symmetry && symmetry->IsSymmetryActive(mesh))
            for (int32_t& v : vertex)
                // A vertex without a partner (-1) stands for itself.
                if (v >= 0 && v < count && master[v] >= 0 && master[v] < count) v = master[v];
    }
    for (const int32_t v : vertex)
        if (v < 0 || v >= count) return false;
    float* out[3] = {outA, outB, outC};
    const float* in[3] = {data + 3 * size_t(vertex[0]), data + 3 * size_t(vertex[1]), data + 3 * size_t(vertex[2])};
    TileMapPoints<3>(*this, viewport, out, in, reference);
    return true;
}
