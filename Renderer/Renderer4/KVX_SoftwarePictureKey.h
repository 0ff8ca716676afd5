#pragma once
// What a software picture of the map channels is drawn from beside the view and the options
// (KVX_Renderer4::KeptPictureKey): the mesh arrays and the octree the routines and the node
// walk read, and the images the set-up resolved. A render whose key equals the one its
// picture was drawn whole from would draw the same pixels again.
#include <cstddef>
#include <cstdint>
#include <vector>

class KVX_MeshRoot;

// One 64-bit value of bytes and words, in four lanes so that long arrays hash at memory
// speed.
class KVX_WordHash {
public:
    void Add(uint64_t word);
    void AddBytes(const void* bytes, size_t count);
    uint64_t Value() const;

private:
    uint64_t Lanes[4] = {0x9E3779B185EBCA87ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
    uint64_t Length = 0;
};

// The mesh's part: working positions, normals, texture coordinates, the visible polygon list
// and each listed polygon's corners and material, the selection the tint reads (polygons or
// vertices), the mirror map when symmetry darkens a side, and every octree node's boxes,
// range and split.
void AddMeshDrawingKey(std::vector<uint64_t>& key, KVX_MeshRoot& mesh, bool tintByPolygon, bool tintByVertex,
                       bool symmetry);
