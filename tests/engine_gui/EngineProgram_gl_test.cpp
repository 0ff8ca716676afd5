// End to end: the real program, started by ./run.sh with a project the engine's writer saved
// (a figure with a colour map), shows the four viewports of configuration 5 with the figure
// in the large one, takes a double click on the splash, and ends with status 0 when a close
// request is answered Yes. A failing test leaves the screenshot and the program's log in
// tests/engine_gui/e2e/<test>/.
#include "DisplayHelpers.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"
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

#include <cstdlib>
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

} // namespace
