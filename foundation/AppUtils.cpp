// Sections: array growth with a disk spill | colour ramp and sampling | box, segment and
// outline tests.
#include "foundation/AppUtils.h"

#include "foundation/HLSColour.h"
#include "foundation/TWEMMatrix4.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// ---- array growth with a disk spill ---------------------------------------------------

namespace {

// Both allocation wrappers below ask this hook first; null means that no allocation is refused.
GrowArrayAllocFailFn AllocFailHook = nullptr;

// Stand-ins for the shared heap wrappers until they exist in this tree.
void* SpillAlloc(size_t bytes)
{
    if (AllocFailHook && AllocFailHook(bytes)) return nullptr;
    return std::malloc(bytes);
}

void* SpillRealloc(void* block, size_t bytes)
{
    if (AllocFailHook && AllocFailHook(bytes)) return nullptr;
    return std::realloc(block, bytes);
}

void SpillFree(void* block)
{
    std::free(block);
}

// Stand-in for the shared error reporting until it exists in this tree.
[[noreturn]] __attribute__((format(printf, 1, 2))) void ThrowCriticalError(const char* format, ...)
{
    // vsnprintf cuts a longer message to 999 characters and keeps the terminating zero.
    char text[1000] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw std::logic_error(text);
}

// A private temporary "DAT" file that is closed and deleted on every way out.
class SpillFile {
public:
    // Unlinks by Path, so Path must stay as Create left it.
    ~SpillFile()
    {
        if (Fd >= 0) {
            ::close(Fd);
            ::unlink(Path.c_str());
        }
    }

    bool Create()
    {
        const char* dir = std::getenv("TMPDIR");
        // mkstemps replaces the six X characters in place, and its second argument, 4, is the
        // length of ".DAT". An unset or empty TMPDIR falls back to /tmp.
        Path = std::string(dir && *dir ? dir : "/tmp") + "/XXXXXX.DAT";
        Fd = ::mkstemps(Path.data(), 4);   // created 0600, never an existing file
        if (Fd >= 0) ::fchmod(Fd, S_IRUSR | S_IWUSR);
        return Fd >= 0;
    }

