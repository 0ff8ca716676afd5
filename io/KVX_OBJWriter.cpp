// OBJ and MTL export: one file of a whole mesh, or one file per polygon group, and the
// export command that asks where to write each object.
//
//   numbers         fixed-point and integer text without the locale
//   ordered chunks  lines formatted in parallel, written in their order
//   MTL             WriteMTLFile
//   one file        WriteOBJFile, ExportObjectOBJ
//   group files     ExportOBJGroupFiles
//   command         ExportOBJWithDialog
//
// Every file is written beside its target and renamed over it once complete, so a failed
// export keeps whatever file was there.
//
// Map of this file:
//   numbers
//   ordered chunks
//   shared pieces
//   MTL
//   one file
//   group files
//   command
#include "io/KVX_IOManager.h"
#include "io/NamesInFiles.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMAtomicFile.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "platform/AtomicFile.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Texts 1020 and 1054 go through FillTextSlot with a path, while 1053 and 1753 are shown as they
// are through UIText, so only the first two have a place to fill.
constexpr int ObjCannotCreateTextID = 1020;
constexpr int ObjExportingGroupsTextID = 1053;
constexpr int ObjExportingFileTextID = 1054;
constexpr int ObjNoObjectsTextID = 1753;

// ==== numbers ====

// Room for one fixed-point number: a float's largest value has 39 integer digits.
constexpr size_t ObjNumberRoom = 64;

// printf("%.<precision>f") of the float promoted to double, in the C locale. Both round
// correctly, and no float lies halfway between two such decimals, so the digits agree.
char* ObjFixed(char* out, float value, int precision)
{
    // The result has no terminating zero; the returned pointer is one past the last character, and
    // callers go on writing from there. With 8 decimals the longest number takes a sign, 39
    // digits, a point and 8 decimals, 49 characters in all, which leaves ObjNumberRoom some slack.
    // For example 0.5 with precision 4 becomes 0.5000.
    return std::to_chars(out, out + ObjNumberRoom, double(value), std::chars_format::fixed, precision).ptr;
}

// Decimal text of value without a terminator, returning the end like ObjFixed. The limit of 24
// covers the longest int64_t, a sign and 19 digits, but says nothing about the caller's buffer:
// each caller must have reserved enough for the digits its own index can have.
char* ObjInt(char* out, int64_t value)
{
    return std::to_chars(out, out + 24, value).ptr;
}

// A growing text buffer that hands out room for a line and keeps what was written. Its
// memory is not cleared first: only written bytes are ever read.
class ObjText {
public:
    // With the default of 0 nothing is allocated and Buffer stays null until the first Room or
    // Append that needs space.
    explicit ObjText(size_t expected = 0) { Grow(expected); }
    // Makes sure that bytes more characters fit after the text so far and returns where they go.
    // The text counts only once Commit is called with the end of what was written. The pointer
    // dies with the next Room or Append that grows the buffer, so finish and commit one line
    // before asking for another.
    char* Room(size_t bytes)
    {
        // Doubling keeps the total copying proportional to the text, and the second operand covers
        // one request larger than that: with Capacity 100 and Used 90, asking for 200 grows to
        // 290, not 200.
        if (Capacity - Used < bytes) Grow(std::max(Capacity * 2, Used + bytes));
        return Buffer.get() + Used;
    }
    // end must point into the block the latest Room returned. It may lie well before the end of
    // that block, because callers reserve for the worst case; the unused rest is handed out again
    // by the next Room.
    void Commit(const char* end) { Used = size_t(end - Buffer.get()); }
    void Append(std::string_view text)
    {
        // An empty view may hold a null pointer, which must not reach memcpy.
        if (text.empty()) return;
        std::memcpy(Room(text.size()), text.data(), text.size());
        Used += text.size();
    }
    // The view points into Buffer, so it holds only until the text grows or is destroyed. For an
    // unused text it is empty with a null pointer, which is why callers that may have no text test
    // for that before fwrite.
    std::string_view View() const { return {Buffer.get(), Used}; }

private:
    void Grow(size_t capacity)
    {
        if (capacity <= Capacity) return;
        // The new block is allocated before the old one is given up, so when memory runs out the
        // text written so far is still intact. Plain new char[] leaves the bytes uninitialised,
        // which saves clearing memory that is about to be overwritten.
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (Used) std::memcpy(grown.get(), Buffer.get(), Used);
        Buffer = std::move(grown);
        Capacity = capacity;
    }

    std::unique_ptr<char[]> Buffer;
    size_t Capacity = 0;
    size_t Used = 0;
};

// ==== ordered chunks ====

