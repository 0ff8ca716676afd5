// Brush shapes and textures read from image files, and the file commands that load them.
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/CommandHandlers.h"
#include "core/KVX_Application.h"
#include "core/KVX_Preset.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/ImageFiles.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "io/KVX_IOManager.h"
#include "platform/SystemInfo.h"
#include "tests/support/LargeBlocksFail.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// An RGBA picture whose grey level at pixel (x, y) (y from the bottom) is grey(x, y).
bool WriteGreyPicture(const std::string& path, int w, int h, const std::function<int(int, int)>& grey)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = pixels.data() + (static_cast<size_t>(y) * w + x) * 4;
            // Three equal channels make the grey level the same whichever channel, or average of
            // them, a loader takes. The level must lie in 0 to 255, as the cast would wrap it.
            p[0] = p[1] = p[2] = static_cast<unsigned char>(grey(x, y));
            p[3] = 255;
        }
    return SaveImageFile(path, pixels.data(), w, h, true);
}

// Measures from the pixel's centre, hence the 0.5, and counts the rim as inside. With cx = 24 in a
// 48-pixel picture, pixels 23 and 24 are both half a pixel away, so the disc is symmetric.
bool InDisc(int x, int y, float cx, float cy, float r)
{
    const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
    return dx * dx + dy * dy <= r * r;
}

// The warning callback captures nothing, so the list it appends to has to be reachable without the
// fixture. It outlives each test, which is why the fixture empties it at the start.
std::vector<std::string>& Warnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

} // namespace

// Gives each test its own engine with an empty warning list and empty event queues, so a test can
// compare the complete list of warnings or events with what its own calls should cause.
class BrushFilesTest : public ::testing::Test {
public:
    // Public because the check functions in the outline table reach it through a plain
    // BrushFilesTest reference, which protected members would not allow. Nothing checks the range:
    // x and y must lie within the current outline image.
    unsigned char Outline(int x, int y) { return Shapes().OutlineImage.GetPixels()[y * Shapes().OutlineImage.GetWidth() + x]; }

protected:
    BrushFilesTest()
    {
        // Engine is a member and so already built when this body runs; whatever its start-up
        // warned about or queued is kept out of the test's results.
        Warnings().clear();
        WEMSystem().SetWarningCallback([](const char* text) { Warnings().push_back(text); });
        ClearEventQueues();
    }
    // Runs before Engine is destroyed, so warnings raised while the engine shuts down no longer
    // reach the list.
    ~BrushFilesTest() override { WEMSystem().SetWarningCallback(nullptr); }

    KVX_IOManager& Files() { return *Engine.Managers->IOManager; }
    KVX_BrushShapeManager& Shapes() { return *Engine.Managers->BrushShapeManager; }
    KVX_BrushTileManager& Tiles() { return *Engine.Managers->BrushTileManager; }
    // The name is appended as it is, with no separator put in between.
    std::string Path(const char* name) const { return Engine.Root + name; }

    TestEngine Engine;
};

TEST_F(BrushFilesTest, AShapesGreyLevelsBecomeTheShapeAndItsRaysTheOutlineMask)
{
    const std::string path = Path("disc.png");
    // A disc of radius 12 in a 48-pixel square, off-grey so the grey level shows.
    ASSERT_TRUE(WriteGreyPicture(path, 48, 48, [](int x, int y) { return InDisc(x, y, 24, 24, 12) ? 200 : 0; }));
    // Sampling once before the load means that IsValid is asked below of a manager that has
    // already been sampled, not of a fresh one.
    Shapes().SampleShape(nullptr, 0.1f, 0.1f);
    ASSERT_TRUE(Files().LoadBrushShape(path));
    // The whole list is compared, so the load must queue this event exactly once and nothing else.
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12016});
    EXPECT_FALSE(Shapes().IsValid());
    TWEMImageMap& shape = Shapes().ShapeImage;
    ASSERT_EQ(shape.GetWidth(), 48);
    ASSERT_EQ(shape.GetBytesPerPixel(), 1);
    // Pixel (24, 24) is about 0.7 from the centre. Getting exactly 200 back shows that the level
    // is kept and not cut to 0 or 255.
    EXPECT_EQ(shape.GetPixels()[24 * 48 + 24], 200);
    EXPECT_EQ(shape.GetPixels()[0], 0);
    // The mask is the disc grown by about a pixel.
    int inside = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            if (InDisc(x, y, 24, 24, 12)) {
                EXPECT_EQ(Outline(x, y), 255) << x << "," << y;
            }
            // Pixels between radius 12 and 14.5 may go either way, which leaves room for the
            // rounding of the grown edge.
            if (!InDisc(x, y, 24, 24, 14.5f)) {
                EXPECT_EQ(Outline(x, y), 0) << x << "," << y;
            }
            inside += Outline(x, y) == 255;
        }
    // Puts a lower limit on the growth: a disc of radius 12.5 covers about 490 pixels, while the
    // drawn one of radius 12 covers only about 452, so a mask that merely copied the shape would
    // fail.
    EXPECT_GT(inside, static_cast<int>(3.14159f * 12.5f * 12.5f));
}

