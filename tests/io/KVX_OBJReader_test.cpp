/*
 * Checks that OBJ files and the MTL files they name become the right mesh, and that bad input is
 * refused with a file, a line and a reason. Most tests write a small file into the engine's
 * folder, read it with KVX_IOManager::ReadOBJFile and compare a text dump of the mesh with an
 * expected text or with the dump of a reference file. Refusals arrive in the fixture's Error,
 * which must be looked at before the next read, and warnings arrive in a list filled by a
 * callback. Further tests call the face parser and the inflater directly.
 */
#include "io/KVX_IOManager.h"
#include "io/KVX_OBJReader.h"

#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "mesh/TWEMGroup.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/WEMPolyMesh2.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace objreader_test {

namespace fs = std::filesystem;

// A static list, because the warning callback captures nothing and cannot reach the fixture. It is
// shared by all tests and has to be cleared before each one.
std::vector<std::string>& ObjWarnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps line ends as given; the tests for CR, CR LF, UTF-16 and compressed data
    // depend on exact bytes.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// gzip (windowBits 31) or zlib (15) compression of bytes.
std::string Compress(const std::string& bytes, int windowBits)
{
    // Zeroing the structure leaves zlib's allocator fields null, which selects its default
    // allocator.
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the most that one deflate call with Z_FINISH can need, so no output loop
    // is required. The string is cut to the real size afterwards.
    std::string out(deflateBound(&zs, uLong(bytes.size())) + 32, '\0');
    // zlib declares its input pointer without const but does not write through it, so the cast
    // does not endanger the caller's string.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = uInt(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Everything the reader gives a mesh, as text: equal dumps, equal meshes.
std::string Dump(TWEMPolyMesh& mesh)
{
    std::ostringstream out;
    // Nine significant digits are enough to tell any two different floats apart, so equal text
    // means equal values. Simple numbers such as 0.5 still print short.
    out.precision(9); // every float exactly
    out << "V " << mesh.GetVCount() << " T " << mesh.GetTVCount() << " N " << mesh.GetVNCount() << " P "
        << mesh.GetPCount() << "\n";
    // Positions are a flat array of three floats per vertex, and the line breaks after every
    // third. Of the normals only the count is dumped, so a change in their values would not show.
    const float* v = mesh.GetBasePositions().GetData();
    for (int32_t i = 0; i < mesh.GetVCount() * 3; ++i) out << v[i] << (i % 3 == 2 ? "\n" : " ");
    const float* t = mesh.GetTextureCoordinates().GetData();
    for (int32_t i = 0; i < mesh.GetTVCount() * 2; ++i) out << t[i] << (i % 2 == 1 ? "\n" : " ");
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        const TWEMPolygon& polygon = mesh.GetPolygon(p);
        // Indices are printed as stored, counting from zero, with -1 for a missing material, group
        // or texture vertex.
        out << "f m" << polygon.MaterialIndex << " g" << polygon.GroupIndex;
        for (int32_t c = 0; c < polygon.CornerCount; ++c) out << " " << polygon.Corners[c].Vertex << "/" << polygon.Corners[c].TVertex;
        out << "\n";
    }
    // ListIndex is printed beside the name so that a group whose stored index no longer matches
    // its place in the list makes the dumps differ.
    for (int32_t g = 0; g < mesh.GetGroupList().GetCount(); ++g)
        out << "group " << mesh.GetGroupList().GetItem(g)->GetName() << " " << mesh.GetGroupList().GetItem(g)->ListIndex << "\n";
    for (int32_t m = 0; m < mesh.GetMaterialList().GetCount(); ++m)
        out << "material " << mesh.GetMaterialList().GetMaterial(m)->GetName() << "\n";
    // The part records the last index of each kind, not a count: four vertices give 3, and a kind
    // that does not occur gives -1.
    for (const TWEMGroup* part : mesh.GetImportedParts())
        out << "part " << part->GetName() << " " << part->LastVertex << " " << part->LastTVertex << " "
            << part->LastNormal << " " << part->LastPolygon << " " << part->LastLine << "\n";
    out << "mtllib " << mesh.MaterialLibraryName << "\n";
    return out.str();
}

// Shared set-up for the reader tests: a private folder through Engine, captured warnings, and one
// Error that successive reads use in turn.
class OBJReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        ObjWarnings().clear();
        WEMSystem().SetWarningCallback([](const char* text) { ObjWarnings().push_back(text); });
    }
    void TearDown() override
    {
        WEMSystem().SetWarningCallback(nullptr);
        VirtualMemoryShutdown();
    }

    // Returns the full path, which ReadOBJFile and the checks on messages need. A second call with
    // the same name replaces the file, and many tests use that to feed variants under one name.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = Engine.Root + name;
        WriteBytes(path, bytes);
        return path;
    }
    // Reads bytes as the file name into a fresh mesh; the dump, or "" when refused.
    std::string ReadAs(const std::string& name, const std::string& bytes, KVX_IOManager::OBJReadOptions options = {})
    {
        // A successful dump starts with "V", so the empty string cannot be mistaken for a mesh.
        // The part takes its name from the file, so two dumps can be equal only when the file
        // names match up to the extension.
        TWEMPolyMesh mesh;
        if (!KVX_IOManager::ReadOBJFile(Write(name, bytes), mesh, options, &Error)) return "";
        return Dump(mesh);
    }

    TestEngine Engine{false};
    KVX_IOManager::ReadError Error;
};

// The second face counts backwards: with four vertices read, -4 means index 0. The group
// "front:side" comes up twice, the second time for a line element and not a face, and the names
// "Red" and "Blue" have to be matched with the MTL file.
const char* const CubeCorner = "# a quad and a triangle\n"
                               "mtllib parts.mtl\n"
                               "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                               "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                               "vn 0 0 1\n"
                               "g front:side\n"
                               "usemtl Red\n"
                               "f 1/1/1 2/2/1 3/3/1 4/4/1\n"
                               "g back\n"
                               "usemtl Blue\n"
                               "f -4/-4 -3/-3 -2/-2\n"
                               "g front:side\n"
                               "l 1 2\n";

