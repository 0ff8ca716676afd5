// The image map: pixels, paging, resizing, colour depth, files and RGBA edges.
//
// Map of this file:
//   helpers            sizes, allocation, the lock of two images
//   colour depth kernels
//   life               construction, destruction, the buffer swap
//   access and size    GetPixels, SetSize, SetPixels, Resample, marking
//   fills and colours  Fill, FillWithPixel, InvertColors, TintRGB
//   copies             CopyPixelsFrom, ResampleFrom, ResizeImageClosest
//   colour depth       SetColorDepth and its six conversions
//   files              LoadFromFile, LoadGreyscale, SaveToFile
//   paging             PushPixelsToVirtualMemory, PopPixelsFromVirtualMemory
//   scaled copies
//   RGBA edges         BleedColorsIntoTransparency, BlurAlpha
#include "materials/TWEMImageMap.h"

#include "foundation/ErrorReporting.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

// ==== helpers ====

bool IsPixelDepth(int32_t depth) { return depth == 1 || depth == 3 || depth == 4; }

// Heap bytes must never reach a saved file, so new buffers start black.
unsigned char* AllocateZeroed(size_t bytes)
{
    unsigned char* buffer = MemAllocBytes(bytes);
    ParallelMemSet(buffer, 0, bytes);
    return buffer;
}

using OwnedBuffer = std::unique_ptr<unsigned char, MemFreeDeleter>;

// Runs body(firstRow, endRow) over [0, rows) on the pool.
template <class Body>
void ForRows(int32_t rows, Body&& body)
{
    // Zero or fewer rows never reach the pool. The ranges may run at the same time, so a body may
    // write only inside its own rows.
    if (rows > 0) GetThreadCruncher().ParallelFor(rows, body);
}

// Both locks in one order (by address), so two threads copying between the same two
// images in opposite directions cannot deadlock.
class TwoImageLock {
public:
    // std::less orders even unrelated pointers, which a plain < does not promise. Second is then
    // whichever lock First did not take.
    TwoImageLock(TWEMRecursiveLock& a, TWEMRecursiveLock& b)
        : First(std::less<const void*>()(&a, &b) ? a : b), Second(&First.get() == &a ? b : a),
          A(First.get()), B(Second.get())
    {
    }

private:
    // The declaration order matters: members are initialised in it, so both references are set
    // before A locks the first and B the second. Destruction releases them in reverse.
    std::reference_wrapper<TWEMRecursiveLock> First, Second;
    TWEMRecursiveLockScope A, B;
};

// Truncates rather than rounds: 0.5 gives 127.5 and so 127. The clamps come before the cast
// because converting a float outside the target's range is undefined.
unsigned char ColourByte(float c)
{
    const float v = c * 255.0f;
    if (!(v > 0.0f)) return 0;   // negative and NaN
    if (v >= 255.0f) return 255;
    return static_cast<unsigned char>(v);
}

// Depths 0 and 2 pass here, so code that handles only 1, 3 and 4 has to test with IsPixelDepth
// itself.
void CheckSize(const char* function, int32_t width, int32_t height, int32_t depth)
{
    if (width < 0 || height < 0 || depth < 0 || depth > 4)
        ThrowError("Invalid size %d x %d x %d in %s", width, height, depth, function);
}

// ==== colour depth kernels ====

// Converts count pixels from one depth to another (both 1, 3 or 4, different).
void ConvertPixels(unsigned char* out, int32_t to, const unsigned char* in, int32_t from, size_t count)
{
    // The order of the tests settles the cases: as the depths differ, from 1 leaves 3 or 4 as
    // target, to 1 leaves 3 or 4 as source, and from 3 then leaves only 4. The average truncates:
    // (10, 20, 31) sums to 61 and gives 20.
    if (from == 1) {
        // grey g -> (g, g, g[, 255])
        for (size_t i = 0; i < count; ++i, out += to) {
            out[0] = out[1] = out[2] = in[i];
            if (to == 4) out[3] = 255;
        }
    } else if (to == 1) {
        // (R, G, B[, A]) -> (R + G + B) / 3, as a greyscale load computes it
        for (size_t i = 0; i < count; ++i, in += from)
            out[i] = static_cast<unsigned char>((unsigned(in[0]) + in[1] + in[2]) / 3);
    } else if (from == 3) {
        // RGB -> RGBA, opaque
        for (size_t i = 0; i < count; ++i, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
        }
    } else {
        // RGBA -> RGB, alpha dropped
        for (size_t i = 0; i < count; ++i, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
}

// Every pixel of a width x height image becomes pixel (depth bytes).
void FillRows(unsigned char* p, int32_t width, int32_t height, int32_t depth, const unsigned char* pixel)
{
    // Widened before multiplying, so that the row offsets below cannot overflow 32 bits on large
    // images.
    const size_t rowBytes = size_t(width) * size_t(depth);
    ForRows(height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            unsigned char* out = p + size_t(y) * rowBytes;
            for (int32_t x = 0; x < width; ++x, out += depth) std::memcpy(out, pixel, size_t(depth));
        }
    });
}

