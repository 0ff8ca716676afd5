/*
 * Checks how tools build, order, find, grey and store their options, using a brush, a navigator, a
 * plain tool and a small local subclass. A rebuild asks the tool's virtual queries which groups it
 * wants, adds the tool's own options among them, and leaves a list that the tests read by index,
 * name or bound address. Options hold pointers to the bytes and floats they edit, so addresses are
 * compared as well as values. Changes are written first and reported to the tool afterwards; the
 * events this posts are read back through a call that also empties the queue.
 */
#include "tools/KVX_Parameter.h"

#include "ToolTestScene.h"
#include "foundation/TWEMLanguage.h"
#include "tools/KVX_Brush.h"
#include "tools/KVX_Navigator.h"
#include "tools/KVX_Tool.h"

#include <string>
#include <vector>

namespace {

// Gives the specs a non-null handler with a known address; the tests compare the stored pointer
// with it and never call it themselves.
bool PressedHandler(WEMEvent*)
{
    return true;
}

bool ChoiceHandler(WEMEvent*)
{
    return true;
}

// A tool with the Direction group, one option of its own and (when asked) the deformers'
// axis locks and vertex snapping.
class OptionTool : public KVX_Tool {
public:
    // Stays true even when Directions is false, so tests that drop the group vary
    // ShowsDirectionOptions alone.
    bool DirectionOptionsEnabled() const override { return true; }
    bool ShowsDirectionOptions() const override { return Directions; }
    // When false, the Depth box keeps its place as the group's third child but is made disabled.
    bool HasDepthDirection() const override { return DepthBox; }
    bool SupportsSnapToClosestVertex() const override { return Snaps; }
    // The check box binds to this object's own byte. In the finished list it stands after the
    // Direction group and before the axis locks and vertex snapping.
    void CreateParameters() override { AddCheckBoxParameter("Own", "Own help", &Own); }

    bool Directions = true;
    bool DepthBox = true;
    bool Snaps = false;
    unsigned char Own = 0;
};

// Comparing the whole list checks count and order together. An option made with a null name
// reports an empty string, so building a std::string from it works and headings appear as "" in
// the expected lists.
std::vector<std::string> Names(const KVX_Tool& tool)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < tool.GetParameterCount(); ++i) names.push_back(tool.GetParameter(i)->GetName());
    return names;
}

} // namespace

class ToolOptionsTest : public ToolTestScene {};

TEST_F(ToolOptionsTest, BrushOptionsArePercentSlidersThatReshapeTheTip)
{
    KVX_Brush brush;
    brush.RebuildParameters();
    // Has to stop the test on failure, because the loop below dereferences the first three
    // options.
    ASSERT_EQ(Names(brush), (std::vector<std::string>{"Size", "Strength", "Hardness"}));
    struct Expected {
        // Compared as an address: each slider must edit the brush's own storage, not a copy of the
        // number.
        const void* Value;
        float Min, Max, DisplayMin, DisplayMax;
        unsigned char Quadratic;
    };
    // The display limits are the stored ones times 100, so a size of 0.001 shows as 0.1 and 1.0 as
    // 100. Only the size slider has the quadratic response.
    const Expected expected[] = {
        {brush.GetSizePtr(), 0.001f, 1.0f, 0.1f, 100.0f, 1},
        {brush.GetStrengthPtr(), 0.01f, 1.0f, 1.0f, 100.0f, 0},
        {brush.GetHardnessPtr(), 0.0f, 1.0f, 0.0f, 100.0f, 0},
    };
    for (size_t i = 0; i < 3; ++i) {
        const KVX_Parameter& option = *brush.GetParameter(i);
        EXPECT_EQ(option.Kind, KVX_Parameter::Slider);
        EXPECT_EQ(option.Value, expected[i].Value);
        EXPECT_EQ(option.Owner, &brush);
        EXPECT_EQ(option.ShowAsPercent, 1);
        EXPECT_EQ(option.ReshapeBrushAfterChange, 1);
        EXPECT_EQ(option.QuadraticResponse, expected[i].Quadratic);
        EXPECT_EQ(option.IntValue, -1);
        EXPECT_FLOAT_EQ(option.GetMin(), expected[i].Min);
        EXPECT_FLOAT_EQ(option.GetMax(), expected[i].Max);
        EXPECT_FLOAT_EQ(option.GetDisplayMin(), expected[i].DisplayMin);
        EXPECT_FLOAT_EQ(option.GetDisplayMax(), expected[i].DisplayMax);
    }
    EXPECT_TRUE(brush.HasSizeParameter() && brush.HasStrengthParameter() && brush.HasHardnessParameter());
    EXPECT_FALSE(brush.HasDensityParameter());
    EXPECT_EQ(brush.GetSizeParameter(), brush.GetParameter(0));
    // The brush still has a spacing value, but no slider for it, so the lookup gives null and
    // callers must check for that.
    EXPECT_EQ(brush.GetSpacingParameter(), nullptr);
    EXPECT_STREQ(brush.GetParameter(0)->GetDescription(), UIText(111));
}

