// The tool option panel without a display: the control each kind of option gets, with its
// sizes, bindings, change flags and enabled rules; the tool selector; the tool-choice
// handlers and what follows them; the tool window's five fixed panels.
//
// Map of this file:
//   a tool with options of every kind
//   controls by kind
//   the selector and the tool-choice handlers
//   the fixed panels
#include "EngineWindowScene.h"

#include "engine_gui/KVX_ToolWindow.h"
#include "foundation/ErrorReporting.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TabletInput.h"
#include "scene/KVX_Mesh.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"
#include "tools/KVX_Parameter.h"
#include "tools/chisels/KVX_Chisel.h"
#include "tools/deformers/KVX_Deformer.h"
#include "tools/deformers/MorphSideCopy.h"
#include "tools/selection/KVX_SelectionBrush.h"

#include <functional>
#include <set>

namespace {

// ==== a tool with options of every kind ====

bool Pressed(WEMEvent*)
{
    // Reports the event as handled and does nothing else. The tests compare this function's
    // address with the handler stored on a button and never click one that carries it.
    return true;
}

// A choice of three items, the second disabled, the third current.
bool ThreeItems(WEMEvent* event)
{
    // One callback answers several questions, told apart by the event's ID. The item asked about
    // arrives as an index in IntParameter, and the answer is written back into the same event.
    switch (event->ID) {
    case KVX_Parameter::RequestCount: event->IntParameters[0] = 3; return true;
    case KVX_Parameter::RequestSelected: event->IntParameter = 2; return true;
    case KVX_Parameter::RequestItemName:
        // 'a' plus an index is an int, so it is cast back to char before it is appended: index 2
        // gives "item c".
        event->AddStringParameter(std::string("item ") + char('a' + event->IntParameter), 0);
        // A value other than zero here marks the item as disabled. Index 1 gets 1, which is why
        // the menu is later expected to be enabled as true, false, true.
        event->IntParameters[0] = event->IntParameter == 1 ? 1 : 0;
        return true;
    case KVX_Parameter::RequestItemHelp:
        event->AddStringParameter(std::string("help ") + char('a' + event->IntParameter), 0);
        return true;
    // A RequestChoose also ends here and is reported as not handled. The tests check that the menu
    // items carry that ID but do not run them.
    default: return false;
    }
}

// Answers the count with zero and refuses every other request, so a panel that asked for names or
// a selection before looking at the count would get no answer.
bool NoItems(WEMEvent* event)
{
    if (event->ID != KVX_Parameter::RequestCount) return false;
    event->IntParameters[0] = 0;
    return true;
}

// A tool whose options each test supplies as a function, so one class serves for all kinds of
// control. Options are bound to the addresses of Values and Bytes, which means a change made
// through a control can be read straight back from the tool.
class OptionsTool : public KVX_Tool {
public:
    OptionsTool()
    {
        SetName("%s", "Options Tool");
        SetDescription("%s", "A tool of every kind of option");
        BehaviourFlags = TakesViewportInput;
    }
    void CreateParameters() override
    {
        // Several tests use this tool without setting Build. Calling an empty std::function throws
        // std::bad_function_call, so such a tool just ends up with no options.
        if (Build) Build(*this);
    }
    bool IsParameterDisabled(const KVX_Parameter* option) override
    {
        // A name in Greyed disables the option whatever the base class says; any other option
        // follows the base rule. Null is tested before the name is read and is then passed on to
        // the base class.
        return (option && Greyed.count(option->GetName())) || KVX_Tool::IsParameterDisabled(option);
    }
    std::function<void(OptionsTool&)> Build;
    // Names of the options and group members the tool reports as disabled. An entry must match the
    // option's name exactly, as "G3" does for one box of a group.
    std::set<std::string> Greyed;
    // Storage for slider options. The values are fractions, so an option shown as a percentage
    // turns the 0.25 into 25 on its gauge.
    float Values[4] = {0.25f, 0.5f, 0.75f, 2.0f};
    // Storage for check boxes, where a value other than zero means ticked: a box bound to the
    // first byte starts down.
    unsigned char Bytes[4] = {1, 0, 1, 0};
};

// The status callback is a lambda without captures and cannot reach the fixture, so the lines go
// into this static list. It outlives the single test, and the fixture's constructor has to empty
// it.
std::vector<std::string>& StatusLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// Records the status lines and offers the helper that turns a set of options into a built panel.
// Most tests then look at the finished controls and the events they carry, without drawing
// anything.
class ToolOptionPanelTest : public EngineWindowScene {
protected:
    ToolOptionPanelTest()
    {
        StatusLines().clear();
        WEMSystem().SetStatusCallback([](const char* text) { StatusLines().push_back(text); });
    }
    // Takes the callback off again, so messages sent after this test no longer land in its list.
    ~ToolOptionPanelTest() override { WEMSystem().SetStatusCallback(nullptr); }

