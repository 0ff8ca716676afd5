#include "brushes/KVX_BrushShapeManager.h"
