/*
 * Reduces what a mesh contributes to a picture to one 64-bit word, pushed onto the caller's key.
 * AddMeshDrawingKey feeds arrays, counts, polygon corners, selections and octree nodes through a
 * single KVX_WordHash, whose state depends on the order of the additions, so equal meshes give
 * equal words only while that order stays fixed. Single words go into lane 0 and blocks of 32
 * bytes are spread over the four lanes; Value then folds the lanes and the running length into the
 * result.
 */
#include "Renderer/Renderer4/KVX_SoftwarePictureKey.h"

#include "mesh/KVX_MeshRoot.h"
#include "mesh/TWEMOctreeNode.h"

#include <cstring>

namespace {

constexpr uint64_t PrimeA = 0x9E3779B185EBCA87ull;
constexpr uint64_t PrimeB = 0xC2B2AE3D27D4EB4Full;

// r must lie between 1 and 63: with 0 the right shift would be by 64, which is undefined.
uint64_t Rotate(uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

uint64_t Round(uint64_t lane, uint64_t word)
{
    return Rotate(lane + word * PrimeB, 31) * PrimeA;
}

template <class T>
void AddArray(KVX_WordHash& hash, const T* data, size_t count)
{
    // The count goes in ahead of the data so that the border between neighbouring arrays matters:
    // {1,2},{3} and {1},{2,3} hash differently. An empty or null array still leaves its count.
    hash.Add(count);
    if (data && count) hash.AddBytes(data, count * sizeof(T));
}

void AddFloats(KVX_WordHash& hash, const float* values, int n)
{
    hash.AddBytes(values, sizeof(float) * size_t(n));
}

void AddNode(KVX_WordHash& hash, const TWEMOctreeNode<int>* node)
{
    if (!node) {
        // A missing child leaves a marker, so which of the child slots is empty counts too.
        hash.Add(~uint64_t(0));
        return;
    }
    hash.Add(uint64_t(uint32_t(node->PolygonStart)) << 32 | uint32_t(node->PolygonEnd));
    // Masked to the split bit, so a change in the other flag bits leaves the key alone.
    hash.Add(node->LoadFlags() & OctreeNodeSplit);
    AddFloats(hash, node->TightMin, 3);
    AddFloats(hash, node->TightMax, 3);
    AddFloats(hash, node->NormalMin, 3);
    AddFloats(hash, node->NormalMax, 3);
    if (node->HasChildren())
        for (const TWEMOctreeNode<int>* child : node->Children) AddNode(hash, child);
}

} // namespace

void KVX_WordHash::Add(uint64_t word)
{
    Lanes[0] = Round(Lanes[0], word);
    // Length counts words, not bytes.
    ++Length;
}

void KVX_WordHash::AddBytes(const void* bytes, size_t count)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    uint64_t w[4];
    // 45 bytes go in as one block of 32, one word of 8 and a tail of 5, which raises Length by 4 +
    // 1 + 1 = 6. The copies through memcpy allow data of any alignment.
    for (; count >= sizeof w; p += sizeof w, count -= sizeof w) {
        std::memcpy(w, p, sizeof w);
        for (int k = 0; k < 4; ++k) Lanes[k] = Round(Lanes[k], w[k]);
        Length += 4;
    }
    for (; count >= 8; p += 8, count -= 8) {
        std::memcpy(w, p, 8);
        Add(w[0]);
    }
    if (count) {
        uint64_t tail = 0;
        std::memcpy(&tail, p, count);
        // At most 7 bytes are left, and their number goes into the low byte. Without it the tails
        // {1} and {1,0} would give the same word.
        Add(tail << 8 | count);
    }
}

uint64_t KVX_WordHash::Value() const
{
    uint64_t h = Length * PrimeA;
    // Each lane is folded into the result of the one before, so swapping the contents of two lanes
    // changes the value.
    for (const uint64_t lane : Lanes) h = Round(h ^ Rotate(lane, 27), lane);
    return h ^ (h >> 33);
}