TEST_F(OBJReaderTest, ReadsPositionsCornersGroupsMaterialsAndTheImportedPart)
{
    Write("parts.mtl", "newmtl red\nKd 1 0 0\nmap_Kd -s 1 1 1 maps/red.png\nd 0.25\nNs 50\n"
                       "newmtl Unknown\nKd 0 1 0\n"
                       "newmtl Blue\nmap_Bump bump.png\nd 2\nKs 0.5 0.5\n");
    TWEMPolyMesh mesh;
    ASSERT_TRUE(KVX_IOManager::ReadOBJFile(Write("cube.obj", CubeCorner), mesh, false, &Error)) << Error.Describe();
    EXPECT_FALSE(Error.IsSet());
    // Four normals are counted although the file has one "vn" line; there is one for each vertex.
    // The colon in the group name turns into an underscore, and the MTL entry "Unknown", which no
    // face uses, adds no material.
    EXPECT_EQ(Dump(mesh), "V 4 T 4 N 4 P 2\n"
                          "0 0 0\n1 0 0\n1 1 0\n0 1 0\n"
                          "0 0\n1 0\n1 1\n0 1\n"
                          "f m0 g0 0/0 1/1 2/2 3/3\n"
                          "f m1 g1 0/0 1/1 2/2\n"
                          "group front_side 0\ngroup back 1\n"
                          "material Red\nmaterial Blue\n"
                          "part cube 3 3 3 1 0\n"
                          "mtllib parts.mtl\n");
    // Material names match in any case; switch words go, their arguments stay.
    TWEMMaterial* red = mesh.GetMaterialList().GetMaterial(0);
    // ResolveChannels has to run before the channel pointers are used.
    red->ResolveChannels();
    EXPECT_EQ(red->ColorChannel->Color[1], 0.0f);
    EXPECT_EQ(red->ColorChannel->GetMapFileName(), "red.png");
    // "d" is opacity, so 0.25 becomes a transparency of 1 - 0.25 = 0.75. "Ns 50" becomes a
    // strength of 50 / 100 = 0.5.
    EXPECT_FLOAT_EQ(red->TransparencyChannel->Strength, 0.75f);
    EXPECT_FLOAT_EQ(red->GlossyChannel->Strength, 0.5f);
    TWEMMaterial* blue = mesh.GetMaterialList().GetMaterial(1);
    blue->ResolveChannels();
    EXPECT_EQ(blue->BumpChannel->GetMapFileName(), "bump.png");
    // "d 2" would give 1 - 2 = -1, which is held at 0.
    EXPECT_EQ(blue->TransparencyChannel->Strength, 0.0f);
    TWEMMaterial fresh;
    fresh.ResolveChannels();
    EXPECT_EQ(blue->SpecularChannel->Color[0], fresh.SpecularChannel->Color[0]) << "two numbers leave the colour as it was";
    EXPECT_TRUE(ObjWarnings().empty());
}

TEST_F(OBJReaderTest, SameMeshWhateverTheLineEndsChunksAndWorkers)
{
    // A long line (a group name of 100 000 characters) crosses every chunk size below.
    const std::string longName(100000, 'x');
    std::string lf = std::string(CubeCorner) + "g " + longName + "\nf 2 3 4\nvt 0.5 +0.5\nf 1/5 2/5 3/5";
    // The reference is read with one worker. All variants are written under the same name, lf.obj,
    // because the name is part of the dump.
    const std::string reference = ReadAs("lf.obj", lf + "\n", {false, true, 1, 0});
    ASSERT_NE(reference, "") << Error.Describe();
    auto replaced = [&](const std::string& end) {
        std::string out;
        // The text has no line end after its last face, so the CR LF and CR variants also test a
        // last line that just stops.
        for (char c : lf) out += c == '\n' ? end : std::string(1, c);
        return out;
    };
    const std::pair<const char*, std::string> files[] = {
        {"no final line end", lf}, {"CRLF", replaced("\r\n")}, {"CR", replaced("\r")}, {"LF", lf + "\n"}};
    for (const auto& [what, bytes] : files)
        for (size_t chunk : {size_t(1), size_t(7), size_t(64), size_t(0)})
            for (int32_t workers : {1, 3, 8}) {
                KVX_IOManager::OBJReadOptions options;
                options.Quiet = true;
                options.Workers = workers;
                options.ChunkBytes = chunk;
                EXPECT_EQ(ReadAs("lf.obj", bytes, options), reference) << what << ", chunk " << chunk << ", workers " << workers;
            }
    // In a file with texture vertices a face without them is dropped; the last face
    // takes the fifth texture vertex of a later line.
    EXPECT_NE(reference.find("P 3\n"), std::string::npos) << reference.substr(0, 40);
    // The last face still has the material set by "usemtl Blue", which is index 1. The long name
    // is the third group, index 2, and "1/5" refers to the fifth texture vertex, index 4.
    EXPECT_NE(reference.find("f m1 g2 0/4 1/4 2/4\n"), std::string::npos);
}

} // namespace objreader_test

