#pragma once
// The brush tip's manager: it keeps whether the tip's cache is valid; it loads and samples
// no shape image.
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
