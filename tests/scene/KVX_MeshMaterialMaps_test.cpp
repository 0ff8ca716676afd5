// The scene mesh's material maps: which maps stay, the polygons each one covers, the
// edge-band bit, change marks, and loading the images the maps and channels name.
//
// Map of this file:
//   refresh
//   queries
//   image loading
//   the brush image
#include "scene/KVX_Mesh.h"

#include "core/KVX_Application.h"
#include "core/KVX_SearchPaths.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_TextureBrushImage.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace mesh_material_maps_test {

namespace fs = std::filesystem;

// It sits at namespace scope because the callback set in SetUp is a lambda without captures, which
// can't reach the fixture. The contents outlive a test, so SetUp empties it.
std::vector<std::string> Warnings;

// A row of n unit quads: vertices 0..n below, n+1..2n+1 above.
void MakeQuadRow(KVX_Mesh& mesh, int32_t n)
{
    // n quads in a row need n + 1 columns of two vertices. For n = 1 that is 4 vertices.
    ASSERT_TRUE(mesh.Create(2 * (n + 1), 0, 2 * (n + 1), n));
    for (int32_t p = 0; p < n; ++p) {
        ASSERT_TRUE(mesh.GetPolygon(p).SetCornerCount(4));
        // The corners run round the quad: along the lower row, then back along the upper one. For
        // n = 4 and p = 0 they are 0, 1, 6, 5, and quad 1 shares vertices 1 and 6 with it.
        const int32_t corners[4] = {p, p + 1, n + 2 + p, n + 1 + p};
        for (int c = 0; c < 4; ++c) mesh.GetPolygon(p).Corners[c] = {corners[c], -1};
    }
}

