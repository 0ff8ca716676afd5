#include "core/KVX_UndoManager.h"

KVX_UndoManager::KVX_UndoManager() = default;

KVX_UndoManager::~KVX_UndoManager()
{
    ClearUndoList();
    ClearRedoList();
}

void KVX_UndoManager::ClearList(KVX_Undo_Node*& list)
{
    // A loop rather than owning links, so a long history cannot exhaust the stack.
    KVX_Undo_Node* node = list;
    list = nullptr;
    while (node) {
        KVX_Undo_Node* next = node->Next;
        node->FreePayload();
        delete node;
        node = next;
    }
}

// ---- lists, actions, the limit, the step and the idle pass ----

KVX_Undo_Node* KVX_UndoManager::CreateNode(KVX_Object*, int32_t, int32_t) { return nullptr; }
void KVX_UndoManager::PushNode(KVX_Undo_Node*&, KVX_Undo_Node* node) { delete node; }
KVX_Undo_Node* KVX_UndoManager::CreateAndPushNode(KVX_Undo_Node*&, KVX_Object*, int32_t, int32_t, const char*)
{
    return nullptr;
}
KVX_Undo_Node* KVX_UndoManager::AddUndoNode(KVX_Object*, int32_t, int32_t, const char*, bool) { return nullptr; }
void KVX_UndoManager::PerformUndoRedo(KVX_Undo_Node*&) {}
KVX_Undo_Node_Paint* KVX_UndoManager::GetCurrentPaintUndo() { return nullptr; }
void KVX_UndoManager::DropNewestUndoNode() {}
void KVX_UndoManager::OptimizeUndoNodes(KVX_Undo_Node*&, double) {}

// ---- per-type dispatch ----

bool KVX_UndoManager::CaptureState(KVX_Undo_Node& node, KVX_Object* object, KVX_Mesh* mesh)
{
    (void)object;
    switch (node.Type) {
    case UndoTypeLabel: return CaptureLabel(node);
    case UndoTypeSelection: return CaptureSelection(node, mesh);
    case UndoTypeDeformation: return CaptureDeformation(node, mesh);
    case UndoTypePaint: return CapturePaint(node);
    case UndoTypeObjectTransform: return CaptureObjectTransform(node, mesh);
    case UndoTypeMorphStrengths: return CaptureMorphStrengths(node);
    case UndoTypeDisplayGroupFlags:
    case UndoTypePolygonMaterials:
    case UndoTypePolygonGroups: return CapturePolygonValues(node, mesh);
    case UndoTypeDisplayGroupStates: return CaptureDisplayGroupStates(node);
    case UndoTypeMaterialStates: return CaptureMaterialStates(node, mesh);
    case UndoTypePolygonGroupStates: return CapturePolygonGroupStates(node, mesh);
    // Map images, map assignments and tiling are filled by their typed entries after the
    // record is made; the rest carry nothing.
    default: return true;
    }
}

void KVX_UndoManager::RestoreState(KVX_Undo_Node& node, const KVX_UndoStep& step)
{
    switch (node.Type) {
    case UndoTypeLabel: RestoreLabel(node, step); break;
    case UndoTypeSelection: RestoreSelection(node, step); break;
    case UndoTypeDeformation: RestoreDeformation(node, step); break;
    case UndoTypePaint: RestorePaint(node, step); break;
    case UndoTypeObjectTransform: RestoreObjectTransform(node, step); break;
    case UndoTypeMapImage: RestoreMapImage(node, step); break;
    case UndoTypeMapAssignments: RestoreMapAssignments(node, step); break;
    case UndoTypeBrushTiling: RestoreTiling(node, step); break;
    case UndoTypeMorphStrengths: RestoreMorphStrengths(node, step); break;
    case UndoTypeDisplayGroupFlags:
    case UndoTypePolygonMaterials:
    case UndoTypePolygonGroups: RestorePolygonValues(node, step); break;
    case UndoTypeDisplayGroupStates: RestoreDisplayGroupStates(node, step); break;
    case UndoTypeMaterialStates: RestoreMaterialStates(node, step); break;
    case UndoTypePolygonGroupStates: RestorePolygonGroupStates(node, step); break;
    default: break; // 1006 names no map source any record carries; 1009 has no kind
    }
}
