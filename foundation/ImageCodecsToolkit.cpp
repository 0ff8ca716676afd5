// BMP, Targa, PCX, Netpbm, XPM and ICO through the toolkit's decoders, which trust what they
// read. Each file must first pass a strict check of its structure: header fields against
// what the decoder supports, palettes, rows and runs against the file's size, and palette
// indices against the palette. A file the check cannot prove well-formed is refused. The
// check's header reader is also the size sniff, so both accept the same files.
//
// Map of this file:
//   byte access  positioned and buffered reads
//   Netpbm       the per-format checks, a section each
//   Targa
//   PCX
//   BMP and DIB  BMP files and the DIBs inside ICO
//   ICO
//   XPM
//   toolkit      set-up, reading into our buffer, writing
#include "foundation/ImageCodecs.h"

#include "foundation/MemoryUtils.h"

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <sys/types.h>

namespace imagecodecs {
namespace {

// ==== byte access ====

uint32_t LE16(const unsigned char* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t LE32(const unsigned char* p) { return LE16(p + 2) << 16 | LE16(p); }

bool ReadAt(std::FILE* f, int64_t offset, unsigned char* out, size_t n)
{
    return offset >= 0 && fseeko(f, off_t(offset), SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

// Sequential reads from an offset up to a limit, in large chunks.
class Bytes {
public:
    Bytes(std::FILE* f, int64_t from, int64_t end) : File(f), Next(from), End(end) {}
    bool Get(unsigned& b)
    {
        if (At == Got && !Fill()) return false;
        b = Buffer[At++];
        return true;
    }
    bool Skip(int64_t n)
    {
        const int64_t buffered = int64_t(Got - At);
        if (n <= buffered) {
            At += size_t(n);
            return true;
        }
        Next += n - buffered;
        At = Got = 0;
        return Next <= End;
    }
    int64_t Offset() const { return Next - int64_t(Got - At); }

private:
    bool Fill()
    {
        const int64_t left = End - Next;
        if (left <= 0 || fseeko(File, off_t(Next), SEEK_SET) != 0) return false;
        Got = std::fread(Buffer, 1, size_t(std::min<int64_t>(left, sizeof Buffer)), File);
        At = 0;
        Next += int64_t(Got);
        return Got > 0;
    }
    std::FILE* File;
    int64_t Next, End;
    unsigned char Buffer[1 << 16];
    size_t At = 0, Got = 0;
};

// ==== Netpbm ====

// Fields separated by white space or comments, sides above 0, a largest value of 1..255
// (the toolkit reads one byte a sample and divides by it), one white-space character after
// the last field, and at least as much data as the image needs. The toolkit's own header
// parser reads some headers differently (and then divides by zero), so it is handed a
// header written afresh from the checked fields, followed by the checked data.
bool CheckPnm(ImageRead& r, std::string& canonical)
{
    std::FILE* f = r.File;
    std::fseek(f, 0, SEEK_SET);
    if (std::fgetc(f) != 'P') return false;
    const int kind = std::fgetc(f) - '0';
    // Bitmaps (P1, P4) are not read by the toolkit.
    if (kind != 2 && kind != 3 && kind != 5 && kind != 6) return false;
    constexpr int fields = 3;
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
        if (!separated || c < '0' || c > '9') return false;
        int64_t v = 0;
        while (c >= '0' && c <= '9') {
            v = v * 10 + (c - '0');
            if (v > INT32_MAX) return false;
            c = std::fgetc(f);
        }
        if (v <= 0 || (k == 2 && v > 255)) return false;
        values[k] = v;
    }
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    if (!SetSize(r, values[0], values[1]) || r.HeaderOnly) return r.HeaderOnly && r.Width > 0;
    const int64_t start = int64_t(std::ftell(f));
    const int64_t samples = int64_t(r.Width) * r.Height * (kind == 3 || kind == 6 ? 3 : 1);
    const int64_t dataBytes = kind >= 5 ? samples : r.FileSize - start;
    auto keep = [&] {
        canonical = 'P';
        canonical += std::to_string(kind);
        canonical += '\n';
        canonical += std::to_string(r.Width);
        canonical += ' ';
        canonical += std::to_string(r.Height);
        canonical += '\n';
        canonical += std::to_string(values[2]);
        canonical += '\n';
        const size_t header = canonical.size();
        canonical.resize(header + size_t(dataBytes));
        return ReadAt(f, start, reinterpret_cast<unsigned char*>(&canonical[header]), size_t(dataBytes));
    };
    if (kind >= 5) return r.FileSize - start >= samples && keep();
    // Plain files: every sample a number up to the largest value, separated by white space.
    if (r.FileSize - start < 2 * samples - 1) return false;
    Bytes in(f, start, r.FileSize);
    unsigned b = ' ';
    for (int64_t i = 0; i < samples; ++i) {
        while (b == ' ' || b == '\t' || b == '\r' || b == '\n')
            if (!in.Get(b)) return false;
        if (b < '0' || b > '9') return false;
        int64_t v = 0;
        bool more = true;
        while (b >= '0' && b <= '9') {
            v = v * 10 + (b - '0');
            if (v > values[2]) return false;
            if (!in.Get(b)) {
                more = false;
                break;
            }
        }
        if (!more) return i + 1 == samples && keep(); // the file may end right after the last sample
        if (b != ' ' && b != '\t' && b != '\r' && b != '\n') return false;
    }
    return keep();
}

// ==== Targa ====

bool CheckTga(ImageRead& r)
{
    unsigned char h[18];
    if (!ReadAt(r.File, 0, h, sizeof h)) return false;
    const unsigned idLength = h[0], mapType = h[1], type = h[2], mapFirst = LE16(h + 3), mapLength = LE16(h + 5),
                   mapBits = h[7], bpp = h[16], descriptor = h[17];
    const bool paletted = type == 1 || type == 9, grey = type == 3 || type == 11, rle = type >= 9;
    if (paletted) {
        // A palette starting past entry 0 is rare, and the toolkit may index it from 0.
        if (mapType != 1 || bpp != 8 || mapLength == 0 || mapLength > 256 || mapFirst != 0) return false;
        if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return false;
    } else if (type == 2 || type == 10) {
        if (mapType != 0 || (bpp != 16 && bpp != 24 && bpp != 32)) return false;
    } else if (grey) {
        if (mapType != 0 || bpp != 8) return false;
    } else {
        return false;
    }
    // Interleaved rows and right-to-left columns are not read by the toolkit.
    if (descriptor & 0xD0) return false;
    if (!SetSize(r, LE16(h + 12), LE16(h + 14)) || r.HeaderOnly) return r.HeaderOnly && r.Width > 0;

    const int64_t start = 18 + idLength + (paletted ? int64_t(mapLength) * ((mapBits + 7) / 8) : 0);
    const unsigned pixelBytes = bpp / 8;
    const int64_t pixels = int64_t(r.Width) * r.Height;
    if (!rle && !paletted) return start + pixels * pixelBytes <= r.FileSize;
    // Runs must end exactly at the last pixel, inside the file; indices inside the palette.
    Bytes in(r.File, start, r.FileSize);
    auto indexOk = [&](unsigned i) { return !paletted || i < mapLength; };
    for (int64_t left = pixels; left > 0;) {
        unsigned packet = 0, value = 0;
        int64_t n = 1;
        if (rle) {
            if (!in.Get(packet)) return false;
            n = (packet & 0x7F) + 1;
            if (n > left) return false;
        }
        if (rle && (packet & 0x80)) {
            if (!in.Get(value) || !indexOk(value) || !in.Skip(pixelBytes - 1)) return false;
        } else if (paletted) {
            for (int64_t i = 0; i < n; ++i)
                if (!in.Get(value) || !indexOk(value)) return false;
        } else if (!in.Skip(n * pixelBytes)) {
            return false;
        }
        left -= n;
    }
    return true;
}

// ==== PCX ====

// 8-bit paletted (palette after the data) and 24-bit in three planes, as the toolkit reads.
bool CheckPcx(ImageRead& r)
{
    unsigned char h[128];
    if (!ReadAt(r.File, 0, h, sizeof h)) return false;
    if (h[0] != 0x0A || h[2] != 1 || h[3] != 8 || (h[65] != 1 && h[65] != 3)) return false;
    if (h[1] != 0 && h[1] != 2 && h[1] != 3 && h[1] != 4 && h[1] != 5) return false;
    const int64_t w = int64_t(LE16(h + 8)) - LE16(h + 4) + 1, ht = int64_t(LE16(h + 10)) - LE16(h + 6) + 1;
    const int64_t lineBytes = LE16(h + 66), planes = h[65];
    if (lineBytes < w) return false;
    if (!SetSize(r, w, ht) || r.HeaderOnly) return r.HeaderOnly && r.Width > 0;

    int64_t end = r.FileSize;
    if (planes == 1) {
        unsigned char mark;
        end -= 769;
        if (end < 128 || !ReadAt(r.File, end, &mark, 1) || mark != 12) return false;
    }
    // Every plane line decodes exactly, no run crossing its end.
    Bytes in(r.File, 128, end);
    for (int64_t line = 0; line < ht * planes; ++line) {
        for (int64_t left = lineBytes; left > 0;) {
            unsigned c = 0;
            if (!in.Get(c)) return false;
            int64_t n = 1;
            if ((c & 0xC0) == 0xC0) {
                n = c & 0x3F;
                if (n > left || !in.Skip(1)) return false;
            }
            left -= n;
        }
    }
    return true;
}

// ==== BMP and DIB ====

// A device-independent bitmap at dib (its header first), with at most end bytes of file.
// The bits start at bits (a BMP names them; in an ICO they follow the palette). An ICO's
// DIB is twice its height: the colour rows, then a 1-bit AND mask.
struct Dib {
    int64_t Width = 0, Height = 0;
    bool TopDown = false;
};

bool CheckDib(ImageRead& r, int64_t dib, int64_t bitsAt, int64_t end, bool inIcon, Dib& out)
{
    unsigned char h[40] = {};
    if (!ReadAt(r.File, dib, h, 4)) return false;
    const uint32_t size = LE32(h);
    int64_t w, ht;
    unsigned bpp, compression = 0, used = 0, entryBytes = 4;
    if (size == 12 && !inIcon) {
        if (!ReadAt(r.File, dib, h, 12)) return false;
        w = LE16(h + 4);
        ht = LE16(h + 6);
        bpp = LE16(h + 10);
        entryBytes = 3;
        if (LE16(h + 8) != 1) return false;
    } else if (size == 40 || (!inIcon && (size == 52 || size == 56 || size == 108 || size == 124))) {
        if (!ReadAt(r.File, dib, h, 40)) return false;
        w = int32_t(LE32(h + 4));
        ht = int32_t(LE32(h + 8));
        bpp = LE16(h + 14);
        compression = LE32(h + 16);
        used = LE32(h + 32);
        if (LE16(h + 12) != 1) return false;
    } else {
        return false;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    const bool rle = compression == 1 || compression == 2;
    if (!(compression == 0 || (compression == 1 && bpp == 8) || (compression == 2 && bpp == 4) ||
          (compression == 3 && (bpp == 16 || bpp == 32) && !inIcon)))
        return false;
    out.TopDown = ht < 0;
    if (out.TopDown && (rle || inIcon)) return false;
    ht = ht < 0 ? -ht : ht;
    if (inIcon) {
        if (ht % 2) return false;
        ht /= 2;
    }
    out.Width = w;
    out.Height = ht;
    if (w <= 0 || ht <= 0) return false;
    if (r.HeaderOnly) return true;
    if (!WithinBudget(w, ht)) return false;

    const unsigned maxColours = bpp <= 8 ? 1u << bpp : 0;
    const unsigned colours = bpp <= 8 ? (used ? used : maxColours) : used;
    if (colours > 256 || (bpp <= 8 && colours > maxColours) || (bpp <= 8 && colours == 0)) return false;
    const int64_t palette = dib + size + (compression == 3 && size == 40 ? 12 : 0);
    const int64_t paletteEnd = palette + int64_t(colours) * entryBytes;
    if (paletteEnd > end) return false;
    if (bitsAt < 0) bitsAt = paletteEnd;
    if (bitsAt < paletteEnd || bitsAt > end) return false;

    const int64_t stride = (w * bpp + 31) / 32 * 4;
    const bool checkIndices = bpp <= 8 && colours < maxColours;
    if (!rle) {
        const int64_t need = stride * ht + (inIcon ? (w + 31) / 32 * 4 * ht : 0);
        if (bitsAt + need > end) return false;
        if (!checkIndices) return true;
        Bytes in(r.File, bitsAt, end);
        const int64_t rowBytes = (w * bpp + 7) / 8;
        for (int64_t y = 0; y < ht; ++y) {
            for (int64_t i = 0; i < rowBytes; ++i) {
                unsigned b = 0;
                if (!in.Get(b)) return false;
                for (unsigned k = 0; k < 8 / bpp; ++k)
                    if (i * (8 / bpp) + k < w && ((b >> (8 - bpp * (k + 1))) & (maxColours - 1)) >= colours)
                        return false;
            }
            if (!in.Skip(stride - rowBytes)) return false;
        }
        return true;
    }
    // Run-length data: every run inside its row and the image, every index in the palette,
    // an end-of-bitmap inside the file. Skips (end of line, delta) could stand for a huge
    // image in a few bytes: beyond what runs can pack, the file is refused.
    if (w * ht > (end - bitsAt) * 256) return false;
    Bytes in(r.File, bitsAt, end);
    int64_t x = 0, y = 0;
    auto indexOk = [&](unsigned b) {
        return bpp == 8 ? b < colours : (b >> 4) < colours && (b & 15) < colours;
    };
    for (;;) {
        unsigned n = 0, v = 0;
        if (!in.Get(n) || !in.Get(v)) return false;
        if (n > 0) {
            if (x + n > w || y >= ht || !indexOk(v)) return false;
            x += n;
        } else if (v == 0) {
            x = 0;
            ++y;
        } else if (v == 1) {
            return true;
        } else if (v == 2) {
            unsigned dx = 0, dy = 0;
            if (!in.Get(dx) || !in.Get(dy) || x + dx > w || y + dy >= ht) return false;
            x += dx;
            y += dy;
        } else {
            if (x + v > w || y >= ht) return false;
            const int64_t bytes = bpp == 8 ? v : (v + 1) / 2;
            for (int64_t i = 0; i < bytes; ++i) {
                unsigned b = 0;
                if (!in.Get(b) || !indexOk(b)) return false;
            }
            if ((bytes & 1) && !in.Skip(1)) return false;
            x += v;
        }
        if (y > ht) return false;
    }
}

bool CheckBmp(ImageRead& r)
{
    unsigned char h[14];
    if (!ReadAt(r.File, 0, h, sizeof h)) return false;
    Dib dib;
    if (!CheckDib(r, 14, LE32(h + 10), r.FileSize, false, dib)) return false;
    return SetSize(r, dib.Width, dib.Height);
}

// ==== ICO ====

// The toolkit reads the first image of the directory: a DIB or a PNG.
bool CheckIco(ImageRead& r)
{
    unsigned char h[6 + 16];
    if (!ReadAt(r.File, 0, h, sizeof h)) return false;
    const uint32_t count = LE16(h + 4);
    if (count == 0 || 6 + int64_t(count) * 16 > r.FileSize) return false;
    const int64_t bytes = LE32(h + 6 + 8), offset = LE32(h + 6 + 12);
    if (offset < 6 + int64_t(count) * 16 || bytes < 40 || offset + bytes > r.FileSize) return false;
    unsigned char sig[24];
    if (!ReadAt(r.File, offset, sig, sizeof sig)) return false;
    if (std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8) == 0) {
        if (std::memcmp(sig + 12, "IHDR", 4) != 0) return false;
        const uint32_t w = uint32_t(sig[16]) << 24 | uint32_t(sig[17]) << 16 | uint32_t(sig[18]) << 8 | sig[19];
        const uint32_t ht = uint32_t(sig[20]) << 24 | uint32_t(sig[21]) << 16 | uint32_t(sig[22]) << 8 | sig[23];
        return SetSize(r, w, ht);
    }
    Dib dib;
    if (!CheckDib(r, offset, -1, offset + bytes, true, dib)) return false;
    return SetSize(r, dib.Width, dib.Height);
}

// ==== XPM ====

// The quoted strings of an XPM file in order, comments between them skipped: what the
// toolkit's parser keeps. Only printable characters inside strings; an unterminated
// comment or string ends the walk with an error.
class XpmStrings {
public:
    XpmStrings(std::FILE* f, int64_t size) : In(f, 0, size) {}
    // False at the end of the file or on a malformed file (then Broken is set).
    bool Next(std::string& out)
    {
        unsigned b = 0, prev = 0;
        for (;;) {
            if (!In.Get(b)) return false;
            if (b == '*' && prev == '/') {
                unsigned last = 0;
                for (;;) {
                    if (!In.Get(b)) return Fail();
                    if (b == '/' && last == '*') break;
                    last = b;
                }
                prev = 0;
                continue;
            }
            if (b == '"') break;
            if (b == 0) return Fail();
            prev = b;
        }
        out.clear();
        for (;;) {
            if (!In.Get(b)) return Fail();
            if (b == '"') return true;
            if (b < 0x20 || b > 0x7E) return Fail();
            out.push_back(char(b));
        }
    }
    bool Broken = false;

private:
    bool Fail()
    {
        Broken = true;
        return false;
    }
    Bytes In;
};

// Width, height, colours and characters a pixel, then one line a colour (its key first)
// and one row a pixel row, exactly as long as the width asks and of known keys only. The
// toolkit reads a rewritten copy of just those strings: its parser overruns on unclosed
// comments and copies overlapping memory when little text precedes a long string, so
// the copy starts with enough blank text.
bool CheckXpm(ImageRead& r, std::string& canonical)
{
    XpmStrings strings(r.File, r.FileSize);
    std::string values;
    if (!strings.Next(values)) return false;
    int64_t v[4] = {};
    size_t at = 0;
    for (int k = 0; k < 4; ++k) {
        while (at < values.size() && (values[at] == ' ' || values[at] == '\t')) ++at;
        if (at == values.size() || values[at] < '0' || values[at] > '9') return false;
        for (; at < values.size() && values[at] >= '0' && values[at] <= '9'; ++at) {
            v[k] = v[k] * 10 + (values[at] - '0');
            if (v[k] > INT32_MAX) return false;
        }
    }
    const int64_t colours = v[2], cpp = v[3];
    if (colours <= 0 || colours > 1 << 20 || cpp <= 0 || cpp > 8) return false;
    if (!SetSize(r, v[0], v[1]) || r.HeaderOnly) return r.HeaderOnly && r.Width > 0;
    // Each colour line and pixel row takes at least its characters and two quotes.
    if (colours * (cpp + 2) + int64_t(r.Height) * (r.Width * cpp + 2) > r.FileSize) return false;

    std::vector<std::string> lines;
    lines.reserve(size_t(colours + r.Height));
    std::unordered_set<std::string> keys;
    std::string line;
    size_t longest = 0;
    for (int64_t i = 0; i < colours; ++i) {
        if (!strings.Next(line) || int64_t(line.size()) <= cpp) return false;
        keys.insert(line.substr(0, size_t(cpp)));
        longest = std::max(longest, line.size());
        lines.push_back(line);
    }
    const size_t rowChars = size_t(r.Width) * size_t(cpp);
    for (int y = 0; y < r.Height; ++y) {
        if (!strings.Next(line) || line.size() != rowChars) return false;
        for (size_t x = 0; x < rowChars; x += size_t(cpp))
            if (!keys.count(line.substr(x, size_t(cpp)))) return false;
        longest = std::max(longest, line.size());
        lines.push_back(line);
    }
    canonical = "/* XPM */\nstatic const char* image[] = {\n";
    canonical.append(longest + 8, ' ');
    canonical += "\"" + std::to_string(r.Width) + " " + std::to_string(r.Height) + " " + std::to_string(colours) +
                 " " + std::to_string(cpp) + "\"";
    for (const std::string& l : lines) canonical += ",\n\"" + l + "\"";
    canonical += "};\n";
    return true;
}

// ==== toolkit ====

void InitToolkitImages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Works with or without an application object: the count is shared with it.
        wxInitialize();
        wxInitAllImageHandlers();
        // Handed back at exit, before the toolkit's own static clean-up, so that its
        // modules and handlers are freed rather than left for the leak check.
        std::atexit([] { wxUninitialize(); });
    });
}

wxString ToWx(const std::string& path)
{
    wxString s = wxString::FromUTF8(path.c_str());
    if (s.empty() && !path.empty()) s = wxString(path.c_str(), wxConvLocal);
    return s;
}

wxBitmapType ToolkitType(Format format)
{
    switch (format) {
    case Format::Bmp: return wxBITMAP_TYPE_BMP;
    case Format::Tga: return wxBITMAP_TYPE_TGA;
    case Format::Pcx: return wxBITMAP_TYPE_PCX;
    case Format::Pnm: return wxBITMAP_TYPE_PNM;
    case Format::Xpm: return wxBITMAP_TYPE_XPM;
    case Format::Ico: return wxBITMAP_TYPE_ICO;
    default: return wxBITMAP_TYPE_INVALID;
    }
}

// The toolkit's image, bottom row first, with alpha from its alpha plane or else its mask.
void CopyFromToolkit(const wxImage& image, ImageRead& r)
{
    const int w = r.Width, h = r.Height, channels = r.Channels;
    const unsigned char* rgb = image.GetData();
    const unsigned char* alphaPlane = image.HasAlpha() ? image.GetAlpha() : nullptr;
    const bool hasMask = !alphaPlane && image.HasMask();
    const unsigned char mr = hasMask ? image.GetMaskRed() : 0;
    const unsigned char mg = hasMask ? image.GetMaskGreen() : 0;
    const unsigned char mb = hasMask ? image.GetMaskBlue() : 0;
    for (int y = 0; y < h; ++y) {
        const unsigned char* in = rgb + size_t(y) * size_t(w) * 3;
        unsigned char* out = RowFromTop(r, y);
        if (channels == 3) {
            std::memcpy(out, in, size_t(w) * 3);
            continue;
        }
        const unsigned char* a = alphaPlane ? alphaPlane + size_t(y) * size_t(w) : nullptr;
        for (int x = 0; x < w; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            if (a) out[3] = a[x];
            else if (hasMask) out[3] = (in[0] == mr && in[1] == mg && in[2] == mb) ? 0 : 255;
            else out[3] = 255;
        }
    }
}

} // namespace

