// The shape brush's previews and the brush tile's reference played into a GL context and
// read back, against pictures kept in tests/data/brushes/ (VP_WRITE_REFERENCES=1 writes
// them anew). A failing comparison leaves both pictures as PNG files. The dotted outlines
// start their dots from the program's shared generator, seeded here.
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/KVX_TileSetupTool.h"
#include "brushes/shapes/KVX_CombinedGeometryBrush.h"
#include "foundation/BlendTables.h"
#include "foundation/Random.h"
#include "foundation/VirtualMemory.h"
#include "tests/brushes/PaintTestScene.h"
#include "tests/foundation/GLTestContext.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_ToolInputDriver.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

constexpr int Side = GLTestContext::Width;
// The clear colour reads back as byte 64 in R, G and B, the value the drawn-pixel count in
// ExpectPicture compares with. Change both together.
constexpr float Grey = 64.0f / 255.0f;

// The buffer must hold exactly Side x Side RGBA pixels, because the copy takes its length from the
// vector and not from the image.
bool SavePicture(const std::vector<unsigned char>& rgba, const std::string& path)
{
    TWEMImageMap image;
    image.SetSize(Side, Side, 4);
    std::memcpy(image.GetPixels(), rgba.data(), rgba.size());
    return image.SaveToFile(path);
}

} // namespace

// Each test records an overlay into a draw list and hands it to ExpectPicture, which replays it in
// the shared GL context. The tool, tile and shape settings outlive a test, so TearDown puts them
// back.
class ShapeOverlaysGLTest : public PaintSceneTest {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        const char* required = std::getenv("VP_REQUIRE_GL");
        // Without a display the tests are skipped, unless VP_REQUIRE_GL is set and not empty. Then
        // they go on, and a context that isn't ready fails them.
        if ((!display || !*display) && !(required && *required)) GTEST_SKIP() << "no X display";
        ASSERT_TRUE(SharedGLContext().IsReady()) << SharedGLContext().Error();
        ResetTestCanvas();
        VirtualMemoryInit();
        BuildBlendTables();
        BuildGammaTable();
        // Set before the remaining steps, so that a failed assertion further down still gets its
        // clean-up.
        Started = true;
        SetTopView(Main(), Side, Side);
        // A 4 x 4 image of two colours in quarters.
        unsigned char image[4 * 4 * 4];
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                unsigned char* p = image + (y * 4 + x) * 4;
                // True where exactly one of x and y is in the lower half: (0, 0) gives 40, 90, 220
                // and (3, 0) gives 230, 180, 30. Diagonal quarters match, so the picture shows how
                // the image is placed.
                const bool a = (x < 2) != (y < 2);
                p[0] = a ? 230 : 40, p[1] = a ? 180 : 90, p[2] = a ? 30 : 220, p[3] = 255;
            }
        ASSERT_TRUE(Managers().BrushTileManager->SetBrushTexture(image, 4, 4, 4, nullptr));
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown after a skipped or failed SetUp too; there is nothing to undo
        // if it returned early.
        if (!Started) return;
        Managers().BrushTileManager->ResetToDefaults();
        Managers().BrushTileManager->HasBrushImage = 0;
        KVX_CombinedGeometryBrush::CreateFromCenter = 1;
        // A test's shape brush is a local that is already destroyed here, so the shared pointer
        // must not keep its address.
        Tools().CurrentTool = nullptr;
        VirtualMemoryShutdown();
    }

    // The list drawn over a grey view and read back, against tests/data/brushes/<name>.png.
    void ExpectPicture(const KVX_ToolDrawList& list, const std::string& name)
    {
        glClearColor(Grey, Grey, Grey, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        ReplayToolDrawList(list);
        const std::vector<unsigned char> got = ReadBackRGBA(0, 0, Side, Side);
        const std::string reference = std::string(VP_REFERENCE_PICTURES) + "/" + name + ".png";
        // The variable's presence is enough, even when empty. The picture is stored and nothing is
        // compared in such a run.
        if (std::getenv("VP_WRITE_REFERENCES")) {
            std::filesystem::create_directories(VP_REFERENCE_PICTURES);
            ASSERT_TRUE(SavePicture(got, reference));
            return;
        }
        TWEMImageMap want;
        ASSERT_TRUE(want.LoadFromFile(reference)) << reference;
        // The loop below indexes both pictures with the same offset, so the size must match and
        // the reference needs four bytes a pixel as well.
        ASSERT_EQ(want.GetWidth(), Side);
        ASSERT_EQ(want.GetHeight(), Side);
        want.SetColorDepth(4);
        // Rasterisers round their own way: a few steps either side is the same colour, and
        // a few pixels of a line's end may fall either way.
        const unsigned char* w = want.GetPixels();
        int off = 0, drawn = 0;
        for (size_t i = 0; i < got.size(); i += 4) {
            bool differs = false;
            // Alpha is not compared. A channel of 64 against 70 passes, against 71 the pixel
            // counts as different, once however many channels are off.
            for (int k = 0; k < 3; ++k) differs = differs || std::abs(int(got[i + k]) - int(w[i + k])) > 6;
            off += differs;
            drawn += got[i] != 64 || got[i + 1] != 64 || got[i + 2] != 64;
        }
        // Keeps an empty drawing from passing against an equally empty reference.
        EXPECT_GT(drawn, 200) << name << " draws nothing";
        EXPECT_LE(off, 40) << name << ": " << off << " pixels differ; pictures in " << VP_FAILURE_PICTURES;
        if (off > 40) {
            std::filesystem::create_directories(VP_FAILURE_PICTURES);
            SavePicture(got, std::string(VP_FAILURE_PICTURES) + "/" + name + "-drawn.png");
            want.SaveToFile(std::string(VP_FAILURE_PICTURES) + "/" + name + "-expected.png");
        }
    }
    bool Started = false;
};

