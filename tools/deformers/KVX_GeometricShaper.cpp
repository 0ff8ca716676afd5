// The geometric hammer: its toggles and options, the shape fitted at the press, the drag,
// the five shapes and their outlines.
//
// Map of this file:
//   options and toggles
//   press and drag
//   shapes
//   outlines
#include "tools/deformers/KVX_GeometricShaper.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_Viewport.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_ToolManager.h"
#include "tools/deformers/DeformerPass.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int ShaperHammerTextID = 122, ShaperHammerHelpTextID = 123;
constexpr int ShaperTypeTextID = 669, ShaperTypeHelpTextID = 670;
constexpr int ShaperAmountTextID = 460;
constexpr int32_t ShaperRefreshOptionsEvent = 12015;
// Indexed by the same n that ShapeChoice stores in ShapeType, so the order here must agree with
// the shape constants used in the switches below.
const char* const ShaperShapeNames[] = {"Sphere", "Box", "Cylinder", "Plane", "Paraboloid"};

// The row vector (x, y, z, 1) through m, without a division (the camera is orthographic).
void ShaperThrough(const TWEMMatrix4& m, const float* in, float* out)
{
    const float* e = m.m;
    // Results collect in r first, so in and out may be the same array. SetupShape depends on this
    // when it transforms Pivot onto itself.
    float r[3];
    for (int c = 0; c < 3; ++c) r[c] = in[0] * e[c] + in[1] * e[4 + c] + in[2] * e[8 + c] + e[12 + c];
    std::copy_n(r, 3, out);
}

// v / |v|, and the zero vector for a zero (or not finite) length.
void ShaperNormalised(const float* v, float* out)
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // With a zero direction, a vertex exactly at the centre gets the centre itself as its target,
    // instead of a NaN from dividing by zero.
    const bool usable = length > 0.0f && std::isfinite(length);
    for (int a = 0; a < 3; ++a) out[a] = usable ? v[a] / length : 0.0f;
}

// Solid lines: black at width 3, then white at width 1.
template <class Draw>
void ShaperSolidTwice(KVX_ToolDrawList& list, Draw draw)
{
    // The wide black pass must come first so that the white line lies on top of it with a dark
    // border. draw runs once per pass, so it has to emit the same vertices both times.
    for (int pass = 0; pass < 2; ++pass) {
        list.LineWidth(pass == 0 ? 3.0f : 1.0f);
        const float grey = pass == 0 ? 0.0f : 1.0f;
        list.Colour(grey, grey, grey);
        draw();
    }
    list.LineWidth(1.0f);
}

// Stippled lines: white with 0xAAAA, then black with 0x5555, both at width 1.
template <class Draw>
void ShaperStippledTwice(KVX_ToolDrawList& list, Draw draw)
{
    list.LineWidth(1.0f);
    for (int pass = 0; pass < 2; ++pass) {
        // The two masks are bitwise complements, so the black pass fills exactly the gaps left by
        // the white one and the line shows on light and dark backgrounds.
        list.LineStipple(true, 1, pass == 0 ? 0xAAAA : 0x5555);
        const float grey = pass == 0 ? 1.0f : 0.0f;
        list.Colour(grey, grey, grey);
        draw();
    }
    // Stippling is list state, so it is switched off here to keep later lines solid.
    list.LineStipple(false);
}

} // namespace

// ==== options and toggles ====

KVX_GeometricShaper::KVX_GeometricShaper()
{
    SetName("%s", UIText(ShaperHammerTextID));
    SetDescription("%s", UIText(ShaperHammerHelpTextID));
    IconTexture = FindTexture("GeometricShaper");
    for (TWEMMatrix4& m : ScratchMatrices) m.SetIdentity();
}

// Sphere and Box are left out because SetupShape fits them without reading the direction toggles.
bool KVX_GeometricShaper::DirectionOptionsEnabled() const
{
    return ShapeType == Cylinder || ShapeType == Plane || ShapeType == Paraboloid;
}

// True where the eye-space depth of the pivot affects the fitted shape. A cylinder along the view
// axis ignores that depth, while a plane depends on it only when it faces the viewer. Box is
// fitted from the bounds alone, without the pivot.
bool KVX_GeometricShaper::UsesDepthChoice() const
{
    switch (ShapeType) {
    case Sphere:
    case Paraboloid: return true;
    case Cylinder: return ShaperHorizontal || ShaperVertical;
    case Plane: return ShaperDepth != 0;
    default: return false;
    }
}

