// Map of this file:
//   object import
//   import options
//   morph import
#include "io/KVX_IOManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_SearchPaths.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "host/TWEMHost.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace object_import_test {

// Imports small OBJ files written on the spot and compares the scene, the search paths and the
// messages with values worked out by hand. Warnings reach this list through the callback the
// fixture installs, and boxes are read from the host's log; both are emptied before each test. A
// failed import is told in two steps: ImportObjectFile returns false and leaves its reason in
// LastReadError, and a separate call to ReportImportFailure shows the box. Import options are
// fields of the IO manager, so a test sets them before the import or before ApplyImportOptions.
std::vector<std::string> ImportWarnings;

// One quad over the box (2, 2, 2)..(4, 4, 4), corners 0 1 2 3 with texture vertices.
const char* const QuadOBJ =
    "v 2 2 2\nv 4 2 2\nv 4 4 4\nv 2 4 4\n"
    "vt 0.25 0.5\nvt 1 0.5\nvt 1 1\nvt 0.25 1\n"
    "g Body\nf 1/1 2/2 3/3 4/4\n";

// GoogleTest builds a new fixture for each test, and with it a new Engine, so object counts start
// at zero and options set by one test do not reach the next.
class ObjectImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WEMSystem().SetWarningCallback([](const char* text) { ImportWarnings.push_back(text); });
        ImportWarnings.clear();
        Engine.Host.ClearLog();
    }
    void TearDown() override { WEMSystem().SetWarningCallback(nullptr); }

    KVX_IOManager& Files() { return *Engine.Managers->IOManager; }
    KVX_ObjectManager& Objects() { return *Engine.Managers->ObjectManager; }

    std::string Write(const std::string& name, const std::string& text)
    {
        // Root and name are joined without a separator, so Root has to end in a slash. The
        // temporary stream closes at the end of its statement, which puts the text on disk before
        // the path is returned.
        const std::string path = Engine.Root + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Returns copies of the texts, so a result stays valid after the log is cleared.
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes) texts.push_back(box.Text);
        return texts;
    }
    // Copies three floats per vertex, so that positions taken before an operation can be compared
    // with those after it.
    std::vector<float> Positions(KVX_Mesh& mesh)
    {
        const float* p = mesh.GetBasePositions().GetData();
        return std::vector<float>(p, p + 3 * size_t(mesh.GetVCount()));
    }

    TestEngine Engine;
};

// ==== object import ====

TEST_F(ObjectImportTest, AnImportedObjectBecomesCurrentAtTheOriginBesideTheOthers)
{
    const std::string first = Write("first.obj", QuadOBJ);
    const std::string second = Write("Head Mesh.obj", QuadOBJ);
    ASSERT_TRUE(Files().ImportObjectFile(first));
    KVX_Object* a = Objects().GetCurrentObject();
    ASSERT_TRUE(Files().ImportObjectFile(second));
    KVX_Object* b = Objects().GetCurrentObject();

    ASSERT_NE(a, b);
    EXPECT_EQ(Objects().GetObjectCount(), 2u);
    // The object and its mesh take the file name with its extension, while an imported morph drops
    // it.
    EXPECT_STREQ(b->GetName(), "Head Mesh.obj");
    EXPECT_STREQ(b->Mesh->GetName(), "Head Mesh.obj");
    EXPECT_EQ(b->FileName, second);
    // The vertices lie around (3, 3, 3), yet the object's own position stays zero: the import does
    // not turn the mesh's place into an offset.
    for (float x : b->Position) EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(b->Mesh->GetVCount(), 4);
    EXPECT_EQ(b->Mesh->GetPCount(), 1);
    EXPECT_TRUE(Engine.App->SceneSearchPaths->Contains(Engine.Root));
    EXPECT_TRUE(Files().LastReadError.Text.empty());
}

