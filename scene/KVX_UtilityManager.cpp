#include "scene/KVX_UtilityManager.h"

#include "foundation/KVX_TreeGroup.h"

KVX_UtilityManager::KVX_UtilityManager()
    : GroupTree(std::make_unique<KVX_TopTreeGroup>())
{
    GroupTree->SetName("Groups");
    GroupTree->SetBoolProperty("NO_RENAME", true);
}

KVX_UtilityManager::~KVX_UtilityManager() = default;