// Writes lines [0, count) through format(begin, end, text), which appends the text of its
// lines (about lineBytes each, a guess that only sizes the buffers). Batches of lines are formatted on the pool, each range into its own buffer, and
// written in line order, so the file is the same whatever the worker count. False when a
// write fails; a formatting exception (memory) reaches the caller.
template <class Format>
bool WriteObjLines(std::FILE* file, int64_t count, size_t lineBytes, const Format& format)
{
    // The batch size bounds how much text is in memory at once and keeps each range within the
    // int32_t that ParallelFor is given. For 600000 lines the batches are 262144, 262144 and 75712
    // lines.
    constexpr int64_t BatchLines = 1 << 18;
    // The text of one range together with its first line number, which is all that is needed to
    // put the ranges back in order.
    struct Piece {
        int64_t Begin;
        ObjText Text;
    };
    std::vector<Piece> pieces;
    std::mutex lock;
    for (int64_t first = 0; first < count; first += BatchLines) {
        const int64_t last = std::min(count, first + BatchLines);
        pieces.clear();
        // ParallelFor counts from 0 within the batch, so first is added to get real line numbers.
        // format runs on several threads at once: it may read shared data but must write only to
        // the text it is given.
        GetThreadCruncher().ParallelFor(int32_t(last - first), [&](int32_t begin, int32_t end) {
            Piece piece{first + begin, ObjText(size_t(end - begin) * lineBytes)};
            format(first + begin, first + end, piece.Text);
            // The lock covers only the push into the shared vector; the formatting above runs
            // without it, so the workers do not wait for each other while they produce text.
            const std::lock_guard<std::mutex> guard(lock);
            pieces.push_back(std::move(piece));
        });
        // Ranges arrive in whatever order the workers finish. Their Begin values are distinct, so
        // sorting by them restores one definite line order.
        std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.Begin < b.Begin; });
        for (const Piece& piece : pieces) {
            const std::string_view text = piece.Text.View();
            // A short write ends the export at once. The caller must then not commit the file,
            // since part of the lines may already be in it.
            if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) return false;
        }
    }
    return true;
}

// ==== shared pieces ====

// The name up to its first ':'.
std::string ObjGroupName(const char* name)
{
    const std::string_view text = name ? name : "";
    // Without a colon, find returns npos and substr keeps the whole name. "wheel:left" gives
    // "wheel", and a null name gives an empty string.
    return std::string(text.substr(0, text.find(':')));
}

// Names by list position; empty strings mark positions that hold no entry.
template <class List, class Item>
std::vector<std::pair<bool, std::string>> ObjListNames(const List& list, bool cutAtColon)
{
    // A negative count is taken as 0, since converting it to size_t would ask for a gigantic
    // vector.
    std::vector<std::pair<bool, std::string>> names(size_t(std::max(0, list.GetCount())));
    for (size_t i = 0; i < names.size(); ++i) {
        const Item* item = list.GetItem(int64_t(i));
        // The position stays in the result with its flag false, so indices stored in polygons
        // still match the list.
        if (!item) continue;
        names[i] = {true, cutAtColon ? ObjGroupName(item->GetName()) : std::string(item->GetName())};
    }
    return names;
}

// Null for a negative index, one past the end, or a position without an entry; the callers then
// write no name line. The flag decides and not the string, so an entry whose name is empty still
// counts as present. The pointer refers into names and must not outlive it.
const std::pair<bool, std::string>* ObjNameAt(const std::vector<std::pair<bool, std::string>>& names, int index)
{
    return index >= 0 && size_t(index) < names.size() && names[size_t(index)].first ? &names[size_t(index)] : nullptr;
}

// The path without the extension of its file name (a '.' in a folder does not count).
std::string ObjPathBase(const std::string& path)
{
    std::string base = path;
    RemoveExtension(base);
    return base;
}

// The deformed positions the scene shows, when the mesh keeps them for every vertex.
const float* ObjDeformedPositions(TWEMPolyMesh& mesh)
{
    // A count that differs from the vertex count would make indexing by vertex wrong, so null is
    // returned and callers fall back to the base positions. The map is paged in before GetData,
    // because the pointer is read directly afterwards.
    KVX_VertexMap3D& working = mesh.GetWorkingPositions();
    if (working.GetCount() != size_t(mesh.GetVCount())) return nullptr;
    working.PopFromVirtualMemory();
    return working.GetData();
}

// A corner's vertex: its own, or its weld master's while the mesh is welded.
int32_t ObjCornerVertex(const TWEMPolyMesh& mesh, const TWEMPolygon& polygon, int32_t c, bool ownCorners)
{
    return ownCorners ? polygon.Corners[c].Vertex : mesh.CornerVertex(polygon, c);
}

// The image a material channel paints, when it still exists.
const TWEMMaterialMapSource* ObjChannelImage(const TWEMMaterialChannel* channel)
{
    // A map ID of 0 stands for no map. The map is looked up by ID on each call, so a channel whose
    // map is no longer found yields null and simply gets no map line.
    if (!channel || channel->GetMapID() == 0) return nullptr;
    const TWEMMaterialMap* map = GetMaterialMapByID(channel->GetMapID());
    return map ? map->GetSource() : nullptr;
}

