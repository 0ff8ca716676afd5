// Map of this file:
//   one file
//   MTL
//   group files
//   command
#include "io/KVX_IOManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/platform/TestFolder.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace obj_writer_test {

namespace fs = std::filesystem;

// A function-local static lets the capture-free lambdas installed in SetUp reach the list without
// a fixture pointer. It outlives a single test, so SetUp has to empty it before the callbacks are
// installed.
std::vector<std::string>& Warnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

using platform_test::FolderNames;
using platform_test::ReadFile;

// Switches this thread to a decimal-comma locale while it lives, when one is installed.
class CommaLocale {
public:
    // Tries the names in order and stops at the first one newlocale accepts. When none is
    // installed, Comma stays null and the thread keeps its locale, so the caller's code still
    // runs, just with a decimal point.
    CommaLocale()
    {
        // The null base gives the new locale the C settings for the other categories, so the
        // number format is the one thing that changes.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "nl_NL.UTF-8"})
            if ((Comma = newlocale(LC_NUMERIC_MASK, name, nullptr))) break;
        // uselocale affects the calling thread alone and returns the locale it replaces, which
        // Leave needs in order to restore it.
        if (Comma) Old = uselocale(Comma);
    }
    // Covers a test that returns early. After an explicit Leave, Comma is null and this does
    // nothing.
    ~CommaLocale() { Leave(); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // Restores the thread's former locale. A second call returns at once because Comma is cleared,
    // so a test may call it early and still let the destructor run.
    void Leave()
    {
        if (!Comma) return;
        // The thread must switch back before freelocale, because freeing a locale that is still in
        // use is undefined.
        uselocale(Old);
        freelocale(Comma);
        Comma = nullptr;
        Used = true;
    }
    // Whether the comma locale was there (asked after Leave).
    bool WasUsed() const { return Used; }

private:
    locale_t Comma = nullptr;
    locale_t Old = nullptr;
    // Set by Leave, so WasUsed reports false while the comma locale is still active.
    bool Used = false;
};

// Materials are numbered in the order they are added, and MaterialIndex of a polygon refers to
// that number: in the sample mesh skin is 0 and cloth is 1.
TWEMMaterial* AddMaterial(KVX_Mesh& mesh, const char* name)
{
    auto* material = new TWEMMaterial();
    // SetName takes a printf format, so the name goes in as an argument; a percent sign in it
    // would otherwise be read as a conversion.
    material->SetName("%s", name);
    mesh.GetMaterialList().AddMember(material);
    return material;
}

// Works like AddMaterial for groups: the order of the calls gives the GroupIndex that polygons
// use.
TWEMGroup2* AddGroup(KVX_Mesh& mesh, const char* name)
{
    auto* group = new TWEMGroup2();
    group->TWEMThingy::SetName("%s", name); // keeps the ':' a file's group name may hold
    mesh.GetGroupList().AddMember(group);
    return group;
}

// Six vertices on a 2 x 1 grid (0 1 2 below, 3 4 5 above) and four polygons:
//   p0 quad 0 1 4 3  skin   hip:1  texture vertices 0 1 4 3
//   p1 quad 1 2 5 4  cloth  hip:1  none
//   p2 tri  0 1 4    skin   chest  texture vertices 1 2 5
//   p3 tri  1 2 5    none   chest  none
void MakeSampleMesh(KVX_Mesh& mesh)
{
    // A failing ASSERT in a helper returns from the helper alone, so the test that called it goes
    // on with a half-built mesh and reports the failure alongside its own.
    ASSERT_TRUE(mesh.Create(6, 6, 6, 4));
    AddMaterial(mesh, "skin");
    AddMaterial(mesh, "cloth");
    AddGroup(mesh, "hip:1");
    AddGroup(mesh, "chest");
    // Both lists need the same length, because the loop below walks them with the size of
    // Vertices. A -1 in UVs means the corner has no texture vertex, and a -1 in Material means the
    // polygon has no material.
    struct Row {
        std::vector<int32_t> Vertices, UVs;
        int16_t Material, Group;
    };
    const Row rows[] = {{{0, 1, 4, 3}, {0, 1, 4, 3}, 0, 0},
                        {{1, 2, 5, 4}, {-1, -1, -1, -1}, 1, 0},
                        {{0, 1, 4}, {1, 2, 5}, 0, 1},
                        {{1, 2, 5}, {-1, -1, -1}, -1, 1}};
    for (int p = 0; p < 4; ++p) {
        TWEMPolygon& polygon = mesh.GetPolygon(p);
        ASSERT_TRUE(polygon.SetCornerCount(int32_t(rows[p].Vertices.size())));
        for (size_t c = 0; c < rows[p].Vertices.size(); ++c) polygon.Corners[c] = {rows[p].Vertices[c], rows[p].UVs[c]};
        polygon.MaterialIndex = rows[p].Material;
        polygon.GroupIndex = rows[p].Group;
    }
    // Three floats per vertex. Vertex 5 is lifted to z 0.5, so one line of the expected text has a
    // z other than zero.
    const float positions[18] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0.5f};
    ASSERT_TRUE(mesh.SetBasePositions(positions, 6));
    const float uvs[12] = {0, 0, 0.5f, 0, 1, 0, 0, 1, 0.5f, 1, 1, 0.25f};
    ASSERT_TRUE(mesh.SetTextureVertices(uvs, 6));
    // Topology is rebuilt once the polygons are filled in, and the working vertices are reset
    // after the base positions are set, so they start from those positions.
    mesh.RebuildTopology();
    mesh.ResetWorkingVertices();
    // The normals are written by hand after the rebuild steps, so the expected text does not
    // depend on how normals are computed. Vertex 5 gets (0, -0.6, 0.8), which has length 1 since
    // 0.36 + 0.64 = 1.
    float* normals = mesh.GetVertexNormals().GetData();
    ASSERT_NE(normals, nullptr);
    for (int v = 0; v < 6; ++v) {
        normals[3 * v] = 0.0f;
        normals[3 * v + 1] = v == 5 ? -0.6f : 0.0f;
        normals[3 * v + 2] = v == 5 ? 0.8f : 1.0f;
    }
}

