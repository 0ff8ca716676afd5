// A user's first hour, steps 3 and 4, end to end: the paint brush chosen by its hotkey, red
// chosen in the colour dialog, a stroke dragged across the torso's front seam in the large
// viewport; the map read back through saves after the stroke, after Ctrl+Z and after redo.
// A failing test leaves its screenshot and the program's log in tests/e2e/e2e/<test>/.
#include "FirstHourFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace first_hour;
namespace fs = std::filesystem;

// Keys the user assigned (there are none for these commands by default).
constexpr int PaintBrushKey = 'B', ColourMapsKey = 'T', BrushColourKey = 'C';

class FirstHourPaint : public FirstHourTest {
protected:
    void SetUp() override
    {
        FirstHourTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(WriteUserHotkeys(UserFolder(), {{PaintBrushKey, 0, "SetCurrentTool", "Paint Brush"},
                                                    {ColourMapsKey, 0, "SetViewportDisplayTextureChannel", "Color"},
                                                    {BrushColourKey, 0, "PrimaryBrushColorChanged"}}));
        // The save dialog opens in the user's projects folder: a bare name is typed.
        std::ofstream(SettingsPath(), std::ios::app) << "ProjectsPath\t" << Home << "/project/\n";
    }

    // The keys, then Ctrl+S over the file the first save named; the map read back.
    std::vector<unsigned char> SaveAfter(const std::string& keys, const std::string& path)
    {
        const auto before = fs::last_write_time(path);
        std::this_thread::sleep_for(20ms); // a later write time
        EXPECT_TRUE(Keys(keys + " ctrl+s"));
        EXPECT_TRUE(e2e::WaitUntil(20s, [&] { return fs::last_write_time(path) != before; })) << "Ctrl+S saved nothing";
        return ReadProjectMapBytes(path);
    }
};

// Steps 3 and 4: after the release the texels under the stroke are red on both sides of the
// seam and untouched elsewhere; Ctrl+Z gives the map back byte for byte, redo repaints it.
TEST_F(FirstHourPaint, AStrokeAcrossTheSeamPaintsBothSidesRedAndUndoAndRedoTakeItBackAndRepaintIt)
{
    const std::vector<unsigned char> original = ReadProjectMapBytes(ProjectPath);
    ASSERT_EQ(original.size(), size_t(MapSide) * MapSide * 3);
    const e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    const Rect main = MainViewport(frame);
    ASSERT_GE(FigureSamples(FigureSettled(main, ShowBudget)), 12);

    // The large viewport shows the colour map, the paint brush is the tool, red its colour.
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(main.CentreX()), std::to_string(main.Y + 5)}));
    ASSERT_TRUE(Keys("t b c"));
    ASSERT_TRUE(ChooseColour("#FF0000")) << "the colour dialog did not take red";

    // Across the front seam on the torso's middle: the figure is framed in the viewport, its
    // torso there about a third of the viewport's height wide; the stroke covers half of it.
    const int y = main.CentreY(), reach = main.Height * 8 / 100;
    const int x0 = main.CentreX() - reach, x1 = main.CentreX() + reach;
    ASSERT_TRUE(Drag(x0, y, x1, y, 24));
    std::this_thread::sleep_for(500ms);

    const std::string saved = Home + "/project/painted.velvoraPrism";
    ASSERT_TRUE(Keys("ctrl+s"));
    ASSERT_TRUE(TypeIntoDialog("Save", "painted.velvoraPrism")) << "no save dialog took the name";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(saved); })) << "Ctrl+S saved nothing";
    const std::vector<unsigned char> painted = ReadProjectMapBytes(saved);
    ASSERT_EQ(painted.size(), original.size());
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(main.CentreX()), std::to_string(main.Y + 5)}));
    const std::vector<unsigned char> undone = SaveAfter("ctrl+z", saved);
    const std::vector<unsigned char> redone = SaveAfter("ctrl+shift+z", saved);
    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);

    // Where the stroke changed the map: a band of rows on the torso, reaching over the seam.
    int changed = 0, top = MapSide, bottom = -1, first = MapSide, last = -1;
    std::vector<int> perRow(MapSide, 0);
    for (int ty = 0; ty < MapSide; ++ty)
        for (int tx = 0; tx < MapSide; ++tx)
            if (std::memcmp(Texel(painted, tx, ty), Texel(original, tx, ty), 3) != 0) {
                ++changed, ++perRow[size_t(ty)];
                top = std::min(top, ty), bottom = std::max(bottom, ty);
                first = std::min(first, tx), last = std::max(last, tx);
            }
    ASSERT_GT(changed, 0) << "the stroke painted nothing";
    const int seamLeft = int(FrontSeamLeftU * MapSide), seamRight = int(FrontSeamRightU * MapSide);
    EXPECT_LT(first, seamLeft - 20);
    EXPECT_GT(last, seamRight + 20);
    // Nothing else changed: the stroke is a short horizontal band, nowhere near the back
    // seam at the islands' outer edges.
    EXPECT_LT(bottom - top, MapSide / 6) << "rows " << top << " to " << bottom;
    EXPECT_LT(changed, MapSide * MapSide / 20);
    EXPECT_GT(first, int(0.1 * MapSide));
    EXPECT_LT(last, int(0.9 * MapSide));
    // The stroke's middle row is red on both sides of the seam, up to its edges.
    const int row = int(std::max_element(perRow.begin(), perRow.end()) - perRow.begin());
    for (const int tx : {seamLeft - 40, seamLeft - 3, seamRight + 2, seamRight + 40}) {
        const unsigned char* t = Texel(painted, tx, row);
        EXPECT_TRUE(IsRed(t)) << "texel " << tx << ", " << row << ": " << int(t[0]) << " " << int(t[1]) << " "
                              << int(t[2]);
    }
    EXPECT_TRUE(undone == original) << "Ctrl+Z did not give back the map byte for byte";
    EXPECT_TRUE(redone == painted) << "redo did not repaint the stroke";
}

} // namespace