// Appends the key and three components with 6 decimals. A missing channel counts as white, so a
// material without a colour channel gets "Kd 1.000000 1.000000 1.000000".
void ObjAppendColourLine(ObjText& text, const char* key, const TWEMMaterialChannel* channel)
{
    static const float White[3] = {1.0f, 1.0f, 1.0f};
    const float* colour = channel ? channel->Color : White;
    text.Append(key);
    // Room for three numbers, the three spaces before them and the newline.
    char* p = text.Room(3 * ObjNumberRoom + 4);
    for (int i = 0; i < 3; ++i) {
        *p++ = ' ';
        p = ObjFixed(p, colour[i], 6);
    }
    *p++ = '\n';
    text.Commit(p);
}

// The names an export writes into its OBJ and MTL files (the material library's, the
// materials', their maps' and, with groups, the groups'), checked before anything is written.
bool ObjNamesFit(TWEMPolyMesh& mesh, std::string_view mtlName, bool groups)
{
    // Reports the first name that cannot stand on one OBJ line and returns false. The message is
    // passed through "%s" because the name may itself contain a percent sign.
    const auto fits = [](const char* what, std::string_view name) {
        if (!BreaksObjLine(name)) return true;
        WEMSystem().ShowWarning("%s", UnwritableNameText(what, name, "an OBJ or MTL file", ObjNameRule).c_str());
        return false;
    };
    if (!fits("material library", mtlName)) return false;
    // Material and map names are checked even for an export that writes vertices only, because the
    // MTL file is written in that case too.
    std::deque<TWEMMaterial*> materials;
    CollectMaterials(mesh.GetMaterialList(), materials);
    for (TWEMMaterial* material : materials) {
        if (!fits("material", material->GetName() ? material->GetName() : "")) return false;
        for (const TWEMMaterialChannel* channel : material->GetChannels())
            if (const TWEMMaterialMapSource* image = ObjChannelImage(channel))
                if (!fits("map", image->GetName() ? image->GetName() : "")) return false;
    }
    // Group names are tested after the cut at the colon, in the form in which the file would carry
    // them, so a character behind the colon does not stop an export.
    if (groups)
        for (const auto& [present, name] : ObjListNames<TWEMGroup2List, TWEMGroup2>(mesh.GetGroupList(), true))
            if (present && !fits("group", name)) return false;
    return true;
}

} // namespace

// ==== MTL ====

bool KVX_IOManager::WriteMTLFile(TWEMPolyMesh* mesh, const std::string& path)
{
    if (!mesh) return false;
    // All output goes to this object and reaches path only through Commit. Each return before that
    // leaves the existing file as it was.
    TWEMAtomicFile out(path);
    if (!out.IsOpen()) return false;
    ObjText text;
    std::deque<TWEMMaterial*> materials;
    CollectMaterials(mesh->GetMaterialList(), materials);
    for (TWEMMaterial* material : materials) {
        // Both calls must come before the channel pointers of the material are read below, for the
        // colours as well as for the maps.
        material->ClearResolvedChannels();
        material->ResolveChannels();
        text.Append("newmtl ");
        text.Append(material->GetName());
        text.Append("\n");
        ObjAppendColourLine(text, "Ka", material->AmbientChannel);
        ObjAppendColourLine(text, "Kd", material->ColorChannel);
        ObjAppendColourLine(text, "Ks", material->SpecularChannel);
        // The channel holds transparency while "d" holds opacity, so the value is inverted: a
        // strength of 0.25 gives "d 0.7500", and no channel gives the opaque "d 1.0000".
        const float transparency = material->TransparencyChannel ? material->TransparencyChannel->Strength : 0.0f;
        char* p = text.Room(ObjNumberRoom + 4);
        std::memcpy(p, "d ", 2);
        p = ObjFixed(p + 2, 1.0f - transparency, 4);
        *p++ = '\n';
        text.Commit(p);
        // Each map keyword with the channel that supplies its image. The array is built after the
        // channels are resolved, since it copies the pointers as they are now.
        const std::pair<const char*, const TWEMMaterialChannel*> maps[] = {
            {"map_kd", material->ColorChannel},        {"map_Bump", material->BumpChannel},
            {"map_d", material->TransparencyChannel},  {"map_ks", material->SpecularChannel},
            {"map_ka", material->AmbientChannel},      {"disp", material->DisplacementChannel},
        };
        for (const auto& [key, channel] : maps) {
            const TWEMMaterialMapSource* image = ObjChannelImage(channel);
            if (!image) continue;
            text.Append(key);
            text.Append(" ");
            text.Append(image->GetName());
            text.Append("\n");
        }
    }
    // The whole file is built in memory and written with one call. A mesh without materials gives
    // an empty text; the write is then skipped and an empty file is committed, so the OBJ's mtllib
    // line still has a target.
    const std::string_view all = text.View();
    if (!all.empty() && std::fwrite(all.data(), 1, all.size(), out.GetFile()) != all.size()) return false;
    return out.Commit();
}

// ==== one file ====

