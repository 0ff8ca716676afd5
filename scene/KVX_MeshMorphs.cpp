/*
 * Keeps a mesh's working positions equal to its base positions plus the weighted offsets of its
 * morphs. The shares of all morphs except the current one are summed in
 * AllDeformationsMinusCurrent, so an edit of the current morph only needs base + cache + strength
 * x its offsets. Switching morphs or changing a strength shifts single shares in that cache; once
 * it is marked invalid, UpdateDeformedVertices rebuilds it whole. The other methods edit
 * per-vertex values through the weld and mirror maps, refresh normals around the selection and
 * smooth one vertex at a time.
 */
#include "scene/KVX_Mesh.h"

// Map of this file:
//   helpers            cache property, share accumulation
//   current morph      lookup, switch, use and pinning, creation
//   deformation cache  shares, strength changes, rebuild, deformed positions
//   weld map           ApplyWeldMapToMorph, CopyWeldedValues
//   symmetry           MirrorVertexMap, MirrorMorph, SwapMorphSides
//   normals            UpdateSelectedNormals, UpdateCurrentMorphNormals
//   smoothing          SmoothVertexStep, the touch-up deformer's step of one vertex

#include "foundation/ErrorReporting.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_Morph.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

// ==== helpers ====

namespace {

// Names the mesh property that says whether the cache may be used: RebuildDeformationCache sets it
// and InvalidateDeformationCache clears it.
const std::string MorphCacheValidProperty = "AllDeformationsMinusCurrent_Valid";

// Adds scale x the morph's offsets to cache for the vertices both the morph and the cache
// have: before the morphs are fitted to the mesh their counts may differ. The full form is
// walked as a plain array; its zero offsets add nothing.
void AddScaledMorphShare(KVX_Morph& morph, float scale, float* cache, int32_t vertices)
{
    // With 100 mesh vertices and a morph of 120, bound is 100 and deltas of vertices 100 to 119
    // are skipped below.
    const int32_t bound = std::min(vertices, static_cast<int32_t>(morph.GetVCount()));
    if (!cache || bound <= 0) return;
    if (morph.IsCompressed()) {
        const KVX_MorphDelta* deltas = morph.GetDelta(0);
        const int count = deltas ? morph.GetDeltaCount() : 0;
        for (int k = 0; k < count; ++k) {
            const int32_t i = deltas[k].Index;
            if (i < 0 || i >= bound) continue;
            float* c = cache + 3 * static_cast<size_t>(i);
            c[0] += deltas[k].Delta[0] * scale;
            c[1] += deltas[k].Delta[1] * scale;
            c[2] += deltas[k].Delta[2] * scale;
        }
        return;
    }
    KVX_VertexMap3D& offsets = morph.GetVertices();
    const float* d = offsets.GetData();
    if (!d) return;
    // Three floats per vertex, held to the map's real length as well, since that may be shorter
    // than the vertex count the morph reports.
    const size_t floats = 3 * std::min<size_t>(size_t(bound), offsets.GetCount());
    for (size_t k = 0; k < floats; ++k) cache[k] += d[k] * scale;
}

// base += strength x offsets and, with a cache, cache += offsets x (-strength), as the
// separate walks of the cache and the base would give them, in one walk over the offsets.
template <bool WithCache>
void MoveScaledMorphShare(KVX_Morph& morph, float strength, float* base, float* cache, int32_t vertices)
{
    // Base and cache move by opposite amounts, so their sum stays the same but for rounding: at
    // strength 0.5 an offset of 2 adds 1 to the base and takes 1 from the cache.
    const float scale = -1.0f * strength;
    if (morph.IsCompressed()) {
        const KVX_MorphDelta* deltas = morph.GetDelta(0);
        const int count = deltas ? morph.GetDeltaCount() : 0;
        for (int k = 0; k < count; ++k) {
            const int32_t i = deltas[k].Index;
            // Indices are checked against the mesh's count alone; MoveMorphShareIntoBase has
            // already made sure that the morph has the same count.
            if (i < 0 || i >= vertices) continue;
            const float* d = deltas[k].Delta;
            float* b = base + 3 * static_cast<size_t>(i);
            b[0] += strength * d[0];
            b[1] += strength * d[1];
            b[2] += strength * d[2];
            if constexpr (WithCache) {
                float* c = cache + 3 * static_cast<size_t>(i);
                c[0] += d[0] * scale;
                c[1] += d[1] * scale;
                c[2] += d[2] * scale;
            }
        }
        return;
    }
    KVX_VertexMap3D& offsets = morph.GetVertices();
    const float* d = offsets.GetData();
    if (!d) return;
    const size_t floats = 3 * std::min<size_t>(size_t(vertices), offsets.GetCount());
    for (size_t k = 0; k < floats; ++k) {
        const float x = d[k];
        base[k] += strength * x;
        if constexpr (WithCache) cache[k] += x * scale;
    }
}

float ClampedWeight(float w)
{
    return std::clamp(w, 0.0f, 1.0f);
}

} // namespace

