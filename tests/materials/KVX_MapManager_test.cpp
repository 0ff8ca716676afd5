// Map of this file:
//   scenes with materials
//   paint channels
//   export names
//   collecting map sources from lists and trees
#include "materials/KVX_MapManager.h"
#include "scene/KVX_Mesh.h"

#include "brushes/touchup/KVX_TouchupBrush.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MaterialManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "tests/materials/MapTestBytes.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace map_test;

namespace {

// A scene of three maps (one in a child group of the map tree) and three layers (one in a
// child stack), every map holding an image for every layer.
class MapManagerTest : public ::testing::Test {
protected:
    // Maps 0 and 1 sit in the root of the map tree and map 2 in a folder; layers 0 and 1 sit in
    // the root stack and layer 2 in a child stack. Both trees therefore need a walk into child
    // groups to reach everything. The nested loop at the end yields nine images.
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
        // The current layer is deliberately not the first, so tests can tell a kept choice from a
        // reset to the start of the stack.
        stack->SetCurrentLayer(Layer[1]);
        maps.RefreshCurrentMapLayers();
        for (TWEMMaterialMapSource* map : Map)
            for (KVX_LayerDefinition* layer : Layer) {
                TWEMMaterialMapSource* image = map->GetLayerImage(layer, true);
                ASSERT_NE(image, nullptr);
                // IDs are kept instead of pointers, so a test can ask whether an image still
                // exists without touching freed memory.
                Image.push_back(image->GetID());
            }
    }

    // The pointer is taken before release, because from AddMember on the group holds the map. The
    // seed varies the pixel pattern, so the maps can be told apart by their bytes; 8 by 6 pixels
    // with 3 bytes each need 144 bytes.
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

    // Members are built before SetUp runs, so the managers exist by the time Maps() asks for them.
    TestEngine Engine;
    std::vector<TWEMMaterialMapSource*> Map;
    std::vector<KVX_LayerDefinition*> Layer;
    std::vector<uint32_t> Image; // ids of the maps' layer images
};