    // The panel of the tool built into the tool window: its controls after the (hidden)
    // selector.
    std::vector<TGui_Node*> Controls(OptionsTool& tool, std::function<void(OptionsTool&)> build)
    {
        // Build has to be stored before the tool is put to use, because CreateParameters runs it
        // and adds nothing while it is empty.
        tool.Build = std::move(build);
        UseTool(tool);
        Window().BuildToolOptions(Window().ToolWindow, false);
        std::vector<TGui_Node*> out;
        TGui_Node* first = Window().ToolWindow->FirstChild;
        // The tool is in none of the tool lists, so the selector is still made as the first child
        // but stays hidden.
        EXPECT_TRUE(first && dynamic_cast<TGui_DropDownBox*>(first) && !first->Visible) << "the selector";
        // Starting at the selector's sibling makes index 0 of the result the first option's
        // control. If the window has no child at all, the walk is skipped and the result is empty.
        for (TGui_Node* child = first ? first->NextSibling : nullptr; child; child = child->NextSibling)
            out.push_back(child);
        return out;
    }
    // Looks at direct children only and keeps their order. The cast also accepts derived types, so
    // asking for TGui_Button returns check boxes as well, since these are buttons too.
    template <class T>
    static std::vector<T*> ChildrenOf(TGui_Node* node)
    {
        std::vector<T*> out;
        for (TGui_Node* child = node->FirstChild; child; child = child->NextSibling)
            if (auto* c = dynamic_cast<T*>(child)) out.push_back(c);
        return out;
    }
};

// ==== controls by kind ====

TEST_F(ToolOptionPanelTest, ASliderTakesItsRangeClampsScaleAndChangeFlagsFromItsOption)
{
    // Condition bytes that belong to neither the tool nor the option. The table holds their
    // addresses, so they are declared ahead of it and live for the whole test.
    unsigned char off = 0, on = 1;
    const struct {
        bool Percent, ClampMin, ClampMax, Quadratic, Redraw, RedrawAll, Reshape, Preview;
        const unsigned char* Condition;
        unsigned char Enabled;
        bool Greyed;
        // Expected:
        float Min, Max;
        // Flag2 is the redraw code: 0 for none, 1 for RedrawOnChange, 2 for RedrawAllOnChange. The
        // third row sets both and expects 2, so the wider redraw wins. Flag1 is 1 when the brush
        // is to be reshaped after a change.
        int Flag2, Flag1;
        // The enabled state expected of the slider. It takes all three: a condition byte that is
        // absent or not zero, an Enabled that is not zero, and a tool that does not grey the
        // option. Each of the last three rows breaks one of them.
        bool Shown;
    } cases[] = {
        {true, true, true, true, false, false, true, false, nullptr, 1, false, 0.1f, 100.0f, 0, 1, true},
        {false, false, true, false, true, false, false, false, nullptr, 1, false, 0.001f, 1.0f, 1, 0, true},
        {false, true, false, false, true, true, false, true, nullptr, 1, false, 0.001f, 1.0f, 2, 0, true},
        // The condition byte decides; the tool's greying (here by name) wins over it.
        {false, true, true, false, false, false, false, false, &on, 1, false, 0.001f, 1.0f, 0, 0, true},
        {false, true, true, false, false, false, false, false, &off, 1, false, 0.001f, 1.0f, 0, 0, false},
        {false, true, true, false, false, false, false, false, nullptr, 0, false, 0.001f, 1.0f, 0, 0, false},
        {false, true, true, false, false, false, false, false, &on, 1, true, 0.001f, 1.0f, 0, 0, false},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        // Each row gets a fresh tool, so no option of an earlier row is left on it. The window is
        // shared by all rows, and the check for exactly one control also shows that building a
        // panel replaces the previous one.
        OptionsTool tool;
        if (c.Greyed) tool.Greyed.insert("Width");
        const std::vector<TGui_Node*> controls = Controls(tool, [&](OptionsTool& t) {
            KVX_Parameter* o = t.AddSliderParameter("Width", "How wide", &t.Values[0], 0.001f, 1.0f);
            o->ShowAsPercent = c.Percent;
            if (c.Percent) o->Min = 0.001f;
            o->ClampToMin = c.ClampMin;
            o->ClampToMax = c.ClampMax;
            o->QuadraticResponse = c.Quadratic;
            o->RedrawOnChange = c.Redraw;
            o->RedrawAllOnChange = c.RedrawAll;
            o->ReshapeBrushAfterChange = c.Reshape;
            o->TilingPreview = c.Preview;
            o->EnableCondition = c.Condition;
            o->Enabled = c.Enabled;
        });
        ASSERT_EQ(controls.size(), 1u) << k;
        auto* slider = dynamic_cast<TGui_TextAndGauge*>(controls[0]);
        ASSERT_NE(slider, nullptr) << k;
        const TGui_Gauge& g = *slider->Gauge;
        EXPECT_EQ(slider->Width, 210) << k;
        EXPECT_EQ(slider->LabelWidth, 120) << k;
        EXPECT_STREQ(slider->GetName(), "Width") << k;
        EXPECT_STREQ(slider->GetDescription(), "How wide") << k;
        // For a percentage the gauge works in the option's units times 100: the range 0.001 to 1
        // becomes 0.1 to 100 and the stored 0.25 is shown as 25. Otherwise the numbers pass
        // through unchanged.
        EXPECT_FLOAT_EQ(g.Minimum, c.Percent ? 0.1f : c.Min) << k;
        EXPECT_FLOAT_EQ(g.Maximum, c.Max) << k;
        EXPECT_EQ(g.HasMinimum, c.ClampMin) << k;
        EXPECT_EQ(g.HasMaximum, c.ClampMax) << k;
        EXPECT_EQ(g.Mapping, c.Quadratic ? 1 : 0) << k;
        EXPECT_TRUE(g.ShowValue);
        EXPECT_EQ(g.Decimals, 4);
        EXPECT_FLOAT_EQ(g.Value, c.Percent ? 25.0f : 0.25f) << k;
        ASSERT_NE(g.FloatBinding, nullptr);
        EXPECT_EQ(g.FloatBinding->ID, 2042);
        // The binding is aimed at the option, not at the tool, so the option itself receives the
        // new value and can convert it before storing.
        EXPECT_EQ(g.FloatBinding->TargetObjectID, tool.GetParameter(0)->GetID());
        EXPECT_EQ(g.FloatBinding->IntParameters[2], c.Flag2) << k;
        EXPECT_EQ(g.FloatBinding->IntParameters[1], c.Flag1) << k;
        EXPECT_EQ(slider->IsEnabled(), c.Shown) << k;
        // The three events are null unless the option asks for a tiling preview, hence the
        // fallback to 0. With a preview, 7001 goes out when the drag starts, 7002 on a change and
        // 7003 when the value is committed.
        EXPECT_EQ(g.DragStartEvent ? g.DragStartEvent->ID : 0, c.Preview ? 7001 : 0) << k;
        EXPECT_EQ(g.CommitEvent ? g.CommitEvent->ID : 0, c.Preview ? 7003 : 0) << k;
        EXPECT_EQ(g.ChangeTemplate ? g.ChangeTemplate->ID : 0, c.Preview ? 7002 : 0) << k;
        // The tool lives for one pass of the loop, so the manager's pointer to it is cleared
        // before it goes out of scope.
        Tools().CurrentTool = nullptr;
    }
}

// A value set through the gauge reaches the option through 2042, and its flags ask for the
// redraws: 1 posts 1004, 2 redraws every viewport at once.
TEST_F(ToolOptionPanelTest, AValueSetInTheGaugeStoresTheOptionAndItsFlagsAskForTheRedraws)
{
    for (const int flag : {1, 2}) {
        OptionsTool tool;
        const std::vector<TGui_Node*> controls = Controls(tool, [&](OptionsTool& t) {
            KVX_Parameter* o = t.AddPercentParameter("Size", "The size", &t.Values[1], 0.001f, 1.0f);
            o->RedrawOnChange = flag == 1;
            o->RedrawAllOnChange = flag == 2;
        });
        ASSERT_EQ(controls.size(), 1u);
        // Making the tool current and building its panel can leave redraw requests and events
        // behind. Both are cleared here, so what is counted below comes from the change of value
        // alone.
        for (int i = 0; i < 4; ++i) Views().GetViewport(i)->ClearRedrawRequest();
        ClearEventQueues();
        // The gauge is set in its own units: 30 percent is stored as 0.3. No events are processed
        // before the check, so the binding must have run within this call. The status line quotes
        // the displayed number, not the stored fraction.
        static_cast<TGui_TextAndGauge*>(controls[0])->Gauge->SetValue(30.0f, true);
        EXPECT_FLOAT_EQ(tool.Values[1], 0.3f);
        ASSERT_FALSE(StatusLines().empty());
        EXPECT_EQ(StatusLines().back(), "Options Tool - Size - 30");
        const std::vector<int32_t> queued = TakeQueuedEventIDs();
        EXPECT_EQ(std::count(queued.begin(), queued.end(), 1004), flag == 1 ? 1 : 0) << flag;
        // The queue has not been run, so a pending redraw here was requested directly by the
        // change and not by a 1004 that was carried out in between.
        EXPECT_EQ(Views().GetViewport(1)->PendingRedraw != 0, flag == 2) << flag;
        Tools().CurrentTool = nullptr;
    }
}

TEST_F(ToolOptionPanelTest, ButtonsAndButtonRowsShareTheirWidthAndCarryTheirCommands)
{
    OptionsTool tool;
    // A row always takes an array of three specs, and an empty spec means no button. The three
    // arrays therefore give rows of three, two and one.
    const KVX_ButtonSpec three[3] = {{"A", "a", Pressed, 1}, {"B", "b", Pressed, 2}, {"C", "c", Pressed, 3}};
    const KVX_ButtonSpec two[3] = {{"A", "a", Pressed, 1}, {"B", "b", Pressed, 2}, {}};
    const KVX_ButtonSpec one[3] = {{"A", "a", Pressed, 1}, {}, {}};
    const std::vector<TGui_Node*> controls = Controls(tool, [&](OptionsTool& t) {
        // The second ID is the command for a right click. The next button has none, and its
        // right-click template is expected to stay null.
        t.AddButtonParameter("Apply", "Apply it", Pressed, 4711)->AltCommandID = 4712;
        t.AddButtonParameter("Again", "Again", Pressed, 4713);
        t.AddButtonRow("Row", "three", three);
        t.AddButtonRow("Row", "two", two);
        t.AddButtonRow("Row", "one", one);
        t.AddButtonRow("", "three", three);
        t.AddButtonRow("", "two", two);
        // Each button of a row is a child option with its own enabled state, so one of them can be
        // switched off while the row stays as it is.
        t.AddButtonRow("", "one", one)->Children[0]->Enabled = 0;
    });
    ASSERT_EQ(controls.size(), 8u);
    auto* apply = dynamic_cast<TGui_Button*>(controls[0]);
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->Width, 210);
    EXPECT_EQ(apply->ClickTemplate->ID, 4711);
    EXPECT_EQ(apply->ClickTemplate->Handler, &Pressed);
    // The click is aimed at the option, while the tool that owns it travels along in the first ID
    // parameter. A handler can find both from the event.
    EXPECT_EQ(apply->ClickTemplate->TargetObjectID, tool.GetParameter(0)->GetID());
    EXPECT_EQ(apply->ClickTemplate->IDParameters[0], tool.GetID());
    ASSERT_NE(apply->RightClickTemplate, nullptr);
    EXPECT_EQ(apply->RightClickTemplate->ID, 4712);
    EXPECT_EQ(static_cast<TGui_Button*>(controls[1])->RightClickTemplate, nullptr);

