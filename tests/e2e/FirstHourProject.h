#pragma once
// The first hour's project: a figure-like mesh written with the program's own importer and
// project writer, the saved map's bytes read back, and where the program's viewports are on
// the display and what their samples show. Shared by the end-to-end tests and the start-up
// benchmark; no test framework here.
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
//   the viewports on the display
//   the figure's morph and pictures compared
#include "DisplayHelpers.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVX_WorkerManager;
class TestEngine;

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

// The texel the fixture's map holds at (x, y), rows as the map keeps them: the bottom row
// first, as in a texture. A file of the map shows row 0 at its foot.
const unsigned char* CheckerTexel(int x, int y);

// Writes figure.obj and figure.mtl into folder, imports them in a headless engine and
// saves the project at path: "" on success, else what failed.
std::string WriteFirstHourProject(const std::string& folder, const std::string& path);

// A key the user assigned to a named command (key codes of the toolkit: 'F' for F).
struct UserHotkey {
    int KeyCode;
    int Modifiers; // HotkeyInfo's Shift, Control, Alt bits
    const char* Command;
    // What the command acts on, where it names one: the tool of "SetCurrentTool", the
    // channel of "SetViewportDisplayTextureChannel".
    const char* AuxName01 = "";
};
// Writes the per-user hotkeys file (Hotkeys.ini) into the user folder with the program's
// own writer; false when it cannot be written.
bool WriteUserHotkeys(const std::string& userFolder, const std::vector<UserHotkey>& keys);

// ==== reading a project back ====

struct LoadEnvironment;

// A headless engine with what the program's start gives a load beside the managers (the
// paging store the maps go to, the tables the overdraw maps are drawn with).
class HeadlessEngine {
public:
    HeadlessEngine();
    ~HeadlessEngine();
    HeadlessEngine(const HeadlessEngine&) = delete;
    HeadlessEngine& operator=(const HeadlessEngine&) = delete;
    // The project loaded as the program's File > Open does; false when it was refused.
    bool LoadProject(const std::string& path);
    KVX_WorkerManager& Managers();

private:
    std::unique_ptr<LoadEnvironment> Environment;
    std::unique_ptr<TestEngine> Engine; // after Environment: it goes first
};

// The RGB bytes (3 per texel, rows as the map keeps them) of the map named MapName in the
// saved project, loaded in a headless engine; empty when the project or the map cannot be
// read. width and height receive the map's size.
std::vector<unsigned char> ReadProjectMapBytes(const std::string& path, int& width, int& height);
inline std::vector<unsigned char> ReadProjectMapBytes(const std::string& path)
{
    int w = 0, h = 0;
    return ReadProjectMapBytes(path, w, h);
}

// The texel at (x, y) of a map's bytes as ReadProjectMapBytes gives them.
inline const unsigned char* Texel(const std::vector<unsigned char>& map, int x, int y)
{
    return &map[(size_t(y) * MapSide + size_t(x)) * 3];
}

// The soft brush tip covers its middle row at least four fifths: red over the map's
// checker, which has no red in it.
inline bool IsRed(const unsigned char* t)
{
    return t[0] >= 230 && t[1] <= 64 && t[2] <= 64;
}

// ==== the viewports on the display ====

// The canvas and the viewports of configuration 5 in root-window pixels.
struct Rect {
    int X = 0, Y = 0, Width = 0, Height = 0;
    int CentreX() const { return X + Width / 2; }
    int CentreY() const { return Y + Height / 2; }
};

Rect Canvas(const e2e::WindowInfo& frame);
// The large viewport of configuration 5 and the column of three beside it, top first.
Rect MainViewport(const e2e::WindowInfo& frame);
Rect AuxViewport(const e2e::WindowInfo& frame, int index);
// The viewport sampled on a 16 x 12 grid, row by row.
std::vector<e2e::Colour> Sample(const e2e::Screenshot& shot, const Rect& area);
// The same samples read from the display now, without a grab of the whole screen.
std::vector<e2e::Colour> Sample(e2e::Display& display, const Rect& area);
// Where Sample takes sample k of the area, in root-window pixels.
void SamplePoint(const Rect& area, int k, int& x, int& y);
// Every sample's point, in Sample's order.
std::vector<std::pair<int, int>> SamplePoints(const Rect& area);
// Grid samples (of Sample) whose colours differ by more than tolerance in a channel.
int Differing(const std::vector<e2e::Colour>& a, const std::vector<e2e::Colour>& b, int tolerance = 40);
// Samples in the figure's material colours.
int FigureSamples(const std::vector<e2e::Colour>& samples);
// The samples Differing counts, one line each: "(column, row) r g b -> r g b".
std::string DifferingSamples(const std::vector<e2e::Colour>& a, const std::vector<e2e::Colour>& b, int tolerance = 40);

// ==== the figure's morph and pictures compared ====

// The figure's morph "New Morph" as a saved project holds it, read back in a headless engine.
struct SavedMorph {
    bool Found = false;
    std::vector<float> Base, Offsets;
    std::string Pose; // the morph's pose file, as File > Export writes it
};
// The morph of the project; its pose file written to pose (and read) when one is named.
SavedMorph ReadSavedMorph(const std::string& project, const std::string& pose = "");
// The vertices the morph moves.
std::vector<int32_t> MovedVertices(const SavedMorph& saved);

// The pixels of the area that differ by more than a little, and the box around them.
struct Changes {
    int Count = 0;
    int MinX = 1 << 30, MinY = 1 << 30, MaxX = -1, MaxY = -1;
};
Changes Compare(const e2e::Screenshot& a, const e2e::Screenshot& b, const Rect& area);

} // namespace first_hour