TEST_F(MapManagerTest, DeletingTheLayersKeepsTheMapsAndWhatTheyShow)
{
    std::vector<Bytes> shown;
    for (TWEMMaterialMapSource* map : Map) {
        // Compositing first brings each map up to date with its layers. The bytes saved here are
        // then the state that deleting the layers has to preserve.
        map->CompositeLayers(false);
        shown.push_back(Contents(*map));
    }
    // The IDs must be read now, since the layers no longer exist when they are looked up.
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
    // Both lists are sorted because this test is about which maps remain, not about their order.
    // The ASSERT below stops the test before the loop reads a map that may be gone.
    std::vector<TWEMMaterialMapSource*> kept = Maps().GetMaps(), made = Map;
    std::sort(kept.begin(), kept.end());
    std::sort(made.begin(), made.end());
    ASSERT_EQ(kept, made);
    for (size_t i = 0; i < Map.size(); ++i) {
        // The map must drop its own record of each layer too, or it would keep entries for images
        // that no longer exist.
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
    // Collected before the delete, for lookups that must find nothing afterwards.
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
    // The root stack counts two members, but this loop covers all three layers, including the one
    // in the child stack. A leftover ID here would make a layer refer to a deleted map.
    for (KVX_LayerDefinition* layer : Layer) EXPECT_TRUE(layer->GetDataSetIDs().empty());
    EXPECT_EQ(Maps().GetLayerStack()->GetCurrentLayer(), Layer[1]);

    // Both again, in the scene reset's order, on what is left and then on nothing.
    for (int pass = 0; pass < 2; ++pass) {
        // In the first pass there are layers to delete but no maps; in the second both calls meet
        // empty trees and must still work.
        Maps().DeleteAllMapLayers();
        Maps().DeleteAllMaps();
        EXPECT_TRUE(Maps().GetLayerStack()->GetMembers().IsEmpty());
        EXPECT_TRUE(tree->GetMembers().IsEmpty());
    }
    // Emptying must leave the tree usable: a map added now is the only one in it.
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
    // Only the layer stack is shown in reverse. All four trees must refuse renaming, and the table
    // pairs each with the name it should carry.
    const Tree trees[] = {
        {managers.MapManager->GetMapTree(), "Image Maps", false},
        {managers.MapManager->GetLayerStack(), "Image Map Layers", true},
        {managers.MaterialManager->GetMaterialTree(), "Materials", false},
        {managers.LayerManager->GetDisplayGroupTree(), "Display Groups", false},
    };
    for (const Tree& tree : trees) {
        SCOPED_TRACE(tree.Name);
        // A null tree would be dereferenced in the next line, so the test has to stop here.
        ASSERT_NE(tree.Group, nullptr);
        EXPECT_STREQ(tree.Group->GetName(), tree.Name);
        EXPECT_TRUE(tree.Group->GetBoolProperty("NO_RENAME"));
        EXPECT_EQ(tree.Group->GetBoolProperty("DISPLAY_REVERSED"), tree.Reversed);
    }
}

TEST_F(MapManagerTest, ANewMapIsWhiteNamedAndLastAndEveryListFollowsTreeOrder)
{
    // Events left by the fixture's setup are dropped, so an empty queue further down means that
    // CreateMap itself posted nothing.
    ClearEventQueues();
    TWEMMaterialMapSource* made = Maps().CreateMap();
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetName(), "New Map.PNG");
    EXPECT_EQ(made->GetWidth(), 2048);
    EXPECT_EQ(made->GetHeight(), 2048);
    EXPECT_EQ(made->GetBytesPerPixel(), 3);
    const Bytes bytes = Contents(*made);
    // The size is asserted first because all_of is true for an empty range, which would let a map
    // without pixels pass as white. The size_t factor makes the product 12,582,912 in that type.
    ASSERT_EQ(bytes.size(), size_t(2048) * 2048 * 3);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 255; }));
    EXPECT_TRUE(made->GetMapFileName().empty());
    EXPECT_FALSE(made->IsSelected());
    EXPECT_EQ(made->GetLayerStack(), Maps().GetLayerStack());
    EXPECT_EQ(PeekEvent(), nullptr);

    // Positions count the root's members only; the map in the child group comes after them
    // in tree order.
    EXPECT_EQ(Maps().GetMap(2), made);
    EXPECT_EQ(Maps().GetMap(-1), nullptr);
    EXPECT_EQ(Maps().GetMap(3), nullptr);
    const std::vector<TWEMMaterialMapSource*> expected = {Map[0], Map[1], made, Map[2]};
    EXPECT_EQ(Maps().GetMaps(), expected);
    // The caller owns the returned list, hence the unique_ptr. The maps in it still belong to the
    // tree.
    std::unique_ptr<WEMList<TWEMMaterialMapSource*>> list(Maps().CreateMapList());
    ASSERT_EQ(list->Count(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ((*list)[i], expected[i]);
}

TEST_F(MapManagerTest, RefreshingTheLayersNumbersTheStackInListOrder)
{
    // The fixture has already refreshed the layers, so this test only reads the result. The root
    // stack has two members, numbered 0 and 1; the layer in the child stack is not among them.
    const WEMList<KVX_Thingy*>& members = Maps().GetLayerStack()->GetMembers();
    ASSERT_EQ(members.Count(), 2u);
    for (size_t i = 0; i < members.Count(); ++i) EXPECT_EQ(members[i]->GetOrderNumber(), int32_t(i));
    EXPECT_EQ(Maps().GetLayerStack()->GetCurrentLayer(), Layer[1]);
}

TEST(MapManager, RefreshingAnEmptyLayerStackPostsNothing)
{
    // A bare engine is used instead of the fixture, whose setup would already have filled the
    // stack.
    TestEngine engine;
    // Clears whatever starting the engine may have queued, so the check below sees only what the
    // refresh posts.
    ClearEventQueues();
    KVX_MapManager& maps = *engine.Managers->MapManager;
    maps.RefreshCurrentMapLayers();
    EXPECT_EQ(PeekEvent(), nullptr);
    EXPECT_EQ(maps.GetLayerStack()->GetCurrentLayerID(), 0u);
    EXPECT_EQ(maps.GetBaseLayer(), nullptr);
}

// ==== scenes with materials ====

std::vector<std::string> Warnings, RepeatedWarnings;

// Objects of the scene with real meshes and materials, a viewport and a touch-up brush that
// the test makes current when it needs one.
class MapSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callbacks capture nothing and write to vectors at namespace level. Those outlive a
        // single test, which is why they are cleared below.
        WEMSystem().SetWarningCallback([](const char* text) { Warnings.push_back(text); });
        WEMSystem().SetWarningRepeatCallback([](const char* text) { RepeatedWarnings.push_back(text); });
        // The last line is the process's: an earlier test's warning must not read as a repeat.
        WEMSystem().ShowWarning("%s", "A new map scene");
        // The clearing has to follow the warning above, because that warning reaches these lists
        // as well.
        Warnings.clear();
        RepeatedWarnings.clear();
        // Remembering the count lets NewBoxes leave out boxes that were logged before the test
        // body began.
        BoxesAtStart = Engine.Host.GetLog().Boxes.size();
    }
    void TearDown() override
    {
        // The current tool may be the fixture's own brush, which is destroyed soon after this. The
        // tool manager must not keep a pointer to it.
        Tools().CurrentTool = nullptr;
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetWarningRepeatCallback(nullptr);
        // Only the export name test installs a status callback, but it is removed here so that it
        // goes away even when that test stops early.
        WEMSystem().SetStatusCallback(nullptr);
    }

    // The boxes shown since the engine started.
    std::vector<TWEMBoxRequest> NewBoxes() const
    {
        std::vector<TWEMBoxRequest> boxes = Engine.Host.GetLog().Boxes;
        // Works on a copy, so the log stays complete and NewBoxes can be called again. With 2
        // boxes at the start and 3 now, the last one remains.
        boxes.erase(boxes.begin(), boxes.begin() + std::ptrdiff_t(BoxesAtStart));
        return boxes;
    }

    static KVX_MapManager& Maps() { return *GetManagers()->MapManager; }
    static KVX_ToolManager& Tools() { return *GetManagers()->ToolManager; }

    TWEMPolyMesh& AddMesh(const char* name)
    {
        auto* object = new KVX_Object();
        // The name goes through "%s" because SetName takes a format; a percent sign in the name
        // would otherwise be read as a placeholder.
        object->SetName("%s", name);
        object->Mesh = std::make_unique<KVX_Mesh>(object);
        GetManagers()->ObjectManager->AddObject(object);
        // The object holds the mesh, so this reference is good only while the object exists.
        return *object->Mesh;
    }
    static TWEMMaterial& AddMaterial(TWEMPolyMesh& mesh, const char* name)
    {
        auto* material = new TWEMMaterial();
        material->SetName("%s", name);
        // The mesh's material list takes the material over; the returned reference is for the
        // test's use and must not be deleted.
        mesh.GetMaterialList().AddMember(material);
        return *material;
    }
    static TWEMMaterialMapSource* NewMap(const char* name)
    {
        auto map = std::make_unique<TWEMMaterialMapSource>();
        map->SetName("%s", name);
        return Maps().AddMap(std::move(map));
    }
    // Copies the list into a vector, so that a test can compare all of it, order included, in one
    // assertion.
    static std::vector<TWEMMaterialMap*> MaterialMaps(const TWEMPolyMesh& mesh)
    {
        std::vector<TWEMMaterialMap*> out;
        for (TWEMMaterialMap* map : mesh.GetMaterialMaps()) out.push_back(map);
        return out;
    }
    // Changes the fixture's single brush, so a second call replaces the mode instead of adding a
    // tool. Tests that want no tool clear CurrentTool themselves.
    void UseBrush(int32_t mode)
    {
        Brush.SetTypeIndex(mode);
        Tools().CurrentTool = &Brush;
    }
    // Writes every switch on each call, so nothing carries over from an earlier case: "CB" turns
    // Color and Bump on and the other four off.
    void SetSwitches(bool current, std::string_view letters)
    {
        KVX_ToolManager& tools = Tools();
        tools.PaintChannelCurrent = current;
        tools.PaintChannelColor = letters.find('C') != letters.npos;
        tools.PaintChannelBump = letters.find('B') != letters.npos;
        tools.PaintChannelTransparency = letters.find('T') != letters.npos;
        tools.PaintChannelDisplacement = letters.find('D') != letters.npos;
        tools.PaintChannelAmbient = letters.find('A') != letters.npos;
        tools.PaintChannelSpecular = letters.find('S') != letters.npos;
    }

    // The engine is declared first, so it is built before the viewport and the brush and destroyed
    // after them.
    TestEngine Engine;
    KVX_Viewport View;
    KVX_TouchupBrush Brush;
    size_t BoxesAtStart = 0;
};

