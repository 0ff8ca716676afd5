// The stroke context: seed, tip, captured projection, tip sampling, depth falloff, the
// flood over the surface and the surface frame.
//
// Map of this file:
//   helpers
//   seed and lifetime
//   tip
//   projection
//   flood
//   surface frame
#include "tools/KVX_StrokeContext.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThingy.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Tool.h"
#include "tools/StrokeFlood.h"
#include "tools/StrokeMaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ==== helpers ====

namespace stroke_context {

KVX_Viewport* CurrentViewport()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->ViewportManager ? managers->ViewportManager->GetCurrentViewport() : nullptr;
}

void CopyPoint(float* to, const float* from)
{
    std::memcpy(to, from, 3 * sizeof(float));
}

} // namespace stroke_context

KVX_StrokeContext::KVX_StrokeContext() = default;

// ==== seed and lifetime ====

void KVX_StrokeContext::SetSeed(KVX_Mesh* mesh, int32_t polygon, const float* point)
{
    Mesh = mesh;
    // The ID is kept beside the pointer so that GetMesh can later tell whether the mesh still
    // exists.
    MeshID = mesh ? mesh->GetID() : 0;
    SeedPolygon = polygon;
    if (point) stroke_context::CopyPoint(HitPoint, point);
    else HitPoint[0] = HitPoint[1] = HitPoint[2] = 0.0f;
}

KVX_Mesh* KVX_StrokeContext::GetMesh() const
{
    if (!Mesh) return nullptr;
    // The stored pointer is only compared here, not dereferenced, because the mesh may have been
    // deleted since SetSeed.
    return GetThingyAs<KVX_Mesh>(MeshID) == Mesh ? Mesh : nullptr;
}

void KVX_StrokeContext::SaveSeed(KVX_StrokeSeed& seed) const
{
    // Pointer and ID travel together, so GetMesh's check still works after a restore. The tip and
    // WorldRadius are not part of the seed: a restore leaves them as the last SetupTip or
    // ComputeWorldRadius set them.
    seed.Mesh = Mesh;
    seed.MeshID = MeshID;
    seed.SeedPolygon = SeedPolygon;
    stroke_context::CopyPoint(seed.HitPoint, HitPoint);
    stroke_context::CopyPoint(seed.ViewDirection, ViewDirection);
    seed.StrokeProjection = StrokeProjection;
    seed.WorldSizeMatrix = WorldSizeMatrix;
    seed.SurfaceView = SurfaceView;
    seed.SurfaceViewTransposed = SurfaceViewTransposed;
    seed.SurfaceFrame = SurfaceFrame;
}

void KVX_StrokeContext::RestoreSeed(const KVX_StrokeSeed& seed)
{
    Mesh = seed.Mesh;
    MeshID = seed.MeshID;
    SeedPolygon = seed.SeedPolygon;
    stroke_context::CopyPoint(HitPoint, seed.HitPoint);
    stroke_context::CopyPoint(ViewDirection, seed.ViewDirection);
    StrokeProjection = seed.StrokeProjection;
    WorldSizeMatrix = seed.WorldSizeMatrix;
    SurfaceView = seed.SurfaceView;
    SurfaceViewTransposed = seed.SurfaceViewTransposed;
    SurfaceFrame = seed.SurfaceFrame;
}

// ==== tip ====

