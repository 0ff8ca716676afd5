#include "scene/KVX_ViewportPresetData.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"

#include <cstring>

KVX_ViewportPresetData::KVX_ViewportPresetData()
{
    SetName("ViewportPresetData");
}

void KVX_ViewportPresetData::CaptureFromViewport(KVX_Viewport& viewport)
{
    const KVX_Application* app = GetApplication();
    SequenceNumber = app ? app->RepaintCount : 0;
    ViewportIndex = viewport.ViewportIndex;
    Zoom = viewport.GetZoom();
    AutoView = viewport.AutoView;
    Maximized = viewport.Maximized;
    viewport.GetLookAt(LookAt);
    std::memcpy(RotationMatrix, viewport.RotationMatrix.m, sizeof RotationMatrix);
}

void KVX_ViewportPresetData::ApplyToViewport(KVX_Viewport& viewport, bool withMaximized) const
{
    const KVX_WorkerManager* managers = GetManagers();
    const KVX_ObjectManager* objects = managers ? managers->ObjectManager : nullptr;
    if (objects) viewport.SetLookAt(LookAt, objects->SceneCentre, objects->SceneSize, true);
    else viewport.SetLookAt(LookAt, nullptr, 0.0f, false);
    viewport.SetViewMatrix(RotationMatrix);
    viewport.SetZoom(Zoom);
    viewport.SetAutoView(AutoView != 0);
    if (withMaximized) viewport.Maximized = Maximized;
}
