#pragma once
// The two trees a scene mesh keeps: its morph targets and its stored selections. Each root
// has the mesh as its owner; nested "morph" or "selection" blocks become members and nested
// "group" blocks child groups of the same class, which share the root's owner.
#include "foundation/KVX_TreeGroup.h"

#include <cstdio>

class KVX_MeshRoot;

class KVX_MorphTreeGroup : public KVX_TopTreeGroup {
public:
    KVX_MorphTreeGroup();

    // "morph" (any case) reads a morph block into a new member. A morph whose vertex count
    // is not the owning mesh's is dropped with a warning naming the file and line: its
    // offsets would be read by vertex numbers it does not have.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;
    bool ReadChildGroup(std::FILE* stream, const char* key, const char* value) override;
};

class KVX_SelectionTreeGroup : public KVX_TopTreeGroup {
public:
    KVX_SelectionTreeGroup();

    // "selection" (any case) reads a selection block into a new member. A selection with
    // more elements than the owning mesh has of its kind (vertices or polygons) is dropped
    // with a warning naming the file and line, before anything is expanded for it.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;
    bool ReadChildGroup(std::FILE* stream, const char* key, const char* value) override;
};

// The mesh a tree belongs to: the owner of the group or of the nearest group above it that
// has one; null when none is a mesh.
KVX_MeshRoot* GetTreeOwnerMesh(const KVX_TreeGroup* group);
