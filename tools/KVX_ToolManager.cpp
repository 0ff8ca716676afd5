#include "tools/KVX_ToolManager.h"

unsigned char PaintChannelWarningShown = 0;

void KVX_ToolManager::ResetSettings()
{
    BrushAdjustmentMode = 0;
    MirrorX = MirrorY = 0;
    ExtraSoftBrushStrokes = 0;
    LockAlphaMask = 0;
    UseBrushImageAsStencil = 0;
    LockX = LockY = LockZ = 0;
    AntiAlias = 1;
    PaintChannelCurrent = 1;
    PaintChannelColor = PaintChannelBump = PaintChannelTransparency = PaintChannelDisplacement = 0;
    PaintChannelAmbient = PaintChannelSpecular = PaintChannelSpare = 0;
}
