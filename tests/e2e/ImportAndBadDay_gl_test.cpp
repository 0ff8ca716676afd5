// End to end, a user's import and a bad day on the real program: File > Import through the
// engine window's menu bar and the real file dialog (the path typed) adds a sample OBJ to
// the scene and the viewports, and a broken OBJ gives the reader's error in a box and
// changes nothing; a project cut in the middle of a map opens with the load warnings; a
// full disk during a save and a kill during a save both leave the old file whole. A
// failing test leaves the screenshot and the program's log in tests/e2e/e2e/<test>/.
//
// Map of this file:
//   fixture project
//   the program and its windows
//   import
//   bad day
#include "DisplayHelpers.h"
#include "ProgramFixture.h"

#include "core/KVX_WorkerManager.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#if defined(__SANITIZE_THREAD__)
constexpr std::chrono::seconds StartBudget{60};
#else
constexpr std::chrono::seconds StartBudget{20};
#endif

constexpr int TopBarHeight = 30, MessageAreaHeight = 100;
const std::string SampleOBJ = std::string(VP_TEST_DATA_DIR) + "/golden/scene.obj";
const std::string BrokenOBJ = std::string(VP_TEST_DATA_DIR) + "/bad/obj_v_two_numbers.obj";

// ==== fixture project ====

// The sample figure (two materials, two groups, UVs) with a 1024 x 1024 colour map of
// noise on its skin (so that the map's data is most of the file and takes a while to
// code), framed in every viewport, the aux views unlocked, in material colours.
void SaveFixtureProject(const std::string& path)
{
    TestEngine engine;
    KVX_WorkerManager& m = *engine.Managers;
    ASSERT_TRUE(m.IOManager->ImportObjectFile(SampleOBJ)) << m.IOManager->LastReadError.Describe();
    KVX_Object* object = m.ObjectManager->GetCurrentObject();
    ASSERT_TRUE(object && object->Mesh);
    KVX_Mesh& mesh = *object->Mesh;
    TWEMMaterial* skin = mesh.GetMaterialList().GetMaterial(mesh.FindMaterialIndex("skin"));
    ASSERT_NE(skin, nullptr);
    constexpr int Side = 1024;
    std::vector<unsigned char> rgb(size_t(Side) * Side * 3);
    uint32_t seed = 12345;
    for (unsigned char& c : rgb) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<unsigned char>(seed >> 24);
    }
    auto map = std::make_unique<TWEMMaterialMapSource>();
    map->SetRGBPixels(Side, Side, rgb.data());
    map->SetName("%s", "skin.PNG");
    TWEMMaterialMapSource* added = m.MapManager->AddMap(std::move(map));
    m.MapManager->AssignMapToMaterialChannel(&mesh, added, skin, "Color");
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        KVX_Viewport* viewport = m.ViewportManager->GetViewport(i);
        viewport->UnlockView();
        viewport->FrameView(object, 2);
        viewport->DisplayMode = 2;
    }
    ASSERT_TRUE(m.IOManager->SaveProjectFile(path, true));
}

// ==== the program and its windows ====

