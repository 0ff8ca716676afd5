// A user's first hour, selecting: the picker, current at start as the menu frame's
// "Selection Tools" list shows, clicks the torso and Alt unpicks it, Ctrl+Z brings the pick
// back; "Box Select", chosen on that list, drags over the torso's middle, Ctrl+Z gives the
// whole-figure pick back, and with Tool Control > "Mirror and Symmetry" > "Horizontally" a
// box on the left selects its mirror image too. After each step the user stores the
// selection as a preset (his key for "CreateSelectionPreset": the Select submenu has no page
// yet); the presets are read back from the saved project in a headless engine. A failing
// test leaves its screenshot and the program's log in tests/e2e/e2e/<test>/.
#include "MenuFramePages.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/WEMList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <tuple>

namespace {

using namespace first_hour;
namespace fs = std::filesystem;

// Keys the user assigned (there are none for these commands by default).
constexpr int StoreKey = 'P';
constexpr const char* StoredLine = "Created the selection \"";
constexpr const char* NothingToStoreLine = "There is no selection to store as a preset";

// The presets of the saved project, in the order they were made, with the figure's base
// positions and the strengths the program's tools start with.
struct SavedSelections {
    bool Loaded = false;
    std::vector<std::vector<float>> Presets;
    std::vector<float> Base;
    float PickerStrength = 0.0f, BoxStrength = 0.0f;
};

SavedSelections ReadSavedSelections(const std::string& project)
{
    SavedSelections saved;
    HeadlessEngine engine;
    if (!engine.LoadProject(project)) return saved;
    KVX_WorkerManager& m = engine.Managers();
    KVX_Object* object = m.ObjectManager->GetCurrentObject();
    KVX_Tool* picker = m.ToolManager->FindToolByName("Picker");
    KVX_Tool* box = m.ToolManager->FindToolByName("Box Select");
    if (!object || !object->Mesh || !picker || !box) return saved;
    saved.PickerStrength = picker->GetStrength();
    saved.BoxStrength = box->GetStrength();
    KVX_Mesh& mesh = *object->Mesh;
    saved.Base.assign(mesh.GetBasePositions().GetData(), mesh.GetBasePositions().GetData() + 3 * mesh.GetVCount());
    std::unique_ptr<WEMList<KVX_Selection*>> list(mesh.CreateSelectionList());
    for (KVX_Selection* selection : *list) {
        if (selection->GetVCount() != mesh.GetVCount()) return saved;
        std::vector<float>& weights = saved.Presets.emplace_back();
        for (int32_t v = 0; v < selection->GetVCount(); ++v) weights.push_back(selection->GetVSelect(v));
    }
    saved.Loaded = true;
    return saved;
}

bool SameBytes(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The vertices a selection holds, and the box of their base positions.
struct Held {
    std::vector<int32_t> Vertices;
    float Low[3] = {1e9f, 1e9f, 1e9f}, High[3] = {-1e9f, -1e9f, -1e9f};
    float Strongest = 0.0f;
};
Held HeldBy(const std::vector<float>& weights, const std::vector<float>& base)
{
    Held held;
    for (size_t v = 0; v < weights.size(); ++v) {
        if (weights[v] == 0.0f) continue;
        held.Vertices.push_back(int32_t(v));
        held.Strongest = std::max(held.Strongest, weights[v]);
        for (size_t k = 0; k < 3; ++k) {
            held.Low[k] = std::min(held.Low[k], base[3 * v + k]);
            held.High[k] = std::max(held.High[k], base[3 * v + k]);
        }
    }
    return held;
}

class FirstHourSelect : public MenuFrameTest {
protected:
    void SetUp() override
    {
        FirstHourTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(WriteUserHotkeys(UserFolder(), {{StoreKey, 0, "CreateSelectionPreset"}}));
        // The save dialog opens in the user's projects folder: a bare name is typed.
        std::ofstream(SettingsPath(), std::ios::app) << "ProjectsPath\t" << Home << "/project/\n";
    }

    size_t LogCount(const std::string& line) const
    {
        const std::string log = e2e::ReadFile(LogPath());
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }

    // The user's store key, once the program said what it did with it: a preset made, or
    // nothing selected to store.
    bool Store(bool expectNothing = false)
    {
        const std::string line = expectNothing ? NothingToStoreLine : StoredLine;
        const size_t before = LogCount(line);
        return Keys(std::string(1, char(std::tolower(StoreKey)))) &&
               e2e::WaitUntil(20s, [&] { return LogCount(line) > before; });
    }

    // A click with a modifier key held through it.
    bool Click(int x, int y, const std::string& held = "")
    {
        if (!e2e::Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)})) return false;
        if (!held.empty() && !e2e::Xdo({"keydown", held})) return false;
        const bool clicked = e2e::Xdo({"click", "1"});
        if (!held.empty() && !e2e::Xdo({"keyup", held})) return false;
        return clicked;
    }

    // Space over the main frame: the menu frame goes and the viewports take the pointer.
    bool HideMenuOver(const e2e::WindowInfo& frame)
    {
        return Focus(frame) && Keys("space") && e2e::WaitUntil(ShowBudget, [&] { return !Menu().Viewable; });
    }

    // A box dragged between two corners.
    bool DragBox(int x0, int y0, int x1, int y1) { return Drag(x0, y0, x1, y1, 8); }

    // Tool Control > "Mirror and Symmetry" on the shown menu frame: its control of that label.
    e2e::Control OnMirrorPage(const e2e::WindowInfo& frame, const std::string& label, const std::string& kind = "")
    {
        EXPECT_TRUE(ShowMenu(frame));
        ChooseAndWait("MenuFrame", "Tool Control", "AdditionalToolOptionsPanel", "Mirror and Symmetry");
        return ChooseAndWait("AdditionalToolOptionsPanel", "Mirror and Symmetry", "SymmetryPanel", label, kind);
    }
    // The page's "Horizontally" turned from ticked to not or back, the menu frame put away.
    void ToggleMirrorX(const e2e::WindowInfo& frame, const std::string& was)
    {
        const e2e::Control horizontally = OnMirrorPage(frame, "Horizontally");
        EXPECT_EQ(horizontally.Value, was);
        ASSERT_TRUE(e2e::ClickControl(horizontally));
        ASSERT_TRUE(HideMenuOver(frame));
    }
};

