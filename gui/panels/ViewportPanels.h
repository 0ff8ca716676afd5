#pragma once
// The Viewport menu of the middle column (secondary menu 1003) and the six pages it leads
// to (action panel modes 5 to 10): the arrangement of the viewports, what the current one
// shows and how it draws, its framing, its colours and axis marker, and the quick render
// options. Each shows the state as it is when built; every control runs a command or a
// value handler.
#include "gui/BaseWindowUtilitiesPanel.h"

namespace KVX::GUI {

class ViewportMenuPanel : public BaseWindowUtilitiesPanel {
public:
    explicit ViewportMenuPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    // Empty without a current viewport; the entry of the shown page is highlighted.
    void AddActionControls() override;
};

class ViewportConfigurationMenuPanel : public BaseWindowUtilitiesPanel {
public:
    explicit ViewportConfigurationMenuPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    void AddActionControls() override;
};

class ViewportDisplayMenuPanel : public BaseWindowUtilitiesPanel {
public:
    explicit ViewportDisplayMenuPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    // Empty without a current viewport.
    void AddActionControls() override;
};

class ViewportShadingMenuPanel : public BaseWindowUtilitiesPanel {
public:
    explicit ViewportShadingMenuPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    // Only the title without a current viewport.
    void AddActionControls() override;
};

class ViewportFramingMenuPanel : public BaseWindowUtilitiesPanel {
public:
    explicit ViewportFramingMenuPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    void AddActionControls() override;
};

class ViewportGeneralMenuPanel : public BaseWindowUtilitiesPanel {
public:
    explicit ViewportGeneralMenuPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    void AddActionControls() override;
};

class ViewportRenderMenuPanel : public BaseWindowUtilitiesPanel {
public:
    explicit ViewportRenderMenuPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    void AddActionControls() override;
};

} // namespace KVX::GUI
