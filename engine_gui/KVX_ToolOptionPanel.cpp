// The tool option panel of the tool window, the tool-choice handlers it shares with the
// tool menus, and those menus. The panel holds no option values: every control is bound to
// its option by id through a numbered event, and the panel is built anew whenever the tool
// or its options change.
//
// Map of this file:
//   tool groups and their choice handlers
//   controls by kind
//   the panel
//   the tool menus
#include "engine_gui/KVX_MainWindow.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_ToolWindow.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/WEMEvent.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_ObjectManager.h"
#include "tgui/TGui.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

namespace {
namespace tool_options {

constexpr int32_t RebuildToolWindowEvent = 12015, SetWorkModeEvent = 12002, PreviousToolEvent = 1032;
constexpr int32_t FloatOptionEvent = 2042, ByteOptionEvent = 2044;
constexpr int32_t TilingPreviewStart = 7001, TilingPreviewUpdate = 7002, TilingPreviewEnd = 7003;
constexpr int PaintMode = 3, MorphMode = 1;
constexpr int ControlWidth = 210, RowWidth = 230, RowHeight = 20, GroupRowHeight = 16, ChoiceHeight = 16;
constexpr int SliderLabelWidth = 120, SliderDecimals = 4;
constexpr const char* SelectorHint =
    "Tool Selection Box\n- Choose any tool of the same class as the current one (e.g. paint brushes, deformers, etc.)";

// ==== tool groups and their choice handlers ====

KVX_Mesh* CurrentMesh()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->ObjectManager ? managers->ObjectManager->GetCurrentMesh() : nullptr;
}

// Used after a choice of a deformation or utility tool; without a current mesh there is nothing to
// invalidate.
void MarkSelectionStale()
{
    if (KVX_Mesh* mesh = CurrentMesh()) mesh->InvalidateSelectionLists();
}

// The mode travels in integer parameter 0 of the event.
void PostWorkMode(int mode)
{
    auto event = std::make_unique<WEMEvent>(SetWorkModeEvent);
    event->IntParameters[0] = mode;
    PostEvent(std::move(event));
}

enum class Group { Selection, Deformation, Utility, Paint, Navigation, Transformation };

// The window an item aims at; an item of no main window is a broken event.
KVX_MainWindow& TargetWindow(const WEMEvent* event)
{
    // A null event takes the same path as an id that is no main window. The dereference below
    // relies on ThrowError not returning.
    auto* window = event ? GetThingyAs<KVX_MainWindow>(event->TargetObjectID) : nullptr;
    if (!window) ThrowError("%s == NULL in callback, Type = %s", "This", "KVX_MainWindow");
    return *window;
}

// The manager's own list pointer is handed out, so HandlerOf can recognise a list by comparing
// pointers. It may be null, and callers check it.
KVX_ToolList* ListOf(KVX_ToolManager& tools, Group group)
{
    switch (group) {
    case Group::Selection: return tools.SelectionTools;
    case Group::Deformation: return tools.DeformationTools;
    case Group::Utility: return tools.UtilityTools;
    case Group::Paint: return tools.PaintTools;
    case Group::Navigation: return tools.NavigateTransformTools;
    case Group::Transformation: return tools.TransformationTools;
    }
    return nullptr;
}

// The item's entry (an index into the list, separators counted) made current; the tool
// manager counts tools only, so the index is turned into the tool's place among the tools.
bool ChooseEntry(const WEMEvent* event, Group group)
{
    KVX_MainWindow& window = TargetWindow(event);
    KVX_ToolManager* tools = window.GetToolManager();
    KVX_ToolList* list = tools ? ListOf(*tools, group) : nullptr;
    const int32_t index = event->ID;
    // The event's ID is the index itself, so it is checked against the list before use. A null
    // entry is a separator and cannot be chosen.
    if (!list || index < 0 || size_t(index) >= list->Count() || !(*list)[size_t(index)]) return false;
    KVX_Tool* chosen = (*list)[size_t(index)];
    // Choosing the navigation tool that is already current goes back to the previous tool, so the
    // same item switches it on and off.
    if (group == Group::Navigation && chosen == tools->GetCurrentTool()) {
        PostEventID(PreviousToolEvent);
        return true;
    }
    int n = 0;
    // Counts the tools in front of the chosen entry. In a list of A, separator, B, C the index 3
    // stands for C, and n becomes 2.
    for (size_t i = 0; i < size_t(index); ++i) n += (*list)[i] ? 1 : 0;
    // A refused change ends here, before any follow-up event is posted.
    if (!tools->SetCurrentToolFromButton(CurrentMesh(), list, n)) return false;
    const KVX_Application* app = GetApplication();
    // What follows depends on the group: selection, paint and deformation tools ask for a new tool
    // window, paint and deformation tools also bring their work mode, and deformation and utility
    // tools drop the mesh's selection lists. Navigation and transformation tools need nothing more
    // here.
    switch (group) {
    case Group::Selection: PostEventID(RebuildToolWindowEvent); break;
    case Group::Paint:
        PostEventID(RebuildToolWindowEvent);
        PostWorkMode(PaintMode);
        break;
    case Group::Deformation:
        MarkSelectionStale();
        // The mode is posted when it differs from the present one, or when there is no application
        // to ask.
        if (!app || app->ToolMode != MorphMode) PostWorkMode(MorphMode);
        PostEventID(RebuildToolWindowEvent);
        break;
    case Group::Utility: MarkSelectionStale(); break;
    case Group::Navigation:
    case Group::Transformation: break;
    }
    return true;
}

// The event's ID is taken up by the entry index, so the group is told by which handler is called.
// This and the five handlers below differ in nothing else.
bool ChooseSelectionTool(WEMEvent* event)
{
    return ChooseEntry(event, Group::Selection);
}
bool ChooseDeformationTool(WEMEvent* event)
{
    return ChooseEntry(event, Group::Deformation);
}
bool ChooseUtilityTool(WEMEvent* event)
{
    return ChooseEntry(event, Group::Utility);
}
bool ChoosePaintTool(WEMEvent* event)
{
    return ChooseEntry(event, Group::Paint);
}
bool ChooseNavigationTool(WEMEvent* event)
{
    return ChooseEntry(event, Group::Navigation);
}
bool ChooseTransformationTool(WEMEvent* event)
{
    return ChooseEntry(event, Group::Transformation);
}

// Pairs a group with the handler its menu items call. The table below serves two lookups: from a
// list to its handler, and from the current tool to its list.
struct GroupEntry {
    Group Which;
    WEMEventHandler Handler;
};
// The order in which the selector looks for the current tool's group.
constexpr GroupEntry SelectorOrder[] = {
    {Group::Paint, ChoosePaintTool},
    {Group::Deformation, ChooseDeformationTool},
    {Group::Selection, ChooseSelectionTool},
    {Group::Navigation, ChooseNavigationTool},
    {Group::Transformation, ChooseTransformationTool},
    {Group::Utility, ChooseUtilityTool},
};

// Finds the handler by the identity of the list, not by its content. A list that is not one of the
// manager's six gives null.
WEMEventHandler HandlerOf(KVX_ToolManager* tools, const KVX_ToolList* list)
{
    if (!tools || !list) return nullptr;
    for (const GroupEntry& g : SelectorOrder)
        if (ListOf(*tools, g.Which) == list) return g.Handler;
    return nullptr;
}

// ==== controls by kind ====

// The change flags of an option into an event: 1 (RedrawOnChange) or 2 (RedrawAllOnChange,
// which wins) in integer parameter 2, 1 in integer parameter 1 to reshape the brush.
std::unique_ptr<WEMEvent> OptionEvent(const KVX_Parameter& option, int32_t number)
{
    auto event = std::make_unique<WEMEvent>(option.GetID(), number);
    if (option.RedrawOnChange) event->IntParameters[2] = 1;
    // Written after RedrawOnChange, so an option with both flags ends with 2.
    if (option.RedrawAllOnChange) event->IntParameters[2] = 2;
    if (option.ReshapeBrushAfterChange) event->IntParameters[1] = 1;
    return event;
}

// A button's press: the option's handler with its command number, aimed at the option,
// the owning tool in ID parameter 0; the right button posts AltCommandID the same way.
void SetButtonEvents(TGui_Node* button, const KVX_Parameter& option)
{
    // An option without an owner sends 0 as the tool's id.
    const uint32_t owner = option.Owner ? option.Owner->GetID() : 0;
    auto click = std::make_unique<WEMEvent>(option.Handler, option.GetID(), option.IntValue);
    click->IDParameters[0] = owner;
    button->ClickTemplate = std::move(click);
    // An AltCommandID of -1 means no right click command; other values, 0 included, get an event.
    if (option.AltCommandID == -1) return;
    auto alt = std::make_unique<WEMEvent>(option.Handler, option.GetID(), option.AltCommandID);
    alt->IDParameters[0] = owner;
    button->RightClickTemplate = std::move(alt);
}

// The tool's own say on an option, apart from the option's Enabled flag; without a tool nothing is
// disabled this way.
bool Disabled(KVX_Tool* tool, const KVX_Parameter& option)
{
    return tool && tool->IsParameterDisabled(&option);
}

void AddSlider(TGui_Node* target, KVX_Parameter& option, KVX_Tool* tool)
{
    auto* slider = new TGui_TextAndGauge(target);
    slider->SetText(option.GetName(), false);
    slider->SetDescription("%s", option.GetDescription());
    slider->Width = ControlWidth;
    slider->LabelWidth = SliderLabelWidth;
    // A live EnableCondition takes the place of the Enabled flag instead of adding to it. The tool
    // can then still disable the slider, but never enable it.
    slider->SetEnabled(option.EnableCondition ? *option.EnableCondition != 0 : option.Enabled != 0);
    if (Disabled(tool, option)) slider->SetEnabled(false);
    TGui_Gauge* gauge = slider->Gauge;
    gauge->Minimum = option.GetDisplayMin();
    gauge->Maximum = option.GetDisplayMax();
    // The range is always handed to the gauge, but each end is a hard limit only when its clamp
    // flag is set.
    gauge->HasMinimum = option.ClampToMin != 0;
    gauge->HasMaximum = option.ClampToMax != 0;
    gauge->Mapping = option.QuadraticResponse ? 1 : 0;
    gauge->ShowValue = true;
    gauge->Decimals = SliderDecimals;
    // The value is read as a float once, while the panel is built. An option shown as percent is
    // scaled here, so 0.25 appears as 25.
    if (const auto* value = static_cast<const float*>(option.Value))
        gauge->SetValue(option.ShowAsPercent ? *value * 100.0f : *value, false);
    // The binding names the option by id, so the gauge keeps no pointer to the option's value.
    gauge->FloatBinding = OptionEvent(option, FloatOptionEvent);
    // The preview follows the whole drag: one event at its start, one for changes and one at the
    // commit.
    if (option.TilingPreview) {
        gauge->DragStartEvent = std::make_unique<WEMEvent>(TilingPreviewStart);
        gauge->CommitEvent = std::make_unique<WEMEvent>(TilingPreviewEnd);
        gauge->ChangeTemplate = std::make_unique<WEMEvent>(TilingPreviewUpdate);
    }
}

void AddCheckBox(TGui_Node* target, KVX_Parameter& option)
{
    TGui_CheckBox* box = TGui_CreateCheckBox(target, option.GetName(), 0, 0, option.GetDescription());
    // Value must point to a byte for this kind of option; a null leaves the box as it was created.
    if (const auto* byte = static_cast<const unsigned char*>(option.Value)) box->Down = *byte != 0;
    box->BoolBinding = OptionEvent(option, ByteOptionEvent);
    if (!option.Enabled) box->SetEnabled(false);
}

void AddPushButton(TGui_Node* target, KVX_Parameter& option)
{
    TGui_Button* button = TGui_CreateButton(target, option.GetName(), 0, 0, option.GetDescription());
    button->AutoSize = false;
    button->Width = ControlWidth;
    // A push button shows no value: its command number is in IntValue, and Value is not read.
    SetButtonEvents(button, option);
}

// A bare container with no text, border or background, so that just the controls placed in it are
// seen.
TGui_Node* AddRow(TGui_Node* target, int width, int height)
{
    TGui_Node* row = TGui_CreateNode(target, nullptr, width, height);
    row->ShowsText = false;
    row->Border = 0;
    row->DrawsBackground = false;
    return row;
}

void AddButtonRow(TGui_Node* target, KVX_Parameter& option)
{
    TGui_Node* row = AddRow(target, RowWidth, RowHeight);
    // Before the members: enabling a node enables its children.
    row->SetEnabled(option.Enabled != 0);
    TGui_CreateText(row, option.GetName(), 0, 0, option.GetDescription());
    // A named row keeps 75 pixels for its label, an unnamed one gives the whole width to its
    // buttons: three of them get 45 pixels each with a label and 70 without.
    const int start = *option.GetName() ? 75 : 0;
    int members = 0;
    // Empty child slots are not counted. The max below keeps a row without members from dividing
    // by zero.
    for (const auto& member : option.Children) members += member ? 1 : 0;
    // The members there are share the row: 45, 67 or 135 pixels after a label.
    const int width = (ControlWidth - start) / std::max(members, 1);
    int x = start;
    for (const auto& member : option.Children) {
        if (!member) continue;
        TGui_Button* button = TGui_CreateButton(row, member->GetName(), x, 0, member->GetDescription());
        button->AutoSize = false;
        button->Width = width;
        button->Height = RowHeight;
        // A member can be disabled here but is never enabled, so a disabled row is not undone by
        // its members.
        if (!member->Enabled) button->SetEnabled(false);
        SetButtonEvents(button, *member);
        // Advances only past members that exist, so an empty slot leaves no gap.
        x += width;
    }
}

// A member has something to show: a bound byte, or with a fixed event the event's number.
bool HasBinding(const KVX_Parameter& group, const KVX_Parameter* member)
{
    if (!member) return false;
    // The fixed event flag counts on the group or on the member. Such a member needs no byte: an
    // event number of 0 or more is enough.
    if (group.FixedEventCheck || member->FixedEventCheck) return member->IntValue >= 0 || member->Value;
    return member->Value != nullptr;
}

// Lays out up to three check boxes from the group's first three child slots, each of which may be
// empty. The widths follow from the target's width at this moment, so that must be set before the
// panel is built.
void AddCheckBoxGroup(TGui_Node* target, KVX_Parameter& option, KVX_Tool* tool)
{
    const int windowWidth = target->Width;
    TGui_Node* row = AddRow(target, windowWidth - 10, GroupRowHeight);
    const bool named = *option.GetName() != 0;
    if (named) TGui_CreateText(row, option.GetName(), 0, 0, option.GetDescription());
    const int start = named ? 70 : 0;
    const int share = named ? windowWidth - 80 : windowWidth - 10;
    const KVX_Parameter* second = option.Children[1].get();
    const KVX_Parameter* third = option.Children[2].get();
    // Halves are used when the second member has a binding and the third has none; otherwise the
    // share is cut in thirds, even for a single box. A named group in a target 240 wide has 160 to
    // share: two boxes get 80 each, three get 53.
    const int width = !HasBinding(option, third) && HasBinding(option, second) ? share / 2 : share / 3;
    for (int i = 0; i < 3; ++i) {
        KVX_Parameter* member = option.Children[i].get();
        // The position comes from the slot number, not from a running x, so a skipped member
        // leaves its place empty.
        if (!HasBinding(option, member)) continue;
        TGui_CheckBox* box =
            TGui_CreateCheckBox(row, member->GetName(), start + i * width, 0, member->GetDescription());
        box->AutoSize = false;
        box->Width = width;
        box->Height = GroupRowHeight;
        box->SetEnabled(member->Enabled != 0 && !Disabled(tool, *member));
        // A fixed event box posts its number at the member and displays no state. The continue
        // matters: Value may be null here, and the lines after it dereference it.
        if (option.FixedEventCheck || member->FixedEventCheck) {
            box->ClickTemplate = std::make_unique<WEMEvent>(member->GetID(), member->IntValue);
            continue;
        }
        box->Down = *static_cast<const unsigned char*>(member->Value) != 0;
        box->BoolBinding = OptionEvent(*member, ByteOptionEvent);
    }
    // Done last, since the boxes above set their own enabled state.
    if (Disabled(tool, option)) row->SetEnabled(false);
}

// The list's questions and answers: no control without an entry.
void AddChoice(TGui_Node* target, KVX_Parameter& option)
{
    // The option's handler owns the list: it is asked for the count, the selected index, and the
    // name and help of each entry. The box is created after the count is known, so an empty list
    // leaves no trace in the panel.
    if (!option.Handler) return;
    int32_t count = 0;
    if (!option.AskChoice(KVX_Parameter::RequestCount, count) || count < 1) return;
    auto* box = new TGui_DropDownBox(target);
    box->SetName("%s", option.GetName());
    box->Width = ControlWidth;
    box->Height = ChoiceHeight;
    // The label gets its text width plus 10, but at least 60. A name 40 pixels wide leaves 210 -
    // 16 - 60 = 134 for the value, one of 80 pixels leaves 104.
    box->ValueWidth = ControlWidth - ChoiceHeight - std::max(60, TGui_TextWidth(option.GetName()) + 10);
    box->Label->SetDescription("%s", option.GetDescription());
    box->SetEnabled(option.Enabled != 0);
    int32_t current = -1;
    // A failed answer is set back to -1, which matches no entry, so the value button gets no text.
    if (!option.AskChoice(KVX_Parameter::RequestSelected, current)) current = -1;
    for (int32_t m = 0; m < count; ++m) {
        WEMEvent name(option.GetID(), KVX_Parameter::RequestItemName);
        name.IntParameter = m;
        // An entry without a name answer is left out. The others keep their own index m in the
        // choose event, so the handler's numbering is not shifted.
        if (!option.Handler(&name)) continue;
        // The text is used within this pass only, while the event that returned it still exists.
        const char* text = name.GetStringParameter(0);
        auto click = std::make_unique<WEMEvent>(option.Handler, option.GetID(), KVX_Parameter::RequestChoose);
        click->IntParameter = m;
        TGui_MenuText* item = box->AddItem(text ? text : "", std::move(click), nullptr);
        if (!item) continue;
        // The answer to the name request also carries the entry's state: 1 in integer parameter 0
        // means it cannot be chosen.
        if (name.IntParameters[0] == 1) item->SetEnabled(false);
        WEMEvent help(option.GetID(), KVX_Parameter::RequestItemHelp);
        help.IntParameter = m;
        const char* hint = option.Handler(&help) ? help.GetStringParameter(0) : nullptr;
        if (hint) item->SetDescription("%s", hint);
        // Only the selected entry goes on to fill the closed box with its name and hint.
        if (m != current) continue;
        box->ValueButton->SetText(text ? text : "", false);
        if (hint) box->ValueButton->SetDescription("%s", hint);
    }
}

// Two unnamed headings in a row make one separator.
bool IsBlankHeading(const KVX_Parameter* option)
{
    // Null counts as no heading, so a blank heading at the very start still makes its separator.
    return option && option->Kind == KVX_Parameter::Heading && !*option->GetName();
}

} // namespace tool_options
} // namespace

