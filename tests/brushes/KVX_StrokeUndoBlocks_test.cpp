#include "brushes/KVX_PaintBrush_BaseV3.h"

#include "brushes/KVX_StrokeTileGrid.h"
#include "brushes/PaintSnapshots.h"
#include "core/KVX_UndoManager.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_Undo_Node_Paint.h"
#include "tests/brushes/PaintTestScene.h"
#include "tests/materials/MapTestBytes.h"

#include <cstring>
#include <vector>

using namespace map_test;

namespace {

struct UndoBlockRect {
    int32_t X, Y, W, H;
    bool operator==(const UndoBlockRect&) const = default;
};

std::vector<UndoBlockRect> UndoBlockRects(const KVX_Undo_Node_Paint_Map* record)
{
    std::vector<UndoBlockRect> out;
    if (!record) return out;
    for (const KVX_Undo_Node_Paint_SparceBlock* block : *record->Blocks)
        out.push_back({block->X, block->Y, block->GetWidth(), block->GetHeight()});
    return out;
}

} // namespace

class StrokeUndoBlocksTest : public PaintSceneTest {
protected:
    StrokeUndoBlocksTest() { VirtualMemoryInit(); }
    ~StrokeUndoBlocksTest() override
    {
        Undo().ClearUndoList();
        Undo().ClearRedoList();
        VirtualMemoryShutdown();
    }
    KVX_UndoManager& Undo() { return *Managers().UndoManager; }
    // A map of the pattern, with a mask when asked.
    TWEMMaterialMapSource* PatternMap(int32_t w, int32_t h, unsigned seed, bool withMask)
    {
        TWEMMaterialMapSource* map = NewMap("Pattern.PNG", w, h);
        map->SetRGBPixels(w, h, Pattern(size_t(w) * h * 3, seed).data());
        if (withMask) map->GetMask().SetPixels(Pattern(size_t(w) * h, seed + 50).data(), w, h, 1, false);
        return map;
    }
    // A pattern map whose pixels the snapshots hold.
    TWEMMaterialMapSource* SnapshotPatternMap(int32_t w, int32_t h, unsigned seed)
    {
        TWEMMaterialMapSource* map = PatternMap(w, h, seed, false);
        EXPECT_TRUE(TakePaintSnapshots(*map));
        return map;
    }
    // The stroke's undo record, opened by the paint bracket.
    KVX_Undo_Node_Paint* OpenStroke()
    {
        Tools().BeforePaint("Paint");
        return Undo().GetCurrentPaintUndo();
    }
    size_t Record(KVX_Undo_Node_Paint* undo, TWEMMaterialMapSource* map, KVX_StrokeTileGrid& grid)
    {
        return Brush.RecordStrokeUndoBlocks(undo, map, grid);
    }
};

TEST_F(StrokeUndoBlocksTest, ATileIsStoredWithOnePixelOfItsNeighboursClippedAtTheEdge)
{
    TWEMMaterialMapSource* map = SnapshotPatternMap(1024, 1024, 1);
    KVX_Undo_Node_Paint* undo = OpenStroke();
    ASSERT_NE(undo, nullptr);
    KVX_StrokeTileGrid grid;
    grid.Reset(512, 512);
    grid.Mark(10, 20);
    grid.Mark(511, 3);
    grid.Mark(7, 511);
    EXPECT_EQ(Record(undo, map, grid), 3u);
    const KVX_Undo_Node_Paint_Map* record = undo->GetMapRecord(map, false);
    EXPECT_EQ(UndoBlockRects(record), (std::vector<UndoBlockRect>{{20, 40, 3, 3}, {1022, 6, 2, 3}, {14, 1022, 3, 2}}));
    EXPECT_EQ(record->Width, 1024);

    // Paged out, and holding the image's pixels from before.
    KVX_Undo_Node_Paint_SparceBlock* block = (*record->Blocks)[0];
    EXPECT_TRUE(block->Pixels.IsPagedOut());
    const Bytes kept = Contents(block->Pixels);
    const Bytes image = Contents(*map);
    for (int32_t row = 0; row < 3; ++row)
        EXPECT_EQ(0, std::memcmp(&kept[size_t(row) * 9], &image[(size_t(40 + row) * 1024 + 20) * 3], 9)) << row;
    EXPECT_EQ(block->Alpha.GetByteCount(), 0u); // the map has no mask
    for (const uint8_t cell : grid.Cells) EXPECT_EQ(cell, 0);
}

