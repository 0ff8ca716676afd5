// Spawning a morph from the highlighted unions and baking morphs into the base vertices.
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "foundation/WEMList.h"
#include "host/TWEMHost.h"
#include "scene/KVX_ManagerTreeServices.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace morph_bake_test {

// The tests drive the morph manager's spawn and bake commands on small scenes whose results can be
// worked out by hand, then compare morph offsets, base vertices, strengths and messages. A scene
// is usually built in a fixed order: add meshes and morphs, synchronize so that unions exist,
// highlight some unions, queue the answers to the coming questions, then run the command. The
// message callbacks capture nothing, so the lines they collect are kept in this namespace-wide
// list, which the fixture empties before each test.
std::vector<std::string> BakeLines; // "S:" status, "W:" warning, in order

class MorphBakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Engine is a member, so it is already constructed when this runs and is destroyed only
        // after TearDown has shut the virtual memory down.
        VirtualMemoryInit();
        BakeLines.clear();
        Engine.Host.ClearLog(); // the engine's start-up notice
        WEMSystem().SetStatusCallback([](const char* text) { BakeLines.push_back(std::string("S:") + text); });
        WEMSystem().SetWarningCallback([](const char* text) { BakeLines.push_back(std::string("W:") + text); });
        // The last line is the process's: an earlier test's must not make this test's a repeat.
        WEMSystem().ShowStatus("%s", "A new bake scene");
        // Drops the line shown just above, so a test starts from an empty list and can compare the
        // whole of it.
        BakeLines.clear();
    }
    void TearDown() override
    {
        // The callbacks are detached here so that messages shown after this test no longer land in
        // BakeLines.
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetWarningCallback(nullptr);
        VirtualMemoryShutdown();
    }

    TestEngine Engine;
    // Members are initialized in declaration order, so these references must stay below Engine,
    // whose managers they bind to.
    KVX_MorphManager& Morphs = *Engine.Managers->MorphManager;
    KVX_ObjectManager& Objects = *Engine.Managers->ObjectManager;

    // Vertex v sits at (v, 0, 0).
    KVX_Mesh& AddBakeMesh(const char* name, int32_t vertices = 4)
    {
        // Only x is written below. The bake tests compare y and z with strength x offset alone, so
        // they rely on both starting at zero.
        auto* object = new KVX_Object();
        object->SetName("%s", name);
        KVX_Mesh& mesh = object->CreateMesh();
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(mesh.Create(vertices, 0, vertices, 0));
        for (int32_t v = 0; v < vertices; ++v) mesh.GetBasePositions().GetData()[3 * v] = float(v);
        Objects.AddObject(object);
        return mesh;
    }

    // A full morph whose vertex v is offset by (0, scale x (v + 1), 0).
    static KVX_Morph* AddFullMorph(KVX_Mesh& mesh, const char* name, float scale, int32_t vcount = -1)
    {
        // A negative vcount means the mesh's own count. Passing another number makes a morph that
        // does not fit its mesh, which spawning and baking have to pass over. With scale 2 on four
        // vertices, y becomes 2, 4, 6 and 8.
        auto* morph = new KVX_Morph(vcount < 0 ? mesh.GetVCount() : vcount, mesh.GetID());
        morph->SetName("%s", name);
        for (int32_t v = 0; v < morph->GetVCount(); ++v) morph->GetVertex(v)[1] = scale * float(v + 1);
        mesh.GetMorphTree()->AddMember(morph);
        return morph;
    }

    // A compressed morph listing only vertex 2, offset (0, 0, 4).
    static KVX_Morph* AddCompressedMorph(KVX_Mesh& mesh, const char* name)
    {
        auto* morph = new KVX_Morph(mesh.GetVCount(), mesh.GetID());
        morph->SetName("%s", name);
        morph->AllocateDeltas(1);
        morph->GetDelta(0)->Index = 2;
        morph->GetDelta(0)->Delta[2] = 4.0f;
        mesh.GetMorphTree()->AddMember(morph);
        return morph;
    }

    KVX_MorphUnion* Union(const char* name)
    {
        // The cast yields null both when no member has the name and when the member found is not a
        // morph union, so callers test one result for both.
        return dynamic_cast<KVX_MorphUnion*>(KVX_ManagerTreeServices::FindMemberByName(Morphs.GetMorphTree(), name));
    }

    // The union must already exist, so SynchronizeMorphUnions has to run after the morphs are
    // added and before this call.
    KVX_MorphUnion* Highlight(const char* name, float strength)
    {
        KVX_MorphUnion* u = Union(name);
        EXPECT_NE(u, nullptr) << name;
        u->Strength = strength;
        // Hands the union's strength on to its morphs, whose own Strength values the tests read
        // later.
        u->ApplyStrengthsToMembers();
        u->SetSelected(true);
        return u;
    }

    static std::vector<float> Base(KVX_Mesh& mesh)
    {
        // Returns a copy, not the pointer: a bake changes these positions, and a before and after
        // comparison needs a snapshot.
        const float* b = mesh.GetBasePositions().GetData();
        return std::vector<float>(b, b + 3 * size_t(mesh.GetVCount()));
    }
};

