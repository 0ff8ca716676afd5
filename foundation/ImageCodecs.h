#pragma once
// The per-format readers and writers behind ImageFiles.h. Each reader reads its header with
// the same code whether the caller wants only the size or the whole image, so the size
// sniff accepts what the decoder accepts. Internal to foundation/.
//
// Map of this file:
//   shared by the readers
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace imagecodecs {

enum class Format { Unknown, Png, Jpeg, Tiff, Gif, Bmp, Tga, Pcx, Pnm, Xpm, Ico };

// One read of one file. The reader fills Width and Height from the header; with HeaderOnly
// it stops there, otherwise it refuses a size beyond the pixel budget before allocating
// and decodes into Pixels. On failure Pixels stays null and nothing is left allocated.
struct ImageRead {
    std::FILE* File = nullptr; // open for reading, positioned anywhere
    std::string Path;          // the toolkit's readers open the file themselves
    int64_t FileSize = 0;
    // The file's bytes when it is held in memory (File then reads them): the toolkit's
    // readers take them from here instead of opening Path.
    const unsigned char* Data = nullptr;
    bool HeaderOnly = false;
    int Channels = 4; // 3 (RGB) or 4 (RGBA) for a whole read
    // A whole read refuses a wider or taller image before allocating; 0 for no limit.
    int64_t MaxSide = 0;
    // A probe stops where the pixels would be allocated and notes that every check before
    // it passed; the read itself then fails.
    bool Probe = false;
    bool ProbePassed = false;
    // The caller's buffer of Width x Height x Channels to decode into (the size must match);
    // it is never freed here.
    unsigned char* Into = nullptr;
    int IntoWidth = 0, IntoHeight = 0;

    int Width = 0, Height = 0;
    unsigned char* Pixels = nullptr; // MemAlloc'ed, Width x Height x Channels, bottom row first
};

// The format a file's first bytes announce (the extension only decides for Targa, which
// has no signature).
Format SniffFormat(const unsigned char* head, size_t got, const std::string& path);

bool ReadPng(ImageRead& r);
bool ReadJpeg(ImageRead& r);
bool ReadTiff(ImageRead& r);
bool ReadGif(ImageRead& r);
// BMP, Targa, PCX, Netpbm, XPM and ICO: the toolkit decodes what a strict check of the
// file's structure has proved well-formed.
bool ReadWithToolkit(ImageRead& r, Format format);

// A bottom-up RGB or RGBA buffer to one file.
struct ImageWrite {
    std::string Path;
    // Instead of Path (PNG only): the file's bytes are appended here.
    std::vector<unsigned char>* Memory = nullptr;
    const unsigned char* Pixels = nullptr;
    int Width = 0, Height = 0;
    bool Alpha = false;
};

bool WritePng(const ImageWrite& w);
bool WriteJpeg(const ImageWrite& w);
bool WriteTiff(const ImageWrite& w);
bool WriteGif(const ImageWrite& w);
// Any other format, chosen by the toolkit from the extension of extension.
bool WriteWithToolkit(const ImageWrite& w, const std::string& extension);

// ==== shared by the readers ====

// The largest image decoded: a square of the largest map side. Wider or taller images
// inside it are scaled down after loading.
int64_t MaxDecodedPixels();

// True when a width x height image may be decoded.
bool WithinBudget(int64_t width, int64_t height);

// Sets the size (sides of 1..INT32_MAX); for a whole read refuses a size beyond the budget.
bool SetSize(ImageRead& r, int64_t width, int64_t height);

// True when the file is large enough to hold rawBytes of image data packed at the best
// ratio its coding allows. A few bytes must not make us allocate and fill a huge image.
bool Plausible(const ImageRead& r, int64_t rawBytes, int64_t bestRatio);

// Allocates Pixels for the size set; false when the heap is exhausted.
bool Allocate(ImageRead& r);

// SetSize, then (for a whole read) Allocate.
bool TakeSize(ImageRead& r, int64_t width, int64_t height);

// Frees Pixels after a failed decode; always false.
bool Fail(ImageRead& r);

// The row of Pixels that holds the file's row y, counted from the top.
inline unsigned char* RowFromTop(const ImageRead& r, int y)
{
    return r.Pixels + size_t(r.Height - 1 - y) * size_t(r.Width) * size_t(r.Channels);
}

} // namespace imagecodecs
