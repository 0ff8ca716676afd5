/*
 * Checks how the current object is written out as a CR2 figure on the basis of a template file.
 * Each test builds the same two-quad mesh, puts it in the scene, runs the exporter and, where a
 * file is expected, reads it back as a tree or looks for it on disk. Trees are flattened to
 * indented text so that expectations can be plain substrings. Warnings arrive through a callback
 * into one static list, while boxes and file dialogs go through the test host, whose answers must
 * be queued before the call that asks for them.
 */
#include "io/KVX_CR2Tree.h"
#include "io/KVX_IOManager.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace cr2_export_test {

namespace fs = std::filesystem;

// A template figure: each actor twice (geometry, then name and channels), a figure block
// with two materials.
const char* const TemplateFigure = R"({
version
	{
	number 4.01
	}
figureResFile :Runtime:Geometries:Test:old.obj
actor BODY:1
	{
	storageOffset 0 0 0
	}
actor hip:1
	{
	storageOffset 0 0 0
	}
actor chest:1
	{
	storageOffset 0 0 0
	}
actor BODY:1
	{
	name Body
	channels
		{
		}
	}
actor hip:1
	{
	name Hip
	channels
		{
		}
	}
actor chest:1
	{
	name Chest
	channels
		{
		}
	}
figure
	{
	name GetStringRes(1024,1)
	root BODY
	material skin
		{
		KdColor 1 1 1 1
		TextureColor 0 0 0 0
		textureMap NO_MAP
		bumpStrength 1
		bumpMap NO_MAP
		0 0
		tMin 0
		tMax 0
		transparencyMap NO_MAP
		}
	material cloth
		{
		}
	}
figureResFile :Runtime:Geometries:Test:old.obj
}
)";

// The warning callback is a lambda without captures, so it reaches the list through this function.
// The list outlives every fixture, which is why SetUp empties it.
std::vector<std::string>& ExportWarnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

// Keyword and value of every line below node, one per line, indented by depth.
void CR2Outline(const TWEMCR2TreeNode* node, int depth, std::string& out)
{
    // Siblings are handled by the loop and children by recursion, so passing a first child prints
    // its whole level and everything below. A null node prints nothing, which also ends the
    // recursion at leaves.
    for (; node; node = node->GetNextSiblingGroup()) {
        const std::string value(node->GetValue());
        // The blank is added only before a non-empty value. A bare keyword such as channels
        // therefore ends without a trailing space, and the expected strings rely on that.
        out += std::string(size_t(depth), ' ') + std::string(node->GetKeyword()) + (value.empty() ? "" : " " + value) + "\n";
        CR2Outline(node->GetFirstChildNode(), depth + 1, out);
    }
}

