// Buttons, check boxes, edit fields, gauges, sliders, menus, drop-down boxes, lists,
// panels and separators, driven through the master.
//
// Map of this file:
//   buttons
//   edit fields
//   gauges
//   menus and drop-down boxes
//   lists, panels, separators
#include "TGuiTestSupport.h"

#include "tgui/TGui.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_Keys.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"

#include <cmath>

using WidgetTest = TGuiTest;

// ==== buttons ====

TEST_F(WidgetTest, PushButtonLooksPressedOnlyWhileTheLeftButtonIsDown)
{
    TGui_Button* button = TGui_CreateButton(Master.get(), "Go", 10, 10, nullptr);
    EXPECT_EQ(button->Height, 19);
    EXPECT_EQ(button->Width, TGui_TextWidth("Go") + 8 + 8 + 2);
    button->ClickTemplate = Recording(100);
    Frame();
    Master->ProcessPassiveMouseMotion(15, 15);
    // The second argument is 0 for a press and 1 for a release. Button 2 goes through a full press
    // and release first and must leave Down alone, then button 0 sets it and clears it again.
    Master->ProcessMouseButton(2, 0, 15, 15, 0);
    EXPECT_FALSE(button->Down);
    Master->ProcessMouseButton(2, 1, 15, 15, 0);
    Master->ProcessMouseButton(0, 0, 15, 15, 0);
    EXPECT_TRUE(button->Down);
    Master->ProcessMouseButton(0, 1, 15, 15, 0);
    EXPECT_FALSE(button->Down);
    // The release posts the click, so the records can be read after the pump has run it. There is
    // one record for the two press and release pairs: the right-button pair sends nothing.
    Pump();
    ASSERT_EQ(Recorded().size(), 1u);
    // X is local to the button and ScreenX is in master coordinates: pressed at 15 on a button
    // placed at 10, the event carries 5 and 15.
    EXPECT_EQ(Recorded()[0].X, 5);
    EXPECT_EQ(Recorded()[0].ScreenX, 15);
    EXPECT_EQ(Recorded()[0].Source, button->GetID());
}

TEST_F(WidgetTest, RadioTogglesAndBoundFlags)
{
    TGui_Button* a = TGui_CreateButton(Master.get(), "A", 10, 10, nullptr);
    TGui_Button* b = TGui_CreateButton(Master.get(), "B", 60, 10, nullptr);
    // Both buttons hang on the same parent and no group is named anywhere, yet a click on b has to
    // switch a off.
    for (TGui_Button* button : {a, b}) {
        button->ButtonType = TGuiToggleButton;
        button->Radio = true;
    }
    Click(12, 12);
    Click(12, 12);
    EXPECT_TRUE(a->Down) << "a radio clicked while on stays on";
    Click(62, 12);
    EXPECT_FALSE(a->Down);
    EXPECT_TRUE(b->Down);

    int flag = 1;
    TGui_Button* bound = TGui_CreateButton(Master.get(), "F", 200, 10, nullptr);
    bound->ButtonType = TGuiToggleButton;
    bound->BoundFlag = &flag;
    Click(202, 12);
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(bound->Down);
    // A click inverts the bound flag and then Down follows it. Here the flag is 0 and Down is true
    // on purpose: inverting the flag gives 1 and Down true, while inverting Down would have given
    // false and 0.
    flag = 0; // changed elsewhere, then clicked
    bound->Down = true;
    Click(202, 12);
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(bound->Down);
}

TEST_F(WidgetTest, CheckBoxSendsItsNewStateAndReadsItsBinding)
{
    TGui_CheckBox* box = TGui_CreateCheckBox(Master.get(), "Mirror", 10, 10, nullptr);
    box->ClickTemplate = Recording(200);
    box->BoolBinding = Binding(IntBindingHandler);
    box->UpdateLayout();
    EXPECT_EQ(box->Height, 15);
    // One click has two effects: the click event carries the new state in Int0, and the binding
    // writes the same 1 to the bound value.
    Click(14, 14);
    ASSERT_EQ(Recorded().size(), 1u);
    EXPECT_EQ(Recorded()[0].Int0, 1);
    EXPECT_EQ(BoundValue::Int(), 1);
    BoundValue::Int() = 0; // the engine switched it off
    // Laying out a frame queries the binding again, so the box follows a value changed behind its
    // back without any click.
    Frame();
    EXPECT_FALSE(box->Down);
}

