#pragma once
// The polygon mesh: polygon records with pooled corner arrays, per-vertex weld records and
// per-polygon flag words on top of the mesh root. A mesh is created empty, sized by
// Create, filled by an importer or the mesh block reader, and made consistent by
// RebuildAfterLoad; edits of its polygons end with RebuildTopology.
//
// Everything here runs on the GUI thread; worker threads only read the records while the
// mesh does not change.
//
// Map of this file:
//   edges
//   TWEMPolyMesh
//     records
//     lists
//     bulk copies
//     derived data
//     topology
//     placement
//     list steps of the rebuilds
//     operation table: overrides
//     operation table      the slots added here, in slot order
#include "foundation/TWEMMatrix4.h"
#include "mesh/KVX_MeshRoot.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

template <class T>
class WEMList;
class TWEMGroup2List;
class TWEMGroupList;
class TWEMMaterialList;
class TWEMMaterialMapList;

// ==== edges ====

// One edge with the texture vertices of both its sides: the first side is the one of the
// first polygon that produced the edge, the other side that of the last polygon whose
// texture coordinates differ there (equal to the first side when there is no seam).
struct TWEMEdge {
    int32_t Low;           // smaller vertex
    int32_t High;          // larger vertex
    int32_t LowT;          // texture vertex at Low on the first side
    int32_t HighT;         // texture vertex at High on the first side
    int32_t OtherLowT;     // the same on the other side
    int32_t OtherHighT;
    int32_t Polygons[4];   // the first four polygons that use the edge; -1 for none
};

struct TWEMEdgeBucketEntry {
    int32_t Key;           // the edge's high vertex
    TWEMEdge Edge;
};

// The edges whose low vertex is the bucket's index, in the order they were found.
struct TWEMEdgeBucket {
    int32_t Count;
    int32_t Capacity;
    TWEMEdgeBucketEntry* Entries;
};

// One bucket per vertex. The entries of all buckets share one block, each bucket owning
// a run of exactly its count; the seam drawing reads the buckets directly.
struct TWEMEdgeBuckets {
    int32_t BucketCount = 0;
    TWEMEdgeBucket* Buckets = nullptr;
    int32_t Total = 0;
    int32_t CursorBucket = 0;
    int32_t CursorEntry = 0;
    TWEMEdgeBucketEntry* Block = nullptr;
    size_t BlockCapacity = 0;   // entries; a rebuild that fits with little to spare reuses it

    // The edge (a, b) in either order; null when the mesh has no such edge.
    const TWEMEdge* Find(int32_t a, int32_t b) const;
};

// The culler's view matrix: the view-projection matrix of the current viewport (16 floats,
// row vectors), which takes scene points to a visible square of -1 to 1 in x and y. The
// GUI thread rewrites it while the culler and the mesh view tests read it on workers, so
// it is reached only through these, under one lock. None set: nothing is outside the view.
// Points the culler at m (the viewport manager passes the current viewport's matrix);
// null clears it.
void SetCurrentViewMatrix(const float* m);
// A copy of the matrix as it was between two writes; false, out untouched, when none is set.
bool CopyCurrentViewMatrix(float out[16]);
// Copies m into target, under the lock, so a copy taken meanwhile never mixes two
// matrices. Every writer of a matrix that may be the culler's goes through it: threads
// keep their copies until a change here or in the pointer tells them to copy again.
void StoreViewMatrix(float* target, const float* m);
// Clears the culler's matrix when it is target, before target's owner goes away.
void ForgetCurrentViewMatrix(const float* target);
// Whether the culler reads target's matrix.
bool IsCurrentViewMatrix(const float* target);

// ==== TWEMPolyMesh ====

class TWEMPolyMesh : public KVX_MeshRoot {
public:
    TWEMPolyMesh();
    ~TWEMPolyMesh() override;

    // ==== records (p, v below the counts) ====
    TWEMPolygon* GetPolygons() { return Polygons; }
    const TWEMPolygon* GetPolygons() const { return Polygons; }
    TWEMPolygon& GetPolygon(int32_t p) { return Polygons[p]; }
    const TWEMPolygon& GetPolygon(int32_t p) const { return Polygons[p]; }
    // Corner c's vertex as GetPolygonVertex gives it, without its checks: for loops over
    // every corner of a polygon in range.
    int32_t CornerVertex(const TWEMPolygon& polygon, int32_t c) const
    {
        const int32_t stored = polygon.Corners[c].Vertex;
        return (Welded && stored >= 0 && stored < VertexRecordCount) ? VertexRecords[stored].WeldMaster : stored;
    }
    TWEMVertexRecord* GetVertexRecords() { return VertexRecords; }
    const TWEMVertexRecord* GetVertexRecords() const { return VertexRecords; }
    int32_t GetVertexRecordCount() const { return VertexRecordCount; }
    int32_t* GetPolygonFlags() { return PolygonFlags; }
    const int32_t* GetPolygonFlags() const { return PolygonFlags; }
    bool IsWelded() const { return Welded != 0; }
    void SetWelded(bool welded) { Welded = welded ? 1 : 0; }

