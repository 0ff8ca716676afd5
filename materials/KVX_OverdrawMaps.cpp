// The overdraw maps: one byte per texel of each map telling painting where the UV islands
// of the painted polygons lie (255), with a two-texel fringe (127, then 63) around them.
//
// Map of this file:
//   1. Cover instance   the rasterizer instance that stores the texel colour's red byte
//   2. Coverage         the fan triangles of one material map's polygons
//   3. Dilation         the two fringe passes, three rows in flight
//   4. Rebuild          KVX_MapManager::RenderOverdrawMaps
//   5. Painting's view  the checked accessor of the map source
#include "materials/KVX_MapManager.h"

#include "Renderer/Renderer4/KVX_ByteCoverTexel.h"
#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "Renderer/Renderer4/KVX_TriangleRasterizer.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_ViewportManager.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr const char* OverdrawRenderedProperty = "OVERDRAW_MAP_RENDERED";

// ==== 1. Cover instance ====

// The one-byte cover (Renderer/Renderer4/KVX_ByteCoverTexel.h): dest = 255.
using OverdrawCoverTexel = KVX_ByteCoverTexel;

// ==== 2. Coverage ====

// The record of every triangle of one overdraw image: row locks on, pointer stepping on,
// nothing read, nothing but the destination written.
KVX_RasterSetup OverdrawCoverSetup(uint8_t* pixels, int32_t width, int32_t height, KVX_RowLockArray& locks)
{
    KVX_RasterSetup s;
    s.DestWidth = s.DestRowWidth = width;
    s.DestHeight = height;
    s.DestPixels = s.SnapshotPixels = pixels;
    s.DestBytesPerPixel = 1;
    locks.Resize(height);
    s.RowLocks = locks.Sections();
    s.LockRows = true;
    s.StepPointers = true;
    return s;
}

// Every fan triangle (corners 0, k + 1, k + 2) of the listed polygons, each corner placed
// at (u x width, v x height). Corners naming no texture vertex drop their triangles;
// coordinates the rasterizer cannot place (non-finite) drop them there, and what lies
// outside the image is clipped, never wrapped.
void CoverOverdrawPolygons(const TWEMPolyMesh& mesh, const std::vector<int32_t>& polygonList, const float* uv,
                           int32_t uvCount, uint8_t* pixels, int32_t width, int32_t height, KVX_RowLockArray& locks)
{
    const int32_t polygonCount = mesh.GetPCount();
    const TWEMPolygon* polygons = mesh.GetPolygons();
    if (!polygons || !uv || !pixels || width <= 0 || height <= 0) return;
    KVX_RasterSetup s = OverdrawCoverSetup(pixels, width, height, locks);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const auto place = [&](const TWEMPolygon& polygon, int32_t corner, KVX_RasterPoint& out) {
        const int32_t t = polygon.Corners[corner].TVertex;
        if (t < 0 || t >= uvCount) return false;
        out = {uv[2 * static_cast<size_t>(t)] * w, uv[2 * static_cast<size_t>(t) + 1] * h, 0.0f};
        return true;
    };
    OverdrawCoverTexel cover;
    for (const int32_t p : polygonList) {
        if (p < 0 || p >= polygonCount) continue;
        const TWEMPolygon& polygon = polygons[p];
        if (polygon.CornerCount < 3 || !polygon.Corners) continue;
        const bool firstValid = place(polygon, 0, s.DestCorners[0]);
        bool previousValid = place(polygon, 1, s.DestCorners[1]);
        for (int32_t k = 0; k + 2 < polygon.CornerCount; ++k) {
            const bool nextValid = place(polygon, k + 2, s.DestCorners[2]);
            if (firstValid && previousValid && nextValid) KVX_TriangleRasterizer::Rasterize(s, cover);
            s.DestCorners[1] = s.DestCorners[2];
            previousValid = nextValid;
        }
    }
}

// ==== 3. Dilation ====

// spread[x] = row[x - 1] | row[x] | row[x + 1], clipped at the row's ends: non-zero exactly
// where a texel within one column is non-zero.
void SpreadOverdrawRow(const uint8_t* row, uint8_t* spread, int32_t width)
{
    if (width == 1) {
        spread[0] = row[0];
        return;
    }
    spread[0] = row[0] | row[1];
    int32_t x = 1;
#if defined(__SSE2__)
    for (; x + 16 <= width - 1; x += 16) {
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - 1));
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(spread + x), _mm_or_si128(_mm_or_si128(left, here), right));
    }
#endif
    for (; x < width - 1; ++x) spread[x] = row[x - 1] | row[x] | row[x + 1];
    spread[width - 1] = row[width - 2] | row[width - 1];
}

// row[x] stays when non-zero; a zero becomes value when the spreads of the rows above, here
// and below have a non-zero at x, else stays 0.
void FillOverdrawRow(uint8_t* row, const uint8_t* above, const uint8_t* here, const uint8_t* below, int32_t width,
                     uint8_t value)
{
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), fill = _mm_set1_epi8(static_cast<char>(value));
    for (; x + 16 <= width; x += 16) {
        const __m128i texel = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i near = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x)),
                                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(here + x))),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x)));
        const __m128i empty = _mm_cmpeq_epi8(texel, zero);
        const __m128i reached = _mm_andnot_si128(_mm_cmpeq_epi8(near, zero), fill);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_or_si128(texel, _mm_and_si128(empty, reached)));
    }