TEST_F(WidgetTest, SubMenusOpenAtTheirPlacementAndStayOnTheCanvas)
{
    // The menu is 120 x 60 and the button 60 x 20, so the wanted places can be worked out.
    // Placement 1 at 100,100 gives x = 100 + 60 = 160 and y = 110 - 30 = 80. At x = 700 the menu
    // would end at 880, past the 800 pixel master, so it goes to 700 - 120 = 580. Placement 6
    // lines up the right edges: 300 + 60 - 120 = 240.
    struct Case {
        int Placement;
        int ButtonX, ButtonY;
        int WantX, WantY;
    } cases[] = {
        {0, 100, 100, 100, 120},
        {1, 100, 100, 160, 80},   // right, centred on the 20 px button
        {1, 700, 100, 580, 80},   // right edge: opens on the left
        {2, 300, 100, 180, 100},  // left
        {2, 50, 100, 110, 100},   // left edge: opens on the right
        {3, 100, 10, 160, 0},     // right, bottom-aligned, not above the top
        {4, 100, 100, 160, 100},
        {5, 100, 300, 100, 240},  // above
        {5, 100, 20, 100, 40},    // top edge: below
        {6, 300, 300, 240, 240},
    };
    for (const Case& c : cases) {
        auto* menu = new TGui_Menu(Master.get());
        // The minimum sizes outweigh the single short entry, which fixes the menu at the 120 x 60
        // that the table counts on, whatever the font measures.
        menu->MinWidth = 120;
        menu->MinHeight = 60;
        menu->AddItem("x", nullptr, nullptr);
        auto* button = new TGui_Button(Master.get());
        button->AutoSize = false;
        button->Width = 60;
        button->Height = 20;
        button->SetPosition(c.ButtonX, c.ButtonY);
        button->SetSubMenu(menu);
        button->SubMenuPlacement = c.Placement;
        Frame();
        button->OpenSubMenu();
        EXPECT_TRUE(menu->Visible);
        EXPECT_EQ(menu->X, c.WantX) << "placement " << c.Placement << " at " << c.ButtonX << "," << c.ButtonY;
        EXPECT_EQ(menu->Y, c.WantY) << "placement " << c.Placement << " at " << c.ButtonX << "," << c.ButtonY;
        // Both go before the next case, so that a menu left open cannot affect where or whether
        // the next one opens.
        delete button;
        delete menu;
    }
}

TEST_F(WidgetTest, AHoverSubMenuStaysWhileThePointerIsInIt)
{
    auto* menu = new TGui_Menu(Master.get());
    menu->AddItem("Inside", nullptr, nullptr);
    TGui_Button* button = TGui_CreateButton(Master.get(), "Hover", 10, 10, nullptr);
    button->SetSubMenu(menu);
    button->SubMenuOnHover = true;
    Frame();
    // Moving onto the button is enough to open the menu; no button is pressed in this test.
    Master->ProcessPassiveMouseMotion(12, 12);
    ASSERT_TRUE(menu->Visible);
    Frame();
    Master->ProcessPassiveMouseMotion(menu->X + 10, menu->Y + 8);
    EXPECT_TRUE(menu->Visible);
    // The pointer leaves by way of the button and then lands at 500,500, outside both button and
    // menu. That last move is what closes the menu.
    Master->ProcessPassiveMouseMotion(12, 12);
    Master->ProcessPassiveMouseMotion(500, 500);
    EXPECT_FALSE(menu->Visible);
}

// ==== edit fields ====

namespace {

// The field takes the focus at once, because Key sends its characters to the master's focus node.
// Tests that make several fields in a loop delete each one before making the next.
TGui_EditField* MakeField(TGui_Node* parent, int mode)
{
    auto* field = new TGui_EditField(parent);
    field->Mode = mode;
    field->SetPosition(10, 10);
    field->Focus();
    return field;
}

} // namespace

TEST_F(WidgetTest, FieldModesFilterWhatIsTyped)
{
    // Beeps tells two kinds of refusal apart. A character the mode has no use for beeps, while a
    // sign or point that is merely in the wrong place is dropped in silence. Typing goes on after
    // a drop: "1.2.3" loses its second point but keeps the 3, giving "1.23".
    struct Case {
        const char* Name;
        int Mode;
        const char* Keys;
        const char* Text;
        int Beeps;
    } cases[] = {
        {"minus into an empty integer field", TGuiEditInt, "-", "-", 0},
        {"minus after a digit is dropped", TGuiEditInt, "4-", "4", 0},
        {"a letter beeps", TGuiEditInt, "4x", "4", 1},
        {"float takes K and M", TGuiEditFloat, "2.5M", "2.5M", 0},
        {"a second point is dropped", TGuiEditFloat, "1.2.3", "1.23", 0},
        {"a sign past the start is dropped", TGuiEditFloat, "1-", "1", 0},
        {"a float letter beeps", TGuiEditFloat, "1q", "1", 1},
        {"text takes everything", TGuiEditText, "a&[b]", "a&[b]", 0},
    };
    for (const Case& c : cases) {
        TGui_EditField* field = MakeField(Master.get(), c.Mode);
        // The bell count adds up over the test, so the log is cleared for each case to count its
        // own beeps alone.
        Desktop.ClearLog();
        for (const char* k = c.Keys; *k; ++k) Key(*k);
        EXPECT_STREQ(field->GetText(), c.Text) << c.Name;
        EXPECT_EQ(Desktop.GetLog().Bells, c.Beeps) << c.Name;
        delete field;
    }
}

