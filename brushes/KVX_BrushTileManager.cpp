// The brush image and its tiling.
//
// Map of this file:
//   tiling settings    reset, tile size setters
//   texture            SetBrushTexture, the checker
//   tile images        PrepareTileImage: one pass from the texture to the three images
//   stroke             UpdateTileTransform, tile coordinates, the tip aspect, whether the preview shows
//   tile preview       GetTilePreviewImage, RenderTilePreview
#include "brushes/KVX_BrushTileManager.h"

#include "brushes/KVX_PaintBrush_BaseV3.h"
#include "brushes/TileImageRows.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMSystem.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

// Virtual, so that OwnedRenderer can delete the concrete renderer through this base type.
KVX_TileViewRenderer::~KVX_TileViewRenderer() = default;

namespace {

// A zero-sized tile has no usable reciprocal; 0 keeps the tile space finite.
float SafeReciprocal(float value)
{
    // The magnitude is tested, so negative sizes keep their sign: 0.25 gives 4, -2 gives -0.5. The
    // comparison is false for NaN, which therefore also ends as 0.
    return std::fabs(value) > 1e-30f ? 1.0f / value : 0.0f;
}

// A colour component in 0..1 (what is not a number counts as 0).
float UnitComponent(float c)
{
    return c > 0.0f ? std::min(c, 1.0f) : 0.0f;
}

// Points at three floats to be read at once, not a copy: either the application's live colour or,
// without an application, the static black, which outlives the call.
const float* PrimaryColour()
{
    static const float black[3] = {0.0f, 0.0f, 0.0f};
    const KVX_Application* app = GetApplication();
    return app ? app->PrimaryColor : black;
}

} // namespace

// ==== tiling settings ====

KVX_BrushTileManager::KVX_BrushTileManager()
{
    // With identity matrices, tile space equals world space until the first UpdateTileTransform.
    TileRotationMatrix.SetIdentity();
    StrokeTransform.SetIdentity();
    CustomMappingMatrix.SetIdentity();
}

KVX_BrushTileManager::~KVX_BrushTileManager() = default;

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
    // The setters are used instead of the fields so that the reciprocals follow the sizes.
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
    // Only the flags change here; the tile images keep their old orientation until
    // PrepareTileImage runs again.
    FlipBrushTextureX = FlipBrushTextureY = 0;
}

// ==== texture ====

int64_t KVX_BrushTileManager::TextureBytes(int32_t width, int32_t height)
{
    // The factors below are widened to 64 bits before multiplying, so large sides don't overflow.
    // The sum is 16 bytes a pixel: 1024 x 1024 gives 16,777,216.
    if (width <= 0 || height <= 0) return 0;
    // The texture, its colourised copy and the checker in four bytes a pixel, the RGB image
    // in three, the alpha image in one.
    return int64_t(width) * int64_t(height) * (4 + 4 + 4 + 3 + 1);
}

