// What a user waits for while working, in one start of the real program under the X display
// (Xvfb with Mesa's software renderer), every step chosen on the menu frame's pages with real
// X input from xdotool, on a figure of about 100000 quads (bench/mesh/FigureLikeMesh.h)
// saved with the program's project writer. The menu frame makes a new morph and picks the
// paint brush, then the bulge chisel.
//   WorkingLatency/ChiselStroke  vertical chisel drags over the main viewport, a relative
//       move every StepMs: each X motion (the X input extension's raw events, which the
//       toolkit does not fold; xdotool's warps make none) from its server time to the return
//       of the first swap after a drag position read later reached the engine (gui/
//       FrameLog.h). Baseline, same run: the landed dab, the program's own time for each
//       chisel dab (its "d" lines). Counters: median_ms, p99_ms, dab_median_ms, dab_p99_ms;
//       goal_median_ms = 16 + dab_median_ms, goal_p99_ms = 32 + dab_median_ms; samples,
//       dabs; received_median_ms and received, of the motions the canvas itself got;
//       threads_started, the threads the program started between each drag's first and
//       last swap (none is the goal).
//   WorkingLatency/MenuToolPage  the menu frame hidden, Backspace goes back to the previous
//       tool (the paint brush and the chisel by turns), then Space: from Space's X event time
//       to the first grab of the menu frame's rectangle that shows the new tool's page (as a
//       settled opening of it showed). Baseline, same run: the stale columns' rebuild on that
//       opening (the program's "o" line). Counters: median_ms, p99_ms, rebuild_median_ms,
//       goal_ms = 16 + rebuild_median_ms, show_median_ms (Space to the frame mapped), grab_ms
//       (one grab, the resolution), samples.
// Needs DISPLAY (with the X input extension 2.1) and xdotool; skipped without them. Built,
// not run, in CI.
//
// Map of this file:
//   the menu frame as a user drives it
//   the chisel drags
//   the menu's openings
//   the session and the numbers
#include "DisplayHelpers.h"
#include "LocatedControls.h"
#include "ProgramRun.h"
#include "RawMotions.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// Named: the benchmark files of this folder are compiled together, and share no names.
namespace working_latency {

using namespace std::chrono_literals;

constexpr int ChiselMotions = 40, StepMs = 10, ChiselDrags = 10;
constexpr int MenuOpenings = 20;
constexpr const char* FrameTitle = "velvoraPrism";
constexpr const char* MenuTitle = "velvoraPrism Menu";
constexpr auto PageBudget = 15s;
// A grab shows the page when at most this share of its pixels differs from the settled one
// (a caret, a hint).
constexpr double PageTolerance = 0.005;

// ==== the menu frame as a user drives it ====

int DifferingPixels(const e2e::Screenshot& a, const e2e::Screenshot& b)
{
    if (a.Width != b.Width || a.Height != b.Height) return a.Width * a.Height + b.Width * b.Height;
    int n = 0;
    for (int y = 0; y < a.Height; ++y) {
        const uint32_t* ra = a.Row(y);
        const uint32_t* rb = b.Row(y);
        if (!ra || !rb) {
            n += a.Width * (ra != rb);
            continue;
        }
        for (int x = 0; x < a.Width; ++x) n += (ra[x] & 0xffffff) != (rb[x] & 0xffffff);
    }
    return n;
}

struct Rect {
    int X = 0, Y = 0, W = 0, H = 0;
};

class Session {
public:
    explicit Session(latency::Program& program) : Program(program), Controls(program.Home + "/program.log") {}

    e2e::WindowInfo Frame() { return X.Find(FrameTitle, Program.Pid); }
    e2e::WindowInfo Menu() { return X.Find(MenuTitle, Program.Pid); }
    Rect MenuRect()
    {
        const e2e::WindowInfo m = Menu();
        return {m.X, m.Y, m.Width, m.Height};
    }
    e2e::Screenshot GrabMenu(const Rect& r) { return X.Grab(r.X, r.Y, r.W, r.H); }

