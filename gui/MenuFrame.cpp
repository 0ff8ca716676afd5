#include "gui/MenuFrame.h"

namespace KVX::GUI {

MenuFrame::MenuFrame(wxWindow* parent, const wxPoint& position)
    : wxFrame(parent, wxID_ANY, "Action Center", position, wxSize(DefaultWidth, DefaultHeight),
              wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER | wxFRAME_FLOAT_ON_PARENT | wxFRAME_TOOL_WINDOW, "frame")
{
    SetBackgroundColour(wxColour(229, 229, 247));
    // The application keeps this frame: its close box only hides it.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        if (!event.CanVeto()) {
            event.Skip();
            return;
        }
        event.Veto();
        Hide();
    });
}

} // namespace KVX::GUI
