// Map of this file:
//   invert, normalize, greyscale
//   clear
//   delete
//   new map, resize
//   copy and paste
//   the colour kernels against plain loops
#include "materials/KVX_MapManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/MapColourKernels.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/materials/MapTestBytes.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace map_test;

namespace map_commands_test {

// The callbacks installed in SetUp capture nothing, so the texts they collect need a place outside
// the fixture. Both lists outlive a test, and SetUp empties them before the next one counts
// warnings or reads the last status.
std::vector<std::string> Warnings;
std::vector<std::string> Statuses;

// Maps of 4 x 2 texels, highlighted or not, with an optional layer stack of one layer.
class MapCommandsTest : public ::testing::Test {
protected:
    // The engine is a member, so it is already built when this runs. The queues are cleared here
    // so that a test can compare the complete list of events its commands queued. The repeat
    // callbacks feed the same lists as the plain ones, so a message is collected whichever of the
    // two delivers it. Alt starts released because clearing a map behaves differently while it is
    // held.
    void SetUp() override
    {
        VirtualMemoryInit();
        ClearEventQueues();
        Warnings.clear();
        Statuses.clear();
        WEMSystem().SetWarningCallback([](const char* text) { Warnings.push_back(text); });
        WEMSystem().SetWarningRepeatCallback([](const char* text) { Warnings.push_back(text); });
        WEMSystem().SetStatusCallback([](const char* text) { Statuses.push_back(text); });
        WEMSystem().SetStatusRepeatCallback([](const char* text) { Statuses.push_back(text); });
        WEMSystem().SetAltDown(0);
        Engine.Host.ClearLog();
    }
    // The failure hook is taken out here too, so a test that ends early cannot leave allocations
    // failing for the next one. The engine member is destroyed after this function returns.
    void TearDown() override
    {
        SetMemAllocFailHook(nullptr);
        WEMSystem().SetAltDown(0);
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetWarningRepeatCallback(nullptr);
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetStatusRepeatCallback(nullptr);
        ClearEventQueues();
        VirtualMemoryShutdown();
    }

    static KVX_MapManager& Maps() { return *GetManagers()->MapManager; }
    static KVX_UndoManager& Undo() { return *GetManagers()->UndoManager; }

    // The bytes must cover width * height * 3, which is 24 at the default size. The manager takes
    // ownership through the unique_ptr, and the returned pointer is a plain view that is no longer
    // valid once the map is deleted. Passing the name through a format of its own keeps a percent
    // sign in it from being read as a placeholder.
    TWEMMaterialMapSource* AddMap(const std::string& name, const Bytes& rgb, bool highlighted = true,
                                  int32_t width = 4, int32_t height = 2)
    {
        auto map = std::make_unique<TWEMMaterialMapSource>();
        map->SetName("%s", name.c_str());
        map->SetRGBPixels(width, height, rgb.data());
        map->SetSelected(highlighted);
        return Maps().AddMap(std::move(map));
    }
    TWEMMaterialMapSource* AddPatternMap(const std::string& name, unsigned seed, bool highlighted = true)
    {
        return AddMap(name, Pattern(4 * 2 * 3, seed), highlighted);
    }
    // Once a layer is current, the colour and clear commands work on each map's image for that
    // layer instead of on the map's own pixels, so calling this changes what the rest of a test
    // exercises.
    KVX_LayerDefinition* AddCurrentLayer()
    {
        KVX_LayerDefinition* layer = Maps().GetLayerStack()->CreateLayer();
        Maps().GetLayerStack()->SetCurrentLayer(layer);
        return layer;
    }
    // Counts records, not undo steps: a command can leave several records that a single Undo takes
    // back together, as the resize test shows.
    static int UndoRecordCount()
    {
        int count = 0;
        for (KVX_Undo_Node* node = Undo().UndoList; node; node = node->Next) ++count;
        return count;
    }
    // The cast is needed because SetPixels takes a non-const pointer. A mask has one byte a texel,
    // so it must hold width * height bytes. For normalizing, zero hides a texel and any other
    // value leaves it visible.
    static void SetMask(TWEMMaterialMapSource& image, const Bytes& mask, int32_t width, int32_t height)
    {
        image.GetMask().SetPixels(const_cast<unsigned char*>(mask.data()), width, height, 1, false);
    }

