#pragma once
// The rotate hammer: turns the weighted selection about the pivot around the view's
// horizontal and vertical axes, or tilts it around the view direction with Depth ("Tilt")
// on. A vertex of weight w turns by the fraction w of the angles.
#include "foundation/TWEMMatrix4.h"
#include "tools/ToolDragMaths.h"
#include "tools/deformers/KVX_Deformer.h"

class KVX_Rotate : public KVX_Deformer {
public:
    KVX_Rotate();

    // The press of the base; an accepted press keeps the pivot in RotatePivot.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // delta = p x A(w) x B(w) - p, w the weight clamped to 0..1, from the two tables.
    void DeformVertex(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t vertex, const float* parameters, float weight,
                      const float* pivot, const float* extra, float* out, int32_t axis) override;
    // The same for the selection, with the maths inlined and spread over the thread cruncher.
    void DeformSelectedVertices(KVX_Mesh* mesh, KVX_Viewport* viewport, const float* parameters, const float* pivot,
                                const float* extra, bool includeMirrored, bool keepOnPlane) override;
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    const char* GetDepthLabel() const override;
    const char* GetDepthHelp() const override;
    void CreateParameters() override;
    bool UsesDepthChoice() const override { return !IsDepth(); }
    bool PivotFromDepthChoice() const override { return true; }

    float RotatePivot[3] = {0.0f, 0.0f, 0.0f};
    // Rebuilt at every drag event, read by DeformVertex during it.
    static TWEMMatrix4 RotationTableA[RotationTableSize];
    static TWEMMatrix4 RotationTableB[RotationTableSize];

    // A.Multiply(B) of the two tables at w, kept for the next vertex of the same weight:
    // selections repeat weights.
    struct WeightedRotation {
        float Weight = -1.0f;
        TWEMMatrix4 Matrix;
        const TWEMMatrix4& At(float w);
    };

private:
    WeightedRotation Cached;
};
