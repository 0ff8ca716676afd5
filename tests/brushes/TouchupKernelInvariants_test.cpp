// What every blend-mode kernel keeps, as one table of cases: mode x tip (0, 255, varying)
// x brush image (none, opaque, transparent) x alpha plane or not x Lock Alpha Mask x seam
// band, each on a map whose destination equals its snapshot, as a pass starts. A kernel of
// a new mode joins by a line in KernelModes; the mode table's built kernels must all be
// there.
#include "tests/brushes/TouchupKernelHarness.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

namespace touchup_kernel_invariants {

using namespace touchup_kernel_test;

// ==== the modes ====

enum class Direction { Either, Darkens, Lightens };
enum class AlphaRule {
    Untouched,    // the colour path: the alpha plane is never touched
    TowardSource, // the alpha-aware blend: between the old alpha and the source's
    Own,          // the kernel's own rule: between the old alpha and its result at a full tip
    Erases,       // as Own, and never above the old alpha
};
enum class ColourRule {
    Changes,
    Untouched,           // the alpha plane alone
    UntouchedWithAPlane, // the alpha plane alone where there is one, else the colour
};

struct KernelMode {
    int32_t Mode;
    Direction Moves;
    AlphaRule Alpha;
    ColourRule Colour = ColourRule::Changes;
};

const KernelMode KernelModes[] = {
    {2, Direction::Either, AlphaRule::TowardSource}, // Blur
    {7, Direction::Either, AlphaRule::Untouched},    // Colorize
    {24, Direction::Either, AlphaRule::Untouched},   // Dodge-Burn (a black source lowers by one)
    {25, Direction::Either, AlphaRule::Untouched},   // Contrast Up-Down
    {30, Direction::Darkens, AlphaRule::Untouched},  // Darken
    {31, Direction::Darkens, AlphaRule::Untouched},  // Darken Only
    {32, Direction::Either, AlphaRule::Untouched},   // Burn (a white source raises by one)
    {33, Direction::Either, AlphaRule::Untouched},   // Contrast down
    {38, Direction::Either, AlphaRule::Untouched},   // Despeckle
    {39, Direction::Either, AlphaRule::Untouched},   // EdgeEnhance
    {40, Direction::Either, AlphaRule::Untouched},   // Emboss

    {8, Direction::Either, AlphaRule::Own, ColourRule::Untouched},               // Multiply
    {13, Direction::Either, AlphaRule::Untouched},                               // Hue Up-Down
    {15, Direction::Either, AlphaRule::Untouched},                               // Hue To Target
    {19, Direction::Either, AlphaRule::Untouched},                               // Hue Down
    {21, Direction::Lightens, AlphaRule::Untouched},                             // Lightness Up-Down
    {22, Direction::Lightens, AlphaRule::Untouched},                             // Lighten-Darken Only
    {23, Direction::Either, AlphaRule::Untouched},                               // Lightness To Target
    {26, Direction::Either, AlphaRule::Untouched},                               // Natural Contrast Up-Down
    {27, Direction::Either, AlphaRule::Untouched},                               // Highlight-Shade
    {34, Direction::Either, AlphaRule::Untouched},                               // Natural Contrast down
    {43, Direction::Either, AlphaRule::Erases, ColourRule::UntouchedWithAPlane}, // Paint Eraser
};

TEST(TouchupKernelModes, EveryBuiltBlendModeKernelIsInTheInvariantTable)
{
    for (int32_t mode = 0; mode < BlendModeCount; ++mode) {
        const KVX_BlendModeEntry* entry = FindBlendMode(mode);
        ASSERT_NE(entry, nullptr);
        // The Replace kernel (group 0) has its own tests.
        const bool listed = std::any_of(std::begin(KernelModes), std::end(KernelModes),
                                        [&](const KernelMode& k) { return k.Mode == mode; });
        EXPECT_EQ(listed, entry->KernelBuilt && entry->KernelGroup != 0) << "mode " << mode;
        EXPECT_EQ(entry->Kernel != nullptr, entry->KernelBuilt) << "mode " << mode;
    }
}

// ==== the cases ====

enum class Tip { Zero, Full, Varying };
enum class Image { None, Opaque, Transparent };

struct Case {
    KernelMode Kernel;
    Tip TipKind;
    Image ImageKind;
    bool AlphaPlane, Lock, Seam;

