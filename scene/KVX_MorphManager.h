#pragma once
// Shell: the class and its place in the registry; its own work comes with its subsystem.
#include "foundation/KVX_Manager.h"
#include <memory>

class KVX_TopTreeGroup;

class KVX_MorphManager : public KVX_Manager {
public:
    KVX_MorphManager();
    ~KVX_MorphManager() override;
    KVX_TopTreeGroup* GetMorphTree() const { return MorphTree.get(); }

private:
    std::unique_ptr<KVX_TopTreeGroup> MorphTree; // "Morphs"
};
