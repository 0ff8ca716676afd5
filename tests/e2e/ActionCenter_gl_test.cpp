// The menu frame end to end on the real program, one start for all its steps: Space shows
// "velvoraPrism Menu" with its three columns; "Paint Tools" and "Paint Brush" bring the brush's
// options; its Size typed and stepped by the arrows sets the tip under the pointer and the
// stroke's width in the saved map; "Mirror and Symmetry" > "Horizontally" paints the mirror
// side too; the Edit menu's "Undo" follows the history and takes a stroke back byte for byte,
// the File menu's "Save Project As..." writes a project that opens again; a Move Hammer drag
// on a new morph, copied across by "Right To Left", saves a morph mirrored across the figure's
// plane. Controls are found
// through the program's control log (tests/gui/LocatedControls.h). A failing test leaves its
// screenshot and the program's log in tests/e2e/e2e/<test>/.
//
// Map of this file:
//   fixture
//   the steps
#include "MenuFramePages.h"
#include "core/KVX_WorkerManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace first_hour;
namespace fs = std::filesystem;

constexpr int BrushColourKey = 'C', ColourMapsKey = 'T', NewMorphKey = 'M';
const e2e::Colour MainMenuColour = {174, 254, 204}, SecondaryColour = {234, 253, 175}, ActionColour = {253, 230, 177};

// ==== fixture ====

class ActionCenter : public MenuFrameTest {
protected:
    void SetUp() override
    {
        FirstHourTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(WriteUserHotkeys(UserFolder(), {{BrushColourKey, 0, "PrimaryBrushColorChanged"},
                                                    {ColourMapsKey, 0, "SetViewportDisplayTextureChannel", "Color"},
                                                    {NewMorphKey, 0, "CreateNewMorph"}}));
        // An opaque menu frame: its pixels are its own colours.
        std::ofstream(SettingsPath(), std::ios::app) << "semiTransparentMenu\t0\n";
    }

    // The brush's Size spin, read after its page was built anew (a click on the Paint Brush
    // entry makes the tool current again and rebuilds its options).
    e2e::Control RebuiltSize() { return ChooseAndWait("ToolListPanel", "Paint Brush", "ToolPanel", "Size", "spin"); }

    // The map of the project saved by the File menu's "Save Project" (Ctrl+S's command)
    // over the file it names, read back.
    std::vector<unsigned char> SaveFromMenu(const std::string& path)
    {
        const auto before = fs::last_write_time(path);
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(Choose("FileMenuPanel", "Save Project"));
        EXPECT_TRUE(e2e::WaitUntil(20s, [&] { return fs::last_write_time(path) != before; })) << "no save";
        return ReadProjectMapBytes(path);
    }

    // One stroke across the torso's front seam in the large viewport; left-only strokes
    // end before the seam.
    bool Stroke(const e2e::WindowInfo& frame, bool leftOnly)
    {
        const Rect main = MainViewport(frame);
        const int y = main.CentreY(), reach = main.Height * 8 / 100;
        const int x0 = main.CentreX() - (leftOnly ? 2 * reach : reach);
        const int x1 = leftOnly ? main.CentreX() - reach / 2 : main.CentreX() + reach;
        const bool drawn = Drag(x0, y, x1, y, 24);
        std::this_thread::sleep_for(500ms);
        return drawn;
    }
};

// Red texels left of the front seam's left edge and right of its right edge.
std::pair<int, int> RedBesideTheSeam(const std::vector<unsigned char>& map)
{
    const int seamLeft = int(FrontSeamLeftU * MapSide), seamRight = int(FrontSeamRightU * MapSide);
    int left = 0, right = 0;
    for (int y = 0; y < MapSide; ++y)
        for (int x = 0; x < MapSide; ++x)
            if (IsRed(Texel(map, x, y))) (x < seamLeft ? left : x > seamRight ? right : left) += 1;
    return {left, right};
}

int RedTexels(const std::vector<unsigned char>& map)
{
    const auto [left, right] = RedBesideTheSeam(map);
    return left + right;
}

