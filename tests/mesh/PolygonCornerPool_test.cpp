// Map of this file:
//   polygon records
#include "mesh/KVX_MeshRoot.h"
#include "mesh/PolygonCornerPool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

TEST(PolygonCornerPool, ChunkSizesFollowTheCornerCount)
{
    const struct {
        int32_t corners;
        int32_t perChunk;
    } cases[] = {{0, 10}, {1, 10}, {2, 10}, {3, 10000}, {4, 10000}, {5, 1000}, {8, 1000}, {9, 10}, {999, 10}};
    for (const auto& c : cases) {
        PolygonCornerPool pool(c.corners);
        EXPECT_EQ(pool.GetBlocksPerChunk(), c.perChunk) << c.corners;
        EXPECT_EQ(pool.GetBlockSize(), size_t(8) * size_t(c.corners)) << c.corners;
    }
    EXPECT_EQ(GetPolygonCornerPool(-1), nullptr);
    EXPECT_EQ(GetPolygonCornerPool(1000), nullptr);
    ASSERT_NE(GetPolygonCornerPool(999), nullptr);
    EXPECT_EQ(PolygonCornerPool(0).Allocate(), nullptr);
}

// 10000 triangles fill the first chunk; the next one opens a second. Releasing into the
// first chunk does not move the current chunk, but once the second fills up the chunk
// with the most free blocks takes over.
TEST(PolygonCornerPool, FullChunkOpensANewOneAndTheEmptiestBecomesCurrent)
{
    PolygonCornerPool pool(3);
    std::vector<TWEMPolygonCorner*> first;
    for (int i = 0; i < 10000; ++i) first.push_back(pool.Allocate());
    ASSERT_EQ(pool.GetChunkCount(), 1u);
    const PolygonCornerChunk* chunkA = pool.GetCurrentChunk();
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(first[0]), chunkA->GetData()); // index 0 first
    EXPECT_EQ(chunkA->GetFreeCount(), 0);

    TWEMPolygonCorner* extra = pool.Allocate();
    ASSERT_EQ(pool.GetChunkCount(), 2u);
    const PolygonCornerChunk* chunkB = pool.GetCurrentChunk();
    EXPECT_NE(chunkB, chunkA);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(extra), chunkB->GetData());

    TWEMPolygonCorner* back = first[17];
    ASSERT_TRUE(pool.Release(back));
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(pool.GetCurrentChunk(), chunkB);

    for (int i = 1; i < 10000; ++i) pool.Allocate();
    EXPECT_EQ(chunkB->GetFreeCount(), 0);
    EXPECT_EQ(pool.GetCurrentChunk(), chunkA);
    EXPECT_EQ(pool.Allocate(), first[17]);
    EXPECT_EQ(pool.GetChunkCount(), 2u);
}

TEST(PolygonCornerPool, ReleaseRefusesWhatItDidNotHandOut)
{
    PolygonCornerPool pool(4);
    PolygonCornerPool other(4);
    TWEMPolygonCorner* a = pool.Allocate();
    TWEMPolygonCorner* b = pool.Allocate();
    TWEMPolygonCorner* foreign = other.Allocate();
    TWEMPolygonCorner local[4];

    TWEMPolygonCorner* null = nullptr;
    TWEMPolygonCorner* stack = local;
    TWEMPolygonCorner* inside = a + 1;          // not the start of a block
    TWEMPolygonCorner* unused = b + 4 * 5;      // a block of the chunk never handed out
    for (TWEMPolygonCorner** refused : {&null, &stack, &foreign, &inside, &unused}) {
        TWEMPolygonCorner* before = *refused;
        EXPECT_FALSE(pool.Release(*refused));
        EXPECT_EQ(*refused, before);
    }

    // A second release of the same block is refused, so it is never handed out twice.
    TWEMPolygonCorner* copy = a;
    ASSERT_TRUE(pool.Release(a));
    EXPECT_FALSE(pool.Release(copy));
    EXPECT_EQ(copy, b - 4);
    EXPECT_EQ(pool.GetCurrentChunk()->GetFreeCount(), pool.GetBlocksPerChunk() - 1);
    std::set<TWEMPolygonCorner*> handedOut{b};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(handedOut.insert(pool.Allocate()).second);
}

TEST(PolygonCornerPool, CompactFreesOnlyChunksWithoutBlocksInUse)
{
    PolygonCornerPool pool(5);
    std::vector<TWEMPolygonCorner*> blocks;
    for (int i = 0; i < 1500; ++i) blocks.push_back(pool.Allocate());
    ASSERT_EQ(pool.GetChunkCount(), 2u);

    for (int i = 1000; i < 1500; ++i) ASSERT_TRUE(pool.Release(blocks[i]));
    pool.Compact();
    EXPECT_EQ(pool.GetChunkCount(), 1u);

    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(pool.Release(blocks[i]));
    pool.Compact();
    EXPECT_EQ(pool.GetChunkCount(), 0u);
    EXPECT_EQ(pool.GetCurrentChunk(), nullptr);

    TWEMPolygonCorner* fresh = pool.Allocate();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(fresh), pool.GetCurrentChunk()->GetData());
}

