// Morph targets: the two forms, iteration, editing, paging and the "morph" block, with the
// bad blocks of tests/data/bad/morph_*.
//
// Map of this file:
//   forms, iteration, editing
//   paging
//   text block
#include "scene/KVX_Morph.h"

#include "foundation/KeyedText.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "tests/foundation/KeyedTextTestUtils.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace morph_test {

// The callbacks installed in SetUp are lambdas without captures, so they reach these two vectors
// by name at namespace scope. SetUp empties both, which lets a test count exactly the texts it
// caused itself.
std::vector<std::string> Warnings;
std::vector<std::string> ToolTexts;

class MorphTest : public ::testing::Test {
protected:
    // The nesting depth of text blocks is kept outside the fixture, so it is put back to 0 here
    // whatever an earlier test left behind. Virtual memory is started for each test and shut down
    // in TearDown, so no parked array outlives its test.
    void SetUp() override
    {
        SetTextBlockDepth(0);
        Warnings.clear();
        ToolTexts.clear();
        WEMSystem().SetWarningCallback([](const char* text) { Warnings.push_back(text); });
        WEMSystem().SetToolTextCallback([](const char* text) { ToolTexts.push_back(text); });
        VirtualMemoryInit();
    }
    void TearDown() override
    {
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetToolTextCallback(nullptr);
        VirtualMemoryShutdown();
    }

    // As a member, the engine is constructed before SetUp runs and destroyed after TearDown, so
    // the callbacks and the virtual memory are set up and taken down while it exists.
    TestEngine Engine{false};
};

// Offsets of vertex i: (i, 10 i, 100 i) + base.
void FillOffsets(KVX_Morph& morph, float base = 0.0f)
{
    // The expanded array is one run of three floats per vertex, so vertex i starts at 3 * i. With
    // base 1, vertex 2 gets 3, 21 and 201. Different values on each axis make a swapped axis or a
    // shifted vertex show up in a comparison.
    float* p = morph.GetPointerToExpandedArray();
    for (int i = 0; i < morph.GetVCount(); ++i) {
        p[3 * i] = float(i) + base;
        p[3 * i + 1] = 10.0f * float(i) + base;
        p[3 * i + 2] = 100.0f * float(i) + base;
    }
}

// Returns a copy, so a result can be held and compared after the morph has been resized, added to
// or copied over. A null array gives an empty vector. Tests that start from a delta list bring the
// morph to its expanded form before calling this.
std::vector<float> Offsets(KVX_Morph& morph)
{
    const float* p = morph.GetPointerToExpandedArray();
    return p ? std::vector<float>(p, p + size_t(morph.GetVCount()) * 3) : std::vector<float>();
}

// Puts the morph into its compressed form, a list of records that each name a vertex and its
// offset. The vertex numbers are not checked here, which lets a test plant ones outside the morph.
void SetDeltas(KVX_Morph& morph, const std::vector<KVX_MorphDelta>& records)
{
    morph.AllocateDeltas(int(records.size()));
    for (size_t i = 0; i < records.size(); ++i) *morph.GetDelta(int(i)) = records[i];
}

// Every (index, x, y, z) the iteration visits.
std::vector<std::vector<float>> Visits(KVX_Morph& morph)
{
    // The same two variables are passed to every call, which leaves in them the visited vertex and
    // a pointer to its three floats. The floats are copied at once, before the next step moves the
    // pointer on. The index is stored as a float so that a visit fits in one row.
    std::vector<std::vector<float>> out;
    int index = -1;
    float* xyz = nullptr;
    for (bool more = morph.GetFirstDelta(index, xyz); more; more = morph.GetNextDelta(index, xyz))
        out.push_back({float(index), xyz[0], xyz[1], xyz[2]});
    return out;
}