    // A named row starts its buttons at 75 and divides 135 among them: 45, 67 or 135. An unnamed
    // one starts at 0 and divides 210: 70, 105 or 210. The division is between integers, so two
    // buttons in a named row leave one unit over.
    const struct {
        int Start, Width, Buttons;
    } rows[] = {{75, 45, 3}, {75, 67, 2}, {75, 135, 1}, {0, 70, 3}, {0, 105, 2}, {0, 210, 1}};
    for (size_t r = 0; r < std::size(rows); ++r) {
        // The two single buttons come first, so the rows begin at index 2 and the last one, whose
        // button was switched off, is at index 7.
        TGui_Node* row = controls[2 + r];
        EXPECT_EQ(row->Width, 230) << r;
        EXPECT_EQ(row->Height, 20) << r;
        ASSERT_EQ(ChildrenOf<TGui_Text>(row).size(), 1u) << r; // the label, always
        const std::vector<TGui_Button*> buttons = ChildrenOf<TGui_Button>(row);
        ASSERT_EQ(int(buttons.size()), rows[r].Buttons) << r;
        for (int b = 0; b < rows[r].Buttons; ++b) {
            EXPECT_EQ(buttons[size_t(b)]->X, rows[r].Start + b * rows[r].Width) << r;
            EXPECT_EQ(buttons[size_t(b)]->Width, rows[r].Width) << r;
            EXPECT_EQ(buttons[size_t(b)]->ClickTemplate->ID, b + 1) << r;
            EXPECT_EQ(buttons[size_t(b)]->ClickTemplate->IDParameters[0], tool.GetID()) << r;
        }
    }
    EXPECT_FALSE(ChildrenOf<TGui_Button>(controls[7])[0]->IsEnabled());
}