void KVX_GeometricShaper::CreateParameters()
{
    KVX_Deformer::CreateParameters();
    AddChoiceParameter(UIText(ShaperTypeTextID), UIText(ShaperTypeHelpTextID), &KVX_GeometricShaper::ShapeChoice, true);
    AddDepthParameters();
}

void KVX_GeometricShaper::OnParameterChanged(KVX_Parameter* parameter)
{
    KVX_Deformer::OnParameterChanged(parameter);
    if (!parameter) return;
    // The toggle is recognised by the address of the value that the parameter edits, so the
    // parameters must point straight at these three members.
    const void* changed = parameter->Value;
    const unsigned char* toggles[3] = {&ShaperHorizontal, &ShaperVertical, &ShaperDepth};
    for (int i = 0; i < 3; ++i) {
        if (changed != toggles[i]) continue;
        // All three are rewritten, which makes them behave as radio buttons: one is on after any
        // change, and clicking the active one just turns it on again.
        ShaperHorizontal = i == 0, ShaperVertical = i == 1, ShaperDepth = i == 2;
        PostEventID(ShaperRefreshOptionsEvent);
    }
}

// Answers the queries of the shape list. The tool is reached from the event's target parameter
// through its Owner, and the event is declined if that owner is not a geometric shaper.
bool KVX_GeometricShaper::ShapeChoice(WEMEvent* event)
{
    if (!event) return false;
    auto* parameter = GetThingyAs<KVX_Parameter>(event->GetTargetObjectID());
    auto* tool = parameter ? dynamic_cast<KVX_GeometricShaper*>(parameter->Owner) : nullptr;
    if (!tool) return false;
    // Copied before the switch because RequestSelected writes its answer into the same field.
    const int32_t n = event->IntParameter;
    const bool known = n >= 0 && n < 5;
    switch (event->GetID()) {
    case KVX_Parameter::RequestItemName:
    case KVX_Parameter::RequestItemHelp:
        // A bad index still counts as handled and yields a placeholder text, whereas RequestChoose
        // refuses it so that ShapeType stays within 0 to 4.
        event->AddStringParameter(known ? ShaperShapeNames[n] : "ERROR", 0);
        return true;
    case KVX_Parameter::RequestSelected: event->IntParameter = tool->ShapeType; return true;
    case KVX_Parameter::RequestChoose:
        if (!known) return false;
        tool->ShapeType = n;
        PostEventID(ShaperRefreshOptionsEvent);
        return true;
    case KVX_Parameter::RequestCount: event->IntParameters[0] = 5; return true;
    default: return false;
    }
}

// ==== press and drag ====

bool KVX_GeometricShaper::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x,
                                  float y)
{
    const bool taken = KVX_Deformer::OnMouse(mesh, viewport, button, state, x, y);
    // State 0 is the press. The base class goes first, and the shape is fitted once here; the drag
    // then reuses the stored radii and planes.
    if (taken && state == 0) SetupShape();
    return taken;
}

