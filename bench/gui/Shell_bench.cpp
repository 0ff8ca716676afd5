// The shell's two figures, each against a bare toolkit frame with a GL canvas, same run:
//   Latency/Shell, Latency/Bare  a drag over the canvas (xdotool): from each forwarded motion's
//       X event time to the return of the buffer swap that shows it; the shell repaints on its
//       16 ms tick, the bare canvas in its motion handler. Counters: median_ms, p99_ms, and
//       draw_median_ms, the part spent from the display callback to the swap's return.
//   Startup/Shell, Startup/Bare  process start to the first buffer swap: the real program (its
//       log file says when), and a bare frame that paints once. Counter: seconds.
// Needs an X display (Xvfb) and xdotool; skipped without them. The X server's event times
// are its monotonic clock in milliseconds, the clock steady_clock reads here.
//
// Map of this file:
//   the children
//   the parent
#include "engine_gui/KVX_MainWindow.h"
#include "gui/HostCallbackTable.h"
#include "gui/KVX_WX_App.h"
#include "gui/KVX_WX_GL_Canvas.h"
#include "gui/MainWindow.h"
#include "gui/ShellHosts.h"
#include "host/KVX_WindowHost.h"
#include "tgui/TGui.h"
#include "tgui/TGui_ListBox.h"

#include <benchmark/benchmark.h>

#include <wx/glcanvas.h>
#include <wx/wx.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

long NowMs()
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// ==== the children: they print one line per sample, "lat N", and "swapped" at the first swap ====

std::vector<long> g_pending; // X times of the motions forwarded since the last swap
long g_lastMotionTime = 0;
long g_drawStart = 0; // when the display callback began the frame being swapped

void ReportSwap()
{
    static bool first = true;
    if (first) {
        first = false;
        std::printf("swapped\n");
    }
    const long now = NowMs();
    // The latency, and the part of it spent drawing the frame.
    for (long t : g_pending) std::printf("lat %ld %ld\n", now - t, g_drawStart ? now - g_drawStart : 0);
    g_pending.clear();
    std::fflush(stdout);
}

class TimedHost : public KVX::GUI::WxWindowHost {
public:
    void SwapCanvasBuffers() override
    {
        KVX::GUI::WxWindowHost::SwapCanvasBuffers();
        ReportSwap();
    }
};

void (*g_engineMotion)(int, int) = nullptr;
void (*g_engineDisplay)() = nullptr;

void TimedDisplay()
{
    g_drawStart = NowMs();
    if (g_engineDisplay) g_engineDisplay();
}

// What a tool does on a drag: take the motion and ask for the picture that shows it.
void MotionThenRedraw(int x, int y)
{
    g_pending.push_back(g_lastMotionTime);
    if (g_engineMotion) g_engineMotion(x, y);
    RequestRedraw();
}

class ShellChild : public KVX::GUI::KVX_WX_App {
public:
    bool OnInit() override
    {
        InstallHosts();
        SetWindowHost(&Host);
        TGui_SetColourScheme();
        TGui_Init();
        CreateFrames();
        KVX::GUI::MainWindow* frame = GetMainWindow();
        frame->ReadyToDraw = [] { return true; };
        frame->Move(0, 0);
        frame->Show();
        Master = std::make_unique<KVX_MainWindow>(nullptr, nullptr, nullptr, nullptr, &Host);
        Master->InstallCallbacks();
        for (int i = 0; i < 40; ++i)
            TGui_CreateButton(Master.get(), "Button", 20 + (i % 8) * 90, 20 + (i / 8) * 30, nullptr);
        KVX_HostCallbacks& table = KVX::GUI::HostCallbackTable();
        g_engineMotion = table.Motion;
        table.Motion = MotionThenRedraw;
        g_engineDisplay = table.Display;
        table.Display = TimedDisplay;
        return true;
    }
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_MOTION)
            g_lastMotionTime = long(static_cast<wxMouseEvent&>(event).GetTimestamp());
        return KVX::GUI::KVX_WX_App::FilterEvent(event);
    }
    int OnExit() override
    {
        Master.reset();
        return KVX::GUI::KVX_WX_App::OnExit();
    }

private:
    TimedHost Host;
    std::unique_ptr<KVX_MainWindow> Master;
};

class BareCanvas : public wxGLCanvas {
public:
    explicit BareCanvas(wxWindow* parent, const int* attributes)
        : wxGLCanvas(parent, wxID_ANY, attributes, wxPoint(0, 30), wxSize(800, 464)), Context(this)
    {
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            Draw();
        });
        Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
            if (!e.Dragging()) return;
            g_pending.push_back(long(e.GetTimestamp()));
            g_drawStart = NowMs();
            Draw();
        });
    }
    void Draw()
    {
        if (!SetCurrent(Context)) return;
        glClearColor(0.5f, 0.5f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SwapBuffers();
        ReportSwap();
    }
    wxGLContext Context;
};

class BareChild : public wxApp {
public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bare", wxPoint(0, 0), wxSize(800, 600));
        const int attributes[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16, 0};
        new BareCanvas(frame, attributes);
        frame->Show();
        return true;
    }
};

