// End to end: the real program, started by ./run.sh with a project the engine's writer saved
// (a figure with a colour map), shows the four viewports of configuration 5 with the figure
// in the large one, takes a double click on the splash, and ends with status 0 when a close
// request is answered Yes; a drag with the paint brush in the large viewport paints the
// map's texels under it on both sides of a seam, and Ctrl+Z and redo take it back and
// repaint it (read back through saves). A failing test leaves the screenshot and the
// program's log in tests/engine_gui/e2e/<test>/.
#include "DisplayHelpers.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"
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

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace {

// The user sees the figure within 15 s; a program under ThreadSanitizer runs several times
// slower, so its budget is stretched.
#if defined(__SANITIZE_THREAD__)
constexpr std::chrono::seconds ShowBudget{60};
#else
constexpr std::chrono::seconds ShowBudget{15};
#endif


namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* Title = "velvoraPrism";
constexpr int TopBarHeight = 30, MessageAreaHeight = 100;
// The main viewport sampled on a grid of this many points.
constexpr int SamplesX = 16, SamplesY = 12;

// A figure of its own: a 6 x 8 grid of quads with UVs (a flat torso) of an orange material
// with a colour map (orange above, blue below), framed in every viewport, the aux views
// unlocked, shown in material colours.
void SaveFigureProject(const std::string& folder, const std::string& path)
{
    TestEngine engine;
    KVX_WorkerManager& m = *engine.Managers;
    const std::string obj = folder + "/figure.obj";
    {
        std::ofstream out(obj);
        out << "mtllib figure.mtl\n";
        const int nx = 6, ny = 8;
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) {
                out << "v " << (i - nx / 2.0) * 0.1 << " " << (j - ny / 2.0) * 0.1 << " " << 0.02 * (i % 2) << "\n";
                out << "vt " << double(i) / nx << " " << double(j) / ny << "\n";
            }
        out << "usemtl skin\n";
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const int a = j * (nx + 1) + i + 1, b = a + 1, c = b + nx + 1, d = a + nx + 1;
                out << "f " << a << "/" << a << " " << b << "/" << b << " " << c << "/" << c << " " << d << "/" << d
                    << "\n";
            }
        std::ofstream(folder + "/figure.mtl") << "newmtl skin\nKd 0.95 0.55 0.1\n";
    }
    ASSERT_TRUE(m.IOManager->ImportObjectFile(obj)) << m.IOManager->LastReadError.Describe();
    KVX_Object* object = m.ObjectManager->GetCurrentObject();
    ASSERT_TRUE(object && object->Mesh);
    KVX_Mesh& mesh = *object->Mesh;
    TWEMMaterial* skin = mesh.GetMaterialList().GetMaterial(mesh.FindMaterialIndex("skin"));
    ASSERT_NE(skin, nullptr);
    constexpr int Side = 64;
    std::vector<unsigned char> rgb(size_t(Side) * Side * 3);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            unsigned char* p = &rgb[(size_t(y) * Side + size_t(x)) * 3];
            const bool upper = y >= Side / 2; // rows from the bottom
            p[0] = upper ? 240 : 30;
            p[1] = upper ? 140 : 60;
            p[2] = upper ? 20 : 220;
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
        // The material colours: an idle view's picture is the software render, whose map
        // channel view draws no polygon yet.
        viewport->DisplayMode = 2;
    }
    ASSERT_TRUE(m.IOManager->SaveProjectFile(path, true));
}

// A figure cut in two along its middle column: its left half lies on the map's left island
// (u 0 .. 0.45), its right half on the right one (u 0.55 .. 1), so the vertices of that
// column have two texture vertices (a seam). An 8 x 8 grid of quads 0.8 across facing the
// front view, one material with a colour map of SeamMapSide squared whose texels are never
// black, the main viewport showing that channel, the others in material colours.
constexpr int SeamMapSide = 256;

