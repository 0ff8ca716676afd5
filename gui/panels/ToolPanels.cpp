// Map of this file:
//   tool options page     the page, then one builder per option kind
//   the extra sections    selection mode, hidden surface removal
//   tool list
//   tool control menu
#include "gui/panels/ToolPanels.h"

#include "core/KVX_Application.h"
#include "core/KVX_StateVariableManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TabletInput.h"
#include "foundation/WEMEvent.h"
#include "gui/MenuFrame.h"
#include "gui/WindowProperties.h"
#include "gui/controls/KVXwxComboBox.h"
#include "gui/controls/KVXwxStaticText.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "scene/KVX_CullingManager.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <wx/button.h>
#include <wx/checkbox.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace KVX::GUI {

namespace {

constexpr const char* AdjustTooltip =
    "adjust\n\nClick 'adjust', and then click an drag in the viewport to adjust the brush setting.";
// Both the width given to a button row's label and the amount taken off the room left for its
// buttons, so the two stay in step.
constexpr int RowLabelWidth = 100;
constexpr int GroupLabelWidth = 60;

KVX_ToolManager* Tools()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ToolManager : nullptr;
}

// True when at least one bit of flag is set, should a mask of several bits be passed.
bool ToolHas(const KVX_Tool& tool, uint32_t flag)
{
    return (tool.BehaviourFlags & flag) != 0;
}

unsigned char Byte(const KVX_Parameter& parameter)
{
    // An option without storage reads as 0, which the callers show as unticked.
    return parameter.Value ? *static_cast<const unsigned char*>(parameter.Value) : 0;
}

EventCommand ParameterCommand(const char* name, const KVX_Parameter& parameter)
{
    // The option's id travels inside the command, so it has to be the id from the latest
    // RebuildParameters.
    return CommandFor(name, int(parameter.GetID()));
}

int UnscaledWidth(wxWindow* window)
{
    int w = 0, h = 0;
    GetUnscaledSize(window, w, h);
    return w;
}

} // namespace

// ==== tool options page ====

void ToolPanel::AddItemControls(KVX_Thingy*, int)
{
    KVX_ToolManager* tools = Tools();
    // Kept in a member because RefreshInPlace later compares it with the current tool. Without a
    // tool the page stays empty.
    Tool = tools ? tools->GetCurrentTool() : nullptr;
    if (!Tool) return;
    // A full build records each reusable control again, so entries of an earlier build must go
    // first or their windows would be mixed with the new ones.
    Tracked.clear();
    Refreshing = false;
    BuildOptions();
}

// Runs the same builders a second time in refresh mode, where they update existing controls
// instead of creating any. A builder puts into its key whatever it cannot change in place, such as
// names and limits, and updates the rest, such as values, ids and enabled states. False means that
// the page no longer fits and has to be built anew; some controls may have been updated by then.
bool ToolPanel::RefreshInPlace()
{
    KVX_ToolManager* tools = Tools();
    // Tool is only compared here, not read, until it is known to be the current tool. An empty
    // Tracked means that there is no finished build to refresh.
    if (!Tool || !tools || tools->GetCurrentTool() != Tool || Tracked.empty()) return false;
    Refreshing = true;
    Mismatch = false;
    Next = 0;
    BuildOptions();
    Refreshing = false;
    // The count catches options that have disappeared from the end: with 8 tracked controls and
    // only 6 asked for, no key differs, yet Next stops at 6 and the refresh fails.
    return !Mismatch && Next == Tracked.size();
}

// Null has two meanings: a normal build, where the caller goes on to create the control, or a
// refresh that failed to match. Callers therefore try Reuse first and then leave if Refreshing is
// set.
wxWindow* ToolPanel::Reuse(const std::string& key)
{
    if (!Refreshing) return nullptr;
    if (Mismatch || Next >= Tracked.size() || Tracked[Next].Key != key) {
        // The first mismatch sticks, so the rest of the pass gets no windows and cannot update a
        // control that belongs to another option.
        Mismatch = true;
        return nullptr;
    }
    return Tracked[Next++].Window;
}

