// The eraser, the light adjustment brush and the touch-up etc. brush: their modes, Type
// lists, the options they add with their enabled states per mode, the values those
// options share, and the slots the eraser answers.
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/KVX_TouchupVariants.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_Parameter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace touchup_variants_test {

void Rebuild(KVX_TouchupBrush& brush)
{
    brush.ClearParameters();
    brush.RebuildParameters();
}

} // namespace touchup_variants_test
using namespace touchup_variants_test;

TEST(TouchupVariants, TheEraserAlwaysErasesInMode43WithoutATypeOrATexture)
{
    TestEngine engine;
    KVX_BrushTileManager& tiles = *engine.Managers->BrushTileManager;
    tiles.HasBrushImage = 1;
    tiles.TileBrushTexture = 0;
    KVX_EraserBrush eraser;
    EXPECT_STREQ(eraser.GetName(), "Paint Eraser");
    EXPECT_EQ(eraser.GetBlendMode(), 43);
    eraser.SetTypeIndex(0);
    Rebuild(eraser);
    EXPECT_EQ(eraser.GetTypeIndex(), 43);
    EXPECT_EQ(eraser.GetBlendMode(), 43);
    EXPECT_EQ(eraser.FindParameterByName(UIText(837)), nullptr);
    EXPECT_NE(eraser.GetSpacingParameter(), nullptr);
    // A loaded brush texture is never stamped nor given a texture pass.
    EXPECT_FALSE(eraser.HasBrushTexture());
    EXPECT_FALSE(eraser.UsesTouchupImage());
    EXPECT_FALSE(eraser.NeedsTexturePass());
    EXPECT_FALSE(eraser.UsesBrushImage());
    EXPECT_FALSE(eraser.ShowsMaskPreview());
    EXPECT_FALSE(eraser.QueryModeFlag());
    tiles.HasBrushImage = 0;
    tiles.TileBrushTexture = 1;
}

TEST(TouchupVariants, AddedOptionsAreEnabledOnlyInTheModesThatReadThem)
{
    TestEngine engine;
    KVX_LightAdjustBrush light;
    KVX_TouchupEtcBrush etc;
    EXPECT_STREQ(light.GetName(), "Light Adjustment Brush");
    EXPECT_STREQ(etc.GetName(), "Touch-up Etc. Brush");
    EXPECT_EQ(light.GetBlendMode(), 21);
    EXPECT_EQ(etc.GetBlendMode(), 37);
    struct Added {
        KVX_TouchupBrush* Brush;
        std::vector<std::string> Names;
        std::vector<float*> Values;
        std::vector<int32_t> Enabling;
        int32_t First, Last;
    };
    const std::string resolution = UIText(1651), edge = UIText(1624);
    const Added cases[] = {
        {&light,
         {"Lightness", "Sample Radius", resolution},
         {&TouchupLightness, &TouchupSampleRadius, &TouchupResolution},
         {28},
         21,
         28},
        {&etc, {edge, resolution}, {&TouchupEdgeThickness, &TouchupResolution}, {39, 40}, 37, 40},
    };
    for (const Added& c : cases) {
        for (int32_t mode = c.First; mode <= c.Last; ++mode) {
            SCOPED_TRACE(testing::Message() << c.Brush->GetName() << " mode " << mode);
            c.Brush->SetTypeIndex(mode);
            Rebuild(*c.Brush);
            const bool enabled = std::find(c.Enabling.begin(), c.Enabling.end(), mode) != c.Enabling.end();
            // The added options come last, in order, after the touch-up brush's.
            const size_t count = c.Brush->GetParameterCount();
            ASSERT_GE(count, c.Names.size());
            for (size_t k = 0; k < c.Names.size(); ++k) {
                KVX_Parameter* option = c.Brush->GetParameter(count - c.Names.size() + k);
                EXPECT_EQ(std::string(option->GetName()), c.Names[k]);
                EXPECT_EQ(option->Value, c.Values[k]);
                EXPECT_EQ(option->IsEnabled(), enabled) << c.Names[k];
            }
        }
    }
    // The values are the program's: one brush's slider moves the other's.
    EXPECT_EQ(light.FindParameterByName(resolution)->Value, etc.FindParameterByName(resolution)->Value);
    EXPECT_EQ(TouchupEdgeThickness, 0.01f);
    EXPECT_EQ(TouchupLightness, 0.6f);
    EXPECT_EQ(TouchupSampleRadius, 0.1f);
    EXPECT_EQ(TouchupResolution, 1.0f);

    // The light adjustment brush previews its lightness-only modes as a mask.
    for (int32_t mode = 21; mode <= 28; ++mode) {
        light.SetTypeIndex(mode);
        EXPECT_EQ(light.ShowsMaskPreview(), mode == 22 || mode == 27 || mode == 28) << mode;
    }
}

// The light adjustment brush answers the mode flag in 22, 27, 28, 31 and 35 only.
TEST(TouchupVariants, TheLightAdjustmentBrushSetsTheModeFlagInItsPreviewModes)
{
    TestEngine engine;
    KVX_LightAdjustBrush light;
    for (int32_t mode = 21; mode <= 35; ++mode) {
        light.SetTypeIndex(mode);
        const bool flagged = mode == 22 || mode == 27 || mode == 28 || mode == 31 || mode == 35;
        EXPECT_EQ(light.QueryModeFlag(), flagged) << mode;
    }
}