// ==== current morph ====

KVX_Morph* KVX_Mesh::GetCurrentMorph()
{
    // The current morph is held by ID and looked up on each call. An ID whose morph no longer
    // exists is reset to 0, which stands for no current morph, so this getter can change the mesh.
    KVX_Morph* morph = GetMorphByID(CurrentMorphID);
    if (!morph) CurrentMorphID = 0;
    return morph;
}

// Decides whether a morph's data must stay at hand: it is current by both its flag and its ID, or
// its strength, positive or negative, is not practically zero. The methods below ask this before
// each EndUsing, so a temporary use does not release a morph that is still needed.
bool KVX_Mesh::IsMorphInUse(KVX_Morph* morph)
{
    if (!morph) return false;
    return (morph->IsCurrent() && morph->GetID() == CurrentMorphID) || std::fabs(morph->Strength) > 1e-30f;
}

void KVX_Mesh::SetCurrentMorph(KVX_Morph* morph)
{
    if (morph && morph->GetID() == CurrentMorphID && GetCurrentMorph() == morph) {
        // The morph manager clears every flag before it makes a union current again.
        morph->SetCurrent(true);
        return;
    }
    KVX_Morph* old = GetCurrentMorph();
    // The new morph's share must leave the cache before CurrentMorphID changes, because
    // IsMorphCacheShareable turns the current morph away. With A current and B at strength 1, the
    // cache holds B; it is emptied of B here and receives A's share further down.
    SubtractMorphFrom_AllDeformationsMinusCurrent(morph);
    if (old && old != morph) {
        old->Compress();
        old->SetCurrent(false);
    }
    if (morph) {
        CurrentMorphID = morph->GetID();
        morph->SetCurrent(true);
        // BeginUsing comes before Expand, which needs the morph's data. A read-only morph is not
        // expanded here.
        morph->BeginUsing("SetCurrentMorph");
        if (!morph->IsReadOnly()) morph->Expand();
    } else {
        CurrentMorphID = 0;
    }
    // Only now that CurrentMorphID has moved on does the old morph pass as a non-current one, so
    // its share can enter the cache.
    if (old != morph) AddMorphTo_AllDeformationsMinusCurrent(old);

    // Uses are settled for all morphs at the end, when the current morph is final. The list
    // belongs to this method and is freed with the unique_ptr; the morphs in it are not.
    std::unique_ptr<WEMList<KVX_Morph*>> morphs(CreateMorphList());
    for (KVX_Morph* each : *morphs) {
        if (IsMorphInUse(each)) each->BeginUsing("SetCurrentMorph");
        else each->EndUsing("SetCurrentMorph");
    }
}

void KVX_Mesh::BeginUsingMorph(KVX_Morph* morph)
{
    if (morph) morph->BeginUsing("BeginUsingMorph");
}

// A request to let go is ignored while the morph is current or has a strength, so callers may pair
// it freely with BeginUsingMorph.
void KVX_Mesh::EndUsingMorph(KVX_Morph* morph)
{
    if (morph && !IsMorphInUse(morph)) morph->EndUsing("EndUsingMorph");
}

// The morph is sized to the mesh's present vertex count. Without a group this method adds it
// nowhere and just hands the pointer to the caller.
KVX_Morph* KVX_Mesh::CreateMorph(KVX_TreeGroup* group)
{
    auto* morph = new KVX_Morph(GetVCount(), GetID());
    if (group) group->AddMember(morph);
    return morph;
}

// ==== deformation cache ====

