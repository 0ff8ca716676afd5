/*
 * Draws the viewport with a software render, waits for it to end, and copies the picture out only
 * if its size and depth are as expected.
 */
#include "Renderer/Renderer4/KVX_QuickTileViewRenderer.h"

#include "scene/KVX_Viewport.h"

#include <algorithm>

namespace {

constexpr int32_t BrushTileRenderMode = 6;

} // namespace

bool KVX_QuickTileViewRenderer::RenderTileView(KVX_Viewport& viewport, int32_t threads, TWEMImageMap& out)
{
    State.Reset(&viewport);
    State.ThreadCount = threads;
    State.RendererKind = KVX_Renderer4State::SoftwareKind;
    State.DisplayMode = BrushTileRenderMode;
    // Not for the screen: the tile's own colours and alpha, no viewport background.
    State.ViewportRender = false;
    State.UseDisplayLists = false;
    Renderer.RenderViewport(&State);
    // RenderViewport only posts a software job to the render thread, so the picture is not
    // complete before this returns.
    Renderer.WaitForRenderThread();
    TWEMImageMap& picture = State.RenderedPixels;
    const int32_t w = std::max(viewport.Width, 1), h = std::max(viewport.Height, 1);
    if (picture.GetWidth() != w || picture.GetHeight() != h || picture.GetBytesPerPixel() != 4) return false;
    // An image already w x h with 4 bytes keeps its buffer.
    if (out.GetWidth() != w || out.GetHeight() != h || out.GetBytesPerPixel() != 4) out.SetSize(w, h, 4);
    out.CopyPixelsFrom(picture);
    return true;
}
