// Map of this file:
//   the page frame
//   export header
//   import header
#include "gui/panels/DialogPanel.h"

#include "core/KVX_Application.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ErrorReporting.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "gui/KVX_WX_App.h"
#include "gui/MenuFrame.h"
#include "gui/controls/KVXwxStaticText.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_LayerManager.h"
#include "scene/KVX_UtilityManager.h"

#include <wx/font.h>

#include <string>
#include <vector>

namespace KVX::GUI {

namespace {

constexpr int BlankMode = 0;
constexpr int SelectedItemMode = 2;

} // namespace

// ==== the page frame ====

KVX_IOManager* DialogPanel::Files()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->IOManager : nullptr;
}

// The hooks run in the order the page reads from top to bottom; a format page overrides them and
// need not set or clear the target panel itself.
void DialogPanel::BuildPage(KVX_Thingy*, int)
{
    SetTargetPanel(this);
    AddHeader();
    AddFormatOptions();
    AddOkCancelButtons();
    ClearTargetPanel();
}

void DialogPanel::AddOkCancelButtons()
{
    CreateSeparator(this, nullptr, true);
    // The buttons run this page, not a named command; an exception stays out of the
    // toolkit's loop.
    const auto ok = [this](wxCommandEvent&) {
        try {
            Execute();
        } catch (...) {
            ReportCaughtException("KVX::GUI::DialogPanel::Execute");
        }
    };
    const auto cancel = [this](wxCommandEvent&) { CancelPage(); };
    CreateButtonPair(this, "OK", "", "Cancel", "", -1, -1, ok, cancel);
}

void DialogPanel::CancelPage()
{
    if (KVX_WX_App* app = GetApp()) app->SetActionPanelMode(BlankMode);
}

// ==== export header ====

void ExportPanelBase::AddHeader()
{
    KVXwxStaticText* title = CreateClickableText(this, UIText(5), UIText(6), {}, true, -1);
    wxFont font = title->GetFont();
    font.SetWeight(wxFONTWEIGHT_BOLD);
    title->SetOwnFont(font);
    AddSeparator();
    KVX_IOManager* files = Files();
    std::vector<std::string> names;
    int selection = -1;
    if (files) {
        // A null format still gets an empty entry, so that position n in the list stays format n
        // and the cursor can serve as the selection.
        for (const ImportExportInfo* format : files->ExportFormats) names.push_back(format ? format->LongName : "");
        const std::ptrdiff_t cursor = files->ExportFormats.CursorIndex;
        // With five formats only cursors 0 to 4 point at one. Any other, such as -1, clears the
        // index and the element together, so that they agree, and leaves the choice with nothing
        // selected.
        if (cursor < 0 || size_t(cursor) >= names.size()) {
            files->ExportFormats.CursorIndex = -1;
            files->ExportFormats.CursorElement = nullptr;
        } else {
            selection = int(cursor);
        }
    }
    // Owned by the page: the command is no registered one, so it offers no hotkey.
    EventCommand type;
    std::string name = "OnExportTypeChanged";
    EventDispatch::MakeCommand(type, name, this, &EventDispatch::OnExportTypeChanged, -1);
    AddCommandComboBox("Type", "", type, names, selection, true);
    AddSeparator();
}

bool ExportPanelBase::ChooseExportFile(const char* description, const char* extension, std::string& path)
{
    KVX_Application* app = GetApplication();
    std::string scratch;
    // A reference, so that the folder the dialog moves to is kept in the application; without one
    // the change lands in scratch and is dropped.
    std::string& folder = app ? app->ExportPath : scratch;
    return WEMSystem().SaveFileDialog(path, folder, description, extension, nullptr, true);
}

// ==== import header ====

void ImportPanelBase::AddHeader()
{
    std::string title = UIText(3);
    // Without a file manager, or with a current file of unknown format, the title stays as the
    // plain text.
    if (const KVX_IOManager* files = Files())
        if (const ImportExportInfo* format = files->FindFormatByExtension(files->GetCurrentFileName()))
            title += " " + format->LongName;
    AddLabel(title.c_str(), UIText(4), wxFONTWEIGHT_BOLD, 0);
    AddSeparator();
}

void ImportPanelBase::ShowImportedItem(KVX_TopTreeGroup* tree, KVX_Thingy* imported, KVX_TopTreeGroup* itemTree)
{
    if (tree) tree->SetCollapsed(false);
    KVX_WorkerManager* managers = GetManagers();
    // An import that names no separate tree for its item has it selected in the tree that was
    // expanded.
    if (!itemTree) itemTree = tree;
    if (imported && itemTree && managers && managers->UtilityManager) {
        managers->DeselectOtherTrees(nullptr);
        // The tree shows these two as well, and a selection left in them would join the
        // highlighted items at its next rebuild.
        if (managers->LayerManager) managers->LayerManager->GetDisplayGroupTree()->DeselectAll();
        if (managers->HotkeyManager) managers->HotkeyManager->GetHotkeyTree()->DeselectAll();
        // Selected only after the other trees are cleared, and the highlighted IDs are then
        // emptied before this one is added, so the imported item ends up as the only one
        // highlighted.
        itemTree->Select(imported->GetID(), false, false);
        managers->UtilityManager->ClearHighlightedIDs();
        managers->UtilityManager->AddHighlightedID(imported->GetID());
    }
    KVX_WX_App* app = GetApp();
    // Outside the running interface the selection above still takes effect; only the switch of
    // menu and page is left out.
    if (!app) return;
    app->FreezeWindows();
    app->SelectSecondaryMenu(MenuFrame::ManagerMenu);
    // The page comes last, when the selection is settled, because this mode shows the page of the
    // highlighted item.
    app->SetActionPanelMode(SelectedItemMode);
}

} // namespace KVX::GUI
