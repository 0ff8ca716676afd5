/*
 * Checks how a map's visible layers are merged into its own pixels and mask. The fixture sets up
 * one 128 x 96 map with known bytes; the tests add layers holding other patterns, mark tiles as
 * changed, run CompositeLayers and compare the result. With a layer present, a composite redoes
 * the listed tiles and empties the list, so a second pass has work only after new marks. The last
 * test bypasses the map and runs a blend kernel and the finishing step directly on one texel.
 */
#include "materials/LayerCompositing.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/TWEMThreadCruncher.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/LayerBlendModes.h"
#include "materials/TWEMMaterialMapSource.h"
#include "tests/materials/MapTestBytes.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

using namespace map_test;

namespace {

using RGB = std::array<unsigned char, 3>;

constexpr RGB First = {10, 20, 30};
constexpr RGB Second = {200, 210, 220};

// Fixed background colours make the checkerboard predictable. The two differ in each channel, so
// swapped squares cannot pass a comparison.
void TestBackground(unsigned char first[3], unsigned char second[3])
{
    std::copy(First.begin(), First.end(), first);
    std::copy(Second.begin(), Second.end(), second);
}

RGB Texel(TWEMImageMap& image, int32_t x, int32_t y)
{
    // Assumes three bytes per texel and rows without padding: in a map 128 wide, texel (5, 9)
    // starts at byte (9 * 128 + 5) * 3 = 3471.
    const unsigned char* p = image.GetPixels() + (size_t(y) * size_t(image.GetWidth()) + size_t(x)) * 3;
    return {p[0], p[1], p[2]};
}

// Checker colour of a texel: squares of 4 x 4, the first colour where the square sum is odd.
RGB Checker(int32_t x, int32_t y) { return ((x >> 2) + (y >> 2)) & 1 ? First : Second; }

class CompositeTest : public ::testing::Test {
protected:
    TestEngine Engine;
    static KVX_MapManager& Maps() { return *GetManagers()->MapManager; }
    static constexpr int32_t W = 128, H = 96;

    void SetUp() override
    {
        ResetThreadCruncher(3);
        SetBackgroundColorSource(TestBackground);
        // The manager takes ownership through the unique_ptr; Map is a borrowed pointer that the
        // fixture must not delete.
        Map = Maps().AddMap(std::make_unique<TWEMMaterialMapSource>());
        // The pattern is a temporary that dies at the end of this statement, so the map must not
        // hold on to its pointer.
        Map->SetRGBPixels(W, H, Pattern(size_t(W) * H * 3, 1).data());
    }
    void TearDown() override
    {
        Engine.TearDown();
        SetBackgroundColorSource(nullptr);
        ResetThreadCruncher(0);
    }

    // A visible Normal layer whose image holds the pattern under a full mask.
    TWEMMaterialMapSource* AddLayer(unsigned seed, KVX_MapLayer** made = nullptr)
    {
        // The cast is unchecked and holds only while the stack creates its layers as KVX_MapLayer.
        // The new layer is announced by the refresh before its image is asked for.
        auto* layer = static_cast<KVX_MapLayer*>(Maps().GetLayerStack()->CreateLayer());
        Maps().RefreshCurrentMapLayers();
        TWEMMaterialMapSource* image = Map->GetLayerImage(layer, true);
        std::copy_n(Pattern(size_t(W) * H * 3, seed).begin(), size_t(W) * H * 3, image->GetPixels());
        image->GetMask().Fill(255);
        // The pixels and mask were written directly into the image, so the map is told of the
        // change by hand.
        Map->MarkChanged();
        if (made) *made = layer;
        return image;
    }

