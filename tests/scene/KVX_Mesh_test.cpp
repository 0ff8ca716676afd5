// The scene mesh: its trees and their lists, the morph and selection blocks of its trees,
// the weld copies, the culling of octree nodes, texture-vertex removal and its links to its
// object, materials and the view jobs.
//
// Map of this file:
//   construction and trees
//   the tree blocks
//   welds
//   sizing
//   texture vertices
//   culling
//   links
#include "scene/KVX_Mesh.h"
#include "tests/scene/TwoQuadMesh.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/KeyedText.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/DisplacementSource.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Viewport.h"
#include "tests/foundation/KeyedTextTestUtils.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace mesh_test {

// Filled by the warning callback that SetUp installs. It sits at namespace scope because that
// callback is a lambda without captures, which could not reach a member of the fixture. SetUp
// empties it, so a test that counts warnings sees only its own.
std::vector<std::string> Warnings;

// Engine is a member, so it is built before SetUp and destroyed after TearDown. The meshes are
// locals of the test bodies and are gone before TearDown shuts virtual memory down. A mesh kept in
// the fixture would have to be released at the start of TearDown.
class MeshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The depth is set outside any stream, so it is put back to zero here for the tests that
        // write and read text blocks, whatever ran before them.
        SetTextBlockDepth(0);
        Warnings.clear();
        WEMSystem().SetWarningCallback([](const char* text) { Warnings.push_back(text); });
        VirtualMemoryInit();
    }
    void TearDown() override
    {
        // The callback is taken out first, so that whatever runs after this test no longer adds to
        // Warnings.
        WEMSystem().SetWarningCallback(nullptr);
        VirtualMemoryShutdown();
    }

    TestEngine Engine;
};

// Hands a new folder to the parent and returns a pointer for further use, which the caller must
// not delete. The name goes through "%s" because SetName takes a format: a percent sign in a name
// would otherwise be read as a conversion.
KVX_MorphTreeGroup* AddFolder(KVX_TreeGroup& parent, const char* name, bool hidden = false)
{
    auto* folder = new KVX_MorphTreeGroup();
    folder->SetName("%s", name);
    folder->SetHidden(hidden);
    parent.AddChild(folder);
    return folder;
}

// The morph gets the vertex count the mesh has at the time of the call, so the mesh must be sized
// first. Adding it to a group does not make it the current morph; a test that needs that calls
// SetCurrentMorph itself.
KVX_Morph* AddMorph(KVX_Mesh& mesh, KVX_TreeGroup& group, const char* name)
{
    auto* morph = new KVX_Morph(mesh.GetVCount(), mesh.GetID());
    morph->SetName("%s", name);
    group.AddMember(morph);
    return morph;
}

// Follows the sibling links from the first child, so it names direct children only, in their
// order, and gives an empty list for a group without any.
std::vector<std::string> ChildNames(KVX_TreeGroup& root)
{
    std::vector<std::string> names;
    for (KVX_TreeGroup* g = root.GetFirstChildGroup(); g; g = g->GetNextSiblingGroup()) names.push_back(g->GetName());
    return names;
}

// ==== construction and trees ====

TEST_F(MeshTest, CreateGivesBothTreesAndACurrentDefaultMorphAndASecondCreateReplacesThem)
{
    KVX_Mesh mesh;
    // A mesh that has not been sized has no trees yet, so code that may meet one has to check
    // these pointers for null.
    EXPECT_EQ(mesh.GetMorphTree(), nullptr);
    EXPECT_EQ(mesh.GetCurrentMorph(), nullptr);
    ASSERT_TRUE(mesh.Create(4, 0, 4, 1));

    KVX_MorphTreeGroup* morphs = mesh.GetMorphTree();
    ASSERT_NE(morphs, nullptr);
    EXPECT_STREQ(morphs->GetName(), "Morph Targets");
    EXPECT_STREQ(morphs->GetKeyword(), "morphs");
    EXPECT_EQ(morphs->GetOwner(), &mesh);
    ASSERT_EQ(morphs->GetMembers().Count(), 1u);
    auto* morph = dynamic_cast<KVX_Morph*>(morphs->GetMembers()[0]);
    ASSERT_NE(morph, nullptr);
    EXPECT_STREQ(morph->GetName(), "Default Morph");
    EXPECT_EQ(morph->GetVCount(), 4);
    EXPECT_EQ(morph->GetOwnerMeshID(), mesh.GetID());
    EXPECT_EQ(mesh.GetCurrentMorph(), morph);
    EXPECT_TRUE(morph->IsCurrent());
    ASSERT_NE(mesh.GetCurrentDeltas(), nullptr);

    KVX_SelectionTreeGroup* selections = mesh.GetSelectionTree();
    ASSERT_NE(selections, nullptr);
    EXPECT_STREQ(selections->GetName(), "Selections");
    EXPECT_STREQ(selections->GetKeyword(), "selections");
    EXPECT_EQ(selections->GetOwner(), &mesh);
    EXPECT_TRUE(selections->GetMembers().IsEmpty());
    ASSERT_NE(mesh.GetVertexVisibilityCache(), nullptr);

    // The old trees go with everything in them: their ids name nothing any more.
    selections->AddMember(new KVX_Selection(4, mesh.GetID()));
    // The ids are noted before the second Create because that call deletes both objects. From then
    // on the old morph and selection pointers dangle, and only the ids may be used to ask whether
    // anything is left.
    const uint32_t oldMorph = morph->GetID();
    const uint32_t oldSelection = selections->GetMembers()[0]->GetID();
    ASSERT_TRUE(mesh.Create(7, 0, 7, 1));
    EXPECT_EQ(GetThingyByID(oldMorph), nullptr);
    EXPECT_EQ(GetThingyByID(oldSelection), nullptr);
    EXPECT_EQ(mesh.GetCurrentMorph()->GetVCount(), 7);
    EXPECT_NE(mesh.GetCurrentMorph()->GetID(), oldMorph);
}

