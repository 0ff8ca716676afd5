// Map of this file:
//   registry         records, the map, registration, running a command
//   conventions      command integer, toggle rule, suspender, shared helpers
//   context menu     the right press on a bound control, hotkey assignment, help search
//   binding          controls bound to records
#include "gui/EventDispatch.h"

#include "core/KVX_Application.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThingy.h"
#include "gui/CommandOps.h"
#include "gui/KVX_WX_App.h"
#include "gui/WindowProperties.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <wx/menu.h>
#include <wx/window.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace KVX::GUI {

namespace {

constexpr int AssignHotkeyItem = 1;
constexpr int SearchHelpItem = 2;
constexpr int AssignHotkeyTextID = 1775;
constexpr int SearchHelpTextID = 1781;
constexpr int ArmedPromptTextID = 1771;
constexpr int ArmedShortTextID = 1772;
constexpr int ArmedItemPromptTextID = 1773;
constexpr int ArmedItemShortTextID = 1774;
constexpr int HelpPageTextID = 251;
constexpr int HomePageTextID = 556;

// A linear search that returns the first row of that name, or null. If two rows share a name, the
// later one is not found here, which is why RegisterTable sets the row itself.
const CommandRow* FindRow(const std::string& name)
{
    const CommandRow* rows = CommandTable();
    for (size_t i = 0; i < CommandTableSize(); ++i)
        if (name == rows[i].Name) return &rows[i];
    return nullptr;
}

// The records of the registered commands live to the end of the process, as the map's
// readers (bound controls, hotkeys) may outlive the dispatcher's owner.
std::vector<EventCommand>& RegisteredRecords()
{
    // Allocated once and deliberately never deleted, so no static destructor can free records that
    // the map still points to at exit.
    static auto* records = new std::vector<EventCommand>;
    return *records;
}

EventDispatch* g_dispatch = nullptr;

} // namespace

// ==== registry ====

CommandMap& GetCommandMap()
{
    static CommandMap map;
    return map;
}

EventDispatch* GetDispatcher()
{
    return g_dispatch;
}

// Fills a record from a name that may carry a class prefix: "EventDispatch::FrameViewport" is
// stored as "FrameViewport", and a name without "::" is stored whole. The caller's string is
// emptied, so it must not be read afterwards.
EventCommand& EventDispatch::MakeCommand(EventCommand& record, std::string& name, wxEvtHandler* owner,
                                         CommandHandler handler, int id)
{
    const size_t separator = name.find("::");
    record.name = separator == std::string::npos ? name : name.substr(separator + 2);
    name.clear();
    record.handler = handler;
    record.owner = owner;
    record.id = id;
    const CommandRow* row = FindRow(record.name);
    // The row is linked only if it names the same handler. A record that reuses a table name with
    // a different handler would otherwise inherit that row's guard and value.
    record.row = row && row->Handler == handler ? row : nullptr;
    return record;
}

EventDispatch::EventDispatch()
{
    commandsEnabled = true;
    // The first dispatcher alive becomes the global one and a later one does not replace it. The
    // destructor clears the pointer only if it belongs to the object being destroyed.
    if (!g_dispatch) g_dispatch = this;
    RegisterTable();
}

EventDispatch::~EventDispatch()
{
    if (g_dispatch == this) g_dispatch = nullptr;
}

// Rebuilds the records and the map from the command table, with this dispatcher as owner. The
// vector gets its full size before any address is taken, because the map stores pointers into it
// and a later growth would leave them dangling.
void EventDispatch::RegisterTable()
{
    std::vector<EventCommand>& records = RegisteredRecords();
    records.clear();
    records.resize(CommandTableSize());
    CommandMap& map = GetCommandMap();
    map.clear();
    const CommandRow* rows = CommandTable();
    for (size_t i = 0; i < CommandTableSize(); ++i) {
        std::string name = rows[i].Name;
        MakeCommand(records[i], name, this, rows[i].Handler, -1);
        // Overrides the lookup by name done in MakeCommand, so each record keeps its own row even
        // where names or handlers repeat.
        records[i].row = &rows[i];
        map[records[i].name] = &records[i];
    }
}

// Runs a command by name without a control, as a hotkey does. The result says only that the name
// is registered: it is true even when RunCommand then holds the command back.
bool EventDispatch::ExecuteCommand(const std::string& name, int value)
{
    const CommandMap& map = GetCommandMap();
    const auto found = map.find(name);
    if (found == map.end()) return false;
    const EventCommand& record = *found->second;
    wxCommandEvent event(wxEVT_NULL, 0);
    // The value -1 means "none given" and falls back to the record's own id, which RegisterTable
    // also sets to -1. Handlers that need an integer therefore see -1 and refuse it.
    event.SetId(value == -1 ? record.id : value);
    RunCommand(record, event);
    return true;
}

