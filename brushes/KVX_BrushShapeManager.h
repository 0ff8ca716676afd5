#pragma once
// Owns the brush tip: the shape image from the BrushShapes folder and the masks sampled
// from it for the current viewport, Size and Hardness. The shape images, the loader and
// the sampling come with the brush tip; so far it keeps the cache state.
#include "foundation/KVX_Manager.h"

class KVX_BrushShapeManager : public KVX_Manager {
public:
    // Loads the default shape when none is loaded or when forced.
    void LoadDefaultShape(bool force);
    // The tip masks are resampled before their next use.
    void Invalidate() override { Valid = 0; }
    bool IsValid() const { return Valid != 0; }

    float CachedSize = -1.0f;     // Size the masks were sampled for
    float CachedHardness = -1.0f; // Hardness the masks were sampled for

private:
    unsigned char Valid = 0;
};
