#pragma once
// The base of every blend-mode paint brush: the 44 blend-mode numbers with their names,
// kernels and paint colours, the dispatch of one triangle to the kernel of the mode in
// force, the brush image a mode reads, and the application of a released stroke to the
// layer images of the maps under it, on worker threads, with undo.
//
// Map of this file:
//   blend modes                the table the dispatch, names and tests walk
//   overrides                  of KVX_Tool and the paint brush base
//   own slots, in slot order   the touch-up brush's virtual operations
//   non-virtual                the Type list's answers
//   stroke capture             (KVX_TouchupCapture.cpp)
//   source images and preview  (KVX_TouchupSource.cpp, KVX_TouchupPreview.cpp)
//   stroke application         (KVX_TouchupStroke.cpp)
//   kernels                    (kernels/)
//   fields
#include "brushes/KVX_PaintBrush_BaseV3.h"
#include "brushes/TOverlay_Workhorse.h"
#include "foundation/TWEMStopwatch.h"
#include "materials/TWEMImageMap.h"
#include "scene/KVX_TextureBrushImage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVX_Renderer4;
class KVX_RowLockArray;
class KVX_TouchupWindowMeans;
class KVX_TouchupWindowSums;
class KVX_Undo_Node_Paint;
class TWEMMaterialMap;
class TWEMMaterialMapSource;
class WEMEvent;
struct KVX_TouchupJob;
template <class T>
class TWEMOctreeNode;

// ==== blend modes ====

class KVX_TouchupBrush;
using KVX_TouchupKernel = bool (KVX_TouchupBrush::*)(KVX_RasterSetup&);

// One row of the mode table. A mode without a kernel, or whose kernel is not built
// (KernelBuilt 0), paints nothing and the stroke says so once.
struct KVX_BlendModeEntry {
    int32_t Mode = 0;
    const char* Name = nullptr; // "ERROR" for a number no brush lists
    int32_t NameTextID = 0;     // 0: Name is the text
    int32_t HelpTextID = 0;     // 0 with HelpIsName: the name again; 0 without: empty
    bool HelpIsName = false;
    KVX_TouchupKernel Kernel = nullptr;
    bool KernelBuilt = false;
    int32_t KernelGroup = 0; // the kernel group (1..6) or 0 for the Replace kernel and none
};

constexpr int32_t BlendModeCount = 44;
// Every mode 0..43 in order; null outside the range.
const KVX_BlendModeEntry* FindBlendMode(int32_t mode);
// The entry names a kernel that is built: the dispatch paints with it, else the stroke warns.
bool BlendModePaints(const KVX_BlendModeEntry* entry);

class KVX_TouchupBrush : public KVX_PaintBrush_BaseV3 {
public:
    // The viewport manager's special view mode of the quick render view.
    static constexpr int32_t QuickRenderSpecialView = 3;

    KVX_TouchupBrush();
    ~KVX_TouchupBrush() override;

    // ==== overrides ====
    // The base options, then "Type" after the Direction group and "Spacing" and "Density"
    // at the end, also when the list is rebuilt with the old options kept.
    void CreateParameters() override;
    // False in Blur and Smudge: they take their colours from the view.
    bool IsPaintingEnabled() const override;
    // The base, then AlphaMaskBrushImage emptied.
    void BeginStroke() override;
    // The base, then the Smudge hint re-armed.
    void Activate() override;
    void Deactivate() override {}
    // Paint colour per mode: the secondary colour in mode 43; alpha from Strength, or 1,
    // or the Blur and Emboss ramps; white for the lightness modes.
    void GetPaintColour(float out[4]) const override;
    // The kernel of the mode in force; false where BlendModePaints is not (a mode without
    // one, a number outside 0..43, a kernel not built).
    bool RasterizeTriangle(KVX_RasterSetup& setup) override;
    // The image the kernels read as brush image, per mode; null when the mode reads none.
    TWEMImageMap* GetBrushImage() override;