    // The keyboard to the main frame, as a user gives it.
    bool FocusFrame()
    {
        const e2e::WindowInfo frame = Frame();
        return frame.Id && e2e::WaitUntil(10s, [&] {
                   if (X.Focused() == frame.Id) return true;
                   X.GiveFocus(frame.Id);
                   std::this_thread::sleep_for(50ms);
                   return X.Focused() == frame.Id;
               });
    }

    // Until the menu frame's picture stops changing (three grabs 150 ms apart alike).
    e2e::Screenshot Still(const Rect& r)
    {
        e2e::Screenshot last = GrabMenu(r);
        for (int alike = 0, tries = 0; alike < 2 && tries < 100; ++tries) {
            std::this_thread::sleep_for(150ms);
            e2e::Screenshot now = GrabMenu(r);
            alike = DifferingPixels(now, last) == 0 ? alike + 1 : 0;
            last = std::move(now);
        }
        return last;
    }

    bool ShowMenu()
    {
        const size_t blocks = Controls.Blocks();
        e2e::Control file;
        if (!FocusFrame() || !e2e::Xdo({"key", "space"}) ||
            !e2e::WaitUntil(PageBudget, [&] { return Menu().Viewable; }) ||
            !Controls.WaitFor("MenuFrame", "File", file, PageBudget, blocks))
            return false;
        Still(MenuRect());
        return true;
    }
    // Space where the keyboard is (the menu frame's field runs its hotkey too), else over
    // the main frame.
    bool HideMenu()
    {
        if (!Menu().Viewable) return true;
        e2e::Xdo({"key", "space"});
        if (e2e::WaitUntil(3s, [&] { return !Menu().Viewable; })) return true;
        return FocusFrame() && e2e::Xdo({"key", "space"}) &&
               e2e::WaitUntil(PageBudget, [&] { return !Menu().Viewable; });
    }

    // A click on the newest block's control, then the newer block's wanted control, drawn.
    // A click may meet the hint of the control the pointer comes from: up to three.
    bool ChooseAndWait(const std::string& page, const std::string& label, const std::string& wantedPage,
                       const std::string& wanted, const std::string& kind = "", const std::string& labelKind = "")
    {
        const size_t blocks = Controls.Blocks();
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::vector<e2e::Control> newest = Controls.Newest();
            const e2e::Control* c = e2e::FindControl(newest, page, label, labelKind);
            e2e::Control found;
            if (c && e2e::ClickControl(*c) && Controls.WaitFor(wantedPage, wanted, found, 5s, blocks, kind)) {
                Still(MenuRect());
                return true;
            }
        }
        return false;
    }

    // A new morph (Manager > Morphs > "Create New Morph..."), then the paint brush and the
    // bulge chisel from their tool lists: Backspace later goes back and forth between them.
    bool ChooseChisel(std::string& error)
    {
        if (!ShowMenu()) error = "Space did not show the menu frame";
        else if (!ChooseAndWait("MenuFrame", "Manager", "ManagerTreePanel", "Morphs", "item"))
            error = "no Morphs in the manager tree";
        else if (!ChooseAndWait("ManagerTreePanel", "Morphs", "MorphPanel", "Create New Morph...", "", "item"))
            error = "no morph page";
        // The tree may keep Morphs closed: the chisel's dabs below show the morph came.
        else if (!ChooseAndWait("MorphPanel", "Create New Morph...", "MenuFrame", "File")) error = "no new morph";
        else if (!ChooseAndWait("MenuFrame", "Paint Tools", "ToolListPanel", "Paint Brush")) error = "no paint tools";
        else if (!ChooseAndWait("ToolListPanel", "Paint Brush", "ToolPanel", "Size", "spin"))
            error = "no paint brush page";
        else if (!ChooseAndWait("MenuFrame", "Deformation Tools", "ToolListPanel", "Bulge Chisel"))
            error = "no deformation tools";
        else if (!ChooseAndWait("ToolListPanel", "Bulge Chisel", "ToolPanel", "Size", "spin")) error = "no chisel page";
        else if (!HideMenu()) error = "Space did not hide the menu frame";
        return error.empty();
    }

