#include "tools/KVX_Navigator.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "scene/KVX_ViewportManager.h"

KVX_Navigator::KVX_Navigator()
{
    SetName("%s", "Navigator");
    BehaviourFlags &= ~HoldsCamerasDuringStroke;
    BehaviourFlags |= SymmetryAware | DragsOutsidePanel;
}

bool KVX_Navigator::IsAutoCenterActive() const
{
    const KVX_Application* app = GetApplication();
    return OffersAutoCenter() && app && app->AutoCenter;
}

void KVX_Navigator::Deactivate()
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    if (!views) return;
    views->ViewChanging = 0;
    if (KVX_Viewport* current = views->GetCurrentViewport()) {
        views->UpdateCurrentViewport(1);
        views->RedrawViewport(current);
    }
}
