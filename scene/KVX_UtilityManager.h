#pragma once
// Shell: the class and its place in the registry; its own work comes with its subsystem.
#include "foundation/KVX_Manager.h"
#include <memory>

class KVX_TopTreeGroup;

class KVX_UtilityManager : public KVX_Manager {
public:
    KVX_UtilityManager();
    ~KVX_UtilityManager() override;
    KVX_TopTreeGroup* GetGroupTree() const { return GroupTree.get(); }

private:
    std::unique_ptr<KVX_TopTreeGroup> GroupTree; // "Groups"
};
