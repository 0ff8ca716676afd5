// Map of this file:
//   a display of the test program's own
#include "DisplayHelpers.h"

#include "foundation/ImageFiles.h"

// Before Xlib: its None and Bool macros break GoogleTest's headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

namespace {

int ShiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int ExitStatusOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The windows the tests look at belong to the program under test and may go between a
// listing and a query: errors on the tests' own connections are ignored (the query reports
// nothing), those of other connections (the toolkit's, in-process) go to their handler.
std::vector<::Display*> g_observers;
XErrorHandler g_previousHandler = nullptr;

int IgnoreErrorsOfObservers(::Display* display, XErrorEvent* error)
{
    if (std::find(g_observers.begin(), g_observers.end(), display) != g_observers.end()) return 0;
    return g_previousHandler ? g_previousHandler(display, error) : 0;
}

} // namespace

// A server busy with the clients of the test before may refuse a connection for a moment.
Display::Display()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return;
    for (int attempt = 0; attempt < 40 && !X; ++attempt) {
        X = XOpenDisplay(nullptr);
        if (!X) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!X) return;
    g_observers.push_back(X);
    XErrorHandler previous = XSetErrorHandler(&IgnoreErrorsOfObservers);
    if (previous != &IgnoreErrorsOfObservers) g_previousHandler = previous;
}

Display::~Display()
{
    if (!X) return;
    XCloseDisplay(X);
    g_observers.erase(std::remove(g_observers.begin(), g_observers.end(), X), g_observers.end());
}

namespace {

bool OfProcess(_XDisplay* x, Window window, pid_t pid)
{
    const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool same = false;
    if (XGetWindowProperty(x, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data && items == 1)
        same = pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    return same;
}

} // namespace

std::vector<WindowInfo> Display::Windows(pid_t pid)
{
    std::vector<WindowInfo> found;
    if (!X) return found;
    Window root = DefaultRootWindow(X), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(X, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!OfProcess(X, children[i], pid) || !XGetWindowAttributes(X, children[i], &a) || a.map_state != IsViewable)
            continue;
        found.push_back({children[i], a.x, a.y, a.width, a.height, true});
    }
    if (children) XFree(children);
    return found;
}

WindowInfo Display::Find(const std::string& title, pid_t pid)
{
    WindowInfo found;
    if (!X) return found;
    Window root = DefaultRootWindow(X), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(X, root, &root, &parent, &children, &count)) return found;
    // Top first: the last child is the highest in the stack.
    for (unsigned i = count; i-- > 0;) {
        char* name = nullptr;
        const bool named = XFetchName(X, children[i], &name) && name && title == name;
        if (name) XFree(name);
        if (!named) continue;
        if (pid && !OfProcess(X, children[i], pid)) continue;
        XWindowAttributes a;
        if (!XGetWindowAttributes(X, children[i], &a)) continue;
        found = {children[i], a.x, a.y, a.width, a.height, a.map_state == IsViewable};
        if (found.Viewable) break;
    }
    if (children) XFree(children);
    return found;
}

XWindow Display::Focused()
{
    if (!X) return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(X, &focus, &revert);
    const Window root = DefaultRootWindow(X);
    if (focus == None || focus == PointerRoot || focus == root) return 0;
    for (;;) {
        Window top = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(X, focus, &top, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root || parent == None) return focus;
        focus = parent;
    }
}

// The area's grab cuts to the screen.
Screenshot Display::Grab()
{
    return GrabArea(0, 0, INT_MAX, INT_MAX);
}

Screenshot Display::Grab(int x0, int y0, int width, int height)
{
    Screenshot shot = GrabArea(std::max(x0, 0), std::max(y0, 0), width, height);
    shot.Left = shot.Top = 0;
    return shot;
}

