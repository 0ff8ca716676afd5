// Map of this file:
//   gauge: value and fraction
//   gauge: input
//   gauge: layout and drawing
//   slider
//   drop-down bar and its button
//   label with gauge
#include "tgui/TGui_Gauge.h"

#include "foundation/EventQueue.h"
#include "foundation/Rounding.h"
#include "foundation/WEMEvent.h"
#include "tgui/TGui.h"
#include "tgui/TGui_Keys.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Master.h"
#include "tgui/TGui_Paint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace TGuiPaint;

namespace {

// Halves away from zero; a value a float step short of a half counts as the half, so that
// -0.45 reached by float arithmetic still becomes -0.5.
float RoundAway(float value, float unit)
{
    const double scaled = std::fabs(double(value)) / double(unit);
    // For -0.45 and unit 0.1, scaled is just under 4.5; the 1e-4 lifts the sum past 5, so floor
    // gives 5 and the result is -0.5. Without it floor would give 4.
    const double rounded = std::floor(scaled + 0.5 + 1e-4);
    return float((value < 0 ? -rounded : rounded) * double(unit));
}

// t is taken as given: 0 yields a, 1 yields b, and a value outside that range runs past the two
// colours, so a caller that needs a colour between them clamps t first.
void Mix(float out[3], const float a[3], const float b[3], float t)
{
    for (int i = 0; i < 3; ++i) out[i] = a[i] * (1.0f - t) + b[i] * t;
}

// The maximum is tested last, so it wins if the limits cross: value 5 with minimum 10 and maximum
// 3 becomes 10, then 3.
float ClampTo(float value, bool hasMinimum, float minimum, bool hasMaximum, float maximum)
{
    if (hasMinimum && value < minimum) value = minimum;
    if (hasMaximum && value > maximum) value = maximum;
    return value;
}

} // namespace

// ==== gauge: value and fraction ====

TGui_Gauge::TGui_Gauge(TGui_Node* parent) : TGui_Node(parent)
{
    Width = 100;
    Height = 16;
    SetText("", false);
    NotFocusable = false;
    ClickWhenReleasedElsewhere = true;
    std::copy(TGuiFieldColour, TGuiFieldColour + 3, FaceColour);
    TextColour[0] = TextColour[1] = TextColour[2] = 0.0f;
    std::copy(TGuiGaugeRed, TGuiGaugeRed + 3, MinColour);
    std::copy(TGuiGaugeYellow, TGuiGaugeYellow + 3, MaxColour);

    EditField = new TGui_GaugeEditField(this);
    EditField->HintFromParent = true;
    // The bar is a child of the master, not of the gauge, so the gauge keeps its ID instead of a
    // pointer. With no master at construction no bar is made and DropDownID stays 0; users of
    // GetDropDown therefore test for null.
    if (TGui_Master* master = GetMaster()) {
        auto* dropDown = new TGui_GaugeDropDown(master, this);
        dropDown->Visible = false;
        dropDown->KeepOnTop = true;
        dropDown->HintFromParent = true;
        DropDownID = dropDown->GetID();
    }
    HideEditButton = new TGui_GaugeHideEditButton(this);
    HideEditButton->HintFromParent = true;
}

TGui_Gauge::~TGui_Gauge()
{
    // The drop-down lives on the master and may be in use by this very input call.
    if (TGui_GaugeDropDown* dropDown = GetDropDown()) {
        dropDown->DeletePending = true;
        // The bar can outlive the gauge until the pending delete is carried out, so its link back
        // is cut here; its handlers stop when GetGauge finds nothing.
        dropDown->GaugeID = 0;
        dropDown->Visible = false;
    }
}

// Looks the bar up afresh on each call and forgets the ID once the lookup fails. Don't store the
// returned pointer, since the master's child may go away on its own.
TGui_GaugeDropDown* TGui_Gauge::GetDropDown()
{
    auto* dropDown = GetThingyAs<TGui_GaugeDropDown>(DropDownID);
    if (!dropDown) DropDownID = 0;
    return dropDown;
}

// Reading also writes: Value and the limits are public fields and may have been changed directly,
// so the stored value is pulled back into range here, without any notification.
float TGui_Gauge::GetValue()
{
    Value = ClampTo(Value, HasMinimum, Minimum, HasMaximum, Maximum);
    return Value;
}

