// The image map's block in the project file: what a map writes reads back to the same
// text and pixels, the reader's key rules, and what damaged blocks do to a map.
//
// Map of this file:
//   coding on the pool
#include "materials/TWEMMaterialMapSource.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/FileServices.h"
#include "foundation/ImageFiles.h"
#include "foundation/KeyedText.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "tests/foundation/BadFilesSupport.h"
#include "tests/foundation/KeyedTextTestUtils.h"
#include "tests/materials/MapTestBytes.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mapblock_test {

using namespace map_test;

// The callbacks are lambdas without captures, as they must convert to plain function pointers, so
// they cannot reach the fixture. The texts are therefore kept at namespace level and emptied in
// SetUp.
std::vector<std::string> Warnings;
std::vector<std::string> ToolTexts;

class MapBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Warnings.clear();
        ToolTexts.clear();
        WEMSystem().SetWarningCallback([](const char* text) { Warnings.push_back(text); });
        WEMSystem().SetToolTextCallback([](const char* text) { ToolTexts.push_back(text); });
        // The block depth is shared by all writers and readers of text, so a test that ended
        // inside a block could shift the indentation of the next one.
        SetTextBlockDepth(0);
    }
    void TearDown() override
    {
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetToolTextCallback(nullptr);
    }

    // Supplies the managers that Maps() asks for. As a member it exists before SetUp and until
    // after TearDown.
    TestEngine Engine;
    static KVX_MapManager& Maps() { return *GetManagers()->MapManager; }

    // A map of the scene with pattern pixels and, when asked, a pattern mask.
    static TWEMMaterialMapSource* SceneMap(int32_t w, int32_t h, unsigned seed, bool withMask)
    {
        // The manager takes ownership of the map, so tests hold plain pointers and must not delete
        // them. They end when the maps are deleted.
        TWEMMaterialMapSource* map = Maps().AddMap(std::make_unique<TWEMMaterialMapSource>());
        if (w > 0 && h > 0) map->SetRGBPixels(w, h, Pattern(size_t(w) * size_t(h) * 3, seed).data());
        // The temporary pattern lives until the end of this statement, which is enough because
        // false makes the mask copy the bytes. A mask has one byte per pixel.
        if (withMask) map->GetMask().SetPixels(Pattern(size_t(w) * size_t(h), seed + 1).data(), w, h, 1, false);
        return map;
    }
    static KVX_MapLayer* AddLayer(const char* name)
    {
        auto* layer = dynamic_cast<KVX_MapLayer*>(Maps().GetLayerStack()->CreateLayer());
        // The name goes through a format string of its own, so a percent sign in it is not read as
        // a format.
        layer->SetName("%s", name);
        Maps().RefreshCurrentMapLayers();
        return layer;
    }
    // The map's image for the layer, with pixels and mask of its own.
    static TWEMMaterialMapSource* PaintedImage(TWEMMaterialMapSource& map, KVX_MapLayer* layer, unsigned seed)
    {
        // With true the image is made when the map has none for this layer; with false, as the
        // checks use it, the call only looks. The map must already have its size, because the
        // pixels below are given the same sides.
        TWEMMaterialMapSource* image = map.GetLayerImage(layer, true);
        const int32_t w = map.GetWidth(), h = map.GetHeight();
        image->SetRGBPixels(w, h, Pattern(size_t(w) * size_t(h) * 3, seed).data());
        image->GetMask().SetPixels(Pattern(size_t(w) * size_t(h), seed + 1).data(), w, h, 1, false);
        return image;
    }
    // The keys, one level deep as inside the project writer's "map" block.
    static std::string Saved(TWEMMaterialMapSource& map)
    {
        return Written([&](std::FILE* f) {
            // At depth one the keys are indented by one tab. Searches such as "\n\tmask\t\n" rely
            // on it. The depth goes back to 0 so that later reads start outside any block.
            SetTextBlockDepth(1);
            EXPECT_TRUE(map.SaveToStream_Text(f, true));
            SetTextBlockDepth(0);
        });
    }
    // Reads the keys into the map, as the project reader hands it a "map" block.
    static void ReadInto(TWEMMaterialMapSource& map, const std::string& keys)
    {
        SetTextBlockDepth(0);
        // The loader is given the whole block including its header line, whereas ReadAll further
        // down reads that line itself first. Whatever the map held before stays unless a key
        // replaces it, which the test of repeated layer blocks uses.
        FilePtr f = StreamWith("map\t0\n{\n" + keys + "}\n");
        map.LoadFromStream_Text(f.get());
    }
    static TWEMMaterialMapSource* ReadNew(const std::string& keys)
    {
        TWEMMaterialMapSource* map = Maps().AddMap(std::make_unique<TWEMMaterialMapSource>());
        ReadInto(*map, keys);
        return map;
    }
    static std::string Replaced(std::string text, const std::string& from, const std::string& to)
    {
        const size_t at = text.find(from);
        // Changes the first match, and fails the test when there is none. Without that, a change
        // in the written format would leave the text as it was, and a test of a damaged block
        // would read a good one.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }
};

