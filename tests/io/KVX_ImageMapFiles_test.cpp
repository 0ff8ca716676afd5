// Map of this file:
//   export
//   import
#include "io/KVX_IOManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/scene/TwoQuadMesh.h"
#include "tests/platform/TestFolder.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace image_map_files_test {

namespace fs = std::filesystem;

// The callbacks set in SetUp capture nothing, so they need a place to write that is reachable
// without the fixture. The list outlives each test, which is why SetUp empties it before anything
// is recorded.
std::vector<std::string>& Warnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

std::vector<std::string>& Statuses()
{
    static std::vector<std::string> statuses;
    return statuses;
}

using platform_test::FolderNames;
using platform_test::ReadFile;

// A w x h RGBA file whose pixels are (x, y, 50) with the given alpha.
void WriteRGBAFile(const std::string& path, int w, int h, unsigned char alpha)
{
    std::vector<unsigned char> pixels;
    // Rows are stored one after another with x running fastest, and red and green carry the
    // coordinates. A test that reads a pixel back can therefore tell from its red value which
    // column it came from.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels.insert(pixels.end(), {(unsigned char)x, (unsigned char)y, 50, alpha});
    // ASSERT_TRUE returns from this helper alone. The calling test is marked as failed but goes on
    // running without its input file.
    ASSERT_TRUE(SaveImageFile(path, pixels.data(), w, h, true));
}

// The preferred format is process-wide: each test starts and ends without one.
class ImageMapFilesTest : public ::testing::Test {
protected:
    // Runs after the fixture's members are built, so Engine, Out and In already exist here. The
    // order matters for the log: clearing it last makes Dialogs()[0] the first dialog of the test
    // body.
    void SetUp() override
    {
        VirtualMemoryInit();
        PreferredImageFormatIndex = -1;
        Warnings().clear();
        Statuses().clear();
        WEMSystem().SetWarningCallback([](const char* text) { Warnings().push_back(text); });
        WEMSystem().SetStatusCallback([](const char* text) { Statuses().push_back(text); });
        // Repeated status texts go into the same list as first-time ones, so a test that compares
        // Statuses() as a whole also notices a status given twice.
        WEMSystem().SetStatusRepeatCallback([](const char* text) { Statuses().push_back(text); });
        Engine.Host.ClearLog();
        Engine.App->ExportPath = Out;
        Engine.App->ImportPath = In;
    }
    void TearDown() override
    {
        PreferredImageFormatIndex = -1;
        // The callbacks belong to WEMSystem() and not to the fixture, so they are taken off again;
        // otherwise later code would keep adding to the lists.
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetStatusRepeatCallback(nullptr);
        VirtualMemoryShutdown();
    }

    // Makes an 8 x 4 map in one flat colour and moves it into the map manager, which owns it from
    // then on; the returned pointer is for looking only. Several tests count on the size, for
    // instance the 8 x 4 mask and the layer image that must come out 8 wide.
    TWEMMaterialMapSource* AddMap(const char* name, float red = 1.0f)
    {
        auto made = std::make_unique<TWEMMaterialMapSource>();
        const float colour[3] = {red, 0.5f, 0.25f};
        made->CreateFilled(8, 4, colour);
        made->SetName("%s", name);
        return M.MapManager->AddMap(std::move(made));
    }

    // The material of a new object's mesh whose "Color" channel paints map.
    TWEMMaterial* PaintedOnAMesh(TWEMMaterialMapSource* map)
    {
        auto* object = new KVX_Object();
        KVX_Mesh& mesh = object->CreateMesh();
        MakeTwoQuadGrid(mesh);
        // The object is handed over by raw pointer and never deleted here, as is the material
        // below. The mesh has its grid before it joins the scene, and the material is in the
        // mesh's list before the map is assigned to its channel.
        M.ObjectManager->AddObject(object);
        auto* material = new TWEMMaterial();
        mesh.GetMaterialList().AddMember(material);
        M.MapManager->AssignMapToMaterialChannel(&mesh, map, material, "Color");
        return material;
    }

    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes) texts.push_back(box.Text);
        return texts;
    }
    std::vector<TWEMFileDialogRequest> Dialogs() const { return Engine.Host.GetLog().FileDialogs; }

    // Members are initialised in the order they are declared, so Engine has to stay first: M is
    // taken from Engine.Managers, Files from M, and Out and In build their folders below
    // Engine.Root.
    TestEngine Engine;
    KVX_WorkerManager& M = *Engine.Managers;
    KVX_IOManager& Files = *M.IOManager;
    // Creates the folder while the member is initialised and returns its path with a closing
    // slash, so that tests can append a file name directly.
    const std::string Out = [this] {
        fs::create_directories(Engine.Root + "out");
        return Engine.Root + "out/";
    }();
    const std::string In = [this] {
        fs::create_directories(Engine.Root + "in");
        return Engine.Root + "in/";
    }();
};

