#pragma once
// The v4 stroke engine shared by the chisels and the v4 selection brushes: it turns a drag
// in a viewport into iterations, and at each one gathers the vertices under the tip into
// the process-wide affected-vertex list with a weight in 0..1 (by the flood from the
// surface under the pointer with Smart Culling, by the octree under the screen box
// otherwise), then hands the list to its subclass. The engine owns the order of a stroke,
// the sticky reuse of one surface, the marks of touched meshes and the refresh of display
// lists; its subclasses act on the vertices.
//
// A mirror copy of an input (MirrorPassActive, the viewport panel's repeats for MirrorX and
// MirrorY) only iterates: the stroke's reset, its hook and its release run once, and each
// copy floods from a seed of its own.
//
// Map of this file:
//   overrides of KVX_Tool
//   appended, in slot order
//   gathering
//   state
#include "mesh/KVX_MeshRoot.h"
#include "tools/KVX_SelectableTool.h"
#include "tools/KVX_StrokeContext.h"
#include "tools/KVX_Tool.h"
#include "tools/StrokeFloodCorners.h"

#include <cstdint>
#include <vector>

class KVX_StrokeContext;

class KVX_Brush_V4 : public virtual KVX_Tool, public virtual KVX_SelectableTool {
public:
    // The property a base mesh carries once a stroke gave it an affected vertex.
    static constexpr const char* TouchedProperty = "BRUSH_V4_TOUCHED";
    // The stroke and its mirror copies (MirrorX, MirrorY, both).
    static constexpr int PassCount = 4;

    // Behaviour flags 0x2, 0x4 and 0x10.
    KVX_Brush_V4();
    ~KVX_Brush_V4() override;

    // ==== overrides of KVX_Tool ====
    bool ShowsBrushOptions() const override { return true; }
    // The stroke context's surface-aligned option with Smart Culling in force.
    bool UsesBrushV4Stroke() const override;
    bool LimitedToSelection() const override { return !IsWholeSelectionMode(); }
    bool IsSelectionTool() const override { return true; }
    bool AllowsCullingNone() const override { return true; }
    bool AllowsCullingBackface() const override { return true; }
    bool AllowsSmartCulling() const override { return true; }
    bool AllowsCullingPerVertex() const override { return true; }
    bool UsesCulling() const override;
    // The user's method, as this tool's allowances take it.
    int32_t GetCullingMethod() const override;
    // Size, Strength and Hardness.
    void CreateParameters() override;
    // The left button's press starts a stroke (its first iteration), the release ends it;
    // other buttons are taken and ignored.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    // One iteration at (x, y) during a stroke.
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // The tip outline turned onto the surface: the stroke's frame while the button is down,
    // the hovered polygon's while it is up.
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;

    // ==== appended, in slot order ====
    // At the press, after the reset and before the first iteration.
    virtual void OnStrokeStart() {}
    // With Smart Culling, the weights are multiplied by the vertex weights.
    virtual bool UsesVertexWeights() const { return false; }
    // At the release, once for each mesh the stroke touched.
    virtual void FinishMesh(KVX_Mesh*) {}
    virtual void OnStrokeEnd(KVX_Mesh* mesh, KVX_Viewport* viewport);
    // Whether the release leaves display lists that no longer show the meshes: then it
    // makes every list stale, else it only asks for the full redraw.
    virtual bool ReleaseStalesDisplayLists() const { return true; }
    // Whether Shift keeps the surface of the previous iteration.
    virtual bool AllowsStickySelection() const { return false; }
    virtual bool IsWholeSelectionMode() const { return false; }
    // After each gathering: the symmetry byte for the mesh, its touched mark. Subclasses
    // call this first.
    virtual void CollectAffected(KVX_Mesh* mesh);
    // One iteration at LastPoint.
    virtual void Iterate(KVX_Mesh* mesh, KVX_Viewport* viewport);
    // Acts on the affected-vertex list (read from its last entry to its first) for mesh.
    virtual void ApplyAffected(KVX_Mesh*, KVX_Viewport*) {}
    // On the stroke's mesh before the flood.
    virtual void PrepareMesh(KVX_Mesh*) {}
    // After an iteration: the display lists of the octree leaves around the affected
    // vertices are deleted, each leaf once.
    virtual void RefreshAffected(KVX_Mesh* mesh, KVX_Viewport* viewport);
    virtual bool SnapsToClosestVertex() const;

