#pragma once
// The root of one widget tree. It covers the canvas and takes every mouse, wheel and key
// input the host passes on: it finds the node under the pointer or holding the capture,
// keeps the focused, pressed, hovered and dragged nodes and the active window as ids,
// turns presses and releases into clicks and double clicks, moves draggable nodes,
// carries dragged text, closes menus, shows hints and activates hotkeys. Each input entry
// reports an exception thrown inside a widget and drops that input.
//
// Pointer positions are canvas pixels from the top left; buttons 0 left, 1 middle, 2
// right; states 0 down, 1 up; modifier bits as TGuiShiftBit, TGuiControlBit, TGuiAltBit.
//
// Map of this file:
//   operations the master adds
//   input entries
//   the frame
//   queries and helpers
//   fields
#include "foundation/TWEMStopwatch.h"
#include "foundation/WEMList.h"
#include "tgui/TGui_Area.h"
#include "tgui/TGui_FrameKey.h"
#include "tgui/TGui_Node.h"

#include <vector>

class KVX_WindowHost;
class TGui_HintNode;
class TGui_MenuBar;

class TGui_Master : public TGui_Node {
public:
    TGui_Master();
    ~TGui_Master() override;

    bool IsAltDown() override { return AltDown; }
    bool IsControlDown() override { return ControlDown; }
    bool IsShiftDown() override { return ShiftDown; }
    void Draw() override;

    // ==== operations the master adds ====
    // The master's size and place (0, 0), a new font texture, a repaint request.
    virtual void Reshape(int width, int height);
    // Formats at most 4999 characters; outside text goes in as a "%s" argument.
    virtual void ShowHintFormatted(TGui_Node* node, const char* format, ...) TWEM_PRINTF(3, 4);
    virtual void ShowHint(TGui_Node* node, const char* text);
    // The host's idle tick; runs at most every 0.02 s.
    virtual void Idle();

    // ==== input entries ====
    bool ProcessMouseButton(int button, int state, int x, int y, int modifiers);
    bool ProcessClick(TGui_Node* node, int x, int y);
    bool ProcessMouseMotion(int x, int y);
    bool ProcessPassiveMouseMotion(int x, int y);
    TGui_Node* ProcessMouseOver(int x, int y, bool notify);
    bool ProcessMouseWheel(int delta);
    bool ProcessKey(int character, int x, int y, int modifiers);
    bool ProcessSpecialKey(int code, int x, int y, int modifiers);
    bool ProcessDoubleClick(int x, int y, int modifiers);

    // ==== the frame ====
    // One frame: layout, placement, screen positions, updates, occlusion, drawing; then the
    // buffers are swapped (swap) or the pipeline flushed. A widget that throws loses this
    // frame only.
    void Refresh(bool swapBuffers);
    // The frame without its drawing (layout to occlusion): what a hit test needs current.
    void PrepareFrame();
    void LayoutPass(TGui_Node* chain, int depth);
    void PlaceTree(TGui_Node* chain);
    void ComputeScreenPositions();
    void UpdateTree();
    void MarkOccluded();
    void DrawTree(TGui_Node* chain, bool insideFloating);
    // The key of the frame DrawTree would draw now, walked as it walks; false when some
    // node's drawing is more than a key holds.
    bool BuildFrameKey(TGui_FrameKey& key);

    // ==== queries and helpers ====
    // The last node hit in the chain (parent-relative point), or null.
    TGui_Node* HitTest(TGui_Node* chain, int x, int y);
    TGui_Node* SetFocus(TGui_Node* node);
    TGui_Node* GetFocusNode();
    TGui_Node* GetPressedNode();
    TGui_Node* GetHoverNode();
    TGui_Node* GetReleasedOverNode();
    TGui_Node* GetDragSource();
    TGui_Window* GetActiveWindow();
    // A modal window is the active window and visible.
    bool IsModalWindowOpen();
    bool CloseMenus();
    void CloseOtherMenus(TGui_Node* node);
    // Where the open menus were last placed, their shadows included.
    std::vector<TGui_Area> GetOpenMenuAreas();
    void ActivateWindowOf(TGui_Node* node);
    TGui_MenuBar* GetMenuBar();
    bool MatchHotkey(int character, TGui_Node* chain, bool descend);
    // The node or a descendant with that special hotkey and exactly the held modifiers.
    TGui_Node* MatchSpecialKey(int code, TGui_Node* node);
    // Seconds on the master's stopwatch.
    float Now() const { return float(Stopwatch.Elapsed()); }
    void SetModifiers(int modifiers);
    // Forgets the hover node (the pointer left the canvas).
    void ClearHover() { HoverID = 0; }
    // A direct child is being deleted: the hint box and the menu bar are held as pointers.
    void ForgetChild(TGui_Node* child);

