// Map of this file:
//   plain nodes
//   groups
//   tree nodes
//   selection
//   files that would exhaust the stack
#include "foundation/KVX_TreeGroup.h"

#include "foundation/KeyedText.h"
#include "tests/foundation/KeyedTextTestUtils.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ==== plain nodes ====

struct Node : TWEMTreeNode {
    explicit Node(char n, std::string* log = nullptr) : Name(n), Log(log) {}
    ~Node() override
    {
        // This body runs before the base destructor deletes the children, so the log shows a
        // parent ahead of its subtree: deleting b with children x and y gives "bxy".
        if (Log) *Log += Name;
    }
    char Name;
    std::string* Log;
};

// Checks parent and back links while it collects the names, so each comparison of an order also
// tests the links. Every child must be a Node because of the static_cast. For a parent without
// children, previous stays null and the last child must be null too.
std::string Children(const TWEMTreeNode& parent)
{
    std::string names;
    const TWEMTreeNode* previous = nullptr;
    for (const TWEMTreeNode* c = parent.GetFirstChild(); c; c = c->GetNextSibling()) {
        EXPECT_EQ(c->GetParent(), &parent);
        EXPECT_EQ(c->GetPreviousSibling(), previous); // back links agree with forward links
        names += static_cast<const Node*>(c)->Name;
        previous = c;
    }
    EXPECT_EQ(parent.GetLastChild(), previous);
    return names;
}

// ==== groups ====

// A member writes its own block, as every saved engine object does.
class Member : public KVX_Thingy {
public:
    explicit Member(const char* name) { SetName("%s", name); }
    bool SaveToStream_Text(std::FILE* stream, bool withBlock) override
    {
        // The same withBlock goes to the block and to the base class. The header key "member" is
        // the one IdGroup looks for when it reads the text back.
        TStartTextFileBlock block("member", GetName(), stream, withBlock);
        return KVX_Thingy::SaveToStream_Text(stream, withBlock);
    }
};

// Reads its children as its own kind and keeps the saved id.
class IdGroup : public KVX_TopTreeGroup {
public:
    // Called with the stream just before the child's "{". The child is linked before it is loaded,
    // so the tree already owns it if the load throws. Returning true says that the block has been
    // read, so the caller does not skip it again.
    bool ReadChildGroup(std::FILE* stream, const char*, const char* value) override
    {
        auto* child = new IdGroup;
        child->SetName("%s", value);
        AddChild(child);
        child->LoadFromStream_Text(stream);
        return true;
    }
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override
    {
        // The saved ID is kept beside the object's own, because a loaded group gets a new ID when
        // it is constructed.
        if (std::strcmp(key, "ID") == 0) SavedID = static_cast<uint32_t>(ParseKeyInt64(value));
        // Only the header's name is kept. The base class does not know the key and skips the
        // member's block, so a member that was read back exists as this text alone.
        if (std::strcmp(key, "member") == 0) MemberHeaders.push_back(value);
        return KVX_TopTreeGroup::LoadFromStream_Text_ConsiderCommand(stream, key, value);
    }
    uint32_t SavedID = 0;
    std::vector<std::string> MemberHeaders;
};

// name(child child ...) with members in brackets, flags marked: r read-only, c current.
std::string Shape(const KVX_TreeGroup* g)
{
    std::string s = g->GetName();
    if (g->IsReadOnly()) s += "/r";
    if (g->IsCurrent()) s += "/c";
    if (auto* ig = dynamic_cast<const IdGroup*>(g))
        for (const std::string& m : ig->MemberHeaders) s += "[" + m + "]";
    for (const KVX_Thingy* m : g->GetMembers()) s += std::string("[") + m->GetName() + "]";
    s += "(";
    // Each child is followed by a space, the last one too. The sample tree gives
    // "top[m1](A[a1][a2]() B[b1](C() ) )".
    for (const KVX_TreeGroup* c = g->GetFirstChildGroup(); c; c = c->GetNextSiblingGroup()) s += Shape(c) + " ";
    return s + ")";
}

