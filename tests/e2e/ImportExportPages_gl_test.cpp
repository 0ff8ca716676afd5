// End to end, the import, export and item pages of the menu frame on the real program, one
// start for all the steps: the Edit menu's "Select..." page selecting the whole figure for
// the hiding entries; the morph pose file refuses a channel it cannot hold and writes
// the first channel; an OBJ export without groups, and Cancel keeping the export options;
// an OBJ imported at twice its size and centred, then again as a morph target of it, as the
// saved projects show; and, through the manager tree, a display group hidden and taken back
// by Ctrl+Z, and a user hotkey deleted while a reserved one cannot be. Files are chosen by
// typing into the program's file dialogs, controls through the program's control log. A
// failing test leaves its screenshot and the program's log in tests/e2e/e2e/<test>/.
//
// Map of this file:
//   fixture
//   the steps
#include "MenuFramePages.h"

#include "core/HotkeyInfo.h"
#include "core/KVX_WorkerManager.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

using namespace first_hour;
namespace fs = std::filesystem;

const std::string SampleOBJ = std::string(VP_TEST_DATA_DIR) + "/golden/scene.obj";
// The export formats' places in the "Type" list.
constexpr int ObjFormat = 1, MorphPoseFormat = 7;
// The user's two hotkeys.
const UserHotkey Kept{'J', HotkeyInfo::Control | HotkeyInfo::Shift, "ShowSplashScreen"};
const UserHotkey Deleted{'K', HotkeyInfo::Control | HotkeyInfo::Shift, "ToggleMessagesExpanded"};

// ==== fixture ====

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool HasLineStarting(const std::string& text, const std::string& start)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

// The box of an OBJ file's vertices.
struct Box {
    float Min[3] = {INFINITY, INFINITY, INFINITY}, Max[3] = {-INFINITY, -INFINITY, -INFINITY};
};

Box VerticesOf(const std::string& objText)
{
    Box box;
    std::istringstream lines(objText);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("v ", 0) != 0) continue;
        std::istringstream words(line.substr(2));
        for (int a = 0; a < 3; ++a) {
            float x = 0;
            words >> x;
            box.Min[a] = std::min(box.Min[a], x);
            box.Max[a] = std::max(box.Max[a], x);
        }
    }
    return box;
}

// The name the hotkey page and the tree give a hotkey.
std::string HotkeyText(const UserHotkey& key)
{
    HotkeyInfo record(key.KeyCode, key.Modifiers, key.Command);
    record.EventCommand = key.Command;
    record.BuildDisplayText();
    return record.DisplayText;
}

class ImportExportPages : public MenuFrameTest {
protected:
    void SetUp() override
    {
        FirstHourTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // An opaque menu frame: its pixels are its own colours.
        std::ofstream(SettingsPath(), std::ios::app) << "semiTransparentMenu\t0\n";
        ASSERT_TRUE(WriteUserHotkeys(UserFolder(), {Kept, Deleted}));
        ASSERT_NO_FATAL_FAILURE(AddHeadGroupAndMorph());
        SavedPath = Home + "/project/saved.velvoraPrism";
    }

    // The fixture project with a display group "head" holding the head's polygons and a
    // current morph "Smile" on the figure.
    void AddHeadGroupAndMorph()
    {
        HeadlessEngine engine;
        ASSERT_TRUE(engine.LoadProject(ProjectPath));
        KVX_WorkerManager& m = engine.Managers();
        KVX_Mesh* mesh = m.ObjectManager->GetCurrentMesh();
        ASSERT_NE(mesh, nullptr);
        m.LayerManager->CreateNewDisplayGroup("head");
        KVX_Layer* head = m.LayerManager->GetCurrentDisplayGroup();
        ASSERT_TRUE(head && !head->IsSystemGroup());
        // The torso's quads come first in the figure's file.
        for (int32_t p = TorsoColumns * TorsoRows; p < mesh->GetPCount(); ++p)
            mesh->GetPolygon(p).DisplayGroups |= KVX_LayerManager::GroupBit(head->Number);
        m.LayerManager->SetCurrentDisplayGroup(0, false);
        KVX_Morph* smile = mesh->CreateMorph(mesh->GetMorphTree());
        smile->SetName("%s", "Smile");
        smile->GetPointerToExpandedArray()[0] = 0.01f;
        mesh->SetCurrentMorph(smile);
        m.MorphManager->SynchronizeMorphUnions();
        ASSERT_TRUE(m.IOManager->SaveProjectFile(ProjectPath, false));
    }

