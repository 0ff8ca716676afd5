#pragma once
// The base of the four sculpting brushes. On the v4 stroke engine's weighted vertices it
// computes one displacement per vertex at each iteration, adds it to the current morph's
// offsets and the strength's share of it to the shown positions, mirrors it across the
// symmetry plane, honours the axis locks, then relaxes the region on request ("Post
// Smooth"), recomputes the normals and refreshes the octree around the vertices. A stroke
// edits the current morph only, never the base vertices; each mesh it reaches gets a
// morph of the current union and one mesh-deformation undo record, all of one undo step.
//
// Map of this file:
//   own operations, in slot order
//   overrides of KVX_Tool
//   overrides of KVX_Brush_V4
//   helpers for the chisels
//   fields, in their order
//   the "Type" lists
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMThingy.h"
#include "foundation/WEMEvent.h"
#include "mesh/KVX_VertexMap.h"
#include "scene/KVX_Mesh.h"
#include "tools/KVX_Brush_V4.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_SharedBrushValues.h"
#include "tools/StrokeMaths.h"
#include "tools/ToolChoice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class KVX_Mesh;
class KVX_Morph;
class KVX_Viewport;

// One weighted vertex of a chisel iteration, as ComputeDisplacement receives it.
struct KVX_ChiselVertex {
    KVX_Mesh* Mesh = nullptr;
    KVX_Viewport* Viewport = nullptr;
    int32_t Vertex = -1;
    const float* FrameNormal = nullptr; // the stroke frame's normal
    float Amount = 0.0f;                // the iteration's amount times Weight
    const float* Position = nullptr;    // the vertex's working position
    const float* MorphDelta = nullptr;  // its current morph offset
    float Weight = 0.0f;
};

class KVX_Chisel : public virtual KVX_Brush_V4 {
public:
    // Behaviour flags 0x10, 0x400 and 0x100000 beside the engine's.
    KVX_Chisel();
    ~KVX_Chisel() override;

