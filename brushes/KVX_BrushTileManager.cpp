#include "brushes/KVX_BrushTileManager.h"
