#pragma once
// One morph target of one mesh: an x, y, z offset for every vertex, a strength and a
// strength range. The mesh adds offset x strength of each of its morphs to its base
// vertices; tools write into its current morph.
//
// The offsets exist in two forms. The full form holds one offset per vertex (Offsets).
// The compressed form holds only the affected vertices as a delta list; figure imports
// and projects that stored it so produce it, and anything that needs random access
// expands it. Nothing turns a full morph back into a delta list.
//
// Either array can be parked in the virtual-memory store while the morph is not in use;
// users pin it with BeginUsing and release it with EndUsing.
//
// Text form, the block "morph" <tab> name:
//   base keys, vcount, DeltaCount, Strength, MinStrength, MaxStrength, Compressed, data
// data holds DeltaCount x 16 bytes (compressed: int32 index, float x, y, z) or vcount x 12
// bytes (full: float x, y, z), little-endian. A block's counts and form take effect only
// with a data block that fits them: every length is compared in 64 bits, every delta must
// name a vertex below vcount and every number must be finite. A block that fails any of
// this leaves the morph empty and in the full form, and says so with a warning naming
// the file and the line. A strength that is not finite is passed over with such a warning;
// Base64 text that cannot be decoded empties the morph with that warning and then raises
// "Invalid data in file".
//
// Map of this file:
//   queries
//   delta access
//   full form
//   editing
//   paging
//   text block
#include "foundation/KVX_Thingy.h"
#include "mesh/KVX_VertexMap.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// One record of the delta list; the same 16 bytes in files, little-endian.
struct KVX_MorphDelta {
    int32_t Index;
    float Delta[3];
};
static_assert(sizeof(KVX_MorphDelta) == 16, "a delta record is 16 bytes");

class KVX_Morph : public virtual KVX_Thingy, public virtual TWEMThingy {
public:
    static constexpr size_t DeltaBytes = 16;
    static constexpr size_t OffsetBytes = 12;

    // vcount zero offsets in the full form, strength 1 in [0, 1]. A negative count is 0.
    explicit KVX_Morph(int vcount = 0, uint32_t ownerMeshID = 0);
    ~KVX_Morph() override;

    // ==== queries ====
    int GetVCount() const { return VCount; }
    bool IsCompressed() const { return Compressed != 0; }
    int GetDeltaCount() const { return DeltaCount; }
    uint32_t GetOwnerMeshID() const { return OwnerMeshID; }
    void SetOwnerMeshID(uint32_t id) { OwnerMeshID = id; }
    // Either array parked in the virtual-memory store.
    bool IsParked() const { return DeltasVMItem != 0 || Offsets.IsPagedOut(); }
    // Bytes of the offsets: DeltaCount x 16 compressed, VCount x 12 full.
    uint64_t GetMemorySize() const override;

    // ==== delta access (brings parked arrays back) ====
    // Record i of the delta list; null without a list or for i outside it.
    KVX_MorphDelta* GetDelta(int i);
    // Iteration: the records of the delta list in list order (a record naming a vertex
    // outside [0, VCount) is passed over), or every vertex of the full form in index
    // order, zero offsets included. xyz points into the morph, so
    // callers may write through it. False at the end and for a morph without vertices.
    bool GetFirstDelta(int& index, float*& xyz);
    // Relies on GetFirstDelta having brought the arrays back.
    bool GetNextDelta(int& index, float*& xyz);

    // ==== full form ====
    // Turns the delta list into offsets; nothing in the full form. Deltas naming a vertex
    // outside [0, VCount) are dropped.
    void Expand();
    // VCount x 3 floats after expanding; null for a morph without vertices. A parked
    // morph is an internal error here: the mesh keeps its current morph in memory.
    float* GetPointerToExpandedArray();
    KVX_VertexMap3D& GetVertices();
    // The three floats of vertex i, after expanding; i outside [0, VCount) is an error.
    float* GetVertex(int i);