TEST_F(BrushFilesTest, TheInstalledDefaultShapeIsASoftDisc)
{
    ASSERT_TRUE(Files().LoadBrushShape(VP_BUILT_BRUSH_SHAPE));
    TWEMImageMap& shape = Shapes().ShapeImage;
    const int w = shape.GetWidth(), h = shape.GetHeight();
    ASSERT_EQ(w, h);
    const unsigned char* p = shape.GetPixels();
    // The second sample sits three quarters across, halfway from the centre to the right edge. A
    // hard-edged disc would give a value near 0 or 255 there, and the limits 64 and 192 exclude
    // both.
    const unsigned char centre = p[(h / 2) * w + w / 2], half = p[(h / 2) * w + w * 3 / 4];
    EXPECT_GT(centre, 250);
    EXPECT_GT(half, 64);
    EXPECT_LT(half, 192);
    EXPECT_EQ(p[0], 0);
    // A third of the height above the centre is two thirds of the way to the edge, where the soft
    // shape must still be inside the outline.
    EXPECT_EQ(Outline(w / 2, h / 2 + h / 3), 255);
    EXPECT_EQ(Outline(0, 0), 0);
}

TEST_F(BrushFilesTest, OutlinesFillDentsKeepSpikesAndShrinkToTheCentreOfEmptyPictures)
{
    // One picture and what its outline must satisfy. Check is handed the fixture as an argument,
    // so the table's functions need no captures.
    struct Case {
        const char* Name;
        int W, H;
        std::function<int(int, int)> Grey;
        std::function<void(BrushFilesTest&)> Check;
    };
    // The crescent's bite opens to the right, from x = 38 to the big disc's rim at x = 52, and the
    // outline should bridge it. The spike is a single row reaching x = 63 from a disc that ends at
    // x = 40, so covering pixel 62 shows that a thin feature is not smoothed away.
    const Case cases[] = {
        {"crescent", 64, 64,
         [](int x, int y) { return InDisc(x, y, 32, 32, 20) && !InDisc(x, y, 48, 32, 10) ? 255 : 0; },
         [](BrushFilesTest& t) {
             // Most of the bite is inside the outline.
             int covered = 0, bite = 0;
             for (int y = 0; y < 64; ++y)
                 for (int x = 0; x < 64; ++x)
                     if (InDisc(x, y, 32, 32, 20) && InDisc(x, y, 48, 32, 10)) {
                         ++bite;
                         // Only pixels cut out of the big disc are counted, so each one covered
                         // here is empty in the picture and was filled by the outline.
                         covered += t.Outline(x, y) == 255;
                     }
             EXPECT_GT(covered, bite * 3 / 4);
         }},
        {"spike", 64, 64,
         [](int x, int y) { return InDisc(x, y, 32, 32, 8) || (y == 32 && x > 32) ? 255 : 0; },
         [](BrushFilesTest& t) { EXPECT_EQ(t.Outline(62, 32), 255); }},
        {"centre only", 33, 33, [](int x, int y) { return x == 16 && y == 16 ? 255 : 0; },
         [](BrushFilesTest& t) {
             // One lit pixel still gets an outline of some width: its diagonal neighbour is
             // covered, while a pixel four rows away is not.
             EXPECT_EQ(t.Outline(16, 16), 255);
             EXPECT_EQ(t.Outline(17, 17), 255);
             EXPECT_EQ(t.Outline(16, 20), 0);
         }},
        {"empty", 20, 20, [](int, int) { return 0; },
         [](BrushFilesTest& t) {
             EXPECT_EQ(t.Outline(10, 10), 255); // a disc of radius 2 about the centre
             EXPECT_EQ(t.Outline(10, 14), 0);
         }},
        // Two pixels across: a ray can step out of the picture at radius 1; it ends there.
        {"two wide", 2, 40, [](int, int) { return 0; }, [](BrushFilesTest&) {}},
        {"two high", 40, 2, [](int x, int) { return x == 3 ? 255 : 0; },
         [](BrushFilesTest& t) { EXPECT_EQ(t.Outline(3, 1), 255); }},
        {"two square", 2, 2, [](int, int) { return 0; }, [](BrushFilesTest&) {}},
    };
    // Every round overwrites the same file, and the size checks show that the outline belongs to
    // this picture and not to the one before. For the cases with an empty check, a successful load
    // and the right size are the whole test.
    for (const Case& c : cases) {
        const std::string path = Path("shape.png");
        ASSERT_TRUE(WriteGreyPicture(path, c.W, c.H, c.Grey));
        ASSERT_TRUE(Files().LoadBrushShape(path)) << c.Name;
        ASSERT_EQ(Shapes().OutlineImage.GetWidth(), c.W) << c.Name;
        ASSERT_EQ(Shapes().OutlineImage.GetHeight(), c.H) << c.Name;
        c.Check(*this);
    }
}