TEST_F(WidgetTest, FiveKAndEnterStoresFiveThousand)
{
    TGui_EditField* field = MakeField(Master.get(), TGuiEditFloat);
    field->FloatBinding = Binding(FloatBindingHandler);
    field->ChangeTemplate = Recording(300);
    Key('5');
    Key('k');
    // The suffix multiplies the value by 1000 but stays in the text as typed. The binding is
    // written while typing, before Enter: it already holds 5000 here.
    EXPECT_FLOAT_EQ(field->GetValue(), 5000.0f);
    EXPECT_STREQ(field->GetText(), "5k");
    EXPECT_FLOAT_EQ(BoundValue::Float(), 5000.0f);
    // Enter gives up the focus and clears Edited. Both matter for the next step, where the field
    // has to take its text from the binding instead of keeping what was typed.
    Key(TGuiKey::Enter);
    EXPECT_EQ(Master->GetFocusNode(), nullptr);
    EXPECT_FALSE(field->Edited);
    EXPECT_FALSE(Recorded().empty());
    // The next layout re-reads the binding.
    BoundValue::Float() = 12.5f;
    Frame();
    EXPECT_STREQ(field->GetText(), "12.5");
}

TEST_F(WidgetTest, IntegersPastTheIntRangeAreKeptAsTextOnly)
{
    // A digit that would overflow joins the text but not the value. For 2147483648 the last 8 does
    // not fit, so the value stays at 214748364; for the row of nines it stops after nine digits.
    // The smallest int is written as -2147483647 - 1 because 2147483648 by itself is not an int
    // literal.
    struct Case {
        const char* Typed;
        bool Stored;
        int Value;
    } cases[] = {
        // Not stored: the value is the longest prefix that fitted.
        {"2147483647", true, 2147483647},
        {"2147483648", false, 214748364},
        {"-2147483648", true, -2147483647 - 1},
        {"99999999999999999999", false, 999999999},
    };
    for (const Case& c : cases) {
        TGui_EditField* field = MakeField(Master.get(), TGuiEditInt);
        field->IntBinding = Binding(IntBindingHandler);
        // The bound value is shared by the cases, so it is reset here; otherwise a result left by
        // the case before could pass for this one's.
        BoundValue::Int() = 0;
        for (const char* k = c.Typed; *k; ++k) Key(*k);
        EXPECT_STREQ(field->GetText(), c.Typed);
        EXPECT_EQ(field->IntValue, c.Value) << c.Typed;
        // Enter commits the parsed prefix to the binding. The out-of-range number is neither
        // clamped to the int limit nor wrapped around.
        Key(TGuiKey::Enter);
        EXPECT_EQ(BoundValue::Int(), c.Value) << c.Typed;
        if (!c.Stored) {
            EXPECT_STREQ(field->GetText(), c.Typed) << "the text stays as typed";
        }
        delete field;
    }
}

TEST_F(WidgetTest, BackspaceAndDeleteAtTheEndsBeep)
{
    TGui_EditField* field = MakeField(Master.get(), TGuiEditText);
    field->SetText("ab");
    // Cursor counts the gaps between characters, from 0 to the text length. At 0 there is nothing
    // for Backspace and at 2 nothing for Delete, so both beep and leave "ab" as it is. The last
    // Backspace, still at 2, does remove the b.
    field->Cursor = 0;
    Key(TGuiKey::Backspace);
    field->Cursor = 2;
    Key(TGuiKey::Delete);
    EXPECT_STREQ(field->GetText(), "ab");
    EXPECT_EQ(Desktop.GetLog().Bells, 2);
    Key(TGuiKey::Backspace);
    EXPECT_STREQ(field->GetText(), "a");
}

TEST_F(WidgetTest, ShiftArrowsGrowAndShrinkTheSelectionAroundAFixedCursor)
{
    TGui_EditField* field = MakeField(Master.get(), TGuiEditText);
    field->SetText("abcdef");
    field->Cursor = 2;
    // The cursor is the fixed end and the arrow moves the other one. The repeated 6 is the fifth
    // press, which stops at the length of "abcdef".
    const int expectedEnds[] = {3, 4, 5, 6, 6};
    for (int end : expectedEnds) {
        Special(TGuiKey::Right, TGuiShiftBit);
        EXPECT_EQ(field->SelectionStart, 2);
        EXPECT_EQ(field->SelectionEnd, end);
        EXPECT_EQ(field->Cursor, 2);
    }
    for (int end : {5, 4, 3}) {
        Special(TGuiKey::Left, TGuiShiftBit);
        EXPECT_EQ(field->SelectionEnd, end);
    }
    // The moving end was at 3 and now meets the cursor at 2. A selection of no characters counts
    // as none.
    Special(TGuiKey::Left, TGuiShiftBit);
    EXPECT_FALSE(field->HasSelection());
    EXPECT_EQ(field->Cursor, 2);
}

