// The scene mesh's subdivision levels: where they are stored, which one is shown, how many
// fit under the polygon limit, building and dropping the chain, carrying values up it;
// and the renumbering of the mesh's texture vertices.
//
// Map of this file:
//   store             GetSubDLevel, CollectSubDLevels, DeleteSubDLevels, shown level
//   limit             GetSubDLevelLimit
//   chain             BuildSubDLevels, DropSubDLevels, InterpolateToLevel
//   texture vertices  MakeTextureVerticesFree, CompactTextureVertices
#include "core/KVX_Application.h"
#include "core/EngineEvents.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SubDMesh.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int ReinitializeObjectTextID = 1661;
// With limited subdivision the chain ends at the limit, not at a count.
constexpr int32_t SubDUnlimitedLevels = 1000000;

std::string SubDLevelName(int i)
{
    return "SUBD_LEVEL_" + std::to_string(i);
}

} // namespace

// ==== store ====

KVX_SubDMesh* KVX_Mesh::GetSubDLevel(int i) const
{
    return static_cast<KVX_SubDMesh*>(GetPointerProperty(SubDLevelName(i)));
}

KVX_SubDMesh* KVX_Mesh::GetSubDLevelMesh() const
{
    return GetSubDLevel(HighestSubDLevel);
}

void KVX_Mesh::CollectSubDLevels(std::deque<KVX_MeshRoot*>& out) const
{
    out.clear();
    if (!SubDLevelsPresent) return;
    for (int i = 0; i <= HighestSubDLevel; ++i)
        if (KVX_SubDMesh* level = GetSubDLevel(i)) out.push_back(level);
}

void KVX_Mesh::DeleteSubDLevels()
{
    // Upwards: the highest level, which owns the arrays the others borrow, goes last.
    for (int i = 0; i <= HighestSubDLevel; ++i) {
        delete GetSubDLevel(i);
        SetPointerProperty(SubDLevelName(i), nullptr);
    }
    HighestSubDLevel = ShownSubDLevel = 0;
    SubDLevelsPresent = SubDLevelsValid = false;
}

int KVX_Mesh::GetShownSubDLevel()
{
    ShownSubDLevel = std::clamp(ShownSubDLevel, 0, std::max(HighestSubDLevel, 0));
    return ShownSubDLevel;
}

bool KVX_Mesh::SetShownSubDLevel(int l)
{
    ShownSubDLevel = std::clamp(l, 0, std::max(HighestSubDLevel, 0));
    MarkAllDirty();
    return ShownSubDLevel == l;
}

// ==== limit ====

int KVX_Mesh::GetSubDLevelLimit()
{
    int64_t n = GetPCount();
    if (n == 0) return 0;
    const int32_t selected = GetSelectedPolygonCount();
    if (selected > 0) n = selected;
    // 64 bits: four times a count near the int32 limit still compares correctly.
    int k = 0;
    while (n < static_cast<int64_t>(SubDPolygonLimit)) {
        n *= 4;
        ++k;
    }
    return k - 1;
}

// ==== chain ====

void KVX_Mesh::BuildSubDLevels(int32_t requested)
{
    if (!SubdivisionEnabled) return;
    if (GetSubDLevel(0)) return;
    DeleteSubDLevels();
    if (GetTVCount() <= 0) {
        WEMSystem().ShowWarning("UV mapping is necessary for this feature to function.");
        return;
    }
    TWEMSystem& system = WEMSystem();
    system.BeginBusy();
    SubDLevelsPresent = SubDLevelsValid = false;
    const int32_t target = LimitedSubdivision ? SubDUnlimitedLevels : std::max(requested, 0);
    KVX_Application* application = GetApplication();
    if (application) application->FreeTemporaryPaintMemory();

    int32_t top = -1;
    for (int32_t i = 0; i <= target; ++i) {
        system.Tick();
        const bool limited = LimitedSubdivision && i > 0 && !(i == 1 && GetPCount() < 4);
        KVX_SubDMesh* level = KVX_ObjectManager::CreateSubDLevel(this, i, true, limited);
        if (!level) break;
        level->SetNoMirrorMaps(true);
        top = i;
        // Kept as they come, so that whatever stops the chain leaves every level deletable.
        HighestSubDLevel = i;
        if (i > 0) {
            // The level below will borrow the top's arrays; its own go now.
            KVX_SubDMesh* below = GetSubDLevel(i - 1);
            below->GetWorkingPositions().Resize(0);
            below->GetVertexNormals().Resize(0);
            below->GetDisplacementDirections().Resize(0);
        }
        if (level->GetPCount() >= SubDPolygonLimit) break;
    }
    if (top < 0) {
        // Not even level 0 could be made; the warning was shown by the builder.
        DeleteSubDLevels();
        system.EndBusy();
        return;
    }

    HighestSubDLevel = top;
    KVX_SubDMesh* highest = GetSubDLevel(top);
    highest->RecomputeNormals(true);
    highest->UpdateDisplacementDirections();
    KVX_VertexMap3D& undisplaced = highest->GetUndisplacedPositions();
    undisplaced.Reallocate(static_cast<size_t>(highest->GetVCount()));
    if (GetWorkingPositions().GetCount() >= static_cast<size_t>(GetVCount()))
        InterpolateToLevel(top, GetWorkingPositions().GetData(), undisplaced.GetData(), 3, 0);
    for (int32_t i = 0; i < top; ++i) GetSubDLevel(i)->BorrowVertexArraysFrom(*highest);
    SetShownSubDLevel(top);

    if (application) application->FreeTemporaryPaintMemory();
    SubDLevelsPresent = SubDLevelsValid = true;
    MarkAllDirty();
    PostEventID(RefreshManagerPanelsEvent);
    system.EndBusy();
}