// Engine is constructed with the fixture, before SetUp runs, so SetUp can already use its folders
// and host. A new fixture is made for every test, and no scene or option carries over.
class CR2ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        ExportWarnings().clear();
        WEMSystem().SetWarningCallback([](const char* text) { ExportWarnings().push_back(text); });
        fs::create_directories(Engine.DataRoot + "Data");
        // The morph test looks for exactly these bytes in the .rsr file next to its exported
        // figure.
        std::ofstream(Engine.DataRoot + "Data/Qorn.rsr", std::ios::binary) << "thumbnail";
        fs::create_directories(Out);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the template before a test reads it.
        std::ofstream(Template, std::ios::binary) << TemplateFigure;
        // Starting point for all tests: no new OBJ, no joints, morphs on. A test changes the
        // options it needs after this.
        Files.CR2SaveNewOBJ = false;
        Files.CR2AutoRig = false;
        Files.ExportMorphs = true;
        Files.CR2SetupFullBodyMorphs = true;
        Engine.Host.ClearLog();
    }
    void TearDown() override
    {
        WEMSystem().SetWarningCallback(nullptr);
        VirtualMemoryShutdown();
    }

    // Six vertices; hip holds 0 1 3 4, chest 1 2 4 5; material skin.
    KVX_Mesh& AddFigure(const std::string& fileName)
    {
        // The object manager receives this pointer at the end and nothing here deletes it. The
        // returned mesh reference belongs to the object, so it can be used while the object stays
        // in the scene.
        auto* object = new KVX_Object();
        object->SetName("%s", "figure");
        object->FileName = fileName;
        KVX_Mesh& mesh = object->CreateMesh();
        EXPECT_TRUE(mesh.Create(6, 0, 6, 2));
        auto* skin = new TWEMMaterial();
        skin->SetName("%s", "skin");
        mesh.GetMaterialList().AddMember(skin);
        // The order counts: hip becomes group 0 and chest group 1, and the polygons below use
        // their own number as GroupIndex. The names equal the template's actor names up to the
        // colon.
        for (const char* name : {"hip", "chest"}) {
            auto* group = new TWEMGroup2();
            group->TWEMThingy::SetName("%s", name);
            mesh.GetGroupList().AddMember(group);
        }
        // Corners run around each square: 0 1 4 3 visits (0,0), (1,0), (1,1), (0,1). Vertices 1
        // and 4 occur in both quads, so the two groups share them.
        const int32_t quads[2][4] = {{0, 1, 4, 3}, {1, 2, 5, 4}};
        for (int16_t p = 0; p < 2; ++p) {
            TWEMPolygon& polygon = mesh.GetPolygon(p);
            EXPECT_TRUE(polygon.SetCornerCount(4));
            for (int c = 0; c < 4; ++c) {
                polygon.Corners[c].Vertex = quads[p][c];
                polygon.Corners[c].TVertex = -1;
            }
            polygon.MaterialIndex = 0;
            polygon.GroupIndex = p;
        }
        // Packed x, y, z triples: vertices 0 to 2 lie along y = 0 and vertices 3 to 5 above them
        // along y = 1.
        const float positions[18] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
        EXPECT_TRUE(mesh.SetBasePositions(positions, 6));
        // Corners, group indices and positions are complete by now. The per-actor delta numbers
        // expected below depend on which vertices each group holds.
        mesh.RebuildTopology();
        mesh.BuildGroupVertexLists();
        M.ObjectManager->AddObject(object);
        M.ObjectManager->SetCurrentObject(object);
        return mesh;
    }
    std::string ReadOutline(const std::string& path)
    {
        // The caller owns the tree, hence the unique_ptr. Printing begins at the root's first
        // child, so actors stand at depth 0. A null tree gives an empty string.
        std::unique_ptr<TWEMCR2TreeNode> root(ReadCR2Tree(path));
        std::string out;
        if (root) CR2Outline(root->GetFirstChildNode(), 0, out);
        return out;
    }

    // Must stay the first member: the references and paths below are initialised from it in
    // declaration order.
    TestEngine Engine;
    KVX_WorkerManager& M = *Engine.Managers;
    KVX_IOManager& Files = *M.IOManager;
    const std::string Out = Engine.Root + "out/";
    const std::string Template = Engine.Root + "figure.cr2";
};

// One morph yields two linked entries: a valueParm dial in BODY and a targetGeom in the actor
// whose vertices move. Chest must stay empty, since neither of its own nor its shared vertices has
// an offset.
TEST_F(CR2ExportTest, MorphsBecomeChannelsOfTheActorsTheyMoveWithADialInTheBody)
{
    KVX_Mesh& mesh = AddFigure(Template);
    mesh.SetCurrentMorph(nullptr);
    KVX_Morph* morph = mesh.CreateMorph(mesh.GetMorphTree());
    morph->SetName("%s", "Smile");
    // The expanded array holds three floats per vertex, so index 3 * 3 + 1 = 10 is the y of vertex
    // 3.
    morph->GetPointerToExpandedArray()[3 * 3 + 1] = 0.25f; // vertex 3: hip only

    ASSERT_TRUE(Files.WriteNewCR2File(Template, Out + "new.cr2"));
    const std::string outline = ReadOutline(Out + "new.cr2");
    const std::string dial = "  valueParm Smile\n   name Smile\n   initValue 0\n   hidden 0\n   forceLimits 4\n"
                             "   min -10000\n   max 10000\n   trackingScale 0.02\n   keys\n    static 0\n    k 0 0\n"
                             "   interpStyleLocked 0\n";
    // Hip holds vertices 0 1 3 4, so mesh vertex 3 is written as its local number 2. numbDeltas 4
    // is the size of that group and indexes 1 the number of moved vertices. The lines after
    // valueOpDeltaAdd name the dial in BODY that drives this channel.
    const std::string hip = "actor hip:1\n name Hip\n channels\n  targetGeom Smile\n   name Smile\n   initValue 0\n"
                            "   hidden 0\n   forceLimits 4\n   min -100000\n   max 100000\n   trackingScale 0.0196772\n"
                            "   keys\n    static 0\n    k 0 0\n   interpStyleLocked 0\n   valueOpDeltaAdd\n   Body\n"
                            "   BODY\n   Smile\n   deltaAddDelta 1.0\n   indexes 1\n   numbDeltas 4\n   deltas\n"
                            "    d 2 0.00000000 0.25000000 0.00000000\n";
    EXPECT_NE(outline.find("actor BODY:1\n name Body\n channels\n" + dial), std::string::npos) << outline;
    // Joining hip, chest and figure in one search string proves that nothing was written between
    // them, such as a channel in chest.
    EXPECT_NE(outline.find(hip + "actor chest:1\n name Chest\n channels\nfigure\n"), std::string::npos) << outline;
    EXPECT_EQ(CR2FigureName, "Body");
    EXPECT_EQ(CR2RootName, "BODY");
    std::ifstream thumbnail(Out + "new.rsr");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(thumbnail), {}), "thumbnail");
    // Materials without a match in the mesh are named and left.
    ASSERT_FALSE(ExportWarnings().empty());
    // The ASSERT above is needed because back() on an empty vector is undefined. The template has
    // cloth, but the mesh has skin alone.
    EXPECT_EQ(ExportWarnings().back(), "Cannot find a match for the material \"cloth\"");
}

