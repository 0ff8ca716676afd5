#include "scene/KVX_CullingManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "host/KVX_WindowHost.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_PolygonCuller.h"
#include "scene/KVX_VertexWeightManager.h"
#include "tools/KVX_StrokeContext.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

KVX_CullingManager::KVX_CullingManager() = default;

KVX_CullingManager::~KVX_CullingManager() = default;

void KVX_CullingManager::Initialize()
{
    KVX_Manager::Initialize();
    if (!Culler) Culler = std::make_unique<KVX_PolygonCuller>();
    if (!StrokeContext) StrokeContext = std::make_unique<KVX_StrokeContext>();
}

int32_t KVX_CullingManager::ToolMethod() const
{
    const KVX_ToolManager* tools = GetToolManager();
    const KVX_Tool* tool = tools ? tools->GetCurrentTool() : nullptr;
    return tool ? tool->GetCullingMethod() : EffectiveMethod;
}

bool KVX_CullingManager::SetCullingMethod(int32_t method)
{
    // Any other value would hide every vertex from every brush without a word.
    if (method < 0 || method >= MethodCount) return false;
    InvalidateCuller();
    RequestedMethod = EffectiveMethod = method;
    EffectiveMethod = ToolMethod();
    if (EffectiveMethod != method) {
        Invalidate();
        PostEventID(EventCullingMethodChanged);
    }
    // The weights start from the visibility that the method gives.
    if (KVX_WorkerManager* managers = GetManagers())
        if (managers->VertexWeightManager) managers->VertexWeightManager->InvalidateAll();
    return true;
}

void KVX_CullingManager::UpdateCullingMethod()
{
    const int32_t before = EffectiveMethod;
    EffectiveMethod = ToolMethod();
    if (EffectiveMethod == before) return;
    Invalidate();
    PostEventID(EventCullingMethodChanged);
}

void KVX_CullingManager::InvalidateCuller()
{
    if (Culler) Culler->InvalidateResult();
}

bool KVX_CullingManager::IsCullingUpToDate()
{
    if (EffectiveMethod == 0 || EffectiveMethod == 2) return true;
    return Culler && Culler->IsUpToDate();
}

void KVX_CullingManager::RunCuller()
{
    if (Culler) Culler->StartPass(EffectiveMethod);
}

void KVX_CullingManager::WaitForCuller()
{
    if (Culler) Culler->WaitForThread();
}

void KVX_CullingManager::StopCuller()
{
    if (!Culler) return;
    Culler->StopIfRunning();
    Culler->WaitForThread();
}

void KVX_CullingManager::PrepareCulling(bool wait)
{
    if (EffectiveMethod == 0 || EffectiveMethod == 2) return;
    if (!IsCullingUpToDate()) RunCuller();
    if (wait && Culler) Culler->WaitForGrid();
}

void KVX_CullingManager::EnsureCullingDone()
{
    if (EffectiveMethod == 0 || EffectiveMethod == 2 || !Culler) return;
    if (!Culler->IsUpToDate()) RunCuller();
    Culler->WaitForGrid();
}

