#pragma once
// The selection tools' way into one mesh's live selection: its vertex weights, the polygon
// values that follow them in polygon selection mode, and the redraw marks around a changed
// vertex. Bound to a mesh for one operation (a dab, a pick), so that the writes of a
// million vertices read the mesh's arrays once. GUI thread only.
#include "mesh/TWEMOctreeNode.h"

#include <cstdint>
#include <vector>

class KVX_Mesh;
struct TWEMPolygon;
struct TWEMVertexRecord;

class KVX_SelectionWriter {
public:
    // The mesh's arrays, sized to it (its octree built first when it has none); the mode
    // as the application's selection mode says.
    void Bind(KVX_Mesh& mesh);
    void Release() { Mesh = nullptr; }
    KVX_Mesh* GetMesh() const { return Mesh; }
    bool IsPolygonMode() const { return PolygonMode; }

    bool HasVertex(int32_t v) const { return v >= 0 && v < Count; }
    float Weight(int32_t v) const { return HasVertex(v) ? Weights[v] : 0.0f; }
    bool IsUsableVertex(int32_t v) const;
    bool IsUsablePolygon(int32_t p) const;
    // Polygon p's corner c, its weld master while welded; -1 for none.
    int32_t Corner(int32_t p, int32_t c) const;
    int32_t CornerCount(int32_t p) const;
    // The polygons around v (count, then the polygons); null for none.
    const int32_t* Around(int32_t v) const { return HasVertex(v) && VertexPolygons ? VertexPolygons[v] : nullptr; }

    // weight(v) = w; in polygon mode every unhidden, unlocked polygon around v then gets
    // clamp(min(w, value), 0, 1) when lowering, else clamp(max(value, w), 0, 1).
    void Write(int32_t v, float w, bool lowering);
    // The polygons around v that are not hidden get the changed flag, and the octree nodes
    // that hold them (with their ancestors) the redraw mark, their display lists dropped.
    void MarkChanged(int32_t v);
    // The node chain of polygon p: the redraw mark and display lists, as MarkChanged.
    void MarkPolygonNodes(int32_t p);

    float* Weights = nullptr;
    int32_t Count = 0;
    TWEMPolygon* Polygons = nullptr;
    int32_t* PolygonFlags = nullptr;
    int32_t PolygonCount = 0;

private:
    KVX_Mesh* Mesh = nullptr;
    bool PolygonMode = false;
    bool Welded = false;
    TWEMVertexRecord* Records = nullptr;
    int32_t RecordCount = 0;
    int32_t* const* VertexPolygons = nullptr;
    const int32_t* LeafOf = nullptr;
    const std::vector<TWEMOctreeNode<int>*>* Leaves = nullptr;
};
