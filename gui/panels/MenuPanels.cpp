/*
 * Builds the pages of three menus from short rows that pair a UI text number with a command name.
 * Each build makes the page its own target panel, adds a title, turns the rows into controls and
 * clears the target at the end. The File and Edit pages share helpers that make menu entries,
 * while the Help page makes plain buttons from the same kind of row. The current mode and the undo
 * state are read during the build and passed on as plain flags.
 */
#include "gui/panels/MenuPanels.h"

#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "gui/MenuFrame.h"
#include "gui/controls/KVXwxStaticText.h"
#include "scene/KVX_NavigationManager.h"

#include <wx/font.h>

namespace KVX::GUI {

namespace {

// A menu entry: label and hint are UI texts n and n + 1; separators are rows of number 0.
struct Entry {
    int Text;
    const char* Command;
    bool Highlighted = false;
    bool Enabled = true;
};

void AddEntries(BaseWindowUtilitiesPanel& page, std::initializer_list<Entry> entries)
{
    for (const Entry& e : entries) {
        // Number 0 marks a separator, so UI text 0 cannot label an entry. The test comes first
        // because a separator row has a null Command.
        if (!e.Text) {
            page.AddSeparator();
            continue;
        }
        page.AddMenuEntry(UIText(e.Text), UIText(e.Text + 1), &MenuFrame::HighlightColor, e.Highlighted,
                          CommandFor(e.Command), e.Enabled);
    }
}

// The File and Edit titles are made with the normal weight, then turned bold.
void AddTitle(BaseWindowUtilitiesPanel& page, const char* text, const char* tooltip)
{
    KVXwxStaticText* title = page.AddLabel(text, tooltip, wxFONTWEIGHT_NORMAL, 0);
    // GetFont returns a copy, so the new weight reaches the title only through SetOwnFont, which
    // also keeps child windows from inheriting it.
    wxFont font = title->GetFont();
    font.SetWeight(wxFONTWEIGHT_BOLD);
    title->SetOwnFont(font);
    page.AddSeparator();
}

constexpr Entry Separator{0, nullptr};

} // namespace

void FileMenuPanel::AddActionControls()
{
    SetTargetPanel(this);
    AddTitle(*this, UIText(1), UIText(2));
    // One number drives all three highlights, so at most one entry lights up: mode 12 marks
    // Export, and mode 0 marks none.
    const int mode = MenuFrame::ActionPanelMode;
    AddEntries(*this, {{386, "NewProject"},
                       {268, "LoadProject"},
                       {270, "SaveProject"},
                       {281, "SaveProjectAs"},
                       Separator,
                       {3, "Import", mode == 11},
                       {5, "Export", mode == 12},
                       Separator,
                       {9, "GeneralOptions", mode == 26},
                       Separator,
                       {11, "ExitRequested"}});
    ClearTargetPanel();
}

void EditMenuPanel::AddActionControls()
{
    KVX_WorkerManager* managers = GetManagers();
    // Both pointers may be null when the engine or a manager is absent; the && tests below then
    // show the four entries disabled.
    const KVX_UndoManager* undo = managers ? managers->UndoManager : nullptr;
    const KVX_NavigationManager* navigation = managers ? managers->NavigationManager : nullptr;
    SetTargetPanel(this);
    AddTitle(*this, "Edit Menu", nullptr);
    AddEntries(*this, {{15, "Undo", false, undo && undo->CanUndo()},
                       {327, "Redo", false, undo && undo->CanRedo()},
                       Separator,
                       {961, "UndoNavigation", false, navigation && navigation->CanUndoNavigation()},
                       {963, "RedoNavigation", false, navigation && navigation->CanRedoNavigation()},
                       Separator,
                       {167, "EditSubmenuSelect", MenuFrame::ActionPanelMode == 19},
                       Separator,
                       {23, "HideSelection"},
                       {25, "ShowAll"},
                       Separator,
                       {27, "LockSelection"},
                       {29, "UnlockAll"}});
    ClearTargetPanel();
}

void HelpMenuPanel::AddActionControls()
{
    SetTargetPanel(this);
    // The title keeps its trailing blank.
    AddLabel("Help Menu ", "", wxFONTWEIGHT_BOLD, 0);
    AddSeparator();
    // Only the text and command of these rows are used: the buttons are created enabled and take
    // no highlight.
    for (const Entry& e : {Entry{252, "HelpLink"}, Entry{1692, "CheckForUpdates"}, Entry{496, "TutorialsLink"},
                           Separator, Entry{550, "ShowSplashScreen"}}) {
        if (!e.Text) AddSeparator();
        else AddButton(UIText(e.Text), UIText(e.Text + 1), CommandFor(e.Command), true);
    }
    ClearTargetPanel();
}

} // namespace KVX::GUI
