// Image files and resizing.
//
//  - header sniffing: sizes read before anything is decoded
//  - loading and saving through the toolkit's image handlers
#include "foundation/ImageFiles.h"

#include "foundation/MemoryUtils.h"
#include "foundation/TWEMMatrix4.h"
#include "foundation/TWEMSystem.h"

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The largest image we decode: a square of the largest map side.
constexpr int64_t MaxDecodedPixels = int64_t(MaxMapSize) * MaxMapSize;

// ============================================================ header sniffing

uint32_t BE16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t LE16(const unsigned char* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t BE32(const unsigned char* p) { return BE16(p) << 16 | BE16(p + 2); }
uint32_t LE32(const unsigned char* p) { return LE16(p + 2) << 16 | LE16(p); }

struct FileCloser {
    void operator()(std::FILE* f) const { if (f) std::fclose(f); }
};

bool ReadAt(std::FILE* f, long offset, unsigned char* out, size_t n)
{
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

bool SniffJPEG(std::FILE* f, int& w, int& h)
{
    long pos = 2;
    unsigned char m[9];
    for (int guard = 0; guard < 10000; ++guard) {
        if (!ReadAt(f, pos, m, 4)) return false;
        if (m[0] != 0xFF) return false;
        unsigned marker = m[1];
        if (marker == 0xFF) { ++pos; continue; }               // fill byte
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        uint32_t len = BE16(m + 2);
        if (len < 2) return false;
        bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (!ReadAt(f, pos + 4, m, 5)) return false;
            h = int(BE16(m + 1));
            w = int(BE16(m + 3));
            return true;
        }
        pos += 2 + long(len);
    }
    return false;
}

bool SniffTIFF(std::FILE* f, const unsigned char* head, int& w, int& h)
{
    bool le = head[0] == 'I';
    auto u16 = [le](const unsigned char* p) { return le ? LE16(p) : BE16(p); };
    auto u32 = [le](const unsigned char* p) { return le ? LE32(p) : BE32(p); };
    uint32_t ifd = u32(head + 4);
    unsigned char cnt[2];
    if (ifd > 0x7FFFFFF0u || !ReadAt(f, long(ifd), cnt, 2)) return false;
    uint32_t n = u16(cnt);
    int64_t width = -1, height = -1;
    for (uint32_t i = 0; i < n && i < 4096; ++i) {
        unsigned char e[12];
        if (!ReadAt(f, long(ifd) + 2 + long(i) * 12, e, 12)) return false;
        uint32_t tag = u16(e), type = u16(e + 2);
        uint32_t value = type == 3 ? u16(e + 8) : type == 4 ? u32(e + 8) : 0;
        if (type != 3 && type != 4) continue;
        if (tag == 256) width = value;
        if (tag == 257) height = value;
    }
    if (width < 0 || height < 0) return false;
    w = int(std::min<int64_t>(width, INT32_MAX));
    h = int(std::min<int64_t>(height, INT32_MAX));
    return true;
}

// Netpbm header fields. The size sniff needs only the two sides and takes the header as
// loosely as the format allows. Before decoding, the whole header must be clean, because
// the toolkit's reader skips junk between the fields and divides by the largest sample
// value it then finds: fields separated by white space or comments, sides above 0, a
// largest value of 1..65535, and one white-space character after the last field.
bool ParsePnmHeader(std::FILE* f, bool whole, int& w, int& h)
{
    std::fseek(f, 0, SEEK_SET);
    if (std::fgetc(f) != 'P') return false;
    const int kind = std::fgetc(f) - '0';
    if (kind < 1 || kind > (whole ? 6 : 7)) return false;
    const int fields = whole && kind != 1 && kind != 4 ? 3 : 2;
    int64_t values[3] = {};
    int c = std::fgetc(f);
    for (int k = 0; k < fields; ++k) {
        bool separated = false;
        for (;;) {
            while (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                separated = true;
                c = std::fgetc(f);
            }
            if (c != '#') break;
            while (c != '\n' && c != EOF) c = std::fgetc(f);
        }
        if ((whole && !separated) || c < '0' || c > '9') return false;
        int64_t v = 0;
        while (c >= '0' && c <= '9') {
            v = v * 10 + (c - '0');
            if (v > INT32_MAX) return false;
            c = std::fgetc(f);
        }
        if (whole && (v <= 0 || (k == 2 && v > 65535))) return false;
        values[k] = v;
    }
    if (whole && c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    w = int(values[0]);
    h = int(values[1]);
    return true;
}

// Where the toolkit would take a file for Netpbm: 'P' and a digit after leading blanks and
// control bytes.
bool LooksLikePnm(const unsigned char* head, size_t got)
{
    size_t i = 0;
    while (i < got && head[i] <= ' ') ++i;
    return i + 1 < got && head[i] == 'P' && head[i + 1] >= '1' && head[i + 1] <= '7';
}

// The toolkit's GIF decoder trusts each frame's own size and place: a frame larger than
// the logical screen or lying outside it makes it allocate without bound or write out of
// its buffers. Walks the blocks and accepts only frames inside the screen; a stray byte
// where a block should start refuses the file, the end of the file ends the walk.
bool GifFramesInsideScreen(std::FILE* f)
{
    unsigned char lsd[13];
    if (!ReadAt(f, 0, lsd, 13)) return false;
    const uint32_t sw = LE16(lsd + 6), sh = LE16(lsd + 8);
    long pos = 13;
    if (lsd[10] & 0x80) pos += 3L << ((lsd[10] & 7) + 1);
    auto skipSubBlocks = [f](long& at) {
        for (int guard = 0; guard < 1 << 24; ++guard) {
            unsigned char n;
            if (!ReadAt(f, at, &n, 1)) return false;
            ++at;
            if (n == 0) return true;
            at += n;
        }
        return false;
    };
    for (;;) {
        unsigned char type;
        if (!ReadAt(f, pos, &type, 1) || type == 0x3B) return true;
        if (type == 0x21) {
            pos += 2;
            if (!skipSubBlocks(pos)) return true;
        } else if (type == 0x2C) {
            unsigned char d[9];
            if (!ReadAt(f, pos + 1, d, 9)) return true;
            const uint32_t left = LE16(d), top = LE16(d + 2), w = LE16(d + 4), h = LE16(d + 6);
            if (left + w > sw || top + h > sh) return false;
            pos += 10;
            if (d[8] & 0x80) pos += 3L << ((d[8] & 7) + 1);
            pos += 1; // LZW code size
            if (!skipSubBlocks(pos)) return true;
        } else {
            return false;
        }
    }
}

// ============================================================ toolkit set-up

void InitImageLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Works with or without an application object: the count is shared with it.
        wxInitialize();
        wxInitAllImageHandlers();
    });
}

