#pragma once
// The base of every brush that paints into image maps. It keeps what they share: the
// blend mode chosen with "Type" and the rules that turn it into a stroke's blend mode,
// the range of modes a brush offers, the paint colours, the box the stroke's points span,
// the refusal of a locked or hidden map layer, the culling a mode needs, and the answers
// the stroke machinery asks for (brush image, tiling, colour). It paints nothing itself:
// RasterizeTriangle answers false.
//
// Map of this file:
//   overrides of KVX_Tool and KVX_Brush      (KVX_PaintBrush_BaseV3.cpp)
//   added, in slot order                     (KVX_PaintBrush_BaseV3.cpp)
//   the stroke's polygons and undo blocks    (KVX_StrokePolygons.cpp, KVX_StrokeUndoBlocks.cpp;
//                                             the snapshots it reads: PaintSnapshots.h)
//   fields                                   the stroke box, the blend-mode choice, the colours
#include "tools/KVX_Brush.h"

#include <cstddef>
#include <cstdint>

class TWEMImageMap;
class KVX_Undo_Node_Paint;
class TWEMMaterialMapSource;
struct KVX_RasterSetup;
struct KVX_StrokeTileGrid;

// What one CollectStrokePolygons found.
struct KVX_StrokeCollection {
    int32_t Polygons = 0;     // appended to the affected-polygon list
    int32_t MapQuestions = 0; // calls of KVX_MapManager::GetPaintChannels
};

class KVX_PaintBrush_BaseV3 : public KVX_Brush {
public:
    // Blend modes the rules below name.
    static constexpr int32_t BlendReplace = 0;
    static constexpr int32_t BlendBlur = 2;
    static constexpr int32_t BlendSmudge = 3;
    static constexpr int32_t BlendPixelBlur = 4;
    static constexpr int32_t BlendClone = 42;
    static constexpr int32_t BlendAltShift = 43; // chosen with Alt and Shift at the stroke start

    // Raises the internal error without an application.
    KVX_PaintBrush_BaseV3();

    // ==== overrides of KVX_Tool and KVX_Brush ====
    // With a partial selection only selected elements are painted.
    bool LimitedToSelection() const override { return true; }
    bool DirectionOptionsEnabled() const override { return true; }
    bool ShowsDirectionOptions() const override { return true; }
    // False for the modes that read neighbouring texels (2, 3, 28, 39, 40).
    bool AllowsCullingNone() const override;
    bool AllowsCullingBackface() const override;
    bool UsesCulling() const override { return true; }
    // The requested method, smart culling taken as per vertex, and at least per vertex for
    // the modes that read neighbouring texels.
    int32_t GetCullingMethod() const override;
    // Size, Strength and Hardness; Strength's help says what a paint brush does with it.
    void CreateParameters() override;
    // Refuses (false, with a warning) a press while the current map layer is locked or
    // hidden; takes no other action.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    bool OnMotion(KVX_Mesh*, KVX_Viewport*, float, float) override { return true; }
    KVX_BRUSH_VALUE_FAMILY(PaintBrushValues, PaintBrushValues)
    // Pen pressure never changes the size of a paint brush.
    float GetEffectiveSize() const override { return GetSize(); }
    // The tool's stroke start; then Alt and Shift as the message centre stored them, and
    // the stroke not yet started.
    void BeginStroke() override;
    // Also ends the tool manager's stroke when one is open.
    void ClearBrushPoints() override;
    // While the current viewport is the one the tools' second viewport index names.
    bool HidesSystemCursor() const override;
    // Within Size of the point, y scaled by the viewport's aspect: a circle on screen.
    bool IsPointInside(KVX_Viewport* viewport, float x, float y, const KVX_Brush_Point& point) override;

