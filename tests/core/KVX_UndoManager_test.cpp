// Map of this file:
//   the manager in an engine
//   the idle pass
#include "core/KVX_UndoManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_Undo_Node_Paint.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Stands in for the captured state of a record kind; counts its deletions.
struct CountedPayload : KVX_Thingy {
    // Holds a reference to the counter, so the counter must outlive each record that carries this
    // payload.
    explicit CountedPayload(int& deleted) : Deleted(deleted) {}
    ~CountedPayload() override { ++Deleted; }
    int& Deleted;
};

// Gives payloads to the records at even positions only, so a list of 5 deletes three and a list of
// 2 deletes one. The caller owns the returned list; a count of zero gives null.
KVX_Undo_Node* MakeList(int count, int& deleted)
{
    KVX_Undo_Node* head = nullptr;
    for (int i = 0; i < count; ++i) {
        auto* node = new KVX_Undo_Node;
        if (i % 2 == 0) node->Payload = std::make_unique<CountedPayload>(deleted);
        if (head)
            head->Append(node);
        else
            head = node;
    }
    return head;
}

} // namespace

TEST(KVX_UndoManager, StartsEmptyAndClearDeletesEveryRecordWithItsPayload)
{
    int deleted = 0;
    KVX_UndoManager undo;
    EXPECT_FALSE(undo.CanUndo());
    EXPECT_FALSE(undo.CanRedo());
    undo.ClearUndoList(); // empty lists are fine
    undo.ClearRedoList();

    undo.UndoList = MakeList(5, deleted);
    undo.RedoList = MakeList(2, deleted);
    EXPECT_TRUE(undo.CanUndo());
    EXPECT_TRUE(undo.CanRedo());

    undo.ClearUndoList();
    EXPECT_FALSE(undo.CanUndo());
    EXPECT_TRUE(undo.CanRedo()); // each list by itself
    EXPECT_EQ(deleted, 3);
    // The undo list is empty by now and the redo list still holds two records. Neither pass may
    // drop anything, so CanRedo stays true and the later total is still 4.
    undo.OptimizeUndoList(0.0165);
    undo.OptimizeRedoList(0.0165);
    EXPECT_TRUE(undo.CanRedo());

    undo.ClearRedoList();
    EXPECT_FALSE(undo.CanRedo());
    EXPECT_EQ(deleted, 4);
}

TEST(KVX_UndoManager, ALongHistoryIsDeletedWithoutRecursion)
{
    // Every hundredth record carries a payload, the oldest and the newest among them: the
    // count shows that the walk went to the end of both lists and freed each payload once.
    constexpr int Records = 200001;
    int deleted = 0, carried = 0;
    {
        KVX_UndoManager undo;
        KVX_Undo_Node* head = nullptr;
        KVX_Undo_Node* last = nullptr;
        for (int i = 0; i < Records; ++i) {
            auto* node = new KVX_Undo_Node;
            // Positions 0, 100, ... 200000 match, 2001 in all. The second condition adds nothing
            // for this count, but it keeps a payload on the newest record if Records is changed.
            if (i % 100 == 0 || i == Records - 1) {
                node->Payload = std::make_unique<CountedPayload>(deleted);
                ++carried;
            }
            // Links both directions by hand from the remembered tail, so building the list does
            // not depend on Append finding the newest record 200000 times.
            if (last) {
                last->Next = node;
                node->Previous = last;
            } else {
                head = node;
            }
            last = node;
        }
        undo.UndoList = head;
        undo.RedoList = MakeList(3, deleted);
        // MakeList(3) puts payloads on its records 0 and 2.
        carried += 2;
    }
    // The manager's destructor emptied both lists.
    EXPECT_EQ(deleted, carried);
}

TEST(KVX_Undo_Node, LinksRunFromTheOldestToTheNewest)
{
    int deleted = 0;
    KVX_Undo_Node* head = MakeList(3, deleted);
    KVX_Undo_Node* second = head->Next;
    KVX_Undo_Node* third = second->Next;
    EXPECT_EQ(head->Previous, nullptr);
    EXPECT_EQ(second->Previous, head);
    EXPECT_EQ(third->Previous, second);
    EXPECT_EQ(head->FindLast(), third);
    EXPECT_EQ(second->FindLast(), third);

    // Unlink clears both links of the record taken out and gives up no ownership: second is still
    // alive and is appended again below.
    second->Unlink();
    EXPECT_EQ(head->Next, third);
    EXPECT_EQ(third->Previous, head);
    EXPECT_EQ(second->Next, nullptr);
    EXPECT_EQ(second->Previous, nullptr);
    third->Append(second); // appends after the newest, from any record
    EXPECT_EQ(head->FindLast(), second);

    third->Unlink(); // the neighbours of a middle record are joined
    EXPECT_EQ(head->Next, second);
    EXPECT_EQ(second->Previous, head);
    // Unlinked first, so no neighbour is left pointing at it. As record 2 of the list it carries a
    // payload.
    delete third; // deletes its payload
    EXPECT_EQ(deleted, 1);
    // Takes the head by reference and leaves it null, so the caller keeps no dangling pointer.
    KVX_UndoManager::ClearList(head);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(deleted, 2); // the middle record held none

}

