// The scene mesh's "mesh" block: the bytes it writes, what reads back, the loading steps
// after it, and the bad blocks it refuses or reads safely.
//
// Map of this file:
//   building blocks
//   writing
//   the round trip
//   key handler
//   after loading
//   the corpus of bad blocks
#include "scene/KVX_Mesh.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KeyedText.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_SymmetryCalculator.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_VertexWeightManager.h"
#include "tests/foundation/KeyedTextTestUtils.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace mesh_block_test {

// Global because the warning callback captures nothing and so cannot reach a fixture member. It
// outlives each test, so SetUp empties it, and loops over several cases clear it again before each
// case.
std::vector<std::string> Warnings;

// Tests in this fixture see two separate outlets: warnings arrive in Warnings through the
// callback, while refusals of a whole block arrive as message boxes in the engine's host log.
// Engine is a member, so it is constructed before SetUp runs and destroyed after TearDown.
class MeshBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The block depth is state shared by the text readers and writers. A load that ends in an
        // exception may leave it above zero, so no test relies on what the last one left.
        SetTextBlockDepth(0);
        Warnings.clear();
        WEMSystem().SetWarningCallback([](const char* text) { Warnings.push_back(text); });
        VirtualMemoryInit();
        // Drops whatever was logged while Engine was being constructed, so that Errors() holds
        // just what the test itself caused.
        Engine.Host.ClearLog();
    }
    void TearDown() override
    {
        // Ends the recording before the fixture goes, so that later warnings no longer land in
        // Warnings.
        WEMSystem().SetWarningCallback(nullptr);
        VirtualMemoryShutdown();
    }

    // Copies the texts of the logged message boxes in the order they were raised. An empty result
    // means that no refusal was shown since the last ClearLog.
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> texts;
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes) texts.push_back(box.Text);
        return texts;
    }

    TestEngine Engine;
};

// ==== building blocks ====

std::string Saved(KVX_Mesh& mesh)
{
    // The depth is set to zero inside the callback, directly before the save, so the block starts
    // unindented with "mesh" and its keys carry one tab. The tests search for text with exactly
    // that indentation.
    return Written([&](std::FILE* f) {
        SetTextBlockDepth(0);
        mesh.SaveToStream_Text(f, true);
    });
}

bool Load(KVX_Mesh& mesh, const std::string& text)
{
    // Runs the reading step alone and returns whether the block was accepted. RebuildAfterLoad and
    // FinishLoad are left to the caller, in that order, so that a test can look at the mesh
    // between the steps.
    FilePtr f = StreamWith(text);
    SetTextBlockDepth(0);
    return mesh.LoadFromStream_Text(f.get());
}

// A Base64 data block one level inside the mesh block.
std::string Data(const char* name, const std::vector<uint8_t>& bytes)
{
    return Written([&](std::FILE* f) {
        // Depth 1 gives the block's name its single leading tab, which matches what a saved mesh
        // holds. The depth goes back to zero afterwards, since the next writer would otherwise
        // start indented.
        SetTextBlockDepth(1);
        WriteBase64Block(f, bytes.data(), int64_t(bytes.size()), name);
        SetTextBlockDepth(0);
    });
}

void Put32(std::vector<uint8_t>& out, uint32_t u)
{
    // Shifting writes the lowest byte first whatever the byte order of the host: 0x80000001
    // becomes 01 00 00 80.
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(u >> (8 * k)));
}

std::vector<uint8_t> Int32s(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> out;
    // The cast to unsigned keeps the two's complement bits, so -5 is stored as FB FF FF FF. This
    // is how tests put negative indices into data blocks.
    for (int32_t v : values) Put32(out, uint32_t(v));
    return out;
}

std::vector<uint8_t> Floats(std::initializer_list<float> values)
{
    std::vector<uint8_t> out;
    for (float v : values) {
        uint32_t u;
        // Copies the bit pattern rather than converting the number, so NaN survives and 1.0f
        // becomes 00 00 80 3F.
        std::memcpy(&u, &v, 4);
        Put32(out, u);
    }
    return out;
}

// One polygon record in the narrow (16-bit header) or wide layout.
std::vector<uint8_t> Record(int32_t material, int32_t group, const std::vector<std::pair<int32_t, int32_t>>& corners,
                            bool wide)
{
    // Three header fields, then a vertex and a texture vertex of 32 bits for each corner. Only the
    // header differs between the layouts: a triangle takes 6 + 3 * 8 = 30 bytes in the narrow one
    // and 12 + 3 * 8 = 36 in the wide one.
    std::vector<uint8_t> out;
    for (int32_t field : {material, group, int32_t(corners.size())}) {
        if (wide) {
            Put32(out, uint32_t(field));
        } else {
            // Keeps the low 16 bits of the field, low byte first. -1 becomes FF FF, while a value
            // beyond 16 bits loses its upper part and needs the wide layout.
            out.push_back(uint8_t(field));
            out.push_back(uint8_t(uint32_t(field) >> 8));
        }
    }
    for (const auto& [v, t] : corners) {
        Put32(out, uint32_t(v));
        Put32(out, uint32_t(t));
    }
    return out;
}

// Valid for a mesh with three vertices and three texture vertices; each corner uses the same index
// for both.
const std::vector<std::pair<int32_t, int32_t>> TriangleCorners = {{0, 0}, {1, 1}, {2, 2}};

// A triangle block with the given polygon data, display-group data and extra keys.
std::string TriangleBlock(const std::string& polygons, const std::string& extra = "")
{
    // The order matters to callers. The counts come first because the length of a data block is
    // checked against them when it is read. extra follows the counts, so a weld map may go there.
    // Whatever is passed as polygons is read before the block's own PolygonLayerFlags, which gives
    // the one polygon the word 9.
    return "mesh\t\n{\n\tvcount\t3\n\tvtcount\t3\n\tpcount\t1\n" + extra +
           Data("vertices", Floats({0, 0, 0, 1, 0, 0, 0, 1, 0})) + Data("tvertices", Floats({0, 0, 1, 0, 0, 1})) +
           polygons + Data("PolygonLayerFlags", Int32s({9})) + "}\n";
}

