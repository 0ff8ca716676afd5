#pragma once
// What the engine asks of the window it lives in: the screen size, the window's place
// and title, the table of input callbacks with its idle slot, the cursor and repaint
// requests. The windowing shell installs its host at start-up; the null host (the
// default) has no screen and no window and only remembers what it was given, so the
// engine runs headless; tests install a scripted host.
//
// Map of this file:
//   the new-map window
//   the canvas the interface is drawn into
//   the engine's dialogs
//   the layer window
//   viewport panels
//   gauges, edit fields and the pressed widget
//   the engine window
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class WEMEvent;

using KVX_IdleFn = void (*)();

// The engine window's callbacks, called by the shell's canvas on the GUI thread.
// button: 0 left, 1 middle, 2 right; state: 0 pressed, 1 released.
struct KVX_HostCallbacks {
    void (*Display)() = nullptr;
    void (*Reshape)(int width, int height) = nullptr;
    void (*Mouse)(int button, int state, int x, int y) = nullptr;
    void (*DoubleClick)(int button, int x, int y) = nullptr;
    void (*Motion)(int x, int y) = nullptr;
    void (*PassiveMotion)(int x, int y) = nullptr;
    KVX_IdleFn Idle = nullptr;
    void (*Keyboard)(int key, int x, int y) = nullptr;
    void (*Special)(int key, int x, int y) = nullptr;
    void (*Wheel)(int delta, int x, int y) = nullptr;
    // True allows the frame to close; false keeps it open.
    bool (*Close)() = nullptr;
    // x, y: the drop point in canvas pixels.
    void (*DroppedFile)(const char* path, int x, int y) = nullptr;
    // Seconds until a frame asked for now would be drawn (0: at once).
    double (*FrameDueIn)() = nullptr;
};

// What the engine's rename window is opened with. On OK the window posts OkEvent with
// Parameter in IntParameters[0]; the handler reads the typed text back through
// GetRenameWindowText. Check, when set, refuses a text by returning false.
struct KVX_RenameRequest {
    uint32_t TargetID = 0; // the thingy whose name is edited
    std::string Text;      // the edit field's first text
    int32_t OkEvent = 0;
    int32_t Parameter = -1;
    std::function<bool(const std::string& text)> Check;
    std::string Title; // empty: the window's own title
    std::string Label; // empty: the window's own label
    // The handler the OK event runs with; null: the one registered for its number.
    bool (*Handler)(WEMEvent*) = nullptr;
    // Posted on Cancel with TargetID as its target; -1 for none.
    int32_t CancelEvent = -1;
};

// A gauge as the window shows it. Width is 0 while the gauge is hidden.
struct KVX_GaugeInfo {
    float Min = 0.0f;
    float Max = 0.0f;
    int32_t Width = 0;
    float Value = 0.0f;
};

// ==== the new-map window (map commands) ====
// What the new-map window opens with, and its fields as the user left them. Mode 0 names
// and sizes a new map; mode 1 sizes the highlighted maps, TargetMapID the first of them.
struct KVX_NewMapRequest {
    int32_t Mode = 0;
    uint32_t TargetMapID = 0;
    std::string Name;
    double Width = 0.0;
    double Height = 0.0;
};

