#pragma once
// The pages that deal with tools: the current tool's options (action panel mode 1), the
// list of a tool group (the six tool secondary menus) and the "Tool Control" menu (1013)
// that leads to the four tool-control pages.
#include "gui/BaseWindowUtilitiesPanel.h"

#include <string>
#include <vector>

class KVX_Parameter;
class KVX_Tool;
class KVX_ToolList;

namespace KVX::GUI {

// The options of the current tool as controls, each bound to the tool-parameter handlers by
// the option's id; then the selection-mode row of a selection brush and the hidden-surface
// section of a tool that culls. Every build makes the tool's options anew, so a control
// carries the id of an option that exists only until the next build. The menu frame keeps
// a tool's page while the tool is away and refreshes it when the tool comes back.
class ToolPanel : public BaseWindowUtilitiesPanel {
public:
    explicit ToolPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}

    void AddItemControls(KVX_Thingy* item, int count) override;
    // The page's tool, current again, shown on the controls the page has: the options are
    // made anew as a build makes them and, when they are laid out as the page's are, every
    // control takes its option's id, value and greying, and the other sections their
    // settings. False (the page must be made anew) for another tool or another layout.
    bool RefreshInPlace();
    KVX_Tool* GetTool() const { return Tool; }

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
    void BuildOptions();
    // While refreshing: the control a build made for key at this place, or null (the layout
    // differs: Mismatch). While building: null, and the caller makes the control and notes it
    // with Track.
    wxWindow* Reuse(const std::string& key);
    void Track(const std::string& key, wxWindow* window);
    // id 0 keeps the box's id.
    static void RefreshCheckBox(wxWindow* box, int id, bool ticked, bool enabled);

    KVX_Tool* Tool = nullptr;
    const KVX_Parameter* Previous = nullptr;
    struct TrackedControl {
        std::string Key; // what the control shows that a refresh cannot change
        wxWindow* Window;
    };
    std::vector<TrackedControl> Tracked;
    size_t Next = 0;
    bool Refreshing = false, Mismatch = false;
};

// One menu entry per tool of a list (separators between groups), the current tool
// highlighted.
class ToolListPanel : public BaseWindowUtilitiesPanel {
public:
    ToolListPanel(wxWindow* parent, KVX_ToolList* list) : BaseWindowUtilitiesPanel(parent), List(list) {}

    void AddActionControls() override;
    // The current tool highlighted anew on the entries the page has; false (the page must
    // be made anew) when the list's tools, their names or states changed since.
    bool RefreshInPlace();

private:
    // What the entries show besides the highlight.
    std::string LayoutKey() const;

    KVX_ToolList* List;
    std::string BuiltKey;
    std::vector<std::pair<const KVX_Tool*, KVXwxStaticText*>> Entries;
};

// "Tool Control": the entries of the mirror and symmetry, tablet, mouse wheel and paint
// channel pages.
class AdditionalToolOptionsPanel : public BaseWindowUtilitiesPanel {
public:
    explicit AdditionalToolOptionsPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}

    void AddActionControls() override;
};

} // namespace KVX::GUI
