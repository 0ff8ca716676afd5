#include "tools/KVX_SharedBrushValues.h"

KVX_SharedBrushValues PaintBrushValues = {0.1f, 1.0f, 1.0f, 0.0f};