// Turns the selection's eye-space bounds into the radii or planes that ShapeDelta and the outlines
// read.
void KVX_GeometricShaper::SetupShape()
{
    // Pivot is moved to eye space in place, so this must run once per freshly set pivot; a second
    // run would apply the view matrix twice.
    ShaperThrough(ViewMatrix, Pivot, Pivot);
    const float* lo = ViewBoxMin;
    const float* hi = ViewBoxMax;
    switch (ShapeType) {
    case Sphere: {
        const float d[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
        // This is the root mean square of the three half extents. A cube of side 2 has diagonal
        // 3.464, halved to 1.732 and divided by root 3 to give radius 1, the sphere that touches
        // its faces.
        const float r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / 2.0f / std::sqrt(3.0f);
        ShapeRadii[0] = ShapeRadii[1] = ShapeRadii[2] = r;
        break;
    }
    case Box: {
        // Bmin.z is the side nearest the viewer, the larger eye z: every normal points out.
        const float planes[6][4] = {{-1, 0, 0, lo[0]}, {1, 0, 0, -hi[0]}, {0, -1, 0, lo[1]},
                                    {0, 1, 0, -hi[1]}, {0, 0, 1, -lo[2]}, {0, 0, -1, hi[2]}};
        // Each row holds a normal and an offset, and evaluates to zero on its face and negative
        // inside the box. With lo.x = -2, a point at x = 0 gives -2 in the first row.
        std::copy(&planes[0][0], &planes[0][0] + 24, &BoxPlanes[0][0]);
        break;
    }
    case Cylinder:
    case Paraboloid: SetupAxisRadius(); break;
    case Plane: {
        // Vertical gives the normal (1, 0, 0), a plane seen edge-on as an upright line; horizontal
        // gives (0, 1, 0). Otherwise the normal is (0, 0, 1) and the plane faces the viewer.
        const float n[3] = {ShaperHorizontal ? 0.0f
                            : ShaperVertical ? 1.0f
                                             : 0.0f,
                            ShaperHorizontal ? 1.0f : 0.0f, !ShaperHorizontal && !ShaperVertical ? 1.0f : 0.0f};
        // The plane borrows the first row of BoxPlanes, which is fine because one shape is active
        // at a time and each press fills the rows it needs.
        BoxPlanes[0][0] = n[0], BoxPlanes[0][1] = n[1], BoxPlanes[0][2] = n[2];
        // The offset makes the plane pass through the pivot, already in eye space: normal (1, 0,
        // 0) with pivot x = 3 gives -3.
        BoxPlanes[0][3] = -(n[0] * Pivot[0] + n[1] * Pivot[1] + n[2] * Pivot[2]);
        break;
    }
    default: break;
    }
}

// Chooses the axis and fits one radius to the two extents across it, as the root mean square of
// their halves. For a vertical axis with hx = 3 and hz = 4 that is 5 / 1.414, about 3.54.
void KVX_GeometricShaper::SetupAxisRadius()
{
    const float* lo = ViewBoxMin;
    const float* hi = ViewBoxMax;
    TWEMSystem& system = WEMSystem();
    system.ShowToolText("Min = %.4f, %.4f, %.4f", double(lo[0]), double(lo[1]), double(lo[2]));
    system.ShowToolText("Max = %.4f, %.4f, %.4f", double(hi[0]), double(hi[1]), double(hi[2]));
    const float hx = (hi[0] - lo[0]) / 2.0f, hy = (hi[1] - lo[1]) / 2.0f, hz = (hi[2] - lo[2]) / 2.0f;
    const float root2 = std::sqrt(2.0f);
    if (ShaperVertical) {
        ShapeAxis = 1;
        ShapeRadii[0] = std::sqrt(hx * hx + hz * hz) / root2;
    } else if (ShaperHorizontal) {
        ShapeAxis = 0;
        ShapeRadii[0] = std::sqrt(hy * hy + hz * hz) / root2;
    } else if (ShaperDepth) {
        ShapeAxis = 2;
        ShapeRadii[0] = std::sqrt(hx * hx + hy * hy) / root2;
    }
}

bool KVX_GeometricShaper::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    if (!KVX_Deformer::OnMotion(mesh, viewport, x, y)) return false;
    // Measured from the start of the stroke, not from the previous motion, so the amount depends
    // on where the pointer is and not on its path.
    float g = (y - StrokeStart.y) * GetStrength();
    if (ShapeType == Paraboloid) {
        // With a vertical axis, the sideways drag sets the amount for a paraboloid.
        if (ShaperVertical) g = (x - StrokeStart.x) * GetStrength();
        // For a paraboloid this slot is the exponent of the profile, not a radius. Sphere fills
        // the same slot with its radius, so it is set here before any vertex is deformed.
        ShapeRadii[1] = 0.5f;
    }
    for (TWEMMatrix4& m : ScratchMatrices) m.SetIdentity();
    // The sign is dropped, so dragging either way pulls vertices towards the shape.
    ShapeAmount = std::fabs(ScaleMotion(g));
    // A NaN would pass through the clamp in ShapeDelta and end up in the vertex offsets.
    if (!std::isfinite(ShapeAmount)) ShapeAmount = 0.0f;
    const float parameters[3] = {ShapeAmount, 0.0f, 0.0f};
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    for (KVX_Object* object : AffectedObjects()) {
        KVX_Mesh* m = object->Mesh.get();
        UpdateStrokeNormals(*m);
        ShowDeformationValues(m, UIText(ShaperAmountTextID), GetStrength(), parameters, 1, 2, 4);
        DeformSelectedVertices(m, viewport, parameters, Pivot, zero, false, true);
        FinishMesh(m);
    }
    RedrawDuringDrag();
    return true;
}

