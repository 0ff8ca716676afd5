#include "scene/KVX_VertexWeightManager.h"

#include "core/KVX_StateVariableManager.h"
#include "foundation/ErrorReporting.h"
#include "mesh/KVX_VertexMap.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <atomic>

namespace {

const char* const WeightValidProperty = "VERTEX_WEIGHT_IS_VALID";

} // namespace

KVX_VertexWeightManager::KVX_VertexWeightManager() = default;

KVX_VertexWeightManager::~KVX_VertexWeightManager()
{
    ClearAll();
}

void KVX_VertexWeightManager::ClearAll()
{
    CurrentMap = nullptr;
    CurrentRoot = nullptr;
    CurrentRootID = 0;
    CurrentMesh = nullptr;
    WeightMaps.clear();
}

KVX_VertexMap1D* KVX_VertexWeightManager::GetWeightMap(KVX_MeshRoot* mesh) const
{
    if (!mesh) return nullptr;
    const auto found = WeightMaps.find(static_cast<int32_t>(mesh->GetID()));
    return found == WeightMaps.end() ? nullptr : found->second.get();
}

bool KVX_VertexWeightManager::IsValid(KVX_MeshRoot* mesh)
{
    KVX_VertexMap1D* map = GetWeightMap(mesh);
    if (!map) return false;
    if (map->GetCount() != static_cast<size_t>(mesh->GetVCount())) map->SetBoolProperty(WeightValidProperty, false);
    return map->GetBoolProperty(WeightValidProperty);
}

void KVX_VertexWeightManager::Invalidate(KVX_MeshRoot* mesh)
{
    if (KVX_VertexMap1D* map = GetWeightMap(mesh)) map->SetBoolProperty(WeightValidProperty, false);
}

void KVX_VertexWeightManager::InvalidateAll()
{
    ++InvalidationCount;
    // Every map, also those of meshes outside the object tree: a view change makes them
    // all stale alike.
    for (auto& entry : WeightMaps) entry.second->SetBoolProperty(WeightValidProperty, false);
}

void KVX_VertexWeightManager::Validate(KVX_MeshRoot* mesh)
{
    KVX_ViewportManager* views = GetViewportManager();
    Viewport = views ? views->GetCurrentViewport() : nullptr;
    HaveEyeDirection = Viewport != nullptr;
    if (Viewport)
        for (int a = 0; a < 3; ++a) EyeDirection[a] = Viewport->EyeDirection[a];

    auto* scene = dynamic_cast<KVX_Mesh*>(mesh);
    if (!scene) ThrowError("%s", "  MeshRoot is not supported for KVX_VertexWeightManager::Validate(). Update asap.");
    CurrentRoot = mesh;
    CurrentRootID = mesh->GetID();
    CurrentMesh = scene;

    // A change of the counts drops the mesh's marks, and with them the stamp: then the
    // pass needs a new one even when the map still fits.
    if (IsValid(mesh) && mesh->GetMarkStamp(WeightMarkPass) != 0) return;

    const size_t count = static_cast<size_t>(mesh->GetVCount());
    KVX_VertexMap1D* map = GetWeightMap(mesh);
    if (!map) {
        auto made = std::make_unique<KVX_VertexMap1D>();
        made->Resize(count);
        made->SetBoolProperty(WeightValidProperty, false);
        map = made.get();
        WeightMaps[static_cast<int32_t>(mesh->GetID())] = std::move(made);
    }
    CurrentMap = map;
    if (map->GetCount() != count) {
        // Raises the error for a borrowed array that cannot grow that far.
        map->Resize(count);
        map->SetBoolProperty(WeightValidProperty, false);
    }
    mesh->BeginMarkPass(WeightMarkPass);
    map->SetBoolProperty(WeightValidProperty, true);
}

KVX_VertexMap1D* KVX_VertexWeightManager::GetWeights(KVX_MeshRoot* mesh)
{
    Validate(mesh);
    return GetWeightMap(mesh);
}

void KVX_VertexWeightManager::SelectMesh(KVX_MeshRoot* mesh)
{
    Validate(mesh);
    CurrentMap = GetWeightMap(mesh);
}

float KVX_VertexWeightManager::WeightOf(KVX_Mesh& mesh, int32_t v)
{
    const int32_t count = mesh.GetVCount();
    int32_t r = v;
    if (const int32_t* master = mesh.GetActiveVertexMirrorMap1()) {
        const int32_t m = master[v];
        if (m >= 0 && m < count) r = m;
    }
    KVX_CullingManager* culling = GetCullingManager();
    if (culling && culling->IsVertexCulled(&mesh, r)) return 0.0f;
    float w = UseSelectionWeights ? mesh.GetVertexSelection(r) : 1.0f;
    if (HaveEyeDirection && AngleFade.load(std::memory_order_relaxed)) {
        // A vertex without a normal faces no direction: the fade leaves nothing of it.
        static constexpr float NoNormal[3] = {0.0f, 0.0f, 0.0f};
        const KVX_VertexMap3D& normals = mesh.GetVertexNormals();
        const float* n = normals.GetData() && static_cast<size_t>(r) < normals.GetCount() ? normals.GetElement(size_t(r)) : NoNormal;
        w *= ComputeAngleFade(FadeCutoff.load(std::memory_order_relaxed), FadeFalloff.load(std::memory_order_relaxed),
                              EyeDirection, n);
    }
    return w;
}

void KVX_VertexWeightManager::ComputeVertexWeight(KVX_MeshRoot* mesh, int32_t v)
{
    KVX_VertexMap1D* map = CurrentMap;
    if (!map || !mesh || v < 0 || static_cast<size_t>(v) >= map->GetCount() || !map->GetData() || v >= mesh->GetVCount())
        return;
    KVX_Mesh* scene = mesh == CurrentRoot && mesh->GetID() == CurrentRootID ? CurrentMesh : dynamic_cast<KVX_Mesh*>(mesh);
    // Several workers may compute the same vertex at once; each stores the same value.
    std::atomic_ref<float>(map->GetData()[v]).store(scene ? WeightOf(*scene, v) : 0.0f, std::memory_order_relaxed);
}

float KVX_VertexWeightManager::GetVertexWeight(KVX_MeshRoot* mesh, int32_t v)
{
    KVX_VertexMap1D* map = CurrentMap;
    if (!map || !mesh || v < 0 || static_cast<size_t>(v) >= map->GetCount() || !map->GetData()) return 0.0f;
    if (!mesh->IsVertexMarkedAcquire(WeightMarkPass, v)) {
        ComputeVertexWeight(mesh, v);
        // After the weight: a thread that sees the mark sees the weight.
        mesh->MarkVertexRelease(WeightMarkPass, v);
    }
    return std::atomic_ref<float>(map->GetData()[v]).load(std::memory_order_relaxed);
}
