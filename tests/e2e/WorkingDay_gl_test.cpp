// A user's working day on the real program, one start for the whole day and nothing typed
// into a hotkeys file: every step goes through the menu frame's pages and the program's
// dialogs. The sample OBJ imported at a typed scale gets a new colour map from the new-map
// page, is painted with a brush tuned on the tool page and layered on the layer page; the
// first hour's figure is opened from the File menu, a morph sculpted with a chisel, dialled
// on the morph page and undone, and the sculpted OBJ exported and imported into a new
// project. Saved projects and written files are read back with the engine after each group
// of steps. The steps are tests of one suite, in order, sharing the program: after a failed
// step the rest of the day is skipped. A failing step leaves its screenshot and the
// program's log in tests/e2e/e2e/WorkingDay/.
//
// Map of this file:
//   reading back
//   fixture
//   the day
#include "MenuFramePages.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/brushes/KernelReference.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

namespace {

using namespace first_hour;
namespace fs = std::filesystem;

const std::string SampleOBJ = std::string(VP_TEST_DATA_DIR) + "/golden/scene.obj";
constexpr const char* DayMap = "day.png";
constexpr int DayMapSide = 256;
// The sample's material the day map goes on.
constexpr const char* DayMaterial = "skin";
// The import's "Scale Object", in percent.
constexpr int ImportScale = 400;
// The OBJ format's place in the export page's "Type" list.
constexpr int ObjFormat = 1;
const e2e::Colour Red = {255, 0, 0}, Green = {0, 255, 0};
// The brush Size the day types, in percent of the viewport's width.
constexpr int DaySize = 12;
// The heights, as fractions of the main viewport, of the day's strokes.
constexpr double StrokeRow[] = {0.3, 0.4, 0.5};

// ==== reading back ====

// ---- where a stroke went on the map ----

// A drag of the pointer over the main viewport, in its pixels (x right, y down from its top
// left corner), and the radius of the brush tip it carried.
struct StrokePath {
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0, Radius = 0;
};

// The drag between two screen points {x0, y0, x1, y1} over main, with the tip of a brush
// of that Size (a fraction of the viewport's width across).
StrokePath PathOf(const Rect& main, const std::array<int, 4>& ends, double size)
{
    return {double(ends[0] - main.X), double(ends[1] - main.Y), double(ends[2] - main.X), double(ends[3] - main.Y),
            main.Width * size / 2};
}

// Each texel's place in the main viewport, in its pixels. The sample sheet's texture
// coordinates are an affine image of its x and y, and the main viewport looks at it along z
// without perspective: one affine map of a texel's centre gives the place where the stroke's
// triangles carry it to the stroke mask.
struct TexelPlaces {
    bool Found = false;
    int Side = 0;
    double X[3] = {}, Y[3] = {}; // x = X[0] + X[1] (c + 0.5) + X[2] (r + 0.5), y alike
    // 1 where polygons of the painted material hold the texel's whole square.
    std::vector<unsigned char> Held;
    std::pair<double, double> At(int c, int r) const
    {
        const double u = c + 0.5, v = r + 0.5;
        return {X[0] + X[1] * u + X[2] * v, Y[0] + Y[1] * u + Y[2] * v};
    }
};

// Whether point (u, v) lies in the convex polygon of the texture points, edges included.
bool InsideConvex(const std::vector<std::pair<double, double>>& corners, double u, double v)
{
    int sign = 0;
    for (size_t k = 0; k < corners.size(); ++k) {
        const auto [au, av] = corners[k];
        const auto [bu, bv] = corners[(k + 1) % corners.size()];
        const double cross = (bu - au) * (v - av) - (bv - av) * (u - au);
        if (std::fabs(cross) < 1e-12) continue;
        const int s = cross > 0 ? 1 : -1;
        if (sign && s != sign) return false;
        sign = s;
    }
    return true;
}

// The places of a side x side map's texels from the loaded project's one mesh and main
// viewport, seen at the size of main; the material's polygons hold the painted texels.
TexelPlaces PlacesOfTexels(KVX_WorkerManager& m, const Rect& main, int side, const std::string& material)
{
    TexelPlaces places;
    std::deque<KVX_Object*> objects;
    m.ObjectManager->GetObjects(objects, 0);
    if (objects.size() != 1 || !objects[0]->Mesh) {
        ADD_FAILURE() << "the project holds not one mesh";
        return places;
    }
    const KVX_Mesh& mesh = *objects[0]->Mesh;
    const float* uv = mesh.GetTextureCoordinates().GetData();
    const float* xyz = mesh.GetBasePositions().GetData();
    // x and y as affine functions of u and v, from the first polygon's first three corners.
    const TWEMPolygon& first = mesh.GetPolygon(0);
    double u[3], v[3], x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        const auto t = size_t(first.Corners[k].TVertex), p = size_t(mesh.CornerVertex(first, k));
        u[k] = uv[2 * t], v[k] = uv[2 * t + 1], x[k] = xyz[3 * p], y[k] = xyz[3 * p + 1];
    }
    const double det = (u[1] - u[0]) * (v[2] - v[0]) - (u[2] - u[0]) * (v[1] - v[0]);
    const auto fit = [&](const double* f, double out[3]) {
        out[1] = ((f[1] - f[0]) * (v[2] - v[0]) - (f[2] - f[0]) * (v[1] - v[0])) / det;
        out[2] = ((u[1] - u[0]) * (f[2] - f[0]) - (u[2] - u[0]) * (f[1] - f[0])) / det;
        out[0] = f[0] - out[1] * u[0] - out[2] * v[0];
    };
    double ax[3], ay[3];
    fit(x, ax), fit(y, ay);
    int off = 0;
    places.Held.assign(size_t(side) * size_t(side), 0);
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        const TWEMPolygon& polygon = mesh.GetPolygon(p);
        std::vector<std::pair<double, double>> corners;
        for (int32_t c = 0; c < polygon.CornerCount; ++c) {
            const auto t = size_t(polygon.Corners[c].TVertex), q = size_t(mesh.CornerVertex(polygon, c));
            off += std::fabs(ax[0] + ax[1] * uv[2 * t] + ax[2] * uv[2 * t + 1] - xyz[3 * q]) > 1e-4 ||
                   std::fabs(ay[0] + ay[1] * uv[2 * t] + ay[2] * uv[2 * t + 1] - xyz[3 * q + 1]) > 1e-4;
            corners.emplace_back(uv[2 * t] * side, uv[2 * t + 1] * side);
        }
        const TWEMMaterial* owner = mesh.GetMaterial(polygon.MaterialIndex);
        if (!owner || material != owner->GetName()) continue;
        double lo[2] = {double(side), double(side)}, hi[2] = {0, 0};
        for (const auto& [cu, cv] : corners) {
            lo[0] = std::min(lo[0], cu), lo[1] = std::min(lo[1], cv);
            hi[0] = std::max(hi[0], cu), hi[1] = std::max(hi[1], cv);
        }
        for (int r = std::max(int(lo[1]), 0); r < std::min(int(hi[1]) + 1, side); ++r)
            for (int c = std::max(int(lo[0]), 0); c < std::min(int(hi[0]) + 1, side); ++c)
                if (InsideConvex(corners, c, r) && InsideConvex(corners, c + 1, r) && InsideConvex(corners, c, r + 1) &&
                    InsideConvex(corners, c + 1, r + 1))
                    places.Held[size_t(r) * size_t(side) + size_t(c)] = 1;
    }
    KVX_Viewport* view = m.ViewportManager->GetViewport(0);
    view->SetViewportRect(0, 0, main.Width, main.Height);
    view->SetupProjection(mesh.BaseBoxMin, mesh.BaseBoxMax);
    const float* w = view->ModelViewProjection.m;
    if (off || w[3] != 0.0f || w[7] != 0.0f || std::fabs(w[8]) > 1e-6f || std::fabs(w[9]) > 1e-6f) {
        ADD_FAILURE() << "the sheet's texels do not lie on the view as one affine map: " << off
                      << " corners off it, depth weighs " << w[8] << ", " << w[9];
        return places;
    }
    // X = x w0 + y w4 + w12 and Y = x w1 + y w5 + w13 give the pixel ((X + 1) / 2 W, (1 - Y) / 2 H).
    const double halfWidth = main.Width / 2.0, halfHeight = main.Height / 2.0;
    places.X[0] = (ax[0] * w[0] + ay[0] * w[4] + w[12] + 1.0) * halfWidth;
    places.Y[0] = (1.0 - ax[0] * w[1] - ay[0] * w[5] - w[13]) * halfHeight;
    for (int k = 1; k < 3; ++k) {
        places.X[k] = (ax[k] * w[0] + ay[k] * w[4]) / side * halfWidth;
        places.Y[k] = -(ax[k] * w[1] + ay[k] * w[5]) / side * halfHeight;
    }
    places.Side = side;
    places.Found = true;
    return places;
}

// A saved project as the test checks it: the day map's bytes by layer, bottom first, the
// box of its one mesh's base positions and, when asked for, its texels' places.
struct SavedDay {
    std::string Path;
    bool Loaded = false;
    int Width = 0, Height = 0, Channels = 0;
    std::vector<unsigned char> Composite; // what the map shows
    std::vector<std::string> Layers;
    std::map<std::string, std::vector<unsigned char>> LayerBytes;
    int Vertices = 0;
    float BoxMin[3] = {}, BoxMax[3] = {};
    TexelPlaces Places;
};

// The project read back; with a main viewport, the map's texels placed on it.
SavedDay ReadDay(const std::string& path, const Rect& main = {})
{
    SavedDay s;
    s.Path = path;
    HeadlessEngine engine;
    if (!engine.LoadProject(path)) return s;
    s.Loaded = true;
    KVX_WorkerManager& m = engine.Managers();
    std::deque<KVX_Object*> objects;
    m.ObjectManager->GetObjects(objects, 0);
    if (objects.size() == 1 && objects[0]->Mesh) {
        const KVX_Mesh& mesh = *objects[0]->Mesh;
        const float* p = mesh.GetBasePositions().GetData();
        s.Vertices = mesh.GetVCount();
        for (int a = 0; a < 3; ++a) s.BoxMin[a] = 1e30f, s.BoxMax[a] = -1e30f;
        for (int32_t v = 0; p && v < s.Vertices; ++v)
            for (int a = 0; a < 3; ++a)
                s.BoxMin[a] = std::min(s.BoxMin[a], p[3 * v + a]), s.BoxMax[a] = std::max(s.BoxMax[a], p[3 * v + a]);
    }
    for (TWEMMaterialMapSource* map : m.MapManager->GetMaps()) {
        if (std::string(map->GetName()) != DayMap) continue;
        s.Width = map->GetWidth(), s.Height = map->GetHeight();
        s.Channels = map->GetBytesPerPixel();
        if (map->GetPixels()) s.Composite.assign(map->GetPixels(), map->GetPixels() + map->GetByteCount());
        for (KVX_Thingy* member : m.MapManager->GetLayerStack()->GetMembers()) {
            auto* layer = dynamic_cast<KVX_LayerDefinition*>(member);
            if (!layer) continue;
            s.Layers.push_back(layer->GetName());
            TWEMMaterialMapSource* image = map->GetLayerImage(layer, false);
            if (image && image->GetPixels())
                s.LayerBytes[layer->GetName()].assign(image->GetPixels(), image->GetPixels() + image->GetByteCount());
        }
    }
    if (main.Width > 0 && s.Width > 0) s.Places = PlacesOfTexels(m, main, s.Width, DayMaterial);
    return s;
}