// Single-vertex counterpart of DeformSelectedVertices; both go through ShapeDelta, so they give
// the same offset for the same weight and amount.
void KVX_GeometricShaper::DeformVertex(KVX_Mesh* mesh, KVX_Viewport*, int32_t vertex, const float* parameters,
                                       float weight, const float* pivot, const float*, float* out, int32_t)
{
    ShapeDelta(mesh->GetWorkingPositions().GetData() + 3 * static_cast<size_t>(vertex), parameters[0], weight, pivot,
               out);
}

void KVX_GeometricShaper::DeformSelectedVertices(KVX_Mesh* mesh, KVX_Viewport*, const float* parameters,
                                                 const float* pivot, const float*, bool, bool keepOnPlane)
{
    const float* positions = mesh ? mesh->GetWorkingPositions().GetData() : nullptr;
    const float amount = parameters[0];
    // DeformSelectedWith supplies the vertex and its weight, and the lambda writes the offset.
    // Positions and amount are fetched once outside it because it runs per vertex.
    DeformSelectedWith(mesh, keepOnPlane, true, [&](int32_t v, float w, float* d) {
        ShapeDelta(positions + 3 * static_cast<size_t>(v), amount, w, pivot, d);
    });
}

// Takes the point to eye space, finds its place on the shape there, brings that back and returns a
// partial step towards it. The radii, planes and pivot are all in eye space, so the shape
// functions must not be given p directly.
void KVX_GeometricShaper::ShapeDelta(const float* p, float amount, float weight, const float* pivot, float* out) const
{
    // Cleared first so that the early returns below mean no movement.
    out[0] = out[1] = out[2] = 0.0f;
    float q[3], target[3];
    ShaperThrough(ViewMatrix, p, q);
    switch (ShapeType) {
    case Sphere: ShapeSphere(q, pivot, target); break;
    case Box: ShapeBox(q, target); break;
    case Cylinder: ShapeCylinder(q, pivot, target); break;
    case Plane: ShapePlane(q, target); break;
    case Paraboloid:
        if (!ShapeParaboloid(q, pivot, target)) return;
        break;
    default: return;
    }
    float world[3];
    ShaperThrough(InverseViewMatrix, target, world);
    // The clamp stops a vertex at the shape instead of letting it overshoot. Weight 0.5 with
    // amount 1.2 moves it 60% of the way; weight 1 with amount 4 lands it on the target.
    const float b = std::clamp(weight * amount, 0.0f, 1.0f);
    for (int a = 0; a < 3; ++a) out[a] = b * (world[a] - p[a]);
}

// ==== shapes ====

void KVX_GeometricShaper::ShapeSphere(const float* q, const float* c, float* target) const
{
    // The vertex slides along its ray from the centre. With the centre at the origin and radius 2,
    // (3, 0, 4) has direction (0.6, 0, 0.8) and goes to (1.2, 0, 1.6).
    const float r[3] = {q[0] - c[0], q[1] - c[1], q[2] - c[2]};
    float u[3];
    ShaperNormalised(r, u);
    for (int a = 0; a < 3; ++a) target[a] = c[a] + u[a] * ShapeRadii[a];
}

void KVX_GeometricShaper::ShapeBox(const float* q, float* target) const
{
    int nearest = 0;
    float best = 1e30f;
    for (int i = 0; i < 6; ++i) {
        const float* f = BoxPlanes[i];
        const float distance = std::fabs(f[0] * q[0] + f[1] * q[1] + f[2] * q[2] + f[3]);
        // The strict comparison lets the earlier row win a tie, so a point equally far from two
        // faces gets a repeatable choice.
        if (distance < best) {
            best = distance;
            nearest = i;
        }
    }
    const float* f = BoxPlanes[nearest];
    const float distance = std::fabs(f[0] * q[0] + f[1] * q[1] + f[2] * q[2] + f[3]);
    // The normals point outwards, so a point inside the box moves out onto its nearest face: with
    // lo.x = -2, x = -1.5 is 0.5 away and goes to -2.
    for (int a = 0; a < 3; ++a) target[a] = q[a] + f[a] * distance;
}

