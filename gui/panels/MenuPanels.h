#pragma once
// The File, Edit and Help menus of the menu frame's middle column (secondary menus 1001,
// 1002 and 1004). Each entry runs a named command, so a right press on it offers a hotkey;
// the highlighted and enabled states are read when the page is built.
#include "gui/BaseWindowUtilitiesPanel.h"

namespace KVX::GUI {

class FileMenuPanel : public BaseWindowUtilitiesPanel {
public:
    explicit FileMenuPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    // "Import..." and "Export..." are highlighted while their pages (modes 11, 12) show.
    void AddActionControls() override;
};

class EditMenuPanel : public BaseWindowUtilitiesPanel {
public:
    explicit EditMenuPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    // Undo and redo, of edits and of navigation, enabled while there is something to take.
    void AddActionControls() override;
};

class HelpMenuPanel : public BaseWindowUtilitiesPanel {
public:
    explicit HelpMenuPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    void AddActionControls() override;
};

} // namespace KVX::GUI
