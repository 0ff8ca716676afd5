#pragma once
// The base of every mesh: counts, the per-element vertex maps, the visible lists and the
// octree, the mirror maps, the vertex-polygon table, four marking passes and the boxes.
// It stores no polygons: it reads them through its table of virtual operations, which a
// polygon mesh answers from its records and a subdivision level from its faces, so code
// written for one kind of mesh works on every kind.
//
// Map of this file:
//   records        TWEMPolygon, TWEMVertexRecord (corner records in PolygonCornerPool.h)
//   hooks          the view-dependent invalidation the octree code asks for
//   KVX_MeshRoot   non-virtual operations, then the operation table in slot order
//     counts and arrays
//     marking passes
//     vertex-polygon table
//     displacement
//     octree and visible lists
//     welding
//     mirror maps
//     boxes
//     the operation table, in slot order
//     not in the operation table
#include "foundation/BucketTable.h"
#include "foundation/KVX_Thingy.h"
#include "mesh/KVX_VertexMap.h"
#include "mesh/MeshFlags.h"
#include "mesh/PolygonCornerPool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class DisplacementSource;
class KVX_Mesh;
class KVX_Object;
class KVX_Viewport;
class TWEMMaterial;
class TWEMMaterialList;
class TWEMMaterialMapSource;
template <class T>
class TWEMOctreeNode;

// ==== records ====

// One polygon of a polygon mesh. A plain record: arrays of them grow by raw copies, so it
// has no constructor; Init gives a fresh one.
struct TWEMPolygon {
    int16_t MaterialIndex;  // -1 for none
    int16_t GroupIndex;     // -1 for none
    int16_t CornerCount;    // 0 .. PolygonCornerPool::MaxCorners
    // The pool the corner array came from. It can exceed CornerCount once corners were
    // dropped in place, and the block must go back to the pool it came from.
    int16_t AllocatedCorners;
    TWEMPolygonCorner* Corners; // CornerCount entries in winding order, or null
    float Selection;
    uint32_t DisplayGroups;     // bit k: member of display-group slot k + 1

    // Material and group -1, no corners, selection 0, no display groups.
    void Init();
    // A fresh array of n corners, all {-1, -1}, from pool n; the old array goes back to
    // its pool first. n outside 0..999 is refused: false, and the polygon is unchanged.
    bool SetCornerCount(int32_t n);
    // Gives the corner array back to its pool; the polygon keeps no corners.
    void ReleaseCorners();
    // Attributes and corners of other; false (nothing changed) when its count is refused.
    bool CopyFrom(const TWEMPolygon& other);
    // Material, group, selection and display groups only.
    void CopyAttributes(const TWEMPolygon& other);
    // Bytes of the record in the polygon data of the mesh block.
    size_t SerializedSize() const { return 6 + 8 * static_cast<size_t>(CornerCount > 0 ? CornerCount : 0); }
};

static_assert(sizeof(TWEMPolygon) == 24 || sizeof(void*) != 8, "the polygon record keeps its 24 bytes");

struct TWEMVertexRecord {
    int32_t Flags;      // TWEMVertexFlag bits
    int32_t WeldMaster; // the vertex that stands for this one while welded; itself otherwise
};

// Read access to a polygon mesh's records for passes over every corner: the same answers
// as GetPolygonCornerCount, GetPolygonVertex and IsPolygonHidden give for p and c in
// range, without a virtual call each.
struct TWEMPolygonRecordView {
    const TWEMPolygon* Polygons = nullptr;
    int32_t* PolygonFlags = nullptr;   // the owner's passes may set the tag bit through it
    const TWEMVertexRecord* VertexRecords = nullptr;
    int32_t VertexRecordCount = 0;
    bool Welded = false;

    int32_t CornerCount(int32_t p) const { return Polygons[p].Corners ? Polygons[p].CornerCount : 0; }
    int32_t Vertex(int32_t p, int32_t c) const
    {
        const int32_t stored = Polygons[p].Corners[c].Vertex;
        return (Welded && stored >= 0 && stored < VertexRecordCount) ? VertexRecords[stored].WeldMaster : stored;
    }
    bool IsHidden(int32_t p) const { return (PolygonFlags[p] & PolygonHidden) != 0; }
};

