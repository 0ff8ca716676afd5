// Presets kept by a project file: the three kinds come back in their trees and order, and a
// saved project saves again to the same text after a load.
#include "io/KVX_IOManager.h"

#include "core/KVX_Preset.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "tests/io/RenumberedIDs.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace presets_project_test {

// Builds one project holding two tool presets, a brush tile preset and a viewport preset, saves
// it, loads that file and saves again. It then compares the list of presets before and after the
// load, the two saved texts, and some fields read back from the loaded presets. Save returns the
// written text, so the test can also check the order of blocks in it.
class PresetsProjectTest : public ::testing::Test {
protected:
    void SetUp() override { VirtualMemoryInit(); }
    void TearDown() override
    {
        // The engine goes down first, while the virtual memory that SetUp started is still up.
        Engine.TearDown();
        VirtualMemoryShutdown();
    }

    std::string Save(const std::string& name)
    {
        const std::string path = Engine.Root + name;
        // A failed save is recorded but does not stop the test; a file that cannot be opened then
        // reads as an empty text.
        EXPECT_TRUE(M.IOManager->SaveProjectFile(path, true));
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // "<kind>:<name>" of each tree's presets, trees in the file's order.
    std::vector<std::string> Presets()
    {
        std::vector<std::string> out;
        for (KVX_TopTreeGroup* tree : {M.PresetManager->GetToolPresetTree(), M.PresetManager->GetBrushTilePresetTree(),
                                       M.PresetManager->GetViewportPresetTree()})
            for (KVX_Thingy* member : tree->GetMembers())
                out.push_back(std::string(dynamic_cast<KVX_ToolPreset*>(member)        ? "tool:"
                                          : dynamic_cast<KVX_BrushTilePreset*>(member) ? "tile:"
                                          : dynamic_cast<KVX_ViewportPresetB*>(member) ? "view:"
                                                                                       : "?:") +
                              member->GetName());
        return out;
    }

    TestEngine Engine;
    // Bound from Engine, so it must stay declared after it.
    KVX_WorkerManager& M = *Engine.Managers;
};

TEST_F(PresetsProjectTest, EveryKindComesBackAndSavesAgainToTheSameText)
{
    KVX_PresetManager& presets = *M.PresetManager;
    // A preset of a tool that is not there is kept as it is.
    auto* tool = dynamic_cast<KVX_ToolPreset*>(presets.CreateToolPreset());
    ASSERT_NE(tool, nullptr);
    tool->ToolName = "KVX_ColorBrush";
    // The last blank in "1 0 1 " is deliberate: the loaded value is expected without it, with the
    // inner blanks kept.
    tool->ParameterValues = {{"Size", "0.25000000"}, {"Direction", "1 0 1 "}, {"Blend Mode", "-1"}};
    tool->StoreHiddenSurfaceRemoval = 1;
    tool->HiddenSurfaceRemovalMethod = 4;
    presets.CreateToolPreset()->SetName("%s", "Second: with a colon");
    auto* tile = dynamic_cast<KVX_BrushTilePreset*>(presets.CreateBrushTilePreset());
    ASSERT_NE(tile, nullptr);
    tile->Style = 3;
    tile->TileRotationMatrix[4] = -0.5f;
    tile->BrushImageFileName = "/textures/Bark 01.png";
    auto* view = dynamic_cast<KVX_ViewportPresetB*>(presets.CreateViewportPreset());
    ASSERT_NE(view, nullptr);
    view->ViewportConfiguration = 1;
    // Record 3 rather than 0, so a record read back into the wrong place shows.
    view->Records[3].Zoom = 2.5f;
    view->Records[3].Maximized = 1;
    // Copies of the names, not pointers, so the list can still be compared once the load has run.
    const std::vector<std::string> before = Presets();

    const std::string first = Save("first.velvoraPrism");
    ASSERT_TRUE(M.IOManager->LoadProjectFile(Engine.Root + "first.velvoraPrism"));
    EXPECT_EQ(Presets(), before);
    // Renumbering turns ids such as 57 and 91 into #1 and #2 by first appearance; 0 and -1 stay as
    // they are.
    EXPECT_EQ(WithRenumberedIDs(Save("second.velvoraPrism")), WithRenumberedIDs(first));

    const auto* read = dynamic_cast<KVX_ToolPreset*>(M.PresetManager->GetToolPresetTree()->GetMembers()[0]);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ToolName, "KVX_ColorBrush");
    ASSERT_EQ(read->ParameterValues.size(), 3u);
    EXPECT_EQ(read->ParameterValues[1].ParameterValue, "1 0 1");
    EXPECT_EQ(read->HiddenSurfaceRemovalMethod, 4);
    const auto* readView =
        dynamic_cast<KVX_ViewportPresetB*>(M.PresetManager->GetViewportPresetTree()->GetMembers()[0]);
    ASSERT_NE(readView, nullptr);
    // 2.5 has an exact binary form, so plain equality holds after the trip through text.
    EXPECT_EQ(readView->Records[3].Zoom, 2.5f);
    EXPECT_EQ(readView->Records[3].Maximized, 1);
    EXPECT_EQ(readView->ViewportConfiguration, 1);
    // The blocks follow the selections: tool, brush tile, then viewport presets.
    const size_t toolAt = first.find("\n\tToolPreset\t"), tileAt = first.find("\n\tBrushTilePreset\t"),
                 viewAt = first.find("\n\tViewportPreset\t");
    EXPECT_LT(first.find("\n\tselections\t"), toolAt);
    EXPECT_LT(toolAt, tileAt);
    EXPECT_LT(tileAt, viewAt);
}

} // namespace presets_project_test
