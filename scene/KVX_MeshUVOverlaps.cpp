// Marking of polygons that share texels with other polygons of the same painted image
// map. Each such map's polygons are rasterised twice onto a grid of byte counters at half
// the map's resolution; after both passes a cell covered by one triangle holds 2, so a
// polygon is marked when enough of its cells climbed past that.
//
// Map of this file:
//   records         grid, tally, triangle
//   row scan        the plain scan, one row and one cell at a time
//   narrow scan     the same for narrow triangles, four rows at a time (SSE2)
//   triangle        placing one triangle on the grid and choosing its scan
//   MarkUVOverlaps  the maps, the passes and the verdicts
#include "scene/KVX_Mesh.h"

#include "core/KVX_Application.h"
#include "foundation/KVX_DepthBuffer.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMMaterialList.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ==== records ====

struct UVOverlapGrid {
    unsigned char* Cells; // Width x Height counters, row-major, row stride Width
    int32_t Width;
    int32_t Height;
};

// Summed over all fan triangles of one polygon, so a polygon is judged on its whole area.
struct UVOverlapTally {
    int64_t Covered = 0;
    int64_t Crowded = 0;
};

struct UVOverlapMap {
    const TWEMMaterialMap* Map;
    int32_t Width; // texels of the source
    int32_t Height;
};

// A cell is covered when all three weights lie in [-0.0001, 1.0001], compared in double:
// weights just outside [0, 1] still count, so cells whose centres lie on a shared edge
// are covered by both triangles.
inline bool UVOverlapInside(float w)
{
    return static_cast<double>(w) >= -0.0001 && static_cast<double>(w) <= 1.0001;
}

// Beyond this many cells from the origin a float no longer resolves single cells, and the
// bounds would not all convert to int32.
constexpr float UVOverlapFarthestCorner = 16777216.0f;

inline bool UVOverlapUsable(float coordinate)
{
    return std::fabs(coordinate) <= UVOverlapFarthestCorner; // false for NaN too
}

// One triangle ready to scan: corners shifted by half a cell, so that the weights taken at
// integer positions sample the cell centres, and the rows and columns to visit.
struct UVOverlapTriangle {
    float X0, Y0, X1, Y1, X2, Y2;
    float D;
    float Step0, Step1; // change of w0 and w1 from one column to the next
    int32_t RowFirst, RowLast, ColFirst, ColLast;
};

// Counts run cells from cell on; a wrap would make a crowded cell look empty.
inline void UVOverlapCountRun(unsigned char* cell, int32_t run, UVOverlapTally& tally)
{
    for (int32_t i = 0; i < run; ++i) {
        if (cell[i] < 255) ++cell[i];
        if (cell[i] > 2) ++tally.Crowded;
    }
    tally.Covered += run;
}

// ==== row scan ====

// Row by row, the weights of each row computed at the column before the first and advanced
// one column at a time. Once a covered cell has been met, the first cell that is not
// covered ends the row.
void UVOverlapScanRows(const UVOverlapGrid& grid, const UVOverlapTriangle& t, UVOverlapTally& tally)
{
    const float xBefore = static_cast<float>(t.ColFirst - 1);
    for (int32_t y = t.RowFirst; y <= t.RowLast; ++y) {
        const float fy = static_cast<float>(y);
        float w0 = ((xBefore - t.X2) * (t.Y1 - t.Y2) - (fy - t.Y2) * (t.X1 - t.X2)) / t.D;
        float w1 = ((xBefore - t.X2) * (t.Y0 - t.Y2) - (fy - t.Y2) * (t.X0 - t.X2)) / -t.D;
        unsigned char* row = grid.Cells + static_cast<size_t>(y) * static_cast<size_t>(grid.Width);
        int32_t first = -1;
        int32_t x = t.ColFirst;
        for (; x <= t.ColLast; ++x) {
            w0 += t.Step0;
            w1 += t.Step1;
            const float w2 = 1.0f - w0 - w1;
            const bool covered = UVOverlapInside(w0) && UVOverlapInside(w1) && UVOverlapInside(w2);
            if (covered && first < 0) first = x;
            if (!covered && first >= 0) break;
        }
        if (first >= 0) UVOverlapCountRun(row + first, x - first, tally);
    }
}

