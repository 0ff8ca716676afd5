/*
 * Checks the reading of CR2 figures: geometry, materials, morphs per actor, joined dials, path
 * resolution and what happens on broken input. A fixture writer puts figure files below the
 * engine's temporary root, and the tests then either import one into the scene or load it into an
 * object of their own. Results are compared through small maps from morph name to morph and from
 * vertex to offset. Messages may arrive as warnings or as boxes, so both are collected. Morph
 * storage has to be set up before the engine and shut down after it.
 */
#include "io/KVX_CR2Import.h"

#include "core/KVX_Application.h"
#include "core/KVX_SearchPaths.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "host/TWEMHost.h"
#include "io/KVX_IOManager.h"
#include "io/KVX_PoserStrings.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/io/CR2Fixture.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace cr2_import_test {

using namespace cr2_fixture;

// At namespace scope because the warning callback is a lambda without captures. It keeps its
// content between tests, so SetUp clears it.
std::vector<std::string> FigureWarnings;

class CR2ImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WEMSystem().SetWarningCallback([](const char* text) { FigureWarnings.push_back(text); });
        FigureWarnings.clear();
        Engine.Host.ClearLog();
    }
    void TearDown() override { WEMSystem().SetWarningCallback(nullptr); }

    KVX_IOManager& Files() { return *Engine.Managers->IOManager; }
    KVX_ObjectManager& Objects() { return *Engine.Managers->ObjectManager; }

    // Name to morph over the group's subtree.
    std::map<std::string, KVX_Morph*> Morphs(KVX_TreeGroup* group)
    {
        // Members of other types are skipped by the cast. If two morphs share a name the later one
        // replaces the earlier, so the map's size counts distinct names.
        WEMList<KVX_Thingy*> all;
        KVX_TreeGroup::CollectAllMembers(group, all);
        std::map<std::string, KVX_Morph*> byName;
        for (KVX_Thingy* member : all)
            if (auto* morph = dynamic_cast<KVX_Morph*>(member)) byName[morph->GetName()] = morph;
        return byName;
    }
    // Vertex to offset of the morph's non-zero offsets.
    static std::map<int, std::vector<float>> Offsets(KVX_Morph& morph)
    {
        // Reading is enclosed in BeginUsing and EndUsing with the same tag, because a morph's data
        // may be parked otherwise. Zero offsets are dropped, so a morph that stores every vertex
        // compares equal to one that stores just the moved ones. The values are copied out before
        // the morph is released.
        std::map<int, std::vector<float>> offsets;
        morph.BeginUsing("test");
        int index = 0;
        float* xyz = nullptr;
        for (bool more = morph.GetFirstDelta(index, xyz); more; more = morph.GetNextDelta(index, xyz))
            if (xyz[0] != 0 || xyz[1] != 0 || xyz[2] != 0) offsets[index] = {xyz[0], xyz[1], xyz[2]};
        morph.EndUsing("test");
        return offsets;
    }
    bool Warned(const std::string& text) const
    {
        // A match anywhere in a warning is enough, so tests can name the telling part and leave
        // out paths or surrounding words.
        for (const std::string& warning : FigureWarnings)
            if (warning.find(text) != std::string::npos) return true;
        return false;
    }
    std::string Messages() const
    {
        // Joins box texts and warnings, one per line. It explains failed assertions and lets a
        // test search for a message without knowing which way it was shown.
        std::string all;
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes) all += box.Text + "\n";
        for (const std::string& warning : FigureWarnings) all += warning + "\n";
        return all;
    }

    // Imported morphs are parked between uses; the store outlives the scene.
    struct MorphStore {
        // Tying the calls to construction and destruction lets member order decide when storage
        // comes and goes, which SetUp and TearDown could not do: they run inside Engine's
        // lifetime.
        MorphStore() { VirtualMemoryInit(); }
        ~MorphStore() { VirtualMemoryShutdown(); }
    } Store;
    // Has to follow Store. Members are destroyed in reverse order, so the scene and its morphs are
    // gone before the storage shuts down.
    TestEngine Engine;
};

