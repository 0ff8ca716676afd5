// The texels of an image map's preview, built on the CPU; TWEMImageMapTexture.cpp uploads them.
#include "materials/TWEMImageMap.h"

#include "foundation/TWEMMatrix4.h"
#include "foundation/TWEMThreadCruncher.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

// The application's default viewport colours at full interface brightness:
// channel x 255 x (1.0 x 0.25 + 0.75) x 0.9, truncated.
void DefaultBackgroundColors(unsigned char first[3], unsigned char second[3])
{
    const float one[3] = {0.9f, 0.9f, 0.97f};
    const float two[3] = {0.97f, 0.97f, 1.0f};
    const float brightness = (1.0f * 0.25f + 0.75f) * 0.9f;
    for (int c = 0; c < 3; ++c) {
        first[c] = static_cast<unsigned char>(one[c] * 255.0f * brightness);
        second[c] = static_cast<unsigned char>(two[c] * 255.0f * brightness);
    }
}

std::atomic<TWEMBackgroundColorFn> BackgroundSource{nullptr};

} // namespace

int32_t PreviewTextureSide(int32_t side)
{
    if (side <= 0) return 0;
    const int64_t p = side < 256 ? NextPowerOfTwo(side) : NearestPowerOfTwo(side);
    return static_cast<int32_t>(std::min<int64_t>(p, 1024));
}

void SetBackgroundColorSource(TWEMBackgroundColorFn source) { BackgroundSource.store(source); }

void GetBackgroundColorBytes(unsigned char first[3], unsigned char second[3])
{
    if (TWEMBackgroundColorFn source = BackgroundSource.load()) source(first, second);
    else DefaultBackgroundColors(first, second);
}

void BuildPreviewTexels(unsigned char* out, int32_t pw, int32_t ph, const unsigned char* pixels,
                        int32_t width, int32_t height, int32_t bytesPerPixel,
                        const unsigned char first[3], const unsigned char second[3])
{
    if (!out || pw <= 0 || ph <= 0) return;
    const size_t rowBytes = size_t(pw) * 3;
    if (!pixels || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4)) {
        ParallelMemSet(out, 255, rowBytes * size_t(ph));
        return;
    }
    // Nearest sampling: texel i takes column i x width / pw (integer division).
    std::vector<int32_t> columns(static_cast<size_t>(pw));
    for (int32_t i = 0; i < pw; ++i) columns[size_t(i)] = int32_t(int64_t(i) * width / pw);
    const size_t sourceRow = size_t(width) * size_t(bytesPerPixel);

    GetThreadCruncher().ParallelFor(ph, [&](int32_t begin, int32_t end) {
        for (int32_t j = begin; j < end; ++j) {
            const int32_t sy = int32_t(int64_t(j) * height / ph);
            const unsigned char* row = pixels + size_t(sy) * sourceRow;
            unsigned char* o = out + size_t(j) * rowBytes;
            if (bytesPerPixel == 3) {
                for (int32_t i = 0; i < pw; ++i, o += 3) std::memcpy(o, row + size_t(columns[size_t(i)]) * 3, 3);
                continue;
            }
            for (int32_t i = 0; i < pw; ++i, o += 3) {
                const int32_t sx = columns[size_t(i)];
                const unsigned char* s = row + size_t(sx) * 4;
                // Checker squares of 4 x 4 source pixels; the square of (0, 0) takes the second colour.
                const unsigned char* bg = (((sx >> 2) + (sy >> 2)) & 1) ? first : second;
                const int a = s[3];
                // bg + (c - bg) x a / 255, truncated toward zero
                for (int c = 0; c < 3; ++c) o[c] = static_cast<unsigned char>(bg[c] + (int(s[c]) - bg[c]) * a / 255);
            }
        }
    });
}
