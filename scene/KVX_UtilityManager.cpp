#include "scene/KVX_UtilityManager.h"

#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"

KVX_UtilityManager::KVX_UtilityManager()
    : GroupTree(std::make_unique<KVX_TopTreeGroup>())
{
    GroupTree->SetName("%s", WEMLanguage().GetText(356));
    GroupTree->SetBoolProperty("NO_RENAME", true);
}

KVX_UtilityManager::~KVX_UtilityManager() = default;
