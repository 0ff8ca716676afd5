#include "scene/KVX_MorphManager.h"

#include "foundation/TWEMLanguage.h"
#include "scene/KVX_UnionGroup.h"

KVX_MorphManager::KVX_MorphManager()
    : MorphTree(std::make_unique<KVX_MorphUnionGroup>())
{
    MorphTree->SetName("%s", WEMLanguage().GetText(266));
    MorphTree->SetDescription("%s", WEMLanguage().GetText(267));
    MorphTree->SetBoolProperty("NO_RENAME", true);
    MorphTree->SetKeyword("morphs");
}

KVX_MorphManager::~KVX_MorphManager() = default;

KVX_TopTreeGroup* KVX_MorphManager::GetMorphTree() const
{
    return MorphTree.get();
}

// Folders go too: a union left in a folder would carry the old scene's morph into the next.
void KVX_MorphManager::DeleteAllUnions()
{
    MorphTree->DeleteContents();
}