void ToolPanel::Track(const std::string& key, wxWindow* window)
{
    // Reuse hands the windows back in this order, so a builder has to track its controls in the
    // same sequence in which it asks for them during a refresh.
    Tracked.push_back({key, window});
}

void ToolPanel::BuildOptions()
{
    SetTargetPanel(this);
    // Needed in a refresh too, since the button rows work out their width from the cursor's x and
    // that width is part of their keys.
    Cursor.Reset();
    // Freshly made options: their ids differ from the last build's, and the controls
    // carry the new ones.
    Tool->ClearParameters();
    Tool->RebuildParameters();
    const std::string title = std::string("title\n") + Tool->GetName() + "\n" + Tool->GetDescription();
    // The key holds all of the title's text, so a match leaves nothing to update. In a failed
    // refresh neither call is made.
    if (!Reuse(title) && !Refreshing) {
        Track(title, CreateLabel(this, Tool->GetName(), Tool->GetDescription(), wxFONTWEIGHT_BOLD, 0));
        CreateSeparator(this, nullptr, true);
    }
    // Heading options look at Previous to avoid doubled lines. It is followed in both passes, so a
    // refresh leaves out the same headings as the build did.
    Previous = nullptr;
    for (size_t i = 0; i < Tool->GetParameterCount(); ++i) {
        KVX_Parameter* parameter = Tool->GetParameter(i);
        if (!parameter) continue;
        switch (parameter->Kind) {
        case KVX_Parameter::Slider: AddSliderControls(*parameter); break;
        case KVX_Parameter::CheckBox: AddCheckBoxControl(*parameter); break;
        case KVX_Parameter::PushButton: AddButtonControl(*parameter, -1); break;
        case KVX_Parameter::ButtonRow: AddButtonRowControls(*parameter); break;
        case KVX_Parameter::CheckBoxGroup: AddCheckBoxGroupControls(*parameter); break;
        case KVX_Parameter::Choice: AddChoiceControl(*parameter); break;
        case KVX_Parameter::Heading: AddHeadingControl(*parameter); break;
        default: break; // an unknown kind still ends its line
        }
        // Set for a heading that was left out as well, so three unnamed headings in a row still
        // give a single line. A null option is passed over and does not count as the previous one.
        Previous = parameter;
        Cursor.NewLine();
    }
    if (KVX_ToolManager::IsSelectionBrush(Tool)) AddSelectionModeControls(*Tool);
    if (ToolHas(*Tool, KVX_Tool::UsesCullingSettings)) AddHiddenSurfaceRemovalControls(*Tool);
    ClearTargetPanel();
}

