// The paint brush, the colour adjustment brush and the colour picker: their Type lists and
// options, and the picker through the input driver on the main viewport's rendered
// pictures, each read by its own size and depth.
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_ColorBrush.h"
#include "brushes/KVX_ColorGrabberBrush.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/WEMEvent.h"
#include "tests/tools/ToolTestScene.h"
#include "tools/KVX_Parameter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace colour_brushes_test {

class ColourBrushesTest : public ToolTestScene {
protected:
    static std::vector<std::string> TypeItems(KVX_TouchupBrush& brush)
    {
        KVX_Parameter* type = brush.FindParameterByName(UIText(837));
        std::vector<std::string> names;
        if (!type) return names;
        WEMEvent count(KVX_Parameter::RequestCount);
        count.TargetObjectID = type->GetID();
        KVX_TouchupBrush::GetBlendModeName(&count);
        for (int32_t n = 0; n < count.IntParameters[0]; ++n) {
            WEMEvent item(KVX_Parameter::RequestItemName);
            item.TargetObjectID = type->GetID();
            item.IntParameter = n;
            KVX_TouchupBrush::GetBlendModeName(&item);
            names.push_back(item.GetStringParameter(0));
        }
        return names;
    }
};

// A picture of the given size and depth whose pixel (column, row) holds (r, g, b).
void FillPicture(TWEMImageMap& picture, int32_t w, int32_t h, int32_t bpp, int32_t column, int32_t row,
                 const uint8_t rgb[3])
{
    picture.SetSize(w, h, bpp);
    unsigned char* p = picture.GetPixels();
    std::fill(p, p + size_t(w) * h * bpp, uint8_t(9));
    for (int c = 0; c < 3; ++c) p[(size_t(row) * w + column) * bpp + c] = rgb[c];
}

} // namespace colour_brushes_test
using namespace colour_brushes_test;

TEST_F(ColourBrushesTest, ThePaintBrushAlwaysPaintsInReplaceWithoutAType)
{
    KVX_ColorBrush paint;
    EXPECT_STREQ(paint.GetName(), "Paint Brush");
    paint.SetTypeIndex(8);
    paint.ClearParameters();
    paint.RebuildParameters();
    EXPECT_EQ(paint.FindParameterByName(UIText(837)), nullptr);
    EXPECT_NE(paint.GetDensityParameter(), nullptr);
    EXPECT_EQ(paint.GetBlendMode(), 0);
    EXPECT_FALSE(paint.QueryModeFlag());
}

TEST_F(ColourBrushesTest, TheAdjustmentBrushListsNineModesAndTheCutoffFollowsTheMode)
{
    KVX_ColorCorrectionBrush adjust;
    EXPECT_STREQ(adjust.GetName(), "Color Adjustment Brush");
    EXPECT_EQ(adjust.GetBlendMode(), 7);
    adjust.ClearParameters();
    adjust.RebuildParameters();
    const std::vector<std::string> items = TypeItems(adjust);
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items.front(), "Colorize");
    EXPECT_EQ(items.back(), "Hue To Target");
    for (int32_t mode = 7; mode <= 15; ++mode) {
        adjust.SetTypeIndex(mode);
        adjust.ClearParameters();
        adjust.RebuildParameters();
        KVX_Parameter* cutoff = adjust.FindParameterByName("Low Saturation Cutoff");
        ASSERT_NE(cutoff, nullptr) << mode;
        EXPECT_EQ(cutoff->IsEnabled(), mode == 7 || mode == 12 || mode == 14) << mode;
        EXPECT_EQ(cutoff->Value, &LowSaturationCutoff);
        EXPECT_EQ(cutoff->ReshapeBrushAfterChange, 1);
        EXPECT_EQ(adjust.QueryModeFlag(), mode == 9 || mode == 10) << mode;
    }
}

TEST_F(ColourBrushesTest, ThePickerTakesThePictureUnderThePointerAsTheColour)
{
    KVX_ColorGrabberBrush picker;
    UseTool(picker);
    EXPECT_EQ(picker.GetParameterCount(), 1u);
    EXPECT_FALSE(picker.BehaviourFlags & (KVX_Tool::MirrorPaintingAllowed | KVX_Tool::SymmetryAware));
    KVX_Application& app = *GetApplication();
    KVX_Renderer4State& render = *Main().r4s;
    // The viewport is 800 x 600; the pictures are smaller (a render before a resize), the
    // unlit one RGB, the lit one RGBA. Pixel (100, 50) from the bottom is under the point.
    const uint8_t grey[3] = {128, 128, 128}, lit[3] = {10, 20, 30};
    FillPicture(render.UnlitRenderedPixels, 400, 300, 3, 100, 50, grey);
    FillPicture(render.RenderedPixels, 400, 300, 4, 100, 50, lit);
    const float x = (100.5f / 800.0f) * 2.0f - 1.0f, y = (50.5f / 600.0f) * 2.0f - 1.0f;
    const float before[3] = {app.PrimaryColor[0], app.PrimaryColor[1], app.PrimaryColor[2]};

    struct Case {
        unsigned char Unlit;
        bool Alt;
        const uint8_t* Expected;
    };
    const Case cases[] = {{1, false, grey}, {0, false, lit}, {1, true, grey}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unlit " << int(c.Unlit) << " alt " << c.Alt);
        picker.PickUnlitColors = c.Unlit;
        std::copy(before, before + 3, app.PrimaryColor);
        std::fill(app.SecondaryColor, app.SecondaryColor + 3, 1.0f);
        if (c.Alt) Driver->Keys.Press(platform::Key::Alt);
        ASSERT_TRUE(Driver->Press(0, x, y));
        ClearEventQueues();
        ASSERT_TRUE(Driver->Release(0, x, y));
        Driver->Keys.ReleaseAll();
        const float* changed = c.Alt ? app.SecondaryColor : app.PrimaryColor;
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(changed[k], float(c.Expected[k]) / 255.0f);
        if (c.Alt) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(app.PrimaryColor[k], before[k]);
        }
        EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{c.Alt ? 12030 : 12028, 12015}));
    }

    // Outside the picture (it covers only the lower left of the viewport): nothing changes.
    std::copy(before, before + 3, app.PrimaryColor);
    picker.PickUnlitColors = 1;
    ASSERT_TRUE(Driver->Press(0, 0.5f, 0.5f));
    EXPECT_FALSE(Driver->Release(0, 0.5f, 0.5f));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(app.PrimaryColor[k], before[k]);

    // A viewport without a texture channel: the warning at the press, no colour.
    Main().DisplayMode = 1;
    Lines().clear();
    EXPECT_FALSE(Driver->Press(0, x, y));
    EXPECT_FALSE(Driver->Release(0, x, y));
    EXPECT_EQ(Lines(), (std::vector<std::string>{std::string("! ") + UIText(1075)}));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(app.PrimaryColor[k], before[k]);
    Main().DisplayMode = 3;
}
