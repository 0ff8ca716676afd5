// Stored selections: the two forms, parking, resizing and copying, the "selection" block
// with its refusals, and storing from and applying to a polygon mesh's live selection.
//
// Map of this file:
//   the selection itself
//   the block
//   the live selection of a mesh
#include "scene/KVX_Selection.h"
#include "scene/KVX_Mesh.h"

#include "foundation/ErrorReporting.h"
#include "foundation/KeyedText.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "mesh/MeshFlags.h"
#include "mesh/WEMPolyMesh2.h"
#include "tests/foundation/BadFilesSupport.h"
#include "tests/foundation/KeyedTextTestUtils.h"
#include "tests/foundation/ScriptedSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Holds the warnings in the order of their arrival. Tests check both the text and the number, so a
// refusal reported twice fails as well.
std::vector<std::string> g_selectionWarnings;

void CollectSelectionWarning(const char* text)
{
    g_selectionWarnings.emplace_back(text);
}

} // namespace

// Gives each test a fresh virtual memory store and collects the warnings. Selections made in a
// test body are destroyed before TearDown runs, so the store has to be empty by then, and an item
// still in it is a leak.
class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The nesting depth is kept outside the stream, so it is set back to zero in case an
        // earlier test ended in the middle of a block.
        SetTextBlockDepth(0);
        VirtualMemoryInit();
        g_selectionWarnings.clear();
        WEMSystem().SetWarningCallback(CollectSelectionWarning);
    }
    void TearDown() override
    {
        WEMSystem().SetWarningCallback(nullptr);
        // The count has to be taken before the shutdown, while the store still exists.
        EXPECT_EQ(VirtualMemoryItemCount(), 0u) << "a selection left an item in the store";
        VirtualMemoryShutdown();
    }

    foundation_test::ScriptedSystem System;
};

namespace {

std::string SavedSelection(KVX_Selection& selection)
{
    return Written([&](std::FILE* f) { EXPECT_TRUE(selection.SaveToStream_Text(f, true)); });
}

void ReadSelection(KVX_Selection& selection, const std::string& text)
{
    FilePtr f = StreamWith(text);
    // Loading also returns true for a refused block. A refusal shows in the warning and in the
    // emptied selection, not in this result.
    EXPECT_TRUE(selection.LoadFromStream_Text(f.get()));
}

// A block as our writer lays it out, with the given keys and data bytes.
std::string SelectionBlockText(int type, long long vcount, long long deltaCount, int compressed,
                               const std::vector<uint8_t>& data)
{
    // The data goes last because the counts and the form before it determine how many bytes it
    // must hold. Nothing here checks that they agree, so tests can build blocks that contradict
    // themselves.
    std::string text = Written([&](std::FILE* f) {
        // The block closes when this object goes out of scope, which puts the closing brace after
        // the data.
        TStartTextFileBlock block("selection", "S", f);
        WriteKeyString(f, "Name", "S");
        WriteKeyInt(f, "SelectionType", type);
        WriteKeyInt(f, "vcount", vcount);
        WriteKeyInt(f, "DeltaCount", deltaCount);
        WriteKeyInt(f, "Compressed", compressed);
        WriteBase64Block(f, data.data(), static_cast<int64_t>(data.size()), "data");
    });
    return text;
}

// Writes the low byte first, whatever the byte order of the machine. The weight 1.0 has the bits
// 0x3F800000 and becomes 00 00 80 3F.
void AppendWord(std::vector<uint8_t>& out, uint32_t word)
{
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(word >> (8 * k)));
}

// A delta takes eight bytes, the element's index and then its weight, in the order given. Repeated
// and unsorted indices are kept, as the tests need both.
std::vector<uint8_t> DeltaBytes(const std::vector<std::pair<int32_t, float>>& records)
{
    std::vector<uint8_t> out;
    for (const auto& [index, weight] : records) {
        AppendWord(out, static_cast<uint32_t>(index));
        AppendWord(out, std::bit_cast<uint32_t>(weight));
    }
    return out;
}

std::vector<uint8_t> WeightBytes(const std::vector<float>& weights)
{
    std::vector<uint8_t> out;
    for (float w : weights) AppendWord(out, std::bit_cast<uint32_t>(w));
    return out;
}

