#pragma once
// Brush weights per mesh vertex for the current view: how strongly a stroke may act on a
// vertex, 0 for a culled vertex, else 1 or its selection weight, times the angle fade when
// that is on. One weight map per mesh, computed lazily: the first ask for a vertex
// computes it together with those neighbours in index order whose visibility is already
// known (a short run, cheaper than one call each). A vertex counts as computed while it
// carries the current stamp of the mesh's mark pass 3.
//
// Validate, SelectMesh, GetWeights and the invalidations run on the GUI thread.
// GetVertexWeight and ComputeVertexWeight also run on paint workers after SelectMesh,
// while the GUI thread waits for the stroke: a weight is stored before its mark (release)
// and read after it (acquire), so a marked weight is always the computed one.
#include "foundation/KVX_Manager.h"
#include "mesh/KVX_MeshRoot.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

class KVX_Mesh;
class KVX_Viewport;
struct AngleFadeFactors;

class KVX_VertexWeightManager : public KVX_Manager,
                                public KVX_CullingManager_Aware,
                                public KVX_SymmetryManager_Aware,
                                public KVX_ViewportManager_Aware {
public:
    // The mark pass that records which weights are computed.
    static constexpr int WeightMarkPass = 3;

    KVX_VertexWeightManager();
    ~KVX_VertexWeightManager() override;

    // Deletes every weight map.
    virtual void ClearAll();
    // Makes the mesh's map usable for the current view: creates or resizes it and starts a
    // new stamp, so that every weight is computed again on demand. A mesh root that is not
    // a scene mesh is an internal error (ThrowError).
    virtual void Validate(KVX_MeshRoot* mesh);
    // The mesh's map may no longer be used for the view; nothing without a map.
    virtual void Invalidate(KVX_MeshRoot* mesh);
    // False without a map, or when the map no longer fits the mesh's vertex count.
    virtual bool IsValid(KVX_MeshRoot* mesh);
    // Invalidate for the mesh of every object.
    virtual void InvalidateAll();
    // Validate, then the mesh's map.
    virtual KVX_VertexMap1D* GetWeights(KVX_MeshRoot* mesh);

    // The mesh's map, or null.
    KVX_VertexMap1D* GetWeightMap(KVX_MeshRoot* mesh) const;
    // Validate, and the mesh's map becomes the one GetVertexWeight reads. Brushes call it
    // before a stroke.
    void SelectMesh(KVX_MeshRoot* mesh);
    void SetUseSelectionWeights(bool use) { UseSelectionWeights = use; }

    // The weight of vertex v in the selected map, computed on first use since the last
    // Validate. 0 for an index outside the map or before any mesh was selected. Inline:
    // brushes ask once per vertex and dab.
    float GetVertexWeight(KVX_MeshRoot* mesh, int32_t v)
    {
        KVX_VertexMap1D* map = CurrentMap;
        // A negative v turns into a count no map reaches.
        if (!map || !mesh || static_cast<uint32_t>(v) >= map->GetCount()) return 0.0f;
        // The map's array changes only on the GUI thread, not under a computation.
        float* weights = map->GetData();
        if (!weights) return 0.0f;
        if (!mesh->IsVertexMarkedAcquire(WeightMarkPass, v)) [[unlikely]]
            ComputeWeightRun(*mesh, v);
        return std::atomic_ref<float>(weights[v]).load(std::memory_order_relaxed);
    }
    // Computes v's weight into the selected map: the weight of v's master vertex when the
    // mesh has mirror pairs, so both sides of a pair weigh the same.
    void ComputeVertexWeight(KVX_MeshRoot* mesh, int32_t v);

    KVX_VertexMap1D* GetCurrentMap() const { return CurrentMap; }
    KVX_Viewport* GetViewport() const { return Viewport; }
    // Times InvalidateAll ran.
    uint32_t GetInvalidationCount() const { return InvalidationCount; }

    void Invalidate() override { InvalidateAll(); }
    bool InvalidatesOnViewChange() const override { return true; }

private:
    // Vertices computed together when one of them is asked for.
    static constexpr int32_t WeightRun = 64;

    // What every weight of a mesh reads besides the vertex's own values.
    struct WeightInputs {
        const int32_t* Master = nullptr;
        int32_t VertexCount = 0;
        bool Fade = false;
        float Cutoff = 0.0f, Falloff = 0.0f;
        const float* Selection = nullptr;
        size_t SelectionCount = 0;
        const float* Normals = nullptr;
        size_t NormalCount = 0;
    };
    KVX_Mesh* SceneMeshOf(KVX_MeshRoot* mesh) const;
    WeightInputs TakeInputs(KVX_Mesh& mesh) const;
    static int32_t MasterOf(const WeightInputs& in, int32_t v);
    struct RunArgs;
    // The weight of master vertex r seen with the given visibility: from its selection
    // weight (Selection) or 1, times the angle fade (Fade). Checked: r may lie beyond the
    // selection or normal arrays.
    template <bool Fade, bool Selection, bool Checked>
    static float WeightOf(const WeightInputs& in, const AngleFadeFactors& fade, const float eye[3], int32_t r,
                          float visibility);
    // v, and those vertices of its run that are not computed yet and whose visibility the
    // culling manager knows without a query: computed, each marked after its weight.
    void ComputeWeightRun(KVX_MeshRoot& mesh, int32_t v);
    // Where a run reads visibility: everything visible, the culling manager's settled
    // values (indexed by master vertex), or values peeked for the run (by position in it).
    enum class RunVisibility { All, Settled, Peeked };
    // The run's loops; the switches are fixed per run so the loops never test them.
    template <bool Fade, bool Selection, RunVisibility Source>
    static void ComputeRunWith(const RunArgs& run);

    std::map<int32_t, std::unique_ptr<KVX_VertexMap1D>> WeightMaps;
    KVX_VertexMap1D* CurrentMap = nullptr;
    KVX_Viewport* Viewport = nullptr;
    bool UseSelectionWeights = false;

    // The scene mesh Validate last checked (CurrentMap's mesh): workers use it without
    // asking the type again for every vertex.
    // The id guards against another mesh made at the same address.
    KVX_MeshRoot* CurrentRoot = nullptr;
    uint32_t CurrentRootID = 0;
    KVX_Mesh* CurrentMesh = nullptr;
    // The viewport's eye direction when Validate last ran; workers never read the live one.
    // Without a viewport there is no angle to fade by.
    bool HaveEyeDirection = false;
    float EyeDirection[3] = {0.0f, 0.0f, 1.0f};
    uint32_t InvalidationCount = 0;
};
