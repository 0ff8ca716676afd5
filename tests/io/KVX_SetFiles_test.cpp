/*
 * Writes morph, selection and display group sets to text files through the IO manager, reads them
 * back into small strip meshes and checks what arrived. The fixture builds a strip and makes it
 * the current object, which is the one the import and export calls act on, so the strip added last
 * is the target. Warnings are gathered in a static list and memory failures are provoked by a
 * global allocation hook, so both outlive a single call and are reset around their use. A set that
 * does not fit the mesh still returns true and is reported by a warning, while an unreadable file
 * or a lack of memory returns false and leaves the tree alone.
 */
#include "io/KVX_IOManager.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace set_files_test {

namespace fs = std::filesystem;

std::vector<std::string>& SetWarnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

std::string SetFileText(const std::string& path)
{
    // Binary mode keeps line ends as written, so searches and replacements work on the file's
    // exact bytes. A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SetFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        // The list is static and keeps its texts from one test to the next, so it is emptied
        // before the callback starts adding to it.
        SetWarnings().clear();
        WEMSystem().SetWarningCallback([](const char* text) { SetWarnings().push_back(text); });
        fs::create_directories(Out);
    }
    void TearDown() override
    {
        WEMSystem().SetWarningCallback(nullptr);
        VirtualMemoryShutdown();
    }

    // A strip of quads: 2 x (quads + 1) vertices; made current.
    KVX_Mesh& AddStrip(const char* name, int32_t quads)
    {
        // Builds quads + 1 columns of two vertices: vertex 2i at (i, 0, 0) and vertex 2i + 1 at
        // (i, 1, 0). With 4 quads that is 10 vertices, with 3 quads 8; the tests below depend on
        // these counts.
        auto* object = new KVX_Object();
        object->SetName("%s", name);
        KVX_Mesh& mesh = object->CreateMesh();
        const int32_t vertices = 2 * (quads + 1);
        EXPECT_TRUE(mesh.Create(vertices, 0, vertices, quads));
        std::vector<float> positions(size_t(vertices) * 3);
        for (int32_t i = 0; i <= quads; ++i) {
            // Column i owns six floats: offset 6i is the x of its lower vertex, 6i + 3 and 6i + 4
            // are the x and y of its upper one. The other three stay at the zero the vector starts
            // with.
            positions[6 * size_t(i)] = float(i);
            positions[6 * size_t(i) + 3] = float(i);
            positions[6 * size_t(i) + 4] = 1.0f;
        }
        EXPECT_TRUE(mesh.SetBasePositions(positions.data(), vertices));
        for (int32_t q = 0; q < quads; ++q) {
            TWEMPolygon& quad = mesh.GetPolygon(q);
            EXPECT_TRUE(quad.SetCornerCount(4));
            // The corners go round the quad's edge: quad 0 is 0, 2, 3, 1. Taking them in numeric
            // order would cross the quad over itself.
            const int32_t corners[4] = {2 * q, 2 * q + 2, 2 * q + 3, 2 * q + 1};
            for (int c = 0; c < 4; ++c) {
                quad.Corners[c].Vertex = corners[c];
                // The mesh is created with no texture vertices, so there is no index a corner
                // could point to.
                quad.Corners[c].TVertex = -1;
            }
            quad.MaterialIndex = quad.GroupIndex = -1;
        }
        mesh.RebuildTopology();
        M.ObjectManager->AddObject(object);
        M.ObjectManager->SetCurrentObject(object);
        return mesh;
    }
    // Changes the single float at index 1 of the expanded array; the merge test reads the same
    // index after a round trip to see that the data came along.
    static KVX_Morph* AddMorph(KVX_Mesh& mesh, const char* name, float dy)
    {
        KVX_Morph* morph = mesh.CreateMorph(mesh.GetMorphTree());
        morph->SetName("%s", name);
        morph->GetPointerToExpandedArray()[1] = dy;
        return morph;
    }
    static std::vector<std::string> MorphNames(KVX_Mesh& mesh)
    {
        std::deque<KVX_Morph*> morphs;
        mesh.CollectMorphs(morphs);
        std::vector<std::string> names;
        for (KVX_Morph* morph : morphs) names.push_back(morph->GetName());
        return names;
    }

    // Members are initialised in the order they are declared: the two references and the path are
    // all taken from Engine, so it has to stay first.
    TestEngine Engine;
    KVX_WorkerManager& M = *Engine.Managers;
    KVX_IOManager& Files = *M.IOManager;
    const std::string Out = Engine.Root + "out/";
};