void ToolPanel::AddSliderControls(KVX_Parameter& parameter)
{
    // A percent option is scaled for display: a value of 0.25 between 0 and 1 is shown as 25
    // between 0 and 100.
    const float f = parameter.ShowAsPercent ? 100.0f : 1.0f;
    const float value = parameter.Value ? *static_cast<const float*>(parameter.Value) : 0.0f;
    const bool enabled = parameter.IsEnabled() && !Tool->IsParameterDisabled(&parameter);
    const char* adjust = nullptr;
    // Size, strength, hardness and density are recognised by address, as the tool hands out the
    // very option objects it owns. Other sliders get no adjust link.
    if (Tool->ShowsBrushOptions()) {
        if (&parameter == Tool->GetSizeParameter()) adjust = "SetBrushAdjustmentMode_Size";
        else if (&parameter == Tool->GetStrengthParameter()) adjust = "SetBrushAdjustmentMode_Strength";
        else if (&parameter == Tool->GetHardnessParameter()) adjust = "SetBrushAdjustmentMode_Hardness";
        else if (&parameter == Tool->GetDensityParameter()) adjust = "SetBrushAdjustmentMode_Density";
    }
    // The limits and the adjust command are in the key because a kept spin does not have them
    // updated. A percent maximum going from 1 to 2 changes that part from 100.000000 to 200.000000
    // and so forces a new build.
    const std::string key = "slider\n" + std::string(parameter.GetName()) + "\n" + std::to_string(parameter.Min * f) +
                            "\n" + std::to_string(parameter.Max * f) + "\n" + (adjust ? adjust : "");
    if (wxWindow* kept = Reuse(key)) {
        // The cast rests on the key: only spins are tracked under the "slider" prefix. The other
        // builders rely on their prefixes in the same way.
        auto* spin = static_cast<wxFloatSpinCtrl*>(kept);
        spin->SetControlID(int(parameter.GetID()));
        spin->SetValueShown(value * f);
        spin->Enable(enabled);
        return;
    }
    if (Refreshing) return;
    wxFloatSpinCtrl* spin = CreateParameterFloatSpin(this, parameter.GetName(), int(parameter.GetID()), value * f,
                                                     parameter.Min * f, parameter.Max * f);
    Track(key, spin);
    spin->Enable(enabled);
    Cursor.Skip(4);
    if (adjust) {
        const EventCommand command = CommandFor(adjust);
        KVXwxStaticText* link = AddButton("adjust", AdjustTooltip, command, true);
        // The spin's context menu offers the same command and its hotkey.
        spin->AdjustCommand = command;
        SetControlFontSize(link, 10);
        // Puts the cursor back on the spin's row after the link, so that the NewLine in
        // BuildOptions ends one row and not two.
        Cursor.ReturnToPreviousRow();
    }
    spin->UpdateText();
}

void ToolPanel::AddCheckBoxControl(KVX_Parameter& parameter)
{
    const bool ticked = Byte(parameter) != 0, enabled = !Tool->IsParameterDisabled(&parameter);
    const std::string key =
        "check\n" + std::string(parameter.GetName()) + "\n" + std::string(parameter.GetDescription());
    if (wxWindow* kept = Reuse(key)) {
        RefreshCheckBox(kept, int(parameter.GetID()), ticked, enabled);
        return;
    }
    if (Refreshing) return;
    Track(key, AddCommandCheckBox(parameter.GetName(), parameter.GetDescription(),
                                  ParameterCommand("ToolCheckBoxChecked", parameter), ticked, enabled, -1));
}

void ToolPanel::RefreshCheckBox(wxWindow* window, int id, bool ticked, bool enabled)
{
    auto* box = static_cast<wxCheckBox*>(window);
    // An id of 0 means that the box keeps its own. The selection mode and hidden surface boxes
    // pass it, as they run fixed commands and stand for no option.
    if (id != 0) box->SetId(id);
    // In wxWidgets, SetValue on a check box sends no event, so a refresh does not run the box's
    // command.
    box->SetValue(ticked);
    box->Enable(enabled);
}

// Serves single buttons, with width -1, and the buttons of a row, with their share of it. The
// result is null when a refresh finds no match, so callers have to test it.
wxButton* ToolPanel::AddButtonControl(KVX_Parameter& parameter, int width)
{
    const bool enabled = !Tool->IsParameterDisabled(&parameter);
    // The width is part of the key: resizing the panel changes the share of a row's buttons, which
    // makes the refresh fail and the row get laid out again.
    const std::string key = "button\n" + std::string(parameter.GetName()) + "\n" + std::to_string(width);
    if (wxWindow* kept = Reuse(key)) {
        SetWindowID(kept, int(parameter.GetID()));
        kept->Enable(enabled);
        return static_cast<wxButton*>(kept);
    }
    if (Refreshing) return nullptr;
    wxButton* button = CreatePlainButton(this, parameter.GetName(), width);
    Track(key, button);
    // Unlike the check box command, "ToolButtonPressed" is given no option id, so the window's id
    // is where the option is recorded. It is renewed in each refresh because the options are
    // rebuilt.
    SetWindowID(button, int(parameter.GetID()));
    BindControlHandler(button, wxEVT_BUTTON, CommandHandlerFor(CommandFor("ToolButtonPressed")));
    button->Enable(enabled);
    return button;
}

