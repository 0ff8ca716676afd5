#include "scene/KVX_ObjectManager.h"

#include "foundation/KVX_TreeGroup.h"

KVX_ObjectManager::KVX_ObjectManager()
    : ObjectTree(std::make_unique<KVX_TopTreeGroup>())
{
    ObjectTree->SetName("Objects");
    ObjectTree->SetBoolProperty("NO_RENAME", true);
}

KVX_ObjectManager::~KVX_ObjectManager() = default;
