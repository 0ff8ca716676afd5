#include "Renderer/Renderer4/KVX_TouchupRenderManager.h"

#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"

KVX_TouchupRenderManager::KVX_TouchupRenderManager() = default;

KVX_TouchupRenderManager::~KVX_TouchupRenderManager()
{
    Invalidate();
}

void KVX_TouchupRenderManager::Initialize()
{
    if (!Renderer) Renderer = std::make_unique<KVX_Renderer4>();
}

void KVX_TouchupRenderManager::Invalidate()
{
    // The renderer has no render thread: there is no running render to stop.
}

KVX_Renderer4* TouchupRenderer()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->TouchupRenderManager ? managers->TouchupRenderManager->GetRenderer() : nullptr;
}
