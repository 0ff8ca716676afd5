// A user's first hour, sculpting: a new morph and the bulge chisel chosen by his hotkeys, a
// drag across the torso in the large viewport; the pictures (the large viewport's and the
// left view's) and the saved morph read back after the stroke, after Ctrl+Z and after redo,
// then a stroke with symmetry on. A failing
// test leaves its screenshot and the program's log in tests/e2e/e2e/<test>/.
#include "FirstHourFixture.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/WEMList.h"
#include "io/KVX_IOManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Union.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

namespace {

using namespace first_hour;
namespace fs = std::filesystem;

// Keys the user assigned (there are none for these commands by default).
constexpr int NewMorphKey = 'M', ChiselKey = 'K', SymmetryKey = 'Y';

class FirstHourSculpt : public FirstHourTest {
protected:
    void SetUp() override
    {
        FirstHourTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(WriteUserHotkeys(UserFolder(), {{NewMorphKey, 0, "CreateNewMorph"},
                                                    {ChiselKey, 0, "SetCurrentTool", "Bulge Chisel"},
                                                    {SymmetryKey, 0, "SetUseSymmetry"}}));
        // The save dialog opens in the user's projects folder: a bare name is typed.
        std::ofstream(SettingsPath(), std::ios::app) << "ProjectsPath\t" << Home << "/project/\n";
    }

    // The steps that make a morph and choose the chisel: the user's hotkeys, until the menu
    // frame's tool pages offer them.
    bool NewMorphAndBulgeChisel() { return Keys("m k"); }

    // The pointer out of the large viewport (over the lowest small one), so that no tool
    // outline shows in it, and the large viewport's picture once it has settled.
    e2e::Screenshot ParkedPicture(const e2e::WindowInfo& frame, const Rect& main)
    {
        const Rect aux = AuxViewport(frame, 2);
        e2e::Xdo({"mousemove", "--sync", std::to_string(aux.CentreX()), std::to_string(aux.CentreY())});
        SettledSamples(main, 20s);
        return X.Grab();
    }