// With D known at compile time each memcpy has a fixed small size. The offsets are in bytes,
// already multiplied by the depth.
template <int D>
void CopyColumns(unsigned char* out, const unsigned char* row, const size_t* offsets, int32_t count)
{
    for (int32_t i = 0; i < count; ++i, out += D) std::memcpy(out, row + offsets[i], D);
}

} // namespace

// ==== life ====

TWEMImageMap::TWEMImageMap() : ScaledCopies(std::make_unique<WEMList<TWEMImageMap*>>()) {}

TWEMImageMap::~TWEMImageMap()
{
    // Waited for before the lock is taken, so a thread that needs the lock before it can unpin
    // still gets through. Nothing may be freed while a pin is held.
    WaitForPins();
    TWEMRecursiveLockScope scope(Lock);
    FreeTextures();
    // The pixels are either in the store or in memory, so both places are released.
    VirtualMemoryFree(VirtualMemoryID);
    VirtualMemoryID = 0;
    MemFree(Pixels);
    Pixels = nullptr;
    MemFree(ReducedPixels);
    ReducedPixels = nullptr;
    ClearScaledCopies();
}

// Zero for an empty size, an exception for one beyond what pointer differences can span. With
// sides of 31 bits and a depth of at most 4 the product stays below 2^64, so the test sees the
// true value.
size_t TWEMImageMap::ByteCount(int32_t width, int32_t height, int32_t bytesPerPixel)
{
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return 0;
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * uint64_t(bytesPerPixel);
    if (bytes > uint64_t(std::numeric_limits<ptrdiff_t>::max())) throw std::bad_alloc();
    return static_cast<size_t>(bytes);
}

// Takes ownership of buffer, frees what the image held and sets the new shape. The buffer may be
// the current Pixels, which then just gets new dimensions. Callers hold Lock.
void TWEMImageMap::ReplaceBuffer(unsigned char* buffer, int32_t width, int32_t height, int32_t bytesPerPixel)
{
    // Only a change that takes the present bytes away has to wait for pin holders. Keeping the
    // same buffer does not.
    if (Pixels != buffer || VirtualMemoryID) WaitForPins();
    VirtualMemoryFree(VirtualMemoryID);
    VirtualMemoryID = 0;
    if (Pixels != buffer) MemFree(Pixels);
    Pixels = buffer;
    // A fill still owed belongs to the earlier shape and is dropped; FillLater therefore sets the
    // flag after this call.
    FillPending = false;
    Width = width;
    Height = height;
    BytesPerPixel = static_cast<int8_t>(bytesPerPixel);
    DetachTextureObject();
}

// Called wherever Pixels gets a new address: buffer swap, pending fill, paging out and paging in.
// A texture object that borrowed the old pointer lets go of it, while one with pixels of its own
// keeps them and is only flagged stale.
void TWEMImageMap::DetachTextureObject()
{
    if (!TextureObject) return;
    TextureObjectStale = true;
    // No GL here (any thread may get here): a first bind before the next GetTextureObject
    // uploads nothing rather than freed memory.
    if (TextureObject->PixelsBorrowed) TextureObject->Pixels = nullptr;
}

// ==== access and size ====

unsigned char* TWEMImageMap::GetPixels()
{
    // The lock is recursive, so methods already holding it can call this. The pointer lasts only
    // until the buffer is replaced or paged out, which is why the methods here keep the lock while
    // they use it.
    TWEMRecursiveLockScope scope(Lock);
    // The two cases exclude each other: only a buffer in memory can be paged out, and an image
    // with a fill pending has none. An empty image has neither and returns null.
    if (VirtualMemoryID) PopPixelsFromVirtualMemory();
    else if (FillPending) MakePendingFill();
    return Pixels;
}

