#pragma once
// The "Selection Presets" tree of the manager panel (one preset per stored-selection name
// across all meshes) and what every selection edit needs: the undo records taken before
// it, the notification after it, the scene's selected count, the bookkeeping that keeps
// the presets and the meshes' selection trees in step, and the edit commands that change
// the live selection of every mesh at once (KVX_SelectionCommands.cpp).
//
// GUI thread only.
//
// Map of this file:
//   queries and collections
//   folders named by group paths
//   change notification and undo
//   applying and bookkeeping
//   edit commands
//   presets
#include "foundation/KVX_Manager.h"

#include <cstdint>
#include <deque>
#include <memory>

class KVX_Mesh;
class KVX_Selection;
class KVX_SelectionUnion;
class KVX_SelectionUnionGroup;
class KVX_TopTreeGroup;
class KVX_TreeGroup;
template <class T>
class WEMList;

class KVX_SelectionManager : public KVX_Manager {
public:
    KVX_SelectionManager();
    ~KVX_SelectionManager() override;
    KVX_TopTreeGroup* GetSelectionTree() const;

    // Scene reset: deletes every union and folder of the tree; the root stays.
    void DeleteAllUnions();

    // ==== queries and collections (lists are new; the caller deletes them) ====
    // Selected elements over all meshes as of the last SelectionChanged or RecountSelection.
    int32_t GetSelectedCount() const { return SelectedCount; }
    // The stored selections of every mesh, in object and selection-tree order, named as s
    // (without regard to case); s itself excluded.
    WEMList<KVX_Selection*>* FindSameNamedSelections(KVX_Selection* s) const;
    // The stored selections of all meshes (only the highlighted ones with selectedOnly),
    // each with its same-named ones of any mesh when asked; once each, by ascending id.
    WEMList<KVX_Selection*>* CollectSelections(bool selectedOnly, bool withSameNamed) const;
    // Every preset of the tree, a folder's own before those of its sub-folders.
    WEMList<KVX_SelectionUnion*>* CollectSelectionUnions() const;
    // Empties out, then the presets of group, of its following siblings and of all their
    // descendants in that order (only the highlighted ones with highlightedOnly).
    static void CollectUnionsInTree(KVX_TreeGroup* group, std::deque<KVX_SelectionUnion*>& out,
                                    bool highlightedOnly);

    // ==== folders named by group paths (see scene/TreeGroupPaths.h) ====
    // Null path: the root. Without create a missing folder gives null.
    static KVX_TopTreeGroup* FindOrCreatePresetFolder(KVX_TopTreeGroup* root, const char* path, bool create);
    static KVX_TopTreeGroup* FindOrCreateSelectionFolder(KVX_TopTreeGroup* root, const char* path, bool create);

    // ==== change notification and undo ====
    // After every change of a live selection: each mesh refreshes its selection data, the
    // count is taken again, brush weights and display lists go stale; flash shows the new
    // selection briefly.
    void SelectionChanged(bool flash);
    // The form other callers use; the first flag asks nothing of this manager.
    void SelectionChanged(bool /*undoFlag*/, bool flash) { SelectionChanged(flash); }
    // After a selection stroke, which kept the display up to date itself: the count only.
    void RecountSelection();
    // Before a command changes a live selection: one selection record per object, all in
    // one action, labelled label; the redo list is emptied.
    void PushSelectionUndo(const char* label);

    // ==== applying and bookkeeping ====
    // Writes the stored selection into the mesh's live selection (replacing it unless add)
    // and switches the application to the selection's mode, vertices or polygons; a
    // selection of any other type changes neither. Hidden and locked elements keep their
    // values. Notifies nothing: the caller calls SelectionChanged.
    void ApplySelectionToMesh(KVX_Mesh* mesh, KVX_Selection* selection, bool add, bool everyElement = false);
    // Every stored selection of a live mesh becomes a member of the preset of its name
    // (names compared byte for byte; with duplicates the last preset in tree order wins);
    // a name without one gets a new preset in the folder of the selection's group path.
    void SynchronizeSelectionUnions();
    // Each mesh's selection tree takes the folders of the preset tree, holding its
    // selections where the presets of their names (without regard to case) are.
    void RebuildMeshSelectionTrees();

