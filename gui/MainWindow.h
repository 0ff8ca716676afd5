#pragma once
// The program's one main frame: the OpenGL canvas the engine draws into, a top bar above it,
// the bottom bar with the message strip, a filler right of the canvas. Two timers are the
// main loop: every 16 ms a requested repaint (one per tick however many requests), the
// relayout 0.25 s after the last size event and the thaw of frozen windows; every 200 ms,
// while the program is active, the release of discarded windows, the engine's idle
// callback and the end of a message flash.
//
// Map of this file:
//   the message strip
//   the two ticks
#include "foundation/TWEMStopwatch.h"
#include "gui/FrameLayout.h"

#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <string>

class wxButton;
class wxListBox;
class wxPanel;

namespace KVX::GUI {

class BaseWindowUtilitiesPanel;
class KVXwxComboBox;
class KVX_WX_GL_Canvas;
class MiniBrushTipPanel;

class MainWindow : public wxFrame {
public:
    static constexpr int IdleTimerID = 67152637;
    static constexpr int RedrawTimerID = 90210;

    MainWindow();
    ~MainWindow() override;

    void MarkForRedraw() { RedrawPending = true; }
    bool IsRedrawPending() const { return RedrawPending; }
    KVX_WX_GL_Canvas* GetGLCanvas() const { return Canvas; }
    void SetBlankCanvasCursor();
    void SetArrowCursors();
    void LayoutWindows();
    // The windows are laid out 0.25 s from now (and not before), as after a size event.
    void ScheduleRelayout();
    void PlaceBarButtons();
    // The top and bottom bars while panels are rebuilt (the application's FreezeWindows).
    void FreezeBars();
    void ThawBars();
    // The strip at the left of the bottom bar rebuilds its controls.
    void RefreshBrushTipArea();
    MiniBrushTipPanel* GetBrushTipPanel() const { return BrushTip; }

    // ==== menu frame rescaling (MenuFrameRescaling.cpp) ====
    // The menu frame's windows at the interface scale: each placed at the geometry it had
    // when first rescaled times the scale, by its flag words; with rescaleMenuFrame off the
    // frame's height is then fitted to its content.
    void RescaleMenuFrame();
    void ScaleWindow(wxWindow* window, float sx, float sy);
    // Each child, then its children; with rescaleMenuFrame on, content overflowing the
    // window is laid out again with the vertical scale reduced. Windows waiting for their
    // release are left alone.
    void ScaleChildren(wxWindow* window, float sx, float sy);
    static void GetLowestChildBottom(wxWindow* window, int& bottom);
    static void StretchPanelsToHeight(wxWindow* window, int height, int levels, int level);
    static void FitTreeControls(wxWindow* window);
    // The manager tree's icon size: 16 per whole step of the vertical scale, at least 4.
    static int GetTreeIconSize();
    void RefreshViewportOverlays() {}
    void PlaceViewportOverlays() {}
    void RefreshLayerBox() {}

    // ==== the message strip ====
    void ShowStatusLine(const char* text);
    void ShowWarningLine(const char* text);
    void AddStatusLine(const char* line);
    // Cleans, splits and inserts the text at the top of the list (replace: clears it first).
    void AddMessageLines(wxListBox* list, const char* text, bool replace);
    void FlashStatusList();
    void ToggleMessagesExpanded();
    // The lines queued by any thread, shown in order. The ticks and the message callbacks
    // of the GUI thread call it.
    void ShowQueuedMessages();
    wxListBox* GetStatusList() const { return StatusList; }
    wxListBox* GetDetailsList() const { return DetailsList; }
    int GetMessageAreaHeight() const { return MessageAreaHeight; }
    bool IsStatusListFlashing() const { return FlashStopwatch.IsRunning(); }

    // ==== the two ticks (the timers call them; tests may too) ====
    void OnRedrawTick();
    void OnIdleTick();

    // Whether the engine is ready to draw: the application's ready flag. A frame without
    // the engine (the widget gallery, the shell's tests) answers true here.
    std::function<bool()> ReadyToDraw;
    // Layouts done, for the tests of the relayout timing.
    int LayoutCount = 0;

private:
    void CreateCanvasAndOverlays();
    void CreateBars();
    void CreateTitleLabel();
    void BindEmptyKeyDown(wxWindow* window);
    void OnTimer(wxTimerEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnDropFiles(wxDropFilesEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    bool IsAlive() const;

    // The window rescaled just before the current one among its siblings.
    wxWindow* PreviousSibling = nullptr;
    bool RedrawPending = false;
    wxTimer IdleTimer;
    wxTimer RedrawTimer;
    wxColour StatusListColour;
    bool MessagesExpanded = false;
    int MessageAreaHeight = CollapsedMessageHeight;
    wxListBox* StatusList = nullptr;
    wxListBox* DetailsList = nullptr;
    KVX_WX_GL_Canvas* Canvas = nullptr;
    wxPanel* Filler = nullptr;
    BaseWindowUtilitiesPanel* TopBar = nullptr;
    BaseWindowUtilitiesPanel* BottomBar = nullptr;
    MiniBrushTipPanel* BrushTip = nullptr;
    wxButton* ToolSettingsButton = nullptr;
    wxButton* MenuButton = nullptr;
    wxButton* LayersButton = nullptr;
    wxButton* MessageToggleButton = nullptr;
    KVXwxComboBox* LayerBox = nullptr;
    std::string LastStatusLine;
    TWEMStopwatch ResizeStopwatch;
    TWEMStopwatch FlashStopwatch;
};

// The application's main frame, or null.
MainWindow* GetMainFrame();

} // namespace KVX::GUI
