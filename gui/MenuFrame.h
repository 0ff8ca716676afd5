#pragma once
// The menu frame ("Action Center") beside the main frame. Its main menu, secondary menus and
// pages of controls come with the action panels; this frame of the right size keeps the
// chosen secondary menu and action panel mode, which the commands set.
#include <wx/frame.h>

namespace KVX::GUI {

class MenuFrame : public wxFrame {
public:
    static constexpr int DefaultWidth = 760;
    static constexpr int DefaultHeight = 468;

    MenuFrame(wxWindow* parent, const wxPoint& position);

    void SelectSecondaryMenu(int menu) { SecondaryMenu = menu; }
    void SetActionPanelMode(int mode) { ActionPanelMode = mode; }
    // The main menu and the action panel are rebuilt (they have no controls yet).
    void RebuildMainMenu() { ++Rebuilds; }
    void RebuildActionPanel() { ++Rebuilds; }

    int SecondaryMenu = 0;
    int ActionPanelMode = 0;
    int Rebuilds = 0;
};

} // namespace KVX::GUI
