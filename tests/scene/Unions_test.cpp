// Morph unions and selection presets: members held by id, renaming, strengths, their
// blocks and the trees that read them (with the bad files tests/data/bad/union_*), and
// folders resolved from group paths.
//
// Map of this file:
//   both kinds of union
//   morph unions
//   selection presets
//   trees
//   group paths
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "scene/TreeGroupPaths.h"

#include "foundation/KeyedText.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "tests/foundation/KeyedTextTestUtils.h"
#include "tests/foundation/ScriptedSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace unions_test {

// Text of the warnings raised through WEMSystem() in the running test. It sits at namespace scope
// so that the captureless lambda in SetUp can append to it; SetUp empties it, so a count never
// includes an earlier test's warnings.
std::vector<std::string> Warnings;

class UnionsTest : public ::testing::Test {
protected:
    // The text block depth and the warning list both live outside the fixture object, so they are
    // put back to their starting state here and do not carry over from one test to the next.
    void SetUp() override
    {
        SetTextBlockDepth(0);
        VirtualMemoryInit();
        Warnings.clear();
        WEMSystem().SetWarningCallback([](const char* text) { Warnings.emplace_back(text); });
    }
    // The callback goes first, so nothing is added to the list once the test body is over.
    void TearDown() override
    {
        WEMSystem().SetWarningCallback(nullptr);
        VirtualMemoryShutdown();
    }

    // As a fixture member it is constructed before SetUp and destroyed after TearDown, so it
    // exists for the whole time the warning callback is set.
    foundation_test::ScriptedSystem System;
};

// The block text that thingy writes. A failed save is recorded as a test failure, but the function
// still returns, so callers go on to compare what they got.
std::string Saved(KVX_Thingy& thingy)
{
    return Written([&](std::FILE* f) { EXPECT_TRUE(thingy.SaveToStream_Text(f, true)); });
}

// For text that must load. Tests that expect a load to throw call LoadFromStream_Text themselves.
void Read(KVX_Thingy& thingy, const std::string& text)
{
    FilePtr f = StreamWith(text);
    EXPECT_TRUE(thingy.LoadFromStream_Text(f.get()));
}

// Occurrences of part in text. The search resumes one character after each hit, so overlapping
// hits count too: "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// ==== both kinds of union ====

// A union class and its member class; members are made with four elements and no owner.
template <class UnionClass, class MemberClass>
struct Kind {
    using Union = UnionClass;
    using Member = MemberClass;
    // The name is passed as an argument to "%s", so a '%' in it is plain text. The caller owns the
    // result.
    static std::unique_ptr<Member> Make(const char* name)
    {
        auto member = std::make_unique<Member>(4, 0u);
        member->SetName("%s", name);
        return member;
    }
    // One member per name, each added to u in turn.
    static std::vector<std::unique_ptr<Member>> MakeMembers(Union& u, std::initializer_list<const char*> names)
    {
        // The returned vector is the sole owner, since the union keeps ids. Callers must hold on
        // to it for as long as members should resolve, and they reset single entries to make a
        // member disappear.
        std::vector<std::unique_ptr<Member>> members;
        for (const char* name : names) {
            members.push_back(Make(name));
            u.AddMember(members.back().get());
        }
        return members;
    }
};
using MorphKind = Kind<KVX_MorphUnion, KVX_Morph>;
using SelectionKind = Kind<KVX_SelectionUnion, KVX_Selection>;

// The type parameter is one of the Kind structs above, so a test reaches its classes as
// TypeParam::Union and TypeParam::Member and its helpers as TypeParam::MakeMembers.
template <class Kind>
class UnionKindTest : public UnionsTest {};
using UnionKinds = ::testing::Types<MorphKind, SelectionKind>;
// Each TYPED_TEST below runs twice, once for morphs and once for selections.
TYPED_TEST_SUITE(UnionKindTest, UnionKinds);

// The raw ids in the order they were added. They are not resolved, so an id whose object is gone
// still shows up until the union drops it.
template <class Union>
std::vector<uint32_t> IDs(const Union& u)
{
    return std::vector<uint32_t>(u.MemberIDs.begin(), u.MemberIDs.end());
}