// Records the shape and one pixel without allocating; the first GetPixels call makes the buffer
// through MakePendingFill. An image that is refilled or resized before anyone reads it never pays
// for the memory.
void TWEMImageMap::FillLater(int32_t width, int32_t height, int32_t bytesPerPixel, const unsigned char* pixel)
{
    TWEMRecursiveLockScope scope(Lock);
    CheckSize("TWEMImageMap::FillLater()", width, height, bytesPerPixel);
    const size_t bytes = ByteCount(width, height, bytesPerPixel);
    ReplaceBuffer(nullptr, width, height, bytesPerPixel);
    // Has to follow ReplaceBuffer, which clears the flag. An empty size has nothing to fill, so it
    // stays unset.
    FillPending = bytes > 0;
    // Clearing all of it first makes a null pixel mean zero in every channel, alpha included.
    std::memset(PendingFill, 0, sizeof PendingFill);
    if (pixel) std::memcpy(PendingFill, pixel, size_t(bytesPerPixel));
    MarkChangedNoLock();
    MarkChanged();
}

void TWEMImageMap::MakePendingFill()
{
    const size_t bytes = GetByteCount();
    // Need not be zeroed, since either branch below writes every byte. If the allocation throws,
    // the fill is still pending and the next GetPixels tries again.
    unsigned char* buffer = MemAllocBytes(bytes);
    // Black and white, the usual fills, are one byte repeated.
    if (std::all_of(PendingFill, PendingFill + BytesPerPixel, [this](unsigned char b) { return b == PendingFill[0]; }))
        ParallelMemSet(buffer, PendingFill[0], bytes);
    else
        FillRows(buffer, Width, Height, BytesPerPixel, PendingFill);
    // Nothing to free here: Pixels is null for as long as a fill is pending.
    Pixels = buffer;
    FillPending = false;
    // A texture object made meanwhile holds no buffer yet.
    DetachTextureObject();
}

unsigned char* TWEMImageMap::GetPaintPixels()
{
    // Counted up front, because the caller writes through the pointer after this has returned.
    CountChange();
    return GetPixels();
}

void TWEMImageMap::SetSize(int32_t width, int32_t height, int32_t bytesPerPixel)
{
    TWEMRecursiveLockScope scope(Lock);
    // The same shape keeps its contents; any other shape loses them and starts black.
    if (width == Width && height == Height && bytesPerPixel == BytesPerPixel) return;
    CheckSize("TWEMImageMap::SetSize()", width, height, bytesPerPixel);
    // Computed before anything is freed, so a size that is refused leaves the image as it was.
    const size_t bytes = ByteCount(width, height, bytesPerPixel);
    // The old contents go anyway; freeing them first keeps the peak down.
    ReplaceBuffer(nullptr, 0, 0, bytesPerPixel);
    // The buffer is allocated while the image is 0 x 0, so if that throws the image is left empty
    // rather than with dimensions and no pixels.
    ReplaceBuffer(AllocateZeroed(bytes), width, height, bytesPerPixel);
    MarkChangedNoLock();
    MarkChanged();
}

// With adopt the image takes over buffer; without it the bytes are copied and the caller keeps
// them. A null buffer gives a black image.
void TWEMImageMap::SetPixels(unsigned char* buffer, int32_t width, int32_t height, int32_t bytesPerPixel,
                             bool adopt)
{
    TWEMRecursiveLockScope scope(Lock);
    // The same test as CheckSize, made first because that call throws and an adopted buffer must
    // be freed before it does. The image's own Pixels is spared, as the image keeps it after a
    // refusal.
    if (width < 0 || height < 0 || bytesPerPixel < 0 || bytesPerPixel > 4) {
        if (adopt && buffer != Pixels) MemFree(buffer);
        CheckSize("TWEMImageMap::SetPixels()", width, height, bytesPerPixel);
    }
    const size_t bytes = ByteCount(width, height, bytesPerPixel);
    unsigned char* kept = nullptr;
    if (bytes == 0) {
        // If the buffer is the image's own, it is left for ReplaceBuffer to free.
        if (adopt && buffer != Pixels) MemFree(buffer);
    } else if (adopt && buffer) {
        kept = buffer;
    } else if (buffer) {
        // The copy is complete before ReplaceBuffer frees the old pixels, so buffer may point into
        // them.
        kept = MemAllocBytes(bytes);
        ParallelMemCopy(kept, buffer, bytes);
    } else {
        kept = AllocateZeroed(bytes);
    }
    ReplaceBuffer(kept, width, height, bytesPerPixel);
    MarkChangedNoLock();
    MarkChanged();
}

