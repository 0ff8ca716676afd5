#pragma once
// Shell: the class and its place in the registry; its own work comes with its subsystem.
#include "foundation/KVX_Manager.h"
#include <memory>

class KVX_TopTreeGroup;

class KVX_SelectionManager : public KVX_Manager {
public:
    KVX_SelectionManager();
    ~KVX_SelectionManager() override;
    KVX_TopTreeGroup* GetSelectionTree() const { return SelectionTree.get(); }

private:
    std::unique_ptr<KVX_TopTreeGroup> SelectionTree; // "Selection Presets"
};