// The six base positions of MakeSampleMesh with eight decimals. Changing a position there means
// changing its line here.
const char* const SampleVertexLines = "v 0.00000000 0.00000000 0.00000000\n"
                                      "v 1.00000000 0.00000000 0.00000000\n"
                                      "v 2.00000000 0.00000000 0.00000000\n"
                                      "v 0.00000000 1.00000000 0.00000000\n"
                                      "v 1.00000000 1.00000000 0.00000000\n"
                                      "v 2.00000000 1.00000000 0.50000000\n";

// -0.6 and 0.8 have no exact float, so eight decimals show the nearest floats: -0.60000002 and
// 0.80000001.
const char* const SampleNormalLines = "vn 0.00000000 0.00000000 1.00000000\n"
                                      "vn 0.00000000 0.00000000 1.00000000\n"
                                      "vn 0.00000000 0.00000000 1.00000000\n"
                                      "vn 0.00000000 0.00000000 1.00000000\n"
                                      "vn 0.00000000 0.00000000 1.00000000\n"
                                      "vn 0.00000000 -0.60000002 0.80000001\n";

// Gives each test a fresh engine, an empty output folder to export into, and a record of the
// warnings and message boxes raised meanwhile. The members are built before SetUp runs and
// destroyed after TearDown, so the engine exists throughout both.
class OBJWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        Warnings().clear();
        // Both callbacks feed the same list, so a warning raised twice shows up as two entries in
        // order of arrival; the command test counts on that.
        WEMSystem().SetWarningCallback([](const char* text) { Warnings().push_back(text); });
        WEMSystem().SetWarningRepeatCallback([](const char* text) { Warnings().push_back(text); });
        // Drops whatever the host logged while the engine was being built, so the dialog and box
        // counts start at zero.
        Engine.Host.ClearLog();
    }
    void TearDown() override
    {
        // Detaches the lambdas so that nothing raised after the test lands in the shared list.
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetWarningRepeatCallback(nullptr);
        VirtualMemoryShutdown();
    }

    // Returns a plain pointer to an object registered with the manager; the tests use it but do
    // not delete it. The name matters to the export dialog, which offers it as the default file
    // name.
    KVX_Object* AddSampleObject(const char* name)
    {
        auto* object = new KVX_Object();
        object->SetName("%s", name);
        MakeSampleMesh(object->CreateMesh());
        M.ObjectManager->AddObject(object);
        return object;
    }

    // The mesh placed in the scene: its working positions move with it.
    static void MoveMesh(KVX_Mesh& mesh, float x, float y, float z)
    {
        mesh.Position[0] = x;
        mesh.Position[1] = y;
        mesh.Position[2] = z;
        // Setting Position alone leaves the working positions as they were; this call recomputes
        // them from the new placement.
        mesh.UpdateDeformedVertices(true);
    }

    // Copies the texts of the logged message boxes in the order they were shown, so a test can
    // compare the whole list at once.
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes) texts.push_back(box.Text);
        return texts;
    }

    // Out already ends in a slash, so the name is simply appended and may itself hold a subfolder,
    // as in v1.2/noext.
    std::string PathOf(const std::string& name) const { return Out + name; }

    // A small image map of the scene, assigned to the material's channels.
    TWEMMaterialMapSource* AddMapTo(KVX_Mesh& mesh, TWEMMaterial* material, const char* name,
                                    std::initializer_list<const char*> channels)
    {
        // The map is handed over to the manager by the move below; the pointer that AddMap returns
        // is the one to use afterwards. The name given here is what the MTL map lines show.
        auto made = std::make_unique<TWEMMaterialMapSource>();
        const float white[3] = {1.0f, 1.0f, 1.0f};
        made->CreateFilled(4, 4, white);
        made->SetName("%s", name);
        TWEMMaterialMapSource* map = M.MapManager->AddMap(std::move(made));
        for (const char* channel : channels) M.MapManager->AssignMapToMaterialChannel(&mesh, map, material, channel);
        return map;
    }

    // The declaration order matters: M refers into Engine, Files into M, and Out is built from
    // Engine.Root, so Engine has to be initialised first.
    TestEngine Engine;
    KVX_WorkerManager& M = *Engine.Managers;
    KVX_IOManager& Files = *M.IOManager;
    // Only what the exports write.
    const std::string Out = [this] {
        // Runs while the fixture is being constructed. The separate folder lets FolderNames list
        // exported files without anything else the engine keeps under its root.
        fs::create_directories(Engine.Root + "out");
        return Engine.Root + "out/";
    }();
};

