#pragma once
// The brush image: the picture a paint stroke lays onto the surface instead of, or mixed
// with, the plain paint colour. The manager keeps the loaded texture and the images made
// from it (colourised, RGB, alpha, the tile preview), the tiling settings (style, tile
// size, centre, rotation, repeat, flips, saved in projects and presets) and the stroke
// transform computed from them at every stroke start.
//
// Map of this file:
//   the texture
//   the tiling
//   projection into the brush image  (KVX_BrushTileProjection.cpp)
//   the tile preview
#include "foundation/KVX_Manager.h"
#include "foundation/TWEMMatrix4.h"
#include "scene/KVX_TextureBrushImage.h"

#include <cstdint>
#include <memory>

class KVX_Mesh;
class KVX_Viewport;

// What draws a viewport's brush tile view for the tile preview: RGBA pixels of the
// viewport's size into out, true when it drew. The engine start installs the quick
// renderer's (KVX_QuickTileViewRenderer).
class KVX_TileViewRenderer {
public:
    virtual ~KVX_TileViewRenderer();
    virtual bool RenderTileView(KVX_Viewport& viewport, int32_t threads, TWEMImageMap& out) = 0;
};

class KVX_BrushTileManager : public KVX_Manager, public KVX_ViewportManager_Aware, public KVX_SymmetryManager_Aware, public KVX_ToolManager_Aware {
public:
    KVX_BrushTileManager();
    ~KVX_BrushTileManager() override;

    // The tiling settings back to their defaults; the texture and its images stay.
    void ResetToDefaults() override;

    // ==== the texture ====
    // Takes a copy of the pixels (1, 3 or 4 bytes per pixel, converted to RGBA) as the brush
    // texture and makes the tile images from it; out, when given, gets the pixels as they
    // are with the aspect, and loses its file name. An empty or oversized image (a side
    // beyond MaxMapSize) or another depth is refused: false, and the old texture stays, as it
    // does when memory for the new one runs out.
    bool SetBrushTexture(const unsigned char* pixels, int32_t width, int32_t height, int32_t bytesPerPixel,
                         KVX_TextureBrushImage* out);
    // The memory the manager keeps for a texture of that size (what a load weighs first).
    static int64_t TextureBytes(int32_t width, int32_t height);
    // The colourised, RGB and alpha images from the texture: stencil or tint, then the
    // flips. Nothing without a texture.
    void PrepareTileImage();
    // The tile preview's placeholder: 16-pixel black and white squares at the texture's size.
    void BuildCheckerImage();
    // Each null while no texture is loaded.
    KVX_TextureBrushImage* GetSourceTextureImage() { return HasBrushImage ? &SourceImage : nullptr; }
    KVX_TextureBrushImage* GetCurrentColorizeTextureBrushImage() { return HasBrushImage ? &ColourisedImage : nullptr; }
    KVX_TextureBrushImage* GetCurrentTextureBrushRGBImage() { return HasBrushImage ? &RGBImage : nullptr; }
    KVX_TextureBrushImage* GetCurrentTextureBrushGreyImage() { return HasBrushImage ? &AlphaImage : nullptr; }

    // ==== the tiling ====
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
    // At a stroke start: the stroke transform from the centre and rotation, the view's
    // rotation taken for the next stroke when auto-aligning, the planar aspect factors.
    void UpdateTileTransform(KVX_Viewport* viewport);
    // The brush-tile texture coordinates (u, v in tile units, and a third) of a world
    // position for the viewport, from the last UpdateTileTransform; the polygon's centroid
    // serves the per-polygon styles. False, with out untouched, for a position the style
    // cannot map (an unknown style, the planar style without a viewport).
    bool GetTileTexCoord(const KVX_Viewport* viewport, float* out, const float* position, const float* centroid) const;
    bool CanMapTileTexCoords() const { return true; }
    // The proportion the brush tip takes: the texture's when the current paint brush stamps
    // the whole image with each dab, else 1.
    float GetTipAspect() const;
    // Whether the viewport panels draw the tile preview.
    bool ShowsTilePreview() const;