// On mesh a the sum is 0.5 x (v + 1) in y from Smile, plus 1.0 x 4 in z at vertex 2 from Brow. On
// mesh b, Smile gives 0.5 x 2 x (v + 1) in y. Its six-vertex Brow must not count: at vertex 0 it
// would raise y from 1 to 6.
TEST_F(MorphBakeTest, SpawnSumsWeightedOffsetsUnderAUnionAtStrengthZero)
{
    KVX_Mesh& a = AddBakeMesh("a");
    KVX_Mesh& b = AddBakeMesh("b");
    KVX_Mesh& bare = AddBakeMesh("bare");
    AddFullMorph(a, "Smile", 1.0f);
    AddCompressedMorph(a, "Brow");
    AddFullMorph(b, "Smile", 2.0f);
    AddFullMorph(b, "Brow", 5.0f, 6); // another vertex count: passed over
    Morphs.SynchronizeMorphUnions();
    Highlight("Smile", 0.5f);
    Highlight("Brow", 1.0f);

    Morphs.HandleCommand(WEMEvent(5009));
    KVX_MorphUnion* spawned = Union("Spawned Morph");
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(spawned->Strength, 0.0f);
    // The highlight moves from the source unions to the new one.
    EXPECT_TRUE(spawned->IsSelected());
    EXPECT_FALSE(Union("Smile")->IsSelected());
    EXPECT_EQ(BakeLines, std::vector<std::string>{"S:Spawned the morph"});
    spawned->RemoveInvalidMembers();
    ASSERT_EQ(spawned->GetMemberCount(), 2u); // nothing on the mesh without highlighted morphs
    std::deque<KVX_Morph*> bareMorphs;
    bare.CollectMorphs(bareMorphs);
    // The one morph left is the default morph a new mesh comes with.
    EXPECT_EQ(bareMorphs.size(), 1u);

    KVX_Morph* onA = spawned->GetMember(0);
    KVX_Morph* onB = spawned->GetMember(1);
    // Members follow the order in which the meshes were added. The owners are asserted first,
    // since the offsets below are only right for this order.
    ASSERT_EQ(onA->GetOwnerMeshID(), a.GetID());
    ASSERT_EQ(onB->GetOwnerMeshID(), b.GetID());
    // At strength 0, strength x offset is zero, so spawning by itself adds nothing to the shape.
    EXPECT_EQ(onA->Strength, 0.0f);
    EXPECT_STREQ(onA->GetName(), "Spawned Morph");
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        EXPECT_FLOAT_EQ(onA->GetVertex(v)[1], 0.5f * float(v + 1));
        EXPECT_FLOAT_EQ(onA->GetVertex(v)[2], v == 2 ? 4.0f : 0.0f);
        EXPECT_FLOAT_EQ(onB->GetVertex(v)[1], 1.0f * float(v + 1));
        EXPECT_FLOAT_EQ(onB->GetVertex(v)[2], 0.0f);
    }

    // A second spawn takes the next free name; all-zero sources warn before the status.
    spawned->SetSelected(false);
    Union("Smile")->SetSelected(false);
    Union("Brow")->SetSelected(false);
    AddFullMorph(a, "Flat", 0.0f);
    // Flat was added after the first synchronization and has no union to highlight until this runs
    // again.
    Morphs.SynchronizeMorphUnions();
    Highlight("Flat", 1.0f);
    BakeLines.clear();
    Morphs.SpawnMorph();
    // "Spawned Morph" is taken by the first spawn, so the second gets a numbered suffix.
    ASSERT_NE(Union("Spawned Morph (1)"), nullptr);
    EXPECT_EQ(BakeLines, (std::vector<std::string>{"W:The spawned morph does not contain any significant deformations.",
                                                   "S:Spawned the morph"}));

    // With nothing highlighted there is only the warning: no status line follows, as no morph is
    // made.
    Morphs.GetMorphTree()->DeselectAll();
    BakeLines.clear();
    Morphs.SpawnMorph();
    EXPECT_EQ(BakeLines, std::vector<std::string>{
                             "W:Please highlight at least one morph target in the Manager."});
}

