#pragma once
// What one iteration of a v4 stroke needs to weigh vertices: the brush tip sampled as an
// 8-bit image, a projection captured from the current viewport that takes world positions
// onto the tip, the seed polygon and hit point of the stroke, the surface frame of the
// surface-aligned tip, and the stack of the flood fill across the mesh. One instance in the
// process: the culling manager makes it in its Initialize and hands it out; the v4 tools
// and the tool-parameter commands 2036 and 2037 reach it there. GUI thread only.
//
// Map of this file:
//   visitor
//   KVX_StrokeSeed       what a pass of a stroke keeps between its iterations
//   KVX_TipSampler       the tip sampled for every vertex of a pass
//   KVX_StrokeContext    fields in their order, then the operations
//   sampling and depth   inline: they run for every vertex a stroke weighs
#include "foundation/TWEMMatrix4.h"
#include "tools/StrokeMaths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

class KVX_Brush_V4;
class KVX_Mesh;
class KVX_Tool;
class KVX_Viewport;
class KVX_StrokeContext;

// ==== visitor ====

// Called by the flood for each vertex it reaches: true lets the flood go on through it.
using KVX_StrokeVisitor = bool (*)(KVX_StrokeContext* context, KVX_Mesh* mesh, KVX_Viewport* viewport,
                                   KVX_Brush_V4* tool, float x, float y, int32_t vertex);

inline constexpr TWEMMatrix4 StrokeIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// ==== KVX_StrokeSeed ====

// The seed and the captured projection of one pass of a stroke: the stroke itself or one
// of its mirror copies, each of which floods from a seed of its own.
struct KVX_StrokeSeed {
    KVX_Mesh* Mesh = nullptr;
    uint32_t MeshID = 0;
    int32_t SeedPolygon = -1;
    float HitPoint[3] = {};
    float ViewDirection[3] = {};
    TWEMMatrix4 StrokeProjection = StrokeIdentity, WorldSizeMatrix = StrokeIdentity, SurfaceView = StrokeIdentity,
                SurfaceViewTransposed = StrokeIdentity, SurfaceFrame = StrokeIdentity;
};

// ==== KVX_TipSampler ====

// KVX_StrokeContext::SampleTip with its checks and the boost's arithmetic done once, for
// passes that sample the tip for every vertex they reach: the same answers, bit for bit.
struct KVX_TipSampler {
    // True when the point lies in the tip's coverage; alpha is then the boosted tip value.
    bool Sample(float& alpha, float x, float y) const
    {
        const float fx = (x + HalfWidth) * PixelScaleX, fy = (y + HalfHeight) * PixelScaleY;
        if (!(fx > -1.0f && fx < Width) || !(fy > -1.0f && fy < Height)) return false;
        const int32_t px = static_cast<int32_t>(fx), py = static_cast<int32_t>(fy);
        const int32_t row = FlipY ? Rows - 1 - py : py;
        const int32_t column = FlipX ? Columns - 1 - px : px;
        const size_t at = size_t(Columns) * size_t(row) + size_t(column);
        if (!Coverage[at]) return false;
        alpha = Boosted[Alpha[at]];
        return true;
    }

    bool Usable = false; // false: no tip, nothing is under it
    float HalfWidth = 0.0f, HalfHeight = 0.0f, PixelScaleX = 0.0f, PixelScaleY = 0.0f;
    float Width = 0.0f, Height = 0.0f;
    int32_t Columns = 0, Rows = 0;
    bool FlipX = false, FlipY = false;
    const unsigned char* Alpha = nullptr;
    const unsigned char* Coverage = nullptr;
    float Boosted[256] = {}; // min(255, a + boost x a) / 255 for every tip value a
};

// ==== KVX_StrokeContext ====

class KVX_StrokeContext {
public:
    // Every matrix the identity, the aspect, half-extent and pixel-scale floats 1, no seed.
    KVX_StrokeContext();
    KVX_StrokeContext(const KVX_StrokeContext&) = delete;
    KVX_StrokeContext& operator=(const KVX_StrokeContext&) = delete;

    // Stores the three; a null point clears the hit point.
    void SetSeed(KVX_Mesh* mesh, int32_t polygon, const float* point);
    void ResetIterationCount() { IterationCount = 0; }
    void CountIteration() { ++IterationCount; }
    int32_t GetIterationCount() const { return IterationCount; }

