// Map of this file:
//   chunk
//   pool
//   process-wide table
#include "mesh/PolygonCornerPool.h"

#include "foundation/MemoryUtils.h"

#include <array>
#include <cstring>
#include <iterator>
#include <new>

// ==== chunk ====

PolygonCornerChunk::PolygonCornerChunk(int32_t blockCount, size_t blockSize)
    : BlockCount(blockCount), BlockSize(blockSize)
{
    const size_t count = static_cast<size_t>(blockCount);
    // One mark bit per block, rounded up to whole 64-bit words: 10 blocks take 1 word, 10000 take
    // 157.
    const size_t words = (count + 63) / 64;
    Data = static_cast<unsigned char*>(MemAlloc(count * blockSize));
    Allocated = static_cast<uint64_t*>(MemAlloc(words * sizeof(uint64_t)));
    if (blockSize < sizeof(int32_t)) Links = static_cast<int32_t*>(MemAlloc(count * sizeof(int32_t)));
    // A constructor that throws never reaches its destructor, so whatever was obtained is given
    // back here. A null Data counts as failure only when bytes were asked for.
    if ((!Data && count * blockSize > 0) || !Allocated || (blockSize < sizeof(int32_t) && !Links)) {
        MemFree(Data);
        MemFree(Allocated);
        MemFree(Links);
        throw std::bad_alloc();
    }
    // Only the marks need clearing. Links stay unwritten, because a block's link is read only
    // after Push has set it.
    FreeTop = blockCount;
    for (size_t w = 0; w < words; ++w) Allocated[w] = 0;
}

PolygonCornerChunk::~PolygonCornerChunk()
{
    MemFree(Data);
    MemFree(Links);
    MemFree(Allocated);
}

bool PolygonCornerChunk::IsAllocated(int32_t index) const
{
    if (index < 0 || index >= BlockCount) return false;
    // Index 70 is bit 6 of word 1.
    return (Allocated[index >> 6] >> (index & 63)) & 1u;
}

int32_t PolygonCornerChunk::NextLink(int32_t index) const
{
    if (Links) return Links[index];
    int32_t next;
    std::memcpy(&next, Data + BlockSize * static_cast<size_t>(index), sizeof(next));
    return next;
}

void PolygonCornerChunk::SetNextLink(int32_t index, int32_t next)
{
    // Without Links, the link overwrites the first four bytes of the block, so a corner array's
    // contents do not survive its release.
    if (Links)
        Links[index] = next;
    else
        std::memcpy(Data + BlockSize * static_cast<size_t>(index), &next, sizeof(next));
}

TWEMPolygonCorner* PolygonCornerChunk::Pop()
{
    // FreeTop counts the released chain plus the blocks from Untouched on, so when it is above
    // zero and the chain is empty, Untouched is still below BlockCount.
    if (FreeTop == 0) return nullptr;
    int32_t index;
    if (ReleasedTop >= 0) {
        index = ReleasedTop;
        // The link must be read before the block goes out, since the caller writes its corners
        // over it.
        ReleasedTop = NextLink(index);
    } else {
        index = Untouched++;
    }
    --FreeTop;
    Allocated[index >> 6] |= uint64_t{1} << (index & 63);
    return reinterpret_cast<TWEMPolygonCorner*>(Data + BlockSize * static_cast<size_t>(index));
}

bool PolygonCornerChunk::Push(int32_t index)
{
    // The mark guards the stack: a block pushed twice would later be handed out twice.
    if (!IsAllocated(index) || FreeTop >= BlockCount) return false;
    Allocated[index >> 6] &= ~(uint64_t{1} << (index & 63));
    // Pushing 3 and then 5 on an empty chain links 5 to 3 and 3 to -1, so Pop gives 5, then 3,
    // then untouched blocks.
    SetNextLink(index, ReleasedTop);
    ReleasedTop = index;
    ++FreeTop;
    return true;
}

// ==== pool ====

int32_t PolygonCornerPool::BlocksPerChunkFor(int32_t cornerCount)
{
    if (cornerCount < 3) return 10;
    if (cornerCount <= 4) return 10000;
    if (cornerCount <= 8) return 1000;
    return 10;
}

