#pragma once
// The mesh of one scene object: a polygon mesh plus what it needs in a scene: the link to
// its object, its morph targets and stored selections in two trees, the current morph, the
// selected-element lists, the subdivision settings and the culler's visibility cache.
//
// Map of this file:
//   KVX_PointSelect      a weight the selection brush collects during a stroke
//   KVX_Mesh
//     trees and lists
//     culling
//     morphs
//     morph use and the deformation cache
//     selections
//     live selection
//     project block
//     materials and their maps
//     display group colour
//     texture vertices
//     automatic UV layout
//     subdivision levels
//     texture-vertex renumbering
//     subdivision level refresh
//     operation table: overrides
//     UV overlap marks
//     members
//     deformation cache
//   KVX_MeshBlockBudget  the byte budget of the mesh blocks of one file
//   typed collections    morphs, selections, materials and groups out of a list
//   lookups              GetMorphByID, GetMaterialMapByID
#include "mesh/WEMPolyMesh2.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class KVX_AutoMapNode;
class KVX_Layer;
class KVX_Morph;
class KVX_MorphTreeGroup;
class KVX_Object;
class KVX_Selection;
class KVX_SelectionTreeGroup;
class KVX_SubDMesh;
class KVX_TreeGroup;
class KVX_Viewport;
class TWEMGroup2;
class TWEMMaterial;
class TWEMMaterialMap;
template <class T>
class TWEMOctreeNode;
template <class T>
class WEMList;

// ==== KVX_PointSelect ====

struct KVX_PointSelect {
    int Vertex;
    float Weight;
};

// ==== KVX_Mesh ====

class KVX_Mesh : public TWEMPolyMesh {
public:
    // An empty mesh without trees; its base mesh is itself.
    explicit KVX_Mesh(KVX_Object* owner = nullptr);
    // Levels, cache, both trees with every member, the lists, then the polygon mesh.
    ~KVX_Mesh() override;

    // ==== trees and lists ====
    // Null until Create.
    KVX_MorphTreeGroup* GetMorphTree() const { return MorphTree.get(); }
    KVX_SelectionTreeGroup* GetSelectionTree() const { return SelectionTree.get(); }
    // Every morph (selection) of the tree, group by group in pre-order; each one's group
    // path becomes the names of the groups from the root down, each followed by ':'. The
    // caller deletes the list, not its members.
    WEMList<KVX_Morph*>* CreateMorphList();
    WEMList<KVX_Selection*>* CreateSelectionList();
    // Every morph of the morph tree in tree order.
    void CollectMorphs(std::deque<KVX_Morph*>& out) const;
    // The morphs of any tree whose Selected flag is set, in tree order.
    static void CollectSelectedMorphs(KVX_TreeGroup* root, std::deque<KVX_Morph*>& out);
    // Moves the hidden child groups of root behind the others, keeping both orders.
    static void SinkHiddenGroups(KVX_TreeGroup* root);

    // ==== culling ====
    // Whether the octree node can be skipped for the viewport: outside its view volume
    // (view), facing away (facing) or off the rectangle [rmin, rmax] in projected
    // coordinates (rect). mirror widens the boxes to both sides of the symmetry plane.
    bool IsOctreeNodeCulled(const KVX_Viewport& viewport, const TWEMOctreeNode<int>& node, bool view, bool facing,
                            bool rect, const float* rmin, const float* rmax, bool mirror) const;
    // One float per vertex for the culler, sized by Create and SetVertexCount.
    float* GetVertexVisibilityCache() { return VisibilityCache.empty() ? nullptr : VisibilityCache.data(); }

