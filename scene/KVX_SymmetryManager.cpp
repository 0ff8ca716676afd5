// Map of this file:
//   commands
//   hooks
#include "scene/KVX_SymmetryManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "mesh/KVX_MeshRoot.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SymmetryCalculator.h"
#include "scene/KVX_VertexWeightManager.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

constexpr int AsymmetricVerticesTextID = 432;
constexpr int SymmetryShownOnTextID = 399;
constexpr int SymmetryShownOffTextID = 400;
constexpr int NoCentreVertexTextID = 755;
constexpr int SymmetryOffsetTextID = 750;

// The meshes of every object, in tree order.
std::deque<KVX_Mesh*> SymmetryMeshesOf(int flags)
{
    // Without an object manager the list stays empty, so callers loop over the result without a
    // check of their own.
    std::deque<KVX_Mesh*> meshes;
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ObjectManager) return meshes;
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : managers->ObjectManager->GetObjects(objects, flags))
        if (object && object->Mesh) meshes.push_back(object->Mesh.get());
    return meshes;
}

// The calculator's whole-number precision, 3 to 10. The fraction is cut, not rounded: 7.9 gives 7,
// 12 gives 10 and 1 gives 3. Limiting comes before the conversion, so even infinity converts
// within range.
int32_t SymmetryPrecisionOf(const KVX_MeshRoot& mesh)
{
    const float precision = mesh.SymmetryPrecision;
    if (!(precision >= 3.0f)) return 3; // also NaN
    return int32_t(std::min(precision, 10.0f));
}

} // namespace

KVX_SymmetryManager::KVX_SymmetryManager() = default;

KVX_SymmetryManager::~KVX_SymmetryManager()
{
    DeleteCalculators();
}

void KVX_SymmetryManager::DeleteCalculators()
{
    // Every thread has ended before the first calculator is destroyed, since a running calculation
    // still works on its calculator's arrays.
    for (auto& entry : Calculators)
        if (entry.second) entry.second->RequestStop(true);
    Calculators.clear();
}

// The answer is worked out afresh from the current tool, the object and the switch. When one of
// them changes, a mesh's active maps follow once UpdateMeshSymmetry runs for it.
bool KVX_SymmetryManager::IsSymmetryActive(const KVX_MeshRoot* mesh) const
{
    const KVX_ToolManager* tools = GetToolManager();
    const KVX_Tool* tool = tools ? tools->GetCurrentTool() : nullptr;
    if (!tool) return false;
    const KVX_Object* object = mesh ? mesh->GetObject() : nullptr;
    if (object && !object->SymmetryEnabled) return false;
    return (tool->BehaviourFlags & KVX_Tool::SymmetryAware) != 0 && UseSymmetry;
}

KVX_SymmetryCalculator* KVX_SymmetryManager::GetCalculator(KVX_MeshRoot* mesh) const
{
    if (!mesh) return nullptr;
    // A lookup with find leaves the map untouched; indexing would add an empty slot for every mesh
    // merely asked about.
    auto found = Calculators.find(mesh->GetID());
    return found == Calculators.end() ? nullptr : found->second.get();
}

KVX_SymmetryCalculator* KVX_SymmetryManager::CreateCalculator(KVX_MeshRoot* mesh)
{
    if (!mesh) return nullptr;
    // Indexing adds an empty slot for a new id, which is filled at once. An existing calculator is
    // returned as it is and keeps the pool it was given when made, so a pool chosen later reaches
    // only calculators created after that.
    std::unique_ptr<KVX_SymmetryCalculator>& slot = Calculators[mesh->GetID()];
    if (!slot) {
        slot = std::make_unique<KVX_SymmetryCalculator>();
        slot->SetThreadCruncher(Pool);
    }
    return slot.get();
}

void KVX_SymmetryManager::RemoveCalculator(KVX_MeshRoot* mesh)
{
    if (!mesh) return;
    auto found = Calculators.find(mesh->GetID());
    if (found == Calculators.end()) return;
    if (found->second) found->second->RequestStop(true);
    Calculators.erase(found);
}

void KVX_SymmetryManager::ResetCalculator(KVX_MeshRoot* mesh)
{
    // Reset only clears the valid flag; the pairs already in the mesh stay until the next
    // calculation replaces them. A mesh without a calculator needs nothing, because EnsureSymmetry
    // treats a missing one like an invalid one.
    if (KVX_SymmetryCalculator* calculator = GetCalculator(mesh)) calculator->Reset();
}

void KVX_SymmetryManager::StartCalculation(KVX_MeshRoot* mesh, int32_t axis)
{
    KVX_SymmetryCalculator* calculator = CreateCalculator(mesh);
    // A null mesh yields no calculator, so this check also guards the dereference of mesh below.
    if (!calculator) return;
    calculator->Start(mesh, axis, SymmetryPrecisionOf(*mesh));
    calculator->WaitAndFinish();
}

void KVX_SymmetryManager::EnsureSymmetry(KVX_MeshRoot* mesh)
{
    if (!mesh) return;
    KVX_SymmetryCalculator* calculator = GetCalculator(mesh);
    if (calculator && calculator->IsValid()) return;
    StartCalculation(mesh, mesh->SymmetryAxis);
}