TYPED_TEST(UnionKindTest, MembersAreHeldByIdAndGoWithTheirObjects)
{
    typename TypeParam::Union u;
    auto members = TypeParam::MakeMembers(u, {"a", "b", "c"});
    auto& a = members[0];
    auto& b = members[1];
    auto& c = members[2];
    // Adding a again and adding null must both leave the list as it was, with three ids in the
    // first order.
    u.AddMember(a.get());
    u.AddMember(nullptr);
    EXPECT_EQ(IDs(u), (std::vector<uint32_t>{a->GetID(), b->GetID(), c->GetID()})) << "no second entry, no null";

    // Destroying the object does not shift the list at once: slot 1 stays and answers null.
    // RemoveInvalidMembers then closes the gap, so c moves from index 2 to index 1 and index 2 is
    // out of range.
    b.reset();
    EXPECT_EQ(u.GetMember(1), nullptr) << "a gone member does not resolve";
    u.RemoveInvalidMembers();
    EXPECT_EQ(IDs(u), (std::vector<uint32_t>{a->GetID(), c->GetID()}));
    EXPECT_EQ(u.GetMember(1), c.get());
    EXPECT_EQ(u.GetMember(-1), nullptr);
    EXPECT_EQ(u.GetMember(2), nullptr);

    a.reset();
    c.reset();
    u.RemoveInvalidMembers();
    EXPECT_EQ(u.GetMemberCount(), 0u);
    EXPECT_FALSE(u.IsReadOnly());
    u.SetName("%s", "after"); // nothing left to rename
    EXPECT_STREQ(u.GetName(), "after");
}

// A rename of the union reaches its live members, and both end up with the same cleaned text,
// which is what lets members be matched by name later.
TYPED_TEST(UnionKindTest, RenamingGivesEveryMemberTheCleanedName)
{
    typename TypeParam::Union u;
    auto members = TypeParam::MakeMembers(u, {"old", "old", "Old"});
    // Gone before the rename, so SetName meets an id that no longer resolves. The count of 2
    // checked below shows that the id has been dropped without a call to RemoveInvalidMembers
    // here.
    members[1].reset();
    const auto& a = members[0];
    const auto& b = members[2];

    // A name from a file goes in as an argument; its '%' never acts as a format.
    u.SetName("%s", "Face:Smile%s/%n\\");
    // Each ':', '%', '/' and '\' turns into one '_': "Smile%s/%n\" gives "Smile_s__n_", with two
    // underscores where '/' and '%' stand side by side.
    EXPECT_STREQ(u.GetName(), "Face_Smile_s__n_");
    EXPECT_STREQ(a->GetName(), "Face_Smile_s__n_");
    EXPECT_STREQ(b->GetName(), "Face_Smile_s__n_");
    EXPECT_EQ(u.GetMemberCount(), 2u);

    // Longer than a name may be, so the member keeps the first MaxNameLength characters.
    const std::string longName(1500, 'x');
    u.SetName("%s", longName.c_str());
    EXPECT_EQ(std::string(a->GetName()), longName.substr(0, TWEMThingy::MaxNameLength));
}

TYPED_TEST(UnionKindTest, MisnamedMembersLeaveButLetterCaseDoesNotCount)
{
    typename TypeParam::Union u;
    // The union is named before the members are added, because SetName would rename them all.
    // AddMember leaves names alone, so "Frown" is still there to be thrown out, while "SMILE"
    // matches "Smile".
    u.SetName("%s", "Smile");
    auto members = TypeParam::MakeMembers(u, {"SMILE", "Frown", "Smile"});
    u.RemoveMisnamedMembers();
    EXPECT_EQ(IDs(u), (std::vector<uint32_t>{members[0]->GetID(), members[2]->GetID()}));
}

// ==== morph unions ====

TEST_F(UnionsTest, ReadOnlyMembersDoNotMakeTheUnionReadOnly)
{
    KVX_MorphUnion u;
    auto a = MorphKind::Make("a");
    auto b = MorphKind::Make("a");
    u.AddMember(a.get());
    u.AddMember(b.get());
    b->SetReadOnly(true);
    // The qualified call picks the base version even though KVX_MorphUnion has its own. One
    // read-only member, b, is enough to make that version answer true.
    EXPECT_TRUE(u.KVX_Union<KVX_Morph>::IsReadOnly()) << "the template answers for its members";
    EXPECT_FALSE(u.IsReadOnly());

    // Setting the flag passes it on to the members, yet the union still saves ReadOnly as 0.
    // Clearing it reaches the members too, as the last check shows.
    u.SetReadOnly(true);
    EXPECT_TRUE(a->IsReadOnly());
    EXPECT_NE(Saved(u).find("\tReadOnly\t0\n"), std::string::npos) << "the union's own flag stays";
    u.SetReadOnly(false);
    EXPECT_FALSE(u.KVX_Union<KVX_Morph>::IsReadOnly());
}

