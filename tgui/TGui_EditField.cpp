// Map of this file:
//   label
//   edit field: values and text
//   edit field: keys
//   edit field: mouse, focus
//   edit field: layout and drawing
//   gauge field, label with field
#include "tgui/TGui_EditField.h"

#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "tgui/TGui.h"
#include "tgui/TGui_Keys.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_Master.h"
#include "tgui/TGui_Paint.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

using namespace TGuiPaint;

namespace {

bool IsSign(char c)
{
    return c == '+' || c == '-';
}

} // namespace

bool TGui_ParseInt(const std::string& text, int& out)
{
    // On refusal out keeps the caller's value, because it is written only after the range check.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    // A single sign is consumed here. A second one ends the digit loop at once, so "--5" gives 0.
    if (i < text.size() && IsSign(text[i])) negative = text[i++] == '-';
    // 64 bits with a guard: a value past the int range stops growing and is refused.
    int64_t value = 0;
    bool tooLarge = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // The test runs before the multiplication, so value stays near 1.1e13 at most and cannot
        // overflow 64 bits. The remaining digits are skipped.
        if (value > (int64_t(1) << 40)) {
            tooLarge = true;
            continue;
        }
        value = value * 10 + (text[i] - '0');
    }
    // Negating before the range check lets "-2147483648" through, whose magnitude alone is above
    // INT_MAX.
    if (negative) value = -value;
    if (tooLarge || value < INT_MIN || value > INT_MAX) return false;
    out = int(value);
    return true;
}

// ==== label ====

TGui_Text::TGui_Text(TGui_Node* parent) : TGui_Node(parent)
{
    DrawsBackground = false;
    NotFocusable = true;
    Border = 0;
    AutoSize = true;
    TextAlignment = TGuiAlignLeft;
    Height = TextHeight + TextTop;
}

void TGui_Text::UpdateLayout()
{
    // With AutoSize off the owner's width stands. TGui_EditText relies on this for its label
    // column.
    if (!AutoSize) return;
    Width = TextWidth;
    Height = TextHeight + TextTop;
}

// ==== edit field: values and text ====

TGui_EditField::TGui_EditField(TGui_Node* parent) : TGui_Node(parent)
{
    SetName("%s", "Edit Field");
    RecomputeTextWidth();
    Width = 100;
    Height = 20;
    NotFocusable = false;
    Border = 1;
    AutoSize = true;
    TextAlignment = TGuiAlignLeft;
    std::copy(TGuiFieldColour, TGuiFieldColour + 3, FaceColour);
    TextColour[0] = TextColour[1] = TextColour[2] = 0.0f;
}

int TGui_EditField::CharWidth(size_t index) const
{
    // An index at the end counts as zero width. CharIndexAt can start its backward walk there when
    // the text is scrolled to its end.
    if (index >= Text.size()) return 0;
    // Measures the same character that Draw paints, so a password field's caret and clicks line up
    // with the asterisks and not with the hidden text.
    return TGui_CharAdvance(Password ? '*' : static_cast<unsigned char>(Text[index]));
}

void TGui_EditField::SetText(const char* text)
{
    HasText = text != nullptr;
    Text = text ? text : "";
    const int length = Length();
    // Cursor and selection are indices into Text, so a shorter text must pull them back. A
    // selection reaching past the end is dropped whole, not trimmed.
    if (Cursor > length) Cursor = length;
    if (Cursor < 0) Cursor = 0;
    if (SelectionEnd > length || SelectionStart > length) SelectionStart = SelectionEnd = -1;
}

void TGui_EditField::SetValueAndText(float value, const char* text, bool notify)
{
    // Empty text clears only the display: Value keeps its last number and nothing is sent.
    if (text && !*text) {
        SetText("");
        return;
    }
    Value = value;
    if (HasMinimum && Value < Minimum) Value = Minimum;
    if (HasMaximum && Value > Maximum) Value = Maximum;
    if (notify) SendFloat(Value);
    // The given text survives only if the limits left the number alone. With Maximum 10, a value
    // of 12 with text "12" stores 10, sends 10 and is printed afresh, so the field does not show a
    // number it does not hold.
    if (std::fabs(double(Value) - double(value)) > 1e-30 || !text)
        FormatValue();
    else
        SetText(text);
}