// Each value set here turns up in another line of the template's skin block, replacing what stood
// there. Morphs are switched off, as they play no part.
TEST_F(CR2ExportTest, MaterialsTakeTheChannelsMapsColourAndStrengths)
{
    KVX_Mesh& mesh = AddFigure(Template);
    TWEMMaterial* skin = mesh.GetMaterialList().GetMaterial(0);
    TWEMMaterialChannel* color = skin->GetChannel("Color");
    // Red alone is changed, so KdColor must come out as 0.5 1 1.
    color->Color[0] = 0.5f;
    color->SetMapFileName("skin.jpg");
    color->SetMapID(7);
    skin->GetChannel("Bump")->Strength = 0.25f;
    skin->GetChannel("Transparency")->Strength = 0.75f;
    Files.ExportMorphs = false;
    ASSERT_TRUE(Files.WriteNewCR2File(Template, Out + "mat.cr2"));
    const std::string outline = ReadOutline(Out + "mat.cr2");
    // With a map set, TextureColor turns from 0 0 0 0 to 1 1 1 1 and a 0 0 line follows
    // textureMap. The one transparency strength, 0.75, goes into both tMin and tMax.
    EXPECT_NE(outline.find(" material skin\n  KdColor 0.5000 1.0000 1.0000 1.0\n  TextureColor 1 1 1 1\n"
                           "  textureMap \"skin.jpg\"\n  0 0\n  bumpStrength 0.25000000\n  bumpMap NO_MAP\n  0 0\n"
                           "  tMin 0.75000000\n  tMax 0.75000000\n  transparencyMap NO_MAP\n"),
              std::string::npos)
        << outline;

    // A repeated write of the same node adds the 0 0 line once only.
    std::unique_ptr<TWEMCR2TreeNode> root(ReadCR2Tree(Out + "mat.cr2"));
    // The null value accepts the figure node whatever its value, while the material is chosen by
    // its value skin. The result points into the tree held by root, so root must outlive it.
    TWEMCR2TreeNode* material = FindCR2Child(FindCR2Child(root.get(), "figure", nullptr, false), "material", "skin", false);
    ASSERT_NE(material, nullptr);
    ASSERT_TRUE(skin->WriteChannelToCR2("Color", "textureMap", material));
    std::string again;
    // Printed from the material's children at depth 0, so the lines searched for carry no indent.
    CR2Outline(material->GetFirstChildNode(), 0, again);
    EXPECT_EQ(again.find("textureMap \"skin.jpg\"\n0 0\n0 0"), std::string::npos) << again;
    // The material has no channel of this name, and the call reports that by returning false.
    EXPECT_FALSE(skin->WriteChannelToCR2("Velvet", "textureMap", material));
}