TEST_F(UnionsTest, StrengthsTravelBetweenUnionAndMorphs)
{
    KVX_MorphUnion u;
    auto first = MorphKind::Make("m");
    first->Strength = 0.25f;
    first->MinStrength = -1.0f;
    first->MaxStrength = 2.0f;
    // The morph is not a member yet: copying strengths needs only a morph to read from, and it
    // fills all three values.
    u.CopyStrengthsFromMorph(first.get());
    EXPECT_EQ(u.Strength, 0.25f);
    EXPECT_EQ(u.MinStrength, -1.0f);
    EXPECT_EQ(u.MaxStrength, 2.0f);

    auto second = MorphKind::Make("m");
    auto gone = MorphKind::Make("m");
    u.AddMember(first.get());
    u.AddMember(gone.get());
    u.AddMember(second.get());
    // Placed between two live members, so the check that second is updated also shows that
    // applying the strengths does not stop at an id that fails to resolve.
    gone.reset();
    u.Strength = 0.75f;
    u.ApplyStrengthsToMembers();
    for (KVX_Morph* m : {first.get(), second.get()}) {
        EXPECT_EQ(m->Strength, 0.75f);
        // These limits came from first through the union. For second they are new values, which
        // shows that the whole range is applied and not just the strength.
        EXPECT_EQ(m->MinStrength, -1.0f);
        EXPECT_EQ(m->MaxStrength, 2.0f);
    }
    EXPECT_EQ(u.GetMemberCount(), 2u);
}

TEST_F(UnionsTest, MorphUnionBlockWritesCurrentOnceOrTwice)
{
    KVX_MorphUnion u;
    u.SetName("%s", "Smile");
    u.Strength = 0.5f;
    const std::string plain = Saved(u);
    // With a start position of 0, rfind can match only at the very beginning, so this tests that
    // the text starts with the block header.
    EXPECT_EQ(plain.rfind("morph\tSmile\n{\n", 0), 0u) << plain;
    EXPECT_NE(plain.find("\tStrength\t0.50000000\n\tMinStrength\t0.00000000\n\tMaxStrength\t1.00000000\n"
                         "\tCurrent\t0\n}\n"),
              std::string::npos)
        << plain;
    // The count leaves out the value, so it covers a line with either value: a union that is not
    // current writes the key once. A current one writes it twice, both times as 1.
    EXPECT_EQ(Count(plain, "\tCurrent\t"), 1u);

    u.SetCurrent(true);
    const std::string current = Saved(u);
    EXPECT_EQ(Count(current, "\tCurrent\t1\n"), 2u) << current;
}

TEST_F(UnionsTest, MorphUnionBlocksRoundTrip)
{
    struct Case {
        const char* Name;
        float Strength, Min, Max;
        bool Current, Collapsed;
    };
    // The names and numbers are chosen to strain the text form: format characters in a name, a
    // strength below zero, and 1e-7, which has few digits left when eight decimals are written.
    const Case cases[] = {
        {"Smile", 1.0f, 0.0f, 1.0f, false, true},
        {"Brow Up %s %n", -0.125f, -2.0f, 3.5f, true, false},
        {"x", 1e-7f, -1e6f, 1e6f, false, false},
    };
    for (const Case& c : cases) {
        KVX_MorphUnion u;
        u.SetName("%s", c.Name);
        u.Strength = c.Strength;
        u.MinStrength = c.Min;
        u.MaxStrength = c.Max;
        u.SetCurrent(c.Current);
        u.SetCollapsed(c.Collapsed);
        const std::string written = Saved(u);

        KVX_MorphUnion back;
        Read(back, written);
        // Compared with u's name and not with c.Name, because SetName has already cleaned it:
        // "Brow Up %s %n" is held as "Brow Up _s _n".
        EXPECT_STREQ(back.GetName(), u.GetName());
        EXPECT_EQ(back.IsCurrent(), c.Current) << c.Name;
        EXPECT_EQ(back.IsCollapsed(), c.Collapsed) << c.Name;
        EXPECT_EQ(back.GetMemberCount(), 0u);
        // The two texts are compared instead of the floats, since eight decimals do not hold every
        // float exactly. ID lines are left out because back is a different object from u.
        EXPECT_EQ(WithoutIDLines(Saved(back)), WithoutIDLines(written)) << c.Name;
    }
    EXPECT_TRUE(Warnings.empty());
}

