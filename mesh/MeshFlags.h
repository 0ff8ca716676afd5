#pragma once
// Every bit of the mesh model's flag words: the per-vertex flag word of a polygon mesh,
// the per-polygon flag word, and the flags of an octree node. Code tests these names,
// never bare numbers, so that a bit means one thing everywhere.
#include <cstdint>

// Vertex flag word (TWEMVertexRecord::Flags).
enum TWEMVertexFlag : int32_t {
    VertexHidden = 0x1,            // no visible polygon uses the vertex
    VertexSelected = 0x2,          // weight above 0.0001; scratch mark of the group vertex lists
    VertexLocked = 0x4,            // belongs to a locked display group
    VertexBorder = 0x80,           // lies on an open border
    VertexSelectedKept = 0x200,    // weight above 0.0001, kept beside VertexSelected
    VertexOnSymmetryPlane = 0x800,
    VertexStronglySelected = 0x1000, // weight above 0.0499
    VertexSeam = 0x4000,           // its corners use more than one texture vertex
    VertexUVLayoutMark = 0x40000,  // working mark of the automatic UV layout
    VertexHiddenOrLocked = VertexHidden | VertexLocked,
};

// Polygon flag word (TWEMPolyMesh's per-polygon flags).
enum TWEMPolygonFlag : int32_t {
    PolygonHidden = 0x1,
    PolygonTagged = 0x2,             // TagPolygon; also the working mark of several passes
    PolygonLocked = 0x4,
    PolygonPainted = 0x8,            // touched by the touch-up brush since last marked unchanged
    PolygonUVLayoutMark = 0x100,     // working mark of the automatic UV layout
    // The paint stroke's mark, on the same bit as PolygonUVLayoutMark: the layout and a
    // stroke never run at once, so they share it. The stroke's polygon collection clears
    // it on every polygon it takes.
    PolygonStrokeMark = 0x100,
    PolygonInSelection = 0x4000,     // member of the current selection
    PolygonTouchesSelection = 0x8000,
    PolygonStronglySelected = 0x20000,
    PolygonUVChartMember = 0x40000,
    PolygonEdgeBand = 0x10000000,    // border, seam or material border: painted with a band
    PolygonUVOverlap = 0x20000000,   // shares texels with other polygons of the same map
    PolygonHiddenOrLocked = PolygonHidden | PolygonLocked,
};

// Octree node flags (TWEMOctreeNode::Flags). Once the tree is built, render workers and
// the GUI thread change these bits at the same time: through the node's atomic helpers.
enum TWEMOctreeNodeFlag : uint32_t {
    OctreeNodeRenderClaim = 0x1,        // the renderer's claim bit; it claims in its own list, so the bit stays clear
    OctreeNodeSplit = 0x2,              // the node has eight children
    OctreeNodeHoldsSelection = 0x10000, // leaf holds a selected vertex or polygon
    OctreeNodePaintMarkA = 0x40000,     // changed since last drawn; a partial redraw draws only these
    OctreeNodePaintMarkB = 0x80000,
    OctreeNodeDisplacementValid = 0x100000, // displacement of the node's polygons is up to date
    OctreeNodeDeformerMark = 0x200000,      // walked by a deformer's press (cleared after the walk)
};