TEST_F(MapBlockTest, MapsWithMasksAndLayersReadBackToTheSameTextAndPixels)
{
    const struct {
        const char* What;
        int32_t W, H;
        bool Mask;
        bool Layers; // "Background" and a hidden "Paint"
    } table[] = {
        {"3 x 2 with a mask", 3, 2, true, false},
        {"no mask", 4, 4, false, false},
        {"one pixel wide", 1, 5, true, false},
        {"one pixel tall", 5, 1, true, false},
        {"no pixels", 0, 0, false, false},
        {"two layers, one hidden", 8, 6, true, true},
        {"one pixel wide with layers", 1, 7, true, true},
    };
    unsigned seed = 1;
    for (const auto& row : table) {
        SCOPED_TRACE(row.What);
        // Layers are found by name when a map is read, so those of the last row must be gone
        // before "Background" and "Paint" are made again.
        Maps().DeleteAllMapLayers();
        Maps().DeleteAllMaps();
        TWEMMaterialMapSource* map = SceneMap(row.W, row.H, seed++, row.Mask);
        // Given with a folder, but the check below expects just "skin.png" after reading.
        map->SetMapFileName("C:\\maps\\skin.png");
        map->SetDefaultColor(0.1f, 0.5f, 1.0f);
        TWEMMaterialMapSource* bottom = nullptr;
        TWEMMaterialMapSource* top = nullptr;
        if (row.Layers) {
            KVX_MapLayer* background = AddLayer("Background");
            KVX_MapLayer* paint = AddLayer("Paint");
            // A hidden layer must be saved like a visible one, with its pixels and mask.
            paint->Hide();
            bottom = PaintedImage(*map, background, seed++);
            top = PaintedImage(*map, paint, seed++);
        }
        const std::string text = Saved(*map);
        EXPECT_EQ(text.find("\n\tmask\t\n") != std::string::npos, row.Mask) << text;
        if (row.Layers) {
            const size_t background = text.find("layer\tBackground\n"), paint = text.find("layer\tPaint\n");
            EXPECT_NE(background, std::string::npos);
            EXPECT_NE(paint, std::string::npos);
            EXPECT_LT(background, paint) << "bottom layer first";
        }

        TWEMMaterialMapSource* copy = ReadNew(text);
        // Every map has an ID of its own, so the lines with IDs are left out before the texts are
        // compared.
        EXPECT_EQ(WithoutIDLines(Saved(*copy)), WithoutIDLines(text));
        EXPECT_EQ(copy->GetWidth(), row.W);
        EXPECT_EQ(copy->GetHeight(), row.H);
        EXPECT_EQ(Contents(*copy), Contents(*map));
        // A map without a mask gives empty contents on both sides, so this also shows that no mask
        // appeared while reading.
        EXPECT_EQ(Contents(copy->GetMask()), Contents(map->GetMask()));
        EXPECT_EQ(copy->GetMapFileName(), "skin.png");
        // 0.5 is exact in binary, so it can be compared for equality after the trip through text.
        EXPECT_EQ(copy->GetDefaultColor()[1], 0.5f);
        if (row.Layers) {
            for (TWEMMaterialMapSource* image : {bottom, top}) {
                // Only looks for the image. Asking with true would make an empty one and hide that
                // the reader had lost it.
                TWEMMaterialMapSource* read = copy->GetLayerImage(image->GetMapLayer(), false);
                ASSERT_NE(read, nullptr) << image->GetMapLayer()->GetName();
                EXPECT_EQ(Contents(*read), Contents(*image));
                EXPECT_EQ(Contents(read->GetMask()), Contents(image->GetMask()));
                EXPECT_EQ(read->GetLayerStack(), Maps().GetLayerStack());
            }
        }
        EXPECT_TRUE(Warnings.empty());
    }
}

