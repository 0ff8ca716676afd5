#pragma once
// The background job behind hidden-surface removal: for the current viewport it decides
// per mesh vertex whether the view sees it (1) or not (0) and writes the answer into each
// mesh's visibility array. The back-face pass looks at the polygons around a vertex; the
// occlusion pass registers every drawable polygon in an n x n screen grid and tests each
// vertex against the polygons of its cell.
//
// A pass works on what StartPass copied on the GUI thread (the view matrix, the eye
// direction, the list of meshes with their arrays), never on the live view, which the
// GUI thread goes on changing. The visibility arrays are read and written under
// ResultLock; the grid is read only once WaitForGrid has returned.
//
// Map of this file:
//   what the culling manager's queries use
//   inspection
#include "foundation/KVX_Workhorse.h"
#include "platform/Sync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class KVX_Mesh;
class KVX_Viewport;
class TWEMThreadCruncher;

class KVX_PolygonCuller : public KVX_Workhorse {
public:
    KVX_PolygonCuller();
    ~KVX_PolygonCuller() override;

    // The base's result, then the grid is freed.
    bool Finish() override;

    // GUI thread: stops a running pass and starts one for the current viewport. Methods
    // 1 (back faces), 3 and 4 (occlusion) start a thread; 0, 2 and others start nothing.
    void StartPass(int32_t method);
    // False while a stop is requested, else whether the pass's viewport is still current
    // with the view-change count it started with.
    bool IsUpToDate();
    void InvalidateResult();
    // Returns once no grid is being built, also when the thread of a pass that
    // StartPass has just begun has not run yet.
    void WaitForGrid();
    // Whether a registered polygon hides point (x, y, depth projected with the pass's
    // matrix), the projection of vertex v of mesh. A polygon never hides its own corners.
    // Reads the grid: call WaitForGrid first and hold ResultLock.
    bool IsPointOccluded(KVX_Mesh* mesh, int32_t v, const float* point, bool outsideIsVisible);

    void FreeGrid();
    void ResetGrid(int32_t n);
    void PrepareGrid();
    // On the culler's thread. A stop or a failed allocation leaves the empty grid.
    void BuildGrid();
    void RunBackfacePass();
    void RunOcclusionPass();

    // The registry's mesh of that id; null for 0, an unknown id or another class.
    static KVX_Mesh* GetMeshByID(uint32_t id);

    // ==== what the culling manager's queries use ====
    void LockResults() { ResultLock.Enter(); }
    void UnlockResults() { ResultLock.Leave(); }
    // The position projected with the matrix of the last pass; false before any pass.
    // Hold ResultLock.
    bool ProjectWithPassView(const float* position, float* out) const;
    // The eye direction of the last pass; false before any pass. Hold ResultLock.
    bool GetPassEyeDirection(float* out) const;

    // The pool the passes spread their work over; null (the default) is the process-wide
    // pool. Set between passes.
    void SetCruncher(TWEMThreadCruncher* cruncher) { Cruncher = cruncher; }

    // ==== inspection ====
    int32_t GetMethod() const { return Method; }
    int32_t GetGridSize() const { return GridSize; }
    // Polygons registered in cell (i, j); 0 outside the grid.
    int32_t GetCellEntryCount(int32_t i, int32_t j) const;
    int64_t GetGridEntryTotal() const;
    const float* GetGridMin() const { return GridMin; }
    const float* GetGridMax() const { return GridMax; }

    static constexpr int32_t MinGridSize = 10;
    static constexpr int32_t MaxGridSize = 2000;
    static constexpr float BoxTolerance = 1e-6f;
    static constexpr double PlaneTolerance = 1e-10;
    // Tiles have at most 1 << MaxTileShift cells a side.
    static constexpr int32_t MaxTileShift = 4;

private:
    // One mesh as the pass sees it: the arrays StartPass found, so that the thread never
    // asks the mesh for anything it might rebuild. Positions are the working positions.
    struct PassMesh;
    struct CellRect;
    struct CornerBuffer;
    struct Drawable;
    struct DrawableBox;
    struct LiveCorners;
    struct NodeRange;
    struct PassPoint;
    struct PassGroup;
    struct PointSort;
    struct TileEntry;

    static void BackfaceRoutine(KVX_Workhorse* self);
    static void OcclusionRoutine(KVX_Workhorse* self);