    // ==== own slots, in slot order ====
    virtual bool ShowsReferenceMark() const { return false; }
    // Modes that read the viewport's render: 2, 3, 28, 39, 40.
    virtual bool NeedsViewportRender() const;
    // The touch-up render state's completion callback is never installed here.
    virtual void InstallRenderCallback() {}
    virtual void GetRenderSize(KVX_Viewport* viewport, int32_t* width, int32_t* height) const;
    // A brush texture is loaded and "TileBrushTexture" is off.
    virtual bool UsesTouchupImage() const;
    virtual bool HasBrushTexture() const;
    // Only at full Density (0.9999 and above), never in Smudge: UsesTouchupImage.
    virtual bool NeedsTexturePass() const;
    virtual bool UsesOverlayPainter() const { return true; }
    virtual bool FeedsOverlayOnMotion() const { return true; }
    // A brush that paints nothing without the map's overdraw map (the seam bleed).
    virtual bool NeedsOverdrawMap() const { return false; }
    // The press's source image for the mode: TouchupImage from the view's render, the paint
    // colour or brush texture, the noise image; a fresh touch-up render where the mode
    // reads one (KVX_TouchupSource.cpp).
    virtual void PrepareSourceImage(KVX_Mesh* mesh, KVX_Viewport* viewport);
    // The tool's last pointer point with its pen pressure, to the overlay painter.
    virtual void QueueOverlayPoint(KVX_Viewport* viewport, bool flag);
    // Shape brushes fill the stroke mask here; the touch-up brush has no shape.
    virtual void ApplyShapeStroke(KVX_Mesh*, KVX_Viewport*) {}
    // The stroke into every painted map of the mesh (KVX_TouchupStroke.cpp).
    virtual void ApplyStroke(KVX_Mesh* mesh, KVX_Viewport* viewport);
    // The overlay as a coloured mask over the view, then the cursor (KVX_TouchupCapture.cpp).
    virtual void DrawOverlayMask(KVX_Viewport* viewport, float x, float y);
    // The brush outline at the pointer.
    virtual void DrawCursor(KVX_Viewport* viewport, float x, float y);
    // Ends the stroke and applies it; the paint bracket is closed on every way out
    // (KVX_TouchupStroke.cpp).
    virtual void FinishStroke(KVX_Mesh* mesh, KVX_Viewport* viewport);
    // Modes that tile a loaded brush texture while "TileBrushTexture" is on.
    virtual bool TilesBrushTexture() const;

    // ==== non-virtual ====
    // The "Type" choice list's requests (KVX_Parameter::Request*); false for an id that is
    // no option of a touch-up brush, an item outside the brush's list or another request.
    static bool GetBlendModeName(WEMEvent* event);
    // The name and help text of a mode as request 0 and 1 give them.
    static std::string GetBlendModeText(int32_t mode, bool help);

    // ==== stroke capture (KVX_TouchupCapture.cpp) ====
    // Press (state 0) and release (1): the refusals, the stroke's set-up, the sampler and
    // the painter, the paint bracket; a release ends the stroke (applied, or for a refused
    // one only stopped and closed).
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    // A drag point of the running stroke, with the sampler's points before it.
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // Enter applies a stroke of a brush with DeferredApply 1.
    void OnKeyboard(KVX_Mesh* mesh, int32_t key) override;
    // The cursor while no stroke is held; the preview or the mask drawing while one is.
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // The pointer pair cleared, then (unless a shape brush) QueueOverlayPoint.
    void FeedOverlay(KVX_Viewport* viewport, bool flag);
    // One point to the overlay painter; counted as carrying paint when its strength (times
    // its pressure under "TabletPressureVariesStrength") exceeds 0.005.
    void AddOverlaySample(const KVX_Brush_Point& point);
    // SmudgeDab in mode 3, TextureDab when UsesTouchupImage, else none.
    OverlayDabCallback GetOverlayDabCallback() const;
    // Painter thread, under the painter lock: the painter's touch-up copy smudged from
    // where the brush came from, or tinted with its brush colour copy, under the tip.
    // Nothing unless the copy has 4 bytes per pixel and the colour copy is tip-sized.
    void SmudgeDab(TOverlay_Workhorse& painter, float px, float py, float x, float y);
    void TextureDab(TOverlay_Workhorse& painter, float px, float py, float x, float y);
    // The stroke's sampler and painter stopped, its points dropped and the paint bracket
    // closed, painting nothing: a refused release, or a press finding a stroke open.
    void AbandonStroke();
    // Size across; Size over the brush image's and the viewport's aspect down.
    void UpdateBrushRadius(KVX_Viewport* viewport);
    void GrowStrokeBounds(float x, float y);
    // The painter's overlay into the stroke mask, whole for the first drawing of a stroke and
    // then the rows stamped since, once per frame that has new dabs; true when it copied.
    bool RefreshOverlayCopy(bool withTouchupImages);

