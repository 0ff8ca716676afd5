#include "scene/KVX_CullingManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "scene/KVX_VertexWeightManager.h"

bool KVX_CullingManager::SetCullingMethod(int32_t method)
{
    // Any other value would hide every vertex from every brush without a word.
    if (method < 0 || method >= MethodCount) return false;
    RequestedMethod = EffectiveMethod = method;
    // The weights start from the visibility that the method gives.
    if (KVX_WorkerManager* managers = GetManagers())
        if (managers->VertexWeightManager) managers->VertexWeightManager->InvalidateAll();
    return true;
}

void KVX_CullingManager::UpdateCullingMethod() {}

void KVX_CullingManager::Invalidate()
{
    ++InvalidationCount;
}
