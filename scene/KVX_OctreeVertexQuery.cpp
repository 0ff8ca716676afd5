/*
 * Turns a mesh's octree into a flat list of nodes, then steps through the visible vertices those
 * nodes cover. Setup comes first because it resets the mode, threshold and region; the caller then
 * sets those, and First collects the nodes. First and Next both move on through EnterNode, sharing
 * Cursor for the node and Index for the place within its range.
 */
#include "scene/KVX_OctreeVertexQuery.h"

#include "mesh/KVX_MeshRoot.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_Viewport.h"

#include <algorithm>

KVX_OctreeVertexQuery::KVX_OctreeVertexQuery()
{
    Setup(nullptr, nullptr);
}

void KVX_OctreeVertexQuery::Setup(KVX_MeshRoot* mesh, const KVX_Viewport* viewport)
{
    Nodes.clear();
    Cursor = 0;
    CurrentNode = nullptr;
    Index = Count = 0;
    Mesh = mesh;
    Mode = 0;
    if (viewport)
        Matrix = viewport->ModelViewProjection;
    else
        Matrix.SetIdentity();
    // The old bounds stay in RegionMin and RegionMax; this flag makes the next AddRegion overwrite
    // them instead of widening them.
    RegionValid = false;
    TestRegion = false;
    Threshold = 0;
}

void KVX_OctreeVertexQuery::AddRegion(const float* min, const float* max, bool testRegion)
{
    for (int a = 0; a < 3; ++a) {
        RegionMin[a] = RegionValid ? std::min(RegionMin[a], min[a]) : min[a];
        RegionMax[a] = RegionValid ? std::max(RegionMax[a], max[a]) : max[a];
    }
    RegionValid = true;
    if (testRegion) TestRegion = true;
}

void KVX_OctreeVertexQuery::CollectNodes(Node* node)
{
    if (!node) return;
    if (TestRegion) {
        float screenMin[3], screenMax[3];
        TransformBoxBounds(screenMin, screenMax, Matrix, true, node->TightMin, node->TightMax);
        // Only x and y are compared, and touching edges count as meeting: for a region of 10 to
        // 20, a box from 20 is kept and one from 21 is dropped with its whole subtree.
        for (int a = 0; a < 2; ++a)
            if (RegionMin[a] > screenMax[a] || screenMin[a] > RegionMax[a]) return;
    }
    const int32_t p = node->GetPolygonRangeCount();
    const int32_t v = node->GetVertexRangeCount();
    if (Threshold != 0) {
        bool small = false;
        switch (Mode) {
        // Either count is enough: with a threshold of 100, a node of 500 polygons and 80 vertices
        // is taken whole.
        case 0: small = p <= Threshold || v <= Threshold; break;
        case 1: small = v <= Threshold; break;
        case 2: small = p <= Threshold; break;
        default: return;
        }
        if (small) {
            Nodes.push_back(node);
            return;
        }
    }
    if (node->IsSplit()) {
        for (Node* child : node->Children) CollectNodes(child);
        return;
    }
    bool take = false;
    switch (Mode) {
    case 0: take = p > 0 || v > 0; break;
    case 1: take = v > 0; break;
    case 2: take = p > 0; break;
    default:
        // Nothing is ever taken; the walk still opens every node.
        for (Node* child : node->Children) CollectNodes(child);
        return;
    }
    if (take) Nodes.push_back(node);
}

bool KVX_OctreeVertexQuery::EnterNode(int32_t& vertex)
{
    for (; Cursor < Nodes.size(); ++Cursor) {
        Node* node = Nodes[Cursor];
        // A range that reaches past the list (a stale tree) is cut to it.
        const int32_t start = std::max(node->VertexStart, 0);
        const int32_t end = std::min(node->VertexEnd, VisibleVertexCount);
        // Nodes can be collected for their polygons alone, so those without vertices are passed
        // over here.
        if (node->VertexStart < 0 || end <= start) continue;
        CurrentNode = node;
        Count = end - start;
        Index = 0;
        vertex = VisibleVertices[start];
        return true;
    }
    CurrentNode = nullptr;
    return false;
}

bool KVX_OctreeVertexQuery::First(int32_t& vertex)
{
    if (!Mesh) return false;
    if (!Mesh->HasOctree()) Mesh->BuildOctree();
    VisibleVertices = Mesh->GetVisibleVertices();
    VisibleVertexCount = VisibleVertices ? Mesh->GetVisibleVertexCount() : 0;
    CollectNodes(Mesh->GetOctree());
    Cursor = 0;
    return EnterNode(vertex);
}

bool KVX_OctreeVertexQuery::Next(int32_t& vertex)
{
    // Null before First and after the last vertex, so further calls keep answering false.
    if (!CurrentNode) return false;
    if (++Index < Count) {
        vertex = VisibleVertices[std::max(CurrentNode->VertexStart, 0) + Index];
        return true;
    }
    // Without this step EnterNode would enter the finished node again.
    ++Cursor;
    return EnterNode(vertex);
}
