/*
 * Checks the IO manager's two pose exports, materials and morphs, by comparing the written files
 * byte for byte with expected text. The fixture starts virtual memory, sends warnings into a
 * shared list and puts a small thumbnail into the data folder, which an export places beside its
 * pose with the extension .rsr. AddFigure builds a six-vertex figure and makes it the current
 * object, because the exports take no object as an argument. The tests then set the material or
 * morph values whose printed form they compare, and also try exports that must be refused or fail.
 */
#include "io/KVX_IOManager.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pose_files_test {

namespace fs = std::filesystem;

std::string PoseFileText(const std::string& path)
{
    // Binary mode keeps the line ends as they are on disk, so the comparisons cover the exact
    // bytes. A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string>& PoseWarnings()
{
    // The warning callback captures nothing, so the list it fills lives outside the fixture. Being
    // static it outlasts a test, which is why SetUp clears it.
    static std::vector<std::string> warnings;
    return warnings;
}

class PoseFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture's members, the engine among them, are constructed before SetUp runs and
        // destroyed after TearDown, so virtual memory starts after the engine and stops before it
        // goes.
        VirtualMemoryInit();
        PoseWarnings().clear();
        WEMSystem().SetWarningCallback([](const char* text) { PoseWarnings().push_back(text); });
        fs::create_directories(Engine.DataRoot + "Data");
        // The temporary stream closes at the end of the statement, so the thumbnail is complete on
        // disk before an export looks for it.
        std::ofstream(Engine.DataRoot + "Data/Qorn.PNG", std::ios::binary) << Thumbnail;
        fs::create_directories(Out);
    }
    void TearDown() override
    {
        WEMSystem().SetWarningCallback(nullptr);
        VirtualMemoryShutdown();
    }

    // Six vertices, three groups: hip:1 (0 1 3 4), lHand (1 2 4 5), chest (0 1 4); two
    // materials.
    KVX_Mesh& AddFigure()
    {
        auto* object = new KVX_Object();
        object->SetName("%s", "figure");
        KVX_Mesh& mesh = object->CreateMesh();
        EXPECT_TRUE(mesh.Create(6, 0, 6, 3));
        for (const char* name : {"skin", "eyes"}) {
            auto* material = new TWEMMaterial();
            material->SetName("%s", name);
            mesh.GetMaterialList().AddMember(material);
        }
        for (const char* name : {"hip:1", "lHand", "chest"}) {
            auto* group = new TWEMGroup2();
            // The qualified call goes to TWEMThingy's SetName whatever TWEMGroup2 declares under
            // that name. The morph test depends on "hip:1" and "lHand" reaching the export as
            // given here.
            group->TWEMThingy::SetName("%s", name);
            mesh.GetGroupList().AddMember(group);
        }
        // Two quads side by side and a triangle on corners of the first. Vertices 1 and 4 belong
        // to all three groups, while 3 is in hip:1 alone and 5 in lHand alone, so a morph can move
        // one group without touching another.
        const std::vector<std::vector<int32_t>> polygons = {{0, 1, 4, 3}, {1, 2, 5, 4}, {0, 1, 4}};
        for (int16_t p = 0; p < 3; ++p) {
            TWEMPolygon& polygon = mesh.GetPolygon(p);
            EXPECT_TRUE(polygon.SetCornerCount(int32_t(polygons[size_t(p)].size())));
            for (size_t c = 0; c < polygons[size_t(p)].size(); ++c) {
                polygon.Corners[c].Vertex = polygons[size_t(p)][c];
                polygon.Corners[c].TVertex = -1;
            }
            polygon.MaterialIndex = p == 2 ? 1 : 0;
            polygon.GroupIndex = p;
        }
        // Vertex i lies at (i % 3, i / 3, 0), so vertex 5 is at (2, 1, 0).
        const float positions[18] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
        EXPECT_TRUE(mesh.SetBasePositions(positions, 6));
        // Topology and group vertex lists are derived from the corners and group indexes, so both
        // calls come after the loop that sets them.
        mesh.RebuildTopology();
        mesh.BuildGroupVertexLists();
        M.ObjectManager->AddObject(object);
        M.ObjectManager->SetCurrentObject(object);
        return mesh;
    }

    const std::string Thumbnail = "thumbnail bytes";
    // Declared before the members below, which are initialised from it in declaration order.
    TestEngine Engine;
    KVX_WorkerManager& M = *Engine.Managers;
    KVX_IOManager& Files = *M.IOManager;
    const std::string Out = Engine.Root + "out/";
};