// A compressed source is summed as its expanded form would be (a repeated vertex takes its
// last record, as expanding gives) and, with records on rising vertices, keeps its list.
TEST_F(MorphBakeTest, SpawnSumsDeltaListsAsTheirExpandedForm)
{
    struct DeltaCase {
        const char* Name;
        // Each record is a vertex index followed by its x, y and z offset.
        std::vector<KVX_MorphDelta> Records;
        float SpawnedZ; // of vertex 2 at strength 0.5
        // About the source morph after the spawn, not about the spawned one.
        bool StaysCompressed;
        bool Empty;
    };
    // In "rising", vertex 2 gives 0.5 x 4 = 2, and the record for vertex 7 lies outside the
    // four-vertex mesh and adds nothing. In "repeated vertex" the last record wins, giving 0.5 x 1
    // = 0.5 and not 0.5 x (4 + 1) = 2.5, and the source ends up expanded. In "all zero" the list
    // is kept, but the sum is empty and draws the warning.
    const DeltaCase cases[] = {
        {"rising", {{1, {0, 0, 0}}, {2, {0, 0, 4}}, {7, {0, 0, 9}}}, 2.0f, true, false},
        {"repeated vertex", {{2, {0, 0, 4}}, {2, {0, 0, 1}}}, 0.5f, false, false},
        {"all zero", {{0, {0, 0, 0}}, {3, {0, 0, 0}}}, 0.0f, true, true},
    };
    for (const DeltaCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from an empty scene. A union left from the case before would hold the
        // name "Spawned Morph", and the lookup below would find the old result.
        Objects.DeleteAllObjects();
        Morphs.DeleteAllUnions();
        KVX_Mesh& mesh = AddBakeMesh("m");
        KVX_Morph* source = AddFullMorph(mesh, "Brow", 0.0f);
        source->AllocateDeltas(int(c.Records.size()));
        for (size_t k = 0; k < c.Records.size(); ++k) *source->GetDelta(int(k)) = c.Records[k];
        Morphs.SynchronizeMorphUnions();
        Highlight("Brow", 0.5f);
        BakeLines.clear();

        Morphs.SpawnMorph();
        KVX_MorphUnion* spawned = Union("Spawned Morph");
        ASSERT_NE(spawned, nullptr);
        spawned->RemoveInvalidMembers();
        ASSERT_EQ(spawned->GetMemberCount(), 1u);
        KVX_Morph* sum = spawned->GetMember(0);
        for (int v = 0; v < 4; ++v) {
            SCOPED_TRACE(v);
            EXPECT_EQ(sum->GetVertex(v)[2], v == 2 ? c.SpawnedZ : 0.0f);
        }
        EXPECT_EQ(source->IsCompressed(), c.StaysCompressed);
        // The warning comes before the status line, so looking at the first line is enough to tell
        // whether it was given.
        EXPECT_EQ(BakeLines.front() == "W:The spawned morph does not contain any significant deformations.", c.Empty);
    }
}