// ==== one file ====

TEST_F(OBJWriterTest, OneFileHoldsHeaderVerticesNormalsUVsAndFacesWithMaterialAndGroupChanges)
{
    KVX_Object* object = AddSampleObject("Thing");
    Files.UseInternalNameforGroups = true;
    ASSERT_TRUE(Files.WriteOBJFile(object->Mesh.get(), PathOf("thing.obj"), false, true));
    // OBJ indices start at 1, so the quad 0 1 4 3 becomes 1 2 5 4, and a corner without a texture
    // vertex is written as vertex//normal. usemtl and g lines appear just where the value changes.
    // The last triangle has no material and gets no usemtl line, so a reader gives it skin. The
    // group name hip:1 is cut at the colon.
    const std::string expected = std::string("# This OBJ file was exported from velvoraPrism\n"
                                             "mtllib thing.mtl\n"
                                             "# Vertex Count 6\n") +
                                 SampleVertexLines + SampleNormalLines +
                                 "vt 0.00000000 0.00000000\n"
                                 "vt 0.50000000 0.00000000\n"
                                 "vt 1.00000000 0.00000000\n"
                                 "vt 0.00000000 1.00000000\n"
                                 "vt 0.50000000 1.00000000\n"
                                 "vt 1.00000000 0.25000000\n"
                                 "usemtl skin\n"
                                 "#  InternalName: hip\n"
                                 "g hip\n"
                                 "f 1/1/1 2/2/2 5/5/5 4/4/4\n"
                                 "usemtl cloth\n"
                                 "f 2//2 3//3 6//6 5//5\n"
                                 "usemtl skin\n"
                                 "#  InternalName: chest\n"
                                 "g chest\n"
                                 "f 1/2/1 2/3/2 5/6/5\n"
                                 "f 2//2 3//3 6//6\n";
    EXPECT_EQ(ReadFile(PathOf("thing.obj")), expected);
    EXPECT_TRUE(Warnings().empty());

    // Without groups no "g" or comment lines; vertices-only stops after the normals.
    Files.UseInternalNameforGroups = false;
    ASSERT_TRUE(Files.WriteOBJFile(object->Mesh.get(), PathOf("plain.obj"), false, false));
    const std::string plain = ReadFile(PathOf("plain.obj"));
    // The search covers the whole text, so a header word ending in g before a space would match as
    // well.
    EXPECT_EQ(plain.find("g "), std::string::npos);
    EXPECT_EQ(plain.find("InternalName"), std::string::npos);
    // With group lines off, the first face of cloth follows directly after its usemtl line.
    EXPECT_NE(plain.find("usemtl cloth\nf 2//2"), std::string::npos);
    ASSERT_TRUE(Files.WriteOBJFile(object->Mesh.get(), PathOf("points.obj"), true, true));
    EXPECT_EQ(ReadFile(PathOf("points.obj")), std::string("# This OBJ file was exported from velvoraPrism\n"
                                                           "mtllib points.mtl\n"
                                                           "# Vertex Count 6\n") +
                                                   SampleVertexLines + SampleNormalLines);
}

// Exports the same mesh before and after placing it in the scene. Equal text shows that
// WriteOBJFile takes the base positions, unlike the group files, which carry the working ones.
TEST_F(OBJWriterTest, AMovedOrRotatedObjectWritesTheSameObjectSpacePositions)
{
    KVX_Object* object = AddSampleObject("Thing");
    KVX_Mesh& mesh = *object->Mesh;
    ASSERT_TRUE(Files.WriteOBJFile(&mesh, PathOf("still.obj"), true, false));
    const std::string still = ReadFile(PathOf("still.obj"));

    // A quarter turn about z and a move: the scene positions change, the file does not.
    mesh.Rotation.SetIdentity();
    mesh.Rotation.m[0] = 0.0f, mesh.Rotation.m[1] = 1.0f, mesh.Rotation.m[4] = -1.0f, mesh.Rotation.m[5] = 0.0f;
    MoveMesh(mesh, 4.0f, -2.0f, 8.0f);
    // These two conditions keep the comparison meaningful: if the mesh had not moved, the files
    // would agree for the wrong reason. Vertex 0 lies at the origin, which the turn leaves in
    // place, so its nonzero x comes from the move.
    ASSERT_FALSE(mesh.ForwardIsIdentity);
    ASSERT_NE(mesh.GetWorkingPositions().GetData()[0], 0.0f);
    ASSERT_TRUE(Files.WriteOBJFile(&mesh, PathOf("moved.obj"), true, false));
    const std::string moved = ReadFile(PathOf("moved.obj"));
    // The mtllib line names still.mtl in one file and moved.mtl in the other, so the comparison
    // starts at the first vertex line and runs to the end, normals included.
    EXPECT_EQ(moved.substr(moved.find("v ")), still.substr(still.find("v ")));
}

