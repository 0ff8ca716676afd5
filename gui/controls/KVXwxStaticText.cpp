#include "gui/controls/KVXwxStaticText.h"

#include <wx/arrstr.h>

#include <algorithm>
#include <string>
#include <unordered_map>

namespace KVX::GUI {

// The ellipsis goes in with the style the text is made with: GTK takes no later change of it.
// Made without resizing itself, since while it is made the toolkit's own size request runs
// instead of this class's; an automatic size then comes from DoGetBestSize.
KVXwxStaticText::KVXwxStaticText(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                                 const wxSize& size, long style, const wxString& name)
    : wxStaticText(parent, id, label, position, size, style | wxST_ELLIPSIZE_END | wxST_NO_AUTORESIZE, name)
{
    if (style & wxST_NO_AUTORESIZE) return;
    SetWindowStyleFlag(GetWindowStyleFlag() & ~wxST_NO_AUTORESIZE);
    if (size.GetWidth() < 0 || size.GetHeight() < 0) {
        const wxSize best = GetBestSize();
        SetSize(size.GetWidth() < 0 ? best.GetWidth() : size.GetWidth(),
                size.GetHeight() < 0 ? best.GetHeight() : size.GetHeight());
    }
}

wxVisualAttributes KVXwxStaticText::GetDefaultAttributes() const
{
    static const wxVisualAttributes attributes = wxStaticText::GetClassDefaultAttributes();
    return attributes;
}

KVXwxStaticText::~KVXwxStaticText() = default;

wxSize KVXwxStaticText::DoGetBestSize() const
{
    // Pages are rebuilt after nearly every command, with the same labels in the same few
    // fonts: each extent is measured once (the toolkit makes a text context for every label
    // it measures), line by line.
    static std::unordered_map<std::string, wxSize> known;
    const wxString text = GetLabelText();
    const wxFont font = GetFont();
    const std::string key = std::string(font.GetNativeFontInfoDesc().utf8_str()) + '\n' + std::string(text.utf8_str());
    if (const auto found = known.find(key); found != known.end()) return found->second;
    int width = 0, height = 0;
    for (const wxString& line : wxSplit(text.empty() ? wxString(" ") : text, '\n', '\0')) {
        int w = 0, h = 0;
        GetTextExtent(line.empty() ? wxString(" ") : line, &w, &h);
        width = std::max(width, w);
        height += h;
    }
    // Texts that change with the scene (names) must not grow it without end.
    if (known.size() >= 4096) known.clear();
    return known.emplace(key, wxSize(width, height)).first->second;
}

} // namespace KVX::GUI
