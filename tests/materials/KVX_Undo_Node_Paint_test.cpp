/*
 * Checks how a paint undo record stores the pixels of a stroke. A paint node keeps one record for
 * each image, found or created through GetMapRecord, and each of these holds blocks copied from
 * rectangles of a snapshot. The node's memory size is the sum over the blocks of all its images,
 * whether they are in memory or paged out. Virtual memory is started before each test and shut
 * down after it, because blocks can be pushed there.
 */
#include "materials/KVX_Undo_Node_Paint.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "tests/materials/MapTestBytes.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <memory>

using namespace map_test;

namespace {

class PaintUndoTest : public ::testing::Test {
protected:
    void SetUp() override { VirtualMemoryInit(); }
    void TearDown() override { VirtualMemoryShutdown(); }

    TestEngine Engine;
};

// A snapshot of w x h pixels with distinct bytes, and its mask.
struct PaintUndoSnapshot {
    PaintUndoSnapshot(int32_t w, int32_t h) : Width(w), Height(h), RGB(Pattern(size_t(w) * h * 3, 1)), Mask(Pattern(size_t(w) * h, 2)) {}
    // The result points into this snapshot, so the snapshot must outlive it. The rectangle is
    // passed on unchecked, which lets the tests ask for invalid ones.
    KVX_PaintSnapshotRect Rect(int32_t x, int32_t y, int32_t w, int32_t h, bool withMask) const
    {
        return {RGB.data(), withMask ? Mask.data() : nullptr, Width, Height, x, y, w, h};
    }
    int32_t Width, Height;
    Bytes RGB, Mask;
};

} // namespace

TEST_F(PaintUndoTest, GetMapRecordGivesOneRecordPerImageInFirstRecordingOrder)
{
    TWEMMaterialMapSource first, second;
    first.SetSize(30, 20, 3);
    second.SetSize(8, 4, 3);
    KVX_Undo_Node_Paint paint;
    // With false the call is a pure lookup and must leave the node empty. A null image gives null
    // even when creation is asked for.
    EXPECT_EQ(paint.GetMapRecord(&first, false), nullptr);
    EXPECT_EQ(paint.GetMapRecord(nullptr, true), nullptr);
    EXPECT_TRUE(paint.Maps->IsEmpty());

    KVX_Undo_Node_Paint_Map* record = paint.GetMapRecord(&first, true);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(paint.GetMapRecord(&first, true), record);
    EXPECT_EQ(paint.GetMapRecord(&first, false), record);
    KVX_Undo_Node_Paint_Map* other = paint.GetMapRecord(&second, true);
    ASSERT_NE(other, record);
    ASSERT_EQ(paint.Maps->Count(), 2u);
    EXPECT_EQ((*paint.Maps)[0], record);
    EXPECT_EQ((*paint.Maps)[1], other);

    EXPECT_EQ(record->ImageID, first.GetID());
    EXPECT_EQ(record->Width, 30);
    EXPECT_EQ(record->Height, 20);
    EXPECT_EQ(record->CurrentLayerImageID, 0u); // no layers
    EXPECT_TRUE(record->Blocks->IsEmpty());
    EXPECT_EQ(other->ImageID, second.GetID());
    EXPECT_EQ(other->Width, 8);
}

TEST_F(PaintUndoTest, AMapWithLayersRecordsItsCurrentLayerImageAndALayerImageNone)
{
    KVX_MapLayerGroup* stack = GetManagers()->MapManager->GetLayerStack();
    TWEMMaterialMapSource map;
    // This map is not added to the map manager, so the test connects it to the layer stack itself.
    map.SetLayerStack(stack);
    map.SetSize(6, 5, 3);
    KVX_LayerDefinition* layer = stack->CreateLayer();
    TWEMMaterialMapSource* image = map.GetLayerImage(layer, true);
    ASSERT_NE(image, nullptr);

    KVX_Undo_Node_Paint paint;
    EXPECT_EQ(paint.GetMapRecord(&map, true)->CurrentLayerImageID, image->GetID());
    // A layer image has its own record, separate from the owning map's, and names no further layer
    // image.
    EXPECT_EQ(paint.GetMapRecord(image, true)->CurrentLayerImageID, 0u);
}