// The base takes strength x offset; the morphs stop carrying it.
TEST_F(MorphBakeTest, BakeOfUnionsMovesTheirShareIntoTheBaseVertices)
{
    // The second question decides how the morphs give up their share: No sets their strengths to
    // zero, Yes zeroes their offsets. Both ways are run on a fresh scene.
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "clear" : "zero strengths");
        Objects.DeleteAllObjects();
        Morphs.DeleteAllUnions();
        KVX_Mesh& mesh = AddBakeMesh("m");
        KVX_Morph* smile = AddFullMorph(mesh, "Smile", 1.0f);
        KVX_Morph* brow = AddCompressedMorph(mesh, "Brow");
        KVX_Morph* odd = AddFullMorph(mesh, "Odd", 1.0f, 9); // another vertex count: left alone
        Morphs.SynchronizeMorphUnions();
        KVX_MorphUnion* smileUnion = Highlight("Smile", 0.3f);
        Highlight("Brow", 0.5f);
        Highlight("Odd", 1.0f);
        const std::vector<float> before = Base(mesh);

        // A No to the first question ends the command with the base unchanged, so no second answer
        // is queued.
        Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
        Morphs.BakeMorphs();
        EXPECT_EQ(Base(mesh), before);

        BakeLines.clear();
        // Answers are used up in the order queued: the first agrees to the bake, the second
        // chooses clearing or zero strengths.
        Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
        Engine.Host.QueueBoxAnswer(clear ? TWEMBoxAnswer::Yes : TWEMBoxAnswer::No);
        Morphs.HandleCommand(WEMEvent(5010));
        const std::vector<float> after = Base(mesh);
        for (int v = 0; v < 4; ++v) {
            SCOPED_TRACE(v);
            EXPECT_FLOAT_EQ(after[3 * v], before[3 * v]);
            // For vertex 3 this is 0.3 x 4 = 1.2 in y. Brow adds 0.5 x 4 = 2 in z at vertex 2.
            EXPECT_FLOAT_EQ(after[3 * v + 1], 0.3f * float(v + 1));
            EXPECT_FLOAT_EQ(after[3 * v + 2], v == 2 ? 2.0f : 0.0f); // only the listed vertex
        }
        EXPECT_EQ(odd->GetVertex(0)[1], 1.0f);
        EXPECT_EQ(odd->Strength, 1.0f);
        // Either factor may become zero, but not both: clearing leaves offset 0 at strength 0.3,
        // the other way leaves offset 2 at strength 0.
        EXPECT_EQ(smile->GetVertex(1)[1], clear ? 0.0f : 2.0f);
        EXPECT_EQ(smile->Strength, clear ? 0.3f : 0.0f);
        // The union has to follow its morphs. If it kept 0.3 after the morphs went to 0, applying
        // its strength again would add the share a second time.
        EXPECT_EQ(smileUnion->Strength, clear ? 0.3f : 0.0f);
        EXPECT_EQ(brow->GetVertex(2)[2], clear ? 0.0f : 4.0f);
        ASSERT_FALSE(BakeLines.empty());
        EXPECT_EQ(BakeLines.back(),
                  clear ? "S:The selected morphs were transfered to the base vertices, and they have been cleared."
                        : "S:The highlighted morphs were transfered to the base vertices and their strengths were "
                          "set to 0 percent.");

        // Baking again adds nothing: the morphs are empty or at strength 0.
        Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
        Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
        Morphs.BakeMorphs();
        EXPECT_EQ(Base(mesh), after);
    }
}