void KVX_Mesh::SubtractMorphFrom_AllDeformationsMinusCurrent(KVX_Morph* morph)
{
    // The share is taken out at the strength the morph has at this moment. To change its offsets,
    // subtract first and add afterwards, so that what leaves the cache is exactly what went in.
    ShiftMorphShare(morph, -1.0f, "SubtractMorphFrom_AllDeformationsMinusCurrent");
}

void KVX_Mesh::AddMorphTo_AllDeformationsMinusCurrent(KVX_Morph* morph)
{
    ShiftMorphShare(morph, 1.0f, "AddMorphTo_AllDeformationsMinusCurrent");
}

// Bakes the morph into the base at its present strength and takes the same share out of the cache,
// so the deformed shape does not move. The current morph has no share in the cache, so for it only
// the base changes. Offsets and strength stay as they are: a later rebuild counts them again
// unless the caller clears one of them.
void KVX_Mesh::MoveMorphShareIntoBase(KVX_Morph* morph)
{
    const int32_t vertices = GetVCount();
    float* base = GetBasePositions().GetData();
    if (!morph || !base || vertices <= 0 || morph->GetVCount() != vertices) return;
    if (IsMorphCacheShareable(morph, "MoveMorphShareIntoBase")) {
        AllDeformationsMinusCurrent.PopFromVirtualMemory();
        if (float* cache = AllDeformationsMinusCurrent.GetData()) {
            MoveScaledMorphShare<true>(*morph, morph->Strength, base, cache, vertices);
            return;
        }
    }
    MoveScaledMorphShare<false>(*morph, morph->Strength, base, nullptr, vertices);
}

// Tells whether the cache holds a share of this morph that can be adjusted. An invalid cache needs
// no adjusting, since the next rebuild sums everything anew, and the current morph is left out by
// definition. A cache marked valid whose size differs from the mesh breaks the invariant and is
// raised as an error.
bool KVX_Mesh::IsMorphCacheShareable(KVX_Morph* morph, const char* caller)
{
    if (!morph || !GetBoolProperty(MorphCacheValidProperty) || morph->GetID() == CurrentMorphID) return false;
    if (AllDeformationsMinusCurrent.GetCount() != static_cast<size_t>(GetVCount()))
        ThrowError("AllDeformationsMinusCurrent().GetSize() != GetVCount() in %s", caller);
    return true;
}

// Adds sign x strength x offsets to the cache: with sign -1 and strength 0.5, an offset of 2
// lowers the entry by 1. The cache is brought back from virtual memory before its pointer is
// taken.
void KVX_Mesh::ShiftMorphShare(KVX_Morph* morph, float sign, const char* caller)
{
    if (!IsMorphCacheShareable(morph, caller)) return;
    morph->BeginUsing("BeginUsingMorph");
    AllDeformationsMinusCurrent.PopFromVirtualMemory();
    AddScaledMorphShare(*morph, sign * morph->Strength, AllDeformationsMinusCurrent.GetData(), GetVCount());
    if (!IsMorphInUse(morph)) morph->EndUsing("EndUsingMorph");
}

void KVX_Mesh::ChangeMorphStrength_AllDeformationsMinusCurrent(KVX_Morph* morph, float oldStrength,
                                                               float newStrength)
{
    // For the current morph or an invalid cache nothing below runs, and Strength keeps its value
    // too. oldStrength must be the strength at which the share was added, or a remainder stays in
    // the cache.
    if (!IsMorphCacheShareable(morph, "ChangeMorphStrength_AllDeformationsMinusCurrent")) return;
    // One walk adds the difference; the strength is left at the new value either way.
    morph->Strength = newStrength;
    morph->BeginUsing("BeginUsingMorph");
    AllDeformationsMinusCurrent.PopFromVirtualMemory();
    // From 0.2 to 0.7 the scale is 0.5, so an offset of 2 adds 1 to the cache.
    AddScaledMorphShare(*morph, newStrength - oldStrength, AllDeformationsMinusCurrent.GetData(), GetVCount());
    // The new strength is already stored, so a morph just dialled down to zero is let go here.
    if (!IsMorphInUse(morph)) morph->EndUsing("EndUsingMorph");
}

// Only the mark is cleared; the buffer keeps its old sums until UpdateDeformedVertices finds the
// mark missing and rebuilds.
void KVX_Mesh::InvalidateDeformationCache()
{
    SetBoolProperty(MorphCacheValidProperty, false);
}

