/*
 * Turns a KVX_Mesh into a "mesh" text block and back: small values as keyed lines, large arrays as
 * Base64 blocks of little-endian numbers. Reading is driven key by key, with BlockReading carrying
 * the counts, the data seen so far and the refusal from one key to the next. Order matters:
 * "vcount" and "vtcount" must stand before "pcount", which checks all three and creates the mesh,
 * and the arrays are then measured against that mesh. Indices into the material and group lists
 * are checked once the block has ended. RebuildAfterRead then supplies default list entries and
 * rebuilds what is derived from the data.
 */
#include "scene/KVX_Mesh.h"

// Map of this file:
//   little-endian data  loads and stores of the Base64 payloads
//   where a reader is   position, bytes left, the file's budget, warnings and the refusal
//   writer              SaveToStream_Text
//   reader              LoadFromStream_Text, the key handler, counts, data blocks, polygon
//                       records, list indices
//     keys compared exactly
//     nested blocks, any letter case
//   after reading       RebuildAfterRead, DropViewData

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ErrorReporting.h"
#include "foundation/KeyedText.h"
#include "foundation/MemoryUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_MeshMaterials.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Selection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <sys/types.h>

namespace {

// Text number of the name RebuildAfterRead gives to the group and the material it adds to empty
// lists.
constexpr int MeshBlockDefaultNameText = 1122;
// Create takes int32 counts, so nothing larger may get past ApplyMeshBlockCounts. The bound also
// keeps the byte estimate there far inside int64.
constexpr int64_t MeshBlockMaxCount = std::numeric_limits<int32_t>::max();
// Counts checked against the text a seekable file still holds; a stream that cannot tell
// (a pipe) gets this bound on the text its counts call for instead.
constexpr int64_t MeshBlockUnseekableTextLimit = int64_t(1) << 30;

// ==== little-endian data ====

using MeshBlockBuffer = std::unique_ptr<uint8_t, MemFreeDeleter>;

// Built from single bytes, so neither the host's byte order nor the alignment of p matters: 01 02
// 00 00 gives 513.
uint32_t MeshBlockLoad32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t MeshBlockLoadInt32(const uint8_t* p)
{
    return static_cast<int32_t>(MeshBlockLoad32(p));
}

// The cast restores the sign: FF FF gives -1, the index that stands for no material or no group.
int16_t MeshBlockLoadInt16(const uint8_t* p)
{
    return static_cast<int16_t>(uint16_t(p[0]) | uint16_t(p[1]) << 8);
}

// Returns the place after the bytes written, so that a caller can go through a buffer by assigning
// the result back to its pointer. The caller must have sized the buffer; nothing is checked here.
uint8_t* MeshBlockStore32(uint8_t* p, uint32_t u)
{
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(u >> (8 * k));
    return p + 4;
}

uint8_t* MeshBlockStore16(uint8_t* p, int16_t value)
{
    const auto u = static_cast<uint16_t>(value);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    return p + 2;
}

// One int32 per element of count, written as the block name.
template <class Value>
void WriteMeshBlockInt32s(std::FILE* stream, const char* name, int32_t count, Value value)
{
    // Computed in 64 bits and compared with SIZE_MAX, because a 32-bit size_t could wrap to a
    // small allocation that the loop below would overrun. The count must not be negative;
    // SaveToStream_Text calls this for positive counts.
    const uint64_t bytes = uint64_t(count) * 4;
    if (bytes > SIZE_MAX) throw std::bad_alloc();
    MeshBlockBuffer data(static_cast<uint8_t*>(MemAllocOrThrow(size_t(bytes))));
    uint8_t* p = data.get();
    for (int32_t i = 0; i < count; ++i) p = MeshBlockStore32(p, static_cast<uint32_t>(value(i)));
    WriteBase64Block(stream, data.get(), int64_t(count) * 4, name);
}

// ==== where a reader is ====

int64_t MeshBlockPosition(std::FILE* stream)
{
    return stream ? int64_t(ftello(stream)) : -1;
}

// Where the stream ends, -1 when it cannot tell (a pipe); the position stays.
int64_t MeshBlockStreamEnd(std::FILE* stream)
{
    if (!stream) return -1;
    const off_t here = ftello(stream);
    // Seeking to the end fails on a pipe, and the position has not moved then, so there is nothing
    // to restore.
    if (here < 0 || fseeko(stream, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(stream);
    // Restored before the end is judged, so that a failing ftello still leaves the reader where it
    // was.
    fseeko(stream, here, SEEK_SET);
    return end < 0 ? -1 : int64_t(end);
}

// Gives -1 for "unknown", which callers must tell apart from 0, the end of the file. A position
// beyond the end counts as unknown too.
int64_t MeshBlockBytesLeft(std::FILE* stream)
{
    const int64_t end = MeshBlockStreamEnd(stream);
    const int64_t here = end >= 0 ? int64_t(ftello(stream)) : -1;
    return here < 0 || end < here ? -1 : end - here;
}

// The budget of the file being read on this thread, if any.
thread_local KVX_MeshBlockBudget* ActiveMeshBlockBudget = nullptr;

// Turns a byte position into the file name and line number that warnings and refusals show.
std::string MeshBlockWhere(std::FILE* stream, int64_t position)
{
    return StreamFileName(stream) + ", line " + std::to_string(LineAtPosition(stream, position));
}

void MeshBlockWarn(std::FILE* stream, int64_t position, const std::string& text)
{
    const std::string where = MeshBlockWhere(stream, position);
    WEMSystem().ShowWarning("The mesh block in %s: %s", where.c_str(), text.c_str());
}

// Takes the numbers a vector value gives; one that is not finite keeps the whole vector.
void ReadMeshBlockVector(std::FILE* stream, const char* key, const char* value, float* vector)
{
    // The numbers are parsed aside and checked first, so a bad last number cannot leave the first
    // two already stored. A value with two numbers replaces vector[0] and vector[1] and keeps
    // vector[2].
    float read[3];
    const int count = ParseKeyFloats(value, read, 3);
    for (int i = 0; i < count; ++i) {
        if (std::isfinite(read[i])) continue;
        MeshBlockWarn(stream, MeshBlockPosition(stream),
                      std::string(key) + " keeps its value: \"" + value + "\" is not finite");
        return;
    }
    for (int i = 0; i < count; ++i) vector[i] = read[i];
}

// The data keys, recognised without regard to case.
enum class MeshBlockData {
    None,
    Vertices,
    TextureVertices,
    WeldMap,
    LayerFlags,
    Polygons,
    WidePolygons,
    LiveSelection
};

// Returns None for a key that names no data block, which lets ReadMeshBlockData turn it down
// before touching the stream.
MeshBlockData MeshBlockDataKind(const char* key)
{
    struct Entry {
        const char* Key;
        MeshBlockData Kind;
    };
    // The two layer flag keys share one kind and are decoded alike. The two polygon keys stay
    // apart because their record headers differ in width.
    static constexpr Entry Entries[] = {
        {"vertices", MeshBlockData::Vertices},
        {"tvertices", MeshBlockData::TextureVertices},
        {"weldmap", MeshBlockData::WeldMap},
        {"PolygonLayerFlags", MeshBlockData::LayerFlags},
        {"PolygonLayerFlagsB", MeshBlockData::LayerFlags},
        {"polygons", MeshBlockData::Polygons},
        {"polygons_b", MeshBlockData::WidePolygons},
        {"LiveSelection", MeshBlockData::LiveSelection},
    };
    for (const Entry& entry : Entries)
        if (CompareNoCase(key, entry.Key) == 0) return entry.Kind;
    return MeshBlockData::None;
}

// The layout of one polygon record: its header and where the fields lie in it.
struct MeshBlockRecordLayout {
    // Bytes before the first corner: three int16 fields make 6, three int32 fields make 12.
    size_t Header;
    bool Wide;

    // Field 0 is the material index, 1 the group index and 2 the corner count. The width applies
    // to these three only; corners are pairs of int32 in both layouts.
    int32_t Field(const uint8_t* record, int k) const
    {
        return Wide ? MeshBlockLoadInt32(record + 4 * k) : MeshBlockLoadInt16(record + 2 * k);
    }
};

// Walks the records of polygons data: every count and index is checked before anything
// is taken, so a refused block changes no polygon. Empty when the data holds exactly
// pcount valid records; otherwise why not.
std::string CheckMeshBlockPolygons(const uint8_t* data, uint64_t size, int32_t polygons, int32_t vertices,
                                   int32_t textureVertices, const MeshBlockRecordLayout& layout)
{
    // Offset of the next unread byte. Each advance is preceded by a check that the bytes are
    // there, so at stays within size and size - at cannot wrap below zero.
    uint64_t at = 0;
    for (int32_t p = 0; p < polygons; ++p) {
        if (size - at < layout.Header)
            return "the polygon data ends in the record of polygon " + std::to_string(p) + " of " +
                   std::to_string(polygons);
        const int32_t n = layout.Field(data + at, 2);
        // The lower bound must be tested before n is converted to uint64_t below, where a negative
        // count would become a huge one.
        if (n < 0 || n > PolygonCornerPool::MaxCorners)
            return "polygon " + std::to_string(p) + " has " + std::to_string(n) + " corners, not 0 to " +
                   std::to_string(PolygonCornerPool::MaxCorners);
        at += layout.Header;
        // Compares whole corners left with corners wanted, 8 bytes each. A narrow triangle takes 6
        // + 3 * 8 = 30 bytes; with 23 bytes after its header, 23 / 8 = 2 is less than 3 and the
        // block is refused.
        if ((size - at) / 8 < uint64_t(n))
            return "the polygon data ends in the corners of polygon " + std::to_string(p);
        for (int32_t c = 0; c < n; ++c, at += 8) {
            const int32_t v = MeshBlockLoadInt32(data + at);
            const int32_t t = MeshBlockLoadInt32(data + at + 4);
            // A corner must name an existing vertex; unlike the texture vertex below, it has no
            // value for "none".
            if (v < 0 || v >= vertices)
                return "corner " + std::to_string(c) + " of polygon " + std::to_string(p) + " names vertex " +
                       std::to_string(v) + " of " + std::to_string(vertices);
            // Here -1 is accepted and stands for a corner without a texture vertex.
            if (t < -1 || t >= textureVertices)
                return "corner " + std::to_string(c) + " of polygon " + std::to_string(p) + " names texture vertex " +
                       std::to_string(t) + " of " + std::to_string(textureVertices);
        }
    }
    // Left-over bytes mean that the data and "pcount" disagree, so they refuse the block just as
    // missing bytes do.
    if (at != size)
        return "the polygon data holds " + std::to_string(size - at) + " bytes more than its " +
               std::to_string(polygons) + " polygons";
    return std::string();
}

// A wide index that does not fit the record's int16 must not wrap onto a valid entry.
int16_t MeshBlockListIndex(int32_t index)
{
    // A plain cast would turn 65536 into 0, a valid entry. The value -2 is neither -1 nor an
    // entry, so CheckPolygonListIndices counts it and warns when the list has entries.
    return index < std::numeric_limits<int16_t>::min() || index > std::numeric_limits<int16_t>::max()
               ? int16_t(-2)
               : static_cast<int16_t>(index);
}

} // namespace

// ==== writer ====

bool KVX_Mesh::SaveToStream_Text(std::FILE* stream, bool enabled)
{
    TStartTextFileBlock block("mesh", "", stream, enabled);
    // This flag and the next are written only when they differ from the usual state. A reader that
    // meets no such key leaves its own flag as it is.
    if (ForceColorTextureDisplay) WriteKeyInt(stream, "ForceColorTextureDisplay", 1);
    if (!CanDrawSelection) WriteKeyInt(stream, "CanDrawSelection", 0);
    WriteKeyFloat3(stream, "Transform_Pos", Position[0], Position[1], Position[2]);
    WriteKeyFloat3(stream, "Transform_Scale", Scale[0], Scale[1], Scale[2]);
    WriteKeyMatrix16(stream, "Transform_RotationMatrix", Rotation.m);
    const int32_t v = GetVCount();
    const int32_t p = GetPCount();
    // The reader creates the mesh when it meets "pcount", so both vertex counts must be written
    // before it and every data block after it.
    WriteKeyInt(stream, "vcount", v);
    WriteKeyInt(stream, "vtcount", GetTVCount());
    WriteKeyInt(stream, "pcount", p);
    WriteKeyInt(stream, "SymmetryAxis", SymmetryAxis);
    WriteKeyFloat(stream, "SymmetryOffset", SymmetryOffset);
    WriteKeyInt(stream, "mcount", GetMaterialList().GetCount());
    WriteKeyBool(stream, "MapsEdited", MapsEdited);
    WriteKeyBool(stream, "Welded", IsWelded());

    if (IsWelded() && v > 0) {
        const TWEMVertexRecord* records = GetVertexRecords();
        const int32_t recordCount = GetVertexRecordCount();
        // A vertex without a record is written as its own master, which is also what the reader
        // makes of a master out of range.
        WriteMeshBlockInt32s(stream, "weldmap", v, [&](int32_t i) { return i < recordCount ? records[i].WeldMaster : i; });
    }
    // Empty arrays get no block. The reader matches this: it asks for missing data only where the
    // count is above zero.
    if (v > 0) BasePositions.WriteDataBlock(stream, "vertices");
    if (GetTVCount() > 0) TextureCoordinates.WriteDataBlock(stream, "tvertices");
    if (p > 0) {
        const TWEMPolygon* polygons = GetPolygons();
        uint64_t bytes = 0;
        // Each record is a 6-byte header and 8 bytes a corner: a quad and a triangle take 38 + 30
        // = 68 bytes. A polygon without a corner array counts as having none, whatever its
        // CornerCount says.
        for (int32_t i = 0; i < p; ++i) bytes += 6 + 8 * uint64_t(polygons[i].Corners ? polygons[i].CornerCount : 0);
        if (bytes > SIZE_MAX) throw std::bad_alloc();
        MeshBlockBuffer data(static_cast<uint8_t*>(MemAllocOrThrow(size_t(bytes))));
        uint8_t* out = data.get();
        for (int32_t i = 0; i < p; ++i) {
            const TWEMPolygon& polygon = polygons[i];
            // Must follow the same rule as the size computed above, or the loop would write past
            // the buffer or leave its end unfilled.
            const int16_t n = polygon.Corners ? polygon.CornerCount : int16_t(0);
            out = MeshBlockStore16(out, polygon.MaterialIndex);
            out = MeshBlockStore16(out, polygon.GroupIndex);
            out = MeshBlockStore16(out, n);
            for (int16_t c = 0; c < n; ++c) {
                out = MeshBlockStore32(out, static_cast<uint32_t>(polygon.Corners[c].Vertex));
                out = MeshBlockStore32(out, static_cast<uint32_t>(polygon.Corners[c].TVertex));
            }
        }
        WriteBase64Block(stream, data.get(), int64_t(bytes), "polygons");
        // Frees the polygon bytes before the next array is allocated, so that both need not be
        // held at once.
        data.reset();
        // One 32-bit word a polygon, which the reader stores in DisplayGroups.
        WriteMeshBlockInt32s(stream, "PolygonLayerFlags", p, [&](int32_t i) { return GetPolygonLayerFlags(i); });
    }
    WriteLiveSelection(stream);

    // Polygon records refer to materials by index and the reader adds them in the order it meets
    // them, so these blocks must keep the order of the list. The same holds for the groups below.
    std::deque<TWEMMaterial*> materials;
    CollectMaterials(GetMaterialList(), materials);
    for (const TWEMMaterial* material : materials) {
        // A KVX_Material copy does the writing, and the mesh's own material stays untouched.
        // Reading goes the opposite way, through a KVX_Material into a TWEMMaterial.
        KVX_Material copy;
        copy.CopyFrom(*material);
        copy.SaveToStream_Text(stream, true);
    }
    std::deque<TWEMGroup2*> groups;
    CollectGroups(GetGroupList(), groups);
    for (const TWEMGroup2* group : groups) {
        KVX_Group copy;
        // Only the name of a group is carried over to the file. It is passed through "%s" so that
        // a percent sign in it is not taken for a format.
        copy.TWEMThingy::SetName("%s", group->GetName());
        copy.SaveToStream_Text(stream, true);
    }
    if (MorphTree) MorphTree->SaveToStream_Text(stream, true);
    if (SelectionTree) SelectionTree->SaveToStream_Text(stream, true);
    return true;
}

// ==== reader ====

KVX_MeshBlockBudget::KVX_MeshBlockBudget(std::FILE* stream)
    : Stream(stream), FileBytes(MeshBlockStreamEnd(stream)), Outer(ActiveMeshBlockBudget)
{
    // The budget that was active before stays in Outer, so budgets can nest on one thread. They
    // must end in the reverse order of their creation.
    ActiveMeshBlockBudget = this;
}

KVX_MeshBlockBudget::~KVX_MeshBlockBudget()
{
    ActiveMeshBlockBudget = Outer;
}

bool KVX_Mesh::LoadFromStream_Text(std::FILE* stream)
{
    // A mesh object may be read more than once; counts or a refusal from an earlier block must not
    // carry over into this one.
    BlockReading = MeshBlockReading();
    KVX_Thingy::LoadFromStream_Text(stream);
    if (BlockReading.Refused) return false;
    // A block without counts is an empty mesh, with trees like any other.
    if (!BlockReading.CountsApplied) Create(0, 0, 0, 0);
    // Counts whose data never came would leave a mesh of nothing but zeros, and their
    // memory spent on it.
    const MeshBlockReading& r = BlockReading;
    // Pairs each count with the flag its data block sets. With "vcount" 8 and no accepted
    // "vertices" block, the first entry refuses the whole mesh.
    const struct {
        int32_t Count;
        bool Read;
        const char* Key;
        const char* What;
    } owed[] = {
        {GetVCount(), r.VerticesRead, "vertices", "vertices"},
        {GetTVCount(), r.TextureVerticesRead, "tvertices", "texture vertices"},
        {GetPCount(), r.PolygonsRead, "polygons", "polygons"},
    };
    for (const auto& data : owed) {
        if (data.Count <= 0 || data.Read) continue;
        RefuseMeshBlock(stream, MeshBlockPosition(stream),
                        "it ends without the \"" + std::string(data.Key) + "\" data of its " + std::to_string(data.Count) +
                            " " + data.What);
        return false;
    }
    // Has to wait until here: the writer puts materials and groups after the polygons, so the
    // lengths of the lists are not known while the polygon records are read.
    CheckPolygonListIndices(stream);
    return true;
}

// Records and reports the refusal but does not stop the caller, who must leave its own work by
// itself. LoadFromStream_Text turns the flag into a false result at the end.
void KVX_Mesh::RefuseMeshBlock(std::FILE* stream, int64_t position, const std::string& reason)
{
    if (BlockReading.Refused) return; // the first reason is the one worth telling
    BlockReading.Refused = true;
    const std::string where = MeshBlockWhere(stream, position);
    WEMSystem().ShowError("The mesh block in %s, is refused: %s", where.c_str(), reason.c_str());
}

bool KVX_Mesh::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    // The rest of a refused block is only skipped: nothing more is allocated for it.
    if (BlockReading.Refused) return true;

    // ==== keys compared exactly ====
    if (std::strcmp(key, "SymmetryOffset") == 0) {
        const float offset = ParseKeyFloat(value);
        if (std::isfinite(offset)) SymmetryOffset = offset;
        else MeshBlockWarn(stream, MeshBlockPosition(stream), std::string("SymmetryOffset keeps its value: \"") + value + "\" is not finite");
        return true;
    }
    if (std::strcmp(key, "Transform_Pos") == 0) {
        ReadMeshBlockVector(stream, key, value, Position);
        return true;
    }
    if (std::strcmp(key, "Transform_Scale") == 0) {
        ReadMeshBlockVector(stream, key, value, Scale);
        return true;
    }
    if (std::strcmp(key, "Transform_RotationMatrix") == 0) {
        float m[16];
        // Too few numbers leave the rotation untouched, because the parsing goes into the local m.
        if (ParseKeyFloats(value, m, 16) < 16) return false;
        for (float f : m) {
            if (std::isfinite(f)) continue;
            MeshBlockWarn(stream, MeshBlockPosition(stream), "Transform_RotationMatrix keeps its value: a number is not finite");
            return true;
        }
        // Copied only after all 16 numbers have passed, so the rotation is replaced as a whole or
        // not at all.
        std::memcpy(Rotation.m, m, sizeof m);
        return true;
    }
    if (std::strcmp(key, "vcount") == 0) {
        // Kept in 64 bits and unchecked until "pcount" arrives, so that a number too large for
        // int32 is still seen as such there and not as its wrapped remainder.
        BlockReading.VCount = ParseKeyInt64(value);
        return true;
    }
    if (std::strcmp(key, "vtcount") == 0) {
        BlockReading.TCount = ParseKeyInt64(value);
        return true;
    }
    if (std::strcmp(key, "pcount") == 0) {
        BlockReading.PCount = ParseKeyInt64(value);
        // This key sets off the allocation, using whatever vertex counts have been read by now. A
        // "vcount" that follows it has no effect unless another "pcount" comes.
        ApplyMeshBlockCounts(stream, MeshBlockPosition(stream));
        return true;
    }
    if (std::strcmp(key, "SymmetryAxis") == 0) {
        // An array index of the symmetry code.
        const int64_t axis = ParseKeyInt64(value);
        if (axis < 0 || axis > 2)
            RefuseMeshBlock(stream, MeshBlockPosition(stream), std::string("SymmetryAxis \"") + value + "\" is not 0, 1 or 2");
        else
            SymmetryAxis = static_cast<int32_t>(axis);
        return true;
    }
    // Member pointers let one loop handle the on/off keys that need nothing beyond storing; any
    // number but 0 turns the flag on.
    struct FlagKey {
        const char* Key;
        bool KVX_Mesh::*Flag;
    };
    static constexpr FlagKey Flags[] = {
        {"ForceColorTextureDisplay", &KVX_Mesh::ForceColorTextureDisplay},
        {"CanDrawSelection", &KVX_Mesh::CanDrawSelection},
        {"MapsEdited", &KVX_Mesh::MapsEdited},
    };
    for (const FlagKey& flag : Flags) {
        if (std::strcmp(key, flag.Key) != 0) continue;
        this->*flag.Flag = ParseKeyInt(value) != 0;
        return true;
    }
    if (std::strcmp(key, "Welded") == 0) {
        // The masters come with "weldmap"; until then every vertex stands for itself.
        SetWelded(ParseKeyInt(value) != 0);
        return true;
    }

    // ==== nested blocks, any letter case ====
    if (CompareNoCase(key, "morphs") == 0 || CompareNoCase(key, "selections") == 0) {
        KVX_TreeGroup* tree = CompareNoCase(key, "morphs") == 0 ? static_cast<KVX_TreeGroup*>(MorphTree.get())
                                                                 : static_cast<KVX_TreeGroup*>(SelectionTree.get());
        if (!tree) return true; // before "pcount" there are no trees: the block is skipped
        // Emptied first, so that the block replaces the contents of the tree and a second block of
        // the same name does not add to the first.
        tree->DeleteContents();
        tree->LoadFromStream_Text(stream);
        // A hidden group writes nothing: read as hidden, the whole tree would be lost with
        // the next save.
        tree->SetHidden(false);
        return true;
    }
    if (CompareNoCase(key, "map") == 0) {
        KVX_WorkerManager* managers = GetManagers();
        if (!managers || !managers->MapManager) return true;
        TWEMMaterialMap* map = managers->MapManager->CreateMaterialMap(this, nullptr);
        TWEMMaterialMapSource* source = map ? map->GetSource() : nullptr;
        if (!source) return true;
        source->LoadFromStream_Text(stream);
        MapsReadWithProject = true;
        return true;
    }
    if (CompareNoCase(key, "material") == 0) {
        // The text is read by a KVX_Material, and its contents are then copied into the
        // TWEMMaterial that the list holds.
        KVX_Material read;
        read.LoadFromStream_Text(stream);
        auto material = std::make_unique<TWEMMaterial>();
        material->CopyFrom(read);
        // Ownership passes to the list here; until this line the unique_ptr frees the material if
        // something throws.
        GetMaterialList().AddMember(material.release());
        return true;
    }
    if (CompareNoCase(key, "polygroup") == 0) {
        // Mirrors the writer: only the name is taken from the block, and which polygons belong to
        // the group comes from their GroupIndex.
        KVX_Group read;
        read.LoadFromStream_Text(stream);
        auto group = std::make_unique<TWEMGroup2>();
        group->TWEMThingy::SetName("%s", read.GetName());
        GetGroupList().AddMember(group.release());
        return true;
    }
    ReadMeshBlockData(stream, key);
    return true;
}

// Goes from the cheapest check to the allocation: the range of each count, the bytes that follow,
// the file's budget, then Create. A failure at any step refuses the block and leaves the mesh as
// it was.
void KVX_Mesh::ApplyMeshBlockCounts(std::FILE* stream, int64_t position)
{
    const int64_t v = BlockReading.VCount, t = BlockReading.TCount, p = BlockReading.PCount;
    // The range must be checked before the sum below: with counts up to the int32 maximum it stays
    // under 2 to the power of 37, while unchecked int64 values could overflow.
    for (const auto& [name, count] : {std::pair{"vcount", v}, std::pair{"vtcount", t}, std::pair{"pcount", p}}) {
        if (count >= 0 && count <= MeshBlockMaxCount) continue;
        RefuseMeshBlock(stream, position,
                        std::string(name) + " " + std::to_string(count) + " is not a count from 0 to " +
                            std::to_string(MeshBlockMaxCount));
        return;
    }
    // The block must still hold the data of these counts: 16 characters of Base64 text a
    // vertex, more than 10 a texture vertex, more than 13 a polygon (its record and its
    // display-group word). Counts the file cannot back are refused before anything is
    // allocated for them.
    const int64_t needed = 16 * v + 10 * t + 13 * p;
    const int64_t left = MeshBlockBytesLeft(stream);
    const int64_t room = left >= 0 ? left : MeshBlockUnseekableTextLimit;
    const std::string counts = "vcount " + std::to_string(v) + ", vtcount " + std::to_string(t) + " and pcount " +
                               std::to_string(p) + " need at least " + std::to_string(needed) + " bytes of data";
    if (needed > room) {
        RefuseMeshBlock(stream, position, counts + ", and only " + std::to_string(room) + " follow");
        return;
    }
    // Every block of the file is charged once against the file's bytes: the data of one
    // block cannot back the counts of another.
    KVX_MeshBlockBudget* budget = ActiveMeshBlockBudget;
    // The budget speaks only for the stream it was made with. Where the file size is unknown it is
    // -1, and the fixed limit above is the only bound.
    if (budget && budget->Stream == stream && budget->FileBytes >= 0) {
        // If a file has 1000 bytes and one mesh was charged 600, a second that needs 500 is
        // refused, since only 400 are left.
        if (needed > budget->FileBytes - budget->Charged) {
            RefuseMeshBlock(stream, position,
                            counts + ", and the file's " + std::to_string(budget->FileBytes) +
                                " bytes hold only " + std::to_string(budget->FileBytes - budget->Charged) +
                                " beside the data of its other meshes");
            return;
        }
        // Charged after the checks have passed, so a refused block uses up nothing of what later
        // meshes may claim.
        budget->Charged += needed;
    }
    // A repeated "pcount" comes through the same checks, is charged again and creates the mesh
    // anew.
    Create(int32_t(v), int32_t(t), int32_t(v), int32_t(p));
    BlockReading.CountsApplied = true;
    // Data read before these counts was for others.
    BlockReading.VerticesRead = BlockReading.TextureVerticesRead = BlockReading.PolygonsRead = false;
}

// Finds the kind of the key, decodes its Base64 block and takes the bytes only if their number
// fits the mesh exactly. Vertices, texture vertices and polygons refuse the whole block when they
// do not fit; weld masters, layer flags and the selection are dropped with a warning.
bool KVX_Mesh::ReadMeshBlockData(std::FILE* stream, const char* key)
{
    const MeshBlockData kind = MeshBlockDataKind(key);
    if (kind == MeshBlockData::None) return false;
    // Taken before the block is decoded, so that messages point to where the data begins and not
    // to its end.
    const int64_t position = MeshBlockPosition(stream);
    int64_t byteCount = 0;
    MeshBlockBuffer data(ReadBase64Block(stream, byteCount));
    const uint8_t* bytes = data.get();
    const uint64_t size = uint64_t(byteCount);
    // These are the counts of the mesh as it stands now; data placed before "pcount" is measured
    // against the counts from before it.
    const int32_t v = GetVCount(), t = GetTVCount(), p = GetPCount();
    // In 64 bits: a 32-bit product could wrap onto the length of a short block.
    const auto lengthReason = [&](const char* what, int32_t count, uint64_t elementBytes) {
        return std::string("\"") + key + "\" holds " + std::to_string(size) + " bytes where " + std::to_string(count) +
               " " + what + " need " + std::to_string(uint64_t(count) * elementBytes);
    };

    switch (kind) {
    case MeshBlockData::Vertices:
        // Three 4-byte numbers a vertex: 8 vertices need exactly 96 bytes, and both shorter and
        // longer data refuse the block.
        if (size != uint64_t(v) * 12) RefuseMeshBlock(stream, position, lengthReason("vertices", v, 12));
        else if (v > 0) BasePositions.SetFromBytes(bytes, size_t(v));
        // The handler does not come here once a block is refused, so the flag can only have been
        // set by the check just above.
        BlockReading.VerticesRead = !BlockReading.Refused;
        break;
    case MeshBlockData::TextureVertices:
        if (size != uint64_t(t) * 8) RefuseMeshBlock(stream, position, lengthReason("texture vertices", t, 8));
        else if (t > 0) TextureCoordinates.SetFromBytes(bytes, size_t(t));
        BlockReading.TextureVerticesRead = !BlockReading.Refused;
        break;
    case MeshBlockData::WeldMap: {
        // The record array has its own length, so the second test keeps the loop below from
        // writing past its end.
        if (size != uint64_t(v) * 4 || v > GetVertexRecordCount()) {
            MeshBlockWarn(stream, position, lengthReason("vertices", v, 4) + "; it is ignored");
            break;
        }
        TWEMVertexRecord* records = GetVertexRecords();
        for (int32_t i = 0; i < v; ++i) {
            const int32_t master = MeshBlockLoadInt32(bytes + 4 * size_t(i));
            // A master outside the vertices makes the vertex stand for itself: with 8 vertices, a
            // master of 9 at vertex 3 becomes 3. Later code can therefore use WeldMaster as a
            // vertex index.
            records[i].WeldMaster = master < 0 || master >= v ? i : master;
        }
        break;
    }
    case MeshBlockData::LayerFlags: {
        if (size != uint64_t(p) * 4) {
            MeshBlockWarn(stream, position, lengthReason("polygons", p, 4) + "; it is ignored");
            break;
        }
        TWEMPolygon* polygons = GetPolygons();
        for (int32_t i = 0; i < p; ++i) polygons[i].DisplayGroups = MeshBlockLoad32(bytes + 4 * size_t(i));
        break;
    }
    case MeshBlockData::Polygons:
    case MeshBlockData::WidePolygons: {
        const bool wide = kind == MeshBlockData::WidePolygons;
        const MeshBlockRecordLayout layout{wide ? size_t(12) : size_t(6), wide};
        // The check walks all the records with the same layout, so the loop below can read without
        // testing bounds or indices again.
        const std::string reason = CheckMeshBlockPolygons(bytes, size, p, v, t, layout);
        if (!reason.empty()) {
            RefuseMeshBlock(stream, position, reason);
            break;
        }
        TWEMPolygon* polygons = GetPolygons();
        const uint8_t* at = bytes;
        for (int32_t i = 0; i < p; ++i) {
            TWEMPolygon& polygon = polygons[i];
            // Corners from an earlier polygon block are given back before Init sets the polygon up
            // afresh.
            polygon.ReleaseCorners();
            polygon.Init();
            // The index is only narrowed here; whether the list has such an entry is decided by
            // CheckPolygonListIndices at the end of the block.
            polygon.MaterialIndex = MeshBlockListIndex(layout.Field(at, 0));
            polygon.GroupIndex = MeshBlockListIndex(layout.Field(at, 1));
            const int32_t n = layout.Field(at, 2);
            at += layout.Header;
            // Must come before the corners are filled in, which write straight into the array by
            // index.
            polygon.SetCornerCount(n);
            for (int32_t c = 0; c < n; ++c, at += 8)
                polygon.Corners[c] = {MeshBlockLoadInt32(at), MeshBlockLoadInt32(at + 4)};
        }
        // Not reached after a refusal, so the flag means that every polygon has been filled.
        BlockReading.PolygonsRead = true;
        break;
    }
    case MeshBlockData::LiveSelection: ReadLiveSelection(stream, position, bytes, size); break;
    case MeshBlockData::None:
        break;
    }
    return true;
}

// Written only while something is selected: int32 type (0 vertex weights, 1 polygon
// values, the application's selection mode), int32 count (the vertex or polygon count),
// then count float32 weights.
void KVX_Mesh::WriteLiveSelection(std::FILE* stream)
{
    // One read and not yet applied is still the mesh's: a block reads and writes back alike.
    KVX_Selection copied(0, GetID());
    // The selection still waiting from a read goes first; only without one is the current
    // selection copied.
    KVX_Selection* live = ReadSelection.get();
    if (!live) {
        CopySelectionTo(copied);
        live = &copied;
    }
    // The number of weights, whichever type the selection has: for a polygon selection it counts
    // polygons.
    const int32_t n = live->GetVCount();
    const float* weights = live->GetWeights();
    // One weight above 0 is enough to write the block; zeros, negative values and NaN do not count
    // as selected.
    if (n <= 0 || !weights || std::none_of(weights, weights + n, [](float w) { return w > 0.0f; })) return;
    // The type and the count take 8 bytes and each weight 4, so 100 weights make 408 bytes.
    const uint64_t bytes = 8 + uint64_t(n) * 4;
    if (bytes > SIZE_MAX) throw std::bad_alloc();
    MeshBlockBuffer data(static_cast<uint8_t*>(MemAllocOrThrow(size_t(bytes))));
    uint8_t* out = MeshBlockStore32(data.get(), static_cast<uint32_t>(live->GetSelectionType()));
    out = MeshBlockStore32(out, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        uint32_t bits = 0;
        // Copies the bit pattern, so the float reaches the file exactly and is stored in the same
        // byte order as the integers.
        std::memcpy(&bits, &weights[i], 4);
        out = MeshBlockStore32(out, bits);
    }
    WriteBase64Block(stream, data.get(), int64_t(bytes), "LiveSelection");
}

// Data that does not fit the mesh is left out with a warning: the rest of the project
// stands without it.
void KVX_Mesh::ReadLiveSelection(std::FILE* stream, int64_t position, const uint8_t* bytes, uint64_t size)
{
    // Dropped before anything is checked, so data that is then ignored leaves no selection
    // waiting, not the one of an earlier block.
    ReadSelection.reset();
    // The 8 bytes of type and count must be there before they are loaded below.
    if (size < 8) {
        MeshBlockWarn(stream, position, "\"LiveSelection\" holds " + std::to_string(size) + " bytes; it is ignored");
        return;
    }
    const int32_t type = MeshBlockLoadInt32(bytes), count = MeshBlockLoadInt32(bytes + 4);
    if (type != KVX_Selection::VertexSelection && type != KVX_Selection::PolygonSelection) {
        MeshBlockWarn(stream, position, "\"LiveSelection\" is of type " + std::to_string(type) + "; it is ignored");
        return;
    }
    const int32_t elements = type == KVX_Selection::VertexSelection ? GetVCount() : GetPCount();
    const char* what = type == KVX_Selection::VertexSelection ? "vertices" : "polygons";
    // Both the stated count and the real length must match the mesh: 50 vertices need count 50 and
    // 208 bytes. After this the loop over count stays inside the data.
    if (count != elements || size != 8 + uint64_t(elements) * 4) {
        MeshBlockWarn(stream, position,
                      "\"LiveSelection\" holds " + std::to_string(size) + " bytes for " + std::to_string(count) +
                          " elements where the mesh's " + std::to_string(elements) + " " + what + " need " +
                          std::to_string(8 + uint64_t(elements) * 4) + "; it is ignored");
        return;
    }
    auto selection = std::make_unique<KVX_Selection>(count, GetID());
    selection->SetSelectionType(type);
    float* weights = selection->GetWeights();
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t bits = MeshBlockLoad32(bytes + 8 + 4 * size_t(i));
        float w = 0.0f;
        std::memcpy(&w, &bits, 4);
        // The finite test comes first because clamp would let NaN through. A weight of 1.5 becomes
        // 1, -0.2 becomes 0, and NaN or infinity becomes 0.
        weights[i] = std::isfinite(w) ? std::clamp(w, 0.0f, 1.0f) : 0.0f;
    }
    // Only kept here and not applied to the mesh; WriteLiveSelection uses it if the mesh is saved
    // before that happens.
    ReadSelection = std::move(selection);
}