// Reading goes through GetVSelect, which expands a compressed selection. Checks of the compressed
// or parked state therefore have to come before this call.
std::vector<float> WeightsOf(KVX_Selection& selection)
{
    std::vector<float> out;
    for (int i = 0; i < selection.GetVCount(); ++i) out.push_back(selection.GetVSelect(i));
    return out;
}

// The state a refused block must leave behind: no elements, no deltas, the full form and nothing
// parked in the store.
void ExpectEmptyFull(const KVX_Selection& selection)
{
    EXPECT_EQ(selection.GetVCount(), 0);
    EXPECT_FALSE(selection.IsCompressed());
    EXPECT_EQ(selection.GetDeltaCount(), 0);
    EXPECT_FALSE(selection.IsParked());
}

} // namespace

// ==== the selection itself ====

TEST_F(SelectionTest, ANewSelectionHoldsZeroVertexWeightsInMemory)
{
    KVX_Selection selection(5, 1234);
    EXPECT_STREQ(selection.GetName(), "New Selection");
    EXPECT_EQ(selection.GetSelectionType(), 0);
    EXPECT_EQ(selection.GetOwnerMeshID(), 1234u);
    EXPECT_FALSE(selection.IsCompressed());
    EXPECT_FALSE(selection.IsParked());
    // Five weights of four bytes each.
    EXPECT_EQ(selection.GetMemorySize(), 20u);
    EXPECT_EQ(WeightsOf(selection), std::vector<float>(5, 0.0f));
    selection.SetReadOnly(true);
    EXPECT_FALSE(selection.IsReadOnly());

    KVX_Selection empty(0, 0);
    // An empty selection answers 0 for index 0, whereas a selection with elements throws for an
    // index outside its range: 5 is one past the end of five weights.
    EXPECT_EQ(empty.GetVSelect(0), 0.0f);
    EXPECT_THROW(selection.GetVSelect(5), std::logic_error);
    EXPECT_THROW(selection.SetVSelect(-1, 1.0f), std::logic_error);
    EXPECT_THROW(selection.SetSelectionType(2), std::logic_error);
    EXPECT_THROW(KVX_Selection(-1, 0), std::logic_error);
}

TEST_F(SelectionTest, ACompressedBlockExpandsAtItsFirstAccessAndTheLaterDeltaWins)
{
    KVX_Selection selection(0, 0);
    // Element 2 appears twice. The deltas are applied in order, so 0.75 replaces 0.25.
    ReadSelection(selection, SelectionBlockText(0, 10, 3, 1, DeltaBytes({{2, 0.25f}, {7, 1.0f}, {2, 0.75f}})));
    EXPECT_TRUE(g_selectionWarnings.empty());
    EXPECT_TRUE(selection.IsCompressed());
    EXPECT_TRUE(selection.IsParked());
    EXPECT_EQ(selection.GetDeltaCount(), 3);
    // Three deltas of eight bytes. The ten full weights would take 40.
    EXPECT_EQ(selection.GetMemorySize(), 24u);

    std::vector<float> expected(10, 0.0f);
    expected[2] = 0.75f;
    expected[7] = 1.0f;
    // This first read turns the deltas into full weights, which is why the delta count is zero
    // afterwards.
    EXPECT_EQ(selection.GetVSelect(2), 0.75f);
    EXPECT_FALSE(selection.IsCompressed());
    EXPECT_EQ(selection.GetDeltaCount(), 0);
    EXPECT_EQ(WeightsOf(selection), expected);
}

TEST_F(SelectionTest, SetVCountKeepsTheCommonWeightsAndTheParkedState)
{
    struct Case {
        int To;
        std::vector<float> Expected;
    };
    // Growing from 4 to 6 appends zeros, and shrinking to 2 cuts the tail off.
    for (const Case& c : {Case{6, {1, 2, 3, 4, 0, 0}}, Case{2, {1, 2}}}) {
        for (bool park : {false, true}) {
            KVX_Selection selection(4, 0);
            for (int i = 0; i < 4; ++i) selection.SetVSelect(i, float(i + 1));
            // EndUsing parks the weights in the store, so the resize has to work on a selection
            // that is not in memory.
            if (park) selection.EndUsing("test");
            selection.SetVCount(c.To);
            // Checked before the weights are read, since reading them could change the state being
            // tested.
            EXPECT_EQ(selection.IsParked(), park);
            EXPECT_EQ(WeightsOf(selection), c.Expected);
        }
    }
}

