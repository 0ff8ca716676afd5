// The brush tile setup tool: its options and their callbacks, the drags and the button
// actions. The reference's drawing is in KVX_TileSetupDrawing.cpp.
//
// Map of this file:
//   helpers             managers, matrices, the size texts
//   construction and the direction answers
//   options             CreateParameters, OnParameterChanged, the Type list
//   pointer             OnMouse, OnMotion
//   actions             OnTileAction, RunTileAction
#include "brushes/KVX_TileSetupTool.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// ==== helpers ====

constexpr int TileSetupTextID = 1485, TileSetupHelpTextID = 1486;
constexpr int TilingSetupUndoTextID = 1480;
constexpr int TileStatusTextID = 1496;
constexpr int TiltLabelTextID = 148, TiltHelpTextID = 149;
constexpr int NeedsSelectionTextID = 1473;
constexpr int CylinderSizeTextID = 1474, SphereSizeTextID = 1475, PlaneSizeTextID = 1476;
constexpr int TileCentreTextID = 1477, RotateByTextID = 1478, TiltByTextID = 1479;
// Posted after a change of mode or tiling style, since both decide which options are enabled.
constexpr int32_t TileOptionsEvent = 12015;
// The special view mode in which OnMotion also drops the display lists on every motion, so that
// the view shows the moving tile.
constexpr int32_t BrushTileView = 2;
constexpr int TilingStyleCount = 4;
// Name and help text of each tiling style.
constexpr int TilingStyleTexts[TilingStyleCount][2] = {{371, 372}, {373, 374}, {382, 383}, {384, 385}};

KVX_WorkerManager* TileSetupManagers()
{
    return GetManagers();
}

// Null while the managers or the tile manager do not exist, so every caller has to test the result
// before it reads a field.
KVX_BrushTileManager* TileSetupTiles()
{
    KVX_WorkerManager* managers = TileSetupManagers();
    return managers ? managers->BrushTileManager : nullptr;
}

KVX_ViewportManager* TileSetupViews()
{
    KVX_WorkerManager* managers = TileSetupManagers();
    return managers ? managers->ViewportManager : nullptr;
}

KVX_Viewport* TileSetupCurrentViewport()
{
    KVX_ViewportManager* views = TileSetupViews();
    return views ? views->GetCurrentViewport() : nullptr;
}

// Saves the tiling for undo. Callers run it before they touch the tile manager, because a step
// pushed after the change would hold the new state instead of the old one. Without an undo manager
// it does nothing.
void RecordTilingStep()
{
    KVX_WorkerManager* managers = TileSetupManagers();
    if (managers && managers->UndoManager) managers->UndoManager->PushTilingUndo(UIText(TilingSetupUndoTextID), false);
}

void RedrawTileViews()
{
    if (KVX_ViewportManager* views = TileSetupViews()) views->RedrawAllViewports();
}

// O x M x Oᵀ x rotation: M turns the reference about the viewport's axes.
TWEMMatrix4 TurnInView(const TWEMMatrix4& view, const TWEMMatrix4& turn, const TWEMMatrix4& rotation)
{
    // The last two products write into their own left operand, so this relies on Multiply
    // accepting an output that is also its source. The result is a new matrix, which lets a caller
    // assign it back to the rotation it passed in.
    TWEMMatrix4 viewT, out;
    TWEMMatrix4::Transpose(viewT, view);
    view.Multiply(out, turn);
    out.Multiply(out, viewT);
    out.Multiply(out, rotation);
    return out;
}

constexpr float RadiansToDegrees = float(180.0 / std::numbers::pi);

// The size of the reference as the style names it, in the details list.
void ShowTileSize(const KVX_BrushTileManager& tiles)
{
    // Sizes are shown times 100: a width of 0.5 reads 50. Style 3 shows the width alone, and style
    // 0 has no reference and shows nothing.
    const double w = double(tiles.TileWidth) * 100.0, h = double(tiles.TileHeight) * 100.0;
    switch (tiles.BrushTilingStyle) {
    case 1: WEMSystem().ShowDetails(UIText(PlaneSizeTextID), w, h); break;
    case 2: WEMSystem().ShowDetails(UIText(CylinderSizeTextID), w, h); break;
    case 3: WEMSystem().ShowDetails(UIText(SphereSizeTextID), w); break;
    default: break;
    }
}

