// Marking of polygons that share texels with other polygons of the same painted image
// map. Each such map's polygons are rasterised twice onto a grid of byte counters at half
// the map's resolution; after both passes a cell covered by one triangle holds 2, so a
// polygon is marked when enough of its cells climbed past that.
#include "scene/KVX_Mesh.h"

#include "core/KVX_Application.h"
#include "foundation/KVX_DepthBuffer.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMMaterialList.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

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

// Weights just outside [0, 1] still count, so cells whose centres lie on a shared edge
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

// Counts the cells of one triangle, corners in grid units. A triangle with a corner that is
// not finite or lies absurdly far, or whose area cannot be normalised, counts nothing.
void UVOverlapRasterize(const UVOverlapGrid& grid, const float* a, const float* b, const float* c,
                        UVOverlapTally& tally)
{
    // Weights are taken at integer positions, which are the cell centres after this shift.
    const float x0 = a[0] - 0.5f, y0 = a[1] - 0.5f;
    const float x1 = b[0] - 0.5f, y1 = b[1] - 0.5f;
    const float x2 = c[0] - 0.5f, y2 = c[1] - 0.5f;
    if (!UVOverlapUsable(x0) || !UVOverlapUsable(y0) || !UVOverlapUsable(x1) || !UVOverlapUsable(y1) ||
        !UVOverlapUsable(x2) || !UVOverlapUsable(y2))
        return;
    const float d = (x0 - x2) * (y1 - y2) - (y0 - y2) * (x1 - x2);
    if (!(std::fabs(d) > 1e-30f)) return;

    // Truncated toward zero.
    const int32_t ymin = static_cast<int32_t>(std::min({y0, y1, y2}));
    const int32_t ymax = static_cast<int32_t>(std::max({y0, y1, y2}));
    if (ymin >= grid.Height || ymax + 1 < 0) return;
    const int32_t rowFirst = std::max(ymin, 0);
    const int32_t rowLast = std::min(ymax + 1, grid.Height - 1);
    const int32_t xmin = static_cast<int32_t>(std::min({x0, x1, x2}));
    const int32_t xmax = static_cast<int32_t>(std::max({x0, x1, x2}));
    const int32_t colFirst = std::max(xmin, 0);
    const int32_t colLast = std::min(xmax + 1, grid.Width - 1);
    if (rowFirst > rowLast || colFirst > colLast) return;

    const float step0 = (y1 - y2) / d;
    const float step1 = (y0 - y2) / -d;
    const float xBefore = static_cast<float>(colFirst - 1);
    for (int32_t y = rowFirst; y <= rowLast; ++y) {
        const float fy = static_cast<float>(y);
        float w0 = ((xBefore - x2) * (y1 - y2) - (fy - y2) * (x1 - x2)) / d;
        float w1 = ((xBefore - x2) * (y0 - y2) - (fy - y2) * (x0 - x2)) / -d;
        unsigned char* row = grid.Cells + static_cast<size_t>(y) * static_cast<size_t>(grid.Width);
        bool entered = false;
        for (int32_t x = colFirst; x <= colLast; ++x) {
            w0 += step0;
            w1 += step1;
            const float w2 = 1.0f - w0 - w1;
            if (UVOverlapInside(w0) && UVOverlapInside(w1) && UVOverlapInside(w2)) {
                entered = true;
                unsigned char& cell = row[x];
                if (cell < 255) ++cell; // a wrap would make a crowded cell look empty
                ++tally.Covered;
                if (cell > 2) ++tally.Crowded;
            } else if (entered) {
                break; // a triangle is convex: nothing more of it on this row
            }
        }
    }
}

} // namespace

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
                float first[2], previous[2], next[2];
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
