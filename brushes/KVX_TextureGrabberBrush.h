#pragma once
// The "Texture Picker": a drag over a viewport that shows a texture channel (a rectangle, or
// with "Freehand" a drawn loop) makes the covered part of the viewport's last render the
// brush texture, with the lit render's alpha, transparent outside the loop, and its edge
// softened by "Feather". It paints nothing.
#include "brushes/KVX_PaintBrush_BaseV3.h"

class KVX_TextureGrabberBrush : public KVX_PaintBrush_BaseV3 {
public:
    KVX_TextureGrabberBrush();

    bool LimitedToSelection() const override { return false; }
    bool DirectionOptionsEnabled() const override { return false; }
    bool ShowsDirectionOptions() const override { return false; }
    // "Feather", "Freehand" and "Pick Unlit Colors", and no others.
    void CreateParameters() override;
    // Refuses a viewport without a texture channel (warning at the press); the press
    // starts a new path, the release picks and answers false when the pick is refused.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    // Every drag point joins the path, freehand or not.
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // The cursor, and while the button is held the dashed outline of the pick.
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    bool HidesSystemCursor() const override { return false; }

    // The region between the press at the stroke start and (x, y), or the freehand path's
    // box, clipped to the viewport and its pictures, into the brush texture; then the
    // feather passes. False, with the texture as it was, for a region under 2 x 2 pixels
    // or a picture without alpha.
    bool Pick(KVX_Viewport* viewport, float x, float y);
    // trunc(trunc(sqrtf((w - 1)^2 + (h - 1)^2)) x feather), never negative.
    static int32_t FeatherPasses(int32_t width, int32_t height, float feather);

    unsigned char PickUnlitColors = 1;
    unsigned char Freehand = 0;
    float Feather = 0.1f; // of the picked region's diagonal
};