TEST_F(ToolOptionPanelTest, CheckBoxesAndGroupsBindTheirBytesOrPostTheirFixedEvent)
{
    OptionsTool tool;
    tool.Greyed.insert("G3");
    const std::vector<TGui_Node*> controls = Controls(tool, [](OptionsTool& t) {
        KVX_Parameter* box = t.AddCheckBoxParameter("Check", "Checks", &t.Bytes[0]);
        // The change flags follow the same code as a slider's: redrawing everything gives 2 in the
        // third parameter, and reshaping the brush gives 1 in the second.
        box->RedrawAllOnChange = 1;
        box->ReshapeBrushAfterChange = 1;
        t.AddCheckBoxParameter("Off", "Greyed", &t.Bytes[1])->Enabled = 0;
        const KVX_CheckBoxSpec all[3] = {{"G1", "1", &t.Bytes[0]}, {"G2", "2", &t.Bytes[1]}, {"G3", "3", &t.Bytes[2]}};
        t.AddCheckBoxGroup("Group", "three", all);
        // A spec without a byte makes no box even though it has a name: H3 is left out and the two
        // remaining boxes share the width.
        const KVX_CheckBoxSpec pair[3] = {{"H1", "1", &t.Bytes[0]}, {"H2", "2", &t.Bytes[1]}, {"H3", "3", nullptr}};
        t.AddCheckBoxGroup("", "two", pair);
        // Boxes that post an event of their own instead of binding their byte.
        const KVX_CheckBoxSpec posting[3] = {{"F1", "1", &t.Bytes[3]}, {"F2", "2", &t.Bytes[3]}, {"F3", "3", nullptr}};
        // With FixedEventCheck set, a box posts the event whose ID is in its child option's
        // IntValue. Both boxes may therefore name the same byte, as nothing is bound to it.
        KVX_Parameter* fixed = t.AddCheckBoxGroup("", "fixed", posting);
        fixed->FixedEventCheck = 1;
        fixed->Children[0]->IntValue = 7015;
        fixed->Children[1]->IntValue = 7016;
    });
    ASSERT_EQ(controls.size(), 5u);
    auto* check = dynamic_cast<TGui_CheckBox*>(controls[0]);
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->Down);
    EXPECT_EQ(check->BoolBinding->ID, 2044);
    EXPECT_EQ(check->BoolBinding->IntParameters[2], 2);
    EXPECT_EQ(check->BoolBinding->IntParameters[1], 1);
    EXPECT_TRUE(check->IsEnabled());
    EXPECT_FALSE(controls[1]->IsEnabled());

    const int w = Window().ToolWindow->Width;
    const struct {
        int Start, Width;
        size_t Boxes;
    } groups[] = {{70, (w - 80) / 3, 3}, {0, (w - 10) / 2, 2}, {0, (w - 10) / 2, 2}};
    for (size_t g = 0; g < std::size(groups); ++g) {
        TGui_Node* row = controls[2 + g];
        EXPECT_EQ(row->Width, w - 10) << g;
        EXPECT_EQ(row->Height, 16) << g;
        // Unlike a button row, which keeps its label even when it is unnamed, a group without a
        // name has no label at all.
        EXPECT_EQ(ChildrenOf<TGui_Text>(row).size(), g == 0 ? 1u : 0u) << g;
        const std::vector<TGui_CheckBox*> boxes = ChildrenOf<TGui_CheckBox>(row);
        ASSERT_EQ(boxes.size(), groups[g].Boxes) << g;
        for (size_t b = 0; b < boxes.size(); ++b) {
            EXPECT_EQ(boxes[b]->X, groups[g].Start + int(b) * groups[g].Width) << g;
            EXPECT_EQ(boxes[b]->Width, groups[g].Width) << g;
            EXPECT_EQ(boxes[b]->Height, 16) << g;
        }
    }
    const std::vector<TGui_CheckBox*> first = ChildrenOf<TGui_CheckBox>(controls[2]);
    EXPECT_TRUE(first[0]->IsEnabled());
    EXPECT_FALSE(first[2]->IsEnabled()) << "the tool greys G3";
    // All options so far have made a control, so option 2 matches control 2. Each box is bound to
    // its own child option, not to the group.
    EXPECT_EQ(first[1]->BoolBinding->TargetObjectID, tool.GetParameter(2)->Children[1]->GetID());
    const std::vector<TGui_CheckBox*> fixed = ChildrenOf<TGui_CheckBox>(controls[4]);
    EXPECT_EQ(fixed[0]->BoolBinding, nullptr);
    EXPECT_EQ(fixed[0]->ClickTemplate->ID, 7015);
    EXPECT_EQ(fixed[1]->ClickTemplate->ID, 7016);
}

TEST_F(ToolOptionPanelTest, AChoiceAsksItsCallbackAndAnEmptyOneMakesNoControl)
{
    OptionsTool tool;
    const std::vector<TGui_Node*> controls = Controls(tool, [](OptionsTool& t) {
        // The panel learns everything about a choice from its callback: how many items there are,
        // which one is current, and the name, help text and state of each.
        t.AddChoiceParameter("Kind", "Which kind", ThreeItems, false);
        t.AddChoiceParameter("None", "No items", NoItems, false);
        t.AddHeading("Section", nullptr);
        t.AddHeading(nullptr, nullptr);
        t.AddHeading(nullptr, nullptr);
    });
    // The empty choice makes nothing; two unnamed headings make one separator.
    ASSERT_EQ(controls.size(), 3u);
    auto* box = dynamic_cast<TGui_DropDownBox*>(controls[0]);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Width, 210);
    EXPECT_EQ(box->Height, 16);
    EXPECT_EQ(box->ValueWidth, 210 - 16 - 60);
    EXPECT_STREQ(box->GetName(), "Kind");
    EXPECT_STREQ(box->Label->GetDescription(), "Which kind");
    // The callback names index 2 as the current one, so the closed box shows the third item's name
    // and help text.
    EXPECT_STREQ(box->ValueButton->GetName(), "item c");
    EXPECT_STREQ(box->ValueButton->GetDescription(), "help c");
    std::vector<std::string> items;
    std::vector<bool> enabled;
    for (TGui_Node* item = box->GetMenu()->FirstChild; item; item = item->NextSibling) {
        items.push_back(item->GetName());
        enabled.push_back(item->IsEnabled());
        EXPECT_EQ(item->ClickTemplate->ID, KVX_Parameter::RequestChoose);
        EXPECT_EQ(item->ClickTemplate->Handler, &ThreeItems);
        // The name has already been added to the list, so its size less one is this item's index.
        // Choosing an item sends that index back to the same callback that supplied the names.
        EXPECT_EQ(item->ClickTemplate->IntParameter, int32_t(items.size() - 1));
    }
    EXPECT_EQ(items, (std::vector<std::string>{"item a", "item b", "item c"}));
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, true}));
    EXPECT_STREQ(box->GetMenu()->FirstChild->GetDescription(), "help a");
    ASSERT_NE(dynamic_cast<TGui_Separator*>(controls[1]), nullptr);
    EXPECT_STREQ(controls[1]->GetName(), "Section");
    ASSERT_NE(dynamic_cast<TGui_Separator*>(controls[2]), nullptr);
}

// ==== the selector and the tool-choice handlers ====

