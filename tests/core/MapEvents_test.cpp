// Map of this file:
//   file commands 11014-11019
//   the new-map window
//   panel commands, rename
//   assignment
//   a map dropped on a viewport panel
#include "core/CommandHandlers.h"

#include "CommandTestScene.h"
#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_Navigator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace map_command_handler_test {

// The callbacks installed in SetUp capture nothing, so the lists they fill have to live at
// namespace scope. They outlast each test, which is why SetUp empties them.
std::vector<std::string> Warnings;
std::vector<std::string> Statuses;

// Fixture for the map commands. Tests either call HandleMapCommand directly through Run, to see
// its return value, or go through the queue with Pump, to check that the number is routed to the
// handler.
class MapCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        ClearEventQueues();
        RegisterCommandHandlers();
        Warnings.clear();
        Statuses.clear();
        WEMSystem().SetWarningCallback([](const char* text) { Warnings.push_back(text); });
        WEMSystem().SetStatusCallback([](const char* text) { Statuses.push_back(text); });
        // Both warning callbacks feed one list, so a test that compares Warnings sees the text
        // whichever of the two delivered it.
        WEMSystem().SetWarningRepeatCallback([](const char* text) { Warnings.push_back(text); });
        // Engine is a member and is built before SetUp runs. Clearing here makes the box and
        // dialog counts in a test start from zero.
        Engine.Host.ClearLog();
    }
    void TearDown() override
    {
        // The engine member is destroyed only after TearDown, so from here on nothing it reports
        // reaches the lists.
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetWarningRepeatCallback(nullptr);
        WEMSystem().SetStatusCallback(nullptr);
        ClearEventQueues();
        VirtualMemoryShutdown();
    }

    static KVX_MapManager& Maps() { return *GetManagers()->MapManager; }

    // Adds a 4 by 2 RGB map whose 24 bytes all hold the same value, so checking one byte is enough
    // to see a pixel command work. The manager takes ownership through the move; the returned
    // pointer is only borrowed and is dead once the map is deleted.
    static TWEMMaterialMapSource* AddMap(const char* name, bool highlighted, unsigned char value = 40)
    {
        auto map = std::make_unique<TWEMMaterialMapSource>();
        map->SetName("%s", name);
        const std::vector<unsigned char> rgb(4 * 2 * 3, value);
        map->SetRGBPixels(4, 2, rgb.data());
        map->SetSelected(highlighted);
        return Maps().AddMap(std::move(map));
    }
    // Calls the handler without the queue. Events the handler posts are not run, so a test can
    // read them with TakeQueuedEventIDs.
    static bool Run(int32_t id)
    {
        WEMEvent event(0, id);
        return HandleMapCommand(&event);
    }
    // Posts the event and runs one batch of the pump; the events it posted stay queued.
    static void Pump(int32_t id)
    {
        PostEventID(id);
        KVX_ProcessEvents();
    }
    // Counts records, not actions: it walks the undo list node by node, and one action may own
    // several nodes.
    static int UndoRecordCount()
    {
        int count = 0;
        for (KVX_Undo_Node* node = GetManagers()->UndoManager->UndoList; node; node = node->Next) ++count;
        return count;
    }

    TestEngine Engine;
    // Declared after Engine, so it is constructed after the engine and destroyed before it.
    ScriptedWindowHost Window{1600, 1200};
};

// ==== file commands 11014-11019 ====