    // ==== edit commands (KVX_SelectionCommands.cpp) ====
    // Each works in the application's selection mode, shows its status line, takes one
    // undo record per object and notifies with a flash. Hidden and locked elements keep
    // their values (ClearAllSelections excepted).
    void SelectAll();
    void SelectNone();
    // Every value 0 on every mesh, hidden and locked ones too.
    void ClearAllSelections(bool withUndo);
    void InvertSelection();
    // Towards 0 or 1; Alt held: partly.
    void HardenSelection();
    // Divides by the largest value over all objects with a selection, so that it becomes 1.
    void NormalizeSelection();
    void GrowSelection();
    void ShrinkSelection();
    // Shift held: outwards; else Alt held: inwards; else both ways.
    void SoftenSelection();
    // Every unhidden, unlocked polygon of every mesh whose material (or, with groups, polygon
    // group) is highlighted in the mesh's list is selected, its corners in vertex mode. The
    // material pass adds to the selection; the group pass replaces it, clearing the polygons
    // of the other groups. One undo step, a status line and a flash.
    void SelectPolygonsOfHighlightedEntries(bool groups);
    // Every usable element of each object highlighted in the object tree is selected (a
    // read-only object is passed over with a warning), or every vertex weight and polygon
    // value of them is cleared. One undo step and a flash.
    void SetHighlightedObjectsSelected(bool selected);
    // Switch the mode, converting every mesh's selection; undoing the switch (recorded only
    // when something was selected) restores the old mode. The selected count stays.
    void SetSelectionModeToVertex();
    void SetSelectionModeToPolygon();

    // ==== presets (KVX_SelectionPresets.cpp) ====
    // A preset stores the current selection of every mesh that has one, as a stored
    // selection of the preset's name in that mesh's tree. Replacing and deleting ask first
    // and cannot be undone; applying records an undo step.

    // Name null: a unique name made from "New Selection". The preset goes into the folder of
    // the tree's anchor and becomes the only highlighted entry. Null when nothing was made
    // (no editable object, or nothing selected anywhere, which warns).
    KVX_SelectionUnion* CreateSelectionPreset(const char* name);
    // The highlighted presets take the current selections instead of their old ones.
    void ReplaceSelectionPreset();
    // The highlighted folders and presets, with every member selection in the meshes.
    // True when something was deleted.
    bool DeleteSelectionPreset();
    // Adds the highlighted presets (else the highlighted stored selections of the active
    // object's mesh) to the live selections.
    void ApplySelectionPresets();
    // True when it handled the request: presets were highlighted, or no object can be edited.
    bool AddHighlightedPresets();
    // True when at least one stored selection of the active object's mesh was applied.
    bool ApplyHighlightedSelections();
    // Copies of the highlighted stored selections of the active object's mesh, each right
    // after its original. True when something was duplicated.
    bool DuplicateSelection();
    // For each highlighted preset, a copy of each member under one new unique name in its
    // mesh's tree root; the copies find their preset at the next synchronisation. True when
    // a preset was highlighted.
    bool DuplicateSelectionPreset();
    // A new folder in the folder of the tree's anchor (else the root), highlighted and shown.
    KVX_TopTreeGroup* CreateSelectionFolder(const char* name);
    // The named commands "CreateSelectionPreset", "DeleteSelectionPreset",
    // "ReplaceSelectionPreset" and "ApplySelectionPresets"; false for any other name.
    bool HandleCommand(const char* name, int32_t value);

private:
    void SetSelectionMode(int mode);

    int32_t SelectedCount = 0;
    std::unique_ptr<KVX_SelectionUnionGroup> SelectionTree; // "Selection Presets", owns the unions
};

// Sets the Selected flag of group, of its following siblings, of all their descendants and
// of every member of these: all of a highlighted folder's contents then count as highlighted.
void SetTreeSelected(KVX_TreeGroup* group, bool flag);
