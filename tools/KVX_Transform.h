#pragma once
// The object transforms: move (KVX_MoveTransform), rotate (KVX_RotateTransform) and scale
// (KVX_ScaleTransform) every object with selected elements by changing the transform its
// mesh keeps, never its vertices. The base handles the press (start copies, one undo step
// for transforms and selection, the picking selection), the release, the drag gate, the
// on-screen boxes and the reset buttons.
//
// Map of this file:
//   base
//   the three tools
//   reset buttons
#include "foundation/Random.h"
#include "foundation/TWEMStopwatch.h"
#include "tools/KVX_Tool.h"

#include <deque>

class KVX_Object;

// ==== base ====

class KVX_Transform : public KVX_Tool {
public:
    KVX_Transform();

    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // The reset row: position, rotation, scale.
    void CreateParameters() override;
    bool DirectionOptionsEnabled() const override { return true; }
    bool ShowsDirectionOptions() const override { return true; }

    // The objects a drag moves: not completely locked, with selected elements, tree order.
    static std::deque<KVX_Object*> GetTargets();
    // The drag gate: five pixels of the viewport's width from the press, or half a second.
    bool PassesDragGate(const KVX_Viewport& viewport) const;

    // The boxes tremble while moving in depth; tests seed it.
    TWEMRandom Random{1};

protected:
    // A drag that acted: the viewports redraw live.
    static void FinishDrag();
};

// Restarted by every press and release of a transform tool.
extern TWEMStopwatch TransformPressWatch;

// ==== the three tools ====

class KVX_MoveTransform : public KVX_Transform {
public:
    KVX_MoveTransform();
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    bool DepthFromHorizontalMotion() const override { return false; }
};

class KVX_RotateTransform : public KVX_Transform {
public:
    KVX_RotateTransform();
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    const char* GetDepthLabel() const override;
    const char* GetDepthHelp() const override;
};

class KVX_ScaleTransform : public KVX_Transform {
public:
    KVX_ScaleTransform();
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    bool DepthExcludesOthers() const override { return false; }
    bool DepthFromHorizontalMotion() const override { return false; }
};

// ==== reset buttons ====

// The event's number is the button's argument: 1 position, 2 rotation, 3 scale.
bool HandleTransformReset(WEMEvent* event);
