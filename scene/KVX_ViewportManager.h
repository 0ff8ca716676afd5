#pragma once
// The four viewports as a set: which one is current, the layout of the viewport area,
// their names and numbers, redraw requests, the wireframe colour. Projections, drawing,
// the special views' behaviour, flashes and the camera commands come with the viewport
// drawing.
#include "foundation/KVX_Manager.h"

#include <cstdint>
#include <memory>

class KVX_Viewport;

class KVX_ViewportManager : public KVX_Manager, public KVX_ToolManager_Aware {
public:
    static constexpr int ViewportCount = 4;

    KVX_ViewportManager();
    ~KVX_ViewportManager() override;

    // Null for an index outside 0..3 (indices also come from project files).
    KVX_Viewport* GetViewport(int index) const;
    KVX_Viewport* GetCurrentViewport() const { return GetViewport(CurrentIndex); }
    int32_t GetCurrentViewportIndex() const { return CurrentIndex; }

    // The layout number of the viewport area (5: the main viewport beside a column of the
    // three others). Storing it does no layout work (projects and presets).
    uint32_t GetViewportConfiguration() const { return Configuration; }
    void StoreViewportConfiguration(uint32_t configuration) { Configuration = configuration; }

    // A full redraw of one viewport; null does nothing.
    void RedrawViewport(KVX_Viewport* viewport);
    // A new picture of every shown viewport.
    void RedrawAllViewports();
    // The level on all four viewports, shown or not.
    void RequestRedrawAll(int32_t level);

    // Names ("Main", "Aux 1".."Aux 3"), numbers, cull masks and views of the four
    // viewports; layout 5.
    void ResetViewports();

    // Asks the window for a repaint while a shown viewport waits for a redraw.
    void OnIdle() override;
    // Scene reset: no special view, black wireframe, then ResetViewports.
    void ResetToDefaults() override;

    // 0 none, 1 Hot Selection View, 2 Brush Tile View, 3 Quick Render View,
    // 4 Resolution Visualizer.
    int32_t SpecialViewMode = 0;
    // Project key "ViewportConfiguration" was read and must be applied after the load.
    unsigned char ConfigurationLoaded = 0;
    float WireframeColor[3] = {0.0f, 0.0f, 0.0f};
    // The pending refresh: the view is being changed interactively. The application's
    // idle tick clears it 0.5 s after the last input and then refreshes the viewports.
    unsigned char ViewChanging = 0;

private:
    int32_t CurrentIndex = 0;
    uint32_t Configuration = 5;
    std::unique_ptr<KVX_Viewport> Viewports[ViewportCount];
};
