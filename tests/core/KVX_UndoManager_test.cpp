#include "core/KVX_UndoManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Stands in for the captured state of a record kind; counts its deletions.
struct CountedPayload : KVX_Thingy {
    explicit CountedPayload(int& deleted) : Deleted(deleted) {}
    ~CountedPayload() override { ++Deleted; }
    int& Deleted;
};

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
    undo.OptimizeUndoList(0.0165);
    undo.OptimizeRedoList(0.0165);
    EXPECT_TRUE(undo.CanRedo());

    undo.ClearRedoList();
    EXPECT_FALSE(undo.CanRedo());
    EXPECT_EQ(deleted, 4);
}

TEST(KVX_UndoManager, ALongHistoryIsDeletedWithoutRecursion)
{
    int deleted = 0;
    KVX_UndoManager undo;
    KVX_Undo_Node* head = new KVX_Undo_Node;
    KVX_Undo_Node* last = head;
    for (int i = 0; i < 200000; ++i) {
        auto* node = new KVX_Undo_Node;
        last->Next = node;
        node->Previous = last;
        last = node;
    }
    undo.UndoList = head;
    undo.RedoList = MakeList(3, deleted);
    // The manager's destructor empties both lists; leak checks see the rest.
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
    delete third; // deletes its payload
    EXPECT_EQ(deleted, 1);
    KVX_UndoManager::ClearList(head);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(deleted, 2); // the middle record held none

}