// The plain and the compressed figure must give identical results, so all checks run once for
// each.
TEST_F(CR2ImportTest, AFigureBringsItsGeometryActorMorphsJoinedDialAndMaterials)
{
    const CR2FixturePaths paths = WriteCR2Fixture(Engine.Root);
    Files().ImportMorphs = true;
    for (const std::string& figure : {paths.Figure, paths.Compressed}) {
        SCOPED_TRACE(figure);
        // Without this, the second pass could be satisfied by warnings left from the first.
        FigureWarnings.clear();
        ASSERT_TRUE(Files().ImportCR2File(figure)) << Messages();
        KVX_Object* object = Objects().GetCurrentObject();
        ASSERT_NE(object, nullptr);
        KVX_Mesh& mesh = *object->Mesh;
        EXPECT_EQ(object->FileName, figure);
        EXPECT_EQ(object->OBJFileName, paths.Geometry);
        EXPECT_EQ(mesh.GetVCount(), 16);
        EXPECT_EQ(mesh.GetPCount(), 4);

        // The dial over three actors became one morph in the BODY group; the one-actor dial
        // and the plain actor morph stay in their actors' groups.
        auto morphs = Morphs(mesh.GetMorphTree());
        // The tree also holds this morph, which does not come from the figure. Removing it makes
        // the count below cover imported morphs only.
        morphs.erase("Default Morph");
        ASSERT_EQ(morphs.size(), 3u);
        ASSERT_TRUE(morphs.count("Smile_Wide"));
        ASSERT_TRUE(morphs.count("HipMorph"));
        ASSERT_TRUE(morphs.count("Frown"));
        // Group names carry an underscore where the actor has a colon: BODY:1 becomes BODY_1.
        EXPECT_STREQ(KVX_TreeGroup::FindGroupOfMember(mesh.GetMorphTree(), morphs["Smile_Wide"])->GetName(), "BODY_1");
        EXPECT_STREQ(KVX_TreeGroup::FindGroupOfMember(mesh.GetMorphTree(), morphs["HipMorph"])->GetName(), "hip_1");
        // The joined morph can be edited, while one taken straight from a single actor is locked.
        EXPECT_FALSE(morphs["Smile_Wide"]->IsReadOnly());
        EXPECT_TRUE(morphs["HipMorph"]->IsReadOnly());
        EXPECT_EQ(FindTreeGroupByName(mesh.GetMorphTree(), "lHand_1"), nullptr); // its morph was not read

        using Offset = std::map<int, std::vector<float>>;
        // Keys are vertex numbers of the whole mesh, not of an actor, which is how one morph can
        // cover several actors. The comparison is exact, so an extra moved vertex fails as well as
        // a wrong value.
        EXPECT_EQ(Offsets(*morphs["Smile_Wide"]), (Offset{{1, {0, 0.5f, 0}}, {7, {0, 0, 0.5f}}, {8, {0.3f, 0, 0}}}));
        EXPECT_EQ(Offsets(*morphs["HipMorph"]), (Offset{{0, {0.1f, 0, 0}}, {2, {0.2f, 0, 0}}}));
        EXPECT_EQ(Offsets(*morphs["Frown"]), (Offset{{10, {0, -0.1f, 0}}}));

        // The morph of the wrong vertex count and the replacement actor are reported.
        EXPECT_TRUE(Warned("The morph 'Bad' in 'chest:1' is out of sync"));
        EXPECT_TRUE(Warned("Not all CR2 files are supported"));
        EXPECT_TRUE(Warned("This file contains 1 replacement body part(s)"));

        TWEMMaterialList& materials = mesh.GetMaterialList();
        TWEMMaterial* skin = nullptr;
        TWEMMaterial* eyes = nullptr;
        std::deque<TWEMMaterial*> all;
        CollectMaterials(materials, all);
        // The conditional picks which pointer receives the material: skin by name, anything else
        // as eyes. The ASSERT after it shows that both kinds were found.
        for (TWEMMaterial* material : all) (std::string(material->GetName()) == "skin" ? skin : eyes) = material;
        ASSERT_TRUE(skin && eyes);
        const TWEMMaterialChannel* colour = skin->GetChannel("Color");
        EXPECT_EQ(std::vector<float>(colour->Color, colour->Color + 3), (std::vector<float>{0.5f, 0.25f, 0.125f}));
        // The expected name is taken from the string table, the same entry that
        // GetStringRes(1029,5) resolves to in the path test below.
        EXPECT_EQ(colour->GetMapFileName(), LookupPoserString(1029, 5));
        EXPECT_EQ(skin->GetChannel("Bump")->GetMapFileName(), "bump.jpg");
        EXPECT_FLOAT_EQ(skin->GetChannel("Bump")->Strength, 0.75f);
        EXPECT_FLOAT_EQ(skin->GetChannel("Transparency")->Strength, 0.5f);
        EXPECT_EQ(eyes->GetChannel("Color")->Color[1], 0.0f);
        EXPECT_EQ(eyes->GetChannel("Color")->GetMapFileName(), "");
    }
    // One object for each of the two figures: the second import adds to the scene and does not
    // replace the first.
    EXPECT_EQ(Objects().GetObjectCount(), 2u);
    EXPECT_TRUE(Engine.App->SceneSearchPaths->Contains(paths.Content));
}

