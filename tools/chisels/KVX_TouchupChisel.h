#pragma once
// The touch-up chisel: five ways of reworking the surface under the tip. Smooth moves each
// vertex towards its neighbours (Reduce... Shrinking keeps it in its tangent plane,
// Spreading lets it move only along its normal), Smudge drags it with the pointer along the
// surface, Sharpen moves it within the screen plane towards neighbours whose normals differ
// from its own, Flatten pulls it onto the weighted tangent plane, Unmorph takes the current
// morph's offset back.
#include "tools/chisels/KVX_Chisel.h"

class KVX_TouchupChisel : public virtual KVX_Chisel {
public:
    enum Mode : int32_t { ModeSmooth = 0, ModeSmudge = 1, ModeSharpen = 2, ModeFlatten = 3, ModeUnmorph = 4 };

    KVX_TouchupChisel();
    ~KVX_TouchupChisel() override;

    // "Type" at the front of the list, then the chisel's options and the "Reduce..." boxes.
    void CreateParameters() override;
    // The "Reduce..." boxes only in mode Smooth.
    bool IsParameterDisabled(const KVX_Parameter* parameter) override;
    // The two "Reduce..." boxes exclude each other.
    void OnParameterChanged(KVX_Parameter* parameter) override;
    // No Post Smooth in modes Smooth and Unmorph.
    float GetPostSmooth() const override;
    bool IsPostSmoothEnabled() const override;
    void BeginIteration(KVX_Mesh* mesh, KVX_Viewport* viewport) override;
    void ComputeDisplacement(const KVX_ChiselVertex& vertex, float out[3]) final;
    // Every entry's ComputeDisplacement above, called directly.
    void ComputeDisplacements(const DisplacementPass& pass) override { DisplaceEach(*this, pass); }

    // The "Type" list's answers.
    static bool ModeChoice(WEMEvent* event);

    int32_t TouchupMode = ModeSmooth;
    unsigned char PreventSpreading = 0;
    unsigned char PreventShrinking = 0;

private:
    void Sharpen(KVX_Mesh& mesh, int32_t vertex, const float* frameNormal, float amount, const float* position,
                 float* out) const;
};
