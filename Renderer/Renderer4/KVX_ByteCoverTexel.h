#pragma once
// The rasterizer instance that covers the texels of a one-byte mask: with no brush image, no
// tip mask and full corner factors the texel colour is the record's white, and only its red
// byte lands: dest = 255. The overdraw maps and the brush shape's outline mask fill with it.
#include "Renderer/Renderer4/KVX_TriangleRasterizer.h"

#include <cstdint>

struct KVX_ByteCoverTexel {
    using DepthElement = uint8_t;
    static constexpr KVX_MaskSampling MaskSampling = KVX_MaskSampling::None;
    static constexpr KVX_SourceSampling SourceSampling = KVX_SourceSampling::None;
    static constexpr uint32_t FixedFeatures = 0;
    static constexpr uint32_t RuntimeFeatures = 0;

    void Plain(KVX_RasterTexel& t) { *t.Dest = t.Setup.TexelColor[0]; }
};