void KVX_Mesh::CheckPolygonListIndices(std::FILE* stream)
{
    // With an empty list RebuildAfterRead gives every polygon the default entry.
    const int32_t materials = GetMaterialList().GetCount();
    const int32_t groups = GetGroupList().GetCount();
    // Counted rather than reported one by one, so a mesh with thousands of bad indices gives at
    // most two warnings.
    int64_t badMaterials = 0, badGroups = 0;
    TWEMPolygon* polygons = GetPolygons();
    for (int32_t i = 0; i < GetPCount(); ++i) {
        TWEMPolygon& polygon = polygons[i];
        // With 3 materials the indices 0 to 2 stand, -1 is left alone as "none", and 3 or the -2
        // of MeshBlockListIndex is reset to -1.
        if (materials > 0 && polygon.MaterialIndex != -1 && (polygon.MaterialIndex < 0 || polygon.MaterialIndex >= materials)) {
            polygon.MaterialIndex = -1;
            ++badMaterials;
        }
        if (groups > 0 && polygon.GroupIndex != -1 && (polygon.GroupIndex < 0 || polygon.GroupIndex >= groups)) {
            polygon.GroupIndex = -1;
            ++badGroups;
        }
    }
    const int64_t position = MeshBlockPosition(stream);
    if (badMaterials > 0)
        MeshBlockWarn(stream, position,
                      std::to_string(badMaterials) + " polygons name none of its " + std::to_string(materials) +
                          " materials and are left without one");
    if (badGroups > 0)
        MeshBlockWarn(stream, position,
                      std::to_string(badGroups) + " polygons name none of its " + std::to_string(groups) +
                          " polygon groups and are left without one");
}

