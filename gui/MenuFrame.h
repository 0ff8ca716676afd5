#pragma once
// The menu frame, "velvoraPrism Menu": the floating tool window that carries the program's
// menus in three columns. Left the main menu (one entry per secondary menu), in the middle
// the page of the chosen secondary menu, on the right the action panel, whose page follows
// the action panel mode. A column is rebuilt, inside a freeze of the windows, whenever what
// it shows changes; the pages come from the page tables (gui/panels/PageTable.h). New
// native widgets cost the toolkit far more to lay out and draw the first time than the
// rebuild itself, so the columns a tool change refreshes keep what they made while its
// layout holds: the main menu while its entries are the same, a tool list's page (its
// highlight moved), and each tool's page, hidden while another page shows and refreshed
// (ids, values, greying) when its tool comes back; a page whose layout changed is made
// anew. The close box only hides the frame. A hidden frame rebuilds nothing: a column
// asked to rebuild meanwhile is rebuilt when the frame shows, so the commands that refresh
// everything cost nothing while the user does not look.
#include "gui/BaseWindowUtilities.h"

#include <wx/colour.h>
#include <wx/frame.h>

#include <string>
#include <vector>

class KVX_Thingy;
class KVX_ToolList;
class wxPanel;

namespace KVX::GUI {

class BaseWindowUtilitiesPanel;
class ToolPanel;

// The flag of a page the menu frame keeps while it is hidden: the frame's height and the
// rescaling pass over it then.
constexpr const char* KeptPageFlag = "KEPT_PAGE";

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
    // Column rebuilds so far (main menu, middle, right), for the tests, and how many of them
    // kept the page the column had made before.
    int Rebuilds[3] = {0, 0, 0};
    int KeptPages[3] = {0, 0, 0};
    // The tool pages the action panel keeps, at most this many, the least recently shown
    // going first.
    static constexpr size_t KeptToolPageLimit = 8;
    size_t GetKeptToolPageCount() const { return KeptToolPages.size(); }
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
    bool MoveCheckDue = false;
    // One line of the main menu as it would be made: label 0, separator 1, entry 2.
    struct MainMenuLine {
        int Kind = 2;
        std::string Text, Tooltip, Command;
        bool Highlighted = false;
        bool operator==(const MainMenuLine&) const = default;
    };
    std::vector<MainMenuLine> MainMenuLines() const;
    void FreezeAll();
    // The interface scale on the frame's windows; in a showing, once, after every column.
    void ApplyUIScale();
    void Discard(wxWindow* column);
    // The action panel's children go, but for the kept tool pages, which hide.
    void ClearActionPanel();
    // The current tool's kept page shown and refreshed; false when there is none, or it
    // could not be refreshed (and is dropped).
    bool ShowKeptToolPage();
    void KeepToolPage(ToolPanel* page);
    // A column brought up to date on what it had made leaves the keyboard as a rebuild
    // does, which destroys the focused control: the frame takes the keys.
    void KeepKeysAsARebuild(wxWindow* column);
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
    bool ScaleDue = false;
    // What the main menu shows, and the secondary menu of the middle column's page.
    std::vector<MainMenuLine> ShownMainMenu;
    int SecondaryPageMenu = NoSecondaryMenu;
    // The kept tool pages, the most recently shown last.
    std::vector<ToolPanel*> KeptToolPages;
};

} // namespace KVX::GUI
