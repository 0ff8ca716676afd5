#pragma once
// Pairs every vertex of one mesh with its mirror partner across the mesh's symmetry plane
// and writes the pairs into the mesh: the positive-side map (A), the negative-side map
// (B), the on-plane flag of every vertex and both polygon maps.
//
// Sides: a coordinate along the axis above the offset is on the positive side (1), below
// it on the negative side (2); 12 is a vertex touched by polygons of both sides, 0 one
// without a decided polygon.
//
// Buckets: one row per vertex along the axis; within a row the vertices are sorted along
// the secondary axis, which stands for the four columns (and is finer than they are). A
// vertex looks for its partner among the rows within two of its mirror image's row and
// the columns within reach of the search pattern, and takes the nearest candidate of
// another side, the lowest index among equals.
//
// One calculation runs on the calculator's thread; its parallel steps use the thread
// pool. The thread reads the mesh (base positions, polygons, border flags and the
// vertex-polygon table, which Setup builds) and writes only the calculator's arrays; the
// mesh must not change until Finish, which writes the maps on the waiting thread.
//
// Map of this file:
//   what Setup decided
//   work arrays, freed by FreeWork
#include "foundation/KVX_Workhorse.h"
#include "mesh/KVX_MeshRoot.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVX_MeshRoot;
class TWEMPolyMesh;
class TWEMThreadCruncher;

// The polygon with the same corners on the other side: each corner's partner through the
// direction's vertex map (positive: A, else B) must be a corner of it, and the other map
// must lead back. A polygon without a mirrored corner, or without such a partner, is its
// own answer. Reads the vertex-polygon table, which must be current.
int32_t FindMirrorPolygon(const KVX_MeshRoot& mesh, int32_t polygon, bool positive);

class KVX_SymmetryCalculator : public KVX_Workhorse {
public:
    static constexpr int32_t Columns = 4;
    // Rows within this many of the mirror image's row are searched.
    static constexpr int32_t RowReach = 2;

    KVX_SymmetryCalculator();
    ~KVX_SymmetryCalculator() override;

    // Setup, then the pairing on the calculator's thread; collect with WaitAndFinish.
    void Start(KVX_MeshRoot* mesh, int32_t axis, int32_t precision);
    // After the thread: with a result, the pairs go into the mesh and the work arrays are
    // freed. False when there is no mesh or the job was stopped.
    bool Finish() override;
    bool IsValid() const { return Valid; }
    void Reset() { Valid = false; }
    void FreeWork();

    // Tests and benchmarks choose the pool of the parallel steps; null is the program's.
    void SetThreadCruncher(TWEMThreadCruncher* pool) { Pool = pool; }

    // ==== what Setup decided (kept after Finish) ====
    KVX_MeshRoot* GetMesh() const { return Mesh; }
    int32_t GetRows() const { return Rows; }
    float GetTolerance() const { return Tolerance; }
    float GetDiagonal() const { return Diagonal; }

private:
    // Everything the thread reads of one used vertex, nearest to the search.
    struct Entry {
        float P[3];     // position relative to the plane, reflected: P[Axis] = -(x - Offset)
        int32_t Vertex;
        // The row while the buckets are filled; once the sides are known, the vertex's
        // side (low byte) and its border flag (BorderTag), so that the search reads
        // what it compares from the entry itself.
        int32_t Row;
    };
    static constexpr int32_t BorderTag = 0x100;

    void Setup(KVX_MeshRoot* mesh, int32_t axis, int32_t precision);
    static void Routine(KVX_Workhorse* self);
    TWEMThreadCruncher& GetPool() const;
    // Row of a coordinate along the axis, relative to the plane; clamped in floating point
    // first, so no value reaches the integer conversion out of range.
    int32_t RowOf(double relative) const;
    int32_t ColumnOf(float secondary) const;
    void FillBuckets();
    void ComputeSides();
    void MatchVertices();
    void MatchVertex(const Entry& self);
    // The average of the corners of the polygons around v, relative to the plane.
    void NeighbourhoodCentre(int32_t v, float out[3]) const;
    void StorePairs();

    KVX_MeshRoot* Mesh = nullptr;         // not owned
    const TWEMPolyMesh* PolyMesh = nullptr; // the same mesh when it keeps polygon records
    KVX_VertexPolygonTableHold TableHold;   // from Setup to the end of the routine
    TWEMThreadCruncher* Pool = nullptr;
    bool Done = false;
    int32_t Rows = 0;
    int32_t Axis = 0;
    int32_t SecondaryAxis = 1;
    float Offset = 0.0f;
    float Min[3] = {}, Max[3] = {};       // along Axis relative to Offset
    float Diagonal = 0.0f;
    float Tolerance = 0.0f;
    double RowScale = 0.0;                // (Rows - 1) / extent along Axis
    double ColumnScale = 0.0;             // (Columns - 1) / extent along SecondaryAxis
    int32_t ColumnReach = Columns - 1;
    const float* Positions = nullptr;     // the mesh's base positions (not owned)
    int32_t VertexCount = 0;
    int32_t PolygonCount = 0;
    bool Valid = false;

    // ==== work arrays, freed by FreeWork ====
    // Filled completely before they are read, so they are never cleared first.
    std::unique_ptr<int32_t[]> RowStart;  // Rows + 1 offsets into Entries
    std::unique_ptr<Entry[]> Entries;     // used vertices with finite positions, by row
    int32_t EntryCount = 0;
    std::vector<int32_t> PositivePartner;
    std::vector<int32_t> NegativePartner;
    std::vector<uint8_t> Sides;
    std::vector<uint8_t> Borders;         // 1 for a vertex on an open border
    std::vector<uint8_t> Usable;          // 1 for a used vertex with a finite position
    std::vector<uint8_t> CentreFlags;
    std::vector<uint8_t> PolygonSides;
};
