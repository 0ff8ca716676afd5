// What the writers of the program's files refuse, so that nothing outside the program is
// replaced and no file is written broken:
//   targets  a FIFO, a device, a folder, or a link to one, under the chosen name stays as it
//            was, nothing is left beside it, the writer fails, and its message names the
//            file and what is in the way
//   names    a name that would break the file's structure refuses the whole file before
//            anything is written, with a warning that names the item
//
// Map of this file:
//   the scene
//   targets
//   names
#include "io/KVX_IOManager.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/platform/TestFolder.h"
#include "tests/scene/TwoQuadMesh.h"
#include "tests/support/NonRegularFiles.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace writer_refusals_test {

namespace fs = std::filesystem;

std::vector<std::string>& Messages()
{
    static std::vector<std::string> messages;
    return messages;
}

// ==== the scene ====

class WriterRefusals : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        WEMSystem().SetWarningCallback([](const char* text) { Messages().push_back(text); });
        fs::create_directories(Engine.DataRoot + "Data");
        std::ofstream(Engine.DataRoot + "Data/Qorn.PNG", std::ios::binary) << "thumbnail";
        std::ofstream(Engine.DataRoot + "Data/Qorn.rsr", std::ios::binary) << "thumbnail";
        fs::create_directories(Out);

        // An object with a material, a group, a moved morph, and a map to export.
        auto* object = new KVX_Object();
        object->SetName("%s", "figure");
        KVX_Mesh& mesh = object->CreateMesh();
        MakeTwoQuads(mesh);
        const float positions[18] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
        mesh.SetBasePositions(positions, 6);
        auto* material = new TWEMMaterial();
        material->SetName("%s", "skin");
        mesh.GetMaterialList().AddMember(material);
        auto* group = new TWEMGroup2();
        group->TWEMThingy::SetName("%s", "hip");
        mesh.GetGroupList().AddMember(group);
        for (int p = 0; p < 2; ++p) mesh.GetPolygon(p).MaterialIndex = mesh.GetPolygon(p).GroupIndex = 0;
        mesh.RebuildTopology();
        mesh.BuildGroupVertexLists();
        KVX_Morph* morph = mesh.CreateMorph(mesh.GetMorphTree());
        morph->SetName("%s", "Smile");
        morph->GetPointerToExpandedArray()[1] = 0.5f;
        mesh.SetCurrentMorph(morph);
        Material = material;
        Group = group;
        Morph = morph;
        M.ObjectManager->AddObject(object);
        M.ObjectManager->SetCurrentObject(object);
        Object = object;

        auto map = std::make_unique<TWEMMaterialMapSource>();
        const float colour[3] = {1.0f, 0.5f, 0.25f};
        map->CreateFilled(8, 4, colour);
        map->SetName("%s", "Skin.PNG");
        Map = M.MapManager->AddMap(std::move(map));

        std::ofstream(Out + "template.cr2") << "{\nfigure\n\t{\n\tname Figure\n\t}\n}\n";
        Files.ExportMorphs = false;
        Files.CR2AutoRig = false;
        Files.CR2SaveNewOBJ = false;
    }
    void TearDown() override
    {
        WEMSystem().SetWarningCallback(nullptr);
        VirtualMemoryShutdown();
    }

    // The warning lines and the boxes, in one list.
    std::vector<std::string> AllMessages() const
    {
        std::vector<std::string> all = Messages();
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes) all.push_back(box.Text);
        return all;
    }

    TestEngine Engine;
    KVX_WorkerManager& M = *Engine.Managers;
    KVX_IOManager& Files = *M.IOManager;
    const std::string Out = Engine.Root + "out/";
    KVX_Object* Object = nullptr;
    TWEMMaterialMapSource* Map = nullptr;
    TWEMMaterial* Material = nullptr;
    TWEMGroup2* Group = nullptr;
    KVX_Morph* Morph = nullptr;
};

// ==== targets ====

