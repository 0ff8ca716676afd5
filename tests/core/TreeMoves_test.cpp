#include "core/TreeMoves.h"

#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_Union.h"
#include "tests/support/TWEMScriptedHost.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// Boxes are recorded instead of shown; the application is not needed.
struct ScriptedBoxes {
    ScriptedBoxes()
    {
        WEMSystem().SetGuiThread();
        WEMSystem().SetHost(&Host);
    }
    ~ScriptedBoxes() { WEMSystem().SetHost(nullptr); }
    TWEMScriptedHost Host;
};

KVX_TreeGroup* AddGroup(KVX_TreeGroup* parent, const char* name)
{
    auto* group = new KVX_TreeGroup;
    group->SetName("%s", name);
    parent->AddChild(group);
    return group;
}

template <class T = KVX_Thingy>
T* AddMember(KVX_TreeGroup* group, const char* name)
{
    auto* member = new T;
    member->SetName("%s", name);
    group->AddMember(member);
    return member;
}

// The tree as text: "name[members]{children}" for each group.
std::string Shape(const KVX_TreeGroup* group)
{
    std::string text = group->GetName();
    text += "[";
    bool first = true;
    for (KVX_Thingy* member : group->GetMembers()) {
        if (!first) text += " ";
        text += member->GetName();
        first = false;
    }
    text += "]";
    if (KVX_TreeGroup* child = group->GetFirstChildGroup()) {
        text += "{";
        for (; child; child = child->GetNextSiblingGroup()) text += Shape(child);
        text += "}";
    }
    return text;
}

std::vector<std::string> Names(const std::deque<KVX_MorphUnion*>& unions)
{
    std::vector<std::string> names;
    for (const KVX_MorphUnion* u : unions) names.push_back(u->GetName());
    return names;
}

TEST(CollectMorphUnionsInTree, ListsAGroupsOwnUnionsBeforeItsChildGroups)
{
    KVX_TopTreeGroup root;
    root.SetName("root");
    AddMember<KVX_MorphUnion>(&root, "u1");
    AddMember(&root, "plain");
    auto* u2 = AddMember<KVX_MorphUnion>(&root, "u2");
    KVX_TreeGroup* a = AddGroup(&root, "A");
    KVX_TreeGroup* b = AddGroup(&root, "B");
    KVX_TreeGroup* c = AddGroup(b, "C");
    auto* u5 = AddMember<KVX_MorphUnion>(c, "u5");
    AddMember<KVX_MorphUnion>(b, "u4");
    auto* u3 = AddMember<KVX_MorphUnion>(a, "u3");

    std::deque<KVX_MorphUnion*> out = {u3};
    EXPECT_EQ(&CollectMorphUnionsInTree(&root, out, 0), &out);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"u1", "u2", "u3", "u4", "u5"}));

    u2->SetSelected(true);
    u5->SetSelected(true);
    b->SetSelected(true); // a selected folder does not select its unions
    CollectMorphUnionsInTree(&root, out, CollectSelectedUnionsOnly);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"u2", "u5"}));

    CollectMorphUnions(a->GetMembers(), out);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"u3"}));
    CollectMorphUnionsInTree(nullptr, out, 0);
    EXPECT_TRUE(out.empty());
}

// The entry of that name (groups and members); the root for "root", null for "".
KVX_Thingy* Entry(KVX_TopTreeGroup& root, const std::string& name)
{
    std::unique_ptr<WEMList<KVX_Thingy*>> all = KVX_TreeGroup::CollectThingies(&root, true, true, false);
    for (KVX_Thingy* entry : *all)
        if (name == entry->GetName()) return entry;
    return nullptr;
}

int32_t IdOf(KVX_TopTreeGroup& root, const std::string& name)
{
    KVX_Thingy* entry = Entry(root, name);
    return entry ? static_cast<int32_t>(entry->GetID()) : 0x7FFFFFF0; // absent: an id no entry has
}