// Names of the entries in tree order.
std::string Names(KVX_TreeGroup* top, bool groups, bool members, bool onlySelected)
{
    std::string names;
    const auto list = KVX_TreeGroup::CollectThingies(top, groups, members, onlySelected);
    for (KVX_Thingy* t : *list) names += std::string(t->GetName()) + " ";
    return names;
}

std::vector<KVX_Thingy*> Groups(KVX_TreeGroup* top)
{
    // The list follows tree order and starts with top itself, which the comparison of IDs by
    // position relies on.
    const auto list = KVX_TreeGroup::CollectThingies(top, true, false, false);
    return std::vector<KVX_Thingy*>(list->begin(), list->end());
}

KVX_TreeGroup* AddGroup(KVX_TreeGroup* parent, const char* name)
{
    auto* g = new KVX_TreeGroup;
    g->SetName("%s", name);
    // From here the parent owns the group and deletes it with its subtree; the returned pointer is
    // only for looking at it.
    parent->AddChild(g);
    return g;
}

Member* AddMember(KVX_TreeGroup* group, const char* name)
{
    auto* m = new Member(name);
    // A test that deletes a member itself has to take it out of its group first with
    // RemoveMemberEverywhere, or the group would keep a dangling pointer.
    group->AddMember(m);
    return m;
}

// top [m1] ( A [a1 a2] ( ) B [b1] ( C ( ) ) ); tree order: top A a1 a2 B C b1 m1.
struct SampleTree {
    SampleTree()
    {
        top.SetName("%s", "top");
        // m1 is added first but comes last in tree order, because the walk visits a group's child
        // groups before its own members.
        m1 = AddMember(&top, "m1");
        A = AddGroup(&top, "A");
        a1 = AddMember(A, "a1");
        a2 = AddMember(A, "a2");
        B = AddGroup(&top, "B");
        b1 = AddMember(B, "b1");
        C = AddGroup(B, "C");
    }
    std::string Selected() { return Names(&top, true, true, true); }
    // The whole tree hangs below this group, so the pointers beside it dangle as soon as a test
    // deletes what they point to.
    KVX_TopTreeGroup top;
    KVX_TreeGroup *A, *B, *C;
    Member *m1, *a1, *a2, *b1;
};

} // namespace

// ==== tree nodes ====

