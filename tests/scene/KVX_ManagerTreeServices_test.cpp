// The shared walks over manager trees, on small trees written as text and on one very deep tree.
#include "scene/KVX_ManagerTreeServices.h"

#include "foundation/KVX_TreeGroup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Named so that its generic helper names cannot meet a neighbour's in a unity build.
namespace manager_tree_services_test {

using Services = KVX_ManagerTreeServices;

// A tree written as text: name, flags ('!' hidden, '+' expanded; folders start collapsed),
// members in [ ], child folders in { }. A member name makes a new item; '&name' lists an
// existing item again. Items named twice are keyed name, name', name'' ...
struct Tree {
    explicit Tree(const std::string& text) : Text(text)
    {
        Root.reset(new KVX_TopTreeGroup);
        ParseInto(Root.get());
    }
    ~Tree()
    {
        // Items may be listed more than once, so the tree lets go of them and they go here.
        Root->ClearMembersEverywhere();
        for (auto& [key, item] : Items) delete item;
    }
    KVX_TreeGroup* Folder(const std::string& name) const { return Folders.at(name); }
    KVX_Thingy* Item(const std::string& key) const { return Items.at(key); }
    // Folders and items by key; "-" is an id nothing in the tree carries.
    uint32_t IDOf(const std::string& key) const
    {
        if (key == "-") return UINT32_MAX;
        if (Folders.count(key)) return Folders.at(key)->GetID();
        return Items.at(key)->GetID();
    }
    std::string KeyOf(const KVX_Thingy* entry) const
    {
        if (!entry) return "-";
        for (auto& [key, folder] : Folders)
            if (folder == entry) return key;
        for (auto& [key, item] : Items)
            if (item == entry) return key;
        return "?";
    }

    std::unique_ptr<KVX_TopTreeGroup> Root;
    std::map<std::string, KVX_TreeGroup*> Folders;
    std::map<std::string, KVX_Thingy*> Items;

private:
    std::string Word()
    {
        while (Text[At] == ' ') ++At;
        std::string word;
        while (At < Text.size() && std::string("[]{} !+").find(Text[At]) == std::string::npos) word += Text[At++];
        return word;
    }
    void ParseInto(KVX_TreeGroup* group)
    {
        const std::string name = Word();
        group->SetName("%s", name.c_str());
        Folders[name] = group;
        for (; At < Text.size() && (Text[At] == '!' || Text[At] == '+'); ++At) {
            if (Text[At] == '!') group->SetHidden(true);
            else group->SetCollapsed(false);
        }
        if (At < Text.size() && Text[At] == '[') {
            ++At;
            for (std::string item = Word(); !item.empty(); item = Word()) {
                if (item[0] == '&') {
                    group->AddMember(Items.at(item.substr(1)));
                    continue;
                }
                auto* member = new KVX_Thingy;
                member->SetName("%s", item.c_str());
                std::string key = item;
                while (Items.count(key)) key += "'";
                Items[key] = member;
                group->AddMember(member);
            }
            ++At; // ]
        }
        if (At < Text.size() && Text[At] == '{') {
            ++At;
            for (;;) {
                while (Text[At] == ' ') ++At;
                if (At >= Text.size() || Text[At] == '}') break;
                auto* child = new KVX_TreeGroup;
                group->AddChild(child);
                ParseInto(child);
            }
            ++At; // }
        }
    }

