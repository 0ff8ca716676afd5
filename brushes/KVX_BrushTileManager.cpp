#include "brushes/KVX_BrushTileManager.h"

#include <cmath>

namespace {

// A zero-sized tile has no usable reciprocal; 0 keeps the tile space finite.
float SafeReciprocal(float value)
{
    return std::fabs(value) > 1e-30f ? 1.0f / value : 0.0f;
}

} // namespace

KVX_BrushTileManager::KVX_BrushTileManager()
{
    TileRotationMatrix.SetIdentity();
    StrokeTransform.SetIdentity();
    CustomMappingMatrix.SetIdentity();
}

void KVX_BrushTileManager::SetTileWidth(float width)
{
    TileWidth = width;
    TileWidthReciprocal = SafeReciprocal(width);
}

void KVX_BrushTileManager::SetTileHeight(float height)
{
    TileHeight = height;
    TileHeightReciprocal = SafeReciprocal(height);
}

void KVX_BrushTileManager::ResetToDefaults()
{
    SetTileWidth(1.0f);
    SetTileHeight(1.0f);
    AspectScaleX = AspectScaleY = 1.0f;
    SetTilingStyle(0);
    AutoAlignTilingWithViewport = 0;
    TileRotationMatrix.SetIdentity();
    TileCentre[0] = TileCentre[1] = TileCentre[2] = 0.0f;
    TileRepeat = 1.0f;
    CustomMapping = 0;
    TileBrushTexture = 1;
    FlipBrushTextureX = FlipBrushTextureY = 0;
}