TEST_F(WriterRefusals, NoWriterReplacesWhatIsNotARegularFile)
{
    struct Writer {
        const char* Name; // the file under Out
        std::function<bool(const std::string& path)> Write;
    };
    const std::vector<Writer> writers =
        {
            {"scene.velvoraPrism", [&](const std::string& path) { return Files.SaveProjectFile(path, true); }},
            {"materials.pz2", [&](const std::string& path) { return Files.ExportMATPoseFile(path); }},
            {"morph.pz2", [&](const std::string& path) { return Files.ExportMORPoseFile(path, "PBMCC_01", false); }},
            {"selections.set", [&](const std::string& path) { return Files.ExportSelectionSet(path); }},
            {"morphs.set", [&](const std::string& path) { return Files.ExportMorphSet(path); }},
            {"groups.set", [&](const std::string& path) { return Files.ExportDisplayGroupSet(path); }},
            {"figure.obj", [&](const std::string& path) { return Files.ExportObjectOBJ(Object, path); }},
            {"figure.cr2", [&](const std::string& path) { return Files.WriteNewCR2File(Out + "template.cr2", path); }},
            {"Skin.PNG",
             [&](const std::string& path) {
        Engine.Host.QueueFileDialogAnswer(path);
        return Files.ExportImageMap(Map);
             }},
            // The files written beside the chosen one: the MTL of an OBJ and the thumbnails.
            {"beside.mtl", [&](const std::string&) { return Files.ExportObjectOBJ(Object, Out + "beside.obj"); }},
            {"pose.rsr", [&](const std::string&) { return Files.ExportMATPoseFile(Out + "pose.pz2"); }},
            {"figure2.rsr",
             [&](const std::string&) { return Files.WriteNewCR2File(Out + "template.cr2", Out + "figure2.cr2"); }},
    };
    for (const non_regular_files::Kind kind : non_regular_files::AllKinds()) {
        for (const Writer& writer : writers) {
            SCOPED_TRACE(std::string(writer.Name) + " as a " + non_regular_files::KindName(kind));
            const std::string path = Out + writer.Name;
            if (!non_regular_files::Make(kind, path)) continue; // a device node needs root
            const std::vector<std::string> before = platform_test::FolderNames(Out);
            Messages().clear();
            Engine.Host.ClearLog();
            const bool written = writer.Write(path);
            // The OBJ itself is written when only its MTL is refused.
            EXPECT_EQ(written, std::string(writer.Name) == "beside.mtl");
            EXPECT_TRUE(non_regular_files::StillThere(kind, path));
            const std::string refusal = non_regular_files::Refusal(kind, path);
            bool named = false;
            for (const std::string& message : AllMessages())
                named =
                    named || (message.find(path) != std::string::npos && message.find(refusal) != std::string::npos);
            EXPECT_TRUE(named) << ::testing::PrintToString(AllMessages());
            for (const std::string& name : platform_test::FolderNames(Out))
                EXPECT_EQ(name.find(".tmp"), std::string::npos) << "a temporary file stayed: " << name;
            fs::remove_all(path);
            fs::remove(non_regular_files::LinkTarget(path));
            for (const std::string& name : platform_test::FolderNames(Out))
                if (std::find(before.begin(), before.end(), name) == before.end()) fs::remove_all(Out + name);
        }
    }
}

// The project box names the file, and the scene and the remembered project stay.
TEST_F(WriterRefusals, AProjectSavedOntoAFifoSaysSoAndKeepsItsOwnName)
{
    const std::string saved = Out + "saved.velvoraPrism";
    ASSERT_TRUE(Files.SaveProjectFile(saved, true));
    const std::string fifo = Out + "pipe.velvoraPrism";
    ASSERT_TRUE(non_regular_files::Make(non_regular_files::Kind::Fifo, fifo));
    Engine.Host.ClearLog();
    EXPECT_FALSE(Files.SaveProjectFile(fifo, true));
    const std::vector<TWEMBoxRequest> boxes = Engine.Host.GetLog().Boxes;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "The project " + fifo + " was not saved: it is not a regular file");
    EXPECT_EQ(Files.LastSaveError, "it is not a regular file");
    EXPECT_EQ(Files.ProjectFileName, saved);
    EXPECT_EQ(M.ObjectManager->GetObjectCount(), 1);
    EXPECT_TRUE(non_regular_files::StillThere(non_regular_files::Kind::Fifo, fifo));
}

// ==== names ====