// ==== hooks ====

// The application installs the invalidation of its view-dependent managers; octree code
// calls it before a tree is deleted, built or refreshed. Null installs nothing.
using MeshViewInvalidationFn = void (*)();
void SetMeshViewInvalidationHook(MeshViewInvalidationFn hook);
void InvalidateViewDependentManagers();

// ==== KVX_MeshRoot ====

class KVX_MeshRoot : public virtual KVX_Thingy, public virtual TWEMThingy {
public:
    static constexpr int MarkPassCount = 4;

    KVX_MeshRoot();
    ~KVX_MeshRoot() override;

    // ==== counts and arrays ====
    int32_t GetVCount() const { return static_cast<int32_t>(BasePositions.GetCount()); }
    int32_t GetTVCount() const { return static_cast<int32_t>(TextureCoordinates.GetCount()); }
    int32_t GetPCount() const { return PolygonCount; }
    int32_t GetVNCount() const { return NormalCount; }

    KVX_VertexMap1D& GetSelectionWeights() { return SelectionWeights; }
    KVX_VertexMap3D& GetBasePositions() { return BasePositions; }
    const KVX_VertexMap3D& GetBasePositions() const { return BasePositions; }
    KVX_VertexMap3D& GetWorkingPositions() { return WorkingPositions; }
    const KVX_VertexMap3D& GetWorkingPositions() const { return WorkingPositions; }
    KVX_VertexMap2D& GetTextureCoordinates() { return TextureCoordinates; }
    const KVX_VertexMap2D& GetTextureCoordinates() const { return TextureCoordinates; }
    KVX_VertexMap3D& GetVertexNormals() { return VertexNormals; }
    KVX_VertexMap3D& GetPolygonNormals() { return PolygonNormals; }
    KVX_VertexMap3D& GetDisplacementDirections() { return DisplacementDirections; }
    KVX_VertexMap3D& GetDisplacementOffsets() { return DisplacementOffsets; }
    KVX_VertexMap3D& GetToolDeltas() { return ToolDeltas; }
    KVX_VertexMap3D& GetAllDeformationsMinusCurrent() { return AllDeformationsMinusCurrent; }

    // ==== marking passes (n in 0..3; not for concurrent use) ====
    // Starts a pass: the next stamp, 1 to 255; after 255 both arrays are zeroed and the
    // stamp starts again at 1. The arrays are made on first use and dropped by any change
    // of the vertex or polygon count.
    void BeginMarkPass(int n);
    // Mark and test need BeginMarkPass (n) since the last change of the counts; an index
    // outside the counts or a pass without arrays marks nothing and tests false.
    void MarkVertex(int n, int32_t v);
    void MarkPolygon(int n, int32_t p);
    bool IsVertexMarked(int n, int32_t v) const;
    bool IsPolygonMarked(int n, int32_t p) const;
    // For marks that worker threads set and test while the pass runs (BeginMarkPass stays
    // on one thread with no workers about): the stamp is stored with release, so a thread
    // that sees it with the acquire test also sees what was written before the mark.
    void MarkVertexRelease(int n, int32_t v)
    {
        if (n < 0 || n >= MarkPassCount || v < 0 || static_cast<size_t>(v) >= VertexMarkCount[n]) return;
        std::atomic_ref<unsigned char>(VertexMarks[n][v]).store(static_cast<unsigned char>(MarkStamps[n]),
                                                               std::memory_order_release);
    }
    bool IsVertexMarkedAcquire(int n, int32_t v) const
    {
        if (n < 0 || n >= MarkPassCount || v < 0 || static_cast<size_t>(v) >= VertexMarkCount[n]) return false;
        // The stamp read before the mark: reads after an acquire load cannot be merged with it.
        const int32_t stamp = MarkStamps[n];
        return stamp != 0 &&
               std::atomic_ref<unsigned char>(VertexMarks[n][v]).load(std::memory_order_acquire) == static_cast<unsigned char>(stamp);
    }
    int32_t GetMarkStamp(int n) const { return (n >= 0 && n < MarkPassCount) ? MarkStamps[n] : 0; }
    // Pass n's vertex marks for a loop over many vertices, under the rules of the two
    // calls above (acquire to test, release to mark): a vertex v < Count is marked when
    // Marks[v] equals Stamp. Count 0 (and no marks) before the pass has a stamp.
    struct VertexMarkView {
        unsigned char* Marks = nullptr;
        size_t Count = 0;
        unsigned char Stamp = 0;
    };
    VertexMarkView GetVertexMarkView(int n) const
    {
        if (n < 0 || n >= MarkPassCount || MarkStamps[n] == 0 || !VertexMarks[n]) return {};
        return {VertexMarks[n], VertexMarkCount[n], static_cast<unsigned char>(MarkStamps[n])};
    }
    // The same view of pass n's polygon marks (a polygon p < Count is marked when Marks[p]
    // equals Stamp), for passes on the GUI thread.
    VertexMarkView GetPolygonMarkView(int n) const
    {
        if (n < 0 || n >= MarkPassCount || MarkStamps[n] == 0 || !PolygonMarks[n]) return {};
        return {PolygonMarks[n], PolygonMarkCount[n], static_cast<unsigned char>(MarkStamps[n])};
    }