// The check sits inside the writing lambda, so each save made through this helper must also report
// success.
std::string Saved(KVX_Morph& morph)
{
    return Written([&](std::FILE* f) { EXPECT_TRUE(morph.SaveToStream_Text(f, true)); });
}

void Load(KVX_Morph& morph, const std::string& text)
{
    FilePtr f = StreamWith(text);
    morph.LoadFromStream_Text(f.get());
}

// ==== forms, iteration, editing ====

TEST_F(MorphTest, AMorphWithoutVerticesHasNothingToVisitAndSavesAnEmptyBlock)
{
    KVX_Morph morph;
    morph.SetName("Empty");
    int index = 0;
    float* xyz = nullptr;
    EXPECT_FALSE(morph.GetFirstDelta(index, xyz));
    // Clearing a morph that has no vertices must do no harm: the default strengths and the
    // copied-from ID of -1 are checked after it.
    morph.Clear();
    EXPECT_EQ(morph.GetPointerToExpandedArray(), nullptr);
    EXPECT_EQ(morph.Strength, 1.0f);
    EXPECT_EQ(morph.MinStrength, 0.0f);
    EXPECT_EQ(morph.MaxStrength, 1.0f);
    EXPECT_EQ(morph.GetCopiedFromID(), -1);
    // ID lines are removed first, since an ID depends on what was created earlier in the run. Even
    // without vertices the data block is written, with a Size of 0 and a blank line where the data
    // would stand.
    EXPECT_EQ(WithoutIDLines(Saved(morph)), "morph\tEmpty\n{\n\tName\tEmpty\n\tReadOnly\t0\n\tCollapsed\t1\n"
                                       "\tvcount\t0\n\tDeltaCount\t0\n\tStrength\t1.00000000\n"
                                       "\tMinStrength\t0.00000000\n\tMaxStrength\t1.00000000\n\tCompressed\t0\n"
                                       "\tdata\t\n\t{\n\t\tSize\t0\n\n\t}\n}\n");
}

TEST_F(MorphTest, ACompressedMorphVisitsItsRecordsAndAfterExpandEveryVertex)
{
    KVX_Morph morph(5, 70001);
    // Vertex 3 is named twice and the vertices are out of order, so the visits below show that the
    // list is walked in its own order with both records kept.
    SetDeltas(morph, {{3, {1, 2, 3}}, {1, {4, 5, 6}}, {3, {7, 8, 9}}});
    EXPECT_TRUE(morph.IsCompressed());
    // Three records of 16 bytes, an index and three floats each, make 48. After Expand the size is
    // five vertices of 12 bytes, which is 60, whatever the number of records was.
    EXPECT_EQ(morph.GetMemorySize(), 48u);
    EXPECT_EQ(Visits(morph), (std::vector<std::vector<float>>{{3, 1, 2, 3}, {1, 4, 5, 6}, {3, 7, 8, 9}}));

    morph.Expand();
    EXPECT_FALSE(morph.IsCompressed());
    EXPECT_EQ(morph.GetDeltaCount(), 0);
    EXPECT_EQ(morph.GetMemorySize(), 60u);
    // A later record for the same vertex replaces the earlier one.
    EXPECT_EQ(Visits(morph), (std::vector<std::vector<float>>{
                                 {0, 0, 0, 0}, {1, 4, 5, 6}, {2, 0, 0, 0}, {3, 7, 8, 9}, {4, 0, 0, 0}}));
    EXPECT_EQ(morph.GetVertex(3)[2], 9.0f);
    // Valid vertices are 0 to 4, so 5 is the first one past the end.
    EXPECT_THROW(morph.GetVertex(5), std::logic_error);

    // Records filled with vertices the morph does not have reach no caller's array.
    KVX_Morph stray(4);
    // With four vertices, -1 and 4 lie just outside the range at either end. Iterating, adding and
    // expanding must each skip them, and adding the list to a zero morph must give the same
    // offsets as expanding it.
    SetDeltas(stray, {{-1, {1, 1, 1}}, {2, {2, 2, 2}}, {4, {3, 3, 3}}});
    EXPECT_EQ(Visits(stray), (std::vector<std::vector<float>>{{2, 2, 2, 2}}));
    KVX_Morph sum(4);
    sum.Add(stray);
    stray.Expand();
    EXPECT_EQ(Offsets(stray), (std::vector<float>{0, 0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0}));
    EXPECT_EQ(Offsets(sum), Offsets(stray));
}

