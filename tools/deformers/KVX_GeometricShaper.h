#pragma once
// The geometric hammer: morphs the weighted selection towards a sphere, box, cylinder, plane
// or paraboloid fitted to it at the press, in the eye space of the press, so the shapes line
// up with the view. Dragging sets how far (0 to 1, times the weight) each vertex travels.
#include "tools/deformers/KVX_Deformer.h"

class KVX_GeometricShaper : public KVX_Deformer {
public:
    static constexpr int32_t Sphere = 0, Box = 1, Cylinder = 2, Plane = 3, Paraboloid = 4;

    KVX_GeometricShaper();

    // ==== the shaper's own Direction toggles ====
    unsigned char* GetHorizontalPtr() override { return &ShaperHorizontal; }
    unsigned char* GetVerticalPtr() override { return &ShaperVertical; }
    unsigned char* GetDepthPtr() override { return &ShaperDepth; }
    bool IsHorizontal() const override { return ShaperHorizontal != 0; }
    bool IsVertical() const override { return ShaperVertical != 0; }
    bool IsDepth() const override { return ShaperDepth != 0; }
    void SetHorizontal(unsigned char on) override { ShaperHorizontal = on; }
    void SetVertical(unsigned char on) override { ShaperVertical = on; }
    void SetDepth(unsigned char on) override { ShaperDepth = on; }
    bool DirectionsExclusive() const override { return true; }
    bool DepthExcludesOthers() const override { return false; }
    bool ConstrainsToDirections() const override { return false; }
    bool DirectionOptionsEnabled() const override;
    bool UsesDepthChoice() const override;
    bool PivotFromDepthChoice() const override { return true; }

    // ==== overrides ====
    void CreateParameters() override;
    // Exactly one toggle stays on: the one just switched.
    void OnParameterChanged(KVX_Parameter* parameter) override;
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    void DeformVertex(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t vertex, const float* parameters, float weight,
                      const float* pivot, const float* extra, float* out, int32_t axis) override;
    // The same for the selection, spread over the thread cruncher.
    void DeformSelectedVertices(KVX_Mesh* mesh, KVX_Viewport* viewport, const float* parameters, const float* pivot,
                                const float* extra, bool includeMirrored, bool keepOnPlane) override;
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;

    static bool ShapeChoice(WEMEvent* event);
    // The shape of an accepted press: the pivot into eye space, then the type's planes,
    // radii and axis.
    void SetupShape();
    void SetupAxisRadius();
    // The target of each shape for the eye-space point q, about the eye-space centre c.
    void ShapeSphere(const float* q, const float* c, float* target) const;
    void ShapeBox(const float* q, float* target) const;
    void ShapeCylinder(const float* q, const float* c, float* target) const;
    void ShapePlane(const float* q, float* target) const;
    // False when the box has no extent along the axis: the vertex keeps a zero delta.
    bool ShapeParaboloid(const float* q, const float* c, float* target) const;
    // The outlines, in viewport coordinates from the press's projection.
    void DrawCircle(KVX_Mesh* mesh, KVX_Viewport* viewport);
    void DrawBox(KVX_Mesh* mesh, KVX_Viewport* viewport);
    void DrawCylinder(KVX_Mesh* mesh, KVX_Viewport* viewport);
    void DrawPlane(KVX_Mesh* mesh, KVX_Viewport* viewport);
    void DrawParaboloid(KVX_Mesh* mesh, KVX_Viewport* viewport);

    float ShapeAmount = 0.0f;
    unsigned char ShaperHorizontal = 1, ShaperVertical = 0, ShaperDepth = 0;
    float BoxPlanes[6][4] = {}; // (nx, ny, nz, d): n . q + d <= 0 inside; the plane in the first
    TWEMMatrix4 ScratchMatrices[2];
    float ShapeRadii[3] = {0.0f, 0.0f, 0.0f};
    int32_t ShapeAxis = 0;
    int32_t ShapeType = Sphere;

private:
    // The delta of the working position p for the amount and weight.
    void ShapeDelta(const float* p, float amount, float weight, const float* pivot, float* out) const;
    // An eye-space point in viewport coordinates through the press's projection.
    void Project(const float* eye, float* out) const;
    // The axis line through the projected pivot (vertical for the vertical toggle).
    void DrawAxisLine();
};
