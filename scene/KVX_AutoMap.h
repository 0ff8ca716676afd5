#pragma once
// The automatic UV layout: the four process-wide settings that the paint set-up wizard
// shares with it, one chart of the layout, and the packing grid's search. The run itself
// is KVX_Mesh::AutoMapSelectedPolygons (scene/KVX_AutoMap.cpp).
//
// Map of this file:
//   settings
//   one chart
//   packing grid
#include "foundation/WEMList.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class KVX_Mesh;

// ==== settings ====

// Texels of the maps the layout is made for; the wizard sets them for its call.
inline int AutoMapTargetWidth = 1024;
inline int AutoMapTargetHeight = 1024;
// 0 to 1: how flat a chart must be (cosMin from 0.2 to 0.8).
inline float AutoMapQuality = 0.8f;
// 0.1 to 10: how much larger selected vertices are laid out.
inline float AutoMapSelectionMagnifier = 1.0f;

// The flatness threshold that Quality stands for.
inline float AutoMapCosMin(float quality)
{
    return (1.0f - quality) * 0.2f + quality * 0.8f;
}

// ==== one chart ====

class KVX_AutoMapNode {
public:
    // Grows the chart from seed ring by ring over the polygons around its corners; each
    // accepted polygon gets the chart-member bit and chartOf[q] = Index. ring is scratch.
    void Grow(KVX_Mesh& mesh, int32_t seed, std::vector<int32_t>& chartOf, WEMList<int>& ring);

    // While growing: the growth list; afterwards the chart's polygons, ascending.
    WEMList<int> Polygons;
    int32_t Index = 0;
    float Box[4] = {};          // min u, min v, max u, max v
    float Direction[3] = {};    // unit normal of the seed
    float SeedPoint[3] = {};
    int32_t SeedPolygon = -1;
    float SelectionWeight = 0.0f;
    int32_t Placement[2] = {};  // column, row in the packing grid
    unsigned char Placed = 0;
    std::vector<unsigned char> Mask; // MaskWidth x MaskHeight cells, row-major
    int32_t MaskWidth = 0;
    int32_t MaskHeight = 0;
};

// The chart list of one run; it owns its nodes.
using KVX_AutoMapChartList = std::vector<std::unique_ptr<KVX_AutoMapNode>>;

// ==== packing grid ====

// A side x side occupancy grid kept as one bit per cell, so that a chart's mask is tested
// against whole words of a row at a time.
class KVX_AutoMapGrid {
public:
    void Reset(int32_t side);
    // Marks the cells of columns x0..x1 and rows y0..y1 (inclusive, inside the grid).
    void Occupy(int32_t x0, int32_t x1, int32_t y0, int32_t y1);
    // The first position, lowest row then lowest column, with rows 0 .. side - height - 1
    // and columns 0 .. side - width - 1, where no set cell of the mask meets an occupied
    // cell. False when there is none.
    bool FindFirstFit(const unsigned char* mask, int32_t width, int32_t height, int32_t& x, int32_t& y);

private:
    bool IsRowFull(const uint64_t* row) const;

    int32_t Side = 0;
    size_t Words = 0; // per row
    std::vector<uint64_t> Bits;
    // Rows whose cells 0 .. side - 2, all a mask can reach, are occupied.
    std::vector<unsigned char> RowFull;
    int32_t FirstOpenRow = 0; // every row above it is full
    // Scratch of the search: the runs of each mask row and two row-sized bit sets.
    std::vector<int32_t> RunStart, RunLength, RowRuns;
    std::vector<uint64_t> Blocked, Shifted;
};
