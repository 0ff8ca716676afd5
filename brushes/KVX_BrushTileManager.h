#pragma once
// The brush image's tiling settings: how the brush texture repeats over the surface (style,
// tile size, centre, rotation, repeat, flips) and the stroke transform made from them. It
// holds no texture.
#include "foundation/KVX_Manager.h"
#include "foundation/TWEMMatrix4.h"

class KVX_BrushTileManager : public KVX_Manager, public KVX_ViewportManager_Aware, public KVX_SymmetryManager_Aware, public KVX_ToolManager_Aware {
public:
    KVX_BrushTileManager();

    // The tiling settings back to their defaults; the texture and its flags stay.
    void ResetToDefaults() override;

    static constexpr int TilingStyleCount = 4;
    // A style outside 0..3 is refused: false, and the style stays.
    bool SetTilingStyle(int style)
    {
        if (style < 0 || style >= TilingStyleCount) return false;
        BrushTilingStyle = style;
        return true;
    }
    // Each also sets its reciprocal: 0 when |value| is not above 1e-30.
    void SetTileWidth(float width);
    void SetTileHeight(float height);
    float GetTileWidthReciprocal() const { return TileWidthReciprocal; }
    float GetTileHeightReciprocal() const { return TileHeightReciprocal; }

    unsigned char TilePrepared = 0; // the tile preview holds a render of the current viewport
    float TileWidth = 1.0f;  // project key "TileWidth", set through SetTileWidth
    float TileHeight = 1.0f; // project key "TileHeight", set through SetTileHeight
    float AspectScaleX = 1.0f; // planar style: keeps the texture's pixels square on screen
    float AspectScaleY = 1.0f;
    int BrushTilingStyle = 0; // 0 planar, 1 box, 2 cylindrical, 3 spherical; project key
    float TextureAspect = 1.0f; // brush texture width / height
    unsigned char HasBrushImage = 0; // a brush texture is loaded
    unsigned char MixColorAndTexture = 0; // tint the texture with the primary colour
    unsigned char AutoAlignTilingWithViewport = 0; // project key
    TWEMMatrix4 TileRotationMatrix;  // project key
    TWEMMatrix4 StrokeTransform;     // world to tile space for the current stroke
    float TileCentre[3] = {0.0f, 0.0f, 0.0f}; // project key, world coordinates
    float TileRepeat = 1.0f; // project key
    unsigned char CustomMapping = 0; // CustomMappingMatrix replaces the tiling style
    TWEMMatrix4 CustomMappingMatrix;
    unsigned char TileBrushTexture = 1;  // project key
    unsigned char FlipBrushTextureX = 0; // project key
    unsigned char FlipBrushTextureY = 0; // project key

private:
    float TileWidthReciprocal = 1.0f;
    float TileHeightReciprocal = 1.0f;
};
