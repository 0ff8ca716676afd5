/*
 * Checks a scene image map from three sides: which of its tiles are listed as changed, how its
 * mask and layer images follow its pixels, and what copying, filling, resizing and file round
 * trips preserve. A map here is either a local object or one owned by the map manager, and that
 * decides whether creating a layer gives it a layer image. New maps list all their tiles, so tests
 * about particular tiles first empty the list by compositing against a stack that holds a layer.
 * Pixel checks compare whole buffers, three bytes per texel for colour and one for the mask.
 */
#include "materials/TWEMMaterialMapSource.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "tests/materials/MapTestBytes.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace map_test;

namespace {

// Copies the change list by value, so a result stays comparable after later marking or compositing
// alters the map's own list.
std::vector<int32_t> Listed(const TWEMMaterialMapSource& map)
{
    return std::vector<int32_t>(map.GetChangedTiles(), map.GetChangedTiles() + map.GetChangedTileCount());
}

class MapSourceTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so the engine is up before the test body runs
    // and is torn down after the body's local maps are gone.
    TestEngine Engine;
    static KVX_MapManager& Maps() { return *GetManagers()->MapManager; }

    // A map of the scene: in the manager's list, following its stack.
    static TWEMMaterialMapSource* SceneMap(int32_t w, int32_t h, unsigned seed)
    {
        // Ownership moves into the manager with the unique_ptr; the pointer returned here is
        // borrowed and must not be deleted by a test.
        TWEMMaterialMapSource* map = Maps().AddMap(std::make_unique<TWEMMaterialMapSource>());
        map->SetRGBPixels(w, h, Pattern(size_t(w) * size_t(h) * 3, seed).data());
        return map;
    }
    // Empties the change list: a composite with a layer in the stack consumes it.
    static void ConsumeTiles(TWEMMaterialMapSource& map)
    {
        KVX_MapLayerGroup* stack = Maps().GetLayerStack();
        // One layer is enough, and later calls in the same test reuse it. The side effect stays:
        // the stack then has a layer and the map remains attached to it.
        if (stack->GetMembers().IsEmpty()) stack->CreateLayer();
        map.SetLayerStack(stack);
        map.CompositeLayers(false);
        ASSERT_EQ(map.GetChangedTileCount(), 0);
    }
};

TEST_F(MapSourceTest, NewMapHasItsDefaultsAndEveryTileListed)
{
    TWEMMaterialMapSource map;
    EXPECT_STREQ(map.GetName(), "Map.PNG");
    EXPECT_EQ(map.GetFileFormat(), "PNG");
    EXPECT_EQ(map.GetDefaultColor()[0], 1.0f);
    EXPECT_EQ(map.GetDefaultColor()[2], 1.0f);
    EXPECT_EQ(map.GetMaskPixels(), nullptr);
    // The grid is 64 by 64, hence 4096 entries, even for a map without pixels. The count is
    // asserted first so that the loop cannot read past the list.
    ASSERT_EQ(map.GetChangedTileCount(), 4096);
    for (int32_t i = 0; i < 4096; ++i) ASSERT_EQ(map.GetChangedTiles()[i], i);
}

TEST_F(MapSourceTest, MarkTilesInRegionListsTheTouchedTilesOnceInOrder)
{
    struct Case {
        float u0, v0, u1, v1;
        std::vector<int32_t> tiles;
    };
    // A tile index is row * 64 + column, and at 1024 texels a tile is 16 wide. For 0.51 the texel
    // is 522.24, widened by two each way to 520.24..524.24, all in row and column 32: 32 * 64 + 32
    // = 2080. At 0.5 the range is 510..514, touching rows and columns 31 and 32. The last case
    // spans 100.4..145.36, columns 6 to 9, over the same two rows, so they start at 31 * 64 + 6 =
    // 1990 and 32 * 64 + 6 = 2054.
    const Case cases[] = {
        {0.51f, 0.51f, 0.51f, 0.51f, {2080}},                 // the margin stays inside the tile
        {0.5f, 0.5f, 0.5f, 0.5f, {2015, 2016, 2079, 2080}},   // the margin crosses two borders
        {-0.5f, -0.5f, 0.001f, 0.001f, {0}},                  // clamped at the low edge
        {0.999f, 0.999f, 1.5f, 1.5f, {4095}},                 // clamped at the high edge
        {0.1f, 0.5f, 0.14f, 0.5f, {1990, 1991, 1992, 1993, 2054, 2055, 2056, 2057}},
    };
    TWEMMaterialMapSource* map = SceneMap(1024, 1024, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tiles.front());
        // Tile 2080 is in both of the first two cases, so this also shows that a consumed tile can
        // be listed again.
        ConsumeTiles(*map);
        map->MarkTilesInRegion(c.u0, c.v0, c.u1, c.v1);
        EXPECT_EQ(Listed(*map), c.tiles);
        // A freshly marked tile has state 0; cutting the list into runs, as the next test does,
        // turns it to 1.
        for (int32_t t : c.tiles) EXPECT_EQ(map->GetTileState(t), 0);
        // Marking the same rectangle again appends nothing.
        map->MarkTilesInRegion(c.u0, c.v0, c.u1, c.v1);
        EXPECT_EQ(Listed(*map), c.tiles);
    }

    // An empty map ignores it.
    TWEMMaterialMapSource empty;
    ConsumeTiles(empty);
    empty.MarkTilesInRegion(0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(empty.GetChangedTileCount(), 0);
}