void EventDispatch::RunCommand(const EventCommand& record, wxCommandEvent& event)
{
    if (!record.handler) return;
    const CommandRow* row = record.row;
    // The row decides before the handler sees anything. A guarded command is dropped while
    // commands are suspended, and a waiting one is always dropped. A Variant row puts its value in
    // the event's id, where CommandInteger looks; a Fixed row stores it in CurrentRowValue. A
    // record without a row skips all this and runs at once.
    if (row) {
        if (row->Guarded == Guard::Yes && !commandsEnabled) return;
        if (row->Waiting) return;
        if (row->Kind == RowValue::Variant) event.SetId(row->Value);
        if (row->Kind == RowValue::Fixed) CurrentRowValue = row->Value;
    }
    (this->*record.handler)(event);
}

// ==== conventions ====

bool EventDispatch::HasSourceControl(const wxCommandEvent& event)
{
    return dynamic_cast<wxWindow*>(event.GetEventObject()) != nullptr;
}

int EventDispatch::CommandInteger(const wxCommandEvent& event)
{
    return GetWindowID(event);
}

// The rule for on/off commands. An event from a control already carries the new state, so that is
// taken as it is. A hotkey has no state, so the current value is inverted and a refresh of the
// panels is posted to bring their controls in line.
bool EventDispatch::ToggledValue(const wxCommandEvent& event, bool current)
{
    if (HasSourceControl(event)) return event.GetInt() != 0;
    PostEventID(RefreshAllPanelsEvent);
    return !current;
}

float FloatOf(const wxCommandEvent& event)
{
    if (const auto* spin = dynamic_cast<const KVXwxFloatEvent*>(&event)) return spin->GetFloatValue();
    // NaN marks an event that carries no float. Callers have to test for it, since every ordered
    // comparison with NaN is false.
    return std::numeric_limits<float>::quiet_NaN();
}

// Suspends guarded commands for its lifetime. The depth counter lets suspenders nest: with two
// alive, the end of the inner one brings the depth from 2 to 1 and commands stay off until the
// outer one ends.
CommandSuspender::CommandSuspender(EventDispatch& dispatch) : Dispatch(dispatch)
{
    ++Dispatch.SuspendDepth;
    Dispatch.commandsEnabled = false;
}

CommandSuspender::~CommandSuspender()
{
    if (--Dispatch.SuspendDepth <= 0) {
        Dispatch.SuspendDepth = 0;
        Dispatch.commandsEnabled = true;
    }
}

KVX_WorkerManager* Managers()
{
    return GetManagers();
}

KVX_Application* Application()
{
    return GetApplication();
}

int SecondaryMenuOfToolList(const char* listName)
{
    static constexpr struct {
        const char* Name;
        int Menu;
    } menus[] = {
        {"Navigate & Transform Tools", 1005}, {"Transformation Tools", 1006}, {"Paint Tools", 1007},
        {"Deformation Tools", 1008},          {"Selection Tools", 1009},      {"Utility Tools", 1010},
    };
    if (!listName) return NoSecondaryMenu;
    for (const auto& entry : menus)
        if (std::strcmp(listName, entry.Name) == 0) return entry.Menu;
    return NoSecondaryMenu;
}

int GetToolSecondaryMenu()
{
    KVX_WorkerManager* managers = Managers();
    KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    KVX_Tool* tool = tools ? tools->GetCurrentTool() : nullptr;
    if (!tool || !tool->OwnerList) return NoSecondaryMenu;
    return SecondaryMenuOfToolList(tool->OwnerList->GetName());
}

void RefreshAll()
{
    if (KVX_WX_App* app = GetApp()) app->RefreshAll();
}

void RefreshActionPanel()
{
    if (KVX_WX_App* app = GetApp()) app->RefreshActionPanel();
}

void RefuseCommandInteger(const char* command, int value)
{
    WEMSystem().ShowStatus("%s: %d is not one of its values", command, value);
}

// ==== context menu ====