TEST_F(UnionsTest, StrengthsThatAreNotNumbersStayOutOfTheUnion)
{
    KVX_MorphUnion u;
    Read(u, "morph\tm\n{\n\tName\tm\n\tStrength\tnan\n\tMinStrength\t-inf\n\tMaxStrength\t0.5\n}\n");
    // A refused value leaves the default in place, here 1 and 0. Strength stays at 1 even though
    // the file sets MaxStrength to 0.5, so reading does not pull it into the range.
    EXPECT_EQ(u.Strength, 1.0f);
    EXPECT_EQ(u.MinStrength, 0.0f);
    EXPECT_EQ(u.MaxStrength, 0.5f);
    ASSERT_EQ(Warnings.size(), 2u);
    EXPECT_NE(Warnings[0].find(", line 4,"), std::string::npos) << Warnings[0];
    EXPECT_NE(Warnings[1].find(", line 5,"), std::string::npos) << Warnings[1];
}

// ==== selection presets ====

TEST_F(UnionsTest, PresetBlockHoldsTheBaseKeysOnly)
{
    KVX_SelectionUnion preset;
    preset.SetName("%s", "Left Hand");
    auto member = SelectionKind::Make("Left Hand");
    // The member is there to show that it leaves no trace in the block. A preset that is not
    // current writes no Current line either.
    preset.AddMember(member.get());
    const std::string written = Saved(preset);
    EXPECT_EQ(WithoutIDLines(written), "selection\tLeft Hand\n{\n\tName\tLeft Hand\n\tReadOnly\t0\n\tCollapsed\t1\n}\n");

    KVX_SelectionUnion back;
    // An unknown key is passed over and the keys after it are still read, as Collapsed and Current
    // show.
    Read(back, "selection\tLeft Hand\n{\n\tName\tLeft Hand\n\tUnknown\t5\n\tCollapsed\t0\n\tCurrent\t1\n}\n");
    EXPECT_STREQ(back.GetName(), "Left Hand");
    EXPECT_EQ(back.GetMemberCount(), 0u) << "members are found again by name";
    EXPECT_FALSE(back.IsCollapsed());
    EXPECT_TRUE(back.IsCurrent());
    KVX_SelectionUnion again;
    Read(again, Saved(back));
    EXPECT_EQ(WithoutIDLines(Saved(again)), WithoutIDLines(Saved(back)));
}

TEST_F(UnionsTest, PresetAnswersItsFirstLiveMembersType)
{
    KVX_SelectionUnion preset;
    EXPECT_EQ(preset.GetSelectionType(), 0);
    auto polygons = SelectionKind::Make("p");
    // The polygon member is added first because its type is 1. The answer for an empty preset is
    // 0, the same as for the second member, so only a 1 proves that a member was asked.
    polygons->SetSelectionType(KVX_Selection::PolygonSelection);
    auto vertices = SelectionKind::Make("p");
    preset.AddMember(polygons.get());
    preset.AddMember(vertices.get());
    EXPECT_EQ(preset.GetSelectionType(), 1);
    // With the first member gone the answer comes from the next live one. Once both are gone the
    // type is 0 and the count is 0 as well, with no explicit clean-up call.
    polygons.reset();
    EXPECT_EQ(preset.GetSelectionType(), 0);
    vertices.reset();
    EXPECT_EQ(preset.GetSelectionType(), 0);
    EXPECT_EQ(preset.GetMemberCount(), 0u);
}

// ==== trees ====

// A tree block with an entry in the root and one in a folder "Face".
std::string TreeText(const char* keyword, const char* entry)
{
    // The text goes to trees of morphs and of selections alike. The Strength line means something
    // to morphs only, and the preset test checks that it raises no warning in a selection block.
    const std::string e(entry);
    return std::string(keyword) + "\t\n{\n\tHidden\t0\n" + "\t" + e + "\tSmile\n\t{\n\t\tName\tSmile\n" +
           "\t\tStrength\t0.25000000\n\t}\n" + "\tgroup\tFace\n\t{\n\t\tName\tFace\n\t\t" + e +
           "\tBlink\n\t\t{\n\t\t\tName\tBlink\n\t\t}\n\t}\n}\n";
}

