// Map of this file:
//   construction
//   main menu
//   middle column
//   action panel
#include "gui/MenuFrame.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_Thingy.h"
#include "foundation/TWEMLanguage.h"
#include "gui/BaseWindowUtilitiesPanel.h"
#include "gui/ControlLocator.h"
#include "gui/FrameLog.h"
#include "gui/KVX_WX_App.h"
#include "gui/WindowProperties.h"
#include "gui/panels/PageTable.h"
#include "gui/panels/ToolPanels.h"
#include "io/KVX_IOManager.h"
#include "scene/KVX_UtilityManager.h"
#include "tools/KVX_ToolManager.h"

#include <wx/dcclient.h>
#include <wx/panel.h>

#include <algorithm>

namespace KVX::GUI {

namespace {

constexpr const char* Title = "velvoraPrism Menu";
// The action panel mode whose pages outlive their showing: RebuildActionPanel tests it before it
// asks for a kept page and again before it keeps a new one.
constexpr int CurrentToolMode = 1;
// They add up to 760, MenuFrame::DefaultWidth, and put the columns at x 0, 190 and 456. A width
// changed here needs DefaultWidth changed with it.
constexpr int MainMenuWidth = 190, SecondaryMenuWidth = 266, ActionPanelWidth = 304;

// Whether window is one of the column's children and not waiting for its release: a page
// pointer is only followed after this, as another hand may have discarded the column.
bool IsLiveChild(wxWindow* column, const wxWindow* window)
{
    if (!column || !window) return false;
    const wxWindowList& children = column->GetChildren();
    // The pointer is compared by address and not followed, so one to a window already destroyed
    // can be passed in.
    if (std::find(children.begin(), children.end(), window) == children.end()) return false;
    const KVX_WX_App* app = GetApp();
    return !(app && app->IsDiscarded(const_cast<wxWindow*>(window)));
}

// The first highlighted manager item that still lives, and how many of them live.
KVX_Thingy* HighlightedItem(int* count = nullptr)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_UtilityManager* utility = managers ? managers->UtilityManager : nullptr;
    KVX_Thingy* first = nullptr;
    int n = 0;
    for (size_t i = 0; utility && i < utility->GetHighlightedIDCount(); ++i) {
        const uint32_t id = utility->GetHighlightedID(i);
        // Id 0 and ids whose item is gone are neither returned nor counted: of the ids 0, 7 and 9
        // with 7 deleted, the result is item 9 and the count 1. Without a utility manager the loop
        // does not run, giving null and 0.
        KVX_Thingy* item = id ? GetThingyAs<KVX_Thingy>(id) : nullptr;
        if (!item) continue;
        if (!first) first = item;
        ++n;
    }
    if (count) *count = n;
    return first;
}

// Evaluated while the frame is constructed, so the setting's value at that moment decides between
// a borderless frame and one with a caption and close box.
long FrameStyle()
{
    const KVX_WX_App* app = GetApp();
    if (app && app->rescaleMenuFrame) return wxBORDER_NONE | wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT;
    return wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxCLIP_CHILDREN | wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT;
}

} // namespace

int MenuFrame::CurrentSecondaryMenu = MenuFrame::NoSecondaryMenu;
int MenuFrame::ActionPanelMode = 0;
const wxColour MenuFrame::MainMenuColour(174, 254, 204);
const wxColour MenuFrame::SecondaryMenuColour(234, 253, 175);
const wxColour MenuFrame::ActionPanelColour(253, 230, 177);
// The same numbers as SecondaryMenuColour, written out twice: change both together, or the current
// entry no longer matches the column it opens.
const wxColour MenuFrame::HighlightColor(234, 253, 175);

// ==== construction ====