// ==== export ====

TEST_F(ImageMapFilesTest, ASingleExportOffersTheMapsNameAndTakesTheFileItWrote)
{
    TWEMMaterialMapSource* skin = AddMap("Skin");
    TWEMMaterial* material = PaintedOnAMesh(skin);

    // The answer is queued before the call because the export asks for its file while it runs. The
    // same order holds for each dialog or box answer in these tests.
    Engine.Host.QueueFileDialogAnswer(Out + "Skin.PNG");
    EXPECT_TRUE(Files.ExportImageMap(skin));
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0].DefaultName, "Skin.PNG");
    EXPECT_EQ(Dialogs()[0].Folder, Out);
    // The map had no extension, so PNG was filled in for the offered name. Filling it in does not
    // count as choosing a format, and the preference stays at -1.
    EXPECT_EQ(PreferredImageFormatIndex, -1);
    EXPECT_TRUE(fs::exists(Out + "Skin.PNG"));
    EXPECT_STREQ(skin->GetName(), "Skin.PNG");
    EXPECT_EQ(skin->GetMapFileName(), "Skin.PNG");
    // A single export makes the written file the map's own: its name, its file name without the
    // folder, and the file name on the channel that paints it all change together.
    EXPECT_EQ(material->GetChannel("Color")->GetMapFileName(), "Skin.PNG");

    // A map named after a format is offered as it is, keeps that format, and later dialogs
    // list that format first.
    TWEMMaterialMapSource* photo = AddMap("Photo.jpg");
    Engine.Host.QueueFileDialogAnswer(Out + "Photo.jpg");
    EXPECT_TRUE(Files.ExportImageMap(photo));
    EXPECT_EQ(Dialogs()[1].DefaultName, "Photo.jpg");
    EXPECT_EQ(photo->GetFileFormat(), "JPG");
    EXPECT_EQ(PreferredImageFormatIndex, 2);
    Engine.Host.QueueFileDialogCancel();
    EXPECT_FALSE(Files.ExportImageMapInBatch(skin));
    // rfind with start position 0 can match only at the very beginning, so this checks that the
    // wildcard starts with the JPG entry.
    EXPECT_EQ(Dialogs()[2].Wildcard.rfind("JPG Files|*.JPG|", 0), 0u) << Dialogs()[2].Wildcard;
    // The cancelled export is offered under the name the first export gave the map, not the plain
    // "Skin" it was created with.
    EXPECT_EQ(Dialogs()[2].DefaultName, "Skin.PNG");
}

TEST_F(ImageMapFilesTest, AnUnknownExtensionBecomesTheFirstFormatAfterAskingBeforeOverwriting)
{
    TWEMMaterialMapSource* skin = AddMap("Skin");
    // One row per name typed in the dialog. An empty written name means that the export must
    // return false and leave the existing file alone.
    struct Case {
        const char* typed;    // below Out
        const char* written;  // below Out, empty: nothing
        bool exists;          // a file of the written name is there first
        TWEMBoxAnswer answer; // to the overwrite question, when asked
    };
    const Case cases[] = {
        {"Skin.xyz", "Skin.PNG", false, TWEMBoxAnswer::Ok},
        {"Plain", "Plain.PNG", false, TWEMBoxAnswer::Ok},
        {"v1.png/Skin", "v1.png/Skin.PNG", false, TWEMBoxAnswer::Ok}, // a '.' in a folder
        {"Kept.tga", "Kept.tga", false, TWEMBoxAnswer::Ok},
        {"Old.xyz", "", true, TWEMBoxAnswer::No},
        {"Again.xyz", "Again.PNG", true, TWEMBoxAnswer::Yes},
    };
    fs::create_directories(Out + "v1.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Engine.Host.ClearLog();
        // The refused row has no written name, so the file that stands in the way is worked out
        // from the typed one: "Old.xyz" is cut at its first dot and becomes "Old.PNG". Cutting at
        // the first dot would spoil "v1.png/Skin", so a row with a dotted folder must keep exists
        // false.
        const std::string target = Out + (c.exists ? std::string(c.typed).substr(0, std::string(c.typed).find('.')) + ".PNG"
                                                   : std::string(c.written));
        // The stream is a temporary that closes at the end of this statement, so the old content
        // is on disk before the export looks for the file.
        if (c.exists) std::ofstream(target) << "old";
        Engine.Host.QueueFileDialogAnswer(Out + c.typed);
        if (c.exists) Engine.Host.QueueBoxAnswer(c.answer);
        const bool written = Files.ExportImageMapInBatch(skin);
        EXPECT_EQ(written, *c.written != 0);
        // The question comes just when the extension was replaced and the resulting name is taken.
        // It must name the file that would really be overwritten, not the one that was typed.
        EXPECT_EQ(BoxTexts().size(), c.exists ? 1u : 0u);
        if (c.exists) {
            EXPECT_EQ(BoxTexts()[0], "The file " + target + " exists.\n\nDo you want to overwrite it?");
        }
        if (written) {
            EXPECT_NE(ReadFile(Out + c.written), "old");
        } else {
            // Answering No leaves the old bytes in place, which shows that the question is settled
            // before the file is touched.
            EXPECT_EQ(ReadFile(target), "old");
        }
    }
}