    // ==== morphs (their use and the deformation cache build on these) ====
    // The current morph; a stale id reads as none and is cleared.
    KVX_Morph* GetCurrentMorph();
    // The morph leaves the deformation cache and becomes current; the old one joins it.
    void SetCurrentMorph(KVX_Morph* morph);
    // The current morph (its Current flag set), or any morph with a strength: these stay
    // in memory, the others are parked after each use.
    bool IsMorphInUse(KVX_Morph* morph);
    // Takes or gives back one morph's share of the deformation cache while it is valid;
    // the current morph is never in it.
    void SubtractMorphFrom_AllDeformationsMinusCurrent(KVX_Morph* morph);
    void AddMorphTo_AllDeformationsMinusCurrent(KVX_Morph* morph);
    // Base vertex += strength x offset for every offset of the morph (records naming a
    // vertex outside the mesh are passed over), and the same share leaves the deformation
    // cache while it is valid, in one walk: the shape shown stays the same. The morph must
    // have the mesh's vertex count and be pinned; its offsets and strength stay.
    void MoveMorphShareIntoBase(KVX_Morph* morph);
    // Every welded vertex takes its weld master's offset, selection weight and flags; a
    // morph of another count is first resized to the mesh. Nothing on an unwelded mesh.
    virtual void ApplyWeldMapToMorph(KVX_Morph* morph);                      // 56

    // The editable morphs as channels of a figure file's tree (written with the figure export).
    void WriteMorphsToCR2(class TWEMCR2TreeNode* tree);

    // ==== morph use and the deformation cache (KVX_MeshMorphs.cpp) ====
    void BeginUsingMorph(KVX_Morph* morph);
    // Parks the morph unless it is in use.
    void EndUsingMorph(KVX_Morph* morph);
    // A morph of the mesh's vertex count and id, joined to group when one is given.
    KVX_Morph* CreateMorph(KVX_TreeGroup* group);
    // Moves the morph's share of the cache from the old strength to the new one and leaves
    // the morph at the new strength; nothing for the current morph or a stale cache.
    void ChangeMorphStrength_AllDeformationsMinusCurrent(KVX_Morph* morph, float oldStrength, float newStrength);
    // Working positions = base + cache + current morph x strength for the visible vertices
    // (others keep their base positions), rebuilding the cache when stale; transform moves
    // them into the scene.
    void UpdateDeformedVertices(bool transform);
    void InvalidateDeformationCache();
    // The working positions taken from the mesh's own frame into the scene (Forward).
    void TransformWorkingPositions();
    // Every welded vertex of a map of the vertex count takes its weld master's value.
    void CopyWeldedValues(KVX_VertexMap3D& map);
    // Copies the side that the mirror map (B or A) pairs onto the other, by the partner's
    // selection weight; vertices on the plane lose their axis component. count bounds the
    // vertices the values have.
    void MirrorVertexMap(float* values, int32_t count, bool useB);
    void MirrorMorph(KVX_Morph* morph, bool useB);
    // Exchanges the morph's offsets across the plane, each side mirrored.
    void SwapMorphSides(KVX_Morph* morph);
    // Polygon and vertex normals around the selected vertices only.
    void UpdateSelectedNormals();
    void UpdateCurrentMorphNormals();
    // One smoothing step of a vertex (KVX_MeshMorphs.cpp): Target[v] moves by t (0..1)
    // from Source[v] towards the mean of Source over the corners of the polygons around v
    // (weld masters for welded corners), each vertex counted once per polygon. Preventing
    // spreading moves it only along its own normal; preventing shrinking leaves v out of the
    // mean and pushes the mean back out along the neighbours' mean normal by the height v
    // had above it before the stroke (Before). Locked axes keep Source's component. Target[v]
    // stays as it was when v has no polygon. The arrays hold 3 floats per vertex.
    struct SmoothStep {
        const float* Source = nullptr;
        float* Target = nullptr;
        const float* Before = nullptr;
        bool PreventSpreading = false;
        bool PreventShrinking = false;
        bool Locks[3] = {false, false, false};
    };
    void SmoothVertexStep(int32_t v, float t, const SmoothStep& step);

    // ==== selections ====
    // The selected vertices and polygons, ascending, from the octree's leaves (none without
    // an octree); valid after PrepareSelectionLists or a count query.
    int32_t GetSelectedPolygonCount();
    const int32_t* GetSelectedVertices() const { return SelectedVertices.data(); }
    const int32_t* GetSelectedPolygons() const { return SelectedPolygons.data(); }
    void InvalidateSelectionLists() { SelectionListsValid = false; }
    bool AreSelectionListsValid() const { return SelectionListsValid; }
    // Stores the live selection in the given mode (0 vertex weights, 1 polygon values).
    void CopySelectionTo(KVX_Selection& selection, int selectionMode);
    // For a welded mesh, every welded vertex takes its master's weight. Vertex selections
    // only: their count must be the vertex count (else the internal error).
    void ApplyWeldMapToSelection(KVX_Selection& selection);

