// Map of this file:
//   the arrow buttons
//   the arrows' pictures
//   construction
//   value and text
//   context menu
#include "gui/controls/wxFloatSpinCtrl.h"

#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "gui/WindowProperties.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>

wxDEFINE_EVENT(KVX_EVT_FLOAT_VALUE, KVX::GUI::KVXwxFloatEvent);

namespace KVX::GUI {

namespace {

constexpr int AdjustTextID = 1776;
constexpr int AssignHotkeyTextID = 1775;
// FillContextMenu gives these ids to the entries and OnContextMenuChoice switches on them.
enum ContextItem : int { ItemCut = 1, ItemCopy, ItemPaste, ItemDelete, ItemAdjust, ItemAssignHotkey };

// ==== the arrow buttons ====

// One half of the arrow square. The toolkit's vertical spin button of the square's size
// draws only its lower half on GTK 3 and reports every click there as a step down.
class SpinArrow : public wxPanel {
public:
    SpinArrow(wxFloatSpinCtrl* spin, bool up)
        : wxPanel(spin, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "spinArrow"), Spin(spin), Up(up)
    {
        // OnPaint draws the whole button, so the toolkit is told not to erase the background
        // first.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &SpinArrow::OnPaint, this);
        Bind(wxEVT_LEFT_DOWN, &SpinArrow::OnPress, this);
        // The second press of a double click is a step of its own.
        Bind(wxEVT_LEFT_DCLICK, &SpinArrow::OnPress, this);
        // Only the picture changes on release, as the step was taken on the press. Leaving the
        // window does the same, so a button left while held does not stay drawn as pressed.
        Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { SetPressed(false); });
        Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
            SetPressed(false);
            e.Skip();
        });
    }

private:
    void SetPressed(bool pressed)
    {
        // Leave events also come when nothing was pressed; these cause no repaint.
        if (Pressed == pressed) return;
        Pressed = pressed;
        Refresh(false);
    }
    void OnPress(wxMouseEvent&)
    {
        // One press is one step: no timer runs, so holding the button does not repeat it.
        SetPressed(true);
        Spin->Spin(Up);
    }
    void OnPaint(wxPaintEvent&)
    {
        wxPaintDC dc(this);
        int flags = Pressed ? int(wxCONTROL_PRESSED) : 0;
        if (!IsEnabled()) flags |= wxCONTROL_DISABLED;
        const wxSize size = GetClientSize();
        // A bitmap needs both sides to be at least 1, and a control 1 high gives the upper arrow a
        // height of 1 / 2 = 0.
        if (size.GetWidth() < 1 || size.GetHeight() < 1) return;
        dc.DrawBitmap(SpinArrowPicture(*this, size, flags, Up), 0, 0, true);
    }

    wxFloatSpinCtrl* Spin;
    bool Up;
    bool Pressed = false;
};

wxColour ArrowInk(int flags)
{
    return wxSystemSettings::GetColour(flags & wxCONTROL_DISABLED ? wxSYS_COLOUR_GRAYTEXT : wxSYS_COLOUR_BTNTEXT);
}

// ClampToRange refuses bounds that are infinite or not a number, so an open side has to become a
// finite extreme before it is stored.
float Finite(float bound, float instead)
{
    return std::isfinite(bound) ? bound : instead;
}

} // namespace

// ==== the arrows' pictures ====

void DrawSpinArrow(wxWindow& window, wxDC& dc, const wxSize& size, int flags, bool up)
{
    wxRendererNative::Get().DrawPushButton(&window, dc, wxRect(size), flags);
    const int w = size.GetWidth(), h = size.GetHeight();
    // For a 24 by 12 button half is min(24, 24) / 4 = 6 and the centre is (12, 6). The up arrow
    // then has its tip at y 3 and its base at y 9, from x 6 to 18; the down arrow swaps the two
    // heights. The lower limit of 1 keeps a triangle on tiny buttons.
    const int half = std::max(1, std::min(w, h * 2) / 4);
    const int cx = w / 2, cy = h / 2;
    const int tip = up ? cy - half / 2 : cy + half / 2, base = up ? tip + half : tip - half;
    const wxPoint points[3] = {{cx - half, base}, {cx + half, base}, {cx, tip}};
    const wxColour ink = ArrowInk(flags);
    dc.SetPen(wxPen(ink));
    dc.SetBrush(wxBrush(ink));
    dc.DrawPolygon(3, points);
}