TEST_F(MorphTest, ResizingKeepsTheCommonOffsetsAndZeroFillsNewVertices)
{
    KVX_Morph morph(10);
    FillOffsets(morph, 1.0f);
    const std::vector<float> ten = Offsets(morph);
    morph.SetVCount(12);
    std::vector<float> twelve = ten;
    // Ten vertices hold 30 floats and twelve hold 36, so the last six are the new zeros. Shrinking
    // back to ten must return the first 30 unchanged.
    twelve.resize(36, 0.0f);
    EXPECT_EQ(Offsets(morph), twelve);
    morph.SetVCount(10);
    EXPECT_EQ(Offsets(morph), ten);

    // A compressed morph comes out of a resize expanded, its deltas in place.
    KVX_Morph compressed(4);
    SetDeltas(compressed, {{3, {1, 1, 1}}});
    compressed.SetVCount(5);
    EXPECT_FALSE(compressed.IsCompressed());
    EXPECT_EQ(Offsets(compressed), (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0}));
    // A negative count raises an error, unlike TruncateDeltas, which takes a negative count as
    // zero.
    EXPECT_THROW(compressed.SetVCount(-1), std::logic_error);
}

TEST_F(MorphTest, CompressKeepsTheFormAndTruncateShortensTheList)
{
    KVX_Morph full(3);
    FillOffsets(full);
    const std::vector<float> before = Offsets(full);
    // Compress on an expanded morph leaves it expanded: no delta list is built, even though vertex
    // 0 has a zero offset that a list could leave out.
    full.Compress();
    EXPECT_FALSE(full.IsCompressed());
    EXPECT_EQ(full.GetDeltaCount(), 0);
    EXPECT_EQ(Offsets(full), before);

    KVX_Morph list(4);
    SetDeltas(list, {{0, {1, 0, 0}}, {1, {2, 0, 0}}, {2, {3, 0, 0}}});
    // Asking for more records than there are changes nothing: 5 is beyond the 3 present, so all 3
    // stay.
    list.TruncateDeltas(5);
    EXPECT_EQ(list.GetDeltaCount(), 3);
    list.TruncateDeltas(2);
    EXPECT_EQ(Visits(list), (std::vector<std::vector<float>>{{0, 1, 0, 0}, {1, 2, 0, 0}}));
    // After the cut to two records the valid indices are 0 and 1, and GetDelta answers null past
    // the end, where GetVertex would throw.
    EXPECT_EQ(list.GetDelta(2), nullptr);
    list.TruncateDeltas(-3);
    EXPECT_EQ(list.GetDeltaCount(), 0);
    // An empty list still counts as compressed, so the form cannot be told from the delta count
    // alone.
    EXPECT_TRUE(list.IsCompressed());
    EXPECT_TRUE(Visits(list).empty());
}

