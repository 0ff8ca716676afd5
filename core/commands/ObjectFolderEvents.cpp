// The object folder commands (4000-4007) that the objects panel and the Objects menu post.
#include "core/CommandHandlers.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_ObjectManager.h"

namespace {
namespace object_folder_commands {

constexpr int32_t DeleteObjectOrFolderEvent = 4004;

} // namespace object_folder_commands
} // namespace

bool HandleObjectFolderCommand(WEMEvent* event)
{
    using namespace object_folder_commands;
    KVX_WorkerManager* managers = GetManagers();
    if (!event || !managers || !managers->ObjectManager) return false;
    switch (event->ID) {
    case DeleteObjectOrFolderEvent: managers->ObjectManager->DeleteObjectorFolder(); return true;
    default: return false;
    }
}
