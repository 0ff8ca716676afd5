#pragma once
// The "Morphs" tree of the manager panel: one union per morph name across all meshes, the
// current union (the one deformers and chisels write into), the bookkeeping that keeps the
// unions and the meshes' morph trees in step, and the morph commands.
//
// Map of this file:
//   queries
//   current morph
//   bookkeeping
//   commands
#include "foundation/KVX_Manager.h"
#include <cstdint>
#include <memory>

class KVX_Mesh;
class KVX_Morph;
class KVX_MorphUnion;
class KVX_MorphUnionGroup;
class KVX_TopTreeGroup;
class KVX_TreeGroup;
class WEMEvent;
template <class T>
class WEMList;

class KVX_MorphManager : public KVX_Manager {
public:
    KVX_MorphManager();
    ~KVX_MorphManager() override;
    KVX_TopTreeGroup* GetMorphTree() const;

    // Scene reset: deletes every union and folder of the tree; the root stays.
    void DeleteAllUnions();

    // ==== queries ====
    // Null when the current id no longer names a union.
    KVX_MorphUnion* GetCurrentMorphUnion() const;
    // The current id, cleared first when it no longer names a union.
    uint32_t GetCurrentMorphUnionID();
    // Every union of the tree in pre-order; the caller deletes the list.
    WEMList<KVX_MorphUnion*>* CollectMorphUnions() const;
    // The morphs of every mesh named as morph (without regard to case), morph excluded.
    WEMList<KVX_Morph*>* FindSameNamedMorphs(KVX_Morph* morph) const;
    // The morphs of all meshes (only the selected ones with selectedOnly), each with its
    // same-named morphs when asked; once each, by ascending id.
    WEMList<KVX_Morph*>* CollectMorphs(bool selectedOnly, bool withSameNamed) const;

    // ==== current morph ====
    // Null clears it. A union with a read-only member is refused, changing nothing.
    void SetCurrentMorph(KVX_MorphUnion* u);
    // Before a tool writes into mesh: gives the current union a morph on it.
    void EnsureCurrentMorphForMesh(KVX_Mesh* mesh);
    // Makes the root's first union current (with a warning line) when none is.
    void EnsureCurrentMorph();

    // ==== bookkeeping ====
    // Each union keeps its same-named morphs; a morph without a union gets a new one in
    // the folder of its group path. Running it twice changes nothing.
    void SynchronizeMorphUnions();
    // Every mesh's morph tree takes the folders of the manager tree, with its morphs where
    // their unions are, and a hidden "Hidden Morphs" folder first.
    void RebuildMeshMorphTrees();

    // ==== commands ====
    // The new union (no members yet), or null when no object has a mesh. Null name: a
    // unique one from "New Morph".
    KVX_MorphUnion* CreateNewMorph(const char* name);
    // A folder of that name in the anchor's folder (the root when the anchor is no folder).
    KVX_TreeGroup* CreateMorphFolder(const char* name);
    // Selected folders and unions with all their morphs, after a question. True when
    // something was deleted.
    bool DeleteMorph();
    // Copies of the selected unions (with a morph per member) at strength 0; without a
    // selected union, copies of the selected morphs of the active object's mesh.
    void DuplicateMorph();
    // A new union at strength 0 whose morph on each mesh is the sum of the highlighted
    // unions' offsets there, each weighted by its strength (KVX_MorphBake.cpp).
    void SpawnMorph();
    // Moves the highlighted unions' deformation (or, without one, the active mesh's
    // highlighted morphs') into the base vertices after a question; the morphs are then
    // emptied or set to strength 0. Morphs of another vertex count than their mesh stay.
    void BakeMorphs();

    // Events 5007 (delete), 5008 (duplicate), 5009 (spawn) and 5010 (bake); false for the
    // others.
    bool HandleCommand(const WEMEvent& event);

private:
    void DuplicateSelectedUnions(int count);
    void DuplicateSelectedMeshMorphs();
    void BakeSelectedUnions();
    void BakeSelectedMeshMorphs();

    uint32_t CurrentUnionID = 0;
    std::unique_ptr<KVX_MorphUnionGroup> MorphTree; // "Morphs", owns the unions
};

// Clears the Current flag of every member of group and of its descendant groups.
void ClearCurrentFlagsInTree(KVX_TreeGroup* group);
