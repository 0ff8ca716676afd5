#pragma once
// The frame the blend-mode kernels share on the triangle rasterizer: one instance that a
// kernel fills with its per-texel rule, and the entry that reads the settings once per call.
// The rasterizer does the rest (coverage and seam band, row locks, stroke alpha, source
// colour, corner factors, the eight loop copies); the rule sees one processed texel.
//
// A rule is a small struct:
//   static constexpr KVX_TouchupWritePath Path;  Plain (forced), or Caller: the caller's
//                                                PreserveAlpha, so the stroke's records take
//                                                the alpha-aware blend
//   static constexpr bool WhiteWithoutImage;     R, G, B = 255 where no brush image is
//                                                sampled (the corner colour is not used)
//   void Plain(KVX_RasterTexel&) const;          every processed texel, weight 0 too
//   optional: static constexpr bool SnapshotAtZeroWeight;  the rule writes the texel's
//                                                pre-stroke bytes where the stroke alpha is
//                                                0, so the frame copies them without it
//   optional: static constexpr bool ReadsSourceColour;  false: the rule never reads
//                                                TexelColor, which the brush image then
//                                                need not be sampled for
//   optional: static constexpr bool SourceColourAtZeroWeight;  false: the rule reads
//                                                TexelColor only where the stroke alpha is
//                                                not 0 (default: !SnapshotAtZeroWeight)
//   void AlphaBuilding(KVX_RasterTexel&) const;  Caller only: texels whose a' is not 0; the
//                                                rule writes the alpha byte itself
//
// What a rule reads of the texel t and its record s = t.Setup:
//   t.Dest, t.Snapshot        the destination texel and its pre-stroke copy (RGB bytes)
//   t.TexelWeight             the stroke alpha (plain); a' = T(A x alpha) (alpha-aware)
//   t.PaintWeight             alpha-aware: the gamma table's weight for the old alpha and a'
//   s.TexelColor              the source colour after the factor scaling; [3] its alpha
//   s.OpacityByte, s.Opacity  the brush strength, read once per call
//   s.AlphaInPtr, AlphaOutPtr the texel's pre-stroke alpha (255 without a plane) and where
//                             its alpha goes (a scratch byte without a plane)
//   s.LockAlphaMask           the tool manager's Lock Alpha Mask: the rule keeps the byte
//   s.TexelX, TexelY          the texel; s.SourceTexel its brush-image pixel position
//   s.MapSourcePixels         the map's overdraw plane (null when the map has none)
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "Renderer/Renderer4/KVX_TriangleRasterizer.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "brushes/touchup/kernels/TouchupKernelRecord.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cstdint>

// What a kernel reads once per call, before the first texel.
struct KVX_TouchupKernelSettings {
    platform::CriticalSection* RowLocks = nullptr;
    bool AntiAlias = false;
    bool LockAlphaMask = false;
    float Strength = 1.0f;
};

inline KVX_TouchupKernelSettings ReadTouchupKernelSettings(const KVX_TouchupBrush& brush, KVX_RowLockArray& locks)
{
    KVX_TouchupKernelSettings settings;
    settings.RowLocks = locks.Sections();
    KVX_WorkerManager* managers = GetManagers();
    if (const KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr) {
        settings.AntiAlias = tools->AntiAlias != 0;
        settings.LockAlphaMask = tools->LockAlphaMask != 0;
    }
    settings.Strength = brush.GetStrength();
    return settings;
}

// p moved toward q by w / 255 of the way, truncated toward p: p + T((q - p) x w) in 8 bits.
inline uint8_t TouchupMove(int p, int q, int w)
{
    return static_cast<uint8_t>(p + Div255Table[Div255TableOffset + (q - p) * w]);
}

// trunc(a x b / 255) for a, b in 0..255.
inline int TouchupScale(int a, int b)
{
    return Div255Table[Div255TableOffset + a * b];
}

// The 3 x 3 block of texels round the record's texel, cut at the map's edges.
struct KVX_TouchupBlock {
    int32_t FirstColumn, LastColumn, FirstRow, LastRow;
};
inline KVX_TouchupBlock TouchupBlockAround(const KVX_RasterSetup& s)
{
    return {std::max(s.TexelX - 1, 0), std::min(s.TexelX + 1, s.DestWidth - 1), std::max(s.TexelY - 1, 0),
            std::min(s.TexelY + 1, s.DestHeight - 1)};
}

