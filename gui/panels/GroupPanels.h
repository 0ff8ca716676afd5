#pragma once
// The item pages of a display group, a polygon group and a hotkey (action panel mode 2),
// each also shown for its tree's folders. Enabled states, the display group's state and
// colour are read when the page is built.
#include "gui/BaseWindowUtilitiesPanel.h"

namespace KVX::GUI {

class DisplayGroupPanel : public BaseWindowUtilitiesPanel {
public:
    explicit DisplayGroupPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    // The header, then for a display group its state and colour.
    void AddItemControls(KVX_Thingy* item, int count) override;
    void AddActionControls() override;
    // The membership buttons, greyed out while "All Polygons" is the current group.
    void AddMoreActionControls() override;
    // The chosen state for the page's group (and the other highlighted ones), one undo
    // step; nothing for a group deleted meanwhile or an index outside the three.
    void OnStateChanged(wxCommandEvent& event);
};

class GroupPanel : public BaseWindowUtilitiesPanel {
public:
    explicit GroupPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    void AddItemControls(KVX_Thingy* item, int count) override;
    void AddActionControls() override;
};

class HotkeyPanel : public BaseWindowUtilitiesPanel {
public:
    explicit HotkeyPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    // A hotkey's keys and action (and "Reserved"); "Delete" while only user hotkeys are
    // highlighted; "Reset All To Default"; the note.
    void AddItemControls(KVX_Thingy* item, int count) override;
};

} // namespace KVX::GUI