    // ==== projection into the brush image (KVX_BrushTileProjection.cpp) ====
    // World points to brush-image coordinates (u, v; 0..1 covers the image once) and a
    // third value, by the custom mapping while one is set, else by the tiling style:
    // planar through the viewport, box in tile space, cylindrical or spherical around
    // the tile centre. The reference (a world point) keeps the angles of the cylindrical
    // and spherical styles on its side of their seam. An unknown style, and the planar
    // style without a viewport, write nothing. Allocates nothing; paint workers call
    // these concurrently.
    void MapTriangle(const KVX_Viewport* viewport, float* outA, float* outB, float* outC, const float* inA,
                     const float* inB, const float* inC, const float* reference) const;
    void MapPoint(const KVX_Viewport* viewport, float* out, const float* in, const float* reference) const;
    // The mesh's vertices a, b and c at their working positions; with brush image
    // symmetry and the mesh's symmetry in force, the vertices of the master side stand
    // for their mirrors, so that the image lands mirrored. False, writing nothing, when a
    // vertex lies outside the mesh.
    bool MapMeshTriangle(const KVX_Mesh* mesh, const KVX_Viewport* viewport, int32_t a, int32_t b, int32_t c,
                         float* outA, float* outB, float* outC, const float* reference) const;
    // Style 2 on a point already in tile space, around its y axis; distance, when given,
    // gets the point's distance from the axis.
    void ProjectCylindrical(float* out, const float* in, const float* reference, float* distance) const;
    // The azimuth about the y axis (0 toward -z, growing toward -x) and the polar angle
    // from -y of a tile-space point, in radians, and its distance from the centre. False,
    // with both angles 0, at the centre.
    static bool SphericalAngles(float& azimuth, float& polar, float& radius, const float* point);
    // Style 3 on a point already in tile space.
    void ProjectSpherical(float* out, const float* in, const float* reference) const;

    // ==== the tile preview ====
    // The current viewport's tile view: rendered once per viewport size and texture, copied
    // after that. Null without a texture; the checker placeholder while no renderer is
    // installed.
    TWEMImageMap* GetTilePreviewImage();
    void RenderTilePreview(KVX_Viewport& viewport);
    // Not owned; null removes it.
    void SetTileViewRenderer(KVX_TileViewRenderer* renderer) { Renderer = renderer; }
    // The renderer the engine start installs, owned from then on.
    void InstallTileViewRenderer(std::unique_ptr<KVX_TileViewRenderer> renderer)
    {
        OwnedRenderer = std::move(renderer);
        Renderer = OwnedRenderer.get();
    }

    unsigned char TilePrepared = 0; // the tile preview holds a render of the current viewport
    float TileWidth = 1.0f;  // project key "TileWidth", set through SetTileWidth
    float TileHeight = 1.0f; // project key "TileHeight", set through SetTileHeight
    float AspectScaleX = 1.0f; // planar style: keeps the texture's pixels square on screen
    float AspectScaleY = 1.0f;
    int BrushTilingStyle = 0; // 0 planar, 1 box, 2 cylindrical, 3 spherical; project key
    float TextureAspect = 1.0f; // brush texture width / height
    unsigned char HasBrushImage = 0; // a brush texture is loaded
    KVX_TextureBrushImage SourceImage;     // the texture as loaded, RGBA
    KVX_TextureBrushImage ColourisedImage; // after stencil or tint and the flips, RGBA
    KVX_TextureBrushImage RGBImage;        // the colour bytes of ColourisedImage
    KVX_TextureBrushImage AlphaImage;      // the fourth byte of ColourisedImage
    KVX_TextureBrushImage TilePreviewImage; // RGBA: the checker, then the rendered preview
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
    KVX_TileViewRenderer* Renderer = nullptr;
    std::unique_ptr<KVX_TileViewRenderer> OwnedRenderer;
    TWEMImageMap RenderedTileView; // the renderer's last picture
};
