/*
 * Keeps an item list, the shown text and a selected index, and paints the box from the text alone.
 * A left press fills a menu from the items and records the text behind each menu id; the chosen id
 * is looked up in that record, which sets the text and then sends the selection event.
 * SetItemsAndValue lets a caller hand over the same list and text repeatedly, and the box is
 * touched only where they differ.
 */
#include "gui/controls/KVXwxComboBox.h"

#include "gui/EventDispatch.h"
#include "gui/WindowProperties.h"

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/renderer.h>
#include <wx/settings.h>

namespace KVX::GUI {

namespace {

// OnMenuChoice subtracts this again to get the event's integer, so menu id 4 reports index 2.
constexpr int FirstMenuID = 2;

} // namespace

KVXwxComboBox::KVXwxComboBox(wxWindow* parent, int id, const wxString& value, const wxPoint& position,
                             const wxSize& size, int count, const wxString choices[], long style)
    : wxControl(parent, id, position, size, style | wxBORDER_NONE, wxDefaultValidator, "comboBox"), Value(value)
{
    for (int i = 0; choices && i < count; ++i) Items.push_back(choices[i]);
    // Needs the items in place; a value that matches none leaves -1 and is shown all the same.
    Selection = FindString(value);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &KVXwxComboBox::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &KVXwxComboBox::OnLeftDown, this);
    // Handled without Skip, so the second press of a double click goes no further and opens no
    // second popup.
    Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent&) {});
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        Refresh(false);
        e.Skip();
    });
    SetInitialSize(size);
}

void KVXwxComboBox::Append(const wxString& item)
{
    Items.push_back(item);
    // Lets the selection come back when items are appended after the text was set; the first match
    // stays, a later duplicate does not replace it.
    if (Selection < 0 && item == Value) Selection = int(Items.size()) - 1;
}

void KVXwxComboBox::Clear()
{
    // Value is kept, so the text stays on show and Append can find its item again.
    Items.clear();
    Selection = -1;
    Refresh(false);
}

wxString KVXwxComboBox::GetString(unsigned index) const
{
    return index < Items.size() ? Items[index] : wxString();
}

int KVXwxComboBox::FindString(const wxString& text) const
{
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i] == text) return int(i);
    return -1;
}

void KVXwxComboBox::SetValue(const wxString& text)
{
    Value = text;
    Selection = FindString(text);
    Refresh(false);
}

void KVXwxComboBox::SetSelection(int index)
{
    // An index outside the list drops the selection but leaves the text as it was.
    if (index < 0 || size_t(index) >= Items.size()) {
        Selection = -1;
        return;
    }
    Selection = index;
    Value = Items[size_t(index)];
    Refresh(false);
}

void KVXwxComboBox::SetItemsAndValue(KVXwxComboBox* box, const std::vector<std::string>& items, const std::string& text)
{
    if (!box) return;
    if (!box->HasItems(items)) {
        ++box->Refills;
        box->Clear();
        for (const std::string& item : items) box->Append(wxString::FromUTF8(item));
    }
    if (WxToCString(box->Value) != text) box->SetValue(wxString::FromUTF8(text));
}

bool KVXwxComboBox::Shows(const KVXwxComboBox* box, const std::vector<std::string>& items, const std::string& text)
{
    return !box || (box->HasItems(items) && WxToCString(box->Value) == text);
}

bool KVXwxComboBox::HasItems(const std::vector<std::string>& items) const
{
    if (Items.size() != items.size()) return false;
    for (size_t i = 0; i < items.size(); ++i)
        if (WxToCString(Items[i]) != items[i]) return false;
    return true;
}

wxSize KVXwxComboBox::DoGetBestSize() const
{
    const wxSize text = GetTextExtent(Value.empty() ? wxString("Ag") : Value);
    const int h = text.GetHeight() + 8;
    // Text 50 wide and 16 high gives 86 by 24: 24 for the square arrow and 12 for margins. OnPaint
    // then has 86 - 24 - 8 = 54 for the text, enough to show it whole.
    return wxSize(text.GetWidth() + h + 12, h);
}

void KVXwxComboBox::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    int flags = 0;
    if (!IsEnabled()) flags |= wxCONTROL_DISABLED;
    wxRendererNative& renderer = wxRendererNative::Get();
    const int h = size.GetHeight();
    renderer.DrawTextCtrl(this, dc, wxRect(size), flags);
    renderer.DrawComboBoxDropButton(this, dc, wxRect(size.GetWidth() - h, 0, h, h), flags);
    dc.SetFont(GetFont());
    dc.SetTextForeground(wxSystemSettings::GetColour(IsEnabled() ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT));
    // The arrow takes a square at the right end.
    const int room = std::max(size.GetWidth() - size.GetHeight() - 8, 0);
    const wxString shown = wxControl::Ellipsize(Value, dc, wxELLIPSIZE_END, room);
    const int y = (size.GetHeight() - dc.GetTextExtent(shown).GetHeight()) / 2;
    dc.DrawText(shown, 6, y);
}

void KVXwxComboBox::FillPopupMenu(wxMenu& menu)
{
    MenuItems.clear();
    int id = FirstMenuID;
    for (const wxString& item : Items) {
        // Separators use up no id: "A", "-", "B" give A id 2 and B id 3.
        if (item == "-") {
            menu.AppendSeparator();
            continue;
        }
        menu.Append(id, EscapeMnemonics(item));
        // Holds the text as it was before EscapeMnemonics, because SetValue must find it among
        // Items.
        MenuItems[id] = WxToCString(item);
        ++id;
    }
}

// The press never reaches the toolkit: the list is the popup menu.
void KVXwxComboBox::OnLeftDown(wxMouseEvent&)
{
    wxMenu menu;
    FillPopupMenu(menu);
    menu.Bind(wxEVT_MENU, [this](wxCommandEvent& e) { OnMenuChoice(e.GetId()); });
    PopupShellMenu(this, menu, 0, GetSize().GetHeight());
}

void KVXwxComboBox::OnMenuChoice(int id)
{
    const auto found = MenuItems.find(id);
    if (found == MenuItems.end()) return;
    // Set before the event goes out, so a handler that asks for the value gets the new one.
    SetValue(wxString::FromUTF8(found->second));
    wxCommandEvent event(wxEVT_COMBOBOX, id);
    event.SetEventObject(this);
    event.SetInt(id - FirstMenuID);
    event.SetString(Value);
    GetEventHandler()->ProcessEvent(event);
}

} // namespace KVX::GUI