    // ==== gathering ====
    // The Smart Culling gathering at (x, y): the pick under the point seeds the context
    // (the first mesh hit binds the stroke), then the flood weighs the surface. Always true.
    bool PickAndFlood(KVX_Viewport* viewport, float x, float y);
    // The visitor of both gatherings: appends the vertex with its weight when it lies under
    // the tip; true when the flood may go on through it.
    static bool WeighVertex(KVX_StrokeContext* context, KVX_Mesh* mesh, KVX_Viewport* viewport, KVX_Brush_V4* tool,
                            float x, float y, int32_t vertex);
    // The one stroke context of the process; null before the culling manager's Initialize.
    static KVX_StrokeContext* GetContext();
    // Whether mirror symmetry is in force for the mesh: active for it, and its master and
    // partner maps present.
    static bool IsMirrorInForce(KVX_Mesh* mesh);

    // ==== state ====
    // Mirror symmetry for the mesh in hand, decided before each gathering.
    unsigned char SymmetryActive = 0;

protected:
    // The pass of the input in hand: 0 the stroke, 1..3 its mirror copies in the panel's order.
    int CurrentPass = 0;
    // The culling method of the iteration in hand.
    int32_t IterationCullingMethod = 0;
    // Between an accepted press and its release.
    unsigned char StrokeRunning = 0;
    // The iteration in hand gave a mesh an affected vertex.
    unsigned char IterationTouched = 0;

    // The steps of an iteration, for the measurements of each.
    // The Smart Culling weights: vertex weights, extra-soft, kept for a sticky iteration.
    void WeighGathered(KVX_Mesh* mesh);
    // The mesh's vertices under the screen box [boxMin, boxMax], weighed: the octree's
    // leaves under it, the master test, and with Backface the facing test.
    void GatherBoxOf(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y, int32_t method, const float* boxMin,
                     const float* boxMax);
    // The pass's flat corners when the running stroke's floods made them from mesh; null
    // otherwise.
    const StrokeFloodCorners* StrokeCornersOf(const KVX_Mesh& mesh) const;
    // Whether the affected list is as the iteration's flood of mesh left it: each vertex
    // once, every one below its vertex count.
    bool ListIsTheFloodOf(const KVX_Mesh& mesh) const;

private:
    void Press(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y);
    // The next pass of an event: 0 for the stroke itself, then one more per mirror copy.
    void EnterPass();
    void SoftenWeights(KVX_Mesh* mesh);
    // The octree under the screen box around (x, y), mesh by mesh.
    void GatherByBox(KVX_Viewport* viewport, float x, float y, int32_t method);

    KVX_StrokeSeed Seeds[PassCount];
    // Each pass's gathered entries with their weights, for its sticky iterations.
    struct KeptEntry {
        int32_t Vertex;
        float Weight;
    };
    std::vector<KeptEntry> KeptEntries[PassCount];
    // Each pass's mesh's corners for its floods while the stroke runs; dropped at a press.
    StrokeFloodCorners FloodCorners[PassCount];
    // The list the iteration's flood left: its mesh, entries and count.
    const KVX_Mesh* FloodListMesh = nullptr;
    const void* FloodListEntries = nullptr;
    int32_t FloodListCount = -1;
    // Two floats per vertex for the extra-soft pass; grown, never shrunk.
    std::vector<float> SoftScratch;
    // The scene's meshes keep their vertex-polygon tables from the press to the release:
    // every dab reads them, and the idle cleanup would free them between two.
    std::vector<KVX_VertexPolygonTableHold> StrokeTableHolds;
};

// Deletes the display lists of the octree nodes of the polygons around the affected
// vertices, each node once; with growBounds every affected vertex also widens the bounds of
// its polygons' nodes (position and normal), so the nodes keep holding the moved surface.
void RefreshAffectedOctreeNodes(KVX_Mesh& mesh, bool growBounds);
// The same for ascending, what AffectedVerticesAscending gives for the affected list now.
void RefreshAffectedOctreeNodes(KVX_Mesh& mesh, bool growBounds, const std::vector<int32_t>& ascending);
// Before the affected vertices of the mesh move: their places now, kept until the next
// RefreshAffectedOctreeNodes of the mesh, which notes the change's box (those places and
// the corners of the polygons around them after the move) for the kept pictures; a refresh
// without it drops the lists plainly, and the pictures draw the nodes whole.
void NoteAffectedPlacesBeforeMove(KVX_Mesh& mesh);
// The refresh of the tree with bounds for ascending in one walk that also makes the normals
// of the polygons around those vertices and then of the vertices themselves, the leaves
// grown by the new polygon normals. False, nothing done, when the mesh has no tree yet.
// With flat, the stroke's corners of the mesh (StrokeCornersOf), the corners are read from
// them.
bool RefreshOctreeAndNormals(KVX_Mesh& mesh, const std::vector<int32_t>& ascending,
                             const StrokeFloodCorners* flat = nullptr);
// The vertices of the affected list once each, ascending, the negative ones left out.
const std::vector<int32_t>& AffectedVerticesAscending();
