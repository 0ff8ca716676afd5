// The object transforms: press, release, drag gate, the move, rotate and scale drags, the
// boxes of the moving objects and the reset buttons.
//
// Map of this file:
//   helpers        managers, targets, the undo step, vectors
//   base           construction, press and release, drag gate, overlay, options
//   move
//   rotate
//   scale
//   reset buttons
#include "tools/KVX_Transform.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_ToolManager.h"
#include "tools/ToolDragMaths.h"
#include "tools/ToolImages.h"

#include <algorithm>
#include <cmath>
#include <string>

// Shared by the transform tools: OnMouse restarts it and PassesDragGate reads it, so it holds the
// time since the last accepted button event.
TWEMStopwatch TransformPressWatch;

// ==== helpers ====

namespace {

constexpr int NoSelectedObjectTextID = 1540;
constexpr int MoveObjectTextID = 625, MoveObjectHelpTextID = 626;
constexpr int RotateObjectTextID = 652, RotateObjectHelpTextID = 653;
constexpr int ScaleObjectTextID = 633, ScaleObjectHelpTextID = 634;
constexpr int TransformTiltTextID = 148, TransformTiltHelpTextID = 149;
constexpr int ResetTextID = 623, ResetHelpTextID = 624;
constexpr int ResetPositionTextID = 620, ResetRotationTextID = 621, ResetScaleTextID = 622;
constexpr int DisplacementTextID = 656, PositionTextID = 1566;
constexpr int AngleTextID = 671;
constexpr int AmountTextID = 460, ScaleTextID = 1567;

// These are the values given to the reset buttons in CreateParameters and the event IDs that
// HandleTransformReset switches on, so both places must use the same constants.
constexpr int32_t ResetPosition = 1, ResetRotation = 2, ResetScale = 3;
// A drag acts after five pixels (ten over the width in viewport units) or half a second.
constexpr float GatePixelsTimesTwo = 10.0f;
constexpr double GateSeconds = 0.5;
// Scaling never goes below 1 % of the start.
constexpr float SmallestScaleFactor = 0.01f;

KVX_ViewportManager* TransformViews()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ViewportManager : nullptr;
}

KVX_ObjectManager* TransformObjects()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ObjectManager : nullptr;
}

// One object-transform record per object, all in the press's action.
void RecordTransformRecords()
{
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ToolManager) managers->ToolManager->RecordTransformUndo();
}

// The changed transform composed and the object refreshed.
void ApplyTransform(KVX_Object& object)
{
    // The object must have a mesh. Its matrices are brought up to date before the object manager
    // is told, so whatever reacts to the change finds the new transform. Without a manager the
    // mesh is still updated.
    object.Mesh->UpdateTransform();
    if (KVX_ObjectManager* objects = TransformObjects()) objects->ObjectChanged(&object, true, true);
}

// The mesh's pivot as the placement turns it: the centre of the base box, scaled with the
// mesh (its world centre is this plus the position).
void ScaledBoxCentre(const KVX_Mesh& mesh, const float* scale, float* out)
{
    // A base box from 0 to 4 with a scale of 2 gives (0 + 4) * 0.5 * 2 = 4. Position is left out
    // on purpose, as the rotate drag needs the centre both with and without it.
    for (int a = 0; a < 3; ++a) out[a] = (mesh.BaseBoxMin[a] + mesh.BaseBoxMax[a]) * 0.5f * scale[a];
}

// The lines of the details list: "label = {a, b, c}" and the appended "label - {a, b, c}".
std::string EqualsLine(const char* label, const float* v, bool fine)
{
    // The fine form has four decimals for distances, the other two for angles and percentages.
    const double a = v[0], b = v[1], c = v[2];
    return fine ? FormatLimited(TWEMSystem::MaxLongTextLength, "[b]%s[/b] = {%.4f, %.4f, %.4f}", label, a, b, c)
                : FormatLimited(TWEMSystem::MaxLongTextLength, "[b]%s[/b] = {%.2f, %.2f, %.2f}", label, a, b, c);
}

std::string DashLine(const char* label, const float* v)
{
    // Begins with a line break because it is appended to an EqualsLine.
    return FormatLimited(TWEMSystem::MaxLongTextLength, "\n[b]%s[/b] - {%.4f, %.4f, %.4f}", label,
                         static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]));
}

} // namespace

