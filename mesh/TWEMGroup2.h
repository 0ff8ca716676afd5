#pragma once
// A polygon group of a mesh and the mesh's list of them. Polygons name their group by its
// position in the list; the group's vertex list is derived from those polygons
// (TWEMPolyMesh::BuildGroupVertexLists).
#include "foundation/KVX_Thingy.h"
#include "mesh/KVX_Group_List_Wrapper.h"

#include <cstdint>
#include <vector>

class TWEMGroup2 : public virtual KVX_Thingy {
public:
    TWEMGroup2() = default;

    // n entries of vertex 0, weight 1 and shared 0; 0 or less leaves no entries.
    void SetVertexCount(int32_t n);
    int32_t GetVertexCount() const { return static_cast<int32_t>(Vertices.size()); }

    // Stored vertex indices (not weld-resolved), ascending.
    std::vector<int32_t> Vertices;
    // One per vertex, all 1.0.
    std::vector<float> Weights;
    // 1 where an earlier group of the mesh already lists the vertex.
    std::vector<uint8_t> Shared;
    // Position in the mesh's group list; -1 until the group is appended there.
    int32_t ListIndex = -1;
};

class TWEMGroup2ListGroup : public KVX_Group_List_Wrapper<TWEMGroup2> {};

// A polygon's group index is a position in this list. Owns its groups.
class TWEMGroup2List : public TWEMGroup2ListGroup {};
