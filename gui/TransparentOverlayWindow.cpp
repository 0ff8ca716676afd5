#include "gui/TransparentOverlayWindow.h"

#include <wx/dcclient.h>

namespace KVX::GUI {

// clang-format off
wxBEGIN_EVENT_TABLE(TransparentOverlayWindow, wxFrame)
    EVT_PAINT(TransparentOverlayWindow::OnPaint)
wxEND_EVENT_TABLE()
    // clang-format on

    TransparentOverlayWindow::TransparentOverlayWindow(wxWindow* parent, int id, const wxSize& size)
    : wxFrame(parent, id, wxEmptyString, wxDefaultPosition, size,
              wxBORDER_NONE | wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT, "frame")
{
    // The colour is taken once, here; without a parent the toolkit's default stays.
    if (parent) SetBackgroundColour(parent->GetBackgroundColour());
    SetBackgroundStyle(wxBG_STYLE_PAINT);
}

void TransparentOverlayWindow::OnPaint(wxPaintEvent&)
{
    // A paint handler has to create this even when it draws nothing: on some platforms the area
    // otherwise stays invalid and paint events keep coming.
    wxPaintDC dc(this);
}

} // namespace KVX::GUI
