#include "gui/BaseWindowUtilitiesPanel.h"

#include "gui/EventDispatch.h"
#include "gui/WindowProperties.h"
#include "host/KVX_ShellHost.h"

#include <wx/button.h>

namespace KVX::GUI {

BaseWindowUtilitiesPanel::BaseWindowUtilitiesPanel(wxWindow* parent, const wxPoint& position, const wxSize& size)
    : wxPanel(parent, wxID_ANY, position, size, wxTAB_TRAVERSAL, "panel")
{}

void BaseWindowUtilitiesPanel::ComputeColumnWidths()
{
    int w = 0, h = 0;
    GetUnscaledSize(this, w, h);
    TwoColumnWidth = int(float(w) * 0.9f * 0.5f);
    ThreeColumnWidth = int(float(w) * 0.9f / 3.0f);
    ThreeColumnWidthBesideLabel = (w - 144) / 3;
    TwoColumnWidthBesideLabel = (w - 144) / 2;
}

wxButton* BaseWindowUtilitiesPanel::AddCommandButton(const char* label, const char* command, const char* tooltip)
{
    auto* button = new wxButton(this, wxID_ANY, wxString::FromUTF8(label), wxDefaultPosition, wxDefaultSize,
                                wxBU_EXACTFIT, wxDefaultValidator, "button");
    SetControlFontSize(button, 14);
    button->SetSize(button->GetBestSize().GetWidth(), 26);
    if (tooltip) button->SetToolTip(wxString::FromUTF8(tooltip));
    BindCommand(button, wxEVT_BUTTON, CommandFor(command));
    return button;
}

bool RunNamedCommand(const std::string& name, int value)
{
    return GetShellHost().ExecuteCommand(name, value);
}

} // namespace KVX::GUI
