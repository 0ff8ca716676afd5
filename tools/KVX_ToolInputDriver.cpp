/*
 * Makes scripted Alt, Shift and Control states the live ones and copies them into the system
 * object in BeforeInput, together with the index of the driver's viewport. Going away clears the
 * three states again.
 */
#include "tools/KVX_ToolInputDriver.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>

KVX_ToolInputDriver::KVX_ToolInputDriver(KVX_Viewport* viewport) : KVX_ViewportInput(viewport)
{
    platform::SetKeyStateSource(&Keys);
}

// The key states take themselves out as the live keys when they go.
KVX_ToolInputDriver::~KVX_ToolInputDriver()
{
    // A modifier still held in the script would otherwise stay down in the system object after the
    // driver is gone.
    TWEMSystem& system = WEMSystem();
    system.SetAltDown(0);
    system.SetShiftDown(0);
    system.SetControlDown(0);
}

void KVX_ToolInputDriver::PixelToViewport(const KVX_Viewport& viewport, float px, float py, float& x, float& y)
{
    // A viewport of 0 by 0 is converted as 1 by 1.
    KVX_ViewportInput::PixelToViewport(std::max(viewport.Width, 1), std::max(viewport.Height, 1), px, py, x, y);
}

void KVX_ToolInputDriver::BeforeInput()
{
    TWEMSystem& system = WEMSystem();
    system.SetAltDown(Keys.IsDown(platform::Key::Alt));
    system.SetShiftDown(Keys.IsDown(platform::Key::Shift));
    system.SetControlDown(Keys.IsDown(platform::Key::Control));
    KVX_WorkerManager* managers = GetManagers();
    // Without managers or a viewport the recorded index keeps its last value.
    if (KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr; views && GetViewport())
        views->ToolViewportIndex2 = GetViewport()->ViewportIndex;
}
