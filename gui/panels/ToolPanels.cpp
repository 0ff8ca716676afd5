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

#include <string>

namespace KVX::GUI {

namespace {

constexpr const char* AdjustTooltip =
    "adjust\n\nClick 'adjust', and then click an drag in the viewport to adjust the brush setting.";
constexpr int RowLabelWidth = 100;
constexpr int GroupLabelWidth = 60;

KVX_ToolManager* Tools()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ToolManager : nullptr;
}

bool ToolHas(const KVX_Tool& tool, uint32_t flag)
{
    return (tool.BehaviourFlags & flag) != 0;
}

unsigned char Byte(const KVX_Parameter& parameter)
{
    return parameter.Value ? *static_cast<const unsigned char*>(parameter.Value) : 0;
}

EventCommand ParameterCommand(const char* name, const KVX_Parameter& parameter)
{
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
    Tool = tools ? tools->GetCurrentTool() : nullptr;
    if (!Tool) return;
    SetTargetPanel(this);
    Cursor.Reset();
    // Freshly made options: their ids differ from the last build's, and the controls
    // carry the new ones.
    Tool->ClearParameters();
    Tool->RebuildParameters();
    CreateLabel(this, Tool->GetName(), Tool->GetDescription(), wxFONTWEIGHT_BOLD, 0);
    CreateSeparator(this, nullptr, true);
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
        Previous = parameter;
        Cursor.NewLine();
    }
    if (KVX_ToolManager::IsSelectionBrush(Tool)) AddSelectionModeControls(*Tool);
    if (ToolHas(*Tool, KVX_Tool::UsesCullingSettings)) AddHiddenSurfaceRemovalControls(*Tool);
    ClearTargetPanel();
}

void ToolPanel::AddSliderControls(KVX_Parameter& parameter)
{
    const float f = parameter.ShowAsPercent ? 100.0f : 1.0f;
    const float value = parameter.Value ? *static_cast<const float*>(parameter.Value) : 0.0f;
    wxFloatSpinCtrl* spin = CreateParameterFloatSpin(this, parameter.GetName(), int(parameter.GetID()), value * f,
                                                     parameter.Min * f, parameter.Max * f);
    spin->Enable(parameter.IsEnabled() && !Tool->IsParameterDisabled(&parameter));
    Cursor.Skip(4);
    const char* adjust = nullptr;
    if (Tool->ShowsBrushOptions()) {
        if (&parameter == Tool->GetSizeParameter()) adjust = "SetBrushAdjustmentMode_Size";
        else if (&parameter == Tool->GetStrengthParameter()) adjust = "SetBrushAdjustmentMode_Strength";
        else if (&parameter == Tool->GetHardnessParameter()) adjust = "SetBrushAdjustmentMode_Hardness";
        else if (&parameter == Tool->GetDensityParameter()) adjust = "SetBrushAdjustmentMode_Density";
    }
    if (adjust) {
        const EventCommand command = CommandFor(adjust);
        KVXwxStaticText* link = AddButton("adjust", AdjustTooltip, command, true);
        // The spin's context menu offers the same command and its hotkey.
        spin->AdjustCommand = command;
        SetControlFontSize(link, 10);
        Cursor.ReturnToPreviousRow();
    }
    spin->UpdateText();
}

void ToolPanel::AddCheckBoxControl(KVX_Parameter& parameter)
{
    AddCommandCheckBox(parameter.GetName(), parameter.GetDescription(),
                       ParameterCommand("ToolCheckBoxChecked", parameter), Byte(parameter) != 0,
                       !Tool->IsParameterDisabled(&parameter), -1);
}

wxButton* ToolPanel::AddButtonControl(KVX_Parameter& parameter, int width)
{
    wxButton* button = CreatePlainButton(this, parameter.GetName(), width);
    SetWindowID(button, int(parameter.GetID()));
    BindControlHandler(button, wxEVT_BUTTON, CommandHandlerFor(CommandFor("ToolButtonPressed")));
    button->Enable(!Tool->IsParameterDisabled(&parameter));
    return button;
}

