#pragma once
// A typed per-pixel buffer of a render target: one float or one byte per pixel, rows one
// after the other. Every size or type change discards the contents.
#include <cstddef>
#include <cstdint>

#include "foundation/KVX_Thingy.h"
#include "foundation/TWEMStopwatch.h"

class KVX_DepthBuffer : public virtual KVX_Thingy {
public:
    static constexpr int32_t TypeFloat = 0; // one 4-byte float per pixel
    static constexpr int32_t TypeByte = 1;  // one unsigned byte per pixel

    KVX_DepthBuffer();
    ~KVX_DepthBuffer() override;

    // Each accessor checks the type it hands out and restarts LastUse.
    float* GetData();
    float* GetDataFloat();
    unsigned char* GetDataUC();

    // Same size and type keeps the contents. A bad type or a size that does not fit is
    // refused before anything changes; the new block is uninitialised (null when empty).
    void SetSizeAndType(size_t width, size_t height, int32_t type);
    void SetSize(size_t width, size_t height);
    void SetType(int32_t type);
    // Sets every byte to 0.
    void Clear();

    size_t GetWidth() const { return Width; }
    size_t GetHeight() const { return Height; }
    int32_t GetType() const { return Type; }
    size_t GetByteSize() const { return ByteSize; }
    // When a data accessor was last called; owners free buffers that sit idle.
    const TWEMStopwatch& GetLastUse() const { return LastUse; }

private:
    void* Data = nullptr;
    size_t Width = 0;
    size_t Height = 0;
    int32_t Type = TypeFloat;
    size_t ByteSize = 0;
    TWEMStopwatch LastUse;
};