    // ==== source images and preview (KVX_TouchupSource.cpp, KVX_TouchupPreview.cpp) ====
    // A fresh software render of the viewport into the touch-up render state, started on
    // the touch-up renderer's thread.
    void PrepareViewportRender(KVX_Viewport* viewport) override;
    // TouchupImage from the view's unlit render, background pixels filled from their
    // covered neighbours; BrushColourImage and AlphaMaskBrushImage at the tip's size.
    void BuildTouchupImageFromRender(KVX_Mesh* mesh, KVX_Viewport* viewport);
    // The touch-up render's RenderedPixels once its thread ended; null without a renderer.
    TWEMImageMap* GetRenderedPixels();
    static KVX_Renderer4* GetTouchupRenderer();
    // The noise image of mode 37 from a source of w x h pixels of bpp bytes.
    void BuildNoiseImage(const unsigned char* source, int32_t width, int32_t height, int32_t bytesPerPixel);
    // Where the noise image's own generator is seeded from; null: the program's shared one.
    using SeedSourceFn = uint32_t (*)();
    static void SetNoiseSeedSource(SeedSourceFn source);
    // TouchupImage at the viewport's size: the brush texture stretched over it, or the
    // paint colour.
    void BuildOverlayColourImage(KVX_Viewport* viewport);
    // The blend mode's effect on the covered, touched pixels of the view, drawn over it.
    void DrawOverlayPreview(KVX_Viewport* viewport, float x, float y);
    // The preview's colours into PreviewImage (RGBA, alpha 0 where nothing is drawn);
    // false when the overlay does not match the view or there is nothing to preview.
    // Unless whole, only the rows [top, bottom): the rest stays as a whole build left it.
    bool BuildPreviewColours(KVX_Viewport* viewport, int32_t top = 0, int32_t bottom = INT32_MAX, bool whole = true);

    // ==== stroke application (KVX_TouchupStroke.cpp) ====
    // Per mesh: the vertex weights, the undo node and the coverage buffer. True.
    bool PrepareStroke(KVX_Mesh* mesh, KVX_Viewport* viewport);
    // On the GUI thread, per map: row locks, tile grid, the paint inputs, the snapshots
    // and the coverage of the layer image. False, with a warning, when the image cannot
    // be painted as laid out (not RGB, not its map's size, too large to snapshot).
    bool ApplyPaint(KVX_Mesh* mesh, KVX_Viewport* viewport, TWEMMaterialMap* map, TWEMMaterialMapSource* image);
    // One polygon as a fan of triangles through RasterizeTriangle, within the job's rows.
    // True when it is to be marked as painted: a triangle painted, or the tip covers its
    // first corner.
    bool PaintPolygon(KVX_TouchupJob& job, int32_t polygon, bool seam, float a, float b);
    // A painted polygon's bookkeeping into the job: its tiles, the boxes, its marks.
    void MarkPaintedPolygon(KVX_TouchupJob& job, int32_t polygon);
    // ApplyPaint, the stroke's bands and the workers over them, the merge of their records
    // and the undo blocks; the first error of a worker is raised after the join and the
    // undo. Nothing without polygons under the stroke.
    void PaintMap(KVX_Mesh* mesh, KVX_Viewport* viewport, TWEMMaterialMap* map, TWEMMaterialMapSource* image);
    void MergeJobs(KVX_Mesh* mesh, TWEMMaterialMap* map, KVX_TouchupJob* jobs, int32_t count,
                   const std::vector<TWEMOctreeNode<int>*>& leaves);

