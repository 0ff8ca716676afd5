#pragma once
class wxImageList;

namespace KVX::GUI {

// The manager tree's pictures, by index:
//   0, 1   a sheet of paper: any item without another picture (1 repeats 0)
//   2, 3   closed folder (3 repeats 2)
//   4      open folder
//   5      the current object's or morph's red bar at the right edge
//   6, 7   an expandable item, collapsed (triangle right) and expanded (triangle down)
//   8, 9, 10    a visible, locked, hidden layer or display group
//   11, 12, 13  the same for the current one, with the red bar
enum TreeIcon : int {
    IconSheet = 0,
    IconFolderClosed = 2,
    IconFolderOpen = 4,
    IconCurrent = 5,
    IconCollapsed = 6,
    IconExpanded = 7,
    IconVisible = 8,
    IconLocked = 9,
    IconHidden = 10,
    IconCurrentOffset = 3,
    TreeIconCount = 14,
};

// The pictures at size x size pixels; the caller owns the list.
wxImageList* CreateTreeIcons(int size);

} // namespace KVX::GUI