    TestEngine Engine;
};

// ==== invert, normalize, greyscale ====

TEST_F(MapCommandsTest, InvertComplementsEveryColourByteAndTwiceRestoresTheMapThroughOneRecordEach)
{
    Bytes rgb = Pattern(24, 3);
    // Three bytes are fixed so that the results can be written out: 255 - 10 = 245, 255 - 200 = 55
    // and 255 - 255 = 0. The rest of the pattern is checked by formula.
    rgb[0] = 10, rgb[1] = 200, rgb[2] = 255;
    TWEMMaterialMapSource* map = AddMap("a.png", rgb);
    TWEMMaterialMapSource* other = AddPatternMap("b.png", 4, false);
    const Bytes untouched = Contents(*other);

    Maps().InvertImageMaps();
    const Bytes once = Contents(*map);
    EXPECT_EQ((Bytes{once[0], once[1], once[2]}), (Bytes{245, 55, 0}));
    for (size_t i = 0; i < rgb.size(); ++i) EXPECT_EQ(once[i], 255 - rgb[i]);
    EXPECT_EQ(Statuses.back(), "Inverted the colors in the map a.png");
    EXPECT_EQ(UndoRecordCount(), 1);
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{12017}));

    ++Engine.App->RepaintCount; // the next command is an action of its own
    Maps().InvertImageMaps();
    EXPECT_EQ(Contents(*map), rgb);
    EXPECT_EQ(UndoRecordCount(), 2);
    EXPECT_EQ(Contents(*other), untouched);

    // The newest step is taken back first, so one Undo shows the map inverted once and the second
    // shows the original. Had both commands shared a step, the first Undo would already give the
    // original bytes.
    Undo().Undo();
    EXPECT_EQ(Contents(*map), once);
    Undo().Undo();
    EXPECT_EQ(Contents(*map), rgb);
    EXPECT_EQ(Contents(*other), untouched);
}

// A layer image need not match its map: each walks its own size and depth, and alpha stays.
TEST_F(MapCommandsTest, ColourCommandsWalkTheLayerImagesOwnSizeAndDepthAndLeaveAlpha)
{
    struct Case {
        const char* Name;
        void (KVX_MapManager::*Command)();
        Bytes Before; // one RGBA texel, repeated
        Bytes After;
    };
    // The grey value is the truncated mean: (10 + 20 + 31) / 3 = 61 / 3 = 20. The fourth byte, 77,
    // must come through both commands as it was.
    const Case cases[] = {
        {"invert", &KVX_MapManager::InvertImageMaps, {10, 200, 255, 77}, {245, 55, 0, 77}},
        {"greyscale", &KVX_MapManager::ConvertImageMapsToGreyscale, {10, 20, 31, 77}, {20, 20, 20, 77}},
    };
    KVX_LayerDefinition* layer = AddCurrentLayer();
    TWEMMaterialMapSource* map = AddPatternMap("a.png", 1);
    // Passing true creates the layer image when the map has none. Passing false only looks it up
    // and gives null in that case.
    TWEMMaterialMapSource* image = map->GetLayerImage(layer, true);
    ASSERT_NE(image, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // 3 x 5 at four bytes a texel: larger in bytes than the 4 x 2 RGB map in one way, smaller in another.
        Bytes rgba;
        for (int i = 0; i < 15; ++i) rgba.insert(rgba.end(), c.Before.begin(), c.Before.end());
        // Fifteen texels of four bytes make 60 bytes against the map's 24. A walk by the map's
        // size would stop short, and a step of three bytes would run into the alpha values.
        image->SetPixels(rgba.data(), 3, 5, 4, false);
        const Bytes mapBefore = Contents(*map);
        (Maps().*c.Command)();
        const Bytes after = Contents(*image);
        ASSERT_EQ(after.size(), rgba.size());
        for (size_t i = 0; i < after.size(); i += 4) ASSERT_EQ(Bytes(after.begin() + i, after.begin() + i + 4), c.After);
        EXPECT_EQ(Contents(*map), mapBefore);
    }
    // A grey layer image inverts its one byte.
    Bytes grey = {0, 1, 128, 255};
    image->SetPixels(grey.data(), 2, 2, 1, false);
    Maps().InvertImageMaps();
    EXPECT_EQ(Contents(*image), (Bytes{255, 254, 127, 0}));
}