    // ==== own operations, in slot order ====
    // Strength, times the pen pressure where the settings ask for it.
    virtual float GetChiselStrength() const;
    virtual float GetStrokeFactor() const { return GetChiselStrength(); }
    virtual bool SpareFlag() const { return false; }
    // Prepares the stroke frame for an iteration; here it is only cleared.
    virtual void BeginIteration(KVX_Mesh* mesh, KVX_Viewport* viewport);
    virtual float GetAmount() const { return GetChiselStrength(); }
    virtual float GetWeightBlend() const { return WeightBlend; }
    virtual void SetWeightBlend(float blend) { WeightBlend = blend; }
    virtual float GetPostSmooth() const { return ChiselPostSmooth; }
    virtual bool IsPostSmoothEnabled() const { return true; }
    virtual bool WantsFreshNormals() const { return false; }
    // The displacement of one vertex into out. Zero here.
    virtual void ComputeDisplacement(const KVX_ChiselVertex& vertex, float out[3]);
    // The application of each step as the pass makes it, for a list that holds each
    // vertex once: the locked components 0, a non-finite step none, the step in the mesh's
    // frame added to the morph's offsets and the strength's share of it to the positions.
    struct StepApplication {
        const KVX_Mesh* Base;
        float* Deltas;
        float* Positions;
        float Strength;
        bool Locked[3];
        bool Applied = false; // set by a pass that applied the steps
    };
    // One application's displacements: for every affected entry, from the last to the
    // first, ComputeDisplacement with the iteration's amount times its weight, added to the
    // vertex's entry of the buffer. With Apply the list holds each vertex once and the
    // buffer is not cleared: an entry gets 0 plus its step, or a chisel whose displacement
    // reads no vertex but its own applies the step at once.
    struct DisplacementPass {
        KVX_Mesh* Mesh;
        KVX_Viewport* Viewport;
        const KVX_Mesh::AffectedVertex* Entries;
        int32_t Count;
        float Amount;
        const float* FrameNormal;
        const float* Positions; // the working positions, 3 floats a vertex
        const float* Deltas;    // the current morph's offsets, 3 floats a vertex
        float* Buffer;          // 3 floats a vertex
        StepApplication* Apply = nullptr;
    };
    // Whether a chisel's ComputeDisplacement reads no vertex but its own (DisplaceEach may
    // then apply each step as it makes it).
    static constexpr bool DisplacesOnlyItsVertex = false;
    // Here through the operation table, one call a vertex; the chisels answer with
    // DisplaceEach, which calls their own ComputeDisplacement directly.
    virtual void ComputeDisplacements(const DisplacementPass& pass);
    template <class Chisel>
    static void DisplaceEach(Chisel& chisel, const DisplacementPass& pass)
    {
        DisplaceWith<Chisel::DisplacesOnlyItsVertex>(pass, [&chisel](const KVX_ChiselVertex& vertex, float out[3]) {
            chisel.Chisel::ComputeDisplacement(vertex, out);
        });
    }
    // The pass over compute, each step applied as it is made where the pass allows it and
    // compute reads no vertex but its own (OnlyItsVertex).
    template <bool OnlyItsVertex, class Compute>
    static void DisplaceWith(const DisplacementPass& pass, Compute&& compute)
    {
        if (OnlyItsVertex && pass.Apply) ForEachDisplacement<true>(pass, compute);
        else ForEachDisplacement(pass, compute);
    }
    // The pass's loop, from the last entry to the first; compute gives one vertex's move.
    // Applying: each step applied as it is made, the buffer left alone.
    template <bool Applying = false, class Compute>
    static void ForEachDisplacement(const DisplacementPass& pass, Compute&& compute)
    {
        const bool cleared = !pass.Apply;
        if (Applying) pass.Apply->Applied = true;
        for (int32_t i = pass.Count - 1; i >= 0; --i) {
            if (i >= StrokePrefetchDistance)
                StrokePrefetchVertex(pass.Entries[i - StrokePrefetchDistance].Vertex,
                                     Applying ? pass.Apply->Deltas : pass.Buffer, pass.Positions);
            const int32_t v = pass.Entries[i].Vertex;
            const float w = pass.Entries[i].Weight;
            const size_t at = 3 * size_t(v);
            float out[3] = {0.0f, 0.0f, 0.0f};
            compute({.Mesh = pass.Mesh,
                     .Viewport = pass.Viewport,
                     .Vertex = v,
                     .FrameNormal = pass.FrameNormal,
                     .Amount = pass.Amount * w,
                     .Position = pass.Positions + at,
                     .MorphDelta = pass.Deltas + at,
                     .Weight = w},
                    out);
            // The cleared buffer's 0 plus the step, as the separate passes make it: a step
            // of -0 gives +0.
            float d[3] = {0.0f + out[0], 0.0f + out[1], 0.0f + out[2]};
            if constexpr (Applying) {
                ApplyStep(*pass.Apply, at, d);
                continue;
            }
            float* entry = pass.Buffer + at;
            if (cleared) entry[0] += out[0], entry[1] += out[1], entry[2] += out[2];
            else std::copy(d, d + 3, entry);
        }
    }
    // One vertex's step d (a scene direction) applied at its offset at.
    static void ApplyStep(const StepApplication& apply, size_t at, float* d)
    {
        for (int a = 0; a < 3; ++a)
            if (apply.Locked[a]) d[a] = 0.0f;
        // A non-finite step never reaches the morph or the picture.
        if (!StrokeIsFinite(d)) d[0] = d[1] = d[2] = 0.0f;
        float step[3];
        SceneStepToMesh(*apply.Base, d, step);
        for (int a = 0; a < 3; ++a) {
            apply.Deltas[at + a] += step[a];
            apply.Positions[at + a] += apply.Strength * d[a];
        }
    }
    // The working positions lie in the scene, while the morph is kept in the mesh's own
    // frame (the files store it so, and the shown positions are base plus morph, then the
    // placement).
    static void SceneStepToMesh(const KVX_Mesh& mesh, const float* d, float* out)
    {
        if (mesh.DirectionIsIdentity) std::copy(d, d + 3, out);
        else StrokeTransformDirection(mesh.Inverse, d, out);
    }

    // ==== overrides of KVX_Tool ====
    bool DepthFromHorizontalMotion() const override { return false; }
    bool DirectionOptionsEnabled() const override { return true; }
    bool ShowsDirectionOptions() const override { return true; }
    bool AllowsCullingNone() const override { return true; }
    bool AllowsCullingBackface() const override { return true; }
    bool AllowsSmartCulling() const override { return true; }
    bool AllowsCullingPerVertex() const override { return false; }
    // The user's method, Per Vertex and Per Polygon taken as Smart Culling.
    int32_t GetCullingMethod() const override;
    // The engine's three sliders, then "Post Smooth"; each chisel adds its own after.
    void CreateParameters() override;
    bool IsParameterDisabled(const KVX_Parameter* parameter) override;
    // A press or release of the left button needs a current morph union (text 1019).
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // The deformer family's values; Size and Spacing are the KVX_Brush family's.
    float GetSize() const override { return GeometryBrushValues.Size; }
    float GetAuxValue() const override { return DeformerBrushValues.AuxValue; }
    float GetHardness() const override { return DeformerBrushValues.Hardness; }
    float GetStrength() const override { return DeformerBrushValues.Strength; }
    float GetSpacing() const override { return DeformerBrushValues.Spacing; }
    float GetDensity() const override { return DeformerBrushValues.Density; }
    float* GetSizePtr() override { return &GeometryBrushValues.Size; }
    float* GetAuxValuePtr() override { return &DeformerBrushValues.AuxValue; }
    float* GetHardnessPtr() override { return &DeformerBrushValues.Hardness; }
    float* GetStrengthPtr() override { return &DeformerBrushValues.Strength; }
    float* GetDensityPtr() override { return &DeformerBrushValues.Density; }
    float* GetSpacingPtr() override { return &GeometryBrushValues.Spacing; }
    void SetSize(float value) override { GeometryBrushValues.Size = value; }
    void SetAuxValue(float value) override { DeformerBrushValues.AuxValue = value; }
    void SetHardness(float value) override { DeformerBrushValues.Hardness = value; }
    void SetStrength(float value) override { DeformerBrushValues.Strength = value; }
    void SetSpacing(float value) override { DeformerBrushValues.Spacing = value; }
    void SetDensity(float value) override { DeformerBrushValues.Density = value; }

