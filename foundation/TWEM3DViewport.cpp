/*
 * Keeps the camera state and pixel rectangle of one 3D view and answers visibility and coordinate
 * questions from them. The plain setters for zoom, rotation and look-at point first ask
 * IsCameraHeld and silently drop the change when the camera is held; the Force variants get past
 * that, either by raising ForceUpdate around the setter or by writing directly. The frustum planes
 * are a snapshot, so UpdateFrustumPlanes has to run after a change of the model-view or projection
 * matrix and before BoxInFrustum is asked. FitNearFar likewise uses the model-view matrix as it
 * stands.
 */
#include "foundation/TWEM3DViewport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TWEM3DViewport::TWEM3DViewport()
    : LookAt{0.0f, 0.0f, 0.0f}, Zoom(1.0f), Hold(0), ViewLocked(0), AutoView(0), ForceUpdate(0),
      ViewportIndex(-1), LookAtShiftX(0.0f), LookAtShiftY(0.0f), EyeDirection{0.0f, 0.0f, 1.0f},
      OwnerValue(15.0f), SceneScale(1.0f), Near(0.01f), Far(10.0f), X(0), Y(0), Width(640),
      Height(480), Aspect(480.0f / 640.0f), Radius(0.0f), Changed(1), OwnerFlag(1)
{
    RotationMatrix.SetIdentity();
    RotationTransposed.SetIdentity();
    ProjectionMatrix.SetIdentity();
    ModelViewMatrix.SetIdentity();
    ModelViewProjection.SetIdentity();
    DefaultRotationMatrix.SetIdentity();
    for (TWEMMatrix4& m : OwnerMatrices) m.SetIdentity();
    // With all planes zero, BoxInFrustum accepts any finite box until UpdateFrustumPlanes has run,
    // because 0 < 0 is false.
    std::memset(FrustumPlanes, 0, sizeof FrustumPlanes);
}

void TWEM3DViewport::SetViewportRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    X = x;
    Y = y;
    // Everything below divides by these.
    Width = std::max<int32_t>(width, 1);
    Height = std::max<int32_t>(height, 1);
    // Height over width, so 640 x 480 gives 0.75; code expecting width over height must invert it.
    Aspect = static_cast<float>(Height) / static_cast<float>(Width);
    Changed = 1;
}

void TWEM3DViewport::UpdateFrustumPlanes()
{
    TWEMMatrix4 mvp;
    // Points are row vectors, so column j of the product dotted with (x, y, z, 1) is clip
    // coordinate j. The product is formed here because the owner writes ModelViewProjection
    // separately, and it may lag behind.
    ModelViewMatrix.Multiply(mvp, ProjectionMatrix);
    const float* m = mvp.m;
    auto column = [m](int j, float* out) {
        out[0] = m[j];
        out[1] = m[4 + j];
        out[2] = m[8 + j];
        out[3] = m[12 + j];
    };
    float c0[4], c1[4], c2[4], c3[4];
    column(0, c0);
    column(1, c1);
    column(2, c2);
    column(3, c3);
    for (int k = 0; k < 4; ++k) {
        // A point is inside when -w <= x <= w, and likewise for y and z; w - x >= 0 becomes the
        // plane c3 - c0.
        FrustumPlanes[0][k] = c3[k] - c0[k];   // right
        FrustumPlanes[1][k] = c3[k] + c0[k];   // left
        FrustumPlanes[2][k] = c3[k] + c1[k];   // bottom
        FrustumPlanes[3][k] = c3[k] - c1[k];   // top
        FrustumPlanes[4][k] = c3[k] + c2[k];   // near
        FrustumPlanes[5][k] = c3[k] - c2[k];   // far
    }
}

// All eight corners lie outside a plane exactly when the corner picked axis by axis towards
// the plane's inside does: products and sums keep their order when rounded, so testing that
// one corner gives the same answer as testing all eight.
bool TWEM3DViewport::BoxInFrustum(const float* boxMin, const float* boxMax, float margin) const
{
    const float grow = std::fabs(margin);
    const float lo[3] = {boxMin[0] - grow, boxMin[1] - grow, boxMin[2] - grow};
    const float hi[3] = {boxMax[0] + grow, boxMax[1] + grow, boxMax[2] + grow};
    for (const float* p : FrustumPlanes) {
        // For the plane (-1, 0, 0, 5), inside means x <= 5, so the low x is picked: a box from 4
        // to 9 gives -4 + 5 = 1 and is kept.
        const float x = p[0] >= 0.0f ? hi[0] : lo[0];
        const float y = p[1] >= 0.0f ? hi[1] : lo[1];
        const float z = p[2] >= 0.0f ? hi[2] : lo[2];
        if (p[0] * x + p[1] * y + p[2] * z + p[3] < 0.0f) return false;
    }
    return true;
}

bool TWEM3DViewport::IsViewLocked() const
{
    if (ForceUpdate) return false;
    return ViewLocked != 0;
}

bool TWEM3DViewport::IsCameraHeld() const
{
    // Outranks both hold and lock; ForceViewMatrix and ForceLookAt depend on this to pass the
    // check in the setters they call.
    if (ForceUpdate) return false;
    // A locked view belongs to the user; a tool's hold does not apply to it.
    if (ViewLocked && !AutoView) return false;
    return Hold != 0;
}

float TWEM3DViewport::ScreenToNDCX(float x) const
{
    return x * 2.0f / static_cast<float>(Width) - 1.0f;
}