void ToolPanel::AddButtonRowControls(KVX_Parameter& parameter)
{
    const bool rowDisabled = Tool->IsParameterDisabled(&parameter);
    // Leaves the left margin free on the right as well. In a panel 300 wide with the cursor at 10
    // this gives 280; a label takes 100 of that, and three buttons then get 60 each.
    int room = UnscaledWidth(this) - 2 * Cursor.GetX();
    const std::string name = parameter.GetName();
    if (!name.empty()) {
        const std::string key = "row label\n" + name;
        if (wxWindow* kept = Reuse(key)) {
            kept->Enable(!rowDisabled);
        } else if (!Refreshing) {
            auto* label = new KVXwxStaticText(this, wxID_ANY, wxString::FromUTF8(name), Cursor.GetPosition(),
                                              wxSize(RowLabelWidth, 20), wxST_NO_AUTORESIZE, "staticText");
            Track(key, label);
            SetControlFontSize(label, 15);
            label->Enable(!rowDisabled);
            Cursor.Advance(label);
        }
        // Taken off in both passes, whether the label was created or kept; otherwise the widths in
        // the button keys would differ and no refresh could succeed.
        room -= RowLabelWidth;
    }
    int n = 0;
    // Counts the children that get a button, by the same test as the loop below. Leaving at zero
    // also prevents a division by zero.
    for (const auto& child : parameter.Children) n += child != nullptr;
    if (n == 0) return;
    for (const auto& child : parameter.Children) {
        if (!child) continue;
        wxButton* button = AddButtonControl(*child, room / n);
        if (!button) continue;
        // Done once, when the button is new; a kept button already has its reduced font.
        if (!Refreshing) ShrinkButtonFont(button);
        // AddButtonControl has looked at the child alone. This sets the state again so that a
        // disabled row greys out all its buttons.
        button->Enable(!rowDisabled && !Tool->IsParameterDisabled(child.get()));
    }
}

void ToolPanel::AddCheckBoxGroupControls(KVX_Parameter& parameter)
{
    // Read before the label is made, since that moves the cursor and the width below needs the
    // left margin.
    const int x0 = Cursor.GetX();
    const bool groupDisabled = Tool->IsParameterDisabled(&parameter);
    int n = 0;
    // A child without storage gets no box and must not take up a share of the width, so the loop
    // below applies the same test.
    for (const auto& child : parameter.Children) n += child && child->Value;
    int a = 0;
    const std::string name = parameter.GetName();
    if (!name.empty()) {
        const std::string key = "group label\n" + name + "\n" + parameter.GetDescription();
        if (wxWindow* kept = Reuse(key)) {
            kept->Enable(!groupDisabled);
        } else if (!Refreshing) {
            KVXwxStaticText* label =
                CreateLabel(this, name.c_str(), parameter.GetDescription(), wxFONTWEIGHT_NORMAL, GroupLabelWidth);
            Track(key, label);
            Cursor.ReturnToPreviousRow();
            label->Enable(!groupDisabled);
        }
        a = GroupLabelWidth;
    }
    if (n == 0) return;
    // What is left between the margins and after the label, shared equally: 320 wide with a margin
    // of 10, a label of 60 and three boxes gives (320 - 20 - 60) / 3 = 80. The return above keeps
    // n from being zero here.
    const int width = (UnscaledWidth(this) - 2 * x0 - a) / n;
    for (const auto& child : parameter.Children) {
        if (!child || !child->Value) continue;
        const bool disabled = Tool->IsParameterDisabled(child.get());
        const bool ticked = Byte(*child) != 0, enabled = !groupDisabled && !disabled;
        const std::string key = "group box\n" + std::string(child->GetName()) + "\n" + child->GetDescription();
        if (wxWindow* kept = Reuse(key)) {
            RefreshCheckBox(kept, int(child->GetID()), ticked, enabled);
            continue;
        }
        if (Refreshing) continue;
        wxCheckBox* box = AddCommandCheckBox(child->GetName(), child->GetDescription(),
                                             ParameterCommand("ToolCheckBoxChecked", *child), ticked, enabled, width);
        Track(key, box);
        Cursor.ReturnToPreviousRow();
        if (disabled) box->Disable();
    }
}

