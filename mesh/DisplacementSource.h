#pragma once
// How a mesh reaches the displacement image of its materials without knowing materials:
// the scene mesh installs a source that answers from each material's resolved
// "Displacement" channel. The mesh only reads the first byte of every 3-byte texel.
#include <cstdint>

struct DisplacementImage {
    const unsigned char* Texels = nullptr; // Width x Height texels of 3 bytes, rows bottom first
    int32_t Width = 0;
    int32_t Height = 0;
    float Strength = 0.0f;
    float Offset = 0.0f;

    bool IsUsable() const { return Texels && Width > 0 && Height > 0; }
};

class DisplacementSource {
public:
    virtual ~DisplacementSource() = default;
    // The displacement image of material index m; false when that material has no
    // resolved "Displacement" channel or its map does not exist. The texels stay valid
    // until the mesh's UpdateDisplacement or UpdateMaxDisplacement returns.
    virtual bool GetDisplacementImage(int32_t material, DisplacementImage& image) = 0;
};

// Bilinear sample of the first texel bytes at texture coordinates (u, w), clamped to the
// edge texels, truncated to 0..255. Non-finite coordinates read as 0.
int32_t SampleDisplacementImage(const DisplacementImage& image, float u, float w);
