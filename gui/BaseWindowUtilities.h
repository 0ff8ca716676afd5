#pragma once
// The control factory of every page, bar and menu: the program's few kinds of controls
// (labels, clickable texts, buttons, check boxes, labelled float spins, choices and text
// fields, colour swatches, menu entries, separators) in fixed unscaled pixel sizes, each
// placed at the layout cursor and bound to a handler or a command record. No sizers: a page
// is a column of rows laid out top to bottom. The Create operations work on the panel
// given, the Add operations on the target panel, which a page operation sets first and
// clears last. w below is the unscaled width of the panel a control is made in.
//
// Map of this file:
//   layout cursor
//   creating on a panel
//   adding to the target panel
#include "gui/EventDispatch.h"

#include <wx/gdicmn.h>

#include <string>
#include <vector>

class wxButton;
class wxCheckBox;
class wxColour;
class wxPanel;
class wxStaticLine;
class wxTextCtrl;
class wxWindow;

namespace KVX::GUI {

class KVXwxComboBox;
class KVXwxStaticText;
class wxFloatSpinCtrl;

class BaseWindowUtilities {
public:
    // ==== layout cursor ====
    // Where the next control goes, in the panel's client coordinates.
    class LayoutCursor {
    public:
        void SetMargins(int left, int top);
        void SetSpacing(int horizontal, int vertical);
        // x, y to the margins, the row height to its default.
        void Reset();
        // While set, unforced new lines and ReturnToPreviousRow do nothing.
        void SetKeepOnLine(bool keep) { KeepOnLine = keep; }
        void SetRowHeight(int height) { RowHeight = height; }
        void NewLine(bool force = false);
        // As NewLine, with h in place of the row height.
        void NewLineOfHeight(int height, bool force = false);
        // Undoes the last new line: the next control goes right of the last one.
        void ReturnToPreviousRow();
        void Skip(int dx);
        void SetX(int x) { X = x; }
        void SetY(int y) { Y = y; }
        int GetX() const { return X; }
        int GetY() const { return Y; }
        wxPoint GetPosition() const { return wxPoint(X, Y); }
        int GetRowHeight() const { return RowHeight; }
        int GetLeftMargin() const { return LeftMargin; }
        // The row grows to the window's height; x moves past it once, however often the
        // same window is advanced over.
        void Advance(wxWindow* window);

    private:
        int PreviousX = 0, PreviousY = 0, PreviousRowHeight = 0;
        int LeftMargin = 0, TopMargin = 0;
        int X = 0, Y = 0;
        int HorizontalGap = 0;
        int VerticalGap = 0;
        int DefaultRowHeight = 4;
        int RowHeight = 4;
        bool KeepOnLine = false;
        wxWindow* LastWindow = nullptr;
    };

    void SetTargetPanel(wxWindow* panel) { TargetPanel = panel; }
    void ClearTargetPanel() { TargetPanel = nullptr; }

    LayoutCursor Cursor;