TEST_F(MeshTest, LookupsCheckTheClassOfWhatTheIdNames)
{
    KVX_Mesh mesh;
    ASSERT_TRUE(mesh.Create(2, 0, 2, 0));
    KVX_Morph* morph = mesh.GetCurrentMorph();
    // A live object of another class. Its id does name something, so the null expected from
    // GetMorphByID comes from the class check and not from a failed lookup.
    TWEMMaterialMap map;
    EXPECT_EQ(GetMorphByID(morph->GetID()), morph);
    EXPECT_EQ(GetMorphByID(0), nullptr);
    EXPECT_EQ(GetMorphByID(map.GetID()), nullptr);
    EXPECT_EQ(GetMaterialMapByID(map.GetID()), &map);
    EXPECT_EQ(GetMaterialMapByID(morph->GetID()), nullptr);
    EXPECT_EQ(GetMaterialMapByID(0), nullptr);
    // A deleted current morph reads as none.
    mesh.GetMorphTree()->DeleteContents();
    EXPECT_EQ(mesh.GetCurrentMorph(), nullptr);
    // The offsets belong to the current morph, so they go with it. The mesh was not told of the
    // deletion; callers that keep either pointer across a change of the tree would hold a dangling
    // one.
    EXPECT_EQ(mesh.GetCurrentDeltas(), nullptr);
}

TEST_F(MeshTest, ListsGoGroupByGroupInPreOrderAndNameEachGroupPath)
{
    KVX_Mesh mesh;
    ASSERT_TRUE(mesh.Create(3, 0, 3, 0));
    KVX_MorphTreeGroup& root = *mesh.GetMorphTree();
    KVX_MorphTreeGroup* face = AddFolder(root, "Face");
    KVX_MorphTreeGroup* eyes = AddFolder(*face, "Eyes");
    KVX_MorphTreeGroup* body = AddFolder(root, "Body");
    // The morphs are added in another order than the list must give. A group's own members come
    // first, then its child groups: Top, added last, is listed second because it lies in the root,
    // and Smile in Face comes before Blink in Eyes, which is below Face.
    KVX_Morph* blink = AddMorph(mesh, *eyes, "Blink");
    AddMorph(mesh, *face, "Smile");
    AddMorph(mesh, *body, "Thin");
    AddMorph(mesh, root, "Top");

    // The list is made for the caller, who has to delete it, hence the unique_ptr.
    std::unique_ptr<WEMList<KVX_Morph*>> list(mesh.CreateMorphList());
    std::vector<std::string> seen;
    for (KVX_Morph* morph : *list) seen.push_back(std::string(morph->GetName()) + "@" + morph->GetGroupPath());
    EXPECT_EQ(seen, (std::vector<std::string>{"Default Morph@Morph Targets:", "Top@Morph Targets:",
                                              "Smile@Morph Targets:Face:", "Blink@Morph Targets:Face:Eyes:",
                                              "Thin@Morph Targets:Body:"}));
    std::deque<KVX_Morph*> collected;
    mesh.CollectMorphs(collected);
    EXPECT_EQ(collected.size(), 5u);
    blink->SetSelected(true);
    // The deque still holds the five morphs of the call before. That only Blink is expected
    // afterwards shows that the function empties its output before it collects.
    KVX_Mesh::CollectSelectedMorphs(&root, collected);
    EXPECT_EQ(collected, std::deque<KVX_Morph*>{blink});
    EXPECT_EQ(KVX_TreeGroup::FindGroupOfMember(&root, blink), eyes);
    EXPECT_EQ(KVX_TreeGroup::FindGroupOfMember(body, blink), nullptr); // not in body's chain
    // A group is not a member of itself, so the root is not found even when the search starts
    // there.
    EXPECT_EQ(KVX_TreeGroup::FindGroupOfMember(&root, &root), nullptr);

    // Paths of any length: twelve folders of the longest names make a path past 12000
    // characters.
    const std::string longName(TWEMThingy::MaxNameLength, 'n');
    KVX_TreeGroup* deepest = mesh.GetSelectionTree();
    for (int depth = 0; depth < 12; ++depth) {
        auto* folder = new KVX_SelectionTreeGroup();
        folder->SetName("%s", longName.c_str());
        deepest->AddChild(folder);
        deepest = folder;
    }
    deepest->AddMember(new KVX_Selection(3, mesh.GetID()));
    std::unique_ptr<WEMList<KVX_Selection*>> selections(mesh.CreateSelectionList());
    ASSERT_EQ(selections->Count(), 1u);
    std::string expected = "Selections:";
    // Each group adds its name and a colon, the last one included. The whole path is the 11
    // characters of "Selections:" plus twelve times the name length and one.
    for (int depth = 0; depth < 12; ++depth) expected += longName + ":";
    EXPECT_EQ((*selections)[0]->GetGroupPath(), expected);
}

