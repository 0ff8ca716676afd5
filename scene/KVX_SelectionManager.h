#pragma once
// The "Selection Presets" tree of the manager panel: one union per stored-selection name
// across all meshes. The selection edits and presets come with the selections.
#include "foundation/KVX_Manager.h"
#include <memory>

class KVX_Mesh;
class KVX_Selection;
class KVX_SelectionUnionGroup;
class KVX_TopTreeGroup;

class KVX_SelectionManager : public KVX_Manager {
public:
    KVX_SelectionManager();
    ~KVX_SelectionManager() override;
    KVX_TopTreeGroup* GetSelectionTree() const;

    // Scene reset: deletes every union and folder of the tree; the root stays.
    void DeleteAllUnions();

    // The selection unions and the meshes' selection trees are not kept in step yet: the
    // manager tree is read and written as it is, so these have nothing to do.
    void SynchronizeSelectionUnions() {}
    void RebuildMeshSelectionTrees() {}
    // The selection edits come with the selections: nothing to refresh yet.
    void SelectionChanged(bool /*pushUndo*/, bool /*flash*/) {}

    // Writes the stored selection into the mesh's live selection (replacing it unless add)
    // and switches the application to the selection's mode, vertices or polygons; a
    // selection of any other type changes neither. Hidden and locked elements keep their
    // values. Notifies nothing: the caller calls SelectionChanged.
    void ApplySelectionToMesh(KVX_Mesh* mesh, KVX_Selection* selection, bool add);

private:
    std::unique_ptr<KVX_SelectionUnionGroup> SelectionTree; // "Selection Presets", owns the unions
};
