#pragma once
// The engine main window: the widget master that fills the shell's canvas. The four
// viewport panels cover it and are drawn in front every frame; behind them the engine's own
// menu bar, strips, side panel, message window and pop-ups are built and laid out. Its
// host callbacks (KVX_HostCallbacks.cpp) are the guarded doors through which every input
// of the shell enters the widget tree and the event pump.
//
// Which main window: this is the engine's, a widget tree drawn with OpenGL and no window of
// the system. The shell's main frame (KVX::GUI::MainWindow, gui/MainWindow.h) is the
// wxWidgets frame around it: the frame holds the canvas this window draws into and drives
// it through the host callback table; this window reaches the frame through the host seams
// (host/), which the shell serves.
//
// Map of this file:
//   the splash window
//   the window
//   build and layout
//   viewport panels
//   frames and idle work
//   input
//   message window
//   menus
//   Maps menu                     KVX_MapsMenu.cpp
//   tool strip and mode tabs      KVX_ToolStrip.cpp
//   tool window and tool menus    KVX_ToolOptionPanel.cpp
//   tile preset hotkeys           KVX_TilePresetHotkeys.cpp
//   fields
#include "foundation/KVX_Manager.h"
#include "foundation/WEMList.h"
#include "tgui/TGui_Master.h"
#include "tgui/TGui_Window.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

struct KVX_GaugeInfo;
class KVX_ColorSelectionNode;
class KVX_GL_Texture;
class KVX_Layer;
class KVX_CR2ExportWindow;
class KVX_EngineDialog;
class KVX_EngineWindow;
class KVX_ExportWindow;
class KVX_ImportWindow;
class KVX_LayerWindow;
class KVX_BrushTextureManagerNode;
class KVX_MapsNode;
class KVX_ObjectManagerNode;
class KVX_SingleMaterialEditorWindow;
class KVX_NewMapWindow;
class KVX_OptionsWindow;
class KVX_RenameWindow;
class KVX_RenderOptionsWindow;
struct KVX_NewMapRequest;
struct KVX_RenameRequest;
class KVX_ToolList;
class KVX_ToolWindow;
class KVX_Viewport;
class KVX_ViewportPanel;
class TGui_Button;
class TGui_Menu;
class TGui_MenuBar;

// ==== the splash window ====

// The splash screen's window: it always stays inside its parent, and closing it releases
// its picture's GL texture.
class KVX_SplashScreenWindow : public TGui_Window {
public:
    explicit KVX_SplashScreenWindow(TGui_Node* parent = nullptr) : TGui_Window(parent) {}
    void UpdateLayout() override;
    void Hide() override;
};

// A message that arrived while a frame was drawn; shown after it. Kind: 0 status,
// 1 warning, 2 numbered text, 3 details, 4 the message list emptied.
struct KVX_PendingMessage {
    static constexpr int32_t ClearKind = 4;
    std::string Text;
    int32_t Number = 0;
    int32_t Kind = 0;
};

// ==== the window ====

