// The shell requests 15000-15010: refreshes, the import page, the menu frame and the
// commands the shell runs by name.
#include "core/CommandHandlers.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_ShellHost.h"
#include "io/KVX_IOManager.h"

namespace {
namespace host_events {

void OpenImportPage()
{
    GetShellHost().ShowPage(KVX_ShellHost::FileMenu, KVX_ShellHost::ImportPanel);
}

} // namespace host_events
} // namespace

bool HandleHostCommand(WEMEvent* event)
{
    using namespace host_events;
    if (!event) return false;
    KVX_ShellHost& shell = GetShellHost();
    switch (event->ID) {
    case 15000: return true;
    case 15001: shell.RefreshAll(); return true;
    case 15002: shell.RefreshActionPanel(); return true;
    case 15003: OpenImportPage(); return true;
    case 15004: shell.ToggleMenuFrame(); return true;
    case 15005: {
        KVX_WorkerManager* managers = GetManagers();
        const char* name = event->GetStringParameter(0);
        if (managers && managers->IOManager) managers->IOManager->SetCurrentFileName(name ? name : "");
        OpenImportPage();
        return true;
    }
    case 15006: {
        const char* name = event->GetStringParameter(0);
        return name && shell.ExecuteCommand(name, event->IntParameters[0]);
    }
    // Only the shell lays out: the engine window has no layout of its own.
    case 15007: shell.LayoutViewports(); return true;
    case 15008: shell.ShowMenuFrame(); return true;
    case 15009: shell.SelectSecondaryMenu(KVX_ShellHost::ManagerMenu); return true;
    case 15010:
        shell.SetActionPanelMode(KVX_ShellHost::SelectedItemPanel);
        shell.RefreshActionPanel();
        return true;
    default: return false;
    }
}