// ==== after reading ====

void KVX_Mesh::RebuildAfterRead()
{
    // What the materials resolved earlier is cleared first, so that their channels are resolved
    // again from what was just read.
    std::deque<TWEMMaterial*> materials;
    CollectMaterials(GetMaterialList(), materials);
    for (TWEMMaterial* material : materials) {
        material->ClearResolvedChannels();
        material->ResolveChannels();
    }
    const char* defaultName = WEMLanguage().GetText(MeshBlockDefaultNameText);
    TWEMPolygon* polygons = GetPolygons();
    // Polygons may hold any index when the list was empty, since CheckPolygonListIndices passes
    // over that case. Giving each of them 0 makes it point to the one group added here.
    if (GetGroupList().GetCount() == 0) {
        auto group = std::make_unique<TWEMGroup2>();
        group->SetName("%s", defaultName);
        GetGroupList().AddMember(group.release());
        for (int32_t p = 0; p < GetPCount(); ++p) polygons[p].GroupIndex = 0;
    }
    // The same repair for materials, made on its own: a mesh may come with groups and without
    // materials, or the other way round.
    if (GetMaterialList().GetCount() == 0) {
        auto material = std::make_unique<TWEMMaterial>();
        material->SetName("%s", defaultName);
        GetMaterialList().AddMember(material.release());
        for (int32_t p = 0; p < GetPCount(); ++p) polygons[p].MaterialIndex = 0;
    }

    const size_t n = size_t(GetVCount());
    // ToolDeltas needs one entry a vertex. External storage is not the array's own to reallocate,
    // so it can only be resized within its capacity, and a larger mesh is an error.
    if (ToolDeltas.IsExternal()) {
        if (ToolDeltas.GetExternalCapacity() < n)
            ThrowError("%s", "Cannot grow and external array to be larger than the original");
        ToolDeltas.Resize(n);
    } else if (ToolDeltas.GetCount() != n) {
        // Own storage is reallocated only when the vertex count has changed.
        ToolDeltas.Reallocate(n);
    }

    TWEMPolyMesh::RebuildAfterLoad();
    // The polygons of each texture vertex: built by their first reader.
    ReleaseTopologyCaches();
    RefreshMaterialMaps();
    // Needs the group list and the GroupIndex of the polygons as settled above, so it must stay
    // after the default group is added.
    BuildGroupVertexLists();
}

// The octree is deleted at once, while the visible lists are only marked as no longer valid.
void KVX_Mesh::DropViewData()
{
    DeleteOctree();
    VisibleListsValid = false;
}