// The bytes of the Base64 block name in a written mesh block.
std::vector<uint8_t> DataOf(const std::string& text, const std::string& name)
{
    // The tab on each side makes the match exact: a search for "vertices" does not stop at
    // "tvertices". The first match counts, and an absent block gives the same empty result as a
    // block without data.
    const size_t at = text.find("\t" + name + "\t\n");
    if (at == std::string::npos) return {};
    FilePtr f = StreamWith(text.substr(at));
    int64_t size = 0;
    // The reader hands over a buffer that must be released with the matching deleter, so it is
    // held in a unique_ptr while its bytes are copied out.
    std::unique_ptr<uint8_t, MemFreeDeleter> data(ReadBase64Block(f.get(), size));
    return std::vector<uint8_t>(data.get(), data.get() + size);
}

// Two unit squares side by side that share no vertex: 1 and 4, 2 and 7 lie on one
// another. Texture vertex i belongs to vertex i.
void MakeSplitSquares(KVX_Mesh& mesh)
{
    // A failed ASSERT in a helper returns from the helper alone; the calling test goes on with a
    // half-built mesh.
    ASSERT_TRUE(mesh.Create(8, 8, 8, 2));
    const float positions[24] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0};
    ASSERT_TRUE(mesh.SetBasePositions(positions, 8));
    const float uv[16] = {0, 0, .5f, 0, .5f, 1, 0, 1, .5f, 0, 1, 0, 1, 1, .5f, 1};
    ASSERT_TRUE(mesh.SetTextureVertices(uv, 8));
    for (int p = 0; p < 2; ++p) {
        TWEMPolygon& polygon = mesh.GetPolygon(p);
        ASSERT_TRUE(polygon.SetCornerCount(4));
        // Polygon 0 takes corners 0 to 3 and polygon 1 takes 4 to 7, so the squares touch in space
        // but have no index in common until they are welded.
        for (int c = 0; c < 4; ++c) polygon.Corners[c] = {4 * p + c, 4 * p + c};
    }
}

// Everything the block holds: a weld, two materials (one with a channel of its own), two
// groups, display-group words, flags, placement, a full and a compressed morph and a
// selection.
void MakeRichMesh(KVX_Mesh& mesh)
{
    MakeSplitSquares(mesh);
    // The tolerance is far below the unit spacing of the squares, so just the coincident pairs
    // join: 4 follows 1 and 7 follows 2.
    mesh.WeldVertices(1e-4f, false);
    ASSERT_TRUE(mesh.IsWelded());

    auto* skin = new TWEMMaterial;
    skin->SetName("%s", "Skin");
    // The qualified call picks the base class's SetName. The name given here is the one the block
    // writes on its Name line and GetName returns after loading.
    skin->TWEMThingy::SetName("%s", "Skin:front");
    skin->GetChannel("Color")->Strength = 0.75f;
    skin->GetChannel("Color")->SetMapFileName("skin.png");
    auto* sheen = new TWEMMaterialChannel;
    sheen->SetName("%s", "Sheen");
    sheen->Color[1] = 0.25f;
    skin->AddChannel(sheen);
    auto* eyes = new TWEMMaterial;
    eyes->SetName("%s", "Eyes");
    mesh.GetMaterialList().AddMember(skin);
    mesh.GetMaterialList().AddMember(eyes);
    for (const char* name : {"head", "body"}) {
        auto* group = new TWEMGroup2;
        group->SetName("%s", name);
        mesh.GetGroupList().AddMember(group);
    }
    // Materials and groups are assigned crosswise, polygon 0 to material 0 and group 1, polygon 1
    // to material 1 and group 0. A reader that swapped the two fields would be noticed.
    mesh.GetPolygon(0).MaterialIndex = 0;
    mesh.GetPolygon(1).MaterialIndex = 1;
    mesh.GetPolygon(0).GroupIndex = 1;
    mesh.GetPolygon(1).GroupIndex = 0;
    mesh.GetPolygon(0).DisplayGroups = 0x5;
    // The highest bit is set to show that the word survives as a full unsigned 32-bit value.
    mesh.GetPolygon(1).DisplayGroups = 0x80000001u;

    // These flags are the opposite of their defaults, so a value that was lost on the way would
    // show up after loading.
    mesh.ForceColorTextureDisplay = true;
    mesh.CanDrawSelection = false;
    mesh.MapsEdited = true;
    mesh.SymmetryAxis = 1;
    mesh.SymmetryOffset = 0.25f;
    // The numbers used in this mesh are sums of powers of two and print exactly with eight
    // decimals. Text and float therefore agree in both directions, and the round trip can be
    // compared byte for byte.
    const float position[3] = {1, -2, 3.5f};
    std::memcpy(mesh.Position, position, sizeof position);
    mesh.Scale[2] = 2;
    mesh.Rotation.m[1] = 0.5f;

    KVX_Morph* smile = mesh.CreateMorph(mesh.GetMorphTree());
    smile->SetName("%s", "Smile");
    // The full form holds an offset for each of the eight vertices, here 0, 0.125 and so on up to
    // 0.875 in the second component.
    for (int i = 0; i < 8; ++i) smile->GetVertex(i)[1] = 0.125f * float(i);
    smile->Strength = 0.5f;
    KVX_Morph* blink = mesh.CreateMorph(mesh.GetMorphTree());
    blink->SetName("%s", "Blink");
    // The compressed form stores a list of deltas, each with its own vertex index. The single one
    // moves vertex 3 by 0.5, and the other seven vertices take no space.
    blink->AllocateDeltas(1);
    *blink->GetDelta(0) = {3, {0, 0.5f, 0}};
    // The selection is sized for the mesh's eight vertices and tied to the mesh by its ID.
    auto* selection = new KVX_Selection(8, mesh.GetID());
    selection->SetName("%s", "Left");
    selection->SetVSelect(2, 0.5f);
    mesh.GetSelectionTree()->AddMember(selection);
}

// ==== writing ====

