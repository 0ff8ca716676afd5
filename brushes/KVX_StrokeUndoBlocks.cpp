// The undo blocks of a paint stroke: after the stroke was applied to an image, the tiles
// it marked are merged into rectangles whose pre-stroke pixels go into the stroke's undo
// record, so that undo puts back exactly the changed regions.
#include "brushes/KVX_PaintBrush_BaseV3.h"

#include "brushes/KVX_StrokeTileGrid.h"
#include "brushes/PaintSnapshots.h"
#include "core/KVX_Application.h"
#include "materials/KVX_Undo_Node_Paint.h"
#include "materials/TWEMMaterialMapSource.h"

#include <algorithm>

namespace {

// The pixel rectangle of the tile rectangle [tx0, tx1) x [ty0, ty1) of a grid of
// columns x rows over a w x h image: reaching one pixel into the next tile, so that a
// tile edge falling inside a pixel keeps that pixel, and clipped at the image's edge.
KVX_PaintSnapshotRect UndoBlockPixels(int64_t tx0, int64_t tx1, int64_t ty0, int64_t ty1, int64_t columns, int64_t rows,
                                      int64_t w, int64_t h)
{
    const int64_t x0 = std::max<int64_t>(w * tx0 / columns, 0), y0 = std::max<int64_t>(h * ty0 / rows, 0);
    const int64_t x2 = w * tx1 / columns, y2 = h * ty1 / rows;
    KVX_PaintSnapshotRect rect;
    rect.X = static_cast<int32_t>(x0);
    rect.Y = static_cast<int32_t>(y0);
    rect.Width = static_cast<int32_t>(std::max<int64_t>(std::min(w, x2 + 1) - x0, 0));
    rect.Height = static_cast<int32_t>(std::max<int64_t>(std::min(h, y2 + 1) - y0, 0));
    return rect;
}

} // namespace

size_t KVX_PaintBrush_BaseV3::RecordStrokeUndoBlocks(KVX_Undo_Node_Paint* undo, TWEMMaterialMapSource* image,
                                                     KVX_StrokeTileGrid& grid)
{
    if (!undo || !image) return 0;
    const int64_t columns = grid.Columns, rows = grid.Rows;
    const int64_t cells = columns * rows;
    if (columns <= 0 || rows <= 0 || grid.Cells.size() < static_cast<size_t>(cells)) return 0;
    // Pixels of another image, or of this one at another size, would be written back
    // over it by undo.
    if (!PaintSnapshotsHold(*image, false)) return 0;
    const KVX_Application* app = GetApplication();
    const int64_t w = image->GetWidth(), h = image->GetHeight();
    // The mask's pre-stroke bytes only when the image has a mask and they were taken
    // from it: the alpha snapshot may hold another image's mask.
    const bool alpha = HasPaintAlphaPlane(*image) && PaintSnapshotsHold(*image, true);

    uint8_t* cell = grid.Cells.data();
    KVX_Undo_Node_Paint_Map* record = nullptr;
    size_t blocks = 0;
    for (const int32_t marked : grid.Marked) {
        const int64_t k = marked;
        if (k < 0 || k >= cells || !cell[k]) continue;
        cell[k] = 0;
        const int64_t tx = k % columns, ty = k / columns;
        int64_t x1 = tx + 1;
        for (; x1 < columns && cell[ty * columns + x1]; ++x1) cell[ty * columns + x1] = 0;
        // The rows below join while they are marked across the whole span; the marks they
        // give up are cleared, so that no row is stored twice.
        int64_t y1 = ty + 1;
        for (; y1 < rows; ++y1) {
            uint8_t* row = cell + y1 * columns;
            if (!std::all_of(row + tx, row + x1, [](uint8_t c) { return c != 0; })) break;
            std::fill(row + tx, row + x1, uint8_t(0));
        }

        KVX_PaintSnapshotRect rect = UndoBlockPixels(tx, x1, ty, y1, columns, rows, w, h);
        if (int64_t(rect.Width) * rect.Height == 0) continue;
        rect.RGB = app->PaintSnapshotRGB;
        rect.Alpha = alpha ? app->PaintSnapshotAlpha : nullptr;
        rect.SnapshotWidth = static_cast<int32_t>(w);
        rect.SnapshotHeight = static_cast<int32_t>(h);
        if (!record) record = undo->GetMapRecord(image, true);
        KVX_Undo_Node_Paint_SparceBlock* block = record ? record->AddBlockFromSnapshot(rect) : nullptr;
        if (!block) continue;
        block->Pixels.PushPixelsToVirtualMemory();
        block->Alpha.PushPixelsToVirtualMemory();
        ++blocks;
    }
    return blocks;
}
