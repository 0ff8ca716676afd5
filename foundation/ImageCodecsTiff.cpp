// TIFF through libtiff: the first directory, any layout libtiff's RGBA reader knows.
//
// Alpha: our buffers hold straight (unassociated) colour. libtiff's RGBA reader multiplies
// unassociated alpha into the colour, losing it, so the directory is told the alpha is
// associated before reading and the colour arrives as stored. Associated alpha is divided
// out after reading. A fourth sample marked unspecified in an RGB image is taken as
// unassociated alpha: older versions of this program wrote alpha that way.
#include "foundation/ImageCodecs.h"


#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/mman.h>
#include <sys/types.h>

namespace imagecodecs {
namespace {

// libtiff's own buffers (a strip, a tile, a directory array) may not exceed this.
constexpr tmsize_t MaxLibraryAllocation = tmsize_t(512) << 20;

int Silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff drops a tag it cannot read past the end of a cut file and goes on (a palette
// image then reads as grey): such a warning marks the file as broken.
int NoteTruncation(TIFF*, void* truncated, const char*, const char* format, va_list)
{
    if (truncated && format && std::strstr(format, "IO error")) *static_cast<bool*>(truncated) = true;
    return 1;
}

tmsize_t FileRead(thandle_t h, void* buf, tmsize_t n)
{
    return n < 0 ? -1 : tmsize_t(std::fread(buf, 1, size_t(n), static_cast<std::FILE*>(h)));
}
tmsize_t NoWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t FileSeek(thandle_t h, toff_t off, int whence)
{
    std::FILE* f = static_cast<std::FILE*>(h);
    if (off > toff_t(INT64_MAX) || fseeko(f, off_t(off), whence) != 0) return toff_t(-1);
    return toff_t(ftello(f));
}
int NoClose(thandle_t) { return 0; }
toff_t FileSize(thandle_t h)
{
    std::FILE* f = static_cast<std::FILE*>(h);
    const off_t at = ftello(f);
    fseeko(f, 0, SEEK_END);
    const off_t size = ftello(f);
    fseeko(f, at, SEEK_SET);
    return toff_t(size);
}
// Mapped reading: libtiff's unmapped path refuses some well-formed tiled files.
int FileMap(thandle_t h, void** base, toff_t* size)
{
    const toff_t bytes = FileSize(h);
    if (bytes == 0 || bytes == toff_t(-1) || bytes > toff_t(SIZE_MAX)) return 0;
    void* p = mmap(nullptr, size_t(bytes), PROT_READ, MAP_PRIVATE, fileno(static_cast<std::FILE*>(h)), 0);
    if (p == MAP_FAILED) return 0;
    *base = p;
    *size = bytes;
    return 1;
}
void FileUnmap(thandle_t, void* base, toff_t size) { munmap(base, size_t(size)); }

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

std::unique_ptr<TIFFOpenOptions, OptionsFree> QuietOptions(bool* truncated)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
    if (opts) {
        TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), MaxLibraryAllocation);
        TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), Silent, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), NoteTruncation, truncated);
    }
    return opts;
}

enum class Alpha { None, Associated, Unassociated };

// Which alpha the first extra sample carries; marks it associated in the directory so that
// libtiff's reader passes the colour through untouched.
Alpha TakeAlpha(TIFF* tif)
{
    uint16_t count = 0, *info = nullptr, samples = 0, photometric = 0;
    if (!TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &count, &info) || count == 0 || !info) return Alpha::None;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    Alpha alpha = Alpha::None;
    if (info[0] == EXTRASAMPLE_ASSOCALPHA) alpha = Alpha::Associated;
    else if (info[0] == EXTRASAMPLE_UNASSALPHA) alpha = Alpha::Unassociated;
    else if (photometric == PHOTOMETRIC_RGB && samples == 4) alpha = Alpha::Unassociated;
    if (alpha == Alpha::None) return alpha;
    std::vector<uint16_t> marked(info, info + count);
    marked[0] = EXTRASAMPLE_ASSOCALPHA;
    if (!TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, marked.data())) return Alpha::None;
    return alpha;
}

} // namespace

bool ReadTiff(ImageRead& r)
{
    if (std::fseek(r.File, 0, SEEK_SET) != 0) return false;
    bool truncated = false;
    auto opts = QuietOptions(&truncated);
    if (!opts) return false;
    TiffPtr tif(TIFFClientOpenExt("image", "r", r.File, FileRead, NoWrite, FileSeek, NoClose, FileSize, FileMap,
                                  FileUnmap, opts.get()));
    if (!tif) return false;
    uint32_t w = 0, h = 0;
    if (truncated || !TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h))
        return false;
    // libtiff's reader writes four bytes a pixel; an RGB read is packed down afterwards.
    const int wanted = r.Channels;
    r.Channels = 4;
    if (!SetSize(r, w, h)) return false;
    if (r.HeaderOnly) return true;
    // The best of the codings (deflate, LZW) packs about a thousand bytes into one.
    uint16_t samples = 1, bits = 1;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    if (!Plausible(r, (int64_t(w) * samples * bits + 7) / 8 * h, 1032) || !Allocate(r)) return false;

    const Alpha alpha = TakeAlpha(tif.get());
    char message[1024];
    if (!TIFFRGBAImageOK(tif.get(), message) ||
        !TIFFReadRGBAImageOriented(tif.get(), w, h, reinterpret_cast<uint32_t*>(r.Pixels), ORIENTATION_BOTLEFT, 1) ||
        truncated)
        return Fail(r);

    // Packed words to R, G, B, A bytes (already so on little-endian machines), then alpha.
    const size_t count = size_t(w) * size_t(h);
    const uint32_t* words = reinterpret_cast<const uint32_t*>(r.Pixels);
    unsigned char* out = r.Pixels;
    for (size_t i = 0; i < count; ++i, out += wanted) {
        const uint32_t v = words[i];
        const unsigned a = TIFFGetA(v);
        unsigned c[3] = {TIFFGetR(v), TIFFGetG(v), TIFFGetB(v)};
        if (alpha == Alpha::Associated && a != 0 && a != 255)
            for (unsigned& x : c) x = std::min(255u, (x * 255u + a / 2) / a);
        out[0] = (unsigned char)c[0];
        out[1] = (unsigned char)c[1];
        out[2] = (unsigned char)c[2];
        if (wanted == 4) out[3] = (unsigned char)a;
    }
    // The block keeps its four-channel size; the caller only ever frees it.
    r.Channels = wanted;
    return true;
}

bool WriteTiff(const ImageWrite& w)
{
    auto opts = QuietOptions(nullptr);
    if (!opts) return false;
    TiffPtr tif(TIFFOpenExt(w.Path.c_str(), "w", opts.get()));
    if (!tif) return false;
    const int channels = w.Alpha ? 4 : 3;
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w.Width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(w.Height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW)); // the toolkit's default
    if (w.Alpha) {
        // Straight colour: other programs then read the fourth sample as alpha.
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    const size_t stride = size_t(w.Width) * size_t(channels);
    // libtiff may work on the row in place: hand it a copy.
    std::vector<unsigned char> row(stride);
    for (int y = 0; y < w.Height; ++y) {
        std::memcpy(row.data(), w.Pixels + size_t(w.Height - 1 - y) * stride, stride);
        if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0) return false;
    }
    return TIFFWriteDirectory(t) == 1;
}

} // namespace imagecodecs
