// The pan, rotate and zoom navigators.
//
// Map of this file:
//   helpers   managers, names, the start of a camera drag
//   pan       KVX_MoveView
//   rotate    KVX_RotateView
//   zoom      KVX_ZoomView: clicks, boxes, continuous drags, cursor, rubber box, options
#include "tools/KVX_ViewNavigators.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/TWEMImageMap.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/ToolDragMaths.h"
#include "tools/ToolImages.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// ==== helpers ====

namespace {

constexpr int PanViewTextID = 857;
constexpr int PanViewHelpTextID = 858;
constexpr int RotateViewTextID = 859;
constexpr int RotateViewHelpTextID = 860;
constexpr int ZoomViewTextID = 863;
constexpr int ZoomViewHelpTextID = 864;
constexpr int ViewTiltTextID = 148;
constexpr int ViewTiltHelpTextID = 149;
constexpr int ContinuousZoomTextID = 1136;
constexpr int ContinuousZoomHelpTextID = 1137;

// A box needs this many pixels each way and this long after the press.
constexpr int BoxMinimumPixels = 9;
constexpr double BoxMinimumSeconds = 0.3;
// Continuous zoom changes the zoom at the press by at most this factor either way.
constexpr float ContinuousZoomRange = 10.0f;
// The background pattern follows a rotation by this share of the effective zoom.
constexpr float BackgroundTurnShare = 0.2f;

// Null while the managers or the viewport manager do not exist. Callers test for that, so a camera
// change goes through even when nothing can be redrawn.
KVX_ViewportManager* NavigatedViews()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ViewportManager : nullptr;
}

// A camera drag takes the viewport off automatic views and out of any link.
void TakeCameraOver(KVX_Viewport* viewport)
{
    viewport->SetAutoView(false);
    viewport->CopyViewportIndex = -1;
}

// Call this after the new camera is written to the viewport, because the linked viewports are
// updated here and the redraw is requested last.
void RedrawAndFollow(KVX_Viewport* viewport)
{
    KVX_ViewportManager* views = NavigatedViews();
    if (!views) return;
    views->UpdateLinkedViewports();
    views->RedrawViewport(viewport);
}

// NaN and negative values fail the comparison, and infinity passes it but fails isfinite. Both
// zoom paths ask this before SetZoom, so a bad product leaves the camera as it was.
bool IsUsableZoom(float zoom)
{
    return zoom > 0.0f && std::isfinite(zoom);
}

// Half the image's width and height, or (0, 0) without an image.
void CentreHotspot(KVX_Tool& tool)
{
    if (!tool.CursorImage) return;
    tool.CursorHotspot.x = tool.CursorImage->GetWidth() / 2;
    tool.CursorHotspot.y = tool.CursorImage->GetHeight() / 2;
}

} // namespace

// ==== pan ====

KVX_MoveView::KVX_MoveView()
{
    // The text goes through "%s" so that a percent sign in a translation is printed and not read
    // as a format.
    SetName("%s", UIText(PanViewTextID));
    SetDescription("%s", UIText(PanViewHelpTextID));
    CursorImage = FindCursorImage("PanButton");
    IconTexture = FindTexture("PanButton");
    CentreHotspot(*this);
}

bool KVX_MoveView::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y)
{
    if (!KVX_Navigator::OnMouse(mesh, viewport, button, state, x, y)) return false;
    // Written on press and release alike. Without the write at the press, the first drag step
    // would be measured from the end of the previous pan and the view would jump.
    if (button == 0) PreviousPoint = {x, y};
    return true;
}