PolygonCornerPool::PolygonCornerPool(int32_t cornerCount)
    : CornerCount(cornerCount < 0 ? 0 : (cornerCount > MaxCorners ? MaxCorners : cornerCount)),
      BlocksPerChunk(BlocksPerChunkFor(CornerCount)),
      BlockSize(static_cast<size_t>(CornerCount) * sizeof(TWEMPolygonCorner))
{
}

PolygonCornerPool::~PolygonCornerPool() = default;

const PolygonCornerChunk* PolygonCornerPool::GetChunk(size_t i) const
{
    if (i >= Chunks.size()) return nullptr;
    auto it = Chunks.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(i));
    return it->second.get();
}

void PolygonCornerPool::AddChunk()
{
    auto chunk = std::make_unique<PolygonCornerChunk>(BlocksPerChunk, BlockSize);
    PolygonCornerChunk* raw = chunk.get();
    // The key is the address of the data, not of the chunk object, because Release searches by
    // block address.
    Chunks.emplace(reinterpret_cast<uintptr_t>(raw->GetData()), std::move(chunk));
    Current = raw;
}

void PolygonCornerPool::ChooseCurrentChunk()
{
    Current = nullptr;
    // The strict comparison keeps the earliest chunk on a tie. If all are full, a full one is
    // chosen, and Allocate finds its Pop null.
    for (auto& entry : Chunks)
        if (!Current || entry.second->GetFreeCount() > Current->GetFreeCount()) Current = entry.second.get();
}

TWEMPolygonCorner* PolygonCornerPool::Allocate()
{
    if (BlockSize == 0) return nullptr;
    // Current is null before the first allocation and after a Compact that freed every chunk.
    if (!Current) AddChunk();
    TWEMPolygonCorner* block = Current->Pop();
    if (!block) {
        AddChunk();
        block = Current->Pop();
    }
    // Choosing as soon as the chunk fills limits the walk over all chunks to that moment, rather
    // than every call.
    if (Current->GetFreeCount() == 0) ChooseCurrentChunk();
    return block;
}

bool PolygonCornerPool::Release(TWEMPolygonCorner*& block)
{
    // The pool of 0 corners never gets a chunk, so it leaves here, before the division by
    // BlockSize.
    if (!block || Chunks.empty()) return false;
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    // The chunk before the first one starting beyond the address is the only one that can hold it.
    // With 24-byte blocks and data at 5000, address 5048 gives offset 48, block 2; 5050 leaves
    // remainder 2 and is refused.
    auto it = Chunks.upper_bound(address);
    if (it == Chunks.begin()) return false;
    --it;
    PolygonCornerChunk& chunk = *it->second;
    const uintptr_t offset = address - it->first;
    if (offset >= chunk.GetByteLength() || offset % BlockSize != 0) return false;
    if (!chunk.Push(static_cast<int32_t>(offset / BlockSize))) return false;
    block = nullptr;
    return true;
}

void PolygonCornerPool::Compact()
{
    for (auto it = Chunks.begin(); it != Chunks.end();) {
        if (it->second->GetFreeCount() == it->second->GetBlockCount())
            it = Chunks.erase(it);
        else
            ++it;
    }
    // Current may point to a chunk just erased, so it must be chosen again before any other use.
    ChooseCurrentChunk();
}

// ==== process-wide table ====

namespace {

using PoolTable = std::array<PolygonCornerPool*, PolygonCornerPool::MaxCorners + 1>;

// Made on first use and kept for the whole process: meshes may outlive static destruction.
PoolTable& Pools()
{
    static PoolTable* table = [] {
        auto* t = new PoolTable;
        // The index in the table is the corner count itself. A new pool holds no chunk, so unused
        // counts cost little.
        for (int32_t n = 0; n <= PolygonCornerPool::MaxCorners; ++n) (*t)[static_cast<size_t>(n)] = new PolygonCornerPool(n);
        return t;
    }();
    return *table;
}

} // namespace

PolygonCornerPool* GetPolygonCornerPool(int32_t cornerCount)
{
    if (cornerCount < 0 || cornerCount > PolygonCornerPool::MaxCorners) return nullptr;
    return Pools()[static_cast<size_t>(cornerCount)];
}

void CompactPolygonCornerPools()
{
    for (PolygonCornerPool* pool : Pools()) pool->Compact();
}