TEST_F(ToolOptionsTest, RowsKeepTheirButtonsInPlaceAndLeaveOutTheOnesWithoutHandlers)
{
    KVX_Tool tool;
    // The middle spec has no handler. Its slot must stay null, with Third still at index 2 and not
    // moved up to index 1.
    const KVX_ButtonSpec buttons[3] = {
        {"First", "one", PressedHandler, 101},
        {"Second", "two", nullptr, 102},
        {"Third", "three", PressedHandler, 103},
    };
    KVX_Parameter* row = tool.AddButtonRow("Row", "row help", buttons);
    EXPECT_EQ(row->Kind, KVX_Parameter::ButtonRow);
    EXPECT_EQ(row->IntValue, 0);
    // The row carries no handler of its own; each button keeps the one from its spec.
    EXPECT_EQ(row->Handler, nullptr);
    ASSERT_NE(row->Children[0], nullptr);
    EXPECT_EQ(row->Children[1], nullptr);
    ASSERT_NE(row->Children[2], nullptr);
    EXPECT_EQ(row->Children[2]->IntValue, 103);
    EXPECT_EQ(row->Children[2]->Handler, &PressedHandler);
    EXPECT_EQ(row->Children[2]->Parent, row);
    EXPECT_STREQ(row->Children[0]->GetName(), "First");

    // The first button is made even without a handler.
    const KVX_ButtonSpec lone[3] = {{"Only", nullptr, nullptr, 7}, {}, {}};
    KVX_Parameter* single = tool.AddButtonRow("Lone", nullptr, lone);
    EXPECT_NE(single->Children[0], nullptr);
    // Empty specs leave null slots, so code that walks a row's children must test each one.
    EXPECT_EQ(single->Children[1], nullptr);
    EXPECT_EQ(single->Children[2], nullptr);

    KVX_Parameter* button = tool.AddButtonParameter("Go", "go help", PressedHandler, 4711);
    EXPECT_EQ(button->Kind, KVX_Parameter::PushButton);
    EXPECT_EQ(button->IntValue, 4711);
    // Children are not entries of the list.
    EXPECT_EQ(tool.GetParameterCount(), 3u);

    unsigned char a = 0, b = 1, c = 0;
    const KVX_CheckBoxSpec boxes[3] = {{"A", nullptr, &a}, {"B", nullptr, &b}, {"C", nullptr, &c}};
    KVX_Parameter* group = tool.AddCheckBoxGroup("Group", nullptr, boxes);
    EXPECT_EQ(group->Kind, KVX_Parameter::CheckBoxGroup);
    // The group itself edits nothing; the bound bytes belong to its children.
    EXPECT_EQ(group->Value, nullptr);
    for (int i = 0; i < 3; ++i) {
        // The children have the same Kind as the group that holds them, so Kind alone cannot tell
        // a box from its group.
        EXPECT_EQ(group->Children[i]->Kind, KVX_Parameter::CheckBoxGroup);
        EXPECT_EQ(group->Children[i]->Value, boxes[i].Value);
    }
    KVX_Parameter* heading = tool.AddHeading(nullptr, nullptr);
    EXPECT_EQ(heading->Kind, KVX_Parameter::Heading);
    EXPECT_STREQ(heading->GetName(), "");

    // Deleting the options deletes their children: no id finds them any more.
    const uint32_t child = group->Children[1]->GetID();
    // The child's id was read before this call, since the object is gone afterwards. Looking the
    // id up is a way to ask about the child without touching freed memory.
    tool.ClearParameters();
    EXPECT_EQ(tool.GetParameterCount(), 0u);
    EXPECT_EQ(GetThingyByID(child), nullptr);
}

