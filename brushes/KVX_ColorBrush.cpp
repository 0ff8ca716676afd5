/*
 * Sets up two variants of the touch-up brush through its type index, one held at mode 0 and one
 * given the range 7 to 15. The painting itself stays in the base class; these classes adjust its
 * option list each time it is built and answer questions about the current mode.
 */
#include "brushes/KVX_ColorBrush.h"

#include "brushes/TouchupTypeChoice.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "tools/KVX_Parameter.h"

float LowSaturationCutoff = 0.1f;

namespace {

constexpr int PaintBrushTextID = 871, PaintBrushHelpTextID = 872;
constexpr const char* LowSaturationCutoffText = "Low Saturation Cutoff";

} // namespace

KVX_ColorBrush::KVX_ColorBrush()
{
    SetName("%s", UIText(PaintBrushTextID));
    SetDescription("%s", UIText(PaintBrushHelpTextID));
    SetTypeIndex(0);
    IconTexture = FindTexture("Paint");
}

void KVX_ColorBrush::CreateParameters()
{
    // No stored Type index can make the paint brush paint in another mode.
    SetTypeIndex(0);
    KVX_TouchupBrush::CreateParameters();
    // Works on the list the base call has just filled, so the order matters.
    RemoveTypeChoice(Parameters);
}

KVX_ColorCorrectionBrush::KVX_ColorCorrectionBrush()
{
    SetName("%s", "Color Adjustment Brush");
    SetDescription("%s", "Color Adjustment  Brush");
    SetFirstType(7);
    SetLastType(15);
    SetTypeIndex(7);
    IconTexture = FindTexture("Retouch_ColorCorrect");
}

void KVX_ColorCorrectionBrush::CreateParameters()
{
    KVX_TouchupBrush::CreateParameters();
    KVX_Parameter* cutoff =
        AddPercentParameter(LowSaturationCutoffText, LowSaturationCutoffText, &LowSaturationCutoff, 0.0f, 1.0f);
    if (!cutoff) return;
    cutoff->ReshapeBrushAfterChange = 1;
    const int32_t mode = GetBlendMode();
    // Decided from the mode at the moment the options are built: mode 12 enables the entry, mode 8
    // disables it.
    cutoff->SetEnabled(mode == 7 || mode == 12 || mode == 14);
}

bool KVX_ColorCorrectionBrush::QueryModeFlag() const
{
    const int32_t mode = GetBlendMode();
    return mode == 9 || mode == 10;
}
