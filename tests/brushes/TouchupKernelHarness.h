#pragma once
// The touch-up kernels of the blend modes on small maps, for the kernel tests of every
// group: the headless engine, the real touch-up brush, the painting row locks and the
// blend tables; a map of MapSide x MapSide texels with its pre-stroke snapshots, alpha
// plane, coverage bytes and overdraw plane; a brush image and a tip mask; and records of
// triangles over them. Kernels are called through the mode table, as the dispatch calls
// them.
//
// Records of the exact triangle (ExactRecord) cover every texel with barycentrics that are
// multiples of 1/16, so corner values interpolate without rounding: with corner alpha 1 and
// a one-pixel tip of value a every texel has stroke alpha a exactly, and a one-pixel brush
// image gives its pixel exactly as the source colour. Worked examples use those.
//
// Map of this file:
//   the map and its planes     KernelMap
//   records                    ExactRecord, Record, AroundTexel
//   calls                      Paint, PaintUniform
//   worked values              ColourCase, ExpectColourCases
#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace touchup_kernel_test {

constexpr int32_t MapSide = 8;
constexpr size_t TexelCount = size_t(MapSide) * MapSide;

using RGB = std::array<uint8_t, 3>;
using RGBA = std::array<uint8_t, 4>;

// One worked example of a colour kernel: every texel of an exact record has the pre-stroke
// colour, the brush image's one pixel (none: the corner colour), the tip, the strength and
// the corner factors given; Result is what texel (3, 3) becomes.
struct ColourCase {
    const char* Name;
    RGB Snapshot;
    std::optional<RGBA> Source;
    int Tip;
    RGB Result;
    float Strength = 1.0f;
    float Factor = 1.0f;
    std::array<float, 3> Corner = {1.0f, 1.0f, 1.0f};
};

// The kernel of a mode as the mode table holds it; false for a mode without one.
inline bool PaintMode(KVX_TouchupBrush& brush, int32_t mode, KVX_RasterSetup& s)
{
    const KVX_BlendModeEntry* entry = FindBlendMode(mode);
    EXPECT_TRUE(entry && entry->Kernel && entry->KernelBuilt) << "mode " << mode << " has no kernel";
    if (!entry || !entry->Kernel || !entry->KernelBuilt) return false;
    return (brush.*(entry->Kernel))(s);
}

// ==== the map and its planes ====

class KernelMap : public ::testing::Test {
protected:
    KernelMap()
    {
        BuildBlendTables();
        BuildGammaTable();
        BuildSqrtTable();
        PaintRowLocks().Resize(MapSide);
        Snapshot.assign(TexelCount * 3, 0);
        SnapshotAlpha.assign(TexelCount, 255);
        Overdraw.assign(TexelCount, 255);
        StartPass();
    }
    ~KernelMap() override
    {
        Tools().LockAlphaMask = 0;
        Brush.SetStrength(1.0f);
    }

    KVX_ToolManager& Tools() { return *Engine.Managers->ToolManager; }

    // As a pass starts: the destination and alpha plane equal their snapshots, the coverage
    // bytes are clear.
    void StartPass()
    {
        Dest = Snapshot;
        Alpha = SnapshotAlpha;
        Coverage.assign(TexelCount, 0);
    }
    void FillSnapshot(const RGB& rgb, uint8_t alpha = 255)
    {
        for (size_t i = 0; i < TexelCount; ++i) {
            std::memcpy(&Snapshot[i * 3], rgb.data(), 3);
            SnapshotAlpha[i] = alpha;
        }
        StartPass();
    }
    void SetSnapshotTexel(int32_t x, int32_t y, const RGB& rgb)
    {
        std::memcpy(&Snapshot[Index(x, y) * 3], rgb.data(), 3);
        StartPass();
    }
    // A brush image of w x h pixels; UseImage(1, 1, {p}) makes p the source colour of every
    // texel of an exact record.
    void UseImage(int32_t w, int32_t h, const std::vector<RGBA>& pixels)
    {
        ImageWidth = w;
        ImageHeight = h;
        Image.resize(pixels.size() * 4);
        for (size_t i = 0; i < pixels.size(); ++i) std::memcpy(&Image[i * 4], pixels[i].data(), 4);
    }
    void NoImage() { Image.clear(), ImageWidth = ImageHeight = 0; }
    // A one-pixel brush image of that colour, or none.
    void UseSource(const std::optional<RGBA>& pixel)
    {
        if (pixel) UseImage(1, 1, {*pixel});
        else NoImage();
    }
    // A tip of one byte: every texel's stroke alpha in an exact record; -1: no tip mask.
    void UseTip(int value)
    {
        if (value < 0) {
            Tip.clear(), TipWidth = TipHeight = 0;
        } else {
            Tip.assign(1, uint8_t(value)), TipWidth = TipHeight = 1;
        }
    }

    static size_t Index(int32_t x, int32_t y) { return size_t(y) * MapSide + size_t(x); }
    RGB DestAt(int32_t x, int32_t y) const
    {
        const uint8_t* p = &Dest[Index(x, y) * 3];
        return {p[0], p[1], p[2]};
    }

    // ==== records ====