void KVX_SymmetryManager::UpdateMeshSymmetry(KVX_MeshRoot* mesh)
{
    if (!mesh) return;
    const bool active = IsSymmetryActive(mesh);
    // The pairs come before the side is set, so that the maps made active are current. An inactive
    // mesh is spared the calculation and may keep invalid pairs until symmetry is in force again.
    if (active) EnsureSymmetry(mesh);
    mesh->SetSymmetrySide(FlipSymmetry, !active);
}

void KVX_SymmetryManager::UpdateAllSymmetry()
{
    for (KVX_Mesh* mesh : SymmetryMeshesOf(0)) UpdateMeshSymmetry(mesh);
}

void KVX_SymmetryManager::InvalidateOneMesh(KVX_MeshRoot* mesh, bool reset)
{
    if (!mesh) return;
    // The reset has to precede UpdateMeshSymmetry at the end, which computes the pairs again only
    // when it finds them invalid.
    if (reset) ResetCalculator(mesh);
    if (auto* sceneMesh = dynamic_cast<KVX_Mesh*>(mesh)) sceneMesh->InvalidateSelectionLists();
    if (KVX_VertexWeightManager* weights = GetVertexWeightManager()) weights->InvalidateAll();
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->CullingManager) managers->CullingManager->Invalidate();
    UpdateMeshSymmetry(mesh);
}

void KVX_SymmetryManager::InvalidateMeshSymmetry(KVX_MeshRoot* mesh, bool reset)
{
    InvalidateOneMesh(mesh, reset);
}

void KVX_SymmetryManager::InvalidateAllSymmetry(bool reset)
{
    KVX_WorkerManager* managers = GetManagers();
    // The display lists cover all objects, so they are invalidated once here and not per mesh in
    // the loop.
    if (managers && managers->ObjectManager) managers->ObjectManager->InvalidateDisplayLists();
    for (KVX_Mesh* mesh : SymmetryMeshesOf(0)) InvalidateOneMesh(mesh, reset);
}

void KVX_SymmetryManager::CheckSymmetry()
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ObjectManager) return;
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : managers->ObjectManager->GetObjects(objects, 0)) {
        KVX_Mesh* mesh = object ? object->Mesh.get() : nullptr;
        if (!mesh) continue;
        KVX_SymmetryCalculator* calculator = GetCalculator(mesh);
        // UpdateMeshSymmetry computes pairs only where symmetry is active; here every mesh gets
        // them.
        if (!calculator || !calculator->IsValid()) StartCalculation(mesh, mesh->SymmetryAxis);
        // Sets the active map that is read as master below, so it must run before the map is
        // fetched.
        UpdateMeshSymmetry(mesh);
        // The calculator holds the vertex-polygon table only until its routine ends, and valid
        // pairs skip the calculation altogether, so the table is requested again for the loop
        // below.
        mesh->EnsureVertexPolygonTable();

        double squares = 0.0;
        for (int a = 0; a < 3; ++a) {
            const double d = double(mesh->BaseBoxMax[a]) - double(mesh->BaseBoxMin[a]);
            squares += d * d;
        }
        // The limit grows with the model: a box of 3 by 4 by 12 has a diagonal of 13 and allows a
        // distance of 0.000013.
        const double limit = std::sqrt(squares) * 1e-6;
        const int32_t vertices = mesh->GetVCount();
        const float* positions = mesh->GetBasePositions().GetData();
        const int32_t* master = mesh->GetActiveVertexMirrorMap1();
        int32_t count = 0;
        for (int32_t j = 0; j < vertices && positions; ++j) {
            const int32_t* list = mesh->GetVertexPolygons(j);
            // The list starts with its polygon count. Vertices without polygons are not tested,
            // though the total in the warning includes them.
            if (!list || list[0] <= 0) continue;
            // Without an active map, or with an entry outside the mesh, the vertex is its own
            // master and is compared with its own folded position.
            int32_t o = master ? master[j] : j;
            if (o < 0 || o >= vertices) o = j;
            float folded[3];
            mesh->ClampToSymmetrySide(j, folded);
            const float* q = positions + 3 * size_t(o);
            double squared = 0.0;
            for (int a = 0; a < 3; ++a) {
                const double d = double(q[a]) - double(folded[a]);
                squared += d * d;
            }
            // A distance that is not a number is no sign of symmetry either.
            if (!(std::sqrt(squared) <= limit)) ++count;
        }
        if (count > 0) WEMSystem().ShowWarning(UIText(AsymmetricVerticesTextID), object->GetName(), count, vertices);
    }
}

// ==== commands ====

void KVX_SymmetryManager::SetUseSymmetryCommand(int value)
{
    // With symmetry on, -1 switches it off and 5 leaves it on.
    UseSymmetry = value < 0 ? !UseSymmetry : value != 0;
    WEMSystem().ShowStatusIfNew("%s", UIText(UseSymmetry ? SymmetryShownOnTextID : SymmetryShownOffTextID));
    InvalidateAllSymmetry(true);
    // The invalidation above already brought meshes with active symmetry up to date; this pass
    // computes the pairs still lacking and reports asymmetric vertices.
    if (UseSymmetry) CheckSymmetry();
}