TEST_F(StrokeUndoBlocksTest, MarkedTilesMergeIntoRectanglesThatTakeTheirMarksWithThem)
{
    TWEMMaterialMapSource* map = SnapshotPatternMap(1024, 1024, 2);
    KVX_Undo_Node_Paint* undo = OpenStroke();
    KVX_StrokeTileGrid grid;
    grid.Reset(512, 512);
    // A 2 x 2 square: one rectangle, its lower row not stored a second time.
    for (const auto& cell : {std::pair{4, 4}, {5, 4}, {4, 5}, {5, 5}}) grid.Mark(cell.first, cell.second);
    EXPECT_EQ(Record(undo, map, grid), 1u);
    EXPECT_EQ(UndoBlockRects(undo->GetMapRecord(map, false)), (std::vector<UndoBlockRect>{{8, 8, 5, 5}}));

    // A stroke over every tile stores the map once, not once per row.
    grid.Reset(512, 512);
    for (int32_t row = 0; row < 512; ++row)
        for (int32_t column = 0; column < 512; ++column) grid.Mark(column, row);
    EXPECT_EQ(Record(undo, map, grid), 1u);
    EXPECT_EQ(UndoBlockRects(undo->GetMapRecord(map, false)).back(), (UndoBlockRect{0, 0, 1024, 1024}));

    // Rows of different spans: a row joins only where it is marked across the whole span.
    grid.Reset(8, 8);
    grid.Mark(0, 0);
    grid.Mark(1, 0);
    grid.Mark(0, 1);
    grid.Mark(1, 1);
    grid.Mark(2, 1);
    grid.Mark(1, 2);
    const size_t before = undo->GetMapRecord(map, false)->Blocks->Count();
    EXPECT_EQ(Record(undo, map, grid), 3u);
    const std::vector<UndoBlockRect> rects = UndoBlockRects(undo->GetMapRecord(map, false));
    EXPECT_EQ(std::vector<UndoBlockRect>(rects.begin() + std::ptrdiff_t(before), rects.end()),
              (std::vector<UndoBlockRect>{{0, 0, 257, 257}, {256, 128, 129, 129}, {128, 256, 129, 129}}));
}

TEST_F(StrokeUndoBlocksTest, OnlyTheImagesOwnSnapshotIsStoredAndItsMaskOnlyWhenTakenFromIt)
{
    TWEMMaterialMapSource* masked = PatternMap(64, 64, 3, true);
    TWEMMaterialMapSource* plain = PatternMap(64, 64, 4, false);
    KVX_Undo_Node_Paint* undo = OpenStroke();
    KVX_StrokeTileGrid grid;
    const auto markOne = [&] {
        grid.Reset(16, 16);
        grid.Mark(3, 3);
    };

    // The snapshots hold the masked map: nothing is stored for the plain one.
    ASSERT_TRUE(TakePaintSnapshots(*masked));
    markOne();
    EXPECT_EQ(Record(undo, plain, grid), 0u);
    EXPECT_EQ(undo->GetMapRecord(plain, false), nullptr);
    EXPECT_EQ(grid.Cells[3 * 16 + 3], 1); // left for a recording that can take it
    EXPECT_EQ(Record(undo, masked, grid), 1u);
    const KVX_Undo_Node_Paint_SparceBlock* withMask = (*undo->GetMapRecord(masked, false)->Blocks)[0];
    EXPECT_EQ(withMask->Alpha.GetWidth(), withMask->GetWidth());
    EXPECT_EQ(withMask->Alpha.GetByteCount(), size_t(withMask->GetWidth()) * withMask->GetHeight());

    // The plain map's snapshot leaves the masked map's mask bytes in the alpha snapshot;
    // a mask the plain map gets afterwards must not take them.
    ASSERT_TRUE(TakePaintSnapshots(*plain));
    plain->GetMask().SetPixels(Pattern(64 * 64, 9).data(), 64, 64, 1, false);
    markOne();
    EXPECT_EQ(Record(undo, plain, grid), 1u);
    EXPECT_EQ((*undo->GetMapRecord(plain, false)->Blocks)[0]->Alpha.GetByteCount(), 0u);

    // Resized since the snapshot: the snapshot no longer lines up with the map.
    ASSERT_TRUE(TakePaintSnapshots(*masked));
    masked->SetSize(32, 32, 3);
    markOne();
    EXPECT_EQ(Record(undo, masked, grid), 0u);

    // Without undo data nothing happens, and the marks stay.
    ASSERT_TRUE(TakePaintSnapshots(*plain));
    EXPECT_EQ(Record(nullptr, plain, grid), 0u);
    EXPECT_EQ(grid.Cells[3 * 16 + 3], 1);
}