TEST_F(WidgetTest, ClipboardKeys)
{
    TGui_EditField* field = MakeField(Master.get(), TGuiEditText);
    field->SetText("abcdef");
    field->Cursor = 2;
    // Ctrl+C without a selection is not taken.
    Master->SetModifiers(TGuiControlBit);
    EXPECT_FALSE(field->OnKey('c'));
    // SelectionEnd is exclusive: 1 to 2 covers the "b" alone, which is cut to the clipboard and
    // leaves "acdef".
    field->SelectionStart = 1;
    field->SelectionEnd = 2;
    EXPECT_TRUE(field->OnKey('x'));
    EXPECT_EQ(Desktop.GetClipboard(), "b");
    EXPECT_STREQ(field->GetText(), "acdef");
    Desktop.SetClipboard(true, "XY");
    field->SelectionStart = 0;
    field->SelectionEnd = 1;
    field->Cursor = 0;
    EXPECT_TRUE(field->OnKey('v')); // replaces the selected "a"
    EXPECT_STREQ(field->GetText(), "XYcdef");
    field->Cursor = 6;
    EXPECT_TRUE(field->OnKey('v')); // inserts at the cursor
    EXPECT_STREQ(field->GetText(), "XYcdefXY");
    // With no text on the clipboard, the paste key is reported as not taken, as the copy key was
    // without a selection.
    Desktop.SetClipboard(false, "");
    EXPECT_FALSE(field->OnKey('v'));
    Master->SetModifiers(0);
}

TEST_F(WidgetTest, ReadOnlyFieldsIgnoreKeysAndClicksButReportClicksHandled)
{
    TGui_EditField* field = MakeField(Master.get(), TGuiEditText);
    field->SetText("fixed");
    field->ReadOnly = true;
    // A read-only field swallows characters but hands special keys back as not handled. The text
    // is compared afterwards because the true from OnKey does not mean that the character was
    // inserted.
    EXPECT_TRUE(field->OnKey('a'));
    EXPECT_FALSE(field->OnSpecialKey(TGuiKey::End));
    EXPECT_STREQ(field->GetText(), "fixed");
    EXPECT_TRUE(field->OnClick(3, 3));
}

TEST_F(WidgetTest, CharIndexAtFindsTheCellUnderThePointer)
{
    TGui_EditField* field = MakeField(Master.get(), TGuiEditText);
    field->SetText("abc"); // cells from x = 5: a 5..10, b 11..16, c 17..22
    // Positions are local to the field and the results are cursor places. Left of the first cell
    // gives 0, and right of the last gives 3, the text length, which is no character's index.
    EXPECT_EQ(field->CharIndexAt(3), 0);
    EXPECT_EQ(field->CharIndexAt(6), 0);
    EXPECT_EQ(field->CharIndexAt(12), 1);
    EXPECT_EQ(field->CharIndexAt(30), 3);
    field->Password = true; // "*" is 4 pixels: cells 5..8, 9..12
    // The cells follow the drawn stars and not the hidden letters: 10 lies in the second star,
    // giving 1, whereas with the letters it would still be in the a, giving 0.
    EXPECT_EQ(field->CharIndexAt(10), 1);
}

TEST_F(WidgetTest, EnterInAPopupFieldCommitsAndHides)
{
    TGui_EditField* field = MakeField(Master.get(), TGuiEditFloat);
    field->HideOnFocusLoss = true;
    field->ChangeTemplate = Recording(301);
    Key('7');
    // Enter drops the focus, and with HideOnFocusLoss set that also hides the field. Typing,
    // committing and hiding together must send a single change event.
    Key(TGuiKey::Enter);
    EXPECT_FALSE(field->Visible);
    EXPECT_EQ(RecordedIDs(), std::vector<int32_t>{301});
}

// ==== gauges ====

TEST_F(WidgetTest, SquareRootMappingPutsTwentyFiveInTheMiddle)
{
    auto* gauge = new TGui_Gauge(Master.get());
    gauge->Mapping = 1;
    gauge->Maximum = 100;
    // With mapping 1 the value grows with the square of the position: 0.5 x 0.5 x 100 = 25.
    // GetFraction undoes it with the root: sqrt(25 / 100) = 0.5.
    gauge->SetFraction(0.5f, false);
    EXPECT_FLOAT_EQ(gauge->GetValue(), 25.0f);
    EXPECT_FLOAT_EQ(gauge->GetFraction(), 0.5f);
    auto* vertical = new TGui_Gauge(Master.get());
    vertical->Orientation = 1;
    vertical->Maximum = 10;
    // A vertical gauge has its maximum at the top: y = 0 gives 10 and y = Height gives 0, against
    // the downward direction of y.
    vertical->OnMouseButton(0, 0, 5, 0);
    EXPECT_FLOAT_EQ(vertical->GetValue(), 10.0f);
    vertical->OnMouseButton(0, 0, 5, vertical->Height);
    EXPECT_FLOAT_EQ(vertical->GetValue(), 0.0f);
}