namespace objreader_test {

// Every OBJ file of the bad corpus is refused naming the file and the line, and the mesh
// stays empty.
TEST_F(OBJReaderTest, BadFilesAreRefusedNamingFileAndLine)
{
    // One row per file of the corpus: the line that the refusal must name, counted from 1, and a
    // piece of text that the reason must contain.
    struct BadFile {
        const char* File;
        int64_t Line;
        const char* Reason;
        // Refused only where polygons are needed: a morph target takes the vertices.
        bool NeedsPolygons = false;
    };
    const BadFile files[] = {
        {"obj_v_two_numbers.obj", 3, "\"v\" line needs three numbers"},
        {"obj_vt_one_number.obj", 5, "\"vt\" line needs two numbers"},
        {"obj_comma_decimals.obj", 1, "\"v\" line needs three numbers"},
        {"obj_index_past_int32.obj", 5, "does not fit in 32 bits"},
        {"obj_no_vertices.obj", 3, "This OBJ file has no vertices!"},
        {"obj_nul_in_vertex.obj", 2, "\"v\" line needs three numbers"},
        {"obj_cr_short_vertex.obj", 2, "\"v\" line needs three numbers"},
        {"obj_utf16_short_vertex.obj", 3, "\"v\" line needs three numbers"},
        {"obj_cut_in_normal.obj", 11, "the file ends here without a face, so it gives no object", true},
        {"obj_no_usable_face.obj", 4, "none of its 3 faces can be used, so it gives no object", true},
    };
    size_t listed = 0;
    // Counting the files in the folder makes the test fail when one is added without a row, so a
    // new bad file cannot go unchecked.
    for (const auto& entry : fs::directory_iterator(VP_TEST_DATA_DIR "/bad"))
        if (entry.path().filename().string().rfind("obj_", 0) == 0) ++listed;
    EXPECT_EQ(listed, std::size(files)) << "every obj_ file of the corpus has its row here";
    for (const BadFile& file : files) {
        const std::string path = std::string(VP_TEST_DATA_DIR "/bad/") + file.File;
        TWEMPolyMesh mesh;
        for (int32_t workers : {1, 4}) {
            KVX_IOManager::OBJReadOptions options;
            options.Workers = workers;
            options.Quiet = true;
            // With chunks of 8 bytes the bad line rarely lies in the first one, so the line number
            // must be added up across chunks. One and four workers have to report the same line.
            options.ChunkBytes = 8;
            options.NeedsPolygons = file.NeedsPolygons;
            EXPECT_FALSE(KVX_IOManager::ReadOBJFile(path, mesh, options, &Error)) << file.File;
            EXPECT_EQ(Error.File, path);
            EXPECT_EQ(Error.Line, file.Line) << file.File;
            EXPECT_NE(Error.Text.find(file.Reason), std::string::npos) << file.File << ": " << Error.Text;
            EXPECT_NE(Error.Describe().find(file.File + std::string(", line ") + std::to_string(file.Line)), std::string::npos)
                << Error.Describe();
            // The same mesh is used for both worker counts, and what was read before the bad line
            // must not remain in it. This text is the dump of an untouched mesh.
            EXPECT_EQ(Dump(mesh), "V 0 T 0 N 0 P 0\nmtllib \n") << file.File;
        }
    }
    // Shown unless the caller asked for silence.
    TWEMPolyMesh mesh;
    EXPECT_FALSE(KVX_IOManager::ReadOBJFile(std::string(VP_TEST_DATA_DIR "/bad/obj_no_vertices.obj"), mesh, false, &Error));
    // The list holds this one text, so the quiet reads above added nothing. The message shown
    // gives the reason alone, while file and line stay in Error.
    EXPECT_EQ(ObjWarnings(), std::vector<std::string>{"This OBJ file has no vertices!"});
}

// Where only the vertices are wanted (a morph target), a file with no usable face still
// reads: its vertices, no polygon.
TEST_F(OBJReaderTest, AFileWithoutUsableFacesGivesItsVerticesWherePolygonsAreNotNeeded)
{
    // These are the two files refused above when NeedsPolygons was set. Here it keeps its default,
    // and the reader hands over the vertices it found.
    for (const auto& [file, vertices] :
         {std::pair{"obj_cut_in_normal.obj", 4}, std::pair{"obj_no_usable_face.obj", 3}}) {
        TWEMPolyMesh mesh;
        KVX_IOManager::OBJReadOptions options;
        options.Quiet = true;
        EXPECT_TRUE(KVX_IOManager::ReadOBJFile(std::string(VP_TEST_DATA_DIR "/bad/") + file, mesh, options, &Error))
            << file << ": " << Error.Describe();
        EXPECT_EQ(mesh.GetVCount(), vertices) << file;
        EXPECT_EQ(mesh.GetPCount(), 0) << file;
    }
}

// More groups or materials than a polygon's 16-bit index holds refuse the file at the line
// that asks for one too many.
TEST_F(OBJReaderTest, ListsPastSixteenBitIndicesAreRefused)
{
    for (const char* keyword : {"g", "usemtl"}) {
        std::string text = "v 0 0 0\n";
        // Names n0 to n32767 take the indices 0 to 32767, the largest that a signed 16-bit number
        // holds, so the list is exactly full.
        for (int i = 0; i < 32768; ++i) text += std::string(keyword) + " n" + std::to_string(i) + "\n";
        text += std::string(keyword) + " n0\n"; // known names take no new entry
        EXPECT_NE(ReadAs("full.obj", text), "") << keyword << ": " << Error.Describe();
        text += std::string(keyword) + " one_more\nf 1 1 1\n";
        EXPECT_EQ(ReadAs("full.obj", text), "") << keyword;
        EXPECT_EQ(Error.Line, 32768 + 3) << keyword;
        EXPECT_NE(Error.Text.find("more than 32768"), std::string::npos) << Error.Text;
    }
}

TEST_F(OBJReaderTest, FaceCornersInEveryFormAndTheirLimits)
{
    // A face is judged by two pairs of numbers. Negative indices count back from what has been
    // read so far, while positive vertex indices may go up to the total of the whole file, so a
    // face can name a vertex that comes later.
    struct FaceCase {
        std::string Text;
        int32_t VerticesRead, TexturesRead, VertexTotal, TextureTotal;
        const char* Corners; // null: the face cannot be used
    };
    std::string corners999, corners1000;
    for (int i = 1; i <= 999; ++i) corners999 += std::to_string(i) + " ";
    corners1000 = corners999 + "1000";
    // Some rows worked out: with 3 vertices read, "-1" is index 2 and "-4" falls before the first.
    // In "1 2 3 0 4" the zero ends the face and the 4 is ignored. 4294967298 is 2^32 + 2, which
    // must be refused and not wrap round to vertex 2. A face may have 999 corners but not 1000.
    const FaceCase cases[] = {
        {"1/1/1 2/2/2 3/3/3", 3, 3, 3, 3, "0/0 1/1 2/2"},
        {"1/1 2/2 3/3", 3, 3, 3, 3, "0/0 1/1 2/2"},
        {"1//1 2//2 3//3", 3, 0, 3, 0, "0/-1 1/-1 2/-1"},
        {"1 2 3", 3, 0, 3, 0, "0/-1 1/-1 2/-1"},
        {"\t +1  2\t3 ", 3, 0, 3, 0, "0/-1 1/-1 2/-1"},
        {"-3/-1 -2/-2 -1/-3", 3, 3, 3, 3, "0/2 1/1 2/0"},
        {"1 2 3 0 4", 4, 0, 4, 0, "0/-1 1/-1 2/-1"},
        {"1 2 4", 2, 0, 4, 0, "0/-1 1/-1 3/-1"}, // forward to a later line
        {"1 2 4/1", 3, 1, 4, 1, nullptr},        // a corner without texture vertex where there are some
        {"1//1 2//2 3//3", 3, 3, 3, 3, nullptr},
        {"1/1 2/2 3/3", 3, 0, 3, 3, nullptr},   // texture vertices come later in the file
        {"1 2", 3, 0, 3, 0, nullptr},
        {"1 2 5", 3, 0, 4, 0, nullptr},
        {"-4 1 2", 3, 0, 3, 0, nullptr},
        {"1 x 3", 3, 0, 3, 0, nullptr},
        {"", 3, 0, 3, 0, nullptr},
        {"1 2 4294967298", 3, 0, 3, 0, nullptr},
        {corners999, 999, 0, 999, 0, "999"},
        {corners1000, 1000, 0, 1000, 0, nullptr},
    };
    for (const FaceCase& c : cases) {
        TWEMPolygon polygon;
        // The polygon is initialised before parsing and its corners are released at the end of
        // each round, for refused faces as well.
        polygon.Init();
        const bool ok = KVX_IOManager::ParseOBJFaceIndices(c.Text, 2, 5, polygon, c.VerticesRead, c.TexturesRead, 0,
                                                            c.VertexTotal, c.TextureTotal);
        const std::string shown = c.Text.substr(0, 40);
        EXPECT_EQ(ok, c.Corners != nullptr) << shown;
        if (ok && c.Corners) {
            std::string got;
            for (int32_t k = 0; k < polygon.CornerCount; ++k)
                got += (k ? " " : "") + std::to_string(polygon.Corners[k].Vertex) + "/" + std::to_string(polygon.Corners[k].TVertex);
            // "999" is a marker for the longest face, where the number of corners is compared and
            // not a text of 999 pairs.
            if (std::string(c.Corners) == "999")
                EXPECT_EQ(polygon.CornerCount, 999);
            else
                EXPECT_EQ(got, c.Corners) << shown;
            EXPECT_EQ(polygon.MaterialIndex, 2);
            EXPECT_EQ(polygon.GroupIndex, 5);
        } else {
            // A refused face must not keep the corners parsed before the bad one; "1 2 5" has two
            // good corners and still ends with none.
            EXPECT_EQ(polygon.CornerCount, 0) << shown;
        }
        polygon.ReleaseCorners();
    }
}

// Faces that cannot be used are left out with one warning: how many, and the first line.
TEST_F(OBJReaderTest, DroppedFacesGiveOneWarning)
{
    std::string big = "f";
    // The indices go round 1, 2, 3, so all of them are valid and the face fails for its number of
    // corners alone.
    for (int i = 0; i < 1000; ++i) big += " " + std::to_string(i % 3 + 1);
    const std::string path = Write("drop.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2\nf 1 2 3\nf 1 2 9\n" + big + "\nf 3 2 1\n");
    TWEMPolyMesh mesh;
    ASSERT_TRUE(KVX_IOManager::ReadOBJFile(path, mesh, false, &Error));
    EXPECT_EQ(mesh.GetPCount(), 2);
    EXPECT_EQ(mesh.GetImportedParts()[0]->LastPolygon, 1);
    ASSERT_EQ(ObjWarnings().size(), 1u);
    EXPECT_NE(ObjWarnings()[0].find(path), std::string::npos) << ObjWarnings()[0];
    EXPECT_NE(ObjWarnings()[0].find(" 3 faces"), std::string::npos) << ObjWarnings()[0];
    EXPECT_NE(ObjWarnings()[0].find("line 4"), std::string::npos) << ObjWarnings()[0];
}

TEST_F(OBJReaderTest, GroupsMaterialsAndNamesAcrossTheFile)
{
    // After the first internal name the "g" lines lose their effect: the second "g Kopf" leaves
    // its face in "Ärmel", and "g other" makes no group. The keyword is found in either case, and
    // the colon in "part:2" becomes an underscore. Of the two "mtllib" lines the last, unindented
    // one gives the library name.
    const std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\n"
                             "g Kopf\nf 1 2 3\n"
                             "#  InternalName: Ärmel\n"
                             "g Kopf\nf 1 2 3\n"
                             "#  internalname: part:2\n"
                             "g other\nusemtl Haut\nf 1 2 3\n"
                             "  mtllib ignored.mtl\n"
                             "mtllib real.mtl\n";
    // Faces before the first "usemtl" have none; "g" counts until an internal name.
    EXPECT_EQ(ReadAs("modèle.obj", text, {true, true, 2, 16}), "V 3 T 0 N 3 P 3\n0 0 0\n1 0 0\n1 1 0\n"
                                                             "f m-1 g0 0/-1 1/-1 2/-1\n"
                                                             "f m-1 g1 0/-1 1/-1 2/-1\n"
                                                             "f m0 g2 0/-1 1/-1 2/-1\n"
                                                             "group Kopf 0\ngroup Ärmel 1\ngroup part_2 2\n"
                                                             "material Haut\n"
                                                             "part modèle 2 -1 2 2 -1\n"
                                                             "mtllib real.mtl\n");
    // Without internal names: repeated "g" lines share one group; without "usemtl" one
    // material named after the file holds every polygon.
    const std::string plain = "v 0 0 0\nv 1 0 0\nv 1 1 0\ng a\nf 1 2 3\ng b\nf 1 2 3\ng a\nf 1 2 3\n";
    // "g a" returns to the first group instead of adding a third one. Here the faces get material
    // 0, unlike the face above that came before a "usemtl" in a file that has one.
    EXPECT_EQ(ReadAs("plain.obj", plain), "V 3 T 0 N 3 P 3\n0 0 0\n1 0 0\n1 1 0\n"
                                          "f m0 g0 0/-1 1/-1 2/-1\nf m0 g1 0/-1 1/-1 2/-1\nf m0 g0 0/-1 1/-1 2/-1\n"
                                          "group a 0\ngroup b 1\nmaterial plain\npart plain 2 -1 2 2 -1\nmtllib \n");
}

TEST_F(OBJReaderTest, NumbersTakeSignsExponentsAndOutOfRangeValuesWhateverTheLocale)
{
    const char* const localeNames[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "C"};
    for (const char* name : localeNames) {
        // setlocale returns null when a locale is not installed, and that name is skipped. "C"
        // always exists, so the numbers are checked at least once. The German and French locales
        // matter because they write decimals with a comma.
        if (!std::setlocale(LC_ALL, name)) continue;
        // 1e-50 is too small for a float and 1e50 too large, and both become 0 without refusing
        // the file. ".5" and "+1." check numbers with no digit on one side of the point.
        EXPECT_EQ(ReadAs("n.obj", "v +1.5e2 -0.25 1e-50\nv 1e50 2 3\nv 0 0 0\nvt .5 +1.\nf 1/1 2/1 3/1\n"),
                  "V 3 T 1 N 3 P 1\n150 -0.25 0\n0 2 3\n0 0 0\n0.5 1\nf m0 g-1 0/0 1/0 2/0\n"
                  "material n\npart n 2 0 2 0 -1\nmtllib \n")
            << name;
        // The locale belongs to the whole process, so it is set back before the next round and
        // before any other test.
        std::setlocale(LC_ALL, "C");
    }
}

} // namespace objreader_test