// ==== base ====

KVX_Transform::KVX_Transform()
{
    SetName("%s", "Transform");
    BehaviourFlags |= DragsOutsidePanel;
}

// Queried afresh on each call, so the result follows the current selection and locks. A press can
// change the selection, so a list taken before it may be out of date. The callers use each
// object's Mesh without a test.
std::deque<KVX_Object*> KVX_Transform::GetTargets()
{
    std::deque<KVX_Object*> targets;
    if (KVX_ObjectManager* objects = TransformObjects())
        objects->GetObjects(targets, KVX_ObjectManager::UnlockedWithSelection);
    return targets;
}

bool KVX_Transform::PassesDragGate(const KVX_Viewport& viewport) const
{
    // At a width of 1000 the limit is 10 / 1000 = 0.01 viewport units, which is five pixels. The
    // limit in pixels is thus the same for every viewport size, and a plain click that wobbles a
    // little does not move the object.
    const float width = static_cast<float>(std::max(viewport.Width, 1));
    return LongestDragDistance >= GatePixelsTimesTwo / width || TransformPressWatch.Elapsed() >= GateSeconds;
}

void KVX_Transform::FinishDrag()
{
    if (KVX_ViewportManager* views = TransformViews()) {
        // Stays set between the motions of a drag; the release in OnMouse clears it.
        views->ViewChanging = 1;
        views->RedrawAllViewports();
    }
}

bool KVX_Transform::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y)
{
    // The base class goes first, and if it declines the event nothing here runs. State 0 is a
    // press and state 1 a release. A press stores the start values, records undo and may change
    // the selection; a release brings the scene up to date.
    if (!KVX_Tool::OnMouse(mesh, viewport, button, state, x, y) || !viewport) return false;
    TransformPressWatch.Start();
    KVX_WorkerManager* managers = GetManagers();
    KVX_ObjectManager* objects = TransformObjects();
    KVX_ViewportManager* views = TransformViews();
    if (!managers || !objects || !views) return true;

    if (state == 1) {
        // The bounds of the scene are computed once here and not at each motion. The final redraw
        // still runs with ViewChanging set, and the flag is cleared after it.
        for (KVX_Object* object : GetTargets()) ApplyTransform(*object);
        objects->ComputeBounds();
        views->RedrawAllViewports();
        views->ViewChanging = 0;
        return true;
    }
    if (state != 0) return true;
    // Tested before anything is recorded, so a press in a locked view leaves no undo step and does
    // not touch the selection.
    if (viewport->IsViewLocked()) {
        ReportViewportLocked(viewport);
        return true;
    }
    std::deque<KVX_Object*> all;
    // Covers all objects and not just the targets, because the pick below can turn another object
    // into a target, and the drag then needs its start values too. OnMotion works from these
    // copies.
    for (KVX_Object* object : objects->GetObjects(all, 0)) {
        KVX_Mesh* m = object->Mesh.get();
        if (!m) continue;
        m->TransformStartRotation = m->Rotation;
        std::copy(m->Scale, m->Scale + 3, m->TransformStartScale);
        std::copy(m->Position, m->Position + 3, m->TransformStartPosition);
    }
    // Both undo steps come before the pick, so the selection step holds the state before this
    // press changed it.
    RecordTransformRecords();
    KVX_SelectionManager* selections = managers->SelectionManager;
    if (selections) selections->PushSelectionUndo("NO_UNDO_MESSAGE");
    // The pick below reads what the viewport shows: one that waits for a redraw is drawn now.
    if (viewport->PendingRedraw) {
        views->ViewChanging = 0;
        views->DrawViewport(viewport);
    }

    const TWEMSystem& system = WEMSystem();
    // A plain press replaces the selection, Shift adds to it and Alt toggles the object under the
    // pointer.
    const bool replace = !system.IsShiftDown() && !system.IsAltDown();
    KVX_MeshRoot* picked = nullptr;
    int32_t polygon = -1;
    // A press on empty space returns before anything is cleared, so the existing selection stays
    // and can be dragged from anywhere in the view.
    if (!views->FindClosestPolygon(viewport, picked, polygon, x, y, 0, 1, nullptr)) return true;
    auto* pickedMesh = dynamic_cast<KVX_Mesh*>(picked);
    if (!pickedMesh) return true;
    KVX_Object* object = pickedMesh->GetObject();
    // The selection is made on the object's own mesh, which need not be the one that was picked.
    // That is why the polygon index is checked against this mesh's count before use.
    KVX_Mesh* target = object ? object->Mesh.get() : nullptr;
    const bool counts =
        target && polygon >= 0 && polygon < target->GetPCount() && !target->IsPolygonHiddenOrLocked(polygon);
    // Happens even if the polygon turns out not to count: a plain press on a hidden or locked
    // polygon empties the selection, while with Shift or Alt it stays as it was.
    if (replace && selections) selections->ClearAllSelections(false);
    if (!counts) return true;

    const bool byPolygons = KVX_Mesh::GetSelectionMode() == 1;
    float value = 1.0f;
    // Alt clears the object only if everything visible is already selected. With 39 of 40 vertices
    // selected the value stays 1 and the last one is added; with 40 of 40 it becomes 0. The counts
    // are still intact because Alt skips the clearing above.
    if (system.IsAltDown()) {
        // Like with like: in polygon mode the selected polygons against the visible ones.
        const bool whole = byPolygons ? target->GetSelectedPolygonCount() >= target->GetVisiblePolygonCount()
                                      : target->GetSelectedVertexCount() >= target->GetVisibleVertexCount();
        if (whole) value = 0.0f;
    }
    if (byPolygons) {
        // Hidden and locked polygons keep the selection they had.
        for (int32_t p = 0; p < target->GetPCount(); ++p)
            if (!target->IsPolygonHiddenOrLocked(p)) target->GetPolygon(p).Selection = std::clamp(value, 0.0f, 1.0f);
    } else {
        // Without vertex records nothing is known to be hidden or locked, so every vertex is set.
        const TWEMVertexRecord* records = target->GetVertexRecords();
        for (int32_t v = 0; v < target->GetVCount(); ++v)
            if (!records || !(records[v].Flags & VertexHiddenOrLocked)) target->SetVertexSelection(v, value);
    }
    // The mesh is told before the selection manager, once for the whole loop and not once per
    // element.
    target->SelectionChanged();
    if (selections) selections->SelectionChanged(false);
    views->StopFlashSelection();
    return true;
}

