#include "scene/KVX_VertexWeightManager.h"

#include "core/KVX_StateVariableManager.h"
#include "foundation/ErrorReporting.h"
#include "mesh/KVX_VertexMap.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>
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

KVX_Mesh* KVX_VertexWeightManager::SceneMeshOf(KVX_MeshRoot* mesh) const
{
    return mesh == CurrentRoot && mesh->GetID() == CurrentRootID ? CurrentMesh : dynamic_cast<KVX_Mesh*>(mesh);
}

KVX_VertexWeightManager::WeightInputs KVX_VertexWeightManager::TakeInputs(KVX_Mesh& mesh) const
{
    WeightInputs in;
    in.Master = mesh.GetActiveVertexMirrorMap1();
    in.VertexCount = mesh.GetVCount();
    in.Fade = HaveEyeDirection && AngleFade.load(std::memory_order_relaxed);
    in.Cutoff = FadeCutoff.load(std::memory_order_relaxed);
    in.Falloff = FadeFalloff.load(std::memory_order_relaxed);
    // As GetVertexSelection reads them, without a call per vertex.
    const KVX_VertexMap1D& selection = mesh.GetSelectionWeights();
    in.Selection = selection.GetData();
    in.SelectionCount = in.Selection ? selection.GetCount() : 0;
    const KVX_VertexMap3D& normals = mesh.GetVertexNormals();
    in.Normals = normals.GetData();
    in.NormalCount = in.Normals ? normals.GetCount() : 0;
    return in;
}

// w = 0 when culled, else (selection weight or 1) x ComputeAngleFade (cutoff, falloff,
// eye, normal) while the fade is on; all of the master vertex r.
float KVX_VertexWeightManager::WeightOf(const WeightInputs& in, int32_t r, float selection, float visibility) const
{
    if (visibility < 1e-30f) return 0.0f;
    float w = selection;
    if (in.Fade) {
        // A vertex without a normal faces no direction: the fade leaves nothing of it.
        static constexpr float NoNormal[3] = {0.0f, 0.0f, 0.0f};
        const float* n = static_cast<size_t>(r) < in.NormalCount ? in.Normals + 3 * static_cast<size_t>(r) : NoNormal;
        w *= ComputeAngleFade(in.Cutoff, in.Falloff, EyeDirection, n);
    }
    return w;
}

float KVX_VertexWeightManager::StartingWeight(const WeightInputs& in, int32_t r) const
{
    if (!UseSelectionWeights) return 1.0f;
    return static_cast<size_t>(r) < in.SelectionCount ? in.Selection[r] : 0.0f;
}

int32_t KVX_VertexWeightManager::MasterOf(const WeightInputs& in, int32_t v)
{
    if (!in.Master) return v;
    const int32_t m = in.Master[v];
    return m >= 0 && m < in.VertexCount ? m : v;
}

void KVX_VertexWeightManager::ComputeVertexWeight(KVX_MeshRoot* mesh, int32_t v)
{
    KVX_VertexMap1D* map = CurrentMap;
    if (!map || !mesh || v < 0 || static_cast<size_t>(v) >= map->GetCount() || !map->GetData() || v >= mesh->GetVCount())
        return;
    float w = 0.0f;
    if (KVX_Mesh* scene = SceneMeshOf(mesh)) {
        const WeightInputs in = TakeInputs(*scene);
        const int32_t r = MasterOf(in, v);
        KVX_CullingManager* culling = GetCullingManager();
        const float visibility = culling ? culling->GetVertexVisibility(scene, r) : 1.0f;
        w = WeightOf(in, r, StartingWeight(in, r), visibility);
    }
    // Several workers may compute the same vertex at once; each stores the same value.
    std::atomic_ref<float>(map->GetData()[v]).store(w, std::memory_order_relaxed);
}

void KVX_VertexWeightManager::ComputeWeightRun(KVX_MeshRoot& root, int32_t v)
{
    KVX_VertexMap1D& map = *CurrentMap;
    KVX_Mesh* mesh = SceneMeshOf(&root);
    const int32_t limit = static_cast<int32_t>(std::min(map.GetCount(), static_cast<size_t>(root.GetVCount())));
    if (!mesh || v >= limit) {
        ComputeVertexWeight(&root, v);
        root.MarkVertexRelease(WeightMarkPass, v);
        return;
    }
    // The run of v: its neighbours in index order usually lie under the same brush.
    const int32_t first = v - v % WeightRun;
    const int32_t count = std::min(WeightRun, limit - first);
    float visibility[WeightRun];
    KVX_CullingManager* culling = GetCullingManager();
    if (culling)
        culling->PeekVertexVisibility(mesh, first, count, visibility);
    else
        std::fill(visibility, visibility + count, 1.0f);
    // Gathered first, so that the formula runs as one short loop.
    const WeightInputs in = TakeInputs(*mesh);
    int32_t vertices[WeightRun], masters[WeightRun];
    float selections[WeightRun];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t u = first + i;
        // Neighbours are taken only while they come cheap: known visibility, not yet done.
        if (u != v && (visibility[i] == KVX_CullingManager::NeedsQuery || root.IsVertexMarkedAcquire(WeightMarkPass, u)))
            continue;
        const int32_t r = MasterOf(in, u);
        if (visibility[i] == KVX_CullingManager::NeedsQuery) visibility[i] = culling->GetVertexVisibility(mesh, r);
        vertices[n] = u;
        masters[n] = r;
        selections[n] = StartingWeight(in, r);
        visibility[n] = visibility[i];
        ++n;
    }
    float* weights = map.GetData();
    for (int32_t k = 0; k < n; ++k) {
        std::atomic_ref<float>(weights[vertices[k]])
            .store(WeightOf(in, masters[k], selections[k], visibility[k]), std::memory_order_relaxed);
        // After the weight: a thread that sees the mark sees the weight.
        root.MarkVertexRelease(WeightMarkPass, vertices[k]);
    }
}