bool KVX_IOManager::WriteOBJFile(TWEMPolyMesh* mesh, const std::string& path, bool verticesOnly, bool exportGroups,
                                 bool ownCorners)
{
    if (!mesh) return false;

    // The MTL file stands beside the OBJ with the same base name: "car.obj" leads to "car.mtl".
    const std::string mtlPath = ObjPathBase(path) + ".mtl";
    std::string mtlName;
    GetFileNameOfPath(mtlName, mtlPath, false);
    // If no file name can be taken from the path, the whole path goes into the mtllib line, which
    // must not be left without a name.
    if (mtlName.empty()) mtlName = mtlPath;
    // This comes before either file is opened, so a refused name leaves both an old OBJ and an old
    // MTL untouched. Group names matter only when one of the two group options will write them.
    if (!ObjNamesFit(*mesh, mtlName, exportGroups || UseInternalNameforGroups)) return false;
    // A failed MTL file is only a warning. The geometry is still exported, and the return value
    // speaks for the OBJ file alone.
    if (!WriteMTLFile(mesh, mtlPath)) {
        const std::string warning =
            platform::WithReplacementRefusal(FillTextSlot(ObjCannotCreateTextID, mtlPath), mtlPath);
        WEMSystem().ShowWarning("%s", warning.c_str());
    }

    bool written = false;
    // Formatting allocates memory and may throw. Unwinding destroys the uncommitted output file
    // before the handler runs, and the failure is then reported like a failed write.
    try {
        TWEMAtomicFile out(path);
        if (out.IsOpen()) {
            std::FILE* file = out.GetFile();
            const int32_t vertexCount = mesh->GetVCount();
            std::string head = "# This OBJ file was exported from velvoraPrism\nmtllib " + mtlName + "\n# Vertex Count ";
            head += std::to_string(vertexCount) + "\n";
            bool ok = std::fwrite(head.data(), 1, head.size(), file) == head.size();

            // Positions: the deformed scene positions taken back into the object's frame.
            const float* deformed = ObjDeformedPositions(*mesh);
            // Paged in even if the deformed positions are used, and in any case before GetData is
            // asked for the pointer the workers read.
            mesh->GetBasePositions().PopFromVirtualMemory();
            const float* positions = deformed ? deformed : mesh->GetBasePositions().GetData();
            // Only the deformed positions lie in the scene's frame; base positions are already in
            // the object's own frame and must not be transformed. With an identity transform the
            // multiplication is skipped as well.
            const bool toObject = deformed && !mesh->ForwardIsIdentity;
            const float* m = mesh->Inverse.m;
            // From here each block starts with "ok &&", so after one failed write no later block
            // is formatted and the commit at the end is refused.
            ok = ok && WriteObjLines(file, vertexCount, 40, [&](int64_t begin, int64_t end, ObjText& text) {
                     for (int64_t v = begin; v < end; ++v) {
                         float x = positions[3 * v], y = positions[3 * v + 1], z = positions[3 * v + 2];
                         if (toObject) {
                             // The point is a row vector, so the translation sits in m[12] to
                             // m[14]: if the inverse only moves by -5 along x, an x of 7 becomes
                             // 2. The results go to separate variables because all three sums need
                             // the old x, y and z.
                             const float ox = x * m[0] + y * m[4] + z * m[8] + m[12];
                             const float oy = x * m[1] + y * m[5] + z * m[9] + m[13];
                             const float oz = x * m[2] + y * m[6] + z * m[10] + m[14];
                             x = ox, y = oy, z = oz;
                         }
                         // Reserves three numbers of the largest size plus the prefix, spaces and
                         // newline. The 40 bytes per line given to WriteObjLines are only an
                         // estimate; this request is what keeps the writes in bounds.
                         char* p = text.Room(3 * ObjNumberRoom + 8);
                         *p++ = 'v';
                         for (const float value : {x, y, z}) {
                             *p++ = ' ';
                             p = ObjFixed(p, value, 8);
                         }
                         *p++ = '\n';
                         text.Commit(p);
                     }
                 });

            // Normals as stored; a vertex the normals do not reach yet gets a zero one.
            KVX_VertexMap3D& normalMap = mesh->GetVertexNormals();
            normalMap.PopFromVirtualMemory();
            const float* normals = normalMap.GetData();
            // A null pointer counts as no normals, so that it is never indexed.
            const int64_t normalCount = normals ? int64_t(normalMap.GetCount()) : 0;
            // One normal line is written for each vertex, even when the mesh has fewer normals.
            // The faces below use the vertex number as normal number too, and leaving lines out
            // would shift or break those references.
            ok = ok && WriteObjLines(file, vertexCount, 40, [&](int64_t begin, int64_t end, ObjText& text) {
                     for (int64_t v = begin; v < end; ++v) {
                         const float zero[3] = {0.0f, 0.0f, 0.0f};
                         const float* n = v < normalCount ? normals + 3 * v : zero;
                         char* p = text.Room(3 * ObjNumberRoom + 8);
                         *p++ = 'v';
                         *p++ = 'n';
                         for (int i = 0; i < 3; ++i) {
                             *p++ = ' ';
                             p = ObjFixed(p, n[i], 8);
                         }
                         *p++ = '\n';
                         text.Commit(p);
                     }
                 });

            if (!verticesOnly) {
                KVX_VertexMap2D& uvMap = mesh->GetTextureCoordinates();
                uvMap.PopFromVirtualMemory();
                const float* uvs = uvMap.GetData();
                // Without coordinate data the count is 0. That writes no "vt" lines and also makes
                // the faces leave out their texture index, so the two always agree.
                const int32_t uvCount = uvs ? mesh->GetTVCount() : 0;
                ok = ok && WriteObjLines(file, uvCount, 28, [&](int64_t begin, int64_t end, ObjText& text) {
                         for (int64_t t = begin; t < end; ++t) {
                             char* p = text.Room(2 * ObjNumberRoom + 8);
                             *p++ = 'v';
                             *p++ = 't';
                             for (int i = 0; i < 2; ++i) {
                                 *p++ = ' ';
                                 p = ObjFixed(p, uvs[2 * t + i], 8);
                             }
                             *p++ = '\n';
                             text.Commit(p);
                         }
                     });

                // A polygon's "usemtl" and "g" lines depend only on the polygon before it,
                // so every range of polygons is formatted on its own.
                const auto materialNames = ObjListNames<TWEMMaterialList, TWEMMaterial>(mesh->GetMaterialList(), false);
                const auto groupNames = ObjListNames<TWEMGroup2List, TWEMGroup2>(mesh->GetGroupList(), true);
                const bool internalNames = UseInternalNameforGroups;
                // Either option needs the group changes: one writes the name as a comment line,
                // the other as a "g" line, and both may be on together.
                const bool trackGroups = exportGroups || internalNames;
                const TWEMPolygon* polygons = mesh->GetPolygons();
                const TWEMPolyMesh& shape = *mesh;
                ok = ok && WriteObjLines(file, mesh->GetPCount(), 100, [&](int64_t begin, int64_t end, ObjText& text) {
                         for (int64_t p = begin; p < end; ++p) {
                             const TWEMPolygon& polygon = polygons[p];
                             // The previous polygon is read from the mesh and not carried along in
                             // a variable. With materials 2, 2, 5 the lines come before polygons 0
                             // and 2, even if a range happens to start at polygon 1. The -1 before
                             // the first polygon makes its material count as a change.
                             const int lastMaterial = p > 0 ? polygons[p - 1].MaterialIndex : -1;
                             if (polygon.MaterialIndex != lastMaterial) {
                                 if (const auto* name = ObjNameAt(materialNames, polygon.MaterialIndex)) {
                                     text.Append("usemtl ");
                                     text.Append(name->second);
                                     text.Append("\n");
                                 }
                             }
                             // The same comparison as for materials, on the group index. A polygon
                             // whose index has no entry in the group list writes no line.
                             const int lastGroup = p > 0 ? polygons[p - 1].GroupIndex : -1;
                             if (trackGroups && polygon.GroupIndex != lastGroup) {
                                 if (const auto* name = ObjNameAt(groupNames, polygon.GroupIndex)) {
                                     if (internalNames) {
                                         text.Append("#  InternalName: ");
                                         text.Append(name->second);
                                         text.Append("\n");
                                     }
                                     if (exportGroups) {
                                         text.Append("g ");
                                         text.Append(name->second);
                                         text.Append("\n");
                                     }
                                 }
                             }
                             // A corner needs at most a space, two slashes and three numbers of 10
                             // digits, 33 characters, so 40 is enough; the 2 is for the "f" and
                             // the newline. A negative corner count is raised to 0 first, as it
                             // would otherwise become an enormous size.
                             char* out = text.Room(2 + size_t(std::max<int16_t>(polygon.CornerCount, 0)) * 40);
                             *out++ = 'f';
                             for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                                 // With ownCorners the stored vertex is written even in a welded
                                 // mesh; without it, the corners of welded faces share the
                                 // master's number.
                                 const int32_t v = ObjCornerVertex(shape, polygon, c, ownCorners);
                                 if (v < 0 || v >= vertexCount) continue;
                                 const int32_t t = polygon.Corners[c].TVertex;
                                 *out++ = ' ';
                                 // OBJ numbers start at 1 and the mesh's at 0. A corner with
                                 // vertex 4 and texture vertex 6 becomes "5/7/5", and one without
                                 // a usable texture vertex "5//5"; the empty slot keeps the normal
                                 // in third place.
                                 out = ObjInt(out, int64_t(v) + 1);
                                 *out++ = '/';
                                 if (t >= 0 && t < uvCount) out = ObjInt(out, int64_t(t) + 1);
                                 *out++ = '/';
                                 out = ObjInt(out, int64_t(v) + 1);
                             }
                             *out++ = '\n';
                             text.Commit(out);
                         }
                     });
            }
            // Cleared right before the commit, so that a value found after a failed one is not
            // left over from earlier work.
            errno = 0;
            // The commit is tried only if each block was written in full; otherwise the incomplete
            // file never replaces the target.
            written = ok && out.Commit();
        }
    } catch (const std::exception&) {
        written = false; // memory ran out: the old file stays
    }
    if (!written) {
        const std::string warning = platform::WithReplacementRefusal(FillTextSlot(ObjCannotCreateTextID, path), path);
        WEMSystem().ShowWarning("%s", warning.c_str());
    }
    return written;
}

