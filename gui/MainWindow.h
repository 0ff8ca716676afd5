#pragma once
// The program's one main frame: the OpenGL canvas the engine draws into, a top bar above it,
// the bottom bar with the message strip, a filler right of the canvas. Two timers are the
// main loop: every 16 ms a requested repaint (one per tick however many requests), the
// relayout 0.25 s after the last size event and the thaw of frozen windows; every 200 ms,
// while the program is active, the release of discarded windows, the engine's idle
// callback and the end of a message flash.
//
// Which main window: this is the shell's, the one window of the system that holds the
// program. The engine main window (KVX_MainWindow, engine_gui/KVX_MainWindow.h) is the
// widget tree the engine draws with OpenGL into this frame's canvas; the frame drives it
// through the host callback table, and it reaches the frame through the host seams.
//
// Map of this file:
//   menu frame rescaling
//   viewport overlays, layer box and tool menu
//   the message strip
//   the two ticks
#include "foundation/TWEMStopwatch.h"
#include "gui/FrameLayout.h"
#include "tgui/TGui_Area.h"

#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class KVX_Tool;
class KVX_ToolList;
class KVX_Viewport;
class wxButton;
class wxListBox;
class wxMenu;
class wxPanel;

namespace KVX::GUI {

class BaseWindowUtilitiesPanel;
class KVXwxComboBox;
class KVX_WX_GL_Canvas;
class MiniBrushTipPanel;
class TransparentOverlayWindow;

class MainWindow : public wxFrame {
public:
    static constexpr int IdleTimerID = 67152637;
    static constexpr int RedrawTimerID = 90210;
    static constexpr int DueFrameTimerID = 90211;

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
    // While the user resizes the frame the frozen windows stay frozen, until the tick after.
    bool HoldsFrozenWindows() const { return ResizeStopwatch.IsRunning(); }
    void PlaceBarButtons();
    // The top and bottom bars while they change (the application's FreezeMainFrameWindows).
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
    // The menu frame within the screen's work area; centred over this frame first when asked.
    void KeepMenuFrameOnScreen(wxWindow& menu, bool centre);
    static void GetLowestChildBottom(wxWindow* window, int& bottom);
    static void StretchPanelsToHeight(wxWindow* window, int height, int levels, int level);
    static void FitTreeControls(wxWindow* window);
    // The manager tree's icon size: 16 per whole step of the vertical scale, at least 4.
    static int GetTreeIconSize();

    // ==== viewport overlays, layer box and tool menu (MainWindowOverlays.cpp) ====
    static constexpr int ViewportCount = 4;
    // Over each shown viewport's top left corner its overlay, over the current one's top
    // right corner the maximize overlay; nothing before the engine is ready to draw and the
    // frame shows.
    void PlaceViewportOverlays();
    // The overlays placed, then each shown viewport's boxes filled (a box whose items and
    // text are as they should be is left alone) and the maximize button labelled.
    void RefreshViewportOverlays();
    // The layers of the map layer stack, top layer first, the current one as the text.
    void RefreshLayerBox();
    static void FillOrientationBox(const KVX_Viewport& viewport, KVXwxComboBox* box);
    static void FillDisplayBox(const KVX_Viewport& viewport, KVXwxComboBox* box);
    static std::string GetViewportOrientationLabel(const KVX_Viewport& viewport);
    // The engine window lays its viewports out when it draws: the overlays are refreshed when
    // a viewport's rectangle, shown flag, display mode, channel, lock or orientation, the
    // current viewport, the special view or the maximised panel changed since they last were.
    void FollowViewportLayout();
    // A dialog closed over the frame: the toolkit brings the frame back on top of the windows
    // floating on it, so the overlays are raised again at the first tick with no dialog.
    void RaiseOverlaysAfterDialog() { OverlaysRaiseDue = true; }
    // The shown overlays on top of the frame.
    void RaiseViewportOverlays();
    // The eight viewport boxes, with the bars, while one of them changes.
    void FreezeViewportBoxes();
    void ThawViewportBoxes();
    // The tool menu at the pointer: the navigators, the recent tools, the tool lists.
    void ShowToolMenu(wxMouseEvent& event);
    void OnToolMenuItem(wxCommandEvent& event);
    void OnOrientationBoxSelected(wxCommandEvent& event);
    void OnDisplayBoxSelected(wxCommandEvent& event);
    void OnLayerBoxSelected(wxCommandEvent& event);
    TransparentOverlayWindow* GetViewportOverlay(int i) const { return ViewportOverlays[i]; }
    TransparentOverlayWindow* GetMaximizeOverlay() const { return MaximizeOverlay; }
    KVXwxComboBox* GetOrientationBox(int i) const { return OrientationBoxes[i]; }
    KVXwxComboBox* GetDisplayBox(int i) const { return DisplayBoxes[i]; }
    wxButton* GetMaximizeButton() const { return MaximizeButton; }
    KVXwxComboBox* GetLayerBox() const { return LayerBox; }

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
    bool IsStatusListFlashing() const { return FlashStopwatch.IsRunning(); }