void ToolPanel::AddButtonRowControls(KVX_Parameter& parameter)
{
    const bool rowDisabled = Tool->IsParameterDisabled(&parameter);
    int room = UnscaledWidth(this) - 2 * Cursor.GetX();
    const std::string name = parameter.GetName();
    if (!name.empty()) {
        auto* label = new KVXwxStaticText(this, wxID_ANY, wxString::FromUTF8(name), Cursor.GetPosition(),
                                          wxSize(RowLabelWidth, 20), wxST_NO_AUTORESIZE, "staticText");
        SetControlFontSize(label, 15);
        label->Enable(!rowDisabled);
        Cursor.Advance(label);
        room -= RowLabelWidth;
    }
    int n = 0;
    for (const auto& child : parameter.Children) n += child != nullptr;
    if (n == 0) return;
    for (const auto& child : parameter.Children) {
        if (!child) continue;
        wxButton* button = AddButtonControl(*child, room / n);
        ShrinkButtonFont(button);
        button->Enable(!rowDisabled && !Tool->IsParameterDisabled(child.get()));
    }
}

void ToolPanel::AddCheckBoxGroupControls(KVX_Parameter& parameter)
{
    const int x0 = Cursor.GetX();
    const bool groupDisabled = Tool->IsParameterDisabled(&parameter);
    int n = 0;
    for (const auto& child : parameter.Children) n += child && child->Value;
    int a = 0;
    const std::string name = parameter.GetName();
    if (!name.empty()) {
        KVXwxStaticText* label =
            CreateLabel(this, name.c_str(), parameter.GetDescription(), wxFONTWEIGHT_NORMAL, GroupLabelWidth);
        Cursor.ReturnToPreviousRow();
        label->Enable(!groupDisabled);
        a = GroupLabelWidth;
    }
    if (n == 0) return;
    const int width = (UnscaledWidth(this) - 2 * x0 - a) / n;
    for (const auto& child : parameter.Children) {
        if (!child || !child->Value) continue;
        const bool disabled = Tool->IsParameterDisabled(child.get());
        wxCheckBox* box = AddCommandCheckBox(child->GetName(), child->GetDescription(),
                                             ParameterCommand("ToolCheckBoxChecked", *child), Byte(*child) != 0,
                                             !groupDisabled && !disabled, width);
        Cursor.ReturnToPreviousRow();
        if (disabled) box->Disable();
    }
}

void ToolPanel::AddChoiceControl(KVX_Parameter& parameter)
{
    KVXwxComboBox* box = CreateLabeledEmptyComboBox(this, parameter.GetName());
    SetWindowID(box, int(parameter.GetID()));
    BindControlHandler(box, wxEVT_COMBOBOX, CommandHandlerFor(CommandFor("ToolComboBoxSelected")));
    box->Enable(parameter.IsEnabled() && !Tool->IsParameterDisabled(&parameter));
    if (!parameter.Handler) return;
    // The list asks the option's callback: the count, the current index, each item's text.
    int32_t count = 0, current = -1;
    if (!parameter.AskChoice(KVX_Parameter::RequestCount, count)) count = 0;
    if (!parameter.AskChoice(KVX_Parameter::RequestSelected, current)) current = -1;
    for (int32_t i = 0; i < count; ++i) {
        WEMEvent item(parameter.GetID(), KVX_Parameter::RequestItemName);
        item.IntParameter = i;
        if (!parameter.Handler(&item)) continue;
        const char* text = item.GetStringParameter(0);
        box->Append(wxString::FromUTF8(text ? text : ""));
        if (i == current) box->SetValue(wxString::FromUTF8(text ? text : ""));
    }
}

// An unnamed heading right after another unnamed one adds nothing; the separator itself
// never puts two untitled lines in a row either.
void ToolPanel::AddHeadingControl(KVX_Parameter& parameter)
{
    const std::string name = parameter.GetName();
    const bool previousUnnamed =
        Previous && Previous->Kind == KVX_Parameter::Heading && std::string(Previous->GetName()).empty();
    if (name.empty() && previousUnnamed) return;
    CreateSeparator(this, name.empty() ? nullptr : name.c_str(), false);
}

