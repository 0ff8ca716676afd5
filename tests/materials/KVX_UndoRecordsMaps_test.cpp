// Map of this file:
//   paint strokes
//   map images
//   map assignments
//   tiling
#include "materials/KVX_UndoRecordsMaps.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapManager.h"
#include "materials/KVX_Undo_Node_Paint.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/materials/MapTestBytes.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace map_test;

namespace {

// X and Y are the top-left pixel and W and H the size, so the last column covered is X + W - 1.
// The brace lists below depend on this member order.
struct MapsUndoRect {
    int32_t X, Y, W, H;
};

// Copies a rectangle between two images of the same depth, each with its own row width.
void CopyMapsUndoRect(Bytes& to, int32_t toWidth, const Bytes& from, int32_t fromWidth, MapsUndoRect r, int32_t depth)
{
    // Rows are copied one at a time because the two images may have different row widths; the
    // rectangle sits at the same X and Y in both. For {2, 2, 6, 5} in a 16-wide RGB image the
    // first row starts at byte (2 * 16 + 2) * 3 = 102 and is 18 bytes long. Nothing is
    // range-checked, so the rectangle must lie within both images.
    for (int32_t row = 0; row < r.H; ++row)
        std::memcpy(&to[(size_t(r.Y + row) * toWidth + r.X) * depth], &from[(size_t(r.Y + row) * fromWidth + r.X) * depth],
                    size_t(r.W) * depth);
}

// Kept at namespace scope so that the status callback, a lambda without captures, can reach it.
// SetUp empties it, so a test sees just its own messages.
std::vector<std::string> MapsUndoStatusLines;

void WriteMapsUndoPixels(TWEMMaterialMapSource& map, const Bytes& rgb)
{
    // A failed ASSERT returns from this helper and not from the calling test. It still keeps the
    // memcpy from running past the map's pixels when the sizes differ.
    ASSERT_EQ(map.GetByteCount(), rgb.size());
    std::memcpy(map.GetPixels(), rgb.data(), rgb.size());
}

class UndoMapsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        MapsUndoStatusLines.clear();
        WEMSystem().SetStatusCallback([](const char* text) { MapsUndoStatusLines.push_back(text); });
    }
    void TearDown() override
    {
        // The callback is detached first, so clearing the lists cannot add status lines. The lists
        // are emptied before virtual memory shuts down because their records can hold blocks that
        // were pushed there.
        WEMSystem().SetStatusCallback(nullptr);
        Undo().ClearUndoList();
        Undo().ClearRedoList();
        VirtualMemoryShutdown();
    }

    static KVX_UndoManager& Undo() { return *GetManagers()->UndoManager; }
    static KVX_MapManager& Maps() { return *GetManagers()->MapManager; }
    // The next user action: records made from here on form a new one.
    static void NextAction() { ++GetApplication()->RepaintCount; }

    // Equal seeds give equal bytes, so a test can rebuild the content with Pattern. The mask uses
    // seed + 100 to draw on a different pattern from the colour: seed 3 gives mask pattern 103.
    // The map manager takes ownership, and the returned pointer is borrowed.
    static TWEMMaterialMapSource* NewMap(int32_t w, int32_t h, unsigned seed, bool withMask)
    {
        auto map = std::make_unique<TWEMMaterialMapSource>();
        map->SetRGBPixels(w, h, Pattern(size_t(w) * h * 3, seed).data());
        // The mask is filled after the colour because setting RGB pixels of a new size also resets
        // the mask to that size.
        if (withMask) map->GetMask().SetPixels(Pattern(size_t(w) * h, seed + 100).data(), w, h, 1, false);
        return Maps().AddMap(std::move(map));
    }
    static void DeleteMap(TWEMMaterialMapSource* map)
    {
        // The map leaves the tree before it is deleted, otherwise the tree would keep a dangling
        // pointer. Undo records name their map by ID, so a later undo can find that the map is
        // gone.
        Maps().GetMapTree()->RemoveMemberEverywhere(map);
        delete map;
    }

    // Blocks of the rectangles from the given before-images, parked as the brush parks them.
    static void RecordBlocks(TWEMMaterialMapSource& map, const Bytes& rgb, const Bytes* mask,
                             const std::vector<MapsUndoRect>& rects)
    {
        // This needs a paint node that was added in the same user action. The callers therefore
        // use AddUndoNode first and NextAction only after the last block has been recorded.
        KVX_Undo_Node_Paint* paint = Undo().GetCurrentPaintUndo();
        ASSERT_NE(paint, nullptr);
        // Passing true creates the map's record on first use and returns the existing one
        // afterwards. Separate calls for the same map thus append to one block list, even with
        // another map recorded in between.
        KVX_Undo_Node_Paint_Map* part = paint->GetMapRecord(&map, true);
        for (const MapsUndoRect& r : rects) {
            // The snapshot points at whole before-images with the map's own dimensions, and the
            // rectangle selects the part that the block copies. A null mask yields a block with an
            // empty Alpha image.
            KVX_PaintSnapshotRect snapshot{rgb.data(), mask ? mask->data() : nullptr, map.GetWidth(), map.GetHeight(),
                                           r.X, r.Y, r.W, r.H};
            KVX_Undo_Node_Paint_SparceBlock* block = part->AddBlockFromSnapshot(snapshot);
            ASSERT_NE(block, nullptr);
            // Colour and mask are both paged out here, so the undo under test has to bring them
            // back before it can restore anything.
            block->Pixels.PushPixelsToVirtualMemory();
            block->Alpha.PushPixelsToVirtualMemory();
        }
    }

    // Walks from the head through Next, so a null list gives an empty vector. The pointers are
    // borrowed from the list; collect them again after an undo or redo has changed it.
    static std::vector<KVX_Undo_Node*> Records(KVX_Undo_Node* list)
    {
        std::vector<KVX_Undo_Node*> out;
        for (; list; list = list->Next) out.push_back(list);
        return out;
    }

    // As a member, this is constructed before SetUp and destroyed after TearDown, so what it
    // provides is there for both.
    TestEngine Engine;
};

