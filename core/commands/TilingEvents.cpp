// The viewport commands 7000-7039: the mouse wheel over a viewport (7017) and making a
// panel's viewport current (7034). The range takes the other numbers and handles none of
// them.
#include "core/CommandHandlers.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_ViewportPanel.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Navigator.h"
#include "tools/KVX_ToolManager.h"

#include <memory>

namespace {

constexpr int32_t MouseWheelEvent = 7017;
constexpr int32_t MakeCurrentEvent = 7034;
constexpr int WheelZoomTextID = 983;

// The brush-value steps a wheel mode posts, up and down.
struct WheelMode {
    unsigned char KVX_Application::*Mode;
    int32_t Up, Down;
};
constexpr WheelMode WheelModes[] = {
    {&KVX_Application::MouseWheelVaryStrength, 2075, 2076},
    {&KVX_Application::MouseWheelVarySize, 2073, 2074},
    {&KVX_Application::MouseWheelVaryDensity, 2077, 2078},
    {&KVX_Application::MouseWheelVaryHardness, 2079, 2080},
};

// The viewport a target names: a viewport panel's, or the viewport itself.
KVX_Viewport* TargetViewport(const WEMEvent& event)
{
    if (auto* panel = GetThingyAs<KVX_ViewportPanel>(event.GetTargetObjectID())) return panel->GetViewport();
    return GetThingyAs<KVX_Viewport>(event.GetTargetObjectID());
}

// The event's target is the panel (or viewport) under the wheel; X and Y its pixel.
bool HandleMouseWheel(WEMEvent& event)
{
    KVX_Viewport* viewport = TargetViewport(event);
    KVX_Application* app = GetApplication();
    if (!viewport || !app) return false;
    const int32_t direction = event.IntParameters[0];
    if (direction == 0) return true;
    const bool up = direction > 0;
    for (const WheelMode& mode : WheelModes) {
        if (!(app->*mode.Mode)) continue;
        auto step = std::make_unique<WEMEvent>(up ? mode.Up : mode.Down);
        step->IntParameters[0] = 1; // the wheel's step size
        PostEvent(std::move(step));
        return true;
    }
    if (!app->MouseWheelNavZoom) return true;
    const float w = app->MouseWheelSensitivity;
    float factor = (1.0f - w) * 2.0f + w * 1.05f;
    if (up) factor = 1.0f / factor;
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ToolManager || !managers->ToolManager->ZoomView) return true;
    WEMSystem().ShowStatus("%s", UIText(WheelZoomTextID));
    ZoomViewportAtPoint(viewport, factor, viewport->ScreenToNDCX(static_cast<float>(event.GetX())),
                        viewport->ScreenToNDCY(static_cast<float>(event.GetY())));
    return true;
}

// The panel's viewport becomes the current one.
bool HandleMakeCurrent(const WEMEvent& event)
{
    auto* panel = GetThingyAs<KVX_ViewportPanel>(event.GetTargetObjectID());
    KVX_Viewport* viewport = panel ? panel->GetViewport() : nullptr;
    KVX_WorkerManager* managers = GetManagers();
    if (!viewport || !managers || !managers->ViewportManager) return false;
    managers->ViewportManager->SetCurrentViewport(viewport);
    return true;
}

} // namespace

bool HandleTilingCommand(WEMEvent* event)
{
    if (!event) return false;
    if (event->GetID() == MouseWheelEvent) return HandleMouseWheel(*event);
    if (event->GetID() == MakeCurrentEvent) return HandleMakeCurrent(*event);
    return false;
}