TEST_F(MapCommandTest, TheMapFileEventsReachTheMapManager)
{
    // Copy and paste only apologise.
    for (int32_t id : {11017, 11018, 11019}) {
        SCOPED_TRACE(id);
        // Cleared in each pass, so the single box expected below belongs to this command alone.
        Engine.Host.ClearLog();
        Pump(id);
        const TWEMHostLog log = Engine.Host.GetLog();
        ASSERT_EQ(log.Boxes.size(), 1u);
        // With a start position of 0, rfind can match only at the very beginning, so a result of 0
        // means the text starts with this phrase. The rest of the message is left unchecked.
        EXPECT_EQ(log.Boxes[0].Text.rfind("We are working on a better way to handle copying", 0), 0u);
    }
    EXPECT_TRUE(Maps().GetMaps().empty());

    // The exports refuse without a highlighted map, then ask for a file for each map.
    for (int32_t id : {11014, 11015}) {
        SCOPED_TRACE(id);
        Warnings.clear();
        // Throws away ids left by the commands before, so the comparison below sees just what this
        // command posted.
        TakeQueuedEventIDs();
        Pump(id);
        EXPECT_EQ(Warnings, std::vector<std::string>{"Please highlight at least one map in the map manager."});
        EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{1009});
    }
    KVX_LayerDefinition* layer = Maps().GetLayerStack()->CreateLayer();
    Maps().GetLayerStack()->SetCurrentLayer(layer);
    // The returned image is dropped; the call is made for its effect. Passing true asks for the
    // layer image to be created, while the import test passes false and gets null for a map
    // without one.
    for (const char* name : {"a.png", "b.png"}) AddMap(name, true)->GetLayerImage(layer, true);
    for (int32_t id : {11014, 11015}) {
        SCOPED_TRACE(id);
        Engine.Host.ClearLog();
        Pump(id);
        // Two highlighted maps give two dialogs, so cancelling the first does not stop the second.
        // The 12018 event is still posted, and once per command rather than once per map.
        EXPECT_EQ(Engine.Host.GetLog().FileDialogs.size(), 2u); // both cancelled
        EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12018});
    }
}

TEST_F(MapCommandTest, ImportingIntoTheCurrentLayerLoadsTheChosenFileIntoEveryHighlightedMap)
{
    KVX_LayerDefinition* layer = Maps().GetLayerStack()->CreateLayer();
    Maps().GetLayerStack()->SetCurrentLayer(layer);
    TWEMMaterialMapSource* first = AddMap("a.png", true);
    TWEMMaterialMapSource* second = AddMap("b.png", true);
    // The one map that is not highlighted; it must come out of the import without a layer image.
    TWEMMaterialMapSource* other = AddMap("c.png", false);

    const std::string path = Engine.Root + "paint.png";
    TWEMImageMap picture;
    std::vector<unsigned char> rgb(4 * 2 * 3);
    // The largest value is 23 * 9 = 207, so nothing wraps and all 24 bytes differ. None equals 40,
    // the fill AddMap uses, so a swapped, shifted or unloaded pixel would show up in the
    // comparison.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 9);
    picture.SetPixels(rgb.data(), 4, 2, 3, false);
    ASSERT_TRUE(picture.SaveToFile(path));

    // A cancelled dialog must leave no trace, not even an empty layer image on the highlighted
    // maps.
    Engine.Host.QueueFileDialogCancel();
    Pump(11016);
    EXPECT_EQ(first->GetLayerImage(layer, false), nullptr);

    // One queued answer serves both highlighted maps: the import asks once and loads the same file
    // into each, unlike the exports, which ask per map.
    Engine.Host.QueueFileDialogAnswer(path);
    Pump(11016);
    for (TWEMMaterialMapSource* map : {first, second}) {
        // Passing false keeps the check honest: the lookup must not create the image it is looking
        // for.
        TWEMMaterialMapSource* image = map->GetLayerImage(layer, false);
        ASSERT_NE(image, nullptr);
        const unsigned char* p = image->GetPixels();
        ASSERT_NE(p, nullptr);
        // 24 is 4 * 2 * 3, the full size of the saved picture.
        EXPECT_EQ(std::vector<unsigned char>(p, p + 24), rgb);
    }
    EXPECT_EQ(other->GetLayerImage(layer, false), nullptr);
}

// ==== the new-map window ====