void TGui_Gauge::SetValue(float value, bool notify)
{
    Value = ClampTo(value, HasMinimum, Minimum, HasMaximum, Maximum);
    // A silent set stops here. The list box uses this for the wheel and then applies the scroll
    // position itself.
    if (!notify) return;
    SendFloat(Value);
    SendInt(RoundToInt(Value));
    NotifyChange();
}

// The result is not clamped, so a value beyond the limits gives a fraction below 0 or above 1.
// Mapping 1 takes the square root, the inverse of the squaring in SetFraction: with limits 0 and
// 4, value 1 is 0.25 of the range and gives 0.5.
float TGui_Gauge::GetFraction() const
{
    const float range = Maximum - Minimum;
    // Written as a negated test so that a NaN range also ends here, along with empty and reversed
    // ranges, before the division.
    if (!(range > 1e-30f)) return 0.0f;
    const float fraction = (Value - Minimum) / range;
    return Mapping == 1 ? std::sqrt(std::max(fraction, 0.0f)) : fraction;
}

// Turns a track position into a value and, unlike SetValue, notifies on every call. The fraction
// is cut at an end only if the gauge has that limit, so without a maximum a drag past the edge
// goes on raising the value.
void TGui_Gauge::SetFraction(float fraction, bool round)
{
    if (HasMinimum) fraction = std::max(fraction, 0.0f);
    if (HasMaximum) fraction = std::min(fraction, 1.0f);
    float value = Minimum + (Maximum - Minimum) * (Mapping == 1 ? fraction * fraction : fraction);
    // Rounds to whole numbers above 1 and to tenths otherwise: 3.7 becomes 4, 0.37 becomes 0.4.
    // Negative values fall in the second case, so -3.74 becomes -3.7.
    if (round) value = value > 1.0f ? RoundAway(value, 1.0f) : RoundAway(value, 0.1f);
    Value = value;
    SendFloat(Value);
    SendInt(RoundToInt(Value));
    NotifyChange();
}

float TGui_Gauge::FractionAt(int x, int y) const
{
    // y grows downwards while a vertical gauge fills upwards, hence the subtraction: y 25 in a
    // height of 100 gives 0.75. Positions outside the widget give fractions outside 0 to 1, which
    // SetFraction deals with.
    if (Orientation == 1) return Height < 1 ? 0.0f : 1.0f - float(y) / float(Height);
    return Width < 1 ? 0.0f : float(x) / float(Width);
}

void TGui_Gauge::PostTemplate(const WEMEvent* templ)
{
    if (!templ) return;
    // A copy is posted because the queue takes ownership of the event, while the template has to
    // remain for the next press or release.
    auto event = std::make_unique<WEMEvent>(*templ);
    event->SetSourceObject(this);
    PostEvent(std::move(event));
}

// ==== gauge: input ====

void TGui_Gauge::OnMouseButton(int button, int state, int x, int y)
{
    TGui_Node::OnMouseButton(button, state, x, y);
    if (button != 0) return;
    // State 0 is the press, anything else the release. The press sets the value before posting the
    // start event, so the gauge already holds the new value when that event is posted.
    if (state == 0) {
        SetFraction(FractionAt(x, y), false);
        PostTemplate(DragStartEvent.get());
    } else {
        PostTemplate(CommitEvent.get());
        EditField->Show();
        HideEditButton->Show();
    }
    NotifyChange();
}

void TGui_Gauge::OnMouseDrag(int x, int y)
{
    TGui_Master* master = GetMaster();
    if (!master || master->LastButton != 0) return;
    SetFraction(FractionAt(x, y), false);
    // UpdateLayout leaves the edit field alone while it has the focus, so the drag copies the
    // value over itself; otherwise a focused field would keep showing the old number.
    EditField->Value = ClampTo(Value, EditField->HasMinimum, EditField->Minimum, EditField->HasMaximum, EditField->Maximum);
    EditField->FormatValue();
}

// Left and right move by 0.05 of the track, not of the value, and stop at its ends even if the
// gauge has no such limit. With Mapping 1 the value steps are uneven: for limits 0 and 4, going
// from 0.5 to 0.55 takes the value from 1 to 1.21.
bool TGui_Gauge::OnSpecialKey(int code)
{
    if (code == TGuiKey::Left) {
        SetFraction(std::max(GetFraction() - 0.05f, 0.0f), false);
        return true;
    }
    if (code == TGuiKey::Right) {
        SetFraction(std::min(GetFraction() + 0.05f, 1.0f), false);
        return true;
    }
    return false;
}