TEST_F(MeshTest, HiddenGroupsSinkToTheEndInTheirOrder)
{
    // Visible groups move ahead of hidden ones and neither kind changes its inner order: from A,
    // B, C, D with A and C hidden come B, D, A, C. The second case is already in that order and
    // must stay as it is.
    const struct {
        std::vector<std::pair<const char*, bool>> Groups;
        std::vector<std::string> After;
    } cases[] = {
        {{{"A", true}, {"B", false}, {"C", true}, {"D", false}}, {"B", "D", "A", "C"}},
        {{{"B", false}, {"D", false}, {"A", true}, {"C", true}}, {"B", "D", "A", "C"}},
        {{{"A", true}, {"B", true}}, {"A", "B"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // This root belongs to no mesh; the sorting needs nothing but the links between the
        // groups.
        KVX_MorphTreeGroup root;
        for (const auto& [name, hidden] : c.Groups) AddFolder(root, name, hidden);
        KVX_Mesh::SinkHiddenGroups(&root);
        EXPECT_EQ(ChildNames(root), c.After);
    }
    // Null is accepted and does nothing, so a caller need not check that a mesh has a tree. The
    // test passes if the call returns.
    KVX_Mesh::SinkHiddenGroups(nullptr);
}

// ==== the tree blocks ====

std::string SavedMorph(int vertices, const char* name)
{
    KVX_Morph morph(vertices, 0);
    morph.SetName("%s", name);
    // Sets x of vertex 0, so the block holds an offset that can be recognised after reading. The
    // morph therefore needs at least one vertex.
    morph.GetPointerToExpandedArray()[0] = 0.5f;
    return Written([&](std::FILE* f) { EXPECT_TRUE(morph.SaveToStream_Text(f, true)); });
}

TEST_F(MeshTest, TheMorphTreeReadsNestedMorphsAndGroupsAndLeavesOutMorphsOfAnotherCount)
{
    KVX_Mesh mesh;
    ASSERT_TRUE(mesh.Create(3, 0, 3, 0));
    KVX_MorphTreeGroup& root = *mesh.GetMorphTree();
    // Create has put a default morph into the tree. It is removed so that the member count below
    // speaks only of what was read.
    root.DeleteContents();
    // The morph with 5 vertices stands before "Nested" in the same group. Leaving it out must
    // still consume its whole block, or the reader would lose its place and "Nested" would not be
    // found.
    const std::string text = "{\n" + SavedMorph(3, "Fits") + "group\tFace\n{\n" + SavedMorph(5, "Foreign") +
                             SavedMorph(3, "Nested") + "}\n}\n";
    FilePtr file = StreamWith(text);
    root.LoadFromStream_Text(file.get());

    ASSERT_EQ(root.GetMembers().Count(), 1u);
    EXPECT_STREQ(root.GetMembers()[0]->GetName(), "Fits");
    auto* face = dynamic_cast<KVX_MorphTreeGroup*>(root.GetFirstChildGroup());
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->GetName(), "Face");
    EXPECT_EQ(GetTreeOwnerMesh(face), &mesh);
    ASSERT_EQ(face->GetMembers().Count(), 1u);
    auto* nested = dynamic_cast<KVX_Morph*>(face->GetMembers()[0]);
    ASSERT_NE(nested, nullptr);
    EXPECT_STREQ(nested->GetName(), "Nested");
    EXPECT_EQ(nested->GetOwnerMeshID(), mesh.GetID());
    EXPECT_FLOAT_EQ(nested->GetVertex(0)[0], 0.5f);

    // Exactly one warning: the two morphs that fit the mesh are read silently.
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_NE(Warnings[0].find("\"Foreign\""), std::string::npos) << Warnings[0];
    EXPECT_NE(Warnings[0].find("has 5 vertices and the mesh 3"), std::string::npos) << Warnings[0];
    // The line of the block's header.
    const size_t header = text.find("morph\tForeign");
    const auto line = 1 + std::count(text.begin(), text.begin() + std::ptrdiff_t(header), '\n');
    EXPECT_NE(Warnings[0].find(", line " + std::to_string(line) + ","), std::string::npos) << Warnings[0];
}

TEST_F(MeshTest, TheSelectionTreeReadsNestedSelectionsAndGroups)
{
    KVX_Mesh mesh;
    ASSERT_TRUE(mesh.Create(3, 0, 3, 0));
    // Saved with owner id 0. The selection that is read must instead carry the id of the mesh
    // whose tree it was read into.
    KVX_Selection stored(3, 0);
    stored.SetName("%s", "Lips");
    stored.SetVSelect(2, 1.0f);
    const std::string block = Written([&](std::FILE* f) { EXPECT_TRUE(stored.SaveToStream_Text(f, true)); });
    FilePtr file = StreamWith("{\ngroup\tMouth\n{\n" + block + "}\n}\n");
    KVX_SelectionTreeGroup& root = *mesh.GetSelectionTree();
    root.LoadFromStream_Text(file.get());
    auto* mouth = dynamic_cast<KVX_SelectionTreeGroup*>(root.GetFirstChildGroup());
    ASSERT_NE(mouth, nullptr);
    ASSERT_EQ(mouth->GetMembers().Count(), 1u);
    auto* read = dynamic_cast<KVX_Selection*>(mouth->GetMembers()[0]);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->GetName(), "Lips");
    EXPECT_EQ(read->GetOwnerMeshID(), mesh.GetID());
    EXPECT_EQ(read->GetVSelect(2), 1.0f);
}