    latency::Program& Program;
    e2e::Display X;
    e2e::ControlLog Controls;
};

// ==== the chisel drags ====

struct ChiselFigures {
    std::vector<long> Latencies, Received, Dabs; // ms: every X motion, the canvas' motions; us
    long long ThreadsStarted = 0;                // between each drag's first and last swap
};

// A vertical drag over the main viewport's middle; its motions' latencies and its dabs are
// appended.
bool MeasuredDrag(const latency::Program& program, raw_motions::RawMotions& raw, ChiselFigures& f)
{
    const int x = program.MainX(), top = program.MainY() - program.CanvasH() / 6,
              bottom = program.MainY() + program.CanvasH() / 6;
    latency::Xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(top));
    if (!latency::WaitForQuiet(program, 1000, 120s)) return false;
    const size_t from = latency::ReadFrameLog(program.FrameLogPath()).size();
    raw.Take();
    // Relative moves: the test device's warps to a place make no raw motion.
    std::string moves = "mousedown 1";
    for (int i = 0; i < ChiselMotions; ++i)
        moves += " mousemove_relative -- 0 " + std::to_string((bottom - top) / ChiselMotions) + " sleep " +
                 std::to_string(StepMs / 1000.0);
    const long long pressed = latency::NowMs();
    latency::Xdo(moves);
    const long long released = latency::NowMs();
    latency::Xdo("mouseup 1");
    if (!latency::WaitForQuiet(program, 1000, 120s)) return false;
    const std::vector<latency::LogLine> lines = latency::ReadFrameLog(program.FrameLogPath());
    const std::vector<long> each = latency::EachRawMotionToSwap(raw.Take(), lines, from);
    f.Latencies.insert(f.Latencies.end(), each.begin(), each.end());
    const std::vector<long> received = latency::MotionToSwapLatencies(lines, from, pressed, released);
    f.Received.insert(f.Received.end(), received.begin(), received.end());
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].Kind == 'd') f.Dabs.push_back(long(lines[i].Micros));
    f.ThreadsStarted += latency::ThreadsStartedWhileHeld(lines, from, pressed, released);
    return true;
}

bool MeasureChisel(const latency::Program& program, ChiselFigures& f, std::string& error)
{
    raw_motions::RawMotions raw;
    if (!raw.IsOpen()) {
        error = "the display has no X input extension";
        return false;
    }
    // The first drag warms the caches and compiles the display lists: not measured.
    ChiselFigures warm;
    if (!MeasuredDrag(program, raw, warm)) error = "the first chisel drag did not come to rest";
    else if (warm.Dabs.empty()) error = "the chisel landed no dab";
    for (int i = 0; error.empty() && i < ChiselDrags; ++i)
        if (!MeasuredDrag(program, raw, f)) error = "a chisel drag did not come to rest";
    if (error.empty() && f.Latencies.empty()) error = "no chisel motion reached a swap";
    return error.empty();
}

// ==== the menu's openings ====

struct MenuFigures {
    std::vector<long> Open, Rebuild, Show;
    double GrabMs = 0.0;
};

// The pointer on the canvas, off the menu frame's rectangle, so that no hover shows there.
void PointerOffMenu(const latency::Program& program, const Rect& menu)
{
    int x = program.CanvasX() + program.CanvasW() - 40, y = program.CanvasY() + program.CanvasH() - 40;
    if (x >= menu.X && x < menu.X + menu.W && y >= menu.Y && y < menu.Y + menu.H) x = menu.X + menu.W + 20;
    latency::Xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
}