bool KVX_BrushTileManager::SetBrushTexture(const unsigned char* pixels, int32_t width, int32_t height,
                                           int32_t bytesPerPixel, KVX_TextureBrushImage* out)
{
    // Tested before any arithmetic: the aspect divides by the height, and the buffer sizes rely on
    // both sides being positive.
    if (!pixels || width <= 0 || height <= 0 || width > MaxMapSize || height > MaxMapSize) return false;
    if (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4) return false;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // Every buffer of the new texture is taken before anything changes: an allocation that
    // fails leaves the old texture and its images whole.
    const size_t count = size_t(width) * size_t(height);
    // Until release() below, these pointers own the buffers, so the early return frees whatever
    // was already allocated.
    std::unique_ptr<unsigned char, MemFreeDeleter> source, colourised, rgb, alpha, checker;
    try {
        source.reset(MemAllocBytes(count * 4));
        colourised.reset(MemAllocBytes(count * 4));
        rgb.reset(MemAllocBytes(count * 3));
        alpha.reset(MemAllocBytes(count));
        checker.reset(MemAllocBytes(count * 4));
        // Last in the try block, when the manager's own five buffers are secured: if memory runs
        // out here, the manager still hasn't changed. The cast only satisfies the parameter type.
        if (out) out->SetPixels(const_cast<unsigned char*>(pixels), width, height, bytesPerPixel, false);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (out) {
        out->Aspect = aspect;
        out->Text.clear();
        out->Value = 0;
    }
    // Every image made from the texture reads four bytes a pixel.
    unsigned char* rgba = source.get();
    // One-byte pixels spread to three equal colours, and a missing alpha becomes opaque: a grey 90
    // turns into 90, 90, 90, 255. The depth is checked before p[1] and p[2] are read, since for
    // one-byte data they would run past the end at the last pixel.
    for (size_t i = 0; i < count; ++i, rgba += 4) {
        const unsigned char* p = pixels + i * size_t(bytesPerPixel);
        rgba[0] = p[0];
        rgba[1] = bytesPerPixel == 1 ? p[0] : p[1];
        rgba[2] = bytesPerPixel == 1 ? p[0] : p[2];
        rgba[3] = bytesPerPixel == 4 ? p[3] : 255;
    }
    // The other four buffers go in already at the size and depth that PrepareTileImage and
    // BuildCheckerImage expect; those two calls below fill them.
    SourceImage.SetPixels(source.release(), width, height, 4, true);
    ColourisedImage.SetPixels(colourised.release(), width, height, 4, true);
    RGBImage.SetPixels(rgb.release(), width, height, 3, true);
    AlphaImage.SetPixels(alpha.release(), width, height, 1, true);
    TilePreviewImage.SetPixels(checker.release(), width, height, 4, true);
    SourceImage.Aspect = aspect;
    // Must be set before the two calls below, which return at once while it is 0.
    HasBrushImage = 1;
    TextureAspect = aspect;
    // Drops the render of the previous texture, so the next RenderTilePreview draws again.
    TilePrepared = 0;
    PrepareTileImage();
    BuildCheckerImage();
    return true;
}

void KVX_BrushTileManager::BuildCheckerImage()
{
    if (!HasBrushImage) return;
    const int32_t w = SourceImage.GetWidth(), h = SourceImage.GetHeight();
    // GetTilePreviewImage may have given this image the viewport's size, so it is brought back to
    // the texture's.
    TilePreviewImage.SetSize(w, h, 4);
    unsigned char* p = TilePreviewImage.GetPixels();
    if (!p) return;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The parity of the square's column plus its row picks the colour: pixel (20, 5) has 1
            // + 0, odd, so white; (20, 20) has 1 + 1, even, so black.
            const unsigned char v = ((x / 16 + y / 16) & 1) ? 255 : 0;
            unsigned char* texel = p + (static_cast<size_t>(y) * static_cast<size_t>(w) + x) * 4;
            texel[0] = texel[1] = texel[2] = v;
            texel[3] = 255;
        }
    TilePreviewImage.MarkChanged();
}

// ==== tile images ====

