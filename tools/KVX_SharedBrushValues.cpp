/*
 * Defines the shared brush values; the six-number initialisers run Size, AuxValue, Strength,
 * Hardness, Spacing, Density.
 */
#include "tools/KVX_SharedBrushValues.h"

KVX_SharedBrushValues ToolBrushValues = {0.1f, 1.0f, 1.0f, 0.1f, 0.05f, 1.0f};
KVX_SharedBrushValues GeometryBrushValues = {0.1f, 1.0f, 1.0f, 0.1f, 0.1f, 1.0f};
KVX_SharedBrushValues DeformerBrushValues = {0.1f, 1.0f, 1.0f, 0.1f, 0.05f, 1.0f};
float WeightBlend = 0.5f;
unsigned char DeformerSharedFlag = 0;
float ChiselPostSmooth = 0.0f;
