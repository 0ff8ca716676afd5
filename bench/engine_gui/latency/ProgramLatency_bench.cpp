// The real program's input-to-picture latencies, in one run of it on a generated
// 1M-polygon figure (a torus the engine's writer saved as a project), under the X display
// (Xvfb with Mesa's software renderer), real X input from xdotool:
//   DragLatency/Program: the rotate navigator (F3) dragged over the main viewport for 5 s,
//     a motion every 8 ms: from each motion's X event time to the return of the buffer swap
//     that shows it (the first swap after the drag position it belongs to reached the
//     engine). Counters: median_ms, p99_ms; frame_median_ms, the plain frame (its drawing
//     begun to its swap's return); goal_ms, one 16 ms tick plus the plain frame;
//     first_second_ms and last_second_ms, the medians of the drag's first and last second
//     (the latency must not grow); motions_sent and motions_seen (the toolkit folds
//     motions that queue up into the newest); every_median_ms and every_p99_ms, over every
//     motion sent, the folded ones at their scheduled times. The parts, per swap, of its
//     newest motion's way: queue_median_ms (X event to the engine), motion_median_ms (the
//     engine's motion handling, to the frame's start), frame_median_ms; newest_median_ms
//     is about their sum. The drag's first frame also records the display lists.
//   HotkeyLatency/Program: Ctrl+Space, from the key's X event time to the first swap that
//     shows the maximised viewport, eight times (restored in between). Counters: median_ms,
//     max_ms; drag_median_ms of the same run and goal_ms, one 16 ms tick more than that.
// The program writes what it sees into VP_FRAME_LOG (gui/FrameLog.h). The X server's event
// times are its monotonic clock in milliseconds, the clock the program's swap times read.
// Needs DISPLAY and xdotool; skipped without them. Built, not run, in CI.
//
// Map of this file:
//   the figure
//   the program
//   the frame log
//   the run
//   the figures
#include "bench/scene/QuadGridMesh.h"

#include "core/KVX_WorkerManager.h"
#include "io/KVX_IOManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int TopBarHeight = 30, MessageAreaHeight = 100;
constexpr int DragSteps = 625, DragStepMs = 8; // 5 s
constexpr int HotkeyPresses = 8;

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Milliseconds from a to b on the X server's 32-bit clock.
long Since(unsigned long a, long long b)
{
    return long(int32_t(uint32_t(b) - uint32_t(a)));
}

double Percentile(std::vector<long> v, double p)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return double(v[std::min(v.size() - 1, size_t(p * double(v.size())))]);
}

// ==== the figure ====

bool SaveFigureProject(const std::string& path)
{
    TestEngine engine;
    KVX_WorkerManager& m = *engine.Managers;
    KVX_Object* object = m.ObjectManager->NewObject();
    KVX_Mesh& mesh = object->CreateMesh();
    FillMillionQuadTorus(mesh);
    m.ObjectManager->SetCurrentObject(object);
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
        m.ViewportManager->GetViewport(i)->FrameView(object, 2);
    return m.IOManager->SaveProjectFile(path, true);
}

// ==== the program ====

bool Xdo(const std::string& arguments)
{
    return std::system(("xdotool " + arguments).c_str()) == 0;
}

std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

struct Program {
    pid_t Pid = 0;
    std::string Home;
    int FrameX = 0, FrameY = 0, FrameW = 0, FrameH = 0;