// Compares the writer's digits with those of snprintf, so signs, rounding and very long numbers
// must agree character for character.
TEST_F(OBJWriterTest, NumbersHaveTheDigitsOfTheCLocalePrintfUnderADecimalCommaLocale)
{
    // Picked for the edges of %.8f: -1e-9f prints as -0.00000000 and keeps its sign, 5e-9f lies
    // near the half of the last decimal, 3.4e38f needs 39 digits before the point, 1e-45f is
    // subnormal, and 16777217 is 2^24 + 1, which a float stores as 16777216.
    std::vector<float> values = {0.0f,        -0.0f,       1.0f / 3.0f, -2.5f,     0.123456785f, 1e-9f,  -1e-9f,
                                 5e-9f,       0.99999999f, 1234.5678f,  3.4e38f,   -3.4e38f,     1e-45f, 16777217.0f,
                                 0.000000005f, 1e20f,      -7.999999f,  0.1f,      0.2f,         1e-5f};
    // The fixed seed repeats the same sequence from run to run. The expected text is built from
    // the same values, so the check does not rest on which numbers come out.
    std::mt19937 random(20261217);
    std::uniform_real_distribution<float> spread(-1e4f, 1e4f);
    std::uniform_int_distribution<int> exponent(-40, 38);
    for (int i = 0; i < 150; ++i) values.push_back(spread(random));
    // Scaling by 2^-40 to 2^38 spreads the magnitudes from below the last printed decimal up to
    // about 2.7e15, far from overflowing a float.
    for (int i = 0; i < 150; ++i) values.push_back(std::ldexp(spread(random), exponent(random)));
    while (values.size() % 3) values.push_back(0.5f);

    auto* object = new KVX_Object();
    KVX_Mesh& mesh = object->CreateMesh();
    M.ObjectManager->AddObject(object);
    // The 20 listed and 300 random values make 320; one padding value brings them to 321, which
    // gives 107 vertices.
    const int32_t count = int32_t(values.size() / 3);
    ASSERT_TRUE(mesh.Create(count, 0, count, 0));
    ASSERT_TRUE(mesh.SetBasePositions(values.data(), count));
    mesh.ResetWorkingVertices();

    std::string expected;
    for (size_t v = 0; v < values.size(); v += 3) {
        // The longest number, -3.4e38, takes 1 + 39 + 1 + 8 = 49 characters, so a line of three
        // stays near 150 and fits with room to spare.
        char line[512];
        std::snprintf(line, sizeof line, "v %.8f %.8f %.8f\n", values[v], values[v + 1], values[v + 2]);
        expected += line;
    }

    // Entered after the expected text is built, because snprintf follows the thread's locale and
    // would write commas itself.
    CommaLocale comma;
    const bool written = Files.WriteOBJFile(&mesh, PathOf("numbers.obj"), true, false);
    // The result is kept and asserted after this, so the comparison and any failure message run
    // under the normal locale.
    comma.Leave();
    ASSERT_TRUE(written);
    const std::string text = ReadFile(PathOf("numbers.obj"));
    // Skips the newline to land on the first vertex line; the slice ends where the first vn line
    // begins.
    const size_t first = text.find("\nv ") + 1;
    EXPECT_EQ(text.substr(first, text.find("vn ") - first), expected);
    // The comparison has already run by now. The skip merely reports that the comma case was not
    // exercised, and a failed EXPECT above still counts as a failure.
    if (!comma.WasUsed()) GTEST_SKIP() << "no decimal-comma locale installed; the C locale was checked";
}

TEST_F(OBJWriterTest, WeldedCornersNameTheirMasterUnlessTheyKeepTheirOwnVertices)
{
    KVX_Object* object = AddSampleObject("Thing");
    KVX_Mesh& mesh = *object->Mesh;
    // Vertex 5 is welded to vertex 2, so the triangle 1 2 5 is written with 3//3 twice; the normal
    // index follows the master as well.
    mesh.GetVertexRecords()[5].WeldMaster = 2;
    mesh.SetWelded(true);
    ASSERT_TRUE(Files.WriteOBJFile(&mesh, PathOf("welded.obj"), false, false));
    EXPECT_NE(ReadFile(PathOf("welded.obj")).find("f 2//2 3//3 3//3\n"), std::string::npos);
    // The last argument keeps each corner's own vertex, and the same triangle becomes 2 3 6 again.
    ASSERT_TRUE(Files.WriteOBJFile(&mesh, PathOf("own.obj"), false, false, true));
    EXPECT_NE(ReadFile(PathOf("own.obj")).find("f 2//2 3//3 6//6\n"), std::string::npos);
    // Exporting with own vertices must leave the mesh's weld state as it was.
    EXPECT_TRUE(mesh.IsWelded());
}

