// Map of this file:
//   helpers
//   construction and culling
//   pointer
//   meshes and region
//   writing and marking
//   mirror buttons
#include "tools/selection/KVX_SelectionBrush.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_Viewport.h"
#include "tools/KVX_ToolManager.h"
#include "tools/selection/KVX_PathSelectionBrushes.h"

#include <deque>

// Turns left-button presses and drags into a selection stroke. OnMouse fixes the mode, records
// undo and clears on a plain press, and OnMotion then keeps the region under the pointer until the
// release. Weights go through one shared Writer, which BeginMesh, WriterFor and SetVertexWeight
// bind to the mesh being changed. The mirror callback works apart from any stroke and records an
// undo step of its own. The manager helpers return null when there is no manager set, so their
// callers test the result.
unsigned char SelectionHintShown = 0;

// ==== helpers ====

namespace selection_brush {

constexpr int HintTextID = 1672;
constexpr int NoSelectionTextID = 1291;
constexpr int MirrorLabelTextID = 814;
constexpr int RightToLeftTextID = 540, LeftToRightTextID = 542;

KVX_ToolManager* Tools()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ToolManager : nullptr;
}

KVX_ObjectManager* Objects()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ObjectManager : nullptr;
}

KVX_SelectionManager* Selections()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->SelectionManager : nullptr;
}

void SetObjectUpdatePending(bool pending)
{
    if (KVX_ToolManager* tools = Tools()) tools->SetObjectUpdatePending(pending ? 1 : 0);
}

} // namespace selection_brush

// ==== construction and culling ====

KVX_SelectionBrush::KVX_SelectionBrush()
{
    BehaviourFlags |= SymmetryAware;
    IconTexture = FindTexture("AdditionalSelectionBrushes");
}

KVX_SelectionBrush::~KVX_SelectionBrush() = default;

int32_t KVX_SelectionBrush::GetCullingMethod() const
{
    KVX_WorkerManager* managers = GetManagers();
    // Without a culling manager the request counts as 0, and it still passes through the tool's
    // allowances.
    return AllowedCullingMethod(
        managers && managers->CullingManager ? managers->CullingManager->GetRequestedCullingMethod() : 0);
}

// ==== pointer ====

bool KVX_SelectionBrush::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x,
                                 float y)
{
    namespace s = selection_brush;
    // The base class sees the event first, even for button 2, and its refusal ends the handling
    // before any selection state changes.
    if (!KVX_Brush::OnMouse(mesh, viewport, button, state, x, y) || button == 2) return false;
    if (button != 0) return true;
    KVX_ObjectManager* objects = s::Objects();
    // State 1 is the release and state 0 the press; other states are accepted without effect.
    if (state == 1) {
        s::SetObjectUpdatePending(false);
        UpdateRegion(viewport, x, y);
        if (objects) objects->InvalidateDisplayLists();
        return true;
    }
    if (state != 0) return true;
    if (!SelectionHintShown) {
        SelectionHintShown = 1;
        WEMSystem().ShowWarning("%s", UIText(s::HintTextID));
    }
    // Shift wins when both keys are held. A mirror pass comes through here too and takes its mode
    // from the same PressModifiers.
    SelectionMode = PressModifiers.Shift ? Add : PressModifiers.Alt ? Subtract : Replace;
    // A repeat for a mirror direction neither records nor clears: the press itself did.
    if (!MirrorPassActive) {
        if (mesh) {
            KVX_VertexMap3D& deltas = mesh->GetToolDeltas();
            if (deltas.GetData()) ParallelMemSet(deltas.GetData(), 0, deltas.GetByteCount());
        }
        // Recorded before the plain press clears it: the undo step gives back what was there.
        if (KVX_SelectionManager* selections = s::Selections()) selections->PushSelectionUndo(GetName());
        // A plain press clears the meshes of the whole object list, not just the one under the
        // pointer.
        if (SelectionMode == Replace && objects) {
            std::deque<KVX_Object*> list;
            for (KVX_Object* object : objects->GetObjects(list, 0))
                if (object->Mesh) object->Mesh->ClearSelection();
        }
    }
    UpdateRegion(viewport, x, y);
    if (objects && viewport)
        objects->ReportPaintProblemAt(viewport, x, y, false, false, (BehaviourFlags & SymmetryAware) != 0);
    // Freehand and box brushes do not raise the pending flag at the press; the release lowers it
    // for every brush.
    if (!dynamic_cast<KVX_FreeHandSelectionBrush*>(this) && !dynamic_cast<KVX_BoxSelectionBrush*>(this))
        s::SetObjectUpdatePending(true);
    return true;
}