TEST(TWEMTreeNodeTest, ContainsOnlyTrueDescendants)
{
    Node root('r');
    auto* a = new Node('a');
    auto* s = new Node('s');
    root.AddChild(a);
    root.AddChild(s);
    auto* c1 = new Node('1');
    auto* c2 = new Node('2');
    a->AddChild(c1);
    a->AddChild(c2);
    auto* d = new Node('d');
    c1->AddChild(d);
    auto* e = new Node('e');
    c2->AddChild(e);
    // The tree is r(a(1(d) 2(e)) s). Finding e means going past the first child of a, while s must
    // not be found, because the search may not run on to the siblings of the start node. A node
    // does not contain itself, and null on either side gives false.
    const struct {
        const TWEMTreeNode* Node;
        const TWEMTreeNode* Target;
        bool Expected;
    } cases[] = {
        {a, d, true}, {a, e, true}, {a, c1, true}, {a, a, false},
        {a, &root, false}, {a, s, false}, {nullptr, d, false}, {a, nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(TWEMTreeNode::Contains(c.Node, c.Target), c.Expected);
}

TEST(TWEMTreeNodeTest, LinkOperationsKeepOrderAndBackLinks)
{
    Node root('r');
    Node* n[3];
    for (int i = 0; i < 3; ++i) root.AddChild(n[i] = new Node(char('a' + i)));
    EXPECT_EQ(Children(root), "abc");

    n[1]->MoveToEnd();
    EXPECT_EQ(Children(root), "acb");
    // A detached node stays alive but has no owner until it is linked again or deleted.
    n[0]->Detach();
    EXPECT_EQ(Children(root), "cb");
    EXPECT_EQ(n[0]->GetParent(), nullptr);
    // The argument is the node that moves and the receiver is the place: a goes in front of c, so
    // "cb" becomes "acb".
    n[2]->InsertBefore(n[0]);
    EXPECT_EQ(Children(root), "acb");
    n[2]->InsertAfter(n[0]); // moving within the chain
    EXPECT_EQ(Children(root), "cab");
    n[1]->InsertAfter(n[2]);
    EXPECT_EQ(Children(root), "abc");

    // No node can be linked below or beside itself or its own descendants.
    n[0]->AddChild(&root);
    n[0]->AddChild(n[0]);
    n[0]->InsertAfter(n[0]);
    EXPECT_EQ(Children(root), "abc");
    EXPECT_EQ(root.GetParent(), nullptr);

    // Detaching the first of three makes the second the first, with no previous sibling.
    n[0]->Detach();
    EXPECT_EQ(root.GetFirstChild(), n[1]);
    EXPECT_EQ(n[1]->GetPreviousSibling(), nullptr);
    // n[0] is detached, so root will not delete it and the test has to.
    delete n[0];
}

TEST(TWEMTreeNodeTest, DestroyedNodeUnlinksItselfAndDeletesItsSubtree)
{
    // Declared before root because root's destructor still appends to it when the test ends.
    std::string log;
    Node root('r', &log);
    Node* n[4];
    for (int i = 0; i < 4; ++i) root.AddChild(n[i] = new Node(char('a' + i), &log));
    n[1]->AddChild(new Node('x', &log));
    // A node linked beside x gets b as its parent, so it is deleted along with b.
    n[1]->GetFirstChild()->InsertAfter(new Node('y', &log));

    delete n[1]; // middle
    EXPECT_EQ(log, "bxy");
    EXPECT_EQ(Children(root), "acd");
    delete n[0]; // first
    delete n[3]; // last
    EXPECT_EQ(Children(root), "c");

    // Forgotten children no longer point at their former parent.
    auto* keeper = new Node('k', &log);
    n[2]->AddChild(new Node('f', &log));
    TWEMTreeNode* forgotten = n[2]->GetFirstChild();
    // Forgetting unlinks the children without deleting them, so f has no owner until keeper takes
    // it.
    n[2]->ForgetChildren();
    EXPECT_EQ(forgotten->GetParent(), nullptr);
    keeper->AddChild(forgotten);
    root.DeleteChildren();
    EXPECT_EQ(root.GetFirstChild(), nullptr);
    delete keeper;
    // After "bxy", a and d were deleted on their own, DeleteChildren added c, and keeper added k
    // and then its adopted child f. The letter r is missing because root is still alive.
    EXPECT_EQ(log, "bxyadckf");
}

TEST(KVX_TreeGroupTest, TraverseVisitsInPreOrPostOrderAndStops)
{
    Node root('r');
    auto* a = new Node('a');
    root.AddChild(a);
    a->AddChild(new Node('x'));
    root.AddChild(new Node('b'));
    struct Visit {
        std::string Seen;
        char StopAt = 0;
    };
    // Records the name and depth of each node, as in "x2"; a single digit is enough for this small
    // tree. Returning false ends the whole walk.
    auto record = [](TWEMTreeNode* node, int depth, void* data) {
        auto* v = static_cast<Visit*>(data);
        v->Seen += static_cast<Node*>(node)->Name;
        v->Seen += char('0' + depth);
        return static_cast<Node*>(node)->Name != v->StopAt;
    };
    Visit pre, post, stop;
    // The other two visits keep StopAt at 0, which matches no name, so they run to the end.
    stop.StopAt = 'x';
    EXPECT_TRUE(KVX_TreeGroup::Traverse(&root, 0, record, &pre, false));
    EXPECT_TRUE(KVX_TreeGroup::Traverse(&root, 0, record, &post, true));
    EXPECT_FALSE(KVX_TreeGroup::Traverse(&root, 0, record, &stop, false));
    EXPECT_EQ(pre.Seen, "r0a1x2b1");
    EXPECT_EQ(post.Seen, "x2a1b1r0");
    // The node that stops the walk is itself recorded, but b, the next one, is never reached.
    EXPECT_EQ(stop.Seen, "r0a1x2");
}

// ==== groups ====

TEST(KVX_TreeGroupTest, NewGroupIsANewFolder)
{
    KVX_TreeGroup g;
    EXPECT_STREQ(g.GetName(), "New Folder");
    EXPECT_STREQ(g.GetKeyword(), "Unlabeled_group");
    EXPECT_FALSE(g.IsHidden());
    EXPECT_EQ(GetThingyAs<KVX_TreeGroup>(g.GetID()), &g);
    g.SetKeyword(std::string(300, 'k').c_str());
    EXPECT_EQ(std::string(g.GetKeyword()), std::string(255, 'k'));
}

TEST(KVX_TreeGroupTest, WalkersFollowTreeOrder)
{
    SampleTree t;
    EXPECT_EQ(Names(&t.top, true, true, false), "top A a1 a2 B C b1 m1 ");
    EXPECT_EQ(Names(&t.top, false, true, false), "a1 a2 b1 m1 ");
    WEMList<KVX_Thingy*> members;
    // The order differs from CollectThingies: a group's own members come before those of its child
    // groups, so m1 is first here and last there.
    KVX_TreeGroup::CollectAllMembers(&t.top, members);
    EXPECT_EQ(members.Count(), 4u);
    EXPECT_EQ(members[0], t.m1);
    EXPECT_EQ(members[3], t.b1);

    EXPECT_EQ(KVX_TreeGroup::FindEntry(&t.top, t.b1->GetID()), t.b1);
    EXPECT_EQ(KVX_TreeGroup::FindEntry(&t.top, t.C->GetID()), t.C);
    EXPECT_EQ(KVX_TreeGroup::FindEntry(&t.top, 1), nullptr);
    // The first flag admits members and the second groups: a2 is found with (true, false) but not
    // with (false, true), and C is found with (false, true).
    EXPECT_EQ(KVX_TopTreeGroup::FindByID(&t.top, t.a2->GetID(), true, false), t.a2);
    EXPECT_EQ(KVX_TopTreeGroup::FindByID(&t.top, t.a2->GetID(), false, true), nullptr);
    EXPECT_EQ(KVX_TopTreeGroup::FindByID(&t.top, t.C->GetID(), false, true), t.C);
    EXPECT_EQ(KVX_TopTreeGroup::FindByID(t.A, t.b1->GetID(), true, true), nullptr); // siblings not searched

    t.a1->SetSelected(true);
    t.B->SetSelected(true);
    t.top.SetSelected(true);
    // The flags mean members, then groups, the reverse of CollectThingies. Only a1 is a selected
    // member, while the two selected groups are B and the start group itself.
    EXPECT_EQ(KVX_TreeGroup::CountSelected(&t.top, true, false), 1);
    EXPECT_EQ(KVX_TreeGroup::CountSelected(&t.top, false, true), 2);
    EXPECT_EQ(KVX_TreeGroup::CountSelected(&t.top, true, true), 3);

    // Called on the top although a1 belongs to A, since the whole subtree is searched. The member
    // is unlinked but not deleted, so the test deletes it.
    t.top.RemoveMemberEverywhere(t.a1);
    EXPECT_EQ(t.A->GetMembers().Count(), 1u);
    delete t.a1;
}

TEST(KVX_TreeGroupTest, SavedTreeLeavesOutHiddenGroups)
{
    SetTextBlockDepth(0);
    KVX_TopTreeGroup top;
    top.SetKeyword("morphs");
    KVX_TreeGroup* face = AddGroup(&top, "Face");
    KVX_TreeGroup* secret = AddGroup(face, "Secret");
    AddMember(secret, "hidden member");
    AddGroup(secret, "Below");
    // Hiding a group keeps everything under it out of the file, including "Below", which is not
    // hidden itself.
    secret->SetHidden(true);
    AddGroup(&top, "Body");
    const std::string face_id = std::to_string(face->GetID());
    const std::string body_id = std::to_string(face->GetNextSiblingGroup()->GetID());

    // The top group writes its keyword as the header and no base keys, only Hidden. A child writes
    // "group" and its name, then the base keys and Hidden.
    EXPECT_EQ(Written([&](std::FILE* f) { top.SaveToStream_Text(f, true); }),
              "morphs\t\n{\n\tHidden\t0\n\n"
              "\tgroup\tFace\n\t{\n\t\tName\tFace\n\t\tReadOnly\t0\n\t\tCollapsed\t1\n\t\tID\t" + face_id +
                  "\n\t\tHidden\t0\n\n\t}\n"
                  "\tgroup\tBody\n\t{\n\t\tName\tBody\n\t\tReadOnly\t0\n\t\tCollapsed\t1\n\t\tID\t" + body_id +
                  "\n\t\tHidden\t0\n\n\t}\n"
                  "}\n");
    EXPECT_EQ(GetTextBlockDepth(), 0);
}

// Upper case is a visible child group, lower case a hidden one.
TEST(KVX_TreeGroupTest, HiddenChildGroupsMoveLastKeepingTheOrderOfEachKind)
{
    const struct {
        const char* Before;
        const char* After;
    } cases[] = {{"aBcD", "BDac"}, {"ABC", "ABC"}, {"abc", "abc"}, {"AbC", "ACb"}, {"a", "a"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Before);
        KVX_TopTreeGroup top;
        for (const char* name = c.Before; *name; ++name) {
            const char letter[2] = {*name, 0};
            KVX_TreeGroup* group = AddGroup(&top, letter);
            group->SetHidden(std::islower(static_cast<unsigned char>(*name)) != 0);
            // Grandchildren are not the top's children: they stay where they are.
            AddGroup(group, "X")->SetHidden(true);
            AddGroup(group, "Y");
        }
        // Moves only direct children and keeps the order within each kind: "aBcD" yields the
        // visible B and D, then the hidden a and c. A move that also went into the children would
        // put the visible Y ahead of the hidden X, which the check in the loop would catch.
        top.MoveHiddenGroupsLast();
        std::string order;
        for (KVX_TreeGroup* child = top.GetFirstChildGroup(); child; child = child->GetNextSiblingGroup()) {
            order += child->GetName();
            EXPECT_STREQ(child->GetFirstChildGroup()->GetName(), "X");
        }
        EXPECT_EQ(order, c.After);
    }
}

TEST(KVX_TreeGroupTest, TreeWrittenAndReadBackKeepsNamesIdsFlagsAndNesting)
{
    SetTextBlockDepth(0);
    IdGroup saved;
    saved.SetKeyword("selections");
    KVX_TreeGroup* face = AddGroup(&saved, "Face");
    AddMember(face, "Smile");
    KVX_TreeGroup* eyes = AddGroup(face, "Eyes");
    eyes->SetReadOnly(true);
    // The slash is replaced when the name is set, before anything is written, so the expected
    // shape shows "Left a_b".
    AddGroup(eyes, "Left a/b")->SetCurrent(true);
    AddGroup(face, "Mouth");
    AddGroup(&saved, "Body");
    AddMember(&saved, "Loose");
    const std::string text = Written([&](std::FILE* f) { saved.SaveToStream_Text(f, true); });

    IdGroup read;
    // The top group's name is not in the text because it writes no base keys, so it is copied by
    // hand.
    read.SetName("%s", saved.GetName());
    FilePtr f = StreamWith(text + "next\n");
    ASSERT_TRUE(read.LoadFromStream_Text(f.get()));
    EXPECT_EQ(RestOf(f.get()), "next\n");
    EXPECT_EQ(Shape(&read), "New Folder[Loose](Face[Smile](Eyes/r(Left a_b/c() ) Mouth() ) Body() )");

    // Every group that was read kept the id it was saved with.
    std::vector<uint32_t> savedIds, readIds;
    for (KVX_Thingy* g : Groups(&saved)) savedIds.push_back(g->GetID());
    // A group that was not read as an IdGroup yields 1, which shows up as a mismatch with the
    // saved ID at that position.
    for (KVX_Thingy* g : Groups(&read)) readIds.push_back(dynamic_cast<IdGroup*>(g) ? dynamic_cast<IdGroup*>(g)->SavedID : 1);
    savedIds[0] = 0; // the top group writes no base keys
    EXPECT_EQ(readIds, savedIds);
}

TEST(KVX_TreeGroupTest, PlainGroupsReadChildGroupsAndSkipMembers)
{
    KVX_TopTreeGroup top;
    // "GROUP" shows that the key is matched in any case. Neither A nor B has a Name line in its
    // block, so both names must come from the header lines.
    FilePtr f = StreamWith("{\n\tHidden\t0\n\tmember\tm\n\t{\n\t\tName\tm\n\t}\n"
                           "\tGROUP\tA\n\t{\n\t\tHidden\t1\n\t\tgroup\tB\n\t\t{\n\t\t}\n\t}\n}\n");
    ASSERT_TRUE(top.LoadFromStream_Text(f.get()));
    EXPECT_STREQ(top.GetName(), "New Folder"); // the member's Name stayed inside its block
    KVX_TreeGroup* a = top.GetFirstChildGroup();
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->GetName(), "A");
    EXPECT_TRUE(a->IsHidden());
    ASSERT_NE(a->GetFirstChildGroup(), nullptr);
    EXPECT_STREQ(a->GetFirstChildGroup()->GetName(), "B");
    EXPECT_EQ(top.GetMembers().Count(), 0u);
}

// ==== selection ====

TEST(KVX_TopTreeGroupTest, ClickSelection)
{
    SampleTree t;
    // The first flag extends a range from the anchor and the second toggles one entry. With
    // neither, the click replaces the selection and sets the anchor.
    t.top.Select(t.a2->GetID(), false, false);
    EXPECT_EQ(t.Selected(), "a2 ");
    EXPECT_EQ(t.top.GetAnchorID(), t.a2->GetID());

    // A range replaces the old selection and takes in groups as well as members, so B and C, which
    // lie between a2 and b1 in tree order, are selected too.
    t.top.Select(t.b1->GetID(), true, false); // range a2..b1 in tree order
    EXPECT_EQ(t.Selected(), "a2 B C b1 ");
    t.top.Select(t.A->GetID(), true, false); // backwards from the same anchor
    EXPECT_EQ(t.Selected(), "A a1 a2 ");

    t.top.Select(t.a1->GetID(), false, true); // toggle off, anchor stays
    EXPECT_EQ(t.Selected(), "A a2 ");
    EXPECT_EQ(t.top.GetAnchorID(), t.a2->GetID());
    t.top.Select(t.m1->GetID(), false, true);
    EXPECT_EQ(t.Selected(), "A a2 m1 ");

    t.a2->SetSelected(false); // a deselected anchor is forgotten
    EXPECT_EQ(t.top.GetAnchorID(), 0u);
    t.top.Select(t.C->GetID(), false, true); // without an anchor a flagged click anchors and adds
    EXPECT_EQ(t.Selected(), "A C m1 ");
    EXPECT_EQ(t.top.GetAnchorID(), t.C->GetID());

    t.top.Select(1, false, false); // nothing by that id: all deselected
    EXPECT_EQ(t.Selected(), "");
    t.top.Select(t.b1->GetID(), false, false);
    t.B->RemoveMemberEverywhere(t.b1);
    delete t.b1; // a deleted anchor is forgotten
    EXPECT_EQ(t.top.GetAnchorID(), 0u);
}

TEST(KVX_TopTreeGroupTest, DeleteSelectedNeverDeletesTheTopAndKeepsOrder)
{
    SampleTree t;
    Member* m2 = AddMember(&t.top, "m2");
    Member* m3 = AddMember(&t.top, "m3");
    // The top becomes both selected and the anchor; the toggling clicks that follow add entries
    // without moving the anchor.
    t.top.Select(t.top.GetID(), false, false);
    t.top.Select(m2->GetID(), false, true);
    t.top.Select(t.B->GetID(), false, true);
    t.top.Select(t.a1->GetID(), false, true);
    t.top.DeleteSelected();
    EXPECT_EQ(Shape(&t.top), "top[m1][m3](A[a2]() )");
    // The anchor was the top, which survives, so this shows that deleting the selection clears the
    // anchor as well.
    EXPECT_EQ(t.top.GetAnchorID(), 0u);
    (void)m3;
}

TEST(KVX_TopTreeGroupTest, ExtractSelectedCollectsButNeverDeletesTheStartGroup)
{
    SampleTree t;
    t.top.SetSelected(true);
    t.B->SetSelected(true);
    t.a2->SetSelected(true);
    // Saved now because B is deleted by the extraction and cannot be asked for its ID later.
    const uint32_t bId = t.B->GetID();
    WEMList<KVX_Thingy*> list;
    // A selected group below the start is deleted, and its members go to the list even if they are
    // not selected, as b1 is not. The start group is selected too, but it stays and its unselected
    // m1 is not collected.
    KVX_TreeGroup::ExtractSelected(&t.top, list);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0], t.a2); // still a member until the manager removes it
    EXPECT_EQ(list[1], t.b1); // its group is gone, the member lives on in the list
    EXPECT_EQ(GetThingyByID(bId), nullptr);
    EXPECT_EQ(Shape(&t.top), "top[m1](A[a1][a2]() )");
    for (KVX_Thingy* x : list) {
        // a2 is still linked in A and has to be unlinked before it is deleted. b1 no longer has a
        // group, so for it there is nothing to remove.
        t.top.RemoveMemberEverywhere(x);
        delete x;
    }
    EXPECT_EQ(Shape(&t.top), "top[m1](A[a1]() )");
}