// Texels within a few steps of the colour, in RGB(A) bytes of the given channel count.
int TexelsOf(const std::vector<unsigned char>& bytes, int channels, const e2e::Colour& colour)
{
    int n = 0;
    for (size_t i = 0; i + channels <= bytes.size(); i += channels)
        if (std::abs(bytes[i] - colour[0]) <= 8 && std::abs(bytes[i + 1] - colour[1]) <= 8 &&
            std::abs(bytes[i + 2] - colour[2]) <= 8)
            ++n;
    return n;
}

using kernel_reference::Colour;

Colour TexelAt(const SavedDay& d, int x, int y)
{
    const unsigned char* p = &d.Composite[(size_t(y) * size_t(d.Width) + size_t(x)) * size_t(d.Channels)];
    return {p[0], p[1], p[2]};
}

// Where a texel lies under the stroke's mask. The mask is the sum of the tip's dabs along
// the path: nothing beyond the tip's radius of it (and a few pixels more, where the dabs'
// squares and the texels' samples fall on the pixel grid), and saturated within half the
// radius of it, away from its ends, where many dabs overlap.
enum class UnderTheTip { Outside, Rim, Core };
UnderTheTip Under(const TexelPlaces& places, const StrokePath& s, int c, int r)
{
    constexpr double GridSlack = 4.0;
    const auto [x, y] = places.At(c, r);
    const double dx = s.X1 - s.X0, dy = s.Y1 - s.Y0, length = std::hypot(dx, dy);
    const double along = ((x - s.X0) * dx + (y - s.Y0) * dy) / length;
    const double across = std::fabs((y - s.Y0) * dx - (x - s.X0) * dy) / length;
    const double reach = along < 0        ? std::hypot(along, across)
                         : along > length ? std::hypot(along - length, across)
                                          : across;
    if (reach > s.Radius + GridSlack) return UnderTheTip::Outside;
    const bool core = across <= s.Radius / 2 && along >= s.Radius && along <= length - s.Radius;
    return core && places.Held[size_t(r) * size_t(places.Side) + size_t(c)] ? UnderTheTip::Core : UnderTheTip::Rim;
}

// What a stroke did to the map against its mask: texels changed outside it, texels whose
// bytes its kernel cannot give, and the texels of its core.
struct MaskCheck {
    int Outside = 0, Unexplained = 0, Core = 0;
};

// The map before and after one stroke along path, against its mask. With a target (the
// kernel's result at full alpha for the bytes before, for a source byte delta from the
// brush's: its float colour is interpolated over the stroke's triangles), a rim texel must
// be that target laid over its bytes at some stroke alpha up to the strength's, a core texel
// at the strength's alpha itself (or one less: the corners' alphas, interpolated, may round
// down). The first few of each kind are reported.
MaskCheck AgainstTheMask(const SavedDay& before, const SavedDay& after, const StrokePath& path, int strength,
                         const std::function<Colour(const Colour&, int delta)>& target = {})
{
    MaskCheck check;
    const TexelPlaces& places = after.Places;
    if (!places.Found || before.Composite.size() != after.Composite.size() || after.Width != places.Side) {
        ADD_FAILURE() << "no map and places to check the stroke against";
        return check;
    }
    const auto explained = [&](const Colour& b, const Colour& a, int lowest, int highest) {
        for (int delta = -1; delta <= 1; ++delta) {
            const Colour t = target(b, delta);
            for (int alpha = lowest; alpha <= highest; ++alpha)
                if (kernel_reference::Faded(b, t, alpha) == a) return true;
        }
        return false;
    };
    for (int r = 0; r < after.Height; ++r)
        for (int c = 0; c < after.Width; ++c) {
            const Colour b = TexelAt(before, c, r), a = TexelAt(after, c, r);
            const UnderTheTip under = Under(places, path, c, r);
            const auto report = [&](int& count, const char* what) {
                if (count++ < 5)
                    ADD_FAILURE() << what << " texel " << c << ", " << r << ": " << int(b[0]) << " " << int(b[1]) << " "
                                  << int(b[2]) << " -> " << int(a[0]) << " " << int(a[1]) << " " << int(a[2]);
            };
            check.Core += under == UnderTheTip::Core;
            if (under == UnderTheTip::Outside) {
                if (a != b) report(check.Outside, "outside the stroke, changed");
            } else if (target && under == UnderTheTip::Core) {
                if (!explained(b, a, strength - 1, strength))
                    report(check.Unexplained, "in the stroke's core, not at its strength,");
            } else if (target && a != b && !explained(b, a, 1, strength)) {
                report(check.Unexplained, "under the stroke's rim, beyond its strength,");
            }
        }
    return check;
}

// The saved project's one object's mesh, handed to check.
void ReadMesh(const std::string& path, const std::function<void(const KVX_Mesh&)>& check)
{
    HeadlessEngine engine;
    ASSERT_TRUE(engine.LoadProject(path)) << path << " does not open";
    std::deque<KVX_Object*> objects;
    engine.Managers().ObjectManager->GetObjects(objects, 0);
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_TRUE(objects[0]->Mesh);
    check(*objects[0]->Mesh);
}

// The vertex lines of an OBJ file.
std::vector<std::string> ObjVertices(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream text(e2e::ReadFile(path));
    for (std::string line; std::getline(text, line);)
        if (line.rfind("v ", 0) == 0) lines.push_back(line);
    return lines;
}

// The height of the run of pixels at column x around y that turned red between the shots.
int RedRows(const e2e::Screenshot& before, const e2e::Screenshot& after, int x, int y, int reach)
{
    int top = y + 1, bottom = y;
    for (int r = y - reach; r <= y + reach; ++r) {
        const e2e::Colour a = after.At(x, r), b = before.At(x, r);
        if (a[0] > 180 && a[1] < 90 && a[2] < 90 && b != a) top = std::min(top, r), bottom = std::max(bottom, r);
    }
    return bottom - top + 1;
}

// ==== fixture ====

// What the day's steps hand on to the next: the program and where things are.
struct Day {
    e2e::Child Program;
    bool Started = false, Broken = false;
    e2e::WindowInfo Frame;
    Rect Main;
    std::string DayPath;
    long ResidentAfterFirst = 0, ResidentAfterSixth = 0, MapBytes = 0;
    // The project step 1 saved: the day map before any stroke.
    SavedDay Blank;
    // The layers of step 3: the map's first one, the painted one, the view and the saved
    // project before it was hidden.
    std::string BaseLayer, PaintedLayer;
    std::vector<e2e::Colour> BeforeGreen;
    std::map<std::string, std::vector<unsigned char>> LayeredBytes;
    // The figure of step 5 before and after the chisel.
    e2e::Screenshot First, Sculpted;
};
Day& TheDay()
{
    static Day day;
    return day;
}