// ==== paint strokes ====

TEST_F(UndoMapsTest, AStrokeOverTwoMapsIsUndoneOnBothAndRedoneBlockForBlockInTheStoredOrder)
{
    constexpr int32_t aw = 16, ah = 12, bw = 10, bh = 8;
    TWEMMaterialMapSource* a = NewMap(aw, ah, 1, false);
    TWEMMaterialMapSource* b = NewMap(bw, bh, 3, true);
    const Bytes beforeA = Contents(*a), beforeB = Contents(*b), beforeMaskB = Contents(b->GetMask());
    // The second block of a overlaps the first and holds other pixels there: the first
    // block, the oldest state, must win.
    const Bytes otherA = Pattern(beforeA.size(), 2);
    // The first block covers columns 2 to 7 and rows 2 to 6, the second columns 5 to 10 and rows 4
    // to 8. They share columns 5 to 7 and rows 4 to 6, nine pixels whose final value depends on
    // the order in which the blocks are applied.
    const std::vector<MapsUndoRect> rectsA = {{2, 2, 6, 5}, {5, 4, 6, 5}};
    const std::vector<MapsUndoRect> rectsB = {{0, 0, bw, 3}};

    // Opens the paint record that RecordBlocks fills. The sub-type 3 has to survive the trip to
    // the redo list, where it is checked again.
    Undo().AddUndoNode(nullptr, UndoTypePaint, 3, nullptr, false);
    // The order a, b, a is deliberate input: the third call must extend the first map's record,
    // leaving two map records and not three.
    RecordBlocks(*a, beforeA, nullptr, {rectsA[0]});
    RecordBlocks(*b, beforeB, &beforeMaskB, rectsB);
    RecordBlocks(*a, otherA, nullptr, {rectsA[1]});

    // The stroke itself.
    Bytes paintedA = beforeA, paintedB = beforeB, paintedMaskB = beforeMaskB;
    // The colour pattern is sized for a, 16 * 12 * 3 = 576 bytes, and is used again for b with b's
    // row width. The three rows copied for b need just 10 * 3 * 3 = 90 bytes, so they fit.
    const Bytes fresh = Pattern(aw * ah * 3, 9), freshMask = Pattern(bw * bh, 8);
    for (const MapsUndoRect& r : rectsA) CopyMapsUndoRect(paintedA, aw, fresh, aw, r, 3);
    CopyMapsUndoRect(paintedB, bw, fresh, bw, rectsB[0], 3);
    CopyMapsUndoRect(paintedMaskB, bw, freshMask, bw, rectsB[0], 1);
    // The painted bytes go straight into the pixels, so the blocks recorded above are the sole
    // source the undo can restore from.
    WriteMapsUndoPixels(*a, paintedA);
    WriteMapsUndoPixels(*b, paintedB);
    std::memcpy(b->GetMask().GetPixels(), paintedMaskB.data(), paintedMaskB.size());
    NextAction();

    Undo().Undo();
    // The expected image applies the newer block first and the older one over it, which leaves
    // beforeA in the overlap. The rest of the second block shows otherA, not beforeA, because
    // those are the pixels the block holds.
    Bytes undoneA = paintedA;
    CopyMapsUndoRect(undoneA, aw, otherA, aw, rectsA[1], 3);
    CopyMapsUndoRect(undoneA, aw, beforeA, aw, rectsA[0], 3);
    EXPECT_EQ(Contents(*a), undoneA);
    EXPECT_EQ(Contents(*b), beforeB);
    EXPECT_EQ(Contents(b->GetMask()), beforeMaskB);
    EXPECT_FALSE(Undo().CanUndo());

    // One record on the redo list, with the maps and their blocks in the stored order.
    const std::vector<KVX_Undo_Node*> redo = Records(Undo().RedoList);
    ASSERT_EQ(redo.size(), 1u);
    EXPECT_EQ(redo[0]->Type, UndoTypePaint);
    EXPECT_EQ(redo[0]->SubType, 3);
    auto* paint = dynamic_cast<KVX_Undo_Node_Paint*>(redo[0]->Payload.get());
    ASSERT_NE(paint, nullptr);
    ASSERT_EQ(paint->Maps->Count(), 2u);
    EXPECT_EQ((*paint->Maps)[0]->ImageID, a->GetID());
    EXPECT_EQ((*paint->Maps)[1]->ImageID, b->GetID());
    // Undo has to apply the newest block first, yet the redo record must list the blocks in the
    // order they were recorded. Its later replays depend on that order.
    const auto& blocks = *(*paint->Maps)[0]->Blocks;
    ASSERT_EQ(blocks.Count(), rectsA.size());
    for (size_t i = 0; i < rectsA.size(); ++i) {
        EXPECT_EQ(blocks[i]->X, rectsA[i].X);
        EXPECT_EQ(blocks[i]->Y, rectsA[i].Y);
        EXPECT_EQ(blocks[i]->GetWidth(), rectsA[i].W);
        EXPECT_EQ(blocks[i]->GetHeight(), rectsA[i].H);
        // The blocks made for the redo are paged out as well, so an undo does not leave its pixel
        // copies in memory.
        EXPECT_TRUE(blocks[i]->Pixels.IsPagedOut());
    }
    // Two 6 x 5 RGB blocks take 180 bytes. The 10 x 3 block with its mask takes 4 bytes a pixel,
    // 120 in all, for a total of 300.
    EXPECT_EQ(paint->GetMemorySize(), uint64_t(6 * 5 * 3 * 2 + bw * 3 * 4));
    NextAction();

    Undo().Redo();
    // The overlap must come back painted. If the redo applied its overlapping blocks in the wrong
    // order, pixels from before the stroke could be left there.
    EXPECT_EQ(Contents(*a), paintedA);
    EXPECT_EQ(Contents(*b), paintedB);
    EXPECT_EQ(Contents(b->GetMask()), paintedMaskB);
    EXPECT_FALSE(Undo().CanRedo());
    NextAction();

    // The record the redo left undoes the stroke once more.
    Undo().Undo();
    EXPECT_EQ(Contents(*a), undoneA);
    EXPECT_EQ(Contents(*b), beforeB);
    EXPECT_EQ(Contents(b->GetMask()), beforeMaskB);
}