// Backspace over the main frame (the previous tool) with the menu frame hidden, once the
// program ran it and came to rest.
bool PreviousTool(Session& s)
{
    if (!s.HideMenu() || !s.FocusFrame()) return false;
    const size_t from = latency::ReadFrameLog(s.Program.FrameLogPath()).size();
    return latency::Xdo("key BackSpace") &&
           latency::WaitForLine(
               s.Program, from, [](const latency::LogLine& l) { return l.Kind == 'k'; }, 10s) >= 0 &&
           latency::WaitForQuiet(s.Program, 500, 60s);
}

// Space, then grabs of the menu's rectangle until one shows the page; false on timeout.
bool TimedOpening(Session& s, const Rect& menu, const e2e::Screenshot& page, MenuFigures& f, double& grabMs)
{
    const size_t from = latency::ReadFrameLog(s.Program.FrameLogPath()).size();
    const int tolerated = int(PageTolerance * double(page.Width) * double(page.Height));
    if (!latency::Xdo("key space")) return false;
    long long shown = 0;
    int grabs = 0;
    const long long start = latency::NowMs();
    while (latency::NowMs() - start < 10000) {
        const e2e::Screenshot now = s.GrabMenu(menu);
        const long long done = latency::NowMs();
        ++grabs;
        if (DifferingPixels(now, page) <= tolerated) {
            shown = done;
            break;
        }
        // Xvfb serves one client at a time: leave the program its turn.
        std::this_thread::sleep_for(1ms);
    }
    grabMs = grabs ? double(latency::NowMs() - start) / grabs : 0.0;
    if (!shown) return false;
    const long key = latency::WaitForLine(
        s.Program, from, [](const latency::LogLine& l) { return l.Kind == 'k'; }, 5s);
    const long opened = latency::WaitForLine(
        s.Program, from, [](const latency::LogLine& l) { return l.Kind == 'o'; }, 5s);
    if (key < 0 || opened < 0) return false;
    const std::vector<latency::LogLine> lines = latency::ReadFrameLog(s.Program.FrameLogPath());
    const unsigned long pressed = lines[size_t(key)].XTime;
    const latency::LogLine& o = lines[size_t(opened)];
    f.Open.push_back(latency::Since(pressed, shown));
    f.Rebuild.push_back(long(o.Rebuilt - o.Begun));
    f.Show.push_back(latency::Since(pressed, o.Time));
    return true;
}

bool MeasureMenu(Session& s, MenuFigures& f, std::string& error)
{
    // Each tool's page has a height of its own: the grabs take the rectangle of both. The
    // first opening of each tool finds its rectangle (and warms its page), the second the
    // picture its opening settles on.
    e2e::Screenshot pages[2];
    Rect menu;
    for (int opening = 0; opening < 4; ++opening) {
        if (!PreviousTool(s) || !s.ShowMenu()) {
            error = "the menu frame did not open after Backspace";
            return false;
        }
        const Rect r = s.MenuRect();
        if (opening == 0) menu = r;
        const int right = std::max(menu.X + menu.W, r.X + r.W), bottom = std::max(menu.Y + menu.H, r.Y + r.H);
        menu.X = std::min(menu.X, r.X), menu.Y = std::min(menu.Y, r.Y);
        menu.W = right - menu.X, menu.H = bottom - menu.Y;
        PointerOffMenu(s.Program, menu);
        if (opening >= 2) pages[opening % 2] = s.Still(menu);
    }
    if (DifferingPixels(pages[0], pages[1]) <= int(4 * PageTolerance * double(pages[0].Width) * double(pages[0].Height))) {
        error = "the menu frame showed the same page for both tools";
        return false;
    }
    double grabMs = 0.0, grabSum = 0.0;
    for (int i = 0; i < MenuOpenings; ++i) {
        if (!PreviousTool(s)) {
            error = "Backspace did not change the tool";
            return false;
        }
        if (!TimedOpening(s, menu, pages[i % 2], f, grabMs)) {
            error = "the menu frame did not show the tool's page after Space";
            return false;
        }
        grabSum += grabMs;
        s.Still(menu);
    }
    f.GrabMs = grabSum / MenuOpenings;
    s.HideMenu();
    return true;
}

