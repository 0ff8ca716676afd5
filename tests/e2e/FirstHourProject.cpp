// The first hour's project: the figure written as OBJ text, imported and saved by the
// engine's own reader and writer, read back the same way; the viewports' samples.
//
// Map of this file:
//   the figure and its project
//   reading a project back
//   the viewports on the display
//   the figure's morph and pictures compared
#include "FirstHourProject.h"

#include "core/HotkeyInfo.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMList.h"
#include "gui/FrameLayout.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Union.h"
#include "tests/support/FramedProject.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <memory>
#include <sstream>

namespace first_hour {

namespace {
// The sample grid is 192 points numbered row by row, so sample k sits in column k % 16 and row k /
// 16. SamplePoint and DifferingSamples both decode k this way.
constexpr int SamplesX = 16, SamplesY = 12;
constexpr double Pi = 3.14159265358979323846;

// This process only writes and reads project files beside the program under test: a pool of
// the machine's size would keep its workers spinning after each of those small jobs.
class OneWorkerPool : public ::testing::Environment {
public:
    void SetUp() override
    {
        WEMSystem().SetThreadCount(1);
        ResetThreadCruncher(1);
    }
};

// Registering during static initialisation puts the environment in place before the tests run.
// GoogleTest takes ownership of the object, so nothing here may delete it.
const ::testing::Environment* const g_oneWorkerPool = ::testing::AddGlobalTestEnvironment(new OneWorkerPool);
} // namespace

// ==== the figure and its project ====

const unsigned char* CheckerTexel(int x, int y)
{
    // Integer division gives the square's column and row, and an even sum is light: (0, 0) is
    // light, (64, 0) dark, (64, 64) light again. The result points at one of the constant
    // three-byte colours, so callers copy from it and never free it.
    return ((x / CheckerSide + y / CheckerSide) % 2 == 0) ? LightTexel : DarkTexel;
}

namespace {

// The OBJ text of the figure: positions, then texture vertices, then the two groups' faces.
std::string FigureObj()
{
    std::ostringstream out;
    // Five fixed decimals make the left and right sides print the same digits even where the sines
    // differ in their last bits. The symmetry test looks mirror vertices up by exact coordinates
    // and relies on that.
    out << std::fixed << std::setprecision(5) << "mtllib figure.mtl\n";
    // Torso: rings of TorsoColumns positions from y -0.6 to 0.6, radius 0.3 (a little
    // flattened front to back); theta 0 faces +z.
    const int n = TorsoColumns;
    // 41 rings bound the 40 rows of quads. A ring holds 64 positions with no repeated closing one,
    // because the faces wrap from column 63 back to column 0.
    for (int j = 0; j <= TorsoRows; ++j)
        for (int i = 0; i < n; ++i) {
            const double theta = -Pi + 2 * Pi * i / n, y = -0.6 + 1.2 * j / TorsoRows;
            // The radius swells towards the middle: 0.3 * 0.85 = 0.255 at both ends (j = 0 and 40)
            // and 0.3 * 1.15 = 0.345 at j = 20.
            const double r = 0.3 * (1.0 - 0.15 * std::cos(Pi * j / TorsoRows * 2));
            out << "v " << r * std::sin(theta) << " " << y << " " << 0.8 * r * std::cos(theta) << "\n";
        }
    // Head: rings of HeadColumns positions between latitudes -70 and 75 degrees, radius
    // 0.18, centred 0.82 up.
    const int headBase = (TorsoRows + 1) * n;
    for (int j = 0; j <= HeadRows; ++j)
        for (int i = 0; i < HeadColumns; ++i) {
            // Stopping short of both poles keeps each ring's radius above zero, so no quad
            // collapses to a triangle; the band stays open at its top and bottom.
            const double lat = (-70.0 + 145.0 * j / HeadRows) * Pi / 180, phi = -Pi + 2 * Pi * i / HeadColumns;
            out << "v " << 0.18 * std::cos(lat) * std::sin(phi) << " " << 0.82 + 0.18 * std::sin(lat) << " "
                << 0.18 * std::cos(lat) * std::cos(phi) << "\n";
        }
    // Torso UVs: per ring the left island (theta -pi .. 0) then the right one (0 .. pi),
    // n / 2 + 1 texture vertices each.
    const int half = n / 2, ringUVs = 2 * (half + 1);
    for (int j = 0; j <= TorsoRows; ++j) {
        const double v = TorsoLowV + (TorsoHighV - TorsoLowV) * j / TorsoRows;
        // The front position, column 32, gets two texture vertices: this island's last at u 0.48
        // and the next island's first at u 0.52. That pair is the front seam.
        for (int k = 0; k <= half; ++k) out << "vt " << 0.02 + (FrontSeamLeftU - 0.02) * k / half << " " << v << "\n";
        for (int k = 0; k <= half; ++k)
            out << "vt " << FrontSeamRightU + (0.98 - FrontSeamRightU) * k / half << " " << v << "\n";
    }
    const int headUVBase = (TorsoRows + 1) * ringUVs;
    // A head ring has 33 texture vertices for 32 positions. The extra one, at u 0.98, closes the
    // ring on the position that starts it at u 0.02.
    for (int j = 0; j <= HeadRows; ++j)
        for (int i = 0; i <= HeadColumns; ++i)
            out << "vt " << 0.02 + 0.96 * i / HeadColumns << " " << HeadLowV + (HeadHighV - HeadLowV) * j / HeadRows
                << "\n";

    // OBJ indices count from 1, while the callers pass indices counted from 0.
    auto corner = [&](int v, int t) { out << " " << v + 1 << "/" << t + 1; };
    out << "g torso\nusemtl skin\n";
    for (int j = 0; j < TorsoRows; ++j)
        for (int i = 0; i < n; ++i) {
            // Columns 0 to 31 take the left island and 32 to 63 the right, whose texture vertices
            // start 33 further on in the ring. Column 31 therefore ends at u 0.48 and column 32
            // starts at u 0.52, though they share an edge. In column 63 the position wraps to 0
            // while the texture vertex runs on to u 0.98.
            const bool right = i >= half;
            const int k = right ? i - half : i, uvRow = j * ringUVs + (right ? half + 1 : 0);
            const int a = j * n + i, b = j * n + (i + 1) % n;
            out << "f";
            // The corners go lower left, lower right, upper right, upper left as seen from
            // outside, which is counter-clockwise, so the faces point outwards.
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
            // Texture rows are HeadColumns + 1 wide and do not wrap as the positions do, hence the
            // offsets of 33 and 34 to the ring above.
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

std::string WriteFirstHourProject(const std::string& folder, const std::string& path)
{
    const std::string obj = folder + "/figure.obj";
    // The unnamed stream closes at the end of this statement, and the block below closes the
    // material file likewise, so both are flushed to disk before the import reads them.
    std::ofstream(obj) << FigureObj();
    {
        std::ofstream mtl(folder + "/figure.mtl");
        mtl << "newmtl skin\nKd " << SkinColour[0] << " " << SkinColour[1] << " " << SkinColour[2] << "\n";
        mtl << "newmtl scalp\nKd " << ScalpColour[0] << " " << ScalpColour[1] << " " << ScalpColour[2] << "\n";
    }
    TestEngine engine;
    KVX_WorkerManager& m = *engine.Managers;
    if (!m.IOManager->ImportObjectFile(obj)) return m.IOManager->LastReadError.Describe();
    KVX_Object* object = m.ObjectManager->GetCurrentObject();
    if (!object || !object->Mesh) return "the import made no object with a mesh";

    std::vector<unsigned char> rgb(size_t(MapSide) * MapSide * 3);
    for (int y = 0; y < MapSide; ++y)
        for (int x = 0; x < MapSide; ++x)
            std::memcpy(&rgb[(size_t(y) * MapSide + size_t(x)) * 3], CheckerTexel(x, y), 3);
    return SaveFramedProject(m, *object, MapSide, rgb, MapName, {"skin", "scalp"}, path);
}

// The file name is appended to userFolder as it stands, so the folder must end with a separator.
// An existing Hotkeys.ini is replaced.
bool WriteUserHotkeys(const std::string& userFolder, const std::vector<UserHotkey>& keys)
{
    std::FILE* file = std::fopen((userFolder + "Hotkeys.ini").c_str(), "wb");
    if (!file) return false;
    bool written = true;
    for (const UserHotkey& key : keys) {
        HotkeyInfo record(key.KeyCode, key.Modifiers, key.Command);
        record.EventCommand = key.Command;
        record.AuxName01 = key.AuxName01;
        record.BuildDisplayText();
        // The save stands before && so that a failed record does not keep the later ones from
        // being written; one failure still makes the result false.
        written = record.SaveToStream_Text(file, true) && written;
    }
    // fclose comes first in the condition so that the file is closed even after a failed record.
    // Buffered output can also fail at this point, which counts as a failure too.
    return std::fclose(file) == 0 && written;
}

// ==== reading a project back ====

struct LoadEnvironment {
    LoadEnvironment()
    {
        VirtualMemoryInit();
        // The tables outlive this object and are built only when absent, so a second engine in the
        // same process reuses them. The paging store is started and shut down with each
        // environment.
        if (!Div255Table) BuildBlendTables();
        if (!GammaTable) BuildGammaTable();
    }
    ~LoadEnvironment() { VirtualMemoryShutdown(); }
    LoadEnvironment(const LoadEnvironment&) = delete;
    LoadEnvironment& operator=(const LoadEnvironment&) = delete;
};

HeadlessEngine::HeadlessEngine()
    : Environment(std::make_unique<LoadEnvironment>()), Engine(std::make_unique<TestEngine>())
{}

// Defined here because the header only forward-declares both member types, and unique_ptr needs
// the complete types to delete them.
HeadlessEngine::~HeadlessEngine() = default;

bool HeadlessEngine::LoadProject(const std::string& path)
{
    return Managers().IOManager->LoadProjectFile(path);
}

KVX_WorkerManager& HeadlessEngine::Managers()
{
    return *Engine->Managers;
}

std::vector<unsigned char> ReadProjectMapBytes(const std::string& path, int& width, int& height)
{
    // Cleared first, so a refused project, a missing map or an unsuitable format leaves 0 x 0
    // beside the empty result.
    width = height = 0;
    HeadlessEngine engine;
    if (!engine.LoadProject(path)) return {};
    for (TWEMMaterialMapSource* map : engine.Managers().MapManager->GetMaps()) {
        if (std::string(map->GetName()) != MapName) continue;
        const unsigned char* pixels = map->GetPixels();
        // Texel steps through these bytes three at a time, so a map of another pixel size is
        // treated as unreadable.
        if (!pixels || map->GetBytesPerPixel() != 3) return {};
        width = map->GetWidth();
        height = map->GetHeight();
        // The bytes are copied out because the engine holding the map is destroyed on return.
        return std::vector<unsigned char>(pixels, pixels + map->GetByteCount());
    }
    return {};
}

// ==== the viewports on the display ====

Rect Canvas(const e2e::WindowInfo& frame)
{
    // In whole rows and columns of 16 pixels, as the main frame lays it out.
    const KVX::GUI::FrameLayout l =
        KVX::GUI::ComputeFrameLayout(frame.Width, frame.Height, KVX::GUI::CollapsedMessageHeight);
    return {frame.X + l.Canvas.X, frame.Y + l.Canvas.Y, l.Canvas.Width, l.Canvas.Height};
}

Rect MainViewport(const e2e::WindowInfo& frame)
{
    const Rect c = Canvas(frame);
    // The side column's width, rounded down to a multiple of 8, must match the one in AuxViewport
    // or the two areas would overlap or leave a gap. For a 1280 x 800 canvas it is min(320, 266) =
    // 266, rounded to 264, which leaves the large viewport 1016 wide.
    const int s = std::min(c.Width / 4, c.Height / 3) / 8 * 8;
    return {c.X + s, c.Y, (c.Width - s) / 8 * 8, c.Height};
}

Rect AuxViewport(const e2e::WindowInfo& frame, int index)
{
    const Rect c = Canvas(frame);
    const int third = c.Height / 3, s = std::min(c.Width / 4, third) / 8 * 8;
    // The lowest viewport takes the rows the division by three leaves over: a height of 800 splits
    // into 266, 266 and 268. The index runs from 0 to 2.
    return {c.X, c.Y + index * third, s, index == 2 ? c.Height - 2 * third : third};
}

void SamplePoint(const Rect& area, int k, int& x, int& y)
{
    const int i = k % SamplesX, j = k / SamplesX;
    // Each point is the centre of its grid cell, so none falls on the viewport's border. In an
    // area 1016 x 800, sample 17 is column 1, row 1, at offset 3 * 1016 / 32 = 95 and 3 * 800 / 24
    // = 100.
    x = area.X + (2 * i + 1) * area.Width / (2 * SamplesX);
    y = area.Y + (2 * j + 1) * area.Height / (2 * SamplesY);
}

std::vector<e2e::Colour> Sample(const e2e::Screenshot& shot, const Rect& area)
{
    std::vector<e2e::Colour> samples;
    for (int k = 0; k < SamplesX * SamplesY; ++k) {
        int x = 0, y = 0;
        SamplePoint(area, k, x, y);
        samples.push_back(shot.At(x, y));
    }
    return samples;
}

std::vector<std::pair<int, int>> SamplePoints(const Rect& area)
{
    std::vector<std::pair<int, int>> points(SamplesX * SamplesY);
    for (int k = 0; k < SamplesX * SamplesY; ++k)
        SamplePoint(area, k, points[size_t(k)].first, points[size_t(k)].second);
    return points;
}

std::vector<e2e::Colour> Sample(e2e::Display& display, const Rect& area)
{
    // Only the requested points are grabbed, so the other overload must read exactly those. Both
    // get them from SamplePoint, which keeps them in step.
    return Sample(display.GrabPoints(SamplePoints(area)), area);
}

int Differing(const std::vector<e2e::Colour>& a, const std::vector<e2e::Colour>& b, int tolerance)
{
    int off = 0;
    // A sample counts once however many channels differ, and a difference equal to the tolerance
    // still passes. Samples without a partner count as differing, so an empty list against a full
    // grid gives 192.
    for (size_t k = 0; k < a.size() && k < b.size(); ++k)
        for (int c = 0; c < 3; ++c)
            if (std::abs(a[k][size_t(c)] - b[k][size_t(c)]) > tolerance) {
                ++off;
                break;
            }
    return off + int(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

int FigureSamples(const std::vector<e2e::Colour>& samples)
{
    // Lit material colours: the skin's orange or the scalp's blue, darker where they turn away.
    auto skin = [](const e2e::Colour& c) { return c[0] > 90 && c[0] > c[1] + 30 && c[1] > c[2] + 15; };
    // The required gaps between channels reject greys of any brightness. The full scalp colour is
    // about (64, 102, 230) and passes; at half brightness, about (32, 51, 115), it still does.
    auto scalp = [](const e2e::Colour& c) { return c[2] > 70 && c[2] > c[1] + 25 && c[1] > c[0] + 5; };
    int n = 0;
    for (const e2e::Colour& c : samples) n += skin(c) || scalp(c);
    return n;
}

std::string DifferingSamples(const std::vector<e2e::Colour>& a, const std::vector<e2e::Colour>& b, int tolerance)
{
    std::ostringstream out;
    // Each pair goes through Differing as two one-element lists, so the listing and the count
    // apply the same tolerance rule.
    for (size_t k = 0; k < a.size() && k < b.size(); ++k)
        if (Differing({a[k]}, {b[k]}, tolerance) != 0)
            out << "(" << k % SamplesX << ", " << k / SamplesX << ") " << a[k][0] << " " << a[k][1] << " " << a[k][2]
                << " -> " << b[k][0] << " " << b[k][1] << " " << b[k][2] << "\n";
    return out.str();
}

// ==== the figure's morph and pictures compared ====

SavedMorph ReadSavedMorph(const std::string& project, const std::string& pose)
{
    SavedMorph saved;
    HeadlessEngine engine;
    if (!engine.LoadProject(project)) return saved;
    KVX_WorkerManager& m = engine.Managers();
    std::unique_ptr<WEMList<KVX_MorphUnion*>> unions(m.MorphManager->CollectMorphUnions());
    KVX_MorphUnion* found = nullptr;
    for (KVX_MorphUnion* u : *unions)
        if (std::string(u->GetName()) == "New Morph") found = u;
    KVX_Object* object = m.ObjectManager->GetCurrentObject();
    // Early returns leave Found false. Exactly one member is required, and it must belong to the
    // current object's mesh, since offsets and base positions are later indexed by the same vertex
    // number.
    if (!found || !object || !object->Mesh || found->GetMemberCount() != 1) return saved;
    KVX_Mesh& mesh = *object->Mesh;
    KVX_Morph* morph = found->GetMember(0);
    if (!morph || morph->GetOwnerMeshID() != mesh.GetID()) return saved;
    KVX_VertexMap3D& offsets = morph->GetVertices();
    // Three floats per vertex, copied because the engine and its meshes are gone once this
    // function returns.
    saved.Offsets.assign(offsets.GetData(), offsets.GetData() + 3 * offsets.GetCount());
    saved.Base.assign(mesh.GetBasePositions().GetData(), mesh.GetBasePositions().GetData() + 3 * mesh.GetVCount());
    saved.Found = saved.Offsets.size() == saved.Base.size();
    if (!pose.empty()) {
        // The export call is given no morph, so the one to be written is made current first. If
        // the pose file cannot be opened afterwards, Pose stays empty.
        mesh.SetCurrentMorph(morph);
        m.IOManager->ExportMORPoseFile(pose, "Sculpted", false);
        std::ifstream in(pose);
        saved.Pose.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return saved;
}

std::vector<int32_t> MovedVertices(const SavedMorph& saved)
{
    std::vector<int32_t> moved;
    // The comparison with zero is exact, so the smallest leftover offset counts as a move; the
    // test of Ctrl+Z depends on that. The index v also addresses the vertex in Base.
    for (size_t v = 0; 3 * v < saved.Offsets.size(); ++v)
        if (saved.Offsets[3 * v] != 0.0f || saved.Offsets[3 * v + 1] != 0.0f || saved.Offsets[3 * v + 2] != 0.0f)
            moved.push_back(int32_t(v));
    return moved;
}

Changes Compare(const e2e::Screenshot& a, const e2e::Screenshot& b, const Rect& area)
{
    Changes c;
    for (int y = area.Y; y < area.Y + area.Height; ++y)
        for (int x = area.X; x < area.X + area.Width; ++x) {
            const e2e::Colour p = a.At(x, y), q = b.At(x, y);
            bool differs = false;
            // A channel may differ by up to 12 without the pixel counting as changed.
            for (size_t k = 0; k < 3; ++k) differs = differs || std::abs(p[k] - q[k]) > 12;
            if (!differs) continue;
            ++c.Count;
            // The box starts inverted, with its minimum huge and its maximum -1, so the first
            // differing pixel sets all four sides, and the bounds are inclusive. When Count is 0
            // the box is still inverted and means nothing.
            c.MinX = std::min(c.MinX, x), c.MaxX = std::max(c.MaxX, x);
            c.MinY = std::min(c.MinY, y), c.MaxY = std::max(c.MaxY, y);
        }
    return c;
}

} // namespace first_hour
