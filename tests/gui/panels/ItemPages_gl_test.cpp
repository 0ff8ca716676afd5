// The item pages of action panel mode 2 on a real engine, reached as the menu frame reaches
// them: the items highlighted as the manager tree highlights them, the page picked and built
// by the shown frame. Objects, morphs, selection presets (and the "Select..." page of mode
// 19), display groups, polygon groups and hotkeys: what each page shows, what it greys out,
// and what its controls do through the dispatcher's handlers.
//
// Map of this file:
//   fixture
//   object page
//   morph page
//   selection page
//   display group and polygon group pages
//   hotkey page
#include "PanelsFixture.h"
#include "core/HotkeyInfo.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "gui/MenuFrame.h"
#include "gui/WindowProperties.h"
#include "gui/controls/KVXwxComboBox.h"
#include "gui/controls/KVXwxStaticText.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "gui/panels/GroupPanels.h"
#include "gui/panels/ScenePanels.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "mesh/TWEMGroup2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UtilityManager.h"

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace panels_test;
using namespace KVX::GUI;

// ==== fixture ====

class ItemPagesTest : public PanelsTest {
protected:
    // The page of mode 2 for the highlighted items; its controls' rows.
    std::vector<std::string> ItemPage(std::initializer_list<KVX_Thingy*> items)
    {
        // Highlighting comes first because the page is chosen from the highlighted items. When no
        // page is built the result is an empty list, so a comparison with expected rows fails
        // instead of crashing.
        Highlight(items);
        return ShowActionPage(2) ? ControlRows(Located()) : std::vector<std::string>{};
    }
    // Reads the page left by the last ItemPage or ShowActionPage call, so it belongs after one of
    // them. The first located control carries the page's class name, which means the built page
    // must have at least one control.
    std::string PageClass() { return Built ? Located().front().Page : "none"; }
    // The spin of the row with that label on the built page.
    wxFloatSpinCtrl* SpinOf(const std::string& label)
    {
        // True only for the child directly after a label with the wanted text. For "Offset" the
        // walk meets the label, sets this, and returns the spin that follows. If something other
        // than a spin follows, the flag is worked out again from that child's own label.
        bool next = false;
        for (wxWindow* child : Built->GetChildren()) {
            // Discarded windows can still be among the children. Skipping them before the flag is
            // touched keeps one that sits between a label and its spin from breaking the pair.
            if (App->IsDiscarded(child)) continue;
            if (next)
                if (auto* spin = dynamic_cast<wxFloatSpinCtrl*>(child)) return spin;
            next = WxToCString(child->GetLabel()) == label;
        }
        return nullptr;
    }
    static void Type(wxFloatSpinCtrl* spin, const char* text)
    {
        // SetValue sends a text event as typing does, where ChangeValue would stay silent. The
        // pending work runs before returning, so the caller can check the engine's values at once.
        spin->GetTextControl()->SetValue(text);
        RunPending();
    }
    // The choice's item of that text chosen as its popup chooses it.
    static void Choose(KVXwxComboBox* box, const std::string& text)
    {
        // The menu is filled but never popped up. It only takes the entries, whose ids then lead
        // from the text to OnMenuChoice. A text that matches no entry chooses nothing, and the
        // caller's next expectation has to notice it.
        wxMenu menu;
        box->FillPopupMenu(menu);
        for (const auto& [id, item] : box->GetMenuItems())
            if (item == text) box->OnMenuChoice(id);
    }
    static bool Has(const std::vector<std::string>& rows, const std::string& row)
    {
        // The whole row has to match, state included: "link Delete enabled" is not found in a list
        // that holds "link Delete disabled".
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    }
};

// ==== object page ====