unsigned char SeamMapTexel(int x, int y, int c)
{
    return uint8_t(c == 0 ? 40 + x * 3 / 4 : c == 1 ? 40 + y * 3 / 4 : 180);
}

void SaveSeamFigureProject(const std::string& folder, const std::string& path)
{
    TestEngine engine;
    KVX_WorkerManager& m = *engine.Managers;
    const std::string obj = folder + "/seam.obj";
    {
        std::ofstream out(obj);
        out << "mtllib seam.mtl\n";
        const int n = 8, half = n / 2;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) out << "v " << (i - half) * 0.1 << " " << (j - half) * 0.1 << " 0\n";
        // Left island, then right island; (half + 1) texture vertices per row in each.
        for (int island = 0; island < 2; ++island)
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= half; ++i)
                    out << "vt " << island * 0.55 + 0.45 * i / half << " " << double(j) / n << "\n";
        out << "usemtl skin\n";
        auto corner = [&](int i, int j, int island) {
            const int v = j * (n + 1) + i + 1;
            const int t = island * (n + 1) * (half + 1) + j * (half + 1) + (i - island * half) + 1;
            return std::to_string(v) + "/" + std::to_string(t);
        };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int island = i < half ? 0 : 1;
                out << "f " << corner(i, j, island) << " " << corner(i + 1, j, island) << " "
                    << corner(i + 1, j + 1, island) << " " << corner(i, j + 1, island) << "\n";
            }
        std::ofstream(folder + "/seam.mtl") << "newmtl skin\nKd 0.95 0.55 0.1\n";
    }
    ASSERT_TRUE(m.IOManager->ImportObjectFile(obj)) << m.IOManager->LastReadError.Describe();
    KVX_Object* object = m.ObjectManager->GetCurrentObject();
    ASSERT_TRUE(object && object->Mesh);
    KVX_Mesh& mesh = *object->Mesh;
    TWEMMaterial* skin = mesh.GetMaterialList().GetMaterial(mesh.FindMaterialIndex("skin"));
    ASSERT_NE(skin, nullptr);
    std::vector<unsigned char> rgb(size_t(SeamMapSide) * SeamMapSide * 3);
    for (int y = 0; y < SeamMapSide; ++y)
        for (int x = 0; x < SeamMapSide; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(size_t(y) * SeamMapSide + size_t(x)) * 3 + size_t(c)] = SeamMapTexel(x, y, c);
    auto map = std::make_unique<TWEMMaterialMapSource>();
    map->SetRGBPixels(SeamMapSide, SeamMapSide, rgb.data());
    map->SetName("%s", "skin.PNG");
    TWEMMaterialMapSource* added = m.MapManager->AddMap(std::move(map));
    m.MapManager->AssignMapToMaterialChannel(&mesh, added, skin, "Color");
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        KVX_Viewport* viewport = m.ViewportManager->GetViewport(i);
        viewport->UnlockView();
        viewport->FrameView(object, 2);
        viewport->DisplayMode = i == 0 ? 3 : 2;
    }
    ASSERT_TRUE(m.IOManager->SaveProjectFile(path, true));
}

// The colour map of a saved project, RGB rows as the map keeps them; empty when it does not load.
std::vector<unsigned char> SavedMapBytes(const std::string& path)
{
    VirtualMemoryInit();
    std::vector<unsigned char> bytes;
    {
        TestEngine engine;
        TWEMMaterialMapSource* map =
            engine.Managers->IOManager->LoadProjectFile(path) ? engine.Managers->MapManager->GetMap(0) : nullptr;
        if (map && map->GetBytesPerPixel() == 3) {
            const unsigned char* p = map->GetPixels();
            bytes.assign(p, p + map->GetByteCount());
        }
    }
    VirtualMemoryShutdown();
    return bytes;
}

class EngineProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string skip = e2e::SkipReason(); !skip.empty()) GTEST_SKIP() << skip;
        ASSERT_TRUE(X.IsOpen()) << "cannot open the display";
        ASSERT_TRUE(e2e::HaveProgram("xdotool")) << "xdotool is missing: scripts/deps.sh installs it";
        Home = std::string(VP_GUI_ARTEFACT_DIR) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(Home);
        for (const char* sub : {"config/velvoraPrism", "tmp", "run", "project"})
            fs::create_directories(Home + "/" + sub);
        fs::permissions(Home + "/run", fs::perms::owner_all, fs::perm_options::replace);
        fs::permissions(Home + "/tmp", fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream(Home + "/config/velvoraPrism/velvoraPrism_v1.ini") << "RunCount\t1\n";
    }

    void TearDown() override
    {
        if (!HasFailure()) return;
        X.SaveScreenshot(Home + "/failure.png");
        std::cerr << "The end-to-end test failed: the screenshot is " << Home << "/failure.png, the program's log "
                  << Home << "/program.log\n";
    }

    std::vector<std::string> Environment() const
    {
        const char* asan = std::getenv("ASAN_OPTIONS");
        return {"XDG_CONFIG_HOME=" + Home + "/config",
                "TMPDIR=" + Home + "/tmp",
                "XDG_RUNTIME_DIR=" + Home + "/run",
                "VP_LOG_FILE=" + Home + "/program.log",
                std::string("VP_BUILD_DIR=") + VP_BUILD_DIR,
                std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0"};
    }

    // The canvas of the frame in root-window pixels (the bars above and below it).
    void Canvas(const e2e::WindowInfo& frame, int& x, int& y, int& w, int& h) const
    {
        x = frame.X;
        y = frame.Y + TopBarHeight;
        w = frame.Width;
        h = frame.Height - TopBarHeight - MessageAreaHeight;
    }

    // The main viewport of configuration 5 on a canvas of w x h, sampled on the grid.
    static std::vector<e2e::Colour> SampleMain(const e2e::Screenshot& shot, int cx, int cy, int w, int h)
    {
        const int s = std::min(w / 4, h / 3) / 8 * 8;
        const int mw = (w - s) / 8 * 8;
        std::vector<e2e::Colour> samples;
        for (int j = 0; j < SamplesY; ++j)
            for (int i = 0; i < SamplesX; ++i)
                samples.push_back(
                    shot.At(cx + s + (2 * i + 1) * mw / (2 * SamplesX), cy + (2 * j + 1) * h / (2 * SamplesY)));
        return samples;
    }

    e2e::Display X;
    std::string Home;
};