// Panning is incremental: each motion shifts the look-at point by the step since PreviousPoint and
// then moves PreviousPoint on. Rotation and continuous zoom work from the press instead.
bool KVX_MoveView::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    if (!KVX_Navigator::OnMotion(mesh, viewport, x, y)) return false;
    if (ButtonState.Button != 0) return true;
    TakeCameraOver(viewport);
    const float k = viewport->GetEffectiveZoom(), aspect = viewport->Aspect;
    // Turns a viewport step into view units, where y also needs the aspect. With k = 2 and an
    // aspect of 0.5, a step of 0.1 both ways becomes 0.2 across and 0.1 up before ScaleMotion.
    float view[3] = {ScaleMotion(k * (x - PreviousPoint.x)), ScaleMotion(k * (y - PreviousPoint.y) * aspect), 0.0f};
    // The direction options act on the view's axes, so they must be applied before the step is
    // rotated into world space.
    if (!IsHorizontal()) view[0] = 0.0f;
    if (!IsVertical()) view[1] = 0.0f;
    float world[3];
    RotateRow(view, viewport->RotationTransposed, world);
    float lookAt[3];
    viewport->GetLookAt(lookAt);
    // The look-at point moves against the pointer, which makes the scene appear to move with it.
    for (int a = 0; a < 3; ++a) lookAt[a] -= world[a];
    SetLookAtInScene(viewport, lookAt);
    PreviousPoint = {x, y};
    RedrawAndFollow(viewport);
    return true;
}

// ==== rotate ====

KVX_RotateView::KVX_RotateView()
{
    SetName("%s", UIText(RotateViewTextID));
    SetDescription("%s", UIText(RotateViewHelpTextID));
    CursorImage = FindCursorImage("Rotate_XY_Button");
    IconTexture = FindTexture("Rotate_XY_Button");
    CentreHotspot(*this);
    // Gives OnMotion a defined start rotation even before the first press has stored one.
    StartViewMatrix.SetIdentity();
}

const char* KVX_RotateView::GetDepthLabel() const
{
    return UIText(ViewTiltTextID);
}

const char* KVX_RotateView::GetDepthHelp() const
{
    return UIText(ViewTiltHelpTextID);
}

bool KVX_RotateView::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y)
{
    if (!KVX_Navigator::OnMouse(mesh, viewport, button, state, x, y)) return false;
    if (button == 0) {
        // The background offsets are kept in the shared glide record, not in this tool. OnMotion
        // adds to these stored values, so the shift does not build up from one motion to the next.
        KVX_NavigationGlide& glide = NavigationGlide();
        glide.BackgroundOffsetAtPress[0] = viewport->LookAtShiftX;
        glide.BackgroundOffsetAtPress[1] = viewport->LookAtShiftY;
        StartViewMatrix = viewport->RotationMatrix;
    }
    return true;
}

bool KVX_RotateView::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    if (!KVX_Navigator::OnMotion(mesh, viewport, x, y)) return false;
    if (ButtonState.Button != 0) return true;
    TakeCameraOver(viewport);
    // Measured from the press, like StartViewMatrix, so each motion replaces the turn of the one
    // before instead of adding to it.
    const float dx = x - StrokeStart.x, dy = y - StrokeStart.y;
    TWEMMatrix4 turn;
    if (IsDepth()) {
        // A tilt uses the horizontal distance alone and leaves the background shift untouched.
        // Only the matrix is used afterwards, not the angle.
        float tilt = 0.0f;
        DragToAngle(viewport, dx, &tilt, &turn);
    } else {
        float h = 0.0f, v = 0.0f;
        DragToAngles(viewport, dx, dy, &h, &v, &turn);
        const float k = viewport->GetEffectiveZoom();
        const KVX_NavigationGlide& glide = NavigationGlide();
        // The axes cross over: v shifts the background in x and h shifts it in y. With an
        // effective zoom of 2 and v = 10, the x shift is 2 * 0.2 * 10 = 4 from its value at the
        // press.
        viewport->LookAtShiftX = glide.BackgroundOffsetAtPress[0] + k * BackgroundTurnShare * v;
        viewport->LookAtShiftY = glide.BackgroundOffsetAtPress[1] + k * BackgroundTurnShare * h;
    }
    TWEMMatrix4 view;
    // The product goes into view and StartViewMatrix stays as it was at the press, ready for the
    // next motion.
    StartViewMatrix.Multiply(view, turn);
    viewport->SetViewMatrix(view.m);
    RedrawAndFollow(viewport);
    return true;
}

