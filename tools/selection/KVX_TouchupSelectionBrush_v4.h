#pragma once
// The selection touch-up brush ("Selection Touch-up"): reworks the selection under the tip
// in one of nine ways (the "Type" list), or with Alt erases like the selection eraser. It
// works on vertex weights only: a stroke in polygon selection mode switches to vertex mode.
//
// Map of this file:
//   the types, one operation each, in the list's order
//   options
//   fields
#include "foundation/Random.h"
#include "tools/selection/KVX_SelectionBrush_v4.h"

#include <cstdint>
#include <vector>

class KVX_Object;

class KVX_TouchupSelectionBrush_v4 : public virtual KVX_BasicSelectionBrush_v4 {
public:
    enum TouchupTypes : int32_t {
        Soften,
        Harden,
        Grow,
        Shrink,
        Random,
        OpenVertices,
        OpenTextureSeams,
        Sharp,
        Artifacts,
        TypeCount
    };
    // The per-object properties of the Artifacts type: the base shape's vertex and polygon
    // normals, made by a stroke's first iteration that needs them, freed at its end.
    static constexpr const char* OrigNormalsProperty = "ARTIFACTS_OrigNormals";
    static constexpr const char* OrigPolyNormalsProperty = "ARTIFACTS_OrigPolyNormals";

    // "Selection Touch-up" (1292, 1293), the icon "SelectionTouchup".
    KVX_TouchupSelectionBrush_v4();
    ~KVX_TouchupSelectionBrush_v4() override;

    bool WorksOnPolygonSelections() const override { return false; }
    // For the selecting types (Random on): a plain press starts from an empty selection.
    bool ClearsOnReplace() const override { return TouchupType >= Random; }
    // Alt at the press: the eraser's step; else the type's operation, on a base mesh only.
    void ApplySelection(KVX_Mesh* mesh) override;
    // The engine's sliders, "Low Cutoff" (Sharp and Artifacts only) and the "Type" list.
    void CreateParameters() override;
    bool IsParameterDisabled(const KVX_Parameter* parameter) override;
    // Then the Artifacts type's base normals are freed on every object.
    void EndStroke() override;

    static bool TouchupTypeCallback(WEMEvent* event);
    // Frees and forgets both properties of every object.
    static void ReleaseArtifactNormals();
    // The draws of Random come from this generator; tests seed it.
    void SeedGenerator(uint32_t seed) { Generator.Seed(seed); }

    // ==== the types; each reads the affected-vertex list and writes weights only ====
    // Towards the mean of the corners around each vertex, each corner counted each time it
    // is met (the vertex too).
    void SoftenWeights(KVX_Mesh& mesh);
    // Above 0.299 towards 1, else towards 0.
    void HardenWeights(KVX_Mesh& mesh);
    // Towards the largest (smallest) weight of the corners around each vertex, read as the
    // previous iteration left them: one ring per iteration.
    void GrowWeights(KVX_Mesh& mesh, bool shrink);
    // Up or down by q |q| with q in [-1, 1) drawn per entry, clamped to 0..1.
    void Randomize(KVX_Mesh& mesh);
    // Towards 1 on vertices carrying the flag (open ones, texture seams).
    void SelectFlaggedVertices(KVX_Mesh& mesh, int32_t flag);
    // By how sharply the surface folds at each vertex: 90 degrees and more counts fully,
    // what lies below "Low Cutoff" not at all.
    void SelectSharp(KVX_Mesh& mesh);
    // By how much more sharply it folds than in the base shape (morphs' artifacts).
    void SelectArtifacts(KVX_Mesh& mesh);

    float LowCutoff = 0.5f;       // "Low Cutoff": Sharp and Artifacts
    int32_t TouchupType = Soften; // "Type"

private:
    // weight = step(old, w a) for every entry (v, w), last to first; a the strength.
    template <class Step>
    void EachEntry(KVX_Mesh& mesh, Step step);
    // weight = old + w a (target - old).
    template <class Target>
    void MoveTowards(KVX_Mesh& mesh, Target target);
    // The base normals of the object's mesh, as its properties hold them; made first when
    // they are missing. False without them.
    bool TakeBaseNormals(KVX_Object& object, KVX_Mesh& mesh, const float*& vertexNormals, const float*& polygonNormals);

    TWEMRandom Generator;
    std::vector<float> Targets;
};
