#pragma once
// The polygon mesh: polygon records with pooled corner arrays, per-vertex weld records and
// per-polygon flag words on top of the mesh root. A mesh is created empty, sized by
// Create, filled by an importer or the mesh block reader, and made consistent by
// RebuildAfterLoad; edits of its polygons end with RebuildTopology.
//
// Everything here runs on the GUI thread; worker threads only read the records while the
// mesh does not change.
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

class TWEMPolyMesh : public KVX_MeshRoot {
public:
    TWEMPolyMesh();
    ~TWEMPolyMesh() override;

    // ---- records (p, v below the counts) ----
    TWEMPolygon* GetPolygons() { return Polygons; }
    const TWEMPolygon* GetPolygons() const { return Polygons; }
    TWEMPolygon& GetPolygon(int32_t p) { return Polygons[p]; }
    const TWEMPolygon& GetPolygon(int32_t p) const { return Polygons[p]; }
    TWEMVertexRecord* GetVertexRecords() { return VertexRecords; }
    const TWEMVertexRecord* GetVertexRecords() const { return VertexRecords; }
    int32_t* GetPolygonFlags() { return PolygonFlags; }
    const int32_t* GetPolygonFlags() const { return PolygonFlags; }
    bool IsWelded() const { return Welded != 0; }
    void SetWelded(bool welded) { Welded = welded ? 1 : 0; }

    std::string MaterialLibraryName;

    // ---- lists (WEMPolyMesh2_Lists.cpp); the mesh owns them and their members ----
    // Polygons name their material and group by position in the first two.
    TWEMMaterialList& GetMaterialList() const { return *Materials; }
    TWEMGroup2List& GetGroupList() const { return *Groups; }
    TWEMGroupList& GetImportedParts() const { return *ImportedParts; }
    TWEMMaterialMapList& GetMaterialMaps() const { return *MaterialMaps; }
    // Position of the first material of that name, ignoring case; -1 when none.
    int32_t FindMaterialIndex(std::string_view name) const;

    // ---- bulk copies: false, with nothing copied, when n differs from the mesh's count ----
    void ResetWorkingVertices();
    bool CopyWorkingPositionsTo(float* buffer, int32_t n) const;
    bool SetBasePositions(const float* data, int32_t n);
    bool SetTextureVertices(const float* data, int32_t n);
    void CopyBaseMapToWorkingMap();

    // ---- derived data ----
    // Frees the visible lists and the edges and deletes the octree.
    void ReleaseDerivedData();
    // Frees the texture-vertex polygon table; its users rebuild it before each use.
    void ReleaseTopologyCaches();
    // Repairs what an importer may leave behind: non-finite coordinates become 0 (that
    // component only), corners whose vertex lies outside the mesh are dropped, and texture
    // indices outside the mesh become 0 (or -1 in a mesh without texture vertices).
    void SanitizeGeometry();
    const TWEMBucketTable& GetTextureVertexPolygonTable() const { return TextureVertexPolygons; }

    // ---- topology, placement and list steps of the rebuilds ----
    void BuildTextureVertexPolygons();
    void UpdateVertexEdgeFlags();
    void BuildEdges();
    void UpdateBounds();
    // Each group's vertex list from the polygons of the group, and of the groups whose
    // several-word names name it as a whole word; groups with such names keep their lists.
    // Leaves vertex flag VertexSelected set exactly on the vertices some group lists.
    void BuildGroupVertexLists();
    void MakeImportedPartNamesUnique();

    // ---- operation table: overrides ----
    uint32_t GetPolygonLayerFlags(int32_t p) const override;
    bool IsPolygonInLayers(int32_t p, uint32_t mask) const override;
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
    float GetPolygonSelection(int32_t p) const override;
    float GetVertexSelection(int32_t v) const override;
    void UpdateOctree() override;
    void RebuildAfterLoad() override;
    bool SetVertexCount(int32_t n) override;
    bool SetTextureVertexCount(int32_t n) override;
    bool SetPolygonCount(int32_t n) override;

    // ---- operation table: added here, in slot order ----
    virtual void CopyWeldedPositions();                           // 48
    virtual void CopyWeldedVertexFlags();                         // 49
    virtual void Unweld();                                        // 50
    virtual void ApplyWeldToCorners();                            // 51
    // Sizes the mesh to V vertices, T texture vertices and P polygons and records VN as
    // the normal count (an "Error..." box when it differs from V; the mesh is made all the
    // same). A negative count is refused: false, nothing changes.
    virtual bool Create(int32_t v, int32_t t, int32_t vn, int32_t p); // 52
    virtual void MaterialsLoaded(WEMList<KVX_Thingy*>* members);  // 53
    virtual void PrepareSelectionLists();                         // 54
    virtual void RebuildTopology();                               // 55

private:
    // Makes the weld records follow the vertex count; new vertices are their own masters.
    void ResizeVertexRecords(int32_t n);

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
};

// Frees a MemAlloc block and nulls the pointer; null is allowed.
void FreeAndNull(void*& block);
// Moves what follows the last '/' to the front of text, in place; a backslash is not a
// separator here. Null and texts without '/' stay as they are.
void StripPathToFileName(char* text);
