#pragma once
// The program's one in-memory image: width x height pixels of 1 (grey), 3 (RGB) or
// 4 (RGBA) bytes, bottom row first, no row padding, guarded by an owner-aware lock.
// It pages its pixels to the virtual-memory store on request and brings them back on
// the next access, keeps resized copies, and shows itself through OpenGL textures
// (the preview, the reduced texture and a texture object; see TWEMImageMapTexture.cpp,
// the only file of this class that calls OpenGL).
//
// Map of this file:
//   TWEMImageMap
//     the image's own table
//     pixels
//     paging
//     scaled copies
//     RGBA edges
//     textures
//     state
//   preview helpers
#include "foundation/KVX_Thingy.h"
#include "foundation/TWEMRecursiveLock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class KVX_GL_Texture;
template <class T>
class WEMList;

// ==== TWEMImageMap ====

class TWEMImageMap : public virtual KVX_Thingy {
public:
    TWEMImageMap();
    // Deletes the GL textures it made (GUI thread when there are any), the paged item,
    // the buffers and the scaled copies.
    ~TWEMImageMap() override;

    // ==== the image's own table (the map source appends to it) ====

    // Rebuilds and uploads the preview texture when Changed is set. GUI thread.
    virtual void UploadPreviewTexture();
    // Pages the pixels back in when they are out, or makes a pending fill; null for an
    // empty image.
    virtual unsigned char* GetPixels();
    virtual unsigned char* GetPaintPixels();
    // Same size and depth: nothing. Otherwise a new zero-filled buffer, marked changed.
    // Negative sides or a depth outside 0..4 raise an error.
    virtual void SetSize(int32_t width, int32_t height, int32_t bytesPerPixel);
    // Mode 0 bilinear, 1 nearest; only when a side differs (the depth stays).
    virtual void Resample(int32_t width, int32_t height, int32_t mode);
    virtual void MarkChangedNoLock();
    virtual void MarkChanged();
    // The region is texture space; a plain image marks the whole preview.
    virtual void MarkRegionChanged(float lowU, float lowV, float highU, float highV);
    // Any readable image file as RGB (alpha and mask colour dropped). Sides are clamped to
    // 2..MaxMapSize as for every loaded image; files of more than MaxMapSize squared pixels
    // are refused before decoding. False leaves the image as it was.
    virtual bool LoadFromFile(const std::string& path);
    // Format by the extension; written beside the target and renamed over it, so a failed
    // save leaves an old file as it was.
    virtual bool SaveToFile(const std::string& path);
    // As LoadFromFile, one byte per pixel: (R + G + B) / 3.
    virtual bool LoadGreyscale(const std::string& path);

    // ==== pixels ====

    // Frees the paged item and the old buffer; adopt takes buffer (a MemAlloc block of
    // width x height x bytesPerPixel bytes), otherwise it is copied. Marks changed.
    void SetPixels(unsigned char* buffer, int32_t width, int32_t height, int32_t bytesPerPixel,
                   bool adopt);
    void Fill(unsigned char value);
    // The image becomes width x height of bytesPerPixel bytes, every pixel the given bytes,
    // and is marked changed; the buffer is made by the first GetPixels, so an image nobody
    // touches costs no memory. Sizes as for SetSize.
    void FillLater(int32_t width, int32_t height, int32_t bytesPerPixel, const unsigned char* pixel);
    bool IsFillPending() const { return FillPending; }
    // The pixel of a pending fill, BytesPerPixel bytes.
    const unsigned char* GetPendingFill() const { return PendingFill; }
    // Pixels in memory, paged out or pending: what GetPixels would give, without making it.
    bool HasPixels() const { return Pixels || VirtualMemoryID != 0 || FillPending; }
    // pixel holds BytesPerPixel bytes.
    void FillWithPixel(const unsigned char* pixel);
    // Channels in 0..1, each to trunc(c x 255) clamped; grey images take red, RGBA images
    // get alpha 255.
    void FillWithColor(float r, float g, float b);
    // Every byte, alpha included, becomes 255 - byte. Not marked changed.
    void InvertColors();
    // RGB images only: c = c x k / 255 per channel. Not marked changed.
    void TintRGB(unsigned char kr, unsigned char kg, unsigned char kb);
    void MultiplyByColor(unsigned char r, unsigned char g, unsigned char b) { TintRGB(r, g, b); }
    // Same size and depth: the bytes are copied, not marked. Otherwise this image takes a
    // copy of the other's buffer, size and depth and is marked.
    void CopyPixelsFrom(TWEMImageMap& other);
    // Same depth only: the other's pixels resampled into this image's size. Not marked.
    void ResampleFrom(TWEMImageMap& other, bool closest);
    // Converts between 1, 3 and 4 bytes per pixel:
    //   grey g -> RGB (g, g, g);  RGB -> grey (R + G + B) / 3;
    //   alpha added as 255;       alpha dropped.
    // Any other depth shows a warning and changes nothing.
    void SetColorDepth(int32_t bytesPerPixel);