// ==== narrow scan ====

#if defined(__SSE2__)
// The same scan for triangles at most 16 columns wide, four rows at a time with one row
// per lane: each lane performs exactly its row's single-precision operations, so the
// result is the row scan's to the bit, without a branch per cell. The double bounds become
// the floats that compare with any float weight as the doubles do.
constexpr float UVOverlapNearLow = static_cast<float>(-0.0001);
constexpr float UVOverlapNearHigh = static_cast<float>(1.0001);
constexpr float UVOverlapLow = static_cast<double>(UVOverlapNearLow) >= -0.0001
                                   ? UVOverlapNearLow
                                   : std::bit_cast<float>(std::bit_cast<uint32_t>(UVOverlapNearLow) - 1u);
constexpr float UVOverlapHigh = static_cast<double>(UVOverlapNearHigh) <= 1.0001
                                    ? UVOverlapNearHigh
                                    : std::bit_cast<float>(std::bit_cast<uint32_t>(UVOverlapNearHigh) - 1u);
static_assert(static_cast<double>(UVOverlapLow) >= -0.0001 &&
                  static_cast<double>(std::bit_cast<float>(std::bit_cast<uint32_t>(UVOverlapLow) + 1u)) < -0.0001,
              "UVOverlapLow must be the lowest float at or above -0.0001");
static_assert(static_cast<double>(UVOverlapHigh) <= 1.0001 &&
                  static_cast<double>(std::bit_cast<float>(std::bit_cast<uint32_t>(UVOverlapHigh) + 1u)) > 1.0001,
              "UVOverlapHigh must be the highest float at or below 1.0001");
constexpr int32_t UVOverlapNarrowColumns = 16;

void UVOverlapScanNarrow(const UVOverlapGrid& grid, const UVOverlapTriangle& t, UVOverlapTally& tally)
{
    const float xBefore = static_cast<float>(t.ColFirst - 1);
    const __m128 low = _mm_set1_ps(UVOverlapLow), high = _mm_set1_ps(UVOverlapHigh), one = _mm_set1_ps(1.0f);
    const __m128 step0 = _mm_set1_ps(t.Step0), step1 = _mm_set1_ps(t.Step1);
    const __m128 start0 = _mm_set1_ps((xBefore - t.X2) * (t.Y1 - t.Y2));
    const __m128 start1 = _mm_set1_ps((xBefore - t.X2) * (t.Y0 - t.Y2));
    const __m128 edge0 = _mm_set1_ps(t.X1 - t.X2), edge1 = _mm_set1_ps(t.X0 - t.X2);
    const __m128 y2 = _mm_set1_ps(t.Y2), d = _mm_set1_ps(t.D), minusD = _mm_set1_ps(-t.D);
    const int32_t columns = t.ColLast - t.ColFirst + 1;
    // Bit 4c + r of a group's mask: column c of its row r is covered.
    constexpr uint64_t laneBits = 0x1111111111111111ull;
    for (int32_t y = t.RowFirst; y <= t.RowLast; y += 4) {
        const __m128 dy = _mm_sub_ps(_mm_cvtepi32_ps(_mm_setr_epi32(y, y + 1, y + 2, y + 3)), y2);
        __m128 w0 = _mm_div_ps(_mm_sub_ps(start0, _mm_mul_ps(dy, edge0)), d);
        __m128 w1 = _mm_div_ps(_mm_sub_ps(start1, _mm_mul_ps(dy, edge1)), minusD);
        uint64_t covered = 0;
        for (int32_t c = 0; c < columns; ++c) {
            w0 = _mm_add_ps(w0, step0);
            w1 = _mm_add_ps(w1, step1);
            const __m128 w2 = _mm_sub_ps(_mm_sub_ps(one, w0), w1);
            __m128 inside = _mm_and_ps(_mm_cmpge_ps(w0, low), _mm_cmple_ps(w0, high));
            inside = _mm_and_ps(inside, _mm_and_ps(_mm_cmpge_ps(w1, low), _mm_cmple_ps(w1, high)));
            inside = _mm_and_ps(inside, _mm_and_ps(_mm_cmpge_ps(w2, low), _mm_cmple_ps(w2, high)));
            covered |= static_cast<uint64_t>(_mm_movemask_ps(inside)) << (4 * c);
        }
        const int32_t rows = std::min(t.RowLast - y + 1, 4);
        for (int32_t r = 0; r < rows; ++r) {
            const uint64_t lane = (covered >> r) & laneBits;
            if (!lane) continue;
            // The first run of covered cells; what follows it is not counted.
            const int32_t first = std::countr_zero(lane) / 4;
            const uint64_t gaps = ~(lane >> (4 * first)) & laneBits;
            const int32_t run = gaps ? std::countr_zero(gaps) / 4 : UVOverlapNarrowColumns;
            unsigned char* row = grid.Cells + static_cast<size_t>(y + r) * static_cast<size_t>(grid.Width);
            UVOverlapCountRun(row + t.ColFirst + first, run, tally);
        }
    }
}
#endif