void KVX_GeometricShaper::ShapeCylinder(const float* q, const float* c, float* target) const
{
    // Keeps the axis a valid index into the three-element arrays.
    const int k = std::clamp(ShapeAxis, 0, 2);
    float r[3] = {q[0] - c[0], q[1] - c[1], q[2] - c[2]};
    // Dropping the axis component makes the direction purely radial, so the distance along the
    // axis has no effect on the push.
    r[k] = 0.0f;
    float u[3];
    ShaperNormalised(r, u);
    for (int a = 0; a < 3; ++a) target[a] = c[a] + u[a] * ShapeRadii[0];
    // The loop put the pivot's coordinate here; restoring the vertex's own keeps it at its height
    // along the axis. A vertex exactly on the axis therefore stays where it is.
    target[k] = q[k];
}

void KVX_GeometricShaper::ShapePlane(const float* q, float* target) const
{
    const float* f = BoxPlanes[0];
    // The distance keeps its sign, so points on both sides reach the plane. For the plane x = 3, x
    // = 5 gives 2 and x = 1 gives -2, and both end at 3.
    const float d = f[0] * q[0] + f[1] * q[1] + f[2] * q[2] + f[3];
    for (int a = 0; a < 3; ++a) target[a] = q[a] - f[a] * d;
}

bool KVX_GeometricShaper::ShapeParaboloid(const float* q, const float* c, float* target) const
{
    const int k = std::clamp(ShapeAxis, 0, 2);
    // The distance from the pivot to the farther end of the bounds along the axis, where the
    // profile reaches its full radius.
    const float length = std::max(std::fabs(c[k] - ViewBoxMax[k]), std::fabs(c[k] - ViewBoxMin[k]));
    // Bounds with no extent along the axis would divide by zero below; returning false makes
    // ShapeDelta leave the vertex alone.
    if (length < 1e-30f) return false;
    const float s = std::fabs(c[k] - q[k]);
    // The radius is zero at the pivot and, with exponent 0.5, grows as a square root. For a full
    // radius of 2 and length 4, s = 1 gives 0.5 * 2 = 1 and s = 4 gives 2. Since s is absolute,
    // the profile is mirrored on both sides of the pivot.
    const float radius = std::pow(s / length, ShapeRadii[1]) * ShapeRadii[0];
    float r[3] = {q[0] - c[0], q[1] - c[1], q[2] - c[2]};
    r[k] = 0.0f;
    float u[3];
    ShaperNormalised(r, u);
    for (int a = 0; a < 3; ++a) target[a] = c[a] + u[a] * radius;
    target[k] = q[k];
    return true;
}

// ==== outlines ====

void KVX_GeometricShaper::Project(const float* eye, float* out) const
{
    // Expects eye-space points, so Pivot can be passed as it is once SetupShape has converted it.
    ShaperThrough(ProjectionMatrix, eye, out);
}

void KVX_GeometricShaper::DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_Deformer::DrawOverlay(mesh, viewport, x, y);
    KVX_WorkerManager* managers = GetManagers();
    // The outlines use the pivot, radii and bounds of the current press, so they are skipped while
    // no input is in progress.
    if (!managers || !managers->ToolManager || !managers->ToolManager->IsInputBusy()) return;
    switch (ShapeType) {
    case Sphere: DrawCircle(mesh, viewport); break;
    case Box: DrawBox(mesh, viewport); break;
    case Cylinder:
        // Seen along its own axis, a cylinder appears as a circle.
        if (ShaperDepth) DrawCircle(mesh, viewport);
        else DrawCylinder(mesh, viewport);
        break;
    case Plane:
        // A plane facing the viewer has no edge-on line to show, so the selection's rectangle is
        // drawn instead.
        if (ShaperDepth) DrawBox(mesh, viewport);
        else DrawPlane(mesh, viewport);
        break;
    case Paraboloid:
        if (ShaperDepth) DrawCircle(mesh, viewport);
        else DrawParaboloid(mesh, viewport);
        break;
    default: break;
    }
}