void AddMeshDrawingKey(std::vector<uint64_t>& key, KVX_MeshRoot& mesh, bool tintByPolygon, bool tintByVertex,
                       bool symmetry)
{
    KVX_WordHash hash;
    const auto& positions = mesh.GetWorkingPositions();
    AddArray(hash, positions.GetData(), positions.GetCount() * 3);
    AddArray(hash, mesh.GetVertexNormals().GetData(), mesh.GetVertexNormals().GetCount() * 3);
    AddArray(hash, mesh.GetPolygonNormals().GetData(), mesh.GetPolygonNormals().GetCount() * 3);
    const auto& uv = mesh.GetTextureCoordinates();
    AddArray(hash, uv.GetData(), uv.GetCount() * 2);
    const int32_t listed = mesh.GetVisiblePolygonCount();
    const int32_t* visible = mesh.GetVisiblePolygons();
    // A negative count must not reach size_t, where it would become huge; it is hashed as an empty
    // list.
    AddArray(hash, visible, visible && listed > 0 ? size_t(listed) : 0);
    const int32_t* mirror = symmetry ? mesh.GetActivePolygonMirrorMap1() : nullptr;
    const int32_t polygons = mesh.GetPCount();
    // Both halves pass through uint32_t, since a negative low half would otherwise be
    // sign-extended over the high one.
    hash.Add(uint64_t(uint32_t(polygons)) << 32 | uint32_t(mesh.GetVCount()));
    // A polygon mesh answers from its records, which are hashed as they are: the answers
    // follow from them and the weld.
    TWEMPolygonRecordView records;
    const bool recorded = mesh.GetPolygonRecordView(records) && records.Polygons;
    if (recorded) {
        hash.Add(records.Welded);
        if (records.Welded)
            AddArray(hash, records.VertexRecords, records.VertexRecords ? size_t(records.VertexRecordCount) : 0);
    }
    for (int32_t i = 0; visible && i < listed; ++i) {
        const int32_t p = visible[i];
        // Records are indexed directly, so a listed number out of range gets a marker in its
        // place, and its selection and mirror entry are skipped.
        if (recorded && (p < 0 || p >= polygons)) {
            hash.Add(~uint64_t(0));
            continue;
        }
        if (recorded) {
            const TWEMPolygon& polygon = records.Polygons[p];
            const int32_t corners = polygon.Corners ? polygon.CornerCount : 0;
            hash.Add(uint64_t(uint32_t(corners)) << 32 | uint32_t(polygon.MaterialIndex));
            if (corners > 0) hash.AddBytes(polygon.Corners, sizeof(TWEMPolygonCorner) * size_t(corners));
        } else {
            const int32_t corners = mesh.GetPolygonCornerCount(p);
            hash.Add(uint64_t(uint32_t(corners)) << 32 | uint32_t(mesh.GetPolygonMaterialIndex(p)));
            for (int32_t c = 0; c < corners; ++c)
                hash.Add(uint64_t(uint32_t(mesh.GetPolygonVertex(p, c))) << 32 | uint32_t(mesh.GetPolygonTVertex(p, c)));
        }
        if (tintByPolygon) {
            const float selection = recorded ? records.Polygons[p].Selection : mesh.GetPolygonSelection(p);
            uint32_t bits = 0;
            std::memcpy(&bits, &selection, sizeof bits);
            hash.Add(bits);
        }
        if (mirror && p >= 0 && p < polygons) hash.Add(uint32_t(mirror[p]));
    }
    // Covers every vertex of the mesh, not only those of the listed polygons.
    if (tintByVertex)
        for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
            const float selection = mesh.GetVertexSelection(v);
            uint32_t bits = 0;
            std::memcpy(&bits, &selection, sizeof bits);
            hash.Add(bits);
        }
    AddNode(hash, mesh.GetOctree());
    key.push_back(hash.Value());
}