void KVX_StrokeContext::SetupTip(KVX_Tool* tool)
{
    if (!tool) return;
    Hardness = tool->GetEffectiveHardness();
    // Hardness 0.5 gives 0.015625 x 255 = 3.98, cut to 3; hardness 1 gives 255. The negated test
    // below also turns a NaN into 0, which must not reach the conversion to a byte.
    double boost = std::pow(double(Hardness), 6.0) * 255.0;
    if (!(boost > 0.0)) boost = 0.0;
    Boost = static_cast<uint8_t>(std::min(boost, 255.0));
    Size = tool->GetEffectiveSize();
    Strength = tool->GetStrength();

    KVX_Viewport* viewport = stroke_context::CurrentViewport();
    KVX_WorkerManager* managers = GetManagers();
    KVX_BrushShapeManager* shapes = managers ? managers->BrushShapeManager : nullptr;
    const KVX_BrushTileManager* tiles = managers ? managers->BrushTileManager : nullptr;
    FlipX = tiles && tiles->FlipBrushTextureX;
    FlipY = tiles && tiles->FlipBrushTextureY;
    // The shape is resampled from the tool's plain size and hardness, not from the effective
    // values stored above.
    if (shapes && viewport && !shapes->IsShapeCurrent())
        shapes->SampleShape(viewport, tool->GetSize(), tool->GetHardness());
    // Cleared first, so that missing or mismatched masks leave an empty tip instead of pointers
    // from an earlier setup. The pointers are borrowed and hold only as long as the manager's
    // images keep their pixels.
    TipWidth = TipHeight = 0;
    TipAlpha = TipCoverage = nullptr;
    if (shapes) {
        TWEMImageMap& tip = shapes->TipMask;
        TWEMImageMap& coverage = shapes->TipOutlineMask;
        // The coverage must have the tip's size, or a tip pixel would read beyond it.
        if (tip.GetPixels() && coverage.GetPixels() && tip.GetBytesPerPixel() == 1 &&
            coverage.GetBytesPerPixel() == 1 && coverage.GetWidth() == tip.GetWidth() &&
            coverage.GetHeight() == tip.GetHeight()) {
            TipWidth = tip.GetWidth();
            TipHeight = tip.GetHeight();
            TipAlpha = tip.GetPixels();
            TipCoverage = coverage.GetPixels();
        }
    }

    const float w = float(TipWidth), h = float(TipHeight);
    // The longer side keeps the full Size and the shorter gets its share: a 64 x 32 tip has
    // AspectX 1 and AspectY 0.5.
    AspectX = AspectY = 1.0f;
    if (TipWidth > 0 && TipHeight > 0) {
        if (h < w) AspectY = h / w;
        else AspectX = w / h;
    }
    const float viewportAspect = viewport && viewport->Aspect > 0.0f ? viewport->Aspect : 1.0f;
    // For that 64 x 32 tip, Size 0.1 and a viewport aspect of 2 give half extents 0.1 and 0.025
    // and pixel scales 320 and 640. An x from -0.1 to 0.1 then runs from column 0 to 64, where 64
    // is already off the tip.
    HalfWidth = Size * AspectX;
    HalfHeight = Size / viewportAspect * AspectY;
    // An empty tip weighs nothing: SampleTip finds no pixel in it.
    PixelScaleX = HalfWidth > 0.0f ? 0.5f / HalfWidth * w : 0.0f;
    PixelScaleY = HalfHeight > 0.0f ? 0.5f / HalfHeight * h : 0.0f;
    // The radius comes from the WorldSizeMatrix held at this moment; a projection captured
    // afterwards needs ComputeWorldRadius again.
    ComputeWorldRadius();
}

void KVX_StrokeContext::MakeTipSampler(KVX_TipSampler& sampler) const
{
    // Sample does not look at Usable itself, so callers must test it first. The sampler is a
    // snapshot and has to be made again after another SetupTip.
    sampler.Usable = TipAlpha && TipCoverage && TipWidth > 0 && TipHeight > 0;
    sampler.HalfWidth = HalfWidth, sampler.HalfHeight = HalfHeight;
    sampler.PixelScaleX = PixelScaleX, sampler.PixelScaleY = PixelScaleY;
    sampler.Width = float(TipWidth), sampler.Height = float(TipHeight);
    sampler.Columns = TipWidth, sampler.Rows = TipHeight;
    sampler.FlipX = FlipX, sampler.FlipY = FlipY;
    sampler.Alpha = TipAlpha, sampler.Coverage = TipCoverage;
    // With Boost 3 a tip value of 50 becomes 200, and values from 64 up saturate at 255. The
    // arithmetic must stay the same as in SampleTip, or the two would disagree.
    for (int32_t a = 0; a < 256; ++a) sampler.Boosted[a] = float(std::min(255, a + int32_t(Boost) * a)) / 255.0f;
}