    // ==== live selection (KVX_MeshSelections.cpp) ====
    // The application's selection mode: KVX_Selection::VertexSelection without an application.
    static int GetSelectionMode();
    // Stores the live selection in the application's selection mode.
    void CopySelectionTo(KVX_Selection& selection);
    // Rebuilds the lists, element flags and leaf marks after the mode conversion.
    void BuildSelectionLists();
    // After any edit of weights or polygon values: the lists go stale, the other kind
    // follows the authoritative one and the leaves are marked again. withLists rebuilds the
    // lists at once, in the same pass.
    void SelectionChanged(bool withLists = false);
    // A welded vertex takes its weld master's weight instead of w.
    void SetVertexSelection(int32_t v, float w);
    // The live weights ready for a pass that writes them: back from virtual memory and
    // sized to the vertex count. count is how many there are (fewer for a borrowed array
    // shorter than the mesh, 0 without weights).
    float* GetEditableSelectionWeights(int32_t& count);
    // Zeroes what the lists say is selected (everything when they are stale); the lists
    // stay until SelectionChanged.
    void ClearSelection();
    // One ring in the current mode; hidden and locked elements keep their values.
    void GrowSelection();
    // As GrowSelection with the smallest value; open borders count as unselected.
    void ShrinkSelection();
    // kind 1: never below the element's own value, 2: never above it, other: the average.
    // Without derived, only the current mode's own values: the other kind is derived from
    // them again when the selection changes.
    void SoftenSelection(int kind, bool derived = true);
    // Mirror partners of -1 are skipped; both rebuild the lists.
    void MirrorSelection(bool useB);
    void SwapSelectionSides();
    void BeginUsingSelection(KVX_Selection& selection);
    void EndUsingSelection(KVX_Selection& selection);
    // Longest and shortest edge at a selected vertex, from the working positions.
    void MeasureSelectedEdges();
    void VertexToPolygonSelection();
    void PolygonToVertexSelection();
    void MarkSelectedOctreeNodes();
    void ClearPaintedMarks();
    // The average weight of the usable corners of the polygons around v, v itself once a
    // polygon; amount is not used.
    float GetSoftenedVertexWeight(int32_t v, float amount, int kind);
    // own moved by amount towards the average value of the usable polygons around p's
    // corners, each counted once per corner it shares.
    float GetSoftenedPolygonSelection(int32_t p, float amount, int kind);
    // The vertex and polygon normals of the base positions (3 floats per vertex and per
    // polygon into the two arrays), as the working normals would be without any morph;
    // the working positions and normals stay as they are.
    void ComputeBaseNormals(float* vertexNormals, float* polygonNormals);
    // How much more sharply the surface folds at v now than in the base shape: the largest
    // angle between v's normal and those of its polygons, base normals against the working
    // ones, the difference clamped to 0..1 (radians).
    float ArtifactMeasure(int32_t v, const float* baseVertexNormals, const float* basePolygonNormals);

