#pragma once
// The pages that deal with tools: the current tool's options (action panel mode 1), the
// list of a tool group (the six tool secondary menus) and the "Tool Control" menu (1013)
// that leads to the four tool-control pages.
#include "gui/BaseWindowUtilitiesPanel.h"

class KVX_Parameter;
class KVX_Tool;
class KVX_ToolList;

namespace KVX::GUI {

// The options of the current tool as controls, each bound to the tool-parameter handlers by
// the option's id; then the selection-mode row of a selection brush and the hidden-surface
// section of a tool that culls. Every build makes the tool's options anew, so a control
// carries the id of an option that exists only until the next build.
class ToolPanel : public BaseWindowUtilitiesPanel {
public:
    explicit ToolPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}

    void AddItemControls(KVX_Thingy* item, int count) override;

    // By kind: 1 slider, 3 check box, 5 push button, 7 button row, 8 group of three check
    // boxes, 11 choice list, 13 heading.
    void AddSliderControls(KVX_Parameter& parameter);
    void AddCheckBoxControl(KVX_Parameter& parameter);
    wxButton* AddButtonControl(KVX_Parameter& parameter, int width);
    void AddButtonRowControls(KVX_Parameter& parameter);
    void AddCheckBoxGroupControls(KVX_Parameter& parameter);
    void AddChoiceControl(KVX_Parameter& parameter);
    void AddHeadingControl(KVX_Parameter& parameter);
    void AddSelectionModeControls(KVX_Tool& tool);
    void AddHiddenSurfaceRemovalControls(KVX_Tool& tool);

private:
    KVX_Tool* Tool = nullptr;
    const KVX_Parameter* Previous = nullptr;
};

// One menu entry per tool of a list (separators between groups), the current tool
// highlighted.
class ToolListPanel : public BaseWindowUtilitiesPanel {
public:
    ToolListPanel(wxWindow* parent, KVX_ToolList* list) : BaseWindowUtilitiesPanel(parent), List(list) {}

    void AddActionControls() override;

private:
    KVX_ToolList* List;
};

// "Tool Control": the entries of the mirror and symmetry, tablet, mouse wheel and paint
// channel pages.
class AdditionalToolOptionsPanel : public BaseWindowUtilitiesPanel {
public:
    explicit AdditionalToolOptionsPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}

    void AddActionControls() override;
};

} // namespace KVX::GUI