void TWEMImageMap::Resample(int32_t width, int32_t height, int32_t mode)
{
    TWEMRecursiveLockScope scope(Lock);
    if (width == Width && height == Height) return;
    CheckSize("TWEMImageMap::Resample()", width, height, BytesPerPixel);
    const size_t bytes = ByteCount(width, height, BytesPerPixel);
    // Held by an owner so that it is freed if paging in the source or resizing throws.
    OwnedBuffer buffer(bytes ? MemAllocBytes(bytes) : nullptr);
    const unsigned char* source = GetPixels();
    bool filled = false;
    if (buffer && source) {
        if (mode == 0) filled = ResizeImage(buffer.get(), width, height, source, Width, Height, BytesPerPixel);
        else if (mode == 1)
            filled = ResizeImageNearest(buffer.get(), width, height, source, Width, Height, BytesPerPixel);
    }
    // A mode other than 0 or 1, a missing source or a failed resize gives black, not whatever the
    // heap held.
    if (buffer && !filled) ParallelMemSet(buffer.get(), 0, bytes);
    // Frees the old pixels, so source must not be used after this.
    SetPixels(buffer.release(), width, height, BytesPerPixel, true);
}

void TWEMImageMap::MarkChangedNoLock() { NoteChanged(); }

void TWEMImageMap::MarkChanged()
{
    TWEMRecursiveLockScope scope(Lock);
    NoteChanged();
}

// The rectangle is ignored: the whole image counts as changed.
void TWEMImageMap::MarkRegionChanged(float, float, float, float)
{
    TWEMRecursiveLockScope scope(Lock);
    NoteChanged();
}

// ==== fills and colours ====

void TWEMImageMap::Fill(unsigned char value)
{
    TWEMRecursiveLockScope scope(Lock);
    if (unsigned char* p = GetPixels()) ParallelMemSet(p, value, GetByteCount());
    MarkChanged();
}

// The pixel must hold BytesPerPixel bytes. A null one changes no pixels, but the image is still
// marked.
void TWEMImageMap::FillWithPixel(const unsigned char* pixel)
{
    TWEMRecursiveLockScope scope(Lock);
    unsigned char* p = GetPixels();
    if (p && pixel) FillRows(p, Width, Height, BytesPerPixel, pixel);
    MarkChanged();
}

void TWEMImageMap::FillWithColor(float r, float g, float b)
{
    // Four bytes whatever the depth, so an RGBA image reads no further than the array.
    const unsigned char pixel[4] = {ColourByte(r), ColourByte(g), ColourByte(b), 255};
    // A grey image takes just the first byte, so only r matters there: (1, 0, 0) fills it with
    // 255.
    FillWithPixel(pixel);
}

void TWEMImageMap::InvertColors()
{
    TWEMRecursiveLockScope scope(Lock);
    CountChange();
    unsigned char* p = GetPixels();
    if (!p) return;
    const size_t rowBytes = size_t(Width) * size_t(BytesPerPixel);
    ForRows(Height, [&](int32_t first, int32_t end) {
        unsigned char* q = p + size_t(first) * rowBytes;
        unsigned char* stop = p + size_t(end) * rowBytes;
        // Every byte, alpha included, unlike InvertImageColours: a colour of 200 becomes 55 and an
        // opaque alpha of 255 becomes 0.
        for (; q < stop; ++q) *q = static_cast<unsigned char>(255 - *q);
    });
}

void TWEMImageMap::TintRGB(unsigned char kr, unsigned char kg, unsigned char kb)
{
    TWEMRecursiveLockScope scope(Lock);
    CountChange();
    // Other depths keep their pixels, though the change has been counted by then.
    if (BytesPerPixel != 3) return;
    unsigned char* p = GetPixels();
    if (!p) return;
    // Unsigned int holds the largest product, 255 x 255 = 65025. A value of 200 tinted by 128
    // gives 25600 / 255 = 100.
    const unsigned k[3] = {kr, kg, kb};
    const size_t rowBytes = size_t(Width) * 3;
    ForRows(Height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            unsigned char* q = p + size_t(y) * rowBytes;
            // c x k / 255, truncated (the division table's value)
            for (int32_t x = 0; x < Width; ++x, q += 3)
                for (int c = 0; c < 3; ++c) q[c] = static_cast<unsigned char>(q[c] * k[c] / 255);
        }
    });
}

// ==== copies ====

void TWEMImageMap::CopyPixelsFrom(TWEMImageMap& other)
{
    if (&other == this) return;
    TwoImageLock locks(Lock, other.Lock);
    CountChange();
    const unsigned char* source = other.GetPixels();
    // With equal shapes the bytes are copied into the existing buffer, so its address stays valid
    // and the texture object is not detached.
    if (other.Width == Width && other.Height == Height && other.BytesPerPixel == BytesPerPixel) {
        if (unsigned char* p = GetPixels(); p && source) ParallelMemCopy(p, source, GetByteCount());
        return;
    }
    // The const_cast is harmless: without adopt, SetPixels only reads the buffer.
    SetPixels(const_cast<unsigned char*>(source), other.Width, other.Height, other.BytesPerPixel, false);
}

