// PNG through libpng. libpng reports errors by longjmp: the functions that set the jump
// hold no C++ objects, and what they allocate after it is freed on the error path.
#include "foundation/ImageCodecs.h"

#include "foundation/MemoryUtils.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <new>

namespace imagecodecs {
namespace {

[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

struct PngMemorySink {
    std::vector<unsigned char>* Out;
};

void WritePngToMemory(png_structp png, png_bytep data, size_t count)
{
    auto* sink = static_cast<PngMemorySink*>(png_get_io_ptr(png));
    // No exception may cross libpng's C frames: a failed append becomes libpng's own error.
    bool appended = true;
    try {
        sink->Out->insert(sink->Out->end(), data, data + count);
    } catch (const std::bad_alloc&) {
        appended = false;
    }
    if (!appended) png_error(png, "out of memory");
}

void FlushPngToMemory(png_structp) {}

// Ancillary chunks kept and the largest one read; the image data is not bound by these.
constexpr png_uint_32 MaxCachedChunks = 256;
constexpr png_alloc_size_t MaxChunkBytes = 8u << 20;

} // namespace

bool ReadPng(ImageRead& r)
{
    if (std::fseek(r.File, 0, SEEK_SET) != 0) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    png_bytepp volatile rows = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        // A size wanted alone stands once libpng has checked the header chunk, even if the
        // file ends right after it.
        const bool sized = r.HeaderOnly && info && png_get_image_width(png, info) > 0 &&
                           TakeSize(r, png_get_image_width(png, info), png_get_image_height(png, info));
        png_destroy_read_struct(&png, &info, nullptr);
        MemFree(rows);
        return sized || Fail(r);
    }
    png_init_io(png, r.File);
    // Our own budget decides the size; libpng's default caps a side at a million.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_cache_max(png, MaxCachedChunks);
    png_set_chunk_malloc_max(png, MaxChunkBytes);
    png_read_info(png, info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, nullptr, nullptr, nullptr);
    // Deflate packs at most 1032 bytes into one; each row has a filter byte.
    const int64_t rawRow = (int64_t(w) * png_get_channels(png, info) * depth + 7) / 8 + 1;
    if (!SetSize(r, w, h) || r.HeaderOnly || !Plausible(r, rawRow * h, 1032) || !Allocate(r)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return r.HeaderOnly && r.Width > 0;
    }

    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (r.Channels == 4) {
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        // Only added where the image has no alpha of its own.
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    } else {
        png_set_strip_alpha(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(r.Width) * size_t(r.Channels)) png_error(png, "row size");

    // Rows straight into the bottom-up buffer.
    rows = static_cast<png_bytepp>(MemAlloc(sizeof(png_bytep) * size_t(r.Height)));
    if (!rows) png_error(png, "out of memory");
    for (int y = 0; y < r.Height; ++y) rows[y] = RowFromTop(r, y);
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    MemFree(rows);
    return true;
}

bool WritePng(const ImageWrite& w)
{
    std::FILE* volatile file = w.Memory ? nullptr : std::fopen(w.Path.c_str(), "wb");
    if (!w.Memory && !file) return false;
    PngMemorySink sink = {w.Memory};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (file) std::fclose(file);
        return false;
    }
    if (file) png_init_io(png, file);
    else png_set_write_fn(png, &sink, WritePngToMemory, FlushPngToMemory);
    // zlib's default level and libpng's default filter choice, as the toolkit writes.
    png_set_IHDR(png, info, png_uint_32(w.Width), png_uint_32(w.Height), 8,
                 w.Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t stride = size_t(w.Width) * (w.Alpha ? 4 : 3);
    for (int y = w.Height - 1; y >= 0; --y)
        png_write_row(png, const_cast<png_bytep>(w.Pixels + size_t(y) * stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (!file) return true;
    const bool ok = std::fflush(file) == 0 && !std::ferror(file);
    return std::fclose(file) == 0 && ok;
}

} // namespace imagecodecs