void Normalise(float* v)
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A vector of no length stays as it is instead of being divided by zero, so the caller must
    // make sure that it has a direction if it needs a unit vector.
    if (length > 1e-30f)
        for (int k = 0; k < 3; ++k) v[k] /= length;
}

void Cross(const float* a, const float* b, float* out)
{
    // All three components are worked out before the first is stored, so out may be the same array
    // as a or b.
    const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}

} // namespace

// ==== construction and the direction answers ====

KVX_TileSetupTool::KVX_TileSetupTool()
{
    SetName("%s", UIText(TileSetupTextID));
    SetDescription("%s", UIText(TileSetupHelpTextID));
    PressRotation.SetIdentity();
    BehaviourFlags |= SymmetryAware | DragsOutsidePanel;
}

bool KVX_TileSetupTool::IsPlaced() const
{
    // Style 0 is the viewport plane, which has no reference to place in the scene.
    const KVX_BrushTileManager* tiles = TileSetupTiles();
    return tiles && tiles->HasBrushImage && tiles->TileBrushTexture && tiles->BrushTilingStyle != 0;
}

bool KVX_TileSetupTool::IsFree() const
{
    const KVX_BrushTileManager* tiles = TileSetupTiles();
    // IsPlaced has to come first: it is false for a null tile manager, so the field behind it is
    // read only when there is one.
    return IsPlaced() && !tiles->AutoAlignTilingWithViewport;
}

bool KVX_TileSetupTool::HasDepthDirection() const
{
    const KVX_BrushTileManager* tiles = TileSetupTiles();
    const bool aligned = tiles && tiles->AutoAlignTilingWithViewport;
    const bool viewportPlane = !tiles || tiles->BrushTilingStyle == 0;
    // Depth applies to Move, and to Rotate while the reference is not aligned with the viewport by
    // itself. Frame and Size work in the plane of the view, and the viewport plane style has
    // nothing to push back or tilt.
    return !((aligned && RotateMode) || viewportPlane || FrameMode || SizeMode);
}

bool KVX_TileSetupTool::DirectionOptionsEnabled() const
{
    const KVX_BrushTileManager* tiles = TileSetupTiles();
    const bool aligned = tiles && tiles->AutoAlignTilingWithViewport;
    const bool viewportPlane = !tiles || tiles->BrushTilingStyle == 0;
    // The same test as HasDepthDirection but without Size mode: with style 1 in Size mode there is
    // no depth direction, yet the direction options stay enabled.
    return !((aligned && RotateMode) || viewportPlane || FrameMode);
}

const char* KVX_TileSetupTool::GetDepthLabel() const
{
    return RotateMode ? UIText(TiltLabelTextID) : KVX_Tool::GetDepthLabel();
}

const char* KVX_TileSetupTool::GetDepthHelp() const
{
    return RotateMode ? UIText(TiltHelpTextID) : KVX_Tool::GetDepthHelp();
}

void KVX_TileSetupTool::Activate()
{
    KVX_Tool::Activate();
    WEMSystem().ShowStatus("%s", UIText(TileStatusTextID));
    // The reference's axes are drawn only while this tool is current, so the views are redrawn
    // here to show them and in Deactivate to remove them.
    RedrawTileViews();
}

void KVX_TileSetupTool::Deactivate()
{
    RedrawTileViews();
}

// ==== options ====

