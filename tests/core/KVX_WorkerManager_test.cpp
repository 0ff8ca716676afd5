/*
 * Builds a whole manager registry and checks what its constructor leaves behind: the set and order
 * of managers, the links between them, and the group trees they expose. Each test makes its own
 * registry, so no state passes from one to the next. The links can be set only once, and
 * deselection works across the trees of several managers at a time.
 */
#include "core/KVX_WorkerManager.h"

#include "Renderer/Renderer4/KVX_RenderManager.h"
#include "Renderer/Renderer4/KVX_TouchupRenderManager.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_StateVariableManager.h"
#include "core/KVX_UndoManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/KVX_MaterialManager.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_NavigationManager.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

TEST(KVX_WorkerManager, CreatesEveryManagerOnceInOrder)
{
    KVX_WorkerManager registry;
    std::vector<KVX_Manager*> all;
    registry.GetManagers(all);
    const std::vector<KVX_Manager*> expected = {
        registry.StateVariableManager, registry.CullingManager,   registry.SymmetryManager,
        registry.ViewportManager,      registry.ToolManager,      registry.RenderManager,
        registry.HotkeyManager,        registry.TouchupRenderManager, registry.VertexWeightManager,
        registry.BrushTileManager,     registry.BrushShapeManager, registry.ObjectManager,
        registry.LayerManager,         registry.MapManager,       registry.PresetManager,
        registry.MaterialManager,      registry.UndoManager,      registry.NavigationManager,
        registry.UtilityManager,       registry.MorphManager,     registry.SelectionManager,
        registry.IOManager};
    EXPECT_EQ(all, expected);
    // A set drops repeated pointers, so 22 entries mean no manager is listed twice. One null among
    // 22 distinct values would still pass here, which is why the loop below looks for nulls.
    EXPECT_EQ(std::set<KVX_Manager*>(all.begin(), all.end()).size(), 22u);
    for (KVX_Manager* manager : all)
        EXPECT_NE(manager, nullptr);
}

// Several links run both ways: tools with culling, viewport and symmetry, and symmetry with vertex
// weights. No construction order could satisfy both ends of such a pair, so the links are made
// after both managers exist.
TEST(KVX_WorkerManager, MakesTheFifteenLinks)
{
    KVX_WorkerManager r;
    EXPECT_EQ(r.StateVariableManager->GetToolManager(), r.ToolManager);
    EXPECT_EQ(r.ToolManager->GetCullingManager(), r.CullingManager);
    EXPECT_EQ(r.ToolManager->GetViewportManager(), r.ViewportManager);
    EXPECT_EQ(r.ToolManager->GetSymmetryManager(), r.SymmetryManager);
    EXPECT_EQ(r.CullingManager->GetToolManager(), r.ToolManager);
    EXPECT_EQ(r.CullingManager->GetViewportManager(), r.ViewportManager);
    EXPECT_EQ(r.ViewportManager->GetToolManager(), r.ToolManager);
    EXPECT_EQ(r.VertexWeightManager->GetCullingManager(), r.CullingManager);
    EXPECT_EQ(r.VertexWeightManager->GetSymmetryManager(), r.SymmetryManager);
    EXPECT_EQ(r.VertexWeightManager->GetViewportManager(), r.ViewportManager);
    EXPECT_EQ(r.BrushTileManager->GetViewportManager(), r.ViewportManager);
    EXPECT_EQ(r.BrushTileManager->GetSymmetryManager(), r.SymmetryManager);
    EXPECT_EQ(r.BrushTileManager->GetToolManager(), r.ToolManager);
    EXPECT_EQ(r.SymmetryManager->GetToolManager(), r.ToolManager);
    EXPECT_EQ(r.SymmetryManager->GetVertexWeightManager(), r.VertexWeightManager);
}

TEST(KVX_WorkerManager, ALinkSetTwiceThrowsAndKeepsTheFirst)
{
    KVX_WorkerManager r;
    // The second registry supplies a valid manager that differs from the linked one, so the last
    // check can tell a kept link from an overwritten one.
    KVX_WorkerManager other;
    try {
        r.BrushTileManager->SetToolManager(other.ToolManager);
        // FAIL records a failure and returns from the test; it throws nothing, so the catch below
        // cannot swallow it.
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cannot set instance more than once in Aware class");
    }
    EXPECT_EQ(r.BrushTileManager->GetToolManager(), r.ToolManager);
}

TEST(KVX_WorkerManager, DeselectOtherTreesKeepsOnlyTheGivenTree)
{
    KVX_WorkerManager r;
    const std::vector<KVX_TopTreeGroup*> trees = r.GetManagerTrees();
    ASSERT_EQ(trees.size(), 10u);
    // Selecting all ten trees before each call means a cleared tree was cleared by that call. The
    // ASSERT inside returns from the lambda only, which is why the lambda must return void.
    auto selectAll = [&] {
        for (KVX_TopTreeGroup* tree : trees) {
            ASSERT_NE(tree, nullptr);
            tree->SetSelected(true);
        }
    };
    selectAll();
    r.DeselectOtherTrees(r.ObjectManager->GetObjectTree());
    for (KVX_TopTreeGroup* tree : trees)
        EXPECT_EQ(tree->IsSelected(), tree == r.ObjectManager->GetObjectTree()) << tree->GetName();
    selectAll();
    // With null no tree matches the one to keep, so all ten are cleared, the object tree included.
    r.DeselectOtherTrees(nullptr);
    for (KVX_TopTreeGroup* tree : trees)
        EXPECT_FALSE(tree->IsSelected()) << tree->GetName();
}