// ==== the manager in an engine ====

namespace {

// The callbacks are plain function pointers that carry no context, so what they receive is
// collected in globals. SetUp empties these before each fixture test.
std::vector<std::string> UndoMgrStatuses;
std::vector<std::string> UndoMgrWarnings;
std::vector<std::string> UndoMgrRepeatedWarnings;

void UndoMgrKeepStatus(const char* text)
{
    UndoMgrStatuses.push_back(text);
}
void UndoMgrKeepWarning(const char* text)
{
    UndoMgrWarnings.push_back(text);
}
void UndoMgrKeepRepeatedWarning(const char* text)
{
    UndoMgrRepeatedWarnings.push_back(text);
}
// Makes a step fail from inside, at the moment it shows a record's description.
[[noreturn]] void UndoMgrThrowingStatus(const char*)
{
    throw std::runtime_error("status line failed");
}

// Gives an image a size without pixels, so that sums past 4 GiB need no memory.
struct UndoMgrImageSizeSeam : TWEMImageMap {
    // A member pointer named through the derived class passes the check for protected access, and
    // can then be applied to an image that is not of the derived type. The image claims w * h *
    // depth bytes but has no pixels, so it is fit only for code that adds up sizes.
    static void Set(TWEMImageMap& image, int32_t w, int32_t h, int8_t depth)
    {
        image.*(&UndoMgrImageSizeSeam::Width) = w;
        image.*(&UndoMgrImageSizeSeam::Height) = h;
        image.*(&UndoMgrImageSizeSeam::BytesPerPixel) = depth;
    }
};

class UndoManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        UndoMgrStatuses.clear();
        UndoMgrWarnings.clear();
        UndoMgrRepeatedWarnings.clear();
        // Sent before the callbacks are installed, so the dash itself is not collected.
        WEMSystem().ShowStatus("%s", "-"); // no repeat of an earlier test's line
        WEMSystem().SetStatusCallback(UndoMgrKeepStatus);
        WEMSystem().SetWarningCallback(UndoMgrKeepWarning);
        WEMSystem().SetWarningRepeatCallback(UndoMgrKeepRepeatedWarning);
    }
    void TearDown() override
    {
        // The callbacks go first, so nothing the engine reports while it is torn down reaches the
        // collecting vectors.
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetWarningRepeatCallback(nullptr);
        // Comes before the virtual memory shutdown because a test may end with records still in
        // the manager's lists whose images or arrays are parked there.
        Engine.TearDown();
        VirtualMemoryShutdown();
    }

    KVX_UndoManager& Undo() { return *Engine.Managers->UndoManager; }

    // A record of a kind whose restore changes nothing, made by the manager itself.
    KVX_Undo_Node* AddQuietRecord(int32_t repaint, const char* text = nullptr, KVX_Object* object = nullptr)
    {
        // Set before the record is made, because the manager stamps the current count into
        // SequenceNumber. Records with equal counts are undone as one step.
        Engine.App->RepaintCount = repaint;
        // The final false makes this a normal new edit, which also empties the redo list.
        return Undo().AddUndoNode(object, UndoTypeMapSource, -1, text, false);
    }

    // A paint record of the given bytes (sizes only, no pixels) at a repaint count.
    static KVX_Undo_Node* MakeSizedPaintRecord(int32_t repaint, uint64_t bytes)
    {
        // PayloadSize is not filled in here; the push measures the payload. The caller owns the
        // record until it is pushed.
        auto* node = new KVX_Undo_Node;
        node->Type = UndoTypePaint;
        node->SequenceNumber = repaint;
        auto paint = std::make_unique<KVX_Undo_Node_Paint>();
        auto map = std::make_unique<KVX_Undo_Node_Paint_Map>();
        // Single-byte pixels in one row per block, at most 1 GiB a block.
        uint64_t left = bytes;
        // A size of 1536 MiB becomes one block of 1 GiB and one of 512 MiB. The 1 GiB cap keeps
        // each width within int32_t, and zero bytes gives a map without blocks.
        while (left) {
            const uint64_t part = std::min<uint64_t>(left, uint64_t(1) << 30);
            auto* block = new KVX_Undo_Node_Paint_SparceBlock;
            UndoMgrImageSizeSeam::Set(block->Pixels, int32_t(part), 1, 1);
            map->Blocks->Add(block);
            left -= part;
        }
        // The raw pointer is released because the list of maps takes over ownership.
        paint->Maps->Add(map.release());
        node->Payload = std::move(paint);
        return node;
    }

    // Counts from the given record to the newest, so only the head gives the full length. Null
    // counts as 0.
    static int CountRecords(const KVX_Undo_Node* list)
    {
        int count = 0;
        for (; list; list = list->Next) ++count;
        return count;
    }

    TestEngine Engine;
};

} // namespace