TEST_F(MapCommandsTest, NormalizeStretchesUnmaskedTexelsAndMaskedOnesNeitherCountNorChange)
{
    // Texels: (50, 100, 150), (100, 100, 100), masked (0, 255, 7), masked (200, 3, 9).
    const Bytes rgb = {50, 100, 150, 100, 100, 100, 0, 255, 7, 200, 3, 9, 50, 50, 50, 150, 150, 150,
                       60, 70, 80, 90, 110, 130};
    // The visible texels span 50 to 150, so 50 becomes 0, 100 becomes 50 * 255 / 100 = 127 after
    // truncation, and 150 becomes 255. If the masked 0 and 255 counted, the range would be 0 to
    // 255 and the stretch would change nothing.
    TWEMMaterialMapSource* map = AddMap("a.png", rgb);
    // The seventh mask byte is 1, which still counts as visible. Its texel starts at byte 18,
    // where 60 becomes 10 * 255 / 100 = 25.
    SetMask(*map, {255, 255, 0, 0, 255, 255, 1, 255}, 4, 2);
    Maps().NormalizeImageMaps();
    const Bytes after = Contents(*map);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 6), (Bytes{0, 127, 255, 127, 127, 127}));
    EXPECT_EQ(Bytes(after.begin() + 6, after.begin() + 12), Bytes(rgb.begin() + 6, rgb.begin() + 12));
    EXPECT_EQ(after[18], (60 - 50) * 255 / 100);
    EXPECT_EQ(UndoRecordCount(), 1);
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{7033, 12017}));

    // A mask of another size is not read: every texel counts (read, it would hide them all).
    Bytes ranged(24, 100);
    // The lowest and highest values sit in different texels and give the range 50 to 150, so the
    // 100 at byte 0 has to become 127.
    ranged[4] = 50, ranged[20] = 150;
    map->SetRGBPixels(4, 2, ranged.data());
    SetMask(*map, {0, 0, 0}, 3, 1);
    Maps().NormalizeImageMaps();
    const Bytes stretched = Contents(*map);
    EXPECT_EQ(stretched[0], 127);
    EXPECT_EQ(stretched[4], 0);
    EXPECT_EQ(stretched[20], 255);

    // One value everywhere: unchanged, but recorded.
    const int records = UndoRecordCount();
    // With the lowest and highest value equal, the stretch would divide by zero, so the pixels
    // have to be left alone. The undo record is made all the same.
    const Bytes flat(24, 90);
    map->SetRGBPixels(4, 2, flat.data());
    Maps().NormalizeImageMaps();
    EXPECT_EQ(Contents(*map), flat);
    EXPECT_EQ(UndoRecordCount(), records + 1);
}

TEST_F(MapCommandsTest, ColourCommandsRefuseWhenNoHighlightedMapHasALayerImage)
{
    KVX_LayerDefinition* layer = AddCurrentLayer();
    TWEMMaterialMapSource* map = AddPatternMap("a.png", 1);
    const Bytes before = Contents(*map);
    // The map is highlighted, but it has no image for the current layer, and that alone makes
    // these commands refuse. Warnings is emptied in each round so that the count belongs to one
    // command.
    for (void (KVX_MapManager::*command)() : {&KVX_MapManager::InvertImageMaps, &KVX_MapManager::NormalizeImageMaps,
                                              &KVX_MapManager::ConvertImageMapsToGreyscale}) {
        Warnings.clear();
        (Maps().*command)();
        ASSERT_EQ(Warnings.size(), 1u);
        EXPECT_EQ(Warnings[0], "Please highlight at least one map in the map manager.");
        const std::vector<int32_t> events = TakeQueuedEventIDs();
        // Guards the index on the next line, since an empty list has no first event.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0], 1009);
    }
    EXPECT_EQ(Contents(*map), before);
    // Looking up without creating shows that the refused commands did not add a layer image as a
    // side effect.
    EXPECT_EQ(map->GetLayerImage(layer, false), nullptr);
    EXPECT_EQ(UndoRecordCount(), 0);
}

// ==== clear ====