void TGui_EditField::SetIntValueAndText(int value, const char* text, bool notify)
{
    if (text && !*text) {
        SetText("");
        return;
    }
    IntValue = value;
    if (HasMinimum && IntValue < IntMinimum) IntValue = IntMinimum;
    if (HasMaximum && IntValue > IntMaximum) IntValue = IntMaximum;
    if (notify) SendInt(IntValue);
    // As for floats, a clamped number or a null text is printed from IntValue; otherwise the text
    // stays as typed.
    if (IntValue != value || !text)
        FormatValue();
    else
        SetText(text);
}

void TGui_EditField::FormatValue()
{
    // A text field matches neither branch, so calling this on one changes nothing.
    if (Mode == TGuiEditFloat) {
        // Gauges rewrite their field every frame: the same value gives the same text.
        if (!(HasText && FormattedDecimals == Decimals && FormattedValue == Value && Text == FormattedText)) {
            FormatNumber(FormattedText, Value, Decimals);
            FormattedValue = Value;
            FormattedDecimals = Decimals;
            SetText(FormattedText.c_str());
        }
        // Runs even when the text was already up to date, so formatting a float moves the cursor
        // to the end in either case.
        Cursor = Length();
    } else if (Mode == TGuiEditInt) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%d", IntValue);
        SetText(buffer);
    }
}

void TGui_EditField::SelectAll()
{
    SelectionStart = 0;
    SelectionEnd = Length();
    Cursor = Length();
}

// Takes the text after a keystroke. A number outside the limits is shown but not stored, so that a
// longer one can be typed through it: with IntMinimum 10, typing "5" only sets the text, and the
// "0" after it makes "50", which is stored and sent.
void TGui_EditField::StoreEdit(const std::string& result)
{
    if (Mode == TGuiEditFloat) {
        float number = 0.0f;
        if (!ParseLeadingNumber(number, result)) return;
        if (number > Minimum - 1e-30f && number < Maximum + 1e-30f)
            SetValueAndText(number, result.c_str(), true);
        else
            SetText(result.c_str());
    } else if (Mode == TGuiEditInt) {
        int number = 0;
        // Emptied text parses as 0. If 0 is within the limits it goes to SetIntValueAndText, whose
        // empty-text case clears the display and leaves IntValue as it was.
        if (TGui_ParseInt(result, number) && number >= IntMinimum && number <= IntMaximum)
            SetIntValueAndText(number, result.c_str(), true);
        else
            SetText(result.c_str());
    } else {
        SetText(result.c_str());
    }
}

// ==== edit field: keys ====

