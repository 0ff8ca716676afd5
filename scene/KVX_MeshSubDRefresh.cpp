// The displacement refresh of a scene mesh's highest subdivision level: the vertices of the
// dirty region are pushed along their displacement directions by the materials'
// Displacement maps, and the Bump maps bend their shading normals. Also the process-wide
// affected lists that the refresh shares with the deformers and the brushes.
//
// Map of this file:
//   affected lists  storage, PrepareAffectedBuffers(AllLevels), FreeAffectedBuffers
//   normals         approximate normalising, ComputeLevelNormals
//   region          CollectAffectedRegion
//   map samples     the materials' maps, accumulating the corner samples
//   applying        with and without smooth vertices
//   refresh         EnsureSubDLevel, RefreshSubDDisplacement, UpdateDisplacement
#include "scene/KVX_Mesh.h"
#include "scene/KVX_SubDMesh.h"

#include "foundation/ImageFiles.h"
#include "foundation/TWEMSystem.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/NormalFormulas.h"
#include "mesh/TWEMOctreeNode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

// ==== affected lists ====

namespace {

struct AffectedStorage {
    std::unique_ptr<KVX_Mesh::AffectedVertex[]> Vertices;
    std::unique_ptr<int32_t[]> Polygons;
    KVX_Mesh::AffectedLists Lists;
    // The refresh's per-vertex sums. Kept between refreshes like the lists: a fresh block
    // for every small region would cost a page fault for nearly every vertex it touches.
    std::unique_ptr<float[]> Accumulator;
    size_t AccumulatorFloats = 0;
};

AffectedStorage& AffectedListStorage()
{
    // Never destroyed: an application torn down at exit frees the lists after every static.
    static AffectedStorage& storage = *new AffectedStorage;
    return storage;
}

// Replaces a list that is too small; what it held is not kept.
void ReserveAffectedLists(int32_t vertices, int32_t polygons)
{
    AffectedStorage& s = AffectedListStorage();
    s.Lists.VertexCount = 0;
    s.Lists.PolygonCount = 0;
    // Emptied before allocating, so that a failed allocation leaves no list pointing at
    // freed storage.
    if (!s.Vertices || s.Lists.VertexCapacity < vertices) {
        s.Vertices.reset();
        s.Lists.Vertices = nullptr;
        s.Lists.VertexCapacity = 0;
        s.Vertices = std::make_unique_for_overwrite<KVX_Mesh::AffectedVertex[]>(static_cast<size_t>(std::max(vertices, 1)));
        s.Lists.VertexCapacity = std::max(vertices, 1);
    }
    if (!s.Polygons || s.Lists.PolygonCapacity < polygons) {
        s.Polygons.reset();
        s.Lists.Polygons = nullptr;
        s.Lists.PolygonCapacity = 0;
        s.Polygons = std::make_unique_for_overwrite<int32_t[]>(static_cast<size_t>(std::max(polygons, 1)));
        s.Lists.PolygonCapacity = std::max(polygons, 1);
    }
    s.Lists.Vertices = s.Vertices.get();
    s.Lists.Polygons = s.Polygons.get();
}

// At least floats entries; only the entries of affected vertices are ever cleared and read.
float* RefreshAccumulator(size_t floats)
{
    AffectedStorage& s = AffectedListStorage();
    if (!s.Accumulator || s.AccumulatorFloats < floats) {
        s.Accumulator.reset();
        s.AccumulatorFloats = 0;
        s.Accumulator = std::make_unique_for_overwrite<float[]>(floats);
        s.AccumulatorFloats = floats;
    }
    return s.Accumulator.get();
}

} // namespace

bool KVX_Mesh::AffectedLists::AddVertex(int32_t v, float weight)
{
    if (VertexCount >= VertexCapacity) return false;
    Vertices[VertexCount++] = {v, weight};
    return true;
}

bool KVX_Mesh::AffectedLists::AddPolygon(int32_t p)
{
    if (PolygonCount >= PolygonCapacity) return false;
    Polygons[PolygonCount++] = p;
    return true;
}