class KVX_WindowHost {
public:
    virtual ~KVX_WindowHost();
    // Pixels; 0 x 0 when there is no screen.
    virtual int GetScreenWidth() = 0;
    virtual int GetScreenHeight() = 0;
    virtual void PlaceWindow(int x, int y, int width, int height, const char* title) = 0;
    virtual void InstallCallbacks(const KVX_HostCallbacks& callbacks) = 0;
    virtual void SetIdleCB(KVX_IdleFn idle) = 0;
    virtual KVX_IdleFn GetIdleCB() = 0;
    virtual void ShowArrowCursor() = 0;
    // Hides the cursor over the canvas, for a tool that draws its own.
    virtual void HideCursor() = 0;
    // Repaint at the next repaint tick; requests in between are one repaint.
    virtual void RequestRedraw() = 0;
    // A new viewport layout: no viewport panel fills the viewport area any more.
    virtual void ForgetMaximizedPanel() = 0;
    virtual void ShowMainFrame(bool show) = 0;
    virtual void SetMainFrameTitle(const char* title) = 0;
    // ==== the canvas the interface is drawn into ====
    // Client size in pixels; 0 x 0 when there is no canvas.
    virtual int GetCanvasWidth() = 0;
    virtual int GetCanvasHeight() = 0;
    // Shows the frame drawn into the back buffer.
    virtual void SwapCanvasBuffers() = 0;
    // The pointer in canvas pixels at this moment, also between events; false when there
    // is no canvas. Any thread: the pointer sampler of the brushes calls it.
    virtual bool GetPointerPosition(int& x, int& y) = 0;
    // A tool stroke holds the left button from the press to Enter: the window keeps the
    // pointer's events for the canvas meanwhile. Hosts without a pointer ignore it.
    virtual void SetToolButtonHeld(bool) {}
    // ==== the engine's dialogs ====
    virtual void OpenRenameWindow(const KVX_RenameRequest& request) = 0;
    // The rename window's edit field as the user left it.
    virtual std::string GetRenameWindowText() = 0;
    // The import window lets the user choose a file, starting from path (empty: its folder).
    virtual void ChooseImportFile(const std::string& path) = 0;
    // The export window opens, filled from the file manager's export options.
    virtual void OpenExportWindow() = 0;
    // ==== the layer window (display groups and paint layers), the display-group panel ====
    // Rebuilt from the layer and map managers.
    virtual void RebuildLayerWindow() = 0;
    virtual void RefreshDisplayGroupPanel() = 0;
    // The context menu of a layer entry, at the pointer: new layer, rename and delete (the
    // last two only while a layer is highlighted) and, for the map manager's stack, merging
    // the visible layers. Its entries send their layer events for that layer and stack.
    virtual void OpenLayerContextMenu(uint32_t layerGroupID, uint32_t layerID) = 0;
    // ==== the new-map window (map commands) ====
    virtual void OpenNewMapWindow(const KVX_NewMapRequest& request) = 0;
    virtual KVX_NewMapRequest GetNewMapWindowFields() = 0;
    virtual void CloseNewMapWindow() = 0;
    // ==== viewport panels ====
    // Panels, gauges, edit fields and widgets are named by the ids the window gives them;
    // an id that names none of the kind answers 0 or false and a request on it does nothing.
    // A host without them (the null host, a window not yet built) keeps these answers.
    // The id of the viewport a panel shows; 0 when panelID is no viewport panel.
    virtual uint32_t GetViewportPanelViewport(uint32_t /*panelID*/) { return 0; }
    // The panel of the current viewport, and the panel that shows a viewport; 0 for none.
    virtual uint32_t GetCurrentViewportPanel() { return 0; }
    virtual uint32_t FindViewportPanel(uint32_t /*viewportID*/) { return 0; }
    // An outline flash of the panel; a flash of its two frames.
    virtual void FlashViewportPanel(uint32_t /*panelID*/) {}
    virtual void FlashViewportPanelFrames(uint32_t /*panelID*/) {}
    virtual void BringViewportPanelToFront(uint32_t /*panelID*/) {}
    virtual void SendViewportPanelToBack(uint32_t /*panelID*/) {}
    // The panel that fills the viewport area; 0 while the panels are tiled.
    // ForgetMaximizedPanel clears it as SetMaximizedPanel(0) does.
    virtual uint32_t GetMaximizedPanel() { return 0; }
    virtual void SetMaximizedPanel(uint32_t /*panelID*/) {}
    virtual void CloseViewportPanelMenu(uint32_t /*panelID*/) {}
    // The engine window lays out its panels again.
    virtual void RelayoutEngineWindow() {}
    // A pixel of the panel (x right, y down from its top left) in its viewport's
    // coordinates (x and y in -1..1, y up); false for no panel.
    virtual bool ViewportPanelPointToViewport(uint32_t /*panelID*/, int32_t /*x*/, int32_t /*y*/, float* /*out*/)
    {
        return false;
    }
    // ==== gauges, edit fields and the pressed widget ====
    virtual bool GetGauge(uint32_t /*gaugeID*/, KVX_GaugeInfo& /*out*/) { return false; }
    virtual void SetGaugeRange(uint32_t /*gaugeID*/, float /*min*/, float /*max*/) {}
    virtual void SetGaugeText(uint32_t /*gaugeID*/, const std::string& /*text*/) {}
    virtual bool GetEditFieldValue(uint32_t /*fieldID*/, double& /*value*/) { return false; }
    // The value, kept to the field's limits, and the text shown unless the limits changed
    // the value.
    virtual void SetEditFieldValueAndText(uint32_t /*fieldID*/, double /*value*/, const std::string& /*text*/) {}
    virtual void SetEditFieldTextColour(uint32_t /*fieldID*/, float /*r*/, float /*g*/, float /*b*/) {}
    // The widget a mouse button is held on; 0 for none.
    virtual uint32_t GetPressedWidget() { return 0; }
};