// ==== welds ====

TEST_F(MeshTest, WeldCopiesReachMorphsAndVertexSelectionsButNeverPolygonSelections)
{
    KVX_Mesh mesh;
    MakeTwoQuads(mesh);
    // Vertex 4 stands in for vertex 3 while welded.
    mesh.GetVertexRecords()[3].WeldMaster = 4;
    KVX_Morph* morph = mesh.GetCurrentMorph();
    morph->GetVertex(4)[1] = 2.0f;
    auto* vertices = new KVX_Selection(6, mesh.GetID());
    vertices->SetVSelect(4, 0.75f);
    // This selection has one entry for each of the two polygons, so vertex numbers 3 and 4 lie
    // past its end. Copying by vertex number here would write a polygon's weight from a vertex or
    // run out of the array.
    auto* polygons = new KVX_Selection(2, mesh.GetID());
    polygons->SetSelectionType(KVX_Selection::PolygonSelection);
    polygons->SetVSelect(1, 1.0f);
    // A vertex selection with four entries, 0 to 3. The weld's master, vertex 4, is beyond them,
    // so the copy must pass this selection over without growing it or throwing.
    auto* shorter = new KVX_Selection(4, mesh.GetID());
    shorter->SetVSelect(0, 1.0f);
    for (KVX_Selection* s : {vertices, polygons, shorter}) mesh.GetSelectionTree()->AddMember(s);

    mesh.CopyWeldedPositions(); // not welded: nothing
    EXPECT_EQ(morph->GetVertex(3)[1], 0.0f);
    EXPECT_EQ(vertices->GetVSelect(3), 0.0f);

    mesh.SetWelded(true);
    ASSERT_NO_THROW(mesh.CopyWeldedPositions());
    EXPECT_EQ(morph->GetVertex(3)[1], 2.0f);
    EXPECT_EQ(vertices->GetVSelect(3), 0.75f);
    EXPECT_EQ(polygons->GetVCount(), 2);
    EXPECT_EQ(polygons->GetVSelect(0), 0.0f);
    EXPECT_EQ(polygons->GetVSelect(1), 1.0f);
    EXPECT_EQ(shorter->GetVCount(), 4);
}

// ==== sizing ====

TEST_F(MeshTest, CreateAndSetVertexCountStopTheViewJobsBeforeTheCacheIsReplaced)
{
    KVX_CullingManager& culling = *Engine.Managers->CullingManager;
    KVX_Mesh mesh;
    // The manager gives only a running count, so each check compares with a value read just before
    // the call. Greater is enough: how many times one call invalidates is not part of the rule.
    uint32_t before = culling.GetInvalidationCount();
    ASSERT_TRUE(mesh.Create(5, 0, 5, 0));
    EXPECT_GT(culling.GetInvalidationCount(), before);
    before = culling.GetInvalidationCount();
    ASSERT_TRUE(mesh.SetVertexCount(9));
    EXPECT_GT(culling.GetInvalidationCount(), before);
    EXPECT_EQ(mesh.GetToolDeltas().GetCount(), 9u);
    EXPECT_FALSE(mesh.GetBoolProperty("AllDeformationsMinusCurrent_Valid"));
}

