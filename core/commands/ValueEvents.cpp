// The value commands 2000-2082; the culling manager takes them.
#include "core/CommandHandlers.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_CullingManager.h"

bool HandleValueCommand(WEMEvent* event)
{
    KVX_WorkerManager* registry = GetManagers();
    if (!event || !registry) return false;
    return registry->CullingManager && registry->CullingManager->HandleValueCommand(event->ID);
}