class KVX_MainWindow : public TGui_BlankApp,
                       public KVX_ToolManager_Aware,
                       public KVX_ViewportManager_Aware,
                       public KVX_CullingManager_Aware,
                       public KVX_SymmetryManager_Aware {
public:
    // The side panel's three pages.
    static constexpr int ToolWindowPage = 0;
    static constexpr int ManagerTreesPage = 1;
    static constexpr int MapsPage = 2;
    static constexpr int PanelCount = 4;
    // The message window and the layer window start this far above the bottom edge.
    static constexpr int BottomPanelOffset = 130;
    // Lines MessageList keeps after the idle tick.
    static constexpr int MessageLinesKept = 40;

    // Builds the whole tree (Build). host null: the installed window host.
    KVX_MainWindow(KVX_ToolManager* tools, KVX_ViewportManager* views, KVX_CullingManager* culling,
                   KVX_SymmetryManager* symmetry, KVX_WindowHost* host = nullptr);
    ~KVX_MainWindow() override;

    // Every host slot, routed through the guarded callbacks to this window; the window
    // becomes the one the callbacks reach.
    void InstallCallbacks() override;

    // ==== build and layout ====
    void UpdateLayout() override;
    void UpdatePlacement() override {}
    void Draw() override;
    bool AddDrawKey(TGui_FrameKey& key) override;
    void ShowHint(TGui_Node* node, const char* text) override;
    void Idle() override;
    void OnMouseButton(int button, int state, int x, int y) override;
    void OnMouseDrag(int x, int y) override;
    // The splash picture "SplashScreen-VelvoraPrism" in a hidden window (events 1011 and
    // 12023 show it, 12024 hides it).
    void BuildSplashWindow();
    void ShowSplashWindow();
    void HideSplashWindow();
    KVX_SplashScreenWindow* GetSplashWindow() const { return SplashWindow; }

    // ==== viewport panels ====
    // Places and shows the panels by the viewport configuration and the maximised panel;
    // the viewports' rectangles and shown flags follow.
    void ArrangeViewportPanels();
    KVX_ViewportPanel* GetViewportPanel(int index) const;
    KVX_ViewportPanel* FindViewportPanel(const KVX_Viewport* viewport) const;
    KVX_ViewportPanel* GetCurrentViewportPanel() const;
    // Tells the viewport manager which viewport's panel is under the pointer and which one
    // holds the press (-1 for none).
    void RecordPointerViewports();
    // The panel shown alone over the viewport area, null while the panels are arranged.
    KVX_ViewportPanel* GetMaximizedPanel() const;
    void SetMaximizedPanel(KVX_ViewportPanel* panel);
    // A new viewport layout: no panel fills the area any more.
    void ForgetMaximizedPanel() { SetMaximizedPanel(nullptr); }
    TGui_Node* GetViewportFiller() const { return ViewportFiller; }
    void HideLockIcon();
    TGui_Node* GetLockIcon() const { return LockIcon; }

    // ==== frames and idle work ====
    // One frame: the panels in front, the tree drawn and swapped, the pending messages.
    void DisplayCB();
    // The four panels and the filler in front of every other widget (behind them with
    // EmbeddedInShell off): a press anywhere reaches a panel or the filler.
    void BringPanelsToFront();
    // Whether a frame is due (15 per second, 60 while a node is pressed); when not, sleeps
    // 1 ms and asks for another repaint.
    bool FrameDue();
    // The interval a frame waits for now, in seconds.
    double FrameInterval();
    // Seconds until FrameDue finds a frame due (0: now).
    double FrameDueIn();

    // ==== input ====
    // A double click at canvas (x, y): pop-ups it lies outside of close first.
    void DoubleClick(int x, int y);
    // Pop-ups that do not hold (x, y) strictly inside are hidden.
    void HidePopupsOutside(int x, int y);

    // ==== message window ====
    // Writes text into list as word-wrapped lines (the status marker before the first),
    // cleared first when asked; a status line that only differs from the newest line in its
    // last word replaces it. event -1: not clickable.
    void AddMessage(TGui_Node* list, const char* text, bool marker, bool clear, bool highlight, int32_t event);
    // The messages queued during the frame, handed to the message centre by kind.
    void FlushPendingMessages();
    // Queues a message for after the frame.
    void QueueMessage(const char* text, int32_t number, int32_t kind);
    size_t GetPendingMessageCount();
    TGui_Window* GetMessageWindow() const { return MessageWindow; }
    TGui_Node* GetMessageList() const { return MessageList; }
    TGui_Node* GetHintList() const { return HintList; }
    // The lines of a list, top first, as their texts.
    static std::vector<std::string> LinesOf(TGui_Node* list);

    // ==== menus ====
    void BuildMenus();
    // The menu whose opening posted openEvent (1005 Edit, 12006 to 12013 the scene's kinds)
    // rebuilt from the scene as it is now; false for another event.
    bool RebuildOpenedMenu(int32_t openEvent);
    void BuildEditMenu();
    void BuildObjectsMenu();
    void BuildSelectMenu(bool withEditItems);
    void BuildMorphsMenu();
    void BuildMaterialsMenu();
    void BuildGroupsMenu();
    void BuildDisplayGroupsMenu();
    void BuildViewportsMenu();
    // The Maps menu anew (its open event 12011): the items that act on maps are enabled only
    // while a map of the map tree is highlighted.
    void RebuildMapsMenu();
    // The right click of the maps panel and its thumbnails (IDParameters[1] the map, 0 for
    // the panel): an unselected map is selected first, then the Maps menu pops up at the
    // pointer. False without the clicked node.
    static bool ShowMapsMenuAtPointer(WEMEvent* event);

    // ==== the scene tree and the libraries (KVX_SceneTreeWindows.cpp) ====
    // The "Materials" and "Groups" rows' toggles: the target's collapsed flag flips, 12022.
    static bool ToggleFolderState(WEMEvent* event);
    // The material and group rows' right clicks: the menu refilled at the pointer.
    static bool ShowMaterialsMenu(WEMEvent* event);
    static bool ShowGroupsMenu(WEMEvent* event);
    // The open (not delete-pending) editor of that material; null when none.
    KVX_SingleMaterialEditorWindow* FindMaterialEditor(uint32_t materialID) const;
    // Every open editor rebuilds its rows (12016, 12017).
    void RefreshMaterialEditors();
    // The object manager panel and, with libraries, both library pop-ups anew.
    void RebuildSceneTree(bool libraries);
    // A library pop-up shown above its strip button (14003 shapes, 14004 images); hidden.
    void ShowLibraryPopup(bool shapes);
    void HideLibraryPopups();
    void BuildLibraryPopups();
    TGui_MenuBar* GetEngineMenuBar() const { return EngineMenuBar; }
    // The menus by their titles' order, then the kind menus; null before BuildMenus.
    TGui_Menu* FileMenu = nullptr;
    TGui_Menu* EditMenu = nullptr;
    TGui_Menu* ViewportsMenu = nullptr;
    TGui_Menu* HelpMenu = nullptr;
    TGui_Menu* ObjectsMenu = nullptr;
    TGui_Menu* SelectMenu = nullptr;
    TGui_Menu* MorphsMenu = nullptr;
    TGui_Menu* MapsMenu = nullptr;
    TGui_Menu* DisplayGroupsMenu = nullptr;
    TGui_Menu* DisplayGroupOperationsMenu = nullptr;
    TGui_Menu* MaterialsMenu = nullptr;
    TGui_Menu* GroupsMenu = nullptr;
    TGui_Menu* ConfigurationMenu = nullptr;
    TGui_Menu* DisplayModeMenu = nullptr;
    TGui_Menu* ShadingOptionsMenu = nullptr;
    TGui_Menu* FramingMenu = nullptr;
    TGui_Menu* GeneralMenu = nullptr;

    // ==== tool strip and mode tabs (KVX_ToolStrip.cpp) ====
    // The strip anew from the tool lists and the work mode: the link button, the tool
    // buttons in two columns, the view buttons, the Utilities button and the three brush
    // controls at the bottom (placed by the layout).
    void BuildToolStrip();
    // The Paint and Morph tabs; the work mode's tab drawn flat.
    void BuildWorkModeTabs();
    // Kept for the layout; null before the first BuildToolStrip.
    TGui_Button* BrushShapeButton = nullptr;
    TGui_Button* BrushImageButton = nullptr;
    KVX_ColorSelectionNode* ColorSelection = nullptr;
    TGui_Button* UtilitiesButton = nullptr;

    // ==== tool window and tool menus (KVX_ToolOptionPanel.cpp) ====
    // The current tool's options into target (emptied first): the tool selector, one
    // control per option, then, withPanels, the tool window's five fixed panels.
    void BuildToolOptions(TGui_Node* target, bool withPanels);
    // The tool window rebuilt with its panels; the Tool tab shows the current tool's icon.
    void RefreshToolWindow();
    // One item per entry of list (a divider for a separator), each choosing its tool
    // through the list's tool-choice handler; a disabled tool's item is greyed. Returns the
    // list's tool-choice handler (null for a list of no tool group).
    WEMEventHandler FillToolMenu(TGui_Menu* menu, KVX_ToolList* list);
    // The four tool menus and the channel list, from the tool lists and the current mesh.
    void RebuildToolMenus();
    // Filled by RebuildToolMenus.
    TGui_Menu* SelectionToolsMenu = nullptr;
    TGui_Menu* DeformationToolsMenu = nullptr;
    TGui_Menu* UtilityToolsMenu = nullptr;
    TGui_Menu* PaintToolsMenu = nullptr;
    TGui_Menu* ChannelList = nullptr;
    // The controls of the fixed panels the window keeps, by id (0: not built now); the
    // option panel clears them and the panels set them while they build.
    struct FixedPanelControls {
        uint32_t BrushControl = 0;
        uint32_t PaintChannels = 0;
        uint32_t MirrorAndSymmetry = 0;
        uint32_t Tablet = 0;
        uint32_t MouseWheel = 0;
        uint32_t FalloffGauge = 0;
        uint32_t CutoffGauge = 0;
    } FixedPanels;

    // ==== tile preset hotkeys (KVX_TilePresetHotkeys.cpp) ====
    // Shift+Ctrl+Alt and a digit stores that tile preset (after a question), Shift+Ctrl
    // and a digit recalls it; the keys need exactly these modifiers.
    void AddTilePresetHotkeys();
    // Event 2 stores, 3 recalls preset IntParameters[0]; true when the key did its work.
    static bool OnTilePresetHotkey(WEMEvent* event);

    // ==== fields ====
    // The side page shown: the tab commands set it and ask for a relayout.
    int CurrentTab = ToolWindowPage;
    int BusyPhase = 0;
    // The tree's named nodes; children of the window (the tree owns them).
    TGui_Node* WorkModeStrip = nullptr;
    TGui_Node* ToolStrip = nullptr;
    TGui_Node* TabBar = nullptr;
    TGui_Node* TabButtons[3] = {};
    TGui_Node* TabMarker = nullptr;
    TGui_Node* RightPanel = nullptr;
    KVX_ToolWindow* ToolWindow = nullptr;
    KVX_ObjectManagerNode* ObjectManagerPanel = nullptr;
    KVX_MapsNode* MapsPanel = nullptr;
    KVX_BrushTextureManagerNode* BrushImageLibrary = nullptr;
    KVX_BrushTextureManagerNode* BrushShapeLibrary = nullptr;
    TGui_Node* CloseButtonPopups[2] = {};
    TGui_Node* ColumnPopups[2] = {};
    // The engine dialogs (engine_gui/dialogs/), filled by the rows of EngineDialogTable.
    KVX_LayerWindow* LayerWindow = nullptr;
    KVX_OptionsWindow* OptionsWindow = nullptr;
    KVX_NewMapWindow* NewMapWindow = nullptr;
    KVX_RenameWindow* RenameWindow = nullptr;
    KVX_RenderOptionsWindow* RenderOptionsWindow = nullptr;
    KVX_ExportWindow* ExportWindow = nullptr;
    KVX_ImportWindow* ImportWindow = nullptr;
    KVX_CR2ExportWindow* CR2ExportWindow = nullptr;

private:
    // The window the installed callbacks reach from now on.
    void MakeActive();
    void Build();
    void BuildDialogsAndPopups();
    void BuildMessageWindow();
    void LayoutRightPanel(int menuHeight);
    void LayoutMessageWindow();
    void HideBehindPanels();
    TGui_Node* ShownSidePage() const;
    void LayoutBrushControls();
    // The 32 x 32 pictures of the brush shape and brush image buttons, made anew with the
    // strip; null without a shape or an image.
    KVX_GL_Texture* MakeBrushShapePreview();
    KVX_GL_Texture* MakeBrushImagePreview();

    KVX_SplashScreenWindow* SplashWindow = nullptr;
    KVX_ViewportPanel* ViewportPanels[PanelCount] = {};
    uint32_t MaximizedPanelID = 0;
    TGui_Node* ViewportFiller = nullptr;
    TGui_Node* LockIcon = nullptr;
    TGui_MenuBar* EngineMenuBar = nullptr;
    TGui_Window* MessageWindow = nullptr;
    TGui_Node* MessageList = nullptr;
    TGui_Node* HintList = nullptr;
    int LastMessageWindowY = -1;
    WEMList<KVX_PendingMessage*> PendingMessages;
    std::unique_ptr<KVX_GL_Texture> BrushShapePreview;
    std::unique_ptr<KVX_GL_Texture> BrushImagePreview;
};