bool TGui_Gauge::OnRightClick(int x, int y)
{
    TGui_Node::OnRightClick(x, y);
    // Only a field that hides when it loses the focus needs bringing back; it is shown first and
    // then given the focus, ready for typing.
    if (EditField->HideOnFocusLoss) {
        EditField->Show();
        if (TGui_Master* master = GetMaster()) master->SetFocus(EditField);
    }
    return true;
}

// ==== gauge: layout and drawing ====

void TGui_Gauge::Update()
{
    if (HideEditButton->Visible) {
        // The button is kept a square of the gauge's height at its right edge, so it follows any
        // change of size.
        HideEditButton->Width = HideEditButton->Height = Height;
        HideEditButton->SetPosition(Width - HideEditButton->Width, 0);
    }
    EditField->HasMinimum = HasMinimum;
    EditField->HasMaximum = HasMaximum;
}

void TGui_Gauge::UpdateLayout()
{
    // Being the master's child, the bar does not move with the gauge. It is put below the gauge in
    // screen coordinates at each layout, and hidden when the gauge itself is not shown.
    if (TGui_GaugeDropDown* dropDown = GetDropDown()) {
        if (!IsShown(false)) {
            dropDown->Hide();
        } else if (dropDown->Visible) {
            dropDown->SetPosition(ScreenX, ScreenY + Height);
            dropDown->Width = Width;
        }
    }
    if (HideEditButton->Visible) {
        HideEditButton->Width = HideEditButton->Height = Height;
        HideEditButton->SetPosition(Width - HideEditButton->Width, 0);
    }
    EditField->Decimals = Decimals;
    // The field takes its number from the gauge, so it must not keep a binding of its own that
    // could compete with the gauge's.
    EditField->FloatBinding.reset();
    TGui_Master* master = GetMaster();
    // While the user is typing in the field, neither the bound variable nor the gauge's value may
    // overwrite the text. Otherwise the binding is read first, an int binding taking precedence
    // over a float one.
    if (!master || master->FocusID != EditField->GetID()) {
        if (IntBinding)
            Value = float(QueryInt(RoundToInt(Value)));
        else if (FloatBinding)
            Value = QueryFloat(Value);
        EditField->Value = ClampTo(Value, EditField->HasMinimum, EditField->Minimum, EditField->HasMaximum, EditField->Maximum);
        EditField->FormatValue();
    }
    if (ShowValue) {
        char buffer[64];
        // The cap of 20 decimals makes the longest float fit: sign, 39 digits, point and 20
        // decimals are 61 characters, below the buffer's 64.
        std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(Decimals, 0, 20), double(Value));
        SetText(buffer, false);
    }
    TGui_Node::UpdateLayout();
    // Sized after the base layout, so that these dimensions are the ones that stand.
    EditField->Width = Width;
    EditField->Height = Height - EditFieldInset;
}

void TGui_Gauge::Draw()
{
    DrawBackground(0, 0, Width, Height, true, FaceColour, GetBackgroundTexture());
    const float f = GetFraction();
    if (Orientation == 1) {
        SetColour3f(1.0f, 0.761f, 0.122f, false);
        // The vertical fill grows from the bottom edge: e is its height inside the border, so a
        // fraction of 0.5 in a height of 102 with border 1 fills 50.
        const float e = f * float(Height - 2 * Border);
        Quad(float(Border), float(Height - Border) - e, float(Width - Border), float(Height - Border));
    } else if (f > 1e-30f) {
        float mixed[3];
        // The fill's right end gets the colour that belongs to the fraction, so MaxColour is
        // reached only at a full gauge; at 0.5 the fill ends halfway between the two colours.
        Mix(mixed, MinColour, MaxColour, f);
        DrawHorizontalShade(float(Border), float(Border), float(int(float(Width - 2 * Border) * f)),
                            float(Height - Border), MinColour, mixed);
    }
    DrawLabel();
}

// ==== slider ====

TGui_Slider::TGui_Slider(TGui_Node* parent) : TGui_Gauge(parent)
{
    // The base constructor has already made the edit field and button; a slider has no use for
    // them and hides them. Its own mouse handler bypasses the gauge's, whose release would show
    // them again.
    EditField->Hide();
    HideEditButton->Hide();
}