TEST_F(OBJWriterTest, TheBytesDoNotDependOnTheWorkerCount)
{
    // A grid large enough that the pool splits every section into several ranges.
    auto* object = new KVX_Object();
    KVX_Mesh& mesh = object->CreateMesh();
    M.ObjectManager->AddObject(object);
    // Gives 41 x 41 = 1681 points and 1600 quads.
    constexpr int32_t Side = 40;
    constexpr int32_t Points = (Side + 1) * (Side + 1);
    ASSERT_TRUE(mesh.Create(Points, Points, Points, Side * Side));
    AddMaterial(mesh, "a");
    AddMaterial(mesh, "b");
    AddGroup(mesh, "left");
    AddGroup(mesh, "right");
    std::vector<float> positions, uvs;
    for (int32_t y = 0; y <= Side; ++y)
        for (int32_t x = 0; x <= Side; ++x) {
            // The uneven steps and the remainder term vary the digits and the line lengths, so a
            // range written at a wrong offset would show in the text.
            positions.insert(positions.end(), {x * 0.1f, y * 0.37f, float((x * y) % 7) / 3.0f});
            uvs.insert(uvs.end(), {float(x) / Side, float(y) / Side});
        }
    for (int32_t y = 0; y < Side; ++y)
        for (int32_t x = 0; x < Side; ++x) {
            TWEMPolygon& polygon = mesh.GetPolygon(y * Side + x);
            ASSERT_TRUE(polygon.SetCornerCount(4));
            // Rows are 41 points wide, so the point above a is a + Side + 1. The first quad is 0,
            // 1, 42, 41, running around the cell.
            const int32_t a = y * (Side + 1) + x;
            const int32_t corners[4] = {a, a + 1, a + Side + 2, a + Side + 1};
            for (int c = 0; c < 4; ++c) polygon.Corners[c] = {corners[c], corners[c]};
            // The material changes every three columns and the group at column 20. Whether a
            // change line is due depends on the polygon before, even when another worker's range
            // holds it.
            polygon.MaterialIndex = int16_t((x / 3) % 2);
            polygon.GroupIndex = int16_t(x < Side / 2 ? 0 : 1);
        }
    ASSERT_TRUE(mesh.SetBasePositions(positions.data(), Points));
    ASSERT_TRUE(mesh.SetTextureVertices(uvs.data(), Points));
    mesh.RebuildTopology();
    mesh.ResetWorkingVertices();

    std::string texts[2];
    const int32_t workers[2] = {1, 6};
    for (int i = 0; i < 2; ++i) {
        ResetThreadCruncher(workers[i]);
        // Each run has its own folder but the same file name; otherwise the mtllib lines would
        // differ.
        fs::create_directories(PathOf(std::to_string(i)));
        const std::string path = PathOf(std::to_string(i) + "/grid.obj");
        // EXPECT rather than ASSERT, so a failed write does not return before the pool is reset
        // after the loop.
        EXPECT_TRUE(Files.WriteOBJFile(&mesh, path, false, true));
        texts[i] = ReadFile(path);
    }
    ResetThreadCruncher(0);
    // Two empty or truncated files would also be equal, so a minimum size is required first.
    EXPECT_GT(texts[0].size(), 100000u);
    // A plain comparison avoids printing two very long texts when they differ.
    EXPECT_TRUE(texts[0] == texts[1]);
}

TEST_F(OBJWriterTest, WhatIsExportedReadsBackUnderADecimalCommaLocale)
{
    KVX_Object* object = AddSampleObject("Thing");
    KVX_Mesh& mesh = *object->Mesh;
    mesh.GetPolygon(3).MaterialIndex = 1; // a polygon of no material would take the one before
    const float positions[18] = {-0.123456789f, 1e-7f, 3.5f,     1.0f / 3.0f, 2.0f, -7.25f, 1234.5677f, 0.1f, 0.2f,
                                 -0.0f,         9.75f, -1e-3f,   5.0f,        6.0f, 7.0f,   0.5f,       0.25f, 0.125f};
    ASSERT_TRUE(mesh.SetBasePositions(positions, 6));
    // Normals as a loaded mesh computes them: the reader takes the geometry's own.
    mesh.RebuildAfterLoad();
    TWEMMaterial* skin = mesh.GetMaterialList().GetMaterial(0);
    // 0.375, 0.5 and 0.25 are exact both in binary and in the decimals the MTL file has, so they
    // come back unchanged.
    skin->GetChannel("Color")->Color[1] = 0.375f;
    skin->GetChannel("Specular")->Color[2] = 0.5f;
    skin->GetChannel("Transparency")->Strength = 0.25f;
    AddMapTo(mesh, skin, "Skin.PNG", {"Color"});
    AddMapTo(mesh, skin, "Bumps.PNG", {"Bump"});

    // The locale spans both the write and the read, so the parser must accept decimal points while
    // the thread expects commas.
    CommaLocale comma;
    const bool written = Files.WriteOBJFile(&mesh, PathOf("round.obj"), false, true);
    KVX_Mesh read;
    KVX_IOManager::ReadError error;
    const bool readBack = KVX_IOManager::ReadOBJFile(PathOf("round.obj"), read, false, &error);
    comma.Leave();
    ASSERT_TRUE(written);
    ASSERT_TRUE(readBack) << error.Describe();

    ASSERT_EQ(read.GetVCount(), 6);
    // The tolerance is half of the eighth decimal plus a relative part for float rounding. At
    // 1234.5677 that part is about 1.23e-4, just above the 1.22e-4 between neighbouring floats
    // there.
    for (int i = 0; i < 18; ++i)
        EXPECT_NEAR(read.GetBasePositions().GetData()[i], positions[i], 5e-9 + std::abs(positions[i]) * 1e-7) << i;
    ASSERT_EQ(read.GetTVCount(), 6);
    // These coordinates are 0, 0.25, 0.5 and 1, which eight decimals hold exactly, so equality is
    // required.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(read.GetTextureCoordinates().GetData()[i], mesh.GetTextureCoordinates().GetData()[i]);
    for (int i = 0; i < 18; ++i)
        EXPECT_NEAR(read.GetVertexNormals().GetData()[i], mesh.GetVertexNormals().GetData()[i], 1e-6f) << i;
    ASSERT_EQ(read.GetPCount(), 4);
    // The group that went out as hip:1 comes back as hip.
    const char* const groups[4] = {"hip", "hip", "chest", "chest"};
    const char* const materials[4] = {"skin", "cloth", "skin", "cloth"};
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        const TWEMPolygon& in = read.GetPolygon(p);
        const TWEMPolygon& out = mesh.GetPolygon(p);
        ASSERT_EQ(in.CornerCount, out.CornerCount);
        for (int c = 0; c < in.CornerCount; ++c) {
            EXPECT_EQ(in.Corners[c].Vertex, out.Corners[c].Vertex);
            // Includes the -1 of corners without a texture vertex, which must survive the trip
            // through the vertex//normal form.
            EXPECT_EQ(in.Corners[c].TVertex, out.Corners[c].TVertex);
        }
        ASSERT_NE(read.GetGroupList().GetItem(in.GroupIndex), nullptr);
        EXPECT_STREQ(read.GetGroupList().GetItem(in.GroupIndex)->GetName(), groups[p]);
        ASSERT_NE(read.GetMaterialList().GetMaterial(in.MaterialIndex), nullptr);
        EXPECT_STREQ(read.GetMaterialList().GetMaterial(in.MaterialIndex)->GetName(), materials[p]);
    }
    TWEMMaterial* readSkin = read.GetMaterialList().GetMaterial(read.FindMaterialIndex("skin"));
    ASSERT_NE(readSkin, nullptr);
    // Colours are written with six decimals, so half of the last one, 5e-7, is the largest error
    // expected from rounding.
    for (const char* channel : {"Color", "Specular", "Ambient"})
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(readSkin->GetChannel(channel)->Color[i], skin->GetChannel(channel)->Color[i], 5e-7f) << channel;
    // The file stores opacity, so 0.25 goes out as d 0.7500 and has to be turned back into 0.25.
    EXPECT_FLOAT_EQ(readSkin->GetChannel("Transparency")->Strength, 0.25f);
    EXPECT_EQ(readSkin->GetChannel("Color")->GetMapFileName(), "Skin.PNG");
    EXPECT_EQ(readSkin->GetChannel("Bump")->GetMapFileName(), "Bumps.PNG");
    if (!comma.WasUsed()) GTEST_SKIP() << "no decimal-comma locale installed; the C locale was checked";
}

