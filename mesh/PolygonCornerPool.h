#pragma once
// Corner arrays of polygons come from fixed-size pools, one per corner count (0 to 999),
// instead of one heap call each: a pool hands out blocks of n corners from large chunks
// and takes them back on a free stack. Pools are used on the GUI thread only and take no
// lock; worker threads read corner arrays but never allocate or release them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

// One corner of a polygon: the vertex and the texture vertex (-1 for none).
struct TWEMPolygonCorner {
    int32_t Vertex;
    int32_t TVertex;
};
static_assert(sizeof(TWEMPolygonCorner) == 8, "corner blocks are n x 8 bytes");

// One chunk of a pool: BlockCount blocks of BlockSize bytes in one data block, the free
// blocks as a stack, and a mark per block that tells whether it is handed out. The stack
// costs no memory of its own: blocks never handed out are taken in index order from a
// cursor, and a released block holds the index of the one released before it, so blocks
// come back in the order a stack of indices would give them.
class PolygonCornerChunk {
public:
    PolygonCornerChunk(int32_t blockCount, size_t blockSize);
    ~PolygonCornerChunk();
    PolygonCornerChunk(const PolygonCornerChunk&) = delete;
    PolygonCornerChunk& operator=(const PolygonCornerChunk&) = delete;

    int32_t GetBlockCount() const { return BlockCount; }
    size_t GetBlockSize() const { return BlockSize; }
    int32_t GetFreeCount() const { return FreeTop; }
    const unsigned char* GetData() const { return Data; }
    size_t GetByteLength() const { return static_cast<size_t>(BlockCount) * BlockSize; }
    bool IsAllocated(int32_t index) const;

    // The next free block (index 0 first on a new chunk); null when the chunk is full.
    TWEMPolygonCorner* Pop();
    // False when the index lies outside the chunk or the block is not handed out.
    bool Push(int32_t index);

private:
    int32_t NextLink(int32_t index) const;
    void SetNextLink(int32_t index, int32_t next);

    int32_t BlockCount;
    size_t BlockSize;
    unsigned char* Data = nullptr;
    int32_t FreeTop = 0;           // free blocks
    int32_t Untouched = 0;         // blocks from here on were never handed out
    int32_t ReleasedTop = -1;      // the last released block still free; -1 for none
    int32_t* Links = nullptr;      // the links of blocks too small to hold one; else null
    uint64_t* Allocated = nullptr; // one bit per block
};

class PolygonCornerPool {
public:
    static constexpr int32_t MaxCorners = 999;

    // Blocks of cornerCount corners; cornerCount must lie in 0..MaxCorners.
    explicit PolygonCornerPool(int32_t cornerCount);
    ~PolygonCornerPool();
    PolygonCornerPool(const PolygonCornerPool&) = delete;
    PolygonCornerPool& operator=(const PolygonCornerPool&) = delete;

    // 10 for 0 to 2 corners, 10000 for 3 and 4, 1000 for 5 to 8, 10 above.
    static int32_t BlocksPerChunkFor(int32_t cornerCount);

    // One free block, uninitialised; null for the pool of 0 corners. Throws
    // std::bad_alloc when a new chunk cannot be had.
    TWEMPolygonCorner* Allocate();
    // Takes a block back and nulls the pointer. False, with nothing changed, for null,
    // for an address that is not the start of a block of this pool, and for a block that
    // is not handed out (a second release of the same block).
    bool Release(TWEMPolygonCorner*& block);
    // Frees every chunk whose blocks are all free and chooses the current chunk anew.
    void Compact();

    int32_t GetBlocksPerChunk() const { return BlocksPerChunk; }
    size_t GetBlockSize() const { return BlockSize; }
    size_t GetChunkCount() const { return Chunks.size(); }
    // Chunks in address order; null past the end.
    const PolygonCornerChunk* GetChunk(size_t i) const;
    const PolygonCornerChunk* GetCurrentChunk() const { return Current; }

private:
    void AddChunk();
    // The chunk with the most free blocks, the earliest in address order on a tie.
    void ChooseCurrentChunk();

    int32_t CornerCount;
    int32_t BlocksPerChunk;
    size_t BlockSize;
    PolygonCornerChunk* Current = nullptr;
    // Keyed by the start address of each chunk's data.
    std::map<uintptr_t, std::unique_ptr<PolygonCornerChunk>> Chunks;
};

// The process-wide pool for a corner count; null outside 0..PolygonCornerPool::MaxCorners.
PolygonCornerPool* GetPolygonCornerPool(int32_t cornerCount);
// Compact on every pool of the process-wide table.
void CompactPolygonCornerPools();
