/*
 * Checks how a layer stack creates, reads, orders and drops layers, and what happens to the images
 * that maps keep for them. The stack lists the layers while each map keeps its own table of data
 * by layer, so the tests change one side and inspect the other, often by ID. Text input goes
 * through temporary files, and ReadError turns a refused read into a string to compare.
 * LayerStackTest needs a live engine because its helpers go through the global managers; the last
 * test runs with none.
 */
#include "materials/KVX_LayerGroup.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "materials/KVX_LayerDataSet.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "tests/materials/MapTestBytes.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace map_test;

namespace {

// Reads the scene's layer stack from inside "nest" blocks, as deep as the file nests them.
class NestingReader : public KVX_Thingy {
public:
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char*) override
    {
        // Each nested block gets its own reader and another level of recursion, so the depth of
        // the calls follows the depth of the text. The scene's stack is then read at whatever
        // depth the surrounding blocks have reached.
        if (std::strcmp(key, "nest") == 0) NestingReader().LoadFromStream_Text(stream);
        else if (std::strcmp(key, "mapLayers") == 0) GetManagers()->MapManager->GetLayerStack()->LoadFromStream_Text(stream);
        return true;
    }
};

// Runs reader over text; the error it raised, "" for none.
std::string ReadError(KVX_Thingy& reader, const std::string& text)
{
    std::FILE* file = std::tmpfile();
    std::fputs(text.c_str(), file);
    std::rewind(file);
    std::string error;
    // Only std::logic_error and types derived from it become text; a test takes an empty result to
    // mean that the read was accepted.
    try {
        reader.LoadFromStream_Text(file);
    } catch (const std::logic_error& e) {
        error = e.what();
    }
    std::fclose(file);
    return error;
}

class LayerStackTest : public ::testing::Test {
protected:
    // Remade where a test needs a fresh scene.
    std::optional<TestEngine> Engine{std::in_place};

    // Looked up anew on each call, so Maps() and Stack() stay right after a test replaces the
    // engine. A reference kept from before the replacement would not.
    static KVX_MapManager& Maps() { return *GetManagers()->MapManager; }
    static KVX_MapLayerGroup& Stack() { return *Maps().GetLayerStack(); }
    // The map manager takes ownership and the returned pointer only borrows, so it must not be
    // used once the engine is replaced. Pixels take three bytes each: a 6 x 4 map asks Pattern for
    // 72.
    static TWEMMaterialMapSource* SceneMap(int32_t w, int32_t h, unsigned seed)
    {
        TWEMMaterialMapSource* map = Maps().AddMap(std::make_unique<TWEMMaterialMapSource>());
        map->SetRGBPixels(w, h, Pattern(size_t(w) * size_t(h) * 3, seed).data());
        return map;
    }
};

TEST_F(LayerStackTest, CurrentLayerFallsBackToTheFirstMember)
{
    KVX_MapLayerGroup& stack = Stack();
    // An empty stack has no layer to fall back to, so the pointer is null and the ID is 0.
    EXPECT_EQ(stack.GetCurrentLayer(), nullptr);
    EXPECT_EQ(stack.GetCurrentLayerID(), 0u);

    KVX_LayerDefinition* first = stack.CreateLayer();
    KVX_LayerDefinition* second = stack.CreateLayer();
    EXPECT_EQ(first->GetStackID(), stack.GetID());

    // Set from a child group: it is the root's current layer.
    auto* child = new KVX_MapLayerGroup;
    stack.AddChild(child);
    child->SetCurrentLayer(second);
    EXPECT_EQ(stack.GetCurrentLayerID(), second->GetID());
    EXPECT_EQ(child->GetCurrentLayer(), second);

    // Removing a layer does not delete it, so the test does that itself. The removed layer was the
    // current one, which forces the fallback to first.
    stack.RemoveMemberEverywhere(second);
    delete second;
    EXPECT_EQ(stack.GetCurrentLayer(), first);
    EXPECT_EQ(stack.GetCurrentLayerID(), first->GetID());
}