bool TGui_EditField::OnKey(int character)
{
    if (IsAltDown()) return false;
    if (ReadOnly) return true;
    // Handed back before Edited is set, so leaving the field with one of these keys does not
    // itself count as an edit.
    if (character == TGuiKey::Tab || character == TGuiKey::Escape) return false;

    // Marks a change as pending. OnLoseFocus sends NotifyChange while this is set and then clears
    // it; a paste notifies at once and clears it itself.
    Edited = true;
    if (KeyTemplate) {
        // The template is copied so that it can serve for the next key. The event goes out before
        // the key is examined, so it also reports keys that are then refused.
        auto event = std::make_unique<WEMEvent>(*KeyTemplate);
        event->IntParameters[0] = character;
        event->SetSourceObject(this);
        PostEvent(std::move(event));
    }
    TGui_Master* master = GetMaster();

    if (character == TGuiKey::Enter) {
        if (Mode == TGuiEditInt) {
            int number = 0;
            // Past the int range the text stays as typed and nothing is stored.
            if (TGui_ParseInt(Text, number)) SetIntValueAndText(number, nullptr, true);
        }
        if (HideOnFocusLoss) {
            OnLoseFocus();
            Hide();
        } else if (master && master->FocusID == GetID()) {
            // Dropping the focus may run code that destroys this field. The id is taken first and
            // looked up afterwards, and members are touched again only if the node still exists.
            const uint32_t id = GetID();
            master->SetFocus(nullptr);
            if (GetThingyAs<TGui_Node>(id)) {
                NotifyChange();
                Edited = false;
            }
        }
        return true;
    }

    const int length = Length();
    // The range is turned into inclusive bounds, while SelectionEnd itself is exclusive: a
    // selection of 1 to 3 in "hello" gives start 1 and last 2, the letters "el". Clamping keeps
    // the substr and erase calls below inside the text.
    int start = std::clamp(SelectionStart, -1, length);
    int last = std::clamp(SelectionEnd - 1, -1, length);
    const bool selection = start != -1 && last != -1 && SelectionEnd > SelectionStart;
    // Without a selection both bounds sit at the cursor, so a paste splits the text there.
    if (!selection) start = last = Cursor;

    // An exact comparison: Control together with another modifier is not a clipboard key.
    const bool controlOnly = master && master->ModifierBits == TGuiControlBit;
    const int upper = std::toupper(character & 0xFF);
    // Control with a letter arrives as the letter or as its control code.
    const bool paste = controlOnly && (upper == 'V' || character == 22);
    const bool cut = controlOnly && (upper == 'X' || character == 24);
    const bool copy = controlOnly && (upper == 'C' || character == 3);

    if (paste) {
        std::string clip;
        if (!WEMSystem().GetClipboardText(clip, ClipboardLimit)) return false;
        const std::string before = Text.substr(0, size_t(start));
        // The selected part is left out of both halves. Pasting "9" over the "23" of "1234" joins
        // "1", "9" and "4" into "194" and puts the cursor at 2.
        const std::string after = selection ? Text.substr(size_t(std::min(last + 1, length))) : Text.substr(size_t(Cursor));
        const std::string result = before + clip + after;
        Cursor = start + int(clip.size());
        SelectionStart = SelectionEnd = -1;
        if (Mode == TGuiEditFloat) {
            float number = 0.0f;
            if (!ParseLeadingNumber(number, result)) number = 0.0f;
            SetValueAndText(number, result.c_str(), true);
        } else if (Mode == TGuiEditInt) {
            int number = 0;
            const bool parsed = TGui_ParseInt(result, number);
            if (parsed && number >= IntMinimum && number <= IntMaximum)
                SetIntValueAndText(number, result.c_str(), true);
            else
                SetText(result.c_str());
        } else {
            SetText(result.c_str());
        }
        // A pasted number is normalised at once, unlike a typed one. An integer that does not
        // parse or is out of limits is replaced by the previous IntValue here, and a float paste
        // without a number becomes 0 within the limits.
        FormatValue();
        NotifyChange();
        Edited = false;
        return true;
    }
    if (cut || copy) {
        if (!selection) return false;
        const std::string selected = Text.substr(size_t(start), size_t(last - start + 1));
        // The clipboard must accept the text before a cut erases it, so a failure loses nothing.
        // Copy ends here, while cut goes on to the deletion below.
        if (!WEMSystem().SetClipboardText(selected.c_str())) return false;
        if (copy) return true;
    }

    // The edit is built on a copy, so a refused character returns without having altered Text.
    std::string work = Text;
    const bool deleting = cut || character == TGuiKey::Backspace || character == TGuiKey::Delete;
    if (selection) {
        // Backspace, Delete and cut stop at removing the selection. Any other character is then
        // inserted at its start, which makes typing replace it.
        work.erase(size_t(start), size_t(last - start + 1));
        Cursor = start;
        SelectionStart = SelectionEnd = -1;
    } else if (character == TGuiKey::Backspace) {
        if (Cursor <= 0) {
            WEMSystem().MessageBeep();
            return true;
        }
        work.erase(size_t(Cursor - 1), 1);
        --Cursor;
    } else if (character == TGuiKey::Delete) {
        if (Cursor >= length) {
            WEMSystem().MessageBeep();
            return true;
        }
        work.erase(size_t(Cursor), 1);
    }

    if (!deleting) {
        const char c = char(character);
        if (Mode == TGuiEditFloat) {
            const bool accepted = std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == ',' || IsSign(c) ||
                                  c == 'k' || c == 'K' || c == 'm' || c == 'M';
            if (!accepted) {
                WEMSystem().MessageBeep();
                return true;
            }
            if (IsSign(c) && (Cursor != 0 || (!work.empty() && IsSign(work[0])))) return true;
            // The search covers the text with the selection already removed, so a selected "." can
            // be replaced by another, but a second one is ignored without a beep.
            if (c == '.' && work.find('.') != std::string::npos) return true;
        } else if (Mode == TGuiEditInt) {
            if (!std::isdigit(static_cast<unsigned char>(c)) && !IsSign(c)) {
                WEMSystem().MessageBeep();
                return true;
            }
            // A sign is accepted only as the first thing in an empty field, which includes one
            // whose whole text was selected and has just been erased from work.
            if (IsSign(c) && !work.empty()) return true;
        }
        const int at = std::clamp(Cursor, 0, int(work.size()));
        work.insert(size_t(at), 1, c);
        Cursor = at + 1;
    }

    StoreEdit(work);
    // Scrolls the text so that the moved cursor stays in view.
    UpdateLayout();
    return true;
}