TEST_F(MeshBlockTest, ATriangleWritesItsKeysInOrderAndThirtyBytesOfPolygonData)
{
    // Pins the exact text of a nearly default mesh, so a change in key order, number format or
    // record layout fails here first.
    KVX_Mesh mesh;
    ASSERT_TRUE(mesh.Create(3, 3, 3, 1));
    ASSERT_TRUE(mesh.GetPolygon(0).SetCornerCount(3));
    for (int c = 0; c < 3; ++c) mesh.GetPolygon(0).Corners[c] = {c, c};
    mesh.GetPolygon(0).MaterialIndex = 0;
    mesh.GetPolygon(0).GroupIndex = 0;
    const std::string text = Saved(mesh);

    std::string rotation = "\tTransform_RotationMatrix\t";
    // Indices 0, 5, 10 and 15 are the diagonal of the 4 by 4 identity matrix. Each number is
    // followed by a space, the last one too, so the written line ends in a space.
    for (int i = 0; i < 16; ++i) rotation += i % 5 == 0 ? "1.00000000 " : "0.00000000 ";
    EXPECT_EQ(text.substr(0, text.find("\tvertices\t")),
              "mesh\t\n{\n\tTransform_Pos\t0.00000000 0.00000000 0.00000000\n"
              "\tTransform_Scale\t1.00000000 1.00000000 1.00000000\n" +
                  rotation +
                  "\n\tvcount\t3\n\tvtcount\t3\n\tpcount\t1\n\tSymmetryAxis\t0\n\tSymmetryOffset\t0.00000000\n"
                  "\tmcount\t0\n\tMapsEdited\t0\n\tWelded\t0\n");
    // Material 0, group 0 and corner count 3 take two bytes each, then come the pairs 0/0, 1/1 and
    // 2/2 with four bytes per index: 6 + 24 = 30.
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                           0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(DataOf(text, "polygons"), expected);
    // Three positions of three floats make 36 bytes, three texture vertices of two floats make 24,
    // and one polygon has one display-group word of 4.
    EXPECT_EQ(DataOf(text, "vertices").size(), 36u);
    EXPECT_EQ(DataOf(text, "tvertices").size(), 24u);
    EXPECT_EQ(DataOf(text, "PolygonLayerFlags").size(), 4u);
    // The order of the rest: data blocks, then the two trees.
    const size_t order[] = {text.find("\tvertices\t"), text.find("\ttvertices\t"), text.find("\tpolygons\t"),
                            text.find("\tPolygonLayerFlags\t"), text.find("\tmorphs\t"), text.find("\tselections\t")};
    for (size_t i = 1; i < std::size(order); ++i) EXPECT_LT(order[i - 1], order[i]) << i;
    // What is left out is also part of the format: an unwelded mesh has no weld map, and these two
    // flags are written when they differ from their defaults.
    EXPECT_EQ(text.find("weldmap"), std::string::npos);
    EXPECT_EQ(text.find("CanDrawSelection"), std::string::npos);
    EXPECT_EQ(text.find("ForceColorTextureDisplay"), std::string::npos);
}

TEST_F(MeshBlockTest, AWeldedMeshWritesWeldedAndItsWeldMap)
{
    KVX_Mesh mesh;
    MakeSplitSquares(mesh);
    mesh.WeldVertices(1e-4f, false);
    const std::string text = Saved(mesh);
    EXPECT_NE(text.find("\tWelded\t1\n\tweldmap\t\n"), std::string::npos);
    // Entry i names the vertex that vertex i is welded to. Vertices 4 and 7 name 1 and 2, the
    // lower index of each pair, and the others name themselves.
    EXPECT_EQ(DataOf(text, "weldmap"), Int32s({0, 1, 2, 3, 1, 5, 6, 2}));
}

// ==== the round trip ====

TEST_F(MeshBlockTest, WriteReadWriteGivesTheSameBytesAndAWeldedFigureKeepsItsSeamsClosed)
{
    KVX_Mesh mesh;
    MakeRichMesh(mesh);
    const std::string first = Saved(mesh);
    // Comparing two saves alone would also pass if writer and reader both dropped something. These
    // fragments prove first that each kind of content really is in the text.
    for (const char* key : {"\tForceColorTextureDisplay\t1\n\tCanDrawSelection\t0\n\tTransform_Pos\t",
                            "\tSymmetryAxis\t1\n\tSymmetryOffset\t0.25000000\n\tmcount\t2\n\tMapsEdited\t1\n"
                            "\tWelded\t1\n\tweldmap\t\n",
                            "\tmaterial\t\n\t{\n\t\tName\tSkin:front\n", "\t\tchannel\tSheen\n", "\tpolygroup\t\n",
                            "\t\tmorph\tBlink\n", "\t\tselection\tLeft\n"})
        EXPECT_NE(first.find(key), std::string::npos) << key;

    KVX_Mesh back;
    ASSERT_TRUE(Load(back, first));
    back.RebuildAfterLoad();
    back.FinishLoad();
    // ID lines are removed from both sides, so the comparison does not depend on the IDs of the
    // two meshes.
    EXPECT_EQ(WithoutIDLines(Saved(back)), WithoutIDLines(first));
    EXPECT_TRUE(Warnings.empty()) << Warnings[0];
    EXPECT_TRUE(Errors().empty());

    // The flags that were once written and never read.
    EXPECT_TRUE(back.ForceColorTextureDisplay);
    EXPECT_FALSE(back.CanDrawSelection);
    EXPECT_TRUE(back.MapsEdited);
    // The weld is in force: the corners on 4 and 7 resolve to 1 and 2, so the two squares
    // share an edge instead of showing a seam.
    ASSERT_TRUE(back.IsWelded());
    EXPECT_EQ(back.GetPolygonVertex(1, 0), 1);
    EXPECT_EQ(back.GetPolygonVertex(1, 3), 2);
    // The weld leaves the stored corners alone: GetPolygonStoredVertex still gives 4 where
    // GetPolygonVertex resolves it to 1. A save can therefore write the original indices next to
    // the weld map.
    EXPECT_EQ(back.GetPolygonStoredVertex(1, 0), 4);
    const TWEMEdge* shared = back.FindEdge(1, 2);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->Polygons[1], 1);
    // Two separate squares have eight edges; the welded border counts once, which leaves seven.
    EXPECT_EQ(back.GetEdgeCount(), 7);

    EXPECT_EQ(back.GetPolygon(1).DisplayGroups, 0x80000001u);
    EXPECT_EQ(back.GetPolygon(0).GroupIndex, 1);
    EXPECT_STREQ(back.GetMaterial(0)->GetName(), "Skin:front");
    EXPECT_EQ(back.GetMaterial(0)->GetChannel("Color")->Strength, 0.75f);
    EXPECT_EQ(back.GetMaterial(0)->GetChannel("Color")->GetMapFileName(), "skin.png");
    ASSERT_NE(back.GetMaterial(0)->GetChannel("Sheen"), nullptr);
    EXPECT_EQ(back.GetMaterial(0)->GetChannel("Sheen")->Color[1], 0.25f);
    EXPECT_EQ(back.Position[2], 3.5f);
    EXPECT_EQ(back.Rotation.m[1], 0.5f);
    std::deque<KVX_Morph*> morphs;
    back.CollectMorphs(morphs);
    // The morph a new mesh starts with comes first, then Smile and Blink. A fourth would mean that
    // the loaded tree was added to the default morph instead of replacing it.
    ASSERT_EQ(morphs.size(), 3u);
    EXPECT_TRUE(morphs[2]->IsCompressed());
}

