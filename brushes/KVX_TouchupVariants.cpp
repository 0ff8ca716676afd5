/*
 * Configures three touch-up brushes on top of KVX_TouchupBrush. Each constructor hands its texts,
 * icon and mode range to SetUp, and each CreateParameters lets the base build its options before
 * changing the list. The added options write straight into the globals defined here, and the blend
 * mode at that moment decides whether they are enabled.
 */
#include "brushes/KVX_TouchupVariants.h"

#include "brushes/TouchupTypeChoice.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "tools/KVX_Parameter.h"

float TouchupEdgeThickness = 0.01f;
float TouchupLightness = 0.6f;
float TouchupSampleRadius = 0.1f;
float TouchupResolution = 1.0f;

namespace {

constexpr int EraserTextID = 784, EraserHelpTextID = 785;
constexpr int LightAdjustTextID = 1620, LightAdjustHelpTextID = 1621;
constexpr int TouchupEtcTextID = 1622, TouchupEtcHelpTextID = 1623;
constexpr int EdgeThicknessTextID = 1624, EdgeThicknessHelpTextID = 1625;
constexpr int ResolutionTextID = 1651, ResolutionHelpTextID = 1652;
constexpr const char* LightnessText = "Lightness";
constexpr const char* SampleRadiusText = "Sample Radius";
constexpr int32_t EraseMode = KVX_PaintBrush_BaseV3::BlendAltShift;
constexpr int32_t NeutralizeMode = 28, EdgeEnhanceMode = 39, EmbossMode = 40;

void SetUp(KVX_TouchupBrush& brush, int name, int help, const char* icon, int32_t first, int32_t last)
{
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    brush.SetName("%s", UIText(name));
    brush.SetDescription("%s", UIText(help));
    brush.SetFirstType(first);
    brush.SetLastType(last);
    // The brush starts in the first mode of its range: 21 for the light adjustment brush.
    brush.SetTypeIndex(first);
    brush.IconTexture = FindTexture(icon);
}

} // namespace

KVX_EraserBrush::KVX_EraserBrush()
{
    SetUp(*this, EraserTextID, EraserHelpTextID, "Eraser", EraseMode, EraseMode);
}

void KVX_EraserBrush::CreateParameters()
{
    KVX_TouchupBrush::CreateParameters();
    SetTypeIndex(EraseMode);
    // Must follow the base call, which puts the type choice into Parameters.
    RemoveTypeChoice(Parameters);
}

KVX_LightAdjustBrush::KVX_LightAdjustBrush()
{
    SetUp(*this, LightAdjustTextID, LightAdjustHelpTextID, "Retouch_LightAdjust", 21, 28);
}

void KVX_LightAdjustBrush::CreateParameters()
{
    KVX_TouchupBrush::CreateParameters();
    // In modes 21 to 27 the three options below are still listed, but disabled.
    const bool neutralize = GetBlendMode() == NeutralizeMode;
    AddPercentParameter(LightnessText, LightnessText, &TouchupLightness, 0.0f, 1.0f)->SetEnabled(neutralize);
    AddPercentParameter(SampleRadiusText, SampleRadiusText, &TouchupSampleRadius, 0.01f, 0.2f)->SetEnabled(neutralize);
    AddPercentParameter(UIText(ResolutionTextID), UIText(ResolutionHelpTextID), &TouchupResolution, 1.0f, 10.0f)
        ->SetEnabled(neutralize);
}

bool KVX_LightAdjustBrush::ShowsMaskPreview() const
{
    const int32_t mode = GetBlendMode();
    // QueryModeFlag returns this answer too, so a mode added here changes both.
    return mode == 22 || mode == 27 || mode == 28 || mode == 31 || mode == 35;
}

KVX_TouchupEtcBrush::KVX_TouchupEtcBrush()
{
    SetUp(*this, TouchupEtcTextID, TouchupEtcHelpTextID, "Retouch_Etc", 37, 40);
}

void KVX_TouchupEtcBrush::CreateParameters()
{
    KVX_TouchupBrush::CreateParameters();
    const int32_t mode = GetBlendMode();
    const bool edges = mode == EdgeEnhanceMode || mode == EmbossMode;
    AddPercentParameter(UIText(EdgeThicknessTextID), UIText(EdgeThicknessHelpTextID), &TouchupEdgeThickness, 0.01f,
                        0.2f)
        ->SetEnabled(edges);
    // The same variable as the light adjustment brush's resolution: a value set in one brush
    // carries over to the other.
    AddPercentParameter(UIText(ResolutionTextID), UIText(ResolutionHelpTextID), &TouchupResolution, 1.0f, 10.0f)
        ->SetEnabled(edges);
}
