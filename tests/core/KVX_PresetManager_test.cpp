// The preset manager: creating, deleting and applying the presets of its three trees.
#include "core/KVX_PresetManager.h"

#include "PresetTestScene.h"
#include "core/KVX_Preset.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <string>
#include <vector>

namespace preset_manager_test {

// Helpers that turn a preset tree into plain lists of names, so that one comparison checks
// membership, order and naming together.
class PresetManagerTest : public PresetTestScene {
protected:
    KVX_PresetManager& Presets() { return *M().PresetManager; }

    std::vector<std::string> Names(KVX_TopTreeGroup* tree)
    {
        std::vector<std::string> names;
        for (KVX_Thingy* member : tree->GetMembers()) names.push_back(member->GetName());
        return names;
    }
    // The same walk as Names, but limited to selected members, so an empty list means that nothing
    // directly in the tree is selected.
    std::vector<std::string> Selected(KVX_TopTreeGroup* tree)
    {
        std::vector<std::string> names;
        for (KVX_Thingy* member : tree->GetMembers())
            if (member->IsSelected()) names.push_back(member->GetName());
        return names;
    }
};

TEST_F(PresetManagerTest, EachTreeMakesPresetsOfItsKindUnderUniqueNamesAndSelectsTheNewest)
{
    using Create = KVX_Preset* (KVX_PresetManager::*)();
    // One row per tree. Make is a pointer to a member function, so one loop body can drive all
    // three creators, and IsKind tests the dynamic type because the creators return the common
    // base type.
    struct Case {
        Create Make;
        KVX_TopTreeGroup* Tree;
        const char* Name;
        bool (*IsKind)(const KVX_Preset*);
    };
    const Case cases[] = {
        {&KVX_PresetManager::CreateToolPreset, Presets().GetToolPresetTree(), "New Tool Preset",
         [](const KVX_Preset* p) { return dynamic_cast<const KVX_ToolPreset*>(p) != nullptr; }},
        {&KVX_PresetManager::CreateBrushTilePreset, Presets().GetBrushTilePresetTree(), "New Brush Tile Preset",
         [](const KVX_Preset* p) { return dynamic_cast<const KVX_BrushTilePreset*>(p) != nullptr; }},
        {&KVX_PresetManager::CreateViewportPreset, Presets().GetViewportPresetTree(), "New Viewport Preset",
         [](const KVX_Preset* p) { return dynamic_cast<const KVX_ViewportPresetB*>(p) != nullptr; }},
    };
    // A current tool is needed before the loop: the tool row captures it, and its name is checked
    // after the loop.
    Use(Brush);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A selection elsewhere, and a collapsed root.
        M().MorphManager->GetMorphTree()->SetSelected(true);
        // Starting from a collapsed root is what gives the later check on IsCollapsed its meaning.
        c.Tree->SetCollapsed(true);
        KVX_Preset* first = (Presets().*c.Make)();
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(c.IsKind(first));
        // The default name is taken by now, so this call has to find a free one: "New Tool Preset"
        // becomes "New Tool Preset (1)".
        KVX_Preset* second = (Presets().*c.Make)();
        EXPECT_TRUE(c.IsKind(second));
        EXPECT_EQ(Names(c.Tree), (std::vector<std::string>{c.Name, std::string(c.Name) + " (1)"}));
        // Only the second preset is left selected, so creating it also deselected the first one of
        // the same tree.
        EXPECT_EQ(Selected(c.Tree), (std::vector<std::string>{std::string(c.Name) + " (1)"}));
        EXPECT_FALSE(M().MorphManager->GetMorphTree()->IsSelected());
        EXPECT_FALSE(c.Tree->IsCollapsed());
    }
    // Made from the settings of their moment.
    auto* tool = dynamic_cast<KVX_ToolPreset*>(Presets().GetToolPresetTree()->GetMembers()[0]);
    // Stops the test here if the cast failed, since the next line dereferences the pointer.
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->ToolName, Brush.GetName());
    // A tree that is none of the three makes nothing.
    KVX_TopTreeGroup other;
    // The group has the same type as the manager's trees, so only its identity can tell it apart.
    EXPECT_EQ(Presets().CreatePreset(&other, "x"), nullptr);
    EXPECT_TRUE(other.GetMembers().IsEmpty());
}

