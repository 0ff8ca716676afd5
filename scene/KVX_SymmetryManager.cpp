#include "scene/KVX_SymmetryManager.h"

void KVX_SymmetryManager::Invalidate()
{
    ++InvalidationCount;
}
