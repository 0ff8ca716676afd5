// The capture of a touch-up stroke, from the press in a viewport to the hand-over to the
// stroke's application: the refusals, the set-up at the press, the pointer's path from
// motion events and the pointer sampler, the points handed to the overlay painter, the two
// dab callbacks the painter runs, the release and Enter, and the feedback drawn while the
// stroke is held.
//
// Map of this file:
//   process state     the stroke's map sources, the shared values
//   helpers           managers, refusals, the brush radius
//   press and release  OnMouse, AbandonStroke
//   motion            OnMotion
//   keys              OnKeyboard
//   overlay points    FeedOverlay, QueueOverlayPoint, AddOverlaySample
//   dab callbacks     GetOverlayDabCallback, SampleBilinearRGBA, SmudgeDab, TextureDab
//   drawing           DrawOverlay, DrawOverlayMask, DrawOverView, DrawReferenceCross
#include "brushes/touchup/KVX_TouchupBrush.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/KVX_MousePointWorkhorse.h"
#include "brushes/touchup/KVX_TouchupCapture.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/EventQueue.h"
#include "foundation/HLSColour.h"
#include "foundation/LatencyTrace.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "platform/Thread.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

// ==== process state ====

namespace {

// Ids rather than pointers, so a source that goes away during a stroke is looked up and skipped
// instead of dereferenced. CollectStrokeMapSources refills the list at an accepted press, and it
// keeps its contents after the release until the next one. Maps sharing a source put the same id
// in more than once, which only restarts the same stopwatch again.
std::vector<uint32_t> StrokeMapSourceIDs;

constexpr int TextureChannelTextID = 1075;
constexpr int PaintChannelTextID = 464;
constexpr int MirrorSymmetryTextID = 284;
constexpr int PressEnterTextID = 1155;
constexpr int SmudgeSpacingTextID = 1617;
constexpr int32_t RebuildToolWindowEventID = 1008;
constexpr int32_t TextureChannelDisplayMode = 3;
constexpr int32_t BrushTileSpecialView = 2;
constexpr int32_t ResolutionSpecialView = 4;
// Compared with a strict greater-than, so a spacing of 0.05 stays just below the hint.
constexpr float SmudgeHintSpacing = 0.051f;
constexpr float PaintingStrength = 0.005f;
constexpr int32_t EnterKey = '\r';

// ==== helpers ====

KVX_ToolManager* CaptureTools()
{
    // Folds the missing worker manager and the missing tool manager into one null, so callers test
    // a single pointer. The two helpers below do the same for shapes and tiles.
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ToolManager : nullptr;
}

KVX_BrushShapeManager* CaptureShapes()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->BrushShapeManager : nullptr;
}

KVX_BrushTileManager* CaptureTiles()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->BrushTileManager : nullptr;
}

const KVX_MapLayer* CurrentPaintLayer()
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_MapManager* maps = managers ? managers->MapManager : nullptr;
    return maps ? TWEMMaterialMapSource::GetCurrentLayer(maps->GetLayerStack()) : nullptr;
}

// The layer refusal shared by the press, the drag and the release; warns when asked.
bool LayerRefuses(bool warn)
{
    const KVX_MapLayer* layer = CurrentPaintLayer();
    // Without a current layer nothing is refused here; the later checks of the press still apply.
    if (!layer) return false;
    // A layer both locked and hidden is reported as locked.
    if (layer->IsLocked()) {
        if (warn) WEMSystem().ShowWarningIfNew("The image map layer '%s' is locked", layer->GetName());
        return true;
    }
    if (layer->IsHidden()) {
        if (warn) WEMSystem().ShowWarningIfNew("The image map layer '%s' is hidden", layer->GetName());
        return true;
    }
    return false;
}

bool AnyPaintChannel(const KVX_ToolManager& tools)
{
    return tools.PaintChannelCurrent || tools.PaintChannelColor || tools.PaintChannelBump ||
           tools.PaintChannelTransparency || tools.PaintChannelDisplacement || tools.PaintChannelAmbient ||
           tools.PaintChannelSpecular || tools.PaintChannelSpare;
}

void CollectStrokeMapSources(KVX_Viewport* viewport)
{
    // Cleared before the manager checks, so an early return leaves an empty list and not the
    // previous stroke's ids.
    StrokeMapSourceIDs.clear();
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->MapManager || !managers->ObjectManager) return;
    // Runs before the walk below, so the material maps are read in the state this call leaves them
    // in.
    managers->MapManager->PreparePaintTargets(viewport);
    std::deque<KVX_Object*> all;
    for (KVX_Object* object : managers->ObjectManager->GetObjects(all, 0)) {
        if (!object || !object->Mesh) continue;
        // Maps without polygons or without a source are left out, as there is nothing of theirs to
        // keep watch over.
        for (const TWEMMaterialMap* map : object->Mesh->GetMaterialMaps())
            if (map && !map->Polygons.empty() && map->GetSource()) StrokeMapSourceIDs.push_back(map->MapSourceID);
    }
}