void KVX_SymmetryManager::SetFlipSymmetryCommand(int value)
{
    FlipSymmetry = value < 0 ? !FlipSymmetry : value != 0;
    // The pairs are stored for both directions, so a flip only selects the other side as master
    // and nothing is paired again.
    InvalidateAllSymmetry(false);
}

namespace {

// Applies change to the mesh of every highlighted object; a mesh it changed computes its
// pairs again. Then the symmetry of every mesh is brought up to date.
template <class Change>
void ChangeHighlightedSymmetry(KVX_SymmetryManager& manager, Change&& change)
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ObjectManager) return;
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : managers->ObjectManager->GetObjects(objects, KVX_ObjectManager::HighlightedObjects))
        if (object && object->Mesh && change(*object, *object->Mesh)) manager.ResetCalculator(object->Mesh.get());
    // No general reset: the changed meshes were reset one by one above, and the others keep their
    // valid pairs. This runs even when no mesh changed.
    manager.InvalidateAllSymmetry(false);
}

} // namespace

void KVX_SymmetryManager::SetSymmetryAxisCommand(int32_t axis)
{
    if (axis < 0 || axis > 2) return;
    ChangeHighlightedSymmetry(*this, [axis](KVX_Object&, KVX_Mesh& mesh) {
        // Choosing the axis already set keeps the valid pairs and saves a calculation.
        if (mesh.SymmetryAxis == axis) return false;
        mesh.SymmetryAxis = axis;
        return true;
    });
}

void KVX_SymmetryManager::SetSymmetryOffsetCommand(float offset)
{
    if (!std::isfinite(offset)) return;
    ChangeHighlightedSymmetry(*this, [offset](KVX_Object&, KVX_Mesh& mesh) {
        mesh.SymmetryOffset = offset;
        return true;
    });
}

void KVX_SymmetryManager::SetSymmetryPrecisionCommand(float precision)
{
    // Clamping would let NaN through, so it is refused first; infinities are limited to 3 or 10.
    if (std::isnan(precision)) return;
    precision = std::clamp(precision, 3.0f, 10.0f);
    ChangeHighlightedSymmetry(*this, [precision](KVX_Object&, KVX_Mesh& mesh) {
        // The fraction is kept in the mesh and cut only for the calculation: 5.7 is stored, 5 is
        // used.
        mesh.SymmetryPrecision = precision;
        return true;
    });
}

void KVX_SymmetryManager::SetSymmetryEnabledCommand(bool enabled)
{
    ChangeHighlightedSymmetry(*this, [enabled](KVX_Object& object, KVX_Mesh&) {
        // The flag belongs to the object, and IsSymmetryActive reads it through the mesh's object.
        object.SymmetryEnabled = enabled ? 1 : 0;
        return true;
    });
}

void KVX_SymmetryManager::GetSymmetryOffsetFromSelectionCommand()
{
    ChangeHighlightedSymmetry(*this, [](KVX_Object& object, KVX_Mesh& mesh) {
        const int32_t vertices = mesh.GetVCount();
        const float* positions = mesh.GetBasePositions().GetData();
        const float* weights = mesh.GetSelectionWeights().GetData();
        // The weight array may be shorter than the vertex list; vertices beyond its end count as
        // unselected.
        const int32_t weighted = int32_t(std::min<size_t>(size_t(vertices), mesh.GetSelectionWeights().GetCount()));
        // The stored axis indexes the coordinates below, so it is forced into 0 to 2.
        const int axis = std::clamp(mesh.SymmetryAxis, 0, 2);
        double sum = 0.0;
        int64_t count = 0;
        for (int32_t v = 0; v < weighted && positions && weights; ++v)
            if (weights[v] > 0.0499f) {
                sum += positions[3 * size_t(v) + axis];
                ++count;
            }
        const double offset = count ? sum / double(count) : 0.0;
        // Selected coordinates of 0.98, 1.00 and 1.03 along the axis give about 1.0033. With
        // nothing selected, or a coordinate that is not finite, returning false leaves both the
        // offset and the pairs alone.
        if (count == 0 || !std::isfinite(offset)) {
            WEMSystem().ShowWarning(UIText(NoCentreVertexTextID), object.GetName());
            return false;
        }
        mesh.SymmetryOffset = float(offset);
        WEMSystem().ShowStatus("%s - %s - %.8f", object.GetName(), UIText(SymmetryOffsetTextID),
                               double(mesh.SymmetryOffset));
        return true;
    });
}

// ==== hooks ====

void KVX_SymmetryManager::Initialize()
{
    // Calculators are keyed by mesh id and made on demand, so an empty map is a complete starting
    // state.
    DeleteCalculators();
}

void KVX_SymmetryManager::Invalidate()
{
    // Unlike Initialize, this keeps the calculators and their valid flags, so EnsureSymmetry can
    // still skip the calculation afterwards.
    ++InvalidationCount;
    for (auto& entry : Calculators)
        if (entry.second) entry.second->RequestStop(true);
}
