#include "brushes/KVX_BrushShapeManager.h"

void KVX_BrushShapeManager::LoadDefaultShape(bool /*force*/)
{
    // No shape loader exists yet: nothing is loaded, and a missing shape file is not
    // reported until something can use the shape.
}