// The resident set of the process in KiB, from its status file; 0 when it is gone.
long ResidentKiB(pid_t pid)
{
    std::istringstream status(e2e::ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

class WorkingDay : public MenuFrameTest {
protected:
    static void TearDownTestSuite() { TheDay().Program.Kill(); }
    std::string HomeName() const override { return "WorkingDay"; }
    bool FreshHome() const override { return !TheDay().Started; }
    // Freed blocks the address sanitizer holds back are resident too: kept few, the memory
    // step 9 reads is the program's own.
    std::vector<std::string> Environment() const override
    {
        std::vector<std::string> env = MenuFrameTest::Environment();
        for (std::string& word : env)
            if (word.rfind("ASAN_OPTIONS=", 0) == 0)
                word += ":quarantine_size_mb=16:thread_local_quarantine_size_kb=256";
        return env;
    }

    void SetUp() override
    {
        FirstHourTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Day& day = TheDay();
        if (day.Broken) GTEST_SKIP() << "an earlier step of the day failed";
        if (!day.Started) {
            // An opaque menu frame: its pixels are its own colours.
            std::ofstream(SettingsPath(), std::ios::app) << "semiTransparentMenu\t0\n";
            day.DayPath = Home + "/project/day.velvoraPrism";
            day.Started = true;
        }
        Program.Swap(day.Program);
        Joined = true;
        Frame = day.Frame, Main = day.Main, DayPath = day.DayPath;
    }
    // A failed step ends the day with its screenshot; a passed one hands the program on.
    void TearDown() override
    {
        Day& day = TheDay();
        if (HasFailure() || !Joined) {
            day.Broken = day.Broken || Joined;
        } else {
            day.Program.Swap(Program);
            day.Frame = Frame, day.Main = Main, day.DayPath = DayPath;
        }
        FirstHourTest::TearDown();
    }
    // The program runs and its frame shows: a step can begin.
    void ExpectRunning()
    {
        ASSERT_TRUE(Program.Running()) << "the program ended before this step";
        ASSERT_TRUE(Frame.Viewable);
    }

    // File > "Save Project As..." with the path typed the first time, "Save Project" after:
    // the project read back once the file changed.
    SavedDay Save()
    {
        if (!Menu().Viewable) EXPECT_TRUE(ShowMenu(Frame));
        const bool first = !fs::exists(DayPath);
        const auto before = first ? fs::file_time_type{} : fs::last_write_time(DayPath);
        std::this_thread::sleep_for(20ms);
        ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "Save Project As...");
        const auto saved = [&] { return fs::exists(DayPath) && fs::last_write_time(DayPath) != before; };
        if (first) {
            EXPECT_TRUE(Choose("FileMenuPanel", "Save Project As..."));
            EXPECT_TRUE(TypeIntoDialog("Save", DayPath)) << "no save dialog took the path";
        }
        // A click may meet the hint of the entry the pointer comes from: again, until saved.
        for (int attempt = 0; !first && attempt < 3 && !saved(); ++attempt)
            EXPECT_TRUE(Choose("FileMenuPanel", "Save Project") && e2e::WaitUntil(5s, saved) || attempt < 2);
        EXPECT_TRUE(e2e::WaitUntil(20s, saved)) << "the project was not saved";
        return ReadDay(DayPath, Main);
    }
    // A horizontal stroke across the main viewport at height fraction f of it, the menu
    // frame hidden first; the stroke's paint is in the map once the view settles.
    void Stroke(double f, double reach = 0.25)
    {
        if (Menu().Viewable) ASSERT_TRUE(HideMenu());
        const auto [x0, y0, x1, y1] = AcrossEnds(f, reach);
        ASSERT_TRUE(Drag(x0, y0, x1, y1, 24));
        SettledSamples(Main, 10s);
    }
    // Where Stroke(f, reach) presses and releases: {x0, y0, x1, y1}.
    std::array<int, 4> AcrossEnds(double f, double reach = 0.25) const
    {
        const int y = Main.Y + int(Main.Height * f), w = int(Main.Width * reach);
        return {Main.CentreX() - w, y, Main.CentreX() + w, y};
    }
    // The page of the tree's item, its wanted control; a click on the item when the page
    // does not show already (a click on the selected item builds no new page).
    e2e::Control ItemPage(const std::string& item, const std::string& page, const std::string& wanted,
                          const std::string& kind)
    {
        const std::vector<e2e::Control> newest = Log().Newest();
        const e2e::Control* shown = e2e::FindControl(newest, page, wanted, kind);
        if (shown && e2e::FindControl(newest, page, item, "label")) return *shown;
        return ClickAndWait(Item(item), page, wanted, kind);
    }
    // The tree's layer page of that layer: the state picked from its "State" list.
    void SetLayerState(const std::string& layer, int state, const std::string& text)
    {
        if (!Menu().Viewable) {
            ASSERT_TRUE(ShowMenu(Frame));
        }
        ChooseAndWait("MenuFrame", "Manager", "ManagerTreePanel", "Image Map Layers", "item");
        if (!e2e::FindControl(Log().Newest(), "ManagerTreePanel", layer, "item")) Open("Image Map Layers", layer);
        const e2e::Control choice = ItemPage(layer, "ImageMapLayerPanel", "State", "choice");
        ASSERT_FALSE(choice.Page.empty());
        PickFromChoice(choice, state, text);
    }

    // The main viewport's samples with the pointer over the lowest small viewport, so that
    // no tool outline shows (a window that closed may leave the pointer anywhere over the
    // main one), once they settled; then its picture.
    std::vector<e2e::Colour> ParkedSamples()
    {
        const Rect aux = AuxViewport(Frame, 2);
        e2e::Xdo({"mousemove", "--sync", std::to_string(aux.CentreX()), std::to_string(aux.CentreY())});
        return SettledSamples(Main, 20s);
    }
    e2e::Screenshot Parked()
    {
        ParkedSamples();
        return X.Grab();
    }
    // File > Export... as OBJ into path.
    void ExportOBJ(const std::string& path)
    {
        if (!Menu().Viewable) {
            ASSERT_TRUE(ShowMenu(Frame));
        }
        ASSERT_FALSE(ExportPage(ObjFormat, "ExportPanel_OBJ", "Export groups").Page.empty());
        ASSERT_TRUE(Choose("ExportPanel_OBJ", "OK"));
        ASSERT_TRUE(TypeIntoDialog("Save", path)) << "no save dialog for the OBJ file";
        ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(path) && fs::file_size(path) > 0; }));
        if (!Menu().Viewable) {
            ASSERT_TRUE(ShowMenu(Frame));
        }
    }

    // A stroke down the main viewport at width fraction fx from its centre, across both
    // bands, a key held through it; the view settled after.
    void StrokeDown(double fx, const std::string& held = "")
    {
        if (Menu().Viewable) ASSERT_TRUE(HideMenu());
        const auto [x0, y0, x1, y1] = DownEnds(fx);
        if (!held.empty()) ASSERT_TRUE(e2e::Xdo({"keydown", held}));
        const bool dragged = Drag(x0, y0, x1, y1, 24);
        if (!held.empty()) ASSERT_TRUE(e2e::Xdo({"keyup", held}));
        ASSERT_TRUE(dragged);
        SettledSamples(Main, 10s);
    }
    // Where StrokeDown(fx) presses and releases: {x0, y0, x1, y1}.
    std::array<int, 4> DownEnds(double fx) const
    {
        const int x = Main.CentreX() + int(Main.Width * fx);
        return {x, Main.Y + int(Main.Height * 0.22), x, Main.Y + int(Main.Height * 0.48)};
    }
    // The tool page's spin of that name as a fraction: its percent over 100; 0 without it.
    double PageFraction(const std::string& name)
    {
        const std::string value = Newest("ToolPanel", name, "spin").Value;
        double percent = 0;
        std::from_chars(value.data(), value.data() + value.size(), percent);
        return percent / 100;
    }
    // The stroke alpha of the tool's full strength, as the kernels take its Strength.
    int StrengthAlpha()
    {
        const float v = float(PageFraction("Strength")) * 255.0f;
        return v >= 255.0f ? 255 : v > 0.0f ? int(v) : 0;
    }
    // The tool's Strength typed on its page, in percent; the page built again shows it.
    void TypeStrength(const std::string& tool, int percent)
    {
        ASSERT_TRUE(TypeInto(Newest("ToolPanel", "Strength", "spin"), std::to_string(percent)));
        const e2e::Control kept = ChooseAndWait("ToolListPanel", tool, "ToolPanel", "Strength", "spin");
        ASSERT_EQ(kept.Value, std::to_string(percent)) << "the typed Strength did not stay";
    }
    // A tool of the Paint Tools list from its page, the item of its "Type" list picked.
    void ChooseToolType(const std::string& tool, int item, const std::string& text)
    {
        if (!Menu().Viewable) {
            ASSERT_TRUE(ShowMenu(Frame));
        }
        ChooseAndWait("MenuFrame", "Paint Tools", "ToolListPanel", tool);
        const e2e::Control type = ChooseAndWait("ToolListPanel", tool, "ToolPanel", "Type", "choice");
        ASSERT_FALSE(type.Page.empty()) << tool << " shows no Type";
        if (type.Value != text) ASSERT_EQ(PickFromChoice(type, item, text).Value, text);
    }

    e2e::WindowInfo Frame;
    Rect Main;
    e2e::Control Unused;
    std::string DayPath;
    bool Joined = false;

    // The day map's page, chosen on its tree item: how many pixels of its thumbnail are
    // red, or -1 without one.
    int RedInThumbnail()
    {
        if (!Menu().Viewable && !ShowMenu(Frame)) return -1;
        ChooseAndWait("MenuFrame", "Manager", "ManagerTreePanel", "Image Maps", "item");
        if (!e2e::FindControl(Log().Newest(), "ManagerTreePanel", DayMap, "item")) Open("Image Maps", DayMap);
        const size_t blocks = Log().Blocks();
        e2e::Control image;
        if (!Select(DayMap) || !Log().WaitFor("ImageMapPanel", "", image, ShowBudget, blocks, "image")) return -1;
        WaitUntilStill(Menu(), 10s);
        EXPECT_GE(std::min(image.Width, image.Height), 64)
            << "the thumbnail is " << image.Width << " x " << image.Height;
        const e2e::Screenshot shot = X.GrabArea(image.X, image.Y, image.Width, image.Height);
        int red = 0;
        for (int y = image.Y; y < image.Y + image.Height; ++y)
            for (int x = image.X; x < image.X + image.Width; ++x) {
                const auto [r, g, b] = shot.At(x, y);
                red += r >= 160 && r - std::max(g, b) >= 100;
            }
        return red;
    }

    // Manager > Morphs > "Create New Morph...", until the tree lists "New Morph".
    void CreateMorph()
    {
        ChooseAndWait("MenuFrame", "Manager", "ManagerTreePanel", "Morphs", "item");
        ClickAndWait(Item("Morphs"), "MorphPanel", "Create New Morph...");
        // Only a block after the press counts: an earlier project's tree may have listed one.
        const size_t blocks = Log().Blocks();
        ASSERT_TRUE(Choose("MorphPanel", "Create New Morph..."));
        ASSERT_TRUE(Log().WaitFor("ManagerTreePanel", "New Morph", Unused, ShowBudget, blocks, "item") ||
                    !Open("Morphs", "New Morph").Page.empty())
            << "the tree lists no new morph";
    }
};

// ==== the day ====

TEST_F(WorkingDay, Step1ImportsTheSampleAndGivesItANewMap)
{
    ASSERT_FALSE(Program.Running()) << "the day starts the program once";
    Frame = StartAndShow("");
    ASSERT_TRUE(Frame.Viewable) << "no frame";
    Main = MainViewport(Frame);
    ASSERT_TRUE(ShowMenu(Frame)) << "Space did not show the menu frame";

    // 1. The sample OBJ at 400 percent, a new map of a typed size for it, its thumbnail in
    // the tree, the map on the sample's colour channel.
    e2e::Control scale = ImportPage(SampleOBJ, "Scale Object", "spin");
    ASSERT_TRUE(TypeInto(scale, std::to_string(ImportScale)));
    ASSERT_TRUE(Choose("ImportPanel_OBJ", "Center Object"));
    ChooseAndWait("ImportPanel_OBJ", "OK", "ObjectPanel", "scene.obj");
    e2e::Control create = ClickAndWait(Item("Image Maps"), "ImageMapPanel", "Create New Map...", "link");
    const e2e::Control name = ClickAndWait(create, "ResizeImageMapPanel", "Name", "field");
    ASSERT_TRUE(TypeText(name, DayMap));
    ASSERT_TRUE(TypeText(Newest("ResizeImageMapPanel", "Width", "spin"), std::to_string(DayMapSide)));
    ASSERT_TRUE(TypeText(Newest("ResizeImageMapPanel", "Height", "spin"), std::to_string(DayMapSide)));
    ClickAndWait(Newest("ResizeImageMapPanel", "OK", "button"), "ManagerTreePanel", "Image Maps", "item");
    Open("Image Maps", DayMap);
    EXPECT_EQ(RedInThumbnail(), 0) << "the new map's page shows no thumbnail, or one with red";
    Open("Materials", DayMaterial);
    const e2e::Control color = Open(DayMaterial, "Color");
    const e2e::Control map = ClickAndWait(color, "MaterialChannelPanel", "Map", "choice");
    // "<NONE>", then the maps in tree order.
    ASSERT_TRUE(ChooseFromList(map, 1));
    EXPECT_TRUE(e2e::WaitUntil(ShowBudget, [&] { return LogHas("Applied the map \"day.png\" to the \"Color\""); }))
        << "the channel did not take the new map";
    TheDay().ResidentAfterFirst = ResidentKiB(Program.Pid());

    // The sheet as saved: the sample's box, centred and scaled by the typed percent.
    const SavedDay imported = Save();
    ASSERT_TRUE(imported.Loaded);
    const std::vector<std::string> sample = ObjVertices(SampleOBJ);
    EXPECT_EQ(imported.Vertices, int(sample.size()));
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (const std::string& line : sample) {
        std::istringstream words(line.substr(2));
        for (int a = 0; a < 3; ++a) {
            float x = 0;
            words >> x;
            low[a] = std::min(low[a], x), high[a] = std::max(high[a], x);
        }
    }
    for (int a = 0; a < 3; ++a) {
        const float centre = (low[a] + high[a]) / 2, factor = ImportScale / 100.0f;
        EXPECT_NEAR(imported.BoxMin[a], (low[a] - centre) * factor, 1e-4f) << "axis " << a;
        EXPECT_NEAR(imported.BoxMax[a], (high[a] - centre) * factor, 1e-4f) << "axis " << a;
    }
    TheDay().Blank = imported;
    if (!Menu().Viewable) {
        ASSERT_TRUE(ShowMenu(Frame));
    }
}