// No screen, no window: remembers the callbacks, the idle slot and counts the requests.
class KVX_NullWindowHost : public KVX_WindowHost {
public:
    int GetScreenWidth() override { return ScreenWidth; }
    int GetScreenHeight() override { return ScreenHeight; }
    void PlaceWindow(int x, int y, int width, int height, const char* title) override;
    void InstallCallbacks(const KVX_HostCallbacks& callbacks) override;
    void SetIdleCB(KVX_IdleFn idle) override { Callbacks.Idle = idle; }
    KVX_IdleFn GetIdleCB() override { return Callbacks.Idle; }
    void ShowArrowCursor() override { ++ArrowCursorRequests; }
    void HideCursor() override { ++HideCursorRequests; }
    void RequestRedraw() override { ++RedrawRequests; }
    void ForgetMaximizedPanel() override { ++MaximizedPanelResets; }
    void ShowMainFrame(bool show) override { MainFrameShown = show; }
    void SetMainFrameTitle(const char* title) override { MainFrameTitle = title ? title : ""; }
    int GetCanvasWidth() override { return CanvasWidth; }
    int GetCanvasHeight() override { return CanvasHeight; }
    void SwapCanvasBuffers() override { ++CanvasSwaps; }
    bool GetPointerPosition(int& x, int& y) override
    {
        x = PointerX;
        y = PointerY;
        return CanvasWidth > 0;
    }
    void SetToolButtonHeld(bool held) override { ToolButtonHeld = held; }
    void OpenRenameWindow(const KVX_RenameRequest& request) override
    {
        RenameRequests.push_back(request);
        RenameText = request.Text;
    }
    std::string GetRenameWindowText() override { return RenameText; }
    void ChooseImportFile(const std::string& path) override { ImportChoices.push_back(path); }
    void OpenExportWindow() override { ++ExportWindowOpens; }
    void RebuildLayerWindow() override { ++LayerWindowRebuilds; }
    void RefreshDisplayGroupPanel() override { ++DisplayGroupPanelRefreshes; }
    void OpenLayerContextMenu(uint32_t layerGroupID, uint32_t layerID) override
    {
        LayerMenus.push_back({layerGroupID, layerID});
    }
    // ==== the new-map window (map commands) ====
    void OpenNewMapWindow(const KVX_NewMapRequest& request) override
    {
        NewMapRequests.push_back(request);
        NewMapFields = request;
        NewMapWindowOpen = true;
    }
    KVX_NewMapRequest GetNewMapWindowFields() override { return NewMapFields; }
    void CloseNewMapWindow() override { NewMapWindowOpen = false; }

    int ScreenWidth = 0;
    int ScreenHeight = 0;
    KVX_HostCallbacks Callbacks;
    int WindowX = 0, WindowY = 0, WindowWidth = 0, WindowHeight = 0;
    std::string WindowTitle;
    int ArrowCursorRequests = 0;
    int HideCursorRequests = 0;
    int RedrawRequests = 0;
    int MaximizedPanelResets = 0;
    bool MainFrameShown = false;
    std::string MainFrameTitle;
    int CanvasWidth = 0;
    int CanvasHeight = 0;
    int CanvasSwaps = 0;
    int PointerX = 0, PointerY = 0;
    bool ToolButtonHeld = false;
    std::vector<KVX_RenameRequest> RenameRequests;
    std::string RenameText; // what GetRenameWindowText answers; a test may type into it
    std::vector<std::string> ImportChoices;
    int ExportWindowOpens = 0;
    int LayerWindowRebuilds = 0;
    int DisplayGroupPanelRefreshes = 0;
    struct LayerMenuRequest {
        uint32_t LayerGroupID;
        uint32_t LayerID;
    };
    std::vector<LayerMenuRequest> LayerMenus;
    // ==== the new-map window (map commands) ====
    std::vector<KVX_NewMapRequest> NewMapRequests;
    KVX_NewMapRequest NewMapFields; // what GetNewMapWindowFields answers; a test may type into it
    bool NewMapWindowOpen = false;
};