    std::string Name() const
    {
        static const char* const tips[] = {"tip 0", "tip 255", "tip varying"};
        static const char* const images[] = {"no image", "opaque image", "transparent image"};
        return "mode " + std::to_string(Kernel.Mode) + ", " + tips[int(TipKind)] + ", " + images[int(ImageKind)] +
               (AlphaPlane ? ", alpha plane" : "") + (Lock ? ", locked" : "") + (Seam ? ", seam band" : "");
    }
};

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const KernelMode& k : KernelModes)
        for (const Tip tip : {Tip::Zero, Tip::Full, Tip::Varying})
            for (const Image image : {Image::None, Image::Opaque, Image::Transparent})
                for (const bool plane : {false, true})
                    for (const bool lock : {false, true})
                        for (const bool seam : {false, true}) cases.push_back({k, tip, image, plane, lock, seam});
    return cases;
}

class KernelInvariants : public KernelMap {
protected:
    KernelInvariants()
    {
        // Every texel and byte different: the snapshot, its alpha, the overdraw plane (one
        // texel in five uncovered), the image's colours, the tip's bytes.
        std::mt19937 random(2024);
        std::uniform_int_distribution<int> byte(0, 255);
        for (uint8_t& v : Snapshot) v = uint8_t(byte(random));
        for (uint8_t& v : SnapshotAlpha) v = uint8_t(byte(random));
        for (uint8_t& v : Overdraw) v = byte(random) < 51 ? 0 : 255;
        Colours.resize(size_t(kImageSide) * kImageSide);
        for (RGBA& p : Colours) p = {uint8_t(byte(random)), uint8_t(byte(random)), uint8_t(byte(random)), 0};
        Varying.resize(size_t(kTipSide) * kTipSide);
        for (uint8_t& v : Varying) v = uint8_t(byte(random));
    }

    // The case's record over a triangle inside the map, its corners off the texel grid.
    KVX_RasterSetup CaseRecord(const Case& c, float factor = 1.0f, bool opaque = false)
    {
        std::vector<RGBA> image = Colours;
        for (RGBA& p : image) p[3] = opaque || c.ImageKind == Image::Opaque ? 255 : 0;
        if (c.ImageKind == Image::None) NoImage();
        else UseImage(kImageSide, kImageSide, image);
        // Tips of one size: band texels past the tip's edge read 0 from each.
        if (c.TipKind == Tip::Varying) Tip = Varying;
        else Tip.assign(Varying.size(), c.TipKind == Tip::Zero ? 0 : 255);
        TipWidth = TipHeight = kTipSide;
        Tools().LockAlphaMask = c.Lock ? 1 : 0;
        KVX_RasterSetup s = Record(c.AlphaPlane);
        const KVX_RasterPoint corners[3] = {{1.3f, 1.1f, 1.0f}, {7.2f, 2.4f, 1.0f}, {2.6f, 6.9f, 1.0f}};
        const KVX_RasterPoint image01[3] = {{0.1f, 0.05f, 0}, {0.9f, 0.3f, 0}, {0.3f, 0.95f, 0}};
        const float tip = float(TipWidth);
        for (int k = 0; k < 3; ++k) {
            s.DestCorners[k] = corners[k];
            s.SourceCorners[k] = image01[k];
            s.MaskCorners[k] = {image01[k].x * tip, image01[k].y * tip, 0};
            s.CornerColors[k] = {0.8f - 0.3f * float(k), 0.2f + 0.3f * float(k), 0.6f, 1.0f};
            s.CornerFactors[k] = factor;
        }
        s.SeamBand = c.Seam;
        return s;
    }

    struct Outcome {
        std::vector<uint8_t> Dest, Alpha, Coverage;
        bool Painted;
    };
    Outcome Run(int32_t mode, const KVX_RasterSetup& record)
    {
        StartPass();
        KVX_RasterSetup s = record;
        s.DestPixels = Dest.data();
        const bool painted = Paint(mode, s);
        return {Dest, Alpha, Coverage, painted};
    }

    // The texels the Replace kernel writes for the record with its image opaque (or none):
    // written wherever the result differs from one of two fills, as Replace never reads
    // the destination.
    std::vector<bool> ReplaceWrites(const KVX_RasterSetup& record, std::vector<uint8_t>& coverage)
    {
        std::vector<bool> written(TexelCount, false);
        for (const uint8_t fill : {0x00, 0xFF}) {
            StartPass();
            std::fill(Dest.begin(), Dest.end(), fill);
            KVX_RasterSetup s = record;
            s.DestPixels = Dest.data();
            Brush.RasterizeReplace(s);
            for (size_t i = 0; i < TexelCount; ++i)
                for (int k = 0; k < 3; ++k) written[i] = written[i] || Dest[i * 3 + k] != fill;
            coverage = Coverage;
        }
        return written;
    }

    static constexpr int32_t kImageSide = 6, kTipSide = 5;
    std::vector<RGBA> Colours;
    std::vector<uint8_t> Varying;
};