TEST_F(WidgetTest, TheDropDownRoundsToWholesOrTenths)
{
    // The position is scaled to the range and then rounded. At 77 of 200 pixels, 0..100 gives 38.5
    // and so 39, while 0..1 gives 0.385 and so 0.4. At 55, -1..1 gives -0.45 and so -0.5. A press
    // at 300, past the end, is held at the maximum.
    struct Case {
        float Minimum, Maximum;
        int X; // on a 200 px gauge
        float Value;
    } cases[] = {{0, 100, 77, 39.0f}, {0, 1, 77, 0.4f}, {-1, 1, 55, -0.5f}, {0, 100, 300, 100.0f}};
    for (const Case& c : cases) {
        auto* gauge = new TGui_Gauge(Master.get());
        gauge->Width = 200;
        gauge->Minimum = c.Minimum;
        gauge->Maximum = c.Maximum;
        TGui_GaugeDropDown* dropDown = gauge->GetDropDown();
        ASSERT_NE(dropDown, nullptr);
        dropDown->OnMouseButton(0, 0, c.X, 3);
        EXPECT_FLOAT_EQ(gauge->Value, c.Value) << c.Minimum << ".." << c.Maximum << " at " << c.X;
        // The ID is taken while the drop-down still exists. Deleting the gauge leaves the
        // drop-down until the next frame, after which the pointer must not be used and the lookup
        // by ID has to find nothing.
        const uint32_t dropDownID = dropDown->GetID();
        delete gauge;
        Frame(); // the drop-down goes with the next frame
        EXPECT_EQ(GetThingyAs<TGui_GaugeDropDown>(dropDownID), nullptr);
    }
}

TEST_F(WidgetTest, DraggingFromTheGaugeButtonAcrossTheDropDownSetsAndCommits)
{
    auto* gauge = new TGui_Gauge(Master.get());
    gauge->SetPosition(100, 100);
    gauge->Width = 200;
    gauge->Maximum = 100;
    gauge->FloatBinding = Binding(FloatBindingHandler);
    gauge->DragStartEvent = Recording(401);
    gauge->CommitEvent = Recording(402);
    // The handle's screen position comes from the layout, so a frame has to run before it is read.
    // The same goes for the frame after the press, which places the newly opened drop-down.
    Frame();
    TGui_GaugeHideEditButton* handle = gauge->HideEditButton;
    const int hx = handle->ScreenX + 4, hy = handle->ScreenY + 4;
    Master->ProcessPassiveMouseMotion(hx, hy);
    Press(hx, hy);
    TGui_GaugeDropDown* dropDown = gauge->GetDropDown();
    ASSERT_TRUE(dropDown->Visible);
    Frame();
    Drag(200, dropDown->ScreenY + 5); // the middle of the gauge, on the drop-down
    // The gauge starts at 100 and is 200 wide, so 150 is a quarter of the way along and gives 25.
    // The button went down on the handle, yet the drags over the drop-down set the value.
    Drag(150, dropDown->ScreenY + 5);
    EXPECT_FLOAT_EQ(BoundValue::Float(), 25.0f);
    Release(150, dropDown->ScreenY + 5);
    EXPECT_FALSE(dropDown->Visible);
    // However many drags lie between, there is one start event and one commit, in that order.
    EXPECT_EQ(RecordedIDs(), (std::vector<int32_t>{401, 402}));
    Frame();
    EXPECT_STREQ(gauge->EditField->GetText(), "25");
}

TEST_F(WidgetTest, GaugeKeysStepByAPositionOfFivePercent)
{
    auto* gauge = new TGui_Gauge(Master.get());
    gauge->Maximum = 10;
    gauge->Value = 9.8f;
    // Five percent of 0..10 is 0.5. The step from 9.8 would reach 10.3 and is held at 10, and the
    // step back starts from there, giving 9.5. Home is left for others to handle.
    EXPECT_TRUE(gauge->OnSpecialKey(TGuiKey::Right));
    EXPECT_FLOAT_EQ(gauge->Value, 10.0f);
    EXPECT_TRUE(gauge->OnSpecialKey(TGuiKey::Left));
    EXPECT_FLOAT_EQ(gauge->Value, 9.5f);
    EXPECT_FALSE(gauge->OnSpecialKey(TGuiKey::Home));
}

TEST_F(WidgetTest, ATypedGaugeValueCommitsOnFocusLoss)
{
    auto* gauge = new TGui_Gauge(Master.get());
    gauge->Maximum = 100;
    gauge->IntBinding = Binding(IntBindingHandler);
    gauge->CommitEvent = Recording(402);
    Master->SetFocus(gauge->EditField);
    Key('4');
    Key('2');
    Key('0'); // past the maximum: the gauge clamps
    // Losing the focus commits just as Enter does. The typed 420 is clamped to 100, the integer
    // binding gets the clamped value and not the typed one, and one commit event is sent.
    Master->SetFocus(nullptr);
    Pump();
    EXPECT_FLOAT_EQ(gauge->Value, 100.0f);
    EXPECT_EQ(BoundValue::Int(), 100);
    EXPECT_EQ(RecordedIDs(), std::vector<int32_t>{402});
}

