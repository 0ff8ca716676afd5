#include "core/KVX_UndoRecordKind.h"

#include "core/KVX_Undo.h"
#include "foundation/TWEMStopwatch.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

// Type numbers start at 1000; the table has room to spare past the last one.
constexpr int32_t FirstUndoKindType = UndoTypeLabel;
constexpr size_t UndoKindSlots = 64;

// Filled while the program's static objects are made, read-only from then on. Constant
// initialised, so it is empty before the first kind enters.
constinit std::array<const KVX_UndoRecordKind*, UndoKindSlots> UndoKindTable{};
constinit const KVX_UndoObjects* InstalledUndoObjects = nullptr;

// Faults of the program found while it starts, before anything could show a box.
[[noreturn]] void UndoKindFault(const char* what, int32_t type)
{
    std::fprintf(stderr, "KVX_UndoRecordKind: %s (type %d)\n", what, type);
    std::abort();
}

bool UndoKindSlot(int32_t type, size_t& slot)
{
    if (type < FirstUndoKindType || size_t(type - FirstUndoKindType) >= UndoKindSlots) return false;
    slot = size_t(type - FirstUndoKindType);
    return true;
}

} // namespace

bool KVX_UndoBudget::Spent() const
{
    return Watch.Elapsed() > Seconds;
}

KVX_UndoRecordKind::KVX_UndoRecordKind(int32_t type, Owner owner) : RecordOwner(owner)
{
    size_t slot = 0;
    if (!UndoKindSlot(type, slot)) UndoKindFault("a type number outside the table", type);
    if (UndoKindTable[slot]) UndoKindFault("a type number taken twice", type);
    UndoKindTable[slot] = this;
}

const KVX_UndoRecordKind* KVX_UndoRecordKind::Find(int32_t type)
{
    size_t slot = 0;
    return UndoKindSlot(type, slot) ? UndoKindTable[slot] : nullptr;
}

bool KVX_UndoRecordKind::Capture(KVX_Undo_Node&, KVX_Object*) const
{
    return true;
}

void KVX_UndoRecordKind::Restore(KVX_UndoManager&, KVX_Undo_Node&, const KVX_UndoStep&) const {}

bool KVX_UndoRecordKind::IsStillValid(KVX_Undo_Node& node) const
{
    if (RecordOwner == Owner::None) return true;
    const KVX_UndoObjects* objects = KVX_UndoObjects::Get();
    return node.ObjectID != 0 && objects && objects->IsObject(node.ObjectID);
}

bool KVX_UndoRecordKind::Park(KVX_Undo_Node&, const KVX_UndoBudget&) const
{
    return true;
}

KVX_UndoObjects::KVX_UndoObjects()
{
    if (InstalledUndoObjects) UndoKindFault("a second set of objects", 0);
    InstalledUndoObjects = this;
}

const KVX_UndoObjects* KVX_UndoObjects::Get()
{
    return InstalledUndoObjects;
}
