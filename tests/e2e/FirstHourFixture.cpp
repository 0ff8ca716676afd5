// The first hour's fixture: the figure written as OBJ text, imported and saved by the
// engine's own reader and writer; the program started on it and looked at.
//
// Map of this file:
//   the figure and its project
//   reading a project back
//   the program under test
#include "FirstHourFixture.h"

#include "core/HotkeyInfo.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/VirtualMemory.h"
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
#include "tests/support/TestEngine.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace first_hour {

namespace {
constexpr int TopBarHeight = 30, MessageAreaHeight = 100;
constexpr int SamplesX = 16, SamplesY = 12;
constexpr double Pi = 3.14159265358979323846;
} // namespace

// ==== the figure and its project ====

const unsigned char* CheckerTexel(int x, int y)
{
    return ((x / CheckerSide + y / CheckerSide) % 2 == 0) ? LightTexel : DarkTexel;
}

namespace {

// The OBJ text of the figure: positions, then texture vertices, then the two groups' faces.
std::string FigureObj()
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(5) << "mtllib figure.mtl\n";
    // Torso: rings of TorsoColumns positions from y -0.6 to 0.6, radius 0.3 (a little
    // flattened front to back); theta 0 faces +z.
    const int n = TorsoColumns;
    for (int j = 0; j <= TorsoRows; ++j)
        for (int i = 0; i < n; ++i) {
            const double theta = -Pi + 2 * Pi * i / n, y = -0.6 + 1.2 * j / TorsoRows;
            const double r = 0.3 * (1.0 - 0.15 * std::cos(Pi * j / TorsoRows * 2));
            out << "v " << r * std::sin(theta) << " " << y << " " << 0.8 * r * std::cos(theta) << "\n";
        }
    // Head: rings of HeadColumns positions between latitudes -70 and 75 degrees, radius
    // 0.18, centred 0.82 up.
    const int headBase = (TorsoRows + 1) * n;
    for (int j = 0; j <= HeadRows; ++j)
        for (int i = 0; i < HeadColumns; ++i) {
            const double lat = (-70.0 + 145.0 * j / HeadRows) * Pi / 180, phi = -Pi + 2 * Pi * i / HeadColumns;
            out << "v " << 0.18 * std::cos(lat) * std::sin(phi) << " " << 0.82 + 0.18 * std::sin(lat) << " "
                << 0.18 * std::cos(lat) * std::cos(phi) << "\n";
        }
    // Torso UVs: per ring the left island (theta -pi .. 0) then the right one (0 .. pi),
    // n / 2 + 1 texture vertices each.
    const int half = n / 2, ringUVs = 2 * (half + 1);
    for (int j = 0; j <= TorsoRows; ++j) {
        const double v = TorsoLowV + (TorsoHighV - TorsoLowV) * j / TorsoRows;
        for (int k = 0; k <= half; ++k) out << "vt " << 0.02 + (FrontSeamLeftU - 0.02) * k / half << " " << v << "\n";
        for (int k = 0; k <= half; ++k)
            out << "vt " << FrontSeamRightU + (0.98 - FrontSeamRightU) * k / half << " " << v << "\n";
    }
    const int headUVBase = (TorsoRows + 1) * ringUVs;
    for (int j = 0; j <= HeadRows; ++j)
        for (int i = 0; i <= HeadColumns; ++i)
            out << "vt " << 0.02 + 0.96 * i / HeadColumns << " " << HeadLowV + (HeadHighV - HeadLowV) * j / HeadRows
                << "\n";