TEST_F(UndoManagerTest, RecordsAreMadeOnlyWhileRecordingIsOnAndCarryTheirIdsAndRepaintCount)
{
    KVX_Object* object = Engine.Managers->ObjectManager->NewObject();
    Engine.App->RepaintCount = 42;
    // CreateNode only builds the record and does not link it into a list, hence the unique_ptr.
    // The CanUndo check at the end of the test relies on this too.
    std::unique_ptr<KVX_Undo_Node> node(Undo().CreateNode(object, UndoTypeMapSource, 7));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Type, UndoTypeMapSource);
    EXPECT_EQ(node->SubType, 7);
    EXPECT_EQ(node->ObjectID, object->GetID());
    EXPECT_EQ(node->SequenceNumber, 42);
    EXPECT_EQ(node->PayloadSize, 0u);
    EXPECT_EQ(node->Next, nullptr);
    node.reset(Undo().CreateNode(nullptr, UndoTypeMapSource, -1));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->ObjectID, KVX_Undo_Node::NoObject);

    // A type the manager does not know gives null instead of an empty record.
    EXPECT_EQ(Undo().CreateNode(nullptr, 999, 0), nullptr);
    // A limit of 0 turns recording off: both ways of making a record then answer null and the list
    // stays empty.
    Engine.App->UndoLimit = 0;
    EXPECT_EQ(Undo().CreateNode(object, UndoTypeMapSource, 0), nullptr);
    EXPECT_EQ(Undo().AddUndoNode(object, UndoTypeMapSource, 0, "Edit", false), nullptr);
    EXPECT_FALSE(Undo().CanUndo());
}

TEST_F(UndoManagerTest, RecordsMadeBeforeOneRepaintAreUndoneTogether)
{
    KVX_Undo_Node* first = AddQuietRecord(5, "first");
    AddQuietRecord(5);
    KVX_Undo_Node* later = AddQuietRecord(6);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Description, "first");
    EXPECT_EQ(CountRecords(Undo().UndoList), 3);
    // New records go to the end, so UndoList points at the oldest and FindLast gives the one
    // undone next.
    EXPECT_EQ(Undo().UndoList->FindLast(), later);

    Undo().Undo(); // the record made after the repaint alone
    EXPECT_EQ(CountRecords(Undo().UndoList), 2);
    Undo().Undo(); // both records of the earlier action
    EXPECT_FALSE(Undo().CanUndo());
    // The step marks the system busy and pauses the virtual memory writer while it works; both
    // must be over when it returns.
    EXPECT_FALSE(WEMSystem().IsBusy());
    EXPECT_FALSE(VirtualMemoryIsWriterPaused());
}

