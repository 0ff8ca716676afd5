/*
 * Shows a picture from an upside-down copy of its pixels: the constructor makes that copy, a size
 * event only asks for a repaint, and painting stretches the copy to the client area and draws it.
 */
#include "gui/controls/wxImagePanel.h"

#include <wx/dcclient.h>

#include <cstring>

namespace KVX::GUI {

wxImagePanel::wxImagePanel(wxWindow* parent, const unsigned char* pixels, int width, int height)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel")
{
    if (pixels && width > 0 && height > 0) {
        // The toolkit image wraps the caller's pixels without owning them; the mirrored copy
        // owns its own.
        const wxImage wrapped(width, height, const_cast<unsigned char*>(pixels), true);
        Image = wrapped.Mirror(false);
    }
    SetSize(width, height);
    Bind(wxEVT_PAINT, &wxImagePanel::OnPaint, this);
    Bind(wxEVT_SIZE, &wxImagePanel::OnSize, this);
}

void wxImagePanel::OnPaint(wxPaintEvent&)
{
    // Made before the early return: on Windows a paint handler that creates no wxPaintDC leaves
    // the area invalid and is called again and again.
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    const int w = size.GetWidth(), h = size.GetHeight();
    if (!Image.IsOk() || w < 1 || h < 1) return;
    if (!Cached.IsOk() || w != CachedWidth || h != CachedHeight) {
        Cached = wxBitmap(Image.Scale(w, h, wxIMAGE_QUALITY_HIGH));
        CachedWidth = w;
        CachedHeight = h;
        ++Scalings;
    }
    dc.DrawBitmap(Cached, 0, 0);
}

void wxImagePanel::OnSize(wxSizeEvent& event)
{
    Refresh(true);
    event.Skip();
}

} // namespace KVX::GUI
