/*
 * Turns the weighted selection by filling two tables of rotations at each drag event and looking
 * them up by vertex weight. OnMouse keeps the pivot of an accepted press, OnMotion converts the
 * travel into angles and fills the tables, and the deform methods then read them through
 * WeightedRotation, which multiplies the two entries and reuses the product while the weight
 * repeats. The tables are static and so shared by all instances: they must be filled for the
 * current drag before a vertex is deformed.
 */
#include "tools/deformers/KVX_Rotate.h"

#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_Viewport.h"
#include "tools/deformers/DeformerPass.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int RotateHammerTextID = 104, RotateHammerHelpTextID = 105;
constexpr int RotateTiltTextID = 148, RotateTiltHelpTextID = 149;
constexpr int RotateAngleTextID = 671;

} // namespace

TWEMMatrix4 KVX_Rotate::RotationTableA[RotationTableSize];
TWEMMatrix4 KVX_Rotate::RotationTableB[RotationTableSize];

KVX_Rotate::KVX_Rotate()
{
    SetName("%s", UIText(RotateHammerTextID));
    SetDescription("%s", UIText(RotateHammerHelpTextID));
    IconTexture = FindTexture("Rotate");
    // Tilt on; the plane toggles stay on behind it, so that switching Tilt off leaves one on.
    Depth = 1;
}

const char* KVX_Rotate::GetDepthLabel() const
{
    return UIText(RotateTiltTextID);
}

const char* KVX_Rotate::GetDepthHelp() const
{
    return UIText(RotateTiltHelpTextID);
}

void KVX_Rotate::CreateParameters()
{
    KVX_Deformer::CreateParameters();
    AddDepthParameters();
}

bool KVX_Rotate::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y)
{
    const bool taken = KVX_Deformer::OnMouse(mesh, viewport, button, state, x, y);
    // Only an accepted press replaces the pivot, and the tables of the whole drag are then built
    // around this copy.
    if (taken && state == 0) std::copy_n(Pivot, 3, RotatePivot);
    return taken;
}

bool KVX_Rotate::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    if (!KVX_Deformer::OnMotion(mesh, viewport, x, y) || !viewport) return false;
    float h = 0.0f, v = 0.0f;
    DragToAngles(viewport, x - StrokeStart.x, y - StrokeStart.y, &h, &v);
    const float toDegrees = static_cast<float>(180.0 / M_PI);
    const float H = h * toDegrees, V = v * toDegrees;
    const float unitX[3] = {1.0f, 0.0f, 0.0f}, unitY[3] = {0.0f, 1.0f, 0.0f};
    float ax[3], ay[3];
    ViewToWorld(unitX, ax);
    ViewToWorld(unitY, ay);
    float shown[3];
    if (IsDepth()) {
        BuildRotationTable(RotationTableB, -H, Camera.TowardViewer, RotatePivot);
        // A zero angle gives this table no turn, so At can multiply both tables without a special
        // case for the tilt.
        BuildRotationTable(RotationTableA, 0.0f, ay, RotatePivot);
        shown[0] = 0.0f, shown[1] = 0.0f, shown[2] = H;
    } else {
        // Horizontal travel turns about the view's vertical axis and vertical travel about its
        // horizontal one. The order matters: At applies table A before table B.
        BuildRotationTable(RotationTableA, -V, ax, RotatePivot);
        BuildRotationTable(RotationTableB, H, ay, RotatePivot);
        shown[0] = H, shown[1] = V, shown[2] = 0.0f;
    }
    // The tables have just changed, so a product kept from the last event is stale. No weight
    // clamped to 0..1 equals -1, which forces At to rebuild it.
    Cached.Weight = -1.0f;
    const float angles[3] = {V, H, 0.0f};
    for (KVX_Object* object : AffectedObjects()) {
        KVX_Mesh* m = object->Mesh.get();
        ShowStatus("%s = {%.2f, %.2f,%.2f}", UIText(RotateAngleTextID), double(shown[0]), double(shown[1]),
                   double(shown[2]));
        // This class's override ignores the angles and the pivot passed here: both are already
        // contained in the tables.
        DeformSelectedVertices(m, viewport, angles, RotatePivot, Camera.TowardViewer, false, true);
        FinishMesh(m);
    }
    RedrawDuringDrag();
    return true;
}

namespace {

// p through the rotation, minus p.
void RotateDelta(const float* p, const TWEMMatrix4& m, float* out)
{
    const float* e = m.m;
    // Points are row vectors: element 4r + c carries p[r] into out[c], and elements 12 to 14 add
    // the translation that a turn about a pivot away from the origin needs.
    for (int c = 0; c < 3; ++c) out[c] = p[0] * e[c] + p[1] * e[4 + c] + p[2] * e[8 + c] + e[12 + c] - p[c];
}

} // namespace

const TWEMMatrix4& KVX_Rotate::WeightedRotation::At(float w)
{
    // An exact comparison is enough here, because a weight that differs slightly only costs
    // another interpolation.
    if (w != Weight) {
        TWEMMatrix4 a, b;
        InterpolateRotationTable(RotationTableA, a, w);
        InterpolateRotationTable(RotationTableB, b, w);
        a.Multiply(Matrix, b);
        Weight = w;
    }
    return Matrix;
}

void KVX_Rotate::DeformVertex(KVX_Mesh* mesh, KVX_Viewport*, int32_t vertex, const float*, float weight, const float*,
                              const float*, float* out, int32_t)
{
    const float* p = mesh->GetWorkingPositions().GetData() + 3 * static_cast<size_t>(vertex);
    // Clamping also keeps the weight from equalling the -1 that marks an empty cache, which would
    // return a matrix that was not built.
    RotateDelta(p, Cached.At(std::clamp(weight, 0.0f, 1.0f)), out);
}

void KVX_Rotate::DeformSelectedVertices(KVX_Mesh* mesh, KVX_Viewport*, const float*, const float*, const float*, bool,
                                        bool keepOnPlane)
{
    const float* positions = mesh ? mesh->GetWorkingPositions().GetData() : nullptr;
    // Each range keeps its own rotation of the last weight.
    DeformSelectedWith(mesh, keepOnPlane, true,
                       [positions, rotation = WeightedRotation()](int32_t v, float w, float* d) mutable {
        // The lambda's own rotation is used here instead of the member Cached, which ranges
        // running at the same time would overwrite for each other.
        RotateDelta(positions + 3 * static_cast<size_t>(v), rotation.At(std::clamp(w, 0.0f, 1.0f)), d);
    });
}

void KVX_Rotate::DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_Deformer::DrawOverlay(mesh, viewport, x, y);
    if (ButtonState.State != 0) return;
    if (IsDepth()) DrawHorizontalDrag(mesh, viewport, x, y);
    else DrawDirectionDrag(mesh, viewport, x, y);
}