TEST_F(PoseFilesTest, MaterialPoseListsColoursStrengthsAndMaps)
{
    KVX_Mesh& mesh = AddFigure();
    TWEMMaterial* skin = mesh.GetMaterialList().GetMaterial(0);
    TWEMMaterialChannel* color = skin->GetChannel("Color");
    color->Color[0] = 1.0f, color->Color[1] = 0.5f, color->Color[2] = 0.25f;
    // The folder is dropped on export: "/maps/skin.png" is written as "skin.png".
    color->SetMapFileName("/maps/skin.png");
    // One strength fills two lines, tMin and tMax, both 0.7500.
    skin->GetChannel("Transparency")->Strength = 0.75f;
    skin->GetChannel("Bump")->Strength = 0.5f;
    skin->GetChannel("Bump")->SetMapFileName("skin bump.jpg");
    // A material without a transparency channel writes none of its lines.
    TWEMMaterial* eyes = mesh.GetMaterialList().GetMaterial(1);
    TWEMMaterialChannel* transparency = eyes->GetChannel("Transparency");
    // Taking the channel out of the list leaves it to the caller, hence the delete that follows.
    ASSERT_TRUE(eyes->GetChannels().Remove(transparency));
    delete transparency;

    // An existing file must be replaced as a whole, so none of this text may remain in the result.
    std::ofstream(Out + "mat.pz2") << "old pose";
    ASSERT_TRUE(Files.ExportMATPoseFile(Out + "mat.pz2"));
    // A channel without a map writes NO_MAP, as skin's transparency does, while a channel that is
    // gone writes no line: eyes has neither tMin, tMax nor transparencyMap.
    EXPECT_EQ(PoseFileText(Out + "mat.pz2"),
              "{\nversion\n\t{\n\tnumber 4.01\n\t}\nfigure\n\t{\n"
              "\tmaterial skin\n\t\t{\n"
              "\t\tKdColor 1.0000 0.5000 0.2500 1\n\t\ttMin 0.7500 \n\t\ttMax 0.7500 \n\t\tbumpStrength 0.5000 \n"
              "\t\ttextureMap \"skin.png\"\n \t\t\t\t0 0 \n"
              "\t\tbumpMap \"skin bump.jpg\"\n \t\t\t\t0 0 \n"
              "\t\ttransparencyMap NO_MAP\n \t\t\t\t0 0 \n"
              "\t\t}\n"
              "\tmaterial eyes\n\t\t{\n"
              "\t\tKdColor 1.0000 1.0000 1.0000 1\n\t\tbumpStrength 1.0000 \n"
              "\t\ttextureMap NO_MAP\n \t\t\t\t0 0 \n"
              "\t\tbumpMap NO_MAP\n \t\t\t\t0 0 \n"
              "\t\t}\n"
              "\t}\n}\n");
    EXPECT_EQ(PoseFileText(Out + "mat.rsr"), Thumbnail);

    // Without the thumbnail the pose is still written, but the export reports failure.
    fs::remove(Engine.DataRoot + "Data/Qorn.PNG");
    fs::remove(Out + "mat.rsr");
    EXPECT_FALSE(Files.ExportMATPoseFile(Out + "again.pz2"));
    EXPECT_TRUE(fs::exists(Out + "again.pz2"));
    // A folder that cannot take the file: warned, nothing written.
    EXPECT_FALSE(Files.ExportMATPoseFile(Out + "missing/mat.pz2"));
    ASSERT_FALSE(PoseWarnings().empty());
    // The export without a thumbnail may have left warnings of its own, so just the last one is
    // compared.
    EXPECT_EQ(PoseWarnings().back(), "Cannot create the file " + Out + "missing/mat.pz2");
}