TEST_F(UndoMapsTest, AStrokeOnALayerImageRefreshesTheMapThatOwnsIt)
{
    TWEMMaterialMapSource* map = NewMap(8, 8, 1, false);
    KVX_LayerDefinition* layer = Maps().GetLayerStack()->CreateLayer();
    TWEMMaterialMapSource* image = map->GetLayerImage(layer, false);
    ASSERT_NE(image, nullptr);
    const Bytes before = Contents(*image);
    Undo().AddUndoNode(nullptr, UndoTypePaint, 3, nullptr, false);
    RecordBlocks(*image, before, nullptr, {{2, 2, 4, 4}});
    WriteMapsUndoPixels(*image, Pattern(before.size(), 6));
    // Compositing here takes in the directly written pixels and brings the count of changed tiles
    // to zero. Any tile counted after the undo is therefore the undo's doing.
    map->CompositeLayers(false);
    ASSERT_EQ(map->GetChangedTileCount(), 0);
    NextAction();

    Undo().Undo();
    Bytes expected = Pattern(before.size(), 6);
    CopyMapsUndoRect(expected, 8, before, 8, {2, 2, 4, 4}, 3);
    EXPECT_EQ(Contents(*image), expected);
    // The block is 4 x 4 pixels, yet all tiles of the owning map are marked. The layer image was
    // restored, and the map's composite has to be rebuilt from it.
    EXPECT_EQ(map->GetChangedTileCount(), TWEMMaterialMapSource::TileCount);
}