void KVX_Mesh::DropSubDLevels()
{
    if (GetSubDLevelMesh()) {
        DeleteSubDLevels();
        const char* name = Owner ? Owner->GetName() : "";
        WEMSystem().ShowStatus(WEMLanguage().GetText(ReinitializeObjectTextID), name);
    }
    SubDLevelsValid = false;
    MarkAllDirty();
}

void KVX_Mesh::InterpolateToLevel(int n, const float* source, float* destination, int dimension, int start) const
{
    const KVX_SubDMesh* target = GetSubDLevel(n);
    if (!target || !source || !destination || dimension <= 0 || start < 0 || start > n) return;
    const size_t d = static_cast<size_t>(dimension);
    const size_t targetCount = static_cast<size_t>(target->GetVCount());
    const KVX_SubDMesh* first = start > 0 ? GetSubDLevel(start) : nullptr;
    if (start > 0 && !first) return;
    // Values of the mesh's vertices for start 0, else of the start level's.
    const size_t sourceCount = std::min(static_cast<size_t>(first ? first->GetVCount() : GetVCount()), targetCount);
    std::memcpy(destination, source, sourceCount * d * sizeof(float));
    for (int a = start + 1; a <= n; ++a) {
        const KVX_SubDMesh* level = GetSubDLevel(a);
        const int32_t* lookup = level ? level->GetParentLookup() : nullptr;
        if (!lookup) return;
        // Vertices of a level are the first of every higher one, so a level never has more
        // than the target; one that does is not of this chain.
        const size_t count = static_cast<size_t>(level->GetVCount());
        if (count > targetCount) return;
        for (size_t i = 0; i < count; ++i) {
            const int32_t* entry = lookup + i * 4;
            int32_t parents = 0;
            while (parents < 4 && entry[parents] != static_cast<int32_t>(i)) ++parents;
            if (parents == 0) continue;
            float* out = destination + i * d;
            for (size_t k = 0; k < d; ++k) {
                float sum = 0.0f;
                int32_t used = 0;
                for (int32_t j = 0; j < parents; ++j) {
                    const int32_t parent = entry[j];
                    if (parent < 0 || static_cast<size_t>(parent) >= count) continue;
                    sum += destination[static_cast<size_t>(parent) * d + k];
                    ++used;
                }
                if (used > 0) out[k] = sum / static_cast<float>(used);
            }
        }
    }
}

// ==== texture vertices ====

void KVX_Mesh::MakeTextureVerticesFree()
{
    const int32_t t = GetTVCount();
    TWEMPolygon* polygons = GetPolygons();
    // Every index is checked before anything changes, so a bad one leaves the mesh whole.
    int64_t corners = 0;
    for (int32_t p = 0; p < GetPCount(); ++p) {
        const TWEMPolygon& polygon = polygons[p];
        for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c) {
            const int32_t tv = polygon.Corners[c].TVertex;
            if (tv != -1 && (tv < 0 || tv >= t))
                ThrowError("ivt is out of range in MakeTextureVerticesFree() (%d of %d)", tv, t);
            ++corners;
        }
    }
    if (corners > static_cast<int64_t>(MaxVertexMapCount))
        ThrowError("Too many corners in KVX_Mesh::MakeTextureVerticesFree() (%lld)", static_cast<long long>(corners));
    TextureCoordinates.PopFromVirtualMemory();
    const float* uv = TextureCoordinates.GetData();
    std::vector<float> pairs(static_cast<size_t>(corners) * 2, 0.0f);
    int32_t j = 0;
    for (int32_t p = 0; p < GetPCount(); ++p) {
        TWEMPolygon& polygon = polygons[p];
        for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c, ++j) {
            int32_t& tv = polygon.Corners[c].TVertex;
            if (tv >= 0 && uv) {
                pairs[static_cast<size_t>(j) * 2] = uv[static_cast<size_t>(tv) * 2];
                pairs[static_cast<size_t>(j) * 2 + 1] = uv[static_cast<size_t>(tv) * 2 + 1];
            }
            tv = j;
        }
    }
    SetTextureVertexCount(static_cast<int32_t>(corners));
    if (corners > 0) std::memcpy(TextureCoordinates.GetData(), pairs.data(), pairs.size() * sizeof(float));
}

void KVX_Mesh::CompactTextureVertices()
{
    // The same renumbering; that one leaves the count alone when nothing is dropped, which
    // comes to the same.
    RemoveUnusedTextureVertices();
}