    std::string MaterialLibraryName;

    // ==== lists (WEMPolyMesh2_Lists.cpp); the mesh owns them and their members ====
    // Polygons name their material and group by position in the first two.
    TWEMMaterialList& GetMaterialList() const { return *Materials; }
    TWEMGroup2List& GetGroupList() const { return *Groups; }
    TWEMGroupList& GetImportedParts() const { return *ImportedParts; }
    TWEMMaterialMapList& GetMaterialMaps() const { return *MaterialMaps; }
    // Position of the first material of that name, ignoring case; -1 when none.
    int32_t FindMaterialIndex(std::string_view name) const;

    // ==== bulk copies: false, with nothing copied, when n differs from the mesh's count ====
    void ResetWorkingVertices();
    bool CopyWorkingPositionsTo(float* buffer, int32_t n) const;
    // The polygon and vertex normals that RecomputeNormals (false) would give with these
    // positions (3 floats for each of count vertices) as the working ones, into the two
    // arrays (3 floats per polygon, 3 per vertex); the mesh's own normals stay as they are.
    void ComputeNormalsOf(const float* positions, int32_t count, float* polygonNormals, float* vertexNormals);
    // ComputePolygonNormal of each listed polygon without a virtual call each, for the
    // strokes, which refresh the normals of their region at every step.
    void ComputePolygonNormalsOf(const int32_t* polygons, int32_t count);
    // The same from a copy of the corners in one array: polygon p's stored vertices are
    // cornerVertices[cornerStarts[p]] up to cornerStarts[p + 1], as its records hold them.
    void ComputePolygonNormalsOf(const int32_t* polygons, int32_t count, const int32_t* cornerStarts,
                                 const int32_t* cornerVertices);
    bool SetBasePositions(const float* data, int32_t n);
    bool SetTextureVertices(const float* data, int32_t n);
    void CopyBaseMapToWorkingMap();

    // ==== derived data ====
    // Frees the visible lists and the edges and deletes the octree.
    void ReleaseDerivedData();
    // Frees the texture-vertex polygon table; GetTextureVertexPolygonTable builds it again.
    void ReleaseTopologyCaches();
    // Repairs what an importer may leave behind: non-finite coordinates become 0 (that
    // component only), corners whose vertex lies outside the mesh are dropped, and texture
    // indices outside the mesh become 0 (or -1 in a mesh without texture vertices).
    void SanitizeGeometry();
    // Built first when it is missing or stale (the idle cleanup frees it).
    const TWEMBucketTable& GetTextureVertexPolygonTable();
    bool HasTextureVertexPolygonTable() const { return TextureVertexPolygons.Lists != nullptr; }

    // ==== topology ====
    // Edges of all polygons, bucketed by their low vertex (vertices as GetPolygonVertex
    // gives them); a corner pair of one vertex twice makes no edge.
    void BuildEdges();
    void FreeEdgeBuckets();
    // The rebuilds ask for the edges rather than build them: few users of a mesh read
    // them, and they cost more memory than the polygons. The first reader after a
    // request builds them (the readers below do): on the GUI thread, or before the mesh
    // is handed to workers. A build that finds no memory leaves no edges.
    void InvalidateEdges() { EdgesRequested = true; }
    void EnsureEdges() const
    {
        if (EdgesRequested) const_cast<TWEMPolyMesh*>(this)->BuildRequestedEdges();
    }
    bool AreEdgesRequested() const { return EdgesRequested; }
    const TWEMEdgeBuckets& GetEdgeBuckets() const
    {
        EnsureEdges();
        return EdgeBuckets;
    }
    const TWEMEdge* GetEdges() const
    {
        EnsureEdges();
        return Edges;
    }
    int32_t GetEdgeCount() const
    {
        EnsureEdges();
        return EdgeCount;
    }
    const TWEMEdge* FindEdge(int32_t a, int32_t b) const
    {
        EnsureEdges();
        return EdgeBuckets.Find(a, b);
    }
    // a is one end of edge; (ta, tb) the texture vertices of one side at a and at the other
    // end. Gives the pair of the other side in the same order; when (ta, tb) is not the
    // first side, the first side's pair.
    static void FindEdgeOtherSide(const TWEMEdge& edge, int32_t a, int32_t ta, int32_t tb, int32_t& atA,
                                  int32_t& atOtherEnd);
    // Border (VertexBorder) and seam (VertexSeam) flags of every vertex.
    void UpdateVertexEdgeFlags();
    // For every texture vertex, the polygons that use it, once per corner.
    void BuildTextureVertexPolygons();

