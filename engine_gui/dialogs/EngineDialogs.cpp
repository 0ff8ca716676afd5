// Map of this file:
//   the dialog table
//   the window host's dialog requests, routed to the active main window's dialogs
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/dialogs/KVX_CR2ExportWindow.h"
#include "engine_gui/dialogs/KVX_ExportWindow.h"
#include "engine_gui/dialogs/KVX_ImportWindow.h"
#include "engine_gui/dialogs/KVX_LayerWindow.h"
#include "engine_gui/dialogs/KVX_NewMapWindow.h"
#include "engine_gui/dialogs/KVX_OptionsWindow.h"
#include "engine_gui/dialogs/KVX_RenameWindow.h"
#include "engine_gui/dialogs/KVX_RenderOptionsWindow.h"
#include "host/KVX_WindowHost.h"
#include "tgui/TGui_EditField.h"

namespace {

// ==== the dialog table ====

// The row of dialog class Dialog, which fills the window's member Slot.
template <class Dialog, Dialog* KVX_MainWindow::*Slot>
constexpr KVX_EngineDialogRow DialogRow(const char* name, bool closesOnEscape = true)
{
    return {
        .Name = name,
        .Build = [](KVX_MainWindow& window) -> KVX_EngineDialog* { return window.*Slot = new Dialog(&window); },
        .Member = [](const KVX_MainWindow& window) -> KVX_EngineDialog* { return window.*Slot; },
        .ClosesOnEscape = closesOnEscape,
    };
}

// To add a dialog: derive its class from KVX_EngineDialog in engine_gui/dialogs/ (the
// constructor builds the controls and ends closed), give KVX_MainWindow a member of its type
// and add its row here. The window builds the rows in this order, after its side panel; the
// layer window stays open at the bottom, so Escape leaves it.
constexpr KVX_EngineDialogRow DialogTable[] = {
    DialogRow<KVX_OptionsWindow, &KVX_MainWindow::OptionsWindow>("Options"),
    DialogRow<KVX_NewMapWindow, &KVX_MainWindow::NewMapWindow>("New map"),
    DialogRow<KVX_LayerWindow, &KVX_MainWindow::LayerWindow>("Layers", false),
    DialogRow<KVX_RenameWindow, &KVX_MainWindow::RenameWindow>("Rename"),
    DialogRow<KVX_RenderOptionsWindow, &KVX_MainWindow::RenderOptionsWindow>("Render options"),
    DialogRow<KVX_ExportWindow, &KVX_MainWindow::ExportWindow>("Export"),
    DialogRow<KVX_ImportWindow, &KVX_MainWindow::ImportWindow>("Import"),
    DialogRow<KVX_CR2ExportWindow, &KVX_MainWindow::CR2ExportWindow>("CR2 export"),
};

} // namespace

std::span<const KVX_EngineDialogRow> EngineDialogTable()
{
    return DialogTable;
}

namespace EngineDialogs {

// ==== the window host's dialog requests ====

void OpenRenameWindow(const KVX_RenameRequest& request)
{
    if (KVX_MainWindow* window = GetActiveMainWindow(); window && window->RenameWindow)
        window->RenameWindow->Open(request);
}

std::string RenameWindowText()
{
    KVX_MainWindow* window = GetActiveMainWindow();
    return window && window->RenameWindow ? window->RenameWindow->GetText() : std::string();
}

void OpenNewMapWindow(const KVX_NewMapRequest& request)
{
    if (KVX_MainWindow* window = GetActiveMainWindow(); window && window->NewMapWindow)
        window->NewMapWindow->Open(request);
}

KVX_NewMapRequest NewMapWindowFields()
{
    KVX_MainWindow* window = GetActiveMainWindow();
    return window && window->NewMapWindow ? window->NewMapWindow->GetFields() : KVX_NewMapRequest();
}

void CloseNewMapWindow()
{
    if (KVX_MainWindow* window = GetActiveMainWindow(); window && window->NewMapWindow) window->NewMapWindow->Close();
}

void RebuildLayerWindow()
{
    if (KVX_MainWindow* window = GetActiveMainWindow(); window && window->LayerWindow) window->LayerWindow->Rebuild();
}

void OpenLayerContextMenu(uint32_t layerGroupID, uint32_t)
{
    if (KVX_MainWindow* window = GetActiveMainWindow(); window && window->LayerWindow)
        window->LayerWindow->OpenLayerMenu(layerGroupID);
}

void ChooseImportFile(const std::string& path)
{
    KVX_MainWindow* window = GetActiveMainWindow();
    if (EmbeddedInShell || !window || !window->ImportWindow) KVX_ImportWindow::ImportAtOnce(path);
    else window->ImportWindow->Open(path);
}

void OpenExportWindow()
{
    if (KVX_MainWindow* window = GetActiveMainWindow(); window && window->ExportWindow && !EmbeddedInShell)
        window->ExportWindow->Open();
}

} // namespace EngineDialogs

bool EngineEditFieldFocused()
{
    KVX_MainWindow* window = GetActiveMainWindow();
    return window && dynamic_cast<TGui_EditField*>(window->GetFocusNode()) != nullptr;
}