TEST_F(LayerStackTest, TheFirstLayerStartsAsACopyOfEveryMap)
{
    TWEMMaterialMapSource* masked = SceneMap(6, 4, 1);
    // A mask has one byte per pixel, hence 24 for 6 x 4.
    masked->GetMask().SetPixels(Pattern(24, 2).data(), 6, 4, 1, false);
    TWEMMaterialMapSource* opaque = SceneMap(3, 5, 3);
    // Starting with clean tiles ties the 4096 changed tiles checked below to CreateLayer rather
    // than to loading the pixels.
    for (TWEMMaterialMapSource* map : {masked, opaque}) map->CutChangedTilesIntoRuns();   // tiles clean

    KVX_LayerDefinition* layer = Stack().CreateLayer();
    for (TWEMMaterialMapSource* map : {masked, opaque}) {
        // With false the call only looks an image up and gives null if there is none, so a result
        // here shows that CreateLayer already made it.
        TWEMMaterialMapSource* image = map->GetLayerImage(layer, false);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(Contents(*image), Contents(*map));
        EXPECT_EQ(image->GetSourceMapID(), map->GetID());
        EXPECT_EQ(map->GetChangedTileCount(), 4096);
        EXPECT_EQ(map->GetTileState(4095), 0);
    }
    EXPECT_EQ(Contents(masked->GetLayerImage(layer, false)->GetMask()), Pattern(24, 2));
    // A map without a mask is opaque, and so is its first layer.
    EXPECT_EQ(Contents(opaque->GetLayerImage(layer, false)->GetMask()), Bytes(15, 255));

    // Later layers get their images when something asks for them.
    KVX_LayerDefinition* second = Stack().CreateLayer();
    EXPECT_EQ(masked->GetLayerImage(second, false), nullptr);
    EXPECT_EQ(opaque->GetLayerImage(second, false), nullptr);
}

TEST_F(LayerStackTest, ReadsMapLayerBlocksInFileOrder)
{
    TWEMMaterialMapSource* map = SceneMap(4, 4, 4);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The second keyword is in capitals and must still be read as a layer; the three names show
    // that file order becomes member order.
    std::fputs("mapLayers\tImage Map Layers\n{\n"
               "\tmapLayer\tx\n\t{\n\t\tname\tBottom\n\t\tBlendType\t5\n\t}\n"
               "\tMAPLAYER\tx\n\t{\n\t\tname\tMiddle\n\t}\n"
               "\tmapLayer\tx\n\t{\n\t\tname\tTop\n\t\tHidden\t1\n\t}\n"
               "}\n",
               file);
    std::rewind(file);
    ASSERT_TRUE(Stack().LoadFromStream_Text(file));
    std::fclose(file);

    const WEMList<KVX_Thingy*>& members = Stack().GetMembers();
    ASSERT_EQ(members.Count(), 3u);
    const char* names[] = {"Bottom", "Middle", "Top"};
    for (size_t i = 0; i < 3; ++i) EXPECT_STREQ(members[i]->GetName(), names[i]);
    auto* bottom = dynamic_cast<KVX_MapLayer*>(members[0]);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->GetBlendType(), 5);
    EXPECT_TRUE(dynamic_cast<KVX_MapLayer*>(members[2])->IsHidden());
    // The first layer read into the empty stack took a copy of the map.
    ASSERT_NE(map->GetLayerImage(bottom, false), nullptr);
    // Three layers were read but the map holds data for one: Middle and Top get no image just by
    // being loaded.
    EXPECT_EQ(map->GetDataByLayer().size(), 1u);
}

TEST_F(LayerStackTest, ARefusedBlockLeavesNoHalfReadGroupOrLayerBehind)
{
    TWEMMaterialMapSource* map = SceneMap(4, 4, 4);
    const std::string kept = "\tmapLayer\tx\n\t{\n\t\tname\tKept\n\t}\n";

    // A child group whose blocks nest too deep goes, with the layer and images it made.
    std::string text = "mapLayers\tx\n{\n" + kept + "\tgroup\tChild\n\t{\n\t\tmapLayer\tx\n\t\t{\n\t\t}\n";
    // These groups open inside Child after its layer block has closed, so the failure strikes when
    // there is already a finished layer to clean up.
    for (int i = 0; i < 1100; ++i) text += "\t\tgroup\tg\n\t\t{\n";
    EXPECT_EQ(ReadError(Stack(), text), "Invalid data in file");
    // Kept was complete before Child began, so it stays, and its copy of the map is the one entry
    // left in the map's table.
    ASSERT_EQ(Stack().GetMembers().Count(), 1u);
    EXPECT_STREQ(Stack().GetMembers()[0]->GetName(), "Kept");
    EXPECT_EQ(Stack().GetFirstChildGroup(), nullptr);
    EXPECT_EQ(map->GetDataByLayer().size(), 1u);

    // The stack read from ever deeper blocks: the first that fails is its layer's.
    for (int depth = 990;; ++depth) {
        // Each pass nests one level deeper. If depth d - 1 was accepted, then at depth d the
        // mapLayers block sits no deeper than the layer did before, so the first refusal falls on
        // the layer block itself. The bound keeps the loop from running forever if nothing is
        // refused.
        ASSERT_LT(depth, 1100) << "the nesting limit was never reached";
        Engine.reset();
        Engine.emplace();
        // The previous map went with the old engine, so a new one is needed. A new engine also
        // means an empty stack, without the layer an accepted pass left behind.
        map = SceneMap(4, 4, 4);
        std::string nested;
        for (int i = 0; i < depth; ++i) nested += "nest\n{\n";
        NestingReader reader;
        if (ReadError(reader, "top\n{\n" + nested + "mapLayers\tx\n{\n" + kept).empty()) continue;
        EXPECT_TRUE(Stack().GetMembers().IsEmpty());
        EXPECT_TRUE(map->GetDataByLayer().empty());
        break;
    }
}