// Making the new object current leaves the quick-render view and marks every object
// changed; what the finish brings up to date (placements, normals) is as a fresh pass
// gives it, on the new object and on the one already there.
TEST_F(ObjectImportTest, AnImportBringsEveryObjectUpToDateAndLeavesTheQuickRenderView)
{
    ASSERT_TRUE(Files().ImportObjectFile(Write("first.obj", QuadOBJ)));
    KVX_Object* first = Objects().GetCurrentObject();
    Engine.Managers->ViewportManager->SetSpecialViewMode(3);
    ASSERT_TRUE(Files().ImportObjectFile(Write("second.obj", QuadOBJ)));
    EXPECT_NE(Objects().GetCurrentObject(), first);
    EXPECT_EQ(Engine.Managers->ViewportManager->GetSpecialViewMode(), 0);
    for (KVX_Object* object : {first, Objects().GetCurrentObject()}) {
        KVX_Mesh& mesh = *object->Mesh;
        const auto copy = [](KVX_VertexMap3D& map) {
            return std::vector<float>(map.GetData(), map.GetData() + 3 * map.GetCount());
        };
        // Both arrays are copied before the fresh pass, which may write over them. The comparison
        // is exact because the same inputs should give the same floats.
        const std::vector<float> working = copy(mesh.GetWorkingPositions()), normals = copy(mesh.GetVertexNormals());
        object->Update(true);
        mesh.RecomputeNormals(false);
        EXPECT_EQ(copy(mesh.GetWorkingPositions()), working) << object->GetName();
        EXPECT_EQ(copy(mesh.GetVertexNormals()), normals) << object->GetName();
    }
}

// A file that is refused, or of which no face can be used (cut short before its faces,
// every face out of range), adds nothing and says why with its file and line.
TEST_F(ObjectImportTest, ARefusedFileLeavesTheSceneAndTheSearchPathsAsTheyWere)
{
    ASSERT_TRUE(Files().ImportObjectFile(Write("kept.obj", QuadOBJ)));
    KVX_Object* kept = Objects().GetCurrentObject();
    // Counted after the good import, which may itself add a folder, so a later difference can come
    // only from the refused files.
    const size_t paths = Engine.App->SceneSearchPaths->Count();

    // The refused files get a folder of their own, because the root belongs to the search paths
    // once kept.obj is in.
    const std::string folder = Engine.Root + "elsewhere/";
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(Files().ImportObjectFile(folder + "missing.obj"));
    struct Case {
        const char* Text;
        int64_t Line;
    };
    const Case cases[] = {
        {"v 1 2 3\nv 1 2\nf 1 2 1\n", 2},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvn 0 0 1\nvn 0 0", 6},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 7\nf 1 2\n", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        const std::string bad = folder + "short.obj";
        std::ofstream(bad, std::ios::binary | std::ios::trunc) << c.Text;
        EXPECT_FALSE(Files().ImportObjectFile(bad));
        EXPECT_EQ(Objects().GetObjectCount(), 1u);
        EXPECT_EQ(Objects().GetCurrentObject(), kept);
        EXPECT_EQ(Engine.App->SceneSearchPaths->Count(), paths);
        EXPECT_FALSE(Engine.App->SceneSearchPaths->Contains(folder));

        // The reason of the refusal reaches the user in a box with its file and line.
        EXPECT_EQ(Files().LastReadError.File, bad);
        EXPECT_EQ(Files().LastReadError.Line, c.Line);
        // Cleared right before the report, so the one box counted is the report's own.
        Engine.Host.ClearLog();
        Files().ReportImportFailure(bad);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_NE(Boxes()[0].find(bad + ", line " + std::to_string(c.Line)), std::string::npos) << Boxes()[0];
    }
}

// A FIFO would hold the import in its open for ever: named as the file it is refused,
// named as the MTL file it is passed over with a warning.
TEST_F(ObjectImportTest, AFIFOAsTheFileOrItsMTLFileDoesNotHoldTheImport)
{
    const std::string fifo = Engine.Root + "pipe.obj";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(Files().ImportObjectFile(fifo));
    // The fault belongs to the whole file, so the description goes from the path straight to the
    // reason, with no line number between them.
    EXPECT_EQ(Files().LastReadError.Describe(), fifo + ": cannot be opened: it is not a regular file");
    EXPECT_EQ(Objects().GetObjectCount(), 0u);

    // The mtllib line gives a bare name, and the expected warning shows it resolved to the folder
    // of the OBJ file.
    ASSERT_EQ(mkfifo((Engine.Root + "pipe.mtl").c_str(), 0600), 0);
    ASSERT_TRUE(Files().ImportObjectFile(Write("quad.obj", "mtllib pipe.mtl\n" + std::string(QuadOBJ))));
    EXPECT_EQ(Objects().GetObjectCount(), 1u);
    EXPECT_NE(std::find(ImportWarnings.begin(), ImportWarnings.end(),
                        "The MTL file " + Engine.Root + "pipe.mtl is not a regular file and was not read"),
              ImportWarnings.end());
}