MenuFrame::MenuFrame(wxWindow* parent, const wxPoint& position, const wxSize& size)
    : wxFrame(parent, wxID_ANY, Title, position, size, FrameStyle(), "frame")
{
    const KVX_WX_App* app = GetApp();
    Transparency = app && app->semiTransparentMenu ? 230 : 255;
    SetTransparent(Transparency);
    // Hide goes through Show(false) below, at a time when the columns are still null. That works
    // because only an opening touches them.
    Hide();
    // The application keeps this frame: its close box only hides it.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        // A close that cannot be refused goes on to the default handler, which destroys the frame.
        // Vetoing is left for the ordinary close box.
        if (!event.CanVeto()) {
            event.Skip();
            return;
        }
        event.Veto();
        Hide();
    });
    // The columns keep their places: the toolkit neither fits them to the frame nor erases.
    Bind(wxEVT_SIZE, [](wxSizeEvent&) {});
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    const auto column = [this](int x, int width, const wxColour& colour) {
        auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "panel");
        panel->SetBackgroundColour(colour);
        panel->SetSize(x, 0, width, DefaultHeight);
        panel->Show();
        return panel;
    };
    MainMenuPanel = column(0, MainMenuWidth, MainMenuColour);
    SecondaryMenuPanel = column(MainMenuWidth, SecondaryMenuWidth, SecondaryMenuColour);
    ActionPanel = column(MainMenuWidth + SecondaryMenuWidth, ActionPanelWidth, ActionPanelColour);
    // A window manager puts the frame into a frame of its own after it shows, and the user
    // moves it: the controls' block again once the columns are drawn somewhere new.
    for (wxPanel* panel : {MainMenuPanel, SecondaryMenuPanel, ActionPanel})
        panel->Bind(wxEVT_PAINT, [this, panel](wxPaintEvent&) {
            // A paint handler has to create its paint DC even when it draws nothing: on some
            // platforms the area otherwise stays invalid and paint events keep coming.
            wxPaintDC dc(panel);
            LogControlsIfMoved();
        });
    Bind(wxEVT_MOVE, [this](wxMoveEvent& event) {
        event.Skip();
        LogControlsIfMoved();
    });
}

void MenuFrame::LogControlsIfMoved()
{
    // Where the frame is is a round trip to the server: asked once the drawing is done, and
    // once for all the columns a drawing paints.
    if (!ControlLogEnabled() || !IsShown() || MoveCheckDue) return;
    MoveCheckDue = true;
    CallAfter([this] {
        // Cleared before the position is compared, so a move that arrives during the logging can
        // queue another check. The frame may also have been hidden since the call was queued,
        // hence the second IsShown.
        MoveCheckDue = false;
        if (IsShown() && ClientToScreen(wxPoint(0, 0)) != LoggedAt) LogMenuFrameControls(*this);
    });
}

void MenuFrame::FreezeAll()
{
    // One command can pass here several times: SelectSecondaryMenu on a shown frame does so three
    // times, by itself and through both menu rebuilds. FreezeWindows therefore has to bear
    // repeated calls.
    if (KVX_WX_App* app = GetApp()) app->FreezeWindows();
    ControlsChanged = true;
}

bool MenuFrame::Building(bool& stale)
{
    // Showing counts as shown because Show rebuilds the columns before wxFrame::Show, while
    // IsShown is still false. The mark is cleared before the caller builds, so a request made from
    // then on is not lost.
    if (IsShown() || Showing) {
        stale = false;
        return true;
    }
    stale = true;
    return false;
}

bool MenuFrame::Show(bool show)
{
    const bool opening = show && !IsShown();
    if (opening) FrameLog::MenuOpening();
    if (opening && HasColumnsToRebuild()) {
        Showing = true;
        // RebuildMainMenu ends by rebuilding the middle column and so clears both marks; the
        // middle one is rebuilt by itself only when the main menu is up to date.
        if (StaleMainMenu) RebuildMainMenu();
        else if (StaleSecondaryMenu) RebuildSecondaryMenu();
        if (StaleActionPanel) RebuildActionPanel();
        Showing = false;
        // After Showing is cleared, as ApplyUIScale would otherwise just postpone itself again,
        // and before the frame appears, so the columns are not first seen unscaled.
        if (ScaleDue) ApplyUIScale();
        FrameLog::MenuRebuilt();
    }
    const bool shown = wxFrame::Show(show);
    if (opening) FrameLog::MenuOpened();
    return shown;
}

void MenuFrame::ApplyUIScale()
{
    // During a showing this only notes the request. With all columns stale, the main menu and the
    // action panel both ask, and Show scales once for the two. Outside a showing the note is
    // cleared and the scale applied now.
    ScaleDue = Showing;
    if (Showing) return;
    if (KVX_WX_App* app = GetApp()) app->ApplyUIScale();
}

void MenuFrame::Discard(wxWindow* column)
{
    if (KVX_WX_App* app = GetApp()) {
        // Discarded children stay linked to the column until they are released, so a page pointer
        // kept elsewhere has to pass IsLiveChild before it is used.
        app->DiscardChildren(column);
        return;
    }
    column->DestroyChildren();
}

// ==== main menu ====

void MenuFrame::AddToolListEntry(KVX_ToolList* list, int menu, const char* command)
{
    if (!list) return;
    AddMenuEntry(list->GetName(), list->GetDescription(), &HighlightColor, CurrentSecondaryMenu == menu,
                 CommandFor(command), true);
}

