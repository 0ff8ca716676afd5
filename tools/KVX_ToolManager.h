#pragma once
// The tool manager: owns every tool, files them into the six tool lists the tool panels
// show, knows the current, previous and recently used tools, and keeps the tool settings
// that belong to no single tool (mirror painting, anti-aliasing, the alpha-mask lock, the
// deformation locks, the painting channels, the brush-value adjustment mode) and the status
// bytes other parts of the engine consult.
//
// Map of this file:
//   manager hooks
//   the paint bracket and the undo recorders  (KVX_PaintBracket.cpp)
#include "foundation/KVX_Manager.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/WEMList.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class KVX_Mesh;
class KVX_Tool;
class TGui_Node;
struct KVX_StripCursor;

// Set when the paint bracket has warned once that the shown channel is not painted;
// cleared when the paint channels change.
extern unsigned char PaintChannelWarningShown;

// A group of tools as a panel shows it: its name is the title, its description the help
// text; null entries are separators. The list does not own its tools.
class KVX_ToolList : public WEMList<KVX_Tool*>, public virtual KVX_Thingy {
public:
    // The entry last chosen from the list; -1 for none.
    std::ptrdiff_t GetSelectedIndex() const { return CursorIndex; }
    void SetSelectedIndex(std::ptrdiff_t index);
    // One strip button per tool at the cursor, two to a row; a separator ends a half filled
    // row. A stand-in's button is disabled. (The engine window's tool strip builds with it.)
    void AddButtons(TGui_Node* strip, KVX_StripCursor& at) const;
};

class KVX_ToolManager : public KVX_Manager, public KVX_CullingManager_Aware, public KVX_ViewportManager_Aware, public KVX_SymmetryManager_Aware {
public:
    KVX_ToolManager();
    ~KVX_ToolManager() override;

    // ==== manager hooks ====
    // Initialize: creates every tool and files it.
    void Initialize() override { CreateTools(); }
    void OnIdle() override { OnPeriodicUpdate(); }
    // Scene reset: the settings go back to their defaults; the status bytes (key capture,
    // input busy, object update pending, stroke active) keep their values.
    void ResetToDefaults() override { ResetSettings(); }

    // Creates each tool once, in list order, files it, and makes the picker current
    // (without activating it: that waits for the first SetCurrentTool).
    void CreateTools();
    // Every idle tick: the current tool's idle work, then, once no paint brush has been
    // current for PaintMemoryIdleSeconds since the last stroke, the application's painting
    // buffers are given back (KVX_PaintBracket.cpp).
    void OnPeriodicUpdate();
    static constexpr double PaintMemoryIdleSeconds = 20.0;
    void ResetSettings();

    // Appends the entry (null: a separator) to the list; a tool also gets the list as its
    // owner and is filed by name, replacing an earlier tool of that name.
    void AddTool(KVX_Tool* tool, KVX_ToolList* list);
    // The tool filed under exactly that name; null for none.
    KVX_Tool* FindToolByName(const std::string& name) const;

    KVX_Tool* GetCurrentTool() const { return CurrentTool; }
    // A disabled tool is refused and nothing changes; null leaves no tool current. The
    // old tool is deactivated and becomes the previous one, the new one is activated and
    // its options rebuilt, the brush tip resampled for a brush, the panels told.
    void SetCurrentTool(KVX_Mesh* mesh, KVX_ToolList* list, KVX_Tool* tool);
    // The same with the tool's own list.
    void SetCurrentTool(KVX_Mesh* mesh, KVX_Tool* tool);
    // The n-th tool of the list (separators not counted) from a tool button; false when
    // there is none or it is disabled.
    bool SetCurrentToolFromButton(KVX_Mesh* mesh, KVX_ToolList* list, int n);
    // Back to the previous tool (status line 572) when there is one besides the current.
    void UsePreviousTool();
    // Switches to the brush tile setup tool, or back from it when it is current.
    void OpenBrushTileSetup();
    // Exchanges the primary and secondary paint colours; refused (false) during a stroke.
    bool SwapColours();

