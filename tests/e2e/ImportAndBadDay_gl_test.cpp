// End to end, a user's import and a bad day on the real program: File > Import through the
// engine window's menu bar and the real file dialog (the path typed) adds a sample OBJ to
// the scene and the viewports, and a broken OBJ gives the reader's error in a box and
// changes nothing, and a save onto a FIFO's name replaces nothing and says so; a project
// cut in the middle of a map opens with the load warnings; a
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

#include "gui/FrameLayout.h"

#include "core/KVX_WorkerManager.h"
#include "io/KVX_IOManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FramedProject.h"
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
#include <sys/stat.h>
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
    constexpr int Side = 1024;
    std::vector<unsigned char> rgb(size_t(Side) * Side * 3);
    uint32_t seed = 12345;
    for (unsigned char& c : rgb) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<unsigned char>(seed >> 24);
    }
    ASSERT_EQ(SaveFramedProject(m, *object, Side, rgb, "skin.PNG", {"skin"}, path), "");
}

// ==== the program and its windows ====

// Every step waits for the window that should take its keys (mapped, with the keyboard, the
// expected title) and then for the program to be back (the window gone, the picture
// settled): a loaded machine runs the program late, and a key sent early or twice lands in
// the viewports as a hotkey.
class ImportAndBadDayTest : public program_fixture::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::create_directories(Home + "/project");
    }
    // The screenshot of a failing test shows the program still running.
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
    // The text in the log after the last line holding marker.
    bool WaitForLogAfter(const std::string& marker, const std::string& text, std::chrono::milliseconds timeout = 20s)
    {
        return e2e::WaitUntil(timeout, [&] {
            const std::string log = e2e::ReadFile(Log());
            const size_t at = log.rfind(marker);
            return at != std::string::npos && log.find(text, at + marker.size()) != std::string::npos;
        });
    }

    // Starts the build's program (with the arguments), waits for its frame and its first
    // picture, double-clicks the splash away and keeps the settled picture (StartPicture).
    void Start(const std::vector<std::string>& args = {})
    {
        std::vector<std::string> argv = {VP_PROGRAM_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(Program.Start(argv, Environment()));
        Frame = e2e::WaitForMainFrame(X, program_fixture::Title, Program.Pid(), StartBudget,
                                      [&] { return !Program.Running(); });
        ASSERT_TRUE(Program.Running()) << "the program ended at its start";
        ASSERT_TRUE(Frame.Viewable) << "no main frame";
        ASSERT_TRUE(WaitForLog("first swap"));
        Click(Frame.Width / 2, CanvasHeight() / 2, 2);
        Point(5, CanvasHeight() - 5);
        ASSERT_TRUE(e2e::WaitUntil(StartBudget, [&] { return SplashShare(Frame) < 0.05; })) << "the splash stays";
        StartPicture = SettledMain();
    }

    int CanvasHeight() const { return Frame.Height - TopBarHeight - MessageAreaHeight; }
    // The pointer to canvas pixel (x, y). (No --sync: xdotool then waits for a move, which a
    // pointer already there never makes.)
    void Point(int x, int y)
    {
        ASSERT_TRUE(e2e::Xdo({"mousemove", std::to_string(Frame.X + x), std::to_string(Frame.Y + TopBarHeight + y)}));
    }
    // One xdotool run: the server takes the move before the clicks.
    void Click(int x, int y, int count = 1)
    {
        ASSERT_TRUE(e2e::Xdo({"mousemove", std::to_string(Frame.X + x), std::to_string(Frame.Y + TopBarHeight + y),
                              "click", "--repeat", std::to_string(count), "--delay", "60", "1"}));
    }

    // The program's window of this title once it is mapped; not viewable when it did not come.
    e2e::WindowInfo WaitForWindow(const std::string& title)
    {
        e2e::WindowInfo window;
        e2e::WaitUntil(StartBudget, [&] { return (window = X.Find(title, Program.Pid())).Viewable; });
        return window;
    }
    // Keys to the main frame once it holds the keyboard, the pointer over the main viewport.
    void Keys(const std::string& keys)
    {
        Point(Frame.Width / 2, CanvasHeight() / 2);
        ASSERT_TRUE(Focus(Frame)) << "the main frame did not take the keyboard";
        ASSERT_TRUE(e2e::Xdo({"key", keys}));
    }
    // A file dialog of the program once it holds the keyboard: the path typed into its
    // location field (Ctrl+L shows it, Ctrl+A selects what it holds), then Return; true once
    // the dialog went.
    bool TypeIntoFileDialog(const std::string& title, const std::string& path)
    {
        const e2e::WindowInfo dialog = WaitForWindow(title);
        if (!dialog.Viewable || !Focus(dialog)) return false;
        if (!e2e::Xdo({"key", "ctrl+l", "ctrl+a"}) || !e2e::Xdo({"type", "--delay", "10", path})) return false;
        return ReturnUntilGone(dialog, title, Program.Pid());
    }

    struct Rect {
        int X = 0, Y = 0, Width = 0, Height = 0;
    };
    // The canvas area (canvas pixels) sampled every 8 pixels.
    std::vector<e2e::Colour> SampleCanvas(const Rect& area)
    {
        std::vector<std::pair<int, int>> points;
        for (int y = area.Y; y < area.Y + area.Height; y += 8)
            for (int x = area.X; x < area.X + area.Width; x += 8)
                points.emplace_back(Frame.X + x, Frame.Y + TopBarHeight + y);
        return X.ColoursAt(points);
    }

    // The main viewport of configuration 5 sampled on a 16 x 12 grid.
    std::vector<e2e::Colour> SampleMain()
    {
        const int w = Frame.Width, h = CanvasHeight();
        const int s = std::min(w / 4, h / 3) / 8 * 8, mw = (w - s) / 8 * 8;
        std::vector<std::pair<int, int>> points;
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 16; ++i)
                points.emplace_back(Frame.X + s + (2 * i + 1) * mw / 32, Frame.Y + TopBarHeight + (2 * j + 1) * h / 24);
        return X.ColoursAt(points);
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
    // The main viewport once four grabs 300 ms apart agree: an idle view is drawn again from
    // its render a little after its quick picture, later still on a loaded machine.
    std::vector<e2e::Colour> SettledMain()
    {
        std::vector<e2e::Colour> last = SampleMain(), now;
        int alike = 0;
        e2e::WaitUntil(StartBudget, [&] {
            std::this_thread::sleep_for(300ms);
            now = SampleMain();
            alike = Differing(now, last) == 0 ? alike + 1 : 0;
            last = now;
            return alike >= 3;
        });
        return last;
    }

    // The close request answered Yes; the program ends with status 0.
    void Close()
    {
        X.RequestClose(Frame.Id);
        ASSERT_TRUE(AnswerBox("Confirm...", Program.Pid(), "alt+y")) << "no question on close, or it stays";
        int status = -1;
        ASSERT_TRUE(Program.WaitForExit(20s, status)) << "Yes did not end the program";
        EXPECT_EQ(status, 0);
    }

    // File > Import: Alt+F opens the engine window's File menu (drawn in the canvas, where
    // the pixels under it change), "Import..." is its fifth entry, below the four project
    // entries and a separator; then the path typed.
    void ImportThroughTheFileMenu(const std::string& path)
    {
        const Rect menu = {0, 0, 200, 160};
        const std::vector<e2e::Colour> closed = SampleCanvas(menu);
        Keys("alt+f");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(e2e::WaitUntil(StartBudget, [&] { return Differing(SampleCanvas(menu), closed) >= 20; }))
            << "the File menu did not open";
        Click(40, 130);
        ASSERT_TRUE(TypeIntoFileDialog("Open", path)) << "no file dialog, or it stays";
    }

    // Ctrl+O and the fixture project typed, its figure then in the main viewport: a project
    // opened so is saved by Ctrl+S under its own name (one given on the command line is a
    // start project, saved under a new name).
    void OpenProject()
    {
        Keys("ctrl+o");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(TypeIntoFileDialog("Open", ProjectPath())) << "no open dialog, or it stays";
        ASSERT_TRUE(WaitForLog("Loading the project " + ProjectPath())) << "the project did not open";
        ASSERT_TRUE(e2e::WaitUntil(StartBudget, [&] { return Differing(SampleMain(), StartPicture) >= 12; }))
            << "the project's figure is not in the main viewport";
        SettledMain();
    }

    // ==== the message strip ====

    // The status list in root-window pixels, as the frame lays it out.
    Rect StatusListOnScreen() const
    {
        const KVX::GUI::FrameLayout l =
            KVX::GUI::ComputeFrameLayout(Frame.Width, Frame.Height, KVX::GUI::CollapsedMessageHeight);
        return {Frame.X + l.BottomBar.X + l.StatusList.X, Frame.Y + l.BottomBar.Y + l.StatusList.Y, l.StatusList.Width,
                l.StatusList.Height};
    }
    // Most of the list's right margin (where no entry reaches) is the flash's yellow.
    bool StripIsYellow(const Rect& list)
    {
        const e2e::Screenshot shot = X.GrabArea(list.X + list.Width - 30, list.Y, 1, list.Height);
        int yellow = 0, all = 0;
        for (int y = list.Y + 4; y < list.Y + list.Height - 4; y += 4, ++all)
            yellow += program_fixture::Near(shot.At(list.X + list.Width - 30, y), {255, 255, 64});
        return all && yellow * 2 > all;
    }
    // The newest status or warning line of the program's log.
    static std::string NewestStripLine(const std::string& log)
    {
        std::string newest;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("> ", 0) == 0 || line.rfind("! ", 0) == 0) newest = line;
        return newest;
    }
    // Dark pixels: the text, whatever the list's background.
    static std::vector<bool> Ink(const e2e::Screenshot& shot, int x0, int y0, int width, int height)
    {
        std::vector<bool> ink(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const e2e::Colour c = shot.At(x0 + x, y0 + y);
                ink[size_t(y) * size_t(width) + size_t(x)] = c[0] + c[1] + c[2] < 3 * 110;
            }
        return ink;
    }
    // The line drawn alone beside the program (in a list of the status list's size) against
    // the top of the program's status list: the rows the line's entries take hold the same
    // text pixels.
    void ExpectStripShows(const Rect& list, const std::string& line)
    {
        // Over the canvas, just above the strip.
        const int aloneX = list.X, aloneY = list.Y - list.Height - 40;
        e2e::Child alone;
        ASSERT_TRUE(alone.Start({VP_STRIP_ALONE, std::to_string(aloneX), std::to_string(aloneY),
                                 std::to_string(list.Width), std::to_string(list.Height), line},
                                {}));
        e2e::WindowInfo window;
        ASSERT_TRUE(e2e::WaitUntil(StartBudget, [&] { return (window = X.Find("strip alone", alone.Pid())).Viewable; }))
            << "the list drawn alone did not show";
        WaitUntilStill(window);
        const e2e::Screenshot shot = X.Grab();
        const std::vector<bool> drawn = Ink(shot, window.X, window.Y, list.Width, list.Height);
        const std::vector<bool> shown = Ink(shot, list.X, list.Y, list.Width, list.Height);
        // The rows down to the alone list's last text row.
        int lastRow = -1, inked = 0;
        for (int y = 0; y < list.Height; ++y)
            for (int x = 0; x < list.Width; ++x)
                if (drawn[size_t(y) * size_t(list.Width) + size_t(x)]) lastRow = y, ++inked;
        ASSERT_GT(inked, 50) << "the line drawn alone shows no text";
        int differing = 0;
        for (size_t k = 0; k < size_t(lastRow + 1) * size_t(list.Width); ++k) differing += drawn[k] != shown[k];
        if (differing * 20 > inked) {
            X.SaveScreenshot(Home + "/strip.png");
            ADD_FAILURE() << "the top of the message strip does not show \"" << line << "\": " << differing << " of "
                          << inked << " text pixels differ (both are in " << Home << "/strip.png)";
        }
        alone.Terminate();
    }

    e2e::Child Program;
    e2e::WindowInfo Frame;
    std::vector<e2e::Colour> StartPicture;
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
    Start();
    ASSERT_FALSE(HasFatalFailure());

    // The import frames every viewport on the scene afterwards.
    const std::string importingSample = "Importing the OBJ file " + SampleOBJ;
    ImportThroughTheFileMenu(SampleOBJ);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitForLog(importingSample)) << "the import did not run";
    ASSERT_TRUE(WaitForLogAfter(importingSample, "Framing viewport around all objects")) << "the views were not framed";
    EXPECT_TRUE(e2e::WaitUntil(StartBudget, [&] { return Differing(SampleMain(), StartPicture) >= 12; }))
        << "the figure is not in the main viewport";
    const std::vector<e2e::Colour> imported = SettledMain();

    ImportThroughTheFileMenu(BrokenOBJ);
    ASSERT_FALSE(HasFatalFailure());
    // The reader's own error, with the file and line, in a box.
    ASSERT_TRUE(WaitForLog("box: Error... ")) << "no error box";
    const std::string log = e2e::ReadFile(Log());
    const std::string box = log.substr(log.find("box: Error... "));
    EXPECT_NE(box.find("obj_v_two_numbers.obj"), std::string::npos) << box;
    EXPECT_NE(box.find("\"v\" line needs three numbers"), std::string::npos) << box;
    ASSERT_TRUE(AnswerBox("Error...", Program.Pid(), "Return")) << "the error box stays";
    // The views are framed on the unchanged scene again, and show what they showed.
    ASSERT_TRUE(WaitForLogAfter("Importing the OBJ file " + BrokenOBJ, "Framing viewport around all objects"));
    std::vector<e2e::Colour> after;
    EXPECT_TRUE(e2e::WaitUntil(StartBudget, [&] { return Differing(after = SampleMain(), imported) <= 4; }))
        << "the broken import changed the picture (" << Differing(after, imported) << " samples differ)";

    // The scene tree as the project file holds it: the sample alone.
    Keys("ctrl+shift+s");
    ASSERT_FALSE(HasFatalFailure());
    const std::string saved = Home + "/project/after_import.velvoraPrism";
    ASSERT_TRUE(TypeIntoFileDialog("Save", saved)) << "no save dialog, or it stays";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(saved); }));

    // Saved as the name of a FIFO: the dialog asks whether to replace it (Return says
    // yes), and the program replaces nothing that is not a regular file: a box names the
    // file, and the project keeps its own name, so that Ctrl+S writes it again.
    const std::string pipe = Home + "/project/pipe.velvoraPrism";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    Keys("ctrl+shift+s");
    ASSERT_FALSE(HasFatalFailure());
    const e2e::WindowInfo dialog = WaitForWindow("Save");
    ASSERT_TRUE(dialog.Viewable && Focus(dialog)) << "no save dialog";
    ASSERT_TRUE(e2e::Xdo({"key", "ctrl+l", "ctrl+a"}) && e2e::Xdo({"type", "--delay", "10", pipe}));
    const auto dialogGone = [&] { return !X.Find("Save", Program.Pid()).Viewable; };
    for (int attempt = 0; attempt < 4 && !dialogGone(); ++attempt) {
        WaitUntilStill(dialog);
        ASSERT_TRUE(e2e::Xdo({"key", "Return"}));
        e2e::WaitUntil(3s, dialogGone);
    }
    ASSERT_TRUE(dialogGone()) << "the save dialog stays";
    ASSERT_TRUE(WaitForLog("box: Error... The project " + pipe + " was not saved: it is not a regular file"))
        << "no box named the FIFO";
    ASSERT_TRUE(AnswerBox("Error...", Program.Pid(), "Return")) << "the error box stays";
    struct stat st {};
    EXPECT_TRUE(lstat(pipe.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    const auto written = fs::last_write_time(saved);
    std::this_thread::sleep_for(20ms); // a later write time
    Keys("ctrl+s");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(e2e::WaitUntil(20s, [&] { return fs::last_write_time(saved) != written; }))
        << "Ctrl+S did not save the project under its own name";
    Close();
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

TEST_F(ImportAndBadDayTest, AProjectCutInTheMiddleOfAMapOpensWithTheLoadWarningsInView)
{
    SaveFixtureProject(ProjectPath());
    ASSERT_FALSE(HasFatalFailure());
    std::string text = e2e::ReadFile(ProjectPath());
    const size_t map = text.find("map\t0");
    ASSERT_NE(map, std::string::npos);
    const size_t cut = map + (text.find("objects", map) - map) / 2;
    std::ofstream(ProjectPath(), std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(cut));

    // Opened after the start's lines, so that the strip holds more entries than it shows.
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const Rect list = StatusListOnScreen();
    ASSERT_FALSE(StripIsYellow(list));
    Keys("ctrl+o");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(TypeIntoFileDialog("Open", ProjectPath())) << "no open dialog, or it stays";
    // What came before the cut is open, with the warning in the message strip, which
    // flashes yellow for about half a second, and no box.
    const std::string warning = "! The project " + ProjectPath() + " ends early, at line ";
    bool flashed = false;
    ASSERT_TRUE(e2e::WaitUntil(StartBudget, [&] {
        flashed = flashed || StripIsYellow(list);
        return flashed && LogHas(warning);
    })) << (flashed ? "no warning" : "the strip did not flash");
    EXPECT_TRUE(e2e::WaitUntil(5s, [&] { return !StripIsYellow(list); })) << "the flash does not end";
    EXPECT_FALSE(LogHas("box: "));
    EXPECT_TRUE(Program.Running());

    // The strip shows its newest line on top: the warning's text drawn alone in a list of
    // the strip's kind and size looks as the top of the strip does.
    const std::string log = e2e::ReadFile(Log());
    const size_t at = log.find(warning);
    const std::string line = log.substr(at, log.find('\n', at) - at);
    ASSERT_EQ(NewestStripLine(log), line) << "another line came after the warning";
    ExpectStripShows(list, line);
    Close();
}

TEST_F(ImportAndBadDayTest, AFullDiskDuringASaveKeepsTheOldFileAndSaysSo)
{
    SaveFixtureProject(ProjectPath());
    ASSERT_FALSE(HasFatalFailure());
    const std::string before = e2e::ReadFile(ProjectPath());

    // Every write of the program past half the project's size fails, as on a full disk
    // (the limit and the ignored SIGXFSZ go to the program; this process gets its own back).
    {
        FileSizeLimit limit(before.size() / 2);
        ASSERT_TRUE(limit.IsActive());
        Start();
    }
    ASSERT_FALSE(HasFatalFailure());
    OpenProject();
    ASSERT_FALSE(HasFatalFailure());
    Keys("ctrl+s");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitForLog("was not saved")) << "the failed save said nothing";
    ASSERT_TRUE(WaitForLog("! Error saving the project"));
    EXPECT_TRUE(Program.Running());
    EXPECT_EQ(e2e::ReadFile(ProjectPath()), before);
    EXPECT_TRUE(FilesHolding(Home + "/project", ".tmp").empty());
    Close();
}

TEST_F(ImportAndBadDayTest, KillingTheProgramDuringASaveLeavesTheOldFileWhole)
{
    SaveFixtureProject(ProjectPath());
    ASSERT_FALSE(HasFatalFailure());
    const std::string before = e2e::ReadFile(ProjectPath());

    Start();
    ASSERT_FALSE(HasFatalFailure());
    OpenProject();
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
    Program.Kill();
    close(watch);
    ASSERT_TRUE(created) << "the save made no temporary file";
    EXPECT_EQ(e2e::ReadFile(ProjectPath()), before) << "the old project file changed";
}