    // ==== vertex-polygon table ====
    // For every vertex, the polygons that have it as a corner, ascending, a polygon once
    // per corner that uses the vertex. Corners whose vertex lies outside the vertex count
    // are left out.
    void BuildVertexPolygonTable();
    // The table is freed by the idle cleanup; a reader builds it first, outside its
    // parallel loops, when the vertex count changed or it is gone.
    void EnsureVertexPolygonTable();
    // Frees the table unless a thread holds it; false when it stays.
    bool FreeVertexPolygonTable();
    bool IsVertexPolygonTableHeld() const { return VertexPolygonHolds->load(std::memory_order_acquire) > 0; }
    const TWEMBucketTable& GetVertexPolygonTable() const { return VertexPolygons; }
    // The list of v: count, then that many polygons; null when v has no list.
    const int32_t* GetVertexPolygons(int32_t v) const;

    // The scene mesh this mesh belongs to. The scene mesh's class lies above this folder, so
    // its material list, which GetMaterialCount and GetMaterial answer from, is taken here
    // where the caller knows the class.
    template <class SceneMesh>
    void SetBaseMesh(SceneMesh* mesh)
    {
        BaseMesh = mesh;
        BaseMaterials = mesh ? &mesh->GetMaterialList() : nullptr;
    }

    // ==== displacement ====
    // Where the displacement images of the materials come from; not owned, null for none.
    void SetDisplacementSource(DisplacementSource* source) { Displacement = source; }
    DisplacementSource* GetDisplacementSource() const { return Displacement; }
    bool IsDirtyRegionEmpty() const;

    // ==== octree and visible lists ====
    int32_t GetOctreeDepth() const { return OctreeDepth; }
    // A different depth deletes the tree.
    void SetOctreeDepth(int32_t depth);
    bool HasOctree() const { return Octree != nullptr; }
    TWEMOctreeNode<int>* GetOctree() const { return Octree; }
    void DeleteOctree();
    void DeleteOctreeAndLists();
    // Builds the tree when there is none, then the tight and normal boxes of every node.
    void RecomputeNodeBounds();
    // Every node without children, depth-first in child order (empty leaves included).
    void GetLeafNodes(std::vector<TWEMOctreeNode<int>*>& leaves) const { leaves = Leaves; }
    // The same without a copy, for passes that run at every step of a stroke.
    const std::vector<TWEMOctreeNode<int>*>& GetLeaves() const { return Leaves; }
    // Per polygon, the number of the leaf whose range holds it; -1 outside every leaf.
    // Null without a tree.
    const int32_t* GetPolygonLeafNumbers() const { return PolygonLeafNumbers; }
    // The back-face test of a node: false when every normal in the box [min, max] points
    // away from direction. A box at the origin may face anything.
    static bool NormalBoxMayFace(const float* min, const float* max, const float* direction);
    // Deeper trees are cut to this depth: every level multiplies the nodes by eight.
    static constexpr int32_t MaxOctreeDepth = 6;
    // These first rebuild the visible lists (BuildVisiblePolygons (false)) when they are
    // not valid or stale.
    int32_t GetVisibleVertexCount();
    const int32_t* GetVisibleVertices();
    int32_t GetVisiblePolygonCount();
    const int32_t* GetVisiblePolygons();
    bool AreVisibleListsValid() const { return VisibleListsValid; }