    auto corner = [&](int v, int t) { out << " " << v + 1 << "/" << t + 1; };
    out << "g torso\nusemtl skin\n";
    for (int j = 0; j < TorsoRows; ++j)
        for (int i = 0; i < n; ++i) {
            const bool right = i >= half;
            const int k = right ? i - half : i, uvRow = j * ringUVs + (right ? half + 1 : 0);
            const int a = j * n + i, b = j * n + (i + 1) % n;
            out << "f";
            corner(a, uvRow + k);
            corner(b, uvRow + k + 1);
            corner(b + n, uvRow + ringUVs + k + 1);
            corner(a + n, uvRow + ringUVs + k);
            out << "\n";
        }
    out << "g head\nusemtl scalp\n";
    for (int j = 0; j < HeadRows; ++j)
        for (int i = 0; i < HeadColumns; ++i) {
            const int a = headBase + j * HeadColumns + i, b = headBase + j * HeadColumns + (i + 1) % HeadColumns;
            const int t = headUVBase + j * (HeadColumns + 1) + i;
            out << "f";
            corner(a, t);
            corner(b, t + 1);
            corner(b + HeadColumns, t + HeadColumns + 2);
            corner(a + HeadColumns, t + HeadColumns + 1);
            out << "\n";
        }
    return out.str();
}

} // namespace

void WriteFirstHourProject(const std::string& folder, const std::string& path)
{
    const std::string obj = folder + "/figure.obj";
    std::ofstream(obj) << FigureObj();
    {
        std::ofstream mtl(folder + "/figure.mtl");
        mtl << "newmtl skin\nKd " << SkinColour[0] << " " << SkinColour[1] << " " << SkinColour[2] << "\n";
        mtl << "newmtl scalp\nKd " << ScalpColour[0] << " " << ScalpColour[1] << " " << ScalpColour[2] << "\n";
    }
    TestEngine engine;
    KVX_WorkerManager& m = *engine.Managers;
    ASSERT_TRUE(m.IOManager->ImportObjectFile(obj)) << m.IOManager->LastReadError.Describe();
    KVX_Object* object = m.ObjectManager->GetCurrentObject();
    ASSERT_TRUE(object && object->Mesh);
    KVX_Mesh& mesh = *object->Mesh;

    std::vector<unsigned char> rgb(size_t(MapSide) * MapSide * 3);
    for (int y = 0; y < MapSide; ++y)
        for (int x = 0; x < MapSide; ++x)
            std::memcpy(&rgb[(size_t(y) * MapSide + size_t(x)) * 3], CheckerTexel(x, y), 3);
    auto map = std::make_unique<TWEMMaterialMapSource>();
    map->SetRGBPixels(MapSide, MapSide, rgb.data());
    map->SetName("%s", MapName);
    TWEMMaterialMapSource* added = m.MapManager->AddMap(std::move(map));
    for (const char* name : {"skin", "scalp"}) {
        TWEMMaterial* material = mesh.GetMaterialList().GetMaterial(mesh.FindMaterialIndex(name));
        ASSERT_NE(material, nullptr) << name;
        m.MapManager->AssignMapToMaterialChannel(&mesh, added, material, "Color");
    }
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        KVX_Viewport* viewport = m.ViewportManager->GetViewport(i);
        viewport->UnlockView();
        viewport->FrameView(object, 2);
        // The material colours: an idle view's picture is the software render, whose map
        // channel view draws no polygon.
        viewport->DisplayMode = 2;
    }
    ASSERT_TRUE(m.IOManager->SaveProjectFile(path, true));
}

bool WriteUserHotkeys(const std::string& userFolder, const std::vector<UserHotkey>& keys)
{
    std::FILE* file = std::fopen((userFolder + "Hotkeys.ini").c_str(), "wb");
    if (!file) return false;
    bool written = true;
    for (const UserHotkey& key : keys) {
        HotkeyInfo record(key.KeyCode, key.Modifiers, key.Command);
        record.EventCommand = key.Command;
        record.BuildDisplayText();
        written = record.SaveToStream_Text(file, true) && written;
    }
    return std::fclose(file) == 0 && written;
}

// ==== reading a project back ====

namespace {

// What the engine's start gives a load beside the managers: the paging store the maps go
// to and the tables the overdraw maps are drawn with.
struct LoadEnvironment {
    LoadEnvironment()
    {
        VirtualMemoryInit();
        if (!Div255Table) BuildBlendTables();
        if (!GammaTable) BuildGammaTable();
    }
    ~LoadEnvironment() { VirtualMemoryShutdown(); }
    LoadEnvironment(const LoadEnvironment&) = delete;
    LoadEnvironment& operator=(const LoadEnvironment&) = delete;
};

} // namespace

