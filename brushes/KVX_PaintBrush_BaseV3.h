#pragma once
// The base of the paint brushes and the touch-up brush: what the map manager asks of the
// current brush (its blend mode). It paints no stroke.
#include "tools/KVX_Tool.h"

#include <cstdint>

class KVX_PaintBrush_BaseV3 : public KVX_Tool {
public:
    // Blend modes whose result depends on what the viewport shows.
    static constexpr int32_t BlendBlur = 2;
    static constexpr int32_t BlendSmudge = 3;

    virtual int32_t GetBlendMode() const { return BlendMode; }
    void SetBlendMode(int32_t mode) { BlendMode = mode; }

protected:
    int32_t BlendMode = 0;
};

class KVX_TouchupBrush : public KVX_PaintBrush_BaseV3 {
};