    // ==== welding (MeshWeld.cpp) ====
    // Joins vertices closer than tolerance x the largest extent of the base box into the
    // vertex before them in order of distance from the box's minimum corner, never giving a
    // polygon two corners on one vertex. Reversible: through the weld masters, Welded set.
    // Permanent: the corners are rewritten (an earlier reversible weld first), Welded clear
    // and every vertex its own master. Only polygon meshes store corners to weld; other
    // meshes are left as they are.
    void WeldCoincidentVertices(float tolerance);
    void WeldVertices(float tolerance, bool permanent);

    // ==== mirror maps ====
    // Off: side 0, no active maps. Otherwise flip gives side 1 (B first), no flip side 2
    // (A first); without mirror maps the active pointers stay null.
    void SetSymmetrySide(bool flip, bool off);
    int32_t GetSymmetrySide() const { return SymmetrySide; }
    // Gives the mesh mirror maps in which every element is its own partner, unless it
    // keeps none; the symmetry calculator fills them.
    void CreateMirrorMaps();
    int32_t* GetVertexMirrorMapA() { return VertexMirrorA; }
    int32_t* GetVertexMirrorMapB() { return VertexMirrorB; }
    int32_t* GetPolygonMirrorMapA() { return PolygonMirrorA; }
    int32_t* GetPolygonMirrorMapB() { return PolygonMirrorB; }
    const int32_t* GetActiveVertexMirrorMap1() const { return ActiveVertexMirror1; }
    const int32_t* GetActiveVertexMirrorMap2() const { return ActiveVertexMirror2; }
    const int32_t* GetActivePolygonMirrorMap1() const { return ActivePolygonMirror1; }
    const int32_t* GetActivePolygonMirrorMap2() const { return ActivePolygonMirror2; }

    int32_t SymmetryAxis = 0;        // 0 x, 1 y, 2 z
    float SymmetryOffset = 0.0f;
    float SymmetryPrecision = 0.0f;  // decimal places that decide a vertex's side

    // ==== boxes ====
    float Size = 0.0f;               // diagonal of the base box
    float BaseBoxMin[3] = {}, BaseBoxMax[3] = {};
    float DeformedBoxMin[3] = {}, DeformedBoxMax[3] = {};
    float SceneBoxMin[3] = {}, SceneBoxMax[3] = {};
    float DirtyMin[3] = {}, DirtyMax[3] = {};
    float MaxDisplacement = 0.0f;