TEST_F(WidgetTest, SliderArrowsTrackAndThumb)
{
    auto* slider = new TGui_Slider(Master.get());
    slider->Maximum = 100; // the arrow step stays 0.01 whatever the range
    slider->Width = 216;
    slider->SetPosition(0, 0);
    slider->Update();
    EXPECT_EQ(slider->Height, 16);
    EXPECT_EQ(slider->ThumbWidth, 18);
    // Of the 216 pixels, x = 210 falls on the arrow at the end. The step adds 0.01 to the value
    // itself, not a hundredth of the range.
    slider->OnMouseButton(0, 0, 210, 8);
    EXPECT_FLOAT_EQ(slider->Value, 0.01f);
    EXPECT_TRUE(slider->EndArrowDown);
    EXPECT_FALSE(slider->StartArrowDown);
    slider->OnMouseButton(0, 1, 210, 8);
    EXPECT_FALSE(slider->EndArrowDown);
    // A press on the track beyond the thumb adds 0.05 to the 0.01 already there, also without
    // regard to the range.
    slider->OnMouseButton(0, 0, 150, 8); // past the thumb
    slider->OnMouseButton(0, 1, 150, 8);
    EXPECT_FLOAT_EQ(slider->Value, 0.06f);
    // The thumb's place is worked out in Update, so it has to run after the value has changed and
    // before ThumbX is used to grab the thumb.
    slider->Update();
    slider->OnMouseButton(0, 0, slider->ThumbX + 9, 8);
    EXPECT_TRUE(slider->Dragging);
    // The track starts at 16 and the thumb was grabbed 9 pixels in, so this puts the thumb's left
    // edge halfway along its free way, which is 50 of 100. The tolerance allows for whole pixels.
    slider->OnMouseDrag(16 + 9 + slider->FreeTrackX / 2, 8);
    EXPECT_NEAR(slider->Value, 50.0f, 0.5f);
}

// ==== menus and drop-down boxes ====

TEST_F(WidgetTest, MenusNearTheEdgesEndTenPixelsBeforeThem)
{
    auto* menu = new TGui_Menu(Master.get());
    menu->MinWidth = 100;
    menu->AddItem("Entry", nullptr, nullptr);
    menu->Popup(790, 590, nullptr);
    EXPECT_EQ(menu->X, 800 - 10 - menu->Width);
    EXPECT_EQ(menu->Y, 600 - 10 - menu->Height);
    // The left side is not limited as the right and bottom are: a negative x is kept as given.
    menu->Popup(-50, 20, nullptr);
    EXPECT_EQ(menu->X, -50);
}

TEST_F(WidgetTest, OpeningASubMenuKeepsItsParentAndAnUnrelatedMenuClosesBoth)
{
    auto* parent = new TGui_Menu(Master.get());
    TGui_MenuText* opener = parent->AddItem("More", nullptr, nullptr);
    auto* sub = new TGui_Menu(Master.get());
    // Both menus are children of the master, so this ID is what marks sub as belonging to parent.
    // It keeps parent open when sub opens, and both close when the unrelated menu appears.
    sub->ParentMenuID = parent->GetID();
    sub->AddItem("Deep", nullptr, nullptr);
    opener->SetSubMenu(sub);
    opener->SubMenuPlacement = 4;
    auto* other = new TGui_Menu(Master.get());
    other->AddItem("Other", nullptr, nullptr);
    parent->Popup(100, 100, nullptr);
    Frame();
    opener->OpenSubMenu();
    EXPECT_TRUE(parent->Visible);
    EXPECT_TRUE(sub->Visible);
    other->Popup(400, 400, nullptr);
    EXPECT_FALSE(parent->Visible);
    EXPECT_FALSE(sub->Visible);
}

TEST_F(WidgetTest, ATallMenuIsCutToTheMasterAndScrollsNearItsEdges)
{
    auto* menu = new TGui_Menu(Master.get());
    for (int i = 0; i < 60; ++i) menu->AddItem(("Entry " + std::to_string(i)).c_str(), nullptr, nullptr);
    // Sixty entries are taller than the 600 pixel master. The menu moves up from 300 to 0, its
    // height is cut to 600, and ContentHeight keeps the full size for scrolling.
    menu->Popup(10, 300, nullptr);
    EXPECT_EQ(menu->Y, 0);
    EXPECT_EQ(menu->Height, 600);
    EXPECT_GT(menu->ContentHeight, 600);
    Frame();
    Master->ProcessPassiveMouseMotion(20, 595);
    int steps = 0;
    // Scrolling happens in Idle and depends on the clock, so each turn moves the time on first.
    // The loop ends at the first turn that changes nothing; the limit of 1000 keeps it from
    // running forever.
    while (steps < 1000) {
        const int before = menu->ScrollY;
        Clock.Advance(0.03);
        Master->Idle();
        if (menu->ScrollY == before) break;
        ++steps;
    }
    // ScrollY is 0 at the top and goes negative downwards, so the bottom is reached when it equals
    // the visible height less the content height.
    EXPECT_EQ(menu->ScrollY, 600 - menu->ContentHeight);
    Master->ProcessPassiveMouseMotion(20, 3);
    for (int i = 0; i < 1000; ++i) {
        Clock.Advance(0.03);
        Master->Idle();
    }
    EXPECT_EQ(menu->ScrollY, 0);
}

