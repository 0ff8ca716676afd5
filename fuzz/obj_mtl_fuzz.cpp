// An OBJ file and the MTL file it names, from one input: the text before the line
// "#---- mtl" is the OBJ, the rest the MTL; input that starts like zlib or gzip data is
// read as a compressed OBJ; odd sizes take groups from internal names. Whatever the bytes, a read either refuses the file, naming
// it, and leaves the mesh empty, or gives a mesh whose every index lies inside its lists
// and every number it keeps (positions, texture vertices, normals, the materials' channel
// values) finite; and a second read cut into other chunks on other workers gives the same
// mesh.
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"
#include "fuzz/FuzzSupport.h"
#include "io/KVX_IOManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "mesh/TWEMGroup.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/WEMPolyMesh2.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void WriteFuzzFile(const std::string& path, std::string_view bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) __builtin_trap();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) __builtin_trap();
    std::fclose(file);
}

void RequireFinite(const float* values, size_t count)
{
    if (count > 0 && !values) __builtin_trap();
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) __builtin_trap();
}

// The mesh's content, checking every index and number on the way.
std::string CheckedContent(TWEMPolyMesh& mesh)
{
    std::string out;
    auto add = [&](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
    const int32_t v = mesh.GetVCount(), t = mesh.GetTVCount(), p = mesh.GetPCount();
    const int32_t groups = mesh.GetGroupList().GetCount(), materials = mesh.GetMaterialList().GetCount();
    if (v <= 0 || mesh.GetVNCount() != v || materials <= 0 || mesh.GetImportedParts().Count() != 1) __builtin_trap();
    for (KVX_VertexMap3D* map : {&mesh.GetBasePositions(), &mesh.GetVertexNormals(), &mesh.GetPolygonNormals()})
        map->PopFromVirtualMemory();
    mesh.GetTextureCoordinates().PopFromVirtualMemory();
    RequireFinite(mesh.GetBasePositions().GetData(), size_t(v) * 3);
    RequireFinite(mesh.GetTextureCoordinates().GetData(), size_t(t) * 2);
    RequireFinite(mesh.GetVertexNormals().GetData(), mesh.GetVertexNormals().GetCount() * 3);
    RequireFinite(mesh.GetPolygonNormals().GetData(), mesh.GetPolygonNormals().GetCount() * 3);
    add(mesh.GetBasePositions().GetData(), size_t(v) * 12);
    if (t) add(mesh.GetTextureCoordinates().GetData(), size_t(t) * 8);
    for (int32_t i = 0; i < p; ++i) {
        const TWEMPolygon& polygon = mesh.GetPolygon(i);
        if (polygon.CornerCount < 3 || polygon.CornerCount > 999) __builtin_trap();
        if (polygon.MaterialIndex < -1 || polygon.MaterialIndex >= materials) __builtin_trap();
        if (polygon.GroupIndex < -1 || polygon.GroupIndex >= groups) __builtin_trap();
        for (int32_t c = 0; c < polygon.CornerCount; ++c) {
            const TWEMPolygonCorner corner = polygon.Corners[c];
            if (corner.Vertex < 0 || corner.Vertex >= v) __builtin_trap();
            if (t > 0 ? corner.TVertex < 0 || corner.TVertex >= t : corner.TVertex != -1) __builtin_trap();
        }
        add(&polygon.MaterialIndex, 4);
        add(polygon.Corners, size_t(polygon.CornerCount) * 8);
    }
    for (int32_t g = 0; g < groups; ++g) out += mesh.GetGroupList().GetItem(g)->GetName() + std::string("\n");
    for (int32_t m = 0; m < materials; ++m) {
        TWEMMaterial* material = mesh.GetMaterialList().GetMaterial(m);
        out += material->GetName() + std::string("\n");
        for (const TWEMMaterialChannel* channel : material->GetChannels()) {
            const float numbers[] = {channel->StrengthMin, channel->StrengthMax, channel->Strength, channel->Offset};
            RequireFinite(numbers, 4);
            RequireFinite(channel->Color, 3);
            RequireFinite(channel->SpareFloats, 9);
            add(channel->Color, 12);
            add(&channel->Strength, 4);
            out += channel->GetMapFileName() + "\n";
        }
    }
    const TWEMGroup* part = mesh.GetImportedParts()[0];
    if (part->LastVertex != v - 1 || part->LastTVertex != t - 1 || part->LastPolygon != p - 1) __builtin_trap();
    return out;
}

// Reads path twice, cut differently; traps on a broken invariant.
void ReadTwice(const std::string& path, bool internalNames)
{
    std::string first;
    for (int pass = 0; pass < 2; ++pass) {
        KVX_IOManager::OBJReadOptions options;
        options.Quiet = true;
        options.UseInternalNames = internalNames;
        options.Workers = pass == 0 ? 1 : 0; // the process-wide pool of 3
        options.ChunkBytes = pass == 0 ? 0 : 7;
        KVX_IOManager::ReadError error;
        TWEMPolyMesh mesh;
        const bool read = KVX_IOManager::ReadOBJFile(path, mesh, options, &error);
        std::string content;
        if (read) {
            if (error.IsSet()) __builtin_trap();
            content = CheckedContent(mesh);
        } else {
            if (!error.IsSet() || error.File != path) __builtin_trap();
            if (mesh.GetVCount() != 0 || mesh.GetPCount() != 0) __builtin_trap();
            content = "refused " + std::to_string(error.Line) + " " + error.Text;
        }
        if (pass == 0) first = content;
        else if (content != first) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        WEMSystem().SetGuiThread();
        WEMSystem().SetWarningCallback([](const char*) {});
        VirtualMemoryInit();
        ResetThreadCruncher(3);
        return true;
    }();
    (void)ready;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string folder = FuzzScratchFolder() + "/";
    const bool compressed = size >= 2 && (data[0] == 0x1f || data[0] == 0x78);
    if (compressed) {
        WriteFuzzFile(folder + "input.objz", input);
        ReadTwice(folder + "input.objz", false);
        return 0;
    }
    const size_t split = input.find("#---- mtl\n");
    WriteFuzzFile(folder + "input.mtl", split == std::string_view::npos ? std::string_view() : input.substr(split));
    WriteFuzzFile(folder + "input.obj", input.substr(0, split));
    ReadTwice(folder + "input.obj", size % 2 == 1);
    return 0;
}