    // ==== placement ====
    // The six matrices and both identity bytes from Rotation, Scale, Position and the
    // centre of the base box: the mesh turns about that centre, is scaled about its
    // origin, then moved.
    void UpdateTransform();
    // Base box, size, deformed box, transform and scene box; all zero without vertices.
    void UpdateBounds();
    // The vertex's base position moved onto the active side of the symmetry plane; a
    // vertex outside the mesh gives (0, 0, 0).
    void ClampToSymmetrySide(int32_t v, float* out) const;
    // View tests of the culler's callback: boxMin, boxMax and symmetry are not used here.
    bool IsVertexCulled(int32_t v, int32_t mask, bool checkView, bool useMask, const float* boxMin,
                        const float* boxMax, int32_t symmetry, bool skip) const;
    bool IsPolygonCulled(int32_t p, int32_t mask, bool checkView, bool useMask, const float* boxMin,
                         const float* boxMax, int32_t symmetry, bool skip) const;
    // IsPolygonCulled's view test of polygon p (below the count) on a view matrix the
    // caller copied once (CopyCurrentViewMatrix), for passes over many polygons: the box of
    // its projected corners lies wholly outside -1.01..1.01 in x or y. Corners outside the
    // working positions are passed over; without one, or without a matrix: false.
    bool IsPolygonOffView(int32_t p, const float* view) const
    {
        const TWEMPolygon& polygon = Polygons[p];
        const int32_t n = polygon.Corners ? polygon.CornerCount : 0;
        const float* positions = WorkingPositions.GetData();
        if (n == 0 || !positions || !view) return false;
        const auto count = static_cast<int32_t>(WorkingPositions.GetCount());
        float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
        bool any = false;
        for (int32_t c = 0; c < n; ++c) {
            const int32_t vertex = CornerVertex(polygon, c);
            if (vertex < 0 || vertex >= count) continue;
            const float* s = positions + 3 * static_cast<size_t>(vertex);
            const float x = s[0] * view[0] + s[1] * view[4] + s[2] * view[8] + view[12];
            const float y = s[0] * view[1] + s[1] * view[5] + s[2] * view[9] + view[13];
            if (!any) {
                minX = maxX = x;
                minY = maxY = y;
                any = true;
            } else {
                // As std::min and std::max order them, without their header.
                minX = x < minX ? x : minX;
                maxX = maxX < x ? x : maxX;
                minY = y < minY ? y : minY;
                maxY = maxY < y ? y : maxY;
            }
        }
        return any && (maxX < -1.01f || maxY < -1.01f || minX > 1.01f || minY > 1.01f);
    }
    // Scales the texture vertices (all, or those of tagged polygons) into the unit square
    // with a margin of mu and mv on each side.
    void FitTextureVerticesToUnitSquare(float mu, float mv, bool taggedOnly);

    unsigned char ForwardIsIdentity = 1;
    unsigned char DirectionIsIdentity = 1;
    TWEMMatrix4 Forward;            // mesh frame to scene
    TWEMMatrix4 Rotation;           // "Transform_RotationMatrix"
    TWEMMatrix4 Direction;          // rotation x scale, for directions
    TWEMMatrix4 Inverse;            // scene to mesh frame
    TWEMMatrix4 RotationTranspose;
    TWEMMatrix4 DirectionInverse;   // rotation transpose x inverse scale
    float Scale[3] = {1.0f, 1.0f, 1.0f};    // "Transform_Scale"
    float Position[3] = {0.0f, 0.0f, 0.0f}; // "Transform_Pos"
    // The transform as the object tools' press found it; their drags start from these.
    TWEMMatrix4 TransformStartRotation;
    float TransformStartScale[3] = {1.0f, 1.0f, 1.0f};
    float TransformStartPosition[3] = {0.0f, 0.0f, 0.0f};

