#pragma once
// Mirror symmetry: when it is in force, the mirror pairs of every mesh and which side of
// each mesh is the master side. One symmetry calculator per mesh, created with the mesh
// and deleted with it; a calculation runs on the calculator's thread while the caller
// waits, so only one runs at a time and the mesh's maps are written on the GUI thread.
//
// Map of this file:
//   commands of the option panels
//   manager hooks
#include "foundation/KVX_Manager.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

class KVX_MeshRoot;
class KVX_SymmetryCalculator;
class TWEMThreadCruncher;

class KVX_SymmetryManager : public KVX_Manager, public KVX_ToolManager_Aware, public KVX_VertexWeightManager_Aware {
public:
    KVX_SymmetryManager();
    // Every calculator is stopped (with waiting) and deleted.
    ~KVX_SymmetryManager() override;

    // A tool is current and supports symmetry, UseSymmetry is on, and the mesh (null, or
    // one without an object, counts as enabled) has its object's SymmetryEnabled set.
    bool IsSymmetryActive(const KVX_MeshRoot* mesh) const;

    KVX_SymmetryCalculator* GetCalculator(KVX_MeshRoot* mesh) const;
    size_t GetCalculatorCount() const { return Calculators.size(); }
    // The mesh's calculator, made when missing.
    KVX_SymmetryCalculator* CreateCalculator(KVX_MeshRoot* mesh);
    // Stops the mesh's calculator, waiting for it, and deletes it.
    void RemoveCalculator(KVX_MeshRoot* mesh);
    // The mesh's pairs are computed again when next needed.
    void ResetCalculator(KVX_MeshRoot* mesh);

    // Pairs the mesh's vertices across the plane of the axis (precision limited to 3..10)
    // and returns when the pairs are in the mesh.
    void StartCalculation(KVX_MeshRoot* mesh, int32_t axis);
    // StartCalculation for the mesh's own axis unless its pairs are valid.
    void EnsureSymmetry(KVX_MeshRoot* mesh);
    // Active: the pairs are made valid and the master side follows FlipSymmetry; otherwise
    // the mesh has no active maps.
    void UpdateMeshSymmetry(KVX_MeshRoot* mesh);
    void UpdateAllSymmetry();
    // reset: the pairs are computed again; the selection lists, vertex weights and the
    // culler go stale and the mesh's side is updated.
    void InvalidateMeshSymmetry(KVX_MeshRoot* mesh, bool reset);
    // The display lists, then InvalidateMeshSymmetry for every object's mesh.
    void InvalidateAllSymmetry(bool reset);
    // Computes the pairs of every mesh that lacks them and warns about each mesh with
    // active symmetry whose vertices lie farther than 1e-6 of its box diagonal from where
    // their master vertex folds them.
    void CheckSymmetry();

    // ==== commands of the option panels ====
    // value 0 off, 1 on, negative toggles (a command sent without a control).
    void SetUseSymmetryCommand(int value);
    void SetFlipSymmetryCommand(int value);
    // The object options, for every object highlighted in the manager tree; each changed
    // mesh computes its pairs again when next needed. A precision is limited to 3..10.
    void SetSymmetryAxisCommand(int32_t axis);
    void SetSymmetryOffsetCommand(float offset);
    void SetSymmetryPrecisionCommand(float precision);
    void SetSymmetryEnabledCommand(bool enabled);
    // The offset becomes the average coordinate along the axis of the vertices whose
    // selection weight exceeds 0.0499; a mesh without one keeps its offset, with a warning.
    void GetSymmetryOffsetFromSelectionCommand();

    // ==== manager hooks ====
    // Stops (with waiting) and deletes every calculator.
    void Initialize() override;
    // Stops every calculator, waiting; the pairs already stored stay valid.
    void Invalidate() override;
    // Times Invalidate ran.
    uint32_t GetInvalidationCount() const { return InvalidationCount; }

    // Tests and benchmarks choose the pool the calculations use; null is the program's.
    void SetThreadCruncher(TWEMThreadCruncher* pool) { Pool = pool; }

    // Project keys "UseSymmetry" and "FlipSymmetry"; a scene reset keeps both.
    bool UseSymmetry = false;
    bool FlipSymmetry = false; // the positive side of the mirror plane is the master side

private:
    void DeleteCalculators();
    // Steps of InvalidateMeshSymmetry after the display lists.
    void InvalidateOneMesh(KVX_MeshRoot* mesh, bool reset);

    std::map<uint32_t, std::unique_ptr<KVX_SymmetryCalculator>> Calculators; // by mesh id
    TWEMThreadCruncher* Pool = nullptr;
    uint32_t InvalidationCount = 0;
};
