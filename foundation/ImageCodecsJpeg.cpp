// JPEG through libjpeg. Errors leave by longjmp from error_exit: the functions that set the
// jump hold no C++ objects, and what they allocate after it is freed on the error path.
//
// Entropy-coded data that ends before the image does (a truncated download) is refused:
// libjpeg would paint the rest grey and report success. The end of the file alone is not
// an error: libjpeg reads ahead, and files without their end marker are common.
#include "foundation/ImageCodecs.h"

#include "foundation/MemoryUtils.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace imagecodecs {
namespace {

// Progressive files of more scans than this take too long to be images anyone made.
constexpr int MaxProgressiveScans = 500;

struct JpegErrors {
    jpeg_error_mgr Manager;
    jpeg_progress_mgr Progress;
    std::jmp_buf Jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->Jump, 1);
}

// Warnings are silent, except that coded data ran out or the progression makes no sense.
// Arithmetic coding pads a cut scan without a warning: there the end of the file counts.
void JpegMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0) return;
    const int code = cinfo->err->msg_code;
    const bool arithmetic = cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->arith_code;
    if (code == JWRN_HIT_MARKER || code == JWRN_BOGUS_PROGRESSION || (code == JWRN_JPEG_EOF && arithmetic))
        JpegErrorExit(cinfo);
}

void JpegProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > MaxProgressiveScans)
        JpegErrorExit(cinfo);
}

// Huffman coding spends at least a bit on every block (its DC difference), arithmetic
// coding can spend far less: a file too small for its blocks is broken, and decoding it
// would turn a few bytes into a huge grey image.
bool PlausibleForFileSize(const jpeg_decompress_struct& cinfo, const ImageRead& r)
{
    int64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += int64_t(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    return Plausible(r, blocks, cinfo.arith_code ? 64 : 8);
}

// Adobe writes CMYK inverted (0 = full ink); others write it straight.
void CmykToRgb(const JSAMPLE* in, unsigned char* out, int width, int channels, bool inverted)
{
    for (int x = 0; x < width; ++x, in += 4, out += channels) {
        const unsigned k = inverted ? in[3] : 255u - in[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = inverted ? in[c] : 255u - in[c];
            out[c] = (unsigned char)((v * k + 127) / 255);
        }
        if (channels == 4) out[3] = 255;
    }
}

} // namespace

bool ReadJpeg(ImageRead& r)
{
    if (std::fseek(r.File, 0, SEEK_SET) != 0) return false;
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.Manager);
    errors.Manager.error_exit = JpegErrorExit;
    errors.Manager.emit_message = JpegMessage;
    JSAMPLE* volatile cmykRow = nullptr;
    if (setjmp(errors.Jump)) {
        jpeg_destroy_decompress(&cinfo);
        MemFree(cmykRow);
        return Fail(r);
    }
    jpeg_create_decompress(&cinfo);
    errors.Progress.progress_monitor = JpegProgress;
    cinfo.progress = &errors.Progress;
    // Coefficient buffers (a progressive file keeps the whole image's) beyond the size of the
    // largest RGBA buffer make libjpeg fail rather than allocate.
    cinfo.mem->max_memory_to_use = long(std::min<int64_t>(MaxDecodedPixels() * 4, LONG_MAX));
    jpeg_stdio_src(&cinfo, r.File);
    jpeg_read_header(&cinfo, TRUE);
    if (!SetSize(r, cinfo.image_width, cinfo.image_height) || r.HeaderOnly || !PlausibleForFileSize(cinfo, r) ||
        !Allocate(r)) {
        jpeg_destroy_decompress(&cinfo);
        return r.HeaderOnly && r.Width > 0;
    }

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : r.Channels == 4 ? JCS_EXT_RGBA : JCS_RGB;
    jpeg_calc_output_dimensions(&cinfo);
    jpeg_start_decompress(&cinfo);
    if (int(cinfo.output_width) != r.Width || int(cinfo.output_height) != r.Height)
        JpegErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
    if (cmyk) {
        cmykRow = static_cast<JSAMPLE*>(MemAlloc(size_t(r.Width) * 4));
        if (!cmykRow) JpegErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = int(cinfo.output_scanline);
        JSAMPROW row = cmyk ? cmykRow : RowFromTop(r, y);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) JpegErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
        if (cmyk) CmykToRgb(cmykRow, RowFromTop(r, y), r.Width, r.Channels, cinfo.saw_Adobe_marker);
    }
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    MemFree(cmykRow);
    return true;
}

bool WriteJpeg(const ImageWrite& w)
{
    std::FILE* volatile file = std::fopen(w.Path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.Manager);
    errors.Manager.error_exit = JpegErrorExit;
    errors.Manager.emit_message = JpegMessage;
    if (setjmp(errors.Jump)) {
        jpeg_destroy_compress(&cinfo);
        std::fclose(file);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(w.Width);
    cinfo.image_height = JDIMENSION(w.Height);
    cinfo.input_components = w.Alpha ? 4 : 3;
    // JPEG has no alpha: the fourth byte is skipped.
    cinfo.in_color_space = w.Alpha ? JCS_EXT_RGBX : JCS_RGB;
    jpeg_set_defaults(&cinfo); // quality 75, as the toolkit writes by default
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = size_t(w.Width) * size_t(cinfo.input_components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(w.Pixels + size_t(w.Height - 1 - int(cinfo.next_scanline)) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const bool ok = std::fflush(file) == 0 && !std::ferror(file);
    return std::fclose(file) == 0 && ok;
}

} // namespace imagecodecs