// ==== MTL ====

TEST_F(OBJWriterTest, TheMTLFileHoldsColoursOpacityAndTheMapsThatStillExist)
{
    KVX_Object* object = AddSampleObject("Thing");
    KVX_Mesh& mesh = *object->Mesh;
    TWEMMaterial* skin = mesh.GetMaterialList().GetMaterial(0);
    skin->GetChannel("Color")->Color[0] = 0.25f;
    skin->GetChannel("Color")->Color[1] = 0.5f;
    // Has seven decimals, so the file shows it rounded to 0.123457.
    skin->GetChannel("Color")->Color[2] = 0.1234567f;
    skin->GetChannel("Ambient")->Color[0] = 0.1f;
    skin->GetChannel("Ambient")->Color[1] = 0.2f;
    skin->GetChannel("Ambient")->Color[2] = 0.3f;
    skin->GetChannel("Transparency")->Strength = 0.25f;
    // Ks comes from the Specular channel, which stays black; neither this colour nor the map
    // assigned to Glossy adds a line to the file.
    skin->GetChannel("Glossy")->Color[0] = 0.5f;

    AddMapTo(mesh, skin, "Skin.PNG", {"Color", "Glossy"});
    AddMapTo(mesh, skin, "Bumps.PNG", {"Bump", "Displacement"});
    TWEMMaterialMapSource* gone = AddMapTo(mesh, skin, "Gone.PNG", {"Specular"});
    // The map is taken out of the tree before it is deleted, so the tree holds no pointer to freed
    // memory. Specular was assigned this map, yet the expected text has no map line for it.
    M.MapManager->GetMapTree()->GetMembers().Remove(gone);
    delete gone;

    ASSERT_TRUE(KVX_IOManager::WriteMTLFile(&mesh, PathOf("thing.mtl")));
    // Cloth was left untouched and shows the defaults: black ambient and specular, white colour,
    // full opacity.
    EXPECT_EQ(ReadFile(PathOf("thing.mtl")), "newmtl skin\n"
                                              "Ka 0.100000 0.200000 0.300000\n"
                                              "Kd 0.250000 0.500000 0.123457\n"
                                              "Ks 0.000000 0.000000 0.000000\n"
                                              "d 0.7500\n"
                                              "map_kd Skin.PNG\n"
                                              "map_Bump Bumps.PNG\n"
                                              "disp Bumps.PNG\n"
                                              "newmtl cloth\n"
                                              "Ka 0.000000 0.000000 0.000000\n"
                                              "Kd 1.000000 1.000000 1.000000\n"
                                              "Ks 0.000000 0.000000 0.000000\n"
                                              "d 1.0000\n");
}