// A source deleted since the press is no longer listed by its id.
void RestartStrokeMapSourceWatches()
{
    for (const uint32_t id : StrokeMapSourceIDs)
        if (TWEMMaterialMapSource* source = GetMapSourceByID(id)) source->AccessStopwatch.Start();
}

} // namespace

const std::vector<uint32_t>& GetStrokeMapSourceIDs()
{
    return StrokeMapSourceIDs;
}

void KVX_TouchupBrush::UpdateBrushRadius(KVX_Viewport* viewport)
{
    // With a size of 0.1, a tip aspect of 2 and a viewport aspect of 1.5, the radius is 0.1 across
    // and 0.1 / 3 = 0.033 down. The floor of 0.001 and the fallback to 1 keep the division away
    // from zero when the tip or the viewport has no usable aspect.
    const KVX_BrushTileManager* tiles = CaptureTiles();
    const float imageAspect = tiles ? std::max(tiles->GetTipAspect(), 0.001f) : 1.0f;
    const float viewAspect = viewport && viewport->Aspect > 1e-30f ? viewport->Aspect : 1.0f;
    BrushRadiusX = GetSize();
    BrushRadiusY = GetSize() / (imageAspect * viewAspect);
}

void KVX_TouchupBrush::GrowStrokeBounds(float x, float y)
{
    // Relies on the inverted box that OnMouse sets at the press (minimum 2, maximum -2): the first
    // point in the view then becomes both corners, and later points only widen the box.
    StrokeBoundsMin = {std::min(StrokeBoundsMin.x, x), std::min(StrokeBoundsMin.y, y)};
    StrokeBoundsMax = {std::max(StrokeBoundsMax.x, x), std::max(StrokeBoundsMax.y, y)};
}

// ==== press and release ====

void KVX_TouchupBrush::AbandonStroke()
{
    // The sampler and the painter are stopped before the points are dropped, so neither is still
    // at work on the stroke while its state is taken down.
    if (KVX_MousePointWorkhorse* sampler = KVX_MousePointWorkhorse::Existing()) sampler->StopSampling();
    if (UsesOverlayPainter() && OverlayPainter) OverlayPainter->Stop();
    // Read before the flag is cleared, because it decides below whether AfterPaint runs; a call
    // with no stroke open must not close a paint bracket.
    const bool open = StrokeOpen != 0;
    StrokeOpen = 0;
    StrokeStarted = 0;
    ClearBrushPoints();
    ClearToolButtonHeld();
    if (KVX_ToolManager* tools = CaptureTools()) {
        tools->SetToolKeyCapture(0);
        if (open) tools->AfterPaint();
    }
}

