#pragma once
// The scale hammer: scales the weighted selection about the pivot along the view's axes by
// the vertical travel; a factor never becomes negative.
#include "tools/deformers/KVX_Deformer.h"

class KVX_Scale : public KVX_Deformer {
public:
    KVX_Scale();

    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // Scaled by the factors (parameters) in the view's axes about pivot, times weight.
    void DeformVertex(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t vertex, const float* parameters, float weight,
                      const float* pivot, const float* extra, float* out, int32_t axis) override;
    // The same for the selection, with the maths inlined and spread over the thread cruncher.
    void DeformSelectedVertices(KVX_Mesh* mesh, KVX_Viewport* viewport, const float* parameters, const float* pivot,
                                const float* extra, bool includeMirrored, bool keepOnPlane) override;
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    void CreateParameters() override;
    // The pointer is never held.
    void ConstrainPoint(float* x, float* y) override { LastPoint = {*x, *y}; }
    bool DepthExcludesOthers() const override { return false; }
    bool UsesDepthChoice() const override { return true; }
    bool PivotFromDepthChoice() const override { return true; }
    bool SpareFlag() const override { return true; }

private:
    // The scaled place of p minus p, times weight.
    void ScaleDelta(const float* p, const float* factors, float weight, const float* pivot, float* out) const;
};