    // The project as saved, read in a headless engine, for the check.
    void ReadSaved(const std::function<void(KVX_WorkerManager&)>& check)
    {
        HeadlessEngine engine;
        ASSERT_TRUE(engine.LoadProject(SavedPath)) << "the saved project does not open";
        check(engine.Managers());
    }
    // The project saved from the File menu under a name typed into "Save Project As..." (a
    // project opened at the start has none to save under yet).
    void Save()
    {
        ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "Save Project As...");
        ASSERT_TRUE(Choose("FileMenuPanel", "Save Project As..."));
        ASSERT_TRUE(TypeIntoDialog("Save", SavedPath)) << "no save dialog took the path";
        ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(SavedPath); })) << "Save Project As... wrote nothing";
    }

    std::string SavedPath;

    // A press of OK or Cancel on that page, then the control a newer block holds.
    e2e::Control Press(const std::string& page, const std::string& button, const std::string& wantedPage,
                       const std::string& wanted, const std::function<bool(const e2e::Control&)>& also = {})
    {
        return ChooseAndWait(page, button, wantedPage, wanted, "", also);
    }
    bool ClickIn(const std::string& page, const std::string& label) { return Choose(page, label); }
};

// ==== the steps ====

TEST_F(ImportExportPages, TheImportExportAndItemPagesSetTheirOptionsAndWriteTheirFiles)
{
    const e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    const Rect main = MainViewport(frame);
    ASSERT_GE(FigureSamples(FigureSettled(main, ShowBudget)), 12);
    ASSERT_TRUE(ShowMenu(frame)) << "Space did not show the menu frame";
    const std::string out = Home + "/out/";
    fs::create_directories(out);

    // Edit > "Select...": the title and the eight operations. "Select All" there, then
    // "Hide Selected Surface" empties the main viewport and "Unhide All" shows the figure
    // again; "Clear All" leaves nothing selected for the steps after.
    ChooseAndWait("MenuFrame", "Edit", "EditMenuPanel", "Select...");
    ChooseAndWait("EditMenuPanel", "Select...", "SelectionPanel", "Select All", "link");
    {
        std::vector<std::string> page;
        for (const e2e::Control& c : Log().Newest())
            if (c.Page == "SelectionPanel") page.push_back(c.Label);
        EXPECT_EQ(page, (std::vector<std::string>{"Select...", "Select All", "Clear All", "Soften", "Harden", "Grow",
                                                  "Shrink", "Normalize", "Invert"}));
    }
    const std::vector<e2e::Colour> shown = SettledWithoutHints(main);
    ASSERT_TRUE(Choose("SelectionPanel", "Select All"));
    WaitUntilStill(Menu(), 10s);
    ASSERT_TRUE(Choose("EditMenuPanel", "Hide Selected Surface"));
    EXPECT_TRUE(e2e::WaitUntil(10s, [&] { return FigureSamples(Sample(X, main)) == 0; }))
        << "hiding the whole selection left the figure";
    WaitUntilStill(Menu(), 10s);
    ASSERT_TRUE(Choose("EditMenuPanel", "Unhide All"));
    EXPECT_TRUE(e2e::WaitUntil(10s, [&] { return Differing(SettledWithoutHints(main), shown) == 0; }))
        << DifferingSamples(Sample(X, main), shown);
    ASSERT_TRUE(Choose("SelectionPanel", "Clear All"));
    WaitUntilStill(Menu(), 10s);

    // 4. The morph pose: "my dial" is refused with a warning and no file is asked for;
    // "PBMCC_01" writes a pose file with that channel.
    e2e::Control channel = ExportPage(MorphPoseFormat, "ExportPanel_MOR", "Channel", "field");
    EXPECT_EQ(channel.Value, "PBMCC_01");
    EXPECT_EQ(e2e::FindControl(Log().Newest(), "ExportPanel_MOR", "Name: ( None Selected )"), nullptr)
        << "no current morph";
    ASSERT_TRUE(TypeInto(channel, "my dial"));
    ASSERT_TRUE(ClickIn("ExportPanel_MOR", "OK"));
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return ReadText(LogPath()).find("\"my dial\"") != std::string::npos; }))
        << "no warning for the channel";
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(X.Find("Save", Program.Pid()).Viewable) << "a file was asked for";
    const std::string pose = out + "smile.pz2";
    ASSERT_NE(e2e::FindControl(Log().Newest(), "ExportPanel_MOR", "Channel", "field"), nullptr)
        << "the page did not stay";
    ASSERT_TRUE(TypeInto(channel, "PBMCC_01"));
    ASSERT_TRUE(ClickIn("ExportPanel_MOR", "OK"));
    ASSERT_TRUE(TypeIntoDialog("Save", pose)) << "no save dialog for the pose file";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(pose); }));
    EXPECT_NE(ReadText(pose).find("valueParm PBMCC_01\n"), std::string::npos);

    // 3. An OBJ export with "Export groups" off: vertices and no "g " lines.
    e2e::Control groups = ExportPage(ObjFormat, "ExportPanel_OBJ", "Export groups");
    EXPECT_EQ(groups.Value, "1");
    ASSERT_TRUE(e2e::ClickControl(groups));
    const std::string obj = out + "figure.OBJ";
    ASSERT_TRUE(ClickIn("ExportPanel_OBJ", "OK"));
    ASSERT_TRUE(TypeIntoDialog("Save", obj)) << "no save dialog for the OBJ file";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(obj) && fs::file_size(obj) > 0; }));
    const std::string objText = ReadText(obj);
    EXPECT_TRUE(HasLineStarting(objText, "v "));
    EXPECT_FALSE(HasLineStarting(objText, "g "));
    // Ticked boxes and Cancel keep the options (the saved project shows them at the end).
    groups = ExportPage(ObjFormat, "ExportPanel_OBJ", "Export groups");
    EXPECT_EQ(groups.Value, "0") << "the stored option";
    ASSERT_TRUE(ClickIn("ExportPanel_OBJ", "Vertices only (for morph targets)"));
    ASSERT_TRUE(ClickIn("ExportPanel_OBJ", "Export groups as separate files"));
    Press("ExportPanel_OBJ", "Cancel", "FileMenuPanel", "Export...",
          [](const e2e::Control& c) { return !c.Highlighted(); });

    // 5. Manager > "head" > State "Hidden" takes the head out of the main viewport; Ctrl+Z
    // brings the picture back.
    const bool tree = ManagerTreeShown();
    if (tree) {
        ASSERT_NO_FATAL_FAILURE(ExpandRow("Display Groups"));
        ASSERT_NO_FATAL_FAILURE(OpenItemPage("head", "DisplayGroupPanel"));
        const std::vector<e2e::Colour> start = SettledWithoutHints(main);
        e2e::Control state;
        ASSERT_TRUE(Log().WaitFor("DisplayGroupPanel", "State", state, 1s, 0, "choice"));
        EXPECT_EQ(state.Value, "Visible");
        ASSERT_TRUE(ChooseFromList(state, 2));
        ASSERT_TRUE(e2e::WaitUntil(10s, [&] { return Differing(SettledWithoutHints(main), start) > 0; }))
            << "hiding the head changed nothing";
        ASSERT_TRUE(Focus(frame) && Keys("ctrl+z"));
        EXPECT_TRUE(e2e::WaitUntil(10s, [&] { return Differing(SettledWithoutHints(main), start) == 0; }))
            << DifferingSamples(Sample(X, main), start);
        if (!Menu().Viewable) ASSERT_TRUE(ShowMenu(frame));
    } else {
        std::cout << "The program shows no manager tree: the display group and hotkey steps wait for it.\n";
    }

    // 1. File > "Import..." with the sample OBJ at 200 percent, centred: the Manager menu with
    // the new object's page, and in the saved project the box twice the file's, on the origin.
    e2e::Control scale = ImportPage(SampleOBJ, "Scale Object", "spin");
    EXPECT_NE(e2e::FindControl(Log().Newest(), "ImportPanel_OBJ", "Import... OBJ File"), nullptr);
    ASSERT_TRUE(TypeInto(scale, "200"));
    ASSERT_TRUE(ClickIn("ImportPanel_OBJ", "Center Object"));
    Press("ImportPanel_OBJ", "OK", "ObjectPanel", "scene.obj");
    e2e::Control manager;
    EXPECT_TRUE(Log().WaitFor("MenuFrame", "Manager", manager, 1s, 0, "entry")) << "no Manager entry";
    EXPECT_TRUE(manager.Highlighted()) << "not on the Manager menu";

    // 2. The same file again as a morph target: the seven other options greyed out; OK adds a
    // morph to the object and leaves the stored options as they were.
    ImportPage(SampleOBJ, "As Morph Target");
    {
        const size_t blocks = Log().Blocks();
        e2e::Control greyed;
        ASSERT_TRUE(ClickIn("ImportPanel_OBJ", "As Morph Target"));
        ASSERT_TRUE(Log().WaitFor("ImportPanel_OBJ", "Flip Normals", greyed, ShowBudget, blocks, "check",
                                  [](const e2e::Control& c) { return !c.Enabled(); }));
        for (const char* label : {"Flip Normals", "Flip UVs Horizontally", "Flip UVs Vertically", "Scale Object",
                                  "Center Object", "Use 'Internal Name' for groups", "Import Textures"}) {
            const std::vector<e2e::Control> newest = Log().Newest();
            bool enabled = false;
            for (const e2e::Control& c : newest)
                if (c.Page == "ImportPanel_OBJ" && c.Label == label && c.Kind != "label") enabled = c.Enabled();
            EXPECT_FALSE(enabled) << label;
        }
    }
    Press("ImportPanel_OBJ", "OK", "ObjectPanel", "scene.obj");

    // The saved project: the export options as the OBJ export left them (Cancel changed
    // none), the imported object at twice the file's size on the origin with the morph
    // target, the import options as the first import stored them.
    ASSERT_NO_FATAL_FAILURE(Save());
    const Box file = VerticesOf(ReadText(SampleOBJ));
    ReadSaved([&](KVX_WorkerManager& m) {
        const KVX_IOManager& files = *m.IOManager;
        EXPECT_FALSE(files.ExportVerticesOnly);
        EXPECT_FALSE(files.ExportGroupsAsSeparateFiles);
        EXPECT_FALSE(files.ExportGroups);
        EXPECT_FLOAT_EQ(files.ScaleFactor, 2.0f);
        EXPECT_TRUE(files.ScaleOnImport && files.CenterOnImport);
        EXPECT_FALSE(files.FlipNormalsOnImport);
        std::deque<KVX_Object*> objects;
        m.ObjectManager->GetObjects(objects, 0);
        const auto found = std::find_if(objects.begin(), objects.end(),
                                        [](KVX_Object* o) { return std::string(o->GetName()) == "scene.obj"; });
        ASSERT_NE(found, objects.end()) << "no imported object in the saved project";
        const KVX_Mesh& mesh = *(*found)->Mesh;
        for (int a = 0; a < 3; ++a) {
            SCOPED_TRACE(a);
            EXPECT_NEAR(mesh.BaseBoxMax[a] - mesh.BaseBoxMin[a], 2 * (file.Max[a] - file.Min[a]), 1e-4);
            EXPECT_NEAR(mesh.BaseBoxMax[a] + mesh.BaseBoxMin[a], 0.0f, 1e-4);
        }
        // The morph takes the file's name.
        std::deque<KVX_Morph*> morphs;
        mesh.CollectMorphs(morphs);
        EXPECT_EQ(std::count_if(morphs.begin(), morphs.end(),
                                [](const KVX_Morph* k) { return std::string(k->GetName()) == "scene"; }),
                  1)
            << "the morph target";
    });

    // 6. Manager > Hotkeys > one of the user's hotkeys > "Delete", answered Yes; with a
    // reserved hotkey highlighted "Delete" is greyed out.
    if (tree) {
        ASSERT_TRUE(ManagerTreeShown());
        ASSERT_NO_FATAL_FAILURE(ExpandRow("Hotkeys"));
        ASSERT_NO_FATAL_FAILURE(ExpandRow("User Editable"));
        ASSERT_NO_FATAL_FAILURE(OpenItemPage(HotkeyText(Deleted), "HotkeyPanel"));
        ASSERT_TRUE(ClickIn("HotkeyPanel", "Delete"));
        ASSERT_TRUE(AnswerBox("Confirm...", Program.Pid(), "alt+y")) << "no question before deleting";
        // The window manager keeps the menu frame over the main frame through the box.
        ASSERT_TRUE(Menu().Viewable);
        ASSERT_NO_FATAL_FAILURE(ExpandRow("Reserved"));
        ASSERT_NO_FATAL_FAILURE(OpenItemPage(HotkeyText({'S', HotkeyInfo::Control, "SaveProject"}), "HotkeyPanel"));
        e2e::Control remove;
        ASSERT_TRUE(Log().WaitFor("HotkeyPanel", "Delete", remove, 1s));
        EXPECT_FALSE(remove.Enabled());
    }

    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);
    if (tree) {
        const std::string hotkeys = ReadText(UserFolder() + "Hotkeys.ini");
        EXPECT_NE(hotkeys.find(Kept.Command), std::string::npos);
        EXPECT_EQ(hotkeys.find(Deleted.Command), std::string::npos);
    }
}

} // namespace
