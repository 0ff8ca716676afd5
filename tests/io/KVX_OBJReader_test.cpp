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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace objreader_test {

namespace fs = std::filesystem;

std::vector<std::string>& ObjWarnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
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
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, uLong(bytes.size())) + 32, '\0');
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
    out << "V " << mesh.GetVCount() << " T " << mesh.GetTVCount() << " N " << mesh.GetVNCount() << " P "
        << mesh.GetPCount() << "\n";
    const float* v = mesh.GetBasePositions().GetData();
    for (int32_t i = 0; i < mesh.GetVCount() * 3; ++i) out << v[i] << (i % 3 == 2 ? "\n" : " ");
    const float* t = mesh.GetTextureCoordinates().GetData();
    for (int32_t i = 0; i < mesh.GetTVCount() * 2; ++i) out << t[i] << (i % 2 == 1 ? "\n" : " ");
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        const TWEMPolygon& polygon = mesh.GetPolygon(p);
        out << "f m" << polygon.MaterialIndex << " g" << polygon.GroupIndex;
        for (int32_t c = 0; c < polygon.CornerCount; ++c) out << " " << polygon.Corners[c].Vertex << "/" << polygon.Corners[c].TVertex;
        out << "\n";
    }
    for (int32_t g = 0; g < mesh.GetGroupList().GetCount(); ++g)
        out << "group " << mesh.GetGroupList().GetItem(g)->GetName() << " " << mesh.GetGroupList().GetItem(g)->ListIndex << "\n";
    for (int32_t m = 0; m < mesh.GetMaterialList().GetCount(); ++m)
        out << "material " << mesh.GetMaterialList().GetMaterial(m)->GetName() << "\n";
    for (const TWEMGroup* part : mesh.GetImportedParts())
        out << "part " << part->GetName() << " " << part->LastVertex << " " << part->LastTVertex << " "
            << part->LastNormal << " " << part->LastPolygon << " " << part->LastLine << "\n";
    out << "mtllib " << mesh.MaterialLibraryName << "\n";
    return out.str();
}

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

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = Engine.Root + name;
        WriteBytes(path, bytes);
        return path;
    }
    // Reads bytes as the file name into a fresh mesh; the dump, or "" when refused.
    std::string ReadAs(const std::string& name, const std::string& bytes, KVX_IOManager::OBJReadOptions options = {})
    {
        TWEMPolyMesh mesh;
        if (!KVX_IOManager::ReadOBJFile(Write(name, bytes), mesh, options, &Error)) return "";
        return Dump(mesh);
    }

    TestEngine Engine{false};
    KVX_IOManager::ReadError Error;
};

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
    red->ResolveChannels();
    EXPECT_EQ(red->ColorChannel->Color[1], 0.0f);
    EXPECT_EQ(red->ColorChannel->GetMapFileName(), "red.png");
    EXPECT_FLOAT_EQ(red->TransparencyChannel->Strength, 0.75f);
    EXPECT_FLOAT_EQ(red->GlossyChannel->Strength, 0.5f);
    TWEMMaterial* blue = mesh.GetMaterialList().GetMaterial(1);
    blue->ResolveChannels();
    EXPECT_EQ(blue->BumpChannel->GetMapFileName(), "bump.png");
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
    const std::string reference = ReadAs("lf.obj", lf + "\n", {false, true, 1, 0});
    ASSERT_NE(reference, "") << Error.Describe();
    auto replaced = [&](const std::string& end) {
        std::string out;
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
    EXPECT_NE(reference.find("f m1 g2 0/4 1/4 2/4\n"), std::string::npos);
}

} // namespace objreader_test