// A press passes the refusals, resets the per-stroke state, then sets up sampler, mask, source
// image and painter in that order and marks the stroke open. A release passes the same refusals,
// adds its end point and hands over to FinishStroke. The result is true only when the event was
// taken as part of a stroke.
bool KVX_TouchupBrush::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y)
{
    KVX_ToolManager* tools = CaptureTools();
    // While the brush is being adjusted the event goes straight to KVX_Tool, past KVX_Brush, so no
    // point is recorded and no stroke opens.
    if (tools && tools->GetBrushAdjustmentMode() != 0) {
        KVX_Tool::OnMouse(mesh, viewport, button, state, x, y);
        return false;
    }
    const bool press = state == 0, release = state == 1;
    // Every release ends the sampling, whatever refuses it below.
    if (release && UsesPointerSampler)
        if (KVX_MousePointWorkhorse* sampler = KVX_MousePointWorkhorse::Existing()) sampler->StopSampling();
    // A press that finds a stroke open lost its release: that stroke ends, unpainted.
    if (press && StrokeOpen && DeferredApply == 0) AbandonStroke();
    // A refused release still ends the stroke it belongs to.
    const auto refuse = [&] {
        // Only a release has something to undo here. A refused press returns before the stroke's
        // set-up has begun, so it has no stroke of its own to close.
        if (release && StrokeOpen) AbandonStroke();
        return false;
    };
    // Checked on the release as well: a layer locked or hidden while the button was down ends the
    // stroke without painting it.
    if (LayerRefuses(true)) return refuse();
    if (!viewport) return refuse();

    KVX_WorkerManager* managers = GetManagers();
    KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    if (press) {
        const int32_t mode = GetBlendMode();
        // Rebuilt at each press in these three modes, so a cutoff changed since the last stroke
        // takes effect.
        if (mode == 7 || mode == 12 || mode == 14) BuildThresholdRamp(LowSaturationCutoff);
        if (views) {
            const int32_t special = views->GetSpecialViewMode();
            // Views 2 and 4 are left for the normal one at a press. The quick render view, 3, is
            // kept, and DrawOverlay shows the mask there instead of the preview.
            if (special == BrushTileSpecialView || special == ResolutionSpecialView) views->SetSpecialViewMode(0);
            for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
                KVX_Viewport* v = views->GetViewport(i);
                // Outstanding redraws are done now, ahead of PrepareSourceImage further down,
                // which in some modes takes its colours from the view.
                if (v && v->Shown && (v->PendingRedraw != 0 || v->GetDisplaySettings().LiveRefresh))
                    views->DrawViewport(v);
            }
        }
    }
    // The display mode can change during a stroke. The release then ends the stroke through
    // refuse, while the warning is kept for the press.
    if (viewport->DisplayMode != TextureChannelDisplayMode) {
        if (press) WEMSystem().ShowWarningIfNew("%s", UIText(TextureChannelTextID));
        return refuse();
    }
    // From here on tools is not null, which the unguarded uses below depend on.
    if (!tools || !AnyPaintChannel(*tools)) {
        PostEventID(RebuildToolWindowEventID);
        WEMSystem().ShowWarningIfNew("%s", UIText(PaintChannelTextID));
        return refuse();
    }
    // A release whose press was refused, or whose stroke was already abandoned, has nothing to
    // finish.
    if (release && !StrokeOpen) return false;
    if (press) {
        // Reports only: the press goes on whatever is found under the pointer.
        if (managers && managers->ObjectManager)
            managers->ObjectManager->ReportPaintProblemAt(viewport, x, y, true, false, true);
        const bool symmetry =
            managers && managers->SymmetryManager && managers->SymmetryManager->IsSymmetryActive(mesh);
        // A warning, not a refusal. It needs a mirror axis switched on, a brush flagged
        // SymmetryAware and symmetry active on this mesh, all three together.
        if ((tools->GetMirrorX() || tools->GetMirrorY()) && (BehaviourFlags & SymmetryAware) && symmetry)
            WEMSystem().ShowWarningIfNew("%s", UIText(MirrorSymmetryTextID));
        tools->SetToolKeyCapture(1);
        // These resets make the first drawing of the stroke copy and build everything: 0 asks
        // RefreshOverlayCopy for a whole copy, 3 sets the first-build bits of both images, and the
        // row range is opened to the full height. Without them the rows of the previous stroke
        // would remain in the preview.
        MaskPreviewFresh = 0;
        WholePreviewBuilds = 3;
        PreviewRowTop = 0;
        PreviewRowBottom = INT32_MAX;
        PaintedPointCount = 0;
        StrokeStopwatch.Start();
    }

    if (!KVX_Brush::OnMouse(mesh, viewport, button, state, x, y)) return false;
    // A deferred stroke stays held after the button is up; OnKeyboard clears this again once Enter
    // has been handled.
    if (DeferredApply == 1) SetToolButtonHeld();
    CurrentPointer = {x, y};
    // Must be set before the painter is fed below, since QueueOverlayPoint takes its position from
    // LastPoint and not from its arguments.
    LastPoint = {x, y};
    UpdateBrushRadius(viewport);
    if (press) {
        // A brush with ClearPointsAtPress off keeps the points of earlier presses and so collects
        // one path over several clicks. The bounds below restart either way.
        if (ClearPointsAtPress) ClearBrushPoints();
        // An inverted box outside the view's -1 to 1 range, so that GrowStrokeBounds takes the
        // first point for both corners.
        StrokeBoundsMin = {2.0f, 2.0f};
        StrokeBoundsMax = {-2.0f, -2.0f};
    }
    GrowStrokeBounds(x, y);
    // A deferred stroke gains a point at each press only; its release would add the same click a
    // second time.
    if (!(release && DeferredApply == 1)) AppendPoint(x, y);
    if (release) {
        // The flags are down before FinishStroke runs, so the stroke no longer counts as open
        // while it is applied. With DeferredApply 1 they stay up, and Enter lowers them.
        if (DeferredApply == 0) {
            StrokeOpen = 0;
            StrokeStarted = 0;
            FinishStroke(mesh, viewport);
        }
        return true;
    }

    // The viewport's origin goes along with the start; OnMotion later converts the sampled screen
    // positions through the viewport.
    if (UsesPointerSampler) KVX_MousePointWorkhorse::Get().StartSampling(viewport->X, viewport->Y);
    if (KVX_BrushShapeManager* shapes = CaptureShapes()) {
        int32_t w = 0, h = 0;
        GetRenderSize(viewport, &w, &h);
        // The mask takes the render size, with negative sizes raised to 0, and is then zeroed so
        // that no coverage of the previous stroke is applied with this one.
        shapes->StrokeMask.SetSize(std::max(w, 0), std::max(h, 0), 1);
        shapes->StrokeMask.Fill(0);
        // The tip is sampled again only when it is out of date, for instance after a change the
        // shape manager has noticed.
        if (!shapes->IsShapeCurrent()) shapes->SampleShape(viewport, GetSize(), GetHardness());
    }
    // Comes before the painter's start, because the dab callbacks work on the painter's copy of
    // the touch-up image prepared here.
    if (PreparesViewAtPress()) PrepareSourceImage(mesh, viewport);
    if (UsesOverlayPainter() && OverlayPainter) {
        OverlayPainter->Start(*this);
        // The stroke starts where the button went down: the window may hand over the first
        // drag motion far from it (one per repaint), and the painter joins its points.
        if (FeedsOverlayOnMotion() && !ShapeMaskStroke) QueueOverlayPoint(viewport, true);
    }
    CollectStrokeMapSources(viewport);
    RestartStrokeMapSourceWatches();
    // Raised only after the set-up, since OnMotion accepts drags as soon as it is set.
    StrokeOpen = 1;
    StrokeStarted = 1;
    // No dab of this stroke has been copied yet; DrawOverlay raises the -1 to 0 before using it as
    // a start index.
    PreviewIndex = -1;

    if (DeferredApply == 1) {
        // Shown for the first point alone, so further clicks of a collected path do not repeat the
        // hint.
        if (Points.size() == 1) WEMSystem().ShowStatus("%s", UIText(PressEnterTextID));
        return true;
    }
    // Opens the paint bracket of an immediate stroke. The deferred case returned above without it,
    // as OnKeyboard opens its own bracket at Enter.
    tools->BeforePaint(GetName());
    return true;
}

