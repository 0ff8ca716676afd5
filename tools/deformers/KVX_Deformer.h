#pragma once
// The base of the hammer tools that reshape the selected vertices of one or more meshes into
// their current morph: move, rotate, scale, touch-up, bulge and the geometric shaper. A press
// records one deformation undo step, fixes the weights and the pivot and keeps the camera;
// every drag takes the stroke's deltas back out of the working positions, has the subclass
// compute them afresh from the travel since the press, and puts them in again; the release
// adds them to each mesh's current morph. Base vertices are never edited.
//
// Map of this file:
//   stroke bookkeeping       what a stroke keeps per mesh besides the delta array
//   KVX_Deformer
//     appended virtual operations, in slot order
//     overrides
//     non-virtual operations   KVX_Deformer.cpp: options, objects, press, drag, release,
//                              status, initial normals
//     vertex pipeline          KVX_DeformerPipeline.cpp: deform, apply, revert, bake, pivots
//     fields, in declaration order
#include "foundation/TWEMMatrix4.h"
#include "tools/KVX_SelectableTool.h"
#include "tools/KVX_SharedBrushValues.h"
#include "tools/KVX_Tool.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class KVX_Object;
struct TWEMVertexRecord;

// ==== stroke bookkeeping ====

// A stroke's own record of one mesh: the vertices whose delta it wrote, each once, with their
// working positions from before the stroke, so that a drag puts them back exactly (no rounding
// builds up over a long drag) and the revert and the release visit only them.
struct KVX_DeformerStrokeMesh {
    uint32_t MeshID = 0;
    std::vector<int32_t> Touched;
    std::vector<float> Before; // 3 floats per entry of Touched
    // Per vertex of the mesh: its place in Touched plus 1, 0 while it is not listed. Kept zero
    // between strokes by clearing only the listed entries.
    std::vector<uint32_t> Listed;
    // The smoothing's two copies of the working positions, made at its first drag.
    std::vector<float> Scratch[2];
    // The polygons around the selected vertices, each once: their normals follow every drag.
    std::vector<int32_t> NormalPolygons;
    bool NormalPolygonsListed = false;
    // Touched holds every vertex the stroke reaches: the selection stays for the stroke, so
    // after its first drag each later one visits the same vertices.
    bool Complete = false;
};

// What a pass over a mesh's selected vertices reads: DeformSelectedVertices and the
// subclasses' kernels (tools/deformers/DeformerPass.h).
struct KVX_DeformerPass {
    const int32_t* List = nullptr;
    int32_t Count = 0;
    int32_t VertexCount = 0;
    float* Deltas = nullptr;
    const float* Positions = nullptr;
    const float* Weights = nullptr;
    int32_t Weighted = 0;
    const TWEMVertexRecord* Records = nullptr;
    int32_t RecordCount = 0;
    const int32_t* Masters = nullptr;
    int Axis = 0;
    bool KeepOnPlane = false; // symmetry is active and the caller keeps plane vertices on it
    const KVX_Mesh* Mesh = nullptr; // its frame holds the symmetry plane
    bool Locks[3] = {false, false, false};
};

// ==== KVX_Deformer ====

class KVX_Deformer : public KVX_Tool, public KVX_SelectableTool {
public:
    // The data property of a scene object that holds its vertex normals from a press.
    static constexpr const char* InitNormalsProperty = "DEFORMER_InitNormals";

    KVX_Deformer();
    ~KVX_Deformer() override;

