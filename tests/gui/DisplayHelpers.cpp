// Map of this file:
//   the window manager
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

// The 32-bit items of the window's property of that type (at most count of them); empty
// when it has none. (Xlib hands 32-bit items over as longs.)
std::vector<unsigned long> Property(_XDisplay* x, Window window, const char* name, Atom type, long count)
{
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, count, False, type, &actual, &format, &items,
                           &after, &data) == Success &&
        data && format == 32)
        values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + items);
    if (data) XFree(data);
    return values;
}

bool OfProcess(_XDisplay* x, Window window, pid_t pid)
{
    const std::vector<unsigned long> id = Property(x, window, "_NET_WM_PID", XA_CARDINAL, 1);
    return id.size() == 1 && pid_t(id[0]) == pid;
}

// The window's parent, or None when the window has gone.
Window ParentOf(_XDisplay* x, Window window)
{
    Window root = 0, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, window, &root, &parent, &children, &count)) return None;
    if (children) XFree(children);
    return parent;
}

// A window manager sets WM_STATE on the clients it manages.
bool Managed(_XDisplay* x, Window window)
{
    const Atom state = XInternAtom(x, "WM_STATE", False);
    return !Property(x, window, "WM_STATE", state, 2).empty();
}

// The clients a window manager manages (_NET_CLIENT_LIST), each under the child of the root
// that is its frame.
std::map<Window, Window> ClientsByFrame(_XDisplay* x)
{
    std::map<Window, Window> clients;
    const Window root = DefaultRootWindow(x);
    const std::vector<unsigned long> listed = Property(x, root, "_NET_CLIENT_LIST", XA_WINDOW, 4096);
    for (const Window client : listed) {
        Window w = client;
        for (int depth = 0; depth < 8 && w != None; ++depth) {
            const Window parent = ParentOf(x, w);
            if (parent == root) {
                clients[w] = client;
                break;
            }
            w = parent;
        }
    }
    return clients;
}

// The client windows of the root's children, bottom of the stack first: under a window
// manager a managed client's frame stands for it. Without one (or for an override-redirect
// popup) the root's child is the client's window.
std::vector<Window> TopLevelClients(_XDisplay* x, bool managed)
{
    std::vector<Window> clients;
    const std::map<Window, Window> framed = managed ? ClientsByFrame(x) : std::map<Window, Window>();
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) return clients;
    for (unsigned i = 0; i < count; ++i) {
        const auto found = framed.find(children[i]);
        clients.push_back(found == framed.end() ? children[i] : found->second);
    }
    if (children) XFree(children);
    return clients;
}

// The window's place on the screen (its origin in root coordinates) and size.
bool Describe(_XDisplay* x, Window window, WindowInfo& info)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, window, &a)) return false;
    int rx = 0, ry = 0;
    Window child = 0;
    if (!XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &rx, &ry, &child)) return false;
    info = {window, rx, ry, a.width, a.height, a.map_state == IsViewable, rx, ry, a.width, a.height};
    // The extents the window manager tells the client its frame adds: left, right, top, bottom.
    const std::vector<unsigned long> e = Property(x, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
    if (e.size() == 4) {
        info.FrameX = rx - int(e[0]), info.FrameY = ry - int(e[2]);
        info.FrameWidth = a.width + int(e[0] + e[1]), info.FrameHeight = a.height + int(e[2] + e[3]);
    }
    return true;
}

} // namespace

std::vector<WindowInfo> Display::Windows(pid_t pid)
{
    std::vector<WindowInfo> found;
    if (!X) return found;
    for (Window client : TopLevelClients(X, HasWindowManager())) {
        WindowInfo info;
        if (OfProcess(X, client, pid) && Describe(X, client, info) && info.Viewable) found.push_back(info);
    }
    return found;
}

