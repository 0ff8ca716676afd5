#include "scene/KVX_VertexWeightManager.h"

void KVX_VertexWeightManager::InvalidateAll()
{
    ++InvalidationCount;
}

void KVX_VertexWeightManager::Validate(KVX_MeshRoot* mesh)
{
    if (mesh) ++ValidationRequests;
}
