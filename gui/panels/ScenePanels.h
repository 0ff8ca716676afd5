#pragma once
// The item pages of an object, a morph and a selection preset (action panel mode 2), and
// the "Select..." page of the Edit menu (mode 19), which is the selection page in its menu
// form. Each shows the highlighted item's facts and settings as they are when it is built;
// every control runs a command or one of the dispatcher's value handlers.
#include "gui/BaseWindowUtilitiesPanel.h"

namespace KVX::GUI {

class ObjectPanel : public BaseWindowUtilitiesPanel {
public:
    explicit ObjectPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    // The counts, the display switches and the symmetry settings (greyed out while the
    // object's symmetry is off); only the header for a folder or an object without a mesh.
    void AddItemControls(KVX_Thingy* item, int count) override;
    void AddActionControls() override;
};

class MorphPanel : public BaseWindowUtilitiesPanel {
public:
    explicit MorphPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    // "Read Only" when a member morph is, and the strength between its limits, in percent.
    void AddItemControls(KVX_Thingy* item, int count) override;
    void AddActionControls() override;
};

class SelectionPanel : public BaseWindowUtilitiesPanel {
public:
    // menu: the "Select..." page, which shows only its title and the eight operations.
    SelectionPanel(wxWindow* parent, bool menu) : BaseWindowUtilitiesPanel(parent), Menu(menu) {}
    void AddItemControls(KVX_Thingy* item, int count) override;
    void AddActionControls() override;
    void AddMoreActionControls() override;

private:
    unsigned char Menu = 0;
};

} // namespace KVX::GUI