// Uses the load step directly, so the morph tree can be examined as it is built, without an import
// into the scene.
TEST_F(CR2ImportTest, TheLoadGroupsMorphsPerActorBelowAReadOnlyFigureGroup)
{
    const CR2FixturePaths paths = WriteCR2Fixture(Engine.Root);
    Files().ImportMorphs = true;
    // A local object, destroyed at the end of the test body and so before the fixture shuts the
    // morph storage down.
    KVX_Object object;
    ASSERT_TRUE(Files().LoadCR2File(paths.Figure, &object));
    EXPECT_STREQ(object.GetName(), "fig.cr2");
    KVX_TreeGroup* top = FindTreeGroupByName(object.Mesh->GetMorphTree(), "fig.cr2");
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->IsReadOnly());
    // Empty actor groups are gone: BODY (with the joined dial), hip and head remain.
    std::vector<std::string> groups;
    // Visits the direct children only, since actor groups sit side by side below the figure's
    // group.
    for (KVX_TreeGroup* group = top->GetFirstChildGroup(); group; group = group->GetNextSiblingGroup()) {
        groups.push_back(group->GetName());
        EXPECT_TRUE(group->IsReadOnly());
    }
    // The comparison also fixes the order. Chest is missing because its one morph had the wrong
    // vertex count, and the joined dial's parts went to BODY.
    EXPECT_EQ(groups, (std::vector<std::string>{"BODY_1", "hip_1", "head_1"}));
    auto morphs = Morphs(top);
    EXPECT_EQ(morphs.size(), 3u);
    EXPECT_TRUE(FindTreeGroupByName(top, "BODY_1")->GetMembers().Contains(morphs["Smile_Wide"]));
}

TEST_F(CR2ImportTest, WithoutMorphsOnlyGeometryAndMaterialsAreRead)
{
    const CR2FixturePaths paths = WriteCR2Fixture(Engine.Root);
    Files().ImportMorphs = false;
    ASSERT_TRUE(Files().ImportCR2File(paths.Figure)) << Messages();
    KVX_Mesh& mesh = *Objects().GetCurrentObject()->Mesh;
    EXPECT_EQ(Morphs(mesh.GetMorphTree()).count("HipMorph"), 0u);
    EXPECT_EQ(FindTreeGroupByName(mesh.GetMorphTree(), "fig.cr2"), nullptr);
    // The figure still contains the mismatched morph, but with morphs off it is not examined and
    // so not reported.
    EXPECT_FALSE(Warned("out of sync"));
    TWEMMaterial* skin = mesh.GetMaterial(mesh.FindMaterialIndex("skin"));
    ASSERT_NE(skin, nullptr);
    EXPECT_FLOAT_EQ(skin->GetChannel("Bump")->Strength, 0.75f);
}