    // Nearest pixel, destination row j from source row j x sh / dh (integer division), the
    // same for columns. Depths other than 1, 3 and 4 show an error box and give false.
    static bool ResizeImageClosest(unsigned char* destination, int32_t dw, int32_t dh,
                                   const unsigned char* source, int32_t sw, int32_t sh,
                                   int32_t bytesPerPixel);
    // width x height x bytesPerPixel in size_t; 0 when any factor is 0 or negative, and
    // std::bad_alloc when the product does not fit.
    static size_t ByteCount(int32_t width, int32_t height, int32_t bytesPerPixel);

    // ==== paging ====

    // A pinned image is not paged out.
    void PushPixelsToVirtualMemory();
    void PopPixelsFromVirtualMemory();
    bool IsPagedOut() const { return VirtualMemoryID != 0; }

    // Readers on other threads that hold the pixel pointer without the lock pin the image:
    // paging skips it, and replacing or freeing the buffer waits for the last Unpin.
    void Pin() { Pins.fetch_add(1); }
    void Unpin();
    bool IsPinned() const { return Pins.load() != 0; }

    // ==== scaled copies (owned by the image; GUI thread) ====

    // The first copy of exactly that size; none: a new one when create is set, else null.
    TWEMImageMap* GetScaledCopy(int32_t width, int32_t height, bool create);
    // Bilinear copy at the same depth; grey images give RGB 255 - trunc(255 sqrt(v / 255)).
    TWEMImageMap* CreateScaledCopy(int32_t width, int32_t height);
    void ClearScaledCopies();
    size_t GetScaledCopyCount() const;

    // ==== RGBA edges ====

    // Colours under transparent pixels move toward their visible neighbours; the alpha
    // channel ends as it began. Other depths: nothing.
    void BleedColorsIntoTransparency(int32_t passes);
    void BleedColours(int32_t passes) { BleedColorsIntoTransparency(passes); }
    // 3 x 3 box filter of the alpha channel, the clipped window's sum divided by 9.
    void BlurAlpha(int32_t passes);

    // ==== textures (TWEMImageMapTexture.cpp; GUI thread, context current) ====

    // The reduced texture: min(next power of two of each side, the given largest side).
    void BuildPreview(int32_t largestWidth, int32_t largestHeight);
    // Grey images only: white texels with the grey value as alpha.
    void BuildAlphaPreview(int32_t largestWidth, int32_t largestHeight);
    void DeleteReducedTexture();
    // Drops the preview texture: the next upload makes it anew from the current pixels.
    // True when there was one.
    bool DeletePreviewTexture();
    uint32_t GetReducedTextureName() const { return ReducedTextureName; }
    // Made once; shows the pixel buffer (borrowed), re-pointed when the buffer was replaced.
    KVX_GL_Texture* GetTextureObject();

    // ==== state ====