    size_t Write(const void* data, size_t bytes)
    {
        const char* p = static_cast<const char*>(data);
        size_t done = 0;
        while (done < bytes) {
            // One call may take fewer bytes than asked, so the loop goes on from done. An
            // interrupted call is repeated; another error or a zero result ends the loop, and the
            // caller sees the short count.
            const ssize_t n = ::write(Fd, p + done, std::min<size_t>(bytes - done, size_t{1} << 30));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        return done;
    }

    // From the start of the file, once more from the start when the first read is short.
    bool ReadBack(void* data, size_t bytes)
    {
        for (int attempt = 0; attempt < 2; ++attempt)
            if (ReadFromStart(data, bytes)) return true;
        return false;
    }

    std::string Path;
    int Fd = -1;

private:
    bool ReadFromStart(void* data, size_t bytes)
    {
        char* p = static_cast<char*>(data);
        size_t done = 0;
        while (done < bytes) {
            // pread takes its offset from done and ignores the file position, which stands at the
            // end after Write. A second attempt can therefore start at zero without a seek.
            const ssize_t n = ::pread(Fd, p + done, std::min<size_t>(bytes - done, size_t{1} << 30),
                                      static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        return done == bytes;
    }
};

// In memory, with one retry; the old block stays untouched on failure.
bool ResizeInMemory(void*& block, size_t newSize)
{
    // A failed realloc leaves the old block valid, so the result goes into a local first; storing
    // it straight in block would lose the pointer to the content. With a null block this is a
    // plain allocation.
    void* grown = SpillRealloc(block, newSize);
    if (!grown) grown = SpillRealloc(block, newSize);
    if (!grown) return false;
    block = grown;
    return true;
}

void* AllocWithRetry(size_t bytes)
{
    void* block = SpillAlloc(bytes);
    return block ? block : SpillAlloc(bytes);
}

} // namespace

void SetGrowArrayAllocFailHook(GrowArrayAllocFailFn hook)
{
    AllocFailHook = hook;
}

// On the file route the content is written out, the block is freed, and only then is the new one
// allocated. Growing 200 MiB to 300 MiB this way needs 300 MiB for the block at the peak instead
// of 500.
bool GrowArrayWithDiskSpill(void*& block, size_t oldSize, size_t newSize, bool mayFail)
{
    // A null block has no content whatever size is passed; without this, Write could read through
    // null.
    if (!block) oldSize = 0;
    if (newSize == 0) {
        SpillFree(block);
        block = nullptr;
        return true;
    }
    // The new size alone is compared with the threshold: shrinking 300 MiB to 50 MiB stays in
    // memory, shrinking it to 200 MiB goes through the file.
    if (newSize < DiskSpillThreshold || oldSize == 0) return ResizeInMemory(block, newSize);

    SpillFile file;
    const bool created = file.Create();
    const size_t written = created ? file.Write(block, oldSize) : 0;
    // The block is still untouched here. It may be freed only after all oldSize bytes have been
    // written.
    if (!created || written < oldSize) {
        // Without the file, memory is the only way left; the content stays where it is.
        if (ResizeInMemory(block, newSize)) return true;
        if (mayFail) return false;
        if (!created) ThrowCriticalError("Critical error... cannot create the temporary file %s", file.Path.c_str());
        ThrowCriticalError("Critical error... cannot create the temporary file %s of size %lld", file.Path.c_str(),
                           static_cast<long long>(written));
    }

    // From here on the file holds the only copy. The pointer is cleared at once so that the throws
    // below leave the caller with null and not a dangling address.
    SpillFree(block);
    block = nullptr;
    if (void* grown = AllocWithRetry(newSize)) {
        if (!file.ReadBack(grown, std::min(oldSize, newSize))) {
            SpillFree(grown);
            ThrowCriticalError("Critical error... retrieve data from temporary file %s", file.Path.c_str());
        }
        block = grown;
        return true;
    }
    // The new size does not fit: bring the old content back so the caller loses nothing.
    void* restored = AllocWithRetry(oldSize);
    if (!restored || !file.ReadBack(restored, oldSize)) {
        SpillFree(restored);
        ThrowCriticalError("Critical error... retrieve data from temporary file %s", file.Path.c_str());
    }
    // The content is back but may have a new address, so the caller must reread block after a
    // false result or a bad_alloc.
    block = restored;
    if (mayFail) return false;
    throw std::bad_alloc();
}

// ---- colour ramp and sampling --------------------------------------------------------

void WeightToHeatColor(float x, float& r, float& g, float& b)
{
    // The hue runs from 240 (blue) at x = 0 down to 0 (red) at x = 1, while saturation climbs from
    // 0.5 to its limit of 1 at x = 0.05. Only the saturation is clamped; hue and lightness keep
    // following x outside 0..1.
    const float hue = 240.0f - 240.0f * x;
    const float lightness = 0.4f * (1.0f - x) + 0.5f * x;
    float saturation = 10.0f * x + 0.5f;
    if (saturation < 0.0f) saturation = 0.0f;
    if (saturation > 1.0f) saturation = 1.0f;
    HLSToRGB(hue, lightness, saturation, r, g, b);
}

namespace {

// trunc(v) clamped to 0..n-1, also for positions far outside the image or NaN.
int ClampedIndex(float v, int n)
{
    // The negated test also catches NaN. Both limits are checked before the cast because
    // converting an out-of-range float to int is undefined.
    if (!(v > 0.0f)) return 0;
    if (v >= static_cast<float>(n - 1)) return n - 1;
    return static_cast<int>(v);
}

float UnitWeight(float v)
{
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

uint8_t TruncToByte(float v)
{
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

} // namespace

void SampleRGBBilinear(uint8_t* out, const uint8_t* image, int width, int height, float x, float y)
{
    if (!image || width <= 0 || height <= 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    // Shifting by half a pixel puts the centres on whole numbers: x = 1.25 gives xp = 0.75, so
    // columns 0 and 1 are mixed with fx = 0.75. At x = 0.2 both column indices clamp to 0.
    const float xp = x - 0.5f, yp = y - 0.5f;
    const int c0 = ClampedIndex(xp, width), c1 = ClampedIndex(xp + 1.0f, width);
    const int r0 = ClampedIndex(yp, height), r1 = ClampedIndex(yp + 1.0f, height);
    // Outside the centres both taps are the same pixel and any weight gives that pixel;
    // limiting the weight keeps rounding (or a huge weight) from changing it.
    const float fx = UnitWeight(xp - static_cast<float>(c0)), fy = UnitWeight(yp - static_cast<float>(r0));
    // The row offset is multiplied as size_t, so a large image does not overflow int.
    auto pixel = [&](int r, int c) { return image + (static_cast<size_t>(r) * static_cast<size_t>(width) + c) * 3; };
    const uint8_t* p00 = pixel(r0, c0);
    const uint8_t* p01 = pixel(r0, c1);
    const uint8_t* p10 = pixel(r1, c0);
    const uint8_t* p11 = pixel(r1, c1);
    for (int k = 0; k < 3; ++k) {
        const float top = (1.0f - fx) * static_cast<float>(p00[k]) + fx * static_cast<float>(p01[k]);
        const float bottom = (1.0f - fx) * static_cast<float>(p10[k]) + fx * static_cast<float>(p11[k]);
        out[k] = TruncToByte((1.0f - fy) * top + fy * bottom);
    }
}

// ---- box, segment and outline tests ----------------------------------------------------

bool BoxesOverlap(const float* minA, const float* maxA, const float* minB, const float* maxB)
{
    // One axis with a gap is enough to separate the boxes. The comparisons are strict, so equal
    // faces count as contact.
    for (int k = 0; k < 3; ++k)
        if (minA[k] > maxB[k] || minB[k] > maxA[k]) return false;
    return true;
}

bool PointInBox(const float* point, const float* min, const float* max)
{
    for (int k = 0; k < 3; ++k)
        if (point[k] > max[k] + 1e-30f || point[k] < min[k] - 1e-30f) return false;
    return true;
}

bool RectsOverlap(const float* minA, const float* maxA, const float* minB, const float* maxB)
{
    for (int k = 0; k < 2; ++k)
        if (minA[k] > maxB[k] || minB[k] > maxA[k]) return false;
    return true;
}

// Only A is widened, by dx and dy on both sides: with dx = 2, an A ending at x = 10 still meets a
// B starting at 12.
bool RectsOverlapWithMargin(const float* minA, const float* maxA, const float* minB, const float* maxB, float dx,
                            float dy)
{
    if (minA[0] - dx > maxB[0] || minB[0] > maxA[0] + dx) return false;
    if (minA[1] - dy > maxB[1] || minB[1] > maxA[1] + dy) return false;
    return true;
}

float PointSegmentDistance(const float* p, const float* s, const float* e)
{
    float es[3], ps[3], pe[3];
    SubtractFloats(es, e, s, 3);
    SubtractFloats(ps, p, s, 3);
    SubtractFloats(pe, p, e, 3);
    const float length = VectorLength(es, 3);
    const float ds = VectorLength(ps, 3);
    // A segment with almost no length is treated as the point s, which also keeps the divisions
    // below away from zero.
    if (length < 1e-30f) return ds;
    if (ds < 1e-30f) return 0.0f;
    const float de = VectorLength(pe, 3);
    if (de < 1e-30f) return 0.0f;
    int k = 0;
    for (int a = 1; a < 3; ++a)
        if (std::fabs(es[a]) > std::fabs(es[k])) k = a;
    const float t = ps[k] / es[k];
    if (t > 0.0f && t < 1.0f) {
        // The length of ps x es is the area of the parallelogram they span; divided by the base
        // length it gives the height, the distance from p to the line through s and e.
        const float cross[3] = {ps[1] * es[2] - ps[2] * es[1], ps[2] * es[0] - ps[0] * es[2],
                                ps[0] * es[1] - ps[1] * es[0]};
        return VectorLength(cross, 3) / length;
    }
    return de < ds ? de : ds;
}

// The caller must set leastSquaredDistance beforehand, since it is only ever lowered; one value
// can be carried across several outlines. With a count of 0 it stays as it was and the result is
// false.
bool PointInPolygon2D(const float* outline, int count, const float* p, float& leastSquaredDistance)
{
    constexpr float Pi = 3.141592653589793f;
    float winding = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float* a = outline + 2 * i;
        const float* b = outline + 2 * ((i + 1) % count);
        float angle = std::atan2(b[1] - p[1], b[0] - p[0]) - std::atan2(a[1] - p[1], a[0] - p[0]);
        // Each turn is brought back to the short way round: from 170 to -170 degrees the raw
        // difference is -340, which becomes 20. Without this, edges crossing the atan2 seam would
        // spoil the sum.
        if (angle > Pi) angle = angle - 6.283185307f;
        else if (angle < -Pi) angle = angle + 6.283185307f;
        winding = winding + angle;

        const float abx = b[0] - a[0], aby = b[1] - a[1];
        const float lengthSquared = abx * abx + aby * aby;
        // Repeated points give an edge without length; the zero inverse makes t 0, so the nearest
        // point is a.
        const float inverse = lengthSquared > 1e-30f ? 1.0f / lengthSquared : 0.0f;
        const float t = ((p[0] - a[0]) * abx + (p[1] - a[1]) * aby) * inverse;
        float qx = a[0], qy = a[1];
        if (t >= 1.0f) {
            qx = b[0];
            qy = b[1];
        } else if (t > 0.0f) {
            qx = a[0] + t * abx;
            qy = a[1] + t * aby;
        }
        const float dx = p[0] - qx, dy = p[1] - qy;
        const float d2 = dx * dx + dy * dy;
        if (d2 < leastSquaredDistance) leastSquaredDistance = d2;
    }
    // For a simple outline the sum is near 2 Pi in size inside and near 0 outside, so Pi separates
    // the two despite rounding. fabs accepts either direction of travel.
    return std::fabs(winding) >= Pi;
}
