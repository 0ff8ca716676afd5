#pragma once
// Root and folders of one mesh's morph tree ("Morph Targets", block "morphs") and of its
// selection tree ("Selections", block "selections"). The members are the mesh's own morphs
// and stored selections, owned by the group that lists them; inside these trees a "morph"
// or "selection" block carries the data, never a union.
#include "foundation/KVX_TreeGroup.h"

#include <cstdio>

class KVX_MorphTreeGroup : public KVX_TopTreeGroup {
public:
    KVX_MorphTreeGroup() = default;

    bool ReadChildGroup(std::FILE* stream, const char* key, const char* value) override;
    // The folder keys, then "morph" (any case) reads a morph of no vertices and no owner
    // into the members; the mesh fits it and stamps its id afterwards.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;
};

class KVX_SelectionTreeGroup : public KVX_TopTreeGroup {
public:
    KVX_SelectionTreeGroup() = default;

    bool ReadChildGroup(std::FILE* stream, const char* key, const char* value) override;
    // The folder keys, then "selection" (any case) reads a stored selection of no elements
    // and no owner into the members.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;
};