void EventDispatch::ArmHotkeyAssignment(wxCommandEvent& event)
{
    auto* control = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!control) return;
    wxMenu menu;
    menu.Append(AssignHotkeyItem, wxString::FromUTF8(UIText(AssignHotkeyTextID)));
    menu.AppendSeparator();
    menu.Append(SearchHelpItem, wxString::FromUTF8(UIText(SearchHelpTextID)));
    menu.Bind(wxEVT_MENU, &EventDispatch::OnMainContextItemMenuSelected, this);
    // The menu handler runs while the popup is open and gets only the menu item's id, so the
    // control and its value are left in these members for it. They must be set before
    // PopupShellMenu.
    ContextControl = control;
    ContextValue = CommandInteger(event);
    // The state goes however the popup ends.
    struct Clear {
        EventDispatch& D;
        ~Clear()
        {
            D.ContextControl = nullptr;
            D.ContextValue = -1;
        }
    } clear{*this};
    PopupShellMenu(control, menu);
}

void EventDispatch::OnMainContextItemMenuSelected(wxCommandEvent& event)
{
    wxWindow* control = ContextControl;
    // Null outside an open popup, so a stray menu event does nothing.
    if (!control) return;
    switch (event.GetId()) {
    case AssignHotkeyItem: {
        // A menu page's entry is indented with blanks: the prompt names the item itself.
        std::string label = WxToCString(control->GetLabel());
        TrimString(label);
        ArmHotkeyForCommand(label, GetStringWindowProperty(control, "CALLBACK_NAME"), ContextValue, false);
        break;
    }
    case SearchHelpItem: SearchHelpForControl(control); break;
    default: break;
    }
}

void EventDispatch::ArmHotkeyForCommand(const std::string& label, const std::string& command, int value, bool refresh)
{
    KVX_WorkerManager* managers = Managers();
    KVX_HotkeyManager* hotkeys = managers ? managers->HotkeyManager : nullptr;
    // Any earlier assignment is disarmed first, so an empty command or a cancelled prompt leaves
    // nothing armed.
    if (hotkeys) hotkeys->DisarmAssignment();
    if (command.empty()) return;
    TWEMSystem& system = WEMSystem();
    // The label is outside text: it goes in through "%s" of our own format.
    std::string prompt, brief;
    if (!label.empty()) {
        // The two texts are formats that take the label as their one string argument. A label too
        // long for the buffer is cut by snprintf, which still ends the text with a zero.
        char buffer[1000];
        std::snprintf(buffer, sizeof buffer, UIText(ArmedPromptTextID), label.c_str());
        prompt = buffer;
        std::snprintf(buffer, sizeof buffer, UIText(ArmedShortTextID), label.c_str());
        brief = buffer;
    } else {
        prompt = UIText(ArmedItemPromptTextID);
        brief = UIText(ArmedItemShortTextID);
    }
    KVX_WX_App* app = GetApp();
    // With prompts on, the user can cancel and nothing is armed. With prompts off, or without an
    // application object to ask, the branches differ: a missing application counts as prompts on.
    const bool ask = app ? app->doPromptforHotkeyAssignment : true;
    if (ask) {
        if (!system.ConfirmOkCancel("%s", prompt.c_str())) return;
        system.ShowStatus("%s", brief.c_str());
    } else {
        system.ShowWarning("%s", brief.c_str());
    }
    if (hotkeys) hotkeys->ArmAssignment(command, value);
    if (refresh && app) app->RefreshAll();
}

// Builds the address for a help search, or gives the help page for an empty query. Letters, digits
// and - _ . ~ stay, a blank becomes +, and every other byte becomes % with two hex digits: "a&b c"
// turns into "a%26b+c".
std::string EventDispatch::HelpSearchAddress(const std::string& query)
{
    if (query.empty()) return UIText(HelpPageTextID);
    std::string address = UIText(HomePageTextID);
    while (!address.empty() && address.back() == '/') address.pop_back();
    address += "/main/?s=";
    static const char hex[] = "0123456789ABCDEF";
    // The bytes are read as unsigned so that c >> 4 stays within 0 to 15. A UTF-8 character is
    // escaped byte by byte, so C3 A4 becomes %C3%A4.
    for (const unsigned char c : query) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            address += char(c);
        } else if (c == ' ') {
            address += '+';
        } else {
            address += '%';
            address += hex[c >> 4];
            address += hex[c & 15];
        }
    }
    return address;
}

void EventDispatch::SearchHelpForControl(wxWindow* control)
{
    if (!control) return;
    const std::string command = GetStringWindowProperty(control, "CALLBACK_NAME");
    const int id = GetWindowIDProperty(control);
    std::string query;
    // A control that stands for a tool is searched by the tool's name. Otherwise the label and the
    // command name are joined, and a control with neither leaves the query empty, which opens the
    // help page.
    if (const KVX_Tool* tool = id > 0 ? GetThingyAs<KVX_Tool>(uint32_t(id)) : nullptr) {
        query = tool->GetName();
    } else if (!command.empty()) {
        query = WxToCString(control->GetLabel()) + " " + command;
    }
    WEMSystem().OpenURL(HelpSearchAddress(query).c_str());
}