// A picture a brush cannot use, however it is named (picked from a library, named by a
// preset, chosen in a dialog), leaves the shape or texture in use as it was, and the
// warning names the file and says why. What is too large is known from the header alone.
TEST_F(BrushFilesTest, APictureABrushCannotUseLeavesTheOldOneAndSaysWhy)
{
    // The first byte, 10, serves later as the mark that this texture is still the one in use.
    const unsigned char pixels[2 * 2 * 4] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255};
    ASSERT_TRUE(SaveImageFile(Path("small.png"), pixels, 2, 2, true));
    ASSERT_TRUE(WriteGreyPicture(Path("shape.png"), 8, 8, [](int, int) { return 255; }));
    FILE* broken = std::fopen(Path("broken.png").c_str(), "wb");
    std::fputs("not a picture", broken);
    std::fclose(broken);
    std::fclose(std::fopen(Path("empty.png").c_str(), "wb"));
    // A FIFO would hold the load for ever, a link to a device never end.
    ASSERT_EQ(mkfifo(Path("fifo.png").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", Path("zero.png").c_str()), 0);
    const std::string bad = std::string(VP_TEST_DATA_DIR) + "/bad/";
    const struct {
        std::string Path;
        std::string Reason;
    } cases[] = {
        {Path("broken.png"), "it is no picture this program can read, or it is damaged"},
        {Path("missing.png"), "it does not exist"},
        {Path("empty.png"), "it is empty"},
        {Path("fifo.png"), "it is not a regular file"},
        {Path("zero.png"), "it is not a regular file"},
        {bad + "png_4097x16_rgba_no_data.png",
         "it is 4097 x 16 pixels, and a brush picture may be at most 4096 pixels on a side"},
        {bad + "jpeg_progressive_20000x20000_no_data.jpg",
         "it is 20000 x 20000 pixels, and a brush picture may be at most 4096 pixels on a side"},
        // Within the size, but its pixels are not there.
        {bad + "png_4096x4096_rgba_no_data.png", "it is damaged, or no picture this program can read"},
    };
    // The good texture and shape are loaded again for each case, so damage done by one bad file
    // cannot hide or cause a failure in the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        ASSERT_TRUE(Files().LoadBrushTileImage(Path("small.png")));
        ASSERT_TRUE(Files().LoadBrushShape(Path("shape.png")));
        KVX_BrushTilePreset preset;
        preset.Capture();
        // The captured preset describes the good state, and only its file name is replaced, so
        // Apply has to go through the bad picture.
        preset.BrushImageFileName = c.Path;
        // Cleared after the set-up, so that the list holds only what the four attempts below say.
        Warnings().clear();
        {
            // Had the picture been decoded at its size, the load would fail differently.
            LargeBlocksFail largeBlocksFail(size_t(64) << 20);
            // The allocation limit is in force for these four attempts only, as its scope closes
            // before the checks. It equals 4096 * 4096 * 4 bytes, the RGBA size of the largest
            // picture allowed.
            EXPECT_FALSE(Files().LoadBrushShape(c.Path));
            EXPECT_FALSE(Files().LoadBrushTileImage(c.Path));
            preset.Apply();
            EXPECT_FALSE(Files().ImportBrushTileImage(c.Path));
        }
        EXPECT_EQ(Shapes().ShapeImage.GetWidth(), 8);
        EXPECT_EQ(Shapes().OutlineImage.GetPixels()[0], 255);
        EXPECT_EQ(Tiles().HasBrushImage, 1);
        EXPECT_EQ(Tiles().SourceImage.GetWidth(), 2);
        EXPECT_EQ(Tiles().SourceImage.GetPixels()[0], 10);
        EXPECT_EQ(Tiles().RGBImage.GetWidth(), 2);
        // The name must stay with the old texture too, even though the preset that was applied
        // named the bad file.
        EXPECT_EQ(Files().BrushTileImageFileName, Path("small.png"));
        const std::string texture = "Cannot open the file " + c.Path + ": " + c.Reason;
        // The order follows the calls: the shape load, which words its warning differently, then
        // the direct texture load, then the preset.
        std::vector<std::string> expected = {"Error loading the image " + c.Path + ": " + c.Reason, texture, texture};
        // The user's import passes over what is not there at all.
        if (c.Reason != "it does not exist") expected.push_back(texture);
        EXPECT_EQ(Warnings(), expected);
    }
}

