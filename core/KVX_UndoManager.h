#pragma once
// The editing history: an undo list and a redo list of records, each running from the
// oldest record (the head) to the newest. The manager owns every record on its lists and a
// record owns its payload. Records made before one repaint form one action; undo and redo
// take a whole action, and the memory limit drops whole oldest actions.
//
// What a record holds and how it is put back is its kind's (core/KVX_UndoRecordKind.h);
// the typed entries below are defined beside their kinds.
//
// Map of this file:
//   lists and actions
//   typed entries of the map kinds
//   typed entries of the scene kinds
#include "core/KVX_Undo.h"
#include "foundation/KVX_Manager.h"

#include <cstdint>

class KVX_Morph;
class KVX_Object;
class KVX_Undo_Node_Paint;
class TWEMMaterialMapSource;

class KVX_UndoManager : public KVX_Manager {
public:
    KVX_UndoManager();
    ~KVX_UndoManager() override;

    bool CanUndo() const { return UndoList != nullptr; }
    bool CanRedo() const { return RedoList != nullptr; }
    // Grows with every record pushed and every undo or redo step (and with edits that keep
    // no record, such as imports): a project differs from its file while this differs from
    // the count its save or load saw.
    uint64_t GetChangeCount() const { return ChangeCount; }
    void NoteChange() { ++ChangeCount; }

    // ==== lists and actions ====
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
    void DropNewestUndoNode();
    // The idle tick's time-boxed pass over a list; seconds is its budget.
    void OptimizeUndoNodes(KVX_Undo_Node*& list, double seconds);
    void OptimizeUndoList(double seconds) { OptimizeUndoNodes(UndoList, seconds); }
    void OptimizeRedoList(double seconds) { OptimizeUndoNodes(RedoList, seconds); }

    // ==== typed entries of the map kinds (materials/KVX_UndoRecordsMaps.cpp) ====
    // The newest undo record's paint payload, null when it holds another kind.
    KVX_Undo_Node_Paint* GetCurrentPaintUndo();
    void PushMapImageUndo(TWEMMaterialMapSource* source, bool keepRedo);
    void PushMapImageRedo(TWEMMaterialMapSource* source);
    void PushMapAssignmentsUndo(KVX_Object* object, const char* text, bool keepRedo);
    void RecordMapAssignments(KVX_Object* object, KVX_Undo_Node*& list, const char* text);
    void PushTilingUndo(const char* text, bool keepRedo);
    void RecordTiling(KVX_Undo_Node*& list, const char* text);

    // ==== typed entries of the scene kinds (scene/KVX_UndoRecordsScene.cpp) ====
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
    uint64_t ChangeCount = 0;
};
