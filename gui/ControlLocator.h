#pragma once
// Where the menu frame's controls are on the screen, for the end-to-end tests. With
// VP_LOG_FILE set, each time the shown menu frame has been rebuilt and thawed, the log gets
// a block of one line per control, the main menu first, then the middle column's page, then
// the action panel's page:
//
//   controls: begin
//   controls: at <x> <y> <width> <height>
//   control: <page>\t<kind>\t<label>\t<x> <y> <width> <height>\t<state>\t<value>
//   hint: <page>\t<label>\t<hint>      (after a disabled control that has one)
//   controls: end
//
// page: "MenuFrame" for the main menu, else the page's class ("ToolPanel"); kind: label,
// link (a clickable text), entry (a menu entry), button, check, spin, choice, field, swatch,
// image, tree, and after a tree each of its items on the screen, item; label: the control's
// text without its leading blanks, or for a spin, choice or field the label of its row; the
// rectangle in root-window pixels (an item's from its picture to the end of its text);
// state: "enabled" or "disabled", with " highlighted" for a highlighted entry or a selected
// item; value: a spin's or field's text, a check box's 0 or 1, a choice's text, an item's
// picture number (empty for the others); hint: the tooltip that says why a greyed-out
// control is so, on one line. "at" is the frame's client area on the screen as the program
// saw it when it wrote the block: before a window manager has framed the shown frame that
// is where the program asked for it. tests/gui/LocatedControls.h reads it. An item opened
// or closed, the tree scrolled, or the frame moved on the screen (a window manager places it
// after it shows) writes the block again.
#include <string>
#include <vector>

class wxWindow;

namespace KVX::GUI {

class MenuFrame;

struct LocatedControl {
    std::string Page, Kind, Label, State, Value;
    std::string Hint; // a disabled control's tooltip, its line ends blanked
    int X = 0, Y = 0, Width = 0, Height = 0;
};

// The controls of the frame's three columns as the block lists them (discarded and hidden
// windows left out).
std::vector<LocatedControl> LocateMenuFrameControls(MenuFrame& menu);
// The controls of one page, wherever it lives, as the block lists them.
std::vector<LocatedControl> LocatePageControls(wxWindow* page);
// One line of the block.
std::string ControlLine(const LocatedControl& control);
// The block into the log, when VP_LOG_FILE is set.
void LogMenuFrameControls(MenuFrame& menu);
bool ControlLogEnabled();

} // namespace KVX::GUI
