// A user's first hour, sculpting, end to end: a new morph, everything selected and the move
// hammer chosen by the user's keys, a drag in the large viewport moves the figure's picture
// with the pointer; the saved project's morph holds the drag's travel for every vertex, and
// after Ctrl+Z it holds zeros again and the first picture is back; the rotate hammer, chosen
// with snapping on the menu frame's page, turns it about the corner nearest the press. A
// failing test leaves its screenshot and the program's log in tests/e2e/e2e/<test>/.
#include "FirstHourFixture.h"
#include "MenuFramePages.h"

#include "core/KVX_WorkerManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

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

// Keys the user assigned (there are none for these commands by default); Ctrl+A selects all.
constexpr int NewMorphKey = 'M', MoveHammerKey = 'H';

// What the saved project holds of the sculpting: the figure's morph and the large
// viewport's camera, which turns the drag into world units.
struct SavedMorph {
    bool Read = false;
    int VertexCount = 0;
    std::vector<float> Offsets; // 3 per vertex
    float Zoom = 0.0f;
    float ViewX[3] = {0.0f, 0.0f, 0.0f}; // the view's horizontal axis in the world
};

SavedMorph ReadSavedMorph(const std::string& path)
{
    SavedMorph out;
    HeadlessEngine engine;
    if (!engine.LoadProject(path)) return out;
    std::deque<KVX_Object*> objects;
    engine.Managers().ObjectManager->GetObjects(objects, 0);
    if (objects.size() != 1 || !objects[0]->Mesh) return out;
    KVX_Mesh& mesh = *objects[0]->Mesh;
    std::deque<KVX_Morph*> morphs;
    mesh.CollectMorphs(morphs);
    const auto found = std::find_if(morphs.begin(), morphs.end(),
                                    [](const KVX_Morph* m) { return std::string(m->GetName()) == "New Morph"; });
    if (found == morphs.end()) return out;
    KVX_Morph& morph = **found;
    mesh.BeginUsingMorph(&morph);
    morph.Expand();
    const float* o = morph.GetPointerToExpandedArray();
    out.VertexCount = mesh.GetVCount();
    if (o && morph.GetVCount() == out.VertexCount) out.Offsets.assign(o, o + 3 * size_t(out.VertexCount));
    mesh.EndUsingMorph(&morph);
    const KVX_Viewport& view = *engine.Managers().ViewportManager->GetViewport(0);
    out.Zoom = view.GetEffectiveZoom();
    // Row-vector view rotation: its first column is the world direction of the screen's x.
    for (int a = 0; a < 3; ++a) out.ViewX[a] = view.RotationMatrix.m[4 * a];
    out.Read = !out.Offsets.empty();
    return out;
}

// The figure's colours are strong (its materials, or the red of the selection); the
// background's checker is nearly grey.
bool IsFigure(const e2e::Colour& c)
{
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) > 50;
}

// Which of the viewport's samples show the figure.
std::vector<bool> FigureMask(const std::vector<e2e::Colour>& samples)
{
    std::vector<bool> mask;
    for (const e2e::Colour& c : samples) mask.push_back(IsFigure(c));
    return mask;
}