    // ==== appended virtual operations, in slot order ====
    // The tool offers snapping and the application's "Snap To Closest Vertex" is on.
    virtual bool SnapsToClosestVertex() const;
    // The release maps the deltas into the object's space before adding them to the morph.
    virtual bool BakesInObjectSpace() const { return true; }
    virtual bool SpareFlag() const { return false; }
    // "Calculate Depth By..." is enabled and the depth rule gives the pivot its depth.
    virtual bool UsesDepthChoice() const { return false; }
    // The pivot lies under the press point (true) or at the weighted mean position (false).
    virtual bool PivotFromDepthChoice() const { return false; }
    // The details line "label = {...}" of n (1 to 3) values shown x 100, with more decimals
    // the smaller t (0..1) is: dLow decimals of the fraction at t = 0, dHigh at t = 1.
    virtual void ShowDeformationValues(KVX_Mesh* mesh, const char* label, float t, const float* values, int n,
                                       float dHigh, float dLow);
    // One vertex's displacement for weight into out (3 floats), from its working position.
    // axis is always -1. The meaning of parameters, pivot and extra is the subclass's own.
    virtual void DeformVertex(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t vertex, const float* parameters,
                              float weight, const float* pivot, const float* extra, float* out, int32_t axis);
    // DeformVertex for each selected vertex with its weight, then the symmetry plane and the
    // axis locks; a passive-side vertex is left to its partner (ApplyDeltas).
    virtual void DeformSelectedVertices(KVX_Mesh* mesh, KVX_Viewport* viewport, const float* parameters,
                                        const float* pivot, const float* extra, bool includeMirrored, bool keepOnPlane);
    // DeformVertex with weight 1 for every vertex, then the axis locks.
    virtual void DeformAllVertices(KVX_Mesh* mesh, KVX_Viewport* viewport, const float* parameters, const float* pivot,
                                   const float* extra);
    virtual float GetWeightBlend() const { return WeightBlend; }
    virtual void SetWeightBlend(float value) { WeightBlend = value; }

    // ==== overrides ====
    bool SupportsSnapToClosestVertex() const override { return true; }
    bool DirectionOptionsEnabled() const override { return true; }
    bool ShowsDirectionOptions() const override { return true; }
    bool UsesMotionScale() const override { return true; }
    bool HasSizeParameter() override { return false; }
    bool HasHardnessParameter() override { return false; }
    bool IsDeformer() const override { return true; }
    // "Strength"; subclasses add theirs after it.
    void CreateParameters() override;
    // The depth options follow UsesDepthChoice and the depth method as they change.
    bool IsParameterDisabled(const KVX_Parameter* parameter) override;
    // The press (state 0) and the release (state 1) of every deformer.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    // The first step of every subclass's drag: false for an adjustment drag or before an
    // accepted press; otherwise the stroke's deltas are taken back out and true.
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // "Deforming ... in ..." with the formatted text, to the details list.
    void ShowStatus(const char* format, ...) override TWEM_PRINTF(2, 3);
    void EndStroke() override;
    KVX_BRUSH_VALUE_FAMILY(GeometryBrushValues, DeformerBrushValues)

    // ==== non-virtual operations (KVX_Deformer.cpp) ====
    // The objects with selected elements that are not completely locked, in tree order,
    // each given a morph of the current union; kept when that morph is not read-only.
    void CollectAffectedObjects(std::deque<KVX_Object*>& out) const;
    std::deque<KVX_Object*> AffectedObjects() const;
    void PrepareWeights(const std::deque<KVX_Object*>& objects);
    // Each member morph of the current union becomes its mesh's current morph.
    void ActivateUnionMorphs();
    // A heading, "Calculate Depth By..." and "    Depth".
    void AddDepthParameters();
    // The choice callback of "Calculate Depth By..." (the option's owner is the deformer).
    static bool DepthMethodChoice(WEMEvent* event);
    void StoreInitNormals(KVX_Object* object);
    void StoreAllInitNormals();
    // TempInitNormals = the object's frozen normals, stored first when missing.
    void FetchInitNormals(KVX_Object* object);
    // Every object of the scene loses its frozen normals.
    void ClearInitNormals();

    // ==== vertex pipeline (KVX_DeformerPipeline.cpp) ====
    // The weight of a vertex of selection weight f by the factors of the press.
    float BlendedWeight(float f) const;
    // Working position += morph strength x delta for every selected vertex that is its own
    // master, and the same mirrored for its partner; the deformed box grows.
    void ApplyDeltas(KVX_Mesh* mesh);
    void ComputeMeanPivot(KVX_Mesh* mesh, KVX_Viewport* viewport);
    void ComputePivotByDepth(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y);

