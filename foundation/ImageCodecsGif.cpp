// GIF through giflib: the first image only, read record by record so that nothing past it
// is read or kept. The frame is placed in the logical screen; the transparent index of the
// frame's graphic control block becomes alpha 0, as does the screen outside the frame when
// the frame has one (otherwise the screen is the background colour).
#include "foundation/ImageCodecs.h"

#include <gif_lib.h>

#include <cstdio>
#include <cstring>
#include <memory>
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

} // namespace imagecodecs
