/*
 * Puts back the same values as the header's member initialisers, so a changed default must be
 * edited in both.
 */
#include "Renderer/Renderer4/KVX_RenderManager.h"

void KVX_RenderManager::ResetToDefaults()
{
    GlobalDisplacementStrength = 1.0f;
    GlobalBumpStrength = 1.0f;
    RenderQuality = 0.8f;
    RenderMixColors = false;
    RenderColorMaps = RenderBumpMaps = RenderTransparencyMaps = true;
    RenderDisplacementMaps = RenderSpecularMaps = RenderAmbientMaps = true;
    RenderDoubleSided = false;
}