// The window the installed callbacks reach; null before InstallCallbacks and after the
// window went.
KVX_MainWindow* GetActiveMainWindow();

// The window host's viewport-panel requests, answered by the active main window (0 or
// nothing without one): panels and viewports by id.
namespace EnginePanels {
uint32_t PanelViewport(uint32_t panelID);
uint32_t CurrentPanel();
uint32_t PanelOfViewport(uint32_t viewportID);
void BringToFront(uint32_t panelID);
void SendToBack(uint32_t panelID);
uint32_t MaximizedPanel();
void SetMaximizedPanel(uint32_t panelID);
void Relayout();
// The panel's pixel (as the wheel reports it) in its viewport's normalised coordinates.
bool PointToViewport(uint32_t panelID, int32_t x, int32_t y, float* out);
// The panel's outline flash; the flash of its two frames, the panel and its header. A
// hidden panel is not flashed.
void Flash(uint32_t panelID);
void FlashFrames(uint32_t panelID);
// Closes the panel's orientation menu when it is open.
void CloseMenu(uint32_t panelID);
// The gauges, edit fields and pressed widget of the active window's own tree: an id of
// another kind, of a node of another tree or of a node being deleted names none (false, 0
// or nothing done), and so do the empty named nodes.
bool Gauge(uint32_t gaugeID, KVX_GaugeInfo& out);
// Non-finite limits, or a minimum above the maximum, leave the gauge as it is.
void SetGaugeRange(uint32_t gaugeID, float min, float max);
void SetGaugeText(uint32_t gaugeID, const std::string& text);
// The field's number within its limits; false for a text field.
bool EditFieldValue(uint32_t fieldID, double& value);
// A non-finite value leaves the field as it is.
void SetEditFieldValueAndText(uint32_t fieldID, double value, const std::string& text);
void SetEditFieldTextColour(uint32_t fieldID, float r, float g, float b);
uint32_t PressedWidget();
} // namespace EnginePanels

