#pragma once
// Base of the engine's managers: one singleton per area of the engine state, created,
// linked and notified by the registry (core/KVX_WorkerManager.h). The five hooks are
// called in the registry's creation order.
//
// Aware<T> is how a manager holds a manager it needs: one pointer, set once by the
// registry. The named forms let a class hold several of them side by side.
#include "foundation/KVX_Thingy.h"
#include <stdexcept>

class KVX_Manager : public virtual KVX_Thingy {
public:
    // Once, after every manager exists and is linked.
    virtual void Initialize() {}
    // Every periodic update of the engine window.
    virtual void OnIdle() {}
    // Drop what depends on the scene, the view or the geometry; stop background work.
    virtual void Invalidate() {}
    // True when a change of view, current object or tool must invalidate this manager.
    virtual bool InvalidatesOnViewChange() const { return false; }
    // Settings back to their defaults at a scene reset.
    virtual void ResetToDefaults() {}
};

template <class T>
class Aware {
public:
    // The link is made once; a second attempt throws and keeps the first target.
    void SetInstance(T* instance)
    {
        if (Instance) throw std::runtime_error("Cannot set instance more than once in Aware class");
        Instance = instance;
    }
    T* GetInstance() const { return Instance; }

private:
    T* Instance = nullptr; // not owned
};

class KVX_Application;
class KVX_CullingManager;
class KVX_SymmetryManager;
class KVX_ToolManager;
class KVX_VertexWeightManager;
class KVX_ViewportManager;

class KVX_ToolManager_Aware : private Aware<KVX_ToolManager> {
public:
    void SetToolManager(KVX_ToolManager* manager) { SetInstance(manager); }
    KVX_ToolManager* GetToolManager() const { return GetInstance(); }
};

class KVX_ViewportManager_Aware : private Aware<KVX_ViewportManager> {
public:
    void SetViewportManager(KVX_ViewportManager* manager) { SetInstance(manager); }
    KVX_ViewportManager* GetViewportManager() const { return GetInstance(); }
};

class KVX_CullingManager_Aware : private Aware<KVX_CullingManager> {
public:
    void SetCullingManager(KVX_CullingManager* manager) { SetInstance(manager); }
    KVX_CullingManager* GetCullingManager() const { return GetInstance(); }
};

class KVX_SymmetryManager_Aware : private Aware<KVX_SymmetryManager> {
public:
    void SetSymmetryManager(KVX_SymmetryManager* manager) { SetInstance(manager); }
    KVX_SymmetryManager* GetSymmetryManager() const { return GetInstance(); }
};

class KVX_VertexWeightManager_Aware : private Aware<KVX_VertexWeightManager> {
public:
    void SetVertexWeightManager(KVX_VertexWeightManager* manager) { SetInstance(manager); }
    KVX_VertexWeightManager* GetVertexWeightManager() const { return GetInstance(); }
};

class KVX_Application_Aware : private Aware<KVX_Application> {
public:
    void SetApplication(KVX_Application* application) { SetInstance(application); }
    KVX_Application* GetApplication() const { return GetInstance(); }
};
