#pragma once
// The panel base of the bars and pages: its column widths for the layout cursor and the
// command buttons the bars hold. The control factory and the page operations come with the
// action panels.
#include <wx/panel.h>

#include <string>

class wxButton;

namespace KVX::GUI {

class BaseWindowUtilitiesPanel : public wxPanel {
public:
    BaseWindowUtilitiesPanel(wxWindow* parent, const wxPoint& position, const wxSize& size);

    // From the panel's unscaled width w: 2 columns 0.9 w / 2, 3 columns 0.9 w / 3, and beside
    // a 144-pixel label (w - 144) / 3 and (w - 144) / 2.
    void ComputeColumnWidths();
    // A push button that fits its label, 26 high, font 14, running the named command by
    // name on a click; the name is attached for hotkey assignment.
    wxButton* AddCommandButton(const char* label, const char* command, const char* tooltip);

    int TwoColumnWidth = 0;
    int ThreeColumnWidth = 0;
    int ThreeColumnWidthBesideLabel = 0;
    int TwoColumnWidthBesideLabel = 0;
};

// Runs a command by its name through the shell host; false when it is unknown.
bool RunNamedCommand(const std::string& name, int value = -1);

} // namespace KVX::GUI