// One row of the engine dialog table: the dialog's name, and its factory, which builds the
// dialog as a child of the window and stores it in the window's member for it.
struct KVX_EngineDialogRow {
    const char* Name;
    KVX_EngineDialog* (*Build)(KVX_MainWindow& window);
    // The member the row fills; null before the build.
    KVX_EngineDialog* (*Member)(const KVX_MainWindow& window);
    // Escape hides the dialog while it shows.
    bool ClosesOnEscape;
};

// Every engine dialog, in the order BuildDialogsAndPopups builds them (EngineDialogs.cpp).
std::span<const KVX_EngineDialogRow> EngineDialogTable();
// What the engine's commands ask of the engine window (KVX_EngineWindow), answered by the
// application's GUI object and its window; the KVX_Gui constructor installs it.
KVX_EngineWindow& EngineWindowRequests();

namespace EngineDialogs {
// The window host's dialog requests, answered by the active main window's dialogs (nothing
// done, empty answers without one).
void OpenRenameWindow(const KVX_RenameRequest& request);
std::string RenameWindowText();
void OpenNewMapWindow(const KVX_NewMapRequest& request);
KVX_NewMapRequest NewMapWindowFields();
void CloseNewMapWindow();
// The layer window rebuilt; the map-layer menu of that stack at the pointer.
void RebuildLayerWindow();
void OpenLayerContextMenu(uint32_t layerGroupID, uint32_t layerID);
// The import window on path (empty: the file dialog) while the engine window shows its
// dialogs; inside the shell, or without a window, the file is imported at once.
void ChooseImportFile(const std::string& path);
// The export window, with a current object, while the engine window shows its dialogs.
void OpenExportWindow();
} // namespace EngineDialogs