bool TGui_EditField::OnSpecialKey(int code)
{
    if (ReadOnly) return false;
    TGui_Master* master = GetMaster();
    const bool shift = master && master->ModifierBits == TGuiShiftBit;
    const int length = Length();
    const bool selection = HasSelection();
    switch (code) {
    case TGuiKey::End:
        Cursor = length;
        return true;
    case TGuiKey::Home:
        Cursor = 0;
        return true;
    case TGuiKey::Left:
        if (!shift) {
            Cursor = std::max(Cursor - 1, 0);
        } else if (!selection && Cursor > 0) {
            // With Shift the cursor stays as the fixed end and the other end moves. From cursor 3,
            // Left selects 2 to 3 and again 1 to 3; Right then shrinks it to 2 to 3, and once more
            // clears it.
            SelectionStart = Cursor - 1;
            SelectionEnd = Cursor;
        } else if (selection && SelectionEnd == Cursor && SelectionStart > 0) {
            --SelectionStart;
        } else if (selection && SelectionStart == Cursor) {
            // An emptied range must go back to -1. HasSelection tests only for non-negative ends,
            // so 3 to 3 would still count as a selection and Draw would leave out the caret.
            if (--SelectionEnd <= SelectionStart) SelectionStart = SelectionEnd = -1;
        }
        return true;
    case TGuiKey::Right:
        if (!shift) {
            Cursor = std::min(Cursor + 1, length);
        } else if (!selection && Cursor < length) {
            SelectionStart = Cursor;
            SelectionEnd = Cursor + 1;
        } else if (selection && SelectionStart == Cursor && SelectionEnd < length) {
            ++SelectionEnd;
        } else if (selection && SelectionEnd == Cursor) {
            if (++SelectionStart >= SelectionEnd) SelectionStart = SelectionEnd = -1;
        }
        return true;
    default:
        return false;
    }
}

// ==== edit field: mouse, focus ====

void TGui_EditField::OnMouseButton(int button, int state, int x, int y)
{
    TGui_Node::OnMouseButton(button, state, x, y);
    if (button != 0 || state != 0 || ReadOnly) return;
    if (TGui_Master* master = GetMaster())
        if (master->FocusID != GetID()) master->SetFocus(this);
    SelectionStart = SelectionEnd = -1;
    // This position is also the fixed end for OnMouseDrag, which moves only the selection around
    // it.
    Cursor = CharIndexAt(x);
}

void TGui_EditField::OnMouseDrag(int x, int)
{
    if (ReadOnly) return;
    const int i = CharIndexAt(x);
    // The character under the pointer is included when dragging left and excluded when dragging
    // right: from cursor 4, index 1 selects 1 to 4 and index 6 selects 4 to 6.
    if (i == Cursor) {
        SelectionStart = SelectionEnd = -1;
    } else if (i < Cursor) {
        SelectionStart = i;
        SelectionEnd = Cursor;
    } else {
        SelectionStart = Cursor;
        SelectionEnd = i;
    }
}

