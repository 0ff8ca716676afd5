#include "tools/KVX_SharedBrushValues.h"

// The engine start stores Hardness 0 over the 0.5 they are made with.
KVX_SharedBrushValues PaintBrushValues = {0.1f, 1.0f, 1.0f, 0.5f, 0.1f, 1.0f};