// Draws each combination of size, flags, direction and ink once and returns the stored picture
// afterwards. The reference stays valid when more pictures are added, since a map does not move
// its elements.
const wxBitmap& SpinArrowPicture(wxWindow& window, const wxSize& size, int flags, bool up)
{
    // The ink is in the key: the system's colours may change while the program runs.
    using Key = std::tuple<int, int, int, bool, uint32_t>;
    // Never destroyed: pictures the toolkit would release after it has gone.
    static auto& pictures = *new std::map<Key, wxBitmap>;
    const Key key{size.GetWidth(), size.GetHeight(), flags, up, ArrowInk(flags).GetRGBA()};
    if (const auto found = pictures.find(key); found != pictures.end()) return found->second;
    wxImage clear(size.GetWidth(), size.GetHeight());
    clear.InitAlpha();
    // Starts fully transparent, so pixels the renderer leaves alone, such as those around rounded
    // corners, let the window show through.
    std::fill_n(clear.GetAlpha(), size_t(size.GetWidth()) * size_t(size.GetHeight()), 0);
    wxBitmap picture(clear, 32);
    {
        // The inner block ends the memory DC, and with it the selection of the bitmap, before the
        // picture is copied into the map.
        wxMemoryDC dc(picture);
        DrawSpinArrow(window, dc, size, flags, up);
    }
    return pictures.emplace(key, picture).first->second;
}

// ==== construction ====

wxFloatSpinCtrl::wxFloatSpinCtrl(wxWindow* parent, int id, float value, float minimum, float maximum,
                                 const wxPoint& position, const wxSize& size)
    : wxPanel(parent, wxID_ANY, position, wxDefaultSize, wxTAB_TRAVERSAL, "panel")
{
    // A bound that is not finite (a range taken from a project) leaves that side open.
    Minimum = Finite(minimum, -FLT_MAX);
    Maximum = Finite(maximum, FLT_MAX);
    // A value that is not finite becomes 0 brought into the range: with 5 to 10 the control starts
    // at 5.
    if (!ClampToRange(value, Minimum, Maximum, Value)) ClampToRange(0.0f, Minimum, Maximum, Value);
    CreateTextControl();
    UpArrow = new SpinArrow(this, true);
    DownArrow = new SpinArrow(this, false);
    for (wxWindow* w : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(Text), UpArrow, DownArrow})
        SetWindowID(w, id);
    // The arrows take a square as wide as the control is high. At 80 by 21 the text gets 59, both
    // arrows start at x 59, and their heights are 10 and 11, the odd pixel going to the lower one.
    const int w = size.GetWidth(), h = std::max(size.GetHeight(), 1);
    SetSize(w, h);
    Text->SetSize(0, 0, std::max(w - h, 1), h);
    UpArrow->SetSize(w - h, 0, h, h / 2);
    DownArrow->SetSize(w - h, h / 2, h, h - h / 2);
    BindTextControl();
    // Value events that no page handles stop here instead of climbing to the page.
    Bind(KVX_EVT_FLOAT_VALUE, [](KVXwxFloatEvent&) {});
    UpdateText();
}

void wxFloatSpinCtrl::CreateTextControl()
{
    // Without wxTE_PROCESS_ENTER the field would send no wxEVT_TEXT_ENTER, and Enter would not
    // commit.
    Text = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxPoint(0, 0), wxDefaultSize, wxTE_PROCESS_ENTER,
                          wxDefaultValidator, "text");
    SetDefaultControlFont(Text);
}

void wxFloatSpinCtrl::BindTextControl()
{
    Text->Bind(wxEVT_TEXT, &wxFloatSpinCtrl::OnTextChanged, this);
    Text->Bind(wxEVT_TEXT_ENTER, &wxFloatSpinCtrl::OnTextCommitted, this);
    Text->Bind(wxEVT_KILL_FOCUS, &wxFloatSpinCtrl::OnTextCommitted, this);
    Text->Bind(wxEVT_RIGHT_DOWN, &wxFloatSpinCtrl::OnTextContextMenu, this);
    Text->Bind(wxEVT_KEY_DOWN, &wxFloatSpinCtrl::OnTextKey, this);
}

