// Whole-image seam bleeding. The nearest covered texel of an uncovered one is found row
// by row, nearest rows first, from each row's nearest covered column, so the cost grows
// with the distance to the island rather than with the window's area.
//
// Map of this file:
//   window         the half-size and the ring of row answers
//   row answers    the nearest covered column of every texel of one row
//   window search  every window texel by texel, when the row answers find no memory
//   entry          BleedTextureSeams
//   search         the nearest covered texel of one uncovered texel
#include "brushes/BleedTextureSeams.h"

#include "foundation/TWEMSystem.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace {

// ==== window ====

// Halves away from zero; a reach beyond the image is the image.
int32_t WindowHalfSize(float outerRadius, int32_t width, int32_t height)
{
    if (!(outerRadius >= 0.5f)) return 0; // also NaN
    const int32_t most = std::max(width, height);
    if (outerRadius >= float(most)) return most;
    return int32_t(std::lround(outerRadius));
}

constexpr uint8_t Covered = 255;
// No covered texel within the window's columns.
constexpr int32_t NoColumn = std::numeric_limits<int32_t>::min();

// ==== row answers ====

// For every column x of the row: the offset (column - x) of the nearest covered texel with
// |offset| <= e, the left one on a tie, or NoColumn.
void NearestCoveredColumns(const uint8_t* row, int32_t width, int32_t e, int32_t* out)
{
    int32_t left = NoColumn;
    for (int32_t x = 0; x < width; ++x) {
        if (row[x] == Covered) left = x;
        out[x] = left != NoColumn && x - left <= e ? left - x : NoColumn;
    }
    int32_t right = NoColumn;
    for (int32_t x = width - 1; x >= 0; --x) {
        if (row[x] == Covered) right = x;
        if (right == NoColumn || right - x > e) continue;
        const int32_t d = right - x;
        if (out[x] == NoColumn || d < -out[x]) out[x] = d;
    }
}

bool RowHasCovered(const uint8_t* row, int32_t width)
{
    return std::find(row, row + width, Covered) != row + width;
}

} // namespace

// ==== window search ====

bool BleedTextureSeamsByWindow(const uint8_t* overdraw, uint8_t* rgb, uint8_t* alpha, int32_t width, int32_t height,
                               float innerRadius, float outerRadius, bool abortable)
{
    if (!overdraw || width <= 0 || height <= 0) return true;
    const int32_t e = WindowHalfSize(outerRadius, width, height);
    const float innerSq = innerRadius * innerRadius;
    TWEMSystem& system = WEMSystem();
    const size_t w = size_t(width);
    int64_t visited = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            if (overdraw[size_t(y) * w + size_t(x)] == Covered) continue;
            int64_t best = std::numeric_limits<int64_t>::max();
            size_t from = 0;
            const int32_t r0 = std::max(0, y - e), r1 = int32_t(std::min<int64_t>(height - 1, int64_t(y) + e));
            const int32_t c0 = std::max(0, x - e), c1 = int32_t(std::min<int64_t>(width - 1, int64_t(x) + e));
            for (int32_t r = r0; r <= r1; ++r)
                for (int32_t c = c0; c <= c1; ++c) {
                    if (++visited > 1000) {
                        visited = 0;
                        system.Tick();
                        if (abortable && system.IsEscapeDown()) return false;
                    }
                    const int64_t dx = x - c, dy = y - r, d2 = dx * dx + dy * dy;
                    if (overdraw[size_t(r) * w + size_t(c)] == Covered && d2 < best) {
                        best = d2;
                        from = size_t(r) * w + size_t(c);
                    }
                }
            if (best == std::numeric_limits<int64_t>::max() || !(float(best) > innerSq)) continue;
            const size_t to = size_t(y) * w + size_t(x);
            if (rgb)
                for (int k = 0; k < 3; ++k) rgb[to * 3 + k] = rgb[from * 3 + k];
            if (alpha) alpha[to] = alpha[from];
        }
    return true;
}

// ==== entry ====

bool BleedTextureSeams(const uint8_t* overdraw, uint8_t* rgb, uint8_t* alpha, int32_t width, int32_t height,
                       float innerRadius, float outerRadius, bool abortable)
{
    if (!overdraw || width <= 0 || height <= 0) return true;
    const int32_t e = WindowHalfSize(outerRadius, width, height);
    if (e == 0) return true; // the window holds only the uncovered texel itself
    const float innerSq = innerRadius * innerRadius;
    const size_t w = size_t(width);

    // Rows y - e .. y + e, each at slot row % ring; a row without a covered texel keeps
    // no answers.
    const int32_t ring = std::min<int64_t>(int64_t(height), 2 * int64_t(e) + 1);
    std::vector<int32_t> answers;
    std::vector<char> rowCovered(size_t(height), 0);
    try {
        answers.resize(size_t(ring) * w);
    } catch (const std::bad_alloc&) {
        // A reach as large as a huge image: the plain window search needs no memory.
        return BleedTextureSeamsByWindow(overdraw, rgb, alpha, width, height, innerRadius, outerRadius, abortable);
    }
    for (int32_t r = 0; r < height; ++r) rowCovered[size_t(r)] = RowHasCovered(overdraw + size_t(r) * w, width);
    int32_t filledUpTo = -1;
    const auto fill = [&](int32_t r) {
        if (rowCovered[size_t(r)])
            NearestCoveredColumns(overdraw + size_t(r) * w, width, e, answers.data() + size_t(r % ring) * w);
    };

    TWEMSystem& system = WEMSystem();
    // Work units since the last tick: one per texel and one per row looked at.
    int64_t work = 0;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t last = std::min(height - 1, y + e);
        while (filledUpTo < last) fill(++filledUpTo);
        const int32_t top = std::max(0, y - e), bottom = last;
        const uint8_t* od = overdraw + size_t(y) * w;
        for (int32_t x = 0; x < width; ++x) {
            if (++work > 1000) {
                work = 0;
                system.Tick();
                if (abortable && system.IsEscapeDown()) return false;
            }
            if (od[x] == Covered) continue;

            // ==== search ====
            // Rows at distance k = 0, 1, ... (the upper one first); a row farther than
            // the best so far cannot win, one as far can only by its lower row index.
            int64_t best = std::numeric_limits<int64_t>::max();
            int32_t bestRow = -1, bestColumn = 0;
            for (int64_t k = 0;; ++k) {
                if (k * k > best) break;
                const int32_t up = int32_t(y - k), down = int32_t(y + k);
                if (up < top && down > bottom) break;
                for (int side = 0; side < (k == 0 ? 1 : 2); ++side) {
                    const int32_t r = side == 0 ? up : down;
                    if (r < top || r > bottom || !rowCovered[size_t(r)]) continue;
                    ++work;
                    const int32_t dx = answers[size_t(r % ring) * w + size_t(x)];
                    if (dx == NoColumn) continue;
                    const int64_t d2 = int64_t(dx) * dx + k * k;
                    if (d2 < best || (d2 == best && r < bestRow)) {
                        best = d2;
                        bestRow = r;
                        bestColumn = x + dx;
                    }
                }
            }
            if (bestRow < 0 || !(float(best) > innerSq)) continue;
            const size_t to = size_t(y) * w + size_t(x), from = size_t(bestRow) * w + size_t(bestColumn);
            if (rgb) {
                rgb[to * 3] = rgb[from * 3];
                rgb[to * 3 + 1] = rgb[from * 3 + 1];
                rgb[to * 3 + 2] = rgb[from * 3 + 2];
            }
            if (alpha) alpha[to] = alpha[from];
        }
    }
    return true;
}