namespace objreader_test {

// TMPDIR pointed at a folder of the test, so that no other process's files are counted.
class PrivateTempFolder {
public:
    explicit PrivateTempFolder(const std::string& folder) : Folder(folder)
    {
        const char* old = std::getenv("TMPDIR");
        HadOld = old != nullptr;
        // The value is copied before setenv runs, because the pointer from getenv may no longer be
        // valid afterwards. HadOld keeps a variable that was unset apart from one that was set to
        // an empty text.
        if (old) Old = old;
        fs::create_directories(folder);
        setenv("TMPDIR", folder.c_str(), 1);
    }
    // Puts the variable back as it was, or removes it if there was none. The folder itself is not
    // deleted here.
    ~PrivateTempFolder()
    {
        if (HadOld) setenv("TMPDIR", Old.c_str(), 1);
        else unsetenv("TMPDIR");
    }
    // Counts regular files at any depth and leaves folders out, so a temporary folder without
    // files does not count as something left behind.
    size_t FileCount() const
    {
        size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(Folder))
            if (entry.is_regular_file()) ++n;
        return n;
    }

private:
    std::string Folder, Old;
    bool HadOld = false;
};

// A compressed copy reads as the plain file; the inflated copy never stays behind.
TEST_F(OBJReaderTest, CompressedCopiesReadAsThePlainFile)
{
    // Has to exist before the first compressed read, since the inflated copies are looked for in
    // this folder at the end.
    PrivateTempFolder temp(Engine.Root + "tmp/");
    Write("parts.mtl", "newmtl Red\nKd 1 0 0\n");
    const std::string reference = ReadAs("cube.obj", CubeCorner);
    ASSERT_NE(reference, "");
    const std::string gzip = Compress(CubeCorner, 31);
    // Byte 90 lies inside the third "vt" line, just after the keyword. The two gzip members must
    // therefore be joined into one stream of text and cannot be read as separate files.
    const std::string half = std::string(CubeCorner).substr(0, 90);
    const std::pair<const char*, std::string> good[] = {
        {"gzip", gzip},
        {"zlib", Compress(CubeCorner, 15)},
        {"two gzip members", Compress(half, 31) + Compress(std::string(CubeCorner).substr(90), 31)},
    };
    for (const auto& [what, bytes] : good) EXPECT_EQ(ReadAs("cube.objz", bytes), reference) << what;

    std::string damaged = gzip;
    // XOR with a value other than zero is sure to change the byte, and the middle of the file lies
    // in the compressed data.
    damaged[damaged.size() / 2] ^= 0x55;
    const std::pair<const char*, std::string> bad[] = {
        {"truncated", gzip.substr(0, gzip.size() - 9)},
        {"damaged", damaged},
        {"not compressed", CubeCorner},
        {"empty", ""},
        {"trailing bytes", gzip + "junk"},
    };
    for (const auto& [what, bytes] : bad) {
        EXPECT_EQ(ReadAs("cube.objz", bytes), "") << what;
        EXPECT_EQ(Error.File, Engine.Root + "cube.objz") << what;
        EXPECT_NE(Error.Text.find("inflated"), std::string::npos) << what << ": " << Error.Text;
    }
    // Only a lower-case 'z' asks for inflation.
    EXPECT_EQ(ReadAs("cube.OBJZ", gzip), "");
    // With a capital Z the gzip bytes are taken for OBJ text. They contain no vertex, so the
    // refusal is the one for plain files and does not speak of inflating.
    EXPECT_EQ(Error.Text, "This OBJ file has no vertices!");
    EXPECT_EQ(temp.FileCount(), 0u);
}

