/*
 * Keeps one off-screen renderer and its state from Initialize to destruction, and stops the
 * renderer on each Invalidate.
 */
#include "Renderer/Renderer4/KVX_TouchupRenderManager.h"

#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"

KVX_TouchupRenderManager::KVX_TouchupRenderManager() = default;

KVX_TouchupRenderManager::~KVX_TouchupRenderManager()
{
    Invalidate();
    Renderer.reset();
    State.reset();
}

void KVX_TouchupRenderManager::Initialize()
{
    // Each object is created only when missing, so a second call keeps the pointers already handed
    // out valid.
    if (!Renderer) Renderer = std::make_unique<KVX_Renderer4>();
    if (!State) State = std::make_unique<KVX_Renderer4State>();
}

void KVX_TouchupRenderManager::Invalidate()
{
    if (Renderer) Renderer->StopRender();
}

// Yields a borrowed pointer: the manager keeps ownership, so callers must not delete it.
KVX_Renderer4* TouchupRenderer()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->TouchupRenderManager ? managers->TouchupRenderManager->GetRenderer() : nullptr;
}

KVX_Renderer4State* TouchupRendererSetup()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->TouchupRenderManager ? managers->TouchupRenderManager->GetState() : nullptr;
}