TEST_F(MapCommandsTest, ClearFillsTheTargetWithTheSecondaryColourAndSetsAMaskOfItsSize)
{
    // Colour parts from 0 to 1 are scaled to bytes and truncated: 1.0 gives 255, 0.5 gives 127
    // from 127.5, and 0.0 gives 0.
    Engine.App->SecondaryColor[0] = 1.0f, Engine.App->SecondaryColor[1] = 0.5f, Engine.App->SecondaryColor[2] = 0.0f;
    const Bytes filled = [] {
        Bytes b;
        for (int i = 0; i < 8; ++i) b.insert(b.end(), {255, 127, 0});
        return b;
    }();

    // Without layers: the map itself; its mask all 0, or all 255 with Alt.
    for (bool alt : {false, true}) {
        SCOPED_TRACE(alt);
        TWEMMaterialMapSource* map = AddPatternMap(alt ? "alt.png" : "plain.png", 2);
        // The old mask holds 9, which is neither of the expected values, so a mask left as it was
        // would fail in both rounds.
        SetMask(*map, Bytes(8, 9), 4, 2);
        WEMSystem().SetAltDown(alt);
        Maps().ClearImageMaps();
        EXPECT_EQ(Contents(*map), filled);
        EXPECT_EQ(Contents(map->GetMask()), Bytes(8, alt ? 255 : 0));
        // Without its highlight this map stays out of the next round, whose status then names a
        // single map, and out of the layer part below.
        map->SetSelected(false);
    }
    EXPECT_EQ(Statuses.back(), "Cleared the map \"alt.png\"");
    EXPECT_EQ(UndoRecordCount(), 2);
    // The queue was not emptied between the rounds, so the list holds one pair of events for each
    // of the two commands.
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{12030, 12017, 12030, 12017}));

    // With a layer: a map without an image for it is skipped unless Alt creates one.
    KVX_LayerDefinition* layer = AddCurrentLayer();
    TWEMMaterialMapSource* first = AddPatternMap("first.png", 3);
    TWEMMaterialMapSource* second = AddPatternMap("second.png", 4);
    WEMSystem().SetAltDown(0);
    Maps().ClearImageMaps();
    EXPECT_EQ(first->GetLayerImage(layer, false), nullptr);
    EXPECT_EQ(Statuses.back(), "Cleared 2 maps");
    // With Alt held, the command creates the missing layer images, fills them with the colour and
    // sets their masks to 255.
    WEMSystem().SetAltDown(1);
    Maps().ClearImageMaps();
    for (TWEMMaterialMapSource* map : {first, second}) {
        TWEMMaterialMapSource* image = map->GetLayerImage(layer, false);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(Contents(*image), filled);
        EXPECT_EQ(Contents(image->GetMask()), Bytes(8, 255));
    }
    // Two records came from the rounds without layers. The round that skipped both maps added
    // none, and the Alt round added one for each new image.
    EXPECT_EQ(UndoRecordCount(), 4);
}

// ==== delete ====

TEST_F(MapCommandsTest, DeleteAsksByCountAndNoKeepsEveryMap)
{
    for (int i = 0; i < 3; ++i) AddPatternMap("m" + std::to_string(i) + ".png", unsigned(i));
    Maps().DeleteImageMaps(); // the null answer is No
    EXPECT_EQ(Maps().GetMaps().size(), 3u);
    const TWEMHostLog log = Engine.Host.GetLog();
    ASSERT_EQ(log.Boxes.size(), 1u);
    EXPECT_EQ(log.Boxes[0].Text, "Are you sure you want to delete the 3 selected items?");
    EXPECT_EQ(log.Boxes[0].DefaultButton, TWEMBoxAnswer::No);

    // One highlighted map remains, which brings up the wording for a single item. The log is
    // cleared so that box 0 is the one from the second command.
    Maps().GetMap(0)->SetSelected(false);
    Maps().GetMap(1)->SetSelected(false);
    Engine.Host.ClearLog();
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Maps().DeleteImageMaps();
    EXPECT_EQ(Engine.Host.GetLog().Boxes.at(0).Text,
              "Are you sure that you would like to delete this item?\n\n(Please note that this cannot be undone)");
    ASSERT_EQ(Maps().GetMaps().size(), 2u);
    // Nothing has emptied the queue since SetUp, so this list also shows that the refused deletion
    // queued no events.
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{7033, 12016}));
}