// ==== zoom ====

KVX_ZoomView::KVX_ZoomView()
{
    SetName("%s", UIText(ZoomViewTextID));
    SetDescription("%s", UIText(ZoomViewHelpTextID));
    CursorImage = FindCursorImage("ZoomButtonPlus");
    AlternateCursorImage = FindCursorImage("ZoomButtonMinus");
    IconTexture = FindTexture("ZoomButton");
    // A fixed point, unlike the image centre that pan and rotate use, so it does not depend on an
    // image being found.
    CursorHotspot.x = CursorHotspot.y = 8;
}

// A scene size of 10 and an aspect of 0.5 give 2 * 10 / 0.5 = 40. Without managers the scene size
// counts as 1. A scene size of 0 gives 0, so callers must check the limited zoom before using it.
float KVX_ZoomView::ZoomLimit(const KVX_Viewport& viewport)
{
    KVX_WorkerManager* managers = GetManagers();
    const float sceneSize = managers && managers->ObjectManager ? managers->ObjectManager->SceneSize : 1.0f;
    return viewport.Aspect > 1e-30f ? 2.0f * sceneSize / viewport.Aspect : 1.0f;
}

bool KVX_ZoomView::IsBoxDrag(const KVX_Viewport& viewport, float x, float y) const
{
    // Alt means zooming out by a click in OnMouse, so a drag with Alt held is treated as a click
    // whatever its size.
    if (WEMSystem().IsAltDown()) return false;
    // Both coordinates through the horizontal conversion, as the box was always measured.
    const int dx = static_cast<int>(viewport.NDCToScreenX(x)) - static_cast<int>(viewport.NDCToScreenX(StrokeStart.x));
    const int dy = static_cast<int>(viewport.NDCToScreenX(y)) - static_cast<int>(viewport.NDCToScreenX(StrokeStart.y));
    // Both sides must reach the minimum: a drag of 200 by 8 pixels is still a click.
    if (std::abs(dx) < BoxMinimumPixels || std::abs(dy) < BoxMinimumPixels) return false;
    const KVX_Application* app = GetApplication();
    const double now = app ? app->LastInputStopwatch.Elapsed() : 0.0;
    // Without an application, now is 0 and the test fails for a PressTime of zero or more, which
    // leaves a click.
    return now - static_cast<double>(PressTime) > BoxMinimumSeconds;
}

bool KVX_ZoomView::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y)
{
    if (!KVX_Navigator::OnMouse(mesh, viewport, button, state, x, y)) return false;
    if (button != 0) return true;
    TakeCameraOver(viewport);
    ZoomAtPress = viewport->GetZoom();
    // Clicks and boxes act on the release (state 1), when the end point is known. In continuous
    // mode OnMotion has already done the zooming, and the press only had to store ZoomAtPress.
    if (state != 1 || ContinuousZoom) return true;

    float target[2] = {x, y};
    // A smaller zoom shows less of the scene, so 0.5 zooms in and 2 zooms out. A click also
    // centres the view on the clicked point.
    float factor = WEMSystem().IsAltDown() ? 2.0f : 0.5f;
    if (IsBoxDrag(*viewport, x, y)) {
        // Parts of the box outside the viewport do not count. A box from (-0.5, -0.2) to (0.3,
        // 0.2) has its centre at (-0.1, 0), and its longer side of 0.8 gives a factor of 0.4,
        // since the full viewport is 2 units wide.
        StrokeStart = {std::clamp(StrokeStart.x, -1.0f, 1.0f), std::clamp(StrokeStart.y, -1.0f, 1.0f)};
        const float ex = std::clamp(x, -1.0f, 1.0f), ey = std::clamp(y, -1.0f, 1.0f);
        target[0] = (StrokeStart.x + ex) * 0.5f;
        target[1] = (StrokeStart.y + ey) * 0.5f;
        factor = std::max(std::fabs(ex - StrokeStart.x), std::fabs(ey - StrokeStart.y)) * 0.5f;
    }
    const float zoom = std::min(viewport->GetZoom() * factor, ZoomLimit(*viewport));
    // An empty scene gives a limit of 0: the camera keeps its zoom rather than collapse.
    if (!IsUsableZoom(zoom)) return true;
    RefitViewToScene(viewport);
    float lookAt[3];
    viewport->WorldToViewport(viewport->LookAt, lookAt);
    // Taking the depth of the current look-at point moves the new one sideways only, neither
    // nearer nor farther.
    const float point[3] = {target[0], target[1], lookAt[2]};
    float moved[3];
    viewport->ViewportToWorld(point, moved);
    SetLookAtInScene(viewport, moved);
    // The zoom is set last because the target was picked under the old one. With the new zoom in
    // place, the same viewport point would convert to a different world point.
    viewport->SetZoom(zoom);
    if (KVX_ViewportManager* views = NavigatedViews()) views->RedrawViewport(viewport);
    return true;
}

