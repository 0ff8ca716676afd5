/*
 * Builds the managers the engine works with and passes engine-wide calls on to them. Construction
 * has two stages, first the objects and then the links, so both ends of a link exist when it is
 * set. Owned holds the lifetimes, while All and the named fields are plain pointers to the same
 * objects. Teardown first removes the mesh hook and stops background work, and only then destroys
 * managers. The tree functions gather the managers' trees so that one can stay selected while the
 * others are cleared.
 */
#include "core/KVX_WorkerManager.h"

#include "Renderer/Renderer4/KVX_QuickRender.h"
#include "Renderer/Renderer4/KVX_RenderManager.h"
#include "Renderer/Renderer4/KVX_TouchupRenderManager.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_StateVariableManager.h"
#include "core/KVX_UndoManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/KVX_MaterialManager.h"
#include "mesh/KVX_MeshRoot.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_NavigationManager.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_ToolManager.h"

namespace {

// Octree code deletes and rebuilds the nodes that background renders and the culler walk.
void InvalidateRegistryViewDependent()
{
    // The null test covers a hook call made while no registry can be reached; the request is then
    // dropped.
    if (KVX_WorkerManager* managers = GetManagers()) managers->InvalidateViewDependent();
}

} // namespace

// T is deduced from the field, so Create(ToolManager) builds a KVX_ToolManager. Moving the
// unique_ptr hands over ownership without moving the object, so the addresses in the field and in
// All stay valid. T must derive from KVX_Manager, whose destructor has to be virtual because Owned
// deletes through the base pointer.
template <class T>
T* KVX_WorkerManager::Create(T*& field)
{
    auto manager = std::make_unique<T>();
    field = manager.get();
    All.push_back(field);
    Owned.push_back(std::move(manager));
    return field;
}

// The order of the Create calls is also the order of each broadcast and, reversed, of destruction,
// so moving one line changes all of these.
KVX_WorkerManager::KVX_WorkerManager()
{
    Create(StateVariableManager);
    Create(CullingManager);
    Create(SymmetryManager);
    Create(ViewportManager);
    Create(ToolManager);
    Create(RenderManager);
    Create(HotkeyManager);
    Create(TouchupRenderManager);
    Create(VertexWeightManager);
    Create(BrushTileManager);
    Create(BrushShapeManager);
    Create(ObjectManager);
    Create(LayerManager);
    Create(MapManager);
    Create(PresetManager);
    Create(MaterialManager);
    Create(UndoManager);
    Create(NavigationManager);
    Create(UtilityManager);
    Create(MorphManager);
    Create(SelectionManager);
    Create(IOManager);

    // The 15 links, in this order.
    StateVariableManager->SetToolManager(ToolManager);
    ToolManager->SetCullingManager(CullingManager);
    ToolManager->SetViewportManager(ViewportManager);
    ToolManager->SetSymmetryManager(SymmetryManager);
    // ToolManager already points at CullingManager, and now the reverse holds too. With such
    // cycles no creation order could supply the pointers up front, hence the setters.
    CullingManager->SetToolManager(ToolManager);
    CullingManager->SetViewportManager(ViewportManager);
    ViewportManager->SetToolManager(ToolManager);
    VertexWeightManager->SetCullingManager(CullingManager);
    VertexWeightManager->SetSymmetryManager(SymmetryManager);
    VertexWeightManager->SetViewportManager(ViewportManager);
    BrushTileManager->SetViewportManager(ViewportManager);
    BrushTileManager->SetSymmetryManager(SymmetryManager);
    BrushTileManager->SetToolManager(ToolManager);
    SymmetryManager->SetToolManager(ToolManager);
    SymmetryManager->SetVertexWeightManager(VertexWeightManager);
    // Set last, so a call through the hook finds the links in place. The hook is a plain function
    // without an object, which is why it looks the registry up itself.
    SetMeshViewInvalidationHook(&InvalidateRegistryViewDependent);
}

KVX_WorkerManager::~KVX_WorkerManager()
{
    // Unhooked first, so nothing during the teardown can invalidate managers that are being
    // destroyed.
    SetMeshViewInvalidationHook(nullptr);
    // A culling pass writes into the meshes: it ends before any object goes, whichever way
    // the engine is taken down.
    if (CullingManager) CullingManager->StopCuller();
    // Renders read objects, maps and brushes, which go before the managers of the renders.
    if (TouchupRenderManager) TouchupRenderManager->Invalidate();
    if (ViewportManager) ViewportManager->StopRenders();
    // The quick render view's fragments outlive its frames; with no render left they go.
    FreeQuadFragmentPools();
    // The standard leaves the order in which a vector destroys its elements open, so the loop
    // fixes it: IOManager goes first, StateVariableManager last. The named fields and All are not
    // cleared on the way, so a manager's destructor must not use a manager created after it.
    while (!Owned.empty())
        Owned.pop_back();
}

void KVX_WorkerManager::GetManagers(std::vector<KVX_Manager*>& out) const
{
    out = All;
}

// Each broadcast walks a snapshot, so a hook that changed the list could not disturb it.
void KVX_WorkerManager::InitializeAll()
{
    std::vector<KVX_Manager*> managers;
    GetManagers(managers);
    for (KVX_Manager* manager : managers)
        manager->Initialize();
}

void KVX_WorkerManager::IdleAll()
{
    std::vector<KVX_Manager*> managers;
    GetManagers(managers);
    for (KVX_Manager* manager : managers)
        manager->OnIdle();
}

void KVX_WorkerManager::InvalidateAll()
{
    std::vector<KVX_Manager*> managers;
    GetManagers(managers);
    for (KVX_Manager* manager : managers)
        manager->Invalidate();
}

// Each manager answers for itself through InvalidatesOnViewChange, so there is no list to keep up
// to date here.
void KVX_WorkerManager::InvalidateViewDependent()
{
    std::vector<KVX_Manager*> managers;
    GetManagers(managers);
    for (KVX_Manager* manager : managers)
        if (manager->InvalidatesOnViewChange()) manager->Invalidate();
}

void KVX_WorkerManager::ResetAllToDefaults()
{
    std::vector<KVX_Manager*> managers;
    GetManagers(managers);
    for (KVX_Manager* manager : managers)
        manager->ResetToDefaults();
}

// Seven managers supply the ten trees: MapManager gives two and PresetManager three. The manager
// fields are used without a null test, but a returned tree may be null and callers must check for
// it.
std::vector<KVX_TopTreeGroup*> KVX_WorkerManager::GetManagerTrees() const
{
    return {SelectionManager->GetSelectionTree(), MorphManager->GetMorphTree(),
            ObjectManager->GetObjectTree(),       MapManager->GetMapTree(),
            MapManager->GetLayerStack(),          MaterialManager->GetMaterialTree(),
            UtilityManager->GetGroupTree(),       PresetManager->GetBrushTilePresetTree(),
            PresetManager->GetViewportPresetTree(), PresetManager->GetToolPresetTree()};
}

void KVX_WorkerManager::DeselectOtherTrees(KVX_TopTreeGroup* keep)
{
    for (KVX_TopTreeGroup* tree : GetManagerTrees()) {
        if (!tree) continue;
        // Trees are matched by ID, not by address. A keep whose ID matches none of them protects
        // nothing, so the result is the same as with null.
        if (keep && tree->GetID() == keep->GetID()) continue;
        tree->DeselectAll();
    }
}
