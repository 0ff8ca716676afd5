#pragma once
// The tool manager: the tool settings that belong to no single tool (mirror painting,
// anti-aliasing, the alpha-mask lock, the deformation locks, the painting channels) and the
// status bytes other parts of the engine consult.
#include "foundation/KVX_Manager.h"
#include "foundation/TWEMStopwatch.h"

class KVX_Mesh;
class KVX_Tool;
class KVX_Viewport;

// Set when the paint bracket has warned once that the shown channel is not painted;
// cleared when the paint channels change.
extern unsigned char PaintChannelWarningShown;

class KVX_ToolManager : public KVX_Manager, public KVX_CullingManager_Aware, public KVX_ViewportManager_Aware, public KVX_SymmetryManager_Aware {
public:
    // Scene reset: the settings go back to their defaults; the status bytes (key capture,
    // input busy, object update pending, stroke active) keep their values.
    void ResetToDefaults() override { ResetSettings(); }
    void ResetSettings();

    KVX_Tool* GetCurrentTool() const { return CurrentTool; }
    // There is no paint brush class: none is ever current.
    bool IsPaintBrushCurrent() const { return false; }

    // Makes tool current; the old one becomes the previous tool. Nothing else changes: no
    // activation, tool list, cursor, brush shape or panel refresh.
    void SetCurrentTool(KVX_Mesh* mesh, KVX_Tool* tool);
    // Back to the previous tool (status line 572) when there is one besides the current.
    void UsePreviousTool();
    // The paint bracket around a stroke, without an undo record or a channel check.
    void BeforePaint(KVX_Viewport* viewport);
    void AfterPaint();

    void SetBrushAdjustmentMode(int mode) { BrushAdjustmentMode = mode; }
    int GetBrushAdjustmentMode() const { return BrushAdjustmentMode; }
    void SetInputBusy(unsigned char busy) { InputBusy = busy; }
    bool IsInputBusy() const { return InputBusy != 0; }
    void SetObjectUpdatePending(unsigned char pending) { ObjectUpdatePending = pending; }
    bool IsObjectUpdatePending() const { return ObjectUpdatePending != 0; }
    void SetStrokeActive(unsigned char active) { StrokeActive = active; }
    bool IsStrokeActive() const { return StrokeActive != 0; }

    // Not owned; null while there are no tools.
    KVX_Tool* CurrentTool = nullptr;
    KVX_Tool* PreviousTool = nullptr;
    KVX_Tool* LastNonNavigatorTool = nullptr;
    TWEMStopwatch PaintIdleWatch; // started at the end of every paint stroke
    int BrushAdjustmentMode = 0;  // 0 none, 1 Size, 2 Strength, 3 Hardness, 4 Density
    int RecentToolCapacity = 6;

    // Project keys "MirrorX", "MirrorY", "ExtraSoftBrushStrokes".
    unsigned char MirrorX = 0;
    unsigned char MirrorY = 0;
    unsigned char ExtraSoftBrushStrokes = 0;
    unsigned char AntiAlias = 1;
    unsigned char LockAlphaMask = 0;
    unsigned char UseBrushImageAsStencil = 0;
    unsigned char LockX = 0;
    unsigned char LockY = 0;
    unsigned char LockZ = 0;
    // The channels a paint stroke goes to besides the one shown.
    unsigned char PaintChannelCurrent = 1;
    unsigned char PaintChannelColor = 0;
    unsigned char PaintChannelBump = 0;
    unsigned char PaintChannelTransparency = 0;
    unsigned char PaintChannelDisplacement = 0;
    unsigned char PaintChannelAmbient = 0;
    unsigned char PaintChannelSpecular = 0;
    unsigned char PaintChannelSpare = 0;

    // Status bytes, untouched by a scene reset.
    unsigned char KeyCapture = 0;
    unsigned char InputBusy = 0;
    unsigned char ObjectUpdatePending = 0; // tools set it after geometry changes
    unsigned char StrokeActive = 0;        // between the start and the end of a paint stroke
};