// Checks the tree that TreeText describes, including the classes of its entries and folder. A
// failed ASSERT leaves only this function, so the calling test carries on.
template <class Entry, class Folder>
void ExpectTreeShape(KVX_TopTreeGroup& root)
{
    ASSERT_EQ(root.GetMembers().Count(), 1u);
    auto* smile = dynamic_cast<Entry*>(root.GetMembers()[0]);
    ASSERT_NE(smile, nullptr);
    EXPECT_STREQ(smile->GetName(), "Smile");
    auto* face = dynamic_cast<Folder*>(root.GetFirstChildGroup());
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->GetName(), "Face");
    ASSERT_EQ(face->GetMembers().Count(), 1u);
    ASSERT_NE(dynamic_cast<Entry*>(face->GetMembers()[0]), nullptr);
    EXPECT_STREQ(face->GetMembers()[0]->GetName(), "Blink");
}

// A fresh root with the keyword, after reading text.
template <class Root>
std::unique_ptr<Root> ReadTree(const char* keyword, const std::string& text)
{
    auto root = std::make_unique<Root>();
    root->SetKeyword(keyword);
    Read(*root, text);
    return root;
}

// Saving, reading into a fresh root and saving again gives the same text.
template <class Root>
void ExpectTreeRoundTrip(Root& root)
{
    const std::string written = Saved(root);
    // The keyword is taken from root so that both texts open with the same header. The temporary
    // tree lives until the end of the full expression, long enough to be saved.
    EXPECT_EQ(WithoutIDLines(Saved(*ReadTree<Root>(root.GetKeyword(), written))), WithoutIDLines(written));
}

// The same text is read by two roots. Nothing in it tells a union from a morph, so the class of
// the root alone decides which entries and folders are made.
TEST_F(UnionsTest, TheTreeDecidesWhatAMorphBlockIs)
{
    const std::string text = TreeText("morphs", "morph");
    auto unions = ReadTree<KVX_MorphUnionGroup>("morphs", text);
    ExpectTreeShape<KVX_MorphUnion, KVX_MorphUnionGroup>(*unions);
    // The cast is to a reference, so an entry of the wrong class throws std::bad_cast instead of
    // yielding null.
    EXPECT_EQ(dynamic_cast<KVX_MorphUnion&>(*unions->GetMembers()[0]).Strength, 0.25f);
    ExpectTreeRoundTrip(*unions);

    auto morphs = ReadTree<KVX_MorphTreeGroup>("morphs", text);
    ExpectTreeShape<KVX_Morph, KVX_MorphTreeGroup>(*morphs);
    auto* morph = dynamic_cast<KVX_Morph*>(morphs->GetMembers()[0]);
    ASSERT_NE(morph, nullptr);
    EXPECT_EQ(morph->Strength, 0.25f);
    // A block with no vertex data gives a morph of zero vertices with no owner mesh, and the
    // strength is still read.
    EXPECT_EQ(morph->GetVCount(), 0);
    EXPECT_EQ(morph->GetOwnerMeshID(), 0u);
    ExpectTreeRoundTrip(*morphs);
}

TEST_F(UnionsTest, TheTreeDecidesWhatASelectionBlockIs)
{
    const std::string text = TreeText("selections", "selection");
    auto presets = ReadTree<KVX_SelectionUnionGroup>("selections", text);
    ExpectTreeShape<KVX_SelectionUnion, KVX_SelectionUnionGroup>(*presets);
    ExpectTreeRoundTrip(*presets);
    EXPECT_TRUE(Warnings.empty());

    KVX_SelectionTreeGroup selections;
    selections.SetKeyword("selections");
    auto stored = std::make_unique<KVX_Selection>(3, 0);
    stored->SetName("%s", "Kept");
    stored->SetVSelect(1, 0.5f);
    // A tree group takes ownership of what is added, hence the release. This differs from a union,
    // which is handed a borrowed pointer and remembers the id.
    selections.AddMember(stored.release());
    auto back = ReadTree<KVX_SelectionTreeGroup>("selections", Saved(selections));
    ASSERT_EQ(back->GetMembers().Count(), 1u);
    auto* read = dynamic_cast<KVX_Selection*>(back->GetMembers()[0]);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetVCount(), 3);
    EXPECT_EQ(read->GetVSelect(1), 0.5f);
    EXPECT_EQ(read->GetOwnerMeshID(), 0u);

    // Each entry is left empty, as a stored selection without a "data" block is.
    ExpectTreeShape<KVX_Selection, KVX_SelectionTreeGroup>(*ReadTree<KVX_SelectionTreeGroup>("selections", text));
}