TEST_F(MapSceneTest, AssigningAMapMakesOneMaterialMapPerMeshAndMapAndReusesIt)
{
    TWEMPolyMesh& mesh = AddMesh("body");
    TWEMMaterial& skin = AddMaterial(mesh, "Skin");
    TWEMMaterialMapSource* a = NewMap("A.PNG");
    TWEMMaterialMapSource* b = NewMap("B.PNG");

    Maps().AssignMapToMaterialChannel(&mesh, a, &skin, "Color");
    ASSERT_EQ(mesh.GetMaterialMaps().Count(), 1u);
    TWEMMaterialMap* forA = mesh.GetMaterialMaps()[0];
    // A channel reaches its pixels in two steps: it stores the ID of a material map, and that
    // stores the ID of the map source. The two IDs belong to different objects and must not be
    // swapped.
    EXPECT_EQ(forA->MapSourceID, a->GetID());
    EXPECT_EQ(forA->GetSource(), a);
    EXPECT_EQ(skin.GetChannel("Color")->GetMapID(), forA->GetID());

    // The same map again, through a name of another case: the material map is reused.
    Maps().AssignMapToMaterialChannel(&mesh, a, &skin, "bump");
    EXPECT_EQ(MaterialMaps(mesh), std::vector<TWEMMaterialMap*>{forA});
    EXPECT_EQ(skin.GetChannel("Bump")->GetMapID(), forA->GetID());

    // Bump moves from map A to map B. The material map for A stays in the list, where Color still
    // uses it, and the one for B is added behind it.
    Maps().AssignMapToMaterialChannel(&mesh, b, &skin, "Bump");
    ASSERT_EQ(mesh.GetMaterialMaps().Count(), 2u);
    TWEMMaterialMap* forB = mesh.GetMaterialMaps()[1];
    EXPECT_EQ(forB->MapSourceID, b->GetID());
    EXPECT_EQ(skin.GetChannel("Bump")->GetMapID(), forB->GetID());

    EXPECT_EQ(Maps().GetMaterialMapForSource(&mesh, b, false), forB);
    EXPECT_EQ(Maps().GetMaterialMapForSource(&mesh, nullptr, true), nullptr);
    EXPECT_EQ(Maps().GetMaterialMapForSource(nullptr, a, true), nullptr);
    // A lookup with false as the last argument must not create anything, so a map without a
    // material map gives null and the count stays at 2.
    TWEMMaterialMapSource* unused = NewMap("C.PNG");
    EXPECT_EQ(Maps().GetMaterialMapForSource(&mesh, unused, false), nullptr);
    EXPECT_EQ(mesh.GetMaterialMaps().Count(), 2u);

    // Without a map the material map comes with a new one; without a mesh there is none.
    const size_t mapCount = Maps().GetMaps().size();
    // The refused call comes after the count was taken, so the increase by exactly one below also
    // shows that it left no map behind.
    EXPECT_EQ(Maps().CreateMaterialMap(nullptr, a), nullptr);
    TWEMMaterialMap* fresh = Maps().CreateMaterialMap(&mesh, nullptr);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(Maps().GetMaps().size(), mapCount + 1);
    EXPECT_EQ(fresh->GetSource(), Maps().GetMaps().back());
    EXPECT_EQ(mesh.GetMaterialMaps()[2], fresh);

    // Missing pieces are ignored without a word.
    Maps().AssignMapToMaterialChannel(nullptr, a, &skin, "Color");
    Maps().AssignMapToMaterialChannel(&mesh, nullptr, &skin, "Color");
    Maps().AssignMapToMaterialChannel(&mesh, a, nullptr, "Color");
    // Three material maps exist by now: for A, for B and for the new map. The ignored calls add
    // none and leave Color on A.
    EXPECT_EQ(mesh.GetMaterialMaps().Count(), 3u);
    EXPECT_EQ(skin.GetChannel("Color")->GetMapID(), forA->GetID());
    EXPECT_TRUE(NewBoxes().empty());
}

