#pragma once
// The menu frame, "velvoraPrism Menu": the floating tool window that carries the program's
// menus in three columns. Left the main menu (one entry per secondary menu), in the middle
// the page of the chosen secondary menu, on the right the action panel, whose page follows
// the action panel mode. Every column is rebuilt from scratch, inside a freeze of the
// windows, whenever what it shows changes; the pages come from the page tables
// (gui/panels/PageTable.h). The close box only hides the frame. A hidden frame rebuilds
// nothing: a column asked to rebuild meanwhile is rebuilt when the frame shows, so the
// commands that refresh everything cost nothing while the user does not look.
#include "gui/BaseWindowUtilities.h"

#include <wx/colour.h>
#include <wx/frame.h>

class KVX_Thingy;
class KVX_ToolList;
class wxPanel;

namespace KVX::GUI {

class BaseWindowUtilitiesPanel;

class MenuFrame : public wxFrame, public BaseWindowUtilities {
public:
    static constexpr int DefaultWidth = 760;
    static constexpr int DefaultHeight = 468;
    static constexpr int NoSecondaryMenu = 1000;
    static constexpr int ManagerMenu = 1011;

    MenuFrame(wxWindow* parent, const wxPoint& position, const wxSize& size = wxSize(DefaultWidth, DefaultHeight));

    // Shows the frame with every column asked for meanwhile rebuilt first.
    bool Show(bool show = true) override;
    // Whether a column waits for the frame to show to be rebuilt.
    bool HasColumnsToRebuild() const { return StaleMainMenu || StaleSecondaryMenu || StaleActionPanel; }

    // The left column, then the middle one; then the interface scale.
    void RebuildMainMenu();
    void RebuildSecondaryMenu();
    // Any number; one outside the table shows no page.
    void SelectSecondaryMenu(int menu);
    // The middle column too (so menu pages highlight the mode's entry), but not while it
    // shows the manager tree; then the right column.
    void SetActionPanelMode(int mode);
    void RebuildActionPanel();
    // The page of the current mode as a child of the panel, or null.
    BaseWindowUtilitiesPanel* CreateActionPanel(wxWindow* parent);
    // The page of mode 2 for the item, or null.
    BaseWindowUtilitiesPanel* CreateItemPage(KVX_Thingy* item, wxWindow* parent);
    void AddToolListEntry(KVX_ToolList* list, int menu, const char* command);

    wxPanel* GetMainMenuPanel() const { return MainMenuPanel; }
    wxPanel* GetSecondaryMenuPanel() const { return SecondaryMenuPanel; }
    wxPanel* GetActionPanel() const { return ActionPanel; }
    unsigned char GetTransparency() const { return Transparency; }
    // The pages now in the two columns (null while a column is empty).
    BaseWindowUtilitiesPanel* GetSecondaryPage() const { return SecondaryPage; }
    BaseWindowUtilitiesPanel* GetActionPage() const { return ActionPage; }
    // Column rebuilds so far (main menu, middle, right), for the tests.
    int Rebuilds[3] = {0, 0, 0};
    // Set by every rebuild, cleared when the locator has written the frame's controls.
    bool ControlsChanged = false;
    // The screen position of the client area when the locator last wrote the controls.
    wxPoint LoggedAt{-1, -1};

    // The number shown in the middle column and the page of the right one, process-wide.
    static int CurrentSecondaryMenu;
    static int ActionPanelMode;
    // The current entry of the main menu and of menu pages: the middle column's colour.
    static const wxColour HighlightColor;
    static const wxColour MainMenuColour;
    static const wxColour SecondaryMenuColour;
    static const wxColour ActionPanelColour;

private:
    // The locator's block again, later, when the client area is no longer where it was.
    void LogControlsIfMoved();
    void FreezeAll();
    void Discard(wxWindow* column);
    // False (the column marked to be rebuilt when shown) while the frame is hidden.
    bool Building(bool& stale);
    // Mode 11 for a display-group set imports it at once, shown or not.
    bool ImportAtOnceIfAsked();

    wxPanel* MainMenuPanel = nullptr;
    wxPanel* SecondaryMenuPanel = nullptr;
    wxPanel* ActionPanel = nullptr;
    BaseWindowUtilitiesPanel* SecondaryPage = nullptr;
    BaseWindowUtilitiesPanel* ActionPage = nullptr;
    unsigned char Transparency = 255;
    bool StaleMainMenu = false;
    bool StaleSecondaryMenu = false;
    bool StaleActionPanel = false;
    // Set while Show rebuilds the columns of a frame about to be shown.
    bool Showing = false;
};

} // namespace KVX::GUI