TEST_F(WorkingDay, Step2PaintsWithABrushTunedOnTheToolPage)
{
    ASSERT_NO_FATAL_FAILURE(ExpectRunning());
    // 2. The paint brush from the tool pages, Size and Strength typed, red from the Brush
    // Tip page's colour button; the tip under the pointer as wide as the stroke it paints.
    ChooseAndWait("MenuFrame", "Paint Tools", "ToolListPanel", "Paint Brush");
    e2e::Control size = ChooseAndWait("ToolListPanel", "Paint Brush", "ToolPanel", "Size", "spin");
    ASSERT_TRUE(TypeInto(size, std::to_string(DaySize)));
    size = ChooseAndWait("ToolListPanel", "Paint Brush", "ToolPanel", "Strength", "spin");
    EXPECT_EQ(Newest("ToolPanel", "Size", "spin").Value, std::to_string(DaySize)) << "the typed Size did not stay";
    ASSERT_TRUE(TypeInto(Newest("ToolPanel", "Strength", "spin"), "100"));
    const e2e::Control primary =
        ChooseAndWait("MenuFrame", "Brush Tip", "BrushControlPanel", "Primary Color", "swatch");
    ASSERT_TRUE(e2e::ClickControl(primary));
    ASSERT_TRUE(ChooseColour("#FF0000")) << "the colour button opened no dialog that took red";
    ASSERT_TRUE(HideMenu());
    const int px = Main.CentreX() - Main.Width / 8, py = Main.Y + int(Main.Height * StrokeRow[0]);
    const int tip = TipWidth(Frame, px, py, Main.Height / 6);
    const e2e::Screenshot unpainted = X.Grab();
    Stroke(StrokeRow[0]);
    const e2e::Screenshot stroked = X.Grab();
    const int band = RedRows(unpainted, stroked, px, py, Main.Height / 6);
    EXPECT_GT(tip, 6);
    EXPECT_GE(band, tip / 3) << "the stroke is narrower than its tip: " << band << " against " << tip;
    EXPECT_LE(band, tip * 6 / 5) << "the stroke is wider than its tip: " << band << " against " << tip;
    const SavedDay painted = Save();
    ASSERT_TRUE(painted.Loaded);
    EXPECT_EQ(painted.Width, DayMapSide);
    EXPECT_EQ(painted.Height, DayMapSide);
    EXPECT_GT(TexelsOf(painted.Composite, painted.Channels, Red), 0) << "the stroke painted no red texel";
    // On the map: red at the whole strength under the stroke's core, at some alpha under its
    // rim, nothing beyond it.
    const StrokePath path = PathOf(Main, AcrossEnds(StrokeRow[0]), DaySize / 100.0);
    const auto paintsRed = [](const Colour&, int) { return Colour{255, 0, 0}; };
    const MaskCheck red = AgainstTheMask(TheDay().Blank, painted, path, 255, paintsRed);
    EXPECT_EQ(red.Outside, 0) << "the stroke changed texels beyond its tip";
    EXPECT_EQ(red.Unexplained, 0) << "texels under the stroke that its red does not give";
    EXPECT_GT(red.Core, 2000) << "the stroke's core holds few texels of the map";
    EXPECT_GT(RedInThumbnail(), 0) << "the map's thumbnail does not show the stroke";
}

TEST_F(WorkingDay, Step3PaintsOnANewLayer)
{
    ASSERT_NO_FATAL_FAILURE(ExpectRunning());
    // 3. A new layer on the layer page, painted green; hidden, the view loses the stroke;
    // locked, a stroke changes nothing; visible again, the visible layers merged.
    ChooseAndWait("MenuFrame", "Manager", "ManagerTreePanel", "Image Map Layers", "item");
    ClickAndWait(Item("Image Map Layers"), "ImageMapLayerPanel", "Create New Layer");
    e2e::Control layerBox;
    // The first layer takes over what the map shows: the second is the one painted on.
    std::string base;
    for (std::string* name : {&base, static_cast<std::string*>(nullptr)}) {
        const std::string before = name ? "( empty )" : base;
        ASSERT_TRUE(Choose("ImageMapLayerPanel", "Create New Layer"));
        ASSERT_TRUE(e2e::ControlLog(LogPath(), "overlay")
                        .WaitFor("BottomBar", "Layers", layerBox, ShowBudget, 0, "choice",
                                 [&](const e2e::Control& c) { return c.Value != before; }))
            << "the layer box shows no new layer";
        if (name) *name = layerBox.Value;
        WaitUntilStill(Menu(), 10s);
    }
    const std::string layer = layerBox.Value;
    if (!Menu().Viewable) {
        ASSERT_TRUE(ShowMenu(Frame));
    }
    ChooseAndWait("MenuFrame", "Brush Tip", "BrushControlPanel", "Primary Color", "swatch");
    ASSERT_TRUE(e2e::ClickControl(Newest("BrushControlPanel", "Primary Color", "swatch")));
    ASSERT_TRUE(ChooseColour("#00FF00"));
    ASSERT_TRUE(HideMenu());
    const std::vector<e2e::Colour> beforeGreen = ParkedSamples();
    Stroke(StrokeRow[1]);
    const std::vector<e2e::Colour> green = SettledSamples(Main, 10s);
    EXPECT_GT(Differing(green, beforeGreen), 0) << "the stroke on the new layer shows nothing";
    SavedDay layered = Save();
    ASSERT_TRUE(layered.LayerBytes.count(layer)) << "the saved project has no layer " << layer;
    EXPECT_GT(TexelsOf(layered.LayerBytes[layer], layered.Channels, Green), 0) << "no green on the new layer";
    Day& day = TheDay();
    day.BaseLayer = base, day.PaintedLayer = layer, day.BeforeGreen = beforeGreen;
    day.LayeredBytes = layered.LayerBytes;
}

TEST_F(WorkingDay, Step3HidesLocksAndMergesTheLayers)
{
    ASSERT_NO_FATAL_FAILURE(ExpectRunning());
    const Day& day = TheDay();
    const std::string base = day.BaseLayer, layer = day.PaintedLayer;
    const std::vector<e2e::Colour>& beforeGreen = day.BeforeGreen;
    ASSERT_NO_FATAL_FAILURE(SetLayerState(layer, 2, "Hidden"));
    ASSERT_TRUE(HideMenu());
    const std::vector<e2e::Colour> hidden = ParkedSamples();
    EXPECT_EQ(Differing(hidden, beforeGreen), 0)
        << "hidden, the layer still shows: " << DifferingSamples(hidden, beforeGreen);
    ASSERT_NO_FATAL_FAILURE(SetLayerState(layer, 1, "Locked"));
    Stroke(StrokeRow[2]);
    const SavedDay locked = Save();
    EXPECT_TRUE(locked.LayerBytes == day.LayeredBytes) << "a stroke on the locked layer changed it";
    ASSERT_NO_FATAL_FAILURE(SetLayerState(layer, 0, "Visible"));
    ChooseAndWait("MenuFrame", "Manager", "ManagerTreePanel", "Image Map Layers", "item");
    ClickAndWait(Item("Image Map Layers"), "ImageMapLayerPanel", "Merge Visible Layers");
    ASSERT_TRUE(Choose("ImageMapLayerPanel", "Merge Visible Layers"));
    ASSERT_TRUE(AnswerBox("Confirm...", Program.Pid(), "alt+y")) << "no question before merging";
    // The window manager keeps the menu frame over the main frame through the box.
    ASSERT_TRUE(Menu().Viewable);
    ChooseAndWait("MenuFrame", "Manager", "ManagerTreePanel", "Image Map Layers", "item");
    const std::vector<e2e::Control> tree = Log().Newest();
    const SavedDay merged = Save();
    ASSERT_EQ(merged.Layers.size(), 1u) << "the visible layers were not merged into one";
    EXPECT_NE(e2e::FindControl(tree, "ManagerTreePanel", merged.Layers[0], "item"), nullptr)
        << "the tree does not show the saved layer " << merged.Layers[0];
    for (const std::string& gone : {base, layer})
        EXPECT_EQ(e2e::FindControl(tree, "ManagerTreePanel", gone, "item"), nullptr) << "the tree still shows " << gone;
    EXPECT_GT(TexelsOf(merged.Composite, merged.Channels, Green), 0) << "the merge lost the green stroke";
    EXPECT_GT(TexelsOf(merged.Composite, merged.Channels, Red), 0) << "the merge lost the red stroke";
}

// ---- step 4: retouch ----

// The retouch strokes hand on the map as the last one left it.
struct Retouch {
    SavedDay Last;
};
Retouch& TheRetouch()
{
    static Retouch retouch;
    return retouch;
}

// The texels a stroke changed.
struct Footprint {
    std::vector<std::pair<int, int>> Texels;
};
Footprint Changed(const SavedDay& before, const SavedDay& after)
{
    Footprint f;
    if (before.Composite.size() != after.Composite.size() || before.Width != DayMapSide) return f;
    for (int y = 0; y < before.Height; ++y)
        for (int x = 0; x < before.Width; ++x)
            if (TexelAt(before, x, y) != TexelAt(after, x, y)) f.Texels.emplace_back(x, y);
    return f;
}

// A stroke changes some of the map and nothing beyond its mask; with the kernel's target,
// what it gives is the kernel's result at the stroke's alpha, the whole strength's in its
// core, and the core holds a good part of the map.
void ExpectOnlyUnderTheStroke(const SavedDay& before, const SavedDay& after, const StrokePath& path, const char* kernel,
                              int strength = 255, const std::function<Colour(const Colour&, int delta)>& target = {})
{
    SCOPED_TRACE(kernel);
    ASSERT_GT(Changed(before, after).Texels.size(), 200u) << "the stroke changed almost nothing";
    const MaskCheck check = AgainstTheMask(before, after, path, strength, target);
    EXPECT_EQ(check.Outside, 0) << "the stroke changed texels beyond its tip";
    if (!target) return;
    EXPECT_EQ(check.Unexplained, 0) << "texels under the stroke that its kernel does not give at its strength";
    EXPECT_GT(check.Core, 500) << "the stroke's core holds few texels of the map";
}

