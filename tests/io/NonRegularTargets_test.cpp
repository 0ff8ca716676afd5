// Every writer of the program's files replaces only a regular file: a FIFO, a device, a
// folder, or a link to one, under the chosen name stays as it was, nothing is left beside
// it, the writer fails, and its message names the file and what is in the way.
#include "io/KVX_IOManager.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/platform/TestFolder.h"
#include "tests/scene/TwoQuadMesh.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace non_regular_targets_test {

namespace fs = std::filesystem;

// Puts special files in the way of the program's writers and checks how each attempt ends. The
// fixture builds a small scene so that the object, morph, group and map writers have something to
// export, and it gathers warnings and message boxes, since a refusal may come through either. The
// first test crosses a table of writers with the kinds of obstacle and cleans the folder after
// each pass; the second follows one failed project save in detail. The warning list returned here
// outlives the single tests, so it has to be emptied before a write whose messages are checked.
std::vector<std::string>& Messages()
{
    static std::vector<std::string> messages;
    return messages;
}

class NonRegularTargets : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        // The lambda captures nothing, so it reaches the list through Messages() instead of a
        // fixture member.
        WEMSystem().SetWarningCallback([](const char* text) { Messages().push_back(text); });
        fs::create_directories(Engine.DataRoot + "Data");
        std::ofstream(Engine.DataRoot + "Data/Qorn.PNG", std::ios::binary) << "thumbnail";
        std::ofstream(Engine.DataRoot + "Data/Qorn.rsr", std::ios::binary) << "thumbnail";
        // The folder has to exist before the template is written below, because std::ofstream does
        // not create missing folders.
        fs::create_directories(Out);

        // An object with a material, a group, a moved morph, and a map to export.
        auto* object = new KVX_Object();
        object->SetName("%s", "figure");
        KVX_Mesh& mesh = object->CreateMesh();
        MakeTwoQuads(mesh);
        // Six vertices of three floats form a grid at z = 0, three across and two up, shared by
        // the two quads.
        const float positions[18] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
        mesh.SetBasePositions(positions, 6);
        auto* material = new TWEMMaterial();
        material->SetName("%s", "skin");
        mesh.GetMaterialList().AddMember(material);
        auto* group = new TWEMGroup2();
        group->TWEMThingy::SetName("%s", "hip");
        mesh.GetGroupList().AddMember(group);
        // Both polygons get index 0 before the topology and the group vertex lists are built, so
        // those steps run on the final assignment.
        for (int p = 0; p < 2; ++p) mesh.GetPolygon(p).MaterialIndex = mesh.GetPolygon(p).GroupIndex = 0;
        mesh.RebuildTopology();
        mesh.BuildGroupVertexLists();
        KVX_Morph* morph = mesh.CreateMorph(mesh.GetMorphTree());
        morph->SetName("%s", "Smile");
        // The array holds x, y, z per vertex, so index 1 is the y of vertex 0: the morph raises
        // that vertex by 0.5 and is not empty.
        morph->GetPointerToExpandedArray()[1] = 0.5f;
        mesh.SetCurrentMorph(morph);
        M.ObjectManager->AddObject(object);
        M.ObjectManager->SetCurrentObject(object);
        Object = object;

        auto map = std::make_unique<TWEMMaterialMapSource>();
        const float colour[3] = {1.0f, 0.5f, 0.25f};
        map->CreateFilled(8, 4, colour);
        map->SetName("%s", "Skin.PNG");
        // The local pointer gives up the map here; Map keeps the plain pointer that AddMap returns
        // and must not delete it.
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

    // Engine stays the first member: members are initialised in declaration order, and M, Files
    // and Out all read from it.
    TestEngine Engine;
    KVX_WorkerManager& M = *Engine.Managers;
    KVX_IOManager& Files = *M.IOManager;
    const std::string Out = Engine.Root + "out/";
    KVX_Object* Object = nullptr;
    TWEMMaterialMapSource* Map = nullptr;
};