// ==== the extra sections ====

void ToolPanel::AddSelectionModeControls(KVX_Tool&)
{
    const KVX_Application* app = GetApplication();
    const int mode = app ? app->SelectionMode : 0;
    AddSeparator();
    AddLabel(UIText(1306), UIText(1301), wxFONTWEIGHT_NORMAL, 120);
    Cursor.ReturnToPreviousRow();
    AddCommandCheckBox(UIText(1302), UIText(1303), CommandFor("SetSelectionModeToVertex"), mode == 0, true,
                       LabelledWidthHalf);
    Cursor.ReturnToPreviousRow();
    AddCommandCheckBox(UIText(1304), UIText(1305), CommandFor("SetSelectionModeToPolygon"), mode == 1, true,
                       LabelledWidthHalf);
}

void ToolPanel::AddHiddenSurfaceRemovalControls(KVX_Tool& tool)
{
    Cursor.SetY(Cursor.GetY() + 8);
    AddSeparator(UIText(461));
    KVX_WorkerManager* managers = GetManagers();
    const int method = managers && managers->CullingManager ? managers->CullingManager->GetCullingMethod() : 0;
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
    for (const Box& box : boxes) {
        if (box.SameRow) Cursor.ReturnToPreviousRow();
        AddCommandCheckBox(UIText(box.Text), UIText(box.Text + 1), CommandFor(box.Command), method == box.Method,
                           box.Enabled, ControlWidthHalf);
    }

    AddSeparator(UIText(1545));
    KVX_ToolManager* tools = Tools();
    const bool selectionBrush = KVX_ToolManager::IsSelectionBrush(&tool);
    if (selectionBrush)
        AddCommandCheckBox(UIText(163), UIText(164), CommandFor("SetExtraSoftBrushStrokes"),
                           tools && tools->ExtraSoftBrushStrokes, ToolHas(tool, KVX_Tool::OffersExtraSoft), -1);
    if (KVX_ToolManager::IsPaintBrush(&tool))
        AddCommandCheckBox(UIText(1720), UIText(1721), CommandFor("SetLockAlphaMask"), tools && tools->LockAlphaMask,
                           true, -1);
    const bool fades = ToolHas(tool, KVX_Tool::HonoursAngleFade);
    AddCommandCheckBox(UIText(272), UIText(273), CommandFor("SetFadeByAngle"), AngleFade.load(), fades, -1);
    const bool fadeOn = AngleFade.load() && fades;
    const std::string falloff = std::string(8, ' ') + UIText(855), cutoff = std::string(8, ' ') + UIText(1674);
    CreateLabeledFloatSpin(this, falloff.c_str(), UIText(856), -1,
                           CommandHandlerFor(HandlerCommand(&EventDispatch::FadeFalloffChanged)),
                           FadeFalloff.load() * 100.0f, 0.0f, 100.0f, fadeOn, -1);
    CreateLabeledFloatSpin(this, cutoff.c_str(), UIText(1675), -1,
                           CommandHandlerFor(HandlerCommand(&EventDispatch::FadeCutoffChanged)),
                           FadeCutoff.load() * 100.0f, 0.0f, 100.0f, fadeOn, -1);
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
    for (size_t i = 0; i < List->Count(); ++i) {
        KVX_Tool* tool = (*List)[i];
        if (!tool) {
            AddSeparator();
            continue;
        }
        AddMenuEntry(tool->GetName(), tool->GetDescription(), &MenuFrame::HighlightColor, tool == current,
                     CommandFor("SetCurrentTool", int(tool->GetID())), tool->IsEnabled());
    }
    ClearTargetPanel();
}

// ==== tool control menu ====

void AdditionalToolOptionsPanel::AddActionControls()
{
    SetTargetPanel(this);
    AddLabel(UIText(1715), UIText(1716), wxFONTWEIGHT_BOLD, 0);
    AddSeparator();
    const bool tablet = IsTabletAvailable();
    struct Entry {
        int Text;
        const char* Command;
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