// Blur: each changed texel stays within the colours of the few texels round it and, away
// from a sharp edge, comes closer to their mean; the blurred view it moves toward cannot be
// had outside the program. At an edge the view and the map meet within a texel, and which
// side's colour a texel takes follows the viewport's size.
int Unblurred(const SavedDay& before, const SavedDay& after, const Footprint& f)
{
    constexpr int Reach = 4, Slack = 2, Edge = 128;
    int strays = 0;
    for (const auto& [x, y] : f.Texels) {
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        double mean[3] = {0, 0, 0};
        int n = 0;
        for (int r = std::max(y - Reach, 0); r <= std::min(y + Reach, before.Height - 1); ++r)
            for (int c = std::max(x - Reach, 0); c <= std::min(x + Reach, before.Width - 1); ++c, ++n) {
                const Colour t = TexelAt(before, c, r);
                for (int k = 0; k < 3; ++k)
                    lo[k] = std::min(lo[k], int(t[k])), hi[k] = std::max(hi[k], int(t[k])), mean[k] += t[k];
            }
        const Colour b = TexelAt(before, x, y), a = TexelAt(after, x, y);
        double from = 0, to = 0;
        bool inside = true, edge = false;
        for (int k = 0; k < 3; ++k) {
            mean[k] /= n;
            from += std::fabs(b[k] - mean[k]), to += std::fabs(a[k] - mean[k]);
            inside = inside && a[k] >= lo[k] - 1 && a[k] <= hi[k] + 1;
            edge = edge || hi[k] - lo[k] > Edge;
        }
        if ((!inside || (!edge && to > from + Slack)) && strays++ < 5)
            ADD_FAILURE() << "texel " << x << ", " << y << ": " << int(b[0]) << " " << int(b[1]) << " " << int(b[2])
                          << " -> " << int(a[0]) << " " << int(a[1]) << " " << int(a[2])
                          << (inside ? ", away from its neighbours' mean" : ", outside its neighbours' colours");
    }
    return strays;
}

// How far red and green moved along the stroke over the changed texels, in texels: their
// weighted mean place after against before, along the map's direction from the red band to
// the green one, which the stroke went down the view.
std::pair<double, double> CarriedAlong(const SavedDay& before, const SavedDay& after, const Footprint& f)
{
    const auto red = [](const Colour& c) { return std::max(0, c[0] - std::max(c[1], c[2])); };
    const auto green = [](const Colour& c) { return std::max(0, c[1] - std::max(c[0], c[2])); };
    const auto centre = [&](const SavedDay& d, const auto& weight, bool everywhere) {
        double x = 0, y = 0, w = 0;
        const auto add = [&](int c, int r) {
            const double v = weight(TexelAt(d, c, r));
            x += v * c, y += v * r, w += v;
        };
        if (everywhere)
            for (int r = 0; r < d.Height; ++r)
                for (int c = 0; c < d.Width; ++c) add(c, r);
        else
            for (const auto& [c, r] : f.Texels) add(c, r);
        return w > 0 ? std::pair{x / w, y / w} : std::pair{0.0, 0.0};
    };
    const auto [rx, ry] = centre(before, red, true);
    const auto [gx, gy] = centre(before, green, true);
    const double length = std::hypot(gx - rx, gy - ry), dx = (gx - rx) / length, dy = (gy - ry) / length;
    const auto moved = [&](const auto& weight) {
        const auto [bx, by] = centre(before, weight, false);
        const auto [ax, ay] = centre(after, weight, false);
        return (ax - bx) * dx + (ay - by) * dy;
    };
    return {moved(red), moved(green)};
}

TEST_F(WorkingDay, Step4BlursAndSmudgesWithTheRetouchBrush)
{
    ASSERT_NO_FATAL_FAILURE(ExpectRunning());
    // 4. The Retouch Brush's Blur, then its Smudge, each dragged down the view across both
    // bands, further right each time; the map read back after each stroke.
    // The project as the merge saved it.
    Retouch& retouch = TheRetouch();
    retouch.Last = ReadDay(DayPath, Main);
    ASSERT_TRUE(retouch.Last.Loaded);
    ASSERT_NO_FATAL_FAILURE(ChooseToolType("Retouch Brush", 0, "Blur"));
    const StrokePath blurPath = PathOf(Main, DownEnds(-0.19), PageFraction("Size"));
    ASSERT_NO_FATAL_FAILURE(StrokeDown(-0.19));
    SavedDay blurred = Save();
    const Footprint blur = Changed(retouch.Last, blurred);
    ASSERT_NO_FATAL_FAILURE(ExpectOnlyUnderTheStroke(retouch.Last, blurred, blurPath, "Blur"));
    EXPECT_EQ(Unblurred(retouch.Last, blurred, blur), 0);
    // Blur spreads alike both ways: neither band moves along the stroke.
    const auto [redBlurred, greenBlurred] = CarriedAlong(retouch.Last, blurred, blur);
    EXPECT_LT(std::fabs(redBlurred), 3.0);
    EXPECT_LT(std::fabs(greenBlurred), 3.0);

    ASSERT_NO_FATAL_FAILURE(ChooseToolType("Retouch Brush", 1, "Smudge"));
    const StrokePath smudgePath = PathOf(Main, DownEnds(-0.12), PageFraction("Size"));
    ASSERT_NO_FATAL_FAILURE(StrokeDown(-0.12));
    SavedDay smudged = Save();
    const Footprint smudge = Changed(blurred, smudged);
    ASSERT_NO_FATAL_FAILURE(ExpectOnlyUnderTheStroke(blurred, smudged, smudgePath, "Smudge"));
    // Smudge drags what lies under the press along: each band reaches further down the
    // stroke than it did.
    const auto [red, green] = CarriedAlong(blurred, smudged, smudge);
    EXPECT_GT(red, 4.0) << "the smudge did not carry red along the stroke";
    EXPECT_GT(green, 4.0) << "the smudge did not carry green along the stroke";
    retouch.Last = smudged;
}

TEST_F(WorkingDay, Step4DodgesAndDesaturatesWithTheAdjustmentBrushes)
{
    ASSERT_NO_FATAL_FAILURE(ExpectRunning());
    // 4. Grey from the Brush Tip page's colour button; the Light Adjustment Brush's
    // Dodge-Burn, then the Color Adjustment Brush's Saturation Up-Down with Alt held through
    // the press, which is Saturation Down. Each changed texel is what the kernel gives its
    // bytes before at one stroke alpha, the tool's Strength under the stroke's core.
    Retouch& retouch = TheRetouch();
    ASSERT_TRUE(retouch.Last.Loaded) << "no map from the retouch strokes";
    constexpr uint8_t Grey = 128;
    // Below the full strength: the core's bytes show that the kernel took the typed one.
    constexpr int DodgeStrength = 60;
    if (!Menu().Viewable) {
        ASSERT_TRUE(ShowMenu(Frame));
    }
    ChooseAndWait("MenuFrame", "Brush Tip", "BrushControlPanel", "Primary Color", "swatch");
    ASSERT_TRUE(e2e::ClickControl(Newest("BrushControlPanel", "Primary Color", "swatch")));
    ASSERT_TRUE(ChooseColour("#808080"));

    ASSERT_NO_FATAL_FAILURE(ChooseToolType("Light Adjustment Brush", 3, "Dodge-Burn"));
    ASSERT_NO_FATAL_FAILURE(TypeStrength("Light Adjustment Brush", DodgeStrength));
    const StrokePath dodgePath = PathOf(Main, DownEnds(-0.05), PageFraction("Size"));
    const int dodgeStrength = StrengthAlpha();
    ASSERT_NO_FATAL_FAILURE(StrokeDown(-0.05));
    SavedDay dodged = Save();
    const auto dodgeTarget = [](const Colour& b, int delta) {
        const uint8_t s = uint8_t(Grey + delta);
        return kernel_reference::DodgeBurnTarget(b, {s, s, s});
    };
    ASSERT_NO_FATAL_FAILURE(
        ExpectOnlyUnderTheStroke(retouch.Last, dodged, dodgePath, "Dodge-Burn", dodgeStrength, dodgeTarget));

    ASSERT_NO_FATAL_FAILURE(ChooseToolType("Color Adjustment Brush", 5, "Saturation Up-Down"));
    ASSERT_NO_FATAL_FAILURE(TypeStrength("Color Adjustment Brush", 100));
    const StrokePath desaturatePath = PathOf(Main, DownEnds(0.02), PageFraction("Size"));
    const int desaturateStrength = StrengthAlpha();
    ASSERT_NO_FATAL_FAILURE(StrokeDown(0.02, "alt"));
    SavedDay desaturated = Save();
    const Footprint desaturate = Changed(dodged, desaturated);
    const auto desaturateTarget = [](const Colour& b, int delta) {
        return kernel_reference::SaturationDownTarget(b, Grey + delta);
    };
    ASSERT_NO_FATAL_FAILURE(ExpectOnlyUnderTheStroke(dodged, desaturated, desaturatePath, "Saturation Down",
                                                     desaturateStrength, desaturateTarget));
    int greyer = 0;
    for (const auto& [x, y] : desaturate.Texels) {
        const Colour b = TexelAt(dodged, x, y), a = TexelAt(desaturated, x, y);
        greyer += std::max({a[0], a[1], a[2]}) - std::min({a[0], a[1], a[2]}) + 64 <
                  std::max({b[0], b[1], b[2]}) - std::min({b[0], b[1], b[2]});
    }
    EXPECT_GT(greyer, 100) << "the bands did not lose their colour under the stroke";
}

TEST_F(WorkingDay, Step5SculptsAMorphWithAChisel)
{
    ASSERT_NO_FATAL_FAILURE(ExpectRunning());
    // 5. Saved, the first hour's figure opened from the File menu. On a new morph from the
    // morph page, a chisel from the tool page dragged across the chest changes the picture;
    // the morph page's strength at 0 gives the first picture back and at 100 the sculpted
    // one; Edit > Undo gives the vertices back, as an OBJ export before and after shows.
    ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "Open Project");
    ASSERT_TRUE(Choose("FileMenuPanel", "Open Project"));
    ASSERT_TRUE(AnswerBox("Confirm...", Program.Pid(), "alt+y")) << "no question before the scene is discarded";
    ASSERT_TRUE(TypeIntoDialog("Open", ProjectPath)) << "no open dialog took the figure";
    if (Menu().Viewable) ASSERT_TRUE(Focus(Frame) && HideMenu());
    ASSERT_GE(FigureSamples(FigureSettled(Main, ShowBudget)), 12) << "the figure does not show";
    // What the figure brings: its maps, held beside what the first step had.
    TheDay().MapBytes += long(ReadProjectMapBytes(ProjectPath).size());
    DayPath = Home + "/project/figure-day.velvoraPrism";
    const std::string before = Home + "/out/before.obj";
    fs::create_directories(Home + "/out");
    ASSERT_TRUE(ShowMenu(Frame));
    ASSERT_NO_FATAL_FAILURE(ExportOBJ(before));
    ChooseAndWait("MenuFrame", "Manager", "ManagerTreePanel", "Morphs", "item");
    ClickAndWait(Item("Morphs"), "MorphPanel", "Create New Morph...");
    ASSERT_TRUE(Choose("MorphPanel", "Create New Morph..."));
    ASSERT_TRUE(Log().WaitFor("ManagerTreePanel", "New Morph", Unused, ShowBudget, 0, "item") ||
                !Open("Morphs", "New Morph").Page.empty())
        << "the tree lists no new morph";
    ChooseAndWait("MenuFrame", "Deformation Tools", "ToolListPanel", "Bulge Chisel");
    ChooseAndWait("ToolListPanel", "Bulge Chisel", "ToolPanel", "Size", "spin");
    ASSERT_TRUE(HideMenu());
    const e2e::Screenshot first = Parked();
    const int reach = Main.Width * 6 / 100;
    ASSERT_TRUE(Drag(Main.CentreX() - reach, Main.CentreY(), Main.CentreX() + reach, Main.CentreY(), 24));
    const e2e::Screenshot sculpted = Parked();
    EXPECT_GT(Compare(first, sculpted, Main).Count, 200) << "the chisel changed no pixels";
    const SavedMorph stroke = ReadSavedMorph(Save().Path);
    ASSERT_TRUE(stroke.Found) << "no morph \"New Morph\" on the figure";
    EXPECT_GT(MovedVertices(stroke).size(), 8u) << "the saved morph moves nothing";
    TheDay().First = first, TheDay().Sculpted = sculpted;
}

