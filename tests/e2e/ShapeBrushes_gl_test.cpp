// The shape brushes and the brush tile setup end to end, in one start of the program on the
// first hour's project saved with "BrushTilingStyle" 1: the colour map shown and red chosen,
// a rectangle of the "Shape Brush" dragged across the torso's front seam and taken back
// with Ctrl+Z, a "Line" through three clicks applied with Enter, a "Flood Fill" click (its
// bucket drawn at the pointer); then a brush image loaded, the tile setup tool chosen and a
// Frame drag, taken back with Ctrl+Z. Tools are chosen with the user's own hotkeys
// (ChooseTool); the maps and the tiling are read back from the project saved after each
// step. A failing test leaves its screenshot and the program's log in
// tests/e2e/e2e/<test>/.
#include "FirstHourFixture.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace first_hour;
namespace fs = std::filesystem;

// Keys the user assigned (there are none for these commands by default).
constexpr int ColourMapsKey = 'T', BrushColourKey = 'C', ShapeBrushKey = 'K', LineKey = 'L', FloodFillKey = 'F',
              BrushImageKey = 'I', TileSetupKey = 'J';
constexpr const char* MenuFrameTitle = "velvoraPrism Menu";

// What a saved project holds: the map, the tiling and the main viewport's camera, read in
// one load.
struct Saved {
    std::vector<unsigned char> Map;
    float Width = 0, Height = 0, Centre[3] = {};
    TWEMMatrix4 Rotation;
    float Zoom = 0, LookAt[3] = {};
    TWEMMatrix4 ViewRotation;
};

Saved ReadSaved(const std::string& path)
{
    Saved t;
    HeadlessEngine engine;
    if (!engine.LoadProject(path)) return t;
    for (TWEMMaterialMapSource* map : engine.Managers().MapManager->GetMaps())
        if (std::string(map->GetName()) == MapName && map->GetPixels() && map->GetBytesPerPixel() == 3)
            t.Map.assign(map->GetPixels(), map->GetPixels() + map->GetByteCount());
    const KVX_BrushTileManager& tiles = *engine.Managers().BrushTileManager;
    const KVX_Viewport& main = *engine.Managers().ViewportManager->GetViewport(0);
    t.Width = tiles.TileWidth, t.Height = tiles.TileHeight;
    std::copy(tiles.TileCentre, tiles.TileCentre + 3, t.Centre);
    t.Rotation = tiles.TileRotationMatrix;
    t.Zoom = main.Zoom;
    std::copy(main.LookAt, main.LookAt + 3, t.LookAt);
    t.ViewRotation = main.RotationMatrix;
    return t;
}

const unsigned char* MapTexel(const std::vector<unsigned char>& map, int x, int y)
{
    return &map[(size_t(y) * MapSide + size_t(x)) * 3];
}

bool Red(const unsigned char* t)
{
    return t[0] >= 230 && t[1] <= 64 && t[2] <= 64;
}

// The texels one map changed against another, with their box and how many are red.
struct Change {
    int Count = 0, RedCount = 0, Top = MapSide, Bottom = -1, First = MapSide, Last = -1;
    int LeftOfSeam = 0, RightOfSeam = 0;
    std::vector<int> Texels; // y * MapSide + x
};

Change Compare(const std::vector<unsigned char>& after, const std::vector<unsigned char>& before)
{
    Change c;
    const int seamLeft = int(FrontSeamLeftU * MapSide), seamRight = int(FrontSeamRightU * MapSide);
    for (int y = 0; y < MapSide; ++y)
        for (int x = 0; x < MapSide; ++x) {
            if (std::memcmp(MapTexel(after, x, y), MapTexel(before, x, y), 3) == 0) continue;
            ++c.Count;
            c.Texels.push_back(y * MapSide + x);
            if (Red(MapTexel(after, x, y))) {
                ++c.RedCount;
                c.LeftOfSeam += x < seamLeft;
                c.RightOfSeam += x >= seamRight;
            }
            c.Top = std::min(c.Top, y), c.Bottom = std::max(c.Bottom, y);
            c.First = std::min(c.First, x), c.Last = std::max(c.Last, x);
        }
    return c;
}

// The 4-connected parts of the changed texels: their sizes and a column of each.
std::vector<std::pair<int, int>> Parts(const Change& c)
{
    std::vector<uint8_t> in(size_t(MapSide) * MapSide, 0), seen(in.size(), 0);
    for (int t : c.Texels) in[size_t(t)] = 1;
    std::vector<std::pair<int, int>> parts;
    for (int start : c.Texels) {
        if (seen[size_t(start)]) continue;
        std::vector<int> stack = {start};
        seen[size_t(start)] = 1;
        int size = 0;
        while (!stack.empty()) {
            const int t = stack.back();
            stack.pop_back();
            ++size;
            const int x = t % MapSide, y = t / MapSide;
            for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= MapSide || ny >= MapSide) continue;
                const size_t n = size_t(ny) * MapSide + size_t(nx);
                if (in[n] && !seen[n]) seen[n] = 1, stack.push_back(int(n));
            }
        }
        parts.emplace_back(size, start % MapSide);
    }
    return parts;
}

