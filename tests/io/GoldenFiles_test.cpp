// A fixed scene (an imported OBJ/MTL with maps, paint layers, display groups, a stored
// selection and a morph) saved as a project and exported as OBJ/MTL, compared byte for byte
// with files written once and kept in tests/data/golden/; the saved project is then loaded,
// saved and exported again (project_loaded differs from project only in the object's
// "FileName", of which a load keeps the name). Rearranging the code must not change a byte.
//
// Two things of a file depend on the run, not on the code, and are normalised before the
// comparison: object ids (numbered per process, so the values of keys ending in "ID" become
// the order of their first appearance) and this engine's private folder in the imported
// object's "FileName" (it becomes "<root>/").
//
// VP_GOLDEN_OUT=<folder> writes the normalised files the test produced into that folder,
// to look at a difference or to renew the files on purpose.
#include "io/KVX_IOManager.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_Union.h"
#include "tests/io/RenumberedIDs.h"
#include "tests/platform/TestFolder.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace golden_files_test {

namespace fs = std::filesystem;
using platform_test::ReadFile;

const std::string GoldenDir = std::string(VP_TEST_DATA_DIR) + "/golden/";

// The private folder in "FileName" lines becomes "<root>/", then the ids are renumbered.
std::string Normalised(const std::string& text, const std::string& root)
{
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t keyStart = line.find_first_not_of('\t');
        const size_t tab = keyStart == std::string::npos ? std::string::npos : line.find('\t', keyStart);
        if (tab != std::string::npos && line.compare(keyStart, tab - keyStart, "FileName") == 0 &&
            line.compare(tab + 1, root.size(), root) == 0)
            line = line.substr(0, tab + 1) + "<root>/" + line.substr(tab + 1 + root.size());
        out += line + "\n";
    }
    return WithRenumberedIDs(out);
}

// Where two texts first differ, by line, for the failure message.
std::string FirstDifference(const std::string& expected, const std::string& actual)
{
    std::istringstream a(expected), b(actual);
    std::string x, y;
    for (int line = 1;; ++line) {
        const bool hasX = bool(std::getline(a, x)), hasY = bool(std::getline(b, y));
        if (!hasX && !hasY) return "the line ends differ";
        if (!hasX || !hasY || x != y)
            return "line " + std::to_string(line) + ": expected \"" + (hasX ? x : "<end>") + "\", got \"" +
                   (hasY ? y : "<end>") + "\"";
    }
}

// The pattern of an image: every byte depends on its texel and channel.
std::vector<unsigned char> Pattern(int32_t width, int32_t height, int seed)
{
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>((i * 37 + size_t(seed) * 101) % 251);
    return rgb;
}

class GoldenFilesTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        // The engine's start builds them; the load rasterises the overdraw maps with them.
        if (!Div255Table) BuildBlendTables();
        if (!GammaTable) BuildGammaTable();
        ResetThreadCruncher(GetParam());
        Engine.Host.ClearLog();
        fs::create_directories(Out);
    }
    void TearDown() override
    {
        ResetThreadCruncher(0);
        VirtualMemoryShutdown();
    }

    KVX_Object* BuildScene()
    {
        for (const char* name : {"scene.obj", "scene.mtl"}) fs::copy_file(GoldenDir + name, Engine.Root + name);
        EXPECT_TRUE(Files.ImportObjectFile(Engine.Root + "scene.obj")) << Files.LastReadError.Describe();
        KVX_Object* object = M.ObjectManager->GetCurrentObject();
        if (!object || !object->Mesh) return nullptr;
        KVX_Mesh& mesh = *object->Mesh;

        // Two maps on the channels of both materials; the skin map has a mask.
        TWEMMaterial* skin = mesh.GetMaterialList().GetMaterial(mesh.FindMaterialIndex("skin"));
        TWEMMaterial* cloth = mesh.GetMaterialList().GetMaterial(mesh.FindMaterialIndex("cloth"));
        EXPECT_TRUE(skin && cloth);
        if (!skin || !cloth) return nullptr;
        TWEMMaterialMapSource* maps[2] = {};
        const char* const mapNames[2] = {"skin.PNG", "bumps.PNG"};
        for (int i = 0; i < 2; ++i) {
            auto made = std::make_unique<TWEMMaterialMapSource>();
            const std::vector<unsigned char> rgb = Pattern(8, 8, i);
            made->SetRGBPixels(8, 8, rgb.data());
            made->SetName("%s", mapNames[i]);
            maps[i] = M.MapManager->AddMap(std::move(made));
        }
        M.MapManager->AssignMapToMaterialChannel(&mesh, maps[0], skin, "Color");
        M.MapManager->AssignMapToMaterialChannel(&mesh, maps[1], skin, "Bump");
        M.MapManager->AssignMapToMaterialChannel(&mesh, maps[1], cloth, "Color");
        maps[0]->GetMask().SetSize(8, 8, 1);
        unsigned char* mask = maps[0]->GetMask().GetPixels();
        for (int i = 0; i < 64; ++i) mask[i] = static_cast<unsigned char>(i % 5 == 0 ? 0 : 255);

        // Two paint layers; the upper one, half strength and blended, holds paint on the skin map.
        KVX_MapLayerGroup* stack = M.MapManager->GetLayerStack();
        KVX_LayerDefinition* base = stack->CreateLayer();
        base->SetName("%s", "Base");
        KVX_LayerDefinition* detail = stack->CreateLayer();
        detail->SetName("%s", "Detail");
        detail->SetBlendType(3);
        detail->SetStrength(0.5f);
        if (TWEMMaterialMapSource* image = maps[0]->GetLayerImage(detail, true)) {
            unsigned char* pixels = image->GetPixels();
            const std::vector<unsigned char> rgb = Pattern(image->GetWidth(), image->GetHeight(), 7);
            for (size_t i = 0; pixels && i < rgb.size(); i += 5) pixels[i] = rgb[i];
            image->MarkChanged();
        }
        stack->SetCurrentLayer(base);
        M.MapManager->RefreshCurrentMapLayers();

        // Two display groups holding some polygons; one hidden.
        const int32_t slots[2] = {1, 2};
        const char* const groupNames[2] = {"Face", "Hands"};
        for (int i = 0; i < 2; ++i) {
            KVX_Layer* group = M.LayerManager->GetDisplayGroup(slots[i]);
            group->Enable();
            group->SetName("%s", groupNames[i]);
            group->Color[1] = 0.25f * float(i + 1);
        }
        M.LayerManager->GetDisplayGroup(2)->DisplayFlags |= KVX_Layer::Hidden;
        for (int32_t p = 0; p < mesh.GetPCount(); ++p)
            mesh.GetPolygon(p).DisplayGroups |=
                (p % 3 == 0 ? KVX_LayerManager::GroupBit(1) : 0) | (p % 7 == 1 ? KVX_LayerManager::GroupBit(2) : 0);

        // A stored selection and a morph.
        auto* selection = new KVX_Selection(mesh.GetVCount(), mesh.GetID());
        selection->SetName("%s", "Lips");
        for (int v = 0; v < mesh.GetVCount(); v += 4) selection->SetVSelect(v, 0.125f * float(v % 9));
        mesh.GetSelectionTree()->AddMember(selection);
        auto* morph = new KVX_Morph(mesh.GetVCount(), mesh.GetID());
        morph->SetName("%s", "Smile");
        std::vector<KVX_MorphDelta> deltas;
        for (int32_t v = 1; v < mesh.GetVCount(); v += 3)
            deltas.push_back({v, {0.01f * float(v), -0.02f * float(v % 4), 0.125f}});
        morph->SetDeltas(mesh.GetVCount(), deltas.data(), int(deltas.size()));
        mesh.GetMorphTree()->AddMember(morph);
        M.MorphManager->SynchronizeMorphUnions();
        std::unique_ptr<WEMList<KVX_MorphUnion*>> unions(M.MorphManager->CollectMorphUnions());
        if (unions->Count() > 0) M.MorphManager->SetCurrentMorph((*unions)[0]);
        // The figure as the program shows it: the export writes that shape.
        M.ObjectManager->ObjectChanged(object, true, true);
        return object;
    }

    std::string Save(const std::string& name)
    {
        EXPECT_TRUE(Files.SaveProjectFile(Out + name, true));
        return Normalised(ReadFile(Out + name), Engine.Root);
    }

    // The exported OBJ and its MTL, in a folder of their own (the OBJ names its MTL).
    std::pair<std::string, std::string> Export(const std::string& folder)
    {
        KVX_Object* object = M.ObjectManager->GetCurrentObject();
        EXPECT_NE(object, nullptr);
        if (!object) return {};
        const std::string stem = Out + folder + "/scene_export";
        fs::create_directories(Out + folder);
        EXPECT_TRUE(Files.ExportObjectOBJ(object, stem + ".obj"));
        return {ReadFile(stem + ".obj"), ReadFile(stem + ".mtl")};
    }

    // stage names the written file in VP_GOLDEN_OUT: "<stage>-<golden>".
    void Compare(const std::string& golden, const std::string& actual, const char* stage)
    {
        if (const char* out = std::getenv("VP_GOLDEN_OUT")) {
            fs::create_directories(out);
            std::ofstream(std::string(out) + "/" + stage + "-" + golden, std::ios::binary) << actual;
        }
        const std::string expected = ReadFile(GoldenDir + golden);
        ASSERT_FALSE(expected.empty()) << GoldenDir + golden;
        EXPECT_TRUE(actual == expected) << golden << ": " << FirstDifference(expected, actual);
    }

    TestEngine Engine;
    KVX_WorkerManager& M = *Engine.Managers;
    KVX_IOManager& Files = *M.IOManager;
    const std::string Out = Engine.Root + "out/";
};

TEST_P(GoldenFilesTest, ASavedProjectAndAnExportedOBJKeepTheirBytesThroughALoad)
{
    ASSERT_NE(BuildScene(), nullptr);
    Compare("project.velvoraPrism", Save("scene.velvoraPrism"), "built");
    const auto exported = Export("first");
    Compare("scene_export.obj", exported.first, "built");
    Compare("scene_export.mtl", exported.second, "built");

    ASSERT_TRUE(Files.LoadProjectFile(Out + "scene.velvoraPrism")) << Files.LastReadError.Describe();
    // The loaded object keeps only the name of its file.
    Compare("project_loaded.velvoraPrism", Save("again.velvoraPrism"), "loaded");
    const auto again = Export("again");
    Compare("scene_export.obj", again.first, "loaded");
    Compare("scene_export.mtl", again.second, "loaded");
}

// The pool splits the work differently at each count; the bytes must not follow it.
INSTANTIATE_TEST_SUITE_P(Workers, GoldenFilesTest, ::testing::Values(1, 4));

} // namespace golden_files_test
