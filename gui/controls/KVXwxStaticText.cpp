#include "gui/controls/KVXwxStaticText.h"

#include <wx/dcclient.h>

namespace KVX::GUI {

// The ellipsis goes in with the style the text is made with: GTK takes no later change of it.
KVXwxStaticText::KVXwxStaticText(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                                 const wxSize& size, long style, const wxString& name)
    : wxStaticText(parent, id, label, position, size, style | wxST_ELLIPSIZE_END, name)
{}

KVXwxStaticText::~KVXwxStaticText() = default;

wxSize KVXwxStaticText::DoGetBestSize() const
{
    wxClientDC dc(const_cast<KVXwxStaticText*>(this));
    dc.SetFont(GetFont());
    const wxString text = GetLabelText();
    return dc.GetMultiLineTextExtent(text.empty() ? wxString(" ") : text);
}

} // namespace KVX::GUI