// A closed octahedron: vertices +x -x +y -y +z -z; triangle 6 is the one opposite
// triangle 0. With split, triangle 6 uses its own copies 6, 7, 8 of vertices 1, 3, 5.
void MakeOctahedron(KVX_Mesh& mesh, bool split)
{
    // Neighbouring triangles run along their shared edge in opposite directions, such as 2 to 4 in
    // triangle 0 and 4 to 2 in triangle 1. Keep this winding when changing a row, so that the
    // surface stays consistently oriented and closed.
    const int32_t tris[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    ASSERT_TRUE(mesh.Create(split ? 9 : 6, 0, split ? 9 : 6, 8));
    for (int32_t p = 0; p < 8; ++p) {
        ASSERT_TRUE(mesh.GetPolygon(p).SetCornerCount(3));
        for (int c = 0; c < 3; ++c) {
            int32_t v = tris[p][c];
            // Here 6 stands in for vertex 3, 7 for vertex 1 and 8 for vertex 5. The weld set up in
            // the edge-band test repeats these pairs, so both places must change together.
            if (split && p == 6) v = v == 3 ? 6 : v == 1 ? 7 : 8;
            mesh.GetPolygon(p).Corners[c] = {v, -1};
        }
    }
}

// The polygons' MaterialIndex values rely on the order of these calls: in an empty list the first
// material added is index 0, the next is 1.
TWEMMaterial& AddMaterial(KVX_Mesh& mesh)
{
    auto* material = new TWEMMaterial();
    mesh.GetMaterialList().AddMember(material);
    return *material;
}

// The link to the image is its ID and not a pointer, so an image can be destroyed while the map
// still names it. A null source leaves the ID 0. The returned reference ends with the map, which
// RefreshMaterialMaps deletes when no channel names it.
TWEMMaterialMap& AddMaterialMap(KVX_Mesh& mesh, const TWEMMaterialMapSource* source)
{
    auto* map = new TWEMMaterialMap();
    map->MapSourceID = source ? source->GetID() : 0;
    mesh.GetMaterialMaps().Add(map);
    return *map;
}

// Returning the pointers in list order lets a test compare identity and order in one step.
std::vector<TWEMMaterialMap*> MapsOf(const KVX_Mesh& mesh)
{
    std::vector<TWEMMaterialMap*> out;
    for (TWEMMaterialMap* map : mesh.GetMaterialMaps()) out.push_back(map);
    return out;
}

// Collects the indices of polygons whose flags hold PolygonEdgeBand, whatever other bits are set.
std::set<int32_t> BandPolygons(KVX_Mesh& mesh)
{
    std::set<int32_t> out;
    for (int32_t p = 0; p < mesh.GetPCount(); ++p)
        if (mesh.GetPolygonFlags()[p] & PolygonEdgeBand) out.insert(p);
    return out;
}

// Parent folders are made first, so callers may name a folder that does not exist yet. The ASSERT
// macros return from the function they stand in, which therefore has to return void.
void WriteFile(const std::string& path, const std::string& content)
{
    fs::create_directories(fs::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

// A w x h RGB image of one colour.
void WriteImage(const std::string& path, int w, int h, unsigned char value)
{
    fs::create_directories(fs::path(path).parent_path());
    // Three bytes per pixel all get the same value, so a test can recognise the image from its
    // first byte alone.
    std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 3, value);
    ASSERT_TRUE(SaveImageFile(path, pixels.data(), w, h, false)) << path;
}

bool IsWhite2048(TWEMMaterialMapSource& map)
{
    // The size test comes first because the scan below covers 2048 * 2048 * 3 = 12,582,912 bytes,
    // which would run past the end of a smaller image.
    if (map.GetWidth() != 2048 || map.GetHeight() != 2048 || map.GetBytesPerPixel() != 3) return false;
    const unsigned char* p = map.GetPixels();
    return p && std::all_of(p, p + size_t(2048) * 2048 * 3, [](unsigned char b) { return b == 255; });
}

// Each test gets a new fixture and with it a new engine, so maps, search paths and the box log
// start afresh. The warning callback is set through a global accessor instead, hence the pairing
// of SetUp and TearDown.
class MeshMaterialMaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        Warnings.clear();
        WEMSystem().SetWarningCallback([](const char* text) { Warnings.push_back(text); });
        // The trailing slash matters, because tests build file paths by appending a bare name to
        // Folder.
        Folder = E.Root + "textures/";
        fs::create_directories(Folder);
        E.App->SceneSearchPaths->Add(Folder, false);
    }
    void TearDown() override { WEMSystem().SetWarningCallback(nullptr); }

    KVX_MapManager& Maps() { return *E.Managers->MapManager; }
    // Ownership moves to the map manager, so the returned pointer is only borrowed. The name goes
    // through "%s" because SetName takes a format, and a percent sign in a name must not be read
    // as one.
    TWEMMaterialMapSource* NewMap(const char* name, const char* fileName)
    {
        auto map = std::make_unique<TWEMMaterialMapSource>();
        map->SetName("%s", name);
        map->SetMapFileName(fileName);
        return Maps().AddMap(std::move(map));
    }
    // Picks the missing-file questions out of the host's log by their text, so other message boxes
    // do not disturb the counts. Results add up until ClearLog is called.
    std::vector<std::string> Questions() const
    {
        std::vector<std::string> out;
        for (const TWEMBoxRequest& box : E.Host.GetLog().Boxes)
            if (box.Text.find("cannot be found") != std::string::npos) out.push_back(box.Text);
        return out;
    }

    TestEngine E;
    std::string Folder;
};

// ==== refresh ====

TEST_F(MeshMaterialMaps, EachMapListsThePolygonsWhoseMaterialUsesItAndFollowsMaterialChanges)
{
    KVX_Mesh mesh;
    MakeQuadRow(mesh, 4);
    TWEMMaterial& first = AddMaterial(mesh);
    TWEMMaterial& second = AddMaterial(mesh);
    TWEMMaterialMapSource a, b;
    TWEMMaterialMap& forA = AddMaterialMap(mesh, &a);
    TWEMMaterialMap& forB = AddMaterialMap(mesh, &b);
    first.GetChannel("Color")->SetMapID(forA.GetID());
    second.GetChannel("Bump")->SetMapID(forB.GetID());
    // Polygons 0, 1 and 3 use the first material and polygon 2 the second. The path from polygon
    // to map is MaterialIndex, then the material's channels, then the map ID. The two materials
    // use different channels, so the test does not depend on "Color" alone.
    const int16_t materials[4] = {0, 0, 1, 0};
    for (int32_t p = 0; p < 4; ++p) mesh.GetPolygon(p).MaterialIndex = materials[p];

    mesh.RefreshMaterialMaps();
    EXPECT_EQ(forA.MapIndex, 0);
    EXPECT_EQ(forA.Polygons, (std::vector<int32_t>{0, 1, 3}));
    EXPECT_EQ(forB.MapIndex, 1);
    EXPECT_EQ(forB.Polygons, (std::vector<int32_t>{2}));

    // A map still named by a channel stays with an empty list; polygons without a valid
    // material belong to no map.
    mesh.GetPolygon(2).MaterialIndex = 0;
    // With two materials the valid indices are 0 and 1, so -1 and 7 test both sides of the range.
    // Polygon 2 moves to the first map, whose list must be built anew: {0, 2}, with 1 and 3 gone.
    mesh.GetPolygon(3).MaterialIndex = -1;
    mesh.GetPolygon(1).MaterialIndex = 7;
    mesh.RefreshMaterialMaps();
    EXPECT_EQ(MapsOf(mesh), (std::vector<TWEMMaterialMap*>{&forA, &forB}));
    EXPECT_EQ(forA.Polygons, (std::vector<int32_t>{0, 2}));
    EXPECT_TRUE(forB.Polygons.empty());
}