    // ==== fields ====
    std::string HintFooter = "Press ESC to hide this hint";
    int DragTextX = 0, DragTextY = 0;
    int GrabOffsetX = 0, GrabOffsetY = 0;
    uint32_t DragSourceID = 0;
    bool AltDown = false, ControlDown = false, ShiftDown = false;
    int ModifierBits = 0;
    uint32_t FocusID = 0;
    uint32_t PressedID = 0;
    uint32_t ReleasedOverID = 0;
    uint32_t HoverID = 0;
    uint32_t ActiveWindowID = 0;
    float FlashUntil = 0.0f;
    TWEMStopwatch Stopwatch;
    bool MovingNode = false;
    int LastPassiveX = -1, LastPassiveY = -1;
    int HintMode = 1;
    bool DimInactiveWindows = false;
    uint32_t CloseIconID = 0;
    WEMList<TGui_Window*> WindowStack;
    bool HideFocusOutline = false;
    TGui_MenuBar* MenuBar = nullptr;
    int PressX = 0, PressY = 0;
    int LastPointerX = 0, LastPointerY = 0;
    int HoverX = 0, HoverY = 0;
    bool Vignette = false;
    float LastIdleTime = 0.0f;
    float DoubleClickInterval = 0.2f;
    TGui_HintNode* HintNode = nullptr;
    int LastButtonState = -1;
    int LastButton = -1;
    std::unique_ptr<WEMEvent> HintTemplate;
    // A frame whose key equals the last one's shows the picture kept of that frame instead
    // of drawing the tree (kept by the second frame alike).
    bool KeepsUnchangedFrames = false;
    // Counts since the start: frames whose tree was drawn, and frames shown from the kept picture.
    uint64_t FramesDrawn = 0, FramesKept = 0;
    // Counts the frames; a node may prepare its drawing in BuildFrameKey for this frame only.
    uint64_t FrameSerial = 0;

private:
    bool ProcessMouseButtonUnguarded(int button, int state, int x, int y, int modifiers);
    bool ProcessClickUnguarded(TGui_Node* node, int x, int y);
    bool ProcessMouseMotionUnguarded(int x, int y);
    bool ProcessPassiveMouseMotionUnguarded(int x, int y);
    TGui_Node* ProcessMouseOverUnguarded(int x, int y, bool notify);
    bool ProcessKeyUnguarded(int character, int modifiers);
    bool ProcessSpecialKeyUnguarded(int code, int modifiers);
    void DrawFrame(bool swapBuffers);
    // Tells the watching nodes drawn before in this frame that a rectangle was drawn.
    void NoteDrawn(int x, int y, int width, int height);
    void IdleWalk(TGui_Node* chain);
    void UpdateWalk(TGui_Node* node);
    void ComputeWalk(TGui_Node* chain, int originX, int originY, bool floating);
    void ClampWindow(TGui_Window* window);
    bool ModifiersMatch(const TGui_Node* node) const;
    TGui_Node* Resolve(uint32_t id);
    bool KeyWalk(TGui_Node* chain, bool insideFloating, TGui_FrameKey& key);

    TGui_FrameKey LastFrameKey;
    bool LastFrameKeyed = false;
    // The kept picture's texture and its size; whether it holds the last frame drawn.
    uint32_t KeptFrame = 0;
    int KeptWidth = 0, KeptHeight = 0;
    bool KeptFrameValid = false;
    // The nodes of this frame that watch what is drawn over them (WatchesDrawnOver).
    std::vector<TGui_Node*> DrawnOverWatchers;

    // The first failed frame is reported in a box, later ones on the warning line.
    bool FrameFailureReported = false;
};

// A master that also installs the host's default callbacks; the size is the canvas size.
class TGui_BlankApp : public TGui_Master {
public:
    explicit TGui_BlankApp(KVX_WindowHost* host);
    // Empty input callbacks, and a close that ends the program.
    virtual void InstallCallbacks();

    KVX_WindowHost* Host = nullptr;
};

// The last visible node of the chain (children after their parent, then the floating
// children) whose screen rectangle holds the point strictly inside its edges.
TGui_Node* TGui_FindNodeAtScreen(TGui_Node* chain, int x, int y);
