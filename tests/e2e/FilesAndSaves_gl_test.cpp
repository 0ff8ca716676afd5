// Files, saves and messages on the real program, as a new user meets them with a textured
// model of their own: an OBJ whose MTL names its JPEG maps with Windows-style ".\name.jpg"
// paths, in a folder of lower-case names. The import dialog lists the files; a copy cut
// short before its faces is refused with a box; the maps' export asks in the export folder
// and leaves the project's names as they were; the layer pages name the maps and a new
// display group shows its own page. The wheel zooms in and back out, the selection, the
// wheel's mode and the brush colour come back with the next start; the tablet entry says
// how pens are found here. A project named to run.sh from the folder the user is in opens,
// a missing one is named in a box, and Ctrl+S saves to the project's own file. A failing
// test leaves its screenshot and the program's log in tests/e2e/e2e/<test>/.
//
// Map of this file:
//   the user's model
//   fixture
//   import, export and the manager's pages
//   the wheel, the selection and the colour across a restart
//   run.sh and Ctrl+S
#include "MenuFramePages.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace first_hour;
namespace fs = std::filesystem;

// ==== the user's model ====

// A spider-like sheet of 20 x 20 quads with UVs and normals, the lower half in material
// "skin", the upper in "eyes"; each material's MTL entry names its JPEG map as a Windows
// tool writes it.
constexpr int SheetQuads = 20;
constexpr const char* SkinMap = "SpiderTex.jpg";
constexpr const char* EyesMap = "SpiderEyes.jpg";

std::string SpiderObj()
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(4) << "# a user's model\r\nmtllib spider.mtl\r\ng body\r\n";
    const int n = SheetQuads;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) out << "v " << double(i) / n - 0.5 << " " << double(j) / n - 0.5 << " 0\r\n";
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) out << "vt " << double(i) / n << " " << double(j) / n << "\r\n";
    for (int k = 0; k < (n + 1) * (n + 1); ++k) out << "vn 0.0000 0.0000 1.0000\r\n";
    for (const auto& [from, material] : {std::pair{0, "skin"}, std::pair{n / 2, "eyes"}}) {
        out << "usemtl " << material << "\r\n";
        for (int j = from; j < from + n / 2; ++j)
            for (int i = 0; i < n; ++i) {
                const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
                out << "f";
                for (int v : {a, b, c, d}) out << " " << v << "/" << v << "/" << v;
                out << "\r\n";
            }
    }
    return out.str();
}

// A 64 x 64 JPEG of one colour, written by the program's own image writer.
bool WriteJpeg(const std::string& path, unsigned char r, unsigned char g, unsigned char b)
{
    std::vector<unsigned char> pixels(64 * 64 * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) pixels[i] = r, pixels[i + 1] = g, pixels[i + 2] = b;
    return SaveImageFile(path, pixels.data(), 64, 64, false);
}

// spider.obj, spider.mtl and the two maps in folder.
void WriteSpider(const std::string& folder)
{
    fs::create_directories(folder);
    std::ofstream(folder + "/spider.obj", std::ios::binary) << SpiderObj();
    std::ofstream(folder + "/spider.mtl", std::ios::binary)
        << "newmtl skin\r\nKd 1 1 1\r\nmap_Kd .\\" << SkinMap << "\r\nnewmtl eyes\r\nKd 1 1 1\r\nmap_Kd .\\" << EyesMap
        << "\r\n";
    ASSERT_TRUE(WriteJpeg(folder + "/" + SkinMap, 230, 140, 40));
    ASSERT_TRUE(WriteJpeg(folder + "/" + EyesMap, 40, 60, 220));
}

// The same text cut short inside a "vn" line, before any face.
std::string CutSpiderObj()
{
    const std::string text = SpiderObj();
    const size_t normals = text.find("vn ");
    return text.substr(0, text.find("vn ", normals + (text.find("usemtl") - normals) / 2) + 9);
}

// ==== fixture ====

class FilesAndSaves : public MenuFrameTest {
protected:
    std::vector<std::string> Environment() const override
    {
        // The user's home is the test's: a dialog that falls back to it writes nothing outside.
        std::vector<std::string> env = MenuFrameTest::Environment();
        env.push_back("HOME=" + Home + "/home");
        return env;
    }
    void SetUp() override
    {
        MenuFrameTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::create_directories(Home + "/home");
        // An opaque menu frame: its pixels are its own colours.
        std::ofstream(SettingsPath(), std::ios::app) << "semiTransparentMenu\t0\n";
    }