    TWEMMaterialMapSource* Map = nullptr;
};

TEST_F(CompositeTest, NothingHappensWithoutLayersOrListedTiles)
{
    const Bytes pixels = Contents(*Map);
    Map->CompositeLayers(false);
    EXPECT_EQ(Contents(*Map), pixels);
    EXPECT_EQ(Map->GetMaskPixels(), nullptr);
    // With no layer to merge, the pass leaves its work list alone: all 64 x 64 tiles are still
    // waiting.
    EXPECT_EQ(Map->GetChangedTileCount(), 4096);

    AddLayer(2);
    Map->CompositeLayers(false);
    EXPECT_EQ(Map->GetChangedTileCount(), 0);
    for (int32_t t : {0, 2080, 4095}) EXPECT_EQ(Map->GetTileState(t), 1);
    // A second composite without new marks leaves even a changed map alone.
    std::fill_n(Map->GetPixels(), 30, 0);
    const Bytes touched = Contents(*Map);
    Map->CompositeLayers(false);
    EXPECT_EQ(Contents(*Map), touched);
}

TEST_F(CompositeTest, ANormalLayerAtFullStrengthBecomesTheMap)
{
    // The first layer starts as the map: compositing changes nothing.
    const Bytes original = Contents(*Map);
    KVX_LayerDefinition* first = Maps().GetLayerStack()->CreateLayer();
    ASSERT_NE(Map->GetLayerImage(first, false), nullptr);
    EXPECT_EQ(Contents(*Map), original);
    Map->CompositeLayers(false);
    EXPECT_EQ(Contents(*Map), original);
    EXPECT_EQ(Contents(Map->GetMask()), Bytes(size_t(W) * H, 255));

    // A full layer above it replaces it, for display and for export.
    TWEMMaterialMapSource* image = AddLayer(3);
    for (bool exporting : {false, true}) {
        // The previous pass emptied the tile list. Without this, the export pass would have
        // nothing to do and the checks would see the display result again.
        Map->MarkAllTilesChanged();
        Map->CompositeLayers(exporting);
        EXPECT_EQ(Contents(*Map), Contents(*image));
        EXPECT_EQ(Contents(Map->GetMask()), Bytes(size_t(W) * H, 255));
    }
}

TEST_F(CompositeTest, UncoveredTexelsShowTheCheckerboardOrExportBlack)
{
    KVX_MapLayer* layer = nullptr;
    TWEMMaterialMapSource* image = AddLayer(4, &layer);
    unsigned char* mask = image->GetMask().GetPixels();
    // The holes hit both checker colours: (0, 0) gives 0 + 0 and (127, 95) gives 31 + 23 = 54,
    // both even, so Second; (4, 0) gives 1 + 0 and (5, 9) gives 1 + 2 = 3, both odd, so First.
    const std::pair<int32_t, int32_t> holes[] = {{0, 0}, {4, 0}, {5, 9}, {127, 95}};
    for (auto [x, y] : holes) mask[size_t(y) * W + size_t(x)] = 0;

    Map->CompositeLayers(false);
    for (auto [x, y] : holes) EXPECT_EQ(Texel(*Map, x, y), Checker(x, y)) << x << "," << y;
    EXPECT_EQ(Texel(*Map, 1, 0), Texel(*image, 1, 0));

    Map->MarkAllTilesChanged();
    Map->CompositeLayers(true);
    for (auto [x, y] : holes) {
        EXPECT_EQ(Texel(*Map, x, y), (RGB{0, 0, 0}));
        EXPECT_EQ(Map->GetMaskPixels()[size_t(y) * W + size_t(x)], 0);
    }

    // Hidden, the layer gives nothing anywhere.
    layer->Hide();
    Map->MarkAllTilesChanged();
    Map->CompositeLayers(false);
    for (auto [x, y] : {std::pair{1, 0}, std::pair{64, 50}}) EXPECT_EQ(Texel(*Map, x, y), Checker(x, y));
    Map->MarkAllTilesChanged();
    Map->CompositeLayers(true);
    EXPECT_EQ(Contents(*Map), Bytes(size_t(W) * H * 3, 0));
    EXPECT_EQ(Contents(Map->GetMask()), Bytes(size_t(W) * H, 0));
}

TEST_F(CompositeTest, OnlyListedTilesAreRedone)
{
    TWEMMaterialMapSource* image = AddLayer(5);
    Map->CompositeLayers(false);
    const Bytes before = Contents(*Map);
    std::fill_n(image->GetPixels(), image->GetByteCount(), 77);
    // Tile (row 10, column 20) is 2 x 1.5 texels here; the margin reaches its neighbours.
    Map->MarkRegionChanged(20.5f / 64, 10.5f / 64, 20.5f / 64, 10.5f / 64);
    // The list has to be read before compositing, which empties it. Tile rectangles exclude X1 and
    // Y1, and texels shared by two of them are simply set twice.
    const int32_t listed = Map->GetChangedTileCount();
    ASSERT_GT(listed, 0);
    std::vector<bool> inListed(size_t(W) * H, false);
    for (int32_t i = 0; i < listed; ++i) {
        const TWEMMaterialMapSource::TileRun r = Map->GetTileRect(Map->GetChangedTiles()[i]);
        for (int32_t y = r.Y0; y < r.Y1; ++y)
            for (int32_t x = r.X0; x < r.X1; ++x) inListed[size_t(y) * W + size_t(x)] = true;
    }
    Map->CompositeLayers(false);
    const Bytes after = Contents(*Map);
    for (size_t i = 0; i < inListed.size(); ++i)
        for (size_t k = 0; k < 3; ++k)
            ASSERT_EQ(after[3 * i + k], inListed[i] ? 77 : before[3 * i + k]) << i;
}

TEST_F(CompositeTest, ANewCompositeMaskIsWrittenEverywhere)
{
    TWEMMaterialMapSource* image = AddLayer(6);
    // This pass clears the initial marks. Otherwise every tile would still be listed below, and a
    // full redo would prove nothing about the missing mask.
    Map->CompositeLayers(false);
    // The mask is gone and only one tile is listed: all of it must be redone anyway.
    image->GetMask().Fill(128);
    Map->GetMask().SetPixels(nullptr, 0, 0, 1, true);
    Map->MarkRegionChanged(0.5f, 0.5f, 0.5f, 0.5f);
    Map->CompositeLayers(false);
    EXPECT_EQ(Contents(Map->GetMask()), Bytes(size_t(W) * H, 128));
    EXPECT_EQ(Map->GetChangedTileCount(), 0);
}

TEST_F(CompositeTest, FinishingClampsColourAboveItsAlpha)
{
    // Lighten raises the colour by the full amount but the alpha only by its share:
    // d = A = 100 under white at m = 50 gives colour 150 over alpha 130.
    KVX_MapLayer layer;
    layer.SetBlendType(1);
    unsigned char colour[3] = {100, 100, 100}, alpha[1] = {100};
    const unsigned char white[3] = {255, 255, 255}, coverage[1] = {50};
    LayerBlendArgs args;
    args.Layer = &layer;
    args.DestColour = colour;
    args.DestAlpha = alpha;
    args.SourceColour = white;
    args.SourceAlpha = coverage;
    args.X1 = args.Y1 = args.Stride = args.Height = 1;
    // CompositeLayers is not involved here, so the test prepares the blend tables itself before it
    // calls the kernel.
    if (!Div255Table) BuildBlendTables();
    BuildFalloffTable();
    BuildThresholdRamp(0.0f);
    layer.GetBlendKernel()(args);
    ASSERT_EQ(colour[0], 150);
    ASSERT_EQ(alpha[0], 130);

    // The export flag is shared state outside the fixture, so it is set just for this call and put
    // back to 0 for later tests.
    CompositeForExport.store(1);
    FinishCompositeRect(colour, alpha, 0, 0, 1, 1, 1, 1, First.data(), Second.data());
    CompositeForExport.store(0);
    // Colour 150 over alpha 130 is more than full strength: 150 * 255 / 130 is about 294, which
    // does not fit in a byte and would wrap to 38 if merely cut off. The limit of 255 is expected
    // instead.
    EXPECT_EQ(colour[0], 255);
}

} // namespace