TEST_F(MapSceneTest, AChannelTheMaterialLacksIsAnInternalErrorForCommandsAndAPlainNoForReaders)
{
    TWEMPolyMesh& mesh = AddMesh("body");
    TWEMMaterial& skin = AddMaterial(mesh, "Skin");
    TWEMMaterialMapSource* map = NewMap("A.PNG");

    // Readers: nothing raised, nothing shown, no material map left behind.
    EXPECT_FALSE(Maps().TryAssignMapToMaterialChannel(&mesh, map, &skin, "Sheen"));
    EXPECT_FALSE(Maps().TryAssignMapToMaterialChannel(&mesh, nullptr, &skin, "Color"));
    EXPECT_FALSE(Maps().TryAssignMapToMaterialChannel(&mesh, map, nullptr, "Color"));
    EXPECT_FALSE(Maps().TryAssignMapToMaterialChannel(nullptr, map, &skin, "Color"));
    EXPECT_TRUE(NewBoxes().empty());
    EXPECT_TRUE(mesh.GetMaterialMaps().IsEmpty());
    // A lower-case name still finds "Specular", so the "Sheen" refusals are about a channel that
    // does not exist and not about letter case.
    EXPECT_TRUE(Maps().TryAssignMapToMaterialChannel(&mesh, map, &skin, "specular"));
    ASSERT_EQ(mesh.GetMaterialMaps().Count(), 1u);
    EXPECT_EQ(skin.GetChannel("Specular")->GetMapID(), mesh.GetMaterialMaps()[0]->GetID());

    // Commands: the internal error, in its box and as the exception the guards catch.
    EXPECT_THROW(Maps().AssignMapToMaterialChannel(&mesh, map, &skin, "Sheen"), std::logic_error);
    const std::vector<TWEMBoxRequest> boxes = NewBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, "Error...");
    EXPECT_EQ(boxes[0].Text, "Channel == NULL in AssignMapToMaterialChannel");
    EXPECT_EQ(mesh.GetMaterialMaps().Count(), 1u);
}

TEST_F(MapSceneTest, UnusedMaterialMapsAndThoseOfDeletedMapsAreDropped)
{
    TWEMPolyMesh& body = AddMesh("body");
    TWEMPolyMesh& eyes = AddMesh("eyes");
    TWEMMaterial& skin = AddMaterial(body, "Skin");
    TWEMMaterial& iris = AddMaterial(eyes, "Iris");
    TWEMMaterialMapSource* used = NewMap("Used.PNG");
    TWEMMaterialMapSource* gone = NewMap("Gone.PNG");
    Maps().AssignMapToMaterialChannel(&body, used, &skin, "Color");
    Maps().AssignMapToMaterialChannel(&body, gone, &skin, "Bump");
    TWEMMaterialMap* unused = Maps().CreateMaterialMap(&body, NewMap("Unused.PNG"));
    Maps().AssignMapToMaterialChannel(&eyes, used, &iris, "Color");
    // The body now has three material maps in order of creation: for the used map, for the one
    // about to be deleted, and for the one no channel names.
    TWEMMaterialMap* forUsed = body.GetMaterialMaps()[0];
    // These are the IDs of material maps, not of map sources. They are read while the objects
    // exist, because the cleanup frees them.
    const uint32_t goneID = body.GetMaterialMaps()[1]->GetID(), unusedID = unused->GetID();

    // The map leaves the tree before it is deleted, or the tree would keep a pointer to freed
    // memory.
    Maps().GetMapTree()->RemoveMemberEverywhere(gone);
    delete gone;
    // Two different reasons apply in one call: one material map has a channel but no longer a
    // source, the other has a source but no channel. The one for the used map has both and stays.
    Maps().RemoveUnusedMaterialMaps();
    EXPECT_EQ(MaterialMaps(body), std::vector<TWEMMaterialMap*>{forUsed});
    EXPECT_EQ(GetThingyByID(goneID), nullptr);
    EXPECT_EQ(GetThingyByID(unusedID), nullptr);
    EXPECT_EQ(eyes.GetMaterialMaps().Count(), 1u);

    // Deleting every map leaves no material map naming one.
    Maps().DeleteAllMaps();
    EXPECT_TRUE(body.GetMaterialMaps().IsEmpty());
    EXPECT_TRUE(eyes.GetMaterialMaps().IsEmpty());
}

