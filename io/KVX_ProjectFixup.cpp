// What makes a scene consistent after a project was read (SetUpMeshesRead, FinishLoading)
// or objects were imported (FinishLoading), and the view refresh after a load or a new
// project (RefreshAfterLoad).
#include "io/KVX_IOManager.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/PolygonCornerPool.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_NavigationManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>

namespace {

constexpr int FixupMainViewportNameTextID = 120;
constexpr int FixupAuxViewportNameTextID = 121;
constexpr int FixupAllPolygonsTextID = 544;
constexpr int FixupMaskNeedsLayerQuestionTextID = 1643;
constexpr int32_t FixupMapLayersChangedEvent = 12019;

std::unique_ptr<WEMList<KVX_MorphUnion*>> FixupMorphUnions(KVX_MorphManager& morphs)
{
    return std::unique_ptr<WEMList<KVX_MorphUnion*>>(morphs.CollectMorphUnions());
}

void FixupDisplayGroups(KVX_LayerManager& groups)
{
    groups.DisplayGroupReadCount = 0;
    groups.CurrentGroup = 0;
    KVX_Layer* hidden = groups.GetDisplayGroup(KVX_LayerManager::HiddenGroup);
    // A file with more than 30 groups reads into these two slots: their states come back too.
    hidden->DisplayFlags |= KVX_Layer::Hidden;
    hidden->Locked = 0;
    hidden->Enable();
    hidden->System = 1;
    hidden->SetName("%s", "Hidden Layer");
    KVX_Layer* locked = groups.GetDisplayGroup(KVX_LayerManager::LockedGroup);
    locked->Locked = 1;
    locked->DisplayFlags &= ~KVX_Layer::Hidden;
    locked->Enable();
    locked->System = 1;
    locked->SetName("%s", "Locked Layer");
    KVX_Layer* all = groups.GetDisplayGroup(0);
    all->SetName("%s", UIText(FixupAllPolygonsTextID));
    all->System = 1;
    all->Enable();
}

// Channels name their map by its number in the file; the mesh gets a material map for it.
void FixupChannelMaps(KVX_MapManager& maps, KVX_Mesh& mesh)
{
    TWEMMaterialList& materials = mesh.GetMaterialList();
    for (size_t i = 0; i < materials.GetMembers().Count(); ++i) {
        TWEMMaterial* material = materials.GetMaterial(static_cast<int64_t>(i));
        if (!material) continue;
        for (TWEMMaterialChannel* channel : material->GetChannels()) {
            if (!channel || channel->TextureIndex == -1) continue;
            if (TWEMMaterialMapSource* map = maps.GetMap(channel->TextureIndex))
                if (TWEMMaterialMap* materialMap = maps.GetMaterialMapForSource(&mesh, map, true))
                    channel->SetMapID(materialMap->GetID());
            channel->TextureIndex = -1;
        }
    }
}

bool FixupAnyMapHasMask(KVX_MapManager& maps)
{
    for (TWEMMaterialMapSource* map : maps.GetMaps())
        if (map->GetMask().GetPixels()) return true;
    return false;
}

} // namespace

void KVX_IOManager::SetUpMeshesRead()
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers) return;
    managers->InvalidateAll();
    std::deque<KVX_Object*> list;
    for (KVX_Object* object : managers->ObjectManager->GetObjects(list, 0)) {
        if (!object->Mesh) continue;
        managers->VertexWeightManager->Validate(object->Mesh.get());
        managers->SymmetryManager->StartCalculation(object->Mesh.get(), object->Mesh->SymmetryAxis);
    }
}