// ==== binding ====

EventCommand CommandFor(const char* name, int id)
{
    EventCommand record;
    const CommandMap& map = GetCommandMap();
    const auto found = map.find(name ? name : "");
    if (found == map.end()) {
        record.name = name ? name : "";
        record.id = id;
        return record;
    }
    // The registered record is copied, so the id set here belongs to this one control and the
    // shared record keeps its own. An unknown name gives a record with only name and id filled in.
    record = *found->second;
    record.id = id;
    return record;
}

EventCommand HandlerCommand(CommandHandler handler, int id)
{
    EventCommand record;
    record.handler = handler;
    // The owner is the dispatcher at this moment. Without one it is null, and CommandHandlerFor
    // and AttachCommandName then leave the control unbound. No name is set, so there is nothing to
    // assign a hotkey to.
    record.owner = GetDispatcher();
    record.id = id;
    return record;
}

void AttachCommandName(wxWindow* window, const EventCommand& command)
{
    if (!window || !command.handler || !command.owner) return;
    AttachHotkeyMenu(window, command.name);
}

void AttachHotkeyMenu(wxWindow* window, const std::string& command)
{
    if (!window) return;
    SetStringWindowProperty(window, command.c_str(), "CALLBACK_NAME");
    // The dispatcher is looked up at each press and not captured, so a window that outlives it
    // ignores the press. The event is not skipped, so the toolkit's own right-click handling does
    // not follow. Exceptions are caught here because they must not reach the toolkit's loop.
    window->Bind(wxEVT_RIGHT_DOWN, [window](wxMouseEvent&) {
        EventDispatch* dispatch = GetDispatcher();
        if (!dispatch) return;
        wxCommandEvent event(wxEVT_NULL, window->GetId());
        event.SetEventObject(window);
        try {
            dispatch->ArmHotkeyAssignment(event);
        } catch (...) {
            ReportCaughtException("KVX::GUI::EventDispatch::ArmHotkeyAssignment");
        }
    });
}

ControlHandler CommandHandlerFor(const EventCommand& command)
{
    if (!command.handler || !command.owner) return {};
    // The command is captured by value, so the control does not depend on the caller's record.
    return [command](wxCommandEvent& event) { RunBoundCommand(command, event); };
}

void RunBoundCommand(const EventCommand& command, wxCommandEvent& event)
{
    EventDispatch* dispatch = GetDispatcher();
    if (!dispatch) return;
    // A handler runs inside the toolkit's loop, which must never see its exception: it is
    // reported as the engine's guards report theirs.
    try {
        dispatch->RunCommand(command, event);
    } catch (...) {
        ReportCaughtException(command.name.c_str());
    }
}

void BindControlHandler(wxWindow* window, wxEventType type, const ControlHandler& handler)
{
    if (!window || !handler) return;
    // Mouse presses do not arrive as command events. A command event is made up with the window as
    // its source, so that HasSourceControl and CommandInteger work as they do for a button.
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN) {
        window->Bind(wxEventTypeTag<wxMouseEvent>(type), [window, handler](wxMouseEvent&) {
            wxCommandEvent event(wxEVT_NULL, window->GetId());
            event.SetEventObject(window);
            handler(event);
        });
        return;
    }
    window->Bind(wxEventTypeTag<wxCommandEvent>(type), handler);
}

void PopupShellMenu(wxWindow* control, wxMenu& menu, int x, int y)
{
    if (!control) return;
    // Lives until the popup has closed, so the scope covers the menu's whole nested event loop.
    const NestedLoopScope nested;
    EventDispatch* dispatch = GetDispatcher();
    // A ShowContextMenu hook, if set, replaces the toolkit's popup and receives no position.
    if (dispatch && dispatch->ShowContextMenu) dispatch->ShowContextMenu(control, menu);
    else control->PopupMenu(&menu, x, y);
}

void BindCommand(wxWindow* window, wxEventType type, const EventCommand& command)
{
    if (!window) return;
    if (command.handler && command.owner) {
        // Ids from 0 up to the first object id become the window's own id. A larger one names an
        // object and is stored through SetWindowID instead, and a negative one leaves the window's
        // id unchanged.
        window->SetId(command.id >= 0 && command.id < int(GetFirstObjectID()) ? command.id : window->GetId());
        if (command.id >= int(GetFirstObjectID())) SetWindowID(window, command.id);
        BindControlHandler(window, type, CommandHandlerFor(command));
    }
    AttachCommandName(window, command);
}

} // namespace KVX::GUI