    // The program's log from the byte from on ("" before it got that long).
    std::string LogAfter(size_t from) const
    {
        const std::string log = e2e::ReadFile(LogPath());
        return from < log.size() ? log.substr(from) : std::string();
    }
    size_t LogSize() const { return e2e::ReadFile(LogPath()).size(); }
    bool WaitForLog(const std::string& text, size_t from = 0, std::chrono::milliseconds timeout = ShowBudget) const
    {
        return e2e::WaitUntil(timeout, [&] { return LogAfter(from).find(text) != std::string::npos; });
    }
    // A box of the program of that title whose logged text holds text, answered with keys.
    bool AnswerBoxSaying(const std::string& title, const std::string& text, size_t from, const std::string& keys)
    {
        EXPECT_TRUE(WaitForLog("box: " + title + " ", from)) << "no " << title << " box";
        const std::string log = LogAfter(from);
        const size_t at = log.find("box: " + title + " ");
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) {
            EXPECT_NE(log.find(text, at), std::string::npos) << "the box says:\n" << log.substr(at, 400);
        }
        return AnswerBox(title, Program.Pid(), keys);
    }
    // Space twice over the main frame, so that the menu frame is on top with a fresh block.
    void MenuOnTop(const e2e::WindowInfo& frame)
    {
        if (Menu().Viewable) {
            ASSERT_TRUE(Focus(frame) && HideMenu());
        }
        ASSERT_TRUE(ShowMenu(frame));
    }
    // Ctrl+S over the main frame, the pointer on the top bar.
    void PressSave(const e2e::WindowInfo& frame)
    {
        ASSERT_TRUE(
            e2e::Xdo({"mousemove", "--sync", std::to_string(frame.X + frame.Width / 4), std::to_string(frame.Y + 5)}));
        ASSERT_TRUE(Focus(frame) && Keys("ctrl+s"));
    }
    // Whether the file's write time moved from before within the timeout.
    static bool Rewritten(const std::string& path, fs::file_time_type before, std::chrono::milliseconds timeout = 20s)
    {
        return e2e::WaitUntil(timeout, [&] { return fs::exists(path) && fs::last_write_time(path) != before; });
    }
    // File > "Save Project As..." to path, the menu frame on top; the file is whole once it
    // has its name.
    void SaveProjectAs(const std::string& path)
    {
        ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "Save Project As...");
        ASSERT_TRUE(Choose("FileMenuPanel", "Save Project As..."));
        ASSERT_TRUE(TypeIntoDialog("Save", path)) << "no save dialog took " << path;
        ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(path); })) << "the project was not saved to " << path;
    }
    // The area's samples once settled, the pointer off every window (no hint, no tool outline).
    std::vector<e2e::Colour> Still(const Rect& area)
    {
        EXPECT_TRUE(e2e::Xdo({"mousemove", "--sync", "0", "0"}));
        return SettledSamples(area, 20s);
    }
};

// ==== import, export and the manager's pages ====

// The rows of the dialog's file list that differ between two of its pictures: the list's
// band below the column titles, each row a line of pixels with a visible difference.
int ListedRowsDiffering(const e2e::Screenshot& a, const e2e::Screenshot& b, const e2e::WindowInfo& dialog)
{
    int rows = 0;
    for (int y = dialog.Y + dialog.Height * 9 / 100; y < dialog.Y + dialog.Height * 30 / 100; ++y) {
        int changed = 0;
        for (int x = dialog.X + dialog.Width / 4; x < dialog.X + dialog.Width * 95 / 100; ++x) {
            const e2e::Colour p = a.At(x, y), q = b.At(x, y);
            changed += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60;
        }
        rows += changed >= 3;
    }
    return rows;
}

// The "Name" and "MapFileName" lines of a project file, in their order, without indent:
// what names its objects, maps and the files they came from.
std::vector<std::string> ProjectFileNames(const std::string& project)
{
    std::vector<std::string> names;
    std::istringstream text(e2e::ReadFile(project));
    for (std::string line; std::getline(text, line);) {
        line.erase(0, line.find_first_not_of(" \t"));
        if (line.rfind("Name\t", 0) == 0 || line.rfind("MapFileName\t", 0) == 0) names.push_back(line);
    }
    return names;
}

