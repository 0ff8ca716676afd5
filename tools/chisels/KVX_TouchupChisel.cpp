#include "tools/chisels/KVX_TouchupChisel.h"

#include "foundation/KVX_GL_Texture.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Viewport.h"
#include "tools/StrokeMaths.h"
#include "tools/StrokeMeshWalks.h"

#include <algorithm>
#include <cmath>

namespace touchup_chisel {

constexpr int TypeTextID = 249;
constexpr int ShrinkingHelpTextID = 663, SpreadingHelpTextID = 370;

const KVX_ChiselChoice Modes[] = {
    {.LabelTextID = 102, .HelpTextID = 103}, {.Label = "Smudge", .Help = "Smudge"},
    {.Label = "Sharpen", .Help = "Sharpen"}, {.LabelTextID = 673, .HelpTextID = 674},
    {.LabelTextID = 427, .HelpTextID = 428},
};

// The vertex's normal; null when the mesh has none for it.
const float* VertexNormal(KVX_Mesh& mesh, int32_t v)
{
    const KVX_VertexMap3D& normals = mesh.GetVertexNormals();
    return v >= 0 && size_t(v) < normals.GetCount() && normals.GetData() ? normals.GetElement(size_t(v)) : nullptr;
}

// l minus its part along n (n unit).
void RemoveAlong(float* l, const float* n)
{
    const float along = StrokeDot(n, l);
    for (int a = 0; a < 3; ++a) l[a] -= n[a] * along;
}

} // namespace touchup_chisel

KVX_TouchupChisel::KVX_TouchupChisel()
{
    SetName("%s", "Touchup Chisel");
    IconTexture = FindTexture("Chisel-Touchup");
}

KVX_TouchupChisel::~KVX_TouchupChisel() = default;

void KVX_TouchupChisel::CreateParameters()
{
    using namespace touchup_chisel;
    KVX_Chisel::CreateParameters();
    AddChoiceParameter(UIText(TypeTextID), "", &KVX_TouchupChisel::ModeChoice, true);
    const KVX_CheckBoxSpec boxes[3] = {
        {"Shrinking", UIText(ShrinkingHelpTextID), &PreventShrinking},
        {"Spreading", UIText(SpreadingHelpTextID), &PreventSpreading},
        {nullptr, nullptr, nullptr},
    };
    KVX_Parameter* group = AddCheckBoxGroup("Reduce...", "", boxes);
    // The group has two boxes.
    group->Children[2].reset();
}

bool KVX_TouchupChisel::IsParameterDisabled(const KVX_Parameter* parameter)
{
    if (parameter && TouchupMode != ModeSmooth &&
        (parameter->Value == &PreventShrinking || parameter->Value == &PreventSpreading ||
         (parameter->Kind == KVX_Parameter::CheckBoxGroup && !parameter->Parent && parameter->Children[0] &&
          parameter->Children[0]->Value == &PreventShrinking)))
        return true;
    return KVX_Chisel::IsParameterDisabled(parameter);
}

void KVX_TouchupChisel::OnParameterChanged(KVX_Parameter* parameter)
{
    if (parameter && parameter->Value == &PreventSpreading && PreventSpreading) PreventShrinking = 0;
    if (parameter && parameter->Value == &PreventShrinking && PreventShrinking) PreventSpreading = 0;
    KVX_Chisel::OnParameterChanged(parameter);
}

bool KVX_TouchupChisel::ModeChoice(WEMEvent* event)
{
    return AnswerChiselChoice<KVX_TouchupChisel>(event, touchup_chisel::Modes, &KVX_TouchupChisel::TouchupMode);
}

float KVX_TouchupChisel::GetPostSmooth() const
{
    return TouchupMode == ModeSmooth || TouchupMode == ModeUnmorph ? 0.0f : KVX_Chisel::GetPostSmooth();
}

bool KVX_TouchupChisel::IsPostSmoothEnabled() const
{
    return TouchupMode != ModeSmooth && TouchupMode != ModeUnmorph;
}

void KVX_TouchupChisel::BeginIteration(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    ClearStrokeFrame();
    // The displacements walk the polygons around each vertex, on the workers.
    if (mesh) mesh->EnsureVertexPolygonTable();
    switch (TouchupMode) {
    case ModeSmudge: {
        // D: the drag in the screen plane, turned into the world and scaled by the zoom.
        if (!viewport) return;
        const float drag[3] = {Horizontal ? LastPoint.x - MirrorPressPoint.x : 0.0f,
                               Vertical ? LastPoint.y - MirrorPressPoint.y : 0.0f, 0.0f};
        StrokeTransformDirection(viewport->RotationTransposed, drag, StrokeNormal);
        const float zoom = viewport->GetEffectiveZoom();
        for (float& d : StrokeNormal) d *= zoom;
        return;
    }
    case ModeSharpen:
        if (const KVX_StrokeContext* context = GetContext())
            std::copy(context->ViewDirection, context->ViewDirection + 3, StrokeNormal);
        return;
    case ModeFlatten: ComputeWeightedFrame(mesh); return;
    default: return;
    }
}