// What was selected when the project was saved comes back with it, in the selection mode it
// was made in; a mesh with nothing selected writes no selection.
TEST_F(MeshBlockTest, TheLiveSelectionComesBackInItsMode)
{
    struct Case {
        int Mode;
        // Eight entries in vertex mode and two in polygon mode, matching the split squares.
        std::vector<float> Weights; // per vertex or per polygon
    };
    const Case cases[] = {
        {KVX_Selection::VertexSelection, {1, 0.5f, 0, 0, 0, 0, 0.25f, 0}},
        {KVX_Selection::PolygonSelection, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        Warnings.clear();
        // The mode belongs to the application, not the mesh. It has to be set before the selection
        // is made and saved, as the block records the mode together with the weights.
        Engine.App->SelectionMode = c.Mode;
        KVX_Mesh mesh;
        MakeSplitSquares(mesh);
        mesh.RebuildAfterLoad();
        EXPECT_EQ(Saved(mesh).find("LiveSelection"), std::string::npos) << "nothing is selected";
        if (c.Mode == KVX_Selection::VertexSelection)
            std::copy(c.Weights.begin(), c.Weights.end(), mesh.GetSelectionWeights().GetData());
        else
            for (int p = 0; p < 2; ++p) mesh.GetPolygon(p).Selection = c.Weights[size_t(p)];
        // The weights were written straight into the mesh's data, so the mesh has to be told of
        // the change before it is saved.
        mesh.SelectionChanged(true);
        const std::string text = Saved(mesh);
        ASSERT_NE(text.find("\tLiveSelection\t\n"), std::string::npos);

        // Switches the application to the other mode, so the later check passes only if loading
        // sets it back. The subtraction relies on the two modes being numbered 0 and 1.
        Engine.App->SelectionMode = 1 - c.Mode;
        KVX_Mesh back;
        ASSERT_TRUE(Load(back, text));
        // At this point the selection has been read but not yet applied to the mesh. Saving
        // between the two steps must not lose it.
        EXPECT_EQ(WithoutIDLines(Saved(back)), WithoutIDLines(text)) << "read and not applied, it writes back alike";
        back.RebuildAfterLoad();
        back.FinishLoad();
        EXPECT_EQ(Engine.App->SelectionMode, c.Mode) << "the file's mode leads again";
        std::vector<float> read;
        if (c.Mode == KVX_Selection::VertexSelection) {
            const float* w = back.GetSelectionWeights().GetData();
            read.assign(w, w + back.GetVCount());
        } else {
            for (int p = 0; p < back.GetPCount(); ++p) read.push_back(back.GetPolygon(p).Selection);
        }
        EXPECT_EQ(read, c.Weights);
        EXPECT_TRUE(Warnings.empty()) << Warnings[0];
    }
}

// Live selection data that does not fit the mesh is left out with a warning; the mesh reads.
TEST_F(MeshBlockTest, ALiveSelectionThatDoesNotFitIsIgnoredWithAWarning)
{
    // The data is a type word, a count and one float per element. Type 0 with three vertices takes
    // 8 + 3 * 4 = 20 bytes; type 1 with the single polygon takes 8 + 4 = 12.
    std::vector<uint8_t> fits = Int32s({0, 3});
    for (uint8_t b : Floats({1, 0, 0})) fits.push_back(b);
    // Has the right length, so it is read without a warning, but its values are corrected on the
    // way: NaN becomes 0, 2 becomes 1 and -1 becomes 0.
    std::vector<uint8_t> nan = Int32s({0, 3});
    for (uint8_t b : Floats({std::nanf(""), 2, -1})) nan.push_back(b);
    const struct {
        std::vector<uint8_t> Bytes;
        const char* Warning; // null: read
    } cases[] = {
        {fits, nullptr},
        {Int32s({0}), "holds 4 bytes"},
        {Int32s({2, 3, 0, 0, 0}), "is of type 2"},
        {Int32s({0, 4, 0, 0, 0, 0}), "where the mesh's 3 vertices need 20"},
        {Int32s({1, 3, 0, 0, 0}), "where the mesh's 1 polygons need 12"},
        {nan, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Warning ? c.Warning : "read");
        Warnings.clear();
        // Starts in polygon mode while the readable cases hold a vertex selection. An applied
        // block must change the mode, and an ignored one must leave it alone.
        Engine.App->SelectionMode = KVX_Selection::PolygonSelection;
        KVX_Mesh mesh;
        ASSERT_TRUE(Load(mesh, TriangleBlock(Data("polygons", Record(0, 0, TriangleCorners, false)) +
                                             Data("LiveSelection", c.Bytes))));
        mesh.RebuildAfterLoad();
        mesh.FinishLoad();
        if (c.Warning) {
            ASSERT_EQ(Warnings.size(), 1u);
            EXPECT_NE(Warnings[0].find(c.Warning), std::string::npos) << Warnings[0];
            EXPECT_EQ(Engine.App->SelectionMode, KVX_Selection::PolygonSelection);
        } else {
            EXPECT_TRUE(Warnings.empty()) << Warnings[0];
            const float* w = mesh.GetSelectionWeights().GetData();
            const std::vector<float> expected =
                c.Bytes == fits ? std::vector<float>{1, 0, 0} : std::vector<float>{0, 1, 0};
            EXPECT_EQ(std::vector<float>(w, w + 3), expected) << "weights kept to 0..1, NaN as none";
            EXPECT_EQ(Engine.App->SelectionMode, KVX_Selection::VertexSelection);
        }
    }
}

TEST_F(MeshBlockTest, WidePolygonRecordsLoadLikeNarrowOnes)
{
    // The last corner has texture vertex -1. Unlike a negative vertex index, which refuses the
    // block, it is accepted and kept as it is.
    const std::vector<std::pair<int32_t, int32_t>> quad = {{0, 0}, {1, 1}, {2, 2}, {3, -1}};
    std::vector<uint8_t> narrow = Record(1, 0, TriangleCorners, false), wide = Record(1, 0, TriangleCorners, true);
    for (bool isWide : {false, true}) {
        // Both buffers get the same two polygons: the triangle with material 1 and group 0, then
        // the quad with material 0 and group 1. That gives 30 + 38 = 68 narrow bytes and 36 + 44 =
        // 80 wide ones.
        const std::vector<uint8_t> next = Record(0, 1, quad, isWide);
        (isWide ? wide : narrow).insert((isWide ? wide : narrow).end(), next.begin(), next.end());
    }
    const auto block = [](const std::string& polygons) {
        // The positions are all zero, since just their length matters here: 4 * 12 = 48 and 3 * 8
        // = 24 bytes. The two empty materials and two empty groups make the indices 0 and 1 valid;
        // without them they would be reset to -1.
        return "mesh\t\n{\n\tvcount\t4\n\tvtcount\t3\n\tpcount\t2\n" + Data("vertices", std::vector<uint8_t>(48)) +
               Data("tvertices", std::vector<uint8_t>(24)) + polygons +
               Data("PolygonLayerFlagsB", Int32s({3, 4})) +
               "\tmaterial\t\n\t{\n\t}\n\tmaterial\t\n\t{\n\t}\n\tpolygroup\t\n\t{\n\t}\n\tpolygroup\t\n\t{\n\t}\n}\n";
    };
    KVX_Mesh a, b;
    ASSERT_TRUE(Load(a, block(Data("polygons", narrow))));
    ASSERT_TRUE(Load(b, block(Data("POLYGONS_B", wide))));
    // Once loaded, nothing tells the layouts apart, so both meshes save the same text up to their
    // first material.
    EXPECT_EQ(Saved(a).substr(0, Saved(a).find("\tmaterial")), Saved(b).substr(0, Saved(b).find("\tmaterial")));
    ASSERT_EQ(b.GetPolygonCornerCount(1), 4);
    EXPECT_EQ(b.GetPolygonTVertex(1, 3), -1);
    EXPECT_EQ(b.GetPolygonMaterialIndex(0), 1);
    EXPECT_EQ(b.GetPolygon(1).GroupIndex, 1);
    EXPECT_EQ(b.GetPolygon(1).DisplayGroups, 4u);
}

// ==== key handler ====

TEST_F(MeshBlockTest, FlagsReadAsWrittenAndAbsentOnesKeepTheirDefaults)
{
    struct Case {
        const char* Keys;
        bool Force, CanDraw, MapsEdited;
    };
    // Any number other than zero reads as true, as the 7 shows. A key in the wrong case is passed
    // over without refusing the block, and the flag keeps its default.
    const Case cases[] = {
        {"", false, true, false},
        {"\tForceColorTextureDisplay\t7\n", true, true, false},
        {"\tCanDrawSelection\t0\n\tMapsEdited\t1\n", false, false, true},
        {"\tcandrawselection\t0\n\tmapsedited\t1\n", false, true, false}, // exact keys only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Keys);
        KVX_Mesh mesh;
        ASSERT_TRUE(Load(mesh, TriangleBlock(Data("polygons", Record(0, 0, TriangleCorners, false)), c.Keys)));
        EXPECT_EQ(mesh.ForceColorTextureDisplay, c.Force);
        EXPECT_EQ(mesh.CanDrawSelection, c.CanDraw);
        EXPECT_EQ(mesh.MapsEdited, c.MapsEdited);
    }
}

TEST_F(MeshBlockTest, PlacementValuesThatAreNotFiniteOrTooFewKeepTheOldOnes)
{
    struct Case {
        const char* Key;
        const char* Value;
        float Expected[3];
        bool Warned;
    };
    // Too few numbers are no error: "1 2" sets two components, and "3 x 4" stops at the x after
    // setting one. A value that is not finite rejects the whole line instead, so "1 nan 2" does
    // not even store the 1.
    const Case cases[] = {
        {"Transform_Pos", "1 2", {1, 2, 0}, false},
        {"Transform_Pos", "1 nan 2", {0, 0, 0}, true},
        {"Transform_Scale", "inf 3 3", {1, 1, 1}, true},
        {"Transform_Scale", "3 x 4", {3, 1, 1}, false},
        {"SymmetryOffset", "-inf", {0, 0, 0}, true},
        {"SymmetryOffset", "0.5", {0.5f, 0, 0}, false},
    };
    // The handler wants a stream, but these keys take everything from the value on their line, so
    // an empty one will do.
    FilePtr stream = StreamWith("");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Key) + " " + c.Value);
        Warnings.clear();
        KVX_Mesh mesh;
        // The result is true even where the value is rejected with a warning, because the key
        // itself was recognised.
        EXPECT_TRUE(mesh.LoadFromStream_Text_ConsiderCommand(stream.get(), c.Key, c.Value));
        const float* actual = std::strcmp(c.Key, "Transform_Pos") == 0     ? mesh.Position
                              : std::strcmp(c.Key, "Transform_Scale") == 0 ? mesh.Scale
                                                                            : &mesh.SymmetryOffset;
        // SymmetryOffset is a single float, so the other two expected numbers are padding and must
        // not be compared.
        const int n = std::strcmp(c.Key, "SymmetryOffset") == 0 ? 1 : 3;
        for (int i = 0; i < n; ++i) EXPECT_EQ(actual[i], c.Expected[i]) << i;
        EXPECT_EQ(Warnings.size(), c.Warned ? 1u : 0u);
    }

    KVX_Mesh mesh;
    std::string fifteen;
    for (int i = 0; i < 15; ++i) fifteen += "2 ";
    // The rotation is taken whole or not at all. With 15 numbers the handler returns false and the
    // matrix stays the identity; a sixteenth makes it replace all the elements.
    EXPECT_FALSE(mesh.LoadFromStream_Text_ConsiderCommand(stream.get(), "Transform_RotationMatrix", fifteen.c_str()));
    EXPECT_EQ(mesh.Rotation.m[1], 0.0f);
    EXPECT_TRUE(mesh.LoadFromStream_Text_ConsiderCommand(stream.get(), "Transform_RotationMatrix", (fifteen + "3").c_str()));
    EXPECT_EQ(mesh.Rotation.m[1], 2.0f);
    EXPECT_EQ(mesh.Rotation.m[15], 3.0f);
}