    // ==== the operation table, in slot order ====
    virtual void AddDirtyRegion(const float* min, const float* max);                    // 0
    virtual void MarkAllDirty();                                                         // 1
    virtual void UpdateDisplacement();                                                   // 2
    virtual void InvalidateDisplayLists();                                               // 3
    virtual TWEMMaterialMapSource* GetPolygonViewMapSource(KVX_Viewport* viewport, int32_t p); // 4
    virtual TWEMMaterialMapSource* GetPolygonColorMapSource(int32_t p);                  // 5
    virtual void SetNoMirrorMaps(bool flag);                                             // 6
    virtual bool GetNoMirrorMaps() const;                                                // 7
    virtual bool HasMirrorMaps() const;                                                  // 8
    virtual void UpdateMaxDisplacement();                                                // 9
    virtual uint32_t GetPolygonLayerFlags(int32_t p) const;                              // 10
    virtual bool IsPolygonInLayers(int32_t p, uint32_t mask) const;                      // 11
    virtual int32_t GetMaterialCount() const;                                            // 12
    virtual TWEMMaterial* GetMaterial(int32_t i) const;                                  // 13
    virtual float* GetCurrentDeltas();                                                   // 14
    virtual void ComputePolygonNormal(int32_t p);                                        // 15
    virtual void ComputeVertexNormal(int32_t v);                                         // 16
    virtual void ComputePolygonNormals(bool visibleOnly);                                // 17
    virtual void ComputeVertexNormals(bool visibleOnly);                                 // 18
    virtual void RecomputeNormals(bool visibleOnly);                                     // 19
    virtual void UpdateDisplacementDirections();                                         // 20
    virtual KVX_Mesh* GetBaseMesh() const;                                               // 21
    virtual int32_t GetPolygonVertex(int32_t p, int32_t c) const;                        // 22
    virtual int32_t GetPolygonTVertex(int32_t p, int32_t c) const;                       // 23
    virtual int32_t GetPolygonStoredVertex(int32_t p, int32_t c) const;                  // 24
    virtual int32_t GetPolygonMaterialIndex(int32_t p) const;                            // 25
    virtual int32_t GetPolygonCornerCount(int32_t p) const;                              // 26
    virtual bool IsPolygonHidden(int32_t p) const;                                       // 27
    virtual bool IsPolygonLocked(int32_t p) const;                                       // 28
    virtual bool IsPolygonHiddenOrLocked(int32_t p) const;                               // 29
    virtual void TagPolygon(int32_t p);                                                  // 30
    virtual void UntagPolygon(int32_t p);                                                // 31
    virtual bool IsPolygonTagged(int32_t p) const;                                       // 32
    virtual void BuildVisiblePolygons(bool all);                                         // 33
    virtual int32_t GetSourcePolygon(int32_t p) const;                                   // 34
    virtual int32_t GetSelectedVertexCount();                                            // 35
    virtual KVX_Object* GetObject() const;                                               // 36
    virtual float GetPolygonSelection(int32_t p) const;                                  // 37
    virtual float GetVertexSelection(int32_t v) const;                                   // 38
    virtual bool IsRenderDoubleSided() const;                                            // 39
    virtual void UpdateOctree();                                                         // 40
    virtual void BuildOctree();                                                          // 41
    virtual void OrderVisibleListsByOctree();                                            // 42
    virtual void ComputePolygonLeafNumbers();                                            // 43
    virtual void RebuildAfterLoad();                                                     // 44
    // The sizing operations keep the first min(old, n) elements and zero the new ones.
    // A negative n is refused: false, nothing changes.
    virtual bool SetVertexCount(int32_t n);                                              // 45
    virtual bool SetTextureVertexCount(int32_t n);                                       // 46
    virtual bool SetPolygonCount(int32_t n);                                             // 47

    // ==== not in the operation table ====
    // KVX_MeshRoot::ComputeVertexNormal of each listed vertex, without a call each.
    void ComputeVertexNormalsOf(const int32_t* vertices, int32_t count);
    // Fills view and answers true when the mesh keeps its polygons as records and answers
    // the per-polygon operations from them (a polygon mesh); false here.
    virtual bool GetPolygonRecordView(TWEMPolygonRecordView& view) const;

protected:
    // Reads corners through the operation table, for meshes without records.
    struct VirtualCornerReader {
        const KVX_MeshRoot* Mesh;
        int32_t CornerCount(int32_t p) const { return Mesh->GetPolygonCornerCount(p); }
        int32_t Vertex(int32_t p, int32_t c) const { return Mesh->GetPolygonVertex(p, c); }
        bool IsHidden(int32_t p) const { return Mesh->IsPolygonHidden(p); }
    };
    // Calls fn with the records view when the mesh has one, else with a reader through the
    // operation table: the choice is made once per pass, not per corner.
    template <class Fn>
    void WithCornerReader(Fn&& fn) const
    {
        TWEMPolygonRecordView view;
        if (GetPolygonRecordView(view))
            fn(view);
        else
            fn(VirtualCornerReader{this});
    }

    void FreeMarkArrays();
    // Resizes a pair of mirror maps that exist; new entries are their own partners.
    void ResizeMirrorMaps(int32_t*& a, int32_t*& b, int32_t oldCount, int32_t newCount);
    // Frees a pair unless the arrays are borrowed; the pointers become null either way.
    void DropMirrorMaps(int32_t*& a, int32_t*& b);
    void FreeVisibleLists();
    void RebuildLeafList();
    // Deletes the display lists and clears the displacement mark of every node whose cell
    // meets [min, max].
    void InvalidateNodes(const float* min, const float* max);
    // Half the side of the "everything" region; never 0, so that a mesh of zero size
    // still has an empty region distinct from a point.
    float DirtyExtent() const;
    void EmptyDirtyRegion();