TEST_F(LayerStackTest, OrderedDataDropsDeadLayersButNeverTheSetItself)
{
    TWEMMaterialMapSource map;
    // This map is a local that was never added to the map manager, so it is given the stack by
    // hand.
    map.SetLayerStack(&Stack());
    map.SetRGBPixels(2, 2, Pattern(12, 5).data());
    KVX_LayerDefinition* a = Stack().CreateLayer();
    KVX_LayerDefinition* b = Stack().CreateLayer();
    const uint32_t imageID = map.GetLayerImage(a, true)->GetID();
    // Here the layer's data is the map itself. Dropping the entry for b must therefore not delete
    // what it points to, unlike the separate image made for a.
    b->AttachData(&map, &map);
    EXPECT_EQ(map.GetOrderedLayerData().size(), 2u);

    for (KVX_LayerDefinition* layer : {a, b}) {
        Stack().RemoveMemberEverywhere(layer);
        delete layer;
    }
    EXPECT_TRUE(map.GetOrderedLayerData().empty());
    EXPECT_TRUE(map.GetDataByLayer().empty());
    // Looking up by ID tells whether the image is gone without touching a pointer to deleted
    // memory.
    EXPECT_EQ(GetThingyByID(imageID), nullptr);
    EXPECT_EQ(GetThingyByID(map.GetID()), static_cast<TWEMThingy*>(&map));
}

TEST_F(LayerStackTest, LayersSharingAnOrderNumberAreAllKept)
{
    TWEMMaterialMapSource map;
    map.SetLayerStack(&Stack());
    map.SetRGBPixels(2, 2, Pattern(12, 6).data());
    std::vector<uint32_t> images;
    for (int i = 0; i < 3; ++i) {
        KVX_LayerDefinition* layer = Stack().CreateLayer();
        // The order numbers are 0, 0 and -1. The third layer sorts first and the two zeros keep
        // their creation order, giving images 2, 0, 1. Keying on the order number alone would lose
        // one of the zeros.
        layer->SetOrderNumber(i == 2 ? -1 : 0);   // not renumbered yet
        images.push_back(map.GetLayerImage(layer, true)->GetID());
    }
    std::vector<uint32_t> ordered;
    for (const auto& entry : map.GetOrderedLayerData()) ordered.push_back(entry.second);
    EXPECT_EQ(ordered, (std::vector<uint32_t>{images[2], images[0], images[1]}));

    // Renumbering puts them in list order.
    Maps().RefreshCurrentMapLayers();
    ordered.clear();
    for (const auto& entry : map.GetOrderedLayerData()) ordered.push_back(entry.second);
    EXPECT_EQ(ordered, images);
}

TEST_F(LayerStackTest, DetachingFromASetDeletesTheLayersData)
{
    TWEMMaterialMapSource map;
    map.SetLayerStack(&Stack());
    KVX_LayerDefinition* layer = Stack().CreateLayer();
    const uint32_t imageID = map.GetLayerImage(layer, true)->GetID();
    // The link is held on both sides: the layer lists the map's ID and the map lists the layer's
    // data. Detaching has to clear both and delete the image, while the layer itself stays in the
    // stack.
    EXPECT_EQ(layer->GetDataSetIDs().count(int32_t(map.GetID())), 1u);
    layer->DetachFromDataSet(map.GetID());
    EXPECT_TRUE(layer->GetDataSetIDs().empty());
    EXPECT_EQ(map.GetLayerDataID(layer->GetID()), 0u);
    EXPECT_EQ(GetThingyByID(imageID), nullptr);
}

} // namespace

namespace {

// No application, no registry: a stack read on its own (a fuzzer, a tool) has no scene maps
// to copy into its first layer.
TEST(LayerStackWithoutScene, MakesItsFirstLayerWithoutMaps)
{
    // The test is meaningful only if no engine is alive, so it uses no fixture and stops here if
    // managers exist.
    ASSERT_EQ(GetManagers(), nullptr);
    KVX_MapLayerGroup stack;
    KVX_LayerDefinition* layer = stack.CreateLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetStackID(), stack.GetID());
    EXPECT_TRUE(layer->GetDataSetIDs().empty());
    // The current-layer fallback to the first member works without managers too.
    EXPECT_EQ(stack.GetCurrentLayer(), layer);
}

} // namespace
