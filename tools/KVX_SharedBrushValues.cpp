#include "tools/KVX_SharedBrushValues.h"

KVX_SharedBrushValues GeometryBrushValues;