// Swaps the text field for a new one with the same name, place and font. Value and the range
// belong to the panel and are not affected.
void wxFloatSpinCtrl::RecreateTextControl()
{
    wxTextCtrl* old = Text;
    const wxString name = old->GetName();
    const wxRect rect = old->GetRect();
    const wxString text = old->GetValue();
    const wxFont font = old->GetFont();
    // The old field must not commit while it goes.
    old->Unbind(wxEVT_KILL_FOCUS, &wxFloatSpinCtrl::OnTextCommitted, this);
    // The old field is about to go; OnContextMenuChoice falls back to the new Text when this is
    // null.
    if (ContextText == old) ContextText = nullptr;
    old->Destroy();
    CreateTextControl();
    Text->SetName(name);
    Text->SetSize(rect);
    Text->ChangeValue(text);
    // Comes after CreateTextControl, which has already put the default font on the new field.
    Text->SetOwnFont(font);
    BindTextControl();
    UpdateText();
}

// ==== value and text ====

bool wxFloatSpinCtrl::ClampToRange(float value, float minimum, float maximum, float& out)
{
    // On failure out is left untouched, which Spin and TakeTypedText rely on to keep the old
    // Value. Otherwise 12 in 0 to 10 gives 10; if the bounds are crossed, the maximum wins.
    if (!std::isfinite(value) || !std::isfinite(minimum) || !std::isfinite(maximum)) return false;
    out = std::min(std::max(value, minimum), maximum);
    return true;
}

void wxFloatSpinCtrl::SetRange(float minimum, float maximum)
{
    // Both bounds are taken or neither. Value is not clamped here: the next step, typed number or
    // SetValueShown brings it into the new range.
    if (!std::isfinite(minimum) || !std::isfinite(maximum)) return;
    Minimum = minimum;
    Maximum = maximum;
}

void wxFloatSpinCtrl::SendValueChanged()
{
    auto* event = new KVXwxFloatEvent(Value, GetWindowIDProperty(this));
    event->SetEventObject(this);
    // The queue takes ownership of the event and delivers it later from the event loop, so
    // handlers run after the current one has returned. The event carries the value as it was at
    // this moment.
    QueueEvent(event);
}

void wxFloatSpinCtrl::SetValueShown(float value)
{
    // Shows a value set by the program and sends no value event, unlike typing and stepping.
    if (!ClampToRange(value, Minimum, Maximum, Value)) ClampToRange(0.0f, Minimum, Maximum, Value);
    UpdateText();
}

void wxFloatSpinCtrl::SetControlID(int id)
{
    for (wxWindow* w : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(Text), UpArrow, DownArrow})
        SetWindowID(w, id);
}

void wxFloatSpinCtrl::UpdateText()
{
    std::string text;
    FormatNumber(text, Value, 4);
    // ChangeValue sends no wxEVT_TEXT; with SetValue the formatted text would come back through
    // OnTextChanged as if typed.
    Text->ChangeValue(wxString::FromUTF8(text));
}

bool wxFloatSpinCtrl::TakeTypedText()
{
    float typed = 0.0f;
    // Text that yields no number, such as a field just emptied, leaves Value alone and sends
    // nothing.
    if (!ParseLeadingNumber(typed, WxToCString(Text->GetValue()))) return false;
    if (!ClampToRange(typed, Minimum, Maximum, Value)) return false;
    SendValueChanged();
    return true;
}

void wxFloatSpinCtrl::OnTextChanged(wxCommandEvent&)
{
    // The field is not rewritten while the user types. With a maximum of 100, typing 120 makes
    // Value 100 while the field still reads 120, until a commit formats it.
    TakeTypedText();
}

void wxFloatSpinCtrl::OnTextCommitted(wxEvent& event)
{
    // The toolkit must still see the focus loss to finish its own handling.
    event.Skip();
    // A field hidden by a rebuild of its page sent what was typed already.
    if (IsShown()) TakeTypedText();
    // Runs even when nothing was taken, so unreadable text gives way to the last value.
    UpdateText();
}