std::vector<MenuFrame::MainMenuLine> MenuFrame::MainMenuLines() const
{
    // The lines are plain values so that RebuildMainMenu can compare them with those on screen.
    // Whatever an entry displays has to be part of MainMenuLine, or a change in it would leave the
    // old widgets standing.
    std::vector<MainMenuLine> lines;
    lines.push_back({0, "Action Center", "", "", false});
    const auto separator = [&] { lines.push_back({1, "", "", "", false}); };
    separator();
    const auto entry = [&](int text, int tooltip, int menu) {
        const SecondaryMenuPage* row = FindSecondaryMenuPage(menu);
        // A menu number without a row in the page table still gets its line, with an empty
        // command.
        lines.push_back({2, UIText(text), UIText(tooltip), row ? row->Command : "", CurrentSecondaryMenu == menu});
    };
    KVX_WorkerManager* managers = GetManagers();
    KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    const auto list = [&](KVX_ToolList* KVX_ToolManager::*member, int menu) {
        const SecondaryMenuPage* row = FindSecondaryMenuPage(menu);
        KVX_ToolList* tools_list = tools ? tools->*member : nullptr;
        // A missing tool list leaves out its line, but the separators around it stay.
        if (tools_list)
            lines.push_back({2, tools_list->GetName(), tools_list->GetDescription(), row ? row->Command : "",
                             CurrentSecondaryMenu == menu});
    };
    entry(1, 2, 1001);
    entry(13, 14, 1002);
    entry(51, 52, 1003);
    entry(69, 70, 1004);
    separator();
    // 1011 is ManagerMenu, the page SetActionPanelMode does not rebuild.
    entry(883, 884, 1011);
    separator();
    list(&KVX_ToolManager::NavigateTransformTools, 1005);
    list(&KVX_ToolManager::SelectionTools, 1009);
    separator();
    list(&KVX_ToolManager::PaintTools, 1007);
    list(&KVX_ToolManager::DeformationTools, 1008);
    list(&KVX_ToolManager::UtilityTools, 1010);
    separator();
    entry(1710, 1711, 1012);
    entry(1715, 1716, 1013);
    separator();
    entry(1761, 1762, 1014);
    return lines;
}

void MenuFrame::RebuildMainMenu()
{
    if (!Building(StaleMainMenu)) {
        // A full run of this method renews the middle column too, so that one is owed as well.
        StaleSecondaryMenu = true;
        return;
    }
    FreezeAll();
    ++Rebuilds[0];
    std::vector<MainMenuLine> lines = MainMenuLines();
    // Equal lines are not enough, since the column's widgets may have been discarded meanwhile.
    // Going from menu 1001 to 1002 flips two Highlighted values, so the column is made anew; a
    // change of tool within the same list leaves the lines equal and the widgets in place.
    if (lines == ShownMainMenu && LastLiveChild(MainMenuPanel)) {
        ++KeptPages[0];
        KeepKeysAsARebuild(MainMenuPanel);
    } else {
        Discard(MainMenuPanel);
        Cursor.SetMargins(10, 10);
        Cursor.Reset();
        Cursor.SetSpacing(0, 4);
        SetTargetPanel(MainMenuPanel);
        for (const MainMenuLine& line : lines) {
            if (line.Kind == 0) AddLabel(line.Text.c_str(), nullptr, wxFONTWEIGHT_BOLD, 0);
            else if (line.Kind == 1) AddSeparator();
            else
                AddMenuEntry(line.Text.c_str(), line.Tooltip.c_str(), &HighlightColor, line.Highlighted,
                             CommandFor(line.Command.c_str()), true);
        }
        ClearTargetPanel();
        ShownMainMenu = std::move(lines);
    }
    // Needed on both paths: the middle page can be out of date although the main menu's lines are
    // the same.
    RebuildSecondaryMenu();
    ApplyUIScale();
}

// ==== middle column ====

