/*
 * Picks a paint colour from the picture a viewport has already rendered. A press only passes the
 * checks and the base tool; the release turns the pointer position into a pixel, reads its bytes
 * and stores them in the application's primary or secondary colour. Events then tell the colour
 * controls and the tool panel of the change.
 */
#include "brushes/KVX_ColorGrabberBrush.h"

#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "core/KVX_Application.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "scene/KVX_Viewport.h"
#include "tools/ToolImages.h"

namespace {

constexpr int PickerTextID = 900, PickerHelpTextID = 901;
constexpr int PickUnlitTextID = 998, PickUnlitHelpTextID = 999;
constexpr int ChooseTextureChannelTextID = 1075;
constexpr int32_t TextureChannelDisplayMode = 3;
// The primary and secondary colour controls, then the tool panel.
constexpr int32_t PrimaryColourChangedEvent = 12028;
constexpr int32_t SecondaryColourChangedEvent = 12030;
constexpr int32_t RefreshToolPanelEvent = 12015;

} // namespace

KVX_ColorGrabberBrush::KVX_ColorGrabberBrush()
{
    SetName("%s", UIText(PickerTextID));
    SetDescription("%s", UIText(PickerHelpTextID));
    CursorImage = FindCursorImage("EyeDropper");
    IconTexture = FindTexture("EyeDropper");
    if (CursorImage) CursorHotspot = {3, 16};
    // Clears just these two bits and keeps the other behaviour flags of the base.
    BehaviourFlags &= ~(MirrorPaintingAllowed | SymmetryAware);
}

void KVX_ColorGrabberBrush::CreateParameters()
{
    AddCheckBoxParameter(UIText(PickUnlitTextID), UIText(PickUnlitHelpTextID), &PickUnlitColors);
}

bool KVX_ColorGrabberBrush::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x,
                                    float y)
{
    // Tested before the base call, so the base tool sees no mouse event from an unsuitable
    // viewport. Warning only at the press avoids a second message at the release.
    if (!viewport || viewport->DisplayMode != TextureChannelDisplayMode) {
        if (state == 0) WEMSystem().ShowWarningIfNew("%s", UIText(ChooseTextureChannelTextID));
        return false;
    }
    if (!KVX_Tool::OnMouse(mesh, viewport, button, state, x, y)) return false;
    if (state != 1) return true;

    // Rows from the bottom, as the picture is stored.
    const int32_t column = int32_t(viewport->NDCToScreenX(x));
    const int32_t row = int32_t(viewport->NDCToScreenY(-y));
    KVX_Renderer4State* render = viewport->r4s;
    KVX_Application* app = GetApplication();
    if (!render || !app) return false;
    // Each picture is read by its own size and depth: the unlit one is RGB, the lit RGBA,
    // and either may differ from the viewport after a resize.
    TWEMImageMap& picture = PickUnlitColors ? render->UnlitRenderedPixels : render->RenderedPixels;
    const int32_t w = picture.GetWidth(), h = picture.GetHeight(), bpp = picture.GetBytesPerPixel();
    // An empty picture is refused here too, since no column is below a width of 0. At least three
    // bytes per pixel are needed for the colour read below.
    if (column < 0 || column >= w || row < 0 || row >= h || bpp < 3) return false;
    const unsigned char* pixels = picture.GetPixels();
    if (!pixels) return false;
    // Widened to 64 bits before multiplying, so a large picture cannot overflow the offset. Row 2,
    // column 5 at width 100 and 4 bytes gives 820.
    const unsigned char* p = pixels + (int64_t(row) * w + column) * bpp;
    // Alt counts as it stands at the release, not at the press.
    const bool secondary = WEMSystem().IsAltDown();
    float* colour = secondary ? app->SecondaryColor : app->PrimaryColor;
    PostEventID(secondary ? SecondaryColourChangedEvent : PrimaryColourChangedEvent);
    // Bytes become 0 to 1, so 51 gives 0.2; a fourth byte is ignored.
    for (int c = 0; c < 3; ++c) colour[c] = float(p[c]) / 255.0f;
    PostEventID(RefreshToolPanelEvent);
    return true;
}