    // ==== kernels (kernels/) ====
    // One per blend mode, each in the mode table; true when a processed texel had a
    // nonzero weight.
    bool RasterizeReplace(KVX_RasterSetup& setup);        // 0, 42
    bool RasterizeBlur(KVX_RasterSetup& setup);           // 2
    bool RasterizeColorize(KVX_RasterSetup& setup);       // 7
    bool RasterizeDodgeBurn(KVX_RasterSetup& setup);      // 24
    bool RasterizeContrastUpDown(KVX_RasterSetup& setup); // 25
    bool RasterizeDarken(KVX_RasterSetup& setup);         // 30
    bool RasterizeDarkenOnly(KVX_RasterSetup& setup);     // 31
    bool RasterizeBurn(KVX_RasterSetup& setup);           // 32
    bool RasterizeContrastDown(KVX_RasterSetup& setup);   // 33
    bool RasterizeDespeckle(KVX_RasterSetup& setup);      // 38
    bool RasterizeEdgeEnhance(KVX_RasterSetup& setup);    // 39
    bool RasterizeEmboss(KVX_RasterSetup& setup);         // 40
    // Kernels III.
    bool RasterizeSmudge(KVX_RasterSetup& setup);             // 3
    bool RasterizePixelBlur(KVX_RasterSetup& setup);          // 4
    bool RasterizeOverlay(KVX_RasterSetup& setup);            // 9
    bool RasterizeScreen(KVX_RasterSetup& setup);             // 10
    bool RasterizeRGBUpDown(KVX_RasterSetup& setup);          // 11
    bool RasterizeSaturationUpDown(KVX_RasterSetup& setup);   // 12
    bool RasterizeSaturationToTarget(KVX_RasterSetup& setup); // 14
    bool RasterizeRGBDown(KVX_RasterSetup& setup);            // 17
    bool RasterizeSaturationDown(KVX_RasterSetup& setup);     // 18
    bool RasterizeNeutralize(KVX_RasterSetup& setup);         // 28
    bool RasterizeShade(KVX_RasterSetup& setup);              // 35
    bool RasterizeNoise(KVX_RasterSetup& setup);              // 37

    bool RasterizeMultiply(KVX_RasterSetup& setup);              // 8
    bool RasterizeHueUpDown(KVX_RasterSetup& setup);             // 13
    bool RasterizeHueToTarget(KVX_RasterSetup& setup);           // 15
    bool RasterizeHueDown(KVX_RasterSetup& setup);               // 19
    bool RasterizeLightnessUpDown(KVX_RasterSetup& setup);       // 21
    bool RasterizeLightenDarkenOnly(KVX_RasterSetup& setup);     // 22
    bool RasterizeLightnessToTarget(KVX_RasterSetup& setup);     // 23
    bool RasterizeNaturalContrastUpDown(KVX_RasterSetup& setup); // 26
    bool RasterizeHighlightShade(KVX_RasterSetup& setup);        // 27
    bool RasterizeNaturalContrastDown(KVX_RasterSetup& setup);   // 34
    bool RasterizeErase(KVX_RasterSetup& setup);                 // 43
    // The window sums of a brush image (RGBA) for the window kernels, built once per apply
    // pass before the workers start; null pixels clear them.
    void PrepareBrushWindows(const uint8_t* pixels, int32_t width, int32_t height);
    // The sums when they were built from the record's brush image, else null.
    const KVX_TouchupWindowSums* BrushWindowsFor(const KVX_RasterSetup& setup) const;
    // Neutralize's window means of a brush image (RGBA) at radius r, found as the workers
    // ask for them during one apply pass; null pixels clear them.
    void PrepareWindowMeans(const uint8_t* pixels, int32_t width, int32_t height, int32_t r);
    // The means when they are of the record's brush image at radius r, else null.
    const KVX_TouchupWindowMeans* WindowMeansFor(const KVX_RasterSetup& setup, int32_t r) const;
    // The saturation weights of modes 12 and 14 from a Low Saturation Cutoff, filled before
    // the workers start and for each preview: the kernels and the preview read this table of
    // the stroke, which no compositing rebuilds meanwhile.
    void PrepareSaturationRamp(float cutoff);

