#include "scene/KVX_ObjectManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/DisplayListCounter.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "scene/KVX_ViewportManager.h"

KVX_ObjectManager::KVX_ObjectManager()
    : ObjectTree(std::make_unique<KVX_TopTreeGroup>())
{
    ObjectTree->SetName("%s", WEMLanguage().GetText(398));
    ObjectTree->SetBoolProperty("NO_RENAME", true);
    ObjectTree->SetKeyword("objects");
    ObjectTree->SetCollapsed(false);
}

KVX_ObjectManager::~KVX_ObjectManager() = default;

size_t KVX_ObjectManager::GetObjectCount() const
{
    WEMList<KVX_Thingy*> members;
    KVX_TreeGroup::CollectAllMembers(ObjectTree.get(), members);
    return members.Count();
}

void KVX_ObjectManager::DeleteAllObjects()
{
    if (KVX_WorkerManager* managers = GetManagers()) managers->InvalidateAll();
    WEMList<KVX_Thingy*> objects;
    KVX_TreeGroup::CollectAllMembers(ObjectTree.get(), objects);
    ObjectTree->ClearMembersEverywhere();
    ObjectTree->DeleteContents();
    for (size_t i = 0; i < objects.Count(); ++i)
        delete objects[i];
}

void KVX_ObjectManager::InvalidateDisplayLists()
{
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ViewportManager) managers->ViewportManager->RequestRedrawAll(2);
    ::InvalidateDisplayLists();
}

void KVX_ObjectManager::ResetToDefaults()
{
    for (int axis = 0; axis < 3; ++axis) {
        SceneMin[axis] = -1.0f;
        SceneMax[axis] = 1.0f;
        SceneCentre[axis] = 0.0f;
    }
    SceneSize = 2.0f;
    ImportScale = 1.0f;
}
