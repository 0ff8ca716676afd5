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

void KVX_UndoManager::OptimizeUndoList(double /*seconds*/)
{
    // Parking payloads in the virtual-memory store needs the record kinds; none exist yet.
}

void KVX_UndoManager::OptimizeRedoList(double /*seconds*/)
{
    // As OptimizeUndoList.
}
