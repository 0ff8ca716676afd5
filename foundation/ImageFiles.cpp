// Image files in and out of plain pixel buffers. The formats' readers and writers live in
// ImageCodecs*.cpp; this file picks one by the file's signature (reading) or the name's
// extension (writing) and applies the size rules of a loaded image.
//
// Map of this file:
//   shared by the readers
//   public entry points
#include "foundation/ImageFiles.h"

#include "foundation/ImageCodecs.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMAtomicFile.h"
#include "foundation/TWEMMatrix4.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include <string>

#include <sys/stat.h>

using namespace imagecodecs;

namespace {

// Loading runs through one ImageRead. An entry point fills in its stream, size and options, then
// Decode sniffs the first 32 bytes and hands it to one reader. The toolkit reader, for one, comes
// back here through SetSize, Allocate and Fail, so those helpers decide what header-only, probe
// and caller-buffer reads do. The stream is closed before the entry point returns, and only the
// size and pixels outlive it. Saving goes the other way: an ImageWrite describes the pixels, and
// the codec writes to memory or to a temporary file that is then committed.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Only s is folded to lower case, so suffix must be given in lower case: "A.TGA" matches ".tga"
// but never ".TGA".
bool EndsWith(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)s[s.size() - n + i]) != suffix[i]) return false;
    return true;
}

// Picks the reader by the first bytes of r.File, which is open.
bool Decode(ImageRead& r)
{
    // Zero-filled, so a file shorter than 32 bytes leaves no random bytes for the sniff. The read
    // moves the stream on, so a reader has to seek to its own start.
    unsigned char head[32] = {};
    const size_t got = std::fread(head, 1, sizeof head, r.File);
    bool ok = false;
    switch (const Format format = SniffFormat(head, got, r.Path)) {
    case Format::Unknown: return false;
    case Format::Png: ok = ReadPng(r); break;
    case Format::Jpeg: ok = ReadJpeg(r); break;
    case Format::Tiff: ok = ReadTiff(r); break;
    case Format::Gif: ok = ReadGif(r); break;
    default: ok = ReadWithToolkit(r, format); break;
    }
    // A reader's word is not enough: there must be a size and, unless only the header was wanted,
    // pixels. A probe ends here too, returning false with ProbePassed set.
    if (!ok || r.Width <= 0 || r.Height <= 0 || (!r.HeaderOnly && !r.Pixels)) return Fail(r);
    return true;
}

bool Read(ImageRead& r, const std::string& path)
{
    // Regular files only: a FIFO would hold the open for ever, a device never end.
    FilePtr file(platform::OpenRegularFileForReading(path));
    if (!file) return false;
    // The size is taken from the open stream, not the path, so it belongs to the file being read
    // even if the name is replaced meanwhile.
    struct stat st;
    if (fstat(fileno(file.get()), &st) != 0) return false;
    r.File = file.get();
    r.Path = path;
    r.FileSize = int64_t(st.st_size);
    return Decode(r);
}

} // namespace

// ==== shared by the readers ====