TEST_F(EngineProgramTest, RunShowsTheProjectsFigureInConfigurationFiveAndYesEndsWithStatusZero)
{
    const std::string project = Home + "/project/figure.velvoraPrism";
    SaveFigureProject(Home + "/project", project);
    ASSERT_FALSE(HasFatalFailure());

    e2e::Child program;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.Start({std::string(VP_SOURCE_DIR) + "/run.sh", project}, Environment()));
    e2e::WindowInfo frame;
    ASSERT_TRUE(
        e2e::WaitUntil(ShowBudget, [&] { return (frame = X.Find(Title, program.Pid())).Viewable || !program.Running(); }));
    ASSERT_TRUE(program.Running());
    int cx = 0, cy = 0, cw = 0, ch = 0;
    Canvas(frame, cx, cy, cw, ch);

    // The splash goes with a double click on it (the canvas' centre).
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(cx + cw / 2), std::to_string(cy + ch / 2)}));
    ASSERT_TRUE(e2e::Xdo({"click", "--repeat", "2", "--delay", "60", "1"}));
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(cx + 5), std::to_string(cy + ch - 5)}));

    // Within 15 s of the start: the figure's colour fills the main viewport's middle.
    std::vector<e2e::Colour> samples;
    auto orange = [](const e2e::Colour& c) { return c[0] > 180 && c[1] > 80 && c[1] < 200 && c[2] < 90; };
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(ShowBudget - (std::chrono::steady_clock::now() - start));
    const bool shown = e2e::WaitUntil(left, [&] {
        samples = SampleMain(X.Grab(), cx, cy, cw, ch);
        int o = 0;
        for (const e2e::Colour& c : samples) o += orange(c);
        return o >= 12;
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!shown) X.SaveScreenshot(Home + "/not_shown.png"); // while the program still runs
    ASSERT_TRUE(shown) << "the figure is not in the main viewport after " << seconds << " s";
    std::cout << "figure shown after " << seconds << " s\n";

    // Against the reference picture of the samples, within a tolerance, once the four views
    // have their idle pictures (also within the 15 s).
    const std::string referencePath = std::string(VP_ENGINE_GUI_REFERENCE_DIR) + "/start_project_main_viewport.png";
    if (std::getenv("VP_WRITE_REFERENCES")) {
        std::this_thread::sleep_for(3s);
        samples = SampleMain(X.Grab(), cx, cy, cw, ch);
        std::vector<unsigned char> rgba;
        for (const e2e::Colour& c : samples)
            rgba.insert(rgba.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255});
        ASSERT_TRUE(SaveImageFile(referencePath, rgba.data(), SamplesX, SamplesY, true));
    }
    // (Written and read in the same row order: the samples' order.)
    unsigned char* pixels = nullptr;
    int rw = 0, rh = 0;
    ASSERT_TRUE(LoadImageFile(referencePath, pixels, rw, rh, nullptr, false, false)) << referencePath;
    const std::vector<unsigned char> reference(pixels, pixels + size_t(rw) * size_t(rh) * 4);
    MemFree(pixels);
    ASSERT_EQ(rw, SamplesX);
    ASSERT_EQ(rh, SamplesY);
    int off = 0;
    const auto rest =
        std::chrono::duration_cast<std::chrono::milliseconds>(ShowBudget - (std::chrono::steady_clock::now() - start));
    const bool matches = e2e::WaitUntil(rest, [&] {
        samples = SampleMain(X.Grab(), cx, cy, cw, ch);
        off = 0;
        for (int k = 0; k < SamplesX * SamplesY; ++k) {
            const unsigned char* r = &reference[size_t(k) * 4];
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(r[c]) - samples[size_t(k)][size_t(c)]) > 40) {
                    ++off;
                    break;
                }
        }
        return off <= SamplesX * SamplesY / 10;
    });
    if (!matches) X.SaveScreenshot(Home + "/not_matching.png");
    EXPECT_TRUE(matches) << off << " samples differ from the reference";

    // The four panels: the small ones show their own views left of the main one.
    const e2e::Screenshot shot = X.Grab();
    const int s = std::min(cw / 4, ch / 3) / 8 * 8;
    EXPECT_NE(shot.At(cx + s / 2, cy + ch / 6), shot.At(cx + s - 1, cy + ch / 6)) << "no panel border at " << s;

    X.RequestClose(frame.Id);
    e2e::WindowInfo box;
    ASSERT_TRUE(e2e::WaitUntil(10s, [&] { return (box = X.Find("Confirm...", program.Pid())).Viewable; }));
    bool gone = false;
    for (int attempt = 0; attempt < 5 && !gone; ++attempt) {
        e2e::Xdo(
            {"mousemove", "--sync", std::to_string(box.X + box.Width / 2), std::to_string(box.Y + box.Height / 2)});
        std::this_thread::sleep_for(200ms);
        e2e::Xdo({"key", "alt+y"});
        gone = e2e::WaitUntil(3s, [&] { return !X.Find("Confirm...", program.Pid()).Viewable; });
    }
    int status = -1;
    ASSERT_TRUE(program.WaitForExit(20s, status)) << "Yes did not end the program";
    EXPECT_EQ(status, 0);
}