wxString ToWx(const std::string& path)
{
    wxString s = wxString::FromUTF8(path.c_str());
    if (s.empty() && !path.empty()) s = wxString(path.c_str(), wxConvLocal);
    return s;
}

} // namespace

// ============================================================ public entry points

bool ReadImageFileSize(const std::string& path, int& width, int& height)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    std::FILE* f = file.get();
    unsigned char h[32] = {};
    size_t got = std::fread(h, 1, sizeof h, f);
    int w = -1, ht = -1;
    bool ok = false;
    if (got >= 24 && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(h + 12, "IHDR", 4) == 0) {
        uint32_t pw = BE32(h + 16), ph = BE32(h + 20);
        ok = pw <= INT32_MAX && ph <= INT32_MAX;
        w = int(pw);
        ht = int(ph);
    } else if (got >= 4 && h[0] == 0xFF && h[1] == 0xD8) {
        ok = SniffJPEG(f, w, ht);
    } else if (got >= 10 && std::memcmp(h, "GIF8", 4) == 0) {
        w = int(LE16(h + 6));
        ht = int(LE16(h + 8));
        ok = true;
    } else if (got >= 26 && h[0] == 'B' && h[1] == 'M') {
        uint32_t dib = LE32(h + 14);
        if (dib == 12) {
            w = int(LE16(h + 18));
            ht = int(LE16(h + 20));
        } else {
            int32_t bw = int32_t(LE32(h + 18)), bh = int32_t(LE32(h + 22));
            w = bw;
            ht = bh == INT32_MIN ? INT32_MAX : std::abs(bh);
        }
        ok = true;
    } else if (got >= 8 && ((h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) ||
                            (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42))) {
        ok = SniffTIFF(f, h, w, ht);
    } else if (got >= 12 && h[0] == 0x0A && h[2] == 1) {
        w = int(LE16(h + 8)) - int(LE16(h + 4)) + 1;
        ht = int(LE16(h + 10)) - int(LE16(h + 6)) + 1;
        ok = true;
    } else if (got >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '7') {
        ok = ParsePnmHeader(f, false, w, ht);
    } else if (got >= 18 && (h[2] == 1 || h[2] == 2 || h[2] == 3 || h[2] == 9 || h[2] == 10 || h[2] == 11) &&
               h[1] <= 1 && path.size() >= 4 &&
               (path.compare(path.size() - 4, 4, ".tga") == 0 || path.compare(path.size() - 4, 4, ".TGA") == 0)) {
        w = int(LE16(h + 12));
        ht = int(LE16(h + 14));
        ok = true;
    }
    if (!ok || w <= 0 || ht <= 0) return false;
    width = w;
    height = ht;
    return true;
}