// Works out the thumb that the mouse handlers and Draw read, so they act on the state of the last
// Update. For width 200, arrows 16 and ThumbFraction 0.1 the track is 168, the thumb 16 and the
// free track 152; at fraction 0.5 the thumb starts at 76 + 16 = 92.
void TGui_Slider::Update()
{
    TGui_Gauge::Update();
    const int a = ArrowSize;
    const float f = GetFraction();
    if (Orientation == 1) {
        Width = a;
        // With no range to move through, the thumb fills the whole track. The free track is then
        // 0, and OnMouseDrag ignores the drag.
        ThumbHeight = Maximum > Minimum + 1e-30f ? int(float(Height - 2 * a) * ThumbFraction) : Height - 2 * a;
        FreeTrackY = Height - 2 * a - ThumbHeight;
        ThumbY = int(float(FreeTrackY) * f + float(a));
        ThumbX = 0;
        ThumbWidth = Width;
    } else {
        Height = a;
        ThumbWidth = int(float(Width - 2 * a) * ThumbFraction);
        FreeTrackX = Width - ThumbWidth - 2 * a;
        ThumbX = int(float(FreeTrackX) * f + float(a));
        ThumbY = 0;
        ThumbHeight = Height;
    }
}

void TGui_Slider::OnMouseButton(int button, int state, int x, int y)
{
    // Calls the node's handler directly, skipping the gauge's: a press on a slider must not jump
    // the value to the pointer, and no start or commit event is posted.
    TGui_Node::OnMouseButton(button, state, x, y);
    if (button != 0) return;
    if (state != 0) {
        Dragging = EndArrowDown = StartArrowDown = false;
        return;
    }
    const bool vertical = Orientation == 1;
    const int pos = vertical ? y : x;
    const int length = vertical ? Height : Width;
    const int thumbStart = vertical ? ThumbY : ThumbX;
    const int thumbLength = vertical ? ThumbHeight : ThumbWidth;
    const int a = ArrowSize;
    if (pos <= a) {
        SetValue(GetValue() - ArrowStep, true);
        StartArrowDown = true;
    } else if (pos >= length - a) {
        SetValue(GetValue() + ArrowStep, true);
        EndArrowDown = true;
    } else if (pos >= thumbStart && pos < thumbStart + thumbLength) {
        Dragging = true;
        // Keeps the distance from the pointer to the thumb's middle, so that the thumb does not
        // jump when grabbed. A press at 95 on a thumb of length 16 starting at 92 stores 8 - 95 +
        // 92 = 5.
        GrabOffset = thumbLength / 2 - pos + thumbStart;
    } else if (pos >= thumbStart + thumbLength) {
        // A press on the track beside the thumb moves by a page. Page and arrow steps are in units
        // of the value, not fractions, and SetValue holds them within the limits.
        SetValue(GetValue() + PageStep, true);
    } else {
        SetValue(GetValue() - PageStep, true);
    }
}

void TGui_Slider::OnMouseDrag(int x, int y)
{
    const bool vertical = Orientation == 1;
    const int freeTrack = vertical ? FreeTrackY : FreeTrackX;
    if (!Dragging || freeTrack <= 0) return;
    const int pos = vertical ? y : x;
    const int thumbLength = vertical ? ThumbHeight : ThumbWidth;
    // Undoes GrabOffset to find the thumb's new start within the free track. With offset 5, thumb
    // 16 and arrows 16, moving from 95 to 105 gives 5 + 105 - 8 - 16 = 86 of 152, ten pixels
    // further than the 76 at the press.
    SetFraction(float(GrabOffset + pos - thumbLength / 2 - ArrowSize) / float(freeTrack), false);
}

// Draw passes direction 0 for the top box, 1 for the bottom, 2 for the left and 3 for the right.
// Swapping the two gradient colours makes a box look pressed.
void TGui_Slider::DrawArrowBox(int x, int y, bool down, int direction)
{
    const int a = ArrowSize;
    const float* first = down ? TGuiSliderShade : TGuiAccentColour;
    const float* second = down ? TGuiAccentColour : TGuiSliderShade;
    DrawGradient(x, y, a, a, false, false, true, 1, false, first, second);
    DrawRoundedFrame(x, y, a, a, down);
    const int inset = Border;
    if (direction == 0)
        DrawArrowVertical(x + inset, y + inset, a - 2 * inset, a - 2 * inset, true, inset);
    else if (direction == 1)
        DrawArrowVertical(x + inset, y + inset, a - 2 * inset, a - 2 * inset, false, inset);
    else
        DrawArrowHorizontal(x + inset, y + inset, a - 2 * inset, a - 2 * inset, direction == 2, inset);
}