void ToolPanel::AddChoiceControl(KVX_Parameter& parameter)
{
    const bool enabled = parameter.IsEnabled() && !Tool->IsParameterDisabled(&parameter);
    // The list asks the option's callback: the count, the current index, each item's text.
    std::vector<std::string> items;
    int32_t current = -1;
    if (parameter.Handler) {
        int32_t count = 0;
        // A callback that does not answer counts as an empty list, and for the index as nothing
        // selected.
        if (!parameter.AskChoice(KVX_Parameter::RequestCount, count)) count = 0;
        if (!parameter.AskChoice(KVX_Parameter::RequestSelected, current)) current = -1;
        for (int32_t i = 0; i < count; ++i) {
            WEMEvent item(parameter.GetID(), KVX_Parameter::RequestItemName);
            item.IntParameter = i;
            if (!parameter.Handler(&item)) {
                // An item the list does not name is left out; the current one then shows nothing.
                if (i == current) current = -1;
                continue;
            }
            const char* text = item.GetStringParameter(0);
            // A named item with null text still gets an entry, so that later positions do not
            // shift.
            items.push_back(text ? text : "");
            // Turns the callback's index into a position in items, which differ once an item was
            // left out. With item 1 missing and item 2 current, item 2 is the second entry and
            // current becomes 1. The new value is never above i, so it cannot match again later in
            // the loop.
            if (i == current) current = int32_t(items.size()) - 1;
        }
    }
    // The item texts are in the key but the selection is not: a changed list needs a new box,
    // while a changed choice only needs a new value. The plus or minus records whether the option
    // has a callback.
    std::string key = "choice\n" + std::string(parameter.GetName()) + (parameter.Handler ? "\n+" : "\n-");
    for (const std::string& item : items) key += "\n" + item;
    // The placeholder matters in a refresh, where a kept box may still show an earlier choice. A
    // new box is only given a value when something is current.
    const wxString shown = current >= 0 ? wxString::FromUTF8(items[size_t(current)]) : wxString("[item]");
    if (wxWindow* kept = Reuse(key)) {
        auto* box = static_cast<KVXwxComboBox*>(kept);
        SetWindowID(box, int(parameter.GetID()));
        box->Enable(enabled);
        if (parameter.Handler) box->SetValue(shown);
        return;
    }
    if (Refreshing) return;
    KVXwxComboBox* box = CreateLabeledEmptyComboBox(this, parameter.GetName());
    Track(key, box);
    SetWindowID(box, int(parameter.GetID()));
    BindControlHandler(box, wxEVT_COMBOBOX, CommandHandlerFor(CommandFor("ToolComboBoxSelected")));
    box->Enable(enabled);
    if (!parameter.Handler) return;
    for (const std::string& item : items) box->Append(wxString::FromUTF8(item));
    if (current >= 0) box->SetValue(shown);
}

// An unnamed heading right after another unnamed one adds nothing; the separator itself
// never puts two untitled lines in a row either.
void ToolPanel::AddHeadingControl(KVX_Parameter& parameter)
{
    const std::string name = parameter.GetName();
    const bool previousUnnamed =
        Previous && Previous->Kind == KVX_Parameter::Heading && std::string(Previous->GetName()).empty();
    if (name.empty() && previousUnnamed) return;
    const std::string key = "heading\n" + name;
    // A heading has nothing to update, but Reuse must still be called to step past its tracked
    // entry; otherwise the next option would be compared with the heading's key.
    if (Reuse(key) || Refreshing) return;
    Track(key, CreateSeparator(this, name.empty() ? nullptr : name.c_str(), false));
}