    std::string Text;
    size_t At = 0;
};

// The tree back as text: names only, members in [ ], children in { }.
std::string Shape(const KVX_TreeGroup* group)
{
    std::string text = group->GetName();
    if (!group->GetMembers().IsEmpty()) {
        text += "[";
        for (KVX_Thingy* member : group->GetMembers()) text += std::string(member->GetName()) + " ";
        text.back() = ']';
    }
    if (KVX_TreeGroup* child = group->GetFirstChildGroup()) {
        text += "{";
        for (; child; child = child->GetNextSiblingGroup()) text += Shape(child) + " ";
        text.back() = '}';
    }
    return text;
}

std::string Expanded(const Tree& tree)
{
    std::string names;
    for (auto& [key, folder] : tree.Folders)
        if (!folder->IsCollapsed()) names += key + " ";
    return names;
}

TEST(TreeParser, ReadsWhatShapeWrites)
{
    Tree tree("root[x y]{A[a]{B[b]} C}");
    EXPECT_EQ(Shape(tree.Root.get()), "root[x y]{A[a]{B[b]} C}");
}

TEST(FindFirstVisibleMember, AnswersTheFirstMemberOfTheFirstVisibleFolderWithMembers)
{
    struct Case {
        const char* Tree;
        const char* Start;
        const char* Expected;
    } cases[] = {
        {"root{A![a] B[b]}", "root", "b"},         // a hidden folder's items are passed over
        {"root{A![a]{C[c]} B[b]}", "root", "b"},   // with its whole subtree
        {"root{A[a]{C[c]}}", "root", "a"},         // a folder's own members before its children's
        {"root{A{C[c]} B[b]}", "root", "c"},       // an empty folder leads into its children
        {"root{A{C} B[b]}", "A", "b"},             // the start's following siblings count
        {"root[r]{A[a]}", "A", "a"},               // its parent does not
        {"root!{A[a]}", "root", "-"},
        {"root{A{C} B}", "root", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Tree);
        Tree tree(c.Tree);
        KVX_Thingy* found = Services::FindFirstVisibleMember(tree.Folder(c.Start));
        EXPECT_EQ(tree.KeyOf(found), c.Expected);
    }
}

TEST(FindFirstVisibleMember, SetsTheListCursorToTheStart)
{
    Tree tree("root{A[a b]}");
    WEMList<KVX_Thingy*>& members = tree.Folder("A")->GetMembers();
    members.CursorIndex = 1;
    members.CursorElement = &members[1];
    Services::FindFirstVisibleMember(tree.Root.get());
    EXPECT_EQ(members.CursorIndex, 0);
    EXPECT_EQ(members.CursorElement, &members[0]);
}

TEST(FindByID, MembersOfCollapsedFoldersAreOnlySeenByFindGroupContaining)
{
    // A is collapsed, B (inside A) and C are expanded.
    Tree tree("root+[r]{A[a]{B+[b]} C+[c]}");
    struct Case {
        const char* Start;
        const char* ID;
        const char* Item;       // FindTreeItemByID
        const char* Group;      // FindTreeGroupByID
        const char* Containing; // FindGroupContaining
    } cases[] = {
        {"root", "a", "-", "-", "A"},
        {"root", "b", "b", "B", "B"}, // a collapsed folder's child folders are still searched
        {"root", "A", "A", "A", "A"}, // a folder matches by its own id, collapsed or not
        {"root", "c", "c", "C", "C"},
        {"root", "r", "r", "root", "root"},
        {"root", "-", "-", "-", "-"},
        {"A", "c", "c", "C", "C"},  // the start's following siblings are searched
        {"A", "r", "-", "-", "-"},  // its parent is not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Start) + " " + c.ID);
        KVX_TreeGroup* start = tree.Folder(c.Start);
        const uint32_t id = tree.IDOf(c.ID);
        EXPECT_EQ(tree.KeyOf(Services::FindTreeItemByID(start, id)), c.Item);
        EXPECT_EQ(tree.KeyOf(Services::FindTreeGroupByID(start, id)), c.Group);
        EXPECT_EQ(tree.KeyOf(Services::FindGroupContaining(start, id)), c.Containing);
    }
}

TEST(FindMemberByName, FirstMemberInWalkOrderWithoutRegardToCase)
{
    Tree tree("root[x]{A[Shared]{B[shared y]} C[SHARED Face]}");
    struct Case {
        const char* Start;
        const char* Name;
        const char* Expected;
    } cases[] = {
        {"root", "sHaReD", "Shared"}, // the folder's own members before its children's
        {"B", "SHARED", "shared"},
        {"A", "face", "Face"},        // the start's next sibling is searched
        {"B", "face", "-"},           // its parent's sibling is not
        {"root", "A", "-"},           // folder names are not compared
        {"root", "", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Start) + " " + c.Name);
        EXPECT_EQ(tree.KeyOf(Services::FindMemberByName(tree.Folder(c.Start), c.Name)), c.Expected);
    }
    EXPECT_EQ(Services::FindMemberByName(tree.Root.get(), nullptr), nullptr);
}