TEST_F(ToolOptionPanelTest, TheSelectorListsTheToolsGroupFoundInOrderEachEnabled)
{
    // Without a tool the window stays empty.
    Tools().CurrentTool = nullptr;
    Window().BuildToolOptions(Window().ToolWindow, true);
    // Without a current tool not even the hidden selector is made, so code that reads the first
    // child must allow for null.
    EXPECT_EQ(Window().ToolWindow->FirstChild, nullptr);

    // A tool in the utility and the paint list belongs to the paint group.
    OptionsTool tool;
    Tools().AddTool(&tool, Tools().UtilityTools);
    Tools().AddTool(&tool, Tools().PaintTools);
    Tools().SetCurrentTool(Mesh(), Tools().PaintTools, &tool);
    Window().BuildToolOptions(Window().ToolWindow, false);
    auto* selector = dynamic_cast<TGui_DropDownBox*>(Window().ToolWindow->FirstChild);
    ASSERT_NE(selector, nullptr);
    EXPECT_TRUE(selector->Visible);
    EXPECT_STREQ(selector->GetName(), "Tool");
    EXPECT_EQ(selector->Width, 210);
    EXPECT_EQ(selector->ValueWidth, 210 - selector->ArrowButton->Width);
    std::vector<std::string> items;
    for (TGui_Node* item = selector->GetMenu()->FirstChild; item; item = item->NextSibling) {
        items.push_back(item->GetName());
        // Entries that are not tools, such as separators, are not found by name and are passed
        // over here.
        if (Tools().FindToolByName(item->GetName())) EXPECT_TRUE(item->IsEnabled()) << item->GetName();
    }
    std::vector<std::string> paint;
    // A null entry in a tool list stands for a separator, and its menu item is named "-".
    // Comparing with the whole list therefore checks the separators' places as well as the tools'
    // order.
    for (KVX_Tool* t : *Tools().PaintTools) paint.push_back(t ? t->GetName() : "-");
    EXPECT_EQ(items, paint);
    EXPECT_STREQ(selector->ValueButton->GetName(), "Options Tool");
    EXPECT_NE(dynamic_cast<TGui_Separator*>(selector->NextSibling), nullptr);

    // A remembered index out of range is forgotten and the first entry shown.
    Tools().PaintTools->CursorIndex = 99;
    Window().BuildToolOptions(Window().ToolWindow, false);
    selector = static_cast<TGui_DropDownBox*>(Window().ToolWindow->FirstChild);
    EXPECT_EQ(Tools().PaintTools->GetSelectedIndex(), -1);
    // The tool added above is still the current one, yet the selector goes by the list's
    // remembered index. Once that is reset to -1, it shows the list's first entry.
    EXPECT_STREQ(selector->ValueButton->GetName(), (*Tools().PaintTools)[0]->GetName());
    // The tool is a local object and must not stay in lists that outlive this test. Taking it out
    // while it is still current also sets up the next case, a current tool that no list contains.
    Tools().PaintTools->Remove(&tool);
    Tools().UtilityTools->Remove(&tool);

    // A tool of no list: the selector is hidden, still named, with no separator under it.
    Window().BuildToolOptions(Window().ToolWindow, false);
    selector = static_cast<TGui_DropDownBox*>(Window().ToolWindow->FirstChild);
    EXPECT_FALSE(selector->Visible);
    EXPECT_STREQ(selector->GetName(), "Tool");
    EXPECT_STREQ(selector->ValueButton->GetName(), "");
    EXPECT_EQ(selector->NextSibling, nullptr);
    Tools().CurrentTool = nullptr;
}

// The item of a list entry, as the tool menus carry it.
TGui_Node* ItemOf(TGui_Menu* menu, const KVX_Tool* tool)
{
    // Items are matched by name and the first match is returned. The conversion to std::string
    // makes this a comparison of the text and not of two pointers. A null tool or an unknown name
    // gives null.
    for (TGui_Node* item = menu->FirstChild; item; item = item->NextSibling)
        if (tool && std::string(item->GetName()) == tool->GetName()) return item;
    return nullptr;
}

bool RunItem(TGui_Node* item)
{
    // Works on a copy of the template, so the menu item stays as it was and can be run again. The
    // handler is called directly, without the queue, which lets the caller see its return value.
    WEMEvent event(*item->ClickTemplate);
    return event.Handler(&event);
}

TEST_F(ToolOptionPanelTest, EachGroupsChoiceMakesItsToolCurrentAndPostsItsFollowUps)
{
    OptionsTool deformer, transformer;
    // The tools are added before the menus are filled, because a menu gets its items from the list
    // as it stands at that moment.
    Tools().AddTool(&deformer, Tools().DeformationTools);
    Tools().AddTool(&transformer, Tools().TransformationTools);
    TGui_Menu* transformations = TGui_CreateMenu(&Window());
    Window().FillToolMenu(transformations, Tools().TransformationTools);
    TGui_Menu* navigation = TGui_CreateMenu(&Window());
    Window().FillToolMenu(navigation, Tools().NavigateTransformTools);
    Window().RebuildToolMenus();
    KVX_Tool* weld = (*Tools().UtilityTools)[0];
    KVX_Tool* paintBrush = (*Tools().PaintTools)[0];
    // After the separators: the item's index counts them, the tool manager does not.
    KVX_Tool* picker = Tools().ColorGrabber;
    KVX_Tool* scale = (*Tools().NavigateTransformTools)[6];

    // Choosing a deformer must ask for a different work mode than this one. The events are only
    // collected and never processed, so the mode stays at 3 for all cases.
    Engine.App->ToolMode = 3;
    const struct {
        TGui_Menu* Menu;
        KVX_Tool* Tool;
        std::vector<int32_t> FollowUps; // after the tool manager's own 12014 and 12015
        int Mode;                       // the work mode the 12002 asks for (0: none)
    } cases[] = {
        {Window().PaintToolsMenu, paintBrush, {12015, 12002}, 3},
        {Window().PaintToolsMenu, picker, {12015, 12002}, 3},
        {Window().DeformationToolsMenu, &deformer, {12002, 12015}, 1},
        {Window().UtilityToolsMenu, weld, {}, 0},
        {transformations, &transformer, {}, 0},
        {navigation, scale, {}, 0},
    };
    for (const auto& c : cases) {
        ClearEventQueues();
        TGui_Node* item = ItemOf(c.Menu, c.Tool);
        ASSERT_NE(item, nullptr) << c.Tool->GetName();
        EXPECT_TRUE(RunItem(item)) << c.Tool->GetName();
        EXPECT_EQ(Tools().GetCurrentTool(), c.Tool) << c.Tool->GetName();
        std::vector<int32_t> queued;
        int mode = 0;
        // Events are taken off one by one because the check needs the parameter of the 12002 as
        // well as the IDs. Where no such event was posted, the mode stays 0.
        while (std::unique_ptr<WEMEvent> e = PopEvent()) {
            queued.push_back(e->ID);
            if (e->ID == 12002) mode = e->IntParameters[0];
        }
        // The tool manager's own refreshes, then the group's follow-ups.
        ASSERT_GE(queued.size(), 2 + c.FollowUps.size()) << c.Tool->GetName();
        // Counted back from the end, since other events may come first. For the paint brush the
        // queue ends in 12014, 12015, 12015, 12002: the last two are its follow-ups and the two
        // before them are the manager's own. The size check above keeps these iterators inside the
        // list.
        const std::vector<int32_t> own(queued.end() - std::ptrdiff_t(c.FollowUps.size()) - 2,
                                       queued.end() - std::ptrdiff_t(c.FollowUps.size()));
        EXPECT_EQ(own, (std::vector<int32_t>{12014, 12015})) << c.Tool->GetName();
        EXPECT_EQ(std::vector<int32_t>(queued.end() - std::ptrdiff_t(c.FollowUps.size()), queued.end()), c.FollowUps)
            << c.Tool->GetName();
        EXPECT_EQ(mode, c.Mode) << c.Tool->GetName();
    }

    // The current navigator chosen again: back to the previous tool instead.
    UseTool(*Tools().RotateView);
    ClearEventQueues();
    EXPECT_TRUE(RunItem(ItemOf(navigation, Tools().RotateView)));
    // The whole queue is compared here, so neither the manager's refreshes nor any follow-up may
    // appear beside the 1032.
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{1032});
    // A disabled tool is refused: nothing changes and nothing follows.
    UseTool(*paintBrush);
    ClearEventQueues();
    KVX_Tool* selectionPicker = (*Tools().SelectionTools)[0];
    selectionPicker->SetEnabled(false);
    // The tool was disabled after its menu had been filled, so the item is still there and the
    // refusal comes from the handler, which returns false.
    EXPECT_FALSE(RunItem(ItemOf(Window().SelectionToolsMenu, selectionPicker)));
    // The tool belongs to the manager's list and not to this test, so it is switched back on.
    selectionPicker->SetEnabled(true);
    EXPECT_EQ(Tools().GetCurrentTool(), paintBrush);
    EXPECT_TRUE(TakeQueuedEventIDs().empty());

    // An item aimed at something else than a main window is an internal error.
    WEMEvent stray(*ItemOf(Window().PaintToolsMenu, paintBrush)->ClickTemplate);
    // The ID is that of a real object, but of a tool and not of a main window. The handler must
    // therefore check the type of what it finds, not merely that something was found.
    stray.TargetObjectID = paintBrush->GetID();
    TWEMFileErrorScope quiet;
    EXPECT_THROW(stray.Handler(&stray), std::logic_error);

    Tools().DeformationTools->Remove(&deformer);
    Tools().TransformationTools->Remove(&transformer);
    // The manager remembers tools in three places, and after these choices any of them may point
    // to one of the local tools, so all three are cleared.
    Tools().CurrentTool = Tools().PreviousTool = Tools().LastNonNavigatorTool = nullptr;
}

