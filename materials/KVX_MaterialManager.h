#pragma once
// The root of the manager tree's materials section. Materials belong to their meshes; the
// utility manager fills this tree from the meshes' material lists. The material commands
// come with the meshes they work on.
#include "foundation/KVX_Manager.h"
#include <memory>

class KVX_TopTreeGroup;

class KVX_MaterialManager : public KVX_Manager {
public:
    KVX_MaterialManager();
    ~KVX_MaterialManager() override;
    KVX_TopTreeGroup* GetMaterialTree() const { return MaterialTree.get(); }

private:
    std::unique_ptr<KVX_TopTreeGroup> MaterialTree; // UI text 346 "Materials"
};