void KVX_TileSetupTool::CreateParameters()
{
    KVX_BrushTileManager* tiles = TileSetupTiles();
    // Deliberately weaker than IsPlaced, as it leaves out the style. With style 0 the Type list
    // must stay enabled, or no other style could be chosen from it again.
    const bool tiling = tiles && tiles->HasBrushImage && tiles->TileBrushTexture;
    const bool placed = IsPlaced(), free = IsFree();
    AddChoiceParameter(UIText(837), UIText(838), &GetTilingStyleName, false)->SetEnabled(tiling);
    if (tiles) {
        // A typed repeat above the slider's end is kept.
        KVX_Parameter* repeat = AddSliderParameter(UIText(344), UIText(345), &tiles->TileRepeat, 0.01f, 10.0f);
        repeat->ClampToMax = 0;
        repeat->TilingPreview = 1;
        AddCheckBoxParameter(UIText(618), UIText(619), &tiles->AutoAlignTilingWithViewport)->SetEnabled(placed);
    }
    AddHeading(nullptr, nullptr);
    // The boxes are bound to the mode fields by address, which is how OnParameterChanged
    // recognises them. The empty last entry fills the place of a third box.
    const KVX_CheckBoxSpec moveRotate[3] = {
        {UIText(1498), UIText(1499), &MoveMode}, {UIText(1500), UIText(1501), &RotateMode}, {}};
    KVX_Parameter* group = AddCheckBoxGroup(nullptr, nullptr, moveRotate);
    group->SetEnabled(placed);
    // The second child is the Rotate box. It needs a free reference on top of a placed one, so its
    // state is set after that of the whole group.
    group->Children[1]->SetEnabled(free);
    const KVX_CheckBoxSpec sizeFrame[3] = {
        {UIText(1503), UIText(1504), &SizeMode}, {UIText(1527), UIText(1505), &FrameMode}, {}};
    AddCheckBoxGroup(nullptr, nullptr, sizeFrame)->SetEnabled(placed);
    AddHeading(nullptr, nullptr);

    // Builds one row of up to three buttons, where a help number of 0 means no help text. The row
    // is returned so that a single button can be given a state of its own.
    const auto row = [&](int label, int help, KVX_ButtonSpec a, KVX_ButtonSpec b, KVX_ButtonSpec c, bool enabled) {
        const KVX_ButtonSpec buttons[3] = {a, b, c};
        KVX_Parameter* option = AddButtonRow(UIText(label), help ? UIText(help) : nullptr, buttons);
        option->SetEnabled(enabled);
        return option;
    };
    // The action number given here comes back as the event's ID in OnTileAction and selects the
    // case in RunTileAction, so the two lists of numbers must be changed together.
    const auto button = [](const char* name, int help, int32_t action) {
        return KVX_ButtonSpec{name, help ? UIText(help) : nullptr, &OnTileAction, action};
    };
    const auto text = [](int id) { return UIText(id); };
    // The first button is action 1, which resets the rotation, and so is enabled only for a free
    // reference. Actions 2 and 0 need just a placed one.
    row(1508, 0, button(text(1509), 1510, 1), button(text(1511), 1512, 2), button(text(1513), 1514, 0), placed)
        ->Children[0]
        ->SetEnabled(free);
    AddHeading(nullptr, nullptr);
    row(1515, 0, button(text(1516), 1517, 3), button(text(1518), 1519, 4), {}, placed);
    // Both actions of this row replace the rotation, hence the stricter condition than in the rows
    // above and below it.
    row(1520, 0, button(text(1516), 1521, 5), button(text(1518), 1522, 6), {}, free);
    row(1523, 0, button(text(1516), 1524, 7), button(text(1518), 1526, 8), {}, placed);
    AddHeading(UIText(1500), nullptr);
    // The numbers 9 to 17 must stay consecutive, three to a row in the order 90, -90, 180, because
    // RunTileAction works out the axis and the angle from them by division.
    row(1528, 1529, button("90", 0, 9), button("-90", 0, 10), button("180", 0, 11), free);
    row(1530, 1531, button("90", 0, 12), button("-90", 0, 13), button("180", 0, 14), free);
    row(1532, 1533, button("90", 0, 15), button("-90", 0, 16), button("180", 0, 17), free);
    AddHeading(UIText(1534), nullptr);
    // Actions 18 to 20 set one scene coordinate of the centre to zero, and 21 to 23 do the same
    // with one coordinate in the viewport's space.
    row(1535, 1536, button("X", 0, 18), button("Y", 0, 19), button("Z", 0, 20), placed);
    row(1516, 1536, button("U", 0, 21), button("V", 0, 22), button("W", 0, 23), placed);
}

