// Start-up to the first picture of a project, against the bare shell's start, same run:
//   Startup/FirstPicture  each iteration starts the real program three ways on private
//       folders and loads the project once more in this process:
//       shell_s    the program without a project: process start to its first buffer swap
//                  (its log file says "first swap");
//       project_s  the program on the first hour's project: process start to the first
//                  screen grab whose main viewport shows the figure;
//       load_s     the same project loaded alone in a headless engine (File > Open's load).
//       The goal: project_s - shell_s within 1 s + load_s; margin_s is what is left of it
//       (negative: missed). Counters are medians over the iterations.
// Needs an X display (Xvfb, no window manager); skipped without one. The screen is grabbed
// whole, every 20 ms or so on Xvfb, which bounds project_s's resolution.
//
// Map of this file:
//   one start
//   the benchmark
#include "DisplayHelpers.h"
#include "FirstHourProject.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto StartTimeout = 60s;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ==== one start ====

// A private settings, temporary and lock folder, as a user who has started the program
// before (no first-start notice).
std::vector<std::string> FreshHome(const std::string& home)
{
    fs::remove_all(home);
    for (const char* sub : {"config/velvoraPrism", "tmp", "run"}) fs::create_directories(home + "/" + sub);
    fs::permissions(home + "/run", fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(home + "/tmp", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(home + "/config/velvoraPrism/velvoraPrism_v1.ini") << "RunCount\t1\n";
    return {"XDG_CONFIG_HOME=" + home + "/config", "TMPDIR=" + home + "/tmp", "XDG_RUNTIME_DIR=" + home + "/run",
            "VP_LOG_FILE=" + home + "/program.log", "ASAN_OPTIONS=detect_leaks=0"};
}

// Seconds from the process start until done() holds; negative when it did not in time.
double StartUntil(const std::string& home, const std::vector<std::string>& argv,
                  const std::function<bool(e2e::Child&)>& done)
{
    const std::vector<std::string> env = FreshHome(home);
    e2e::Child program;
    const Clock::time_point start = Clock::now();
    if (!program.Start(argv, env)) return -1.0;
    while (Clock::now() - start < StartTimeout && program.Running()) {
        if (done(program)) return Since(start);
        std::this_thread::sleep_for(2ms);
    }
    return -1.0;
}

bool LogSaysFirstSwap(const std::string& home)
{
    std::ifstream in(home + "/program.log");
    for (std::string line; std::getline(in, line);)
        if (line == "first swap") return true;
    return false;
}

// ==== the benchmark ====

void BM_StartupFirstPicture(benchmark::State& state)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("needs an X display");
        return;
    }
    e2e::Display x;
    if (!x.IsOpen()) {
        state.SkipWithError("cannot open the X display");
        return;
    }
    const std::string root = fs::temp_directory_path().string() + "/vp_e2e_startup_bench";
    fs::remove_all(root);
    fs::create_directories(root + "/project");
    const std::string project = root + "/project/figure.velvoraPrism";
    if (const std::string error = first_hour::WriteFirstHourProject(root + "/project", project); !error.empty()) {
        state.SkipWithError(("the fixture project: " + error).c_str());
        return;
    }
    const std::string home = root + "/home";

    std::vector<double> shell, shown, load;
    for (auto _ : state) {
        const double s = StartUntil(home, {VP_PROGRAM_PATH}, [&](e2e::Child&) { return LogSaysFirstSwap(home); });
        const double p = StartUntil(home, {VP_PROGRAM_PATH, project}, [&](e2e::Child& program) {
            const e2e::WindowInfo frame = x.Find("velvoraPrism", program.Pid());
            if (!frame.Viewable) return false;
            return first_hour::FigureSamples(first_hour::Sample(x.Grab(), first_hour::MainViewport(frame))) >= 12;
        });
        if (s < 0 || p < 0) {
            state.SkipWithError(s < 0 ? "the shell showed no first swap" : "the project's figure did not show");
            break;
        }
        first_hour::HeadlessEngine engine;
        const Clock::time_point start = Clock::now();
        const bool loaded = engine.LoadProject(project);
        const double l = Since(start);
        if (!loaded) {
            state.SkipWithError("the project did not load alone");
            break;
        }
        shell.push_back(s);
        shown.push_back(p);
        load.push_back(l);
    }
    const double s = Median(shell), p = Median(shown), l = Median(load);
    state.counters["shell_s"] = s;
    state.counters["project_s"] = p;
    state.counters["load_s"] = l;
    state.counters["margin_s"] = 1.0 + l - (p - s);
    fs::remove_all(root);
}

BENCHMARK(BM_StartupFirstPicture)->Name("Startup/FirstPicture")->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
