#include "scene/KVX_VertexWeightManager.h"

void KVX_VertexWeightManager::InvalidateAll()
{
    ++InvalidationCount;
}