void KVX_TileSetupTool::OnParameterChanged(KVX_Parameter* parameter)
{
    KVX_Tool::OnParameterChanged(parameter);
    if (!parameter) return;
    unsigned char* modes[4] = {&MoveMode, &RotateMode, &FrameMode, &SizeMode};
    bool isMode = false;
    // A mode box is known by the address of the field it edits. Other options, such as the repeat
    // slider, match none of the four and leave the modes alone.
    for (unsigned char* mode : modes) isMode = isMode || parameter->Value == mode;
    if (!isMode) return;
    // The changed box is set to 1 whatever value it was left with, so clicking the checked box
    // again cannot leave the tool without a mode.
    for (unsigned char* mode : modes) *mode = parameter->Value == mode ? 1 : 0;
    // The mode decides which directions and options apply.
    PostEventID(TileOptionsEvent);
}

bool KVX_TileSetupTool::GetTilingStyleName(WEMEvent* event)
{
    if (!event) return false;
    auto* parameter = GetThingyAs<KVX_Parameter>(event->TargetObjectID);
    // Only a list that belongs to a tile setup tool is answered; events from other owners are
    // reported as not handled.
    if (!parameter || !dynamic_cast<KVX_TileSetupTool*>(parameter->Owner)) return false;
    KVX_BrushTileManager* tiles = TileSetupTiles();
    const int32_t n = event->IntParameter;
    const bool listed = n >= 0 && n < TilingStyleCount;
    switch (event->ID) {
    case KVX_Parameter::RequestItemName:
        event->AddStringParameter(listed ? UIText(TilingStyleTexts[n][0]) : "ERROR", 0);
        return true;
    case KVX_Parameter::RequestItemHelp:
        event->AddStringParameter(listed ? UIText(TilingStyleTexts[n][1]) : "", 0);
        return true;
    case KVX_Parameter::RequestSelected: event->IntParameter = tiles ? tiles->BrushTilingStyle : 0; return true;
    case KVX_Parameter::RequestChoose:
        // No style outside the list, and no undo step for one.
        if (!listed || !tiles) return false;
        // The step has to be pushed before SetTilingStyle, so that undo returns to the previous
        // style.
        RecordTilingStep();
        if (n != tiles->BrushTilingStyle) {
            tiles->SetTilingStyle(n);
            RedrawTileViews();
            // Going to or from style 0 changes what IsPlaced answers, and with it the enabled
            // state of most options.
            PostEventID(TileOptionsEvent);
        }
        return true;
    case KVX_Parameter::RequestCount: event->IntParameters[0] = TilingStyleCount; return true;
    default: return false;
    }
}

// ==== pointer ====

bool KVX_TileSetupTool::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y)
{
    if (!KVX_Tool::OnMouse(mesh, viewport, button, state, x, y)) return false;
    KVX_BrushTileManager* tiles = TileSetupTiles();
    // Without a placed reference the press still counts as handled, but there is no undo step and
    // no snapshot.
    if (!IsPlaced()) return true;
    KVX_ViewportManager* views = TileSetupViews();
    if (state == 0) {
        // One step for the whole drag: it is taken at the press, before any motion has changed the
        // tile, and OnMotion records none.
        RecordTilingStep();
        if (views) views->ViewChanging = 1;
    } else if (state == 1) {
        if (views) {
            // Cleared before the redraw, so the final picture is drawn with the view no longer
            // marked as changing.
            views->ViewChanging = 0;
            views->RedrawAllViewports();
        }
    }
    // Runs for the press and the release alike. After a release the snapshot holds the finished
    // drag, so a later drag starts from there. OnMotion transposes the matrix again to get the
    // rotation back.
    TWEMMatrix4::Transpose(PressRotation, tiles->TileRotationMatrix);
    std::copy(tiles->TileCentre, tiles->TileCentre + 3, PressCentre);
    PressWidth = tiles->TileWidth;
    PressHeight = tiles->TileHeight;
    return true;
}