TEST_F(WidgetTest, DividersAndAcceleratorsOfMenuEntries)
{
    auto* menu = new TGui_Menu(Master.get());
    // The text "-" makes a divider. It is given an event like any entry, but a click on it must
    // neither send that event nor close the menu.
    TGui_MenuText* divider = menu->AddItem("-", Recording(1), nullptr);
    TGui_MenuText* file = menu->AddItem("[u]File", Recording(2), nullptr);
    EXPECT_FALSE(divider->Clickable);
    // "[u]" marks the character after it as the accelerator, which is stored in lower case: F
    // becomes 'f'.
    EXPECT_EQ(file->HotkeyChar, 'f');
    menu->Popup(100, 100, nullptr);
    Frame();
    Master->ProcessPassiveMouseMotion(divider->ScreenX + 5, divider->ScreenY + 3);
    EXPECT_FALSE(divider->Highlighted);
    Press(divider->ScreenX + 5, divider->ScreenY + 3);
    Release(divider->ScreenX + 5, divider->ScreenY + 3);
    EXPECT_TRUE(Recorded().empty());
    EXPECT_TRUE(menu->Visible);
    Master->ProcessPassiveMouseMotion(file->ScreenX + 5, file->ScreenY + 3);
    EXPECT_TRUE(file->Highlighted);
}

TEST_F(WidgetTest, ChoosingADropDownEntryShowsItOnTheValueButton)
{
    auto* box = new TGui_DropDownBox(Master.get());
    box->SetText("Mode", true);
    box->SetPosition(100, 100);
    box->Width = 200;
    box->AddItem("Normal", Recording(501), nullptr);
    box->AddItem("Multiply", Recording(502), "Darkens");
    Frame();
    TGui_Button* value = box->ValueButton;
    EXPECT_EQ(value->X, 200 - 16 - 50);
    Click(value->ScreenX + 5, value->ScreenY + 5);
    TGui_Menu* menu = box->GetMenu();
    ASSERT_TRUE(menu->Visible);
    EXPECT_EQ(menu->Y, value->ScreenY + value->Height);
    Frame();
    // Entries are the menu's children in the order they were added, so the second child is
    // "Multiply". Choosing it sends its own event 502 and not the 501 of its neighbour.
    TGui_Node* second = menu->FirstChild->NextSibling;
    Click(second->ScreenX + 5, second->ScreenY + 5);
    EXPECT_STREQ(value->GetName(), "Multiply");
    EXPECT_FALSE(menu->Visible);
    EXPECT_EQ(RecordedIDs(), std::vector<int32_t>{502});
    // The box goes, its menu with the next frame; its entries' links resolve to nothing.
    const uint32_t menuID = menu->GetID();
    delete box;
    Frame();
    EXPECT_EQ(GetThingyAs<TGui_Menu>(menuID), nullptr);
}

// ==== lists, panels, separators ====

TEST_F(WidgetTest, ListSelectionIndentAndDragText)
{
    auto* list = new TGui_ListBox(Master.get());
    list->SetPosition(50, 50);
    list->Width = 200;
    list->Height = 100;
    list->ItemsDraggable = true;
    list->DragText = "MorphUnion";
    list->ClickTemplate = Recording(600);
    TGui_ListItem* first = list->AddItem("One", 0);
    list->AddItem("Two", 0);
    TGui_ListItem* third = list->AddItem("Three", 2);
    Frame();
    // The second argument of AddItem is the indent level, at 16 pixels a level: 2 x 16 = 32.
    EXPECT_EQ(third->X - first->X, 32);
    EXPECT_EQ(first->Height, 17);
    // With three items the valid indices are 0 to 2. One below and one above both clear the
    // selection instead of being moved to the nearest item.
    for (int index : {-5, 3}) {
        list->SetSelection(index);
        EXPECT_EQ(list->SelectedIndex, -1);
    }
    std::string text;
    // The dragged text is the list's DragText, a blank and the item's index. The click event
    // carries the same index in IntParameter.
    EXPECT_TRUE(third->GetDragText(text, 263));
    EXPECT_EQ(text, "MorphUnion 2");
    Click(third->ScreenX + 3, third->ScreenY + 3);
    EXPECT_EQ(list->SelectedIndex, 2);
    EXPECT_TRUE(third->Selected);
    ASSERT_EQ(Recorded().size(), 1u);
    EXPECT_EQ(Recorded()[0].IntParameter, 2);
}

TEST_F(WidgetTest, TheWheelScrollsAListFromItsItems)
{
    auto* list = new TGui_ListBox(Master.get());
    list->SetPosition(50, 50);
    list->Width = 200;
    list->Height = 100;
    for (int i = 0; i < 30; ++i) list->AddItem(("Item " + std::to_string(i)).c_str(), 0);
    Frame();
    // The point 60,60 lies on an item and not on bare list, so the item has to pass the wheel on.
    // A notch moves the content by 25 pixels, and the notch back returns to 0.
    Master->ProcessPassiveMouseMotion(60, 60);
    Master->ProcessMouseWheel(-1);
    Frame();
    EXPECT_EQ(list->ScrollY, -25);
    Master->ProcessMouseWheel(1);
    Frame();
    EXPECT_EQ(list->ScrollY, 0);
}