std::vector<unsigned char> ReadProjectMapBytes(const std::string& path, int& width, int& height)
{
    width = height = 0;
    LoadEnvironment environment;
    TestEngine engine;
    KVX_WorkerManager& m = *engine.Managers;
    if (!m.IOManager->LoadProjectFile(path)) return {};
    for (TWEMMaterialMapSource* map : m.MapManager->GetMaps()) {
        if (std::string(map->GetName()) != MapName) continue;
        const unsigned char* pixels = map->GetPixels();
        if (!pixels || map->GetBytesPerPixel() != 3) return {};
        width = map->GetWidth();
        height = map->GetHeight();
        return std::vector<unsigned char>(pixels, pixels + map->GetByteCount());
    }
    return {};
}

// ==== the program under test ====

void FirstHourTest::SetUp()
{
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::filesystem::create_directories(Home + "/project");
    ProjectPath = Home + "/project/figure.velvoraPrism";
    WriteFirstHourProject(Home + "/project", ProjectPath);
}

void FirstHourTest::TearDown()
{
    ProgramTest::TearDown();
    Program.Kill();
}

bool FirstHourTest::StartOn(const std::string& project)
{
    std::vector<std::string> argv = {VP_PROGRAM_PATH};
    if (!project.empty()) argv.push_back(project);
    return Program.Start(argv, Environment());
}

e2e::WindowInfo FirstHourTest::StartAndShow(const std::string& project)
{
    if (!StartOn(project)) return {};
    e2e::WindowInfo frame = WaitForFrame(Program, ShowBudget);
    if (!frame.Viewable || !Program.Running()) return {};
    if (!DismissSplash(frame, ShowBudget)) {
        ADD_FAILURE() << "the splash does not show, or a double click does not take it away";
        return {};
    }
    return frame;
}

Rect FirstHourTest::Canvas(const e2e::WindowInfo& frame)
{
    return {frame.X, frame.Y + TopBarHeight, frame.Width, frame.Height - TopBarHeight - MessageAreaHeight};
}

Rect FirstHourTest::MainViewport(const e2e::WindowInfo& frame)
{
    const Rect c = Canvas(frame);
    const int s = std::min(c.Width / 4, c.Height / 3) / 8 * 8;
    return {c.X + s, c.Y, (c.Width - s) / 8 * 8, c.Height};
}

Rect FirstHourTest::AuxViewport(const e2e::WindowInfo& frame, int index)
{
    const Rect c = Canvas(frame);
    const int third = c.Height / 3, s = std::min(c.Width / 4, third) / 8 * 8;
    return {c.X, c.Y + index * third, s, index == 2 ? c.Height - 2 * third : third};
}

std::vector<e2e::Colour> FirstHourTest::Sample(const e2e::Screenshot& shot, const Rect& area)
{
    std::vector<e2e::Colour> samples;
    for (int j = 0; j < SamplesY; ++j)
        for (int i = 0; i < SamplesX; ++i)
            samples.push_back(shot.At(area.X + (2 * i + 1) * area.Width / (2 * SamplesX),
                                      area.Y + (2 * j + 1) * area.Height / (2 * SamplesY)));
    return samples;
}