// ==== the extra sections ====

void ToolPanel::AddSelectionModeControls(KVX_Tool&)
{
    const KVX_Application* app = GetApplication();
    // 0 stands for vertices and 1 for polygons. Without an application the vertex box is ticked.
    const int mode = app ? app->SelectionMode : 0;
    // The first box decides for the whole section. The line and the label are not tracked because
    // nothing about them changes between builds.
    if (wxWindow* vertex = Reuse("selection mode vertex")) {
        RefreshCheckBox(vertex, 0, mode == 0, true);
        if (wxWindow* polygon = Reuse("selection mode polygon")) RefreshCheckBox(polygon, 0, mode == 1, true);
        return;
    }
    if (Refreshing) return;
    AddSeparator();
    AddLabel(UIText(1306), UIText(1301), wxFONTWEIGHT_NORMAL, 120);
    Cursor.ReturnToPreviousRow();
    Track("selection mode vertex",
          AddCommandCheckBox(UIText(1302), UIText(1303), CommandFor("SetSelectionModeToVertex"), mode == 0, true,
                             LabelledWidthHalf));
    Cursor.ReturnToPreviousRow();
    Track("selection mode polygon",
          AddCommandCheckBox(UIText(1304), UIText(1305), CommandFor("SetSelectionModeToPolygon"), mode == 1, true,
                             LabelledWidthHalf));
}