void KVX_BrushTileManager::PrepareTileImage()
{
    if (!HasBrushImage) return;
    const int32_t w = SourceImage.GetWidth(), h = SourceImage.GetHeight();
    const unsigned char* source = SourceImage.GetPixels();
    // The row offsets below step four bytes a pixel, so another depth can't be read.
    if (!source || SourceImage.GetBytesPerPixel() != 4) return;
    // Resized only on a mismatch. Straight after SetBrushTexture all three images already fit, so
    // nothing is allocated on that path.
    if (ColourisedImage.GetWidth() != w || ColourisedImage.GetHeight() != h || ColourisedImage.GetBytesPerPixel() != 4)
        ColourisedImage.SetSize(w, h, 4);
    if (RGBImage.GetWidth() != w || RGBImage.GetHeight() != h || RGBImage.GetBytesPerPixel() != 3)
        RGBImage.SetSize(w, h, 3);
    if (AlphaImage.GetWidth() != w || AlphaImage.GetHeight() != h || AlphaImage.GetBytesPerPixel() != 1)
        AlphaImage.SetSize(w, h, 1);
    ColourisedImage.Aspect = RGBImage.Aspect = AlphaImage.Aspect = SourceImage.Aspect;

    // Mode, colour and flips are read once per call, so a change to any of them reaches the images
    // only when this method runs again.
    const KVX_ToolManager* tools = GetToolManager();
    const float* primary = PrimaryColour();
    TileImageRows rows;
    rows.Width = w;
    // The stencil is tested first, so MixColorAndTexture has no effect while it is on.
    rows.Mode = tools && tools->UseBrushImageAsStencil ? TileImageRows::Stencil
                : MixColorAndTexture                   ? TileImageRows::Tint
                                                       : TileImageRows::Copy;
    rows.FlipX = FlipBrushTextureX != 0;
    for (int c = 0; c < 3; ++c) {
        rows.Colour[c] = UnitComponent(primary[c]);
        // Truncated, not rounded: 0.5 gives 127. The clamp to 0..1 before it keeps the conversion
        // within a byte.
        rows.StencilColour[c] = static_cast<unsigned char>(rows.Colour[c] * 255.0f);
    }
    unsigned char* rgba = ColourisedImage.GetPixels();
    unsigned char* rgb = RGBImage.GetPixels();
    unsigned char* alpha = AlphaImage.GetPixels();
    const size_t width = static_cast<size_t>(w);
    for (int32_t y = 0; y < h; ++y) {
        // The vertical flip only picks another source row, while the horizontal one happens inside
        // Run. With h = 4, row 0 reads row 3 and row 3 reads row 0.
        const int32_t from = FlipBrushTextureY ? h - 1 - y : y;
        const size_t row = static_cast<size_t>(y) * width;
        rows.Run(source + static_cast<size_t>(from) * width * 4, rgba + row * 4, rgb + row * 3, alpha + row);
    }
    // The preview textures are made again when the drawing code next shows them.
    ColourisedImage.MarkChanged();
    RGBImage.MarkChanged();
    AlphaImage.MarkChanged();
}

// ==== stroke ====

void KVX_BrushTileManager::UpdateTileTransform(KVX_Viewport* viewport)
{
    // Cleared at each stroke start, so a custom mapping has to be set after this call to hold for
    // the stroke.
    CustomMapping = 0;
    TWEMMatrix4 toCentre;
    toCentre.SetTranslation(-TileCentre[0], -TileCentre[1], -TileCentre[2]);
    // Centre and rotation are combined into StrokeTransform here; later edits to either don't
    // reach the mapping until the next call.
    toCentre.Multiply(StrokeTransform, TileRotationMatrix);
    // Taken after the transform, so it governs the next stroke.
    if (AutoAlignTilingWithViewport) {
        // The rotation comes from the current viewport, not from the argument. Without a current
        // one the previous rotation stays.
        const KVX_ViewportManager* views = GetViewportManager();
        if (const KVX_Viewport* current = views ? views->GetCurrentViewport() : nullptr)
            TileRotationMatrix = current->RotationMatrix;
    }
    // Back to 1 first: other styles must not inherit old planar factors, and the multiplication by
    // the viewport's aspect must not build up from stroke to stroke.
    AspectScaleX = AspectScaleY = 1.0f;
    const int32_t w = SourceImage.GetWidth(), h = SourceImage.GetHeight();
    if (HasBrushImage && BrushTilingStyle == 0 && w > 0 && h > 0) {
        // The shorter side's axis gets the ratio, at least 1: 512 x 256 gives Y = 2 and X = 1, 256
        // x 512 gives X = 2 and Y = 1. A viewport aspect of 1.5 then makes the first Y 3 and the
        // second 1.5.
        if (w > h)
            AspectScaleY = static_cast<float>(w) / static_cast<float>(h);
        else
            AspectScaleX = static_cast<float>(h) / static_cast<float>(w);
        if (viewport) AspectScaleY *= viewport->Aspect;
    }
}

float KVX_BrushTileManager::GetTipAspect() const
{
    const KVX_ToolManager* tools = GetToolManager();
    // The cast of a null pointer is null, so the one test below covers no manager, no tool and a
    // tool that isn't a paint brush.
    const auto* brush = dynamic_cast<const KVX_PaintBrush_BaseV3*>(tools ? tools->GetCurrentTool() : nullptr);
    if (!brush || !brush->UsesBrushImage() || brush->UsesTiledBrushImage()) return 1.0f;
    // The lower bound keeps the result above zero even for an extremely narrow texture.
    return std::max(TextureAspect, 0.001f);
}