bool KVX_TileSetupTool::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    if (!KVX_Tool::OnMotion(mesh, viewport, x, y)) return false;
    KVX_BrushTileManager* tiles = TileSetupTiles();
    KVX_ViewportManager* views = TileSetupViews();
    if (!tiles || !viewport) return true;
    // Measured from the press, not from the last motion. Each motion recomputes the tile from the
    // snapshot, so rounding errors do not add up during a long drag.
    const float dx = x - StrokeStart.x, dy = y - StrokeStart.y;
    // Four pixels from the press before a drag counts.
    const float threshold = 8.0f / float(std::max(viewport->Width, 1));
    // Viewport coordinates run from -1 to 1, so a pixel is 2 / width. With a width of 1000 the
    // threshold is 0.008, which is four pixels of 0.002 each.
    if (IsPlaced() && LongestDragDistance >= threshold) {
        TWEMMatrix4 atPress;
        TWEMMatrix4::Transpose(atPress, PressRotation);
        if (RotateMode) {
            float a = 0.0f, b = 0.0f;
            TWEMMatrix4 turn, turnT;
            // Fills both the two angles, used for the details text, and the turn matrix, which is
            // transposed before it is applied about the viewport's axes.
            DragToAngles(viewport, dx, dy, &a, &b, &turn);
            TWEMMatrix4::Transpose(turnT, turn);
            tiles->TileRotationMatrix = TurnInView(viewport->RotationMatrix, turnT, atPress);
            WEMSystem().ShowDetails(UIText(RotateByTextID), double(a * RadiansToDegrees), double(b * RadiansToDegrees));
            RedrawTileViews();
            // The tilt starts again from the rotation at the press, so it replaces the rotation
            // set just above instead of adding to it.
            if (IsDepth()) {
                float t = 0.0f;
                DragToAngle(viewport, dx, &t, &turn);
                TWEMMatrix4::Transpose(turnT, turn);
                tiles->TileRotationMatrix = TurnInView(viewport->RotationMatrix, turnT, atPress);
                WEMSystem().ShowDetails(UIText(TiltByTextID), double(t * RadiansToDegrees));
                RedrawTileViews();
            }
        } else if (MoveMode) {
            float p[3];
            // The centre is shifted in viewport space and converted back. A plain drag leaves p[2]
            // alone, so the centre keeps its depth while it follows the pointer.
            viewport->WorldToViewport(PressCentre, p);
            if (IsDepth()) {
                // With the depth direction the vertical motion moves the centre nearer or farther,
                // and the horizontal motion is ignored.
                p[2] += dy;
            } else {
                p[0] += dx;
                p[1] += dy;
            }
            viewport->ViewportToWorld(p, tiles->TileCentre);
            WEMSystem().ShowDetails(UIText(TileCentreTextID), double(tiles->TileCentre[0]),
                                    double(tiles->TileCentre[1]), double(tiles->TileCentre[2]));
            RedrawTileViews();
        } else if (FrameMode) {
            // The frame is dragged out on the screen, so the reference first takes the viewport's
            // rotation; otherwise its sides would not be parallel to the dragged rectangle.
            tiles->TileRotationMatrix = viewport->RotationMatrix;
            float pressed[3];
            // Only the depth of the old centre is used. Both corners of the rectangle are placed
            // at that depth, and the new centre is the point halfway between them.
            viewport->WorldToViewport(PressCentre, pressed);
            const float from[3] = {StrokeStart.x, StrokeStart.y, pressed[2]}, to[3] = {x, y, pressed[2]};
            float a[3], b[3];
            viewport->ViewportToWorld(from, a);
            viewport->ViewportToWorld(to, b);
            for (int k = 0; k < 3; ++k) tiles->TileCentre[k] = (a[k] + b[k]) / 2.0f;
            // Dragged leftwards or upwards the size comes out negative, and stays so.
            tiles->SetTileWidth(viewport->Zoom * dx);
            // The sign is turned because a downward drag has a negative dy. With Zoom 2, Aspect
            // 0.5 and dy -0.5 the height passed on is 0.5.
            tiles->SetTileHeight(-(viewport->Zoom * dy * viewport->Aspect));
            ShowTileSize(*tiles);
            RedrawTileViews();
        } else if (SizeMode) {
            // The centre stays put, so the size grows on both sides and takes twice the motion.
            // With Zoom 1, a width of 1 at the press and dx 0.25, the new width is 1.5, which
            // moves each edge by 0.25.
            tiles->SetTileWidth(viewport->Zoom * 2.0f * dx + PressWidth);
            tiles->SetTileHeight(viewport->Zoom * 2.0f * dy * viewport->Aspect + PressHeight);
            ShowTileSize(*tiles);
        }
    }
    // This runs for every motion, even below the drag threshold or in a mode that changed nothing.
    if (views && views->GetSpecialViewMode() == BrushTileView) {
        KVX_WorkerManager* managers = TileSetupManagers();
        if (managers && managers->ObjectManager) managers->ObjectManager->InvalidateDisplayLists();
        RedrawTileViews();
    }
    return true;
}