TEST_F(WidgetTest, DroppingOnAListItemRunsItsHandlerAtOnce)
{
    auto* source = TGui_CreateNode(Master.get(), nullptr, 40, 20);
    source->DragTextSource = true;
    source->DragText = "Object2 5";
    auto* list = new TGui_ListBox(Master.get());
    list->SetPosition(200, 50);
    list->Width = 200;
    list->Height = 100;
    list->ItemsAcceptDrops = true;
    list->DropTemplate = Recording(1003);
    list->AddItem("Folder", 0);
    TGui_ListItem* target = list->AddItem("Other", 0);
    Frame();
    Master->ProcessPassiveMouseMotion(5, 5);
    Press(5, 5);
    Drag(30, 30);
    Frame();
    Drag(target->ScreenX + 5, target->ScreenY + 5);
    // The release goes straight to the master so that no pump runs after it. The drop handler must
    // have run by the time this call returns, with the dragged text and the index of the item it
    // fell on.
    Master->ProcessMouseButton(0, 1, target->ScreenX + 5, target->ScreenY + 5, 0);
    ASSERT_EQ(Recorded().size(), 1u) << "ran without the pump";
    EXPECT_EQ(Recorded()[0].Text, "Object2 5");
    EXPECT_EQ(Recorded()[0].IntParameter, 1);
}

TEST_F(WidgetTest, CollapsingAPanel)
{
    auto* panel = new TGui_CollapsiblePanel(Master.get());
    panel->Height = 200;
    panel->Width = 150;
    panel->SetText("Brush", true);
    TGui_Node* content = TGui_CreateNode(panel, "content", 20, 20);
    panel->Collapse();
    EXPECT_EQ(panel->Height, 20);
    // The second call must change nothing. If it stored the current height again, ExpandedHeight
    // would become 20 and the panel could not open to 200 any more.
    panel->Collapse();
    EXPECT_EQ(panel->Height, 20);
    EXPECT_EQ(panel->ExpandedHeight, 200);
    Frame();
    // The content still has a place on the screen, but while the panel is collapsed a point on it
    // must not find it.
    EXPECT_EQ(Master->HitTest(Master.get(), content->ScreenX + 2, content->ScreenY + 2) == content, false);
    Click(panel->ToggleButton->ScreenX + 3, panel->ToggleButton->ScreenY + 3);
    EXPECT_EQ(panel->Height, 200);
    EXPECT_FALSE(panel->Collapsed);
    EXPECT_STREQ(panel->Title->GetName(), "Brush");
}

TEST_F(WidgetTest, SeparatorSpansItsParentLessBorderAndPadding)
{
    TGui_Node* parent = TGui_CreateNode(Master.get(), nullptr, 200, 100);
    TGui_Separator* line = TGui_CreateSeparator(parent, "Title", 0, 10);
    Frame();
    // The parent's 200 x 100 loses 5 pixels on each side: 200 - 10 = 190 wide, or 100 - 10 = 90
    // high once the line is vertical. The layout also replaces the x of 0 given at creation by 5.
    EXPECT_EQ(line->Width, 190);
    EXPECT_EQ(line->X, 5);
    EXPECT_EQ(line->Height, 13);
    line->Vertical = true;
    Frame();
    EXPECT_EQ(line->Width, 9);
    EXPECT_EQ(line->Height, 90);
}

TEST_F(WidgetTest, TextAndGaugeAndEditTextLayout)
{
    auto* pair = new TGui_TextAndGauge(Master.get());
    pair->SetText("Size", true);
    Frame();
    EXPECT_EQ(pair->Gauge->X, 50);
    EXPECT_EQ(pair->Gauge->Width, 100);
    EXPECT_EQ(pair->Height, 16);
    EXPECT_STREQ(pair->Label->GetName(), "Size");
    TGui_EditText* edit = TGui_CreateEditText(Master.get(), "Name", TGuiEditFloat);
    edit->Width = 200;
    Frame();
    // Label and field share the 200 pixels: the field starts at 68 and ends at 68 + 131 = 199, one
    // pixel short of the edge. With nothing typed or bound, a float field shows "0".
    EXPECT_EQ(edit->Field->X, 68);
    EXPECT_EQ(edit->Field->Width, 131);
    EXPECT_STREQ(edit->Field->GetText(), "0");
}

TEST_F(WidgetTest, DraggingAcrossAFieldSelectsFromWhereThePressPutTheCursor)
{
    auto* field = new TGui_EditField(Master.get());
    field->SetPosition(10, 10);
    field->SetText("abcdef"); // cells from x = 15: a 15..20, b 21..26, c 27..32, d 33..38
    Frame();
    Master->ProcessPassiveMouseMotion(22, 15);
    // The press both focuses the field and sets the cursor: 22 lies in the cell of b, so the
    // cursor goes to 1. Dragging then selects between that place and the character under the
    // pointer.
    Press(22, 15);
    EXPECT_EQ(Master->GetFocusNode(), field);
    EXPECT_EQ(field->Cursor, 1);
    Drag(35, 15);
    EXPECT_EQ(field->SelectionStart, 1);
    EXPECT_EQ(field->SelectionEnd, 3);
    Drag(16, 15); // back past the cursor
    // Dragged to the other side of the cursor, the ends swap roles so that SelectionStart stays
    // the smaller one: 0 to 1 and not 1 to 0.
    EXPECT_EQ(field->SelectionStart, 0);
    EXPECT_EQ(field->SelectionEnd, 1);
    Drag(22, 15);
    EXPECT_FALSE(field->HasSelection());
    Release(22, 15);
}