bool TGui_EditField::OnDoubleClick(int x, int y)
{
    const bool result = TGui_Node::OnDoubleClick(x, y);
    SelectionStart = 0;
    SelectionEnd = Length();
    // Unlike SelectAll, the fixed end is put at the front, so Shift with Left then shortens the
    // selection from its right end.
    Cursor = 0;
    return result;
}

bool TGui_EditField::OnClick(int x, int y)
{
    TGui_Node::OnClick(x, y);
    return true;
}

void TGui_EditField::OnGainFocus()
{
    Flash(0);
}

void TGui_EditField::OnLoseFocus()
{
    if (HideOnFocusLoss) Hide();
    // Clearing the flag makes a second call silent, which matters because Enter calls this
    // directly on a field that hides.
    if (Edited) {
        NotifyChange();
        Edited = false;
    }
}

int TGui_EditField::CharIndexAt(int x)
{
    const int left = HorizontalPadding + Border;
    const int length = Length();
    const int first = std::clamp(FirstVisible, 0, length);
    if (x <= left) {
        int running = 0;
        // Left of the text, the walk goes back into the scrolled-off characters, so a drag past
        // the edge reaches them. With 6-pixel characters, first 3 and x -8, the sum passes -6 and
        // then -12, giving index 2.
        for (int i = first; i >= 0; --i) {
            running -= CharWidth(size_t(i));
            if (running < x) return i;
        }
        return 0;
    }
    int moved = x;
    // Adds the hidden width, so the click can be compared with cells laid out from the first
    // character. With 6-pixel characters, left 3, first 2 and x 5, moved is 17, which lies in the
    // cell 15 to 21 of index 2.
    for (int i = 0; i < first; ++i) moved += CharWidth(size_t(i));
    int cell = left;
    for (int i = 0; i < length; ++i) {
        const int next = cell + CharWidth(size_t(i));
        if (moved >= cell && moved < next) return i;
        cell = next;
    }
    return length;
}

// ==== edit field: layout and drawing ====

void TGui_EditField::UpdateLayout()
{
    if (FloatBinding) {
        const float bound = QueryFloat(Value);
        // The text is rewritten only when the bound value differs, so a layout pass does not
        // disturb what is being typed.
        if (std::fabs(double(bound) - double(Value)) > 1e-30) {
            Value = bound;
            FormatValue();
        }
    }
    if (IntBinding) {
        const int bound = QueryInt(int(Value));
        if (bound != IntValue) {
            IntValue = bound;
            FormatValue();
        }
    }
    int contentWidth = 0;
    for (size_t i = 0; i < Text.size(); ++i) contentWidth += CharWidth(i);
    if (AutoSize) {
        Width = 4 * (Border + HorizontalPadding) + std::max(contentWidth, MinTextWidth);
        Height = TextHeight + 2 * (VerticalSpacing + Border);
    }

    const int available = Width - 2 * (HorizontalPadding + Border);
    int anchor = Cursor;
    // While selecting, the view follows the end that moves, which is the one opposite the cursor.
    if (HasSelection()) anchor = Cursor == SelectionStart ? SelectionEnd - 1 : SelectionStart;
    anchor = std::clamp(anchor, 0, Length());
    int span = 0;
    for (int i = std::max(FirstVisible, 0); i < anchor; ++i) span += CharWidth(size_t(i));
    // The scroll position stays while the anchor lies to its right and fits. Otherwise the walk
    // back from the anchor finds the earliest start that fits: with 20 pixels available, 6-pixel
    // characters and anchor 10, indices 9, 8 and 7 take 18, and 6 would make 24, so FirstVisible
    // becomes 7.
    if (!(FirstVisible < anchor && span > 0 && span < available)) {
        int sum = 0;
        FirstVisible = 0;
        for (int i = anchor - 1; i >= 0; --i) {
            sum += CharWidth(size_t(i));
            if (sum > available) {
                FirstVisible = i + 1;
                break;
            }
        }
    }
    FirstVisible = std::min(FirstVisible, Length());
}