// Exports one object with the manager's current options. False for a missing object or mesh, or
// when the OBJ file could not be written.
bool KVX_IOManager::ExportObjectOBJ(KVX_Object* object, const std::string& path)
{
    KVX_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    if (!mesh) return false;
    // This has to run before WriteOBJFile, which takes the vertex positions straight from the
    // mesh's arrays.
    mesh->CopyWeldedPositions();
    return WriteOBJFile(mesh, path, ExportVerticesOnly, ExportGroups);
}

// ==== group files ====

namespace {

// For every vertex, the polygons that have it as a stored corner, once per corner.
struct ObjVertexPolygons {
    // One entry more than there are vertices: the polygons of vertex v are Polygons[Start[v]] up
    // to, but not including, Polygons[Start[v + 1]]. The extra entry gives the last vertex an end
    // and holds the total.
    std::vector<int32_t> Start;
    std::vector<int32_t> Polygons;

    // Counts the corners of each vertex, sums the counts into start offsets, then files each
    // polygon at its vertices. Triangles (0,1,2) and (2,1,3) give counts 1, 2, 2, 1, so Start is
    // 0, 1, 3, 5, 6 and Polygons is 0, 0, 1, 0, 1, 1. Corners with a vertex out of range are left
    // out.
    void Build(const TWEMPolyMesh& mesh)
    {
        const int32_t vertices = mesh.GetVCount();
        Start.assign(size_t(vertices) + 1, 0);
        const TWEMPolygon* polygons = mesh.GetPolygons();
        for (int32_t p = 0; p < mesh.GetPCount(); ++p)
            for (int32_t c = 0; c < polygons[p].CornerCount; ++c) {
                const int32_t v = polygons[p].Corners[c].Vertex;
                // The count is stored one slot further on, so that the running sum turns slot v
                // into the start of vertex v and slot 0 stays 0.
                if (v >= 0 && v < vertices) ++Start[size_t(v) + 1];
            }
        for (size_t v = 0; v < size_t(vertices); ++v) Start[v + 1] += Start[v];
        Polygons.resize(size_t(Start[size_t(vertices)]));
        // A write position for each vertex, starting at its offset. It is a copy because Start
        // itself must remain unchanged for the lookups.
        std::vector<int32_t> next(Start.begin(), Start.end() - 1);
        for (int32_t p = 0; p < mesh.GetPCount(); ++p)
            for (int32_t c = 0; c < polygons[p].CornerCount; ++c) {
                const int32_t v = polygons[p].Corners[c].Vertex;
                // The range test must match the one in the counting pass; an entry that was filed
                // but not counted would run into the next vertex's part.
                if (v >= 0 && v < vertices) Polygons[size_t(next[size_t(v)]++)] = p;
            }
    }
};

// A group's name as part of a file name: the name up to its first ':', without separators,
// so that a name from a file cannot place the file in another folder.
std::string ObjGroupFilePart(const char* name)
{
    std::string part = ObjGroupName(name);
    for (char& c : part)
        if (IsPathSeparator(c)) c = '_';
    return part;
}

} // namespace

