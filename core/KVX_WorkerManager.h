#pragma once
// The registry of the engine's 22 managers: creates them in a fixed order, owns them,
// makes the links between them and calls their hooks, first created first.
// Reached as GetApplication()->Managers (or GetManagers()).
#include <memory>
#include <vector>

class KVX_BrushShapeManager;
class KVX_BrushTileManager;
class KVX_CullingManager;
class KVX_HotkeyManager;
class KVX_IOManager;
class KVX_LayerManager;
class KVX_Manager;
class KVX_MapManager;
class KVX_MaterialManager;
class KVX_MorphManager;
class KVX_NavigationManager;
class KVX_ObjectManager;
class KVX_PresetManager;
class KVX_RenderManager;
class KVX_SelectionManager;
class KVX_StateVariableManager;
class KVX_SymmetryManager;
class KVX_ToolManager;
class KVX_TopTreeGroup;
class KVX_TouchupRenderManager;
class KVX_UndoManager;
class KVX_UtilityManager;
class KVX_VertexWeightManager;
class KVX_ViewportManager;

class KVX_WorkerManager {
public:
    // Creates the managers and links them; a link made twice throws std::runtime_error.
    KVX_WorkerManager();
    // Only tests tear a registry down; the program keeps it to the process end.
    virtual ~KVX_WorkerManager();
    KVX_WorkerManager(const KVX_WorkerManager&) = delete;
    KVX_WorkerManager& operator=(const KVX_WorkerManager&) = delete;

    // A copy, in creation order.
    void GetManagers(std::vector<KVX_Manager*>& out) const;
    void InitializeAll();
    void IdleAll();
    void InvalidateAll();
    // Invalidates the managers that a change of view, object or tool makes stale.
    void InvalidateViewDependent();
    virtual void ResetAllToDefaults();
    // Clears the selection of every manager tree but keep (of all of them when null).
    void DeselectOtherTrees(KVX_TopTreeGroup* keep);
    // The ten manager trees, in the order DeselectOtherTrees walks them.
    std::vector<KVX_TopTreeGroup*> GetManagerTrees() const;

    // In creation order.
    KVX_StateVariableManager* StateVariableManager = nullptr;
    KVX_CullingManager* CullingManager = nullptr;
    KVX_SymmetryManager* SymmetryManager = nullptr;
    KVX_ViewportManager* ViewportManager = nullptr;
    KVX_ToolManager* ToolManager = nullptr;
    KVX_RenderManager* RenderManager = nullptr;
    KVX_HotkeyManager* HotkeyManager = nullptr;
    KVX_TouchupRenderManager* TouchupRenderManager = nullptr;
    KVX_VertexWeightManager* VertexWeightManager = nullptr;
    KVX_BrushTileManager* BrushTileManager = nullptr;
    KVX_BrushShapeManager* BrushShapeManager = nullptr;
    KVX_ObjectManager* ObjectManager = nullptr;
    KVX_LayerManager* LayerManager = nullptr;
    KVX_MapManager* MapManager = nullptr;
    KVX_PresetManager* PresetManager = nullptr;
    KVX_MaterialManager* MaterialManager = nullptr;
    KVX_UndoManager* UndoManager = nullptr;
    KVX_NavigationManager* NavigationManager = nullptr;
    KVX_UtilityManager* UtilityManager = nullptr;
    KVX_MorphManager* MorphManager = nullptr;
    KVX_SelectionManager* SelectionManager = nullptr;
    KVX_IOManager* IOManager = nullptr;

private:
    template <class T>
    T* Create(T*& field);
    // Owned, in creation order; destroyed last created first.
    std::vector<std::unique_ptr<KVX_Manager>> Owned;
    std::vector<KVX_Manager*> All;
};
