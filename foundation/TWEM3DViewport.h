#pragma once
// Camera and pixel geometry of one 3D view. The scene viewport derives from it and writes
// the projection and model-view matrices; this class keeps them, answers frustum and
// screen-space questions, and decides whether camera changes are accepted (held, locked,
// forced while a project loads). Not polymorphic: it is the first base of its owner.
#include "foundation/TWEMMatrix4.h"

#include <cstdint>

class TWEM3DViewport {
public:
    TWEM3DViewport();

    // Width and height below 1 (a canvas not yet realised reports 0 x 0) are stored as 1.
    void SetViewportRect(int32_t x, int32_t y, int32_t width, int32_t height);
    // Planes (a, b, c, d) in the order right, left, bottom, top, near, far, not normalised;
    // a point is inside when a x + b y + c z + d >= 0.
    void UpdateFrustumPlanes();
    // False only when the box, grown by |margin|, lies wholly outside one plane.
    bool BoxInFrustum(const float* boxMin, const float* boxMax, float margin) const;

    void SetAutoView(bool autoView) { AutoView = autoView ? 1 : 0; }
    bool IsAutoView() const { return AutoView != 0; }
    void LockView() { ViewLocked = 1; }
    void UnlockView() { ViewLocked = 0; }
    bool IsViewLocked() const;
    void HoldCamera() { Hold = 1; }
    bool IsCameraHeld() const;
    float GetSceneScale() const { return SceneScale; }

    // Pixels to [-1, 1]; screen y grows downwards, NDC y upwards.
    float ScreenToNDCX(float x) const;
    float ScreenToNDCY(float y) const;
    float NDCToScreenX(float x) const;
    float NDCToScreenY(float y) const;

    // The least zoom a file holds: files keep eight decimals, so a smaller one would be
    // written as 0 and refused when read back. Readers refuse less, writers write at least
    // this.
    static constexpr float SmallestFileZoom = 1e-8f;

    void SetZoom(float zoom);
    // Applies even to a held camera and ends a forced update (project loading).
    void ForceZoom(float zoom);
    // Never quite zero, so callers may divide by it.
    float GetZoom() const;
    float GetEffectiveZoom() const;

    void SetViewMatrix(const float* matrix16);
    void ForceViewMatrix(const float* matrix16);

    void GetLookAt(float* out3) const;
    // With clamp set and a box centre given, the point is first pulled back into the cube
    // boxCentre +- halfSize. LookAtShiftX/Y accumulate the screen-plane movement.
    void SetLookAt(const float* point, const float* boxCentre, float halfSize, bool clamp);
    void ForceLookAt(const float* point);
    // Slides point towards the current LookAt until it lies inside every face of the cube.
    void ClampToBox(float* point, const float* boxCentre, float halfSize) const;
    // Near and far planes around the box seen through ModelViewMatrix, with one box depth
    // of room on either side. Near may come out zero or negative inside the box.
    void FitNearFar(const float* boxMin, const float* boxMax);

    float LookAt[3];
    float Zoom;
    unsigned char Hold;
    unsigned char ViewLocked;
    unsigned char AutoView;
    unsigned char ForceUpdate;
    int32_t ViewportIndex;
    float LookAtShiftX, LookAtShiftY;
    TWEMMatrix4 RotationMatrix;
    TWEMMatrix4 RotationTransposed;
    TWEMMatrix4 ProjectionMatrix;
    TWEMMatrix4 ModelViewMatrix;
    TWEMMatrix4 ModelViewProjection;   // written by the owner after the projection
    float EyeDirection[3];
    TWEMMatrix4 DefaultRotationMatrix;
    TWEMMatrix4 OwnerMatrices[3];      // kept for the scene viewport
    float OwnerValue;                  // kept for the scene viewport
    float SceneScale;
    float Near, Far;
    int32_t X, Y, Width, Height;
    float Aspect;
    float Radius;
    unsigned char Changed;
    unsigned char OwnerFlag;           // kept for the scene viewport
    float FrustumPlanes[6][4];
};