void ToolPanel::AddHiddenSurfaceRemovalControls(KVX_Tool& tool)
{
    KVX_WorkerManager* managers = GetManagers();
    // Without a culling manager the method counts as 0, which ticks the "None" box.
    const int method = managers && managers->CullingManager ? managers->CullingManager->GetCullingMethod() : 0;
    // One table serves both passes, which keeps the tracked order and the refresh order alike.
    // Since Method is compared with the single active method, at most one of the boxes is ticked.
    // SameRow puts a box beside the one before it, giving rows of two, two and one.
    struct Box {
        int Text;
        const char* Command;
        int Method;
        bool Enabled;
        bool SameRow;
    } boxes[] = {
        {1668, "SetCullingMethod_SmartCulling", 2, tool.AllowsSmartCulling(), false},
        {851, "SetCullingMethod_PerVertex", 3, tool.AllowsCullingPerVertex(), true},
        {847, "SetCullingMethod_None", 0, tool.AllowsCullingNone(), false},
        {1590, "SetCullingMethod_PerPolygon", 4, tool.AllowsCullingPerVertex(), true},
        {849, "SetCullingMethod_Backface", 1, tool.AllowsCullingBackface(), false},
    };
    KVX_ToolManager* tools = Tools();
    const bool selectionBrush = KVX_ToolManager::IsSelectionBrush(&tool);
    const bool paintBrush = KVX_ToolManager::IsPaintBrush(&tool);
    const bool fades = ToolHas(tool, KVX_Tool::HonoursAngleFade);
    // The falloff and cutoff spins need the fade to be on as well as supported. The fade box
    // itself depends on the tool's support alone, or it could not be switched on.
    const bool fadeOn = AngleFade.load() && fades;
    // Asks for the keys in exactly the order in which the build below tracks them, under the same
    // brush conditions. A control added to one branch has to be added to the other at the same
    // place, or each refresh would end in a mismatch.
    if (Refreshing) {
        for (const Box& box : boxes)
            if (wxWindow* kept = Reuse(std::string("culling\n") + box.Command))
                RefreshCheckBox(kept, 0, method == box.Method, box.Enabled);
        if (selectionBrush)
            if (wxWindow* kept = Reuse("extra soft"))
                RefreshCheckBox(kept, 0, tools && tools->ExtraSoftBrushStrokes, ToolHas(tool, KVX_Tool::OffersExtraSoft));
        if (paintBrush)
            if (wxWindow* kept = Reuse("lock alpha")) RefreshCheckBox(kept, 0, tools && tools->LockAlphaMask, true);
        if (wxWindow* kept = Reuse("fade")) RefreshCheckBox(kept, 0, AngleFade.load(), fades);
        for (const auto& [key, value] : {std::pair<const char*, float>{"fade falloff", FadeFalloff.load()},
                                         std::pair<const char*, float>{"fade cutoff", FadeCutoff.load()}})
            if (wxWindow* kept = Reuse(key)) {
                auto* spin = static_cast<wxFloatSpinCtrl*>(kept);
                // The fade settings are stored as fractions, so 0.5 is shown as 50, just as in the
                // build below.
                spin->SetValueShown(value * 100.0f);
                spin->Enable(fadeOn);
            }
        return;
    }
    Cursor.SetY(Cursor.GetY() + 8);
    AddSeparator(UIText(461));
    for (const Box& box : boxes) {
        if (box.SameRow) Cursor.ReturnToPreviousRow();
        Track(std::string("culling\n") + box.Command,
              AddCommandCheckBox(UIText(box.Text), UIText(box.Text + 1), CommandFor(box.Command),
                                 method == box.Method, box.Enabled, ControlWidthHalf));
    }

    AddSeparator(UIText(1545));
    if (selectionBrush)
        Track("extra soft", AddCommandCheckBox(UIText(163), UIText(164), CommandFor("SetExtraSoftBrushStrokes"),
                                               tools && tools->ExtraSoftBrushStrokes,
                                               ToolHas(tool, KVX_Tool::OffersExtraSoft), -1));
    if (paintBrush)
        Track("lock alpha", AddCommandCheckBox(UIText(1720), UIText(1721), CommandFor("SetLockAlphaMask"),
                                               tools && tools->LockAlphaMask, true, -1));
    Track("fade", AddCommandCheckBox(UIText(272), UIText(273), CommandFor("SetFadeByAngle"), AngleFade.load(), fades,
                                     -1));
    // The leading spaces indent the two labels beneath the fade box they depend on.
    const std::string falloff = std::string(8, ' ') + UIText(855), cutoff = std::string(8, ' ') + UIText(1674);
    Track("fade falloff", CreateLabeledFloatSpin(this, falloff.c_str(), UIText(856), -1,
                                                 CommandHandlerFor(HandlerCommand(&EventDispatch::FadeFalloffChanged)),
                                                 FadeFalloff.load() * 100.0f, 0.0f, 100.0f, fadeOn, -1));
    Track("fade cutoff", CreateLabeledFloatSpin(this, cutoff.c_str(), UIText(1675), -1,
                                                CommandHandlerFor(HandlerCommand(&EventDispatch::FadeCutoffChanged)),
                                                FadeCutoff.load() * 100.0f, 0.0f, 100.0f, fadeOn, -1));
}

// ==== tool list ====

void ToolListPanel::AddActionControls()
{
    if (!List) return;
    SetTargetPanel(this);
    AddLabel(List->GetName(), List->GetDescription(), wxFONTWEIGHT_BOLD, 0);
    AddSeparator();
    KVX_ToolManager* tools = Tools();
    const KVX_Tool* current = tools ? tools->GetCurrentTool() : nullptr;
    // The entries of an earlier build point to its windows, so they are dropped before new ones
    // are added.
    Entries.clear();
    for (size_t i = 0; i < List->Count(); ++i) {
        KVX_Tool* tool = (*List)[i];
        // A null tool in the list marks a gap between groups and is drawn as a line.
        if (!tool) {
            AddSeparator();
            continue;
        }
        // Each tool is stored with its entry so that a refresh can move the highlight without
        // rebuilding the list.
        Entries.emplace_back(tool, AddMenuEntry(tool->GetName(), tool->GetDescription(), &MenuFrame::HighlightColor,
                                                tool == current, CommandFor("SetCurrentTool", int(tool->GetID())),
                                                tool->IsEnabled()));
    }
    ClearTargetPanel();
    BuiltKey = LayoutKey();
}