    // ==== the two ticks (the timers call them; tests may too) ====
    void OnRedrawTick();
    void OnIdleTick();
    // A drag's motion went to the engine: a repaint it asked for is drawn as soon as the
    // engine's frame interval allows, not at the next tick after that.
    void PaintWhenDue();

    // Whether the engine is ready to draw: the application's ready flag. A frame without
    // the engine (the widget gallery, the shell's tests) answers true here.
    std::function<bool()> ReadyToDraw;
    // Layouts done, for the tests of the relayout timing, and rescales of the menu frame.
    int LayoutCount = 0;
    int MenuRescales = 0;

private:
    void CreateCanvasAndOverlays();
    void CreateViewportOverlays();
    // One submenu of the tool menu for the list; its tools take ids from nextID on.
    void AppendToolListSubmenu(wxMenu& menu, KVX_ToolList* list, int& nextID);
    // Where the overlays were last written to $VP_LOG_FILE, so that only changes are.
    void LogOverlays();
    void CreateBars();
    void CreateTitleLabel();
    void BindEmptyKeyDown(wxWindow* window);
    void OnTimer(wxTimerEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnDropFiles(wxDropFilesEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    bool IsAlive() const;
    // The pending repaint, drawn now when the engine is ready.
    void PaintPending();
    void OnDueFrame();

    // The window rescaled just before the current one among its siblings.
    wxWindow* PreviousSibling = nullptr;
    // The work area the menu frame was last kept within, asked of the server then (empty
    // until then, and again when the displays change).
    wxRect MenuWorkArea;
    bool RedrawPending = false;
    wxTimer IdleTimer;
    wxTimer RedrawTimer;
    wxTimer DueFrameTimer;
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
    TransparentOverlayWindow* ViewportOverlays[ViewportCount] = {};
    KVXwxComboBox* OrientationBoxes[ViewportCount] = {};
    KVXwxComboBox* DisplayBoxes[ViewportCount] = {};
    TransparentOverlayWindow* MaximizeOverlay = nullptr;
    wxButton* MaximizeButton = nullptr;
    // The maximize button's font height when it was first labelled (0 before).
    int MaximizeFontHeight = 0;
    // What the maximize button's font was last fitted to, and the font it got: measuring the
    // text again costs a drawing context.
    wxString MaximizeFitLabel;
    int MaximizeFitWidth = -1;
    wxFont MaximizeFitFont;
    std::string LoggedOverlays;
    // What the overlays were last refreshed for, and the engine menus they were last
    // placed around (FollowViewportLayout).
    std::string OverlaysLayout;
    std::vector<TGui_Area> OverlaysMenus;
    bool OverlaysRaiseDue = false;
    std::string LastStatusLine;
    TWEMStopwatch ResizeStopwatch;
    // The size of the last size event: the toolkit sends one more of the same size whenever
    // a control's font or colour changes, which is no resize.
    wxSize SizeAtLastSizeEvent = wxDefaultSize;
    TWEMStopwatch FlashStopwatch;
};

// The application's main frame, or null.
MainWindow* GetMainFrame();

// The tool menu's item ids and their tools, from its last opening until the next.
std::map<int, KVX_Tool*>& ToolMenuItemMap();

} // namespace KVX::GUI
