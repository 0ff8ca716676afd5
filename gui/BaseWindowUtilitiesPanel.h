#pragma once
// The panel of every page, bar and the manager tree, with the control factory mixed in. A
// page is built by its owner, never updated in place: the owner discards the children of
// the column the page lives in, makes the page as a new child filling it, sets ItemID and
// calls AddItemControls, AddActionControls and AddMoreActionControls. Each of those that
// adds controls sets the page as the target panel, adds its rows from (10, 10) with 4
// pixels between rows, and clears the target panel.
#include "gui/BaseWindowUtilities.h"

#include <wx/panel.h>

#include <string>

class KVX_Thingy;

namespace KVX::GUI {

class BaseWindowUtilitiesPanel : public wxPanel, public BaseWindowUtilities {
public:
    // A page: as large as its parent.
    explicit BaseWindowUtilitiesPanel(wxWindow* parent);
    // A bar of the main frame, at its place.
    BaseWindowUtilitiesPanel(wxWindow* parent, const wxPoint& position, const wxSize& size);

    // From the panel's unscaled width w: beside a 144-pixel label (w - 144) / 2 and
    // (w - 144) / 3; alone w x 0.9 / 2 and w x 0.9 / 3.
    void ComputeColumnWidths();

    // item: the first selected manager item (or null), count: how many are selected.
    virtual void AddItemControls(KVX_Thingy* item, int count);
    virtual void AddActionControls();
    virtual void AddMoreActionControls();

    // The item's name in bold (with " ( Multiple Selected )" for a count of 2 or more), its
    // description as the tooltip, then a separator line unless one ends the panel already.
    void AddItemHeader(KVX_Thingy* item, int count);

    int LabelledWidthHalf = 0;
    int LabelledWidthThird = 0;
    int ControlWidthHalf = 0;
    int ControlWidthThird = 0;
    // The item the page shows (0: none).
    unsigned int ItemID = 0;

private:
    void Init();
};

// At most bytes of text, cut where no UTF-8 character is split.
std::string CutAtCharacter(const std::string& text, size_t bytes);

// Runs a command by its name through the shell host; false when it is unknown.
bool RunNamedCommand(const std::string& name, int value = -1);

} // namespace KVX::GUI