TEST(RemoveThingyFromTree, TakesOutEveryEntryAndKeepsTheItem)
{
    Tree tree("root[x &x]{A[a x &x y &x]{B[&x]} C[&a &x]}");
    WEMList<KVX_Thingy*>& list = tree.Folder("C")->GetMembers();
    list.CursorIndex = 1;
    list.CursorElement = &list[1];

    KVX_Thingy* x = tree.Item("x");
    const uint32_t id = x->GetID();
    Services::RemoveThingyFromTree(tree.Root.get(), x);
    EXPECT_EQ(Shape(tree.Root.get()), "root{A[a x y]{B} C[a]}"); // x' is another item named x
    EXPECT_EQ(GetThingyByID(id), x);
    EXPECT_EQ(list.CursorIndex, -1);

    Services::RemoveThingyFromTree(tree.Root.get(), nullptr);
    EXPECT_EQ(Shape(tree.Root.get()), "root{A[a x y]{B} C[a]}");
}

TEST(DeleteThingyFromTree, DestroysAListedItemOnlyAfterTakingOutAllItsEntries)
{
    Tree tree("root[u]{A[a &u]{B[&u &u]} C[&u]}");
    KVX_Thingy* u = tree.Item("u");
    const uint32_t id = u->GetID();
    EXPECT_TRUE(Services::DeleteThingyFromTree(tree.Root.get(), u));
    tree.Items.erase("u");
    EXPECT_EQ(GetThingyByID(id), nullptr);
    // No list still points at it (the sanitizer builds would also catch the later reads).
    EXPECT_EQ(Shape(tree.Root.get()), "root{A[a]{B} C}");
    EXPECT_EQ(Services::FindTreeItemByID(tree.Root.get(), id), nullptr);
}

TEST(DeleteThingyFromTree, LeavesAnUnlistedItemWithItsCaller)
{
    Tree tree("root[a]{A[b]}");
    KVX_Thingy outside;
    const uint32_t id = outside.GetID();
    EXPECT_FALSE(Services::DeleteThingyFromTree(tree.Root.get(), &outside));
    EXPECT_EQ(GetThingyByID(id), &outside);
    // Listed only above the start: not the start's tree.
    EXPECT_FALSE(Services::DeleteThingyFromTree(tree.Folder("A"), tree.Item("a")));
    EXPECT_FALSE(Services::DeleteThingyFromTree(tree.Root.get(), nullptr));
    EXPECT_EQ(Shape(tree.Root.get()), "root[a]{A[b]}");
}

TEST(ExpandPathTo, OpensTheHoldingFolderAndEveryAncestorOnly)
{
    struct Case {
        const char* Target;
        bool NotFound;
        const char* Expanded;
    } cases[] = {
        {"c", false, "A B C root "},  // three folders deep
        {"B", false, "A B root "},     // a folder opens itself and its ancestors
        {"d", false, "D root "},
        {"-", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Target);
        Tree tree("root[r]{A{B{C[c]}} D[d] E}");
        KVX_Thingy outside;
        KVX_Thingy* target = std::string(c.Target) == "-" ? &outside
                             : tree.Folders.count(c.Target) ? tree.Folder(c.Target)
                                                             : tree.Item(c.Target);
        EXPECT_EQ(Services::ExpandPathTo(tree.Root.get(), target), c.NotFound);
        EXPECT_EQ(Expanded(tree), c.Expanded);
    }
    Tree tree("root");
    EXPECT_TRUE(Services::ExpandPathTo(tree.Root.get(), nullptr));
}