void TGui_EditField::Draw()
{
    if (!Parent) ThrowError("Parent is NULL in TGui_EditField::Draw()");
    // A local copy, so that the read-only darkening does not build up in FaceColour from frame to
    // frame.
    float face[3] = {FaceColour[0], FaceColour[1], FaceColour[2]};
    if (ReadOnly)
        for (float& c : face) c *= 0.7f;
    // The field is drawn sunken whatever its own setting, which is put back afterwards.
    const bool sunken = Sunken;
    Sunken = true;
    DrawBackground(0, 0, Width, Height, true, face, GetBackgroundTexture());
    Sunken = sunken;

    TGui_Master* master = GetMaster();
    const bool focused = master && master->FocusID == GetID() && !ReadOnly && IsEnabled();
    const int top = (Height - TextHeight - TextTop) / 2;
    const int first = std::clamp(FirstVisible, 0, Length());
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    int x = HorizontalPadding;
    int cursorX = x;
    for (int i = first; i < Length(); ++i) {
        const int advance = CharWidth(size_t(i));
        const bool selected = focused && i >= SelectionStart && i < SelectionEnd;
        if (selected) {
            SetColour3f(0.0f, 0.0f, 0.7f, false);
            Quad(float(x), float(top - 1), float(x + advance), float(top + TGuiGlyphHeight));
            SetColour3f(1.0f, 1.0f, 1.0f, false);
        } else {
            SetColour(IsEnabled() ? TextColour : grey, false);
        }
        TGui_DrawGlyph(Password ? '*' : static_cast<unsigned char>(Text[size_t(i)]), float(x), float(top));
        // Ends up at the right edge of the last drawn character before the cursor. If none is
        // drawn, the caret stays at the left padding.
        if (i < Cursor) cursorX = x + advance;
        x += advance;
        if (x > Width) break;
    }
    if (focused && !HasSelection()) {
        SetColour3f(0.0f, 0.0f, 0.0f, false);
        const float at = float(cursorX) + 0.5f;
        Line(at, 0.5f, at, float(Height) + 0.5f);
    }
}

// ==== gauge field, label with field ====

TGui_GaugeEditField::TGui_GaugeEditField(TGui_Gauge* gauge) : TGui_EditField(gauge), Gauge(gauge)
{
    Mode = TGuiEditFloat;
    Minimum = -1e30f;
    Maximum = 1e30f;
    // With this off, Enter gives up the focus and the field stays visible beside its gauge.
    HideOnFocusLoss = false;
}

void TGui_GaugeEditField::OnLoseFocus()
{
    // The gauge takes the value and reports before the field's own NotifyChange. This has to
    // happen while Edited is still set, so the base version, which clears it, cannot run first.
    if (Gauge && Edited) {
        Gauge->SetValue(Value, true);
        Gauge->NotifyChange();
        if (Gauge->CommitEvent) Gauge->PostTemplate(Gauge->CommitEvent.get());
    }
    if (HideOnFocusLoss) Hide();
    if (Edited) {
        NotifyChange();
        Edited = false;
    }
}

TGui_EditText::TGui_EditText(TGui_Node* parent) : TGui_Node(parent)
{
    Width = 100;
    ShowsText = false;
    DrawsBackground = false;
    Border = 0;
    AutoSize = true;
    Label = new TGui_Text(this);
    // Both children have AutoSize off because UpdateLayout below assigns their widths, which their
    // own layout would otherwise overwrite.
    Label->AutoSize = false;
    Label->Width = LabelWidth;
    Label->DrawsBackground = false;
    Label->Border = 0;
    Field = new TGui_EditField(this);
    Field->AutoSize = false;
}

void TGui_EditText::UpdateLayout()
{
    // The label mirrors this node's name and is set again only when the two differ.
    if (std::string_view(Label->GetName()) != GetName()) Label->SetText(GetName(), true);
    Label->SetPosition(0, VerticalSpacing);
    Label->Width = LabelWidth;
    Field->SetPosition(LabelWidth + 2 * HorizontalPadding, 0);
    // The field takes what the label leaves, less one pixel: 36 pixels left give 35. If the label
    // uses up the width, the field still gets 5.
    Field->Width = std::max(Width - Field->X, 6) - 1;
    Height = Field->Height;
}