TEST_F(MeshBlockTest, WeldMastersOutsideTheMeshStandForTheirOwnVertex)
{
    KVX_Mesh mesh;
    // -5 lies below the range and 3 is one past the last vertex, so vertices 0 and 2 become their
    // own masters. The 0 given for vertex 1 is valid and stays.
    ASSERT_TRUE(Load(mesh, TriangleBlock(Data("polygons", Record(0, 0, TriangleCorners, false)),
                                         "\tWelded\t1\n" + Data("weldmap", Int32s({-5, 0, 3})))));
    ASSERT_TRUE(mesh.IsWelded());
    const TWEMVertexRecord* records = mesh.GetVertexRecords();
    EXPECT_EQ(records[0].WeldMaster, 0);
    EXPECT_EQ(records[1].WeldMaster, 0);
    EXPECT_EQ(records[2].WeldMaster, 2);
    EXPECT_TRUE(Warnings.empty());
}

TEST_F(MeshBlockTest, DataOfTheWrongLengthForWeldMapOrDisplayGroupsIsIgnoredWithAWarning)
{
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
    };
    // For one polygon and three vertices the right lengths are 4 and 12 bytes. The cases hold
    // none, 8 and 8, so both too short and too long are covered.
    const Case cases[] = {{"PolygonLayerFlags", {}}, {"PolygonLayerFlagsB", Int32s({1, 2})}, {"weldmap", Int32s({1, 1})}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Warnings.clear();
        KVX_Mesh mesh;
        // The second block of a kind is read after the good one and must change nothing.
        const std::string text =
            TriangleBlock(Data("polygons", Record(0, 0, TriangleCorners, false)) + Data(c.Name, c.Bytes));
        ASSERT_TRUE(Load(mesh, text));
        EXPECT_EQ(mesh.GetPolygon(0).DisplayGroups, 9u);
        // With the weld map ignored, each vertex is its own master.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(mesh.GetVertexRecords()[i].WeldMaster, i);
        ASSERT_EQ(Warnings.size(), 1u);
        EXPECT_NE(Warnings[0].find("it is ignored"), std::string::npos) << Warnings[0];
    }
}

