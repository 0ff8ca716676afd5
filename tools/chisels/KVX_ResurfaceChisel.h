#pragma once
// The resurface chisel: pulls the surface under the tip towards its weighted tangent plane;
// Build Up adds material along the normal in proportion to how far a vertex moved (a
// negative Build Up takes it away).
#include "tools/chisels/KVX_Chisel.h"

class KVX_ResurfaceChisel : public virtual KVX_Chisel {
public:
    KVX_ResurfaceChisel();
    ~KVX_ResurfaceChisel() override;

    void CreateParameters() override;
    // The weighted frame.
    void BeginIteration(KVX_Mesh* mesh, KVX_Viewport* viewport) override;
    void ComputeDisplacement(const KVX_ChiselVertex& vertex, float out[3]) final;
    // Every entry's ComputeDisplacement above, called directly.
    void ComputeDisplacements(const DisplacementPass& pass) override { DisplaceEach(*this, pass); }

    float BuildUp = 0.5f;
};