// ==== the session and the numbers ====

struct Figures {
    std::string ChiselError, MenuError;
    ChiselFigures Chisel;
    MenuFigures Menu;
};

Figures MeasureSession()
{
    Figures f;
    std::string error;
    const std::string home = latency::PrepareHome("vp_e2e_working_latency", error);
    const std::string project = home + "/project/figure.velvoraPrism";
    if (!home.empty() && !latency::SaveProject(project, [](KVX_WorkerManager& m, KVX_Object& object) {
            latency::FillFigureLikeMesh(m, object);
            return true;
        }))
        error = "the figure's project was not saved";
    latency::Program program;
    if (error.empty() && program.StartAndSettle(home, project, error)) {
        Session session(program);
        if (session.ChooseChisel(error)) {
            MeasureChisel(program, f.Chisel, f.ChiselError);
            MeasureMenu(session, f.Menu, f.MenuError);
        }
    }
    program.Stop();
    for (std::string* e : {&f.ChiselError, &f.MenuError}) {
        if (e->empty()) *e = error;
        if (!e->empty() && !home.empty()) *e += " (the program's logs are in " + home + ")";
    }
    if (f.ChiselError.empty() && f.MenuError.empty()) std::filesystem::remove_all(home);
    return f;
}

// The session's figures, measured once, after the benchmark's one empty iteration; null,
// with the benchmark skipped, when its part failed.
const Figures* Measured(benchmark::State& state, bool menu)
{
    static const Figures f = MeasureSession();
    for (auto _ : state) {
    }
    const std::string& error = menu ? f.MenuError : f.ChiselError;
    if (error.empty()) return &f;
    state.SkipWithError(error.c_str());
    return nullptr;
}

constexpr double TickMs = 16.0;

void BM_ChiselStroke(benchmark::State& state)
{
    const Figures* measured = Measured(state, false);
    if (!measured) return;
    const Figures& f = *measured;
    const double dab = latency::Percentile(f.Chisel.Dabs, 0.5) / 1000.0;
    state.counters["median_ms"] = latency::Percentile(f.Chisel.Latencies, 0.5);
    state.counters["p99_ms"] = latency::Percentile(f.Chisel.Latencies, 0.99);
    state.counters["dab_median_ms"] = dab;
    state.counters["dab_p99_ms"] = latency::Percentile(f.Chisel.Dabs, 0.99) / 1000.0;
    state.counters["goal_median_ms"] = TickMs + dab;
    state.counters["goal_p99_ms"] = 2 * TickMs + dab;
    state.counters["received_median_ms"] = latency::Percentile(f.Chisel.Received, 0.5);
    state.counters["samples"] = double(f.Chisel.Latencies.size());
    state.counters["received"] = double(f.Chisel.Received.size());
    state.counters["dabs"] = double(f.Chisel.Dabs.size());
    state.counters["threads_started"] = double(f.Chisel.ThreadsStarted);
}
BENCHMARK(BM_ChiselStroke)->Name("WorkingLatency/ChiselStroke")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MenuToolPage(benchmark::State& state)
{
    const Figures* measured = Measured(state, true);
    if (!measured) return;
    const Figures& f = *measured;
    const double rebuild = latency::Percentile(f.Menu.Rebuild, 0.5);
    state.counters["median_ms"] = latency::Percentile(f.Menu.Open, 0.5);
    state.counters["p99_ms"] = latency::Percentile(f.Menu.Open, 0.99);
    state.counters["rebuild_median_ms"] = rebuild;
    state.counters["goal_ms"] = TickMs + rebuild;
    state.counters["show_median_ms"] = latency::Percentile(f.Menu.Show, 0.5);
    state.counters["grab_ms"] = f.Menu.GrabMs;
    state.counters["samples"] = double(f.Menu.Open.size());
}
BENCHMARK(BM_MenuToolPage)->Name("WorkingLatency/MenuToolPage")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace working_latency
