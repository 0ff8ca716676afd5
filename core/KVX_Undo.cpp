// Map of this file:
//   record
//   per-polygon values
#include "core/KVX_Undo.h"

#include "core/KVX_Application.h"
#include "core/KVX_UndoRecordKind.h"
#include "foundation/ErrorReporting.h"
#include "foundation/VirtualMemory.h"

#include <cstdint>
#include <cstring>
#include <new>

// ==== record ====

KVX_Undo_Node::KVX_Undo_Node()
{
    // Without an application the number stays 0, so neighbouring records made that way count as
    // one action.
    if (KVX_Application* app = GetApplication()) SequenceNumber = app->RepaintCount;
}

KVX_Undo_Node::~KVX_Undo_Node()
{
    FreePayload();
}

void KVX_Undo_Node::FreePayload()
{
    Payload.reset();
}

void KVX_Undo_Node::Unlink()
{
    // No list head is updated here, so whoever removes the first record must move the list pointer
    // on first, as OptimizeUndoNodes does.
    if (Previous) Previous->Next = Next;
    if (Next) Next->Previous = Previous;
    Previous = Next = nullptr;
}

void KVX_Undo_Node::Append(KVX_Undo_Node* node)
{
    if (!node || node == this) return;
    KVX_Undo_Node* last = FindLast();
    last->Next = node;
    node->Previous = last;
    // Links exactly one record: whatever followed node before is cut off from it.
    node->Next = nullptr;
}

KVX_Undo_Node* KVX_Undo_Node::FindLast()
{
    KVX_Undo_Node* node = this;
    while (node->Next) node = node->Next;
    return node;
}

void KVX_Undo_Node::SetDescription(std::string_view text)
{
    Description.assign(text.substr(0, MaxDescriptionLength));
}

uint64_t KVX_Undo_Node::RefreshPayloadSize()
{
    PayloadSize = Payload ? Payload->GetMemorySize() : 0;
    return PayloadSize;
}

bool KVX_Undo_Node::IsStillValid()
{
    const KVX_UndoRecordKind* kind = KVX_UndoRecordKind::Find(Type);
    // A type without a kind, such as 1009, counts as valid, so the idle pass keeps its record.
    return !kind || kind->IsStillValid(*this);
}

// ==== per-polygon values ====

KVX_LayerUndoNode::~KVX_LayerUndoNode()
{
    VirtualMemoryFree(VirtualMemoryID);
}

size_t KVX_LayerUndoNode::ByteSize() const
{
    // Count is kept while the array is parked, so this is also the size expected back.
    return size_t(Count) * sizeof(int32_t);
}

void KVX_LayerUndoNode::SetValues(const int32_t* values, int32_t count)
{
    if (count < 0 || !values) count = 0;
    // Frees the old array, so values must not point into it; for a count of 0 it returns null and
    // the copy is skipped.
    int32_t* copy = AllocateValues(count);
    if (count) std::memcpy(copy, values, size_t(count) * sizeof(int32_t));
}

int32_t* KVX_LayerUndoNode::AllocateValues(int32_t count)
{
    if (count < 0) count = 0;
    // Multiplied in 64 bits: where size_t has 32, a count of 1073741824 needs 4294967296 bytes,
    // which would wrap to 0.
    if (uint64_t(count) * sizeof(int32_t) > SIZE_MAX) throw std::bad_alloc();
    // Allocated first, so a failed allocation leaves the payload as it was.
    const size_t bytes = size_t(count) * sizeof(int32_t);
    std::unique_ptr<int32_t, MemFreeDeleter> room(count ? static_cast<int32_t*>(MemAllocOrThrow(bytes)) : nullptr);
    VirtualMemoryFree(VirtualMemoryID);
    VirtualMemoryID = 0;
    Values = std::move(room);
    Count = count;
    return Values.get();
}

void KVX_LayerUndoNode::PushToVirtualMemory()
{
    if (VirtualMemoryID != 0 || !Values) return;
    void* block = Values.get();
    uint32_t id = 0;
    // block is only a copy of the pointer, so Values owns the array until a null block shows that
    // the store has taken it.
    VirtualMemoryStore(block, ByteSize(), id, "KVX_Undo", 255);
    if (block) return; // no store running: the array stays here
    (void)Values.release();
    VirtualMemoryID = id;
}

void KVX_LayerUndoNode::PopFromVirtualMemory()
{
    if (VirtualMemoryID == 0) return;
    void* block = nullptr;
    size_t size = 0;
    // Throws when the slot cannot be read back; the item and the id stay for a retry.
    VirtualMemoryLoad(block, size, VirtualMemoryID);
    if (size != ByteSize()) {
        // The stored copy is gone either way; an empty payload restores nothing.
        MemFree(block);
        // Read before Count is cleared, since ByteSize depends on it: 100 values expect 400 bytes,
        // but afterwards it would say 0.
        const size_t expected = ByteSize();
        Count = 0;
        ThrowError("KVX_LayerUndoNode::PopFromVirtualMemory() got %zu bytes instead of %zu", size,
                   expected);
    }
    Values.reset(static_cast<int32_t*>(block));
}