void TGui_Slider::Draw()
{
    DrawBackground(0, 0, Width, Height, true, FaceColour, nullptr);
    const float* first = Dragging ? TGuiSliderShade : TGuiAccentColour;
    const float* second = Dragging ? TGuiAccentColour : TGuiSliderShade;
    const bool vertical = Orientation == 1;
    DrawGradient(ThumbX, ThumbY, ThumbWidth, ThumbHeight, false, false, true, vertical ? 1 : 0, false, first,
                 second);
    DrawRoundedFrame(ThumbX, ThumbY, ThumbWidth, ThumbHeight, Dragging);
    const int a = ArrowSize;
    if (vertical) {
        DrawArrowBox(0, 0, StartArrowDown, 0);
        DrawArrowBox(0, Height - a, EndArrowDown, 1);
    } else {
        DrawArrowBox(0, 0, StartArrowDown, 2);
        DrawArrowBox(Width - a, 0, EndArrowDown, 3);
    }
}

// ==== drop-down bar and its button ====

TGui_GaugeDropDown::TGui_GaugeDropDown(TGui_Node* parent, TGui_Gauge* gauge)
    : TGui_Node(parent), GaugeID(gauge ? gauge->GetID() : 0)
{
    Height = 14;
    GradientFill = false;
    NeverDimmed = true;
    ShowsText = false;
}

TGui_Gauge* TGui_GaugeDropDown::GetGauge()
{
    return GetThingyAs<TGui_Gauge>(GaugeID);
}

void TGui_GaugeDropDown::OnMouseButton(int button, int state, int x, int y)
{
    TGui_Node::OnMouseButton(button, state, x, y);
    TGui_Gauge* gauge = GetGauge();
    if (!gauge || button != 0 || state != 0) return;
    // x is divided by the gauge's width, which UpdateLayout also gives to the bar. Values picked
    // here are rounded, unlike those from a press on the gauge itself.
    gauge->SetFraction(gauge->Width < 1 ? 0.0f : float(x) / float(gauge->Width), true);
    gauge->PostTemplate(gauge->DragStartEvent.get());
}

void TGui_GaugeDropDown::OnMouseDrag(int x, int)
{
    TGui_Gauge* gauge = GetGauge();
    TGui_Master* master = GetMaster();
    if (!gauge || !master || master->LastButton != 0) return;
    gauge->SetFraction(gauge->Width < 1 ? 0.0f : float(x) / float(gauge->Width), true);
}

// Closes the bar once the pointer is over some other node. The gauge and its children count as
// inside, so the pointer can cross from button to bar; with no node under the pointer the bar
// stays open.
void TGui_GaugeDropDown::Update()
{
    if (!Visible) return;
    TGui_Gauge* gauge = GetGauge();
    TGui_Master* master = GetMaster();
    if (!master) return;
    TGui_Node* hover = master->GetHoverNode();
    if (!hover) return;
    if (hover == this || Contains(FirstChild, hover, false)) return;
    if (gauge && (hover == gauge || Contains(gauge->FirstChild, hover, false) ||
                  Contains(gauge->FirstFloatingChild, hover, false)))
        return;
    Hide();
}

void TGui_GaugeDropDown::Draw()
{
    TGui_Gauge* gauge = GetGauge();
    if (!gauge) return;
    // Clamped here because GetFraction may lie outside 0 to 1, which would put the split beyond
    // the bar. At 0.25 in a width of 200 the shade ends at 50 and the plain colour fills the rest.
    const float f = std::clamp(gauge->GetFraction(), 0.0f, 1.0f);
    float mixed[3];
    Mix(mixed, gauge->MinColour, gauge->MaxColour, f);
    const float w = float(Width), h = float(Height), split = w * f;
    DrawHorizontalShade(0, 0, split, h, gauge->MinColour, mixed);
    SetColour(SecondFaceColour, false);
    Quad(split, 0, w, h);
    DrawBevel(0, 0, Width, Height, false, Border);
}

TGui_GaugeHideEditButton::TGui_GaugeHideEditButton(TGui_Gauge* gauge) : TGui_Button(gauge)
{
    SetText("", false);
    AutoSize = false;
    Width = Height = gauge ? gauge->Height : 16;
}