    // The planes, images and row width of the map; corners are the caller's.
    KVX_RasterSetup Record(bool alphaPlane = true)
    {
        KVX_RasterSetup s;
        s.DestWidth = s.DestRowWidth = s.DestHeight = MapSide;
        s.DestPixels = Dest.data();
        s.SnapshotPixels = Snapshot.data();
        s.DestBytesPerPixel = 3;
        if (alphaPlane) {
            s.AlphaPixels = Alpha.data();
            s.SnapshotAlpha = SnapshotAlpha.data();
        }
        if (!Image.empty()) {
            s.SourceImage = Image.data();
            s.SourceWidth = ImageWidth;
            s.SourceHeight = ImageHeight;
            s.SourceBytesPerPixel = 4;
        }
        if (!Tip.empty()) {
            s.MaskImage = Tip.data();
            s.MaskWidth = TipWidth;
            s.MaskHeight = TipHeight;
        }
        s.MapSourcePixels = Overdraw.data();
        s.DepthCoverage = Coverage.data();
        return s;
    }

    // The right triangle with legs of 16 texels from the map's corner: every texel inside,
    // corner alpha 1, the brush image sampled at (x, y) of its unit square, the tip at its
    // first pixel, the corner colour given.
    KVX_RasterSetup ExactRecord(float imageX = 0.5f, float imageY = 0.5f, float red = 1.0f, float green = 1.0f,
                                float blue = 1.0f, bool alphaPlane = true)
    {
        KVX_RasterSetup s = Record(alphaPlane);
        const KVX_RasterPoint corners[3] = {{0.5f, 0.5f, 1.0f}, {16.5f, 0.5f, 1.0f}, {0.5f, 16.5f, 1.0f}};
        for (int k = 0; k < 3; ++k) {
            s.DestCorners[k] = corners[k];
            s.SourceCorners[k] = {imageX, imageY, 0.5f};
            s.MaskCorners[k] = {0.5f, 0.5f, 0.5f};
            s.CornerColors[k] = {red, green, blue, 1.0f};
        }
        return s;
    }

    // The record made a tiny triangle round the centre of texel (x, y), which it alone
    // covers, at stroke alpha a (a one-pixel tip) with corner alpha 1.
    void AroundTexel(KVX_RasterSetup& s, int32_t x, int32_t y, int a)
    {
        UseTip(a);
        s.MaskImage = Tip.data();
        s.MaskWidth = s.MaskHeight = 1;
        const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
        const KVX_RasterPoint corners[3] = {
            {cx - 0.25f, cy - 0.25f, 1}, {cx + 0.3f, cy - 0.25f, 1}, {cx, cy + 0.3f, 1}};
        for (int k = 0; k < 3; ++k) {
            s.DestCorners[k] = corners[k];
            s.MaskCorners[k] = {0.5f, 0.5f, 0};
            s.CornerColors[k] = {1, 1, 1, 1};
        }
    }

    // ==== calls ====

    bool Paint(int32_t mode, KVX_RasterSetup& s) { return PaintMode(Brush, mode, s); }

    struct Texel {
        RGB Colour;
        uint8_t Alpha;
        bool Painted; // the call's answer
    };
    // A uniform pass through an exact record: every texel's pre-stroke colour p and alpha,
    // the one-pixel brush image source (none for null), the tip a; the bytes of texel
    // (3, 3) after the kernel of mode.
    Texel PaintUniform(int32_t mode, const RGB& p, const RGBA* source, int a, uint8_t alpha = 255)
    {
        FillSnapshot(p, alpha);
        UseSource(source ? std::optional<RGBA>(*source) : std::nullopt);
        UseTip(a);
        KVX_RasterSetup s = ExactRecord();
        const bool painted = Paint(mode, s);
        return {DestAt(3, 3), Alpha[Index(3, 3)], painted};
    }

    // ==== worked values ====

    // Each case through the kernel of mode: the texel as the case says, from a destination
    // that starts unlike the snapshot (the kernels never read it), the alpha plane kept, and
    // the call touched exactly when the tip is not 0.
    void ExpectColourCases(int32_t mode, std::span<const ColourCase> cases)
    {
        for (const ColourCase& c : cases) {
            SCOPED_TRACE(c.Name);
            Brush.SetStrength(c.Strength);
            FillSnapshot(c.Snapshot, 77);
            UseSource(c.Source);
            UseTip(c.Tip);
            KVX_RasterSetup s = ExactRecord(0.5f, 0.5f, c.Corner[0], c.Corner[1], c.Corner[2]);
            for (float& f : s.CornerFactors) f = c.Factor;
            std::fill(Dest.begin(), Dest.end(), uint8_t(7));
            EXPECT_EQ(Paint(mode, s), c.Tip != 0);
            EXPECT_EQ(DestAt(3, 3), c.Result);
            EXPECT_EQ(Alpha, SnapshotAlpha);
        }
        Brush.SetStrength(1.0f);
    }

    TestEngine Engine;
    KVX_TouchupBrush Brush;
    std::vector<uint8_t> Dest, Snapshot, Alpha, SnapshotAlpha, Coverage, Overdraw;
    std::vector<uint8_t> Image, Tip;
    int32_t ImageWidth = 0, ImageHeight = 0, TipWidth = 0, TipHeight = 0;
};

} // namespace touchup_kernel_test