    // Copies the current viewport's view and the scene's meshes, holding their
    // vertex-polygon tables; false without a viewport.
    bool TakeSnapshot();
    // The pass reads no more lists: the idle cleanup may free the tables again.
    void ReleaseTableHolds();
    // The viewport changed or stopped being current since the pass began: ask for a stop.
    bool StopOnViewChange();
    // The list ranges of the leaves the pass takes, in walk order.
    void CollectNodes(const PassMesh& mesh, bool facingTest, bool vertexRanges, std::vector<NodeRange>& out) const;
    // Projects every pass mesh's working positions, setting their values to unknown on
    // the way when that is pending, and marks the polygons of the leaves the grid takes
    // and the vertices of those the pass takes, all at once.
    void ProjectPassMeshes();
    // Gives each pass mesh with values its places in PassCells; answers their count.
    size_t PlacePassPoints();
    // Sets every pass mesh's values to unknown (-1).
    void MarkValuesUnknown();
    // ResetGrid with the size the pass meshes' polygon count calls for.
    void SizeGrid();
    // Gathers the drawables, counts every tile's entries and lays the tiles out in
    // TileEntries; false on a stop or without grid storage. Given points begun, sorts
    // them as well among its own tasks, once the grid's box is known.
    bool LayOutGrid(PointSort* points = nullptr);
    // The phases of LayOutGrid and what they share (KVX_PolygonCuller.cpp, "grid
    // layout"): the drawables and the grid's box; each chunk's cells; the size and rows of
    // the tiles; the drawables placed by row, the tall ones listed; one band's count; the
    // block of entries. False on a stop.
    struct GridLayout;
    bool GatherDrawables(GridLayout& g);
    bool CountDrawableCells(GridLayout& g, int32_t chunk);
    bool LayOutTileRows(GridLayout& g);
    bool PlaceDrawables(GridLayout& g, int32_t chunk);
    bool ListTallDrawables(GridLayout& g);
    bool CountBandTiles(GridLayout& g, int32_t band);
    bool SizeTileEntries(int32_t tiles);
    // The first row of tiles of a band; GridBands gives TilesPerSide.
    int32_t GridBandRow(int32_t band) const;
    template <class Visit>
    void SweepBand(int32_t band, std::atomic<bool>& stopped, Visit&& visit);
    // Fills the tiles of one band of the laid-out grid; sets stopped on a stop.
    void FillGridBand(int32_t band, std::atomic<bool>& stopped);
    // The filled grid becomes readable.
    void CompleteGrid();
    void EmptyGrid();
    // The occlusion routine: BuildGrid and the test of RunOcclusionPass in one, the
    // values left in PassCells for StorePassValues. False when it ended early.
    bool BuildGridAndTest();
    // The occlusion pass's points, sorted into buckets of cells; withGrid false puts them
    // all outside the grid. False on a stop.
    bool PreparePassPoints(bool withGrid);
    // Its steps: the points' places, marks and storage (false on a stop); their cells,
    // once the grid's box is known; one chunk of points sorted into bands; where the
    // bands begin; one band sorted into its buckets.
    bool BeginPassPoints(PointSort& sort);
    void SetPointGrid(PointSort& sort, bool withGrid);
    void SortPointChunk(PointSort& sort, int32_t chunk);
    void SumPointBands(PointSort& sort);
    void SortPointBand(PointSort& sort, int32_t band);
    // Marks in PassHidden the points that drawables begin .. end - 1 hide.
    void TestPassPolygons(int64_t begin, int64_t end);
    // Tests every point, with fill filling the grid's bands as well; filled tells
    // whether all bands were filled. False on a stop.
    bool RunPassPoints(bool fill, bool& filled);
    // Stores PassCells' values in the meshes' visibility arrays under ResultLock.
    void StorePassValues();
    // Marks the vertices of the mesh's on-screen leaves in marks, a flag per vertex, from
    // the leaves ProjectPassMeshes collected when it has.
    void MarkWalkedVertices(const PassMesh& mesh, unsigned char* marks);
    // fn(mesh, marks, stopped) for each mesh with values to compute, its walked vertices
    // marked, until a stop: requested, or set in stopped by the mesh's workers.
    template <class Fn>
    void ForEachWalkedMesh(Fn&& fn);
    // Stores a batch of values under ResultLock where they are not known yet, each also
    // on its mirror partner; false once a stop is requested, which stopped then tells
    // the pass's other workers.
    bool StoreBatch(const PassMesh& mesh, std::atomic<bool>& stopped, const int32_t* index, const float* value,
                    int32_t count);
    // The same for the values of vertices begin .. end - 1 (those below 0 are not stored).
    bool StoreRange(const PassMesh& mesh, std::atomic<bool>& stopped, const int32_t* values, int32_t begin,
                    int32_t end);
    // Takes ResultLock for a store; false, without it, once a stop is requested.
    bool EnterForStore(std::atomic<bool>& stopped);
    static void StoreValue(const PassMesh& mesh, int32_t v, float value);
    // The cell a point falls in, or -1 outside the grid (or for a point with no place on
    // the screen). Hold ResultLock, or run on the culler's thread after the build.
    int64_t CellOfPoint(const float* point) const;
    // Whether a drawable of the cell hides the point, on corners projected now, for queries.
    bool OccludedBy(LiveCorners& corners, const void* queried, int32_t v, const float* point, int64_t cell) const;
    TWEMThreadCruncher& GetCruncher() const;

