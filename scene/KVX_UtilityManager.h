#pragma once
// The "Groups" tree of polygon groups and the weld precision; the naming, tree and group
// services come with the meshes' groups.
#include "foundation/KVX_Manager.h"
#include <memory>

class KVX_TopTreeGroup;

class KVX_UtilityManager : public KVX_Manager {
public:
    KVX_UtilityManager();
    ~KVX_UtilityManager() override;
    KVX_TopTreeGroup* GetGroupTree() const { return GroupTree.get(); }

    // Project key "WeldThreshold": welding uses the tolerance 10^-WeldThreshold. A scene
    // reset keeps it.
    float WeldThreshold = 8.0f;

private:
    std::unique_ptr<KVX_TopTreeGroup> GroupTree; // "Groups"
};
