#include "core/KVX_Undo.h"

#include "core/KVX_Application.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_Undo_Node_Paint.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Object.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

class UndoRecordTest : public ::testing::Test {
protected:
    void SetUp() override { VirtualMemoryInit(); }
    void TearDown() override { VirtualMemoryShutdown(); }

    TestEngine Engine{false};
};

// Gives an image a size without pixels, so that sums past 4 GiB need no memory. The
// members are reached through member pointers named in a derived class, which the
// language allows on any image.
struct UndoImageSizeSeam : TWEMImageMap {
    static void Set(TWEMImageMap& image, int32_t w, int32_t h, int8_t depth)
    {
        image.*(&UndoImageSizeSeam::Width) = w;
        image.*(&UndoImageSizeSeam::Height) = h;
        image.*(&UndoImageSizeSeam::BytesPerPixel) = depth;
    }
};

// A paint record whose payload has one map record per image, with one block each.
std::unique_ptr<KVX_Undo_Node> MakePaintUndoRecord(const std::vector<TWEMMaterialMapSource*>& images)
{
    auto record = std::make_unique<KVX_Undo_Node>();
    record->Type = UndoTypePaint;
    auto paint = std::make_unique<KVX_Undo_Node_Paint>();
    const unsigned char rgb[3 * 4] = {}, mask[4] = {};
    for (TWEMMaterialMapSource* image : images)
        paint->GetMapRecord(image, true)->AddBlockFromSnapshot({rgb, mask, 2, 2, 0, 0, 2, 2});
    record->Payload = std::move(paint);
    return record;
}

KVX_Undo_Node_Paint& PaintPayloadOf(KVX_Undo_Node& record)
{
    return dynamic_cast<KVX_Undo_Node_Paint&>(*record.Payload);
}

} // namespace

TEST_F(UndoRecordTest, ANewRecordIsEmptyUnlinkedAndCarriesTheRepaintCount)
{
    Engine.App->RepaintCount = 17;
    KVX_Undo_Node record;
    EXPECT_EQ(record.Description, "");
    EXPECT_EQ(record.Type, 0);
    EXPECT_EQ(record.SubType, 0);
    EXPECT_EQ(record.Visited, 0);
    EXPECT_EQ(record.Parked, 0);
    EXPECT_EQ(record.SpareFlag, 0);
    EXPECT_EQ(record.Previous, nullptr);
    EXPECT_EQ(record.Next, nullptr);
    EXPECT_EQ(record.Payload, nullptr);
    EXPECT_EQ(record.PayloadSize, 0u);
    EXPECT_EQ(record.Notification, nullptr);
    EXPECT_EQ(record.ObjectID, 0xFFFFFFFFu);
    EXPECT_EQ(record.SecondID, 0xFFFFFFFFu);
    EXPECT_EQ(record.SequenceNumber, 17);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(record.Position[i], 0.0f);
        EXPECT_EQ(record.Scale[i], 1.0f);
    }
    for (float value : record.RotationMatrix) EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(record.SpareFactor, 1.0f);

    Engine.App->RepaintCount = 18; // the next action
    EXPECT_EQ(KVX_Undo_Node().SequenceNumber, 18);
}

TEST_F(UndoRecordTest, TheDescriptionKeepsAtMost255Characters)
{
    KVX_Undo_Node record;
    record.SetDescription("Paint stroke");
    EXPECT_EQ(record.Description, "Paint stroke");
    const std::string longText(300, 'x');
    record.SetDescription(longText);
    EXPECT_EQ(record.Description, longText.substr(0, 255));
}