TEST_F(PaintUndoTest, MemorySizeCountsColourAndMaskOfEveryBlockInAndOutOfMemory)
{
    // Neither image is given a size. The rectangles are measured against the 40 x 30 snapshot and
    // not against the image.
    TWEMMaterialMapSource withMask, withoutMask;
    const PaintUndoSnapshot snapshot(40, 30);
    KVX_Undo_Node_Paint paint;
    EXPECT_EQ(paint.GetMemorySize(), 0u);

    KVX_Undo_Node_Paint_Map* masked = paint.GetMapRecord(&withMask, true);
    ASSERT_NE(masked->AddBlockFromSnapshot(snapshot.Rect(5, 7, 10, 20, true)), nullptr);
    EXPECT_EQ(paint.GetMemorySize(), 800u); // 10 x 20 x 3 + 10 x 20
    // GetMemorySize also stores its result in CachedSize.
    EXPECT_EQ(paint.CachedSize, 800u);

    KVX_Undo_Node_Paint bare;
    ASSERT_NE(bare.GetMapRecord(&withoutMask, true)->AddBlockFromSnapshot(snapshot.Rect(0, 0, 10, 20, false)),
              nullptr);
    EXPECT_EQ(bare.GetMemorySize(), 600u);

    // Paged-out blocks still count: the limit bounds the history on disk too.
    KVX_Undo_Node_Paint_SparceBlock* block = (*masked->Blocks)[0];
    block->Pixels.PushPixelsToVirtualMemory();
    block->Alpha.PushPixelsToVirtualMemory();
    ASSERT_TRUE(block->Pixels.IsPagedOut());
    // The last pixel of the snapshot, at (39, 29), is still a valid rectangle. It adds 3 colour
    // bytes and 1 mask byte to the 800.
    ASSERT_NE(masked->AddBlockFromSnapshot(snapshot.Rect(39, 29, 1, 1, true)), nullptr);
    EXPECT_EQ(paint.GetMemorySize(), 804u);
    // Blocks of a second image add to the same sum.
    ASSERT_NE(paint.GetMapRecord(&withoutMask, true)->AddBlockFromSnapshot(snapshot.Rect(1, 1, 2, 3, false)),
              nullptr);
    // The unmasked 2 x 3 block adds 2 * 3 * 3 = 18 bytes to the 804.
    EXPECT_EQ(paint.GetMemorySize(), 822u);
}

TEST_F(PaintUndoTest, ABlockCopiesItsRectangleOfTheSnapshotRowByRow)
{
    const PaintUndoSnapshot snapshot(5, 4);
    KVX_Undo_Node_Paint_Map map;
    KVX_Undo_Node_Paint_SparceBlock* block = map.AddBlockFromSnapshot(snapshot.Rect(2, 1, 3, 2, true));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->X, 2);
    EXPECT_EQ(block->Y, 1);
    EXPECT_EQ(block->GetWidth(), 3);
    EXPECT_EQ(block->GetHeight(), 2);
    EXPECT_EQ(block->Pixels.GetBytesPerPixel(), 3);
    EXPECT_EQ(block->Alpha.GetBytesPerPixel(), 1);
    Bytes rgb, mask;
    for (int32_t row = 1; row < 3; ++row) {
        // The first pixel of the rectangle in each row: 1 * 5 + 2 = 7 and then 2 * 5 + 2 = 12. The
        // colour bytes are therefore 21 to 29 and 36 to 44, and the mask bytes 7 to 9 and 12 to
        // 14.
        const size_t at = size_t(row) * 5 + 2;
        rgb.insert(rgb.end(), snapshot.RGB.begin() + long(at * 3), snapshot.RGB.begin() + long(at * 3 + 9));
        mask.insert(mask.end(), snapshot.Mask.begin() + long(at), snapshot.Mask.begin() + long(at + 3));
    }
    EXPECT_EQ(Contents(block->Pixels), rgb);
    EXPECT_EQ(Contents(block->Alpha), mask);

    KVX_Undo_Node_Paint_SparceBlock* bare = map.AddBlockFromSnapshot(snapshot.Rect(0, 3, 5, 1, false));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->Alpha.GetWidth(), 0); // no mask: an empty image
    EXPECT_EQ(bare->Alpha.GetPixels(), nullptr);
    ASSERT_EQ(map.Blocks->Count(), 2u);
    EXPECT_EQ((*map.Blocks)[1], bare);
}

TEST_F(PaintUndoTest, ARectangleOutsideTheSnapshotAddsNoBlock)
{
    const PaintUndoSnapshot snapshot(5, 4);
    // The cases are a negative corner, one pixel too far right or down, and a zero width or
    // height. With a width of INT32_MAX, X + Width would overflow 32 bits, so the bounds test must
    // not rely on that sum. The last case has a valid rectangle but no colour pixels.
    const KVX_PaintSnapshotRect bad[] = {
        snapshot.Rect(-1, 0, 2, 2, true), snapshot.Rect(0, -1, 2, 2, true), snapshot.Rect(4, 0, 2, 1, true),
        snapshot.Rect(0, 3, 1, 2, true),  snapshot.Rect(0, 0, 0, 2, true),  snapshot.Rect(0, 0, 2, 0, true),
        snapshot.Rect(1, 1, INT32_MAX, 1, true), {nullptr, nullptr, 5, 4, 0, 0, 1, 1},
    };
    KVX_Undo_Node_Paint_Map map;
    for (const KVX_PaintSnapshotRect& rect : bad) {
        SCOPED_TRACE(testing::Message() << rect.X << "," << rect.Y << " " << rect.Width << "x" << rect.Height);
        EXPECT_EQ(map.AddBlockFromSnapshot(rect), nullptr);
    }
    // A refused rectangle must not leave an empty block behind, since undo and the memory size go
    // through this list.
    EXPECT_TRUE(map.Blocks->IsEmpty());
}