bool ReadWithToolkit(ImageRead& r, Format format)
{
    std::string canonical; // when set, what the toolkit reads instead of the file
    bool proved = false;
    switch (format) {
    case Format::Bmp: proved = CheckBmp(r); break;
    case Format::Tga: proved = CheckTga(r); break;
    case Format::Pcx: proved = CheckPcx(r); break;
    case Format::Pnm: proved = CheckPnm(r, canonical); break;
    case Format::Xpm: proved = CheckXpm(r, canonical); break;
    case Format::Ico: proved = CheckIco(r); break;
    default: break;
    }
    if (!proved) return Fail(r);
    if (r.HeaderOnly) return true;

    InitToolkitImages();
    wxImage image;
    {
        wxLogNull quiet;
        // The checked format's decoder only, and the first image of the file.
        bool loaded = false;
        if (canonical.empty() && r.Data) {
            wxMemoryInputStream in(r.Data, size_t(r.FileSize));
            loaded = image.LoadFile(in, ToolkitType(format), 0);
        } else if (canonical.empty()) {
            loaded = image.LoadFile(ToWx(r.Path), ToolkitType(format), 0);
        } else {
            wxMemoryInputStream in(canonical.data(), canonical.size());
            loaded = image.LoadFile(in, ToolkitType(format), 0);
        }
        if (!loaded || !image.IsOk()) return Fail(r);
    }
    // The decoder must have read the size the check proved.
    if (image.GetWidth() != r.Width || image.GetHeight() != r.Height || !image.GetData() || !Allocate(r))
        return Fail(r);
    CopyFromToolkit(image, r);
    return true;
}

bool WriteWithToolkit(const ImageWrite& w, const std::string& extension)
{
    InitToolkitImages();
    wxLogNull quiet;
    wxImageHandler* handler = wxImage::FindHandler(ToWx(extension), wxBITMAP_TYPE_ANY);
    if (!handler) return false;
    wxImage image(w.Width, w.Height, false);
    if (!image.IsOk()) return false;
    if (w.Alpha) image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* a = w.Alpha ? image.GetAlpha() : nullptr;
    if (!rgb || (w.Alpha && !a)) return false;
    const int channels = w.Alpha ? 4 : 3;
    for (int i = 0; i < w.Height; ++i) {
        const unsigned char* in = w.Pixels + size_t(w.Height - 1 - i) * size_t(w.Width) * size_t(channels);
        unsigned char* out = rgb + size_t(i) * size_t(w.Width) * 3;
        if (!w.Alpha) {
            std::memcpy(out, in, size_t(w.Width) * 3);
            continue;
        }
        unsigned char* ao = a + size_t(i) * size_t(w.Width);
        for (int x = 0; x < w.Width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            ao[x] = in[3];
        }
    }
    return image.SaveFile(ToWx(w.Path), handler->GetType());
}

} // namespace imagecodecs