TEST_F(MapBlockTest, APagedOutMapWritesWhatItWouldWriteInMemory)
{
    // Started here because this fixture does not do it, and paging needs it.
    VirtualMemoryInit();
    TWEMMaterialMapSource* map = SceneMap(16, 9, 3, true);
    TWEMMaterialMapSource* image = PaintedImage(*map, AddLayer("Background"), 4);
    // Written before the push, as the text to compare with must come from pixels still in memory.
    const std::string inMemory = Saved(*map);
    map->PushPixelsToVirtualMemory();
    image->PushPixelsToVirtualMemory();
    // Fatal on failure, because otherwise the comparison below would write an image that never
    // left memory.
    ASSERT_TRUE(map->IsPagedOut());
    EXPECT_EQ(Saved(*map), inMemory);
    VirtualMemoryShutdown();
}

TEST_F(MapBlockTest, TheMaskBlockMustHoldOneByteForEveryPixel)
{
    TWEMMaterialMapSource* source = SceneMap(3, 2, 5, true);
    // The warning quotes the map's name, so the expected text depends on it.
    source->SetName("skin.png");
    const std::string text = Saved(*source);
    const Bytes seven = Pattern(7, 9);
    const Bytes six(seven.begin(), seven.begin() + 6);
    // The map has 3 x 2 = 6 pixels. Six bytes replace the mask, while five or seven remove it even
    // though the first block had set a good one. An empty block counts as no block: the first mask
    // stays and nothing is said.
    const struct {
        size_t Length;
        bool Kept;    // the mask is the second block's bytes
        bool Removed; // the mask is gone, with the warning
    } table[] = {{6, true, false}, {5, false, true}, {7, false, true}, {0, false, false}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.Length);
        Warnings.clear();
        const std::string second = Written([&](std::FILE* f) { WriteBase64Block(f, seven.data(), int64_t(row.Length), "MASK"); });
        // The saved text already holds a mask, so the appended block is the second one for the
        // same map.
        TWEMMaterialMapSource* map = ReadNew(text + second);
        const Bytes expected = row.Kept ? six : row.Removed ? Bytes() : Contents(source->GetMask());
        EXPECT_EQ(Contents(map->GetMask()), expected);
        const std::vector<std::string> warned = {"The mask in the map 'skin.png' has the wrong dimensions"};
        EXPECT_EQ(Warnings, row.Removed ? warned : std::vector<std::string>());
    }
}

TEST_F(MapBlockTest, FileFormatRenamesTheMapAndSaysSo)
{
    // The key is accepted in any letter case, while its value goes into the file name as written.
    // The name stands before the format in the text because the format changes the extension of
    // the name read so far.
    for (const char* key : {"FileFormat", "fileFORMAT"}) {
        ToolTexts.clear();
        TWEMMaterialMapSource* map = ReadNew("Name\tskin.png\n" + std::string(key) + "\tTGA\n");
        EXPECT_STREQ(map->GetName(), "skin.TGA") << key;
        EXPECT_EQ(map->GetFileFormat(), "TGA");
        EXPECT_EQ(ToolTexts, std::vector<std::string>{"Added extension, new file name = skin.TGA"});
    }
}

