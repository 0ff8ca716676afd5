#pragma once
// The apply workers of a touch-up stroke: one job record per worker, which carries
// everything the worker reads and everything it found, so that workers share nothing
// but the stroke's bands (KVX_StrokeBands.h) and the destination rows of the band each
// paints. The GUI thread merges the records in worker order after the join.
#include "brushes/KVX_StrokeTileGrid.h"
#include "foundation/Random.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

class KVX_Mesh;
class KVX_TouchupBrush;
class KVX_Viewport;
class TWEMMaterialMap;
class TWEMMaterialMapSource;

// At most this many workers paint one map.
constexpr int32_t MaxTouchupWorkers = 32;

struct KVX_TouchupJob {
    // What the worker reads.
    int32_t Index = 0;
    int32_t Workers = 1; // of this map
    KVX_TouchupBrush* Brush = nullptr;
    KVX_Mesh* Mesh = nullptr;
    KVX_Viewport* Viewport = nullptr;
    TWEMMaterialMap* Map = nullptr;
    TWEMMaterialMapSource* Image = nullptr;
    uint8_t* DestAlpha = nullptr; // the image's alpha plane, null without one
    float View[16] = {};          // the culler's view, copied once
    bool HasView = false;
    float PointerX = 0.0f, PointerY = 0.0f;
    // The rows of the band being painted, [RowBegin, RowEnd), and the generators of the
    // polygon's triangles in it (null unless the kernel draws random numbers).
    int32_t RowBegin = 0, RowEnd = INT32_MAX;
    TWEMRandom* Draws = nullptr;
    std::vector<TWEMRandom> DrawStore;

    // What it found.
    KVX_StrokeTileGrid Tiles; // the cells its painted polygons cover
    float TextureMin[2] = {1.0f, 1.0f}, TextureMax[2] = {0.0f, 0.0f};
    float ModelMin[3] = {0, 0, 0}, ModelMax[3] = {0, 0, 0};
    bool ModelEmpty = true;
    std::vector<uint8_t> LeafSeen; // by leaf number
    std::vector<int32_t> Leaves;   // leaf numbers of painted polygons, once each
    int32_t PaintedPolygons = 0;
    int64_t Triangles = 0;
    bool NeighbourRefresh = false; // a painted polygon shares texels with others
    std::exception_ptr Error;

    // Empties what it found for a map of the grid's size.
    void Reset(int32_t columns, int32_t rows, size_t leafCount);
};

// How the stroke starts a worker thread; tests make it fail to check that the GUI thread
// paints what no worker could. Null restores platform::Thread::Start. The workers' threads
// live from the first map they paint to the next change of this (which ends them), so a
// release paints every map without starting a thread.
using KVX_TouchupThreadStart = bool (*)(platform::Thread& thread, std::function<void()> body);
void SetTouchupThreadStart(KVX_TouchupThreadStart start);

class KVX_StrokeBands;
// The bands of the map being painted; process-wide, as the row locks.
KVX_StrokeBands& GetStrokeBands();

// The grid the stroke's polygons mark and the undo blocks are made from, for the map being
// painted; process-wide, as the row locks.
KVX_StrokeTileGrid& GetStrokeTileGrid();
// Cells of 20000 / 512 texels, at least 4 and at most 512 a side, all clear.
void InitTileGrid(int32_t width, int32_t height);
// Marks the cells a texture rectangle touches, 0.001 wider on each side; a rectangle with
// a coordinate that is not finite marks nothing, and one beyond 0..1 is clipped.
void MarkTiles(KVX_StrokeTileGrid& grid, const float min[2], const float max[2]);
// Releases the grid (and the painting row locks).
void FreeTileGrid();