KVX_Mesh::AffectedLists& KVX_Mesh::GetAffectedLists()
{
    return AffectedListStorage().Lists;
}

void KVX_Mesh::PrepareAffectedBuffers()
{
    ReserveAffectedLists(GetVCount(), GetPCount());
}

void KVX_Mesh::PrepareAffectedBuffersAllLevels(bool allLevels)
{
    int32_t vertices = GetVCount();
    int32_t polygons = GetPCount();
    if (allLevels) {
        for (int i = 0; i <= HighestSubDLevel; ++i) {
            if (const KVX_MeshRoot* level = GetSubDLevel(i)) {
                vertices = std::max(vertices, level->GetVCount());
                polygons = std::max(polygons, level->GetPCount());
            }
        }
    }
    ReserveAffectedLists(vertices, polygons);
}

void KVX_Mesh::FreeAffectedBuffers()
{
    AffectedStorage& s = AffectedListStorage();
    s.Vertices.reset();
    s.Polygons.reset();
    s.Lists = AffectedLists{};
    s.Accumulator.reset();
    s.AccumulatorFloats = 0;
}

// ==== normals ====

namespace {

// The processor's reciprocal square root estimate (relative error at most 1.5 x 2^-12).
inline float RefreshRsqrtEstimate(float x)
{
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
#else
    return 1.0f / std::sqrt(x);
#endif
}

// v scaled to about unit length by the estimate. The estimate of 0 is infinite, so a zero
// vector stays zero; sums too small or too large for it are scaled exactly, and one
// holding a NaN or an infinity becomes zero: no normal is ever NaN.
inline void RefreshNormalize(float* v)
{
    const float lengthSquared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (lengthSquared >= FLT_MIN && lengthSquared <= FLT_MAX) {
        const float r = RefreshRsqrtEstimate(lengthSquared);
        v[0] *= r;
        v[1] *= r;
        v[2] *= r;
        return;
    }
    mesh_normals::StoreUnit(v, v[0], v[1], v[2]);
}

// out = (q - p) x (r - p) added to out.
inline void AddRefreshCornerCross(float* out, const float* p, const float* q, const float* r)
{
    const float a[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    const float b[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
    out[0] += a[1] * b[2] - a[2] * b[1];
    out[1] += a[2] * b[0] - a[0] * b[2];
    out[2] += a[0] * b[1] - a[1] * b[0];
}

} // namespace

void KVX_Mesh::ComputeLevelNormals(KVX_MeshRoot* level, const float* positions, float* faceNormals,
                                   float* vertexNormals, bool normalizeFaces)
{
    if (!level || !positions || !faceNormals || !vertexNormals) return;
    const AffectedLists& lists = GetAffectedLists();
    const int32_t vertexCount = level->GetVCount();
    const int32_t faceCount = level->GetPCount();

    for (int32_t i = 0; i < lists.PolygonCount; ++i) {
        const int32_t f = lists.Polygons[i];
        if (f < 0 || f >= faceCount) continue;
        int32_t corner[4];
        bool inside = true;
        for (int32_t c = 0; c < 4; ++c) {
            corner[c] = level->GetPolygonVertex(f, c);
            inside = inside && corner[c] >= 0 && corner[c] < vertexCount;
        }
        float* n = faceNormals + 3 * static_cast<size_t>(f);
        n[0] = n[1] = n[2] = 0.0f;
        if (!inside) continue;
        auto at = [&](int32_t c) { return positions + 3 * static_cast<size_t>(corner[c]); };
        AddRefreshCornerCross(n, at(0), at(1), at(2));
        if (corner[3] != corner[2]) AddRefreshCornerCross(n, at(0), at(2), at(3));
        if (normalizeFaces) RefreshNormalize(n);
    }

    for (int32_t i = 0; i < lists.VertexCount; ++i) {
        const int32_t v = lists.Vertices[i].Vertex;
        if (v < 0 || v >= vertexCount) continue;
        float sum[3] = {0.0f, 0.0f, 0.0f};
        if (const int32_t* around = level->GetVertexPolygons(v)) {
            for (int32_t k = 1; k <= around[0]; ++k) {
                const int32_t f = around[k];
                if (f < 0 || f >= faceCount) continue;
                const float* n = faceNormals + 3 * static_cast<size_t>(f);
                sum[0] += n[0];
                sum[1] += n[1];
                sum[2] += n[2];
            }
        }
        RefreshNormalize(sum);
        std::memcpy(vertexNormals + 3 * static_cast<size_t>(v), sum, sizeof sum);
    }
}

// ==== region ====

void KVX_Mesh::CollectAffectedRegion(KVX_MeshRoot* level, const float* min, const float* max, bool all,
                                     bool paintedOnly)
{
    if (!level) return;
    AffectedLists& lists = GetAffectedLists();
    const int32_t vertexCount = level->GetVCount();
    const int32_t faceCount = level->GetPCount();

    if (all) {
        for (int32_t f = 0; f < faceCount; ++f) {
            level->MarkPolygon(1, f);
            lists.AddPolygon(f);
        }
        for (int32_t v = 0; v < vertexCount; ++v) {
            level->MarkVertex(1, v);
            lists.AddVertex(v, 0.0f);
        }
        return;
    }

    if (!level->HasOctree()) level->BuildOctree();
    const int32_t visibleCount = level->GetVisibleVertexCount();
    const int32_t* visible = level->GetVisibleVertices();
    const int32_t* flags = GetPolygonFlags();
    const int32_t parentCount = GetPCount();
    auto parentPainted = [&](int32_t f) {
        const int32_t p = level->GetSourcePolygon(f);
        return flags && p >= 0 && p < parentCount && (flags[p] & PolygonPainted) != 0;
    };

    auto takeFace = [&](int32_t f) {
        if (f < 0 || f >= faceCount || level->IsPolygonMarked(1, f)) return;
        level->MarkPolygon(1, f);
        if (paintedOnly && !parentPainted(f)) return;
        lists.AddPolygon(f);
        const int32_t corners = level->GetPolygonCornerCount(f);
        for (int32_t c = 0; c < corners; ++c) {
            const int32_t u = level->GetPolygonVertex(f, c);
            if (u < 0 || u >= vertexCount || level->IsVertexMarked(1, u)) continue;
            level->MarkVertex(1, u);
            lists.AddVertex(u, 0.0f);
        }
    };

    auto walk = [&](auto&& self, const TWEMOctreeNode<int>* node) -> void {
        if (!node || !OctreeBoxesOverlap(node->CellMin, node->CellMax, min, max)) return;
        if (!node->IsSplit() && visible) {
            const int32_t end = std::min(node->VertexEnd, visibleCount);
            for (int32_t i = std::max(node->VertexStart, 0); i < end; ++i) {
                const int32_t v = visible[i];
                const int32_t* around = (v >= 0 && v < vertexCount) ? level->GetVertexPolygons(v) : nullptr;
                if (!around) continue;
                for (int32_t k = 1; k <= around[0]; ++k) takeFace(around[k]);
            }
        }
        for (const TWEMOctreeNode<int>* child : node->Children) self(self, child);
    };
    walk(walk, level->GetOctree());
}

// ==== map samples ====

namespace {

// One channel's image: composited RGB pixels, 3 bytes each.
struct RefreshMapImage {
    const uint8_t* Pixels = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    float Strength = 0.0f;
    float Offset = 0.0f;
};

struct RefreshMaterialMaps {
    bool HasDisplacement = false;
    bool HasBump = false;
    RefreshMapImage Displacement;
    RefreshMapImage Bump;
};

bool RefreshChannelImage(const TWEMMaterialChannel* channel, RefreshMapImage& image)
{
    if (!channel) return false;
    const TWEMMaterialMap* map = GetMaterialMapByID(channel->GetMapID());
    TWEMMaterialMapSource* source = map ? map->GetSource() : nullptr;
    if (!source || source->GetBytesPerPixel() != 3) return false;
    image.Pixels = source->GetCompositedPixels();
    image.Width = source->GetWidth();
    image.Height = source->GetHeight();
    image.Strength = channel->Strength;
    image.Offset = channel->Offset;
    return image.Pixels && image.Width > 0 && image.Height > 0;
}

RefreshMaterialMaps RefreshLookUpMaps(const TWEMMaterial* material)
{
    RefreshMaterialMaps maps;
    if (!material) return maps;
    maps.HasDisplacement = RefreshChannelImage(material->DisplacementChannel, maps.Displacement);
    // An offset of one half stands for the mid-grey byte, so that a 127 grey map is flat.
    if (maps.HasDisplacement && std::fabs(maps.Displacement.Offset - 0.5f) < 1e-6f)
        maps.Displacement.Offset = 127.0f / 255.0f;
    maps.HasBump = RefreshChannelImage(material->BumpChannel, maps.Bump);
    return maps;
}

// (r + g + b) / 765 of the bilinear sample at (u, w); a coordinate that is not finite
// samples as 0.
inline float RefreshLuminance(const RefreshMapImage& image, float u, float w)
{
    if (!std::isfinite(u)) u = 0.0f;
    if (!std::isfinite(w)) w = 0.0f;
    uint8_t rgb[3];
    SampleRGBBilinear(rgb, image.Pixels, image.Width, image.Height, static_cast<float>(image.Width) * u,
                      static_cast<float>(image.Height) * w);
    return static_cast<float>(rgb[0] + rgb[1] + rgb[2]) / 765.0f;
}

// Accumulator entry of a level vertex: sample count, (not used), displacement, bump.
constexpr size_t RefreshCount = 0;
constexpr size_t RefreshDisplacement = 2;
constexpr size_t RefreshBump = 3;

} // namespace

namespace {

// Adds every corner sample of the affected faces, visited last to first, then averages
// each affected vertex's sums. Answers whether some contributing material had a bump map.
bool AccumulateRefreshSamples(KVX_Mesh& mesh, KVX_MeshRoot& level, float* accumulator)
{
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    const int32_t vertexCount = level.GetVCount();
    const int32_t faceCount = level.GetPCount();
    level.GetTextureCoordinates().PopFromVirtualMemory();
    const float* uv = level.GetTextureCoordinates().GetData();
    const int32_t uvCount = uv ? level.GetTVCount() : 0;
    const float size = mesh.Size;
    bool anyBump = false;

    bool first = true;
    int32_t previous = 0;
    RefreshMaterialMaps maps;
    for (int32_t i = lists.PolygonCount; i-- > 0;) {
        const int32_t f = lists.Polygons[i];
        if (f < 0 || f >= faceCount) continue;
        const int32_t l = level.GetPolygonMaterialIndex(f);
        if (first || l != previous) {
            maps = RefreshLookUpMaps(l >= 0 && l < mesh.GetMaterialCount() ? mesh.GetMaterial(l) : nullptr);
            previous = l;
            first = false;
        }
        if (!maps.HasDisplacement && !maps.HasBump) continue;
        anyBump = anyBump || maps.HasBump;
        const float displacementScale = maps.Displacement.Strength * size;
        const float bumpScale = 0.2f * maps.Bump.Strength * size;
        const int32_t corners = level.GetPolygonCornerCount(f);
        for (int32_t c = 0; c < corners; ++c) {
            const int32_t v = level.GetPolygonVertex(f, c);
            const int32_t t = level.GetPolygonTVertex(f, c);
            if (v < 0 || v >= vertexCount || t < 0 || t >= uvCount) continue;
            const float u = uv[2 * static_cast<size_t>(t)];
            const float w = uv[2 * static_cast<size_t>(t) + 1];
            float* entry = accumulator + 4 * static_cast<size_t>(v);
            if (maps.HasDisplacement)
                entry[RefreshDisplacement] +=
                    (RefreshLuminance(maps.Displacement, u, w) - maps.Displacement.Offset) * displacementScale;
            if (maps.HasBump) {
                const float e = RefreshLuminance(maps.Bump, u, w) - maps.Bump.Offset;
                entry[RefreshBump] += e * std::fabs(e) * bumpScale;
            }
            entry[RefreshCount] += 1.0f;
        }
    }

    for (int32_t i = 0; i < lists.VertexCount; ++i) {
        float* entry = accumulator + 4 * static_cast<size_t>(lists.Vertices[i].Vertex);
        if (entry[RefreshCount] > 0.1f) {
            entry[RefreshDisplacement] /= entry[RefreshCount];
            entry[RefreshBump] /= entry[RefreshCount];
        }
    }
    return anyBump;
}

} // namespace

// ==== applying ====

namespace {

struct RefreshLevelArrays {
    float* Working = nullptr;
    const float* Base = nullptr;
    const float* Directions = nullptr;
    float* FaceNormals = nullptr;
    float* VertexNormals = nullptr;
};

// working = base + (displacement + bump) x direction for every affected vertex.
void PushAffectedVertices(const RefreshLevelArrays& a, const float* accumulator)
{
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    for (int32_t i = 0; i < lists.VertexCount; ++i) {
        const size_t v = static_cast<size_t>(lists.Vertices[i].Vertex);
        const float* entry = accumulator + 4 * v;
        const float amount = entry[RefreshDisplacement] + entry[RefreshBump];
        for (size_t k = 0; k < 3; ++k) a.Working[3 * v + k] = a.Base[3 * v + k] + amount * a.Directions[3 * v + k];
    }
}

void ApplySmoothRefresh(KVX_MeshRoot& level, const RefreshLevelArrays& a, const float* accumulator, bool anyBump)
{
    PushAffectedVertices(a, accumulator);
    KVX_Mesh::ComputeLevelNormals(&level, a.Working, a.FaceNormals, a.VertexNormals, false);
    if (!anyBump) return;
    // The bump shades the surface without moving it.
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    for (int32_t i = 0; i < lists.VertexCount; ++i) {
        const size_t v = static_cast<size_t>(lists.Vertices[i].Vertex);
        const float bump = accumulator[4 * v + RefreshBump];
        for (size_t k = 0; k < 3; ++k) a.Working[3 * v + k] -= bump * a.Directions[3 * v + k];
    }
}

void ApplyUnsmoothedRefresh(KVX_MeshRoot& level, const RefreshLevelArrays& a, const float* undisplaced,
                            const float* accumulator)
{
    PushAffectedVertices(a, accumulator);
    KVX_Mesh::ComputeLevelNormals(&level, a.Working, a.FaceNormals, a.VertexNormals, false);
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    for (int32_t i = 0; i < lists.VertexCount; ++i) {
        const size_t v = static_cast<size_t>(lists.Vertices[i].Vertex);
        const float* d = a.Directions + 3 * v;
        float* n = a.VertexNormals + 3 * v;
        // Bends the normal of the displaced surface back towards the direction, the more
        // the closer they already are.
        const float k = std::max(0.0f, d[0] * n[0] + d[1] * n[1] + d[2] * n[2]);
        const float m = 1.0f - k * k;
        for (size_t j = 0; j < 3; ++j) n[j] = d[j] + (n[j] - d[j]) * m;
        RefreshNormalize(n);
        const float displacement = accumulator[4 * v + RefreshDisplacement];
        for (size_t j = 0; j < 3; ++j) a.Working[3 * v + j] = undisplaced[3 * v + j] + displacement * d[j];
    }
}

} // namespace

// ==== refresh ====

namespace {

// The positions a level had before displacement; null when it keeps none for every vertex.
const float* RefreshUndisplacedPositions(KVX_SubDMesh& level)
{
    KVX_VertexMap3D& undisplaced = level.GetUndisplacedPositions();
    undisplaced.PopFromVirtualMemory();
    const bool covers = undisplaced.GetCount() >= static_cast<size_t>(level.GetVCount());
    return covers ? undisplaced.GetData() : nullptr;
}

} // namespace

KVX_SubDMesh* KVX_Mesh::EnsureSubDLevel()
{
    if (KVX_SubDMesh* level = GetSubDLevelMesh()) return level;
    BuildSubDLevels(GetSubDLevelLimit());
    TWEMSystem& system = WEMSystem();
    system.ShowStatus("Creating SubDs, MaxSubD level = %d", GetMaxSubDLevel());
    KVX_SubDMesh* level = GetSubDLevelMesh();
    if (level) system.ShowStatus("%d polygons", level->GetPCount());
    return level;
}

void KVX_Mesh::RefreshSubDDisplacement(bool useDirtyRegion, bool paintedOnly)
{
    KVX_SubDMesh* level = EnsureSubDLevel();
    if (!level) return;
    const int32_t vertexCount = level->GetVCount();
    const int32_t faceCount = level->GetPCount();
    KVX_VertexMap3D& directions = level->GetDisplacementDirections();
    directions.PopFromVirtualMemory();
    if (vertexCount <= 0 || !directions.GetData() || directions.GetCount() < static_cast<size_t>(vertexCount)) return;

    // Every array the passes index by vertex or face must cover the level.
    KVX_VertexMap3D* perVertex[] = {&level->GetWorkingPositions(), &level->GetBasePositions(),
                                    &level->GetVertexNormals()};
    for (KVX_VertexMap3D* map : perVertex) {
        map->PopFromVirtualMemory();
        if (!map->GetData() || map->GetCount() < static_cast<size_t>(vertexCount)) return;
    }
    KVX_VertexMap3D& faceNormals = level->GetPolygonNormals();
    faceNormals.PopFromVirtualMemory();
    if (faceCount > 0 && (!faceNormals.GetData() || faceNormals.GetCount() < static_cast<size_t>(faceCount))) return;
    if (level->GetVertexPolygonTable().KeyCount != vertexCount || !level->GetVertexPolygonTable().Lists)
        level->BuildVertexPolygonTable();

    level->BeginMarkPass(1);
    PrepareAffectedBuffersAllLevels(true);
    const AffectedLists& lists = GetAffectedLists();
    // The marks take each face and vertex once, so lists of the level's size never run full.
    if (lists.VertexCapacity < vertexCount || lists.PolygonCapacity < faceCount)
        ReserveAffectedLists(std::max(lists.VertexCapacity, vertexCount), std::max(lists.PolygonCapacity, faceCount));

    float* accumulator = RefreshAccumulator(4 * static_cast<size_t>(vertexCount));

    // After the whole level was marked dirty its region starts below the level's box.
    const bool all = !useDirtyRegion || level->BaseBoxMin[0] > level->DirtyMin[0];
    CollectAffectedRegion(level, level->DirtyMin, level->DirtyMax, all, paintedOnly);
    for (int32_t i = 0; i < lists.VertexCount; ++i)
        std::fill_n(accumulator + 4 * static_cast<size_t>(lists.Vertices[i].Vertex), 4, 0.0f);

    for (int32_t m = 0; m < GetMaterialCount(); ++m) {
        if (TWEMMaterial* material = GetMaterial(m)) {
            material->ClearResolvedChannels();
            material->ResolveChannels();
        }
    }
    const bool anyBump = AccumulateRefreshSamples(*this, *level, accumulator);

    RefreshLevelArrays arrays;
    arrays.Working = level->GetWorkingPositions().GetData();
    arrays.Base = level->GetBasePositions().GetData();
    arrays.Directions = directions.GetData();
    arrays.FaceNormals = faceNormals.GetData();
    arrays.VertexNormals = level->GetVertexNormals().GetData();
    if (SmoothVertices) {
        ApplySmoothRefresh(*level, arrays, accumulator, anyBump);
    } else if (const float* undisplaced = RefreshUndisplacedPositions(*level)) {
        ApplyUnsmoothedRefresh(*level, arrays, undisplaced, accumulator);
    }
}