void TWEMImageMap::ResampleFrom(TWEMImageMap& other, bool closest)
{
    if (&other == this) return;
    TwoImageLock locks(Lock, other.Lock);
    CountChange();
    // This image keeps its own size and depth. No conversion is made here, so differing depths
    // leave the pixels alone.
    if (other.BytesPerPixel != BytesPerPixel) return;
    const unsigned char* source = other.GetPixels();
    unsigned char* p = GetPixels();
    if (!source || !p) return;
    if (closest) ResizeImageClosest(p, Width, Height, source, other.Width, other.Height, BytesPerPixel);
    else ResizeImage(p, Width, Height, source, other.Width, other.Height, BytesPerPixel);
}

bool TWEMImageMap::ResizeImageClosest(unsigned char* destination, int32_t dw, int32_t dh,
                                      const unsigned char* source, int32_t sw, int32_t sh,
                                      int32_t bytesPerPixel)
{
    if (!IsPixelDepth(bytesPerPixel)) {
        WEMSystem().ShowError("The color depth %d is not supported by ResizeImageClosest()", bytesPerPixel);
        return false;
    }
    if (!destination || !source || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return false;
    const size_t depth = size_t(bytesPerPixel);
    std::vector<size_t> offsets(static_cast<size_t>(dw));
    // Each column reads source column floor(i x sw / dw), which stays below sw because i < dw.
    // From 6 columns to 4 that is 0, 1, 3, 4, or byte offsets 0, 3, 9, 12 in RGB. The 64-bit
    // product cannot overflow, and the table spares a division per pixel.
    for (int32_t i = 0; i < dw; ++i) offsets[size_t(i)] = size_t(int64_t(i) * sw / dw) * depth;
    const size_t sourceRow = size_t(sw) * depth;
    const size_t destinationRow = size_t(dw) * depth;
    ForRows(dh, [&](int32_t first, int32_t end) {
        for (int32_t j = first; j < end; ++j) {
            const unsigned char* row = source + size_t(int64_t(j) * sh / dh) * sourceRow;
            unsigned char* out = destination + size_t(j) * destinationRow;
            switch (bytesPerPixel) {
            case 1: CopyColumns<1>(out, row, offsets.data(), dw); break;
            case 3: CopyColumns<3>(out, row, offsets.data(), dw); break;
            default: CopyColumns<4>(out, row, offsets.data(), dw); break;
            }
        }
    });
    return true;
}

// ==== colour depth ====

void TWEMImageMap::SetColorDepth(int32_t bytesPerPixel)
{
    TWEMRecursiveLockScope scope(Lock);
    const int32_t from = BytesPerPixel;
    if (bytesPerPixel == from) return;
    const unsigned char* source = GetPixels();
    if (!source) {
        // Nothing to convert: an empty image only takes the new depth.
        if (IsPixelDepth(bytesPerPixel)) SetPixels(nullptr, Width, Height, bytesPerPixel, true);
        else WEMSystem().ShowWarning("Case not yet supported in SetColorDepth, %d %d", bytesPerPixel, from);
        return;
    }
    if (!IsPixelDepth(bytesPerPixel) || !IsPixelDepth(from)) {
        WEMSystem().ShowWarning("Case not yet supported in SetColorDepth, %d %d", bytesPerPixel, from);
        return;
    }
    // Has its own buffer, since the pixel size changes and the row ranges read the source while
    // others write.
    unsigned char* converted = MemAllocBytes(ByteCount(Width, Height, bytesPerPixel));
    const size_t inRow = size_t(Width) * size_t(from);
    const size_t outRow = size_t(Width) * size_t(bytesPerPixel);
    ForRows(Height, [&](int32_t first, int32_t end) {
        ConvertPixels(converted + size_t(first) * outRow, bytesPerPixel, source + size_t(first) * inRow, from,
                      size_t(end - first) * size_t(Width));
    });
    // Only after the conversion, because this frees the buffer that source points to.
    SetPixels(converted, Width, Height, bytesPerPixel, true);
}

// ==== files ====

bool TWEMImageMap::LoadRGB(const std::string& path, bool grey)
{
    // The image's lock is not held while the file is read and decoded; SetPixels takes it for the
    // swap. Any failure before that leaves the image as it was.
    unsigned char* rgb = nullptr;
    int width = 0, height = 0;
    // The loader refuses files of more than MaxMapSize squared pixels before decoding and
    // clamps each side to MaxMapSize, so the sizes are checked before anything is sized here.
    if (!LoadImageFile(path, rgb, width, height, nullptr, true, false)) return false;
    // From here the decoded pixels are freed on each way out, unless release hands them to the
    // image.
    OwnedBuffer owned(rgb);
    if (width <= 0 || height <= 0 || width > MaxMapSize || height > MaxMapSize) return false;
    if (!grey) {
        SetPixels(owned.release(), width, height, 3, true);
        return true;
    }
    const size_t count = ByteCount(width, height, 1);
    unsigned char* values = MemAllocBytes(count);
    ForRows(height, [&](int32_t first, int32_t end) {
        // begin counts pixels, which is also the byte offset in the grey output; the RGB input is
        // at three times that.
        const size_t begin = size_t(first) * size_t(width);
        ConvertPixels(values + begin, 1, rgb + begin * 3, 3, size_t(end - first) * size_t(width));
    });
    SetPixels(values, width, height, 1, true);
    return true;
}

bool TWEMImageMap::LoadFromFile(const std::string& path) { return LoadRGB(path, false); }

bool TWEMImageMap::LoadGreyscale(const std::string& path) { return LoadRGB(path, true); }

bool TWEMImageMap::SaveToFile(const std::string& path)
{
    TWEMRecursiveLockScope scope(Lock);
    const unsigned char* p = GetPixels();
    if (!p) return false;
    const int32_t depth = BytesPerPixel;
    OwnedBuffer rgb;
    // SaveImageFile is told only whether there is alpha, so grey is first spread to three equal
    // channels.
    if (depth == 1) {
        rgb.reset(MemAllocBytes(ByteCount(Width, Height, 3)));
        const size_t rowPixels = size_t(Width);
        ForRows(Height, [&](int32_t first, int32_t end) {
            ConvertPixels(rgb.get() + size_t(first) * rowPixels * 3, 3, p + size_t(first) * rowPixels, 1,
                          size_t(end - first) * rowPixels);
        });
        p = rgb.get();
    } else if (depth != 3 && depth != 4) {
        // Any other depth, such as 2, has no conversion and is written as black RGB.
        rgb.reset(AllocateZeroed(ByteCount(Width, Height, 3)));
        p = rgb.get();
    }

    // SaveImageFile writes beside the target and renames over it, so a failure keeps the old file.
    return SaveImageFile(path, p, Width, Height, depth == 4);
}

// ==== paging ====

void TWEMImageMap::PushPixelsToVirtualMemory()
{
    TWEMRecursiveLockScope scope(Lock);
    // Pixels is null when they are already paged out, when a fill is pending or when the image is
    // empty. Pinned pixels must stay at their address.
    if (!Pixels || IsPinned()) return;
    WEMSystem().ShowToolText("Pushing pixels to virtual memory");
    void* block = Pixels;
    uint32_t id = 0;
    VirtualMemoryStore(block, GetByteCount(), id, __FILE__, __LINE__);
    if (block) return;   // no store running: the pixels stay in memory
    // The store has taken over the block, so the pointer is dropped without being freed.
    Pixels = nullptr;
    VirtualMemoryID = id;
    DetachTextureObject();
}

void TWEMImageMap::Unpin()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last pin.
    // Waiters care only about zero, so earlier unpins wake nobody.
    if (Pins.fetch_sub(1) == 1) Pins.notify_all();
}

