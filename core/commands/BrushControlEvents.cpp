// The brush controls of the engine window's tool strip, 14000-14011: the two colour
// swatches, swapping and resetting the colours, and the close buttons of the pop-ups. The
// library buttons and their thumbnails (14003-14006) have no pop-ups to open yet.
#include "core/CommandHandlers.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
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
    case 14011: {
        KVX_MainWindow* window = app->Gui ? app->Gui->GetMainWindow() : nullptr;
        if (!window) return false;
        for (TGui_Node* popup : window->CloseButtonPopups)
            if (popup) popup->Hide();
        window->Redraw();
        return true;
    }
    // 14003-14006: the brush libraries' pop-ups are not built.
    default: return false;
    }
}