TEST_F(MeshMaterialMaps, AMapWithoutImageTakesItsIndexAndKeepsItsList)
{
    KVX_Mesh mesh;
    MakeQuadRow(mesh, 2);
    TWEMMaterial& material = AddMaterial(mesh);
    TWEMMaterialMap& map = AddMaterialMap(mesh, nullptr);
    material.GetChannel("Color")->SetMapID(map.GetID());
    // Polygon 9 does not exist in this mesh of two quads. A rebuild could not produce it, so
    // finding it afterwards shows that the list was left untouched.
    map.Polygons = {9};
    mesh.BuildMapPolygonList(&map, 5);
    EXPECT_EQ(map.MapIndex, 5);
    EXPECT_EQ(map.Polygons, std::vector<int32_t>{9});
}

TEST_F(MeshMaterialMaps, UnusedMapsAndMapsOfGoneImagesAreDeletedAndStaleChannelIdsCleared)
{
    KVX_Mesh mesh;
    MakeQuadRow(mesh, 1);
    TWEMMaterial& material = AddMaterial(mesh);
    TWEMMaterialMapSource kept1, kept2, unusedImage;
    // Held by a unique_ptr so that the image can be destroyed in the middle of the test, after the
    // map and channel that refer to it are set up.
    auto gone = std::make_unique<TWEMMaterialMapSource>();
    const uint32_t unused = AddMaterialMap(mesh, &unusedImage).GetID();
    TWEMMaterialMap& first = AddMaterialMap(mesh, &kept1);
    const uint32_t ofGone = AddMaterialMap(mesh, gone.get()).GetID();
    TWEMMaterialMap& second = AddMaterialMap(mesh, &kept2);
    // Creating a map and deleting it at once yields an ID that was real but no longer names an
    // object.
    auto* deletedEarlier = new TWEMMaterialMap();
    const uint32_t deletedID = deletedEarlier->GetID();
    delete deletedEarlier;
    // This object stays alive, so its ID does resolve, but to something other than a material map.
    // The channel that names it must be cleared all the same.
    KVX_Morph notAMap(0, 0);

    TWEMMaterialChannel* color = material.GetChannel("Color");
    TWEMMaterialChannel* bump = material.GetChannel("Bump");
    TWEMMaterialChannel* transparency = material.GetChannel("Transparency");
    TWEMMaterialChannel* displacement = material.GetChannel("Displacement");
    TWEMMaterialChannel* specular = material.GetChannel("Specular");
    color->SetMapID(first.GetID());
    bump->SetMapID(ofGone);
    transparency->SetMapID(second.GetID());
    displacement->SetMapID(deletedID);
    specular->SetMapID(notAMap.GetID());
    // From here the map behind ofGone has a source ID that leads nowhere, though the bump channel
    // still names the map. Being named by a channel is not enough to keep it.
    gone.reset();

    mesh.RefreshMaterialMaps();
    // The survivors stood at positions 1 and 3 of the list. They keep their order and are numbered
    // without gaps, as 0 and 1.
    EXPECT_EQ(MapsOf(mesh), (std::vector<TWEMMaterialMap*>{&first, &second}));
    EXPECT_EQ(first.MapIndex, 0);
    EXPECT_EQ(second.MapIndex, 1);
    // The lookup goes by ID because the map itself has been deleted and a pointer or reference to
    // it could no longer be used.
    EXPECT_EQ(GetThingyByID(unused), nullptr);
    EXPECT_EQ(GetThingyByID(ofGone), nullptr);
    EXPECT_EQ(color->GetMapID(), first.GetID());
    EXPECT_EQ(transparency->GetMapID(), second.GetID());
    for (const TWEMMaterialChannel* channel : {bump, displacement, specular}) EXPECT_EQ(channel->GetMapID(), 0u);
}