TEST_F(MeshTest, ToolDeltasBorrowedFromASmallerArrayRefuseToGrowAndLeaveTheMeshAsItWas)
{
    KVX_Mesh mesh;
    ASSERT_TRUE(mesh.Create(4, 0, 4, 0));
    // Room for 6 vertices of three floats. A count of 5 fits in it, while 7 would need memory that
    // the array does not own and so cannot replace.
    std::vector<float> borrowed(3 * 6, 0.0f);
    mesh.GetToolDeltas().BorrowArray(borrowed.data(), 6);
    ASSERT_TRUE(mesh.SetVertexCount(5)); // within the capacity: only the count moves
    EXPECT_EQ(mesh.GetToolDeltas().GetCount(), 5u);
    EXPECT_EQ(mesh.GetToolDeltas().GetData(), borrowed.data());
    try {
        mesh.SetVertexCount(7);
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Cannot grow and external array to be larger than the original");
    }
    // The count is still the 5 of the call that succeeded. The step that can throw has to come
    // before the mesh takes on the new count, or the mesh would claim vertices for which there are
    // no tool deltas.
    EXPECT_EQ(mesh.GetVCount(), 5);
}

// ==== texture vertices ====

TEST_F(MeshTest, UnusedTextureVerticesAreDroppedAndTheOthersRenumberedInOrder)
{
    KVX_Mesh mesh;
    MakeTwoQuads(mesh, 7);
    float* uv = mesh.GetTextureCoordinates().GetData();
    // Each texture vertex carries its own old number as u, so the survivors can be told apart
    // after renumbering.
    for (int t = 0; t < 7; ++t) uv[2 * t] = float(t);
    // The corners use 0, 1, 3, 4 and 6, so 2 and 5 are dropped and the rest close up: 3 becomes 2,
    // 4 becomes 3 and 6 becomes 4. The -1 marks a corner without a texture vertex; it must be
    // neither counted as a use nor renumbered.
    const int32_t textures[2][4] = {{0, 1, 4, 3}, {1, 6, -1, 4}};
    for (int p = 0; p < 2; ++p)
        for (int c = 0; c < 4; ++c) mesh.GetPolygon(p).Corners[c].TVertex = textures[p][c];

    mesh.RemoveUnusedTextureVertices();
    ASSERT_EQ(mesh.GetTVCount(), 5);
    // The pointer is fetched again because the removal changes the array and may move it.
    uv = mesh.GetTextureCoordinates().GetData();
    EXPECT_EQ(std::vector<float>({uv[0], uv[2], uv[4], uv[6], uv[8]}), (std::vector<float>{0, 1, 3, 4, 6}));
    EXPECT_EQ(mesh.GetPolygon(1).Corners[1].TVertex, 4); // was 6
    EXPECT_EQ(mesh.GetPolygon(1).Corners[2].TVertex, -1);
    EXPECT_EQ(mesh.GetPolygon(0).Corners[2].TVertex, 3); // was 4

    mesh.RemoveUnusedTextureVertices(); // nothing left to drop
    EXPECT_EQ(mesh.GetTVCount(), 5);
}

// ==== culling ====

TEST_F(MeshTest, OctreeNodesOffTheRectangleAreCulledUnlessTheMirroredSideIsOnIt)
{
    KVX_Mesh mesh;
    ASSERT_TRUE(mesh.Create(2, 0, 2, 0));
    KVX_Viewport viewport;
    // With an identity matrix the node's box can be compared with the rectangles directly: its x
    // range stays 0.5 to 0.7, and its mirror image about x = 0 is -0.7 to -0.5, which overlaps the
    // left rectangle.
    viewport.ModelViewProjection.SetIdentity();
    TWEMOctreeNode<int> node;
    const float boxMin[3] = {0.5f, -0.1f, -0.1f}, boxMax[3] = {0.7f, 0.1f, 0.1f};
    node.SetCell(boxMin, boxMax);
    const float onLeft[2][2] = {{-0.8f, -0.2f}, {-0.6f, 0.2f}};
    const float onRight[2][2] = {{0.55f, -0.2f}, {0.65f, 0.2f}};

    // The second flag asks for the facing test, the third for the rectangle test and the last for
    // the mirrored side as well. Touching is enough to keep a node: this rectangle is narrower
    // than the box and lies inside its x range.
    EXPECT_FALSE(mesh.IsOctreeNodeCulled(viewport, node, false, false, true, onRight[0], onRight[1], false));
    EXPECT_TRUE(mesh.IsOctreeNodeCulled(viewport, node, false, false, true, onLeft[0], onLeft[1], false));
    // Without an active side, mirroring widens nothing.
    EXPECT_TRUE(mesh.IsOctreeNodeCulled(viewport, node, false, false, true, onLeft[0], onLeft[1], true));
    mesh.CreateMirrorMaps();
    mesh.SetSymmetrySide(false, false);
    // A precondition of the next check: with side 0 the mirrored box is not considered and the
    // node would be culled as before.
    ASSERT_NE(mesh.GetSymmetrySide(), 0);
    EXPECT_FALSE(mesh.IsOctreeNodeCulled(viewport, node, false, false, true, onLeft[0], onLeft[1], true));
    // The rectangle test only when asked for.
    EXPECT_FALSE(mesh.IsOctreeNodeCulled(viewport, node, false, false, false, onLeft[0], onLeft[1], false));

    // A placed mesh mirrors about its own plane: moved by 0.3, the node's mirror image
    // lies at x in [-0.1, 0.1] in the scene.
    mesh.Position[0] = 0.3f;
    // Writing Position alone is not enough; this call brings the transform and ForwardIsIdentity
    // up to date.
    mesh.UpdateTransform();
    ASSERT_FALSE(mesh.ForwardIsIdentity);
    // The node's cell is in scene coordinates and the mirror plane now stands at x = 0.3, so x
    // goes to 0.6 - x: 0.7 becomes -0.1 and 0.5 becomes 0.1. The left rectangle, hit before the
    // move, is now missed.
    const float atCentre[2][2] = {{-0.05f, -0.2f}, {0.05f, 0.2f}};
    EXPECT_FALSE(mesh.IsOctreeNodeCulled(viewport, node, false, false, true, atCentre[0], atCentre[1], true));
    EXPECT_TRUE(mesh.IsOctreeNodeCulled(viewport, node, false, false, true, onLeft[0], onLeft[1], true));
}

