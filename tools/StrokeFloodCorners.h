#pragma once
// The corners of a mesh's polygons in one array, polygon after polygon, for a stroke's
// floods: a polygon's corners are read at an offset of one array, not through a pointer
// of its record, and four bytes a corner instead of eight.
#include "foundation/TWEMThingy.h"

#include <cstdint>
#include <vector>

class KVX_Mesh;

class StrokeFloodCorners {
public:
    // Made from the mesh's polygons unless they were made from this mesh already. The
    // corners are taken as they are now: a stroke keeps them while the mesh's polygons
    // and corners cannot change, and drops them at its press. False (nothing kept) for a
    // mesh that keeps no polygon records.
    bool Prepare(const KVX_Mesh& mesh);
    // Forgets the mesh; the arrays keep their memory for the next stroke's mesh.
    void Drop() { Source = nullptr; }
    // Made from mesh as it is now.
    bool IsOf(const KVX_Mesh& mesh) const;

    // Polygon p's corners are Vertices[Starts[p]] .. Vertices[Starts[p + 1] - 1], each the
    // stored vertex (the weld is not applied).
    const int32_t* Starts() const { return StartList.data(); }
    const int32_t* Vertices() const { return VertexList.data(); }
    // The corner count of every polygon when they all have the same one (then polygon p's
    // corners start at p times it, without a read of Starts); 0 otherwise.
    int32_t UniformCornerCount() const { return Uniform; }

private:
    const KVX_Mesh* Source = nullptr;
    uint32_t SourceID = 0;
    int32_t PolygonCount = 0, VertexCount = 0, Uniform = 0;
    std::vector<int32_t> StartList, VertexList;
};