void KVX_StrokeContext::ComputeWorldRadius()
{
    // These zeros remain when the matrix gives a length that is not finite. DepthFalloff then sees
    // depth 0 for finite positions and answers full weight.
    WorldRadius = InverseWorldRadius = 0.0f;
    const float tip[3] = {Size, 0.0f, 0.0f}, origin[3] = {0.0f, 0.0f, 0.0f};
    float a[3], b[3];
    StrokeTransformPoint(WorldSizeMatrix, tip, a);
    StrokeTransformPoint(WorldSizeMatrix, origin, b);
    // Taking the difference of two transformed points cancels the shift to the hit point that an
    // aligned WorldSizeMatrix ends with. If the matrix only scales by 10, Size 0.2 spans 2 units
    // and the radius is 1.
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    const float r = 0.5f * std::sqrt(StrokeDot(d, d));
    if (!std::isfinite(r)) return;
    WorldRadius = r;
    if (r > 1e-30f) InverseWorldRadius = 1.0f / r;
}

// ==== projection ====

void KVX_StrokeContext::CaptureProjection(bool aligned, float x, float y)
{
    // Reset before the viewport test: without a viewport the older matrices stay, but the frame is
    // already the identity.
    SurfaceFrame.SetIdentity();
    KVX_Viewport* viewport = stroke_context::CurrentViewport();
    if (!viewport) return;
    StrokeProjection = viewport->ModelViewProjection;
    WorldSizeMatrix = viewport->InverseViewProjectionMatrix;
    SurfaceView = viewport->RotationMatrix;
    TWEMMatrix4::Transpose(SurfaceViewTransposed, SurfaceView);
    StrokeProjection.Translate(-x, -y, 0.0f);
    stroke_context::CopyPoint(ViewDirection, viewport->EyeDirection);
    if (!aligned) return;

    // The tip turns onto the seed polygon; without a usable normal it stays in the screen.
    KVX_Mesh* mesh = GetMesh();
    // The screen-plane projection is complete by now, so the early returns here leave a consistent
    // unaligned capture.
    if (!mesh || SeedPolygon < 0 || SeedPolygon >= mesh->GetPCount() ||
        size_t(SeedPolygon) >= mesh->GetPolygonNormals().GetCount() || !mesh->GetPolygonNormals().GetData())
        return;
    const float* normal = mesh->GetPolygonNormals().GetElement(size_t(SeedPolygon));
    // The negated comparison turns away a NaN length as well as a zero one.
    if (!(StrokeDot(normal, normal) > 0.0f) || !StrokeIsFinite(normal)) return;
    SurfaceFrame = BuildNormalFrame(viewport->RotationMatrix, normal);
    TWEMSystem& system = WEMSystem();
    for (int r = 0; r < 4; ++r) {
        const float* row = SurfaceFrame.m + 4 * r;
        system.ShowToolText(">> %.3f, %.3f, %.3f, %.3f <<", double(row[0]), double(row[1]), double(row[2]),
                            double(row[3]));
    }
    // The first argument receives the product, so SurfaceView is written and the viewport's
    // rotation is only read. The transpose has to be taken again because the one above belongs to
    // the plain view rotation.
    viewport->RotationMatrix.Multiply(SurfaceView, SurfaceFrame);
    TWEMMatrix4::Transpose(SurfaceViewTransposed, SurfaceView);

    const float zoom = viewport->GetEffectiveZoom();
    const float d = viewport->CameraDistance;
    TWEMMatrix4 step;
    // The projection captured above is replaced: the hit point moves to the origin, then come the
    // turn by SurfaceView, the scale by 1/zoom, the shift by the camera distance and the
    // projection. The hit point thereby takes the role of (x, y), which no longer enters.
    StrokeProjection.SetTranslation(-HitPoint[0], -HitPoint[1], -HitPoint[2]);
    StrokeProjection.Multiply(StrokeProjection, SurfaceView);
    step.SetScale(1.0f / zoom, 1.0f / zoom, 1.0f / zoom);
    StrokeProjection.Multiply(StrokeProjection, step);
    StrokeProjection.Translate(0.0f, 0.0f, -d);
    StrokeProjection.Multiply(StrokeProjection, viewport->ProjectionMatrix);

    // The surface frame turns the seed normal onto +z, so taking +z back to world space gives the
    // normal's direction. DepthFalloff then measures from the seed polygon's plane instead of the
    // screen's.
    const float forward[3] = {0.0f, 0.0f, 1.0f};
    StrokeTransformDirection(SurfaceViewTransposed, forward, ViewDirection);

    // The steps above undone in reverse order: unproject, shift by +d, scale by zoom, turn back,
    // move to the hit point. A change to one chain needs its inverse in the other, or the world
    // radius no longer fits the projection.
    WorldSizeMatrix = viewport->InverseProjectionMatrix;
    WorldSizeMatrix.Translate(0.0f, 0.0f, d);
    step.SetScale(zoom, zoom, zoom);
    WorldSizeMatrix.Multiply(WorldSizeMatrix, step);
    WorldSizeMatrix.Multiply(WorldSizeMatrix, SurfaceViewTransposed);
    WorldSizeMatrix.Translate(HitPoint[0], HitPoint[1], HitPoint[2]);
}