void KVX_IOManager::FinishLoading()
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_Application* app = GetApplication();
    if (!managers || !app) return;
    KVX_WorkerManager& m = *managers;
    KVX_ObjectManager& objects = *m.ObjectManager;
    // An import changes the scene; a load counts as unchanged once it has finished.
    if (m.UndoManager) m.UndoManager->NoteChange();

    // 1-4: panels, viewport names, renderer textures, display groups.
    if (m.SymmetryManager->UseSymmetry) GetEngineWindow().OpenToolPanel(PanelMirrorAndSymmetry);
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        KVX_Viewport* viewport = m.ViewportManager->GetViewport(i);
        if (i == 0) viewport->SetName("%s", UIText(FixupMainViewportNameTextID));
        else viewport->SetName("%s %d", UIText(FixupAuxViewportNameTextID), i);
    }
    m.ViewportManager->ReleaseRendererTextures();
    FixupDisplayGroups(*m.LayerManager);

    // 5-6: morphs and selections fit their meshes; memberships only of groups in use.
    m.UtilityManager->FitMorphsAndSelections();
    m.LayerManager->PurgeUnusedGroupBits();

    // 7-9: the current object and each mesh's current morph, as the blocks said.
    std::deque<KVX_Object*> list;
    objects.GetObjects(list, 0);
    for (KVX_Object* object : list) {
        if (object->IsCurrent()) {
            objects.SetCurrentObject(object);
            break;
        }
    }
    for (KVX_Object* object : list) {
        if (!object->Mesh) continue;
        std::deque<KVX_Morph*> morphs;
        object->Mesh->CollectMorphs(morphs);
        for (KVX_Morph* morph : morphs)
            if (morph->IsCurrent()) object->Mesh->SetCurrentMorph(morph);
    }
    if (!objects.GetCurrentObject() && !list.empty()) objects.SetCurrentObject(list.front());

    // 10-13: symmetry, owners, channel maps, overdraw, hidden and locked polygons.
    m.SymmetryManager->InvalidateAllSymmetry(true);
    objects.RestampOwnerIDs();
    for (KVX_Object* object : list)
        if (object->Mesh) FixupChannelMaps(*m.MapManager, *object->Mesh);
    m.MapManager->RenderOverdrawMaps();
    objects.SceneSize = 0.0f;
    objects.UpdateHiddenPolygons();
    objects.UpdateLockedPolygons();

    // 14-15: the trees of unions, and the unions' strengths on their members.
    m.MorphManager->SynchronizeMorphUnions();
    m.SelectionManager->SynchronizeSelectionUnions();
    m.MorphManager->RebuildMeshMorphTrees();
    m.SelectionManager->RebuildMeshSelectionTrees();
    std::unique_ptr<WEMList<KVX_MorphUnion*>> unions = FixupMorphUnions(*m.MorphManager);
    for (KVX_MorphUnion* u : *unions)
        if (u) u->ApplyStrengthsToMembers();

    // 16: placements, normals and the scene radius.
    float radius = 0.0f;
    for (KVX_Object* object : list) {
        if (!object->Mesh) continue;
        object->Update(true);
        object->Mesh->RecomputeNormals(false);
        float diagonal[3];
        for (int k = 0; k < 3; ++k) diagonal[k] = object->Mesh->SceneBoxMax[k] - object->Mesh->SceneBoxMin[k];
        const float half = 0.5f * std::sqrt(diagonal[0] * diagonal[0] + diagonal[1] * diagonal[1] + diagonal[2] * diagonal[2]);
        if (std::isfinite(half)) radius = std::max(radius, half);
    }
    objects.SceneSize = radius < 1e-30f ? 1.0f : radius;
    // What was selected when the project was saved. The selection is counted through the
    // octree's leaves, which the views would build only when they first draw: without them
    // the views would show nothing selected.
    for (KVX_Object* object : list)
        if (object->Mesh && object->Mesh->ApplyReadSelection()) object->Mesh->UpdateOctree();

    // 17-18: the current morph union and the current paint layer.
    for (KVX_MorphUnion* u : *unions) {
        if (u && u->IsCurrent()) {
            m.MorphManager->SetCurrentMorph(u);
            break;
        }
    }
    m.MapManager->RefreshCurrentMapLayers();

    // 19: masks are painted through layers; without one they are either kept by making a
    // layer or dropped.
    KVX_MapLayerGroup* stack = m.MapManager->GetLayerStack();
    if (stack->GetMembers().Count() == 0 && !stack->GetFirstChildGroup() && FixupAnyMapHasMask(*m.MapManager)) {
        if (WEMSystem().Confirm(true, "%s", UIText(FixupMaskNeedsLayerQuestionTextID))) {
            if (KVX_LayerDefinition* layer = stack->CreateLayer()) {
                layer->SetName("%s", "Background");
                stack->SetCurrentLayer(layer);
            }
            m.MapManager->RefreshCurrentMapLayers();
            m.ViewportManager->RedrawAllViewports();
            PostEventID(FixupMapLayersChangedEvent);
        } else {
            for (TWEMMaterialMapSource* map : m.MapManager->GetMaps()) map->GetMask().SetSize(0, 0, 1);
        }
    }
}

void KVX_IOManager::RefreshAfterLoad()
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers) return;
    KVX_WorkerManager& m = *managers;
    m.UtilityManager->RebuildGroupTrees();
    m.DeselectOtherTrees(nullptr);
    m.SelectionManager->SelectionChanged(false, false);
    m.BrushShapeManager->LoadDefaultShape(false);
    m.NavigationManager->ClearNavigationHistory();
    m.ViewportManager->RedrawAllViewports();
    if (!m.MorphManager->GetCurrentMorphUnion()) {
        std::unique_ptr<WEMList<KVX_MorphUnion*>> unions = FixupMorphUnions(*m.MorphManager);
        if (unions->Count() > 0) m.MorphManager->SetCurrentMorph((*unions)[0]);
    }
    if (m.ObjectManager->GetObjectCount() == 0) {
        m.ObjectManager->SceneSize = 1.0f;
        for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) m.ViewportManager->GetViewport(i)->ForceZoom(1.0f);
    }
    CompactPolygonCornerPools();
    m.ViewportManager->UpdateCurrentViewport(0);
    PostEventID(RefreshAllEvent);
}