// ==== files that would exhaust the stack ====

TEST(KVX_TreeGroupTest, DeepNestingInAFileIsRejected)
{
    // Builds the top block with the given number of groups nested one inside the other, so
    // nested(2) has three blocks.
    auto nested = [](int children) {
        std::string text = "{\n";
        for (int i = 0; i < children; ++i) text += "group\tg\n{\n";
        for (int i = 0; i < children; ++i) text += "}\n";
        return text + "}\n";
    };
    KVX_TopTreeGroup fits;
    FilePtr ok = StreamWith(nested(999)); // with the top: 1000 blocks
    EXPECT_TRUE(fits.LoadFromStream_Text(ok.get()));
    int depth = 0;
    for (KVX_TreeGroup* g = fits.GetFirstChildGroup(); g; g = g->GetFirstChildGroup()) ++depth;
    EXPECT_EQ(depth, 999);

    KVX_TopTreeGroup tooDeep;
    // With the top this makes 1001 blocks, one more than the limit of 1000, and the load throws
    // instead of recursing further.
    FilePtr bad = StreamWith(nested(1000));
    EXPECT_THROW(tooDeep.LoadFromStream_Text(bad.get()), std::logic_error);
    // The next read starts from a clean count.
    KVX_TopTreeGroup again;
    FilePtr ok2 = StreamWith(nested(999));
    EXPECT_TRUE(again.LoadFromStream_Text(ok2.get()));
}

TEST(KVX_TreeGroupTest, LongRowOfGroupsSavesWithoutDeepRecursion)
{
    SetTextBlockDepth(0);
    KVX_TopTreeGroup top;
    // All the groups are siblings at one level. A writer that recursed from one sibling to the
    // next would need 100000 nested calls here.
    const int count = 100000;
    for (int i = 0; i < count; ++i) top.AddChild(new KVX_TreeGroup);
    FilePtr f(std::tmpfile());
    top.SaveToStream_Text(f.get(), true);
    // Writing leaves the position at the end of the file, so without the rewind RestOf would
    // return nothing.
    std::rewind(f.get());
    const std::string text = RestOf(f.get());
    size_t groups = 0;
    // Each child header is indented by one tab and has another after the key, so the pattern
    // matches once per group; the default name "New Folder" cannot add a match.
    for (size_t at = text.find("\tgroup\t"); at != std::string::npos; at = text.find("\tgroup\t", at + 1)) ++groups;
    EXPECT_EQ(groups, size_t(count));
    EXPECT_EQ(GetTextBlockDepth(), 0);
}
