#pragma once
// The offsets of one morph as the figure and pose writers read them: taken into use for as
// long as they are read, a compressed morph expanded and compressed again however the
// writer ends, and offsets of 1e-30 or shorter counting as unmoved.
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"

#include <cstdint>

class KVX_MovedMorphOffsets {
public:
    KVX_MovedMorphOffsets(KVX_Mesh& mesh, KVX_Morph* morph)
        : Mesh(mesh), Morph(morph), WasCompressed(morph->IsCompressed())
    {
        Mesh.BeginUsingMorph(Morph);
        if (WasCompressed) Morph->Expand();
    }
    ~KVX_MovedMorphOffsets()
    {
        if (WasCompressed) Morph->Compress();
        Mesh.EndUsingMorph(Morph);
    }
    KVX_MovedMorphOffsets(const KVX_MovedMorphOffsets&) = delete;
    KVX_MovedMorphOffsets& operator=(const KVX_MovedMorphOffsets&) = delete;

    // Null for an unmoved vertex or one the morph does not have (a morph shorter than its mesh).
    const float* Moved(int32_t vertex) const
    {
        if (vertex < 0 || vertex >= Morph->GetVCount()) return nullptr;
        const float* offset = Morph->GetVertex(vertex);
        const double x = offset[0], y = offset[1], z = offset[2];
        return x * x + y * y + z * z > MovedLengthSquared ? offset : nullptr;
    }

private:
    static constexpr double MovedLengthSquared = 1e-30 * 1e-30;
    KVX_Mesh& Mesh;
    KVX_Morph* Morph;
    bool WasCompressed;
};