// ==== the panel ====

WEMEventHandler KVX_MainWindow::FillToolMenu(TGui_Menu* menu, KVX_ToolList* list)
{
    using namespace tool_options;
    // Appends to the menu and does not clear it; callers empty it first. The handler is returned
    // even when there is no menu or list to fill.
    WEMEventHandler handler = HandlerOf(GetToolManager(), list);
    if (!menu || !list) return handler;
    for (size_t i = 0; i < list->Count(); ++i) {
        KVX_Tool* tool = (*list)[i];
        if (!tool) {
            menu->AddItem("-", nullptr, nullptr);
            continue;
        }
        // The window's id is what TargetWindow looks up when the item is chosen. The index counts
        // separators, because ChooseEntry indexes the same list with it.
        auto click = std::make_unique<WEMEvent>(handler, GetID(), int32_t(i));
        TGui_MenuText* item = menu->AddItem(tool->GetName(), std::move(click), tool->GetDescription());
        if (item && !tool->IsEnabled()) item->SetEnabled(false);
    }
    return handler;
}

// Builds the whole panel anew in the target: the selector for the current tool's group, then one
// pass over the tool's options, then the fixed panels when asked. The old children go first, so
// controls from an earlier build must not be used after this call.
void KVX_MainWindow::BuildToolOptions(TGui_Node* target, bool withPanels)
{
    using namespace tool_options;
    if (!target) return;
    // 1.-2.
    target->DeleteChildren();
    KVX_ToolManager* tools = GetToolManager();
    KVX_Tool* tool = tools ? tools->GetCurrentTool() : nullptr;
    // Without a current tool the target stays empty.
    if (!tool) return;
    // 3. Every tool regenerates its options when they are shown.
    tool->ClearParameters();
    tool->RebuildParameters();
    // 4.
    target->SetDescription("%s", tool->GetDescription());

    // 5.-9. The tool selector.
    auto* selector = new TGui_DropDownBox(target);
    selector->Width = ControlWidth;
    selector->ValueWidth = ControlWidth - selector->ArrowButton->Width;
    selector->SetName("%s", "");
    selector->Label->AutoSize = true;
    for (TGui_Node* node : {static_cast<TGui_Node*>(selector), static_cast<TGui_Node*>(selector->ValueButton),
                            static_cast<TGui_Node*>(selector->ArrowButton)})
        node->SetDescription("%s", SelectorHint);
    KVX_ToolList* list = nullptr;
    // The first group that contains the tool wins. A tool found in both the paint and the utility
    // list is shown with the paint tools.
    for (const GroupEntry& g : SelectorOrder) {
        KVX_ToolList* candidate = ListOf(*tools, g.Which);
        if (candidate && candidate->Contains(tool)) {
            list = candidate;
            break;
        }
    }
    selector->ClearItems();
    if (list) FillToolMenu(selector->GetMenu(), list);
    else selector->Hide();
    selector->SetName("%s", "Tool");
    if (list) {
        const std::ptrdiff_t remembered = list->GetSelectedIndex();
        // An index that no longer fits the list is forgotten before it is used below.
        if (remembered < 0 || size_t(remembered) >= list->Count()) list->SetSelectedIndex(-1);
        // Without a remembered tool the first entry is shown (nothing for a separator).
        std::ptrdiff_t shown = list->GetSelectedIndex();
        // A remembered separator is treated like no memory at all. In a list of separator, A, B
        // with index 0 the fallback is again 0, so no name is set.
        if (shown < 0 || !(*list)[size_t(shown)]) shown = list->IsEmpty() ? -1 : 0;
        if (shown >= 0 && (*list)[size_t(shown)])
            selector->ValueButton->SetText((*list)[size_t(shown)]->GetName(), false);
        TGui_CreateSeparator(target, nullptr, 0, 0);
    }

    // 10. One control per option.
    const KVX_Parameter* previous = nullptr;
    for (size_t i = 0; i < tool->GetParameterCount(); ++i) {
        KVX_Parameter* option = tool->GetParameter(i);
        if (!option) continue;
        // Skipped headings do not become previous, but they follow a blank one, so three in a row
        // still give a single separator. Any other option in between starts anew.
        if (IsBlankHeading(option) && IsBlankHeading(previous)) continue;
        previous = option;
        switch (option->Kind) {
        case KVX_Parameter::Slider: AddSlider(target, *option, tool); break;
        case KVX_Parameter::CheckBox: AddCheckBox(target, *option); break;
        case KVX_Parameter::PushButton: AddPushButton(target, *option); break;
        case KVX_Parameter::ButtonRow: AddButtonRow(target, *option); break;
        case KVX_Parameter::CheckBoxGroup: AddCheckBoxGroup(target, *option, tool); break;
        case KVX_Parameter::Choice: AddChoice(target, *option); break;
        case KVX_Parameter::Heading:
            // An unnamed heading passes null, which makes a plain separator without a title.
            TGui_CreateSeparator(target, *option->GetName() ? option->GetName() : nullptr, 0, 0);
            break;
        default: break;
        }
    }

    // 11.
    if (!withPanels) return;
    FixedPanels = FixedPanelControls{};
    // Targets of another class get the selector and the options but no fixed panels.
    if (auto* window = dynamic_cast<KVX_ToolWindow*>(target)) window->BuildFixedPanels(*this);
}

