// End to end: the real program, started by ./run.sh with a project the engine's writer saved
// (a figure with a colour map), shows the four viewports of configuration 5 with the figure
// in the large one, takes a double click on the splash, and ends with status 0 when a close
// request is answered Yes; Ctrl+Space maximises the current viewport over the canvas and a
// second one brings the column of three back. A failing test leaves the screenshot and the
// program's log in tests/engine_gui/e2e/<test>/.
#include "DisplayHelpers.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"
#include "gui/FrameLayout.h"
#include "io/KVX_IOManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/support/FramedProject.h"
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
// The main viewport sampled on a grid of this many points.
constexpr int SamplesX = 16, SamplesY = 12;

// A figure of its own: a 6 x 8 grid of quads with UVs (a flat torso) of an orange material
// with a colour map (orange above, blue below), framed in every viewport, the aux views
// unlocked, shown in material colours.
void SaveFigureProject(const std::string& folder, const std::string& path)
{
    TestEngine engine;
    KVX_WorkerManager& m = *engine.Managers;
    const std::string obj = WriteGridFigure(folder);
    ASSERT_TRUE(m.IOManager->ImportObjectFile(obj)) << m.IOManager->LastReadError.Describe();
    KVX_Object* object = m.ObjectManager->GetCurrentObject();
    ASSERT_TRUE(object && object->Mesh);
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
    ASSERT_EQ(SaveFramedProject(m, *object, Side, rgb, "skin.PNG", {"skin"}, path), "");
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
        e2e::PrintSanitizerReports(Home);
        if (!HasFailure()) return;
        X.SaveScreenshot(Home + "/failure.png");
        std::cerr << "The end-to-end test failed: the screenshot is " << Home << "/failure.png, the program's log "
                  << Home << "/program.log\n";
    }

    std::vector<std::string> Environment() const
    {
        std::vector<std::string> env = {"XDG_CONFIG_HOME=" + Home + "/config", "TMPDIR=" + Home + "/tmp",
                                        "XDG_RUNTIME_DIR=" + Home + "/run", "VP_LOG_FILE=" + Home + "/program.log",
                                        std::string("VP_BUILD_DIR=") + VP_BUILD_DIR};
        for (std::string& word : e2e::SanitizerReportEnvironment(Home)) env.push_back(std::move(word));
        return env;
    }

    // The canvas of the frame in root-window pixels (the bars above and below it), in whole
    // rows and columns of 16 pixels as the main frame lays it out.
    void Canvas(const e2e::WindowInfo& frame, int& x, int& y, int& w, int& h) const
    {
        const KVX::GUI::FrameLayout l =
            KVX::GUI::ComputeFrameLayout(frame.Width, frame.Height, KVX::GUI::CollapsedMessageHeight);
        x = frame.X + l.Canvas.X;
        y = frame.Y + l.Canvas.Y;
        w = l.Canvas.Width;
        h = l.Canvas.Height;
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

    // Starts ./run.sh with the figure project, takes the splash away with a double click on
    // the canvas' centre and waits, within the show budget from the start, until the figure's
    // colour fills the main viewport's middle. Sets the frame, the canvas rectangle, the start
    // and the seconds it took.
    void StartWithFigure()
    {
        const std::string project = Home + "/project/figure.velvoraPrism";
        SaveFigureProject(Home + "/project", project);
        ASSERT_FALSE(HasFatalFailure());
        const auto start = Started = std::chrono::steady_clock::now();
        ASSERT_TRUE(Program.Start({std::string(VP_SOURCE_DIR) + "/run.sh", project}, Environment()));
        Frame = e2e::WaitForMainFrame(X, Title, Program.Pid(), ShowBudget, [&] { return !Program.Running(); });
        ASSERT_TRUE(Frame.Viewable && Program.Running());
        Canvas(Frame, Cx, Cy, Cw, Ch);
        ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(Cx + Cw / 2), std::to_string(Cy + Ch / 2)}));
        ASSERT_TRUE(e2e::Xdo({"click", "--repeat", "2", "--delay", "60", "1"}));
        ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(Cx + 5), std::to_string(Cy + Ch - 5)}));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            ShowBudget - (std::chrono::steady_clock::now() - start));
        const bool shown = e2e::WaitUntil(left, [&] {
            int o = 0;
            for (const e2e::Colour& c : SampleMain(X.Grab(), Cx, Cy, Cw, Ch)) o += Orange(c);
            return o >= 12;
        });
        ShownAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!shown) X.SaveScreenshot(Home + "/not_shown.png"); // while the program still runs
        ASSERT_TRUE(shown) << "the figure is not in the main viewport after " << ShownAfter << " s";
    }

    static bool Orange(const e2e::Colour& c) { return c[0] > 180 && c[1] > 80 && c[1] < 200 && c[2] < 90; }

    // The width of the column of three small viewports in configuration 5.
    int ColumnWidth() const { return std::min(Cw / 4, Ch / 3) / 8 * 8; }

    // The share of rows whose pixel at the column's right edge is a dark panel border.
    double BorderShare(const e2e::Screenshot& shot) const
    {
        int dark = 0, rows = 0;
        for (int y = Cy + 8; y < Cy + Ch - 8; y += 8, ++rows) {
            const e2e::Colour c = shot.At(Cx + ColumnWidth() - 1, y);
            dark += c[0] < 160 && c[1] < 160 && c[2] < 170;
        }
        return double(dark) / rows;
    }

    // The figure (or pixels of another colour) along the canvas' middle row: the leftmost and
    // rightmost (-1 for none).
    struct Span {
        int Left = -1, Right = -1;
        double Centre() const { return 0.5 * (Left + Right); }
        int Width() const { return Right - Left; }
    };
    Span FigureSpan(const e2e::Screenshot& shot) const { return SpanOf(shot, Orange); }
    Span SpanOf(const e2e::Screenshot& shot, bool (*colour)(const e2e::Colour&)) const
    {
        Span span;
        for (int x = Cx; x < Cx + Cw; ++x)
            if (colour(shot.At(x, Cy + Ch / 2))) {
                if (span.Left < 0) span.Left = x;
                span.Right = x;
            }
        return span;
    }

    e2e::Display X;
    std::string Home;
    // Declared after the display: the program ends after TearDown's screenshot of it.
    e2e::Child Program;
    e2e::WindowInfo Frame;
    int Cx = 0, Cy = 0, Cw = 0, Ch = 0; // the canvas in root-window pixels
    std::chrono::steady_clock::time_point Started;
    double ShownAfter = 0;
};