TEST_F(MapSourceTest, ListedTilesOfARowFormOneRun)
{
    // 640 texels: a tile is 10 x 10, and the two-texel margin stays inside it.
    TWEMMaterialMapSource* map = SceneMap(640, 640, 2);
    ConsumeTiles(*map);
    const float tile = 1.0f / 64.0f;
    // With the margin, texels 55..75 become 53..77, columns 5 to 7, and the second call gives
    // 93..97, column 9. The gap at column 8 must split the row into two runs.
    map->MarkTilesInRegion(5.5f * tile, 0.5f * tile, 7.5f * tile, 0.5f * tile);
    map->MarkTilesInRegion(9.5f * tile, 0.5f * tile, 9.5f * tile, 0.5f * tile);
    ASSERT_EQ(Listed(*map), (std::vector<int32_t>{5, 6, 7, 9}));
    const std::vector<TWEMMaterialMapSource::TileRun> runs = map->CutChangedTilesIntoRuns();
    ASSERT_EQ(runs.size(), 2u);
    // The upper bounds are exclusive: tiles 5 to 7 cover texels 50 up to, but not including, 80.
    EXPECT_EQ(runs[0].X0, 50);
    EXPECT_EQ(runs[0].X1, 80);
    EXPECT_EQ(runs[0].Y0, 0);
    EXPECT_EQ(runs[0].Y1, 10);
    EXPECT_EQ(runs[1].X0, 90);
    EXPECT_EQ(runs[1].X1, 100);
    for (int32_t t : {5, 6, 7, 9}) EXPECT_EQ(map->GetTileState(t), 1);
}

TEST_F(MapSourceTest, SetSizeKeepsAMaskOpaqueAtTheMapSize)
{
    TWEMMaterialMapSource* map = SceneMap(8, 4, 3);
    const Bytes pixels = Contents(*map);
    map->GetMask().SetSize(8, 4, 1);   // zeros
    // Sizing to the current size keeps the pixels yet still turns the mask from 0 to 255, so mask
    // values have to be written after the sizing.
    map->SetSize(8, 4, 3);
    EXPECT_EQ(Contents(*map), pixels);
    EXPECT_EQ(Contents(map->GetMask()), Bytes(32, 255));

    map->SetSize(5, 3, 3);
    EXPECT_EQ(map->GetMask().GetWidth(), 5);
    EXPECT_EQ(map->GetMask().GetHeight(), 3);
    EXPECT_EQ(Contents(map->GetMask()), Bytes(15, 255));
}