TEST_F(MeshTest, OctreeNodesWhoseNormalsAllPointAwayAreCulledWhenFacingIsTested)
{
    KVX_Mesh mesh;
    ASSERT_TRUE(mesh.Create(2, 0, 2, 0));
    KVX_Viewport viewport;
    TWEMOctreeNode<int> node;
    const float boxMin[3] = {0, 0, 0}, boxMax[3] = {1, 1, 1};
    node.SetCell(boxMin, boxMax);
    // Bounds of all normals in the node. Seen along (0, 0, 1) every normal has a product of at
    // least 0.9 with the eye direction; along (0, 0, -1) none exceeds -0.9, so nothing in the node
    // can face the viewer.
    const float normalMin[3] = {-0.1f, -0.1f, 0.9f}, normalMax[3] = {0.1f, 0.1f, 1.0f};
    std::copy_n(normalMin, 3, node.NormalMin);
    std::copy_n(normalMax, 3, node.NormalMax);
    const struct {
        float Eye[3];
        bool Culled;
    } cases[] = {{{0, 0, 1}, false}, {{0, 0, -1}, true}};
    for (const auto& c : cases) {
        std::copy_n(c.Eye, 3, viewport.EyeDirection);
        // The rectangle pointers may be null because the rectangle test is off.
        EXPECT_EQ(mesh.IsOctreeNodeCulled(viewport, node, false, true, false, nullptr, nullptr, false), c.Culled);
        EXPECT_FALSE(mesh.IsOctreeNodeCulled(viewport, node, false, false, false, nullptr, nullptr, false));
    }
}

// ==== links ====

TEST_F(MeshTest, TheObjectAnswersForTheMeshAndTheColorChannelNamesItsMap)
{
    KVX_Object object;
    KVX_Mesh& mesh = object.CreateMesh();
    EXPECT_EQ(mesh.GetObject(), &object);
    EXPECT_EQ(mesh.GetBaseMesh(), &mesh);
    EXPECT_FALSE(mesh.IsRenderDoubleSided());
    object.RenderDoubleSided = 1;
    EXPECT_TRUE(mesh.IsRenderDoubleSided());
    // A mesh without an object has nobody to ask and answers false.
    EXPECT_FALSE(KVX_Mesh().IsRenderDoubleSided());

    MakeTwoQuads(mesh);
    auto* material = new TWEMMaterial();
    mesh.GetMaterialList().AddMember(material);
    mesh.GetPolygon(0).MaterialIndex = 0;
    TWEMMaterialMapSource source;
    auto* map = new TWEMMaterialMap();
    map->MapSourceID = source.GetID();
    mesh.GetMaterialMaps().Add(map);
    EXPECT_EQ(mesh.GetPolygonColorMapSource(0), nullptr); // the channel names no map yet
    material->GetChannel("Color")->SetMapID(map->GetID());
    // The answer runs through a chain of links: the polygon's material index, the material's
    // "Color" channel, the map id set there, and that map's source id. A break at any link gives
    // null, as does a polygon number past the end.
    EXPECT_EQ(mesh.GetPolygonColorMapSource(0), &source);
    EXPECT_EQ(mesh.GetPolygonColorMapSource(1), nullptr); // no material
    EXPECT_EQ(mesh.GetPolygonColorMapSource(7), nullptr);
}