TEST_F(MapSceneTest, AChangedMapIsRedrawnEverywhereAndNoMapStillMarksEveryMeshDirty)
{
    TWEMPolyMesh& body = AddMesh("body");
    TWEMPolyMesh& eyes = AddMesh("eyes");
    GetManagers()->ObjectManager->NewObject(); // an object without a mesh is passed over
    TWEMMaterialMapSource* map = NewMap("A.PNG");
    map->SetRGBPixels(8, 6, Pattern(8 * 6 * 3, 1).data());
    // Puts everything in a known unchanged state. A minimum of 1 above a maximum of -1 on all
    // three axes makes an empty dirty region, and cutting the runs leaves tile 0 in state 1, as
    // asserted below. A later change can then only come from MapChanged.
    auto clean = [&] {
        for (TWEMPolyMesh* mesh : {&body, &eyes})
            for (int a = 0; a < 3; ++a) {
                mesh->DirtyMin[a] = 1.0f;
                mesh->DirtyMax[a] = -1.0f;
            }
        map->CutChangedTilesIntoRuns();
    };

    clean();
    ASSERT_EQ(map->GetTileState(0), 1);
    // Without a map the meshes are still marked for redrawing, but no map's tiles are touched, so
    // tile 0 keeps state 1.
    Maps().MapChanged(nullptr);
    EXPECT_FALSE(body.IsDirtyRegionEmpty());
    EXPECT_FALSE(eyes.IsDirtyRegionEmpty());
    EXPECT_EQ(map->GetTileState(0), 1);

    clean();
    Maps().MapChanged(map);
    EXPECT_FALSE(body.IsDirtyRegionEmpty());
    EXPECT_FALSE(eyes.IsDirtyRegionEmpty());
    EXPECT_TRUE(map->IsChanged());
    // An ASSERT ends the loop at the first wrong tile instead of reporting each of them.
    for (int32_t tile = 0; tile < TWEMMaterialMapSource::TileCount; ++tile) ASSERT_EQ(map->GetTileState(tile), 0);
}

TEST_F(MapSceneTest, TheViewportChannelIsFoundIgnoringCase)
{
    TWEMMaterial material;
    TWEMMaterialChannel* color = material.GetChannel("Color");
    // Renaming the channel to lower case makes an exact comparison with "Color" fail, so the
    // lookup has to ignore case. "GLOSSY" below tests the same from the viewport's side.
    color->SetName("%s", "color");
    View.SetMaterialChannelName("Color");
    EXPECT_EQ(Maps().GetViewportChannel(&View, &material), color);
    View.SetMaterialChannelName("GLOSSY");
    EXPECT_EQ(Maps().GetViewportChannel(&View, &material), material.GetChannel("Glossy"));
    View.SetMaterialChannelName("Sheen");
    EXPECT_EQ(Maps().GetViewportChannel(&View, &material), nullptr);
    // A null material or a null viewport gives null, just like a channel name the material does
    // not have.
    EXPECT_EQ(Maps().GetViewportChannel(&View, nullptr), nullptr);
    EXPECT_EQ(Maps().GetViewportChannel(nullptr, &material), nullptr);
}

// ==== paint channels ====

// The body's material "Skin" has each standard channel on a map of its own (letters C, B,
// T, D, A, S) and an added channel "color" on map l; "Iris" has an added "Overlay" channel
// on map O; map U has a material map no channel uses.
class PaintChannelTest : public MapSceneTest {
protected:
    // Letters runs parallel to the mesh's list of material maps: each step that makes one also
    // appends its letter. The result is "CBTDASlOU", nine entries, so index 1 is Bump and index 7
    // is Overlay. Adding a step in the middle would shift the positions that the tests use.
    void SetUp() override
    {
        // The base setup must run first, because it installs the warning callbacks and clears what
        // earlier tests collected.
        MapSceneTest::SetUp();
        Mesh = &AddMesh("body");
        TWEMMaterial& skin = AddMaterial(*Mesh, "Skin");
        TWEMMaterial& iris = AddMaterial(*Mesh, "Iris");
        const struct {
            char Letter;
            const char* Channel;
        } standard[] = {{'C', "Color"}, {'B', "Bump"}, {'T', "Transparency"},
                        {'D', "Displacement"}, {'A', "Ambient"}, {'S', "Specular"}};
        for (const auto& entry : standard) {
            // Each channel gets a new map, so each assignment appends one material map and the
            // letter added next stays in step with it.
            Maps().AssignMapToMaterialChannel(Mesh, NewMap(entry.Channel), &skin, entry.Channel);
            Letters += entry.Letter;
        }
        AddChannel(skin, "color", 'l');
        AddChannel(iris, "Overlay", 'O');
        Maps().CreateMaterialMap(Mesh, NewMap("Unused"));
        Letters += 'U';
        // Guards the pairing of letters and material maps. If it fails, Targets would report the
        // wrong channels.
        ASSERT_EQ(Mesh->GetMaterialMaps().Count(), Letters.size());
    }

    void AddChannel(TWEMMaterial& material, const char* name, char letter)
    {
        auto* channel = new TWEMMaterialChannel();
        channel->SetName("%s", name);
        // The channel gets the ID of the material map, not of the new map source, since that is
        // what channels refer to.
        channel->SetMapID(Maps().CreateMaterialMap(Mesh, NewMap(name))->GetID());
        material.AddChannel(channel);
        Letters += letter;
    }

    // Letters of the material maps a stroke writes into, in list order.
    std::string Targets()
    {
        std::string out;
        for (size_t i = 0; i < Letters.size(); ++i)
            if (Maps().GetPaintChannels(Mesh->GetMaterialMaps()[i], Mesh, &View)) out += Letters[i];
        return out;
    }

    TWEMPolyMesh* Mesh = nullptr;
    std::string Letters;
};