class ImportAndBadDayTest : public program_fixture::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::create_directories(Home + "/project");
    }
    // The program ends after the base has taken a failing test's screenshot of it.
    void TearDown() override
    {
        ProgramTest::TearDown();
        Program.Kill();
    }

    std::string Log() const { return LogPath(); }
    std::string ProjectPath() const { return Home + "/project/figure.velvoraPrism"; }

    bool LogHas(const std::string& text) const { return e2e::ReadFile(Log()).find(text) != std::string::npos; }
    bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = 20s) const
    {
        return e2e::WaitUntil(timeout, [&] { return LogHas(text); });
    }

    // Starts the build's program (with the arguments) and waits for its frame; the splash
    // goes with a double click on the canvas.
    void Start(e2e::Child& program, const std::vector<std::string>& args = {})
    {
        std::vector<std::string> argv = {VP_PROGRAM_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(program.Start(argv, Environment()));
        ASSERT_TRUE(e2e::WaitUntil(StartBudget, [&] {
            return (Frame = X.Find(program_fixture::Title, program.Pid())).Viewable || !program.Running();
        }));
        ASSERT_TRUE(program.Running()) << "the program ended at its start";
        ASSERT_TRUE(WaitForLog("first swap"));
        ASSERT_TRUE(DismissSplash(Frame, StartBudget))
            << "the splash does not show, or a double click does not take it away";
        Point(5, CanvasHeight() - 5);
        // Keys count once the splash has gone and the views have their pictures.
        SettledMain();
    }

    int CanvasHeight() const { return Frame.Height - TopBarHeight - MessageAreaHeight; }
    // The pointer to canvas pixel (x, y).
    void Point(int x, int y)
    {
        ASSERT_TRUE(
            e2e::Xdo({"mousemove", "--sync", std::to_string(Frame.X + x), std::to_string(Frame.Y + TopBarHeight + y)}));
    }
    void Click(int x, int y, int count = 1)
    {
        Point(x, y);
        ASSERT_TRUE(e2e::Xdo({"click", "--repeat", std::to_string(count), "--delay", "60", "1"}));
    }
    // Keys to the main frame, focused as a window manager would (a dialog that was focused
    // leaves the keyboard nowhere when it goes).
    void Keys(const std::string& keys)
    {
        Point(Frame.Width / 2, CanvasHeight() / 2);
        ASSERT_TRUE(e2e::Xdo({"windowfocus", "--sync", std::to_string(Frame.Id)}));
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(e2e::Xdo({"key", keys}));
    }

    // The main viewport of configuration 5 sampled on a 16 x 12 grid.
    std::vector<e2e::Colour> SampleMain()
    {
        const e2e::Screenshot shot = X.Grab();
        const int w = Frame.Width, h = CanvasHeight();
        const int s = std::min(w / 4, h / 3) / 8 * 8, mw = (w - s) / 8 * 8;
        std::vector<e2e::Colour> samples;
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 16; ++i)
                samples.push_back(
                    shot.At(Frame.X + s + (2 * i + 1) * mw / 32, Frame.Y + TopBarHeight + (2 * j + 1) * h / 24));
        return samples;
    }
    static int Differing(const std::vector<e2e::Colour>& a, const std::vector<e2e::Colour>& b)
    {
        int n = 0;
        for (size_t k = 0; k < a.size() && k < b.size(); ++k)
            for (int c = 0; c < 3; ++c)
                if (std::abs(a[k][size_t(c)] - b[k][size_t(c)]) > 24) {
                    ++n;
                    break;
                }
        return n;
    }
    // The main viewport once three grabs 400 ms apart agree: a loaded program shows an
    // imported object, frames the views on it and draws their idle pictures one after the
    // other, each a while after the last.
    std::vector<e2e::Colour> SettledMain()
    {
        std::vector<e2e::Colour> last = SampleMain(), now;
        int alike = 0;
        e2e::WaitUntil(10s, [&] {
            std::this_thread::sleep_for(400ms);
            now = SampleMain();
            alike = Differing(now, last) == 0 ? alike + 1 : 0;
            last = now;
            return alike >= 2;
        });
        return last;
    }

    // A file dialog of the program: its path typed into the location field. Without a window
    // manager nothing gives the dialog the keyboard, so the test focuses it as a manager would.
    bool TypeIntoFileDialog(const std::string& title, pid_t pid, const std::string& path)
    {
        e2e::WindowInfo dialog;
        if (!e2e::WaitUntil(10s, [&] { return (dialog = X.Find(title, pid)).Viewable; })) return false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::this_thread::sleep_for(300ms);
            e2e::Xdo({"windowfocus", "--sync", std::to_string(dialog.Id)});
            e2e::Xdo({"key", "ctrl+l"});
            std::this_thread::sleep_for(200ms);
            e2e::Xdo({"key", "ctrl+a"});
            e2e::Xdo({"type", "--delay", "10", path});
            std::this_thread::sleep_for(300ms);
            e2e::Xdo({"key", "Return"});
            if (e2e::WaitUntil(5s, [&] { return !X.Find(title, pid).Viewable; })) return true;
        }
        return false;
    }

    // The close request answered Yes; the program ends with status 0.
    void Close(e2e::Child& program)
    {
        X.RequestClose(Frame.Id);
        ASSERT_TRUE(AnswerBox("Confirm...", program.Pid(), "alt+y")) << "no question on close";
        int status = -1;
        ASSERT_TRUE(program.WaitForExit(20s, status)) << "Yes did not end the program";
        EXPECT_EQ(status, 0);
    }

    // File > Import (Alt+F opens the engine window's File menu; "Import..." is its fifth
    // entry, below the four project entries and a separator), then the path typed.
    void ImportThroughTheFileMenu(e2e::Child& program, const std::string& path)
    {
        Keys("alt+f");
        std::this_thread::sleep_for(500ms);
        Click(40, 130);
        ASSERT_TRUE(TypeIntoFileDialog("Open", program.Pid(), path)) << "no file dialog, or it stays";
    }

    // Ctrl+O and the fixture project typed: a project opened so is saved by Ctrl+S under its
    // own name (one given on the command line is a start project, saved under a new name).
    void OpenProject(e2e::Child& program)
    {
        Keys("ctrl+o");
        ASSERT_TRUE(TypeIntoFileDialog("Open", program.Pid(), ProjectPath())) << "no open dialog";
        ASSERT_TRUE(WaitForLog("Loading the project " + ProjectPath())) << "the project did not open";
    }

    e2e::WindowInfo Frame;
    e2e::Child Program;
};

// Files of the folder whose names hold the text (the writer's temporary files).
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text)
{
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(text) != std::string::npos) found.push_back(entry.path().string());
    return found;
}

} // namespace

// ==== import ====