void wxFloatSpinCtrl::OnTextKey(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    // The up and down keys step the value and are consumed here; other keys go on to the field for
    // editing.
    if (key == WXK_UP || key == WXK_NUMPAD_UP) Spin(true);
    else if (key == WXK_DOWN || key == WXK_NUMPAD_DOWN) Spin(false);
    else event.Skip();
}

void wxFloatSpinCtrl::Spin(bool up)
{
    // With a step of 1, going up from 2.3 gives 3.3 and lands on 3; going down from -1.5 gives
    // -2.5 and lands on -3.
    float v = up ? Value + Step : Value - Step;
    // A step of one lands on whole numbers, halves away from zero.
    if (Step == 1.0f) v = std::copysign(std::floor(std::fabs(v) + 0.5f), v);
    // A step that overflows to infinity is dropped without an event. A step against a bound is
    // clamped and still sends one.
    if (!ClampToRange(v, Minimum, Maximum, Value)) return;
    SendValueChanged();
    UpdateText();
}

// ==== context menu ====

void wxFloatSpinCtrl::FillContextMenu(wxMenu& menu)
{
    long from = 0, to = 0;
    Text->GetSelection(&from, &to);
    // Both command entries depend on the same bound command, so they are enabled or greyed
    // together.
    const bool adjust = AdjustCommand.handler && AdjustCommand.owner;
    menu.Append(ItemCut, "Cut")->Enable(Text->CanCut());
    menu.Append(ItemCopy, "Copy")->Enable(Text->CanCopy());
    menu.Append(ItemPaste, "Paste")->Enable(Text->CanPaste());
    menu.Append(ItemDelete, "Delete")->Enable(to > from);
    menu.AppendSeparator();
    menu.Append(ItemAdjust, wxString::FromUTF8(UIText(AdjustTextID)))->Enable(adjust);
    menu.Append(ItemAssignHotkey, wxString::FromUTF8(UIText(AssignHotkeyTextID)))->Enable(adjust);
}

void wxFloatSpinCtrl::OnTextContextMenu(wxMouseEvent&)
{
    wxMenu menu;
    FillContextMenu(menu);
    menu.Bind(wxEVT_MENU, [this](wxCommandEvent& e) { OnContextMenuChoice(e.GetId()); });
    ContextText = Text;
    // Clears ContextText however the function is left. It holds a reference to the member, so it
    // is harmless if RecreateTextControl has set it to null already.
    struct Forget {
        wxTextCtrl*& Field;
        ~Forget() { Field = nullptr; }
    } forget{ContextText};
    PopupShellMenu(Text, menu);
}

void wxFloatSpinCtrl::OnContextMenuChoice(int item)
{
    // The field the menu was opened on, or the current one when no menu is open or that field has
    // been replaced.
    wxTextCtrl* text = ContextText ? ContextText : Text;
    switch (item) {
    case ItemCut: text->Cut(); break;
    case ItemCopy: text->Copy(); break;
    case ItemPaste: text->Paste(); break;
    case ItemDelete: {
        long from = 0, to = 0;
        text->GetSelection(&from, &to);
        if (to > from) text->Remove(from, to);
        break;
    }
    case ItemAdjust:
        // Tested again at the choice, as the enabled state of the entry dates from when the menu
        // was filled.
        if (AdjustCommand.handler && AdjustCommand.owner) {
            wxCommandEvent event(wxEVT_MENU, item);
            event.SetEventObject(this);
            RunBoundCommand(AdjustCommand, event);
        }
        break;
    case ItemAssignHotkey:
        // The hotkey is armed for the same command that the adjust entry runs; without a
        // dispatcher the choice does nothing.
        if (EventDispatch* dispatch = GetDispatcher(); dispatch && AdjustCommand.handler && AdjustCommand.owner)
            dispatch->ArmHotkeyForCommand("", AdjustCommand.name, AdjustCommand.id, true);
        break;
    default: break;
    }
}

} // namespace KVX::GUI