// ==== actions ====

bool KVX_TileSetupTool::OnTileAction(WEMEvent* event)
{
    if (!event) return false;
    auto* parameter = GetThingyAs<KVX_Parameter>(event->TargetObjectID);
    auto* tool = parameter ? dynamic_cast<KVX_TileSetupTool*>(parameter->Owner) : nullptr;
    // A button whose owner is not this tool is passed to the tile setup tool registered with the
    // tool manager, if there is one.
    if (!tool) {
        KVX_WorkerManager* managers = TileSetupManagers();
        tool = managers && managers->ToolManager
                   ? dynamic_cast<KVX_TileSetupTool*>(managers->ToolManager->TileSetupTool)
                   : nullptr;
    }
    return tool && tool->RunTileAction(event->ID);
}

bool KVX_TileSetupTool::RunTileAction(int32_t action)
{
    KVX_WorkerManager* managers = TileSetupManagers();
    KVX_BrushTileManager* tiles = TileSetupTiles();
    KVX_UtilityManager* utility = managers ? managers->UtilityManager : nullptr;
    // Unknown numbers are refused before the undo step. Without the upper limit they would fall
    // into the default case and be taken for a turn.
    if (!tiles || action < 0 || action > 23) return false;
    KVX_Viewport* viewport = TileSetupCurrentViewport();
    const bool needsSelection = action == 4 || action == 6 || action == 8;
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0}, normal[3] = {0, 0, 1}, centre[3] = {0, 0, 0};
    if (needsSelection) {
        const bool found = utility && (action == 6 ? utility->GetSelectionNormal(normal, centre, false)
                                                   : utility->GetSelectionBounds(low, high, false, nullptr));
        // Left before RecordTilingStep, so a button pressed without a selection warns but adds no
        // undo step.
        if (!found) {
            WEMSystem().ShowWarningIfNew("%s", UIText(NeedsSelectionTextID));
            return false;
        }
    }
    RecordTilingStep();
    TWEMMatrix4& rotation = tiles->TileRotationMatrix;
    float* tileCentre = tiles->TileCentre;
    const KVX_ObjectManager* objects = managers ? managers->ObjectManager : nullptr;
    // The middle of the scene's bounds: from -1 to 3 gives 1. Without an object manager the centre
    // stays where it was.
    const auto sceneCentre = [&] {
        if (objects)
            for (int k = 0; k < 3; ++k) tileCentre[k] = (objects->SceneMin[k] + objects->SceneMax[k]) * 0.5f;
    };
    switch (action) {
    // Does the work of actions 1 and 2 together, then sizes the tile to the scene's extent in X
    // and Y.
    case 0:
        rotation.SetIdentity();
        sceneCentre();
        if (objects) {
            tiles->SetTileWidth(objects->SceneMax[0] - objects->SceneMin[0]);
            tiles->SetTileHeight(objects->SceneMax[1] - objects->SceneMin[1]);
        }
        break;
    case 1: rotation.SetIdentity(); break;
    case 2: sceneCentre(); break;
    case 3:
        if (viewport) std::copy(viewport->LookAt, viewport->LookAt + 3, tileCentre);
        break;
    case 4:
        for (int k = 0; k < 3; ++k) tileCentre[k] = (low[k] + high[k]) * 0.5f;
        break;
    case 5:
        if (viewport) rotation = viewport->RotationMatrix;
        break;
    case 6: {
        // A normal along the vertical has no cross product with it, and its axes would be
        // no numbers: the scene's X axis is the reference axis then.
        const float up[3] = {0.0f, 1.0f, 0.0f}, side[3] = {1.0f, 0.0f, 0.0f};
        float X[3], Y[3];
        Cross(normal, up, X);
        // For a normal of (0, 1, 0) the first product is zero, and the one with the X axis gives
        // (0, 0, -1). The test is written as a negation so that a result that is no number takes
        // the second product too.
        if (!(X[0] * X[0] + X[1] * X[1] + X[2] * X[2] > 1e-12f)) Cross(normal, side, X);
        Normalise(X);
        Cross(X, normal, Y);
        Normalise(Y);
        // The axes lie in elements 0, 4, 8 for X, 1, 5, 9 for Y and 2, 6, 10 for the reversed
        // normal. Reversing it keeps the set right-handed, since X cross Y equals -normal: a
        // normal of (0, 0, 1) gives X (-1, 0, 0) and Y (0, 1, 0).
        const float m[16] = {X[0], Y[0], -normal[0], 0, X[1], Y[1], -normal[1], 0,
                             X[2], Y[2], -normal[2], 0, 0,    0,    0,          1};
        std::copy(m, m + 16, rotation.m);
        break;
    }
    case 7:
        if (!viewport) break;
        rotation = viewport->RotationMatrix;
        std::copy(viewport->LookAt, viewport->LookAt + 3, tileCentre);
        // The view is two units wide in viewport coordinates, hence the factor 2: with Zoom 3 and
        // Aspect 0.5 the tile becomes 6 by 3.
        tiles->SetTileWidth(2.0f * viewport->Zoom);
        tiles->SetTileHeight(2.0f * viewport->Zoom * viewport->Aspect);
        break;
    case 8: {
        // The centre has to be taken first, because the second call of GetSelectionBounds
        // overwrites low and high with the bounds in the reference's own frame. Those give the
        // width and height; if that call fails the old size stays.
        for (int k = 0; k < 3; ++k) tileCentre[k] = (low[k] + high[k]) * 0.5f;
        const TWEMMatrix4 frame = rotation;
        if (utility && utility->GetSelectionBounds(low, high, false, &frame)) {
            tiles->SetTileWidth(high[0] - low[0]);
            tiles->SetTileHeight(high[1] - low[1]);
        }
        break;
    }
    case 18:
    case 19:
    case 20: tileCentre[action - 18] = 0.0f; break;
    case 21:
    case 22:
    case 23:
        // The centre goes to viewport space, loses one coordinate and comes back. Action 21 clears
        // p[0], which puts it midway between the left and right edges and keeps its height and
        // depth.
        if (viewport) {
            float p[3];
            viewport->WorldToViewport(tileCentre, p);
            p[action - 21] = 0.0f;
            viewport->ViewportToWorld(p, tileCentre);
        }
        break;
    default: {
        // 9..17: a quarter turn either way or a half turn about the viewport's vertical,
        // horizontal or depth axis.
        const int axis = (action - 9) / 3, which = (action - 9) % 3;
        // Action 13 leaves 4 after the subtraction, so axis is 1 and which is 1: a turn of -90
        // degrees about the horizontal axis.
        const float theta = which == 0 ? 3.14159265f / 2.0f : which == 1 ? -3.14159265f / 2.0f : 3.14159265f;
        const float c = std::cos(theta), s = std::sin(theta);
        TWEMMatrix4 turn;
        turn.SetIdentity();
        float* q = turn.m;
        // Only the four elements of the plane being turned are written. The row and column of the
        // axis itself keep their identity values.
        if (axis == 0) q[0] = c, q[2] = s, q[8] = -s, q[10] = c;
        else if (axis == 1) q[5] = c, q[6] = s, q[9] = -s, q[10] = c;
        else q[0] = c, q[1] = s, q[4] = -s, q[5] = c;
        if (viewport) rotation = TurnInView(viewport->RotationMatrix, turn, rotation);
        const double degrees = double(theta * RadiansToDegrees);
        // The text takes the same two numbers as a rotating drag; the angle that this button does
        // not change is shown as zero.
        if (axis == 0) WEMSystem().ShowDetails(UIText(RotateByTextID), 0.0, degrees);
        else if (axis == 1) WEMSystem().ShowDetails(UIText(RotateByTextID), degrees, 0.0);
        else WEMSystem().ShowDetails(UIText(TiltByTextID), degrees);
        break;
    }
    }
    RedrawTileViews();
    return true;
}