TEST_F(ItemPagesTest, TheObjectPageShowsItsCountsAndGreysTheSymmetryWhileItIsOff)
{
    KVX_Object* object = NewObject("Figure");
    KVX_Mesh& mesh = *object->Mesh;
    // Large enough to need two thousands separators in the vertex row, "1,234,567". The mesh gets
    // no polygons or UVs, so those rows show 0.
    mesh.GetBasePositions().Resize(1234567);
    mesh.SymmetryAxis = 1;
    mesh.SymmetryOffset = 0.5f;
    mesh.SymmetryPrecision = 4.0f;
    object->RenderDoubleSided = 1;
    // With symmetry off, the axis choice, both spins and "Get" are greyed, while their labels and
    // the "Symmetry Enabled" check stay enabled, so symmetry can be turned on again from this
    // page.
    for (const bool symmetric : {false, true}) {
        SCOPED_TRACE(symmetric);
        object->SymmetryEnabled = symmetric;
        const std::string on = symmetric ? "enabled" : "disabled";
        EXPECT_EQ(
            ItemPage({object}),
            (std::vector<std::string>{
                "label Figure enabled", "label Vertices - 1,234,567 enabled", "label Polygons - 0 enabled",
                "label UVs - 0 enabled", "label Display enabled", "check Reference Object enabled 0",
                "check Draw Double Sided enabled 1", "label Symmetry enabled", "label Axis enabled",
                "choice Axis " + on + " Y", std::string("check Symmetry Enabled enabled ") + (symmetric ? "1" : "0"),
                "label Offset enabled", "spin Offset " + on + " 0.5", "button Get " + on, "label Precision enabled",
                "spin Precision " + on + " 4", "link Create Object Folder... enabled", "link Delete enabled"}));
        EXPECT_EQ(PageClass(), "ObjectPanel");
    }
    // "Get" is a square as high as the offset spin, beside it.
    auto* get = Control<wxButton>("Get");
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get->GetSize(), wxSize(22, 22));
    EXPECT_EQ(get->GetPosition().y, SpinOf("Offset")->GetPosition().y);
    EXPECT_GT(get->GetPosition().x, SpinOf("Offset")->GetRect().GetRight());

    // The controls reach the highlighted object's mesh through the symmetry handlers.
    Type(SpinOf("Offset"), "0.25");
    // The loop's last pass left symmetry on, so the page used here has its symmetry controls
    // enabled.
    EXPECT_FLOAT_EQ(mesh.SymmetryOffset, 0.25f);
    Type(SpinOf("Precision"), "6");
    EXPECT_FLOAT_EQ(mesh.SymmetryPrecision, 6.0f);
    Choose(Control<KVXwxComboBox>(""), "Z");
    // Axes count from 0: the 1 set at the start was shown as "Y", and choosing "Z" stores 2.
    EXPECT_EQ(mesh.SymmetryAxis, 2);

    // The objects' folder: the header and the buttons only.
    EXPECT_EQ(ItemPage({Managers().ObjectManager->GetObjectTree()}).size(), 3u);
    EXPECT_EQ(PageClass(), "ObjectPanel");
}

