#pragma once
// The base of the three view navigators (pan, rotate, zoom): tools that move the camera
// of a viewport and reach every viewport panel, not only the current one. A press records
// the camera in the navigation history (one step per press), refuses a locked viewport and
// may pick a surface point to glide the view onto ("Auto-Center"); drags redraw live.
// Beside them, the two navigation services other parts call: zooming about a pointer
// position (the mouse wheel) and the navigation entries of the viewport menus.
//
// Map of this file:
//   appended, in slot order
//   process-wide navigation state
//   navigation services
#include "tools/KVX_Tool.h"

class KVX_Navigator : public KVX_Tool {
public:
    KVX_Navigator();

    // Press: the lock test, the held camera released, the navigation step, the auto-center
    // pick or the selection focus. Release: the refit event 7019.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    // Live redraw, and the glide toward the auto-center target; true when the subclass
    // may do its own work.
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // Leaving a navigator ends the live redraw and refits the current viewport.
    void Deactivate() override;
    // A drag that starts with Alt held moves at a tenth of the speed.
    bool UsesMotionScale() const override { return true; }

    // ==== appended, in slot order ====
    // No glide toward the auto-center target while dragging.
    virtual bool SkipsAutoCenterGlide() const { return false; }
    // Drags redraw the viewports live.
    virtual bool UsesLiveRedraw() const { return true; }
    // OffersAutoCenter and the application's "Auto-Center" setting.
    virtual bool IsAutoCenterActive() const;
    virtual bool OffersAutoCenter() const { return true; }
};

// ==== process-wide navigation state (GUI thread) ====

struct KVX_NavigationGlide {
    unsigned char AutoCenterTargetValid = 0;   // from the press that found it to the next event
    float GlideStart[3] = {0.0f, 0.0f, 0.0f};  // world: the look-at after the depth move
    float GlideTarget[3] = {0.0f, 0.0f, 0.0f}; // world: the picked surface point
    float BackgroundOffsetAtPress[2] = {0.0f, 0.0f};
};
KVX_NavigationGlide& NavigationGlide();

// ==== navigation services ====

// Zooms the viewport by factor so that the world point under (x, y) stays under the
// pointer, never beyond twice the scene scale; a zoom that would not be positive and
// finite leaves the camera as it was. Posts the refit event 7018.
void ZoomViewportAtPoint(KVX_Viewport* viewport, float factor, float x, float y);
// The navigation entries 536257-536262 of the viewport menus (copy and paste of cameras,
// navigation undo and redo). Every number answers true.
bool HandleNavigationMenuEvent(WEMEvent* event);

// The viewport's projection fitted to the scene again, so that the conversions between
// world and viewport coordinates see the camera as it is now.
void RefitViewToScene(KVX_Viewport* viewport);
// Sets the look-at, kept inside the scene box (half-size SceneSize about SceneCentre).
void SetLookAtInScene(KVX_Viewport* viewport, const float* point);
