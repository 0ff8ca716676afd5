#pragma once
// A choice box whose list opens as a popup menu right below it. It shows whatever text it
// is given ("[item]", a label) whether or not that text is one of its items: the toolkit's
// read-only box on GTK shows only one of its items, and the arrow of its editable box opens
// the native list before any handler sees the press, so the box is drawn here with the
// toolkit's renderer. An item "-" is a separator in the popup. Choosing an item shows its
// text and sends a combo-box selection event (id: the menu id, integer: the item's index
// among the items that are not separators) at once, before the popup closes.
#include <wx/control.h>

#include <map>
#include <string>
#include <vector>

class wxMenu;
class wxMouseEvent;
class wxPaintEvent;

namespace KVX::GUI {

class KVXwxComboBox : public wxControl {
public:
    KVXwxComboBox(wxWindow* parent, int id, const wxString& value, const wxPoint& position, const wxSize& size,
                  int count = 0, const wxString choices[] = nullptr, long style = 0);

    // The toolkit combo box's operations the program uses.
    void Append(const wxString& item);
    void Clear();
    unsigned GetCount() const { return unsigned(Items.size()); }
    wxString GetString(unsigned index) const;
    // The text shown; an item equal to it becomes the selection (else none).
    void SetValue(const wxString& text);
    wxString GetValue() const { return Value; }
    int GetSelection() const { return Selection; }
    void SetSelection(int index);
    int FindString(const wxString& text) const;

    // Refills the box only when its items differ, and sets the text only when it differs.
    static void SetItemsAndValue(KVXwxComboBox* box, const std::vector<std::string>& items, const std::string& text);
    // Whether the box has these items and shows this text: SetItemsAndValue would change nothing.
    static bool Shows(const KVXwxComboBox* box, const std::vector<std::string>& items, const std::string& text);
    // Refills by SetItemsAndValue so far, for the tests.
    int Refills = 0;

    // The popup's menu ids and their texts, as at its last opening.
    const std::map<int, std::string>& GetMenuItems() const { return MenuItems; }
    // Builds the popup (ids from 2, "-" a separator without an id) and refills the map.
    void FillPopupMenu(wxMenu& menu);
    // A stale id is ignored.
    void OnMenuChoice(int id);

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    bool HasItems(const std::vector<std::string>& items) const;

    std::vector<wxString> Items;
    wxString Value;
    int Selection = -1;
    std::map<int, std::string> MenuItems;
};

} // namespace KVX::GUI