void TWEMImageMap::WaitForPins()
{
    // wait(n) sleeps only while the count still equals n, so an unpin between the load and the
    // wait is not missed. The count is read again after waking, as it may have changed to
    // something other than zero.
    for (int32_t n = Pins.load(); n != 0; n = Pins.load()) Pins.wait(n);
}

void TWEMImageMap::PopPixelsFromVirtualMemory()
{
    TWEMRecursiveLockScope scope(Lock);
    if (!VirtualMemoryID) return;
    if (Pixels) {
        WEMSystem().ShowToolText("Pixels should be NULL here");
        MemFree(Pixels);
        Pixels = nullptr;
    }
    WEMSystem().ShowToolText("Popping pixels");
    TWEMStopwatch watch;
    watch.Start();
    void* block = nullptr;
    size_t size = 0;
    // Throws when the bytes cannot be read back; the item and the id stay for a retry.
    VirtualMemoryLoad(block, size, VirtualMemoryID);
    const size_t expected = GetByteCount();
    // A block of another size would be read past its end by code that trusts Width, Height and
    // BytesPerPixel.
    if (size != expected) {
        MemFree(block);
        ThrowError("TWEMImageMap::PopPixelsFromVirtualMemory() got %zu bytes instead of %zu", size, expected);
    }
    Pixels = static_cast<unsigned char*>(block);
    // Cleared only once the pixels are in place; until then the id is what tells GetPixels to load
    // them.
    VirtualMemoryID = 0;
    DetachTextureObject();
    WEMSystem().ShowToolText("Time to pop pixels = %.3f", watch.Elapsed());
}