// "name(strength min max)" for each union, then each folder as "name{...}".
std::string UnionTreeSummary(const KVX_TreeGroup& group)
{
    // A union "a" beside a folder "F" that holds "b" gives "a(1 0 1) F{b(1 0 1)}" when all
    // strengths are at their defaults. Each member must be a KVX_MorphUnion, since the cast result
    // is used directly.
    std::string out;
    for (const KVX_Thingy* member : group.GetMembers()) {
        const auto* u = dynamic_cast<const KVX_MorphUnion*>(member);
        // %g prints a float in at most 12 characters, as in "-1.17549e-38", so three of them with
        // brackets, spaces and the terminator need 41 bytes.
        char values[64];
        std::snprintf(values, sizeof values, "(%g %g %g)", u->Strength, u->MinStrength, u->MaxStrength);
        if (!out.empty()) out += ' ';
        out += u->GetName();
        out += values;
    }
    for (const KVX_TreeGroup* child = group.GetFirstChildGroup(); child; child = child->GetNextSiblingGroup()) {
        if (!out.empty()) out += ' ';
        out += child->GetName();
        out += '{';
        out += UnionTreeSummary(*child);
        out += '}';
    }
    return out;
}

TEST_F(UnionsTest, BadUnionTreeFilesGiveTheirOutcome)
{
    const std::string longName(TWEMThingy::MaxNameLength, 'L');
    struct Case {
        const char* File;
        std::string Summary; // of the tree read; empty for an error
        size_t Warnings;
    };
    // In the first case three values are refused with one warning each and the defaults 1, 0, 1
    // remain. In the second, a folder name and union names full of format characters come out
    // cleaned, and the last name is cut to the maximum length.
    const Case cases[] = {
        {"union_strength_not_finite.txt", "m(1 0 1)", 3},
        {"union_names_as_formats.txt", "_s_n_x____(1 0 1) _n__s{" + longName + "(1 0 1)}", 0},
        {"union_missing_close.txt", "cut(0.5 0 1)", 0},
        {"union_unknown_nested_block.txt", "u(0.25 0 1)", 0},
        {"group_too_deep.txt", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        // The depth is shared by all loads and the list is per test, so both are reset for each
        // file to keep one outcome from leaking into the next.
        SetTextBlockDepth(0);
        Warnings.clear();
        std::string path = VP_TEST_DATA_DIR;
        path += "/bad/";
        path += c.File;
        FilePtr f(std::fopen(path.c_str(), "rb"));
        ASSERT_TRUE(f);
        KVX_MorphUnionGroup root;
        // An empty summary marks a file that must throw. The exception must also leave the root
        // without children, so a caller that catches it does not hold part of a tree.
        if (c.Summary.empty()) {
            EXPECT_THROW(root.LoadFromStream_Text(f.get()), std::logic_error);
            EXPECT_EQ(root.GetFirstChild(), nullptr) << "no half-read folder stays";
        } else {
            EXPECT_TRUE(root.LoadFromStream_Text(f.get()));
            EXPECT_EQ(UnionTreeSummary(root), c.Summary);
        }
        EXPECT_EQ(Warnings.size(), c.Warnings);
        for (const std::string& warning : Warnings) EXPECT_NE(warning.find(c.File), std::string::npos) << warning;
    }
}

TEST_F(UnionsTest, EveryTreeRefusesFoldersNestedBeyondWhatAFileMayHold)
{
    // The test above reads this file into a KVX_MorphUnionGroup; here the other three kinds of
    // root must refuse it in the same way.
    const std::string path = std::string(VP_TEST_DATA_DIR) + "/bad/group_too_deep.txt";
    for (KVX_TopTreeGroup* root :
         std::initializer_list<KVX_TopTreeGroup*>{new KVX_MorphTreeGroup, new KVX_SelectionUnionGroup,
                                                  new KVX_SelectionTreeGroup}) {
        std::unique_ptr<KVX_TopTreeGroup> owned(root);
        // Each pass ends in an exception thrown from inside nested blocks, so the next root starts
        // again from depth 0.
        SetTextBlockDepth(0);
        FilePtr f(std::fopen(path.c_str(), "rb"));
        ASSERT_TRUE(f);
        EXPECT_THROW(root->LoadFromStream_Text(f.get()), std::logic_error);
        EXPECT_EQ(root->GetFirstChild(), nullptr);
    }
}

// ==== group paths ====

// "A(B C) D": folder names in child order, each with its children in brackets.
std::string Shape(const KVX_TreeGroup* group)
{
    // Only folders are shown, not entries. The result depends on sibling order, so it also shows
    // where a new folder was put: "A C(D)" means that D was made under C and A was left alone.
    std::string out;
    for (const KVX_TreeGroup* child = group->GetFirstChildGroup(); child; child = child->GetNextSiblingGroup()) {
        if (!out.empty()) out += ' ';
        out += child->GetName();
        if (child->GetFirstChildGroup()) {
            out += '(';
            out += Shape(child);
            out += ')';
        }
    }
    return out;
}

// Folder names from below root down to group; "" for the root itself.
std::string PathTo(const KVX_TreeGroup* root, const KVX_TreeGroup* group)
{
    // Walks upward and puts each name in front: from B inside A it builds "B" and then "A/B". If
    // group is not below root, the walk ends at null and gives the names of the whole chain.
    std::string out;
    for (; group && group != root; group = group->GetParentGroup())
        out = std::string(group->GetName()) + (out.empty() ? "" : "/") + out;
    return out;
}

TEST_F(UnionsTest, PathsResolveToFolders)
{
    struct Case {
        std::vector<const char*> Existing; // paths made first
        const char* Path;
        bool Create;
        const char* Expected; // folders below the root, or null for no folder
        const char* ShapeAfter;
    };
    // Empty segments are dropped, then the first one left stands for the root, whatever its text.
    // So "Root:A::B:" gives A/B, "R" gives the root, and ":A:B:" uses up A and makes only B. The
    // last colon is optional. Segments are cleaned like names and compared without letter case, so
    // "A/B%C\D" finds a_b_c_d. Without Create, a missing folder gives null and the tree stays as
    // it was, even if its parent exists.
    const Case cases[] = {
        {{}, "Root:A:B:", true, "A/B", "A(B)"},
        {{"Root:A:B:"}, "Root:A:B:", true, "A/B", "A(B)"},
        {{"Root:A:"}, "Root:a:", false, "A", "A"},
        {{"Root:A:"}, "Root:", false, "", "A"},
        {{"Root:A:"}, "R", false, "", "A"},
        {{"Root:A:"}, "", true, "", "A"},
        {{"Root:A:"}, "Root:A:B:", false, nullptr, "A"},
        {{}, "Root:A::B:", true, "A/B", "A(B)"},
        {{}, ":A:B:", true, "B", "B"},
        {{"Root:A:", "Root:C:"}, "Root:C:D", true, "C/D", "A C(D)"},
        {{}, "Root:a/b%c\\d:", true, "a_b_c_d", "a_b_c_d"},
        {{"Root:a/b%c\\d:"}, "Root:A/B%C\\D:", true, "a_b_c_d", "a_b_c_d"},
    };
    for (const Case& c : cases) {
        KVX_MorphUnionGroup root;
        for (const char* path : c.Existing) ASSERT_NE(ResolveUnionGroupPath(&root, path, true), nullptr);
        KVX_TopTreeGroup* found = ResolveUnionGroupPath(&root, c.Path, c.Create);
        if (c.Expected) {
            ASSERT_NE(found, nullptr) << c.Path;
            EXPECT_EQ(PathTo(&root, found), c.Expected) << c.Path;
        } else {
            EXPECT_EQ(found, nullptr) << c.Path;
        }
        EXPECT_EQ(Shape(&root), c.ShapeAfter) << c.Path;
    }

    KVX_MorphUnionGroup root;
    // A null path resolves to the root like an empty one, while a null root gives null even when
    // creating is allowed.
    EXPECT_EQ(ResolveUnionGroupPath(&root, nullptr, true), &root);
    EXPECT_EQ(ResolveUnionGroupPath(nullptr, "Root:A:", true), nullptr);
}

TEST_F(UnionsTest, EachTreeGetsFoldersOfItsOwnKind)
{
    using Resolve = KVX_TopTreeGroup* (*)(KVX_TopTreeGroup*, const char*, bool);
    struct Case {
        Resolve Function;
        std::unique_ptr<KVX_TopTreeGroup> Root;
        bool (*IsKind)(const KVX_TreeGroup*);
    };
    Case cases[] = {
        {ResolveUnionGroupPath, std::make_unique<KVX_MorphUnionGroup>(),
         [](const KVX_TreeGroup* g) { return dynamic_cast<const KVX_MorphUnionGroup*>(g) != nullptr; }},
        {ResolveMorphTreeGroupPath, std::make_unique<KVX_MorphTreeGroup>(),
         [](const KVX_TreeGroup* g) { return dynamic_cast<const KVX_MorphTreeGroup*>(g) != nullptr; }},
        {ResolveSelectionUnionGroupPath, std::make_unique<KVX_SelectionUnionGroup>(),
         [](const KVX_TreeGroup* g) { return dynamic_cast<const KVX_SelectionUnionGroup*>(g) != nullptr; }},
        {ResolveSelectionTreeGroupPath, std::make_unique<KVX_SelectionTreeGroup>(),
         [](const KVX_TreeGroup* g) { return dynamic_cast<const KVX_SelectionTreeGroup*>(g) != nullptr; }},
    };
    for (Case& c : cases) {
        // Two levels are made in one call, so the checks cover both the folder returned and the
        // one made on the way to it.
        KVX_TopTreeGroup* b = c.Function(c.Root.get(), "Root:A:B:", true);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(c.IsKind(b));
        EXPECT_TRUE(c.IsKind(b->GetParentGroup()));
    }
}

// A folder keeps a cut name, so a lookup with the full segment has to be matched against the cut
// form. Otherwise the second call would miss the folder and make another beside it, which the
// sibling check would show.
TEST_F(UnionsTest, LongNamesResolveToTheFolderTheyMade)
{
    // Past the 255 characters a segment once had, and past the longest name a folder keeps.
    for (size_t length : {300u, 1500u}) {
        KVX_MorphTreeGroup root;
        const std::string path = "Root:" + std::string(length, 'n') + ":";
        KVX_TopTreeGroup* first = ResolveMorphTreeGroupPath(&root, path.c_str(), true);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::string(first->GetName()).size(), std::min<size_t>(length, TWEMThingy::MaxNameLength));
        EXPECT_EQ(ResolveMorphTreeGroupPath(&root, path.c_str(), true), first) << length;
        EXPECT_EQ(first->GetNextSibling(), nullptr) << "no second folder";
    }
}