// Describes all that the entries show apart from the highlight. An enabled tool with id 7 named
// Move adds "7+Move", a tab and its description; a disabled one has a minus instead, and a gap is
// a lone minus. RefreshInPlace compares the result with the key saved at the end of the build.
std::string ToolListPanel::LayoutKey() const
{
    if (!List) return std::string();
    std::string key = std::string(List->GetName()) + "\n" + List->GetDescription();
    for (size_t i = 0; i < List->Count(); ++i) {
        const KVX_Tool* tool = (*List)[i];
        if (!tool) {
            key += "\n-";
            continue;
        }
        key += "\n" + std::to_string(tool->GetID()) + (tool->IsEnabled() ? "+" : "-") + tool->GetName() + "\t" +
               tool->GetDescription();
    }
    return key;
}

bool ToolListPanel::RefreshInPlace()
{
    // The page's list must still be one of the tool manager's before it is read.
    KVX_ToolManager* tools = Tools();
    if (!tools || !List || Entries.empty()) return false;
    const KVX_ToolList* lists[] = {tools->NavigateTransformTools, tools->TransformationTools, tools->PaintTools,
                                   tools->DeformationTools,       tools->SelectionTools,      tools->UtilityTools};
    // The order matters: find compares only pointers, and LayoutKey, which reads the list, runs
    // only if List was found among the manager's lists.
    if (std::find(std::begin(lists), std::end(lists), List) == std::end(lists) || LayoutKey() != BuiltKey) return false;
    const KVX_Tool* current = tools ? tools->GetCurrentTool() : nullptr;
    for (const auto& [tool, entry] : Entries) {
        // As a new entry has it: the highlight's colour, or none of its own.
        const wxColour colour = tool == current ? MenuFrame::HighlightColor : wxNullColour;
        // Skips entries that already look right, which saves a repaint: either neither side has a
        // colour of its own, or both have one and they are equal. After a tool change, usually
        // just the old and the new tool's entries go further.
        if (entry->UseBgCol() == colour.IsOk() && (!colour.IsOk() || entry->GetBackgroundColour() == colour)) continue;
        // An invalid colour makes wxWidgets drop the window's own background and go back to the
        // default, which removes the highlight.
        entry->SetBackgroundColour(colour);
        entry->Refresh();
    }
    return true;
}

// ==== tool control menu ====

void AdditionalToolOptionsPanel::AddActionControls()
{
    SetTargetPanel(this);
    AddLabel(UIText(1715), UIText(1716), wxFONTWEIGHT_BOLD, 0);
    AddSeparator();
    // Asked once, so that the tablet entry's enabled state and its tooltip agree; when it is
    // greyed out, the tooltip gives the hint about the missing tablet instead.
    const bool tablet = IsTabletAvailable();
    struct Entry {
        int Text;
        const char* Command;
        // Compared with the current panel mode to highlight the open page, so it has to be the
        // mode that the entry's command switches to.
        int Mode;
        bool Enabled;
        const char* Tooltip;
    } entries[] = {
        {530, "SetActionPanelMode_Symmetry", 14, true, UIText(531)},
        {807, "SetActionPanelMode_Tablet", 15, tablet, tablet ? UIText(808) : NoTabletHint()},
        {1144, "SetActionPanelMode_MouseWheel", 16, true, UIText(1145)},
        {504, "SetActionPanelMode_PaintChannels", 17, true, UIText(505)},
    };
    for (const Entry& e : entries)
        AddMenuEntry(UIText(e.Text), e.Tooltip, &MenuFrame::HighlightColor, MenuFrame::ActionPanelMode == e.Mode,
                     CommandFor(e.Command), e.Enabled);
    ClearTargetPanel();
}

} // namespace KVX::GUI