bool Between(int v, int a, int b)
{
    return v >= std::min(a, b) && v <= std::max(a, b);
}

TEST_F(KernelInvariants, EveryKernelKeepsItsInvariantsInEveryCase)
{
    for (const Case& c : AllCases()) {
        SCOPED_TRACE(c.Name());
        const int32_t mode = c.Kernel.Mode;
        const Outcome once = Run(mode, CaseRecord(c));

        // A tip of 0 leaves everything as it was and reports nothing.
        if (c.TipKind == Tip::Zero) {
            EXPECT_FALSE(once.Painted);
            EXPECT_EQ(once.Dest, Snapshot);
            EXPECT_EQ(once.Alpha, SnapshotAlpha);
            if (!c.Seam) EXPECT_EQ(once.Coverage, std::vector<uint8_t>(TexelCount, 0));
        }

        // The alpha plane: locked, or on the colour path, it keeps every byte; the
        // alpha-aware blend moves it toward the source's alpha (a bilinear sample of an
        // opaque image may come out at 254); a rule of the kernel's own moves it no further
        // than a full tip does.
        Case full = c;
        full.TipKind = Tip::Full;
        const Outcome target = Run(mode, CaseRecord(full));
        for (size_t i = 0; i < TexelCount; ++i) {
            const int before = SnapshotAlpha[i], after = once.Alpha[i];
            if (c.Lock || c.Kernel.Alpha == AlphaRule::Untouched || !c.AlphaPlane) {
                ASSERT_EQ(after, before) << "texel " << i;
            } else if (c.Kernel.Alpha == AlphaRule::Own || c.Kernel.Alpha == AlphaRule::Erases) {
                ASSERT_TRUE(Between(after, before, target.Alpha[i])) << "texel " << i;
                if (c.Kernel.Alpha == AlphaRule::Erases) ASSERT_LE(after, before) << "texel " << i;
            } else if (c.ImageKind == Image::Transparent) {
                ASSERT_EQ(after, before) << "texel " << i;
            } else {
                ASSERT_TRUE(Between(after, before, 254) || Between(after, before, 255)) << "texel " << i;
            }
        }

        // Kernels of the alpha plane never write a colour byte.
        if (c.Kernel.Colour == ColourRule::Untouched ||
            (c.Kernel.Colour == ColourRule::UntouchedWithAPlane && c.AlphaPlane))
            EXPECT_EQ(once.Dest, Snapshot);

        // Every channel lies between its snapshot and the kernel's target, the result at a
        // full tip; darkening modes never raise a channel, lightening ones never lower it.
        for (size_t i = 0; i < TexelCount * 3; ++i) {
            const int s = Snapshot[i], v = once.Dest[i];
            ASSERT_TRUE(Between(v, s, target.Dest[i]))
                << "byte " << i << ": " << v << " not between " << s << " and " << int(target.Dest[i]);
            if (c.Kernel.Moves == Direction::Darkens) ASSERT_LE(v, s) << "byte " << i;
            if (c.Kernel.Moves == Direction::Lightens) ASSERT_GE(v, s) << "byte " << i;
        }

        // The texels changed lie among those Replace writes for the same record, and the
        // coverage bytes after the call are Replace's: the frame is shared.
        std::vector<uint8_t> replaceCoverage;
        const std::vector<bool> replaced = ReplaceWrites(CaseRecord(c, 1.0f, true), replaceCoverage);
        for (size_t i = 0; i < TexelCount; ++i)
            if (std::memcmp(&once.Dest[i * 3], &Snapshot[i * 3], 3) != 0 || once.Alpha[i] != SnapshotAlpha[i])
                ASSERT_TRUE(replaced[i]) << "texel " << i << " changed where Replace writes nothing";
        EXPECT_EQ(once.Coverage, replaceCoverage);

        // A second call on the result gives the bytes of one.
        KVX_RasterSetup again = CaseRecord(c);
        Dest = once.Dest;
        Alpha = once.Alpha;
        Coverage = once.Coverage;
        EXPECT_EQ(Paint(mode, again), once.Painted);
        EXPECT_EQ(Dest, once.Dest);
        EXPECT_EQ(Alpha, once.Alpha);
        EXPECT_EQ(Coverage, once.Coverage);

        // Factors of 2 run the factor loops with the factor byte 255: the bytes of 1.0.
        const Outcome doubled = Run(mode, CaseRecord(c, 2.0f));
        EXPECT_EQ(doubled.Dest, once.Dest);
        EXPECT_EQ(doubled.Alpha, once.Alpha);
        EXPECT_EQ(doubled.Painted, once.Painted);
    }
}

} // namespace touchup_kernel_invariants