// ==== the parent: children started, driven and read ====

struct Run {
    pid_t Pid = 0;
    FILE* Out = nullptr;
};

Run StartChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv)
{
    int pipeFd[2];
    Run run;
    if (pipe(pipeFd) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, args;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&run.Pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) run.Pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFd[1]);
    run.Out = fdopen(pipeFd[0], "r");
    return run;
}

void Stop(Run& run)
{
    if (run.Pid) {
        kill(run.Pid, SIGKILL);
        waitpid(run.Pid, nullptr, 0);
    }
    if (run.Out) fclose(run.Out);
    run = {};
}

std::string SelfPath()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

bool Usable(benchmark::State& state)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || std::system("command -v xdotool >/dev/null") != 0) {
        state.SkipWithError("needs an X display and xdotool");
        return false;
    }
    return true;
}

double Percentile(std::vector<long> v, double p)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return double(v[std::min(v.size() - 1, size_t(p * double(v.size())))]);
}

void Latency(benchmark::State& state, const char* mode)
{
    if (!Usable(state)) return;
    std::vector<long> samples, drawing;
    for (auto _ : state) {
        Run child = StartChild({SelfPath(), "--child", mode}, {"ASAN_OPTIONS=detect_leaks=0"});
        char line[128];
        while (child.Out && std::fgets(line, sizeof line, child.Out) && std::strncmp(line, "swapped", 7) != 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // One xdotool: press, 300 steps 8 ms apart across the canvas, release.
        std::string command = "xdotool mousemove --sync 100 200 mousedown 1";
        for (int i = 0; i < 300; ++i) command += " mousemove " + std::to_string(100 + i * 2) + " 200 sleep 0.008";
        command += " mouseup 1";
        std::thread drive([command] { std::system(command.c_str()); });
        drive.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(child.Pid, SIGTERM);
        while (child.Out && std::fgets(line, sizeof line, child.Out))
            if (std::strncmp(line, "lat ", 4) == 0) {
                char* rest = nullptr;
                samples.push_back(std::strtol(line + 4, &rest, 10));
                drawing.push_back(std::strtol(rest, nullptr, 10));
            }
        Stop(child);
    }
    state.counters["median_ms"] = Percentile(samples, 0.5);
    state.counters["p99_ms"] = Percentile(samples, 0.99);
    state.counters["samples"] = double(samples.size());
    state.counters["draw_median_ms"] = Percentile(drawing, 0.5);
}

void Startup(benchmark::State& state, bool shell)
{
    if (!Usable(state)) return;
    double seconds = 0.0;
    const std::string home = std::filesystem::temp_directory_path().string() + "/vp_startup_bench";
    for (auto _ : state) {
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home + "/config/velvoraPrism");
        std::filesystem::create_directories(home + "/run");
        std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
        std::ofstream(home + "/config/velvoraPrism/velvoraPrism_v1.ini") << "RunCount\t1\n";
        const std::string log = home + "/program.log";
        const auto start = Clock::now();
        Run child = shell ? StartChild({VP_PROGRAM_PATH},
                                       {"XDG_CONFIG_HOME=" + home + "/config", "XDG_RUNTIME_DIR=" + home + "/run",
                                        "VP_LOG_FILE=" + log, "ASAN_OPTIONS=detect_leaks=0"})
                          : StartChild({SelfPath(), "--child", "bare"}, {"ASAN_OPTIONS=detect_leaks=0"});
        bool swapped = false;
        while (!swapped && Clock::now() - start < std::chrono::seconds(60)) {
            if (shell) {
                std::ifstream in(log);
                for (std::string l; std::getline(in, l);) swapped |= l == "first swap";
                if (!swapped) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            } else {
                char line[128];
                swapped =
                    child.Out && std::fgets(line, sizeof line, child.Out) && std::strncmp(line, "swapped", 7) == 0;
            }
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        Stop(child);
    }
    state.counters["seconds"] = seconds / double(state.iterations());
    std::filesystem::remove_all(home);
}

void BM_LatencyShell(benchmark::State& state)
{
    Latency(state, "shell");
}
void BM_LatencyBare(benchmark::State& state)
{
    Latency(state, "bare");
}
void BM_StartupShell(benchmark::State& state)
{
    Startup(state, true);
}
void BM_StartupBare(benchmark::State& state)
{
    Startup(state, false);
}

BENCHMARK(BM_LatencyBare)->Name("Latency/Bare")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatencyShell)->Name("Latency/Shell")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupBare)->Name("Startup/Bare")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupShell)->Name("Startup/Shell")->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int RunShellChild(int argc, char** argv)
{
    wxApp::SetInstance(new ShellChild);
    return wxEntry(argc, argv);
}

int RunBareChild(int argc, char** argv)
{
    wxApp::SetInstance(new BareChild);
    return wxEntry(argc, argv);
}

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        int childArgc = 1;
        return std::strcmp(argv[2], "shell") == 0 ? RunShellChild(childArgc, argv) : RunBareChild(childArgc, argv);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