    // ==== project block (KVX_MeshBlock.cpp) ====
    // The "mesh" block: placement, counts, symmetry, weld map, the arrays as Base64 data,
    // the display-group words, materials, polygon groups and both trees. Always true.
    bool SaveToStream_Text(std::FILE* stream, bool enabled) override;
    // Key handler of the block. False only for a rotation matrix of fewer than 16 numbers.
    // After a refusal the rest of the block is only skipped.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;
    // Reads the whole block. False when it was refused (counts the file cannot hold, data
    // of the wrong length, a corner count outside 0..999 or an index outside the mesh, a
    // symmetry axis outside 0..2, counts whose "vertices", "tvertices" or polygon data
    // never came); an error naming file and line has then been shown and the mesh holds a
    // consistent part of the block that callers discard.
    bool LoadFromStream_Text(std::FILE* stream) override;
    // The mesh's own rebuild after its data was read, touching nothing outside it: defaults
    // for empty material and group lists, the tool deltas, the polygon mesh's rebuild, the
    // texture-vertex table, material maps and group vertex lists. A block reader calls it
    // and DropViewData; the project loader then brings the managers up to date once for
    // every mesh read.
    void RebuildAfterRead();
    // Drops the octree and the visible lists.
    void DropViewData();
    // For a mesh built outside a loader: RebuildAfterRead, then the managers are
    // invalidated and the brush weights validated.
    void RebuildAfterLoad() override;
    // DropViewData, ApplyReadSelection, then asks for the mirror pairs.
    void FinishLoad();
    // The live selection the block held becomes the mesh's, hidden and locked elements
    // included, and its type the application's selection mode; false when it held none.
    bool ApplyReadSelection();

private:
    // What the reader of one block remembers between its keys.
    struct MeshBlockReading {
        bool Refused = false;
        bool CountsApplied = false;
        int64_t VCount = 0;
        int64_t TCount = 0;
        int64_t PCount = 0;
        // The data of the counts, once accepted.
        bool VerticesRead = false;
        bool TextureVerticesRead = false;
        bool PolygonsRead = false;
    };
    // Shows the first refusal of the block as an error naming file and line.
    void RefuseMeshBlock(std::FILE* stream, int64_t position, const std::string& reason);
    void ApplyMeshBlockCounts(std::FILE* stream, int64_t position);
    // Takes one Base64 data key; false for any other key.
    bool ReadMeshBlockData(std::FILE* stream, const char* key);
    void CheckPolygonListIndices(std::FILE* stream);
    // The "LiveSelection" data: what was selected when the project was saved.
    void WriteLiveSelection(std::FILE* stream);
    void ReadLiveSelection(std::FILE* stream, int64_t position, const uint8_t* bytes, uint64_t size);
    MeshBlockReading BlockReading;
    // The live selection read with the block, until FinishLoad applies it.
    std::unique_ptr<KVX_Selection> ReadSelection;

public:

    // ==== materials and their maps (KVX_MeshMaterialMaps.cpp) ====
    // After any change of polygons, channels or the map list: display lists, unused maps
    // dropped, each map's index and polygon list, the edge-band bit of every polygon
    // (seam, open border or material border at a corner) and the largest displacement.
    void RefreshMaterialMaps();
    // Deletes the material maps without an image map or without a channel naming them;
    // channels naming an id that is no material map any more get 0.
    void RemoveUnusedMaterialMaps();
    // The map's index becomes k; with an image map, its polygon list becomes the polygons
    // whose material has a channel naming it, ascending.
    void BuildMapPolygonList(TWEMMaterialMap* map, int32_t k);
    // Tells the map manager that the image map of each material map changed.
    void MarkMapsChanged();
    // Whether a material map of the mesh names the image map.
    bool FindMaterialMapForSource(const TWEMMaterialMapSource* source) const;
    // Reads each image map's file (searched, asking the user) unless the maps came with
    // the project; an unreadable file (with a warning) or a missing one (without) leaves a
    // white 2048 x 2048 image. Then the refresh.
    void LoadMaterialMapImages();
    // After an import: attaches the image files the channels name (maps of the scene by
    // name, else imported), or, with the file manager's ImportMaps off, forgets the names.
    // Then the refresh.
    void LoadChannelMaps();

    // ==== display group colour ====
    // The display group whose colour stands for polygon p: the highest of groups 31..1 in
    // use, visible and holding it; else the current group when it holds it; else the
    // highest group holding it; else group 0. Null without a layer manager.
    KVX_Layer* GetPolygonDisplayGroup(int32_t p) const;
    // The same rule for a display-group word (GetPolygonLayerFlags), so that callers on
    // runs of equal words decide once.
    static KVX_Layer* GetDisplayGroupForFlags(uint32_t flags);

    // ==== texture vertices ====
    // Drops the texture vertices no corner uses, keeping the order of the others.
    void RemoveUnusedTextureVertices();