TEST_F(ObjectImportTest, EveryBrokenFileOfTheCorpusLeavesTheSceneAsItWasAndSaysWhy)
{
    ASSERT_TRUE(Files().ImportObjectFile(Write("kept.obj", QuadOBJ)));
    KVX_Object* kept = Objects().GetCurrentObject();
    const size_t paths = Engine.App->SceneSearchPaths->Count();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VP_TEST_DATA_DIR "/bad")) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 can match only at the start, so this is a prefix test and files of
        // other formats are passed over.
        if (name.rfind("obj_", 0) != 0) continue;
        ++files;
        const std::string path = entry.path().string();
        SCOPED_TRACE(name);
        EXPECT_FALSE(Files().ImportObjectFile(path));
        EXPECT_EQ(Files().LastReadError.File, path);
        EXPECT_TRUE(Files().LastReadError.IsSet());
        EXPECT_EQ(Objects().GetObjectCount(), 1u);
        EXPECT_EQ(Objects().GetCurrentObject(), kept);
        EXPECT_EQ(Engine.App->SceneSearchPaths->Count(), paths);
    }
    // An empty corpus is reported as skipped, since a loop that ran on nothing would otherwise
    // pass.
    if (files == 0) GTEST_SKIP() << "no OBJ files in the bad corpus";
}

TEST_F(ObjectImportTest, ReadingAMeshFileReplacesTheMeshOfAnObjectInTheScene)
{
    ASSERT_TRUE(Files().ImportObjectFile(Write("old.obj", QuadOBJ)));
    KVX_Object& object = *Objects().GetCurrentObject();
    // The ID is compared and not the pointer, because a new mesh could be allocated at the address
    // of the old one.
    const uint32_t oldMesh = object.Mesh->GetID();

    const std::string triangle = Write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_TRUE(Files().ReadMeshFile(triangle, &object, false));
    EXPECT_NE(object.Mesh->GetID(), oldMesh);
    EXPECT_EQ(object.Mesh->GetVCount(), 3);
    EXPECT_EQ(object.FileName, triangle);
    EXPECT_STREQ(object.GetName(), "tri.obj");

    // A refused file leaves a new, empty mesh and the object's file as it was.
    EXPECT_FALSE(Files().ReadMeshFile(Write("none.obj", "g nothing\n"), &object, false));
    // Asserted and not merely expected, because the next check dereferences the mesh.
    ASSERT_NE(object.Mesh, nullptr);
    EXPECT_EQ(object.Mesh->GetVCount(), 0);
    EXPECT_EQ(object.FileName, triangle);
}

// ==== import options ====

TEST_F(ObjectImportTest, FlipsReverseCornersAndMirrorTextureCoordinates)
{
    Files().FlipNormalsOnImport = true;
    Files().FlipUVsHorizontallyOnImport = true;
    Files().FlipUVsVerticallyOnImport = true;
    ASSERT_TRUE(Files().ImportObjectFile(Write("flip.obj", QuadOBJ)));
    KVX_Mesh& mesh = *Objects().GetCurrentMesh();
    const TWEMPolygon& quad = mesh.GetPolygon(0);
    ASSERT_EQ(quad.CornerCount, 4);
    // Corner 0 keeps its place and the others run backwards, so 0 1 2 3 becomes 0 3 2 1.
    const int32_t vertices[4] = {0, 3, 2, 1};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(quad.Corners[c].Vertex, vertices[c]);
        // Each corner keeps its texture vertex.
        EXPECT_EQ(quad.Corners[c].TVertex, vertices[c]);
    }
    const float* uv = mesh.GetTextureCoordinates().GetData();
    // Each coordinate becomes one minus itself: (0.25, 0.5) turns into (0.75, 0.5), and the third
    // pair, (1, 1), into (0, 0). These values are exact in binary, so no tolerance is needed.
    EXPECT_EQ(uv[0], 0.75f);
    EXPECT_EQ(uv[1], 0.5f);
    EXPECT_EQ(uv[4], 0.0f);
    EXPECT_EQ(uv[5], 0.0f);
}

TEST_F(ObjectImportTest, CentringComesBeforeScalingOnTheLoadedBox)
{
    // The loaded box runs from 2 to 4 with its centre at 3. Centring gives -1 to 1, and the factor
    // 2 then gives -2 to 2. Scaling first and then subtracting the loaded centre would give 1 to
    // 5.
    Files().CenterOnImport = true;
    Files().ScaleOnImport = true;
    Files().ScaleFactor = 2.0f;
    ASSERT_TRUE(Files().ImportObjectFile(Write("box.obj", QuadOBJ)));
    KVX_Mesh& mesh = *Objects().GetCurrentMesh();
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(mesh.BaseBoxMin[a], -2.0f);
        EXPECT_EQ(mesh.BaseBoxMax[a], 2.0f);
    }
    EXPECT_EQ(Positions(mesh), (std::vector<float>{-2, -2, -2, 2, -2, -2, 2, 2, 2, -2, 2, 2}));
    // The working positions follow the base ones.
    EXPECT_EQ(mesh.GetWorkingPositions().GetData()[3], 2.0f);
}