TEST_F(MorphTest, AddSumsEitherFormAndRefusesAnotherVertexCount)
{
    // Enough vertices for the pool to split the sum.
    const int n = 1000;
    KVX_Morph sum(n), full(n), list(n);
    FillOffsets(sum, 1.0f);
    FillOffsets(full, 2.0f);
    // The list touches the last and the first vertex, the two ends of the array. Vertex 999 starts
    // at float 3 * 999 = 2997, which is why the expected sum below changes at 2997 to 2999 and at
    // 0.
    SetDeltas(list, {{999, {1, 1, 1}}, {0, {-1, 0, 0}}});
    const std::vector<float> a = Offsets(sum), b = Offsets(full);

    sum.Add(full);
    sum.Add(list);
    std::vector<float> expected(a.size());
    for (size_t k = 0; k < a.size(); ++k) expected[k] = a[k] + b[k];
    expected[0] += -1.0f;
    for (size_t k = 2997; k < 3000; ++k) expected[k] += 1.0f;
    EXPECT_EQ(Offsets(sum), expected);

    // Float 5 is the z offset of vertex 1: 101 in sum and 102 in full add up to 203, and taking
    // 102 away gives 101 again. Whole numbers of this size are exact in a float, so equality can
    // be tested.
    SubtractFloatArray(sum.GetPointerToExpandedArray(), full.GetPointerToExpandedArray(), size_t(n) * 3);
    EXPECT_EQ(Offsets(sum)[5], a[5]);

    KVX_Morph other(n + 1);
    const std::vector<float> kept = Offsets(sum);
    // A morph with another vertex count is refused with a tool text rather than an exception, and
    // the offsets already summed stay as they were.
    sum.Add(other);
    EXPECT_EQ(Offsets(sum), kept);
    ASSERT_FALSE(ToolTexts.empty());
    EXPECT_EQ(ToolTexts.back(), "vcount != m->vcount in  KVX_Morph::Add() (1000, 1001)");
}

TEST_F(MorphTest, CopyFromTakesOffsetsAndCountButKeepsNameAndStrengths)
{
    KVX_Morph source(4), target(2);
    source.SetName("Source");
    FillOffsets(source, 3.0f);
    source.Strength = 0.5f;
    target.SetName("Target");
    target.Strength = 0.25f;
    target.MaxStrength = 2.0f;
    // The target starts out compressed and with fewer vertices, so the copy has to replace both
    // its form and its count.
    SetDeltas(target, {{1, {9, 9, 9}}});

    target.CopyFrom(source);
    EXPECT_EQ(Offsets(target), Offsets(source));
    EXPECT_EQ(target.GetVCount(), 4);
    EXPECT_STREQ(target.GetName(), "Target");
    EXPECT_EQ(target.Strength, 0.25f);
    EXPECT_EQ(target.MaxStrength, 2.0f);
    EXPECT_EQ(target.GetCopiedFromID(), int32_t(source.GetID()));

    const std::vector<float> own = Offsets(source);
    // Copying a morph onto itself must not lose the offsets, as it would if the target were
    // emptied before the source was read.
    source.CopyFrom(source);
    EXPECT_EQ(Offsets(source), own);

    target.BeginEdit();
    // The flag is cleared inside the edit, so finding it set at the end shows that EndEdit set it.
    target.SetUpdateFlag(false);
    EXPECT_FALSE(target.IsNotInEdit());
    target.EndEdit();
    EXPECT_TRUE(target.IsNotInEdit());
    EXPECT_TRUE(target.IsUpdateFlagSet());
}

// ==== paging ====

