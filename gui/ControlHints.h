#pragma once
// The help texts of the shell's controls, shown as a user expects of a hint: once the
// pointer has rested on a control for a moment, in a box below the pointer; gone as soon as
// the pointer leaves the control, a button is pressed or a key is typed, and none shows again
// before the pointer moves. A click that rebuilds a page puts new controls under a pointer
// that did not move: their hints would cover the controls beside them.
//
// With VP_LOG_FILE set, the log gets a line each time a hint shows and goes:
//
//   hint: shown\t<x> <y> <width> <height>\t<the text's first line>
//   hint: gone
#include <memory>
#include <string>

class wxWindow;

namespace KVX::GUI {

// The window's hint; "" removes it. The text goes with the window.
void SetHint(wxWindow* window, const std::string& text);
std::string GetHint(const wxWindow* window);

class ControlHints {
public:
    // Seconds the pointer rests on a control before its hint shows.
    static constexpr double Delay = 0.5;

    static ControlHints& Get();
    ~ControlHints();

    // Every tick of the main frame: the pointer read, the hint shown or taken away.
    void Tick();
    // A button pressed, a key typed or the wheel turned: the hint goes, and the next one
    // waits until the pointer moved.
    void Dismiss();
    // Whether a hint shows now, and for which window.
    bool IsShown() const;
    const wxWindow* ShownFor() const;

private:
    ControlHints();
    struct State;
    std::unique_ptr<State> S;
};

} // namespace KVX::GUI
