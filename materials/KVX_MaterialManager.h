#pragma once
// Shell: the class and its place in the registry; its own work comes with its subsystem.
#include "foundation/KVX_Manager.h"
#include <memory>

class KVX_TopTreeGroup;

class KVX_MaterialManager : public KVX_Manager {
public:
    KVX_MaterialManager();
    ~KVX_MaterialManager() override;
    KVX_TopTreeGroup* GetMaterialTree() const { return MaterialTree.get(); }

private:
    std::unique_ptr<KVX_TopTreeGroup> MaterialTree; // "Materials"
};