class ShapeBrushesProgram : public FirstHourTest {
protected:
    void SetUp() override
    {
        FirstHourTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(WriteUserHotkeys(UserFolder(), {{ColourMapsKey, 0, "SetViewportDisplayTextureChannel", "Color"},
                                                    {BrushColourKey, 0, "PrimaryBrushColorChanged"},
                                                    {ShapeBrushKey, 0, "SetCurrentTool", "Shape Brush"},
                                                    {LineKey, 0, "SetCurrentTool", "Line"},
                                                    {FloodFillKey, 0, "SetCurrentTool", "Flood Fill"},
                                                    {BrushImageKey, 0, "LoadBrushImage"},
                                                    {TileSetupKey, 0, "SetToolToBrushTileSetup"}}));
        std::ofstream(SettingsPath(), std::ios::app) << "ProjectsPath\t" << Home << "/project/\n";
        // The project as a user saved it with the fixed-plane tiling.
        std::ifstream in(ProjectPath);
        std::stringstream text;
        text << in.rdbuf();
        std::string project = text.str();
        const size_t at = project.find("BrushTilingStyle\t0");
        ASSERT_NE(at, std::string::npos);
        project.replace(at, 18, "BrushTilingStyle\t1");
        std::ofstream(ProjectPath, std::ios::trunc) << project;
        // A brush image: an 8 x 8 checker.
        BrushImage = Home + "/project/checker.png";
        std::vector<unsigned char> rgba(8 * 8 * 4);
        for (int i = 0; i < 64; ++i) {
            const unsigned char v = ((i % 8) / 4 + (i / 8) / 4) % 2 ? 230 : 40;
            rgba[size_t(i) * 4] = v, rgba[size_t(i) * 4 + 1] = 120, rgba[size_t(i) * 4 + 2] = 255 - v;
            rgba[size_t(i) * 4 + 3] = 255;
        }
        ASSERT_TRUE(SaveImageFile(BrushImage, rgba.data(), 8, 8, true));
    }

    // A tool chosen as a user chooses it: today with a hotkey of his own (no tool page of
    // the menu frame offers it yet).
    void ChooseTool(int key) { UseHotkey(key); }
    // A hotkey of the user's, the pointer resting on the top of the main viewport.
    void UseHotkey(int key)
    {
        ASSERT_TRUE(Point(Main.CentreX(), Main.Y + 5));
        ASSERT_TRUE(Keys(std::string(1, char(std::tolower(key)))));
    }
    // The pointer moved there, unless it is there already: xdotool's wait for a move that
    // needs none runs into its time-out.
    bool Point(int x, int y)
    {
        if (x == PointerX && y == PointerY) return true;
        PointerX = PointerY = -1;
        if (!e2e::Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)})) return false;
        PointerX = x, PointerY = y;
        return true;
    }
    bool Click(int x, int y) { return Point(x, y) && e2e::Xdo({"click", "1"}); }
    bool DragFrom(int x0, int y0, int x1, int y1)
    {
        PointerX = PointerY = -1;
        return Drag(x0, y0, x1, y1, 12);
    }

    Rect Main;
    std::string BrushImage;
    int PointerX = -1, PointerY = -1; // where Point left the pointer; -1 after other moves
};