TEST_F(PresetManagerTest, OnlyTheFirstSelectedPresetIsAppliedAndTheViewportsAreRedrawnAnyway)
{
    KVX_TopTreeGroup* tree = Presets().GetToolPresetTree();
    for (const char* name : {"A", "B", "C"}) {
        auto* preset = new KVX_ToolPreset();
        preset->SetName("%s", name);
        preset->ToolName = Brush.GetName();
        // Only B stores 0.3, so the final softness shows which preset was applied. Had C been
        // applied after B, it would read 0.8.
        preset->ParameterValues.push_back({"Softness", std::string(name) == "B" ? "0.3" : "0.8"});
        tree->AddMember(preset);
    }
    // A stays unselected, so "first selected" and "first in the tree" are different presets here.
    tree->GetMembers()[1]->SetSelected(true);
    tree->GetMembers()[2]->SetSelected(true);
    // A selected folder's presets are not the root's own.
    auto* folder = new KVX_TreeGroup();
    tree->AddChild(folder);

    KVX_Viewport& first = *M().ViewportManager->GetViewport(0);
    first.Shown = 1;
    // Cleared just before the call, so that a pending redraw seen afterwards can only come from
    // UseToolPresets.
    first.ClearRedrawRequest();
    Presets().UseToolPresets();
    EXPECT_EQ(Tools().GetCurrentTool(), &Brush);
    EXPECT_EQ(Brush.Softness, 0.3f);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"> Using preset 'B'"}));
    EXPECT_EQ(first.PendingRedraw, 2);

    for (KVX_Thingy* member : tree->GetMembers()) member->SetSelected(false);
    first.ClearRedrawRequest();
    // Drops the message of the first run; otherwise the check for silence would fail on the old
    // line.
    Lines().clear();
    Presets().UseToolPresets();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(first.PendingRedraw, 2);
}

TEST_F(PresetManagerTest, DeletingAsksOnceForAllSelectedPresetsAndNotAtAllWithoutOne)
{
    KVX_TopTreeGroup* tree = Presets().GetBrushTilePresetTree();
    // The four presets get the plain name, "(1)", "(2)" and "(3)", at indices 0 to 3. Deleting
    // indices 1 and 3 therefore leaves the plain name and "(2)".
    for (int i = 0; i < 4; ++i) Presets().CreateBrushTilePreset();
    // Creating leaves the newest preset selected, so the selection must be cleared before the case
    // without one can be tested.
    for (KVX_Thingy* member : tree->GetMembers()) member->SetSelected(false);

    Presets().DeleteBrushTilePresets();
    EXPECT_TRUE(BoxTexts().empty());

    tree->GetMembers()[1]->SetSelected(true);
    tree->GetMembers()[3]->SetSelected(true);
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    Presets().DeleteBrushTilePresets();
    // A refusal must leave the selection alone too, because the next call deletes the same two
    // presets without selecting them again.
    EXPECT_EQ(tree->GetMembers().Count(), 4u);
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Presets().DeleteBrushTilePresets();
    // Two calls with two presets selected each give two questions, not four.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{UIText(1708), UIText(1708)}));
    EXPECT_EQ(Names(tree), (std::vector<std::string>{"New Brush Tile Preset", "New Brush Tile Preset (2)"}));
}

TEST_F(PresetManagerTest, AResetTurnsTheStoreOptionsOffAndKeepsThePresets)
{
    Presets().CreateViewportPreset();
    Presets().StoreAngleFade = Presets().StoreHiddenSurfaceRemoval = Presets().StoreLockAlpha = 1;
    Presets().ResetToDefaults();
    // A single option left at 1 would make the sum differ from 0.
    EXPECT_EQ(Presets().StoreAngleFade + Presets().StoreHiddenSurfaceRemoval + Presets().StoreLockAlpha, 0);
    EXPECT_EQ(Presets().GetViewportPresetTree()->GetMembers().Count(), 1u);
}

} // namespace preset_manager_test