TEST_F(MeshBlockTest, PolygonIndicesNamingNoMaterialOrGroupBecomeMinusOneWithAWarning)
{
    KVX_Mesh mesh;
    const std::string lists = "\tmaterial\t\n\t{\n\t}\n\tpolygroup\t\n\t{\n\t}\n\tpolygroup\t\n\t{\n\t}\n";
    // With one material and two groups, polygon 0 has a bad material (3), polygon 1 has no
    // material (-1) and a bad group (-7), and polygon 2 has a group one past the end (2).
    std::vector<uint8_t> records = Record(3, 1, TriangleCorners, false);
    for (const auto& more : {Record(-1, -7, TriangleCorners, false), Record(0, 2, TriangleCorners, false)})
        records.insert(records.end(), more.begin(), more.end());
    // The lists follow the polygon data, so the indices cannot be judged while the polygons are
    // being read; the check has to wait for the lists.
    const std::string text = "mesh\t\n{\n\tvcount\t3\n\tvtcount\t3\n\tpcount\t3\n" +
                             Data("vertices", std::vector<uint8_t>(36)) + Data("tvertices", std::vector<uint8_t>(24)) +
                             Data("polygons", records) + lists + "}\n";
    ASSERT_TRUE(Load(mesh, text));
    EXPECT_EQ(mesh.GetPolygon(0).MaterialIndex, -1);
    EXPECT_EQ(mesh.GetPolygon(0).GroupIndex, 1);
    EXPECT_EQ(mesh.GetPolygon(1).MaterialIndex, -1);
    EXPECT_EQ(mesh.GetPolygon(1).GroupIndex, -1);
    EXPECT_EQ(mesh.GetPolygon(2).MaterialIndex, 0);
    EXPECT_EQ(mesh.GetPolygon(2).GroupIndex, -1);
    // One warning per kind, with a count. The material count is 1, not 2, because -1 already means
    // no material and is not reported.
    ASSERT_EQ(Warnings.size(), 2u);
    EXPECT_NE(Warnings[0].find("1 polygons name none of its 1 materials"), std::string::npos) << Warnings[0];
    EXPECT_NE(Warnings[1].find("2 polygons name none of its 2 polygon groups"), std::string::npos) << Warnings[1];
}

TEST_F(MeshBlockTest, AMapBlockGivesTheMeshAMaterialMapWithANewImageMapOfTheScene)
{
    KVX_MapManager& maps = *Engine.Managers->MapManager;
    // The scene's map list may not be empty at the start, so the test checks for growth by one
    // rather than for a fixed size.
    const size_t before = maps.GetMaps().size();
    KVX_Mesh mesh;
    ASSERT_TRUE(Load(mesh, "mesh\t\n{\n\tvcount\t0\n\tvtcount\t0\n\tpcount\t0\n\tMAP\t0\n\t{\n\t}\n}\n"));
    ASSERT_EQ(mesh.GetMaterialMaps().Count(), 1u);
    TWEMMaterialMapSource* source = mesh.GetMaterialMaps()[0]->GetSource();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(maps.GetMaps().size(), before + 1);
    // Comparing pointers shows that the material map uses the very object held in the scene's
    // list, not a copy.
    EXPECT_EQ(maps.GetMaps().back(), source);
    EXPECT_TRUE(mesh.MapsReadWithProject);
}

// ==== after loading ====

