#pragma once
// The touch-up hammer: Smooth relaxes the weighted vertices towards their neighbours, Flatten
// pulls them onto the plane through the pivot that faces along the selection's mean normal,
// Unmorph pulls them back along their offset in the current morph. It keeps a Strength of its
// own.
#include "tools/deformers/KVX_Deformer.h"

class KVX_TouchupDeformer : public KVX_Deformer {
public:
    static constexpr int32_t Smooth = 0, Flatten = 1, Unmorph = 2;

    KVX_TouchupDeformer();

    // ==== appended virtual operations, in slot order ====
    // parameters[0] is the amount a: delta = max(-1, -(weight x a)) x the morph offset, in
    // world directions.
    virtual void UnmorphVertex(KVX_Mesh* mesh, int32_t vertex, const float* parameters, float weight, float* out);
    // delta = a x weight x (n . (pivot - p)) x n, n the normal (extra); a passive-side vertex
    // is measured reflected onto the active side and its axis component negated.
    virtual void FlattenVertex(KVX_Mesh* mesh, int32_t vertex, const float* parameters, float weight,
                               const float* pivot, const float* normal, float* out);
    // Smoothing works per mesh (SmoothSelectedVertices), not per vertex.
    virtual void SmoothVertex(KVX_Mesh*, int32_t, const float*, float, float*) {}

    // ==== overrides ====
    void DeformVertex(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t vertex, const float* parameters, float weight,
                      const float* pivot, const float* extra, float* out, int32_t axis) override;
    // Flatten and unmorph for the selection, spread over the thread cruncher.
    void DeformSelectedVertices(KVX_Mesh* mesh, KVX_Viewport* viewport, const float* parameters, const float* pivot,
                                const float* extra, bool includeMirrored, bool keepOnPlane) override;
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    void CreateParameters() override;
    // The two "Reduce..." boxes exclude each other; the base is not called.
    void OnParameterChanged(KVX_Parameter* parameter) override;
    bool IsParameterDisabled(const KVX_Parameter* parameter) override;
    bool SupportsSnapToClosestVertex() const override { return false; }
    bool HasDepthDirection() const override { return false; }
    bool DirectionOptionsEnabled() const override { return false; }
    bool ShowsDirectionOptions() const override { return true; }
    bool UsesDepthChoice() const override { return TouchupType == Flatten; }
    float GetStrength() const override { return TouchupStrength; }
    float* GetStrengthPtr() override { return &TouchupStrength; }
    void SetStrength(float value) override { TouchupStrength = value; }

    // The "Type" choice callback.
    static bool TypeChoice(WEMEvent* event);
    // The passes of one smoothing drag over the selected vertices, into the deltas.
    void SmoothSelectedVertices(KVX_Mesh* mesh, float amount, bool preventSpreading, bool preventShrinking);

    float TouchupStrength = 1.0f;
    unsigned char PreventSpreading = 0;
    unsigned char PreventShrinking = 0;
    unsigned char SpareByte = 0; // the group's third member, which has no box
    int32_t SpareInt = 0;
    int32_t TouchupType = Smooth;

private:
    // The current morph's offsets while an unmorph drag deforms a mesh.
    const float* UnmorphOffsets = nullptr;
};