// ==== scaled copies ====

TWEMImageMap* TWEMImageMap::GetScaledCopy(int32_t width, int32_t height, bool create)
{
    // Copies are matched by size alone. The image owns what is returned, so callers must not
    // delete it, and it dies with ClearScaledCopies.
    for (TWEMImageMap* copy : *ScaledCopies)
        if (copy && copy->Width == width && copy->Height == height) return copy;
    return create ? CreateScaledCopy(width, height) : nullptr;
}

TWEMImageMap* TWEMImageMap::CreateScaledCopy(int32_t width, int32_t height)
{
    TWEMRecursiveLockScope scope(Lock);
    auto copy = std::make_unique<TWEMImageMap>();
    const int32_t depth = BytesPerPixel;
    // An unsupported depth or an empty size gives a copy that receives no pixels but is still
    // added to the list.
    const size_t bytes = IsPixelDepth(depth) ? ByteCount(width, height, depth) : 0;
    if (bytes) {
        OwnedBuffer resized(MemAllocBytes(bytes));
        const unsigned char* source = GetPixels();
        if (!source || !ResizeImage(resized.get(), width, height, source, Width, Height, depth))
            ParallelMemSet(resized.get(), 0, bytes);
        if (depth == 1) {
            // Grey shows as ink on white: dark where the value is high, lifted by a root.
            unsigned char lifted[256];
            // The root lifts the middle and keeps the ends: 0 stays 0, 255 stays 255 and 64
            // becomes 127. After the inversion below these show as 255, 0 and 128.
            for (int v = 0; v < 256; ++v)
                lifted[v] = static_cast<unsigned char>(255.0f * std::sqrt(float(v) / 255.0f));
            const size_t count = bytes;
            unsigned char* rgb = MemAllocBytes(count * 3);
            for (size_t i = 0; i < count; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = lifted[resized.get()[i]];
            copy->SetPixels(rgb, width, height, 3, true);
            copy->InvertColors();
        } else {
            copy->SetPixels(resized.release(), width, height, depth, true);
        }
    }
    // Taken before release, which leaves the unique_ptr empty.
    TWEMImageMap* result = copy.get();
    ScaledCopies->Add(copy.release());
    return result;
}

void TWEMImageMap::ClearScaledCopies()
{
    // The list holds raw pointers, so the images are deleted here before the entries go. Pointers
    // handed out by GetScaledCopy end with this call.
    for (TWEMImageMap* copy : *ScaledCopies) delete copy;
    ScaledCopies->Clear();
}

size_t TWEMImageMap::GetScaledCopyCount() const { return ScaledCopies->Count(); }

// ==== RGBA edges ====

void TWEMImageMap::BleedColorsIntoTransparency(int32_t passes)
{
    TWEMRecursiveLockScope scope(Lock);
    CountChange();
    if (BytesPerPixel != 4 || passes <= 0) return;
    unsigned char* p = GetPixels();
    if (!p) return;
    const size_t count = ByteCount(Width, Height, 1);
    const size_t bytes = count * 4;
    // The passes average alpha as well as colour, so the original is kept here and written back at
    // the end.
    std::vector<unsigned char> alpha(count);
    for (size_t i = 0; i < count; ++i) alpha[i] = p[4 * i + 3];
    // Each pass reads p and writes here, so no pixel sees a neighbour already changed in the same
    // pass, however the rows are split.
    OwnedBuffer next(MemAllocBytes(bytes));
    unsigned char* out = next.get();
    const int32_t w = Width, h = Height;

    for (int32_t pass = 0; pass < passes; ++pass) {
        ForRows(h, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                const int32_t y0 = std::max(y - 1, 0), y1 = std::min(y + 1, h - 1);
                for (int32_t x = 0; x < w; ++x) {
                    const int32_t x0 = std::max(x - 1, 0), x1 = std::min(x + 1, w - 1);
                    unsigned sum[4] = {0, 0, 0, 0};
                    unsigned n = 0;
                    for (int32_t yy = y0; yy <= y1; ++yy) {
                        const unsigned char* q = p + (size_t(yy) * size_t(w) + size_t(x0)) * 4;
                        for (int32_t xx = x0; xx <= x1; ++xx, q += 4) {
                            // Fully transparent pixels give nothing to the mean, so their hidden
                            // colour does not spread.
                            if (!q[3]) continue;
                            ++n;
                            sum[0] += q[0];
                            sum[1] += q[1];
                            sum[2] += q[2];
                            sum[3] += q[3];
                        }
                    }
                    const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4;
                    const unsigned char* own = p + at;
                    unsigned char* o = out + at;
                    // No visible pixel within reach yet; a later pass may bring one nearer.
                    if (!n) {
                        std::memcpy(o, own, 4);
                        continue;
                    }
                    // mean + (value - mean) x a / 255, truncated toward zero
                    const int a = own[3];
                    // Alpha 0 takes the mean and 255 keeps its own value; 200 with mean 100 and
                    // alpha 128 gives 150. The int arithmetic allows for values below the mean: 50
                    // gives 75. Alpha is mixed too, so a pixel filled this way has a nonzero alpha
                    // and passes its colour on: each pass reaches one pixel further.
                    for (int c = 0; c < 4; ++c) {
                        const int mean = int(sum[c] / n);
                        o[c] = static_cast<unsigned char>(mean + (int(own[c]) - mean) * a / 255);
                    }
                }
            }
        });
        ParallelMemCopy(p, out, bytes);
    }
    // Only colours are meant to change, so the averaged alpha of the passes is thrown away.
    for (size_t i = 0; i < count; ++i) p[4 * i + 3] = alpha[i];
}

