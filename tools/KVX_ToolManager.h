#pragma once
// Shell: the class and its place in the registry; its own work comes with its subsystem.
#include "foundation/KVX_Manager.h"

// Set when the paint bracket has warned once that the shown channel is not painted;
// cleared when the paint channels change.
extern unsigned char PaintChannelWarningShown;

class KVX_ToolManager : public KVX_Manager, public KVX_CullingManager_Aware, public KVX_ViewportManager_Aware, public KVX_SymmetryManager_Aware {
public:
    // The channels a paint stroke goes to besides the one shown.
    unsigned char PaintChannelCurrent = 1;
    unsigned char PaintChannelColor = 0;
    unsigned char PaintChannelBump = 0;
    unsigned char PaintChannelTransparency = 0;
    unsigned char PaintChannelDisplacement = 0;
    unsigned char PaintChannelAmbient = 0;
    unsigned char PaintChannelSpecular = 0;
    unsigned char PaintChannelSpare = 0;
};
