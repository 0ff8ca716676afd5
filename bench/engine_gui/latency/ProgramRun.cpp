// Map of this file:
//   clocks and figures
//   the project
//   the program
//   the frame log
#include "ProgramRun.h"

#include "bench/mesh/FigureLikeMesh.h"
#include "core/KVX_WorkerManager.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/TestEngine.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

// Prepares a private home and a project, runs the program on them, drives it with xdotool and
// turns its frame log into latencies and thread counts. PrepareHome comes first, since the project
// and the log are written under its folder; then SaveProject, StartAndSettle, the drags and last
// the figures. The running program and this code share no memory: they meet in the log file, which
// the wait functions read again from its start on each poll. Callers keep an index into the parsed
// lines as the start of a measurement. Times are in milliseconds, and X times are compared through
// Since because they wrap.
extern char** environ;

namespace latency {

namespace {
namespace fs = std::filesystem;
// Pixels taken off the frame's height. The pointer targets derive from them, so they have to match
// the program's layout.
constexpr int TopBarHeight = 30, MessageAreaHeight = 100;

// Blocks until the command closes its output. A command that cannot be started gives an empty
// string, and its exit status is dropped, so callers judge by the text alone.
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
} // namespace

// ==== clocks and figures ====

long long NowMs()
{
    // A steady clock, because the result is subtracted from times in the log; a wall clock could
    // be set back or forward in between.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long Since(unsigned long a, long long b)
{
    // Unsigned subtraction wraps and the signed cast restores the direction: a = 4294967280 and b
    // = 4294967306 (10 in 32 bits) give 26. Negative when b is before a. Right only for times less
    // than 2^31 ms, about 24 days, apart.
    return long(int32_t(uint32_t(b) - uint32_t(a)));
}

// Takes a copy because it sorts. With 20 samples, p = 0.5 picks index 10 and p = 0.99 index 19; p
// = 1 would give 20, which the min brings back to 19. p must not be negative.
double Percentile(std::vector<long> v, double p)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return double(v[std::min(v.size() - 1, size_t(p * double(v.size())))]);
}

// ==== the project ====

bool SaveProject(const std::string& path, const std::function<bool(KVX_WorkerManager&, KVX_Object&)>& fill)
{
    TestEngine engine;
    KVX_WorkerManager& m = *engine.Managers;
    KVX_Object* object = m.ObjectManager->NewObject();
    if (!fill(m, *object)) return false;
    m.ObjectManager->SetCurrentObject(object);
    // Framed after fill, so that the object already has its mesh.
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
        m.ViewportManager->GetViewport(i)->FrameView(object, 2);
    return m.IOManager->SaveProjectFile(path, true);
}

bool FillFigureLikeMesh(KVX_WorkerManager& m, KVX_Object& object, const std::function<bool(FigureLikeMesh&)>& adjust)
{
    FigureLikeMesh figure = MakeFigureLikeMesh(1.0f, &object);
    // adjust runs while the figure still holds its mesh and images; both are moved out below.
    if (adjust && !adjust(figure)) return false;
    object.Mesh = std::move(figure.Mesh);
    // figure.Mesh is empty after the move, so the work goes on through the object's pointer.
    KVX_Mesh& mesh = *object.Mesh;
    mesh.RebuildTopology();
    mesh.ResetWorkingVertices();
    mesh.RecomputeNormals(false);
    mesh.BuildOctree();
    for (std::unique_ptr<TWEMMaterialMapSource>& image : figure.Images) m.MapManager->AddMap(std::move(image));
    return true;
}

std::string PrepareHome(const std::string& name, std::string& error)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || std::system("command -v xdotool >/dev/null") != 0) {
        error = "needs an X display and xdotool";
        return {};
    }
    const std::string home = fs::temp_directory_path().string() + "/" + name;
    // Clears what an earlier run of the same name left, so that its frame log is not read as this
    // run's. Benchmarks running at the same time need different names.
    fs::remove_all(home);
    for (const char* sub : {"config/velvoraPrism", "tmp", "run", "project"}) fs::create_directories(home + "/" + sub);
    // This folder becomes XDG_RUNTIME_DIR, which the XDG rules want open to its owner alone.
    fs::permissions(home + "/run", fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(home + "/tmp", fs::perms::owner_all, fs::perm_options::replace);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program can start.
    std::ofstream(home + "/config/velvoraPrism/velvoraPrism_v1.ini") << "RunCount\t1\n";
    return home;
}

// ==== the program ====

bool Xdo(const std::string& arguments)
{
    // The text passes through a shell, so its special characters need quoting. Returns when
    // xdotool exits: sleeps within the arguments block the caller.
    return std::system(("xdotool " + arguments).c_str()) == 0;
}