    KVX_VertexMap1D SelectionWeights;
    KVX_VertexMap3D BasePositions;
    KVX_VertexMap3D WorkingPositions;
    KVX_VertexMap2D TextureCoordinates;
    KVX_VertexMap3D VertexNormals;
    KVX_VertexMap3D PolygonNormals;
    KVX_VertexMap3D DisplacementDirections;
    KVX_VertexMap3D DisplacementOffsets;
    KVX_VertexMap3D ToolDeltas;
    KVX_VertexMap3D AllDeformationsMinusCurrent;
    int32_t PolygonCount = 0;
    int32_t NormalCount = 0;
    KVX_Mesh* BaseMesh = nullptr;
    const TWEMMaterialList* BaseMaterials = nullptr;
    bool NoMirrorMaps = false;
    int32_t* PolygonLeafNumbers = nullptr;
    bool BorrowedArrays = false;
    int32_t* VertexMirrorA = nullptr;
    int32_t* VertexMirrorB = nullptr;
    int32_t* ActiveVertexMirror1 = nullptr;
    int32_t* ActiveVertexMirror2 = nullptr;
    int32_t* PolygonMirrorA = nullptr;
    int32_t* PolygonMirrorB = nullptr;
    int32_t* ActivePolygonMirror1 = nullptr;
    int32_t* ActivePolygonMirror2 = nullptr;
    int32_t SymmetrySide = 0;
    bool VisibleListsValid = false;
    int32_t VisibleVertexCount = 0;
    int32_t* VisibleVertices = nullptr;
    int32_t VisiblePolygonCount = 0;
    int32_t* VisiblePolygons = nullptr;
    int32_t OctreeDepth = 2;
    TWEMOctreeNode<int>* Octree = nullptr;
    DisplacementSource* Displacement = nullptr;
    std::vector<TWEMOctreeNode<int>*> Leaves;
    TWEMBucketTable VertexPolygons;
    // Shared with the holds, which may outlive the mesh.
    std::shared_ptr<std::atomic<int32_t>> VertexPolygonHolds = std::make_shared<std::atomic<int32_t>>(0);
    friend class KVX_VertexPolygonTableHold;
    int32_t MarkStamps[MarkPassCount] = {};
    unsigned char* VertexMarks[MarkPassCount] = {};
    unsigned char* PolygonMarks[MarkPassCount] = {};
    size_t VertexMarkCount[MarkPassCount] = {};   // bytes in each array
    size_t PolygonMarkCount[MarkPassCount] = {};
};

// Keeps the idle cleanup from freeing a mesh's vertex-polygon table while a thread of its
// own reads it, or a stroke from one dab to the next: taken on the GUI thread, after the
// table is built and before that thread starts; let go on any thread once it has read its
// last list.
class KVX_VertexPolygonTableHold {
public:
    KVX_VertexPolygonTableHold() = default;
    explicit KVX_VertexPolygonTableHold(const KVX_MeshRoot& mesh) : Holds(mesh.VertexPolygonHolds)
    {
        Holds->fetch_add(1, std::memory_order_relaxed);
    }
    KVX_VertexPolygonTableHold(KVX_VertexPolygonTableHold&& other) noexcept = default;
    KVX_VertexPolygonTableHold& operator=(KVX_VertexPolygonTableHold&& other) noexcept
    {
        if (this != &other) {
            Release();
            Holds = std::move(other.Holds);
        }
        return *this;
    }
    ~KVX_VertexPolygonTableHold() { Release(); }
    // Release: the holder's reads of the lists come before the free that sees the count.
    void Release()
    {
        if (Holds) Holds->fetch_sub(1, std::memory_order_release);
        Holds.reset();
    }

private:
    std::shared_ptr<std::atomic<int32_t>> Holds;
};