TEST_F(NonRegularTargets, NoWriterReplacesWhatIsNotARegularFile)
{
    struct Writer {
        const char* Name; // the file under Out
        // The last three entries ignore their argument: they pass a neighbouring name to the
        // writer, and the obstacle lies where the companion file would go.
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
        // ExportImageMap takes no path, so the answer to its file dialog has to be queued before
        // the call.
        Engine.Host.QueueFileDialogAnswer(path);
        return Files.ExportImageMap(Map);
             }},
            // The files written beside the chosen one: the MTL of an OBJ and the thumbnails.
            {"beside.mtl", [&](const std::string&) { return Files.ExportObjectOBJ(Object, Out + "beside.obj"); }},
            {"pose.rsr", [&](const std::string&) { return Files.ExportMATPoseFile(Out + "pose.pz2"); }},
            {"figure2.rsr",
             [&](const std::string&) { return Files.WriteNewCR2File(Out + "template.cr2", Out + "figure2.cr2"); }},
    };
    for (const special_files::Kind kind : special_files::AllKinds()) {
        for (const Writer& writer : writers) {
            SCOPED_TRACE(std::string(writer.Name) + " as a " + special_files::KindName(kind));
            const std::string path = Out + writer.Name;
            if (!special_files::Make(kind, path)) continue; // a device node needs root
            // Taken after the obstacle is made and before the write, so that what the writer adds
            // can be told apart and removed at the end of the pass.
            const std::vector<std::string> before = platform_test::FolderNames(Out);
            // Warnings and boxes are both emptied, or a message from the previous writer could
            // satisfy the check below.
            Messages().clear();
            Engine.Host.ClearLog();
            const bool written = writer.Write(path);
            // The OBJ itself is written when only its MTL is refused.
            EXPECT_EQ(written, std::string(writer.Name) == "beside.mtl");
            EXPECT_TRUE(special_files::StillThere(kind, path));
            const std::string refusal = special_files::Refusal(kind, path);
            bool named = false;
            // One message has to hold both the path and the reason; two messages with one half
            // each do not count.
            for (const std::string& message : AllMessages())
                named =
                    named || (message.find(path) != std::string::npos && message.find(refusal) != std::string::npos);
            EXPECT_TRUE(named) << ::testing::PrintToString(AllMessages());
            for (const std::string& name : platform_test::FolderNames(Out))
                EXPECT_EQ(name.find(".tmp"), std::string::npos) << "a temporary file stayed: " << name;
            // A link is removed itself and not followed, so its target needs the separate removal
            // after this. That call accepts a path that does not exist.
            fs::remove_all(path);
            fs::remove(special_files::LinkTarget(path));
            // Removes what a partly successful writer left, such as beside.obj when its MTL was
            // refused, so the next pass finds the folder clear.
            for (const std::string& name : platform_test::FolderNames(Out))
                if (std::find(before.begin(), before.end(), name) == before.end()) fs::remove_all(Out + name);
        }
    }
}

// The project box names the file, and the scene and the remembered project stay.
TEST_F(NonRegularTargets, AProjectSavedOntoAFifoSaysSoAndKeepsItsOwnName)
{
    const std::string saved = Out + "saved.velvoraPrism";
    // This save has to succeed first: it sets the remembered project name that the failed save
    // must not change.
    ASSERT_TRUE(Files.SaveProjectFile(saved, true));
    const std::string fifo = Out + "pipe.velvoraPrism";
    ASSERT_TRUE(special_files::Make(special_files::Kind::Fifo, fifo));
    // Without this, a box from the first save would count towards the single one expected below.
    Engine.Host.ClearLog();
    EXPECT_FALSE(Files.SaveProjectFile(fifo, true));
    const std::vector<TWEMBoxRequest> boxes = Engine.Host.GetLog().Boxes;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "The project " + fifo + " was not saved: it is not a regular file");
    // LastSaveError holds the bare reason, while the box wraps the same words in a sentence with
    // the path.
    EXPECT_EQ(Files.LastSaveError, "it is not a regular file");
    EXPECT_EQ(Files.ProjectFileName, saved);
    EXPECT_EQ(M.ObjectManager->GetObjectCount(), 1);
    EXPECT_TRUE(special_files::StillThere(special_files::Kind::Fifo, fifo));
}

} // namespace non_regular_targets_test