    TWEMRecursiveLock& GetLock() { return Lock; }
    int32_t GetWidth() const { return Width; }
    int32_t GetHeight() const { return Height; }
    int32_t GetBytesPerPixel() const { return BytesPerPixel; }
    size_t GetByteCount() const { return ByteCount(Width, Height, BytesPerPixel); }
    uint32_t GetVirtualMemoryID() const { return VirtualMemoryID; }
    bool IsChanged() const { return Changed.load() != 0; }
    // Grows with every change of the pixels the image hears of (a mark, a fill, its own
    // writes, a paint writer's GetPaintPixels): a picture drawn from the pixels shows them
    // while it stays the same. Never cleared.
    uint32_t GetChangeCount() const { return ChangeCount.load(std::memory_order_acquire); }
    uint32_t GetPreviewTextureName() const { return PreviewTextureName; }
    int32_t GetPreviewTextureWidth() const { return PreviewTextureWidth; }
    int32_t GetReducedWidth() const { return ReducedWidth; }
    int32_t GetReducedHeight() const { return ReducedHeight; }
    const unsigned char* GetReducedPixels() const { return ReducedPixels; }

protected:
    // Steps 2 to 5 of the preview upload from any source of the image's size; the map
    // source passes its composite with depth 3. Caller holds the lock. GUI thread.
    void UploadPreviewTextureFrom(const unsigned char* pixels, int32_t bytesPerPixel);

    int32_t Width = 0;
    int32_t Height = 0;
    unsigned char* Pixels = nullptr;
    int8_t BytesPerPixel = 0;
    uint32_t ReducedTextureName = 0;
    int32_t ReducedWidth = 0;
    int32_t ReducedHeight = 0;
    unsigned char* ReducedPixels = nullptr;
    std::unique_ptr<WEMList<TWEMImageMap*>> ScaledCopies;
    KVX_GL_Texture* TextureObject = nullptr;
    TWEMRecursiveLock Lock;
    uint32_t PreviewTextureName = 0;
    int32_t PreviewTextureWidth = 1024;
    int32_t PreviewTextureHeight = 1024;
    std::atomic<unsigned char> Changed{1};
    uint32_t VirtualMemoryID = 0;
    // Marked changed: the preview is stale, and the change is counted.
    void NoteChanged()
    {
        Changed.store(1);
        CountChange();
    }
    void CountChange() { ChangeCount.fetch_add(1, std::memory_order_acq_rel); }

private:
    // Replaces Pixels (and frees the old buffer and any paged item); caller holds the lock.
    void ReplaceBuffer(unsigned char* buffer, int32_t width, int32_t height, int32_t bytesPerPixel);
    // The texture object borrows Pixels: after the buffer moves it must not read the old one.
    void DetachTextureObject();
    // TWEMImageMapTexture.cpp: deletes the GL names and the texture object.
    void FreeTextures();
    bool LoadRGB(const std::string& path, bool grey);

    // Makes the buffer of a pending fill; caller holds the lock.
    void MakePendingFill();

    void WaitForPins();

    std::atomic<int32_t> Pins{0};
    std::atomic<uint32_t> ChangeCount{0};
    // Set when Pixels moved after the texture object took it.
    bool TextureObjectStale = false;
    // Width x Height of PendingFill, not yet made: Pixels is null meanwhile.
    bool FillPending = false;
    unsigned char PendingFill[4] = {};
};

// ==== preview helpers (ImageMapPreview.cpp; no OpenGL) ====

// Side of the preview texture: the next power of two below 256, else the nearest (ties
// up), at most 1024.
int32_t PreviewTextureSide(int32_t side);

// The two viewport background colours as RGB bytes, for the checkerboard under
// transparent pixels. The application installs its own source at start; until then the
// colours of its defaults at full interface brightness are given.
using TWEMBackgroundColorFn = void (*)(unsigned char first[3], unsigned char second[3]);
void SetBackgroundColorSource(TWEMBackgroundColorFn source);
void GetBackgroundColorBytes(unsigned char first[3], unsigned char second[3]);

// Fills an RGB buffer of pw x ph texels from a w x h image by nearest sampling: RGB copied,
// RGBA over 4 x 4 checker squares of the background colours, other depths white.
void BuildPreviewTexels(unsigned char* out, int32_t pw, int32_t ph, const unsigned char* pixels,
                        int32_t width, int32_t height, int32_t bytesPerPixel,
                        const unsigned char first[3], const unsigned char second[3]);
