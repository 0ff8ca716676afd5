#pragma once
// The base of the three view navigators (pan, rotate, zoom): tools that move the camera
// of a viewport and reach every viewport panel, not only the current one.
//
// Map of this file:
//   appended, in slot order
#include "tools/KVX_Tool.h"

class KVX_Navigator : public KVX_Tool {
public:
    KVX_Navigator();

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
