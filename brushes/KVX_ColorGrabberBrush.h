#pragma once
// The "Color Picker": a click in a viewport that shows a texture channel takes the colour
// of the rendered picture under the pointer as the primary paint colour, or with Alt as
// the secondary one. It paints nothing.
#include "brushes/KVX_PaintBrush_BaseV3.h"

class KVX_ColorGrabberBrush : public KVX_PaintBrush_BaseV3 {
public:
    KVX_ColorGrabberBrush();

    bool LimitedToSelection() const override { return false; }
    bool DirectionOptionsEnabled() const override { return false; }
    bool ShowsDirectionOptions() const override { return false; }
    // Only "Pick Unlit Colors".
    void CreateParameters() override;
    // Refuses a viewport without a texture channel (warning at the press); the release
    // picks, and answers false outside the picture.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;

    unsigned char PickUnlitColors = 1;
};