TEST_F(SetFilesTest, MorphSetsMergeOrReplaceAndCheckTheCounts)
{
    KVX_Mesh& source = AddStrip("source", 4);
    AddMorph(source, "Lift", 0.5f);
    const std::string path = Out + "lift.MorSet";
    ASSERT_TRUE(Files.ExportMorphSet(path));
    const std::string text = SetFileText(path);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the counts must come before the morphs block, where an import meets them first.
    EXPECT_EQ(text.rfind("verify_vcount 10\nverify_pcount 4\nmorphs", 0), 0u) << text.substr(0, 60);

    KVX_Mesh& target = AddStrip("target", 4);
    AddMorph(target, "Own", 0.25f);
    // Merging appends without comparing names, so reading the same file twice leaves two morphs
    // called Lift.
    ASSERT_TRUE(Files.ImportMorphSet(path, true));
    ASSERT_TRUE(Files.ImportMorphSet(path, true));
    // Every new mesh starts with its default morph, which the set carries as well.
    EXPECT_EQ(MorphNames(target), (std::vector<std::string>{"Default Morph", "Own", "Default Morph", "Lift",
                                                            "Default Morph", "Lift"}));
    std::deque<KVX_Morph*> morphs;
    target.CollectMorphs(morphs);
    // The last morph is the Lift of the second import. Its array is read between BeginUsing and
    // EndUsing, which take the same tag. 0.5 has an exact float form, so plain equality holds.
    morphs.back()->BeginUsing("test");
    EXPECT_EQ(morphs.back()->GetPointerToExpandedArray()[1], 0.5f);
    morphs.back()->EndUsing("test");
    // The morph must belong to the mesh it was read into, not to the one it was exported from.
    EXPECT_EQ(morphs.back()->GetOwnerMeshID(), target.GetID());
    ASSERT_TRUE(Files.ImportMorphSet(path, false));
    EXPECT_EQ(MorphNames(target), (std::vector<std::string>{"Default Morph", "Lift"}));

    // Another vertex count: refused with its warning, nothing changes even without merging.
    KVX_Mesh& wider = AddStrip("wider", 5);
    AddMorph(wider, "Kept", 0.1f);
    // The strip has 12 vertices and the set 10. The call still returns true, so the warning is
    // what tells a refusal from an import.
    ASSERT_TRUE(Files.ImportMorphSet(path, false));
    EXPECT_EQ(MorphNames(wider), (std::vector<std::string>{"Default Morph", "Kept"}));
    ASSERT_FALSE(SetWarnings().empty());
    EXPECT_EQ(SetWarnings().back(), "The vertex count used in this morph set does not match the current object.");

    // Same vertices, other polygons: warned, imported.
    KVX_Mesh& fewer = AddStrip("fewer", 4);
    fewer.GetPolygon(3).ReleaseCorners();
    const std::string changed = Out + "changed.MorSet";
    std::string edited = text;
    // The text searched for is 15 characters long, and its replacement has the same length. 9
    // polygons cannot match a strip made with 4 quads.
    edited.replace(edited.find("verify_pcount 4"), 15, "verify_pcount 9");
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the import opens it.
    std::ofstream(changed, std::ios::binary) << edited;
    SetWarnings().clear();
    ASSERT_TRUE(Files.ImportMorphSet(changed, true));
    EXPECT_EQ(MorphNames(fewer).back(), "Lift");
    ASSERT_EQ(SetWarnings().size(), 1u);
    EXPECT_NE(SetWarnings()[0].find("polygon count used in this morph set"), std::string::npos);
}

// Names are values of the set's key lines: braces in them (a name a file held, or one
// typed before names were checked) neither end nor open a block, and come back as they were.
TEST_F(SetFilesTest, NamesWithBracesComeBackAsTheyWere)
{
    KVX_Mesh& source = AddStrip("source", 4);
    const std::vector<std::string> names = {"x } y", "{", "}", "a{b}c", "{ two words }"};
    for (const std::string& name : names) AddMorph(source, name.c_str(), 0.5f);
    const std::string path = Out + "braces.MorSet";
    ASSERT_TRUE(Files.ExportMorphSet(path));
    KVX_Mesh& target = AddStrip("target", 4);
    ASSERT_TRUE(Files.ImportMorphSet(path, false));
    // The set brings the source's default morph and the target's own is replaced, so the name
    // appears once.
    std::vector<std::string> expected = {"Default Morph"};
    expected.insert(expected.end(), names.begin(), names.end());
    EXPECT_EQ(MorphNames(target), expected);
    EXPECT_TRUE(SetWarnings().empty()) << ::testing::PrintToString(SetWarnings());
}