WindowInfo Display::Find(const std::string& title, pid_t pid)
{
    WindowInfo found;
    if (!X) return found;
    const std::vector<Window> clients = TopLevelClients(X, HasWindowManager());
    // Top first: the last child is the highest in the stack.
    for (size_t i = clients.size(); i-- > 0;) {
        char* name = nullptr;
        const bool named = XFetchName(X, clients[i], &name) && name && title == name;
        if (name) XFree(name);
        if (!named) continue;
        if (pid && !OfProcess(X, clients[i], pid)) continue;
        if (!Describe(X, clients[i], found)) continue;
        if (found.Viewable) break;
    }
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
        if (Managed(X, focus)) return focus;
        const Window parent = ParentOf(X, focus);
        if (parent == None) return 0;
        if (parent == root) return focus;
        focus = parent;
    }
}

// The manager owns the screen's selection and names its check window on the root, the
// window naming itself: a check window left by a manager that ended names nothing.
bool Display::HasWindowManager()
{
    if (!X) return false;
    const std::string selection = "WM_S" + std::to_string(DefaultScreen(X));
    if (XGetSelectionOwner(X, XInternAtom(X, selection.c_str(), False)) == None) return false;
    const auto check = [&](Window w) {
        const std::vector<unsigned long> named = Property(X, w, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
        return named.size() == 1 ? Window(named[0]) : Window(None);
    };
    const Window window = check(DefaultRootWindow(X));
    return window != None && check(window) == window;
}

std::pair<int, int> Display::ScreenSize()
{
    XWindowAttributes a;
    if (!X || !XGetWindowAttributes(X, DefaultRootWindow(X), &a)) return {0, 0};
    return {a.width, a.height};
}

void Display::GiveFocus(XWindow window)
{
    if (!X || !window) return;
    if (!HasWindowManager()) {
        XSetInputFocus(X, window, RevertToParent, CurrentTime);
        XFlush(X);
        return;
    }
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(X, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2; // asked for by the user, through a pager or task bar
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(X, DefaultRootWindow(X), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(X);
}

SizeHints Display::SizeHintsOf(XWindow window)
{
    SizeHints hints;
    XSizeHints* read = X ? XAllocSizeHints() : nullptr;
    if (!read) return hints;
    long supplied = 0;
    if (XGetWMNormalHints(X, window, read, &supplied)) {
        if (read->flags & PMinSize) hints.MinWidth = read->min_width, hints.MinHeight = read->min_height;
        if (read->flags & PMaxSize) hints.MaxWidth = read->max_width, hints.MaxHeight = read->max_height;
    }
    XFree(read);
    return hints;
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

bool Child::Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                  const std::string& output)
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    const bool started = posix_spawn(&Id, args[0], &actions, nullptr, args.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started;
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

WindowInfo WaitForPlaced(Display& x, const std::string& title, pid_t pid, std::chrono::milliseconds timeout,
                         const std::function<bool()>& gone, const std::function<bool(const WindowInfo&)>& placed)
{
    WindowInfo window, last;
    int held = 0;
    WaitUntil(timeout, [&] {
        window = x.Find(title, pid);
        const bool same = window.Viewable && window.Id == last.Id && window.X == last.X && window.Y == last.Y &&
                          window.Width == last.Width && window.Height == last.Height;
        held = same && (!placed || placed(window)) ? held + 1 : 0;
        last = window;
        return held >= 10 || (gone && gone());
    });
    return window;
}

WindowInfo WaitForMainFrame(Display& x, const std::string& title, pid_t pid, std::chrono::milliseconds timeout,
                            const std::function<bool()>& gone)
{
    const auto [width, height] = x.ScreenSize();
    const int w = width * 8 / 10, h = std::min(w, height * 8 / 10);
    return WaitForPlaced(x, title, pid, timeout, gone,
                         [&](const WindowInfo& frame) { return frame.FrameWidth == w && frame.FrameHeight == h; });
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

// ==== the window manager ====

// openbox on the display DISPLAY names, on a fixed configuration of the tests' own (click to
// focus, new windows focused, no key bindings, one desktop), with its files in a private
// folder: the user's configuration never changes a run.
class WindowManager {
public:
    WindowManager() = default;
    ~WindowManager() { Stop(); }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Started, and true once it manages the screen; false (and not running) when it did not
    // within timeout, or when another manager holds the screen.
    bool Start(std::chrono::milliseconds timeout);
    // Asked to end (it gives the windows it manages back to the root), and waited for.
    void Stop();
    bool Running() { return Process.Running(); }
    // Its log, for a start that failed.
    std::string Log() const;

private:
    Child Process;
    std::string Folder;
    // The connection that made the windows asking whether the manager frames new windows,
    // open while it runs: a later connection would get the same window ids, and the manager,
    // late with the asking windows' events, would take a test's window for one of them.
    _XDisplay* Asker = nullptr;
};

namespace {

// Click to focus, as a user of a desktop works: new windows take the keyboard, a press
// anywhere on a window focuses and raises it and goes on to the window. No key is bound, so
// every key reaches the program; no modifier takes a drag; one desktop, no animations.
constexpr const char* OpenboxConfiguration = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>0</strength><screen_edge_strength>0</screen_edge_strength></resistance>
  <focus>
    <focusNew>yes</focusNew>
    <followMouse>no</followMouse>
    <focusLast>yes</focusLast>
    <underMouse>no</underMouse>
    <focusDelay>0</focusDelay>
    <raiseOnFocus>no</raiseOnFocus>
  </focus>
  <placement><policy>Smart</policy><center>yes</center><monitor>Primary</monitor></placement>
  <theme>
    <name>Clearlooks</name>
    <titleLayout>NLIMC</titleLayout>
    <keepBorder>yes</keepBorder>
    <animateIconify>no</animateIconify>
  </theme>
  <desktops><number>1</number><firstdesk>1</firstdesk><popupTime>0</popupTime></desktops>
  <resize><drawContents>yes</drawContents><popupShow>Never</popupShow></resize>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <keyboard></keyboard>
  <mouse>
    <dragThreshold>1</dragThreshold>
    <doubleClickTime>500</doubleClickTime>
    <screenEdgeWarpTime>0</screenEdgeWarpTime>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Middle" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Right" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Titlebar Top Right Bottom Left TLCorner TRCorner BRCorner BLCorner Icon Maximize Iconify Close">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Titlebar">
      <mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
      <mousebind button="Left" action="DoubleClick"><action name="ToggleMaximize"/></mousebind>
    </context>
    <context name="Top"><mousebind button="Left" action="Drag"><action name="Resize"><edge>top</edge></action></mousebind></context>
    <context name="Left"><mousebind button="Left" action="Drag"><action name="Resize"><edge>left</edge></action></mousebind></context>
    <context name="Right"><mousebind button="Left" action="Drag"><action name="Resize"><edge>right</edge></action></mousebind></context>
    <context name="Bottom"><mousebind button="Left" action="Drag"><action name="Resize"><edge>bottom</edge></action></mousebind></context>
    <context name="TRCorner BRCorner TLCorner BLCorner"><mousebind button="Left" action="Drag"><action name="Resize"/></mousebind></context>
    <context name="Maximize"><mousebind button="Left" action="Click"><action name="ToggleMaximize"/></mousebind></context>
    <context name="Iconify"><mousebind button="Left" action="Click"><action name="Iconify"/></mousebind></context>
    <context name="Close"><mousebind button="Left" action="Click"><action name="Close"/></mousebind></context>
  </mouse>
  <menu><file>menu.xml</file></menu>
</openbox_config>
)";

constexpr const char* OpenboxMenu = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_menu xmlns="http://openbox.org/3.4/menu"><menu id="root-menu" label="Openbox"/></openbox_menu>
)";

// A window of a connection of this process's own, mapped as a client maps its frame, once a
// window manager has put it into a frame. Its check window shows early in its start, and a
// window mapped before it handles new windows is lost (it stays unmapped): the probe goes
// again until one is framed.
bool ManagesNewWindows(::Display* x, std::chrono::milliseconds timeout)
{
    if (!x) return false;
    const Window root = DefaultRootWindow(x);
    const auto framed = [&](Window w) {
        const Window parent = ParentOf(x, w);
        return parent != None && parent != root;
    };
    const bool managed = WaitUntil(timeout, [&] {
        const Window w = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
        XMapWindow(x, w);
        XSync(x, False);
        const bool done = WaitUntil(std::chrono::milliseconds(300), [&] { return framed(w); });
        XDestroyWindow(x, w);
        XSync(x, False);
        // Until the manager has let it go: a window of a later connection may get its id.
        WaitUntil(std::chrono::seconds(2), [&] {
            const std::vector<unsigned long> listed = Property(x, root, "_NET_CLIENT_LIST", XA_WINDOW, 4096);
            return std::find(listed.begin(), listed.end(), w) == listed.end();
        });
        return done;
    });
    return managed;
}

bool WriteText(const std::string& path, const char* text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out.flush());
}

} // namespace

bool WindowManager::Start(std::chrono::milliseconds timeout)
{
    Stop();
    Display x;
    if (!x.IsOpen() || x.HasWindowManager()) return false;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vp-openbox-XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    Folder = pattern;
    std::error_code error;
    for (const char* sub : {"/config/openbox", "/cache", "/data"})
        std::filesystem::create_directories(Folder + sub, error);
    if (!WriteText(Folder + "/rc.xml", OpenboxConfiguration) ||
        !WriteText(Folder + "/config/openbox/menu.xml", OpenboxMenu))
        return false;
    // Its home, configuration, cache and data folders are the private folder's: nothing of
    // the user's is read, and its log stays there.
    const std::vector<std::string> env = {"HOME=" + Folder, "XDG_CONFIG_HOME=" + Folder + "/config",
                                          "XDG_CONFIG_DIRS=" + Folder + "/config",
                                          "XDG_CACHE_HOME=" + Folder + "/cache", "XDG_DATA_HOME=" + Folder + "/data"};
    if (!Process.Start({"/usr/bin/openbox", "--config-file", Folder + "/rc.xml", "--sm-disable"}, env,
                       Folder + "/output"))
        return false;
    Asker = XOpenDisplay(nullptr);
    if (WaitUntil(timeout, [&] { return x.HasWindowManager() || !Process.Running(); }) && Process.Running() &&
        ManagesNewWindows(Asker, timeout))
        return true;
    std::cerr << "openbox did not manage the screen within " << timeout.count() << " ms:\n" << Log() << "\n";
    Process.Kill();
    if (Asker) XCloseDisplay(Asker), Asker = nullptr;
    return false;
}

void WindowManager::Stop()
{
    if (Process.Running()) {
        Process.Terminate();
        // The server may read the manager's end after the process has gone.
        Display x;
        WaitUntil(std::chrono::seconds(5), [&] { return !x.HasWindowManager(); });
    }
    if (Asker) {
        XCloseDisplay(Asker);
        Asker = nullptr;
    }
    if (!Folder.empty()) {
        std::error_code error;
        std::filesystem::remove_all(Folder, error);
        Folder.clear();
    }
}

std::string WindowManager::Log() const
{
    return Folder.empty() ? std::string()
                          : ReadFile(Folder + "/output") + ReadFile(Folder + "/cache/openbox/openbox.log");
}

} // namespace e2e

// ==== a display of the test program's own ====

namespace {

using namespace e2e;

// The display of the program's own server, once it runs, and its window manager.
std::string g_ownDisplay;
WindowManager* g_ownManager = nullptr;
int g_bareDisplays = 0;

// The pointer, the keyboard focus and the stacking order belong to one display: every test
// program that sends X input gets an Xvfb of its own, so that other test programs running at
// the same time cannot move its pointer, and on it a window manager, as a user's desktop has
// (e2e::BareDisplay takes it away for a test). It never falls back to the shared display:
// without Xvfb or openbox its tests skip (fail where VP_REQUIRE_GL asks for a display), and a
// server or manager that does not start fails them. Without a display they skip.
class PrivateXServer : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return;
        for (const char* program : {"Xvfb", "openbox"}) {
            if (HaveProgram(program)) continue;
            const std::string text = std::string(program) +
                                     " is not installed (scripts/deps.sh installs it): the tests that send X "
                                     "input need a display of their own with a window manager";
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
        if (!Manager.Start(std::chrono::seconds(60))) FAIL() << "openbox did not start on the test program's own Xvfb";
        g_ownManager = &Manager;
    }
    // Asked to end, the server removes its lock file and socket.
    void TearDown() override
    {
        g_ownManager = nullptr;
        Manager.Stop();
        Server.Terminate();
    }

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
    WindowManager Manager;
};

const ::testing::Environment* const g_privateServer = ::testing::AddGlobalTestEnvironment(new PrivateXServer);

} // namespace

