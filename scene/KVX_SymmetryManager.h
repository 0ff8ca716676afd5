#pragma once
// Mirror symmetry: the user's two switches, saved in the project. The per-mesh symmetry
// calculators and the mirror pairs come with the meshes.
#include "foundation/KVX_Manager.h"
#include <cstdint>

class KVX_MeshRoot;

class KVX_SymmetryManager : public KVX_Manager, public KVX_ToolManager_Aware, public KVX_VertexWeightManager_Aware {
public:
    // Stops every mesh's calculator (the pairs stay valid); no calculators exist yet.
    void Invalidate() override;
    // Times Invalidate ran; a calculation started under an older count was interrupted.
    uint32_t GetInvalidationCount() const { return InvalidationCount; }

    // Pairs the mesh's vertices across the plane of the axis and writes its mirror maps.
    // The per-mesh calculators are not running yet: until they are, every mesh keeps the
    // maps it has (identity after a resize), and these calls change nothing.
    void StartCalculation(KVX_MeshRoot* mesh, int32_t axis);
    // StartCalculation for the mesh's own axis unless its maps are already valid.
    void EnsureSymmetry(KVX_MeshRoot* mesh);
    // Times a calculation was asked for; lets callers see that the mesh asked.
    uint32_t GetCalculationRequests() const { return CalculationRequests; }

    // The per-mesh calculators are not running yet, so there is no mirror data to drop.
    void InvalidateAllSymmetry(bool /*resetCalculators*/) {}
    // Recomputes the pairs and warns about meshes that are not symmetric; comes with the
    // per-mesh calculators.
    void CheckSymmetry() {}

    // Project keys "UseSymmetry" and "FlipSymmetry"; a scene reset keeps both.
    bool UseSymmetry = false;
    bool FlipSymmetry = false; // the positive side of the mirror plane is the master side

private:
    uint32_t InvalidationCount = 0;
    uint32_t CalculationRequests = 0;
};