TEST_F(ToolOptionPanelTest, ChoosingADeformerMarksTheSelectionStaleAndLeavesAMorphingWorkModeAlone)
{
    OptionsTool deformer;
    Tools().AddTool(&deformer, Tools().DeformationTools);
    Window().RebuildToolMenus();
    Engine.App->ToolMode = 1;
    // The lists are built first so that there is something to become stale: without a valid state
    // beforehand, the check after the choice would prove nothing.
    Mesh()->BuildSelectionLists();
    ASSERT_TRUE(Mesh()->AreSelectionListsValid());
    ClearEventQueues();
    EXPECT_TRUE(RunItem(ItemOf(Window().DeformationToolsMenu, &deformer)));
    EXPECT_FALSE(Mesh()->AreSelectionListsValid());
    const std::vector<int32_t> queued = TakeQueuedEventIDs();
    ASSERT_GE(queued.size(), 3u);
    // The work mode already is the one a deformer asks for, so no 12002 is posted. What remains is
    // the manager's 12014 and 12015 and the group's own 12015; a mode change would show up before
    // the last one.
    EXPECT_EQ(std::vector<int32_t>(queued.end() - 3, queued.end()), (std::vector<int32_t>{12014, 12015, 12015}));
    Tools().DeformationTools->Remove(&deformer);
    Tools().CurrentTool = Tools().PreviousTool = Tools().LastNonNavigatorTool = nullptr;
}

// ==== the fixed panels ====

std::vector<TGui_CollapsiblePanel*> Panels(TGui_Node* window)
{
    // Collects the collapsible panels among the window's direct children, in order, and passes
    // over the selector, the option controls and the separators that share the window with them.
    std::vector<TGui_CollapsiblePanel*> out;
    for (TGui_Node* child = window->FirstChild; child; child = child->NextSibling)
        if (auto* panel = dynamic_cast<TGui_CollapsiblePanel*>(child)) out.push_back(panel);
    return out;
}

std::vector<std::string> Titles(TGui_Node* window)
{
    std::vector<std::string> out;
    for (TGui_CollapsiblePanel* panel : Panels(window)) out.push_back(panel->Title->GetName());
    return out;
}

// Every text of the check boxes, separators and labels inside a panel, in tree order.
void Texts(TGui_Node* node, std::vector<std::string>& out)
{
    // Goes depth first and records a node before its children, so a heading comes before the boxes
    // below it. The tests rely on this order when they compare whole sequences.
    for (TGui_Node* child = node->FirstChild; child; child = child->NextSibling) {
        if (dynamic_cast<TGui_CheckBox*>(child) || dynamic_cast<TGui_Separator*>(child) ||
            dynamic_cast<TGui_Text*>(child))
            out.push_back(child->GetName());
        Texts(child, out);
    }
}

TGui_CheckBox* Box(TGui_Node* node, const std::string& text)
{
    // Searches depth first and returns the first check box with exactly this text, or null. The
    // search should start at the right panel, since the same text may also occur elsewhere in the
    // window.
    for (TGui_Node* child = node->FirstChild; child; child = child->NextSibling) {
        if (auto* box = dynamic_cast<TGui_CheckBox*>(child); box && text == box->GetName()) return box;
        if (TGui_CheckBox* inner = Box(child, text)) return inner;
    }
    return nullptr;
}

// The push buttons under node (check boxes are buttons too, and left out), in tree order.
void CollectPlainButtons(TGui_Node* node, std::vector<TGui_Button*>& out)
{
    // The list is passed by reference so that all levels of the recursion append to the same one;
    // PlainButtons wraps this and returns the result.
    for (TGui_Node* child = node->FirstChild; child; child = child->NextSibling) {
        if (auto* b = dynamic_cast<TGui_Button*>(child); b && !dynamic_cast<TGui_CheckBox*>(child)) out.push_back(b);
        CollectPlainButtons(child, out);
    }
}

std::vector<TGui_Button*> PlainButtons(TGui_Node* node)
{
    std::vector<TGui_Button*> out;
    CollectPlainButtons(node, out);
    return out;
}