TEST_F(UnionsTest, DeepPathsStopWhereAFileCanStillHoldTheTree)
{
    // 5000 folders deep, far more than may be made. Without creating, the lookup finds nothing and
    // adds nothing.
    std::string path = "Root:";
    for (int i = 0; i < 5000; ++i) path += "f:";
    KVX_MorphUnionGroup root;
    root.SetKeyword("morphs");
    EXPECT_EQ(ResolveUnionGroupPath(&root, path.c_str(), false), nullptr);
    EXPECT_EQ(root.GetFirstChild(), nullptr);

    // Creating stops at MaxResolvedFolderDepth and returns the folder reached there, not null.
    // Asking again finds the same folder, so repeated calls do not let the tree grow past the
    // limit.
    KVX_TopTreeGroup* deepest = ResolveUnionGroupPath(&root, path.c_str(), true);
    ASSERT_NE(deepest, nullptr);
    int depth = 0;
    // Counts the steps up to the root, which itself is not counted: a folder directly below the
    // root has depth 1.
    for (const KVX_TreeGroup* g = deepest; g != &root; g = g->GetParentGroup()) ++depth;
    EXPECT_EQ(depth, MaxResolvedFolderDepth);
    EXPECT_EQ(deepest->GetFirstChild(), nullptr);
    EXPECT_EQ(ResolveUnionGroupPath(&root, path.c_str(), true), deepest) << "nothing more is made";

    // Owned by the tree once it has been added. Its block nests one level below the deepest
    // folder, so the round trip shows that the limit leaves room for an entry there as well.
    auto* u = new KVX_MorphUnion;
    u->SetName("%s", "deep");
    deepest->AddMember(u);
    const std::string written = Saved(root);
    KVX_MorphUnionGroup back;
    Read(back, written);
    const KVX_TreeGroup* g = &back;
    for (int i = 0; i < MaxResolvedFolderDepth; ++i) g = g->GetFirstChildGroup();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->GetMembers().Count(), 1u);
    EXPECT_STREQ(g->GetMembers()[0]->GetName(), "deep");
}

} // namespace unions_test
