#pragma once
// The render settings of the scene: strengths, quality and channel switches of the quick
// render view and the global double-sided switch. Saved in the project file under the
// member names; restored to the defaults at every scene reset.
#include "foundation/KVX_Manager.h"

class KVX_RenderManager : public KVX_Manager {
public:
    void ResetToDefaults() override;

    float GlobalDisplacementStrength = 1.0f;
    float GlobalBumpStrength = 1.0f;
    float RenderQuality = 0.8f; // shown as a percentage
    bool RenderMixColors = false; // colour-map texels times the material colour
    bool RenderColorMaps = true;
    bool RenderBumpMaps = true;
    bool RenderTransparencyMaps = true;
    bool RenderDisplacementMaps = true;
    bool RenderSpecularMaps = true;
    bool RenderAmbientMaps = true;
    bool RenderDoubleSided = false; // every object double-sided in the quick render view
};