// A picture of the largest side a brush takes is still weighed against the machine's
// memory before it is decoded.
TEST_F(BrushFilesTest, APictureTooLargeForTheMachineIsRefusedBeforeItIsDecoded)
{
    const std::string large = std::string(VP_TEST_DATA_DIR) + "/bad/png_4096x4096_rgba_no_data.png";
    const unsigned char pixels[2 * 2 * 4] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255};
    ASSERT_TRUE(SaveImageFile(Path("small.png"), pixels, 2, 2, true));
    ASSERT_TRUE(Files().LoadBrushTileImage(Path("small.png")));
    ASSERT_TRUE(WriteGreyPicture(Path("shape.png"), 8, 8, [](int, int) { return 255; }));
    ASSERT_TRUE(Files().LoadBrushShape(Path("shape.png")));
    const uint64_t memory = platform::MachineMemoryBytes();
    platform::SetMachineMemoryBytes(uint64_t(64) << 20);
    Warnings().clear();
    // These are EXPECT checks and not ASSERT because a failure must not leave the test early: the
    // machine's real memory size is put back just below, and later tests in the process depend on
    // it.
    EXPECT_FALSE(Files().LoadBrushTileImage(large));
    EXPECT_FALSE(Files().LoadBrushShape(large));
    platform::SetMachineMemoryBytes(memory);
    // The need is worked out per use: for 4096 * 4096 pixels, 320 MB is 20 bytes a pixel for a
    // texture and 96 MB is 6 bytes a pixel for a shape. Both exceed the 64 MB set above.
    EXPECT_EQ(Warnings(), (std::vector<std::string>{
                              "Cannot open the file " + large +
                                  ": its 4096 x 4096 pixels need 320 MB of memory, and this machine has 64 MB",
                              "Error loading the image " + large +
                                  ": its 4096 x 4096 pixels need 96 MB of memory, and this machine has 64 MB"}));
    EXPECT_EQ(Tiles().SourceImage.GetWidth(), 2);
    EXPECT_EQ(Tiles().SourceImage.GetPixels()[0], 10);
    EXPECT_EQ(Tiles().RGBImage.GetWidth(), 2);
    EXPECT_EQ(Shapes().ShapeImage.GetWidth(), 8);
}

// Memory that runs out while the new texture's images are made: refused, and the old
// texture's images all stay as they were, none half replaced.
TEST_F(BrushFilesTest, ATextureWhoseImagesCannotBeMadeLeavesTheOldOneWhole)
{
    const std::vector<unsigned char> small(2 * 2 * 4, 77), big(256 * 256 * 4, 5);
    ASSERT_TRUE(Tiles().SetBrushTexture(small.data(), 2, 2, 4, nullptr));
    // The sizes of a 256 x 256 image with four, three and one bytes a pixel, which are 262144,
    // 196608 and 65536 bytes, so that images of different depths are the ones refused.
    for (const size_t failing : {size_t(256 * 256 * 4), size_t(256 * 256 * 3), size_t(256 * 256)}) {
        SCOPED_TRACE(failing);
        LargeBlocksFail fail(failing);
        EXPECT_FALSE(Tiles().SetBrushTexture(big.data(), 256, 256, 4, nullptr));
    }
    // The casts give the list a single element type. Each image must still be 2 wide, since a
    // width of 256 in any of them would mean a half-made replacement.
    for (TWEMImageMap* image :
         {static_cast<TWEMImageMap*>(&Tiles().SourceImage), static_cast<TWEMImageMap*>(&Tiles().ColourisedImage),
          static_cast<TWEMImageMap*>(&Tiles().RGBImage), static_cast<TWEMImageMap*>(&Tiles().AlphaImage),
          static_cast<TWEMImageMap*>(&Tiles().TilePreviewImage)})
        EXPECT_EQ(image->GetWidth(), 2);
    EXPECT_EQ(Tiles().SourceImage.GetPixels()[0], 77);
    EXPECT_EQ(Tiles().HasBrushImage, 1);
}

