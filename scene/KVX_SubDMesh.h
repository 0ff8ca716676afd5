#pragma once
// One subdivision level of a scene mesh. Level 0 is the scene mesh cut into faces of three
// or four corners; each further level splits the faces of the level below, all of them or
// only those whose texture edges span a texel of their material's maps. A level is a full
// mesh root with its own vertices, texture coordinates, normals, visible lists and octree;
// what belongs to polygons (materials, hidden and locked state, display groups, map
// sources) it answers from the scene mesh's polygon each face comes from.
//
// Vertex i of a level is vertex i of every higher level: a level starts with copies of all
// vertices and texture vertices of its source under the same indices, and the new edge and
// face points follow.
//
// Map of this file:
//   records       KVX_SubDFace, KVX_SubDFaceUV
//   KVX_SubDMesh
//     building
//     building steps
//     faces and lookups
//     undisplaced positions
//     operation table: overrides
#include "mesh/KVX_MeshRoot.h"

#include <cstddef>
#include <cstdint>

class KVX_Mesh;

// ==== records ====

// Corner vertices of a face of a level and the scene-mesh polygon it comes from. A
// triangle has c3 = c2.
struct KVX_SubDFace {
    int32_t c0, c1, c2, c3;
    int32_t parent;
};

// Texture vertices of a face, corner for corner. A triangle has t3 = t2.
struct KVX_SubDFaceUV {
    int32_t t0, t1, t2, t3;
};

// ==== KVX_SubDMesh ====

class KVX_SubDMesh : public KVX_MeshRoot {
public:
    // The pointer property holding the parent lookup: 4 int32 per vertex, the vertices of
    // the source level the vertex was made from (itself four times for a copied vertex;
    // the edge's two ends and itself twice for an edge point; the face's corners, a
    // triangle's three and itself, for a face point). Owned by the level; none on level 0.
    static constexpr const char* ParentLookupName = "VertexParentLookup";

    // Empty: no faces, counts 0, no octree, arrays owned.
    KVX_SubDMesh();
    // Frees faces, texture corners, tags, the parent lookup and, unless the arrays are
    // borrowed from a higher level, the undisplaced positions; then the root's destructor.
    ~KVX_SubDMesh() override;
    KVX_SubDMesh(const KVX_SubDMesh&) = delete;
    KVX_SubDMesh& operator=(const KVX_SubDMesh&) = delete;

    // ==== building: a new level calls exactly one of these once ====
    // A level's counts are computed in 64 bits before anything is sized. A level that does
    // not fit (counts past int32, bytes past the address space, or memory that runs out)
    // is refused with a warning: the builder answers false and the caller deletes the
    // level; levels below are not touched.

    // Level 0 from the scene mesh: every polygon of 3 or more corners (only those of the
    // selection when one exists) as a fan of quads around its first corner, with a
    // triangle at the end for an odd corner count.
    bool BuildFromBaseMesh(KVX_Mesh* mesh);
    // The next level: every face of source split, a triangle into three quads, a quad into
    // four.
    bool SubdivideFrom(const KVX_SubDMesh& source);
    // The next level splitting only the edges whose texture span covers a texel of the
    // face's material maps. False, the level left unsized, also when no edge needs
    // splitting or when the level would have more than maxPolygons faces.
    bool SubdivideFromWithLimit(const KVX_SubDMesh& source, int64_t maxPolygons);

    // ==== building steps ====
    // Base mesh, size and boxes from mesh (nothing from null); marks the level all dirty.
    void CopyBaseAttributes(KVX_Mesh* mesh);
    // Counts of source, and the upper bounds a full split of it needs.
    void CountSourceFaces(const KVX_SubDMesh& source);
    // Every vertex's base position becomes the mean of the centroids of its faces (a
    // triangle counting its doubled corner). Working positions are left as they were.
    void SmoothVertices();

    // ==== faces and lookups ====
    int32_t GetLevelNumber() const { return LevelNumber; }
    const KVX_SubDFace* GetFaces() const { return Faces; }
    // Null when the level had no texture vertices when its face count was set.
    const KVX_SubDFaceUV* GetFaceUVs() const { return FaceUVs; }
    // 4 per vertex, or null (level 0, or before a build).
    const int32_t* GetParentLookup() const;

    // ==== undisplaced positions ====
    // The level's positions before displacement, 3 floats per vertex; filled by the level
    // building and read by the displacement refresh. Borrowed from the highest level on
    // lower levels after a build.
    KVX_VertexMap3D& GetUndisplacedPositions() { return UndisplacedPositions; }
    const KVX_VertexMap3D& GetUndisplacedPositions() const { return UndisplacedPositions; }
    // Lower levels use the highest level's per-vertex arrays (their vertices are its first
    // vertices): base, working, normals, displacement directions and undisplaced
    // positions, each over this level's own vertex count. Mirror maps are dropped.
    void BorrowVertexArraysFrom(KVX_SubDMesh& top);
    bool SharesTopLevelArrays() const { return BorrowedArrays; }

    // Per-level counts (diagnostics and tests).
    int32_t GetSplitFaceCount() const { return SplitFaceCount; }
    int64_t GetNewFaceCount() const { return NewFaceCount; }

    // ==== operation table: overrides ====
    TWEMMaterialMapSource* GetPolygonViewMapSource(KVX_Viewport* viewport, int32_t p) override;
    TWEMMaterialMapSource* GetPolygonColorMapSource(int32_t p) override;
    uint32_t GetPolygonLayerFlags(int32_t p) const override;
    bool IsPolygonInLayers(int32_t p, uint32_t mask) const override;
    float* GetCurrentDeltas() override;
    void ComputePolygonNormal(int32_t p) override;
    void RecomputeNormals(bool visibleOnly) override;
    void UpdateDisplacementDirections() override;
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
    int32_t GetSourcePolygon(int32_t p) const override;
    void RebuildAfterLoad() override;
    bool SetPolygonCount(int32_t n) override;

private:
    // The scene mesh's polygon behind face p; -1 for a face out of range or no mesh.
    int32_t ParentOf(int32_t p) const;
    void FreeParentLookup();
    // Takes lookup (a MemAlloc block of 4 x count int32) as the level's parent lookup.
    void StoreParentLookup(int32_t* lookup);
    // Sizes the face arrays, tags and the root's polygon arrays for n faces; zeroFill
    // false leaves new faces, polygon normals and tags unwritten, for a builder that
    // writes them.
    bool SizePolygons(int32_t n, bool zeroFill);
    // Sizes a level split from a source; the new parent lookup, unwritten, or null after
    // the refusal's warning when the level does not fit. Arrays the builder or the rebuild
    // write in full (the source's points copied in by the builder among them, and the
    // selection weights and face tags, which the builder zeroes) are left unwritten.
    int32_t* SizeSplitLevel(int64_t vertices, int64_t textureVertices, int64_t faces);

    KVX_VertexMap3D UndisplacedPositions;
    KVX_SubDFace* Faces = nullptr;
    KVX_SubDFaceUV* FaceUVs = nullptr;
    unsigned char* FaceTags = nullptr;
    int32_t SourceFaceCount = 0;
    int32_t SourceVertexCount = 0;
    int32_t SourceTextureVertexCount = 0;
    int32_t SplitFaceCount = 0;
    int64_t NewFaceCount = 0;
    int32_t Reserved = 0;
    int64_t EdgePointCount = 0;
    int32_t LevelNumber = 0;
};