TEST_F(PoseFilesTest, MorphPoseWritesOneChannelPerMovedGroupAndTheRemovalPoseEmptiesThem)
{
    KVX_Mesh& mesh = AddFigure();
    KVX_Morph* morph = mesh.CreateMorph(nullptr);
    ASSERT_NE(morph, nullptr);
    morph->SetName("%s", "Smile");
    // Three floats per vertex: the offset of vertex v along axis a is at 3 * v + a.
    float* offsets = morph->GetPointerToExpandedArray();
    offsets[3 * 3] = 0.5f;                              // vertex 3: hip:1 only
    offsets[3 * 5 + 1] = 0.25f, offsets[3 * 5 + 2] = -1; // vertex 5: lHand only
    // Vertex 0 is in hip:1 and chest. If this offset counted, chest would get an actor block and
    // hip:1 would list two indexes instead of one.
    offsets[0] = 1e-31f;                                 // too short to count
    mesh.SetCurrentMorph(morph);

    // The dial name goes into valueParm and the morph's own name into the name line. The text
    // stops before "hidden", where the two kinds of pose differ.
    const std::string head = "{\n\tversion\n\t{\n\t\tnumber 4.01\n\t}\n\tactor BODY:1\n\t{\n\t\tchannels\n\t\t{\n"
                             "\t\t\tvalueParm SmileDial\n\t\t\t{\n\t\t\tname Smile\n";
    const std::string keys = "\t\t\tkeys\n\t\t\t{\n\t\t\t\tstatic 0\n\t\t\t\tk 0  1\n\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n";
    auto actor = [](const char* name, const std::string& body) {
        return std::string("\t\tactor ") + name + "\n\t\t{\n\t\t\tchannels\n\t\t\t{\n\t\ttargetGeom SmileDial\n\t\t\t{\n" +
               body + "\t\t\t}\n\t\t\t}\n\t\t}\n";
    };
    // "indexes" counts the moved vertices and "numbDeltas" the vertices of the group, four in both
    // groups used here.
    auto moved = [](const char* delta) {
        return std::string("\t\t\tname Smile\n\t\t\thidden 0\n\t\t\tinterpStyleLocked 0\n\t\t\tvalueOpDeltaAdd\n"
                           "\t\t\t\t\t\t\tFigure\n\t\t\t\t\t\t\tBODY:1\n\t\t\t\t\t\t\tSmile\n\t\t\tindexes 1\n"
                           "\t\t\tdeltaAddDelta 1.000000\n\t\t\tnumbDeltas 4\n\t\t\tdeltas\n\t\t\t\t{\n") +
               delta + "\t\t\t\t}\n";
    };
    ASSERT_TRUE(Files.ExportMORPoseFile(Out + "mor.pz2", "SmileDial", false));
    // The number after "d" is the place in the group's vertex list, not in the mesh: vertex 3 is
    // entry 2 of (0 1 3 4) and vertex 5 entry 3 of (1 2 4 5). A group name without a number gets
    // ":1", and chest, where nothing moved, has no block.
    EXPECT_EQ(PoseFileText(Out + "mor.pz2"),
              head + "\t\t\thidden 0\n" + keys +
                  actor("hip:1", moved("\t\t\t\td 2 0.50000000 0.00000000 0.00000000\n")) +
                  actor("lHand:1", moved("\t\t\t\td 3 0.00000000 0.25000000 -1.00000000\n")) + "}\n");
    EXPECT_EQ(PoseFileText(Out + "mor.rsr"), Thumbnail);

    const std::string removed = "\t\t\tname -\n\t\t\thidden 1\n\t\t\tindexes 0\n\t\t\tnumbDeltas 0\n";
    ASSERT_TRUE(Files.ExportMORPoseFile(Out + "remove.pz2", "SmileDial", true));
    EXPECT_EQ(PoseFileText(Out + "remove.pz2"),
              head + "\t\t\thidden 1\n" + keys + actor("hip:1", removed) + actor("lHand:1", removed) + "}\n");

    // A long dial name is cut to 255 characters.
    ASSERT_TRUE(Files.ExportMORPoseFile(Out + "long.pz2", std::string(300, 'd'), true));
    const std::string text = PoseFileText(Out + "long.pz2");
    // The line end right after 255 letters proves the cut; the next check finds no longer run
    // elsewhere, targetGeom lines included.
    EXPECT_NE(text.find("valueParm " + std::string(255, 'd') + "\n"), std::string::npos);
    EXPECT_EQ(text.find(std::string(256, 'd')), std::string::npos);
}

// The dial is written as one word of the file: a name that would break it is refused
// (what is cut off past 255 characters does not count).
TEST_F(PoseFilesTest, AMorphPoseRefusesADialNameItCannotHoldAndWritesNothing)
{
    KVX_Mesh& mesh = AddFigure();
    KVX_Morph* morph = mesh.CreateMorph(nullptr);
    morph->SetName("%s", "Smile");
    mesh.SetCurrentMorph(morph);
    // The last case has its blank at character 256, beyond the cut, so it is accepted although "my
    // dial" is not.
    struct Case {
        std::string Dial;
        bool Refused;
    } cases[] = {{"my dial", true},    {"", true},
                 {"{Dial", true},      {"Dial}", true},
                 {"tab\tbed", true},   {"new\nline", true},
                 {"del\x7f", true},    {"PBMCC_01", false},
                 {"Smile-2.5", false}, {std::string(255, 'd') + " cut", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Dial);
        PoseWarnings().clear();
        const std::string path = Out + "dial.pz2";
        // Removes the file of the round before, so that the existence check speaks of this round.
        fs::remove(path);
        // An empty string means no problem, and this check must agree with what the export does.
        EXPECT_EQ(KVX_IOManager::PoseChannelNameProblem(c.Dial).empty(), !c.Refused);
        EXPECT_EQ(Files.ExportMORPoseFile(path, c.Dial, false), !c.Refused);
        EXPECT_EQ(fs::exists(path), !c.Refused);
        EXPECT_EQ(PoseWarnings().size(), c.Refused ? 1u : 0u);
    }
}

TEST_F(PoseFilesTest, MorphPoseNeedsAnObjectAndACurrentMorph)
{
    // No figure has been added yet, so both exports fail for want of a current object; the last
    // attempt has an object but no morph.
    EXPECT_FALSE(Files.ExportMORPoseFile(Out + "none.pz2", "Dial", false));
    EXPECT_FALSE(Files.ExportMATPoseFile(Out + "none.pz2"));
    KVX_Mesh& mesh = AddFigure();
    mesh.SetCurrentMorph(nullptr);
    ASSERT_EQ(mesh.GetCurrentMorph(), nullptr);
    EXPECT_FALSE(Files.ExportMORPoseFile(Out + "none.pz2", "Dial", false));
    EXPECT_FALSE(fs::exists(Out + "none.pz2"));
}

} // namespace pose_files_test
