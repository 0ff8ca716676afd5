#pragma once
// Hands out, one at a time, the vertices of one mesh that can lie under a region of a
// viewport: the octree nodes whose projected boxes meet the region are collected once,
// then their ranges of the visible vertex list are walked in node order. A query belongs
// to the thread that made it; the mesh's octree must not be rebuilt while it is in use.
#include "foundation/TWEMMatrix4.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class KVX_MeshRoot;
class KVX_Viewport;
template <class T>
class TWEMOctreeNode;

class KVX_OctreeVertexQuery {
public:
    using Node = TWEMOctreeNode<int>;

    KVX_OctreeVertexQuery();

    // Empties the node list; mode, threshold and region start over. The matrix is the
    // viewport's view-projection matrix, or the identity without a viewport.
    void Setup(KVX_MeshRoot* mesh, const KVX_Viewport* viewport);
    // The first region sets the bounds, later ones widen them. testRegion switches the
    // node test on (it stays on until the next Setup).
    void AddRegion(const float* min, const float* max, bool testRegion);
    // Collects the nodes (appending to what an earlier First collected) and gives the
    // first vertex; false when no collected node holds a vertex.
    bool First(int32_t& vertex);
    bool Next(int32_t& vertex);

    // Which nodes are taken: 0 those with polygons or vertices, 1 with vertices, 2 with
    // polygons; any other mode takes none. A non-zero threshold stops the descent at the
    // first node whose count (per mode) is at most the threshold.
    int32_t Mode = 0;
    int32_t Threshold = 0;

private:
    void CollectNodes(Node* node);
    // From Cursor on, the first node with vertices: Count and Index set, true; else false.
    bool EnterNode(int32_t& vertex);

    std::vector<Node*> Nodes;
    size_t Cursor = 0;
    Node* CurrentNode = nullptr;
    int32_t Index = 0;
    int32_t Count = 0;
    KVX_MeshRoot* Mesh = nullptr;
    TWEMMatrix4 Matrix;
    bool RegionValid = false;
    bool TestRegion = false;
    float RegionMin[3] = {};
    float RegionMax[3] = {};
    // The visible vertex list as First found it.
    const int32_t* VisibleVertices = nullptr;
    int32_t VisibleVertexCount = 0;
};