TEST_F(ToolOptionPanelTest, ThePanelsFollowTheToolAndOpenAsTheGuiRemembers)
{
    UseTool(*(*Tools().PaintTools)[0]);
    Window().RefreshToolWindow();
    TGui_Node* window = Window().ToolWindow;
    EXPECT_EQ(Titles(window), (std::vector<std::string>{"Brush Control", "Paint Channels", "Mirror and Symmetry",
                                                        "Tablet", "Mouse Wheel"}));
    std::vector<TGui_CollapsiblePanel*> panels = Panels(window);
    // Brush Control open, the others collapsed, as the GUI object starts.
    const std::vector<bool> collapsed{false, true, true, true, true};
    for (size_t i = 0; i < panels.size(); ++i) {
        EXPECT_EQ(panels[i]->Collapsed, collapsed[i]) << i;
        EXPECT_EQ(panels[i]->Width, window->Width - 2 * window->HorizontalPadding) << i;
    }
    // The window remembers its panels by ID and not by pointer. A refresh replaces the panels, and
    // an ID whose object is gone can be looked up and found missing.
    const KVX_MainWindow::FixedPanelControls& kept = Window().FixedPanels;
    EXPECT_EQ(kept.BrushControl, panels[0]->GetID());
    EXPECT_EQ(kept.PaintChannels, panels[1]->GetID());
    EXPECT_EQ(kept.MirrorAndSymmetry, panels[2]->GetID());
    EXPECT_EQ(kept.Tablet, panels[3]->GetID());
    EXPECT_EQ(kept.MouseWheel, panels[4]->GetID());
    EXPECT_NE(GetThingyAs<TGui_Gauge>(kept.FalloffGauge), nullptr);
    EXPECT_NE(GetThingyAs<TGui_Gauge>(kept.CutoffGauge), nullptr);

    // The paint brush's Brush Control: the Select row, the brush switches and the culling.
    std::vector<std::string> texts;
    Texts(panels[0], texts);
    for (const char* text : {"Vertices", "Polygons", "Anti-Alias", "Lock Alpha Mask", "Fade By Angle", "Per Vertex"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    // Columns: x0 and x0 + half of the inner node.
    TGui_CheckBox* horizontally = Box(panels[2], "Horizontally");
    TGui_CheckBox* vertically = Box(panels[2], "Vertically");
    ASSERT_TRUE(horizontally && vertically);
    EXPECT_EQ(horizontally->X, 4);
    // The boxes stand in two columns, the second half the parent's width to the right of the
    // first: with a parent 200 wide, the positions are 4 and 104.
    EXPECT_EQ(vertically->X, 4 + horizontally->Parent->Width / 2);
    EXPECT_EQ(Box(panels[1], "Bump")->Y, Box(panels[1], "Color")->Y + 16);
    EXPECT_EQ(Box(panels[0], "Vertices")->BoolBinding->ID, 2066);

    // The Brush Control panel collapsed by its title bar stays collapsed for a navigator,
    // whose panel holds only the Select row and the Navigation section.
    panels[0]->ToggleButton->OnClick(1, 1);
    EXPECT_TRUE(panels[0]->Collapsed);
    // Events left by the click are run before the window is rebuilt, so the refresh starts from
    // the state the click led to.
    KVX_ProcessEvents();
    UseTool(*Tools().RotateView);
    Window().RefreshToolWindow();
    EXPECT_EQ(Titles(window),
              (std::vector<std::string>{"Brush Control", "Mirror and Symmetry", "Tablet", "Mouse Wheel"}));
    // The refresh has made new panels, so the pointers collected earlier no longer describe the
    // window and are fetched again.
    panels = Panels(window);
    EXPECT_TRUE(panels[0]->Collapsed);
    // A panel that was not made for this tool has the ID 0, so nothing is left over from the paint
    // brush's window.
    EXPECT_EQ(Window().FixedPanels.PaintChannels, 0u);
    texts.clear();
    Texts(panels[0], texts);
    // The complete list is compared, not just searched as for the paint brush, so any brush switch
    // left in a navigator's panel would fail the test.
    EXPECT_EQ(texts, (std::vector<std::string>{"Select", "Vertices", "Polygons", "Navigation", "Auto-Center"}));
    EXPECT_TRUE(Box(panels[0], "Auto-Center")->IsEnabled());
    UseTool(*Tools().MoveView);
    Window().RefreshToolWindow();
    // The box is still there for this navigator, but disabled: the tool decides whether the switch
    // can be used, not whether it is shown.
    EXPECT_FALSE(Box(Panels(window)[0], "Auto-Center")->IsEnabled());

    // The mirror switches follow the tool's permission, the symmetry ones its awareness.
    OptionsTool plain;
    UseTool(plain);
    Window().RefreshToolWindow();
    // This tool gets no Paint Channels panel, so Mirror and Symmetry is the second panel and has
    // the index 1.
    EXPECT_FALSE(Box(Panels(window)[1], "Horizontally")->IsEnabled());
    EXPECT_FALSE(Box(Panels(window)[1], "Use Symmetry")->IsEnabled());
    // The flags are changed on the tool already in use. The panel takes them in when it is built,
    // so another refresh is needed before the boxes change.
    plain.BehaviourFlags |= KVX_Tool::MirrorPaintingAllowed | KVX_Tool::SymmetryAware;
    Window().RefreshToolWindow();
    EXPECT_TRUE(Box(Panels(window)[1], "Horizontally")->IsEnabled());
    EXPECT_TRUE(Box(Panels(window)[1], "Use Symmetry")->IsEnabled());
    EXPECT_FALSE(Box(Panels(window)[1], "Left To Right Symmetry")->IsEnabled()) << "symmetry is off";
    Tools().CurrentTool = nullptr;
}

TEST_F(ToolOptionPanelTest, DeformersAndChiselsGetTheDeformerSectionAndTheMorphSideCopyButtons)
{
    KVX_Tool* deformer = nullptr;
    KVX_Tool* chisel = nullptr;
    // Takes the first deformer and the first chisel of the list. Null separators do no harm here,
    // as a dynamic_cast of null gives null.
    for (KVX_Tool* tool : *Tools().DeformationTools) {
        if (!deformer && dynamic_cast<KVX_Deformer*>(tool)) deformer = tool;
        if (!chisel && dynamic_cast<KVX_Chisel*>(tool)) chisel = tool;
    }
    ASSERT_NE(deformer, nullptr) << "no deformer is built";
    ASSERT_NE(chisel, nullptr) << "no chisel is built";
    for (KVX_Tool* sculptor : {deformer, chisel}) {
        SCOPED_TRACE(sculptor->GetName());
        // The flags are switched on by the test, so the section and the buttons can be checked
        // whichever tool was found first.
        sculptor->BehaviourFlags |= KVX_Tool::OffersAxisLocks | KVX_Tool::SymmetryAware;
        UseTool(*sculptor);
        Window().RefreshToolWindow();
        const std::vector<TGui_CollapsiblePanel*> panels = Panels(Window().ToolWindow);
        ASSERT_EQ(panels.size(), 4u);
        std::vector<std::string> texts;
        Texts(panels[0], texts);
        const std::vector<std::string> section{"Deformer", "Lock", "X", "Y", "Z", "Snap To Closest Vertex"};
        // Requires these six texts to follow one another without a gap, wherever the section
        // stands among the panel's other texts.
        EXPECT_NE(std::search(texts.begin(), texts.end(), section.begin(), section.end()), texts.end());
        EXPECT_EQ(Box(panels[0], "Y")->BoolBinding->ID, 2026);
        // The three axis boxes divide what the row has left after 64: in a row 214 wide each is 50
        // from the next.
        EXPECT_EQ(Box(panels[0], "Y")->X - Box(panels[0], "X")->X, (Box(panels[0], "X")->Parent->Width - 64) / 3);
        EXPECT_EQ(Box(panels[0], "Snap To Closest Vertex")->IsEnabled(), sculptor->SupportsSnapToClosestVertex());

        std::vector<TGui_Button*> buttons = PlainButtons(panels[1]);
        ASSERT_EQ(buttons.size(), 3u);
        EXPECT_STREQ(buttons[0]->GetName(), "Right To Left");
        EXPECT_EQ(buttons[0]->ClickTemplate->ID, 0);
        EXPECT_EQ(buttons[0]->ClickTemplate->Handler, &MirrorMorphCommand);
        EXPECT_EQ(buttons[1]->ClickTemplate->ID, 1);
        EXPECT_EQ(buttons[2]->ClickTemplate->ID, 5006);
        // The third button spans the two above it and the gap of 8 between them: with buttons 50
        // wide that is 2 * 58 - 8 = 108.
        EXPECT_EQ(buttons[2]->Width, 2 * (buttons[0]->Width + 8) - 8);
        sculptor->BehaviourFlags &= ~KVX_Tool::SymmetryAware;
        Window().RefreshToolWindow();
        buttons = PlainButtons(Panels(Window().ToolWindow)[1]);
        ASSERT_EQ(buttons.size(), 3u);
        // Without symmetry awareness only the copy from right to left stays available. The other
        // two buttons are still made, so the count of three holds in both states.
        EXPECT_TRUE(buttons[0]->IsEnabled());
        EXPECT_FALSE(buttons[1]->IsEnabled());
        EXPECT_FALSE(buttons[2]->IsEnabled());
    }
    Tools().CurrentTool = nullptr;
}

TEST_F(ToolOptionPanelTest, ASelectionBrushGetsExtraSoftAndTheSelectionSideCopyButtons)
{
    KVX_Tool* brush = nullptr;
    for (KVX_Tool* tool : *Tools().SelectionTools)
        if (!brush && KVX_ToolManager::BrushesSelections(tool) && tool->ShowsBrushOptions()) brush = tool;
    ASSERT_NE(brush, nullptr) << "no selection brush shows brush options";
    // The brush belongs to the manager and is used beyond this test, so its flags are saved here
    // and put back at the end.
    const uint32_t flags = brush->BehaviourFlags;
    // Both flags are cleared so that the disabled state is seen first, whatever this brush offers
    // by itself.
    brush->BehaviourFlags &= ~(KVX_Tool::OffersExtraSoft | KVX_Tool::SymmetryAware);
    UseTool(*brush);
    Window().RefreshToolWindow();
    std::vector<TGui_CollapsiblePanel*> panels = Panels(Window().ToolWindow);
    ASSERT_GE(panels.size(), 2u);
    TGui_CheckBox* soft = Box(panels[0], "Extra Soft");
    ASSERT_NE(soft, nullptr);
    EXPECT_EQ(soft->BoolBinding->ID, 2038);
    // A brush that does not offer the option still gets the box, disabled, instead of a panel
    // without it.
    EXPECT_FALSE(soft->IsEnabled());

    std::vector<TGui_Button*> buttons = PlainButtons(panels[1]);
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0]->ClickTemplate->Handler, &KVX_SelectionBrush::MirrorSelectionCallback);
    EXPECT_EQ(buttons[0]->ClickTemplate->ID, 0);
    EXPECT_EQ(buttons[1]->ClickTemplate->ID, 1);
    // This differs from the sculpting tools, whose second button is disabled without symmetry
    // awareness. Here only the third button, with command 6006, depends on it.
    EXPECT_TRUE(buttons[1]->IsEnabled()) << "a selection copies from the left without symmetry";
    EXPECT_EQ(buttons[2]->ClickTemplate->ID, 6006);
    EXPECT_FALSE(buttons[2]->IsEnabled());

    brush->BehaviourFlags |= KVX_Tool::OffersExtraSoft | KVX_Tool::SymmetryAware;
    Window().RefreshToolWindow();
    panels = Panels(Window().ToolWindow);
    EXPECT_TRUE(Box(panels[0], "Extra Soft")->IsEnabled());
    buttons = PlainButtons(panels[1]);
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_TRUE(buttons[2]->IsEnabled());
    brush->BehaviourFlags = flags;
    Tools().CurrentTool = nullptr;
}

