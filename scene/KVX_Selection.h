#pragma once
// A stored selection of one mesh: a weight per vertex (type 0) or per polygon (type 1),
// kept so that it can be named, saved, undone and applied again. The live selection that
// tools edit belongs to the mesh; this is a copy of it.
//
// The weights are held full (one float per element) or, only when read from a file, as a
// list of deltas that the first access expands. While unused either array can be parked
// in the virtual-memory store; every weight access brings it back first.
//
// Map of this file:
//   KVX_Selection
//     parking
//     weights
//   the live selection of a polygon mesh
#include "foundation/KVX_Thingy.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

class TWEMPolyMesh;

// One record of the compressed form; in files 8 bytes, int32 index then float32 weight,
// little-endian.
struct KVX_SelectionDelta {
    int32_t Index;
    float Weight;
};

// ==== KVX_Selection ====

class KVX_Selection : public virtual KVX_Thingy, public virtual TWEMThingy {
public:
    static constexpr int32_t VertexSelection = 0;
    static constexpr int32_t PolygonSelection = 1;

    // count zero weights of a vertex selection named "New Selection". A negative count is an
    // internal error.
    KVX_Selection(int count, uint32_t ownerMeshID);
    ~KVX_Selection() override;
    KVX_Selection(const KVX_Selection&) = delete;
    KVX_Selection& operator=(const KVX_Selection&) = delete;

    // A stored selection is never read-only, whatever its flag says.
    bool IsReadOnly() const override { return false; }
    // The "selection" block; a parked selection is written and left parked.
    bool SaveToStream_Text(std::FILE* stream, bool enabled) override;
    // Outside LoadFromStream_Text only "data" is taken, held to the selection as it is.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;
    // Reads a "selection" block. Counts, type and form take effect only together with a
    // "data" block that fits them; a block that is refused leaves an empty full selection
    // and a warning naming the file and line. Always true; an error of the Base64 reader
    // (the stream is then lost inside the block) empties and warns too, then goes on.
    bool LoadFromStream_Text(std::FILE* stream) override;
    // DeltaCount x 8 when compressed, else VCount x 4.
    uint64_t GetMemorySize() const override;

    int32_t GetVCount() const { return VCount; }
    int32_t GetSelectionType() const { return SelectionType; }
    // 0 or 1; anything else is an internal error.
    void SetSelectionType(int type);
    bool IsCompressed() const { return Compressed != 0; }
    int32_t GetDeltaCount() const { return DeltaCount; }
    bool IsParked() const { return DeltasVMItem != 0 || WeightsVMItem != 0; }
    uint32_t GetOwnerMeshID() const { return OwnerMeshID; }
    void SetOwnerMeshID(uint32_t id) { OwnerMeshID = id; }

    // ==== parking ====
    // Hands the arrays that are in memory to the store (the label is for the reader only).
    void EndUsing(const char* label);
    void StoreInVM();
    // Brings parked arrays back.
    void BeginUsing(const char* label);
    // As BeginUsing; an array still parked afterwards is an internal error naming label.
    void RetrieveFromVM(const char* label);

    // ==== weights (each brings parked arrays back; none parks them again) ====
    // Turns the delta list into the full form.
    void Expand();
    // 0 for an empty selection; an index outside [0, VCount) is an internal error.
    float GetVSelect(int i);
    void SetVSelect(int i, float w);
    // The full-form weights, VCount of them; null for an empty selection.
    float* GetWeights();
    // Takes the source's weights (as many as this selection has; missing ones become 0) and
    // records the source as copied-from. Name, type and count stay; both end expanded. Null
    // is an internal error.
    void Copy(KVX_Selection* source);
    // Keeps the first min(VCount, n) weights, adds zeros; a parked selection is parked again.
    void SetVCount(int n);
    // n zero weights of the full form.
    void Reset(int n);

private:
    struct PendingBlock;

    void FreeArrays();
    void MakeEmpty();
    // The staged block becomes the selection's content and is parked.
    void StartPending();
    void CommitPending(std::FILE* stream);
    // Keeps the first reason; position is where the offending key's line ends.
    void RefusePending(std::FILE* stream, long position, const char* format, ...) TWEM_PRINTF(4, 5);
    void ReportRefusal();
    void ReadDataBlock(std::FILE* stream);

    uint8_t Compressed = 0;
    uint32_t DeltasVMItem = 0;
    uint32_t WeightsVMItem = 0;
    int32_t SelectionType = VertexSelection;
    uint32_t OwnerMeshID = 0;
    float* Weights = nullptr;              // MemAlloc block of VCount floats
    KVX_SelectionDelta* Deltas = nullptr;  // MemAlloc block of DeltaCount records
    int32_t VCount = 0;
    int32_t DeltaCount = 0;

    // While a block is read: what its keys said so far, and the data staged for them.
    std::unique_ptr<PendingBlock> Pending;
};

// ==== the live selection of a polygon mesh ====
// Storing the live selection and the weld map are the scene mesh's (KVX_Mesh).

// Writes selection into the mesh's live selection, skipping hidden and locked elements:
// with add the stored weight is added (clamped to [0, 1]), else it replaces the live one
// (polygon values clamped to [0, 1]). A selection whose count does not fit the mesh is
// resized first and stays resized. Answers the selection's type, the selection mode the
// application switches to. Leaves the selection parked; the caller redraws and notifies.
// everyElement: hidden and locked elements are written too (an undo gives back what a
// clearing took from them).
int ApplySelectionToMesh(TWEMPolyMesh& mesh, KVX_Selection& selection, bool add, bool everyElement = false);