#endif
    for (; x < width; ++x)
        if (row[x] == 0 && (above[x] | here[x] | below[x]) != 0) row[x] = value;
}

// One pass in place: each row's spread is taken before the row is rewritten, and a row is
// rewritten only after the spread of the row below it was taken, so every texel sees the
// image as it was before the pass. A missing row above or below is the row itself (the
// OR does not change).
void DilateOverdrawPass(uint8_t* pixels, int32_t width, int32_t height, uint8_t value, std::vector<uint8_t>& spreads)
{
    const size_t w = static_cast<size_t>(width);
    uint8_t* slot[3] = {spreads.data(), spreads.data() + w, spreads.data() + 2 * w};
    uint8_t *above = slot[0], *here = slot[1], *below = slot[2];
    SpreadOverdrawRow(pixels, here, width);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + static_cast<size_t>(y) * w;
        const bool last = y + 1 == height;
        if (!last) SpreadOverdrawRow(row + w, below, width);
        FillOverdrawRow(row, y == 0 ? here : above, here, last ? here : below, width, value);
        uint8_t* const freed = above;
        above = here;
        here = below;
        below = freed;
    }
}

} // namespace

void DilateOverdrawMap(unsigned char* pixels, int32_t width, int32_t height)
{
    if (!pixels || width <= 0 || height <= 0) return;
    std::vector<uint8_t> spreads(static_cast<size_t>(width) * 3);
    for (int pass = 0; pass < 2; ++pass)
        DilateOverdrawPass(pixels, width, height, static_cast<uint8_t>(255 >> (pass + 1)), spreads);
}

// ==== 4. Rebuild ====

void KVX_MapManager::RenderOverdrawMaps()
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_ObjectManager* objectManager = managers ? managers->ObjectManager : nullptr;
    std::deque<KVX_Object*> objects;
    if (objectManager) {
        objectManager->InvalidateDisplayLists();
        objectManager->GetObjects(objects, 0);
    }
    for (KVX_Object* object : objects)
        if (object->Mesh) object->Mesh->RefreshMaterialMaps();
    // Without a current viewport the marks of the last preparation stay.
    KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    if (KVX_Viewport* viewport = views ? views->GetCurrentViewport() : nullptr) PreparePaintTargets(viewport);
    for (KVX_Object* object : objects)
        if (object->Mesh) object->Mesh->MarkUVOverlaps();

    // The maps that polygons are drawn into first: only their overdraw maps take memory now.
    // Every other one is wholly overdrawn (255), made when something first reads it, so that
    // maps nobody paints (a project's empty map blocks) cost nothing.
    const std::vector<TWEMMaterialMapSource*> maps = GetMaps();
    for (TWEMMaterialMapSource* map : maps) map->SetBoolProperty(OverdrawRenderedProperty, false);
    const auto drawnMaps = [&](auto&& each) {
        for (KVX_Object* object : objects) {
            KVX_Mesh* mesh = object->Mesh.get();
            if (!mesh || mesh->GetTVCount() == 0) continue;
            for (const TWEMMaterialMap* materialMap : mesh->GetMaterialMaps())
                if (materialMap && materialMap->PaintTarget)
                    if (TWEMMaterialMapSource* map = materialMap->GetSource()) each(*mesh, *materialMap, *map);
        }
    };
    drawnMaps([](KVX_Mesh&, const TWEMMaterialMap&, TWEMMaterialMapSource& map) {
        map.SetBoolProperty(OverdrawRenderedProperty, true);
    });
    for (TWEMMaterialMapSource* map : maps) {
        TWEMImageMap& overdraw = map->GetOverdrawMap();
        if (map->GetBoolProperty(OverdrawRenderedProperty)) {
            overdraw.SetSize(map->GetWidth(), map->GetHeight(), 1);
            overdraw.Fill(0);
        } else {
            const unsigned char overdrawn = 255;
            overdraw.FillLater(map->GetWidth(), map->GetHeight(), 1, &overdrawn);
        }
    }

    KVX_RowLockArray locks;
    drawnMaps([&](KVX_Mesh& mesh, const TWEMMaterialMap& materialMap, TWEMMaterialMapSource& map) {
        mesh.GetTextureCoordinates().PopFromVirtualMemory();
        const float* uv = mesh.GetTextureCoordinates().GetData();
        // Only an overdraw map sized above is drawn into: a map outside the tree keeps
        // whatever size it had.
        if (uint8_t* pixels = map.GetOverdrawPixelsForPainting())
            CoverOverdrawPolygons(mesh, materialMap.Polygons, uv, mesh.GetTVCount(), pixels, map.GetWidth(),
                                  map.GetHeight(), locks);
    });

    for (TWEMMaterialMapSource* map : maps) {
        TWEMImageMap& overdraw = map->GetOverdrawMap();
        if (map->GetBoolProperty(OverdrawRenderedProperty))
            DilateOverdrawMap(overdraw.GetPixels(), overdraw.GetWidth(), overdraw.GetHeight());
    }
    RefreshCurrentMapLayers();
}

// ==== 5. Painting's view ====

unsigned char* TWEMMaterialMapSource::GetOverdrawPixelsForPainting()
{
    if (OverdrawMap.GetWidth() != GetWidth() || OverdrawMap.GetHeight() != GetHeight() ||
        OverdrawMap.GetBytesPerPixel() != 1)
        return nullptr;
    return OverdrawMap.GetPixels();
}