TEST_F(ToolOptionPanelTest, WithoutATabletTheTabletPanelIsDisabledWithThisPlatformsHint)
{
    // The rest of the test holds only on a machine without a tablet, so it stops here if one is
    // found.
    ASSERT_FALSE(IsTabletAvailable()) << "the test machine has no tablet";
    UseTool(*Tools().RotateView);
    Window().RefreshToolWindow();
    TGui_CollapsiblePanel* tablet = GetThingyAs<TGui_CollapsiblePanel>(Window().FixedPanels.Tablet);
    ASSERT_NE(tablet, nullptr);
    EXPECT_FALSE(tablet->IsEnabled());
    EXPECT_STREQ(tablet->GetDescription(), NoTabletHint());
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // hint begins and leaves its ending free.
    EXPECT_EQ(std::string(tablet->GetDescription()).rfind("No pen was found through the X input extension", 0), 0u)
        << "nothing needs installing on Linux";
    TGui_CheckBox* size = Box(tablet, "Size");
    ASSERT_NE(size, nullptr);
    EXPECT_FALSE(size->IsEnabled());
    EXPECT_EQ(size->BoolBinding->ID, 2046);
}

TEST_F(ToolOptionPanelTest, TheToolPageShowsTheCurrentToolsIconOnItsTab)
{
    // Room for 20 by 20 pixels of four bytes, 1600 in all. Only the identity of the texture is
    // compared below, so the picture's content does not matter.
    auto* pixels = static_cast<unsigned char*>(MemAlloc(20 * 20 * 4));
    AddTexture("ToolPageIcon", pixels, 20, 20, true);
    // The icon is set before the tool is chosen, because the tab picks it up when the events of
    // that choice are processed.
    Tools().RotateView->IconTexture = FindTexture("ToolPageIcon");
    UseTool(*Tools().RotateView);
    KVX_ProcessEvents(); // 1008 and 12015: the tab and the page follow the tool
    EXPECT_EQ(Window().TabButtons[0]->FirstChild->GetIcon(), FindTexture("ToolPageIcon"));
    EXPECT_EQ(Window().CurrentTab, KVX_MainWindow::ToolWindowPage);
    EXPECT_NE(std::string(Window().ToolWindow->GetDescription()).find("Click and drag"), std::string::npos);
    // The tool is the manager's own, so it is detached from the texture made for this test.
    Tools().RotateView->IconTexture = nullptr;
}

} // namespace