bool KVX_BrushTileManager::ShowsTilePreview() const
{
    const KVX_ToolManager* tools = GetToolManager();
    const KVX_ViewportManager* views = GetViewportManager();
    const KVX_Tool* tool = tools ? tools->GetCurrentTool() : nullptr;
    // A null tool must not match a null TileSetupTool, hence the first test. These two cases
    // answer true even without a texture, when GetTilePreviewImage returns null, so a caller has
    // to allow for both.
    if ((tool && tool == tools->TileSetupTool) || (views && views->GetSpecialViewMode() == 2)) return true;
    bool flag = TileBrushTexture != 0;
    // A current paint brush decides by its own setting; TileBrushTexture counts only for other
    // tools or none.
    if (const auto* brush = dynamic_cast<const KVX_PaintBrush_BaseV3*>(tool)) flag = brush->UsesTiledBrushImage();
    return flag && HasBrushImage;
}

bool KVX_BrushTileManager::GetTileTexCoord(const KVX_Viewport* viewport, float* out, const float* position,
                                           const float* centroid) const
{
    // The projection leaves its output alone for a style it cannot map.
    const float unset = std::numeric_limits<float>::quiet_NaN();
    float mapped[3] = {unset, unset, unset};
    MapPoint(viewport, mapped, position, centroid);
    // Catches both a mapping that wrote nothing and one that came out infinite or NaN. Only u and
    // v decide; the third value is passed on unchecked.
    if (!std::isfinite(mapped[0]) || !std::isfinite(mapped[1])) return false;
    std::copy(mapped, mapped + 3, out);
    return true;
}

// ==== tile preview ====

TWEMImageMap* KVX_BrushTileManager::GetTilePreviewImage()
{
    if (!HasBrushImage) return nullptr;
    const KVX_ViewportManager* views = GetViewportManager();
    KVX_Viewport* viewport = views ? views->GetCurrentViewport() : nullptr;
    // Without a renderer there is nothing but the placeholder to show.
    if (!viewport || !Renderer) return &TilePreviewImage;
    // A collapsed viewport still gets a 1 x 1 image. RenderTilePreview clamps the same way, so the
    // size comparisons agree.
    const int32_t w = std::max(viewport->Width, 1), h = std::max(viewport->Height, 1);
    // Has to come before RenderTilePreview, which returns at once while the flag is set and would
    // leave a picture of the old size.
    if (RenderedTileView.GetWidth() != w || RenderedTileView.GetHeight() != h) TilePrepared = 0;
    if (TilePreviewImage.GetWidth() != w || TilePreviewImage.GetHeight() != h ||
        TilePreviewImage.GetBytesPerPixel() != 4)
        TilePreviewImage.SetSize(w, h, 4);
    RenderTilePreview(*viewport);
    // After a failed render the flag is still 0, so the unfinished picture isn't copied.
    if (TilePrepared && RenderedTileView.GetWidth() == w && RenderedTileView.GetHeight() == h &&
        RenderedTileView.GetBytesPerPixel() == 4)
        TilePreviewImage.CopyPixelsFrom(RenderedTileView);
    TilePreviewImage.MarkChanged();
    return &TilePreviewImage;
}

void KVX_BrushTileManager::RenderTilePreview(KVX_Viewport& viewport)
{
    if (TilePrepared || !Renderer) return;
    const int32_t w = std::max(viewport.Width, 1), h = std::max(viewport.Height, 1);
    if (RenderedTileView.GetWidth() != w || RenderedTileView.GetHeight() != h ||
        RenderedTileView.GetBytesPerPixel() != 4)
        RenderedTileView.SetSize(w, h, 4);
    // Set only on success, so a failed render is tried again at the next request.
    if (Renderer->RenderTileView(viewport, WEMSystem().GetThreadCount(), RenderedTileView)) TilePrepared = 1;
}