// ==== polygon records ====

TEST(PolygonCornerPool, ReleasedBlocksComeBackLastFirstThenUntouchedOnesInOrder)
{
    PolygonCornerPool pool(5);
    TWEMPolygonCorner* blocks[4];
    for (TWEMPolygonCorner*& block : blocks) block = pool.Allocate();
    for (int i = 1; i < 4; ++i) ASSERT_EQ(blocks[i], blocks[0] + 5 * i);
    TWEMPolygonCorner* b = blocks[1];
    TWEMPolygonCorner* d = blocks[3];
    // A released block is written over by the pool; its user may not rely on its corners.
    ASSERT_TRUE(pool.Release(blocks[1]));
    ASSERT_TRUE(pool.Release(blocks[3]));
    EXPECT_EQ(pool.GetCurrentChunk()->GetFreeCount(), 1000 - 2);
    EXPECT_EQ(pool.Allocate(), d);
    EXPECT_EQ(pool.Allocate(), b);
    EXPECT_EQ(pool.Allocate(), blocks[0] + 5 * 4);
    EXPECT_EQ(pool.GetCurrentChunk()->GetFreeCount(), 1000 - 5);
}

TEST(TWEMPolygon, CornerArraysComeFromThePoolOfTheirCount)
{
    TWEMPolygon polygon;
    polygon.Init();
    EXPECT_TRUE(polygon.SetCornerCount(0));
    EXPECT_EQ(polygon.Corners, nullptr);
    EXPECT_EQ(polygon.CornerCount, 0);

    ASSERT_TRUE(polygon.SetCornerCount(3));
    TWEMPolygonCorner* firstBlock = polygon.Corners;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(polygon.Corners[c].Vertex, -1);
        EXPECT_EQ(polygon.Corners[c].TVertex, -1);
    }
    polygon.Corners[0] = {7, 8};
    // The first block goes back before the second is taken, so it is reused at once.
    ASSERT_TRUE(polygon.SetCornerCount(3));
    EXPECT_EQ(polygon.Corners, firstBlock);
    EXPECT_EQ(polygon.Corners[0].Vertex, -1);

    TWEMPolygon copy;
    copy.Init();
    polygon.MaterialIndex = 2;
    polygon.Selection = 0.5f;
    polygon.Corners[1] = {4, 5};
    ASSERT_TRUE(copy.CopyFrom(polygon));
    EXPECT_EQ(copy.CornerCount, 3);
    EXPECT_NE(copy.Corners, polygon.Corners);
    EXPECT_EQ(copy.Corners[1].Vertex, 4);
    EXPECT_EQ(copy.MaterialIndex, 2);
    EXPECT_EQ(copy.SerializedSize(), 6u + 24u);

    TWEMPolygon attributes;
    attributes.Init();
    ASSERT_TRUE(attributes.SetCornerCount(4));
    attributes.CopyAttributes(polygon);
    EXPECT_EQ(attributes.CornerCount, 4);
    EXPECT_EQ(attributes.Selection, 0.5f);

    polygon.ReleaseCorners();
    copy.ReleaseCorners();
    attributes.ReleaseCorners();
    EXPECT_EQ(polygon.Corners, nullptr);
}

// Pools end at 999 corners: a larger polygon is refused and the record stays as it was.
TEST(TWEMPolygon, CornerCountsWithoutAPoolAreRefused)
{
    TWEMPolygon polygon;
    polygon.Init();
    ASSERT_TRUE(polygon.SetCornerCount(999));
    TWEMPolygonCorner* block = polygon.Corners;
    for (int32_t n : {1000, 32767, -1}) {
        EXPECT_FALSE(polygon.SetCornerCount(n)) << n;
        EXPECT_EQ(polygon.CornerCount, 999);
        EXPECT_EQ(polygon.Corners, block);
    }
    TWEMPolygon big;
    big.Init();
    big.CornerCount = 1000; // as a damaged record would say
    big.Corners = block;
    TWEMPolygon copy;
    copy.Init();
    EXPECT_FALSE(copy.CopyFrom(big));
    EXPECT_EQ(copy.Corners, nullptr);
    polygon.ReleaseCorners();
}

// Corners dropped in place keep the block of the size it was taken with, and that block
// goes back to its own pool.
TEST(TWEMPolygon, ShrunkPolygonReturnsItsBlockToTheOriginalPool)
{
    CompactPolygonCornerPools();
    PolygonCornerPool* pool = GetPolygonCornerPool(7);
    TWEMPolygon polygon;
    polygon.Init();
    ASSERT_TRUE(polygon.SetCornerCount(7));
    polygon.CornerCount = 5;
    polygon.ReleaseCorners();
    EXPECT_EQ(polygon.Corners, nullptr);
    EXPECT_EQ(polygon.CornerCount, 0);
    ASSERT_EQ(pool->GetChunkCount(), 1u);
    EXPECT_EQ(pool->GetChunk(0)->GetFreeCount(), pool->GetBlocksPerChunk());
    CompactPolygonCornerPools();
    EXPECT_EQ(pool->GetChunkCount(), 0u);
}

} // namespace