TEST_F(ShapeBrushesProgram, ShapesLinesAndFillsPaintWhatTheyCoverAndTheTileSetupFramesThePlane)
{
    const std::vector<unsigned char> original = ReadProjectMapBytes(ProjectPath);
    ASSERT_EQ(original.size(), size_t(MapSide) * MapSide * 3);
    const e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    Main = MainViewport(frame);
    ASSERT_GE(FigureSamples(FigureSettled(Main, ShowBudget)), 12);
    ASSERT_TRUE(Point(Main.CentreX(), Main.Y + 5));
    ASSERT_TRUE(Keys("t c"));
    ASSERT_TRUE(ChooseColour("#FF0000")) << "the colour dialog did not take red";
    PointerX = PointerY = -1;
    const int cx = Main.CentreX(), cy = Main.CentreY(), reach = Main.Height * 8 / 100;
    const int seamLeft = int(FrontSeamLeftU * MapSide), seamRight = int(FrontSeamRightU * MapSide);
    const int headRow = int(HeadLowV * MapSide);

    // ==== a rectangle across the front seam, from its centre ("Create from Center") ====
    ChooseTool(ShapeBrushKey);
    ASSERT_TRUE(DragFrom(cx, cy, cx + reach, cy + reach / 2));
    std::this_thread::sleep_for(300ms);
    const std::string saved = Home + "/project/shapes.velvoraPrism";
    ASSERT_TRUE(Point(cx, Main.Y + 5));
    ASSERT_TRUE(Keys("ctrl+s"));
    ASSERT_TRUE(TypeIntoDialog("Save", "shapes.velvoraPrism")) << "no save dialog took the name";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(saved); })) << "Ctrl+S saved nothing";
    const std::vector<unsigned char> rectangle = ReadProjectMapBytes(saved);
    ASSERT_EQ(rectangle.size(), original.size());
    const Change box = Compare(rectangle, original);
    ASSERT_GT(box.Count, 500) << "the rectangle painted nothing";
    // Red wherever it covers, on both islands, and nowhere else: a block of rows on the
    // torso's front, off the back seam and the head.
    EXPECT_GT(box.RedCount, box.Count * 9 / 10) << box.RedCount << " of " << box.Count;
    EXPECT_GT(box.LeftOfSeam, 100);
    EXPECT_GT(box.RightOfSeam, 100);
    EXPECT_LT(box.First, seamLeft);
    EXPECT_GE(box.Last, seamRight);
    EXPECT_GT(box.First, int(0.1 * MapSide));
    EXPECT_LT(box.Last, int(0.9 * MapSide));
    EXPECT_LT(box.Bottom, headRow);
    EXPECT_LT(box.Bottom - box.Top, MapSide / 5);
    const std::vector<unsigned char> undone = SaveAfter("ctrl+z", saved);
    EXPECT_TRUE(undone == original) << "Ctrl+Z did not give back the map byte for byte";

    // ==== a line: three clicks, Enter ====
    // Over the seam above the rectangle's place, then down the right island beside it.
    ChooseTool(LineKey);
    const int side = reach * 3 / 2;
    ASSERT_TRUE(Click(cx - side, cy - reach));
    ASSERT_TRUE(Click(cx + side, cy - reach));
    ASSERT_TRUE(Click(cx + side, cy + reach));
    ASSERT_TRUE(Keys("Return"));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(Point(cx, Main.Y + 5));
    const std::vector<unsigned char> line = SaveAfter("", saved);
    const Change band = Compare(line, undone);
    ASSERT_GT(band.Count, 100) << "the line painted nothing";
    EXPECT_GT(band.RedCount, band.Count * 9 / 10);
    EXPECT_GT(band.LeftOfSeam, 20);
    EXPECT_GT(band.RightOfSeam, 20);
    EXPECT_LT(band.Bottom, headRow);
    // Along the path only: a bent band fills little of its box, and the rectangle's middle,
    // inside the bend, stays as it was.
    const int64_t bandBox = int64_t(band.Last - band.First + 1) * (band.Bottom - band.Top + 1);
    EXPECT_LT(band.Count, bandBox * 6 / 10) << band.Count << " of a box of " << bandBox;
    const int middle = box.Texels[box.Texels.size() / 2];
    EXPECT_EQ(std::memcmp(MapTexel(line, middle % MapSide, middle / MapSide),
                          MapTexel(undone, middle % MapSide, middle / MapSide), 3),
              0)
        << "the line painted inside its bend";

    // ==== a flood fill: one click on the torso below the line ====
    ChooseTool(FloodFillKey);
    // Its pointer is its own bucket with the drop on the pointer (an X dump never shows the
    // system's arrow).
    const int px = Main.X + Main.Width / 8, py = Main.CentreY();
    ASSERT_TRUE(Point(px, py));
    const bool bucket = e2e::WaitUntil(5s, [&] {
        const e2e::Screenshot s = X.Grab(px - 4, py - 15, 20, 20);
        const e2e::Colour drop = s.At(4, 15), body = s.At(12, 8);
        return drop[2] > 180 && drop[0] < 90 && body[0] > 220 && body[1] > 220 && body[2] > 220;
    });
    if (!bucket) KeepScreen("fill-pointer");
    EXPECT_TRUE(bucket) << "the pointer over the viewport is no bucket";
    ASSERT_TRUE(Click(cx - reach / 2, cy + reach));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(Point(cx, Main.Y + 5));
    ASSERT_TRUE(SaveWith("", saved));
    const Saved afterFill = ReadSaved(saved);
    const std::vector<unsigned char>& filled = afterFill.Map;
    ASSERT_EQ(filled.size(), original.size());
    const Change patch = Compare(filled, line);
    ASSERT_GT(patch.Count, 50) << "the fill painted nothing";
    EXPECT_GT(patch.RedCount, patch.Count * 9 / 10);
    // One patch in the view: one piece, or two where it reaches over the front seam.
    const std::vector<std::pair<int, int>> pieces = Parts(patch);
    const int seamMiddle = (seamLeft + seamRight) / 2;
    if (pieces.size() == 2)
        EXPECT_TRUE(std::min(pieces[0].second, pieces[1].second) < seamMiddle &&
                    std::max(pieces[0].second, pieces[1].second) >= seamMiddle)
            << "a second piece away from the seam: columns " << pieces[0].second << " and " << pieces[1].second;
    EXPECT_LT(patch.Bottom, headRow) << "nothing on the head";
    EXPECT_LT(patch.Count, MapSide * MapSide / 20);

    // ==== the tile setup: a brush image, the tool, a Frame drag ====
    const Saved& before = afterFill;
    UseHotkey(BrushImageKey);
    ASSERT_TRUE(TypeIntoFileDialog("Open", BrushImage)) << "no file dialog took the brush image";
    ChooseTool(TileSetupKey);
    // The tool's page shows in the menu frame over the viewports: put away again.
    e2e::WindowInfo menu;
    if (e2e::WaitUntil(5s, [&] { return (menu = X.Find(MenuFrameTitle, Program.Pid())).Viewable; })) {
        // Space over the canvas, beside the menu frame: keys go to the window under the pointer.
        const int x = frame.X + 10,
                  y = menu.Y + menu.Height < Main.Y + Main.Height - 10 ? Main.Y + Main.Height - 10 : Main.Y + 10;
        ASSERT_TRUE(x < menu.X || y < menu.Y || y >= menu.Y + menu.Height) << "the menu frame covers the canvas";
        ASSERT_TRUE(Point(x, y));
        ASSERT_TRUE(Keys("space"));
        ASSERT_TRUE(e2e::WaitUntil(5s, [&] { return !X.Find(MenuFrameTitle, Program.Pid()).Viewable; }))
            << "the menu frame stays";
    }
    const int x0 = cx - reach, y0 = cy - reach, x1 = cx + reach / 2, y1 = cy + reach * 3 / 2;
    ASSERT_TRUE(DragFrom(x0, y0, x1, y1));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(Point(cx, Main.Y + 5));
    ASSERT_TRUE(SaveWith("", saved));
    const Saved framed = ReadSaved(saved);
    ASSERT_FALSE(framed.Map.empty());
    // The plane as the Frame drag computes it: zoom x the drag in viewport units, the
    // rotation the viewport's, the centre between the drag's ends at the old centre's depth.
    const float w = float(Main.Width), h = float(Main.Height), aspect = h / w;
    const float dx = float(x1 - x0) * 2.0f / w, dy = -float(y1 - y0) * 2.0f / h;
    const float pixel = 2.0f / w * framed.Zoom * 2.0f; // two pixels of slack
    EXPECT_NEAR(framed.Width, framed.Zoom * dx, pixel);
    EXPECT_NEAR(framed.Height, -(framed.Zoom * dy * aspect), pixel);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(framed.Rotation.m[k], framed.ViewRotation.m[k], 1e-5f) << k;
    // The drag's middle in the view's plane, through the view's axes (its rotation's columns).
    const float mx = (float(x0 + x1) / 2.0f - float(Main.X)) * 2.0f / w - 1.0f;
    const float my = 1.0f - (float(y0 + y1) / 2.0f - float(Main.Y)) * 2.0f / h;
    const float* r = framed.ViewRotation.m;
    for (int k = 0; k < 2; ++k) {
        // Offsets from the look-at point along the view's x and y axes.
        float along = 0.0f;
        for (int a = 0; a < 3; ++a) along += (framed.Centre[a] - framed.LookAt[a]) * r[4 * a + k];
        const float want = k == 0 ? mx * framed.Zoom : my * framed.Zoom * aspect;
        // The panel's place on the screen is known to some pixels only.
        EXPECT_NEAR(along, want, pixel * 6.0f) << "the centre's " << (k == 0 ? "x" : "y") << " in the view";
    }
    float depthBefore = 0.0f, depthAfter = 0.0f;
    for (int a = 0; a < 3; ++a) {
        depthBefore += (before.Centre[a] - before.LookAt[a]) * r[4 * a + 2];
        depthAfter += (framed.Centre[a] - framed.LookAt[a]) * r[4 * a + 2];
    }
    EXPECT_NEAR(depthAfter, depthBefore, 1e-3f) << "at the old centre's depth";

    ASSERT_TRUE(SaveWith("ctrl+z", saved));
    const Saved restored = ReadSaved(saved);
    ASSERT_FALSE(restored.Map.empty());
    EXPECT_FLOAT_EQ(restored.Width, before.Width);
    EXPECT_FLOAT_EQ(restored.Height, before.Height);
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(restored.Centre[a], before.Centre[a]);
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(restored.Rotation.m[k], before.Rotation.m[k]);

    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);
}

} // namespace