// Whether an edit field of the active window has the keyboard focus: typed keys are text
// then, not hotkeys.
bool EngineEditFieldFocused();
// The modifier bits of the message centre's key states (TGuiShiftBit, ...).
int EngineModifierBits();
// The engine's share of the idle tick: the application's idle work (not while a node is
// pressed), its cleanup, the paging writer's pause and the undo lists' trimming.
void RunEngineIdleWork(bool nodePressed);

// The message centre's sinks and the busy title, installed by KVX_Gui::CreateMainWindow.
void InstallMessageSinks();
void RemoveMessageSinks();
// The numbered-text sink: queued while a frame draws or off the GUI thread, else a
// clickable red line at the top of the message list.
void NumberedTextSink(int32_t number, const char* text);
// The trace-line sink: texts holding "GGG-" (any case) only.
void TraceLineSink(const char* text);
// The busy indicator in the frame title ("%s-%s%s" while busy).
void BusyTitleTick();
// The message centre's clear: empties the message list (under the message lock), queued
// like a numbered text while a frame draws or off the GUI thread.
void ClearMessages();

// The shading toggles of a display layer into menu (cleared first when asked), each
// posting 8011 for its bit; greyed while the layer follows the main viewport, and always
// for the main viewport's own settings.
void LayerDisplayMenu(TGui_Menu* menu, KVX_Layer* layer, bool clear);

// Flashing of a replaced status line; on at start.
extern bool FlashOnRepeat;