    // ==== fields, in declaration order ====
    float* TempInitNormals = nullptr; // borrowed from the processed object's property
    unsigned char UsesInitNormals = 0;
    TWEMMatrix4 ViewMatrix;       // world to eye, copied at the press
    TWEMMatrix4 ProjectionMatrix; // eye to clip, copied at the press
    float MeanNormal[3] = {0.0f, 0.0f, 0.0f};
    TWEMMatrix4 InverseViewMatrix; // eye to world, copied at the press
    float ViewBoxMin[3] = {0.0f, 0.0f, 0.0f}, ViewBoxMax[3] = {0.0f, 0.0f, 0.0f};
    float Pivot[3] = {0.0f, 0.0f, 0.0f}; // world space (the shaper turns it into eye space)
    float VariableDepth = 0.5f;
    int32_t DepthMethod = 0; // 0 Center, 1 Surface, 2 Closest, 3 Farthest, 4 Variable
    float CoreWeightFactor = 0.0f, SoftWeightFactor = 0.0f, FullWeightFactor = 0.0f;
    float MaxSelectionWeight = 1.0f;
    unsigned char DragReady = 0;

protected:
    // The camera of the press beside the three matrices above: the view rotation (world to
    // view axes) and its inverse, the combined matrix and its inverse, the inverse projection.
    struct PressCamera {
        TWEMMatrix4 Rotation, RotationInverse, Combined, CombinedInverse, InverseProjection;
        float TowardViewer[3] = {0.0f, 0.0f, 1.0f}; // the inverse rotation of (0, 0, 1)
    };
    PressCamera Camera;
    // Copies the viewport's camera into the fields above.
    void KeepPressCamera(const KVX_Viewport& viewport);
    // A view-space direction in world space through the press's camera.
    void ViewToWorld(const float* view, float* world) const;
    // The stroke's record of the mesh, made when missing.
    KVX_DeformerStrokeMesh& StrokeOf(KVX_Mesh& mesh);
    // The current tool's axis locks (x, y, z), all off unless it honours them.
    static void GetAxisLocks(bool locks[3]);
    // The end of a drag that changed the mesh: the deltas applied, the normals around the
    // selection and the welded duplicates brought up to date (KVX_Mesh::UpdateCurrentMorphNormals,
    // with the normals on the thread cruncher).
    void FinishMesh(KVX_Mesh* mesh);
    // The polygon and vertex normals around the selected vertices (KVX_Mesh::UpdateSelectedNormals)
    // over the thread cruncher, the polygons listed once per stroke.
    void UpdateStrokeNormals(KVX_Mesh& mesh);
    // What a pass over the mesh's selected vertices reads; false when there is nothing to do.
    bool PreparePass(KVX_Mesh* mesh, bool keepOnPlane, KVX_DeformerPass& pass) const;
    // kernel(vertex, weight, out delta) for every selected vertex that is its own master and
    // neither hidden nor locked, then the plane and lock rules (DeformerPass.h). With
    // parallel the list is split over the thread cruncher, each range with its own copy of
    // the kernel: DeformSelectedVertices without a virtual call per vertex.
    template <class Kernel>
    void DeformSelectedWith(KVX_Mesh* mesh, bool keepOnPlane, bool parallel, const Kernel& kernel);
    // After the per-mesh steps of a drag: every viewport redraws the moving selection.
    static void RedrawDuringDrag();

private:
    // Working positions back to where the stroke found them, deltas cleared; nothing else.
    void RevertStroke(KVX_Mesh& mesh);
    // The release: the deltas into the current morph (in object space when asked), cleared.
    void BakeStroke(KVX_Mesh& mesh);
    // Every listed vertex at its place before the stroke + s x its delta; lo and hi grow.
    static void PlaceListed(const KVX_DeformerStrokeMesh& record, float* positions, const float* deltas, float s,
                            float* lo, float* hi);
    // The press of OnMouse; false for every refusal.
    bool Press(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, float x, float y);
    bool Release(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, float x, float y);
    // The octree nodes around the selected vertices lose their display lists (press step 6).
    static void InvalidateSelectedNodes(KVX_Mesh& mesh);
    // The selection statistics of both pivot operations.
    template <class Real>
    void MeasureSelection(Real* mean, float* depthMin, float* depthMax);
    // A stroke whose release never came is taken back before a new one starts.
    void DropUnfinishedStroke();

    // One stroke at a time: the records of the meshes it touches.
    std::vector<KVX_DeformerStrokeMesh> StrokeMeshes;
};