// Smooth:  L = mean of the corners around the vertex - P; Spreading: L = N_v (N_v . L);
//          else Shrinking: L = L - N_v (N_v . L); out = L x b
// Smudge:  out = b x (D - N_v (N_v . D))
// Sharpen: see Sharpen
// Flatten: out = N x (((C - P) . N) x b)
// Unmorph: out = -b x the morph offset
void KVX_TouchupChisel::ComputeDisplacement(const KVX_ChiselVertex& v, float out[3])
{
    KVX_Mesh* mesh = v.Mesh;
    const int32_t vertex = v.Vertex;
    const float* frameNormal = v.FrameNormal;
    const float* position = v.Position;
    const float amount = v.Amount;
    const float* morphDelta = v.MorphDelta;
    using namespace touchup_chisel;
    out[0] = out[1] = out[2] = 0.0f;
    const float* n = VertexNormal(*mesh, vertex);
    switch (TouchupMode) {
    case ModeSmooth: {
        float l[3];
        if (!NeighbourMean(*mesh, vertex, l)) return;
        for (int a = 0; a < 3; ++a) l[a] -= position[a];
        if (n && PreventSpreading) {
            const float along = StrokeDot(n, l);
            for (int a = 0; a < 3; ++a) l[a] = n[a] * along;
        } else if (n && PreventShrinking) {
            RemoveAlong(l, n);
        }
        for (int a = 0; a < 3; ++a) out[a] = l[a] * amount;
        return;
    }
    case ModeSmudge: {
        float d[3] = {frameNormal[0], frameNormal[1], frameNormal[2]};
        if (n) RemoveAlong(d, n);
        for (int a = 0; a < 3; ++a) out[a] = amount * d[a];
        return;
    }
    case ModeSharpen: Sharpen(*mesh, vertex, frameNormal, amount, position, out); return;
    case ModeFlatten: {
        const float toCentre[3] = {StrokeCentre[0] - position[0], StrokeCentre[1] - position[1],
                                   StrokeCentre[2] - position[2]};
        const float step = StrokeDot(toCentre, frameNormal) * amount;
        for (int a = 0; a < 3; ++a) out[a] = frameNormal[a] * step;
        return;
    }
    case ModeUnmorph:
        if (morphDelta) {
            for (int a = 0; a < 3; ++a) out[a] = -amount * morphDelta[a];
            // The offset is in the mesh's own frame; the step is in the scene's.
            if (!mesh->DirectionIsIdentity) StrokeTransformDirection(mesh->Direction, out, out);
        }
        return;
    default: return;
    }
}

// h_c = 1 - max(N_c . N_v, 0) over every corner c around the vertex (itself included),
// H = sum of h_c, n = corners visited; with H > 1e-30:
// L = (sum of h_c P_c) / H - P, L = L - N (N . L), out = L x clamp((H / n)^0.25, 0, 1) x b
void KVX_TouchupChisel::Sharpen(KVX_Mesh& mesh, int32_t vertex, const float* frameNormal, float amount,
                                const float* position, float* out) const
{
    using namespace touchup_chisel;
    const float* own = VertexNormal(mesh, vertex);
    const float* positions = mesh.GetWorkingPositions().GetData();
    if (!own || !positions) return;
    float h = 0.0f, sum[3] = {0.0f, 0.0f, 0.0f};
    int32_t visited = 0;
    ForEachCornerAround(mesh, vertex, [&](int32_t corner) {
        const float* nc = VertexNormal(mesh, corner);
        if (!nc) return;
        const float hc = 1.0f - std::max(StrokeDot(nc, own), 0.0f);
        h += hc;
        for (int a = 0; a < 3; ++a) sum[a] += hc * positions[3 * size_t(corner) + a];
        ++visited;
    });
    if (!(h > 1e-30f)) return;
    float l[3] = {sum[0] / h - position[0], sum[1] / h - position[1], sum[2] / h - position[2]};
    RemoveAlong(l, frameNormal);
    const float t = std::clamp(std::pow(h / float(visited), 0.25f), 0.0f, 1.0f) * amount;
    for (int a = 0; a < 3; ++a) out[a] = l[a] * t;
}
