#include "io/KVX_IOManager.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/TWEMMaterial.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/io/CR2Fixture.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

namespace cr2_round_trip_test {

namespace fs = std::filesystem;

KVX_Morph* FindMorphNamed(KVX_Mesh& mesh, const std::string& name)
{
    std::deque<KVX_Morph*> morphs;
    mesh.CollectMorphs(morphs);
    for (KVX_Morph* morph : morphs)
        if (name == morph->GetName()) return morph;
    return nullptr;
}

class CR2RoundTripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        fs::create_directories(Engine.DataRoot + "Data");
        std::ofstream(Engine.DataRoot + "Data/Qorn.rsr", std::ios::binary) << "thumbnail";
    }
    void TearDown() override
    {
        Engine.TearDown();
        VirtualMemoryShutdown();
    }

    TestEngine Engine;
    KVX_WorkerManager& M = *Engine.Managers;
    KVX_IOManager& Files = *M.IOManager;
};

// Import a figure, add a morph over two actors, export it with a new geometry file, its
// morphs and its joints, and import the result: the geometry, the actor morphs, the new
// morph joined under its dial and the materials all come back.
TEST_F(CR2RoundTripTest, AnExportedFigureImportsWithItsNewMorphJoinedUnderItsDial)
{
    // The dials of an exported morph name the figure's root actor: here the body.
    std::string template_ = cr2_fixture::FigureCR2(":Runtime:Geometries:fig:fig.obj");
    template_.replace(template_.find("\troot hip\n"), 10, "\troot BODY:1\n");
    const cr2_fixture::CR2FixturePaths paths = cr2_fixture::WriteCR2Fixture(Engine.Root, template_);
    Files.ImportMorphs = true;
    ASSERT_TRUE(Files.ImportCR2File(paths.Figure));
    KVX_Mesh* mesh = M.ObjectManager->GetCurrentMesh();
    ASSERT_NE(mesh, nullptr);
    const int32_t vertices = mesh->GetVCount();
    ASSERT_EQ(vertices, 16);
    ASSERT_NE(FindMorphNamed(*mesh, "HipMorph"), nullptr);

    KVX_Morph* lift = mesh->CreateMorph(mesh->GetMorphTree());
    lift->SetName("%s", "Lift");
    // Sculpted and dialled in while current, as the tools do: the current morph is the one
    // the deformation cache leaves out.
    mesh->SetCurrentMorph(lift);
    float* offsets = lift->GetPointerToExpandedArray();
    offsets[3 * 0 + 2] = 0.5f; // hip
    offsets[3 * 5 + 2] = 0.25f; // chest
    lift->Strength = 1.0f;
    mesh->UpdateDeformedVertices(true);

    Files.CR2SaveNewOBJ = true;
    Files.ExportMorphs = true;
    Files.CR2AutoRig = true;
    Files.CR2SetupFullBodyMorphs = true;
    const std::string geometry = paths.Content + "Runtime/Geometries/fig/lifted.OBJ";
    const std::string figure = paths.Content + "Runtime/Libraries/Character/lifted.cr2";
    Engine.Host.QueueFileDialogAnswer(geometry);
    ASSERT_TRUE(Files.WriteNewCR2File(paths.Figure, figure));
    ASSERT_TRUE(fs::exists(geometry));
    std::ifstream written(figure);
    const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("figureResFile :Runtime:Geometries:fig:lifted.OBJ"), std::string::npos);

    ASSERT_TRUE(Files.ImportCR2File(figure));
    KVX_Mesh* again = M.ObjectManager->GetCurrentMesh();
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again, mesh);
    ASSERT_EQ(again->GetVCount(), vertices);
    // The new geometry holds the lifted shape.
    const float* positions = again->GetBasePositions().GetData();
    EXPECT_FLOAT_EQ(positions[3 * 0 + 2], 0.5f);
    EXPECT_FLOAT_EQ(positions[3 * 5 + 2], 0.25f);
    // The template's actor morphs and the new full-body morph.
    EXPECT_NE(FindMorphNamed(*again, "HipMorph"), nullptr);
    KVX_Morph* joined = FindMorphNamed(*again, "Lift");
    ASSERT_NE(joined, nullptr);
    again->BeginUsingMorph(joined);
    const float* read = joined->GetPointerToExpandedArray();
    EXPECT_FLOAT_EQ(read[3 * 0 + 2], 0.5f);
    EXPECT_FLOAT_EQ(read[3 * 5 + 2], 0.25f);
    EXPECT_FLOAT_EQ(read[3 * 9 + 2], 0.0f);
    again->EndUsingMorph(joined);
    // The materials come back by name.
    ASSERT_GE(again->GetMaterialList().GetCount(), 2);
    EXPECT_STREQ(again->GetMaterialList().GetMaterial(0)->GetName(), "skin");
}

} // namespace cr2_round_trip_test
