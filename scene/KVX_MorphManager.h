#pragma once
// The "Morphs" tree of the manager panel: one union per morph name across all meshes.
// The morph commands and the bookkeeping against the meshes' morphs come with the morphs.
#include "foundation/KVX_Manager.h"
#include <memory>

class KVX_MorphUnionGroup;
class KVX_TopTreeGroup;

class KVX_MorphManager : public KVX_Manager {
public:
    KVX_MorphManager();
    ~KVX_MorphManager() override;
    KVX_TopTreeGroup* GetMorphTree() const;

    // Scene reset: deletes every union and folder of the tree; the root stays.
    void DeleteAllUnions();

private:
    std::unique_ptr<KVX_MorphUnionGroup> MorphTree; // "Morphs", owns the unions
};