    // ==== added, in slot order ====
    // No operation of the program asks it.
    virtual bool QueryModeFlag() const { return true; }
    // Whether an accepted press runs the stroke's view preparation.
    virtual bool PreparesViewAtPress() const { return true; }
    virtual bool CullsBackfaces(KVX_Mesh* mesh) const;
    // The culling in force is per vertex or per polygon: the stroke then skips polygons
    // whose corners are all culled.
    virtual bool CullsPerVertex() const;
    virtual bool ShowsPathPreview() const { return true; }
    // Whether the held stroke shows the overlay as a mask instead of the mode's preview.
    virtual bool ShowsMaskPreview() const { return true; }
    // 43 after a stroke start with Alt and Shift; with Alt at the press the down variant
    // of an Up-Down mode; else TypeIndex.
    virtual int32_t GetBlendMode() const;
    virtual int32_t GetFirstType() const { return FirstType; }
    virtual int32_t GetLastType() const { return LastType; }
    // Also re-arms the Smudge hint, even for the same index.
    virtual void SetTypeIndex(int32_t index);
    virtual void SetFirstType(int32_t type) { FirstType = type; }
    virtual void SetLastType(int32_t type) { LastType = type; }
    virtual int32_t GetTypeIndex() const { return TypeIndex; }
    virtual int32_t* GetTypeIndexPtr() { return &TypeIndex; }
    // The primary colour with Strength as alpha.
    virtual void GetPaintColour(float out[4]) const;
    // The brush tile manager's "TileBrushTexture", unless the mode reads neighbouring
    // texels or clones (2, 3, 28, 39, 40, 42).
    virtual bool UsesTiledBrushImage() const;
    // A brush texture is loaded and the mode uses it (not 2, 3, 4, 28, 39, 40, 42, 43).
    virtual bool UsesBrushImage() const;
    // Paints one triangle; the base paints nothing.
    virtual bool RasterizeTriangle(KVX_RasterSetup& setup);
    // The brush tile manager's colourised image; null without a texture.
    virtual TWEMImageMap* GetBrushImage();

    // ==== the stroke's polygons and undo blocks ====
    // The polygons of the mesh the stroke paints in the viewport, appended to the mesh's
    // affected-polygon list in octree order (KVX_StrokePolygons.cpp). Every material map
    // of the mesh first gets PaintSkip 1 and an empty box; the maps the stroke writes get
    // PaintSkip 0. Before the paint workers start, on the GUI thread.
    KVX_StrokeCollection CollectStrokePolygons(KVX_Mesh* mesh, KVX_Viewport* viewport);
    // After the stroke was applied to the image: the marked tiles of the grid, merged into
    // rectangles and widened by a pixel into the next tile (clipped at the image's edge),
    // become blocks of the image's record in undo, holding the pre-stroke pixels of the
    // application's snapshots, paged out (KVX_StrokeUndoBlocks.cpp). The marks taken are
    // cleared. Nothing without undo data, or when the snapshots are not this image's at
    // its size; the number of blocks made.
    size_t RecordStrokeUndoBlocks(KVX_Undo_Node_Paint* undo, TWEMMaterialMapSource* image, KVX_StrokeTileGrid& grid);

    // ==== fields ====
    // The end of the stroke builds the stroke mask from the brush's shape, not its dabs.
    unsigned char ShapeMaskStroke = 0;
    unsigned char AltShiftAtStrokeStart = 0;
    // The box the stroke's points span, in viewport coordinates; empty while min > max.
    KVX_ToolPoint StrokeBoundsMin = {2.0f, 2.0f};
    KVX_ToolPoint StrokeBoundsMax = {-2.0f, -2.0f};
    // The press was accepted: a release without it paints nothing.
    unsigned char StrokeStarted = 0;
    int32_t TypeIndex = 0; // the mode chosen with "Type"
    int32_t FirstType = 0; // the brush's Type list runs FirstType .. LastType
    int32_t LastType = 0;
    float* PrimaryColour = nullptr; // the application's, 3 floats in 0..1
    float* SecondaryColour = nullptr;
    unsigned char Reserved = 1;
};

// The touch-up brush's Smudge hint is shown once while this is 0; choosing a mode or
// making a paint brush sets it back to 0.
extern unsigned char SmudgeSpacingHintShown;
