#pragma once
// A spin box for a float: a text field and, at its right end, a square of two arrow buttons
// (the upper half up, the lower half down). Typing sends the value at every edit, Return
// and leaving the field show it formatted; the arrows and the Up and Down keys step it by
// one, to whole numbers. Each change queues a KVXwxFloatEvent to the control, carrying
// its "KVX_ID" (or -1) and the value. A right press on the field offers Cut, Copy, Paste,
// Delete and, when a page gave it an adjust command, that command and its hotkey.
//
// The value always lies in [minimum, maximum] after a change made here: raised to the
// minimum, then lowered to the maximum, so crossed bounds give the maximum. A value or
// bound that is not finite changes nothing and sends nothing.
#include "gui/EventDispatch.h"

#include <wx/panel.h>

class wxBitmap;
class wxDC;
class wxMenu;
class wxSize;
class wxTextCtrl;

namespace KVX::GUI {

// One arrow button of a spin box, of that size and state (wxCONTROL_PRESSED,
// wxCONTROL_DISABLED), drawn by the toolkit's renderer for the window onto dc at (0, 0).
void DrawSpinArrow(wxWindow& window, wxDC& dc, const wxSize& size, int flags, bool up);
// The same as a picture with alpha, drawn once for each size, state and ink and kept: the
// renderer looks up its style anew for every button it draws, which made the arrows most
// of the time a tool page takes to draw.
const wxBitmap& SpinArrowPicture(wxWindow& window, const wxSize& size, int flags, bool up);

class wxFloatSpinCtrl : public wxPanel {
public:
    // The size's height must be above 0: the arrows take the square h x h at the right.
    wxFloatSpinCtrl(wxWindow* parent, int id, float value, float minimum, float maximum, const wxPoint& position,
                    const wxSize& size);

    virtual void SendValueChanged();
    // The value into the field (4 decimals at most, trailing zeros dropped), sending no
    // text event.
    void UpdateText();
    float GetValue() const { return Value; }
    float GetMin() const { return Minimum; }
    float GetMax() const { return Maximum; }
    // Stored as given; the value is clamped again at the next change.
    void SetRange(float minimum, float maximum);
    // For a page that is kept and refreshed: the value taken as the constructor takes it
    // (clamped to the range) and shown, sending nothing; the id of the spin and its parts.
    void SetValueShown(float value);
    void SetControlID(int id);
    // A new field in place of the old one, with its name, geometry, text and font: the
    // old one, and so the keyboard focus, goes.
    void RecreateTextControl();
    wxTextCtrl* GetTextControl() const { return Text; }
    wxWindow* GetUpArrow() const { return UpArrow; }
    wxWindow* GetDownArrow() const { return DownArrow; }

    // One step up or down, rounded to a whole number, clamped; sent and shown.
    void Spin(bool up);
    // The field's context menu, entries 1 to 6 (5 and 6 enabled with an adjust command).
    void FillContextMenu(wxMenu& menu);
    void OnContextMenuChoice(int item);

    // The command of the context menu's entries 5 and 6; empty unless a page sets it.
    EventCommand AdjustCommand;

    // The number a clamped change gives; false (nothing changes) for a value or a bound
    // that is not finite.
    static bool ClampToRange(float value, float minimum, float maximum, float& out);

private:
    void CreateTextControl();
    void BindTextControl();
    void OnTextChanged(wxCommandEvent& event);
    void OnTextCommitted(wxEvent& event);
    void OnTextKey(wxKeyEvent& event);
    void OnTextContextMenu(wxMouseEvent& event);
    // A typed number: true when it changed the value (and so was sent).
    bool TakeTypedText();

    float Value = 0.0f;
    float Minimum = 0.0f;
    float Maximum = 0.0f;
    float Step = 1.0f;
    wxTextCtrl* Text = nullptr;
    wxWindow* UpArrow = nullptr;
    wxWindow* DownArrow = nullptr;
    // The field the open context menu acts on; null while none is open.
    wxTextCtrl* ContextText = nullptr;
};

} // namespace KVX::GUI
