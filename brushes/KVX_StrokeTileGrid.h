#pragma once
// The tiles of one image a paint stroke changed: a coarse grid over the image, one byte a
// cell (non-zero: changed), and the cells' indices (row x Columns + column) in the order
// they were marked. The stroke sizes it for each image it paints and marks the cells its
// polygons cover; the undo recording turns the marks into blocks and clears them.
#include <cstddef>
#include <cstdint>
#include <vector>

struct KVX_StrokeTileGrid {
    int32_t Columns = 0;
    int32_t Rows = 0;
    std::vector<uint8_t> Cells;  // Columns x Rows, row after row
    std::vector<int32_t> Marked; // in marking order; a cell at most once

    // An empty grid of that size (sides below 0 taken as 0).
    void Reset(int32_t columns, int32_t rows)
    {
        Columns = columns > 0 ? columns : 0;
        Rows = rows > 0 ? rows : 0;
        Cells.assign(static_cast<size_t>(Columns) * static_cast<size_t>(Rows), 0);
        Marked.clear();
    }
    // Marks the cell unless it is marked or outside the grid.
    void Mark(int32_t column, int32_t row)
    {
        if (column < 0 || row < 0 || column >= Columns || row >= Rows) return;
        const int64_t index = int64_t(row) * Columns + column;
        if (Cells[size_t(index)]) return;
        Cells[size_t(index)] = 1;
        Marked.push_back(static_cast<int32_t>(index));
    }
};
