#pragma once
// Shell: the class and its place in the registry; its own work comes with its subsystem.
#include "foundation/KVX_Manager.h"
#include <memory>

class KVX_TopTreeGroup;

class KVX_ObjectManager : public KVX_Manager {
public:
    KVX_ObjectManager();
    ~KVX_ObjectManager() override;
    KVX_TopTreeGroup* GetObjectTree() const { return ObjectTree.get(); }

private:
    std::unique_ptr<KVX_TopTreeGroup> ObjectTree; // "Objects"
};