// Rebuilds the tool window and puts the current tool's icon on the first tab. The two parts are
// independent: the icon is also updated when there is no tool window.
void KVX_MainWindow::RefreshToolWindow()
{
    if (ToolWindow) BuildToolOptions(ToolWindow, true);
    KVX_ToolManager* tools = GetToolManager();
    const KVX_Tool* tool = tools ? tools->GetCurrentTool() : nullptr;
    // Without a current tool the tab keeps the icon it had.
    if (!tool || !TabButtons[0]) return;
    if (TGui_Node* icon = TabButtons[0]->FirstChild) {
        icon->SetIcon(nullptr);
        icon->SetIcon(tool->IconTexture);
    }
}

// ==== the tool menus ====

void KVX_MainWindow::RebuildToolMenus()
{
    using namespace tool_options;
    KVX_ToolManager* tools = GetToolManager();
    // Without a tool manager the lists are null: the menus are then emptied and stay so, because
    // FillToolMenu adds nothing for a null list.
    const struct {
        TGui_Menu* Menu;
        KVX_ToolList* List;
    } menus[] = {
        {SelectionToolsMenu, tools ? tools->SelectionTools : nullptr},
        {DeformationToolsMenu, tools ? tools->DeformationTools : nullptr},
        {UtilityToolsMenu, tools ? tools->UtilityTools : nullptr},
        {PaintToolsMenu, tools ? tools->PaintTools : nullptr},
    };
    for (const auto& m : menus) {
        if (!m.Menu) continue;
        // FillToolMenu appends, so without this the entries would double with each rebuild.
        m.Menu->DeleteChildren();
        FillToolMenu(m.Menu, m.List);
    }
    if (!ChannelList) return;
    ChannelList->DeleteChildren();
    TGui_MenuText* title = ChannelList->AddItem("Maps", nullptr, nullptr);
    std::copy(TGuiFaceTextColour, TGuiFaceTextColour + 3, title->TextColour);
    // The title is a heading inside the menu, not a choice.
    title->Clickable = false;
    ChannelList->AddItem("-", nullptr, nullptr);
    const KVX_Mesh* mesh = CurrentMesh();
    // Without a mesh the list keeps its title and separator.
    if (!mesh) return;
    // The set merges and sorts the names: a shown channel of the same name in two materials makes
    // one entry, and the entries come in name order, whatever the order of the materials.
    std::set<std::string> names;
    for (int32_t m = 0; m < mesh->GetMaterialCount(); ++m)
        if (const TWEMMaterial* material = mesh->GetMaterial(m))
            for (const TWEMMaterialChannel* channel : material->GetChannels())
                if (channel && channel->Shown) names.insert(channel->GetName());
    for (const std::string& name : names)
        ChannelList->AddItem(name.c_str(), std::make_unique<WEMEvent>(RebuildToolWindowEvent), nullptr);
}
