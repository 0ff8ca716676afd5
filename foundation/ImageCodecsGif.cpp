// GIF through giflib: the first image only, read record by record so that nothing past it
// is read or kept. The frame is placed in the logical screen; the transparent index of the
// frame's graphic control block becomes alpha 0, as does the screen outside the frame when
// the frame has one (otherwise the screen is the background colour).
//
// Writing keeps the colours exactly when there are at most 256 of them (255 with alpha)
// and quantises otherwise; alpha below half becomes the transparent index.
#include "foundation/ImageCodecs.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace imagecodecs {
namespace {

int FileRead(GifFileType* gif, GifByteType* buf, int n)
{
    return n <= 0 ? 0 : int(std::fread(buf, 1, size_t(n), static_cast<std::FILE*>(gif->UserData)));
}

struct GifCloser {
    void operator()(GifFileType* g) const
    {
        int error = 0;
        DGifCloseFile(g, &error);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// Skips the sub-blocks of an extension; the graphic control block gives the transparent index.
bool ReadExtension(GifFileType* gif, int& transparent)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
    }
    while (block)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    return true;
}

void PutPixel(unsigned char* out, const ColorMapObject* map, int index, int transparent, int channels)
{
    if (index < map->ColorCount) {
        const GifColorType& c = map->Colors[index];
        out[0] = c.Red;
        out[1] = c.Green;
        out[2] = c.Blue;
    } else {
        out[0] = out[1] = out[2] = 0;
    }
    if (channels == 4) out[3] = index == transparent ? 0 : 255;
}

} // namespace

bool ReadGif(ImageRead& r)
{
    if (std::fseek(r.File, 0, SEEK_SET) != 0) return false;
    int error = 0;
    GifPtr gif(DGifOpen(r.File, FileRead, &error));
    if (!gif) return false;
    if (!SetSize(r, gif->SWidth, gif->SHeight)) return false;
    if (r.HeaderOnly) return true;
    // LZW gives at most a few thousand pixels a byte: a screen larger than the file could
    // fill is refused before it is allocated.
    if (!Plausible(r, int64_t(r.Width) * r.Height, 4096) || !Allocate(r)) return false;

    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK) return Fail(r);
        if (type == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif.get(), transparent)) return Fail(r);
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return Fail(r); // no image before the end
        break;
    }
    if (DGifGetImageDesc(gif.get()) != GIF_OK) return Fail(r);
    const GifImageDesc& frame = gif->Image;
    const int64_t left = frame.Left, top = frame.Top, fw = frame.Width, fh = frame.Height;
    if (fw <= 0 || fh <= 0 || left < 0 || top < 0 || left + fw > r.Width || top + fh > r.Height) return Fail(r);
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0 || !map->Colors) return Fail(r);

    // The screen around the frame: one row built, then copied.
    const int channels = r.Channels;
    const size_t stride = size_t(r.Width) * size_t(channels);
    if (fw != r.Width || fh != r.Height) {
        unsigned char fill[4] = {0, 0, 0, 0};
        if (transparent == NO_TRANSPARENT_COLOR) {
            const ColorMapObject* screen = gif->SColorMap ? gif->SColorMap : map;
            PutPixel(fill, screen, gif->SBackGroundColor, transparent, channels);
        }
        unsigned char* first = r.Pixels;
        for (int x = 0; x < r.Width; ++x) std::memcpy(first + size_t(x) * size_t(channels), fill, size_t(channels));
        for (int y = 1; y < r.Height; ++y) std::memcpy(r.Pixels + size_t(y) * stride, first, stride);
    }

    std::vector<GifPixelType> line(static_cast<size_t>(fw));
    auto readRow = [&](int y) {
        if (DGifGetLine(gif.get(), line.data(), int(fw)) != GIF_OK) return false;
        unsigned char* out = RowFromTop(r, int(top) + y) + size_t(left) * size_t(channels);
        for (int64_t x = 0; x < fw; ++x, out += channels) PutPixel(out, map, line[size_t(x)], transparent, channels);
        return true;
    };
    if (frame.Interlace) {
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < fh; y += step[pass])
                if (!readRow(y)) return Fail(r);
    } else {
        for (int y = 0; y < fh; ++y)
            if (!readRow(y)) return Fail(r);
    }
    return true;
}