// The leftmost and rightmost pixels of the figure on the row.
std::pair<int, int> FigureExtent(const e2e::Screenshot& shot, const Rect& area, int y)
{
    int first = -1, last = -1;
    for (int x = area.X; x < area.X + area.Width; ++x)
        if (IsFigure(shot.At(x, y))) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

class FirstHourDeform : public MenuFrameTest {
protected:
    void SetUp() override
    {
        MenuFrameTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(WriteUserHotkeys(
            UserFolder(), {{NewMorphKey, 0, "CreateNewMorph"}, {MoveHammerKey, 0, "SetCurrentTool", "Move Hammer"}}));
        std::ofstream(SettingsPath(), std::ios::app) << "ProjectsPath\t" << Home << "/project/\n";
    }

    // The user's steps before the drag: a new morph, everything selected, the move hammer.
    // (They go to the menu frame's tool page once it offers them.)
    bool ChooseMoveHammerOnANewMorph(const Rect& main)
    {
        return e2e::Xdo({"mousemove", "--sync", std::to_string(main.CentreX()), std::to_string(main.Y + 5)}) &&
               Keys("m ctrl+a h");
    }
};

TEST_F(FirstHourDeform,
       AMoveHammerDragShiftsTheFigureAndSavesItsTravelIntoTheMorphAndCtrlZTakesItBackThenASnappedRotationKeepsACorner)
{
    const e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    const Rect main = MainViewport(frame);
    ASSERT_GE(FigureSamples(FigureSettled(main, ShowBudget)), 12);
    ASSERT_TRUE(ChooseMoveHammerOnANewMorph(main));
    std::this_thread::sleep_for(300ms);

    // Pressed on the torso's middle, dragged right: the picture follows while the button is down.
    const int y = main.CentreY(), x0 = main.CentreX(), travel = main.Width / 10;
    // Select All flashes the selection: the picture settles first.
    const std::vector<e2e::Colour> selected = SettledSamples(main, ShowBudget);
    const std::pair<int, int> before = FigureExtent(X.GrabArea(main.X, y, main.Width, 1), main, y);
    ASSERT_GE(before.first, 0);
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(x0), std::to_string(y)}));
    ASSERT_TRUE(e2e::Xdo({"mousedown", "1"}));
    for (int k = 1; k <= 10; ++k) {
        ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(x0 + travel * k / 10), std::to_string(y)}));
        std::this_thread::sleep_for(20ms);
    }
    std::pair<int, int> held;
    const bool followed = e2e::WaitUntil(10s, [&] {
        held = FigureExtent(X.GrabArea(main.X, y, main.Width, 1), main, y);
        return std::abs(held.first - (before.first + travel)) <= 3 &&
               std::abs(held.second - (before.second + travel)) <= 3;
    });
    KeepScreen("held");
    ASSERT_TRUE(e2e::Xdo({"mouseup", "1"}));
    EXPECT_TRUE(followed) << "the figure spans " << before.first << ".." << before.second << " and, held " << travel
                          << " pixels right, " << held.first << ".." << held.second;

    const std::string saved = Home + "/project/sculpted.velvoraPrism";
    ASSERT_TRUE(Keys("ctrl+s"));
    ASSERT_TRUE(TypeIntoDialog("Save", "sculpted.velvoraPrism")) << "no save dialog took the name";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(saved); })) << "Ctrl+S saved nothing";
    const SavedMorph moved = ReadSavedMorph(saved);

    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(main.CentreX()), std::to_string(main.Y + 5)}));
    const auto written = fs::last_write_time(saved);
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(Keys("ctrl+z ctrl+s"));
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::last_write_time(saved) != written; })) << "Ctrl+S saved nothing";
    std::pair<int, int> after;
    const bool back = e2e::WaitUntil(
        10s, [&] { return (after = FigureExtent(X.GrabArea(main.X, y, main.Width, 1), main, y)) == before; });
    const std::vector<e2e::Colour> undone = SettledSamples(main, ShowBudget);
    const SavedMorph zeroed = ReadSavedMorph(saved);

    // The rotate hammer from the Deformation Tools page with "Snap To Closest Vertex" ticked
    // there: a drag tilts the figure about the corner nearest the press, which stays put.
    ASSERT_TRUE(ShowMenu(frame));
    ChooseAndWait("MenuFrame", "Deformation Tools", "ToolListPanel", "Rotate Hammer");
    const e2e::Control snap =
        ChooseAndWait("ToolListPanel", "Rotate Hammer", "ToolPanel", "Snap To Closest Vertex", "check");
    EXPECT_EQ(snap.Value, "0") << "snapping is on before the user ticked it";
    ASSERT_TRUE(e2e::ClickControl(snap));
    ASSERT_TRUE(HideMenu(frame));
    // Pressed off the figure's middle, where a corner lies right under the centre pixel.
    const int px = x0 + main.Width / 37, py = y + main.Height / 29;
    ASSERT_TRUE(Drag(px, py, px + travel, py));
    ASSERT_TRUE(SaveWith("", saved));
    const SavedMorph tilted = ReadSavedMorph(saved);
    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);

    // Every vertex holds the drag's travel in world units (Strength 1, every weight 1).
    ASSERT_TRUE(moved.Read) << "the saved project holds no morph on the figure";
    const float world = moved.Zoom * 2.0f * float(travel) / float(main.Width);
    for (int v = 0; v < moved.VertexCount; ++v)
        for (int a = 0; a < 3; ++a)
            ASSERT_NEAR(moved.Offsets[3 * size_t(v) + a], world * moved.ViewX[a], 1e-3f * world)
                << "vertex " << v << " axis " << a;
    // Ctrl+Z: zeros byte for byte, and the picture from before the drag.
    ASSERT_TRUE(zeroed.Read);
    const std::vector<float> zeros(zeroed.Offsets.size(), 0.0f);
    EXPECT_EQ(std::memcmp(zeroed.Offsets.data(), zeros.data(), zeros.size() * sizeof(float)), 0);
    EXPECT_TRUE(back) << "the figure spanned " << before.first << ".." << before.second << " and after Ctrl+Z "
                      << after.first << ".." << after.second;
    EXPECT_EQ(FigureMask(undone), FigureMask(selected)) << DifferingSamples(selected, undone, 8);

    ASSERT_TRUE(tilted.Read);
    std::vector<float> lengths;
    for (size_t v = 0; v < tilted.Offsets.size() / 3; ++v)
        lengths.push_back(std::hypot(tilted.Offsets[3 * v], tilted.Offsets[3 * v + 1], tilted.Offsets[3 * v + 2]));
    const auto [least, most] = std::minmax_element(lengths.begin(), lengths.end());
    EXPECT_GT(*most, world / 10.0f) << "the rotate hammer moved nothing";
    // Unsnapped, the vertex nearest the press would move by the angle times its distance.
    EXPECT_LT(*least, 1e-4f * *most) << "no vertex stayed under the pivot";
}

} // namespace
