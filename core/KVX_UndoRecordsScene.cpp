/*
 * Gives the undo manager's entries for morphs, display groups, materials, polygon groups, labels,
 * selections, deformations and transforms bodies with no effect. The push calls add nothing to any
 * history, the capture calls report false without filling their node, and the restore calls leave
 * both the scene and the node alone.
 */
#include "core/KVX_UndoManager.h"

// ---- typed entries ----

void KVX_UndoManager::PushMorphBakeUndo(KVX_Object*, KVX_Morph*, const char*) {}
void KVX_UndoManager::PushMorphStrengthsUndo(KVX_Object*, const char*) {}
void KVX_UndoManager::DiscardUnchangedMorphStrengths() {}
void KVX_UndoManager::PushDisplayGroupMembershipUndo(KVX_Object*, const char*) {}
void KVX_UndoManager::PushDisplayGroupStatesUndo(const char*) {}
void KVX_UndoManager::PushPolygonMaterialUndo(KVX_Object*, const char*) {}
void KVX_UndoManager::PushMaterialStateUndo(KVX_Object*, const char*) {}
void KVX_UndoManager::PushPolygonGroupUndo(KVX_Object*, const char*) {}
void KVX_UndoManager::PushGroupStateUndo(KVX_Object*, const char*) {}

// ---- capture ----

bool KVX_UndoManager::CaptureLabel(KVX_Undo_Node&) { return false; }
// The false comes back without a look at the node or the mesh, so the answer is the same for a
// null mesh.
bool KVX_UndoManager::CaptureSelection(KVX_Undo_Node&, KVX_Mesh*) { return false; }
bool KVX_UndoManager::CaptureDeformation(KVX_Undo_Node&, KVX_Mesh*) { return false; }
bool KVX_UndoManager::CaptureObjectTransform(KVX_Undo_Node&, KVX_Mesh*) { return false; }
bool KVX_UndoManager::CaptureMorphStrengths(KVX_Undo_Node&) { return false; }
bool KVX_UndoManager::CapturePolygonValues(KVX_Undo_Node&, KVX_Mesh*) { return false; }
bool KVX_UndoManager::CaptureDisplayGroupStates(KVX_Undo_Node&) { return false; }
bool KVX_UndoManager::CaptureMaterialStates(KVX_Undo_Node&, KVX_Mesh*) { return false; }
bool KVX_UndoManager::CapturePolygonGroupStates(KVX_Undo_Node&, KVX_Mesh*) { return false; }

// ---- restore ----

void KVX_UndoManager::RestoreLabel(KVX_Undo_Node&, const KVX_UndoStep&) {}
// Neither the node nor the step is read, so restoring the same step twice ends in the same state
// as restoring it once.
void KVX_UndoManager::RestoreSelection(KVX_Undo_Node&, const KVX_UndoStep&) {}
void KVX_UndoManager::RestoreDeformation(KVX_Undo_Node&, const KVX_UndoStep&) {}
void KVX_UndoManager::RestoreObjectTransform(KVX_Undo_Node&, const KVX_UndoStep&) {}
void KVX_UndoManager::RestoreMorphStrengths(KVX_Undo_Node&, const KVX_UndoStep&) {}
void KVX_UndoManager::RestorePolygonValues(KVX_Undo_Node&, const KVX_UndoStep&) {}
void KVX_UndoManager::RestoreDisplayGroupStates(KVX_Undo_Node&, const KVX_UndoStep&) {}
void KVX_UndoManager::RestoreMaterialStates(KVX_Undo_Node&, const KVX_UndoStep&) {}
void KVX_UndoManager::RestorePolygonGroupStates(KVX_Undo_Node&, const KVX_UndoStep&) {}
