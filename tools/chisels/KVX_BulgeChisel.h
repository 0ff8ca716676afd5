#pragma once
// The bulge chisel: raises the surface under the tip (Alt at the press digs in), by one of
// four tips: Normal moves every vertex along the stroke's normal, Mushroom each along its
// own normal, Spike along the normal and towards the centre, Round away from the centre
// of a sphere one brush size below the surface.
#include "tools/chisels/KVX_Chisel.h"

class KVX_BulgeChisel : public virtual KVX_Chisel {
public:
    enum Tip : int32_t { TipNormal = 0, TipMushroom = 1, TipSpike = 2, TipRound = 3 };

    KVX_BulgeChisel();
    ~KVX_BulgeChisel() override;

    // "Type" at the front of the list, then the chisel's options and "Sharpness".
    void CreateParameters() override;
    // "Sharpness" only for the Spike tip.
    bool IsParameterDisabled(const KVX_Parameter* parameter) override;
    void BeginIteration(KVX_Mesh* mesh, KVX_Viewport* viewport) override;
    // 0.1 x R_w x strength; negated with Alt for the Normal, Mushroom and Spike tips.
    float GetAmount() const override;
    // Spike: strength x Sharpness x |Sharpness|; the other tips: strength.
    float GetStrokeFactor() const override;
    bool WantsFreshNormals() const override { return IsWholeSelectionMode(); }
    void ComputeDisplacement(const KVX_ChiselVertex& vertex, float out[3]) final;
    // It reads the vertex's own position and normal, and the stroke's frame.
    static constexpr bool DisplacesOnlyItsVertex = true;
    // Every entry's ComputeDisplacement above, its tip chosen once for the pass.
    void ComputeDisplacements(const DisplacementPass& pass) override;

    // The "Type" list's answers.
    static bool TipChoice(WEMEvent* event);

    int32_t TipShape = TipNormal;
    float Sharpness = 1.0f;

private:
    template <int32_t Shape>
    void TipDisplacement(const KVX_ChiselVertex& vertex, float out[3]) const;
    // fn(tip) with the tip's shape as a constant, so that each tip's loop is its own.
    template <class Fn>
    void WithTip(Fn&& fn) const;
};