TEST_F(MapCommandTest, TheNewMapWindowOpensWithAFreeNameAndClosesOnlyWhenTheMapIsMade)
{
    // Occupies a name first, so the window has to propose a different one.
    AddMap("New Map.PNG", false);
    // Reset after AddMap, so the redraw counted below comes from opening the window.
    Window.RedrawRequests = 0;
    EXPECT_TRUE(Run(13011));
    ASSERT_EQ(Window.NewMapRequests.size(), 1u);
    const KVX_NewMapRequest opened = Window.NewMapRequests[0];
    EXPECT_EQ(opened.Mode, 0);
    EXPECT_NE(opened.Name, "New Map.PNG");
    EXPECT_EQ(opened.Width, 2048.0);
    EXPECT_EQ(opened.Height, 2048.0);
    EXPECT_GE(Window.RedrawRequests, 1);

    // A taken name keeps the window open; a free one makes the map (sizes rounded, halves up).
    Window.NewMapFields.Name = "new map.png";
    // The typed name differs from the existing "New Map.PNG" only in case, so the refusal shows
    // that names are compared without regard to case.
    EXPECT_FALSE(Run(13010));
    EXPECT_TRUE(Window.NewMapWindowOpen);
    Window.NewMapFields.Name = "Fresh.png";
    // 6.5 must give 7, which tells rounding halves up from rounding halves to even, where the
    // result would be 6. 4.4 must give 4, which rules out always rounding up.
    Window.NewMapFields.Width = 6.5;
    Window.NewMapFields.Height = 4.4;
    EXPECT_TRUE(Run(13010));
    EXPECT_FALSE(Window.NewMapWindowOpen);
    // Index 1 is the new map, because "New Map.PNG" already holds index 0. The refused attempt
    // added nothing in between.
    TWEMMaterialMapSource* made = Maps().GetMap(1);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetName(), "Fresh.png");
    EXPECT_EQ(made->GetWidth(), 7);
    EXPECT_EQ(made->GetHeight(), 4);
}

TEST_F(MapCommandTest, TheResizeWindowTakesTheFirstHighlightedMapAndRefusesSizesNoMapCanHave)
{
    EXPECT_FALSE(Run(13006));
    EXPECT_EQ(Warnings, std::vector<std::string>{"Please highlight at least one map in the map manager."});
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{1009});
    EXPECT_TRUE(Window.NewMapRequests.empty());

    AddMap("a.png", false);
    // The highlighted map is second in the list, so a command that simply took the first map would
    // fail the id check below.
    TWEMMaterialMapSource* target = AddMap("b.png", true);
    EXPECT_TRUE(Run(13006));
    ASSERT_EQ(Window.NewMapRequests.size(), 1u);
    EXPECT_EQ(Window.NewMapRequests[0].Mode, 1);
    EXPECT_EQ(Window.NewMapRequests[0].TargetMapID, target->GetID());
    // The window opens with the map's present size, the 4 by 2 that AddMap gives it.
    EXPECT_EQ(Window.NewMapRequests[0].Width, 4.0);
    EXPECT_EQ(Window.NewMapRequests[0].Height, 2.0);

    // NaN is false in every ordered comparison, so a check that only rejects "too small" or "too
    // large" would let it through. 1e12 is finite but beyond a 32-bit integer, so the range has to
    // be tested before converting. 1.0 is positive and still refused.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -3.0, 1.0, 1e12}) {
        SCOPED_TRACE(bad);
        Window.NewMapFields.Width = bad;
        EXPECT_FALSE(Run(13001));
        // A refused size keeps the window open for correction and leaves the map at its old width.
        EXPECT_TRUE(Window.NewMapWindowOpen);
        EXPECT_EQ(target->GetWidth(), 4);
    }
    Window.NewMapFields.Width = 8.0;
    Window.NewMapFields.Height = 6.0;
    EXPECT_TRUE(Run(13001));
    EXPECT_FALSE(Window.NewMapWindowOpen);
    EXPECT_EQ(target->GetWidth(), 8);
    EXPECT_EQ(target->GetHeight(), 6);
}

// ==== panel commands, rename ====

TEST_F(MapCommandTest, PanelCommandsRunOnTheHighlightedMapsAndTheFirstNumberIsNone)
{
    // Inverting a byte gives 255 - 40 = 215. The clear then writes 255 over it, so each step has a
    // value of its own.
    TWEMMaterialMapSource* map = AddMap("a.png", true, 40);
    EXPECT_TRUE(Run(13003)); // invert
    EXPECT_EQ(map->GetPixels()[0], 215);
    EXPECT_TRUE(Run(13005)); // clear to the secondary colour, white
    EXPECT_EQ(map->GetPixels()[0], 255);
    // One record for each of the two commands, invert and clear.
    EXPECT_EQ(UndoRecordCount(), 2);
    // The delete asks first, so the answer has to be queued before the command runs.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    EXPECT_TRUE(Run(13009)); // delete
    EXPECT_TRUE(Maps().GetMaps().empty());
    EXPECT_FALSE(Run(13000));
    // 13008 is the drop command. It is sent here without the panel, text and position that a real
    // drop carries, and is refused.
    EXPECT_FALSE(Run(13008));
}

