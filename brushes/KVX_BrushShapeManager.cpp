#include "brushes/KVX_BrushShapeManager.h"

void KVX_BrushShapeManager::LoadDefaultShape(bool /*force*/)
{
    // There is no shape loader: nothing is loaded, and a missing shape file is not
    // reported.
}