// ==== flood ====

void KVX_StrokeContext::FloodFromSeed(KVX_Viewport* viewport, float x, float y, KVX_StrokeVisitor visitor,
                                      KVX_Brush_V4* tool)
{
    KVX_Mesh* mesh = GetMesh();
    if (!mesh || !visitor) return;
    // Viewport, tool, x and y are only handed on to the visitor, whose answer decides whether the
    // flood continues through the vertex.
    FloodStrokeSurface(*this, *mesh, nullptr,
                       [&](int32_t vertex) { return visitor(this, mesh, viewport, tool, x, y, vertex); });
}

// ==== surface frame ====

TWEMMatrix4 KVX_StrokeContext::BuildNormalFrame(const TWEMMatrix4& m, const float* n)
{
    // The normal in view space becomes the tip plane's third axis. A normal pointing straight at
    // the viewer, v = (0, 0, 1), gives t1 = (1, 0, 0) and t2 = (0, 1, 0), so the frame is the
    // identity and the tip stays unturned.
    float v[3];
    StrokeTransformDirection(m, n, v);
    // t1 = (0, 1, 0) x v; a normal seen along y has no such tangent, and (1, 0, 0) takes
    // the reference's place.
    float t1[3] = {v[2], 0.0f, -v[0]};
    // Scaling the limit by v's squared length makes the test depend on the angle alone, not on the
    // normal's length. For v = (0, 1, 0) the fallback gives t1 = (0, 0, 1).
    if (!(t1[0] * t1[0] + t1[2] * t1[2] > 1e-12f * StrokeDot(v, v))) {
        const float x[3] = {1.0f, 0.0f, 0.0f};
        StrokeCross(x, v, t1);
    }
    StrokeNormalise(t1);
    // Crossing with -v equals v x t1, which keeps t1, t2, v right-handed; crossing with v would
    // mirror the tip.
    const float back[3] = {-v[0], -v[1], -v[2]};
    float t2[3];
    StrokeCross(t1, back, t2);
    StrokeNormalise(t2);
    TWEMMatrix4 frame = StrokeIdentity;
    for (int r = 0; r < 3; ++r) {
        frame.m[4 * r + 0] = t1[r];
        frame.m[4 * r + 1] = t2[r];
        // Unlike the tangents, v goes in at its own length, so the frame is a pure rotation only
        // for a unit normal.
        frame.m[4 * r + 2] = v[r];
        frame.m[4 * r + 3] = 0.0f;
    }
    return frame;
}