TEST_F(EngineProgramTest, RunShowsTheProjectsFigureInConfigurationFiveAndYesEndsWithStatusZero)
{
    StartWithFigure();
    ASSERT_FALSE(HasFatalFailure());
    e2e::Child& program = Program;
    const auto start = Started;
    const int cx = Cx, cy = Cy, cw = Cw, ch = Ch;
    std::vector<e2e::Colour> samples;
    std::cout << "figure shown after " << ShownAfter << " s\n";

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

    X.RequestClose(Frame.Id);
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

TEST_F(EngineProgramTest, CtrlSpaceMaximisesTheCurrentViewportAndASecondOneRestoresTheFour)
{
    StartWithFigure();
    ASSERT_FALSE(HasFatalFailure());
    // The four views once they have their pictures: the column's border, the figure in the
    // middle of the main viewport (the current one).
    const int column = ColumnWidth(), mainCentre = Cx + column + (Cw - column) / 2;
    Span four;
    const bool columnShown = e2e::WaitUntil(10s, [&] {
        const e2e::Screenshot shot = X.Grab();
        four = FigureSpan(shot);
        return BorderShare(shot) > 0.9 && four.Left >= 0 && std::abs(four.Centre() - mainCentre) < 12;
    });
    ASSERT_TRUE(columnShown) << "no column of three beside the figure: figure " << four.Left << "-" << four.Right;

    // Keys go to the window under the pointer: the canvas.
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(Cx + Cw / 2), std::to_string(Cy + Ch - 20)}));
    ASSERT_TRUE(e2e::Xdo({"key", "ctrl+space"}));
    // Maximised: no column, the figure in the canvas' middle and as much wider as the view is.
    Span big;
    double border = 1;
    const bool maximised = e2e::WaitUntil(10s, [&] {
        const e2e::Screenshot shot = X.Grab();
        big = FigureSpan(shot);
        border = BorderShare(shot);
        return border == 0 && big.Left >= 0 && std::abs(big.Centre() - (Cx + Cw / 2)) < 12 &&
               big.Width() > four.Width() * 1.15;
    });
    if (!maximised) X.SaveScreenshot(Home + "/not_maximised.png");
    ASSERT_TRUE(maximised) << "border share " << border << ", figure " << big.Left << "-" << big.Right << " (before "
                           << four.Left << "-" << four.Right << ")";

    ASSERT_TRUE(e2e::Xdo({"key", "ctrl+space"}));
    Span back;
    const bool restored = e2e::WaitUntil(10s, [&] {
        const e2e::Screenshot shot = X.Grab();
        back = FigureSpan(shot);
        border = BorderShare(shot);
        return border > 0.9 && std::abs(back.Left - four.Left) <= 2 && std::abs(back.Right - four.Right) <= 2;
    });
    if (!restored) X.SaveScreenshot(Home + "/not_restored.png");
    EXPECT_TRUE(restored) << "border share " << border << ", figure " << back.Left << "-" << back.Right << " (at first "
                          << four.Left << "-" << four.Right << ")";

    // The middle small viewport made current by a click shows the figure edge on: maximised,
    // that dark band stands in the canvas' middle, and no orange is left.
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(Cx + column / 2), std::to_string(Cy + Ch / 2)}));
    ASSERT_TRUE(e2e::Xdo({"click", "1"}));
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(Cx + Cw / 2), std::to_string(Cy + Ch - 20)}));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(e2e::Xdo({"key", "ctrl+space"}));
    Span band;
    const bool aux = e2e::WaitUntil(10s, [&] {
        const e2e::Screenshot shot = X.Grab();
        big = FigureSpan(shot);
        band = SpanOf(shot, [](const e2e::Colour& c) { return c[0] + c[1] + c[2] < 250; });
        border = BorderShare(shot);
        return border == 0 && big.Left < 0 && band.Left >= 0 && std::abs(band.Centre() - (Cx + Cw / 2)) < 12;
    });
    if (!aux) X.SaveScreenshot(Home + "/aux_not_maximised.png");
    EXPECT_TRUE(aux) << "border share " << border << ", orange " << big.Left << "-" << big.Right << ", dark band "
                     << band.Left << "-" << band.Right;
}

} // namespace