TEST_F(CR2ImportTest, ABrokenFigureLeavesTheSceneAndSearchPathsAsTheyWereAndSaysWhy)
{
    const CR2FixturePaths good = WriteCR2Fixture(Engine.Root);
    Files().ImportMorphs = true;
    // A good figure goes in first, so there is an object, a current selection and a search path
    // list that the failures could disturb.
    ASSERT_TRUE(Files().ImportCR2File(good.Figure));
    KVX_Object* kept = Objects().GetCurrentObject();
    const size_t searchPaths = Engine.App->SceneSearchPaths->Count();

    const std::string figure = FigureCR2(":Runtime:Geometries:fig:fig.obj");
    struct BrokenCase {
        const char* Name;
        std::string Text;
        const char* Said; // part of the message
    };
    // The first two cases spoil the braces of a valid figure: one adds a closing brace, the other
    // cuts the text at the last one. The other two have sound braces but a geometry reference that
    // names no file or climbs above Runtime with its .. parts.
    const BrokenCase cases[] = {
        {"extra", figure + "}\n", "without a matching"},
        {"open", figure.substr(0, figure.rfind('}')), "not closed"},
        {"missing", FigureCR2(":Runtime:Geometries:fig:none.obj"), "none.obj"},
        {"escaping", FigureCR2(":Runtime:..:..:Content:Runtime:Geometries:fig:fig.obj"), "leaves the runtime folder"},
    };
    for (const BrokenCase& broken : cases) {
        SCOPED_TRACE(broken.Name);
        // Each case gets a folder of its own with a Runtime level in it, so the :Runtime:
        // reference has a tree to be resolved in.
        const std::string path = Engine.Root + "Broken/" + broken.Name + "/Runtime/Libraries/b.cr2";
        WriteFixtureFile(path, broken.Text);
        FigureWarnings.clear();
        Engine.Host.ClearLog();
        // If the import asks where the geometry is, the answer is a cancel, so no other file can
        // take its place.
        Engine.Host.QueueFileDialogCancel();
        EXPECT_FALSE(Files().ImportCR2File(path));
        EXPECT_EQ(Objects().GetObjectCount(), 1u);
        EXPECT_EQ(Objects().GetCurrentObject(), kept);
        EXPECT_EQ(Engine.App->SceneSearchPaths->Count(), searchPaths);
        // Searches boxes and warnings together, as the cases need not report in the same way.
        EXPECT_NE(Messages().find(broken.Said), std::string::npos) << Messages();
    }
    FigureWarnings.clear();
    EXPECT_FALSE(Files().ImportCR2File(Engine.Root + "nothing.crz"));
    EXPECT_TRUE(Warned("Error opening the file"));
    EXPECT_EQ(Objects().GetObjectCount(), 1u);
    // A FIFO under a figure's name is not waited on.
    ASSERT_EQ(mkfifo((Engine.Root + "pipe.cr2").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // does here. An import that tried it would hang this test instead of failing an expectation.
    FigureWarnings.clear();
    EXPECT_FALSE(Files().ImportCR2File(Engine.Root + "pipe.cr2"));
    EXPECT_TRUE(Warned("Error opening the file " + Engine.Root + "pipe.cr2"));
    EXPECT_EQ(Objects().GetObjectCount(), 1u);
}

TEST_F(CR2ImportTest, PoserPathsResolveIntoTheRuntimeTreeOrBesideTheFigure)
{
    const CR2FixturePaths paths = WriteCR2Fixture(Engine.Root);
    const std::string library = paths.Content + "runtime/Libraries/Character/";
    const std::string elsewhere = Engine.Root + "Loose/";
    // Result is the path after the call and Kept the returned flag. They are separate because an
    // empty result can be valid, as for no_map, or mean a refused reference.
    struct PathCase {
        std::string Reference;
        std::string Folder;
        std::string Result;
        bool Kept;
    };
    // Quotes are stripped, case is ignored, and both colon and backslash separate folders. A .. is
    // accepted while it stays inside the tree, as in Fig:..:fig, but textures:..:.. leaves it and
    // gives an empty path and false. From a folder with no runtime tree the bare file name is
    // looked for beside the figure. A name without a leading colon passes unchanged.
    const PathCase cases[] = {
        {":Runtime:Geometries:fig:fig.obj", library, paths.Geometry, true},
        {"\":runtime:GEOMETRIES\\Fig:..:fig:fig.obj\"", library, paths.Geometry, true},
        {":Runtime:Geometries:y.obj", elsewhere, elsewhere + "y.obj", true},
        {":Runtime:textures:..:..:secret.txt", library, "", false},
        {" no_map ", library, "", true},
        {"GetStringRes(1029,5)", library, LookupPoserString(1029, 5), true},
        {"plain.obj", library, "plain.obj", true},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.Reference);
        // A copy, because the call rewrites its argument.
        std::string path = c.Reference;
        EXPECT_EQ(ResolvePoserPath(path, c.Folder), c.Kept);
        EXPECT_EQ(path, c.Result);
    }
    // Comparison ignores case and stops at the colon, so the numbers 1 and 2 do not matter.
    EXPECT_TRUE(NamesMatchUpToColon("hip:1", "HIP:2"));
    // Only the first 255 characters count: 300 times a and 255 times a followed by b agree up to
    // there.
    EXPECT_TRUE(NamesMatchUpToColon(std::string(300, 'a'), std::string(255, 'a') + "b"));
    EXPECT_FALSE(NamesMatchUpToColon("hip", "chest"));
    // The import's tables key names as the match compares them.
    EXPECT_EQ(NameKeyUpToColon("hip:1"), NameKeyUpToColon("HIP:2"));
    EXPECT_EQ(NameKeyUpToColon(std::string(300, 'a')), NameKeyUpToColon(std::string(255, 'A') + "b"));
    // An underscore is part of the name, unlike a colon, so it gives a different key.
    EXPECT_NE(NameKeyUpToColon("hip"), NameKeyUpToColon("hip_"));
}

// A geometry file of count one-triangle groups g0, g1, ... (three vertices each) and,
// with bigVertices, a triangle strip "big" of that many vertices.
std::string ManyGroupsOBJ(int count, int bigVertices)
{
    std::string vertices, faces;
    // OBJ numbers vertices from 1 across the whole file. Group g1 therefore gets the face 4 5 6,
    // which are vertices 3 to 5 when counted from 0.
    int next = 1;
    for (int g = 0; g < count; ++g) {
        const std::string y = std::to_string(g);
        vertices += "v 0 " + y + " 0\nv 1 " + y + " 0\nv 0 " + y + " 1\n";
        faces += "g g" + std::to_string(g) + "\nf " + std::to_string(next) + " " + std::to_string(next + 1) + " " +
                 std::to_string(next + 2) + "\n";
        next += 3;
    }
    if (bigVertices > 0) faces += "g big\n";
    for (int i = 0; i < bigVertices; ++i) {
        // The strip zigzags between y = 0 and y = 1. From the third vertex on, each one closes a
        // triangle with the two before it, so n vertices give n - 2 faces. After two small groups
        // next is 7, and the first strip face is 7 8 9.
        vertices += "v " + std::to_string(i) + " " + std::to_string(i % 2) + " 5\n";
        if (i >= 2) faces += "f " + std::to_string(next + i - 2) + " " + std::to_string(next + i - 1) + " " +
                             std::to_string(next + i) + "\n";
    }
    // All vertices come before all faces, so each face refers to vertices already defined.
    return vertices + faces;
}

// Each actor's morph goes to the group its first line made, whatever the case the second
// half writes its name in; names the group cannot take as they are (hip:1 makes hip_1) are
// never found again, so their first, empty group is dropped.
TEST_F(CR2ImportTest, ActorsFindTheirGroupsAgainWithoutRegardToCase)
{
    // Every actor appears twice, first bare and then with its channels, so the second appearance
    // has to find the group made by the first.
    constexpr int Actors = 300;
    std::string figure = "{\nfigureResFile :Runtime:Geometries:fig:many.obj\n";
    for (int a = 0; a < Actors; ++a) figure += CR2Actor("g" + std::to_string(a), "");
    figure += CR2Actor("g1:1", "");
    // Odd actors return in upper case: g1 comes back as G1 and must still reach the group named
    // g1. The offset cycles from 0.1 to 0.9, so neighbouring actors carry different values.
    for (int a = 0; a < Actors; ++a)
        figure += CR2Actor((a % 2 ? "G" : "g") + std::to_string(a),
                           "\tchannels\n\t\t{\n" +
                               CR2MorphBlock("M" + std::to_string(a), "", "", 3, 1,
                                             "\t\t\t\td 1 0." + std::to_string(a % 9 + 1) + " 0 0\n") +
                               "\t\t}\n");
    figure += CR2Actor("g1:1", "\tchannels\n\t\t{\n" + CR2MorphBlock("Colon", "", "", 3, 1, "\t\t\t\td 2 0 1 0\n") +
                                   "\t\t}\n");
    figure += "}\n";
    const CR2FixturePaths paths = WriteCR2Fixture(Engine.Root, figure);
    // Written after the fixture, at the place the figure's reference resolves to.
    WriteFixtureFile(paths.Content + "Runtime/Geometries/fig/many.obj", ManyGroupsOBJ(Actors, 0));
    Files().ImportMorphs = true;
    KVX_Object object;
    ASSERT_TRUE(Files().LoadCR2File(paths.Figure, &object)) << Messages();
    KVX_TreeGroup* top = FindTreeGroupByName(object.Mesh->GetMorphTree(), "fig.cr2");
    ASSERT_NE(top, nullptr);
    std::vector<std::string> groups, members;
    for (KVX_TreeGroup* group = top->GetFirstChildGroup(); group; group = group->GetNextSiblingGroup()) {
        groups.push_back(group->GetName());
        for (KVX_Thingy* member : group->GetMembers()) members.push_back(member->GetName());
    }
    std::vector<std::string> expectedGroups, expectedMembers;
    for (int a = 0; a < Actors; ++a) {
        expectedGroups.push_back("g" + std::to_string(a));
        expectedMembers.push_back("M" + std::to_string(a));
    }
    // One g1_1 is expected although the actor appears twice: the group from its first appearance
    // stayed empty and was removed.
    expectedGroups.push_back("g1_1");
    expectedMembers.push_back("Colon");
    EXPECT_EQ(groups, expectedGroups);
    EXPECT_EQ(members, expectedMembers);
    // Each delta landed on vertex 1 of its actor's triangle; the colon actor's on g1's vertex 2.
    auto morphs = Morphs(top);
    for (int a : {0, 1, 299}) {
        using Offset = std::map<int, std::vector<float>>;
        // For actor 299 the vertex is 3 * 299 + 1 = 898 and the offset 299 % 9 + 1 = 3 tenths.
        // Dividing 3 by 10 as floats rounds to the same value as 0.3, so an exact comparison
        // works.
        EXPECT_EQ(Offsets(*morphs["M" + std::to_string(a)]), (Offset{{3 * a + 1, {float(a % 9 + 1) / 10, 0, 0}}}));
    }
    // Group g1 starts at vertex 3, so its local vertex 2 is vertex 5 of the mesh.
    EXPECT_EQ(Offsets(*morphs["Colon"]), (std::map<int, std::vector<float>>{{5, {0, 1, 0}}}));
}

namespace {
// Kept outside the test because the allocation hook is a lambda without captures and has to read
// it.
size_t FailedBlockBytes = 0;
}

// A deltas block costs what it holds: announcing a count as large as its actor's group
// allocates nothing of that size (such an allocation fails here), and the morph gets
// exactly the records read.
TEST_F(CR2ImportTest, ADeltasBlockCostsWhatItHoldsNotWhatItAnnounces)
{
    // The announced count is one less than the group's 2999 vertices. Blocks with one delta per
    // vertex of the group, or of the whole mesh of 3005, thus have other sizes and are not made to
    // fail.
    constexpr int Big = 2999, Announced = Big - 1;
    const std::string figure = "{\nfigureResFile :Runtime:Geometries:fig:many.obj\n" +
                               CR2Actor("big", "\tchannels\n\t\t{\n" +
                                                   CR2MorphBlock("Few", "", "", Big, Announced,
                                                                 "\t\t\t\td 7 0.5 0 0\n\t\t\t\td 2000 0 0.25 0\n") +
                                                   "\t\t}\n") +
                               "}\n";
    const CR2FixturePaths paths = WriteCR2Fixture(Engine.Root, figure);
    WriteFixtureFile(paths.Content + "Runtime/Geometries/fig/many.obj", ManyGroupsOBJ(2, Big));
    Files().ImportMorphs = true;
    // Has to be set before the hook is installed, since the hook compares every requested size
    // with it.
    FailedBlockBytes = size_t(Announced) * KVX_Morph::DeltaBytes;
    SetMemAllocFailHook([](size_t size) { return size == FailedBlockBytes; });
    KVX_Object object;
    const bool loaded = Files().LoadCR2File(paths.Figure, &object);
    // Removed before the first assertion: a failing ASSERT returns from the test at once and would
    // leave the hook active for later tests.
    SetMemAllocFailHook(nullptr);
    ASSERT_TRUE(loaded) << Messages();
    auto morphs = Morphs(object.Mesh->GetMorphTree());
    ASSERT_TRUE(morphs.count("Few"));
    KVX_Morph& few = *morphs["Few"];
    // The morph spans the whole mesh, however few records were read.
    EXPECT_EQ(few.GetVCount(), object.Mesh->GetVCount());
    using Offset = std::map<int, std::vector<float>>;
    // The two small groups take vertices 0 to 5, so big starts at 6, and its local vertices 7 and
    // 2000 become 13 and 2006.
    EXPECT_EQ(Offsets(few), (Offset{{6 + 7, {0.5f, 0, 0}}, {6 + 2000, {0, 0.25f, 0}}}));
}

} // namespace cr2_import_test
