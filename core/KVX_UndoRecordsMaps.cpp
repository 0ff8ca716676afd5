/*
 * Gives the undo manager's entries for map images, map assignments, tiling and paint bodies that
 * do nothing: pushing, recording or restoring changes no state, and CapturePaint reports false.
 */
#include "core/KVX_UndoManager.h"

// ---- typed entries ----

void KVX_UndoManager::PushMapImageUndo(TWEMMaterialMapSource*, bool) {}
void KVX_UndoManager::PushMapImageRedo(TWEMMaterialMapSource*) {}
void KVX_UndoManager::PushMapAssignmentsUndo(KVX_Object*, const char*, bool) {}
// The node pointer arrives by reference and is left as it was, so a caller that passes null still
// holds null.
void KVX_UndoManager::RecordMapAssignments(KVX_Object*, KVX_Undo_Node*&, const char*) {}
void KVX_UndoManager::PushTilingUndo(const char*, bool) {}
void KVX_UndoManager::RecordTiling(KVX_Undo_Node*&, const char*) {}

// ---- capture and restore ----

bool KVX_UndoManager::CapturePaint(KVX_Undo_Node&) { return false; }
void KVX_UndoManager::RestorePaint(KVX_Undo_Node&, const KVX_UndoStep&) {}
void KVX_UndoManager::RestoreMapImage(KVX_Undo_Node&, const KVX_UndoStep&) {}
void KVX_UndoManager::RestoreMapAssignments(KVX_Undo_Node&, const KVX_UndoStep&) {}
void KVX_UndoManager::RestoreTiling(KVX_Undo_Node&, const KVX_UndoStep&) {}
