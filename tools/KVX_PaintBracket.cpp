// The tool manager's frame around the work of tools: the paint bracket that opens and
// closes every paint stroke, the idle tick that drives the current tool and gives the
// painting buffers back, and the undo recorders of object transforms and deformations.
//
// Map of this file:
//   paint bracket     BeforePaint, the channel check, AfterPaint
//   idle tick         OnPeriodicUpdate
//   undo recorders    RecordTransformUndo, RecordDeformationUndo
#include "tools/KVX_ToolManager.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_Undo.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/ChannelDisplayNames.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Tool.h"

#include <deque>
#include <string>

namespace {

constexpr int ChannelNotPaintedTextID = 1156;
constexpr int32_t PaintUndoSubType = 3;
constexpr int32_t TransformUndoSubType = -1;
constexpr int32_t DeformationUndoSubType = 1;

// Special views a stroke leaves: the hot selection, the brush tile and the resolution
// visualizer. The quick render (3) stays.
bool BracketLeavesView(int32_t mode)
{
    return mode == 1 || mode == 2 || mode == 4;
}

std::deque<KVX_Object*> BracketObjects(int filter)
{
    std::deque<KVX_Object*> objects;
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ObjectManager) managers->ObjectManager->GetObjects(objects, filter);
    return objects;
}

KVX_UndoManager* BracketUndo()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->UndoManager : nullptr;
}

// Whether one of the switched-on channels is the shown one, by its exact name.
bool BracketPaintsChannel(const KVX_ToolManager& tools, const std::string& shown)
{
    const struct {
        unsigned char KVX_ToolManager::*Switch;
        const char* Name;
    } channels[] = {
        {&KVX_ToolManager::PaintChannelColor, "Color"},
        {&KVX_ToolManager::PaintChannelBump, "Bump"},
        {&KVX_ToolManager::PaintChannelTransparency, "Transparency"},
        {&KVX_ToolManager::PaintChannelDisplacement, "Displacement"},
        {&KVX_ToolManager::PaintChannelAmbient, "Ambient"},
        {&KVX_ToolManager::PaintChannelSpecular, "Specular"},
    };
    for (const auto& channel : channels)
        if (tools.*channel.Switch && shown == channel.Name) return true;
    return false;
}

} // namespace

// ==== paint bracket ====

void KVX_ToolManager::BeforePaint(const char* text)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_ViewportManager* views = GetViewportManager();
    if (views) views->ViewChanging = 0;
    WEMSystem().ShowToolText("%s", "KVX_ToolManager::BeforePaint()");
    if (views && BracketLeavesView(views->GetSpecialViewMode())) views->SetSpecialViewMode(0);
    KVX_Viewport* viewport = views ? views->GetCurrentViewport() : nullptr;
    if (managers && managers->BrushTileManager) managers->BrushTileManager->UpdateTileTransform(viewport);

    if (KVX_SymmetryManager* symmetry = GetSymmetryManager())
        for (KVX_Object* object : BracketObjects(KVX_ObjectManager::NotCompletelyLocked))
            if (KVX_Mesh* mesh = object->Mesh.get(); mesh && symmetry->IsSymmetryActive(mesh))
                symmetry->EnsureSymmetry(mesh);

    if (KVX_UndoManager* undo = BracketUndo()) undo->AddUndoNode(nullptr, UndoTypePaint, PaintUndoSubType, text, false);

    // The stroke goes on either way: the warning only says where the paint goes.
    if (!PaintChannelCurrent && viewport && !BracketPaintsChannel(*this, viewport->MaterialChannelName) &&
        !PaintChannelWarningShown) {
        PaintChannelWarningShown = 1;
        const std::string shown = GetChannelDisplayName(viewport->MaterialChannelName);
        WEMSystem().ShowWarningIfNew("%s", FillTextSlot(ChannelNotPaintedTextID, shown).c_str());
    }
    StrokeActive = 1;
}

void KVX_ToolManager::AfterPaint()
{
    StrokeActive = 0;
    PaintIdleWatch.Start();
    WEMSystem().ShowToolText("%s", "KVX_ToolManager::AfterPaint()");
}

// ==== idle tick ====

void KVX_ToolManager::OnPeriodicUpdate()
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_Mesh* mesh = managers && managers->ObjectManager ? managers->ObjectManager->GetCurrentMesh() : nullptr;
    const KVX_ViewportManager* views = GetViewportManager();
    KVX_Viewport* viewport = views ? views->GetCurrentViewport() : nullptr;
    if (CurrentTool && mesh && viewport) CurrentTool->OnIdle(mesh, viewport);

    // The buffers outlive every pause in painting while a paint brush is current, and go
    // 20 s after the last stroke once another tool is.
    if (IsPaintBrush(CurrentTool)) return;
    if (PaintIdleWatch.Elapsed() <= PaintMemoryIdleSeconds) return;
    WEMSystem().ShowToolText("%s", "Freeing temporary painting memory");
    if (KVX_Application* app = GetApplication()) app->FreeTemporaryPaintMemory();
    PaintIdleWatch.Start();
}

// ==== undo recorders ====

void KVX_ToolManager::RecordTransformUndo()
{
    if (KVX_ViewportManager* views = GetViewportManager()) views->ViewChanging = 0;
    KVX_UndoManager* undo = BracketUndo();
    if (!undo) return;
    // Pushed before the next repaint, the records share one action's sequence number.
    for (KVX_Object* object : BracketObjects(0))
        undo->AddUndoNode(object, UndoTypeObjectTransform, TransformUndoSubType, nullptr, false);
}

void KVX_ToolManager::RecordDeformationUndo(const char* text, bool currentMeshOnly)
{
    if (KVX_ViewportManager* views = GetViewportManager()) views->ViewChanging = 0;
    KVX_WorkerManager* managers = GetManagers();
    const std::deque<KVX_Object*> objects = BracketObjects(0);
    if (KVX_SymmetryManager* symmetry = GetSymmetryManager())
        for (KVX_Object* object : objects)
            if (KVX_Mesh* mesh = object->Mesh.get(); mesh && symmetry->IsSymmetryActive(mesh))
                symmetry->EnsureSymmetry(mesh);

    KVX_MorphManager* morphs = managers ? managers->MorphManager : nullptr;
    // The union's strengths reach its members, and each member becomes its mesh's current
    // morph, before any record copies a current morph.
    if (KVX_MorphUnion* u = morphs ? morphs->GetCurrentMorphUnion() : nullptr) {
        u->RemoveInvalidMembers();
        u->ApplyStrengthsToMembers();
        for (size_t i = 0; i < u->GetMemberCount(); ++i) {
            KVX_Morph* morph = u->GetMember(static_cast<int>(i));
            if (!morph) continue;
            if (auto* mesh = GetThingyAs<KVX_Mesh>(morph->GetOwnerMeshID())) mesh->SetCurrentMorph(morph);
        }
    }

    KVX_UndoManager* undo = BracketUndo();
    KVX_Mesh* current = managers && managers->ObjectManager ? managers->ObjectManager->GetCurrentMesh() : nullptr;
    for (KVX_Object* object : objects) {
        KVX_Mesh* mesh = object->Mesh.get();
        if (!mesh || (currentMeshOnly && mesh != current)) continue;
        if (mesh->GetSelectedVertexCount() <= 0) continue;
        if (morphs) morphs->EnsureCurrentMorphForMesh(mesh);
        if (undo) undo->AddUndoNode(object, UndoTypeDeformation, DeformationUndoSubType, text, false);
    }
}