void TWEMImageMap::BlurAlpha(int32_t passes)
{
    TWEMRecursiveLockScope scope(Lock);
    CountChange();
    if (BytesPerPixel != 4 || passes <= 0) return;
    unsigned char* p = GetPixels();
    if (!p) return;
    const int32_t w = Width, h = Height;
    const size_t rowPixels = size_t(w);
    // The clipped 3 x 3 sum as the sum of three rows' sums of three: the same integers in
    // six reads a pixel instead of nine, and a pass over rows that vectorises.
    std::vector<uint16_t> rowSums(ByteCount(w, h, 1));
    // Stands for the rows beyond the edges.
    const std::vector<uint16_t> none(rowPixels, 0);
    for (int32_t pass = 0; pass < passes; ++pass) {
        // All row sums are finished before the second walk starts. That walk can therefore
        // overwrite alpha in place, although each row needs the old values of its neighbours.
        ForRows(h, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                // Starts at the first pixel's alpha byte; a step of 4 moves on to the next
                // pixel's.
                const unsigned char* a = p + size_t(y) * rowPixels * 4 + 3;
                uint16_t* out = rowSums.data() + size_t(y) * rowPixels;
                // A single column has no neighbour to the right, so a[4] would already belong to
                // the next row.
                if (w == 1) {
                    out[0] = a[0];
                    continue;
                }
                out[0] = uint16_t(a[0] + a[4]);
                for (int32_t x = 1; x + 1 < w; ++x) {
                    const size_t at = size_t(x) * 4;
                    // At most 3 x 255 = 765, well within 16 bits.
                    out[x] = uint16_t(a[at - 4] + a[at] + a[at + 4]);
                }
                out[w - 1] = uint16_t(a[size_t(w - 2) * 4] + a[size_t(w - 1) * 4]);
            }
        });
        ForRows(h, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                const uint16_t* mid = rowSums.data() + size_t(y) * rowPixels;
                // The first and last rows use zeros in place of the row they lack, so no pointer
                // leaves rowSums.
                const uint16_t* below = y > 0 ? mid - rowPixels : none.data();
                const uint16_t* above = y + 1 < h ? mid + rowPixels : none.data();
                unsigned char* a = p + size_t(y) * rowPixels * 4 + 3;
                // Always by nine, so edges fade as well.
                for (int32_t x = 0; x < w; ++x) {
                    // At most 9 x 255 = 2295, so the ninth fits a byte. Where all alpha is 255,
                    // one pass leaves the inside at 255, takes an edge to 1530 / 9 = 170 and a
                    // corner to 1020 / 9 = 113.
                    const unsigned sum = unsigned(mid[x]) + below[x] + above[x];
                    a[size_t(x) * 4] = static_cast<unsigned char>(sum / 9);
                }
            }
        });
    }
}
