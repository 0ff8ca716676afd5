#pragma once
// The corners of a mesh's polygons in one array, polygon after polygon, for a stroke's
// floods: a polygon's corners are read at an offset of one array, not through a pointer
// of its record, and four bytes a corner instead of eight. And each vertex's polygons
// with their corners in one cache line at the vertex's own place (StrokeFloodRun), so that
// a flood expanding a vertex waits on one line it could ask for ahead, not on its polygon
// list and then each polygon's corners.
#include "foundation/TWEMThingy.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVX_Mesh;
class TWEMBucketTable;

// Vertex v's polygons in the order of its polygon list (those that are not the mesh's left
// out), each as p - v, then its corners' stored vertices minus v, 16 bits each. Header:
// bits 0-2 the polygon count, bits 3 + 2i and 4 + 2i polygon i's corner count less 3;
// Long set when they do not fit (then the list and Starts are read).
struct alignas(64) StrokeFloodRun {
    static constexpr uint16_t Long = 0x8000;
    static constexpr int32_t MostPolygons = 6, MostCorners = 6;
    uint16_t Header;
    int16_t Words[31];
};

class StrokeFloodCorners {
public:
    // Made from the mesh's polygons unless they were made from this mesh already. The
    // corners are taken as they are now: a stroke keeps them while the mesh's polygons
    // and corners cannot change, and drops them at its press. False (nothing kept) for a
    // mesh that keeps no polygon records.
    bool Prepare(KVX_Mesh& mesh);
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
    // One a vertex, made when it is first asked for: a stroke pays for the vertices it
    // reaches, not for the mesh. Those not made yet hold anything.
    const StrokeFloodRun* Runs() const { return RunList.get(); }
    const StrokeFloodRun& RunOf(int32_t v) const
    {
        if (!(Made[size_t(v) / 64] & (uint64_t(1) << (v % 64)))) MakeRun(v);
        return RunList[size_t(v)];
    }

private:
    const KVX_Mesh* Source = nullptr;
    uint32_t SourceID = 0;
    int32_t PolygonCount = 0, VertexCount = 0, Uniform = 0;
    std::vector<int32_t> StartList, VertexList;
    std::unique_ptr<StrokeFloodRun[]> RunList;
    int32_t RunCapacity = 0;
    const TWEMBucketTable* Table = nullptr; // the mesh's polygons around each vertex
    mutable std::vector<uint64_t> Made;     // a bit a vertex: its run is made
    // Vertex v's run from its polygon list.
    void MakeRun(int32_t v) const;
};