TEST_F(OBJReaderTest, UnzipKeepsTheTargetWhenTheDataIsBad)
{
    const std::string target = Write("target.txt", "old content");
    const std::string gzip = Compress("new content", 31);
    EXPECT_FALSE(KVX_IOManager::UnzipFileToFile(Write("cut.gz", gzip.substr(0, gzip.size() / 2)), target));
    EXPECT_FALSE(KVX_IOManager::UnzipFileToFile(Engine.Root + "missing.gz", target));
    // Neither a cut file nor a missing one may touch the target; it changes only once the whole
    // input has been inflated.
    EXPECT_EQ(ReadBytes(target), "old content");
    EXPECT_TRUE(KVX_IOManager::UnzipFileToFile(Write("whole.gz", gzip), target));
    EXPECT_EQ(ReadBytes(target), "new content");
    // An output larger than one round of the inflater, refused one byte past a limit.
    const std::string big(3 << 20, 'v');
    const std::string bigFile = Write("big.z", Compress(big, 15));
    bool tooLarge = false;
    // The output has 3145728 bytes and the limit here is one less. The flag tells this refusal
    // apart from damaged data.
    EXPECT_FALSE(KVX_IOManager::UnzipFileToFile(bigFile, target, int64_t(big.size()) - 1, &tooLarge));
    EXPECT_TRUE(tooLarge);
    EXPECT_EQ(ReadBytes(target), "new content");
    // An output of exactly the limit is allowed. The flag was left true by the call before, so
    // this also shows that a successful call sets it back.
    EXPECT_TRUE(KVX_IOManager::UnzipFileToFile(bigFile, target, int64_t(big.size()), &tooLarge));
    EXPECT_FALSE(tooLarge);
    EXPECT_EQ(ReadBytes(target), big);
}

