#pragma once
// The clone brush: Alt and a click set a reference point in the view, the next press fixes
// the offset from that press to the reference, and every stroke after it paints, at each
// point, what the view shows at the point moved by the offset (mode 42: the Replace kernel
// reading the touch-up render of the view, displaced by the source offset).
#include "brushes/touchup/KVX_TouchupBrush.h"

// One for the program: the reference and the offset outlive brushes, tool changes and
// scene resets, and change only with the next Alt-click and the press after it.
extern unsigned char CloneReferenceSet;   // an Alt-click set a reference point
extern unsigned char CloneOffsetSet;      // the offset was fixed since the reference was set
extern unsigned char CloneReferenceClick; // the current press set the reference: its release is swallowed
extern float CloneReferencePoint[2];      // viewport coordinates
extern unsigned char CloneAltHeld;        // Alt alone, as OnIdle last saw it

class KVX_CloneBrush : public KVX_TouchupBrush {
public:
    KVX_CloneBrush();
    // The touch-up options without "Type", then "Resolution" (the shared value, 1 to 10).
    void CreateParameters() override;
    // Alt at the press sets the reference and paints nothing; without a reference a press
    // warns and paints nothing; the first press after a reference fixes the offset.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    // The Alt hint and a repaint whenever Alt alone is taken or let go.
    bool OnIdle(KVX_Mesh* mesh, KVX_Viewport* viewport) override;
    // The touch-up render, then the displaced copy of the view for the preview.
    void PrepareViewportRender(KVX_Viewport* viewport) override;
    bool QueryModeFlag() const override { return false; }
    // The touch-up render of the view, once its thread ended; never the brush tile.
    TWEMImageMap* GetBrushImage() override;
    bool NeedsViewportRender() const override { return true; }
    bool UsesTouchupImage() const override { return false; }
    // Alt is down (live) or an offset is fixed.
    bool ShowsReferenceMark() const override;
    // Alt alone: only the cross, at the pointer. Otherwise the cross at the source point
    // (half transparent; at the view's centre before an offset) and the brush outline.
    void DrawCursor(KVX_Viewport* viewport, float x, float y) override;

    // TouchupImage at the view's size: each pixel the view's picture at the pixel moved by
    // the offset (wrapping round the view), alpha 255 where both pixels show a surface and
    // 0 elsewhere. The picture and the depth buffer are each read at their own size; a
    // pixel one of them does not hold counts as background.
    void BuildCloneSourceImage(KVX_Viewport* viewport);
};