namespace {

constexpr int BackfaceWarningText = 1670;

// Values at or below this were not computed yet.
constexpr float CullingUnknown = KVX_CullingManager::KnownVisibility;

// Once no pass writes the arrays, threads read them without the lock while a query may
// fill in another value under it: every value a query stores or reads lock-free is one
// atomic float.
float LoadVisibility(float* visibility, int32_t v)
{
    return std::atomic_ref<float>(visibility[v]).load(std::memory_order_relaxed);
}

float StoreVisibility(float* visibility, int32_t v, float value)
{
    std::atomic_ref<float>(visibility[v]).store(value, std::memory_order_relaxed);
    return value;
}

// v's value, computed with the occlusion test when not known yet. Hold the result lock.
float KnownOcclusion(KVX_PolygonCuller& culler, KVX_Mesh& mesh, float* visibility, int32_t v)
{
    if (visibility[v] >= CullingUnknown) return visibility[v];
    const float* positions = mesh.GetWorkingPositions().GetData();
    float point[3];
    if (!positions || static_cast<size_t>(v) >= mesh.GetWorkingPositions().GetCount() ||
        !culler.ProjectWithPassView(positions + 3 * static_cast<size_t>(v), point))
        return visibility[v];
    return StoreVisibility(visibility, v, culler.IsPointOccluded(&mesh, v, point, false) ? 0.0f : 1.0f);
}

float KnownBackface(KVX_PolygonCuller& culler, KVX_Mesh& mesh, float* visibility, int32_t v)
{
    if (visibility[v] >= CullingUnknown) return visibility[v];
    float eye[3];
    if (!culler.GetPassEyeDirection(eye)) return visibility[v];
    const int32_t* list = mesh.GetVertexPolygons(v);
    const float* normals = mesh.GetPolygonNormals().GetData();
    const auto normalCount = normals ? static_cast<int64_t>(mesh.GetPolygonNormals().GetCount()) : 0;
    float value = 0.0f;
    for (int32_t k = 1; list && k <= list[0] && value == 0.0f; ++k) {
        const int32_t p = list[k];
        if (p < 0 || p >= normalCount) continue;
        const float* n = normals + 3 * static_cast<size_t>(p);
        if (n[0] * eye[0] + n[1] * eye[1] + n[2] * eye[2] > 0.0f) value = 1.0f;
    }
    return StoreVisibility(visibility, v, value);
}

// The answer from known values alone, without the lock; false when a value it needs is
// not known yet. Only while no pass runs.
bool SettledVisibility(int32_t method, KVX_Mesh& mesh, float* visibility, int32_t v, float& answer)
{
    if (method == 1 || method == 3) {
        answer = LoadVisibility(visibility, v);
        return answer >= CullingUnknown;
    }
    if (method != 4) {
        answer = 0.0f;
        return true;
    }
    const int32_t count = mesh.GetVCount();
    const int32_t* list = mesh.GetVertexPolygons(v);
    bool hidden = false;
    for (int32_t k = 1; list && k <= list[0] && !hidden; ++k) {
        const int32_t p = list[k];
        if (p < 0 || p >= mesh.GetPCount()) continue;
        const TWEMPolygon& polygon = mesh.GetPolygon(p);
        const int32_t corners = polygon.Corners ? polygon.CornerCount : 0;
        for (int32_t c = 0; c < corners; ++c) {
            const int32_t corner = mesh.CornerVertex(polygon, c);
            if (corner < 0 || corner >= count) continue;
            const float value = LoadVisibility(visibility, corner);
            if (value < CullingUnknown) return false;
            if (value < 1e-30f) {
                hidden = true;
                break;
            }
        }
    }
    answer = hidden ? 0.0f : LoadVisibility(visibility, v);
    return true;
}

} // namespace

float KVX_CullingManager::GetVertexVisibility(KVX_Mesh* mesh, int32_t v)
{
    const int32_t method = EffectiveMethod;
    if (method == 0 || method == 2) return 1.0f;
    if (!mesh || !Culler) return 0.0f;
    const int32_t count = mesh->GetVCount();
    if (v < 0 || v >= count) return 0.0f;
    if (const int32_t* master = mesh->GetActiveVertexMirrorMap1()) {
        const int32_t m = master[v];
        if (m >= 0 && m < count) v = m;
    }
    float* visibility = mesh->GetVertexVisibilityCache();
    if (!visibility) return 0.0f;
    // Workers ask only after the GUI thread made the table ready (the weights' Validate);
    // the GUI thread's own questions may come after the idle cleanup freed it.
    if (mesh->GetVertexPolygonTable().KeyCount != count && WEMSystem().IsGuiThread()) mesh->EnsureVertexPolygonTable();

    // Brush workers ask for every vertex they touch: once the pass has ended, known values
    // are read without waiting for the grid or taking the lock.
    const uint32_t jobs = Culler->GetJobsStarted();
    float answer = 0.0f;
    if (SettledJobs.load(std::memory_order_acquire) == jobs && SettledVisibility(method, *mesh, visibility, v, answer))
        return answer;

    Culler->WaitForGrid();
    // Asked before the result lock is taken, so that the two locks never nest.
    const bool passEnded = !Culler->IsRunning();
    Culler->LockResults();
    if (method == 4) {
        answer = -2.0f;
        const int32_t* list = mesh->GetVertexPolygons(v);
        for (int32_t k = 1; list && k <= list[0] && answer != 0.0f; ++k) {
            const int32_t p = list[k];
            if (p < 0 || p >= mesh->GetPCount()) continue;
            const TWEMPolygon& polygon = mesh->GetPolygon(p);
            const int32_t corners = polygon.Corners ? polygon.CornerCount : 0;
            for (int32_t c = 0; c < corners; ++c) {
                const int32_t corner = mesh->CornerVertex(polygon, c);
                if (corner < 0 || corner >= count) continue;
                if (KnownOcclusion(*Culler, *mesh, visibility, corner) < 1e-30f) {
                    answer = 0.0f;
                    break;
                }
            }
        }
        if (answer != 0.0f) answer = visibility[v];
    } else if (method == 1) {
        answer = KnownBackface(*Culler, *mesh, visibility, v);
    } else if (method == 3) {
        answer = KnownOcclusion(*Culler, *mesh, visibility, v);
    }
    Culler->UnlockResults();
    // No pass ran between the two counts: what the last one wrote is seen from here on.
    if (passEnded && Culler->GetJobsStarted() == jobs) SettledJobs.store(jobs, std::memory_order_release);
    return answer;
}