TEST_F(OBJWriterTest, AFailedWriteKeepsTheOldFilesAndAnMTLFailureStillWritesTheOBJ)
{
    KVX_Object* object = AddSampleObject("Thing");
    KVX_Mesh& mesh = *object->Mesh;
    const std::string obj = PathOf("thing.obj");
    const std::string mtl = PathOf("thing.mtl");
    // The temporary stream closes at the end of the statement, so the old content is on disk
    // before the export starts.
    std::ofstream(obj) << "old obj";
    std::ofstream(mtl) << "old mtl";
    {
        // Both files need more than 64 bytes, so both writes fail. The block ends the limit before
        // the later exports, which have to succeed.
        FileSizeLimit limit(64);
        if (!limit.IsActive()) GTEST_SKIP() << "cannot limit the file size here";
        EXPECT_FALSE(Files.WriteOBJFile(&mesh, obj, false, true));
    }
    EXPECT_EQ(ReadFile(obj), "old obj");
    EXPECT_EQ(ReadFile(mtl), "old mtl");
    // The order shows that the MTL file is tried first and that its failure does not stop the
    // attempt at the OBJ file.
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"Cannot create the file " + mtl, "Cannot create the file " + obj}));
    EXPECT_EQ(FolderNames(Out), (std::vector<std::string>{"thing.mtl", "thing.obj"})); // no temporary left

    // The MTL's folder name holds a dot: the OBJ's extension is still the file's own.
    Warnings().clear();
    fs::create_directories(PathOf("v1.2"));
    fs::create_directories(PathOf("v1.2/noext.mtl")); // a folder where the MTL file would go
    // Returns true although the MTL file cannot be written, since the result tells about the OBJ
    // file.
    ASSERT_TRUE(Files.WriteOBJFile(&mesh, PathOf("v1.2/noext"), false, true));
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"Cannot create the file " + PathOf("v1.2/noext.mtl") +
                                                    ": it is not a regular file"}));
    // The header line is 47 characters with its newline, and the 17 that follow are the whole
    // mtllib line. The name must come from noext, not from cutting the path at the dot in v1.2.
    EXPECT_EQ(ReadFile(PathOf("v1.2/noext")).substr(47, 17), "mtllib noext.mtl\n");
}

// ==== group files ====

TEST_F(OBJWriterTest, GroupFilesHoldTheGroupsPolygonsWithTheirOwnNumbering)
{
    KVX_Object* object = AddSampleObject("Thing");
    KVX_Mesh& mesh = *object->Mesh;
    // Nothing has moved in this test, so with the option on no group file would be written.
    Files.ExportChangedGroups = false;
    mesh.GetPolygonFlags()[3] |= PolygonTagged; // the user's selection
    ASSERT_TRUE(Files.ExportOBJGroupFiles(object, PathOf("parts.obj")));
    EXPECT_EQ(FolderNames(Out), (std::vector<std::string>{"parts.mtl", "parts_chest.OBJ", "parts_hip.OBJ"}));
    // Hip uses all six vertices, so all four polygons lie inside it. Texture vertices are
    // renumbered by first use: the quad's 0 1 4 3 become 1 2 3 4, and the triangle's 1 2 5 become
    // 2 5 6. These files hold no normals.
    EXPECT_EQ(ReadFile(PathOf("parts_hip.OBJ")), std::string("mtllib parts.mtl\n# Vertex Count 6\n") + SampleVertexLines +
                                                      "vt 0.00000000 0.00000000\n"
                                                      "vt 0.50000000 0.00000000\n"
                                                      "vt 0.50000000 1.00000000\n"
                                                      "vt 0.00000000 1.00000000\n"
                                                      "vt 1.00000000 0.00000000\n"
                                                      "vt 1.00000000 0.25000000\n"
                                                      "usemtl skin\n"
                                                      "f  1/1 2/2 5/3 4/4\n"
                                                      "usemtl cloth\n"
                                                      "f  2 3 6 5\n"
                                                      "usemtl skin\n"
                                                      "f  1/2 2/5 5/6\n"
                                                      "f  2 3 6\n");
    // chest lists 0 1 2 4 5, so the quad 1 2 5 4 lies wholly inside it too.
    EXPECT_EQ(ReadFile(PathOf("parts_chest.OBJ")), "mtllib parts.mtl\n# Vertex Count 5\n"
                                                    "v 0.00000000 0.00000000 0.00000000\n"
                                                    "v 1.00000000 0.00000000 0.00000000\n"
                                                    "v 2.00000000 0.00000000 0.00000000\n"
                                                    "v 1.00000000 1.00000000 0.00000000\n"
                                                    "v 2.00000000 1.00000000 0.50000000\n"
                                                    "vt 0.50000000 0.00000000\n"
                                                    "vt 1.00000000 0.00000000\n"
                                                    "vt 1.00000000 0.25000000\n"
                                                    "usemtl cloth\n"
                                                    "f  2 3 5 4\n"
                                                    "usemtl skin\n"
                                                    "f  1/1 2/2 4/3\n"
                                                    "f  2 3 5\n");
    // The marks were private: the user's selection is as it was.
    for (int p = 0; p < 4; ++p) EXPECT_EQ((mesh.GetPolygonFlags()[p] & PolygonTagged) != 0, p == 3) << p;

    // Vertices only: just the positions.
    Files.ExportVerticesOnly = true;
    ASSERT_TRUE(Files.ExportOBJGroupFiles(object, PathOf("points.obj")));
    EXPECT_EQ(ReadFile(PathOf("points_hip.OBJ")),
              std::string("mtllib points.mtl\n# Vertex Count 6\n") + SampleVertexLines);
}

