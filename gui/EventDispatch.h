#pragma once
// The named commands behind every button, menu entry and hotkey. The one dispatcher
// registers the command table (CommandTable.cpp) in a process-wide map; controls bind
// command records and run the record's handler directly, hotkeys run a command by name
// through ExecuteCommand. A right press on a bound control offers hotkey assignment and a
// help search for its command. GUI thread only.
//
// Map of this file:
//   records and the map
//   the dispatcher
//   handlers
//   binding controls
#include "gui/controls/KVXwxFloatEvent.h"

#include <wx/event.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class wxWindow;
class wxMenu;
class KVX_Tool;

namespace KVX::GUI {

class EventDispatch;

// ==== records and the map ====

using CommandHandler = void (EventDispatch::*)(wxCommandEvent&);

// How a table row hands its handler the row's value.
enum class RowValue : uint8_t {
    None,
    Variant, // the event's id becomes the value, so a control's KVX_ID still wins
    Fixed,   // the handler reads the value with RowArgument(), whatever the control says
};

enum class Guard : uint8_t { No, Yes, Partly };

// One row of the command table: its registration number, name, handler, guard and value.
// Waiting rows keep their name while their engine operation is not built; they do
// nothing, as a command integer naming nothing does.
// A row leaves out what it does not need: no guard, no value, not waiting.
struct CommandRow {
    int Number = 0;
    const char* Name = nullptr;
    CommandHandler Handler = nullptr;
    Guard Guarded = Guard::No;
    RowValue Kind = RowValue::None;
    int Value = 0;
    bool Waiting = false;
};

// The table in registration order.
const CommandRow* CommandTable();
size_t CommandTableSize();

struct EventCommand {
    EventCommand() = default;

    std::string name;
    CommandHandler handler = nullptr;
    wxEvtHandler* owner = nullptr;
    int id = -1;
    // The registered row of the name, when the name is registered.
    const CommandRow* row = nullptr;
};

// Name to record, exact and case-sensitive.
using CommandMap = std::map<std::string, EventCommand*>;
CommandMap& GetCommandMap();

// ==== the dispatcher ====

class EventDispatch : public wxEvtHandler {
public:
    EventDispatch();
    ~EventDispatch() override;
    EventDispatch(const EventDispatch&) = delete;
    EventDispatch& operator=(const EventDispatch&) = delete;

    // Fills the record; name keeps what follows the first "::" and is left empty.
    static EventCommand& MakeCommand(EventCommand& record, std::string& name, wxEvtHandler* owner,
                                     CommandHandler handler, int id);
    // False for a name not registered; otherwise runs it (value -1: the record's own id)
    // and answers true whatever the handler did. Exceptions reach the caller.
    bool ExecuteCommand(const std::string& name, int value);
    // A record's handler with its row's guard and value; what both paths run.
    void RunCommand(const EventCommand& record, wxCommandEvent& event);

    void ArmHotkeyForCommand(const std::string& label, const std::string& command, int value, bool refresh);
    void SearchHelpForControl(wxWindow* control);
    // The help search's address for a control (empty query: the help page).
    static std::string HelpSearchAddress(const std::string& query);

    bool commandsEnabled = true;
    int SuspendDepth = 0;

    // The control whose context menu is open, and its command integer.
    wxWindow* ContextControl = nullptr;
    int ContextValue = -1;
    // Shows the context menu over the control and returns when it closes; tests replace it
    // to pick an item (the real one runs the toolkit's modal popup).
    std::function<void(wxWindow* control, wxMenu& menu)> ShowContextMenu;

    // ==== handlers ====
    // The integer of the command: the source control's KVX_ID, else the event's id.
    static int CommandInteger(const wxCommandEvent& event);
    // The toggle rule: a control's check state, else (a hotkey) 15001 posted and !current.
    static bool ToggledValue(const wxCommandEvent& event, bool current);
    static bool HasSourceControl(const wxCommandEvent& event);
    // The value of the Fixed row being run.
    int RowArgument() const { return CurrentRowValue; }