TEST_F(MapCommandsTest, UndoAfterDeletingAMapSkipsItsRecordsAndStillRestoresTheOthers)
{
    KVX_LayerDefinition* layer = AddCurrentLayer();
    TWEMMaterialMapSource* kept = AddPatternMap("kept.png", 1);
    TWEMMaterialMapSource* doomed = AddPatternMap("doomed.png", 2);
    for (TWEMMaterialMapSource* map : {kept, doomed}) {
        TWEMMaterialMapSource* image = map->GetLayerImage(layer, true);
        image->SetRGBPixels(4, 2, Pattern(24, 7).data());
    }
    const Bytes keptBefore = Contents(*kept->GetLayerImage(layer, false));
    Maps().InvertImageMaps(); // one record for each layer image
    ASSERT_EQ(UndoRecordCount(), 2);

    // Only doomed.png keeps its highlight, so it is the map the deletion takes.
    kept->SetSelected(false);
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Maps().DeleteImageMaps();
    ASSERT_EQ(Maps().GetMaps().size(), 1u);
    EXPECT_EQ(UndoRecordCount(), 2); // the history stays

    // This step holds two records, one of them for a layer image that went with the deleted map.
    // That record has to be passed over while the other still puts the kept image back, and Redo
    // must cope with the same gap.
    Undo().Undo();
    EXPECT_EQ(Contents(*kept->GetLayerImage(layer, false)), keptBefore);
    Undo().Redo();
    EXPECT_NE(Contents(*kept->GetLayerImage(layer, false)), keptBefore);
}

TEST_F(MapCommandsTest, DeletingATransparencyMapOffersToResetTheStrength)
{
    TWEMMaterialMapSource* map = AddPatternMap("alpha.png", 1);
    auto* object = new KVX_Object();
    object->Mesh = std::make_unique<KVX_Mesh>(object);
    GetManagers()->ObjectManager->AddObject(object);
    auto* material = new TWEMMaterial();
    material->SetName("%s", "Skin");
    object->Mesh->GetMaterialList().AddMember(material);
    TWEMMaterialChannel* channel = material->GetChannel("Transparency");
    ASSERT_NE(channel, nullptr);
    channel->Strength = 0.8f;
    Maps().AssignMapToMaterialChannel(object->Mesh.get(), map, material, "Transparency");

    // No comes first because it leaves the strength at 0.8 for the second round to start from. Yes
    // then sets it to 0.
    for (TWEMBoxAnswer reset : {TWEMBoxAnswer::No, TWEMBoxAnswer::Yes}) {
        Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No); // keep the map this time
        Maps().DeleteImageMaps();
        // The declined deletion also left a box in the log. Once that is cleared, box 0 is the
        // question about deleting and box 1 the offer to reset the strength, and the queued
        // answers are used in that order.
        Engine.Host.ClearLog();
        Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
        Engine.Host.QueueBoxAnswer(reset);
        Maps().DeleteImageMaps();
        const TWEMHostLog log = Engine.Host.GetLog();
        ASSERT_EQ(log.Boxes.size(), 2u);
        EXPECT_EQ(log.Boxes[1].Text.rfind("This map is being used in one or more transparency channels.", 0), 0u);
        EXPECT_FLOAT_EQ(channel->Strength, reset == TWEMBoxAnswer::Yes ? 0.0f : 0.8f);
        EXPECT_TRUE(Maps().GetMaps().empty());
        EXPECT_TRUE(object->Mesh->GetMaterialMaps().Count() == 0);
        if (reset == TWEMBoxAnswer::No) {
            // The first round deleted the map and took it out of the mesh's material maps, so both
            // are set up again. Until this assignment the pointer still refers to the deleted map.
            map = AddPatternMap("alpha.png", 1);
            Maps().AssignMapToMaterialChannel(object->Mesh.get(), map, material, "Transparency");
        }
    }
}

// ==== new map, resize ====