TEST_F(ImageMapFilesTest, ABatchStopsAtACancelAndCountsWhatItWrote)
{
    // Three maps but two answers: A is written, B is cancelled, and C must never be asked about.
    // Two dialogs in the log, and not three, show that a cancel ends the whole batch and does not
    // just skip one map.
    TWEMMaterialMapSource* maps[3] = {AddMap("A.PNG"), AddMap("B.PNG"), AddMap("C.PNG")};
    Engine.Host.QueueFileDialogAnswer(Out + "A.PNG");
    Engine.Host.QueueFileDialogCancel();
    Files.ExportImageMaps(false);
    EXPECT_EQ(Dialogs().size(), 2u);
    EXPECT_EQ(FolderNames(Out), (std::vector<std::string>{"A.PNG"}));
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Exported 1 image maps"}));

    // Only the highlighted ones, when asked.
    Engine.Host.ClearLog();
    Statuses().clear();
    // With true passed to the export, this map alone is offered. It is still called C.PNG, and
    // typing C.bmp chooses a different format for the written file.
    maps[2]->SetSelected(true);
    Engine.Host.QueueFileDialogAnswer(Out + "C.bmp");
    Files.ExportImageMaps(true);
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0].DefaultName, "C.PNG");
    EXPECT_TRUE(fs::exists(Out + "C.bmp"));
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Exported 1 image maps"}));
}

TEST_F(ImageMapFilesTest, ABatchWritesCopiesAndLeavesTheProjectsMapsAsTheyWere)
{
    // A JPEG map painted on a channel, exported as PNG into another folder: the file is
    // written, and the map and the channel still name the JPEG the project came with.
    TWEMMaterialMapSource* skin = AddMap("SpiderTex.jpg");
    // The map gets a file name as if it had been loaded from the import folder. What the getters
    // then return is saved below and compared after the export, so the test does not depend on how
    // the path is stored.
    skin->SetMapFileName(In + "SpiderTex.jpg");
    TWEMMaterial* material = PaintedOnAMesh(skin);
    TWEMMaterialChannel* channel = material->GetChannel("Color");
    channel->SetMapFileName(skin->GetMapFileName());
    const std::string fileName = skin->GetMapFileName(), format = skin->GetFileFormat();

    fs::create_directories(Out + "copies");
    Engine.Host.QueueFileDialogAnswer(Out + "copies/SpiderTex.png");
    Files.ExportImageMaps(false);
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0].DefaultName, "SpiderTex.jpg");
    EXPECT_TRUE(fs::exists(Out + "copies/SpiderTex.png"));
    // This is the difference from ExportImageMap, which renames the map and its channels after the
    // written file. A batch that did so would make the project point at the copies.
    EXPECT_STREQ(skin->GetName(), "SpiderTex.jpg");
    EXPECT_EQ(skin->GetMapFileName(), fileName);
    EXPECT_EQ(skin->GetFileFormat(), format);
    EXPECT_EQ(channel->GetMapFileName(), fileName);
    // The next export starts where this one went.
    EXPECT_EQ(Engine.App->ExportPath, Out + "copies/");
}