// ==== triangle ====

// Counts the cells of one triangle, corners in grid units. A triangle with a corner that is
// not finite or lies absurdly far, or whose area cannot be normalised, counts nothing.
void UVOverlapRasterize(const UVOverlapGrid& grid, const float* a, const float* b, const float* c,
                        UVOverlapTally& tally)
{
    UVOverlapTriangle t;
    t.X0 = a[0] - 0.5f;
    t.Y0 = a[1] - 0.5f;
    t.X1 = b[0] - 0.5f;
    t.Y1 = b[1] - 0.5f;
    t.X2 = c[0] - 0.5f;
    t.Y2 = c[1] - 0.5f;
    if (!UVOverlapUsable(t.X0) || !UVOverlapUsable(t.Y0) || !UVOverlapUsable(t.X1) || !UVOverlapUsable(t.Y1) ||
        !UVOverlapUsable(t.X2) || !UVOverlapUsable(t.Y2))
        return;
    t.D = (t.X0 - t.X2) * (t.Y1 - t.Y2) - (t.Y0 - t.Y2) * (t.X1 - t.X2);
    if (!(std::fabs(t.D) > 1e-30f)) return;

    // Truncated toward zero; one row and one column beyond the box are visited too.
    const int32_t ymin = static_cast<int32_t>(std::min({t.Y0, t.Y1, t.Y2}));
    const int32_t ymax = static_cast<int32_t>(std::max({t.Y0, t.Y1, t.Y2}));
    if (ymin >= grid.Height || ymax + 1 < 0) return;
    t.RowFirst = std::max(ymin, 0);
    t.RowLast = std::min(ymax + 1, grid.Height - 1);
    const int32_t xmin = static_cast<int32_t>(std::min({t.X0, t.X1, t.X2}));
    const int32_t xmax = static_cast<int32_t>(std::max({t.X0, t.X1, t.X2}));
    t.ColFirst = std::max(xmin, 0);
    t.ColLast = std::min(xmax + 1, grid.Width - 1);
    if (t.RowFirst > t.RowLast || t.ColFirst > t.ColLast) return;

    t.Step0 = (t.Y1 - t.Y2) / t.D;
    t.Step1 = (t.Y0 - t.Y2) / -t.D;
#if defined(__SSE2__)
    if (t.ColLast - t.ColFirst < UVOverlapNarrowColumns) {
        UVOverlapScanNarrow(grid, t, tally);
        return;
    }
#endif
    UVOverlapScanRows(grid, t, tally);
}

} // namespace

