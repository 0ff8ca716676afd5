#pragma once
// The three view navigators: pan (KVX_MoveView), rotate (KVX_RotateView) and zoom
// (KVX_ZoomView, by clicks, by a dragged box or continuously). Each runs the navigator
// base's press and drag steps first and moves the camera only with the left button.
#include "foundation/TWEMMatrix4.h"
#include "tools/KVX_Navigator.h"

class KVX_MoveView : public KVX_Navigator {
public:
    KVX_MoveView();
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    bool DirectionOptionsEnabled() const override { return true; }
    bool ShowsDirectionOptions() const override { return true; }
    bool HasDepthDirection() const override { return false; }
    bool SkipsAutoCenterGlide() const override { return true; }
    bool OffersAutoCenter() const override { return false; }

    KVX_ToolPoint PreviousPoint; // of the previous press or drag
};

class KVX_RotateView : public KVX_Navigator {
public:
    KVX_RotateView();
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    bool DirectionOptionsEnabled() const override { return true; }
    bool ShowsDirectionOptions() const override { return true; }
    const char* GetDepthLabel() const override;
    const char* GetDepthHelp() const override;

    TWEMMatrix4 StartViewMatrix; // the view rotation at the press
};

class KVX_ZoomView : public KVX_Navigator {
public:
    KVX_ZoomView();
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    bool UsesAlternateCursor() const override;
    void CreateParameters() override;
    bool SkipsAutoCenterGlide() const override { return !ContinuousZoom; }
    bool UsesLiveRedraw() const override { return ContinuousZoom != 0; }
    bool OffersAutoCenter() const override { return ContinuousZoom != 0; }

    // The largest zoom: twice the scene size over the aspect (1 for a degenerate aspect).
    static float ZoomLimit(const KVX_Viewport& viewport);
    // Whether the drag from StrokeStart to (x, y) draws a box rather than clicks.
    bool IsBoxDrag(const KVX_Viewport& viewport, float x, float y) const;

    float ZoomAtPress = 1.0f;
    unsigned char ContinuousZoom = 0; // the option "Continuous Zoom"
};
