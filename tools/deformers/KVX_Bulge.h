#pragma once
// The bulge and dent hammer: pushes each weighted vertex out along its normal (dragging up)
// or in (dragging down). The normals are those of the press, so the direction stays while the
// surface bends.
#include "tools/deformers/KVX_Deformer.h"

class KVX_Bulge : public KVX_Deformer {
public:
    KVX_Bulge();

    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // delta = weight x parameters[0] x the vertex's normal of the press.
    void DeformVertex(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t vertex, const float* parameters, float weight,
                      const float* pivot, const float* extra, float* out, int32_t axis) override;
    // The same for the selection, with the maths inlined and spread over the thread cruncher.
    void DeformSelectedVertices(KVX_Mesh* mesh, KVX_Viewport* viewport, const float* parameters, const float* pivot,
                                const float* extra, bool includeMirrored, bool keepOnPlane) override;
    bool SupportsSnapToClosestVertex() const override { return false; }
    bool DirectionOptionsEnabled() const override { return false; }
    bool ShowsDirectionOptions() const override { return false; }
    // The decimals of the amount: max(0, 1 - trunc(log10(L))), L the world length of one
    // pixel of the press's camera.
    int AmountDecimals(const KVX_Viewport& viewport) const;
};