TEST_F(PaintChannelTest, TheSwitchesTheBrushAndTheShownChannelDecideTheTargets)
{
    // NoTool is not a brush type; the loop turns it into a null current tool. Blur and Smudge are
    // the modes that work from what the viewport shows.
    constexpr int32_t NoTool = -1, Replace = 0, Blur = 2, Smudge = 3;
    const struct Case {
        const char* Label;
        bool Current;
        const char* Switches;
        int32_t Mode;
        const char* Shown;
        const char* Targets;
    } cases[] = {
        {"current and Color, Replace", true, "C", Replace, "Bump", "CB"},
        {"current and Color, Blur", true, "C", Blur, "Bump", "B"},
        {"current and Color, Smudge", true, "C", Smudge, "Bump", "B"},
        {"current and Color, no tool", true, "C", NoTool, "Bump", "CB"},
        {"current only: 'color' is not the shown Color", true, "", Replace, "Color", "C"},
        {"current only, lower-case channel shown", true, "", Replace, "color", "l"},
        {"current only, an added channel shown", true, "", Replace, "Overlay", "O"},
        {"current only, a channel no material has", true, "", Replace, "Glossy", ""},
        {"nothing on", false, "", Replace, "Color", ""},
        {"Color on and shown: 'color' is not Color", false, "C", Replace, "Color", "C"},
        {"Color on and shown, Blur", false, "C", Blur, "Color", "C"},
        {"Bump on, Color shown, Blur", false, "B", Blur, "Color", ""},
        {"an added channel shown, current off", false, "", Replace, "Overlay", ""},
        {"Color switch", false, "C", Replace, "Glossy", "C"},
        {"Bump switch", false, "B", Replace, "Glossy", "B"},
        {"Transparency switch", false, "T", Replace, "Glossy", "T"},
        {"Displacement switch", false, "D", Replace, "Glossy", "D"},
        {"Ambient switch", false, "A", Replace, "Glossy", "A"},
        {"Specular switch", false, "S", Replace, "Glossy", "S"},
        {"every switch, Replace", true, "CBTDAS", Replace, "Overlay", "CBTDASO"},
        {"every switch, Smudge", true, "CBTDAS", Smudge, "Overlay", "O"},
    };
    // A map is a target when its channel is shown and the current switch is on, or when its own
    // switch is on. In "every switch, Replace" the six switches give CBTDAS and the shown Overlay
    // adds O. With Blur or Smudge only the shown channel can count, so the same switches give just
    // O, and Bump on with Color shown gives nothing. Names are compared with case here, which
    // keeps 'color' and "Color" apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        SetSwitches(c.Current, c.Switches);
        if (c.Mode == NoTool)
            Tools().CurrentTool = nullptr;
        else
            UseBrush(c.Mode);
        View.SetMaterialChannelName(c.Shown);
        EXPECT_EQ(Targets(), c.Targets);
    }

    // Blur in a paint brush that is not the touch-up brush does not tie it to the view.
    KVX_PaintBrush_BaseV3 other;
    // The brush has the Blur type index but is not a touch-up brush, so the Color switch still
    // adds C to the shown Bump.
    other.SetTypeIndex(Blur);
    Tools().CurrentTool = &other;
    SetSwitches(true, "C");
    View.SetMaterialChannelName("Bump");
    EXPECT_EQ(Targets(), "CB");
    // The brush is a local variable and is destroyed before TearDown runs, so its pointer is
    // cleared here.
    Tools().CurrentTool = nullptr;

    // With these settings the first material map would be a target, so each false answer comes
    // from the one null argument.
    EXPECT_FALSE(Maps().GetPaintChannels(nullptr, Mesh, &View));
    EXPECT_FALSE(Maps().GetPaintChannels(Mesh->GetMaterialMaps()[0], nullptr, &View));
    EXPECT_FALSE(Maps().GetPaintChannels(Mesh->GetMaterialMaps()[0], Mesh, nullptr));
}

// Builds the full expected text, so a change in the wording or in the quoted channel name shows up
// in the tests.
std::string ChannelWarning(const char* channel)
{
    return std::string("Cannot paint on the \"") + channel +
           "\" channel since the touch-up \"Type\" of this brush depends on the contents of the current viewport.";
}

TEST_F(PaintChannelTest, AViewDependentBrushWarnsOnTheGuiThreadOnlyAndOnlyOnce)
{
    TWEMMaterialMap* bump = Mesh->GetMaterialMaps()[1];
    View.SetMaterialChannelName("bump");
    SetSwitches(true, "CBT");
    UseBrush(0);
    // Replace does not depend on the viewport, so nothing is warned about although three switches
    // are on.
    Maps().GetPaintChannels(bump, Mesh, &View);
    EXPECT_TRUE(Warnings.empty());

    // The shown channel is compared ignoring case, so Bump is not named.
    UseBrush(2);
    // Color and Transparency are switched on but not shown, so both are named. The warnings follow
    // the switches and not the material map asked about, which is the one for Bump.
    Maps().GetPaintChannels(bump, Mesh, &View);
    EXPECT_EQ(Warnings, (std::vector<std::string>{ChannelWarning("Color"), ChannelWarning("Transparency")}));
    // With only T left on, the text equals the last warning shown. It therefore arrives at the
    // repeat callback, and the list of first warnings stays at two.
    SetSwitches(true, "T");
    Maps().GetPaintChannels(bump, Mesh, &View);
    EXPECT_EQ(Warnings.size(), 2u);
    EXPECT_EQ(RepeatedWarnings, std::vector<std::string>{ChannelWarning("Transparency")});

    // A worker thread only reads: no warning, no repeat, no status, no warned-once mark.
    Warnings.clear();
    RepeatedWarnings.clear();
    SetSwitches(true, "C");
    View.SetMaterialChannelName("Bump");
    // Set to 0 by hand, so that a mark made by the worker would be visible at the end.
    PaintChannelWarningShown = 0;
    const std::string lastStatus = WEMSystem().GetLastStatus();
    // Each answer starts as the opposite of what is expected, so a worker that never stored its
    // result would fail the test.
    bool answers[2] = {false, true};
    std::thread worker([&] {
        answers[0] = Maps().GetPaintChannels(bump, Mesh, &View);
        answers[1] = Maps().GetPaintChannels(Mesh->GetMaterialMaps()[0], Mesh, &View);
    });
    // The answers are written on the other thread, so they may be read only after the join.
    worker.join();
    // The thread changes only the reporting, not the decision: the shown Bump is a target, and
    // Color, switched on but not shown, is not one for a Blur brush.
    EXPECT_TRUE(answers[0]);
    EXPECT_FALSE(answers[1]);
    EXPECT_TRUE(Warnings.empty());
    EXPECT_TRUE(RepeatedWarnings.empty());
    EXPECT_EQ(WEMSystem().GetLastStatus(), lastStatus);
    EXPECT_EQ(PaintChannelWarningShown, 0);
}

