#pragma once
// The static text of every page: a label longer than its width ends in an ellipsis (also
// after a later resize). The event filter animates those carrying "ANIMATE_CLICK".
#include <wx/stattext.h>

namespace KVX::GUI {

class KVXwxStaticText : public wxStaticText {
public:
    KVXwxStaticText(wxWindow* parent, int id, const wxString& label, const wxPoint& position = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "staticText");
    ~KVXwxStaticText() override;

    // The theme's attributes of a static text, asked of the toolkit once: it makes a widget
    // to read them every time.
    wxVisualAttributes GetDefaultAttributes() const override;

protected:
    // The whole label's extent: GTK asks an ellipsizing label only for its ellipsis, which
    // would make every automatic size a few letters and every label fit its width.
    wxSize DoGetBestSize() const override;
};

} // namespace KVX::GUI