    // ==== automatic UV layout (KVX_AutoMap.cpp) ====
    // New texture coordinates for the selected polygons of every wholly selected material:
    // flat charts packed without overlap into the unit square, texture vertices joined
    // again where they coincide, then the topology rebuilt and the scene told. Reads the
    // settings of scene/KVX_AutoMap.h; non-finite settings or positions change nothing and
    // warn.
    void AutoMapSelectedPolygons();
    // The run's steps, in order. Choosing tags the polygons to lay out and sets every
    // material's WhollySelected; false, with nothing else changed, when no material is
    // wholly selected. Otherwise every corner gets a texture vertex of its own.
    bool ChooseAutoMapPolygons();
    // From polygon from on, the first tagged polygon of 3 or more corners that is no chart
    // member (-1 for none), with its unit normal in direction.
    int32_t FindAutoMapSeed(int32_t from, float* direction);
    // Charts until no seed is left; chartOf gets each polygon's chart (-1 for none) and
    // each chart its polygons, ascending. ring is scratch.
    void BuildAutoMapCharts(std::vector<std::unique_ptr<KVX_AutoMapNode>>& charts, std::vector<int32_t>& chartOf,
                            WEMList<int>& ring);
    // Projects each chart onto its plane and moves it to the origin; the total box area.
    double ProjectAutoMapCharts(std::vector<std::unique_ptr<KVX_AutoMapNode>>& charts);
    // Places the charts first-fit on the occupancy grid at the smallest square that takes
    // them all and moves their texture vertices there. tu, tv: one texel.
    void PackAutoMapCharts(KVX_AutoMapNode* const* charts, int32_t count, double area, float tu, float tv);
    // Fit into the unit square, pull-in, joining, the rebuilds and the scene's updates.
    void FinishAutoMapLayout(std::vector<std::unique_ptr<KVX_AutoMapNode>>& charts);

    // ==== subdivision levels (KVX_MeshSubDLevels.cpp) ====
    // The level of index i (the pointer property "SUBD_LEVEL_<i>", owned); null when absent.
    KVX_SubDMesh* GetSubDLevel(int i) const;
    // Levels 0 to the highest that exist, while levels are present.
    void CollectSubDLevels(std::deque<KVX_MeshRoot*>& out) const;
    // Deletes every level; highest and shown level 0, both level flags cleared.
    void DeleteSubDLevels();
    int GetMaxSubDLevel() const { return HighestSubDLevel; }
    // The level of the highest index; null when absent.
    KVX_SubDMesh* GetSubDLevelMesh() const;
    // The shown level, clamped to 0 .. the highest level (the clamped value is kept).
    int GetShownSubDLevel();
    // Shows l clamped to 0 .. the highest level and marks the mesh dirty; true when l was
    // kept as asked.
    bool SetShownSubDLevel(int l);
    // After a change that invalidates the levels: they are deleted (with the status line
    // asking to initialise the object again when they existed), the levels-valid flag is
    // cleared and the mesh marked dirty.
    void DropSubDLevels();
    // The highest level whose polygon count (the selected polygons when some are, else all
    // polygons, times 4 per level) stays below the polygon limit; -1 when the count itself
    // reaches it, 0 for an empty mesh.
    int GetSubDLevelLimit();
    // Builds the chain of levels when subdivision is enabled and none exists: up to
    // requested levels (as many as the limit allows with limited subdivision), stopping
    // after the first that reaches the polygon limit or before one that is refused. The
    // lower levels share the highest level's per-vertex arrays; the highest is shown.
    void BuildSubDLevels(int32_t requested);
    // Carries per-vertex values of dimension floats from level start (the scene mesh's
    // vertices for start 0) up to level n through the parent lookups: an edge point gets the
    // mean of its ends, a face point that of its corners. destination holds level n's
    // vertex count x dimension floats; source level start's. Nothing when level n is absent.
    void InterpolateToLevel(int n, const float* source, float* destination, int dimension, int start) const;

    // ==== texture-vertex renumbering (KVX_MeshSubDLevels.cpp) ====
    // Gives every corner its own texture vertex, numbered corner by corner in polygon
    // order, keeping each corner's coordinates; corners without one get (0, 0).
    void MakeTextureVerticesFree();
    // As RemoveUnusedTextureVertices, always setting the count and copying the coordinates.
    void CompactTextureVertices();

