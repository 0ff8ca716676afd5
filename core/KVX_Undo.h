#pragma once
// One undo or redo record and the per-polygon value payload. The undo manager owns the
// records on its lists; a record owns its payload and its notification object.
#include "foundation/KVX_Thingy.h"
#include "foundation/MemoryUtils.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Record types by number; the kind that took a number (core/KVX_UndoRecordKind.h)
// captures, restores and parks its records.
enum KVX_UndoType : int32_t {
    UndoTypeLabel = 1000,
    UndoTypeSelection = 1001,
    UndoTypeDeformation = 1002,
    UndoTypePaint = 1003,
    UndoTypeObjectTransform = 1004,
    UndoTypeMapImage = 1005,
    UndoTypeMapSource = 1006,
    UndoTypeMapAssignments = 1007,
    UndoTypeBrushTiling = 1008,
    UndoTypeMorphStrengths = 1010,
    UndoTypeDisplayGroupFlags = 1011,
    UndoTypeDisplayGroupStates = 1012,
    UndoTypePolygonMaterials = 1013,
    UndoTypeMaterialStates = 1014,
    UndoTypePolygonGroups = 1015,
    UndoTypePolygonGroupStates = 1016,
};

class KVX_Undo_Node {
public:
    static constexpr uint32_t NoObject = 0xFFFFFFFFu;
    // The description is a 256-byte text where it is shown: 255 characters and the end.
    static constexpr size_t MaxDescriptionLength = 255;

    // Empty and unlinked; the sequence number is the application's repaint counter, so
    // records made before the next repaint form one action.
    KVX_Undo_Node();
    ~KVX_Undo_Node();
    KVX_Undo_Node(const KVX_Undo_Node&) = delete;
    KVX_Undo_Node& operator=(const KVX_Undo_Node&) = delete;

    void FreePayload();
    // Joins the neighbours to each other and leaves this record unlinked.
    void Unlink();
    // Links node after the newest record of the list this record is on.
    void Append(KVX_Undo_Node* node);
    KVX_Undo_Node* FindLast();

    // Cut to MaxDescriptionLength characters.
    void SetDescription(std::string_view text);
    // PayloadSize from the payload (0 without one); paint payloads grow after the push.
    uint64_t RefreshPayloadSize();
    // False when its kind finds nothing left to restore: the object is gone, or every image
    // of a paint payload was deleted (their map records are dropped on the way).
    bool IsStillValid();

    std::string Description;
    int32_t SubType = 0;
    int32_t Type = 0;
    uint8_t Visited = 0;   // the idle pass met this selection record once
    uint8_t Parked = 0;    // the idle pass has moved the payload's data out
    uint8_t SpareFlag = 0; // carried for record kinds that need a third flag
    KVX_Undo_Node* Previous = nullptr;
    KVX_Undo_Node* Next = nullptr;
    std::unique_ptr<KVX_Thingy> Payload; // the captured state, null when none
    // 64 bits: paint payloads of large maps pass 4 GiB, and a wrapped size would slip
    // under the undo limit.
    uint64_t PayloadSize = 0;
    std::unique_ptr<KVX_Thingy> Notification;
    uint32_t ObjectID = NoObject;
    uint32_t SecondID = NoObject;
    int32_t SequenceNumber = 0;
    // Object transform records only.
    float Position[3] = {0.0f, 0.0f, 0.0f};
    float Scale[3] = {1.0f, 1.0f, 1.0f};
    float RotationMatrix[16] = {};
    float SpareFactor = 1.0f; // carried for record kinds that scale; starts neutral
};

// Per-polygon values of one mesh (display-group flags, material or group indices). The
// array can be parked in the virtual-memory store while the record waits.
class KVX_LayerUndoNode : public virtual KVX_Thingy {
public:
    KVX_LayerUndoNode() = default;
    // Frees the array, or drops its parked copy.
    ~KVX_LayerUndoNode() override;

    // A copy of count values; a negative count is taken as 0. Drops any parked array.
    void SetValues(const int32_t* values, int32_t count);
    // Room for count values that the caller fills in place (negative taken as 0): null for
    // none. Drops any parked array; a failed allocation throws and changes nothing.
    int32_t* AllocateValues(int32_t count);
    int32_t GetCount() const { return Count; }
    // Null while parked or empty; PopFromVirtualMemory first.
    int32_t* GetValues() const { return Values.get(); }
    uint32_t GetVirtualMemoryID() const { return VirtualMemoryID; }
    bool IsPagedOut() const { return VirtualMemoryID != 0; }

    // Hands the array to the store unless it is parked already. Without a running store
    // the array stays here.
    void PushToVirtualMemory();
    // Takes the array back when it is parked; nothing otherwise. A block of the wrong
    // size raises an error and leaves the payload empty.
    void PopFromVirtualMemory();

private:
    size_t ByteSize() const;

    int32_t Count = 0;
    std::unique_ptr<int32_t, MemFreeDeleter> Values;
    uint32_t VirtualMemoryID = 0;
};
