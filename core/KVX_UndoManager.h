#pragma once
// The editing history: an undo list and a redo list of records, each running from the
// oldest record (the head) to the newest. The manager owns every record on its lists and a
// record owns its payload. Capturing, restoring and the memory limit come with the record
// kinds; so far the lists can be emptied and asked whether they hold anything.
#include "core/KVX_Undo.h"
#include "foundation/KVX_Manager.h"

class KVX_UndoManager : public KVX_Manager {
public:
    KVX_UndoManager();
    ~KVX_UndoManager() override;

    bool CanUndo() const { return UndoList != nullptr; }
    bool CanRedo() const { return RedoList != nullptr; }
    // Deletes every record of the list (payload first) and leaves it empty.
    static void ClearList(KVX_Undo_Node*& list);
    void ClearUndoList() { ClearList(UndoList); }
    void ClearRedoList() { ClearList(RedoList); }
    // The idle tick's time-boxed pass over a list; seconds is its budget.
    void OptimizeUndoList(double seconds);
    void OptimizeRedoList(double seconds);

    KVX_Undo_Node* UndoList = nullptr; // oldest record, null when empty
    KVX_Undo_Node* RedoList = nullptr;
};