    void DummyEvent(wxCommandEvent&) {}
    void ClickApplicationName(wxCommandEvent&);
    void CancelEverything(wxCommandEvent&);
    void SetActionPanelMode(wxCommandEvent&);
    void SetActionPanelModeAndRefresh(wxCommandEvent&);
    void SetActionPanelMode_CurrentToolShowPanel(wxCommandEvent&);
    void OnSelectSecondaryMenu(wxCommandEvent&);
    void ExitRequested(wxCommandEvent&);
    void ShowSplashScreen(wxCommandEvent&);
    void HideMenuFrame(wxCommandEvent&);
    void ToggleMenuFrame(wxCommandEvent&);
    void OnMainContextItemMenuSelected(wxCommandEvent&);
    void ArmHotkeyAssignment(wxCommandEvent&);
    void ToggleMessagesExpanded(wxCommandEvent&);
    void SetRescaleMenuFrame(wxCommandEvent&);
    void SetSemiTransparentMenu(wxCommandEvent&);
    void SetDoPromptforHotkeyAssignment(wxCommandEvent&);
    void DeleteHotkeys(wxCommandEvent&);
    void ResetAllHotkeys(wxCommandEvent&);

    void PerObjectOption(wxCommandEvent&);
    void SymmetryAxisSelected(wxCommandEvent&);
    void SymmetryEnabledChecked(wxCommandEvent&);
    void GetSymmetryOffsetFromSelectionPressed(wxCommandEvent&);
    void ManagerCommand(wxCommandEvent&);
    void ImageMapLayerBlendTypeSelected(wxCommandEvent&);
    void MaterialChannelMapSelected(wxCommandEvent&);
    void ShowLayersInManager(wxCommandEvent&);
    void NewProject(wxCommandEvent&);
    void Import(wxCommandEvent&);
    void OnExportTypeChanged(wxCommandEvent&);
    // Float-spin handlers bound without a name; the event carries the spin value.
    void ImageMapLayerStrengthChanged(wxCommandEvent&);
    void MaterialChannelStrengthChanged(wxCommandEvent&);
    void MaterialChannelOffsetChanged(wxCommandEvent&);
    void SymmetryOffsetChanged(wxCommandEvent&);
    void SymmetryPrecisionChanged(wxCommandEvent&);
    void MorphStrengthChanged(wxCommandEvent&);
    void MorphMinStrengthChanged(wxCommandEvent&);
    void MorphMaxStrengthChanged(wxCommandEvent&);
    static wxWindow* FindMorphStrengthSpinner(wxWindow* source);

    void ToolCheckBoxChecked(wxCommandEvent&);
    void ToolComboBoxSelected(wxCommandEvent&);
    void ToolButtonPressed(wxCommandEvent&);
    void ToolFloatValueChanged(wxCommandEvent&);
    void SetCurrentTool(wxCommandEvent&);
    void SelectNavigationTool(int index);
    void ToggleNavigationTool(wxCommandEvent&);
    void SwapBrushColors(wxCommandEvent&);
    void SetCurrentToolToPrevious(wxCommandEvent&);
    void SetToolToBrushTileSetup(wxCommandEvent&);
    void PaintingSwitch(wxCommandEvent&);
    void SetCullingMethod(wxCommandEvent&);
    void SetBrushAdjustmentMode(wxCommandEvent&);
    void BrushColorChanged(wxCommandEvent&);
    void LoadBrushShape(wxCommandEvent&);
    void ResetBrushShape(wxCommandEvent&);
    void LoadBrushImage(wxCommandEvent&);
    void ClearBrushImage(wxCommandEvent&);
    void PresetCommand(wxCommandEvent&);
    void UseToolPreset(wxCommandEvent&);
    void PresetStoreFlag(wxCommandEvent&);
    void FadeFalloffChanged(wxCommandEvent&);
    void FadeCutoffChanged(wxCommandEvent&);
    void TabletSensitivityChanged(wxCommandEvent&);
    void TabletCutoffChanged(wxCommandEvent&);
    void MouseWheelSensitivityChanged(wxCommandEvent&);
    // The general options page's value handlers; each writes the settings file.
    void UndoLimitChanged(wxCommandEvent&);
    void InterfaceBrightnessChanged(wxCommandEvent&);
    void LoadDefaultProjectChanged(wxCommandEvent&);