namespace {

int FileWrite(GifFileType* gif, const GifByteType* buf, int n)
{
    return n <= 0 ? 0 : int(std::fwrite(buf, 1, size_t(n), static_cast<std::FILE*>(gif->UserData)));
}

struct MapFree {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};

// Indices (top row first), the colour map and the transparent index (-1: none) for a
// bottom-up buffer. Exact when the colours fit; otherwise giflib's median-cut quantiser.
bool BuildPalette(const ImageWrite& w, std::vector<GifByteType>& indices, std::unique_ptr<ColorMapObject, MapFree>& map,
                  int& transparent)
{
    const int channels = w.Alpha ? 4 : 3;
    const int limit = w.Alpha ? 255 : 256;
    const size_t count = size_t(w.Width) * size_t(w.Height);
    indices.resize(count);
    auto source = [&](size_t i) {
        const size_t x = i % size_t(w.Width), y = size_t(w.Height) - 1 - i / size_t(w.Width);
        return w.Pixels + (y * size_t(w.Width) + x) * size_t(channels);
    };
    auto clear = [&](size_t i) { return w.Alpha && source(i)[3] < 128; };
    bool anyClear = false;
    for (size_t i = 0; i < count && !anyClear; ++i) anyClear = clear(i);

    std::unordered_map<uint32_t, int> exact;
    std::vector<GifColorType> colours;
    bool fits = true;
    for (size_t i = 0; i < count && fits; ++i) {
        if (clear(i)) continue;
        const unsigned char* p = source(i);
        const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        auto found = exact.find(key);
        if (found == exact.end()) {
            if (int(colours.size()) == limit) {
                fits = false;
                break;
            }
            found = exact.emplace(key, int(colours.size())).first;
            colours.push_back(GifColorType{p[0], p[1], p[2]});
        }
        indices[i] = GifByteType(found->second);
    }
    int size = 256;
    if (fits) {
        // The smallest table that holds the colours and the transparent index.
        transparent = anyClear ? int(colours.size()) : -1;
        const int used = std::max<int>(int(colours.size()), transparent + 1);
        for (size = 2; size < used;) size *= 2;
    }
    map.reset(GifMakeMapObject(size, nullptr));
    if (!map) return false;
    std::memset(map->Colors, 0, sizeof(GifColorType) * size_t(size));
    if (fits) {
        std::copy(colours.begin(), colours.end(), map->Colors);
    } else {
        transparent = anyClear ? 255 : -1;
        std::vector<GifByteType> r(count), g(count), b(count);
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* p = source(i);
            r[i] = p[0];
            g[i] = p[1];
            b[i] = p[2];
        }
        int quantised = anyClear ? 255 : 256;
        if (GifQuantizeBuffer(unsigned(w.Width), unsigned(w.Height), &quantised, r.data(), g.data(), b.data(),
                              indices.data(), map->Colors) != GIF_OK)
            return false;
    }
    if (transparent >= 0)
        for (size_t i = 0; i < count; ++i)
            if (clear(i)) indices[i] = GifByteType(transparent);
    return true;
}

} // namespace

bool WriteGif(const ImageWrite& w)
{
    if (w.Width > 65535 || w.Height > 65535) return false;
    int transparent = -1;
    std::vector<GifByteType> indices;
    std::unique_ptr<ColorMapObject, MapFree> map;
    if (!BuildPalette(w, indices, map, transparent)) return false;

    std::FILE* file = std::fopen(w.Path.c_str(), "wb");
    if (!file) return false;
    int error = 0;
    GifFileType* gif = EGifOpen(file, FileWrite, &error);
    bool ok = gif != nullptr;
    if (ok) {
        EGifSetGifVersion(gif, transparent >= 0);
        ok = EGifPutScreenDesc(gif, w.Width, w.Height, 8, 0, map.get()) == GIF_OK;
        if (ok && transparent >= 0) {
            GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, transparent};
            GifByteType block[4];
            const size_t length = EGifGCBToExtension(&gcb, block);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), block) == GIF_OK;
        }
        ok = ok && EGifPutImageDesc(gif, 0, 0, w.Width, w.Height, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < w.Height; ++y)
            ok = EGifPutLine(gif, indices.data() + size_t(y) * size_t(w.Width), w.Width) == GIF_OK;
        ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    }
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    return std::fclose(file) == 0 && ok && flushed;
}

} // namespace imagecodecs
