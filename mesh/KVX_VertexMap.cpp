// Map of this file:
//   sizing
//   virtual memory
//   bytes and text
#include "mesh/KVX_VertexMap.h"

#include "foundation/ArrayGrowth.h"
#include "foundation/ErrorReporting.h"
#include "foundation/KeyedText.h"
#include "foundation/MemoryUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

static_assert(std::numeric_limits<float>::is_iec559, "the file format stores IEEE floats");

namespace {

constexpr const char* ExternalGrowthError = "Cannot grow and external array to be larger than the original";


// count floats from little-endian bytes; out and in may be the same block.
void FloatsFromLittleEndian(float* out, const void* in, size_t count)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (out != in) ParallelMemCopy(out, in, count * sizeof(float));
    } else {
        const auto* bytes = static_cast<const unsigned char*>(in);
        for (size_t i = 0; i < count; ++i) {
            unsigned char b[4];
            std::memcpy(b, bytes + 4 * i, 4);
            const uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
            const float f = std::bit_cast<float>(u);
            std::memcpy(out + i, &f, 4);
        }
    }
}

[[maybe_unused]] void FloatsToLittleEndian(unsigned char* out, const float* in, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint32_t u = std::bit_cast<uint32_t>(in[i]);
        for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<unsigned char>(u >> (8 * k));
    }
}

// The whole value must be a decimal count from 0 to MaxVertexMapCount.
size_t ParseCount(const char* value)
{
    std::string text = value ? value : "";
    TrimString(text);
    int64_t n = -1;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (text.empty() || ec != std::errc() || ptr != end || n < 0 || static_cast<uint64_t>(n) > MaxVertexMapCount)
        ThrowError("Invalid data in file: vertex map \"Count\" %s is not a count from 0 to %zu", text.c_str(),
                   MaxVertexMapCount);
    return static_cast<size_t>(n);
}

} // namespace

template <class T, int N>
KVX_VertexMap<T, N>::~KVX_VertexMap()
{
    if (!External) FreeOwned();
    ForgetPendingBlock();
}

template <class T, int N>
void KVX_VertexMap<T, N>::ForgetPendingBlock()
{
    PendingCount = -1;
    MemFree(StagedData);
    StagedData = nullptr;
    StagedCount = 0;
    HasStaged = false;
}

template <class T, int N>
void KVX_VertexMap<T, N>::TakeData(T* data, size_t count)
{
    // A borrowed array is let go, not freed: the map now owns the data it read.
    if (!External) FreeOwned();
    External = false;
    ExternalCapacity = 0;
    VirtualMemoryItem = 0;
    Data = data;
    Count = count;
}

template <class T, int N>
void KVX_VertexMap<T, N>::FreeOwned()
{
    MemFree(Data);
    Data = nullptr;
    VirtualMemoryFree(VirtualMemoryItem);
    VirtualMemoryItem = 0;
}

template <class T, int N>
void KVX_VertexMap<T, N>::CheckCount(size_t n, const char* function) const
{
    if (External && n > ExternalCapacity) ThrowError("%s", ExternalGrowthError);
    if (n > MaxVertexMapCount) ThrowError("Cannot size a vertex map to %zu elements in %s", n, function);
    // A 32-bit size_t cannot hold the bytes of every allowed count.
    if (n > size_t(std::numeric_limits<ptrdiff_t>::max()) / ElementBytes) throw std::bad_alloc();
}

// ==== sizing ====

template <class T, int N>
void KVX_VertexMap<T, N>::Resize(size_t n)
{
    ResizeKeeping(n, true, "KVX_VertexMap::Resize()");
}

template <class T, int N>
void KVX_VertexMap<T, N>::ResizeUninitialised(size_t n)
{
    ResizeKeeping(n, false, "KVX_VertexMap::ResizeUninitialised()");
}

template <class T, int N>
void KVX_VertexMap<T, N>::ResizeKeeping(size_t n, bool zeroFill, const char* function)
{
    PopFromVirtualMemory();
    if (n == Count) return;
    CheckCount(n, function);
    if (External) {
        Count = n;
        return;
    }
    void* block = Data;
    // Very large arrays pass through a temporary file; out of memory keeps the old array.
    // A growth in memory that fails answers false instead of throwing: the count must not
    // move past the array then.
    const bool grown = GrowArrayWithDiskSpill(block, Count * ElementBytes, n * ElementBytes, false);
    Data = static_cast<T*>(block);
    if (!grown) throw std::bad_alloc();
    if (zeroFill && n > Count) ParallelMemSet(Data + Count * N, 0, (n - Count) * ElementBytes);
    Count = n;
}

template <class T, int N>
void KVX_VertexMap<T, N>::Reallocate(size_t n)
{
    PopFromVirtualMemory();
    if (n == Count) return;
    CheckCount(n, "KVX_VertexMap::Reallocate()");
    if (External) {
        Count = n;
        return;
    }
    // Free before allocating, so the old and new arrays are never held at once.
    FreeOwned();
    Count = 0;
    Data = static_cast<T*>(MemAllocOrThrow(n * ElementBytes));
    ParallelMemSet(Data, 0, n * ElementBytes);
    Count = n;
}

template <class T, int N>
void KVX_VertexMap<T, N>::CopyFrom(const KVX_VertexMap& other)
{
    if (&other == this) return;
    if (other.IsPagedOut()) ThrowError("The source map is paged out in KVX_VertexMap::CopyFrom()");
    PopFromVirtualMemory();
    if (Count != other.Count) {
        CheckCount(other.Count, "KVX_VertexMap::CopyFrom()");
        if (!External) {
            FreeOwned();
            Count = 0;
            Data = static_cast<T*>(MemAllocOrThrow(other.Count * ElementBytes));
        }
        Count = other.Count;
    }
    ParallelMemCopy(Data, other.Data, Count * ElementBytes);
}