// A factor that makes a coordinate infinite would carry infinities into every later step:
// the file is refused with a warning naming the factor. Centring first can keep it finite.
TEST_F(ObjectImportTest, AScaleThatLeavesACoordinateNoFiniteNumberRefusesTheFile)
{
    const std::string path = Write("box.obj", QuadOBJ);
    // A float ends near 3.4e38 and the largest loaded coordinate is 4. So 1e37 gives 4e37 and
    // fits, while 1e38 gives 4e38 and overflows. Centred, the coordinates are -1 and 1, and 1e38
    // fits again. The negative factor overflows the same way, and centring cannot help a factor
    // that is not a number.
    struct Case {
        float Factor;
        bool Centre;
        bool Imported;
    } cases[] = {{1e37f, false, true},     {1e38f, false, false}, {1e38f, true, true},
                 {INFINITY, false, false}, {NAN, true, false},    {-1e38f, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Factor) + (c.Centre ? " centred" : ""));
        // Read anew for each case, because an accepted case adds an object that stays for the
        // following ones.
        const size_t objects = Objects().GetObjectCount();
        Files().ScaleOnImport = true;
        Files().ScaleFactor = c.Factor;
        Files().CenterOnImport = c.Centre;
        ImportWarnings.clear();
        Engine.Host.ClearLog();
        EXPECT_EQ(Files().ImportObjectFile(path), c.Imported);
        EXPECT_EQ(Objects().GetObjectCount(), objects + (c.Imported ? 1 : 0));
        if (c.Imported) {
            for (float x : Positions(*Objects().GetCurrentMesh())) EXPECT_TRUE(std::isfinite(x));
            continue;
        }
        ASSERT_EQ(ImportWarnings.size(), 1u);
        char factor[32];
        // The factor is formatted with %g to match the warning's text; 1e38 comes out as 1e+38.
        std::snprintf(factor, sizeof factor, "%g", double(c.Factor));
        EXPECT_NE(ImportWarnings[0].find(std::string("The scale factor ") + factor), std::string::npos)
            << ImportWarnings[0];
        // Told once: the failure report adds no box.
        Files().ReportImportFailure(path);
        EXPECT_TRUE(Boxes().empty());
    }
    // The options on an object already there leave the scaling out instead.
    Files().ScaleFactor = 1e38f;
    // The current object is still the one imported centred with 1e38, so its coordinates are -1e38
    // and 1e38. Another scaling by 1e38 would overflow, which makes it a fit subject for the call
    // below.
    Files().CenterOnImport = false;
    ImportWarnings.clear();
    Files().ApplyImportOptions(false, false);
    EXPECT_EQ(ImportWarnings.size(), 1u);
    for (float x : Positions(*Objects().GetCurrentMesh())) EXPECT_TRUE(std::isfinite(x));
}

TEST_F(ObjectImportTest, KeepingTheGeometrySkipsFlipsAndPlacementButStillWelds)
{
    // Two triangles side by side with the shared edge written twice.
    const char* const twoTriangles = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 4 5 6\n";
    ASSERT_TRUE(Files().ImportObjectFile(Write("pair.obj", twoTriangles)));
    KVX_Mesh& mesh = *Objects().GetCurrentMesh();
    const std::vector<float> before = Positions(mesh);
    // Checked first, so that the welded state seen later must come from ApplyImportOptions.
    ASSERT_FALSE(mesh.IsWelded());

    Files().FlipNormalsOnImport = true;
    Files().CenterOnImport = true;
    Files().ScaleOnImport = true;
    Files().ScaleFactor = 3.0f;
    Files().WeldOnImport = true;
    Files().ApplyImportOptions(true, false);
    // The vertex count is part of this comparison: welding keeps all six positions and changes
    // just the vertex a corner resolves to.
    EXPECT_EQ(Positions(mesh), before);
    // A flip would have turned the corners 0 1 2 into 0 2 1 and put vertex 2 here.
    EXPECT_EQ(mesh.GetPolygon(0).Corners[1].Vertex, 1);
    EXPECT_TRUE(mesh.IsWelded());
    // The second triangle uses vertices 3, 4 and 5, counted from zero. Vertex 3 lies on vertex 1
    // at (1, 0, 0) and vertex 5 on vertex 2 at (0, 1, 0), so its first and last corners resolve to
    // 1 and 2.
    EXPECT_EQ(mesh.CornerVertex(mesh.GetPolygon(1), 0), 1);
    EXPECT_EQ(mesh.CornerVertex(mesh.GetPolygon(1), 2), 2);
}