// The picker picks the whole figure and unpicks it with Alt, undo brings the pick back; the
// box selects the torso's middle at Strength and undo gives the pick back byte for byte;
// with MirrorX a box on the left selects its mirror image on the right; "Right To Left" copies
// a box's selection across the figure's plane.
TEST_F(FirstHourSelect, PickerAndBoxSelectionUndoAndMirror)
{
    const e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    const Rect main = MainViewport(frame);
    ASSERT_GE(FigureSamples(FigureSettled(main, ShowBudget)), 12);
    const int cx = main.CentreX(), cy = main.CentreY(), unit = main.Height / 100;

    // The "Selection Tools" list shows the picker current.
    ASSERT_TRUE(ShowMenu(frame)) << "Space did not show the menu frame";
    const e2e::Control picker = ChooseAndWait("MenuFrame", "Selection Tools", "ToolListPanel", "Picker");
    EXPECT_TRUE(picker.Highlighted()) << "the picker is not current at start: " << picker.State;
    // Its options: Type picks whole objects.
    const e2e::Control type = ChooseAndWait("ToolListPanel", "Picker", "ToolPanel", "Type", "choice");
    EXPECT_EQ(type.Value, "Object");
    ASSERT_TRUE(HideMenuOver(frame));

    // Preset 0: the picker on the torso.
    ASSERT_TRUE(Click(cx, cy));
    ASSERT_TRUE(Store()) << "the pick selected nothing";
    // Alt on the fully selected figure unpicks it: nothing to store.
    ASSERT_TRUE(Click(cx, cy, "alt"));
    ASSERT_TRUE(Store(true)) << "Alt did not unpick the figure";
    // Preset 1: Ctrl+Z brings the pick back.
    ASSERT_TRUE(Keys("ctrl+z"));
    ASSERT_TRUE(Store()) << "Ctrl+Z did not bring the pick back";

    // Preset 2: "Box Select" from the list, its options shown, a box over the torso's middle.
    ASSERT_TRUE(ShowMenu(frame));
    ChooseAndWait("MenuFrame", "Selection Tools", "ToolListPanel", "Box Select");
    ChooseAndWait("ToolListPanel", "Box Select", "ToolPanel", "Strength", "spin");
    ASSERT_TRUE(HideMenuOver(frame));
    ASSERT_TRUE(DragBox(cx - 4 * unit, cy - 4 * unit, cx + 4 * unit, cy + 4 * unit));
    ASSERT_TRUE(Store());
    // Preset 3: Ctrl+Z gives the whole-figure pick back.
    ASSERT_TRUE(Keys("ctrl+z"));
    ASSERT_TRUE(Store());

    // Preset 4: mirrored horizontally, a box on the torso's left.
    ToggleMirrorX(frame, "0");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(DragBox(cx - 12 * unit, cy - 4 * unit, cx - 4 * unit, cy + 4 * unit));
    ASSERT_TRUE(Store());

    // Preset 5: mirroring off, the same box on the left alone, then the page's "Right To Left"
    // copies the selection across the figure's plane.
    ToggleMirrorX(frame, "1");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(DragBox(cx - 12 * unit, cy - 4 * unit, cx - 4 * unit, cy + 4 * unit));
    const e2e::Control copy = OnMirrorPage(frame, "Right To Left", "button");
    // The first click may meet the hint of the control the pointer comes from.
    const std::string copyLine = "Right To Left for selection";
    const size_t before = LogCount(copyLine);
    bool didCopy = false;
    for (int attempt = 0; attempt < 3 && !didCopy; ++attempt)
        didCopy = e2e::ClickControl(copy) && e2e::WaitUntil(5s, [&] { return LogCount(copyLine) > before; });
    ASSERT_TRUE(didCopy) << "\"Right To Left\" did not answer its click";
    ASSERT_TRUE(HideMenuOver(frame));
    ASSERT_TRUE(Store());

    const std::string saved = Home + "/project/selected.velvoraPrism";
    ASSERT_TRUE(Keys("ctrl+s"));
    ASSERT_TRUE(TypeIntoDialog("Save", "selected.velvoraPrism")) << "no save dialog took the name";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(saved); })) << "Ctrl+S saved nothing";
    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);

    const SavedSelections s = ReadSavedSelections(saved);
    ASSERT_TRUE(s.Loaded) << "the saved project or its presets did not load";
    ASSERT_EQ(s.Presets.size(), 6u);
    ASSERT_GT(s.PickerStrength, 0.0f);

    // The pick: every vertex of the figure at the picker's Strength; undo gives it back.
    const std::vector<float>& pick = s.Presets[0];
    EXPECT_TRUE(std::all_of(pick.begin(), pick.end(), [&](float w) { return w == s.PickerStrength; }))
        << "the pick did not select the whole figure at Strength";
    EXPECT_TRUE(SameBytes(s.Presets[1], pick)) << "Ctrl+Z after the unpick did not restore the pick";

    // The box: vertices of the torso's front middle only, the strongest at Strength.
    const Held box = HeldBy(s.Presets[2], s.Base);
    ASSERT_GT(box.Vertices.size(), 4u) << "the box selected nothing";
    EXPECT_LT(box.Vertices.size(), s.Base.size() / 3 / 10);
    EXPECT_EQ(box.Strongest, s.BoxStrength);
    const int32_t headBase = (TorsoRows + 1) * TorsoColumns;
    EXPECT_LT(box.Vertices.back(), headBase) << "a head vertex was selected";
    EXPECT_GT(box.Low[2], 0.0f) << "a vertex of the back was selected";
    EXPECT_LT(box.Low[0], 0.0f);
    EXPECT_GT(box.High[0], 0.0f);
    EXPECT_LT(box.High[0] - box.Low[0], 0.3f);
    EXPECT_LT(box.High[1] - box.Low[1], 0.3f);
    EXPECT_TRUE(SameBytes(s.Presets[3], pick)) << "Ctrl+Z after the box did not restore the pick byte for byte";

    // MirrorX: the left box and its mirror image on the right, nothing at the middle.
    std::map<std::tuple<float, float, float>, int32_t> at;
    for (size_t v = 0; 3 * v < s.Base.size(); ++v)
        at[{s.Base[3 * v], s.Base[3 * v + 1], s.Base[3 * v + 2]}] = int32_t(v);
    const std::vector<float>& mirrored = s.Presets[4];
    const Held both = HeldBy(mirrored, s.Base);
    int left = 0, right = 0, imaged = 0;
    for (const int32_t v : both.Vertices) {
        const float* p = &s.Base[3 * size_t(v)];
        EXPECT_GT(std::fabs(p[0]), 0.01f) << "vertex " << v << " at the middle was selected";
        EXPECT_GT(p[2], 0.0f) << "vertex " << v << " of the back was selected";
        (p[0] < 0.0f ? left : right) += 1;
        const auto image = at.find({-p[0], p[1], p[2]});
        if (image != at.end() && mirrored[size_t(image->second)] > 0.0f) ++imaged;
    }
    ASSERT_GT(left, 4) << "the box on the left selected nothing";
    EXPECT_GT(right, 4) << "MirrorX did not select the mirror image";
    // The mirrored pointer may land a pixel off: the two sides agree but at their rims.
    EXPECT_GE(imaged, int(both.Vertices.size()) * 8 / 10);

    // "Right To Left": every selected vertex's mirror image holds the same weight, on both sides.
    const std::vector<float>& copied = s.Presets[5];
    const Held sides = HeldBy(copied, s.Base);
    int copiedLeft = 0, unmatched = 0;
    for (const int32_t v : sides.Vertices) {
        const float* p = &s.Base[3 * size_t(v)];
        copiedLeft += p[0] < 0.0f;
        const auto image = at.find({-p[0], p[1], p[2]});
        if (image == at.end() || copied[size_t(image->second)] != copied[size_t(v)]) ++unmatched;
    }
    EXPECT_GT(copiedLeft, 4) << "the box on the left selected nothing";
    EXPECT_GT(int(sides.Vertices.size()) - copiedLeft, 4) << "Right To Left copied nothing across";
    EXPECT_EQ(unmatched, 0) << "of " << sides.Vertices.size() << " selected vertices";
}

} // namespace