TEST_F(ImageMapFilesTest, TransparencyWrittenToAFormatWithoutAlphaIsReported)
{
    TWEMMaterialMapSource* map = AddMap("Glass.PNG");
    map->GetMask().SetSize(8, 4, 1);
    // A mask of one byte per pixel with every value 255 is fully opaque, so even the BMP loses
    // nothing and no warning may come. Having a mask is not enough to be warned.
    map->GetMask().Fill(255);
    for (const char* name : {"opaque.bmp", "opaque.png"}) {
        Engine.Host.QueueFileDialogAnswer(Out + name);
        EXPECT_TRUE(Files.ExportImageMapInBatch(map));
    }
    EXPECT_TRUE(Warnings().empty());
    // A single pixel below 255 out of 32 is enough to make the map transparent.
    map->GetMask().GetPixels()[3] = 10;
    for (const char* name : {"clear.png", "clear.tif", "clear.bmp", "clear.jpg"}) {
        Engine.Host.QueueFileDialogAnswer(Out + name);
        EXPECT_TRUE(Files.ExportImageMapInBatch(map));
    }
    // All four exports succeed; the PNG and TIFF files stay silent, while the BMP and JPEG files
    // each give one warning. The texts follow the order of the exports.
    EXPECT_EQ(Warnings(), (std::vector<std::string>{
                              "The file " + Out + "clear.bmp" +
                                  " was written without the map's transparency: its format has no alpha channel.",
                              "The file " + Out + "clear.jpg" +
                                  " was written without the map's transparency: its format has no alpha channel."}));
}

TEST_F(ImageMapFilesTest, AFailedWriteKeepsTheOldFileTheMapsNameAndReportsIt)
{
    TWEMMaterialMapSource* map = AddMap("Skin.PNG");
    std::vector<unsigned char> noise;
    // Varied bytes keep the PNG from shrinking as far as a flat colour would, so that it runs into
    // the 4096-byte limit below. The values start 0, 138, 25, and the product is unsigned, so its
    // wrap past 32 bits is well defined.
    for (int i = 0; i < 512 * 512 * 3; ++i) noise.push_back((unsigned char)(uint32_t(i) * 7919u % 251u));
    map->SetRGBPixels(512, 512, noise.data());
    std::ofstream(Out + "Skin.PNG") << "old";
    {
        // The limit lasts as long as this block. It has to be gone before the checks below, and
        // where it cannot be set the test is skipped, since the writes would then succeed.
        FileSizeLimit limit(4096);
        if (!limit.IsActive()) GTEST_SKIP() << "cannot limit the file size here";
        Engine.Host.QueueFileDialogAnswer(Out + "Skin.PNG");
        EXPECT_FALSE(Files.ExportImageMap(map));
        Engine.Host.QueueFileDialogAnswer(Out + "Skin.PNG");
        EXPECT_FALSE(Files.ExportImageMapInBatch(map));
    }
    EXPECT_EQ(ReadFile(Out + "Skin.PNG"), "old");
    // The folder holds just the old file, so a failed write must not leave a partly written or
    // temporary file beside it.
    EXPECT_EQ(FolderNames(Out), (std::vector<std::string>{"Skin.PNG"}));
    EXPECT_STREQ(map->GetName(), "Skin.PNG");
    EXPECT_EQ(map->GetMapFileName(), "");
    // The two failed calls together give one warning and one error box, so neither failure is
    // reported twice.
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"Cannot create the file " + Out + "Skin.PNG"}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Error saving the file...\n\n" + Out + "Skin.PNG"}));
}