TEST_F(ObjectImportTest, AHiddenOrLockedAllPolygonsGroupIsReported)
{
    KVX_Layer* all = Engine.Managers->LayerManager->GetDisplayGroup(0);
    const std::string path = Write("seen.obj", QuadOBJ);
    struct Case {
        bool Hidden;
        bool Locked;
        int TextID;
    };
    for (const Case c : {Case{true, true, 762}, Case{false, true, 761}}) {
        // Sets or clears the Hidden bit alone and leaves the other display flags as they are.
        all->DisplayFlags = c.Hidden ? (all->DisplayFlags | KVX_Layer::Hidden) : (all->DisplayFlags & ~KVX_Layer::Hidden);
        all->Locked = c.Locked ? 1 : 0;
        ImportWarnings.clear();
        ASSERT_TRUE(Files().ImportObjectFile(path));
        // The whole list is compared, so a group both hidden and locked must give one combined
        // warning and not two. The import itself still succeeds.
        EXPECT_EQ(ImportWarnings, std::vector<std::string>{UIText(c.TextID)});
    }
}

// ==== morph import ====

TEST_F(ObjectImportTest, AMorphHoldsTheFilesOffsetsAndTheFilesName)
{
    // With no object in the scene there is nothing to take offsets from, so the result is null and
    // one warning is given.
    EXPECT_EQ(Files().ImportOBJAsMorph(Write("early.obj", QuadOBJ)), nullptr);
    EXPECT_EQ(ImportWarnings, std::vector<std::string>{UIText(259)});

    ASSERT_TRUE(Files().ImportObjectFile(Write("base.obj", QuadOBJ)));
    KVX_Mesh& mesh = *Objects().GetCurrentMesh();
    // Against the base, vertex 0 moves from z 2 to 3 and vertex 3 from z 4 to 4.5, which gives the
    // offsets 1 and 0.5 below. The texture coordinates differ as well but play no part in the
    // offsets.
    const std::string moved = Write("head.obj",
                                    "v 2 2 3\nv 4 2 2\nv 4 4 4\nv 2 4 4.5\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                    "f 1/1 2/2 3/3 4/4\n");
    KVX_Morph* morph = Files().ImportOBJAsMorph(moved);
    ASSERT_NE(morph, nullptr);
    EXPECT_STREQ(morph->GetName(), "head");
    ASSERT_EQ(morph->GetVCount(), 4);
    const float* d = morph->GetPointerToExpandedArray();
    EXPECT_EQ(std::vector<float>(d, d + 12), (std::vector<float>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f}));
    // The figure shows the new morph at its strength.
    const float* base = mesh.GetBasePositions().GetData();
    const float* shown = mesh.GetWorkingPositions().GetData();
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(shown[i], base[i] + morph->Strength * d[i]) << i;
}

TEST_F(ObjectImportTest, AMorphOfAnotherVertexCountOrAnUnreadableFileIsRefusedWithABox)
{
    ASSERT_TRUE(Files().ImportObjectFile(Write("base.obj", QuadOBJ)));
    KVX_Mesh& mesh = *Objects().GetCurrentMesh();
    std::deque<KVX_Morph*> morphs;
    mesh.CollectMorphs(morphs);
    const size_t before = morphs.size();

    Engine.Host.ClearLog();
    // The extra vertex is used by no face, yet it raises the count to 5 and so rules the file out
    // for a mesh of 4.
    EXPECT_EQ(Files().ImportOBJAsMorph(Write("more.obj", std::string(QuadOBJ) + "v 9 9 9\n")), nullptr);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("(5, should be 4)"), std::string::npos) << Boxes()[0];

    Engine.Host.ClearLog();
    const std::string missing = Engine.Root + "missing.obj";
    EXPECT_EQ(Files().ImportOBJAsMorph(missing), nullptr);
    // Further boxes may follow, so only the presence and the text of the first one are checked.
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes()[0], "Error importing the OBJ file " + missing);

    mesh.CollectMorphs(morphs);
    // Neither refused import may leave a half-made morph in the tree.
    EXPECT_EQ(morphs.size(), before);
}

} // namespace object_import_test