TEST_F(PaintChannelTest, PreparingPaintTargetsRewritesTheMarksOfEveryMesh)
{
    // A second mesh paints the same Bump map through its own material map.
    TWEMPolyMesh& eyes = AddMesh("eyes");
    TWEMMaterial& iris = AddMaterial(eyes, "Iris");
    TWEMMaterialMapSource* bumpMap = Mesh->GetMaterialMaps()[1]->GetSource();
    Maps().AssignMapToMaterialChannel(&eyes, bumpMap, &iris, "Bump");
    // Bump was assigned first on this mesh, so its list runs Bump, Color, the reverse of the
    // body's first two entries. The strings below have to be read with that order in mind.
    Maps().AssignMapToMaterialChannel(&eyes, Mesh->GetMaterialMaps()[0]->GetSource(), &iris, "Color");
    // An object without a mesh is added, which the walk over all objects has to pass over.
    GetManagers()->ObjectManager->NewObject();
    // Every mark starts as set, so the zeros expected below prove that old marks are cleared and
    // not merely that new ones are added.
    for (TWEMPolyMesh* mesh : {Mesh, &eyes})
        for (TWEMMaterialMap* map : mesh->GetMaterialMaps()) map->PaintTarget = true;

    // Writes one digit per material map in list order. For the body, the second digit is Bump.
    auto marked = [](const TWEMPolyMesh& mesh) {
        std::string out;
        for (const TWEMMaterialMap* map : mesh.GetMaterialMaps()) out += map->PaintTarget ? '1' : '0';
        return out;
    };
    SetSwitches(true, "C");
    UseBrush(2);
    View.SetMaterialChannelName("Bump");
    // Blur ties the brush to the shown Bump, so only that is marked: the second entry on the body
    // and the first on the eyes.
    Maps().PreparePaintTargets(&View);
    EXPECT_EQ(marked(*Mesh), "010000000");
    EXPECT_EQ(marked(eyes), "10");

    // With Replace the Color switch counts too, so both of the eyes' entries and the body's first
    // two are marked.
    UseBrush(0);
    Maps().PreparePaintTargets(&View);
    EXPECT_EQ(marked(*Mesh), "110000000");
    EXPECT_EQ(marked(eyes), "11");

    // Without a viewport nothing can be a target, and the marks from the last call must not
    // remain.
    Maps().PreparePaintTargets(nullptr);
    EXPECT_EQ(marked(*Mesh), "000000000");
    EXPECT_EQ(marked(eyes), "00");
}

// ==== export names ====

std::vector<std::string> StatusLines;