TEST_F(WorkingDay, Step5UndoAndTheMorphStrengthGiveTheFirstFigureBack)
{
    ASSERT_NO_FATAL_FAILURE(ExpectRunning());
    const e2e::Screenshot &first = TheDay().First, &sculpted = TheDay().Sculpted;
    const std::string before = Home + "/out/before.obj", undone = Home + "/out/undone.obj";
    if (!Menu().Viewable) {
        ASSERT_TRUE(ShowMenu(Frame));
    }
    ChooseAndWait("MenuFrame", "Edit", "EditMenuPanel", "Undo");
    ASSERT_TRUE(Choose("EditMenuPanel", "Undo"));
    WaitUntilStill(Menu(), 10s);
    const SavedMorph undoneMorph = ReadSavedMorph(Save().Path);
    ASSERT_TRUE(undoneMorph.Found);
    EXPECT_TRUE(MovedVertices(undoneMorph).empty()) << "Undo left the morph's offsets";
    ASSERT_NO_FATAL_FAILURE(ExportOBJ(undone));
    EXPECT_TRUE(ObjVertices(undone) == ObjVertices(before)) << "Undo did not give the vertices back";
    ChooseAndWait("MenuFrame", "Edit", "EditMenuPanel", "Redo");
    ASSERT_TRUE(Choose("EditMenuPanel", "Redo"));
    ASSERT_TRUE(HideMenu());
    const int sculptedPixels = Compare(first, sculpted, Main).Count;
    // A few pixels of the silhouette's rim may fall either way between two pictures.
    EXPECT_LE(Compare(sculpted, Parked(), Main).Count, sculptedPixels / 50)
        << "Redo did not bring the sculpted picture back";

    ASSERT_TRUE(ShowMenu(Frame));
    ChooseAndWait("MenuFrame", "Manager", "ManagerTreePanel", "Morphs", "item");
    if (!e2e::FindControl(Log().Newest(), "ManagerTreePanel", "New Morph", "item")) Open("Morphs", "New Morph");
    ASSERT_TRUE(TypeInto(ItemPage("New Morph", "MorphPanel", "Strength", "spin"), "0"));
    ASSERT_TRUE(HideMenu());
    EXPECT_LE(Compare(first, Parked(), Main).Count, sculptedPixels / 50) << "at strength 0 the morph still shows";
    ASSERT_TRUE(ShowMenu(Frame));
    ChooseAndWait("MenuFrame", "Manager", "ManagerTreePanel", "New Morph", "item");
    ASSERT_TRUE(TypeInto(ItemPage("New Morph", "MorphPanel", "Strength", "spin"), "100"));
    ASSERT_TRUE(HideMenu());
    EXPECT_LE(Compare(sculpted, Parked(), Main).Count, sculptedPixels / 50)
        << "at strength 100 the sculpted picture does not come back";
}

// ---- step 5: a lasso selection moved by a deformer with symmetry ----

// A closed path around the box with the left button held, as a lasso is drawn.
bool LassoAround(const Rect& box)
{
    const int xs[] = {box.X, box.X + box.Width, box.X + box.Width, box.X, box.X};
    const int ys[] = {box.Y, box.Y, box.Y + box.Height, box.Y + box.Height, box.Y};
    if (!e2e::Xdo({"mousemove", "--sync", std::to_string(xs[0]), std::to_string(ys[0])}) ||
        !e2e::Xdo({"mousedown", "1"}))
        return false;
    std::this_thread::sleep_for(60ms);
    constexpr int steps = 6;
    for (int corner = 1; corner < 5; ++corner)
        for (int k = 1; k <= steps; ++k) {
            e2e::Xdo({"mousemove", "--sync", std::to_string(xs[corner - 1] + (xs[corner] - xs[corner - 1]) * k / steps),
                      std::to_string(ys[corner - 1] + (ys[corner] - ys[corner - 1]) * k / steps)});
            std::this_thread::sleep_for(20ms);
        }
    std::this_thread::sleep_for(60ms);
    return e2e::Xdo({"mouseup", "1"});
}

// What the deformer added to the morph, vertex by vertex, and how each moved vertex's mirror
// image (by base position across x = 0) moved.
struct MirroredMove {
    int Left = 0, Right = 0, Unpaired = 0, Unlike = 0;
    std::string FirstUnlike;
};
MirroredMove CompareSides(const SavedMorph& before, const SavedMorph& after)
{
    MirroredMove m;
    const auto key = [](float x, float y, float z) {
        return std::make_tuple(std::lround(x * 1e4f), std::lround(y * 1e4f), std::lround(z * 1e4f));
    };
    std::map<std::tuple<long, long, long>, size_t> at;
    const size_t n = after.Base.size() / 3;
    for (size_t v = 0; v < n; ++v) at[key(after.Base[3 * v], after.Base[3 * v + 1], after.Base[3 * v + 2])] = v;
    const auto moved = [&](size_t v, int a) { return after.Offsets[3 * v + a] - before.Offsets[3 * v + a]; };
    for (size_t v = 0; v < n; ++v) {
        const float d[3] = {moved(v, 0), moved(v, 1), moved(v, 2)};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (length < 1e-5f) continue;
        (after.Base[3 * v] < 0.0f ? m.Left : m.Right) += 1;
        const auto image = at.find(key(-after.Base[3 * v], after.Base[3 * v + 1], after.Base[3 * v + 2]));
        if (image == at.end() || image->second == v) {
            ++m.Unpaired;
            continue;
        }
        const size_t p = image->second;
        const float e[3] = {-moved(p, 0), moved(p, 1), moved(p, 2)};
        const float tolerance = 1e-5f + 1e-3f * length;
        if (std::fabs(e[0] - d[0]) <= tolerance && std::fabs(e[1] - d[1]) <= tolerance &&
            std::fabs(e[2] - d[2]) <= tolerance)
            continue;
        if (m.Unlike++ == 0) {
            std::ostringstream text;
            text << "vertex " << v << " moved (" << d[0] << ", " << d[1] << ", " << d[2] << "), its image " << p
                 << " mirrored (" << e[0] << ", " << e[1] << ", " << e[2] << ")";
            m.FirstUnlike = text.str();
        }
    }
    return m;
}

TEST_F(WorkingDay, Step5MovesALassoSelectionOnBothSidesWithSymmetry)
{
    ASSERT_NO_FATAL_FAILURE(ExpectRunning());
    // 5. Symmetry on from the tool page, a lasso from the Selection Tools list drawn around
    // one side of the chest, the move hammer from the Deformation Tools list dragged up and
    // out: that side and its mirror image move alike, in the picture and the morph.
    const SavedMorph chiselled = ReadSavedMorph(Save().Path);
    ASSERT_TRUE(chiselled.Found) << "no morph \"New Morph\" on the figure";
    ChooseAndWait("MenuFrame", "Selection Tools", "ToolListPanel", "Lasso Select");
    ChooseAndWait("ToolListPanel", "Lasso Select", "ToolPanel", "Strength", "spin");
    ChooseAndWait("MenuFrame", "Tool Control", "AdditionalToolOptionsPanel", "Mirror and Symmetry");
    const e2e::Control use =
        ChooseAndWait("AdditionalToolOptionsPanel", "Mirror and Symmetry", "SymmetryPanel", "Use Symmetry");
    ASSERT_EQ(use.Value, "0") << "symmetry is on before the user turned it on";
    ASSERT_TRUE(use.Enabled()) << "the lasso offers no symmetry";
    ASSERT_TRUE(e2e::ClickControl(use));
    ASSERT_TRUE(HideMenu(Frame));
    // Symmetry leads from the figure's side on the left of the view: the other side follows it.
    const int unit = Main.Height / 100, cx = Main.CentreX(), cy = Main.CentreY();
    ASSERT_TRUE(LassoAround({cx - 12 * unit, cy - 14 * unit, 9 * unit, 8 * unit}));
    const e2e::Screenshot selected = Parked();

    ASSERT_TRUE(ShowMenu(Frame));
    ChooseAndWait("MenuFrame", "Deformation Tools", "ToolListPanel", "Move Hammer");
    ChooseAndWait("ToolListPanel", "Move Hammer", "ToolPanel", "Strength", "spin");
    ASSERT_TRUE(HideMenu());
    ASSERT_TRUE(Drag(cx - 7 * unit, cy - 10 * unit, cx - 11 * unit, cy - 16 * unit, 12));
    const e2e::Screenshot moved = Parked();
    const Rect left{Main.X, Main.Y, Main.Width / 2, Main.Height};
    const Rect right{Main.X + Main.Width / 2, Main.Y, Main.Width - Main.Width / 2, Main.Height};
    const int leftPixels = Compare(selected, moved, left).Count, rightPixels = Compare(selected, moved, right).Count;
    EXPECT_GT(leftPixels, 100) << "the lassoed side did not move in the picture";
    EXPECT_GT(rightPixels, leftPixels / 3) << "the mirror side moved less in the picture: " << leftPixels
                                           << " pixels changed left, " << rightPixels << " right";
    EXPECT_GT(leftPixels, rightPixels / 3);

    const SavedMorph deformed = ReadSavedMorph(Save().Path);
    ASSERT_TRUE(deformed.Found);
    ASSERT_EQ(deformed.Offsets.size(), chiselled.Offsets.size());
    const MirroredMove sides = CompareSides(chiselled, deformed);
    EXPECT_GT(sides.Left, 8) << "the move hammer moved no lassoed vertex";
    EXPECT_EQ(sides.Left, sides.Right) << "the sides moved unlike";
    EXPECT_LT(sides.Left + sides.Right, int(deformed.Base.size() / 3 / 10)) << "more than the lasso moved";
    EXPECT_EQ(sides.Unpaired, 0) << "moved vertices without a mirror image";
    EXPECT_EQ(sides.Unlike, 0) << sides.FirstUnlike;

    // Symmetry off again for the rest of the day; the page shows it was on.
    if (!Menu().Viewable) {
        ASSERT_TRUE(ShowMenu(Frame));
    }
    ChooseAndWait("MenuFrame", "Tool Control", "AdditionalToolOptionsPanel", "Mirror and Symmetry");
    const e2e::Control on =
        ChooseAndWait("AdditionalToolOptionsPanel", "Mirror and Symmetry", "SymmetryPanel", "Use Symmetry");
    EXPECT_EQ(on.Value, "1") << "the page does not show symmetry on";
    ASSERT_TRUE(e2e::ClickControl(on));
}

