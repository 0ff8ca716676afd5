#pragma once
// The menu frame's controls as the program lists them in its log (VP_LOG_FILE, see
// gui/ControlLocator.h): after each rebuild of the shown frame a block of one line per
// control with its page, kind, label, screen rectangle, state and value. The end-to-end
// tests find a control by page and label, click it through xdotool and read its value.
//
//   e2e::ControlLog controls(LogPath());
//   e2e::Control size;
//   ASSERT_TRUE(controls.WaitFor("ToolPanel", "Size", size, 10s));
//   ASSERT_TRUE(e2e::ClickControl(size));
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace e2e {

struct Control {
    std::string Page, Kind, Label, State, Value;
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool Enabled() const { return State.rfind("enabled", 0) == 0; }
    bool Highlighted() const { return State.find("highlighted") != std::string::npos; }
    int CentreX() const { return X + Width / 2; }
    int CentreY() const { return Y + Height / 2; }
};

class ControlLog {
public:
    // kind "overlay": the blocks the main frame writes for its viewport boxes, maximize
    // button and layer box (gui/MainWindowOverlays.cpp), of the same lines.
    explicit ControlLog(std::string path, std::string kind = "control") : Path(std::move(path)), Kind(std::move(kind))
    {}

    // The complete blocks written so far.
    size_t Blocks() const;
    // The newest complete block (empty before the first).
    std::vector<Control> Newest() const;
    // Waits up to timeout until a block newer than the first after blocks (a count from
    // Blocks(); 0: any) holds a control of that page and label (and kind, when given) for
    // which also holds; true with it in out.
    bool WaitFor(const std::string& page, const std::string& label, Control& out, std::chrono::milliseconds timeout,
                 size_t after = 0, const std::string& kind = "",
                 const std::function<bool(const Control&)>& also = {}) const;

    // Waits up to timeout until the newest block, newer than the first after blocks, was
    // written with the frame's client area at (x, y) on the screen: the block of the frame
    // where it now shows, not where it was asked for before a window manager framed it.
    bool WaitForBlockAt(int x, int y, std::chrono::milliseconds timeout, size_t after = 0) const;

private:
    struct Block {
        std::vector<Control> Controls;
        int X = -1, Y = -1; // the client area's place when written (-1: not given)
    };
    std::vector<Block> Read() const;

    std::string Path;
    std::string Kind;
};

class Display;
struct WindowInfo;
// The program's menu frame once it shows where it stays and the newest block (newer than the
// first after blocks) lists its controls there; not Viewable when that did not come within
// timeout. A click at a block's place before then may find the frame elsewhere.
WindowInfo WaitForPlacedMenu(Display& x, const ControlLog& log, pid_t pid, size_t after,
                             std::chrono::milliseconds timeout);

// A control of the list by page (empty: any) and label (and kind), or null.
const Control* FindControl(const std::vector<Control>& controls, const std::string& page, const std::string& label,
                           const std::string& kind = "");
// The pointer to the point (the control's centre by default) and one click of button 1.
bool ClickControl(const Control& control);
bool ClickAt(int x, int y);

} // namespace e2e