TEST_F(MapCommandsTest, ANewMapIsRefusedForATakenNameOrASizeOutOfRangeAndOtherwiseHighlightedAlone)
{
    // Skin.png and SKIN.tga count as the same name, so neither letter case nor a different
    // extension makes a name free.
    AddPatternMap("Skin.png", 1);
    EXPECT_FALSE(Maps().CreateImageMap("SKIN.tga", 8, 8));
    EXPECT_EQ(Engine.Host.GetLog().Boxes.at(0).Text, "The name \"SKIN.tga\" is already in use. Please choose a unique name.");
    // The name becomes the file name written in quotes into figure and pose files.
    Engine.Host.ClearLog();
    EXPECT_FALSE(Maps().CreateImageMap("a\"b.png", 8, 8));
    EXPECT_EQ(Engine.Host.GetLog().Boxes.at(0).Text,
              "The name \"a\"b.png\" cannot be taken: braces and double quotes have a meaning of their own in the "
              "files names are written into");

    // A side of 1 is refused, while 3 x 2 is accepted further down, so 2 is the smallest side
    // allowed. At the other end, one past MaxMapSize fails for the width and for the height alike.
    for (auto [w, h] : {std::pair{1, 8}, {8, 1}, {0, 0}, {-4, 8}, {MaxMapSize + 1, 8}, {8, MaxMapSize + 1}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        Engine.Host.ClearLog();
        EXPECT_FALSE(Maps().CreateImageMap("Fresh.png", w, h));
        EXPECT_EQ(Engine.Host.GetLog().Boxes.size(), 1u);
    }
    EXPECT_EQ(Maps().GetMaps().size(), 1u);
    // Drops what the refused attempts may have queued, so the list compared below belongs to the
    // one successful call.
    ClearEventQueues();

    ASSERT_TRUE(Maps().CreateImageMap("Fresh.png", 3, 2));
    TWEMMaterialMapSource* made = Maps().GetMap(1);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetName(), "Fresh.png");
    // A new map starts white: 3 * 2 texels of three bytes make 18 bytes of 255.
    EXPECT_EQ(Contents(*made), Bytes(18, 255));
    EXPECT_TRUE(made->IsSelected());
    EXPECT_FALSE(Maps().GetMap(0)->IsSelected());
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{12018, 12017, 1009}));
    // Making a map adds no undo record, unlike the commands that change pixels.
    EXPECT_EQ(UndoRecordCount(), 0);
}

size_t FailingBlockSize = 0;
int FailuresLeftToSkip = 0;
// Returning true makes an allocation fail. Blocks are chosen by their exact size in bytes, and
// other sizes pass without touching the counter. With the counter at 3, matching requests see 3, 2
// and 1 and succeed; the fourth sees 0 and fails, as do later ones.
bool FailChosenBlock(size_t size)
{
    if (size != FailingBlockSize) return false;
    return FailuresLeftToSkip-- <= 0;
}

TEST_F(MapCommandsTest, ANewMapWithoutMemoryIsReportedAndNothingIsMade)
{
    // The pixels of a 40 x 30 map at three bytes a texel take 3600 bytes. With nothing to skip,
    // the first request of that size fails.
    FailingBlockSize = 40 * 30 * 3;
    FailuresLeftToSkip = 0;
    SetMemAllocFailHook(&FailChosenBlock);
    EXPECT_FALSE(Maps().CreateImageMap("Big.png", 40, 30));
    SetMemAllocFailHook(nullptr);
    EXPECT_TRUE(Maps().GetMaps().empty());
    EXPECT_EQ(Engine.Host.GetLog().Boxes.size(), 1u);
}

TEST_F(MapCommandsTest, ResizeSkipsMapsOfTheSizeRecordsEveryImageItChangesAndUndoesBack)
{
    KVX_LayerDefinition* layer = AddCurrentLayer();
    TWEMMaterialMapSource* small = AddPatternMap("small.png", 1);
    small->GetLayerImage(layer, true)->SetRGBPixels(4, 2, Pattern(24, 5).data());
    // This map is highlighted but already has the requested size. The status therefore speaks of
    // one map, and the two records belong to the other map and its layer image.
    TWEMMaterialMapSource* already = AddMap("already.png", Pattern(8 * 6 * 3, 2), true, 8, 6);
    const Bytes smallBefore = Contents(*small);
    const Bytes layerBefore = Contents(*small->GetLayerImage(layer, false));

    ASSERT_TRUE(Maps().ResizeImageMaps(8, 6));
    EXPECT_EQ(Statuses.back(), "Resized the map to 8x6");
    EXPECT_EQ(small->GetWidth(), 8);
    EXPECT_EQ(small->GetLayerImage(layer, false)->GetWidth(), 8);
    EXPECT_EQ(already->GetWidth(), 8);
    EXPECT_EQ(UndoRecordCount(), 2); // the map and its layer image

    // One Undo takes back both records, so the map and its layer image return to 4 x 2 together.
    Undo().Undo();
    EXPECT_EQ(small->GetWidth(), 4);
    EXPECT_EQ(Contents(*small), smallBefore);
    EXPECT_EQ(Contents(*small->GetLayerImage(layer, false)), layerBefore);

    // Refusals change nothing: out of range, nothing highlighted.
    EXPECT_FALSE(Maps().ResizeImageMaps(MaxMapSize + 1, 6));
    small->SetSelected(false);
    already->SetSelected(false);
    // Removes the events of the earlier commands, so what follows is the answer to a resize with
    // nothing highlighted.
    ClearEventQueues();
    EXPECT_FALSE(Maps().ResizeImageMaps(16, 16));
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{1009}));
    EXPECT_EQ(small->GetWidth(), 4);
}