TEST_F(MorphTest, ParkedArraysComeBackForEveryUseAndAreFreedWithTheMorph)
{
    {
        // The inner scope destroys both morphs while they are parked. The item count read after it
        // then shows that the destructor also releases what lies in virtual memory.
        KVX_Morph full(3), list(6);
        full.SetName("Full");
        FillOffsets(full);
        const std::vector<float> offsets = Offsets(full);
        SetDeltas(list, {{5, {1, 2, 3}}, {2, {4, 5, 6}}});

        full.StoreInVM("EndUsingMorph");
        list.EndUsing("EndUsingMorph");
        EXPECT_EQ(ToolTexts.front(), "Storing the morph Full in VM at location EndUsingMorph");
        EXPECT_TRUE(full.IsParked());
        EXPECT_TRUE(list.IsParked());
        EXPECT_EQ(VirtualMemoryItemCount(), 2u);
        // The size is still 3 * 12 = 36 while the array is parked, so it does not tell whether the
        // offsets are in memory.
        EXPECT_EQ(full.GetMemorySize(), 36u);
        // Raw access does not bring a parked array back; BeginUsing has to come first. The
        // exception is caught by hand because its text is checked too, and ADD_FAILURE is reached
        // when nothing is thrown.
        try {
            full.GetPointerToExpandedArray();
            ADD_FAILURE() << "a parked morph gave its array";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "KVX_Morph::GetPointerToExpandedArray()");
        }

        full.BeginUsing("BeginUsingMorph");
        EXPECT_FALSE(full.IsParked());
        EXPECT_EQ(Offsets(full), offsets);
        // The iteration brings the list back by itself.
        EXPECT_EQ(Visits(list), (std::vector<std::vector<float>>{{5, 1, 2, 3}, {2, 4, 5, 6}}));
        EXPECT_FALSE(list.IsParked());

        full.StoreInVM("SetCurrentMorph");
        list.StoreInVM("SetCurrentMorph");
    }
    EXPECT_EQ(VirtualMemoryItemCount(), 0u);
}

// ==== text block ====

TEST_F(MorphTest, BlocksRoundTripByteForByteInBothFormsAndParkedOrNot)
{
    KVX_Morph full(3), list(7);
    full.SetName("Smile Left");
    FillOffsets(full, -0.125f);
    full.Strength = 0.3f;
    full.MinStrength = -1.5f;
    full.MaxStrength = 2.0f;
    full.SetReadOnly(true);
    full.SetCollapsed(false);
    list.SetName("Brow");
    // The list has two records for vertex 6 and is parked below, so the round trip must keep
    // duplicates and their order, and saving must work from virtual memory.
    SetDeltas(list, {{6, {1.5f, -2.25f, 1e-3f}}, {0, {0.1f, 0.2f, 0.3f}}, {6, {4, 5, 6}}});
    list.SetCurrent(true);
    list.StoreInVM("EndUsingMorph");

    for (KVX_Morph* morph : {&full, &list}) {
        const bool parked = morph->IsParked();
        const std::string text = Saved(*morph);
        // Saving may need the array in memory, but it must leave the morph parked or not, as it
        // found it.
        EXPECT_EQ(morph->IsParked(), parked);
        KVX_Morph read;
        Load(read, text);
        // A freshly loaded morph is parked, so its raw array may be used only after BeginUsing.
        EXPECT_TRUE(read.IsParked());
        EXPECT_EQ(read.IsCompressed(), morph->IsCompressed());
        EXPECT_EQ(WithoutIDLines(Saved(read)), WithoutIDLines(text));
    }
    const std::string text = Saved(list);
    EXPECT_NE(text.find("\tDeltaCount\t3\n"), std::string::npos) << text;
    // Size counts base64 characters, four for every three bytes. Three records are 48 bytes and
    // give 64 characters; three expanded vertices are 36 bytes and give 48.
    EXPECT_NE(text.find("\tCompressed\t1\n\tdata\t\n\t{\n\t\tSize\t64\n"), std::string::npos) << text;
    EXPECT_NE(Saved(full).find("\tDeltaCount\t0\n"), std::string::npos);
    EXPECT_NE(Saved(full).find("\t\tSize\t48\n"), std::string::npos);
    EXPECT_TRUE(Warnings.empty());
}

// File is the end of the file name after "morph_" and is also looked for in the warning, directly
// before the text in Warning.
struct CorpusCase {
    const char* File;
    const char* Warning; // "" when the block is read without one
    bool Empty;          // the morph is left empty and full
    const char* Error;   // "" when nothing is raised
};