    void ChangeViewportSetup(wxCommandEvent&);
    void SetViewportHotSelection(wxCommandEvent&);
    void SetViewportBrushTile(wxCommandEvent&);
    void SetViewportResolutionVisualizer(wxCommandEvent&);
    void SetViewportQuickRender(wxCommandEvent&);
    void SetViewportDisplayTextureChannel(wxCommandEvent&);
    void SetViewportDisplayMode(wxCommandEvent&);
    void PostViewportEvent(wxCommandEvent&);
    void ToggleMaximizeViewport(wxCommandEvent&);
    void ViewportManagerCommand(wxCommandEvent&);
    void FrameViewport(wxCommandEvent&);
    void FrameViewport_All(wxCommandEvent&);
    void CentreViewport(wxCommandEvent&);
    void CentreViewport_All(wxCommandEvent&);
    void ZeroViewport(wxCommandEvent&);
    void ZeroViewport_All(wxCommandEvent&);
    void MoveViewport(wxCommandEvent&);
    void SetViewportShadingOption(wxCommandEvent&);
    void SetViewportLiveRefresh(wxCommandEvent&);
    void SetShowOrigin(wxCommandEvent&);
    void QuickRenderSwitch(wxCommandEvent&);
    void NavigationHistory(wxCommandEvent&);
    void UseViewportPreset(wxCommandEvent&);
    void QuickRenderQualityChanged(wxCommandEvent&);
    void QuickRenderGlobalDisplacementStrengthChanged(wxCommandEvent&);
    void QuickRenderGlobalBumpStrengthChanged(wxCommandEvent&);

    void ClickWebLink(wxCommandEvent&);
    void CheckForUpdates(wxCommandEvent&);

private:
    void RegisterTable();

    int CurrentRowValue = -1;
};

// Turns commands off for its lifetime; nested guards count, so only the outermost one
// turns them back on.
class CommandSuspender {
public:
    explicit CommandSuspender(EventDispatch& dispatch);
    ~CommandSuspender();
    CommandSuspender(const CommandSuspender&) = delete;
    CommandSuspender& operator=(const CommandSuspender&) = delete;

private:
    EventDispatch& Dispatch;
};

// The application's dispatcher, or null outside the program.
EventDispatch* GetDispatcher();
// The secondary menu of the tool list holding the current tool (1000 for none).
int GetToolSecondaryMenu();

// The float a float-spin event carries (a plain command event carries none: NaN).
float FloatOf(const wxCommandEvent& event);

// Where the update start copies and starts the launcher. Returns false, with a warning
// line, when the launcher is missing, the copy fails or differs from the source, or it
// cannot be started.
bool StartLauncherForUpdate(const std::string& launcherPath, const std::string& mainFolder);
// "DO_UPDATE", "MAIN_PATH", the folder in quotes with '/' for '\'.
std::vector<std::string> LauncherUpdateArguments(const std::string& mainFolder);
// The launcher's copy: the private temporary folder given, with one separator.
std::string LauncherCopyPath(const std::string& tempFolder);

// ==== binding controls ====

// What a control runs when its event comes: a record's handler (CommandHandlerFor) or a
// page's own. Empty: the control is not bound.
using ControlHandler = std::function<void(wxCommandEvent&)>;
// The record's handler on the dispatcher, exceptions reported instead of thrown into the
// toolkit's loop; empty when the record has no handler or no owner.
ControlHandler CommandHandlerFor(const EventCommand& command);
// The record's handler once, as a bound control runs it.
void RunBoundCommand(const EventCommand& command, wxCommandEvent& event);
// The window's event of that type runs the handler (nothing for an empty one). A mouse
// event type reaches it as a command event whose object is the window.
void BindControlHandler(wxWindow* window, wxEventType type, const ControlHandler& handler);
// A popup menu of the shell over the control (at x, y of the control, or at the pointer for
// -1), returning when it closes; the dispatcher's ShowContextMenu stands in when set.
// Discarded windows outlive it.
void PopupShellMenu(wxWindow* control, wxMenu& menu, int x = -1, int y = -1);

// The control's event of that type runs the record (exceptions reported, not thrown into
// the toolkit's loop); the command name goes on the control for the context menu.
void BindCommand(wxWindow* window, wxEventType type, const EventCommand& command);
// "CALLBACK_NAME" and the right press that opens the command's context menu, for a record
// with a handler and an owner.
void AttachCommandName(wxWindow* window, const EventCommand& command);
// The same for any command name.
void AttachHotkeyMenu(wxWindow* window, const std::string& command);
// A record of a registered name owned by the dispatcher; null owner when there is none.
EventCommand CommandFor(const char* name, int id = -1);
// A record without a name for a handler of the dispatcher that no command names (the
// float-spin value handlers); null owner when there is no dispatcher.
EventCommand HandlerCommand(CommandHandler handler, int id = -1);

} // namespace KVX::GUI