void KVX_Mesh::RebuildDeformationCache(KVX_Morph* current)
{
    const int32_t n = GetVCount();
    // An external buffer is not this map's to reallocate, so it can only be resized within the
    // capacity it came with.
    if (AllDeformationsMinusCurrent.IsExternal()) {
        if (AllDeformationsMinusCurrent.GetExternalCapacity() < static_cast<size_t>(n))
            ThrowError("Cannot grow and external array to be larger than the original");
        AllDeformationsMinusCurrent.Resize(n);
    } else {
        AllDeformationsMinusCurrent.Reallocate(n);
    }
    AllDeformationsMinusCurrent.PopFromVirtualMemory();
    float* cache = AllDeformationsMinusCurrent.GetData();
    // The shares below are added onto what is there, so the sums have to start at zero.
    if (cache) ParallelMemSet(cache, 0, AllDeformationsMinusCurrent.GetByteCount());
    std::deque<KVX_Morph*> morphs;
    CollectMorphs(morphs);
    for (KVX_Morph* morph : morphs) {
        // A figure holds many morphs dialled to zero: they add nothing and need not be paged in.
        if (morph == current || morph->Strength == 0.0f) continue;
        morph->BeginUsing("BeginUsingMorph");
        AddScaledMorphShare(*morph, morph->Strength, cache, n);
        if (!IsMorphInUse(morph)) morph->EndUsing("EndUsingMorph");
    }
    // Marked valid only once the sums are complete, so that no share is shifted in a half-built
    // cache.
    SetBoolProperty(MorphCacheValidProperty, true);
}

namespace {

// w = b + c (+ s x d below dn) for the listed vertices, or all of them without a list; the
// box grows by every result. b may be w itself.
void DeformVertices(float* w, const float* b, const float* c, const float* d, float s, int32_t dn,
                    const int32_t* list, int32_t count, float* boxMin, float* boxMax)
{
    // The box is gathered in locals and written back once, since a write through w could otherwise
    // alias boxMin or boxMax. It starts from the values passed in and can only grow.
    float lo[3] = {boxMin[0], boxMin[1], boxMin[2]};
    float hi[3] = {boxMax[0], boxMax[1], boxMax[2]};
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = list ? list[k] : k;
        const size_t at = 3 * static_cast<size_t>(i);
        float x = b[at] + c[at], y = b[at + 1] + c[at + 1], z = b[at + 2] + c[at + 2];
        // Vertices from dn upwards have no offsets in d, so they get base plus cache alone.
        if (d && i < dn) {
            x += d[at] * s;
            y += d[at + 1] * s;
            z += d[at + 2] * s;
        }
        w[at] = x;
        w[at + 1] = y;
        w[at + 2] = z;
        lo[0] = std::min(lo[0], x), lo[1] = std::min(lo[1], y), lo[2] = std::min(lo[2], z);
        hi[0] = std::max(hi[0], x), hi[1] = std::max(hi[1], y), hi[2] = std::max(hi[2], z);
    }
    std::copy_n(lo, 3, boxMin);
    std::copy_n(hi, 3, boxMax);
}

} // namespace

