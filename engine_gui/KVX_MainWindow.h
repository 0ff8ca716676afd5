#pragma once
// The engine main window. So far only the state the commands keep in it; its menus,
// panels, side panel tabs, tool window, splash window and dialogs come with the engine
// windows, and until then the commands skip them as they skip a closed window.
class KVX_MainWindow {
public:
    // The side panel's three pages.
    static constexpr int ToolWindowPage = 0;
    static constexpr int ManagerTreesPage = 1;
    static constexpr int MapsPage = 2;

    // Set by the side panel commands; the panel is not laid out again by them.
    int SidePanelMode = ToolWindowPage;
};
