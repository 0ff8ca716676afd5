/*
 * Turns the vertical drag since the press into one signed amount and moves the selection along
 * frozen normals. The base OnMotion takes back the previous step first, so the amount is the whole
 * drag and not an increment. TempInitNormals is shared by all objects, so each one's normals must
 * be fetched before its vertices are deformed and finished.
 */
#include "tools/deformers/KVX_Bulge.h"

#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_Viewport.h"
#include "tools/deformers/DeformerPass.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int BulgeHammerTextID = 71, BulgeHammerHelpTextID = 72;
constexpr int BulgeAmountTextID = 460;

} // namespace

KVX_Bulge::KVX_Bulge()
{
    SetName("%s", UIText(BulgeHammerTextID));
    SetDescription("%s", UIText(BulgeHammerHelpTextID));
    IconTexture = FindTexture("Bulge");
    UsesInitNormals = 1;
}

int KVX_Bulge::AmountDecimals(const KVX_Viewport& viewport) const
{
    const float* e = Camera.CombinedInverse.m;
    const float step = 2.0f / static_cast<float>(std::max(viewport.Width, 1));
    // The images of the clip points (0, 0, 0) and (step, 0, 0) differ by step x row 0.
    const float length = step * std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    if (!(length > 0.0f) || !std::isfinite(length)) return 0;
    // Finer pixels give more decimals: a length of 0.05 has log10 -1.3, truncated to -1, which
    // gives 2; a length of 50 gives 0.
    return std::max(0, 1 - static_cast<int>(std::trunc(std::log10(length))));
}

bool KVX_Bulge::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    if (!KVX_Deformer::OnMotion(mesh, viewport, x, y) || !viewport) return false;
    const float a = ScaleMotion(ViewportDelta(mesh, viewport, StrokeStart.y, y, true) * GetStrength());
    // An amount that is not finite becomes zero, so this step leaves the vertices where the revert
    // put them.
    const float parameters[3] = {std::isfinite(a) ? a : 0.0f, 0.0f, 0.0f};
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    const float decimals = static_cast<float>(AmountDecimals(*viewport));
    for (KVX_Object* object : AffectedObjects()) {
        KVX_Mesh* m = object->Mesh.get();
        FetchInitNormals(object);
        UpdateStrokeNormals(*m);
        ShowDeformationValues(m, UIText(BulgeAmountTextID), 1.0f, parameters, 1, decimals, decimals);
        DeformSelectedVertices(m, viewport, parameters, zero, zero, false, true);
        FinishMesh(m);
    }
    // The pointer still refers to the last object's buffer; clearing it keeps a later call from
    // reading those normals for another mesh.
    TempInitNormals = nullptr;
    RedrawDuringDrag();
    return true;
}

void KVX_Bulge::DeformSelectedVertices(KVX_Mesh* mesh, KVX_Viewport*, const float* parameters, const float*,
                                       const float*, bool, bool keepOnPlane)
{
    const float* normals = TempInitNormals;
    const float a = parameters[0];
    // The kernel holds the pointer and the amount by value, so the workers read no member of the
    // deformer while they run.
    DeformSelectedWith(mesh, keepOnPlane, true, [normals, a](int32_t v, float w, float* d) {
        const float* n = normals ? normals + 3 * static_cast<size_t>(v) : nullptr;
        for (int c = 0; c < 3; ++c) d[c] = n ? w * a * n[c] : 0.0f;
    });
}

void KVX_Bulge::DeformVertex(KVX_Mesh*, KVX_Viewport*, int32_t vertex, const float* parameters, float weight,
                             const float*, const float*, float* out, int32_t)
{
    if (!TempInitNormals) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    const float* n = TempInitNormals + 3 * static_cast<size_t>(vertex);
    const float k = weight * parameters[0];
    for (int c = 0; c < 3; ++c) out[c] = k * n[c];
}
