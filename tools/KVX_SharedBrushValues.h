#pragma once
// The four brush values a family of brushes shares: size, the sixth value, strength and
// hardness. The geometry brushes (deformers, chisels, selection brushes) share one set,
// the paint brushes another; the tools read and write them, the engine start sets their
// defaults.
struct KVX_SharedBrushValues {
    float Size = 0.1f;
    float AuxValue = 1.0f; // the sixth value
    float Strength = 1.0f;
    float Hardness = 0.1f;
};

extern KVX_SharedBrushValues GeometryBrushValues; // tools/
extern KVX_SharedBrushValues PaintBrushValues;    // brushes/
