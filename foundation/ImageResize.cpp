// Bilinear and nearest resampling of plain pixel buffers.
#include "foundation/ImageFiles.h"

#include "foundation/TWEMSystem.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// ============================================================ resampling kernels

template <int C>
void ResizeBilinearRows(unsigned char* dst, int dw, int dh, const unsigned char* src, int sw, int sh)
{
    WEMSystem().Tick();
    const size_t srcRow = size_t(sw) * C;
    for (int i = 0; i < dh; ++i) {
        WEMSystem().Tick();
        float v = float(i) / float(dh);
        float y = std::clamp(v * float(sh), 0.0f, float(sh - 1));
        int y0 = int(std::floor(y));
        int y1 = y0 < sh - 1 ? y0 + 1 : y0;
        float fy = y - float(y0);
        const unsigned char* r0 = src + size_t(y0) * srcRow;
        const unsigned char* r1 = src + size_t(y1) * srcRow;
        unsigned char* out = dst + size_t(i) * size_t(dw) * C;
        for (int j = 0; j < dw; ++j) {
            float u = float(j) / float(dw);
            float x = std::clamp(u * float(sw), 0.0f, float(sw - 1));
            int x0 = int(std::floor(x));
            int x1 = x0 < sw - 1 ? x0 + 1 : x0;
            float fx = x - float(x0);
            for (int c = 0; c < C; ++c) {
                float top = float(r0[x1 * C + c]) * fx + float(r0[x0 * C + c]) * (1.0f - fx);
                float bottom = float(r1[x1 * C + c]) * fx + float(r1[x0 * C + c]) * (1.0f - fx);
                out[size_t(j) * C + c] = (unsigned char)(top * (1.0f - fy) + bottom * fy);
            }
        }
    }
}

template <int C>
void ResizeNearestRows(unsigned char* dst, int dw, int dh, const unsigned char* src, int sw, int sh)
{
    WEMSystem().Tick();
    std::vector<int> columns(static_cast<size_t>(dw));
    for (int j = 0; j < dw; ++j)
        columns[size_t(j)] = std::min(int(float(j) / float(dw) * float(sw)), sw - 1);
    for (int i = 0; i < dh; ++i) {
        WEMSystem().Tick();
        int y = std::min(int(float(i) / float(dh) * float(sh)), sh - 1);
        const unsigned char* row = src + size_t(y) * size_t(sw) * C;
        unsigned char* out = dst + size_t(i) * size_t(dw) * C;
        for (int j = 0; j < dw; ++j) std::memcpy(out + size_t(j) * C, row + size_t(columns[size_t(j)]) * C, C);
    }
}

bool SizesUsable(int dw, int dh, const unsigned char* dst, int sw, int sh, const unsigned char* src)
{
    return dst && src && dw > 0 && dh > 0 && sw > 0 && sh > 0;
}

} // namespace

bool ResizeImage(unsigned char* dst, int dw, int dh, const unsigned char* src, int sw, int sh, int channels)
{
    if (channels != 1 && channels != 3 && channels != 4) {
        WEMSystem().ShowError("The color depth %d is not supported by ResizeImage()", channels);
        return false;
    }
    if (!SizesUsable(dw, dh, dst, sw, sh, src)) return false;
    switch (channels) {
    case 1: ResizeBilinearRows<1>(dst, dw, dh, src, sw, sh); break;
    case 3: ResizeBilinearRows<3>(dst, dw, dh, src, sw, sh); break;
    default: ResizeBilinearRows<4>(dst, dw, dh, src, sw, sh); break;
    }
    return true;
}

bool ResizeImageNearest(unsigned char* dst, int dw, int dh, const unsigned char* src, int sw, int sh, int channels)
{
    if (channels != 1 && channels != 3 && channels != 4) {
        WEMSystem().ShowError("The color depth %d is not supported by ResizeImage()", channels);
        return false;
    }
    if (!SizesUsable(dw, dh, dst, sw, sh, src)) return false;
    switch (channels) {
    case 1: ResizeNearestRows<1>(dst, dw, dh, src, sw, sh); break;
    case 3: ResizeNearestRows<3>(dst, dw, dh, src, sw, sh); break;
    default: ResizeNearestRows<4>(dst, dw, dh, src, sw, sh); break;
    }
    return true;
}