TEST_F(MapSourceTest, LayerImagesAreMadeOnlyWhenAskedForAndStartTransparent)
{
    TWEMMaterialMapSource map;
    EXPECT_EQ(map.GetFirstLayerImage(true), nullptr);   // no stack
    KVX_MapLayerGroup* stack = Maps().GetLayerStack();
    map.SetLayerStack(stack);
    EXPECT_EQ(map.GetFirstLayerImage(true), &map);      // a stack without layers
    EXPECT_EQ(map.GetLayerImage(nullptr, false), &map);
    map.SetRGBPixels(6, 5, Pattern(90, 4).data());

    // This map is not in the manager's list, so creating a layer makes no image for it; the image
    // appears only when requested with true.
    KVX_LayerDefinition* layer = stack->CreateLayer();
    EXPECT_EQ(map.GetLayerImage(nullptr, false), nullptr);   // a map with layers is no paint target
    EXPECT_EQ(map.GetLayerImage(layer, false), nullptr);
    EXPECT_TRUE(map.GetDataByLayer().empty());
    EXPECT_EQ(map.GetPaintPixels(false), nullptr);

    TWEMMaterialMapSource* image = map.GetLayerImage(layer, true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(map.GetLayerImage(layer, true), image);
    EXPECT_EQ(map.GetDataByLayer().size(), 1u);
    EXPECT_EQ(image->GetMapLayer(), layer);
    EXPECT_EQ(image->GetDataSetID(), map.GetID());
    EXPECT_EQ(image->GetWidth(), 6);
    EXPECT_EQ(image->GetHeight(), 5);
    EXPECT_EQ(Contents(*image), Bytes(90, 0));
    EXPECT_EQ(Contents(image->GetMask()), Bytes(30, 0));
    EXPECT_EQ(map.GetPaintPixels(false), image->GetPixels());
    EXPECT_EQ(map.GetCurrentLayerImage(false), image);

    // A layer whose data is the map itself gives no image.
    KVX_LayerDefinition* selfLayer = stack->CreateLayer();
    // Handing back the map would make it pass for its own layer image, so even a request to create
    // one yields null.
    selfLayer->AttachData(&map, &map);
    EXPECT_EQ(map.GetLayerImage(selfLayer, true), nullptr);
}

TEST_F(MapSourceTest, CopyFromTakesPixelsAndNamesButNotTheMask)
{
    TWEMMaterialMapSource* source = SceneMap(4, 3, 5);
    source->SetName("Skin.PNG");
    source->SetMapFileName("C:/tex/skin.png");
    TWEMMaterialMapSource copy;
    // The old mask differs from the expected one in both size and value, so twelve bytes of 255 (4
    // * 3) can come only from the reset.
    copy.GetMask().SetSize(2, 2, 1);
    copy.GetMask().Fill(7);
    copy.SetDefaultColor(0.25f, 0.5f, 0.75f);

    copy.CopyFrom(*source);
    EXPECT_EQ(Contents(copy), Contents(*source));
    EXPECT_STREQ(copy.GetName(), "Skin.PNG");
    EXPECT_EQ(copy.GetMapFileName(), "skin.png");
    EXPECT_EQ(copy.GetSourceMapID(), source->GetID());
    EXPECT_EQ(copy.GetDefaultColor()[0], 0.25f);
    // The resize resets an existing mask to opaque; its contents are not the source's.
    EXPECT_EQ(Contents(copy.GetMask()), Bytes(12, 255));
}

TEST_F(MapSourceTest, CreateFilledWritesTheTruncatedColour)
{
    TWEMMaterialMapSource map;
    const float colour[3] = {1.0f, 0.5f, 0.0f};
    map.CreateFilled(2, 1, colour);
    // Has to be checked before Contents reads the pixels, which carries out the fill. 0.5 * 255 =
    // 127.5 is cut to 127, not rounded to 128.
    EXPECT_TRUE(map.IsFillPending()) << "made when first used";
    EXPECT_EQ(Contents(map), (Bytes{255, 127, 0, 255, 127, 0}));
    EXPECT_EQ(map.GetMapFileName(), "");
    EXPECT_EQ(map.GetChangedTileCount(), 4096);
}

TEST_F(MapSourceTest, ResizeWithLayersResizesMaskAndLayerImages)
{
    TWEMMaterialMapSource* map = SceneMap(64, 64, 6);
    map->GetMask().SetSize(64, 64, 1);
    KVX_LayerDefinition* layer = Maps().GetLayerStack()->CreateLayer();
    // The false asks for no creation, yet an image exists: this map is in the manager's list, so
    // it received one when the layer was created.
    TWEMMaterialMapSource* image = map->GetLayerImage(layer, false);
    ASSERT_NE(image, nullptr);   // made by the first layer
    map->ResizeWithLayers(32, 16);
    for (TWEMImageMap* resized : {static_cast<TWEMImageMap*>(map), &map->GetMask(),
                                  static_cast<TWEMImageMap*>(image), &image->GetMask()}) {
        EXPECT_EQ(resized->GetWidth(), 32);
        EXPECT_EQ(resized->GetHeight(), 16);
    }
}

TEST_F(MapSourceTest, FilesCarryTheMaskAsAlpha)
{
    namespace fs = std::filesystem;
    // mkdtemp overwrites the six X characters in place, so the template must be a writable array
    // and not a string literal.
    char folder[] = "/tmp/vp-mapsource-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/map.png";

    TWEMMaterialMapSource map;
    map.SetRGBPixels(5, 3, Pattern(45, 7).data());
    // An empty list gives the 4096 after the save its meaning. Compositing may rewrite the map's
    // pixels, so the pattern is copied in again before saving; PNG is lossless, which allows an
    // exact comparison after loading.
    ConsumeTiles(map);
    const Bytes pixels = Pattern(45, 7);
    std::copy(pixels.begin(), pixels.end(), map.GetPixels());
    map.GetMask().SetPixels(Pattern(15, 8).data(), 5, 3, 1, false);
    ASSERT_TRUE(map.SaveToFile(path));
    EXPECT_EQ(map.GetChangedTileCount(), 4096);

    TWEMMaterialMapSource loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_EQ(Contents(loaded), pixels);
    EXPECT_EQ(Contents(loaded.GetMask()), Pattern(15, 8));

    // A file without transparency makes no mask, and resets an existing one to opaque.
    ASSERT_TRUE(SaveImageFile(path, pixels.data(), 5, 3, false));
    TWEMMaterialMapSource opaque;
    ASSERT_TRUE(opaque.LoadFromFile(path));
    EXPECT_EQ(opaque.GetMaskPixels(), nullptr);
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_EQ(Contents(loaded.GetMask()), Bytes(15, 255));

    // An unreadable file changes nothing.
    EXPECT_FALSE(loaded.LoadFromFile(std::string(folder) + "/missing.png"));
    EXPECT_EQ(Contents(loaded), pixels);
    fs::remove_all(folder);
}

} // namespace