TEST_F(MeshMaterialMaps, TheEdgeBandBitMarksSeamsOpenBordersAndMaterialBordersThroughTheWeldMap)
{
    const std::set<int32_t> all = {0, 1, 2, 3, 4, 5, 6, 7};
    // A triangle is in the band when at least one of its vertices lies on a border. With triangle
    // 0 in another material, its vertices 0, 2 and 4 are mixed, and only triangle 6, on 1, 3 and
    // 5, touches none of them. Splitting triangle 6 off opens the surface around 1, 3 and 5, and
    // then only triangle 0 stays out.
    const struct {
        const char* name;
        int32_t otherMaterial; // the triangle of material 1, -1 for none
        bool seamAtTop;        // triangle 0 uses another texture vertex at +z
        bool split;            // triangle 6 on copies of its vertices
        bool welded;           // the copies welded to the originals
        std::set<int32_t> band;
    } cases[] = {
        {"one material, closed", -1, false, false, false, {}},
        {"a material border", 0, false, false, false, {0, 1, 2, 3, 4, 5, 7}},
        {"a texture seam at +z", -1, true, false, false, {0, 1, 2, 3}},
        {"an open hole", -1, false, true, false, {1, 2, 3, 4, 5, 6, 7}},
        {"the hole welded shut", -1, false, true, true, {}},
        {"a material border across the weld", 6, false, true, true, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KVX_Mesh mesh;
        MakeOctahedron(mesh, c.split);
        AddMaterial(mesh);
        AddMaterial(mesh);
        for (int32_t p = 0; p < 8; ++p) mesh.GetPolygon(p).MaterialIndex = p == c.otherMaterial ? 1 : 0;
        if (c.seamAtTop) {
            ASSERT_TRUE(mesh.SetTextureVertexCount(2));
            for (int32_t p = 0; p < 8; ++p)
                for (int k = 0; k < 3; ++k) mesh.GetPolygon(p).Corners[k].TVertex = 0;
            // Corner 2 of triangle 0 is vertex 4. The other three triangles there keep texture
            // vertex 0, so the seam is at that one vertex and the band is the four triangles
            // around it.
            mesh.GetPolygon(0).Corners[2].TVertex = 1;
        }
        if (c.welded) {
            // Each copy points back to the vertex it replaced in MakeOctahedron: 6 to 3, 7 to 1
            // and 8 to 5.
            for (int32_t copy = 6; copy < 9; ++copy)
                mesh.GetVertexRecords()[copy].WeldMaster = copy == 6 ? 3 : copy == 7 ? 1 : 5;
            mesh.SetWelded(true);
        }
        // Starting with the band bit set everywhere means that RebuildTopology must clear it where
        // it does not belong, as well as set it. The painted bit shows that the rest of the flag
        // word survives.
        for (int32_t p = 0; p < 8; ++p) mesh.GetPolygonFlags()[p] = PolygonEdgeBand | PolygonPainted;
        mesh.RebuildTopology();
        EXPECT_EQ(BandPolygons(mesh), c.band);
        for (int32_t p = 0; p < 8; ++p) EXPECT_TRUE(mesh.GetPolygonFlags()[p] & PolygonPainted) << "other bits stay";
    }
}

// The workers share the polygons of both passes: a grid of quads with patches of three
// materials, seams and welded copies gives on one worker and on eight the bits a plain
// pass over the polygons in order gives.
TEST_F(MeshMaterialMaps, TheEdgeBandBitIsThePlainPasssOnAnyNumberOfWorkers)
{
    // 64 x 64 quads make 4096 polygons on 65 x 65 = 4225 vertices, so neighbouring polygons
    // handled by different workers meet at shared vertices.
    const int32_t side = 64, n = side * side;
    KVX_Mesh mesh;
    ASSERT_TRUE(mesh.Create((side + 1) * (side + 1), 0, (side + 1) * (side + 1), n));
    for (int32_t p = 0; p < n; ++p) {
        ASSERT_TRUE(mesh.GetPolygon(p).SetCornerCount(4));
        // A row has one more vertex than it has quads, hence side + 1. Quad 64, the first of the
        // second row, starts at vertex 65 and has corners 65, 66, 131 and 130.
        const int32_t v = p / side * (side + 1) + p % side;
        const int32_t corners[4] = {v, v + 1, v + side + 2, v + side + 1};
        for (int c = 0; c < 4; ++c) mesh.GetPolygon(p).Corners[c] = {corners[c], -1};
    }
    for (int m = 0; m < 3; ++m) AddMaterial(mesh);
    ASSERT_TRUE(mesh.SetTextureVertexCount(2));
    for (int32_t p = 0; p < n; ++p) {
        // Patches are 9 quads wide and 7 high. Column 9 of row 0 gives 1, and column 0 of row 7
        // gives 2, so the material changes along both directions.
        mesh.GetPolygon(p).MaterialIndex = int16_t((p % side / 9 + p / side / 7 * 2) % 3);
        // The first corner of every 97th quad uses the other texture vertex, which scatters seams
        // over the grid.
        for (int c = 0; c < 4; ++c) mesh.GetPolygon(p).Corners[c].TVertex = p % 97 == 0 && c == 0 ? 1 : 0;
    }
    // Copies are 211 apart and each is welded to the vertex 3 before it, as 700 to 697. A master
    // is therefore never a copy itself, and no chains of welds arise.
    for (int32_t v = 700; v < mesh.GetVCount(); v += 211) mesh.GetVertexRecords()[v].WeldMaster = v - 3;
    mesh.SetWelded(true);
    mesh.RebuildTopology();
    // The plain pass.
    std::vector<int32_t> seen(size_t(mesh.GetVCount()), -100);
    for (int32_t p = 0; p < n; ++p)
        for (int32_t c = 0; c < 4; ++c) {
            int32_t& s = seen[size_t(mesh.CornerVertex(mesh.GetPolygon(p), c))];
            // A vertex keeps its material while the polygons agree. Once it is -1 it stays so,
            // since no polygon here has that index.
            s = s == -100 ? mesh.GetPolygon(p).MaterialIndex : s == mesh.GetPolygon(p).MaterialIndex ? s : -1;
        }
    std::set<int32_t> expected;
    for (int32_t p = 0; p < n; ++p)
        for (int32_t c = 0; c < 4; ++c) {
            const int32_t v = mesh.CornerVertex(mesh.GetPolygon(p), c);
            // The border and seam flags are read after RebuildTopology, and the mixed vertices
            // come from the completed table. This needs a second loop, because a later polygon can
            // still turn a vertex mixed.
            if (seen[size_t(v)] == -1 || (mesh.GetVertexRecords()[v].Flags & (VertexBorder | VertexSeam))) {
                expected.insert(p);
                break;
            }
        }
    // The band must hold more than 1024 and fewer than 4096 polygons, so that marking none or all
    // of them could not pass the comparison.
    ASSERT_GT(expected.size(), size_t(n) / 4);
    ASSERT_LT(expected.size(), size_t(n));
    for (const int32_t workers : {1, 8}) {
        SCOPED_TRACE(workers);
        ResetThreadCruncher(workers);
        // Flipping the bit on each polygon makes every earlier answer wrong, so the refresh has to
        // set and clear bits again for each worker count. Without it, the result of the first
        // round would satisfy the second.
        for (int32_t p = 0; p < n; ++p) mesh.GetPolygonFlags()[p] ^= PolygonEdgeBand;
        mesh.RefreshMaterialMaps();
        EXPECT_EQ(BandPolygons(mesh), expected);
    }
    ResetThreadCruncher(0);
}

// ==== queries ====

TEST_F(MeshMaterialMaps, MarkMapsChangedReachesEveryMapOfTheMeshAndFindsMapsById)
{
    KVX_Mesh mesh;
    TWEMMaterialMapSource* a = NewMap("A.PNG", "");
    TWEMMaterialMapSource* b = NewMap("B.PNG", "");
    TWEMMaterialMapSource* other = NewMap("C.PNG", "");
    AddMaterialMap(mesh, a);
    // A map without an image stands between the two others, so the walk has to get past it to
    // reach b.
    AddMaterialMap(mesh, nullptr);
    AddMaterialMap(mesh, b);
    for (TWEMMaterialMapSource* map : {a, b, other}) {
        map->CreateFilled(8, 8, nullptr);
        // Cutting the changed tiles into runs leaves tile 0 in state 1. MarkMapsChanged has to
        // bring it back to 0, while the image that is not used by this mesh stays at 1.
        map->CutChangedTilesIntoRuns();
        ASSERT_EQ(map->GetTileState(0), 1);
    }
    mesh.MarkMapsChanged();
    EXPECT_EQ(a->GetTileState(0), 0);
    EXPECT_EQ(b->GetTileState(0), 0);
    EXPECT_EQ(other->GetTileState(0), 1);

    EXPECT_TRUE(mesh.FindMaterialMapForSource(a));
    EXPECT_TRUE(mesh.FindMaterialMapForSource(b));
    EXPECT_FALSE(mesh.FindMaterialMapForSource(other));
    // The mesh does hold a map whose source ID is 0, yet a null source must not be matched to it.
    EXPECT_FALSE(mesh.FindMaterialMapForSource(nullptr));
}

// ==== image loading ====

TEST_F(MeshMaterialMaps, MapImagesAreReadFromTheSearchPathsOrReplacedByWhite)
{
    WriteImage(Folder + "found.png", 4, 2, 40);
    // It differs from the wanted image in size and value, so following the folder part of the name
    // would show up as 8 x 8 with value 90.
    WriteImage(E.Root + "outside/found.png", 8, 8, 90); // where "..\outside\" would lead
    WriteFile(Folder + "broken.png", "not an image at all");
    // The folder, the pipe and the device all exist under names that look like images. Opening a
    // pipe for reading can block without a writer, and /dev/zero has no end, so a name that merely
    // exists must not be taken for a readable file.
    fs::create_directories(Folder + "folder.png");
    ASSERT_EQ(mkfifo((Folder + "pipe.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", Folder + "device.png");

    // A file that is there but cannot be decoded gives a warning and no question. A name without a
    // regular file gives one question and no warning. In both cases the image becomes white.
    const struct {
        const char* name;
        const char* fileName;
        int width, height;     // 0: white 2048 x 2048
        unsigned char value;
        const char* warning;   // the path named by the warning, or null
        int questions;
    } cases[] = {
        {"found", "found.png", 4, 2, 40, nullptr, 0},
        {"a Windows path", "..\\outside\\found.png", 4, 2, 40, nullptr, 0},
        {"unreadable", "broken.png", 0, 0, 0, "broken.png", 0},
        {"missing", "missing.png", 0, 0, 0, nullptr, 1},
        {"a folder", "folder.png", 0, 0, 0, nullptr, 1},
        {"a pipe", "pipe.png", 0, 0, 0, nullptr, 1},
        {"a device", "device.png", 0, 0, 0, nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The warnings and the host's log are shared by the cases of this loop, so both are
        // emptied to keep the counts per case.
        Warnings.clear();
        E.Host.ClearLog();
        KVX_Mesh mesh;
        MakeQuadRow(mesh, 1);
        TWEMMaterial& material = AddMaterial(mesh);
        mesh.GetPolygon(0).MaterialIndex = 0;
        auto map = std::make_unique<TWEMMaterialMapSource>();
        map->SetMapFileName(c.fileName);
        TWEMMaterialMap& materialMap = AddMaterialMap(mesh, map.get());
        material.GetChannel("Color")->SetMapID(materialMap.GetID());

        mesh.LoadMaterialMapImages();
        if (c.width) {
            EXPECT_EQ(map->GetWidth(), c.width);
            EXPECT_EQ(map->GetHeight(), c.height);
            ASSERT_NE(map->GetPixels(), nullptr);
            EXPECT_EQ(map->GetPixels()[0], c.value);
            // After loading, the map keeps the bare file name: "..\outside\found.png" has become
            // "found.png".
            EXPECT_EQ(map->GetMapFileName(), "found.png");
        } else {
            EXPECT_TRUE(IsWhite2048(*map));
        }
        if (c.warning) {
            EXPECT_EQ(Warnings, std::vector<std::string>{"Error loading the image " + Folder + c.warning});
        } else {
            EXPECT_TRUE(Warnings.empty());
        }
        EXPECT_EQ(Questions().size(), size_t(c.questions));
        EXPECT_EQ(materialMap.Polygons, std::vector<int32_t>{0}) << "the refresh ran";
    }
}

TEST_F(MeshMaterialMaps, MapImagesLoadedWithTheProjectAreLeftAndPaintedPixelsOutliveAMissingFile)
{
    // With the flag set, the missing file must not even be asked for. Without it one question
    // appears, but the 4 x 4 pixels of value 7 stay, where an image without pixels would have
    // turned white.
    for (const bool withProject : {true, false}) {
        SCOPED_TRACE(withProject);
        E.Host.ClearLog();
        KVX_Mesh mesh;
        mesh.MapsReadWithProject = withProject;
        auto map = std::make_unique<TWEMMaterialMapSource>();
        const std::vector<unsigned char> painted(4 * 4 * 3, 7);
        map->SetRGBPixels(4, 4, painted.data());
        map->SetMapFileName("missing.png");
        AddMaterialMap(mesh, map.get());
        mesh.LoadMaterialMapImages();
        EXPECT_EQ(map->GetWidth(), 4);
        EXPECT_EQ(std::vector<unsigned char>(map->GetPixels(), map->GetPixels() + painted.size()), painted);
        EXPECT_EQ(Questions().size(), withProject ? 0u : 1u);
    }
}

// One material on a one-quad mesh whose first channels name the given files; every
// channel starts with a map id that no longer means anything.
TWEMMaterial& SetupChannels(KVX_Mesh& mesh, const std::vector<std::string>& names)
{
    MakeQuadRow(mesh, 1);
    TWEMMaterial& material = AddMaterial(mesh);
    mesh.GetPolygon(0).MaterialIndex = 0;
    size_t i = 0;
    // Names are handed out in the order of GetChannels, so names[i] belongs to the i-th channel.
    // Channels past the end of the list get an empty name.
    for (TWEMMaterialChannel* channel : material.GetChannels()) {
        channel->SetMapID(4242);
        channel->SetMapFileName(i < names.size() ? names[i] : "");
        ++i;
    }
    return material;
}

// Walks the channels in the same order as SetupChannels, so entry i is the ID of the channel that
// was given names[i].
std::vector<uint32_t> MapIDs(const TWEMMaterial& material)
{
    std::vector<uint32_t> out;
    for (const TWEMMaterialChannel* channel : material.GetChannels()) out.push_back(channel->GetMapID());
    return out;
}

using ChannelMaps = MeshMaterialMaps;

TEST_F(ChannelMaps, ChannelsFindTheSceneMapsOfTheirFileNamesIgnoringCase)
{
    TWEMMaterialMapSource* skin = NewMap("skin.png", "skin.png");
    // This scene map has an empty file name. The second channel has one too, and the two must not
    // be matched to each other.
    NewMap("other.png", "");
    KVX_Mesh mesh;
    // The first and third names differ in case and in their Windows folder part, but both lead to
    // skin.png. They have to share a single material map, not get one each.
    TWEMMaterial& material = SetupChannels(mesh, {"Skin.PNG", "", "C:\\maps\\SKIN.png"});
    mesh.LoadChannelMaps();

    ASSERT_EQ(mesh.GetMaterialMaps().Count(), 1u);
    TWEMMaterialMap* forSkin = mesh.GetMaterialMaps()[0];
    EXPECT_EQ(forSkin->GetSource(), skin);
    const std::vector<uint32_t> ids = MapIDs(material);
    EXPECT_EQ(ids[0], forSkin->GetID());
    EXPECT_EQ(ids[2], forSkin->GetID());
    // The channels started at 4242, so a 0 here means that the stale ID was cleared.
    for (size_t i = 3; i < ids.size(); ++i) EXPECT_EQ(ids[i], 0u) << i;
    EXPECT_EQ(ids[1], 0u);
    EXPECT_EQ(forSkin->Polygons, std::vector<int32_t>{0}) << "the refresh ran";
    EXPECT_TRUE(Questions().empty());
}

TEST_F(ChannelMaps, AMissingNameIsAskedForOnceAndACancelEndsTheQuestions)
{
    // In the first case four channels need just two questions, because "A.PNG" and the repeated
    // "a.png" are covered by the answer for "a.png". In the second, b.png and c.png are not asked
    // for after the cancel.
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::vector<TWEMBoxAnswer> answers;
        std::vector<std::string> asked;
    } cases[] = {
        {"each missing name once",
         {"a.png", "b.png", "A.PNG", "a.png"},
         {TWEMBoxAnswer::No, TWEMBoxAnswer::No},
         {"a.png", "b.png"}},
        {"a cancel ends the questions",
         {"a.png", "b.png", "c.png"},
         {TWEMBoxAnswer::Cancel},
         {"a.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        E.Host.ClearLog();
        KVX_Mesh mesh;
        TWEMMaterial& material = SetupChannels(mesh, c.files);
        for (TWEMBoxAnswer answer : c.answers) E.Host.QueueBoxAnswer(answer);
        mesh.LoadChannelMaps();
        // No queued answer may be left over. Together with the list of questions below, this ties
        // each answer to one box.
        EXPECT_EQ(E.Host.PendingAnswers(), 0u);

        std::vector<std::string> expected;
        for (const std::string& name : c.asked)
            expected.push_back("The file '" + name + "' cannot be found. Do you want to find it now?");
        EXPECT_EQ(Questions(), expected);
        EXPECT_TRUE(mesh.GetMaterialMaps().IsEmpty());
        for (uint32_t id : MapIDs(material)) EXPECT_EQ(id, 0u);
    }
}

TEST_F(ChannelMaps, AFileFoundInTheSearchPathsIsNotAskedForAndBecomesANewMap)
{
    WriteImage(Folder + "wood.png", 2, 2, 30);
    KVX_Mesh mesh;
    TWEMMaterial& material = SetupChannels(mesh, {"..\\..\\wood.png"});
    mesh.LoadChannelMaps();
    EXPECT_TRUE(Questions().empty());
    // The engine is new for this test, so the single entry is the map made from the file, named by
    // the bare file name without the folders.
    ASSERT_EQ(Maps().GetMaps().size(), 1u);
    TWEMMaterialMapSource* wood = Maps().GetMaps()[0];
    EXPECT_STREQ(wood->GetName(), "wood.png");
    EXPECT_EQ(wood->GetWidth(), 2);
    ASSERT_EQ(MapsOf(mesh).size(), 1u);
    // The two checks follow the chain of IDs from its ends: the material map names the image, and
    // the channel names the material map.
    EXPECT_EQ(MapsOf(mesh)[0]->MapSourceID, wood->GetID());
    EXPECT_EQ(MapIDs(material)[0], MapsOf(mesh)[0]->GetID());
}

TEST_F(ChannelMaps, WithImportMapsOffNamesAreForgottenAndAMeshWithMapsIsLeftAlone)
{
    NewMap("skin.png", "skin.png");
    KVX_Mesh mesh;
    TWEMMaterial& material = SetupChannels(mesh, {"skin.png", "missing.png"});
    // With the switch off, even skin.png is dropped, although a scene map of that name exists.
    E.Managers->IOManager->ImportMaps = false;
    mesh.LoadChannelMaps();
    for (const TWEMMaterialChannel* channel : material.GetChannels()) EXPECT_TRUE(channel->GetMapFileName().empty());
    EXPECT_TRUE(mesh.GetMaterialMaps().IsEmpty());

    E.Managers->IOManager->ImportMaps = true;
    // The names were emptied by the first call, so they have to be set again for the second half
    // to have something to look up.
    material.GetChannel("Color")->SetMapFileName("skin.png");
    material.GetChannel("Bump")->SetMapFileName("missing.png");
    TWEMMaterialMapSource image;
    // One material map is enough for LoadChannelMaps to leave the mesh alone, even though no
    // channel names this one. The ID 4242 expected below has not been set again since
    // SetupChannels, so neither call may touch it.
    TWEMMaterialMap& existing = AddMaterialMap(mesh, &image);
    mesh.LoadChannelMaps();
    EXPECT_EQ(MapsOf(mesh), std::vector<TWEMMaterialMap*>{&existing});
    EXPECT_EQ(material.GetChannel("Color")->GetMapID(), 4242u);
    EXPECT_EQ(material.GetChannel("Color")->GetMapFileName(), "skin.png");
    EXPECT_TRUE(Questions().empty());
}

// ==== the brush image ====

TEST_F(MeshMaterialMaps, ATextureBrushImageDeletesTheObjectsItOwns)
{
    // Declared outside the inner block because the IDs are needed after the image and its objects
    // are gone.
    uint32_t ids[2];
    {
        KVX_TextureBrushImage image;
        EXPECT_TRUE(image.Text.empty());
        EXPECT_EQ(image.Value, 0);
        for (const auto& object : image.OwnedObjects) EXPECT_EQ(object, nullptr);
        // Slots 0 and 2 get objects of different classes and slot 1 stays null, so destruction has
        // to cope with a gap and with mixed types.
        image.OwnedObjects[0] = std::make_unique<KVX_Morph>(0, 0);
        image.OwnedObjects[2] = std::make_unique<TWEMMaterialMap>();
        image.Text = "tile";
        image.SetSize(4, 4, 3);
        ids[0] = image.OwnedObjects[0]->GetID();
        ids[1] = image.OwnedObjects[2]->GetID();
        // Checking that the ID resolves while the image is alive gives the null results after the
        // block their meaning.
        ASSERT_NE(GetThingyByID(ids[0]), nullptr);
    }
    EXPECT_EQ(GetThingyByID(ids[0]), nullptr);
    EXPECT_EQ(GetThingyByID(ids[1]), nullptr);
}

} // namespace mesh_material_maps_test
