#pragma once
// The editing history: an undo list and a redo list of records, each running from the
// oldest record (the head) to the newest. The manager owns every record on its lists and a
// record owns its payload. Records made before one repaint form one action; undo and redo
// take a whole action, and the memory limit drops whole oldest actions.
#include "core/KVX_Undo.h"
#include "foundation/KVX_Manager.h"

#include <cstdint>

class KVX_Mesh;
class KVX_Morph;
class KVX_Object;
class KVX_Undo_Node_Paint;
class TWEMMaterialMapSource;

// What one record's restore needs to know about the step it runs in.
struct KVX_UndoStep {
    bool Undoing = true;
    // Where the record of the replaced state goes: the redo list when undoing.
    KVX_Undo_Node** OtherList = nullptr;
    KVX_Object* Object = nullptr; // null when the record's id no longer resolves
    KVX_Mesh* Mesh = nullptr;     // the object's mesh, null without one
    // Neither a step label nor the record's description was shown: the type's own
    // status message goes out.
    bool ShowOwnMessage = false;
};

class KVX_UndoManager : public KVX_Manager {
public:
    KVX_UndoManager();
    ~KVX_UndoManager() override;

    bool CanUndo() const { return UndoList != nullptr; }
    bool CanRedo() const { return RedoList != nullptr; }

    // ---- lists and actions ----
    // A new record of the type with its state captured, not yet on a list; null when
    // recording is off, the type is below 1000 or the capture finds nothing.
    KVX_Undo_Node* CreateNode(KVX_Object* object, int32_t type, int32_t subType);
    // Appends at the new end and applies the limit to that list alone; null is ignored.
    void PushNode(KVX_Undo_Node*& list, KVX_Undo_Node* node);
    KVX_Undo_Node* CreateAndPushNode(KVX_Undo_Node*& list, KVX_Object* object, int32_t type,
                                     int32_t subType, const char* text);
    // The general entry of every edit: empties the redo list unless keepRedo is set.
    KVX_Undo_Node* AddUndoNode(KVX_Object* object, int32_t type, int32_t subType, const char* text,
                               bool keepRedo);
    // Deletes every record of the list (payload first) and leaves it empty.
    static void ClearList(KVX_Undo_Node*& list);
    void ClearUndoList() { ClearList(UndoList); }
    void ClearRedoList() { ClearList(RedoList); }
    void Undo() { PerformUndoRedo(UndoList); }
    void Redo() { PerformUndoRedo(RedoList); }
    void PerformUndoRedo(KVX_Undo_Node*& source);
    // The newest undo record's paint payload, null when it holds another kind.
    KVX_Undo_Node_Paint* GetCurrentPaintUndo();
    void DropNewestUndoNode();
    // The idle tick's time-boxed pass over a list; seconds is its budget.
    void OptimizeUndoNodes(KVX_Undo_Node*& list, double seconds);
    void OptimizeUndoList(double seconds) { OptimizeUndoNodes(UndoList, seconds); }
    void OptimizeRedoList(double seconds) { OptimizeUndoNodes(RedoList, seconds); }

    // ---- typed entries: each pushes one record onto the undo list ----
    void PushMapImageUndo(TWEMMaterialMapSource* source, bool keepRedo);
    void PushMapImageRedo(TWEMMaterialMapSource* source);
    void PushMapAssignmentsUndo(KVX_Object* object, const char* text, bool keepRedo);
    void RecordMapAssignments(KVX_Object* object, KVX_Undo_Node*& list, const char* text);
    void PushTilingUndo(const char* text, bool keepRedo);
    void RecordTiling(KVX_Undo_Node*& list, const char* text);
    void PushMorphBakeUndo(KVX_Object* object, KVX_Morph* morph, const char* text);
    void PushMorphStrengthsUndo(KVX_Object* object, const char* text);
    void DiscardUnchangedMorphStrengths();
    void PushDisplayGroupMembershipUndo(KVX_Object* object, const char* text);
    void PushDisplayGroupStatesUndo(const char* text);
    void PushPolygonMaterialUndo(KVX_Object* object, const char* text);
    void PushMaterialStateUndo(KVX_Object* object, const char* text);
    void PushPolygonGroupUndo(KVX_Object* object, const char* text);
    void PushGroupStateUndo(KVX_Object* object, const char* text);

    KVX_Undo_Node* UndoList = nullptr; // oldest record, null when empty
    KVX_Undo_Node* RedoList = nullptr;

private:
    // Fills the record's state by its type; false when there is nothing to record.
    // mesh is the record's object's mesh, null without one.
    bool CaptureState(KVX_Undo_Node& node, KVX_Mesh* mesh);
    // Puts the record's state back and pushes the opposite record, by type.
    void RestoreState(KVX_Undo_Node& node, const KVX_UndoStep& step);

    // ---- record kinds: images, paint, map assignments, tiling (materials/KVX_UndoRecordsMaps.cpp) ----
    bool CapturePaint(KVX_Undo_Node& node);
    void RestorePaint(KVX_Undo_Node& node, const KVX_UndoStep& step);
    void RestoreMapImage(KVX_Undo_Node& node, const KVX_UndoStep& step);
    void RestoreMapAssignments(KVX_Undo_Node& node, const KVX_UndoStep& step);
    void RestoreTiling(KVX_Undo_Node& node, const KVX_UndoStep& step);
    // A type-1005 record holding a snapshot of the map source, parked at once; null when
    // recording is off.
    KVX_Undo_Node* CreateMapImageNode(TWEMMaterialMapSource& source);

    // ---- record kinds: scene state (scene/KVX_UndoRecordsScene.cpp) ----
    bool CaptureLabel(KVX_Undo_Node& node);
    bool CaptureSelection(KVX_Undo_Node& node, KVX_Mesh* mesh);
    bool CaptureDeformation(KVX_Undo_Node& node, KVX_Mesh* mesh);
    bool CaptureObjectTransform(KVX_Undo_Node& node, KVX_Mesh* mesh);
    bool CaptureMorphStrengths(KVX_Undo_Node& node);
    bool CapturePolygonValues(KVX_Undo_Node& node, KVX_Mesh* mesh);
    bool CaptureDisplayGroupStates(KVX_Undo_Node& node);
    bool CaptureMaterialStates(KVX_Undo_Node& node, KVX_Mesh* mesh);
    bool CapturePolygonGroupStates(KVX_Undo_Node& node, KVX_Mesh* mesh);
    void RestoreLabel(KVX_Undo_Node& node, const KVX_UndoStep& step);
    void RestoreSelection(KVX_Undo_Node& node, const KVX_UndoStep& step);
    void RestoreDeformation(KVX_Undo_Node& node, const KVX_UndoStep& step);
    void RestoreObjectTransform(KVX_Undo_Node& node, const KVX_UndoStep& step);
    void RestoreMorphStrengths(KVX_Undo_Node& node, const KVX_UndoStep& step);
    void RestorePolygonValues(KVX_Undo_Node& node, const KVX_UndoStep& step);
    void RestoreDisplayGroupStates(KVX_Undo_Node& node, const KVX_UndoStep& step);
    void RestoreMaterialStates(KVX_Undo_Node& node, const KVX_UndoStep& step);
    void RestorePolygonGroupStates(KVX_Undo_Node& node, const KVX_UndoStep& step);
};