TEST_F(MeshBlockTest, RebuildAfterLoadGivesADefaultMaterialAndGroupAndAsksTheManagers)
{
    KVX_Mesh mesh;
    // The polygon names material 4 and group 9, but the block holds neither list. The rebuild has
    // to create both defaults and then point the polygon at them.
    ASSERT_TRUE(Load(mesh, "mesh\t\n{\n\tvcount\t3\n\tvtcount\t3\n\tpcount\t1\n" +
                               Data("vertices", Floats({0, 0, 0, 1, 0, 0, 0, 1, 0})) +
                               Data("tvertices", std::vector<uint8_t>(24)) +
                               Data("polygons", Record(4, 9, TriangleCorners, false)) + "}\n"));
    KVX_VertexWeightManager& weights = *Engine.Managers->VertexWeightManager;
    KVX_SymmetryManager& symmetry = *Engine.Managers->SymmetryManager;
    const uint32_t invalidations = weights.GetInvalidationCount();
    mesh.RebuildAfterLoad();
    ASSERT_EQ(mesh.GetMaterialCount(), 1);
    EXPECT_STREQ(mesh.GetMaterial(0)->GetName(), "default");
    ASSERT_EQ(mesh.GetGroupList().GetCount(), 1);
    EXPECT_STREQ(mesh.GetGroupList().GetItem(0)->GetName(), "default");
    EXPECT_EQ(mesh.GetPolygon(0).MaterialIndex, 0);
    EXPECT_EQ(mesh.GetPolygon(0).GroupIndex, 0);
    EXPECT_EQ(mesh.GetGroupList().GetItem(0)->GetVertexCount(), 3);
    EXPECT_EQ(mesh.GetToolDeltas().GetCount(), 3u);
    ASSERT_NE(weights.GetWeightMap(&mesh), nullptr);
    EXPECT_EQ(weights.GetWeightMap(&mesh)->GetCount(), 3u);
    // The rebuild raises the invalidation count, yet the weight map is valid again by the time it
    // returns.
    EXPECT_TRUE(weights.IsValid(&mesh));
    EXPECT_GT(weights.GetInvalidationCount(), invalidations);
    // The first entry of the list is a count: the mesh's single polygon has index 0, so the 1
    // cannot be an index.
    EXPECT_EQ(mesh.GetVertexPolygons(2)[0], 1);

    // The octree is built on purpose between the two steps, to show that FinishLoad discards it.
    mesh.BuildOctree();
    mesh.FinishLoad();
    EXPECT_FALSE(mesh.HasOctree());
    EXPECT_FALSE(mesh.AreVisibleListsValid());
    // The loaded mesh has its mirror pairs.
    ASSERT_NE(symmetry.GetCalculator(&mesh), nullptr);
    EXPECT_TRUE(symmetry.GetCalculator(&mesh)->IsValid());
    EXPECT_NE(mesh.GetVertexMirrorMapA(), nullptr);
}

TEST_F(MeshBlockTest, TreeBlocksReplaceTheDefaultMorphAndAreNeverLeftHidden)
{
    KVX_Mesh mesh;
    // Both trees are marked hidden in the text. The second key is in capitals, which is accepted
    // here although the flag keys must match exactly.
    ASSERT_TRUE(Load(mesh, "mesh\t\n{\n\tvcount\t0\n\tvtcount\t0\n\tpcount\t0\n\tmorphs\t\n\t{\n\t\tHidden\t1\n"
                           "\t\tmorph\tA\n\t\t{\n\t\t}\n\t}\n\tSELECTIONS\t\n\t{\n\t\tHidden\t1\n\t\tselection\tS\n"
                           "\t\t{\n\t\t}\n\t}\n}\n"));
    std::deque<KVX_Morph*> morphs;
    mesh.CollectMorphs(morphs);
    // A is the only morph left, so the one that a new mesh starts with is gone.
    ASSERT_EQ(morphs.size(), 1u);
    EXPECT_STREQ(morphs[0]->GetName(), "A");
    // A hidden tree would write nothing, and the next save would lose every morph.
    const std::string text = Saved(mesh);
    EXPECT_NE(text.find("\t\tmorph\tA\n"), std::string::npos);
    EXPECT_NE(text.find("\t\tselection\tS\n"), std::string::npos);
}

// ==== the corpus of bad blocks ====

struct CorpusCase {
    const char* File;
    bool Accepted;
    // A fragment looked for inside the message, so a row may give just the part that matters.
    // Accepted decides whether it is sought among the warnings or the message boxes.
    const char* Message; // the refusal (with its line) or the warning; empty for none
    const char* Thrown;  // an error raised by the Base64 reader; empty for none
};