bool LoadImageFile(const std::string& path, unsigned char*& pixels, int& width, int& height,
                   float* aspect, bool rgbOnly, bool powerOfTwo)
{
    // A crafted header must not make us decode a gigantic image.
    int fw, fh;
    if (ReadImageFileSize(path, fw, fh) && int64_t(fw) * fh > MaxDecodedPixels) return false;
    {
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
        unsigned char magic[16] = {};
        const size_t got = file ? std::fread(magic, 1, sizeof magic, file.get()) : 0;
        if (got >= 4 && std::memcmp(magic, "GIF8", 4) == 0 && !GifFramesInsideScreen(file.get())) return false;
        int pw, ph;
        if (LooksLikePnm(magic, got) && !ParsePnmHeader(file.get(), true, pw, ph)) return false;
    }

    InitImageLibrary();
    wxImage image;
    {
        wxLogNull quiet;
        if (!image.LoadFile(ToWx(path), wxBITMAP_TYPE_ANY, 0) || !image.IsOk()) return false;
    }
    const int w = image.GetWidth(), h = image.GetHeight();
    if (w <= 0 || h <= 0 || int64_t(w) * h > MaxDecodedPixels) return false;

    const int channels = rgbOnly ? 3 : 4;
    const size_t count = size_t(w) * size_t(h);
    unsigned char* buffer = static_cast<unsigned char*>(MemAlloc(count * size_t(channels)));
    if (!buffer) return false;

    const unsigned char* rgb = image.GetData();
    const unsigned char* alphaPlane = image.HasAlpha() ? image.GetAlpha() : nullptr;
    const bool hasMask = !alphaPlane && image.HasMask();
    const unsigned char mr = hasMask ? image.GetMaskRed() : 0;
    const unsigned char mg = hasMask ? image.GetMaskGreen() : 0;
    const unsigned char mb = hasMask ? image.GetMaskBlue() : 0;
    for (int r = 0; r < h; ++r) {
        // The file's top row is the buffer's last row.
        const unsigned char* in = rgb + size_t(h - 1 - r) * size_t(w) * 3;
        unsigned char* out = buffer + size_t(r) * size_t(w) * size_t(channels);
        if (rgbOnly) {
            std::memcpy(out, in, size_t(w) * 3);
            continue;
        }
        const unsigned char* a = alphaPlane ? alphaPlane + size_t(h - 1 - r) * size_t(w) : nullptr;
        for (int x = 0; x < w; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            if (a) out[3] = a[x];
            else if (hasMask) out[3] = (in[0] == mr && in[1] == mg && in[2] == mb) ? 0 : 255;
            else out[3] = 255;
        }
    }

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

bool SaveImageFile(const std::string& path, const unsigned char* pixels, int width, int height, bool alpha)
{
    if (!pixels || width <= 0 || height <= 0) return false;
    InitImageLibrary();
    wxImage image(width, height, false);
    if (!image.IsOk()) return false;
    if (alpha) image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* a = alpha ? image.GetAlpha() : nullptr;
    if (!rgb || (alpha && !a)) return false;
    const int channels = alpha ? 4 : 3;
    for (int i = 0; i < height; ++i) {
        const unsigned char* in = pixels + size_t(height - 1 - i) * size_t(width) * size_t(channels);
        unsigned char* out = rgb + size_t(i) * size_t(width) * 3;
        if (!alpha) {
            std::memcpy(out, in, size_t(width) * 3);
            continue;
        }
        unsigned char* ao = a + size_t(i) * size_t(width);
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            ao[x] = in[3];
        }
    }
    wxLogNull quiet;
    return image.SaveFile(ToWx(path));
}