TEST_F(MapCommandTest, RenameOpensTheRenameWindowOnTheAnchorWithTheMapNameCheck)
{
    EXPECT_FALSE(Run(13012));
    EXPECT_EQ(Warnings, std::vector<std::string>{"Please highlight a map in the map manager."});
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{1009});

    AddMap("Skin.png", false);
    TWEMMaterialMapSource* map = AddMap("Face.png", false);
    // Both maps were added without a highlight. The selection goes through the tree because the
    // rename takes the tree's anchor, here the second map.
    Maps().GetMapTree()->Select(map->GetID(), false, false);
    EXPECT_TRUE(Run(13012));
    ASSERT_EQ(Window.RenameRequests.size(), 1u);
    const KVX_RenameRequest& request = Window.RenameRequests[0];
    EXPECT_EQ(request.TargetID, map->GetID());
    EXPECT_EQ(request.Text, "Face.png");
    EXPECT_EQ(request.OkEvent, 12018);
    ASSERT_TRUE(request.Check);
    // The name on file is "Skin.png", so a name that differs in both case and extension still
    // counts as taken.
    EXPECT_FALSE(request.Check("SKIN.jpg"));
    EXPECT_TRUE(request.Check("Face.png")); // its own name
    EXPECT_TRUE(request.Check("Other.png"));
    // "Other" was accepted with .png just above, so it is the extension that is refused here.
    EXPECT_FALSE(request.Check("Other.xyz"));
}

// ==== assignment (13007) ====

class MapAssignmentTest : public MapCommandTest {
protected:
    void SetUp() override
    {
        // The base SetUp must come first: it prepares the memory, registers the handlers and
        // empties the queue and the lists used below.
        MapCommandTest::SetUp();
        Object = new KVX_Object();
        Object->SetName("%s", "Figure");
        Object->Mesh = std::make_unique<KVX_Mesh>(Object);
        GetManagers()->ObjectManager->AddObject(Object);
        for (const char* name : {"Skin", "Eyes"}) {
            auto* material = new TWEMMaterial();
            material->SetName("%s", name);
            Object->Mesh->GetMaterialList().AddMember(material);
            Materials.push_back(material);
        }
        Map = AddMap("Skin.png", false);
    }
    // Builds the assignment command by hand. A mapID of 0 clears the channel, and a nonzero
    // allMaterials extends the change from the given material to the others in the object.
    bool Assign(TWEMMaterial* material, const char* channel, uint32_t mapID, int32_t allMaterials)
    {
        WEMEvent event(0, 13007);
        // The order is fixed by the handler: channel, mesh, material, map.
        event.IDParameters = {material->GetChannel(channel)->GetID(), Object->Mesh->GetID(), material->GetID(), mapID};
        event.IntParameters[0] = allMaterials;
        return HandleMapCommand(&event);
    }
    // Follows two links: the channel holds the id of a material map, and that holds the id of the
    // map source. Returns 0 when the channel has no material map.
    static uint32_t ShownMap(TWEMMaterial* material, const char* channel)
    {
        const auto* materialMap = GetThingyAs<TWEMMaterialMap>(material->GetChannel(channel)->GetMapID());
        return materialMap ? materialMap->MapSourceID : 0;
    }

    KVX_Object* Object = nullptr;
    std::vector<TWEMMaterial*> Materials;
    TWEMMaterialMapSource* Map = nullptr;
};