template <class Rule>
consteval bool TouchupSnapshotAtZeroWeight()
{
    if constexpr (requires { Rule::SnapshotAtZeroWeight; }) return Rule::SnapshotAtZeroWeight;
    else return false;
}

template <class Rule>
consteval bool TouchupRuleReadsSourceColour()
{
    if constexpr (requires { Rule::ReadsSourceColour; }) return Rule::ReadsSourceColour;
    else return true;
}

template <class Rule>
consteval bool TouchupRuleSourceColourAtZeroWeight()
{
    if constexpr (requires { Rule::SourceColourAtZeroWeight; }) return Rule::SourceColourAtZeroWeight;
    else return !TouchupSnapshotAtZeroWeight<Rule>();
}

template <class Rule>
struct TouchupKernelInstance {
    static_assert(Rule::Path != KVX_TouchupWritePath::AlphaBuilding,
                  "a blend-mode rule takes the plain path or the caller's, with its own alpha write");
    static constexpr bool CallerPath = Rule::Path == KVX_TouchupWritePath::Caller;

    using DepthElement = uint8_t;
    static constexpr KVX_MaskSampling MaskSampling = KVX_MaskSampling::Nearest;
    static constexpr KVX_SourceSampling SourceSampling = KVX_SourceSampling::BilinearRGBA;
    static constexpr bool OwnsAlphaWrite = CallerPath;
    static constexpr bool WhiteWithoutSource = Rule::WhiteWithoutImage;
    static constexpr bool ReadsTexelColor = TouchupRuleReadsSourceColour<Rule>();
    static constexpr bool ColorAtZeroWeight = TouchupRuleSourceColourAtZeroWeight<Rule>();
    static constexpr uint32_t FixedFeatures =
        KVX_RF_UseDepthCoverage | KVX_RF_DepthAsCoverage | KVX_RF_InterpolateColor | KVX_RF_ColorFromSource |
        KVX_RF_InterpolateSource | KVX_RF_PaintAlpha | (CallerPath ? 0u : uint32_t(KVX_RF_PreserveAlpha));
    static constexpr uint32_t RuntimeFeatures = KVX_RF_SeamBand | KVX_RF_HasSourceImage | KVX_RF_HasMaskImage |
                                                KVX_RF_HasCornerFactors |
                                                (CallerPath ? uint32_t(KVX_RF_PreserveAlpha) : 0u);

    KVX_TouchupKernelSettings Settings;
    Rule Operation;

    void Force(KVX_RasterSetup& s) const
    {
        ForceTouchupKernelFields(s, Settings.RowLocks, Settings.AntiAlias, Settings.LockAlphaMask, Rule::Path);
        SetTouchupOpacity(s, Settings.Strength);
    }
    void Plain(KVX_RasterTexel& t) const
    {
        // Most texels of a thin stroke's triangles lie outside its tip.
        if constexpr (TouchupSnapshotAtZeroWeight<Rule>()) {
            if (t.TexelWeight == 0) {
                t.Dest[0] = t.Snapshot[0];
                t.Dest[1] = t.Snapshot[1];
                t.Dest[2] = t.Snapshot[2];
                return;
            }
        }
        Operation.Plain(t);
    }
    void AlphaBuilding(KVX_RasterTexel& t) const { Operation.AlphaBuilding(t); }
};

// One triangle through the rule: false when the record cannot be painted, else whether a
// processed texel had a nonzero weight.
template <class Rule>
bool RunTouchupKernel(const KVX_TouchupBrush& brush, const KVX_RasterSetup& setup, const Rule& rule)
{
    KVX_RowLockArray& locks = PaintRowLocks();
    if (!TouchupRecordPaintable(setup, locks)) return false;
    TouchupKernelInstance<Rule> instance{ReadTouchupKernelSettings(brush, locks), rule};
    return KVX_TriangleRasterizer::Rasterize(setup, instance);
}