// A map resized or converted after the stroke: blocks are clipped to it as it is now, and
// only an RGB map takes them.
TEST_F(UndoMapsTest, BlocksAreClippedToTheMapAsItIsNowAndOnlyAnRGBMapTakesThem)
{
    // Shrinking tests the clipping, and the two depth changes test that blocks are refused by a
    // map of 4 or 1 bytes a pixel.
    enum class Change { Shrink, ToRGBA, ToGrey };
    for (Change change : {Change::Shrink, Change::ToRGBA, Change::ToGrey}) {
        SCOPED_TRACE(int(change));
        TWEMMaterialMapSource* map = NewMap(16, 16, 4, true);
        const Bytes before = Contents(*map), beforeMask = Contents(map->GetMask());
        Undo().AddUndoNode(nullptr, UndoTypePaint, 3, nullptr, false);
        // Wholly outside after the shrink, across its edge, and inside.
        RecordBlocks(*map, before, &beforeMask, {{10, 10, 6, 6}, {6, 6, 4, 4}, {0, 0, 4, 4}});

        if (change == Change::Shrink)
            map->SetRGBPixels(8, 8, Pattern(8 * 8 * 3, 5).data()); // the mask follows, opaque
        else
            map->SetColorDepth(change == Change::ToRGBA ? 4 : 1);
        // Taken after the change and before the undo. For the two depth changes this is also the
        // expected result, mask included: a refused colour block must not restore its mask either.
        const Bytes now = Contents(*map), nowMask = Contents(map->GetMask());
        NextAction();

        Undo().Undo();
        if (change == Change::Shrink) {
            Bytes expected = now, expectedMask = nowMask;
            // In the 8 x 8 map, {10, 10, 6, 6} falls away, {6, 6, 4, 4} is cut to {6, 6, 2, 2} and
            // {0, 0, 4, 4} stays whole.
            for (MapsUndoRect r : {MapsUndoRect{6, 6, 2, 2}, MapsUndoRect{0, 0, 4, 4}}) {
                for (int32_t row = 0; row < r.H; ++row) {
                    // Both sides use the same X and Y but their own row width. The first row of
                    // {6, 6, 2, 2} goes to byte (6 * 8 + 6) * 3 = 162 and comes from byte (6 * 16
                    // + 6) * 3 = 306.
                    std::memcpy(&expected[(size_t(r.Y + row) * 8 + r.X) * 3], &before[(size_t(r.Y + row) * 16 + r.X) * 3],
                                size_t(r.W) * 3);
                    std::memcpy(&expectedMask[size_t(r.Y + row) * 8 + r.X], &beforeMask[size_t(r.Y + row) * 16 + r.X],
                                size_t(r.W));
                }
            }
            EXPECT_EQ(Contents(*map), expected);
            EXPECT_EQ(Contents(map->GetMask()), expectedMask);
        } else {
            EXPECT_EQ(Contents(*map), now);
            EXPECT_EQ(Contents(map->GetMask()), nowMask);
        }

        // The redo record holds exactly what was overwritten.
        ASSERT_NE(Undo().RedoList, nullptr);
        auto* paint = dynamic_cast<KVX_Undo_Node_Paint*>(Undo().RedoList->Payload.get());
        ASSERT_NE(paint, nullptr);
        ASSERT_EQ(paint->Maps->Count(), 1u);
        const auto& blocks = *(*paint->Maps)[0]->Blocks;
        if (change == Change::Shrink) {
            // The block that lies wholly outside leaves no entry, not even an empty one. The two
            // others keep their relative order, and the mask is clipped along with the colour.
            ASSERT_EQ(blocks.Count(), 2u);
            EXPECT_EQ(blocks[0]->X, 6);
            EXPECT_EQ(blocks[0]->GetWidth(), 2);
            EXPECT_EQ(blocks[0]->GetHeight(), 2);
            EXPECT_EQ(blocks[0]->Alpha.GetWidth(), 2);
            EXPECT_EQ(blocks[1]->X, 0);
            EXPECT_EQ(blocks[1]->GetWidth(), 4);
        } else {
            // The map still has its record after a refusal, as the count of 1 above shows, but the
            // record holds no blocks.
            EXPECT_EQ(blocks.Count(), 0u);
        }
        // The redo record and the map are both removed so that the next pass starts with an empty
        // history.
        Undo().ClearRedoList();
        DeleteMap(map);
        NextAction();
    }
}