// Writes base + cache + strength x current offsets for the visible vertices, then transforms them
// if asked. Hidden vertices get no morph offsets and stay at their base positions. The deformed
// box is gathered before the transform and so is in untransformed coordinates.
void KVX_Mesh::UpdateDeformedVertices(bool transform)
{
    const int32_t n = GetVCount();
    const int32_t visible = n > 0 ? GetVisibleVertexCount() : 0;
    const int32_t* list = n > 0 ? GetVisibleVertices() : nullptr;
    // With every vertex shown, each working position is written from its base in the same
    // pass; otherwise the hidden ones need the base copied first.
    const bool all = visible >= n && WorkingPositions.GetCount() == static_cast<size_t>(n) &&
                     !WorkingPositions.IsPagedOut() && !BasePositions.IsPagedOut();
    if (!all) CopyBaseMapToWorkingMap();
    // Starting from the base box means that the deformed box always encloses it, even where the
    // morphs shrink the mesh.
    std::copy_n(BaseBoxMin, 3, DeformedBoxMin);
    std::copy_n(BaseBoxMax, 3, DeformedBoxMax);
    KVX_Morph* current = GetCurrentMorph();
    // A rebuild may reallocate the cache, so it has to happen before the cache pointer is taken
    // below.
    if (!GetBoolProperty(MorphCacheValidProperty)) RebuildDeformationCache(current);

    AllDeformationsMinusCurrent.PopFromVirtualMemory();
    const float* cache = AllDeformationsMinusCurrent.GetData();
    float* working = WorkingPositions.GetData();
    const float* deltas = nullptr;
    int32_t deltaCount = 0;
    if (current) {
        current->BeginUsing("BeginUsingMorph");
        // DeformVertices reads offsets by vertex number, which only the expanded form allows.
        current->Expand();
        deltas = current->GetPointerToExpandedArray();
        deltaCount = std::min(n, static_cast<int32_t>(current->GetVCount()));
    }
    const float strength = current ? current->Strength : 0.0f;
    if (working && cache && AllDeformationsMinusCurrent.GetCount() == static_cast<size_t>(n) && visible > 0) {
        if (all) {
            DeformVertices(working, BasePositions.GetData(), cache, deltas, strength, deltaCount, nullptr, n,
                           DeformedBoxMin, DeformedBoxMax);
        } else {
            // The base copy made above already stands in the working positions, so they serve as
            // both source and target.
            DeformVertices(working, working, cache, deltas, strength, deltaCount, list, visible, DeformedBoxMin,
                           DeformedBoxMax);
        }
    } else if (all) {
        // In this case the base copy was skipped in the hope of writing everything in one pass.
        // Without a usable cache that pass does not run, and the working positions would keep
        // their old values.
        CopyBaseMapToWorkingMap();
    }
    // Released only after the pass, because deltas points into the morph's own array.
    if (current && !IsMorphInUse(current)) current->EndUsing("EndUsingMorph");

    UpdateTransform();
    if (transform) TransformWorkingPositions();
}

// Transforms in place, so it may run only once after the positions are written: a second call
// would transform points that are already transformed.
void KVX_Mesh::TransformWorkingPositions()
{
    const int32_t n = GetVCount();
    float* working = WorkingPositions.GetData();
    if (n <= 0 || !working || WorkingPositions.GetCount() != static_cast<size_t>(n)) return;
    const int32_t visible = GetVisibleVertexCount();
    if (visible < n) TransformPointSubset(working, size_t(n), Forward, GetVisibleVertices(), visible);
    else TransformPoints(working, size_t(n), Forward);
}

// ==== weld map ====

void KVX_Mesh::ApplyWeldMapToMorph(KVX_Morph* morph)
{
    if (!IsWelded() || !morph || morph->GetVCount() <= 0) return;
    // Offsets are addressed by mesh vertex number below, so a morph of another size is fitted to
    // the mesh first.
    if (morph->GetVCount() != GetVCount()) morph->SetVCount(GetVCount());
    morph->BeginUsing("BeginUsingMorph");
    const bool wasCompressed = morph->IsCompressed();
    morph->Expand();
    float* offsets = morph->GetPointerToExpandedArray();
    TWEMVertexRecord* records = GetVertexRecords();
    SelectionWeights.PopFromVirtualMemory();
    float* weights = SelectionWeights.GetData();
    const int32_t weighted = static_cast<int32_t>(std::min<size_t>(SelectionWeights.GetCount(), size_t(GetVCount())));
    const int32_t n = std::min({GetVCount(), GetVertexRecordCount(), morph->GetVCount()});
    for (int32_t i = 0; offsets && i < n; ++i) {
        const int32_t master = records[i].WeldMaster;
        // A vertex that is its own master keeps its values. If vertex 7 has master 3, floats 9 to
        // 11 are copied over floats 21 to 23. Only one link is followed, so masters should be
        // their own masters.
        if (master == i || master < 0 || master >= n) continue;
        std::copy_n(offsets + 3 * static_cast<size_t>(master), 3, offsets + 3 * static_cast<size_t>(i));
        if (weights && i < weighted && master < weighted) weights[i] = weights[master];
        // The whole flag word is taken over, not just the selection bits, so welded vertices agree
        // in every flag.
        records[i].Flags = records[master].Flags;
    }
    if (wasCompressed) morph->Compress();
    morph->BeginEdit();
    morph->EndEdit();
    if (!IsMorphInUse(morph)) morph->EndUsing("EndUsingMorph");
}