TEST_F(ToolOptionsTest, ChoicesGoRightAfterTheDirectionGroupWhenAsked)
{
    OptionTool directed;
    directed.RebuildParameters();
    // Counts entries of the list, not the boxes inside the group, which makes it the index just
    // behind the Direction group.
    EXPECT_EQ(directed.DirectionParameterCount, 2); // the group and its heading
    // The last argument selects the place: true inserts behind the Direction entries, here at
    // index 2 and so before Own, while false appends to the end.
    directed.AddChoiceParameter("Type", "type help", ChoiceHandler, true);
    directed.AddChoiceParameter("Last", nullptr, ChoiceHandler, false);
    EXPECT_EQ(Names(directed), (std::vector<std::string>{"Direction", "", "Type", "Own", "Last"}));
    EXPECT_EQ(directed.GetParameter(2)->Kind, KVX_Parameter::Choice);
    EXPECT_EQ(directed.GetParameter(2)->Handler, &ChoiceHandler);

    OptionTool plain;
    plain.Directions = false;
    plain.RebuildParameters();
    EXPECT_EQ(plain.DirectionParameterCount, 0);
    // With no Direction entries the same request inserts at index 0, still ahead of Own.
    plain.AddChoiceParameter("Type", nullptr, ChoiceHandler, true);
    EXPECT_EQ(Names(plain), (std::vector<std::string>{"Type", "Own"}));
}

TEST_F(ToolOptionsTest, NamesAreFoundExactlyByHotkeysAndWithoutCaseByPresets)
{
    KVX_Brush brush;
    brush.RebuildParameters();
    EXPECT_EQ(brush.FindParameterByName("Size"), brush.GetParameter(0));
    EXPECT_EQ(brush.FindParameterByName("size"), nullptr);
    EXPECT_EQ(brush.FindParameterByName("Siz"), nullptr);
    EXPECT_EQ(brush.FindParameterByNameNoCase("size"), brush.GetParameter(0));
    EXPECT_EQ(brush.FindParameterByNameNoCase("HARDNESS"), brush.GetParameter(2));
    // A null name is a valid question with the answer null.
    EXPECT_EQ(brush.FindParameterByNameNoCase(nullptr), nullptr);
    EXPECT_EQ(brush.FindParameterForValue(brush.GetHardnessPtr()), brush.GetParameter(2));

    // Removal drops the first option bound to the address and keeps the others in order.
    float spare = 0.0f;
    // Binds a second slider to the strength address, so that the removal below has two candidates.
    // The list is then Size, Strength, Hardness, Spare, Other; Strength goes as the first match
    // and Spare stays.
    brush.AddSliderParameter("Spare", nullptr, brush.GetStrengthPtr(), 0.0f, 1.0f);
    brush.AddSliderParameter("Other", nullptr, &spare, 0.0f, 1.0f);
    brush.RemoveParameter(brush.GetStrengthPtr());
    EXPECT_EQ(Names(brush), (std::vector<std::string>{"Size", "Hardness", "Spare", "Other"}));
    // No option is bound to this address, so the call leaves all four entries alone.
    brush.RemoveParameter(&brush);
    EXPECT_EQ(brush.GetParameterCount(), 4u);
    // A name with the catalogue's forbidden characters is stored cleaned.
    EXPECT_STREQ(brush.AddHeading("a/b:c%d\\e", nullptr)->GetName(), "a_b_c_d_e");
}