void MenuFrame::RebuildSecondaryMenu()
{
    if (!Building(StaleSecondaryMenu)) return;
    FreezeAll();
    ++Rebuilds[1];
    // A tool list's page stays while its tools do: only the highlight moves.
    auto* list = IsLiveChild(SecondaryMenuPanel, SecondaryPage) ? dynamic_cast<ToolListPanel*>(SecondaryPage) : nullptr;
    // RefreshInPlace comes last because it works on the page itself, which must first be known to
    // be alive and to belong to the current menu. If it fails, the page is made again below.
    if (list && SecondaryPageMenu == CurrentSecondaryMenu && list->RefreshInPlace()) {
        ++KeptPages[1];
        KeepKeysAsARebuild(SecondaryMenuPanel);
        return;
    }
    Discard(SecondaryMenuPanel);
    // Nulled before the table is asked, so that a menu without a page leaves an empty column and
    // no pointer to the discarded page.
    SecondaryPage = nullptr;
    SecondaryPageMenu = CurrentSecondaryMenu;
    Cursor.Reset();
    const SecondaryMenuPage* row = FindSecondaryMenuPage(CurrentSecondaryMenu);
    if (!row || !row->Make) return;
    SecondaryPage = row->Make(SecondaryMenuPanel);
    if (SecondaryPage) SecondaryPage->AddActionControls();
}

void MenuFrame::SelectSecondaryMenu(int menu)
{
    FreezeAll();
    // Set before the rebuild, which reads it for the highlight and for the page. On a hidden frame
    // the number still changes and the columns are marked stale.
    CurrentSecondaryMenu = menu;
    RebuildMainMenu();
}

void MenuFrame::SetActionPanelMode(int mode)
{
    FreezeAll();
    ActionPanelMode = mode;
    if (CurrentSecondaryMenu != ManagerMenu) RebuildSecondaryMenu();
    RebuildActionPanel();
}

// ==== action panel ====

BaseWindowUtilitiesPanel* MenuFrame::CreateItemPage(KVX_Thingy* item, wxWindow* parent)
{
    const ItemPageTest* row = FindItemPage(item);
    return row && row->Make ? row->Make(parent) : nullptr;
}

bool MenuFrame::ImportAtOnceIfAsked()
{
    const ActionPanelPage* row = FindActionPanelPage(ActionPanelMode);
    KVX_WorkerManager* managers = GetManagers();
    KVX_IOManager* io = managers ? managers->IOManager : nullptr;
    if (!row || row->From != ModePage::Import || !io) return false;
    const std::string file = io->GetCurrentFileName();
    // A true result means that ActionPanelMode has changed, so a caller that needs the old mode
    // must have copied it. Other import types return false and get a page from CreateActionPanel.
    if (io->GetImportType(file) != ImportedAtOnceType) return false;
    // Once: the mode goes back to blank, so the next rebuild does not import it again.
    io->ImportDisplayGroupSet(file);
    ActionPanelMode = 0;
    return true;
}

BaseWindowUtilitiesPanel* MenuFrame::CreateActionPanel(wxWindow* parent)
{
    const ActionPanelPage* row = FindActionPanelPage(ActionPanelMode);
    if (!row) return nullptr;
    KVX_WorkerManager* managers = GetManagers();
    KVX_IOManager* io = managers ? managers->IOManager : nullptr;
    const FilePage* page = nullptr;
    switch (row->From) {
    case ModePage::Page: return row->Make ? row->Make(parent) : nullptr;
    // With several items highlighted the first living one chooses the page; their number reaches
    // the page later, through AddItemControls.
    case ModePage::Item: return CreateItemPage(HighlightedItem(), parent);
    case ModePage::Import:
        // The import has to be tried before a page is looked up: when it happens there is nothing
        // to show, and null leaves the panel empty.
        if (!io || ImportAtOnceIfAsked()) return nullptr;
        page = FindFilePage(ImportPages(), io->GetImportType(io->GetCurrentFileName()));
        break;
    case ModePage::Export:
        if (!io) return nullptr;
        page = FindFilePage(ExportPages(), io->GetCurrentExportFormat());
        break;
    }
    return page && page->Make ? page->Make(parent) : nullptr;
}

void MenuFrame::ClearActionPanel()
{
    // Dead pages go first, because the loop below recognises kept pages by address and a new child
    // could have been given the address of a destroyed one.
    std::erase_if(KeptToolPages, [this](ToolPanel* page) { return !IsLiveChild(ActionPanel, page); });
    const wxWindowList children = ActionPanel->GetChildren(); // a copy: discarding does not unlink
    KVX_WX_App* app = GetApp();
    for (wxWindow* child : children) {
        if (app && app->IsDiscarded(child)) continue;
        const bool kept = std::find(KeptToolPages.begin(), KeptToolPages.end(), child) != KeptToolPages.end();
        if (kept) child->Hide();
        else if (app) app->DiscardWindow(child);
        else child->Destroy();
    }
}