TEST_F(BrushFilesTest, TexturesLoadWithTransparentPixelsBlackAndNoFileTurnsTheTextureOff)
{
    const std::string path = Path("texture.png");
    // Both rows are alike, so the checks hold whichever row is stored first. The middle pixel is
    // fully transparent but coloured, and the third has alpha 4, which is low but not zero.
    const unsigned char pixels[3 * 2 * 4] = {200, 100, 50, 255, 9, 8, 7, 0, 1, 2, 3, 4,
                                             200, 100, 50, 255, 9, 8, 7, 0, 1, 2, 3, 4};
    ASSERT_TRUE(SaveImageFile(path, pixels, 3, 2, true));
    ASSERT_TRUE(Files().LoadBrushTileImage(path));
    EXPECT_EQ(Tiles().HasBrushImage, 1);
    EXPECT_FLOAT_EQ(Tiles().TextureAspect, 1.5f);
    EXPECT_EQ(Files().BrushTileImageFileName, path);
    const unsigned char* loaded = Tiles().SourceImage.GetPixels();
    EXPECT_EQ(loaded[0], 200);
    EXPECT_EQ(loaded[4], 0); // alpha 0: black
    EXPECT_EQ(loaded[7], 0);
    // Only alpha 0 blackens a pixel; with alpha 4 the colour stays as it was in the file.
    EXPECT_EQ(loaded[8], 1);
    EXPECT_EQ(Tiles().TilePreviewImage.GetWidth(), 3);
    // Reading the events also empties the queue, so the later checks see only what happened after
    // this point.
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12016});

    // Through the user's import a missing file changes nothing and says nothing.
    EXPECT_FALSE(Files().ImportBrushTileImage(Path("missing.png")));
    EXPECT_EQ(Tiles().HasBrushImage, 1);
    EXPECT_TRUE(Warnings().empty());
    EXPECT_TRUE(TakeQueuedEventIDs().empty());
    // No file at all (the "no texture" command) turns the texture off.
    EXPECT_FALSE(Files().LoadBrushTileImage(""));
    EXPECT_EQ(Tiles().HasBrushImage, 0);
    EXPECT_EQ(Tiles().TextureAspect, 1.0f);
    EXPECT_TRUE(Files().BrushTileImageFileName.empty());
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12016});
    // Loading again after the texture was turned off shows that the import switches it back on by
    // itself.
    EXPECT_TRUE(Files().ImportBrushTileImage(path));
    EXPECT_EQ(Tiles().HasBrushImage, 1);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(BrushFilesTest, FileCommandsLoadTheChosenTextureOrShapeAndNothingOnCancel)
{
    // The level rises by 40 a column, so the last of the six columns holds 5 * 40 = 200, which the
    // final check looks for.
    ASSERT_TRUE(WriteGreyPicture(Path("pick.png"), 6, 4, [](int x, int) { return x * 40; }));
    Engine.App->ImagesPath = Engine.Root;
    WEMEvent cancelled(11001);
    // No dialog answer has been queued yet, and this stands for the user cancelling.
    EXPECT_FALSE(HandleFileCommand(&cancelled));
    Engine.Host.QueueFileDialogAnswer(Path("pick.png"));
    WEMEvent texture(11001);
    EXPECT_TRUE(HandleFileCommand(&texture));
    EXPECT_EQ(Tiles().SourceImage.GetWidth(), 6);
    // The dialog must open in the folder set as ImagesPath above.
    EXPECT_EQ(Engine.Host.GetLog().FileDialogs.back().Folder, Engine.Root);
    // The second command opens a dialog of its own and needs its own answer.
    Engine.Host.QueueFileDialogAnswer(Path("pick.png"));
    WEMEvent shape(11002);
    EXPECT_TRUE(HandleFileCommand(&shape));
    EXPECT_EQ(Shapes().ShapeImage.GetWidth(), 6);
    EXPECT_EQ(Shapes().ShapeImage.GetPixels()[5], 200);
}