void KVX_GeometricShaper::DrawCircle(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    if (!list) return;
    list->PointSize(1.0f);
    ShaperSolidTwice(*list, [&] {
        list->Begin(KVX_DrawPrimitive::LineLoop);
        for (int i = 0; i < 36; ++i) {
            // Points lie 10 degrees apart, from 1 to 351 degrees; the line loop closes the last
            // gap.
            const float a = static_cast<float>((1.0 + 10.0 * i) * M_PI / 180.0);
            // The circle lies in the eye-space xy plane at the pivot's depth, so it faces the
            // viewer whatever the camera's orientation.
            const float eye[3] = {Pivot[0] + ShapeRadii[0] * std::cos(a), Pivot[1] + ShapeRadii[0] * std::sin(a),
                                  Pivot[2]};
            float at[3];
            Project(eye, at);
            list->Vertex(at[0], at[1]);
        }
        list->End();
    });
    DrawStartMarker(mesh, viewport);
}

void KVX_GeometricShaper::DrawBox(KVX_Mesh*, KVX_Viewport*)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    if (!list) return;
    const float* lo = ViewBoxMin;
    const float* hi = ViewBoxMax;
    // One face is enough: under an orthographic projection the near and far faces have the same
    // outline.
    const float corners[4][3] = {
        {lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]}, {lo[0], hi[1], lo[2]}};
    ShaperSolidTwice(*list, [&] {
        list->Begin(KVX_DrawPrimitive::LineLoop);
        for (const auto& corner : corners) {
            float at[3];
            Project(corner, at);
            list->Vertex(at[0], at[1]);
        }
        list->End();
    });
}

void KVX_GeometricShaper::DrawAxisLine()
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    if (!list) return;
    float pc[3];
    Project(Pivot, pc);
    ShaperSolidTwice(*list, [&] {
        list->Begin(KVX_DrawPrimitive::Lines);
        if (ShaperVertical) {
            // Projected coordinates run from -1 to 1 across the viewport, so the line spans it
            // fully and only the pivot's other coordinate matters.
            list->Vertex(pc[0], -1.0f);
            list->Vertex(pc[0], 1.0f);
        } else {
            list->Vertex(-1.0f, pc[1]);
            list->Vertex(1.0f, pc[1]);
        }
        list->End();
    });
}

void KVX_GeometricShaper::DrawCylinder(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    if (!list) return;
    const float* lo = ViewBoxMin;
    const float* hi = ViewBoxMax;
    const float r = ShapeRadii[0];
    const bool vertical = ShaperVertical != 0;
    // The two silhouette edges lie one radius either side of the pivot, across the axis; the
    // remaining coordinates come from opposite corners of the bounds.
    const float edge1[3] = {vertical ? Pivot[0] - r : lo[0], vertical ? lo[1] : Pivot[1] - r, lo[2]};
    const float edge2[3] = {vertical ? Pivot[0] + r : hi[0], vertical ? hi[1] : Pivot[1] + r, hi[2]};
    float e1[3], e2[3], pc[3];
    Project(edge1, e1);
    Project(edge2, e2);
    Project(Pivot, pc);
    ShaperStippledTwice(*list, [&] {
        list->Begin(KVX_DrawPrimitive::Lines);
        for (const float* e : {e1, e2})
            for (int j = 0; j < 5; ++j) {
                // u blends from the silhouette edge at 0 to the axis at 1. Squaring j / 3 crowds
                // the lines near the edge, which suggests a curved surface: j = 1 gives 0.11 and j
                // = 2 gives 0.44.
                const float u = static_cast<float>(j) / 3.0f * static_cast<float>(j) / 3.0f;
                if (vertical) {
                    const float at = (1.0f - u) * e[0] + u * pc[0];
                    list->Vertex(at, -1.0f);
                    list->Vertex(at, 1.0f);
                } else {
                    const float at = (1.0f - u) * e[1] + u * pc[1];
                    // Horizontal lines stop at the sides of the bounds, unlike the vertical ones,
                    // which cross the whole viewport.
                    list->Vertex(e1[0], at);
                    list->Vertex(e2[0], at);
                }
            }
        list->End();
    });
    // Drawn after the stippled lines so that the solid axis stays visible over them.
    DrawAxisLine();
    DrawStartMarker(mesh, viewport);
}

void KVX_GeometricShaper::DrawPlane(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    // Here the plane is perpendicular to the screen, so a single line through the pivot is its
    // whole outline.
    DrawAxisLine();
    DrawStartMarker(mesh, viewport);
}

void KVX_GeometricShaper::DrawParaboloid(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    // Only the axis is marked; the curved profile itself is not drawn.
    DrawAxisLine();
    DrawStartMarker(mesh, viewport);
}