// A file that breaks midway changes nothing, not even with merging off.
TEST_F(SetFilesTest, ABrokenSetLeavesTheTreeAsItWas)
{
    KVX_Mesh& mesh = AddStrip("mesh", 4);
    AddMorph(mesh, "Lift", 0.5f);
    const std::string path = Out + "broken.MorSet";
    ASSERT_TRUE(Files.ExportMorphSet(path));
    std::string text = SetFileText(path);
    const size_t data = text.find("Size");
    ASSERT_NE(data, std::string::npos);
    // Steps past the line break, so the four characters overwritten are the first ones after the
    // Size line.
    const size_t line = text.find('\n', data) + 1;
    text.replace(line, 4, "!!!!"); // outside the Base64 alphabet
    std::ofstream(path, std::ios::binary) << text;
    // Added after the export, so the file does not know it: had the tree been replaced or partly
    // read, the list of names would differ.
    AddMorph(mesh, "Own", 0.25f);
    EXPECT_FALSE(Files.ImportMorphSet(path, false));
    EXPECT_EQ(MorphNames(mesh), (std::vector<std::string>{"Default Morph", "Lift", "Own"}));
    EXPECT_FALSE(Files.ImportMorphSet(Out + "missing.MorSet", false));
    EXPECT_EQ(SetWarnings().back(), "Cannot open the file " + Out + "missing.MorSet");
    // A FIFO is not waited on, and the warning says what it is.
    ASSERT_EQ(mkfifo((Out + "pipe.MorSet").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so an import that simply opened the path would hang the test.
    EXPECT_FALSE(Files.ImportMorphSet(Out + "pipe.MorSet", false));
    EXPECT_EQ(SetWarnings().back(), "Cannot open the file " + Out + "pipe.MorSet: it is not a regular file");
    EXPECT_EQ(MorphNames(mesh), (std::vector<std::string>{"Default Morph", "Lift", "Own"}));
}

TEST_F(SetFilesTest, SelectionSetsRoundTripAndRefuseAnotherVertexCount)
{
    KVX_Mesh& source = AddStrip("source", 3);
    auto* selection = new KVX_Selection(source.GetVCount(), source.GetID());
    selection->SetName("%s", "Left");
    source.GetSelectionTree()->AddMember(selection);
    const std::string path = Out + "left.SelSet";
    ASSERT_TRUE(Files.ExportSelectionSet(path));

    KVX_Mesh& target = AddStrip("target", 3);
    ASSERT_TRUE(Files.ImportSelectionSet(path, true));
    // The list returned is the caller's to delete; the selections in it stay with the mesh's tree.
    std::unique_ptr<WEMList<KVX_Selection*>> read(target.CreateSelectionList());
    ASSERT_EQ(read->Count(), 1u);
    EXPECT_STREQ((*read)[0]->GetName(), "Left");

    // 6 vertices against the 8 in the file.
    AddStrip("other", 2);
    ASSERT_TRUE(Files.ImportSelectionSet(path, true));
    EXPECT_EQ(SetWarnings().back(), "The vertex count used in this selection set does not match the current object.");
}

// Every allocation of at least 64 MB fails meanwhile: the counts a set claims are refused
// before anything is expanded for them, so nothing comes near that.
bool FailLargeSetBlocks(size_t size)
{
    // The claimed 2147483647 vertices at four bytes a float would need about 8.6 GB, far over this
    // limit of 67108864 bytes.
    return size >= (size_t(64) << 20);
}

TEST_F(SetFilesTest, SetMembersClaimingMoreElementsThanTheMeshAreLeftOutWithAWarning)
{
    struct Case {
        const char* File;
        bool Morphs;
        std::vector<std::string> Warnings; // after the path
    };
    const Case cases[] = {
        {"selection_set_counts_past_mesh.SelSet", false,
         {", line 18, has 2147483647 vertices and the mesh 8; it is left out",
          ", line 31, has 4 polygons and the mesh 3; it is left out"}},
        {"morph_set_vcount_2p31.MorSet", true, {", line 5, has 2147483647 vertices and the mesh 8; it is left out"}},
    };
    SetMemAllocFailHook(&FailLargeSetBlocks);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        KVX_Mesh& mesh = AddStrip(c.File, 3);
        SetWarnings().clear();
        const std::string path = std::string(VP_TEST_DATA_DIR) + "/bad/" + c.File;
        // Leaving members out does not fail the import: true comes back in both cases and the
        // warnings name the file, the line and the two counts.
        EXPECT_TRUE(c.Morphs ? Files.ImportMorphSet(path, true) : Files.ImportSelectionSet(path, true));
        ASSERT_EQ(SetWarnings().size(), c.Warnings.size()) << ::testing::PrintToString(SetWarnings());
        for (size_t i = 0; i < c.Warnings.size(); ++i) {
            EXPECT_NE(SetWarnings()[i].find(path + c.Warnings[i]), std::string::npos) << SetWarnings()[i];
        }
        if (c.Morphs) {
            // With merging on, the mesh keeps its default morph, and the oversized one adds
            // nothing.
            EXPECT_EQ(MorphNames(mesh), (std::vector<std::string>{"Default Morph"}));
            continue;
        }
        // What fits is taken, a nested group with its members, each at the mesh's count.
        std::unique_ptr<WEMList<KVX_Selection*>> read(mesh.CreateSelectionList());
        ASSERT_EQ(read->Count(), 2u);
        EXPECT_STREQ((*read)[0]->GetName(), "Kept");
        EXPECT_STREQ((*read)[1]->GetName(), "Inner");
        KVX_TreeGroup* nested = mesh.GetSelectionTree()->GetFirstChildGroup();
        ASSERT_NE(nested, nullptr);
        EXPECT_STREQ(nested->GetName(), "Nested");
        ASSERT_EQ(nested->GetMembers().Count(), 1u);
        // The same pointer in both places: the flat list reaches into nested groups and does not
        // copy their members.
        EXPECT_EQ(nested->GetMembers()[0], (*read)[1]);
        for (KVX_Selection* selection : *read) {
            EXPECT_EQ(selection->GetVCount(), 8);
            EXPECT_EQ(selection->GetVSelect(1), 1.0f);
        }
    }
    SetMemAllocFailHook(nullptr);
}

// The one block the fitting of the set asks for.
size_t& FailingSetBlockSize()
{
    // The hook receives nothing but a size, so the size that is to fail is handed to it through
    // this static.
    static size_t size = 0;
    return size;
}

bool FailTheSetBlock(size_t size)
{
    // An exact match lets blocks of other sizes through, so the import can still build its message
    // box.
    return size == FailingSetBlockSize();
}

TEST_F(SetFilesTest, ASetImportThatRunsOutOfMemoryChangesNothing)
{
    // 4002 vertices: the set's selection is grown to 16008 bytes of weights, and that fails.
    KVX_Mesh& mesh = AddStrip("mesh", 2000);
    auto* own = new KVX_Selection(mesh.GetVCount(), mesh.GetID());
    own->SetName("%s", "Own");
    mesh.GetSelectionTree()->AddMember(own);
    const std::string path = Out + "short.SelSet";
    std::ofstream(path, std::ios::binary)
        << "verify_vcount 4002\nverify_pcount 2000\nselections\t\n{\n\tselection\tShort\n\t{\n\t\tvcount\t0\n"
           "\t\tDeltaCount\t0\n\t\tCompressed\t1\n\t\tdata\t\n\t\t{\n\t\t\tSize\t0\n\n\t\t}\n\t}\n}\n";
    // Drops earlier entries, so the single box counted below comes from the import.
    Engine.Host.ClearLog();
    FailingSetBlockSize() = size_t(mesh.GetVCount()) * sizeof(float);
    SetMemAllocFailHook(&FailTheSetBlock);
    const bool imported = Files.ImportSelectionSet(path, false);
    // Removed before the first check, so that the test's own allocations cannot be hit.
    SetMemAllocFailHook(nullptr);
    EXPECT_FALSE(imported);
    std::unique_ptr<WEMList<KVX_Selection*>> selections(mesh.CreateSelectionList());
    ASSERT_EQ(selections->Count(), 1u);
    // Comparing pointers shows that the original selection was kept, not rebuilt from a copy.
    EXPECT_EQ((*selections)[0], own);
    ASSERT_EQ(Engine.Host.GetLog().Boxes.size(), 1u);
    EXPECT_EQ(Engine.Host.GetLog().Boxes[0].Text, path + "\n\nThere is not enough memory to import it; nothing was changed.");

    // With the memory there, the same file replaces the tree.
    ASSERT_TRUE(Files.ImportSelectionSet(path, false));
    selections.reset(mesh.CreateSelectionList());
    ASSERT_EQ(selections->Count(), 1u);
    EXPECT_STREQ((*selections)[0]->GetName(), "Short");
    EXPECT_EQ((*selections)[0]->GetVCount(), 4002);
}

TEST_F(SetFilesTest, DisplayGroupSetsFillSlotsInOrderKeepMembershipAndNeverTheSystemSlots)
{
    KVX_LayerManager& groups = *M.LayerManager;
    KVX_Mesh& mesh = AddStrip("mesh", 3);
    for (int32_t slot : {3, 7}) {
        groups.GetDisplayGroup(slot)->Enable();
        groups.GetDisplayGroup(slot)->SetName("Group %d", slot);
    }
    // 0x44 has bits 2 and 6 set, 0x60000004 has bits 2, 29 and 30. Polygon 1 is left in no group.
    mesh.GetPolygon(0).DisplayGroups = 0x44;
    mesh.GetPolygon(2).DisplayGroups = 0x60000004;
    const std::string path = Out + "groups.DisplayGroupSet";
    ASSERT_TRUE(Files.ExportDisplayGroupSet(path));

    // A new scene's groups: only 0, 30 and 31 in use.
    groups.ResetDisplayGroups();
    // With the masks at zero, the values checked below can come only from the file.
    for (int32_t p = 0; p < 3; ++p) mesh.GetPolygon(p).DisplayGroups = 0;
    ASSERT_TRUE(Files.ImportDisplayGroupSet(path));
    // Slot numbers are not preserved: the groups from 3 and 7 come back at 1 and 2, in their old
    // order, while the polygons' masks return bit for bit.
    EXPECT_STREQ(groups.GetDisplayGroup(1)->GetName(), "Group 3");
    EXPECT_STREQ(groups.GetDisplayGroup(2)->GetName(), "Group 7");
    EXPECT_TRUE(groups.GetDisplayGroup(2)->IsEnabled());
    EXPECT_FALSE(groups.GetDisplayGroup(3)->IsEnabled());
    EXPECT_EQ(mesh.GetPolygon(0).DisplayGroups, 0x44u);
    EXPECT_EQ(mesh.GetPolygon(2).DisplayGroups, 0x60000004u);

    // A file with more groups than user slots: the system slots keep their own.
    std::string many = "verify_vcount 8\nverify_pcount 3\n";
    for (int i = 0; i < 32; ++i) many += "layer\tExtra " + std::to_string(i) + "\n{\n\tName\tExtra " + std::to_string(i) + "\n\tLocked\t0\n}\n";
    std::ofstream(Out + "many.DisplayGroupSet", std::ios::binary) << many;
    ASSERT_TRUE(Files.ImportDisplayGroupSet(Out + "many.DisplayGroupSet"));
    // Block 29, counted from 0, lands in slot 29, so this import also takes over slots 1 and 2,
    // filled by the one before. Blocks 30 and 31 find no user slot and are dropped.
    EXPECT_STREQ(groups.GetDisplayGroup(29)->GetName(), "Extra 29");
    EXPECT_STREQ(groups.GetDisplayGroup(30)->GetName(), "Hidden Layer");
    EXPECT_STREQ(groups.GetDisplayGroup(31)->GetName(), "Locked Layer");
    EXPECT_TRUE(groups.GetDisplayGroup(31)->IsLocked());

    // Another polygon count stops the read: nothing is taken.
    AddStrip("bigger", 4);
    groups.ResetDisplayGroups();
    ASSERT_TRUE(Files.ImportDisplayGroupSet(path));
    EXPECT_FALSE(groups.GetDisplayGroup(1)->IsEnabled());
    EXPECT_EQ(SetWarnings().back(), "The polygon count used in this Display Group set does not match the current object.");

    // A mesh without polygons writes no membership block.
    KVX_Mesh& empty = AddStrip("empty", 0);
    ASSERT_EQ(empty.GetPCount(), 0);
    // The result is asserted because a file that was never written would read as empty text and
    // pass the search below.
    ASSERT_TRUE(Files.ExportDisplayGroupSet(Out + "empty.DisplayGroupSet"));
    EXPECT_EQ(SetFileText(Out + "empty.DisplayGroupSet").find("PolygonLayerFlags"), std::string::npos);
}

TEST_F(SetFilesTest, EveryOperationNeedsACurrentObject)
{
    // No strip is added in this test, so there is no current object.
    EXPECT_FALSE(Files.ExportSelectionSet(Out + "a"));
    EXPECT_FALSE(Files.ImportMorphSet(Out + "a", true));
    EXPECT_FALSE(Files.ImportDisplayGroupSet(Out + "a"));
    // The export has to give up before it creates its file, not leave an empty one behind.
    EXPECT_FALSE(fs::exists(Out + "a"));
}

} // namespace set_files_test