TEST_F(UndoManagerTest, TheLimitDropsWholeOldestActionsButNeverTheNewest)
{
    constexpr uint64_t MiB = 1048576;
    struct Case {
        const char* Name;
        uint64_t LimitMegabytes;
        std::vector<std::vector<uint64_t>> Actions; // record sizes, oldest action first
        int KeptActions;                            // the newest ones
    };
    // The limit counts in units of 1048576 bytes. Three records of 409600 make 1228800, so the
    // first goes. In the second row, dropping a single 204800 record would already be enough
    // (1024000 left), yet its partner with the same count must go too. In the 4096 row the sum is
    // 4608 MiB, which 32 bits would wrap to 512 MiB, and nothing would be dropped.
    const Case cases[] = {
        {"third action drops the first", 1, {{409600}, {409600}, {409600}}, 2},
        {"a two-record action goes whole", 1, {{204800, 204800}, {409600}, {409600}}, 2},
        {"a newest action of 5 MB stays alone", 1, {{409600}, {409600}, {5 * MiB}}, 1},
        {"exactly at the limit keeps everything", 3072, {{1024 * MiB}, {1024 * MiB}, {1024 * MiB}}, 3},
        // Limits of 2 GiB and more and sums past 4 GiB need 64-bit counts.
        {"sums past 4 GiB", 4096, {{1536 * MiB}, {1536 * MiB}, {1536 * MiB}}, 2},
        {"a limit past 4 GiB", 8192, {{3072 * MiB}, {3072 * MiB}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Engine.App->UndoLimit = c.LimitMegabytes;
        KVX_Undo_Node* list = nullptr;
        std::vector<KVX_Undo_Node*> firstOfAction;
        for (size_t a = 0; a < c.Actions.size(); ++a)
            for (uint64_t bytes : c.Actions[a]) {
                // The action's index serves as the repaint count, which is what groups its
                // records.
                KVX_Undo_Node* node = MakeSizedPaintRecord(int32_t(a), bytes);
                // Entries for dropped actions may dangle later, so only the pointer of the first
                // kept action is compared, and it is never followed.
                if (firstOfAction.size() == a) firstOfAction.push_back(node);
                Undo().PushNode(list, node);
            }
        const size_t firstKept = c.Actions.size() - size_t(c.KeptActions);
        // PushNode takes the head by reference and moves it forward when the oldest records are
        // dropped.
        EXPECT_EQ(list, firstOfAction[firstKept]);
        EXPECT_EQ(list->Previous, nullptr);
        uint64_t kept = 0, expected = 0;
        for (const KVX_Undo_Node* n = list; n; n = n->Next) kept += n->PayloadSize;
        for (size_t a = firstKept; a < c.Actions.size(); ++a)
            for (uint64_t bytes : c.Actions[a]) expected += bytes;
        EXPECT_EQ(kept, expected);
        // This list is local and not one of the manager's own, so the test has to free it.
        KVX_UndoManager::ClearList(list);
    }
}

TEST_F(UndoManagerTest, APaintRecordThatGrewAfterItsPushCountsAtTheNextPush)
{
    Engine.App->UndoLimit = 1;
    KVX_Undo_Node* list = nullptr;
    KVX_Undo_Node* stroke = MakeSizedPaintRecord(1, 1);
    // The push measures 1 byte here. The stroke then grows through its payload, so a size
    // remembered from this moment would be out of date.
    Undo().PushNode(list, stroke);
    auto& paint = dynamic_cast<KVX_Undo_Node_Paint&>(*stroke->Payload);
    auto* block = new KVX_Undo_Node_Paint_SparceBlock;
    UndoMgrImageSizeSeam::Set(block->Pixels, 700000, 1, 1);
    (*paint.Maps)[0]->Blocks->Add(block);
    // Pushing this record takes the stroke off the list, so neither stroke nor paint is used after
    // it.
    Undo().PushNode(list, MakeSizedPaintRecord(2, 400000));
    // 1.1 MB in all with the stroke's new blocks (400001 bytes without): the stroke went.
    ASSERT_EQ(CountRecords(list), 1);
    EXPECT_EQ(list->PayloadSize, 400000u);
    Undo().PushNode(list, nullptr); // ignored
    EXPECT_EQ(CountRecords(list), 1);
    KVX_UndoManager::ClearList(list);
}

TEST_F(UndoManagerTest, AnEmptyListWarnsAndWithRecordingOffTheDisabledTextShowsEveryTime)
{
    struct Case {
        uint64_t LimitMegabytes;
        bool Undoing;
        const char* Text;
        bool RepeatsAsNew;
    };
    // With recording on, the second identical warning goes to the repeat callback, giving one
    // entry in each vector. With a limit of 0 both go to the ordinary callback, so a user who
    // tries again sees the text again.
    const Case cases[] = {
        {1024, true, "There is nothing to undo", false},
        {1024, false, "There is nothing to redo", false},
        {0, true, UIText(1028), true},
        {0, false, UIText(1028), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        Engine.App->UndoLimit = c.LimitMegabytes;
        // The status callback is installed here, so the dash has to go out before the clearing.
        // Otherwise it would stay in the statuses that must be empty below.
        WEMSystem().ShowStatus("%s", "-");
        UndoMgrStatuses.clear();
        UndoMgrWarnings.clear();
        UndoMgrRepeatedWarnings.clear();
        // Two calls in a row, since only the second can count as a repeat.
        for (int i = 0; i < 2; ++i) c.Undoing ? Undo().Undo() : Undo().Redo();
        const std::vector<std::string> once = {c.Text};
        const std::vector<std::string> twice = {c.Text, c.Text};
        EXPECT_EQ(UndoMgrWarnings, c.RepeatsAsNew ? twice : once);
        EXPECT_EQ(UndoMgrRepeatedWarnings, c.RepeatsAsNew ? std::vector<std::string>{} : once);
        EXPECT_FALSE(WEMSystem().IsBusy());
        EXPECT_FALSE(VirtualMemoryIsWriterPaused());
        EXPECT_TRUE(UndoMgrStatuses.empty());
    }
}

TEST_F(UndoManagerTest, StatusLinesFollowTheStepLabelThenEachRecordsDescription)
{
    // The action's label is shown once and silences the other records of the action.
    AddQuietRecord(1, "Other");
    auto* label = new KVX_Undo_Node;
    label->Type = UndoTypeLabel;
    label->Payload = std::make_unique<KVX_Thingy>();
    label->SetDescription("Flood fill");
    // The label ends up between the two other records. As "Another" is newer and still shows
    // nothing, the step has to look for a label before it restores the first record.
    Undo().PushNode(Undo().UndoList, label);
    AddQuietRecord(1, "Another");
    Undo().Undo();
    EXPECT_EQ(UndoMgrStatuses, std::vector<std::string>{"Undoing... Flood fill"});

    // Without a label each record shows its own description; the quiet word in any case
    // and an empty description show nothing here.
    UndoMgrStatuses.clear();
    AddQuietRecord(2, "Smooth");
    AddQuietRecord(2, "no_undo_message");
    AddQuietRecord(2, "");
    Undo().Undo();
    EXPECT_EQ(UndoMgrStatuses, std::vector<std::string>{"Undoing... Smooth"});

    // A label with an empty description does not count as shown.
    UndoMgrStatuses.clear();
    Engine.App->RepaintCount = 3;
    // Has neither a description nor a payload, so the step must cope with a null payload as well.
    auto* quietLabel = new KVX_Undo_Node;
    quietLabel->Type = UndoTypeLabel;
    Undo().PushNode(Undo().RedoList, quietLabel);
    auto* described = new KVX_Undo_Node;
    described->Type = UndoTypeMapSource;
    described->SetDescription("Grow %s"); // outside text is never a format
    // Pushed last and so restored first, which is why its text is the first status collected.
    Undo().PushNode(Undo().RedoList, described);
    Undo().Redo();
    // The newest record goes first; the label's restore may then show its own line.
    ASSERT_FALSE(UndoMgrStatuses.empty());
    EXPECT_EQ(UndoMgrStatuses[0], "Redoing... Grow %s");
    EXPECT_FALSE(Undo().CanRedo());
}

TEST_F(UndoManagerTest, ARestoreThatThrowsLeavesNoPausedWriterNoBusyMarkAndNoLostRecord)
{
    AddQuietRecord(1, "older action");
    AddQuietRecord(2, "first");
    AddQuietRecord(2, "second");
    WEMSystem().SetStatusCallback(UndoMgrThrowingStatus);
    // The exception has to reach the caller: the step cleans up after itself but does not swallow
    // the failure.
    EXPECT_THROW(Undo().Undo(), std::runtime_error);
    // Put back at once, because the steps below show descriptions again and would throw too.
    WEMSystem().SetStatusCallback(UndoMgrKeepStatus);
    EXPECT_FALSE(WEMSystem().IsBusy());
    EXPECT_FALSE(VirtualMemoryIsWriterPaused());
    // The record taken is freed (the leak check sees it); the rest stays linked.
    ASSERT_EQ(CountRecords(Undo().UndoList), 2);
    // "second" was the newest and was taken off before its restore failed, so "first" is now the
    // end of the list.
    EXPECT_EQ(Undo().UndoList->FindLast()->Description, "first");
    EXPECT_EQ(Undo().UndoList->FindLast()->Next, nullptr);
    // Two steps are needed, as the remaining records have repaint counts 2 and 1.
    Undo().Undo();
    Undo().Undo();
    EXPECT_FALSE(Undo().CanUndo());
}

TEST_F(UndoManagerTest, TheStepMakesTheRecordsObjectCurrentAndSkipsIdsThatNoLongerNameOne)
{
    KVX_ObjectManager& objects = *Engine.Managers->ObjectManager;
    KVX_Object* first = objects.NewObject();
    KVX_Object* second = objects.NewObject();
    objects.SetCurrentObject(first);
    // The record names second while first is current, so the check below can only pass if the step
    // itself switches.
    AddQuietRecord(1, nullptr, second);
    Undo().Undo();
    EXPECT_EQ(objects.GetCurrentObject(), second);

    // A deleted object and an id of something that is not an object: the records go,
    // the current object stays.
    auto gone = std::make_unique<KVX_Object>();
    AddQuietRecord(2, nullptr, gone.get());
    // The record keeps an id and not a pointer, so after this its id simply finds nothing.
    gone.reset();
    KVX_Thingy notAnObject;
    KVX_Undo_Node* other = AddQuietRecord(2);
    // This id belongs to a living thing of another kind, so finding something by id is not enough:
    // it must also be an object.
    other->ObjectID = notAnObject.GetID();
    // Both records were made at count 2, so this one step takes them both.
    Undo().Undo();
    EXPECT_FALSE(Undo().CanUndo());
    EXPECT_EQ(objects.GetCurrentObject(), second);
}

TEST_F(UndoManagerTest, ANewEditEmptiesTheRedoListUnlessItKeepsIt)
{
    Undo().PushNode(Undo().RedoList, new KVX_Undo_Node);
    // The final true keeps the redo list. The same call with false, below, empties it, and both
    // calls add their record to the undo list.
    EXPECT_NE(Undo().AddUndoNode(nullptr, UndoTypeMapSource, -1, nullptr, true), nullptr);
    EXPECT_TRUE(Undo().CanRedo());
    EXPECT_NE(Undo().AddUndoNode(nullptr, UndoTypeMapSource, -1, nullptr, false), nullptr);
    EXPECT_FALSE(Undo().CanRedo());
    EXPECT_EQ(CountRecords(Undo().UndoList), 2);
}

TEST_F(UndoManagerTest, TheCurrentPaintPayloadIsTheNewestRecordsAndDropTakesTheNewest)
{
    EXPECT_EQ(Undo().GetCurrentPaintUndo(), nullptr);
    Undo().DropNewestUndoNode(); // nothing on an empty list
    KVX_Undo_Node* stroke = MakeSizedPaintRecord(1, 16);
    Undo().PushNode(Undo().UndoList, stroke);
    EXPECT_EQ(Undo().GetCurrentPaintUndo(), stroke->Payload.get());
    AddQuietRecord(1);
    // Only the newest record is looked at: the stroke is still in the list, but a record of
    // another kind on top of it hides its payload.
    EXPECT_EQ(Undo().GetCurrentPaintUndo(), nullptr);
    Undo().DropNewestUndoNode();
    EXPECT_EQ(Undo().GetCurrentPaintUndo(), stroke->Payload.get());
    // Dropping the newest record must also clear the link that pointed to it, or later walks would
    // run into freed memory.
    EXPECT_EQ(stroke->Next, nullptr);
    Undo().DropNewestUndoNode();
    EXPECT_FALSE(Undo().CanUndo());
}

TEST_F(UndoManagerTest, UndoThenRedoOfALabelActionGivesItBack)
{
    Engine.App->RepaintCount = 1;
    if (!Undo().AddUndoNode(nullptr, UndoTypeLabel, -1, "Label", false)) GTEST_SKIP() << "no label records yet";
    Engine.App->RepaintCount = 2;
    Undo().Undo();
    // Undoing puts a counterpart on the redo list and redoing puts one back on the undo list, so a
    // step moves between the lists without losing its description.
    ASSERT_TRUE(Undo().CanRedo());
    EXPECT_FALSE(Undo().CanUndo());
    EXPECT_EQ(Undo().RedoList->Description, "Label");
    Engine.App->RepaintCount = 3;
    Undo().Redo();
    ASSERT_TRUE(Undo().CanUndo());
    EXPECT_FALSE(Undo().CanRedo());
    EXPECT_EQ(Undo().UndoList->Description, "Label");
    EXPECT_EQ(UndoMgrStatuses, (std::vector<std::string>{"Undoing... Label", "Redoing... Label"}));
}

// ==== the idle pass ====

namespace {

// Atomic, so looks from several threads would still each get a different, later time. It is not
// reset between uses, so only differences between times mean anything.
std::atomic<int64_t> UndoMgrClockTicks{0};

// Every look at the clock moves it on by a millisecond.
double UndoMgrSteppingClock()
{
    return double(UndoMgrClockTicks.fetch_add(1) + 1) * 0.001;
}

// Takes the stepping clock out again on every way out of the scope, so a failed assertion cannot
// leave it in place for later tests.
struct UndoMgrSteppingClockScope {
    UndoMgrSteppingClockScope() { SetTimeSource(UndoMgrSteppingClock); }
    ~UndoMgrSteppingClockScope() { SetTimeSource(nullptr); }
};

// A paint record of blocks x 8 x 8 pixels of the image, with masks when asked.
KVX_Undo_Node* MakeUndoMgrStroke(TWEMMaterialMapSource& image, int blocks, bool masks)
{
    // Static, so the pixels handed over as a snapshot stay alive for the whole run. The image is
    // 64 x 64 with three bytes a pixel, the mask has one.
    static const std::vector<unsigned char> rgb(64 * 64 * 3, 7), mask(64 * 64, 9);
    auto* node = new KVX_Undo_Node;
    node->Type = UndoTypePaint;
    auto paint = std::make_unique<KVX_Undo_Node_Paint>();
    // Ties the blocks to this image. Once the image is deleted the record has no target left and
    // the idle pass drops it.
    KVX_Undo_Node_Paint_Map* map = paint->GetMapRecord(&image, true);
    // Blocks fill an 8 x 8 grid of 8-pixel squares: block 9 lies at (8, 8). Block 64 starts over
    // at (0, 0), so 300 blocks cover the same squares several times but remain separate blocks.
    for (int i = 0; i < blocks; ++i)
        map->AddBlockFromSnapshot({rgb.data(), masks ? mask.data() : nullptr, 64, 64, (i % 8) * 8, (i / 8 % 8) * 8, 8, 8});
    node->Payload = std::move(paint);
    return node;
}

// Looks at the pixels of each block only; the masks need a check of their own. The payload must be
// a paint record, or the cast throws.
size_t UndoMgrParkedBlocks(KVX_Undo_Node& stroke)
{
    size_t parked = 0;
    for (KVX_Undo_Node_Paint_Map* map : *dynamic_cast<KVX_Undo_Node_Paint&>(*stroke.Payload).Maps)
        for (KVX_Undo_Node_Paint_SparceBlock* block : *map->Blocks) parked += block->Pixels.IsPagedOut();
    return parked;
}

// Takes over the payload, which may be null. The repaint count is not set here.
KVX_Undo_Node* MakeUndoMgrRecord(int32_t type, uint32_t objectID, std::unique_ptr<KVX_Thingy> payload)
{
    auto* node = new KVX_Undo_Node;
    node->Type = type;
    node->ObjectID = objectID;
    node->Payload = std::move(payload);
    return node;
}

} // namespace

TEST_F(UndoManagerTest, TheIdlePassDropsRecordsWithoutTargetAndParksTheRest)
{
    KVX_Object* object = Engine.Managers->ObjectManager->NewObject();
    auto image = std::make_unique<TWEMMaterialMapSource>();
    auto goneImage = std::make_unique<TWEMMaterialMapSource>();
    auto goneObject = std::make_unique<KVX_Object>();
    const int32_t values[3] = {1, 2, 3};
    auto makeValues = [&] {
        auto payload = std::make_unique<KVX_LayerUndoNode>();
        payload->SetValues(values, 3);
        return payload;
    };
    auto snapshot = std::make_unique<TWEMMaterialMapSource>();
    snapshot->SetSize(16, 16, 3);
    snapshot->GetMask().SetSize(16, 16, 1);

    // A reference to the manager's own head pointer, so it follows when the pass drops the first
    // records.
    KVX_Undo_Node*& list = Undo().RedoList; // each list by itself
    Undo().PushNode(list, MakeUndoMgrRecord(UndoTypeDisplayGroupFlags, goneObject->GetID(), makeValues()));
    Undo().PushNode(list, MakeUndoMgrStroke(*goneImage, 2, true));
    // NoObject means the record needs no object, which differs from naming one that is gone. It
    // must survive although it has no payload either.
    KVX_Undo_Node* keep = MakeUndoMgrRecord(UndoTypeMapSource, KVX_Undo_Node::NoObject, nullptr);
    Undo().PushNode(list, keep);
    KVX_Undo_Node* flags = MakeUndoMgrRecord(UndoTypePolygonMaterials, object->GetID(), makeValues());
    Undo().PushNode(list, flags);
    KVX_Undo_Node* stroke = MakeUndoMgrStroke(*image, 3, true);
    Undo().PushNode(list, stroke);
    KVX_Undo_Node* mapImage = MakeUndoMgrRecord(UndoTypeMapImage, KVX_Undo_Node::NoObject, std::move(snapshot));
    Undo().PushNode(list, mapImage);
    KVX_Undo_Node* selection =
        MakeUndoMgrRecord(UndoTypeSelection, object->GetID(), std::make_unique<KVX_Selection>(100, 0));
    Undo().PushNode(list, selection);
    Undo().PushNode(list, MakeUndoMgrRecord(UndoTypeSelection, goneObject->GetID(), nullptr));
    // The targets are deleted only after their records are in the list, the way a history goes
    // stale. Three of the eight records are now without a target: the first two and the last.
    goneImage.reset();
    goneObject.reset();

    // A budget this large lets one pass reach the end of the list.
    Undo().OptimizeRedoList(60.0);
    // With the two oldest records dropped, the head has to move to keep and its back link has to
    // be cleared.
    EXPECT_EQ(list, keep);
    EXPECT_EQ(keep->Previous, nullptr);
    EXPECT_EQ(CountRecords(list), 5);
    // The newest record was dropped as well, so the one before it must end the list.
    EXPECT_EQ(selection->Next, nullptr);
    EXPECT_FALSE(Undo().CanUndo());

    auto& values1013 = dynamic_cast<KVX_LayerUndoNode&>(*flags->Payload);
    EXPECT_TRUE(values1013.IsPagedOut());
    EXPECT_EQ(flags->Parked, 0); // found stored by later passes
    EXPECT_EQ(UndoMgrParkedBlocks(*stroke), 3u);
    for (KVX_Undo_Node_Paint_SparceBlock* block : *(*dynamic_cast<KVX_Undo_Node_Paint&>(*stroke->Payload).Maps)[0]->Blocks)
        EXPECT_TRUE(block->Alpha.IsPagedOut());
    EXPECT_EQ(stroke->Parked, 1);
    auto& stored = dynamic_cast<TWEMMaterialMapSource&>(*mapImage->Payload);
    EXPECT_TRUE(stored.IsPagedOut());
    EXPECT_TRUE(stored.GetMask().IsPagedOut());
    EXPECT_EQ(mapImage->Parked, 1);
    // A selection is left alone on its first visit and parked on the next.
    auto& weights = dynamic_cast<KVX_Selection&>(*selection->Payload);
    EXPECT_EQ(selection->Visited, 1);
    EXPECT_EQ(selection->Parked, 0);
    EXPECT_FALSE(weights.IsParked());
    // The same call again: the first pass only noted the visit in Visited, and this one parks the
    // selection.
    Undo().OptimizeRedoList(60.0);
    EXPECT_EQ(selection->Parked, 1);
    EXPECT_TRUE(weights.IsParked());
    EXPECT_EQ(CountRecords(list), 5);

    // The stored arrays still come back whole.
    values1013.PopFromVirtualMemory();
    EXPECT_EQ(std::vector<int32_t>(values1013.GetValues(), values1013.GetValues() + 3), std::vector<int32_t>({1, 2, 3}));
}

TEST_F(UndoManagerTest, TheIdlePassStopsAtItsBudgetAndGoesOnWhereItStopped)
{
    auto image = std::make_unique<TWEMMaterialMapSource>();
    constexpr int Blocks = 300;
    KVX_Undo_Node* stroke = MakeUndoMgrStroke(*image, Blocks, false);
    Undo().PushNode(Undo().UndoList, stroke);
    const int32_t values[2] = {4, 5};
    auto payload = std::make_unique<KVX_LayerUndoNode>();
    payload->SetValues(values, 2);
    KVX_LayerUndoNode& after = *payload;
    KVX_Object* object = Engine.Managers->ObjectManager->NewObject();
    // Pushed after the stroke, so it lies behind it in the walk from the oldest to the newest and
    // shows whether a pass went beyond the stroke.
    Undo().PushNode(Undo().UndoList, MakeUndoMgrRecord(UndoTypePolygonGroups, object->GetID(), std::move(payload)));

    // Installed only now, so building the records does not depend on the false time. It also makes
    // the pass lengths the same on any machine.
    UndoMgrSteppingClockScope clock;
    size_t parked = 0;
    int passes = 0;
    // The bound on passes ends the loop if the pass stops making progress; at one block a pass,
    // 300 passes would be enough.
    while (!stroke->Parked && passes < Blocks) {
        // At a millisecond a look, 0.0165 s is used up after about 17 looks at the clock.
        Undo().OptimizeUndoList(0.0165);
        ++passes;
        const size_t now = UndoMgrParkedBlocks(*stroke);
        // Each pass has to park at least one more block, or a stroke could hold up everything
        // behind it for good.
        EXPECT_GT(now, parked) << "pass " << passes;
        // Two looks at the clock a block at the least: never more than the budget's worth.
        EXPECT_LE(now - parked, 17u) << "pass " << passes;
        // While the stroke is unfinished the record behind it must be untouched. The pass that
        // finishes the stroke may or may not have time left for it, so that pass is not checked.
        if (!stroke->Parked) {
            EXPECT_FALSE(after.IsPagedOut()) << "pass " << passes;
        }
        parked = now;
    }
    EXPECT_EQ(parked, size_t(Blocks));
    // At 17 blocks a pass at most, 300 blocks cannot be done in fewer than 300 / 17 = 17 passes,
    // so the work really was spread out.
    EXPECT_GE(passes, Blocks / 17);
    // With the stroke finished, one more pass is enough to reach the values behind it.
    Undo().OptimizeUndoList(0.0165);
    EXPECT_TRUE(after.IsPagedOut());
}