TEST_F(CR2ExportTest, ANewOBJBelowARuntimeFolderIsNamedTheWayFigureFilesNameIt)
{
    AddFigure(Template);
    Files.CR2SaveNewOBJ = true;
    Files.ExportMorphs = false;
    const std::string folder = Engine.Root + "content/runtime/Geometries/";
    fs::create_directories(folder);
    // The export opens a file dialog for the new OBJ, so its answer has to be waiting before the
    // write begins.
    Engine.Host.QueueFileDialogAnswer(folder + "new.OBJ");
    ASSERT_TRUE(Files.WriteNewCR2File(Template, Out + "obj.cr2")) << ::testing::PrintToString(ExportWarnings());
    EXPECT_TRUE(fs::exists(folder + "new.OBJ"));
    const std::string outline = ReadOutline(Out + "obj.cr2");
    // The template names old.obj twice, before the actors and after the figure block. Finding none
    // proves that both lines were replaced.
    EXPECT_EQ(outline.find("old.obj"), std::string::npos);
    EXPECT_NE(outline.find("figureResFile :runtime:Geometries:new.OBJ\n"), std::string::npos) << outline;

    // Cancelled: nothing is written.
    Engine.Host.QueueFileDialogCancel();
    EXPECT_FALSE(Files.WriteNewCR2File(Template, Out + "none.cr2"));
    EXPECT_FALSE(fs::exists(Out + "none.cr2"));
    EXPECT_EQ(ExportWarnings().back(), "The CR2 export was aborted by the user");

    // The path changes from a folder called runtime, in any case, that has a separator on both
    // sides; the spelling is kept. Runtimes is a different name and the last path has no separator
    // in front, so both stay as they are.
    const struct {
        const char* Path;
        const char* Expect;
    } paths[] = {
        {"C:\\Poser\\Runtime\\Geometries\\a.obj", ":Runtime:Geometries:a.obj"},
        {"/home/u/RUNTIME/x/b.obj", ":RUNTIME:x:b.obj"},
        {"/home/u/Runtimes/b.obj", "/home/u/Runtimes/b.obj"},
        {"Runtime/b.obj", "Runtime/b.obj"},
    };
    for (const auto& c : paths) {
        std::string path = c.Path;
        // The return value says whether the path was rewritten, so the expected result follows
        // from comparing the two columns. The std::string makes this a comparison of text, not of
        // pointers.
        EXPECT_EQ(MakePoserRuntimePath(path), std::string(c.Path) != c.Expect) << c.Path;
        EXPECT_EQ(path, c.Expect);
    }
}

// The export still succeeds without a BODY actor; it leaves the morph out and reports the lack
// once as a box and once as a warning.
TEST_F(CR2ExportTest, WithoutABodyActorNoMorphChannelIsWritten)
{
    KVX_Mesh& mesh = AddFigure(Template);
    mesh.SetCurrentMorph(nullptr);
    KVX_Morph* morph = mesh.CreateMorph(mesh.GetMorphTree());
    morph->SetName("%s", "Smile");
    morph->GetPointerToExpandedArray()[1] = 0.5f;
    std::string noBody = TemplateFigure;
    // Both halves of the template name the actor, so all matches are replaced. The 12 is the
    // length of the search text, and the loop ends because the replacement does not contain it.
    for (size_t at; (at = noBody.find("actor BODY:1")) != std::string::npos;) noBody.replace(at, 12, "actor BOX:1");
    std::ofstream(Template, std::ios::binary) << noBody;
    ASSERT_TRUE(Files.WriteNewCR2File(Template, Out + "body.cr2"));
    EXPECT_EQ(ReadOutline(Out + "body.cr2").find("Smile"), std::string::npos);
    const auto boxes = Engine.Host.GetLog().Boxes;
    int bodyMessages = 0;
    for (const auto& box : boxes) bodyMessages += box.Text == "Cannot find the body node! (2)";
    EXPECT_EQ(bodyMessages, 1);
    EXPECT_EQ(std::count(ExportWarnings().begin(), ExportWarnings().end(), "Cannot find the BODY node (1)"), 1);
}

TEST_F(CR2ExportTest, TheCommandAsksBeforeItWritesAndFindsTheTemplate)
{
    AddFigure(Engine.Root + "figure.obj");
    // Joints without a new OBJ: No writes nothing.
    Files.CR2AutoRig = true;
    // Answering No must stop the export before it asks for a file name, which the empty dialog log
    // confirms.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    EXPECT_FALSE(Files.ExportCR2());
    EXPECT_TRUE(Engine.Host.GetLog().FileDialogs.empty());
    Files.CR2AutoRig = false;

    // An object read from an OBJ asks for its figure; the chosen one is the template.
    Engine.Host.ClearLog();
    // Answers are used in the order queued: first the name to save under, then the template.
    Engine.Host.QueueFileDialogAnswer(Out + "asked.CR2");
    Engine.Host.QueueFileDialogAnswer(Template);
    EXPECT_TRUE(Files.ExportCR2());
    EXPECT_TRUE(fs::exists(Out + "asked.CR2"));
    const auto log = Engine.Host.GetLog();
    ASSERT_EQ(log.FileDialogs.size(), 2u);
    bool asked = false;
    for (const auto& box : log.Boxes) asked = asked || box.Text == "Please locate the original CR2 file for this character";
    EXPECT_TRUE(asked);

    // One read from its figure file uses it without asking.
    M.ObjectManager->GetCurrentObject()->FileName = Template;
    Engine.Host.ClearLog();
    Engine.Host.QueueFileDialogAnswer(Out + "own.CR2");
    EXPECT_TRUE(Files.ExportCR2());
    // The single dialog is the one for the output name; the template came from the object's
    // FileName.
    EXPECT_EQ(Engine.Host.GetLog().FileDialogs.size(), 1u);
    EXPECT_TRUE(fs::exists(Out + "own.CR2"));
}

} // namespace cr2_export_test