// The limit is the larger distance from zero to either end of the box, used on both sides. A box
// from -2.5 to 4 gives -4 to 4, one from -6 to 1 gives -6 to 6, and an empty box at zero gives 0
// to 0.
TEST_F(ItemPagesTest, TheOffsetRangeReachesTheSceneBoxOnTheAxisAndStaysFiniteWithoutOne)
{
    KVX_Object* object = NewObject("Figure");
    KVX_ObjectManager& objects = *Managers().ObjectManager;
    // Axis 2 makes the page read element 2 of SceneMin and SceneMax, the only elements the cases
    // change.
    object->Mesh->SymmetryAxis = 2;
    struct Case {
        float Low, High, Limit;
    } cases[] = {{-2.5f, 4.0f, 4.0f}, {-6.0f, 1.0f, 6.0f}, {0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        objects.SceneMin[2] = c.Low;
        objects.SceneMax[2] = c.High;
        // The page is built again for each case, so that its spin takes its range from the bounds
        // just written.
        ItemPage({object});
        EXPECT_EQ(SpinOf("Offset")->GetMin(), -c.Limit) << c.Low;
        EXPECT_EQ(SpinOf("Offset")->GetMax(), c.Limit) << c.Low;
    }
    // A scene without a visible vertex, and a box that holds no number.
    objects.UpdateHiddenPolygons();
    ItemPage({object});
    EXPECT_TRUE(std::isfinite(SpinOf("Offset")->GetMin()) && std::isfinite(SpinOf("Offset")->GetMax()));
    // One end is infinite and the other NaN. Comparisons with NaN are false, so a simple pick of
    // the larger value could let either through; the finite check on both limits catches that.
    objects.SceneMin[2] = -INFINITY;
    objects.SceneMax[2] = NAN;
    ItemPage({object});
    EXPECT_TRUE(std::isfinite(SpinOf("Offset")->GetMin()) && std::isfinite(SpinOf("Offset")->GetMax()));
}

// ==== morph page ====

TEST_F(ItemPagesTest, TheMorphStrengthKeepsToItsLimitsInPercentAndTheLimitsNarrowIt)
{
    KVX_Object* object = NewObject("Figure");
    KVX_Mesh& mesh = *object->Mesh;
    mesh.GetBasePositions().Resize(4);
    KVX_Morph* smile = mesh.CreateMorph(mesh.GetMorphTree());
    smile->SetName("%s", "Smile");
    auto* group = new KVX_MorphUnion();
    group->SetName("%s", "Smile");
    Managers().MorphManager->GetMorphTree()->AddMember(group);
    // The union refers to its morph by ID, not by pointer. Through this entry a strength typed on
    // the union's page also reaches the mesh's morph.
    group->MemberIDs.Add(smile->GetID());
    // The engine holds strengths as fractions and the page shows percent: 0.5 appears as 50, and
    // the limits 0 and 1 as 0 and 100.
    group->Strength = 0.5f, group->MinStrength = 0.0f, group->MaxStrength = 1.0f;
    EXPECT_EQ(ItemPage({group}),
              (std::vector<std::string>{"label Smile enabled", "label Strength enabled", "spin Strength enabled 50",
                                        "label Min Strength enabled", "spin Min Strength enabled 0",
                                        "label Max Strength enabled", "spin Max Strength enabled 100",
                                        "link Create New Morph... enabled", "link Create Morph Folder... enabled",
                                        "link Delete enabled", "link Duplicate enabled", "link Spawn enabled",
                                        "link Bake enabled"}));
    EXPECT_EQ(PageClass(), "MorphPanel");
    // This pointer is used until the page is next built. Typing into the minimum and maximum
    // leaves the page standing, so the same spin can be checked for its narrowed range.
    wxFloatSpinCtrl* strength = SpinOf("Strength");
    EXPECT_EQ(strength->GetMin(), 0.0f);
    EXPECT_EQ(strength->GetMax(), 100.0f);
    // 150 percent is past the limit: the union and its morph get 1.
    Type(strength, "150");
    EXPECT_FLOAT_EQ(group->Strength, 1.0f);
    EXPECT_FLOAT_EQ(smile->Strength, 1.0f);
    // A new minimum narrows the strength spin beside it.
    EXPECT_EQ(EventDispatch::FindMorphStrengthSpinner(SpinOf("Min Strength")), strength);
    Type(SpinOf("Min Strength"), "-50");
    // Typed percent is divided by 100 on the way in, so -50 is stored as -0.5, while the strength
    // spin's own minimum stays in percent.
    EXPECT_FLOAT_EQ(group->MinStrength, -0.5f);
    EXPECT_EQ(strength->GetMin(), -50.0f);
    Type(SpinOf("Max Strength"), "80");
    EXPECT_EQ(strength->GetMax(), 80.0f);

    // One read-only member marks the union.
    smile->SetReadOnly(true);
    const std::vector<std::string> rows = ItemPage({group});
    // The next line reads the second row, which must exist. The read-only mark comes directly
    // under the header, ahead of the strength rows.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1], "label Read Only enabled");
    // The morph tree's folder: the header and the buttons.
    EXPECT_EQ(ItemPage({Managers().MorphManager->GetMorphTree()}).size(), 7u);
}

// ==== selection page ====

TEST_F(ItemPagesTest, TheSelectionPageTellsItsTypeAndTheSelectMenuOnlyItsOperations)
{
    // Both pages end with these eight links in this order. Whole lists are compared, so a moved or
    // added link fails the test as well as a missing one.
    const std::vector<std::string> operations = {
        "link Select All enabled", "link Clear All enabled", "link Soften enabled",    "link Harden enabled",
        "link Grow enabled",       "link Shrink enabled",    "link Normalize enabled", "link Invert enabled"};
    auto* preset = new KVX_SelectionUnion();
    preset->SetName("%s", "Face");
    Managers().SelectionManager->GetSelectionTree()->AddMember(preset);
    std::vector<std::string> rows = ItemPage({preset});
    std::vector<std::string> expected = {"label Face enabled",
                                         "label Type: Vertex enabled",
                                         "link Create Selection Preset... enabled",
                                         "link Create Selection Folder... enabled",
                                         "link Apply Selection(s) enabled",
                                         "link Replace Selection enabled",
                                         "link Delete enabled"};
    expected.insert(expected.end(), operations.begin(), operations.end());
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(PageClass(), "SelectionPanel");

    // Edit > "Select..." (mode 19): the title and the eight operations, whatever is
    // highlighted.
    std::vector<std::string> menu = {"label Select... enabled"};
    menu.insert(menu.end(), operations.begin(), operations.end());
    ASSERT_NE(ShowActionPage(19), nullptr);
    EXPECT_EQ(ControlRows(Located()), menu);
    // The first look at mode 19 still had the preset highlighted; this one has nothing
    // highlighted, and the rows must be the same.
    Highlight({});
    ASSERT_NE(ShowActionPage(19), nullptr);
    EXPECT_EQ(ControlRows(Located()), menu);
}

// ==== display group and polygon group pages ====

class DisplayGroupPageTest : public ItemPagesTest {
protected:
    void SetUp() override
    {
        ItemPagesTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so without
        // this check the lines below would run on an engine that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        KVX_Object* object = NewObject("Figure");
        object->Mesh->GetBasePositions().Resize(4);
        Layers = Managers().LayerManager;
        // Slots 1 and 2 are user groups. Slot 0 is "All Polygons", which the membership test uses
        // as the current group that greys the buttons.
        Head = Layers->GetDisplayGroup(1);
        Hands = Layers->GetDisplayGroup(2);
        ASSERT_TRUE(Head && Hands);
        Head->SetName("%s", "head");
        Hands->SetName("%s", "hands");
    }
    // Looked up at each call, since every ItemPage builds a new page and a kept pointer would
    // belong to the old one.
    KVXwxComboBox* State() { return Control<KVXwxComboBox>(""); }

    KVX_LayerManager* Layers = nullptr;
    KVX_Layer* Head = nullptr;
    KVX_Layer* Hands = nullptr;
};

// Locked wins when both states are set, so a locked and hidden group reads "Locked". "Hidden"
// shows only when the group is not locked.
TEST_F(DisplayGroupPageTest, TheStateComesFromLockedThenHiddenAndTheMembershipNeedsAUserGroup)
{
    struct Case {
        bool Locked, Hidden;
        const char* State;
    } cases[] = {{false, false, "Visible"}, {true, false, "Locked"}, {false, true, "Hidden"}, {true, true, "Locked"}};
    const auto set = [&](bool locked, bool hidden) {
        Head->Locked = locked;
        // Only the Hidden bit changes; the group's other display flags keep their values.
        Head->DisplayFlags = hidden ? Head->DisplayFlags | KVX_Layer::Hidden : Head->DisplayFlags & ~KVX_Layer::Hidden;
    };
    for (const Case& c : cases) {
        set(c.Locked, c.Hidden);
        const std::vector<std::string> rows = ItemPage({Head});
        EXPECT_TRUE(Has(rows, std::string("choice State enabled ") + c.State)) << c.State;
    }
    set(false, false);
    // The page's rows with "All Polygons" current: the four membership buttons greyed.
    for (const int current : {0, 1}) {
        SCOPED_TRACE(current);
        Layers->CurrentGroup = current;
        const std::string e = current ? "enabled" : "disabled";
        EXPECT_EQ(ItemPage({Head, Hands}),
                  (std::vector<std::string>{
                      "label head ( Multiple Selected ) enabled", "label State enabled", "choice State enabled Visible",
                      "label Color enabled", "swatch Color enabled", "link Create Display Group enabled",
                      "link Delete Display Group(s) enabled", "link Add Selection to Display Group(s) " + e,
                      "link Remove Selection from Display Group(s) " + e, "link Add Object(s) to Display Group(s) " + e,
                      "link Remove Object(s) from Display Group(s) " + e, "link Select Display Group(s) enabled",
                      "link Unselect Display Group(s) enabled"}));
        EXPECT_EQ(PageClass(), "DisplayGroupPanel");
    }
    // The tree's folder: the header and the buttons, no state.
    const std::vector<std::string> folder = ItemPage({Layers->GetDisplayGroupTree()});
    // A reverse search limited to position 0 can match only at the start of the row, so this asks
    // whether a row begins with "choice".
    EXPECT_FALSE(std::any_of(folder.begin(), folder.end(), [](auto& r) { return r.rfind("choice", 0) == 0; }));
}

TEST_F(DisplayGroupPageTest, AChosenStateIsOneUndoStepAndStaleChoicesDoNothing)
{
    ItemPage({Head, Hands});
    KVX_UndoManager& undo = *Managers().UndoManager;
    // Building the page must leave no undo step; otherwise the later checks could not tell a step
    // made by a state choice from an older one.
    ASSERT_FALSE(undo.CanUndo());
    // Out of the three: nothing.
    auto* page = dynamic_cast<DisplayGroupPanel*>(Built);
    ASSERT_NE(page, nullptr);
    wxCommandEvent outside(wxEVT_COMBOBOX);
    // The three states have the indexes 0 to 2, so 3 is the first value past the end.
    outside.SetInt(3);
    page->OnStateChanged(outside);
    EXPECT_FALSE(undo.CanUndo());
    // "Hidden" hides the page's group and the other highlighted one, in one step.
    Choose(State(), "Hidden");
    EXPECT_TRUE(Head->IsHidden());
    EXPECT_TRUE(Hands->IsHidden());
    ASSERT_TRUE(undo.CanUndo());
    // One undo brings back both groups, and nothing is left to undo afterwards: together these
    // show that the choice made a single step, not one for each group.
    undo.Undo();
    EXPECT_FALSE(Head->IsHidden());
    EXPECT_FALSE(Hands->IsHidden());
    EXPECT_FALSE(undo.CanUndo());
    // The page shows the first group's state after the refresh.
    ItemPage({Head});
    Choose(State(), "Locked");
    EXPECT_TRUE(Head->IsLocked());
    // Empties the undo list again, which the last check of this test relies on.
    undo.Undo();
    // A page whose group has gone does nothing.
    ItemPage({Head});
    // Fetched again because ItemPage has built a new page since the first cast.
    page = dynamic_cast<DisplayGroupPanel*>(Built);
    // An ID far above those of this test's groups, so the lookup finds none. Head stays
    // highlighted and the index sent is valid, so a handler that went by the highlight alone would
    // hide Head and fail the check below.
    page->ItemID = Hands->GetID() + 100000;
    wxCommandEvent hidden(wxEVT_COMBOBOX);
    hidden.SetInt(2);
    page->OnStateChanged(hidden);
    EXPECT_FALSE(Head->IsHidden());
    EXPECT_FALSE(undo.CanUndo());
}

TEST_F(ItemPagesTest, APolygonGroupOrItsFolderShowsTheGroupCommands)
{
    KVX_TreeGroup* groups = Managers().UtilityManager->GetGroupTree();
    const std::vector<std::string> buttons = {"link Create New Group... enabled",
                                              "link Assign Selected Polygons To Group enabled", "link Delete enabled"};
    std::vector<std::string> rows = ItemPage({groups});
    // The comparison starts at the second row, and stepping past the first is valid only when
    // there is one. The header is left out, so only the commands are compared.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.end()), buttons);
    EXPECT_EQ(PageClass(), "GroupPanel");
    auto* folder = new KVX_TreeGroup();
    folder->SetName("%s", "Limbs");
    groups->AddChild(folder);
    rows = ItemPage({folder});
    EXPECT_EQ(rows.front(), "label Limbs enabled");
    EXPECT_EQ(PageClass(), "GroupPanel");
}

// ==== hotkey page ====

TEST_F(ItemPagesTest, TheHotkeyPageMarksReservedKeysAndDeletesOnlyUserOnes)
{
    KVX_HotkeyManager& hotkeys = *Managers().HotkeyManager;
    // Puts the reserved records in the table, from which the loop below takes the first it meets.
    hotkeys.RegisterReservedHotkeys();
    ASSERT_TRUE(hotkeys.AssignHotkey('K', HotkeyInfo::Control, "ToggleMenuFrame", -1));
    ASSERT_TRUE(hotkeys.AssignHotkey('J', 0, "Undo", -1));
    HotkeyInfo* user = hotkeys.GetHotkey('K', HotkeyInfo::Control, false);
    HotkeyInfo* other = hotkeys.GetHotkey('J', 0, false);
    HotkeyInfo* reserved = nullptr;
    // The table owns the records and these are plain pointers into it, so no hotkey is removed or
    // reassigned while they are in use.
    for (const auto& [key, record] : hotkeys.GetHotkeys())
        if (record->Reserved && !reserved) reserved = record.get();
    ASSERT_TRUE(user && other && reserved);
    hotkeys.BuildHotkeyTree();

    const std::vector<std::string> rows = ItemPage({user});
    EXPECT_EQ(rows,
              (std::vector<std::string>{"label " + user->DisplayText + " enabled", "label Key(s): CTRL+K enabled",
                                        "label Action: " + user->CommandDisplayName + " enabled", "link Delete enabled",
                                        "link Reset All To Default enabled",
                                        "label Note: Right click most interface items to assign a hotkey enabled"}));
    EXPECT_EQ(PageClass(), "HotkeyPanel");
    EXPECT_TRUE(Control<KVXwxStaticText>("Note:")->GetFont().GetStyle() == wxFONTSTYLE_ITALIC);
    // "Delete" needs highlighted hotkeys, none of them reserved.
    struct Case {
        // The array behind each list lives as long as the cases, which are initialised in place. A
        // Case copied out of this scope would hold a list pointing at a dead array.
        std::initializer_list<KVX_Thingy*> Items;
        const char* Delete;
    } cases[] = {{{user, other}, "enabled"}, {{user, reserved}, "disabled"}, {{reserved}, "disabled"}};
    for (const Case& c : cases) {
        const std::vector<std::string> shown = ItemPage(c.Items);
        EXPECT_TRUE(Has(shown, std::string("link Delete ") + c.Delete)) << c.Delete;
    }
    EXPECT_TRUE(Has(ItemPage({reserved}), "label Reserved enabled"));
    EXPECT_FALSE(Has(ItemPage({user}), "label Reserved enabled"));
    // The tree itself: the header, the two texts and the note.
    EXPECT_EQ(
        ItemPage({hotkeys.GetHotkeyTree()}),
        (std::vector<std::string>{"label Hotkeys enabled", "link Delete disabled", "link Reset All To Default enabled",
                                  "label Note: Right click most interface items to assign a hotkey enabled"}));
}

} // namespace
