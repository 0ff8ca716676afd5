/*
 * Supplies what the shape brushes share: their options, the press handling and the mapping that
 * stretches one brush image over a shape. A left press sets CustomMapping on the shared tile
 * manager; when the stroke is applied, ApplyStroke finds it set, asks the virtual GetShapeBounds
 * for the rectangle and has BuildCustomMapping write the matrix. Only then does the touch-up base
 * apply the stroke, so a subclass changes the mapping simply by overriding GetShapeBounds.
 */
#include "brushes/shapes/KVX_GeometryBrush.h"

#include "brushes/KVX_BrushTileManager.h"
#include "brushes/TouchupTypeChoice.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMMatrix4.h"
#include "foundation/TWEMSystem.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Parameter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int GeometryThicknessTextID = 421, GeometryThicknessHelpTextID = 422;
// Shift at the start of a drag locks it to its dominant axis: not for shapes.
constexpr uint32_t GeometryShiftAxisLock = 0x400000u;

KVX_BrushTileManager* GeometryTiles()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->BrushTileManager : nullptr;
}

} // namespace

void MakeUnitBiasMatrix(TWEMMatrix4& out)
{
    // Halving and then adding 0.5 takes -1 to 0, 0 to 0.5 and 1 to 1; elements 12 to 14 hold the
    // translation.
    out.SetScale(0.5f, 0.5f, 0.5f);
    out.m[12] = out.m[13] = out.m[14] = 0.5f;
}

KVX_GeometryBrush::KVX_GeometryBrush()
{
    BehaviourFlags &= ~(MirrorPaintingAllowed | GeometryShiftAxisLock);
}

void KVX_GeometryBrush::CreateParameters()
{
    KVX_TouchupBrush::CreateParameters();
    // Taken before Thickness is appended and held within the list, so the rotate below starts at a
    // valid position even if the count is negative or too large.
    const size_t at = std::min(Parameters.size(), size_t(std::max(DirectionParameterCount, 0)));
    AddPercentParameter(UIText(GeometryThicknessTextID), UIText(GeometryThicknessHelpTextID), &Thickness, 0.0f, 1.0f);
    // Moves the option just appended to position at and shifts the others along by one: A B C T
    // with at = 1 becomes A T B C.
    std::rotate(Parameters.begin() + std::ptrdiff_t(at), Parameters.end() - 1, Parameters.end());
    // The removals follow the rotate because at is a position in the full base list.
    RemoveTypeChoice(Parameters);
    RemoveParameter(GetDensityPtr());
    RemoveParameter(GetSpacingPtr());
    RemoveParameter(GetSizePtr());
}

void KVX_GeometryBrush::OnViewportChanged(KVX_Viewport* oldViewport, KVX_Viewport* newViewport)
{
    // A notice naming the same viewport twice must not cost the user an open path.
    if (oldViewport == newViewport) return;
    AbandonStroke();
}

bool KVX_GeometryBrush::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y)
{
    // A press the touch-up brush refuses leaves the mapping unarmed.
    if (!KVX_TouchupBrush::OnMouse(mesh, viewport, button, state, x, y)) return false;
    if (!UsesTiledBrushImage() && button == 0 && state == 0)
        if (KVX_BrushTileManager* tiles = GeometryTiles()) {
            tiles->CustomMapping = 1;
            WEMSystem().ShowToolText("%s", "Start using custom mapping");
        }
    return true;
}

bool KVX_GeometryBrush::AcceptsViewport(const KVX_Viewport* viewport) const
{
    KVX_WorkerManager* managers = GetManagers();
    const KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    return viewport && views && viewport->ViewportIndex == views->GetCurrentViewportIndex();
}

bool KVX_GeometryBrush::UsesTiledBrushImage() const
{
    const KVX_BrushTileManager* tiles = GeometryTiles();
    return tiles && tiles->TileBrushTexture;
}

void KVX_GeometryBrush::BuildCustomMapping(const KVX_Viewport& viewport, float minX, float minY, float maxX, float maxY,
                                           TWEMMatrix4& out)
{
    // A click without a drag, or a fill that marked nothing, spans no width: a scale of
    // 2 / 0 would send every point to infinity. The side keeps its direction (a shape
    // dragged leftwards maps its image mirrored).
    const auto widen = [](float& low, float& high, int32_t pixels) {
        const float pixel = 2.0f / float(std::max(pixels, 1));
        if (std::fabs(high - low) >= pixel) return;
        // Equal ends take the positive half, so a plain click gives an unmirrored image. At 800
        // pixels wide a pixel is 0.0025, and a click at 0.5 spans 0.49875 to 0.50125.
        const float half = high < low ? -0.5f * pixel : 0.5f * pixel;
        const float middle = (low + high) * 0.5f;
        low = middle - half;
        high = middle + half;
    };
    widen(minX, maxX, viewport.Width);
    widen(minY, maxY, viewport.Height);
    const float cx = (minX + maxX) * 0.5f, cy = (minY + maxY) * 0.5f;
    const float sx = 2.0f / (maxX - minX), sy = 2.0f / (maxY - minY);
    TWEMMatrix4 scale, move, bias;
    scale.SetScale(sx, sy, 1.0f);
    // The move follows the scale, so the centre is given in scaled units. For -0.5 to 0.3 the
    // centre is -0.1 and the scale 2.5: the ends become -1.25 + 0.25 = -1 and 0.75 + 0.25 = 1,
    // which the bias takes to 0 and 1.
    move.SetTranslation(-cx * sx, -cy * sy, 0.0f);
    MakeUnitBiasMatrix(bias);
    viewport.ModelViewProjection.Multiply(out, scale);
    out.Multiply(out, move);
    out.Multiply(out, bias);
}

void KVX_GeometryBrush::ApplyStroke(KVX_Mesh* mesh, KVX_Viewport* viewport)
{
    KVX_BrushTileManager* tiles = GeometryTiles();
    if (viewport && tiles && !UsesTiledBrushImage() && tiles->CustomMapping) {
        float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
        GetShapeBounds(minX, minY, maxX, maxY, LastPoint.x, LastPoint.y);
        BuildCustomMapping(*viewport, minX, minY, maxX, maxY, tiles->CustomMappingMatrix);
        tiles->AspectScaleX = tiles->AspectScaleY = 1.0f;
        WEMSystem().ShowToolText("%s", "Setup custom mapping");
    }
    KVX_TouchupBrush::ApplyStroke(mesh, viewport);
}

void KVX_GeometryBrush::GetShapeBounds(float& minX, float& minY, float& maxX, float& maxY, float x, float y)
{
    // Sorting the ends makes a drag in either direction give the same rectangle.
    minX = std::min(StrokeStart.x, x);
    minY = std::min(StrokeStart.y, y);
    maxX = std::max(StrokeStart.x, x);
    maxY = std::max(StrokeStart.y, y);
}

void KVX_GeometryBrush::GetPointBounds(float& minX, float& minY, float& maxX, float& maxY, float x, float y)
{
    // The qualified name bypasses virtual dispatch. KVX_ConnectedLineBrush::GetShapeBounds calls
    // this method, so a virtual call here would recurse without end.
    KVX_GeometryBrush::GetShapeBounds(minX, minY, maxX, maxY, x, y);
    for (const auto& point : Points) {
        minX = std::min(minX, point->X);
        minY = std::min(minY, point->Y);
        maxX = std::max(maxX, point->X);
        maxY = std::max(maxY, point->Y);
    }
}
