#include "scene/KVX_MorphManager.h"

#include "foundation/KVX_TreeGroup.h"

KVX_MorphManager::KVX_MorphManager()
    : MorphTree(std::make_unique<KVX_TopTreeGroup>())
{
    MorphTree->SetName("Morphs");
    MorphTree->SetBoolProperty("NO_RENAME", true);
}

KVX_MorphManager::~KVX_MorphManager() = default;
