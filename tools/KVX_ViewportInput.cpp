/*
 * Passes a viewport's mouse and key input on to the current tool. Press, Drag and Release first
 * turn away locked views, then store the pointer with the viewport manager and call the tool once
 * for the real point and once for each mirrored copy in use. BeginStroke in Press and EndStroke in
 * Release enclose those calls. A left press that only makes another viewport current is swallowed,
 * and PressSwallowed keeps the drags and the left release that follow from reaching the tool.
 */
#include "tools/KVX_ViewportInput.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Brush.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_ToolManager.h"

int32_t DescribedPolygon = -1;
uint32_t DescribedMeshID = 0;

namespace {

KVX_ToolManager* ToolManagerOf()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ToolManager : nullptr;
}

KVX_ViewportManager* ViewportManagerOf()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ViewportManager : nullptr;
}

void StorePointer(float x, float y)
{
    if (KVX_ViewportManager* views = ViewportManagerOf()) views->PointerNDC[0] = x, views->PointerNDC[1] = y;
}

} // namespace

// Maps pixels to -1..1 with y pointing up. In an 800 by 600 panel, pixel (200, 150) becomes (-0.5,
// 0.5). A panel without area returns false before the division and leaves x and y unchanged.
bool KVX_ViewportInput::PixelToViewport(int width, int height, float px, float py, float& x, float& y)
{
    if (width < 1 || height < 1) return false;
    x = px / static_cast<float>(width) * 2.0f - 1.0f;
    y = (1.0f - py / static_cast<float>(height)) * 2.0f - 1.0f;
    return true;
}

KVX_Tool* KVX_ViewportInput::CurrentTool()
{
    const KVX_ToolManager* tools = ToolManagerOf();
    return tools ? tools->GetCurrentTool() : nullptr;
}

KVX_Mesh* KVX_ViewportInput::CurrentMesh()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->ObjectManager ? managers->ObjectManager->GetCurrentMesh() : nullptr;
}

void KVX_ViewportInput::MakeCurrent()
{
    if (KVX_ViewportManager* views = ViewportManagerOf()) views->SetCurrentViewport(Viewport);
}

// A locked view still accepts a tool that works in the map view. With no tool at all, a locked
// view refuses.
bool KVX_ViewportInput::LockedAgainst(const KVX_Tool* tool) const
{
    return Viewport && Viewport->IsViewLocked() && (!tool || !tool->WorksInMapView());
}

// The refusing flag wins over the allowing one. A true result also proves that the tool manager
// exists, which ForEachMirrorCopy relies on without testing.
bool KVX_ViewportInput::WantsMirrorCopies(const KVX_Tool& tool) const
{
    const KVX_ToolManager* tools = ToolManagerOf();
    if (!tools || !(tools->GetMirrorX() || tools->GetMirrorY())) return false;
    return (tool.BehaviourFlags & KVX_Tool::MirrorPaintingAllowed) &&
           !(tool.BehaviourFlags & KVX_Tool::RefusesMirrorPainting);
}

// Call only after WantsMirrorCopies has returned true. With both mirrors on, a point (0.3, 0.2)
// yields (-0.3, 0.2), (0.3, -0.2) and (-0.3, -0.2); with one mirror on, just the matching copy is
// made.
template <class Call>
void KVX_ViewportInput::ForEachMirrorCopy(KVX_Tool& tool, float x, float y, Call call)
{
    const KVX_ToolManager* tools = ToolManagerOf();
    const bool mirrorX = tools->GetMirrorX(), mirrorY = tools->GetMirrorY();
    const KVX_ToolPoint kept = tool.MirrorPressPoint;
    // Each copy sees its own mirrored press, and the stroke itself gets its own back: a
    // direction-constrained drag of the stroke is held to its own start, not a copy's.
    const KVX_ToolPoint start = tool.StrokeStart;
    const float signs[3][2] = {{-1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}};
    const bool wanted[3] = {mirrorX, mirrorY, mirrorX && mirrorY};
    // Marks the calls below as copies. Press, Drag and Release clear it before the stroke's own
    // call, which comes first.
    MirrorPassActive = 1;
    for (int k = 0; k < 3; ++k) {
        if (!wanted[k]) continue;
        const float sx = signs[k][0], sy = signs[k][1];
        tool.MirrorPressPoint = {kept.x * sx, kept.y * sy};
        tool.StrokeStart = {start.x * sx, start.y * sy};
        call(x * sx, y * sy);
    }
    tool.MirrorPressPoint = kept;
    tool.StrokeStart = start;
}

bool KVX_ViewportInput::Press(int32_t button, float x, float y)
{
    BeforeInput();
    KVX_Tool* tool = CurrentTool();
    if (!Viewport || LockedAgainst(tool)) return false;
    KVX_ViewportManager* views = ViewportManagerOf();
    // Only the left button switches viewports; other buttons act in a viewport that is not
    // current.
    if (button == 0 && views && views->GetCurrentViewport() != Viewport) {
        MakeCurrent();
        PressSwallowed = true;
        return false;
    }
    PressSwallowed = false;
    StorePointer(x, y);
    // Runs ahead of the tool and mesh tests, so an accepted left press counts even when no tool
    // takes it.
    if (button == 0) OnAcceptedPress();
    if (!tool || !(tool->BehaviourFlags & KVX_Tool::TakesViewportInput)) return false;
    KVX_Mesh* mesh = CurrentMesh();
    if ((tool->BehaviourFlags & KVX_Tool::NeedsCurrentObject) && !mesh) return false;
    // Must be set before the copies run, because ForEachMirrorCopy reflects this point for each of
    // them.
    tool->MirrorPressPoint = {x, y};
    const bool mirrored = WantsMirrorCopies(*tool);
    tool->BeginStroke();
    MirrorPassActive = 0;
    // The real point goes first, so the copies reflect StrokeStart as this call leaves it. Only
    // its result is returned; those of the copies are dropped.
    const bool taken = tool->OnMouse(mesh, Viewport, button, 0, x, y);
    if (mirrored)
        ForEachMirrorCopy(*tool, x, y, [&](float mx, float my) { tool->OnMouse(mesh, Viewport, button, 0, mx, my); });
    return taken;
}

