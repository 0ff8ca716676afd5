// The window host's dialog requests, routed to the active main window's dialogs.
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/dialogs/KVX_ExportWindow.h"
#include "engine_gui/dialogs/KVX_ImportWindow.h"
#include "engine_gui/dialogs/KVX_LayerWindow.h"
#include "engine_gui/dialogs/KVX_NewMapWindow.h"
#include "engine_gui/dialogs/KVX_RenameWindow.h"
#include "host/KVX_WindowHost.h"
#include "tgui/TGui_EditField.h"

namespace EngineDialogs {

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