TEST_F(OBJWriterTest, OnlyChangedGroupsAreWrittenAndTheyCarryScenePositions)
{
    KVX_Object* object = AddSampleObject("Thing");
    KVX_Mesh& mesh = *object->Mesh;
    // The option for changed groups is left at its default here. An unmoved mesh has no changed
    // group, so the call succeeds with just the MTL file.
    ASSERT_TRUE(Files.ExportOBJGroupFiles(object, PathOf("parts.obj")));
    EXPECT_EQ(FolderNames(Out), (std::vector<std::string>{"parts.mtl"}));

    MoveMesh(mesh, 10.0f, 0.0f, 0.0f);
    ASSERT_TRUE(Files.ExportOBJGroupFiles(object, PathOf("parts.obj")));
    EXPECT_EQ(FolderNames(Out), (std::vector<std::string>{"parts.mtl", "parts_chest.OBJ", "parts_hip.OBJ"}));
    // Vertex 0 has base x 0, so the 10 shows that the move went into the file.
    EXPECT_NE(ReadFile(PathOf("parts_chest.OBJ")).find("\nv 10.00000000 0.00000000 0.00000000\n"), std::string::npos);
}

TEST_F(OBJWriterTest, AGroupWithAVertexOutsideTheMeshIsReportedAndSkipped)
{
    KVX_Object* object = AddSampleObject("Thing");
    KVX_Mesh& mesh = *object->Mesh;
    Files.ExportChangedGroups = false;
    TWEMGroup2* chest = mesh.GetGroupList().GetItem(1);
    // The mesh has six vertices, so 99 is out of range. The whole group is skipped with a message
    // box, while the other group is still written and the export returns true.
    chest->Vertices.push_back(99);
    // A name from a file cannot reach another folder.
    mesh.GetGroupList().GetItem(0)->TWEMThingy::SetName("%s", "../up/hip:1");
    ASSERT_TRUE(Files.ExportOBJGroupFiles(object, PathOf("parts.obj")));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"The group \"chest\" contains an invalid vertex index"}));
    // The slashes in the name become underscores and the part from the colon on is dropped, so the
    // file stays in the output folder.
    EXPECT_EQ(FolderNames(Out), (std::vector<std::string>{"parts.mtl", "parts_.._up_hip.OBJ"}));
}

// ==== command ====

TEST_F(OBJWriterTest, TheCommandAsksForEachHighlightedObjectOrTheFirst)
{
    // Called twice so that the repeated warning is recorded too; with no object in the project it
    // returns false.
    EXPECT_FALSE(Files.ExportOBJWithDialog());
    EXPECT_FALSE(Files.ExportOBJWithDialog());
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"There are no objects in the project to export.",
                                                    "There are no objects in the project to export."}));

    KVX_Object* first = AddSampleObject("First");
    KVX_Object* second = AddSampleObject("Second");
    KVX_Object* third = AddSampleObject("Third");
    Engine.App->ExportPath = Out;
    // The answer is queued before the call that consumes it. It has no extension, and the export
    // adds .OBJ.
    Engine.Host.QueueFileDialogAnswer(PathOf("first"));
    EXPECT_TRUE(Files.ExportOBJWithDialog());
    // Three objects exist, yet a single dialog opens, and its default name is that of the first
    // one.
    ASSERT_EQ(Engine.Host.GetLog().FileDialogs.size(), 1u);
    EXPECT_EQ(Engine.Host.GetLog().FileDialogs[0].DefaultName, "First.OBJ");
    EXPECT_EQ(Engine.Host.GetLog().FileDialogs[0].Folder, Out);
    EXPECT_EQ(FolderNames(Out), (std::vector<std::string>{"first.OBJ", "first.mtl"}));

    // Two highlighted: one dialog each; a cancelled one skips only its object.
    Engine.Host.ClearLog();
    // The selection is set explicitly for all three, so the outcome does not rest on what adding
    // or exporting left behind.
    first->SetSelected(false);
    second->SetSelected(true);
    third->SetSelected(true);
    // Queued answers are used in order: the cancel goes to Second and the path to Third.
    Engine.Host.QueueFileDialogCancel();
    Engine.Host.QueueFileDialogAnswer(PathOf("third.obj"));
    Files.ExportGroupsAsSeparateFiles = true;
    Files.ExportChangedGroups = false;
    // A cancelled dialog does not make the command fail as long as another object is exported.
    EXPECT_TRUE(Files.ExportOBJWithDialog());
    ASSERT_EQ(Engine.Host.GetLog().FileDialogs.size(), 2u);
    EXPECT_EQ(Engine.Host.GetLog().FileDialogs[1].DefaultName, "Third.OBJ");
    // No file of Second exists; the two of First remain from the earlier export. The names are in
    // byte order, where the capitals of OBJ sort before mtl.
    EXPECT_EQ(FolderNames(Out), (std::vector<std::string>{"first.OBJ", "first.mtl", "third.mtl", "third_chest.OBJ",
                                                          "third_hip.OBJ"}));
}

} // namespace obj_writer_test