TEST_F(MapBlockTest, SomeKeysCountInAnyLetterCaseAndSomeOnlyAsWritten)
{
    TWEMMaterialMapSource* source = SceneMap(3, 2, 6, true);
    source->SetMapFileName("skin.png");
    source->SetDefaultColor(0.25f, 0.5f, 0.75f);
    TWEMMaterialMapSource* image = PaintedImage(*source, AddLayer("Background"), 7);
    // Holds every key the table needs. Each row alters one of them and reads into a new map, so
    // one row cannot hide the result of another.
    const std::string text = Saved(*source);
    using Check = std::function<bool(TWEMMaterialMapSource&)>;
    const Check pixels = [&](TWEMMaterialMapSource& map) { return Contents(map) == Contents(*source); };
    const Check mask = [&](TWEMMaterialMapSource& map) { return Contents(map.GetMask()) == Contents(source->GetMask()); };
    const Check layer = [&](TWEMMaterialMapSource& map) {
        TWEMMaterialMapSource* read = map.GetLayerImage(image->GetMapLayer(), false);
        return read && Contents(*read) == Contents(*image);
    };
    const Check file = [](TWEMMaterialMapSource& map) { return map.GetMapFileName() == "skin.png"; };
    const Check colour = [](TWEMMaterialMapSource& map) { return map.GetDefaultColor()[0] == 0.25f; };
    const Check width = [](TWEMMaterialMapSource& map) { return map.GetWidth() == 9; };
    // Arrived tests whether the value reached the map, and Taken is the answer expected. The
    // checks are held by reference and so must outlive the table, which is why they are named
    // variables and not temporaries.
    const struct {
        const char* From;
        const char* To;
        const Check& Arrived;
        bool Taken;
    } table[] = {
        {"\n\tdata\t\n", "\n\tDaTa\t\n", pixels, true},
        {"\n\tmask\t\n", "\n\tMASK\t\n", mask, true},
        {"layer\tBackground", "LAYER\tbackground", layer, true},
        {"MapFileName\t", "mapfilename\t", file, false},
        {"DefaultColor\t", "defaultColor\t", colour, false},
        {"\n\tWidth\t3", "\n\tWidth\t9", width, false}, // the size comes from "data"
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.To);
        // In the last row the text claims a width of 9, but the image in "data" is 3 wide, so the
        // check for 9 must fail.
        EXPECT_EQ(row.Arrived(*ReadNew(Replaced(text, row.From, row.To))), row.Taken);
    }
}

TEST_F(MapBlockTest, ALayerThatIsNoLongerInTheStackIsSkippedWhole)
{
    TWEMMaterialMapSource* source = SceneMap(4, 3, 8, false);
    PaintedImage(*source, AddLayer("Background"), 9);
    // The key added at the end shows that reading goes on behind the skipped block. If the end of
    // that block were missed, the file name would not arrive.
    const std::string text = Replaced(Saved(*source), "layer\tBackground", "layer\tGone") + "MapFileName\tafter.png\n";
    TWEMMaterialMapSource* map = ReadNew(text);
    EXPECT_TRUE(map->GetDataByLayer().empty());
    EXPECT_EQ(Contents(*map), Contents(*source)) << "the layer's pixels did not land in the map";
    // The layer's image had a mask but the map has none, so a mask here would have leaked out of
    // the skipped block.
    EXPECT_EQ(map->GetMaskPixels(), nullptr);
    EXPECT_EQ(map->GetMapFileName(), "after.png");
}

TEST_F(MapBlockTest, ASecondBlockOfTheSameLayerReplacesTheFirstImage)
{
    TWEMMaterialMapSource* source = SceneMap(2, 2, 10, false);
    KVX_MapLayer* layer = AddLayer("Background");
    TWEMMaterialMapSource* painted = PaintedImage(*source, layer, 11);
    const std::string text = Saved(*source);
    TWEMMaterialMapSource* map = ReadNew(text);
    const uint32_t first = map->GetLayerDataID(layer->GetID());
    ASSERT_NE(first, 0u);
    // Reads again from the first layer key on, into the same map, so the map meets a second block
    // for a layer it already has an image for.
    ReadInto(*map, text.substr(text.find("layer\t")));
    const uint32_t second = map->GetLayerDataID(layer->GetID());
    // A new ID means a new object. Code that keeps a layer image's ID across a read must look it
    // up again.
    EXPECT_NE(second, first);
    EXPECT_EQ(GetThingyByID(first), nullptr) << "the first image is deleted, not left behind";
    EXPECT_EQ(Contents(*GetMapSourceByID(second)), Contents(*painted));
}