// ---- step 6: the CR2 with the morph as a channel, and the map as PNG ----

// The CR2 format's place in the export page's "Type" list.
constexpr int CR2Format = 6;

// A figure file for the first hour's figure to be exported against: a body and one actor
// for each of the figure's groups, over the figure's own geometry file. The figure file
// export asks for one when the figure came from an OBJ.
std::string FigureTemplate(const std::string& geometry)
{
    const auto actor = [](const std::string& name, const std::string& body) {
        return "actor " + name + "\n\t{\n" + body + "\t}\n";
    };
    const auto channels = [](const std::string& name) { return "\tname " + name + "\n\tchannels\n\t\t{\n\t\t}\n"; };
    std::string text = "{\nversion\n\t{\n\tnumber 4.01\n\t}\nfigureResFile " + geometry + "\n";
    for (const char* name : {"BODY:1", "torso:1", "head:1"}) text += actor(name, "\tstorageOffset 0 0 0\n");
    text += "figureResFile " + geometry + "\n";
    text += actor("BODY:1", channels("BODY")) + actor("torso:1", channels("torso")) + actor("head:1", channels("head"));
    return text + "figure\n\t{\n\tname Figure 1\n\troot BODY:1\n\t}\n}\n";
}

// The figure file imported with its morphs in a headless engine: the offsets of its morph
// "New Morph" by vertex, empty when it has none.
std::vector<float> ImportedMorph(const std::string& figure, int& vertices)
{
    HeadlessEngine engine;
    KVX_WorkerManager& m = engine.Managers();
    m.IOManager->ImportMorphs = true;
    vertices = 0;
    if (!m.IOManager->ImportCR2File(figure)) return {};
    KVX_Mesh* mesh = m.ObjectManager->GetCurrentMesh();
    if (!mesh) return {};
    vertices = mesh->GetVCount();
    std::deque<KVX_Morph*> morphs;
    mesh->CollectMorphs(morphs);
    for (KVX_Morph* morph : morphs) {
        if (std::string(morph->GetName()) != "New Morph") continue;
        mesh->BeginUsingMorph(morph);
        morph->Expand();
        const float* o = morph->GetPointerToExpandedArray();
        std::vector<float> offsets;
        if (o && morph->GetVCount() == vertices) offsets.assign(o, o + 3 * size_t(vertices));
        mesh->EndUsingMorph(morph);
        return offsets;
    }
    return {};
}

// A PNG file as libpng itself decodes it: RGB, top row first, as any other program shows it.
std::vector<unsigned char> DecodedPng(const std::string& path, int& width, int& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    width = height = 0;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    width = int(image.width), height = int(image.height);
    std::vector<unsigned char> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i + 3]);
    return rgb;
}

TEST_F(WorkingDay, Step6WritesTheMapAsPNGAndTheMorphAsAFigureChannel)
{
    ASSERT_NO_FATAL_FAILURE(ExpectRunning());
    // 6. The map from its page's "Export..." as a PNG that shows what the map holds; the
    // figure from the export page's CR2 type, against a figure file written for it, with
    // the sculpted morph as a channel of the same name.
    const std::string png = Home + "/out/" + MapName, figure = Home + "/out/figure.cr2";
    const std::string templatePath = Home + "/out/template.cr2";
    if (!Menu().Viewable) {
        ASSERT_TRUE(ShowMenu(Frame));
    }
    ChooseAndWait("MenuFrame", "Manager", "ManagerTreePanel", "Image Maps", "item");
    if (!e2e::FindControl(Log().Newest(), "ManagerTreePanel", MapName, "item")) Open("Image Maps", MapName);
    const e2e::Control exportMap = ItemPage(MapName, "ImageMapPanel", "Export...", "link");
    ASSERT_TRUE(exportMap.Enabled()) << "the map's page offers no Export...";
    ASSERT_TRUE(e2e::ClickControl(exportMap));
    ASSERT_TRUE(TypeIntoFileDialog("Save", png)) << "no save dialog for the map";
    int width = 0, height = 0, mapWidth = 0, mapHeight = 0;
    std::vector<unsigned char> shown;
    // The file is renamed over its place once complete.
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return !(shown = DecodedPng(png, width, height)).empty(); }))
        << "Export... wrote no PNG";
    const std::vector<unsigned char> map = ReadProjectMapBytes(DayPath, mapWidth, mapHeight);
    ASSERT_EQ(width, mapWidth);
    ASSERT_EQ(height, mapHeight);
    ASSERT_EQ(shown.size(), map.size());
    // The map keeps its bottom row first, as textures do; the file's first row is the top.
    const size_t row = size_t(width) * 3;
    int rowsUnlike = 0;
    for (int y = 0; y < height; ++y)
        rowsUnlike +=
            !std::equal(&shown[size_t(y) * row], &shown[size_t(y) * row] + row, &map[size_t(height - 1 - y) * row]);
    EXPECT_EQ(rowsUnlike, 0) << "rows of the PNG unlike the map's";

    std::ofstream(templatePath) << FigureTemplate(Home + "/project/figure.obj");
    if (Menu().Viewable) ASSERT_TRUE(Focus(Frame) && HideMenu());
    ASSERT_TRUE(ShowMenu(Frame));
    const e2e::Control morphs = ExportPage(CR2Format, "ExportPanel_CR2", "Export Morphs");
    ASSERT_EQ(morphs.Value, "1") << "the CR2 page does not export morphs";
    ASSERT_TRUE(Choose("ExportPanel_CR2", "OK"));
    ASSERT_TRUE(TypeIntoDialog("Save", figure)) << "no save dialog for the CR2 file";
    ASSERT_TRUE(AnswerBox("Message...", Program.Pid(), "Return")) << "no request for the figure file to start from";
    ASSERT_TRUE(TypeIntoDialog("Open", templatePath)) << "no open dialog for the figure file to start from";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(figure) && fs::file_size(figure) > 0; }))
        << "the CR2 was not written";
    if (Menu().Viewable) ASSERT_TRUE(Focus(Frame) && HideMenu());
    ASSERT_TRUE(ShowMenu(Frame));

    const SavedMorph saved = ReadSavedMorph(DayPath);
    ASSERT_TRUE(saved.Found);
    int vertices = 0;
    const std::vector<float> channel = ImportedMorph(figure, vertices);
    ASSERT_EQ(size_t(vertices), saved.Base.size() / 3) << "the CR2's figure has another vertex count";
    ASSERT_EQ(channel.size(), saved.Offsets.size()) << "the CR2 holds no morph channel \"New Morph\"";
    int unlike = 0;
    for (size_t i = 0; i < channel.size(); ++i) unlike += std::fabs(channel[i] - saved.Offsets[i]) > 1e-6f;
    EXPECT_EQ(unlike, 0) << "offsets of the CR2's channel unlike the saved morph's";
    EXPECT_GT(MovedVertices(saved).size(), 8u);
}

TEST_F(WorkingDay, Step6ExportsTheSculptedFigureAndImportsItAgain)
{
    ASSERT_NO_FATAL_FAILURE(ExpectRunning());
    // 6. The figure out of the program: the OBJ with the morph applied, imported into a new
    // project, keeps the sculpted vertices.
    const std::string before = Home + "/out/before.obj", sculptedObj = Home + "/out/sculpted.obj";
    ASSERT_NO_FATAL_FAILURE(ExportOBJ(sculptedObj));
    const std::vector<std::string> sculptedVertices = ObjVertices(sculptedObj);
    EXPECT_EQ(sculptedVertices.size(), ObjVertices(before).size());
    EXPECT_FALSE(sculptedVertices == ObjVertices(before)) << "the OBJ does not carry the morph";
    ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "New Project");
    ASSERT_TRUE(Choose("FileMenuPanel", "New Project"));
    ASSERT_TRUE(AnswerBox("Confirm...", Program.Pid(), "alt+y")) << "no question before the scene is discarded";
    if (Menu().Viewable) ASSERT_TRUE(Focus(Frame) && HideMenu());
    ASSERT_TRUE(ShowMenu(Frame));
    ImportPage(sculptedObj, "Scale Object", "spin");
    // The material file names the map: once exported as a PNG it is found, else the program
    // asks whether to look for it (no).
    if (fs::exists(Home + "/out/" + MapName)) {
        ChooseAndWait("ImportPanel_OBJ", "OK", "ObjectPanel", "sculpted.obj");
    } else {
        ASSERT_TRUE(Choose("ImportPanel_OBJ", "OK"));
        ASSERT_TRUE(AnswerBox("Confirm...", Program.Pid(), "alt+n")) << "no question for the missing map";
        if (Menu().Viewable) ASSERT_TRUE(Focus(Frame) && HideMenu());
        ASSERT_TRUE(ShowMenu(Frame));
    }
    DayPath = Home + "/project/reimported.velvoraPrism";
    ReadMesh(Save().Path, [&](const KVX_Mesh& mesh) {
        ASSERT_EQ(size_t(mesh.GetVCount()), sculptedVertices.size()) << "the imported OBJ's vertex count";
        const float* p = mesh.GetBasePositions().GetData();
        int off = 0;
        for (size_t v = 0; v < sculptedVertices.size(); ++v) {
            std::istringstream words(sculptedVertices[v].substr(2));
            float x = 0, y = 0, z = 0;
            words >> x >> y >> z;
            off += std::fabs(p[3 * v] - x) > 1e-5f || std::fabs(p[3 * v + 1] - y) > 1e-5f ||
                   std::fabs(p[3 * v + 2] - z) > 1e-5f;
        }
        EXPECT_EQ(off, 0) << "vertices away from the sculpted coordinates";
    });
    TheDay().ResidentAfterSixth = ResidentKiB(Program.Pid());
}

// ---- step 7: keys of one's own ----

// The key given to the chisel, and whether the day got as far as giving it.
struct OwnKey {
    bool Assigned = false;
    // F7: no built-in hotkey holds it. The toolkit's code, as the hotkeys file writes it.
    const char* Name = "F7";
    int Code = 346;
};
OwnKey& TheOwnKey()
{
    static OwnKey key;
    return key;
}

// The tool list's entry of that name as the newest block shows it, highlighted or not.
bool EntryHighlighted(const e2e::ControlLog& log, const std::string& name)
{
    const std::vector<e2e::Control> newest = log.Newest();
    const e2e::Control* entry = e2e::FindControl(newest, "ToolListPanel", name, "entry");
    return entry && entry->Highlighted();
}