void TGui_GaugeHideEditButton::OnMouseButton(int button, int state, int x, int y)
{
    TGui_Button::OnMouseButton(button, state, x, y);
    // Cleared for any button and state, then set again only by a left press, so a release always
    // ends what OnMouseDrag may do.
    MouseDown = false;
    if (button != 0) {
        DraggingValue = false;
        return;
    }
    auto* gauge = dynamic_cast<TGui_Gauge*>(Parent);
    TGui_GaugeDropDown* dropDown = gauge ? gauge->GetDropDown() : nullptr;
    if (state == 0) {
        MouseDown = true;
        DraggingValue = false;
        PressX = x;
        if (dropDown) {
            if (dropDown->Visible) {
                dropDown->Hide();
            } else {
                // Placed now, so that a drag in this frame already finds it there.
                dropDown->SetPosition(gauge->ScreenX, gauge->ScreenY + gauge->Height);
                // The bar's parent is the master, so its position there serves as its screen
                // position too.
                dropDown->ScreenX = dropDown->X;
                dropDown->ScreenY = dropDown->Y;
                dropDown->Width = gauge->Width;
                dropDown->Show();
                dropDown->BringToFront();
            }
        }
    } else if (DraggingValue) {
        // A release after a value drag closes the bar and commits. After a plain click
        // DraggingValue is still false, so the bar stays open until the next press.
        if (dropDown) dropDown->Hide();
        if (gauge) gauge->PostTemplate(gauge->CommitEvent.get());
    }
}

void TGui_GaugeHideEditButton::OnMouseDrag(int x, int)
{
    auto* gauge = dynamic_cast<TGui_Gauge*>(Parent);
    TGui_Master* master = GetMaster();
    if (!gauge || !master || !MouseDown) return;
    // A held button does not change the value until the pointer reaches the edit field or the bar.
    // From then on the drag continues wherever the pointer goes, and the start event is posted
    // just once.
    if (!DraggingValue) {
        TGui_Node* hover = master->GetHoverNode();
        TGui_GaugeDropDown* dropDown = gauge->GetDropDown();
        const bool begins = hover && (hover == gauge->EditField || (dropDown && (hover == dropDown ||
                                                                                  Contains(dropDown->FirstChild, hover, false))));
        if (!begins) return;
        DraggingValue = true;
        gauge->PostTemplate(gauge->DragStartEvent.get());
    }
    // x is relative to the button, so it is converted to the gauge's coordinates: button at 184,
    // gauge at 100 and x -34 give 50, or 0.5 of a width of 100.
    float fraction = float(ScreenX + x - gauge->ScreenX) / float(std::max(gauge->Width, 1));
    if (gauge->HasMinimum) fraction = std::max(fraction, 0.0f);
    if (gauge->HasMaximum) fraction = std::min(fraction, 1.0f);
    gauge->SetFraction(fraction, true);
}

void TGui_GaugeHideEditButton::Draw()
{
    TGui_Button::Draw();
    const int inset = 2 * Border;
    DrawArrowVertical(inset, inset, Width - 2 * inset, Height - 2 * inset, false, Border);
}

// ==== label with gauge ====

TGui_TextAndGauge::TGui_TextAndGauge(TGui_Node* parent) : TGui_Node(parent)
{
    // The gauge has to exist before Height is taken from it below.
    Gauge = new TGui_Gauge(this);
    Label = new TGui_Text(this);
    Width = 150;
    Height = Gauge->Height;
    DrawsBackground = false;
    Border = 0;
    ShowsText = false;
    AutoSize = false;
    Label->HintFromParent = true;
    Gauge->HintFromParent = true;
}

void TGui_TextAndGauge::UpdateLayout()
{
    // The widget's own name is shown through the label, which is why ShowsText is off. Comparing
    // first avoids setting the text and laying the label out again when nothing changed.
    if (std::string_view(Label->GetName()) != GetName()) Label->SetText(GetName(), true);
    TGui_Node::UpdateLayout();
    if (Stacked) {
        Label->SetPosition(0, 0);
        Gauge->SetPosition(0, Label->Height);
        Gauge->Width = Width;
    } else {
        // Centres the label on the gauge: heights 16 and 12 put it at 2, and a label taller than
        // the gauge gets a negative y.
        Label->SetPosition(0, (Gauge->Height - Label->Height) / 2);
        Gauge->SetPosition(LabelWidth, 0);
        Gauge->Width = Width - LabelWidth;
        Height = Gauge->Height;
    }
    // Comes after the new width and position, because the gauge passes its width on to its edit
    // field and open bar in this call.
    Gauge->UpdateLayout();
}