// One damaged file and what reading it must lead to. An empty Warning demands that there are no
// warnings at all, and a filled one that it is the only one.
struct CorpusRow {
    const char* File;
    badfiles::Outcome Expected;
    const char* Fragment; // of the error, or of the summary of what was read
    const char* Warning;
};

// Used by two tests: the one for outcomes below, and the comparison of serial and pooled decoding,
// which takes every row except those that end in an error. A new row is therefore checked by both.
const CorpusRow MapCorpus[] = {
    {"map_png_truncated.txt", badfiles::Outcome::Unchanged, "", ""},
    {"map_png_garbage.txt", badfiles::Outcome::Unchanged, "", ""},
    {"map_png_bad_crc.txt", badfiles::Outcome::Unchanged, "", ""},
    {"map_png_wider_than_max.txt", badfiles::Outcome::Unchanged, "", ""},
    {"map_png_claims_20000x20000.txt", badfiles::Outcome::Unchanged, "", ""},
    {"map_png_zero_width.txt", badfiles::Outcome::Unchanged, "", ""},
    {"map_data_empty.txt", badfiles::Outcome::Unchanged, "", ""},
    {"map_data_bad_base64.txt", badfiles::Outcome::Error, "Invalid data in file", ""},
    {"map_data_bmp_2x1.txt", badfiles::Outcome::Read, "2 x 1, mask 2 x 1, layers 0", ""},
    {"map_data_1x3.txt", badfiles::Outcome::Read, "1 x 3, mask 1 x 3, layers 0", ""},
    {"map_mask_wrong_length.txt", badfiles::Outcome::Read, "3 x 2, mask none, layers 0",
     "The mask in the map 'skin.png' has the wrong dimensions"},
    {"map_mask_without_data.txt", badfiles::Outcome::Read, "2 x 2, mask none, layers 0",
     "The mask in the map 'bare.png' has the wrong dimensions"},
    {"map_layer_unknown.txt", badfiles::Outcome::Read, "2 x 2, mask 2 x 2, layers 0, file after.png", ""},
    {"map_layer_nested_3000_deep.txt", badfiles::Outcome::Read, "layers 1, file after.png", ""},
};

// The fragments in the table are matched against this text, for example "3 x 2, mask none, layers
// 0", so its wording and the table must change together.
std::string Summary(TWEMMaterialMapSource& map)
{
    std::string mask = "none";
    if (map.GetMaskPixels())
        mask = std::to_string(map.GetMask().GetWidth()) + " x " + std::to_string(map.GetMask().GetHeight());
    return std::to_string(map.GetWidth()) + " x " + std::to_string(map.GetHeight()) + ", mask " + mask + ", layers " +
           std::to_string(map.GetDataByLayer().size()) + ", file " + map.GetMapFileName();
}