// The sizes follow from the counts: three vertices need 3 * 12 = 36 bytes, three texture vertices
// 3 * 8 = 24, one polygon's display-group word 4. A block is measured against the counts known
// when it is reached, so data placed before its counts is refused as 36 bytes for 0 vertices.
// Damage to geometry or counts refuses the block, while a bad weld map, display-group block or
// material index costs just that part.
const CorpusCase Corpus[] = {
    {"mesh_symmetry_axis_3.txt", false, "line 8, is refused: SymmetryAxis \"3\" is not 0, 1 or 2", ""},
    {"mesh_symmetry_axis_negative.txt", false, "line 8, is refused: SymmetryAxis \"-1\" is not 0, 1 or 2", ""},
    {"mesh_vcount_negative.txt", false, "line 7, is refused: vcount -4 is not a count from 0 to 2147483647", ""},
    {"mesh_pcount_past_int32.txt", false, "line 7, is refused: pcount 2147483648 is not a count", ""},
    {"mesh_huge_vcount_small_data.txt", false, "line 7, is refused: vcount 100000000, vtcount 3 and pcount 100000000 need at least 2900000030 bytes", ""},
    {"mesh_vertices_short.txt", false, "line 13, is refused: \"vertices\" holds 32 bytes where 3 vertices need 36", ""},
    {"mesh_tvertices_long.txt", false, "line 18, is refused: \"tvertices\" holds 28 bytes where 3 texture vertices need 24", ""},
    {"mesh_vertices_missing_data.txt", false, "line 13, is refused: \"vertices\" holds 0 bytes", ""},
    {"mesh_counts_without_vertices.txt", false, "line 36, is refused: it ends without the \"vertices\" data of its 3 vertices", ""},
    {"mesh_counts_without_polygons.txt", false, "line 36, is refused: it ends without the \"polygons\" data of its 1 polygons", ""},
    {"mesh_corner_count_1000.txt", false, "line 23, is refused: polygon 0 has 1000 corners, not 0 to 999", ""},
    {"mesh_corner_count_negative.txt", false, "line 23, is refused: polygon 0 has -3 corners", ""},
    {"mesh_corner_vertex_past_vcount.txt", false, "line 23, is refused: corner 2 of polygon 0 names vertex 3 of 3", ""},
    {"mesh_corner_vertex_negative.txt", false, "line 23, is refused: corner 1 of polygon 0 names vertex -1 of 3", ""},
    {"mesh_corner_tvertex_past_vtcount.txt", false, "line 23, is refused: corner 2 of polygon 0 names texture vertex 3 of 3", ""},
    {"mesh_polygons_truncated.txt", false, "line 23, is refused: the polygon data ends in the corners of polygon 0", ""},
    {"mesh_polygons_trailing_bytes.txt", false, "line 23, is refused: the polygon data holds 4 bytes more than its 1 polygons", ""},
    {"mesh_polygons_b_huge_corner_count.txt", false, "line 23, is refused: polygon 0 has 70000 corners", ""},
    {"mesh_data_before_pcount.txt", false, "line 3, is refused: \"vertices\" holds 36 bytes where 0 vertices need 0", ""},
    {"mesh_truncated_in_polygons.txt", false, "line 23, is refused: the polygon data ends in the corners of polygon 0", ""},
    {"mesh_polygons_b_index_past_int16.txt", true, ": 1 polygons name none of its 1 materials", ""},
    {"mesh_weldmap_short.txt", true, "line 13: \"weldmap\" holds 8 bytes where 3 vertices need 12; it is ignored", ""},
    {"mesh_weldmap_out_of_range.txt", true, "", ""},
    {"mesh_layer_flags_short.txt", true, "line 28: \"PolygonLayerFlags\" holds 0 bytes where 1 polygons need 4; it is ignored", ""},
    {"mesh_material_index_past_list.txt", true, ": 1 polygons name none of its 1 materials", ""},
    {"mesh_position_nan.txt", true, "line 3: Transform_Pos keeps its value: \"nan 1 2\" is not finite", ""},
    {"mesh_rotation_15_numbers.txt", true, "", ""},
    {"mesh_bad_base64.txt", false, "", "Invalid data in file"},
    {"material_channel_not_finite.txt", true, "", ""},
    {"material_missing_close.txt", true, "", ""},
    {"channel_without_name_line.txt", true, "", ""},
    {"channel_unbalanced_nested_block.txt", true, "", ""},
    {"polygroup_unknown_keys.txt", true, "", ""},
    {"polygroup_nameless.txt", true, "", ""},
};

TEST_F(MeshBlockTest, EveryBadBlockOfTheCorpusIsRefusedOrReadSafely)
{
    for (const CorpusCase& bad : Corpus) {
        SCOPED_TRACE(bad.File);
        // A case that threw may have left the depth, the warnings or the log changed, so each case
        // starts from a known state with a mesh of its own.
        SetTextBlockDepth(0);
        Warnings.clear();
        Engine.Host.ClearLog();
        std::string path = VP_TEST_DATA_DIR;
        path.append("/bad/").append(bad.File);
        ASSERT_TRUE(std::filesystem::exists(path)) << path;

        KVX_Mesh mesh;
        bool accepted = false;
        std::string thrown;
        try {
            // Opens the real file instead of a copy in a temporary stream, because the messages
            // are expected to name it. Binary mode keeps its bytes as they are.
            FilePtr f(std::fopen(path.c_str(), "rb"));
            accepted = mesh.LoadFromStream_Text(f.get());
        } catch (const std::logic_error& e) {
            // When the Base64 reader throws, accepted keeps its initial false. Such a row is
            // therefore listed as not accepted, with an empty Message.
            thrown = e.what();
        }
        EXPECT_EQ(thrown, bad.Thrown);
        EXPECT_EQ(accepted, bad.Accepted);
        const std::vector<std::string> errors = Errors();
        // An accepted block can only have warned, while a refused one has shown a message box, so
        // each row is compared with its own outlet.
        const std::vector<std::string>& messages = bad.Accepted ? Warnings : errors;
        if (*bad.Message) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find(bad.Message), std::string::npos) << messages[0];
            EXPECT_NE(messages[0].find(bad.File), std::string::npos) << messages[0];
        } else if (!*bad.Thrown) {
            // Reached when neither a message nor an exception is expected: the block must then be
            // read without a single warning.
            EXPECT_TRUE(Warnings.empty()) << Warnings[0];
        }
        if (!bad.Accepted) {
            // Counts refused: nothing was allocated for them.
            const std::string file = bad.File;
            // rfind with position 0 tests for a prefix, so these rows are picked by file name. A
            // new corpus file with bad counts has to follow the same naming to get the check
            // below.
            const bool countsRefused = file.rfind("mesh_vcount", 0) == 0 || file.rfind("mesh_pcount", 0) == 0 ||
                                       file.find("huge_vcount") != std::string::npos;
            if (countsRefused) {
                EXPECT_EQ(mesh.GetVCount(), 0);
                EXPECT_EQ(mesh.GetPCount(), 0);
            }
            // A refused mesh may be only partly filled, so it does not go through the later
            // loading steps.
            continue;
        }
        // Whatever was accepted loads without reaching past an array.
        mesh.RebuildAfterLoad();
        mesh.FinishLoad();
        for (int32_t p = 0; p < mesh.GetPCount(); ++p)
            for (int32_t c = 0; c < mesh.GetPolygonCornerCount(p); ++c) {
                // Only the upper bound is checked, since -1 is a valid texture vertex. The
                // vertices are compared after the weld is resolved, which also covers masters
                // taken from a damaged weld map.
                EXPECT_LT(mesh.GetPolygonVertex(p, c), mesh.GetVCount());
                EXPECT_LT(mesh.GetPolygonTVertex(p, c), mesh.GetTVCount());
            }
        for (int32_t m = 0; m < mesh.GetMaterialCount(); ++m)
            for (const TWEMMaterialChannel* channel : mesh.GetMaterial(m)->GetChannels()) {
                // Numbers that are not finite in a channel bring neither refusal nor warning, so
                // the loaded values themselves must show that none got through.
                EXPECT_TRUE(std::isfinite(channel->Strength) && std::isfinite(channel->Offset));
                for (float v : channel->Color) EXPECT_TRUE(std::isfinite(v));
            }
        for (float v : mesh.Position) EXPECT_TRUE(std::isfinite(v));
    }
}

} // namespace mesh_block_test