namespace imagecodecs {

int64_t MaxDecodedPixels() { return int64_t(MaxMapSize) * MaxMapSize; }

bool WithinBudget(int64_t width, int64_t height)
{
    // Both sides are bounded before they are multiplied, which keeps the product in range.
    return width > 0 && height > 0 && width <= MaxDecodedPixels() && height <= MaxDecodedPixels() &&
           width * height <= MaxDecodedPixels();
}

// Stores the size before applying the limits, so a header-only read can report an image too large
// to load. A false return may therefore leave Width and Height set. MaxSide of 0 or less means no
// limit a side.
bool SetSize(ImageRead& r, int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
    r.Width = int(width);
    r.Height = int(height);
    if (r.HeaderOnly) return true;
    return WithinBudget(width, height) && (r.MaxSide <= 0 || (width <= r.MaxSide && height <= r.MaxSide));
}

// Tests whether the file could hold that much data at its best packing: with bestRatio 10, a
// 100-byte file may claim 1000 raw bytes but not 1001.
bool Plausible(const ImageRead& r, int64_t rawBytes, int64_t bestRatio)
{
    return rawBytes <= r.FileSize * bestRatio;
}

// Needs Width, Height and Channels set. A probe stops here: false is returned on purpose, and
// ProbePassed tells it from a real failure. With Into set, the caller's buffer is used if the size
// matches exactly; otherwise a new one is allocated.
bool Allocate(ImageRead& r)
{
    if (r.Probe) {
        r.ProbePassed = true;
        return false;
    }
    if (r.Into) {
        if (r.Width != r.IntoWidth || r.Height != r.IntoHeight) return false;
        r.Pixels = r.Into;
        return true;
    }
    r.Pixels = static_cast<unsigned char*>(MemAlloc(size_t(r.Width) * size_t(r.Height) * size_t(r.Channels)));
    return r.Pixels != nullptr;
}

bool TakeSize(ImageRead& r, int64_t width, int64_t height)
{
    return SetSize(r, width, height) && (r.HeaderOnly || Allocate(r));
}

bool Fail(ImageRead& r)
{
    // Into belongs to the caller and must not be freed here.
    if (r.Pixels != r.Into) MemFree(r.Pixels);
    r.Pixels = nullptr;
    return false;
}

Format SniffFormat(const unsigned char* h, size_t got, const std::string& path)
{
    if (got >= 8 && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::Png;
    if (got >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return Format::Jpeg;
    if (got >= 4 && (std::memcmp(h, "II*\0", 4) == 0 || std::memcmp(h, "MM\0*", 4) == 0)) return Format::Tiff;
    // Only the two versions there are: the toolkit once took any "GIF" for one.
    if (got >= 6 && (std::memcmp(h, "GIF87a", 6) == 0 || std::memcmp(h, "GIF89a", 6) == 0)) return Format::Gif;
    if (got >= 2 && h[0] == 'B' && h[1] == 'M') return Format::Bmp;
    if (got >= 2 && h[0] == 0x0A && h[2] == 1) return Format::Pcx;
    if (got >= 2 && h[0] == 'P' && h[1] >= '1' && h[1] <= '7') return Format::Pnm;
    if (got >= 9 && std::memcmp(h, "/* XPM */", 9) == 0) return Format::Xpm;
    if (got >= 4 && h[0] == 0 && h[1] == 0 && h[2] == 1 && h[3] == 0) return Format::Ico;
    // Targa is recognised by name alone, so it comes after the signatures, and an empty path can
    // never give it.
    if (EndsWith(path, ".tga")) return Format::Tga;
    return Format::Unknown;
}

} // namespace imagecodecs

// ==== public entry points ====

bool ReadImageFileSize(const std::string& path, int& width, int& height)
{
    ImageRead r;
    r.HeaderOnly = true;
    if (!Read(r, path)) return false;
    width = r.Width;
    height = r.Height;
    return true;
}

// On success the caller owns pixels, a MemAlloc buffer; on failure the outputs are left untouched.
bool LoadImageFile(const std::string& path, unsigned char*& pixels, int& width, int& height,
                   float* aspect, bool rgbOnly, bool powerOfTwo)
{
    ImageRead r;
    r.Channels = rgbOnly ? 3 : 4;
    if (!Read(r, path)) return false;
    unsigned char* buffer = r.Pixels;
    const int w = r.Width, h = r.Height, channels = r.Channels;

    // Each side is at least 2, so a 1 by 4 image loaded without powerOfTwo becomes 2 by 4, and its
    // aspect is then 0.5, that of the returned size.
    const int tw = int(std::clamp<int64_t>(powerOfTwo ? NextPowerOfTwo(w) : w, 2, MaxMapSize));
    const int th = int(std::clamp<int64_t>(powerOfTwo ? NextPowerOfTwo(h) : h, 2, MaxMapSize));
    if (tw != w || th != h) {
        unsigned char* resized = static_cast<unsigned char*>(MemAlloc(size_t(tw) * size_t(th) * size_t(channels)));
        if (!resized) {
            MemFree(buffer);
            return false;
        }
        ResizeImage(resized, tw, th, buffer, w, h, channels);
        MemFree(buffer);
        buffer = resized;
    }
    pixels = buffer;
    width = tw;
    height = th;
    if (aspect) *aspect = th > 0 ? float(tw) / float(th) : 1.0f;
    return true;
}

bool EncodePngInMemory(std::vector<unsigned char>& out, const unsigned char* pixels, int width, int height,
                       bool alpha)
{
    if (!pixels || width <= 0 || height <= 0) return false;
    ImageWrite w;
    w.Memory = &out;
    w.Pixels = pixels;
    w.Width = width;
    w.Height = height;
    w.Alpha = alpha;
    // Bytes already in out are the caller's: a failed write is cut back to this length.
    const size_t before = out.size();
    if (WritePng(w)) return true;
    out.resize(before);
    return false;
}

bool DecodeImageInMemory(const unsigned char* data, size_t size, unsigned char*& pixels, int& width, int& height,
                         bool rgbOnly, int maxSide)
{
    if (!data || size == 0) return false;
    // The readers take a stream; this one reads the bytes where they are.
    FilePtr file(fmemopen(const_cast<unsigned char*>(data), size, "rb"));
    if (!file) return false;
    ImageRead r;
    r.File = file.get();
    // Lets ReadWithToolkit decode from memory, as there is no path to open.
    r.Data = data;
    r.FileSize = int64_t(size);
    r.Channels = rgbOnly ? 3 : 4;
    r.MaxSide = maxSide;
    if (!Decode(r)) return false;
    pixels = r.Pixels;
    width = r.Width;
    height = r.Height;
    return true;
}

namespace {

// One PNG read from memory as DecodeImageInMemory makes it, with the caller's extras.
bool ReadPngInMemory(ImageRead& r, const unsigned char* data, size_t size)
{
    if (!data || size < 8 || SniffFormat(data, size, std::string()) != Format::Png) return false;
    FilePtr file(fmemopen(const_cast<unsigned char*>(data), size, "rb"));
    if (!file) return false;
    r.File = file.get();
    r.Data = data;
    r.FileSize = int64_t(size);
    // Always three channels, so a buffer passed as Into must hold width * height * 3 bytes.
    r.Channels = 3;
    return Decode(r);
}

} // namespace

bool ProbePngInMemory(const unsigned char* data, size_t size, int& width, int& height, int maxSide)
{
    ImageRead r;
    r.MaxSide = maxSide;
    r.Probe = true;
    // The result is ignored because a successful probe also returns false; ProbePassed is the
    // answer.
    ReadPngInMemory(r, data, size);
    if (!r.ProbePassed) return false;
    width = r.Width;
    height = r.Height;
    return true;
}

bool DecodePngInMemoryInto(const unsigned char* data, size_t size, unsigned char* pixels, int width, int height,
                           int maxSide)
{
    if (!pixels || width <= 0 || height <= 0) return false;
    ImageRead r;
    r.MaxSide = maxSide;
    r.Into = pixels;
    // The readers allocate after taking the size from the header: another size is refused there.
    r.IntoWidth = width;
    r.IntoHeight = height;
    // Also confirms that the image landed in the caller's buffer.
    return ReadPngInMemory(r, data, size) && r.Pixels == pixels;
}

bool SaveImageFile(const std::string& path, const unsigned char* pixels, int width, int height, bool alpha)
{
    if (!pixels || width <= 0 || height <= 0) return false;
    // Written beside the old file and renamed over it: a failed save leaves it as it was.
    TWEMAtomicFile out(path);
    if (!out.IsOpen() || !out.ReleaseFile()) return false; // the codecs open it by name
    ImageWrite w;
    w.Path = out.GetTempPath();
    w.Pixels = pixels;
    w.Width = width;
    w.Height = height;
    w.Alpha = alpha;
    bool ok;
    // The format follows the requested path, not the temporary name the codec writes to.
    if (EndsWith(path, ".png")) ok = WritePng(w);
    else if (EndsWith(path, ".jpg") || EndsWith(path, ".jpeg") || EndsWith(path, ".jpe")) ok = WriteJpeg(w);
    else if (EndsWith(path, ".tif") || EndsWith(path, ".tiff")) ok = WriteTiff(w);
    else if (EndsWith(path, ".gif")) ok = WriteGif(w);
    else {
        // Searching for either character keeps a dot in a folder name from counting: "a.b/c" gives
        // no extension, "a/b.bmp" gives "bmp".
        const size_t dot = path.find_last_of("./");
        ok = WriteWithToolkit(w, dot != std::string::npos && path[dot] == '.' ? path.substr(dot + 1) : std::string());
    }
    struct stat st;
    // Commit comes last, so an encoder error or an empty temporary file never replaces the old
    // image.
    return ok && stat(w.Path.c_str(), &st) == 0 && st.st_size > 0 && out.Commit();
}