TEST_F(MapBlockTest, EveryBadBlockOfTheCorpusGivesItsOutcomeAndLeavesAUsableMap)
{
    // The nested file is expected to end with one layer image, which needs a layer of that name in
    // the stack; the reader skips layers it cannot find.
    AddLayer("Background");
    for (const CorpusRow& bad : MapCorpus) {
        SCOPED_TRACE(bad.File);
        Warnings.clear();
        const std::string path = badfiles::BadFilePath(bad.File);
        // Fatal when the file is missing, because the stream opened below would be null.
        ASSERT_TRUE(std::filesystem::exists(path));

        // Before: a 2 x 2 map with a mask, named as most of the files name theirs.
        TWEMMaterialMapSource* map = SceneMap(2, 2, 12, true);
        map->SetName("skin.png");
        map->SetMapFileName("skin.png");
        const std::string before = WithoutIDLines(Saved(*map));
        // Catches what the loader throws and turns it into a result. The summary and the
        // comparison come afterwards, so a map is also examined when reading broke off with an
        // error.
        badfiles::Result r = badfiles::Catching([&](badfiles::Result&) {
            SetTextBlockDepth(0);
            FilePtr f(std::fopen(path.c_str(), "rb"));
            map->LoadFromStream_Text(f.get());
        });
        r.Summary = Summary(*map);
        r.Changed = WithoutIDLines(Saved(*map)) != before;
        badfiles::ExpectOutcome(bad.File, bad.Expected, bad.Fragment, r);
        EXPECT_EQ(Warnings, *bad.Warning ? std::vector<std::string>{bad.Warning} : std::vector<std::string>());

        // Whatever was read: sides within the limit, a mask only at the map's size, and an
        // image of every layer at its own consistent size.
        EXPECT_LE(map->GetWidth(), MaxMapSize);
        EXPECT_LE(map->GetHeight(), MaxMapSize);
        // Reads as "if there is a mask, its size fits"; a map without one passes.
        EXPECT_TRUE(!map->GetMaskPixels() || map->IsMaskSizeValid());
        for (const auto& entry : map->GetDataByLayer()) {
            TWEMMaterialMapSource* image = GetMapSourceByID(entry.second);
            ASSERT_NE(image, nullptr);
            EXPECT_TRUE(image->GetDataByLayer().empty()) << "a layer image holds no layers";
            EXPECT_TRUE(!image->GetMaskPixels() || image->IsMaskSizeValid());
        }
    }
}

// ==== coding on the pool ====

// Maps of every kind a project holds: plain, masked, layered with masks, and one of four
// bytes per pixel that is written through an RGB copy.
class MapCodingTest : public MapBlockTest {
protected:
    void SetUp() override
    {
        // The base comes first. The pool is set up again for each test and reset in TearDown
        // before the base goes down, so other fixtures do not inherit it.
        MapBlockTest::SetUp();
        ResetThreadCruncher(4);
    }
    void TearDown() override
    {
        ResetThreadCruncher(0);
        MapBlockTest::TearDown();
    }

    static std::vector<TWEMMaterialMapSource*> ProjectMaps()
    {
        KVX_MapLayer* background = AddLayer("Background");
        KVX_MapLayer* paint = AddLayer("Paint");
        // The third map, 9 x 2, gets an image for each of the two layers, and the fourth has no
        // pixels, so there is nothing to code for it.
        std::vector<TWEMMaterialMapSource*> maps = {SceneMap(5, 3, 1, false), SceneMap(4, 4, 2, true),
                                                    SceneMap(9, 2, 3, true), SceneMap(0, 0, 4, false)};
        PaintedImage(*maps[2], background, 5);
        PaintedImage(*maps[2], paint, 6);
        TWEMMaterialMapSource* deep = SceneMap(3, 3, 7, false);
        // Converts the pixels just set from three bytes to four, which is what sends this map
        // through the copy when it is written.
        deep->SetColorDepth(4);
        maps.push_back(deep);
        return maps;
    }
    static std::string SavedAll(const std::vector<TWEMMaterialMapSource*>& maps)
    {
        std::string text;
        // Puts each map into the block that ReadAll looks for, so the text of several maps can be
        // read back in one go.
        for (TWEMMaterialMapSource* map : maps) text += "map\t0\n{\n" + Saved(*map) + "}\n";
        return text;
    }
    // Reads every "map" block of the text into a new map, with the images decoded on the
    // pool after all blocks are read, or each at once.
    static std::vector<TWEMMaterialMapSource*> ReadAll(const std::string& text, bool onPool)
    {
        std::vector<TWEMMaterialMapSource*> maps;
        SetTextBlockDepth(0);
        FilePtr f = StreamWith(text);
        // The object exists only for a pooled read. While it lives, the loader leaves the images
        // to it, so the same loop serves both ways of reading.
        std::optional<TWEMMapImageDecodes> decodes;
        if (onPool) decodes.emplace();
        std::string line, key, value;
        while (ReadTextLine(f.get(), line)) {
            TrimString(line);
            SplitKeyValue(line, key, value);
            // The loader consumes a map's block up to its end, so this loop sees the lines between
            // blocks and passes over those with other keys.
            if (key != "map") continue;
            maps.push_back(Maps().AddMap(std::make_unique<TWEMMaterialMapSource>()));
            maps.back()->LoadFromStream_Text(f.get());
        }
        // The maps are complete only after this call, so it must come before anyone looks at their
        // pixels or masks.
        if (decodes) decodes->Finish();
        return maps;
    }
    // What a read left: sizes, pixels, masks and layers as the maps write them, then the
    // warnings.
    static std::string Outcome(const std::vector<TWEMMaterialMapSource*>& maps)
    {
        std::string out;
        for (TWEMMaterialMapSource* map : maps) {
            out += Summary(*map) + "\n" + WithoutIDLines(Saved(*map));
            // A map of four bytes per pixel is written through an RGB copy, so its text alone
            // would not show a difference in depth. It is added here.
            if (map->GetPixels() && map->GetBytesPerPixel() != 3) out += "depth " + std::to_string(map->GetBytesPerPixel());
        }
        // Warnings are part of the comparison, their order included. Callers must clear the list
        // before each read, or the second outcome would carry the warnings of the first.
        for (const std::string& warning : Warnings) out += "warning: " + warning + "\n";
        return out;
    }
};