    bool IsPaintBrushCurrent() const { return IsPaintBrush(CurrentTool); }
    static bool IsPaintBrush(const KVX_Tool* tool);
    // A selection tool that paints its selection with a brush tip.
    static bool IsSelectionBrush(const KVX_Tool* tool);
    // A deformer or a chisel: a tool that writes the current morph.
    static bool SculptsMorphs(const KVX_Tool* tool);
    // A selection brush of either engine: a tool whose selection one side can copy to the other.
    static bool BrushesSelections(const KVX_Tool* tool);

    // MirrorX and MirrorY, only for a current tool that allows mirror painting.
    bool GetMirrorX() const;
    bool GetMirrorY() const;

    // Releasing the keyboard first clears the current tool's brush points.
    void SetToolKeyCapture(unsigned char capture);
    bool IsToolKeyCaptured() const { return CurrentTool && KeyCapture != 0; }

    // ==== the paint bracket and the undo recorders (KVX_PaintBracket.cpp) ====
    // Opens a paint stroke: leaves the hot-selection, brush-tile and resolution views
    // (the quick render stays), prepares the brush tile's stroke transform for the current
    // viewport, brings the symmetry of every unlocked object up to date, pushes the
    // stroke's paint undo record described by text (null: none), and warns once, until a
    // paint channel changes, when the channels painted leave out the one shown.
    void BeforePaint(const char* text);
    // Closes it and starts the count towards giving back the painting buffers.
    void AfterPaint();
    // Before object transforms: one transform record per object of the scene, all of one
    // action.
    void RecordTransformUndo();
    // Before vertices move: the current morph union is applied to its members' meshes,
    // then every mesh with selected vertices (only the current mesh when asked) gets a
    // morph of the union and a deformation record described by text.
    void RecordDeformationUndo(const char* text, bool currentMeshOnly);

    void SetBrushAdjustmentMode(int mode) { BrushAdjustmentMode = mode; }
    int GetBrushAdjustmentMode() const { return BrushAdjustmentMode; }
    void SetInputBusy(unsigned char busy) { InputBusy = busy; }
    bool IsInputBusy() const { return InputBusy != 0; }
    void SetObjectUpdatePending(unsigned char pending) { ObjectUpdatePending = pending; }
    bool IsObjectUpdatePending() const { return ObjectUpdatePending != 0; }
    void SetStrokeActive(unsigned char active) { StrokeActive = active; }
    bool IsStrokeActive() const { return StrokeActive != 0; }

    // Every tool the manager made, in creation order.
    const std::vector<std::unique_ptr<KVX_Tool>>& GetOwnedTools() const { return OwnedTools; }

    // Not owned by these pointers (OwnedTools holds the manager's tools); null while none.
    KVX_Tool* CurrentTool = nullptr;
    KVX_Tool* PreviousTool = nullptr;
    KVX_Tool* LastNonNavigatorTool = nullptr;
    TWEMStopwatch PaintIdleWatch; // started at the end of every paint stroke
    std::map<std::string, KVX_Tool*> ToolsByName;
    int BrushAdjustmentMode = 0;  // 0 none, 1 Size, 2 Strength, 3 Hardness, 4 Density
    int RecentToolCapacity = 6;
    KVX_ToolList RecentTools; // newest first
    KVX_Tool* TileSetupTool = nullptr;
    KVX_ToolList* SelectionTools = nullptr;
    KVX_ToolList* DeformationTools = nullptr;
    KVX_ToolList* UtilityTools = nullptr;
    KVX_ToolList* PaintTools = nullptr;
    KVX_ToolList* NavigateTransformTools = nullptr;
    KVX_ToolList* TransformationTools = nullptr;
    KVX_Tool* MoveView = nullptr;
    KVX_Tool* RotateView = nullptr;
    KVX_Tool* ZoomView = nullptr;
    KVX_Tool* TextureGrabber = nullptr;
    KVX_Tool* ColorGrabber = nullptr;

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

private:
    // Steps shared by SetCurrentTool and SetCurrentToolFromButton once the tool is allowed;
    // paintingChanged: the change is between a painting tool and another (SetCurrentTool).
    void ChangeCurrentTool(KVX_Tool* tool, bool fromButton, bool paintingChanged);
    void NoteRecentTool(KVX_Tool* tool);

    // The six lists, in the order the panels show them.
    std::vector<std::unique_ptr<KVX_ToolList>> Lists;
    // Destroyed before the lists: every tool once.
    std::vector<std::unique_ptr<KVX_Tool>> OwnedTools;
};