TEST_F(UndoRecordTest, RecordsOfObjectKindsAreValidWhileTheirObjectLives)
{
    auto object = std::make_unique<KVX_Object>();
    const uint32_t live = object->GetID();
    KVX_Thingy other; // lives, but is not an object
    const uint32_t gone = other.GetID() + 1000000; // never handed out
    struct Case {
        int32_t Type;
        bool NeedsObject;
    };
    const Case cases[] = {
        {1000, false}, {1001, true}, {1002, true}, {1004, true},  {1005, false}, {1006, false},
        {1007, true},  {1008, false}, {1010, false}, {1011, true}, {1012, false}, {1013, true},
        {1014, true},  {1015, true},  {1016, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        KVX_Undo_Node record;
        record.Type = c.Type;
        record.ObjectID = live;
        EXPECT_TRUE(record.IsStillValid());
        for (uint32_t id : {gone, 0u, KVX_Undo_Node::NoObject, other.GetID()}) {
            record.ObjectID = id;
            EXPECT_EQ(record.IsStillValid(), !c.NeedsObject) << id;
        }
    }
    // Deleting the object makes its records invalid.
    KVX_Undo_Node record;
    record.Type = 1001;
    record.ObjectID = live;
    object.reset();
    EXPECT_FALSE(record.IsStillValid());
}

TEST_F(UndoRecordTest, APaintRecordDropsTheMapsOfDeletedImagesAndDiesWithTheLast)
{
    // The only map deleted: the payload empties and the record is invalid.
    auto only = std::make_unique<TWEMMaterialMapSource>();
    std::unique_ptr<KVX_Undo_Node> record = MakePaintUndoRecord({only.get()});
    EXPECT_TRUE(record->IsStillValid());
    EXPECT_EQ(PaintPayloadOf(*record).Maps->Count(), 1u);
    only.reset();
    EXPECT_FALSE(record->IsStillValid());
    EXPECT_TRUE(PaintPayloadOf(*record).Maps->IsEmpty());

    // Of three maps the middle one deleted: the others stay, in order.
    auto first = std::make_unique<TWEMMaterialMapSource>();
    auto middle = std::make_unique<TWEMMaterialMapSource>();
    auto last = std::make_unique<TWEMMaterialMapSource>();
    record = MakePaintUndoRecord({first.get(), middle.get(), last.get()});
    middle.reset();
    EXPECT_TRUE(record->IsStillValid());
    ASSERT_EQ(PaintPayloadOf(*record).Maps->Count(), 2u);
    EXPECT_EQ((*PaintPayloadOf(*record).Maps)[0]->ImageID, first->GetID());
    EXPECT_EQ((*PaintPayloadOf(*record).Maps)[1]->ImageID, last->GetID());
    EXPECT_EQ(PaintPayloadOf(*record).GetMemorySize(), 2u * 16u);

    // An id that names something other than an image map counts as deleted.
    KVX_Thingy notAMap;
    (*PaintPayloadOf(*record).Maps)[0]->ImageID = notAMap.GetID();
    (*PaintPayloadOf(*record).Maps)[1]->ImageID = 0;
    EXPECT_FALSE(record->IsStillValid());
}

TEST_F(UndoRecordTest, PaintRecordsWithoutMapsAreInvalidAndOtherKindsKeepTheirPayload)
{
    std::unique_ptr<KVX_Undo_Node> empty = MakePaintUndoRecord({});
    EXPECT_FALSE(empty->IsStillValid());

    // A map-image record stays valid after its map is gone.
    auto map = std::make_unique<TWEMMaterialMapSource>();
    KVX_Undo_Node mapImage;
    mapImage.Type = 1005;
    mapImage.ObjectID = map->GetID();
    mapImage.Payload = std::make_unique<TWEMMaterialMapSource>();
    map.reset();
    EXPECT_TRUE(mapImage.IsStillValid());

    // A paint record with no payload, or a payload of another class, is left alone.
    KVX_Undo_Node paint;
    paint.Type = 1003;
    EXPECT_TRUE(paint.IsStillValid());
    paint.Payload = std::make_unique<KVX_Thingy>();
    EXPECT_TRUE(paint.IsStillValid());
    // A paint payload on a record of another kind is not pruned.
    std::unique_ptr<KVX_Undo_Node> label = MakePaintUndoRecord({});
    label->Type = 1000;
    EXPECT_TRUE(label->IsStillValid());
}

TEST_F(UndoRecordTest, PayloadSizesPast4GiBAreCountedInFull)
{
    // Four blocks of the largest map, 20000 x 20000 with a mask: 6.4e9 bytes, which a
    // 32-bit sum would wrap to about 2.1e9 and pass under the undo limit.
    TWEMMaterialMapSource image;
    auto paint = std::make_unique<KVX_Undo_Node_Paint>();
    KVX_Undo_Node_Paint_Map* map = paint->GetMapRecord(&image, true);
    for (int i = 0; i < 4; ++i) {
        auto* block = new KVX_Undo_Node_Paint_SparceBlock;
        map->Blocks->Add(block);
        UndoImageSizeSeam::Set(block->Pixels, 20000, 20000, 3);
        UndoImageSizeSeam::Set(block->Alpha, 20000, 20000, 1);
    }
    KVX_Undo_Node_Paint* payload = paint.get();
    KVX_Undo_Node record;
    record.Type = UndoTypePaint;
    record.Payload = std::move(paint);

    const uint64_t expected = 4ull * 20000 * 20000 * 4;
    EXPECT_EQ(record.RefreshPayloadSize(), expected);
    EXPECT_EQ(record.PayloadSize, expected);
    EXPECT_EQ(payload->CachedSize, expected);
    const KVX_Thingy& asThingy = *payload;
    EXPECT_EQ(asThingy.GetMemorySize(), expected);

    record.FreePayload();
    EXPECT_EQ(record.RefreshPayloadSize(), 0u);
}

TEST_F(UndoRecordTest, PolygonValuesPageOutOnceAndComeBackIntact)
{
    std::vector<int32_t> values(1000);
    std::iota(values.begin(), values.end(), -500);
    const size_t itemsBefore = VirtualMemoryItemCount();
    {
        KVX_LayerUndoNode node;
        node.SetValues(values.data(), int32_t(values.size()));
        ASSERT_EQ(node.GetCount(), 1000);

        // Popping an array that is in memory does nothing.
        const int32_t* inMemory = node.GetValues();
        node.PopFromVirtualMemory();
        EXPECT_EQ(node.GetValues(), inMemory);
        EXPECT_FALSE(node.IsPagedOut());

        node.PushToVirtualMemory();
        ASSERT_TRUE(node.IsPagedOut());
        EXPECT_EQ(node.GetValues(), nullptr);
        const uint32_t id = node.GetVirtualMemoryID();
        VirtualMemoryItemInfo info;
        ASSERT_TRUE(VirtualMemoryGetItemInfo(id, info));
        EXPECT_EQ(info.Size, 4000u);
        node.PushToVirtualMemory(); // already out: pages nothing
        EXPECT_EQ(node.GetVirtualMemoryID(), id);
        EXPECT_EQ(VirtualMemoryItemCount(), itemsBefore + 1);

        node.PopFromVirtualMemory();
        EXPECT_FALSE(node.IsPagedOut());
        ASSERT_NE(node.GetValues(), nullptr);
        EXPECT_EQ(std::vector<int32_t>(node.GetValues(), node.GetValues() + 1000), values);
        EXPECT_EQ(VirtualMemoryItemCount(), itemsBefore);

        // New values replace a parked array and its stored copy.
        node.PushToVirtualMemory();
        node.SetValues(values.data() + 10, 3);
        EXPECT_FALSE(node.IsPagedOut());
        EXPECT_EQ(VirtualMemoryItemCount(), itemsBefore);
        EXPECT_EQ(node.GetValues()[2], -488);

        node.PushToVirtualMemory(); // parked when the payload dies
    }
    EXPECT_EQ(VirtualMemoryItemCount(), itemsBefore);

    // An empty payload has nothing to page.
    KVX_LayerUndoNode empty;
    empty.SetValues(nullptr, 5);
    EXPECT_EQ(empty.GetCount(), 0);
    empty.PushToVirtualMemory();
    EXPECT_FALSE(empty.IsPagedOut());
}