    // ==== editing ====
    // Brings the arrays back; a full morph gets DeltaCount 0. Never changes the form.
    void Compress();
    // Keeps the first min(VCount, n) offsets, new ones are zero; the form stays.
    void SetVCount(int n);
    // All offsets zero; the form stays.
    void Clear();
    // Adds other's offsets to this morph's (expanding this one); with a different vertex
    // count nothing is added. Both morphs must be in memory.
    void Add(const KVX_Morph& other);
    // Becomes equal to other in offsets and vertex count (in the full form), and records
    // other's id as the copied-from id; name, strengths and flags stay.
    void CopyFrom(const KVX_Morph& other);
    // An empty compressed morph of n zeroed records for the caller to fill through GetDelta.
    void AllocateDeltas(int n);
    // Keeps the first max(n, 0) records when that is fewer than there are.
    void TruncateDeltas(int n);
    // The compressed form over max(vcount, 0) vertices holding a copy of the n records;
    // no full array is made, however many vertices there are.
    void SetDeltas(int vcount, const KVX_MorphDelta* records, int n);
    // Brackets the mesh's application of its weld map to the morph.
    void BeginEdit() { InEdit = 1; }
    void EndEdit();
    bool IsNotInEdit() const { return InEdit == 0; }

    // ==== paging (label names the caller) ====
    // Parks both arrays; the tool-text line says so.
    void StoreInVM(const char* label);
    void EndUsing(const char* label) { StoreInVM(label); }
    // Brings parked arrays back.
    void BeginUsing(const char* label);
    // As BeginUsing; an array still parked afterwards is an error naming the label.
    void RetrieveFromVM(const char* label);

    // ==== text block ====
    bool SaveToStream_Text(std::FILE* stream, bool enabled) override;
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;
    // One "morph" block; see the top of this file for what it accepts.
    bool LoadFromStream_Text(std::FILE* stream) override;

    float Strength = 1.0f;
    float MinStrength = 0.0f;
    float MaxStrength = 1.0f;

private:
    // What the block being read has announced so far; it takes effect with its data.
    // A value not given leaves the morph's own in force.
    struct PendingBlock {
        int64_t VCount = 0;
        int64_t DeltaCount = 0;
        bool Compressed = false;
        bool HasVCount = false;
        bool HasDeltaCount = false;
        bool HasCompressed = false;
        bool Announced = false; // vcount, DeltaCount or Compressed given since the last data
        bool DataSeen = false;
    };

    // The first usable record at or after Cursor.
    bool DeltaFromCursor(int& index, float*& xyz);
    void ReadData(std::FILE* stream);
    // Leaves the morph empty and full, and warns with the file and the line of position.
    void Refuse(std::FILE* stream, int64_t position, const char* reason);
    void MakeEmpty();
    void FreeDeltas();
    void RetrieveIfParked(const char* label);
    void WriteDeltaData(std::FILE* stream);

    KVX_MorphDelta* Deltas = nullptr; // MemAlloc block of DeltaCount records, owned
    KVX_VertexMap3D Offsets;
    uint32_t DeltasVMItem = 0;
    unsigned char InEdit = 0;
    uint32_t OwnerMeshID = 0;
    unsigned char Compressed = 0;
    int32_t VCount = 0;
    int32_t DeltaCount = 0;
    int32_t Cursor = 0;
    PendingBlock Pending;
};

// destination[k] += source[k] and destination[k] -= source[k] for k in [0, count), split
// over the thread pool. The arrays must not overlap unless they are the same.
void AddFloatArray(float* destination, const float* source, size_t count);
void SubtractFloatArray(float* destination, const float* source, size_t count);

// The strength keys of a "morph" block, morph or union: "Strength", "MinStrength" and
// "MaxStrength" (case kept) set the matching value. A value that is not a finite number is
// passed over with a warning naming the morph, the file and the line. False for other keys.
bool ReadStrengthKey(std::FILE* stream, const char* morphName, const char* key, const char* value, float& strength,
                     float& minStrength, float& maxStrength);
