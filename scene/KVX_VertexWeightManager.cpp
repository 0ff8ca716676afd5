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
    // The culling answers the weights ask for read it, on the workers too.
    mesh->EnsureVertexPolygonTable();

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

int32_t KVX_VertexWeightManager::MasterOf(const WeightInputs& in, int32_t v)
{
    if (!in.Master) return v;
    const int32_t m = in.Master[v];
    return m >= 0 && m < in.VertexCount ? m : v;
}

// Everything a weight reads besides the vertex's own values, taken once per run (or
// per single weight).
struct KVX_VertexWeightManager::RunArgs {
    RunArgs(const WeightInputs& in, const float eye[3])
        : In(in), Fade(in.Cutoff, in.Falloff), Eye{eye[0], eye[1], eye[2]}
    {
    }
    WeightInputs In;
    AngleFadeFactors Fade;
    float Eye[3];
    KVX_Mesh* Mesh = nullptr;
    KVX_CullingManager* Culling = nullptr;
    int32_t First = 0, Count = 0;
    // The vertex asked for: computed even when a query must tell its visibility.
    int32_t Asked = 0;
    // Settled: per vertex of the mesh; Peeked: per vertex of the run.
    const float* Visibility = nullptr;
    // The bytes and stamp of the weights' mark pass; they cover every vertex of the run.
    unsigned char* Marks = nullptr;
    unsigned char Stamp = 0;
    float* Weights = nullptr;
};

// w = 0 when culled, else (selection weight or 1) x ComputeAngleFade (cutoff, falloff,
// eye, normal) while the fade is on; all of the master vertex r.
template <bool Fade, bool Selection, bool Checked>
[[gnu::always_inline]] inline float KVX_VertexWeightManager::WeightOf(const WeightInputs& in, const AngleFadeFactors& fade,
                                                                     const float eye[3], int32_t r, float visibility)
{
    if (visibility < 1e-30f) return 0.0f;
    const size_t at = static_cast<size_t>(r);
    float w = 1.0f;
    if constexpr (Selection) w = !Checked || at < in.SelectionCount ? in.Selection[at] : 0.0f;
    if constexpr (Fade) {
        // A vertex without a normal faces no direction: the fade leaves nothing of it.
        static constexpr float NoNormal[3] = {0.0f, 0.0f, 0.0f};
        const float* n = !Checked || at < in.NormalCount ? in.Normals + 3 * at : NoNormal;
        w *= fade.Apply(eye, n);
    }
    return w;
}

void KVX_VertexWeightManager::ComputeVertexWeight(KVX_MeshRoot* mesh, int32_t v)
{
    KVX_VertexMap1D* map = CurrentMap;
    if (!map || !mesh || v < 0 || static_cast<size_t>(v) >= map->GetCount() || !map->GetData() || v >= mesh->GetVCount())
        return;
    float w = 0.0f;
    if (KVX_Mesh* scene = SceneMeshOf(mesh)) {
        const RunArgs one(TakeInputs(*scene), EyeDirection);
        const int32_t r = MasterOf(one.In, v);
        KVX_CullingManager* culling = GetCullingManager();
        const float visibility = culling ? culling->GetVertexVisibility(scene, r) : 1.0f;
        if (one.In.Fade)
            w = UseSelectionWeights ? WeightOf<true, true, true>(one.In, one.Fade, one.Eye, r, visibility)
                                    : WeightOf<true, false, true>(one.In, one.Fade, one.Eye, r, visibility);
        else
            w = UseSelectionWeights ? WeightOf<false, true, true>(one.In, one.Fade, one.Eye, r, visibility)
                                    : WeightOf<false, false, true>(one.In, one.Fade, one.Eye, r, visibility);
    }
    // Several workers may compute the same vertex at once; each stores the same value.
    std::atomic_ref<float>(map->GetData()[v]).store(w, std::memory_order_relaxed);
}