TEST(SortTree, SortsByNameWithoutRegardToCaseAndKeepsEqualNamesInOrder)
{
    struct Case {
        const char* Tree;
        bool Folders, Members;
        const char* Expected;
    } cases[] = {
        {"root[b A a]", false, true, "root[A a b]"},
        {"root{b A a}", true, false, "root{A a b}"},
        {"root[b A a]{y[q P p] X}", true, true, "root[A a b]{X y[P p q]}"}, // all the way down
        {"root[b a]{y[q p] X}", false, true, "root[a b]{y[p q] X}"},
        {"root[b a]{y[q p] X}", true, false, "root[b a]{X y[q p]}"},
        {"root[b a]{y[q p] X}", false, false, "root[b a]{y[q p] X}"},
        {"root{c b{z y} a b{x w}}", true, false, "root{a b{y z} b{w x} c}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Tree);
        Tree tree(c.Tree);
        // Equal names must keep their order: look at identities, not just names.
        const KVX_Thingy* firstOfEqual = tree.Items.count("A") ? tree.Item("A") : nullptr;
        Services::SortTree(tree.Root.get(), c.Folders, c.Members);
        EXPECT_EQ(Shape(tree.Root.get()), c.Expected);
        if (firstOfEqual && c.Members) {
            EXPECT_EQ(tree.Root->GetMembers()[0], firstOfEqual);
        }
    }
}

TEST(SortTree, ChildFolderLinksStayWhole)
{
    Tree tree("root{d c b a}");
    Services::SortTree(tree.Root.get(), true, false);
    KVX_TreeGroup* root = tree.Root.get();
    EXPECT_EQ(root->GetFirstChild(), tree.Folder("a"));
    EXPECT_EQ(root->GetLastChild(), tree.Folder("d"));
    const TWEMTreeNode* previous = nullptr;
    for (const TWEMTreeNode* c = root->GetFirstChild(); c; c = c->GetNextSibling()) {
        EXPECT_EQ(c->GetParent(), root);
        EXPECT_EQ(c->GetPreviousSibling(), previous);
        previous = c;
    }
}

TEST(AssignGroupPaths, EachFolderAndItsMembersGetTheNamesFromTheStartDown)
{
    Tree tree("Morph_Targets[m]{Face[smile]{Eyes[blink]} Body[arm]}");
    tree.Root->SetName("Morph Targets");
    Services::AssignGroupPaths(tree.Root.get());
    const std::map<std::string, std::string> expected = {
        {"m", "Morph Targets:"},       {"smile", "Morph Targets:Face:"}, {"Face", "Morph Targets:Face:"},
        {"blink", "Morph Targets:Face:Eyes:"}, {"arm", "Morph Targets:Body:"},
    };
    for (auto& [key, path] : expected) {
        const KVX_Thingy* entry = tree.Items.count(key) ? tree.Item(key) : tree.Folder(key);
        EXPECT_EQ(entry->GetGroupPath(), path) << key;
    }

    // Called on a folder: the path starts there and its next sibling starts afresh.
    Services::AssignGroupPaths(tree.Folder("Face"));
    EXPECT_STREQ(tree.Item("blink")->GetGroupPath(), "Face:Eyes:");
    EXPECT_STREQ(tree.Item("arm")->GetGroupPath(), "Body:");
    EXPECT_STREQ(tree.Item("m")->GetGroupPath(), "Morph Targets:");
}

TEST(AssignGroupPaths, APathThatWouldPassTheLimitIsLeftEmptyBelowThatFolder)
{
    // Nine folders of 999 characters fill 9000 of the 9999; a tenth would pass the limit.
    Tree tree("f1{f2{f3{f4{f5{f6{f7{f8{f9[in9]{f10[in10]{f11[in11]} s[ins]}}}}}}}}}");
    const std::string longName(999, 'n');
    for (int i = 1; i <= 10; ++i) {
        std::string key = "f";
        key += std::to_string(i);
        tree.Folder(key)->SetName("%s", longName.c_str());
    }
    Services::AssignGroupPaths(tree.Root.get());

    std::string nine;
    for (int i = 0; i < 9; ++i) nine += longName + ":";
    EXPECT_EQ(tree.Item("in9")->GetGroupPath(), nine);
    EXPECT_EQ(tree.Item("ins")->GetGroupPath(), nine + "s:"); // a short sibling still fits
    EXPECT_STREQ(tree.Folder("f10")->GetGroupPath(), "");
    EXPECT_STREQ(tree.Item("in10")->GetGroupPath(), "");
    EXPECT_STREQ(tree.Item("in11")->GetGroupPath(), ""); // f11's own name would fit, but not below f10
}

// A chain of folders 100000 deep with one item at the bottom, as a damaged or hostile file
// could describe. Built and taken apart from the bottom so that neither step walks the chain.
class DeepTree : public ::testing::Test {
protected:
    static constexpr size_t Depth = 100000;
    void SetUp() override
    {
        Item = new KVX_Thingy;
        Item->SetName("deep");
        auto* bottom = new KVX_TreeGroup;
        bottom->SetName("f");
        bottom->AddMember(Item);
        Chain.push_back(bottom);
        while (Chain.size() < Depth) {
            auto* group = new KVX_TreeGroup;
            group->SetName("f");
            group->AddChild(Chain.back());
            Chain.push_back(group);
        }
    }
    void TearDown() override
    {
        for (KVX_TreeGroup* group : Chain) delete group; // leaves first
    }
    KVX_TreeGroup* Top() const { return Chain.back(); }
    void WalkEverything();

    std::vector<KVX_TreeGroup*> Chain; // bottom first
    KVX_Thingy* Item = nullptr;
};

// Runs fn on a thread whose stack is far too small for a walk that recursed once per level,
// whatever the stack limit of the test machine.
void OnSmallStack(const std::function<void()>& fn)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
    pthread_t thread;
    auto run = [](void* f) -> void* {
        (*static_cast<const std::function<void()>*>(f))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&fn)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST_F(DeepTree, EveryWalkReachesTheBottomWithoutRunningOutOfStack)
{
    OnSmallStack([this] { WalkEverything(); });
}

void DeepTree::WalkEverything()
{
    EXPECT_EQ(Services::FindFirstVisibleMember(Top()), Item);
    EXPECT_EQ(Services::FindMemberByName(Top(), "DEEP"), Item);
    EXPECT_EQ(Services::FindGroupContaining(Top(), Item->GetID()), Chain.front());
    EXPECT_EQ(Services::FindTreeItemByID(Top(), Item->GetID()), nullptr); // collapsed all the way

    EXPECT_FALSE(Services::ExpandPathTo(Top(), Item));
    EXPECT_FALSE(Top()->IsCollapsed());
    EXPECT_EQ(Services::FindTreeItemByID(Top(), Item->GetID()), Item);
    EXPECT_EQ(Services::FindTreeGroupByID(Top(), Item->GetID()), Chain.front());

    Services::SortTree(Top(), true, true);
    EXPECT_EQ(Chain.front()->GetMembers()[0], Item);

    Services::AssignGroupPaths(Top());
    EXPECT_STREQ(Item->GetGroupPath(), ""); // far past the path limit
    EXPECT_EQ(std::string(Chain[Depth - 3]->GetGroupPath()), "f:f:f:");

    Services::RemoveThingyFromTree(Top(), Item);
    EXPECT_TRUE(Chain.front()->GetMembers().IsEmpty());
    Chain.front()->AddMember(Item);
    const uint32_t id = Item->GetID();
    EXPECT_TRUE(Services::DeleteThingyFromTree(Top(), Item));
    EXPECT_EQ(GetThingyByID(id), nullptr);
}

} // namespace manager_tree_services_test