TEST_F(ImportAndBadDayTest, FileImportAddsTheSampleObjectAndABrokenOBJChangesNothing)
{
    e2e::Child& program = Program;
    Start(program);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<e2e::Colour> empty = SettledMain();

    ImportThroughTheFileMenu(program, SampleOBJ);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitForLog("Importing the OBJ file " + SampleOBJ)) << "the import did not run";
    std::vector<e2e::Colour> imported;
    EXPECT_TRUE(e2e::WaitUntil(15s, [&] { return Differing(imported = SampleMain(), empty) >= 12; }))
        << "the figure is not in the main viewport";
    // The views are framed on the new object after it shows: the picture to keep is the framed one.
    EXPECT_TRUE(WaitForLog("Framing viewport around all objects")) << "the views were not framed on the import";
    imported = SettledMain();

    ImportThroughTheFileMenu(program, BrokenOBJ);
    ASSERT_FALSE(HasFatalFailure());
    // The reader's own error, with the file and line, in a box.
    ASSERT_TRUE(WaitForLog("box: Error... ")) << "no error box";
    const std::string log = e2e::ReadFile(Log());
    const std::string box = log.substr(log.find("box: Error... "));
    EXPECT_NE(box.find("obj_v_two_numbers.obj"), std::string::npos) << box;
    EXPECT_NE(box.find("\"v\" line needs three numbers"), std::string::npos) << box;
    ASSERT_TRUE(AnswerBox("Error...", program.Pid(), "Return"));
    const std::vector<e2e::Colour> after = SettledMain();
    EXPECT_LE(Differing(after, imported), 4) << "the broken import changed the picture";

    // The scene tree as the project file holds it: the sample alone.
    Keys("ctrl+shift+s");
    const std::string saved = Home + "/project/after_import.velvoraPrism";
    ASSERT_TRUE(TypeIntoFileDialog("Save", program.Pid(), saved)) << "no save dialog";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(saved); }));
    Close(program);
    const std::string text = e2e::ReadFile(saved);
    std::vector<std::string> objects;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (const size_t at = line.find_first_not_of('\t');
            at != std::string::npos && line.compare(at, 7, "object\t") == 0)
            objects.push_back(line.substr(at + 7));
    EXPECT_EQ(objects, std::vector<std::string>{"scene.obj"});
}

// ==== bad day ====

TEST_F(ImportAndBadDayTest, AProjectCutInTheMiddleOfAMapOpensWithTheLoadWarnings)
{
    SaveFixtureProject(ProjectPath());
    ASSERT_FALSE(HasFatalFailure());
    std::string text = e2e::ReadFile(ProjectPath());
    const size_t map = text.find("map\t0");
    ASSERT_NE(map, std::string::npos);
    const size_t cut = map + (text.find("objects", map) - map) / 2;
    std::ofstream(ProjectPath(), std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(cut));

    e2e::Child& program = Program;
    Start(program, {ProjectPath()});
    ASSERT_FALSE(HasFatalFailure());
    // What came before the cut is open, with the warning in the message strip and no box.
    ASSERT_TRUE(WaitForLog("! The project " + ProjectPath() + " ends early, at line ")) << "no warning";
    EXPECT_FALSE(LogHas("box: "));
    EXPECT_TRUE(program.Running());
    Close(program);
}

TEST_F(ImportAndBadDayTest, AFullDiskDuringASaveKeepsTheOldFileAndSaysSo)
{
    SaveFixtureProject(ProjectPath());
    ASSERT_FALSE(HasFatalFailure());
    const std::string before = e2e::ReadFile(ProjectPath());

    // Every write of the program past half the project's size fails, as on a full disk
    // (the limit and the ignored SIGXFSZ go to the program; this process gets its own back).
    e2e::Child& program = Program;
    {
        FileSizeLimit limit(before.size() / 2);
        ASSERT_TRUE(limit.IsActive());
        Start(program);
    }
    ASSERT_FALSE(HasFatalFailure());
    OpenProject(program);
    ASSERT_FALSE(HasFatalFailure());
    Keys("ctrl+s");
    ASSERT_TRUE(WaitForLog("was not saved")) << "the failed save said nothing";
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(e2e::ReadFile(ProjectPath()), before);
    EXPECT_TRUE(FilesHolding(Home + "/project", ".tmp").empty());
    Close(program);
}

TEST_F(ImportAndBadDayTest, KillingTheProgramDuringASaveLeavesTheOldFileWhole)
{
    SaveFixtureProject(ProjectPath());
    ASSERT_FALSE(HasFatalFailure());
    const std::string before = e2e::ReadFile(ProjectPath());

    e2e::Child& program = Program;
    Start(program);
    ASSERT_FALSE(HasFatalFailure());
    OpenProject(program);
    ASSERT_FALSE(HasFatalFailure());

    // The kill comes the moment the writer makes its temporary file beside the project.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (Home + "/project").c_str(), IN_CREATE), 0);
    Keys("ctrl+s");
    bool created = false;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!created && std::chrono::steady_clock::now() < end) {
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len && std::string(event->name).find(".tmp") != std::string::npos) created = true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    program.Kill();
    close(watch);
    ASSERT_TRUE(created) << "the save made no temporary file";
    EXPECT_EQ(e2e::ReadFile(ProjectPath()), before) << "the old project file changed";
}