bool Program::Start(const std::string& home, const std::string& project)
{
    // Set before the environment is built, because FrameLogPath() reads it.
    Home = home;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& e :
         {"XDG_CONFIG_HOME=" + home + "/config", "TMPDIR=" + home + "/tmp", "XDG_RUNTIME_DIR=" + home + "/run",
          "VP_LOG_FILE=" + home + "/program.log", "VP_FRAME_LOG=" + FrameLogPath()})
        env.push_back(e);
    std::vector<char*> envp, argv;
    // Pointers are taken only once env is complete: a later push_back could move the strings and
    // leave them dangling.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // VP_LATENCY_PROGRAM runs another build of the program (a baseline) with this benchmark.
    const char* other = std::getenv("VP_LATENCY_PROGRAM");
    // Local copies, because argv needs writable characters that live until the spawn returns.
    std::string program = other && *other ? other : VP_PROGRAM_PATH, file = project;
    argv = {program.data(), file.data(), nullptr};
    // A failed spawn leaves Pid unspecified; 0 tells Stop that there is nothing to kill.
    if (posix_spawn(&Pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) Pid = 0;
    return Pid != 0;
}

bool Program::FindFrame(std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        // With --shell the geometry comes as KEY=VALUE lines: "WIDTH=1280" splits at index 5 and
        // the number is read from index 6. No window yet means no such lines, and the loop tries
        // again.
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
        // The sizes start at 0, so both being positive means that a window has been found.
        if (FrameW > 0 && FrameH > 0) return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

int Program::CanvasX() const
{
    return FrameX;
}
int Program::CanvasY() const
{
    return FrameY + TopBarHeight;
}
int Program::CanvasW() const
{
    return FrameW;
}
int Program::CanvasH() const
{
    // A frame 1024 high leaves 1024 - 30 - 100 = 894 for the canvas.
    return FrameH - TopBarHeight - MessageAreaHeight;
}

namespace {
// The width of the column of small viewports, rounded down to a multiple of 8. A canvas of 1280 x
// 894 gives min(320, 298) = 298, then 296; the main viewport is then 984 wide and its centre lies
// 788 from the canvas' left edge.
int Column(const Program& p)
{
    return std::min(p.CanvasW() / 4, p.CanvasH() / 3) / 8 * 8;
}
} // namespace

int Program::MainX() const
{
    return CanvasX() + Column(*this) + (CanvasW() - Column(*this)) / 2;
}
int Program::MainY() const
{
    return CanvasY() + CanvasH() / 2;
}
int Program::MainW() const
{
    return CanvasW() - Column(*this);
}

bool Program::StartAndSettle(const std::string& home, const std::string& project, std::string& error)
{
    // On failure a started process is left to Stop, which the destructor calls.
    if (!Start(home, project) || !FindFrame(120s)) {
        error = "the program's frame did not show";
        return false;
    }
    // The splash goes with a double click, which also makes the program take its idle ticks.
    Xdo("mousemove --sync " + std::to_string(CanvasX() + CanvasW() / 2) + " " + std::to_string(MainY()));
    Xdo("click --repeat 2 --delay 60 1");
    Xdo("mousemove --sync " + std::to_string(MainX()) + " " + std::to_string(MainY()));
    if (!WaitForQuiet(*this, 2000, 120s)) {
        error = "the program did not come to rest after its start";
        return false;
    }
    return true;
}

void Program::Stop()
{
    // Makes a second call do nothing, as when the destructor follows an explicit Stop.
    if (!Pid) return;
    kill(Pid, SIGKILL);
    // Reaps the process, and ensures that it writes no more to the log before the copy below.
    waitpid(Pid, nullptr, 0);
    Pid = 0;
    // VP_LATENCY_KEEP_LOG=<file>: the run's frame log, kept for reading after the run.
    const char* keep = std::getenv("VP_LATENCY_KEEP_LOG");
    // A failed copy is ignored: an exception leaving the destructor would end the benchmark.
    std::error_code ignored;
    if (keep && *keep) fs::copy_file(FrameLogPath(), keep, fs::copy_options::overwrite_existing, ignored);
}

// ==== the frame log ====

std::vector<LogLine> ReadFrameLog(const std::string& path)
{
    // A file that does not exist yet gives an empty list. Indexes count the parsed lines, not the
    // file's: empty lines and unknown kinds take no place.
    std::vector<LogLine> lines;
    std::ifstream in(path);
    for (std::string text; std::getline(in, text);) {
        if (text.empty()) continue;
        // The kind letter is cut off and the rest read as numbers: "s 100 116 0 12" gives Begun
        // 100, Swapped 116, Maximized 0 and Threads 12.
        std::istringstream words(text.substr(1));
        LogLine line;
        line.Kind = text[0];
        switch (line.Kind) {
        case 'm':
            words >> line.XTime;
            if (!words.fail()) line.Polled = (words >> std::ws).peek() == '1';
            break;
        case 'k': words >> line.XTime; break;
        case 'f':
            words >> line.Time;
            if (!words.fail()) line.Polled = (words >> std::ws).peek() == '1';
            break;
        case 's': words >> line.Begun >> line.Swapped >> line.Maximized >> line.Threads; break;
        case 'p':
        case 'c': words >> line.Index >> line.Time; break;
        case 'a': words >> line.Index >> line.Micros >> line.Time; break;
        case 'u': words >> line.Begun >> line.Time; break;
        case 'd': words >> line.Micros >> line.Time; break;
        case 'o': words >> line.Begun >> line.Rebuilt >> line.Time; break;
        // Continues the for loop, so a line of unknown kind is not added.
        default: continue;
        }
        if (words.fail()) continue; // a line still being written
        lines.push_back(line);
    }
    return lines;
}

std::vector<DragSend> DragSends(const std::vector<LogLine>& lines, size_t from)
{
    std::vector<DragSend> sends;
    const LogLine* motion = nullptr;
    size_t read = 0; // the pointer read sent last, plus one; 0: none since a motion's send
    for (size_t i = from; i < lines.size(); ++i) {
        const LogLine& l = lines[i];
        // A polled motion can extend the last pointer read: a read at 1000 holds up to 999, and a
        // polled motion at 1004 then raises that to 1004. It never lowers the limit.
        if (l.Kind == 'm') {
            motion = &l;
            if (l.Polled && read && Since(l.XTime, sends[read - 1].Through) < 0)
                sends[read - 1].Through = (long long)l.XTime;
        }
        // Three cases set the limit: a pointer read, the last motion logged, or neither. The last
        // goes 2^30 ms back, about 12 days: far enough to hold no motion of the run, yet within
        // the half range that Since can tell apart.
        if (l.Kind != 'f') continue;
        // A send of no motion logged (a release's) holds none.
        const long long through = l.Polled ? l.Time - 1 : motion ? (long long)motion->XTime : l.Time - (1LL << 30);
        sends.push_back({i, through});
        // An index rather than a pointer, since a later push_back may move the sends. A send that
        // was no pointer read resets it, so later motions cannot extend an older read.
        read = l.Polled ? sends.size() : 0;
    }
    return sends;
}

bool Holds(const DragSend& send, unsigned long xTime)
{
    // A motion exactly at the limit is held. For a read at 1000 the limit is 999, so a motion at
    // 1000 is not.
    return Since(xTime, send.Through) >= 0;
}

std::vector<MotionShown> EachRawMotionShown(const std::vector<raw_motions::RawEvent>& raw,
                                            const std::vector<LogLine>& lines, size_t from)
{
    struct Sent {
        DragSend Send;
        size_t Swap;
    };
    // Each drag position sent, with the swap that showed it.
    std::vector<Sent> shown;
    // Sends still waiting for a frame that began after them.
    std::vector<DragSend> sent;
    const std::vector<DragSend> sends = DragSends(lines, from);
    size_t nextSend = 0;
    for (size_t i = from; i < lines.size(); ++i) {
        if (nextSend < sends.size() && sends[nextSend].Line == i) sent.push_back(sends[nextSend++]);
        // A frame begun at 100 and swapped at 116 does not show a send made at 105; that one stays
        // in the list for the next swap. The partition is stable, so shown keeps the order of the
        // sends.
        if (lines[i].Kind != 's') continue;
        // A send made while the frame was drawn waits for the next one.
        auto drawn = std::stable_partition(sent.begin(), sent.end(),
                                           [&](const DragSend& s) { return lines[s.Line].Time <= lines[i].Begun; });
        for (auto s = sent.begin(); s != drawn; ++s) shown.push_back({*s, i});
        sent.erase(sent.begin(), drawn);
    }
    std::vector<MotionShown> motions;
    bool pressed = false;
    size_t next = 0; // both lists run forward in time
    for (const raw_motions::RawEvent& e : raw) {
        if (!e.Motion) {
            pressed = e.Pressed;
            continue;
        }
        if (!pressed) continue;
        // A send that does not hold this motion holds none of the later ones either.
        while (next < shown.size() && !Holds(shown[next].Send, e.XTime)) ++next;
        // No shown send holds this motion, so it gets no entry.
        if (next == shown.size()) continue;
        // next stays where it is, as one send may hold several motions: limits 999 and 1015 give
        // motions at 990 and 998 the first send and one at 1004 the second.
        motions.push_back({e.XTime, Since(e.XTime, lines[shown[next].Swap].Swapped), shown[next].Swap,
                           lines[shown[next].Send.Line].Time});
    }
    return motions;
}

std::vector<long> EachRawMotionToSwap(const std::vector<raw_motions::RawEvent>& raw, const std::vector<LogLine>& lines,
                                      size_t from)
{
    std::vector<long> latencies;
    for (const MotionShown& m : EachRawMotionShown(raw, lines, from)) latencies.push_back(m.Latency);
    return latencies;
}

long long ThreadsStartedWhileHeld(const std::vector<LogLine>& lines, size_t from, long long pressed, long long released)
{
    // The press's own work (a stroke's painter, a culling pass) starts threads before the
    // drag's first frame: the count starts at the first swap after a drag position went in.
    bool dragging = false;
    const LogLine* first = nullptr;
    const LogLine* last = nullptr;
    for (size_t i = from; i < lines.size(); ++i) {
        const LogLine& l = lines[i];
        if (l.Kind == 'f' && l.Time >= pressed && l.Time <= released) dragging = true;
        if (l.Kind != 's' || !dragging || l.Swapped > released) continue;
        if (!first) first = &l;
        last = &l;
    }
    // Threads is a running total, so the difference counts the starts between the two swaps: 40,
    // 40, 43 gives 3. A single swap, or none, gives 0.
    return first ? last->Threads - first->Threads : 0;
}

long long ThreadsStartedAfterRelease(const std::vector<LogLine>& lines, size_t from, long long released)
{
    const LogLine* before = nullptr;
    const LogLine* last = nullptr;
    for (size_t i = from; i < lines.size(); ++i) {
        const LogLine& l = lines[i];
        if (l.Kind != 's') continue;
        // Ends as the latest swap up to the release, while last runs on to the end of the log. The
        // log should therefore be read once the program is at rest.
        if (l.Swapped <= released) before = &l;
        last = &l;
    }
    return before && last ? last->Threads - before->Threads : 0;
}

bool WaitForQuiet(const Program& program, long quietMs, std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        const std::vector<LogLine> lines = ReadFrameLog(program.FrameLogPath());
        long long last = 0;
        for (const LogLine& l : lines)
            if (l.Kind == 's') last = l.Swapped;
        // Without a swap so far the program does not count as quiet. The swap may be older than
        // the call, so a program already idle passes at the first read.
        if (last && NowMs() - last >= quietMs) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

long WaitForLine(const Program& program, size_t from, const std::function<bool(const LogLine&)>& matches,
                 std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        const std::vector<LogLine> lines = ReadFrameLog(program.FrameLogPath());
        // The line at from is tested too, and lines already in the log count. The index returned
        // can serve as the next from.
        for (size_t i = from; i < lines.size(); ++i)
            if (matches(lines[i])) return long(i);
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

long WaitForSwap(const Program& program, size_t from, bool maximized, std::chrono::seconds timeout)
{
    // Maximized is a number in the log; it is compared as zero or not zero.
    return WaitForLine(
        program, from, [&](const LogLine& l) { return l.Kind == 's' && (l.Maximized != 0) == maximized; }, timeout);
}

void SendVerticalDrag(int x, int top, int bottom, int motions, int stepMs, long long& pressed, long long& released)
{
    // Taken before xdotool starts, so no motion of the drag is earlier.
    pressed = NowMs();
    // The press comes without a move: the caller has to put the pointer at (x, top) first. Steps
    // count from 1 and multiply before dividing, so the last lands exactly on bottom: 100 to 300
    // in 20 motions goes 110, 120, up to 300.
    std::string moves = "mousedown 1";
    for (int i = 1; i <= motions; ++i)
        moves += " mousemove " + std::to_string(x) + " " + std::to_string(top + (bottom - top) * i / motions) +
                 " sleep " + std::to_string(stepMs / 1000.0);
    Xdo(moves);
    // Read after the last motion's sleep and before the button goes up.
    released = NowMs();
    Xdo("mouseup 1");
}

std::vector<long> MotionToSwapLatencies(const std::vector<LogLine>& lines, size_t from, long long pressed,
                                        long long released)
{
    std::vector<long> latencies;
    std::vector<unsigned long> waiting, sent;
    for (size_t i = from; i < lines.size(); ++i) {
        const LogLine& l = lines[i];
        // Motions stamped up to 100 ms after released still count.
        if (l.Kind == 'm' && Since((unsigned long)pressed, (long long)l.XTime) >= 0 &&
            Since(l.XTime, released + 100) >= 0) {
            waiting.push_back(l.XTime);
        } else if (l.Kind == 'f' && !waiting.empty()) {
            // Motions move in batches from waiting to sent at an 'f' and become samples at the
            // next 's', by log order alone: motions at 1000 and 1008, then a send and a swap at
            // 1030, give 30 and 22. Those that reach no swap are dropped.
            sent.insert(sent.end(), waiting.begin(), waiting.end());
            waiting.clear();
        } else if (l.Kind == 's' && !sent.empty()) {
            for (const unsigned long t : sent) latencies.push_back(Since(t, l.Swapped));
            sent.clear();
        }
    }
    return latencies;
}

} // namespace latency
