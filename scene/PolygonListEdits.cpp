#include "scene/PolygonListEdits.h"

#include "scene/KVX_Mesh.h"

namespace {
namespace polygon_list_edits {

// One pass over the records: a bound check and a table lookup per polygon, the field fixed
// at compile time so the loop holds no member-pointer arithmetic.
template <int16_t TWEMPolygon::*Field>
void RemapField(TWEMPolygon* polygons, int32_t count, const int16_t* table, size_t size)
{
    for (int32_t p = 0; p < count; ++p) {
        int16_t& index = polygons[p].*Field;
        const auto position = static_cast<uint16_t>(index); // -1 and other negatives land beyond the table
        if (position < size) index = table[position];
    }
}

} // namespace polygon_list_edits
} // namespace

bool AreAllCornersSelectedAbove(const KVX_Mesh& mesh, int32_t p, float threshold)
{
    const int32_t corners = mesh.GetPolygonCornerCount(p);
    if (corners <= 0) return false;
    for (int32_t c = 0; c < corners; ++c)
        if (!(mesh.GetVertexSelection(mesh.GetPolygonVertex(p, c)) > threshold)) return false;
    return true;
}

void AssignPolygonsByCorners(KVX_Mesh& mesh, int16_t TWEMPolygon::*field, int16_t index, float threshold)
{
    const int32_t polygons = mesh.GetPCount();
    for (int32_t p = 0; p < polygons; ++p)
        if (AreAllCornersSelectedAbove(mesh, p, threshold)) mesh.GetPolygon(p).*field = index;
}

bool AssignPolygonsBySelection(KVX_Mesh& mesh, int16_t TWEMPolygon::*field, int16_t index, float threshold)
{
    bool changed = false;
    const int32_t polygons = mesh.GetPCount();
    for (int32_t p = 0; p < polygons; ++p) {
        TWEMPolygon& polygon = mesh.GetPolygon(p);
        if (!(polygon.Selection > threshold)) continue;
        polygon.*field = index;
        changed = true;
    }
    return changed;
}

ListRemoval RemoveListEntries(WEMList<KVX_Thingy*>& members, const std::function<bool(size_t position)>& isRemoved)
{
    ListRemoval removal;
    const size_t oldCount = members.Count();
    removal.Remap.assign(oldCount < PolygonIndexLimit ? oldCount : PolygonIndexLimit, 0);
    std::vector<KVX_Thingy*> kept;
    kept.reserve(oldCount);
    for (size_t i = 0; i < oldCount; ++i) {
        if (isRemoved(i)) {
            removal.Removed.push_back(members[i]);
            continue;
        }
        // A kept entry never moves back past its old position, so one a polygon can name
        // stays nameable.
        if (i < removal.Remap.size()) removal.Remap[i] = static_cast<int16_t>(kept.size());
        kept.push_back(members[i]);
    }
    if (removal.Removed.empty()) return removal;
    members.Clear();
    for (KVX_Thingy* member : kept) members.Add(member);
    return removal;
}

void RemapPolygonIndices(TWEMPolygon* polygons, int32_t count, int16_t TWEMPolygon::*field,
                         const std::vector<int16_t>& remap)
{
    using namespace polygon_list_edits;
    if (!polygons || count <= 0 || remap.empty()) return;
    if (field == &TWEMPolygon::MaterialIndex)
        RemapField<&TWEMPolygon::MaterialIndex>(polygons, count, remap.data(), remap.size());
    else if (field == &TWEMPolygon::GroupIndex)
        RemapField<&TWEMPolygon::GroupIndex>(polygons, count, remap.data(), remap.size());
}