// A compressed file may grow a hundredfold (and always to 1 MB): real OBJ text deflates
// far less, while a run of one line deflates a thousandfold. Past that it is refused
// before it is read, and the inflated copy is gone.
TEST_F(OBJReaderTest, CompressedFilesThatGrowPastTheLimitAreRefused)
{
    PrivateTempFolder temp(Engine.Root + "tmp/");
    std::string grid;
    char line[80];
    constexpr int Side = 250;
    for (int i = 0; i < Side * Side; ++i) {
        std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\nvt %.6f %.6f\n", i % Side * 0.01, i / Side * 0.01,
                      std::sin(i * 0.001), (i % Side) / double(Side), (i / Side) / double(Side));
        grid += line;
    }
    // Corners count from 1 and the largest is i + Side + 2, so the condition keeps it within the
    // 62500 vertices. Steps of 7 give enough faces without making the file much longer.
    for (int i = 0; i + Side + 1 < Side * Side; i += 7) {
        std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\n", i + 1, i + 1, i + 2, i + 2, i + Side + 2, i + Side + 2);
        grid += line;
    }
    const std::string compressed = Compress(grid, 31);
    // If the grid were below the minimum limit it would pass whatever its ratio, and the read that
    // follows would say nothing about the hundredfold rule.
    ASSERT_GT(grid.size(), size_t(KVX_IOManager::MinInflationLimit));
    const std::string reference = ReadAs("grid.obj", grid);
    ASSERT_NE(reference, "");
    EXPECT_EQ(ReadAs("grid.objz", compressed), reference) << grid.size() / compressed.size() << " times";

    // One vertex followed by 2097152 empty lines shrinks about a thousandfold, to a few kilobytes.
    // A hundred times that is less than 1 MB, so the minimum of 1048576 applies and is the number
    // in the message.
    const std::string feeds = Compress("v 0 0 0\n" + std::string(2 << 20, '\n'), 31);
    TWEMPolyMesh mesh;
    EXPECT_FALSE(KVX_IOManager::ReadOBJFile(Write("feeds.objz", feeds), mesh, false, &Error));
    EXPECT_EQ(Error.Describe(),
              Engine.Root + "feeds.objz: cannot be inflated: it grows past 1048576 bytes, more than 100 times its size");
    EXPECT_EQ(Dump(mesh), "V 0 T 0 N 0 P 0\nmtllib \n");
    std::string bigger;
    for (int i = 0; i < 100000; ++i) bigger += "v 0 0 0\n";
    // 300000 equal vertex lines make 2400000 bytes of valid OBJ text. The refusal goes by growth
    // alone, not by whether the content could be read.
    EXPECT_EQ(ReadAs("vertices.objz", Compress(bigger + bigger + bigger, 31)), "");
    EXPECT_NE(Error.Text.find("more than 100 times its size"), std::string::npos) << Error.Text;
    EXPECT_EQ(temp.FileCount(), 0u);
}

} // namespace objreader_test

namespace objreader_test {

// The text as UTF-16, its line ends CR LF, with or without a byte-order mark.
std::string Utf16(const std::string& text, bool bigEndian, bool mark)
{
    // The mark is FE FF for big-endian and FF FE for little-endian. Neither contains a zero byte,
    // so an ordinary string literal can hold it.
    std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : text)
        for (char unit : c == '\n' ? std::string("\r\n") : std::string(1, c))
            out += bigEndian ? std::string{'\0', unit} : std::string{unit, '\0'};
    return out;
}

TEST_F(OBJReaderTest, UTF16TextAndByteOrderMarksReadAsTheText)
{
    Write("parts.mtl", "newmtl Red\nKd 1 0.5 0\n");
    const std::string reference = ReadAs("cube.obj", CubeCorner);
    ASSERT_NE(reference, "") << Error.Describe();
    // Little-endian text is also tried without a mark, so it has to be recognised from its bytes.
    // A chunk of one byte below splits every pair.
    const std::pair<const char*, std::string> files[] = {
        {"UTF-16 LE with mark", Utf16(CubeCorner, false, true)},
        {"UTF-16 BE with mark", Utf16(CubeCorner, true, true)},
        {"UTF-16 LE", Utf16(CubeCorner, false, false)},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + std::string(CubeCorner)},
    };
    for (const auto& [what, bytes] : files)
        for (size_t chunk : {size_t(1), size_t(0)}) {
            // The MTL file in the same form: its colour must arrive too.
            Write("parts.mtl", std::string(what).find("16") != std::string::npos
                                   ? Utf16("newmtl Red\nKd 1 0.5 0\n", std::string(what).find("BE") != std::string::npos, true)
                                   : "\xEF\xBB\xBFnewmtl Red\nKd 1 0.5 0\n");
            KVX_IOManager::OBJReadOptions options;
            options.ChunkBytes = chunk;
            TWEMPolyMesh mesh;
            ASSERT_TRUE(KVX_IOManager::ReadOBJFile(Write("cube.obj", bytes), mesh, options, &Error)) << what << ": " << Error.Describe();
            EXPECT_EQ(Dump(mesh), reference) << what;
            TWEMMaterial* red = mesh.GetMaterialList().GetMaterial(0);
            red->ResolveChannels();
            // The dump holds material names but no colours, so the green value shows on its own
            // that the MTL file was decoded too.
            EXPECT_EQ(red->ColorChannel->Color[1], 0.5f) << what;
        }
    // A refusal names the line the text has, not the count of its byte pairs.
    EXPECT_EQ(ReadAs("short.obj", Utf16("# one\nv 0 0 0\nv 1 1\n", false, true)), "");
    EXPECT_EQ(Error.Line, 3);
    EXPECT_NE(Error.Text.find("three numbers"), std::string::npos) << Error.Text;
    EXPECT_TRUE(ObjWarnings().empty());
}

