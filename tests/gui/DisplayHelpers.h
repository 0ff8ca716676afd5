#pragma once
// What the shell's end-to-end tests need of the X display and of child programs: real input
// through xdotool, windows found by title and process (through the frames of a window
// manager), pixels read back from the server (an X window dump), the close request a window
// manager would send, programs started with an environment of their own, and the window
// manager on the display of the test program's own (openbox, on a configuration of the
// tests' own), which a test can take away.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

struct _XDisplay;

namespace e2e {

// An X window id (Xlib stays out of this header: its macros clash with the program's names).
using XWindow = unsigned long;

using Colour = std::array<int, 3>;

// Kept as the server's packed pixels: the tests read a few hundred points of a grab, and
// unpacking every pixel of the screen at each grab was most of their processor time. An
// area or point grab keeps screen coordinates: At reads what the whole screen's grab would
// at every point it holds, and {-1, -1, -1} elsewhere, as off the screen.
struct Screenshot {
    int Width = 0, Height = 0;
    int Left = 0, Top = 0;                  // the screen position of the box's top-left pixel
    std::shared_ptr<const uint32_t> Pixels; // rows of Width, 0x..RRGGBB (the top byte unused)
    std::vector<int32_t> RowIndex;          // box row -> row of Pixels (-1: not grabbed); empty: every row
    // The grabbed row y of the box (0 at Top), or nullptr.
    const uint32_t* Row(int y) const
    {
        if (y < 0 || y >= Height) return nullptr;
        const int32_t r = RowIndex.empty() ? y : RowIndex[size_t(y)];
        return r < 0 ? nullptr : Pixels.get() + size_t(r) * size_t(Width);
    }
    Colour At(int x, int y) const
    {
        x -= Left;
        const uint32_t* row = x < 0 || x >= Width ? nullptr : Row(y - Top);
        if (!row) return {-1, -1, -1};
        const uint32_t p = row[x];
        return {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
    }
};

// A top-level window of a client: under a window manager the client's own window inside the
// manager's frame, its place in root coordinates.
struct WindowInfo {
    XWindow Id = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool Viewable = false;
    // The window manager's frame around it (the window itself without one): its outer size.
    int FrameX = 0, FrameY = 0, FrameWidth = 0, FrameHeight = 0;
};

// 0 x 0 for a size the window does not give.
struct SizeHints {
    int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
};

class Display {
public:
    Display();
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    bool IsOpen() const { return X != nullptr; }

    // The top-level window with this title, of this process (any process for pid 0).
    WindowInfo Find(const std::string& title, pid_t pid = 0);
    // Every viewable top-level window of this process, bottom of the stack first.
    std::vector<WindowInfo> Windows(pid_t pid);
    // The top-level window holding the keyboard focus (the client window that holds the focus
    // window, or its ancestor below the root); 0 when the focus is the root, PointerRoot or none.
    XWindow Focused();
    // The keyboard to the window as a user gives it: the window manager asked to activate it
    // (as its task bar entry does; it raises it too), or on a bare display the focus set.
    void GiveFocus(XWindow window);
    // The screen's width and height.
    std::pair<int, int> ScreenSize();
    // A window manager manages the screen (it owns the screen's manager selection).
    bool HasWindowManager();
    // The window's minimum and maximum size hints (WM_NORMAL_HINTS).
    SizeHints SizeHintsOf(XWindow window);
    Screenshot Grab();
    // That rectangle of the screen alone (cut to the screen), its top left at (0, 0).
    Screenshot Grab(int x, int y, int width, int height);
    // The same read at screen coordinates: what a caller reads of one area costs that area.
    Screenshot GrabArea(int x, int y, int width, int height);
    // The rows holding these points, across the points' span, read while the server draws
    // nothing else: one moment of the screen, as a whole grab is.
    Screenshot GrabPoints(const std::vector<std::pair<int, int>>& points);
    Colour ColourAt(int x, int y) { return GrabArea(x, y, 1, 1).At(x, y); }
    // The colours at the points, in their order, from one GrabPoints.
    std::vector<Colour> ColoursAt(const std::vector<std::pair<int, int>>& points);
    // Saves the whole screen as a PNG; false when it cannot be written.
    bool SaveScreenshot(const std::string& path);
    // WM_DELETE_WINDOW, as a window manager sends it for the close box.
    void RequestClose(XWindow window);
    // A window of this test over the rectangle for a moment: what lies below is exposed
    // and must draw itself again, as when another window passes over it.
    void CoverBriefly(int x, int y, int width, int height);

private:
    _XDisplay* X = nullptr;
};

// Runs a program with its arguments as they are (no shell) and waits: its exit status, or -1.
int Run(const std::vector<std::string>& argv);
bool HaveProgram(const char* name);

// The program sends its standard error to the null device, so a sanitizer in it reports into
// files under the folder given: these options say so, and PrintSanitizerReports shows them.
std::vector<std::string> SanitizerReportEnvironment(const std::string& folder);
void PrintSanitizerReports(const std::string& folder);
// xdotool with these arguments, waited for; true on success.
bool Xdo(const std::vector<std::string>& args);

// A started program; killed (and reaped) when the object goes unless it ended.
class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // extraEnv: NAME=value words added to (or replacing) this process's environment; output:
    // a file that takes its standard output and error (empty: this process's).
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
               const std::string& output = "");
    pid_t Pid() const { return Id; }
    bool Running();
    // Waits up to timeout for the end: true with its exit status (signals count as -1).
    bool WaitForExit(std::chrono::milliseconds timeout, int& status);
    void Kill();
    // SIGTERM, and SIGKILL when it has not ended within 5 s.
    void Terminate();
    // Hands the process over, so that it outlives this handle (a program shared by tests).
    void Swap(Child& other) noexcept
    {
        std::swap(Id, other.Id);
        std::swap(Ended, other.Ended);
    }

private:
    pid_t Id = 0;
    bool Ended = false;
};

// While one lives, the test program's own display has no window manager: the windows are the
// program's alone, placed and drawn as it asks (a bare X server). The manager comes back
// when the last one goes. Without a display of the program's own it does nothing.
class BareDisplay {
public:
    BareDisplay();
    ~BareDisplay();
    BareDisplay(const BareDisplay&) = delete;
    BareDisplay& operator=(const BareDisplay&) = delete;
};

// Why the display tests skip ("" when they run): without DISPLAY, unless VP_REQUIRE_GL asks
// for a display (CI), in which case the tests run and fail.
std::string SkipReason();

// Polls until the condition holds or the time is up; the condition's last answer.
bool WaitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& condition);

// The top-level window of that title and process once it shows where it stays, its place
// and size held for half a second (and placed() holding, when given). Waits no longer once
// gone() holds (the program ended, say); the last answer of Find.
WindowInfo WaitForPlaced(Display& x, const std::string& title, pid_t pid, std::chrono::milliseconds timeout,
                         const std::function<bool()>& gone = {},
                         const std::function<bool(const WindowInfo&)>& placed = {});
// The program's main frame of that title once it has the program's size: the program makes
// it 8/10 of the screen wide and high (no higher than wide), the window manager's frame
// included. A window manager maps it at the toolkit's first size and resizes it a moment
// later, on a loaded machine seconds later.
WindowInfo WaitForMainFrame(Display& x, const std::string& title, pid_t pid, std::chrono::milliseconds timeout,
                            const std::function<bool()>& gone = {});

std::string ReadFile(const std::string& path);

} // namespace e2e