TEST_F(UndoMapsTest, MapsDeletedSinceTheEditAreSkipped)
{
    TWEMMaterialMapSource* kept = NewMap(8, 8, 1, false);
    TWEMMaterialMapSource* gone = NewMap(8, 8, 2, false);
    const Bytes before = Contents(*kept);
    Undo().AddUndoNode(nullptr, UndoTypePaint, 3, nullptr, false);
    // The map to be deleted is recorded first, so the undo must pass over a missing map and still
    // reach the one after it.
    RecordBlocks(*gone, Contents(*gone), nullptr, {{0, 0, 8, 8}});
    RecordBlocks(*kept, before, nullptr, {{1, 1, 3, 3}});
    WriteMapsUndoPixels(*kept, Pattern(8 * 8 * 3, 7));
    NextAction();
    // This becomes a second record, newer than the stroke, because NextAction came before it. The
    // first undo below therefore meets the map-image record and the second one the paint record.
    Undo().PushMapImageUndo(gone, false);
    NextAction();
    DeleteMap(gone);

    // The map-image record of the deleted map is taken and restores nothing.
    Undo().Undo();
    // Nothing was restored, so there is nothing to redo. The record is used up all the same, and
    // the older stroke can be undone next.
    EXPECT_FALSE(Undo().CanRedo());
    EXPECT_TRUE(Undo().CanUndo());
    NextAction();

    Undo().Undo();
    Bytes expected = Pattern(8 * 8 * 3, 7);
    CopyMapsUndoRect(expected, 8, before, 8, {1, 1, 3, 3}, 3);
    EXPECT_EQ(Contents(*kept), expected);
    ASSERT_NE(Undo().RedoList, nullptr);
    auto* paint = dynamic_cast<KVX_Undo_Node_Paint*>(Undo().RedoList->Payload.get());
    ASSERT_NE(paint, nullptr);
    // The redo record leaves out the deleted map entirely; it does not hold an empty entry for it.
    ASSERT_EQ(paint->Maps->Count(), 1u);
    EXPECT_EQ((*paint->Maps)[0]->ImageID, kept->GetID());
}

// ==== map images ====