TEST_F(FilesAndSaves, AUsersModelImportsFromItsFolderABrokenCopyIsRefusedAndItsMapsExportInTheExportFolder)
{
    const std::string models = Home + "/models", empty = Home + "/empty", cut = Home + "/broken/cut.obj";
    ASSERT_NO_FATAL_FAILURE(WriteSpider(models));
    fs::create_directories(empty);
    std::ofstream(empty + "/notes.txt") << "not a model\n";
    fs::create_directories(Home + "/broken");
    std::ofstream(cut, std::ios::binary) << CutSpiderObj();
    const std::string exportFolder = std::string(VP_BUILD_DIR) + "/Objects/";
    const std::string tag = std::to_string(getpid());
    const std::string first = exportFolder + tag + "-first.png";
    struct Remove {
        std::string Path;
        ~Remove() { fs::remove(Path); }
    } remove{first};

    const e2e::WindowInfo frame = StartAndShow("");
    ASSERT_TRUE(frame.Viewable) << "no frame";
    ASSERT_TRUE(ShowMenu(frame));

    // File > "Import...": the folder of lower-case names lists its model and maps under "All
    // Supported Files", where a folder without one lists nothing.
    ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "Import...");
    ASSERT_TRUE(Choose("FileMenuPanel", "Import..."));
    e2e::WindowInfo dialog;
    ASSERT_TRUE(e2e::WaitUntil(ShowBudget, [&] { return (dialog = X.Find("Open", Program.Pid())).Viewable; }))
        << "no open dialog";
    const auto showFolder = [&](const std::string& folder) {
        EXPECT_TRUE(Focus(dialog) && e2e::Xdo({"key", "ctrl+l", "ctrl+a"}) &&
                    e2e::Xdo({"type", "--delay", "10", folder + "/"}) && Keys("Return"));
        WaitUntilStill(dialog);
        return X.Grab();
    };
    const e2e::Screenshot nothing = showFolder(empty);
    e2e::Screenshot listed = showFolder(models);
    // The dialog reads a folder in the background: its rows can come after the typing settles.
    e2e::WaitUntil(ShowBudget, [&] { return ListedRowsDiffering(nothing, listed = X.Grab(), dialog) >= 8; });
    EXPECT_GE(ListedRowsDiffering(nothing, listed, dialog), 8)
        << "the folder of spider.obj, " << SkinMap << " and " << EyesMap << " lists nothing";
    ASSERT_TRUE(TypeIntoFileDialog("Open", models + "/spider.obj"));
    e2e::Control found;
    ASSERT_TRUE(Log().WaitFor("ImportPanel_OBJ", "OK", found, ShowBudget, 0, "button")) << "no OBJ import page";
    WaitUntilStill(Menu(), 10s);
    ChooseAndWait("ImportPanel_OBJ", "OK", "ObjectPanel", "spider.obj");

    // The copy cut short inside its normals has no face: a box names the file and the line
    // it ends on, and the scene keeps the one object.
    size_t mark = LogSize();
    ImportPage(cut, "OK", "button");
    ASSERT_TRUE(Choose("ImportPanel_OBJ", "OK"));
    const std::string cutText = CutSpiderObj();
    const std::string cutLine = cut + ", line " + std::to_string(std::count(cutText.begin(), cutText.end(), '\n') + 1);
    EXPECT_TRUE(AnswerBoxSaying("Error...", cutLine + ": the file ends here without a face", mark, "Return"))
        << "no box refused the cut file";
    ASSERT_NO_FATAL_FAILURE(MenuOnTop(frame));
    ASSERT_TRUE(ManagerTreeShown());
    EXPECT_NE(e2e::FindControl(Log().Newest(), "ManagerTreePanel", "spider.obj", "item"), nullptr);
    EXPECT_EQ(e2e::FindControl(Log().Newest(), "ManagerTreePanel", "cut.obj", "item"), nullptr)
        << "the refused file joined the scene";

    // Manager > "Image Map Layers": the page names the maps its layers belong to.
    ChooseAndWait("MenuFrame", "Manager", "ManagerTreePanel", "Image Map Layers", "item");
    ClickAndWait(Item("Image Map Layers"), "ImageMapLayerPanel", "Create New Layer");
    std::string maps;
    for (const e2e::Control& c : Log().Newest())
        if (c.Page == "ImageMapLayerPanel" && c.Kind == "label" && c.Label.rfind("Layers of", 0) == 0) maps = c.Label;
    EXPECT_EQ(maps, std::string("Layers of every map: ") + SkinMap + ", " + EyesMap) << "no map is named";

    // Manager > "Display Groups" > "Create Display Group": the new group alone is highlighted
    // and its page shows its State and Color at once.
    ASSERT_NO_FATAL_FAILURE(ExpandRow("Display Groups"));
    e2e::Control create;
    ASSERT_TRUE(Log().WaitFor("DisplayGroupPanel", "Create Display Group", create, ShowBudget, 0, "link"))
        << "the folder's page offers no new group";
    const size_t beforeCreate = Log().Blocks();
    ASSERT_TRUE(e2e::ClickControl(create));
    e2e::Control state;
    EXPECT_TRUE(Log().WaitFor("DisplayGroupPanel", "State", state, ShowBudget, beforeCreate, "choice"))
        << "the new group's page does not show";
    WaitUntilStill(Menu(), 10s);
    const std::vector<e2e::Control> tree = Log().Newest();
    const e2e::Control* group = e2e::FindControl(tree, "ManagerTreePanel", "New Layer", "item");
    const e2e::Control* folder = e2e::FindControl(tree, "ManagerTreePanel", "Display Groups", "item");
    ASSERT_NE(group, nullptr) << "the tree lists no new group";
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(group->Highlighted());
    EXPECT_FALSE(folder->Highlighted()) << "the folder stays highlighted beside the new group";
    EXPECT_NE(e2e::FindControl(tree, "DisplayGroupPanel", "Color", "swatch"), nullptr);

    // The project as imported, saved before the maps' export.
    const std::string before = Home + "/project/before.velvoraPrism", after = Home + "/project/after.velvoraPrism";
    ASSERT_NO_FATAL_FAILURE(MenuOnTop(frame));
    ASSERT_NO_FATAL_FAILURE(SaveProjectAs(before));
    const std::vector<std::string> namesBefore = ProjectFileNames(before);
    ASSERT_NE(std::find(namesBefore.begin(), namesBefore.end(), std::string("Name\t") + SkinMap), namesBefore.end())
        << "the project holds no map " << SkinMap;

    // File > "Export..." > Image Maps: one dialog a map, the first in the export folder, the
    // next where the first went; a bare name is written there and nowhere else. The JPEG
    // maps go out as PNG, the second into a folder of the user's.
    const auto exportMaps = [&](const std::vector<std::string>& typed) {
        e2e::Control highlighted = ExportPage(0, "ExportPanel_ImageMaps", "Export Highlighted Images Only", "check");
        if (highlighted.Value == "1") {
            ASSERT_TRUE(e2e::ClickControl(highlighted));
        }
        ASSERT_TRUE(Choose("ExportPanel_ImageMaps", "OK"));
        for (const std::string& name : typed) ASSERT_TRUE(TypeIntoDialog("Save", name)) << "no save dialog for " << name;
    };
    const std::string mine = Home + "/exported/", second = mine + tag + "-second.png";
    fs::create_directories(mine);
    ASSERT_NO_FATAL_FAILURE(exportMaps({fs::path(first).filename().string(), second}));
    EXPECT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(first) && fs::exists(second); }))
        << "the maps were not written into the export folder " << exportFolder << " and " << mine;
    std::vector<std::string> strays;
    for (const auto& entry : fs::recursive_directory_iterator(Home + "/home"))
        if (entry.path().extension() == ".png") strays.push_back(entry.path().string());
    EXPECT_TRUE(strays.empty()) << "written into the home folder: " << ::testing::PrintToString(strays);

    // The next export starts in the folder of the last one; Escape at its second map ends it.
    ASSERT_NO_FATAL_FAILURE(MenuOnTop(frame));
    ASSERT_NO_FATAL_FAILURE(exportMaps({tag + "-third.png"}));
    e2e::WindowInfo next;
    ASSERT_TRUE(e2e::WaitUntil(ShowBudget, [&] { return (next = X.Find("Save", Program.Pid())).Viewable; }));
    ASSERT_TRUE(Focus(next) && Keys("Escape"));
    ASSERT_TRUE(e2e::WaitUntil(ShowBudget, [&] { return !X.Find("Save", Program.Pid()).Viewable; }));
    EXPECT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(mine + tag + "-third.png"); }))
        << "the second export did not start in the folder of the first";

    // Saved again, the project names its maps as before the exports.
    ASSERT_NO_FATAL_FAILURE(MenuOnTop(frame));
    ASSERT_NO_FATAL_FAILURE(SaveProjectAs(after));
    EXPECT_EQ(ProjectFileNames(after), namesBefore) << "the export changed the project's names";
}

