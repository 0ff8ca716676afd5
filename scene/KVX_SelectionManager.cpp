#include "scene/KVX_SelectionManager.h"

#include "foundation/KVX_TreeGroup.h"

KVX_SelectionManager::KVX_SelectionManager()
    : SelectionTree(std::make_unique<KVX_TopTreeGroup>())
{
    SelectionTree->SetName("Selection Presets");
    SelectionTree->SetBoolProperty("NO_RENAME", true);
}

KVX_SelectionManager::~KVX_SelectionManager() = default;
