// The control factory and its layout cursor on real toolkit panels: where each control
// goes, how wide it is, which id and properties it carries, what it is bound to.
#include "PanelsFixture.h"
#include "foundation/KVX_Thingy.h"
#include "gui/ControlHints.h"
#include "gui/KVX_WX_App.h"
#include "gui/WindowProperties.h"
#include "gui/controls/KVXwxComboBox.h"
#include "gui/controls/KVXwxStaticText.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolManager.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/statline.h>

#include <cmath>

namespace {

using namespace panels_test;
using namespace KVX::GUI;

using Cursor = BaseWindowUtilities::LayoutCursor;

// Counts direct children only, since GetChildren does not descend. A line that has been discarded
// but not yet released is still a child and still counted, which matters for the last count in the
// separator test.
int Lines(wxWindow* panel)
{
    int n = 0;
    for (wxWindow* child : panel->GetChildren()) n += dynamic_cast<wxStaticLine*>(child) != nullptr;
    return n;
}

class FactoryTest : public PanelsTest {};

// Runs a standalone cursor through a table of moves, then checks on a real panel that the
// factory's creators obey the same keep-on-line flag.
TEST_F(FactoryTest, TheLayoutCursorFollowsItsTable)
{
    BaseWindowUtilitiesPanel* panel = MakePanel(300, 200);
    // Only the size matters to the cursor: 50 wide and 20 high give the 63 (10 + 50 + spacing 3)
    // and the row height 20 in the table.
    auto* window = new wxPanel(panel, wxID_ANY, wxPoint(0, 0), wxSize(50, 20));
    Cursor c;
    c.SetMargins(10, 10);
    c.Reset();
    // Horizontal gap 3, vertical gap 4. A new line goes down by the row height plus the gap: 10 +
    // 20 + 4 = 34, later 34 + 30 + 4 = 68 and 68 + 30 + 4 = 102. Skip(5) adds the gap as well: 63
    // + 5 + 3 = 71.
    c.SetSpacing(3, 4);
    // One move and the cursor state expected after it. The moves act on the same cursor, so each
    // row starts from the state the row above left; inserting or reordering rows changes the
    // numbers of the rows that follow.
    struct Step {
        const char* What;
        std::function<void()> Do;
        int X, Y, RowHeight;
    } steps[] = {
        {"reset", [] {}, 10, 10, 4},
        {"advance", [&] { c.Advance(window); }, 63, 10, 20},
        {"the same window again", [&] { c.Advance(window); }, 63, 10, 20},
        {"new line", [&] { c.NewLine(); }, 10, 34, 4},
        {"back to the row", [&] { c.ReturnToPreviousRow(); }, 63, 10, 20},
        {"skip", [&] { c.Skip(5); }, 71, 10, 20},
        {"keep on line: unforced new line", [&] { c.SetKeepOnLine(true), c.NewLine(); }, 71, 10, 20},
        {"keep on line: no way back", [&] { c.NewLine(true), c.ReturnToPreviousRow(); }, 10, 34, 4},
        {"keep on line: forced line of a height", [&] { c.NewLineOfHeight(30, true); }, 10, 68, 4},
        {"keep on line off", [&] { c.SetKeepOnLine(false), c.NewLineOfHeight(30); }, 10, 102, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.What);
        step.Do();
        EXPECT_EQ(c.GetX(), step.X);
        EXPECT_EQ(c.GetY(), step.Y);
        EXPECT_EQ(c.GetRowHeight(), step.RowHeight);
    }

    // The creators' own new lines do nothing while keep-on-line is set.
    panel->SetTargetPanel(panel);
    // From here the panel's own cursor is used, not the local one above. The two labels of width
    // 40 then sit side by side at x 10 and 50, so this cursor adds no horizontal gap.
    panel->Cursor.SetKeepOnLine(true);
    KVXwxStaticText* a = panel->AddLabel("a", nullptr, wxFONTWEIGHT_NORMAL, 40);
    KVXwxStaticText* b = panel->AddLabel("b", nullptr, wxFONTWEIGHT_NORMAL, 40);
    EXPECT_EQ(a->GetPosition(), wxPoint(10, 10));
    EXPECT_EQ(b->GetPosition(), wxPoint(50, 10));
    // The flag is still set, so the line break has to be forced; an unforced one would leave the
    // cursor in the same row.
    panel->Cursor.NewLine(true);
    panel->Cursor.SetKeepOnLine(false);
    KVXwxStaticText* next = panel->AddLabel("c", nullptr, wxFONTWEIGHT_NORMAL, 40);
    EXPECT_EQ(next->GetPosition().x, 10);
    // The label's height depends on the font, so the expected y is built from the first label: top
    // margin 10, its height, then the gap of 4.
    EXPECT_EQ(next->GetPosition().y, 10 + a->GetSize().GetHeight() + 4);
}

// Follows a running count of line controls: an untitled separator adds one unless a line already
// ends the panel, while a titled one adds two, one for each side of its title, whatever stands
// before it.
TEST_F(FactoryTest, UntitledSeparatorsNeverDoubleALine)
{
    BaseWindowUtilitiesPanel* panel = MakePanel(300, 400);
    KVX_Thingy item;
    item.SetName("%s", "Torso");
    // The Add methods take no parent and build on the target panel, so it has to be set before the
    // first of them; the Create methods are handed their parent instead.
    panel->SetTargetPanel(panel);
    panel->AddSeparator();
    panel->AddSeparator();
    EXPECT_EQ(Lines(panel), 1) << "two untitled separators";
    // The label puts something other than a line at the end of the panel, so that the header's
    // line is counted as a new one.
    panel->AddLabel("row", nullptr, wxFONTWEIGHT_NORMAL, 0);
    panel->AddItemHeader(&item, 1);
    EXPECT_EQ(Lines(panel), 2) << "the header ends in a line";
    panel->AddSeparator();
    EXPECT_EQ(Lines(panel), 2) << "an untitled separator after the header";
    panel->AddSeparator("Mirror");
    EXPECT_EQ(Lines(panel), 4) << "a titled separator right after a line";
    panel->AddSeparator();
    EXPECT_EQ(Lines(panel), 4) << "an untitled separator after a titled one";
    panel->AddSeparator("Symmetry");
    EXPECT_EQ(Lines(panel), 6) << "a titled one after a titled one";

    // A line waiting for its release is no longer the panel's last child.
    wxWindow* last = LastLiveChild(panel);
    // With the last line discarded, the last live child is no longer that line, so the untitled
    // separator below must draw again. The count goes from 6 to 7 because the discarded line is
    // still among the children.
    App->DiscardWindow(last);
    panel->AddSeparator();
    EXPECT_EQ(Lines(panel), 7);
    EXPECT_NE(LastLiveChild(panel), last);

    // A titled separator's second line reaches 2 pixels past the right edge.
    auto* titled = dynamic_cast<wxStaticLine*>(panel->CreateTitledSeparator(panel, "Brush Control", 2));
    ASSERT_NE(titled, nullptr);
    // GetRight is the last pixel inside the rectangle, so adding 1 gives the edge itself: 300 + 2
    // = 302.
    EXPECT_EQ(titled->GetRect().GetRight() + 1, 302);
    EXPECT_TRUE(HasWindowFlag(titled, "SECOND_HALF_OF_SEPARATOR"));
    EXPECT_TRUE(HasWindowFlag(titled, "NO_SCALE_HEIGHT"));
}

TEST_F(FactoryTest, RowsOfTwoControlsSplitThePanel)
{
    BaseWindowUtilitiesPanel* panel = MakePanel(300, 300);
    const int y0 = panel->Cursor.GetY();
    // The call returns only the second button; the first has to be found among the panel's
    // children as the button that is not the returned one.
    wxButton* second = panel->CreateButtonPair(panel, "A", nullptr, "B", nullptr, -1, -1, {}, {});
    wxButton* first = nullptr;
    for (wxWindow* child : panel->GetChildren())
        if (child != second && dynamic_cast<wxButton*>(child)) first = static_cast<wxButton*>(child);
    ASSERT_NE(first, nullptr);
    // On 300 pixels, margins of 10 and a gap of 10 leave 270, so 135 for each button: the first
    // covers 10 to 145, the second 155 to 290.
    EXPECT_EQ(first->GetPosition(), wxPoint(10, y0));
    EXPECT_EQ(second->GetPosition(), wxPoint(155, y0));
    EXPECT_EQ(first->GetSize().GetWidth(), 135);
    EXPECT_EQ(second->GetSize().GetWidth(), 135);
    EXPECT_GT(panel->Cursor.GetY(), y0);
    EXPECT_EQ(panel->Cursor.GetX(), 10);

    // A 140-pixel label and a float spin of the default width: 260 pixels from the margin.
    wxFloatSpinCtrl* spin = panel->CreateLabeledFloatSpin(panel, "Size", "tip", -1, {}, 5, 0, 100, true, -1);
    EXPECT_EQ(spin->GetPosition().x, 150);
    EXPECT_EQ(spin->GetSize(), wxSize(120, 22));
    EXPECT_EQ(spin->GetRect().GetRight() + 1, 10 + 260);
    // The last argument is the width of the whole row, label included: 200 - 140 leaves 60 for the
    // spin. The -1 above asked for the default of 260, which leaves 120.
    wxFloatSpinCtrl* wide = panel->CreateLabeledFloatSpin(panel, "Size", "tip", -1, {}, 5, 0, 100, false, 200);
    EXPECT_EQ(wide->GetSize(), wxSize(60, 22));
    EXPECT_FALSE(wide->IsEnabled());

    // The default widths: 0.825 w for boxes and buttons, 0.825 w - 140 beside a label.
    panel->SetTargetPanel(panel);
    wxCheckBox* box = panel->AddCommandCheckBox("Box", nullptr, CommandFor("SetMirrorX"), false, true, -1);
    // 0.825 * 300 = 247.5, cut to 247. The choice below loses the label's 140 pixels and gets 107,
    // while the empty choice has a width of its own, 150.
    EXPECT_EQ(box->GetSize().GetWidth(), 247);
    KVXwxComboBox* choice =
        panel->AddCommandComboBox("Mode", nullptr, CommandFor("ToolComboBoxSelected"), {"A"}, 0, true);
    EXPECT_EQ(choice->GetSize().GetWidth(), 107);
    EXPECT_EQ(panel->CreateLabeledEmptyComboBox(panel, "Type")->GetSize().GetWidth(), 150);
}

// Large ids (objects) go into "KVX_ID" on clickable texts and menu entries, but a check box
// takes any id as its window id.
TEST_F(FactoryTest, IdsOfObjectsGoWhereTheHandlersReadThem)
{
    BaseWindowUtilitiesPanel* panel = MakePanel(300, 300);
    struct Case {
        int Id;
        int WantWindowID, WantKVXID;
    } texts[] = {{5, 5, -1}, {70000, -1, 70000}, {123456, -1, 123456}};
    // A property of -1 means that none was set. The small id 5 becomes the text's window id and
    // leaves the property unset; 70000 and 123456, too large for 16 bits, go the other way round.
    for (const Case& c : texts) {
        SCOPED_TRACE(c.Id);
        KVXwxStaticText* text = panel->CreateClickableText(panel, "x", nullptr, {}, true, c.Id);
        EXPECT_EQ(GetWindowIDProperty(text), c.WantKVXID);
        if (c.WantWindowID >= 0) {
            EXPECT_EQ(text->GetId(), c.WantWindowID);
        } else {
            EXPECT_NE(text->GetId(), c.Id);
        }
        wxCheckBox* box = panel->CreateCheckBox(panel, "x", nullptr, c.Id, {}, false, true, -1);
        EXPECT_EQ(box->GetId(), c.Id);
        EXPECT_EQ(GetWindowIDProperty(box), -1);
    }
    panel->SetTargetPanel(panel);
    // A menu entry has no id argument of its own: the id travels in the command record and comes
    // out in the property.
    KVXwxStaticText* entry =
        panel->AddMenuEntry("Paint Brush", nullptr, nullptr, false, CommandFor("SetCurrentTool", 71234), true);
    EXPECT_EQ(GetWindowIDProperty(entry), 71234);
    EXPECT_EQ(entry->GetId(), wxID_ANY);
}

// An entry takes the full panel width from x 0, ignoring the margin, and its text is indented by
// three blanks. The highlight needs both the chosen flag and a colour: the third entry is chosen
// but has no colour, so it stays plain.
TEST_F(FactoryTest, MenuEntriesSpanThePanelAndOnlyTheChosenOneIsHighlighted)
{
    BaseWindowUtilitiesPanel* panel = MakePanel(266, 300);
    panel->SetTargetPanel(panel);
    const wxColour highlight(234, 253, 175);
    KVXwxStaticText* chosen =
        panel->AddMenuEntry("File", "the file menu", &highlight, true, CommandFor("OnSelectSecondaryMenu_File"), true);
    KVXwxStaticText* other =
        panel->AddMenuEntry("Edit", nullptr, &highlight, false, CommandFor("OnSelectSecondaryMenu_Edit"), false);
    KVXwxStaticText* noColour =
        panel->AddMenuEntry("Help", nullptr, nullptr, true, CommandFor("OnSelectSecondaryMenu_Help"), true);
    EXPECT_EQ(WxToCString(chosen->GetLabelText()), "   File");
    EXPECT_EQ(chosen->GetPosition().x, 0);
    EXPECT_EQ(chosen->GetSize().GetWidth(), 266);
    EXPECT_TRUE(chosen->HasFlag(wxST_NO_AUTORESIZE));
    for (const char* flag : {"menuClickableText", "ANIMATE_CLICK"}) EXPECT_TRUE(HasWindowFlag(chosen, flag)) << flag;
    EXPECT_EQ(GetStringWindowProperty(chosen, "CALLBACK_NAME"), "OnSelectSecondaryMenu_File");
    EXPECT_EQ(chosen->GetBackgroundColour(), highlight);
    EXPECT_NE(other->GetBackgroundColour(), highlight);
    EXPECT_FALSE(other->IsEnabled());
    EXPECT_NE(noColour->GetBackgroundColour(), highlight);
    EXPECT_GT(other->GetPosition().y, chosen->GetPosition().y);
}

// A bound control runs its command; one without a handler shows but does nothing, and only
// a check box still names its command for a hotkey.
TEST_F(FactoryTest, ControlsRunTheirRecordOrStayUnbound)
{
    BaseWindowUtilitiesPanel* panel = MakePanel(300, 300);
    panel->SetTargetPanel(panel);
    KVX_ToolManager& tools = Tools();
    tools.MirrorX = 0;
    wxCheckBox* mirror = panel->AddCommandCheckBox("Horizontally", nullptr, CommandFor("SetMirrorX"), false, true, -1);
    // The value sent with the event is the new check state, and the command stores it; sending 1
    // and then 0 shows that it is set from the event, not flipped.
    Click(mirror, wxEVT_CHECKBOX, 1);
    EXPECT_EQ(tools.MirrorX, 1);
    Click(mirror, wxEVT_CHECKBOX, 0);
    EXPECT_EQ(tools.MirrorX, 0);

    wxCheckBox* unbound = panel->AddCommandCheckBox("Nothing", nullptr, CommandFor("NoSuchCommand"), false, true, -1);
    EXPECT_EQ(GetStringWindowProperty(unbound, "CALLBACK_NAME"), "NoSuchCommand");
    EXPECT_NO_THROW(Click(unbound, wxEVT_CHECKBOX, 1));

    // Unlike the check box above, a text without a handler gets neither the click animation nor
    // the command's name.
    KVXwxStaticText* text = panel->AddButton("Nothing", nullptr, CommandFor("NoSuchCommand"), true);
    EXPECT_FALSE(HasWindowFlag(text, "ANIMATE_CLICK"));
    EXPECT_EQ(GetStringWindowProperty(text, "CALLBACK_NAME"), "");
    KVXwxStaticText* bound = panel->AddButton("Mirror", nullptr, CommandFor("SetMirrorX"), true);
    EXPECT_TRUE(HasWindowFlag(bound, "ANIMATE_CLICK"));
    // A press on a clickable text runs the command with the text as its control.
    tools.MirrorX = 1;
    // Sent straight to the handler, so the command has run when ProcessEvent returns. MirrorX
    // starts at 1 so that the 0 stored by a press without a check state is visible as a change.
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetEventObject(bound);
    bound->GetEventHandler()->ProcessEvent(press);
    EXPECT_EQ(tools.MirrorX, 0) << "a press carries no check state";

    // A tool option's slider reaches its parameter through ToolFloatValueChanged.
    float size = 0.25f;
    KVX_Parameter slider(nullptr, "Size", KVX_Parameter::Slider, &size, 0);
    slider.Min = 0.0f, slider.Max = 1.0f, slider.ShowAsPercent = 1;
    // The spin knows its parameter only by the id passed here, and the parameter writes through
    // the pointer to the local float, so both must live until the pending events have run.
    wxFloatSpinCtrl* spin = panel->CreateParameterFloatSpin(panel, "Size", int(slider.GetID()), 25, 0, 100);
    // One step up takes the spin from 25 to 26 percent; as the parameter is shown as a percentage,
    // the stored value becomes 0.26. The change arrives with the pending events, hence RunPending
    // before the check.
    spin->Spin(true);
    RunPending();
    EXPECT_FLOAT_EQ(size, 0.26f);
}

TEST_F(FactoryTest, LabelsHeadersAndSwatchesShowWhatTheyAreGiven)
{
    BaseWindowUtilitiesPanel* panel = MakePanel(300, 400);
    KVXwxStaticText* label = panel->CreateLabel(panel, "Mirror X & Y", "tip", wxFONTWEIGHT_BOLD, 0);
    // wxWidgets reads a single ampersand in a label as a mnemonic mark, so the text must come back
    // with the ampersand in place.
    EXPECT_EQ(WxToCString(label->GetLabelText()), "Mirror X & Y");
    EXPECT_EQ(label->GetName(), "label");
    EXPECT_EQ(label->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(label->GetSize().GetWidth(), 300);
    EXPECT_TRUE(label->HasFlag(wxST_ELLIPSIZE_END));

    // Several selected: the name with its note, bold, the description as the tooltip; a
    // name too long is cut before the character that would be split.
    KVX_Thingy item;
    item.SetName("%s", "Torso");
    item.SetDescription("%s", "the torso");
    panel->AddItemHeader(&item, 3);
    // The header ends in a separator line, which is the panel's last child, so the text is the one
    // before it.
    auto* header = dynamic_cast<KVXwxStaticText*>(panel->GetChildren()[panel->GetChildren().size() - 2]);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(WxToCString(header->GetLabelText()), "Torso ( Multiple Selected )");
    EXPECT_EQ(GetHint(header), "the torso");
    EXPECT_EQ(header->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    // 254 single bytes and one two-byte character make 256 bytes. The cut falls inside that
    // character, so all of it is dropped, and no room is left for the note on several selected
    // items.
    const std::string longName = std::string(254, 'x') + "\xc3\xbc";
    item.SetName("%s", longName.c_str());
    panel->AddItemHeader(&item, 2);
    header = dynamic_cast<KVXwxStaticText*>(panel->GetChildren()[panel->GetChildren().size() - 2]);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(WxToCString(header->GetLabelText()), std::string(254, 'x'));
    // The limit counts bytes: 3 would split the two-byte character and gives "ab", 4 just holds
    // it. In the last case a three-byte character does not fit into the one byte left after "a".
    EXPECT_EQ(CutAtCharacter("ab\xc3\xbc", 3), "ab");
    EXPECT_EQ(CutAtCharacter("ab\xc3\xbc", 4), "ab\xc3\xbc");
    EXPECT_EQ(CutAtCharacter("a\xe2\x82\xac", 2), "a");

    // Channel colours come from project files: out of range and NaN never wrap.
    panel->SetTargetPanel(panel);
    struct Case {
        float Colour[3];
        wxColour Want;
    } colours[] = {
        {{0.5f, 1.0f, 0.0f}, wxColour(127, 255, 0)},
        {{1.5f, -0.25f, std::nanf("")}, wxColour(255, 0, 0)},
        {{INFINITY, -INFINITY, 0.999f}, wxColour(255, 0, 254)},
    };
    // Each channel is clamped to 0..1, multiplied by 255 and cut: 0.5 gives 127.5 and so 127,
    // 0.999 gives 254.7 and so 254. Infinities end at 255 or 0, and NaN counts as 0.
    for (const Case& c : colours) {
        wxPanel* swatch =
            panel->AddColorButton("Colour", nullptr, CommandFor("PrimaryBrushColorChanged"), c.Colour, true);
        EXPECT_EQ(swatch->GetBackgroundColour(), c.Want);
        EXPECT_EQ(swatch->GetSize().GetWidth(), 247 - 140);
    }

    // A choice shows its selected item and names it in its tooltip; outside the items it
    // keeps "[item]".
    KVXwxComboBox* chosen = panel->CreateLabeledComboBox(panel, "Mode", nullptr, -1, {}, {"A", "B"}, 1, true);
    EXPECT_EQ(WxToCString(chosen->GetValue()), "B");
    EXPECT_EQ(GetHint(chosen), "B");
    // Index 2 is one past the last of the two items, the nearest value that must select nothing.
    KVXwxComboBox* none = panel->CreateLabeledComboBox(panel, "Mode", nullptr, -1, {}, {"A", "B"}, 2, true);
    EXPECT_EQ(WxToCString(none->GetValue()), "[item]");
    EXPECT_EQ(none->GetSelection(), -1);
}

} // namespace