TEST_F(UndoMapsTest, MapImageSnapshotsGoToTheOtherListAndRedoKeepsTheRestOfTheRedoList)
{
    TWEMMaterialMapSource* map = NewMap(8, 6, 1, true);
    // The name is set before the snapshot so that the check after both undos shows that it
    // outlives the resizing and restoring.
    map->SetName("%s", "skin.png");
    const Bytes first = Contents(*map), firstMask = Contents(map->GetMask());
    // A snapshot is pushed before the edit it protects. This one holds the 8 x 6 state and the
    // next one the 12 x 4 state, so undoing must change the size as well as the bytes.
    Undo().PushMapImageUndo(map, false);
    ASSERT_NE(Undo().UndoList, nullptr);
    EXPECT_EQ(Undo().UndoList->Type, UndoTypeMapImage);
    EXPECT_TRUE(Undo().UndoList->Description.empty());
    map->SetRGBPixels(12, 4, Pattern(12 * 4 * 3, 2).data());
    map->GetMask().SetPixels(Pattern(12 * 4, 3).data(), 12, 4, 1, false);
    const Bytes second = Contents(*map), secondMask = Contents(map->GetMask());
    NextAction();
    Undo().PushMapImageUndo(map, false);
    map->SetRGBPixels(8, 8, Pattern(8 * 8 * 3, 4).data());
    const Bytes third = Contents(*map);
    NextAction();

    Undo().Undo();
    // Without a description the record's own message goes out.
    EXPECT_EQ(MapsUndoStatusLines, std::vector<std::string>{"Undoing map edit"});
    EXPECT_EQ(map->GetWidth(), 12);
    EXPECT_EQ(Contents(*map), second);
    EXPECT_EQ(Contents(map->GetMask()), secondMask);
    ASSERT_EQ(Records(Undo().RedoList).size(), 1u);
    EXPECT_EQ(Undo().RedoList->Type, UndoTypeMapImage);
    NextAction();
    Undo().Undo();
    EXPECT_EQ(Contents(*map), first);
    EXPECT_EQ(Contents(map->GetMask()), firstMask);
    EXPECT_STREQ(map->GetName(), "skin.png");
    EXPECT_EQ(Records(Undo().RedoList).size(), 2u);
    EXPECT_FALSE(Undo().CanUndo());
    NextAction();

    Undo().Redo();
    EXPECT_EQ(MapsUndoStatusLines.back(), "Redoing map edit");
    EXPECT_EQ(Contents(*map), second);
    EXPECT_EQ(Contents(map->GetMask()), secondMask);
    // One of the two redo records is used and the other stays. The redo itself adds an undo
    // record, and that must not empty the redo list as a new edit would.
    EXPECT_EQ(Records(Undo().RedoList).size(), 1u);
    EXPECT_EQ(Records(Undo().UndoList).size(), 1u);
    NextAction();
    Undo().Redo();
    EXPECT_EQ(Contents(*map), third);
    EXPECT_FALSE(Undo().CanRedo());
    EXPECT_EQ(Records(Undo().UndoList).size(), 2u);
    NextAction();

    // A new edit empties the redo list unless it asks to keep it.
    Undo().Undo();
    ASSERT_TRUE(Undo().CanRedo());
    // The flag decides the fate of the redo list: true keeps the record that the undo just left
    // there, and false on the next push drops it.
    Undo().PushMapImageUndo(map, true);
    EXPECT_TRUE(Undo().CanRedo());
    Undo().PushMapImageUndo(map, false);
    EXPECT_FALSE(Undo().CanRedo());
}

// ==== map assignments ====

class UndoMapAssignmentsTest : public UndoMapsTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because it starts virtual memory before the maps are
        // made.
        UndoMapsTest::SetUp();
        // Object and Skin are handed to the object manager and the material list and are not
        // deleted by the fixture. The pointers kept here are for access.
        Object = new KVX_Object();
        Object->Mesh = std::make_unique<KVX_Mesh>(Object);
        GetManagers()->ObjectManager->AddObject(Object);
        Skin = new TWEMMaterial();
        Skin->SetName("%s", "skin");
        Object->Mesh->GetMaterialList().AddMember(Skin);
        A = NewMap(4, 4, 1, false);
        B = NewMap(4, 4, 2, false);
    }

    // The map the channel shows, null for none.
    TWEMMaterialMapSource* Shown(const char* channel) const
    {
        // An ID of 0 means that the channel has no map. Any other ID names a material map that
        // refers to the image, so the result is its source, which can be compared with A and B.
        const uint32_t id = Skin->GetChannel(channel)->GetMapID();
        const TWEMMaterialMap* map = id ? GetThingyAs<TWEMMaterialMap>(id) : nullptr;
        return map ? map->GetSource() : nullptr;
    }
    void Assign(TWEMMaterialMapSource* map, const char* channel)
    {
        Maps().AssignMapToMaterialChannel(Object->Mesh.get(), map, Skin, channel);
    }

    KVX_Object* Object = nullptr;
    TWEMMaterial* Skin = nullptr;
    TWEMMaterialMapSource* A = nullptr;
    TWEMMaterialMapSource* B = nullptr;
};

