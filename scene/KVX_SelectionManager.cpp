#include "scene/KVX_SelectionManager.h"

#include "core/KVX_Application.h"
#include "foundation/TWEMLanguage.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_UnionGroup.h"

KVX_SelectionManager::KVX_SelectionManager()
    : SelectionTree(std::make_unique<KVX_SelectionUnionGroup>())
{
    SelectionTree->SetName("%s", WEMLanguage().GetText(264));
    SelectionTree->SetDescription("%s", WEMLanguage().GetText(265));
    SelectionTree->SetBoolProperty("NO_RENAME", true);
    SelectionTree->SetKeyword("selections");
}

KVX_SelectionManager::~KVX_SelectionManager() = default;

KVX_TopTreeGroup* KVX_SelectionManager::GetSelectionTree() const
{
    return SelectionTree.get();
}

// Folders go too: a preset left in a folder would carry the old scene's selection into the next.
void KVX_SelectionManager::DeleteAllUnions()
{
    SelectionTree->DeleteContents();
}

void KVX_SelectionManager::ApplySelectionToMesh(KVX_Mesh* mesh, KVX_Selection* selection, bool add)
{
    if (!mesh || !selection) return;
    const int type = ::ApplySelectionToMesh(*mesh, *selection, add);
    // Only a vertex or polygon selection names a mode; anything else leaves the mode alone.
    KVX_Application* app = GetApplication();
    if (app && (type == KVX_Selection::VertexSelection || type == KVX_Selection::PolygonSelection))
        app->SelectionMode = type;
}