// ==== motion ====

bool KVX_TouchupBrush::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_ToolManager* tools = CaptureTools();
    if (tools && tools->GetBrushAdjustmentMode() != 0) {
        KVX_Tool::OnMotion(mesh, viewport, x, y);
        return false;
    }
    // Silent, unlike the press and the release: a drag delivers many events for the same refusal.
    if (LayerRefuses(false)) return false;
    if (!viewport || viewport->DisplayMode != TextureChannelDisplayMode || !StrokeOpen) return false;
    KVX_Brush::OnMotion(mesh, viewport, x, y);
    // Each accepted motion restarts the stopwatches, so during a long drag they measure from the
    // latest motion and not from the press.
    RestartStrokeMapSourceWatches();
    // Positions gathered between two motion events are drained here and turned from screen pixels
    // into view coordinates, which gives a fast drag more points than the window's events alone.
    if (UsesPointerSampler)
        if (KVX_MousePointWorkhorse* sampler = KVX_MousePointWorkhorse::Existing())
            for (const KVX_MousePoint& sample : sampler->Drain())
                AppendPoint(viewport->ScreenToNDCX(float(sample.x)), viewport->ScreenToNDCY(float(sample.y)));
    UpdateBrushRadius(viewport);
    if (!ShapeMaskStroke) GrowStrokeBounds(x, y);
    CurrentPointer = {x, y};
    // Shown once, then held back by SmudgeSpacingHintShown until the brush is activated again.
    if (GetBlendMode() == BlendSmudge && GetSpacing() > SmudgeHintSpacing && !SmudgeSpacingHintShown) {
        SmudgeSpacingHintShown = 1;
        WEMSystem().ShowStatus("%s", UIText(SmudgeSpacingTextID));
    }
    if (FeedsOverlayOnMotion()) {
        FeedOverlay(viewport, true);
        // The same index that QueueOverlayPoint gives the point, so the trace can match it with
        // the index reported after the copy.
        if (const LatencyTrace* trace = GetLatencyTrace(); trace && trace->PointQueued)
            trace->PointQueued(static_cast<int32_t>(Points.size()) - 1);
        // The next frame shows the point's dabs.
        RequestRedraw();
    }
    // Gives other threads, the painter among them, a chance to run before the next event is
    // handled.
    platform::YieldThread();
    return true;
}

// ==== keys ====

void KVX_TouchupBrush::OnKeyboard(KVX_Mesh* mesh, int32_t key)
{
    if (key != EnterKey || DeferredApply != 1) return;
    KVX_ToolManager* tools = CaptureTools();
    if (!tools) return;
    KVX_BrushTileManager* tiles = CaptureTiles();
    // Saved and put back around BeforePaint, so the stroke is applied with the mapping in force
    // when Enter was pressed, whatever BeforePaint does to it.
    const unsigned char customMapping = tiles ? tiles->CustomMapping : 0;
    tools->BeforePaint(GetName());
    if (tiles) tiles->CustomMapping = customMapping;
    StrokeOpen = 0;
    StrokeStarted = 0;
    // Nothing was clicked: FinishStroke is not called, so the painter is stopped and the bracket
    // opened above is closed right here.
    if (Points.empty()) {
        if (UsesOverlayPainter() && OverlayPainter) OverlayPainter->Stop();
        tools->AfterPaint();
    } else {
        KVX_WorkerManager* managers = GetManagers();
        // A key event brings no viewport, so the current one is used; it can be null and is passed
        // on as it is.
        KVX_Viewport* viewport =
            managers && managers->ViewportManager ? managers->ViewportManager->GetCurrentViewport() : nullptr;
        FinishStroke(mesh, viewport);
    }
    ClearToolButtonHeld();
}

// ==== overlay points ====

void KVX_TouchupBrush::FeedOverlay(KVX_Viewport* viewport, bool flag)
{
    // Overwrites the position OnMotion has just stored, so after a fed motion CurrentPointer reads
    // 0, 0.
    CurrentPointer = {0.0f, 0.0f};
    if (!ShapeMaskStroke) QueueOverlayPoint(viewport, flag);
}

// Both parameters are ignored here. The index is that of the newest entry in Points, so the point
// has to be appended first; with an empty list it would be -1.
void KVX_TouchupBrush::QueueOverlayPoint(KVX_Viewport*, bool)
{
    KVX_Brush_Point point;
    point.X = LastPoint.x;
    point.Y = LastPoint.y;
    point.Weight = PenPressure;
    point.Flag = 0;
    point.Index = static_cast<int32_t>(Points.size()) - 1;
    point.Done = 0;
    AddOverlaySample(point);
}