TEST_F(StrokeUndoBlocksTest, ListEntriesOutsideTheGridAndTakenCellsArePassedOver)
{
    TWEMMaterialMapSource* map = SnapshotPatternMap(64, 64, 5);
    KVX_Undo_Node_Paint* undo = OpenStroke();
    KVX_StrokeTileGrid grid;
    grid.Reset(16, 16);
    grid.Mark(2, 2);
    grid.Marked.insert(grid.Marked.begin(), {-1, 16 * 16, 16 * 16 * 4, 2 * 16 + 2});
    grid.Marked.push_back(2 * 16 + 2);
    EXPECT_EQ(Record(undo, map, grid), 1u);
    // A grid whose cells do not fill its size is not read.
    grid.Reset(16, 16);
    grid.Mark(1, 1);
    grid.Cells.resize(10);
    EXPECT_EQ(Record(undo, map, grid), 0u);
}

TEST_F(StrokeUndoBlocksTest, UndoPutsBackThePixelsAndMaskFromBeforeTheStrokeAndRedoThePainted)
{
    TWEMMaterialMapSource* map = PatternMap(64, 48, 6, true);
    const Bytes before = Contents(*map), beforeMask = Contents(map->GetMask());
    ASSERT_TRUE(TakePaintSnapshots(*map));
    KVX_Undo_Node_Paint* undo = OpenStroke();

    // The "kernels": every texel of tiles (2..5, 3) and (7, 8..10) of a 16 x 12 grid.
    KVX_StrokeTileGrid grid;
    grid.Reset(16, 12);
    unsigned char* pixels = map->GetPixels();
    unsigned char* mask = map->GetMask().GetPixels();
    const auto paintTile = [&](int32_t tx, int32_t ty) {
        grid.Mark(tx, ty);
        for (int32_t y = ty * 4; y < ty * 4 + 4; ++y)
            for (int32_t x = tx * 4; x < tx * 4 + 4; ++x) {
                std::memset(pixels + (size_t(y) * 64 + x) * 3, 255 - x, 3);
                mask[size_t(y) * 64 + x] = 7;
            }
    };
    for (int32_t tx = 2; tx <= 5; ++tx) paintTile(tx, 3);
    for (int32_t ty = 8; ty <= 10; ++ty) paintTile(7, ty);
    const Bytes painted = Contents(*map), paintedMask = Contents(map->GetMask());
    EXPECT_EQ(Record(undo, map, grid), 2u);
    Tools().AfterPaint();

    Undo().Undo();
    EXPECT_EQ(Contents(*map), before);
    EXPECT_EQ(Contents(map->GetMask()), beforeMask);
    Undo().Redo();
    EXPECT_EQ(Contents(*map), painted);
    EXPECT_EQ(Contents(map->GetMask()), paintedMask);
}