    // The keys, then Ctrl+S over the file the first save named.
    bool SaveAfter(const std::string& keys, const std::string& path)
    {
        const auto before = fs::last_write_time(path);
        std::this_thread::sleep_for(20ms); // a later write time
        if (!Keys(keys + " ctrl+s")) return false;
        return e2e::WaitUntil(20s, [&] { return fs::last_write_time(path) != before; });
    }
};

// Steps 5 and 6: the stroke raises the torso's front where it went and nowhere else, the
// morph it made is saved and exported; Ctrl+Z takes it back byte for byte with the first
// picture, redo brings it back; with symmetry on the two sides take mirror images.
TEST_F(FirstHourSculpt, ABulgeStrokeSculptsTheMorphUndoesRedoesAndMirrorsWithSymmetry)
{
    const e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    const Rect main = MainViewport(frame);
    ASSERT_GE(FigureSamples(FigureSettled(main, ShowBudget)), 12);
    const e2e::Screenshot first = ParkedPicture(frame, main);
    ASSERT_TRUE(NewMorphAndBulgeChisel());

    // Across the torso's middle: it is about a third of the viewport's height wide there.
    const int y = main.CentreY(), reach = main.Width * 6 / 100;
    const int x0 = main.CentreX() - reach, x1 = main.CentreX() + reach;
    ASSERT_TRUE(Drag(x0, y, x1, y, 24));
    const e2e::Screenshot sculpted = ParkedPicture(frame, main);
    // The tip's radius: a tenth of the viewport's half width.
    const int radius = main.Width / 20, margin = main.Width / 40;
    const Changes changed = Compare(first, sculpted, main);
    EXPECT_GT(changed.Count, 200) << "the stroke changed no pixels";
    EXPECT_GE(changed.MinX, x0 - radius - margin);
    EXPECT_LE(changed.MaxX, x1 + radius + margin);
    EXPECT_GE(changed.MinY, y - radius - margin);
    EXPECT_LE(changed.MaxY, y + radius + margin);
    // The small viewports follow: the left view, the middle one, shows the raised front.
    const Rect left = AuxViewport(frame, 1);
    EXPECT_GT(Compare(first, sculpted, left).Count, 0) << "the left view does not show the stroke";

    const std::string saved = Home + "/project/sculpted.velvoraPrism";
    ASSERT_TRUE(Keys("ctrl+s"));
    ASSERT_TRUE(TypeIntoDialog("Save", "sculpted.velvoraPrism")) << "no save dialog took the name";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(saved); })) << "Ctrl+S saved nothing";
    const std::string afterStroke = Home + "/after-stroke.velvoraPrism";
    fs::copy_file(saved, afterStroke);
    ASSERT_TRUE(SaveAfter("ctrl+z", saved)) << "Ctrl+S saved nothing";
    const std::string afterUndo = Home + "/after-undo.velvoraPrism";
    fs::copy_file(saved, afterUndo);
    const e2e::Screenshot undone = ParkedPicture(frame, main);
    ASSERT_TRUE(SaveAfter("ctrl+shift+z", saved)) << "Ctrl+S saved nothing";
    const std::string afterRedo = Home + "/after-redo.velvoraPrism";
    fs::copy_file(saved, afterRedo);

    // Symmetry on, the stroke undone first, then one down the middle: every step of it
    // covers the plane and both sides of it, however many motions a busy program folds.
    ASSERT_TRUE(Keys("ctrl+z y"));
    ASSERT_TRUE(Drag(main.CentreX(), y - reach, main.CentreX(), y + reach, 24));
    ParkedPicture(frame, main);
    ASSERT_TRUE(SaveAfter("", saved)) << "Ctrl+S saved nothing";
    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);

    // The picture after Ctrl+Z is the first one.
    EXPECT_EQ(Compare(first, undone, main).Count, 0) << "Ctrl+Z did not give the first picture back";
    EXPECT_EQ(Compare(first, undone, left).Count, 0) << "Ctrl+Z did not give the left view back";

    // The morph after the stroke: offsets only on the torso's front, near the stroke, and
    // the pose file carries each of them.
    const SavedMorph stroke = ReadSavedMorph(afterStroke, Home + "/sculpted.pz2");
    ASSERT_TRUE(stroke.Found) << "no morph \"New Morph\" on the figure";
    const std::vector<int32_t> moved = MovedVertices(stroke);
    ASSERT_GT(moved.size(), 8u);
    float lowY = 1e9f, highY = -1e9f, lowX = 1e9f, highX = -1e9f;
    for (const int32_t v : moved) {
        const float* p = &stroke.Base[3 * size_t(v)];
        EXPECT_LT(v, (TorsoRows + 1) * TorsoColumns) << "a head vertex moved";
        EXPECT_GT(p[2], 0.0f) << "a vertex of the back moved";
        lowY = std::min(lowY, p[1]), highY = std::max(highY, p[1]);
        lowX = std::min(lowX, p[0]), highX = std::max(highX, p[0]);
    }
    EXPECT_LT(highY - lowY, 0.3f);
    EXPECT_LT(highX - lowX, 0.5f);
    std::istringstream pose(stroke.Pose);
    size_t deltas = 0;
    for (std::string line; std::getline(pose, line);)
        if (line.find("\td ") != std::string::npos) ++deltas;
    EXPECT_EQ(deltas, moved.size()) << "the pose file does not carry the offsets";

    // Ctrl+Z: all zero, byte for byte; redo: the stroke's offsets again.
    const SavedMorph undoneMorph = ReadSavedMorph(afterUndo);
    ASSERT_TRUE(undoneMorph.Found);
    EXPECT_TRUE(MovedVertices(undoneMorph).empty()) << "Ctrl+Z left offsets";
    const SavedMorph redone = ReadSavedMorph(afterRedo);
    ASSERT_TRUE(redone.Found);
    EXPECT_TRUE(redone.Offsets == stroke.Offsets) << "redo did not bring the stroke back";

    // With symmetry: every moved vertex's mirror image (x negated) moved by the mirrored
    // offset, and the vertices on the plane kept their x.
    const SavedMorph mirrored = ReadSavedMorph(saved);
    ASSERT_TRUE(mirrored.Found);
    std::map<std::tuple<float, float, float>, int32_t> at;
    for (size_t v = 0; 3 * v < mirrored.Base.size(); ++v)
        at[{mirrored.Base[3 * v], mirrored.Base[3 * v + 1], mirrored.Base[3 * v + 2]}] = int32_t(v);
    const std::vector<int32_t> sides = MovedVertices(mirrored);
    ASSERT_GT(sides.size(), 8u);
    int plane = 0;
    for (const int32_t v : sides) {
        const float* p = &mirrored.Base[3 * size_t(v)];
        const float* o = &mirrored.Offsets[3 * size_t(v)];
        const auto image = at.find({-p[0], p[1], p[2]});
        ASSERT_NE(image, at.end()) << "vertex " << v << " has no mirror image";
        const float* m = &mirrored.Offsets[3 * size_t(image->second)];
        EXPECT_EQ(m[0], -o[0]) << "vertex " << v;
        EXPECT_EQ(m[1], o[1]) << "vertex " << v;
        EXPECT_EQ(m[2], o[2]) << "vertex " << v;
        if (image->second == v) {
            EXPECT_EQ(o[0], 0.0f);
            ++plane;
        }
    }
    EXPECT_GT(plane, 0);
}

} // namespace