TEST_F(ShapeOverlaysGLTest, TheRectangleAndEllipsePreviewsShowTheBrushImageInsideADottedOutline)
{
    KVX_CombinedGeometryBrush shape;
    Tools().CurrentTool = &shape;
    shape.SetStrength(0.6f);
    Managers().BrushTileManager->TileBrushTexture = 0;
    // The press and the drag are opposite corners here, giving a box 0.9 wide and 0.8 high in
    // viewport units.
    KVX_CombinedGeometryBrush::CreateFromCenter = 0;
    KVX_ToolInputDriver input(&Main());
    ASSERT_TRUE(input.Press(0, -0.5f, 0.5f));
    input.Drag(0.4f, -0.3f);
    KVX_ToolDrawList list(Side, Side);
    // Seeded right before each overlay, so the dots start at the same place whatever drew random
    // numbers earlier.
    SeedRandom(71);
    input.DrawOverlay(list, 0.4f, -0.3f);
    ExpectPicture(list, "shape_rectangle_preview");
    input.Release(0, 0.4f, -0.3f);

    shape.ShapeType = KVX_CombinedGeometryBrush::Ellipse;
    // Now the press is the centre and the drag sets the radii, 0.5 across and 0.4 up.
    KVX_CombinedGeometryBrush::CreateFromCenter = 1;
    ASSERT_TRUE(input.Press(0, 0.1f, 0.0f));
    input.Drag(0.6f, 0.4f);
    // The list is reused; without this the rectangle would be replayed under the ellipse.
    list.Clear();
    SeedRandom(71);
    input.DrawOverlay(list, 0.6f, 0.4f);
    ExpectPicture(list, "shape_ellipse_preview");
    input.Release(0, 0.6f, 0.4f);
}

TEST_F(ShapeOverlaysGLTest, TheTileSetupToolDrawsThePlaneTheCylinderAndTheSphereWithTheirAxes)
{
    auto* tool = dynamic_cast<KVX_TileSetupTool*>(Tools().TileSetupTool);
    ASSERT_NE(tool, nullptr);
    Tools().CurrentTool = tool;
    KVX_BrushTileManager& tiles = *Managers().BrushTileManager;
    tiles.TileBrushTexture = 1;
    tiles.SetTileWidth(0.9f);
    tiles.SetTileHeight(0.6f);
    tiles.TileCentre[0] = 0.1f, tiles.TileCentre[1] = -0.1f, tiles.TileCentre[2] = 0.0f;
    // Turned a little about x and y, so that the cylinder and sphere show their depth.
    const float c = 0.9f, s = 0.43588989f;
    const TWEMMatrix4 aboutX = {{1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1}};
    const TWEMMatrix4 aboutY = {{c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}};
    aboutX.Multiply(tiles.TileRotationMatrix, aboutY);
    const struct {
        int Style;
        const char* Name;
    } styles[] = {{1, "tile_plane_reference"}, {2, "tile_cylinder_reference"}, {3, "tile_sphere_reference"}};
    for (const auto& style : styles) {
        tiles.SetTilingStyle(style.Style);
        KVX_ToolDrawList list(Side, Side);
        {
            // DrawOverlay takes no list, so this scope is what directs its drawing into ours. The
            // block ends it before the list is replayed.
            KVX_ToolDrawScope scope(list);
            tool->DrawOverlay(&Mesh(), &Main(), 0.0f, 0.0f);
        }
        ExpectPicture(list, style.Name);
    }
}