const float* KVX_CullingManager::GetSettledVisibility(KVX_Mesh* mesh)
{
    const int32_t method = EffectiveMethod;
    if (method != 1 && method != 3) return nullptr;
    float* visibility = mesh && Culler ? mesh->GetVertexVisibilityCache() : nullptr;
    if (!visibility || SettledJobs.load(std::memory_order_acquire) != Culler->GetJobsStarted()) return nullptr;
    return visibility;
}

void KVX_CullingManager::PeekVertexVisibility(KVX_Mesh* mesh, int32_t first, int32_t count, float* out)
{
    const int32_t method = EffectiveMethod;
    if (method == 0 || method == 2) {
        std::fill(out, out + count, 1.0f);
        return;
    }
    std::fill(out, out + count, NeedsQuery);
    float* visibility = mesh && Culler ? mesh->GetVertexVisibilityCache() : nullptr;
    if (!visibility || SettledJobs.load(std::memory_order_acquire) != Culler->GetJobsStarted()) return;
    const int32_t vertexCount = mesh->GetVCount();
    const int32_t* master = mesh->GetActiveVertexMirrorMap1();
    if (!master && (method == 1 || method == 3)) {
        // The common case as one plain loop: no pairs, values read as they are.
        const int32_t begin = std::max(first, 0), end = std::min(first + count, vertexCount);
        for (int32_t v = begin; v < end; ++v) {
            const float value = LoadVisibility(visibility, v);
            if (value >= CullingUnknown) out[v - first] = value;
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        int32_t v = first + i;
        if (v < 0 || v >= vertexCount) continue;
        if (master && master[v] >= 0 && master[v] < vertexCount) v = master[v];
        if (method == 1 || method == 3) {
            // The common case, without the call.
            const float value = LoadVisibility(visibility, v);
            if (value >= CullingUnknown) out[i] = value;
            continue;
        }
        float answer;
        if (SettledVisibility(method, *mesh, visibility, v, answer)) out[i] = answer;
    }
}

bool KVX_CullingManager::HandleCommand(const char* name, int32_t value)
{
    if (!name) return false;
    static constexpr struct {
        const char* Name;
        int32_t Method;
    } named[] = {
        {"SetCullingMethod_None", 0},         {"SetCullingMethod_Backface", 1},  {"SetCullingMethod_SmartCulling", 2},
        {"SetCullingMethod_PerVertex", 3},    {"SetCullingMethod_PerPolygon", 4},
    };
    int32_t method = -1;
    if (std::strcmp(name, "SetCullingMethod") == 0) {
        method = value;
    } else {
        for (const auto& entry : named)
            if (std::strcmp(name, entry.Name) == 0) method = entry.Method;
        if (method < 0) return false;
    }
    SetCullingMethod(method);
    RequestRedraw();
    return true;
}

bool KVX_CullingManager::HandleValueCommand(int32_t number)
{
    const int32_t method = number - FirstMethodCommand;
    if (method < 0 || method >= MethodCount) return false;
    if (method == 1) WEMSystem().ShowWarningIfNew("%s", WEMLanguage().GetText(BackfaceWarningText));
    SetCullingMethod(method);
    PostEventID(EventCullingMethodChanged);
    return true;
}

void KVX_CullingManager::Invalidate()
{
    ++InvalidationCount;
    if (!Culler) return;
    Culler->InvalidateResult();
    Culler->RequestStop(true);
}