    // ==== fields ====
    unsigned char TexturePass = 0;
    KVX_Undo_Node_Paint* UndoNode = nullptr; // the running stroke's, not owned
    // The preview's copy of the overlay this stroke: 0 none yet, 1 without the touch-up
    // images, 2 with them (the next copies take only the rows stamped since).
    unsigned char MaskPreviewFresh = 0;
    // The view's rows the stroke's overlay may cover (its stamped rows and their mirrors),
    // which alone the preview builds and draws; bit 1 (MaskImage) and 2 (PreviewImage):
    // the stroke's first build of that image, which clears the rest.
    int32_t PreviewRowTop = 0, PreviewRowBottom = INT32_MAX;
    unsigned char WholePreviewBuilds = 3;
    TWEMStopwatch StrokeStopwatch;
    // The painter's highest painted index at the last copy; the path preview starts there.
    int32_t PreviewIndex = -1;
    // An accepted press opened a stroke that no release or Enter has ended yet.
    unsigned char StrokeOpen = 0;
    KVX_ToolPoint CurrentPointer; // the last pointer point of the capture
    // What the overlay drawing hands to the draw list (viewport-sized RGBA).
    TWEMImageMap PreviewImage;
    TWEMImageMap MaskImage;
    int32_t DeferredApply = 0;                   // 1: the stroke is applied with Enter
    KVX_TextureBrushImage TouchupImage;          // RGBA, viewport-sized
    KVX_TextureBrushImage TouchupAlphaMaskImage; // 1 byte per pixel, viewport-sized
    unsigned char CloneFlag = 1;
    unsigned char ClearPointsAtPress = 1;
    unsigned char UsesPointerSampler = 1;
    KVX_TextureBrushImage BrushColourImage; // RGBA, the brush shape's size
    TWEMImageMap AlphaMaskBrushImage;       // 1 byte per pixel, the brush shape's size
    // Points of the stroke that carried paint; the capture counts them.
    int32_t PaintedPointCount = 0;
    // In viewport units; FinishStroke takes them from Size and the viewport's aspect.
    float BrushRadiusX = 0.1f, BrushRadiusY = 0.1f;
    float SourceOffsetX = 0.0f, SourceOffsetY = 0.0f; // the clone brush's
    // The texture box (u, v of every map painted on the mesh) and the model box of the
    // stroke, empty while min > max.
    float TextureBoundsMin[2] = {1.0f, 1.0f}, TextureBoundsMax[2] = {0.0f, 0.0f};
    float ModelBoundsMin[3] = {0, 0, 0}, ModelBoundsMax[3] = {0, 0, 0};
    bool ModelBoundsEmpty = true;
    // Polygons the last FinishStroke painted, over every mesh and pass.
    int32_t StrokePaintedPolygons = 0;
    // Where the last FinishStroke spent its time, in seconds, summed over its maps.
    struct Timings {
        double Snapshot = 0.0;  // the snapshots and the coverage of the layer images
        double Paint = 0.0;     // the workers, from the first start to the last join
        double Merge = 0.0;     // their records into the grid, the boxes and the marks
        double Undo = 0.0;      // the undo blocks
        double Total = 0.0;     // the maps, ApplyPaint included
        int32_t Workers = 0;    // of the last map
        int32_t InlineJobs = 0; // jobs the GUI thread ran for want of a thread
        size_t UndoBlocks = 0;
    } StrokeTimes;

    // The paint inputs of the map being painted; ApplyPaint fills them.
    struct PaintInputs {
        const uint8_t* Mask = nullptr; // the tip mask, 1 byte per pixel
        int32_t MaskWidth = 0, MaskHeight = 0;
        const uint8_t* Brush = nullptr; // RGBA
        int32_t BrushWidth = 0, BrushHeight = 0, BrushBytesPerPixel = 0;
        TWEMMaterialMapSource* Source = nullptr; // the map
        TWEMMaterialMapSource* Image = nullptr;  // its layer image, the destination
        uint8_t* Dest = nullptr;
        uint8_t* DestAlpha = nullptr; // null without an alpha plane
        int32_t DestWidth = 0, DestHeight = 0, DestBytesPerPixel = 0;
        uint8_t* SnapshotRGB = nullptr;
        uint8_t* SnapshotAlpha = nullptr;
        uint8_t* Coverage = nullptr;       // 1 byte per texel
        uint8_t* OverdrawPixels = nullptr; // the map's overdraw map, or null
        float Colour[4] = {0, 0, 0, 0};
        bool Tiled = false;
    } Paint;
    // Of the brush image the window kernels read in this pass (PrepareBrushWindows).
    std::unique_ptr<KVX_TouchupWindowSums> BrushWindows;
    // Of the brush image Neutralize reads in this pass (PrepareWindowMeans).
    std::unique_ptr<KVX_TouchupWindowMeans> WindowMeans;
    uint8_t SaturationRamp[256] = {}; // PrepareSaturationRamp
};

// The painting row locks, one per row of the image being painted; the kernels lock
// destination rows through them.
KVX_RowLockArray& PaintRowLocks();

// Builds the Blur kernel's 256-entry sqrt table once; the stroke calls it before any
// worker runs. Entry i = (int)(255 x sqrt(i / 255)).
void BuildSqrtTable();
// Null before the first BuildSqrtTable.
const uint8_t* GetSqrtTable();