TEST_F(ImageMapFilesTest, TheCurrentLayerIsWrittenWithItsOwnMask)
{
    TWEMMaterialMapSource* map = AddMap("Skin.PNG");
    EXPECT_FALSE(Files.ExportMapFromCurrentLayer(map)); // no layer: nothing to ask a name for
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"There is no data in the current layer for this map."}));
    KVX_MapLayerGroup* stack = M.MapManager->GetLayerStack();
    KVX_LayerDefinition* layer = stack->CreateLayer();
    ASSERT_NE(layer, nullptr);
    // The first layer created already has an image for the map, although false is passed. A layer
    // created after it starts without one, which the test on reading into the current layer relies
    // on.
    TWEMMaterialMapSource* image = map->GetLayerImage(static_cast<KVX_MapLayer*>(layer), false);
    ASSERT_NE(image, nullptr);
    image->GetMask().Fill(128);

    Engine.Host.QueueFileDialogAnswer(Out + "layer.tga");
    EXPECT_TRUE(Files.ExportMapFromCurrentLayer(map));
    EXPECT_EQ(map->GetFileFormat(), "TGA");
    // Writing a layer changes the map's format to TGA but not its name, since the file holds one
    // layer and not the whole map.
    EXPECT_STREQ(map->GetName(), "Skin.PNG");
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(LoadImageFile(Out + "layer.tga", pixels, w, h, nullptr, false, false));
    EXPECT_EQ(w, 8);
    // The loaded pixels have four bytes each, so index 3 is the first pixel's alpha. It is the
    // layer's own 128, and the red value stays 255, so the colour is not multiplied by the mask.
    EXPECT_EQ(pixels[3], 128);
    EXPECT_EQ(pixels[0], 255);
    MemFree(pixels);
}

// ==== import ====

TEST_F(ImageMapFilesTest, AnImportedImageBecomesANewMapNamedUniquelyAndSelected)
{
    WriteRGBAFile(In + "Opaque.png", 6, 3, 255);
    Engine.Host.QueueFileDialogAnswer(In + "Opaque.png");
    // An empty path makes the import ask with a dialog; a path that is given is read without
    // asking.
    TWEMMaterialMapSource* first = Files.ImportImageMap("");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Dialogs()[0].DefaultName, "");
    EXPECT_STREQ(first->GetName(), "Opaque.png");
    EXPECT_EQ(first->GetMapFileName(), "Opaque.png");
    EXPECT_EQ(first->GetWidth(), 6);
    // Alpha was 255 in the whole file, so the map gets no mask at all and not a full one.
    EXPECT_EQ(first->GetMaskPixels(), nullptr);
    EXPECT_TRUE(first->IsSelected());
    EXPECT_TRUE(BoxTexts().empty()); // no layer question for an opaque picture

    TWEMMaterialMapSource* second = Files.ImportImageMap(In + "Opaque.png");
    ASSERT_NE(second, nullptr);
    // The number goes before the extension, so the new name still ends in .png. The selection
    // moves from the first map to the new one.
    EXPECT_STREQ(second->GetName(), "Opaque (1).png");
    EXPECT_FALSE(first->IsSelected());
    EXPECT_TRUE(second->IsSelected());
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"The imported map \"Opaque.png\" was renamed to \"Opaque (1).png\" "
                                                    "since a map by that name already exists in the project."}));

    // Nothing is left behind by a file that cannot be read, or by a cancelled dialog.
    // A file chosen in the dialog is named when it cannot be read; a given path is left to
    // its caller.
    Warnings().clear();
    std::ofstream(In + "broken.png") << "not a picture";
    EXPECT_EQ(Files.ImportImageMap(In + "broken.png"), nullptr);
    Engine.Host.QueueFileDialogAnswer(In + "broken.png");
    EXPECT_EQ(Files.ImportImageMap(""), nullptr);
    Engine.Host.QueueFileDialogCancel();
    EXPECT_EQ(Files.ImportImageMap(""), nullptr);
    // Three failed imports later there are still just the two maps, and the single warning comes
    // from the file chosen in the dialog.
    EXPECT_EQ(M.MapManager->GetMaps().size(), 2u);
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"Cannot open the file " + In + "broken.png"}));
}

TEST_F(ImageMapFilesTest, ATransparentImportAsksForALayerAndFillsItOrDropsTheMask)
{
    WriteRGBAFile(In + "Clear.png", 4, 4, 60);
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    TWEMMaterialMapSource* dropped = Files.ImportImageMap(In + "Clear.png");
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"At least one layer is required for using alpha channels in texture "
                                                    "maps. Would you like to create one now?"}));
    // Declining the layer still imports the picture. Its alpha is dropped, and the layer stack
    // stays empty.
    EXPECT_EQ(dropped->GetMaskPixels(), nullptr);
    EXPECT_TRUE(M.MapManager->GetLayerStack()->GetMembers().IsEmpty());

    Engine.Host.ClearLog();
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    TWEMMaterialMapSource* kept = Files.ImportImageMap(In + "Clear.png");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(BoxTexts().size(), 1u);
    // Accepting creates the layer and makes it current. The alpha goes to the map's image in that
    // layer, so the mask is looked up there and not on the map itself.
    KVX_MapLayer* layer = TWEMMaterialMapSource::GetCurrentLayer(M.MapManager->GetLayerStack());
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->GetName(), "Background");
    TWEMMaterialMapSource* image = kept->GetLayerImage(layer, false);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->GetMaskPixels(), nullptr);
    EXPECT_EQ(image->GetMaskPixels()[5], 60);
    // Pixel 5 in an image 4 wide is 1 * 4 + 1, so x is 1, and red holds x. The factor 3 is there
    // because colours are stored without alpha, which lives in the mask.
    EXPECT_EQ(image->GetPixels()[3 * 5], 1); // x = 1 of the bottom row
}