void KVX_Mesh::CopyWeldedValues(KVX_VertexMap3D& map)
{
    const int32_t n = GetVCount();
    if (!IsWelded() || n == 0 || map.GetCount() != static_cast<size_t>(n)) return;
    map.PopFromVirtualMemory();
    float* values = map.GetData();
    const TWEMVertexRecord* records = GetVertexRecords();
    const int32_t bound = std::min(n, GetVertexRecordCount());
    for (int32_t i = 0; values && records && i < bound; ++i) {
        const int32_t master = records[i].WeldMaster;
        // The master only indexes the map and is checked against n; i also indexes the records and
        // therefore stops at bound.
        if (master == i || master < 0 || master >= n) continue;
        std::copy_n(values + 3 * static_cast<size_t>(master), 3, values + 3 * static_cast<size_t>(i));
    }
}

// ==== symmetry ====

void KVX_Mesh::MirrorVertexMap(float* values, int32_t count, bool useB)
{
    // The mirror maps must be up to date before their pointers are fetched.
    EnsureMirrorMaps();
    const int32_t* mapA = GetVertexMirrorMapA();
    const int32_t* mapB = GetVertexMirrorMapB();
    const int32_t n = std::min(GetVCount(), count);
    if (!values || !mapA || !mapB || n <= 0) return;
    const int axis = std::clamp(SymmetryAxis, 0, 2);
    const TWEMVertexRecord* records = GetVertexRecords();
    const int32_t recordCount = GetVertexRecordCount();
    const int32_t visible = GetVisibleVertexCount();
    const int32_t* list = GetVisibleVertices();
    for (int32_t k = 0; list && k < visible; ++k) {
        const int32_t t = list[k];
        if (t < 0 || t >= n || t >= recordCount) continue;
        if (records[t].Flags & VertexHiddenOrLocked) continue;
        float* vt = values + 3 * static_cast<size_t>(t);
        // Equal entries in both maps mean that there is no partner to copy from.
        if (mapA[t] == mapB[t]) {
            // Unpaired vertices off the plane keep their offsets: only the plane is flattened.
            if (records[t].Flags & VertexOnSymmetryPlane) vt[axis] = 0.0f;
            continue;
        }
        // useB picks the map and with it the side that gives its values. A vertex that the chosen
        // map sends to itself lies on the giving side and is left alone.
        const int32_t p = useB ? mapB[t] : mapA[t];
        if (p < 0 || p == t || p >= n) continue;
        float v[3];
        std::copy_n(values + 3 * static_cast<size_t>(p), 3, v);
        v[axis] = -v[axis];
        // The weight is that of the giving vertex p, not of t. On the x axis, a source of (2, 1,
        // 0) mirrors to (-2, 1, 0); at weight 0.5 a target of (0, 0, 0) becomes (-1, 0.5, 0).
        const float w = ClampedWeight(GetVertexSelection(p));
        for (int a = 0; a < 3; ++a) vt[a] = w * v[a] + (1.0f - w) * vt[a];
    }
}

void KVX_Mesh::MirrorMorph(KVX_Morph* morph, bool useB)
{
    if (!morph) return;
    morph->BeginUsing("BeginUsingMorph");
    // The form is noted before the full offset map is requested, so a morph that came in
    // compressed also leaves compressed.
    const bool wasCompressed = morph->IsCompressed();
    KVX_VertexMap3D& offsets = morph->GetVertices();
    MirrorVertexMap(offsets.GetData(), static_cast<int32_t>(std::min<size_t>(offsets.GetCount(), size_t(morph->GetVCount()))),
                    useB);
    if (wasCompressed) morph->Compress();
    if (!IsMorphInUse(morph)) morph->EndUsing("EndUsingMorph");
}