TEST_F(UndoMapAssignmentsTest, AssignmentsRoundTripThroughUndoAndRedo)
{
    Assign(A, "Color");
    // The record is taken between the assignments, so it holds Color showing A and Bump showing
    // none. One undo has to reverse both of the assignments that follow.
    Undo().PushMapAssignmentsUndo(Object, "Assigning map to channel", false);
    Assign(B, "Color");
    Assign(A, "Bump");
    NextAction();

    Undo().Undo();
    EXPECT_EQ(Shown("Color"), A);
    EXPECT_EQ(Shown("Bump"), nullptr);
    EXPECT_EQ(Skin->GetChannel("Bump")->GetMapID(), 0u);
    ASSERT_NE(Undo().RedoList, nullptr);
    EXPECT_EQ(Undo().RedoList->Type, UndoTypeMapAssignments);
    EXPECT_EQ(Undo().RedoList->Description, "Assigning map to channel");
    // The redo record must carry the object's ID as well as the description, since the assignments
    // belong to that object.
    EXPECT_EQ(Undo().RedoList->ObjectID, Object->GetID());
    NextAction();

    Undo().Redo();
    EXPECT_EQ(Shown("Color"), B);
    EXPECT_EQ(Shown("Bump"), A);
    ASSERT_NE(Undo().UndoList, nullptr);
    EXPECT_EQ(Undo().UndoList->Type, UndoTypeMapAssignments);
}

TEST_F(UndoMapAssignmentsTest, AChannelWhoseMapWasDeletedShowsNone)
{
    Assign(A, "Color");
    Undo().PushMapAssignmentsUndo(Object, nullptr, false);
    Assign(B, "Color");
    NextAction();
    // The record refers to A, which no longer exists when it is restored. The channel must end
    // with ID 0: neither the stale ID of A nor the B that it showed before the undo.
    DeleteMap(A);
    Undo().Undo();
    EXPECT_EQ(Skin->GetChannel("Color")->GetMapID(), 0u);
    EXPECT_TRUE(Undo().CanRedo());
}

// ==== tiling ====

TEST_F(UndoMapsTest, TilingUndoThenRedoLeavesATilingRecordToUndoAgain)
{
    KVX_BrushTileManager& tiles = *GetManagers()->BrushTileManager;
    auto set = [&tiles](int style, float w, float h, float centre, float turn) {
        tiles.SetTilingStyle(style);
        tiles.SetTileWidth(w);
        tiles.SetTileHeight(h);
        // Just elements 0 and 2 of the centre are set and later compared; element 1 is left as it
        // is.
        tiles.TileCentre[0] = tiles.TileCentre[2] = centre;
        tiles.TileRotationMatrix.SetIdentity();
        // One element is overwritten after the reset to identity. The result need not be a real
        // rotation: it is a marker value that shows whether the matrix was restored.
        tiles.TileRotationMatrix.m[1] = turn;
    };
    auto expect = [&tiles](int style, float w, float h, float centre, float turn) {
        EXPECT_EQ(tiles.BrushTilingStyle, style);
        EXPECT_EQ(tiles.TileWidth, w);
        // The reciprocal is derived from the width, so restoring the width alone is not enough:
        // going back from 4 to 2 must also take it from 0.25 to 0.5. Exact comparison works for
        // the other values because they are stored and copied without arithmetic.
        EXPECT_EQ(tiles.GetTileWidthReciprocal(), 1.0f / w);
        EXPECT_EQ(tiles.TileHeight, h);
        EXPECT_EQ(tiles.TileCentre[0], centre);
        EXPECT_EQ(tiles.TileCentre[2], centre);
        EXPECT_EQ(tiles.TileRotationMatrix.m[1], turn);
    };
    set(1, 2.0f, 3.0f, 0.5f, 0.25f);
    Undo().PushTilingUndo("Tiling Setup", false);
    set(3, 4.0f, 5.0f, -1.0f, 0.75f);
    NextAction();

    Undo().Undo();
    expect(1, 2.0f, 3.0f, 0.5f, 0.25f);
    ASSERT_EQ(Records(Undo().RedoList).size(), 1u);
    EXPECT_EQ(Undo().RedoList->Type, UndoTypeBrushTiling);
    NextAction();
    Undo().Redo();
    expect(3, 4.0f, 5.0f, -1.0f, 0.75f);
    // The redo must leave a record of the same type with its description. The undo that follows
    // depends on it to get back to the first settings.
    ASSERT_EQ(Records(Undo().UndoList).size(), 1u);
    EXPECT_EQ(Undo().UndoList->Type, UndoTypeBrushTiling);
    EXPECT_EQ(Undo().UndoList->Description, "Tiling Setup");
    NextAction();
    Undo().Undo();
    expect(1, 2.0f, 3.0f, 0.5f, 0.25f);
}

} // namespace