float TWEM3DViewport::ScreenToNDCY(float y) const
{
    // With a height of 480, y = 0 gives 1, 240 gives 0 and 480 gives -1.
    return -(y * 2.0f / static_cast<float>(Height) - 1.0f);
}

float TWEM3DViewport::NDCToScreenX(float x) const
{
    return static_cast<float>(Width) * (x + 1.0f) * 0.5f;
}

float TWEM3DViewport::NDCToScreenY(float y) const
{
    return static_cast<float>(Height) * (1.0f - y) * 0.5f;
}

void TWEM3DViewport::SetZoom(float zoom)
{
    if (IsCameraHeld()) return;
    Zoom = zoom;
}

void TWEM3DViewport::ForceZoom(float zoom)
{
    Zoom = zoom;
    ForceUpdate = 0;
}

float TWEM3DViewport::GetZoom() const
{
    // Tiny negative zooms come out positive too; larger negative ones are returned unchanged.
    if (std::fabs(Zoom) <= 1e-30f) return 1e-30f;
    return Zoom;
}

float TWEM3DViewport::GetEffectiveZoom() const
{
    // The floor follows the scene: a SceneScale of 100 gives 1e-4. The fixed 1e-10 below takes
    // over when SceneScale is zero or tiny.
    const float zoom = std::max(Zoom, SceneScale * 1e-6f);
    return std::max(zoom, 1e-10f);
}

void TWEM3DViewport::SetViewMatrix(const float* matrix16)
{
    if (IsCameraHeld()) return;
    std::memcpy(RotationMatrix.m, matrix16, sizeof RotationMatrix.m);
    // Both matrices change together, and a refused call leaves both alone.
    TWEMMatrix4::Transpose(RotationTransposed, RotationMatrix);
}

void TWEM3DViewport::ForceViewMatrix(const float* matrix16)
{
    ForceUpdate = 1;
    SetViewMatrix(matrix16);
    // Cleared, not restored, so a forced update that was already running also ends here.
    ForceUpdate = 0;
}

void TWEM3DViewport::GetLookAt(float* out3) const
{
    out3[0] = LookAt[0];
    out3[1] = LookAt[1];
    out3[2] = LookAt[2];
}

void TWEM3DViewport::SetLookAt(const float* point, const float* boxCentre, float halfSize, bool clamp)
{
    if (IsCameraHeld()) return;
    const float* m = RotationMatrix.m;
    auto project = [m](const float* p, float& sx, float& sy) {
        sx = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
        sy = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    };
    float sx, sy;
    // Taken before LookAt is overwritten. The translation terms cancel in the later difference,
    // leaving only the movement.
    project(LookAt, sx, sy);
    float target[3] = {point[0], point[1], point[2]};
    // Has to precede the writes to LookAt, since ClampToBox slides the target towards the old
    // look-at point.
    if (clamp && boxCentre) ClampToBox(target, boxCentre, halfSize);
    LookAt[0] = target[0];
    LookAt[1] = target[1];
    LookAt[2] = target[2];
    float nx, ny;
    project(LookAt, nx, ny);
    LookAtShiftX += nx - sx;
    LookAtShiftY += ny - sy;
}

void TWEM3DViewport::ForceLookAt(const float* point)
{
    ForceUpdate = 1;
    SetLookAt(point, nullptr, 0.0f, false);
    ForceUpdate = 0;
}

void TWEM3DViewport::ClampToBox(float* point, const float* boxCentre, float halfSize) const
{
    // Faces +x, -x, +y, -y, +z, -z, each handled on the point the previous one moved.
    for (int face = 0; face < 6; ++face) {
        const int axis = face / 2;
        const float sign = (face % 2 == 0) ? 1.0f : -1.0f;
        float n[3] = {0.0f, 0.0f, 0.0f};
        n[axis] = sign;
        float onFace[3] = {boxCentre[0], boxCentre[1], boxCentre[2]};
        onFace[axis] += sign * halfSize;

        float beyond = 0.0f, dirDotN = 0.0f, reach = 0.0f;
        float dir[3];
        for (int k = 0; k < 3; ++k) {
            beyond += (point[k] - onFace[k]) * n[k];
            dir[k] = point[k] - LookAt[k];
            dirDotN += dir[k] * n[k];
            reach += (onFace[k] - LookAt[k]) * n[k];
        }
        // Skips faces the point is not beyond, and movement parallel to the face, which would
        // divide by zero below.
        if (!(beyond > 0.0f) || !(std::fabs(dirDotN) > 1e-30f)) continue;
        // With LookAt and centre at 0, halfSize 1 and point (4, 2, 0), the +x face gives t = 1 / 4
        // and the point becomes (1, 0.5, 0).
        const float t = reach / dirDotN;
        for (int k = 0; k < 3; ++k) point[k] = LookAt[k] + dir[k] * t;
    }
}

void TWEM3DViewport::FitNearFar(const float* boxMin, const float* boxMax)
{
    float diagonal[3];
    SubtractFloats(diagonal, boxMax, boxMin, 3);
    Radius = VectorLength(diagonal, 3) * 0.5f;
    float lo[3], hi[3];
    TransformBoxBounds(lo, hi, ModelViewMatrix, false, boxMin, boxMax);
    // The camera looks along -z.
    const float nearDist = -hi[2];
    const float farDist = -lo[2];
    const float depth = farDist - nearDist;
    // View-space z from -10 to -4 gives distances 4 and 10 and a depth of 6, so Near is -2 and Far
    // is 16.
    Near = nearDist - depth;
    Far = farDist + depth;
}
