#pragma once
// A panel showing an RGB picture scaled to its size, the picture's first row at the bottom
// (the maps keep their rows bottom up). The scaled picture is kept and made again only when
// the size it is painted at changes.
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/panel.h>

namespace KVX::GUI {

class wxImagePanel : public wxPanel {
public:
    // pixels: width x height RGB triples, row after row; copied, the caller keeps them.
    wxImagePanel(wxWindow* parent, const unsigned char* pixels, int width, int height);

    // Scalings made so far, for the tests of the cache.
    int ScaleCount() const { return Scalings; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);

    wxImage Image;
    wxBitmap Cached;
    int CachedWidth = 0;
    int CachedHeight = 0;
    int Scalings = 0;
};

} // namespace KVX::GUI