template <class T, int N>
void KVX_VertexMap<T, N>::BorrowArray(const KVX_VertexMap& other)
{
    if (&other == this) return;
    if (other.IsPagedOut()) ThrowError("The lending map is paged out in KVX_VertexMap::BorrowArray()");
    BorrowArray(other.Data, other.Count);
}

template <class T, int N>
void KVX_VertexMap<T, N>::BorrowArray(T* data, size_t count)
{
    if (count > MaxVertexMapCount) ThrowError("Cannot size a vertex map to %zu elements in KVX_VertexMap::BorrowArray()", count);
    if (!External) FreeOwned();
    External = true;
    Data = data;
    Count = count;
    ExternalCapacity = count;
}

// ==== virtual memory ====

template <class T, int N>
void KVX_VertexMap<T, N>::PushToVirtualMemory()
{
    if (External || !Data || VirtualMemoryItem != 0) return;
    // A store that is not running leaves the array with us (item 0).
    VirtualMemoryStore(Data, Count * ElementBytes, VirtualMemoryItem, "KVX_VertexMap", __LINE__);
}

template <class T, int N>
void KVX_VertexMap<T, N>::PopFromVirtualMemory()
{
    if (VirtualMemoryItem == 0) return;
    T* block = nullptr;
    size_t size = 0;
    VirtualMemoryLoad(block, size, VirtualMemoryItem);
    if (size != Count * ElementBytes) {
        const size_t expected = Count * ElementBytes;
        MemFree(block);
        Data = nullptr;
        Count = 0;
        ThrowError("The paged-out array has %zu bytes instead of %zu in KVX_VertexMap::PopFromVirtualMemory()", size,
                   expected);
    }
    Data = block;
}

// ==== bytes and text ====

template <class T, int N>
void KVX_VertexMap<T, N>::SetFromBytes(const void* bytes, size_t count)
{
    Reallocate(count);
    FloatsFromLittleEndian(Data, bytes, count * N);
}

template <class T, int N>
void KVX_VertexMap<T, N>::WriteDataBlock(std::FILE* stream, const char* name)
{
    PopFromVirtualMemory();
    const size_t bytes = Count * ElementBytes;
    if constexpr (std::endian::native == std::endian::little) {
        WriteBase64Block(stream, Data, static_cast<int64_t>(bytes), name);
    } else {
        std::vector<unsigned char> le(bytes);
        FloatsToLittleEndian(le.data(), Data, Count * N);
        WriteBase64Block(stream, le.data(), static_cast<int64_t>(bytes), name);
    }
}

template <class T, int N>
void KVX_VertexMap<T, N>::WriteBlock(std::FILE* stream)
{
    WriteKeyInt(stream, "Count", static_cast<int64_t>(Count));
    WriteKeyInt(stream, "dim", N);
    WriteDataBlock(stream, "data");
}

template <class T, int N>
bool KVX_VertexMap<T, N>::ReadBlockKey(std::FILE* stream, const char* key, const char* value)
{
    if (std::strcmp(key, "Count") == 0) {
        // Nothing is allocated here: the count only takes effect with data of its length.
        PendingCount = static_cast<int64_t>(ParseCount(value));
        return true;
    }
    if (std::strcmp(key, "dim") == 0) return true;
    if (CompareNoCase(key, "data") != 0) return true;

    // Without a "Count" of its own the data must fit the map as this block has left it.
    const size_t current = HasStaged ? StagedCount : Count;
    const size_t count = PendingCount >= 0 ? static_cast<size_t>(PendingCount) : current;
    PendingCount = -1;
    int64_t byteCount = 0;
    std::unique_ptr<uint8_t, MemFreeDeleter> block(ReadBase64Block(stream, byteCount));
    // In 64 bits: a 32-bit product could wrap onto the length of a short block.
    if (static_cast<uint64_t>(byteCount) != uint64_t(count) * ElementBytes) return true; // keep what we have

    FloatsFromLittleEndian(reinterpret_cast<float*>(block.get()), block.get(), count * N);
    T* data = reinterpret_cast<T*>(block.release());
    if (!ReadingBlock) {
        TakeData(data, count);
        return true;
    }
    MemFree(StagedData);
    StagedData = data;
    StagedCount = count;
    HasStaged = true;
    return true;
}

template <class T, int N>
bool KVX_VertexMap<T, N>::SaveToStream_Text(std::FILE* stream, bool)
{
    WriteBlock(stream);
    return true;
}

template <class T, int N>
bool KVX_VertexMap<T, N>::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    return ReadBlockKey(stream, key, value);
}

template <class T, int N>
bool KVX_VertexMap<T, N>::LoadFromStream_Text(std::FILE* stream)
{
    struct Scope {
        KVX_VertexMap* Map;
        ~Scope()
        {
            Map->ForgetPendingBlock();
            Map->ReadingBlock = false;
        }
    } scope{this};
    ForgetPendingBlock();
    ReadingBlock = true;
    // The base reader sets these as it meets them; an error must not leave them half read.
    const std::string name = GetName();
    const bool readOnly = IsReadOnly();
    const bool current = IsCurrent();
    bool result = false;
    try {
        result = KVX_Thingy::LoadFromStream_Text(stream);
    } catch (...) {
        TWEMThingy::SetName("%s", name.c_str());
        SetReadOnly(readOnly);
        SetCurrent(current);
        throw;
    }
    if (HasStaged) {
        TakeData(StagedData, StagedCount);
        StagedData = nullptr;
    }
    return result;
}

template class KVX_VertexMap<float, 1>;
template class KVX_VertexMap<float, 2>;
template class KVX_VertexMap<float, 3>;
template class KVX_VertexMap<float, 4>;