template <bool Fade, bool Selection, KVX_VertexWeightManager::RunVisibility Source>
void KVX_VertexWeightManager::ComputeRunWith(const RunArgs& run)
{
    // Locals, not fields: the acquire loads below would make the compiler read fields again.
    const WeightInputs in = run.In;
    const AngleFadeFactors fade = run.Fade;
    const float eye[3] = {run.Eye[0], run.Eye[1], run.Eye[2]};
    unsigned char* const marks = run.Marks;
    const unsigned char stamp = run.Stamp;
    float* const weights = run.Weights;
    const float* const known = run.Visibility;
    const int32_t first = run.First, asked = run.Asked, count = run.Count;
    // One vertex of the run at index i; a neighbour is taken only while it comes cheap:
    // not yet done, visibility known.
    auto computeOne = [&]<bool Asked>(int32_t i) {
        const int32_t u = first + i;
        if (!Asked && std::atomic_ref<unsigned char>(marks[u]).load(std::memory_order_acquire) == stamp) return;
        const int32_t r = MasterOf(in, u);
        float visibility = 1.0f;
        if constexpr (Source != RunVisibility::All) {
            bool needsQuery;
            if constexpr (Source == RunVisibility::Settled) {
                visibility = std::atomic_ref<float>(const_cast<float&>(known[r])).load(std::memory_order_relaxed);
                needsQuery = visibility < KVX_CullingManager::KnownVisibility;
            } else {
                visibility = known[i];
                needsQuery = visibility == KVX_CullingManager::NeedsQuery;
            }
            if (needsQuery) {
                if (!Asked) return;
                visibility = run.Culling->GetVertexVisibility(run.Mesh, r);
            }
        }
        std::atomic_ref<float>(weights[u]).store(WeightOf<Fade, Selection, false>(in, fade, eye, r, visibility),
                                                 std::memory_order_relaxed);
        // After the weight: a thread that sees the mark sees the weight.
        std::atomic_ref<unsigned char>(marks[u]).store(stamp, std::memory_order_release);
    };
    const int32_t at = asked - first;
    computeOne.template operator()<true>(at);
    for (int32_t i = 0; i < at; ++i) computeOne.template operator()<false>(i);
    for (int32_t i = at + 1; i < count; ++i) computeOne.template operator()<false>(i);
}

void KVX_VertexWeightManager::ComputeWeightRun(KVX_MeshRoot& root, int32_t v)
{
    KVX_VertexMap1D& map = *CurrentMap;
    KVX_Mesh* mesh = SceneMeshOf(&root);
    const KVX_MeshRoot::VertexMarkView marks = root.GetVertexMarkView(WeightMarkPass);
    const size_t limit = std::min({map.GetCount(), static_cast<size_t>(root.GetVCount()), marks.Count});
    const int32_t first = v - v % WeightRun;
    const int32_t count = static_cast<int32_t>(std::min(static_cast<size_t>(WeightRun), limit - std::min(limit, size_t(first))));
    const RunArgs probe(mesh ? TakeInputs(*mesh) : WeightInputs{}, EyeDirection);
    const WeightInputs& in = probe.In;
    // A run reads its arrays unchecked: one that does not cover the mesh (counts changed
    // since Validate) takes the careful way, one vertex.
    if (!mesh || v >= first + count || (UseSelectionWeights && in.SelectionCount < size_t(in.VertexCount)) ||
        (in.Fade && in.NormalCount < size_t(in.VertexCount))) {
        ComputeVertexWeight(&root, v);
        root.MarkVertexRelease(WeightMarkPass, v);
        return;
    }
    // The run of v: its neighbours in index order usually lie under the same brush.
    RunArgs run = probe;
    run.Mesh = mesh;
    run.Culling = GetCullingManager();
    run.First = first;
    run.Count = count;
    run.Asked = v;
    run.Marks = marks.Marks;
    run.Stamp = marks.Stamp;
    run.Weights = map.GetData();
    float peeked[WeightRun];
    RunVisibility source = RunVisibility::All;
    const int32_t method = run.Culling ? run.Culling->GetCullingMethod() : 0;
    if (method != 0 && method != 2) {
        if ((run.Visibility = run.Culling->GetSettledVisibility(mesh))) {
            source = RunVisibility::Settled;
        } else {
            run.Culling->PeekVertexVisibility(mesh, run.First, run.Count, peeked);
            run.Visibility = peeked;
            source = RunVisibility::Peeked;
        }
    }
    // Each switch becomes a template argument here, once per run.
    auto withSource = [&]<bool Fade, bool Selection>() {
        switch (source) {
        case RunVisibility::All: return ComputeRunWith<Fade, Selection, RunVisibility::All>(run);
        case RunVisibility::Settled: return ComputeRunWith<Fade, Selection, RunVisibility::Settled>(run);
        case RunVisibility::Peeked: return ComputeRunWith<Fade, Selection, RunVisibility::Peeked>(run);
        }
    };
    if (in.Fade)
        UseSelectionWeights ? withSource.template operator()<true, true>() : withSource.template operator()<true, false>();
    else
        UseSelectionWeights ? withSource.template operator()<false, true>() : withSource.template operator()<false, false>();
}