TEST_F(MapAssignmentTest, AssigningRecordsTheChannelsFirstAndTheSameMapAgainChangesNothing)
{
    ASSERT_TRUE(Assign(Materials[0], "Color", Map->GetID(), 0));
    EXPECT_EQ(ShownMap(Materials[0], "Color"), Map->GetID());
    EXPECT_EQ(ShownMap(Materials[1], "Color"), 0u);
    EXPECT_EQ(Statuses.back(),
              "Applied the map \"Skin.png\" to the \"Color\" channel of the material \"Skin\" in the object \"Figure\".");
    EXPECT_EQ(UndoRecordCount(), 1);
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{7033, 12017}));

    // Assigning what is already there returns false and adds no undo record, so the user has no
    // empty step to undo.
    EXPECT_FALSE(Assign(Materials[0], "Color", Map->GetID(), 0));
    EXPECT_EQ(UndoRecordCount(), 1);
    EXPECT_FALSE(Assign(Materials[0], "Color", 987654, 0)); // no such map

    ++Engine.App->RepaintCount; // the next command is an action of its own
    ASSERT_TRUE(Assign(Materials[1], "Bump", Map->GetID(), 1));
    // The command named only the second material, yet the first one gets the map as well, because
    // allMaterials was 1.
    for (TWEMMaterial* material : Materials) EXPECT_EQ(ShownMap(material, "Bump"), Map->GetID());
    EXPECT_EQ(Statuses.back(), "Applied the map \"Skin.png\" to the \"Bump\" channel of all of the materials in the object \"Figure\".");

    GetManagers()->UndoManager->Undo();
    EXPECT_EQ(ShownMap(Materials[0], "Bump"), 0u);
    // A single Undo takes back Bump and leaves Color. Had the two assignments been joined into one
    // action, Color would be gone too.
    EXPECT_EQ(ShownMap(Materials[0], "Color"), Map->GetID());
}

TEST_F(MapAssignmentTest, ClearingAStrongTransparencyMapAsksToResetItsStrength)
{
    struct Case {
        float Strength;
        bool Asks;
    };
    // The two strengths bracket the limit: 0.9 clears without a question, 0.95 asks.
    for (const Case c : {Case{0.9f, false}, Case{0.95f, true}}) {
        SCOPED_TRACE(c.Strength);
        TWEMMaterialChannel* channel = Materials[0]->GetChannel("Transparency");
        channel->Strength = c.Strength;
        ASSERT_TRUE(Assign(Materials[0], "Transparency", Map->GetID(), 0));
        Engine.Host.ClearLog();
        // Queued in both passes, although the 0.9 pass never asks and so leaves the answer unused.
        Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
        ASSERT_TRUE(Assign(Materials[0], "Transparency", 0, 0));
        EXPECT_EQ(ShownMap(Materials[0], "Transparency"), 0u);
        EXPECT_EQ(Engine.Host.GetLog().Boxes.size(), c.Asks ? 1u : 0u);
        // Yes resets the strength to 0. Without the question the strength stays as it was, so
        // clearing the map alone does not touch it.
        EXPECT_FLOAT_EQ(channel->Strength, c.Asks ? 0.0f : c.Strength);
        // Uses up an answer nobody asked for. Left in the queue, the Yes from the 0.9 pass would
        // still be waiting in the next one.
        Engine.Host.ClearLog();
        while (Engine.Host.PendingAnswers()) Engine.Host.ShowBox({});
    }
    EXPECT_EQ(Statuses.back(), "Cleared the map in the \"Transparency\" channel of the material \"Skin\" in the object \"Figure\".");
}

} // namespace map_command_handler_test

// ==== a map dropped on a viewport panel (13008) ====

