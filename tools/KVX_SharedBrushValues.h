#pragma once
// The six brush values a family of tools shares: Size, the sixth value (Aux), Strength,
// Hardness, Spacing and Density. The values live per family, not per tool, so that every
// tool of a family shows the same values and a value survives a switch between them. The
// tools read and write them through their accessors; the engine start sets the defaults.
struct KVX_SharedBrushValues {
    float Size = 0.1f;
    float AuxValue = 1.0f; // the sixth value
    float Strength = 1.0f;
    float Hardness = 0.1f;
    float Spacing = 0.1f;
    float Density = 1.0f;
};

// The families (tools/ unless said otherwise).
extern KVX_SharedBrushValues ToolBrushValues;     // plain tools, navigators, transforms, v4 brushes
extern KVX_SharedBrushValues GeometryBrushValues; // KVX_Brush: selection brushes, the picker
// The deformers and chisels; their Size is GeometryBrushValues.Size, so this set's Size is
// never read.
extern KVX_SharedBrushValues DeformerBrushValues;
// The deformers' seventh value: how the selection weights drive a deformation.
extern float WeightBlend;
// The deformer family's byte that the chisels reach too (no chisel operation reads it).
extern unsigned char DeformerSharedFlag;
// The chisels' "Post Smooth": how far each step relaxes the surface it moved, 0..1.
extern float ChiselPostSmooth;
extern KVX_SharedBrushValues PaintBrushValues; // brushes/: every paint brush
