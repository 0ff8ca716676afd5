// The morph commands 5000-5012; the morph manager takes them.
#include "core/CommandHandlers.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_MorphManager.h"

bool HandleMorphCommand(WEMEvent* event)
{
    KVX_WorkerManager* registry = GetManagers();
    return event && registry && registry->MorphManager && registry->MorphManager->HandleCommand(*event);
}
