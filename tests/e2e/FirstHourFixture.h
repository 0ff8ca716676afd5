#pragma once
// The first hour's fixture: a figure-like project written with the program's own importer
// and project writer, and the test base that starts the real program on it with private
// settings, temporary and lock folders, reads its viewports back from the display and the
// saved map's bytes back after it ended.
//
// The figure: a torso (a cylinder of 64 x 40 quads, material "skin", group "torso") under a
// head (a sphere band of 32 x 16 quads, material "scalp", group "head"), 3,072 quads in all,
// centred on the origin's vertical axis and facing +z. The torso's UVs are cut into two
// islands along its front and back meridians, so a horizontal stroke across the middle of
// the large viewport crosses a UV seam (FrontSeam). Both materials show one 1024 x 1024
// colour map, a checker of two colours with no red in them. The four viewports are framed
// on the figure, unlocked and show the material colours. (A project keeps no paint colour:
// the program's project files have no key for it.)
//
// Map of this file:
//   the figure and its project
//   reading a project back
//   the program under test
#include "ProgramFixture.h"

#include <string>
#include <vector>

namespace first_hour {

using namespace std::chrono_literals;

// The user sees the figure within 15 s; a program under ThreadSanitizer runs several times
// slower, so its budget is stretched.
#if defined(__SANITIZE_THREAD__)
constexpr std::chrono::seconds ShowBudget{60};
#else
constexpr std::chrono::seconds ShowBudget{15};
#endif

// ==== the figure and its project ====

constexpr int MapSide = 1024;
constexpr int TorsoColumns = 64, TorsoRows = 40, HeadColumns = 32, HeadRows = 16;
constexpr int QuadCount = TorsoColumns * TorsoRows + HeadColumns * HeadRows;
constexpr const char* MapName = "figure_color.PNG";
// The map's checker: squares of this many texels, light and dark.
constexpr int CheckerSide = 64;
constexpr unsigned char LightTexel[3] = {205, 185, 150}, DarkTexel[3] = {70, 110, 170};
// The material colours the viewports show in display mode 2.
constexpr float SkinColour[3] = {0.95f, 0.55f, 0.10f}, ScalpColour[3] = {0.25f, 0.40f, 0.90f};

// Where the torso's islands meet on the map: the front meridian's left side ends at
// u = FrontSeamLeftU, its right side starts at u = FrontSeamRightU (the back meridian
// joins u 0.02 and 0.98); the torso spans v 0.02 to 0.60, the head 0.64 to 0.98.
constexpr float FrontSeamLeftU = 0.48f, FrontSeamRightU = 0.52f;
constexpr float TorsoLowV = 0.02f, TorsoHighV = 0.60f, HeadLowV = 0.64f, HeadHighV = 0.98f;

// The texel the fixture's map holds at (x, y), rows from the top of the image.
const unsigned char* CheckerTexel(int x, int y);

// Writes figure.obj and figure.mtl into folder, imports them in a headless engine and
// saves the project at path. Fails the test (ASSERT) when a step fails.
void WriteFirstHourProject(const std::string& folder, const std::string& path);

// A key the user assigned to a named command (key codes of the toolkit: 'F' for F).
struct UserHotkey {
    int KeyCode;
    int Modifiers; // HotkeyInfo's Shift, Control, Alt bits
    const char* Command;
};
// Writes the per-user hotkeys file (Hotkeys.ini) into the user folder with the program's
// own writer; false when it cannot be written.
bool WriteUserHotkeys(const std::string& userFolder, const std::vector<UserHotkey>& keys);

// ==== reading a project back ====

// The RGB bytes (3 per texel, rows as the map keeps them) of the map named MapName in the
// saved project, loaded in a headless engine; empty when the project or the map cannot be
// read. width and height receive the map's size.
std::vector<unsigned char> ReadProjectMapBytes(const std::string& path, int& width, int& height);
inline std::vector<unsigned char> ReadProjectMapBytes(const std::string& path)
{
    int w = 0, h = 0;
    return ReadProjectMapBytes(path, w, h);
}

// ==== the program under test ====

// The canvas and the viewports of configuration 5 in root-window pixels.
struct Rect {
    int X = 0, Y = 0, Width = 0, Height = 0;
    int CentreX() const { return X + Width / 2; }
    int CentreY() const { return Y + Height / 2; }
};

class FirstHourTest : public program_fixture::ProgramTest {
public:
    static Rect Canvas(const e2e::WindowInfo& frame);
    // The large viewport of configuration 5 and the column of three beside it, top first.
    static Rect MainViewport(const e2e::WindowInfo& frame);
    static Rect AuxViewport(const e2e::WindowInfo& frame, int index);

    // The viewport sampled on a 16 x 12 grid, row by row.
    static std::vector<e2e::Colour> Sample(const e2e::Screenshot& shot, const Rect& area);
    // Grid samples (of Sample) whose colours differ by more than tolerance in a channel.
    static int Differing(const std::vector<e2e::Colour>& a, const std::vector<e2e::Colour>& b, int tolerance = 40);
    // Samples in the figure's material colours.
    static int FigureSamples(const std::vector<e2e::Colour>& samples);
    // The samples Differing counts, one line each: "(column, row) r g b -> r g b".
    static std::string DifferingSamples(const std::vector<e2e::Colour>& a, const std::vector<e2e::Colour>& b,
                                        int tolerance = 40);

protected:
    // The base's private folders, then the fixture project in Home/project/.
    void SetUp() override;
    // The screenshot of a failing test while the program still runs, then the program ended.
    void TearDown() override;

    // The build's program started as Program on project (empty: without an argument) with
    // the private folders. Program lives until after TearDown, so that a failing test's
    // screenshot shows it.
    bool StartOn(const std::string& project);
    // The frame once it shows and the splash double-clicked away; a failed wait leaves the
    // frame not viewable.
    e2e::WindowInfo StartAndShow(const std::string& project);

    // Waits up to timeout until at least count of the area's samples show the figure, then
    // until they settle; the last samples.
    std::vector<e2e::Colour> FigureSettled(const Rect& area, std::chrono::milliseconds timeout, int count = 12);
    // Waits until the area's samples stop changing (three grabs 400 ms apart alike), up to
    // timeout; the last samples.
    std::vector<e2e::Colour> SettledSamples(const Rect& area, std::chrono::milliseconds timeout);

    // The close request answered by keys ("alt+y" saves nothing and ends, "alt+n" keeps the
    // program); true when the program then ended within 20 s with status.
    bool CloseAnswering(const e2e::WindowInfo& frame, const std::string& keys, int& status);

    // The program's dialog of this title: the text typed into its focused field, then Return;
    // true once the dialog went.
    bool TypeIntoDialog(const std::string& title, const std::string& text);
    // Key strokes (xdotool's names, blank-separated) and a drag with the left button through xdotool, the pointer left
    // where the drag ended.
    bool Keys(const std::string& keys);
    bool Drag(int x0, int y0, int x1, int y1, int steps = 12, const std::string& button = "1");
    bool Wheel(int x, int y, bool up, int clicks);

    std::string UserFolder() const { return Home + "/config/velvoraPrism/"; }
    // The screen as it is now, kept beside the failure screenshot as <name>.png.
    void KeepScreen(const std::string& name) { X.SaveScreenshot(Home + "/" + name + ".png"); }

    std::string ProjectPath; // the fixture project
    e2e::Child Program;
};

} // namespace first_hour
