#pragma once
// The base of the paint brushes and the touch-up brush: what the managers ask of the
// current brush (its blend mode, its family of brush values, and whether its strokes use
// the brush image and tile it). It paints no stroke.
#include "tools/KVX_Brush.h"

#include <cstdint>

class KVX_PaintBrush_BaseV3 : public KVX_Brush {
public:
    // Blend modes whose result depends on what the viewport shows.
    static constexpr int32_t BlendBlur = 2;
    static constexpr int32_t BlendSmudge = 3;

    KVX_BRUSH_VALUE_FAMILY(PaintBrushValues, PaintBrushValues)
    // Pen pressure never changes the size of a paint brush.
    float GetEffectiveSize() const override { return GetSize(); }

    virtual int32_t GetBlendMode() const { return BlendMode; }
    void SetBlendMode(int32_t mode) { BlendMode = mode; }
    // The brush tile manager's "TileBrushTexture", unless the blend mode reads the viewport
    // or clones (2, 3, 28, 39, 40, 42).
    virtual bool UsesTiledBrushImage() const;
    // A brush texture is loaded and the blend mode uses it (not 2, 3, 4, 28, 39, 40, 42, 43).
    virtual bool UsesBrushImage() const;

protected:
    int32_t BlendMode = 0;
};

class KVX_TouchupBrush : public KVX_PaintBrush_BaseV3 {
};