namespace map_drop_test {

// Drops map texts on a viewport panel over two quads with different materials, so the material
// found depends on where the drop lands.
class MapDropTest : public CommandTestScene {
protected:
    MapDropTest()
    {
        for (const char* name : {"Skin", "Cloth"}) {
            auto* material = new TWEMMaterial();
            material->SetName("%s", name);
            Mesh().GetMaterialList().AddMember(material);
        }
        Mesh().GetPolygon(0).MaterialIndex = 0;
        Mesh().GetPolygon(1).MaterialIndex = 1;
        // The main viewport shows the colour channel of the two quads, face on.
        KVX_Viewport& main = Viewport(0);
        // The viewport and its panel must both be 800 by 600, the size PixelOf uses to turn a
        // world point into a panel pixel.
        main.SetViewportRect(0, 0, 800, 600);
        Window.FindPanel(Panels[0])->Width = 800;
        Window.FindPanel(Panels[0])->Height = 600;
        // The matrix and its transpose are stored separately and have to be set together.
        main.RotationMatrix.SetIdentity();
        main.RotationTransposed.SetIdentity();
        main.DisplayMode = 3;
        main.SetMaterialChannelName("Color");
        M().ObjectManager->ComputeBounds();
        RefitViewToScene(&main);
        auto source = std::make_unique<TWEMMaterialMapSource>();
        source->SetName("%s", "Freckles");
        const std::vector<unsigned char> rgb(4 * 2 * 3, 90);
        source->SetRGBPixels(4, 2, rgb.data());
        Map = M().MapManager->AddMap(std::move(source));
        // Drops whatever the setup posted, so the first event a test peeks at comes from its own
        // drop.
        ClearEventQueues();
    }
    // The panel pixel over a world point of the quads.
    void PixelOf(float x, float y, int32_t& px, int32_t& py)
    {
        const float world[3] = {x, y, 0.0f};
        float ndc[3];
        Viewport(0).WorldToViewport(world, ndc);
        // Maps -1..1 to 0..800, so the centre 0 becomes pixel 400. The y line below is flipped
        // because panel rows count downwards: 1 is row 0 and -1 is row 600.
        px = static_cast<int32_t>((ndc[0] + 1.0f) * 0.5f * 800.0f);
        py = static_cast<int32_t>((1.0f - ndc[1]) * 0.5f * 600.0f);
    }
    void Drop(const std::string& text, float x, float y)
    {
        int32_t px = 0, py = 0;
        PixelOf(x, y, px, py);
        Post(13008, [&](WEMEvent& e) {
            e.TargetObjectID = Panels[0];
            e.AddStringParameter(text, 0);
            e.SetX(px);
            e.SetY(py);
        });
    }
    TWEMMaterial& Material(int i) { return *Mesh().GetMaterialList().GetItem(i); }

    TWEMMaterialMapSource* Map = nullptr;
};

TEST_F(MapDropTest, TheDropAsksForTheWholeObjectThenAssignsThroughTheChannelCommand)
{
    const std::string id = std::to_string(Map->GetID());
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    // The point lies on the first quad, hence "Skin" in the question. The text after the number
    // plays no part in finding the map.
    Drop(id + " Freckles", 0.5f, 0.5f);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "Would you like to apply the map to the whole object \"Figure\"? Click \"No\" to apply it "
                             "only to the material \"Skin\"?");
    // The drop does not change the material itself. It queues a 13007 command, which is inspected
    // here and carried out only by the Pump below.
    WEMEvent* assign = PeekEvent();
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(assign->ID, 13007);
    // Answering No turns into 0 for all materials, so only "Skin" gets the map.
    EXPECT_EQ(assign->IntParameters[0], 0);
    Pump();
    EXPECT_NE(Material(0).GetChannel("Color")->GetMapID(), 0u);
    EXPECT_EQ(Material(1).GetChannel("Color")->GetMapID(), 0u);
}

TEST_F(MapDropTest, AnythingButAWholeMapNumberFirstIsRefused)
{
    const std::string id = std::to_string(Map->GetID());
    // Each text breaks one rule: the number must end at a space or the end of the text, have no
    // sign, fit in 32 bits (99999999999 is above 4294967295) and not be 0. Only one "Map" may
    // precede it, and "Maps" is not that word.
    for (const std::string& text :
         {std::string("Freckles"), id + "x", "-" + id, std::string(""), std::string("99999999999"), std::string("0"),
          std::string("Map"), "Map Map " + id, "Maps " + id}) {
        Drop(text, 0.5f, 0.5f);
        EXPECT_TRUE(TakeQueuedEventIDs().empty()) << text;
    }
    // None of the refused texts got as far as the question about the whole object.
    EXPECT_TRUE(BoxTexts().empty());

    // A thumbnail's drag text names its map too.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    Drop("Map " + id, 0.5f, 0.5f);
    EXPECT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{13007});

    // A number that names a map, over no polygon, or without a channel shown.
    Drop(id, 5.0f, 5.0f);
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"! No material was found at this location"});
    // The next drop is over a polygon again, so the only thing left to refuse it is the display
    // mode, which no longer shows a channel.
    Viewport(0).DisplayMode = 4;
    Drop(id, 0.5f, 0.5f);
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"! Please choose a texture channel (color, bump, etc.) from the "
                                                    "\"Viewports - Display Mode...\" menu."});
    EXPECT_TRUE(TakeQueuedEventIDs().empty());
}

} // namespace map_drop_test
