#pragma once
// The contour chisel: draws the surface under the tip, along the surface, towards the line
// of the stroke, more strongly the farther a vertex is from it.
#include "tools/chisels/KVX_Chisel.h"

class KVX_ContourChisel : public virtual KVX_Chisel {
public:
    KVX_ContourChisel();
    ~KVX_ContourChisel() override;

    void ComputeDisplacement(const KVX_ChiselVertex& vertex, float out[3]) final;
    // Every entry's ComputeDisplacement above, called directly.
    void ComputeDisplacements(const DisplacementPass& pass) override { DisplaceEach(*this, pass); }
};
