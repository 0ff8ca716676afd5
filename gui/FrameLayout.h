#pragma once
// Where the main frame's windows go for a client size: the top bar, the canvas in whole
// rows and columns of 16 pixels, the bottom bar taking the rows the rounding leaves, the
// filler right of the canvas and the two message lists. Pure arithmetic, so the table of
// sizes is tested without a display.
namespace KVX::GUI {

struct FrameRect {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const FrameRect&) const = default;
};

struct FrameLayout {
    FrameRect TopBar, Canvas, BottomBar, Filler, StatusList, DetailsList;
};

constexpr int TopBarHeight = 30;
constexpr int CollapsedMessageHeight = 100;
constexpr int ExpandedMessageHeight = 200;

// messageHeight: the bottom bar's nominal height (100 collapsed, 200 expanded). The lists
// are placed in the bottom bar's coordinates.
FrameLayout ComputeFrameLayout(int clientWidth, int clientHeight, int messageHeight);

} // namespace KVX::GUI