// ==== MarkUVOverlaps ====

void KVX_Mesh::MarkUVOverlaps()
{
    const int32_t polygonCount = GetPCount();
    int32_t* flags = GetPolygonFlags();
    if (!flags) return;
    for (int32_t p = 0; p < polygonCount; ++p) flags[p] &= ~PolygonUVOverlap;

    const int32_t textureCount = GetTVCount();
    if (textureCount == 0) return;
    GetTextureCoordinates().PopFromVirtualMemory();
    const float* uv = GetTextureCoordinates().GetData();
    if (!uv) return;
    // The counting grid is the application's; without one there is nothing to count on.
    KVX_Application* app = GetApplication();
    if (!app || !app->PaintMaskBuffer) return;
    KVX_DepthBuffer& buffer = *app->PaintMaskBuffer;

    std::vector<UVOverlapMap> maps;
    int32_t largestWidth = 0;
    int32_t largestHeight = 0;
    for (const TWEMMaterialMap* map : GetMaterialMaps()) {
        if (!map || !map->PaintTarget) continue;
        const TWEMMaterialMapSource* source = map->GetSource();
        if (!source) continue;
        const int32_t width = std::max(source->GetWidth(), 0);
        const int32_t height = std::max(source->GetHeight(), 0);
        maps.push_back({map, width, height});
        largestWidth = std::max(largestWidth, width);
        largestHeight = std::max(largestHeight, height);
    }
    buffer.SetSizeAndType(static_cast<size_t>(largestWidth / 2), static_cast<size_t>(largestHeight / 2),
                          KVX_DepthBuffer::TypeByte);
    if (maps.empty()) return;

    const TWEMPolygon* polygons = GetPolygons();
    for (const UVOverlapMap& entry : maps) {
        const UVOverlapGrid grid{buffer.GetDataUC(), entry.Width / 2, entry.Height / 2};
        buffer.Clear();
        if (grid.Width == 0 || grid.Height == 0) continue;
        const float gridWidth = static_cast<float>(grid.Width);
        const float gridHeight = static_cast<float>(grid.Height);

        // The second pass sees every triangle's first coverage, so both members of an
        // overlapping pair are judged on it; the first pass already catches deeper stacks.
        for (int pass = 0; pass < 2; ++pass) {
            for (const int32_t p : entry.Map->Polygons) {
                if (p < 0 || p >= polygonCount) continue;
                if (flags[p] & PolygonHiddenOrLocked) continue;
                const TWEMPolygon& polygon = polygons[p];
                if (polygon.CornerCount < 3 || !polygon.Corners) continue;

                // Grid position of a corner; false for a texture vertex outside the mesh.
                const auto place = [&](int32_t corner, float* out) {
                    const int32_t t = polygon.Corners[corner].TVertex;
                    if (t < 0 || t >= textureCount) return false;
                    out[0] = uv[2 * static_cast<size_t>(t)] * gridWidth;
                    out[1] = uv[2 * static_cast<size_t>(t) + 1] * gridHeight;
                    return true;
                };
                UVOverlapTally tally;
                float first[2] = {}, previous[2] = {}, next[2] = {};
                const bool firstValid = place(0, first);
                bool previousValid = place(1, previous);
                for (int32_t k = 0; k + 2 < polygon.CornerCount; ++k) {
                    const bool nextValid = place(k + 2, next);
                    if (firstValid && previousValid && nextValid)
                        UVOverlapRasterize(grid, first, previous, next, tally);
                    previous[0] = next[0];
                    previous[1] = next[1];
                    previousValid = nextValid;
                }
                if (tally.Covered > 0 &&
                    static_cast<float>(tally.Crowded) / static_cast<float>(tally.Covered) > 0.05f)
                    flags[p] |= PolygonUVOverlap | PolygonEdgeBand;
            }
        }
    }
}