namespace {

bool Packed(const XImage* image)
{
    return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
           image->green_mask == 0xff00 && image->blue_mask == 0xff && image->bytes_per_line == image->width * 4;
}

// The image's rows as 0x..RRGGBB words, to rows of width words from out on.
void CopyRows(XImage* image, uint32_t* out)
{
    const int rs = ShiftOf(image->red_mask), gs = ShiftOf(image->green_mask), bs = ShiftOf(image->blue_mask);
    for (int y = 0; y < image->height; ++y) {
        uint32_t* row = out + size_t(y) * size_t(image->width);
        if (Packed(image)) {
            std::memcpy(row, image->data + size_t(y) * size_t(image->bytes_per_line), size_t(image->width) * 4);
            continue;
        }
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            row[x] = uint32_t((p & image->red_mask) >> rs) << 16 | uint32_t((p & image->green_mask) >> gs) << 8 |
                     uint32_t((p & image->blue_mask) >> bs);
        }
    }
}

// Not zeroed: every word is written before a screenshot is handed out.
std::shared_ptr<uint32_t> Words(size_t count)
{
    return std::shared_ptr<uint32_t>(new uint32_t[count], std::default_delete<uint32_t[]>());
}

} // namespace

Screenshot Display::GrabArea(int x0, int y0, int width, int height)
{
    Screenshot shot;
    if (!X) return shot;
    const Window root = DefaultRootWindow(X);
    XWindowAttributes a;
    XGetWindowAttributes(X, root, &a);
    width = std::min(x0 + width, a.width) - std::max(x0, 0), height = std::min(y0 + height, a.height) - std::max(y0, 0);
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    if (width <= 0 || height <= 0) return shot;
    XImage* image = XGetImage(X, root, x0, y0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.Width = width, shot.Height = height, shot.Left = x0, shot.Top = y0;
    if (Packed(image)) {
        // The server's pixels as they came: a grab of the screen copies and zeroes nothing more.
        shot.Pixels = std::shared_ptr<const uint32_t>(reinterpret_cast<const uint32_t*>(image->data),
                                                      [image](const uint32_t*) { XDestroyImage(image); });
        return shot;
    }
    std::shared_ptr<uint32_t> words = Words(size_t(width) * size_t(height));
    CopyRows(image, words.get());
    XDestroyImage(image);
    shot.Pixels = std::move(words);
    return shot;
}

Screenshot Display::GrabPoints(const std::vector<std::pair<int, int>>& points)
{
    Screenshot shot;
    if (!X || points.empty()) return shot;
    XWindowAttributes a;
    XGetWindowAttributes(X, DefaultRootWindow(X), &a);
    int x0 = a.width, x1 = -1, y0 = a.height, y1 = -1;
    for (const auto& [x, y] : points) {
        if (x < 0 || y < 0 || x >= a.width || y >= a.height) continue;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    if (x1 < x0) return shot;
    shot.Width = x1 - x0 + 1, shot.Height = y1 - y0 + 1, shot.Left = x0, shot.Top = y0;
    shot.RowIndex.assign(size_t(shot.Height), -1);
    int32_t rows = 0;
    for (const auto& [x, y] : points)
        if (x >= x0 && x <= x1 && y >= y0 && y <= y1 && shot.RowIndex[size_t(y - y0)] < 0)
            shot.RowIndex[size_t(y - y0)] = 0;
    for (int32_t& r : shot.RowIndex)
        if (r == 0) r = rows++;
    std::shared_ptr<uint32_t> words = Words(size_t(rows) * size_t(shot.Width));
    bool complete = true;
    // Runs of adjacent rows come in one request each, all of them while the server is held.
    XGrabServer(X);
    for (int y = 0; y < shot.Height && complete;) {
        if (shot.RowIndex[size_t(y)] < 0) {
            ++y;
            continue;
        }
        int end = y;
        while (end < shot.Height && shot.RowIndex[size_t(end)] >= 0) ++end;
        XImage* image =
            XGetImage(X, DefaultRootWindow(X), x0, y0 + y, unsigned(shot.Width), unsigned(end - y), AllPlanes, ZPixmap);
        complete = image != nullptr;
        if (image) {
            CopyRows(image, words.get() + size_t(shot.RowIndex[size_t(y)]) * size_t(shot.Width));
            XDestroyImage(image);
        }
        y = end;
    }
    XUngrabServer(X);
    XFlush(X);
    if (!complete) return {};
    shot.Pixels = std::move(words);
    return shot;
}

std::vector<Colour> Display::ColoursAt(const std::vector<std::pair<int, int>>& points)
{
    const Screenshot shot = GrabPoints(points);
    std::vector<Colour> colours;
    colours.reserve(points.size());
    for (const auto& [x, y] : points) colours.push_back(shot.At(x, y));
    return colours;
}

void Display::CoverBriefly(int x, int y, int width, int height)
{
    if (!X || width <= 0 || height <= 0) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(X, DefaultScreen(X));
    const Window cover =
        XCreateWindow(X, DefaultRootWindow(X), x, y, unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(X, cover);
    XSync(X, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    XDestroyWindow(X, cover);
    XSync(X, False);
}

bool Display::SaveScreenshot(const std::string& path)
{
    const Screenshot shot = Grab();
    if (shot.Width == 0) return false;
    std::vector<unsigned char> rgba(size_t(shot.Width) * size_t(shot.Height) * 4);
    for (int y = 0; y < shot.Height; ++y)
        for (int x = 0; x < shot.Width; ++x) {
            // The image files keep the bottom row first.
            const size_t i = (size_t(shot.Height - 1 - y) * size_t(shot.Width) + size_t(x)) * 4;
            const Colour c = shot.At(x, y);
            rgba[i] = (unsigned char)c[0];
            rgba[i + 1] = (unsigned char)c[1];
            rgba[i + 2] = (unsigned char)c[2];
            rgba[i + 3] = 255;
        }
    return SaveImageFile(path, rgba.data(), shot.Width, shot.Height, true);
}

void Display::RequestClose(XWindow window)
{
    if (!X || !window) return;
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(X, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(X, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(X, window, False, NoEventMask, &e);
    XFlush(X);
}

int Run(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ExitStatusOf(status);
}

std::vector<std::string> SanitizerReportEnvironment(const std::string& folder)
{
    std::vector<std::string> words;
    for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* own = std::getenv(name);
        std::string word = std::string(name) + "=" + (own ? std::string(own) + ":" : "");
        // The windowing libraries keep their blocks to the end of the process.
        if (std::string(name) == "ASAN_OPTIONS") word += "detect_leaks=0:";
        words.push_back(word + "log_path=" + folder + "/sanitizer");
    }
    return words;
}

void PrintSanitizerReports(const std::string& folder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind("sanitizer.", 0) == 0)
            std::cerr << "The program's sanitizer report " << entry.path().string() << ":\n"
                      << ReadFile(entry.path().string()) << "\n";
}

bool HaveProgram(const char* name)
{
    return Run({"sh", "-c", std::string("command -v ") + name + " >/dev/null"}) == 0;
}

bool Xdo(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv) == 0;
}

Child::~Child()
{
    Kill();
}

bool Child::Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string word = *e;
        env[word.substr(0, word.find('='))] = word;
    }
    for (const std::string& word : extraEnv) env[word.substr(0, word.find('='))] = word;
    std::vector<std::string> words;
    for (auto& [name, word] : env) words.push_back(word);
    std::vector<char*> envp, args;
    for (std::string& w : words) envp.push_back(w.data());
    envp.push_back(nullptr);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Ended = false;
    return posix_spawn(&Id, args[0], nullptr, nullptr, args.data(), envp.data()) == 0;
}

bool Child::Running()
{
    if (!Id || Ended) return false;
    int status = 0;
    if (waitpid(Id, &status, WNOHANG) == Id) {
        Ended = true;
        return false;
    }
    return true;
}

bool Child::WaitForExit(std::chrono::milliseconds timeout, int& status)
{
    if (!Id) return false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        const pid_t done = waitpid(Id, &raw, WNOHANG);
        if (done == Id) {
            Ended = true;
            status = ExitStatusOf(raw);
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Child::Terminate()
{
    if (!Id || Ended) return;
    kill(Id, SIGTERM);
    int status = 0;
    if (!WaitForExit(std::chrono::seconds(5), status)) Kill();
}

void Child::Kill()
{
    if (!Id || Ended) return;
    kill(Id, SIGKILL);
    int status = 0;
    waitpid(Id, &status, 0);
    Ended = true;
}

bool WaitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string SkipReason()
{
    const char* display = std::getenv("DISPLAY");
    const char* required = std::getenv("VP_REQUIRE_GL");
    if ((!display || !*display) && !(required && *required))
        return "no X display (DISPLAY is unset): the OpenGL tests are skipped";
    return {};
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace e2e

// ==== a display of the test program's own ====

namespace {

using namespace e2e;

// The display of the program's own server, once it runs.
std::string g_ownDisplay;

// The pointer, the keyboard focus and the stacking order belong to one display: every test
// program that sends X input gets an Xvfb of its own (no window manager), so that other test
// programs running at the same time cannot move its pointer. It never falls back to the
// shared display: without Xvfb its tests skip (fail where VP_REQUIRE_GL asks for a display),
// and a server that does not start fails them. Without a display they skip.
class PrivateXServer : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return;
        if (!HaveProgram("Xvfb")) {
            const std::string text = "Xvfb is not installed (scripts/deps.sh installs it): the tests that send X "
                                     "input need a display of their own";
            if (const char* required = std::getenv("VP_REQUIRE_GL"); required && *required) FAIL() << text;
            std::cout << text << ": the OpenGL tests are skipped" << std::endl;
            GTEST_SKIP() << text;
        }
        // A loaded machine (every test program starting at once) may take long to start a
        // server: each try waits a minute before the next.
        std::string number;
        for (int attempt = 0; attempt < 3 && number.empty(); ++attempt) number = StartServer(std::chrono::seconds(60));
        if (number.empty()) FAIL() << "the test program's own Xvfb did not start (three tries of a minute each)";
        g_ownDisplay = ":" + number;
        setenv("DISPLAY", g_ownDisplay.c_str(), 1);
    }
    // Asked to end, the server removes its lock file and socket.
    void TearDown() override { Server.Terminate(); }

private:
    // The display number once the server is ready, "" (and no server) when it did not come.
    std::string StartServer(std::chrono::milliseconds timeout)
    {
        // The server picks a free display itself and writes its number when it is ready:
        // test programs starting at the same moment cannot end up on one display. Without
        // -noreset it resets when its last client leaves (a program under test ending) and
        // refuses the connections that come meanwhile, the toolkit's start among them.
        int ready[2];
        if (pipe(ready) != 0) return {};
        fcntl(ready[0], F_SETFD, FD_CLOEXEC);
        const bool started = Server.Start({"/usr/bin/Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                                           "1600x1200x24", "-nolisten", "tcp", "-noreset", "+extension", "GLX"},
                                          {});
        close(ready[1]);
        std::string number;
        const auto end = std::chrono::steady_clock::now() + timeout;
        char buffer[32];
        while (started && number.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd wait{ready[0], POLLIN, 0};
            if (left <= 0 || poll(&wait, 1, int(left)) <= 0) break;
            const ssize_t got = read(ready[0], buffer, sizeof buffer);
            if (got <= 0) break;
            number.append(buffer, size_t(got));
        }
        close(ready[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || !Server.Running()) {
            if (started) Server.Kill();
            std::cerr << "the test program's own Xvfb did not report a display within "
                      << std::chrono::duration_cast<std::chrono::seconds>(timeout).count() << " s\n";
            return {};
        }
        return number;
    }

    Child Server;
};

const ::testing::Environment* const g_privateServer = ::testing::AddGlobalTestEnvironment(new PrivateXServer);

} // namespace

// Every program that links these helpers sends X input: its tests never run on the display
// it was started on, which other programs share.
TEST(PrivateDisplay, TheTestsRunOnADisplayOfTheirOwn)
{
    if (const std::string skip = e2e::SkipReason(); !skip.empty()) GTEST_SKIP() << skip;
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display);
    EXPECT_FALSE(g_ownDisplay.empty()) << "no display of the program's own was started";
    EXPECT_EQ(g_ownDisplay, display);
}