TEST_F(MapCommandsTest, AResizeWithoutMemoryForOneLayerImageChangesNoMap)
{
    KVX_LayerDefinition* layer = AddCurrentLayer();
    TWEMMaterialMapSource* first = AddPatternMap("first.png", 1);
    TWEMMaterialMapSource* second = AddPatternMap("second.png", 2);
    for (TWEMMaterialMapSource* map : {first, second}) map->GetLayerImage(layer, true);
    const Bytes firstBefore = Contents(*first);

    // The fourth image of 16 x 8 (the second map's layer image) cannot be had.
    FailingBlockSize = 16 * 8 * 3;
    // The requests of 384 bytes run in the order first map, its layer image, second map, its layer
    // image, so three succeed before one fails. For the first map to keep its width of 4, the new
    // images must be obtained before any of them is put in place.
    FailuresLeftToSkip = 3;
    SetMemAllocFailHook(&FailChosenBlock);
    EXPECT_FALSE(Maps().ResizeImageMaps(16, 8));
    SetMemAllocFailHook(nullptr);
    EXPECT_EQ(first->GetWidth(), 4);
    EXPECT_EQ(first->GetLayerImage(layer, false)->GetWidth(), 4);
    EXPECT_EQ(second->GetWidth(), 4);
    EXPECT_EQ(Contents(*first), firstBefore);
    // A failed resize must leave no record behind, or the next Undo would spend a step on a change
    // that never happened.
    EXPECT_EQ(UndoRecordCount(), 0);
    EXPECT_EQ(Engine.Host.GetLog().Boxes.size(), 1u);
}

// ==== copy and paste ====

TEST_F(MapCommandsTest, CopyAndPasteOnlyApologise)
{
    TWEMMaterialMapSource* map = AddPatternMap("a.png", 1);
    const Bytes before = Contents(*map);
    Maps().CopyPasteImageMap();
    const TWEMHostLog log = Engine.Host.GetLog();
    ASSERT_EQ(log.Boxes.size(), 1u);
    EXPECT_EQ(log.Boxes[0].Text.rfind("We are working on a better way", 0), 0u);
    EXPECT_EQ(Contents(*map), before);
    EXPECT_TRUE(TakeQueuedEventIDs().empty());
}


// ==== the colour kernels against plain loops ====

namespace map_kernel_reference {

// One texel at a time, as the formulas read.
void Normalize(Bytes& p, const Bytes* mask, int depth)
{
    const size_t texels = p.size() / size_t(depth);
    // The fourth channel is alpha, which neither counts towards the range nor gets stretched.
    // Depths 1 and 3 use their full texel.
    const int colours = depth == 4 ? 3 : depth;
    int lo = 255, hi = 0;
    for (size_t t = 0; t < texels; ++t)
        if (!mask || (*mask)[t])
            for (int c = 0; c < colours; ++c) lo = std::min<int>(lo, p[t * depth + c]), hi = std::max<int>(hi, p[t * depth + c]);
    // With no visible texel, lo and hi keep their starting values 255 and 0; with a single value
    // everywhere they are equal. Both cases leave before the division by hi - lo.
    if (lo >= hi) return;
    // The range has to be complete before this second pass, because the pixels are overwritten in
    // place.
    for (size_t t = 0; t < texels; ++t)
        if (!mask || (*mask)[t])
            for (int c = 0; c < colours; ++c)
                p[t * depth + c] = static_cast<unsigned char>((p[t * depth + c] - lo) * 255 / (hi - lo));
}

void Greyscale(Bytes& p, int depth)
{
    // An image with one channel is already grey and has no second or third byte to read.
    if (depth == 1) return;
    for (size_t t = 0; t < p.size() / size_t(depth); ++t) {
        const auto g = static_cast<unsigned char>((p[t * depth] + p[t * depth + 1] + p[t * depth + 2]) / 3);
        p[t * depth] = p[t * depth + 1] = p[t * depth + 2] = g;
    }
}

} // namespace map_kernel_reference

