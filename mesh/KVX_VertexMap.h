#pragma once
// Per-element float vectors of a mesh: N floats per vertex, texture vertex or polygon in
// one flat array, element i at values N*i .. N*i + N - 1.
//
// A map owns its array, or borrows one from another owner (subdivision levels share their
// arrays that way); a borrowed array is never freed or moved, and the map may shrink and
// regrow within the borrowed capacity only. An owned array can be parked in the
// virtual-memory store while unused.
//
// Maps have no lock: they are sized on the GUI thread, and workers read and write disjoint
// element ranges while the count stays put.
//
// Text form, at the writer's current depth inside a block the owner opens:
//   Count <tab> n      dim <tab> N      data { Size ... Base64 ... }
// The data are n*N IEEE floats, little-endian. "data" is accepted only when its length
// matches the "Count" read before it, and only then does the count change. A block read
// by LoadFromStream_Text is all or nothing: what it accepts is held aside and taken over
// when the block ends, so a block that raises an error leaves the map as it was.
//
// Map of this file:
//   sizing
//   element access
//   virtual memory
//   bytes and text
#include "mesh/KVX_LayerData.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

// Elements are addressed by int32 indices, so no map holds more.
constexpr size_t MaxVertexMapCount = 0x7FFFFFFF;

template <class T, int N>
class KVX_VertexMap : public KVX_LayerData {
    static_assert(std::is_same_v<T, float> && N >= 1 && N <= 4, "vertex maps hold 1 to 4 floats");

public:
    static constexpr int Dimension = N;
    static constexpr size_t ElementBytes = sizeof(T) * N;

    KVX_VertexMap() = default;
    // An owned array and its parked copy are freed; a borrowed array is left alone.
    ~KVX_VertexMap() override;

    // ==== sizing ====
    // A count above MaxVertexMapCount, or growing a borrowed array past its capacity,
    // raises an error and changes nothing; so does running out of memory (std::bad_alloc).

    // Keeps the first min(count, n) elements. An owned map zero-fills the new ones; a
    // borrowed map only moves its count.
    void Resize(size_t n);
    // As Resize, but an owned map leaves the new elements unwritten: for callers that write
    // every one of them before anything reads them.
    void ResizeUninitialised(size_t n);
    // As Resize without keeping contents: an owned map whose count changes gets n zeroed
    // elements. The same count changes nothing.
    void Reallocate(size_t n);
    // Becomes an exact copy of other (same count, same values).
    void CopyFrom(const KVX_VertexMap& other);

    // Uses other's array without copying it: any owned array is freed first, and the
    // capacity becomes other's count. The lender must outlive every use of this map.
    void BorrowArray(const KVX_VertexMap& other);
    // The same for a raw array of count elements (count * N floats).
    void BorrowArray(T* data, size_t count);

    // ==== element access (null while parked or empty) ====
    size_t GetCount() const { return Count; }
    size_t GetByteCount() const { return Count * ElementBytes; }
    T* GetData() { return Data; }
    const T* GetData() const { return Data; }
    // Just past the last value; null while parked or empty.
    T* GetEnd() { return Data ? Data + Count * N : nullptr; }
    const T* GetEnd() const { return Data ? Data + Count * N : nullptr; }
    // The N values of element i; i below the count.
    T* GetElement(size_t i) { return Data + i * N; }
    const T* GetElement(size_t i) const { return Data + i * N; }

    bool IsExternal() const { return External; }
    // For a borrowed array, how many elements it really has; 0 for an owned one.
    size_t GetExternalCapacity() const { return ExternalCapacity; }

    // ==== virtual memory ====
    // Hands an owned, non-empty array to the virtual-memory store; the count stays and the
    // data read null until it is brought back. Borrowed arrays are never parked.
    void PushToVirtualMemory();
    // Brings a parked array back; nothing when it is in memory. Sizing, copying, borrowing
    // and writing bring it back themselves.
    void PopFromVirtualMemory();
    bool IsPagedOut() const { return VirtualMemoryItem != 0; }

    // ==== bytes and text ====
    // Becomes count elements read from count * N little-endian floats.
    void SetFromBytes(const void* bytes, size_t count);
    // The elements as a Base64 block named name, little-endian.
    void WriteDataBlock(std::FILE* stream, const char* name);

    // "Count", "dim" and "data" at the current depth; none of the engine object's keys.
    void WriteBlock(std::FILE* stream);
    // Handles one key of the map's block; always true. A "Count" outside 0 ..
    // MaxVertexMapCount raises "Invalid data in file: ..." and changes nothing. Called by an
    // owner's reader, an accepted "data" takes effect at once; within LoadFromStream_Text it
    // waits for the end of the block.
    bool ReadBlockKey(std::FILE* stream, const char* key, const char* value);

    bool SaveToStream_Text(std::FILE* stream, bool withBlock) override;
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;
    // Reads one block; a "Count" never carries over into the next block. On an error the
    // map keeps its elements, name and flags.
    bool LoadFromStream_Text(std::FILE* stream) override;

private:
    void CheckCount(size_t n, const char* function) const;
    void ResizeKeeping(size_t n, bool zeroFill, const char* function);
    void FreeOwned();
    // The map owns data (count elements, already in host order) from here on.
    void TakeData(T* data, size_t count);
    void ForgetPendingBlock();

    T* Data = nullptr;              // owned MemAlloc block unless External
    size_t Count = 0;
    uint32_t VirtualMemoryItem = 0; // the parked array, 0 when in memory
    bool External = false;
    size_t ExternalCapacity = 0;
    // The "Count" read in this block, waiting for its "data"; -1 when none.
    int64_t PendingCount = -1;
    // While LoadFromStream_Text runs, the last "data" accepted (a MemAlloc block of
    // StagedCount elements) waits here for the end of the block.
    bool ReadingBlock = false;
    T* StagedData = nullptr;
    size_t StagedCount = 0;
    bool HasStaged = false;
};

extern template class KVX_VertexMap<float, 1>;
extern template class KVX_VertexMap<float, 2>;
extern template class KVX_VertexMap<float, 3>;
extern template class KVX_VertexMap<float, 4>;

class KVX_VertexMap1D : public KVX_VertexMap<float, 1> {};
class KVX_VertexMap2D : public KVX_VertexMap<float, 2> {};
class KVX_VertexMap3D : public KVX_VertexMap<float, 3> {};