// Writes one shared MTL file, then for each group a file with its vertices and the polygons that
// lie entirely inside it. Vertices and texture vertices are renumbered from 1 in each file. Groups
// are handled independently, so trouble with one does not stop the rest.
bool KVX_IOManager::ExportOBJGroupFiles(KVX_Object* object, const std::string& path)
{
    KVX_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    if (!mesh) return false;

    const std::string base = ObjPathBase(path);
    const std::string mtlPath = base + ".mtl";
    std::string mtlName;
    GetFileNameOfPath(mtlName, mtlPath, false);
    // Group names are not checked here because they appear only in the file names, not in the text
    // of the files.
    if (!ObjNamesFit(*mesh, mtlName, false)) return false;
    if (!WriteMTLFile(mesh, mtlPath))
        WEMSystem().ShowWarning(
            "%s",
            platform::WithReplacementRefusal("Error saving the file MTL file '" + mtlPath + "'", mtlPath).c_str());

    const int32_t vertexCount = mesh->GetVCount();
    const int32_t uvCount = mesh->GetTVCount();
    mesh->GetBasePositions().PopFromVirtualMemory();
    const float* basePositions = mesh->GetBasePositions().GetData();
    const float* deformed = ObjDeformedPositions(*mesh);
    const float* positions = deformed ? deformed : basePositions;
    mesh->GetTextureCoordinates().PopFromVirtualMemory();
    const float* uvs = mesh->GetTextureCoordinates().GetData();
    // The tolerance grows with the mesh, so rounding noise does not count as a change: for a Size
    // of 200 it is 0.0002.
    const float tolerance = mesh->Size * 1e-6f;
    const TWEMPolygon* polygons = mesh->GetPolygons();
    const auto materialNames = ObjListNames<TWEMMaterialList, TWEMMaterial>(mesh->GetMaterialList(), false);

    // Built once for all groups. In a vertices-only export it stays empty, and the loop below
    // leaves before it would read it.
    ObjVertexPolygons users;
    if (!ExportVerticesOnly) users.Build(*mesh);
    // Maps a mesh vertex to its position in the current group's list, with -1 for a vertex outside
    // the group. It serves both as the membership test and as the new numbering.
    std::vector<int32_t> newVertex(size_t(vertexCount), -1);
    // Maps a texture vertex to its number in the current file, or -1 while it has not been
    // written.
    std::vector<int32_t> newUV(size_t(uvCount), -1);
    // The polygons of the group, kept apart from the selection the user sees.
    std::vector<uint8_t> marked(size_t(mesh->GetPCount()), 0);

    std::deque<TWEMGroup2*> groups;
    CollectGroups(mesh->GetGroupList(), groups);
    for (TWEMGroup2* group : groups) {
        // Both maps describe a single group; entries left from the one before would pull in
        // foreign polygons and wrong numbers.
        std::fill(newVertex.begin(), newVertex.end(), -1);
        std::fill(newUV.begin(), newUV.end(), -1);
        bool changed = false;
        bool valid = true;
        const std::vector<int32_t>& list = group->Vertices;
        for (size_t j = 0; j < list.size(); ++j) {
            const int32_t k = list[j];
            if (k < 0 || k >= vertexCount) {
                valid = false;
                continue;
            }
            // The "v" lines follow the order of the list, so position j becomes OBJ number j + 1.
            // If a vertex is listed twice, both lines are written and the later position is used,
            // which keeps the numbering in step.
            newVertex[size_t(k)] = int32_t(j);
            const float* a = basePositions + 3 * size_t(k);
            const float* b = positions + 3 * size_t(k);
            const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            // One vertex moved by more than the tolerance is enough. When there are no deformed
            // positions both pointers are the same, the distance is 0 and the group counts as
            // unchanged.
            if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > tolerance) changed = true;
        }
        // Tested after the whole list has been read, so a group gives one message however many bad
        // indices it has. It gets no file, since the code below indexes the arrays with these
        // values unchecked.
        if (!valid) {
            WEMSystem().ShowError("The group \"%s\" contains an invalid vertex index", group->GetName());
            continue;
        }
        if (ExportChangedGroups && !changed) continue;

        // With the base "out/car" and a group named "wheel:left" the file is "out/car_wheel.OBJ".
        const std::string groupPath = base + "_" + ObjGroupFilePart(group->GetName()) + ".OBJ";
        bool ok = false;
        // Caught for each group separately, so running out of memory costs only this group's file.
        try {
            TWEMAtomicFile out(groupPath);
            if (out.IsOpen()) {
                ObjText text;
                text.Append("mtllib " + mtlName + "\n# Vertex Count " + std::to_string(list.size()) + "\n");
                std::fill(marked.begin(), marked.end(), uint8_t(0));
                for (const int32_t k : list) {
                    char* p = text.Room(3 * ObjNumberRoom + 8);
                    *p++ = 'v';
                    for (int i = 0; i < 3; ++i) {
                        *p++ = ' ';
                        p = ObjFixed(p, positions[3 * size_t(k) + size_t(i)], 8);
                    }
                    *p++ = '\n';
                    text.Commit(p);
                    if (ExportVerticesOnly) continue;
                    // Only polygons touching one of the group's vertices can belong to it, so the
                    // table spares a search through the whole mesh for each group.
                    for (int32_t u = users.Start[size_t(k)]; u < users.Start[size_t(k) + 1]; ++u) {
                        const int32_t p2 = users.Polygons[size_t(u)];
                        // A polygon is met once for each of its corners in the group; the mark
                        // prevents testing it again after it has been accepted.
                        if (marked[size_t(p2)]) continue;
                        const TWEMPolygon& polygon = polygons[p2];
                        // A polygon is taken only when each corner's vertex is in the group. For
                        // the group 3, 7, 9 the triangle (3,7,9) is marked, while (3,7,8) is not,
                        // as its last corner would have no "v" line to refer to.
                        bool all = true;
                        for (int32_t c = 0; c < polygon.CornerCount && all; ++c) {
                            const int32_t v = polygon.Corners[c].Vertex;
                            all = v >= 0 && v < vertexCount && newVertex[size_t(v)] >= 0;
                        }
                        if (all) marked[size_t(p2)] = 1;
                    }
                }
                if (!ExportVerticesOnly) {
                    // Texture vertices are numbered in the order in which the marked polygons
                    // first use them, so the file holds only those it needs, each once.
                    int32_t nextUV = 0;
                    for (int32_t p = 0; p < mesh->GetPCount(); ++p) {
                        if (!marked[size_t(p)]) continue;
                        for (int32_t c = 0; c < polygons[p].CornerCount; ++c) {
                            const int32_t t = polygons[p].Corners[c].TVertex;
                            // Skips a corner without a usable texture vertex and one whose texture
                            // vertex already has its line; the face lines below look the number up
                            // in newUV.
                            if (t < 0 || t >= uvCount || !uvs || newUV[size_t(t)] >= 0) continue;
                            newUV[size_t(t)] = nextUV++;
                            char* line = text.Room(2 * ObjNumberRoom + 8);
                            *line++ = 'v';
                            *line++ = 't';
                            for (int i = 0; i < 2; ++i) {
                                *line++ = ' ';
                                line = ObjFixed(line, uvs[2 * size_t(t) + size_t(i)], 8);
                            }
                            *line++ = '\n';
                            text.Commit(line);
                        }
                    }
                    // Reset for each file, so that each one names its first material itself. A
                    // plain variable is enough here because the polygons are walked in order on
                    // one thread.
                    int lastMaterial = -1;
                    // A second walk over the same polygons, so that all "vt" lines come before the
                    // faces and newUV is complete when they are written.
                    for (int32_t p = 0; p < mesh->GetPCount(); ++p) {
                        if (!marked[size_t(p)]) continue;
                        const TWEMPolygon& polygon = polygons[p];
                        if (polygon.MaterialIndex != lastMaterial) {
                            lastMaterial = polygon.MaterialIndex;
                            if (const auto* name = ObjNameAt(materialNames, lastMaterial)) {
                                text.Append("usemtl ");
                                text.Append(name->second);
                                text.Append("\n");
                            }
                        }
                        // A corner takes at most a space, a slash and two numbers of 10 digits, 22
                        // characters. The count cannot be negative: a marked polygon was found
                        // through one of its corners.
                        char* line = text.Room(3 + size_t(polygon.CornerCount) * 26);
                        *line++ = 'f';
                        *line++ = ' ';
                        for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                            const int32_t v = polygon.Corners[c].Vertex;
                            const int32_t t = polygon.Corners[c].TVertex;
                            *line++ = ' ';
                            // No range test is needed: marking made sure that each corner's vertex
                            // is valid and has a place in the group. Vertex 9 at position 2 of the
                            // list is written as 3, followed by "/1" if its texture vertex came
                            // first; there is no third number, as these files hold no normals.
                            line = ObjInt(line, int64_t(newVertex[size_t(v)]) + 1);
                            if (t >= 0 && t < uvCount && newUV[size_t(t)] >= 0) {
                                *line++ = '/';
                                line = ObjInt(line, int64_t(newUV[size_t(t)]) + 1);
                            }
                        }
                        *line++ = '\n';
                        text.Commit(line);
                    }
                }
                const std::string_view all = text.View();
                // The header line means the text is never empty here. The commit runs only after a
                // complete write.
                ok = std::fwrite(all.data(), 1, all.size(), out.GetFile()) == all.size() && out.Commit();
            }
        } catch (const std::exception&) {
            ok = false;
        }
        if (!ok)
            WEMSystem().ShowError(
                "%s", platform::WithReplacementRefusal("Error creating the file " + groupPath, groupPath).c_str());
    }
    // True says that the export was carried out, not that each file exists: a failed MTL file, a
    // skipped group and a failed group file are reported by message only.
    return true;
}

