/*
 * Holds one block of float or byte pixels and keeps its address, dimensions, type and byte count
 * in step. SetSize and SetType each pass the value they leave alone to SetSizeAndType, where the
 * block is replaced. The typed accessors compare Type before casting and restart LastUse, while
 * resizing and Clear leave that stopwatch alone.
 */
#include "foundation/KVX_DepthBuffer.h"

#include <cstdint>
#include <limits>
#include <new>

#include "foundation/ErrorReporting.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMThreadCruncher.h"

namespace {

bool IsKnownType(int32_t type)
{
    return type == KVX_DepthBuffer::TypeFloat || type == KVX_DepthBuffer::TypeByte;
}

size_t BytesPerPixel(int32_t type)
{
    return type == KVX_DepthBuffer::TypeFloat ? sizeof(float) : 1;
}

} // namespace

KVX_DepthBuffer::KVX_DepthBuffer()
{
    LastUse.Reset();
}

KVX_DepthBuffer::~KVX_DepthBuffer()
{
    MemFree(Data);
}

float* KVX_DepthBuffer::GetData()
{
    if (Type != TypeFloat) ThrowError("Wrong type in KVX_DepthBuffer::GetData()");
    LastUse.Start();
    return static_cast<float*>(Data);
}

float* KVX_DepthBuffer::GetDataFloat()
{
    if (Type != TypeFloat) ThrowError("Wrong type in KVX_DepthBuffer::GetDataFloat()");
    LastUse.Start();
    return static_cast<float*>(Data);
}

unsigned char* KVX_DepthBuffer::GetDataUC()
{
    if (Type != TypeByte) ThrowError("Wrong type in KVX_DepthBuffer::GetDataUC()");
    LastUse.Start();
    return static_cast<unsigned char*>(Data);
}

void KVX_DepthBuffer::SetSizeAndType(size_t width, size_t height, int32_t type)
{
    if (width == Width && height == Height && type == Type) return;

    // Refuse before touching anything, so a bad call leaves a usable buffer behind.
    if (!IsKnownType(type)) ThrowError("Unknown depth buffer type");
    // Pixels are addressed with 32-bit coordinates, and the byte count must fit in memory.
    constexpr uint64_t maxSide = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    // The product is built in 64 bits whatever the width of size_t: 1920 x 1080 floats make
    // 2073600 pixels, then 8294400 bytes.
    uint64_t bytes = 0;
    if (width > maxSide || height > maxSide ||
        __builtin_mul_overflow(static_cast<uint64_t>(width), static_cast<uint64_t>(height), &bytes) ||
        __builtin_mul_overflow(bytes, static_cast<uint64_t>(BytesPerPixel(type)), &bytes) ||
        bytes > std::numeric_limits<size_t>::max())
        ThrowError("Size out of range in KVX_DepthBuffer::SetSizeAndType()");

    // The old block goes first: painting buffers are large and the contents go anyway.
    MemFree(Data);
    // Nulled before the allocation, so that when it fails the destructor does not free the old
    // block a second time.
    Data = nullptr;
    void* block = MemAlloc(static_cast<size_t>(bytes));
    if (bytes != 0 && !block) {
        // With the size at 0 x 0, asking again for the same non-empty size gets past the early
        // return and tries the allocation anew.
        Width = 0;
        Height = 0;
        ByteSize = 0;
        throw std::bad_alloc();
    }
    Data = block;
    Width = width;
    Height = height;
    Type = type;
    ByteSize = static_cast<size_t>(bytes);
}

void KVX_DepthBuffer::SetSize(size_t width, size_t height)
{
    SetSizeAndType(width, height, Type);
}

void KVX_DepthBuffer::SetType(int32_t type)
{
    SetSizeAndType(Width, Height, type);
}

void KVX_DepthBuffer::Clear()
{
    if (!IsKnownType(Type)) ThrowError("Unknown depth buffer type");
    // An all-zero float is 0.0f, so one byte fill serves both types.
    if (Data) ParallelMemSet(Data, 0, ByteSize);
}