// ==== the wheel, the selection and the colour across a restart ====

// The live weights of the saved project's one object.
std::vector<float> SavedLiveSelection(const std::string& project)
{
    HeadlessEngine engine;
    if (!engine.LoadProject(project)) return {};
    KVX_Object* object = engine.Managers().ObjectManager->GetCurrentObject();
    if (!object || !object->Mesh) return {};
    KVX_VertexMap1D& weights = object->Mesh->GetSelectionWeights();
    weights.PopFromVirtualMemory();
    return std::vector<float>(weights.GetData(), weights.GetData() + object->Mesh->GetVCount());
}

TEST_F(FilesAndSaves, TheWheelZoomsInAndBackTheSelectionAndTheColourComeBackWithTheNextStart)
{
    e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    Rect main = MainViewport(frame);
    ASSERT_GE(FigureSamples(FigureSettled(main, ShowBudget)), 12);
    ASSERT_TRUE(ShowMenu(frame));

    // Tool Control > "Tablet" is greyed out and says that no pen came through the X input
    // extension: nothing is there to install.
    const e2e::Control tablet =
        ChooseAndWait("MenuFrame", "Tool Control", "AdditionalToolOptionsPanel", "Tablet", "entry");
    EXPECT_FALSE(tablet.Enabled());
    const std::string log = e2e::ReadFile(LogPath());
    const size_t hint = log.rfind("hint: AdditionalToolOptionsPanel\tTablet\t");
    EXPECT_EQ(hint == std::string::npos ? "no hint" : log.substr(hint, log.find('\n', hint) - hint),
              "hint: AdditionalToolOptionsPanel\tTablet\tNo pen was found through the X input extension, or an "
              "error has occurred. Connecting the tablet and/or starting the program again should correct this "
              "issue.");

    // Tool Control > "Mouse Wheel" > "Zoom" ticked: four notches in over the figure's
    // shoulder zoom the main viewport, four notches out give its picture back.
    const e2e::Control zoom = ChooseAndWait("AdditionalToolOptionsPanel", "Mouse Wheel", "MouseWheelPanel", "Zoom");
    ASSERT_EQ(zoom.Value, "0") << "the wheel zooms before the user asked";
    ASSERT_TRUE(e2e::ClickControl(zoom));
    ASSERT_TRUE(HideMenu(frame));
    const std::vector<e2e::Colour> framed = Still(main);
    std::vector<std::vector<e2e::Colour>> auxFramed;
    for (int i = 0; i < 3; ++i) auxFramed.push_back(Sample(X, AuxViewport(frame, i)));
    const int px = main.CentreX() + main.Width / 10, py = main.CentreY() - main.Height / 6;
    ASSERT_TRUE(Wheel(px, py, true, 4));
    const std::vector<e2e::Colour> near = Still(main);
    EXPECT_GT(Differing(near, framed), 40) << "four notches in did not zoom";
    ASSERT_TRUE(Wheel(px, py, false, 4));
    const std::vector<e2e::Colour> back = Still(main);
    EXPECT_EQ(Differing(back, framed), 0)
        << "four notches out did not undo four in: " << DifferingSamples(back, framed);
    // The views that follow the main one come back with it.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Differing(Sample(X, AuxViewport(frame, i)), auxFramed[size_t(i)]), 0) << "viewport " << i + 1;

    // A box over the torso selects; the rest of the figure dims. Red from the Brush Tip
    // page's colour button. Both are saved and the program quits.
    ASSERT_TRUE(ShowMenu(frame));
    ChooseAndWait("MenuFrame", "Selection Tools", "ToolListPanel", "Box Select");
    ChooseAndWait("ToolListPanel", "Box Select", "ToolPanel", "Strength", "spin");
    const e2e::Control primary =
        ChooseAndWait("MenuFrame", "Brush Tip", "BrushControlPanel", "Primary Color", "swatch");
    ASSERT_TRUE(e2e::ClickControl(primary));
    ASSERT_TRUE(ChooseColour("#FF0000")) << "the colour button opened no dialog that took red";
    ASSERT_NO_FATAL_FAILURE(MenuOnTop(frame));
    ASSERT_TRUE(HideMenu());
    const int unit = main.Height / 100, cx = main.CentreX(), cy = main.CentreY();
    ASSERT_TRUE(Drag(cx - 10 * unit, cy - 8 * unit, cx + 10 * unit, cy + 8 * unit, 8));
    const std::vector<e2e::Colour> selected = Still(main);
    ASSERT_GT(Differing(selected, framed), 0) << "the selection does not show";
    const std::string saved = Home + "/project/selected.velvoraPrism";
    ASSERT_TRUE(ShowMenu(frame));
    ASSERT_NO_FATAL_FAILURE(SaveProjectAs(saved));
    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);
    const std::vector<float> weights = SavedLiveSelection(saved);
    EXPECT_GT(std::count_if(weights.begin(), weights.end(), [](float w) { return w > 0.0f; }), 8)
        << "the saved project holds no selection";
    const std::string settings = e2e::ReadFile(SettingsPath());
    EXPECT_NE(settings.find("MouseWheelNavZoom\t1\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("PrimaryColor\t1.000000 0.000000 0.000000\n"), std::string::npos) << settings;

    // The next start on the saved project shows the selection dimmed as it was, paints red,
    // and the wheel zooms at once.
    frame = StartAndShow(saved);
    ASSERT_TRUE(frame.Viewable) << "no frame at the second start";
    main = MainViewport(frame);
    ASSERT_GE(FigureSamples(FigureSettled(main, ShowBudget)), 12);
    const std::vector<e2e::Colour> reopened = Still(main);
    EXPECT_EQ(Differing(reopened, selected), 0)
        << "the selection is not shown as saved: " << DifferingSamples(reopened, selected);
    ASSERT_TRUE(ShowMenu(frame));
    const e2e::Control swatch = ChooseAndWait("MenuFrame", "Brush Tip", "BrushControlPanel", "Primary Color", "swatch");
    const e2e::Colour colour = X.ColourAt(swatch.CentreX(), swatch.CentreY());
    EXPECT_TRUE(colour[0] > 200 && colour[1] < 60 && colour[2] < 60)
        << "the primary colour is " << colour[0] << " " << colour[1] << " " << colour[2];
    ChooseAndWait("MenuFrame", "Tool Control", "AdditionalToolOptionsPanel", "Mouse Wheel");
    EXPECT_EQ(ChooseAndWait("AdditionalToolOptionsPanel", "Mouse Wheel", "MouseWheelPanel", "Zoom").Value, "1");
    ASSERT_TRUE(HideMenu());
    ASSERT_TRUE(Wheel(px, py, true, 1));
    EXPECT_GT(Differing(Still(main), reopened), 0) << "the wheel does not zoom after the start";
}

// ==== run.sh and Ctrl+S ====

class RunScript : public FilesAndSaves {
protected:
    // run.sh started from folder with the argument, as a user types it there; the script
    // starts the build's program in its own place.
    bool StartScript(const std::string& folder, const std::string& argument)
    {
        std::vector<std::string> env = Environment();
        env.push_back(std::string("VP_BUILD_DIR=") + VP_BUILD_DIR);
        return Program.Start({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" \"$3\"", "sh", folder,
                              std::string(VP_SOURCE_DIR) + "/run.sh", argument},
                             env);
    }
    e2e::WindowInfo Frame()
    {
        e2e::WindowInfo frame = WaitForFrame(Program, ShowBudget);
        return frame.Viewable && Program.Running() ? frame : e2e::WindowInfo{};
    }
    // Return to the save dialog, taking the name it offers, and Replace to the question
    // whether the file it names is to be replaced; true once the dialog went.
    bool SaveUnderTheOfferedName()
    {
        e2e::WindowInfo dialog;
        if (!e2e::WaitUntil(ShowBudget, [&] { return (dialog = X.Find("Save", Program.Pid())).Viewable; }))
            return false;
        if (!Focus(dialog)) return false;
        WaitUntilStill(dialog);
        const std::vector<e2e::WindowInfo> before = X.Windows(Program.Pid());
        if (!Keys("Return")) return false;
        e2e::WindowInfo question;
        const bool asked = e2e::WaitUntil(ShowBudget, [&] {
            for (const e2e::WindowInfo& w : X.Windows(Program.Pid()))
                if (std::none_of(before.begin(), before.end(),
                                 [&](const e2e::WindowInfo& b) { return b.Id == w.Id; })) {
                    question = w;
                    return true;
                }
            return false;
        });
        if (!asked || !Focus(question)) return false;
        WaitUntilStill(question);
        return Keys("alt+r") && e2e::WaitUntil(ShowBudget, [&] { return !X.Find("Save", Program.Pid()).Viewable; });
    }
};

TEST_F(RunScript, AProjectNamedFromTheUsersFolderOpensAndCtrlSSavesToItsOwnFile)
{
    // A project that is not there: a box names it, as the user's folder resolves it, and the
    // program starts without it. File > "Open Project" opens the figure; Ctrl+S then saves it
    // to its file without asking.
    ASSERT_TRUE(StartScript(Home, "project/missing.velvoraPrism"));
    e2e::WindowInfo frame = Frame();
    ASSERT_TRUE(frame.Viewable) << "run.sh started no program";
    EXPECT_TRUE(AnswerBoxSaying("Error...", Home + "/project/missing.velvoraPrism named at the start does not exist", 0,
                                "Return"))
        << "the missing project was dropped without a word";
    ASSERT_TRUE(DismissSplash(frame, ShowBudget));
    ASSERT_TRUE(ShowMenu(frame));
    ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "Open Project");
    ASSERT_TRUE(Choose("FileMenuPanel", "Open Project"));
    ASSERT_TRUE(TypeIntoDialog("Open", ProjectPath)) << "no open dialog took the figure";
    if (Menu().Viewable) {
        ASSERT_TRUE(Focus(frame) && HideMenu());
    }
    const Rect main = MainViewport(frame);
    ASSERT_GE(FigureSamples(FigureSettled(main, ShowBudget)), 12) << "the figure does not show";
    auto written = fs::last_write_time(ProjectPath);
    std::this_thread::sleep_for(20ms);
    ASSERT_NO_FATAL_FAILURE(PressSave(frame));
    EXPECT_TRUE(Rewritten(ProjectPath, written)) << "Ctrl+S did not save the opened project";
    EXPECT_FALSE(X.Find("Save", Program.Pid()).Viewable) << "Ctrl+S asked for a name";
    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);

    // The figure named from the user's folder opens. The project a program start opened
    // asks where its first save goes, offering its own file: Return and Replace save there,
    // and Ctrl+S after that saves without asking.
    ASSERT_TRUE(StartScript(Home, "project/figure.velvoraPrism"));
    frame = Frame();
    ASSERT_TRUE(frame.Viewable) << "run.sh started no program";
    ASSERT_TRUE(DismissSplash(frame, ShowBudget));
    ASSERT_GE(FigureSamples(FigureSettled(MainViewport(frame), ShowBudget)), 12)
        << "the project named from the user's folder does not show";
    written = fs::last_write_time(ProjectPath);
    std::this_thread::sleep_for(20ms);
    ASSERT_NO_FATAL_FAILURE(PressSave(frame));
    EXPECT_TRUE(SaveUnderTheOfferedName()) << "the save dialog offered no name to save under";
    EXPECT_TRUE(Rewritten(ProjectPath, written)) << "the first save did not go to the project's file";
    written = fs::last_write_time(ProjectPath);
    std::this_thread::sleep_for(20ms);
    ASSERT_NO_FATAL_FAILURE(PressSave(frame));
    EXPECT_TRUE(Rewritten(ProjectPath, written)) << "the second Ctrl+S did not save";
    EXPECT_FALSE(X.Find("Save", Program.Pid()).Viewable) << "the second Ctrl+S asked again";
}

} // namespace