// A number that is not finite refuses its line with one warning naming the file and the
// first such line; the rest of the material stays as read.
TEST_F(OBJReaderTest, MTLNumbersThatAreNotFiniteRefuseTheirLine)
{
    const std::string obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl Red\nf 1 2 3\n";
    const std::string mtlPath = Write("m.mtl", "newmtl Red\nKd 0.5 0.25 1\nNs 40\nd 0.5\n"
                                               "Ns nan\nd nan\nKs 1e39 0 0\nKa 0 nan 0\nKd inf 0 0\nd 1e39\n");
    // An untouched material supplies the default values, so the test need not know them to show
    // that the bad "Ks" and "Ka" lines changed nothing.
    TWEMMaterial fresh;
    fresh.ResolveChannels();
    // Quiet silences the warning but not the rule: the material must come out the same in both
    // rounds.
    for (bool quiet : {false, true}) {
        ObjWarnings().clear();
        KVX_IOManager::OBJReadOptions options;
        options.Quiet = quiet;
        TWEMPolyMesh mesh;
        ASSERT_TRUE(KVX_IOManager::ReadOBJFile(Write("m.obj", obj), mesh, options, &Error)) << Error.Describe();
        TWEMMaterial* red = mesh.GetMaterialList().GetMaterial(0);
        red->ResolveChannels();
        EXPECT_EQ(std::vector<float>(red->ColorChannel->Color, red->ColorChannel->Color + 3),
                  (std::vector<float>{0.5f, 0.25f, 1.0f}));
        EXPECT_FLOAT_EQ(red->GlossyChannel->Strength, 0.4f);
        EXPECT_FLOAT_EQ(red->TransparencyChannel->Strength, 0.5f);
        EXPECT_EQ(red->SpecularChannel->Color[0], fresh.SpecularChannel->Color[0]);
        EXPECT_EQ(red->AmbientChannel->Color[1], fresh.AmbientChannel->Color[1]);
        if (quiet) {
            EXPECT_TRUE(ObjWarnings().empty());
        } else {
            ASSERT_EQ(ObjWarnings().size(), 1u);
            EXPECT_EQ(ObjWarnings()[0], "The MTL file " + mtlPath +
                                            ": 6 lines with a number that is not finite were left out, the first on line 5");
        }
    }
    Write("m.mtl", "newmtl Red\nKd 0.5 0.25 1\n\nNs nan\n");
    ObjWarnings().clear();
    TWEMPolyMesh mesh;
    ASSERT_TRUE(KVX_IOManager::ReadOBJFile(Write("m.obj", obj), mesh, false, &Error));
    EXPECT_EQ(ObjWarnings(), std::vector<std::string>{"The MTL file " + mtlPath +
                                                      ", line 4: a number is not finite; the line was left out"});
}

// Each "newmtl" finds the first material of its name in any case, as FindMaterialIndex
// does; a name read again goes on filling the same material.
TEST_F(OBJReaderTest, MTLNamesFindTheFirstMaterialOfTheirNameInAnyCase)
{
    std::string obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\n";
    // "usemtl" keeps "Skin" and "SKIN" apart as materials 0 and 1. "newmtl" ignores case and stops
    // at the first match, so "SKIN" in the MTL file fills material 0, and material 1 keeps its
    // defaults.
    for (const char* name : {"Skin", "SKIN", "Eyes"}) obj += std::string("usemtl ") + name + "\nf 1 2 3\n";
    constexpr int Many = 2000;
    for (int i = 0; i < Many; ++i) obj += "usemtl m" + std::to_string(i) + "\nf 1 2 3\n";
    // "nothing" matches no material, and its blue must not go to the one read before it: material
    // 0 has to keep a red of 1.
    std::string mtl = "newmtl skin\nKd 1 0 0\nnewmtl Eyes\nKd 0 1 0\nnewmtl SKIN\nNs 20\nnewmtl nothing\nKd 0 0 1\n";
    // Every name again and again, the last value of each round winning.
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i < Many; ++i)
            mtl += "newmtl M" + std::to_string(i) + "\nKd " + std::to_string(round) + " " + std::to_string(i) + " 0\n";
    Write("m.mtl", mtl);
    TWEMPolyMesh mesh;
    ASSERT_TRUE(KVX_IOManager::ReadOBJFile(Write("m.obj", obj), mesh, false, &Error)) << Error.Describe();
    ASSERT_EQ(mesh.GetMaterialList().GetCount(), 3 + Many);
    TWEMMaterial fresh;
    fresh.ResolveChannels();
    // Resolves the channels on each call, so the checks can use the channel pointers at once.
    auto material = [&](int32_t i) {
        TWEMMaterial* m = mesh.GetMaterialList().GetMaterial(i);
        m->ResolveChannels();
        return m;
    };
    EXPECT_EQ(material(0)->ColorChannel->Color[0], 1.0f);
    EXPECT_FLOAT_EQ(material(0)->GlossyChannel->Strength, 0.2f);
    EXPECT_EQ(material(1)->ColorChannel->Color[0], fresh.ColorChannel->Color[0]) << "SKIN is found as Skin";
    EXPECT_EQ(material(1)->GlossyChannel->Strength, fresh.GlossyChannel->Strength);
    EXPECT_EQ(material(2)->ColorChannel->Color[1], 1.0f);
    for (int32_t i = 0; i < Many; ++i) {
        const float* kd = material(3 + i)->ColorChannel->Color;
        // The last of the five rounds wrote 4 for red and the material's number for green. Values
        // above 1 are kept as read, which lets the number prove that each name reached its own
        // material.
        ASSERT_EQ(kd[0], 4.0f) << i;
        ASSERT_EQ(kd[1], float(i)) << i;
    }
}