// root[r1 r2]{F[f1 f2]{G[g1]{H[]}} K[k1 k2]}
const char* const ObjectTreeStart = "root[r1 r2]{F[f1 f2]{G[g1]{H[]}}K[k1 k2]}";

void BuildObjectTree(KVX_TopTreeGroup& root)
{
    root.SetName("root");
    AddMember(&root, "r1");
    AddMember(&root, "r2");
    KVX_TreeGroup* f = AddGroup(&root, "F");
    AddMember(f, "f1");
    AddMember(f, "f2");
    KVX_TreeGroup* g = AddGroup(f, "G");
    AddMember(g, "g1");
    AddGroup(g, "H");
    KVX_TreeGroup* k = AddGroup(&root, "K");
    AddMember(k, "k1");
    AddMember(k, "k2");
}

TEST(MoveInObjectTree, RefusesWhatCannotMove)
{
    ScriptedBoxes engine;
    KVX_TopTreeGroup root;
    BuildObjectTree(root);
    ASSERT_EQ(Shape(&root), ObjectTreeStart);

    struct Case {
        const char* Moved;
        const char* Target;
    };
    const Case silent[] = {
        {"F", "F"}, {"root", "K"}, {"nothing", "K"},
        {"k2", "nothing"}, // a member dropped on no entry
        {"G", "g1"},       // a folder onto its own member
    };
    for (const Case& c : silent) EXPECT_FALSE(MoveInObjectTree(&root, IdOf(root, c.Moved), IdOf(root, c.Target))) << c.Moved;
    EXPECT_FALSE(MoveInObjectTree(&root, IdOf(root, "F"), -1));
    EXPECT_FALSE(MoveInObjectTree(nullptr, IdOf(root, "G"), IdOf(root, "K")));
    EXPECT_EQ(Shape(&root), ObjectTreeStart);
    EXPECT_TRUE(engine.Host.GetLog().Boxes.empty());

    // Into its own child or deeper, named by the folder or by one of its members.
    for (const char* target : {"G", "H", "g1"}) {
        engine.Host.ClearLog();
        EXPECT_FALSE(MoveInObjectTree(&root, IdOf(root, "F"), IdOf(root, target))) << target;
        std::vector<TWEMBoxRequest> boxes = engine.Host.GetLog().Boxes;
        ASSERT_EQ(boxes.size(), 1u) << target;
        EXPECT_EQ(boxes[0].Text, "Cannot move this group into a child group");
    }
    EXPECT_EQ(Shape(&root), ObjectTreeStart);

    static std::vector<std::string> warnings;
    warnings.clear();
    WEMSystem().SetWarningCallback([](const char* text) { warnings.push_back(text); });
    Entry(root, "k2")->SetReadOnly(true);
    EXPECT_FALSE(MoveInObjectTree(&root, IdOf(root, "k2"), IdOf(root, "r1")));
    WEMSystem().SetWarningCallback(nullptr);
    EXPECT_EQ(warnings, (std::vector<std::string>{"\"k2\" is read-only and cannot be edited"}));
    EXPECT_EQ(Shape(&root), ObjectTreeStart);
}

