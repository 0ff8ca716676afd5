/*
 * Displaces the vertices under the chisel in one of four tip shapes, outwards or, with Alt,
 * inwards. BeginIteration prepares the stroke centre and normal as the chosen tip needs them, so
 * it has to run before the displacements that read them. The single-vertex and whole-pass entries
 * both go through WithTip to the same TipDisplacement, which keeps their results alike.
 */
#include "tools/chisels/KVX_BulgeChisel.h"

#include "foundation/KVX_GL_Texture.h"
#include "scene/KVX_Mesh.h"
#include "tools/StrokeMaths.h"

#include <cmath>
#include <type_traits>

namespace bulge_chisel {

constexpr int TypeTextID = 249;
constexpr const char* SharpnessName = "Sharpness";

// The choice lands in TipShape, which WithTip switches on, so the order of the rows and the Tip
// constants must agree.
const KVX_ChiselChoice Tips[] = {
    {.Label = "Normal", .Help = "Normal"},
    {.Label = "Mushroom", .Help = "Mushroom"},
    {.Label = "Spike", .Help = "Spike"},
    {.Label = "Round", .Help = "Round"},
};

} // namespace bulge_chisel

KVX_BulgeChisel::KVX_BulgeChisel()
{
    SetName("%s", "Bulge Chisel");
    IconTexture = FindTexture("Chisel-Bulge");
}

KVX_BulgeChisel::~KVX_BulgeChisel() = default;

void KVX_BulgeChisel::CreateParameters()
{
    KVX_Chisel::CreateParameters();
    AddPercentParameter(bulge_chisel::SharpnessName, bulge_chisel::SharpnessName, &Sharpness, 0.0f, 1.0f);
    AddChoiceParameter(UIText(bulge_chisel::TypeTextID), "", &KVX_BulgeChisel::TipChoice, true);
}

bool KVX_BulgeChisel::IsParameterDisabled(const KVX_Parameter* parameter)
{
    // Sharpness enters only the spike's stroke factor, so it is disabled for the other tips. The
    // parameter is recognised by the address of the setting it edits.
    if (parameter && parameter->Value == &Sharpness && TipShape != TipSpike) return true;
    return KVX_Chisel::IsParameterDisabled(parameter);
}

bool KVX_BulgeChisel::TipChoice(WEMEvent* event)
{
    return AnswerChiselChoice<KVX_BulgeChisel>(event, bulge_chisel::Tips, &KVX_BulgeChisel::TipShape);
}

void KVX_BulgeChisel::BeginIteration(KVX_Mesh* mesh, KVX_Viewport*)
{
    // This tip follows each vertex's own normal and needs no common frame.
    if (TipShape == TipMushroom) {
        ClearStrokeFrame();
        return;
    }
    ComputeWeightedFrame(mesh);
    if (TipShape != TipRound) return;
    // The sphere's centre one brush size below the surface, or above it with Alt.
    const float r = WorldBrushSize() * (PressModifiers.Alt ? 1.0f : -1.0f);
    // With a brush size of 2 and the normal along z, a centre at z = 5 moves to 3, or to 7 with
    // Alt.
    for (int a = 0; a < 3; ++a) StrokeCentre[a] += StrokeNormal[a] * r;
}

float KVX_BulgeChisel::GetAmount() const
{
    const float amount = 0.1f * WorldBrushSize() * GetChiselStrength();
    // Round is left out because Alt has already moved its centre above the surface, which turns
    // the push inwards; a negative amount would turn it out again.
    return PressModifiers.Alt && TipShape != TipRound ? -amount : amount;
}

float KVX_BulgeChisel::GetStrokeFactor() const
{
    const float e = GetChiselStrength();
    // Squares the sharpness but keeps its sign: 0.5 gives 0.25 and -0.5 gives -0.25. Low settings
    // therefore act gently.
    return TipShape == TipSpike ? e * Sharpness * std::fabs(Sharpness) : e;
}

// Normal:   N x b
// Mushroom: N_v x b
// Spike:    N x b + (C - P) x (w x stroke factor)
// Round:    normalise(P - C) x b
template <int32_t Shape>
void KVX_BulgeChisel::TipDisplacement(const KVX_ChiselVertex& v, float out[3]) const
{
    const float* frameNormal = v.FrameNormal;
    const float* position = v.Position;
    const float amount = v.Amount;
    if constexpr (Shape == TipMushroom) {
        const KVX_VertexMap3D& normals = v.Mesh->GetVertexNormals();
        const size_t vertex = size_t(v.Vertex);
        // A negative vertex index becomes a huge size_t and fails the count test too; without a
        // normal the vertex stays where it is.
        const float* n = vertex < normals.GetCount() && normals.GetData() ? normals.GetElement(vertex) : nullptr;
        for (int a = 0; a < 3; ++a) out[a] = n ? n[a] * amount : 0.0f;
    } else if constexpr (Shape == TipSpike) {
        // The second term draws vertices towards the stroke centre, in proportion to their
        // distance from it and their weight, which gathers the bulge into a point.
        for (int a = 0; a < 3; ++a)
            out[a] = frameNormal[a] * amount + (StrokeCentre[a] - position[a]) * (v.Weight * StrokeFactor);
    } else if constexpr (Shape == TipRound) {
        float d[3] = {position[0] - StrokeCentre[0], position[1] - StrokeCentre[1], position[2] - StrokeCentre[2]};
        // Only the direction from the centre counts, not the distance. A vertex exactly at the
        // centre normalises to zero and does not move.
        StrokeNormalise(d);
        for (int a = 0; a < 3; ++a) out[a] = d[a] * amount;
    } else {
        for (int a = 0; a < 3; ++a) out[a] = frameNormal[a] * amount;
    }
}

// Turns the run-time tip into a compile-time constant handed to fn, so that TipDisplacement is
// built once per shape without a branch inside. An unknown value acts as Normal.
template <class Fn>
void KVX_BulgeChisel::WithTip(Fn&& fn) const
{
    switch (TipShape) {
    case TipMushroom: return fn(std::integral_constant<int32_t, TipMushroom>());
    case TipSpike: return fn(std::integral_constant<int32_t, TipSpike>());
    case TipRound: return fn(std::integral_constant<int32_t, TipRound>());
    default: return fn(std::integral_constant<int32_t, TipNormal>());
    }
}

void KVX_BulgeChisel::ComputeDisplacement(const KVX_ChiselVertex& v, float out[3])
{
    WithTip([&](auto tip) { TipDisplacement<decltype(tip)::value>(v, out); });
}

void KVX_BulgeChisel::ComputeDisplacements(const DisplacementPass& pass)
{
    // The tip is chosen once, outside the pass over the vertices, rather than again for each of
    // them.
    WithTip([&](auto tip) {
        DisplaceWith<DisplacesOnlyItsVertex>(pass, [this](const KVX_ChiselVertex& vertex, float out[3]) {
            TipDisplacement<decltype(tip)::value>(vertex, out);
        });
    });
}