TEST_F(WorkingDay, Step7AssignsAKeyToTheChiselFromItsEntry)
{
    ASSERT_NO_FATAL_FAILURE(ExpectRunning());
    // 7. A morph for the chisel to sculpt on the reimported figure, then the right press on
    // the chisel's entry: its menu's "Assign Hotkey", the prompt answered, the key pressed.
    if (!Menu().Viewable) {
        ASSERT_TRUE(ShowMenu(Frame));
    }
    ASSERT_NO_FATAL_FAILURE(CreateMorph());
    const e2e::Control chisel = ChooseAndWait("MenuFrame", "Deformation Tools", "ToolListPanel", "Bulge Chisel");
    ASSERT_FALSE(chisel.Page.empty());
    const std::vector<e2e::WindowInfo> before = X.Windows(Program.Pid());
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(chisel.CentreX()), std::to_string(chisel.CentreY())}));
    ASSERT_TRUE(e2e::Xdo({"click", "3"}));
    // The popup menu is a window of its own, taller than a hint's one line.
    ASSERT_TRUE(e2e::WaitUntil(ShowBudget, [&] {
        for (const e2e::WindowInfo& w : X.Windows(Program.Pid()))
            if (w.Height >= 40 &&
                std::none_of(before.begin(), before.end(), [&](const e2e::WindowInfo& b) { return b.Id == w.Id; }))
                return true;
        return false;
    })) << "the right press showed no menu";
    // Its first entry is "Assign Hotkey".
    ASSERT_TRUE(Keys("Down Return"));
    ASSERT_TRUE(AnswerBox("Confirm...", Program.Pid(), "Return")) << "no prompt for the assignment";
    EXPECT_TRUE(LogHas("\"Bulge Chisel\" is armed for hotkey assignment."));
    const OwnKey& key = TheOwnKey();
    ASSERT_TRUE(Focus(Frame) && Keys(key.Name));
    ASSERT_TRUE(e2e::WaitUntil(ShowBudget, [&] { return LogHas("Hotkey successfully assigned to this action"); }))
        << key.Name << " was not assigned";
    // The confirmation box may map a moment after its line.
    if (LogHas("box: Message... Hotkey successfully assigned")) {
        ASSERT_TRUE(AnswerBox("Message...", Program.Pid(), "Return")) << "the confirmation stays";
    }
    TheOwnKey().Assigned = true;
    // The window manager keeps the menu frame over the main frame through the box.
    ASSERT_TRUE(Menu().Viewable);
}

TEST_F(WorkingDay, Step7TheOwnKeyTakesTheChiselBackAndItSculpts)
{
    ASSERT_NO_FATAL_FAILURE(ExpectRunning());
    // Another tool from its page, then the key over the viewport: the chisel is current
    // again on the tool list, and a drag sculpts the figure.
    if (!Menu().Viewable) {
        ASSERT_TRUE(ShowMenu(Frame));
    }
    ChooseAndWait("MenuFrame", "Paint Tools", "ToolListPanel", "Paint Brush");
    ChooseAndWait("ToolListPanel", "Paint Brush", "ToolPanel", "Paint Brush", "label");
    // The brush's page, shown again after other tools', reaches the brush's options as they
    // are now: a size typed into it is what it shows when the brush comes back once more.
    ASSERT_TRUE(TypeInto(Newest("ToolPanel", "Size", "spin"), "15"));
    ChooseAndWait("MenuFrame", "Deformation Tools", "ToolListPanel", "Move Hammer");
    ChooseAndWait("ToolListPanel", "Move Hammer", "ToolPanel", "Move Hammer", "label");
    ChooseAndWait("MenuFrame", "Paint Tools", "ToolListPanel", "Paint Brush");
    ChooseAndWait("ToolListPanel", "Paint Brush", "ToolPanel", "Paint Brush", "label");
    EXPECT_EQ(Newest("ToolPanel", "Size", "spin").Value, "15") << "the brush's page lost the typed size";
    ChooseAndWait("MenuFrame", "Deformation Tools", "ToolListPanel", "Bulge Chisel");
    ASSERT_FALSE(EntryHighlighted(Log(), "Bulge Chisel")) << "the chisel is still the current tool";
    ASSERT_TRUE(HideMenu());
    const e2e::Screenshot first = Parked();
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(Main.CentreX()), std::to_string(Main.Y + 20)}));
    ASSERT_TRUE(Focus(Frame) && Keys(TheOwnKey().Name));
    ASSERT_TRUE(ShowMenu(Frame));
    ChooseAndWait("MenuFrame", "Deformation Tools", "ToolListPanel", "Bulge Chisel", "entry",
                  [](const e2e::Control& c) { return c.Highlighted(); });
    EXPECT_TRUE(EntryHighlighted(Log(), "Bulge Chisel")) << "the key did not make the chisel current";
    ASSERT_TRUE(HideMenu());
    const int reach = Main.Width * 6 / 100;
    ASSERT_TRUE(Drag(Main.CentreX() - reach, Main.CentreY(), Main.CentreX() + reach, Main.CentreY(), 24));
    EXPECT_GT(Compare(first, Parked(), Main).Count, 200) << "the drag after the key changed no pixels";
    // A brush would have changed pixels too: the saved morph shows it was the chisel.
    const SavedMorph sculpted = ReadSavedMorph(Save().Path);
    ASSERT_TRUE(sculpted.Found) << "no morph \"New Morph\" on the figure";
    EXPECT_GT(MovedVertices(sculpted).size(), 8u) << "the drag after the key sculpted nothing";
}

// The undo limit a user typed on the general options page, once the page took it.
int& TypedUndoLimit()
{
    static int limit = 0;
    return limit;
}

TEST_F(WorkingDay, Step7TheEngineFileMenusGeneralOptionsShowTheOptionsPage)
{
    ASSERT_NO_FATAL_FAILURE(ExpectRunning());
    // Alt+F over the viewports, its "General Options": the menu frame's page of them, where
    // the undo limit typed is written to the settings file (read again after the quit).
    if (Menu().Viewable)
        ASSERT_TRUE(Focus(Frame) && Keys("space") && e2e::WaitUntil(ShowBudget, [&] { return !Menu().Viewable; }));
    const size_t blocks = Log().Blocks();
    ASSERT_TRUE(Focus(Frame) && Keys("alt+f"));
    const ScreenText entry = WaitForMenuText(Frame, "General Options", [](const ScreenText&) { return true; });
    ASSERT_TRUE(entry.Found) << "Alt+F showed no General Options";
    ASSERT_TRUE(e2e::ClickAt(entry.CentreX(), entry.CentreY()));
    e2e::Control limit;
    ASSERT_TRUE(Log().WaitFor("GeneralOptionsPanel", "Undo Limit (MB)", limit, ShowBudget, blocks, "spin"))
        << "General Options showed no options page";
    WaitUntilStill(Menu(), 10s);
    EXPECT_EQ(Newest("FileMenuPanel", "General Options").State, "enabled highlighted");
    ASSERT_TRUE(TypeInto(limit, "512"));
    const std::string settings = UserFolder() + "velvoraPrism_v1.ini";
    EXPECT_TRUE(e2e::WaitUntil(ShowBudget,
                               [&] { return e2e::ReadFile(settings).find("UndoLimit\t512\n") != std::string::npos; }))
        << "the settings file did not take the typed limit:\n"
        << e2e::ReadFile(settings);
    TypedUndoLimit() = 512;
}

// Resident memory grows no more than the maps it holds, and the quit leaves no temporary file.
TEST_F(WorkingDay, Step9TheLongSessionStaysWell)
{
    ASSERT_NO_FATAL_FAILURE(ExpectRunning());
    const Day& day = TheDay();
    ASSERT_GT(day.ResidentAfterFirst, 0);
    ASSERT_GT(day.ResidentAfterSixth, 0);
    // The import's set and the maps opened since, and half as much again for what each brush
    // family (paint, retouch, adjustment), the figure and the exports take at their first use
    // and keep for the next. Those came to about 40 % of the import's set, alike in Release
    // and under the sanitizers, and stop there: the seventh step sculpts again and adds next
    // to nothing. The factor is that allowance and a margin of some 20 MiB: a leak that grows
    // with the strokes and steps shows once it passes the margin.
    const long limit = (day.ResidentAfterFirst + day.MapBytes / 1024) * 3 / 2;
    EXPECT_LE(day.ResidentAfterSixth, limit)
        << "resident memory after the sculpting and exports: " << day.ResidentAfterSixth << " KiB against "
        << day.ResidentAfterFirst << " KiB after the import";
    std::cout << "resident memory: " << day.ResidentAfterFirst << " KiB after the import, " << day.ResidentAfterSixth
              << " KiB after the exports, maps opened since " << day.MapBytes / 1024 << " KiB\n";
    int status = -1;
    ASSERT_TRUE(CloseAnswering(Frame, "alt+y", status));
    EXPECT_EQ(status, 0);
    // The private per-user folder stays for the next start; nothing may be left in it.
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(Home + "/tmp"))
        if (!entry.is_directory()) left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << "temporary files left after quit: " << ::testing::PrintToString(left);
}

// ---- after the quit: the hotkeys and settings files ----

// The per-user hotkeys file, read once the program ended: the chisel's record holds the key.
TEST_F(WorkingDay, AfterTheQuitTheHotkeysFileHoldsTheOwnKey)
{
    if (!TheOwnKey().Assigned) GTEST_SKIP() << "the day assigned no key of its own";
    ASSERT_FALSE(Program.Running()) << "the program still runs";
    const std::string path = UserFolder() + "Hotkeys.ini";
    ASSERT_TRUE(fs::exists(path)) << "no hotkeys file after the quit";
    // Each record's lines, "key<tab>value" after trimming, from its "hotKey" line on.
    std::vector<std::map<std::string, std::string>> records;
    std::istringstream text(e2e::ReadFile(path));
    for (std::string line; std::getline(text, line);) {
        line.erase(0, line.find_first_not_of(" \t"));
        const size_t gap = line.find_first_of(" \t");
        const std::string key = line.substr(0, gap);
        std::string value = gap == std::string::npos ? "" : line.substr(gap);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t\r") + 1);
        if (key == "hotKey") records.emplace_back();
        else if (!records.empty()) records.back()[key] = value;
    }
    const auto chisel = std::find_if(records.begin(), records.end(), [](auto& r) {
        return r["eventCommand"] == "SetCurrentTool" && r["auxName01"] == "Bulge Chisel";
    });
    ASSERT_NE(chisel, records.end()) << "no record chooses the chisel:\n" << e2e::ReadFile(path);
    EXPECT_EQ((*chisel)["keyCode"], std::to_string(TheOwnKey().Code)) << e2e::ReadFile(path);
    EXPECT_EQ((*chisel)["modifiers"], "0");
}

// The settings file the quit wrote keeps the undo limit typed on the options page.
TEST_F(WorkingDay, AfterTheQuitTheSettingsFileHoldsTheTypedUndoLimit)
{
    if (!TypedUndoLimit()) GTEST_SKIP() << "the day typed no undo limit";
    ASSERT_FALSE(Program.Running()) << "the program still runs";
    const std::string text = e2e::ReadFile(UserFolder() + "velvoraPrism_v1.ini");
    EXPECT_NE(text.find("UndoLimit\t" + std::to_string(TypedUndoLimit()) + "\n"), std::string::npos) << text;
}

} // namespace
