#pragma once
// Root and folders of the morph manager's tree ("Morphs") and of the selection manager's
// tree ("Selection Presets"): top tree groups whose members are unions. Inside these trees
// a "morph" or "selection" block is a union, never a mesh's morph or selection.
#include "materials/KVX_LayerGroup.h"

#include <cstdio>

class KVX_MorphUnion;
class KVX_SelectionUnion;

class KVX_MorphUnionGroup : public KVX_UnionGroup<KVX_MorphUnion> {
public:
    KVX_MorphUnionGroup() = default;

    bool ReadChildGroup(std::FILE* stream, const char* key, const char* value) override;
    // The folder keys, then "morph" (any case) reads a union into the members.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;
};

class KVX_SelectionUnionGroup : public KVX_UnionGroup<KVX_SelectionUnion> {
public:
    KVX_SelectionUnionGroup() = default;

    bool ReadChildGroup(std::FILE* stream, const char* key, const char* value) override;
    // The folder keys, then "selection" (any case) reads a preset into the members.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;
};