TEST_F(MapCodingTest, ImagesCodedOnThePoolWriteTheBytesOfTheSerialWriter)
{
    const std::vector<TWEMMaterialMapSource*> maps = ProjectMaps();
    // Written while no encodes object exists, so each image is coded at the moment its map is
    // saved.
    const std::string serial = SavedAll(maps);
    ASSERT_NE(serial.find("\tdata\t\n"), std::string::npos);
    std::string pooled;
    {
        // SavedAll is not told about this object: the writers find the prepared bytes themselves
        // for as long as it lives. The inner scope ends that before the next part.
        TWEMMapImageEncodes encodes(maps);
        pooled = SavedAll(maps);
    }
    EXPECT_EQ(pooled, serial);
    // Prepared bytes are written once: afterwards, and for a map painted since, the
    // writer codes afresh.
    {
        TWEMMapImageEncodes encodes(maps);
        EXPECT_EQ(SavedAll(maps), serial);
        maps[0]->SetRGBPixels(5, 3, Pattern(45, 99).data());
        // The first map now has other pixels, 5 x 3 x 3 = 45 bytes, so the same text as before
        // would mean that old bytes had been written.
        EXPECT_NE(SavedAll(maps), serial);
    }
}

TEST_F(MapCodingTest, DefaultsNotYetMadeWriteTheBytesOfMadeOnesAndStayUnmade)
{
    const float white[3] = {1.0f, 1.0f, 1.0f}, red[3] = {1.0f, 0.0f, 0.0f};
    std::vector<TWEMMaterialMapSource*> maps = ProjectMaps();
    for (const float* colour : {white, red, white}) {
        maps.push_back(SceneMap(0, 0, 10, false));
        // The map gets a size and a colour but no buffer yet, so writing it must work from the
        // colour alone.
        maps.back()->CreateFilled(64, 32, colour);
    }
    const std::string serial = SavedAll(maps);
    std::string pooled;
    {
        // The two white ones share one coding.
        TWEMMapImageEncodes encodes(maps);
        pooled = SavedAll(maps);
    }
    // Looks at the three filled maps at the end of the list. They have been written twice by now,
    // serially and from the pool, and neither may have made their buffers.
    for (size_t i = maps.size() - 3; i < maps.size(); ++i) EXPECT_TRUE(maps[i]->IsFillPending());
    EXPECT_EQ(pooled, serial);
    // Asking for the pixels makes the buffers, so the last comparison runs on real pixels and must
    // give the same text.
    for (TWEMMaterialMapSource* map : maps) map->GetPixels();
    EXPECT_EQ(SavedAll(maps), serial);
}