void KVX_Transform::DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_Tool::DrawOverlay(mesh, viewport, x, y);
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    // The cursor above is drawn in any case, the boxes and drag indicators only while the button
    // is down.
    if (!list || !viewport || ButtonState.State != 0) return;
    list->MatrixMode(KVX_DrawMatrix::Projection);
    // Both matrices are saved, because the boxes need the viewport's camera while the indicators
    // at the end use plain viewport coordinates.
    list->PushMatrix();
    list->LoadIdentity();
    list->MultMatrix(viewport->ProjectionMatrix.m);
    // The cast limits this small shift to the move tool with Depth on. It goes into the saved
    // projection, so it moves the boxes together and is gone after the pop.
    if (IsDepth() && dynamic_cast<KVX_MoveTransform*>(this) && Random.Uniform(2) == 1) {
        const float tx = static_cast<float>(Random.Uniform(3) - 1) * 0.5f / static_cast<float>(viewport->Width);
        const float ty = static_cast<float>(Random.Uniform(3) - 1) * 0.5f / static_cast<float>(viewport->Height);
        list->Translate(tx, ty, 0.0f);
    }
    list->MatrixMode(KVX_DrawMatrix::ModelView);
    list->PushMatrix();
    list->LoadIdentity();
    list->MultMatrix(viewport->ModelViewMatrix.m);
    list->Blend(true);
    for (KVX_Object* object : GetTargets()) {
        const KVX_Mesh& m = *object->Mesh;
        const float* lo = m.DeformedBoxMin;
        const float* hi = m.DeformedBoxMax;
        list->PushMatrix();
        // The box is stored in the mesh's own space, and Forward puts it where the object now
        // stands. The inner push and pop keep one object's matrix out of the next.
        list->MultMatrix(m.Forward.m);
        for (int pass = 0; pass < 2; ++pass) {
            const float grey = pass == 0 ? 0.0f : 1.0f;
            list->Colour(grey, grey, grey, 0.5f);
            list->LineWidth(pass == 0 ? 3.0f : 1.0f);
            // Two loops of four edges, one at each z end, and the four lines below that join them
            // make the 12 edges of the box. The wide black pass goes first so that the white one
            // lies on top.
            for (const float z : {lo[2], hi[2]}) {
                list->Begin(KVX_DrawPrimitive::LineLoop);
                list->Vertex(lo[0], lo[1], z);
                list->Vertex(hi[0], lo[1], z);
                list->Vertex(hi[0], hi[1], z);
                list->Vertex(lo[0], hi[1], z);
                list->End();
            }
            list->Begin(KVX_DrawPrimitive::Lines);
            for (const float cx : {lo[0], hi[0]})
                for (const float cy : {lo[1], hi[1]}) {
                    list->Vertex(cx, cy, lo[2]);
                    list->Vertex(cx, cy, hi[2]);
                }
            list->End();
        }
        list->PopMatrix();
    }
    list->Blend(false);
    list->LineWidth(1.0f);
    // A pop acts on the matrix that is current, here the model view, so the mode has to change
    // before the projection is popped. The model view is left current, as it was during the
    // drawing.
    list->PopMatrix();
    list->MatrixMode(KVX_DrawMatrix::Projection);
    list->PopMatrix();
    list->MatrixMode(KVX_DrawMatrix::ModelView);
    // Drawn after both pops because these indicators work in viewport coordinates. The squares
    // stand for a depth drag, the lines for a planar one.
    if (IsDepth()) DrawZoomIndicator(mesh, viewport, x, y);
    else DrawDirectionDrag(mesh, viewport, x, y);
}

