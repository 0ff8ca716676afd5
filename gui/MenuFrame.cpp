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
#include "gui/panels/PageTable.h"
#include "io/KVX_IOManager.h"
#include "scene/KVX_UtilityManager.h"
#include "tools/KVX_ToolManager.h"

#include <wx/dcclient.h>
#include <wx/panel.h>

namespace KVX::GUI {

namespace {

constexpr const char* Title = "velvoraPrism Menu";
constexpr int MainMenuWidth = 190, SecondaryMenuWidth = 266, ActionPanelWidth = 304;

// The first highlighted manager item that still lives, and how many of them live.
KVX_Thingy* HighlightedItem(int* count = nullptr)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_UtilityManager* utility = managers ? managers->UtilityManager : nullptr;
    KVX_Thingy* first = nullptr;
    int n = 0;
    for (size_t i = 0; utility && i < utility->GetHighlightedIDCount(); ++i) {
        const uint32_t id = utility->GetHighlightedID(i);
        KVX_Thingy* item = id ? GetThingyAs<KVX_Thingy>(id) : nullptr;
        if (!item) continue;
        if (!first) first = item;
        ++n;
    }
    if (count) *count = n;
    return first;
}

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
const wxColour MenuFrame::HighlightColor(234, 253, 175);

// ==== construction ====

MenuFrame::MenuFrame(wxWindow* parent, const wxPoint& position, const wxSize& size)
    : wxFrame(parent, wxID_ANY, Title, position, size, FrameStyle(), "frame")
{
    const KVX_WX_App* app = GetApp();
    Transparency = app && app->semiTransparentMenu ? 230 : 255;
    SetTransparent(Transparency);
    Hide();
    // The application keeps this frame: its close box only hides it.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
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
    if (!ControlLogEnabled() || !IsShown() || ClientToScreen(wxPoint(0, 0)) == LoggedAt) return;
    CallAfter([this] {
        if (IsShown() && ClientToScreen(wxPoint(0, 0)) != LoggedAt) LogMenuFrameControls(*this);
    });
}

void MenuFrame::FreezeAll()
{
    if (KVX_WX_App* app = GetApp()) app->FreezeWindows();
    ControlsChanged = true;
}

bool MenuFrame::Building(bool& stale)
{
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
        if (StaleMainMenu) RebuildMainMenu();
        else if (StaleSecondaryMenu) RebuildSecondaryMenu();
        if (StaleActionPanel) RebuildActionPanel();
        Showing = false;
        FrameLog::MenuRebuilt();
    }
    const bool shown = wxFrame::Show(show);
    if (opening) FrameLog::MenuOpened();
    return shown;
}

void MenuFrame::Discard(wxWindow* column)
{
    if (KVX_WX_App* app = GetApp()) {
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

void MenuFrame::RebuildMainMenu()
{
    if (!Building(StaleMainMenu)) {
        StaleSecondaryMenu = true;
        return;
    }
    FreezeAll();
    Discard(MainMenuPanel);
    ++Rebuilds[0];
    Cursor.SetMargins(10, 10);
    Cursor.Reset();
    Cursor.SetSpacing(0, 4);
    SetTargetPanel(MainMenuPanel);
    const auto entry = [this](int text, int tooltip, int menu) {
        const SecondaryMenuPage* row = FindSecondaryMenuPage(menu);
        AddMenuEntry(UIText(text), UIText(tooltip), &HighlightColor, CurrentSecondaryMenu == menu,
                     CommandFor(row ? row->Command : ""), true);
    };
    KVX_WorkerManager* managers = GetManagers();
    KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    const auto list = [&](KVX_ToolList* KVX_ToolManager::*member, int menu) {
        const SecondaryMenuPage* row = FindSecondaryMenuPage(menu);
        if (tools) AddToolListEntry(tools->*member, menu, row ? row->Command : "");
    };
    AddLabel("Action Center", nullptr, wxFONTWEIGHT_BOLD, 0);
    AddSeparator();
    entry(1, 2, 1001);
    entry(13, 14, 1002);
    entry(51, 52, 1003);
    entry(69, 70, 1004);
    AddSeparator();
    entry(883, 884, 1011);
    AddSeparator();
    list(&KVX_ToolManager::NavigateTransformTools, 1005);
    list(&KVX_ToolManager::SelectionTools, 1009);
    AddSeparator();
    list(&KVX_ToolManager::PaintTools, 1007);
    list(&KVX_ToolManager::DeformationTools, 1008);
    list(&KVX_ToolManager::UtilityTools, 1010);
    AddSeparator();
    entry(1710, 1711, 1012);
    entry(1715, 1716, 1013);
    AddSeparator();
    entry(1761, 1762, 1014);
    ClearTargetPanel();
    RebuildSecondaryMenu();
    if (KVX_WX_App* app = GetApp()) app->ApplyUIScale();
}

// ==== middle column ====

void MenuFrame::RebuildSecondaryMenu()
{
    if (!Building(StaleSecondaryMenu)) return;
    FreezeAll();
    Discard(SecondaryMenuPanel);
    ++Rebuilds[1];
    SecondaryPage = nullptr;
    Cursor.Reset();
    const SecondaryMenuPage* row = FindSecondaryMenuPage(CurrentSecondaryMenu);
    if (!row || !row->Make) return;
    SecondaryPage = row->Make(SecondaryMenuPanel);
    if (SecondaryPage) SecondaryPage->AddActionControls();
}

void MenuFrame::SelectSecondaryMenu(int menu)
{
    FreezeAll();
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
    case ModePage::Item: return CreateItemPage(HighlightedItem(), parent);
    case ModePage::Import:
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

void MenuFrame::RebuildActionPanel()
{
    if (!Building(StaleActionPanel)) {
        if (ImportAtOnceIfAsked()) StaleSecondaryMenu = true;
        return;
    }
    FreezeAll();
    Discard(ActionPanel);
    ++Rebuilds[2];
    const int mode = ActionPanelMode;
    ActionPage = CreateActionPanel(ActionPanel);
    if (ActionPage) {
        int count = 0;
        KVX_Thingy* item = HighlightedItem(&count);
        ActionPage->ItemID = item ? item->GetID() : 0;
        ActionPage->AddItemControls(item, count);
        ActionPage->AddActionControls();
        ActionPage->AddMoreActionControls();
    }
    // A mode that went back to blank while its page was made: the menus show it.
    if (ActionPanelMode != mode && CurrentSecondaryMenu != ManagerMenu) RebuildSecondaryMenu();
    if (KVX_WX_App* app = GetApp()) app->ApplyUIScale();
}

} // namespace KVX::GUI