TEST_F(MapSceneTest, PrefixingGivesEveryUsedMapAndItsChannelsTheMapName)
{
    // The lines land in a vector at namespace level, because the callback captures nothing. It is
    // cleared next, and TearDown removes the callback.
    WEMSystem().SetStatusCallback([](const char* text) { StatusLines.push_back(text); });
    StatusLines.clear();
    TWEMPolyMesh& mesh = AddMesh("body");
    TWEMMaterial& skin = AddMaterial(mesh, "Skin");
    TWEMMaterial& iris = AddMaterial(mesh, "Iris");
    // The map's file name never keeps a folder, whichever separator the path used, so
    // every map ends up with its bare name.
    const char* const oldNames[] = {"C:\\tex\\old.png", "/home/pat/tex/old.png", "C:\\tex/sub\\old.png", "old.png"};
    const char* const channels[] = {"Color", "Bump", "Specular", "Ambient"};
    std::vector<TWEMMaterialMapSource*> maps;
    for (size_t i = 0; i < 4; ++i) {
        const std::string name = "Skin" + std::to_string(i) + ".PNG";
        maps.push_back(NewMap(name.c_str()));
        maps.back()->SetMapFileName(oldNames[i]);
        Maps().AssignMapToMaterialChannel(&mesh, maps.back(), &skin, channels[i]);
        // A wrong name is put on each channel first, so the check below can pass only if the
        // renaming writes the channel as well as the map.
        skin.GetChannel(channels[i])->SetMapFileName("stale.png");
    }
    // A second channel on the first map, and a channel whose map is gone.
    Maps().AssignMapToMaterialChannel(&mesh, maps[0], &iris, "Color");
    TWEMMaterialMapSource* gone = NewMap("Gone.PNG");
    // After the delete, this channel still names its material map, but that one has no source any
    // more. The old "gone.png" must be emptied instead of pointing to a file nobody exports.
    Maps().AssignMapToMaterialChannel(&mesh, gone, &iris, "Bump");
    iris.GetChannel("Bump")->SetMapFileName("gone.png");
    Maps().GetMapTree()->RemoveMemberEverywhere(gone);
    delete gone;
    // A channel naming no material map keeps its file name.
    iris.GetChannel("Glossy")->SetMapID(maps[1]->GetID());
    iris.GetChannel("Glossy")->SetMapFileName("keep.png");

    Maps().PrefixMapFileNames();
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(oldNames[i]);
        const std::string name = "Skin" + std::to_string(i) + ".PNG";
        EXPECT_EQ(maps[i]->GetMapFileName(), name);
        EXPECT_EQ(skin.GetChannel(channels[i])->GetMapFileName(), name);
    }
    EXPECT_EQ(iris.GetChannel("Color")->GetMapFileName(), "Skin0.PNG");
    EXPECT_EQ(iris.GetChannel("Bump")->GetMapFileName(), "");
    EXPECT_EQ(iris.GetChannel("Glossy")->GetMapFileName(), "keep.png");
    // There is one line per channel with a live map, not one per map. Skin gives four, and Color
    // on Iris gives "Skin0.PNG" a second time; Bump and Glossy on Iris give none.
    EXPECT_EQ(StatusLines, (std::vector<std::string>{"Skin0.PNG", "Skin1.PNG", "Skin2.PNG", "Skin3.PNG", "Skin0.PNG"}));
}

} // namespace

// ==== collecting map sources from lists and trees ====

namespace map_source_collection_test {

// A plain tree member that is no map.
struct Other : KVX_Thingy {};

// Returns a bare pointer that the caller must hand to an owner: a unique_ptr in the list test, a
// group in the tree test.
TWEMMaterialMapSource* NamedMap(const char* name, bool selected = false)
{
    auto* map = new TWEMMaterialMapSource;
    map->SetName("%s", name);
    map->SetSelected(selected);
    return map;
}

// Compares by name, so a failure prints readable text. It reads through each pointer, so the
// collected list must hold no nulls.
std::vector<std::string> Names(const std::deque<TWEMMaterialMapSource*>& maps)
{
    std::vector<std::string> names;
    for (TWEMMaterialMapSource* map : maps) names.push_back(map->GetName());
    return names;
}

TEST(CollectMapSources, KeepsListOrderAndSkipsWhatIsNoMap)
{
    // This vector owns the objects and the list below only borrows them. It is declared first, so
    // it outlives the list.
    std::vector<std::unique_ptr<KVX_Thingy>> owned;
    owned.emplace_back(NamedMap("b"));
    owned.emplace_back(new Other);
    owned.emplace_back(NamedMap("a"));
    owned.emplace_back(new KVX_TreeGroup);
    owned.emplace_back(NamedMap("c"));

    WEMList<KVX_Thingy*> list;
    for (auto& thing : owned) list.Add(thing.get());
    // The null goes between the other object and "a", so skipping has to work in the middle of the
    // list and not only at its end.
    list.Insert(2, nullptr);

    std::deque<TWEMMaterialMapSource*> out = {nullptr}; // emptied first
    CollectMapSources(list, out);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"b", "a", "c"}));

    // The output still holds three maps from the call above, so an empty input has to clear it
    // too.
    CollectMapSources(WEMList<KVX_Thingy*>(), out);
    EXPECT_TRUE(out.empty());
}

TEST(CollectMapSourcesInTree, MembersBeforeChildGroupsDepthFirst)
{
    // top: m1, other, m2*  / child A: a1*, (grandchild A1: g1) / child B: b1*, b2
    KVX_TopTreeGroup top;
    // The group takes over what is added to it, so the test deletes none of these objects itself.
    top.AddMember(NamedMap("m1"));
    top.AddMember(new Other);
    top.AddMember(NamedMap("m2", true));
    auto* childA = new KVX_TreeGroup;
    auto* grandchild = new KVX_TreeGroup;
    auto* childB = new KVX_TreeGroup;
    top.AddChild(childA);
    childA->AddChild(grandchild);
    top.AddChild(childB);
    // The grandchild was attached before childA got its own member. That a1 still comes before g1
    // shows that the order follows the rule, members first, and not the time of adding.
    childA->AddMember(NamedMap("a1", true));
    grandchild->AddMember(NamedMap("g1"));
    childB->AddMember(NamedMap("b1", true));
    childB->AddMember(NamedMap("b2"));

    std::deque<TWEMMaterialMapSource*> out;
    CollectMapSourcesInTree(&top, out, false);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"m1", "m2", "a1", "g1", "b1", "b2"}));

    // Only the three maps marked with a star remain. Groups are still entered when none of their
    // members is selected, and the output is emptied first, or the six names from before would
    // still be there.
    CollectMapSourcesInTree(&top, out, true);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"m2", "a1", "b1"}));

    // A subtree: its own members, then its children; never its siblings.
    CollectMapSourcesInTree(childA, out, false);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"a1", "g1"}));

    // A null group gives an empty result; a1 and g1 from the last call must not be left in the
    // output.
    CollectMapSourcesInTree(nullptr, out, false);
    EXPECT_TRUE(out.empty());
}

} // namespace map_source_collection_test