    // ==== overrides of KVX_Brush_V4 ====
    bool UsesVertexWeights() const override { return true; }
    // The tool manager's input-busy byte goes off.
    void FinishMesh(KVX_Mesh* mesh) override;
    // The engine's release; input-busy goes off even when the stroke touched nothing.
    void OnStrokeEnd(KVX_Mesh* mesh, KVX_Viewport* viewport) override;
    // Each iteration renewed the lists of the leaves around the vertices it moved, and the
    // release moves nothing: the lists of the stroke's last frame are those of the meshes.
    bool ReleaseStalesDisplayLists() const override { return false; }
    bool AllowsStickySelection() const override { return true; }
    bool IsWholeSelectionMode() const override { return false; }
    // Input-busy on, then the engine's iteration.
    void Iterate(KVX_Mesh* mesh, KVX_Viewport* viewport) override;
    // The application to the mesh's current morph.
    void ApplyAffected(KVX_Mesh* mesh, KVX_Viewport* viewport) override;
    // The mesh's vertex weights are made valid.
    void PrepareMesh(KVX_Mesh* mesh) override;
    // Post smooth (after an application only), normals, octree bounds and display lists.
    void RefreshAffected(KVX_Mesh* mesh, KVX_Viewport* viewport) override;

    // ==== helpers for the chisels ====
    // The frame from the affected vertices: normal = normalised sum of w x vertex normal,
    // centre = sum of w x position over sum of w (the bare sum when that is not above 1e-30).
    void ComputeWeightedFrame(KVX_Mesh* mesh);
    void ClearStrokeFrame();
    // R_w: the world length of the brush Size through the current viewport.
    static float WorldBrushSize();
    // The mean working position of all corners of all polygons around v (v itself once
    // per polygon); false, out untouched, when v has no corner around it.
    static bool NeighbourMean(KVX_Mesh& mesh, int32_t v, float* out);

    // ==== fields, in their order ====
    float StrokeFactor = 0.0f;          // GetStrokeFactor at the start of each application
    KVX_VertexMap3D DisplacementBuffer; // a view onto the chisels' scratch during an application
    float StrokeCentre[3] = {};
    float StrokeNormal[3] = {};

protected:
    // The steps of the refresh, for the measurements of each.
    void PostSmooth(KVX_Mesh& mesh);
    void RefreshNormals(KVX_Mesh& mesh);
    // The same for ascending, what AffectedVerticesAscending gives for the affected list now.
    void RefreshNormals(KVX_Mesh& mesh, const std::vector<int32_t>& ascending);
    // The normals of RefreshPolygons, then those of the vertices.
    void ComputeRefreshNormals(KVX_Mesh& mesh, const std::vector<int32_t>& ascending);

private:
    // Once per mesh per stroke: the union's morph on the mesh, made current.
    KVX_Morph* EnsureStrokeMorph(KVX_Mesh* base);
    // Once per mesh per stroke, before its first change: its undo record, in the press's
    // undo step.
    void RecordStrokeUndo(KVX_Mesh* base);
    void MirrorDisplacements(KVX_Mesh& base, float* buffer);

    // The meshes this stroke gave a morph and an undo record, by id.
    struct StrokeMesh {
        uint32_t MeshID;
        bool Recorded;
    };
    std::vector<StrokeMesh> StrokeMeshes;
    int32_t StrokeSequence = 0; // the press's undo step
    // What the last application did: whether it changed the morph, and how many entries
    // the engine gathered before the mirror side was appended.
    bool Applied = false;
    int32_t GatheredCount = 0;
    std::vector<float> SmoothMeans;
    // The refresh's polygons (each once), kept between iterations.
    std::vector<int32_t> RefreshPolygons;
};

// ==== the "Type" lists ====

// A chisel's "Type" list: an entry outside it is labelled "ERROR".
using KVX_ChiselChoice = KVX_ToolChoice;
constexpr int32_t ChiselOptionsChangedEvent = ToolOptionsChangedEvent;

template <class Tool, size_t Count>
bool AnswerChiselChoice(WEMEvent* event, const KVX_ChiselChoice (&items)[Count], int32_t Tool::*setting)
{
    return AnswerToolChoice<Tool>(event, items, setting, "ERROR");
}