TEST_F(ImageMapFilesTest, ReadingIntoTheCurrentLayerChangesNothingUntilTheFileIsRead)
{
    TWEMMaterialMapSource* map = AddMap("Skin.PNG");
    // The file does not exist either, yet the list of warnings further down holds nothing about
    // it: without a layer the call gives up before it tries to open the file.
    EXPECT_EQ(Files.ImportImageIntoCurrentLayer(map, In + "any.png"), nullptr); // no layer
    KVX_LayerDefinition* created = M.MapManager->GetLayerStack()->CreateLayer();
    auto* layer = static_cast<KVX_MapLayer*>(created);
    KVX_LayerDefinition* second = M.MapManager->GetLayerStack()->CreateLayer();
    // The second layer is made current because it has no image for this map yet. That lets the
    // test see whether a failed read leaves an empty image behind.
    M.MapManager->GetLayerStack()->SetCurrentLayer(second);
    ASSERT_EQ(map->GetLayerImage(static_cast<KVX_MapLayer*>(second), false), nullptr);

    std::ofstream(In + "broken.png") << "not a picture";
    EXPECT_EQ(Files.ImportImageIntoCurrentLayer(map, In + "broken.png"), nullptr);
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"Cannot open the file " + In + "broken.png"}));
    EXPECT_EQ(map->GetLayerImage(static_cast<KVX_MapLayer*>(second), false), nullptr);
    EXPECT_FALSE(M.UndoManager->CanUndo());

    // A new image takes no undo record; it is sized to the map.
    WriteRGBAFile(In + "small.png", 4, 2, 255);
    // The call returns the map that was passed in, not the layer image. The 4 x 2 picture is
    // scaled to the map's 8 x 4.
    EXPECT_EQ(Files.ImportImageIntoCurrentLayer(map, In + "small.png"), map);
    TWEMMaterialMapSource* image = map->GetLayerImage(static_cast<KVX_MapLayer*>(second), false);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 8);
    EXPECT_EQ(image->GetHeight(), 4);
    EXPECT_FALSE(M.UndoManager->CanUndo());

    // Into an existing image: undoable.
    M.MapManager->GetLayerStack()->SetCurrentLayer(layer);
    // The first layer already had an image, so this read replaces pixels that an undo must be able
    // to bring back.
    EXPECT_EQ(Files.ImportImageIntoCurrentLayer(map, In + "small.png"), map);
    EXPECT_TRUE(M.UndoManager->CanUndo());
}

TEST_F(ImageMapFilesTest, ReloadingAMapTakesTheFilesPictureOrLeavesTheMap)
{
    TWEMMaterialMapSource* map = AddMap("Skin.PNG");
    std::ofstream(In + "broken.png") << "not a picture";
    EXPECT_FALSE(Files.LoadMapSourceImage(map, In + "broken.png"));
    // After a failed reload the size and the empty file name are the ones the map was created
    // with.
    EXPECT_EQ(map->GetWidth(), 8);
    EXPECT_EQ(map->GetMapFileName(), "");

    WriteRGBAFile(In + "wide.png", 6, 2, 255);
    EXPECT_TRUE(Files.LoadMapSourceImage(map, In + "wide.png"));
    EXPECT_EQ(map->GetWidth(), 6);
    // The map takes the size of the file, 6 x 2, so the aspect ratio becomes 6 / 2 = 3. The file
    // name follows the file, while the map keeps its own name.
    EXPECT_FLOAT_EQ(map->GetAspectRatio(), 3.0f);
    EXPECT_EQ(map->GetMapFileName(), "wide.png");
    EXPECT_STREQ(map->GetName(), "Skin.PNG");
}

} // namespace image_map_files_test
