#pragma once
// What the program's log (VP_LOG_FILE) says about its windows: the blocks of control lines
// it writes after the menu frame is rebuilt ("controls: begin" ... "controls: end", one
// "control:" line each) and after the viewport boxes, the maximize button or the layer box
// changed ("overlays: begin" ... "overlay:" ... "overlays: end"). Each line: page, kind,
// label, "x y width height" in root-window pixels, state, value, tab-separated.
#include <string>
#include <vector>

namespace first_hour {

struct LoggedControl {
    std::string Page, Kind, Label, State, Value;
    int X = 0, Y = 0, Width = 0, Height = 0;
    int CentreX() const { return X + Width / 2; }
    int CentreY() const { return Y + Height / 2; }
};

// The lines of the last complete block of that kind ("control" or "overlay") in the log.
std::vector<LoggedControl> LastLoggedBlock(const std::string& log, const std::string& kind);
// The first control of that page and label (any page for an empty one), or null.
const LoggedControl* FindLogged(const std::vector<LoggedControl>& block, const std::string& page,
                                const std::string& label);

} // namespace first_hour
