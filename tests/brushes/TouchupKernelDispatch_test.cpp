// Which kernel a brush's triangle reaches: each brush in a Type, with Alt at the press or
// Alt and Shift at the stroke's start, paints through RasterizeTriangle exactly the bytes
// of the kernel named for that choice, on a map whose bytes tell the kernels apart.
#include "brushes/KVX_ColorBrush.h"
#include "brushes/KVX_TouchupVariants.h"
#include "tests/brushes/TouchupKernelHarness.h"

#include <functional>
#include <memory>

namespace touchup_kernel_dispatch {

using namespace touchup_kernel_test;

// One row of the table: how to build the brush, the type and modifier state to give it, and the
// kernel whose bytes it has to match.
struct Choice {
    const char* Name;
    std::function<std::unique_ptr<KVX_TouchupBrush>()> Make;
    int32_t Type;
    bool Alt, AltShift;
    KVX_TouchupKernel Kernel;
};

// Returns the base pointer so that brushes of different classes fit the one Make signature in
// Choice, and each row gets a fresh brush with no state from the row before.
template <class Brush>
std::unique_ptr<KVX_TouchupBrush> Make()
{
    return std::make_unique<Brush>();
}

class KernelDispatch : public KernelMap {
protected:
    KernelDispatch()
    {
        // Colours of every hue and lightness, a mask that is neither 0 nor 255.
        for (size_t i = 0; i < TexelCount; ++i) {
            Snapshot[i * 3] = uint8_t(i * 37 % 256);
            // The remainder is taken before the subtraction, so the value stays within 0..255 and
            // cannot wrap below zero.
            Snapshot[i * 3 + 1] = uint8_t(255 - i * 11 % 256);
            Snapshot[i * 3 + 2] = uint8_t(i * 67 % 200 + 30);
            // The range is 40..239, which leaves a kernel room to move the mask either way.
            SnapshotAlpha[i] = uint8_t(i * 29 % 200 + 40);
        }
        NoImage();
        UseTip(200);
        Brush.SetStrength(0.7f);
    }

    // Both planes are kept, because two kernels may agree in colour and differ only in the alpha
    // they leave.
    struct Bytes {
        std::vector<uint8_t> Colour, Alpha;
        bool operator==(const Bytes&) const = default;
    };
    // Starts a new pass and builds a new record for every call, so nothing a kernel writes into
    // the record reaches the next run. The planes are returned as copies, which later passes
    // cannot change.
    template <class Call>
    Bytes PaintWith(Call&& call)
    {
        StartPass();
        KVX_RasterSetup s = ExactRecord(0.5f, 0.5f, 0.3f, 0.6f, 0.9f);
        call(s);
        return {Dest, Alpha};
    }
};

TEST_F(KernelDispatch, EachBrushTypeAndModifierPaintsThroughItsKernel)
{
    using B = KVX_TouchupBrush;
    // The Alt rows come in two sorts: types 13 and 26 switch to their Down kernel, while 15, 8, 23
    // and 43 keep the same one. In the last two rows the Alt and Shift start overrides the type
    // and leads to the erase kernel.
    const Choice choices[] = {
        {"Hue Up-Down", Make<KVX_ColorCorrectionBrush>, 13, false, false, &B::RasterizeHueUpDown},
        {"Hue Up-Down with Alt", Make<KVX_ColorCorrectionBrush>, 13, true, false, &B::RasterizeHueDown},
        {"Hue To Target", Make<KVX_ColorCorrectionBrush>, 15, false, false, &B::RasterizeHueToTarget},
        {"Hue To Target with Alt", Make<KVX_ColorCorrectionBrush>, 15, true, false, &B::RasterizeHueToTarget},
        {"Multiply", Make<KVX_ColorCorrectionBrush>, 8, false, false, &B::RasterizeMultiply},
        {"Multiply with Alt", Make<KVX_ColorCorrectionBrush>, 8, true, false, &B::RasterizeMultiply},
        {"Lightness Up-Down", Make<KVX_LightAdjustBrush>, 21, false, false, &B::RasterizeLightnessUpDown},
        {"Lighten-Darken Only", Make<KVX_LightAdjustBrush>, 22, false, false, &B::RasterizeLightenDarkenOnly},
        {"Lightness To Target", Make<KVX_LightAdjustBrush>, 23, false, false, &B::RasterizeLightnessToTarget},
        {"Lightness To Target with Alt", Make<KVX_LightAdjustBrush>, 23, true, false, &B::RasterizeLightnessToTarget},
        {"Natural Contrast Up-Down", Make<KVX_LightAdjustBrush>, 26, false, false, &B::RasterizeNaturalContrastUpDown},
        {"Natural Contrast Up-Down with Alt", Make<KVX_LightAdjustBrush>, 26, true, false,
         &B::RasterizeNaturalContrastDown},
        {"Highlight-Shade", Make<KVX_LightAdjustBrush>, 27, false, false, &B::RasterizeHighlightShade},
        {"the Paint Eraser", Make<KVX_EraserBrush>, 43, false, false, &B::RasterizeErase},
        {"the Paint Eraser with Alt", Make<KVX_EraserBrush>, 43, true, false, &B::RasterizeErase},
        {"Hue Up-Down begun with Alt and Shift", Make<KVX_ColorCorrectionBrush>, 13, true, true, &B::RasterizeErase},
        {"Lightness Up-Down begun with Alt and Shift", Make<KVX_LightAdjustBrush>, 21, true, true, &B::RasterizeErase},
    };
    std::vector<Bytes> seen;
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.Name);
        const std::unique_ptr<KVX_TouchupBrush> brush = c.Make();
        brush->SetTypeIndex(c.Type);
        brush->PressModifiers.Alt = c.Alt ? 1 : 0;
        brush->AltShiftAtStrokeStart = c.AltShift ? 1 : 0;
        const Bytes dispatched = PaintWith([&](KVX_RasterSetup& s) { EXPECT_TRUE(brush->RasterizeTriangle(s)); });
        // The same brush runs again with the same type and modifiers, so only the route to the
        // kernel differs. The inner parentheses are needed because a call binds tighter than ->*.
        const Bytes direct = PaintWith([&](KVX_RasterSetup& s) { EXPECT_TRUE((brush.get()->*c.Kernel)(s)); });
        EXPECT_EQ(dispatched, direct);
        // Rows are stored in table order, so seen[a] belongs to choices[a] below. The checks above
        // are non-fatal, which keeps the two the same length even after a mismatch.
        seen.push_back(direct);
    }
    // The map tells the kernels apart: rows of different kernels paint different bytes.
    for (size_t a = 0; a < std::size(choices); ++a)
        for (size_t b = a + 1; b < std::size(choices); ++b)
            if (choices[a].Kernel != choices[b].Kernel)
                EXPECT_NE(seen[a], seen[b]) << choices[a].Name << " and " << choices[b].Name;
}

} // namespace touchup_kernel_dispatch