    // The tool's effective hardness, size and strength, the brush shape manager's tip for
    // the current viewport (resampled first when stale) and the brush tile manager's flips,
    // then ComputeWorldRadius.
    void SetupTip(KVX_Tool* tool);
    // R = half the world length of the tip size through the world-size matrix; 1/R only
    // when R > 1e-30.
    void ComputeWorldRadius();
    // The current viewport's matrices, the stroke point (x, y) made the origin; aligned:
    // the tip plane turned onto the seed polygon at the hit point (the seed must be set).
    void CaptureProjection(bool aligned, float x, float y);
    // The tip at a point relative to the stroke point, boosted by the hardness, into out
    // (0 off the tip); true when the point lies in the tip's coverage.
    bool SampleTip(float& out, float x, float y) const;
    // The sampler of the tip as SetupTip left it.
    void MakeTipSampler(KVX_TipSampler& sampler) const;
    // The depth factor of a world position: 1 at the hit point's plane, falling to 0 at R
    // before or behind it, held up by the hardness.
    float DepthFalloff(const float* position) const;
    // The connected surface around the seed polygon, each vertex visited once: hidden
    // polygons (and, with the back-face test, those facing away) are not crossed; the flood
    // goes on through a vertex when visitor answers true.
    void FloodFromSeed(KVX_Viewport* viewport, float x, float y, KVX_StrokeVisitor visitor, KVX_Brush_V4* tool);
    // The orientation of a tip plane facing n seen through the view rotation m: rows
    // (t1.x, t2.x, v.x, 0), (t1.y, t2.y, v.y, 0), (t1.z, t2.z, v.z, 0), (0, 0, 0, 1).
    static TWEMMatrix4 BuildNormalFrame(const TWEMMatrix4& m, const float* n);

    // The stroke's mesh while it is still in the scene; null otherwise.
    KVX_Mesh* GetMesh() const;
    void SaveSeed(KVX_StrokeSeed& seed) const;
    void RestoreSeed(const KVX_StrokeSeed& seed);

    // ==== fields, in their order ====
    KVX_Mesh* Mesh = nullptr; // the mesh the stroke is bound to; null = none
    int32_t FloodCapacity = 0;
    int32_t FloodCount = 0;
    std::unique_ptr<int32_t[]> FloodStack; // vertices awaiting expansion
    int32_t IterationCount = 0;            // 0 during the first iteration of a stroke
    float WorldRadius = 0.0f;              // the tip's radius in world units
    float InverseWorldRadius = 0.0f;       // 0 when the radius is not above 1e-30
    float Hardness = 0.0f, Size = 0.0f, Strength = 0.0f;
    int32_t SeedPolygon = -1;
    float HitPoint[3] = {};
    float ViewDirection[3] = {};                   // towards the viewer: back-face tests, the depth falloff's plane
    TWEMMatrix4 StrokeProjection = StrokeIdentity; // world to viewport coordinates, the stroke point the origin
    TWEMMatrix4 WorldSizeMatrix = StrokeIdentity;  // viewport coordinates to world
    TWEMMatrix4 SurfaceView = StrokeIdentity;      // the view rotation, times the surface frame when aligned
    TWEMMatrix4 SurfaceViewTransposed = StrokeIdentity; // its inverse rotation
    TWEMMatrix4 SurfaceFrame = StrokeIdentity;          // the tip plane's orientation; identity when not aligned
    int32_t TipWidth = 0, TipHeight = 0;
    const unsigned char* TipAlpha = nullptr;    // the shape manager's tip, row by row; not owned
    const unsigned char* TipCoverage = nullptr; // its coverage mask of the same size; not owned
    uint8_t Boost = 0;                          // (int)(hardness^6 x 255)
    float AspectX = 1.0f, AspectY = 1.0f;
    float HalfWidth = 1.0f, HalfHeight = 1.0f;    // tip half extents in viewport units
    float PixelScaleX = 1.0f, PixelScaleY = 1.0f; // tip pixels per viewport unit
    unsigned char FloodBackfaceTest = 1;          // command 2037
    unsigned char SurfaceAlignedTip = 1;          // command 2036

private:
    uint32_t MeshID = 0; // guards Mesh against a mesh deleted since
    // The brush tile manager's flips, as SetupTip found them.
    bool FlipX = false, FlipY = false;
};

// ==== sampling and depth ====

inline bool KVX_StrokeContext::SampleTip(float& out, float x, float y) const
{
    out = 0.0f;
    if (!TipAlpha || !TipCoverage || TipWidth <= 0 || TipHeight <= 0) return false;
    // Checked in float: truncation towards zero keeps (-1, 0) on pixel 0, and a far point
    // (or a non-finite one) must not reach the integer conversion.
    const float fx = (x + HalfWidth) * PixelScaleX, fy = (y + HalfHeight) * PixelScaleY;
    if (!(fx > -1.0f && fx < float(TipWidth)) || !(fy > -1.0f && fy < float(TipHeight))) return false;
    const int32_t px = static_cast<int32_t>(fx), py = static_cast<int32_t>(fy);
    const int32_t row = FlipY ? TipHeight - 1 - py : py;
    const int32_t column = FlipX ? TipWidth - 1 - px : px;
    const size_t at = size_t(TipWidth) * size_t(row) + size_t(column);
    const int32_t a = TipAlpha[at];
    out = float(std::min(255, a + int32_t(Boost) * a)) / 255.0f;
    return TipCoverage[at] != 0;
}

inline float KVX_StrokeContext::DepthFalloff(const float* p) const
{
    const float offset[3] = {p[0] - HitPoint[0], p[1] - HitPoint[1], p[2] - HitPoint[2]};
    float d = std::fabs(StrokeDot(offset, ViewDirection)) * InverseWorldRadius;
    d = std::clamp(d, 0.0f, 1.0f);
    if (!(d == d)) d = 1.0f; // not a number: no depth weight
    const float f = 1.0f - d;
    if (f < 1e-30f) return 0.0f;
    return f + (1.0f - f) * Hardness;
}