    // ==== subdivision level refresh (KVX_MeshSubDRefresh.cpp) ====
    // The process-wide lists of the vertices and polygons (or level faces) the current
    // operation touches, shared by the refresh, the deformers and the brushes. They only
    // grow; entries are appended only while the count is below the capacity.
    struct AffectedVertex {
        int32_t Vertex;
        float Weight;
    };
    struct AffectedLists {
        AffectedVertex* Vertices = nullptr;
        int32_t VertexCapacity = 0;
        int32_t VertexCount = 0;
        int32_t* Polygons = nullptr;
        int32_t PolygonCapacity = 0;
        int32_t PolygonCount = 0;
        bool AddVertex(int32_t v, float weight);
        bool AddPolygon(int32_t p);
    };
    static AffectedLists& GetAffectedLists();
    // Capacity for at least this mesh's vertices and polygons (a smaller list is replaced,
    // its contents dropped); both counts 0.
    void PrepareAffectedBuffers();
    // The same; with allLevels, also for the largest of the levels 0 to the highest.
    void PrepareAffectedBuffersAllLevels(bool allLevels);
    // Frees both lists (capacities and counts 0) and the refresh's per-vertex sums.
    static void FreeAffectedBuffers();
    // The highest level, building the levels up to the limit when it is missing; null
    // when none could be built.
    KVX_SubDMesh* EnsureSubDLevel();
    // Displaces and shades the highest level inside its dirty region (or all of it) by
    // the materials' Displacement and Bump maps; paintedOnly takes only faces whose parent
    // polygon is painted.
    void RefreshSubDDisplacement(bool useDirtyRegion, bool paintedOnly);
    // Fills the affected lists (after PrepareAffectedBuffers and BeginMarkPass (1) on the
    // level) with the level's faces and vertices in [min, max], or all of them.
    void CollectAffectedRegion(KVX_MeshRoot* level, const float* min, const float* max, bool all, bool paintedOnly);
    // Normals of the affected faces and vertices of level from positions; the face normals
    // are unit length only with normalizeFaces, the vertex normals always (zero sums stay
    // zero). The arrays hold 3 floats per face and per vertex of the level.
    static void ComputeLevelNormals(KVX_MeshRoot* level, const float* positions, float* faceNormals,
                                    float* vertexNormals, bool normalizeFaces);
    // The dirty-region update; with subdivision enabled and a dirty region, the highest
    // level is refreshed first.
    void UpdateDisplacement(bool paintedOnly);

    // ==== operation table: overrides ====
    void AddDirtyRegion(const float* min, const float* max) override;
    void MarkAllDirty() override;
    void UpdateDisplacement() override;
    void InvalidateDisplayLists() override;
    TWEMMaterialMapSource* GetPolygonViewMapSource(KVX_Viewport* viewport, int32_t p) override;
    TWEMMaterialMapSource* GetPolygonColorMapSource(int32_t p) override;
    // The current morph's offsets, expanded; null without one, and for a morph of another
    // vertex count, whose array callers would index by mesh vertex.
    float* GetCurrentDeltas() override;
    int32_t GetSelectedVertexCount() override;
    KVX_Object* GetObject() const override { return Owner; }
    bool IsRenderDoubleSided() const override;
    // Also sizes the visibility cache and the tool deltas and marks the deformation cache
    // stale. Tool deltas borrowed from an array of fewer than n raise the internal error
    // before anything changes.
    bool SetVertexCount(int32_t n) override;
    // When welded: positions, then every morph not in an edit and every changed vertex
    // selection of the vertex count take their weld masters' values.
    void CopyWeldedPositions() override;
    // A second Create replaces the trees, deleting the old ones with their members.
    bool Create(int32_t v, int32_t t, int32_t vn, int32_t p) override;
    void PrepareSelectionLists() override;
    // The polygon mesh's rebuild, unused texture vertices dropped, the material maps
    // refreshed, every manager invalidated and the object updated.
    void RebuildTopology() override;
    // The idle cleanup's: both bucket tables go and their readers build them again. The
    // vertex-polygon table stays while the culler's pass, the symmetry thread or a brush
    // stroke holds it.
    void FreeBucketTables()
    {
        ReleaseTopologyCaches();
        FreeVertexPolygonTable();
    }

    // ==== UV overlap marks (KVX_MeshUVOverlaps.cpp) ====
    // Recomputes PolygonUVOverlap on every polygon: a visible, unlocked polygon of a painted
    // material map gets it, and PolygonEdgeBand, when more than 5 % of the cells its fan
    // triangles cover on a half-resolution grid of that map are covered three times or
    // more over two passes. Counts on the application's paint mask buffer, which is
    // resized and left holding the last map's counts.
    void MarkUVOverlaps();