    int32_t Method = 0;
    std::atomic<int32_t> PassViewChangeCount{-1};
    KVX_Viewport* Viewport = nullptr;
    bool SymmetryActive = false;

    // Grid. Cell (i, j) is j x n + i. Cells are stored in square tiles of 1 << TileShift
    // cells a side, TilesPerSide of them a side; tile (a, b) is b x TilesPerSide + a. Its
    // entries are TileEntries[TileStart[t] .. TileStart[t] + TileCounts[t]), never more
    // than TileStart[t + 1] - TileStart[t]; an entry is the index of a polygon in
    // Drawables. A polygon is in every tile that holds one of its cells (DrawableCells),
    // so a cell's entries are those of its tile whose cells reach it.
    // Read only while GridReady is set.
    int32_t GridSize = 1;
    bool GridReady = false;
    int32_t TileShift = 0;
    int32_t TilesPerSide = 1;
    std::unique_ptr<uint32_t[]> TileCounts;
    std::unique_ptr<uint32_t[]> TileStart;
    std::unique_ptr<TileEntry[]> TileEntries;
    int64_t CellEntryTotal = 0;    // entries of all cells together
    int64_t TileEntryCapacity = 0; // entries TileEntries holds
    // Working lists of a build, kept between passes; the drawables stay with the grid.
    // The drawables by the row of tiles they begin in, mesh by mesh in index order within
    // a row.
    std::vector<Drawable> Drawables;
    std::vector<DrawableBox> DrawableBoxes; // their boxes, in the same order
    std::vector<CellRect> DrawableCells;    // and their cells
    // The build's drawables at their polygons' places, before they are ordered by row;
    // only the drawables' places are ever written.
    std::unique_ptr<Drawable[]> IndexedDrawables;
    std::unique_ptr<DrawableBox[]> IndexedBoxes;
    std::unique_ptr<CellRect[]> IndexedCells;
    size_t IndexedCapacity = 0;
    // Per chunk of places, its drawables per row of cells; places fit in int32.
    std::vector<int32_t> RowCounts;
    std::vector<unsigned char> PolygonMarks; // per place, on a leaf taken
    bool PolygonMarksLeft = false;           // some may be set: a build ended early
    std::vector<NodeRange> Ranges;
    std::vector<int32_t> TallItems; // drawables reaching over many rows of tiles
    int32_t ShortReach = 0;         // rows of tiles the others reach over at most
    // The layout's bands of tile rows: where each row's drawables begin, each band's entries.
    int32_t GridBands = 1;
    std::vector<int64_t> RowFirst;
    std::vector<int64_t> BandEntries;
    int64_t GridCellEntries = 0; // CellEntryTotal once the grid is complete
    std::vector<unsigned char> VertexMarks;
    bool PassMarksReady = false; // VertexMarks holds the points' marks ProjectPassMeshes made
    // The pass's points by bucket, their projections and their places in PassCells:
    // bucket (a, b) of BucketsPerRow a row is b x BucketsPerRow + a and holds points
    // BucketStart[it] .. BucketStart[it + 1] - 1.
    std::vector<PassGroup> PassGroups; // the points four at a time
    std::vector<unsigned char> PassHidden; // per point, set once a polygon hides it
    std::vector<uint32_t> BucketStart;
    int32_t BucketsPerRow = 1;
    std::vector<PassPoint> PassOrder; // the points, each chunk's by band, while they are sorted
    std::vector<uint32_t> PassOrderBuckets; // and their buckets
    // Per walked vertex of every mesh, at the mesh's offset: its band and bucket, then its
    // value.
    std::vector<int32_t> PassCells;
    std::vector<int64_t> PassBandFirst; // where each band's points begin once sorted
    // Where each mesh with values begins in PassCells, with the end last, and its index
    // in PassMeshes.
    std::vector<size_t> PassMeshStarts;
    std::vector<int32_t> PassMeshOwners;
    float GridMin[3] = {2.0f, 2.0f, 2.0f};
    float GridMax[3] = {-2.0f, -2.0f, -2.0f};

    platform::CriticalSection ResultLock;
    // Set while no grid is being built; reset by StartPass before the thread starts.
    platform::Event GridDone;

    // What StartPass copied; written under ResultLock on the GUI thread while no pass runs.
    bool HasPassView = false;
    float PassMatrix[16] = {};
    float PassEye[3] = {0.0f, 0.0f, 1.0f};
    int32_t PassCullMask = 0;
    std::vector<PassMesh> PassMeshes;
    // The occlusion thread sets the values to unknown before it reads them: set by
    // StartPass, which leaves that to it.
    bool UnknownValuesPending = false;

    TWEMThreadCruncher* Cruncher = nullptr;
};