TEST_F(SelectionTest, CopyTakesWeightsButKeepsNameTypeAndCount)
{
    KVX_Selection source(3, 0), target(3, 0), longer(5, 0);
    source.SetVSelect(0, 0.5f);
    source.SetVSelect(2, 1.0f);
    // Parks the source, so Copy has to fetch its weights from the store.
    source.EndUsing("test");
    target.SetName("Target");
    // Source and target differ in type here, so a type copied by mistake would show as 0.
    target.SetSelectionType(1);
    target.Copy(&source);
    EXPECT_STREQ(target.GetName(), "Target");
    EXPECT_EQ(target.GetSelectionType(), 1);
    EXPECT_EQ(target.GetCopiedFromID(), int64_t(source.GetID()));
    EXPECT_EQ(WeightsOf(target), (std::vector<float>{0.5f, 0, 1.0f}));

    // A target longer than its source must not read past the source's weights.
    longer.SetVSelect(4, 1.0f);
    // Three weights are copied into five places. The 1 set at index 4 has to become 0, so the rest
    // is cleared and not left as it was.
    longer.Copy(&source);
    EXPECT_EQ(WeightsOf(longer), (std::vector<float>{0.5f, 0, 1.0f, 0, 0}));

    try {
        // The throw has to come from this call; if it does not, FAIL ends the test. The message is
        // compared in full.
        target.Copy(nullptr);
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Selection == NULL in KVX_Selection::Copy()");
    }
}

// ==== the block ====