void MenuFrame::KeepKeysAsARebuild(wxWindow* column)
{
    // Climbs from the focused control to its top window. The focus moves only if the column lies
    // on that path, so typing in another column or window is not interrupted.
    for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
        if (w == column) {
            SetFocus();
            return;
        }
}

bool MenuFrame::ShowKeptToolPage()
{
    // A page some other hand discarded or destroyed is no longer kept.
    std::erase_if(KeptToolPages, [this](ToolPanel* page) { return !IsLiveChild(ActionPanel, page); });
    KVX_WorkerManager* managers = GetManagers();
    const KVX_Tool* tool = managers && managers->ToolManager ? managers->ToolManager->GetCurrentTool() : nullptr;
    const auto found = std::find_if(KeptToolPages.begin(), KeptToolPages.end(),
                                    [tool](const ToolPanel* page) { return page->GetTool() == tool; });
    // Without a current tool there is no match, even with a page whose tool is null.
    if (!tool || found == KeptToolPages.end()) return false;
    // Copied out of the iterator, which ClearActionPanel may invalidate when it erases from the
    // list.
    ToolPanel* page = *found;
    // Hidden with the other kept pages, then taken out of them to be shown.
    KeepKeysAsARebuild(ActionPanel);
    ClearActionPanel();
    KeptToolPages.erase(std::find(KeptToolPages.begin(), KeptToolPages.end(), page));
    // The page is already out of the list here, so a failed refresh can drop it without leaving a
    // dangling entry. The false result makes RebuildActionPanel create a new page for the tool.
    if (!page->RefreshInPlace()) {
        if (KVX_WX_App* app = GetApp()) app->DiscardWindow(page);
        else page->Destroy();
        return false;
    }
    // Back in at the end, which marks it as the most recently shown.
    KeptToolPages.push_back(page);
    page->Show();
    ActionPage = page;
    int count = 0;
    KVX_Thingy* item = HighlightedItem(&count);
    ActionPage->ItemID = item ? item->GetID() : 0;
    ++KeptPages[2];
    return true;
}

void MenuFrame::KeepToolPage(ToolPanel* page)
{
    AddWindowFlag(page, KeptPageFlag);
    KeptToolPages.push_back(page);
    // The least recently shown goes (it is hidden: the one shown is the newest).
    if (KeptToolPages.size() > KeptToolPageLimit) {
        // With eight pages kept, a ninth pushes out the first. Had that first page been shown
        // again meanwhile, ShowKeptToolPage would have moved it to the end and the second would go
        // instead.
        ToolPanel* oldest = KeptToolPages.front();
        KeptToolPages.erase(KeptToolPages.begin());
        if (KVX_WX_App* app = GetApp()) app->DiscardWindow(oldest);
        else oldest->Destroy();
    }
}

void MenuFrame::RebuildActionPanel()
{
    if (!Building(StaleActionPanel)) {
        // An import at once does not wait for the frame to show. It sets the mode back to blank,
        // so the middle column, which highlights the mode's entry, is owed a rebuild too.
        if (ImportAtOnceIfAsked()) StaleSecondaryMenu = true;
        return;
    }
    FreezeAll();
    ++Rebuilds[2];
    // Copied because CreateActionPanel may set ActionPanelMode back to 0; the tests below need the
    // mode the page was made for.
    const int mode = ActionPanelMode;
    if (mode == CurrentToolMode && ShowKeptToolPage()) {
        // Needed although no widget was made: the rescaling passes over hidden kept pages, so this
        // one may still have the scale of its last showing.
        ApplyUIScale();
        return;
    }
    // Before the new page is made, since it clears every child of the panel that is not a kept
    // page.
    ClearActionPanel();
    ActionPage = CreateActionPanel(ActionPanel);
    if (ActionPage) {
        int count = 0;
        KVX_Thingy* item = HighlightedItem(&count);
        ActionPage->ItemID = item ? item->GetID() : 0;
        ActionPage->AddItemControls(item, count);
        ActionPage->AddActionControls();
        ActionPage->AddMoreActionControls();
        auto* tools = dynamic_cast<ToolPanel*>(ActionPage);
        // A page without a tool is not kept, as ShowKeptToolPage finds pages by their tool.
        if (mode == CurrentToolMode && tools && tools->GetTool()) KeepToolPage(tools);
    }
    // A mode that went back to blank while its page was made: the menus show it.
    if (ActionPanelMode != mode && CurrentSecondaryMenu != ManagerMenu) RebuildSecondaryMenu();
    ApplyUIScale();
}

} // namespace KVX::GUI