// Only regular files are opened (a FIFO would block, a device never end), and the MTL
// file is the named file beside the OBJ file whatever folder the program runs in.
TEST_F(OBJReaderTest, OnlyRegularFilesAreReadAndTheMTLFileIsBesideTheOBJFile)
{
    // Nothing ever writes to these pipes, so a plain open for reading would hang the test. The
    // reader has to look at the kind of file before it opens it.
    ASSERT_EQ(mkfifo((Engine.Root + "fifo.obj").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((Engine.Root + "fifo.objz").c_str(), 0600), 0);
    fs::create_directory(Engine.Root + "folder.obj");
    for (const char* name : {"fifo.obj", "fifo.objz", "folder.obj"}) {
        TWEMPolyMesh mesh;
        EXPECT_FALSE(KVX_IOManager::ReadOBJFile(Engine.Root + name, mesh, false, &Error)) << name;
        EXPECT_EQ(Error.Describe(), Engine.Root + name + ": cannot be opened: it is not a regular file");
    }
    TWEMPolyMesh missing;
    EXPECT_FALSE(KVX_IOManager::ReadOBJFile(Engine.Root + "missing.obj", missing, false, &Error));
    // A missing file gets the bare text, without the remark about regular files.
    EXPECT_EQ(Error.Text, "cannot be opened");

    const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl Red\nf 1 2 3\n";
    ASSERT_EQ(mkfifo((Engine.Root + "fifo.mtl").c_str(), 0600), 0);
    // The link has to be followed to see that a device stands behind it; judged by its name alone
    // it would look like an ordinary MTL file.
    fs::create_symlink("/dev/zero", Engine.Root + "zero.mtl");
    for (const char* name : {"fifo.mtl", "zero.mtl"}) {
        ObjWarnings().clear();
        // An MTL file that cannot be used does not refuse the OBJ file. The mesh is read, and one
        // warning names the library.
        EXPECT_NE(ReadAs("special.obj", std::string("mtllib ") + name + "\n" + quad), "") << Error.Describe();
        EXPECT_EQ(ObjWarnings(), std::vector<std::string>{"The MTL file " + Engine.Root + name +
                                                          " is not a regular file and was not read"});
    }

    // Opened by a relative name, the OBJ file's MTL is still its folder's file of that name.
    fs::create_directories(Engine.Root + "here");
    fs::create_directories(Engine.Root + "elsewhere");
    Write("here/m.mtl", "newmtl Red\nKd 0 1 0\n");
    Write("elsewhere/m.mtl", "newmtl Red\nKd 0 0 1\n");
    // The folder part of the "mtllib" name is dropped. The file beside the OBJ file is green and
    // the one in the named folder is blue, so the green value below tells which was read.
    Write("here/m.obj", "mtllib ../elsewhere/m.mtl\n" + quad);
    const fs::path before = fs::current_path();
    // With this as the current folder, "m.obj" has no folder part at all, and the MTL file must
    // still be found beside it. The full path has to give the same result.
    fs::current_path(Engine.Root + "here");
    for (const std::string& path : {std::string("m.obj"), Engine.Root + "here/m.obj"}) {
        TWEMPolyMesh mesh;
        ASSERT_TRUE(KVX_IOManager::ReadOBJFile(path, mesh, false, &Error)) << Error.Describe();
        TWEMMaterial* red = mesh.GetMaterialList().GetMaterial(0);
        red->ResolveChannels();
        EXPECT_EQ(red->ColorChannel->Color[1], 1.0f) << path;
    }
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(before);
}

// A line longer than the bound refuses the file at that line, however the text is cut;
// in an MTL file it ends the reading with a warning and keeps what came before.
TEST_F(OBJReaderTest, LinesPastTheBoundAreRefusedAtTheirLine)
{
    const size_t max = KVX_IOManager::MaxTextLineBytes;
    const std::string head = "v 0 0 0\nv 1 0 0\n";
    // The '#' and max - 1 letters make exactly max bytes, which is still accepted. The cases below
    // add one "x" and must be refused.
    const std::string longest = "#" + std::string(max - 1, 'x');
    KVX_IOManager::OBJReadOptions options;
    options.Quiet = true;
    EXPECT_NE(ReadAs("long.obj", head + longest + "\nv 1 1 0\n", options), "") << Error.Describe();
    const std::pair<const char*, std::string> files[] = {
        {"a comment", head + longest + "x\nv 1 1 0\n"},
        {"the last line", head + longest + "x"},
        {"before a CR", head + longest + "x\rv 1 1 0\r"},
    };
    for (const auto& [what, bytes] : files)
        for (size_t chunk : {size_t(0), size_t(64), max / 2}) {
            options.Workers = chunk == 64 ? 3 : 1;
            options.ChunkBytes = chunk;
            EXPECT_EQ(ReadAs("long.obj", bytes, options), "") << what;
            EXPECT_EQ(Error.Line, 3) << what;
            EXPECT_EQ(Error.Text, "a line is longer than 16 MB") << what;
        }

    const std::string mtlPath = Write("long.mtl", "newmtl Red\nKd 0 1 0\n" + longest + "x\nKd 0 0 1\n");
    TWEMPolyMesh mesh;
    ASSERT_TRUE(KVX_IOManager::ReadOBJFile(Write("m.obj", "mtllib long.mtl\n" + head + "v 1 1 0\nusemtl Red\nf 1 2 3\n"),
                                           mesh, false, &Error));
    TWEMMaterial* red = mesh.GetMaterialList().GetMaterial(0);
    red->ResolveChannels();
    EXPECT_EQ(red->ColorChannel->Color[1], 1.0f);
    EXPECT_EQ(ObjWarnings(), std::vector<std::string>{"The MTL file " + mtlPath +
                                                      ", line 3: the line is longer than 16 MB; the rest of the file was "
                                                      "not read"});
}

} // namespace objreader_test