// The x offsets of the saved project's "New Morph", one per vertex; empty when it has none.
std::vector<float> SavedMorphXOffsets(const std::string& path)
{
    std::vector<float> xs;
    HeadlessEngine engine;
    if (!engine.LoadProject(path)) return xs;
    std::deque<KVX_Object*> objects;
    engine.Managers().ObjectManager->GetObjects(objects, 0);
    if (objects.size() != 1 || !objects[0]->Mesh) return xs;
    KVX_Mesh& mesh = *objects[0]->Mesh;
    std::deque<KVX_Morph*> morphs;
    mesh.CollectMorphs(morphs);
    for (KVX_Morph* morph : morphs) {
        if (std::string(morph->GetName()) != "New Morph") continue;
        mesh.BeginUsingMorph(morph);
        morph->Expand();
        const float* o = morph->GetPointerToExpandedArray();
        for (int v = 0; o && v < morph->GetVCount(); ++v) xs.push_back(o[3 * size_t(v)]);
        mesh.EndUsingMorph(morph);
    }
    return xs;
}

bool Near(const e2e::Colour& a, const e2e::Colour& b)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 2) return false;
    return true;
}

// ==== the steps ====

TEST_F(ActionCenter, TheMenuFramesPagesSetTheBrushMirrorUndoAndSaveTheProject)
{
    const std::vector<unsigned char> original = ReadProjectMapBytes(ProjectPath);
    ASSERT_EQ(original.size(), size_t(MapSide) * MapSide * 3);
    const e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    const Rect main = MainViewport(frame);
    ASSERT_GE(FigureSamples(FigureSettled(main, ShowBudget)), 12);

    // 1. Space shows the menu frame over the main frame, each column in its colour.
    ASSERT_TRUE(ShowMenu(frame)) << "Space did not show the menu frame";
    {
        const e2e::WindowInfo menu = Menu();
        const e2e::Screenshot shot = X.Grab();
        EXPECT_TRUE(Near(shot.At(menu.X + 95, menu.Y + menu.Height - 12), MainMenuColour));
        EXPECT_TRUE(Near(shot.At(menu.X + 323, menu.Y + menu.Height - 12), SecondaryColour));
        EXPECT_TRUE(Near(shot.At(menu.X + 608, menu.Y + menu.Height - 12), ActionColour));
    }
    // 5a. The Edit menu at the start: nothing to undo.
    e2e::Control undo = ChooseAndWait("MenuFrame", "Edit", "EditMenuPanel", "Undo");
    EXPECT_FALSE(undo.Enabled()) << undo.State;
    // "Paint Tools" turns its row, and only its row, to the highlight colour.
    ChooseAndWait("MenuFrame", "Paint Tools", "ToolListPanel", "Paint Brush");
    {
        const std::vector<e2e::Control> blocks = Log().Newest();
        const e2e::Screenshot shot = X.Grab();
        for (const e2e::Control& c : blocks) {
            if (c.Page != "MenuFrame" || c.Kind != "entry") continue;
            SCOPED_TRACE(c.Label);
            EXPECT_EQ(c.Highlighted(), c.Label == "Paint Tools");
            const e2e::Colour seen = shot.At(c.X + c.Width - 6, c.CentreY());
            EXPECT_TRUE(Near(seen, c.Label == "Paint Tools" ? SecondaryColour : MainMenuColour))
                << seen[0] << " " << seen[1] << " " << seen[2];
        }
    }
    // "Paint Brush" lists its Size, Strength and Hardness.
    e2e::Control size = RebuiltSize();
    for (const char* value : {"Strength", "Hardness"}) {
        e2e::Control c;
        EXPECT_TRUE(Log().WaitFor("ToolPanel", value, c, 1s, 0, "spin")) << value;
    }
    ASSERT_GT(size.Width, size.Height);

    // 3. The arrow square at the Size field's right end: its upper half adds 1, its lower
    // half takes 1, as the page built anew shows.
    const float start = std::stof(size.Value);
    const int square = size.Height, arrowX = size.X + size.Width - square / 2;
    ASSERT_TRUE(e2e::ClickAt(arrowX, size.Y + square / 4));
    size = RebuiltSize();
    EXPECT_FLOAT_EQ(std::stof(size.Value), std::floor(start + 1.5f)) << "the upper half";
    ASSERT_TRUE(e2e::ClickAt(arrowX, size.Y + square * 3 / 4));
    size = RebuiltSize();
    EXPECT_FLOAT_EQ(std::stof(size.Value), std::floor(start + 0.5f)) << "the lower half";

    // 2. Size 5, then 10: the tip drawn under the pointer about twice as wide.
    const int px = main.CentreX(), py = main.CentreY(), reach = std::min(main.Width, main.Height) / 3;
    int tip[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const char* value = i == 0 ? "5" : "10";
        SCOPED_TRACE(value);
        if (i > 0) {
            ASSERT_TRUE(ShowMenu(frame));
            size = RebuiltSize();
        }
        if (i > 0) {
            EXPECT_EQ(size.Value, "5") << "the typed Size did not stay";
        }
        ASSERT_TRUE(TypeInto(size, value));
        ASSERT_TRUE(HideMenu()) << "Space in the Size field did not hide the menu frame";
        tip[i] = TipWidth(frame, px, py, reach);
    }
    EXPECT_GT(tip[0], 4);
    EXPECT_NEAR(double(tip[1]) / std::max(tip[0], 1), 2.0, 0.45) << tip[0] << " and " << tip[1] << " pixels";

    // The paint colour red, then a stroke at size 10; the Edit menu's Undo is enabled now.
    // The large viewport shows the colour map: strokes land in it.
    ASSERT_TRUE(Focus(frame));
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(main.CentreX()), std::to_string(main.Y + 5)}));
    ASSERT_TRUE(Keys("t c"));
    ASSERT_TRUE(ChooseColour("#FF0000")) << "the colour dialog did not take red";
    ASSERT_TRUE(Stroke(frame, false));
    ASSERT_TRUE(ShowMenu(frame));
    undo = ChooseAndWait("MenuFrame", "Edit", "EditMenuPanel", "Undo");
    EXPECT_TRUE(undo.Enabled()) << undo.State;

    // 5b. File > "Save Project As..." with a typed path writes a project that opens again.
    const std::string savedAs = Home + "/project/saved_as.velvoraPrism";
    ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "Save Project As...");
    ASSERT_TRUE(Choose("FileMenuPanel", "Save Project As..."));
    ASSERT_TRUE(TypeIntoDialog("Save", savedAs)) << "no save dialog took the path";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(savedAs); })) << "Save Project As... wrote nothing";
    const std::vector<unsigned char> wide = ReadProjectMapBytes(savedAs);
    ASSERT_EQ(wide.size(), original.size()) << "the saved project does not open";
    const int wideRed = RedTexels(wide);
    EXPECT_GT(wideRed, 0) << "the stroke painted nothing";

    // 5c. Edit > "Undo" gives the map back byte for byte.
    ChooseAndWait("MenuFrame", "Edit", "EditMenuPanel", "Undo");
    ASSERT_TRUE(Choose("EditMenuPanel", "Undo"));
    std::this_thread::sleep_for(300ms);
    ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "Save Project");
    EXPECT_TRUE(SaveFromMenu(savedAs) == original) << "Undo did not give back the map byte for byte";

    // 2. The same stroke at size 5 paints about half as many texels.
    ChooseAndWait("MenuFrame", "Paint Tools", "ToolListPanel", "Paint Brush");
    size = RebuiltSize();
    ASSERT_TRUE(TypeInto(size, "5"));
    ASSERT_TRUE(HideMenu());
    ASSERT_TRUE(Stroke(frame, false));
    ASSERT_TRUE(ShowMenu(frame));
    ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "Save Project");
    const std::vector<unsigned char> narrow = SaveFromMenu(savedAs);
    const int narrowRed = RedTexels(narrow);
    ASSERT_GT(narrowRed, 0);
    const double ratio = double(wideRed) / narrowRed;
    EXPECT_GE(ratio, 1.6) << wideRed << " against " << narrowRed << " red texels";
    // Above 2: the tip's soft rim, which the red test leaves out, takes a larger share of the
    // narrow stroke; how much depends on where the motions fall (up to 2.7 seen on a loaded machine).
    EXPECT_LE(ratio, 3.0) << wideRed << " against " << narrowRed << " red texels";

    // 4. Tool Control > "Mirror and Symmetry" > "Horizontally": a stroke left of the seam
    // paints its mirror right of it too.
    ChooseAndWait("MenuFrame", "Edit", "EditMenuPanel", "Undo");
    ASSERT_TRUE(Choose("EditMenuPanel", "Undo"));
    ChooseAndWait("MenuFrame", "Tool Control", "AdditionalToolOptionsPanel", "Mirror and Symmetry");
    e2e::Control horizontally =
        ChooseAndWait("AdditionalToolOptionsPanel", "Mirror and Symmetry", "SymmetryPanel", "Horizontally");
    EXPECT_EQ(horizontally.Value, "0");
    ASSERT_TRUE(e2e::ClickControl(horizontally));
    ASSERT_TRUE(Focus(frame));
    ASSERT_TRUE(Keys("space"));
    ASSERT_TRUE(e2e::WaitUntil(ShowBudget, [&] { return !Menu().Viewable; }));
    ASSERT_TRUE(Stroke(frame, true));
    ASSERT_TRUE(ShowMenu(frame));
    ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "Save Project");
    const auto [left, right] = RedBesideTheSeam(SaveFromMenu(savedAs));
    EXPECT_GT(left, 0) << "the stroke painted nothing";
    EXPECT_GT(right, left / 2) << "no mirror stroke right of the seam: " << left << " left, " << right << " right";

    // 5. "Deformation Tools" > "Move Hammer", a new morph and everything selected, a drag to
    // the right: every vertex travels right. "Right To Left" on the same page copies the right
    // side's travel, mirrored, onto the left: the two sides' travels cancel.
    ChooseAndWait("MenuFrame", "Deformation Tools", "ToolListPanel", "Move Hammer");
    ASSERT_TRUE(Choose("ToolListPanel", "Move Hammer"));
    ASSERT_TRUE(Focus(frame));
    ASSERT_TRUE(Keys("space"));
    ASSERT_TRUE(e2e::WaitUntil(ShowBudget, [&] { return !Menu().Viewable; }));
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(main.CentreX()), std::to_string(main.Y + 5)}));
    ASSERT_TRUE(Keys("m ctrl+a"));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(Drag(main.CentreX(), main.CentreY(), main.CentreX() + main.Width / 10, main.CentreY(), 10));
    ASSERT_TRUE(ShowMenu(frame));
    ChooseAndWait("MenuFrame", "Tool Control", "AdditionalToolOptionsPanel", "Mirror and Symmetry");
    e2e::Control copy =
        ChooseAndWait("AdditionalToolOptionsPanel", "Mirror and Symmetry", "SymmetryPanel", "Right To Left", "button");
    EXPECT_EQ(copy.State, "enabled");
    ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "Save Project");
    SaveFromMenu(savedAs);
    const std::vector<float> dragged = SavedMorphXOffsets(savedAs);
    ChooseAndWait("MenuFrame", "Tool Control", "AdditionalToolOptionsPanel", "Mirror and Symmetry");
    copy =
        ChooseAndWait("AdditionalToolOptionsPanel", "Mirror and Symmetry", "SymmetryPanel", "Right To Left", "button");
    ASSERT_TRUE(e2e::ClickControl(copy));
    ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "Save Project");
    SaveFromMenu(savedAs);
    const std::vector<float> copied = SavedMorphXOffsets(savedAs);
    ASSERT_FALSE(dragged.empty()) << "the saved project holds no new morph";
    ASSERT_EQ(copied.size(), dragged.size());
    const float travel = *std::min_element(dragged.begin(), dragged.end());
    EXPECT_GT(travel, 0.0f) << "the drag moved not every vertex right";
    double sum = 0.0;
    int negative = 0, positive = 0;
    for (float x : copied) {
        sum += x;
        EXPECT_NEAR(std::fabs(x), x == 0.0f ? 0.0f : travel, 1e-3f * travel);
        (x < 0.0f ? negative : positive) += x != 0.0f;
    }
    EXPECT_GT(negative, 0) << "nothing was copied across";
    EXPECT_EQ(negative, positive);
    EXPECT_NEAR(sum, 0.0, 1e-2 * travel);

    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);
}

} // namespace