int FirstHourTest::Differing(const std::vector<e2e::Colour>& a, const std::vector<e2e::Colour>& b, int tolerance)
{
    int off = 0;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k)
        for (int c = 0; c < 3; ++c)
            if (std::abs(a[k][size_t(c)] - b[k][size_t(c)]) > tolerance) {
                ++off;
                break;
            }
    return off + int(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

int FirstHourTest::FigureSamples(const std::vector<e2e::Colour>& samples)
{
    // Lit material colours: the skin's orange or the scalp's blue, darker where they turn away.
    auto skin = [](const e2e::Colour& c) { return c[0] > 90 && c[0] > c[1] + 30 && c[1] > c[2] + 15; };
    auto scalp = [](const e2e::Colour& c) { return c[2] > 70 && c[2] > c[1] + 25 && c[1] > c[0] + 5; };
    int n = 0;
    for (const e2e::Colour& c : samples) n += skin(c) || scalp(c);
    return n;
}

std::string FirstHourTest::DifferingSamples(const std::vector<e2e::Colour>& a, const std::vector<e2e::Colour>& b,
                                            int tolerance)
{
    std::ostringstream out;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k)
        if (Differing({a[k]}, {b[k]}, tolerance) != 0)
            out << "(" << k % SamplesX << ", " << k / SamplesX << ") " << a[k][0] << " " << a[k][1] << " " << a[k][2]
                << " -> " << b[k][0] << " " << b[k][1] << " " << b[k][2] << "\n";
    return out.str();
}

std::vector<e2e::Colour> FirstHourTest::SettledSamples(const Rect& area, std::chrono::milliseconds timeout)
{
    // An idle view is drawn again from its render a little later: three alike grabs in a row.
    std::vector<e2e::Colour> last = Sample(X.Grab(), area), now;
    int alike = 0;
    e2e::WaitUntil(timeout, [&] {
        std::this_thread::sleep_for(400ms);
        now = Sample(X.Grab(), area);
        alike = Differing(now, last, 4) == 0 ? alike + 1 : 0;
        last = now;
        return alike >= 2;
    });
    return last;
}

std::vector<e2e::Colour> FirstHourTest::FigureSettled(const Rect& area, std::chrono::milliseconds timeout, int count)
{
    e2e::WaitUntil(timeout, [&] { return FigureSamples(Sample(X.Grab(), area)) >= count; });
    return SettledSamples(area, timeout);
}

bool FirstHourTest::CloseAnswering(const e2e::WindowInfo& frame, const std::string& keys, int& status)
{
    X.RequestClose(frame.Id);
    if (!AnswerBox("Confirm...", Program.Pid(), keys)) return false;
    return Program.WaitForExit(20s, status);
}

bool FirstHourTest::Keys(const std::string& keys)
{
    std::vector<std::string> args = {"key", "--delay", "80"};
    std::istringstream words(keys);
    for (std::string word; words >> word;) args.push_back(word);
    return e2e::Xdo(args);
}

bool FirstHourTest::TypeIntoDialog(const std::string& title, const std::string& text)
{
    e2e::WindowInfo dialog;
    if (!e2e::WaitUntil(10s, [&] { return (dialog = X.Find(title, Program.Pid())).Viewable; })) return false;
    e2e::Xdo({"mousemove", "--sync", std::to_string(dialog.X + dialog.Width / 2),
              std::to_string(dialog.Y + dialog.Height / 2)});
    std::this_thread::sleep_for(300ms);
    // The name field has the focus; what it held goes first.
    if (!Keys("ctrl+a BackSpace") || !e2e::Xdo({"type", "--delay", "20", text})) return false;
    std::this_thread::sleep_for(200ms);
    if (!Keys("Return")) return false;
    return e2e::WaitUntil(10s, [&] { return !X.Find(title, Program.Pid()).Viewable; });
}

bool FirstHourTest::Drag(int x0, int y0, int x1, int y1, int steps, const std::string& button)
{
    if (!e2e::Xdo({"mousemove", "--sync", std::to_string(x0), std::to_string(y0)})) return false;
    if (!e2e::Xdo({"mousedown", button})) return false;
    std::this_thread::sleep_for(60ms);
    for (int k = 1; k <= steps; ++k) {
        e2e::Xdo({"mousemove", "--sync", std::to_string(x0 + (x1 - x0) * k / steps),
                  std::to_string(y0 + (y1 - y0) * k / steps)});
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(60ms);
    return e2e::Xdo({"mouseup", button});
}

bool FirstHourTest::Wheel(int x, int y, bool up, int clicks)
{
    if (!e2e::Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)})) return false;
    return e2e::Xdo({"click", "--repeat", std::to_string(clicks), "--delay", "80", up ? "4" : "5"});
}

} // namespace first_hour