TEST(MoveInObjectTree, MovesFoldersAndMembers)
{
    struct Case {
        const char* Moved;
        const char* Target;
        const char* Shape;
    };
    const Case cases[] = {
        // A folder onto its parent's sibling becomes that folder's last child.
        {"G", "K", "root[r1 r2]{F[f1 f2]K[k1 k2]{G[g1]{H[]}}}"},
        // A folder onto a member joins the member's folder.
        {"H", "k2", "root[r1 r2]{F[f1 f2]{G[g1]}K[k1 k2]{H[]}}"},
        // A folder onto its own parent goes to the end of it.
        {"G", "F", "root[r1 r2]{F[f1 f2]{G[g1]{H[]}}K[k1 k2]}"},
        {"F", "root", "root[r1 r2]{K[k1 k2]F[f1 f2]{G[g1]{H[]}}}"},
        // A folder dropped on no entry goes to the end of the top.
        {"G", "", "root[r1 r2]{F[f1 f2]K[k1 k2]G[g1]{H[]}}"},
        // A member lands just before the member it was dropped on ...
        {"f2", "k2", "root[r1 r2]{F[f1]{G[g1]{H[]}}K[k1 f2 k2]}"},
        {"r1", "r2", "root[r1 r2]{F[f1 f2]{G[g1]{H[]}}K[k1 k2]}"},
        {"r2", "r1", "root[r2 r1]{F[f1 f2]{G[g1]{H[]}}K[k1 k2]}"},
        // ... and first when dropped on a folder.
        {"k2", "F", "root[r1 r2]{F[k2 f1 f2]{G[g1]{H[]}}K[k1]}"},
        {"g1", "root", "root[g1 r1 r2]{F[f1 f2]{G[]{H[]}}K[k1 k2]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Moved << " onto '" << c.Target << "'");
        ScriptedBoxes engine;
        KVX_TopTreeGroup root;
        BuildObjectTree(root);
        const int32_t target = *c.Target ? IdOf(root, c.Target) : 0x7FFFFFF0;
        EXPECT_TRUE(MoveInObjectTree(&root, IdOf(root, c.Moved), target));
        EXPECT_EQ(Shape(&root), c.Shape);
        EXPECT_TRUE(engine.Host.GetLog().Boxes.empty());
    }
}

// A morph tree: top[t1 t2]{F[a b c d]{S[s1]} M[x y]}
const char* const MorphTreeStart = "top[t1 t2]{F[a b c d]{S[s1]}M[x y]}";

void BuildMorphTree(KVX_TopTreeGroup& root)
{
    root.SetName("top");
    AddMember<KVX_MorphUnion>(&root, "t1");
    AddMember<KVX_MorphUnion>(&root, "t2");
    KVX_TreeGroup* f = AddGroup(&root, "F");
    for (const char* name : {"a", "b", "c", "d"}) AddMember<KVX_MorphUnion>(f, name);
    AddMember<KVX_MorphUnion>(AddGroup(f, "S"), "s1");
    KVX_TreeGroup* m = AddGroup(&root, "M");
    AddMember<KVX_MorphUnion>(m, "x");
    AddMember<KVX_MorphUnion>(m, "y");
}

TEST(DropIntoTreeGroup, PlacesTheDroppedEntriesByTargetAndRowHalf)
{
    constexpr int32_t RowHeight = 21; // half: 10
    struct Case {
        const char* Selected;  // names, blank separated
        const char* Dragged;   // "" for none
        const char* Target;    // "" for none
        const char* Group;     // the target group
        int32_t Y;             // -1: no drop event
        bool KeepFirst;
        const char* Shape;
    };
    const Case cases[] = {
        // Two unions dropped on the third entry of a folder: near half before it, far half
        // after it, in tree order either way.
        {"x y", "x", "c", "F", 10, true, "top[t1 t2]{F[a b x y c d]{S[s1]}M[]}"},
        {"x y", "y", "c", "F", 11, true, "top[t1 t2]{F[a b c x y d]{S[s1]}M[]}"},
        {"x y", "x", "c", "F", -1, true, "top[t1 t2]{F[a b x y c d]{S[s1]}M[]}"},
        // The dragged entry moves even when it is not selected.
        {"", "d", "a", "F", 0, false, "top[t1 t2]{F[d a b c]{S[s1]}M[x y]}"},
        {"", "d", "a", "F", 15, false, "top[t1 t2]{F[a d b c]{S[s1]}M[x y]}"},
        // Without a target the entries go first.
        {"x y", "", "", "F", -1, true, "top[t1 t2]{F[x y a b c d]{S[s1]}M[]}"},
        // The root of the morph and selection trees keeps its first entry in place.
        {"x y", "x", "t1", "top", 0, true, "top[t1 x y t2]{F[a b c d]{S[s1]}M[]}"},
        {"x y", "x", "t1", "top", 15, true, "top[t1 x y t2]{F[a b c d]{S[s1]}M[]}"},
        {"x y", "x", "", "top", -1, true, "top[t1 x y t2]{F[a b c d]{S[s1]}M[]}"},
        {"x y", "x", "t2", "top", 15, true, "top[t1 t2 x y]{F[a b c d]{S[s1]}M[]}"},
        {"x y", "x", "t1", "top", 0, false, "top[x y t1 t2]{F[a b c d]{S[s1]}M[]}"},
        // A folder becomes the last child of the target group; members dropped with it
        // stay inside it, even when they are selected themselves.
        {"S s1", "S", "x", "M", 0, true, "top[t1 t2]{F[a b c d]M[x y]{S[s1]}}"},
        {"F a c", "F", "", "M", -1, true, "top[t1 t2]{M[x y]{F[a b c d]{S[s1]}}}"},
        // A member belongs to the folder that holds it, not to the last subfolder listed
        // before it: a's folder F stays, so a moves on its own.
        {"S a", "S", "x", "M", 0, true, "top[t1 t2]{F[b c d]M[a x y]{S[s1]}}"},
        // A folder is never moved into its own subtree; the members next to it still move.
        {"F x", "F", "s1", "S", 0, true, "top[t1 t2]{F[a b c d]{S[x s1]}M[y]}"},
        // The target entry itself and the target group stay where they are.
        {"c M", "c", "c", "M", 0, true, "top[t1 t2]{F[a b c d]{S[s1]}M[x y]}"},
        // A selected top carries nothing along: it never moves.
        {"top x", "x", "", "F", -1, true, "top[t1 t2]{F[x a b c d]{S[s1]}M[y]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "selected '" << c.Selected << "' onto '" << c.Target << "' in " << c.Group
                                        << " at " << c.Y);
        ScriptedBoxes engine;
        KVX_TopTreeGroup root;
        BuildMorphTree(root);
        ASSERT_EQ(Shape(&root), MorphTreeStart);
        std::string selected = std::string(c.Selected) + " ";
        for (size_t start = 0, end; (end = selected.find(' ', start)) != std::string::npos; start = end + 1)
            if (end > start) Entry(root, selected.substr(start, end - start))->SetSelected(true);
        WEMEvent drop(1001);
        drop.Y = c.Y;
        auto* group = dynamic_cast<KVX_TreeGroup*>(Entry(root, c.Group));
        ASSERT_NE(group, nullptr);

        DropIntoTreeGroup(&root, Entry(root, c.Dragged), Entry(root, c.Target), group, c.Y < 0 ? nullptr : &drop,
                          c.Y < 0 ? std::nullopt : std::optional<int32_t>(RowHeight), c.KeepFirst);
        EXPECT_EQ(Shape(&root), c.Shape);
        std::unique_ptr<WEMEvent> posted = PopEvent();
        ASSERT_NE(posted, nullptr);
        EXPECT_EQ(posted->ID, 12022);
        EXPECT_EQ(PopEvent(), nullptr);
    }
}

TEST(DropIntoTreeGroup, DoesNothingWithoutATargetGroupInTheTree)
{
    ScriptedBoxes engine;
    KVX_TopTreeGroup root;
    BuildMorphTree(root);
    KVX_TopTreeGroup other;
    Entry(root, "x")->SetSelected(true);
    DropIntoTreeGroup(&root, nullptr, nullptr, nullptr, nullptr, std::nullopt, true);
    DropIntoTreeGroup(&root, nullptr, nullptr, &other, nullptr, std::nullopt, true);
    EXPECT_EQ(Shape(&root), MorphTreeStart);
    EXPECT_TRUE(other.GetMembers().IsEmpty());
    EXPECT_EQ(PopEvent(), nullptr);
}

} // namespace
