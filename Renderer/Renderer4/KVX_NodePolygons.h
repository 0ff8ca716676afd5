#pragma once
// What the draw routines and the overlays read of one octree node: its polygons, in the
// order of the mesh's visible polygon list, and the mesh arrays. The visible lists are made
// current before a render starts, so workers only read them.
#include "mesh/KVX_MeshRoot.h"
#include "mesh/TWEMOctreeNode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

struct KVX_NodePolygons {
    KVX_MeshRoot* Mesh = nullptr;
    const int32_t* Visible = nullptr;
    int32_t Start = 0, End = 0; // [Start, End) of Visible
    const float* Positions = nullptr;
    const float* VertexNormals = nullptr;
    const float* PolygonNormals = nullptr;
    const float* UV = nullptr;
    int32_t UVCount = 0;

    // False when the node has no mesh, no polygons or no positions: nothing to draw.
    bool Load(TWEMOctreeNode<int>* node)
    {
        Mesh = node ? node->Mesh : nullptr;
        if (!Mesh || node->GetPolygonRangeCount() <= 0) return false;
        Visible = Mesh->GetVisiblePolygons();
        Start = std::max(node->PolygonStart, 0);
        End = std::min(node->PolygonEnd, Mesh->GetVisiblePolygonCount());
        Positions = Mesh->GetWorkingPositions().GetData();
        VertexNormals = Mesh->GetVertexNormals().GetData();
        PolygonNormals = Mesh->GetPolygonNormals().GetData();
        UV = Mesh->GetTextureCoordinates().GetData();
        UVCount = UV ? Mesh->GetTVCount() : 0;
        return Visible && Positions && Start < End;
    }
    bool HasUV() const { return UVCount > 0; }
    // A texture vertex outside the list (-1 for none) reads as (0, 0).
    void UVOf(int32_t t, float& u, float& v) const
    {
        u = v = 0.0f;
        if (t >= 0 && t < UVCount) {
            u = UV[2 * size_t(t)];
            v = UV[2 * size_t(t) + 1];
        }
    }
};