void KVX_Mesh::SwapMorphSides(KVX_Morph* morph)
{
    if (!morph) return;
    EnsureMirrorMaps();
    morph->BeginUsing("BeginUsingMorph");
    const bool wasCompressed = morph->IsCompressed();
    KVX_VertexMap3D& offsets = morph->GetVertices();
    float* values = offsets.GetData();
    const int32_t n = std::min({GetVCount(), static_cast<int32_t>(std::min<size_t>(offsets.GetCount(), size_t(morph->GetVCount()))),
                                GetVertexRecordCount()});
    const int32_t* mapB = GetVertexMirrorMapB();
    TWEMVertexRecord* records = GetVertexRecords();
    const int32_t visible = n > 0 ? GetVisibleVertexCount() : 0;
    const int32_t* list = n > 0 ? GetVisibleVertices() : nullptr;
    // A side effect callers should expect: visible vertices lose VertexSelected, even those the
    // swap below then skips.
    for (int32_t k = 0; list && k < visible; ++k)
        if (list[k] >= 0 && list[k] < GetVertexRecordCount()) records[list[k]].Flags &= ~VertexSelected;
    const int axis = std::clamp(SymmetryAxis, 0, 2);
    const float* base = BasePositions.GetData();
    for (int32_t k = 0; values && mapB && base && k < visible; ++k) {
        const int32_t t = list[k];
        if (t < 0 || t >= n) continue;
        // Each pair has to be reached from one side only, with the partner mapped to itself; a
        // second visit at full weight would swap the two back.
        const int32_t p = mapB[t];
        float* ot = values + 3 * static_cast<size_t>(t);
        if (p == t) {
            // The plane lies at the symmetry offset, not at the origin.
            if (std::fabs(base[3 * static_cast<size_t>(t) + axis] - SymmetryOffset) < 1e-4f) ot[axis] = -ot[axis];
            continue;
        }
        if (p < 0 || p >= n) continue;
        // A swap writes both vertices, so one hidden or locked partner is enough to leave the pair
        // as it is.
        if ((records[t].Flags | records[p].Flags) & VertexHiddenOrLocked) continue;
        float* op = values + 3 * static_cast<size_t>(p);
        // Both offsets are copied and mirrored before either is written, since each new value
        // needs the other's old one.
        float dt[3], dp[3];
        std::copy_n(ot, 3, dt);
        std::copy_n(op, 3, dp);
        dt[axis] = -dt[axis];
        dp[axis] = -dp[axis];
        const float wt = ClampedWeight(GetVertexSelection(t));
        const float wp = ClampedWeight(GetVertexSelection(p));
        // Each side blends by its own weight: with wt 1 and wp 0, t takes the mirrored offset of p
        // while p keeps its own.
        for (int a = 0; a < 3; ++a) {
            const float oldT = ot[a], oldP = op[a];
            ot[a] = wt * dp[a] + (1.0f - wt) * oldT;
            op[a] = wp * dt[a] + (1.0f - wp) * oldP;
        }
    }
    if (wasCompressed) morph->Compress();
    morph->BeginEdit();
    morph->EndEdit();
    if (!IsMorphInUse(morph)) morph->EndUsing("EndUsingMorph");
}

// ==== normals ====

void KVX_Mesh::UpdateSelectedNormals()
{
    PrepareSelectionLists();
    const int32_t count = static_cast<int32_t>(SelectedVertices.size());
    // The table is rebuilt when its key count no longer matches the mesh; otherwise looking up a
    // vertex's polygons would go by an outdated size.
    if (GetVertexPolygonTable().KeyCount != GetVCount()) BuildVertexPolygonTable();
    // Marks let a polygon shared by several selected vertices be computed once. Its normal must be
    // fresh before the second loop turns to the vertex normals.
    BeginMarkPass(1);
    for (int32_t k = count - 1; k >= 0; --k) {
        // Entry 0 holds the number of polygons and the polygons follow from entry 1, so {3, 10,
        // 11, 12} lists three.
        const int32_t* around = GetVertexPolygons(SelectedVertices[k]);
        for (int32_t j = 1; around && j <= around[0]; ++j) {
            if (IsPolygonMarked(1, around[j])) continue;
            MarkPolygon(1, around[j]);
            ComputePolygonNormal(around[j]);
        }
    }
    for (int32_t k = count - 1; k >= 0; --k) ComputeVertexNormal(SelectedVertices[k]);
}

// Does nothing without a current morph. EndEdit closes an edit that is not begun here, so the
// caller has to have begun it.
void KVX_Mesh::UpdateCurrentMorphNormals()
{
    KVX_Morph* morph = GetCurrentMorph();
    if (!morph) return;
    UpdateSelectedNormals();
    CopyWeldedValues(ToolDeltas);
    morph->EndEdit();
}

// ==== smoothing ====

