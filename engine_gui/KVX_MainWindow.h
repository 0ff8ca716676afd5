#pragma once
// The engine main window: the state the commands keep in it. It has no menus, panels,
// side panel tabs, tool window, splash window or dialogs; the commands skip them as they
// skip a closed window.
class KVX_MainWindow {
public:
    // The side panel's three pages.
    static constexpr int ToolWindowPage = 0;
    static constexpr int ManagerTreesPage = 1;
    static constexpr int MapsPage = 2;

    // Set by the side panel commands; the panel is not laid out again by them.
    int SidePanelMode = ToolWindowPage;
};
