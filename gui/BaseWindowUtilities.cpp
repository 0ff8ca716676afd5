// Map of this file:
//   layout cursor
//   shared steps
//   creating on a panel
//   separators
//   adding to the target panel
#include "gui/BaseWindowUtilities.h"

#include "foundation/TWEMThingy.h"
#include "gui/ControlHints.h"
#include "gui/KVX_WX_App.h"
#include "gui/WindowProperties.h"
#include "gui/controls/KVXwxComboBox.h"
#include "gui/controls/KVXwxStaticText.h"
#include "gui/controls/wxFloatSpinCtrl.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/statline.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>

namespace KVX::GUI {

namespace {

// Builds controls on a panel row by row, each at the place a shared layout cursor gives. The
// Create methods make a control at the cursor, give it font and size, and then call
// Cursor.Advance, which moves the cursor right by the control's width; so the width has to be
// final by then. Most of them end the row with NewLine, and the few that don't leave that to the
// caller. The Add methods do the same on TargetPanel, mostly from an EventCommand that
// CommandHandlerFor turns into a handler.
constexpr int RowLabelWidth = 140;
constexpr int EmptyComboWidth = 150;

// One table for the whole process. A 0 marks a kind not measured yet, which MadeSize and
// NoteMadeHeight test for. The 4 has to match KindCount, which is declared further down.
int* DefaultHeights()
{
    static int heights[4] = {0, 0, 0, 0}; // by DefaultHeightKind
    return heights;
}

int PanelWidth(wxWindow* panel)
{
    int w = 0, h = 0;
    GetUnscaledSize(panel, w, h);
    return w;
}

// 0.825 w in single precision, truncated: the default width of buttons and boxes.
int ControlWidth(wxWindow* panel)
{
    // A panel 300 wide gives 247.5, so 247.
    return int(float(PanelWidth(panel)) * 0.825f);
}

int UnscaledHeight(wxWindow* window)
{
    int w = 0, h = 0;
    GetUnscaledSize(window, w, h);
    return h;
}

// Null becomes an empty string, so callers may pass no text at all.
wxString Text(const char* text)
{
    return wxString::FromUTF8(text ? text : "");
}

void SetTip(wxWindow* window, const char* tooltip)
{
    if (tooltip && *tooltip) SetHint(window, tooltip);
}

// The toolkit's default height of a kind of control, asked once: later controls of the kind
// are made at that height, which spares the toolkit a size request for each of the dozens a
// page makes. The width is set by the caller.
enum DefaultHeightKind { TextHeight, CheckHeight, LineHeight, FieldHeight, KindCount };

// Before the first measurement wxDefaultSize lets the toolkit work out the height. After it the
// width is just 1, so a caller that sets no width of its own would leave a control one unit wide.
wxSize MadeSize(DefaultHeightKind kind)
{
    const int height = DefaultHeights()[kind];
    return height > 0 ? wxSize(1, height) : wxDefaultSize;
}

// Keeps the first height above 0 and ignores later ones. It runs straight after the constructor,
// before any font or size is set, so the table holds what the toolkit chose by itself.
void NoteMadeHeight(DefaultHeightKind kind, wxWindow* window)
{
    if (DefaultHeights()[kind] <= 0) DefaultHeights()[kind] = window->GetSize().GetHeight();
}

void SetWidth(wxWindow* window, int width)
{
    const wxRect r = window->GetRect();
    window->SetSize(r.x, r.y, width, r.height);
}

} // namespace

// ==== layout cursor ====

void BaseWindowUtilities::LayoutCursor::SetMargins(int left, int top)
{
    // The cursor stays where it is: the left margin counts from the next Reset or line break, the
    // top margin from the next Reset.
    LeftMargin = left;
    TopMargin = top;
}

void BaseWindowUtilities::LayoutCursor::SetSpacing(int horizontal, int vertical)
{
    HorizontalGap = horizontal;
    VerticalGap = vertical;
}

// Row height goes back to the default too, so a tall control of the last layout doesn't push down
// the second row of the new one.
void BaseWindowUtilities::LayoutCursor::Reset()
{
    X = LeftMargin;
    Y = TopMargin;
    RowHeight = DefaultRowHeight;
}

// Breaks by the tallest control Advance has seen in this row, or the default height if none was
// taller.
void BaseWindowUtilities::LayoutCursor::NewLine(bool force)
{
    NewLineOfHeight(RowHeight, force);
}

void BaseWindowUtilities::LayoutCursor::NewLineOfHeight(int height, bool force)
{
    // KeepOnLine turns the line breaks at the end of the Create methods into nothing, so their
    // controls line up side by side; force breaks the row all the same.
    if (KeepOnLine && !force) return;
    // Saved before the move, for ReturnToPreviousRow. One row is remembered, so a second break
    // overwrites the first.
    PreviousX = X;
    PreviousY = Y;
    PreviousRowHeight = RowHeight;
    X = LeftMargin;
    // With Y at 10, a height of 26 and a gap of 4, the next row starts at 40.
    Y = Y + height + VerticalGap;
    RowHeight = DefaultRowHeight;
}

// Undoes the last line break: the cursor is again right of the last control in that row, with the
// row's height, so the next break still clears its tallest control. While KeepOnLine holds there
// was no ordinary break to undo.
void BaseWindowUtilities::LayoutCursor::ReturnToPreviousRow()
{
    if (KeepOnLine) return;
    X = PreviousX;
    Y = PreviousY;
    RowHeight = PreviousRowHeight;
}

// The gap is added on top of dx: with a gap of 5, Skip(2) moves by 7.
void BaseWindowUtilities::LayoutCursor::Skip(int dx)
{
    X = X + dx + HorizontalGap;
}

// Moves past a control and its gap: from X 10, a width of 140 and a gap of 5 lead to 155. Null is
// ignored.
void BaseWindowUtilities::LayoutCursor::Advance(wxWindow* window)
{
    if (!window) return;
    int w = 0, h = 0;
    GetUnscaledSize(window, w, h);
    // Done before the repeat test, so a second call for a window that has grown still raises the
    // row, while X moves once.
    RowHeight = std::max(RowHeight, h);
    if (window == LastWindow) return;
    X = X + HorizontalGap + w;
    LastWindow = window;
}

// ==== shared steps ====

wxWindow* LastLiveChild(wxWindow* panel)
{
    if (!panel) return nullptr;
    const KVX_WX_App* app = GetApp();
    const wxWindowList& children = panel->GetChildren();
    // New children go to the end of the list, so the search from the back finds the newest first.
    // Discarded windows can still be in the list and are passed over; without an application
    // object none are.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (!app || !app->IsDiscarded(*it)) return *it;
    return nullptr;
}

unsigned char BaseWindowUtilities::ColourByte(float channel)
{
    // Channel colours come from project files: a NaN or a value outside [0, 1] must not
    // wrap around in the byte.
    if (!(channel > 0.0f)) return 0;
    if (channel >= 1.0f) return 255;
    // Truncated, not rounded: 0.5 gives 127.5 and so 127. The two tests above must come first,
    // since converting a float that doesn't fit the byte is undefined.
    return static_cast<unsigned char>(channel * 255.0f);
}

// Makes the text at the cursor but doesn't advance, as the final size may still be open. Without
// autoSize the caller has to set the width, because MadeSize may have given 1.
KVXwxStaticText* BaseWindowUtilities::CreateStaticText(wxWindow* panel, const char* text, bool autoSize)
{
    auto* label = new KVXwxStaticText(panel, wxID_ANY, Text(text), Cursor.GetPosition(), MadeSize(TextHeight),
                                      autoSize ? 0 : wxST_NO_AUTORESIZE, "staticText");
    NoteMadeHeight(TextHeight, label);
    SetDefaultControlFont(label);
    // Shown as given: a "&" is no mnemonic.
    label->SetLabelText(Text(text));
    // Measured last, because the best size depends on the font and the label set above.
    if (autoSize) label->SetSize(label->GetBestSize());
    return label;
}

// Left part of a labelled row, with a fixed width so that the controls beside the labels start at
// the same X. The row stays open for the caller's control. A height of 0 keeps the default height.
KVXwxStaticText* BaseWindowUtilities::CreateRowLabel(wxWindow* panel, const char* label, const char* tooltip,
                                                     int height)
{
    KVXwxStaticText* text = CreateStaticText(panel, label, false);
    if (height > 0) text->SetSize(RowLabelWidth, height);
    else SetWidth(text, RowLabelWidth);
    SetTip(text, tooltip);
    Cursor.Advance(text);
    return text;
}

// ==== creating on a panel ====

KVXwxStaticText* BaseWindowUtilities::CreateLabel(wxWindow* panel, const char* text, const char* tooltip, int weight,
                                                  int width)
{
    KVXwxStaticText* label = CreateStaticText(panel, text, false);
    SetTip(label, tooltip);
    // A width of 0 or less takes the whole panel.
    SetWidth(label, width > 0 ? width : PanelWidth(panel));
    Cursor.Advance(label);
    wxFont font = label->GetFont();
    font.SetWeight(wxFontWeight(weight));
    // GetFont gave a copy, so the new weight has to be set back; SetOwnFont keeps child windows
    // from inheriting it.
    label->SetOwnFont(font);
    label->SetName("label");
    Cursor.NewLine();
    return label;
}

// A text that works as a button: the handler runs when the left button goes down, not on release.
// It is sized to its text, so only that area takes the click unless the caller widens it, as
// AddMenuEntry does.
KVXwxStaticText* BaseWindowUtilities::CreateClickableText(wxWindow* panel, const char* text, const char* tooltip,
                                                          const ControlHandler& handler, bool enabled, int id)
{
    KVXwxStaticText* label = CreateStaticText(panel, text, true);
    Cursor.Advance(label);
    SetTip(label, tooltip);
    SetWindowID(label, id);
    BindControlHandler(label, wxEVT_LEFT_DOWN, handler);
    label->Enable(enabled);
    Cursor.NewLine();
    return label;
}

wxButton* BaseWindowUtilities::CreateButton(wxWindow* panel, const char* label, const char* tooltip, int id,
                                            const ControlHandler& handler, bool enabled)
{
    const int width = ControlWidth(panel);
    auto* button = new wxButton(panel, wxID_ANY, Text(label), Cursor.GetPosition(), wxSize(width, 26), 0,
                                wxDefaultValidator, "button");
    SetDefaultControlFont(button);
    button->Move(Cursor.GetPosition());
    SetWindowID(button, id);
    SetWidth(button, width);
    Cursor.Advance(button);
    SetTip(button, tooltip);
    BindControlHandler(button, wxEVT_BUTTON, handler);
    button->Enable(enabled);
    Cursor.NewLine();
    return button;
}

wxButton* BaseWindowUtilities::CreateButtonPair(wxWindow* panel, const char* label1, const char* tooltip1,
                                                const char* label2, const char* tooltip2, int id1, int id2,
                                                const ControlHandler& handler1, const ControlHandler& handler2)
{
    // Taken before the first button is made, since CreateButton ends its row and moves Y.
    const int y0 = Cursor.GetY();
    wxButton* first = CreateButton(panel, label1, tooltip1, id1, handler1, true);
    // Back to the first button's row, so the two share it and the cursor ends just one row further
    // down.
    Cursor.ReturnToPreviousRow();
    const int h = first->GetSize().GetHeight();
    wxButton* second = CreateButton(panel, label2, tooltip2, id2, handler2, true);
    const int m = Cursor.GetLeftMargin();
    // Three margins: left, between and right. A panel of 300 with a margin of 10 gives 135 each,
    // the first at 10 and the second from 155 to 290.
    const int b = (PanelWidth(panel) - 3 * m) / 2;
    first->SetSize(m, y0, b, h);
    second->SetSize(2 * m + b, y0, b, h);
    return second;
}

// Sets no tip, id or handler and leaves the row open; all that is up to the caller.
wxButton* BaseWindowUtilities::CreatePlainButton(wxWindow* panel, const char* label, int width)
{
    // Without a width, the room left of the cursor is kept free on the right too: at X 10 on a
    // panel of 300 the button is 280 wide.
    const int n = width > 0 ? width : PanelWidth(panel) - 2 * Cursor.GetX();
    auto* button = new wxButton(panel, wxID_ANY, Text(label), Cursor.GetPosition(), wxSize(n, 26), 0,
                                wxDefaultValidator, "button");
    SetDefaultControlFont(button);
    button->Move(Cursor.GetPosition());
    SetWidth(button, n);
    Cursor.Advance(button);
    return button;
}

wxCheckBox* BaseWindowUtilities::CreateCheckBox(wxWindow* panel, const char* label, const char* tooltip, int id,
                                                const ControlHandler& handler, bool ticked, bool enabled, int width)
{
    auto* box = new wxCheckBox(panel, wxID_ANY, Text(label), Cursor.GetPosition(), MadeSize(CheckHeight), 0,
                               wxDefaultValidator, "check");
    NoteMadeHeight(CheckHeight, box);
    SetDefaultControlFont(box);
    SetWidth(box, width > 0 ? width : ControlWidth(panel));
    Cursor.Advance(box);
    SetTip(box, tooltip);
    // The window id itself, even for an object's id: the check handlers read it there.
    box->SetId(id);
    BindControlHandler(box, wxEVT_CHECKBOX, handler);
    // SetValue sends no wxEVT_CHECKBOX, so the starting state doesn't run the handler bound just
    // before.
    box->SetValue(ticked);
    box->Enable(enabled);
    Cursor.NewLine();
    return box;
}

wxFloatSpinCtrl* BaseWindowUtilities::CreateLabeledFloatSpin(wxWindow* panel, const char* label, const char* tooltip,
                                                             int id, const ControlHandler& handler, float value,
                                                             float minimum, float maximum, bool enabled, int width)
{
    CreateRowLabel(panel, label, tooltip, 0);
    // A given width covers the whole row, label included: 200 leaves 60 for the field, and
    // anything up to 140 leaves 1. A negative width takes the standard 120.
    const wxSize size = width < 0 ? wxSize(120, 22) : wxSize(std::max(width - RowLabelWidth, 1), 22);
    auto* spin = new wxFloatSpinCtrl(panel, id, value, minimum, maximum, Cursor.GetPosition(), size);
    SetDefaultControlFont(spin);
    SetTip(spin, tooltip);
    Cursor.Advance(spin);
    BindControlHandler(spin, KVX_EVT_FLOAT_VALUE, handler);
    spin->Enable(enabled);
    Cursor.NewLine();
    return spin;
}

// Unlike CreateLabeledFloatSpin it leaves the row open and takes no handler: each such field
// reports to the ToolFloatValueChanged command.
wxFloatSpinCtrl* BaseWindowUtilities::CreateParameterFloatSpin(wxWindow* panel, const char* label, int id, float value,
                                                               float minimum, float maximum)
{
    CreateRowLabel(panel, label, nullptr, 20);
    auto* spin = new wxFloatSpinCtrl(panel, id, value, minimum, maximum, Cursor.GetPosition(), wxSize(120, 22));
    SetDefaultControlFont(spin);
    BindControlHandler(spin, KVX_EVT_FLOAT_VALUE,
                       CommandHandlerFor(HandlerCommand(&EventDispatch::ToolFloatValueChanged)));
    Cursor.Advance(spin);
    return spin;
}

wxTextCtrl* BaseWindowUtilities::CreateLabeledTextField(wxWindow* panel, const char* label, int id,
                                                        const ControlHandler& handler, const char* text, bool enabled)
{
    CreateRowLabel(panel, label, nullptr, 0);
    auto* field = new wxTextCtrl(panel, id, Text(text), Cursor.GetPosition(), MadeSize(FieldHeight), 0,
                                 wxDefaultValidator, "text");
    NoteMadeHeight(FieldHeight, field);
    SetDefaultControlFont(field);
    // Label and field together take the default control width: on a panel of 300 that is 247 - 140
    // = 107. The lower limit of 1 is for panels too narrow for the label.
    SetWidth(field, std::max(ControlWidth(panel) - RowLabelWidth, 1));
    Cursor.Advance(field);
    // Bound after the constructor has put in the starting text, so the handler is there for later
    // edits.
    BindControlHandler(field, wxEVT_TEXT, handler);
    field->Enable(enabled);
    Cursor.NewLine();
    return field;
}

KVXwxComboBox* BaseWindowUtilities::CreateLabeledComboBox(wxWindow* panel, const char* label, const char* tooltip,
                                                          int id, const ControlHandler& handler,
                                                          const std::vector<std::string>& items, int selection,
                                                          bool enabled)
{
    CreateRowLabel(panel, label, tooltip, 20);
    auto* box = new KVXwxComboBox(panel, wxID_ANY, "[item]", Cursor.GetPosition(), wxDefaultSize, 0, nullptr,
                                  wxCB_READONLY | wxCB_DROPDOWN);
    SetDefaultControlFont(box);
    SetWindowID(box, id);
    SetWidth(box, std::max(ControlWidth(panel) - RowLabelWidth, 1));
    Cursor.Advance(box);
    BindControlHandler(box, wxEVT_COMBOBOX, handler);
    box->Enable(enabled);
    for (const std::string& item : items) box->Append(wxString::FromUTF8(item));
    // An index outside the list, such as -1, chooses nothing. The sign is tested before the cast,
    // which would turn a negative index into a huge one.
    if (selection >= 0 && size_t(selection) < items.size()) {
        box->SetValue(wxString::FromUTF8(items[size_t(selection)]));
        // The box's own hint is the chosen item; the tooltip passed in went to the row label.
        SetHint(box, items[size_t(selection)]);
    }
    Cursor.NewLine();
    return box;
}

// The caller fills the list and sets id and handler. The width is fixed, whatever the panel's.
KVXwxComboBox* BaseWindowUtilities::CreateLabeledEmptyComboBox(wxWindow* panel, const char* label)
{
    CreateRowLabel(panel, label, nullptr, 0);
    auto* box = new KVXwxComboBox(panel, wxID_ANY, "[item]", Cursor.GetPosition(), wxDefaultSize, 0, nullptr,
                                  wxCB_READONLY | wxCB_DROPDOWN);
    SetDefaultControlFont(box);
    SetWidth(box, EmptyComboWidth);
    Cursor.Advance(box);
    Cursor.NewLine();
    return box;
}

// ==== separators ====

wxWindow* BaseWindowUtilities::CreateSeparator(wxWindow* panel, const char* title, bool newLine)
{
    // Two untitled lines never follow each other, nor one a titled separator or a header.
    if (!title)
        if (wxWindow* last = LastLiveChild(panel); dynamic_cast<wxStaticLine*>(last)) return last;
    // Starts 2 left of the panel's edge, matching the 2 passed on below as overhang: on a panel of
    // 300 the line runs from -2 to 302.
    Cursor.SetX(-2);
    // An empty title also gives a plain line, but only null goes through the check for a preceding
    // line.
    wxWindow* made = title && *title ? CreateTitledSeparator(panel, title, 2) : CreateSeparatorLine(panel, 2);
    if (newLine) Cursor.NewLine();
    return made;
}

// The width adds the overhang a for both sides, so the cursor is expected to stand at -a already.
wxStaticLine* BaseWindowUtilities::CreateSeparatorLine(wxWindow* panel, int a)
{
    auto* line =
        new wxStaticLine(panel, wxID_ANY, Cursor.GetPosition(), MadeSize(LineHeight), wxLI_HORIZONTAL, "staticLine");
    NoteMadeHeight(LineHeight, line);
    SetDefaultControlFont(line);
    SetWidth(line, PanelWidth(panel) + 2 * a);
    Cursor.Advance(line);
    AddWindowFlag(line, "NO_SCALE_HEIGHT");
    return line;
}

// Lays a short line, the title and a second line in one row, each placed by the cursor after the
// one before it.
wxStaticLine* BaseWindowUtilities::CreateTitledSeparator(wxWindow* panel, const char* title, int a)
{
    auto* first =
        new wxStaticLine(panel, wxID_ANY, Cursor.GetPosition(), MadeSize(LineHeight), wxLI_HORIZONTAL, "staticLine");
    NoteMadeHeight(LineHeight, first);
    SetDefaultControlFont(first);
    SetWidth(first, 10);
    Cursor.Advance(first);
    AddWindowFlag(first, "NO_SCALE_HEIGHT");
    Cursor.Skip(a);
    KVXwxStaticText* text = CreateStaticText(panel, title, true);
    Cursor.Advance(text);
    Cursor.Skip(a);
    auto* second =
        new wxStaticLine(panel, wxID_ANY, Cursor.GetPosition(), MadeSize(LineHeight), wxLI_HORIZONTAL, "staticLine");
    SetDefaultControlFont(second);
    // Fills what is left, up to a past the right edge. With a gap of 5 and a title 80 wide, X goes
    // from -2 to 13, 20, 105 and 112, so on a panel of 300 the line is 190 wide and ends at 302. A
    // title too long for the panel leaves 1.
    SetWidth(second, std::max(PanelWidth(panel) + a - Cursor.GetX(), 1));
    Cursor.Advance(second);
    AddWindowFlag(second, "NO_SCALE_HEIGHT");
    AddWindowFlag(second, "SECOND_HALF_OF_SEPARATOR");
    // Both lines through the middle of the title.
    const int h = UnscaledHeight(text);
    for (wxWindow* line : {static_cast<wxWindow*>(first), static_cast<wxWindow*>(second)}) {
        const wxPoint at = line->GetPosition();
        line->Move(at.x, at.y + h / 2);
    }
    // This line is the panel's newest child, so LastLiveChild finds it and an untitled separator
    // right after it adds nothing.
    return second;
}

// ==== adding to the target panel ====

KVXwxStaticText* BaseWindowUtilities::AddLabel(const char* text, const char* tooltip, int weight, int width)
{
    return CreateLabel(TargetPanel, text, tooltip, weight, width);
}

wxWindow* BaseWindowUtilities::AddSeparator(const char* title)
{
    return CreateSeparator(TargetPanel, title, true);
}

// Returns a clickable text, not a wxButton; AddCommandButton makes a real one.
KVXwxStaticText* BaseWindowUtilities::AddButton(const char* label, const char* tooltip, const EventCommand& command,
                                                bool enabled)
{
    KVXwxStaticText* text =
        CreateClickableText(TargetPanel, label, tooltip, CommandHandlerFor(command), enabled, command.id);
    // A command without handler or owner still gets its text, just without this flag.
    if (command.handler && command.owner) AddWindowFlag(text, "ANIMATE_CLICK");
    AttachCommandName(text, command);
    return text;
}

KVXwxStaticText* BaseWindowUtilities::AddMenuEntry(const char* label, const char* tooltip, const wxColour* highlight,
                                                   bool highlighted, const EventCommand& command, bool enabled)
{
    const std::string text = std::string("   ") + (label ? label : "");
    // The entry starts at the panel's edge so that it can span the full width; the three spaces
    // put before the label indent it instead.
    Cursor.SetX(0);
    KVXwxStaticText* entry = AddButton(text.c_str(), tooltip, command, enabled);
    // Ids below the first object id become the window id. An object's id is kept in the "KVX_ID"
    // property instead, and the window gets an id from the toolkit.
    if (command.id < int(GetFirstObjectID())) {
        entry->SetId(command.id);
    } else {
        entry->SetId(wxID_ANY);
        SetIntWindowProperty(entry, "KVX_ID", command.id);
    }
    // The text was made to fit its label; with this flag a later label change no longer shrinks it
    // from the full width set next.
    entry->SetWindowStyleFlag(entry->GetWindowStyleFlag() | wxST_NO_AUTORESIZE);
    // AddButton has already moved the cursor to the next row, so widening the entry here doesn't
    // shift what follows.
    SetWidth(entry, PanelWidth(TargetPanel));
    AddWindowFlag(entry, "menuClickableText");
    if (highlighted && highlight) entry->SetBackgroundColour(*highlight);
    return entry;
}

// Sized to its label, and the row stays open, so several can stand side by side; the caller ends
// the row.
wxButton* BaseWindowUtilities::AddCommandButton(const char* label, const char* tooltip, const EventCommand& command)
{
    auto* button = new wxButton(TargetPanel, wxID_ANY, Text(label), Cursor.GetPosition(), wxDefaultSize, wxBU_EXACTFIT,
                                wxDefaultValidator, "button");
    SetDefaultControlFont(button);
    button->SetSize(button->GetBestSize());
    button->Move(Cursor.GetPosition());
    Cursor.Advance(button);
    SetTip(button, tooltip);
    BindControlHandler(button, wxEVT_BUTTON, CommandHandlerFor(command));
    AttachCommandName(button, command);
    return button;
}

wxCheckBox* BaseWindowUtilities::AddCommandCheckBox(const char* label, const char* tooltip, const EventCommand& command,
                                                    bool ticked, bool enabled, int width)
{
    wxCheckBox* box =
        CreateCheckBox(TargetPanel, label, tooltip, command.id, CommandHandlerFor(command), ticked, enabled, width);
    // Named even without a handler: a hotkey may still be given to the command.
    AttachHotkeyMenu(box, command.name);
    return box;
}

KVXwxComboBox* BaseWindowUtilities::AddCommandComboBox(const char* label, const char* tooltip,
                                                       const EventCommand& command,
                                                       const std::vector<std::string>& items, int selection,
                                                       bool enabled)
{
    return CreateLabeledComboBox(TargetPanel, label, tooltip, command.id, CommandHandlerFor(command), items, selection,
                                 enabled);
}

wxTextCtrl* BaseWindowUtilities::AddCommandTextField(const char* label, const EventCommand& command, const char* text,
                                                     bool enabled)
{
    return CreateLabeledTextField(TargetPanel, label, command.id, CommandHandlerFor(command), text, enabled);
}

wxPanel* BaseWindowUtilities::AddColorButton(const char* label, const char* tooltip, const EventCommand& command,
                                             const float colour[3], bool enabled)
{
    const int c = ControlWidth(TargetPanel);
    int b = 0;
    if (label) {
        CreateLabel(TargetPanel, label, tooltip, wxFONTWEIGHT_NORMAL, RowLabelWidth);
        // CreateLabel has ended its row, so the cursor goes back to put the swatch beside the
        // label.
        Cursor.ReturnToPreviousRow();
        b = RowLabelWidth;
    }
    auto* swatch = new wxPanel(TargetPanel, wxID_ANY, Cursor.GetPosition(), wxSize(100, 20), 0, "panel");
    // The label's width comes off the swatch: 247 - 140 = 107 on a panel of 300, or the full 247
    // without a label.
    swatch->SetSize(std::max(c - b, 1), 20);
    Cursor.Advance(swatch);
    SetTip(swatch, tooltip);
    BindControlHandler(swatch, wxEVT_LEFT_DOWN, CommandHandlerFor(command));
    swatch->Enable(enabled);
    Cursor.NewLine();
    // Reads three floats; the 3 in the parameter is not enforced by the language, so a shorter
    // array would be read past its end.
    swatch->SetBackgroundColour(wxColour(ColourByte(colour[0]), ColourByte(colour[1]), ColourByte(colour[2])));
    AttachCommandName(swatch, command);
    return swatch;
}

} // namespace KVX::GUI