void KVX_Mesh::SmoothVertexStep(int32_t v, float t, const SmoothStep& step)
{
    // Reads Source and writes only v's entry in Target, so with two separate buffers the result
    // does not depend on the order in which vertices are done.
    const int32_t n = GetVCount();
    const int32_t* around = GetVertexPolygons(v);
    if (!around || !step.Source || !step.Target || v < 0 || v >= n) return;
    const float* normals = VertexNormals.GetCount() >= static_cast<size_t>(n) ? VertexNormals.GetData() : nullptr;
    const float* s = step.Source;
    float sum[3] = {0.0f, 0.0f, 0.0f}, normalSum[3] = {0.0f, 0.0f, 0.0f};
    float total = 0.0f;
    // Counting v itself pulls the average towards its present place. When shrinking is prevented
    // only the neighbours count, and their normals are averaged too.
    const bool withSelf = !step.PreventShrinking;
    int32_t previous = -1;
    for (int32_t j = 1; j <= around[0]; ++j) {
        const int32_t p = around[j];
        // The table lists a polygon once per corner on v: each polygon counts once.
        if (p == previous || p < 0 || p >= GetPCount()) continue;
        previous = p;
        const TWEMPolygon& polygon = GetPolygon(p);
        const int32_t corners = polygon.Corners ? polygon.CornerCount : 0;
        // The corners' vertices once, for the check against the earlier corners.
        constexpr int32_t Kept = 8;
        int32_t seen[Kept];
        for (int32_t c = 0; c < corners; ++c) {
            const int32_t u = CornerVertex(polygon, c);
            if (c < Kept) seen[c] = u;
            if (u < 0 || u >= n) continue;
            bool again = false;
            // A vertex counts once per polygon but again in each further polygon. Inside a quad
            // grid, four quads give a total of 16: v four times, the edge neighbours twice each,
            // the diagonal ones once. The first eight corners come from seen, later ones are
            // looked up again.
            for (int32_t e = 0; e < c && !again; ++e) again = (e < Kept ? seen[e] : CornerVertex(polygon, e)) == u;
            if (again || (u == v && !withSelf)) continue;
            const float* su = s + 3 * static_cast<size_t>(u);
            for (int a = 0; a < 3; ++a) sum[a] += su[a];
            if (!withSelf && normals)
                for (int a = 0; a < 3; ++a) normalSum[a] += normals[3 * static_cast<size_t>(u) + a];
            total += 1.0f;
        }
    }
    // With nothing to average, Target is not written for v, so it must already hold a usable
    // position.
    if (!(total > 1e-30f)) return;
    float c[3], nv[3];
    for (int a = 0; a < 3; ++a) {
        c[a] = sum[a] / total;
        nv[a] = normalSum[a] / total;
    }
    const float* sv = s + 3 * static_cast<size_t>(v);
    float* tv = step.Target + 3 * static_cast<size_t>(v);
    if (step.PreventSpreading) {
        const float* normal = normals ? normals + 3 * static_cast<size_t>(v) : nullptr;
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        if (!normal) normal = zero;
        // d is how far the average lies above v along v's normal, and v moves along that normal
        // only. With d 0.4 and t 0.5 it rises by 0.2; without normals d is 0 and it stays. A
        // negative d would sink it, which preventing shrinkage holds back.
        const float d = normal[0] * (c[0] - sv[0]) + normal[1] * (c[1] - sv[1]) + normal[2] * (c[2] - sv[2]);
        const bool held = step.PreventShrinking && d <= 0.0f;
        for (int a = 0; a < 3; ++a) tv[a] = held ? sv[a] : sv[a] + normal[a] * (t * d);
        return;
    }
    if (step.PreventShrinking && step.Before) {
        const float* pv = step.Before + 3 * static_cast<size_t>(v);
        // g is how far the position in Before stands above the average along the averaged normal.
        // With normal (0, 0, 1), a height of 1 before and an average at 0.7, g is 0.3 and the
        // average is lifted back to 1. An average already higher is left alone.
        const float g = (pv[0] - c[0]) * nv[0] + (pv[1] - c[1]) * nv[1] + (pv[2] - c[2]) * nv[2];
        if (g > 0.0f)
            for (int a = 0; a < 3; ++a) c[a] += g * nv[a];
    }
    for (int a = 0; a < 3; ++a) {
        // On a locked axis the goal becomes the source position itself, so the blend below returns
        // it for whatever t; on a free axis t 0 keeps v and t 1 moves it fully to the average.
        if (step.Locks[a]) c[a] = sv[a];
        tv[a] = (1.0f - t) * sv[a] + t * c[a];
    }
}
