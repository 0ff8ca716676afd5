#include "materials/KVX_MaterialManager.h"

#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"

namespace {

constexpr int MaterialsTextID = 346;

} // namespace

KVX_MaterialManager::KVX_MaterialManager()
    : MaterialTree(std::make_unique<KVX_TopTreeGroup>())
{
    MaterialTree->SetName("%s", WEMLanguage().GetText(MaterialsTextID));
    MaterialTree->SetBoolProperty("NO_RENAME", true);
}

KVX_MaterialManager::~KVX_MaterialManager() = default;