// The two huge counts are chosen so that a 32-bit product would match the data present: 12 *
// 1073741825 = 12884901900 wraps to 12, and 16 * 268435457 = 4294967312 wraps to 16. Sizes must
// therefore be computed in 64 bits. Likewise, a vcount of 4294967296 would become 0 if cut to 32
// bits. A bad strength costs just that value, while bad counts, indices or offsets empty the whole
// morph.
const CorpusCase Corpus[] = {
    {"huge_vcount_small_data.txt", "line 12, is left empty: 12 bytes of data where 12884901900 were expected", true, ""},
    {"huge_deltacount_small_data.txt", "line 12, is left empty: 16 bytes of data where 4294967312 were expected", true,
     ""},
    {"vcount_negative.txt", "line 12, is left empty: vcount -5 is not a count from 0 to 2147483647", true, ""},
    {"vcount_past_int32.txt", "line 12, is left empty: vcount 4294967296 is not a count", true, ""},
    {"delta_index_past_vcount.txt", "line 12, is left empty: delta 1 names vertex 7 of 4", true, ""},
    {"delta_index_negative.txt", "line 12, is left empty: delta 0 names vertex -1 of 4", true, ""},
    {"offset_nan.txt", "line 12, is left empty: the offset of vertex 1 is not a finite number", true, ""},
    {"delta_infinite.txt", "line 12, is left empty: delta 0 is not a finite offset", true, ""},
    {"compressed_data_too_short.txt", "line 12, is left empty: 16 bytes of data where 32 were expected", true, ""},
    {"compressed_without_data.txt", "line 12, is left empty: the block ends without its data", true, ""},
    {"truncated_in_data.txt", "line 12, is left empty: 15 bytes of data where 36 were expected", true, ""},
    {"strength_nan.txt", "line 8, keeps its Strength: \"nan\" is not a finite number", false, ""},
    {"data_bad_base64.txt", "line 12, is left empty: the data cannot be read", true, "Invalid data in file"},
};

TEST_F(MorphTest, EveryBadBlockOfTheCorpusIsRefusedWithoutHarm)
{
    for (const CorpusCase& bad : Corpus) {
        SCOPED_TRACE(bad.File);
        // A load that stops inside a block could leave the depth above 0, so it is reset for each
        // case.
        SetTextBlockDepth(0);
        Warnings.clear();
        std::string path = VP_TEST_DATA_DIR;
        path.append("/bad/morph_").append(bad.File);
        ASSERT_TRUE(std::filesystem::exists(path)) << path;

        KVX_Morph morph(4);
        // The morph holds four filled vertices before the load, so a refusal that left the old
        // contents in place would fail the check for an empty morph.
        FillOffsets(morph, 1.0f);
        std::string error;
        try {
            FilePtr f(std::fopen(path.c_str(), "rb"));
            morph.LoadFromStream_Text(f.get());
        } catch (const std::logic_error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, bad.Error);
        if (*bad.Warning) {
            ASSERT_EQ(Warnings.size(), 1u);
            EXPECT_NE(Warnings[0].find(std::string(bad.File) + ", " + bad.Warning), std::string::npos) << Warnings[0];
        } else {
            EXPECT_TRUE(Warnings.empty());
        }
        // Compared in both directions: a refused block must leave no vertices, and a block that is
        // read must have some.
        EXPECT_EQ(morph.GetVCount() == 0, bad.Empty);
        EXPECT_FALSE(morph.IsCompressed());
        EXPECT_EQ(morph.Strength, 1.0f);

        // Whatever was left must be usable without reaching past an array.
        morph.BeginUsing("BeginUsingMorph");
        for (const std::vector<float>& v : Visits(morph)) {
            EXPECT_TRUE(v[0] >= 0 && v[0] < float(morph.GetVCount()));
            EXPECT_TRUE(std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]));
        }
        morph.Expand();
        // An emptied morph must expand without trouble too; its array gives no floats, which
        // equals 0 * 3.
        EXPECT_EQ(Offsets(morph).size(), size_t(morph.GetVCount()) * 3);
    }
}

} // namespace morph_test
