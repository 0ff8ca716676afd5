#include "scene/KVX_SymmetryManager.h"
#include "mesh/KVX_MeshRoot.h"

void KVX_SymmetryManager::Invalidate()
{
    ++InvalidationCount;
}

void KVX_SymmetryManager::StartCalculation(KVX_MeshRoot* mesh, int32_t /*axis*/)
{
    if (mesh) ++CalculationRequests;
}

void KVX_SymmetryManager::EnsureSymmetry(KVX_MeshRoot* mesh)
{
    if (mesh) StartCalculation(mesh, mesh->SymmetryAxis);
}