TEST_F(ToolOptionsTest, OneDirectionAlwaysStaysOnAndEveryChangePostsTheRefresh)
{
    OptionTool tool;
    tool.RebuildParameters();
    tool.Horizontal = 1, tool.Vertical = 0, tool.Depth = 0;
    tool.Horizontal = 0;
    // The byte is already 0 when the tool is told. With Vertical and Depth off as well, the tool
    // sets the reported direction back to 1, and it posts the refresh even though the value ends
    // where it began.
    tool.OnValueChanged(&tool.Horizontal);
    EXPECT_EQ(tool.Horizontal, 1);
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12015});
    tool.Vertical = 1;
    tool.OnValueChanged(&tool.Vertical);
    tool.Horizontal = 0;
    // Reporting through the option has the same effect as reporting the address of its value. This
    // is the second change since the queue was last emptied, hence two events below.
    tool.OnParameterChanged(tool.GetParameter(0)->Children[0].get());
    EXPECT_EQ(tool.Horizontal, 0); // Vertical is still on
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{12015, 12015}));
    // Any other option changes nothing and posts nothing.
    tool.OnValueChanged(&tool.Own);
    tool.OnValueChanged(nullptr);
    EXPECT_TRUE(TakeQueuedEventIDs().empty());
}

TEST_F(ToolOptionsTest, OptionsGreyWithTheirGroupTheirConditionAndUnderDepth)
{
    OptionTool tool;
    // Set before the rebuild, because the Depth box's Enabled is already expected to be 0 straight
    // after it.
    tool.DepthBox = false;
    tool.RebuildParameters();
    KVX_Parameter& group = *tool.GetParameter(0);
    EXPECT_EQ(group.Children[2]->Enabled, 0); // no Depth direction
    EXPECT_TRUE(tool.IsParameterDisabled(group.Children[2].get()));
    EXPECT_FALSE(tool.IsParameterDisabled(group.Children[0].get()));
    tool.Depth = 1;
    // Depth overrides the other two directions: while it is on, Horizontal and Vertical are greyed
    // although their group is enabled.
    EXPECT_TRUE(tool.IsParameterDisabled(group.Children[0].get()));
    EXPECT_TRUE(tool.IsParameterDisabled(group.Children[1].get()));
    tool.Depth = 0;
    // A disabled group greys its children as well. The state is worked out at each query, so no
    // rebuild is needed between these steps.
    group.Enabled = 0;
    EXPECT_TRUE(tool.IsParameterDisabled(group.Children[0].get()));
    group.Enabled = 1;

    KVX_Parameter& own = *tool.FindParameterByName("Own");
    unsigned char condition = 0;
    // The option keeps the address and reads the byte at each query: 0 greys it and 1 frees it.
    // The byte must therefore live as long as the option is queried.
    own.EnableCondition = &condition;
    EXPECT_TRUE(tool.IsParameterDisabled(&own));
    condition = 1;
    EXPECT_FALSE(tool.IsParameterDisabled(&own));
}

