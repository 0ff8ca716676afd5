#pragma once
// The four pages the "Tool Control" menu leads to (action panel modes 14 to 17): mirror and
// symmetry, the pen tablet, the mouse wheel and the paint channels. Each shows the settings
// as they are when it is built; every control runs a command or a value handler.
#include "gui/BaseWindowUtilitiesPanel.h"

namespace KVX::GUI {

class SymmetryPanel : public BaseWindowUtilitiesPanel {
public:
    explicit SymmetryPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    // Empty without a current tool.
    void AddItemControls(KVX_Thingy* item, int count) override;
};

class TabletPanel : public BaseWindowUtilitiesPanel {
public:
    explicit TabletPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    void AddItemControls(KVX_Thingy* item, int count) override;
};

class MouseWheelPanel : public BaseWindowUtilitiesPanel {
public:
    explicit MouseWheelPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    void AddItemControls(KVX_Thingy* item, int count) override;
};

class PaintChannelsPanel : public BaseWindowUtilitiesPanel {
public:
    explicit PaintChannelsPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    void AddItemControls(KVX_Thingy* item, int count) override;
};

} // namespace KVX::GUI