    // ==== creating on a panel ====
    // Label text is shown as given ("&" stays itself). weight: the toolkit's font weight
    // (wxFONTWEIGHT_NORMAL 90, wxFONTWEIGHT_BOLD 92); width 0 or less: w.
    KVXwxStaticText* CreateLabel(wxWindow* panel, const char* text, const char* tooltip, int weight, int width);
    KVXwxStaticText* CreateClickableText(wxWindow* panel, const char* text, const char* tooltip,
                                         const ControlHandler& handler, bool enabled, int id);
    wxButton* CreateButton(wxWindow* panel, const char* label, const char* tooltip, int id,
                           const ControlHandler& handler, bool enabled);
    // Two buttons splitting the row between the margins; the second is returned.
    wxButton* CreateButtonPair(wxWindow* panel, const char* label1, const char* tooltip1, const char* label2,
                               const char* tooltip2, int id1, int id2, const ControlHandler& handler1,
                               const ControlHandler& handler2);
    // 26 high, width or (w - 2 x cursor x); not bound, no new line.
    wxButton* CreatePlainButton(wxWindow* panel, const char* label, int width);
    // The id is the window id itself, however large.
    wxCheckBox* CreateCheckBox(wxWindow* panel, const char* label, const char* tooltip, int id,
                               const ControlHandler& handler, bool ticked, bool enabled, int width);
    // A 140-pixel label, then the spin: (120, 22) for width below 0, else (width - 140, 22).
    wxFloatSpinCtrl* CreateLabeledFloatSpin(wxWindow* panel, const char* label, const char* tooltip, int id,
                                            const ControlHandler& handler, float value, float minimum, float maximum,
                                            bool enabled, int width);
    // A tool option's slider: bound to ToolFloatValueChanged; no new line.
    wxFloatSpinCtrl* CreateParameterFloatSpin(wxWindow* panel, const char* label, int id, float value, float minimum,
                                              float maximum);
    wxTextCtrl* CreateLabeledTextField(wxWindow* panel, const char* label, int id, const ControlHandler& handler,
                                       const char* text, bool enabled);
    KVXwxComboBox* CreateLabeledComboBox(wxWindow* panel, const char* label, const char* tooltip, int id,
                                         const ControlHandler& handler, const std::vector<std::string>& items,
                                         int selection, bool enabled);
    // "[item]", 150 wide, no items, not bound.
    KVXwxComboBox* CreateLabeledEmptyComboBox(wxWindow* panel, const char* label);
    // Untitled right after a separator line: nothing added, that line returned.
    wxWindow* CreateSeparator(wxWindow* panel, const char* title, bool newLine);
    wxStaticLine* CreateSeparatorLine(wxWindow* panel, int a);
    // A short line, the title and a line to the panel's right edge, on one row.
    wxStaticLine* CreateTitledSeparator(wxWindow* panel, const char* title, int a);

    // ==== adding to the target panel ====
    KVXwxStaticText* AddLabel(const char* text, const char* tooltip, int weight, int width);
    wxWindow* AddSeparator(const char* title = nullptr);
    // A clickable text running the command; bound ones carry "ANIMATE_CLICK" and the name.
    KVXwxStaticText* AddButton(const char* label, const char* tooltip, const EventCommand& command, bool enabled);
    // A clickable text across the whole panel from its left edge; highlighted entries get
    // the colour as their background.
    KVXwxStaticText* AddMenuEntry(const char* label, const char* tooltip, const wxColour* highlight, bool highlighted,
                                  const EventCommand& command, bool enabled);
    // A push button fitting its label; no id, no new line.
    wxButton* AddCommandButton(const char* label, const char* tooltip, const EventCommand& command);
    // The command's name and the right-press menu even when the command has no handler.
    wxCheckBox* AddCommandCheckBox(const char* label, const char* tooltip, const EventCommand& command, bool ticked,
                                   bool enabled, int width);
    KVXwxComboBox* AddCommandComboBox(const char* label, const char* tooltip, const EventCommand& command,
                                      const std::vector<std::string>& items, int selection, bool enabled);
    wxTextCtrl* AddCommandTextField(const char* label, const EventCommand& command, const char* text, bool enabled);
    // colour: red, green, blue in [0, 1] (outside clamped, NaN as 0); label may be null.
    wxPanel* AddColorButton(const char* label, const char* tooltip, const EventCommand& command, const float colour[3],
                            bool enabled);

    // The byte of a colour channel in [0, 1]: clamped, NaN as 0, x 255 truncated.
    static unsigned char ColourByte(float channel);

private:
    KVXwxStaticText* CreateStaticText(wxWindow* panel, const char* text, bool autoSize);
    // The label of the labelled controls: a 140-pixel static text without auto-resize.
    KVXwxStaticText* CreateRowLabel(wxWindow* panel, const char* label, const char* tooltip, int height);

    wxWindow* TargetPanel = nullptr;
};

// The panel's last child that is not waiting for its release, or null.
wxWindow* LastLiveChild(wxWindow* panel);

} // namespace KVX::GUI
