// The bleed brush's kernel: an uncovered texel under the brush takes the colour, and the
// alpha, of the nearest covered texel within two texels, weighted by the brush, from its
// pre-stroke state. Covered texels are never written.
//
// Map of this file:
//   instance    the features and forced fields of the rasterizer instance
//   bleed step  the per-texel search and blend
//   entry       KVX_BleedBrush::RasterizeTriangle
#include "brushes/KVX_BleedBrush.h"
#include "brushes/touchup/kernels/TouchupKernelRecord.h"

#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "Renderer/Renderer4/KVX_TriangleRasterizer.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cmath>

namespace {

// ==== instance ====

struct BleedTexelOperation {
    using DepthElement = uint8_t;
    static constexpr KVX_MaskSampling MaskSampling = KVX_MaskSampling::Nearest;
    static constexpr KVX_SourceSampling SourceSampling = KVX_SourceSampling::BilinearRGBA;
    // As the Replace kernel, with the seam band and the overdraw plane always on; the alpha
    // plane is written here, never by the rasterizer.
    static constexpr bool OwnsAlphaWrite = true;
    static constexpr uint32_t FixedFeatures = KVX_RF_SeamBand | KVX_RF_UseDepthCoverage | KVX_RF_DepthAsCoverage |
                                              KVX_RF_InterpolateColor | KVX_RF_ColorFromSource |
                                              KVX_RF_InterpolateSource | KVX_RF_PaintAlpha;
    static constexpr uint32_t RuntimeFeatures = KVX_RF_HasSourceImage | KVX_RF_HasMaskImage | KVX_RF_HasCornerFactors;

    platform::CriticalSection* RowLocks = nullptr;
    bool AntiAlias = false;
    float InnerSq = 0.0f;
    float Reach = 0.0f, ReachSq = 0.0f;
    bool RGB = true, Alpha = true;

    void Force(KVX_RasterSetup& s) const
    {
        ForceTouchupKernelFields(s, RowLocks, AntiAlias, false);
        s.SeamBand = true;
        s.StepMapSource = true;
    }

    // ==== bleed step ====
    // s = T(w x A) (the rasterizer's scaled weight, never 0 here), P the pre-stroke alpha
    // (255 without a plane), g = G(P, s). Gate: uncovered texel and g > 0. The kept texel is
    // the first covered one at the least d^2 in row-then-column order inside the clipped
    // window; accepted when inner^2 < d^2 < r^2. Colour: f = G(P, T(g x As)),
    // dest = S + T((found - S) x f); alpha: P + T((As - P) x g).
    void AlphaBuilding(KVX_RasterTexel& t) const
    {
        KVX_RasterSetup& s = t.Setup;
        const uint8_t* map = s.MapSourcePtr;
        if (!map || *map == 255) return;
        const int g = t.PaintWeight;
        if (g == 0) return;
        const uint8_t* div = Div255Table + Div255TableOffset;
        const int P = *s.AlphaInPtr;

        const int32_t x = s.TexelX, y = s.TexelY, W = s.DestWidth, H = s.DestHeight;
        const float fx = float(x), fy = float(y);
        const int32_t c0 = std::max(0, int32_t(std::trunc(fx - Reach)));
        const int32_t c1 = std::min(W, int32_t(std::trunc(fx + Reach + 1.0f))) - 1;
        const int32_t r0 = std::max(0, int32_t(std::trunc(fy - Reach)));
        const int32_t r1 = std::min(H, int32_t(std::trunc(fy + Reach + 1.0f))) - 1;
        const int64_t rowWidth = s.DestRowWidth;
        float best = 0.0f;
        int64_t found = -1;
        for (int32_t r = r0; r <= r1; ++r) {
            const uint8_t* row = s.MapSourcePixels + r * rowWidth;
            for (int32_t c = c0; c <= c1; ++c) {
                if (row[c] != 255) continue;
                const float dx = fx - float(c), dy = fy - float(r);
                const float d2 = dx * dx + dy * dy;
                if (found < 0 || d2 < best) {
                    best = d2;
                    found = r * rowWidth + c;
                }
            }
        }
        if (found < 0 || !(InnerSq < best) || !(best < ReachSq)) return;

        const uint8_t* fromRGB = s.DestPixels + found * s.DestBytesPerPixel;
        const bool plane = s.AlphaPixels != nullptr;
        const uint8_t* alphaIn = s.SnapshotAlpha ? s.SnapshotAlpha : s.AlphaPixels;
        const int As = Alpha && plane ? alphaIn[found] : 255;
        uint8_t* colour = s.TexelColor;
        if (RGB) {
            colour[0] = fromRGB[0];
            colour[1] = fromRGB[1];
            colour[2] = fromRGB[2];
        }
        colour[3] = uint8_t(As);
        if (RGB) {
            const int f = GammaTable[P * 256 + div[g * As]];
            for (int c = 0; c < 3; ++c)
                t.Dest[c] = uint8_t(t.Snapshot[c] + div[(int(colour[c]) - int(t.Snapshot[c])) * f]);
        }
        if (Alpha && plane) *s.AlphaOutPtr = uint8_t(P + div[(As - P) * g]);
    }
};

} // namespace

// ==== entry ====

bool KVX_BleedBrush::RasterizeTriangle(KVX_RasterSetup& setup)
{
    // Without the map's overdraw plane nothing tells island from empty texel: leave all.
    if (!setup.MapSourcePixels) return false;
    KVX_RowLockArray& locks = PaintRowLocks();
    if (!TouchupRecordPaintable(setup, locks)) return false;

    BleedTexelOperation operation;
    operation.RowLocks = locks.Sections();
    if (KVX_WorkerManager* managers = GetManagers())
        if (const KVX_ToolManager* tools = managers->ToolManager) operation.AntiAlias = tools->AntiAlias != 0;
    operation.InnerSq = InnerRadius * InnerRadius;
    operation.Reach = OuterRadius > 0.0f ? std::min(OuterRadius, 2.0f) : 0.0f;
    operation.ReachSq = operation.Reach * operation.Reach;
    operation.RGB = BleedRGBChannels != 0;
    operation.Alpha = BleedAlphaMask != 0;
    return KVX_TriangleRasterizer::Rasterize(setup, operation);
}
