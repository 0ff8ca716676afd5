#pragma once
// A node of a mesh's vertex octree. A node owns its eight children (all or none) and
// deletes them with itself; flags are TWEMOctreeNodeFlag bits.
#include "mesh/MeshFlags.h"

#include <cstdint>

class KVX_MeshRoot;

template <class T>
class TWEMOctreeNode {
public:
    TWEMOctreeNode() = default;
    TWEMOctreeNode(const TWEMOctreeNode&) = delete;
    TWEMOctreeNode& operator=(const TWEMOctreeNode&) = delete;
    virtual ~TWEMOctreeNode()
    {
        for (TWEMOctreeNode*& child : Children) {
            delete child;
            child = nullptr;
        }
    }

    bool IsSplit() const { return (Flags & OctreeNodeSplit) != 0; }

    uint32_t Flags = 0;
    int32_t Depth = 0;                 // 0 for the root
    TWEMOctreeNode* Parent = nullptr;  // null for the root
    TWEMOctreeNode* Children[8] = {};
    KVX_MeshRoot* Mesh = nullptr;
};