TEST_F(ToolOptionsTest, CommonOptionsFollowTheToolsFlagsAndKind)
{
    OptionTool plain;
    plain.Directions = false;
    plain.RebuildParameters();
    EXPECT_EQ(Names(plain), std::vector<std::string>{"Own"});

    OptionTool deformer;
    deformer.Directions = false;
    deformer.Snaps = true;
    // The flag must be set before the rebuild, which reads it to decide whether to add the locks.
    deformer.BehaviourFlags |= KVX_Tool::OffersAxisLocks;
    deformer.RebuildParameters();
    EXPECT_EQ(Names(deformer), (std::vector<std::string>{"Own", "", "Lock", "Snap To Closest Vertex"}));
    const KVX_Parameter& locks = *deformer.GetParameter(2);
    // The locks bind to bytes in Tools() and not in the deformer, so a lock set through one tool's
    // box is seen by others bound to the same bytes.
    EXPECT_EQ(locks.Children[0]->Value, &Tools().LockX);
    EXPECT_EQ(locks.Children[1]->Value, &Tools().LockY);
    EXPECT_EQ(locks.Children[2]->Value, &Tools().LockZ);
    EXPECT_STREQ(locks.Children[2]->GetName(), "Z");
    EXPECT_EQ(deformer.GetParameter(3)->Value, &Engine.App->SnapToClosestVertex);

    KVX_Navigator navigator;
    navigator.RebuildParameters();
    ASSERT_EQ(Names(navigator), (std::vector<std::string>{"", "Auto-Center"}));
    // Auto-Center edits the application's setting, not a member of the navigator.
    EXPECT_EQ(navigator.GetParameter(1)->Value, &Engine.App->AutoCenter);
    EXPECT_EQ(navigator.GetParameter(1)->Enabled, 1);
}

// A slider's store keeps to the limits its clamp flags ask for, whole numbers included.
TEST_F(ToolOptionsTest, AStoredValueKeepsToTheLimitsItsClampFlagsAskFor)
{
    // Each row is one typed number against the limits 0.5 and 2.0. A limit whose flag is off is
    // ignored, so 9.0 stays 9.0 without ClampMax. Whole stores the nearest whole number: 4.4
    // becomes 4 and -3.6 becomes -4. In the last row -3 meets the lower limit 0.5 and is stored as
    // 1, a whole number within the limits.
    const struct {
        bool ClampMin, ClampMax, Whole;
        float Typed, Stored;
    } cases[] = {
        {true, true, false, -5.0f, 0.5f},    {true, true, false, 9.0f, 2.0f},  {false, true, false, -5.0f, -5.0f},
        {false, true, false, 9.0f, 2.0f},    {true, false, false, 9.0f, 9.0f}, {true, false, false, 0.1f, 0.5f},
        {false, false, false, -7.0f, -7.0f}, {true, true, true, 1.6f, 2.0f},   {true, false, true, 4.4f, 4.0f},
        {false, true, true, -3.6f, -4.0f},   {true, true, true, -3.0f, 1.0f},
    };
    for (const auto& c : cases) {
        float value = 1.0f;
        // The option is made without an owner; storing a value works without a tool behind it.
        KVX_Parameter option(nullptr, "Width", KVX_Parameter::Slider, &value, -1);
        option.Min = 0.5f;
        option.Max = 2.0f;
        option.ClampToMin = c.ClampMin;
        option.ClampToMax = c.ClampMax;
        // The result is true for clamped and rounded numbers too, so it does not tell whether the
        // typed number was kept.
        EXPECT_TRUE(option.StoreValue(c.Typed, c.Whole)) << c.Typed;
        EXPECT_FLOAT_EQ(value, c.Stored) << c.Typed << " min " << c.ClampMin << " max " << c.ClampMax;
    }
    // The new fields leave every control as it was.
    float value = 0.0f;
    const KVX_Parameter fresh(nullptr, "Fresh", KVX_Parameter::Slider, &value, -1);
    EXPECT_EQ(fresh.AltCommandID, -1);
    // Both clamps are on by default; a slider that may leave its range has to switch them off
    // explicitly.
    EXPECT_TRUE(fresh.ClampToMin && fresh.ClampToMax);
    EXPECT_FALSE(fresh.RedrawOnChange || fresh.RedrawAllOnChange || fresh.TilingPreview || fresh.FixedEventCheck);
}