TEST_F(EngineProgramTest, APaintBrushDragPaintsTheTexelsUnderItAcrossASeamAndUndoRestoresThem)
{
    const std::string project = Home + "/project/seam.velvoraPrism";
    SaveSeamFigureProject(Home + "/project", project);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<unsigned char> original = SavedMapBytes(project);
    ASSERT_EQ(original.size(), size_t(SeamMapSide) * SeamMapSide * 3);
    // The user's hotkey for the paint brush (B); its colour is the first brush colour, black.
    std::ofstream(Home + "/config/velvoraPrism/Hotkeys.ini")
        << "hotKey\tPaint\n{\n\tdesc\tkeyCode_66_mod_0\n\teventCommand\tSetCurrentTool\n\tkeyCode\t66\n"
           "\tmodifiers\t0\n\teventID\t-1\n\tauxName01\tPaint Brush\n\tauxName02\t\n}\n";

    e2e::Child program;
    ASSERT_TRUE(program.Start({std::string(VP_SOURCE_DIR) + "/run.sh", project}, Environment()));
    e2e::WindowInfo frame;
    ASSERT_TRUE(e2e::WaitUntil(ShowBudget,
                               [&] { return (frame = X.Find(Title, program.Pid())).Viewable || !program.Running(); }));
    ASSERT_TRUE(program.Running());
    int cx = 0, cy = 0, cw = 0, ch = 0;
    Canvas(frame, cx, cy, cw, ch);
    const int s = std::min(cw / 4, ch / 3) / 8 * 8;
    const int mx = cx + s, mw = (cw - s) / 8 * 8;
    auto move = [](int x, int y) { return e2e::Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)}); };
    ASSERT_TRUE(move(cx + cw / 2, cy + ch / 2));
    ASSERT_TRUE(e2e::Xdo({"click", "--repeat", "2", "--delay", "60", "1"}));

    // The figure fills the middle of the main viewport: its left edge on the middle row,
    // where the checkerboard around it begins.
    const int y = cy + ch / 2;
    int left = -1;
    ASSERT_TRUE(e2e::WaitUntil(ShowBudget, [&] {
        const e2e::Screenshot shot = X.Grab();
        auto figure = [&](int x) {
            const e2e::Colour c = shot.At(x, y);
            return c[2] > 150 && c[0] < 140; // the map's blue side, left of the seam
        };
        left = -1;
        for (int x = mx + mw / 2; x > mx && figure(x - 1); --x) left = x - 1;
        return left >= 0 && mx + mw / 2 - left > 40;
    })) << "the figure is not in the main viewport";
    const int half = mx + mw / 2 - left; // the figure's half width on the screen
    X.SaveScreenshot(Home + "/shown.png");

    ASSERT_TRUE(move(mx + mw / 2, y + half / 2));
    ASSERT_TRUE(e2e::Xdo({"key", "b"}));
    std::this_thread::sleep_for(300ms);
    // Across the seam (the figure's middle) from 0.6 of the half width left of it to 0.6 right.
    const int x0 = mx + mw / 2 - half * 6 / 10, x1 = mx + mw / 2 + half * 6 / 10;
    ASSERT_TRUE(move(x0, y));
    ASSERT_TRUE(e2e::Xdo({"mousedown", "1"}));
    for (int k = 1; k <= 24; ++k) {
        ASSERT_TRUE(move(x0 + (x1 - x0) * k / 24, y));
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(e2e::Xdo({"mouseup", "1"}));
    std::this_thread::sleep_for(500ms);
    X.SaveScreenshot(Home + "/painted.png");

    // The project named at the start is saved under a name the user types (its first Ctrl+S
    // asks); later saves go to that file.
    const std::string saved = Home + "/project/painted.velvoraPrism";
    ASSERT_TRUE(e2e::Xdo({"key", "ctrl+s"}));
    e2e::WindowInfo dialog;
    ASSERT_TRUE(e2e::WaitUntil(10s, [&] { return (dialog = X.Find("Save", program.Pid())).Viewable; }));
    // Keys go to the window under the pointer.
    ASSERT_TRUE(move(dialog.X + dialog.Width / 2, dialog.Y + 20));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(e2e::Xdo({"type", "--delay", "20", saved}));
    // The dialog completes the typed name before it takes Return.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(e2e::Xdo({"key", "Return"}));
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(saved) && !X.Find("Save", program.Pid()).Viewable; }));
    const std::vector<unsigned char> painted = SavedMapBytes(saved);
    ASSERT_EQ(painted.size(), original.size());
    ASSERT_TRUE(move(mx + mw / 2, y + half / 2));
    auto saveAgain = [&](const char* keys) {
        const auto before = fs::last_write_time(saved);
        std::this_thread::sleep_for(20ms); // a new write time
        EXPECT_TRUE(e2e::Xdo({"key", keys}));
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(e2e::Xdo({"key", "ctrl+s"}));
        EXPECT_TRUE(e2e::WaitUntil(20s, [&] { return fs::last_write_time(saved) != before; })) << keys;
        return SavedMapBytes(saved);
    };
    const std::vector<unsigned char> undone = saveAgain("ctrl+z");
    const std::vector<unsigned char> redone = saveAgain("ctrl+shift+z");

    X.RequestClose(frame.Id);
    e2e::WindowInfo box;
    ASSERT_TRUE(e2e::WaitUntil(10s, [&] { return (box = X.Find("Confirm...", program.Pid())).Viewable; }));
    for (int attempt = 0; attempt < 5 && X.Find("Confirm...", program.Pid()).Viewable; ++attempt) {
        move(box.X + box.Width / 2, box.Y + box.Height / 2);
        std::this_thread::sleep_for(200ms);
        e2e::Xdo({"key", "alt+y"});
        e2e::WaitUntil(3s, [&] { return !X.Find("Confirm...", program.Pid()).Viewable; });
    }
    int status = -1;
    ASSERT_TRUE(program.WaitForExit(20s, status));
    EXPECT_EQ(status, 0);

    // The stroke's row (v = 0.5) on both islands: the brush colour up to the seam on either
    // side. The figure's x in -1..1 of its half width maps to the left island's u 0 .. 0.45
    // and the right one's 0.55 .. 1.
    auto texel = [&](const std::vector<unsigned char>& map, int tx, int ty) {
        return &map[(size_t(ty) * SeamMapSide + size_t(tx)) * 3];
    };
    auto column = [](float figureX) {
        const float u = figureX < 0 ? 0.45f * (figureX + 1) : 0.55f + 0.45f * figureX;
        return int(u * SeamMapSide);
    };
    const int row = SeamMapSide / 2;
    for (const float fx : {-0.35f, -0.2f, -0.03f, 0.03f, 0.2f, 0.35f}) {
        const unsigned char* t = texel(painted, column(fx), row);
        EXPECT_TRUE(t[0] < 8 && t[1] < 8 && t[2] < 8)
            << "at " << fx << ": " << int(t[0]) << " " << int(t[1]) << " " << int(t[2]);
    }
    // Nothing changed away from the stroke: every changed texel lies in its band of rows and
    // inside the stroke's columns.
    int changed = 0, top = SeamMapSide, bottom = -1, first = SeamMapSide, last = -1;
    for (int ty = 0; ty < SeamMapSide; ++ty)
        for (int tx = 0; tx < SeamMapSide; ++tx)
            if (std::memcmp(texel(painted, tx, ty), texel(original, tx, ty), 3) != 0) {
                ++changed;
                top = std::min(top, ty), bottom = std::max(bottom, ty);
                first = std::min(first, tx), last = std::max(last, tx);
            }
    std::cout << changed << " texels changed in rows " << top << ".." << bottom << ", columns " << first << ".." << last
              << "\n";
    EXPECT_GT(top, SeamMapSide / 4);
    EXPECT_LT(bottom, SeamMapSide * 3 / 4);
    EXPECT_GT(first, column(-0.9f));
    EXPECT_LT(last, column(0.9f));
    EXPECT_TRUE(undone == original) << "undo did not restore the map byte for byte";
    EXPECT_TRUE(redone == painted) << "redo did not repaint the stroke";
}

} // namespace
