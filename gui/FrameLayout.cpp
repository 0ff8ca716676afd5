/*
 * Rounds the canvas down first, then measures the bottom bar and filler from the result, so the
 * leftover pixels go to them.
 */
#include "gui/FrameLayout.h"

#include <algorithm>

namespace KVX::GUI {

FrameLayout ComputeFrameLayout(int clientWidth, int clientHeight, int messageHeight)
{
    const int cw = std::max(0, clientWidth);
    const int ch = std::max(0, clientHeight);
    FrameLayout l;
    l.TopBar = {0, 0, cw, TopBarHeight};
    // Integer division drops the remainder: a 1000 x 700 client with 100 for messages gives 992 x
    // 560, leaving the bottom bar 110 rows and the filler 8 columns.
    l.Canvas = {0, TopBarHeight, cw / 16 * 16, std::max(0, (ch - messageHeight - TopBarHeight) / 16 * 16)};
    l.BottomBar = {0, l.Canvas.Height + TopBarHeight, cw, std::max(0, ch - l.Canvas.Height - TopBarHeight)};
    l.Filler = {l.Canvas.Width, TopBarHeight, cw - l.Canvas.Width, l.Canvas.Height};
    // The mini brush tip panel keeps the bar's first 72 pixels.
    const int half = (l.BottomBar.Width - 72 - 10) / 2;
    const int listWidth = std::max(0, half - 4);
    const int listHeight = std::max(0, l.BottomBar.Height - 34);
    l.StatusList = {76, 30, listWidth, listHeight};
    l.DetailsList = {72 + half + 10, 30, listWidth, listHeight};
    return l;
}

} // namespace KVX::GUI
