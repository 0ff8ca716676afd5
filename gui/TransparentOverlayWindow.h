#pragma once
// A small borderless frame floating on the main frame over the canvas: it carries the
// choice boxes of one viewport, or the maximize button. It draws nothing itself and is never
// erased, since the windows on it cover it whole.
#include <wx/frame.h>

class wxPaintEvent;

namespace KVX::GUI {

class TransparentOverlayWindow : public wxFrame {
public:
    TransparentOverlayWindow(wxWindow* parent, int id, const wxSize& size);

private:
    void OnPaint(wxPaintEvent& event);

    wxDECLARE_EVENT_TABLE();
};

} // namespace KVX::GUI