// ==== command ====

bool KVX_IOManager::ExportOBJWithDialog()
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers) return false;
    // Flag 0 asks for the objects without the highlighted filter used below; the list decides
    // whether there is anything to export and supplies the fallback object.
    std::deque<KVX_Object*> objects;
    managers->ObjectManager->GetObjects(objects, 0);
    if (objects.empty()) {
        WEMSystem().ShowWarningIfNew("%s", UIText(ObjNoObjectsTextID));
        return false;
    }
    std::deque<KVX_Object*> highlighted;
    managers->ObjectManager->GetObjects(highlighted, KVX_ObjectManager::HighlightedObjects);
    // With nothing highlighted the first object is exported, so the loop below has at least one to
    // offer.
    if (highlighted.empty()) highlighted.push_back(objects.front());

    KVX_Application* app = GetApplication();
    std::string scratchFolder;
    // The application's own string is handed to the dialog by reference, so whatever the dialog
    // stores in it lasts beyond this call. Without an application a local string takes its place,
    // shared by the dialogs of this one run.
    std::string& folder = app ? app->ExportPath : scratchFolder;
    bool any = false;
    for (KVX_Object* object : highlighted) {
        std::string path;
        // No path from the dialog skips only this object; the remaining ones are still offered.
        if (!WEMSystem().SaveFileDialog(path, folder, "Object Files", "OBJ", object->GetName(), true)) continue;
        bool written;
        if (ExportGroupsAsSeparateFiles) {
            WEMSystem().ShowStatus("%s", UIText(ObjExportingGroupsTextID));
            written = ExportOBJGroupFiles(object, path);
        } else {
            const std::string status = FillTextSlot(ObjExportingFileTextID, path);
            WEMSystem().ShowStatus("%s", status.c_str());
            written = ExportObjectOBJ(object, path);
        }
        // The command succeeds if at least one object's export did. The export has already run at
        // this point, so the short-circuit cannot skip it.
        any = any || written;
    }
    return any;
}
