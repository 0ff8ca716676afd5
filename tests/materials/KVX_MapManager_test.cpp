#include "materials/KVX_MapManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MaterialManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "tests/materials/MapTestBytes.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace map_test;

namespace {

// A scene of three maps (one in a child group of the map tree) and three layers (one in a
// child stack), every map holding an image for every layer.
class MapManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVX_MapManager& maps = Maps();
        for (unsigned i = 0; i < 2; ++i) Map.push_back(AddMap(maps.GetMapTree(), i));
        auto* folder = new KVX_TreeGroup;
        maps.GetMapTree()->AddChild(folder);
        Map.push_back(AddMap(folder, 2));

        KVX_MapLayerGroup* stack = maps.GetLayerStack();
        for (int i = 0; i < 2; ++i) Layer.push_back(stack->CreateLayer());
        auto* child = new KVX_MapLayerGroup;
        stack->AddChild(child);
        Layer.push_back(child->CreateLayer());
        stack->SetCurrentLayer(Layer[1]);
        maps.RefreshCurrentMapLayers();
        for (TWEMMaterialMapSource* map : Map)
            for (KVX_LayerDefinition* layer : Layer) {
                TWEMMaterialMapSource* image = map->GetLayerImage(layer, true);
                ASSERT_NE(image, nullptr);
                Image.push_back(image->GetID());
            }
    }

    TWEMMaterialMapSource* AddMap(KVX_TreeGroup* group, unsigned seed)
    {
        auto map = std::make_unique<TWEMMaterialMapSource>();
        map->SetLayerStack(Maps().GetLayerStack());
        map->SetRGBPixels(8, 6, Pattern(8 * 6 * 3, seed).data());
        TWEMMaterialMapSource* made = map.get();
        group->AddMember(map.release());
        return made;
    }

    static KVX_MapManager& Maps() { return *GetManagers()->MapManager; }

    TestEngine Engine;
    std::vector<TWEMMaterialMapSource*> Map;
    std::vector<KVX_LayerDefinition*> Layer;
    std::vector<uint32_t> Image; // ids of the maps' layer images
};

TEST_F(MapManagerTest, DeletingTheLayersKeepsTheMapsAndWhatTheyShow)
{
    std::vector<Bytes> shown;
    for (TWEMMaterialMapSource* map : Map) {
        map->CompositeLayers(false);
        shown.push_back(Contents(*map));
    }
    std::vector<uint32_t> layerIDs;
    for (KVX_LayerDefinition* layer : Layer) layerIDs.push_back(layer->GetID());

    Maps().DeleteAllMapLayers();
    KVX_MapLayerGroup* stack = Maps().GetLayerStack();
    EXPECT_TRUE(stack->GetMembers().IsEmpty());
    EXPECT_EQ(stack->GetFirstChildGroup(), nullptr);
    EXPECT_EQ(stack->GetCurrentLayerID(), 0u);
    EXPECT_EQ(stack->GetCurrentLayer(), nullptr);
    EXPECT_EQ(Maps().GetBaseLayer(), nullptr);
    for (uint32_t id : layerIDs) EXPECT_EQ(GetThingyByID(id), nullptr);
    // The images went with their layers, at once rather than at the next composite.
    for (uint32_t id : Image) EXPECT_EQ(GetThingyByID(id), nullptr);
    std::vector<TWEMMaterialMapSource*> kept = Maps().GetMaps(), made = Map;
    std::sort(kept.begin(), kept.end());
    std::sort(made.begin(), made.end());
    ASSERT_EQ(kept, made);
    for (size_t i = 0; i < Map.size(); ++i) {
        EXPECT_TRUE(Map[i]->GetDataByLayer().empty());
        EXPECT_EQ(Contents(*Map[i]), shown[i]);
    }

    // The stack is usable again: its first new layer starts as a copy of every map.
    KVX_LayerDefinition* fresh = stack->CreateLayer();
    for (size_t i = 0; i < Map.size(); ++i) {
        TWEMMaterialMapSource* image = Map[i]->GetLayerImage(fresh, false);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(Contents(*image), shown[i]);
    }
}

TEST_F(MapManagerTest, DeletingTheMapsEmptiesTheTreeAndFreesThemWithTheirImages)
{
    std::vector<uint32_t> mapIDs;
    for (TWEMMaterialMapSource* map : Map) mapIDs.push_back(map->GetID());

    Maps().DeleteAllMaps();
    KVX_TopTreeGroup* tree = Maps().GetMapTree();
    EXPECT_TRUE(tree->GetMembers().IsEmpty());
    EXPECT_EQ(tree->GetFirstChildGroup(), nullptr);
    EXPECT_TRUE(Maps().GetMaps().empty());
    EXPECT_EQ(Maps().GetMap(0), nullptr);
    for (uint32_t id : mapIDs) EXPECT_EQ(GetThingyByID(id), nullptr);
    for (uint32_t id : Image) EXPECT_EQ(GetThingyByID(id), nullptr);
    // The layers stay and no longer name the deleted maps as holders of their data.
    ASSERT_EQ(Maps().GetLayerStack()->GetMembers().Count(), 2u);
    for (KVX_LayerDefinition* layer : Layer) EXPECT_TRUE(layer->GetDataSetIDs().empty());
    EXPECT_EQ(Maps().GetLayerStack()->GetCurrentLayer(), Layer[1]);

    // Both again, in the scene reset's order, on what is left and then on nothing.
    for (int pass = 0; pass < 2; ++pass) {
        Maps().DeleteAllMapLayers();
        Maps().DeleteAllMaps();
        EXPECT_TRUE(Maps().GetLayerStack()->GetMembers().IsEmpty());
        EXPECT_TRUE(tree->GetMembers().IsEmpty());
    }
    EXPECT_NE(Maps().AddMap(std::make_unique<TWEMMaterialMapSource>()), nullptr);
    EXPECT_EQ(Maps().GetMaps().size(), 1u);
}

TEST_F(MapManagerTest, TheManagerTreesAreNamedAndCannotBeRenamed)
{
    struct Tree {
        KVX_TopTreeGroup* Group;
        const char* Name;
        bool Reversed;
    };
    KVX_WorkerManager& managers = *GetManagers();
    const Tree trees[] = {
        {managers.MapManager->GetMapTree(), "Image Maps", false},
        {managers.MapManager->GetLayerStack(), "Image Map Layers", true},
        {managers.MaterialManager->GetMaterialTree(), "Materials", false},
        {managers.LayerManager->GetDisplayGroupTree(), "Display Groups", false},
    };
    for (const Tree& tree : trees) {
        SCOPED_TRACE(tree.Name);
        ASSERT_NE(tree.Group, nullptr);
        EXPECT_STREQ(tree.Group->GetName(), tree.Name);
        EXPECT_TRUE(tree.Group->GetBoolProperty("NO_RENAME"));
        EXPECT_EQ(tree.Group->GetBoolProperty("DISPLAY_REVERSED"), tree.Reversed);
    }
}

} // namespace