void KVX_Transform::CreateParameters()
{
    const char* help = UIText(ResetHelpTextID);
    const KVX_ButtonSpec buttons[3] = {
        {UIText(ResetPositionTextID), help, HandleTransformReset, ResetPosition},
        {UIText(ResetRotationTextID), help, HandleTransformReset, ResetRotation},
        {UIText(ResetScaleTextID), help, HandleTransformReset, ResetScale},
    };
    // One handler serves the three buttons and tells them apart by the value given with each.
    AddButtonRow(UIText(ResetTextID), help, buttons);
}

// ==== move ====

KVX_MoveTransform::KVX_MoveTransform()
{
    SetName("%s", UIText(MoveObjectTextID));
    SetDescription("%s", UIText(MoveObjectHelpTextID));
    CursorImage = FindCursorImage("Transform-Move");
    IconTexture = FindTexture("Transform-Move");
}

bool KVX_MoveTransform::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    // The gate is tested after the base class has handled the motion. A false result means that
    // nothing was moved, and the object stays at its start.
    if (!KVX_Tool::OnMotion(mesh, viewport, x, y) || !viewport || !PassesDragGate(*viewport)) return false;
    float d[2];
    ViewportDelta2D(mesh, viewport, d, StrokeStart.x, StrokeStart.y, x, y);
    const float dx = ScaleMotion(d[0]) * GetStrength(), dy = ScaleMotion(d[1]) * GetStrength();
    // With Depth on, the vertical part of the drag moves along the view's z axis and the
    // horizontal part is ignored. Otherwise a direction that is switched off contributes 0.
    float view[3] = {0.0f, 0.0f, dy};
    if (!IsDepth()) {
        view[0] = IsHorizontal() ? dx : 0.0f;
        view[1] = IsVertical() ? dy : 0.0f;
        view[2] = 0.0f;
    }
    float world[3];
    // Turns the displacement from the view's axes into world axes, so objects follow the pointer
    // from whichever side the view looks.
    RotateRow(view, viewport->RotationTransposed, world);
    const std::deque<KVX_Object*> targets = GetTargets();
    if (targets.empty()) return true;
    for (KVX_Object* object : targets) {
        KVX_Mesh& m = *object->Mesh;
        // Each motion starts again from the position at the press and does not add to the last
        // one, so rounding cannot build up. From a start of 2, a total displacement of 0.5 gives
        // 2.5 however many motions led there.
        for (int a = 0; a < 3; ++a) m.Position[a] = m.TransformStartPosition[a] + world[a];
        ApplyTransform(*object);
    }
    std::string text = EqualsLine(UIText(DisplacementTextID), world, true);
    // The position is shown only for a single object, since several have no common one.
    if (targets.size() == 1) text += DashLine(UIText(PositionTextID), targets[0]->Mesh->Position);
    WEMSystem().ShowDetails("%s", text.c_str());
    FinishDrag();
    return true;
}