    // ==== list steps of the rebuilds ====
    // Each group's vertex list from the polygons of the group, and of the groups whose
    // several-word names name it as a whole word; groups with such names keep their lists.
    // Leaves vertex flag VertexSelected set exactly on the vertices some group lists.
    void BuildGroupVertexLists();
    void MakeImportedPartNamesUnique();

    // ==== operation table: overrides ====
    uint32_t GetPolygonLayerFlags(int32_t p) const override;
    bool IsPolygonInLayers(int32_t p, uint32_t mask) const override;
    // From the mesh's own material list.
    int32_t GetMaterialCount() const override;
    TWEMMaterial* GetMaterial(int32_t i) const override;
    // When Welded, the weld master of the stored vertex.
    int32_t GetPolygonVertex(int32_t p, int32_t c) const override;
    int32_t GetPolygonTVertex(int32_t p, int32_t c) const override;
    int32_t GetPolygonStoredVertex(int32_t p, int32_t c) const override;
    int32_t GetPolygonMaterialIndex(int32_t p) const override;
    int32_t GetPolygonCornerCount(int32_t p) const override;
    bool IsPolygonHidden(int32_t p) const override;
    bool IsPolygonLocked(int32_t p) const override;
    bool IsPolygonHiddenOrLocked(int32_t p) const override;
    void TagPolygon(int32_t p) override;
    void UntagPolygon(int32_t p) override;
    bool IsPolygonTagged(int32_t p) const override;
    void BuildVisiblePolygons(bool all) override;
    // Reads the corners from the records, weld-resolved as GetPolygonVertex answers.
    void ComputePolygonNormal(int32_t p) override;
    float GetPolygonSelection(int32_t p) const override;
    float GetVertexSelection(int32_t v) const override;
    void UpdateOctree() override;
    void RebuildAfterLoad() override;
    bool SetVertexCount(int32_t n) override;
    bool SetTextureVertexCount(int32_t n) override;
    bool SetPolygonCount(int32_t n) override;
    bool GetPolygonRecordView(TWEMPolygonRecordView& view) const override;

    // ==== operation table: added here, in slot order ====
    virtual void CopyWeldedPositions();                           // 48
    virtual void CopyWeldedVertexFlags();                         // 49
    virtual void Unweld();                                        // 50
    virtual void ApplyWeldToCorners();                            // 51
    // Sizes the mesh to V vertices, T texture vertices and P polygons and records VN as
    // the normal count (an "Error..." box when it differs from V; the mesh is made all the
    // same). A negative count is refused: false, nothing changes.
    virtual bool Create(int32_t v, int32_t t, int32_t vn, int32_t p); // 52
    // Called by RebuildAfterLoad with the material list's members; does nothing here.
    virtual void MaterialsLoaded(WEMList<KVX_Thingy*>* members);  // 53
    virtual void PrepareSelectionLists();                         // 54
    virtual void RebuildTopology();                               // 55

private:
    // Makes the weld records follow the vertex count; new vertices, and those whose master
    // was cut off, are their own masters.
    void ResizeVertexRecords(int32_t n);
    void FreeEdgeArray();
    // BuildEdges without its clean-up after a failure.
    void FillEdgeTables();
    void BuildRequestedEdges();
    // The listed polygons' normals, cornersOf(p, count) giving p's corner count and a
    // function of c that reads corner c's stored vertex.
    template <class CornersOf>
    void ComputeListedPolygonNormals(const int32_t* list, int32_t count, CornersOf&& cornersOf);

    TWEMPolygon* Polygons = nullptr;
    TWEMBucketTable TextureVertexPolygons;
    TWEMVertexRecord* VertexRecords = nullptr;
    int32_t VertexRecordCount = 0;
    int32_t* PolygonFlags = nullptr;
    std::unique_ptr<TWEMMaterialMapList> MaterialMaps;
    unsigned char Welded = 0;
    std::unique_ptr<TWEMGroup2List> Groups;
    std::unique_ptr<TWEMMaterialList> Materials;
    std::unique_ptr<TWEMGroupList> ImportedParts;
    TWEMEdgeBuckets EdgeBuckets;
    TWEMEdge* Edges = nullptr;
    int32_t EdgeCount = 0;
    size_t EdgeCapacity = 0;
    bool EdgesRequested = false;
};

// Frees a MemAlloc block and nulls the pointer; null is allowed.
void FreeAndNull(void*& block);
// Moves what follows the last '/' or '\' to the front of text, in place, as every file
// name the program keeps is cut. Null and texts without a separator stay as they are.
void StripPathToFileName(char* text);
