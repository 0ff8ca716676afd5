#pragma once
// The move hammer: translates the weighted selection in the view plane, or in depth with
// Depth on, by the pointer's travel in world units.
#include "tools/deformers/KVX_Deformer.h"

class KVX_MoveInPlane : public KVX_Deformer {
public:
    KVX_MoveInPlane();

    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // delta = weight x parameters (the world move).
    void DeformVertex(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t vertex, const float* parameters, float weight,
                      const float* pivot, const float* extra, float* out, int32_t axis) override;
    // The same for the selection, with the maths inlined and spread over the thread cruncher.
    void DeformSelectedVertices(KVX_Mesh* mesh, KVX_Viewport* viewport, const float* parameters, const float* pivot,
                                const float* extra, bool includeMirrored, bool keepOnPlane) override;
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    bool SupportsSnapToClosestVertex() const override { return false; }
    bool DepthFromHorizontalMotion() const override { return false; }
};