// ==== rotate ====

KVX_RotateTransform::KVX_RotateTransform()
{
    SetName("%s", UIText(RotateObjectTextID));
    SetDescription("%s", UIText(RotateObjectHelpTextID));
    CursorImage = FindCursorImage("Transform-Rotate");
    IconTexture = FindTexture("Transform-Rotate");
}

const char* KVX_RotateTransform::GetDepthLabel() const
{
    return UIText(TransformTiltTextID);
}

const char* KVX_RotateTransform::GetDepthHelp() const
{
    return UIText(TransformTiltHelpTextID);
}

bool KVX_RotateTransform::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    if (!KVX_Tool::OnMotion(mesh, viewport, x, y) || !viewport || !PassesDragGate(*viewport)) return false;
    // Other buttons count as handled but do not turn the object.
    if (ButtonState.Button != 0) return true;
    const float dx = x - StrokeStart.x, dy = y - StrokeStart.y;
    TWEMMatrix4 turn;
    float angles[3] = {0.0f, 0.0f, 0.0f};
    if (IsDepth()) {
        DragToAngle(viewport, dx, &angles[2], &turn);
    } else {
        float h = 0.0f, v = 0.0f;
        DragToAngles(viewport, dx, dy, &h, &v, &turn);
        angles[0] = IsHorizontal() ? h : 0.0f;
        angles[1] = IsVertical() ? v : 0.0f;
    }
    // The drag's turn about the view's axes, in world space: V x R x V transposed.
    TWEMMatrix4 world;
    // The turn is given about the axes of the screen. Wrapping it between the view rotation and
    // its transpose yields the same turn in world axes, which can then be applied to each object's
    // own rotation.
    viewport->RotationMatrix.Multiply(world, turn);
    world.Multiply(world, viewport->RotationTransposed);

    const std::deque<KVX_Object*> targets = GetTargets();
    const size_t n = targets.size();
    // The pivot is the mean of the objects' world centres at the press: centres at x = 0 and x = 4
    // give 2. Taking start values keeps it fixed during the drag, where current ones would let it
    // wander. With no targets the loop, and so the division by n, is not entered.
    float pivot[3] = {0.0f, 0.0f, 0.0f};
    for (KVX_Object* object : targets) {
        const KVX_Mesh& m = *object->Mesh;
        float c[3];
        ScaledBoxCentre(m, m.TransformStartScale, c);
        for (int a = 0; a < 3; ++a) pivot[a] += (c[a] + m.TransformStartPosition[a]) / static_cast<float>(n);
    }
    for (KVX_Object* object : targets) {
        KVX_Mesh& m = *object->Mesh;
        // Starts from the rotation at the press, so the turn is not added up from motion to
        // motion.
        m.TransformStartRotation.Multiply(m.Rotation, world);
        // A single object turns about its own centre, and its position does not change.
        if (n > 1) {
            // The group turns rigidly about its common centre.
            float c[3], r[3];
            ScaledBoxCentre(m, m.TransformStartScale, c);
            for (int a = 0; a < 3; ++a) r[a] = c[a] + m.TransformStartPosition[a] - pivot[a];
            RotateRow(r, world, r);
            // Position does not include the box centre, so the centre is taken off again. With the
            // pivot at x = 2 and a centre at 4, r is 2; a half turn about y makes it -2, which
            // puts the centre at 0.
            for (int a = 0; a < 3; ++a) m.Position[a] = pivot[a] + r[a] - c[a];
        }
        ApplyTransform(*object);
    }
    if (n > 0) {
        float degrees[3];
        // The angles are kept in radians for the matrices and shown in degrees.
        for (int a = 0; a < 3; ++a) degrees[a] = angles[a] * static_cast<float>(180.0 / M_PI);
        WEMSystem().ShowDetails("%s", EqualsLine(UIText(AngleTextID), degrees, false).c_str());
        FinishDrag();
    }
    return true;
}

// ==== scale ====

KVX_ScaleTransform::KVX_ScaleTransform()
{
    SetName("%s", UIText(ScaleObjectTextID));
    SetDescription("%s", UIText(ScaleObjectHelpTextID));
    CursorImage = FindCursorImage("Transform-Scale");
    IconTexture = FindTexture("Transform-Scale");
    // Depth starts switched on, so a new scale tool reads the vertical part of the drag.
    Depth = 1;
}