// A strength of 0.02 at a pressure of 0.2 gives 0.004 when pressure varies the strength: the point
// is not counted as painting, but it still goes to the painter. With the option off the same point
// counts.
void KVX_TouchupBrush::AddOverlaySample(const KVX_Brush_Point& point)
{
    const KVX_Application* app = GetApplication();
    const float strength = app && app->TabletPressureVariesStrength ? GetStrength() * point.Weight : GetStrength();
    if (strength > PaintingStrength) ++PaintedPointCount;
    if (OverlayPainter) OverlayPainter->AddPoint(point);
}

// ==== dab callbacks ====

OverlayDabCallback KVX_TouchupBrush::GetOverlayDabCallback() const
{
    // Smudge is tested first, so it keeps its own dab even with a brush texture loaded.
    if (GetBlendMode() == BlendSmudge) return &KVX_TouchupBrush::SmudgeDab;
    if (UsesTouchupImage()) return &KVX_TouchupBrush::TextureDab;
    return nullptr;
}

// Pixel centres lie at half units: x = 1.5 gives exactly pixel 1, while x = 2.0 gives equal parts
// of pixels 1 and 2. Positions outside the image take the nearest edge pixel, and an empty image
// gives four zeros. The result is truncated, not rounded.
void SampleBilinearRGBA(unsigned char* out, const unsigned char* pixels, int32_t width, int32_t height, float x,
                        float y)
{
    if (!pixels || width <= 0 || height <= 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    float fx = x - 0.5f, fy = y - 0.5f;
    // NaN falls to the first pixel.
    fx = fx > 0.0f ? std::min(fx, float(width - 1)) : 0.0f;
    fy = fy > 0.0f ? std::min(fy, float(height - 1)) : 0.0f;
    const int32_t x0 = static_cast<int32_t>(fx), y0 = static_cast<int32_t>(fy);
    // On the last column or row the neighbour is the pixel itself, so the reads stay inside the
    // image.
    const int32_t x1 = x0 + 1 < width ? x0 + 1 : x0, y1 = y0 + 1 < height ? y0 + 1 : y0;
    const float ax = fx - float(x0), ay = fy - float(y0);
    const size_t stride = size_t(width) * 4;
    const unsigned char* p00 = pixels + size_t(y0) * stride + size_t(x0) * 4;
    const unsigned char* p10 = pixels + size_t(y0) * stride + size_t(x1) * 4;
    const unsigned char* p01 = pixels + size_t(y1) * stride + size_t(x0) * 4;
    const unsigned char* p11 = pixels + size_t(y1) * stride + size_t(x1) * 4;
    for (int c = 0; c < 4; ++c) {
        const float top = float(p00[c]) + (float(p10[c]) - float(p00[c])) * ax;
        const float bottom = float(p01[c]) + (float(p11[c]) - float(p01[c])) * ax;
        out[c] = static_cast<unsigned char>(top + (bottom - top) * ay);
    }
}

namespace {

// x moves toward y by weight w / 255 through the blend table.
inline uint8_t MixByte(uint8_t x, uint8_t y, int32_t w)
{
    // The difference can be negative, down to -255 x 255, hence the offset into the table. Moving
    // 100 toward 200 with weight 128 adds about 50. The dabs check BlendTablesReady before they
    // get here.
    return static_cast<uint8_t>(x + Div255Table[(int32_t(y) - int32_t(x)) * w + Div255TableOffset]);
}

// The tip's place over an image of the alpha map's size, clipped; false when it covers
// nothing or the images do not fit what the callbacks assume.
struct DabPlace {
    // The tip's unclipped corner, negative when the tip hangs over the left or top edge; tip
    // pixels are addressed relative to it. R0 to R1 and C0 to C1 are the clipped image rows and
    // columns, with the ends excluded.
    int32_t Left = 0, Top = 0, TipW = 0, TipH = 0;
    int32_t R0 = 0, R1 = 0, C0 = 0, C1 = 0;
};

// On an 800 pixel wide map, a 32 pixel tip at x = 0 gets Left = 400 - 16 = 384 and columns 384 to
// 416. At x = -1 Left is -16 and only columns 0 to 16 remain.
bool PlaceDab(TOverlay_Workhorse& painter, TWEMImageMap& image, float x, float y, DabPlace& place)
{
    TWEMImageMap& alpha = painter.GetAlphaMap();
    TWEMImageMap& tip = painter.GetTipMask();
    place.TipW = tip.GetWidth();
    place.TipH = tip.GetHeight();
    const int32_t wv = alpha.GetWidth(), hv = alpha.GetHeight();
    if (place.TipW <= 0 || place.TipH <= 0 || wv <= 0 || hv <= 0 || !painter.GetWeights()) return false;
    if (image.GetBytesPerPixel() != 4 || image.GetWidth() <= 0 || image.GetHeight() <= 0 || !image.GetPixels())
        return false;
    place.Left = static_cast<int32_t>((x + 1.0f) * 0.5f * float(wv) - float(place.TipW / 2));
    place.Top = static_cast<int32_t>((y + 1.0f) * 0.5f * float(hv) - float(place.TipH / 2));
    place.R0 = std::max(place.Top, 0);
    // The position was scaled by the alpha map, but the clipping uses the image that is written,
    // so differing sizes cannot lead to writes past its end.
    place.R1 = std::min(place.Top + place.TipH, image.GetHeight());
    place.C0 = std::max(place.Left, 0);
    place.C1 = std::min(place.Left + place.TipW, image.GetWidth());
    return place.R0 < place.R1 && place.C0 < place.C1;
}

// The smudge's scratch: RGBA and the coverage byte per tip pixel; one for the process, as
// there is one painter thread.
std::vector<uint8_t>& SmudgeScratch()
{
    // Allocated once and never freed, so it is still valid if the painter thread runs while the
    // process shuts down.
    static auto* scratch = new std::vector<uint8_t>;
    return *scratch;
}

} // namespace

// Works in two passes: the first samples all source pixels into the scratch, the second mixes them
// in. In a single pass, pixels already smudged would be picked up again by their neighbours in the
// same dab.
void KVX_TouchupBrush::SmudgeDab(TOverlay_Workhorse& painter, float px, float py, float x, float y)
{
    TWEMImageMap& image = painter.GetTouchupImageCopy();
    DabPlace d;
    if (!BlendTablesReady() || !PlaceDab(painter, image, x, y, d)) return;
    const int32_t W = image.GetWidth(), H = image.GetHeight();
    unsigned char* pixels = image.GetPixels();
    const float* weights = painter.GetWeights();
    std::vector<uint8_t>& scratch = SmudgeScratch();
    scratch.resize(size_t(d.TipW) * size_t(d.TipH) * 5);
    // A step in view coordinates covers half the image size per unit, and the minus sign points
    // back to where the brush came from. With W = 800 and a step of 0.01 the offset is -4 + 0.5,
    // so column 100 samples at 96.5, the centre of column 96.
    const float ox = (x - px) * -0.5f * float(W) + 0.5f, oy = (y - py) * -0.5f * float(H) + 0.5f;
    for (int32_t r = d.R0; r < d.R1; ++r)
        for (int32_t c = d.C0; c < d.C1; ++c) {
            const size_t t = size_t(r - d.Top) * size_t(d.TipW) + size_t(c - d.Left);
            uint8_t* s = &scratch[t * 5];
            const uint8_t coverage = static_cast<uint8_t>(weights[t] * 255.0f);
            s[4] = coverage;
            // Skipped at zero coverage, which leaves old bytes in the scratch; the second pass
            // passes over those entries by the same coverage byte.
            if (coverage) SampleBilinearRGBA(s, pixels, W, H, float(c) + ox, float(r) + oy);
        }
    for (int32_t r = d.R0; r < d.R1; ++r)
        for (int32_t c = d.C0; c < d.C1; ++c) {
            const size_t t = size_t(r - d.Top) * size_t(d.TipW) + size_t(c - d.Left);
            const uint8_t* s = &scratch[t * 5];
            if (!s[4]) continue;
            unsigned char* p = pixels + (size_t(r) * size_t(W) + size_t(c)) * 4;
            // Alpha is smudged along with the colours, whereas TextureDab leaves it alone.
            for (int k = 0; k < 4; ++k) p[k] = MixByte(p[k], s[k], s[4]);
        }
}

// The previous position is not needed. The colours come from a separate image, so one pass is
// enough.
void KVX_TouchupBrush::TextureDab(TOverlay_Workhorse& painter, float, float, float x, float y)
{
    TWEMImageMap& image = painter.GetTouchupImageCopy();
    TWEMImageMap& colour = painter.GetBrushColourCopy();
    DabPlace d;
    if (!BlendTablesReady() || !PlaceDab(painter, image, x, y, d)) return;
    // The colour copy is read per tip pixel: it must be the tip's size, in RGBA.
    if (colour.GetWidth() != d.TipW || colour.GetHeight() != d.TipH || colour.GetBytesPerPixel() != 4 ||
        !colour.GetPixels())
        return;
    const int32_t W = image.GetWidth();
    unsigned char* pixels = image.GetPixels();
    const unsigned char* brush = colour.GetPixels();
    const float* weights = painter.GetWeights();
    for (int32_t r = d.R0; r < d.R1; ++r)
        for (int32_t c = d.C0; c < d.C1; ++c) {
            const size_t t = size_t(r - d.Top) * size_t(d.TipW) + size_t(c - d.Left);
            const unsigned char* b = brush + t * 4;
            // Brush alpha times tip weight: an alpha of 128 under a weight of 0.5 mixes with 64 of
            // 255.
            const uint8_t a = static_cast<uint8_t>(float(b[3]) * weights[t]);
            if (!a) continue;
            unsigned char* p = pixels + (size_t(r) * size_t(W) + size_t(c)) * 4;
            for (int k = 0; k < 3; ++k) p[k] = MixByte(p[k], b[k], a);
        }
}

// ==== drawing ====

void KVX_TouchupBrush::DrawOverlay(KVX_Mesh*, KVX_Viewport* viewport, float x, float y)
{
    KVX_ToolManager* tools = CaptureTools();
    if (tools && tools->GetBrushAdjustmentMode() != 0) {
        DrawBrushShape(viewport, x, y, nullptr);
        return;
    }
    const VirtualMemoryWriterPause pause(false);
    // Button 0 in state 0 means the stroke is held; anything else draws the cursor alone.
    if (!(ButtonState.Button == 0 && ButtonState.State == 0)) {
        DrawCursor(viewport, x, y);
        return;
    }
    KVX_WorkerManager* managers = GetManagers();
    const KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    if ((views && views->GetSpecialViewMode() == QuickRenderSpecialView) || ShowsMaskPreview()) {
        DrawOverlayMask(viewport, x, y);
        return;
    }
    DrawOverlayPreview(viewport, x, y);
    DrawCursor(viewport, x, y);
    // Starts at the last index known to be painted, so the path covers the points whose dabs the
    // overlay does not show yet.
    if (ShowsPathPreview()) DrawPathPreview(x, y, false, false, std::max(PreviewIndex, 0));
}

bool KVX_TouchupBrush::RefreshOverlayCopy(bool withTouchupImages)
{
    if (!UsesOverlayPainter() || !OverlayPainter) {
        // The mask comes from elsewhere: every row may hold some.
        MaskPreviewFresh = 1;
        PreviewRowTop = 0;
        PreviewRowBottom = INT32_MAX;
        return false;
    }
    KVX_BrushShapeManager* shapes = CaptureShapes();
    if (!shapes) return false;
    const bool touchup = withTouchupImages && UsesTouchupImage();
    // Rows a copy without the touch-up images left out: the next copy with them is whole.
    const bool whole = MaskPreviewFresh == 0 || (touchup && MaskPreviewFresh != 2);
    OverlayBand band;
    // Null images tell the painter to leave the touch-up copies out. The call also moves
    // PreviewIndex forward and fills the band with the stroke's rows.
    OverlayPainter->CopyOutBand(&shapes->StrokeMask, touchup ? &TouchupImage : nullptr,
                                touchup ? &TouchupAlphaMaskImage : nullptr, &PreviewIndex, whole, band);
    // Points the painter had not taken yet: the next frame shows their dabs.
    if (band.Pending) RequestRedraw();
    PreviewRowTop = band.StrokeTop;
    PreviewRowBottom = band.StrokeBottom;
    const KVX_ToolManager* tools = CaptureTools();
    if (tools && tools->GetMirrorY() && band.StrokeTop < band.StrokeBottom) {
        const int32_t h = shapes->StrokeMask.GetHeight();
        // The stamped rows and their mirror image are joined into one range: with 600 rows, a band
        // of 100 to 150 mirrors to 450 to 500, so 100 to 500 is drawn, the gap included.
        PreviewRowTop = std::min(band.StrokeTop, h - band.StrokeBottom);
        PreviewRowBottom = std::max(band.StrokeBottom, h - band.StrokeTop);
    }
    // Returns with MaskPreviewFresh untouched, so until a first dab arrives the next copy is still
    // a whole one.
    if (band.Empty()) return false;
    // Falling back from 2 to 1 matters: the touch-up images have now missed some rows, and the
    // next copy that includes them must be whole.
    MaskPreviewFresh = touchup ? 2 : 1;
    if (const LatencyTrace* trace = GetLatencyTrace(); trace && trace->Copied) trace->Copied(PreviewIndex);
    return true;
}

void KVX_TouchupBrush::DrawOverlayMask(KVX_Viewport* viewport, float x, float y)
{
    if (!viewport) return;
    RefreshOverlayCopy(false);
    KVX_BrushShapeManager* shapes = CaptureShapes();
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    const int32_t W = viewport->Width, H = viewport->Height;
    if (shapes && list &&
        BuildMaskColours(shapes->StrokeMask, W, H, MaskImage, PreviewRowTop, PreviewRowBottom,
                         WholePreviewBuilds & 1)) {
        // Cleared only after a successful build, so a failed one leaves the next still building
        // the whole image. The bit for PreviewImage is not touched.
        WholePreviewBuilds &= ~1;
        DrawOverView(*list, MaskImage, PreviewRowTop, PreviewRowBottom);
    }
    DrawCursor(viewport, x, y);
}

void DrawOverView(KVX_ToolDrawList& list, TWEMImageMap& image, int32_t top, int32_t bottom)
{
    const int32_t h = image.GetHeight();
    // The clamp also turns the open range, 0 to INT32_MAX, into the image's full height.
    top = std::clamp(top, 0, h);
    bottom = std::clamp(bottom, top, h);
    if (top >= bottom) return;
    // Both matrices are replaced without being saved, and ModelView stays selected afterwards; a
    // caller that needs its own matrices has to restore them.
    list.MatrixMode(KVX_DrawMatrix::Projection);
    list.LoadIdentity();
    list.MatrixMode(KVX_DrawMatrix::ModelView);
    list.LoadIdentity();
    // Row 0 is at the bottom of the view: with 600 rows and top = 150 the drawing starts at -0.5.
    list.RasterPos(-1.0f, -1.0f + 2.0f * float(top) / float(h));
    // Alpha 0 where nothing was computed: the view shows through there.
    list.Blend(true);
    if (top == 0 && bottom == h) list.DrawPixels(&image);
    else list.DrawPixels(&image, top, bottom - top);
    list.Blend(false);
}

// Returns false without touching the output when mask and view do not match. With whole off, only
// the rows from top up to bottom are rewritten and the others keep what an earlier whole build put
// there.
bool BuildMaskColours(TWEMImageMap& mask, int32_t width, int32_t height, TWEMImageMap& out, int32_t top, int32_t bottom,
                      bool whole)
{
    // Both sides must match: the mask is read at the viewport's pixels.
    if (mask.GetWidth() != width || mask.GetHeight() != height || mask.GetBytesPerPixel() != 1 || width <= 0 ||
        height <= 0)
        return false;
    const unsigned char* a = mask.GetPixels();
    if (!a) return false;
    static uint8_t ramp[256], colours[256][3];
    static bool built = false;
    if (!built) {
        for (int i = 0; i < 256; ++i) {
            // Opacity climbs to 255 at coverage 127 and then falls to 63 at 255, so heavily
            // painted areas let more of the view show through. Coverage 64 gives 128.
            const int e = i < 127 ? int(float(i) / 127.0f * 255.0f) : int(255.0f - float(i - 127) * 1.5f);
            ramp[i] = static_cast<uint8_t>(std::clamp(e, 0, 255));
            float r = 0, g = 0, b = 0;
            WeightToHeatColor(float(i) / 255.0f, r, g, b);
            colours[i][0] = static_cast<uint8_t>(std::clamp(int(r * 255.0f), 0, 255));
            colours[i][1] = static_cast<uint8_t>(std::clamp(int(g * 255.0f), 0, 255));
            colours[i][2] = static_cast<uint8_t>(std::clamp(int(b * 255.0f), 0, 255));
        }
        built = true;
    }
    // Tested before SetSize below, since afterwards a changed size could no longer be noticed. A
    // new size or format forces a whole build, as there are no earlier rows to keep.
    whole = whole || out.GetWidth() != width || out.GetHeight() != height || out.GetBytesPerPixel() != 4;
    out.SetSize(width, height, 4);
    const int32_t r0 = whole ? 0 : std::clamp(top, 0, height), r1 = whole ? height : std::clamp(bottom, r0, height);
    unsigned char* p = out.GetPixels() + size_t(r0) * size_t(width) * 4;
    a += size_t(r0) * size_t(width);
    const size_t n = size_t(width) * size_t(r1 - r0);
    for (size_t i = 0; i < n; ++i, p += 4) {
        // The ramped value serves both as the alpha and as the index into the colours, so the
        // colour follows the opacity and not the raw coverage.
        const uint8_t e = ramp[a[i]];
        if (!e) {
            p[0] = p[1] = p[2] = p[3] = 0;
            continue;
        }
        p[0] = colours[e][0];
        p[1] = colours[e][1];
        p[2] = colours[e][2];
        p[3] = e;
    }
    out.MarkChanged();
    return true;
}

// Drawn twice, a black cross three units wide and then a white one of width 1 over it, so it
// stands out on light and dark views alike. The vertical arm is divided by the viewport's aspect,
// as the brush radius is: an aspect of 0.5 turns 0.05 into 0.1.
void DrawReferenceCross(KVX_Viewport* viewport, float x, float y, bool translucent)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    if (!list || !viewport) return;
    const float aspect = viewport->Aspect > 1e-30f ? viewport->Aspect : 1.0f;
    list->MatrixMode(KVX_DrawMatrix::Projection);
    // Unlike DrawOverView, this saves both matrices and restores them at the end, so it can be
    // called in the middle of other drawing.
    list->PushMatrix();
    list->LoadIdentity();
    list->MatrixMode(KVX_DrawMatrix::ModelView);
    list->PushMatrix();
    list->LoadIdentity();
    const float alpha = translucent ? 0.5f : 1.0f;
    if (translucent) list->Blend(true);
    for (int pass = 0; pass < 2; ++pass) {
        const float c = pass == 0 ? 0.0f : 1.0f;
        list->LineWidth(pass == 0 ? 3.0f : 1.0f);
        list->Colour(c, c, c, alpha);
        list->Begin(KVX_DrawPrimitive::Lines);
        list->Vertex(x, y - 0.05f / aspect);
        list->Vertex(x, y + 0.05f / aspect);
        list->Vertex(x - 0.05f, y);
        list->Vertex(x + 0.05f, y);
        list->End();
    }
    list->LineWidth(1.0f);
    if (translucent) list->Blend(false);
    // ModelView is still the selected matrix here, so it is popped first and Projection after it;
    // the last call leaves ModelView selected.
    list->PopMatrix();
    list->MatrixMode(KVX_DrawMatrix::Projection);
    list->PopMatrix();
    list->MatrixMode(KVX_DrawMatrix::ModelView);
}