TEST_F(MapCodingTest, AnImageThatCannotBeCodedFailsItsWriterAsSerially)
{
    // Wider than PNG allows: the coder refuses it, on the pool as alone.
    TWEMMaterialMapSource* wide = SceneMap(1000001, 1, 8, false);
    TWEMMaterialMapSource* fine = SceneMap(2, 2, 9, false);
    for (bool onPool : {false, true}) {
        SCOPED_TRACE(onPool ? "on the pool" : "serial");
        std::unique_ptr<TWEMMapImageEncodes> encodes;
        // Preparing a map that cannot be coded does not throw here. The failure appears when that
        // map is saved, just as in the serial case.
        if (onPool) encodes = std::make_unique<TWEMMapImageEncodes>(std::vector<TWEMMaterialMapSource*>{wide, fine});
        std::string text = Written([&](std::FILE* f) { EXPECT_FALSE(wide->SaveToStream_Text(f, true)); });
        // Not even the key may be written, since a "data" key without its block would damage the
        // file for the reader.
        EXPECT_EQ(text.find("data"), std::string::npos);
        // The failure of one image must not spread to another that was prepared together with it.
        text = Written([&](std::FILE* f) { EXPECT_TRUE(fine->SaveToStream_Text(f, true)); });
        EXPECT_NE(text.find("data"), std::string::npos);
    }
}

TEST_F(MapCodingTest, ImagesDecodedOnThePoolReadAsTheSerialReaderReadsThem)
{
    // The layers made for these maps stay in the stack, so the layer blocks find them when the
    // text is read.
    const std::string good = SavedAll(ProjectMaps());
    // A PNG that passes its header but not its pixels, before a mask of its size.
    std::vector<unsigned char> png;
    ASSERT_TRUE(EncodePngInMemory(png, Pattern(3 * 2 * 3, 3).data(), 3, 2, false));
    std::vector<unsigned char> damaged = png;
    // A PNG ends with the 4-byte checksum of its data and a 12-byte end chunk, so 20 bytes from
    // the end lies before both. The XOR changes the byte whatever its value is.
    damaged[damaged.size() - 20] ^= 0x55; // inside the image data: its checksum fails
    const Bytes mask = Pattern(6, 4);
    // Builds one map's block. The mask is written after each image because its length is judged
    // against the size the map has at that point, and that depends on whether the image before it
    // could be decoded.
    auto block = [&](const std::vector<unsigned char>& data, bool withMask, bool twice) {
        return "map\t0\n{\n\tName\tskin.png\n" + Written([&](std::FILE* f) {
                   SetTextBlockDepth(1);
                   WriteBase64Block(f, data.data(), int64_t(data.size()), "data");
                   if (withMask) WriteBase64Block(f, mask.data(), int64_t(mask.size()), "mask");
                   // Writes the other image of the pair: good after damaged, or damaged after
                   // good. The damaged one is a copy with one byte changed, so png.size() is right
                   // for both.
                   if (twice) WriteBase64Block(f, (data == png ? damaged : png).data(), int64_t(png.size()), "data");
                   if (withMask) WriteBase64Block(f, mask.data(), int64_t(mask.size()), "mask");
                   SetTextBlockDepth(0);
               }) + "}\n";
    };
    std::vector<std::pair<std::string, std::string>> cases = {
        {"maps of every kind", good},
        {"a damaged image before masks of its size", block(damaged, true, false)},
        {"a damaged image read over by a good one", block(damaged, true, true)},
        {"a good image read over by a damaged one", block(png, true, true)},
    };
    // Rows that end in an error are left out, because ReadAll does not catch what the loader
    // throws.
    for (const CorpusRow& bad : MapCorpus)
        if (badfiles::Outcome::Error != bad.Expected) {
            std::ifstream in(badfiles::BadFilePath(bad.File), std::ios::binary);
            cases.emplace_back(bad.File, std::string(std::istreambuf_iterator<char>(in), {}));
        }
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        // Cleared before each of the two reads, since Outcome adds the whole list to its text.
        Warnings.clear();
        const std::string serial = Outcome(ReadAll(text, false));
        Warnings.clear();
        const std::string pooled = Outcome(ReadAll(text, true));
        EXPECT_EQ(pooled, serial);
    }
}

} // namespace mapblock_test