TEST_F(MeshTest, SelectionListsCountUsableVerticesAboveTheThresholdAndThePolygonsTheyTouch)
{
    KVX_Mesh mesh;
    MakeTwoQuadGrid(mesh);
    mesh.GetSelectionWeights().Resize(6);
    float* w = mesh.GetSelectionWeights().GetData();
    // The selection threshold lies between 0.00005 and 0.03, the strong one between 0.03 and 0.5.
    // Vertex 0 therefore gets one flag, vertex 4 both and vertex 2 none.
    w[0] = 0.03f;  // selected, not strongly
    w[2] = 0.00005f; // below the threshold: the polygon is touched, the vertex not selected
    w[4] = 0.5f;
    w[5] = 1.0f;
    mesh.GetVertexRecords()[5].Flags |= VertexLocked;

    EXPECT_EQ(mesh.GetSelectedVertexCount(), 2);
    EXPECT_EQ(std::vector<int32_t>(mesh.GetSelectedVertices(), mesh.GetSelectedVertices() + 2),
              (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(mesh.GetSelectedPolygonCount(), 2);
    const TWEMVertexRecord* records = mesh.GetVertexRecords();
    EXPECT_EQ(records[0].Flags & (VertexSelected | VertexStronglySelected), VertexSelected);
    EXPECT_EQ(records[4].Flags & (VertexSelected | VertexStronglySelected), VertexSelected | VertexStronglySelected);
    EXPECT_EQ(records[5].Flags & VertexSelected, 0);
    EXPECT_NE(mesh.GetPolygonFlags()[1] & PolygonStronglySelected, 0);
    // The weight of 1.0 on vertex 5 does not count because that vertex is locked.
    EXPECT_FLOAT_EQ(mesh.LargestVertexWeight, 0.5f);

    // The lists hold until they are declared stale.
    w[1] = 1.0f;
    EXPECT_EQ(mesh.GetSelectedVertexCount(), 2);
    // Whoever writes weights directly has to make this call. The next query then rebuilds the
    // lists and finds vertices 0, 1 and 4.
    mesh.InvalidateSelectionLists();
    EXPECT_EQ(mesh.GetSelectedVertexCount(), 3);
}

TEST_F(MeshTest, ATopologyRebuildDropsUnusedTextureVerticesAndUpdatesTheObject)
{
    KVX_Object object;
    KVX_Mesh& mesh = object.CreateMesh();
    MakeTwoQuads(mesh, 3);
    for (int p = 0; p < 2; ++p)
        for (int c = 0; c < 4; ++c) mesh.GetPolygon(p).Corners[c].TVertex = 2;
    // Two rows of three corners. Only the last one is lifted, to z = 5, so it has no mirror
    // partner, and its height can be recognised in the box at the end.
    const float positions[18] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 5};
    ASSERT_TRUE(mesh.SetBasePositions(positions, 6));
    const uint32_t before = Engine.Managers->CullingManager->GetInvalidationCount();
    // Moves the mirror plane to x = 1, so x goes to 2 - x and vertex 2 at x = 2 meets vertex 0 at
    // x = 0. It has to be set before the rebuild, which makes the pairs.
    mesh.SymmetryOffset = 1.0f;

    mesh.RebuildTopology();
    EXPECT_EQ(mesh.GetTVCount(), 1);
    EXPECT_EQ(mesh.GetPolygon(1).Corners[3].TVertex, 0);
    EXPECT_GT(Engine.Managers->CullingManager->GetInvalidationCount(), before);
    // New corners get new mirror pairs: the bottom corners pair across x = 1.
    ASSERT_NE(mesh.GetVertexMirrorMapA(), nullptr);
    // The two maps hold the same pair in opposite directions: A leads from vertex 2 to 0, B from 0
    // to 2.
    EXPECT_EQ(mesh.GetVertexMirrorMapA()[2], 0);
    EXPECT_EQ(mesh.GetVertexMirrorMapB()[0], 2);
    // The object's update boxed the working positions.
    EXPECT_EQ(mesh.DeformedBoxMax[2], 5.0f);
}

TEST_F(MeshTest, CurrentMorphSwitchesMoveTheCurrentFlag)
{
    KVX_Mesh mesh;
    ASSERT_TRUE(mesh.Create(3, 0, 3, 0));
    KVX_Morph* first = mesh.GetCurrentMorph();
    KVX_Morph* second = AddMorph(mesh, *mesh.GetMorphTree(), "Second");
    mesh.SetCurrentMorph(second);
    EXPECT_EQ(mesh.GetCurrentMorph(), second);
    EXPECT_TRUE(second->IsCurrent());
    EXPECT_FALSE(first->IsCurrent());
    second->GetVertex(2)[0] = 4.0f;
    // The offsets are a flat array of three floats a vertex, so x of vertex 2 is at 2 * 3 = 6.
    // What is written through the morph is seen here at once.
    EXPECT_EQ(mesh.GetCurrentDeltas()[6], 4.0f);
    mesh.SetCurrentMorph(nullptr);
    EXPECT_EQ(mesh.GetCurrentMorph(), nullptr);
    EXPECT_FALSE(second->IsCurrent());

    // A morph of another count gives no offsets to index by mesh vertex.
    KVX_Morph* foreign = AddMorph(mesh, *mesh.GetMorphTree(), "Foreign");
    // Two vertices against the mesh's three. The morph can still be made current, but its offsets
    // are withheld, so callers must check the offsets for null even when there is a current morph.
    foreign->SetVCount(2);
    mesh.SetCurrentMorph(foreign);
    EXPECT_EQ(mesh.GetCurrentDeltas(), nullptr);
}

TEST_F(MeshTest, MapSourcesAndDisplacementImagesComeFromTheMaterialsChannels)
{
    KVX_Mesh mesh;
    MakeTwoQuads(mesh);
    auto* material = new TWEMMaterial();
    mesh.GetMaterialList().AddMember(material);
    mesh.GetPolygon(0).MaterialIndex = 0;
    mesh.GetPolygon(1).MaterialIndex = 3; // no such material
    TWEMMaterialMapSource bumps, grey;
    const unsigned char texels[2 * 1 * 3] = {10, 20, 30, 40, 50, 60};
    bumps.SetPixels(const_cast<unsigned char*>(texels), 2, 1, 3, false);
    const unsigned char byte = 7;
    grey.SetPixels(const_cast<unsigned char*>(&byte), 1, 1, 1, false);
    auto* bumpMap = new TWEMMaterialMap();
    bumpMap->MapSourceID = bumps.GetID();
    auto* greyMap = new TWEMMaterialMap();
    greyMap->MapSourceID = grey.GetID();
    mesh.GetMaterialMaps().Add(bumpMap);
    mesh.GetMaterialMaps().Add(greyMap);
    TWEMMaterialChannel& displacement = *material->GetChannel("Displacement");
    displacement.SetMapID(bumpMap->GetID());
    displacement.Strength = 0.25f;
    displacement.Offset = 0.5f;

    KVX_Viewport viewport;
    // Written in lower case on purpose: the material's channel is asked for as "Displacement"
    // above, and the view's name must find it whatever the case.
    viewport.MaterialChannelName = "displacement";
    EXPECT_EQ(mesh.GetPolygonViewMapSource(&viewport, 0), &bumps);
    EXPECT_EQ(mesh.GetPolygonViewMapSource(&viewport, 1), nullptr);
    viewport.MaterialChannelName = "Bump";
    EXPECT_EQ(mesh.GetPolygonViewMapSource(&viewport, 0), nullptr);

    DisplacementSource* source = mesh.GetDisplacementSource();
    ASSERT_NE(source, nullptr);
    DisplacementImage image;
    ASSERT_TRUE(source->GetDisplacementImage(0, image));
    EXPECT_EQ(image.Width, 2);
    EXPECT_EQ(image.Height, 1);
    // Three bytes a texel, so index 3 is the first byte of the second texel.
    EXPECT_EQ(image.Texels[3], 40);
    EXPECT_EQ(image.Strength, 0.25f);
    EXPECT_EQ(image.Offset, 0.5f);
    EXPECT_FALSE(source->GetDisplacementImage(1, image));
    // Only images of three bytes a texel are read as displacement.
    displacement.SetMapID(greyMap->GetID());
    EXPECT_FALSE(source->GetDisplacementImage(0, image));

    // A mesh below the scene mesh answers from the scene mesh's materials.
    KVX_MeshRoot level;
    // Without a base mesh a level has no materials, and the count is 0 instead of an error. After
    // SetBaseMesh it gives out the scene mesh's own material pointers, not copies.
    EXPECT_EQ(level.GetMaterialCount(), 0);
    level.SetBaseMesh(&mesh);
    EXPECT_EQ(level.GetMaterialCount(), 1);
    EXPECT_EQ(level.GetMaterial(0), material);
    EXPECT_EQ(level.GetMaterial(1), nullptr);
}

TEST_F(MeshTest, TypedCollectionsTakeOnlyEntriesOfTheirClass)
{
    KVX_Morph morph;
    KVX_Selection selection(0, 0);
    TWEMMaterial material;
    TWEMGroup2 group;
    WEMList<KVX_Thingy*> list;
    // The classes are mixed and the morph is listed twice. Each function keeps the order and the
    // repeats of its class, so the morph is collected twice.
    for (KVX_Thingy* entry : std::initializer_list<KVX_Thingy*>{&group, &morph, &material, &selection, &morph})
        list.Add(entry);
    // Starts with a stray null, which must be gone afterwards: the collecting functions replace
    // what the output held.
    std::deque<KVX_Morph*> morphs{nullptr};
    std::deque<KVX_Selection*> selections;
    std::deque<TWEMMaterial*> materials;
    std::deque<TWEMGroup2*> groups;
    CollectMorphs(list, morphs);
    CollectSelections(list, selections);
    CollectMaterials(list, materials);
    CollectGroups(list, groups);
    EXPECT_EQ(morphs, (std::deque<KVX_Morph*>{&morph, &morph}));
    EXPECT_EQ(selections, std::deque<KVX_Selection*>{&selection});
    EXPECT_EQ(materials, std::deque<TWEMMaterial*>{&material});
    EXPECT_EQ(groups, std::deque<TWEMGroup2*>{&group});
}

} // namespace mesh_test