bool KVX_ZoomView::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    if (!KVX_Navigator::OnMotion(mesh, viewport, x, y)) return false;
    TakeCameraOver(viewport);
    if (ButtonState.Button != 0 || !ContinuousZoom) return true;
    const float s = ScaleMotion(y - StrokeStart.y);
    // The exponential makes equal distances up and down give reciprocal factors. s = 0.693 halves
    // the zoom and s = -0.693 doubles it, while s = 3 would give about 0.05 and is held at 0.1.
    const float scale = std::clamp(std::exp(-s), 1.0f / ContinuousZoomRange, ContinuousZoomRange);
    // Scales the zoom at the press, not the current one, so repeated motions do not compound.
    const float zoom = std::min(ZoomAtPress * scale, ZoomLimit(*viewport));
    if (IsUsableZoom(zoom)) viewport->SetZoom(zoom);
    if (KVX_ViewportManager* views = NavigatedViews()) {
        views->RedrawViewport(viewport);
        views->UpdateLinkedViewports();
    }
    return true;
}

bool KVX_ZoomView::UsesAlternateCursor() const
{
    // State 0 is a held button. Only a continuous drag in progress picks the image by direction:
    // below the press the zoom grows, so the minus image fits. Otherwise the base class decides.
    if (!ContinuousZoom || ButtonState.State != 0) return KVX_Tool::UsesAlternateCursor();
    return AlternateCursorImage && LastPoint.y < StrokeStart.y;
}

void KVX_ZoomView::DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_Tool::DrawOverlay(mesh, viewport, x, y);
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    if (!list || ContinuousZoom || ButtonState.Button != 0 || ButtonState.State != 0 || WEMSystem().IsAltDown()) return;
    list->LineWidth(1.0f);
    const float colours[2] = {0.0f, 1.0f};
    // The two patterns share no bit and together fill the line, so black and white dots alternate
    // and the box shows on dark and light pictures alike.
    const uint16_t patterns[2] = {0xAAAA, 0x5555};
    for (int pass = 0; pass < 2; ++pass) {
        list->LineStipple(true, 1, patterns[pass]);
        list->Colour(colours[pass], colours[pass], colours[pass]);
        list->Begin(KVX_DrawPrimitive::LineLoop);
        list->Vertex(StrokeStart.x, StrokeStart.y);
        list->Vertex(x, StrokeStart.y);
        list->Vertex(x, y);
        list->Vertex(StrokeStart.x, y);
        list->End();
    }
    // Switches the dashes off again so that later lines in the same list are drawn solid.
    list->LineStipple(false);
}

void KVX_ZoomView::CreateParameters()
{
    KVX_Parameter* option =
        AddCheckBoxParameter(UIText(ContinuousZoomTextID), UIText(ContinuousZoomHelpTextID), &ContinuousZoom);
    // The change also shows or hides "Auto-Center".
    option->RebuildPanelAfterChange = 1;
}