// Not owned; null restores the built-in null host.
void SetWindowHost(KVX_WindowHost* host);
KVX_WindowHost& GetWindowHost();

// The engine's calls, through the installed host.
int GetScreenWidth();
int GetScreenHeight();
void SetIdleCB(KVX_IdleFn idle);
KVX_IdleFn GetIdleCB();
void ShowArrowCursor();
// The engine window hides no cursor: there is no hidden state to clear.
inline void ClearCursorHiddenFlag() {}
void RequestRedraw();
void ForgetMaximizedPanel();
void ShowMainFrame(bool show);
void SetMainFrameTitle(const char* title);
int GetCanvasWidth();
int GetCanvasHeight();
void SwapCanvasBuffers();
bool GetPointerPosition(int& x, int& y);

// ==== the engine window ====
// The tool window's fixed panels, in the order of their state bytes.
enum KVX_PanelState {
    PanelPaintChannels,
    PanelTablet,
    PanelMouseWheel,
    PanelBrushControl,
    PanelFifth,
    PanelSixth,
    PanelMirrorAndSymmetry,
    PanelStateCount
};

// What the engine's commands ask of the engine window (engine_gui/): its side pages, menus,
// strips, panels, pop-ups and dialogs, so that they name no window class. The engine window
// serves it (engine_gui/dialogs/EngineDialogs.cpp) from the application's GUI object at each
// request; without that object or its window, as in the built-in default, every request does
// nothing and answers false. GUI thread only.
class KVX_EngineWindow {
public:
    // The side panel's pages.
    static constexpr int ToolWindowPage = 0;
    static constexpr int ManagerTreesPage = 1;
    static constexpr int MapsPage = 2;
    // The brush controls of the tool strip that can draw the eye.
    enum class BrushControl { PrimarySwatch, SecondarySwatch, BrushImage };

    virtual ~KVX_EngineWindow();
    // Whether the window is built.
    virtual bool IsBuilt() { return false; }
    virtual void UpdateLayout() {}
    // The splash window shown or hidden.
    virtual void ShowSplashWindow() {}
    virtual void HideSplashWindow() {}
    virtual void ShowHint(const char* /*text*/) {}
    // The side panel shows that page, laid out at once; with flash, a tab not shown before
    // flashes.
    virtual void ShowSidePage(int /*page*/, bool /*flash*/) {}
    // The menu whose opening posted openEvent, rebuilt from the scene.
    virtual void RebuildOpenedMenu(int32_t /*openEvent*/) {}
    virtual void BuildToolStrip() {}
    virtual void BuildWorkModeTabs() {}
    virtual void RebuildToolMenus() {}
    virtual void RefreshToolWindow() {}
    virtual void RefreshMaterialEditors() {}
    // The object manager panel and, with libraries, both library pop-ups anew.
    virtual void RebuildSceneTree(bool /*libraries*/) {}
    virtual void RebuildMapsPanel() {}
    virtual void FlashMessageWindow() {}
    virtual void FlashBrushControl(BrushControl) {}
    // The two close-button pop-ups hidden and the window redrawn; false without the window.
    virtual bool HideCloseButtonPopups() { return false; }
    // The brush shape (shapes) or brush image library pop-up above its button; false without
    // the window.
    virtual bool ShowLibraryPopup(bool /*shapes*/) { return false; }
    virtual void HideLibraryPopups() {}
    // The export window follows the chosen format, the import window its options.
    virtual void ExportFormatChanged() {}
    virtual void ImportOptionsChanged() {}
    virtual void OpenCR2ExportWindow() {}
    virtual void HideCR2ExportWindow() {}
    virtual void OpenOptionsWindow() {}
    // The render options window for the widget nodeID, else for the current viewport's
    // panel; false when neither is there.
    virtual bool OpenRenderOptionsWindow(uint32_t /*nodeID*/) { return false; }
    // A fixed panel of the tool window flips between collapsed and open, or opens, at the
    // window's next build; false without the GUI object.
    virtual bool ToggleToolPanel(KVX_PanelState) { return false; }
    virtual void OpenToolPanel(KVX_PanelState) {}
    // The "Groups" folder row of the object panel opened.
    virtual void OpenGroupsFolder() {}
};

// Not owned; null restores the built-in default.
void SetEngineWindow(KVX_EngineWindow* window);
KVX_EngineWindow& GetEngineWindow();