// A name the user could not type now, but one typed before names were checked: each writer
// whose file it would break refuses the file, writes nothing, and says which name to change.
TEST_F(WriterRefusals, ANameThatWouldBreakTheFileRefusesItAndSaysWhichToRename)
{
    const std::string pose = "a pose file", figure = "a figure file", obj = "an OBJ or MTL file";
    const std::string words = "a name there may hold no line ends or braces";
    const std::string quoted = "a file name there may hold no line ends or double quotes";
    const std::string lines = "a name there may hold no line ends";
    struct Writer {
        const char* Name; // the file under Out
        std::function<bool(const std::string& path)> Write;
    };
    const Writer materials{"materials.pz2", [&](const std::string& path) { return Files.ExportMATPoseFile(path); }};
    const Writer morph{"morph.pz2",
                       [&](const std::string& path) { return Files.ExportMORPoseFile(path, "Dial", false); }};
    const Writer cr2{"figure.cr2",
                     [&](const std::string& path) { return Files.WriteNewCR2File(Out + "template.cr2", path); }};
    const Writer objFile{"figure.obj", [&](const std::string& path) { return Files.ExportObjectOBJ(Object, path); }};
    const Writer groupFiles{"parts.obj",
                            [&](const std::string& path) { return Files.ExportOBJGroupFiles(Object, path); }};
    struct Case {
        const char* What;
        std::function<void(const std::string&)> Rename; // gives the item the name
        std::string Name;
        const Writer* Refusing;
        std::string Item, File, Rule;
    };
    const auto material = [&](const std::string& name) { Material->TWEMThingy::SetName("%s", name.c_str()); };
    const auto group = [&](const std::string& name) { Group->TWEMThingy::SetName("%s", name.c_str()); };
    const auto morphName = [&](const std::string& name) { Morph->TWEMThingy::SetName("%s", name.c_str()); };
    const auto mapFile = [&](const std::string& name) { Material->GetChannel("Color")->SetMapFileName(name); };
    Files.ExportMorphs = true;
    const Case cases[] = {
        {"material brace", material, "x } y", &materials, "material", pose, words},
        {"material line end", material, "skin\nmaterial eyes", &materials, "material", pose, words},
        {"map quote", mapFile, "a\"b.png", &materials, "map of the material skin", pose, quoted},
        {"morph brace", morphName, "x } y", &morph, "morph", pose, words},
        {"group brace", group, "{hip", &morph, "group", pose, words},
        {"figure morph", morphName, "Smile {", &cr2, "morph", figure, words},
        {"figure map", mapFile, "skin\r.png", &cr2, "map of the material skin", figure, quoted},
        {"OBJ material", material, "skin\rg other", &objFile, "material", obj, lines},
        {"OBJ group", group, "hip\nf 1 2 3", &objFile, "group", obj, lines},
        {"group files' material", material, "a\nb", &groupFiles, "material", obj, lines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        c.Rename(c.Name);
        Messages().clear();
        const std::string path = Out + c.Refusing->Name;
        EXPECT_FALSE(c.Refusing->Write(path));
        EXPECT_TRUE(platform_test::FolderNames(Out) == std::vector<std::string>{"template.cr2"})
            << ::testing::PrintToString(platform_test::FolderNames(Out));
        std::string shown = c.Name;
        for (char& ch : shown)
            if (ch == '\n' || ch == '\r') ch = '?';
        EXPECT_EQ(Messages(), std::vector<std::string>{"The " + c.Item + " \"" + shown + "\" cannot be written into " +
                                                       c.File + ": " + c.Rule + ". Rename it and export again."});
        // Named as it was, the file is written.
        material("skin");
        group("hip");
        morphName("Smile");
        mapFile("");
        EXPECT_TRUE(c.Refusing->Write(path));
        for (const std::string& name : platform_test::FolderNames(Out))
            if (name != "template.cr2") fs::remove(Out + name);
    }
    // What the other formats give no meaning to is written as it is: blanks, colons and
    // braces in a quoted file name.
    material("my skin");
    group("left hip:1");
    mapFile("maps/{1}.png");
    ASSERT_TRUE(Files.ExportMATPoseFile(Out + "fine.pz2"));
    ASSERT_TRUE(Files.ExportObjectOBJ(Object, Out + "fine.obj"));
    EXPECT_NE(platform_test::ReadFile(Out + "fine.pz2").find("\tmaterial my skin\n"), std::string::npos);
    EXPECT_NE(platform_test::ReadFile(Out + "fine.pz2").find("textureMap \"{1}.png\""), std::string::npos);
    EXPECT_NE(platform_test::ReadFile(Out + "fine.obj").find("\ng left hip\n"), std::string::npos);
}

} // namespace writer_refusals_test