bool KVX_ScaleTransform::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    if (!KVX_Tool::OnMotion(mesh, viewport, x, y) || !viewport || !PassesDragGate(*viewport)) return false;
    // The horizontal part of the drag is used only when neither Vertical nor Depth is on;
    // otherwise dragging up enlarges and dragging down shrinks.
    const float d = IsVertical() || IsDepth() ? y - StrokeStart.y : x - StrokeStart.x;
    // A drag of 0.25 at strength 1 gives 1.25 if ScaleMotion leaves it unchanged. A drag of -2
    // would give -1 and is held at 0.01, because zero would flatten the object for good and a
    // negative factor would mirror it.
    const float f = std::max(ScaleMotion(GetStrength() * d) + 1.0f, SmallestScaleFactor);
    const float factors[3] = {IsHorizontal() ? f : 1.0f, IsVertical() ? f : 1.0f, IsDepth() ? f : 1.0f};
    const std::deque<KVX_Object*> targets = GetTargets();
    if (targets.empty()) return true;
    const size_t n = targets.size();
    float mean[3] = {0.0f, 0.0f, 0.0f};
    // The mean of the start positions is the fixed point for a group. Unlike the rotate drag, this
    // uses positions and not box centres.
    for (KVX_Object* object : targets)
        for (int a = 0; a < 3; ++a) mean[a] += object->Mesh->TransformStartPosition[a] / static_cast<float>(n);
    for (KVX_Object* object : targets) {
        KVX_Mesh& m = *object->Mesh;
        for (int a = 0; a < 3; ++a) {
            m.Scale[a] = m.TransformStartScale[a] * factors[a];
            // The gaps between the objects grow with their sizes. Positions 0 and 4 have the mean
            // 2, and a factor of 1.5 moves them to -1 and 5. A single object keeps its position.
            if (n > 1) m.Position[a] = mean[a] + factors[a] * (m.TransformStartPosition[a] - mean[a]);
        }
        ApplyTransform(*object);
    }
    const float percent[3] = {100.0f * factors[0], 100.0f * factors[1], 100.0f * factors[2]};
    std::string text = EqualsLine(UIText(AmountTextID), percent, false);
    if (n == 1) {
        const float* s = targets[0]->Mesh->Scale;
        // The first line shows the factors of this drag, this one the resulting scale, both in
        // percent. Starting from a scale of 2, a factor of 1.5 reads 150 and then 300.
        const float scaled[3] = {100.0f * s[0], 100.0f * s[1], 100.0f * s[2]};
        text += DashLine(UIText(ScaleTextID), scaled);
    }
    WEMSystem().ShowDetails("%s", text.c_str());
    FinishDrag();
    return true;
}

// ==== reset buttons ====

bool HandleTransformReset(WEMEvent* event)
{
    if (!event) return true;
    const std::deque<KVX_Object*> targets = KVX_Transform::GetTargets();
    bool recorded = false;
    for (KVX_Object* object : targets) {
        // Recorded once, before the first object changes, so one undo step covers the whole reset.
        // With no targets no step is made.
        if (!recorded) RecordTransformRecords();
        recorded = true;
        KVX_Mesh& m = *object->Mesh;
        switch (event->GetID()) {
        // Each reset sets one part to its neutral value, the origin, no rotation or a scale of 1,
        // and leaves the other two as they are.
        case ResetPosition: std::fill(m.Position, m.Position + 3, 0.0f); break;
        case ResetRotation: m.Rotation.SetIdentity(); break;
        case ResetScale: std::fill(m.Scale, m.Scale + 3, 1.0f); break;
        default: break;
        }
        ApplyTransform(*object);
    }
    if (!targets.empty()) {
        // Once after the loop is enough, as the bounds depend on all objects together.
        if (KVX_ObjectManager* objects = TransformObjects()) objects->ComputeBounds();
        if (KVX_ViewportManager* views = TransformViews()) views->ViewChanging = 1;
    } else {
        // Tells the user why the button did nothing: no unlocked object has a selection.
        WEMSystem().ShowWarningIfNew("%s", UIText(NoSelectedObjectTextID));
    }
    return true;
}