bool KVX_SelectionBrush::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    if (!KVX_Brush::OnMotion(mesh, viewport, x, y) || ButtonState.Button != 0) return false;
    UpdateRegion(viewport, x, y);
    return true;
}

void KVX_SelectionBrush::EndStroke()
{
    KVX_Brush::EndStroke();
    // Recounted after the base class has ended the stroke, so the count includes whatever that
    // step still changes.
    if (KVX_SelectionManager* selections = selection_brush::Selections()) selections->RecountSelection();
}

// ==== meshes and region ====

void KVX_SelectionBrush::BeginMesh(KVX_Mesh* mesh, KVX_Viewport*)
{
    if (!mesh) return;
    KVX_WorkerManager* managers = GetManagers();
    if (KVX_VertexWeightManager* weights = managers ? managers->VertexWeightManager : nullptr) {
        weights->SelectMesh(mesh);
        weights->GetWeights(mesh);
        // Switched off before Validate, so that the brush weights start from 1 and the selection
        // being edited does not limit its own editing.
        weights->SetUseSelectionWeights(false);
        weights->Validate(mesh);
    }
    mesh->PrepareAffectedBuffersAllLevels(false);
    Writer.Bind(*mesh);
}

void KVX_SelectionBrush::UpdateRegion(KVX_Viewport* viewport, float x, float y)
{
    const float s = GetSize();
    // A missing viewport or an aspect of zero counts as 1, which avoids a division by zero. With
    // size 0.1 and aspect 2 at (0.5, 0.5) the region is 0.4 to 0.6 across and 0.45 to 0.55 up and
    // down.
    const float a = viewport && viewport->Aspect > 0.0f ? viewport->Aspect : 1.0f;
    Region[0] = x - s;
    Region[1] = y - s / a;
    Region[2] = x + s;
    Region[3] = y + s / a;
}

// ==== writing and marking ====

KVX_SelectionWriter& KVX_SelectionBrush::WriterFor(KVX_Mesh& mesh)
{
    // Binding is skipped while the mesh stays the same, so repeated calls within a dab are cheap.
    if (Writer.GetMesh() != &mesh) Writer.Bind(mesh);
    return Writer;
}

void KVX_SelectionBrush::SetVertexWeight(KVX_Mesh* mesh, int32_t v, float w)
{
    if (!mesh) return;
    // Bound afresh: a caller outside a dab may have changed the mesh or the mode since.
    Writer.Bind(*mesh);
    // w is the final weight, not a change to add; the last argument only chooses whether
    // surrounding polygons are lowered or raised to it.
    Writer.Write(v, w, SelectionMode == Subtract);
    Writer.Release();
}

// ==== mirror buttons ====

bool KVX_SelectionBrush::MirrorSelectionCallback(WEMEvent* event)
{
    namespace s = selection_brush;
    KVX_ObjectManager* objects = s::Objects();
    if (!event || !objects) return false;
    std::deque<KVX_Object*> list;
    objects->GetObjects(list, KVX_ObjectManager::UnlockedWithSelection);
    // Leaves before the undo record is made, so a press with nothing selected adds no empty undo
    // step.
    if (list.empty()) {
        WEMSystem().ShowWarning("%s", UIText(s::NoSelectionTextID));
        return false;
    }
    const bool leftToRight = event->GetID() != 0;
    const std::string label =
        FillTextSlot(s::MirrorLabelTextID, UIText(leftToRight ? s::LeftToRightTextID : s::RightToLeftTextID));
    WEMSystem().ShowStatus("%s", label.c_str());
    // Recorded before the loop changes any mesh, under the same label the status line shows.
    if (KVX_SelectionManager* selections = s::Selections()) selections->PushSelectionUndo(label.c_str());
    for (KVX_Object* object : list)
        if (object->Mesh) object->Mesh->MirrorSelection(leftToRight);
    objects->InvalidateDisplayLists();
    return true;
}
