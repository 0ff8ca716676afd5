/*
 * Sets up a tool that stays inert and reports the culling method already requested, or 0 without a
 * manager.
 */
#include "tools/KVX_StandInTool.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "scene/KVX_CullingManager.h"

KVX_StandInTool::KVX_StandInTool(const char* className)
{
    // Passing the name through %s keeps a percent sign in it literal.
    SetName("%s", className ? className : "");
    Disable();
    BehaviourFlags &= ~(TakesViewportInput | MirrorPaintingAllowed);
}

int32_t KVX_StandInTool::GetCullingMethod() const
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->CullingManager ? managers->CullingManager->GetRequestedCullingMethod() : 0;
}
