#include "materials/KVX_MaterialManager.h"

#include "foundation/KVX_TreeGroup.h"

KVX_MaterialManager::KVX_MaterialManager()
    : MaterialTree(std::make_unique<KVX_TopTreeGroup>())
{
    MaterialTree->SetName("Materials");
    MaterialTree->SetBoolProperty("NO_RENAME", true);
}

KVX_MaterialManager::~KVX_MaterialManager() = default;