bool KVX_ViewportInput::Release(int32_t button, float x, float y, bool overPressedPanel)
{
    BeforeInput();
    KVX_Tool* tool = CurrentTool();
    if (!Viewport || LockedAgainst(tool)) return false;
    // The release that belongs to a swallowed press is dropped too, as the tool never saw that
    // press.
    if (button == 0 && PressSwallowed) {
        PressSwallowed = false;
        return false;
    }
    PressSwallowed = false;
    // Constrained before it is stored, so the manager and the tool see the same point. Press has
    // no such step.
    if (tool) tool->ConstrainPoint(&x, &y);
    StorePointer(x, y);
    if (!tool || !(tool->BehaviourFlags & KVX_Tool::TakesViewportInput)) return false;
    KVX_Mesh* mesh = CurrentMesh();
    if ((tool->BehaviourFlags & KVX_Tool::NeedsCurrentObject) && !mesh) return false;
    if (!overPressedPanel) {
        // OnMouse is not called here, but the state must still read as released: the zoom tool,
        // for one, draws its rubber box while State is 0.
        tool->ButtonState.State = 1;
        return false;
    }
    const bool mirrored = WantsMirrorCopies(*tool);
    MirrorPassActive = 0;
    const bool taken = tool->OnMouse(mesh, Viewport, button, 1, x, y);
    if (mirrored)
        ForEachMirrorCopy(*tool, x, y, [&](float mx, float my) { tool->OnMouse(mesh, Viewport, button, 1, mx, my); });
    // Comes after the copies so that their releases still fall inside the stroke.
    tool->EndStroke();
    return taken;
}

bool KVX_ViewportInput::Drag(float x, float y)
{
    BeforeInput();
    if (PressSwallowed) return false;
    KVX_Tool* tool = CurrentTool();
    if (!Viewport || LockedAgainst(tool)) return false;
    if (tool) tool->ConstrainPoint(&x, &y);
    StorePointer(x, y);
    KVX_Mesh* mesh = CurrentMesh();
    if (!tool || !mesh || !(tool->BehaviourFlags & KVX_Tool::TakesViewportInput)) return false;
    // A tool without the flag gets no motion while the pointer is off the panel, though the stored
    // pointer has already followed it.
    if (!(tool->BehaviourFlags & KVX_Tool::DragsOutsidePanel) && !PointerOverPanel) return false;
    const bool mirrored = WantsMirrorCopies(*tool);
    MirrorPassActive = 0;
    const bool taken = tool->OnMotion(mesh, Viewport, x, y);
    if (mirrored) ForEachMirrorCopy(*tool, x, y, [&](float mx, float my) { tool->OnMotion(mesh, Viewport, mx, my); });
    // Moved on after the copies, so the next drag's copies begin where these ended. After drags to
    // (0.2, 0) and (0.3, 0), the second x copy runs from (-0.2, 0) to (-0.3, 0).
    tool->MirrorPressPoint = {x, y};
    return taken;
}

bool KVX_ViewportInput::DoubleClick(float x, float y)
{
    BeforeInput();
    if (!Viewport) return false;
    // Stricter than LockedAgainst: a locked view refuses a double click for map view tools as
    // well, and reports it.
    if (Viewport->IsViewLocked()) {
        ReportViewportLocked(Viewport);
        return false;
    }
    if (Viewport->HasCachedPicture()) Viewport->RequestRedraw(2);
    OnAcceptedPress();
    KVX_Tool* tool = CurrentTool();
    KVX_Mesh* mesh = CurrentMesh();
    if (!mesh || !tool || !(tool->BehaviourFlags & KVX_Tool::TakesViewportInput)) return false;
    return tool->OnDoubleClick(mesh, Viewport, x, y);
}

bool KVX_ViewportInput::Type(int32_t key)
{
    BeforeInput();
    KVX_ToolManager* tools = ToolManagerOf();
    KVX_Tool* tool = CurrentTool();
    // Keys go to the tool only while it has captured them. True means that the key was handed
    // over, possibly with a null mesh.
    if (!tools || !tool || !tools->IsToolKeyCaptured()) return false;
    tool->OnKeyboard(CurrentMesh(), key);
    return true;
}

bool KVX_ViewportInput::DrawOverlay(KVX_ToolDrawList& list, float x, float y)
{
    KVX_Tool* tool = CurrentTool();
    if (!tool || !Viewport || !tool->AcceptsViewport(Viewport)) return false;
    KVX_WorkerManager* managers = GetManagers();
    KVX_BrushShapeManager* shapes = managers ? managers->BrushShapeManager : nullptr;
    // Only a brush needs the shape, and it is sampled only when out of date, before the overlay is
    // drawn.
    if (dynamic_cast<KVX_Brush*>(tool) && shapes && CurrentMesh() && !shapes->IsShapeCurrent())
        shapes->SampleShape(Viewport, tool->GetSize(), tool->GetHardness());
    // Overlay code such as the zoom tool's finds its list through KVX_ToolDrawList::Target(), so
    // this scope has to last until the drawing call returns.
    KVX_ToolDrawScope scope(list);
    tool->DrawOverlay(CurrentMesh(), Viewport, x, y);
    return true;
}