    // ==== members ====
    bool PaintedPolygonsPresent = false;
    int SubDPolygonLimit = 1000000;
    bool LimitedSubdivision = true;
    bool SubDLevelsPresent = false;
    bool SubDLevelsValid = false;
    bool SubdivisionEnabled = false;
    bool SmoothVertices = false;
    std::vector<KVX_PointSelect> PendingPointSelections;
    bool ForceColorTextureDisplay = false;
    bool CanDrawSelection = true;
    float LongestSelectedEdge = 0.0f;
    float ShortestSelectedEdge = 0.0f;
    bool MapsEdited = false;
    bool MapsReadWithProject = false;
    float LargestVertexWeight = 0.0f;

private:
    // The symmetry manager pairs the vertices before anything reads the mirror maps.
    void EnsureMirrorMaps();
    // The callers stop the view jobs first: the culler may be reading the old cache.
    void ReplaceVisibilityCache(int32_t n);
    void DeleteTrees();
    // sign 1 adds the morph's share of the deformation cache, -1 takes it out.
    void ShiftMorphShare(KVX_Morph* morph, float sign, const char* caller);
    // ==== deformation cache (KVX_MeshMorphs.cpp) ====
    // Whether the morph has a share in a valid cache; a cache of the wrong size raises the
    // internal error naming caller.
    bool IsMorphCacheShareable(KVX_Morph* morph, const char* caller);
    void RebuildDeformationCache(KVX_Morph* current);

    KVX_Object* Owner = nullptr;
    uint32_t CurrentMorphID = 0;
    bool SelectionListsValid = false;
    std::vector<float> VisibilityCache;
    int HighestSubDLevel = 0;
    int ShownSubDLevel = 0;
    std::vector<int32_t> SelectedVertices;
    std::vector<int32_t> SelectedPolygons;
    std::unique_ptr<KVX_MorphTreeGroup> MorphTree;
    std::unique_ptr<KVX_SelectionTreeGroup> SelectionTree;
    std::unique_ptr<DisplacementSource> MaterialDisplacement;
};

// ==== KVX_MeshBlockBudget ====

// While one lives on a thread, the mesh blocks read from its stream charge the data their
// counts call for against one budget, the bytes of the whole file: each claim is charged
// once, so blocks cannot lean on the same bytes. Without one (a single block read alone)
// a block's counts are checked only against the bytes that follow it.
class KVX_MeshBlockBudget {
public:
    explicit KVX_MeshBlockBudget(std::FILE* stream);
    ~KVX_MeshBlockBudget();
    KVX_MeshBlockBudget(const KVX_MeshBlockBudget&) = delete;
    KVX_MeshBlockBudget& operator=(const KVX_MeshBlockBudget&) = delete;

private:
    friend class KVX_Mesh;
    std::FILE* Stream;
    int64_t FileBytes; // -1 when the stream cannot tell
    int64_t Charged = 0;
    KVX_MeshBlockBudget* Outer;
};

// ==== typed collections ====
// The entries of list that are, by their dynamic type, morphs (selections, materials,
// polygon groups), in list order; other entries are skipped. out is emptied first.
void CollectMorphs(const WEMList<KVX_Thingy*>& list, std::deque<KVX_Morph*>& out);
void CollectSelections(const WEMList<KVX_Thingy*>& list, std::deque<KVX_Selection*>& out);
void CollectMaterials(const WEMList<KVX_Thingy*>& list, std::deque<TWEMMaterial*>& out);
void CollectGroups(const WEMList<KVX_Thingy*>& list, std::deque<TWEMGroup2*>& out);
// The same over the members of a mesh's material or polygon-group list.
void CollectMaterials(const TWEMMaterialList& list, std::deque<TWEMMaterial*>& out);
void CollectGroups(const TWEMGroup2List& list, std::deque<TWEMGroup2*>& out);

// ==== lookups ====
// A registry lookup with a type check; null for 0, an unknown id or another class.
KVX_Morph* GetMorphByID(uint32_t id);
TWEMMaterialMap* GetMaterialMapByID(uint32_t id);