e2e::BareDisplay::BareDisplay()
{
    if (++g_bareDisplays == 1 && g_ownManager) g_ownManager->Stop();
}

e2e::BareDisplay::~BareDisplay()
{
    if (--g_bareDisplays == 0 && g_ownManager && !g_ownManager->Start(std::chrono::seconds(60)))
        ADD_FAILURE() << "openbox did not start again after a test on a bare display";
}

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

namespace {

// A window of a connection of the test's own, named, shown where it asks to be.
class ProbeWindow {
public:
    explicit ProbeWindow(const char* title) : X(XOpenDisplay(nullptr))
    {
        if (!X) return;
        XSetWindowAttributes a{};
        a.background_pixel = WhitePixel(X, DefaultScreen(X));
        Id = XCreateWindow(X, DefaultRootWindow(X), 300, 200, 240, 160, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixel, &a);
        XStoreName(X, Id, title);
        XSizeHints hints{};
        hints.flags = PPosition;
        hints.x = 300, hints.y = 200;
        XSetWMNormalHints(X, Id, &hints);
        const unsigned long pid = (unsigned long)getpid();
        XChangeProperty(X, Id, XInternAtom(X, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapWindow(X, Id);
        XSync(X, False);
    }
    ~ProbeWindow()
    {
        if (X) XCloseDisplay(X);
    }
    ProbeWindow(const ProbeWindow&) = delete;
    ProbeWindow& operator=(const ProbeWindow&) = delete;
    // The window's parent: the root on a bare display, a frame of the manager's on a desktop.
    bool InFrame()
    {
        const Window parent = ParentOf(X, Id);
        return parent != None && parent != DefaultRootWindow(X);
    }
    ::Display* X;
    Window Id = 0;
};

} // namespace

// The windows of the program under test are found through the manager's frames, at their
// places on the screen, and hold the keyboard as it gives it; a test asks for a bare display
// and gets one, the manager back after it.
TEST(PrivateDisplay, AWindowManagerManagesItUnlessATestAsksForABareOne)
{
    using namespace std::chrono_literals;
    if (const std::string skip = e2e::SkipReason(); !skip.empty()) GTEST_SKIP() << skip;
    e2e::Display x;
    ASSERT_TRUE(x.IsOpen());
    ASSERT_TRUE(x.HasWindowManager());
    {
        ProbeWindow probe("velvoraPrism probe");
        ASSERT_TRUE(probe.X);
        e2e::WindowInfo found;
        ASSERT_TRUE(
            e2e::WaitUntil(10s, [&] { return (found = x.Find("velvoraPrism probe")).Viewable && probe.InFrame(); }));
        EXPECT_EQ(found.Id, probe.Id);
        EXPECT_EQ(found.Width, 240);
        EXPECT_EQ(found.Height, 160);
        // Where it asked to be, the frame's border and title bar around it.
        EXPECT_GE(found.X, 300);
        EXPECT_GT(found.Y, 200);
        EXPECT_LT(found.Y, 260);
        // Given the keyboard as a new window.
        EXPECT_TRUE(e2e::WaitUntil(10s, [&] { return x.Focused() == probe.Id; }));
        const std::vector<e2e::WindowInfo> all = x.Windows(getpid());
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const e2e::WindowInfo& w) { return w.Id == probe.Id; }));
    }
    {
        e2e::BareDisplay bare;
        EXPECT_FALSE(x.HasWindowManager());
        ProbeWindow probe("velvoraPrism bare probe");
        ASSERT_TRUE(probe.X);
        e2e::WindowInfo found;
        ASSERT_TRUE(e2e::WaitUntil(10s, [&] { return (found = x.Find("velvoraPrism bare probe")).Viewable; }));
        EXPECT_FALSE(probe.InFrame());
        EXPECT_EQ(found.Id, probe.Id);
        EXPECT_EQ(found.X, 300);
        EXPECT_EQ(found.Y, 200);
    }
    EXPECT_TRUE(x.HasWindowManager());
}