TEST_F(SelectionTest, BlocksRoundTripByteForByteAndAParkedSelectionStaysParked)
{
    struct Case {
        const char* Name;
        std::string Text;
    };
    const Case cases[] = {
        {"full vertex", SelectionBlockText(0, 3, 0, 0, WeightBytes({0.25f, 1.0f, 0.0f}))},
        {"full polygon", SelectionBlockText(1, 2, 0, 0, WeightBytes({1.0f, 0.5f}))},
        {"empty", SelectionBlockText(0, 0, 0, 0, {})},
        {"compressed", SelectionBlockText(0, 10, 2, 1, DeltaBytes({{9, 1.0f}, {0, 0.5f}}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        KVX_Selection first(0, 0);
        ReadSelection(first, c.Text);
        // A selection that was read starts out parked. The empty one has nothing to park.
        EXPECT_EQ(first.IsParked(), first.GetVCount() > 0);
        const std::string written = SavedSelection(first);
        // Saving needs the weights, but afterwards the selection has to be parked as before, and a
        // second save has to give the same text.
        EXPECT_EQ(first.IsParked(), first.GetVCount() > 0);
        EXPECT_EQ(SavedSelection(first), written);

        KVX_Selection second(0, 0);
        ReadSelection(second, written);
        // The two selections have different IDs, so the lines with IDs are taken out before
        // comparing.
        EXPECT_EQ(WithoutIDLines(SavedSelection(second)), WithoutIDLines(written));
        EXPECT_TRUE(g_selectionWarnings.empty()) << g_selectionWarnings.front();
    }
    // A compressed selection nobody touched is written as its delta list.
    KVX_Selection compressed(0, 0);
    // Case 3 is the compressed block. Nothing reads a weight between loading and saving, because
    // that would expand it.
    ReadSelection(compressed, cases[3].Text);
    const std::string text = SavedSelection(compressed);
    EXPECT_NE(text.find("\tCompressed\t1\n"), std::string::npos);
    // Two deltas are 16 bytes. Base64 turns every three bytes, or a remainder, into four
    // characters, so six groups make 24. Ten full weights would have made 56.
    EXPECT_NE(text.find("\t\tSize\t24\n"), std::string::npos) << text; // 16 bytes
}

TEST_F(SelectionTest, KeysTakeEffectOnlyWithDataThatFitsThem)
{
    // A second "vcount" after the data has no data of its own.
    KVX_Selection selection(0, 0);
    std::string text = SelectionBlockText(1, 2, 0, 0, WeightBytes({1.0f, 0.5f}));
    // Inserts the two keys before the closing brace and so after the data. The late count of 7
    // must not resize the selection, while "Collapsed" needs no data and does take effect.
    text.insert(text.rfind('}'), "\tvcount\t7\n\tCollapsed\t0\n");
    ReadSelection(selection, text);
    EXPECT_FALSE(selection.IsCollapsed()); // read back as the writer saves it
    EXPECT_EQ(selection.GetVCount(), 2);
    EXPECT_EQ(selection.GetSelectionType(), 1);
    EXPECT_EQ(WeightsOf(selection), (std::vector<float>{1.0f, 0.5f}));

    // Handed a "data" key outside a block read, the data must fit the selection as it is.
    for (const size_t bytes : {8u, 4u}) {
        KVX_Selection direct(2, 0);
        const std::vector<uint8_t> data = WeightBytes({0.25f, 1.0f});
        FilePtr f = StreamWith(Written([&](std::FILE* out) { WriteBase64Block(out, data.data(), int64_t(bytes), "data"); }));
        // True says that the key was recognised, which holds for the refused data too.
        EXPECT_TRUE(direct.LoadFromStream_Text_ConsiderCommand(f.get(), "data", ""));
        if (bytes == 8) EXPECT_EQ(WeightsOf(direct), (std::vector<float>{0.25f, 1.0f}));
        else ExpectEmptyFull(direct);
    }
    // The single warning comes from the round with four bytes.
    ASSERT_EQ(g_selectionWarnings.size(), 1u);
    EXPECT_NE(g_selectionWarnings[0].find("\"data\" holds 4 bytes where \"vcount\" 2 needs 8"), std::string::npos);
}

namespace {

// One damaged file and how its refusal must read. The reason is matched as part of the message, so
// the surrounding wording is free to change.
struct BadSelectionFile {
    const char* File;
    const char* Reason; // in the warning
    int Line;           // of the key the warning names
    bool Throws;        // the Base64 reader's own error goes on to the file's reader
};

// The large counts check the arithmetic: 2^30 weights of four bytes and 2^29 deltas of eight both
// come to 2^32 bytes, which wraps to 0 in 32 bits and would then match the empty data. The count
// 2147483648 is one more than a signed 32-bit integer holds.
const BadSelectionFile BadSelectionCorpus[] = {
    {"selection_vcount_2p30_empty_data.txt", "\"data\" holds 0 bytes where \"vcount\" 1073741824 needs 4294967296", 10, false},
    {"selection_deltacount_2p29_empty_data.txt", "\"data\" holds 0 bytes where \"DeltaCount\" 536870912", 10, false},
    {"selection_delta_index_past_end.txt", "delta 1 names element 7 of 3", 10, false},
    {"selection_delta_index_negative.txt", "delta 0 names element -1 of 3", 10, false},
    {"selection_compressed_data_short.txt", "\"data\" holds 8 bytes where \"DeltaCount\" 2 needs 16", 10, false},
    {"selection_compressed_no_data.txt", "no \"data\" block", 10, false},
    {"selection_weight_nan.txt", "weight 1 is not a number", 10, false},
    {"selection_delta_weight_inf.txt", "delta 0 has a weight that is not a number", 10, false},
    {"selection_type_2.txt", "\"SelectionType\" 2 is neither 0 nor 1", 6, false},
    {"selection_vcount_negative.txt", "\"vcount\" -3 is not a count", 7, false},
    {"selection_vcount_junk.txt", "\"vcount\" 3x is not a count", 7, false},
    {"selection_vcount_2p31.txt", "\"vcount\" 2147483648 is not a count", 7, false},
    {"selection_data_11_bytes.txt", "\"data\" holds 11 bytes where \"vcount\" 3 needs 12", 10, false},
    {"selection_data_bad_char.txt", "Invalid data in file", 13, true},
};

} // namespace

TEST_F(SelectionTest, EveryBadSelectionBlockIsRefusedWithAWarningAndLeavesAnEmptyFullSelection)
{
    for (const BadSelectionFile& bad : BadSelectionCorpus) {
        SCOPED_TRACE(bad.File);
        g_selectionWarnings.clear();
        const std::string path = badfiles::BadFilePath(bad.File);
        ASSERT_TRUE(std::filesystem::exists(path)) << path;

        // Starts with four elements and a weight, so the check for emptiness also proves that a
        // refusal discards what was there before.
        KVX_Selection selection(4, 0);
        selection.SetVSelect(1, 1.0f);
        bool threw = false;
        try {
            FilePtr f(std::fopen(path.c_str(), "rb"));
            EXPECT_TRUE(selection.LoadFromStream_Text(f.get()));
        } catch (const std::logic_error& e) {
            threw = true;
            EXPECT_NE(std::string(e.what()).find(bad.Reason), std::string::npos) << e.what();
        }
        // Compared in both directions: the bad character has to throw, and the other files must
        // not.
        EXPECT_EQ(threw, bad.Throws);
        ExpectEmptyFull(selection);
        EXPECT_EQ(selection.GetVSelect(0), 0.0f); // an empty selection reads 0, never a fatal error
        // A refused selection stays usable. Resizing it gives zeros, with nothing left over from
        // the file or from the weight set above.
        selection.SetVCount(3);
        EXPECT_EQ(WeightsOf(selection), std::vector<float>(3, 0.0f));

        ASSERT_EQ(g_selectionWarnings.size(), 1u);
        const std::string& warning = g_selectionWarnings[0];
        EXPECT_NE(warning.find(bad.Reason), std::string::npos) << warning;
        EXPECT_NE(warning.find(path), std::string::npos) << warning;
        EXPECT_NE(warning.find(", line " + std::to_string(bad.Line) + " "), std::string::npos) << warning;
    }
}

TEST_F(SelectionTest, RefusalsLaterInOneFileNameTheirOwnLines)
{
    // Two bad blocks of 13 lines each, read one after the other from one stream.
    const std::string bad = SelectionBlockText(0, 3, 0, 0, WeightBytes({1.0f}));
    ASSERT_EQ(std::count(bad.begin(), bad.end(), '\n'), 13);
    FilePtr f = StreamWith(bad + bad);
    for (int block = 0; block < 2; ++block) {
        KVX_Selection selection(0, 0);
        EXPECT_TRUE(selection.LoadFromStream_Text(f.get()));
        ExpectEmptyFull(selection);
    }
    ASSERT_EQ(g_selectionWarnings.size(), 2u);
    EXPECT_NE(g_selectionWarnings[0].find(", line 8 "), std::string::npos) << g_selectionWarnings[0];
    EXPECT_NE(g_selectionWarnings[1].find(", line 21 "), std::string::npos) << g_selectionWarnings[1];
}

// ==== the live selection of a mesh ====

namespace {

// Two quads over six vertices; vertex 5 and polygon 1 are hidden, vertex 4 is locked.
void MakeSelectionMesh(TWEMPolyMesh& mesh)
{
    ASSERT_TRUE(mesh.Create(6, 0, 0, 2));
    for (int p = 0; p < 2; ++p) {
        TWEMPolygon& polygon = mesh.GetPolygon(p);
        ASSERT_TRUE(polygon.SetCornerCount(4));
        const int32_t corners[2][4] = {{0, 1, 4, 3}, {1, 2, 5, 4}};
        for (int c = 0; c < 4; ++c) polygon.Corners[c] = {corners[p][c], -1};
    }
    // The flags are set through the vertex records, so there has to be one for each vertex before
    // they are indexed.
    ASSERT_EQ(mesh.GetVertexRecordCount(), 6);
    mesh.GetVertexRecords()[5].Flags |= VertexHidden;
    mesh.GetVertexRecords()[4].Flags |= VertexLocked;
    mesh.GetPolygonFlags()[1] |= PolygonHidden;
}

// Returns a copy, which later edits of the mesh do not alter.
std::vector<float> LiveWeights(TWEMPolyMesh& mesh)
{
    const float* w = mesh.GetSelectionWeights().GetData();
    return std::vector<float>(w, w + mesh.GetVCount());
}

} // namespace

TEST_F(SelectionTest, StoringAndApplyingFollowTheModeAndSkipHiddenAndLockedElements)
{
    KVX_Mesh mesh;
    MakeSelectionMesh(mesh);
    float* live = mesh.GetSelectionWeights().GetData();
    const float start[6] = {0.5f, 1.0f, 0.0f, 0.25f, 0.75f, 1.0f};
    std::copy(start, start + 6, live);
    mesh.GetPolygon(0).Selection = 0.5f;
    mesh.GetPolygon(1).Selection = 1.0f;

    // Both start without elements. Storing sizes them to the mesh, six weights and two polygon
    // values, and sets the type to match the requested mode.
    KVX_Selection vertices(0, mesh.GetID()), polygons(0, mesh.GetID());
    mesh.CopySelectionTo(vertices, 0);
    mesh.CopySelectionTo(polygons, 1);
    // Storing takes hidden and locked elements along; they are skipped when a selection is
    // applied.
    EXPECT_EQ(WeightsOf(vertices), std::vector<float>(start, start + 6));
    EXPECT_EQ(WeightsOf(polygons), (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(polygons.GetSelectionType(), 1);

    // Replace: every usable vertex takes the stored weight as stored, unclamped.
    for (int v = 0; v < 6; ++v) vertices.SetVSelect(v, 1.5f);
    // The return value is the mode that was applied, 0 for vertices and 1 for polygons further
    // down.
    EXPECT_EQ(ApplySelectionToMesh(mesh, vertices, false), 0);
    EXPECT_TRUE(vertices.IsParked());
    // The locked vertex 4 and the hidden vertex 5 keep 0.75 and 1.0.
    EXPECT_EQ(LiveWeights(mesh), (std::vector<float>{1.5f, 1.5f, 1.5f, 1.5f, 0.75f, 1.0f}));
    // Add: clamped to [0, 1].
    std::copy(start, start + 6, live);
    for (int v = 0; v < 6; ++v) vertices.SetVSelect(v, 0.5f);
    ApplySelectionToMesh(mesh, vertices, true);
    // Vertex 1 would reach 1.5 and is held at 1, and vertex 3 goes from 0.25 to 0.75. The last two
    // are protected and stay as they were.
    EXPECT_EQ(LiveWeights(mesh), (std::vector<float>{1.0f, 1.0f, 0.5f, 0.75f, 0.75f, 1.0f}));

    polygons.SetVSelect(0, 2.0f);
    polygons.SetVSelect(1, 0.0f);
    EXPECT_EQ(ApplySelectionToMesh(mesh, polygons, false), 1);
    EXPECT_EQ(mesh.GetPolygon(0).Selection, 1.0f); // clamped
    EXPECT_EQ(mesh.GetPolygon(1).Selection, 1.0f); // hidden: kept

    // A selection of another count is resized to the mesh and stays so.
    KVX_Selection shorter(2, mesh.GetID());
    shorter.SetVSelect(0, 0.0f);
    // Resizing from two weights to six pads with zeros, so vertices 2 and 3 are cleared as well,
    // although the selection never had a weight for them.
    ApplySelectionToMesh(mesh, shorter, false);
    EXPECT_EQ(shorter.GetVCount(), 6);
    EXPECT_EQ(LiveWeights(mesh), (std::vector<float>{0, 0, 0, 0, 0.75f, 1.0f}));
}

TEST_F(SelectionTest, TheWeldMapCopiesMastersAndRefusesAnotherCount)
{
    KVX_Mesh mesh;
    MakeSelectionMesh(mesh);
    KVX_Selection selection(6, mesh.GetID());
    selection.SetVSelect(1, 1.0f);
    // Vertex 2 follows vertex 1, the only one with a weight, so a copied weight can have come from
    // nowhere else.
    mesh.GetVertexRecords()[2].WeldMaster = 1;
    mesh.ApplyWeldMapToSelection(selection); // not welded: nothing
    EXPECT_EQ(selection.GetVSelect(2), 0.0f);
    mesh.SetWelded(true);
    // The same call as before now takes effect, since the weld map is followed while the mesh is
    // marked as welded.
    mesh.ApplyWeldMapToSelection(selection);
    EXPECT_EQ(selection.GetVSelect(2), 1.0f);

    // Two polygon values cannot be indexed by six vertices, so the mismatch has to be reported and
    // not passed over.
    KVX_Selection polygons(2, mesh.GetID());
    try {
        mesh.ApplyWeldMapToSelection(polygons);
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Selection->GetVCount() != GetVCount()");
    }
}