// The base takes over what the deformation cache gives back: the working positions stay,
// while a morph left out keeps its share. Values are exact in float.
TEST_F(MorphBakeTest, BakeKeepsTheShapeShown)
{
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "clear" : "zero strengths");
        Objects.DeleteAllObjects();
        Morphs.DeleteAllUnions();
        KVX_Mesh& mesh = AddBakeMesh("m");
        AddFullMorph(mesh, "Smile", 1.0f);
        AddCompressedMorph(mesh, "Brow");
        AddFullMorph(mesh, "Kept", 2.0f);
        Morphs.SynchronizeMorphUnions();
        Highlight("Smile", 0.5f);
        Highlight("Brow", 0.5f);
        // Kept gets its strength and is then deselected, so it still deforms the mesh but is not
        // part of the bake.
        Highlight("Kept", 0.25f)->SetSelected(false);
        mesh.BuildVisiblePolygons(true);
        mesh.UpdateDeformedVertices(false);
        const float* working = mesh.GetWorkingPositions().GetData();
        // Copied because the working positions are computed again after the bake.
        const std::vector<float> shown(working, working + 3 * 4);

        Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
        Engine.Host.QueueBoxAnswer(clear ? TWEMBoxAnswer::Yes : TWEMBoxAnswer::No);
        Morphs.BakeMorphs();
        // Asserted before the rebuild, so the comparison below is made with the cache still marked
        // valid.
        ASSERT_TRUE(mesh.GetBoolProperty("AllDeformationsMinusCurrent_Valid"));
        mesh.BuildVisiblePolygons(true);
        mesh.UpdateDeformedVertices(false);
        working = mesh.GetWorkingPositions().GetData();
        // At vertex 1, Smile gave y = 0.5 x 2 = 1 and Kept gives 0.25 x 4 = 1, so 2 was shown.
        // After the bake, 1 comes from the base and 1 from Kept.
        EXPECT_EQ(std::vector<float>(working, working + 3 * 4), shown);
        for (int v = 0; v < 4; ++v) EXPECT_EQ(Base(mesh)[3 * v + 1], 0.5f * float(v + 1)) << v; // Kept stays a morph
    }
}

TEST_F(MorphBakeTest, BakeWithoutUnionsTakesTheActiveMeshsHighlightedMorphs)
{
    KVX_Mesh& mesh = AddBakeMesh("m");
    KVX_Morph* smile = AddFullMorph(mesh, "Smile", 1.0f);
    KVX_Morph* other = AddFullMorph(mesh, "Other", 1.0f);
    Morphs.SynchronizeMorphUnions();
    // With no union highlighted, the bake looks at the morphs of the current object's mesh, so one
    // must be set.
    Objects.SetCurrentObject(mesh.GetObject());
    // Strengths are set on the morphs directly, because this path does not go through the unions.
    smile->Strength = 0.25f;
    other->Strength = 1.0f;

    Morphs.BakeMorphs(); // nothing highlighted: a warning, no question
    EXPECT_EQ(BakeLines, std::vector<std::string>{"W:Please highlight at least one morph target in the Manager."});
    EXPECT_TRUE(Engine.Host.GetLog().Boxes.empty());

    smile->SetSelected(true);
    const std::vector<float> before = Base(mesh);
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    Morphs.BakeMorphs();
    const std::vector<float> after = Base(mesh);
    for (int v = 0; v < 4; ++v) EXPECT_FLOAT_EQ(after[3 * v + 1], before[3 * v + 1] + 0.25f * float(v + 1));
    EXPECT_EQ(smile->Strength, 0.0f);
    // Other was not highlighted, so it keeps its full strength and adds nothing to the base,
    // although it belongs to the same mesh.
    EXPECT_EQ(other->Strength, 1.0f);
    EXPECT_EQ(BakeLines.back(), "S:The highlighted morphs were transfered to the base vertices and their strengths "
                                "were set to 0 percent.");

    // Emptied, a delta list keeps its records with zero offsets rather than growing a full array.
    KVX_Morph* brow = AddCompressedMorph(mesh, "Brow");
    brow->Strength = 0.5f;
    Morphs.SynchronizeMorphUnions();
    smile->SetSelected(false);
    brow->SetSelected(true);
    const std::vector<float> beforeBrow = Base(mesh);
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Morphs.BakeMorphs();
    std::vector<float> expected = beforeBrow;
    // Index 8 is z of vertex 2, which takes 0.5 x 4 = 2. Comparing the whole vector also shows
    // that no other coordinate moved.
    expected[3 * 2 + 2] += 2.0f;
    EXPECT_EQ(Base(mesh), expected);
    EXPECT_TRUE(brow->IsCompressed());
    EXPECT_EQ(brow->GetDeltaCount(), 1);
    EXPECT_EQ(brow->Strength, 0.5f);
    EXPECT_EQ(brow->GetVertex(2)[2], 0.0f);
}

} // namespace morph_bake_test