    bool Start(const std::string& home, const std::string& project)
    {
        Home = home;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        for (const std::string& e :
             {"XDG_CONFIG_HOME=" + home + "/config", "TMPDIR=" + home + "/tmp", "XDG_RUNTIME_DIR=" + home + "/run",
              "VP_LOG_FILE=" + home + "/program.log", "VP_FRAME_LOG=" + FrameLogPath()})
            env.push_back(e);
        std::vector<char*> envp, argv;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = VP_PROGRAM_PATH, file = project;
        argv = {program.data(), file.data(), nullptr};
        if (posix_spawn(&Pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) Pid = 0;
        return Pid != 0;
    }
    std::string FrameLogPath() const { return Home + "/frames.log"; }

    // The main frame on the screen, found by the program's process id.
    bool FindFrame(std::chrono::seconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            std::istringstream in(Output("xdotool search --onlyvisible --pid " + std::to_string(Pid) +
                                         " --name '^velvoraPrism$' getwindowgeometry --shell 2>/dev/null"));
            for (std::string line; std::getline(in, line);) {
                const size_t eq = line.find('=');
                if (eq == std::string::npos) continue;
                const std::string key = line.substr(0, eq);
                const int value = std::atoi(line.c_str() + eq + 1);
                if (key == "X") FrameX = value;
                if (key == "Y") FrameY = value;
                if (key == "WIDTH") FrameW = value;
                if (key == "HEIGHT") FrameH = value;
            }
            if (FrameW > 0 && FrameH > 0) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
    // The canvas' rectangle in root pixels (between the bars).
    int CanvasX() const { return FrameX; }
    int CanvasY() const { return FrameY + TopBarHeight; }
    int CanvasW() const { return FrameW; }
    int CanvasH() const { return FrameH - TopBarHeight - MessageAreaHeight; }

    void Stop()
    {
        if (!Pid) return;
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
        Pid = 0;
    }
    ~Program() { Stop(); }
};

// ==== the frame log ====

struct LogLine {
    char Kind = 0;           // 'm', 'f', 'k', 's'
    unsigned long XTime = 0; // m, k
    long long Time = 0;      // f
    long long Begun = 0;     // s
    long long Swapped = 0;   // s
    unsigned Maximized = 0;  // s
};

std::vector<LogLine> ReadFrameLog(const std::string& path)
{
    std::vector<LogLine> lines;
    std::ifstream in(path);
    for (std::string text; std::getline(in, text);) {
        if (text.empty()) continue;
        std::istringstream words(text.substr(1));
        LogLine line;
        line.Kind = text[0];
        if (line.Kind == 'm' || line.Kind == 'k') words >> line.XTime;
        else if (line.Kind == 'f') words >> line.Time;
        else if (line.Kind == 's') words >> line.Begun >> line.Swapped >> line.Maximized;
        if (words.fail()) continue; // a line still being written
        lines.push_back(line);
    }
    return lines;
}

// Waits until no swap came for quietMs (the program idles), up to timeout; false on timeout.
bool WaitForQuiet(const Program& program, long quietMs, std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        const std::vector<LogLine> lines = ReadFrameLog(program.FrameLogPath());
        long long last = 0;
        for (const LogLine& l : lines)
            if (l.Kind == 's') last = l.Swapped;
        if (last && NowMs() - last >= quietMs) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Waits for the first swap after line `from` with the maximised panel set (or cleared); its
// index, or -1.
long WaitForSwap(const Program& program, size_t from, bool maximized, std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        const std::vector<LogLine> lines = ReadFrameLog(program.FrameLogPath());
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].Kind == 's' && (lines[i].Maximized != 0) == maximized) return long(i);
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

// ==== the run ====

struct Figures {
    std::string Error;
    std::vector<long> Drag, Every, Newest, Queue, Handling, Frames, FirstSecond, LastSecond, Hotkey;
    int MotionsSeen = 0;
};

// The drag's samples from the log: the motions from the press on, each shown by the first
// swap after a drag position that followed it went to the engine. Every: all the motions
// xdotool sent, those the toolkit folded away at their scheduled times (the press and
// release span them evenly).
void CollectDrag(const std::vector<LogLine>& lines, size_t from, long long pressed, long long released, Figures& f)
{
    struct Shown {
        unsigned long Newest;
        long long Swapped;
    };
    std::vector<Shown> shown;
    std::vector<unsigned long> waiting, sent;
    long long sentAt = 0;
    for (size_t i = from; i < lines.size(); ++i) {
        const LogLine& l = lines[i];
        if (l.Kind == 'm' && Since((unsigned long)pressed, (long long)l.XTime) >= 0 &&
            Since(l.XTime, released + 100) >= 0) {
            waiting.push_back(l.XTime);
            ++f.MotionsSeen;
        } else if (l.Kind == 'f' && !waiting.empty()) {
            sent.insert(sent.end(), waiting.begin(), waiting.end());
            waiting.clear();
            sentAt = l.Time;
        } else if (l.Kind == 's' && !sent.empty()) {
            for (unsigned long t : sent) {
                const long latency = Since(t, l.Swapped);
                f.Drag.push_back(latency);
                if (Since((unsigned long)pressed, (long long)t) < 1000) f.FirstSecond.push_back(latency);
                if (Since(t, released) < 1000) f.LastSecond.push_back(latency);
            }
            f.Newest.push_back(Since(sent.back(), l.Swapped));
            f.Queue.push_back(Since(sent.back(), sentAt));
            f.Handling.push_back(long(l.Begun - sentAt));
            f.Frames.push_back(long(l.Swapped - l.Begun));
            shown.push_back({sent.back(), l.Swapped});
            sent.clear();
        }
    }
    size_t next = 0;
    for (int i = 1; i <= DragSteps; ++i) {
        const long long at = pressed + (released - pressed) * i / DragSteps;
        while (next < shown.size() && Since((unsigned long)at, (long long)shown[next].Newest) < 0) ++next;
        if (next < shown.size()) f.Every.push_back(Since((unsigned long)at, shown[next].Swapped));
    }
}

Figures MeasureProgram()
{
    Figures f;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || std::system("command -v xdotool >/dev/null") != 0) {
        f.Error = "needs an X display and xdotool";
        return f;
    }
    const std::string home = fs::temp_directory_path().string() + "/vp_latency_bench";
    fs::remove_all(home);
    for (const char* sub : {"config/velvoraPrism", "tmp", "run", "project"}) fs::create_directories(home + "/" + sub);
    fs::permissions(home + "/run", fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(home + "/tmp", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(home + "/config/velvoraPrism/velvoraPrism_v1.ini") << "RunCount\t1\n";
    const std::string project = home + "/project/torus.velvoraPrism";
    if (!SaveFigureProject(project)) {
        f.Error = "the figure's project was not saved";
        return f;
    }

    Program program;
    if (!program.Start(home, project) || !program.FindFrame(120s)) {
        f.Error = "the program's frame did not show";
        return f;
    }
    const int cx = program.CanvasX(), cy = program.CanvasY(), cw = program.CanvasW(), ch = program.CanvasH();
    // The main viewport of configuration 5: right of the column of three.
    const int column = std::min(cw / 4, ch / 3) / 8 * 8;
    const int mx = cx + column + (cw - column) / 2, my = cy + ch / 2;
    // The splash goes with a double click, which also makes the program take its idle ticks.
    Xdo("mousemove --sync " + std::to_string(cx + cw / 2) + " " + std::to_string(my));
    Xdo("click --repeat 2 --delay 60 1");
    Xdo("mousemove --sync " + std::to_string(mx) + " " + std::to_string(my));
    if (!WaitForQuiet(program, 2000, 120s)) {
        f.Error = "the program did not come to rest after its start";
        return f;
    }

    // The drag: F3 makes the rotate navigator current, then one xdotool sends the motions.
    Xdo("key F3");
    WaitForQuiet(program, 1000, 30s);
    const size_t dragFrom = ReadFrameLog(program.FrameLogPath()).size();
    Xdo("mousedown 1");
    const long long pressed = NowMs();
    std::string moves;
    for (int i = 1; i <= DragSteps; ++i) {
        const double a = 2.0 * M_PI * i / 250.0, b = 2.0 * M_PI * i / 400.0;
        moves += " mousemove " + std::to_string(mx + int(std::lround(150.0 * std::sin(a)))) + " " +
                 std::to_string(my + int(std::lround(60.0 * std::sin(b)))) + " sleep " +
                 std::to_string(DragStepMs / 1000.0);
    }
    Xdo(moves.substr(1));
    const long long released = NowMs();
    Xdo("mouseup 1");
    WaitForQuiet(program, 2000, 120s);
    CollectDrag(ReadFrameLog(program.FrameLogPath()), dragFrom, pressed, released, f);

    // Ctrl+Space: maximise, measured; restore, not measured; rest between.
    for (int press = 0; press < HotkeyPresses; ++press) {
        WaitForQuiet(program, 1500, 120s);
        const size_t from = ReadFrameLog(program.FrameLogPath()).size();
        Xdo("key ctrl+space");
        const long shown = WaitForSwap(program, from, true, 60s);
        if (shown < 0) {
            f.Error = "Ctrl+Space showed no maximised viewport";
            return f;
        }
        const std::vector<LogLine> lines = ReadFrameLog(program.FrameLogPath());
        for (size_t i = size_t(shown); i-- > from;)
            if (lines[i].Kind == 'k') {
                f.Hotkey.push_back(Since(lines[i].XTime, lines[size_t(shown)].Swapped));
                break;
            }
        WaitForQuiet(program, 1500, 120s);
        const size_t back = ReadFrameLog(program.FrameLogPath()).size();
        Xdo("key ctrl+space");
        if (WaitForSwap(program, back, false, 60s) < 0) {
            f.Error = "the second Ctrl+Space did not restore the four viewports";
            return f;
        }
    }
    program.Stop();
    fs::remove_all(home);
    if (f.Drag.empty()) f.Error = "no drag motion reached a swap";
    return f;
}

const Figures& Measured()
{
    static const Figures figures = MeasureProgram();
    return figures;
}

// ==== the figures ====

void BM_DragLatency(benchmark::State& state)
{
    const Figures& f = Measured();
    for (auto _ : state) {
    }
    if (!f.Error.empty()) {
        state.SkipWithError(f.Error.c_str());
        return;
    }
    const double frame = Percentile(f.Frames, 0.5);
    state.counters["median_ms"] = Percentile(f.Drag, 0.5);
    state.counters["p99_ms"] = Percentile(f.Drag, 0.99);
    state.counters["frame_median_ms"] = frame;
    state.counters["goal_ms"] = 16.0 + frame;
    state.counters["first_second_ms"] = Percentile(f.FirstSecond, 0.5);
    state.counters["last_second_ms"] = Percentile(f.LastSecond, 0.5);
    state.counters["newest_median_ms"] = Percentile(f.Newest, 0.5);
    state.counters["queue_median_ms"] = Percentile(f.Queue, 0.5);
    state.counters["motion_median_ms"] = Percentile(f.Handling, 0.5);
    state.counters["every_median_ms"] = Percentile(f.Every, 0.5);
    state.counters["every_p99_ms"] = Percentile(f.Every, 0.99);
    state.counters["motions_sent"] = DragSteps;
    state.counters["motions_seen"] = f.MotionsSeen;
}
BENCHMARK(BM_DragLatency)->Name("DragLatency/Program")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HotkeyLatency(benchmark::State& state)
{
    const Figures& f = Measured();
    for (auto _ : state) {
    }
    if (!f.Error.empty() || f.Hotkey.empty()) {
        state.SkipWithError(f.Error.empty() ? "no hotkey sample" : f.Error.c_str());
        return;
    }
    const double drag = Percentile(f.Drag, 0.5);
    state.counters["median_ms"] = Percentile(f.Hotkey, 0.5);
    state.counters["max_ms"] = *std::max_element(f.Hotkey.begin(), f.Hotkey.end());
    state.counters["drag_median_ms"] = drag;
    state.counters["goal_ms"] = drag + 16.0;
    state.counters["samples"] = double(f.Hotkey.size());
}
BENCHMARK(BM_HotkeyLatency)->Name("HotkeyLatency/Program")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