// Small images and ones past the size where the stretch switches to its pair table, every
// depth, with and without a mask of runs and single texels.
TEST(MapColourKernels, NormalizeAndGreyscaleMatchPlainLoopsForEveryDepthAndMask)
{
    for (const auto& [width, height] : {std::pair{5, 3}, {1024, 400}})
        for (int depth : {1, 3, 4})
            for (bool masked : {false, true}) {
                SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " x " + std::to_string(depth) +
                             (masked ? " masked" : ""));
                const size_t texels = size_t(width) * size_t(height);
                Bytes bytes(texels * size_t(depth));
                // Spreads the bytes over 30 to 199, which leaves room below for the planted value
                // 2. The values depend on the index alone, so each run tests the same image.
                for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(30 + (i * 2654435761u >> 13) % 170);
                Bytes mask(texels, 255);
                // Hides single texels at multiples of 11 and runs of 97 texels, one run in three.
                // The 5 x 3 image lies within the first hidden run, so its mask hides the whole
                // image and tests the case without any range.
                for (size_t t = 0; t < texels; ++t)
                    if (t % 11 == 0 || (t / 97) % 3 == 0) mask[t] = 0;
                // The 2 lies below the other values. Without a mask it becomes the low end of the
                // range; with one it must not count, and a search that ignored the mask would
                // stretch the large image differently.
                bytes[7 * size_t(depth)] = 2; // hidden
                mask[7] = 0;

                TWEMImageMap image, maskImage;
                image.SetPixels(bytes.data(), width, height, depth, false);
                maskImage.SetPixels(mask.data(), width, height, 1, false);
                // The range search and the stretch get the same mask. A range found over other
                // texels could leave visible values outside it.
                StretchImageColours(image, masked ? &maskImage : nullptr,
                                    FindImageColourRange(image, masked ? &maskImage : nullptr));
                Bytes expected = bytes;
                map_kernel_reference::Normalize(expected, masked ? &mask : nullptr, depth);
                EXPECT_EQ(Contents(image), expected);

                // The stretch worked in place, so the original bytes are loaded again before the
                // greyscale check.
                image.SetPixels(bytes.data(), width, height, depth, false);
                ConvertImageColoursToGreyscale(image);
                expected = bytes;
                map_kernel_reference::Greyscale(expected, depth);
                EXPECT_EQ(Contents(image), expected);
            }
}

// The stretch table for every range, and the division by three for every sum of three bytes.
TEST(MapColourKernels, StretchAndGreyAreExactForEveryRangeAndEverySum)
{
    Bytes all(256);
    for (int c = 0; c < 256; ++c) all[size_t(c)] = static_cast<unsigned char>(c);
    TWEMImageMap grey;
    // Runs through the 32640 pairs with lo below hi. Equal ends are left out because the expected
    // formula would divide by zero.
    for (int lo = 0; lo < 256; ++lo)
        for (int hi = lo + 1; hi < 256; ++hi) {
            // The image is one row in which each byte equals its position, so p[c] below is the
            // result for the value c. It is refilled for each range because the stretch overwrites
            // it.
            grey.SetPixels(all.data(), 256, 1, 1, false);
            StretchImageColours(grey, nullptr, MapColourRange{lo, hi});
            const unsigned char* p = grey.GetPixels();
            // Values outside the range are not compared, since a range found from the image itself
            // covers its visible values. For the range 10 to 13, the value 11 must become 1 * 255
            // / 3 = 85.
            for (int c = lo; c <= hi; ++c)
                ASSERT_EQ(p[c], (c - lo) * 255 / (hi - lo)) << lo << ".." << hi << " at " << c;
        }
    Bytes sums;
    // Splits each sum from 0 to 3 * 255 = 765 into three bytes by filling one channel after the
    // other: 300 becomes 255, 45, 0 and 600 becomes 255, 255, 90.
    for (int s = 0; s <= 765; ++s) sums.insert(sums.end(), {static_cast<unsigned char>(std::min(s, 255)),
                                                            static_cast<unsigned char>(std::clamp(s - 255, 0, 255)),
                                                            static_cast<unsigned char>(std::max(s - 510, 0))});
    TWEMImageMap rgb;
    rgb.SetPixels(sums.data(), 766, 1, 3, false);
    ConvertImageColoursToGreyscale(rgb);
    // Texel s holds the sum s, so its first byte must be s / 3 rounded down: sum 764 gives 254 and
    // sum 765 gives 255. The other two channels are compared in the test above.
    for (int s = 0; s <= 765; ++s) ASSERT_EQ(rgb.GetPixels()[s * 3], s / 3) << s;
}

} // namespace map_commands_test
