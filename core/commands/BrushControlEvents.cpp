// The brush controls of the engine window's tool strip, 14000-14011: the two colour
// swatches, swapping and resetting the colours, the close buttons of the pop-ups, and the
// brush shape and brush image libraries' pop-ups (14003, 14004) with their picks (14005, 14006).
#include "core/CommandHandlers.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_BrushImageLibrary.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_WindowHost.h"
#include "io/KVX_IOManager.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>

namespace {
namespace brush_control_commands {

constexpr int32_t RefreshShellPanelsEvent = 15001;
constexpr float DefaultPrimary[3] = {0.0f, 0.0f, 0.0f};
constexpr float DefaultSecondary[3] = {1.0f, 1.0f, 1.0f};

// After a colour changed: the tinted brush texture and the tip follow, the views and the
// shell's colour pages show it.
void ColoursChanged(KVX_WorkerManager& managers)
{
    if (managers.BrushTileManager) managers.BrushTileManager->PrepareTileImage();
    if (managers.BrushShapeManager) managers.BrushShapeManager->Invalidate();
    if (managers.ViewportManager) managers.ViewportManager->RedrawAllViewports();
    PostEventID(RefreshShellPanelsEvent);
}

// The colour dialog on one of the two colours; a cancelled dialog changes nothing.
bool PickColour(KVX_WorkerManager& managers, float (&colour)[3])
{
    float chosen[3] = {colour[0], colour[1], colour[2]};
    if (!WEMSystem().PickColour(chosen, colour)) return true;
    std::copy(chosen, chosen + 3, colour);
    ColoursChanged(managers);
    return true;
}

// 14005 (shape) and 14006 (image): the picked entry's file, by its name on disk.
bool PickLibraryEntry(KVX_WorkerManager& managers, const WEMEvent& event, bool shape)
{
    auto* entry = GetThingyAs<TBrushImageLibraryEntry>(event.GetTargetObjectID());
    if (!entry || !managers.IOManager) return false;
    GetEngineWindow().HideLibraryPopups();
    if (!shape && std::string(entry->GetName()) == TBrushImageLibraryEntry::NoTextureName) {
        if (managers.BrushTileManager) managers.BrushTileManager->HasBrushImage = 0;
        managers.IOManager->BrushTileImageFileName.clear();
    } else if (shape) {
        managers.IOManager->LoadBrushShape(entry->GetFilePath());
    } else {
        managers.IOManager->LoadBrushTileImage(entry->GetFilePath());
    }
    if (managers.ViewportManager) managers.ViewportManager->RedrawAllViewports();
    PostEventID(RefreshShellPanelsEvent);
    return true;
}

} // namespace brush_control_commands
} // namespace

bool HandleBrushControlCommand(WEMEvent* event)
{
    using namespace brush_control_commands;
    KVX_Application* app = GetApplication();
    KVX_WorkerManager* managers = GetManagers();
    if (!event || !app || !managers) return false;
    switch (event->ID) {
    case 14007: return PickColour(*managers, app->PrimaryColor);
    case 14008: return PickColour(*managers, app->SecondaryColor);
    case 14009: return managers->ToolManager && managers->ToolManager->SwapColours();
    case 14010:
        if (managers->ToolManager && managers->ToolManager->IsStrokeActive()) return false;
        std::copy(DefaultPrimary, DefaultPrimary + 3, app->PrimaryColor);
        std::copy(DefaultSecondary, DefaultSecondary + 3, app->SecondaryColor);
        ColoursChanged(*managers);
        return true;
    case 14011: return GetEngineWindow().HideCloseButtonPopups();
    case 14003:
    case 14004: return GetEngineWindow().ShowLibraryPopup(event->ID == 14003);
    case 14005:
    case 14006: return PickLibraryEntry(*managers, *event, event->ID == 14005);
    default: return false;
    }
}
